// SPDX-License-Identifier: MIT
#include "Win32WidgetSet.h"

#include "Application.h"
#include "Form.h"

#include <vector>

#include <shellapi.h>

namespace {

constexpr wchar_t kAppWindowClass[] = L"PlatformAppWindow";
// Posted to the application window so that the work runs after the system
// call that caused it has returned.
constexpr UINT WM_APP_RESTORE = WM_APP + 1;
constexpr UINT WM_APP_ACTIVATE_MAIN = WM_APP + 2;

TWin32WidgetSet* gWin32 = nullptr;

}  // namespace

std::unique_ptr<TWidgetSet> CreateWidgetSet()
{
    return std::make_unique<TWin32WidgetSet>();
}

std::wstring Utf8ToWide(const std::string& utf8)
{
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string WideToUtf8(const std::wstring& wide)
{
    if (wide.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

TWin32WidgetSet::TWin32WidgetSet() : instance_(GetModuleHandleW(nullptr))
{
    gWin32 = this;
}

TWin32WidgetSet::~TWin32WidgetSet()
{
    AppDone();
    if (font_) DeleteObject(font_);
    gWin32 = nullptr;
}

void TWin32WidgetSet::AppInit(TApplication& app)
{
    app_ = &app;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = AppWndProc;
    wc.hInstance = instance_;
    // QUIRK: no class icon. Wine converts a window's icons and sends them to
    // the X server as it makes the window's X window, and this window shows
    // them only once minimized: MinimizeApp gives them then.
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kAppWindowClass;
    RegisterClassExW(&wc);

    // Captioned so that, minimized, it is a proper window with the
    // application's title; zero-sized so that it never covers anything.
    appWindow_ = CreateWindowExW(0, kAppWindowClass, Utf8ToWide(app.Title()).c_str(),
                                 WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0, nullptr, nullptr,
                                 instance_, nullptr);
    if (!appWindow_) throw EPlatformError("Cannot create the application window");

    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        font_ = CreateFontIndirectW(&metrics.lfMessageFont);
}

void TWin32WidgetSet::LoadIcons() const
{
    if (icon_) return;
    // Shared, so never destroyed. The small one is loaded, not left for
    // RegisterClassExW to scale from the large one for every class.
    icon_ = LoadIconW(instance_, L"MAINICON");
    smallIcon_ = static_cast<HICON>(LoadImageW(instance_, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_SHARED));
}

void TWin32WidgetSet::SetClassIcons(WNDCLASSEXW& wc) const
{
    LoadIcons();
    wc.hIcon = icon_;
    wc.hIconSm = smallIcon_;
}

void TWin32WidgetSet::AppDone()
{
    if (appWindow_) DestroyWindow(appWindow_);
    appWindow_ = nullptr;
    app_ = nullptr;
}

void TWin32WidgetSet::SetAppTitle(const std::string& utf8)
{
    if (appWindow_) SetWindowTextW(appWindow_, Utf8ToWide(utf8).c_str());
}

void TWin32WidgetSet::Dispatch(MSG& msg)
{
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

bool TWin32WidgetSet::AppHandleMessage()
{
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) return false;
    Dispatch(msg);
    return true;
}

void TWin32WidgetSet::AppProcessMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        Dispatch(msg);
    }
}

int TWin32WidgetSet::ScreenPPI() const
{
    // QUIRK: the system DPI without a screen DC, whose making under Wine asks
    // the display driver. GetDpiForSystem is new in Windows 10 1607, so it is
    // looked up rather than imported.
    using TGetDpiForSystem = UINT(WINAPI*)();
    static const auto getDpiForSystem = reinterpret_cast<TGetDpiForSystem>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForSystem")));
    if (getDpiForSystem)
        if (const UINT dpi = getDpiForSystem()) return static_cast<int>(dpi);
    HDC dc = GetDC(nullptr);
    const int ppi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return ppi > 0 ? ppi : 96;
}

std::vector<std::string> TWin32WidgetSet::Arguments() const
{
    // The command line as Windows splits it, in UTF-16 and so whatever the
    // ANSI code page.
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; argv && i < count; ++i) args.push_back(WideToUtf8(argv[i]));
    if (argv) LocalFree(argv);
    return args;
}

std::string TWin32WidgetSet::CurrentFolder() const
{
    const DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring path(n, L'\0');
    const DWORD got = n ? GetCurrentDirectoryW(n, path.data()) : 0;
    path.resize(got < n ? got : 0);
    return WideToUtf8(path);
}

std::string TWin32WidgetSet::ExeName() const
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) return WideToUtf8(std::wstring(path.data(), n));
        path.resize(path.size() * 2);
    }
}

bool TWin32WidgetSet::FindFormResource(const std::string& name, std::string& bytes) const
{
    HRSRC res = FindResourceW(instance_, Utf8ToWide(name).c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!res) return false;
    HGLOBAL loaded = LoadResource(instance_, res);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return false;
    bytes.assign(static_cast<const char*>(data), SizeofResource(instance_, res));
    return true;
}

void TWin32WidgetSet::ShowMessageBox(const std::string& utf8Text, const std::string& utf8Caption)
{
    HWND owner = GetActiveWindow();
    if (!owner) owner = MainFormWindow();
    MessageBoxW(owner, Utf8ToWide(utf8Text).c_str(), Utf8ToWide(utf8Caption).c_str(), MB_OK | MB_ICONINFORMATION);
}

void TWin32WidgetSet::ShowFatalError(const std::string& utf8Text, const std::string& utf8Caption)
{
    // Also on standard error, for whoever started us from a console or a script.
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err && err != INVALID_HANDLE_VALUE) {
        const std::string line = utf8Text + "\n";
        DWORD written = 0;
        WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    MessageBoxW(nullptr, Utf8ToWide(utf8Text).c_str(), Utf8ToWide(utf8Caption).c_str(), MB_OK | MB_ICONERROR);
}

HWND TWin32WidgetSet::MainFormWindow() const
{
    TCustomForm* main = app_ ? app_->MainForm() : nullptr;
    return main && main->Native() ? reinterpret_cast<HWND>(main->Native()->Handle()) : nullptr;
}

// The application window is shown only minimized, and only then needs its
// icons; whoever shows it (we, or another process's ShowWindow), they are
// given just before.
void TWin32WidgetSet::GiveAppWindowIcons()
{
    if (appWindowIcons_) return;
    LoadIcons();
    SendMessageW(appWindow_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(appWindow_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
    appWindowIcons_ = true;
}

void TWin32WidgetSet::MinimizeApp()
{
    HWND main = MainFormWindow();
    // QUIRK: Wine does not hide owned windows when their owner is minimized;
    // the main form is hidden by hand and the application window minimized.
    if (main) ShowWindow(main, SW_HIDE);
    // QUIRK: given at WM_SHOWWINDOW alone, Wine leaves its default icon on
    // the X window; given before the ShowWindow, they are the X window's.
    GiveAppWindowIcons();
    minimized_ = true;
    ShowWindow(appWindow_, SW_SHOWMINNOACTIVE);
}

void TWin32WidgetSet::RestoreApp()
{
    minimized_ = false;
    // QUIRK: the other half of MinimizeApp's: under Wine the restored
    // application window would stay on screen as a bare caption, and the main
    // form hidden.
    ShowWindow(appWindow_, SW_HIDE);
    HWND main = MainFormWindow();
    if (!main) return;
    ShowWindow(main, IsIconic(main) ? SW_RESTORE : SW_SHOW);
    ActivateMainForm();
}

void TWin32WidgetSet::ActivateMainForm()
{
    HWND main = MainFormWindow();
    if (!main || !IsWindowVisible(main)) return;
    SetForegroundWindow(main);
    // QUIRK: Wine (8.0) makes a window the foreground window without moving
    // it to the top of the z-order, as Windows does; ask for that as well.
    SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Windows passes a foreground right instead (AllowSetForegroundWindow).
std::string TWin32WidgetSet::ActivationToken() const
{
    return {};
}

void TWin32WidgetSet::BringToFront(const std::string&, std::function<void()> whenActive)
{
    // A later copy restores us and gives us the foreground itself before it
    // asks; only a request that came without that finds another process in
    // front.
    DWORD pid = 0;
    const HWND front = GetForegroundWindow();
    if (front) GetWindowThreadProcessId(front, &pid);
    if (pid != GetCurrentProcessId()) {
        if (minimized_)
            RestoreApp();
        else
            ActivateMainForm();
    }
    if (whenActive) whenActive();
}

// Requests come through the message loop here, never through a descriptor.
THandle TWin32WidgetSet::WatchDescriptor(int, std::function<void()>)
{
    return 0;
}

void TWin32WidgetSet::UnwatchDescriptor(THandle) {}

LRESULT TWin32WidgetSet::CloseMainForm()
{
    if (app_) app_->CloseMainForm();
    return 0;
}

LRESULT CALLBACK TWin32WidgetSet::AppWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!gWin32 || hwnd != gWin32->appWindow_) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return GuardedCall([&] { return gWin32->AppMessage(msg, wParam, lParam); });
}

LRESULT TWin32WidgetSet::AppMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    TMessage m;
    m.Msg = msg;
    m.WParam = wParam;
    m.LParam = lParam;
    bool hooked = false;
    GuardedCall([&]() -> LRESULT {
        hooked = app_ && app_->DispatchToHooks(m);
        return 0;
    });
    if (hooked) return m.Result;
    switch (msg) {
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: return CloseMainForm();
        case SC_MINIMIZE: MinimizeApp(); return 0;
        case SC_RESTORE: RestoreApp(); return 0;
        }
        break;
    case WM_CLOSE: return CloseMainForm();
    case WM_SHOWWINDOW:
        if (wParam) GiveAppWindowIcons();
        break;
    case WM_SIZE:
        // ShowWindow(SW_RESTORE) from another process restores the window
        // without a WM_SYSCOMMAND.
        if (wParam == SIZE_RESTORED && minimized_) PostMessageW(appWindow_, WM_APP_RESTORE, 0, 0);
        break;
    case WM_ACTIVATE:
        // QUIRK: Wine does not pass the activation of a zero-size window on to
        // the windows it owns; a peer's SetForegroundWindow lands here.
        if (LOWORD(wParam) != WA_INACTIVE) PostMessageW(appWindow_, WM_APP_ACTIVATE_MAIN, 0, 0);
        break;
    case WM_APP_RESTORE:
        if (minimized_) RestoreApp();
        return 0;
    case WM_APP_ACTIVATE_MAIN: ActivateMainForm(); return 0;
    }
    return DefWindowProcW(appWindow_, msg, wParam, lParam);
}
