// End-to-end cases with real copies of the Linux build, seen through X as a
// peer sees them: the application window and its properties, the window
// manager's view (WM_STATE, _NET_ACTIVE_WINDOW, _NET_CLIENT_LIST), the named
// mutex, exit codes. Input is real (XTest). Every wait has a deadline.
//     e2e_driver /path/guarded-app /path/guarded-test-app
#include <windows.h>  // our layer: the named mutex, as a peer would open it

#include <gtest/gtest.h>

#include "XPeer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

Display* gDisplay = nullptr;

namespace {

std::string gApp, gTestApp;
constexpr int kDeadlineMs = 30000;
constexpr char kDefaultName[] = "HogeHogeApp123";

template <class Pred>
bool WaitUntil(Pred pred, int ms = kDeadlineMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string UniqueName(const char* what)
{
    static int counter = 0;
    return "E2E." + std::to_string(getpid()) + "." + std::to_string(++counter) + "." + what;
}

int IgnoreXErrors(Display*, XErrorEvent*)
{
    return 0;  // windows of the copies come and go while we look
}

Window Root()
{
    return DefaultRootWindow(gDisplay);
}

std::string Title(Window w)
{
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string s;
    if (XGetWindowProperty(gDisplay, w, A("_NET_WM_NAME"), 0, 1024, False, A("UTF8_STRING"), &actual, &format, &n,
                           &after, &data) == Success &&
        data)
        s.assign(reinterpret_cast<char*>(data), n);
    if (data) XFree(data);
    return s;
}

// One started copy; a copy still running when the test ends is killed.
class Copy {
public:
    explicit Copy(const std::string& exe, std::vector<std::string> args = {})
    {
        args.insert(args.begin(), exe);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "cannot start " << exe;
            pid_ = 0;
        }
    }
    ~Copy()
    {
        if (pid_ && Running()) Kill9();
    }
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running()
    {
        if (!pid_ || exited_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return !exited_;
    }
    // The exit code, or -1 when it did not end in time.
    int WaitExit()
    {
        return WaitUntil([&] { return !Running(); }) ? code_ : -1;
    }
    void Kill9()
    {
        kill(pid_, SIGKILL);
        WaitExit();
    }

private:
    pid_t pid_ = 0;
    bool exited_ = false;
    int code_ = -1;
};

// The copy's application window: a child of the root that publishes a main form.
Window AppWindow(Copy& c)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(gDisplay, Root(), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i)
            if (Long(children[i], "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(c.Pid()) &&
                Long(children[i], "_PLATFORM_MAIN_FORM", XA_WINDOW))
                found = children[i];
        XFree(children);
    }
    return found;
}

Window MainForm(Copy& c)
{
    Window app = AppWindow(c);
    return app ? Long(app, "_PLATFORM_MAIN_FORM", XA_WINDOW) : 0;
}

long Mark(Window w, const std::string& name)
{
    return w ? static_cast<long>(Long(w, name.c_str(), XA_CARDINAL)) : 0;
}

long WmState(Window w)
{
    return static_cast<long>(Long(w, "WM_STATE", A("WM_STATE"), WithdrawnState));
}

Window ActiveWindow()
{
    return Long(Root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
}

// The dialogs the window manager manages for a copy.
std::vector<Window> Dialogs(Copy& c)
{
    std::vector<Window> out;
    for (unsigned long w : Longs(Root(), "_NET_CLIENT_LIST", XA_WINDOW))
        if (Long(w, "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(c.Pid()) &&
            Long(w, "_NET_WM_WINDOW_TYPE", XA_ATOM) == A("_NET_WM_WINDOW_TYPE_DIALOG"))
            out.push_back(w);
    return out;
}

bool MutexExists(const std::string& name)
{
    HANDLE h = CreateMutexA(nullptr, FALSE, name.c_str());
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (h) CloseHandle(h);
    return existed;
}

void WaitMarked(Copy& c, const std::string& name)
{
    ASSERT_TRUE(WaitUntil([&] { return Mark(AppWindow(c), name) == 1111 && WmState(MainForm(c)) == NormalState; }))
        << "the first copy never marked its application window with " << name;
}

Window WaitDialog(Copy& c)
{
    Window dialog = 0;
    WaitUntil([&] {
        auto d = Dialogs(c);
        dialog = d.empty() ? 0 : d.front();
        return dialog && WmState(dialog) == NormalState;
    });
    return dialog;
}

void PressKey(KeySym key)
{
    const KeyCode code = XKeysymToKeycode(gDisplay, key);
    XTestFakeKeyEvent(gDisplay, code, True, CurrentTime);
    XTestFakeKeyEvent(gDisplay, code, False, CurrentTime);
    XFlush(gDisplay);
}

// A real key press, as the user pressing Enter on the focused dialog's OK.
void PressOk(Window dialog)
{
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == dialog; })) << "the dialog never got the focus";
    PressKey(XK_Return);
}

// QUIRK: openbox (3.6) under a burst of new windows can stop handling the
// map requests it has already read until another event arrives; a property
// change on the root window, which it watches, wakes it.
void NudgeWindowManager()
{
    static long counter = 0;
    ++counter;
    XChangeProperty(gDisplay, Root(), A("_E2E_NUDGE"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&counter), 1);
    XFlush(gDisplay);
}

void Close(Copy& c)
{
    // The close request as the guard itself sends it.
    PostMessageA(reinterpret_cast<HWND>(AppWindow(c)), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(c.WaitExit(), 0);
}

}  // namespace

TEST(FirstCopy, MarksItsApplicationWindowAndIsCentredAt96Dpi)
{
    Copy first(gApp);
    WaitMarked(first, kDefaultName);
    Window main = MainForm(first);
    EXPECT_EQ(Title(main), "Form1");
    EXPECT_TRUE(MutexExists(kDefaultName));
    EXPECT_TRUE(first.Running());
    EXPECT_TRUE(Dialogs(first).empty());
    // Never mapped, and the group leader of the application's windows.
    XWindowAttributes attrs{};
    XGetWindowAttributes(gDisplay, AppWindow(first), &attrs);
    EXPECT_EQ(attrs.map_state, IsUnmapped);
    XWMHints* hints = XGetWMHints(gDisplay, main);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE(hints->flags & WindowGroupHint);
    EXPECT_EQ(hints->window_group, AppWindow(first));
    XFree(hints);

    Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(gDisplay, main, &root, &x, &y, &w, &h, &border, &depth);
    EXPECT_EQ(w, 370u);
    EXPECT_EQ(h, 230u);
    Window child = 0;
    XTranslateCoordinates(gDisplay, main, Root(), 0, 0, &x, &y, &child);
    const int screenW = DisplayWidth(gDisplay, DefaultScreen(gDisplay));
    const int screenH = DisplayHeight(gDisplay, DefaultScreen(gDisplay));
    // Centred as a whole window: the frame shifts the client by its border and title bar.
    EXPECT_NEAR(x + 370 / 2, screenW / 2, 10);
    EXPECT_NEAR(y + 230 / 2, screenH / 2, 30);

    Close(first);
    EXPECT_FALSE(MutexExists(kDefaultName));
}

class SecondCopy : public testing::TestWithParam<bool> {};

TEST_P(SecondCopy, ShowsOneDialogThenHandsOverToTheFirstCopyAndEnds)
{
    const bool minimized = GetParam();
    Copy first(gApp);
    WaitMarked(first, kDefaultName);
    Window firstApp = AppWindow(first), firstMain = MainForm(first);
    if (minimized) {
        XIconifyWindow(gDisplay, firstMain, DefaultScreen(gDisplay));
        XFlush(gDisplay);
        ASSERT_TRUE(WaitUntil([&] { return WmState(firstMain) == IconicState; }));
    }

    Copy second(gApp);
    Window dialog = WaitDialog(second);
    ASSERT_NE(dialog, 0u) << "the second copy showed no dialog";
    EXPECT_EQ(Dialogs(second).size(), 1u);
    EXPECT_EQ(Title(dialog), "guarded-app");
    EXPECT_EQ(Mark(AppWindow(second), kDefaultName), 0) << "a duplicate never marks its window";
    // Nothing happens to the first copy until OK.
    EXPECT_EQ(WmState(firstMain), minimized ? IconicState : NormalState);
    EXPECT_NE(ActiveWindow(), firstMain);

    PressOk(dialog);
    EXPECT_EQ(second.WaitExit(), 0);
    EXPECT_TRUE(WaitUntil([&] { return WmState(firstMain) == NormalState && ActiveWindow() == firstMain; }))
        << "state " << WmState(firstMain) << ", active " << ActiveWindow() << ", main " << firstMain;
    EXPECT_EQ(Mark(firstApp, kDefaultName), 1111);
    EXPECT_TRUE(first.Running());
    Close(first);
}

INSTANTIATE_TEST_SUITE_P(FirstCopy, SecondCopy, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Minimized" : "Normal"; });

TEST(Names, CopiesWithDifferentNamesDoNotSeeEachOther)
{
    const std::string a = UniqueName("a"), b = UniqueName("b");
    Copy x(gTestApp, {"--name", a});
    Copy y(gTestApp, {"--name", b});
    WaitMarked(x, a);
    WaitMarked(y, b);
    EXPECT_TRUE(Dialogs(x).empty());
    EXPECT_TRUE(Dialogs(y).empty());
    Close(x);
    Close(y);
}

TEST(Names, DuplicateWithoutHandlerClosesWithoutADialog)
{
    const std::string name = UniqueName("nohandler");
    Copy first(gTestApp, {"--name", name});
    WaitMarked(first, name);
    Copy second(gTestApp, {"--name", name, "--no-handler"});
    bool dialogSeen = false;
    WaitUntil([&] {
        dialogSeen = dialogSeen || !Dialogs(second).empty();
        return !second.Running();
    });
    EXPECT_FALSE(dialogSeen);
    EXPECT_EQ(second.WaitExit(), 0);
    EXPECT_TRUE(first.Running());
    Close(first);
}

TEST(Mutex, LivesWhileADuplicateRunsAfterTheFirstCopyEnded)
{
    const std::string name = UniqueName("late");
    Copy first(gTestApp, {"--name", name});
    WaitMarked(first, name);
    Copy second(gTestApp, {"--name", name});
    Window dialog = WaitDialog(second);
    ASSERT_NE(dialog, 0u);
    Close(first);
    EXPECT_TRUE(MutexExists(name)) << "the duplicate's handle keeps it";
    PressOk(dialog);
    EXPECT_EQ(second.WaitExit(), 0);
    EXPECT_FALSE(MutexExists(name));
}

TEST(Mutex, AfterKill9OfTheFirstCopyANewCopyIsAFirstCopy)
{
    const std::string name = UniqueName("killed");
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Copy first(gTestApp, {"--name", name});
        WaitMarked(first, name);
        first.Kill9();
        Copy next(gTestApp, {"--name", name});
        WaitMarked(next, name);
        EXPECT_TRUE(Dialogs(next).empty());
        Close(next);
    }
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

TEST(Storm, OfManyCopiesStartedAtOnceExactlyOneSurvives)
{
    constexpr int kRounds = 10, kCopies = 50;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string name = UniqueName("storm");
        std::vector<std::unique_ptr<Copy>> copies;
        for (int i = 0; i < kCopies; ++i) copies.push_back(std::make_unique<Copy>(gTestApp, std::vector<std::string>{"--name", name}));

        // Dismiss every dialog as it comes, until all copies but one have ended.
        // With dozens of dialogs appearing, a key press can land on a dialog
        // that took the focus a moment ago; closing each dialog by its own
        // window (as its close button does) cannot cross between copies.
        std::vector<int> dialogsSeen(kCopies, 0);
        std::vector<std::chrono::steady_clock::time_point> answered(kCopies);
        const bool settled = WaitUntil(
            [&] {
                NudgeWindowManager();
                int running = 0;
                for (int i = 0; i < kCopies; ++i) {
                    if (!copies[i]->Running()) continue;
                    ++running;
                    auto dialogs = Dialogs(*copies[i]);
                    dialogsSeen[i] = std::max<int>(dialogsSeen[i], static_cast<int>(dialogs.size()));
                    if (dialogs.size() != 1 || WmState(dialogs[0]) != NormalState) continue;
                    if (std::chrono::steady_clock::now() - answered[i] < std::chrono::seconds(2)) continue;
                    CloseByWindowManagerProtocol(dialogs[0]);
                    answered[i] = std::chrono::steady_clock::now();
                }
                return running == 1;
            },
            180000);
        ASSERT_TRUE(settled) << "copies did not settle";
        int survivor = -1;
        for (int i = 0; i < kCopies; ++i) {
            if (copies[i]->Running()) {
                survivor = i;
                continue;
            }
            EXPECT_EQ(copies[i]->WaitExit(), 0) << "copy " << i;
            EXPECT_EQ(dialogsSeen[i], 1) << "copy " << i << " showed " << dialogsSeen[i] << " dialogs";
            EXPECT_NE(answered[i], std::chrono::steady_clock::time_point()) << "copy " << i << " ended unanswered";
        }
        ASSERT_GE(survivor, 0);
        EXPECT_EQ(dialogsSeen[survivor], 0);
        EXPECT_EQ(Mark(AppWindow(*copies[survivor]), name), 1111);
        // The only marked window on the display.
        int marked = 0;
        std::pair<const std::string*, int*> query(&name, &marked);
        EnumWindows(
            [](HWND w, LPARAM data) -> BOOL {
                auto* p = reinterpret_cast<std::pair<const std::string*, int*>*>(data);
                if (GetPropA(w, p->first->c_str()) == reinterpret_cast<HANDLE>(1111)) ++*p->second;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&query));
        EXPECT_EQ(marked, 1);
        Close(*copies[survivor]);
        EXPECT_FALSE(MutexExists(name));
    }
}

TEST(Startup, MissingFormResourceIsReportedAndExitsNonZero)
{
    Copy copy(gTestApp, {"--missing-resource"});
    Window dialog = 0;
    ASSERT_TRUE(WaitUntil([&] {
        for (unsigned long w : Longs(Root(), "_NET_CLIENT_LIST", XA_WINDOW))
            if (Long(w, "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(copy.Pid())) dialog = w;
        return dialog && WmState(dialog) == NormalState;
    })) << "no error dialog";
    PressOk(dialog);
    const int code = copy.WaitExit();
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1);
}

TEST(MainForm, ClickingButton1ChangesNothing)
{
    Copy first(gApp);
    WaitMarked(first, kDefaultName);
    Window main = MainForm(first);
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == main; }));
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(gDisplay, main, Root(), 19 + 37, 13 + 12, &x, &y, &child);
    const auto clientsBefore = Longs(Root(), "_NET_CLIENT_LIST", XA_WINDOW);
    XTestFakeMotionEvent(gDisplay, DefaultScreen(gDisplay), x, y, CurrentTime);
    XTestFakeButtonEvent(gDisplay, 1, True, CurrentTime);
    XTestFakeButtonEvent(gDisplay, 1, False, CurrentTime);
    XSync(gDisplay, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // no event to wait for: nothing must happen
    EXPECT_EQ(Longs(Root(), "_NET_CLIENT_LIST", XA_WINDOW), clientsBefore);
    EXPECT_EQ(Title(main), "Form1");
    EXPECT_EQ(Mark(AppWindow(first), kDefaultName), 1111);
    EXPECT_TRUE(first.Running());
    Close(first);
}

TEST(MainForm, IsScaledToXftDpi)
{
    // GTK reads Xft.dpi from the root window's resources when a copy starts.
    auto setResources = [](const std::string& text) {
        XChangeProperty(gDisplay, Root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        XSync(gDisplay, False);
    };
    setResources("Xft.dpi:\t144\n");
    const std::string name = UniqueName("scaled");
    Copy copy(gTestApp, {"--name", name});
    WaitMarked(copy, name);
    XDeleteProperty(gDisplay, Root(), XA_RESOURCE_MANAGER);
    XSync(gDisplay, False);

    Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    ASSERT_TRUE(WaitUntil([&] {
        XGetGeometry(gDisplay, MainForm(copy), &root, &x, &y, &w, &h, &border, &depth);
        return w == 555u && h == 345u;
    })) << w << "x" << h;
    Close(copy);
}

int main(int argc, char** argv)
{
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
    return RUN_ALL_TESTS();
}
