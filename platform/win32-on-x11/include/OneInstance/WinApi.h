// SPDX-License-Identifier: MIT
// The Win32 calls the single-instance component makes itself, under one
// spelling on both targets: winapi::HWND, winapi::SetPropA, ...
//
// On Windows these are the system's own, brought into the namespace. On Linux
// they are our small layer on X11, with the Windows semantics the component
// relies on (finding and talking to the first copy is the single-instance
// library's job, not this layer's):
//   - SetPropA/GetPropA/RemovePropA: X11 properties named like the Win32
//     property, holding a 32-bit value, so that X tools and scripts see a
//     first copy's mark (xprop);
//   - PostMessageA: queued to our own windows and delivered by the main loop
//     (to another process's window, a ClientMessage through the server).
// Only what is declared here exists; it is not a general Win32 emulation.
// Types and functions have the winapi:: spelling on both targets; constants
// (WM_USER, TRUE, ...) are macros of the system on Windows and winapi::
// constants on Linux.
//
// On Linux everything lives in namespace winapi and only ONEINSTANCE_CALLBACK
// is a macro, so an application can include this (through
// <OneInstance/OneInstance.h>) before or after GTK, GLib and X11 headers:
// GLib defines TRUE and FALSE as macros, and X11/Xmd.h has its own BOOL and
// BYTE at global scope. Our own sources see the names unqualified through
// the build tree's <windows.h>.
#pragma once

#ifdef _WIN32

#include <windows.h>

namespace winapi {
using ::BOOL;
using ::BYTE;
using ::DWORD;
using ::HANDLE;
using ::HWND;
using ::INT_PTR;
using ::LONG_PTR;
using ::LPARAM;
using ::LPCSTR;
using ::LRESULT;
using ::UINT;
using ::UINT_PTR;
using ::WPARAM;

using ::GetLastError;
using ::GetPropA;
using ::PostMessageA;
using ::RemovePropA;
using ::SetLastError;
using ::SetPropA;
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

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_USER = 0x0400;
constexpr WPARAM SC_CLOSE = 0xF060;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

DWORD GetLastError();
void SetLastError(DWORD code);

BOOL PostMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SetPropA(HWND window, LPCSTR name, HANDLE data);
HANDLE GetPropA(HWND window, LPCSTR name);
HANDLE RemovePropA(HWND window, LPCSTR name);

}  // namespace winapi

#pragma pop_macro("BYTE")
#pragma pop_macro("BOOL")
#pragma pop_macro("FALSE")
#pragma pop_macro("TRUE")

#define ONEINSTANCE_CALLBACK

#endif
