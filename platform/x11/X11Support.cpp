#include "X11Support.h"

#include <X11/Xatom.h>


namespace x11 {

namespace {

Hooks gHooks;

// The fallback trap for a connection of our own (tests of the layer).
int gTrapped = 0;
int (*gPreviousHandler)(Display*, XErrorEvent*) = nullptr;
int TrapHandler(Display*, XErrorEvent* e)
{
    gTrapped = e->error_code;
    return 0;
}

}  // namespace

void SetHooks(const Hooks& hooks)
{
    gHooks = hooks;
}

Display* GetDisplay()
{
    if (!gHooks.display) {
        gHooks.display = XOpenDisplay(nullptr);
    }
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
    e.xclient.data.l[0] = static_cast<long>(m.msg);
    e.xclient.data.l[1] = static_cast<long>(m.wParam & 0xFFFFFFFFu);
    e.xclient.data.l[2] = static_cast<long>(m.wParam >> 32);
    e.xclient.data.l[3] = static_cast<long>(static_cast<std::uint64_t>(m.lParam) & 0xFFFFFFFFu);
    e.xclient.data.l[4] = static_cast<long>(static_cast<std::uint64_t>(m.lParam) >> 32);
    return e;
}

bool SendMessageEvent(Window target, const Message& m)
{
    Display* d = GetDisplay();
    if (!d || !target) return false;
    XEvent e = EncodeMessageEvent(target, m);
    if (gHooks.postLocal && gHooks.postLocal(target, e)) return true;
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
    m.msg = static_cast<std::uint32_t>(u32(0));
    m.wParam = u32(1) | (u32(2) << 32);
    m.lParam = static_cast<std::int64_t>(u32(3) | (u32(4) << 32));
    return true;
}

bool GetCardinal(Window w, Atom property, unsigned long& value, Atom type)
{
    Display* d = GetDisplay();
    if (!d || !w || property == None) return false;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int status = BadImplementation;
    const int error = Trapped([&] {
        status = XGetWindowProperty(d, w, property, 0, 1, False, type, &actualType, &format, &count, &after, &data);
    });
    // Asked for one item, so count is 1 whenever the property has any.
    const bool ok = error == 0 && status == Success && actualType == type && format == 32 && count == 1 && data;
    if (ok) value = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return ok;
}

}  // namespace x11
