// The Win32 calls the single-instance guard makes, under one spelling on both
// targets: winapi::HWND, winapi::GetPropA, ...
//
// On Windows these are the system's own, brought into the namespace. On Linux
// they are our layer on X11 and POSIX, with the Windows semantics the guard
// relies on:
//   - CreateMutexA: a named mutex per user and X server, found by a second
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
// Types and functions have the winapi:: spelling on both targets; constants
// (WM_USER, TRUE, ...) are macros of the system on Windows and winapi::
// constants on Linux.
//
// On Linux everything lives in namespace winapi and only ONEINSTANCE_CALLBACK
// is a macro, so an
// application can include this (through <OneInstance/OneInstance.h>) before or
// after GTK, GLib and X11 headers: GLib defines TRUE and FALSE as macros, and
// X11/Xmd.h has its own BOOL and BYTE at global scope. Our own sources see
// the names unqualified through the build tree's <windows.h>.
#pragma once

#ifdef _WIN32

#include <windows.h>

namespace winapi {
using ::BOOL;
using ::BYTE;
using ::COPYDATASTRUCT;
using ::DWORD;
using ::DWORD_PTR;
using ::HANDLE;
using ::HWND;
using ::INT_PTR;
using ::LONG_PTR;
using ::LPARAM;
using ::LPCSTR;
using ::LPSECURITY_ATTRIBUTES;
using ::LRESULT;
using ::PCOPYDATASTRUCT;
using ::PDWORD_PTR;
using ::PVOID;
using ::UINT;
using ::UINT_PTR;
using ::ULONG_PTR;
using ::WNDENUMPROC;
using ::WPARAM;

using ::CloseHandle;
using ::CreateMutexA;
using ::EnumWindows;
using ::GetLastError;
using ::GetPropA;
using ::IsIconic;
using ::PostMessageA;
using ::RemovePropA;
using ::SendMessageTimeoutA;
using ::SetForegroundWindow;
using ::SetLastError;
using ::SetPropA;
using ::ShowWindow;
using ::ShowWindowAsync;
}  // namespace winapi

// The calling convention of callbacks handed to Win32 (EnumWindows).
#define ONEINSTANCE_CALLBACK CALLBACK

#else

#include <cstdint>

// Toolkit headers that came first may have made some of our identifiers
// macros; they are theirs again at the end of this file.
#pragma push_macro("TRUE")
#pragma push_macro("FALSE")
#pragma push_macro("BOOL")
#pragma push_macro("BYTE")
#undef TRUE
#undef FALSE
#undef BOOL
#undef BYTE

namespace winapi {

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

// Sent messages, across processes (see SendMessage.cpp): SendMessageTimeoutA
// waits for the receiving process to handle the message and answer, at most
// the timeout; 0 with ERROR_TIMEOUT when it did not answer in time.
using DWORD_PTR = std::uintptr_t;
using PDWORD_PTR = DWORD_PTR*;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;
constexpr UINT SMTO_NOTIMEOUTIFNOTHUNG = 0x0008;
constexpr UINT SMTO_ERRORONEXIT = 0x0020;
constexpr DWORD ERROR_TIMEOUT = 1460;

LRESULT SendMessageTimeoutA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            PDWORD_PTR result);

// Data for another process: sent (never posted) with lParam pointing to the
// structure; the receiver's lParam points to its own copy, valid while it
// handles the message. At most 200 KiB.
using ULONG_PTR = std::uintptr_t;
using PVOID = void*;
constexpr UINT WM_COPYDATA = 0x004A;
struct COPYDATASTRUCT {
    ULONG_PTR dwData;
    DWORD cbData;
    PVOID lpData;
};
using PCOPYDATASTRUCT = COPYDATASTRUCT*;

// X requests never wait for the peer: the same as ShowWindow, and TRUE once
// the request is on its way.
BOOL ShowWindowAsync(HWND window, int command);

}  // namespace winapi

#pragma pop_macro("BYTE")
#pragma pop_macro("BOOL")
#pragma pop_macro("FALSE")
#pragma pop_macro("TRUE")

#define ONEINSTANCE_CALLBACK

#endif
