// Sent messages on X11: SendMessageTimeoutA, and ShowWindowAsync beside it.
//
// The request and its answer travel as X11Support.h describes. Each call
// opens an XCB connection of its own for its reply window and its wait: the
// toolkit's connection and its event queue are never read behind the
// toolkit's back, and X errors on it (a target that is gone) come back as
// replies, never through an error handler. Closing the connection destroys
// the reply window, so an answer that comes too late has nowhere to go.
//
// What Win32 does and this does not: a message sent to a window of this very
// process is not handed to its procedure directly (it waits for a main loop
// that is not running, and so times out), and messages sent to us while we
// wait are not dispatched. Nothing here sends to itself.
//
// SMTO_ABORTIFHUNG: Win32 judges a thread hung when it has not asked for a
// message for five seconds. Nothing on X tells that without asking the peer,
// so a hung peer costs the whole timeout here; callers give a short one.
#include <windows.h>

#include "X11Support.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace winapi {

namespace {

constexpr UINT kKnownFlags = SMTO_BLOCK | SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG | SMTO_ERRORONEXIT;

// A property is one X request: this much stays within the server's request
// size even without BIG-REQUESTS.
constexpr DWORD kMaxCopyData = 200 * 1024;

// The receiver takes the address of an x11::CopyData as a COPYDATASTRUCT.
static_assert(sizeof(x11::CopyData) == sizeof(COPYDATASTRUCT) &&
              offsetof(x11::CopyData, dwData) == offsetof(COPYDATASTRUCT, dwData) &&
              offsetof(x11::CopyData, cbData) == offsetof(COPYDATASTRUCT, cbData) &&
              offsetof(x11::CopyData, lpData) == offsetof(COPYDATASTRUCT, lpData));

std::atomic<std::uint32_t> gNextId{1};

xcb_atom_t Intern(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The error a checked request ends with, 0 when none.
int ErrorOf(xcb_connection_t* c, xcb_void_cookie_t cookie)
{
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    const int code = error ? error->error_code : 0;
    std::free(error);
    return code;
}

class Connection {
public:
    explicit Connection(const char* display) : c_(xcb_connect(display, &screen_)) {}
    ~Connection() { xcb_disconnect(c_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Ok() const { return !xcb_connection_has_error(c_); }
    xcb_connection_t* Get() const { return c_; }
    xcb_window_t Root() const
    {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screen_ && it.rem; ++i) xcb_screen_next(&it);
        return it.data->root;
    }

private:
    int screen_ = 0;
    xcb_connection_t* c_;
};

enum class Outcome { Answered, TimedOut, WindowGone, ConnectionLost };

// Waits for the answer to id on reply, or for target to be destroyed.
Outcome WaitForAnswer(xcb_connection_t* c, xcb_window_t reply, xcb_window_t target, xcb_atom_t replyType,
                      std::uint32_t id, UINT timeoutMs, std::uint64_t& result)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const int type = event->response_type & 0x7F;
            Outcome outcome = Outcome::TimedOut;
            bool done = false;
            if (type == XCB_CLIENT_MESSAGE) {
                auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (m->window == reply && m->type == replyType && m->format == 32 && m->data.data32[0] == id) {
                    result = m->data.data32[1] | (static_cast<std::uint64_t>(m->data.data32[2]) << 32);
                    outcome = Outcome::Answered;
                    done = true;
                }
            } else if (type == XCB_DESTROY_NOTIFY) {
                if (reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == target) {
                    outcome = Outcome::WindowGone;
                    done = true;
                }
            }
            std::free(event);
            if (done) return outcome;
        }
        if (xcb_connection_has_error(c)) return Outcome::ConnectionLost;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Outcome::TimedOut;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left));
    }
}

}  // namespace

LRESULT SendMessageTimeoutA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            PDWORD_PTR result)
{
    if (flags & ~kKnownFlags) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto target = static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(window));
    Display* d = x11::GetDisplay();
    if (!d || !target) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    Connection connection(DisplayString(d));
    if (!connection.Ok()) {
        SetLastError(ERROR_GEN_FAILURE);
        return 0;
    }
    xcb_connection_t* c = connection.Get();
    const xcb_atom_t requestType = Intern(c, x11::kSentMessageAtom);
    const xcb_atom_t replyType = Intern(c, x11::kSentReplyAtom);

    // Told when the target goes while we wait: a window destroyed unanswered
    // fails the call at once, as on Win32, instead of costing the timeout.
    const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (ErrorOf(c, xcb_change_window_attributes_checked(c, target, XCB_CW_EVENT_MASK, &structure))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }

    const xcb_window_t reply = xcb_generate_id(c);
    xcb_create_window(c, 0, reply, connection.Root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      0, nullptr);
    const auto w = static_cast<std::uint64_t>(wParam), l = static_cast<std::uint64_t>(lParam);
    const std::uint32_t parameters[4] = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(w >> 32),
                                         static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(l >> 32)};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, reply, requestType, requestType, 32, 4, parameters);

    // WM_COPYDATA's data goes along on the reply window (X11Support.h); the
    // receiver sees its own copy, as Win32 marshals it.
    xcb_atom_t dataAtom = XCB_ATOM_NONE;
    if (msg == WM_COPYDATA) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!copy || (copy->cbData && !copy->lpData) || copy->cbData > kMaxCopyData) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        std::string bytes(8, '\0');
        const auto tag = static_cast<std::uint64_t>(copy->dwData);
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((tag >> (8 * i)) & 0xFF);
        bytes.append(static_cast<const char*>(copy->lpData), copy->cbData);
        dataAtom = Intern(c, x11::kSentDataAtom);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, reply, dataAtom, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(bytes.size()), bytes.data());
    }

    const std::uint32_t id = gNextId++;
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = target;
    request.type = requestType;
    request.data.data32[0] = msg;
    request.data.data32[1] = reply;
    request.data.data32[2] = id;
    request.data.data32[3] = dataAtom;
    // The event is 32 bytes, as xcb_send_event wants it.
    if (ErrorOf(c, xcb_send_event_checked(c, 0, target, XCB_EVENT_MASK_NO_EVENT,
                                          reinterpret_cast<const char*>(&request)))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }

    std::uint64_t answer = 0;
    switch (WaitForAnswer(c, reply, target, replyType, id, timeoutMs, answer)) {
    case Outcome::Answered:
        if (result) *result = static_cast<DWORD_PTR>(answer);
        return TRUE;
    case Outcome::TimedOut: SetLastError(ERROR_TIMEOUT); return 0;
    case Outcome::WindowGone: SetLastError(ERROR_INVALID_WINDOW_HANDLE); return 0;
    case Outcome::ConnectionLost: break;
    }
    SetLastError(ERROR_GEN_FAILURE);
    return 0;
}

BOOL ShowWindowAsync(HWND window, int command)
{
    SetLastError(ERROR_SUCCESS);
    ShowWindow(window, command);
    return GetLastError() == ERROR_SUCCESS ? TRUE : FALSE;
}

}  // namespace winapi
