// SPDX-License-Identifier: MIT
// Whether a name is taken, asked as any process of the user could, without
// taking it: on Windows a handle of the named mutex opened and closed
// again; on Linux a lock among the kernel's (/proc/locks) on the name's lock
// file in the user's folder, read without taking it (a lock taken to test it
// could turn a copy starting just then into a secondary). The names the tests
// use are plain enough to stand as they are in the file's name.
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
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

inline std::string NameLockFile(const std::string& name)
{
    const std::string uid = std::to_string(geteuid());
    struct stat st {};
    const std::string runtime = "/run/user/" + uid;
    const bool own = lstat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
                     (st.st_mode & 07777) == 0700;
    return (own ? runtime + "/oneinstance/" : "/tmp/oneinstance-" + uid + "/") + name + ".lock";
}

inline bool NameIsTaken(const std::string& name)
{
    struct stat st {};
    if (stat(NameLockFile(name).c_str(), &st) != 0) return false;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:2a:5678 0 EOF": the inode ends the sixth field.
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string n, kind, advisory, mode, pid, file;
        if (!(fields >> n >> kind)) continue;
        if (kind == "->") fields >> kind;  // a waiter's line
        if (!(fields >> advisory >> mode >> pid >> file) || kind != "FLOCK") continue;
        char wanted[64];
        std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino));
        if (file == wanted) return true;
    }
    return false;
}
#endif
