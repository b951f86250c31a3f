// The top-level windows of other processes as a Win32 peer sees them, for the
// Windows end-to-end tests (run under Wine).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

inline std::wstring ClassOf(HWND hwnd)
{
    wchar_t cls[128] = {};
    GetClassNameW(hwnd, cls, 128);
    return cls;
}

// The top-level windows of process pid, in the desktop's order; of class cls
// only (any class for nullptr), and of the visible ones only if asked.
inline std::vector<HWND> TopLevelWindows(DWORD pid, const wchar_t* cls = nullptr, bool visibleOnly = false)
{
    struct Query {
        DWORD pid;
        const wchar_t* cls;
        bool visibleOnly;
        std::vector<HWND> found;
    } q{pid, cls, visibleOnly, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto& q = *reinterpret_cast<Query*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner == q.pid && (!q.cls || ClassOf(hwnd) == q.cls) && (!q.visibleOnly || IsWindowVisible(hwnd)))
                q.found.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&q));
    return q.found;
}

}  // namespace testsupport
