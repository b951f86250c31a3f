// SPDX-License-Identifier: MIT
// The floor under the library's Linux design, for bench/LibraryBench.cpp:
// the same folder that only the user can enter, the same flock before the
// bind, one connection per later copy and peer credentials checked on both
// sides, and nothing else. The later copy writes its command line straight
// from argv to the socket (one writev, no copy in this process) and reads a
// 4-byte status; the primary reads the request into one buffer, answers and
// closes. No deadlines, no output, no standard input, no memfd: what the
// library does beyond this is what its design costs on top of the floor.
//     bare-socket-peer serve NAME STATUS   the primary; "ready" on stdout, ends when stdin closes
//     bare-socket-peer acquire NAME        takes the name as the primary and ends
//     bare-socket-peer send NAME ARGS...   a later copy: hands ARGS and its folder over,
//                                          ends with the primary's status
// Request: u32 byte count of what follows, then the folder and each
// argument, each followed by a NUL.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int Fail(const std::string& what)
{
    std::fprintf(stderr, "bare-socket-peer: %s: %s\n", what.c_str(), std::strerror(errno));
    return 1;
}

bool Private(const std::string& path, uid_t uid)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
           (st.st_mode & 07777) == 0700;
}

// The library's choice of folder, under a name of our own.
bool Folder(uid_t uid, std::string& out)
{
    const std::string runtime = "/run/user/" + std::to_string(uid);
    out = Private(runtime, uid) ? runtime + "/bare-socket-peer" : "/tmp/bare-socket-peer-" + std::to_string(uid);
    if (::mkdir(out.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return Private(out, uid);
}

sockaddr_un AddressOf(const std::string& path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    return a;
}

bool OurPeer(int fd, uid_t uid)
{
    ucred cred{};
    socklen_t length = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == uid;
}

bool ReadAll(int fd, char* out, std::size_t size)
{
    while (size) {
        const ssize_t n = ::recv(fd, out, size, MSG_WAITALL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int Serve(int listener, uid_t uid, std::int32_t status)
{
    if (::write(STDOUT_FILENO, "ready\n", 6) != 6) return 1;
    std::vector<char> buffer(64 * 1024);
    pollfd fds[2] = {{listener, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return Fail("poll");
        }
        if (fds[1].revents) return 0;
        if (!(fds[0].revents & POLLIN)) continue;
        const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        // Usually the whole request is there with the connection: one read.
        std::uint32_t size = 0;
        ssize_t n = OurPeer(c, uid) ? ::recv(c, buffer.data(), buffer.size(), 0) : -1;
        bool whole = n >= 4;
        if (whole) {
            std::memcpy(&size, buffer.data(), 4);
            whole = size <= 8u * 1024 * 1024;
        }
        if (whole && 4 + size > static_cast<std::size_t>(n)) {
            if (buffer.size() < 4 + size) buffer.resize(4 + size);
            whole = ReadAll(c, buffer.data() + n, 4 + size - static_cast<std::size_t>(n));
        }
        // Every string ends with its NUL, the last one too.
        whole = whole && size > 0 && buffer[4 + size - 1] == '\0';
        // What a handler would be given: the folder and the arguments.
        std::vector<const char*> arguments;
        for (std::size_t at = 4; whole && at < 4 + size;) {
            arguments.push_back(buffer.data() + at);
            at += std::strlen(buffer.data() + at) + 1;
        }
        if (whole && !arguments.empty()) (void)!::send(c, &status, sizeof status, MSG_NOSIGNAL);
        ::close(c);
    }
}

int Send(const std::string& socket, uid_t uid, int argc, char** argv)
{
    char folder[PATH_MAX];
    if (!::getcwd(folder, sizeof folder)) return Fail("getcwd");
    std::vector<iovec> parts(static_cast<std::size_t>(argc) + 2);
    std::uint32_t size = 0;
    parts[1] = {folder, std::strlen(folder) + 1};
    for (int i = 0; i < argc; ++i) parts[static_cast<std::size_t>(i) + 2] = {argv[i], std::strlen(argv[i]) + 1};
    for (std::size_t i = 1; i < parts.size(); ++i) size += static_cast<std::uint32_t>(parts[i].iov_len);
    parts[0] = {&size, sizeof size};

    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = AddressOf(socket);
    if (s < 0 || ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return Fail("connect " + socket);
    if (!OurPeer(s, uid)) return Fail("the primary is another user's");
    // Large requests go out in several parts as the primary reads them.
    for (std::size_t first = 0; first < parts.size();) {
        ssize_t n = ::writev(s, parts.data() + first, static_cast<int>(std::min<std::size_t>(parts.size() - first, IOV_MAX)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail("writev");
        while (first < parts.size() && static_cast<std::size_t>(n) >= parts[first].iov_len) n -= static_cast<ssize_t>(parts[first++].iov_len);
        if (first < parts.size()) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + n;
            parts[first].iov_len -= static_cast<std::size_t>(n);
        }
    }
    std::int32_t status = 0;
    if (!ReadAll(s, reinterpret_cast<char*>(&status), sizeof status)) return Fail("no answer");
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc >= 3 ? argv[1] : "";
    if (!(mode == "serve" && argc == 4) && !(mode == "acquire" && argc == 3) && mode != "send") {
        std::fprintf(stderr, "usage: bare-socket-peer serve NAME STATUS | acquire NAME | send NAME ARGS...\n");
        return 2;
    }
    const uid_t uid = ::geteuid();
    std::string folder;
    if (!Folder(uid, folder)) return Fail("no private folder");
    const std::string base = folder + "/" + argv[2];
    const int lock = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) return Fail("open the lock");
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return Fail("flock");
        if (mode != "send") return Fail("the name is held");
        return Send(base + ".sock", uid, argc - 3, argv + 3);
    }
    if (mode == "send") {
        errno = 0;
        return Fail("nobody holds the name");
    }
    const std::string socket = base + ".sock";
    ::unlink(socket.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = AddressOf(socket);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0)
        return Fail("listen at " + socket);
    if (mode == "acquire") {
        ::unlink(socket.c_str());
        return 0;
    }
    return Serve(listener, uid, static_cast<std::int32_t>(std::atoi(argv[3])));
}
