// SPDX-License-Identifier: MIT
// Real copies of the application started with different environments: two
// copies of one user on one X server are one namespace whatever DISPLAY and
// XDG_RUNTIME_DIR say; another user or another X server is another
// namespace. Copies run on the test desktop and on a second X server of our
// own (two screens, also on TCP). A duplicate started with --no-handler ends
// at once without marking its window; a first copy marks its window and
// stays, so each case is read from the windows and the exit codes alone.
// Every wait has a deadline.
//     namespace_test /path/guarded-test-app
#include <gtest/gtest.h>

#include "PrivateXServer.h"
#include "Process.h"
#include "XPeer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string gTestApp;
PrivateXServer* gOther = nullptr;
using testsupport::WaitUntil;
constexpr uid_t kOtherUser = 12345;
constexpr uid_t kNobody = 65534;

// Our own connection to each server a copy runs on, by display number.
std::map<int, Display*> gServers;

Display* Server(int number)
{
    Display*& d = gServers[number];
    if (!d) d = XOpenDisplay((":" + std::to_string(number)).c_str());
    return d;
}

// Before a server goes, and before the leak check at exit.
void CloseServers()
{
    for (auto& [number, d] : gServers)
        if (d) XCloseDisplay(d);
    gServers.clear();
}

unsigned long Cardinal(Display* d, Window w, const char* property)
{
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0, value = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 1, False, XA_CARDINAL, &actual, &format, &n,
                           &after, &data) == Success &&
        data && format == 32 && n == 1)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return value;
}

// One started copy, in an environment of its own; killed when the test ends.
class Copy : public testsupport::Process {
public:
    Copy(int server, const std::vector<std::string>& environment, bool otherUser, const std::string& name)
        : Process(Argv(otherUser, name), environment), server_(server), name_(name)
    {
    }

    // Its application window carries the guard's mark, on any screen.
    bool Marked()
    {
        Display* d = Server(server_);
        if (!d) return false;
        bool found = false;
        for (int s = 0; s < ScreenCount(d) && !found; ++s) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(d, RootWindow(d, s), &root, &parent, &children, &n)) continue;
            for (unsigned int i = 0; i < n && !found; ++i)
                found = Cardinal(d, children[i], "_NET_WM_PID") == static_cast<unsigned long>(Pid()) &&
                        Cardinal(d, children[i], name_.c_str()) == 1111;
            if (children) XFree(children);
        }
        return found;
    }
    bool WaitMarked()
    {
        return WaitUntil([&] { return Marked() || !Running(); }) && Marked();
    }

private:
    static std::vector<std::string> Argv(bool otherUser, const std::string& name)
    {
        std::vector<std::string> args;
        if (otherUser) {
            const std::string id = std::to_string(kOtherUser);
            args = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
        }
        args.insert(args.end(), {gTestApp, "--name", name, "--no-handler"});
        return args;
    }

    int server_;
    std::string name_;
};

// The environment of this process with the given variables replaced; a
// value of nullptr removes the variable.
std::vector<std::string> Environment(const std::map<std::string, const char*>& changes)
{
    std::vector<std::string> out;
    for (const std::string& entry : testsupport::Environment()) {
        const std::string key = entry.substr(0, entry.find('='));
        if (!changes.count(key)) out.push_back(entry);
    }
    for (const auto& [key, value] : changes)
        if (value) out.push_back(key + "=" + value);
    return out;
}

bool Empty(const std::string& folder)
{
    DIR* d = opendir(folder.c_str());
    if (!d) return true;
    int entries = 0;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) ++entries;
    closedir(d);
    return entries == 0;
}

class Namespace : public testing::Test {
protected:
    void SetUp() override
    {
        const char* dir = std::getenv("TESTENV_DIR");
        const char* runUser = std::getenv("ONEINSTANCE_TEST_RUN_USER");
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(dir && runUser && display && display[0] == ':') << "runs inside the test desktop";
        ASSERT_GE(gOther->Number(), 0) << "the second X server did not start";
        desktop_ = std::atoi(display + 1);
        other_ = gOther->Number();
        ASSERT_NE(Server(desktop_), nullptr);
        ASSERT_NE(Server(other_), nullptr);
        base_ = std::string(dir) + "/namespace-test";
        std::system(("rm -rf '" + base_ + "'").c_str());
        ASSERT_EQ(mkdir(base_.c_str(), 0755), 0);
        // Runtime folders as a user may find them.
        missing_ = base_ + "/missing";
        unwritable_ = base_ + "/unwritable";
        foreign_ = base_ + "/foreign";
        link_ = base_ + "/link";
        planted_ = base_ + "/planted";
        ASSERT_EQ(mkdir(unwritable_.c_str(), 0500), 0);
        ASSERT_EQ(mkdir(foreign_.c_str(), 0700), 0);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(foreign_.c_str(), kNobody, kNobody), 0);
        }
        ASSERT_EQ(symlink("/tmp", link_.c_str()), 0);
        ASSERT_EQ(mkdir(planted_.c_str(), 0777), 0);
        ASSERT_EQ(mkdir((planted_ + "/win32-mutex").c_str(), 0777), 0);
        // The other user's own folder, as the login manager would make it.
        otherRunUser_ = std::string(runUser) + "/" + std::to_string(kOtherUser);
        std::system(("rm -rf '" + otherRunUser_ + "'").c_str());
        if (geteuid() == 0) {
            ASSERT_EQ(mkdir(otherRunUser_.c_str(), 0700), 0);
            ASSERT_EQ(chown(otherRunUser_.c_str(), kOtherUser, kOtherUser), 0);
        }
    }
    void TearDown() override { std::system(("rm -rf '" + base_ + "' '" + otherRunUser_ + "'").c_str()); }

    int desktop_ = 0, other_ = 0;
    std::string base_, missing_, unwritable_, foreign_, link_, planted_, otherRunUser_;
};

}  // namespace

TEST_F(Namespace, CopiesOfOneUserAreOneNamespaceWhateverTheirServerAndEnvironment)
{
    enum Xdg { kAsIs, kUnset, kMissing, kUnwritable, kForeign, kLink, kPlanted };
    struct Side {
        const char* display;  // {S}: the desktop's number, {P}: our second server's
        Xdg xdg = kAsIs;
        bool otherUser = false;
    };
    enum Expect { kOneCopy, kTwoCopies };
    const struct {
        const char* what;
        Side first, second;
        Expect expect;
    } cases[] = {
        {":N and unix:N", {":{S}"}, {"unix:{S}"}, kOneCopy},
        {":N and :N.0", {":{S}"}, {":{S}.0"}, kOneCopy},
        {":N and :N.1, another screen", {":{P}"}, {":{P}.1"}, kOneCopy},
        {":N.1 and unix:N.0", {":{P}.1"}, {"unix:{P}.0"}, kOneCopy},
        {":N and localhost:N (TCP)", {":{P}"}, {"localhost:{P}"}, kOneCopy},
        {"localhost:N.1 and :N", {"localhost:{P}.1"}, {":{P}"}, kOneCopy},
        {"XDG_RUNTIME_DIR set and unset", {":{S}"}, {":{S}", kUnset}, kOneCopy},
        {"unset and set", {":{S}", kUnset}, {":{S}"}, kOneCopy},
        {"set and missing", {":{S}"}, {":{S}", kMissing}, kOneCopy},
        {"set and unwritable", {":{S}"}, {":{S}", kUnwritable}, kOneCopy},
        {"set and another user's", {":{S}"}, {":{S}", kForeign}, kOneCopy},
        {"set and a symlink to /tmp", {":{S}"}, {":{S}", kLink}, kOneCopy},
        {"planted by another user and unset", {":{S}", kPlanted}, {":{S}", kUnset}, kOneCopy},
        {"another X server", {":{S}"}, {":{P}"}, kOneCopy},
        {"another X server's second screen", {":{P}.1"}, {"unix:{S}"}, kOneCopy},
        {"another user, same environment", {":{S}"}, {":{S}", kAsIs, true}, kTwoCopies},
        {"another user, other spelling and no runtime folder",
         {"unix:{S}", kUnset, true},
         {":{S}.0", kUnset},
         kTwoCopies},
    };
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string asIs = runtime ? runtime : "";
    // QUIRK: libXi has no frame pointers, so the sanitizer's fast unwinder
    // stops in it, and GDK's leak of the button mask of XIQueryPointer (the
    // pointer is on another screen) then shows no toolkit frame to match the
    // toolkit's suppressions. Full unwinding gives the real stack.
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    // Only on our two-screen server: it is slow.
    const std::string asan = asanOptions ? std::string(asanOptions) + ":fast_unwind_on_malloc=0" : "";
    auto start = [&](const Side& s, const std::string& name) {
        std::string display = s.display;
        int server = desktop_;
        for (const char* key : {"{S}", "{P}"}) {
            const std::size_t at = display.find(key);
            if (at == std::string::npos) continue;
            server = key[1] == 'S' ? desktop_ : other_;
            display.replace(at, 3, std::to_string(server));
        }
        const std::map<Xdg, std::string> folders = {
            {kAsIs, asIs},        {kMissing, missing_}, {kUnwritable, unwritable_},
            {kForeign, foreign_}, {kLink, link_},       {kPlanted, planted_}};
        const auto folder = folders.find(s.xdg);
        return std::make_unique<Copy>(
            server,
            Environment({{"DISPLAY", display.c_str()},
                         {"XDG_RUNTIME_DIR", folder == folders.end() ? nullptr : folder->second.c_str()},
                         {"ASAN_OPTIONS", asanOptions && server == other_ ? asan.c_str() : asanOptions}}),
            s.otherUser, name);
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.first.otherUser || c.second.otherUser) && geteuid() != 0) continue;  // needs root to be another user
        const std::string name = "E2E." + std::to_string(getpid()) + ".namespace." + std::to_string(++index);
        auto first = start(c.first, name);
        ASSERT_TRUE(first->WaitMarked()) << "the first copy never marked its window";
        auto second = start(c.second, name);
        if (c.expect == kOneCopy) {
            EXPECT_EQ(second->WaitExit(), 0) << "the second copy did not end as a duplicate";
            EXPECT_FALSE(second->Marked());
        } else {
            EXPECT_TRUE(second->WaitMarked()) << "the second copy did not run as a first copy";
            EXPECT_TRUE(second->Running());
        }
        EXPECT_TRUE(first->Running());
    }
    struct stat st {};
    EXPECT_NE(lstat(missing_.c_str(), &st), 0) << "created a missing runtime folder";
    for (const std::string& folder : {unwritable_, foreign_, planted_ + "/win32-mutex"})
        EXPECT_TRUE(Empty(folder)) << "wrote into " << folder;
}

// sudo -E: root runs a copy with the user's runtime folder and home. It must
// leave nothing there, and the user's copies still guard each other after.
TEST_F(Namespace, RootWithTheUsersEnvironmentLeavesTheUsersGuardOn)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
    const std::string home = base_ + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(chown(home.c_str(), kOtherUser, kOtherUser), 0);
    const std::string name = "E2E." + std::to_string(getpid()) + ".sudo";
    const std::string display = ":" + std::to_string(desktop_);
    const auto users =
        Environment({{"DISPLAY", display.c_str()}, {"XDG_RUNTIME_DIR", otherRunUser_.c_str()}, {"HOME", home.c_str()}});
    {
        Copy asRoot(desktop_, users, false, name);
        ASSERT_TRUE(asRoot.WaitMarked());
    }
    // (The toolkit may keep its own files there; lock state is ours to judge.)
    struct stat st {};
    EXPECT_NE(lstat((otherRunUser_ + "/win32-mutex").c_str(), &st), 0)
        << "root left lock state in the user's runtime folder";
    EXPECT_NE(lstat((home + "/.cache/win32-mutex").c_str(), &st), 0) << "root left lock state in the user's home";
    Copy first(desktop_, users, true, name);
    ASSERT_TRUE(first.WaitMarked()) << "the user's first copy did not start as one";
    Copy second(desktop_, users, true, name);
    EXPECT_EQ(second.WaitExit(), 0) << "the user's guard is off";
    EXPECT_FALSE(second.Marked());
    EXPECT_TRUE(first.Running());
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: namespace_test TEST-APP\n");
        return 2;
    }
    gTestApp = argv[1];
    XSetErrorHandler(IgnoreXErrors);
    const char* dir = std::getenv("TESTENV_DIR");
    PrivateXServer other(dir ? dir : ".");
    gOther = &other;
    const int result = RUN_ALL_TESTS();
    CloseServers();
    return result;
}
