// SPDX-License-Identifier: MIT
// The guard inside one process: the check, the mark, the close request.
// What a second process sees is covered end to end.
#include "AppFixture.h"
#include "FormLoader.h"
#include "OneInstance.h"
#include "Probes.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <atomic>
#include <thread>
#else
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Counts checks and events, and can stand in a result for the system's.
class TProbe : public TOneInstance {
public:
    using TOneInstance::TOneInstance;
    using TOneInstance::WindowHandle;

    // Shared by all probes, so a test with two guards sees the sum of their checks. SetUp puts it
    // back to zero, or counts would carry over from one test to the next.
    static inline int checks = 0;
    int events = 0;
    TObject* sender = nullptr;
    // Zero stands for a first copy and a positive value for a duplicate.
    int forcedResult = -1;  // -1: ask the system

    bool IsPrevInstanceExist() override
    {
        // Counted before the answer is chosen, so a forced answer counts as a check too.
        ++checks;
        return forcedResult < 0 ? TOneInstance::IsPrevInstanceExist() : forcedResult != 0;
    }

    void Handle(TObject* s)
    {
        ++events;
        sender = s;
    }
    // Called by the tests that want the event. A probe that never listens has no handler, which is
    // itself a case tested below.
    void Listen() { OnPrevInstanceExist = MakeNotifyEvent<TProbe, &TProbe::Handle>(this); }
};

class GuardTest : public AppTest {
protected:
    void SetUp() override
    {
        // The base comes first, because the lines below already use Application.
        AppTest::SetUp();
        TProbe::checks = 0;
        Application->CreateForm(main);  // a plain form: the application closes with it
        main->Show();
    }

    // The process id keeps two runs of these tests at the same time from finding each other's
    // mutex.
    std::string Unique(const char* what) { return "OneInstanceTest." + std::to_string(ProcessId()) + "." + what; }

    static void Pump()
    {
        // Posted messages post more; two rounds drain the chain.
        Application->ProcessMessages();
        Application->ProcessMessages();
    }

    static INT_PTR Mark(const std::string& name)
    {
        // A window without the property gives a null handle, which is 0 here, so 0 reads as not
        // marked.
        return reinterpret_cast<INT_PTR>(GetPropA(reinterpret_cast<HWND>(Application->Handle()), name.c_str()));
    }

    TForm* main = nullptr;
};

}  // namespace

TEST_F(GuardTest, FirstCheckMarksTheApplicationWindowUntilDestroyed)
{
    const std::string name = Unique("first");
    auto* guard = new TProbe(main);
    // The constructor has already asked for the check, but as a posted message. The name can
    // therefore still be set here, as long as the loop has not run.
    guard->UniqueName = name;
    guard->Listen();
    EXPECT_EQ(TProbe::checks, 0) << "the check waits for the message loop";
    Pump();
    EXPECT_EQ(TProbe::checks, 1);
    EXPECT_EQ(Mark(name), PREVINSTANCE_MARK);
    EXPECT_TRUE(MutexExists(name));
    EXPECT_EQ(guard->events, 0);
    EXPECT_FALSE(Application->Terminated());
    // The mark lives on the application's window, which outlasts the guard, so the guard has to
    // take it off itself.
    delete guard;
    EXPECT_EQ(Mark(name), 0);
}

TEST_F(GuardTest, ACheckMessagePostedAfterTheCheckIsIgnored)
{
    // Any process may post to a window: a first copy must not take a second
    // check for a duplicate's and close.
    const std::string name = Unique("forged");
    auto* guard = new TProbe(main);
    guard->UniqueName = name;
    guard->Listen();
    Pump();
    // Asserted before posting: if the first check were still pending, the message below might be
    // taken as the real one and the test would prove nothing.
    ASSERT_EQ(Mark(name), PREVINSTANCE_MARK);
    PostMessageA(guard->WindowHandle, WM_CHECKPREVINSTANCE, 0, 0);
    Pump();
    // The count stays at 1, so the second message is dropped before the system is asked at all,
    // not after an answer that is then ignored.
    EXPECT_EQ(TProbe::checks, 1);
    EXPECT_EQ(guard->events, 0);
    EXPECT_FALSE(Application->Terminated());
    EXPECT_EQ(Mark(name), PREVINSTANCE_MARK);
}

TEST_F(GuardTest, SecondGuardOfTheSameNameRaisesOnceAndClosesTheApplication)
{
    const std::string name = Unique("same");
    // Two guards in one process play two copies. Their checks are delivered in the order the
    // guards were made, so the first takes the mutex and the second finds it.
    auto* first = new TProbe(main);
    auto* second = new TProbe(main);
    first->UniqueName = second->UniqueName = name;
    first->Listen();
    second->Listen();
    Pump();
    EXPECT_EQ(first->events, 0);
    EXPECT_EQ(second->events, 1);
    EXPECT_EQ(second->sender, second);
    EXPECT_EQ(Mark(name), PREVINSTANCE_MARK);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(main->Visible());
}

TEST_F(GuardTest, GuardsWithDifferentNamesEachMarkTheSameWindow)
{
    // A mark is a window property under the guard's name, so two names leave two marks side by
    // side on one window.
    const std::string a = Unique("a"), b = Unique("b");
    (new TProbe(main))->UniqueName = a;
    (new TProbe(main))->UniqueName = b;
    Pump();
    EXPECT_EQ(Mark(a), PREVINSTANCE_MARK);
    EXPECT_EQ(Mark(b), PREVINSTANCE_MARK);
    EXPECT_FALSE(Application->Terminated());
}

TEST_F(GuardTest, CheckUsesTheNameSetBeforeTheLoop)
{
    // Default, set in code, streamed.
    auto* byDefault = new TProbe(main);
    EXPECT_EQ(byDefault->UniqueName, "HogeHogeApp123");
    auto* inCode = new TProbe(main);
    inCode->UniqueName = Unique("code");

    const std::string streamedName = Unique("streamed");
    auto* streamed = new TOneInstance(main);
    // Streaming sets the name after the constructor, as loading a form does, which is still before
    // the loop delivers the check.
    ApplyStreamObject(*streamed,
                      {"TOneInstance", "Streamed", {{"UniqueName", TStreamValue::String(streamedName)}}, {}});

    Pump();
    EXPECT_EQ(Mark("HogeHogeApp123"), PREVINSTANCE_MARK);
    EXPECT_EQ(Mark(inCode->UniqueName), PREVINSTANCE_MARK);
    EXPECT_EQ(Mark(streamedName), PREVINSTANCE_MARK);
}

TEST_F(GuardTest, EmptyNameIsAnUnnamedMutexThatNobodyFinds)
{
    auto* a = new TProbe(main);
    auto* b = new TProbe(main);
    a->UniqueName = b->UniqueName = "";
    a->Listen();
    b->Listen();
    Pump();
    // Both checks ran and neither found the other: an unnamed mutex is a new one each time it is
    // made, so both guards count as first copies.
    EXPECT_EQ(TProbe::checks, 2);
    EXPECT_EQ(a->events + b->events, 0);
    EXPECT_FALSE(Application->Terminated());
    delete a;
    delete b;
}

TEST_F(GuardTest, DesignModeMakesNoWindowPostsNothingYetRemovesTheMark)
{
    const std::string name = Unique("design");
    TComponent designer(nullptr);
    // Must come before the guard is made, because its constructor looks at the owner's state to
    // decide whether to make a window.
    designer.SetDesigning(true);
    auto* guard = new TProbe(&designer);
    guard->UniqueName = name;
    EXPECT_EQ(guard->WindowHandle, nullptr);
    Pump();
    EXPECT_EQ(TProbe::checks, 0);
    EXPECT_FALSE(MutexExists(name));
    // Set by hand, because a guard in design mode never checks and so never marks. Deleting it has
    // to clear the name's mark all the same.
    SetPropA(reinterpret_cast<HWND>(Application->Handle()), name.c_str(), reinterpret_cast<HANDLE>(PREVINSTANCE_MARK));
    delete guard;
    EXPECT_EQ(Mark(name), 0);
}

TEST_F(GuardTest, GuardDestroyedWhileItsCheckIsPendingNeverChecks)
{
    const std::string name = Unique("pending");
    auto* guard = new TProbe(main);
    guard->UniqueName = name;
    // The check is already in the queue at this point. It goes with the guard's window, so the
    // loop finds nothing to deliver and no mutex is made.
    delete guard;
    Pump();
    EXPECT_EQ(TProbe::checks, 0);
    EXPECT_FALSE(MutexExists(name));
    EXPECT_EQ(Mark(name), 0);
}

TEST_F(GuardTest, OverriddenCheckDecidesAndAnUnhandledDuplicateJustCloses)
{
    auto* guard = new TProbe(main);
    guard->UniqueName = Unique("override");
    // No mutex of this name exists, so the forced answer alone makes the guard a duplicate. It
    // leaves no mark, and with no handler to call it goes straight on to closing.
    guard->forcedResult = 1;
    Pump();
    EXPECT_EQ(TProbe::checks, 1);
    EXPECT_EQ(Mark(guard->UniqueName), 0);
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(GuardTest, FailedMutexCreationCountsAsTheFirstCopy)
{
    const std::string name = Unique("taken");
#ifdef _WIN32
    // A semaphore holds the name, so the mutex cannot be made.
    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, name.c_str());
    ASSERT_NE(semaphore, nullptr);
#else
    // Another user holds our name's socket, so the name cannot be taken.
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to be another user";
    // The pipe is a signal from the child. The read below waits until the child is listening, so
    // the name is surely held before the guard asks for it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // Built before the fork, so it has the user id of this process, while the socket behind it
    // will belong to user 65534.
    const std::string address = "oneinstance/" + std::to_string(geteuid()) + "/" + name;
    const pid_t squatter = fork();
    if (squatter == 0) {
        if (setresuid(65534, 65534, 65534) != 0) _exit(2);
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // The first byte of sun_path stays zero, which puts the name in Linux's abstract
        // namespace, with no file on disk. The name starts one byte later.
        std::memcpy(a.sun_path + 1, address.data(), address.size());
        // An abstract name has no terminator and every byte in the given length is part of it. The
        // length therefore stops right after the name; the size of the whole struct would bind a
        // different one.
        if (bind(s, reinterpret_cast<sockaddr*>(&a), offsetof(sockaddr_un, sun_path) + 1 + address.size()) != 0 ||
            listen(s, 8) != 0)
            _exit(3);
        (void)!write(ready[1], "r", 1);
        // The socket is held for as long as the child lives, so it sleeps here until the test
        // kills it.
        pause();
        _exit(0);
    }
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    close(ready[0]);
    close(ready[1]);
#endif
    auto* guard = new TProbe(main);
    guard->UniqueName = name;
    guard->Listen();
    Pump();
    EXPECT_EQ(guard->events, 0);
    // The mark shows that the guard went the way of a first copy and did not merely stay silent.
    EXPECT_EQ(Mark(name), PREVINSTANCE_MARK);
    EXPECT_FALSE(Application->Terminated());
#ifdef _WIN32
    CloseHandle(semaphore);
#else
    kill(squatter, SIGKILL);
    // Waiting after the kill collects the child, so it is not left as a zombie.
    waitpid(squatter, nullptr, 0);
#endif
}

// Marked top-level windows are made and destroyed as fast as possible while
// the guard activates: some are found and gone again before they are restored.
class Churn {
public:
    explicit Churn(const std::string& name)
    {
#ifdef _WIN32
        thread_ = std::thread([this, name] {
            while (!stop_) {
                HWND w = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
                SetPropA(w, name.c_str(), reinterpret_cast<HANDLE>(PREVINSTANCE_MARK));
                // Minimized, so that the guard has something to restore when it finds the window.
                ShowWindow(w, SW_MINIMIZE);
                DestroyWindow(w);
            }
        });
#else
        pid_ = fork();
        if (pid_ == 0) {
            // The child opens a connection of its own, as an X connection cannot be shared by two
            // processes after a fork.
            Display* d = XOpenDisplay(nullptr);
            if (!d) _exit(3);
            const Atom prop = XInternAtom(d, name.c_str(), False);
            // Xlib takes 32-bit property data as an array of long, even where a long has 64 bits;
            // an int here would be read past its end.
            const long mark = PREVINSTANCE_MARK;
            for (;;) {
                Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
                XChangeProperty(d, w, prop, XA_CARDINAL, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&mark), 1);
                // Sends the window and its mark to the server before it is destroyed. Xlib would
                // otherwise hold the requests back and send them together, and the window would
                // hardly be there to be found.
                XFlush(d);
                XDestroyWindow(d, w);
            }
        }
#endif
    }
    ~Churn()
    {
#ifdef _WIN32
        // The flag goes up before the join, or the thread would never leave its loop.
        stop_ = true;
        thread_.join();
#else
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
#endif
    }

private:
#ifdef _WIN32
    std::atomic<bool> stop_{false};
    std::thread thread_;
#else
    pid_t pid_ = 0;
#endif
};

TEST_F(GuardTest, ActivationSurvivesMarkedWindowsThatComeAndGo)
{
    const std::string name = Unique("churn");
    auto* guard = new TProbe(main);
    guard->UniqueName = name;
    {
        // The inner block ends the churn before the final Pump, so the last checks look at a quiet
        // desktop.
        Churn churn(name);
        for (int i = 0; i < 200; ++i) {
            guard->ActivatePrevInstance();
            Application->ProcessMessages();
        }
    }
    Pump();
    // Other windows with the guard's mark do not make it a duplicate.
    EXPECT_FALSE(Application->Terminated());
    EXPECT_EQ(Mark(name), PREVINSTANCE_MARK) << "our own check still ran and marked";
}

TEST(GuardWithoutApplication, DesignTimeGuardIsMadeAndDestroyedWithNoApplicationObject)
{
    // As in a designer, or a form stream read outside a running program.
    ASSERT_EQ(Application, nullptr);
    TComponent designer(nullptr);
    designer.SetDesigning(true);
    // Neither the constructor nor the destructor may reach for Application here, although with an
    // application running the destructor clears a mark from its window.
    auto* guard = new TOneInstance(&designer);
    EXPECT_EQ(guard->UniqueName, "HogeHogeApp123");
    delete guard;
}
