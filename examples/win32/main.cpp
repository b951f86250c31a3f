// SPDX-License-Identifier: MIT
// win32-example: a plain Win32 program that runs once per user. A later copy
// hands its command line to the first one, which lists the files in its
// window and comes to the front; the later copy ends with the first copy's
// answer (0, or 2 when an argument names no readable file).
//     win32-example [FILE...]
// The first copy's window carries the guard's mark; requests arrive through
// its message loop. It logs each request on its standard output.
#include <OneInstance/Instance.h>

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring Wide(const std::string& utf8)
{
    std::wstring out(utf8.size(), L'\0');
    out.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                                   static_cast<int>(out.size())));
    return out;
}

LRESULT CALLBACK Procedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
}

// Made before the guard decides, so that the first copy's own window carries
// its mark; a later copy never shows it.
HWND MakeWindow(const std::string& title)
{
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = Procedure;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"Win32ExampleWindow";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, Wide(title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 320, 160, nullptr, nullptr, module, nullptr);
    CreateWindowExW(0, L"STATIC", L"Files handed over:", WS_CHILD | WS_VISIBLE, 10, 10, 280, 20, window, nullptr,
                    module, nullptr);
    return window;
}

bool Readable(const std::string& folder, const std::string& file)
{
    if (file.empty()) return false;
    const bool absolute = file[0] == '\\' || file[0] == '/' || (file.size() > 1 && file[1] == ':');
    const std::wstring path = Wide(absolute ? file : folder + "\\" + file);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

int main(int argc, char** argv)
{
    HWND window = MakeWindow("Win32 example");
    oneinstance::Options options;
    options.Window = window;
    oneinstance::Instance instance(INSTANCE_NAME, options);
    if (instance.GetRole() == oneinstance::Role::Secondary) {
        DestroyWindow(window);
        const oneinstance::Result r = instance.HandOver(argc, argv);
        if (!r.Delivered) {
            std::fprintf(stderr, "win32-example: not delivered: %s\n", r.Error.c_str());
            return 1;
        }
        // The library's watch saw the first copy in front (Result::Active).
        if (r.Active) std::printf("win32-example: the first copy is in front\n");
        return r.ExitStatus;
    }
    if (!instance.Error().empty()) std::fprintf(stderr, "win32-example: %s\n", instance.Error().c_str());

    int lines = 0;
    instance.OnRequest([window, &lines](const oneinstance::Request& r) {
        // The later copy passed its foreground right to this process before
        // it asked: the window may take the foreground now, unless the later
        // copy only asks something of it (Options::Present).
        if (r.Present) {
            if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
            SetForegroundWindow(window);
            // QUIRK: Wine (8.0) makes a window the foreground window without
            // moving it to the top of the z-order, as Windows does.
            SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        }
        std::printf("request from %s, activation \"%s\", %zu file(s)\n", r.Folder.c_str(), r.ActivationToken.c_str(),
                    r.Arguments.size());
        int status = 0;
        for (const std::string& file : r.Arguments) {
            if (Readable(r.Folder, file)) {
                std::printf("listed %s\n", file.c_str());
                CreateWindowExW(0, L"STATIC", Wide(file).c_str(), WS_CHILD | WS_VISIBLE, 10, 10 + 22 * ++lines, 280,
                                20, window, nullptr, GetModuleHandleW(nullptr), nullptr);
            } else {
                std::printf("cannot read \"%s\"\n", file.c_str());
                // Said where it was asked: in the later copy's terminal.
                r.PrintError("win32-example: cannot read \"" + file + "\"\n");
                status = 2;
            }
        }
        std::fflush(stdout);
        return status;
    });
    ShowWindow(window, SW_SHOWNORMAL);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
