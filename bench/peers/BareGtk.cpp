// Peer (a): the same form and, with --dialog, the same dialog, without any
// guard. Ends when the form or the dialog is closed.
#include "PeerForm.h"

#include <cstring>

int main(int argc, char** argv)
{
    const bool dialog = argc > 1 && std::strcmp(argv[1], "--dialog") == 0;
    gdk_set_allowed_backends("x11");
    gtk_init(nullptr, nullptr);
    GtkWidget* form = MakePeerForm();
    g_signal_connect(form, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show(form);
    if (dialog) {
        GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(form), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                                "%s", kPeerMessage);
        gtk_window_set_title(GTK_WINDOW(box), "bare-gtk");
        gtk_dialog_run(GTK_DIALOG(box));
        return 0;
    }
    gtk_main();
    return 0;
}
