// SPDX-License-Identifier: MIT
// A program on the single-instance library, for bench/LibraryBench.cpp, as
// a user's program would use it: the name decides, in main(), whether this
// copy is the primary or hands its command line over.
//     library-peer serve NAME STATUS   the primary: answers every request with STATUS, says
//                                      "ready" on stdout, ends when stdin closes (the harness
//                                      ended) or after a minute without a request
//     library-peer acquire NAME        takes the name as the primary and ends
//     library-peer send NAME ARGS...   a later copy: hands ARGS and its folder over and ends
//                                      with the primary's status
#include <OneInstance/Instance.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* mode = argc >= 3 ? argv[1] : "";
    const bool serve = std::strcmp(mode, "serve") == 0 && argc == 4, acquire = std::strcmp(mode, "acquire") == 0 && argc == 3,
               send = std::strcmp(mode, "send") == 0;
    if (!serve && !acquire && !send) {
        std::fprintf(stderr, "usage: library-peer serve NAME STATUS | acquire NAME | send NAME ARGS...\n");
        return 2;
    }
    oneinstance::Instance instance(argv[2]);
    if (send) {
        if (instance.GetRole() != oneinstance::Role::Secondary) {
            std::fprintf(stderr, "library-peer: nobody holds %s %s\n", argv[2], instance.Error().c_str());
            return 1;
        }
        // argv[2] stands where a program's name would: HandOver leaves it out.
        const oneinstance::Result result = instance.HandOver(argc - 2, argv + 2);
        if (!result.Delivered) std::fprintf(stderr, "library-peer: %s\n", result.Error.c_str());
        return result.Delivered ? result.ExitStatus : 1;
    }
    if (instance.GetRole() != oneinstance::Role::Primary) {
        std::fprintf(stderr, "library-peer: not the primary of %s %s\n", argv[2], instance.Error().c_str());
        return 1;
    }
    if (acquire) return 0;
    const int status = std::atoi(argv[3]);
    instance.OnRequest([status](const oneinstance::Request&) { return status; });
    if (write(STDOUT_FILENO, "ready\n", 6) != 6) return 1;
    pollfd fds[2] = {{instance.Fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        const int n = poll(fds, 2, 60 * 1000);
        if (n == 0 || fds[1].revents) return 0;
        if (fds[0].revents & POLLIN) instance.Dispatch();
    }
}
