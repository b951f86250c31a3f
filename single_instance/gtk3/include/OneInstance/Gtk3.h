// SPDX-License-Identifier: MIT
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
///         // (a secondary that shows a box first hands over with
///         // oneinstance::gtk3::HandOver(instance, box, argc, argv) instead)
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

/// A secondary that shows a window of its own first (a box saying that the
/// program runs already, which the user answers): asks the primary to
/// present its window (Activate) or hands the command line over (HandOver)
/// with the activation rights of the user's latest input in `shown` (a
/// Wayland token asked for its surface, or an X11 "_TIME<n>"; where none can
/// be had, those the instance had). `shown` stays mapped, as it is, until
/// the primary reports its window active or Options::ActivationWait ends:
/// a Wayland compositor grants the token only while the surface it was asked
/// for still exists and holds the keyboard focus when the primary presents
/// with it. Call it while `shown` has the focus (from its response, say),
/// and destroy `shown` after it returns.
ONEINSTANCE_GTK3_API Result Activate(Instance& instance, GtkWindow* shown);
/// @copydoc Activate
ONEINSTANCE_GTK3_API Result HandOver(Instance& instance, GtkWindow* shown, int argc, char** argv);

}  // namespace oneinstance::gtk3
