/// @file
/// @brief oneinstance::gtk3: the single-instance library on GTK 3's main loop.
///
/// @code
///     int main(int argc, char** argv)
///     {
///         oneinstance::Instance instance("org.example.Viewer");
///         if (instance.GetRole() == oneinstance::Role::Secondary) {
///             const auto r = instance.HandOver(argc, argv);
///             return r.Delivered ? r.ExitStatus : 1;
///         }
///         gtk_init(&argc, &argv);
///         GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
///         oneinstance::gtk3::Attach(instance, GTK_WINDOW(window));
///         instance.OnRequest([&](const oneinstance::Request& r) { return Open(r); });
///         ...
///         gtk_main();
///     }
/// @endcode
#pragma once

#include <OneInstance/Instance.h>

#include <gtk/gtk.h>

/// The single-instance library on GTK 3's main loop.
namespace oneinstance::gtk3 {

/// Takes a primary's requests from GLib's default main context. For every
/// request, the window is presented before the handler runs: restored if
/// minimized, in front and focused, with the request's activation rights
/// (an X11 "_TIME<n>", a startup id, an xdg-activation token); once it is
/// active the secondary is told so. The window may be destroyed before the
/// instance (requests are then only handled); the instance is taken off the
/// loop when it is destroyed or detached. Does nothing for a copy that is
/// not the primary.
ONEINSTANCE_GTK3_API void Attach(Instance& instance, GtkWindow* window);
/// Takes the instance off the loop; its requests wait for the next Attach.
ONEINSTANCE_GTK3_API void Detach(Instance& instance);

}  // namespace oneinstance::gtk3
