// SPDX-License-Identifier: MIT
/// @file
/// @brief oneinstance::gtk4: the single-instance library on GTK 4's main loop.
///
/// @code
///     oneinstance::Instance instance("org.example.Viewer");
///     if (instance.GetRole() == oneinstance::Role::Secondary) {
///         const auto r = oneinstance::gtk4::HandOver(instance, nullptr, argc, argv);
///         return r.Delivered ? r.ExitStatus : 1;
///     }
///     // The instance decides: GApplication's own uniqueness stays out of it.
///     GtkApplication* app = gtk_application_new("org.example.Viewer", G_APPLICATION_NON_UNIQUE);
///     g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication* app, oneinstance::Instance* instance) {
///         GtkWidget* window = gtk_application_window_new(app);
///         oneinstance::gtk4::Attach(*instance, GTK_WINDOW(window));
///         instance->OnRequest([](const oneinstance::Request& r) { return Open(r); });
///         gtk_window_present(GTK_WINDOW(window));
///     }), &instance);
///     return g_application_run(G_APPLICATION(app), 1, argv);
/// @endcode
///
/// A secondary that shows a box first hands over with
/// oneinstance::gtk4::HandOver(instance, box, argc, argv). Either way a GTK 4
/// program's secondary asks through this helper, not Instance::HandOver()
/// alone: GTK 4 takes the launcher's DESKTOP_STARTUP_ID (later versions also
/// XDG_ACTIVATION_TOKEN) out of the environment as it is loaded, before
/// main(), and the helper hands them over all the same.
#pragma once

#include <OneInstance/Instance.h>

#include <gtk/gtk.h>

/// The single-instance library on GTK 4's main loop.
namespace oneinstance::gtk4 {

/// Takes a primary's requests from GLib's default main context (a
/// GtkApplication's too). For every request that asks for it
/// (Request::Present), the window is presented before the handler runs:
/// unminimized, in front and focused, with the request's activation rights
/// (an X11 "_TIME<n>", a startup id, an xdg-activation token); once it is
/// active the secondary is told so. The window may be destroyed before the
/// instance (requests are then only handled); the instance is taken off the
/// loop when it is destroyed or detached. Does nothing for a copy that is
/// not the primary.
ONEINSTANCE_GTK4_API void Attach(Instance& instance, GtkWindow* window);
/// Takes the instance off the loop; its requests wait for the next Attach.
ONEINSTANCE_GTK4_API void Detach(Instance& instance);

/// A secondary asks the primary to present its window (Activate) or hands
/// the command line over (HandOver). One that shows a window of its own
/// first (a box saying that the program runs already, which the user
/// answers) passes it as `shown`, and hands over with the activation rights
/// of the user's latest input in it (a Wayland token asked for its surface,
/// or an X11 "_TIME<n>"); where none can be had, and with a null `shown`,
/// with those the instance had, or else the launcher's (DESKTOP_STARTUP_ID,
/// XDG_ACTIVATION_TOKEN, though GTK 4 took them out of the environment).
/// `shown` stays mapped, as it is, until the primary reports its window
/// active or Options::ActivationWait ends:
/// a Wayland compositor grants the token only while the surface it was asked
/// for still exists and holds the keyboard focus when the primary presents
/// with it. Call it while `shown` has the focus (from its response, say),
/// and destroy `shown` after it returns. A null `shown` needs no display
/// (call it before GTK is initialised).
ONEINSTANCE_GTK4_API Result Activate(Instance& instance, GtkWindow* shown);
/// @copydoc Activate
ONEINSTANCE_GTK4_API Result HandOver(Instance& instance, GtkWindow* shown, int argc, char** argv);

}  // namespace oneinstance::gtk4
