// SPDX-License-Identifier: MIT
// X11 plumbing shared by the GTK 3 backend and our Win32 layer on Linux. It
// knows X11 only: the backend plugs its display, its error trap and its
// last-user-input time in here, and the layer uses them. A backend on
// Wayland plugs in no display: nothing here then reaches for an X server.
//
// Window messages travel as ClientMessage events of type _PLATFORM_MESSAGE
// sent to the target window, so that they are queued and delivered by the
// toolkit's main loop in order, and are dropped with a destroyed window. A
// message that a process posts to its own window stays in the process
// (Hooks::postLocal), with or without a server.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace x11 {

// Property on the application window naming its main form (type WINDOW).
constexpr char kMainFormProperty[] = "_PLATFORM_MAIN_FORM";
constexpr char kMessageAtom[] = "_PLATFORM_MESSAGE";

struct Message {
    std::uint32_t Msg;
    std::uint64_t WParam;
    std::int64_t LParam;
};

struct Hooks {
    // Null where the toolkit runs without X (Wayland).
    Display* display = nullptr;
    // Brackets requests whose X errors must not reach the application.
    void (*trapPush)(Display*) = nullptr;
    int (*trapPop)(Display*) = nullptr;  // the error code caught, or 0
    // Server time of the last user input in this process (0 when none yet).
    Time (*userTime)() = nullptr;
    // Queues a message to one of this process's own windows for its main
    // loop, in order with the other messages posted that way; false when the
    // window is not one of ours, which then gets it through the server.
    bool (*postLocal)(Window target, const Message& m) = nullptr;
};

void SetHooks(const Hooks& hooks);
// Opens a connection of our own on first use when no toolkit plugged hooks
// in; null when the toolkit runs without X.
Display* GetDisplay();
Time LastUserTime();

// Runs f with X errors trapped; returns the error code (0 when none).
template <class F>
int Trapped(F&& f);

// Posts m: to our own windows without a round trip through the server.
bool SendMessageEvent(Window target, const Message& m);
XEvent EncodeMessageEvent(Window target, const Message& m);
bool DecodeMessageEvent(const XEvent& event, Message& m);

// The first 32-bit item of a property of the given type (CARDINAL unless
// told); false if absent, of another type, or the window is gone.
bool GetCardinal(Window w, Atom property, unsigned long& value, Atom type = 6 /* XA_CARDINAL */);
Atom AtomIfExists(const char* name);
Atom InternAtom(const char* name);

// Maps (so restores) and activates a top-level window of ours with another
// client's input time: through the window manager where an EWMH one runs,
// by raising and focusing it ourselves where none does.
void ActivateWindow(Window w, Time time);

// --- implementation ---------------------------------------------------------

void TrapPush();
int TrapPop();

template <class F>
int Trapped(F&& f)
{
    TrapPush();
    try {
        f();
    } catch (...) {
        TrapPop();  // the trap never outlives the requests it brackets
        throw;
    }
    return TrapPop();
}

}  // namespace x11
