// SPDX-License-Identifier: MIT
// The GTK 3 backend of the platform, on GDK's Wayland backend in a Wayland
// session and on X11 in an X session (or where GDK_BACKEND=x11 asks for it).
//
// On X11 the application window is a bare, never mapped native window: the
// group leader of the application's windows, the window the guard marks, the
// target of the close request. It publishes the main form's window in
// _PLATFORM_MAIN_FORM so that another process can see and restore the form
// that stands for the application.
//
// On Wayland no client sees another's windows: the application window and
// the hidden windows are handles of this process only, their messages never
// leave it, and the compositor alone places, stacks and restores windows.
// A request to come to the front carries an xdg-activation token, which the
// compositor grants or turns into an urgency hint by its own policy.
#pragma once

#include "Errors.h"
#include "WidgetSet.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

class TGtk3WidgetSet final : public TWidgetSet {
public:
    TGtk3WidgetSet();
    ~TGtk3WidgetSet() override;

    void AppInit(TApplication& app) override;
    void AppDone() override;
    THandle AppHandle() const override;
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

    // Called by forms once their native window exists.
    void FormRealized(TCustomForm& form, GtkWidget* window);
    // Gives a realized top-level window the application's icons (MAINICON,
    // up to 64 px), before it is mapped.
    void SetIcons(GdkWindow* window) const;

    // Hands a message to the application window.
    void AppMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

private:
    static GdkFilterReturn AppFilter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
    GtkWindow* MainFormWindow() const;

    TApplication* app_ = nullptr;
    GdkWindow* appWindow_ = nullptr;  // X11 only
    THandle appHandle_ = 0;
    // MAINICON as _NET_WM_ICON holds it (width, height, ARGB rows per image).
    std::vector<unsigned long> icons_;
};

// True when GDK runs on X11 (after AppInit).
bool OnX11();
// A handle of this process only, for a window that no other process sees
// (on Wayland).
THandle NewOwnHandle();

// The window manager's frame around a window, in pixels; asked for before
// the window is first mapped. False when the window manager does not say.
struct TFrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
};
bool FrameExtents(GtkWindow* window, TFrameExtents& out);
// Asks the window manager to set the window's frame extents, once per window,
// without waiting; FrameExtents then waits for the answer. False when the
// window manager cannot be asked (or there is none: Wayland).
bool RequestFrameExtents(GtkWindow* window);
// Places a window not mapped yet so that its whole frame is centred on area.
void CentreFrameOver(GtkWindow* window, const GdkRectangle& area, int clientWidth, int clientHeight);

// The GTK window of a form made by this backend.
GtkWidget* FormWidget(TWSForm& form);
// True once the form's window has drawn its first frame since it was made.
bool FormDrawn(TWSForm& form);

// On Wayland, an xdg-activation token for the window that has the keyboard
// focus, tied to the latest input there (empty when the compositor has no
// activation protocol); asked while that window still has the focus.
std::string RequestActivationToken();
