// SPDX-License-Identifier: MIT
// The Qt helpers, oneinstance::qt5 and oneinstance::qt6: one source, built
// once per Qt major version (qt5/ and qt6/), differing only where the two
// Qts do: how an X11 window gets the request's activation rights (Qt 5's
// QX11Info; Qt 6 has none, so xcb directly), and Wayland, where Qt 6 has
// xdg-activation and Qt 5 nothing.
#include <QtGlobal>

#if QT_VERSION_MAJOR >= 6
#include "OneInstance/Qt6.h"
#define ONEINSTANCE_QT_NAME "oneinstance::qt6"
#else
#include "OneInstance/Qt5.h"
#define ONEINSTANCE_QT_NAME "oneinstance::qt5"
#endif

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QWidget>
#include <QWindow>

#if defined(ONEINSTANCE_QT_X11)
#if QT_VERSION_MAJOR < 6
#include <QX11Info>
#endif
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#if QT_VERSION_MAJOR >= 6
namespace oneinstance::qt6 {
#else
namespace oneinstance::qt5 {
#endif

namespace {

// Qt's loop is not exception-safe, and a C frame of the event dispatcher
// (GLib's) may lie between it and us: nothing may unwind out of a callback.
template <class F>
void Guarded(const char* what, F&& f) noexcept
{
    try {
        f();
    } catch (const std::exception& e) {
        qWarning("oneinstance: %s: %s", what, e.what());
    } catch (...) {
        qWarning("oneinstance: %s", what);
    }
}

struct Attachment;

// Tells the instance once the presented window has become active.
class ActiveWatch final : public QObject {
public:
    explicit ActiveWatch(Attachment& a) : a_(a) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Attachment& a_;
};

// The window presented: a widget's top-level window, or a QWindow (QML's
// root window) of its own.
struct Attachment {
    Instance* instance = nullptr;
    QPointer<QWidget> widget;            // null once destroyed
    QPointer<QWindow> window;            // null once destroyed
    QPointer<QSocketNotifier> notifier;  // a child of the application: gone with it
    QPointer<QObject> watched;           // the window waited for
    ActiveWatch watch{*this};

    ~Attachment()
    {
        StopWatching();
        // Later: this may run inside the notifier's own signal, when a
        // handler detached the instance.
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    void StopWatching()
    {
        if (watched) watched->removeEventFilter(&watch);
        watched = nullptr;
    }
};

bool IsActive(const QObject& window)
{
    // The widget's visibility through its native window: QWidget::isVisible()
    // is inline, and a copy of it made here would be exported with Qt's
    // default visibility from a shared helper.
    if (const auto* w = qobject_cast<const QWidget*>(&window)) {
        const QWindow* native = w->windowHandle();
        return w->isActiveWindow() && native && native->isVisible() && !w->isMinimized();
    }
    const auto& w = static_cast<const QWindow&>(window);
    return w.isActive() && w.isVisible() && !(w.windowStates() & Qt::WindowMinimized);
}

bool ActiveWatch::eventFilter(QObject* watched, QEvent* event)
{
    // A widget hears of its activation as WindowActivate, a bare QWindow as
    // FocusIn (it has no WindowActivate of its own).
    const QEvent::Type type = event->type();
    if (watched == a_.watched && (type == QEvent::WindowActivate || type == QEvent::FocusIn) && IsActive(*a_.watched)) {
        a_.StopWatching();
        Guarded("the later copy was not told that the window is active", [&] { a_.instance->ReportActive(); });
    }
    return false;
}

#if defined(ONEINSTANCE_QT_X11)
// X server times are 32-bit milliseconds that wrap around: the newer of two
// is the one less than half the range ahead. 0 is CurrentTime, no time yet.
bool Newer(std::uint32_t time, unsigned long than)
{
    return than == 0 || static_cast<std::int32_t>(time - static_cast<std::uint32_t>(than)) > 0;
}

// The time of "_TIME<n>" at the end of a token, as launchers write it; false
// when there is none.
bool TimeOf(const std::string& token, std::uint32_t& time)
{
    const std::size_t at = token.rfind("_TIME");
    if (at == std::string::npos || at + 5 == token.size() || token.size() - at - 5 > 10) return false;
    std::uint64_t value = 0;
    for (std::size_t i = at + 5; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(token[i] - '0');
    }
    if (value == 0 || value > UINT32_MAX) return false;
    time = static_cast<std::uint32_t>(value);
    return true;
}

template <class Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A startup id, unlike a bare "_TIME<n>", names a launch the desktop tracks:
// the window manager finds its time through the window's _NET_STARTUP_ID.
// Qt takes a startup id only for windows it has still to show
// (QX11Info::setNextStartupId, Qt 6 only at its start), so it is set on ours
// here.
void SetStartupId(xcb_connection_t* c, xcb_window_t window, const std::string& id)
{
    const xcb_atom_t property = Atom(c, "_NET_STARTUP_ID"), type = Atom(c, "UTF8_STRING");
    if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE || id.size() > 4096) return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, 8, static_cast<std::uint32_t>(id.size()),
                        id.data());
}

// Ends the launcher's feedback (a busy cursor, a task bar entry): "remove"
// in 20-byte client messages to the root window, the first one BEGIN.
void EndLaunch(xcb_connection_t* c, xcb_window_t root, xcb_window_t from, const std::string& id)
{
    std::string message = "remove: ID=";
    for (char ch : id) {
        if (ch == ' ' || ch == '"' || ch == '\\') message += '\\';
        message += ch;
    }
    message += '\0';
    const xcb_atom_t begin = Atom(c, "_NET_STARTUP_INFO_BEGIN"), more = Atom(c, "_NET_STARTUP_INFO");
    if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE) return;
    for (std::size_t at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = from;
        event.type = at == 0 ? begin : more;
        std::memcpy(event.data.data8, message.data() + at, std::min<std::size_t>(20, message.size() - at));
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
}

#if QT_VERSION_MAJOR >= 6
// A window's CARDINAL or WINDOW property, 0 when it has none.
std::uint32_t Property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), nullptr), &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return 0;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t window)
{
    XcbReply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
    return reply ? reply->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

// Qt 6 keeps its X server time to itself (no QX11Info::setAppTime): the
// window's user time and its activation are asked for here, as Qt would,
// with the later copy's time. The window manager reads the user time from
// the window named by _NET_WM_USER_TIME_WINDOW (Qt's own child window) when
// there is one. True when the activation was asked for; false when the
// window's own time is newer already, and Qt's activation does as well.
bool ActivateAt(xcb_connection_t* c, xcb_window_t window, xcb_window_t root, std::uint32_t time)
{
    const xcb_atom_t timeWindowAtom = Atom(c, "_NET_WM_USER_TIME_WINDOW"), userTime = Atom(c, "_NET_WM_USER_TIME"),
                     active = Atom(c, "_NET_ACTIVE_WINDOW");
    if (userTime == XCB_ATOM_NONE || active == XCB_ATOM_NONE || root == XCB_WINDOW_NONE) return false;
    xcb_window_t timeWindow = Property32(c, window, timeWindowAtom, XCB_ATOM_WINDOW);
    if (timeWindow == XCB_WINDOW_NONE) timeWindow = window;
    if (!Newer(time, Property32(c, timeWindow, userTime, XCB_ATOM_CARDINAL))) return false;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, timeWindow, userTime, XCB_ATOM_CARDINAL, 32, 1, &time);
    // No window manager: the X server gives the focus, as Qt asks it then,
    // to a request no older than the last focus change.
    if (Property32(c, root, Atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW) == XCB_WINDOW_NONE) {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, time);
        return true;
    }
    // Source 1: an application's request, which the window manager weighs
    // by its time against the focused window's last user input.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = active;
    event.data.data32[0] = 1;
    event.data.data32[1] = time;
    event.data.data32[2] = XCB_WINDOW_NONE;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    return true;
}
#endif
#endif

void Present(Attachment& a, const Request& request)
{
    a.StopWatching();
    QWidget* widget = a.widget ? a.widget->window() : nullptr;
    QWindow* qwindow = widget ? nullptr : a.window.data();
    QObject* window = widget ? static_cast<QObject*>(widget) : qwindow;
    if (!window) return;
    const std::string& token = request.ActivationToken;
    const bool wayland = QGuiApplication::platformName() == QLatin1String("wayland");
    bool activated = false;
#if defined(ONEINSTANCE_QT_X11)
#if QT_VERSION_MAJOR >= 6
    auto* x11App = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* const c = x11App ? x11App->connection() : nullptr;
#else
    xcb_connection_t* const c = QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
#endif
    const bool startupId = c && !token.empty() && token.compare(0, 5, "_TIME") != 0;
    const xcb_window_t id = c ? static_cast<xcb_window_t>(widget ? widget->winId() : qwindow->winId()) : 0;
    std::uint32_t time = 0;
    const bool timed = c && TimeOf(token, time);
#if QT_VERSION_MAJOR < 6
    if (timed) {
        // The time of the later copy's last user input: the window manager
        // lets a newer input's activation through its focus-stealing
        // prevention. Qt stamps the window's _NET_WM_USER_TIME and its
        // _NET_ACTIVE_WINDOW request with the application's time; an older
        // one is never put in place of the newer time Qt already has.
        if (Newer(time, QX11Info::appTime())) QX11Info::setAppTime(time);
        if (Newer(time, QX11Info::appUserTime())) QX11Info::setAppUserTime(time);
    }
#endif
    if (startupId) SetStartupId(c, id, token);
#endif
    // Restored as it was: a maximized window stays maximized.
    if (widget) {
        if (widget->isMinimized()) widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
        widget->show();
        widget->raise();
    } else {
        if (qwindow->windowStates() & Qt::WindowMinimized)
            qwindow->setWindowStates(qwindow->windowStates() & ~Qt::WindowMinimized);
        // Not show(): it is showNormal(), which takes a maximized state off.
        qwindow->setVisible(true);
        qwindow->raise();
    }
#if defined(ONEINSTANCE_QT_X11) && QT_VERSION_MAJOR >= 6
    if (timed) activated = ActivateAt(c, id, RootOf(c, id), time);
#endif
#if QT_VERSION_MAJOR >= 6
    // Qt 6.4's Wayland client activates a window with the xdg-activation
    // token it finds in XDG_ACTIVATION_TOKEN, and unsets it once used
    // (QWaylandXdgSurface::requestActivate()); the token it would set
    // through QWaylandWindow::setXdgActivationToken() is reached only
    // through private headers. Without a token of the request's, none is
    // left there: a stale one of this process's own start would be spent.
    if (wayland) {
        if (token.empty())
            qunsetenv("XDG_ACTIVATION_TOKEN");
        else
            qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
    }
#endif
    // Qt 5 on Wayland cannot activate a window, and says so on every try.
    const bool canActivate = QT_VERSION_MAJOR >= 6 || !wayland;
    if (!activated && canActivate) {
        if (widget)
            widget->activateWindow();
        else
            qwindow->requestActivate();
    }
#if defined(ONEINSTANCE_QT_X11)
    if (startupId) {
#if QT_VERSION_MAJOR >= 6
        const xcb_window_t root = RootOf(c, id);
#else
        const xcb_window_t root = static_cast<xcb_window_t>(QX11Info::appRootWindow());
#endif
        EndLaunch(c, root, id, token);
    }
    if (c) xcb_flush(c);
#endif
    if (IsActive(*window)) {
        a.instance->ReportActive();
        return;
    }
    a.watched = window;
    window->installEventFilter(&a.watch);
}

void Readable(const std::weak_ptr<Attachment>& weak)
{
    // Held while the handler runs, even when it detaches the instance.
    const std::shared_ptr<Attachment> a = weak.lock();
    if (!a || !a->notifier) return;
    // The descriptor stays readable while a request waits: a handler's nested
    // loop (a modal dialog) would call us again and again. Further requests
    // wait in the channel until this one is done.
    a->notifier->setEnabled(false);
    Guarded("a request was lost", [&] { a->instance->Dispatch(); });
    // Not when the handler detached the instance (ours is the last hold) or
    // attached it anew.
    if (a->notifier && a.use_count() > 1) a->notifier->setEnabled(true);
}

// Its activation, taken as the event itself: the signal's overloads carry a
// type private to Qt.
class Notifier final : public QSocketNotifier {
public:
    Notifier(int fd, std::weak_ptr<Attachment> attachment, QObject* parent)
        : QSocketNotifier(fd, QSocketNotifier::Read, parent), attachment_(std::move(attachment))
    {
    }
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::SockAct) return QSocketNotifier::event(event);
        Readable(attachment_);
        return true;
    }

private:
    std::weak_ptr<Attachment> attachment_;
};

void AttachTo(Instance& instance, QWidget* widget, QWindow* window)
{
    if (instance.GetRole() != Role::Primary) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) throw std::logic_error(ONEINSTANCE_QT_NAME "::Attach: there is no QApplication yet: make it first");
    if (QThread::currentThread() != app->thread())
        throw std::logic_error(ONEINSTANCE_QT_NAME "::Attach: called on another thread than the QApplication's");
    Detach(instance);
    auto a = std::make_shared<Attachment>();
    a->instance = &instance;
    a->widget = widget;
    a->window = window;
    if (instance.Fd() >= 0) {
        a->notifier = new Notifier(instance.Fd(), a, app);
    }
    // The presenter owns the attachment: it goes with the instance, and the
    // notifier with it, before the descriptor could be polled closed.
    instance.BeforeRequest([a](const Request& request) { Present(*a, request); });
}

}  // namespace

void Attach(Instance& instance, QWidget* widget)
{
    AttachTo(instance, widget, nullptr);
}

void Attach(Instance& instance, QWindow* window)
{
    AttachTo(instance, nullptr, window);
}

void Detach(Instance& instance)
{
    instance.BeforeRequest(nullptr);
}

#if QT_VERSION_MAJOR >= 6
}  // namespace oneinstance::qt6
#else
}  // namespace oneinstance::qt5
#endif
