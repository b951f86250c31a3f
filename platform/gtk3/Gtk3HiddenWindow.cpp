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
    const XEvent& event = *static_cast<XEvent*>(xevent);
    x11::SentMessage sent{};
    x11::Message posted{};
    const bool isSent = x11::DecodeSentMessageEvent(event, sent);
    if (isSent)
        posted = sent.message;
    else if (!x11::DecodeMessageEvent(event, posted))
        return GDK_FILTER_CONTINUE;
    TMessage m;
    m.Msg = posted.msg;
    m.WParam = static_cast<std::uintptr_t>(posted.wParam);
    m.LParam = static_cast<std::intptr_t>(posted.lParam);
    GuardedCall([&] { bound->method(m); });
    // The sender waits until the method has run.
    if (isSent) x11::AnswerSentMessage(sent, m.Result);
    // A message has no default handling beyond the method.
    return GDK_FILTER_REMOVE;
}

}  // namespace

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
    // A Win32 handle is valid for every process once it is returned; an X id
    // only once the server has made the window. A peer told the id at once
    // (a hand-over, a test's peer) would otherwise find no such window.
    gdk_display_sync(gdk_window_get_display(window));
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
