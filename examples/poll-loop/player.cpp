// SPDX-License-Identifier: MIT
// player: a headless program that runs once per user, on a poll() loop of
// its own. Later copies are remote controls: their command goes to the
// first copy, whose answer is printed in the later copy's terminal and is
// its exit status.
//     player [play FILE...]           the first copy plays; a later one starts a new list
//     player status | next | stop | quit
#include <OneInstance/Instance.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Player {
    std::vector<std::string> tracks;
    std::size_t current = 0;
    bool playing = false;
    bool quit = false;

    std::string Status() const
    {
        if (!playing) return "stopped\n";
        return "playing " + tracks[current] + " (" + std::to_string(current + 1) + " of " +
               std::to_string(tracks.size()) + ")\n";
    }

    void Play(const std::string& folder, const std::vector<std::string>& files)
    {
        tracks.clear();
        for (const std::string& f : files) tracks.push_back(!f.empty() && f[0] == '/' ? f : folder + "/" + f);
        current = 0;
        playing = !tracks.empty();
    }

    // What one command line asks: the answer goes to out and err, the
    // return value is the exit status of the copy that asked.
    template <class Out, class Err>
    int Command(const std::string& folder, const std::vector<std::string>& args, Out out, Err err)
    {
        const std::string command = args.empty() ? "status" : args[0];
        if (command == "play") {
            Play(folder, std::vector<std::string>(args.begin() + 1, args.end()));
        } else if (command == "next") {
            if (playing && current + 1 < tracks.size())
                ++current;
            else
                playing = false;
        } else if (command == "stop") {
            playing = false;
        } else if (command == "quit") {
            playing = false;
            quit = true;
        } else if (command != "status") {
            err("player: unknown command \"" + command + "\" (play FILE..., status, next, stop, quit)\n");
            return 2;
        }
        out(Status());
        return command == "status" && !playing ? 3 : 0;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // `player status` only asks: a player with a window would stay where it is.
    oneinstance::Options options;
    options.Present = !(argc == 1 || (argc == 2 && std::string(argv[1]) == "status"));
    oneinstance::Instance instance(INSTANCE_NAME, options);
    if (instance.GetRole() == oneinstance::Role::Secondary) {
        // What the first copy prints for us is written to our own standard
        // output and error before HandOver returns.
        const oneinstance::Result r = instance.HandOver(argc, argv);
        if (!r.Delivered) std::fprintf(stderr, "player: %s\n", r.Error.c_str());
        return r.Delivered ? r.ExitStatus : 1;
    }
    if (instance.GetRole() == oneinstance::Role::Unguarded)
        std::fprintf(stderr, "player: running unguarded: %s\n", instance.Error().c_str());

    Player player;
    const auto print = [](const std::string& text) { std::fputs(text.c_str(), stdout), std::fflush(stdout); };
    std::vector<std::string> args(argv + 1, argv + argc);
    char here[4096];
    if (player.Command(getcwd(here, sizeof here) ? here : ".", args, print, print) == 2) return 2;

    instance.OnRequest([&player](const oneinstance::Request& r) {
        return player.Command(
            r.Folder, r.Arguments, [&r](const std::string& text) { r.Print(text); },
            [&r](const std::string& text) { r.PrintError(text); });
    });
    while (!player.quit) {
        // Beside the instance, a real player would wait for its audio device.
        pollfd fds[] = {{instance.Fd(), POLLIN, 0}};
        if (poll(fds, 1, 1000) > 0) instance.Dispatch();
    }
    return 0;
}
