// Our Win32 layer on Linux as its callers use it: BOOLs read the Win32 way
// (any non-zero value is true), and messages sent to another process and
// answered by its message dispatch, or not answered by a stopped process.
#include <windows.h>

// Before X11, whose macros (None) clash with GoogleTest's names.
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "HiddenWindow.h"
#include "Probes.h"

#include <X11/Xlib.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Exercises a Win32 API layer over X11 from the caller's side, with real X windows and, for sent
// messages, a second process. Peer starts this same executable filtered to SendPeer.Serve, which
// writes its two window handles into an inherited pipe and then pumps messages until it is killed,
// told to quit or out of time. Send makes one timed call and returns its outcome, last error and
// result together for the tests to compare. The remaining tests open an X connection of their own
// to make or destroy windows, or use mutexes and enumeration directly.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Messages the peer understands on its hidden window.
constexpr UINT kCompute = WM_USER + 1;  // answers a function of msg, wParam, lParam
constexpr UINT kQuit = WM_USER + 2;

// The peer's handler and the test both run this, so a lost or altered argument shows as a
// different answer. The product is taken in the unsigned WPARAM, where overflow wraps instead of
// being undefined. For w = 7, l = 8 and kCompute = 1025: 21 ^ 8 = 29, and 29 ^ 1025 = 1052.
LRESULT Computed(UINT msg, WPARAM w, LPARAM l)
{
    return static_cast<LRESULT>(w * 3) ^ l ^ static_cast<LRESULT>(msg);
}

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The id of a window that existed on d and is gone, as the server knows it.
Window DestroyedWindow(Display* d)
{
    const Window gone = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(d, gone);
    // Waits until the server has carried out both requests, so other connections find the id dead
    // too. The id comes from d's own range, so keep d open while using it.
    XSync(d, False);
    return gone;
}

// A copy of this test program running the real backend's message loop, with
// a hidden window that answers kCompute; started again for each test.
class Peer {
public:
    // Failure at any step leaves hidden_ null, which the fixture's SetUp turns into a failed test.
    Peer()
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        // The pipe is made without close-on-exec and the spawn has no file actions, so the child
        // holds the write end under the same number.
        const std::string fd = "SEND_PEER_FD=" + std::to_string(fds[1]);
        // The variable goes only into this copy: setting it in the parent's environment would make
        // SendPeer.Serve run there too instead of skipping. The entries are borrowed pointers, so
        // fd must outlive the spawn.
        std::vector<char*> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        env.push_back(const_cast<char*>(fd.c_str()));
        env.push_back(nullptr);
        char self[] = "/proc/self/exe";
        char filter[] = "--gtest_filter=SendPeer.Serve";
        char* argv[] = {self, filter, nullptr};
        if (posix_spawn(&pid_, self, nullptr, nullptr, argv, env.data()) != 0) pid_ = 0;
        // Must come before the read: with the parent's write end still open, a child that dies
        // without writing would leave the read blocked forever instead of at end of file.
        close(fds[1]);
        unsigned long windows[2] = {0, 0};
        if (read(fds[0], windows, sizeof windows) == sizeof windows) {
            hidden_ = reinterpret_cast<HWND>(windows[0]);
            app_ = reinterpret_cast<HWND>(windows[1]);
        }
        close(fds[0]);
    }
    ~Peer()
    {
        // kill with pid 0 would signal this process's whole group. SIGKILL also ends a peer that
        // is still stopped.
        if (!pid_) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    HWND Hidden() const { return hidden_; }
    HWND App() const { return app_; }
    void Stop() const { kill(pid_, SIGSTOP); }
    void Continue() const { kill(pid_, SIGCONT); }

private:
    pid_t pid_ = 0;
    HWND hidden_ = nullptr, app_ = nullptr;
};

struct Sent {
    LRESULT ok;
    DWORD error;
    DWORD_PTR result;
};

// The last error is cleared first so that an old code cannot pass for this call's. The result
// starts at a marker value, which shows whether the call wrote to it. Braced initializers are
// evaluated left to right, after the call has returned.
Sent Send(HWND w, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs)
{
    SetLastError(ERROR_SUCCESS);
    DWORD_PTR result = 0xDEADBEEF;
    const LRESULT ok = SendMessageTimeoutA(w, msg, wParam, lParam, flags, timeoutMs, &result);
    return {ok, GetLastError(), result};
}

}  // namespace

// Only as the peer process of the tests below; skipped when run directly.
TEST(SendPeer, Serve)
{
    const char* fd = std::getenv("SEND_PEER_FD");
    if (!fd) GTEST_SKIP() << "runs only as a peer";
    InitializeUnits();
    Application->Initialize();
    bool quit = false;
    const THandle hidden = AllocateHWnd([&](TMessage& m) {
        if (m.Msg == kCompute) m.Result = Computed(m.Msg, m.WParam, m.LParam);
        if (m.Msg == kQuit) quit = true;
    });
    const unsigned long windows[2] = {static_cast<unsigned long>(hidden),
                                      static_cast<unsigned long>(Application->Handle())};
    ASSERT_EQ(write(std::atoi(fd), windows, sizeof windows), static_cast<ssize_t>(sizeof windows));
    const auto start = Clock::now();
    // The time limit ends a peer whose parent died before it could kill it. The short sleep spares
    // the processor and adds only about 2 ms to an answer.
    while (!quit && MsSince(start) < 60000) {
        Application->ProcessMessages();
        usleep(2000);
    }
    DeallocateHWnd(hidden);
    FinalizeUnits();
}

// Each test constructs its own peer process, so one that was stopped or is still busy with old
// messages never reaches the next test.
class SendMessageTimeout : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(peer.Hidden(), nullptr) << "the peer did not start"; }
    Peer peer;
};

TEST_F(SendMessageTimeout, ResponsivePeerAnswersWithWhatItsHandlerComputed)
{
    struct Case {
        WPARAM w;
        LPARAM l;
    };
    const Case cases[] = {
        {0, 0},
        {40, 2},
        {0x1234567800000001ull, -5},  // both halves of each parameter travel
        {~WPARAM{0}, LPARAM{INT64_MIN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + ", " + std::to_string(c.l));
        const Sent s = Send(peer.Hidden(), kCompute, c.w, c.l, SMTO_ABORTIFHUNG, 10000);
        EXPECT_NE(s.ok, 0) << "error " << s.error;
        EXPECT_EQ(static_cast<LRESULT>(s.result), Computed(kCompute, c.w, c.l));
    }
}

TEST_F(SendMessageTimeout, ApplicationWindowAnswersTheProbeTheGuardSends)
{
    const Sent s = Send(peer.App(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000);
    EXPECT_NE(s.ok, 0) << "error " << s.error;
    // Zero differs from the marker Send starts with, so the result was really written.
    EXPECT_EQ(s.result, 0u);
}

TEST_F(SendMessageTimeout, StoppedPeerTimesOutInBoundedTimeAndAnswersOnceContinued)
{
    peer.Stop();
    for (UINT flags : {SMTO_NORMAL, SMTO_ABORTIFHUNG, SMTO_BLOCK | SMTO_ABORTIFHUNG}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        const auto start = Clock::now();
        const Sent s = Send(peer.Hidden(), kCompute, 1, 2, flags, 300);
        EXPECT_EQ(s.ok, 0);
        EXPECT_EQ(s.error, ERROR_TIMEOUT);
        EXPECT_EQ(s.result, 0xDEADBEEFu) << "no result is written on failure";
        EXPECT_LT(MsSince(start), 10000) << "the wait ends at the timeout";
    }
    // The peer may still hold the three abandoned messages. A late answer to one of them would be
    // 3 ^ 2 ^ 1025 = 1024, not the 1052 expected for 7 and 8, so mixed-up replies are noticed.
    peer.Continue();
    const Sent s = Send(peer.Hidden(), kCompute, 7, 8, SMTO_ABORTIFHUNG, 10000);
    EXPECT_NE(s.ok, 0) << "error " << s.error;
    EXPECT_EQ(static_cast<LRESULT>(s.result), Computed(kCompute, 7, 8));
}

TEST_F(SendMessageTimeout, WindowDestroyedWhileWaitingFailsAtOnce)
{
    // A window nobody answers for, destroyed from another connection while
    // the call waits with a long timeout.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    // The window must exist on the server before the call starts; otherwise the same error could
    // come from the first check and the wait would go untested.
    XSync(d, False);
    std::thread destroyer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        XDestroyWindow(d, w);
        XSync(d, False);
    });
    const auto start = Clock::now();
    const Sent s = Send(reinterpret_cast<HWND>(w), kCompute, 0, 0, SMTO_NORMAL, 60000);
    const long long waited = MsSince(start);
    // The main thread leaves d alone from the thread's start until this join, so the two never use
    // the connection at once. Closing d must wait for it.
    destroyer.join();
    XCloseDisplay(d);
    EXPECT_EQ(s.ok, 0);
    EXPECT_EQ(s.error, ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_LT(waited, 30000) << "it waited for the timeout instead";
}

TEST(SendMessageTimeoutArguments, AreCheckedBeforeAnythingIsSent)
{
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window gone = DestroyedWindow(d);
    struct Case {
        const char* what;
        HWND window;
        UINT flags;
        DWORD error;
    };
    // The unknown flag is paired with the root window, which exists, so only the flag can be the
    // reason for failure. The 60-second timeout against the 30-second limit below shows that no
    // case waits it out.
    const Case cases[] = {
        {"null window", nullptr, SMTO_NORMAL, ERROR_INVALID_WINDOW_HANDLE},
        {"destroyed window", reinterpret_cast<HWND>(gone), SMTO_ABORTIFHUNG, ERROR_INVALID_WINDOW_HANDLE},
        {"unknown flag", reinterpret_cast<HWND>(DefaultRootWindow(d)), 0x4000, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = Clock::now();
        const Sent s = Send(c.window, kCompute, 0, 0, c.flags, 60000);
        EXPECT_EQ(s.ok, 0);
        EXPECT_EQ(s.error, c.error);
        EXPECT_LT(MsSince(start), 30000);
    }
    XCloseDisplay(d);
}

TEST(ShowWindowAsync, FailsLikeShowWindowAndSucceedsOnAWindowThatExists)
{
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window live = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    // The sync inside also pushes out the creation of live, requested earlier on the same
    // connection.
    const Window gone = DestroyedWindow(d);
    struct Case {
        const char* what;
        Window window;
        int command;
        BOOL ok;
    };
    const Case cases[] = {
        {"restore", live, SW_RESTORE, TRUE},
        {"other command", live, 5, FALSE},
        {"destroyed window", gone, SW_RESTORE, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ShowWindowAsync(reinterpret_cast<HWND>(c.window), c.command) != FALSE, c.ok != FALSE);
    }
    XDestroyWindow(d, live);
    XCloseDisplay(d);
}

// Callers pass TRUE as the all-ones value; every non-zero BOOL is true.
class NonZeroBool : public testing::TestWithParam<BOOL> {};

TEST_P(NonZeroBool, ContinuesAnEnumeration)
{
    // At least two top-level windows, so that a continued enumeration shows.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // The callback gets its state through the LPARAM. A layer that compared its answer with TRUE
    // would stop after one call for 2 or -1, and two windows make that visible.
    const Window a = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Window b = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSync(d, False);
    struct State {
        BOOL answer;
        int calls;
    } state{GetParam(), 0};
    const BOOL result = EnumWindows(
        [](HWND, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<State*>(p);
            ++s->calls;
            return s->answer;
        },
        reinterpret_cast<LPARAM>(&state));
    EXPECT_NE(result, FALSE) << "an enumeration never stopped has succeeded";
    EXPECT_GE(state.calls, 2) << "the callback's " << GetParam() << " stopped it";
    XDestroyWindow(d, a);
    XDestroyWindow(d, b);
    XCloseDisplay(d);
}

TEST_P(NonZeroBool, AsksForInitialOwnershipOfAMutex)
{
    // The process id and the value keep the name new; an existing mutex would report
    // ERROR_ALREADY_EXISTS instead of success.
    const std::string name = "WinApiCallsTest." + std::to_string(ProcessId()) + "." + std::to_string(GetParam());
    // Starts from an error, so the success expected below must have been set by CreateMutexA
    // itself.
    SetLastError(ERROR_GEN_FAILURE);
    HANDLE h = CreateMutexA(nullptr, GetParam(), name.c_str());
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(MutexExists(name));
    if (h) CloseHandle(h);
    // Closing the only handle must remove the name, even though ownership was requested and never
    // released.
    EXPECT_FALSE(MutexExists(name));
}

INSTANTIATE_TEST_SUITE_P(Values, NonZeroBool, testing::Values(TRUE, static_cast<BOOL>(-1), 2, INT_MIN),
                         [](const testing::TestParamInfo<BOOL>& i) {
                             // Test names cannot hold a minus sign. Widening before negating
                             // matters for INT_MIN, whose negative does not fit an int: it becomes
                             // Minus2147483648.
                             return i.param < 0 ? "Minus" + std::to_string(-static_cast<long long>(i.param))
                                                : std::to_string(i.param);
                         });

// The counterpart of NonZeroBool: only zero stops, and the stopped enumeration itself returns
// FALSE. No window is made here, so one top-level window must already be there.
TEST(ZeroBool, StopsAnEnumerationAtTheFirstWindow)
{
    int calls = 0;
    const BOOL result = EnumWindows(
        [](HWND, LPARAM p) -> BOOL {
            ++*reinterpret_cast<int*>(p);
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&calls));
    EXPECT_EQ(result, FALSE);
    EXPECT_EQ(calls, 1);
}
