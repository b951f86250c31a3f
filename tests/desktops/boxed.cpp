// SPDX-License-Identifier: MIT
// desktops-gtk3-boxed: the library's GTK helper in a program whose later
// copy says so in a box of its own before it hands over.
//     desktops-gtk3-boxed [ARGUMENT...]   (BOXED_NAME: the instance name)
// The first copy shows a window titled with the instance name and answers
// each request with 10 + its count of arguments. A later copy shows a modal
// box with the text below; its OK hands the command line over with
// oneinstance::gtk3::HandOver, the box still shown, and the copy ends with
// the first copy's answer (1 when it was not delivered).
#include <OneInstance/Gtk3.h>

#include <cstdio>
#include <cstdlib>

namespace {

int gStatus = 1;

struct Secondary {
    oneinstance::Instance* instance;
    int argc;
    char** argv;
};

void Answered(GtkDialog* box, gint, gpointer data)
{
    auto* s = static_cast<Secondary*>(data);
    const oneinstance::Result r = oneinstance::gtk3::HandOver(*s->instance, GTK_WINDOW(box), s->argc, s->argv);
    if (r.Delivered) gStatus = r.ExitStatus;
    else std::fprintf(stderr, "desktops-gtk3-boxed: not delivered: %s\n", r.Error.c_str());
    gtk_widget_destroy(GTK_WIDGET(box));
    gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv)
{
    const char* name = std::getenv("BOXED_NAME");
    oneinstance::Instance instance(name && *name ? name : "org.example.Gtk3Boxed");
    gtk_init(&argc, &argv);
    if (instance.GetRole() == oneinstance::Role::Secondary) {
        Secondary s{&instance, argc, argv};
        GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                                "このアプリは二重起動できません");
        g_signal_connect(box, "response", G_CALLBACK(Answered), &s);
        gtk_widget_show_all(box);
        gtk_main();
        return gStatus;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), instance.Name().c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 160);
    gtk_container_add(GTK_CONTAINER(window), gtk_label_new("The first copy"));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    oneinstance::gtk3::Attach(instance, GTK_WINDOW(window));
    instance.OnRequest([](const oneinstance::Request& r) { return static_cast<int>(r.Arguments.size()) + 10; });
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
