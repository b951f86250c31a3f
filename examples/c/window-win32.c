/* SPDX-License-Identifier: MIT */
/* The example's window on Win32; requests come through its message loop. */
#include "window.h"

#include <windows.h>

static HWND window;
static int lines = 1;

static LRESULT CALLBACK procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void window_open(const char *title)
{
    WNDCLASSW wc;
    wchar_t wide[256];
    HINSTANCE module = GetModuleHandleW(NULL);
    ZeroMemory(&wc, sizeof wc);
    wc.lpfnWndProc = procedure;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = L"CExampleWindow";
    RegisterClassW(&wc);
    if (!MultiByteToWideChar(CP_UTF8, 0, title, -1, wide, 256)) wide[0] = 0;
    window = CreateWindowExW(0, wc.lpszClassName, wide, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320, 160,
                             NULL, NULL, module, NULL);
    CreateWindowExW(0, L"STATIC", L"Files handed over:", WS_CHILD | WS_VISIBLE, 10, 10, 280, 20, window, NULL, module,
                    NULL);
    ShowWindow(window, SW_SHOWNORMAL);
}

void window_add(const char *file)
{
    wchar_t wide[512];
    if (!MultiByteToWideChar(CP_UTF8, 0, file, -1, wide, 512)) wide[0] = 0;
    CreateWindowExW(0, L"STATIC", wide, WS_CHILD | WS_VISIBLE, 10, 10 + 22 * lines++, 280, 20, window, NULL,
                    GetModuleHandleW(NULL), NULL);
}

void window_present(const char *activation_token)
{
    /* The later copy passed its foreground right to this process
     * (AllowSetForegroundWindow) before it asked; there is no token. */
    (void)activation_token;
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    /* QUIRK: Wine (8.0) makes a window the foreground window without moving
     * it to the top of the z-order, as Windows does. */
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void window_run(int fd, void (*dispatch)(void *), void *data)
{
    MSG msg;
    (void)fd;
    (void)dispatch;
    (void)data;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}
