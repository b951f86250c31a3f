// SPDX-License-Identifier: MIT
// The Windows guard inside one process, where a second process cannot show
// it: what the secondary hands the system before it asks, whose windows it
// trusts, what reaches which guard of one window, and hand-overs that
// arrive together. A guard whose name is taken in this process is a
// secondary here, as in another process of the same user.
//
// Wine cannot show two of the promises: it has no foreground lock (a
// primary not granted the foreground by AllowSetForegroundWindow is let
// take it anyway) and runs every process as one user. Both are seen here at
// the seam where the library asks the system: the calls of this executable
// go through its import table, whose entries a test points at recorders
// (AllowSetForegroundWindow) or at a stand-in that gives this process,
// opened as another process opens it, another user (OpenProcess,
// OpenProcessToken, GetTokenInformation).
#include "AppFixture.h"
#include <OneInstance/Instance.h>
#include "OneInstance.h"
#include "Probes.h"
#include "Protocol.h"
#include "Wait.h"
#include "Win32Names.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The import table's entries of this executable (the dllimport spelling).
extern "C" {
extern decltype(&AllowSetForegroundWindow) __imp_AllowSetForegroundWindow;
extern decltype(&OpenProcess) __imp_OpenProcess;
extern decltype(&OpenProcessToken) __imp_OpenProcessToken;
extern decltype(&GetTokenInformation) __imp_GetTokenInformation;
}

namespace {

using testsupport::WaitUntil;

std::string Unique(const char* what)
{
    return "Win32GuardTest." + std::to_string(ProcessId()) + "." + what;
}

// Points an import entry elsewhere for the life of this object.
template <class F>
class Redirect {
public:
    Redirect(F& entry, F to) : entry_(entry), old_(entry) { Set(to); }
    ~Redirect() { Set(old_); }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;
    F Original() const { return old_; }

private:
    void Set(F to)
    {
        DWORD was = 0;
        VirtualProtect(&entry_, sizeof entry_, PAGE_READWRITE, &was);
        entry_ = to;
        VirtualProtect(&entry_, sizeof entry_, was, &was);
    }
    F& entry_;
    F old_;
};

// A primary of the library with a hidden window of its own, served by a
// thread of its own, as another process's would be.
class Primary {
public:
    using Handler = std::function<int(const oneinstance::Request&)>;
    explicit Primary(const std::string& name, Handler handler = {})
    {
        thread_ = std::thread([this, name, handler] {
            instance_ = std::make_unique<oneinstance::Instance>(name);
            instance_->OnRequest([this, handler](const oneinstance::Request& r) {
                requests_.push_back(r.Arguments);
                return handler ? handler(r) : 7;
            });
            threadId_ = GetCurrentThreadId();
            ready_ = true;
            for (MSG msg; GetMessageW(&msg, nullptr, 0, 0) > 0;) {
                if (!msg.hwnd && msg.message == kHang)
                    WaitForSingleObject(release_, 60000);
                else
                    DispatchMessageW(&msg);
            }
            instance_.reset();
        });
        WaitUntil([&] { return ready_.load(); });
    }
    ~Primary()
    {
        Release();
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
        CloseHandle(release_);
    }
    oneinstance::Role Role() const { return instance_->GetRole(); }
    // Its thread stops reading its messages until Release().
    void Hang() { PostThreadMessageW(threadId_, kHang, 0, 0); }
    void Release() { SetEvent(release_); }
    // Read once the requests are answered (the secondary waited for them).
    const std::vector<std::vector<std::string>>& Requests() const { return requests_; }

private:
    static constexpr UINT kHang = WM_APP + 1;
    HANDLE release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread thread_;
    std::unique_ptr<oneinstance::Instance> instance_;
    std::vector<std::vector<std::string>> requests_;
    DWORD threadId_ = 0;
    std::atomic<bool> ready_{false};
};

// ---- AllowSetForegroundWindow ---------------------------------------------

std::atomic<DWORD> gAllowedPid{0};
std::atomic<int> gAllowedCalls{0};

BOOL WINAPI RecordAllow(DWORD pid)
{
    gAllowedPid = pid;
    ++gAllowedCalls;
    return TRUE;
}

TEST(Win32Guard, SecondaryGrantsThePrimaryTheForegroundBeforeItAsks)
{
    const std::string name = Unique("allow");
    Primary primary(name);
    ASSERT_EQ(primary.Role(), oneinstance::Role::Primary);
    oneinstance::Instance secondary(name);
    ASSERT_EQ(secondary.GetRole(), oneinstance::Role::Secondary);

    Redirect allow(__imp_AllowSetForegroundWindow, &RecordAllow);
    gAllowedCalls = 0;
    const oneinstance::Result result = secondary.HandOver({"x"}, "C:\\");
    EXPECT_TRUE(result.Delivered) << result.Error;
    EXPECT_EQ(gAllowedCalls.load(), 1);
    EXPECT_EQ(gAllowedPid.load(), GetCurrentProcessId()) << "the primary's process, which owns the marked window";
}

TEST(Win32Guard, HandOverPassesTheFirstCopyOfANameThatDiffersInLetterCase)
{
    // Two mutexes, two primaries, one property name; the newer window is met first.
    const std::string upper = Unique("CaseApp"), lower = Unique("caseapp");
    Primary own(upper);
    Primary other(lower);
    ASSERT_EQ(other.Role(), oneinstance::Role::Primary);
    oneinstance::Instance secondary(upper);
    const oneinstance::Result result = secondary.HandOver({"mine"}, "C:\\");
    EXPECT_TRUE(result.Delivered) << result.Error;
    EXPECT_EQ(own.Requests(), (std::vector<std::vector<std::string>>{{"mine"}}));
    EXPECT_TRUE(other.Requests().empty());
}

// ---- the later copy's terminal ---------------------------------------------

// This process's standard output and error as the later copy writes them:
// pipes in their place, read as they are written.
class Streams {
public:
    // stall: how long the readers wait before they start, as a pager
    // whose user has not paged yet.
    explicit Streams(DWORD stall = 0)
    {
        for (int i = 0; i < 2; ++i) {
            CreatePipe(&read_[i], &write_[i], nullptr, 0);
            saved_[i] = GetStdHandle(kWhich[i]);
            SetStdHandle(kWhich[i], write_[i]);
            // A slow reader, as a terminal or a pager is: the later copy
            // has to wait for it before it returns.
            readers_[i] = std::thread([this, i, stall] {
                Sleep(stall);
                char buffer[16384];
                for (DWORD n = 0; ReadFile(read_[i], buffer, sizeof buffer, &n, nullptr) && n; Sleep(1))
                    text_[i].append(buffer, n);
            });
        }
    }
    ~Streams() { Finish(); }
    // What was written until now; nothing written later is read.
    const std::string& Out() { return Finish(), text_[0]; }
    const std::string& Err() { return Finish(), text_[1]; }

private:
    static constexpr DWORD kWhich[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    void Finish()
    {
        for (int i = 0; i < 2; ++i) {
            if (!readers_[i].joinable()) continue;
            SetStdHandle(kWhich[i], saved_[i]);
            CloseHandle(write_[i]);
            readers_[i].join();
            CloseHandle(read_[i]);
        }
    }
    HANDLE read_[2]{}, write_[2]{}, saved_[2]{};
    std::thread readers_[2];
    std::string text_[2];
};

TEST(Win32Guard, WhatTheHandlerPrintsIsWrittenByTheLaterCopyInOrderBeforeItsAnswer)
{
    // Megabytes in pieces of an odd size, which cut the two-byte letters.
    std::string out;
    for (int i = 0; out.size() < 3 * 1024 * 1024; ++i) out += "line " + std::to_string(i) + " \xC3\xA9t\xC3\xA9\n";
    const std::string err = "first\nsecond, after the output\n";
    Primary primary(Unique("print"), [&](const oneinstance::Request& r) {
        r.PrintError("first\n");
        for (std::size_t at = 0; at < out.size(); at += 4093) r.Print(std::string_view(out).substr(at, 4093));
        r.PrintError("second, after the output\n");
        return 5;
    });
    Streams streams;
    oneinstance::Options options;
    options.Timeout = std::chrono::seconds(60);
    const oneinstance::Result result = oneinstance::Instance(Unique("print"), options).HandOver({"x"}, "C:\\");
    ASSERT_TRUE(result.Delivered) << result.Error;
    EXPECT_EQ(result.ExitStatus, 5);
    // Read back as written when HandOver returned.
    const std::string& gotOut = streams.Out();
    EXPECT_EQ(gotOut.size(), out.size());
    EXPECT_TRUE(gotOut == out) << "the output differs from byte "
                               << std::mismatch(out.begin(), out.end(), gotOut.begin(), gotOut.end()).first -
                                      out.begin();
    EXPECT_EQ(streams.Err(), err);
}

TEST(Win32Guard, WhatIsPrintedForALaterCopyThatHasGoneIsDroppedAtOnce)
{
    std::atomic<bool> gaveUp{false};
    std::chrono::steady_clock::duration printing{};
    Primary primary(Unique("gone"), [&](const oneinstance::Request& r) {
        if (r.Arguments != std::vector<std::string>{"gone"}) return 0;
        WaitUntil([&] { return gaveUp.load(); });
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 64; ++i) r.Print(std::string(16 * 1024, 'x'));
        printing = std::chrono::steady_clock::now() - start;
        return 0;
    });
    Streams streams;
    oneinstance::Options options;
    options.Timeout = std::chrono::milliseconds(300);
    const oneinstance::Result result = oneinstance::Instance(Unique("gone"), options).HandOver({"gone"}, "C:\\");
    EXPECT_FALSE(result.Delivered);
    gaveUp = true;
    // The primary goes on: the next copy is answered.
    const oneinstance::Result next = oneinstance::Instance(Unique("gone")).HandOver({"y"}, "C:\\");
    EXPECT_TRUE(next.Delivered) << next.Error;
    EXPECT_LT(printing, std::chrono::milliseconds(500));
    EXPECT_EQ(streams.Out(), "");
}

// A window of the later copy's that hands over again when it is told to: a
// message sent to it while the first request waits runs in the wait.
LRESULT CALLBACK HandOverWhenTold(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_APP) return DefWindowProcW(window, msg, wParam, lParam);
    (*reinterpret_cast<std::function<void()>*>(GetWindowLongPtrW(window, GWLP_USERDATA)))();
    return 1;
}

TEST(Win32Guard, AHandOverMadeWhileAnotherWaitsWritesItsOutputAfterWhatWasTakenBefore)
{
    const std::string name = Unique("nested");
    std::string outer;
    while (outer.size() < 4 * 1024 * 1024) outer += "outer line\n";
    WNDCLASSW wc{};
    wc.lpfnWndProc = HandOverWhenTold;
    wc.lpszClassName = L"Win32GuardTestHandsOver";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    std::atomic<bool> innerSent{false};
    oneinstance::Result inner;
    std::function<void()> handOver = [&] {
        innerSent = true;
        inner = oneinstance::Instance(name).HandOver({"inner"}, "C:\\");
    };
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&handOver));
    // Another program's message, sent once all of the outer output is taken;
    // the outer handler returns once the inner request waits behind it.
    std::thread other;
    Primary primary(name, [&](const oneinstance::Request& r) {
        if (r.Arguments[0] == "inner") {
            r.Print("inner\n");
            return 2;
        }
        r.Print(outer);
        other = std::thread([window] {
            DWORD_PTR ignored = 0;
            SendMessageTimeoutW(window, WM_APP, 0, 0, 0, 60000, &ignored);
        });
        WaitUntil([&] { return innerSent.load(); });
        return 1;
    });
    Streams streams;
    oneinstance::Options options;
    options.Timeout = std::chrono::seconds(60);
    const oneinstance::Result result = oneinstance::Instance(name, options).HandOver({"outer"}, "C:\\");
    if (other.joinable()) other.join();
    DestroyWindow(window);
    EXPECT_TRUE(result.Delivered && result.ExitStatus == 1) << result.Error;
    EXPECT_TRUE(inner.Delivered && inner.ExitStatus == 2) << inner.Error;
    const std::string& got = streams.Out();
    EXPECT_TRUE(got == outer + "inner\n") << "the inner output at byte " << got.find("inner") << " of " << got.size();
}

// A console is written in UTF-16: letters that the pieces cut reach it whole,
// as do the pairs of UTF-16 units that it is written in pieces of.
TEST(Win32Guard, AConsoleGetsTheLettersThatPiecesCutWhole)
{
    const std::string name = Unique("console");
    std::string out = "a";  // then every piece of 4093 bytes cuts a letter
    std::wstring expected = L"a";
    while (expected.size() < 20000) {
        out += "\xF0\x9F\x98\x80\xC3\xA9";
        expected += L"\xD83D\xDE00\x00E9";
    }
    Primary primary(name, [&](const oneinstance::Request& r) {
        for (std::size_t at = 0; at < out.size(); at += 4093) r.Print(std::string_view(out).substr(at, 4093));
        return 0;
    });
    // A console of this process's own, whose cells are read back; the
    // standard handles are given back after it.
    struct OwnConsole {
        const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        HANDLE saved[3] = {GetStdHandle(which[0]), GetStdHandle(which[1]), GetStdHandle(which[2])};
        const bool made = (FreeConsole(), AllocConsole() != FALSE);
        ~OwnConsole()
        {
            FreeConsole();
            for (int i = 0; i < 3; ++i) SetStdHandle(which[i], saved[i]);
        }
    } own;
    ASSERT_TRUE(own.made);
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(console, &mode));
    ASSERT_TRUE(SetConsoleScreenBufferSize(console, COORD{200, 200}));  // no line is scrolled away
    SetStdHandle(STD_OUTPUT_HANDLE, console);
    const oneinstance::Result result = oneinstance::Instance(name).HandOver({"x"}, "C:\\");
    std::wstring got(expected.size() + 1, L'?');
    DWORD n = 0;
    ReadConsoleOutputCharacterW(console, got.data(), static_cast<DWORD>(got.size()), COORD{0, 0}, &n);
    CloseHandle(console);
    ASSERT_TRUE(result.Delivered) << result.Error;
    got.resize(std::min<std::size_t>(n, expected.size()));  // the rest of the line is blank
    EXPECT_TRUE(got == expected) << "differs from unit "
                                 << std::mismatch(expected.begin(), expected.end(), got.begin(), got.end()).first -
                                        expected.begin();
}

TEST(Win32Guard, OutputALaterCopyDoesNotTakeInTimeIsCutAtItsEndAndItIsToldSo)
{
    Primary primary(Unique("stalled"), [](const oneinstance::Request& r) {
        const std::string piece(64 * 1024, 'x');
        for (int i = 0; i < 320; ++i) r.Print(piece);  // 20 MiB
        r.PrintError("done\n");
        return 4;
    });
    Streams streams(3000);
    oneinstance::Options options;
    options.Timeout = std::chrono::seconds(60);
    const oneinstance::Result result = oneinstance::Instance(Unique("stalled"), options).HandOver({"x"}, "C:\\");
    ASSERT_TRUE(result.Delivered) << result.Error;
    EXPECT_EQ(result.ExitStatus, 4);
    EXPECT_NE(result.Error.find("the rest of its output was dropped"), std::string::npos) << result.Error;
    const std::string& out = streams.Out();
    EXPECT_GT(out.size(), 0u);
    EXPECT_LT(out.size(), 20u * 1024 * 1024);
    EXPECT_EQ(out.find_first_not_of('x'), std::string::npos);
    EXPECT_EQ(streams.Err(), "") << "nothing after the cut";
}

// The top-level window whose property mark holds 1111.
HWND FindWindowMarked(const std::string& mark)
{
    std::pair<const std::string*, HWND> search{&mark, nullptr};
    EnumWindows(
        [](HWND w, LPARAM data) {
            auto* s = reinterpret_cast<std::pair<const std::string*, HWND>*>(data);
            if (GetPropA(w, s->first->c_str()) != reinterpret_cast<HANDLE>(1111)) return TRUE;
            s->second = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
}

// A top-level window of ours carrying both of a mark's properties with value.
HWND MarkedWindow(const std::string& mark, INT_PTR value, bool shown)
{
    HWND w = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr, nullptr,
                             nullptr);
    SetPropA(w, mark.c_str(), reinterpret_cast<HANDLE>(value));
    SetPropA(w, oneinstance::win32::CaseSafeMark(mark).c_str(), reinterpret_cast<HANDLE>(value));
    if (shown) ShowWindow(w, SW_SHOWNOACTIVATE);
    return w;
}

// A request whose wParam names a window that is not a later copy's
// terminal: the handler's output does not go there.
LRESULT CALLBACK CountCopies(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COPYDATA) ++*reinterpret_cast<int*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return msg == WM_COPYDATA ? oneinstance::protocol::kOutputTaken : DefWindowProcW(window, msg, wParam, lParam);
}

// An activation for name sent to the marked window as a later copy sends it,
// naming terminal as the window that takes the handler's output; its answer.
DWORD_PTR AskWithTerminal(HWND marked, const std::string& name, HWND terminal)
{
    oneinstance::protocol::RequestView request;
    request.Folder = "C:\\";
    const std::string bytes = oneinstance::protocol::EncodeRequest(std::string_view(name), request);
    COPYDATASTRUCT copy{oneinstance::protocol::kCopyDataTag, static_cast<DWORD>(bytes.size()),
                        const_cast<char*>(bytes.data())};
    DWORD_PTR answer = 0;
    EXPECT_TRUE(SendMessageTimeoutW(marked, WM_COPYDATA, reinterpret_cast<WPARAM>(terminal),
                                    reinterpret_cast<LPARAM>(&copy), 0, 5000, &answer));
    return answer;
}

TEST(Win32Guard, OutputGoesOnlyToALaterCopysTerminal)
{
    const std::string name = Unique("terminal");
    Primary primary(name, [](const oneinstance::Request& r) {
        r.Print("not for you\n");
        return 3;
    });
    WNDCLASSW wc{};
    wc.lpfnWndProc = CountCopies;
    wc.lpszClassName = L"Win32GuardTestNotATerminal";
    RegisterClassW(&wc);
    HWND other = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    int copies = 0;
    SetWindowLongPtrW(other, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&copies));
    HWND marked = FindWindowMarked(oneinstance::win32::ObjectName(name));
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(AskWithTerminal(marked, name, other) & 0xFFFFFFFFu, 3u) << "answered";
    EXPECT_EQ(copies, 0);
    DestroyWindow(other);
}

// ---- another user ---------------------------------------------------------

// This process, opened by pid as the library opens a marked window's owner,
// runs as another user; through its own pseudo-handle it is itself.
std::mutex gUsersLock;
std::map<HANDLE, bool> gOtherProcess, gOtherToken;
decltype(&OpenProcess) gOpenProcess;
decltype(&OpenProcessToken) gOpenProcessToken;
decltype(&GetTokenInformation) gGetTokenInformation;

HANDLE WINAPI OpenAsOther(DWORD access, BOOL inherit, DWORD pid)
{
    HANDLE h = gOpenProcess(access, inherit, pid);
    std::lock_guard<std::mutex> lock(gUsersLock);
    if (h && pid == GetCurrentProcessId()) gOtherProcess[h] = true;
    return h;
}

BOOL WINAPI OpenTokenAsOther(HANDLE process, DWORD access, PHANDLE token)
{
    const BOOL ok = gOpenProcessToken(process, access, token);
    std::lock_guard<std::mutex> lock(gUsersLock);
    if (ok && gOtherProcess.count(process)) gOtherToken[*token] = true;
    return ok;
}

BOOL WINAPI TokenOfOther(HANDLE token, TOKEN_INFORMATION_CLASS what, LPVOID out, DWORD size, PDWORD needed)
{
    const BOOL ok = gGetTokenInformation(token, what, out, size, needed);
    std::lock_guard<std::mutex> lock(gUsersLock);
    if (ok && what == TokenUser && out && gOtherToken.count(token)) {
        // Another relative id in the same domain: another user.
        PSID sid = static_cast<TOKEN_USER*>(out)->User.Sid;
        *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1) += 1;
    }
    return ok;
}

class AnotherUser {
public:
    AnotherUser()
        : process_(__imp_OpenProcess, &OpenAsOther),
          token_(__imp_OpenProcessToken, &OpenTokenAsOther),
          info_(__imp_GetTokenInformation, &TokenOfOther)
    {
        gOpenProcess = process_.Original();
        gOpenProcessToken = token_.Original();
        gGetTokenInformation = info_.Original();
    }

private:
    Redirect<decltype(&OpenProcess)> process_;
    Redirect<decltype(&OpenProcessToken)> token_;
    Redirect<decltype(&GetTokenInformation)> info_;
};

TEST(Win32Guard, MarkedWindowOfAnotherUserIsNotTrusted)
{
    const std::string name = Unique("user");
    Primary primary(name);
    oneinstance::Instance secondary(name);
    ASSERT_EQ(secondary.GetRole(), oneinstance::Role::Secondary);
    {
        AnotherUser other;
        const oneinstance::Result result = secondary.HandOver({"to another user"}, "C:\\");
        EXPECT_FALSE(result.Delivered) << "handed to another user's window";
    }
    // The same window, of our own user again.
    const oneinstance::Result result = secondary.HandOver({"ours"}, "C:\\");
    EXPECT_TRUE(result.Delivered) << result.Error;
    EXPECT_EQ(primary.Requests(), (std::vector<std::vector<std::string>>{{"ours"}}));
}

// A terminal of our class in a process of another user: what the handler
// prints is not its to read.
TEST(Win32Guard, OutputGoesToNoTerminalOfAnotherUser)
{
    const std::string name = Unique("otherterminal");
    Primary primary(name, [](const oneinstance::Request& r) {
        r.Print("for this user alone\n");
        return 3;
    });
    // The library's class name, registered for another module: the class
    // check passes, and copies are counted here.
    WNDCLASSW wc{};
    wc.lpfnWndProc = CountCopies;
    wc.hInstance = GetModuleHandleW(L"kernel32.dll");
    wc.lpszClassName = L"OneInstanceReplies";
    ASSERT_TRUE(RegisterClassW(&wc)) << GetLastError();
    HWND terminal = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                    nullptr);
    ASSERT_NE(terminal, nullptr);
    int copies = 0;
    SetWindowLongPtrW(terminal, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&copies));
    HWND marked = FindWindowMarked(oneinstance::win32::ObjectName(name));
    ASSERT_NE(marked, nullptr);
    const auto send = [&] { EXPECT_EQ(AskWithTerminal(marked, name, terminal) & 0xFFFFFFFFu, 3u) << "answered"; };
    send();
    EXPECT_EQ(copies, 1) << "our own user's terminal is printed to";
    {
        AnotherUser other;
        send();
    }
    EXPECT_EQ(copies, 1) << "another user's terminal was printed to";
    DestroyWindow(terminal);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

// Both of the name's properties, on a window of our own user, with another
// value than the mark's: not the primary, however near the value.
TEST(Win32Guard, AWindowMarkedWithAnotherValueIsNotThePrimary)
{
    const std::string name = Unique("value");
    Primary primary(name);
    const std::string mark = oneinstance::win32::ObjectName(name);
    // Made after the primary's window: enumeration meets it first.
    HWND decoy = MarkedWindow(mark, PREVINSTANCE_MARK + 1, false);
    oneinstance::Instance secondary(name);
    ASSERT_EQ(secondary.GetRole(), oneinstance::Role::Secondary);
    const oneinstance::Result result = secondary.HandOver({"to the primary"}, "C:\\");
    EXPECT_TRUE(result.Delivered) << result.Error;
    EXPECT_EQ(primary.Requests(), (std::vector<std::vector<std::string>>{{"to the primary"}}));
    DestroyWindow(decoy);
}

// A window whose instance has gone is the window it was: no mark, and its
// own procedure again (a subclass left behind would call the instance that
// has gone at the next request).
TEST(Win32Guard, AnInstanceThatGoesBeforeItsWindowLeavesItAsItWas)
{
    const std::string name = Unique("subclass");
    HWND window =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    const LONG_PTR procedure = GetWindowLongPtrW(window, GWLP_WNDPROC);
    {
        oneinstance::Options options;
        options.Window = window;
        oneinstance::Instance instance(name, options);
        ASSERT_EQ(instance.GetRole(), oneinstance::Role::Primary);
        ASSERT_NE(GetWindowLongPtrW(window, GWLP_WNDPROC), procedure) << "the window is not watched for requests";
    }
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), procedure) << "the subclass stayed";
    EXPECT_EQ(GetPropA(window, oneinstance::win32::ObjectName(name).c_str()), nullptr);
    DestroyWindow(window);
}

// A primary that the system counts as hung (it has not read its messages
// for the hung-window time): the later copy does not wait its timeout, nor
// until the primary reads again, for an answer.
TEST(Win32Guard, AHungPrimaryIsNotWaitedFor)
{
    const std::string name = Unique("hung");
    Primary primary(name);
    HWND marked = FindWindowMarked(oneinstance::win32::ObjectName(name));
    ASSERT_NE(marked, nullptr);
    oneinstance::Options options;
    options.Timeout = std::chrono::seconds(20);
    oneinstance::Instance secondary(name, options);
    ASSERT_EQ(secondary.GetRole(), oneinstance::Role::Secondary);
    primary.Hang();
    ASSERT_TRUE(WaitUntil([&] { return IsHungAppWindow(marked) != FALSE; }, 15000)) << "never counted as hung";
    // It reads again a while later: a later copy that waited for it would be
    // answered then.
    std::thread wake([&] {
        Sleep(3000);
        primary.Release();
    });
    const oneinstance::Result result = secondary.HandOver({"late"}, "C:\\");
    wake.join();
    EXPECT_FALSE(result.Delivered) << "waited for the hung primary's answer";
    EXPECT_NE(result.Error, "");
}

// ---- the component on one application window ------------------------------

class TCounting : public TOneInstance {
public:
    using TOneInstance::TOneInstance;
    std::vector<std::vector<std::string>> taken;
    void Take(TObject*) { taken.push_back(OtherInstanceArgs); }
    void Listen()
    {
        HandOverCommandLine = true;
        OnOtherInstance = MakeNotifyEvent<TCounting, &TCounting::Take>(this);
    }
};

class ComponentTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        Application->CreateForm(main);
        main->Show();
    }
    static void PumpUntil(const std::function<bool()>& done)
    {
        WaitUntil([&] {
            Application->ProcessMessages();
            return done();
        });
    }
    TForm* main = nullptr;
};

TEST_F(ComponentTest, EachOfTwoGuardsOfOneWindowTakesItsOwnHandOvers)
{
    const std::string older = Unique("older"), newer = Unique("newer");
    auto* a = new TCounting(main);
    auto* b = new TCounting(main);
    a->UniqueName = older;
    b->UniqueName = newer;
    a->Listen();
    b->Listen();
    Application->ProcessMessages();
    // b subclassed the window last: a request to the older name meets it first.
    oneinstance::Result toOlder, toNewer;
    std::thread later([&] {
        toOlder = oneinstance::Instance(older).HandOver({"older"}, "C:\\");
        toNewer = oneinstance::Instance(newer).HandOver({"newer"}, "C:\\");
    });
    PumpUntil([&] { return a->taken.size() + b->taken.size() >= 2; });
    later.join();
    EXPECT_TRUE(toOlder.Delivered) << toOlder.Error;
    EXPECT_TRUE(toNewer.Delivered) << toNewer.Error;
    EXPECT_EQ(a->taken, (std::vector<std::vector<std::string>>{{"older"}}));
    EXPECT_EQ(b->taken, (std::vector<std::vector<std::string>>{{"newer"}}));
}

// Holds the first hand-over to the application window until the next one
// waits as well, so that the second is taken while the first still waits for
// its event (sent messages go before posted ones).
HHOOK gHold = nullptr;
int gCopies = 0;

LRESULT CALLBACK HoldFirstCopy(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == WM_COPYDATA && ++gCopies == 1)
        WaitUntil([] { return (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0; });
    return CallNextHookEx(gHold, code, wParam, lParam);
}

TEST_F(ComponentTest, HandOversThatArriveTogetherAreEachRaisedOnce)
{
    const std::string name = Unique("queued");
    auto* guard = new TCounting(main);
    guard->UniqueName = name;
    guard->Listen();
    Application->ProcessMessages();
    gCopies = 0;
    gHold = SetWindowsHookExW(WH_CALLWNDPROC, HoldFirstCopy, nullptr, GetCurrentThreadId());
    ASSERT_NE(gHold, nullptr);
    std::vector<std::thread> later;
    std::atomic<int> delivered{0};
    for (const char* arg : {"one", "two"})
        later.emplace_back([&, arg] { delivered += oneinstance::Instance(name).HandOver({arg}, "C:\\").Delivered; });
    PumpUntil([&] { return guard->taken.size() >= 2 && delivered == 2; });
    for (std::thread& t : later) t.join();
    UnhookWindowsHookEx(gHold);
    Application->ProcessMessages();
    EXPECT_EQ(delivered.load(), 2);
    std::vector<std::string> args;
    for (const auto& a : guard->taken) args.insert(args.end(), a.begin(), a.end());
    std::sort(args.begin(), args.end());
    EXPECT_EQ(args, (std::vector<std::string>{"one", "two"}));
}

TEST_F(ComponentTest, ActivationPassesOverMarksOfAnotherUserAndOfAnotherLetterCase)
{
    const std::string name = Unique("Marks");
    auto* guard = new TOneInstance(main);
    guard->UniqueName = name;
    // Minimized top-level windows marked for the name in another letter
    // case, and marked for it by another user (this process, as the
    // stand-in shows it): activation must restore neither.
    const auto marked = [](const std::string& mark) {
        HWND w = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_CAPTION, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                                 nullptr);
        SetPropA(w, mark.c_str(), reinterpret_cast<HANDLE>(PREVINSTANCE_MARK));
        SetPropA(w, oneinstance::win32::CaseSafeMark(mark).c_str(), reinterpret_cast<HANDLE>(PREVINSTANCE_MARK));
        ShowWindow(w, SW_SHOWMINNOACTIVE);
        return w;
    };
    std::string otherCase = name;
    for (char& c : otherCase) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Made last, the other case's window is met first.
    HWND userWindow = marked(name);
    HWND caseWindow = marked(otherCase);
    ASSERT_TRUE(IsIconic(caseWindow) && IsIconic(userWindow));
    {
        AnotherUser other;
        guard->ActivatePrevInstance();
        Application->ProcessMessages();
        EXPECT_TRUE(IsIconic(caseWindow)) << "another name's window was restored";
        EXPECT_TRUE(IsIconic(userWindow)) << "another user's window was restored";
    }
    // Ours: restored.
    guard->ActivatePrevInstance();
    PumpUntil([&] { return !IsIconic(userWindow); });
    EXPECT_FALSE(IsIconic(userWindow));
    EXPECT_TRUE(IsIconic(caseWindow));
    DestroyWindow(caseWindow);
    DestroyWindow(userWindow);
}

TEST_F(ComponentTest, ActivationPassesOverAMarkOfAnotherValue)
{
    const std::string name = Unique("Value");
    auto* guard = new TOneInstance(main);
    guard->UniqueName = name;
    HWND ours = MarkedWindow(name, PREVINSTANCE_MARK, false);
    HWND decoy = MarkedWindow(name, PREVINSTANCE_MARK + 1, false);  // met first
    ShowWindow(ours, SW_SHOWMINNOACTIVE);
    ShowWindow(decoy, SW_SHOWMINNOACTIVE);
    guard->ActivatePrevInstance();
    PumpUntil([&] { return !IsIconic(ours); });
    EXPECT_FALSE(IsIconic(ours));
    EXPECT_TRUE(IsIconic(decoy)) << "a window marked with another value was restored";
    DestroyWindow(decoy);
    DestroyWindow(ours);
}

// The enumeration itself gives the first copy the foreground: the watch that
// follows runs in a process whose windows have all gone, which Windows does
// not let take the foreground for another.
TEST_F(ComponentTest, TheEnumerationItselfGivesTheFirstCopyTheForeground)
{
    const std::string name = Unique("Foreground");
    HWND first = MarkedWindow(name, PREVINSTANCE_MARK, true);
    HWND other = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    PumpUntil([&] { return GetForegroundWindow() == other; });
    ASSERT_EQ(GetForegroundWindow(), other);
    EnumWindows(EnumPrevInstanceProc, reinterpret_cast<LPARAM>(name.c_str()));
    EXPECT_EQ(GetForegroundWindow(), first);
    DestroyWindow(other);
    DestroyWindow(first);
}

}  // namespace
