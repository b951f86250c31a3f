// SPDX-License-Identifier: MIT
// Hidden top-level windows bound to a method. Top-level rather than
// message-only, so that EnumWindows sees them like any other window.
#include "Win32WidgetSet.h"

namespace {

constexpr wchar_t kHiddenClass[] = L"PlatformHiddenWindow";

LRESULT CALLBACK HiddenWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    TMessage m;
    m.Msg = msg;
    m.WParam = wParam;
    m.LParam = lParam;
    // Runs for the messages sent during CreateWindowExW too, before CreateHiddenWindow has
    // returned the handle. Whatever the handler leaves in m, the sender gets DefWindowProcW's
    // answer.
    HiddenWindowMessage(reinterpret_cast<THandle>(hwnd), m);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

THandle TWin32WidgetSet::CreateHiddenWindow()
{
    // Registered once per process, as a second registration of the same name would fail. A failed
    // one surfaces below, when CreateWindowExW returns null.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = HiddenWndProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kHiddenClass;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, kHiddenClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) throw EPlatformError("Cannot create a hidden window");
    return reinterpret_cast<THandle>(hwnd);
}

void TWin32WidgetSet::DestroyHiddenWindow(THandle window)
{
    // Must run on the thread that created the window; WM_DESTROY and WM_NCDESTROY still reach
    // HiddenWindowMessage during this call.
    DestroyWindow(reinterpret_cast<HWND>(window));
}
