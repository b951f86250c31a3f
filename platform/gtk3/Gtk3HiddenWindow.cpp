// Hidden top-level windows bound to a method: unmapped X windows, children
// of the root like any top-level window, each with its own event filter.
#include "Gtk3WidgetSet.h"

#include "X11Support.h"

#include <gdk/gdkx.h>

#include <map>

namespace {

struct Bound {
    GdkWindow* window;
    TWndMethod method;
};

std::map<THandle, Bound*>& Windows()
{
    static std::map<THandle, Bound*> windows;
    return windows;
}

GdkFilterReturn Filter(GdkXEvent* xevent, GdkEvent*, gpointer data)
{
    auto* bound = static_cast<Bound*>(data);
    x11::Message posted{};
    if (!x11::DecodeMessageEvent(*static_cast<XEvent*>(xevent), posted)) return GDK_FILTER_CONTINUE;
    TMessage m;
    m.Msg = posted.msg;
    m.WParam = static_cast<std::uintptr_t>(posted.wParam);
    m.LParam = static_cast<std::intptr_t>(posted.lParam);
    GuardedCall([&] { bound->method(m); });
    // A posted message has no default handling beyond the method.
    return GDK_FILTER_REMOVE;
}

}  // namespace

bool DeliverToHiddenWindow(THandle window, union _XEvent& event)
{
    auto it = Windows().find(window);
    if (it == Windows().end()) return false;
    Filter(&event, nullptr, it->second);
    return true;
}

THandle TGtk3WidgetSet::AllocateHWnd(TWndMethod method)
{
    GdkWindowAttr attr{};
    attr.wclass = GDK_INPUT_ONLY;
    attr.window_type = GDK_WINDOW_TEMP;
    attr.width = 1;
    attr.height = 1;
    GdkWindow* window = gdk_window_new(nullptr, &attr, 0);
    if (!window) throw EPlatformError("Cannot create a hidden window");
    auto* bound = new Bound{window, std::move(method)};
    gdk_window_add_filter(window, Filter, bound);
    const THandle handle = gdk_x11_window_get_xid(window);
    Windows()[handle] = bound;
    return handle;
}

void TGtk3WidgetSet::DeallocateHWnd(THandle window)
{
    auto it = Windows().find(window);
    if (it == Windows().end()) return;
    Bound* bound = it->second;
    Windows().erase(it);
    gdk_window_remove_filter(bound->window, Filter, bound);
    gdk_window_destroy(bound->window);
    delete bound;
}
