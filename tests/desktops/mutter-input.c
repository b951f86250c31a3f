/* SPDX-License-Identifier: MIT */
/* desktops-mutter-input: a user's keyboard and pointer on mutter, through
 * one RemoteDesktop session (org.gnome.Mutter.RemoteDesktop, on the session
 * bus of the environment) that lives as long as this process.
 *
 * QUIRK: mutter makes a session's virtual keyboard and pointer at its first
 * Notify*, and no client sees that event; until then the seat has no
 * keyboard at all. A session per key press therefore never reaches anyone:
 * the session is made once, and primed with a Shift press and release and a
 * zero pointer motion before it says "ready".
 *
 * Reads commands from standard input, one a line, and answers each with
 * "ok" (or "error: ...") on standard output once mutter has taken it:
 *     key KEYSYM[+KEYSYM...]   presses the keys in order (X keysym names:
 *                              Super_L+h, Return), releases them in reverse
 * Ends, and the session with it, at the end of its input. */
#include <gio/gio.h>
#include <xkbcommon/xkbcommon.h>

#include <stdio.h>
#include <string.h>

static GDBusConnection *gBus;
static char *gSession;

static gboolean Call(const char *method, GVariant *parameters, GError **error)
{
    GVariant *reply = g_dbus_connection_call_sync(gBus, "org.gnome.Mutter.RemoteDesktop", gSession,
                                                  "org.gnome.Mutter.RemoteDesktop.Session", method, parameters,
                                                  NULL, G_DBUS_CALL_FLAGS_NONE, 5000, NULL, error);
    if (!reply) return FALSE;
    g_variant_unref(reply);
    return TRUE;
}

static gboolean Key(xkb_keysym_t keysym, gboolean pressed, GError **error)
{
    return Call("NotifyKeyboardKeysym", g_variant_new("(ub)", (guint32)keysym, pressed), error);
}

/* "Super_L+h": the keys down in order, up in reverse. */
static gboolean Keys(const char *combination, GError **error)
{
    gchar **names = g_strsplit(combination, "+", -1);
    xkb_keysym_t keys[8];
    guint n = 0, i;
    gboolean ok = TRUE;
    for (i = 0; names[i] && ok; ++i) {
        xkb_keysym_t k = xkb_keysym_from_name(names[i], XKB_KEYSYM_NO_FLAGS);
        if (k == XKB_KEY_NoSymbol || n == G_N_ELEMENTS(keys)) {
            g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "no key %s", names[i]);
            ok = FALSE;
        } else {
            keys[n++] = k;
        }
    }
    g_strfreev(names);
    for (i = 0; i < n && ok; ++i) ok = Key(keys[i], TRUE, error);
    /* Every key pressed goes up again, whatever failed; the first error counts. */
    while (i-- > 0) {
        gboolean up = Key(keys[i], FALSE, ok ? error : NULL);
        ok = ok && up;
    }
    return ok;
}

int main(void)
{
    GError *error = NULL;
    GVariant *reply;
    char line[256];
    gBus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
    if (!gBus) {
        fprintf(stderr, "desktops-mutter-input: no session bus: %s\n", error->message);
        return 1;
    }
    reply = g_dbus_connection_call_sync(gBus, "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                        "org.gnome.Mutter.RemoteDesktop", "CreateSession", NULL,
                                        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 10000, NULL, &error);
    if (!reply) {
        fprintf(stderr, "desktops-mutter-input: no remote desktop session: %s\n", error->message);
        return 1;
    }
    g_variant_get(reply, "(o)", &gSession);
    g_variant_unref(reply);
    if (!Call("Start", NULL, &error) || !Key(XKB_KEY_Shift_L, TRUE, &error) || !Key(XKB_KEY_Shift_L, FALSE, &error) ||
        !Call("NotifyPointerMotionRelative", g_variant_new("(dd)", 0.0, 0.0), &error)) {
        fprintf(stderr, "desktops-mutter-input: the session did not start: %s\n", error->message);
        return 1;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    printf("ready\n");
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = '\0';
        if (!strncmp(line, "key ", 4) && Keys(line + 4, &error)) {
            printf("ok\n");
        } else {
            printf("error: %s\n", error ? error->message : "no such command");
            g_clear_error(&error);
        }
    }
    Call("Stop", NULL, NULL);
    g_free(gSession);
    g_object_unref(gBus);
    return 0;
}
