// SPDX-License-Identifier: MIT
// viewer: a GTK 4 file viewer that runs once per user, on a GtkApplication.
// A later copy hands its command line to the first one, which opens the
// files, shows the last one and comes to the front; the later copy ends with
// the first copy's answer (0, or 2 when a file could not be opened).
//     viewer [FILE...]
// The first copy logs each request on its standard output.
#include <OneInstance/Gtk4.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Viewer {
    oneinstance::Instance* instance = nullptr;
    std::vector<std::string> files;  // the first copy's own
    GtkWindow* window = nullptr;
    GtkTextBuffer* text = nullptr;
};

// A name as the OS gave it: bytes, not necessarily UTF-8.
std::string PathOf(const std::string& folder, const std::string& file)
{
    if (!file.empty() && file[0] == '/') return file;
    return folder + "/" + file;
}

// 0 when every file opened, 2 when one did not: what the later copy ends with.
int Open(Viewer& viewer, const std::string& folder, const std::vector<std::string>& files,
         const oneinstance::Request* request)
{
    int status = 0;
    for (const std::string& file : files) {
        const std::string path = PathOf(folder, file);
        gchar* contents = nullptr;
        gsize length = 0;
        GError* error = nullptr;
        if (file.empty() || !g_file_get_contents(path.c_str(), &contents, &length, &error)) {
            const std::string why = error ? error->message : "no file name";
            std::printf("cannot open %s: %s\n", path.c_str(), why.c_str());
            if (request) request->PrintError("viewer: cannot open " + path + ": " + why + "\n");
            if (error) g_error_free(error);
            status = 2;
            continue;
        }
        std::printf("opened %s\n", path.c_str());
        // The text view shows UTF-8 only; anything else is shown as escapes.
        gchar* shown = g_utf8_make_valid(contents, static_cast<gssize>(length));
        gtk_text_buffer_set_text(viewer.text, shown, -1);
        g_free(shown);
        g_free(contents);
        gchar* title = g_filename_display_basename(path.c_str());
        gtk_window_set_title(viewer.window, (std::string(title) + " - Viewer").c_str());
        g_free(title);
    }
    std::fflush(stdout);
    return status;
}

void Activated(GtkApplication* app, gpointer data)
{
    Viewer& viewer = *static_cast<Viewer*>(data);
    if (viewer.window) {
        gtk_window_present(viewer.window);
        return;
    }
    viewer.window = GTK_WINDOW(gtk_application_window_new(app));
    gtk_window_set_title(viewer.window, "Viewer");
    gtk_window_set_default_size(viewer.window, 480, 320);
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    viewer.text = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
    gtk_window_set_child(viewer.window, scrolled);

    // Every request presents the window first (unminimized, in front, with
    // the later copy's activation rights), then comes here.
    oneinstance::gtk4::Attach(*viewer.instance, viewer.window);
    viewer.instance->OnRequest([&viewer](const oneinstance::Request& r) {
        std::printf("request from %s, activation \"%s\", %zu file(s)\n", r.Folder.c_str(), r.ActivationToken.c_str(),
                    r.Arguments.size());
        return Open(viewer, r.Folder, r.Arguments, &r);
    });

    char* here = g_get_current_dir();
    Open(viewer, here, viewer.files, nullptr);
    g_free(here);
    gtk_window_present(viewer.window);
}

}  // namespace

int main(int argc, char** argv)
{
    oneinstance::Instance instance(INSTANCE_NAME);
    if (instance.GetRole() == oneinstance::Role::Secondary) {
        // Through the helper, which hands over the launcher's activation
        // rights that GTK 4 has taken out of the environment before main().
        const oneinstance::Result r = oneinstance::gtk4::HandOver(instance, nullptr, argc, argv);
        if (!r.Delivered) std::fprintf(stderr, "viewer: %s\n", r.Error.c_str());
        return r.Delivered ? r.ExitStatus : 1;
    }
    if (instance.GetRole() == oneinstance::Role::Unguarded)
        std::fprintf(stderr, "viewer: running unguarded: %s\n", instance.Error().c_str());

    Viewer viewer;
    viewer.instance = &instance;
    viewer.files.assign(argv + 1, argv + argc);
    // The instance decides which copy runs: GApplication's own uniqueness (a
    // name on the session bus) stays out of it, and the files are the
    // viewer's to open, not GApplication's.
    GtkApplication* app = gtk_application_new("org.example.Viewer", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(Activated), &viewer);
    const int status = g_application_run(G_APPLICATION(app), 1, argv);
    g_object_unref(app);
    return status;
}
