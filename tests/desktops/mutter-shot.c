/* SPDX-License-Identifier: MIT */
/* desktops-mutter-shot FILE: a PNG of what mutter's screen shows, as a
 * screen-sharing program sees it: one frame of a ScreenCast session
 * (org.gnome.Mutter.ScreenCast, on the session bus of the environment) of
 * the primary monitor, read from PipeWire by GStreamer's pipewiresrc.
 * Ends with 1 and says why when there is none within 10 s. */
#include <gio/gio.h>

#include <stdio.h>

/* Asks mutter for a recording of one monitor over D-Bus, then lets a gst-launch-1.0 child process
   write one frame of it to the file. main makes the session, the stream and the subscription, in
   that order, and only then starts the session. StreamAdded and TimedOut run inside the main loop;
   whichever comes first ends it and leaves its result in the static variables. The session stays
   open until the child has ended, since the child reads the stream it feeds. */
static GMainLoop *gLoop;
/* Holds a node id only when the loop has ended with gTimedOut still FALSE. */
static guint gNode;
static gboolean gTimedOut;

static void StreamAdded(GDBusConnection *bus, const gchar *sender, const gchar *path, const gchar *interface,
                        const gchar *signal, GVariant *parameters, gpointer unused)
{
    (void)bus, (void)sender, (void)path, (void)interface, (void)signal, (void)unused;
    g_variant_get(parameters, "(u)", &gNode);
    g_main_loop_quit(gLoop);
}

static gboolean TimedOut(gpointer unused)
{
    (void)unused;
    gTimedOut = TRUE;
    g_main_loop_quit(gLoop);
    return G_SOURCE_REMOVE;
}

/* With a type given, a reply of another shape comes back as an error, so callers can unpack a
   non-null reply without checking it. A floating parameters value is consumed by the call. */
static GVariant *Call(GDBusConnection *bus, const char *path, const char *interface, const char *method,
                      GVariant *parameters, const char *type, GError **error)
{
    return g_dbus_connection_call_sync(bus, "org.gnome.Mutter.ScreenCast", path, interface, method, parameters,
                                       type ? G_VARIANT_TYPE(type) : NULL, G_DBUS_CALL_FLAGS_NONE, 10000, NULL,
                                       error);
}

int main(int argc, char **argv)
{
    GError *error = NULL;
    GDBusConnection *bus;
    GVariant *reply;
    GVariantBuilder none, cursor;
    gchar *session = NULL, *stream = NULL, *pipeline = NULL, *out = NULL, *err = NULL;
    gint status = 1;
    if (argc != 2) {
        fprintf(stderr, "usage: desktops-mutter-shot FILE\n");
        return 2;
    }
    if (!(bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error))) goto fail;
    g_variant_builder_init(&none, G_VARIANT_TYPE("a{sv}"));
    reply = Call(bus, "/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast", "CreateSession",
                 g_variant_new("(a{sv})", &none), "(o)", &error);
    if (!reply) goto fail;
    g_variant_get(reply, "(o)", &session);
    g_variant_unref(reply);
    /* The pointer drawn in, as a user sees the screen. */
    g_variant_builder_init(&cursor, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&cursor, "{sv}", "cursor-mode", g_variant_new_uint32(1));
    reply = Call(bus, session, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                 g_variant_new("(sa{sv})", "", &cursor), "(o)", &error);
    if (!reply) goto fail;
    g_variant_get(reply, "(o)", &stream);
    g_variant_unref(reply);
    gLoop = g_main_loop_new(NULL, FALSE);
    /* Subscribed before Start, because the signal may arrive before Start's reply does. It then
       waits in the main context until the loop runs, so StreamAdded cannot quit a loop that is not
       yet running. */
    g_dbus_connection_signal_subscribe(bus, NULL, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded", stream,
                                       NULL, G_DBUS_SIGNAL_FLAGS_NONE, StreamAdded, NULL, NULL);
    reply = Call(bus, session, "org.gnome.Mutter.ScreenCast.Session", "Start", NULL, NULL, &error);
    if (!reply) goto fail;
    g_variant_unref(reply);
    g_timeout_add_seconds(10, TimedOut, NULL);
    g_main_loop_run(gLoop);
    if (gTimedOut) {
        fprintf(stderr, "desktops-mutter-shot: mutter made no stream\n");
        goto stop;
    }
    {
        /* The command line is split by shell rules though no shell runs, so a path with a space
           must be quoted to stay one word. */
        gchar *quoted = g_shell_quote(argv[1]);
        pipeline = g_strdup_printf("timeout 10 gst-launch-1.0 -q pipewiresrc path=%u num-buffers=1 ! videoconvert ! "
                                   "pngenc ! filesink location=%s",
                                   gNode, quoted);
        g_free(quoted);
    }
    if (!g_spawn_command_line_sync(pipeline, &out, &err, &status, &error)) goto fail;
    /* status is a raw wait status here. If timeout ends the pipeline it exits with 124, which is
       31744 as a wait status, hence the plain 1 set below. */
    if (!g_spawn_check_wait_status(status, NULL)) {
        fprintf(stderr, "desktops-mutter-shot: no frame: %s%s", out ? out : "", err ? err : "");
        status = 1;
    } else {
        status = 0;
    }
/* Success and failure both pass here once a session exists. Strings not yet made are NULL, which
   g_free accepts. */
stop:
    reply = Call(bus, session, "org.gnome.Mutter.ScreenCast.Session", "Stop", NULL, NULL, NULL);
    if (reply) g_variant_unref(reply);
    g_free(pipeline);
    g_free(out);
    g_free(err);
    g_free(stream);
    g_free(session);
    return status ? 1 : 0;
fail:
    fprintf(stderr, "desktops-mutter-shot: %s\n", error ? error->message : "failed");
    g_clear_error(&error);
    if (session) goto stop;
    return 1;
}
