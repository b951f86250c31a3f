// SPDX-License-Identifier: MIT
// End-to-end cases of the hand-over where the window manager cannot do it:
// screens that no window manager manages (a display without one, a left-over
// check window of one that died, the second screen beside openbox's), and a
// copy started on another screen of the same X server. Real copies of the
// test application, seen through X as a peer sees them; the scene is set so
// that only the second copy's activation can put the first copy on top: the
// driver's own window covers it and has the focus. Every wait has a deadline.
//     e2e_activation /path/guarded-test-app
#include <windows.h>  // our layer: the close request, as the guard sends it

#include <gtest/gtest.h>

#include "Process.h"
#include "XPeer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

Display* gDisplay = nullptr;

namespace {

std::string gTestApp;
using testsupport::WaitUntil;

std::string UniqueName(const std::string& what)
{
    static int counter = 0;
    return "E2E.act." + std::to_string(getpid()) + "." + std::to_string(++counter) + "." + what;
}

Window Root(int screen)
{
    return RootWindow(gDisplay, screen);
}

// The display name of one screen of our server, ":N.S".
std::string ScreenDisplay(int screen)
{
    std::string name = DisplayString(gDisplay);
    const std::size_t colon = name.rfind(':');
    const std::size_t dot = name.find('.', colon == std::string::npos ? 0 : colon);
    if (dot != std::string::npos) name.erase(dot);
    return name + "." + std::to_string(screen);
}

// What the layer must look for: a root naming a check window that names itself.
bool Managed(int screen)
{
    const Window check = Long(Root(screen), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return check && Long(check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) == check;
}

// One started copy on one screen; a copy still running at the end is killed.
class Copy : public testsupport::Process {
public:
    Copy(int screen, const std::vector<std::string>& args) : Process(Argv(args), Env(screen)) {}

private:
    static std::vector<std::string> Argv(const std::vector<std::string>& args)
    {
        std::vector<std::string> all{gTestApp};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    static std::vector<std::string> Env(int screen)
    {
        std::vector<std::string> env;
        for (std::string& e : testsupport::Environment())
            if (e.compare(0, 8, "DISPLAY=") != 0) env.push_back(e);
        env.push_back("DISPLAY=" + ScreenDisplay(screen));
        return env;
    }
};

bool OwnedBy(Window w, Copy& c)
{
    return Long(w, "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(c.Pid());
}

// The client windows of a screen: the manager's list where one manages it,
// the root's children where none does. Bottom to top.
std::vector<Window> Clients(int screen)
{
    if (Managed(screen)) return Longs(Root(screen), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    std::vector<Window> out;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(gDisplay, Root(screen), &root, &parent, &children, &n)) {
        out.assign(children, children + n);
        XFree(children);
    }
    return out;
}

bool Viewable(Window w)
{
    XWindowAttributes attrs{};
    return w && XGetWindowAttributes(gDisplay, w, &attrs) && attrs.map_state == IsViewable;
}

Window AppWindow(Copy& c, int screen)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(gDisplay, Root(screen), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i)
            if (OwnedBy(children[i], c) && Long(children[i], "_PLATFORM_MAIN_FORM", XA_WINDOW)) found = children[i];
        XFree(children);
    }
    return found;
}

Window WaitMarked(Copy& c, int screen, const std::string& name)
{
    Window form = 0;
    WaitUntil([&] {
        const Window app = AppWindow(c, screen);
        form = app ? Long(app, "_PLATFORM_MAIN_FORM", XA_WINDOW) : 0;
        return app && Long(app, name.c_str(), XA_CARDINAL) == 1111 && Viewable(form);
    });
    return form;
}

Window WaitDialog(Copy& c, int screen)
{
    Window dialog = 0;
    WaitUntil([&] {
        for (Window w : Clients(screen))
            if (OwnedBy(w, c) && Long(w, "_NET_WM_WINDOW_TYPE", XA_ATOM) == A("_NET_WM_WINDOW_TYPE_DIALOG") &&
                Viewable(w))
                dialog = w;
        return dialog != 0;
    });
    return dialog;
}

Window Focus()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(gDisplay, &focus, &revert);
    return focus;
}

// Where a manager runs, it says what is active; where none does, the focus
// and the stacking are the whole truth.
bool IsActiveAbove(int screen, Window form, Window cover)
{
    if (Managed(screen)) return Long(Root(screen), "_NET_ACTIVE_WINDOW", XA_WINDOW) == form;
    const auto stack = Clients(screen);
    const auto f = std::find(stack.begin(), stack.end(), form), c = std::find(stack.begin(), stack.end(), cover);
    return Focus() == form && f != stack.end() && c != stack.end() && f > c && Viewable(form);
}

// A real key press, as the user pressing Enter on the dialog's OK. Without a
// manager nobody focuses the dialog: the user's click would, the driver does.
void PressOk(int screen, Window dialog)
{
    if (Managed(screen)) {
        ASSERT_TRUE(WaitUntil([&] { return Long(Root(screen), "_NET_ACTIVE_WINDOW", XA_WINDOW) == dialog; }))
            << "the dialog never got the focus";
    } else {
        XSetInputFocus(gDisplay, dialog, RevertToPointerRoot, CurrentTime);
        XSync(gDisplay, False);
        ASSERT_TRUE(WaitUntil([&] { return Focus() == dialog; }));
    }
    const KeyCode code = XKeysymToKeycode(gDisplay, XK_Return);
    XTestFakeKeyEvent(gDisplay, code, True, CurrentTime);
    XTestFakeKeyEvent(gDisplay, code, False, CurrentTime);
    XFlush(gDisplay);
}

// Another program's window over the form, with the focus.
class Cover {
public:
    explicit Cover(int screen)
    {
        window_ = XCreateSimpleWindow(gDisplay, Root(screen), 0, 0, DisplayWidth(gDisplay, screen),
                                      DisplayHeight(gDisplay, screen), 0, 0, 0);
        XStoreName(gDisplay, window_, "cover");
        XMapRaised(gDisplay, window_);
        XSync(gDisplay, False);
        if (Managed(screen)) {
            EXPECT_TRUE(WaitUntil([&] { return Long(Root(screen), "_NET_ACTIVE_WINDOW", XA_WINDOW) == window_; }))
                << "the cover never became active";
        } else {
            XSetInputFocus(gDisplay, window_, RevertToPointerRoot, CurrentTime);
            XSync(gDisplay, False);
        }
    }
    ~Cover()
    {
        XDestroyWindow(gDisplay, window_);
        XSync(gDisplay, False);
    }
    Cover(const Cover&) = delete;
    Cover& operator=(const Cover&) = delete;
    Window Id() const { return window_; }

private:
    Window window_ = 0;
};

void Close(Copy& c, int screen)
{
    PostMessageA(reinterpret_cast<HWND>(AppWindow(c, screen)), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(c.WaitExit(), 0);
}

// The whole hand-over: first copy on one screen, covered; second copy on
// another (or the same), OK; the first copy must end up on top and active.
void HandOver(int firstScreen, int secondScreen, bool unmapFirst)
{
    const std::string name = UniqueName("handover");
    Copy first(firstScreen, {"--name", name});
    const Window form = WaitMarked(first, firstScreen, name);
    ASSERT_NE(form, 0u) << "the first copy never marked its application window";
    Cover cover(firstScreen);
    if (unmapFirst) {
        // What a manager that iconified the form and died leaves behind.
        const long state[2] = {IconicState, 0};
        XChangeProperty(gDisplay, form, A("WM_STATE"), A("WM_STATE"), 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
        XUnmapWindow(gDisplay, form);
        XSync(gDisplay, False);
        ASSERT_TRUE(WaitUntil([&] { return !Viewable(form); }));
    }
    ASSERT_FALSE(IsActiveAbove(firstScreen, form, cover.Id())) << "the scene must leave the first copy behind";

    Copy second(secondScreen, {"--name", name});
    const Window dialog = WaitDialog(second, secondScreen);
    ASSERT_NE(dialog, 0u) << "the second copy showed no dialog";
    EXPECT_FALSE(IsActiveAbove(firstScreen, form, cover.Id())) << "nothing happens before OK";
    PressOk(secondScreen, dialog);
    EXPECT_EQ(second.WaitExit(), 0);
    EXPECT_TRUE(WaitUntil([&] { return IsActiveAbove(firstScreen, form, cover.Id()); }))
        << "the first copy was not brought to the front (focus " << Focus() << ", form " << form << ")";
    EXPECT_TRUE(first.Running());
    Close(first, firstScreen);
}

// What is left on the root of screen 0 as the window manager's check.
enum class Check { Absent, NamesAGoneWindow, NamesAWindowThatDoesNotNameItself };

// Plants a check property for the life of a test, and removes it after.
class PlantedCheck {
public:
    explicit PlantedCheck(Check kind)
    {
        if (kind == Check::Absent) return;
        Window named = XCreateSimpleWindow(gDisplay, Root(0), 0, 0, 1, 1, 0, 0, 0);
        if (kind == Check::NamesAGoneWindow) {
            XDestroyWindow(gDisplay, named);
        } else {
            // Names another window, as an id reused by another client would.
            keep_ = named;
            const long other = static_cast<long>(Root(0));
            XChangeProperty(gDisplay, named, A("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&other), 1);
        }
        const long id = static_cast<long>(named);
        XChangeProperty(gDisplay, Root(0), A("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&id), 1);
        XSync(gDisplay, False);
    }
    ~PlantedCheck()
    {
        XDeleteProperty(gDisplay, Root(0), A("_NET_SUPPORTING_WM_CHECK"));
        if (keep_) XDestroyWindow(gDisplay, keep_);
        XSync(gDisplay, False);
    }
    PlantedCheck(const PlantedCheck&) = delete;
    PlantedCheck& operator=(const PlantedCheck&) = delete;

private:
    Window keep_ = 0;
};

struct BareCase {
    const char* name;
    Check check;
    bool unmapped;
};

void PrintTo(const BareCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoWindowManager : public testing::TestWithParam<BareCase> {};

TEST_P(NoWindowManager, TheFirstCopyIsRaisedAndFocusedByTheHandOver)
{
    PlantedCheck planted(GetParam().check);
    ASSERT_FALSE(Managed(0)) << "this case needs a display without a window manager";
    HandOver(0, 0, GetParam().unmapped);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, NoWindowManager,
    testing::Values(BareCase{"Covered", Check::Absent, false},
                    BareCase{"CoveredWithTheCheckOfADeadManager", Check::NamesAGoneWindow, false},
                    BareCase{"CoveredWithACheckThatDoesNotNameItself", Check::NamesAWindowThatDoesNotNameItself, false},
                    BareCase{"LeftIconicByADeadManager", Check::Absent, true},
                    BareCase{"LeftIconicWithTheCheckOfADeadManager", Check::NamesAGoneWindow, true}),
    [](const testing::TestParamInfo<BareCase>& i) { return std::string(i.param.name); });

struct ScreenCase {
    const char* name;
    int first, second;
};

void PrintTo(const ScreenCase& c, std::ostream* os)
{
    *os << c.name;
}

class OtherScreen : public testing::TestWithParam<ScreenCase> {};

TEST_P(OtherScreen, ACopyThereFindsAndActivatesTheFirstCopy)
{
    ASSERT_GE(ScreenCount(gDisplay), 2) << "this case needs a server with two screens";
    HandOver(GetParam().first, GetParam().second, false);
}

INSTANTIATE_TEST_SUITE_P(Screens, OtherScreen,
                         testing::Values(ScreenCase{"FirstOn0SecondOn1", 0, 1}, ScreenCase{"FirstOn1SecondOn0", 1, 0}),
                         [](const testing::TestParamInfo<ScreenCase>& i) { return std::string(i.param.name); });

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: e2e_activation TEST-APP\n");
        return 2;
    }
    gTestApp = argv[1];
    gDisplay = XOpenDisplay(nullptr);
    if (!gDisplay) {
        std::fprintf(stderr, "e2e_activation: no X display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreXErrors);
    return RUN_ALL_TESTS();
}
