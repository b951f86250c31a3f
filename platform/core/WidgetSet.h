// SPDX-License-Identifier: MIT
// The one interface between the neutral platform and a native backend. Each
// backend (one folder per target) implements it and CreateWidgetSet(); the
// neutral classes never see a native type, only THandle.
#pragma once

#include "Types.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class TApplication;
class TButton;
class TCustomForm;

// The native side of a form. Sizes are client sizes in device pixels.
class TWSForm {
public:
    virtual ~TWSForm() = default;
    virtual THandle Handle() const = 0;
    virtual void SetCaption(const std::string& utf8) = 0;
    virtual void SetClientBounds(int left, int top, int clientWidth, int clientHeight) = 0;
    virtual void CenterOnScreen() = 0;
    // Shows the form and makes it the active window.
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool IsVisible() const = 0;
};

class TWSButton {
public:
    virtual ~TWSButton() = default;
    virtual THandle Handle() const = 0;
    virtual void SetCaption(const std::string& utf8) = 0;
    virtual void SetBounds(int left, int top, int width, int height) = 0;
};

class TWidgetSet {
public:
    virtual ~TWidgetSet() = default;

    // Brings up the windowing layer and the application window.
    virtual void AppInit(TApplication& app) = 0;
    // Destroys the application window; forms are gone by then.
    virtual void AppDone() = 0;
    virtual THandle AppHandle() const = 0;
    virtual void SetAppTitle(const std::string& utf8) = 0;
    // Waits for one message and dispatches it; false once the loop was told to quit.
    virtual bool AppHandleMessage() = 0;
    // Dispatches what is queued without waiting.
    virtual void AppProcessMessages() = 0;

    virtual int ScreenPPI() const = 0;
    // The full path of the running executable, UTF-8.
    virtual std::string ExeName() const = 0;
    // The program's arguments (without the program) and its working folder, UTF-8.
    virtual std::vector<std::string> Arguments() const = 0;
    virtual std::string CurrentFolder() const = 0;
    // A form resource ("TFORM1") of the executable; false if there is none.
    virtual bool FindFormResource(const std::string& name, std::string& bytes) const = 0;

    virtual std::unique_ptr<TWSForm> CreateForm(TCustomForm& form) = 0;
    virtual std::unique_ptr<TWSButton> CreateButton(TButton& button, TWSForm& parent) = 0;

    // Modal; returns when the user has closed the box.
    virtual void ShowMessageBox(const std::string& utf8Text, const std::string& utf8Caption) = 0;
    // Reports an error that ends the program, where the user (or a log) will see it.
    virtual void ShowFatalError(const std::string& utf8Text, const std::string& utf8Caption) = 0;

    // The rights of this program's last user input, for another program to
    // take the focus with: "_TIME<n>" (the X server time) on X11; empty where
    // the system passes them otherwise (Windows' foreground right).
    virtual std::string ActivationToken() const = 0;
    // Restores the application if minimized and brings its main form to the
    // front, focused, with another program's activationToken; whenActive
    // runs once the form is active (at once where that is known already).
    virtual void BringToFront(const std::string& activationToken, std::function<void()> whenActive) = 0;
    // Calls ready from the message loop whenever descriptor is readable,
    // until the watch is removed; 0 where the loop has no descriptors.
    virtual THandle WatchDescriptor(int descriptor, std::function<void()> ready) = 0;
    virtual void UnwatchDescriptor(THandle watch) = 0;

    // A hidden top-level window whose messages the backend hands to
    // HiddenWindowMessage(); the bound methods themselves live in the core.
    virtual THandle CreateHiddenWindow() = 0;
    virtual void DestroyHiddenWindow(THandle window) = 0;
};

// Made by the backend linked into the program.
std::unique_ptr<TWidgetSet> CreateWidgetSet();

// The widget set of the running program; only valid between InitializeUnits()
// and FinalizeUnits().
TWidgetSet& WidgetSet();

// ---- for the backends' native callbacks ------------------------------------
// Window procedures, event filters and signal handlers are called from C or
// system frames, which an exception must never cross.

// Reports an exception that reached a native callback through the
// application, or on standard error when there is none or reporting fails.
void ShowHandlerException(const std::exception_ptr& error) noexcept;

// Runs a native callback's own work. Whatever it throws, std::exception or
// not, is reported and the callback returns a value-initialised result
// (0: "handled") instead.
template <class F>
auto GuardedCall(F&& f) noexcept -> decltype(f())
{
    try {
        return f();
    } catch (...) {
        ShowHandlerException(std::current_exception());
        if constexpr (!std::is_void_v<decltype(f())>) return {};
    }
}

// Hands a message of a hidden window to the method bound to it; a window
// that is not bound (any more) gets nothing. Never throws.
void HiddenWindowMessage(THandle window, TMessage& message) noexcept;
// Whether window is a hidden window with a bound method.
bool IsHiddenWindow(THandle window);
