// SPDX-License-Identifier: MIT
// Reading X properties as a peer client does, for the Linux driver and the
// benchmarks. Uses the global display gDisplay of the including program.
#pragma once

#include <X11/Xlib.h>

#include <vector>

extern Display* gDisplay;

// For XSetErrorHandler: the windows of the copies come and go while we look,
// and a request about a window that just vanished is no fault of the test.
inline int IgnoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

inline Atom A(const char* name)
{
    return XInternAtom(gDisplay, name, False);
}

// The format-32 items of a property; empty if absent or the window is gone.
inline std::vector<unsigned long> Longs(Window w, const char* property, Atom type)
{
    std::vector<unsigned long> out;
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(gDisplay, w, A(property), 0, 4096, False, type, &actual, &format, &n, &after, &data) ==
            Success &&
        data && format == 32)
        out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + n);
    if (data) XFree(data);
    return out;
}

inline unsigned long Long(Window w, const char* property, Atom type, unsigned long otherwise = 0)
{
    auto v = Longs(w, property, type);
    return v.empty() ? otherwise : v[0];
}
