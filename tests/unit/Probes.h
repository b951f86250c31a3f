// SPDX-License-Identifier: MIT
// What a test asks the system about the guard's shared state.
#pragma once

#include <windows.h>

#include "NameState.h"

#include <string>

#ifdef _WIN32
inline unsigned long ProcessId()
{
    return GetCurrentProcessId();
}
#else
#include <unistd.h>
inline unsigned long ProcessId()
{
    return static_cast<unsigned long>(getpid());
}
#endif

// Asks as a peer would, without taking it.
inline bool MutexExists(const std::string& name)
{
    return NameIsTaken(name);
}
