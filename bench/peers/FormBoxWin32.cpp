// SPDX-License-Identifier: MIT
// The fair Wine peer: what the application must show at least, without the
// guard. The same form (370x230 client area, "Form1", Button1 75x25 at
// 19,13, centred, the application's icon), the same manifest (common
// controls 6, DPI awareness) and the same message box, owned by the form.
//
// Built with FORM_BOX_TOP_LEVELS=N, it first makes N hidden top-level
// windows as well (a zero-size captioned one, then tool windows), as the
// application makes its application window and its guard's hidden window:
// what those cost under Wine is the floor of the application against this
// peer.
#include <windows.h>

namespace {

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FormProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, L"MAINICON");
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"PeerForm";
    RegisterClassExW(&wc);
#ifdef FORM_BOX_TOP_LEVELS
    WNDCLASSEXW hidden{};
    hidden.cbSize = sizeof hidden;
    hidden.lpfnWndProc = DefWindowProcW;
    hidden.hInstance = instance;
    hidden.lpszClassName = L"PeerHidden";
    RegisterClassExW(&hidden);
    for (int i = 0; i < FORM_BOX_TOP_LEVELS; ++i)
        CreateWindowExW(i ? WS_EX_TOOLWINDOW : 0, L"PeerHidden", L"",
                        i ? WS_POPUP : WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0, nullptr,
                        nullptr, instance, nullptr);
#endif
    constexpr DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    constexpr DWORD exStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;
    RECT r{0, 0, 370, 230};
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    const int w = r.right - r.left, h = r.bottom - r.top;
    HWND form = CreateWindowExW(exStyle, L"PeerForm", L"Form1", style, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                                (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, nullptr, nullptr, instance, nullptr);
    CreateWindowExW(0, L"BUTTON", L"Button1", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 19, 13, 75, 25, form,
                    nullptr, instance, nullptr);
    ShowWindow(form, SW_SHOWNORMAL);
    UpdateWindow(form);
    MessageBoxW(form, L"\x3053\x306E\x30A2\x30D7\x30EA\x306F\x4E8C\x91CD\x8D77\x52D5\x3067\x304D\x307E\x305B\x3093",
                L"form-box-win32", MB_OK | MB_ICONINFORMATION);
    return 0;
}
