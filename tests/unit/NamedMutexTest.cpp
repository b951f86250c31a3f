// Our named mutex on Linux with real processes: its namespace (one per user
// and X server, whatever DISPLAY and XDG_RUNTIME_DIR say), where its state
// may live, and what openers do against every kind of lock holder.
//
// Each case runs its openers as forked children that report CreateMutexA's
// result through a pipe and hold the handle until killed. A child that is to
// use another display drops the parent's connection and opens its own.
#include <windows.h>

// Before X11, whose macros (None) clash with GoogleTest's names.
#include <gtest/gtest.h>

#include "MutexState.h"
#include "PrivateXServer.h"
#include "X11Support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <poll.h>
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

constexpr uid_t kOtherUser = 12345;
constexpr uid_t kNobody = 65534;
// This value and the next lie far from the Win32 codes the tests expect, so a child that failed
// cannot pass for a mutex result.
constexpr DWORD kNoAnswer = 0xFFFFFFFF;     // the child did not report in time
constexpr DWORD kSetupFailed = 0xFFFFFFFE;  // the child could not set its scene
// Has to be longer than the time an opener itself waits for a stopped creator; otherwise that case
// would yield kNoAnswer in place of ERROR_TIMEOUT.
constexpr int kAnswerDeadlineMs = 20000;

// One private X server for the whole suite, since starting one per test would be slow. Tests that
// use it first check that Number() is not negative.
PrivateXServer* gOther = nullptr;

// A child running CreateMutexA; its result arrives through results.
struct Opener {
    // The defaults describe a child that was never started: Start returns them when it gets no
    // pipe, and Answer then reports kNoAnswer without polling.
    pid_t pid = -1;
    int results = -1;
};

// Points the mutex layer at a throwaway folder tree through ONEINSTANCE_TEST_RUN_USER. Children
// started with Start are remembered in children_, so those a test leaves running are ended before
// the tree is deleted.
class NamedMutex : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const char* env = std::getenv("TESTENV_DIR");
        gOther = new PrivateXServer(env ? env : ".");
    }
    static void TearDownTestSuite()
    {
        delete gOther;
        gOther = nullptr;
    }

    // Each test gets a stand-in for /run/user of its own, with this user's
    // folder and another user's in it.
    void SetUp() override
    {
        const char* env = std::getenv("TESTENV_DIR");
        ASSERT_NE(env, nullptr) << "runs inside the test desktop";
        // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer, and
        // base_ may be copied from it only afterwards.
        std::string tmpl = std::string(env) + "/mutex-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        base_ = tmpl;
        runUser_ = base_ + "/run-user";
        // mkdtemp creates the folder with mode 0700. Children that become another user must be
        // able to pass through it to reach their own folder below.
        ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(runUser_.c_str(), 0755), 0);
        own_ = runUser_ + "/" + std::to_string(geteuid());
        ASSERT_EQ(mkdir(own_.c_str(), 0700), 0);
        // Only root can give a folder away. For an ordinary user otherOwn_ stays empty, and the
        // cases that need a second user are skipped.
        if (geteuid() == 0) {
            otherOwn_ = runUser_ + "/" + std::to_string(kOtherUser);
            ASSERT_EQ(mkdir(otherOwn_.c_str(), 0700), 0);
            ASSERT_EQ(chown(otherOwn_.c_str(), kOtherUser, kOtherUser), 0);
        }
        const char* saved = std::getenv("ONEINSTANCE_TEST_RUN_USER");
        saved_ = saved ? saved : "";
        setenv("ONEINSTANCE_TEST_RUN_USER", runUser_.c_str(), 1);
        // Asked once before any fork, so that children share the answer
        // instead of the connection.
        server_ = x11::ServerId();
        ASSERT_FALSE(server_.empty());
        // Where the tests expect the lock files: a folder per X server inside the user's own, with
        // one file "m-" plus the name for a simple name.
        folder_ = own_ + "/win32-mutex/x-" + server_;
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(display && display[0] == ':');
        // Keeps what follows the colon, so ":5" gives "5", which the namespace cases put into
        // their own spellings such as "unix:5.0".
        desktop_ = display + 1;
    }
    void TearDown() override
    {
        // The children go first, so that none still creates or holds a file in the tree while it
        // is being deleted.
        for (pid_t pid : children_) Kill(pid);
        setenv("ONEINSTANCE_TEST_RUN_USER", saved_.c_str(), 1);
        std::string cmd = "rm -rf '" + base_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // Starts a child that sets its scene, opens name, reports and holds.
    Opener Start(const std::string& name, const std::function<bool()>& scene = {})
    {
        int fds[2];
        if (pipe(fds) != 0) return {};
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            // Sent unchanged when the scene returns false, so a failed preparation shows up as a
            // wrong result and not as a mutex that opened.
            DWORD e = kSetupFailed;
            if (!scene || scene()) {
                // The handle is dropped on purpose: it stays open as long as the process lives,
                // which is what makes the child a holder.
                CreateMutexA(nullptr, TRUE, name.c_str());
                e = GetLastError();
            }
            if (write(fds[1], &e, sizeof e) != sizeof e) _exit(3);
            // The child must neither exit, which would release the mutex, nor return into the test
            // runner it was forked from. pause returns after a handled signal, hence the loop.
            for (;;) pause();
        }
        // With the parent's copy of the write end closed, a child that dies without reporting ends
        // the pipe. Answer then reads 0 bytes and gives kNoAnswer at once, without sitting out the
        // deadline.
        close(fds[1]);
        children_.push_back(pid);
        return {pid, fds[0]};
    }

    // The child's result, or kNoAnswer if none came within ms.
    static DWORD Answer(Opener& o, int ms = kAnswerDeadlineMs)
    {
        // The value stays kNoAnswer on a missing pipe, a timeout or a failed poll; a short read
        // sets it back, as part of it may have been overwritten.
        DWORD result = kNoAnswer;
        pollfd p{o.results, POLLIN, 0};
        if (o.results >= 0 && poll(&p, 1, ms) == 1 && read(o.results, &result, sizeof result) != sizeof result)
            result = kNoAnswer;
        return result;
    }

    // Looks without waiting and without taking the result, so Answer can still read it afterwards.
    // A child that died also counts, because the closed pipe makes poll return.
    static bool Answered(Opener& o)
    {
        pollfd p{o.results, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }

    // The child lives on after its answer, so a second Hold of the same name meets the first one's
    // mutex until KillChildren is called.
    DWORD Hold(const std::string& name, const std::function<bool()>& scene = {})
    {
        Opener o = Start(name, scene);
        const DWORD e = Answer(o);
        close(o.results);
        return e;
    }

    // SIGKILL ends even a stopped child. waitpid returns only once the process is gone, so its
    // locks are released before the caller's next check.
    static void Kill(pid_t pid)
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    // Clears the list as well, so TearDown does not signal process ids that have already been
    // reaped.
    void KillChildren()
    {
        for (pid_t pid : children_) Kill(pid);
        children_.clear();
    }

    std::string base_, runUser_, own_, otherOwn_, saved_, server_, folder_, desktop_;
    std::vector<pid_t> children_;
};

// --- scenes, run in the child ------------------------------------------------

// Forgets the parent's connection (without closing it) and uses display.
bool OnDisplay(const std::string& display)
{
    x11::SetHooks({});
    // An empty display stands for no X connection at all, so the variable is removed and not set
    // to an empty text.
    if (display.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", display.c_str(), 1);
    return true;
}

bool AsUser(uid_t uid)
{
    // The order matters: groups first, user id last, since a process that has given up root may no
    // longer change its groups. Setting the real, effective and saved ids together leaves no way
    // back to root.
    return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0;
}

}  // namespace

TEST_F(NamedMutex, SecondOpenInTheSameProcessFindsItUntilEveryHandleIsClosed)
{
    auto [a, ea] = Open("same");
    auto [b, eb] = Open("same");
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(ea, ERROR_SUCCESS);
    EXPECT_EQ(eb, ERROR_ALREADY_EXISTS);
    CloseHandle(a);
    // Exists opens and closes a third handle, so b's hold must also survive another handle's close
    // in the same process. Ordinary fcntl locks belong to the process and would be lost there.
    EXPECT_TRUE(Exists("same")) << "b still holds it";
    CloseHandle(b);
    EXPECT_FALSE(Exists("same"));
}

TEST_F(NamedMutex, AnotherProcessFindsItAndALaterHolderKeepsIt)
{
    Opener a = Start("shared");
    EXPECT_EQ(Answer(a), ERROR_SUCCESS);
    Opener b = Start("shared");
    EXPECT_EQ(Answer(b), ERROR_ALREADY_EXISTS);
    // Ends the creator while the second process still has its handle: the name belongs to whoever
    // holds it, not to whoever made it.
    Kill(a.pid);
    EXPECT_TRUE(Exists("shared")) << "the duplicate's handle keeps it after the first copy ended";
    Kill(b.pid);
    EXPECT_FALSE(Exists("shared")) << "kill -9 leaves nothing behind";
}

TEST_F(NamedMutex, ExactlyOneOfManySimultaneousOpenersCreatesIt)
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
                // The gate opens when the last write end is closed. A child that kept its
                // inherited copy would hold its own gate shut and never see the end of the pipe.
                close(go[1]);
                char c;
                // All wait at the same gate, then open at once.
                if (read(go[0], &c, 1) != 0) _exit(3);
                CreateMutexA(nullptr, TRUE, "storm");
                const DWORD e = GetLastError();
                if (write(results[1], &e, sizeof e) != sizeof e) _exit(3);
                // Keeps the handle open until the parent has counted. If an early opener exited, a
                // later one could create the name anew and the round would count two creators.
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
        // Each report is one DWORD, small enough for a pipe to write in one piece, so 40 children
        // writing at once cannot mix their bytes.
        for (int i = 0; i < kOpeners && read(results[0], &e, sizeof e) == sizeof e; ++i) {
            if (e == ERROR_SUCCESS) ++created;
            if (e == ERROR_ALREADY_EXISTS) ++existed;
        }
        close(results[0]);
        EXPECT_EQ(created, 1) << "round " << round;
        EXPECT_EQ(existed, kOpeners - 1) << "round " << round;
        for (pid_t pid : children) Kill(pid);
        // All 40 holders have been reaped by now, so the name has to be free again for the next
        // round.
        EXPECT_FALSE(Exists("storm"));
    }
}

TEST_F(NamedMutex, EmptyNameIsUnnamedAndNeverFound)
{
    auto [a, ea] = Open("");
    auto [b, eb] = Open("");
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(ea, ERROR_SUCCESS);
    EXPECT_EQ(eb, ERROR_SUCCESS);
    CloseHandle(a);
    CloseHandle(b);
}

// Two copies of one user on one X server share the namespace whatever their
// environment says; another user or another server never does.
TEST_F(NamedMutex, NamespaceIsOnePerUserAndXServer)
{
    ASSERT_GE(gOther->Number(), 0) << "the second X server did not start";
    const std::string other = std::to_string(gOther->Number());
    // XDG_RUNTIME_DIR states; none of them may matter.
    const std::string xdgMissing = base_ + "/xdg-missing";
    const std::string xdgUnwritable = base_ + "/xdg-unwritable";
    const std::string xdgForeign = base_ + "/xdg-foreign";
    const std::string xdgLink = base_ + "/xdg-link";
    const std::string xdgFile = base_ + "/xdg-file";
    const std::string xdgPlanted = base_ + "/xdg-planted";
    // Read and search permission but no write. Root is not bound by these bits, so for root it is
    // the check for an empty folder after the loop that would catch a write.
    ASSERT_EQ(mkdir(xdgUnwritable.c_str(), 0500), 0);
    ASSERT_EQ(mkdir(xdgForeign.c_str(), 0700), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(xdgForeign.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(symlink("/tmp", xdgLink.c_str()), 0);
    // Creates an empty file. If open fails, close gets -1 and fails too, so the one comparison
    // covers both calls.
    ASSERT_EQ(close(open(xdgFile.c_str(), O_WRONLY | O_CREAT, 0600)), 0);
    // What the old /tmp fallback and a planting user would leave there.
    ASSERT_EQ(mkdir(xdgPlanted.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((xdgPlanted + "/win32-mutex").c_str(), 0777), 0);
    const std::set<std::string> xdgBefore = Tree(base_ + "/xdg-planted");

    enum Xdg { kAsIs, kUnset, kMissing, kUnwritable, kForeign, kLink, kFile, kPlanted };
    struct Side {
        std::string display;  // "" = unset; {S} the desktop's number, {P} the private server's
        Xdg xdg = kAsIs;
        bool otherUser = false;
    };
    // The first side always has to create the name. The second finds it when the namespace is
    // shared, and creates its own when the two are apart.
    enum Expect { kShared, kApart };
    const struct {
        const char* what;
        Side first, second;
        Expect expect;
    } cases[] = {
        {":N and unix:N", {":{S}"}, {"unix:{S}"}, kShared},
        {":N and :N.0", {":{S}"}, {":{S}.0"}, kShared},
        {"unix:N.0 and :N", {"unix:{S}.0"}, {":{S}"}, kShared},
        {":N and :N.1 (another screen)", {":{P}"}, {":{P}.1"}, kShared},
        {":N.1 and unix:N.0", {":{P}.1"}, {"unix:{P}.0"}, kShared},
        {":N and localhost:N (TCP)", {":{P}"}, {"localhost:{P}"}, kShared},
        {"localhost:N.1 and :N.0", {"localhost:{P}.1"}, {":{P}.0"}, kShared},
        {"XDG_RUNTIME_DIR set and unset", {":{S}"}, {":{S}", kUnset}, kShared},
        {"unset and set", {":{S}", kUnset}, {":{S}"}, kShared},
        {"set and missing", {":{S}"}, {":{S}", kMissing}, kShared},
        {"set and unwritable", {":{S}"}, {":{S}", kUnwritable}, kShared},
        {"set and another user's", {":{S}"}, {":{S}", kForeign}, kShared},
        {"set and a symlink to /tmp", {":{S}"}, {":{S}", kLink}, kShared},
        {"set and a file", {":{S}"}, {":{S}", kFile}, kShared},
        {"planted and unset", {":{S}", kPlanted}, {":{S}", kUnset}, kShared},
        {"no X connection, both", {""}, {""}, kShared},
        {"another X server", {":{S}"}, {":{P}"}, kApart},
        {"another server's other screen", {":{P}.1"}, {"unix:{S}"}, kApart},
        {"no X connection and an X server", {""}, {":{S}"}, kApart},
        {"another user, same server and runtime folder", {":{S}"}, {":{S}", kAsIs, true}, kApart},
        {"another user, other spelling", {"unix:{S}", kUnset, true}, {":{S}.0", kUnset}, kApart},
    };
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string asIs = runtime ? runtime : "";
    // Turns a row into a scene in two stages: the texts are worked out here in the parent, and the
    // returned function, which owns copies of them, applies them in the forked child.
    auto scene = [&](const Side& s) {
        std::string display = s.display;
        for (const char* key : {"{S}", "{P}"}) {
            const std::size_t at = display.find(key);
            // Both placeholders are three characters long, and the middle one selects the server:
            // with a private server number of 7, ":{P}.1" becomes ":7.1". A display without a
            // placeholder, such as the empty one, stays as it is.
            if (at != std::string::npos) display.replace(at, 3, key[1] == 'S' ? desktop_ : other);
        }
        std::string xdg;
        switch (s.xdg) {
        case kAsIs: xdg = asIs; break;
        case kUnset: break;
        case kMissing: xdg = xdgMissing; break;
        case kUnwritable: xdg = xdgUnwritable; break;
        case kForeign: xdg = xdgForeign; break;
        case kLink: xdg = xdgLink; break;
        case kFile: xdg = xdgFile; break;
        case kPlanted: xdg = xdgPlanted; break;
        }
        const bool otherUser = s.otherUser;
        return [display, xdg, otherUser] {
            OnDisplay(display);
            // Empty stands for unset, both for kUnset and for kAsIs when the test itself runs
            // without the variable.
            if (xdg.empty())
                unsetenv("XDG_RUNTIME_DIR");
            else
                setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
            // Changing user comes last, and its failure is the scene's failure: the child then
            // reports kSetupFailed, which matches neither expected result.
            return !otherUser || AsUser(kOtherUser);
        };
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.first.otherUser || c.second.otherUser) && geteuid() != 0) continue;  // needs root to be another user
        // A name of its own for each case, so a result cannot come from an earlier case's mutex.
        const std::string name = "namespace-" + std::to_string(++index);
        EXPECT_EQ(Hold(name, scene(c.first)), ERROR_SUCCESS);
        EXPECT_EQ(Hold(name, scene(c.second)), c.expect == kShared ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        KillChildren();
    }
    // Tree gives an empty set for a folder that does not exist, so for the missing one this proves
    // little; the lstat at the end shows that nobody created it.
    for (const std::string& folder : {xdgUnwritable, xdgForeign, xdgMissing})
        EXPECT_TRUE(Tree(folder).empty()) << "wrote into " << folder;
    EXPECT_EQ(Tree(xdgPlanted), xdgBefore);
    struct stat st {};
    EXPECT_NE(lstat(xdgMissing.c_str(), &st), 0);
}

// sudo -E: root runs a copy with the user's runtime folder. Root's state
// stays root's, and the user's guard is still on afterwards.
TEST_F(NamedMutex, RootWithAnotherUsersEnvironmentLeavesNothingOfItsOwnThere)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
    const std::string home = base_ + "/home-12345";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(chown(home.c_str(), kOtherUser, kOtherUser), 0);
    // This child stays root and only takes over the user's variables, so anything written by
    // following them would turn up in one of the two folders checked below.
    EXPECT_EQ(Hold("sudo",
                   [&] {
                       setenv("XDG_RUNTIME_DIR", otherOwn_.c_str(), 1);
                       setenv("HOME", home.c_str(), 1);
                       return true;
                   }),
              ERROR_SUCCESS);
    // Root's copy ends before the user's first one starts. The ERROR_SUCCESS expected next then
    // shows that nothing root left behind keeps the user from creating the name.
    KillChildren();
    EXPECT_TRUE(Tree(otherOwn_).empty()) << "root wrote into the user's runtime folder";
    EXPECT_TRUE(Tree(home).empty()) << "root wrote into the user's home";
    EXPECT_EQ(Hold("sudo", [] { return AsUser(kOtherUser); }), ERROR_SUCCESS);
    EXPECT_EQ(Hold("sudo", [] { return AsUser(kOtherUser); }), ERROR_ALREADY_EXISTS) << "the user's guard is off";
    // Covers folders as well as lock files: one entry owned by root here could shut the user out
    // later.
    for (const std::string& p : Tree(otherOwn_)) {
        struct stat st {};
        ASSERT_EQ(lstat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kOtherUser) << p;
    }
}

// Lock state is never taken from, or written into, a folder or file that is
// not the user's own.
TEST_F(NamedMutex, StateThatIsNotTheUsersOwnIsRefusedAndNeverWrittenInto)
{
    const std::string top = own_ + "/win32-mutex";
    const std::string lock = folder_ + "/m-planted";
    const std::string elsewhere = base_ + "/elsewhere";
    const std::string target = elsewhere + "/target";
    // rm -rf also succeeds when the path is missing, so this serves both to clear up after the
    // previous case and to make room for a plant.
    auto removeAll = [](const std::string& path) { return std::system(("rm -rf '" + path + "'").c_str()) == 0; };
    const struct {
        const char* what;
        bool needsRoot;  // only root can hand a folder to somebody else
        // Spoils one part of a tree that is valid up to then and returns whether that worked, so a
        // plant that failed stops the test and is not mistaken for a refusal.
        std::function<bool()> plant;
        // Only a missing user folder is reported as not found. Wrong owners, loose modes and wrong
        // file types all give ERROR_ACCESS_DENIED, even to root, whom the file system itself would
        // let in.
        DWORD expect;
    } cases[] = {
        {"user folder missing", false, [&] { return removeAll(own_); }, ERROR_FILE_NOT_FOUND},
        {"user folder open to others", false, [&] { return chmod(own_.c_str(), 0755) == 0; }, ERROR_ACCESS_DENIED},
        {"user folder of another user", true, [&] { return chown(own_.c_str(), kNobody, kNobody) == 0; },
         ERROR_ACCESS_DENIED},
        {"lock folder a symlink", false, [&] { return removeAll(top) && symlink(elsewhere.c_str(), top.c_str()) == 0; },
         ERROR_ACCESS_DENIED},
        {"lock folder a file", false,
         [&] { return removeAll(top) && close(open(top.c_str(), O_WRONLY | O_CREAT, 0600)) == 0; },
         ERROR_ACCESS_DENIED},
        {"lock folder open to others", false, [&] { return chmod(top.c_str(), 0777) == 0; }, ERROR_ACCESS_DENIED},
        {"lock folder of another user", true, [&] { return chown(top.c_str(), kNobody, kNobody) == 0; },
         ERROR_ACCESS_DENIED},
        {"server folder a symlink", false,
         [&] { return removeAll(folder_) && symlink(elsewhere.c_str(), folder_.c_str()) == 0; }, ERROR_ACCESS_DENIED},
        {"server folder open to others", false, [&] { return chmod(folder_.c_str(), 0711) == 0; }, ERROR_ACCESS_DENIED},
        {"server folder of another user", true, [&] { return chown(folder_.c_str(), kNobody, kNobody) == 0; },
         ERROR_ACCESS_DENIED},
        {"lock file a symlink", false, [&] { return symlink(target.c_str(), lock.c_str()) == 0; }, ERROR_ACCESS_DENIED},
        {"lock file a folder", false, [&] { return mkdir(lock.c_str(), 0700) == 0; }, ERROR_ACCESS_DENIED},
        {"lock file of another user", true,
         [&] {
             return close(open(lock.c_str(), O_RDWR | O_CREAT, 0600)) == 0 &&
                    chown(lock.c_str(), kNobody, kNobody) == 0;
         },
         ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) continue;
        // A fresh, valid tree for each case.
        ASSERT_TRUE(removeAll(own_) && removeAll(elsewhere));
        ASSERT_EQ(mkdir(own_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
        ASSERT_EQ(close(open(target.c_str(), O_WRONLY | O_CREAT, 0600)), 0);
        // Opening a mutex makes the layer create its lock and server folders, which most plants
        // then replace or alter. The result also shows that the tree was acceptable before the
        // plant.
        ASSERT_FALSE(Exists("valid"));
        ASSERT_TRUE(c.plant());
        // Taken after the plant, so the later comparison shows only what the refused open added or
        // removed.
        const std::set<std::string> before = Tree(own_);
        auto [h, e] = Open("planted");
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(e, c.expect);
        EXPECT_EQ(Tree(own_), before) << "wrote into a refused folder";
        // The links lead into this folder. Its one file must still be alone there and, as checked
        // next, still be empty, so nothing was created or written through a link.
        EXPECT_EQ(Tree(elsewhere), std::set<std::string>{target}) << "followed a link";
        struct stat st {};
        EXPECT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
        if (h) CloseHandle(h);
    }
}

// What an opener does against each kind of holder of the lock byte. Raw
// locks stand in for a copy caught between its two steps, or for any other
// process of the user that holds the file's lock.
TEST_F(NamedMutex, OpenersNeverWaitWithoutLimitAndADeadCreatorLeavesTheNameFree)
{
    // What happens to the holder: kDieFirst and kStop take effect before the opener starts, kDie
    // and kFinish only once it is seen waiting, and kNothing leaves the holder alone.
    enum Then { kNothing, kStop, kDie, kFinish, kDieFirst };
    const struct {
        const char* what;
        // F_WRLCK plays a creator after its first step, F_RDLCK a copy that holds the finished
        // mutex. An opener waits on the first and reports ERROR_ALREADY_EXISTS for the second.
        short lock;
        Then then;
        DWORD expect;
    } cases[] = {
        {"a holder", F_RDLCK, kNothing, ERROR_ALREADY_EXISTS},
        {"a holder that ended", F_RDLCK, kDieFirst, ERROR_SUCCESS},
        {"a creator that finishes while we wait", F_WRLCK, kFinish, ERROR_ALREADY_EXISTS},
        {"a creator that dies while we wait", F_WRLCK, kDie, ERROR_SUCCESS},
        {"a creator stopped between its steps", F_WRLCK, kStop, ERROR_TIMEOUT},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "lock" + std::to_string(++index);
        ASSERT_FALSE(Exists(name));  // makes the file
        const std::string path = folder_ + "/m-" + name;
        int ready[2], command[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(command), 0);
        const pid_t holder = fork();
        if (holder == 0) {
            close(ready[0]);
            close(command[1]);
            // Opened without O_CREAT: the file has to be there already, left by the Exists call
            // above, whose handle is closed by now.
            const int fd = open(path.c_str(), O_RDWR);
            // Zeroed, so the range starts at byte 0, and l_pid is 0, as open file description
            // locks require.
            struct flock fl {};
            fl.l_type = c.lock;
            fl.l_whence = SEEK_SET;
            fl.l_len = 1;
            // F_OFD_SETLK ties the lock to this open file and fails at once where it would have to
            // wait, so the holder either has the lock or exits with 3.
            if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0) _exit(3);
            if (write(ready[1], "r", 1) != 1) _exit(3);
            char cmd = 0;
            // Stays at the first step until told to go on. Only kFinish sends a byte; in the other
            // cases the holder keeps its first lock until it is killed.
            if (read(command[0], &cmd, 1) != 1) _exit(3);
            fl.l_type = F_RDLCK;  // the creator's second step
            if (fcntl(fd, F_OFD_SETLK, &fl) != 0) _exit(3);
            for (;;) pause();
        }
        children_.push_back(holder);
        close(ready[1]);
        close(command[0]);
        char r = 0;
        // Waits until the lock is in place, so the opener cannot get there first. If the holder
        // exits, the pipe ends, read gives 0 and the test stops here.
        ASSERT_EQ(read(ready[0], &r, 1), 1) << "the holder could not lock";
        close(ready[0]);
        if (c.then == kDieFirst) Kill(holder);
        if (c.then == kStop) {
            // A stopped process keeps its lock and never reaches its second step, so the opener
            // can only give up, with ERROR_TIMEOUT.
            ASSERT_EQ(kill(holder, SIGSTOP), 0);
        }

        Opener o = Start(name);
        if (c.then == kDie || c.then == kFinish) {
            // Let the opener meet the write lock first.
            usleep(300 * 1000);
            // An answer this early would mean that the opener took the write lock for a finished
            // mutex or for a free name; it has to wait until the creator dies or finishes.
            ASSERT_FALSE(Answered(o)) << "answered without waiting for the creator";
            if (c.then == kDie) Kill(holder);
            if (c.then == kFinish) {
                ASSERT_EQ(write(command[1], "f", 1), 1);
            }
        }
        EXPECT_EQ(Answer(o), c.expect);
        close(o.results);
        close(command[1]);
        KillChildren();
    }
}

TEST_F(NamedMutex, HostileNamesGiveTheirDocumentedResultAndTouchNothingOutside)
{
    std::string controls;
    // The 31 bytes from 1 to 31. Zero is left out because it would end the name.
    for (char c = 1; c < 0x20; ++c) controls.push_back(c);
    enum Prop { kSet, kRefused };
    // Several rows would collide if names were cut or escaped carelessly: the two of 4096 bytes
    // differ only in the last one, and "a/b" must not share a file with "a%2Fb".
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
    // Never shown; it only has to exist so that properties can be set on it.
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    HWND hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w));
    // Any value but null will do, since GetPropA gives null for a property that is not there.
    HANDLE mark = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(1111));

    const std::set<std::string> outsideBefore = Tree(base_ + "/..");
    std::vector<HANDLE> held;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [h, e] = Open(c.name);
        EXPECT_NE(h, nullptr);
        EXPECT_EQ(e, ERROR_SUCCESS) << "collided with an earlier name";
        // Kept open while the later names are tried, so two names that end up in the same file
        // show as ERROR_ALREADY_EXISTS.
        held.push_back(h);
        EXPECT_EQ(SetPropA(hwnd, c.name.c_str(), mark), c.prop == kSet ? TRUE : FALSE);
        EXPECT_EQ(GetPropA(hwnd, c.name.c_str()), c.prop == kSet ? mark : nullptr);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every name is still held, so each must be found again, except the empty one, which makes
        // an unnamed mutex.
        EXPECT_EQ(Exists(c.name), !c.name.empty());
        EXPECT_EQ(RemovePropA(hwnd, c.name.c_str()), c.prop == kSet ? mark : nullptr);
        EXPECT_EQ(GetPropA(hwnd, c.name.c_str()), nullptr);
    }

    // Everything new is inside our folder: one file per name.
    std::size_t files = 0;
    for (const std::string& p : Tree(base_)) {
        struct stat st {};
        // rfind from position 0 asks whether the path starts with the lock folder. Outside it,
        // only the folders made by SetUp are allowed.
        if (p.rfind(own_ + "/win32-mutex", 0) != 0) {
            if (p != runUser_ && p != own_ && p != otherOwn_) ADD_FAILURE() << "outside the lock folder: " << p;
        } else if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            ++files;
        }
    }
    // The empty name has no file, so the 19 cases leave 18.
    EXPECT_EQ(files, std::size(cases) - 1);
    for (const std::string& p : Tree(base_ + "/.."))
        if (p.find("/mutex-test-") == std::string::npos && !outsideBefore.count(p)) ADD_FAILURE() << "new file " << p;

    // The held handles have to go first: one of them is for "x", and the shortened name below
    // would otherwise find it and not create it.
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

// The server's id on its root window: created once, kept, and repaired when
// somebody else wrote something else under its name.
TEST_F(NamedMutex, ServerIdIsKeptOnTheServerAndRepairedWhenMangled)
{
    ASSERT_GE(gOther->Number(), 0);
    const std::string other = ":" + std::to_string(gOther->Number());
    // Each child asks the private server over a connection of its own.
    auto ask = [&](const std::function<void(Display*)>& before, bool query = true) {
        int fds[2];
        if (pipe(fds) != 0) return std::string();
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            // Before GetDisplay, so that the child opens a connection of its own to the private
            // server and does not use the one inherited from the parent.
            OnDisplay(other);
            Display* d = x11::GetDisplay();
            if (!d) _exit(3);
            if (before) before(d);
            const std::string id = query ? x11::ServerId() : std::string();
            if (write(fds[1], id.data(), id.size()) != static_cast<ssize_t>(id.size())) _exit(3);
            // Leaves without running the exit handlers inherited from the test process, which
            // would act on state that belongs to the parent.
            _exit(0);
        }
        close(fds[1]);
        std::string id;
        char buffer[64];
        pollfd p{fds[0], POLLIN, 0};
        // Reads until the child closes the pipe, since the id may arrive in pieces. A child that
        // fails gives an empty string, and one that hangs is given up after the deadline and
        // killed below.
        while (poll(&p, 1, kAnswerDeadlineMs) == 1) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            id.append(buffer, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        Kill(pid);
        return id;
    };
    const std::string first = ask({});
    EXPECT_EQ(first.size(), 32u);
    // The id names the lock folder, so two servers with the same id would share one namespace.
    EXPECT_NE(first, server_) << "two servers, one id";
    EXPECT_EQ(ask({}), first) << "not kept on the server";
    const struct {
        const char* what;
        Atom type;
        int format;
        std::string bytes;
    } mangled[] = {
        {"wrong type", XA_CARDINAL, 8, std::string(16, 'x')},
        {"wrong format", XA_STRING, 32, std::string(16, 'x')},
        {"too short", XA_STRING, 8, "short"},
        {"empty", XA_STRING, 8, ""},
    };
    for (const auto& m : mangled) {
        SCOPED_TRACE(m.what);
        const std::string id = ask([&](Display* d) {
            const Atom a = XInternAtom(d, "_PLATFORM_SERVER_ID", False);
            // Xlib counts in units of the format: 16 bytes are 16 units at format 8 but 4 units at
            // format 32.
            const int units = m.format == 32 ? static_cast<int>(m.bytes.size() / 4) : static_cast<int>(m.bytes.size());
            // Xlib expects format 32 data as an array of long, which has 8 bytes on 64-bit Linux.
            // The 16 text bytes would be too few to read 4 longs from, so a separate array of 5 is
            // filled with the same 'x' bytes.
            std::vector<long> longs(m.bytes.size() / 4 + 1, 0x78787878);
            const unsigned char* data = m.format == 32 ? reinterpret_cast<const unsigned char*>(longs.data())
                                                       : reinterpret_cast<const unsigned char*>(m.bytes.data());
            XChangeProperty(d, RootWindow(d, 0), a, m.type, m.format, PropModeReplace, data, units);
            XSync(d, False);
        });
        EXPECT_EQ(id.size(), 32u);
        // A second client asks over a new connection, so the repaired id must be stored on the
        // server and not just returned to the client that repaired it.
        EXPECT_EQ(ask({}), id) << "the repair did not last";
    }

    // Many clients of a server that has no id yet, all asking at once.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Removes the id without asking for one, since the question itself would create a new id
        // and leave the clients nothing to race for.
        ask(
            [](Display* d) {
                XDeleteProperty(d, RootWindow(d, 0), XInternAtom(d, "_PLATFORM_SERVER_ID", False));
                XSync(d, False);
            },
            false);
        constexpr int kClients = 20;
        int go[2], results[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(results), 0);
        std::vector<pid_t> clients;
        for (int i = 0; i < kClients; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(go[1]);
                OnDisplay(other);
                // Connects before waiting at the gate, so the slow part is over and the requests
                // for the id fall close together.
                if (!x11::GetDisplay()) _exit(3);
                char c;
                if (read(go[0], &c, 1) != 0) _exit(3);
                const std::string id = x11::ServerId();
                // Zeroed and always sent as 32 bytes, so the reader can rely on records of equal
                // length even if an id came out short.
                char line[33] = {};
                id.copy(line, 32);
                if (write(results[1], line, 32) != 32) _exit(3);
                // Unlike a mutex holder, a client need not live on: the id stays on the server
                // after it has gone.
                _exit(0);
            }
            clients.push_back(pid);
        }
        close(go[0]);
        close(results[1]);
        usleep(200 * 1000);  // every client connected before the gate opens
        close(go[1]);
        std::set<std::string> ids;
        char line[32];
        for (int i = 0; i < kClients && read(results[0], line, 32) == 32; ++i) ids.insert(std::string(line, 32));
        close(results[0]);
        for (pid_t pid : clients) Kill(pid);
        // A set keeps one copy of equal ids, so a size of 1 means that all reporting clients
        // agree; a losing client must have taken over the winner's id.
        EXPECT_EQ(ids.size(), 1u) << "racing first clients disagree";
        EXPECT_EQ(ask({}), *ids.begin());
    }
}
