// SPDX-License-Identifier: MIT
#include "Gtk3WidgetSet.h"

#include "Application.h"
#include "EmbeddedResources.h"
#include "Form.h"
#include "X11Support.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <X11/Xatom.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

TGtk3WidgetSet* gGtk = nullptr;
bool gX11 = false;
// The launcher's token, taken before GTK could consume it, and the one our
// last dialog's OK asked for (Wayland).
std::string gLaunchToken;
std::string gInputToken;

Window Xid(GtkWidget* w)
{
    return gdk_x11_window_get_xid(gtk_widget_get_window(w));
}

void TrapPush(Display*)
{
    gdk_x11_display_error_trap_push(gdk_display_get_default());
}

int TrapPop(Display*)
{
    return gdk_x11_display_error_trap_pop(gdk_display_get_default());
}

// Our last user input (the OK click of a dialog). GDK starts it at the time
// of the launch that started us (DESKTOP_STARTUP_ID's _TIME), so an
// activation without input of ours carries the user's request to launch:
// a window manager that prevents focus stealing judges it by this time.
Time UserTime()
{
    return gdk_x11_display_get_user_time(gdk_display_get_default());
}

std::string CannotOpenDisplay()
{
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string tried = display && *display ? std::string("\"") + display + "\"" : "(DISPLAY is not set)";
    std::string text = "Cannot open the X display " + tried;
    if (wayland && *wayland) text = "Cannot open the Wayland display \"" + std::string(wayland) + "\" nor the X display " + tried;
    return text + ": the program needs a Wayland compositor or an X server (or XWayland in a Wayland session)";
}

std::uint32_t Le32(std::string_view s, std::size_t at)
{
    if (at + 4 > s.size()) return 0;
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// The 32-bit images of an .ico file up to maxSize pixels, as _NET_WM_ICON
// holds them: width, height, then ARGB rows from the top, one per long.
// Entries of other depths, or that do not fit in the file, are skipped.
std::vector<unsigned long> NetWmIconFromIco(std::string_view ico, int maxSize)
{
    std::vector<unsigned long> out;
    const std::size_t count = ico.size() >= 6 ? (Le32(ico, 4) & 0xFFFF) : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        if (entry + 16 > ico.size()) break;
        const std::uint32_t bytes = Le32(ico, entry + 8), offset = Le32(ico, entry + 12);
        if (offset > ico.size() || bytes > ico.size() - offset || bytes < 40) continue;
        const int w = static_cast<int>(Le32(ico, offset + 4)), h = static_cast<int>(Le32(ico, offset + 8)) / 2;
        const unsigned depth = Le32(ico, offset + 12) >> 16;
        if (depth != 32 || w <= 0 || w > maxSize || h != w || 40ull + 4ull * w * h > bytes) continue;
        out.push_back(static_cast<unsigned long>(w));
        out.push_back(static_cast<unsigned long>(h));
        // Bottom-up BGRA, which is ARGB in a little-endian word.
        for (int y = h - 1; y >= 0; --y)
            for (int x = 0; x < w; ++x) out.push_back(Le32(ico, offset + 40 + (static_cast<std::size_t>(y) * w + x) * 4));
    }
    return out;
}

// Messages posted to our own windows, delivered from the main loop one per
// dispatch, first in first out, so that a modal loop started by one of them
// still delivers the next ones in order.
struct Posted {
    THandle target;
    x11::Message m;
};
std::deque<Posted> gPosted;
guint gPostedSource = 0;

bool IsOwnWindow(Window w);

gboolean DeliverPosted(gpointer)
{
    gPostedSource = 0;
    if (gPosted.empty()) return G_SOURCE_REMOVE;
    const Posted p = gPosted.front();
    gPosted.pop_front();
    if (!gPosted.empty()) gPostedSource = g_idle_add_full(G_PRIORITY_DEFAULT, DeliverPosted, nullptr, nullptr);
    // A window destroyed since drops the message, as the server would.
    if (gGtk && gGtk->AppHandle() == p.target) {
        gGtk->AppMessage(p.m.Msg, static_cast<std::uintptr_t>(p.m.WParam), static_cast<std::intptr_t>(p.m.LParam));
    } else if (IsHiddenWindow(p.target)) {
        TMessage m;
        m.Msg = p.m.Msg;
        m.WParam = static_cast<std::uintptr_t>(p.m.WParam);
        m.LParam = static_cast<std::intptr_t>(p.m.LParam);
        HiddenWindowMessage(p.target, m);
    }
    return G_SOURCE_REMOVE;
}

bool PostLocal(Window target, const x11::Message& m)
{
    if (!gGtk || !IsOwnWindow(target)) return false;
    gPosted.push_back({static_cast<THandle>(target), m});
    if (!gPostedSource) gPostedSource = g_idle_add_full(G_PRIORITY_DEFAULT, DeliverPosted, nullptr, nullptr);
    return true;
}

void DropPosted()
{
    gPosted.clear();
    if (gPostedSource) g_source_remove(gPostedSource);
    gPostedSource = 0;
}

// The atoms that our layer and GTK intern one at a time, one round trip each,
// on the way to the first form or dialog on screen: asked for at once, they
// cost one. Xlib keeps them, and both find them there. (Atoms looked up only
// if they exist are left out: asking would create them.)
void PreloadAtoms(Display* d)
{
    static const char* const names[] = {
        x11::kMessageAtom, x11::kMainFormProperty, "_NET_REQUEST_FRAME_EXTENTS", "_NET_ACTIVE_WINDOW",
        "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_WORKAREA", "_GTK_WORKAREAS", "_NET_CURRENT_DESKTOP",
        "_NET_WM_OPAQUE_REGION", "WM_STATE", "XdndAware", "XdndProxy", "_GTK_THEME_VARIANT",
        "_GTK_HIDE_TITLEBAR_WHEN_MAXIMIZED", "_GTK_EDGE_CONSTRAINTS", "_MOTIF_WM_HINTS", "_NET_WM_FRAME_DRAWN",
        "_NET_WM_FRAME_TIMINGS"};
    constexpr int n = sizeof names / sizeof names[0];
    Atom atoms[n];
    XInternAtoms(d, const_cast<char**>(names), n, False, atoms);
}

}  // namespace

std::unique_ptr<TWidgetSet> CreateWidgetSet()
{
    return std::make_unique<TGtk3WidgetSet>();
}

TGtk3WidgetSet::TGtk3WidgetSet()
{
    gGtk = this;
}

TGtk3WidgetSet::~TGtk3WidgetSet()
{
    AppDone();
    gGtk = nullptr;
}

void TGtk3WidgetSet::AppInit(TApplication& app)
{
    // Wayland in a Wayland session, else X11; GDK_BACKEND=x11 still asks for
    // X11 (through XWayland in a Wayland session).
    gdk_set_allowed_backends("wayland,x11");
    if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN")) gLaunchToken = token;
    // WM_CLASS comes from these, set before the first window exists.
    if (!app.WindowClass.empty()) {
        g_set_prgname(app.WindowClass.c_str());
        gdk_set_program_class(app.WindowClass.c_str());
    }
    // GDK takes the launch id and tells the launcher the start is complete
    // when the first window maps; a duplicate maps its main form before its
    // check, so its launch is completed too.
    if (!gtk_init_check(nullptr, nullptr)) throw EPlatformError(CannotOpenDisplay());
    GdkDisplay* display = gdk_display_get_default();
    gX11 = GDK_IS_X11_DISPLAY(display);
    app_ = &app;
    if (!gX11) {
        // Our windows' messages stay in the process; no X server is asked.
        x11::SetHooks({nullptr, nullptr, nullptr, nullptr, PostLocal});
        appHandle_ = NewOwnHandle();
        return;
    }
    PreloadAtoms(gdk_x11_display_get_xdisplay(display));
    x11::SetHooks({gdk_x11_display_get_xdisplay(display), TrapPush, TrapPop, UserTime, PostLocal});

    // Every window carries its icons in a property that the server stores and
    // the window manager reads: window managers use 64 px and less, and the
    // large sizes would cost a third of a megabyte per window. We set the
    // property ourselves: GTK's icon list would also make an icon pixmap for
    // the old WM_HINTS, which sets up its whole drawing path (several round
    // trips) before the first window can map.
    icons_ = NetWmIconFromIco(FindEmbeddedResource("MAINICON"), 64);

    // A bare native window, never mapped: no widget to realize and no icons,
    // which only mapped windows show.
    GdkWindowAttr attr{};
    attr.wclass = GDK_INPUT_ONLY;
    attr.window_type = GDK_WINDOW_TOPLEVEL;
    attr.width = 1;
    attr.height = 1;
    appWindow_ = gdk_window_new(nullptr, &attr, 0);
    gdk_window_set_title(appWindow_, app.Title().c_str());
    gdk_window_add_filter(appWindow_, AppFilter, this);
    appHandle_ = static_cast<THandle>(gdk_x11_window_get_xid(appWindow_));
}

void TGtk3WidgetSet::AppDone()
{
    DropPosted();
    if (appWindow_) {
        gdk_window_remove_filter(appWindow_, AppFilter, this);
        gdk_window_destroy(appWindow_);
        appWindow_ = nullptr;
        // Let the server see the windows go before the process does.
        gdk_display_sync(gdk_display_get_default());
    }
    appHandle_ = 0;
    app_ = nullptr;
}

THandle TGtk3WidgetSet::AppHandle() const
{
    return appHandle_;
}

void TGtk3WidgetSet::SetAppTitle(const std::string& utf8)
{
    if (appWindow_) gdk_window_set_title(appWindow_, utf8.c_str());
}

bool TGtk3WidgetSet::AppHandleMessage()
{
    gtk_main_iteration_do(TRUE);
    return true;
}

void TGtk3WidgetSet::AppProcessMessages()
{
    // Posted messages make a round trip through the server: wait for them.
    gdk_display_sync(gdk_display_get_default());
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

int TGtk3WidgetSet::ScreenPPI() const
{
    // Xft.dpi, as GTK reads it from the X resources or XSETTINGS, in 1/1024 dpi.
    gint dpi = -1;
    if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
    return dpi > 0 ? static_cast<int>(std::lround(dpi / 1024.0)) : 96;
}

std::string TGtk3WidgetSet::ExeName() const
{
    std::vector<char> path(4096);
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    return n > 0 ? std::string(path.data(), static_cast<std::size_t>(n)) : std::string();
}

bool TGtk3WidgetSet::FindFormResource(const std::string& name, std::string& bytes) const
{
    return FindEmbeddedResource(name, bytes);
}

GtkWindow* TGtk3WidgetSet::MainFormWindow() const
{
    TCustomForm* main = app_ ? app_->MainForm() : nullptr;
    if (!main || !main->Native()) return nullptr;
    return GTK_WINDOW(FormWidget(*main->Native()));
}

void TGtk3WidgetSet::SetIcons(GdkWindow* window) const
{
    // Wayland compositors take the icon from the desktop entry the app id names.
    if (icons_.empty() || !window || !gX11) return;
    GdkDisplay* display = gdk_window_get_display(window);
    XChangeProperty(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(window),
                    gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icons_.data()), static_cast<int>(icons_.size()));
}

void TGtk3WidgetSet::FormRealized(TCustomForm& form, GtkWidget* window)
{
    SetIcons(gtk_widget_get_window(window));
    if (!appWindow_ || !gX11) return;
    gdk_window_set_group(gtk_widget_get_window(window), appWindow_);
    if (app_ && app_->MainForm() == &form) {
        Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
        const long xid = static_cast<long>(Xid(window));
        XChangeProperty(d, gdk_x11_window_get_xid(appWindow_), XInternAtom(d, x11::kMainFormProperty, False), XA_WINDOW,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&xid), 1);
    }
}

bool OnX11()
{
    return gX11;
}

THandle NewOwnHandle()
{
    // Never 0, and far from the X ids a server hands out (below 2^29).
    static THandle next = THandle(1) << 30;
    return ++next;
}

namespace {

// Ours: a window that GDK made for us (the application window, a hidden
// window, a form); another process's window goes through the server.
bool IsOwnWindow(Window w)
{
    if (!w) return false;
    if (gGtk->AppHandle() == static_cast<THandle>(w) || IsHiddenWindow(static_cast<THandle>(w))) return true;
    return gX11 && gdk_x11_window_lookup_for_display(gdk_display_get_default(), w) != nullptr;
}

}  // namespace

void TGtk3WidgetSet::AppMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    // A posted CopyData has an lParam that points nowhere: dropped, as Win32
    // refuses to post it.
    if (msg == messages::CopyData) return;
    TMessage message;
    message.Msg = msg;
    message.WParam = wParam;
    message.LParam = lParam;
    GuardedCall([&] {
        if (!app_ || app_->DispatchToHooks(message)) return;
        if (msg == messages::SysCommand && (wParam & 0xFFF0) == messages::ScClose) app_->CloseMainForm();
    });
}

GdkFilterReturn TGtk3WidgetSet::AppFilter(GdkXEvent* xevent, GdkEvent*, gpointer self)
{
    const XEvent& event = *static_cast<XEvent*>(xevent);
    x11::Message m{};
    if (!x11::DecodeMessageEvent(event, m)) return GDK_FILTER_CONTINUE;
    static_cast<TGtk3WidgetSet*>(self)->AppMessage(m.Msg, static_cast<std::uintptr_t>(m.WParam),
                                                   static_cast<std::intptr_t>(m.LParam));
    return GDK_FILTER_REMOVE;
}

std::vector<std::string> TGtk3WidgetSet::Arguments() const
{
    // The kernel's copy of argv, NUL-separated, whatever the program did to
    // its own argv since. Read with plain system calls: a file stream would
    // link the C++ runtime's whole locale machinery, which a static runtime
    // then sets up in every copy at start.
    std::string all;
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char chunk[4096];
        ssize_t n;
        while ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) all.append(chunk, static_cast<std::size_t>(n));
        close(fd);
    }
    std::vector<std::string> args;
    std::size_t at = 0;
    while (at < all.size()) {
        const std::size_t end = all.find('\0', at);
        args.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    if (!args.empty()) args.erase(args.begin());
    return args;
}

std::string TGtk3WidgetSet::CurrentFolder() const
{
    std::vector<char> path(4096);
    while (!getcwd(path.data(), path.size())) {
        if (errno != ERANGE) return {};
        path.resize(path.size() * 2);
    }
    return path.data();
}

// A box the user has answered stays on the screen, as it was, until control
// is back in the main loop that was running when it was shown (that is, after
// the handler that showed it). QUIRK: a Wayland compositor grants the token
// asked at OK only while the token's surface exists and holds the keyboard
// focus when the other copy presents its window with it; a handler that
// shows the box and then hands over (and waits for the other copy to be
// active) must not lose it first. A loop nested in that handler (a wait that
// runs one) leaves it standing; it goes as soon as its own loop turns again.
namespace {

struct AnsweredBox {
    GSource source;
    GtkWidget* dialog;
    gint depth;  // g_main_depth() while the box was shown
};

gboolean AnsweredBoxReady(GSource* source, gint* timeout)
{
    *timeout = -1;
    const auto* box = reinterpret_cast<AnsweredBox*>(source);
    // Outside any dispatch (depth 0) the next turn of any loop is "after".
    return box->depth == 0 || g_main_depth() < box->depth;
}

gboolean DestroyAnsweredBox(GSource* source, GSourceFunc, gpointer)
{
    gtk_widget_destroy(reinterpret_cast<AnsweredBox*>(source)->dialog);
    return G_SOURCE_REMOVE;
}

void ReleaseAnsweredBox(GSource* source)
{
    g_object_unref(reinterpret_cast<AnsweredBox*>(source)->dialog);
}

GSourceFuncs gAnsweredBoxFuncs = {AnsweredBoxReady, nullptr, DestroyAnsweredBox, ReleaseAnsweredBox, nullptr, nullptr};

void DestroyAfterHandler(GtkWidget* dialog)
{
    GSource* source = g_source_new(&gAnsweredBoxFuncs, sizeof(AnsweredBox));
    auto* box = reinterpret_cast<AnsweredBox*>(source);
    // Held until the source goes: the parent's destruction may destroy the
    // box first (GTK_DIALOG_DESTROY_WITH_PARENT), and destroying it twice is
    // harmless.
    box->dialog = GTK_WIDGET(g_object_ref(dialog));
    box->depth = g_main_depth();
    // Before GDK's own events: the box goes before anything else runs.
    g_source_set_priority(source, GDK_PRIORITY_EVENTS - 1);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

}  // namespace

// A modal dialog with one OK button; returns once it is answered. It stands
// centred over its owner form, or over the screen when the form is not
// shown (as the form itself will be), and offers only move and close. On
// Wayland the compositor places it (over its parent: it is transient for it).
static void RunDialog(GtkWindow* parent, GtkMessageType type, const std::string& text, const std::string& caption,
                      GdkWindow* groupLeader)
{
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(dialog), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_NONE);
    gtk_widget_realize(dialog);
    GdkWindow* window = gtk_widget_get_window(dialog);
    if (gGtk) gGtk->SetIcons(window);
    if (groupLeader) gdk_window_set_group(window, groupLeader);
    // The hints the window manager sizes the frame by come before the frame
    // is measured. (QUIRK: openbox 3.6 reads the Motif hints only to drop all
    // decorations or none, and keeps its own minimize button on dialogs.)
    gdk_window_set_functions(window, GdkWMFunction(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
    gdk_window_set_decorations(window, GdkWMDecoration(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));

    // Asked while the dialog still has the focus and the OK press is the
    // latest input: a compositor grants activation only for both.
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint, gpointer) {
                         if (!gX11) gInputToken = RequestActivationToken();
                     }),
                     nullptr);

    GdkRectangle area{};
    if (!gX11) {
        // Nothing to place: the compositor does, over the parent's first
        // frame (ShowMessageBox waited for it).
    } else if (parent && gdk_x11_screen_supports_net_wm_hint(gtk_widget_get_screen(dialog),
                                                              gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
        // The window manager centres a transient dialog over its parent.
        // QUIRK: placed by us, it would be placed over where the form stood
        // when asked, and a form shown a moment ago may not stand where it
        // will yet (KWin maps it at the screen's corner first).
    } else if (parent) {
        gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(parent)), &area);
    } else {
        GdkDisplay* display = gtk_widget_get_display(dialog);
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor) monitor = gdk_display_get_monitor(display, 0);
        if (monitor) gdk_monitor_get_geometry(monitor, &area);
    }
    if (area.width > 0 && area.height > 0) {
        GtkRequisition size{};
        gtk_widget_get_preferred_size(dialog, nullptr, &size);
        gtk_window_resize(GTK_WINDOW(dialog), size.width, size.height);
        CentreFrameOver(GTK_WINDOW(dialog), area, size.width, size.height);
    }
    gtk_dialog_run(GTK_DIALOG(dialog));
    DestroyAfterHandler(dialog);
}

std::string RequestActivationToken()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || gX11) return {};
    // GDK asks the compositor for a token with the focused surface and the
    // seat's latest input serial, as for a program launched from here. The
    // app info only names what is launched; the token does not depend on it.
    GAppInfo* info = g_app_info_create_from_commandline("true", nullptr, G_APP_INFO_CREATE_NONE, nullptr);
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(display);
    char* id = info ? g_app_launch_context_get_startup_notify_id(G_APP_LAUNCH_CONTEXT(context), info, nullptr) : nullptr;
    std::string token = id ? id : "";
    g_free(id);
    g_object_unref(context);
    if (info) g_object_unref(info);
    return token;
}

std::string TGtk3WidgetSet::ActivationToken() const
{
    // A token is good for one activation: the launcher's goes with its first.
    if (!gX11) return !gInputToken.empty() ? gInputToken : gLaunchToken;
    // The form GTK's startup ids take for a bare timestamp.
    const Time time = x11::LastUserTime();
    return time ? "_TIME" + std::to_string(time) : std::string();
}

namespace {

struct ActiveWait {
    std::function<void()> done;
    gulong handler = 0;
};

bool IsActiveOnScreen(GtkWindow* window)
{
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window));
    return gtk_window_is_active(window) && gtk_widget_get_mapped(GTK_WIDGET(window)) && w &&
           !(gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED);
}

void BecameActive(GObject* window, GParamSpec*, gpointer data)
{
    auto* wait = static_cast<ActiveWait*>(data);
    if (!IsActiveOnScreen(GTK_WINDOW(window))) return;
    g_signal_handler_disconnect(window, wait->handler);  // frees wait
}

}  // namespace

void TGtk3WidgetSet::BringToFront(const std::string& activationToken, std::function<void()> whenActive)
{
    GtkWindow* main = MainFormWindow();
    if (!main || !gtk_widget_get_realized(GTK_WIDGET(main))) {
        if (whenActive) whenActive();
        return;
    }
    if (!gX11) {
        // QUIRK: a Wayland client cannot know or undo its own minimized state:
        // the compositor restores a window it activates (or does not).
        if (!activationToken.empty() && activationToken.compare(0, 5, "_TIME") != 0)
            gtk_window_set_startup_id(main, activationToken.c_str());
        gtk_window_present(main);
    } else if (activationToken.compare(0, 5, "_TIME") == 0 || activationToken.empty()) {
        // A bare timestamp of the other copy's last input: what the window
        // manager's focus-stealing prevention weighs (0 where it had none).
        const Time time = activationToken.empty() ? CurrentTime : std::strtoul(activationToken.c_str() + 5, nullptr, 10);
        x11::ActivateWindow(Xid(GTK_WIDGET(main)), time);
    } else {
        // A launcher's startup id (or another desktop's token): GTK hands it
        // to the desktop with the present.
        gtk_window_set_startup_id(main, activationToken.c_str());
        gtk_window_present(main);
    }
    if (!whenActive) return;
    if (IsActiveOnScreen(main)) return whenActive();
    auto* wait = new ActiveWait{std::move(whenActive)};
    wait->handler = g_signal_connect_data(
        main, "notify::is-active", G_CALLBACK(BecameActive), wait,
        [](gpointer data, GClosure*) {
            auto* w = static_cast<ActiveWait*>(data);
            const std::function<void()> done = std::move(w->done);
            delete w;
            // Also when the form goes first: the waiting copy ends either way.
            if (done) done();
        },
        GConnectFlags(0));
}

THandle TGtk3WidgetSet::WatchDescriptor(int descriptor, std::function<void()> ready)
{
    auto* call = new std::function<void()>(std::move(ready));
    return g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, descriptor, G_IO_IN,
        [](gint, GIOCondition, gpointer data) -> gboolean {
            GuardedCall([&] { (*static_cast<std::function<void()>*>(data))(); });
            return G_SOURCE_CONTINUE;
        },
        call, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void TGtk3WidgetSet::UnwatchDescriptor(THandle watch)
{
    if (watch) g_source_remove(static_cast<guint>(watch));
}

namespace {

// QUIRK: a Wayland compositor places a new dialog by its parent as the
// parent stands on the compositor's side when the dialog maps: KWin centres
// it over a parent it shows, and over the screen when the parent has not
// committed a frame yet. A form shown a moment ago may not have: its first
// frame waits for the compositor's configure and then for the frame clock,
// and the check that shows the box is a posted message, which runs first.
// A client's requests reach the compositor in order: a frame committed
// before the dialog is made is on screen when the dialog maps.
void WaitForMainFormFrame(TApplication& app)
{
    auto waiting = [&app] {
        TCustomForm* form = app.MainForm();
        return form && form->Native() && gtk_widget_get_visible(FormWidget(*form->Native())) &&
               !FormDrawn(*form->Native());
    };
    if (!waiting()) return;
    // A compositor that never configures the form costs the box its place,
    // never the box.
    bool late = false;
    const guint timer = g_timeout_add(
        2000,
        [](gpointer late) -> gboolean {
            *static_cast<bool*>(late) = true;
            return G_SOURCE_REMOVE;
        },
        &late);
    while (!late && waiting()) g_main_context_iteration(nullptr, TRUE);
    if (!late) g_source_remove(timer);
}

}  // namespace

void TGtk3WidgetSet::ShowMessageBox(const std::string& utf8Text, const std::string& utf8Caption)
{
    if (!gX11 && app_) WaitForMainFormFrame(*app_);
    GtkWindow* parent = MainFormWindow();
    if (parent && !gtk_widget_get_visible(GTK_WIDGET(parent))) parent = nullptr;
    RunDialog(parent, GTK_MESSAGE_INFO, utf8Text, utf8Caption, appWindow_);
}

void TGtk3WidgetSet::ShowFatalError(const std::string& utf8Text, const std::string& utf8Caption)
{
    std::fprintf(stderr, "%s\n", utf8Text.c_str());
    if (gdk_display_get_default()) RunDialog(nullptr, GTK_MESSAGE_ERROR, utf8Text, utf8Caption, appWindow_);
}
