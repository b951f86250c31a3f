// SPDX-License-Identifier: MIT
// The top-level windows of other processes as a Win32 peer sees them, for the
// Windows end-to-end tests (run under Wine).
#pragma once

#include <windows.h>

#include "Wait.h"

#include <atomic>
#include <string>
#include <thread>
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

// Another program's window: one of this process, on a thread of its own,
// placed over a rectangle and brought to the foreground. Ok() is false when
// it never became the foreground window.
class CoverWindow {
public:
    explicit CoverWindow(const RECT& place) : place_(place)
    {
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this] { Serve(); });
        WaitUntil([&] { return ready_.load(); });
        ok_ = window_ && GetForegroundWindow() == window_;
    }
    ~CoverWindow()
    {
        SetEvent(stop_);
        thread_.join();
        CloseHandle(stop_);
    }
    CoverWindow(const CoverWindow&) = delete;
    CoverWindow& operator=(const CoverWindow&) = delete;
    bool Ok() const { return ok_; }
    HWND Window() const { return window_; }

private:
    void Serve()
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1);
        wc.lpszClassName = L"TestCover";
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, L"TestCover", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, place_.left,
                                  place_.top, place_.right - place_.left, place_.bottom - place_.top, nullptr, nullptr,
                                  wc.hInstance, nullptr);
        // Served until it is the foreground window (under Wine the window
        // manager's focus arrives as a message to this thread).
        WaitUntil([&] {
            SetForegroundWindow(window_);
            for (MSG msg; PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);) DispatchMessageW(&msg);
            return GetForegroundWindow() == window_;
        });
        ready_ = true;
        // Served as any program's window is, so that what Wine (8.0) does
        // for it when the duplicate's windows go shows: the window manager
        // hands the X focus back to it and Wine makes it the foreground
        // window again, and the exposure of what those windows covered
        // moves it up Wine's stacking order, whatever the guard asked for
        // a moment before.
        while (MsgWaitForMultipleObjects(1, &stop_, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
            for (MSG msg; PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);) DispatchMessageW(&msg);
        DestroyWindow(window_);
    }

    RECT place_;
    std::thread thread_;
    HANDLE stop_ = nullptr;
    HWND window_ = nullptr;
    std::atomic<bool> ready_{false};
    bool ok_ = false;
};

// upper is above lower in the desktop's stacking order.
inline bool IsAbove(HWND upper, HWND lower)
{
    if (!upper || !lower) return false;
    for (HWND w = GetWindow(upper, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
        if (w == lower) return true;
    return false;
}

}  // namespace testsupport
