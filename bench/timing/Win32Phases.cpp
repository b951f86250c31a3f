// SPDX-License-Identifier: MIT
// Linked into a copy of a Windows program to show where its start goes under
// Wine: a CBT hook, installed before main, stamps every window created and
// activated on the calling thread, and the time from the process's creation
// (as the server recorded it, close to the parent's CreateProcess) to this
// code running. One line per run is appended to the file WIN32_PHASES names:
//     start=<ms> <event>=<ms> ...
// Each figure is milliseconds since the process was created. Without the
// variable nothing is recorded.
#include <windows.h>

#include "Win32Clock.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

HHOOK gHook = nullptr;
double gCreated = 0;  // in QueryPerformanceCounter milliseconds
std::string gLine;

void Stamp(const char* what, const wchar_t* detail = nullptr)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, " %s%s%ls=%.1f", what, detail ? ":" : "", detail ? detail : L"", NowMs() - gCreated);
    gLine += buf;
}

void ClassOf(HWND hwnd, const CREATESTRUCTW* cs, wchar_t* out, int size)
{
    out[0] = 0;
    if (cs && !IS_INTRESOURCE(cs->lpszClass))
        lstrcpynW(out, cs->lpszClass, size);
    else
        GetClassNameW(hwnd, out, size);
}

LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam)
{
    wchar_t cls[40];
    if (code == HCBT_CREATEWND) {
        ClassOf(reinterpret_cast<HWND>(wParam), reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs, cls, 40);
        Stamp("create", cls);
    } else if (code == HCBT_ACTIVATE) {
        ClassOf(reinterpret_cast<HWND>(wParam), nullptr, cls, 40);
        Stamp("activate", cls);
    }
    return CallNextHookEx(gHook, code, wParam, lParam);
}

void Flush()
{
    const char* path = std::getenv("WIN32_PHASES");
    if (!path || gLine.empty()) return;
    Stamp("exit");
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", gLine.c_str() + 1);
        std::fclose(f);
    }
}

struct TPhases {
    TPhases()
    {
        if (!std::getenv("WIN32_PHASES")) return;
        // The creation time is wall-clock; turn it into the counter's scale
        // through one pair of readings taken together.
        FILETIME created, exited, kernel, user, now;
        GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
        GetSystemTimePreciseAsFileTime(&now);
        const double nowMs = NowMs();
        auto ms = [](const FILETIME& t) {
            return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) /
                   10000.0;
        };
        gCreated = nowMs - (ms(now) - ms(created));
        Stamp("start");
        gHook = SetWindowsHookExW(WH_CBT, CbtProc, nullptr, GetCurrentThreadId());
        std::atexit(Flush);
    }
} gPhases;

}  // namespace

// For the places the hook cannot see (e.g. a wrapped call).
extern "C" void Win32PhaseStamp(const char* what)
{
    if (gHook) Stamp(what);
}

// Calls of the program, seen through the imports they are called by (linked
// with --wrap=__imp_NAME for each and WIN32_PHASES_CALLS defined): each is
// stamped as NAME when called and /NAME when it returns.
#ifdef WIN32_PHASES_CALLS
#define WIN32_PHASES_WRAP(ret, name, params, args)         \
    extern "C" {                                           \
    extern ret(WINAPI* __real___imp_##name) params;        \
    static ret WINAPI Timed##name params                   \
    {                                                      \
        Win32PhaseStamp(#name);                            \
        ret r = __real___imp_##name args;                  \
        const DWORD error = GetLastError();                \
        Win32PhaseStamp("/" #name);                        \
        SetLastError(error);                               \
        return r;                                          \
    }                                                      \
    ret(WINAPI* __wrap___imp_##name) params = Timed##name; \
    }
WIN32_PHASES_WRAP(HANDLE, CreateMutexA, (LPSECURITY_ATTRIBUTES sa, BOOL owner, LPCSTR name), (sa, owner, name))
WIN32_PHASES_WRAP(HWND, CreateWindowExW,
                  (DWORD ex, LPCWSTR cls, LPCWSTR title, DWORD style, int x, int y, int w, int h, HWND parent,
                   HMENU menu, HINSTANCE instance, LPVOID param),
                  (ex, cls, title, style, x, y, w, h, parent, menu, instance, param))
WIN32_PHASES_WRAP(HFONT, CreateFontIndirectW, (const LOGFONTW* font), (font))
WIN32_PHASES_WRAP(BOOL, SystemParametersInfoW, (UINT a, UINT b, PVOID c, UINT d), (a, b, c, d))
WIN32_PHASES_WRAP(HICON, LoadIconW, (HINSTANCE instance, LPCWSTR name), (instance, name))
WIN32_PHASES_WRAP(ATOM, RegisterClassExW, (const WNDCLASSEXW* wc), (wc))
WIN32_PHASES_WRAP(HRSRC, FindResourceW, (HMODULE m, LPCWSTR name, LPCWSTR type), (m, name, type))
WIN32_PHASES_WRAP(BOOL, ShowWindow, (HWND hwnd, int show), (hwnd, show))
WIN32_PHASES_WRAP(BOOL, UpdateWindow, (HWND hwnd), (hwnd))
WIN32_PHASES_WRAP(BOOL, SetForegroundWindow, (HWND hwnd), (hwnd))
WIN32_PHASES_WRAP(BOOL, SetWindowTextW, (HWND hwnd, LPCWSTR text), (hwnd, text))
WIN32_PHASES_WRAP(BOOL, SetWindowPos, (HWND hwnd, HWND after, int x, int y, int w, int h, UINT flags),
                  (hwnd, after, x, y, w, h, flags))
WIN32_PHASES_WRAP(int, MessageBoxW, (HWND owner, LPCWSTR text, LPCWSTR caption, UINT type),
                  (owner, text, caption, type))
WIN32_PHASES_WRAP(BOOL, PostMessageA, (HWND hwnd, UINT msg, WPARAM w, LPARAM l), (hwnd, msg, w, l))
WIN32_PHASES_WRAP(HDC, GetDC, (HWND hwnd), (hwnd))
#endif
