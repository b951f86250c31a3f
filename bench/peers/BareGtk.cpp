// SPDX-License-Identifier: MIT
// Peer (a): the same form and, with --dialog, the same dialog, without any
// guard. Ends when the form or the dialog is closed.
//
// Built with PEER_APP_WINDOWS it is the floor peer: it also does what the
// application must do on the way to its form and the peer does not, as the
// application does it: an unmapped application window and a hidden window,
// icons of the same sizes on the form, and the frame's extents asked of the
// window manager and waited for before the form is placed and shown.
#include "PeerForm.h"

#include <cstring>

#ifdef PEER_APP_WINDOWS
#include <gdk/gdkx.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <vector>

#include <poll.h>

namespace {

GdkWindow* UnmappedWindow(GdkWindowType type)
{
    GdkWindowAttr attr{};
    attr.wclass = GDK_INPUT_ONLY;
    attr.window_type = type;
    attr.width = 1;
    attr.height = 1;
    return gdk_window_new(nullptr, &attr, 0);
}

// _NET_WM_ICON at 64, 48, 32 and 16 px, as much data as the application's.
void SetIcons(GtkWidget* window)
{
    std::vector<long> icon;
    for (long size : {64, 48, 32, 16}) {
        icon.push_back(size);
        icon.push_back(size);
        icon.insert(icon.end(), static_cast<std::size_t>(size * size), 0xFF3366CCL);
    }
    GdkWindow* w = gtk_widget_get_window(window);
    XChangeProperty(GDK_WINDOW_XDISPLAY(w), GDK_WINDOW_XID(w), gdk_x11_get_xatom_by_name("_NET_WM_ICON"),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(icon.data()),
                    static_cast<int>(icon.size()));
}

// As the application does as it makes a form: realized, icons set, and the
// frame's extents asked for, while the controls are still to be made.
void RealizeAndAsk(GtkWidget* window)
{
    gtk_widget_realize(window);
    SetIcons(window);
    GdkWindow* w = gtk_widget_get_window(window);
    Display* d = GDK_WINDOW_XDISPLAY(w);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = GDK_WINDOW_XID(w);
    e.xclient.message_type = gdk_x11_get_xatom_by_name("_NET_REQUEST_FRAME_EXTENTS");
    e.xclient.format = 32;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
}

// Waits (at most 500 ms) for the frame's extents, before the form is placed.
void WaitForFrameExtents(GtkWidget* window)
{
    GdkWindow* w = gtk_widget_get_window(window);
    Display* d = GDK_WINDOW_XDISPLAY(w);
    const Window xid = GDK_WINDOW_XID(w);
    const Atom property = gdk_x11_get_xatom_by_name("_NET_FRAME_EXTENTS");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (;;) {
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, xid, property, 0, 4, False, XA_CARDINAL, &type, &format, &n, &after, &data);
        if (data) XFree(data);
        if (n == 4 || std::chrono::steady_clock::now() > deadline) return;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        if (poll(&fd, 1, 50) > 0) XEventsQueued(d, QueuedAfterReading);
    }
}

}  // namespace
#endif

int main(int argc, char** argv)
{
    const bool dialog = argc > 1 && std::strcmp(argv[1], "--dialog") == 0;
    gdk_set_allowed_backends("x11");
    gtk_init(nullptr, nullptr);
#ifdef PEER_APP_WINDOWS
    UnmappedWindow(GDK_WINDOW_TOPLEVEL);
    UnmappedWindow(GDK_WINDOW_TEMP);
    gdk_display_sync(gdk_display_get_default());
#endif
#ifdef PEER_APP_WINDOWS
    GtkWidget* form = MakePeerForm(RealizeAndAsk);
    WaitForFrameExtents(form);
#else
    GtkWidget* form = MakePeerForm();
#endif
    g_signal_connect(form, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show(form);
    if (dialog) {
        GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(form), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                                "%s", kPeerMessage);
        gtk_window_set_title(GTK_WINDOW(box), "bare-gtk");
        gtk_dialog_run(GTK_DIALOG(box));
        return 0;
    }
    gtk_main();
    return 0;
}
