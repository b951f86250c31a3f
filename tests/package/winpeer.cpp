// SPDX-License-Identifier: MIT
// winpeer: another program on the Windows desktop, for check-examples.
//     winpeer TITLE EXE [ARGUMENT...]
// Finds the top-level window titled TITLE, minimizes it, covers its place
// with a window of its own that takes the foreground, then starts EXE with
// the arguments as a launcher would and waits for it. Prints
//     status N        EXE's exit status
//     iconic 0|1      whether the TITLE window is still minimized
//     foreground 0|1  whether it is the foreground window
//     above 0|1       whether it is above the covering window
// the three once they all hold, or as they are at the deadline.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr DWORD kDeadlineMs = 30000;

template <class F>
bool WaitUntil(F done, DWORD ms = kDeadlineMs)
{
    for (const DWORD start = GetTickCount(); !done();) {
        if (GetTickCount() - start > ms) return false;
        Sleep(20);
    }
    return true;
}

// One argument as CommandLineToArgvW reads it back.
void AppendQuoted(std::wstring& line, const std::wstring& arg)
{
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        for (; i < arg.size() && arg[i] == L'\\'; ++i) ++backslashes;
        if (i == arg.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += arg[i];
    }
    line += L'"';
}

bool IsAbove(HWND upper, HWND lower)
{
    for (HWND w = GetWindow(upper, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
        if (w == lower) return true;
    return false;
}

HANDLE Inheritable(DWORD which)
{
    HANDLE h = GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return h;
}

}  // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3) {
        std::fprintf(stderr, "usage: winpeer TITLE EXE [ARGUMENT...]\n");
        return 2;
    }
    HWND primary = nullptr;
    if (!WaitUntil([&] { return (primary = FindWindowW(nullptr, argv[1])) && IsWindowVisible(primary); })) {
        std::fprintf(stderr, "winpeer: no visible window of that title\n");
        return 1;
    }
    ShowWindow(primary, SW_MINIMIZE);
    if (!WaitUntil([&] { return IsIconic(primary) != FALSE; })) {
        std::fprintf(stderr, "winpeer: the window never became minimized\n");
        return 1;
    }

    WINDOWPLACEMENT place{};
    place.length = sizeof place;
    GetWindowPlacement(primary, &place);
    const RECT& r = place.rcNormalPosition;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1);
    wc.lpszClassName = L"WinPeerCover";
    RegisterClassW(&wc);
    HWND cover = CreateWindowExW(0, wc.lpszClassName, L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, r.left,
                                 r.top, r.right - r.left + 40, r.bottom - r.top + 40, nullptr, nullptr, wc.hInstance,
                                 nullptr);
    // Under Wine the window manager's focus arrives as a message to this
    // thread: served until the cover is the foreground window.
    if (!cover || !WaitUntil([&] {
            SetForegroundWindow(cover);
            for (MSG msg; PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);) DispatchMessageW(&msg);
            return GetForegroundWindow() == cover;
        })) {
        std::fprintf(stderr, "winpeer: the covering window never came to the foreground\n");
        return 1;
    }
    // QUIRK: Wine (8.0) never asks the window manager to activate a managed
    // window, so the X focus could come back to the cover, and Wine would
    // make it the foreground window again whenever this thread next read its
    // messages. From here on it reads none.

    std::wstring line;
    for (int i = 2; i < argc; ++i) AppendQuoted(line, argv[i]);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = Inheritable(STD_INPUT_HANDLE);
    si.hStdOutput = Inheritable(STD_OUTPUT_HANDLE);
    si.hStdError = Inheritable(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(argv[2], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "winpeer: cannot start the second copy: error %lu\n", GetLastError());
        return 1;
    }
    DWORD status = STILL_ACTIVE;
    if (WaitForSingleObject(pi.hProcess, kDeadlineMs) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "winpeer: the second copy did not end in time\n");
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, kDeadlineMs);
    }
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    WaitUntil([&] { return !IsIconic(primary) && GetForegroundWindow() == primary && IsAbove(primary, cover); },
              5000);
    std::printf("status %lu\niconic %d\nforeground %d\nabove %d\n", status, IsIconic(primary) ? 1 : 0,
                GetForegroundWindow() == primary ? 1 : 0, IsAbove(primary, cover) ? 1 : 0);
    std::fflush(stdout);
    DestroyWindow(cover);
    LocalFree(argv);
    return 0;
}
