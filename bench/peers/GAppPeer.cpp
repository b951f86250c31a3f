// SPDX-License-Identifier: MIT
// A GApplication with G_APPLICATION_HANDLES_COMMAND_LINE for
// bench/LibraryBench.cpp, on the session bus, in the same three parts as
// bench/peers/LibraryPeer.cpp:
//     gapp-peer serve APP-ID STATUS   the primary: answers every forwarded command line with
//                                     STATUS, says "ready" on stdout, ends when stdin closes
//                                     (the harness ended) or after a minute without one
//     gapp-peer acquire APP-ID        registers as the primary and ends
//     gapp-peer send APP-ID ARGS...   a later copy: forwards its command line and ends with
//                                     the primary's status
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

struct Peer {
    GApplication* app = nullptr;
    int status = 0;
    gint64 lastRequest = 0;
    bool held = false;
};

void LetGo(Peer& peer)
{
    if (!peer.held) return;
    peer.held = false;
    g_application_release(peer.app);
}

int OnCommandLine(GApplication*, GApplicationCommandLine* commandLine, gpointer data)
{
    auto* peer = static_cast<Peer*>(data);
    peer->lastRequest = g_get_monotonic_time();
    g_application_command_line_set_exit_status(commandLine, peer->status);
    return peer->status;
}

gboolean OnStdin(int, GIOCondition, gpointer data)
{
    LetGo(*static_cast<Peer*>(data));
    return G_SOURCE_REMOVE;
}

gboolean OnIdleCheck(gpointer data)
{
    auto* peer = static_cast<Peer*>(data);
    if (g_get_monotonic_time() - peer->lastRequest < 60 * G_USEC_PER_SEC) return G_SOURCE_CONTINUE;
    LetGo(*peer);
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc >= 3 ? argv[1] : "";
    if (!(mode == "serve" && argc == 4) && !(mode == "acquire" && argc == 3) && mode != "send") {
        std::fprintf(stderr, "usage: gapp-peer serve APP-ID STATUS | acquire APP-ID | send APP-ID ARGS...\n");
        return 2;
    }
    Peer peer;
    peer.lastRequest = g_get_monotonic_time();
    peer.app = g_application_new(argv[2], G_APPLICATION_HANDLES_COMMAND_LINE);
    g_signal_connect(peer.app, "command-line", G_CALLBACK(OnCommandLine), &peer);
    GError* error = nullptr;
    const bool registered = g_application_register(peer.app, nullptr, &error);
    if (mode == "send") {
        if (!registered || !g_application_get_is_remote(peer.app)) {
            std::fprintf(stderr, "gapp-peer: nobody holds %s: %s\n", argv[2], error ? error->message : "primary");
            return 1;
        }
        // argv[2] stands where a program's name would.
        const int status = g_application_run(peer.app, argc - 2, argv + 2);
        g_object_unref(peer.app);
        return status;
    }
    if (!registered || g_application_get_is_remote(peer.app)) {
        std::fprintf(stderr, "gapp-peer: not the primary of %s: %s\n", argv[2], error ? error->message : "remote");
        return 1;
    }
    if (mode == "acquire") {
        g_object_unref(peer.app);
        return 0;
    }
    peer.status = std::atoi(argv[3]);
    g_application_hold(peer.app);
    peer.held = true;
    g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnStdin, &peer);
    g_timeout_add_seconds(5, OnIdleCheck, &peer);
    if (write(STDOUT_FILENO, "ready\n", 6) != 6) return 1;
    // Only the program's name: its own command line is then handled locally,
    // once, and changes nothing.
    g_application_run(peer.app, 1, argv);
    g_object_unref(peer.app);
    return 0;
}
