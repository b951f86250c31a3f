// Our own sources' view of the Linux Win32 layer (OneInstance/WinApi.h): the
// names unqualified, as they are on Windows. Only the build tree has it; an
// installed application reaches the layer as winapi:: through the guard's
// header and never gets a <windows.h> of ours.
//
// The functions are macros for their namespaced selves, as Windows maps its
// A/W names: a definition written as on Windows (BOOL PostMessageA(...) at
// global scope) then defines the layer's function, not a new global one.
// Every function of WinApi.h needs its line here; a missing one shows as an
// undefined winapi:: symbol at link time.
#pragma once

#include "OneInstance/WinApi.h"

using namespace winapi;

#define CALLBACK
#define WINAPI

#define GetLastError winapi::GetLastError
#define SetLastError winapi::SetLastError
#define CreateMutexA winapi::CreateMutexA
#define CloseHandle winapi::CloseHandle
#define PostMessageA winapi::PostMessageA
#define SetPropA winapi::SetPropA
#define GetPropA winapi::GetPropA
#define RemovePropA winapi::RemovePropA
#define EnumWindows winapi::EnumWindows
#define IsIconic winapi::IsIconic
#define ShowWindow winapi::ShowWindow
#define SetForegroundWindow winapi::SetForegroundWindow
