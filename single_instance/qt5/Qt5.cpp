#include "OneInstance/Qt5.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QWidget>

#if defined(ONEINSTANCE_QT5_X11)
#include <QX11Info>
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

namespace oneinstance::qt5 {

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

struct Attachment {
    Instance* instance = nullptr;
    QPointer<QWidget> widget;             // null once destroyed
    QPointer<QSocketNotifier> notifier;   // a child of the application: gone with it
    QPointer<QWidget> watched;            // the window waited for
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

bool IsActive(const QWidget& window)
{
    return window.isActiveWindow() && window.isVisible() && !window.isMinimized();
}

bool ActiveWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == a_.watched && event->type() == QEvent::WindowActivate && a_.watched->isActiveWindow()) {
        a_.StopWatching();
        Guarded("the later copy was not told that the window is active", [&] { a_.instance->ReportActive(); });
    }
    return false;
}

#if defined(ONEINSTANCE_QT5_X11)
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

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                         &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A startup id, unlike a bare "_TIME<n>", names a launch the desktop tracks:
// the window manager finds its time through the window's _NET_STARTUP_ID.
// Qt takes a startup id only for windows it has still to show
// (QX11Info::setNextStartupId), so it is set on ours here.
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
#endif

void Present(Attachment& a, const Request& request)
{
    a.StopWatching();
    QWidget* window = a.widget ? a.widget->window() : nullptr;
    if (!window) return;
    const std::string& token = request.ActivationToken;
#if defined(ONEINSTANCE_QT5_X11)
    const bool x11 = QX11Info::isPlatformX11();
    const bool startupId = x11 && !token.empty() && token.compare(0, 5, "_TIME") != 0;
    if (x11) {
        // The time of the later copy's last user input: the window manager
        // lets a newer input's activation through its focus-stealing
        // prevention. Qt stamps the window's _NET_WM_USER_TIME and its
        // _NET_ACTIVE_WINDOW request with the application's time; an older
        // one is never put in place of the newer time Qt already has.
        std::uint32_t time = 0;
        if (TimeOf(token, time)) {
            if (Newer(time, QX11Info::appTime())) QX11Info::setAppTime(time);
            if (Newer(time, QX11Info::appUserTime())) QX11Info::setAppUserTime(time);
        }
        if (startupId) SetStartupId(QX11Info::connection(), static_cast<xcb_window_t>(window->winId()), token);
    }
#endif
    // Restored as it was: a maximized window stays maximized.
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    // Qt 5 on Wayland cannot activate a window, and says so on every try.
    if (QGuiApplication::platformName() != QLatin1String("wayland")) window->activateWindow();
#if defined(ONEINSTANCE_QT5_X11)
    if (startupId)
        EndLaunch(QX11Info::connection(), static_cast<xcb_window_t>(QX11Info::appRootWindow()),
                  static_cast<xcb_window_t>(window->winId()), token);
    if (x11) xcb_flush(QX11Info::connection());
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

}  // namespace

void Attach(Instance& instance, QWidget* widget)
{
    if (instance.GetRole() != Role::Primary) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) throw std::logic_error("oneinstance::qt5::Attach: there is no QApplication yet: make it first");
    if (QThread::currentThread() != app->thread())
        throw std::logic_error("oneinstance::qt5::Attach: called on another thread than the QApplication's");
    Detach(instance);
    auto a = std::make_shared<Attachment>();
    a->instance = &instance;
    a->widget = widget;
    if (instance.Fd() >= 0) {
        a->notifier = new Notifier(instance.Fd(), a, app);
    }
    // The presenter owns the attachment: it goes with the instance, and the
    // notifier with it, before the descriptor could be polled closed.
    instance.BeforeRequest([a](const Request& request) { Present(*a, request); });
}

void Detach(Instance& instance)
{
    instance.BeforeRequest(nullptr);
}

}  // namespace oneinstance::qt5
