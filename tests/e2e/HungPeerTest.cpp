// SPDX-License-Identifier: MIT
// A duplicate hands over to a first copy that does not answer: its threads
// suspended, or its UI thread blocked, before OK or right after it answered
// the duplicate. Whatever the first copy does, the duplicate ends soon after
// OK; once the first copy runs again it is restored and in the foreground,
// in front of another program's window, as a responsive one is at once.
//     e2e_hung Z:/path/guarded-test-app.exe
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include "Wait.h"
#include "Win32Windows.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring gTestApp;
constexpr DWORD kDeadlineMs = 30000;
// From OK to the duplicate's end, whatever the first copy does: nothing on
// the duplicate's way waits on it.
constexpr DWORD kEndAfterOkMs = 3000;
// How long a blocked UI thread stays blocked (the test app's --can-hang)
// unless the test ends the block first, as it does.
constexpr DWORD kBlockMs = 120000;
constexpr UINT kHangMessage = WM_USER + 300;

using testsupport::ClassOf;
using testsupport::TopLevelWindows;
using testsupport::WaitUntil;

std::string UniqueName(const char* what)
{
    static int counter = 0;
    return "E2E.Hung." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(++counter) + "." + what;
}

// One started copy; a copy still running when the test ends is woken and
// killed.
class Copy {
public:
    explicit Copy(const std::string& args)
    {
        std::wstring cmd = L"\"" + gTestApp + L"\" " + std::wstring(args.begin(), args.end());
        STARTUPINFOW si{};
        si.cb = sizeof si;
        // QUIRK: Wine (8.0) now and then fails to start a process with
        // ERROR_INTERNAL_ERROR when many have been started in a row; the next
        // try succeeds. Nothing of the copy has run by then.
        bool started = false;
        for (int attempt = 0; attempt < 3 && !started; ++attempt) {
            started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_);
            if (started || GetLastError() != ERROR_INTERNAL_ERROR) break;
            Sleep(100);
        }
        if (!started) {
            ADD_FAILURE() << "cannot start the test app: error " << GetLastError();
            pi_ = {};
        }
        // What ends the test app's blocks (--can-hang): ours, named by its pid.
        const std::wstring release = L"E2E.Hung.Release." + std::to_wstring(pi_.dwProcessId);
        if (pi_.hProcess) release_ = CreateEventW(nullptr, TRUE, FALSE, release.c_str());
    }
    ~Copy()
    {
        Wake();
        if (release_) CloseHandle(release_);
        if (!pi_.hProcess) return;
        if (Running()) {
            TerminateProcess(pi_.hProcess, 99);
            WaitForSingleObject(pi_.hProcess, kDeadlineMs);
        }
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

    DWORD Pid() const { return pi_.dwProcessId; }
    bool Running() const { return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }
    // The exit code, or STILL_ACTIVE when it did not end within ms.
    DWORD WaitExit(DWORD ms = kDeadlineMs)
    {
        if (WaitForSingleObject(pi_.hProcess, ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(pi_.hProcess, &code);
        return code;
    }

    // Every thread of the copy, as a debugger stops a process.
    void Suspend()
    {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
            if (entry.th32OwnerProcessID != Pid()) continue;
            HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
            if (!thread) continue;
            if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
                CloseHandle(thread);
                continue;
            }
            suspended_.push_back(thread);
        }
        CloseHandle(snapshot);
        EXPECT_FALSE(suspended_.empty()) << "no thread of the first copy could be suspended";
    }
    void Resume()
    {
        for (HANDLE thread : suspended_) {
            ResumeThread(thread);
            CloseHandle(thread);
        }
        suspended_.clear();
    }
    // Resumed, and its UI thread's block, if any, ended.
    void Wake()
    {
        Resume();
        if (release_) SetEvent(release_);
    }

private:
    PROCESS_INFORMATION pi_{};
    HANDLE release_ = nullptr;
    std::vector<HANDLE> suspended_;
};

HWND FirstOf(const std::vector<HWND>& windows)
{
    return windows.empty() ? nullptr : windows.front();
}

HWND AppWindow(const Copy& c)
{
    return FirstOf(TopLevelWindows(c.Pid(), L"PlatformAppWindow"));
}

HWND MainForm(const Copy& c)
{
    return FirstOf(TopLevelWindows(c.Pid(), L"PlatformForm"));
}

INT_PTR Mark(HWND hwnd, const std::string& name)
{
    return reinterpret_cast<INT_PTR>(GetPropA(hwnd, name.c_str()));
}

// Whether the window's thread handles a message within ms.
bool Answers(HWND hwnd, UINT ms)
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, ms, &result) != 0;
}

enum class Hang {
    None,
    ThreadsSuspended,
    UiThreadBlocked,
    // Answers the duplicate's first probe or request, then blocks.
    AnswersThenBlocks,
    // Suspended with a block queued, and resumed once the duplicate's box
    // has gone: whatever the duplicate sent by then is answered first.
    ResumedIntoABlock,
};

struct Case {
    const char* name;
    Hang hang;
    bool minimized;
};

const Case kCases[] = {
    {"ResponsiveNormal", Hang::None, false},
    {"ResponsiveMinimized", Hang::None, true},
    {"SuspendedNormal", Hang::ThreadsSuspended, false},
    {"SuspendedMinimized", Hang::ThreadsSuspended, true},
    {"BlockedNormal", Hang::UiThreadBlocked, false},
    {"BlockedMinimized", Hang::UiThreadBlocked, true},
    {"AnswersThenBlocksNormal", Hang::AnswersThenBlocks, false},
    {"AnswersThenBlocksMinimized", Hang::AnswersThenBlocks, true},
    {"ResumedIntoABlockNormal", Hang::ResumedIntoABlock, false},
    {"ResumedIntoABlockMinimized", Hang::ResumedIntoABlock, true},
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class HandOver : public testing::TestWithParam<Case> {};

}  // namespace

TEST_P(HandOver, DuplicateEndsSoonAfterOkAndTheFirstCopyComesBackWhenItRunsAgain)
{
    const Case& c = GetParam();
    const std::string name = UniqueName(c.name);
    Copy first("--name " + name + " --can-hang");
    ASSERT_TRUE(WaitUntil([&] { return AppWindow(first) && Mark(AppWindow(first), name) == 1111; }))
        << "the first copy never marked its application window";
    HWND firstApp = AppWindow(first), firstMain = MainForm(first);
    ASSERT_NE(firstMain, nullptr);
    RECT frame{};
    GetWindowRect(firstMain, &frame);
    if (c.minimized) {
        PostMessageW(firstMain, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        ASSERT_TRUE(WaitUntil([&] { return IsIconic(firstApp) && !IsWindowVisible(firstMain); }));
    }
    // Another program's window where the form stands, and in the foreground.
    testsupport::CoverWindow cover(frame);
    ASSERT_TRUE(cover.Ok()) << "the covering window never came to the foreground";

    // The test app's blocking window: posted to, it blocks at once; sent
    // the arming, it blocks after its next answer to another process.
    const auto block = [&](bool afterAnswer) {
        for (HWND w : TopLevelWindows(first.Pid(), L"PlatformHiddenWindow")) {
            DWORD_PTR result = 0;
            if (afterAnswer)
                SendMessageTimeoutW(w, kHangMessage, kBlockMs, 1, SMTO_ABORTIFHUNG, 5000, &result);
            else
                PostMessageW(w, kHangMessage, kBlockMs, 0);
        }
    };
    const bool hungBeforeOk = c.hang == Hang::ThreadsSuspended || c.hang == Hang::UiThreadBlocked;
    if (c.hang == Hang::ThreadsSuspended || c.hang == Hang::ResumedIntoABlock) first.Suspend();
    if (c.hang == Hang::UiThreadBlocked || c.hang == Hang::ResumedIntoABlock) block(false);
    // Armed last: from here on the driver sends the first copy nothing.
    if (c.hang == Hang::AnswersThenBlocks) block(true);
    if (hungBeforeOk) {
        ASSERT_TRUE(WaitUntil([&] { return !Answers(firstApp, 200); }, 10000));
    }

    Copy second("--name " + name);
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (box = FirstOf(TopLevelWindows(second.Pid(), L"#32770", true))) != nullptr; }))
        << "the second copy showed no message box";
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    if (c.hang == Hang::ResumedIntoABlock) {
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); })) << "the box did not close";
        first.Resume();
    }
    const DWORD ok = GetTickCount();
    const DWORD code = second.WaitExit(kEndAfterOkMs);
    EXPECT_EQ(code, 0u) << "the duplicate did not end within " << kEndAfterOkMs << " ms of OK";
    if (code == STILL_ACTIVE) second.WaitExit();
    RecordProperty("end_after_ok_ms", static_cast<int>(GetTickCount() - ok));
    std::printf("duplicate ended %lu ms after OK\n", static_cast<unsigned long>(GetTickCount() - ok));
    if (hungBeforeOk) {
        // (The other cases block only after answering what they are sent
        // first, as this probe is.)
        EXPECT_FALSE(Answers(firstApp, 200)) << "the first copy was still to be hung here";
        EXPECT_EQ(IsIconic(firstApp) != FALSE, c.minimized) << "nothing happens to a hung copy until it runs";
    }

    first.Wake();
    EXPECT_TRUE(WaitUntil([&] {
        return !IsIconic(firstApp) && IsWindowVisible(firstMain) && GetForegroundWindow() == firstMain &&
               testsupport::IsAbove(firstMain, cover.Window());
    })) << "iconic "
        << IsIconic(firstApp) << ", visible " << IsWindowVisible(firstMain) << ", foreground "
        << (GetForegroundWindow() == firstMain) << ", above the cover "
        << testsupport::IsAbove(firstMain, cover.Window());
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(Mark(firstApp, name), 1111);
    PostMessageW(firstApp, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(first.WaitExit(), 0u);
}

INSTANTIATE_TEST_SUITE_P(FirstCopy, HandOver, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: e2e_hung TEST-APP.exe\n");
        return 2;
    }
    std::string path(argv[1]);
    for (char& ch : path)
        if (ch == '/') ch = '\\';
    gTestApp = std::wstring(path.begin(), path.end());
    return RUN_ALL_TESTS();
}
