// SPDX-License-Identifier: MIT
// Our own sources' view of the Linux Win32 layer (OneInstance/WinApi.h): the
// names unqualified, as they are on Windows. Only the build tree has it; an
// installed application reaches the layer as winapi:: through the guard's
// header and never gets a <windows.h> of ours.
// Calls find the layer's functions through the using-directive; the layer's
// own files define them inside namespace winapi.
#pragma once

#include "OneInstance/WinApi.h"

using namespace winapi;

#define CALLBACK
#define WINAPI
