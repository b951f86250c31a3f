/* SPDX-License-Identifier: MIT */
/* wl-key KEY...: presses and releases each named key (xkb names: Return,
 * space, a, ...) on a wlroots compositor's seat through a virtual keyboard,
 * as a user's keyboard would: the focused client gets real key events with
 * serials, which is what an activation request is judged by.
 *
 * The keyboard carries the default xkb keymap (evdev rules, us layout), the
 * one clients already hold. QUIRK: GTK 3 keeps matching its key bindings
 * against the keymap it had when it started; a keyboard with a keymap of its
 * own (one key per keysym) then delivers keys that reach the widgets but
 * activate no binding, so Return never presses a dialog's button.
 *
 * Waits WL_KEY_DELAY_MS (default 400) after the keyboard appears, so that
 * clients have bound it before the first press. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

/* The protocol's two interfaces (virtual-keyboard-unstable-v1), by hand:
 * no header of it ships with the compositor's development files. */
extern const struct wl_interface zwp_virtual_keyboard_v1_interface;
static const struct wl_interface* create_types[] = {&wl_seat_interface, &zwp_virtual_keyboard_v1_interface};
static const struct wl_interface* no_types[] = {NULL, NULL, NULL, NULL};
static const struct wl_message manager_requests[] = {{"create_virtual_keyboard", "on", create_types}};
static const struct wl_interface zwp_virtual_keyboard_manager_v1_interface = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, manager_requests, 0, NULL};
static const struct wl_message keyboard_requests[] = {
    {"keymap", "uhu", no_types}, {"key", "uuu", no_types}, {"modifiers", "uuuu", no_types}, {"destroy", "", no_types}};
const struct wl_interface zwp_virtual_keyboard_v1_interface = {"zwp_virtual_keyboard_v1", 1, 4, keyboard_requests, 0,
                                                                NULL};

static struct wl_seat* seat;
static struct wl_proxy* manager;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (!seat && strcmp(interface, "wl_seat") == 0)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

static uint32_t now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

static void sleep_ms(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&t, NULL);
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: wl-key KEY...\n");
        return 2;
    }
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "wl-key: cannot connect to the Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!seat || !manager) {
        fprintf(stderr, "wl-key: the compositor offers no %s\n", seat ? "virtual keyboard" : "seat");
        return 1;
    }

    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    struct xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    struct xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : NULL;
    if (!text) {
        fprintf(stderr, "wl-key: cannot compile the default keymap\n");
        return 1;
    }
    const size_t size = strlen(text) + 1;
    const int fd = memfd_create("wl-key-keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != (ssize_t)size) {
        fprintf(stderr, "wl-key: cannot hand the keymap over\n");
        return 1;
    }

    struct wl_proxy* keyboard = wl_proxy_marshal_constructor(manager, 0, &zwp_virtual_keyboard_v1_interface, seat, NULL);
    wl_proxy_marshal(keyboard, 0, XKB_KEYMAP_FORMAT_TEXT_V1, fd, (uint32_t)size);
    wl_display_roundtrip(display);
    const char* delay = getenv("WL_KEY_DELAY_MS");
    sleep_ms(delay && *delay ? atol(delay) : 400);

    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const xkb_keysym_t sym = xkb_keysym_from_name(argv[i], XKB_KEYSYM_NO_FLAGS);
        xkb_keycode_t code = XKB_KEYCODE_INVALID;
        for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap); sym != XKB_KEY_NoSymbol && k <= xkb_keymap_max_keycode(keymap);
             ++k) {
            const xkb_keysym_t* syms;
            if (xkb_keymap_key_get_syms_by_level(keymap, k, 0, 0, &syms) > 0 && syms[0] == sym) {
                code = k;
                break;
            }
        }
        if (code == XKB_KEYCODE_INVALID) {
            fprintf(stderr, "wl-key: no key makes \"%s\" in the default keymap\n", argv[i]);
            status = 1;
            continue;
        }
        /* Evdev codes: the xkb keycode less 8. */
        wl_proxy_marshal(keyboard, 1, now_ms(), code - 8, 1);
        wl_display_roundtrip(display);
        sleep_ms(30);
        wl_proxy_marshal(keyboard, 1, now_ms(), code - 8, 0);
        wl_display_roundtrip(display);
        sleep_ms(100);
    }
    wl_proxy_marshal(keyboard, 3);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return status;
}
