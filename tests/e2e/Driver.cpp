// SPDX-License-Identifier: MIT
// The Win32 peer of the end-to-end cases: copies of the Windows build seen
// through Win32 as another program sees them (the named mutex, the property
// on the application window, the windows of each copy with their classes,
// texts, styles, places and order, the foreground window, a box's buttons by
// their control ids and its icon by what the screen shows), with windows of
// its own process to stand in front of them or to carry a decoy mark.
//     e2e_driver Z:/path/guarded-app.exe Z:/path/guarded-test-app.exe
#include "Peer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "Win32Windows.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace e2e;
using testsupport::ClassOf;
using testsupport::TopLevelWindows;

// Implements the Peer interface with Win32 calls and runs the test cases against it. main stores
// the two program paths here before any test runs, Win32Peer::Start picks one of them, and the
// WinCopy it returns owns that process. The other methods find a copy's windows anew from its
// process id at each call, so they hold no window state and a test can poll them while a copy
// starts or ends. Windows travel as WindowId, with 0 for none, and are turned back into handles at
// each Win32 call.
std::wstring gApp, gTestApp;

std::wstring Widen(const std::string& utf8)
{
    // UTF-16 never needs more units than UTF-8 needs bytes, so this size is enough: two bytes of
    // an accented letter become one unit, four bytes of an emoji become two. The result is then
    // cut to the count written, which is 0 for empty input.
    std::wstring out(utf8.size(), L'\0');
    out.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                                   static_cast<int>(out.size())));
    return out;
}

std::string Narrow(const std::wstring& wide)
{
    // One UTF-16 unit takes at most three bytes of UTF-8, and a surrogate pair takes four for its
    // two units, so three per unit always suffices.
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

// Owns the process and thread handles of one started copy. When the start failed pi_ is all zero:
// Pid gives 0, Running false and WaitExit -1.
class WinCopy : public Copy {
public:
    WinCopy(const std::wstring& exe, const std::vector<std::string>& args)
    {
        // Quoted because no separate application name is passed: CreateProcessW takes the program
        // from the first word, and a space in the path would cut it short.
        std::wstring cmd = L"\"" + exe + L"\"";
        for (const std::string& a : args) cmd += L" " + Widen(a);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        // QUIRK: Wine (8.0) now and then fails to start one of many
        // processes started at once with ERROR_INTERNAL_ERROR; the next try
        // succeeds. Nothing of the copy has run by then.
        for (int attempt = 0; attempt < 3; ++attempt) {
            // CreateProcessW may write into the command line, so it gets the string's own writable
            // buffer.
            if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_)) return;
            if (GetLastError() != ERROR_INTERNAL_ERROR) break;
            Sleep(100);
        }
        ADD_FAILURE() << "cannot start " << Narrow(cmd) << ": error " << GetLastError();
        pi_ = {};
    }
    ~WinCopy() override
    {
        // No process was started, so there is nothing to kill or close.
        if (!pi_.hProcess) return;
        if (Running()) Kill();
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }

    unsigned long Pid() const override { return pi_.dwProcessId; }
    // A wait of zero milliseconds is a poll: a timeout means that the process has not ended.
    bool Running() override { return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }
    // Gives the exit code, or -1 when the copy never started or is still running at the deadline.
    // A copy ended by Kill gives 99.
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
        // TerminateProcess only begins the end; the wait lets the process be gone before the
        // caller looks at what it left.
        WaitForSingleObject(pi_.hProcess, kDeadlineMs);
    }

private:
    PROCESS_INFORMATION pi_{};
};

// A window of the driver's own process, over a rectangle and in the
// foreground (Win32Windows.h).
class WinCover : public Cover {
public:
    // Turns a place and size into edges: left 10, top 20, width 300, height 200 becomes 10, 20,
    // 310, 220.
    explicit WinCover(const Rect& place)
        : window_(RECT{place.left, place.top, place.left + place.width, place.top + place.height})
    {
    }
    bool Ok() const { return window_.Ok(); }
    WindowId Window() const override { return Id(window_.Window()); }

private:
    testsupport::CoverWindow window_;
};

// A hidden top-level window of the driver's own, made last, so that
// enumeration meets it first; its thread answers whatever is sent to it.
class WinDecoy : public Decoy {
public:
    WinDecoy(const std::string& name, long value)
    {
        // The window needs a thread of its own, since messages sent to it are answered only by the
        // thread that made it, and the driver's main thread is busy with the test. The thread
        // starts in the constructor's body, when the members declared after thread_ are already
        // initialised.
        thread_ = std::thread([this, name, value] {
            window_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"Static", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
            // The number itself is stored as the handle value, the form in which Mark and
            // MarkedWindows read it.
            if (window_) SetPropA(window_, name.c_str(), reinterpret_cast<HANDLE>(static_cast<INT_PTR>(value)));
            threadId_ = GetCurrentThreadId();
            // Set last: once the constructor sees it, window_ and threadId_ are written and may be
            // read from the driver's thread.
            ready_ = true;
            for (MSG msg; GetMessageW(&msg, nullptr, 0, 0) > 0;) DispatchMessageW(&msg);
            // Cleaned up here because a window can be destroyed only by the thread that created
            // it.
            if (window_) {
                RemovePropA(window_, name.c_str());
                DestroyWindow(window_);
            }
        });
        WaitUntil([&] { return ready_.load(); });
    }
    ~WinDecoy() override
    {
        // WM_QUIT makes GetMessageW return 0 and so ends the loop. The join must follow, as the
        // thread still uses the members until it returns.
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    WindowId Window() const override { return Id(window_); }

private:
    std::thread thread_;
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
    std::atomic<bool> ready_{false};
};

std::wstring TextOf(HWND hwnd)
{
    wchar_t text[512] = {};
    DWORD_PTR n = 0;
    // Sent as a message because GetWindowText does not fetch the text of a control in another
    // process. A hung window costs at most 5 s and leaves the text empty; longer texts are cut to
    // 511 characters.
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &n);
    return text;
}

// A 32-bit top-down picture of a rectangle.
struct Picture {
    int width = 0, height = 0;
    // Row by row from the top as 0x00RRGGBB, so the pixel at x, y is entry y * width + x.
    std::vector<std::uint32_t> pixels;
};

Picture Capture(HDC source, int x, int y, int width, int height)
{
    Picture p{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height asks for rows from the top down. With 32 bits per pixel the rows have no
    // padding, so the loop below can copy them as one run.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
    // GDI may batch its drawing; the bits can be read only after the flush.
    GdiFlush();
    for (std::size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] = static_cast<const std::uint32_t*>(bits)[i] & 0xFFFFFF;
    // The bitmap must be out of the device context before it can be deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return p;
}

// The system icon drawn as an icon control draws it: stretched to the
// control over its background colour.
Picture Drawn(LPCWSTR which, int width, int height, std::uint32_t background)
{
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // Made to match the screen, not the memory context: a new memory context holds a one-bit
    // bitmap and would give a monochrome one.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // Picture keeps red in the high byte while a COLORREF keeps it in the low one, so the channels
    // are passed one by one: 0x123456 becomes RGB(0x12, 0x34, 0x56).
    HBRUSH brush = CreateSolidBrush(RGB(background >> 16 & 0xFF, background >> 8 & 0xFF, background & 0xFF));
    RECT all{0, 0, width, height};
    FillRect(memory, &all, brush);
    DeleteObject(brush);
    DrawIconEx(memory, 0, 0, LoadIconW(nullptr, which), width, height, 0, nullptr, DI_NORMAL);
    Picture p = Capture(memory, 0, 0, width, height);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return p;
}

// The mean difference of the colour channels, 0 to 255.
double Difference(const Picture& a, const Picture& b)
{
    // Pictures that cannot be compared count as wholly different, which also keeps the division
    // below from a zero count.
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {0, 8, 16})
            sum +=
                std::abs(static_cast<int>(a.pixels[i] >> shift & 0xFF) - static_cast<int>(b.pixels[i] >> shift & 0xFF));
    // Three channels per pixel: one pixel of 0x000000 against 0x030303 sums to 9 and gives 3.
    return sum / (3.0 * a.pixels.size());
}

// Which system icon an icon control shows on screen; "unknown" when none
// is near enough (a rounding of the blending, no more: the question mark
// stands about 5 from the information sign).
std::string IconShown(HWND control)
{
    RECT client{};
    POINT origin{0, 0};
    // A client rectangle starts at 0, 0, so right and bottom are its size. An empty one is turned
    // away here, because Capture needs pixels to copy.
    if (!GetClientRect(control, &client) || !ClientToScreen(control, &origin) || client.right <= 0 ||
        client.bottom <= 0)
        return "unknown";
    // Reads the screen itself, so whatever lies over the control is captured too; DialogIcon waits
    // for the box to be in the foreground for this reason.
    HDC screen = GetDC(nullptr);
    const Picture shown = Capture(screen, origin.x, origin.y, client.right, client.bottom);
    ReleaseDC(nullptr, screen);
    // The system icons leave their top left corner clear.
    const std::uint32_t background = shown.pixels.front();
    static const struct {
        LPCWSTR icon;
        const char* name;
    } kIcons[] = {
        {IDI_INFORMATION, "information"}, {IDI_WARNING, "warning"}, {IDI_ERROR, "error"}, {IDI_QUESTION, "question"}};
    std::string best = "unknown";
    // Both the limit and the best so far: an icon must differ by less than 1 to count at all, and
    // by less than the previous best to replace it.
    double least = 1;
    for (const auto& icon : kIcons) {
        const double d = Difference(shown, Drawn(icon.icon, client.right, client.bottom, background));
        if (d < least) {
            least = d;
            best = icon.name;
        }
    }
    return best;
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
        // Opens but never creates, and closes at once, so that the probe does not itself keep the
        // mutex alive.
        HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
        if (h) CloseHandle(h);
        return h != nullptr;
    }

    WindowId AppWindow(Copy& c) override
    {
        // Gives 0 while the copy has no such window, so that a caller can poll.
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
        // Call this once both windows exist: two missing windows would compare equal as null. An
        // empty answer means no problem.
        if (GetWindow(H(MainForm(c)), GW_OWNER) != H(AppWindow(c)))
            return "the main form is not owned by the application window";
        return "";
    }

    long Mark(WindowId w, const std::string& name) override
    {
        // GetPropA gives null for a missing property, so 0 means unmarked.
        return w ? static_cast<long>(reinterpret_cast<INT_PTR>(GetPropA(H(w), name.c_str()))) : 0;
    }

    int MarkedWindows(const std::string& name) override
    {
        // EnumWindows takes a plain function, so the lambda captures nothing and gets the name and
        // the running count through its data argument. It looks at the top-level windows of all
        // processes, and a mark with a value other than kMark is not counted.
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
    // A minimized window still counts as visible to IsWindowVisible, hence the second test.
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
        // This is the system's own dialog class, which message boxes use.
        for (HWND w : TopLevelWindows(c.Pid(), L"#32770", true)) out.push_back(Id(w));
        return out;
    }

    // Also false once the box is destroyed, since its handle then names no window.
    bool IsDialogUp(WindowId dialog) override { return IsWindowVisible(H(dialog)); }

    // The text of a message box: its one non-empty static control.
    std::string DialogText(Copy&, WindowId dialog) override
    {
        // The icon is a static control as well, but has no text and is passed over.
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
        // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be compared; a window
        // with only a border would pass a test for non-zero.
        if ((style & WS_CAPTION) != WS_CAPTION) problems += "no caption; ";
        return problems;
    }

    std::string DialogButtons(Copy&, WindowId dialog) override
    {
        static const struct {
            int id;
            const char* name;
        } kNames[] = {{IDOK, "OK"},
                      {IDCANCEL, "Cancel"},
                      {IDABORT, "Abort"},
                      {IDRETRY, "Retry"},
                      {IDIGNORE, "Ignore"},
                      {IDYES, "Yes"},
                      {IDNO, "No"},
                      {IDCLOSE, "Close"},
                      {IDHELP, "Help"},
                      {IDTRYAGAIN, "Try Again"},
                      {IDCONTINUE, "Continue"}};
        // Lists the buttons in the order of the child windows, such as "OK, Cancel". An id that is
        // not in the table is shown as its number, such as "id 42".
        std::string buttons;
        for (HWND child = GetWindow(H(dialog), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            // Check boxes, radio buttons and group boxes have the class Button too; only the type
            // bits of the style tell push buttons apart.
            const LONG_PTR type = GetWindowLongPtrW(child, GWL_STYLE) & BS_TYPEMASK;
            if (_wcsicmp(ClassOf(child).c_str(), L"Button") != 0 || !IsWindowVisible(child) ||
                (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON))
                continue;
            const int id = GetDlgCtrlID(child);
            std::string name = "id " + std::to_string(id);
            for (const auto& n : kNames)
                if (n.id == id) name = n.name;
            buttons += (buttons.empty() ? "" : ", ") + name;
        }
        return buttons;
    }

    // The picture of the box's icon control, as the screen shows it, beside
    // the system's icons drawn here the same way on its background.
    std::string DialogIcon(Copy&, WindowId dialog) override
    {
        HWND icon = nullptr;
        for (HWND child = GetWindow(H(dialog), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (_wcsicmp(ClassOf(child).c_str(), L"Static") == 0 && IsWindowVisible(child) &&
                (GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
                icon = child;
        // "none" means that the box has no icon control, "unknown" that it has one whose picture
        // matched no system icon in time.
        if (!icon) return "none";
        std::string kind = "unknown";
        // Until it is on top and painted.
        WaitUntil(
            [&] {
                if (GetForegroundWindow() != H(dialog)) return false;
                kind = IconShown(icon);
                return kind != "unknown";
            },
            10000);
        return kind;
    }

    void PressOk(WindowId dialog) override
    {
        // The assertion leaves this method when it fails, so a box that never came to the
        // foreground is not dismissed.
        ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == H(dialog); })) << "the box never got the focus";
        Dismiss(dialog);
    }

    void Dismiss(WindowId dialog) override
    {
        // Posts what a click on OK would send to the box. It needs no focus and returns before the
        // box has handled it, so callers must wait for the effect.
        PostMessageW(H(dialog), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(H(dialog), IDOK)));
    }

    void ClickButton1(Copy& c) override
    {
        HWND button = FindWindowExW(H(MainForm(c)), nullptr, L"Button", nullptr);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(TextOf(button), L"Button1");
        DWORD_PTR result = 0;
        // Unlike a posted message this returns only after the click has been handled, or after 5 s
        // at most.
        SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    }

    // The close request a user's "close" in the taskbar sends.
    void RequestClose(Copy& c) override { PostMessageW(H(AppWindow(c)), WM_SYSCOMMAND, SC_CLOSE, 0); }

    void Minimize(Copy& c, Minimizing how) override
    {
        // ShowWindow changes the state from outside, while SC_MINIMIZE passes through the form's
        // own window procedure, as its minimize button does.
        if (how == Minimizing::ShowWindow)
            ShowWindow(H(MainForm(c)), SW_MINIMIZE);
        else
            PostMessageW(H(MainForm(c)), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    }

    std::unique_ptr<Cover> CoverWith(const Rect& place) override
    {
        auto cover = std::make_unique<WinCover>(place);
        // On failure the test is marked as failed and the caller gets null, so it must check
        // before using the cover.
        if (!cover->Ok()) {
            ADD_FAILURE() << "the covering window never came to the foreground";
            return nullptr;
        }
        return cover;
    }

    std::unique_ptr<Decoy> MarkedDecoy(const std::string& name, long value) override
    {
        auto decoy = std::make_unique<WinDecoy>(name, value);
        if (!decoy->Window()) ADD_FAILURE() << "cannot make the decoy window: error " << GetLastError();
        return decoy;
    }

    WindowId ActiveWindow() override { return Id(GetForegroundWindow()); }

    // Qualified because the member of the same name hides the helper.
    bool IsAbove(WindowId upper, WindowId lower) override { return testsupport::IsAbove(H(upper), H(lower)); }

    Rect Screen() override { return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

    Rect ClientRect(WindowId w) override
    {
        RECT r{};
        POINT origin{0, 0};
        if (!GetClientRect(H(w), &r) || !ClientToScreen(H(w), &origin)) return {};
        // The origin is in screen coordinates; right and bottom are already the width and height.
        // A window that is gone gives an empty rectangle.
        return {origin.x, origin.y, r.right, r.bottom};
    }

    Rect FrameRect(WindowId w) override
    {
        RECT r{};
        if (!GetWindowRect(H(w), &r)) return {};
        // Includes the title bar and borders. Edges become a size: left 100 and right 420 give a
        // width of 320.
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
        // Moves the button from screen coordinates to those of the form's client area: a button at
        // 148 in a client area starting at 108 has left 40. When there is no button, r is left as
        // it was.
        r = {b.left - client.left, b.top - client.top, b.right - b.left, b.bottom - b.top};
        return true;
    }

    // Wine takes the screen's pixel density from here when a process starts.
    void SetScreenPpi(int ppi) override
    {
        // The value is kept in the user's registry and outlives the driver, so a test that sets it
        // must call this again with 0, which deletes it.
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
    // Made at the first call and shared by all later ones.
    static Win32Peer peer;
    return peer;
}

int main(int argc, char** argv)
{
    // Takes Google Test's own options out of argv first, so the count below sees only the two
    // paths.
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        fprintf(stderr, "usage: e2e_driver APP.exe TEST-APP.exe\n");
        return 2;
    }
    // Turns Z:/path/a.exe into the backslash form. Characters are widened one by one, without
    // decoding, which suits ASCII paths.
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
