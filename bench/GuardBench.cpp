// Inside one process: the cost of the guard's check (mutex + mark), and of
// ActivatePrevInstance with many other top-level windows present (a full
// scan: no window carries the name). Windows are made by a helper process.
//     guard_bench RUNS ENUMERATION-DATA-FILE
#include "Application.h"
#include "OneInstance.h"
#include "Stats.h"

#include <windows.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

class TTimedGuard : public TOneInstance {
public:
    using TOneInstance::TOneInstance;
    void Check()
    {
        TMessage m;
        m.Msg = WM_CHECKPREVINSTANCE;
        WndProc(m);
    }
};

// A helper process holding `count` top-level windows until killed.
pid_t WindowHolder(int count)
{
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        Display* d = XOpenDisplay(nullptr);
        if (!d) _exit(3);
        for (int i = 0; i < count; ++i) XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XSync(d, False);
        char c = 1;
        if (write(ready[1], &c, 1) != 1) _exit(3);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char c = 0;
    if (read(ready[0], &c, 1) != 1) return -1;
    close(ready[0]);
    return pid;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: guard_bench RUNS ENUMERATION-DATA-FILE\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    InitializeUnits();
    Application->Initialize();
    TForm* form = nullptr;
    Application->CreateForm(form);

    Samples check;
    for (int i = 0; i < runs * 10; ++i) {
        auto* guard = new TTimedGuard(form);
        guard->UniqueName = "GuardBench." + std::to_string(getpid()) + "." + std::to_string(i);
        const auto t0 = Clock::now();
        guard->Check();
        check.Add(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        delete guard;
    }

    std::ofstream data(argv[2]);
    data << "# other windows, median ms, min ms, max ms\n";
    std::vector<std::pair<int, Samples>> scans;
    for (int count : {100, 1000, 3000, 10000, 20000}) {
        const pid_t holder = WindowHolder(count);
        auto* guard = new TTimedGuard(form);
        // A name that exists (as the first copy's would) but is on no window:
        // every window is asked, none matches.
        guard->UniqueName = "GuardBench.scan";
        SetPropA(reinterpret_cast<HWND>(Application->Handle()), guard->UniqueName.c_str(), nullptr);
        RemovePropA(reinterpret_cast<HWND>(Application->Handle()), guard->UniqueName.c_str());
        Samples scan;
        for (int i = 0; i < runs * 2; ++i) {
            const auto t0 = Clock::now();
            guard->ActivatePrevInstance();
            scan.Add(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        delete guard;
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        data << count << " " << scan.Median() << " " << scan.Min() << " " << scan.Max() << "\n";
        scans.emplace_back(count, scan);
    }
    FinalizeUnits();

    std::printf("| measure | median | spread | goal |\n|---|---|---|---|\n");
    std::printf("| guard check (mutex + mark), warm loop in one process | %s | %s | < 300 µs |\n",
                Fixed(check.Median(), "µs").c_str(), check.Spread("µs").c_str());
    for (const auto& [count, scan] : scans)
        std::printf("| ActivatePrevInstance, %d other top-level windows | %s | %s | %s |\n", count,
                    Fixed(scan.Median(), "ms").c_str(), scan.Spread("ms").c_str(), count == 10000 ? "< 3 ms" : "–");
    return 0;
}
