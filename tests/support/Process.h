// SPDX-License-Identifier: MIT
// A started copy of a program for the Linux tests, and small file helpers.
#pragma once

#include "Wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace testsupport {

// This process's environment, one "NAME=value" an item.
inline std::vector<std::string> Environment()
{
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) out.emplace_back(*e);
    return out;
}

// The whole file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A program started with argv (argv[0] is its path) and exactly the
// environment env; one still running when this is destroyed is killed, so
// that a failed test leaves no copy behind on the shared desktop.
class Process {
public:
    Process(std::vector<std::string> argv, std::vector<std::string> env)
    {
        std::vector<char*> args, envp;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (argv.empty() || posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) {
            ADD_FAILURE() << "cannot start " << (argv.empty() ? std::string() : argv[0]);
            pid_ = 0;
        }
    }
    ~Process()
    {
        if (pid_ && Running()) Kill();
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running()
    {
        if (!pid_ || exited_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return !exited_;
    }
    // The exit code (128 + the signal for a killed one), or -1 when it did
    // not end in time.
    int WaitExit()
    {
        return WaitUntil([&] { return !Running(); }) ? code_ : -1;
    }
    // Ends it with no chance to clean up, and waits for it.
    void Kill()
    {
        if (!pid_) return;  // kill(0) would hit our whole process group
        kill(pid_, SIGKILL);
        WaitExit();
    }

private:
    pid_t pid_ = 0;
    bool exited_ = false;
    int code_ = -1;
};

}  // namespace testsupport
