/* SPDX-License-Identifier: MIT */
/* The example's one window, a list of files: window-gtk3.c (Linux) or window-win32.c
 * (Windows); main.c knows neither toolkit. */
#ifndef EXAMPLE_WINDOW_H
#define EXAMPLE_WINDOW_H

void window_open(const char *title);
/* Adds a line to the window's list of files. */
void window_add(const char *file);
/* Restores the window and brings it to the front, with a later copy's
 * activation rights ("" when it had none). */
void window_present(const char *activation_token);
/* Runs until the window is closed; calls dispatch(data) whenever fd is
 * readable (fd -1: requests come through the message loop itself). */
void window_run(int fd, void (*dispatch)(void *), void *data);

#endif
