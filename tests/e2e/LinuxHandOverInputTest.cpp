// What another X client can throw at a first copy's application window in
// place of a hand-over: CopyData posted with an lParam that points nowhere,
// sent data with our tag that is no hand-over, somebody else's data, too much
// data. The first copy must refuse all of it (answer 0, raise nothing) and
// stay up; a well-formed hand-over sent the same way then arrives once.
//     e2e_linux_hand_over_input /path/guarded-test-app WORK-DIR
#include <windows.h>  // our layer, as a peer process uses it

#include <gtest/gtest.h>

#include "HandOver.h"
#include "Process.h"
#include "X11Support.h"

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string gTestApp, gWork;
using testsupport::ReadFile;
using testsupport::WaitUntil;

int Count(const std::string& text, const std::string& line)
{
    int n = 0;
    for (std::size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1))
        if (at == 0 || text[at - 1] == '\n') ++n;
    return n;
}

struct FindMarked {
    const char* name;
    HWND found;
};

BOOL CALLBACK FindMarkedProc(HWND w, LPARAM l)
{
    auto* f = reinterpret_cast<FindMarked*>(l);
    if (reinterpret_cast<INT_PTR>(GetPropA(w, f->name)) != 1111) return TRUE;
    f->found = w;
    return FALSE;
}

struct Sent {
    LRESULT ok;
    DWORD_PTR result;
};

Sent SendData(HWND w, ULONG_PTR tag, const std::string& bytes)
{
    COPYDATASTRUCT copy{tag, static_cast<DWORD>(bytes.size()), const_cast<char*>(bytes.data())};
    DWORD_PTR result = 0xDEAD;
    const LRESULT ok =
        SendMessageTimeoutA(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG, 5000, &result);
    return {ok, result};
}

}  // namespace

TEST(LinuxHandOverInput, FirstCopyRefusesWhatIsNoHandOverAndTakesOneThatIs)
{
    const std::string name = "E2E.HandOverInput." + std::to_string(getpid());
    const std::string report = gWork + "/report.txt";
    std::filesystem::remove_all(gWork);
    std::filesystem::create_directories(gWork);
    std::vector<std::string> args = {gTestApp, "--name", name, "--report", report};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, gTestApp.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    auto running = [&] { return waitpid(pid, nullptr, WNOHANG) == 0; };

    ASSERT_TRUE(WaitUntil([&] { return Count(ReadFile(report), "first") == 1; }))
        << "the first copy never marked itself";
    FindMarked f{name.c_str(), nullptr};
    EnumWindows(FindMarkedProc, reinterpret_cast<LPARAM>(&f));
    ASSERT_NE(f.found, nullptr);

    // Posted CopyData: its lParam would point into our address space.
    x11::Message posted{WM_COPYDATA, 0, 0x1234};
    EXPECT_TRUE(x11::SendMessageEvent(static_cast<Window>(reinterpret_cast<std::uintptr_t>(f.found)), posted));

    const THandOver good{name, "/tmp", {"x", ""}};
    const std::string bytes = EncodeHandOver(good);
    THandOver otherName = good;
    otherName.UniqueName = name + ".other";
    const struct {
        const char* what;
        ULONG_PTR tag;
        std::string bytes;
    } refused[] = {
        {"somebody else's tag", kHandOverTag + 1, bytes},
        {"nothing", kHandOverTag, ""},
        {"cut short", kHandOverTag, bytes.substr(0, bytes.size() - 1)},
        {"a byte too many", kHandOverTag, bytes + "!"},
        {"invalid UTF-8", kHandOverTag, EncodeHandOver({name, "/tmp", {"\xC0\xAF"}})},
        {"another guard's name", kHandOverTag, EncodeHandOver(otherName)},
        {"over the size limit", kHandOverTag, EncodeHandOver({name, "/tmp", {std::string(kHandOverMaxBytes, 'x')}})},
    };
    for (const auto& r : refused) {
        const Sent s = SendData(f.found, r.tag, r.bytes);
        EXPECT_TRUE(s.ok) << r.what << ": no answer";
        EXPECT_EQ(s.result, 0u) << r.what << ": taken";
    }
    EXPECT_TRUE(running()) << "the first copy ended";

    const Sent s = SendData(f.found, kHandOverTag, bytes);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.result, 1u);
    EXPECT_TRUE(WaitUntil([&] { return Count(ReadFile(report), "end") == 1; })) << "the hand-over never arrived";
    const std::string text = ReadFile(report);
    EXPECT_EQ(Count(text, "event"), 1) << text;
    EXPECT_EQ(Count(text, "arg 78"), 1) << text;
    EXPECT_TRUE(running()) << "the first copy ended";
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: e2e_linux_hand_over_input GUARDED-TEST-APP WORK-DIR\n");
        return 2;
    }
    gTestApp = argv[1];
    gWork = argv[2];
    return RUN_ALL_TESTS();
}
