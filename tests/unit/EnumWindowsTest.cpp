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
#include <vector>

namespace {

// Drives the Win32 calls against a live X server and checks them both through those calls and by
// asking the server directly. Test windows are made with Xlib on the shared display, and their ids
// are turned into the handles that the property, enumeration and show calls take. While an
// enumeration runs, property reads for its windows come from a snapshot, which must end with that
// enumeration even when the callback throws. Xlib buffers requests, so XSync stands where the
// server must have acted before the next look.
HWND H(Window w)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w));
}

// The number itself is carried in the handle and is not an address. Value(0) equals the null
// handle, which is how the tables below write "no such property".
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
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // display without checking it.
        ASSERT_NE(d_, nullptr);
    }
    void TearDown() override
    {
        // A test that destroys one of its windows itself must also take it out of made_, or it
        // would be destroyed a second time here.
        for (Window w : made_) XDestroyWindow(d_, w);
        XSync(d_, False);
    }
    Window Make()
    {
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        // The mask names the one attribute that is read from attrs; the zeroes in its other
        // members have no effect.
        const Window w = XCreateWindow(d_, DefaultRootWindow(d_), 0, 0, 10, 10, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect, &attrs);
        made_.push_back(w);
        XSync(d_, False);
        return w;
    }
    bool Mapped(Window w)
    {
        XWindowAttributes attrs{};
        // A failed query counts as not mapped. A window that is mapped under an unmapped ancestor
        // (IsUnviewable) counts as mapped.
        return XGetWindowAttributes(d_, w, &attrs) && attrs.map_state != IsUnmapped;
    }

    Display* d_ = nullptr;
    std::vector<Window> made_;
};

// A type of its own, so that EXPECT_THROW accepts the callback's exception and not some other
// runtime_error from the layer.
struct Thrown : std::runtime_error {
    Thrown() : std::runtime_error("from the callback") {}
};

}  // namespace

TEST_F(Windows, ACallbackThatThrowsLeavesNoEnumerationBehind)
{
    const Window w = Make();
    // The window id keeps the name apart from those of other windows in use, which matters because
    // the index of a name is kept on the root window that they share.
    const std::string name = "EnumThrows." + std::to_string(w);
    ASSERT_TRUE(SetPropA(H(w), name.c_str(), Value(1)));
    struct Probe {
        const std::string* name;
        HANDLE seen;
    } probe{&name, nullptr};
    // EnumWindows takes a plain function pointer, so the lambda captures nothing and reaches the
    // probe through the LPARAM.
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
    // The value went from 1 to 2 after the throw, so a snapshot left behind would still answer 1.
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
            // This read must come before the write below: it gives the outer enumeration its
            // answer for the name while the value is still 1.
            probe->before = GetPropA(H(probe->w), probe->name->c_str());
            // Changes the window's property but not the answer already held, so from here on the
            // snapshot (1) and the window (2) can be told apart.
            SetPropA(H(probe->w), probe->name->c_str(), Value(2));
            try {
                // Throws at its first window, so the inner enumeration ends by unwinding through
                // EnumWindows and not by a normal return.
                EnumWindows([](HWND, LPARAM) -> BOOL { throw Thrown(); }, 0);
            } catch (const Thrown&) {
                probe->caught = true;
            }
            // Still the outer enumeration: its own snapshot answers.
            probe->after = GetPropA(H(probe->w), probe->name->c_str());
            // One pass is enough. Going on would run the probe again for the next window and
            // overwrite what the first pass found.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&probe));
    EXPECT_TRUE(probe.caught);
    EXPECT_EQ(probe.before, Value(1));
    EXPECT_EQ(probe.after, Value(1)) << "the outer enumeration lost its snapshot";
    // With the outer enumeration over, the window answers with the 2 written during it.
    EXPECT_EQ(GetPropA(H(w), name.c_str()), Value(2));
}

namespace {

// In the two application window scenes the handle passed to ShowWindow belongs to a window that
// names another one as its main form, and it is the form that is shown and asked about.
enum class Scene { Unmapped, Mapped, UnmappedIconic, ApplicationWindowOfAMappedForm, ApplicationWindowOfAHiddenForm };

struct ShowCase {
    const char* name;
    Scene scene;
    BOOL wasVisible;
};

// GoogleTest finds this by argument lookup and prints the case by name; without it the struct
// would be printed as raw bytes.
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
    // The window whose map state counts: w itself, or the form once one is attached.
    Window target = w;
    if (scene == Scene::ApplicationWindowOfAMappedForm || scene == Scene::ApplicationWindowOfAHiddenForm) {
        const Window form = Make();
        // Xlib takes format 32 data as an array of C long, even where long has 64 bits, so the id
        // is widened first and its address passed.
        const long id = static_cast<long>(form);
        XChangeProperty(d_, w, XInternAtom(d_, x11::kMainFormProperty, False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&id), 1);
        target = form;
    }
    // Maps the form and not the application window, which must stay unmapped throughout.
    if (scene == Scene::Mapped || scene == Scene::ApplicationWindowOfAMappedForm) XMapWindow(d_, target);
    if (scene == Scene::UnmappedIconic) {
        // WM_STATE holds the state and the icon window, here none. It is written by hand because
        // no window manager looks after these windows. The window stays unmapped, so this property
        // alone sets the scene apart from Unmapped and turns the expected answer from FALSE to
        // TRUE.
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
    // The first call left the target mapped, so the second answers TRUE in every scene, also in
    // those where the first answered FALSE.
    EXPECT_EQ(ShowWindow(H(w), SW_RESTORE), TRUE) << "visible now";
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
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
    // The only window made is already gone, so TearDown must not destroy it again.
    made_.clear();
    XSync(d_, False);
    // Clears an error left by an earlier call, so that the code checked below can only come from
    // ShowWindow.
    SetLastError(0);
    EXPECT_EQ(ShowWindow(H(w), SW_RESTORE), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

namespace {

// What another client of the server does to the property or its index after
// our SetPropA(listed, name, 1111), and what the enumeration must answer.
enum class Meddling { Nothing, DeletesTheProperty, ChangesTheValue, ListsAnUnmarkedWindow, ReplacesTheIndexWithJunk };

// The expected values from GetPropA for the two windows, with 0 for no property. listedAnswer
// holds both during the enumeration and after it, while otherAnswer is checked during it only.
struct IndexCase {
    const char* name;
    Meddling meddling;
    std::intptr_t listedAnswer, otherAnswer;
};

void PrintTo(const IndexCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropertyIndex : public Windows, public testing::WithParamInterface<IndexCase> {};

}  // namespace

TEST_P(PropertyIndex, IsAHintCheckedAgainstEachWindow)
{
    const Window listed = Make(), other = Make();
    const std::string name = "EnumIndex." + std::to_string(listed);
    ASSERT_TRUE(SetPropA(H(listed), name.c_str(), Value(1111)));

    // A second connection plays the other client, so its changes reach the server without passing
    // through our SetPropA and RemovePropA.
    Display* peer = XOpenDisplay(nullptr);
    ASSERT_NE(peer, nullptr);
    const Atom property = XInternAtom(peer, name.c_str(), False);
    // The index is a property of the root window whose name ends in the indexed name; its entries
    // are the ids of windows that carry that property.
    const Atom index = XInternAtom(peer, ("_PLATFORM_PROPERTY_INDEX:" + name).c_str(), False);
    const long junk = 2222, otherId = static_cast<long>(other);
    switch (GetParam().meddling) {
    case Meddling::Nothing: break;
    case Meddling::DeletesTheProperty: XDeleteProperty(peer, listed, property); break;
    case Meddling::ChangesTheValue:
        XChangeProperty(peer, listed, property, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&junk), 1);
        break;
    case Meddling::ListsAnUnmarkedWindow:
        // Appending requires the type and format the index already has, window ids of 32 bits, or
        // the server refuses the request. The index then lists both windows, though only one has
        // the property.
        XChangeProperty(peer, DefaultRootWindow(peer), index, XA_WINDOW, 32, PropModeAppend,
                        reinterpret_cast<const unsigned char*>(&otherId), 1);
        break;
    case Meddling::ReplacesTheIndexWithJunk:
        // Type and format change as well as the content, so the index no longer lists any window.
        // The listed window must still answer 1111, so an unusable index may not be taken as "no
        // window has it".
        XChangeProperty(peer, DefaultRootWindow(peer), index, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>("junk"), 4);
        break;
    }
    // The server keeps no order between requests of two connections, so the changes must be
    // finished here before our own connection enumerates.
    XSync(peer, False);
    XCloseDisplay(peer);

    struct Probe {
        Window listed, other;
        const std::string* name;
        HANDLE listedAnswer = nullptr, otherAnswer = nullptr;
    } probe{listed, other, &name};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* probe = reinterpret_cast<Probe*>(p);
            if (w == H(probe->listed)) probe->listedAnswer = GetPropA(w, probe->name->c_str());
            if (w == H(probe->other)) probe->otherAnswer = GetPropA(w, probe->name->c_str());
            // Goes on to the end, since the two windows are handed over in separate calls.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&probe));
    EXPECT_EQ(probe.listedAnswer, Value(GetParam().listedAnswer));
    EXPECT_EQ(probe.otherAnswer, Value(GetParam().otherAnswer));
    // Outside an enumeration each window answers for itself.
    EXPECT_EQ(GetPropA(H(listed), name.c_str()), Value(GetParam().listedAnswer));
    // The index lives on the root window and outlasts the test's windows, so the property is taken
    // off while its window still exists.
    RemovePropA(H(listed), name.c_str());
}

// A deleted property answers 0 although the index still lists its window, and a changed one
// answers 2222 although we set 1111. The unmarked window answers 0 even when listed.
INSTANTIATE_TEST_SUITE_P(
    Meddlings, PropertyIndex,
    testing::Values(IndexCase{"Nothing", Meddling::Nothing, 1111, 0},
                    IndexCase{"PropertyDeletedBehindItsBack", Meddling::DeletesTheProperty, 0, 0},
                    IndexCase{"ValueChangedBehindItsBack", Meddling::ChangesTheValue, 2222, 0},
                    IndexCase{"ForgedEntryForAnUnmarkedWindow", Meddling::ListsAnUnmarkedWindow, 1111, 0},
                    IndexCase{"IndexReplacedWithJunk", Meddling::ReplacesTheIndexWithJunk, 1111, 0}),
    [](const testing::TestParamInfo<IndexCase>& i) { return std::string(i.param.name); });

TEST_F(Windows, RemovePropADropsItsIndexEntryAndThoseOfGoneWindows)
{
    const Window stays = Make(), leaves = Make(), dies = Make();
    const std::string name = "EnumUnlist." + std::to_string(stays);
    for (Window w : {stays, leaves, dies}) ASSERT_TRUE(SetPropA(H(w), name.c_str(), Value(1111)));
    XDestroyWindow(d_, dies);
    // dies was made last, so it is the last entry of made_.
    made_.pop_back();
    XSync(d_, False);
    // This one removal has two entries to drop: that of leaves, which it names, and that of dies,
    // whose window no longer exists.
    EXPECT_EQ(RemovePropA(H(leaves), name.c_str()), Value(1111));
    const Atom index = XInternAtom(d_, ("_PLATFORM_PROPERTY_INDEX:" + name).c_str(), False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // The call also succeeds for a property that does not exist, and then gives type 0 and no
    // data; hence the separate check of data.
    ASSERT_EQ(XGetWindowProperty(d_, DefaultRootWindow(d_), index, 0, 1024, False, XA_WINDOW, &type, &format, &n,
                                 &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    // Format 32 data comes back as an array of C long, one element for each 32-bit item, so n
    // counts elements and not bytes. The ids are copied because data is freed next.
    std::vector<unsigned long> entries(reinterpret_cast<unsigned long*>(data),
                                       reinterpret_cast<unsigned long*>(data) + n);
    XFree(data);
    EXPECT_EQ(entries, std::vector<unsigned long>{stays});
    RemovePropA(H(stays), name.c_str());
    // The old pointer has been freed; resetting it keeps the last XFree to what this second read
    // returns.
    data = nullptr;
    XGetWindowProperty(d_, DefaultRootWindow(d_), index, 0, 1024, False, XA_WINDOW, &type, &format, &n, &after, &data);
    EXPECT_EQ(type, static_cast<Atom>(0)) << "the last entry takes the index with it";
    if (data) XFree(data);
}

// A callback may ask about any window, not only the one it was handed, and
// about several names, even through one buffer it rewrites: only windows of
// the snapshot are answered from it, and each answer is the named property's.
TEST_F(Windows, CallbacksMayAskAboutOtherWindowsAndNames)
{
    const Window first = Make(), second = Make();
    const std::string a = "EnumAskA." + std::to_string(first), b = "EnumAskB." + std::to_string(first);
    ASSERT_TRUE(SetPropA(H(first), a.c_str(), Value(1111)));
    ASSERT_TRUE(SetPropA(H(second), b.c_str(), Value(3333)));
    struct Probe {
        Display* d;
        Window first, second, late = 0;
        std::string a, b;
        std::vector<HANDLE> answers;
        bool asked = false;
    } probe{d_, first, second, 0, a, b, {}, false};
    EnumWindows(
        [](HWND, LPARAM p) -> BOOL {
            auto* probe = reinterpret_cast<Probe*>(p);
            // All the questions are asked in the first call, whichever window that is for; later
            // calls only let the enumeration run out.
            if (probe->asked) return TRUE;
            probe->asked = true;
            // Made after the snapshot: it must answer for itself.
            probe->late = XCreateSimpleWindow(probe->d, DefaultRootWindow(probe->d), 0, 0, 1, 1, 0, 0, 0);
            XSync(probe->d, False);
            SetPropA(H(probe->late), probe->a.c_str(), Value(4444));
            // The two names have the same length, so the rewrite below leaves the text at the same
            // address. An answer remembered by pointer and not by content would then be that of
            // the wrong name.
            std::string buffer = probe->a;
            probe->answers.push_back(GetPropA(H(probe->first), buffer.c_str()));
            probe->answers.push_back(GetPropA(H(probe->second), buffer.c_str()));
            probe->answers.push_back(GetPropA(H(probe->late), buffer.c_str()));
            buffer.replace(0, buffer.size(), probe->b);
            probe->answers.push_back(GetPropA(H(probe->first), buffer.c_str()));
            probe->answers.push_back(GetPropA(H(probe->second), buffer.c_str()));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&probe));
    // The late window was made without Make, so it is handed to TearDown here.
    if (probe.late) made_.push_back(probe.late);
    // In the order asked: name a on first (1111), second (none) and late (4444), then name b on
    // first (none) and second (3333).
    EXPECT_EQ(probe.answers, (std::vector<HANDLE>{Value(1111), nullptr, Value(4444), nullptr, Value(3333)}));
    if (probe.late) RemovePropA(H(probe.late), a.c_str());
    RemovePropA(H(first), a.c_str());
    RemovePropA(H(second), b.c_str());
}
