// SPDX-License-Identifier: MIT
// Linked into a copy of the real application (ld --wrap around three of the
// guard's calls into the library and our layer), so that the guard is timed
// inside a real first or second copy, with its real loop, windows and
// neighbours, and not only in a warm loop. It appends to $GUARD_TIMING_FILE:
//     check US        the name's acquire entered → SetPropA returned (a first copy)
//     activate US     the whole activation of ActivatePrevInstance
// The wrapped names are the C++ symbols of the functions.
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
// Both library calls return a class with a destructor: the caller passes
// the place for it as a hidden first argument, and gets it back in the
// return register.
struct Channel;
struct Result;
Channel* __real__ZN11oneinstance11OpenChannelERNS_8Instance4ImplE(Channel* out, void* impl);
BOOL __real__ZN6winapi8SetPropAEPNS_6HWND__EPKcPv(HWND, LPCSTR, HANDLE);
Result* __real__ZN11oneinstance8Instance8ActivateEv(Result* out, void* self);

// The library's acquire (the socket bound, or found held).
Channel* __wrap__ZN11oneinstance11OpenChannelERNS_8Instance4ImplE(Channel* out, void* impl)
{
    gCheckStart = Clock::now();
    return __real__ZN11oneinstance11OpenChannelERNS_8Instance4ImplE(out, impl);
}

BOOL __wrap__ZN6winapi8SetPropAEPNS_6HWND__EPKcPv(HWND w, LPCSTR name, HANDLE data)
{
    const BOOL ok = __real__ZN6winapi8SetPropAEPNS_6HWND__EPKcPv(w, name, data);
    Report("check", Us(gCheckStart));
    return ok;
}

// The whole ActivatePrevInstance: the request, the first copy's answer and
// its report that the form is active.
Result* __wrap__ZN11oneinstance8Instance8ActivateEv(Result* out, void* self)
{
    const auto t0 = Clock::now();
    Result* const r = __real__ZN11oneinstance8Instance8ActivateEv(out, self);
    Report("activate", Us(t0));
    return r;
}
}
