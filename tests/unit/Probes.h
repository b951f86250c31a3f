// What a test asks the system about the guard's shared state.
#pragma once

#include <windows.h>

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

// Asks without keeping it: a handle opened and closed again.
inline bool MutexExists(const std::string& name)
{
    HANDLE h = CreateMutexA(nullptr, FALSE, name.c_str());
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (h) CloseHandle(h);
    return existed;
}
