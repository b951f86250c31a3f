// A library primary for bench/LibraryBench.cpp: holds NAME, answers every
// request with STATUS, and is ready with a line on stdout. It ends when stdin
// closes (the harness ended) or after a minute without a request.
//     library-peer NAME STATUS
#include <OneInstance/Instance.h>

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: library-peer NAME STATUS\n");
        return 2;
    }
    const int status = std::atoi(argv[2]);
    oneinstance::Instance instance(argv[1]);
    if (instance.GetRole() != oneinstance::Role::Primary) {
        std::fprintf(stderr, "library-peer: not the primary of %s %s\n", argv[1], instance.Error().c_str());
        return 1;
    }
    instance.OnRequest([status](const oneinstance::Request&) { return status; });
    if (write(STDOUT_FILENO, "ready\n", 6) != 6) return 1;
    pollfd fds[2] = {{instance.Fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        const int n = poll(fds, 2, 60 * 1000);
        if (n == 0 || fds[1].revents) return 0;
        if (fds[0].revents & POLLIN) instance.Dispatch();
    }
}
