// The Win32 peer of the end-to-end cases: copies of the Windows build seen
// through Win32 as another program sees them (the named mutex, the property
// on the application window, the windows of each copy with their classes,
// texts, styles, places and order, the foreground window), with a window of
// its own process to stand in front of them.
//     e2e_driver Z:/path/guarded-app.exe Z:/path/guarded-test-app.exe
#include "Peer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "Win32Windows.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace e2e;
using testsupport::ClassOf;
using testsupport::TopLevelWindows;

std::wstring gApp, gTestApp;

std::wstring Widen(const std::string& utf8)
{
    std::wstring out(utf8.size(), L'\0');
    out.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                                   static_cast<int>(out.size())));
    return out;
}

std::string Narrow(const std::wstring& wide)
{
    std::string out(wide.size() * 3, '\0');
    out.resize(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                                   static_cast<int>(out.size()), nullptr, nullptr));
    return out;
}

HWND H(WindowId w)
{
    return reinterpret_cast<HWND>(w);
}

WindowId Id(HWND h)
{
    return reinterpret_cast<WindowId>(h);
}

class WinCopy : public Copy {
public:
    WinCopy(const std::wstring& exe, const std::vector<std::string>& args)
    {
        std::wstring cmd = L"\"" + exe + L"\"";
        for (const std::string& a : args) cmd += L" " + Widen(a);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        // QUIRK: Wine (8.0) now and then fails to start one of many
        // processes started at once with ERROR_INTERNAL_ERROR; the next try
        // succeeds. Nothing of the copy has run by then.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_)) return;
            if (GetLastError() != ERROR_INTERNAL_ERROR) break;
            Sleep(100);
        }
        ADD_FAILURE() << "cannot start " << Narrow(cmd) << ": error " << GetLastError();
        pi_ = {};
    }
    ~WinCopy() override
    {
        if (!pi_.hProcess) return;
        if (Running()) Kill();
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }

    unsigned long Pid() const override { return pi_.dwProcessId; }
    bool Running() override { return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }
    int WaitExit() override
    {
        if (!pi_.hProcess || WaitForSingleObject(pi_.hProcess, kDeadlineMs) != WAIT_OBJECT_0) return -1;
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(pi_.hProcess, &code);
        return static_cast<int>(code);
    }
    void Kill() override
    {
        TerminateProcess(pi_.hProcess, 99);
        WaitForSingleObject(pi_.hProcess, kDeadlineMs);
    }

private:
    PROCESS_INFORMATION pi_{};
};

// A window of the driver's own process, on a thread of its own, placed over
// a rectangle and brought to the foreground.
class WinCover : public Cover {
public:
    explicit WinCover(const Rect& place) : place_(place)
    {
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this] { Serve(); });
        WaitUntil([&] { return ready_.load(); });
        ok_ = window_ && GetForegroundWindow() == window_;
    }
    ~WinCover() override
    {
        SetEvent(stop_);
        thread_.join();
        CloseHandle(stop_);
    }
    bool Ok() const { return ok_; }
    WindowId Window() const override { return Id(window_); }

private:
    void Serve()
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1);
        wc.lpszClassName = L"E2ECover";
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, L"E2ECover", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, place_.left,
                                  place_.top, place_.width, place_.height, nullptr, nullptr, wc.hInstance, nullptr);
        // Served until it is the foreground window (under Wine the window
        // manager's focus arrives as a message to this thread).
        WaitUntil([&] {
            SetForegroundWindow(window_);
            for (MSG msg; PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);) DispatchMessageW(&msg);
            return GetForegroundWindow() == window_;
        });
        ready_ = true;
        // QUIRK: Wine (8.0) never asks the window manager to activate a
        // managed window, so the window manager hands the X focus back to
        // this window when the box closes, and Wine would make it the
        // foreground window again whenever this thread next reads its
        // messages, whatever the guard asked for. Not reading them from here
        // on leaves what the Win32 calls did to be seen.
        WaitForSingleObject(stop_, INFINITE);
        DestroyWindow(window_);
    }

    Rect place_;
    std::thread thread_;
    HANDLE stop_ = nullptr;
    HWND window_ = nullptr;
    std::atomic<bool> ready_{false};
    bool ok_ = false;
};

std::wstring TextOf(HWND hwnd)
{
    wchar_t text[512] = {};
    DWORD_PTR n = 0;
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &n);
    return text;
}

class Win32Peer : public Peer {
public:
    int StormRounds() const override { return 3; }
    int StormCopies() const override { return 20; }
    int KillRounds() const override { return 5; }

    std::unique_ptr<Copy> Start(Program program, const std::vector<std::string>& args) override
    {
        return std::make_unique<WinCopy>(program == Program::App ? gApp : gTestApp, args);
    }

    bool MutexExists(const std::string& name) override
    {
        HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
        if (h) CloseHandle(h);
        return h != nullptr;
    }

    WindowId AppWindow(Copy& c) override
    {
        auto w = TopLevelWindows(c.Pid(), L"PlatformAppWindow");
        return w.empty() ? 0 : Id(w.front());
    }

    WindowId MainForm(Copy& c) override
    {
        auto w = TopLevelWindows(c.Pid(), L"PlatformForm");
        return w.empty() ? 0 : Id(w.front());
    }

    std::string AppWindowProblems(Copy& c) override
    {
        if (GetWindow(H(MainForm(c)), GW_OWNER) != H(AppWindow(c)))
            return "the main form is not owned by the application window";
        return "";
    }

    long Mark(WindowId w, const std::string& name) override
    {
        return w ? static_cast<long>(reinterpret_cast<INT_PTR>(GetPropA(H(w), name.c_str()))) : 0;
    }

    int MarkedWindows(const std::string& name) override
    {
        std::pair<const std::string*, int> query(&name, 0);
        EnumWindows(
            [](HWND w, LPARAM data) -> BOOL {
                auto* q = reinterpret_cast<std::pair<const std::string*, int>*>(data);
                q->second += reinterpret_cast<INT_PTR>(GetPropA(w, q->first->c_str())) == kMark;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&query));
        return query.second;
    }

    std::string Title(WindowId w) override { return Narrow(TextOf(H(w))); }
    bool IsShown(WindowId form) override { return form && IsWindowVisible(H(form)) && !IsIconic(H(form)); }
    bool IsMinimized(Copy& c) override { return IsIconic(H(AppWindow(c))); }

    // What the user sees of the copy: its visible windows but the
    // zero-sized application window.
    std::vector<WindowId> Windows(Copy& c) override
    {
        std::vector<WindowId> out;
        for (HWND w : TopLevelWindows(c.Pid(), nullptr, true))
            if (ClassOf(w) != L"PlatformAppWindow") out.push_back(Id(w));
        return out;
    }

    std::vector<WindowId> Dialogs(Copy& c) override
    {
        std::vector<WindowId> out;
        for (HWND w : TopLevelWindows(c.Pid(), L"#32770", true)) out.push_back(Id(w));
        return out;
    }

    bool IsDialogUp(WindowId dialog) override { return IsWindowVisible(H(dialog)); }

    // The text of a message box: its one non-empty static control.
    std::string DialogText(Copy&, WindowId dialog) override
    {
        std::wstring found;
        for (HWND child = GetWindow(H(dialog), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (_wcsicmp(ClassOf(child).c_str(), L"Static") == 0 && !TextOf(child).empty()) found = TextOf(child);
        return Narrow(found);
    }

    std::string DialogProblems(WindowId dialog) override
    {
        std::string problems;
        const LONG_PTR style = GetWindowLongPtrW(H(dialog), GWL_STYLE);
        if (!GetWindow(H(dialog), GW_OWNER)) problems += "owned by no window; ";
        if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) problems += "minimize or maximize button; ";
        if (style & WS_THICKFRAME) problems += "resizable; ";
        if ((style & WS_CAPTION) != WS_CAPTION) problems += "no caption; ";
        return problems;
    }

    void PressOk(WindowId dialog) override
    {
        ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == H(dialog); })) << "the box never got the focus";
        Dismiss(dialog);
    }

    void Dismiss(WindowId dialog) override
    {
        PostMessageW(H(dialog), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(H(dialog), IDOK)));
    }

    void ClickButton1(Copy& c) override
    {
        HWND button = FindWindowExW(H(MainForm(c)), nullptr, L"Button", nullptr);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(TextOf(button), L"Button1");
        DWORD_PTR result = 0;
        SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    }

    // The close request a user's "close" in the taskbar sends.
    void RequestClose(Copy& c) override { PostMessageW(H(AppWindow(c)), WM_SYSCOMMAND, SC_CLOSE, 0); }

    void Minimize(Copy& c) override { PostMessageW(H(MainForm(c)), WM_SYSCOMMAND, SC_MINIMIZE, 0); }

    std::unique_ptr<Cover> CoverWith(const Rect& place) override
    {
        auto cover = std::make_unique<WinCover>(place);
        if (!cover->Ok()) {
            ADD_FAILURE() << "the covering window never came to the foreground";
            return nullptr;
        }
        return cover;
    }

    WindowId ActiveWindow() override { return Id(GetForegroundWindow()); }

    bool IsAbove(WindowId upper, WindowId lower) override
    {
        if (!upper || !lower) return false;
        for (HWND w = GetWindow(H(upper), GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
            if (w == H(lower)) return true;
        return false;
    }

    Rect Screen() override { return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

    Rect ClientRect(WindowId w) override
    {
        RECT r{};
        POINT origin{0, 0};
        if (!GetClientRect(H(w), &r) || !ClientToScreen(H(w), &origin)) return {};
        return {origin.x, origin.y, r.right, r.bottom};
    }

    Rect FrameRect(WindowId w) override
    {
        RECT r{};
        if (!GetWindowRect(H(w), &r)) return {};
        return {r.left, r.top, r.right - r.left, r.bottom - r.top};
    }

    bool Button1Rect(Copy& c, Rect& r) override
    {
        HWND button = FindWindowExW(H(MainForm(c)), nullptr, L"Button", nullptr);
        if (!button) {
            ADD_FAILURE() << "no button";
            return false;
        }
        RECT b{};
        GetWindowRect(button, &b);
        const Rect client = ClientRect(MainForm(c));
        r = {b.left - client.left, b.top - client.top, b.right - b.left, b.bottom - b.top};
        return true;
    }

    // Wine takes the screen's pixel density from here when a process starts.
    void SetScreenPpi(int ppi) override
    {
        HKEY desktop = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, KEY_SET_VALUE, &desktop),
                  ERROR_SUCCESS);
        const DWORD value = static_cast<DWORD>(ppi);
        if (ppi)
            RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        else
            RegDeleteValueW(desktop, L"LogPixels");
        RegCloseKey(desktop);
    }
};

}  // namespace

e2e::Peer& e2e::ThePeer()
{
    static Win32Peer peer;
    return peer;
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
