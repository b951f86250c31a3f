#include "X11Support.h"

#include <X11/Xatom.h>

#include <cerrno>
#include <sys/random.h>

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
    // The mutex namespace is the server's id. Read it now, while the server
    // has nothing else of ours to do: a first copy's first CreateMutexA runs
    // just after its form was shown, and a round trip then waits behind the
    // server's work of mapping and drawing it (milliseconds, not microseconds).
    if (gHooks.display) ServerId();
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

namespace {

constexpr int kServerIdBytes = 16;

bool RandomBytes(unsigned char* out, std::size_t n)
{
    while (n > 0) {
        const ssize_t got = getrandom(out, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

enum class IdState { kAbsent, kValid, kMalformed, kGone };

IdState ReadServerId(Display* d, Window root, Atom property, std::string& id)
{
    const Property p(d, root, property, kServerIdBytes / 4, AnyPropertyType);
    if (!p.ok) return IdState::kGone;
    if (p.type == None) return IdState::kAbsent;
    if (p.type != XA_STRING || p.format != 8 || p.count < kServerIdBytes || !p.data) return IdState::kMalformed;
    static const char hex[] = "0123456789abcdef";
    id.clear();
    for (int i = 0; i < kServerIdBytes; ++i) {
        id.push_back(hex[p.data[i] >> 4]);
        id.push_back(hex[p.data[i] & 15]);
    }
    return IdState::kValid;
}

}  // namespace

std::string ServerId()
{
    static Display* cachedFor = nullptr;
    static std::string cached;
    Display* d = GetDisplay();
    if (!d) return {};
    if (d == cachedFor) return cached;
    const Window root = RootWindow(d, 0);
    const Atom property = InternAtom(kServerIdProperty);
    std::string id;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const IdState state = ReadServerId(d, root, property, id);
        if (state == IdState::kValid) {
            cachedFor = d;
            cached = id;
            return id;
        }
        if (state == IdState::kGone) return {};
        unsigned char fresh[kServerIdBytes];
        if (!RandomBytes(fresh, sizeof fresh)) return {};
        if (state == IdState::kAbsent) {
            // Racing first clients each append their candidate; the server
            // applies requests one at a time, so all of them read the same
            // first 16 bytes. No grab: a client stopped here stops nobody.
            Trapped([&] { XChangeProperty(d, root, property, XA_STRING, 8, PropModeAppend, fresh, kServerIdBytes); });
            continue;
        }
        // Somebody else wrote something else under our name: replace it, under
        // a grab so that two repairing clients cannot each keep their own.
        XGrabServer(d);
        if (ReadServerId(d, root, property, id) == IdState::kMalformed) {
            Trapped([&] { XChangeProperty(d, root, property, XA_STRING, 8, PropModeReplace, fresh, kServerIdBytes); });
        }
        XUngrabServer(d);
        XSync(d, False);
    }
    return {};
}

bool DecodeSentMessageEvent(const XEvent& event, SentMessage& m)
{
    if (event.type != ClientMessage || event.xclient.format != 32) return false;
    const Atom type = AtomIfExists(kSentMessageAtom);
    if (type == None || event.xclient.message_type != type) return false;
    auto u32 = [](long v) { return static_cast<std::uint64_t>(v) & 0xFFFFFFFFu; };
    Display* d = GetDisplay();
    const Window replyTo = static_cast<Window>(u32(event.xclient.data.l[1]));
    const Property p(d, replyTo, type, 4, type);
    const bool ok = p.ok && p.type == type && p.format == 32 && p.count == 4 && p.data;
    if (ok) {
        // Xlib hands format-32 items over as longs.
        const auto* items = reinterpret_cast<const long*>(p.data);
        m.message.Msg = static_cast<std::uint32_t>(u32(event.xclient.data.l[0]));
        m.message.WParam = u32(items[0]) | (u32(items[1]) << 32);
        m.message.LParam = static_cast<std::int64_t>(u32(items[2]) | (u32(items[3]) << 32));
        m.replyTo = replyTo;
        m.id = static_cast<std::uint32_t>(u32(event.xclient.data.l[2]));
        m.payload = static_cast<Atom>(u32(event.xclient.data.l[3]));
    }
    return ok;
}

void AnswerSentMessage(const SentMessage& m, std::int64_t result)
{
    Display* d = GetDisplay();
    if (!d || !m.replyTo) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = m.replyTo;
    e.xclient.message_type = InternAtom(kSentReplyAtom);
    e.xclient.format = 32;
    const auto r = static_cast<std::uint64_t>(result);
    e.xclient.data.l[0] = static_cast<long>(m.id);
    e.xclient.data.l[1] = static_cast<long>(r & 0xFFFFFFFFu);
    e.xclient.data.l[2] = static_cast<long>(r >> 32);
    Trapped([&] { XSendEvent(d, m.replyTo, False, NoEventMask, &e); });
    XFlush(d);
}

bool ReadSentData(const SentMessage& m, std::size_t maxBytes, std::uintptr_t& tag, std::string& bytes)
{
    Display* d = GetDisplay();
    if (!d || !m.replyTo || !m.payload) return false;
    // Lengths are in 32-bit units: one more than allowed tells "too long".
    const long units = static_cast<long>((8 + maxBytes) / 4 + 1);
    const Property p(d, m.replyTo, m.payload, units, AnyPropertyType);
    const bool ok = p.ok && p.format == 8 && p.data && p.after == 0 && p.count >= 8 && p.count - 8 <= maxBytes;
    if (ok) {
        std::uint64_t t = 0;
        for (int i = 0; i < 8; ++i) t |= static_cast<std::uint64_t>(p.data[i]) << (8 * i);
        tag = static_cast<std::uintptr_t>(t);
        bytes.assign(reinterpret_cast<const char*>(p.data) + 8, p.count - 8);
    }
    return ok;
}

}  // namespace x11
