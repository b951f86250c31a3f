// SPDX-License-Identifier: MIT
// probe: a headless program on the single-instance library, as a test sees
// it from outside.
//
//   probe [options] NAME [ARG...]
//
// Primary: prints "primary <pid>" and serves until killed, appending one line
// per request to the report (options: --report FILE, --busy MS: each handler
// sleeps; --print BYTES: each handler prints BYTES to the later copy's
// stdout, in pieces of --piece BYTES (4096), then "done" to its stderr;
// --status N: the handler's result; --fork: forks a child that keeps running without exec, then the primary
// ends; --twice: a second instance of the same name in this process hands
// over, and its result is printed; --self: the primary hands over to
// itself, and prints what it is told; --idle: it never dispatches;
// --report-active MS: it presents each request, as a toolkit helper does,
// and reports its window active MS later, or never when MS is negative, or
// at once, while presenting, when MS is 0).
// Secondary: hands ARGs over and exits with the handler's status, or
// prints the error and exits 100 (--tell-active: first prints "active yes"
// or "active no", whether the primary reported its window active before
// this copy stopped waiting; --pause MS: prints "waiting" and sleeps MS before it hands over;
// --nul-argument: hands over one argument that holds a NUL). Unguarded:
// prints the error, exits 101.
#include <OneInstance/Instance.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    std::string report;
    long busy = 0, print = 0, piece = 4096;
    int status = 0;
    bool fork = false, environment = false, twice = false, self = false, idle = false, tellActive = false,
         present = false;
    long timeout = 0, reportActive = 0, pauseBefore = 0;
    bool nulArgument = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        const std::string o = argv[i];
        if (o == "--report" && i + 1 < argc) report = argv[++i];
        else if (o == "--busy" && i + 1 < argc) busy = std::atol(argv[++i]);
        else if (o == "--print" && i + 1 < argc) print = std::atol(argv[++i]);
        else if (o == "--piece" && i + 1 < argc) piece = std::max(1L, std::atol(argv[++i]));
        else if (o == "--status" && i + 1 < argc) status = std::atoi(argv[++i]);
        else if (o == "--timeout" && i + 1 < argc) timeout = std::atol(argv[++i]);
        else if (o == "--fork") fork = true;
        else if (o == "--twice") twice = true;
        else if (o == "--self") self = true;
        else if (o == "--idle") idle = true;
        else if (o == "--environment") environment = true;
        else if (o == "--tell-active") tellActive = true;
        else if (o == "--pause" && i + 1 < argc) pauseBefore = std::atol(argv[++i]);
        else if (o == "--nul-argument") nulArgument = true;
        else if (o == "--report-active" && i + 1 < argc) present = true, reportActive = std::atol(argv[++i]);
        else break;
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: probe [--report FILE] [--busy MS] [--print BYTES] [--status N] [--timeout MS] [--fork] [--environment] NAME [ARG...]\n");
        return 2;
    }
    oneinstance::Options options;
    if (timeout > 0) options.Timeout = std::chrono::milliseconds(timeout);
    options.SendEnvironment = environment;
    oneinstance::Instance instance(argv[i], options);
    switch (instance.GetRole()) {
    case oneinstance::Role::Unguarded:
        std::printf("unguarded: %s\n", instance.Error().c_str());
        return 101;
    case oneinstance::Role::Secondary: {
        if (pauseBefore) {
            std::printf("waiting\n");
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseBefore));
        }
        const oneinstance::Result r = nulArgument ? instance.HandOver({std::string("a\0b", 3)}, "/")
                                                  : instance.HandOver(argc - i, argv + i);
        if (tellActive) std::printf("active %s\n", r.Active ? "yes" : "no");
        if (!r.Delivered) {
            std::printf("not delivered: %s\n", r.Error.c_str());
            return 100;
        }
        if (!r.Error.empty()) std::fprintf(stderr, "probe: %s\n", r.Error.c_str());
        return r.ExitStatus;
    }
    case oneinstance::Role::Primary: break;
    }
    instance.OnRequest([&](const oneinstance::Request& r) {
        if (busy) std::this_thread::sleep_for(std::chrono::milliseconds(busy));
        if (!report.empty()) {
            std::ofstream out(report, std::ios::app);
            out << "request";
            for (const std::string& a : r.Arguments) out << ' ' << a;
            for (const std::string& e : r.Environment)
                if (e.rfind("PROBE_", 0) == 0) out << " env:" << e;
            out << " stdin:" << (r.StandardInput() >= 0 ? "yes" : "no") << " folder:" << r.Folder
                << " deleted:" << (r.FolderDeleted ? 1 : 0) << '\n';
        }
        if (print) {
            const std::string chunk(static_cast<std::size_t>(std::min(piece, print)), 'x');
            for (long left = print; left > 0; left -= static_cast<long>(chunk.size()))
                r.Print(std::string_view(chunk).substr(0, static_cast<std::size_t>(std::min<long>(left, piece))));
            r.PrintError("done\n");
        }
        return status;
    });
    // When the window presented for the latest request becomes active.
    auto activeAt = std::chrono::steady_clock::time_point::max();
    if (present)
        instance.BeforeRequest([&](const oneinstance::Request&) {
            if (reportActive == 0)
                instance.ReportActive();
            else if (reportActive > 0)
                activeAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(reportActive);
        });
    std::printf("primary %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    if (self) {
        std::printf("%s\n", instance.HandOver(argc - i, argv + i).Error.c_str());
        return 0;
    }
    if (idle)
        for (;;) pause();
    if (twice) {
        oneinstance::Instance again(argv[i], options);
        const oneinstance::Result r = again.HandOver(argc - i, argv + i);
        std::printf("%s: %s\n", again.GetRole() == oneinstance::Role::Secondary ? "secondary" : "not secondary",
                    r.Delivered ? "delivered" : r.Error.c_str());
        return 0;
    }
    if (fork) {
        const pid_t child = ::fork();
        if (child == 0) {
            // A child that goes on without exec: it keeps what its parent held.
            for (;;) pause();
        }
        std::printf("child %d\n", static_cast<int>(child));
        return 0;
    }
    for (;;) {
        pollfd p{instance.Fd(), POLLIN, 0};
        int wait = -1;
        if (activeAt != std::chrono::steady_clock::time_point::max())
            wait = static_cast<int>(std::max<long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(activeAt - std::chrono::steady_clock::now())
                       .count()));
        if (poll(&p, 1, wait) > 0) instance.Dispatch();
        if (std::chrono::steady_clock::now() >= activeAt) {
            activeAt = std::chrono::steady_clock::time_point::max();
            instance.ReportActive();
        }
    }
}
