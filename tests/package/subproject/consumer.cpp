// SPDX-License-Identifier: MIT
// A sub-project's program: the first copy of NAME serves one request and
// ends with it; a later one hands over its arguments and ends with the
// first copy's answer, the number of arguments plus 40.
//     consumer NAME [ARGUMENT...]
#include <OneInstance/Instance.h>

#include <poll.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    oneinstance::Instance instance(argv[1]);
    if (instance.GetRole() == oneinstance::Role::Secondary) {
        const oneinstance::Result r = instance.HandOver(argc - 1, argv + 1);
        if (!r.Delivered) std::fprintf(stderr, "consumer: %s\n", r.Error.c_str());
        return r.Delivered ? r.ExitStatus : 1;
    }
    if (instance.GetRole() != oneinstance::Role::Primary) {
        std::fprintf(stderr, "consumer: %s\n", instance.Error().c_str());
        return 1;
    }
    bool served = false;
    instance.OnRequest([&served](const oneinstance::Request& r) {
        served = true;
        return static_cast<int>(r.Arguments.size()) + 40;
    });
    std::printf("primary\n");
    std::fflush(stdout);
    while (!served) {
        pollfd fd = {instance.Fd(), POLLIN, 0};
        if (poll(&fd, 1, 30000) <= 0) return 3;
        instance.Dispatch();
    }
    return 0;
}
