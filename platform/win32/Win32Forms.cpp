// Forms and buttons as Win32 windows.
#include "Win32WidgetSet.h"

#include "Application.h"
#include "Button.h"
#include "Form.h"

namespace {

constexpr wchar_t kFormClass[] = L"PlatformForm";
constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;

TWin32WidgetSet& Win32()
{
    return static_cast<TWin32WidgetSet&>(WidgetSet());
}

class TWin32Form final : public TWSForm {
public:
    explicit TWin32Form(TCustomForm& form) : form_(form)
    {
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = WndProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.hIcon = LoadIconW(wc.hInstance, L"MAINICON");
            wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
            wc.lpszClassName = kFormClass;
            return RegisterClassExW(&wc) != 0;
        }();
        (void)registered;
        // Owned by the application window, which stands for the application.
        hwnd_ = CreateWindowExW(kFormExStyle, kFormClass, L"", kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0,
                                Win32().AppWindow(), nullptr, GetModuleHandleW(nullptr), this);
        if (!hwnd_) throw EPlatformError("Cannot create the window of " + form.Name());
    }

    ~TWin32Form() override
    {
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }

    THandle Handle() const override { return reinterpret_cast<THandle>(hwnd_); }

    void SetCaption(const std::string& utf8) override { SetWindowTextW(hwnd_, Utf8ToWide(utf8).c_str()); }

    void SetClientBounds(int left, int top, int clientWidth, int clientHeight) override
    {
        RECT r{left, top, left + clientWidth, top + clientHeight};
        AdjustWindowRectEx(&r, kFormStyle, FALSE, kFormExStyle);
        SetWindowPos(hwnd_, nullptr, left, top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void CenterOnScreen() override
    {
        RECT r;
        GetWindowRect(hwnd_, &r);
        const int w = r.right - r.left, h = r.bottom - r.top;
        const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
        SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
    }

    void Show() override
    {
        ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOWNORMAL);
        SetForegroundWindow(hwnd_);
    }

    void Hide() override { ShowWindow(hwnd_, SW_HIDE); }
    bool IsVisible() const override { return IsWindowVisible(hwnd_) != FALSE; }

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == WM_NCCREATE) {
            auto* self = static_cast<TWin32Form*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        auto* self = reinterpret_cast<TWin32Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
        return GuardedCall([&] { return self->Message(hwnd, msg, wParam, lParam); });
    }

    bool IsMainForm() const { return Application && Application->MainForm() == &form_; }

    LRESULT Message(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        switch (msg) {
        case WM_CLOSE: form_.Close(); return 0;
        case WM_SYSCOMMAND:
            // QUIRK: minimizing the main form minimizes the application window
            // instead, which Wine would leave on screen beside it.
            if ((wParam & 0xFFF0) == SC_MINIMIZE && IsMainForm()) {
                Win32().MinimizeApp();
                return 0;
            }
            break;
        case WM_SIZE:
            // QUIRK: minimized by other means than the system menu (ShowWindow
            // from outside): treat it as the application being minimized, as
            // above.
            if (wParam == SIZE_MINIMIZED && IsMainForm())
                PostMessageW(Win32().AppWindow(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
            break;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }

    TCustomForm& form_;
    HWND hwnd_ = nullptr;
};

class TWin32Button final : public TWSButton {
public:
    TWin32Button(TButton& button, HWND parent)
    {
        hwnd_ = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
                                parent, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!hwnd_) throw EPlatformError("Cannot create the window of " + button.Name());
        if (HFONT font = Win32().ControlFont()) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }

    ~TWin32Button() override
    {
        if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    }

    THandle Handle() const override { return reinterpret_cast<THandle>(hwnd_); }
    void SetCaption(const std::string& utf8) override { SetWindowTextW(hwnd_, Utf8ToWide(utf8).c_str()); }
    void SetBounds(int left, int top, int width, int height) override
    {
        SetWindowPos(hwnd_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }

private:
    HWND hwnd_ = nullptr;
};

}  // namespace

std::unique_ptr<TWSForm> TWin32WidgetSet::CreateForm(TCustomForm& form)
{
    return std::make_unique<TWin32Form>(form);
}

std::unique_ptr<TWSButton> TWin32WidgetSet::CreateButton(TButton& button, TWSForm& parent)
{
    return std::make_unique<TWin32Button>(button, reinterpret_cast<HWND>(parent.Handle()));
}
