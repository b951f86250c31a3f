// Forms as GTK windows with a fixed layout, buttons at their streamed place.
#include "Gtk3WidgetSet.h"

#include "Application.h"
#include "Button.h"
#include "Form.h"

#include <gdk/gdkx.h>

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
        gtk_widget_realize(window_);
        Gtk().FormRealized(form_, window_);
    }

    ~TGtk3Form() override
    {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(window_);
        g_object_unref(window_);
    }

    THandle Handle() const override { return gdk_x11_window_get_xid(gtk_widget_get_window(window_)); }
    GtkWidget* Widget() const { return window_; }
    GtkWidget* Fixed() const { return fixed_; }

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
        // The position is the client's as if undecorated; with centre gravity
        // the window manager keeps the centre of the whole frame where the
        // client's centre would be, whatever the decorations measure.
        GdkDisplay* display = gtk_widget_get_display(window_);
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return;
        GdkRectangle screen{};
        gdk_monitor_get_geometry(monitor, &screen);
        gtk_window_set_gravity(GTK_WINDOW(window_), GDK_GRAVITY_CENTER);
        gtk_window_move(GTK_WINDOW(window_), screen.x + (screen.width - width_) / 2,
                        screen.y + (screen.height - height_) / 2);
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

    TCustomForm& form_;
    GtkWidget* window_ = nullptr;
    GtkWidget* fixed_ = nullptr;
    int width_ = 1, height_ = 1;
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
};

}  // namespace

GtkWidget* FormWidget(TWSForm& form)
{
    return static_cast<TGtk3Form&>(form).Widget();
}

std::unique_ptr<TWSForm> TGtk3WidgetSet::CreateForm(TCustomForm& form)
{
    return std::make_unique<TGtk3Form>(form);
}

std::unique_ptr<TWSButton> TGtk3WidgetSet::CreateButton(TButton& button, TWSForm& parent)
{
    return std::make_unique<TGtk3Button>(button, static_cast<TGtk3Form&>(parent));
}
