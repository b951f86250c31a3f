/* SPDX-License-Identifier: MIT */
/* desktops-atspi: what an assistive technology sees of one process, on the
 * session bus of the environment (its accessibility bus).
 *     desktops-atspi text PID         the text of every non-empty label of the
 *                                     process's dialogs and alerts, one a line
 *     desktops-atspi click PID NAME   the "click" action of its push button
 *                                     NAME (in any of its windows)
 *     desktops-atspi states PID       its windows, one a line, tab separated:
 *                                     role name active|- focused|- (focused:
 *                                     the window or a widget in it has the
 *                                     keyboard focus)
 * Exits 1 while there is nothing of that kind yet (the caller waits with a
 * deadline), 2 on a usage error.
 */
#include <atspi/atspi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int (*Visit)(AtspiAccessible *accessible, AtspiRole role, const char *argument);

/* Depth first below a, until visit returns nonzero (which it returns). */
static int Walk(AtspiAccessible *a, Visit visit, const char *argument)
{
    int done = visit(a, atspi_accessible_get_role(a, NULL), argument);
    gint i, n = done ? 0 : atspi_accessible_get_child_count(a, NULL);
    for (i = 0; i < n && !done; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(a, i, NULL);
        if (!child) continue;
        done = Walk(child, visit, argument);
        g_object_unref(child);
    }
    return done;
}

static int gFound;

static int PrintLabel(AtspiAccessible *a, AtspiRole role, const char *unused)
{
    AtspiText *text;
    (void)unused;
    if (role != ATSPI_ROLE_LABEL || !(text = atspi_accessible_get_text_iface(a))) return 0;
    {
        gint n = atspi_text_get_character_count(text, NULL);
        gchar *s = atspi_text_get_text(text, 0, n, NULL);
        if (s && *s) {
            printf("%s\n", s);
            gFound = 1;
        }
        g_free(s);
    }
    g_object_unref(text);
    return 0;
}

static int Click(AtspiAccessible *a, AtspiRole role, const char *name)
{
    AtspiAction *action;
    gchar *own;
    int match;
    if (role != ATSPI_ROLE_PUSH_BUTTON) return 0;
    own = atspi_accessible_get_name(a, NULL);
    match = own && !strcmp(own, name);
    g_free(own);
    if (!match || !(action = atspi_accessible_get_action_iface(a))) return 0;
    {
        gint i, n = atspi_action_get_n_actions(action, NULL);
        for (i = 0; i < n && !gFound; ++i) {
            gchar *action_name = atspi_action_get_action_name(action, i, NULL);
            if (action_name && !strcmp(action_name, "click")) gFound = atspi_action_do_action(action, i, NULL);
            g_free(action_name);
        }
    }
    g_object_unref(action);
    return gFound;
}

static int Focused(AtspiAccessible *a, AtspiRole role, const char *unused)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(a);
    int focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    (void)role;
    (void)unused;
    if (states) g_object_unref(states);
    return focused;
}

static void PrintStates(AtspiAccessible *window, AtspiRole role)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(window);
    gchar *name = atspi_accessible_get_name(window, NULL);
    gchar *role_name = atspi_role_get_name(role);
    int active = states && atspi_state_set_contains(states, ATSPI_STATE_ACTIVE);
    printf("%s\t%s\t%s\t%s\n", role_name ? role_name : "-", name ? name : "", active ? "active" : "-",
           Walk(window, Focused, NULL) ? "focused" : "-");
    gFound = 1;
    g_free(role_name);
    g_free(name);
    if (states) g_object_unref(states);
}

int main(int argc, char **argv)
{
    AtspiAccessible *desktop;
    gint i, apps;
    int click = argc == 4 && !strcmp(argv[1], "click");
    int states = argc == 3 && !strcmp(argv[1], "states");
    long pid;
    if (!(argc == 3 && !strcmp(argv[1], "text")) && !click && !states) {
        fprintf(stderr, "usage: desktops-atspi text PID | click PID NAME | states PID\n");
        return 2;
    }
    pid = strtol(argv[2], NULL, 10);
    if (atspi_init() > 1) {
        fprintf(stderr, "desktops-atspi: no accessibility bus\n");
        return 1;
    }
    desktop = atspi_get_desktop(0);
    apps = atspi_accessible_get_child_count(desktop, NULL);
    for (i = 0; i < apps && !(click && gFound); ++i) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, NULL);
        if (!app) continue;
        if (atspi_accessible_get_process_id(app, NULL) == (guint)pid) {
            gint j, windows = atspi_accessible_get_child_count(app, NULL);
            for (j = 0; j < windows && !(click && gFound); ++j) {
                AtspiAccessible *window = atspi_accessible_get_child_at_index(app, j, NULL);
                AtspiRole role;
                if (!window) continue;
                role = atspi_accessible_get_role(window, NULL);
                if (click)
                    Walk(window, Click, argv[3]);
                else if (states)
                    PrintStates(window, role);
                else if (role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_ALERT)
                    Walk(window, PrintLabel, NULL);
                g_object_unref(window);
            }
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return gFound ? 0 : 1;
}
