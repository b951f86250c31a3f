// SPDX-License-Identifier: MIT
// Forms as GTK windows with a fixed layout, buttons at their streamed place.
#include "Gtk3WidgetSet.h"

#include "Application.h"
#include "Button.h"
#include "Form.h"

#include <gdk/gdkx.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <poll.h>

namespace {

TGtk3WidgetSet& Gtk()
{
    return static_cast<TGtk3WidgetSet&>(WidgetSet());
}

class TGtk3Form final : public TWSForm {
public:
    explicit TGtk3Form(TCustomForm& form) : form_(form)
    {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        g_object_ref_sink(window_);
        fixed_ = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(window_), fixed_);
        gtk_widget_show(fixed_);
        g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
        g_signal_connect(window_, "draw", G_CALLBACK(OnDraw), this);
        g_signal_connect(window_, "focus-in-event", G_CALLBACK(OnFocusIn), nullptr);
        gtk_widget_realize(window_);
        Gtk().FormRealized(form_, window_);
        // Asked now, the window manager measures the frame while the form's
        // controls are made; CenterOnScreen then finds the answer sooner.
        RequestFrameExtents(GTK_WINDOW(window_));
    }

    ~TGtk3Form() override
    {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(window_);
        g_object_unref(window_);
    }

    THandle Handle() const override
    {
        return OnX11() ? gdk_x11_window_get_xid(gtk_widget_get_window(window_)) : handle_;
    }
    GtkWidget* Widget() const { return window_; }
    GtkWidget* Fixed() const { return fixed_; }
    bool Drawn() const { return drawn_; }

    void SetCaption(const std::string& utf8) override { gtk_window_set_title(GTK_WINDOW(window_), utf8.c_str()); }

    void SetClientBounds(int left, int top, int clientWidth, int clientHeight) override
    {
        width_ = clientWidth > 0 ? clientWidth : 1;
        height_ = clientHeight > 0 ? clientHeight : 1;
        gtk_window_move(GTK_WINDOW(window_), left, top);
        gtk_window_resize(GTK_WINDOW(window_), width_, height_);
    }

    void CenterOnScreen() override
    {
        GdkDisplay* display = gtk_widget_get_display(window_);
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return;
        GdkRectangle screen{};
        gdk_monitor_get_geometry(monitor, &screen);
        CentreFrameOver(GTK_WINDOW(window_), screen, width_, height_);
    }

    void Show() override
    {
        gtk_widget_show(window_);
        gtk_window_present(GTK_WINDOW(window_));
    }

    void Hide() override { gtk_widget_hide(window_); }
    bool IsVisible() const override { return gtk_widget_get_visible(window_); }

private:
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self)
    {
        // The form decides; GTK must not destroy the window itself.
        GuardedCall([self] { static_cast<TGtk3Form*>(self)->form_.Close(); });
        return TRUE;
    }

    // QUIRK: a window manager may give the focus to a form whose modal box
    // it left without: openbox judges a new transient by the focus as it
    // last heard of it, and when a form and its box are shown at once on a
    // busy machine, the form's focus reaches it after the box's map. The
    // form takes no input while the box is up: the focus goes on to the box,
    // as an owner's activation goes to its modal popup on Windows (and as
    // mutter and KWin hand it on themselves).
    static gboolean OnFocusIn(GtkWidget* widget, GdkEvent*, gpointer)
    {
        if (!OnX11()) return FALSE;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
            GtkWindow* box = GTK_WINDOW(w->data);
            if (gtk_window_get_transient_for(box) == GTK_WINDOW(widget) && gtk_window_get_modal(box) &&
                gtk_widget_get_mapped(GTK_WIDGET(box))) {
                gtk_window_present(box);
                break;
            }
        }
        g_list_free(windows);
        return FALSE;
    }

    static gboolean OnDraw(GtkWidget*, cairo_t*, gpointer self)
    {
        static_cast<TGtk3Form*>(self)->drawn_ = true;
        return FALSE;
    }

    TCustomForm& form_;
    GtkWidget* window_ = nullptr;
    GtkWidget* fixed_ = nullptr;
    const THandle handle_ = OnX11() ? 0 : NewOwnHandle();
    int width_ = 1, height_ = 1;
    // Its first frame is drawn: on Wayland, committed in the same frame
    // clock cycle, so on the compositor's side once this is seen.
    bool drawn_ = false;
};

class TGtk3Button final : public TWSButton {
public:
    TGtk3Button(TButton&, TGtk3Form& parent) : fixed_(parent.Fixed())
    {
        button_ = gtk_button_new_with_label("");
        // The theme's minimum button size would override the streamed one.
        static GtkCssProvider* css = [] {
            GtkCssProvider* p = gtk_css_provider_new();
            gtk_css_provider_load_from_data(p, "button { min-width: 0; min-height: 0; padding: 0 4px; }", -1, nullptr);
            return p;
        }();
        gtk_style_context_add_provider(gtk_widget_get_style_context(button_), GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        gtk_fixed_put(GTK_FIXED(fixed_), button_, 0, 0);
        gtk_widget_show(button_);
    }

    ~TGtk3Button() override
    {
        if (GTK_IS_WIDGET(button_)) gtk_widget_destroy(button_);
    }

    THandle Handle() const override
    {
        if (!OnX11()) return handle_;
        GdkWindow* w = gtk_widget_get_window(button_);
        return w ? gdk_x11_window_get_xid(w) : 0;
    }
    void SetCaption(const std::string& utf8) override { gtk_button_set_label(GTK_BUTTON(button_), utf8.c_str()); }
    void SetBounds(int left, int top, int width, int height) override
    {
        gtk_fixed_move(GTK_FIXED(fixed_), button_, left, top);
        gtk_widget_set_size_request(button_, width, height);
    }

private:
    GtkWidget* fixed_;
    GtkWidget* button_ = nullptr;
    const THandle handle_ = OnX11() ? 0 : NewOwnHandle();
};

struct PropertyChange {
    Window window;
    Atom property;
    bool seen;
};

// Looks at the queued events without taking any: GDK still gets them all.
Bool SeeChange(Display*, XEvent* event, XPointer arg)
{
    auto* change = reinterpret_cast<PropertyChange*>(arg);
    if (event->type == PropertyNotify && event->xproperty.window == change->window &&
        event->xproperty.atom == change->property)
        change->seen = true;
    return False;
}

bool AnswerQueued(Display* d, Window window, Atom property)
{
    PropertyChange change{window, property, false};
    XEvent unused;
    XCheckIfEvent(d, &unused, SeeChange, reinterpret_cast<XPointer>(&change));
    return change.seen;
}

}  // namespace

bool RequestFrameExtents(GtkWindow* window)
{
    if (!OnX11()) return false;
    GtkWidget* widget = GTK_WIDGET(window);
    gtk_widget_realize(widget);
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    static const char kRequested[] = "oneinstance-frame-extents-requested";
    if (g_object_get_data(G_OBJECT(gdkWindow), kRequested)) return true;
    // A window manager that supports it sets the property on a window it does
    // not manage yet, from the hints the window carries now (EWMH 1.3).
    GdkScreen* screen = gdk_window_get_screen(gdkWindow);
    if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS")))
        return false;
    GdkDisplay* display = gdk_window_get_display(gdkWindow);
    Display* d = GDK_DISPLAY_XDISPLAY(display);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = GDK_WINDOW_XID(gdkWindow);
    e.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_REQUEST_FRAME_EXTENTS");
    e.xclient.format = 32;
    XSendEvent(d, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
    g_object_set_data(G_OBJECT(gdkWindow), kRequested, GINT_TO_POINTER(1));
    return true;
}

bool FrameExtents(GtkWindow* window, TFrameExtents& out)
{
    if (!OnX11()) return false;
    GtkWidget* widget = GTK_WIDGET(window);
    gtk_widget_realize(widget);
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    GdkDisplay* display = gdk_window_get_display(gdkWindow);
    Display* d = GDK_DISPLAY_XDISPLAY(display);
    const Window xid = GDK_WINDOW_XID(gdkWindow);
    const Atom property = gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS");
    auto read = [&] {
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        gdk_x11_display_error_trap_push(display);
        const bool ok = XGetWindowProperty(d, xid, property, 0, 4, False, XA_CARDINAL, &type, &format, &n, &after,
                                           &data) == Success &&
                        data && format == 32 && n == 4;
        if (ok) {
            const long* v = reinterpret_cast<const long*>(data);
            out = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
        }
        if (data) XFree(data);
        gdk_x11_display_error_trap_pop_ignored(display);
        return ok;
    };
    if (read()) return true;
    if (!RequestFrameExtents(window)) return false;
    // The answer is a property change on our window (toplevels select
    // property changes): we wake as soon as it is read in, and leave the
    // event queued for GDK.
    // QUIRK: it comes within a moment or, from a broken window manager, not
    // at all. A busy one (a storm of windows, a loaded machine) answers
    // seconds late, and waiting for it costs nothing: it handles our map
    // only after the request anyway, so a window mapped without the answer
    // is placed by the fallback, and no sooner. The deadline is for the
    // broken one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
    for (;;) {
        if (AnswerQueued(d, xid, property) && read()) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return read();
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count()) + 1) > 0) XEventsQueued(d, QueuedAfterReading);
    }
}

void CentreFrameOver(GtkWindow* window, const GdkRectangle& area, int clientWidth, int clientHeight)
{
    // A Wayland client does not place its windows.
    if (!OnX11()) return;
    TFrameExtents frame;
    if (!FrameExtents(window, frame)) {
        // QUIRK: a window manager that does not tell its frame's measure:
        // with centre gravity it keeps the frame's centre where the client's
        // centre would be (openbox 3.6 puts it lower by its title bar).
        gtk_window_set_gravity(window, GDK_GRAVITY_CENTER);
        gtk_window_move(window, area.x + (area.width - clientWidth) / 2, area.y + (area.height - clientHeight) / 2);
        return;
    }
    // With north-west gravity the position asked for is the frame's corner.
    const int frameWidth = clientWidth + frame.left + frame.right;
    const int frameHeight = clientHeight + frame.top + frame.bottom;
    gtk_window_set_gravity(window, GDK_GRAVITY_NORTH_WEST);
    gtk_window_move(window, area.x + (area.width - frameWidth) / 2, area.y + (area.height - frameHeight) / 2);
}

GtkWidget* FormWidget(TWSForm& form)
{
    return static_cast<TGtk3Form&>(form).Widget();
}

bool FormDrawn(TWSForm& form)
{
    return static_cast<TGtk3Form&>(form).Drawn();
}

std::unique_ptr<TWSForm> TGtk3WidgetSet::CreateForm(TCustomForm& form)
{
    return std::make_unique<TGtk3Form>(form);
}

std::unique_ptr<TWSButton> TGtk3WidgetSet::CreateButton(TButton& button, TWSForm& parent)
{
    return std::make_unique<TGtk3Button>(button, static_cast<TGtk3Form&>(parent));
}
