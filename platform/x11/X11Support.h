// X11 plumbing shared by the GTK 3 backend and our Win32 layer on Linux. It
// knows X11 only: the backend plugs its display, its error trap and its
// last-user-input time in here, and the layer uses them.
//
// Window messages travel as ClientMessage events of type _PLATFORM_MESSAGE
// sent to the target window, so that they are queued and delivered by the
// toolkit's main loop in order, and are dropped with a destroyed window. A
// message that a process posts to its own window takes the same form but
// stays in the process (Hooks::postLocal).
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace x11 {

// Property on the application window naming its main form (type WINDOW).
constexpr char kMainFormProperty[] = "_PLATFORM_MAIN_FORM";
constexpr char kMessageAtom[] = "_PLATFORM_MESSAGE";

struct Hooks {
    Display* display = nullptr;
    // Brackets requests whose X errors must not reach the application.
    void (*trapPush)(Display*) = nullptr;
    int (*trapPop)(Display*) = nullptr;  // the error code caught, or 0
    // Server time of the last user input in this process (0 when none yet).
    Time (*userTime)() = nullptr;
    // Queues a message to one of this process's own windows for its main
    // loop, in order with the other messages posted that way; false when the
    // window is not one of ours, which then gets it through the server.
    bool (*postLocal)(Window target, const XEvent& event) = nullptr;
};

void SetHooks(const Hooks& hooks);
// Opens a connection of our own on first use when no toolkit plugged one in.
Display* GetDisplay();
Time LastUserTime();

// Runs f with X errors trapped; returns the error code (0 when none).
template <class F>
int Trapped(F&& f);

struct Message {
    std::uint32_t Msg;
    std::uint64_t WParam;
    std::int64_t LParam;
};

// Posts m: to our own windows without a round trip through the server.
bool SendMessageEvent(Window target, const Message& m);
XEvent EncodeMessageEvent(Window target, const Message& m);
bool DecodeMessageEvent(const XEvent& event, Message& m);

// The first 32-bit item of a property of the given type (CARDINAL unless
// told); false if absent, of another type, or the window is gone.
bool GetCardinal(Window w, Atom property, unsigned long& value, Atom type = 6 /* XA_CARDINAL */);
Atom AtomIfExists(const char* name);
Atom InternAtom(const char* name);

// The identity of the X server the connection talks to, the same for every
// client of that server whatever display name, screen or transport it used:
// random bytes kept in a property on screen 0's root window, made by the
// first client that asks. Hex digits; empty without a connection, or when
// the server refuses the property. Cached per connection, so a forked child
// that asked nothing of X gets its parent's answer without touching the wire.
std::string ServerId();
constexpr char kServerIdProperty[] = "_PLATFORM_SERVER_ID";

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

// --- sent messages ----------------------------------------------------------
// A sent message waits for its answer (SendMessageTimeoutA). The sender makes
// a reply window of its own, puts the parameters in the property
// _PLATFORM_SENT_MESSAGE on it (format 32: wParam low, high, lParam low,
// high), then sends a ClientMessage of type _PLATFORM_SENT_MESSAGE to the
// target with
//   l[0] the message number, l[1] the reply window, l[2] the request's id,
//   l[3] the atom of a further property on the reply window that carries the
//        data a message refers to (None when it has none), l[4] 0.
// The receiving process handles it in its message dispatch, then answers
// with a ClientMessage of type _PLATFORM_SENT_REPLY to the reply window:
// l[0] the id, l[1] and l[2] the result's low and high halves.
// A sender that gave up destroys its reply window; a request whose
// parameters can no longer be read is dropped unhandled.
namespace x11 {

constexpr char kSentMessageAtom[] = "_PLATFORM_SENT_MESSAGE";
constexpr char kSentReplyAtom[] = "_PLATFORM_SENT_REPLY";

struct SentMessage {
    Message message{};
    Window replyTo = 0;
    std::uint32_t id = 0;
    Atom payload = 0;  // on replyTo; 0 when the message carries no data
};

// False for any other event and for a request whose sender has gone.
bool DecodeSentMessageEvent(const XEvent& event, SentMessage& m);
// Tells the sender the message has been handled; a sender gone is ignored.
void AnswerSentMessage(const SentMessage& m, std::int64_t result);

}  // namespace x11

// --- data of a sent message --------------------------------------------------
// A message that refers to data (WM_COPYDATA) carries it in the property
// _PLATFORM_SENT_DATA (format 8) on the sender's reply window, named in l[3]
// of the request: 8 bytes of tag (little-endian), then the data. The receiver
// reads it while the sender waits and hands the message a CopyData, laid out
// as Win32's COPYDATASTRUCT, as its lParam.
namespace x11 {

constexpr char kSentDataAtom[] = "_PLATFORM_SENT_DATA";

struct CopyData {
    std::uintptr_t dwData;
    std::uint32_t cbData;
    void* lpData;
};

// False when the property is gone, malformed or longer than maxBytes of data.
bool ReadSentData(const SentMessage& m, std::size_t maxBytes, std::uintptr_t& tag, std::string& bytes);

}  // namespace x11
