// SPDX-License-Identifier: MIT
// The Win32 backend of the platform.
//
// One hidden top-level window, the application window, stands for the running
// application: it owns the forms, carries the instance mark and receives the
// close request. It is given explicit behaviour because Wine (seen on 8.0)
// neither hides owned windows when their owner is minimized nor passes on
// the activation of a zero-size window:
//   - minimizing the main form hides it and minimizes the application window,
//     so IsIconic(application window) is true for any process;
//   - restoring the application window, from any process, hides it again and
//     shows and activates the main form;
//   - activating the application window activates the main form;
//   - WM_SYSCOMMAND/SC_CLOSE on it closes the main form.
#pragma once

#include "Errors.h"
#include "WidgetSet.h"

#include <windows.h>

#include <string>

std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);

class TWin32WidgetSet final : public TWidgetSet {
public:
    TWin32WidgetSet();
    ~TWin32WidgetSet() override;

    void AppInit(TApplication& app) override;
    void AppDone() override;
    THandle AppHandle() const override { return reinterpret_cast<THandle>(appWindow_); }
    void SetAppTitle(const std::string& utf8) override;
    bool AppHandleMessage() override;
    void AppProcessMessages() override;

    int ScreenPPI() const override;
    std::string ExeName() const override;
    std::vector<std::string> Arguments() const override;
    std::string CurrentFolder() const override;
    bool FindFormResource(const std::string& name, std::string& bytes) const override;

    std::unique_ptr<TWSForm> CreateForm(TCustomForm& form) override;
    std::unique_ptr<TWSButton> CreateButton(TButton& button, TWSForm& parent) override;

    void ShowMessageBox(const std::string& utf8Text, const std::string& utf8Caption) override;
    void ShowFatalError(const std::string& utf8Text, const std::string& utf8Caption) override;

    std::string ActivationToken() const override;
    void BringToFront(const std::string& activationToken, std::function<void()> whenActive) override;
    THandle WatchDescriptor(int descriptor, std::function<void()> ready) override;
    void UnwatchDescriptor(THandle watch) override;

    THandle CreateHiddenWindow() override;
    void DestroyHiddenWindow(THandle window) override;

    // Called by the main form's window procedure.
    void MinimizeApp();
    HFONT ControlFont() const { return font_; }
    // The application's icon at both class sizes, loaded once and shared.
    void SetClassIcons(WNDCLASSEXW& wc) const;
    HWND AppWindow() const { return appWindow_; }

private:
    static LRESULT CALLBACK AppWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT AppMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    HWND MainFormWindow() const;
    // The close request: SC_CLOSE, or WM_CLOSE from the taskbar.
    LRESULT CloseMainForm();
    void RestoreApp();
    void ActivateMainForm();
    void Dispatch(MSG& msg);
    void LoadIcons() const;
    void GiveAppWindowIcons();

    HINSTANCE instance_;
    HWND appWindow_ = nullptr;
    TApplication* app_ = nullptr;
    HFONT font_ = nullptr;
    bool minimized_ = false;
    mutable HICON icon_ = nullptr, smallIcon_ = nullptr;
    bool appWindowIcons_ = false;
};
