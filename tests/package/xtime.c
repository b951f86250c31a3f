/* SPDX-License-Identifier: MIT */
/* xtime: prints the X server's current time, as a launcher takes it for a
 * launch's "_TIME<n>" startup id: the time of a PropertyNotify on a window of
 * its own. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <stdio.h>

int main(void)
{
    Display *display = XOpenDisplay(NULL);
    Window window;
    Atom atom;
    XEvent event;
    int waited;
    if (!display) {
        fprintf(stderr, "xtime: cannot open the display\n");
        return 1;
    }
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    atom = XInternAtom(display, "_XTIME_PROBE", False);
    XChangeProperty(display, window, atom, XA_CARDINAL, 32, PropModeReplace, NULL, 0);
    XFlush(display);
    for (waited = 0; waited < 50; ++waited) {
        struct pollfd p = {ConnectionNumber(display), POLLIN, 0};
        if (XCheckTypedWindowEvent(display, window, PropertyNotify, &event)) {
            printf("%lu\n", (unsigned long)event.xproperty.time);
            XCloseDisplay(display);
            return 0;
        }
        poll(&p, 1, 100);
    }
    fprintf(stderr, "xtime: the server never told of the change\n");
    return 1;
}
