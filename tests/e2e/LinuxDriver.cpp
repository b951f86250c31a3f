// SPDX-License-Identifier: MIT
// The X11 peer of the end-to-end cases: copies of the Linux build seen through
// X as another client sees them (the application window and its properties,
// the window manager's view: WM_STATE, _NET_ACTIVE_WINDOW, _NET_CLIENT_LIST,
// the stacking order, the frames), the named mutex through our layer, and the
// dialogs' texts, buttons and message types through the accessibility bus,
// since the X protocol does not carry them. Input is real (XTest).
//     e2e_driver /path/guarded-app /path/guarded-test-app
// It runs itself on a private session bus, on which the copies' toolkit finds
// the accessibility bus; the bus ends with the driver.
#include "NameState.h"

#include <windows.h>  // our layer: the close request, as a peer would post it

#include "Peer.h"

#include <gtest/gtest.h>

#include "Process.h"
#include "XPeer.h"

#include <atspi/atspi.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

Display* gDisplay = nullptr;

namespace {

using namespace e2e;

std::string gApp, gTestApp;

Window Root()
{
    return DefaultRootWindow(gDisplay);
}

std::string Utf8Property(Window w, const char* property)
{
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string s;
    if (XGetWindowProperty(gDisplay, w, A(property), 0, 1024, False, A("UTF8_STRING"), &actual, &format, &n, &after,
                           &data) == Success &&
        data)
        s.assign(reinterpret_cast<char*>(data), n);
    if (data) XFree(data);
    return s;
}

long WmState(Window w)
{
    return static_cast<long>(Long(w, "WM_STATE", A("WM_STATE"), WithdrawnState));
}

void PressKey(KeySym key)
{
    const KeyCode code = XKeysymToKeycode(gDisplay, key);
    XTestFakeKeyEvent(gDisplay, code, True, CurrentTime);
    XTestFakeKeyEvent(gDisplay, code, False, CurrentTime);
    XFlush(gDisplay);
}

// What a window's close button does: WM_DELETE_WINDOW to that window.
void CloseByWindowManagerProtocol(Window w)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = A("WM_PROTOCOLS");
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(A("WM_DELETE_WINDOW"));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(gDisplay, w, False, NoEventMask, &e);
    XFlush(gDisplay);
}

// Which window it is, as a failure says it: id, pid, kind and title.
std::string Describe(Window w)
{
    if (!w) return "none";
    const bool dialog = Long(w, "_NET_WM_WINDOW_TYPE", XA_ATOM) == A("_NET_WM_WINDOW_TYPE_DIALOG");
    return std::to_string(w) + " (pid " + std::to_string(Long(w, "_NET_WM_PID", XA_CARDINAL)) +
           (dialog ? ", dialog" : "") + ", \"" + Utf8Property(w, "_NET_WM_NAME") + "\")";
}

// An EWMH request to the window manager about w.
void AskWindowManager(Display* d, Window w, const char* type, long l0, long l1 = 0, long l2 = 0)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
}

class LinuxCopy : public Copy {
public:
    LinuxCopy(const std::string& exe, std::vector<std::string> args)
        : process_(Argv(exe, std::move(args)), testsupport::Environment())
    {
    }

    unsigned long Pid() const override { return static_cast<unsigned long>(process_.Pid()); }
    bool Running() override { return process_.Running(); }
    int WaitExit() override { return process_.WaitExit(); }
    void Kill() override { process_.Kill(); }

private:
    static std::vector<std::string> Argv(const std::string& exe, std::vector<std::string> args)
    {
        args.insert(args.begin(), exe);
        return args;
    }

    testsupport::Process process_;
};

// A window of another X client (a connection of its own), placed over a
// rectangle and activated as a pager or taskbar activates a window.
class XCover : public Cover {
public:
    explicit XCover(const Rect& place)
    {
        d_ = XOpenDisplay(nullptr);
        if (!d_) return;
        XSetWindowAttributes attrs{};
        attrs.background_pixel = 0x3366aa;
        w_ = XCreateWindow(d_, DefaultRootWindow(d_), place.left, place.top, static_cast<unsigned>(place.width),
                           static_cast<unsigned>(place.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWBackPixel, &attrs);
        XStoreName(d_, w_, "another program");
        XSizeHints size{};
        size.flags = USPosition | USSize;
        size.x = place.left;
        size.y = place.top;
        size.width = place.width;
        size.height = place.height;
        XSetWMNormalHints(d_, w_, &size);
        XMapWindow(d_, w_);
        XFlush(d_);
        if (!WaitUntil([&] { return WmState(w_) == NormalState; })) return;
        ok_ = WaitUntil([&] {
            AskWindowManager(d_, w_, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
            return Long(Root(), "_NET_ACTIVE_WINDOW", XA_WINDOW) == w_;
        });
    }
    ~XCover() override
    {
        if (d_) XCloseDisplay(d_);
    }
    bool Ok() const { return ok_; }
    WindowId Window() const override { return w_; }

private:
    Display* d_ = nullptr;
    ::Window w_ = 0;
    bool ok_ = false;
};

// An unmapped window of the driver's own that carries a property as the
// first copy's application window carries its mark, made last, so on top
// of the root's children.
class XDecoy : public Decoy {
public:
    XDecoy(const std::string& name, long value)
    {
        XSetWindowAttributes attrs{};
        w_ = XCreateWindow(gDisplay, Root(), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attrs);
        XChangeProperty(gDisplay, w_, A(name.c_str()), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(gDisplay, False);
    }
    ~XDecoy() override
    {
        XDestroyWindow(gDisplay, w_);
        XSync(gDisplay, False);
    }
    WindowId Window() const override { return w_; }

private:
    ::Window w_ = 0;
};

// Walks the accessibility tree of the copy's process: f(accessible) for
// every object below its top-level windows whose role is one of roles,
// until f returns true. Objects appear once the copy has registered them.
template <class F>
void ForEachAccessible(unsigned long pid, std::initializer_list<AtspiRole> roles, F f)
{
    bool done = false;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < apps && !done; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app) continue;
        if (static_cast<unsigned long>(atspi_accessible_get_process_id(app, nullptr)) == pid) {
            const gint windows = atspi_accessible_get_child_count(app, nullptr);
            for (gint j = 0; j < windows && !done; ++j) {
                AtspiAccessible* window = atspi_accessible_get_child_at_index(app, j, nullptr);
                if (!window) continue;
                const AtspiRole role = atspi_accessible_get_role(window, nullptr);
                if (std::find(roles.begin(), roles.end(), role) != roles.end()) done = f(window);
                g_object_unref(window);
            }
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
}

// The objects of the given role below a, depth first.
std::vector<AtspiAccessible*> Descendants(AtspiAccessible* a, AtspiRole role)
{
    std::vector<AtspiAccessible*> out, pending{a};
    g_object_ref(a);
    while (!pending.empty()) {
        AtspiAccessible* next = pending.back();
        pending.pop_back();
        const gint children = atspi_accessible_get_child_count(next, nullptr);
        for (gint k = children - 1; k >= 0; --k)
            if (AtspiAccessible* c = atspi_accessible_get_child_at_index(next, k, nullptr)) pending.push_back(c);
        if (atspi_accessible_get_role(next, nullptr) == role)
            out.push_back(next);
        else
            g_object_unref(next);
    }
    return out;
}

// The text of every non-empty label of the copy's message box (so that a
// stray one shows), one a line; empty until the box is registered.
std::string AccessibleDialogText(unsigned long pid)
{
    std::string text;
    ForEachAccessible(pid, {ATSPI_ROLE_ALERT, ATSPI_ROLE_DIALOG}, [&](AtspiAccessible* box) {
        for (AtspiAccessible* label : Descendants(box, ATSPI_ROLE_LABEL)) {
            if (AtspiText* t = atspi_accessible_get_text_iface(label)) {
                const gint n = atspi_text_get_character_count(t, nullptr);
                gchar* s = atspi_text_get_text(t, 0, n, nullptr);
                if (s && *s) text += (text.empty() ? "" : "\n") + std::string(s);
                g_free(s);
                g_object_unref(t);
            }
            g_object_unref(label);
        }
        return true;
    });
    return text;
}

// The copy's message box as the accessibility bus shows it: the names of
// its push buttons, ", " between, and its own name and role.
struct AccessibleBox {
    bool found = false;
    std::string buttons, name;
    AtspiRole role = ATSPI_ROLE_INVALID;
};

AccessibleBox ReadAccessibleBox(unsigned long pid)
{
    AccessibleBox box;
    ForEachAccessible(pid, {ATSPI_ROLE_ALERT, ATSPI_ROLE_DIALOG}, [&](AtspiAccessible* a) {
        box.found = true;
        box.role = atspi_accessible_get_role(a, nullptr);
        if (gchar* name = atspi_accessible_get_name(a, nullptr)) {
            box.name = name;
            g_free(name);
        }
        for (AtspiAccessible* button : Descendants(a, ATSPI_ROLE_PUSH_BUTTON)) {
            AtspiStateSet* states = atspi_accessible_get_state_set(button);
            const bool shown = states && atspi_state_set_contains(states, ATSPI_STATE_VISIBLE);
            if (states) g_object_unref(states);
            gchar* name = atspi_accessible_get_name(button, nullptr);
            if (shown) box.buttons += (box.buttons.empty() ? "" : ", ") + std::string(name ? name : "");
            g_free(name);
            g_object_unref(button);
        }
        return true;
    });
    return box;
}

class X11Peer : public Peer {
public:
    int StormRounds() const override { return 10; }
    int StormCopies() const override { return 50; }
    int KillRounds() const override { return 20; }

    std::unique_ptr<Copy> Start(Program program, const std::vector<std::string>& args) override
    {
        return std::make_unique<LinuxCopy>(program == Program::App ? gApp : gTestApp, args);
    }

    bool MutexExists(const std::string& name) override { return NameIsTaken(name); }

    // A child of the root that publishes a main form.
    WindowId AppWindow(Copy& c) override
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        Window found = 0;
        if (XQueryTree(gDisplay, Root(), &root, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n; ++i)
                if (Long(children[i], "_NET_WM_PID", XA_CARDINAL) == c.Pid() &&
                    Long(children[i], "_PLATFORM_MAIN_FORM", XA_WINDOW))
                    found = children[i];
            XFree(children);
        }
        return found;
    }

    WindowId MainForm(Copy& c) override
    {
        const Window app = AppWindow(c);
        return app ? Long(app, "_PLATFORM_MAIN_FORM", XA_WINDOW) : 0;
    }

    std::string AppWindowProblems(Copy& c) override
    {
        // Never mapped, and the group leader of the application's windows.
        const Window app = AppWindow(c);
        std::string problems;
        XWindowAttributes attrs{};
        XGetWindowAttributes(gDisplay, app, &attrs);
        if (attrs.map_state != IsUnmapped) problems += "the application window is mapped; ";
        XWMHints* hints = XGetWMHints(gDisplay, MainForm(c));
        if (!hints || !(hints->flags & WindowGroupHint) || hints->window_group != app)
            problems += "the main form is not in the application window's group; ";
        if (hints) XFree(hints);
        return problems;
    }

    long Mark(WindowId w, const std::string& name) override
    {
        return w ? static_cast<long>(Long(w, name.c_str(), XA_CARDINAL)) : 0;
    }

    int MarkedWindows(const std::string& name) override
    {
        int marked = 0;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(gDisplay, Root(), &root, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n; ++i)
                if (Long(children[i], name.c_str(), XA_CARDINAL) == kMark) ++marked;
            XFree(children);
        }
        return marked;
    }

    std::string Title(WindowId w) override { return Utf8Property(w, "_NET_WM_NAME"); }

    bool IsShown(WindowId form) override
    {
        XWindowAttributes attrs{};
        return form && WmState(form) == NormalState && XGetWindowAttributes(gDisplay, form, &attrs) &&
               attrs.map_state == IsViewable;
    }

    bool IsMinimized(Copy& c) override { return WmState(MainForm(c)) == IconicState; }

    std::vector<WindowId> Windows(Copy& c) override
    {
        std::vector<WindowId> out;
        for (unsigned long w : Longs(Root(), "_NET_CLIENT_LIST", XA_WINDOW))
            if (Long(w, "_NET_WM_PID", XA_CARDINAL) == c.Pid()) out.push_back(w);
        return out;
    }

    std::vector<WindowId> Dialogs(Copy& c) override
    {
        std::vector<WindowId> out;
        for (WindowId w : Windows(c))
            if (Long(w, "_NET_WM_WINDOW_TYPE", XA_ATOM) == A("_NET_WM_WINDOW_TYPE_DIALOG")) out.push_back(w);
        return out;
    }

    bool IsDialogUp(WindowId dialog) override { return WmState(dialog) == NormalState; }

    std::string DialogText(Copy& c, WindowId dialog) override
    {
        // The copy has one box at a time; the scenarios check that.
        (void)dialog;
        std::string text;
        WaitUntil([&] { return !(text = AccessibleDialogText(c.Pid())).empty(); }, 15000);
        return text;
    }

    std::string DialogProblems(WindowId dialog) override
    {
        std::string problems;
        if (Long(dialog, "_NET_WM_WINDOW_TYPE", XA_ATOM) != A("_NET_WM_WINDOW_TYPE_DIALOG"))
            problems += "not of dialog type; ";
        Window owner = 0;
        if (!XGetTransientForHint(gDisplay, dialog, &owner) || !owner) problems += "transient for no window; ";
        XSizeHints size{};
        long supplied = 0;
        if (!XGetWMNormalHints(gDisplay, dialog, &size, &supplied) || !(size.flags & PMinSize) ||
            !(size.flags & PMaxSize) || size.min_width != size.max_width || size.min_height != size.max_height)
            problems += "resizable; ";
        // Motif hints: flags, functions, decorations. Bit 0 of the decorations
        // inverts them; 0x20 is the minimize button, 0x40 the maximize button.
        const auto motif = Longs(dialog, "_MOTIF_WM_HINTS", A("_MOTIF_WM_HINTS"));
        if (motif.size() < 3 || !(motif[0] & 2) || (motif[2] & 0x61)) problems += "minimize or maximize button; ";
        return problems;
    }

    std::string DialogButtons(Copy& c, WindowId) override
    {
        AccessibleBox box;
        WaitUntil([&] { return !(box = ReadAccessibleBox(c.Pid())).buttons.empty(); }, 15000);
        return box.buttons;
    }

    // GTK makes a message dialog an alert named after its message type (in
    // the copies' language: the driver starts them in the toolkit's own).
    std::string DialogIcon(Copy& c, WindowId) override
    {
        static const std::pair<const char*, const char*> kTypes[] = {
            {"Information", "information"}, {"Warning", "warning"}, {"Error", "error"}, {"Question", "question"}};
        AccessibleBox box;
        WaitUntil([&] { return (box = ReadAccessibleBox(c.Pid())).found; }, 15000);
        if (box.role == ATSPI_ROLE_ALERT)
            for (const auto& type : kTypes)
                if (box.name == type.first) return type.second;
        return "unknown (role " + std::to_string(box.role) + ", named \"" + box.name + "\")";
    }

    void PressOk(WindowId dialog) override
    {
        ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == dialog; }))
            << "the dialog never got the focus; active: " << Describe(ActiveWindow());
        PressKey(XK_Return);
    }

    void Dismiss(WindowId dialog) override { CloseByWindowManagerProtocol(dialog); }

    void ClickButton1(Copy& c) override
    {
        const Window main = MainForm(c);
        ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == main; }));
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(gDisplay, main, Root(), 19 + 37, 13 + 12, &x, &y, &child);
        XTestFakeMotionEvent(gDisplay, DefaultScreen(gDisplay), x, y, CurrentTime);
        XTestFakeButtonEvent(gDisplay, 1, True, CurrentTime);
        XTestFakeButtonEvent(gDisplay, 1, False, CurrentTime);
        XSync(gDisplay, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // no event to wait for: nothing must happen
    }

    void RequestClose(Copy& c) override
    {
        PostMessageA(reinterpret_cast<HWND>(AppWindow(c)), WM_SYSCOMMAND, SC_CLOSE, 0);
    }

    // X has one way: WM_CHANGE_STATE to the window manager, which is what
    // the toolkit's own iconify sends too.
    void Minimize(Copy& c, Minimizing) override
    {
        XIconifyWindow(gDisplay, MainForm(c), DefaultScreen(gDisplay));
        XFlush(gDisplay);
    }

    std::unique_ptr<Cover> CoverWith(const Rect& place) override
    {
        auto cover = std::make_unique<XCover>(place);
        if (!cover->Ok()) {
            ADD_FAILURE() << "the covering window never became active";
            return nullptr;
        }
        return cover;
    }

    std::unique_ptr<Decoy> MarkedDecoy(const std::string& name, long value) override
    {
        return std::make_unique<XDecoy>(name, value);
    }

    WindowId ActiveWindow() override { return Long(Root(), "_NET_ACTIVE_WINDOW", XA_WINDOW); }

    bool IsAbove(WindowId upper, WindowId lower) override
    {
        const auto stack = Longs(Root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);  // bottom to top
        const auto u = std::find(stack.begin(), stack.end(), upper), l = std::find(stack.begin(), stack.end(), lower);
        return u != stack.end() && l != stack.end() && u > l;
    }

    Rect Screen() override
    {
        return {0, 0, DisplayWidth(gDisplay, DefaultScreen(gDisplay)),
                DisplayHeight(gDisplay, DefaultScreen(gDisplay))};
    }

    Rect ClientRect(WindowId w) override
    {
        Window root = 0, child = 0;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        if (!w || !XGetGeometry(gDisplay, w, &root, &x, &y, &width, &height, &border, &depth)) return {};
        XTranslateCoordinates(gDisplay, w, Root(), 0, 0, &x, &y, &child);
        return {x, y, static_cast<int>(width), static_cast<int>(height)};
    }

    // The window manager's frame: the ancestor of the client that is a child
    // of the root, measured, not taken from what the window manager says.
    Rect FrameRect(WindowId w) override
    {
        Window current = w, root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        while (current && XQueryTree(gDisplay, current, &root, &parent, &children, &n)) {
            if (children) XFree(children);
            if (parent == root) break;
            current = parent;
        }
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        if (!current || !XGetGeometry(gDisplay, current, &root, &x, &y, &width, &height, &border, &depth)) return {};
        return {x, y, static_cast<int>(width + 2 * border), static_cast<int>(height + 2 * border)};
    }

    // GTK buttons have no X window of their own; the accessibility tree
    // knows their place in the form.
    bool Button1Rect(Copy& c, Rect& r) override
    {
        bool found = false;
        WaitUntil(
            [&] {
                ForEachAccessible(c.Pid(), {ATSPI_ROLE_FRAME}, [&](AtspiAccessible* form) {
                    for (AtspiAccessible* button : Descendants(form, ATSPI_ROLE_PUSH_BUTTON)) {
                        gchar* name = atspi_accessible_get_name(button, nullptr);
                        AtspiComponent* component = atspi_accessible_get_component_iface(button);
                        if (!found && name && std::string(name) == "Button1" && component) {
                            if (AtspiRect* e =
                                    atspi_component_get_extents(component, ATSPI_COORD_TYPE_WINDOW, nullptr)) {
                                r = {e->x, e->y, e->width, e->height};
                                found = true;
                                g_free(e);
                            }
                        }
                        if (component) g_object_unref(component);
                        g_free(name);
                        g_object_unref(button);
                    }
                    return found;
                });
                return found;
            },
            15000);
        EXPECT_TRUE(found) << "Button1 is not in the accessibility tree";
        return found;
    }

    void SetScreenPpi(int ppi) override
    {
        // GTK reads Xft.dpi from the root window's resources when a copy starts.
        if (ppi) {
            const std::string text = "Xft.dpi:\t" + std::to_string(ppi) + "\n";
            XChangeProperty(gDisplay, Root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        } else {
            XDeleteProperty(gDisplay, Root(), XA_RESOURCE_MANAGER);
        }
        XSync(gDisplay, False);
    }

    // QUIRK: openbox (3.6) under a burst of new windows can stop handling the
    // map requests it has already read until another event arrives; a
    // property change on the root window, which it watches, wakes it.
    void Nudge() override
    {
        static long counter = 0;
        ++counter;
        XChangeProperty(gDisplay, Root(), A("_E2E_NUDGE"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&counter), 1);
        XFlush(gDisplay);
    }
};

}  // namespace

e2e::Peer& e2e::ThePeer()
{
    static X11Peer peer;
    return peer;
}

int main(int argc, char** argv)
{
    // A session bus of our own, and the toolkit's accessibility bridge on in
    // the copies, whatever the environment says.
    if (!std::getenv("E2E_PRIVATE_SESSION_BUS")) {
        setenv("E2E_PRIVATE_SESSION_BUS", "1", 1);
        unsetenv("NO_AT_BRIDGE");
        unsetenv("GTK_A11Y");
        unsetenv("AT_SPI_BUS_ADDRESS");
        // The toolkit's own words on its buttons and alerts, which the
        // driver reads; any UTF-8 locale shows the application's own texts.
        setenv("LC_ALL", "C.UTF-8", 1);
        std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
        args.insert(args.end(), argv, argv + argc);
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::perror("e2e_driver: dbus-run-session");
        return 2;
    }
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: e2e_driver APP TEST-APP\n");
        return 2;
    }
    gApp = argv[1];
    gTestApp = argv[2];
    gDisplay = XOpenDisplay(nullptr);
    if (!gDisplay) {
        std::fprintf(stderr, "e2e_driver: no X display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreXErrors);
    atspi_init();
    return RUN_ALL_TESTS();
}
