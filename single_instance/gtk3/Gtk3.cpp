#include <OneInstance/Gtk3.h>

#include <glib-unix.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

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

}  // namespace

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
