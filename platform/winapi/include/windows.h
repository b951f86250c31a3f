// Our own sources' view of the Linux Win32 layer (OneInstance/WinApi.h): the
// names unqualified, as they are on Windows. Only the build tree has it; an
// installed application reaches the layer as winapi:: through the guard's
// header and never gets a <windows.h> of ours.
//
// Calls find the layer's functions through the using-directive. A definition
// written as on Windows (BOOL PostMessageA(...) at global scope) would make a
// new global function instead, so each name followed by its parameter list is
// a macro for the namespaced one, the way Windows maps its A/W names; other
// uses of the name (a test suite called ShowWindowAsync) stay as written.
// Every function of WinApi.h needs its line here; a missing one shows as an
// undefined winapi:: symbol at link time.
#pragma once

#include "OneInstance/WinApi.h"

using namespace winapi;

#define CALLBACK
#define WINAPI

#define GetLastError(...) winapi::GetLastError(__VA_ARGS__)
#define SetLastError(...) winapi::SetLastError(__VA_ARGS__)
#define CreateMutexA(...) winapi::CreateMutexA(__VA_ARGS__)
#define CloseHandle(...) winapi::CloseHandle(__VA_ARGS__)
#define PostMessageA(...) winapi::PostMessageA(__VA_ARGS__)
#define SetPropA(...) winapi::SetPropA(__VA_ARGS__)
#define GetPropA(...) winapi::GetPropA(__VA_ARGS__)
#define RemovePropA(...) winapi::RemovePropA(__VA_ARGS__)
#define EnumWindows(...) winapi::EnumWindows(__VA_ARGS__)
#define IsIconic(...) winapi::IsIconic(__VA_ARGS__)
#define ShowWindow(...) winapi::ShowWindow(__VA_ARGS__)
#define SetForegroundWindow(...) winapi::SetForegroundWindow(__VA_ARGS__)
#define SendMessageTimeoutA(...) winapi::SendMessageTimeoutA(__VA_ARGS__)
#define ShowWindowAsync(...) winapi::ShowWindowAsync(__VA_ARGS__)
