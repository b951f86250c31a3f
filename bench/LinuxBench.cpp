// Times what a user waits for, from outside, as the end-to-end driver sees
// it: the second copy (exec → dialog, OK → exit, OK → first copy active) and
// the first copy (exec → main window mapped, peak RSS), side by side with
// (a) a bare GTK program with the same form and dialog and (b) a
// GtkApplication whose second instance hands over on the session bus.
//     linux_bench APP BARE-GTK GAPP RUNS
#include "Stats.h"

#include "XPeer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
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

// A managed window of pid, of the given type, in the Normal state.
Window Client(pid_t pid, const char* type)
{
    for (unsigned long w : Longs(DefaultRootWindow(gDisplay), "_NET_CLIENT_LIST", XA_WINDOW))
        if (Long(w, "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(pid) &&
            Long(w, "_NET_WM_WINDOW_TYPE", XA_ATOM) == A(type) && Long(w, "WM_STATE", A("WM_STATE")) == NormalState)
            return w;
    return 0;
}

Window Active()
{
    return Long(DefaultRootWindow(gDisplay), "_NET_ACTIVE_WINDOW", XA_WINDOW);
}

// QUIRK: wakes openbox, which can sit on map requests it has read (see the
// end-to-end driver).
void Nudge()
{
    static long n = 0;
    ++n;
    XChangeProperty(gDisplay, DefaultRootWindow(gDisplay), A("_BENCH_NUDGE"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&n), 1);
    XFlush(gDisplay);
}

template <class Pred>
bool Wait(Pred pred, int ms = 30000)
{
    const auto start = Clock::now(), end = start + std::chrono::milliseconds(ms);
    auto nextNudge = start + std::chrono::milliseconds(100);
    while (!pred()) {
        const auto now = Clock::now();
        if (now > end) return false;
        // Only when something seems stuck: a nudge is work for the window manager.
        if (now > nextNudge) {
            Nudge();
            nextNudge = now + std::chrono::milliseconds(100);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

pid_t Spawn(const std::string& exe, std::vector<std::string> args = {})
{
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

bool Exited(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

void Stop(pid_t pid)
{
    kill(pid, SIGTERM);
    if (!Wait([&] { return Exited(pid); }, 5000)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

void PressReturn(Window w)
{
    XSetInputFocus(gDisplay, w, RevertToParent, CurrentTime);
    XSync(gDisplay, False);
    const KeyCode code = XKeysymToKeycode(gDisplay, XK_Return);
    XTestFakeKeyEvent(gDisplay, code, True, CurrentTime);
    XTestFakeKeyEvent(gDisplay, code, False, CurrentTime);
    XSync(gDisplay, False);
}

long PeakRssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

Window MainFormOf(pid_t pid)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(gDisplay, DefaultRootWindow(gDisplay), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i)
            if (Long(children[i], "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(pid))
                if (unsigned long form = Long(children[i], "_PLATFORM_MAIN_FORM", XA_WINDOW)) found = form;
        XFree(children);
    }
    return found;
}

bool Marked(pid_t pid)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    bool marked = false;
    if (XQueryTree(gDisplay, DefaultRootWindow(gDisplay), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i)
            if (Long(children[i], "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(pid) &&
                Long(children[i], "HogeHogeApp123", XA_CARDINAL) == 1111)
                marked = true;
        XFree(children);
    }
    return marked;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: linux_bench APP BARE-GTK GAPP RUNS\n");
        return 2;
    }
    const std::string app = argv[1], bare = argv[2], gapp = argv[3];
    const int runs = std::atoi(argv[4]);
    gDisplay = XOpenDisplay(nullptr);
    if (!gDisplay) return 2;
    XSetErrorHandler(IgnoreErrors);

    // First copy: exec -> main window mapped, and peak RSS once settled.
    Samples firstMapped, bareMapped, firstRss, bareRss;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        pid_t p = Spawn(app);
        if (!Wait([&] { return Client(p, "_NET_WM_WINDOW_TYPE_NORMAL") != 0; })) return 1;
        firstMapped.Add(Ms(t0, Clock::now()));
        Wait([&] { return Marked(p); });
        firstRss.Add(PeakRssKb(p) / 1024.0);
        Stop(p);

        t0 = Clock::now();
        pid_t b = Spawn(bare);
        if (!Wait([&] { return Client(b, "_NET_WM_WINDOW_TYPE_NORMAL") != 0; })) return 1;
        bareMapped.Add(Ms(t0, Clock::now()));
        bareRss.Add(PeakRssKb(b) / 1024.0);
        Stop(b);
    }

    // Second copy, against a running first copy of each kind.
    Samples toDialog, bareToDialog, okToExit, bareOkToExit, okToActive, gappToExit, gappToActive;
    const pid_t first = Spawn(app);
    const pid_t primary = Spawn(gapp);
    if (!Wait([&] { return Marked(first) && Client(primary, "_NET_WM_WINDOW_TYPE_NORMAL"); })) return 1;
    const Window firstMain = MainFormOf(first);
    const Window primaryMain = Client(primary, "_NET_WM_WINDOW_TYPE_NORMAL");
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        pid_t s = Spawn(app);
        Window dialog = 0;
        if (!Wait([&] { return (dialog = Client(s, "_NET_WM_WINDOW_TYPE_DIALOG")) != 0; })) return 1;
        toDialog.Add(Ms(t0, Clock::now()));
        PressReturn(dialog);
        const auto ok = Clock::now();
        bool exited = false, active = false;
        Wait([&] {
            if (!exited && Exited(s)) {
                exited = true;
                okToExit.Add(Ms(ok, Clock::now()));
            }
            if (!active && Active() == firstMain) {
                active = true;
                okToActive.Add(Ms(ok, Clock::now()));
            }
            return exited && active;
        });

        t0 = Clock::now();
        pid_t b = Spawn(bare, {"--dialog"});
        if (!Wait([&] { return (dialog = Client(b, "_NET_WM_WINDOW_TYPE_DIALOG")) != 0; })) return 1;
        bareToDialog.Add(Ms(t0, Clock::now()));
        PressReturn(dialog);
        const auto bareOk = Clock::now();
        Wait([&] { return Exited(b); });
        bareOkToExit.Add(Ms(bareOk, Clock::now()));

        // Something else in front, so that the hand-over has work to do.
        XSetInputFocus(gDisplay, firstMain, RevertToParent, CurrentTime);
        XSync(gDisplay, False);
        t0 = Clock::now();
        pid_t g = Spawn(gapp);
        exited = active = false;
        Wait([&] {
            if (!exited && Exited(g)) {
                exited = true;
                gappToExit.Add(Ms(t0, Clock::now()));
            }
            if (!active && Active() == primaryMain) {
                active = true;
                gappToActive.Add(Ms(t0, Clock::now()));
            }
            return exited && active;
        });
        // Let the guarded first copy be active again, as at the start of a run.
        XSetInputFocus(gDisplay, firstMain, RevertToParent, CurrentTime);
        XSync(gDisplay, False);
    }
    Stop(first);
    Stop(primary);

    std::printf("| measure | guarded app | spread | peer | spread | ratio | goal |\n|---|---|---|---|---|---|---|\n");
    Row("first copy: exec → main window mapped (peer: bare GTK)", firstMapped, &bareMapped, "ms", "≤ 1.05×");
    Row("first copy: peak RSS (peer: bare GTK)", firstRss, &bareRss, "MiB", "≤ 1.05×");
    Row("second copy: exec → dialog shown (peer: bare GTK)", toDialog, &bareToDialog, "ms", "≤ 1.1×");
    Row("second copy: OK → exited (peer: bare GTK)", okToExit, &bareOkToExit, "ms", "–");
    Row("second copy: OK → first copy active", okToActive, nullptr, "ms", "< 10 ms");
    Row("GtkApplication second instance: exec → exited", gappToExit, nullptr, "ms", "–");
    Row("GtkApplication second instance: exec → primary active", gappToActive, nullptr, "ms", "–");
    return 0;
}
