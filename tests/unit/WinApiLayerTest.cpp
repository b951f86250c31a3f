// Our Win32 layer on Linux: window properties, and windows that vanish under
// the calls. The named mutex has tests of its own (NamedMutexTest.cpp).
#include <windows.h>

// Before X11, whose macros (None) clash with GoogleTest's names.
#include <gtest/gtest.h>

#include "MutexState.h"
#include "X11Support.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using mutexstate::Exists;
using mutexstate::Open;
using mutexstate::Tree;

// Each test gets a runtime folder of its own.
class Layer : public testing::Test {
protected:
    void SetUp() override
    {
        const char* base = std::getenv("XDG_RUNTIME_DIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/mutex-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        runtime_ = tmpl;
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        saved_ = base ? base : "";
    }
    void TearDown() override
    {
        setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
        std::string cmd = "rm -rf '" + runtime_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // A child that opens name, reports the result through a pipe and holds
    // the handle until killed.
    static pid_t Holder(const std::string& name, DWORD& result)
    {
        int fds[2];
        if (pipe(fds) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            CreateMutexA(nullptr, TRUE, name.c_str());
            const DWORD e = GetLastError();
            if (write(fds[1], &e, sizeof e) != sizeof e) _exit(3);
            pause();
            _exit(0);
        }
        close(fds[1]);
        result = 0xFFFFFFFF;
        if (read(fds[0], &result, sizeof result) != sizeof result) result = 0xFFFFFFFF;
        close(fds[0]);
        return pid;
    }

    static void Kill(pid_t pid)
    {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }

    std::string runtime_, saved_;
};

}  // namespace

TEST_F(Layer, CallsOnAWindowThatIsGoneFailQuietly)
{
    Display* d = x11::GetDisplay();
    ASSERT_NE(d, nullptr);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(d, w);
    XSync(d, False);
    HWND gone = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w));
    HANDLE mark = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(1111));
    EXPECT_FALSE(SetPropA(gone, "gone", mark));
    EXPECT_EQ(GetPropA(gone, "gone"), nullptr);
    EXPECT_EQ(RemovePropA(gone, "gone"), nullptr);
    EXPECT_FALSE(IsIconic(gone));
    EXPECT_FALSE(ShowWindow(gone, SW_RESTORE));
    EXPECT_FALSE(PostMessageA(gone, WM_USER, 0, 0));
    SetForegroundWindow(gone);  // the window manager, not the server, judges this one
    XSync(d, False);
    EXPECT_NE(XPending(d), -1) << "the connection survived";
}

TEST_F(Layer, EnumerationSurvivesWindowsThatComeAndGo)
{
    // Another client makes and destroys top-level windows as fast as it can.
    const pid_t churn = fork();
    if (churn == 0) {
        Display* own = XOpenDisplay(nullptr);
        if (!own) _exit(3);
        for (;;) {
            Window ws[50];
            for (Window& x : ws) x = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 1, 1, 0, 0, 0);
            XFlush(own);
            for (Window x : ws) XDestroyWindow(own, x);
            XFlush(own);
        }
    }
    int windowsSeen = 0;
    for (int round = 0; round < 20; ++round) {
        EnumWindows(
            [](HWND w, LPARAM seen) -> BOOL {
                ++*reinterpret_cast<int*>(seen);
                // What ActivatePrevInstance asks of every window, gone or not.
                if (GetPropA(w, "EnumerationSurvives") == reinterpret_cast<HANDLE>(1111)) return FALSE;
                IsIconic(w);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&windowsSeen));
    }
    kill(churn, SIGKILL);
    waitpid(churn, nullptr, 0);
    EXPECT_GT(windowsSeen, 20);
}
