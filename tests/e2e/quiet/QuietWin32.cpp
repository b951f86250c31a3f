// SPDX-License-Identifier: MIT
// quiet-ask on Win32: the first copy's own window carries the mark; its
// handler restores it and brings it forward, as a Win32 program does, only
// for a request that asks for it. See Ask.h; QUIET_REPORT names the first
// copy's report.
#include "Ask.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

// Destroying the window posts WM_QUIT, which makes GetMessageW() return 0 and so ends the loop in
// main().
LRESULT CALLBACK Procedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
}

// Returns a window that is still hidden: the style lacks WS_VISIBLE, so nothing appears until
// ShowWindow() in main().
HWND MakeWindow(const std::string& title)
{
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = Procedure;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Win32 takes a system colour as a class brush only as its index plus one, which keeps index 0
    // apart from a null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"QuietAskWindow";
    RegisterClassW(&wc);
    std::wstring wide(title.begin(), title.end());
    return CreateWindowExW(0, wc.lpszClassName, wide.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320,
                           160, nullptr, nullptr, module, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    quiet::Asked asked;
    if (!quiet::Parse(argc, argv, asked)) {
        std::fprintf(stderr, "usage: quiet-ask [--no-present] [--capture] [--c] [--forget-launch] NAME ARG...\n");
        return 2;
    }
    // Made before the role is known, because options.Window must hold the handle when the instance
    // is constructed. A later copy therefore has a window too, and destroys it unshown before it
    // hands over.
    HWND window = MakeWindow(asked.name);
    oneinstance::Options options;
    options.Present = asked.present;
    options.CaptureOutput = asked.capture;
    options.Window = window;
    if (asked.forget) {
#ifdef _WIN32
        _putenv("DESKTOP_STARTUP_ID=");
#else
        unsetenv("DESKTOP_STARTUP_ID");
#endif
    }
    oneinstance::Instance instance(asked.name, options);
    char here[MAX_PATH];
    const char* folder = GetCurrentDirectoryA(MAX_PATH, here) ? here : "C:\\";
    if (instance.GetRole() == oneinstance::Role::Secondary) {
        DestroyWindow(window);
        return asked.c ? quiet::AskInC(asked, folder) : quiet::Ask(instance, asked.arguments, folder);
    }
    if (instance.GetRole() != oneinstance::Role::Primary) {
        std::fprintf(stderr, "quiet-ask: unguarded: %s\n", instance.Error().c_str());
        return 1;
    }
    const char* report = std::getenv("QUIET_REPORT");
    const std::string reportFile = report ? report : "NUL";
    instance.OnRequest([&](const oneinstance::Request& r) {
        if (r.Present) {
            // Restored only when minimized: SW_RESTORE on a maximized window would shrink it to
            // its normal size.
            if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
            SetForegroundWindow(window);
        }
        // Reached with or without Present, so a quiet request is still reported and answered, and
        // only the window stays as it was.
        return quiet::Handle(r, reportFile);
    });
    ShowWindow(window, SW_SHOWNORMAL);
    std::printf("first\n");
    std::fflush(stdout);
    MSG msg;
    // The test is "> 0" because GetMessageW() returns 0 for WM_QUIT but -1 on an error, which a
    // plain truth test would take for a message. The null window lets in the whole thread's
    // messages, WM_QUIT among them, which belongs to no window.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
