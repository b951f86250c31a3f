// Our Win32 layer on Linux: what EnumWindows leaves behind when a callback
// throws, and what ShowWindow answers.
#include <windows.h>

// Before X11, whose macros (None) clash with GoogleTest's names.
#include <gtest/gtest.h>

#include "X11Support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

HWND H(Window w)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w));
}

HANDLE Value(std::intptr_t v)
{
    return reinterpret_cast<HANDLE>(v);
}

// Top-level windows of our own that no window manager takes over, so that
// their map state is exactly what the test made it.
class Windows : public testing::Test {
protected:
    void SetUp() override
    {
        d_ = x11::GetDisplay();
        ASSERT_NE(d_, nullptr);
    }
    void TearDown() override
    {
        for (Window w : made_) XDestroyWindow(d_, w);
        XSync(d_, False);
    }
    Window Make()
    {
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        const Window w = XCreateWindow(d_, DefaultRootWindow(d_), 0, 0, 10, 10, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect, &attrs);
        made_.push_back(w);
        XSync(d_, False);
        return w;
    }
    bool Mapped(Window w)
    {
        XWindowAttributes attrs{};
        return XGetWindowAttributes(d_, w, &attrs) && attrs.map_state != IsUnmapped;
    }

    Display* d_ = nullptr;
    std::vector<Window> made_;
};

struct Thrown : std::runtime_error {
    Thrown() : std::runtime_error("from the callback") {}
};

}  // namespace

TEST_F(Windows, ACallbackThatThrowsLeavesNoEnumerationBehind)
{
    const Window w = Make();
    const std::string name = "EnumThrows." + std::to_string(w);
    ASSERT_TRUE(SetPropA(H(w), name.c_str(), Value(1)));
    struct Probe {
        const std::string* name;
        HANDLE seen;
    } probe{&name, nullptr};
    EXPECT_THROW(EnumWindows(
                     [](HWND, LPARAM p) -> BOOL {
                         auto* probe = reinterpret_cast<Probe*>(p);
                         // Fills the enumeration's answers for the name.
                         probe->seen = GetPropA(nullptr, probe->name->c_str());
                         throw Thrown();
                     },
                     reinterpret_cast<LPARAM>(&probe)),
                 Thrown);
    // Outside any enumeration the window itself answers, not a snapshot.
    ASSERT_TRUE(SetPropA(H(w), name.c_str(), Value(2)));
    EXPECT_EQ(GetPropA(H(w), name.c_str()), Value(2));
    EXPECT_EQ(RemovePropA(H(w), name.c_str()), Value(2));
    EXPECT_EQ(GetPropA(H(w), name.c_str()), nullptr);
}

TEST_F(Windows, AnInnerEnumerationThatThrowsGivesTheOuterOneBackItsSnapshot)
{
    const Window w = Make();
    const std::string name = "EnumNested." + std::to_string(w);
    ASSERT_TRUE(SetPropA(H(w), name.c_str(), Value(1)));
    struct Probe {
        Window w;
        const std::string* name;
        HANDLE before = nullptr, after = nullptr;
        bool caught = false;
    } probe{w, &name};
    EnumWindows(
        [](HWND, LPARAM p) -> BOOL {
            auto* probe = reinterpret_cast<Probe*>(p);
            probe->before = GetPropA(H(probe->w), probe->name->c_str());
            SetPropA(H(probe->w), probe->name->c_str(), Value(2));
            try {
                EnumWindows([](HWND, LPARAM) -> BOOL { throw Thrown(); }, 0);
            } catch (const Thrown&) {
                probe->caught = true;
            }
            // Still the outer enumeration: its own snapshot answers.
            probe->after = GetPropA(H(probe->w), probe->name->c_str());
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&probe));
    EXPECT_TRUE(probe.caught);
    EXPECT_EQ(probe.before, Value(1));
    EXPECT_EQ(probe.after, Value(1)) << "the outer enumeration lost its snapshot";
    EXPECT_EQ(GetPropA(H(w), name.c_str()), Value(2));
}

namespace {

enum class Scene { Unmapped, Mapped, UnmappedIconic, ApplicationWindowOfAMappedForm, ApplicationWindowOfAHiddenForm };

struct ShowCase {
    const char* name;
    Scene scene;
    BOOL wasVisible;
};

void PrintTo(const ShowCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShowWindowResult : public Windows, public testing::WithParamInterface<ShowCase> {};

}  // namespace

// Win32 answers whether the window was visible before the call; a minimized
// window is visible there.
TEST_P(ShowWindowResult, IsWhetherTheWindowWasVisible)
{
    const Scene scene = GetParam().scene;
    const Window w = Make();
    Window target = w;
    if (scene == Scene::ApplicationWindowOfAMappedForm || scene == Scene::ApplicationWindowOfAHiddenForm) {
        const Window form = Make();
        const long id = static_cast<long>(form);
        XChangeProperty(d_, w, XInternAtom(d_, x11::kMainFormProperty, False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&id), 1);
        target = form;
    }
    if (scene == Scene::Mapped || scene == Scene::ApplicationWindowOfAMappedForm) XMapWindow(d_, target);
    if (scene == Scene::UnmappedIconic) {
        const long state[2] = {IconicState, 0};
        const Atom wmState = XInternAtom(d_, "WM_STATE", False);
        XChangeProperty(d_, target, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
    }
    XSync(d_, False);

    EXPECT_EQ(ShowWindow(H(w), SW_RESTORE), GetParam().wasVisible);
    XSync(d_, False);
    EXPECT_TRUE(Mapped(target)) << "restored";
    if (target != w) {
        EXPECT_FALSE(Mapped(w)) << "the application window itself stays unmapped";
    }
    EXPECT_EQ(ShowWindow(H(w), SW_RESTORE), TRUE) << "visible now";
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, ShowWindowResult,
    testing::Values(ShowCase{"Unmapped", Scene::Unmapped, FALSE}, ShowCase{"Mapped", Scene::Mapped, TRUE},
                    ShowCase{"UnmappedIconic", Scene::UnmappedIconic, TRUE},
                    ShowCase{"ApplicationWindowOfAMappedForm", Scene::ApplicationWindowOfAMappedForm, TRUE},
                    ShowCase{"ApplicationWindowOfAHiddenForm", Scene::ApplicationWindowOfAHiddenForm, FALSE}),
    [](const testing::TestParamInfo<ShowCase>& i) { return std::string(i.param.name); });

TEST_F(Windows, ShowWindowOnAWindowThatIsGoneFails)
{
    const Window w = Make();
    XDestroyWindow(d_, w);
    made_.clear();
    XSync(d_, False);
    SetLastError(0);
    EXPECT_EQ(ShowWindow(H(w), SW_RESTORE), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}
