// Whether a name is taken, asked as any process of the user could, without
// taking it: on Windows a handle of the named mutex opened and closed
// again; on Linux the user's abstract socket for the name among the kernel's
// bound sockets (the names the tests use are plain enough to stand as they
// are in the socket's address).
#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>

inline bool NameIsTaken(const std::string& name)
{
    HANDLE h = CreateMutexA(nullptr, FALSE, name.c_str());
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (h) CloseHandle(h);
    return existed;
}
#else
#include <fstream>
#include <unistd.h>

inline bool NameIsTaken(const std::string& name)
{
    const std::string wanted = "@oneinstance/" + std::to_string(geteuid()) + "/" + name;
    std::ifstream sockets("/proc/net/unix");
    std::string line;
    while (std::getline(sockets, line)) {
        // The path is the last field of the line.
        const std::size_t space = line.find_last_of(' ');
        if (space != std::string::npos && line.compare(space + 1, std::string::npos, wanted) == 0) return true;
    }
    return false;
}
#endif
