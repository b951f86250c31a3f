// SPDX-License-Identifier: MIT
// Under Wine: exec → message box of a second copy of the application (a first
// copy running), against (a) the fair peer, which shows the same form with the
// same manifest and then the same box, and (b) a bare MessageBoxW.
//     wine_bench.exe APP.exe BARE.exe FAIR.exe RUNS BLOCKS [FLOOR.exe]
// FLOOR.exe, the fair peer that also makes the two hidden top-level windows
// the application must have, adds two rows: the application against it, and
// it against the fair peer (what those two windows cost under Wine).
// The box is found by polling the windows of the copy's main thread
// (EnumThreadWindows), which Wine answers from its own server, not the X
// server that draws it. Only that thread's windows are asked about: polling
// every top-level window's process, class and style each millisecond loads
// that same single-threaded server, which the copy being timed needs too.
// (Out-of-context WinEvents would spare the poll, but Wine 8 delivers them
// late, after the window is gone.)
#include "Stats.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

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

HWND BoxOf(DWORD thread)
{
    HWND found = nullptr;
    EnumThreadWindows(
        thread,
        [](HWND w, LPARAM p) -> BOOL {
            wchar_t cls[16] = {};
            GetClassNameW(w, cls, 16);
            if (std::wstring(cls) != L"#32770" || !IsWindowVisible(w)) return TRUE;
            *reinterpret_cast<HWND*>(p) = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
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
    const bool shown = Wait([&] { return (box = BoxOf(pi.dwThreadId)) != nullptr; });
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
    if (argc != 6 && argc != 7) return 2;
    const std::wstring app = Widen(argv[1]), bare = Widen(argv[2]), fair = Widen(argv[3]);
    const std::wstring floor = argc == 7 ? Widen(argv[6]) : std::wstring();
    const int runs = std::atoi(argv[4]), blocks = std::atoi(argv[5]);
    PROCESS_INFORMATION first = Start(app);
    if (!Wait([&] { return Marked(first.dwProcessId); })) return 1;
    // Two comparisons, each as blocks of A B / B A pairs after warm-up runs;
    // one ratio per block.
    struct Row {
        const char* what;
        const std::wstring* ours;
        const std::wstring* peer;
        const char* goal;
        Samples ours_, theirs;
        std::vector<double> ratios;
    };
    std::vector<Row> rows = {
        {"second copy: exec → message box (peer: the same form, manifest and box, no guard)",
         &app,
         &fair,
         "≤ 1.05×",
         {},
         {},
         {}},
        {"second copy: exec → message box (peer: a bare MessageBoxW)", &app, &bare, "–", {}, {}, {}}};
    if (!floor.empty()) {
        rows.push_back(
            {"second copy: exec → message box (peer: the fair peer that also makes a zero-size captioned "
             "and a hidden tool top-level window, as the application must)",
             &app,
             &floor,
             "–",
             {},
             {},
             {}});
        rows.push_back(
            {"floor: the fair peer with those two hidden top-level windows (first column) against the "
             "fair peer",
             &floor,
             &fair,
             "–",
             {},
             {},
             {}});
    }
    int failed = 0;
    for (Row& row : rows) {
        const std::wstring& ours = *row.ours;
        for (int w = 0; w < 2; ++w) {
            TimeToBox(ours);
            TimeToBox(*row.peer);
        }
        for (int block = 0; block < blocks; ++block) {
            Samples a, b;
            for (int i = 0; i < runs; ++i) {
                const bool aFirst = i % 2 == 0;
                const double x = TimeToBox(aFirst ? ours : *row.peer), y = TimeToBox(aFirst ? *row.peer : ours);
                if (x < 0 || y < 0) {
                    ++failed;
                    continue;
                }
                (aFirst ? a : b).Add(x);
                (aFirst ? b : a).Add(y);
            }
            row.ratios.push_back(a.Median() / b.Median());
            for (double v : a.values) row.ours_.Add(v);
            for (double v : b.values) row.theirs.Add(v);
        }
    }
    if (failed) std::fprintf(stderr, "wine_bench: %d runs without a box were left out\n", failed);
    TerminateProcess(first.hProcess, 0);
    WaitForSingleObject(first.hProcess, 30000);
    std::printf("| measure | guarded app | spread | peer | spread | ratio per block: range (each) | goal |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Row& row : rows) {
        double lo = 1e300, hi = 0;
        std::string each;
        char buf[32];
        for (double r : row.ratios) {
            lo = std::min(lo, r);
            hi = std::max(hi, r);
            std::snprintf(buf, sizeof buf, "%s%.3f", each.empty() ? "" : ", ", r);
            each += buf;
        }
        std::printf("| %s | %s | %s | %s | %s | %.3f–%.3f× (%s) | %s |\n", row.what,
                    Fixed(row.ours_.Median(), "ms").c_str(), row.ours_.Spread("ms").c_str(),
                    Fixed(row.theirs.Median(), "ms").c_str(), row.theirs.Spread("ms").c_str(), lo, hi, each.c_str(),
                    row.goal);
    }
    return 0;
}
