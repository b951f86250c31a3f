// SPDX-License-Identifier: MIT
// The single-instance library's two costs on a program's start, beside
// GApplication doing the same on a private session bus of this run's own:
//   - a primary's acquire: oneinstance::Instance(name) until it is the
//     primary, against g_application_new + g_application_register of a
//     HANDLES_COMMAND_LINE application until it is the primary;
//   - a secondary's hand-over: from the start of acquiring until the exit
//     status is back from a primary in another process
//     (bench/peers/LibraryPeer.cpp, bench/peers/GAppPeer.cpp), against
//     g_application_register + g_application_run forwarding the command line.
// Timed inside the process around the calls, in a fresh process for each
// sample (this program again, with --sample), as a starting program pays
// them: GApplication's figures include its connection to the bus. The
// acquire is also timed in a warm loop in this process, where GApplication's
// connection is already open. Samples alternate A B / B A after warm-up, in
// blocks that each give one ratio.
// Whole processes besides, timed from spawn to exit as their parent sees
// them, with a third contender, a bare socket program of ours
// (bench/peers/BareSocketPeer.cpp): the acquire, and the hand-over with its
// exit status at 10 B and at 1 MiB of arguments.
//     library_bench [--whole] LIBRARY-PEER GAPP-PEER BARE-PEER RUNS BLOCKS BUS-FOLDER
#include <OneInstance/Instance.h>
#include "Stats.h"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStatus = 42;
constexpr auto kWait = std::chrono::seconds(10);
// Outlives kWait, so that the harness's own deadlines report first.
constexpr unsigned kWatchdogSeconds = 20;

char gArg0[] = "library_bench", gArg1[] = "one.txt", gArg2[] = "two.txt";
char* gArgv[] = {gArg0, gArg1, gArg2, nullptr};
const std::vector<std::string> kArguments = {gArg1, gArg2};

// What this run started, for the watchdog, which can only kill by pid.
enum Started { kBus, kLibraryPeer, kGAppPeer, kBarePeer, kSample, kStartedCount };
std::atomic<pid_t> gStarted[kStartedCount];

void KillStarted()
{
    for (auto& started : gStarted)
        if (const pid_t pid = started.exchange(0); pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
}

void OnWatchdog(int)
{
    static const char message[] = "library_bench: a sample outlived its deadline\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    for (auto& started : gStarted)
        if (const pid_t pid = started.load(); pid > 0) kill(pid, SIGKILL);
    _exit(1);
}

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "library_bench: %s\n", what.c_str());
    KillStarted();
    std::exit(1);
}

double Us(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::micro>(b - a).count();
}

// ---- the timed calls ------------------------------------------------------

double AcquireLibrary(const std::string& name)
{
    const auto t0 = Clock::now();
    oneinstance::Instance instance(name);
    const bool primary = instance.GetRole() == oneinstance::Role::Primary;
    const auto t1 = Clock::now();
    if (!primary) Fail("the library is not the primary of " + name + ": " + instance.Error());
    return Us(t0, t1);
}

double AcquireGApp(const std::string& id)
{
    GError* error = nullptr;
    const auto t0 = Clock::now();
    GApplication* app = g_application_new(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    const bool primary = g_application_register(app, nullptr, &error) && !g_application_get_is_remote(app);
    const auto t1 = Clock::now();
    if (!primary) Fail("GApplication is not the primary of " + id + (error ? ": " + std::string(error->message) : ""));
    g_object_unref(app);
    return Us(t0, t1);
}

double HandOverLibrary(const std::string& name)
{
    const auto t0 = Clock::now();
    oneinstance::Instance instance(name);
    oneinstance::Result result;
    if (instance.GetRole() == oneinstance::Role::Secondary) {
        // Inside the span: GApplication too reads the folder as it forwards.
        char folder[PATH_MAX];
        result = instance.HandOver(kArguments, getcwd(folder, sizeof folder) ? folder : "/");
    }
    const auto t1 = Clock::now();
    if (!result.Delivered || result.ExitStatus != kStatus)
        Fail("the library's hand-over to " + name + " failed: " + (result.Delivered ? "wrong status" : result.Error));
    return Us(t0, t1);
}

double HandOverGApp(const std::string& id)
{
    GError* error = nullptr;
    const auto t0 = Clock::now();
    GApplication* app = g_application_new(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    const bool remote = g_application_register(app, nullptr, &error) && g_application_get_is_remote(app);
    const int status = remote ? g_application_run(app, 3, gArgv) : -1;
    const auto t1 = Clock::now();
    if (status != kStatus)
        Fail("GApplication's hand-over to " + id + " failed" + (error ? ": " + std::string(error->message) : ""));
    g_object_unref(app);
    return Us(t0, t1);
}

struct Mode {
    const char* name;
    double (*run)(const std::string&);
};
constexpr Mode kModes[] = {{"acquire-library", AcquireLibrary},
                           {"acquire-gapp", AcquireGApp},
                           {"handover-library", HandOverLibrary},
                           {"handover-gapp", HandOverGApp}};

// ---- processes --------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    int in = -1, out = -1;
};

// posix_spawn, not fork: by then GIO's threads run in this process.
Child Spawn(std::vector<std::string> args)
{
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) Fail("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    const int rc = posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    c.in = in[1];
    c.out = out[0];
    if (rc != 0) Fail("cannot start " + args[0] + ": " + std::strerror(rc));
    return c;
}

// One line (without its newline), or what came before the end of the stream.
bool ReadLine(int fd, std::string& line, Clock::time_point deadline)
{
    line.clear();
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char c;
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0) return n == 0 && !line.empty();
        if (c == '\n') return true;
        line += c;
    }
}

int Reap(pid_t pid, Clock::time_point deadline)
{
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status;
}

void Stop(Started slot, Child& c)
{
    close(c.in);
    close(c.out);
    Reap(c.pid, Clock::now() + kWait);
    gStarted[slot] = 0;
}

// A child of this process, not forked away, so that it ends with it
// (PR_SET_PDEATHSIG) and is stopped and reaped by its pid.
Child StartBus(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) Fail("cannot make " + folder);
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) Fail("cannot make a pipe");
    const std::string address = "--address=unix:path=" + folder + "/session-bus";
    const std::string print = "--print-address=" + std::to_string(ready[1]);
    // Its complaints (as root: it may not raise its descriptor limit) go to
    // a log beside the socket, not between the harness's lines.
    const std::string log = folder + "/dbus-daemon.log";
    const pid_t parent = getpid();
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        fcntl(ready[1], F_SETFD, 0);
        const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (logFd >= 0) dup2(logFd, STDERR_FILENO);
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--nosyslog", address.c_str(),
               print.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    if (c.pid < 0) Fail("cannot start dbus-daemon");
    gStarted[kBus] = c.pid;
    c.out = ready[0];
    std::string line;
    if (!ReadLine(c.out, line, Clock::now() + kWait) || line.empty()) Fail("dbus-daemon did not start; see " + log);
    setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
    return c;
}

void StopBus(Child& c)
{
    kill(c.pid, SIGTERM);
    close(c.out);
    Reap(c.pid, Clock::now() + kWait);
    gStarted[kBus] = 0;
}

Child StartPeer(Started slot, const std::string& program, const std::string& name)
{
    Child c = Spawn({program, "serve", name, std::to_string(kStatus)});
    gStarted[slot] = c.pid;
    std::string line;
    if (!ReadLine(c.out, line, Clock::now() + kWait) || line != "ready") Fail(program + " is not the primary");
    return c;
}

std::string gSelf;

double InFreshProcess(const Mode& mode, const std::string& name)
{
    Child c = Spawn({gSelf, "--sample", mode.name, name});
    gStarted[kSample] = c.pid;
    const auto deadline = Clock::now() + kWait;
    std::string line;
    const bool read = ReadLine(c.out, line, deadline);
    close(c.in);
    close(c.out);
    const int status = Reap(c.pid, deadline);
    gStarted[kSample] = 0;
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail(std::string(mode.name) + " failed in a fresh process");
    return std::strtod(line.c_str(), nullptr);
}

// ---- comparison -------------------------------------------------------------

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::max<std::size_t>(rank, 1) - 1];
}

struct Comparison {
    Samples library, gapp;
    std::vector<double> ratios;  // GApplication ÷ library, medians, one a block
};

// Given the sample's index, for the rows that want a fresh name each time.
using Sampler = std::function<double(int n)>;

// One sample, with the watchdog armed around it.
double Watched(const Sampler& s, int n)
{
    alarm(kWatchdogSeconds);
    const double v = s(n);
    alarm(0);
    return v;
}

Comparison Compare(int pairs, int blocks, const Sampler& library, const Sampler& gapp)
{
    int n = 0;
    const auto timed = [&n](const Sampler& s) { return Watched(s, n++); };
    for (int i = 0; i < 5; ++i) {
        timed(library);
        timed(gapp);
    }
    Comparison c;
    for (int b = 0; b < blocks; ++b) {
        Samples l, g;
        for (int i = 0; i < pairs; ++i) {
            if (i % 2 == 0) {
                l.Add(timed(library));
                g.Add(timed(gapp));
            } else {
                g.Add(timed(gapp));
                l.Add(timed(library));
            }
        }
        c.ratios.push_back(g.Median() / l.Median());
        c.library.values.insert(c.library.values.end(), l.values.begin(), l.values.end());
        c.gapp.values.insert(c.gapp.values.end(), g.values.begin(), g.values.end());
    }
    return c;
}

void PrintRow(const std::string& what, const Comparison& c)
{
    const auto cell = [](const Samples& s) {
        return Fixed(s.Median(), "µs") + " (p90 " + Fixed(Percentile(s.values, 0.9), "µs") + ")";
    };
    const double ratio = c.gapp.Median() / c.library.Median();
    const double ratio90 = Percentile(c.gapp.values, 0.9) / Percentile(c.library.values, 0.9);
    std::string each;
    for (double r : c.ratios) {
        char one[32];
        std::snprintf(one, sizeof one, "%s%.1f", each.empty() ? "" : ", ", r);
        each += one;
    }
    const auto [lo, hi] = std::minmax_element(c.ratios.begin(), c.ratios.end());
    char ratios[256];
    std::snprintf(ratios, sizeof ratios, "%.1f× (p90 %.1f×); per block %.1f–%.1f× (%s)", ratio, ratio90, *lo, *hi,
                  each.c_str());
    const bool met = ratio >= 10 && *lo >= 10;
    std::printf("| %s | %s | %s | %s | %s | %s | ≥ 10× (medians, every block): %s |\n", what.c_str(),
                cell(c.library).c_str(), c.library.Spread("µs").c_str(), cell(c.gapp).c_str(),
                c.gapp.Spread("µs").c_str(), ratios, met ? "met" : "not met");
}

// ---- whole processes ----------------------------------------------------------

// The CPU time (user and system) of the last whole process.
double gCpu = 0;

// A process as a user starts it, timed from spawn to its exit as its parent
// sees it (CLOCK_MONOTONIC; steady_clock is that clock): the exec, the
// dynamic loader, everything the program does, its exit. Its output goes
// to /dev/null, its errors to ours.
double WholeProcess(std::vector<char*>& argv, int expected)
{
    static const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, null, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, null, STDOUT_FILENO);
    pid_t pid = -1;
    const auto t0 = Clock::now();
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    if (rc == 0) gStarted[kSample] = pid;
    int status = 0;
    rusage usage{};
    while (rc == 0 && wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const auto t1 = Clock::now();
    const auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
    gCpu = us(usage.ru_utime) + us(usage.ru_stime);
    gStarted[kSample] = 0;
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) Fail(std::string("cannot start ") + argv[0] + ": " + std::strerror(rc));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expected)
        Fail(std::string(argv[0]) + " " + argv[1] + " ended with " +
             (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                : "signal " + std::to_string(WTERMSIG(status))) +
             ", not " + std::to_string(expected));
    return Us(t0, t1);
}

// A command line, its strings owned here, as posix_spawn wants it.
struct CommandLine {
    std::vector<std::string> strings;
    std::vector<char*> argv;
    explicit CommandLine(std::vector<std::string> s) : strings(std::move(s))
    {
        for (std::string& a : strings) argv.push_back(a.data());
        argv.push_back(nullptr);
    }
};

// Three contenders in rounds of one sample each, the order turning through
// all six permutations, so that a change in load or a warm cache favours
// none; each block gives one median per contender.
struct Contest {
    std::vector<Samples> all, cpu;
    std::vector<std::vector<double>> blocks;  // [block][contender]: median
    std::vector<std::string> disturbed;       // blocks run again, and why
};

// The contenders of every race, in this order.
constexpr const char* kContenders[] = {"library", "bare", "GApplication"};
constexpr int kOrders[6][3] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}};

Contest Race(int rounds, int blocks, const std::vector<Sampler>& contenders)
{
    int n = 0;
    const auto timed = [&n](const Sampler& s) { return Watched(s, n++); };
    for (int i = 0; i < 3; ++i)
        for (const Sampler& s : contenders) timed(s);
    // [contender]: its times, then (at contenders.size() + contender) its CPU.
    const auto block = [&] {
        std::vector<Samples> b(2 * contenders.size());
        for (int i = 0; i < rounds; ++i)
            for (int k : kOrders[i % 6]) {
                const auto at = static_cast<std::size_t>(k);
                b[at].Add(timed(contenders[at]));
                b[contenders.size() + at].Add(gCpu);
            }
        return b;
    };
    std::vector<std::vector<Samples>> done;
    for (int b = 0; b < blocks; ++b) done.push_back(block());
    // A block that another program's burst hit: some contender's median
    // moved by more than a quarter from where its other blocks put it (a
    // block's median against the median of the other blocks' medians).
    // It is run again (twice at most); the table keeps the last run.
    Contest c;
    const auto medianOfBlocks = [&](std::size_t k, std::size_t except) {
        std::vector<double> m;
        for (std::size_t b = 0; b < done.size(); ++b)
            if (b != except) m.push_back(done[b][k].Median());
        std::sort(m.begin(), m.end());
        return m.empty() ? 0.0 : m.size() % 2 ? m[m.size() / 2] : (m[m.size() / 2 - 1] + m[m.size() / 2]) / 2;
    };
    for (std::size_t b = 0; done.size() > 1 && b < done.size(); ++b)
        for (int again = 0; again < 2; ++again) {
            std::string why;
            for (std::size_t k = 0; k < contenders.size(); ++k) {
                const double here = done[b][k].Median(), usual = medianOfBlocks(k, b);
                if (usual > 0 && std::fabs(here / usual - 1) > 0.25) {
                    char one[96];
                    std::snprintf(one, sizeof one, "%s%s %.0f µs against %.0f µs", why.empty() ? "" : ", ",
                                  k < std::size(kContenders) ? kContenders[k] : "?", here, usual);
                    why += one;
                }
            }
            if (why.empty()) break;
            c.disturbed.push_back("block " + std::to_string(b + 1) + " (" + why + ")");
            done[b] = block();
        }
    c.all.resize(contenders.size());
    c.cpu.resize(contenders.size());
    for (const auto& b : done) {
        std::vector<double> medians;
        for (std::size_t k = 0; k < contenders.size(); ++k) {
            medians.push_back(b[k].Median());
            c.all[k].values.insert(c.all[k].values.end(), b[k].values.begin(), b[k].values.end());
            const Samples& cpu = b[contenders.size() + k];
            c.cpu[k].values.insert(c.cpu[k].values.end(), cpu.values.begin(), cpu.values.end());
        }
        c.blocks.push_back(medians);
    }
    return c;
}

// The ratio a / b of the contenders' medians, overall and per block, and
// whether it stays within the goal (at most, or at least, goal) everywhere.
std::string Ratio(const Contest& c, std::size_t a, std::size_t b, double goal, bool atMost, bool& met)
{
    const double overall = c.all[a].Median() / c.all[b].Median();
    std::string each;
    double lo = overall, hi = overall;
    met = atMost ? overall <= goal : overall >= goal;
    for (const auto& block : c.blocks) {
        const double r = block[a] / block[b];
        lo = std::min(lo, r);
        hi = std::max(hi, r);
        met = met && (atMost ? r <= goal : r >= goal);
        char one[32];
        std::snprintf(one, sizeof one, "%s%.2f", each.empty() ? "" : ", ", r);
        each += one;
    }
    char out[256];
    std::snprintf(out, sizeof out, "%.2f× (blocks %s)", overall, each.c_str());
    return out;
}

std::string WholeCell(const Samples& s, const Samples& cpu)
{
    char out[192];
    std::snprintf(out, sizeof out, "%.2f ms (p90 %.2f; %.2f–%.2f ms, n=%zu); CPU %.2f ms", s.Median() / 1000,
                  Percentile(s.values, 0.9) / 1000, s.Min() / 1000, s.Max() / 1000, s.values.size(),
                  cpu.Median() / 1000);
    return out;
}

// Contenders 0, 1, 2: the library, the bare program, GApplication. A
// bareGoal of 0: no goal against the bare program.
void PrintWholeRow(const std::string& what, const Contest& c, double bareGoal, std::vector<std::string>& notes)
{
    bool bareMet = true, gappMet = true;
    const std::string bare = Ratio(c, 0, 1, bareGoal > 0 ? bareGoal : 1e9, true, bareMet);
    const std::string gapp = Ratio(c, 2, 0, 3, false, gappMet);
    char goals[160] = "";
    if (bareGoal > 0) std::snprintf(goals, sizeof goals, "≤ %.2f× bare: %s; ", bareGoal, bareMet ? "met" : "not met");
    std::printf("| %s | %s | %s | %s | %s | %s | %s≥ 3× GApplication ÷ library: %s |\n", what.c_str(),
                WholeCell(c.all[0], c.cpu[0]).c_str(), WholeCell(c.all[1], c.cpu[1]).c_str(),
                WholeCell(c.all[2], c.cpu[2]).c_str(), bare.c_str(),
                gapp.c_str(), goals, gappMet ? "met" : "not met");
    for (const std::string& d : c.disturbed) notes.push_back(what + ": " + d);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--sample") == 0) {
        alarm(static_cast<unsigned>(kWait.count()));
        for (const Mode& mode : kModes)
            if (mode.name == std::string(argv[2])) {
                std::printf("%.3f\n", mode.run(argv[3]));
                return 0;
            }
        return 2;
    }
    // --whole: only the whole-process rows (for working on them).
    const bool wholeOnly = argc > 1 && std::strcmp(argv[1], "--whole") == 0;
    if (wholeOnly) {
        --argc;
        ++argv;
    }
    if (argc != 7) {
        std::fprintf(stderr, "usage: library_bench [--whole] LIBRARY-PEER GAPP-PEER BARE-PEER RUNS BLOCKS BUS-FOLDER\n");
        return 2;
    }
    const std::string libraryPeer = argv[1], gappPeer = argv[2], barePeer = argv[3];
    const int runs = std::max(1, std::atoi(argv[4])), blocks = std::max(1, std::atoi(argv[5]));
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) Fail("cannot find this program");
    gSelf.assign(self, static_cast<std::size_t>(length));
    std::signal(SIGALRM, OnWatchdog);
    std::signal(SIGPIPE, SIG_IGN);

    Child bus = StartBus(argv[6]);
    const std::string prefix = "bench.p" + std::to_string(getpid());
    const auto freshName = [&prefix](int n) { return prefix + ".acquire.n" + std::to_string(n); };
    const Mode& acquireLibrary = kModes[0];
    const Mode& acquireGApp = kModes[1];
    const Mode& handOverLibrary = kModes[2];
    const Mode& handOverGApp = kModes[3];
    const int freshPairs = runs * 5, warmPairs = runs * 10, wholeRounds = runs * 5;

    Comparison acquireFresh, acquireWarm, handOverFresh;
    if (!wholeOnly) {
        // Names of their own per sample: a GApplication's name is released
        // without waiting, and may still be held when the next sample asks.
        acquireFresh = Compare(
            freshPairs, blocks, [&](int n) { return InFreshProcess(acquireLibrary, freshName(n) + "f"); },
            [&](int n) { return InFreshProcess(acquireGApp, freshName(n) + "f"); });
        // Held here, the bus connection stays open between the samples: GIO
        // keeps its shared connection only while somebody holds it, and would
        // otherwise connect again for some samples and not for others.
        GError* error = nullptr;
        GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!connection) Fail("cannot connect to the private session bus: " + std::string(error->message));
        acquireWarm = Compare(
            warmPairs, blocks, [&](int n) { return acquireLibrary.run(freshName(n)); },
            [&](int n) { return acquireGApp.run(freshName(n)); });
        g_object_unref(connection);
    }

    // Whole processes: the acquire of a program that takes a fresh name as
    // the primary and ends.
    const std::vector<std::string> peers = {libraryPeer, barePeer, gappPeer};
    std::vector<Sampler> acquirers;
    for (const std::string& peer : peers)
        acquirers.push_back([&peer, &freshName](int n) {
            CommandLine line({peer, "acquire", freshName(n) + "w"});
            return WholeProcess(line.argv, 0);
        });
    const Contest acquireWhole = Race(wholeRounds, blocks, acquirers);

    // Fresh processes only: GApplication's secondary exports its command
    // line's callback object at one fixed path and never takes it back, so a
    // process can forward one command line per bus connection.
    const std::string handOverName = prefix + ".handover";
    Child libraryPrimary = StartPeer(kLibraryPeer, libraryPeer, handOverName);
    Child gappPrimary = StartPeer(kGAppPeer, gappPeer, handOverName);
    Child barePrimary = StartPeer(kBarePeer, barePeer, handOverName);
    if (!wholeOnly)
        handOverFresh = Compare(
            freshPairs, blocks, [&](int) { return InFreshProcess(handOverLibrary, handOverName); },
            [&](int) { return InFreshProcess(handOverGApp, handOverName); });
    // A later copy with 10 bytes of arguments, and with 1 MiB of them (16
    // of 64 KiB: one argument may hold at most 128 KiB).
    std::vector<CommandLine> small, large;
    for (const std::string& peer : peers) {
        small.emplace_back(std::vector<std::string>{peer, "send", handOverName, "0123456789"});
        std::vector<std::string> big = {peer, "send", handOverName};
        for (int i = 0; i < 16; ++i) big.push_back(std::string(64 * 1024, static_cast<char>('a' + i)));
        large.emplace_back(std::move(big));
    }
    const auto senders = [](std::vector<CommandLine>& lines) {
        std::vector<Sampler> out;
        for (CommandLine& line : lines) out.push_back([&line](int) { return WholeProcess(line.argv, kStatus); });
        return out;
    };
    const Contest smallWhole = Race(wholeRounds, blocks, senders(small));
    const Contest largeWhole = Race(wholeRounds, blocks, senders(large));
    Stop(kLibraryPeer, libraryPrimary);
    Stop(kGAppPeer, gappPrimary);
    Stop(kBarePeer, barePrimary);
    StopBus(bus);

    std::printf(
        "| whole process, spawn → exit as its parent sees it | library: median (p90; min–max) | bare socket "
        "program | GApplication | library ÷ bare | GApplication ÷ library | goal (medians, every block) "
        "|\n|---|---|---|---|---|---|---|\n");
    std::vector<std::string> notes;
    PrintWholeRow("hand-over with its exit status, 10 B of arguments", smallWhole, 1.15, notes);
    PrintWholeRow("hand-over with its exit status, 1 MiB of arguments", largeWhole, 1.3, notes);
    PrintWholeRow("acquire: a process that takes a fresh name as the primary and ends", acquireWhole, 0, notes);
    std::printf("\n");
    for (const std::string& note : notes) std::printf("- run again, disturbed: %s\n", note.c_str());
    if (wholeOnly) return 0;
    std::printf(
        "\n| inside the process | library: median (p90) | spread | GApplication: median (p90) | spread | "
        "GApplication ÷ library | goal |\n|---|---|---|---|---|---|---|\n");
    PrintRow("primary's acquire, in a fresh process each time (GApplication connects to the bus)", acquireFresh);
    PrintRow("secondary's hand-over round trip to a primary process, in a fresh process each time", handOverFresh);
    PrintRow("primary's acquire, warm loop in one process (GApplication's bus connection already open)", acquireWarm);
    return 0;
}
