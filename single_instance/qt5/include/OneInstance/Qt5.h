// SPDX-License-Identifier: MIT
/// @file
/// @brief oneinstance::qt5: the single-instance library on Qt 5's event loop.
///
/// @code
///     int main(int argc, char** argv)
///     {
///         oneinstance::Instance instance("org.example.Viewer");
///         if (instance.GetRole() == oneinstance::Role::Secondary) {
///             const auto r = instance.HandOver(argc, argv);
///             return r.Delivered ? r.ExitStatus : 1;
///         }
///         QApplication app(argc, argv);
///         QMainWindow window;
///         oneinstance::qt5::Attach(instance, &window);
///         instance.OnRequest([&](const oneinstance::Request& r) { return Open(r); });
///         window.show();
///         return app.exec();
///     }
/// @endcode
///
/// What a request's activation rights can do, by platform:
///   - X11 (xcb): an X server time, "_TIME<n>" (the later copy's last user
///     input), becomes the time of the application's next requests, so the
///     window manager lets the activation through its focus-stealing
///     prevention when that input is newer than the focused window's. A
///     launcher's startup id is set on the window (_NET_STARTUP_ID), its
///     "_TIME" suffix used as above, and its launch feedback ended.
///   - Wayland: Qt 5 (5.15 included) cannot bring a window forward at all:
///     its Wayland client has no xdg-activation, QWindow::requestActivate()
///     only warns, and xdg-shell lets no client restore a minimized window.
///     Requests are still taken and handled; the token is not used, the
///     window stays where the compositor keeps it (minimized, behind
///     another), and the later copy waits Options::ActivationWait for it to
///     become active (the compositor's xdg-activation could be reached only
///     through Qt's private platform headers). A program that must come to
///     the front there runs on XWayland (QT_QPA_PLATFORM=xcb), where the X11
///     rules above hold.
///   - Windows: the later copy allowed this process to take the foreground
///     before it asked; requests arrive through the thread's message loop,
///     which QApplication::exec() runs.
#pragma once

#include <OneInstance/Instance.h>

class QWidget;
class QWindow;

/// The single-instance library on Qt 5's event loop.
namespace oneinstance::qt5 {

/// Takes a primary's requests from the Qt event loop of the calling thread,
/// which must be the thread of the QApplication (made before this call; a
/// missing one throws std::logic_error). For every request, the widget's
/// window is presented before the handler runs: restored if minimized (a
/// maximized window stays maximized), raised and activated, with the request's
/// activation rights; once it is active the secondary is told so. While a
/// handler runs a nested event loop (a modal dialog), further requests wait in
/// the channel instead of re-entering it. An exception thrown by the handler
/// never unwinds through Qt: it is reported with qWarning and the request is
/// lost (its secondary learns that it was not answered). The widget may be
/// destroyed before the instance (requests are then only handled), and the
/// QApplication too; the instance is taken off the loop when it is destroyed
/// or detached. Does nothing for a copy that is not the primary.
ONEINSTANCE_QT5_API void Attach(Instance& instance, QWidget* widget);
/// The same for a window that is no widget's (QML's root window, a
/// QQuickWindow), presented itself.
ONEINSTANCE_QT5_API void Attach(Instance& instance, QWindow* window);
/// Takes the instance off the loop; its requests wait for the next Attach.
ONEINSTANCE_QT5_API void Detach(Instance& instance);

}  // namespace oneinstance::qt5
