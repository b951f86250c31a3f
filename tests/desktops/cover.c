/* SPDX-License-Identifier: MIT */
/* cover: "another program" for the desktop scenarios. It opens a window
 * titled "Other program" that covers the first copy and takes the focus, as
 * a user's next program would. With a command it is also a launcher: its
 * focused "Launch" button (Return, a click, or the button's accessible
 * "click" action) starts the command through the display's launch context,
 * so the child gets the activation rights a desktop's launcher hands out
 * (XDG_ACTIVATION_TOKEN on Wayland, DESKTOP_STARTUP_ID on X11).
 *     cover [-- COMMAND [ARGUMENT...]]
 */
#include <gtk/gtk.h>

#include <stdio.h>
#include <string.h>

static char *gCommandLine;

static void Launch(GtkButton *button, gpointer unused)
{
    GError *error = NULL;
    GAppInfo *info;
    GdkAppLaunchContext *context;
    (void)unused;
    info = g_app_info_create_from_commandline(gCommandLine, "cover-launch",
                                              G_APP_INFO_CREATE_SUPPORTS_STARTUP_NOTIFICATION, &error);
    if (!info) {
        fprintf(stderr, "cover: %s\n", error->message);
        g_error_free(error);
        return;
    }
    context = gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(button)));
    /* The input that pressed the button: what a launcher's token vouches for. */
    gdk_app_launch_context_set_timestamp(context, gtk_get_current_event_time());
    if (!g_app_info_launch(info, NULL, G_APP_LAUNCH_CONTEXT(context), &error)) {
        fprintf(stderr, "cover: %s\n", error->message);
        g_error_free(error);
    }
    g_object_unref(context);
    g_object_unref(info);
}

int main(int argc, char **argv)
{
    GtkWidget *window, *box, *label;
    GtkCssProvider *css;
    int i;
    /* Taken before the toolkit sees the arguments: they are not its options. */
    for (i = 1; i < argc; ++i)
        if (!strcmp(argv[i], "--")) {
            GString *line = g_string_new(NULL);
            int j;
            for (j = i + 1; j < argc; ++j) {
                char *quoted = g_shell_quote(argv[j]);
                g_string_append_printf(line, "%s%s", line->len ? " " : "", quoted);
                g_free(quoted);
            }
            if (line->len) gCommandLine = g_string_free(line, FALSE);
            else g_string_free(line, TRUE);
            argc = i;
            break;
        }
    gtk_init(&argc, &argv);

    css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background-color: #dfe7ef; } label { color: #203040; }", -1, NULL);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Other program");
    /* Larger than the first copy's form, so that it hides it. */
    gtk_window_set_default_size(GTK_WINDOW(window), 560, 380);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(box), 24);
    label = gtk_label_new("Other program\n(in front of the first copy)");
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    if (gCommandLine) {
        GtkWidget *button = gtk_button_new_with_label("Launch");
        g_signal_connect(button, "clicked", G_CALLBACK(Launch), NULL);
        gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
        gtk_widget_set_can_default(button, TRUE);
        gtk_window_set_default(GTK_WINDOW(window), button);
        gtk_window_set_focus(GTK_WINDOW(window), button);
    }
    gtk_container_add(GTK_CONTAINER(window), box);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    g_free(gCommandLine);
    return 0;
}
