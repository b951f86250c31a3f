// SPDX-License-Identifier: MIT
// How the desktop sees the Linux build: the window class a desktop entry
// matches, the icons its windows carry, and a later start's launch (startup
// notification) as a launcher and a focus-stealing-preventing window manager
// see it. Real copies, seen through X; every wait has a deadline.
//     e2e_linux_desktop /path/guarded-app /path/guarded-test-app /path/guarded-app.desktop
#include <gtest/gtest.h>

#include "Process.h"
#include "XPeer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

Display* gDisplay = nullptr;

namespace {

std::string gApp, gTestApp, gDesktopEntry;
using testsupport::WaitUntil;

std::string UniqueName(const char* what)
{
    static int counter = 0;
    return "E2E.Desktop." + std::to_string(getpid()) + "." + std::to_string(++counter) + "." + what;
}

// One started copy with extra environment; killed if still running at the end.
class Copy : public testsupport::Process {
public:
    Copy(const std::string& exe, std::vector<std::string> args, std::vector<std::string> env = {})
        : Process(Argv(exe, std::move(args)), Env(std::move(env)))
    {
    }

private:
    static std::vector<std::string> Argv(const std::string& exe, std::vector<std::string> args)
    {
        args.insert(args.begin(), exe);
        return args;
    }
    // The extra variables come first: they win over this process's own.
    static std::vector<std::string> Env(std::vector<std::string> env)
    {
        for (std::string& e : testsupport::Environment()) env.push_back(std::move(e));
        return env;
    }
};

Window Root()
{
    return DefaultRootWindow(gDisplay);
}

// The copy's top-level windows the window manager manages.
std::vector<Window> ClientWindows(Copy& c)
{
    std::vector<Window> out;
    for (unsigned long w : Longs(Root(), "_NET_CLIENT_LIST", XA_WINDOW))
        if (Long(w, "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(c.Pid())) out.push_back(w);
    return out;
}

// The copy's application window, marked with name by a first copy.
Window MarkedAppWindow(Copy& c, const std::string& name)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(gDisplay, Root(), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i)
            if (Long(children[i], "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(c.Pid()) &&
                Long(children[i], name.c_str(), XA_CARDINAL) == 1111)
                found = children[i];
        XFree(children);
    }
    return found;
}

std::string DesktopEntryKey(const std::string& key)
{
    std::ifstream in(gDesktopEntry);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

Window gTimeWindow = 0;

// The current server time, as a launcher takes it for a launch id.
Time ServerTime()
{
    const Window w = gTimeWindow;
    const Atom a = A("_E2E_TIME");
    XChangeProperty(gDisplay, w, a, XA_CARDINAL, 32, PropModeReplace, nullptr, 0);
    XEvent e;
    XWindowEvent(gDisplay, w, PropertyChangeMask, &e);
    XDeleteProperty(gDisplay, w, a);
    return e.xproperty.time;
}

// Reads the root's client messages as a launcher and a window manager would:
// startup-notification text (in 20-byte pieces per sending window) and
// _NET_ACTIVE_WINDOW requests.
class RootListener {
public:
    RootListener()
    {
        XSelectInput(gDisplay, Root(), PropertyChangeMask | SubstructureNotifyMask);
        XSync(gDisplay, False);
    }
    ~RootListener()
    {
        XSelectInput(gDisplay, Root(), NoEventMask);
        XSync(gDisplay, False);
    }

    void Drain()
    {
        while (XPending(gDisplay)) {
            XEvent e;
            XNextEvent(gDisplay, &e);
            if (e.type != ClientMessage) continue;
            const XClientMessageEvent& m = e.xclient;
            if (m.message_type == A("_NET_STARTUP_INFO_BEGIN") || m.message_type == A("_NET_STARTUP_INFO")) {
                std::string& text = partial_[m.window];
                if (m.message_type == A("_NET_STARTUP_INFO_BEGIN")) text.clear();
                const std::size_t n = strnlen(m.data.b, 20);
                text.append(m.data.b, n);
                if (n < 20) {
                    startup_.push_back(text);
                    partial_.erase(m.window);
                }
            } else if (m.message_type == A("_NET_ACTIVE_WINDOW")) {
                activations_.push_back(m);
            }
        }
    }

    const std::vector<std::string>& Startup() const { return startup_; }
    const std::vector<XClientMessageEvent>& Activations() const { return activations_; }

private:
    std::map<Window, std::string> partial_;
    std::vector<std::string> startup_;
    std::vector<XClientMessageEvent> activations_;
};

// A first copy of the test application, marked, with a form on screen.
struct FirstCopy {
    explicit FirstCopy(const std::string& name) : copy(gTestApp, {"--name", name})
    {
        EXPECT_TRUE(WaitUntil([&] { return MarkedAppWindow(copy, name) && !ClientWindows(copy).empty(); }))
            << "the first copy never marked its application window";
    }
    Copy copy;
};

// The images of a window's _NET_WM_ICON (width, height, then width x height
// ARGB pixels each), as a window manager reads them.
struct WindowIcons {
    std::vector<unsigned long> sizes;  // the width of each square image
    int blank = 0;                     // images with no pixel that shows
    bool wellFormed = false;           // present, and no image runs past the end
};

WindowIcons IconsOf(Window w)
{
    WindowIcons icons;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(gDisplay, w, A("_NET_WM_ICON"), 0, 1 << 20, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) != Success ||
        !data || format != 32 || n == 0) {
        if (data) XFree(data);
        return icons;
    }
    const unsigned long* v = reinterpret_cast<const unsigned long*>(data);
    icons.wellFormed = true;
    for (unsigned long at = 0; at < n;) {
        if (n - at < 2 || v[at] == 0 || v[at] != v[at + 1] || v[at] * v[at] > n - at - 2) {
            icons.wellFormed = false;
            break;
        }
        const unsigned long size = v[at];
        icons.sizes.push_back(size);
        bool shows = false;
        for (unsigned long i = 0; i < size * size; ++i) shows = shows || (v[at + 2 + i] >> 24 & 0xFF) != 0;
        if (!shows) ++icons.blank;
        at += 2 + size * size;
    }
    XFree(data);
    return icons;
}

}  // namespace

TEST(LinuxDesktop, FormAndMessageBoxCarryTheApplicationIcon)
{
    const std::string name = UniqueName("icon");
    FirstCopy first(name);
    const Window form = Long(MarkedAppWindow(first.copy, name), "_PLATFORM_MAIN_FORM", XA_WINDOW);
    ASSERT_NE(form, 0u);
    Copy second(gTestApp, {"--name", name});
    Window box = 0;
    ASSERT_TRUE(WaitUntil([&] {
        for (Window w : ClientWindows(second))
            if (Long(w, "_NET_WM_WINDOW_TYPE", XA_ATOM) == A("_NET_WM_WINDOW_TYPE_DIALOG")) box = w;
        return box != 0;
    })) << "the second copy never showed its message box";
    for (Window w : {form, box}) {
        const WindowIcons icons = IconsOf(w);
        EXPECT_TRUE(icons.wellFormed) << "window " << w << ": no _NET_WM_ICON, or a malformed one";
        // The sizes window managers draw, and none of the large ones, which
        // every window would carry to the server for nothing.
        EXPECT_EQ(icons.sizes, (std::vector<unsigned long>{64, 48, 32, 16})) << "window " << w;
        EXPECT_EQ(icons.blank, 0) << "window " << w << ": an icon image that shows nothing";
    }
}

TEST(LinuxDesktop, RenamedCopyKeepsTheWindowClassItsDesktopEntryNames)
{
    const std::string wmClass = DesktopEntryKey("StartupWMClass");
    ASSERT_FALSE(wmClass.empty()) << gDesktopEntry << " names no StartupWMClass";
    EXPECT_EQ(DesktopEntryKey("StartupNotify"), "true");

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / UniqueName("renamed");
    std::filesystem::create_directories(dir);
    const std::filesystem::path renamed = dir / "some-other-name";
    std::filesystem::copy_file(gApp, renamed);
    {
        Copy app(renamed.string(), {});
        ASSERT_TRUE(WaitUntil([&] { return !ClientWindows(app).empty(); })) << "the copy never showed a window";
        for (Window w : ClientWindows(app)) {
            XClassHint hint{};
            ASSERT_TRUE(XGetClassHint(gDisplay, w, &hint)) << "a window without WM_CLASS";
            EXPECT_EQ(std::string(hint.res_class), wmClass);
            EXPECT_EQ(std::string(hint.res_name), wmClass);
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(LinuxDesktop, DuplicateThatShowsNothingCompletesItsLaunch)
{
    const std::string name = UniqueName("launch");
    FirstCopy first(name);
    RootListener listener;
    const std::string id = "e2e-" + std::to_string(getpid()) + "-launch_TIME" + std::to_string(ServerTime());
    Copy second(gTestApp, {"--name", name, "--no-handler"}, {"DESKTOP_STARTUP_ID=" + id});
    EXPECT_EQ(second.WaitExit(), 0);
    // A value may be quoted.
    const std::string expected = "remove: ID=" + id, quoted = "remove: ID=\"" + id + "\"";
    EXPECT_TRUE(WaitUntil([&] {
        listener.Drain();
        for (const std::string& m : listener.Startup())
            if (m == expected || m == quoted) return true;
        return false;
    })) << "the launcher was never told that launch "
        << id << " is complete; it heard " << ::testing::PrintToString(listener.Startup());
    EXPECT_TRUE(first.copy.Running());
}

TEST(LinuxDesktop, ActivationWithoutInputCarriesTheLaunchTime)
{
    const std::string name = UniqueName("activate");
    FirstCopy first(name);
    const Window form = Long(MarkedAppWindow(first.copy, name), "_PLATFORM_MAIN_FORM", XA_WINDOW);
    ASSERT_NE(form, 0u);
    RootListener listener;
    const Time launched = ServerTime();
    const std::string id = "e2e-" + std::to_string(getpid()) + "-activate_TIME" + std::to_string(launched);
    Copy second(gTestApp, {"--name", name, "--activate-only"}, {"DESKTOP_STARTUP_ID=" + id});
    EXPECT_EQ(second.WaitExit(), 0);
    // The duplicate presents its own form too, before its check; only the
    // request for the first copy's form counts.
    XClientMessageEvent m{};
    ASSERT_TRUE(WaitUntil([&] {
        listener.Drain();
        for (const XClientMessageEvent& a : listener.Activations())
            if (a.window == form) {
                m = a;
                return true;
            }
        return false;
    })) << "the duplicate never asked for the first copy's activation";
    EXPECT_EQ(m.data.l[0], 1) << "not an application's request";
    EXPECT_EQ(static_cast<Time>(m.data.l[1]), launched) << "the activation does not carry the launch's time";
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: e2e_linux_desktop GUARDED-APP GUARDED-TEST-APP DESKTOP-ENTRY\n");
        return 2;
    }
    gApp = argv[1];
    gTestApp = argv[2];
    gDesktopEntry = argv[3];
    gDisplay = XOpenDisplay(nullptr);
    if (!gDisplay) {
        std::fprintf(stderr, "cannot open the X display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreXErrors);
    gTimeWindow = XCreateSimpleWindow(gDisplay, DefaultRootWindow(gDisplay), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(gDisplay, gTimeWindow, PropertyChangeMask);
    const int result = RUN_ALL_TESTS();
    XCloseDisplay(gDisplay);
    return result;
}
