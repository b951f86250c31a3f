/* SPDX-License-Identifier: MIT */
/* wmstate: asks the window manager to add a window state, as a pager or the
 * user's key binding does (a _NET_WM_STATE client message to the root).
 *     wmstate WINDOW ATOM [ATOM]   e.g. _NET_WM_STATE_MAXIMIZED_VERT
 */
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    Display *display;
    XEvent event = {0};
    char *end;
    unsigned long window;
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: wmstate WINDOW ATOM [ATOM]\n");
        return 2;
    }
    window = strtoul(argv[1], &end, 0);
    if (*end || !window) {
        fprintf(stderr, "wmstate: not a window id: %s\n", argv[1]);
        return 2;
    }
    if (!(display = XOpenDisplay(NULL))) {
        fprintf(stderr, "wmstate: cannot open the display\n");
        return 1;
    }
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; /* add */
    event.xclient.data.l[1] = (long)XInternAtom(display, argv[2], False);
    event.xclient.data.l[2] = argc > 3 ? (long)XInternAtom(display, argv[3], False) : 0;
    event.xclient.data.l[3] = 2; /* from a pager: the user's own request */
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XCloseDisplay(display);
    return 0;
}
