// SPDX-License-Identifier: MIT
// quiet-ask on GTK 3: the first copy shows a window titled with the name,
// presented by the library's GTK 3 helper for every request that asks for it.
// See Ask.h; QUIET_REPORT names the first copy's report.
#include "Ask.h"

#include <OneInstance/Gtk3.h>

#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    quiet::Asked asked;
    if (!quiet::Parse(argc, argv, asked)) {
        std::fprintf(stderr, "usage: quiet-ask [--no-present] [--capture] [--c] [--forget-launch] NAME ARG...\n");
        return 2;
    }
    // The constructor below settles this copy's role with these options, so they are filled in
    // first. They serve the C++ path only: quiet::AskInC() sets the same two switches again on an
    // instance of its own.
    oneinstance::Options options;
    options.Present = asked.present;
    options.CaptureOutput = asked.capture;
    if (asked.forget) {
#ifdef _WIN32
        _putenv("DESKTOP_STARTUP_ID=");
#else
        unsetenv("DESKTOP_STARTUP_ID");
#endif
    }
    oneinstance::Instance instance(asked.name, options);
    char here[4096];
    const char* folder = getcwd(here, sizeof here) ? here : "/";
    // A later copy returns before gtk_init(), so it opens no window. With --c, instance stays
    // alive during the call, and AskInC() makes a second one of the same name.
    if (instance.GetRole() == oneinstance::Role::Secondary)
        return asked.c ? quiet::AskInC(asked, folder) : quiet::Ask(instance, asked.arguments, folder);
    if (instance.GetRole() != oneinstance::Role::Primary) {
        std::fprintf(stderr, "quiet-ask: unguarded: %s\n", instance.Error().c_str());
        return 1;
    }
    const char* report = std::getenv("QUIET_REPORT");
    const std::string reportFile = report ? report : "/dev/null";

    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), asked.name.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 160);
    gtk_container_add(GTK_CONTAINER(window), gtk_label_new("The first copy"));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    oneinstance::gtk3::Attach(instance, GTK_WINDOW(window));
    // Handle() only reports and answers; presenting is left to Attach() above. The lambda holds
    // reportFile by reference, which outlives the gtk_main() call below.
    instance.OnRequest([&](const oneinstance::Request& r) { return quiet::Handle(r, reportFile); });
    gtk_widget_show_all(window);
    std::printf("first\n");
    // Flushed because gtk_main() blocks until the window is destroyed, and a piped stdout would
    // hold the line back until then.
    std::fflush(stdout);
    gtk_main();
    return 0;
}
