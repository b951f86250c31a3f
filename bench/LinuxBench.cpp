// SPDX-License-Identifier: MIT
// Times what a user waits for, from outside, as a peer client of the X server
// sees it, each figure beside a peer that does the same without the guard:
//   - first copy: exec → main form mapped, and peak RSS, against a bare GTK
//     program with the same form;
//   - second copy: exec → dialog mapped, against the bare GTK program showing
//     the same form and dialog;
//   - hand-over: OK → first copy active, with the first copy minimized and
//     with it covered by another program's active window, against a control
//     that does no hand-over: the bare dialog program, after whose OK this
//     harness itself restores and activates the first copy as soon as the
//     dialog is gone (the window manager's share of the work);
//   - inside the real application (a copy linked with timing shims): the
//     guard check of a first copy, and ActivatePrevInstance of a second copy:
//     the activation request's round trip over the user's socket to the real
//     first copy until it reports its form active. 10,000 other top-level
//     windows stay present, to show that they no longer cost anything (the
//     Linux build does not enumerate windows).
// Windows are seen through X events (CreateNotify, MapNotify, PropertyNotify
// on the root and on every new window): the harness sleeps in poll() and
// looks only when the server says something changed. Each comparison runs
// as blocks of A B B A pairs after warm-up runs; each block gives one ratio,
// and the spread of the ratios over the blocks is reported.
//     linux_bench APP BARE-GTK TIMED-APP RUNS BLOCKS [FLOOR-PEER]
// Only the first copy's rows of a toolkit helper's program against the bare
// program of its toolkit (GTK 4):
//     linux_bench --first-copy GUARDED BARE PEER-NAME RUNS BLOCKS
#include "Stats.h"

#include "XPeer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

Display* gDisplay = nullptr;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

int IgnoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

Window Root()
{
    return DefaultRootWindow(gDisplay);
}

// QUIRK: wakes openbox, which can sit on map requests it has read (see the
// end-to-end driver); sent only when nothing has happened for 100 ms.
void Nudge()
{
    static long n = 0;
    ++n;
    XChangeProperty(gDisplay, Root(), A("_BENCH_NUDGE"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&n), 1);
    XFlush(gDisplay);
}

// Windows that were unmapped or destroyed since the last Forget.
std::vector<Window> gGone;

// Every event is only a reason to look again; new windows are watched for
// their own property and map changes from their creation on.
void DrainEvents()
{
    while (XPending(gDisplay)) {
        XEvent e;
        XNextEvent(gDisplay, &e);
        if (e.type == CreateNotify)
            XSelectInput(gDisplay, e.xcreatewindow.window, PropertyChangeMask | StructureNotifyMask);
        if (e.type == UnmapNotify) gGone.push_back(e.xunmap.window);
        if (e.type == DestroyNotify) gGone.push_back(e.xdestroywindow.window);
    }
}

bool Gone(Window w)
{
    return std::find(gGone.begin(), gGone.end(), w) != gGone.end();
}

// Waits for pred, looking after each batch of X events or the end of a child
// (pidfd), with a deadline.
bool Wait(const std::function<bool()>& pred, int pidfd = -1, int ms = 30000)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        DrainEvents();
        if (pred()) return true;
        if (Clock::now() > end) return false;
        pollfd fds[2] = {{ConnectionNumber(gDisplay), POLLIN, 0}, {pidfd, POLLIN, 0}};
        if (poll(fds, pidfd >= 0 ? 2 : 1, 100) == 0) Nudge();
    }
}

struct Child {
    pid_t pid = -1;
    int pidfd = -1;
    bool exited = false;

    bool Exited()
    {
        int status = 0;
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        return exited;
    }
    void Stop()
    {
        if (pid <= 0) return;
        if (!Exited()) {
            kill(pid, SIGTERM);
            if (!Wait([&] { return Exited(); }, pidfd, 5000)) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        if (pidfd >= 0) close(pidfd);
        pid = -1;
        pidfd = -1;
    }
};

// extraEnv: NAME=VALUE entries that add to or replace the harness's own.
Child Spawn(const std::string& exe, std::vector<std::string> args = {}, std::vector<std::string> extraEnv = {})
{
    args.insert(args.begin(), exe);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto replaced = [&](const char* e) {
        for (const auto& x : extraEnv)
            if (x.compare(0, x.find('=') + 1, e, 0, std::strcspn(e, "=") + 1) == 0) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!replaced(*e)) envp.push_back(*e);
    for (auto& x : extraEnv) envp.push_back(x.data());
    envp.push_back(nullptr);
    Child c;
    if (posix_spawn(&c.pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
    c.pidfd = c.pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, c.pid, 0)) : -1;
    return c;
}

// A managed window of pid, of the given type, in the Normal state.
Window Client(pid_t pid, const char* type)
{
    for (unsigned long w : Longs(Root(), "_NET_CLIENT_LIST", XA_WINDOW))
        if (Long(w, "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(pid) &&
            Long(w, "_NET_WM_WINDOW_TYPE", XA_ATOM) == A(type) && Long(w, "WM_STATE", A("WM_STATE")) == NormalState)
            return w;
    return 0;
}

Window Active()
{
    return Long(Root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
}

void Activate(Window w)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = A("_NET_ACTIVE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // a pager: always honoured
    XSendEvent(gDisplay, Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(gDisplay);
}

void PressReturn(Window w)
{
    XSetInputFocus(gDisplay, w, RevertToParent, CurrentTime);
    const KeyCode code = XKeysymToKeycode(gDisplay, XK_Return);
    XTestFakeKeyEvent(gDisplay, code, True, CurrentTime);
    XTestFakeKeyEvent(gDisplay, code, False, CurrentTime);
    XFlush(gDisplay);
}

long PeakRssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The application window of pid (a child of a root, on any screen,
// publishing a main form).
Window AppWindowOf(pid_t pid)
{
    Window found = 0;
    for (int screen = 0; screen < ScreenCount(gDisplay) && !found; ++screen) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(gDisplay, RootWindow(gDisplay, screen), &root, &parent, &children, &n)) continue;
        for (unsigned int i = n; i > 0 && !found; --i)
            if (Long(children[i - 1], "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(pid) &&
                Long(children[i - 1], "_PLATFORM_MAIN_FORM", XA_WINDOW))
                found = children[i - 1];
        XFree(children);
    }
    return found;
}

// A mapped dialog of pid on a screen that no window manager manages (no
// client list there): a child of that screen's root.
Window UnmanagedDialog(pid_t pid, int screen)
{
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned int n = 0;
    if (!XQueryTree(gDisplay, RootWindow(gDisplay, screen), &root, &parent, &children, &n)) return 0;
    for (unsigned int i = n; i > 0 && !found; --i) {
        XWindowAttributes a{};
        if (Long(children[i - 1], "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(pid) &&
            Long(children[i - 1], "_NET_WM_WINDOW_TYPE", XA_ATOM) == A("_NET_WM_WINDOW_TYPE_DIALOG") &&
            XGetWindowAttributes(gDisplay, children[i - 1], &a) && a.map_state == IsViewable)
            found = children[i - 1];
    }
    XFree(children);
    return found;
}

// The close request as the guard sends it, so that the copy ends normally.
void CloseApp(Child& c)
{
    const Window app = AppWindowOf(c.pid);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = app;
    e.xclient.message_type = A("_PLATFORM_MESSAGE");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 0x0112;  // WM_SYSCOMMAND
    e.xclient.data.l[1] = 0xF060;  // SC_CLOSE
    if (app) XSendEvent(gDisplay, app, False, NoEventMask, &e);
    XFlush(gDisplay);
    Wait([&] { return c.Exited(); }, c.pidfd, 5000);
    c.Stop();
}

bool Marked(pid_t pid)
{
    const Window app = AppWindowOf(pid);
    return app && Long(app, "HogeHogeApp123", XA_CARDINAL) == 1111;
}

// One comparison: each block runs `runs` pairs A B / B A alternately, after
// two warm-up runs of each; a run returns its figure, or a negative value.
struct Comparison {
    Comparison(std::string what, std::string unit, std::string goal, bool difference = false)
        : what(std::move(what)), unit(std::move(unit)), goal(std::move(goal)), difference(difference)
    {
    }
    std::string what, unit, goal;
    bool difference;  // the goal is about A − B, not A / B
    Samples a, b;
    std::vector<double> blockFigures;
};

bool Compare(Comparison& c, int runs, int blocks, const std::function<double()>& runA,
             const std::function<double()>& runB)
{
    for (int w = 0; w < 2; ++w)
        if (runA() < 0 || runB() < 0) return false;
    for (int block = 0; block < blocks; ++block) {
        Samples a, b;
        for (int i = 0; i < runs; ++i) {
            const bool aFirst = i % 2 == 0;
            const double x = aFirst ? runA() : runB();
            const double y = aFirst ? runB() : runA();
            if (x < 0 || y < 0) return false;
            (aFirst ? a : b).Add(x);
            (aFirst ? b : a).Add(y);
        }
        c.blockFigures.push_back(c.difference ? a.Median() - b.Median() : a.Median() / b.Median());
        for (double v : a.values) c.a.Add(v);
        for (double v : b.values) c.b.Add(v);
    }
    return true;
}

void Print(const Comparison& c)
{
    double lo = 1e300, hi = -1e300;
    std::string each;
    char buf[64];
    for (double f : c.blockFigures) {
        lo = std::min(lo, f);
        hi = std::max(hi, f);
        if (c.difference)
            std::snprintf(buf, sizeof buf, "%s%+.1f", each.empty() ? "" : ", ", f);
        else
            std::snprintf(buf, sizeof buf, "%s%.3f", each.empty() ? "" : ", ", f);
        each += buf;
    }
    if (c.difference)
        std::snprintf(buf, sizeof buf, "%+.1f … %+.1f %s", lo, hi, c.unit.c_str());
    else
        std::snprintf(buf, sizeof buf, "%.3f–%.3f×", lo, hi);
    std::printf("| %s | %s | %s | %s | %s | %s (%s) | %s |\n", c.what.c_str(),
                Fixed(c.a.Median(), c.unit.c_str()).c_str(), c.a.Spread(c.unit.c_str()).c_str(),
                Fixed(c.b.Median(), c.unit.c_str()).c_str(), c.b.Spread(c.unit.c_str()).c_str(), buf, each.c_str(),
                c.goal.c_str());
}

// A first copy: exec → its main form mapped (a normal window of its pid that
// the window manager manages), and its peak RSS once settled; a guarded one
// of the application is also waited for until it has marked its window.
double FirstCopy(const std::string& exe, bool guarded, Samples& memory)
{
    constexpr int kSettleMs = 500;
    const auto t0 = Clock::now();
    Child c = Spawn(exe);
    if (!Wait([&] { return Client(c.pid, "_NET_WM_WINDOW_TYPE_NORMAL") != 0; }, c.pidfd)) return -1.0;
    const auto shown = Clock::now();
    const double ms = Ms(t0, shown);
    if (guarded) Wait([&] { return Marked(c.pid); }, c.pidfd);
    // Both read at the same moment after the map, once the first drawing
    // (which loads fonts and glyphs, and still grows the peak for a few
    // hundred milliseconds) is done.
    Wait([&] { return Clock::now() - shown > std::chrono::milliseconds(kSettleMs); }, c.pidfd);
    memory.Add(PeakRssKb(c.pid) / 1024.0);
    c.Stop();
    return ms;
}

// The first copy's rows, exec → main form mapped and peak RSS, of `app`
// against `bare` (called `peer` in the rows), from the same runs.
bool FirstCopyRows(const std::string& app, bool marked, const std::string& bare, const std::string& peer, int runs,
                   int blocks, std::vector<Comparison>& rows)
{
    Comparison mapped{"first copy: exec → main form mapped (peer: " + peer + ")", "ms", "≤ 1.03×"};
    Comparison rss{"first copy: peak RSS 500 ms after the map (peer: " + peer + ")", "MiB", "≤ 1.03×"};
    Samples rssA, rssB;
    if (!Compare(
            mapped, runs, blocks, [&] { return FirstCopy(app, marked, rssA); },
            [&] { return FirstCopy(bare, false, rssB); }))
        return false;
    // The memory of the same runs, in the same blocks (warm-up runs left out).
    for (int block = 0; block < blocks; ++block) {
        Samples a, b;
        for (int i = 0; i < runs; ++i) {
            a.Add(rssA.values[2 + block * runs + i]);
            b.Add(rssB.values[2 + block * runs + i]);
        }
        rss.blockFigures.push_back(a.Median() / b.Median());
        for (double v : a.values) rss.a.Add(v);
        for (double v : b.values) rss.b.Add(v);
    }
    rows.push_back(mapped);
    rows.push_back(rss);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool firstCopyOnly = argc == 7 && std::strcmp(argv[1], "--first-copy") == 0;
    if ((argc != 6 && argc != 7) || (argc == 7 && std::strncmp(argv[1], "--", 2) == 0 && !firstCopyOnly)) {
        std::fprintf(stderr,
                     "usage: linux_bench APP BARE-GTK TIMED-APP RUNS BLOCKS [FLOOR-PEER]\n"
                     "       linux_bench --first-copy GUARDED BARE PEER-NAME RUNS BLOCKS\n");
        return 2;
    }
    const std::string app = argv[1], bare = argv[2], timed = argv[3], floorPeer = argc == 7 ? argv[6] : "";
    const int runs = std::atoi(argv[4]), blocks = std::atoi(argv[5]);
    gDisplay = XOpenDisplay(nullptr);
    if (!gDisplay) return 2;
    XSetErrorHandler(IgnoreErrors);
    XSelectInput(gDisplay, Root(), SubstructureNotifyMask | PropertyChangeMask);
    std::vector<Comparison> rows;
    if (firstCopyOnly) {
        // A toolkit helper's first copy against the bare program of its
        // toolkit: the same program, the helper compiled in or not.
        if (!FirstCopyRows(argv[2], false, argv[3], argv[4], std::atoi(argv[5]), std::atoi(argv[6]), rows)) return 1;
        std::printf(
            "| measure | through the helper | spread | bare | spread | ratio per block: range (each) | goal |\n");
        std::printf("|---|---|---|---|---|---|---|\n");
        for (const auto& r : rows) Print(r);
        return 0;
    }

    // First copy: exec → main form mapped; peak RSS once settled.
    if (!FirstCopyRows(app, true, bare, "bare GTK, same form", runs, blocks, rows)) return 1;
    if (!floorPeer.empty()) {
        // What the application must do on the way to its form, done by the
        // bare peer: against the application, and against the bare peer.
        Samples ignored;
        Comparison againstFloor{
            "first copy: exec → main form mapped (peer: the floor peer, bare GTK that also makes "
            "the application's unmapped windows, icons and frame-extents wait)",
            "ms", "–"};
        Comparison floorCost{"floor: the floor peer (first column) against bare GTK, exec → main form mapped", "ms",
                             "–"};
        if (!Compare(
                againstFloor, runs, blocks, [&] { return FirstCopy(app, true, ignored); },
                [&] { return FirstCopy(floorPeer, false, ignored); }) ||
            !Compare(
                floorCost, runs, blocks, [&] { return FirstCopy(floorPeer, false, ignored); },
                [&] { return FirstCopy(bare, false, ignored); }))
            return 1;
        rows.push_back(againstFloor);
        rows.push_back(floorCost);
    }

    // Second copy: exec → dialog mapped, a first copy running.
    Child first = Spawn(app);
    if (!Wait([&] { return Marked(first.pid) && Client(first.pid, "_NET_WM_WINDOW_TYPE_NORMAL"); }, first.pidfd))
        return 1;
    const Window firstMain = Long(AppWindowOf(first.pid), "_PLATFORM_MAIN_FORM", XA_WINDOW);
    XSelectInput(gDisplay, firstMain, PropertyChangeMask | StructureNotifyMask);

    Comparison dialog{"second copy: exec → dialog mapped (peer: bare GTK, same form and dialog)", "ms", "≤ 1.05×"};
    auto secondCopy = [&](const std::string& exe, std::vector<std::string> args) {
        const auto t0 = Clock::now();
        Child c = Spawn(exe, args);
        Window box = 0;
        if (!Wait([&] { return (box = Client(c.pid, "_NET_WM_WINDOW_TYPE_DIALOG")) != 0; }, c.pidfd)) return -1.0;
        const double ms = Ms(t0, Clock::now());
        PressReturn(box);
        Wait([&] { return c.Exited(); }, c.pidfd);
        c.Stop();
        return ms;
    };
    if (!Compare(
            dialog, runs, blocks, [&] { return secondCopy(app, {}); }, [&] { return secondCopy(bare, {"--dialog"}); }))
        return 1;
    rows.push_back(dialog);

    // Hand-over, in the two scenes where it has work to do. Another program's
    // window is active before each run, so that the window manager's focus
    // fallback never hands the first copy the focus by itself.
    const Window cover = XCreateSimpleWindow(gDisplay, Root(), 0, 0, 1280, 1024, 0, 0, 0);
    XStoreName(gDisplay, cover, "cover");
    XMapWindow(gDisplay, cover);
    XFlush(gDisplay);
    for (const bool minimized : {true, false}) {
        auto scene = [&] {
            if (minimized) {
                Activate(firstMain);
                Wait([&] { return Active() == firstMain; });
                XIconifyWindow(gDisplay, firstMain, DefaultScreen(gDisplay));
                XFlush(gDisplay);
                Wait([&] { return Long(firstMain, "WM_STATE", A("WM_STATE")) == IconicState; });
            }
            Activate(cover);
            return Wait([&] { return Active() == cover; });
        };
        auto handOver = [&](bool guarded) {
            if (!scene()) return -1.0;
            Child c = guarded ? Spawn(app) : Spawn(bare, {"--dialog"});
            Window box = 0;
            if (!Wait([&] { return (box = Client(c.pid, "_NET_WM_WINDOW_TYPE_DIALOG")) != 0; }, c.pidfd)) return -1.0;
            XSelectInput(gDisplay, box, PropertyChangeMask | StructureNotifyMask);
            gGone.clear();
            PressReturn(box);
            const auto ok = Clock::now();
            bool handed = guarded;
            const bool active = Wait(
                [&] {
                    // The control: restore and activate as soon as the dialog
                    // unmaps, which is when the guard would start its work.
                    if (!handed && (c.Exited() || Gone(box))) {
                        handed = true;
                        if (minimized) XMapWindow(gDisplay, firstMain);
                        Activate(firstMain);
                    }
                    return Active() == firstMain && Long(firstMain, "WM_STATE", A("WM_STATE")) == NormalState;
                },
                c.pidfd);
            const double ms = Ms(ok, Clock::now());
            Wait([&] { return c.Exited(); }, c.pidfd);
            c.Stop();
            return active ? ms : -1.0;
        };
        Comparison row{std::string("OK → first copy active, first copy ") +
                           (minimized ? "minimized" : "covered by another program's active window") +
                           " (control: no hand-over, the harness activates it once the dialog is gone)",
                       "ms", "≤ control + 3 ms and < 8 ms", true};
        if (!Compare(
                row, runs, blocks, [&] { return handOver(true); }, [&] { return handOver(false); }))
            return 1;
        rows.push_back(row);
    }
    XDestroyWindow(gDisplay, cover);
    first.Stop();

    std::printf(
        "| measure | guarded app | spread | peer or control | spread | ratio (or difference) per block: range (each) | "
        "goal |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const auto& r : rows) Print(r);

    // Inside the real application: the guard check of first copies, and the
    // activation round trip of second copies with 10,000 other top-level
    // windows present. Once on the managed screen, and once on the server's
    // second screen, which no window manager manages: there nothing the
    // window manager does for the copy's new windows (it takes them under
    // management with the server grabbed) is queued before the guard's work.
    // The first copy that answers the activations stays on the managed
    // screen (the socket is the user's, whatever the display), so there the
    // window manager still does its share of bringing that form forward.
    const std::string timings = "/tmp/guard-timing-" + std::to_string(getpid());
    const std::string env = "GUARD_TIMING_FILE=" + timings;
    // ":N" or ":N.S" (or "host:N.S") to ":N.1".
    std::string unmanagedDisplay = DisplayString(gDisplay);
    const auto dot = unmanagedDisplay.find('.', unmanagedDisplay.rfind(':'));
    if (dot != std::string::npos) unmanagedDisplay.erase(dot);
    unmanagedDisplay += ".1";
    const bool haveUnmanaged =
        ScreenCount(gDisplay) > 1 && !Long(RootWindow(gDisplay, 1), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    std::remove(timings.c_str());
    Samples check[2], activate[2];
    auto readTimings = [&](int screen) {
        std::ifstream in(timings);
        std::string kind;
        double us = 0;
        while (in >> kind >> us) {
            if (kind == "check")
                check[screen].Add(us);
            else if (kind == "activate")
                activate[screen].Add(us / 1000);
        }
        std::remove(timings.c_str());
    };
    auto envFor = [&](int screen) {
        std::vector<std::string> e{env};
        if (screen == 1) e.push_back("DISPLAY=" + unmanagedDisplay);
        return e;
    };
    const int screens = haveUnmanaged ? 2 : 1;
    for (int screen = 0; screen < screens; ++screen) {
        for (int i = 0; i < runs + 2; ++i) {
            Child c = Spawn(timed, {}, envFor(screen));
            Wait([&] { return Marked(c.pid) || c.Exited(); }, c.pidfd);
            CloseApp(c);
            if (i < 2) std::remove(timings.c_str());
        }
        readTimings(screen);
    }
    std::vector<Window> others;
    for (int i = 0; i < 10000; ++i) others.push_back(XCreateSimpleWindow(gDisplay, Root(), 0, 0, 1, 1, 0, 0, 0));
    XSync(gDisplay, False);
    DrainEvents();
    XSelectInput(gDisplay, Root(), NoEventMask);
    XSelectInput(gDisplay, Root(), SubstructureNotifyMask | PropertyChangeMask);
    Child timedFirst = Spawn(timed);
    Wait([&] { return Marked(timedFirst.pid); }, timedFirst.pidfd);
    for (int screen = 0; screen < screens; ++screen) {
        for (int i = 0; i < runs + 2; ++i) {
            Child c = Spawn(timed, {}, envFor(screen));
            Window box = 0;
            if (Wait(
                    [&] {
                        box = screen == 0 ? Client(c.pid, "_NET_WM_WINDOW_TYPE_DIALOG") : UnmanagedDialog(c.pid, 1);
                        return box != 0;
                    },
                    c.pidfd))
                PressReturn(box);
            Wait([&] { return c.Exited(); }, c.pidfd);
            c.Stop();
            if (i < 2) std::remove(timings.c_str());
        }
        readTimings(screen);
    }
    timedFirst.Stop();
    for (Window w : others) XDestroyWindow(gDisplay, w);
    XSync(gDisplay, False);

    std::printf("\n| inside the real application | median | spread | goal |\n|---|---|---|---|\n");
    const char* where[2] = {"", ", on a screen without a window manager (the floor)"};
    for (int screen = 0; screen < screens; ++screen)
        std::printf(
            "| guard check of a first copy (the name's acquire → mark: socket bound → SetPropA returned)%s | "
            "%s | %s | %s |\n",
            where[screen], Fixed(check[screen].Median(), "µs").c_str(), check[screen].Spread("µs").c_str(),
            screen == 0 ? "< 300 µs" : "–");
    const char* activateWhere[2] = {
        "",
        ", the second copy on a screen without a window manager (the first copy's form is still on the managed "
        "screen)"};
    for (int screen = 0; screen < screens; ++screen)
        std::printf(
            "| ActivatePrevInstance of a second copy: the activation request's round trip to the real first "
            "copy until its form is active (10,000 other top-level windows present, none enumerated)%s | "
            "%s | %s | %s |\n",
            activateWhere[screen], Fixed(activate[screen].Median(), "ms").c_str(),
            activate[screen].Spread("ms").c_str(), screen == 0 ? "< 3 ms" : "–");
    return 0;
}
