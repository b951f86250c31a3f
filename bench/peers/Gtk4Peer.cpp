// SPDX-License-Identifier: MIT
// A GTK 4 program on a GtkApplication with the application's form (370x230,
// "Form1", Button1 75x25 at 19,13). Built with PEER_GUARDED it is the first
// copy of a program guarded through the GTK 4 helper (its instance acquired
// before the toolkit starts, the window attached); without, the bare GTK 4
// peer. Ends when the form is closed.
#ifdef PEER_GUARDED
#include <OneInstance/Gtk4.h>

#include <string>
#include <unistd.h>
#else
#include <gtk/gtk.h>
#endif

namespace {

void Activated(GtkApplication* app, gpointer data)
{
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), "Form1");
    gtk_window_set_default_size(GTK_WINDOW(window), 370, 230);
    GtkWidget* fixed = gtk_fixed_new();
    gtk_window_set_child(GTK_WINDOW(window), fixed);
    GtkWidget* button = gtk_button_new_with_label("Button1");
    gtk_widget_set_size_request(button, 75, 25);
    gtk_fixed_put(GTK_FIXED(fixed), button, 19, 13);
#ifdef PEER_GUARDED
    auto& instance = *static_cast<oneinstance::Instance*>(data);
    oneinstance::gtk4::Attach(instance, GTK_WINDOW(window));
    instance.OnRequest([](const oneinstance::Request&) { return 0; });
#else
    (void)data;
#endif
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int, char** argv)
{
    gpointer data = nullptr;
#ifdef PEER_GUARDED
    // One name per harness, whose copies run one at a time: each is the first.
    oneinstance::Instance instance("bench.gtk4-peer." + std::to_string(getppid()));
    if (instance.GetRole() != oneinstance::Role::Primary) return 1;
    data = &instance;
#endif
    gdk_set_allowed_backends("x11");
    GtkApplication* app = gtk_application_new("org.example.Gtk4Peer", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(Activated), data);
    const int status = g_application_run(G_APPLICATION(app), 1, argv);
    g_object_unref(app);
    return status;
}
