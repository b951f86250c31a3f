// SPDX-License-Identifier: MIT
// Hidden top-level windows bound to a method: on X11 unmapped X windows,
// children of the root like any top-level window, each with its own event
// filter; on Wayland handles of this process, whose messages never leave it.
#include "Gtk3WidgetSet.h"

#include "X11Support.h"

#include <gdk/gdkx.h>

namespace {

GdkFilterReturn Filter(GdkXEvent* xevent, GdkEvent*, gpointer)
{
    const XEvent& event = *static_cast<XEvent*>(xevent);
    x11::Message posted{};
    if (!x11::DecodeMessageEvent(event, posted)) return GDK_FILTER_CONTINUE;
    TMessage m;
    m.Msg = posted.Msg;
    m.WParam = static_cast<std::uintptr_t>(posted.WParam);
    m.LParam = static_cast<std::intptr_t>(posted.LParam);
    HiddenWindowMessage(event.xany.window, m);
    // A message has no default handling beyond the method.
    return GDK_FILTER_REMOVE;
}

}  // namespace

THandle TGtk3WidgetSet::CreateHiddenWindow()
{
    if (!OnX11()) return NewOwnHandle();
    GdkWindowAttr attr{};
    attr.wclass = GDK_INPUT_ONLY;
    attr.window_type = GDK_WINDOW_TEMP;
    attr.width = 1;
    attr.height = 1;
    GdkWindow* window = gdk_window_new(nullptr, &attr, 0);
    if (!window) throw EPlatformError("Cannot create a hidden window");
    gdk_window_add_filter(window, Filter, nullptr);
    const THandle handle = gdk_x11_window_get_xid(window);
    // A Win32 handle is valid for every process once it is returned; an X id
    // only once the server has made the window. A peer told the id at once
    // (a hand-over, a test's peer) would otherwise find no such window.
    gdk_display_sync(gdk_window_get_display(window));
    return handle;
}

void TGtk3WidgetSet::DestroyHiddenWindow(THandle window)
{
    if (!OnX11()) return;
    GdkWindow* gdkWindow = gdk_x11_window_lookup_for_display(gdk_display_get_default(), window);
    if (!gdkWindow) return;
    gdk_window_remove_filter(gdkWindow, Filter, nullptr);
    gdk_window_destroy(gdkWindow);
}
