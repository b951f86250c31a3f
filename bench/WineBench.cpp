// Under Wine: exec → message box of a second copy of the application (a first
// copy running), against a bare program that shows the same MessageBoxW.
//     wine_bench.exe APP.exe BARE.exe RUNS
#include "Stats.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

PROCESS_INFORMATION Start(const std::wstring& exe)
{
    std::wstring cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    return pi;
}

HWND BoxOf(DWORD pid)
{
    struct Q {
        DWORD pid;
        HWND found;
    } q{pid, nullptr};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto& q = *reinterpret_cast<Q*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            wchar_t cls[16] = {};
            GetClassNameW(w, cls, 16);
            if (owner == q.pid && IsWindowVisible(w) && std::wstring(cls) == L"#32770") q.found = w;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&q));
    return q.found;
}

template <class Pred>
bool Wait(Pred pred)
{
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!pred()) {
        if (Clock::now() > end) return false;
        Sleep(1);
    }
    return true;
}

// Milliseconds from exec to the box, or a negative value when none came.
double TimeToBox(const std::wstring& exe)
{
    const auto t0 = Clock::now();
    PROCESS_INFORMATION pi = Start(exe);
    HWND box = nullptr;
    const bool shown = Wait([&] { return (box = BoxOf(pi.dwProcessId)) != nullptr; });
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (shown)
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    if (!shown || WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 30000);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return shown ? ms : -1;
}

bool Marked(DWORD pid)
{
    struct Q {
        DWORD pid;
        bool marked;
    } q{pid, false};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto& q = *reinterpret_cast<Q*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == q.pid && reinterpret_cast<INT_PTR>(GetPropA(w, "HogeHogeApp123")) == 1111) q.marked = true;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&q));
    return q.marked;
}

std::wstring Widen(const char* s)
{
    std::string n(s);
    for (char& c : n)
        if (c == '/') c = '\\';
    return std::wstring(n.begin(), n.end());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    const std::wstring app = Widen(argv[1]), bare = Widen(argv[2]);
    const int runs = std::atoi(argv[3]);
    PROCESS_INFORMATION first = Start(app);
    if (!Wait([&] { return Marked(first.dwProcessId); })) return 1;
    Samples ours, peer;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        const double a = TimeToBox(app), b = TimeToBox(bare);
        if (a < 0 || b < 0) {
            ++failed;
            continue;
        }
        ours.Add(a);
        peer.Add(b);
    }
    if (failed) std::fprintf(stderr, "wine_bench: %d runs without a box were left out\n", failed);
    TerminateProcess(first.hProcess, 0);
    WaitForSingleObject(first.hProcess, 30000);
    std::printf("| measure | guarded app | spread | peer | spread | ratio | goal |\n|---|---|---|---|---|---|---|\n");
    Row("second copy under Wine: exec → message box (peer: bare MessageBoxW)", ours, &peer, "ms", "≤ 1.2×");
    return 0;
}
