// Linked into a copy of the real application (ld --wrap around three of the
// guard's calls into our layer), so that the guard is timed inside a real
// first or second copy, with its real loop, windows and neighbours, and not
// only in a warm loop. It appends to $GUARD_TIMING_FILE:
//     check US        CreateMutexA entered → SetPropA returned (a first copy)
//     enumerate US    the whole EnumWindows of ActivatePrevInstance
// The wrapped names are the C++ symbols of the layer's functions.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point gCheckStart;

double Us(Clock::time_point a)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - a).count();
}

// Written as soon as it is measured, not at exit: a copy may be ended in
// any way.
void Report(const char* kind, double us)
{
    const char* path = std::getenv("GUARD_TIMING_FILE");
    if (!path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %.1f\n", kind, us);
        std::fclose(f);
    }
}

}  // namespace

extern "C" {
HANDLE __real__ZN6winapi12CreateMutexAEPNS_19SECURITY_ATTRIBUTESEiPKc(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR);
BOOL __real__ZN6winapi8SetPropAEPNS_6HWND__EPKcPv(HWND, LPCSTR, HANDLE);
BOOL __real__ZN6winapi11EnumWindowsEPFiPNS_6HWND__ElEl(WNDENUMPROC, LPARAM);

HANDLE __wrap__ZN6winapi12CreateMutexAEPNS_19SECURITY_ATTRIBUTESEiPKc(LPSECURITY_ATTRIBUTES a, BOOL owner, LPCSTR name)
{
    gCheckStart = Clock::now();
    return __real__ZN6winapi12CreateMutexAEPNS_19SECURITY_ATTRIBUTESEiPKc(a, owner, name);
}

BOOL __wrap__ZN6winapi8SetPropAEPNS_6HWND__EPKcPv(HWND w, LPCSTR name, HANDLE data)
{
    const BOOL ok = __real__ZN6winapi8SetPropAEPNS_6HWND__EPKcPv(w, name, data);
    Report("check", Us(gCheckStart));
    return ok;
}

BOOL __wrap__ZN6winapi11EnumWindowsEPFiPNS_6HWND__ElEl(WNDENUMPROC callback, LPARAM lParam)
{
    const auto t0 = Clock::now();
    const BOOL result = __real__ZN6winapi11EnumWindowsEPFiPNS_6HWND__ElEl(callback, lParam);
    Report("enumerate", Us(t0));
    return result;
}
}
