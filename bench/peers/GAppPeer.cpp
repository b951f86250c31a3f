// Peer (b): the usual single-instance mechanism of Linux desktops. A second
// instance registers the same application id on the session bus, finds the
// primary, forwards "activate" to it and ends; the primary presents its form.
#include "PeerForm.h"

static void Activate(GtkApplication* app, gpointer)
{
    GList* windows = gtk_application_get_windows(app);
    if (windows) {
        gtk_window_present(GTK_WINDOW(windows->data));
        return;
    }
    GtkWidget* form = MakePeerForm();
    gtk_window_set_application(GTK_WINDOW(form), app);
    gtk_widget_show(form);
}

int main(int argc, char** argv)
{
    gdk_set_allowed_backends("x11");
    GtkApplication* app = gtk_application_new("org.example.GuardedBenchPeer", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(Activate), nullptr);
    const int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
