// Our Win32 layer on Linux: the named mutex with real processes, window
// properties, and windows that vanish under the calls.
#include <windows.h>

// Before X11, whose macros (None) clash with GoogleTest's names.
#include <gtest/gtest.h>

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

    // Opens name, returns (handle, last error).
    static std::pair<HANDLE, DWORD> Open(const std::string& name)
    {
        HANDLE h = CreateMutexA(nullptr, TRUE, name.c_str());
        return {h, GetLastError()};
    }

    static bool Exists(const std::string& name)
    {
        auto [h, error] = Open(name);
        if (h) CloseHandle(h);
        return error == ERROR_ALREADY_EXISTS;
    }

    // Every path under the folder, recursively.
    std::set<std::string> Tree(const std::string& dir) const
    {
        std::set<std::string> out;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n == "." || n == "..") continue;
                out.insert(dir + "/" + n);
                for (const std::string& sub : Tree(dir + "/" + n)) out.insert(sub);
            }
            closedir(d);
        }
        return out;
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

TEST_F(Layer, SecondOpenInTheSameProcessFindsItUntilEveryHandleIsClosed)
{
    auto [a, ea] = Open("same");
    auto [b, eb] = Open("same");
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(ea, ERROR_SUCCESS);
    EXPECT_EQ(eb, ERROR_ALREADY_EXISTS);
    CloseHandle(a);
    EXPECT_TRUE(Exists("same")) << "b still holds it";
    CloseHandle(b);
    EXPECT_FALSE(Exists("same"));
}

TEST_F(Layer, AnotherProcessFindsItAndALaterHolderKeepsIt)
{
    DWORD first = 0, second = 0;
    const pid_t a = Holder("shared", first);
    const pid_t b = Holder("shared", second);
    EXPECT_EQ(first, ERROR_SUCCESS);
    EXPECT_EQ(second, ERROR_ALREADY_EXISTS);
    Kill(a);
    EXPECT_TRUE(Exists("shared")) << "the duplicate's handle keeps it after the first copy ended";
    Kill(b);
    EXPECT_FALSE(Exists("shared")) << "kill -9 leaves nothing behind";
}

TEST_F(Layer, ExactlyOneOfManySimultaneousOpenersCreatesIt)
{
    for (int round = 0; round < 5; ++round) {
        constexpr int kOpeners = 40;
        int go[2], results[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(results), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kOpeners; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(go[1]);
                char c;
                // All wait at the same gate, then open at once.
                if (read(go[0], &c, 1) != 0) _exit(3);
                CreateMutexA(nullptr, TRUE, "storm");
                const DWORD e = GetLastError();
                if (write(results[1], &e, sizeof e) != sizeof e) _exit(3);
                pause();
                _exit(0);
            }
            children.push_back(pid);
        }
        close(go[0]);
        close(go[1]);  // opens the gate for everyone
        close(results[1]);
        int created = 0, existed = 0;
        DWORD e = 0;
        for (int i = 0; i < kOpeners && read(results[0], &e, sizeof e) == sizeof e; ++i) {
            if (e == ERROR_SUCCESS) ++created;
            if (e == ERROR_ALREADY_EXISTS) ++existed;
        }
        close(results[0]);
        EXPECT_EQ(created, 1) << "round " << round;
        EXPECT_EQ(existed, kOpeners - 1) << "round " << round;
        for (pid_t pid : children) Kill(pid);
        EXPECT_FALSE(Exists("storm"));
    }
}

TEST_F(Layer, EachDisplayHasItsOwnNamespace)
{
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    auto [h, e] = Open("per-display");
    EXPECT_EQ(e, ERROR_SUCCESS);
    setenv("DISPLAY", ":4242", 1);
    EXPECT_FALSE(Exists("per-display"));
    setenv("DISPLAY", (saved + ".0").c_str(), 1);
    EXPECT_TRUE(Exists("per-display")) << "the screen number is the same display";
    setenv("DISPLAY", saved.c_str(), 1);
    CloseHandle(h);
}

TEST_F(Layer, EmptyNameIsUnnamedAndNeverFound)
{
    auto [a, ea] = Open("");
    auto [b, eb] = Open("");
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(ea, ERROR_SUCCESS);
    EXPECT_EQ(eb, ERROR_SUCCESS);
    CloseHandle(a);
    CloseHandle(b);
}

TEST_F(Layer, PlantedOrOpenFolderIsRefusedAndNotFollowed)
{
    const std::string folder = runtime_ + "/win32-mutex";
    const std::string elsewhere = runtime_ + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);

    ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0);
    auto [h1, e1] = Open("planted");
    EXPECT_EQ(h1, nullptr);
    EXPECT_EQ(e1, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(Tree(elsewhere).empty()) << "nothing is written through the link";
    ASSERT_EQ(unlink(folder.c_str()), 0);

    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    auto [h2, e2] = Open("open");
    EXPECT_EQ(h2, nullptr);
    EXPECT_EQ(e2, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(Tree(folder).empty());

    // Only root can plant a folder that belongs to somebody else.
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        auto [h3, e3] = Open("foreign");
        EXPECT_EQ(h3, nullptr);
        EXPECT_EQ(e3, ERROR_ACCESS_DENIED);
        EXPECT_TRUE(Tree(folder).empty());
    }
}

TEST_F(Layer, HostileNamesGiveTheirDocumentedResultAndTouchNothingOutside)
{
    std::string controls;
    for (char c = 1; c < 0x20; ++c) controls.push_back(c);
    enum Prop { kSet, kRefused };
    const struct {
        const char* what;
        std::string name;
        Prop prop;
    } cases[] = {
        {"empty", "", kRefused},  // an unnamed mutex; no property of that name
        {"one byte", "x", kSet},
        {"255 bytes", std::string(255, 'n'), kSet},
        {"4096 bytes", std::string(4096, 'n'), kRefused},  // longer than any atom name on Windows
        {"4096 bytes, last differs", std::string(4095, 'n') + "m", kRefused},
        {"1 MiB", std::string(1 << 20, 'z'), kRefused},
        {"slash", "/", kSet},
        {"parent", "../x", kSet},
        {"climbing", "a/../../b", kSet},
        {"backslash", "\\", kSet},
        {"Global prefix", "Global\\x", kSet},
        {"Local prefix", "Local\\x", kSet},
        {"control bytes", controls, kSet},
        {"not UTF-8", "\xFF\xFE\x80", kSet},
        {"slash inside", "a/b", kSet},
        {"its escape", "a%2Fb", kSet},
        {"dot", ".", kSet},
        {"dot dot", "..", kSet},
        {"percent", "%", kSet},
    };
    Display* d = x11::GetDisplay();
    ASSERT_NE(d, nullptr);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    HWND hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w));
    HANDLE mark = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(1111));

    const std::set<std::string> outsideBefore = Tree(runtime_ + "/..");
    std::vector<HANDLE> held;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [h, e] = Open(c.name);
        EXPECT_NE(h, nullptr);
        EXPECT_EQ(e, ERROR_SUCCESS) << "collided with an earlier name";
        held.push_back(h);
        EXPECT_EQ(SetPropA(hwnd, c.name.c_str(), mark), c.prop == kSet ? TRUE : FALSE);
        EXPECT_EQ(GetPropA(hwnd, c.name.c_str()), c.prop == kSet ? mark : nullptr);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Exists(c.name), !c.name.empty());
        EXPECT_EQ(RemovePropA(hwnd, c.name.c_str()), c.prop == kSet ? mark : nullptr);
        EXPECT_EQ(GetPropA(hwnd, c.name.c_str()), nullptr);
    }

    // Everything new is inside our folder: one file per name.
    const std::string folder = runtime_ + "/win32-mutex";
    std::size_t files = 0;
    for (const std::string& p : Tree(runtime_)) {
        struct stat st {};
        if (p.rfind(folder, 0) != 0) ADD_FAILURE() << "outside the lock folder: " << p;
        else if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ++files;
    }
    EXPECT_EQ(files, std::size(cases) - 1);
    for (const std::string& p : Tree(runtime_ + "/.."))
        if (p.find("/mutex-test-") == std::string::npos && !outsideBefore.count(p)) ADD_FAILURE() << "new file " << p;

    for (HANDLE h : held) CloseHandle(h);
    // A name with an embedded NUL ends there, as a zero-terminated string does.
    const std::string withNul("x\0tail", 6);
    auto [h, e] = Open(withNul.c_str());
    EXPECT_EQ(e, ERROR_SUCCESS);
    EXPECT_TRUE(Exists("x"));
    EXPECT_TRUE(SetPropA(hwnd, withNul.c_str(), mark));
    EXPECT_EQ(GetPropA(hwnd, "x"), mark);
    CloseHandle(h);
    XDestroyWindow(d, w);
    XSync(d, False);
}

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
