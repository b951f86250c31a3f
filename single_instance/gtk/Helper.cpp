// SPDX-License-Identifier: MIT
// The GTK helpers, oneinstance::gtk3 and oneinstance::gtk4: one source,
// built once per GTK major version (GTK_MAJOR_VERSION, from the GTK it is
// compiled against). The request, its presentation with the activation
// rights and the report that the window is active are the same in both;
// only the window's minimized state and the X11 header differ.
#include <gtk/gtk.h>

#if GTK_MAJOR_VERSION >= 4
#include <OneInstance/Gtk4.h>
#define ONEINSTANCE_GTK_NAMESPACE gtk4
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#endif
#else
#include <OneInstance/Gtk3.h>
#define ONEINSTANCE_GTK_NAMESPACE gtk3
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#endif

#include <glib-unix.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace oneinstance::ONEINSTANCE_GTK_NAMESPACE {

namespace {

struct Attachment {
    Instance* instance = nullptr;
    GtkWindow* window = nullptr;  // weak: null once destroyed
    guint source = 0;
    gulong activeHandler = 0;

    ~Attachment()
    {
        if (source) g_source_remove(source);
        StopWatching();
        if (window) g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
    }
    void StopWatching()
    {
        if (window && activeHandler) g_signal_handler_disconnect(window, activeHandler);
        activeHandler = 0;
    }
};

// The source is not recursive (GLib's default): while a handler runs a
// nested loop (a dialog), further requests wait in the channel instead of
// re-entering it.
gboolean Readable(gint, GIOCondition, gpointer data)
{
    // Nothing may unwind through GLib's C frames.
    try {
        static_cast<Attachment*>(data)->instance->Dispatch();
    } catch (const std::exception& e) {
        g_warning("oneinstance: a request was lost: %s", e.what());
    } catch (...) {
        g_warning("oneinstance: a request was lost");
    }
    return G_SOURCE_CONTINUE;
}

void BecameActive(GObject* window, GParamSpec*, gpointer data)
{
    auto* a = static_cast<Attachment*>(data);
    if (!gtk_window_is_active(GTK_WINDOW(window))) return;
    a->StopWatching();
    a->instance->ReportActive();
}

#if GTK_MAJOR_VERSION >= 4
void Unminimize(GtkWindow* window)
{
    gtk_window_unminimize(window);
}

void PresentWithTime(GtkWindow* window, guint32 time)
{
    // Deprecated in later GTK 4 for gtk_window_present(), which has no way to
    // pass the later copy's input time that the X11 window manager weighs.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_present_with_time(window, time);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// QUIRK: before 4.10, GDK 4's Wayland backend activates a window with the
// display's startup id, or else with a token of its own that no compositor
// grants a window in the background; a window's startup id is not used.
void SetStartupId(GtkWindow* window, const char* id)
{
#ifdef GDK_WINDOWING_WAYLAND
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (GDK_IS_WAYLAND_DISPLAY(display) && gtk_get_minor_version() < 10) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gdk_wayland_display_set_startup_notification_id(display, id);
        G_GNUC_END_IGNORE_DEPRECATIONS
        return;
    }
#endif
    gtk_window_set_startup_id(window, id);
}

bool Minimized(GtkWindow* window)
{
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    return surface && GDK_IS_TOPLEVEL(surface) &&
           (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
}
#else
void Unminimize(GtkWindow* window)
{
    gtk_window_deiconify(window);
}

void PresentWithTime(GtkWindow* window, guint32 time)
{
    gtk_window_present_with_time(window, time);
}

void SetStartupId(GtkWindow* window, const char* id)
{
    gtk_window_set_startup_id(window, id);
}

bool Minimized(GtkWindow* window)
{
    return gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(window))) & GDK_WINDOW_STATE_ICONIFIED;
}
#endif

void Present(Attachment& a, const Request& request)
{
    if (!a.window) return;
    a.StopWatching();
    const std::string& token = request.ActivationToken;
    if (token.compare(0, 5, "_TIME") == 0) {
        // An X11 timestamp of the later copy's last user input: the window
        // manager lets a newer input's request through its focus-stealing
        // prevention.
        const auto time = static_cast<guint32>(std::strtoul(token.c_str() + 5, nullptr, 10));
        Unminimize(a.window);
        PresentWithTime(a.window, time);
    } else {
        // A launcher's startup id, or an xdg-activation token on Wayland:
        // GTK hands it to the desktop with the next present.
        if (!token.empty()) SetStartupId(a.window, token.c_str());
        Unminimize(a.window);
        gtk_window_present(a.window);
    }
    if (gtk_window_is_active(a.window) && gtk_widget_get_mapped(GTK_WIDGET(a.window)) && !Minimized(a.window)) {
        a.instance->ReportActive();
        return;
    }
    a.activeHandler = g_signal_connect(a.window, "notify::is-active", G_CALLBACK(BecameActive), &a);
}

// The rights of the user's latest input in `shown`, or empty.
std::string InputToken(GtkWindow* shown)
{
    if (!shown || !gtk_widget_get_realized(GTK_WIDGET(shown))) return {};
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(shown));
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) {
        // What the window manager's focus-stealing prevention weighs.
        const guint32 time = gdk_x11_display_get_user_time(display);
        return time ? "_TIME" + std::to_string(time) : std::string();
    }
#endif
    // On Wayland GDK asks the compositor for a token with the surface that
    // has the keyboard focus and the seat's latest input serial, as for a
    // program launched from here; the app info only names what is launched.
    GAppInfo* info = g_app_info_create_from_commandline("true", nullptr, G_APP_INFO_CREATE_NONE, nullptr);
    if (!info) return {};
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(display);
    char* id = g_app_launch_context_get_startup_notify_id(G_APP_LAUNCH_CONTEXT(context), info, nullptr);
    std::string token = id ? id : "";
    g_free(id);
    g_object_unref(context);
    g_object_unref(info);
    return token;
}

#if GTK_MAJOR_VERSION >= 4
// The value of NAME in the environment the process was started with (the
// NUL-separated entries of /proc/self/environ), or empty.
std::string StartedWith(const std::string& environment, const char* name)
{
    const std::string prefix = std::string(name) + "=";
    for (std::size_t at = 0; at < environment.size();) {
        std::size_t end = environment.find('\0', at);
        if (end == std::string::npos) end = environment.size();
        if (environment.compare(at, prefix.size(), prefix) == 0)
            return environment.substr(at + prefix.size(), end - at - prefix.size());
        at = end + 1;
    }
    return {};
}

// QUIRK: GDK 4 takes the launcher's DESKTOP_STARTUP_ID (and, in later versions,
// XDG_ACTIVATION_TOKEN) out of the environment as it is loaded, before
// main(), so that the program's children do not inherit them; the instance
// reads them from the environment as it sends. For the send they are put
// back from the kernel's copy of the environment the process was started
// with, and taken out again after it.
class LauncherRights {
public:
    LauncherRights()
    {
        std::ifstream in("/proc/self/environ", std::ios::binary);
        const std::string environment{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
            if (std::getenv(name)) continue;
            const std::string value = StartedWith(environment, name);
            if (!value.empty() && setenv(name, value.c_str(), 1) == 0) restored_.push_back(name);
        }
    }
    ~LauncherRights()
    {
        for (const char* name : restored_) unsetenv(name);
    }
    LauncherRights(const LauncherRights&) = delete;
    LauncherRights& operator=(const LauncherRights&) = delete;

private:
    std::vector<const char*> restored_;
};
#endif

// The request is sent and waited for without a turn of the main loop:
// nothing of ours can unmap `shown` or move the focus meanwhile. What the
// program asked of the compositor before goes out first.
template <typename Send>
Result WithWindowShown(Instance& instance, GtkWindow* shown, Send send)
{
    if (const std::string token = InputToken(shown); !token.empty()) instance.SetActivationToken(token);
    if (shown) gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(shown)));
#if GTK_MAJOR_VERSION >= 4
    const LauncherRights launcher;
#endif
    return send();
}

}  // namespace

Result Activate(Instance& instance, GtkWindow* shown)
{
    return WithWindowShown(instance, shown, [&] { return instance.Activate(); });
}

Result HandOver(Instance& instance, GtkWindow* shown, int argc, char** argv)
{
    return WithWindowShown(instance, shown, [&] { return instance.HandOver(argc, argv); });
}

void Attach(Instance& instance, GtkWindow* window)
{
    if (instance.GetRole() != Role::Primary) return;
    Detach(instance);
    auto a = std::make_shared<Attachment>();
    a->instance = &instance;
    a->window = window;
    if (window) g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&a->window));
    a->source = g_unix_fd_add(instance.Fd(), G_IO_IN, Readable, a.get());
    // The presenter owns the attachment: it goes with the instance, and the
    // source with it, before the descriptor could be polled closed.
    instance.BeforeRequest([a](const Request& request) { Present(*a, request); });
}

void Detach(Instance& instance)
{
    instance.BeforeRequest(nullptr);
}

}  // namespace oneinstance::ONEINSTANCE_GTK_NAMESPACE
