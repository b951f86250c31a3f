#include <OneInstance/Gtk3.h>

#include <glib-unix.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace oneinstance::gtk3 {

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
        gtk_window_deiconify(a.window);
        gtk_window_present_with_time(a.window, time);
    } else {
        // A launcher's startup id, or an xdg-activation token on Wayland:
        // GTK hands it to the desktop with the next present.
        if (!token.empty()) gtk_window_set_startup_id(a.window, token.c_str());
        gtk_window_deiconify(a.window);
        gtk_window_present(a.window);
    }
    if (gtk_window_is_active(a.window) && gtk_widget_get_mapped(GTK_WIDGET(a.window)) &&
        !(gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(a.window))) & GDK_WINDOW_STATE_ICONIFIED)) {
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

// The request is sent and waited for without a turn of the main loop:
// nothing of ours can unmap `shown` or move the focus meanwhile. What the
// program asked of the compositor before goes out first.
template <typename Send>
Result WithWindowShown(Instance& instance, GtkWindow* shown, Send send)
{
    if (const std::string token = InputToken(shown); !token.empty()) instance.SetActivationToken(token);
    if (shown) gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(shown)));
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

}  // namespace oneinstance::gtk3
