// End-to-end cases with real copies of the application, seen as a peer sees
// them: the named mutex, the window property on the application window, the
// windows of each copy with their texts and states, exit codes. Every wait
// has a deadline, so a hang fails instead of blocking.
//     e2e_driver Z:/path/guarded-app.exe Z:/path/guarded-test-app.exe
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

std::wstring gApp, gTestApp;
constexpr DWORD kDeadlineMs = 30000;
constexpr char kDefaultName[] = "HogeHogeApp123";
const std::wstring kMessage = L"\x3053\x306E\x30A2\x30D7\x30EA\x306F\x4E8C\x91CD\x8D77\x52D5\x3067\x304D\x307E\x305B\x3093";

template <class Pred>
bool WaitUntil(Pred pred, DWORD ms = kDeadlineMs)
{
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        if (pred()) return true;
        if (GetTickCount64() > end) return false;
        Sleep(20);
    }
}

std::string UniqueName(const char* what)
{
    static int counter = 0;
    return "E2E." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(++counter) + "." + what;
}

std::wstring Widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// One started copy; a copy still running when the test ends is killed.
class Copy {
public:
    Copy(const std::wstring& exe, const std::wstring& args = L"")
    {
        std::wstring cmd = L"\"" + exe + L"\" " + args;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_))
            ADD_FAILURE() << "cannot start " << std::string(cmd.begin(), cmd.end()) << ": error " << GetLastError();
    }
    ~Copy()
    {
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
    // The exit code, or STILL_ACTIVE when it did not end in time.
    DWORD WaitExit()
    {
        if (WaitForSingleObject(pi_.hProcess, kDeadlineMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(pi_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION pi_{};
};

std::wstring ClassOf(HWND hwnd)
{
    wchar_t cls[128] = {};
    GetClassNameW(hwnd, cls, 128);
    return cls;
}

std::wstring TextOf(HWND hwnd)
{
    wchar_t text[512] = {};
    DWORD_PTR n = 0;
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &n);
    return text;
}

std::vector<HWND> TopLevelWindows(DWORD pid, const wchar_t* cls = nullptr, bool visibleOnly = false)
{
    struct Query {
        DWORD pid;
        const wchar_t* cls;
        bool visibleOnly;
        std::vector<HWND> found;
    } q{pid, cls, visibleOnly, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto& q = *reinterpret_cast<Query*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner == q.pid && (!q.cls || ClassOf(hwnd) == q.cls) && (!q.visibleOnly || IsWindowVisible(hwnd)))
                q.found.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&q));
    return q.found;
}

HWND AppWindow(const Copy& c)
{
    auto w = TopLevelWindows(c.Pid(), L"PlatformAppWindow");
    return w.empty() ? nullptr : w.front();
}

HWND MainForm(const Copy& c)
{
    auto w = TopLevelWindows(c.Pid(), L"PlatformForm");
    return w.empty() ? nullptr : w.front();
}

std::vector<HWND> MessageBoxes(const Copy& c)
{
    return TopLevelWindows(c.Pid(), L"#32770", true);
}

// The text of a message box: its one non-empty static control.
std::wstring BoxText(HWND box)
{
    std::wstring found;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (_wcsicmp(ClassOf(child).c_str(), L"Static") == 0 && !TextOf(child).empty()) found = TextOf(child);
    return found;
}

void PressOk(HWND box)
{
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

INT_PTR Mark(HWND hwnd, const std::string& name)
{
    return reinterpret_cast<INT_PTR>(GetPropA(hwnd, name.c_str()));
}

bool MutexExists(const std::string& name)
{
    HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    if (h) CloseHandle(h);
    return h != nullptr;
}

// Waits until the copy has run its check and marked its application window.
void WaitMarked(const Copy& c, const std::string& name)
{
    ASSERT_TRUE(WaitUntil([&] { return AppWindow(c) && Mark(AppWindow(c), name) == 1111; }))
        << "the first copy never marked its application window with " << name;
}

HWND WaitBox(const Copy& c)
{
    HWND box = nullptr;
    WaitUntil([&] {
        auto boxes = MessageBoxes(c);
        box = boxes.empty() ? nullptr : boxes.front();
        return box != nullptr;
    });
    return box;
}

// The close request a user's "close" in the taskbar sends.
void CloseCopy(Copy& c)
{
    PostMessageW(AppWindow(c), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(c.WaitExit(), 0u);
}

}  // namespace

TEST(FirstCopy, MarksItsApplicationWindowAndRunsOnUntilClosed)
{
    Copy first(gApp);
    WaitMarked(first, kDefaultName);
    HWND main = MainForm(first);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_EQ(TextOf(main), L"Form1");
    EXPECT_EQ(GetWindow(main, GW_OWNER), AppWindow(first)) << "forms are owned by the application window";
    EXPECT_TRUE(MutexExists(kDefaultName));
    EXPECT_TRUE(first.Running());
    EXPECT_TRUE(MessageBoxes(first).empty());

    CloseCopy(first);
    EXPECT_FALSE(MutexExists(kDefaultName));
}

class SecondCopy : public testing::TestWithParam<bool> {};

TEST_P(SecondCopy, ShowsOneBoxThenHandsOverToTheFirstCopyAndEnds)
{
    const bool minimized = GetParam();
    Copy first(gApp);
    WaitMarked(first, kDefaultName);
    HWND firstApp = AppWindow(first), firstMain = MainForm(first);
    if (minimized) {
        PostMessageW(firstMain, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        ASSERT_TRUE(WaitUntil([&] { return IsIconic(firstApp) && !IsWindowVisible(firstMain); }));
    }

    Copy second(gApp);
    HWND box = WaitBox(second);
    ASSERT_NE(box, nullptr) << "the second copy showed no message box";
    EXPECT_EQ(MessageBoxes(second).size(), 1u);
    EXPECT_EQ(BoxText(box), kMessage);
    EXPECT_EQ(Mark(AppWindow(second), kDefaultName), 0) << "a duplicate never marks its window";
    // Nothing happens to the first copy until OK.
    EXPECT_EQ(IsIconic(firstApp) != FALSE, minimized);
    EXPECT_EQ(IsWindowVisible(firstMain) != FALSE, !minimized);
    EXPECT_NE(GetForegroundWindow(), firstMain);

    PressOk(box);
    EXPECT_EQ(second.WaitExit(), 0u);
    EXPECT_TRUE(WaitUntil([&] {
        return !IsIconic(firstApp) && IsWindowVisible(firstMain) && GetForegroundWindow() == firstMain;
    })) << "iconic " << IsIconic(firstApp) << ", visible " << IsWindowVisible(firstMain);
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(Mark(firstApp, kDefaultName), 1111);
    CloseCopy(first);
}

INSTANTIATE_TEST_SUITE_P(FirstCopy, SecondCopy, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Minimized" : "Normal"; });

TEST(Names, CopiesWithDifferentNamesDoNotSeeEachOther)
{
    const std::string a = UniqueName("a"), b = UniqueName("b");
    Copy x(gTestApp, L"--name " + Widen(a));
    Copy y(gTestApp, L"--name " + Widen(b));
    WaitMarked(x, a);
    WaitMarked(y, b);
    EXPECT_TRUE(MessageBoxes(x).empty());
    EXPECT_TRUE(MessageBoxes(y).empty());
    CloseCopy(x);
    CloseCopy(y);
}

TEST(Names, DuplicateWithoutHandlerClosesWithoutABox)
{
    const std::string name = UniqueName("nohandler");
    Copy first(gTestApp, L"--name " + Widen(name));
    WaitMarked(first, name);
    Copy second(gTestApp, L"--name " + Widen(name) + L" --no-handler");
    bool boxSeen = false;
    WaitUntil([&] {
        boxSeen = boxSeen || !MessageBoxes(second).empty();
        return !second.Running();
    });
    EXPECT_FALSE(boxSeen);
    EXPECT_EQ(second.WaitExit(), 0u);
    EXPECT_TRUE(first.Running());
    CloseCopy(first);
}

TEST(Mutex, LivesWhileADuplicateRunsAfterTheFirstCopyEnded)
{
    const std::string name = UniqueName("late");
    Copy first(gTestApp, L"--name " + Widen(name));
    WaitMarked(first, name);
    Copy second(gTestApp, L"--name " + Widen(name));
    HWND box = WaitBox(second);
    ASSERT_NE(box, nullptr);
    CloseCopy(first);
    EXPECT_TRUE(MutexExists(name)) << "the duplicate's handle keeps it";
    PressOk(box);
    EXPECT_EQ(second.WaitExit(), 0u);
    EXPECT_FALSE(MutexExists(name));
}

TEST(Storm, OfManyCopiesStartedAtOnceExactlyOneSurvives)
{
    constexpr int kRounds = 3, kCopies = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string name = UniqueName("storm");
        std::vector<std::unique_ptr<Copy>> copies;
        for (int i = 0; i < kCopies; ++i) copies.push_back(std::make_unique<Copy>(gTestApp, L"--name " + Widen(name)));

        // Answer every box as it comes, until all copies but one have ended.
        std::vector<std::size_t> boxesSeen(kCopies, 0);
        std::vector<bool> answered(kCopies, false);
        const bool settled = WaitUntil(
            [&] {
                int running = 0;
                for (int i = 0; i < kCopies; ++i) {
                    if (!copies[i]->Running()) continue;
                    ++running;
                    auto boxes = MessageBoxes(*copies[i]);
                    boxesSeen[i] = std::max(boxesSeen[i], boxes.size());
                    if (boxes.size() == 1 && !answered[i]) {
                        PressOk(boxes[0]);
                        answered[i] = true;
                    }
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
            EXPECT_EQ(copies[i]->WaitExit(), 0u) << "copy " << i;
            EXPECT_EQ(boxesSeen[i], 1u) << "copy " << i;
        }
        ASSERT_GE(survivor, 0);
        EXPECT_EQ(boxesSeen[survivor], 0u);
        EXPECT_EQ(Mark(AppWindow(*copies[survivor]), name), 1111);
        std::pair<const std::string*, int> query(&name, 0);
        EnumWindows(
            [](HWND w, LPARAM data) -> BOOL {
                auto* q = reinterpret_cast<std::pair<const std::string*, int>*>(data);
                q->second += Mark(w, *q->first) == 1111;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&query));
        EXPECT_EQ(query.second, 1) << "the survivor's is the only marked window";
        CloseCopy(*copies[survivor]);
        EXPECT_FALSE(MutexExists(name));
    }
}

TEST(Mutex, AfterTerminateProcessOfTheFirstCopyANewCopyIsAFirstCopy)
{
    const std::string name = UniqueName("killed");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto first = std::make_unique<Copy>(gTestApp, L"--name " + Widen(name));
        WaitMarked(*first, name);
        first.reset();  // TerminateProcess
        Copy next(gTestApp, L"--name " + Widen(name));
        WaitMarked(next, name);
        EXPECT_TRUE(MessageBoxes(next).empty());
        CloseCopy(next);
    }
}

TEST(Startup, MissingFormResourceIsReportedAndExitsNonZero)
{
    Copy copy(gTestApp, L"--missing-resource");
    HWND box = WaitBox(copy);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(BoxText(box),
              L"Form resource TForm2 not found. For resourceless forms CreateNew constructor must be used. See the "
              L"global variable RequireDerivedFormResource.");
    EXPECT_TRUE(TopLevelWindows(copy.Pid(), L"PlatformForm", true).empty()) << "no form is shown";
    PressOk(box);
    const DWORD code = copy.WaitExit();
    EXPECT_NE(code, 0u);
    EXPECT_NE(code, STILL_ACTIVE);
}

TEST(MainForm, IsCentredWith370x230ClientAndButton1ChangesNothing)
{
    Copy first(gApp);
    WaitMarked(first, kDefaultName);
    HWND main = MainForm(first);
    RECT client{}, outer{};
    GetClientRect(main, &client);
    GetWindowRect(main, &outer);
    EXPECT_EQ(client.right, 370);
    EXPECT_EQ(client.bottom, 230);
    EXPECT_NEAR((outer.left + outer.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((outer.top + outer.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);

    HWND button = FindWindowExW(main, nullptr, L"Button", nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(TextOf(button), L"Button1");
    RECT b{};
    GetWindowRect(button, &b);
    POINT origin{0, 0};
    ClientToScreen(main, &origin);
    EXPECT_EQ(std::vector<LONG>({b.left - origin.x, b.top - origin.y, b.right - b.left, b.bottom - b.top}),
              std::vector<LONG>({19, 13, 75, 25}));

    const auto before = TopLevelWindows(first.Pid(), nullptr, true);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    EXPECT_EQ(TopLevelWindows(first.Pid(), nullptr, true), before);
    EXPECT_EQ(TextOf(main), L"Form1");
    EXPECT_EQ(Mark(AppWindow(first), kDefaultName), 1111);
    EXPECT_TRUE(first.Running());
    CloseCopy(first);
}

TEST(MainForm, IsScaledAt144Ppi)
{
    // Wine takes the screen's pixel density from here when a process starts.
    HKEY desktop = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, KEY_SET_VALUE, &desktop), ERROR_SUCCESS);
    const DWORD ppi = 144;
    RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ppi), sizeof ppi);
    const std::string name = UniqueName("scaled");
    Copy copy(gTestApp, L"--name " + Widen(name));
    WaitMarked(copy, name);
    RegDeleteValueW(desktop, L"LogPixels");
    RegCloseKey(desktop);

    RECT client{};
    GetClientRect(MainForm(copy), &client);
    EXPECT_EQ(client.right, 555);
    EXPECT_EQ(client.bottom, 345);
    CloseCopy(copy);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        fprintf(stderr, "usage: e2e_driver APP.exe TEST-APP.exe\n");
        return 2;
    }
    auto wide = [](const char* s) {
        std::string n(s);
        for (char& ch : n)
            if (ch == '/') ch = '\\';
        return std::wstring(n.begin(), n.end());
    };
    gApp = wide(argv[1]);
    gTestApp = wide(argv[2]);
    return RUN_ALL_TESTS();
}
