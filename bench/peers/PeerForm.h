// SPDX-License-Identifier: MIT
// The same form as the application's (370x230, "Form1", Button1 75x25 at
// 19,13, centred), built directly with GTK for the peers we measure against.
#pragma once

#include <gtk/gtk.h>

// afterWindow, when given, runs once the window exists and before its
// controls are made.
inline GtkWidget* MakePeerForm(void (*afterWindow)(GtkWidget*) = nullptr)
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (afterWindow) afterWindow(window);
    gtk_window_set_title(GTK_WINDOW(window), "Form1");
    gtk_window_set_default_size(GTK_WINDOW(window), 370, 230);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    GtkWidget* fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window), fixed);
    GtkWidget* button = gtk_button_new_with_label("Button1");
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "button { min-width: 0; min-height: 0; padding: 0 4px; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(button), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_widget_set_size_request(button, 75, 25);
    gtk_fixed_put(GTK_FIXED(fixed), button, 19, 13);
    gtk_widget_show_all(fixed);
    return window;
}

constexpr char kPeerMessage[] = "このアプリは二重起動できません";
