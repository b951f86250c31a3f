/* SPDX-License-Identifier: MIT */
/* The example's window on GTK 3, and the guard's descriptor on GLib's loop. */
#include "window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <stdlib.h>
#include <string.h>

static GtkWidget *window;
static GtkWidget *list;

void window_open(const char *title)
{
    gtk_init(NULL, NULL);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 160);
    list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_container_add(GTK_CONTAINER(list), gtk_label_new("Files handed over:"));
    gtk_container_add(GTK_CONTAINER(window), list);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
}

void window_add(const char *file)
{
    /* A name as the OS gave it: shown as UTF-8, with escapes for the rest. */
    gchar *shown = g_utf8_make_valid(file, -1);
    GtkWidget *label = gtk_label_new(shown);
    g_free(shown);
    gtk_container_add(GTK_CONTAINER(list), label);
    gtk_widget_show(label);
}

void window_present(const char *token)
{
    gtk_window_deiconify(GTK_WINDOW(window));
    /* "_TIME<n>": the X server time of the user's input that started the
     * later copy. Only a present with a time that new gets through the
     * window manager's focus-stealing prevention. */
    if (strncmp(token, "_TIME", 5) == 0) {
        gtk_window_present_with_time(GTK_WINDOW(window), (guint32)strtoul(token + 5, NULL, 10));
        return;
    }
    if (*token) gtk_window_set_startup_id(GTK_WINDOW(window), token);
    gtk_window_present(GTK_WINDOW(window));
}

struct watch {
    void (*dispatch)(void *);
    void *data;
};

static gboolean readable(gint fd, GIOCondition condition, gpointer data)
{
    const struct watch *w = data;
    (void)fd;
    (void)condition;
    w->dispatch(w->data);
    return G_SOURCE_CONTINUE;
}

void window_run(int fd, void (*dispatch)(void *), void *data)
{
    struct watch w;
    guint source = 0;
    w.dispatch = dispatch;
    w.data = data;
    if (fd >= 0) source = g_unix_fd_add(fd, G_IO_IN, readable, &w);
    gtk_main();
    if (source) g_source_remove(source);
}
