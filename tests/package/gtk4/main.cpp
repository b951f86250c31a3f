// SPDX-License-Identifier: MIT
// A plain GTK 4 program guarded by the library, on a GtkApplication: the
// first copy shows a window; a later one hands its command line to it and
// ends with the status the first copy's handler returned.
//     gtk4-example [ARGUMENT...]   (EXAMPLE_NAME: the instance name)
// The first copy prints "request COUNT folder=HEX token=HEX :HEX..." for each
// request (folder, activation token, arguments), every string hex-encoded,
// and answers with COUNT + 10. The later copy prints "delivered STATUS
// active=yes|no": whether the first copy's window said it was active before
// this copy ended.
#include <OneInstance/Gtk4.h>

#include "../Contract.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Activated(GtkApplication* app, gpointer data)
{
    auto& instance = *static_cast<oneinstance::Instance*>(data);
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), instance.Name().c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 160);
    gtk_window_set_child(GTK_WINDOW(window), gtk_label_new("The first copy"));
    oneinstance::gtk4::Attach(instance, GTK_WINDOW(window));
    instance.OnRequest([](const oneinstance::Request& r) { return contract::Answer(r); });
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv)
{
    const char* name = std::getenv("EXAMPLE_NAME");
    oneinstance::Instance instance(name && *name ? name : "org.example.Gtk4Example");
    if (instance.GetRole() == oneinstance::Role::Secondary) {
        // Through the helper: GTK 4 has taken the launcher's startup id out of
        // the environment before main().
        const oneinstance::Result r = oneinstance::gtk4::HandOver(instance, nullptr, argc, argv);
        return contract::Report("gtk4-example", r);
    }
    if (instance.GetRole() == oneinstance::Role::Unguarded)
        std::fprintf(stderr, "gtk4-example: running unguarded: %s\n", instance.Error().c_str());

    // The instance decides which copy runs: GApplication's own uniqueness
    // (on the session bus, by application id) stays out of it.
    GtkApplication* app = gtk_application_new("org.example.Gtk4Example", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(Activated), &instance);
    const int status = g_application_run(G_APPLICATION(app), 1, argv);
    g_object_unref(app);
    return status;
}
