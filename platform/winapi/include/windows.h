// The few Win32 calls our Linux build needs, with the Windows semantics the
// single-instance guard relies on, on X11 and POSIX:
//   - CreateMutexA: a named mutex per user and X display, found by a second
//     process (ERROR_ALREADY_EXISTS) and gone when the last process holding a
//     handle ends, however it ends (see NamedMutex.cpp);
//   - SetPropA/GetPropA/RemovePropA: X11 properties named like the Win32
//     property, holding a 32-bit value;
//   - EnumWindows: the children of every screen's root, top of the stacking
//     order first, our own screen first;
//   - IsIconic/ShowWindow/SetForegroundWindow: work on another process's
//     application window through the main form it publishes; ShowWindow
//     answers whether the window was visible (a minimized window is); where
//     no window manager runs, they raise and focus the window themselves;
//   - PostMessageA: queued to our own windows and delivered by the main loop.
// Only what is declared here exists; it is not a general Win32 emulation.
#pragma once

#include <cstdint>

using BOOL = int;
using BYTE = unsigned char;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using LPCSTR = const char*;
using HANDLE = void*;
// An X window id.
using HWND = struct HWND__*;
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

#define CALLBACK
#define WINAPI
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_USER = 0x0400;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr int SW_RESTORE = 9;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

DWORD GetLastError();
void SetLastError(DWORD code);

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
BOOL CloseHandle(HANDLE handle);

BOOL PostMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SetPropA(HWND window, LPCSTR name, HANDLE data);
HANDLE GetPropA(HWND window, LPCSTR name);
HANDLE RemovePropA(HWND window, LPCSTR name);
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam);
BOOL IsIconic(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL SetForegroundWindow(HWND window);
