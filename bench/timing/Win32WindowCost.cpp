// SPDX-License-Identifier: MIT
// What single window calls cost under Wine, to tell what a program's start
// pays for each window it makes: after one window has brought the display
// driver up, each case is made and destroyed RUNS times and the median of its
// calls is printed.
//     win32-window-cost.exe [RUNS]
#include "../Stats.h"

#include <windows.h>

#include "Win32Clock.h"

#include <cstdlib>
#include <functional>
#include <iterator>
#include <vector>

namespace {

void Settle()
{
    MSG msg;
    for (int i = 0; i < 5; ++i) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(2);
    }
}

HINSTANCE Instance()
{
    return GetModuleHandleW(nullptr);
}

ATOM Register(const wchar_t* name, HICON icon, HICON small)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = Instance();
    wc.hIcon = icon;
    wc.hIconSm = small;
    wc.lpszClassName = name;
    return RegisterClassExW(&wc);
}

HWND Make(const wchar_t* cls, DWORD style, DWORD exStyle, HWND parent = nullptr)
{
    return CreateWindowExW(exStyle, cls, L"x", style, 0, 0, 0, 0, parent, nullptr, Instance(), nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    HICON icon = LoadIconW(Instance(), L"MAINICON");
    HICON small = static_cast<HICON>(LoadImageW(Instance(), L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    Register(L"Plain", nullptr, nullptr);
    Register(L"Iconed", icon, nullptr);
    DestroyWindow(Make(L"Plain", WS_POPUP, 0));  // the driver's start, paid once by every program
    int n = 0;
    HWND made = nullptr;  // destroyed after the clock has stopped
    HWND sized = Make(L"Plain", WS_POPUP, 0);
    struct Case {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"RegisterClassExW, class icon only (small one derived)",
         [&] {
             wchar_t name[32];
             wsprintfW(name, L"I%d", ++n);
             Register(name, icon, nullptr);
         }},
        {"RegisterClassExW, class icon and a small one loaded once (shared)",
         [&] {
             wchar_t name[32];
             wsprintfW(name, L"S%d", ++n);
             Register(name, icon, small);
         }},
        {"GetDC(nullptr) + GetDeviceCaps(LOGPIXELSY) + ReleaseDC",
         [] {
             HDC dc = GetDC(nullptr);
             GetDeviceCaps(dc, LOGPIXELSY);
             ReleaseDC(nullptr, dc);
         }},
        {"RegisterClassExW, no icon",
         [&] {
             wchar_t name[32];
             wsprintfW(name, L"P%d", ++n);
             Register(name, nullptr, nullptr);
         }},
        {"CreateWindowExW, top-level WS_POPUP", [&] { made = Make(L"Plain", WS_POPUP, 0); }},
        {"CreateWindowExW, top-level WS_POPUP|WS_CAPTION, class icon",
         [&] { made = Make(L"Iconed", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0); }},
        {"CreateWindowExW, top-level WS_EX_TOOLWINDOW", [&] { made = Make(L"Plain", WS_POPUP, WS_EX_TOOLWINDOW); }},
        {"CreateWindowExW, message-only", [&] { made = Make(L"Plain", WS_POPUP, 0, HWND_MESSAGE); }},
        {"SetWindowPos of a hidden top-level window (size)",
         [&] {
             SetWindowPos(sized, nullptr, 0, 0, 300 + n % 2, 200, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
             ++n;
         }},
    };
    // Round robin, each call after the last one's aftermath has settled:
    // what a window's destruction leaves queued is not charged to the next.
    std::vector<Samples> samples(std::size(cases));
    for (int i = 0; i < runs; ++i) {
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            Settle();
            const double t0 = NowMs();
            cases[k].run();
            samples[k].Add(NowMs() - t0);
            if (made) DestroyWindow(made), made = nullptr;
        }
    }
    std::printf("| call | median | spread |\n|---|---|---|\n");
    for (std::size_t k = 0; k < std::size(cases); ++k)
        std::printf("| %s | %.2f ms | %.2f–%.2f ms |\n", cases[k].what, samples[k].Median(), samples[k].Min(),
                    samples[k].Max());
    return 0;
}
