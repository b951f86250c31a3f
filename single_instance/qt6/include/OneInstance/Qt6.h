// SPDX-License-Identifier: MIT
/// @file
/// @brief oneinstance::qt6: the single-instance library on Qt 6's event loop, for
/// widgets and for QML.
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
///         oneinstance::qt6::Attach(instance, &window);
///         instance.OnRequest([&](const oneinstance::Request& r) { return Open(r); });
///         window.show();
///         return app.exec();
///     }
/// @endcode
///
/// With QML, the root window is attached once the engine has made it:
///
/// @code
///         QQmlApplicationEngine engine(QUrl("qrc:/main.qml"));
///         auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
///         oneinstance::qt6::Attach(instance, window);
/// @endcode
///
/// What a request's activation rights can do, by platform:
///   - X11 (xcb): an X server time, "_TIME<n>" (the later copy's last user
///     input), becomes the window's _NET_WM_USER_TIME and the time of its
///     _NET_ACTIVE_WINDOW request (without a window manager, of its X input
///     focus), so the window manager lets the activation through its
///     focus-stealing prevention when that input is newer than the focused
///     window's; a time older than the window's own leaves the activation to
///     Qt, with its time. A launcher's startup id is set on the window
///     (_NET_STARTUP_ID), its "_TIME" suffix used as above, and its launch
///     feedback ended. Qt 6 has no public call for its X server time (Qt 5's
///     QX11Info::setAppTime), so these are xcb requests of the helper's own
///     on Qt's connection (QNativeInterface::QX11Application).
///   - Wayland: the request's xdg-activation token activates the window: Qt
///     6.4's QWindow::requestActivate() hands the compositor the token it
///     finds in XDG_ACTIVATION_TOKEN (and unsets it), which the helper sets
///     for that call; the window's own token setter is private to Qt. The
///     compositor decides. mutter and KWin restore a minimized window, raise
///     and focus it with a token they issued for the user's input in the
///     program that launched the later copy; sway focuses it when its
///     focus_on_window_activation is "smart" or "focus", and with its default,
///     "urgent", only marks it urgent. A token the compositor refuses leaves
///     the window where it is; a request without a token leaves Qt to ask the
///     compositor for one of its own, which a compositor that prevents focus
///     stealing does not honour. No client can restore its minimized window
///     itself (xdg-shell has no call for it): only the activation does.
///   - Windows: the later copy allowed this process to take the foreground
///     before it asked; requests arrive through the thread's message loop,
///     which QGuiApplication::exec() runs.
#pragma once

#include <OneInstance/Instance.h>

class QWidget;
class QWindow;

/// The single-instance library on Qt 6's event loop, for widgets and QML.
namespace oneinstance::qt6 {

/// Takes a primary's requests from the Qt event loop of the calling thread,
/// which must be the thread of the QApplication (made before this call; a
/// missing one throws std::logic_error). For every request that asks to
/// present (Request::Present), the widget's window is presented before the
/// handler runs: restored if minimized (a maximized window stays maximized),
/// raised and activated, with the request's activation rights; once it is
/// active the secondary is told so. While a handler runs a nested event loop
/// (a modal dialog), further requests wait in the channel instead of
/// re-entering it. An exception thrown by the handler never unwinds through
/// Qt: it is reported with qWarning and the request is lost (its secondary
/// learns that it was not answered). The widget may be destroyed before the
/// instance (requests are then only handled), and the QApplication too; the
/// instance is taken off the loop when it is destroyed or detached. Does
/// nothing for a copy that is not the primary.
ONEINSTANCE_QT6_API void Attach(Instance& instance, QWidget* widget);
/// The same for a window that is no widget's, presented itself: QML's root
/// window (a QQuickWindow), in a QGuiApplication.
ONEINSTANCE_QT6_API void Attach(Instance& instance, QWindow* window);
/// Takes the instance off the loop; its requests wait for the next Attach.
ONEINSTANCE_QT6_API void Detach(Instance& instance);

}  // namespace oneinstance::qt6

