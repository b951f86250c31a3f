// SPDX-License-Identifier: MIT
#include "X11Support.h"

#include <X11/Xatom.h>

#include <cerrno>
#include <sys/random.h>

namespace x11 {

namespace {

Hooks gHooks;
bool gPlugged = false;

// The fallback trap for a connection of our own (tests of the layer).
int gTrapped = 0;
int (*gPreviousHandler)(Display*, XErrorEvent*) = nullptr;
int TrapHandler(Display*, XErrorEvent* e)
{
    gTrapped = e->error_code;
    return 0;
}

}  // namespace

// One trapped XGetWindowProperty, freed when it goes. Ok() tells that the
// window was there and the request succeeded; each caller checks the shape it
// expects (type, format, count) itself.
struct Property {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool ok = false;

    Property(Display* d, Window w, Atom property, long units, Atom wanted);
    ~Property()
    {
        if (data) XFree(data);
    }
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
};

void SetHooks(const Hooks& hooks)
{
    gHooks = hooks;
    gPlugged = true;
}

Display* GetDisplay()
{
    if (!gHooks.display && !gPlugged) gHooks.display = XOpenDisplay(nullptr);
    return gHooks.display;
}

Time LastUserTime()
{
    return gHooks.userTime ? gHooks.userTime() : CurrentTime;
}

void TrapPush()
{
    Display* d = GetDisplay();
    if (gHooks.trapPush) {
        gHooks.trapPush(d);
        return;
    }
    XSync(d, False);
    gTrapped = 0;
    gPreviousHandler = XSetErrorHandler(TrapHandler);
}

int TrapPop()
{
    Display* d = GetDisplay();
    if (gHooks.trapPop) return gHooks.trapPop(d);
    XSync(d, False);
    XSetErrorHandler(gPreviousHandler);
    return gTrapped;
}

Property::Property(Display* d, Window w, Atom property, long units, Atom wanted)
{
    int status = BadImplementation;
    const int error = Trapped([&] {
        status = XGetWindowProperty(d, w, property, 0, units, False, wanted, &type, &format, &count, &after, &data);
    });
    ok = error == 0 && status == Success;
}

Atom AtomIfExists(const char* name)
{
    Display* d = GetDisplay();
    return d ? XInternAtom(d, name, True) : None;
}

Atom InternAtom(const char* name)
{
    Display* d = GetDisplay();
    return d ? XInternAtom(d, name, False) : None;
}

XEvent EncodeMessageEvent(Window target, const Message& m)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = GetDisplay();
    e.xclient.window = target;
    e.xclient.message_type = InternAtom(kMessageAtom);
    e.xclient.format = 32;
    // Format-32 items travel as 32 bits each: split the 64-bit parameters.
    e.xclient.data.l[0] = static_cast<long>(m.Msg);
    e.xclient.data.l[1] = static_cast<long>(m.WParam & 0xFFFFFFFFu);
    e.xclient.data.l[2] = static_cast<long>(m.WParam >> 32);
    e.xclient.data.l[3] = static_cast<long>(static_cast<std::uint64_t>(m.LParam) & 0xFFFFFFFFu);
    e.xclient.data.l[4] = static_cast<long>(static_cast<std::uint64_t>(m.LParam) >> 32);
    return e;
}

bool SendMessageEvent(Window target, const Message& m)
{
    if (!target) return false;
    if (gHooks.postLocal && gHooks.postLocal(target, m)) return true;
    Display* d = GetDisplay();
    if (!d) return false;
    XEvent e = EncodeMessageEvent(target, m);
    Status sent = 0;
    const int error = Trapped([&] { sent = XSendEvent(d, target, False, NoEventMask, &e); });
    XFlush(d);
    return error == 0 && sent != 0;
}

bool DecodeMessageEvent(const XEvent& event, Message& m)
{
    if (event.type != ClientMessage || event.xclient.format != 32) return false;
    if (event.xclient.message_type != AtomIfExists(kMessageAtom)) return false;
    auto u32 = [&](int i) { return static_cast<std::uint64_t>(event.xclient.data.l[i]) & 0xFFFFFFFFu; };
    m.Msg = static_cast<std::uint32_t>(u32(0));
    m.WParam = u32(1) | (u32(2) << 32);
    m.LParam = static_cast<std::int64_t>(u32(3) | (u32(4) << 32));
    return true;
}

bool GetCardinal(Window w, Atom property, unsigned long& value, Atom type)
{
    Display* d = GetDisplay();
    if (!d || !w || property == None) return false;
    const Property p(d, w, property, 1, type);
    // Asked for one item, so count is 1 whenever the property has any.
    const bool ok = p.ok && p.type == type && p.format == 32 && p.count == 1 && p.data;
    if (ok) value = *reinterpret_cast<unsigned long*>(p.data);
    return ok;
}

void ActivateWindow(Window w, Time time)
{
    Display* d = GetDisplay();
    if (!d || !w) return;
    Trapped([&] {
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(d, w, &attrs)) return;
        // An EWMH window manager runs on the window's screen: the root names a
        // check window that names itself. A manager that died leaves the
        // root's property behind, naming a window that is gone or whose id
        // another client got since; neither names itself.
        const Atom check = InternAtom("_NET_SUPPORTING_WM_CHECK");
        unsigned long checkWindow = 0, self = 0;
        const bool managed = GetCardinal(attrs.root, check, checkWindow, XA_WINDOW) && checkWindow &&
                             GetCardinal(checkWindow, check, self, XA_WINDOW) && self == checkWindow;
        if (!managed) {
            // Mapping, stacking and focus are the clients' own. CurrentTime,
            // not the other copy's input time: closing its box reverted the
            // focus at a later server time, and an older timestamp is refused.
            XMapRaised(d, w);
            XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
            return;
        }
        // Mapping an iconic window asks the window manager to make it Normal
        // again (ICCCM 4.1.4).
        XMapWindow(d, w);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = InternAtom("_NET_ACTIVE_WINDOW");
        e.xclient.format = 32;
        // Source 1 (an application) with the other copy's input time: window
        // managers that prevent focus stealing let a newer input through.
        e.xclient.data.l[0] = 1;
        e.xclient.data.l[1] = static_cast<long>(time);
        XSendEvent(d, attrs.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    });
    XFlush(d);
}

}  // namespace x11
