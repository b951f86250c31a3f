// SPDX-License-Identifier: MIT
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
            Win32().SetClassIcons(wc);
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

    // QUIRK: while the form is hidden its bounds are only kept, and given to
    // the window by the very call that shows it (WM_WINDOWPOSCHANGING): under
    // Wine every move or resize of a top-level window is also work for its X
    // window, and the form is sized and then centred before it is shown.
    void SetClientBounds(int left, int top, int clientWidth, int clientHeight) override
    {
        RECT r{left, top, left + clientWidth, top + clientHeight};
        AdjustWindowRectEx(&r, kFormStyle, FALSE, kFormExStyle);
        Place(left, top, r.right - r.left, r.bottom - r.top);
    }

    void CenterOnScreen() override
    {
        RECT r = pending_;
        if (!hasPending_) GetWindowRect(hwnd_, &r);
        const int w = r.right - r.left, h = r.bottom - r.top;
        Place((GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h);
    }

    void Show() override
    {
        // A minimized window is restored to its own normal bounds: those
        // kept are given first, as to any window.
        if (hasPending_ && IsIconic(hwnd_)) ApplyPending();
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
        case WM_WINDOWPOSCHANGING: {
            // Shown, however (our Show, ShowWindow from the application
            // window's restore): with the bounds kept while hidden.
            auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
            if (hasPending_ && (pos->flags & SWP_SHOWWINDOW) && !IsIconic(hwnd)) {
                hasPending_ = false;
                pos->x = pending_.left;
                pos->y = pending_.top;
                pos->cx = pending_.right - pending_.left;
                pos->cy = pending_.bottom - pending_.top;
                pos->flags &= ~(SWP_NOMOVE | SWP_NOSIZE);
            }
            break;
        }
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

    void Place(int left, int top, int width, int height)
    {
        pending_ = RECT{left, top, left + width, top + height};
        hasPending_ = true;
        if (IsWindowVisible(hwnd_)) ApplyPending();
    }

    void ApplyPending()
    {
        hasPending_ = false;
        SetWindowPos(hwnd_, nullptr, pending_.left, pending_.top, pending_.right - pending_.left,
                     pending_.bottom - pending_.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    TCustomForm& form_;
    HWND hwnd_ = nullptr;
    RECT pending_{};
    bool hasPending_ = false;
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
