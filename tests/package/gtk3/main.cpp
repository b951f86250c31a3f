// SPDX-License-Identifier: MIT
// A plain GTK 3 program guarded by the library: the first copy shows a
// window; a later one hands its command line to it and ends with the status
// the first copy's handler returned.
//     gtk3-example [ARGUMENT...]   (EXAMPLE_NAME: the instance name)
// The first copy prints "request COUNT folder=HEX token=HEX :HEX..." for each
// request (folder, activation token, arguments), every string hex-encoded,
// and answers with COUNT + 10. The later copy prints "delivered STATUS
// active=yes|no": whether the first copy's window said it was active before
// this copy ended.
#include <OneInstance/Gtk3.h>

#include "../Contract.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

}  // namespace

int main(int argc, char** argv)
{
    const char* name = std::getenv("EXAMPLE_NAME");
    oneinstance::Instance instance(name && *name ? name : "org.example.Gtk3Example");
    if (instance.GetRole() == oneinstance::Role::Secondary) {
        const oneinstance::Result r = instance.HandOver(argc, argv);
        return contract::Report("gtk3-example", r);
    }
    if (instance.GetRole() == oneinstance::Role::Unguarded)
        std::fprintf(stderr, "gtk3-example: running unguarded: %s\n", instance.Error().c_str());

    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), instance.Name().c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 160);
    gtk_container_add(GTK_CONTAINER(window), gtk_label_new("The first copy"));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    oneinstance::gtk3::Attach(instance, GTK_WINDOW(window));
    instance.OnRequest([](const oneinstance::Request& r) { return contract::Answer(r); });
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
