// What the Linux tests of our layer's named mutex ask of it, and of the
// folders it keeps its state in.
#pragma once

#include <windows.h>

#include <dirent.h>
#include <set>
#include <string>
#include <utility>

namespace mutexstate {

// Opens name as the guard does (asking to own it), returns (handle, last error).
inline std::pair<HANDLE, DWORD> Open(const std::string& name)
{
    HANDLE h = CreateMutexA(nullptr, TRUE, name.c_str());
    return {h, GetLastError()};
}

inline bool Exists(const std::string& name)
{
    auto [h, error] = Open(name);
    if (h) CloseHandle(h);
    return error == ERROR_ALREADY_EXISTS;
}

// Every path under the folder, recursively.
inline std::set<std::string> Tree(const std::string& dir)
{
    std::set<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            out.insert(dir + "/" + n);
            for (const std::string& sub : Tree(dir + "/" + n)) out.insert(sub);
        }
        closedir(d);
    }
    return out;
}

}  // namespace mutexstate
