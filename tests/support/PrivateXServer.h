// SPDX-License-Identifier: MIT
// A second X server for the cases the test desktop cannot show: our own Xvfb
// with two screens that also listens on TCP, so that ":N.1" and "localhost:N"
// are real spellings of it. Its log goes to the given folder; it is stopped,
// by its pid, when the object goes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

class PrivateXServer {
public:
    explicit PrivateXServer(const std::string& logDir)
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int log = open((logDir + "/private-xvfb.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (log >= 0) {
                dup2(log, 1);
                dup2(log, 2);
            }
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-screen", "1", "640x480x24",
                   "-listen", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // -displayfd writes the display number once the server accepts clients.
        std::string text;
        pollfd p{fds[0], POLLIN, 0};
        char buffer[32];
        while (pid_ > 0 && text.find('\n') == std::string::npos && poll(&p, 1, 15000) == 1) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        if (text.find('\n') != std::string::npos) number_ = std::atoi(text.c_str());
    }
    ~PrivateXServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // The display number, or -1 when the server did not come up.
    int Number() const { return number_; }

private:
    pid_t pid_ = -1;
    int number_ = -1;
};
