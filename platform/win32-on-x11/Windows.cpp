// Window properties, enumeration, activation and posted messages on X11.
//
// EnumWindows keeps the Win32 callback shape, but a callback that asks every
// window for the same property (as ActivatePrevInstance does) must not pay a
// round trip per window: while an enumeration runs, the first GetPropA of a
// name reads which windows SetPropA listed for it on the roots, asks those
// windows (pipelined over XCB) and answers that every other window lacks it;
// later calls for that name are answered from the replies. Like Windows' own
// enumeration, it is a snapshot.
//
// Top-level windows are the children of every screen's root: a copy started
// on another screen of the same X server (":N.1") shares the guard's
// namespace, so it must find the first copy there too.
//
// Another process's application window is never mapped; it publishes its
// main form in _PLATFORM_MAIN_FORM, and IsIconic, ShowWindow and
// SetForegroundWindow act on that form (a window without it is acted on
// itself). No request on a foreign window can raise an X error in the
// application: each is trapped, or goes over XCB with its error taken from
// its reply or discarded. A window that has gone meanwhile makes the call
// fail.
//
// Activation is the window manager's job (_NET_ACTIVE_WINDOW), but on a
// screen that no EWMH window manager manages nobody answers that request:
// there the layer maps, raises and focuses the window itself.
#include <windows.h>

#include "X11Support.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace winapi {

namespace {

Window Xid(HWND w)
{
    return static_cast<Window>(reinterpret_cast<std::uintptr_t>(w));
}

HWND FromXid(Window w)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w));
}

// Property names are atoms: on Windows at most 255 characters, and the X
// protocol could not even carry a name beyond 65535 bytes.
constexpr std::size_t kMaxPropertyName = 255;

bool IsNameUsable(LPCSTR name)
{
    return name && *name && strnlen(name, kMaxPropertyName + 1) <= kMaxPropertyName;
}

// SetPropA also lists the window in an index on its root, one per name, so
// that an enumeration asks only the windows listed there instead of every
// window. The index is a hint, never the answer: any client can write to the
// root, and a copy killed -9 leaves its entry behind, so every listed window
// is asked for the property itself. Entries are appended (PropModeAppend is
// atomic in the server, so copies starting together cannot lose each other's)
// and dropped under a server grab.
std::string IndexName(LPCSTR name)
{
    return std::string("_PLATFORM_PROPERTY_INDEX:") + name;
}

// One property's value on each window, asked for all of them at once over
// XCB; windows without it (or gone) are left out.
std::unordered_map<Window, unsigned long> FetchCardinals(const std::vector<Window>& windows, Atom property)
{
    std::unordered_map<Window, unsigned long> values;
    xcb_connection_t* c = XGetXCBConnection(x11::GetDisplay());
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (Window w : windows)
        cookies.push_back(xcb_get_property(c, 0, static_cast<xcb_window_t>(w), static_cast<xcb_atom_t>(property),
                                           XCB_ATOM_CARDINAL, 0, 1));
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        // A window gone meanwhile answers with an error, taken here and
        // never handed to the application's error handler.
        xcb_generic_error_t* error = nullptr;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookies[i], &error);
        if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32 &&
            xcb_get_property_value_length(reply) == 4)
            values[windows[i]] = *static_cast<std::uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
        std::free(error);
    }
    return values;
}

// The windows listed in an index property of each root; false when one
// cannot be read.
bool ReadIndexes(const std::vector<Window>& roots, Atom index, std::vector<Window>& listed)
{
    xcb_connection_t* c = XGetXCBConnection(x11::GetDisplay());
    std::vector<xcb_get_property_cookie_t> cookies;
    for (Window root : roots)
        cookies.push_back(xcb_get_property(c, 0, static_cast<xcb_window_t>(root), static_cast<xcb_atom_t>(index),
                                           XCB_ATOM_WINDOW, 0, 1u << 20));
    bool ok = true;
    for (auto cookie : cookies) {
        xcb_generic_error_t* error = nullptr;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, &error);
        // An index of another type was not written by us: ask every window.
        if (!reply || error ||
            (reply->type != XCB_ATOM_NONE && (reply->type != XCB_ATOM_WINDOW || reply->format != 32)))
            ok = false;
        else if (reply->type == XCB_ATOM_WINDOW) {
            const auto* ids = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            listed.insert(listed.end(), ids, ids + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        std::free(error);
    }
    return ok;
}

// Atoms of names that may not exist, looked up together in one round trip;
// None for a name nobody ever interned (asking does not intern it).
std::vector<Atom> AtomsIfExist(const std::vector<std::string>& names)
{
    xcb_connection_t* c = XGetXCBConnection(x11::GetDisplay());
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const auto& name : names)
        cookies.push_back(xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.c_str()));
    std::vector<Atom> atoms;
    for (auto cookie : cookies) {
        xcb_generic_error_t* error = nullptr;
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, &error);
        atoms.push_back(reply ? reply->atom : None);
        std::free(reply);
        std::free(error);
    }
    return atoms;
}

// The windows of the enumeration in progress and the CARDINAL properties
// fetched for them, by name; a window missing from the answers lacks it.
// Tens of thousands of windows cost tens of thousands of callbacks, so a
// callback's GetPropA must cost next to nothing: the window being visited
// and the last name asked are recognised without a lookup, and nothing is
// indexed by window unless a callback asks about another one.
class Snapshot {
public:
    Snapshot(std::vector<Window> roots, std::vector<Window> windows)
        : roots_(std::move(roots)), windows_(std::move(windows))
    {
    }

    const std::vector<Window>& Windows() const { return windows_; }
    void Visiting(Window w) { visiting_ = w; }

    // True when the snapshot answers for w (a name that exists nowhere is on
    // none of its windows); otherwise property is the name's atom, for asking
    // a window the snapshot does not hold.
    bool Lookup(Window w, LPCSTR name, Atom& property, unsigned long& value)
    {
        Name& n = Find(name);
        property = n.atom;
        value = 0;
        if (n.atom == None) return true;
        if (!Contains(w)) return false;
        if (!n.fetched) {
            n.values = Fetch(n);
            n.fetched = true;
        }
        auto at = n.values.find(w);
        value = at == n.values.end() ? 0 : at->second;
        return true;
    }

private:
    struct Name {
        std::string text;
        Atom atom = None, index = None;
        bool fetched = false;
        std::unordered_map<Window, unsigned long> values;
    };

    Name& Find(LPCSTR name)
    {
        if (last_ && last_->text == name) return *last_;
        for (Name& n : names_)
            if (n.text == name) return *(last_ = &n);
        // Xlib remembers atoms that exist, but asks the server again for a
        // name that does not: each name, with its index, once per enumeration.
        Name n;
        n.text = name;
        const auto atoms = AtomsIfExist({n.text, IndexName(name)});
        n.atom = atoms[0];
        n.index = atoms[1];
        names_.push_back(std::move(n));
        return *(last_ = &names_.back());
    }

    bool Contains(Window w)
    {
        if (w == visiting_) return true;
        if (sorted_.empty() && !windows_.empty()) {
            sorted_ = windows_;
            std::sort(sorted_.begin(), sorted_.end());
        }
        return std::binary_search(sorted_.begin(), sorted_.end(), w);
    }

    std::unordered_map<Window, unsigned long> Fetch(const Name& n)
    {
        // No index ever made for the name: every window is a candidate.
        std::vector<Window> listed;
        if (n.index == None || !ReadIndexes(roots_, n.index, listed)) return FetchCardinals(windows_, n.atom);
        // Entries are few: a plain search of the snapshot for each.
        std::unordered_set<Window> seen;
        std::vector<Window> candidates;
        for (Window w : listed)
            if (seen.insert(w).second && std::find(windows_.begin(), windows_.end(), w) != windows_.end())
                candidates.push_back(w);
        return FetchCardinals(candidates, n.atom);
    }

    std::vector<Window> roots_, windows_, sorted_;
    Window visiting_ = 0;
    std::deque<Name> names_;  // stable addresses for last_
    Name* last_ = nullptr;
};

thread_local Snapshot* gSnapshot = nullptr;

// Makes a snapshot the current one for the life of an enumeration, and puts
// the outer one back however the enumeration ends: a callback may throw.
class Enumerating {
public:
    explicit Enumerating(Snapshot& snapshot) : outer_(gSnapshot) { gSnapshot = &snapshot; }
    ~Enumerating() { gSnapshot = outer_; }
    Enumerating(const Enumerating&) = delete;
    Enumerating& operator=(const Enumerating&) = delete;

private:
    Snapshot* outer_;
};

// The hand-over's reads go over XCB, pipelined, with no sync each: an error
// (a window gone meanwhile) comes back with its reply and never reaches the
// application's error handler. Its requests are sent checked and their
// results discarded, for the same reason.
xcb_connection_t* Xcb()
{
    return XGetXCBConnection(x11::GetDisplay());
}

xcb_get_property_cookie_t AskItem(Window w, Atom property, Atom type)
{
    return xcb_get_property(Xcb(), 0, static_cast<xcb_window_t>(w), static_cast<xcb_atom_t>(property),
                            static_cast<xcb_atom_t>(type), 0, 1);
}

// The first 32-bit item of a property asked for; false if absent, of
// another type, or the window is gone.
bool Item(xcb_get_property_cookie_t cookie, Atom type, unsigned long& value)
{
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(Xcb(), cookie, &error);
    const bool ok = reply && reply->type == type && reply->format == 32 && xcb_get_property_value_length(reply) >= 4;
    if (ok) value = *static_cast<std::uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    std::free(error);
    return ok;
}

void Discard(xcb_void_cookie_t cookie)
{
    xcb_discard_reply(Xcb(), cookie.sequence);
}

// What IsIconic, ShowWindow and SetForegroundWindow need to know of a window,
// in two round trips.
struct Target {
    Window window = 0;  // the window that stands for it on screen
    bool exists = false, mapped = false, iconic = false;
    Window root = 0;
    // An EWMH window manager runs on root's screen: the root names a check
    // window that names itself. A manager that died leaves the root's
    // property behind, naming a window that is gone or whose id another
    // client got since; neither names itself.
    bool managed = false;
};

Target Inspect(Window w)
{
    Display* d = x11::GetDisplay();
    const Atom mainForm = x11::AtomIfExists(x11::kMainFormProperty), wmState = x11::AtomIfExists("WM_STATE"),
               check = x11::AtomIfExists("_NET_SUPPORTING_WM_CHECK");
    Target t;
    // First: the published main form, and every root's check window.
    const auto formCookie = AskItem(w, mainForm, XA_WINDOW);
    std::vector<xcb_get_property_cookie_t> rootChecks;
    for (int i = 0; i < ScreenCount(d); ++i) rootChecks.push_back(AskItem(RootWindow(d, i), check, XA_WINDOW));
    unsigned long form = 0;
    t.window = Item(formCookie, XA_WINDOW, form) && form ? form : w;
    std::vector<unsigned long> checkWindows(rootChecks.size(), 0);
    for (std::size_t i = 0; i < rootChecks.size(); ++i) Item(rootChecks[i], XA_WINDOW, checkWindows[i]);

    // Then: the window's state and root, and whether each check window names itself.
    xcb_connection_t* c = Xcb();
    const auto attrs = xcb_get_window_attributes(c, static_cast<xcb_window_t>(t.window));
    const auto geometry = xcb_get_geometry(c, static_cast<xcb_drawable_t>(t.window));
    const auto state = AskItem(t.window, wmState, wmState);
    std::vector<xcb_get_property_cookie_t> selfChecks;
    for (unsigned long cw : checkWindows) selfChecks.push_back(AskItem(cw, check, XA_WINDOW));

    xcb_generic_error_t* error = nullptr;
    if (auto* a = xcb_get_window_attributes_reply(c, attrs, &error)) {
        t.exists = true;
        t.mapped = a->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(a);
    }
    std::free(error);
    error = nullptr;
    if (auto* g = xcb_get_geometry_reply(c, geometry, &error)) {
        t.root = g->root;
        std::free(g);
    }
    std::free(error);
    unsigned long value = 0;
    t.iconic = Item(state, wmState, value) && value == IconicState;
    for (std::size_t i = 0; i < selfChecks.size(); ++i) {
        unsigned long self = 0;
        const bool namesItself = checkWindows[i] && Item(selfChecks[i], XA_WINDOW, self) && self == checkWindows[i];
        if (RootWindow(d, static_cast<int>(i)) == t.root) t.managed = namesItself;
    }
    return t;
}

// Without a window manager, mapping, stacking and focus are the clients'
// own: put w on top (mapping it first when asked) and give it the keyboard.
void RaiseAndFocus(Window w, bool map)
{
    xcb_connection_t* c = Xcb();
    const xcb_window_t x = static_cast<xcb_window_t>(w);
    if (map) Discard(xcb_map_window_checked(c, x));
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    Discard(xcb_configure_window_checked(c, x, XCB_CONFIG_WINDOW_STACK_MODE, &above));
    // CurrentTime, not the OK click's time: closing the box reverted the
    // focus at a later server time, and an older timestamp is refused.
    Discard(xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_POINTER_ROOT, x, XCB_CURRENT_TIME));
    xcb_flush(c);
}

}  // namespace

BOOL PostMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!x11::SendMessageEvent(Xid(window), {msg, wParam, lParam})) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL SetPropA(HWND window, LPCSTR name, HANDLE data)
{
    Display* d = x11::GetDisplay();
    if (!d || !window || !IsNameUsable(name)) {
        SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Two round trips over XCB: the atoms and the window's root, then the
    // property, whose error alone is waited for.
    xcb_connection_t* c = Xcb();
    const std::string indexName = IndexName(name);
    const auto nameCookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    const auto indexCookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(indexName.size()), indexName.c_str());
    const auto geometry = xcb_get_geometry(c, static_cast<xcb_drawable_t>(Xid(window)));
    xcb_atom_t atoms[2] = {XCB_ATOM_NONE, XCB_ATOM_NONE};
    for (int k = 0; k < 2; ++k) {
        xcb_generic_error_t* error = nullptr;
        if (auto* reply = xcb_intern_atom_reply(c, k == 0 ? nameCookie : indexCookie, &error)) {
            atoms[k] = reply->atom;
            std::free(reply);
        }
        std::free(error);
    }
    xcb_generic_error_t* error = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    if (auto* reply = xcb_get_geometry_reply(c, geometry, &error)) {
        root = reply->root;
        std::free(reply);
    }
    std::free(error);
    if (root == XCB_WINDOW_NONE || atoms[0] == XCB_ATOM_NONE) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The value is the low 32 bits.
    const std::uint32_t value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data) & 0xFFFFFFFFu);
    const std::uint32_t id = static_cast<std::uint32_t>(Xid(window));
    const auto set = xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(Xid(window)),
                                                 atoms[0], XCB_ATOM_CARDINAL, 32, 1, &value);
    // Listed after it is set: whoever reads the entry finds the property.
    if (atoms[1] != XCB_ATOM_NONE)
        Discard(xcb_change_property_checked(c, XCB_PROP_MODE_APPEND, root, atoms[1], XCB_ATOM_WINDOW, 32, 1, &id));
    if (xcb_generic_error_t* failed = xcb_request_check(c, set)) {
        std::free(failed);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HANDLE GetPropA(HWND window, LPCSTR name)
{
    if (!window || !IsNameUsable(name)) return nullptr;
    unsigned long value = 0;
    Atom property = None;
    if (!gSnapshot || !gSnapshot->Lookup(Xid(window), name, property, value)) {
        if (!gSnapshot) property = x11::AtomIfExists(name);
        // A name nobody ever interned is on no window; asking does not intern it.
        if (property == None || !x11::GetCardinal(Xid(window), property, value)) return nullptr;
    }
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

namespace {

// Drops window from the name's index on its root, with the entries of
// windows that are gone (copies killed -9). Under a grab, so that no entry
// appended meanwhile is lost by the rewrite.
void Unlist(Display* d, Window window, LPCSTR name)
{
    const Atom index = x11::AtomIfExists(IndexName(name).c_str());
    if (index == None) return;
    XGrabServer(d);
    x11::Trapped([&] {
        Window root = 0, parent = 0, *children = nullptr;
        int x = 0, y = 0;
        unsigned int w = 0, h = 0, border = 0, depth = 0, count = 0;
        if (!XGetGeometry(d, window, &root, &x, &y, &w, &h, &border, &depth)) return;
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, root, index, 0, 1 << 20, False, XA_WINDOW, &type, &format, &n, &after, &data) !=
                Success ||
            !data || format != 32) {
            if (data) XFree(data);
            return;
        }
        std::unordered_set<Window> live;
        if (XQueryTree(d, root, &root, &parent, &children, &count)) live.insert(children, children + count);
        if (children) XFree(children);
        std::vector<long> kept;
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < n; ++i)
            if (ids[i] != window && live.count(ids[i])) kept.push_back(static_cast<long>(ids[i]));
        XFree(data);
        if (kept.empty())
            XDeleteProperty(d, root, index);
        else
            XChangeProperty(d, root, index, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(kept.data()), static_cast<int>(kept.size()));
    });
    XUngrabServer(d);
    XFlush(d);
}

}  // namespace

HANDLE RemovePropA(HWND window, LPCSTR name)
{
    HANDLE old = GetPropA(window, name);
    Display* d = old ? x11::GetDisplay() : nullptr;
    if (!d) return nullptr;
    x11::Trapped([&] { XDeleteProperty(d, Xid(window), x11::AtomIfExists(name)); });
    Unlist(d, Xid(window), name);
    return old;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam)
{
    Display* d = x11::GetDisplay();
    if (!d) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Our own screen first, then the others of the server, all in one round
    // trip.
    xcb_connection_t* c = Xcb();
    std::vector<Window> roots, windows;
    std::vector<xcb_query_tree_cookie_t> cookies;
    for (int i = 0; i < ScreenCount(d); ++i) {
        roots.push_back(RootWindow(d, (DefaultScreen(d) + i) % ScreenCount(d)));
        cookies.push_back(xcb_query_tree(c, static_cast<xcb_window_t>(roots.back())));
    }
    for (auto cookie : cookies) {
        xcb_generic_error_t* error = nullptr;
        if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, cookie, &error)) {
            // The server lists bottom to top; Windows enumerates top first.
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int k = xcb_query_tree_children_length(tree); k > 0; --k) windows.push_back(children[k - 1]);
            std::free(tree);
        }
        std::free(error);
    }
    Snapshot snapshot(std::move(roots), std::move(windows));
    // Callbacks may enumerate again; each enumeration answers from its own snapshot.
    Enumerating current(snapshot);
    for (Window w : snapshot.Windows()) {
        snapshot.Visiting(w);
        if (!callback(FromXid(w), lParam)) return FALSE;
    }
    return TRUE;
}

BOOL IsIconic(HWND window)
{
    // WM_STATE holds two items of type WM_STATE; the first is the state.
    const Atom mainForm = x11::AtomIfExists(x11::kMainFormProperty), wmState = x11::AtomIfExists("WM_STATE");
    const auto formCookie = AskItem(Xid(window), mainForm, XA_WINDOW);
    const auto ownState = AskItem(Xid(window), wmState, wmState);
    unsigned long form = 0, state = 0;
    const bool hasForm = Item(formCookie, XA_WINDOW, form) && form;
    bool known = Item(ownState, wmState, state);
    if (hasForm) known = Item(AskItem(form, wmState, wmState), wmState, state);
    return known && state == IconicState ? TRUE : FALSE;
}

BOOL ShowWindow(HWND window, int command)
{
    if (command != SW_RESTORE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!x11::GetDisplay()) return FALSE;
    const Target t = Inspect(Xid(window));
    if (!t.exists) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Win32 answers "was visible", and a minimized window is visible there;
    // here the window manager unmaps an iconic window.
    const BOOL wasVisible = t.mapped || t.iconic ? TRUE : FALSE;
    // SW_RESTORE shows and activates.
    if (!t.managed) {
        RaiseAndFocus(t.window, true);
        return wasVisible;
    }
    // Mapping an iconic window asks the window manager to make it Normal
    // again (ICCCM 4.1.4), whoever maps it.
    Discard(xcb_map_window_checked(Xcb(), static_cast<xcb_window_t>(t.window)));
    xcb_flush(Xcb());
    return wasVisible;
}

BOOL SetForegroundWindow(HWND window)
{
    if (!x11::GetDisplay()) return FALSE;
    const Target t = Inspect(Xid(window));
    if (!t.exists) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!t.managed) {
        // Like Win32's, it does not show a hidden window: the focus is refused.
        RaiseAndFocus(t.window, false);
        return TRUE;
    }
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.window = static_cast<xcb_window_t>(t.window);
    e.type = static_cast<xcb_atom_t>(x11::InternAtom("_NET_ACTIVE_WINDOW"));
    e.format = 32;
    // Source 1 (an application) with the time of our last user input, the OK
    // click: window managers that prevent focus stealing let it through.
    e.data.data32[0] = 1;
    e.data.data32[1] = static_cast<std::uint32_t>(x11::LastUserTime());
    // To the root of the window's own screen, whose manager it is.
    Discard(xcb_send_event_checked(Xcb(), 0, static_cast<xcb_window_t>(t.root),
                                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                   reinterpret_cast<const char*>(&e)));
    xcb_flush(Xcb());
    return TRUE;
}

}  // namespace winapi
