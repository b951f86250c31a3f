// IsIconic and ShowWindow(SW_RESTORE) of our Win32 layer on Linux, on their
// own: windows of another X client (as the first copy's are to the second),
// minimized through the window manager, restored by the layer alone. Nothing
// here activates a window, so a window manager's habit of de-iconifying a
// window it is asked to activate cannot hide a broken restore.
#include <windows.h>

// Before X11, whose macros (None) clash with GoogleTest's names.
#include <gtest/gtest.h>

#include "X11Support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace {

template <class Pred>
bool WaitUntil(Pred pred, int ms = 15000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

HWND H(Window w)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w));
}

// Another client: a form, mapped and managed, and an application window that
// is never mapped and publishes the form, as a copy of the application has.
class Restore : public testing::Test {
protected:
    void SetUp() override
    {
        peer_ = XOpenDisplay(nullptr);
        ASSERT_NE(peer_, nullptr);
        const Window root = DefaultRootWindow(peer_);
        form_ = XCreateSimpleWindow(peer_, root, 100, 100, 200, 120, 0, 0, 0xffffff);
        app_ = XCreateSimpleWindow(peer_, root, 0, 0, 1, 1, 0, 0, 0);
        const long form = static_cast<long>(form_);
        XChangeProperty(peer_, app_, XInternAtom(peer_, x11::kMainFormProperty, False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&form), 1);
        XMapWindow(peer_, form_);
        XFlush(peer_);
        ASSERT_TRUE(WaitUntil([&] { return State(form_) == NormalState && Viewable(form_); }));
    }
    void TearDown() override
    {
        if (peer_) XCloseDisplay(peer_);
    }

    // WM_STATE as the window manager keeps it; -1 when absent.
    long State(Window w)
    {
        const Atom wmState = XInternAtom(peer_, "WM_STATE", False);
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        long state = -1;
        if (XGetWindowProperty(peer_, w, wmState, 0, 2, False, wmState, &type, &format, &n, &after, &data) == Success &&
            data && format == 32 && n >= 1)
            state = reinterpret_cast<long*>(data)[0];
        if (data) XFree(data);
        return state;
    }

    bool Viewable(Window w)
    {
        XWindowAttributes attrs{};
        return XGetWindowAttributes(peer_, w, &attrs) && attrs.map_state == IsViewable;
    }

    void Minimize()
    {
        XIconifyWindow(peer_, form_, DefaultScreen(peer_));
        XFlush(peer_);
        ASSERT_TRUE(WaitUntil([&] { return State(form_) == IconicState && !Viewable(form_); }));
    }

    Display* peer_ = nullptr;
    Window form_ = 0, app_ = 0;
};

}  // namespace

TEST_F(Restore, IsIconicFollowsTheWindowManagersStateOfThePublishedForm)
{
    EXPECT_FALSE(IsIconic(H(app_)));
    EXPECT_FALSE(IsIconic(H(form_)));
    Minimize();
    EXPECT_TRUE(IsIconic(H(app_))) << "the application window stands for its form";
    EXPECT_TRUE(IsIconic(H(form_)));
}

TEST_F(Restore, RestoreMapsAnIconicFormBackToNormal)
{
    Minimize();
    EXPECT_TRUE(ShowWindow(H(app_), SW_RESTORE)) << "it was visible (a minimized window is)";
    EXPECT_TRUE(WaitUntil([&] { return State(form_) == NormalState && Viewable(form_); }))
        << "state " << State(form_) << ", viewable " << Viewable(form_);
    EXPECT_FALSE(IsIconic(H(app_)));
    XWindowAttributes attrs{};
    XGetWindowAttributes(peer_, app_, &attrs);
    EXPECT_EQ(attrs.map_state, IsUnmapped) << "the application window itself is never mapped";
}

TEST_F(Restore, RestoreOfANormalFormLeavesItNormal)
{
    EXPECT_TRUE(ShowWindow(H(app_), SW_RESTORE)) << "it was visible";
    XSync(peer_, False);
    EXPECT_EQ(State(form_), NormalState);
    EXPECT_TRUE(Viewable(form_));
}

TEST_F(Restore, OtherCommandsAndWindowsThatAreGoneFailWithoutTouchingAnything)
{
    Minimize();
    SetLastError(0);
    EXPECT_FALSE(ShowWindow(H(app_), SW_RESTORE + 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    XSync(peer_, False);
    EXPECT_EQ(State(form_), IconicState) << "an unsupported command restores nothing";

    const Window gone = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(peer_, gone);
    XSync(peer_, False);
    EXPECT_FALSE(IsIconic(H(gone)));
    EXPECT_FALSE(ShowWindow(H(gone), SW_RESTORE));
}
