// SPDX-License-Identifier: MIT
// Inside one process, in a warm loop: the cost of the guard's check (the
// name's acquire + mark). The Linux build has no enumeration to time any
// more (ActivatePrevInstance is a request to the first copy over the user's
// socket); its round trip is timed inside real copies by linux_bench.
//     guard_bench RUNS
#include "Application.h"
#include "OneInstance.h"
#include "Stats.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: guard_bench RUNS\n");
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

    FinalizeUnits();

    std::printf("| measure | median | spread | goal |\n|---|---|---|---|\n");
    std::printf("| guard check (the name's acquire + mark), warm loop in one process | %s | %s | < 300 µs |\n",
                Fixed(check.Median(), "µs").c_str(), check.Spread("µs").c_str());
    return 0;
}
