// SPDX-License-Identifier: MIT
// The Linux channel: a lock file and a Unix-domain socket per name, in a
// folder that only this user can enter.
//
// Where: /run/user/<uid>/oneinstance when the user's runtime folder is there,
// a directory owned by the user with mode 0700 (the folder the desktop keeps
// its own sockets in: the Wayland display, the session bus); otherwise
// /tmp/oneinstance-<uid>, made 0700 and checked with lstat (ours, 0700, not
// a link) before anything in it is trusted. The uid is the effective one as
// the first user namespace sees it, never anything from the environment, so
// a copy in user namespaces (unshare -r, nested or not) lands in its user's
// folder too; one that cannot know its user runs unguarded (UserUid).
// Nobody else can bind, connect, squat or flood there: the folder's mode
// keeps them out before any socket is reached.
//
// Acquiring: flock(LOCK_EX | LOCK_NB) on <name>.lock, behind a mark that later
// copies can see without taking anything (HolderMark). Success makes this copy
// the primary; the kernel drops the lock with its last descriptor however the
// holder ends (kill -9 included), so nothing is ever stale. The primary then
// unlinks whatever <name>.sock a dead holder left, binds it and listens; its
// pid goes into the lock file, for the messages of later copies. A lock held
// by somebody makes this copy a secondary, without a connection: it connects
// once, when it has something to send, and a primary that is between its
// lock and its listen is waited for until the deadline.
//
// A request: the secondary encodes its bytes (Protocol.h) straight into a
// memfd, seals it, and sends one 16-byte frame with the memfd (and its
// standard input) attached. Whatever the size, the kernel holds the whole
// request in the connection until the primary takes it, even after the
// secondary gave up and ended, so a primary that is stopped or busy takes it,
// once, when it runs again. Both sides check the kernel's peer credentials
// (the folder's mode aside, root can still get in). The primary maps only
// sealed memfds of the announced size, and answers with frames: Output (what
// the handler printed, for the secondary's stdout or stderr), then Answered
// (the handler's status) or Refused. When a toolkit helper presents the
// window, Active follows once the window is active; the secondary waits for
// it at most ActivationWait.
//
// The primary never blocks and never spins: every descriptor is
// non-blocking; a connection that has not sent its frame within a second is
// dropped, the oldest first when all kMaxConnections slots are taken; out of
// descriptors, it stops watching the listener until one is free again, and
// the connections wait in the backlog, their requests whole; and whatever a
// peer handed over that could block in its last close (a socket that
// lingers, a socket with descriptors queued in it) is closed on a closer
// thread, never on the primary's, and never behind another close that hangs.
//
// The folder can go while a primary runs (the user's last session ends, and
// the session manager removes /run/user/<uid>; a new session makes it again).
// The primary watches it (inotify) and serves again from wherever a new copy
// would look, so copies started after that find it.
#include "Channel.h"
#include "Protocol.h"
#include "Sha256.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <linux/sockios.h>
#include <unistd.h>

extern char** environ;

namespace oneinstance {

namespace {

using Clock = std::chrono::steady_clock;

// How long an accepted connection may take to send its frame, and how long
// a later copy that stopped reading may keep what was printed for it.
constexpr auto kFrameDeadline = std::chrono::seconds(1);
constexpr auto kOutputDeadline = std::chrono::seconds(10);
// What is printed for one later copy and not read by it yet. Past this the
// handler's print waits for the later copy to read, at most kOutputStall;
// a later copy that reads nothing for that long loses the rest of the
// output, and is told so with the answer.
constexpr std::size_t kMaxUnsentOutput = 8 * 1024 * 1024;
constexpr auto kOutputStall = std::chrono::seconds(1);
constexpr std::size_t kOutputPiece = 1024 * 1024;

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.Release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept
    {
        if (this != &o) Reset(o.Release());
        return *this;
    }
    ~UniqueFd() { Reset(); }
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Closes what could block in its last close: a socket that lingers until its
// data is out (SO_LINGER), or one with descriptors still queued in it, which
// are closed with it, for whoever closes it (a Unix socket that holds, in
// flight, a TCP socket that lingers keeps its closer until the TCP peer
// reads, which may be never). Only peers' descriptors come here, and only
// off the usual path (the usual request is a memfd and a connection that
// sent exactly its frame). Nothing waits for these threads, and a close that
// hangs holds up no other: while every thread is in a close, another starts,
// up to kThreads. Past that, what waits is counted (Crowded), and the
// primary takes no connection until it is less, so that its descriptors stay
// bounded whatever peers send. The closer is never destroyed: a thread still
// held up at exit is left to the exit (which ends the wait, as a signal does).
class Closer {
public:
    static constexpr int kThreads = 4;
    static constexpr std::size_t kMaxWaiting = 64;

    static Closer& Get()
    {
        static Closer* closer = new Closer;
        return *closer;
    }
    void Close(int fd)
    {
        if (fd < 0) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (idle_ == 0 && threads_ < kThreads) {
                try {
                    std::thread([this] { Run(); }).detach();
                    ++threads_;
                    ++idle_;
                } catch (...) {
                    // No thread to be had (out of memory or of threads): with
                    // none at all, the close is made here, rather than never.
                    if (threads_ == 0) {
                        ::close(fd);
                        return;
                    }
                }
            }
            queue_.push_back(fd);
        }
        changed_.notify_one();
    }
    bool Crowded()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return queue_.size() >= kMaxWaiting;
    }

private:
    Closer() = default;
    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !queue_.empty(); });
            const int fd = queue_.front();
            queue_.pop_front();
            --idle_;
            lock.unlock();
            ::close(fd);
            lock.lock();
            ++idle_;
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> queue_;
    int threads_ = 0, idle_ = 0;
};

// A connection that may hold anything a peer queued in it. Shut for reading
// first, the peer can queue nothing more; one with nothing queued then has
// nothing that could block its close, and is closed here (the usual dropped
// connection: a probe, a silent one past its deadline), never behind a close
// that hangs.
void Discard(int fd)
{
    if (fd < 0) return;
    int queued = 0;
    if (::shutdown(fd, SHUT_RD) == 0 && ::ioctl(fd, SIOCINQ, &queued) == 0 && queued == 0) {
        ::close(fd);
        return;
    }
    Closer::Get().Close(fd);
}

// A descriptor a peer handed over. A socket is closed at once (SO_LINGER
// {1, 0}: no waiting for its data to go out) and, being a socket, off this
// thread. The later copy's standard input keeps its own settings when it is
// a Unix socket (a later copy hands over no other kind of socket: SO_LINGER
// means nothing to those, and it is not ours to change).
void Release(int fd, bool input = false)
{
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        ::close(fd);
        return;
    }
    int domain = AF_UNSPEC;
    socklen_t length = sizeof domain;
    if (!input || ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || domain != AF_UNIX) {
        const linger now{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    Closer::Get().Close(fd);
}

std::string Errno(const std::string& what, int error = errno)
{
    return what + ": " + std::strerror(error);
}

std::string UserName(uid_t uid)
{
    std::string out = "uid " + std::to_string(uid);
    passwd pw{}, *found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        out += " (" + std::string(found->pw_name) + ")";
    return out;
}

// ---- where the channel lives -----------------------------------------------

// Whether a folder the first user namespace made for uid (its runtime
// folder, its home folder) shows here as euid's: 1 it does, 0 it is
// another's, -1 there is none to tell.
int ShowsAs(uid_t uid, uid_t euid)
{
    int shows = -1;
    struct stat st {};
    if (::lstat(("/run/user/" + std::to_string(uid)).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        shows = st.st_uid == euid;
    passwd pw{}, *found = nullptr;
    char buffer[1024];
    if (shows != 1 && ::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/' && found->pw_dir[1] && ::stat(found->pw_dir, &st) == 0 && S_ISDIR(st.st_mode))
        shows = st.st_uid == euid;
    return shows;
}

// The uid that names the user's folders: the effective uid as the first user
// namespace knows it, never anything from the environment. In a user
// namespace, uid_map tells only the uid one level up (unshare -r: the
// user's); through more levels (unshare -r unshare -r, a sandbox's own) that
// is the uid of the level between (0), which would name another user's
// folders. So the uid one level up is taken unless a folder of that uid's
// shows it is another user's here; then the runtime folder that shows as
// this copy's names it; and with none, the user cannot be known, and false
// says why. A namespace that maps no uid (unshare -U: it shows as the
// overflow uid) cannot be told from any other user's either.
bool UserUid(uid_t euid, uid_t& out, std::string& why)
{
    out = euid;
    std::FILE* map = std::fopen("/proc/self/uid_map", "re");
    if (!map) return true;
    unsigned long inner = 0, outer = 0, count = 0;
    bool mapped = false, first = false;
    while (std::fscanf(map, "%lu %lu %lu", &inner, &outer, &count) == 3) {
        first = first || (inner == 0 && outer == 0 && count == 4294967295UL);
        if (!mapped && euid >= inner && euid - inner < count) {
            out = static_cast<uid_t>(outer + (euid - inner));
            mapped = true;
        }
    }
    std::fclose(map);
    if (first) {
        out = euid;
        return true;
    }
    if (!mapped) {
        why = "this copy runs in a user namespace that maps no user (its uid shows as " + std::to_string(euid) +
              "), so whose copy it is cannot be known";
        return false;
    }
    const int up = ShowsAs(out, euid);
    if (up == 1) return true;
    int found = 0;
    uid_t runtime = 0;
    if (DIR* users = ::opendir("/run/user")) {
        while (const dirent* e = ::readdir(users)) {
            char* end = nullptr;
            const unsigned long uid = std::strtoul(e->d_name, &end, 10);
            struct stat st {};
            if (e->d_name[0] < '0' || e->d_name[0] > '9' || *end || uid > UINT_MAX ||
                ::lstat(("/run/user/" + std::string(e->d_name)).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
                st.st_uid != euid)
                continue;
            runtime = static_cast<uid_t>(uid);
            ++found;
        }
        ::closedir(users);
    }
    if (found == 1) {
        out = runtime;
        return true;
    }
    if (up == -1) return true;
    why = "this copy runs in nested user namespaces (uid " + std::to_string(euid) + " here, " + std::to_string(out) +
          " one level up, whose folders belong to another user), and no runtime folder shows which user it is, so "
          "whose copy it is cannot be known";
    return false;
}

// Whether path is a folder that only euid can enter: ours, 0700, no link.
bool Private(const std::string& path, uid_t euid, std::string& why)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        why = Errno("cannot look at the folder " + path);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        why = "the folder " + path + " is a symbolic link";
    } else if (!S_ISDIR(st.st_mode)) {
        why = path + " is not a folder";
    } else if (st.st_uid != euid) {
        why = "the folder " + path + " belongs to " + UserName(st.st_uid);
    } else if ((st.st_mode & 07777) != 0700) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        why = "the folder " + path + " is open to other users (mode " + mode + ")";
    } else {
        return true;
    }
    return false;
}

bool MakePrivate(const std::string& path, uid_t euid, std::string& why)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = Errno("cannot make the folder " + path);
        return false;
    }
    return Private(path, euid, why);
}

// Readable names stay readable in the folder; anything long or unusual
// becomes its digest, so that every name fits a socket address.
std::string FileKey(const std::string& name)
{
    const bool plain = name.size() <= 64 && name != "." && name != ".." &&
                       std::all_of(name.begin(), name.end(), [](unsigned char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                  c == '.' || c == '_' || c == '-' || c == '+';
                       });
    return plain ? name : "~" + Sha256Hex(name);
}

struct Place {
    std::string uid, folder, lock, socket;
};

// Where a copy that starts now looks for the name; false, with why, when
// there is no folder that only this user can enter.
bool Locate(const std::string& name, Place& out, std::string& error)
{
    const uid_t euid = ::geteuid();
    uid_t user = euid;
    if (!UserUid(euid, user, error)) return false;
    const std::string uid = std::to_string(user);
    const std::string runtime = "/run/user/" + uid;
    std::string why;
    if (Private(runtime, euid, why)) {
        out.folder = runtime + "/oneinstance";
        if (!MakePrivate(out.folder, euid, error)) return false;
    } else {
        out.folder = "/tmp/oneinstance-" + uid;
        if (!MakePrivate(out.folder, euid, error)) return false;
    }
    const std::string key = FileKey(name);
    out.uid = uid;
    out.lock = out.folder + "/" + key + ".lock";
    out.socket = out.folder + "/" + key + ".sock";
    return true;
}

struct Address {
    sockaddr_un addr{};
    socklen_t length = 0;
};

Address AddressOf(const std::string& path)
{
    Address a;
    a.addr.sun_family = AF_UNIX;
    // Locate() keeps every path well inside sun_path.
    std::memcpy(a.addr.sun_path, path.data(), std::min(path.size(), sizeof a.addr.sun_path - 1));
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return a;
}

UniqueFd NewSocket()
{
    return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

bool PeerOf(int fd, ucred& cred)
{
    socklen_t length = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && length == sizeof cred;
}

ino_t InodeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The first byte of the lock file, locked (an open file description's lock,
// F_OFD_SETLK) by whoever holds the name, before its flock and for as long:
// it is how a later copy sees, without taking anything, that the name is
// held (F_OFD_GETLK). /proc/locks would say so too, but it leaves out every
// holder its pid namespace cannot see, and costs a read of every lock on the
// system.
struct flock HolderMark(short type)
{
    struct flock mark {};
    mark.l_type = type;
    mark.l_whence = SEEK_SET;
    mark.l_len = 1;
    return mark;
}

// This process's pid namespace, for the pid in the lock file: a pid means
// something only in the namespace it was written in.
unsigned long long PidNamespace()
{
    struct stat st {};
    return ::stat("/proc/self/ns/pid", &st) == 0 ? static_cast<unsigned long long>(st.st_ino) : 0;
}

// Whether the /proc mounted here shows this process's own pid namespace, so
// that /proc/<pid> is the pid this process knows.
bool OwnProc()
{
    char self[32] = {};
    return ::readlink("/proc/self", self, sizeof self - 1) > 0 && std::atoi(self) == static_cast<int>(::getpid());
}

// The lock, when nobody holds it; otherwise an empty descriptor, and
// *held tells whether somebody does (or whether it could not be tried).
UniqueFd TakeLock(const Place& place, bool& held, std::string& error)
{
    held = false;
    UniqueFd lock(::open(place.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (!lock) {
        error = Errno("cannot open the lock " + place.lock);
        return {};
    }
    // A file system without such locks leaves the mark out; the flock decides.
    struct flock mark = HolderMark(F_WRLCK);
    if (::fcntl(lock.Get(), F_OFD_SETLK, &mark) != 0 && (errno == EAGAIN || errno == EACCES)) {
        held = true;
        return {};
    }
    if (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            held = true;
        else
            error = Errno("cannot lock " + place.lock);
        return {};
    }
    // For the words of a later copy that cannot reach us.
    char pid[48];
    const int n = std::snprintf(pid, sizeof pid, "%d %llu\n", static_cast<int>(::getpid()), PidNamespace());
    if (::ftruncate(lock.Get(), 0) == 0) (void)!::pwrite(lock.Get(), pid, static_cast<std::size_t>(n), 0);
    return lock;
}

// The primary's listener at place.socket; the lock is held.
UniqueFd ListenAt(const Place& place, std::string& error)
{
    // A holder that ended left its socket file: nobody listens there.
    ::unlink(place.socket.c_str());
    UniqueFd s = NewSocket();
    const Address address = AddressOf(place.socket);
    if (!s || ::bind(s.Get(), reinterpret_cast<const sockaddr*>(&address.addr), address.length) != 0 ||
        ::listen(s.Get(), SOMAXCONN) != 0) {
        error = Errno("cannot listen at " + place.socket);
        return {};
    }
    return s;
}

int MillisecondsLeft(Clock::time_point deadline)
{
    // Rounded up: a poll that returns just before the deadline would be
    // taken for an answer that never came.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Polls one descriptor until the deadline; EINTR (a stop and continue, a
// signal of the host's) only shortens the wait.
bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, MillisecondsLeft(deadline));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR || Clock::now() >= deadline) return false;
    }
}

// Exactly size bytes, or false on end, error or deadline.
bool ReadExact(int fd, char* out, std::size_t size, Clock::time_point deadline)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd, out + got, size - got, MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return false;
        } else if (errno == EAGAIN || errno == EINTR) {
            if (!WaitFor(fd, POLLIN, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// All of text to one of this process's own streams. A stream that is a
// closed pipe is no reason to end by SIGPIPE: the status still goes back.
void WriteOwn(int fd, const char* text, std::size_t size)
{
    sigset_t pipe, old, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    bool broken = false;
    while (size) {
        const ssize_t n = ::write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            broken = n < 0 && errno == EPIPE;
            break;
        }
        text += n;
        size -= static_cast<std::size_t>(n);
    }
    if (broken && !wasPending) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

bool InputWorthPassing()
{
    struct stat st {};
    if (::fstat(0, &st) != 0) return false;
    if (S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3)) return false;
    if (!S_ISSOCK(st.st_mode)) return true;
    int domain = AF_UNSPEC;
    socklen_t length = sizeof domain;
    return ::getsockopt(0, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && domain == AF_UNIX;
}

// A sealed memfd holding the encoded request, gathered straight from where
// its strings are (argv, environ): the kernel copies each byte once, and no
// page of the file is faulted in and zeroed before it is written.
UniqueFd RequestMemfd(const std::string& name, const protocol::RequestView& request, std::size_t size,
                      std::string& error)
{
    UniqueFd fd(::memfd_create("oneinstance-request", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd) {
        error = Errno("cannot make the request's memory file");
        return {};
    }
    std::vector<protocol::Piece> pieces;
    std::string scratch;
    protocol::EncodePieces(name, request, pieces, scratch);
    std::vector<iovec> iov;
    iov.reserve(pieces.size());
    for (const protocol::Piece& p : pieces) iov.push_back(iovec{const_cast<char*>(p.data), p.size});
    std::size_t at = 0, written = 0;
    while (at < iov.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(iov.size() - at, IOV_MAX));
        const ssize_t n = ::writev(fd.Get(), iov.data() + at, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = Errno("cannot write the request");
            return {};
        }
        written += static_cast<std::size_t>(n);
        // Past what went out; a piece written in part goes on from there.
        for (std::size_t left = static_cast<std::size_t>(n); left;) {
            const std::size_t part = std::min(left, iov[at].iov_len);
            iov[at].iov_base = static_cast<char*>(iov[at].iov_base) + part;
            iov[at].iov_len -= part;
            left -= part;
            if (iov[at].iov_len == 0) ++at;
        }
        while (at < iov.size() && iov[at].iov_len == 0) ++at;
    }
    if (written != size) {
        error = "the request's memory file came out at " + std::to_string(written) + " bytes, not " + std::to_string(size);
        return {};
    }
    if (::fcntl(fd.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        error = Errno("cannot seal the request");
        return {};
    }
    return fd;
}

// The request in a memfd a peer sent: sealed (so that it can neither change
// nor shrink under the mapping) and exactly of the announced size.
bool MapSealed(int fd, std::uint64_t size, std::string& name, Request& request)
{
    constexpr int kNeeded = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    struct stat st {};
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & kNeeded) != kNeeded || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) != size || size < protocol::kFrameBytes)
        return false;
    void* at = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) return false;
    const bool ok = protocol::DecodeRequest(std::string_view(static_cast<const char*>(at), static_cast<std::size_t>(size)),
                                            protocol::Text::Bytes, name, request);
    ::munmap(at, static_cast<std::size_t>(size));
    return ok;
}

// A process's state letter from /proc (R, S, T, Z, ...), or 0 when it is gone.
char ProcessState(pid_t pid)
{
    if (pid <= 0) return 0;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return 0;
    char text[512];
    const ssize_t n = ::read(fd.Get(), text, sizeof text - 1);
    if (n <= 0) return 0;
    text[n] = '\0';
    const char* paren = std::strrchr(text, ')');
    return paren && paren[1] == ' ' && paren[2] ? paren[2] : 0;
}

// Whether the process that took the lock, or listened, has ended.
bool Ended(pid_t pid)
{
    const char state = ProcessState(pid);
    return pid > 0 && (state == 0 || state == 'Z' || state == 'X');
}

// Whether pid has every descriptor its limit allows in use: each number
// below the limit is taken when at least that many are open.
bool OutOfDescriptors(pid_t pid, long& open, long& limit)
{
    if (pid <= 0) return false;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::FILE* limits = std::fopen((proc + "/limits").c_str(), "re");
    if (!limits) return false;
    char line[256];
    limit = -1;
    while (limit < 0 && std::fgets(line, sizeof line, limits))
        if (std::strncmp(line, "Max open files", 14) == 0 && std::sscanf(line + 14, "%ld", &limit) != 1) break;
    std::fclose(limits);
    if (limit < 0) return false;
    DIR* fds = ::opendir((proc + "/fd").c_str());
    if (!fds) return false;
    open = 0;
    while (const dirent* e = ::readdir(fds))
        if (e->d_name[0] != '.') ++open;
    ::closedir(fds);
    return open >= limit;
}

// A first copy that forked without exec and ended: its child holds what it
// held, the lock and the listener, and never answers.
std::string OrphanedText(pid_t pid)
{
    return "the first copy (pid " + std::to_string(pid) +
           ") has ended, but a process it started without exec still holds its name and never answers; "
           "nothing was delivered";
}

// The later copy behind one request, as the primary answers it: what the
// handler prints, then the answer; whatever does not go at once waits here
// for the connection to take it. Only a print past kMaxUnsentOutput waits
// for the later copy to read, and that for kOutputStall at most.
class Peer final : public detail::Caller {
public:
    Peer(UniqueFd connection, int input) : connection_(std::move(connection)), input_(input) {}
    ~Peer() override
    {
        Release(input_, true);
        // A peer that sent more than its frame may have queued descriptors
        // behind it, which would be closed with the connection.
        if (suspect_) Discard(connection_.Release());
    }
    void Suspect() { suspect_ = true; }

    void Write(int stream, std::string_view text) override
    {
        if (!open_ || cut_) return;
        while (!text.empty()) {
            const std::size_t chunk = std::min(text.size(), kOutputPiece);
            const std::string frame = protocol::OutputFrame(stream, static_cast<std::uint32_t>(chunk));
            if (!Room(frame.size() + chunk)) {
                // Nothing after a piece that was dropped: a gap in the
                // middle would read as whole output.
                cut_ = !gone_;
                return;
            }
            if (!Queue(frame, text.substr(0, chunk))) return;
            text.remove_prefix(chunk);
        }
    }
    // Some of the handler's output was dropped.
    bool Cut() const { return cut_; }
    int StandardInput() const override { return open_ ? input_ : -1; }

    // The handler has returned: nothing more is printed, and its input goes.
    void Close()
    {
        open_ = false;
        Release(std::exchange(input_, -1), true);
    }
    // Queues a frame (and the text it announces) and sends what the
    // connection takes now. False when the later copy has gone. The bound
    // on output is Write's: an answer always goes, behind it.
    bool Queue(std::string_view frame, std::string_view text = {})
    {
        if (gone_) return false;
        if (sent_ == out_.size()) {
            out_.clear();
            sent_ = 0;
        }
        out_.append(frame);
        out_.append(text);
        Flush();
        return !gone_;
    }
    // Room for bytes more unsent, once the later copy has read enough;
    // false when it has gone, or has read nothing for kOutputStall.
    bool Room(std::size_t bytes)
    {
        const auto until = Clock::now() + kOutputStall;
        for (std::size_t unsent = out_.size() - sent_; !gone_ && unsent + bytes > kMaxUnsentOutput;
             unsent = out_.size() - sent_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{connection_.Get(), POLLOUT, 0};
            if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
            Flush();
        }
        return !gone_;
    }
    // Sends what the connection takes without waiting.
    void Flush()
    {
        while (!gone_ && sent_ < out_.size()) {
            const ssize_t n = ::send(connection_.Get(), out_.data() + sent_, out_.size() - sent_,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent_ += static_cast<std::size_t>(n);
                progress_ = Clock::now();
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                return;
            } else {
                gone_ = true;
            }
        }
        if (gone_ || sent_ == out_.size()) {
            std::string().swap(out_);
            sent_ = 0;
        }
    }
    bool Unsent() const { return !gone_ && sent_ < out_.size(); }
    bool Gone() const { return gone_; }
    int Fd() const { return connection_.Get(); }
    Clock::time_point Progress() const { return progress_; }

private:
    UniqueFd connection_;
    int input_ = -1;
    bool open_ = true, gone_ = false, suspect_ = false, cut_ = false;
    std::string out_;
    std::size_t sent_ = 0;
    Clock::time_point progress_ = Clock::now();
};

class LinuxChannel final : public Channel {
public:
    // A secondary's: where to find the primary.
    LinuxChannel(Instance::Impl& impl, Place place) : impl_(impl), place_(std::move(place)) {}
    // A primary's: the lock and the listener at place.
    LinuxChannel(Instance::Impl& impl, Place place, UniqueFd lock, UniqueFd listener);
    ~LinuxChannel() override
    {
        for (const Pending& p : pending_) Discard(p.fd);
        // The files are ours while we hold the lock; a copy that comes
        // after finds none, or takes the lock and makes them again.
        if (lock_) {
            if (InodeOf(place_.socket) == socketInode_) ::unlink(place_.socket.c_str());
        }
    }

    Result Send(const protocol::RequestView& request) override;
    int Fd() const override { return epoll_.Get(); }
    void Dispatch() override;
    void ReportActive() override;

private:
    struct Pending {
        int fd;
        Clock::time_point deadline;
    };

    UniqueFd Connect(Clock::time_point deadline, ucred& holder, std::string& error) const;
    std::string NotAnswered(int connection, pid_t holder) const;
    pid_t LockHolder() const;
    bool LockFree() const;

    bool Watch(int fd, std::uint32_t events = EPOLLIN)
    {
        epoll_event ev{};
        ev.events = events;
        ev.data.fd = fd;
        return fd >= 0 && ::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, fd, &ev) == 0;
    }
    void Unwatch(int fd) { ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, fd, nullptr); }
    void Accept();
    bool Reserve();
    void Rest();
    // False when the frame has not arrived yet.
    bool Take(int fd);
    void Answer(const std::shared_ptr<Peer>& peer, protocol::Reply kind, std::int32_t status, std::uint32_t flags);
    void Keep(const std::shared_ptr<Peer>& peer);
    void FlushPeer(int fd, std::uint32_t events);
    void Expire();
    void ArmTimer();
    void WatchFolder();
    bool FolderChanged();
    void Relocate();

    Instance::Impl& impl_;
    const uid_t euid_ = ::geteuid();
    Place place_;
    UniqueFd lock_, listener_, epoll_, timer_, inotify_;
    ino_t socketInode_ = 0, lockInode_ = 0;
    int folderWatch_ = -1, parentWatch_ = -1;
    // Kept open for a connection and the two descriptors its request brings,
    // given up just before they are taken: out of descriptors, a request is
    // left in the backlog, whole, rather than taken without its memfd.
    UniqueFd reserve_[3];
    bool accepting_ = true;
    Clock::time_point retrySpare_{}, armed_{}, relocateAt_{}, watchAt_{};
    // Accepted, their frame not read yet; oldest first.
    std::deque<Pending> pending_;
    // Answered, with frames still to go out or Active still to come.
    std::vector<std::shared_ptr<Peer>> peers_;
    std::shared_ptr<Peer> awaiting_;
    unsigned long served_ = 0, activeAt_ = 0;
};

LinuxChannel::LinuxChannel(Instance::Impl& impl, Place place, UniqueFd lock, UniqueFd listener)
    : impl_(impl), place_(std::move(place)), lock_(std::move(lock)), listener_(std::move(listener))
{
    socketInode_ = InodeOf(place_.socket);
    lockInode_ = InodeOf(place_.lock);
    epoll_.Reset(::epoll_create1(EPOLL_CLOEXEC));
    timer_.Reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    Watch(listener_.Get());
    Watch(timer_.Get());
    watchAt_ = Clock::now() + std::chrono::seconds(1);
    ArmTimer();
    Reserve();
}

// ---- secondary ---------------------------------------------------------------

// The pid in the lock file, or 0 when it is not one this process can look
// up: written in another pid namespace (a copy in a sandbox of its own), or
// with a /proc of another namespace mounted here.
pid_t LinuxChannel::LockHolder() const
{
    const UniqueFd fd(::open(place_.lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    char text[48] = {};
    if (!fd || ::read(fd.Get(), text, sizeof text - 1) <= 0) return 0;
    unsigned long long space = 0;
    int pid = 0;
    if (std::sscanf(text, "%d %llu", &pid, &space) != 2 || space != PidNamespace() || !OwnProc()) return 0;
    return static_cast<pid_t>(pid);
}

// Seen from the holder's mark, never by taking the lock: a copy starting just
// then would find it taken, and end as a secondary of nobody.
bool LinuxChannel::LockFree() const
{
    const UniqueFd fd(::open(place_.lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return errno == ENOENT;
    struct flock mark = HolderMark(F_WRLCK);
    return ::fcntl(fd.Get(), F_OFD_GETLK, &mark) == 0 && mark.l_type == F_UNLCK;
}

UniqueFd LinuxChannel::Connect(Clock::time_point deadline, ucred& holder, std::string& error) const
{
    const Address address = AddressOf(place_.socket);
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        UniqueFd s = NewSocket();
        if (!s) {
            error = Errno("cannot make a socket");
            return {};
        }
        if (::connect(s.Get(), reinterpret_cast<const sockaddr*>(&address.addr), address.length) == 0 &&
            PeerOf(s.Get(), holder)) {
            if (holder.uid != euid_) {
                error = "the name \"" + impl_.name + "\" is held by another user (" + UserName(holder.uid) +
                        "); nothing was sent";
                return {};
            }
            if (holder.pid == ::getpid()) {
                error = "the first copy is this very process";
                return {};
            }
            return s;
        }
        // ENOENT, ECONNREFUSED: the holder is between its lock and its
        // listen, or moving to a folder made again, or has just ended.
        // EAGAIN: its backlog is full (it is busy or stopped).
        if (errno != ENOENT && errno != ECONNREFUSED && errno != EAGAIN && errno != EINTR) {
            error = Errno("cannot reach the first copy at " + place_.socket);
            return {};
        }
        if (errno != EAGAIN && LockFree()) {
            error = "the first copy has ended; nothing was delivered";
            return {};
        }
        if (Clock::now() >= deadline) {
            const pid_t pid = LockHolder();
            error = Ended(pid) ? OrphanedText(pid)
                               : "the first copy" + (pid > 0 ? " (pid " + std::to_string(pid) + ")" : std::string()) +
                                     " holds the name but took no connection within " +
                                     std::to_string(impl_.options.Timeout.count()) +
                                     " ms (it is busy or stopped); nothing was delivered";
            return {};
        }
        std::this_thread::sleep_for(std::min(pause, std::chrono::milliseconds(MillisecondsLeft(deadline))));
        pause = std::min(pause * 2, std::chrono::milliseconds(16));
    }
}

// Why a request that went out has no answer by the deadline.
std::string LinuxChannel::NotAnswered(int connection, pid_t holder) const
{
    // The kernel gives the holder's pid as this namespace knows it; /proc
    // may know another.
    if (!OwnProc()) holder = 0;
    const std::string who = "the first copy" + (holder > 0 ? " (pid " + std::to_string(holder) + ")" : std::string());
    const std::string within = " within " + std::to_string(impl_.options.Timeout.count()) + " ms";
    if (Ended(holder)) return OrphanedText(holder);
    const char state = ProcessState(holder);
    if (state == 'T' || state == 't')
        return who + " is stopped: no answer" + within + "; it takes the request once, when it runs again";
    long open = 0, limit = 0;
    if (OutOfDescriptors(holder, open, limit))
        return who + " has no descriptor free (" + std::to_string(open) + " open, its limit is " +
               std::to_string(limit) + "): no answer" + within + "; it takes the request once one is free";
    int unread = 0;
    if (::ioctl(connection, SIOCOUTQ, &unread) == 0 && unread > 0)
        return who + " has not read the request" + within +
               ": it is busy, or it does not call Dispatch() when Fd() is readable; it takes the request once, "
               "when it does";
    return who + " took the request, and its handler has not returned" + within;
}

Result LinuxChannel::Send(const protocol::RequestView& request)
{
    Clock::time_point deadline = Clock::now() + impl_.options.Timeout;
    const std::size_t size = protocol::EncodedSize(impl_.name, request);
    if (size == 0 || size > Instance::kMaxRequestBytes)
        return Result{false, 0, "the request is larger than " + std::to_string(Instance::kMaxRequestBytes) + " bytes"};
    std::string error;
    const UniqueFd memfd = RequestMemfd(impl_.name, request, size, error);
    if (!memfd) return Result{false, 0, error};
    ucred holder{};
    const UniqueFd s = Connect(deadline, holder, error);
    if (!s) return Result{false, 0, error};

    const std::string frame = protocol::RequestFrame(size);
    iovec iov{const_cast<char*>(frame.data()), frame.size()};
    // The memfd, and this copy's standard input when it has one worth
    // reading: not /dev/null (what a desktop's launcher gives), and no socket
    // but a Unix one.
    int passed[2] = {memfd.Get(), 0};
    const std::size_t count = InputWorthPassing() ? 2 : 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof passed)] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(count * sizeof(int));
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(count * sizeof(int));
    std::memcpy(CMSG_DATA(c), passed, count * sizeof(int));
    for (;;) {
        const ssize_t n = ::sendmsg(s.Get(), &msg, MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(frame.size())) break;
        if (n < 0 && (errno == EAGAIN || errno == EINTR) && WaitFor(s.Get(), POLLOUT, deadline)) continue;
        return Result{false, 0, n < 0 ? Errno("cannot send the request") : "the request went out cut short"};
    }

    // From here on the request is the primary's, whatever we report. What
    // it prints comes first, in order; each piece gives it time again.
    std::string reply(protocol::kFrameBytes, '\0');
    std::vector<char> text;
    protocol::OutputSink sink(impl_.options.CaptureOutput);
    // What was captured is kept, whatever the end.
    const auto failed = [&sink](std::string error) {
        Result r{false, 0, std::move(error)};
        sink.Into(r);
        return r;
    };
    for (;;) {
        if (!ReadExact(s.Get(), reply.data(), reply.size(), deadline)) {
            if (Clock::now() >= deadline) return failed(NotAnswered(s.Get(), holder.pid));
            return failed("the first copy closed the connection without an answer");
        }
        protocol::Reply kind{};
        std::int32_t status = 0;
        std::uint32_t flags = 0;
        if (!protocol::ReadReplyFrame(reply, kind, status, flags) || kind == protocol::Reply::Active)
            return failed("the first copy answered with something else than an answer");
        deadline = Clock::now() + impl_.options.Timeout;
        if (kind == protocol::Reply::Output) {
            const int stream = status == 2 ? 2 : 1;
            if (sink.Captures()) sink.Begin(stream, flags);
            for (std::size_t left = flags; left;) {
                const std::size_t chunk = std::min<std::size_t>(left, 64 * 1024);
                text.resize(chunk);
                if (!ReadExact(s.Get(), text.data(), chunk, deadline))
                    return failed("the first copy's output was cut short");
                if (sink.Captures())
                    sink.Add(text.data(), chunk);
                else
                    WriteOwn(stream, text.data(), chunk);
                left -= chunk;
                deadline = Clock::now() + impl_.options.Timeout;
            }
            if (sink.Captures()) sink.End();
            continue;
        }
        if (kind == protocol::Reply::Refused) return failed(protocol::RefusalText(status, request.Present));
        Result result{true, status, {}};
        if (flags & protocol::kOutputCut) result.Error = protocol::kOutputCutText;
        sink.Into(result);
        result.Active = flags & protocol::kActiveAlready;
        if (flags & protocol::kWillReportActive) {
            // Active, or the end of the connection, or the deadline: all end the wait.
            if (ReadExact(s.Get(), reply.data(), reply.size(), Clock::now() + impl_.options.ActivationWait))
                result.Active = protocol::ReadReplyFrame(reply, kind, status, flags) && kind == protocol::Reply::Active;
        }
        return result;
    }
}

// ---- primary -----------------------------------------------------------------

void LinuxChannel::Dispatch()
{
    epoll_event events[16];
    int n;
    do n = ::epoll_wait(epoll_.Get(), events, 16, 0);
    while (n < 0 && errno == EINTR);
    for (int i = 0; i < n; ++i) {
        // A handler may have run a nested Dispatch meanwhile: every event is
        // checked against what is still ours, and every read is non-blocking.
        const int fd = events[i].data.fd;
        if (fd == listener_.Get()) {
            Accept();
        } else if (fd == timer_.Get()) {
            std::uint64_t expirations = 0;
            (void)!::read(fd, &expirations, sizeof expirations);
            armed_ = {};
            Expire();
        } else if (inotify_ && fd == inotify_.Get()) {
            if (FolderChanged()) {
                // Not at once: whoever removes the folder is still at it, and
                // a lock made in it now would keep it from going.
                relocateAt_ = Clock::now() + std::chrono::milliseconds(200);
                ArmTimer();
            }
        } else if (std::any_of(pending_.begin(), pending_.end(), [fd](const Pending& p) { return p.fd == fd; })) {
            Take(fd);
        } else {
            FlushPeer(fd, events[i].events);
        }
    }
    if (!Reserve()) Rest();
}

void LinuxChannel::Accept()
{
    // All slots taken: the oldest silent connection makes room, so that idle
    // or stopped clients cannot keep every request out.
    if (pending_.size() >= Instance::kMaxConnections) {
        Unwatch(pending_.front().fd);
        Discard(pending_.front().fd);
        pending_.pop_front();
    }
    // Out of descriptors, or with too many waiting for a close that hangs:
    // the connection stays in the backlog, its request with it, and a later
    // copy that gives up first says why (NotAnswered).
    if (!Reserve() || Closer::Get().Crowded()) return Rest();
    reserve_[0].Reset();
    UniqueFd c(::accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!c) {
        if ((errno == EMFILE || errno == ENFILE) && !Reserve()) Rest();
        return;
    }
    ucred peer{};
    // Root can reach the folder too; nobody but our own user is served.
    if (!PeerOf(c.Get(), peer) || peer.uid != euid_) return Discard(c.Release());
    // The secondary sends its frame right after it connects: it is usually
    // here already, and then the connection never enters the set.
    const int fd = c.Release();
    if (Take(fd)) return;
    if (!Watch(fd)) return Discard(fd);
    pending_.push_back(Pending{fd, Clock::now() + kFrameDeadline});
    ArmTimer();
}

// Whether the reserve is whole, after filling what it lacks.
bool LinuxChannel::Reserve()
{
    bool whole = true;
    for (UniqueFd& r : reserve_) {
        if (!r) r.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        whole = whole && r;
    }
    return whole;
}

// Stops watching the listener for a while, so that a listener that stays
// readable does not keep the loop busy.
void LinuxChannel::Rest()
{
    if (accepting_) Unwatch(listener_.Get());
    accepting_ = false;
    retrySpare_ = Clock::now() + std::chrono::milliseconds(100);
    ArmTimer();
}

bool LinuxChannel::Take(int fd)
{
    // One byte more than a frame: a frame followed by anything is not ours.
    char frame[protocol::kFrameBytes + 1];
    iovec iov{frame, sizeof frame};
    // Room for all a message can carry (SCM_MAX_FD): what does not fit would
    // be closed by the kernel, on this thread.
    alignas(cmsghdr) char control[CMSG_SPACE(253 * sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // Room for the memfd and an input: what finds none is closed by the kernel.
    reserve_[1].Reset();
    reserve_[2].Reset();
    const ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    UniqueFd memfd;
    int input = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t k = 0; k < count; ++k) {
            int got = -1;
            std::memcpy(&got, CMSG_DATA(c) + k * sizeof(int), sizeof got);
            if (!memfd)
                memfd.Reset(got);
            else if (input < 0)
                input = got;
            else
                Release(got);
        }
    }
    // The connection leaves the set whatever it sent: one request each.
    const auto at = std::find_if(pending_.begin(), pending_.end(), [fd](const Pending& p) { return p.fd == fd; });
    if (at != pending_.end()) {
        Unwatch(fd);
        pending_.erase(at);
    }
    const bool whole = n == static_cast<ssize_t>(protocol::kFrameBytes) && !(msg.msg_flags & MSG_CTRUNC);
    std::uint64_t size = 0;
    if (!whole || !memfd || !protocol::ReadRequestFrame(std::string_view(frame, protocol::kFrameBytes), size)) {
        if (memfd) Release(memfd.Release());
        Release(input, true);
        // A probe that ended without a word, or a peer that is not ours.
        if (n <= 0) {
            Discard(fd);
            return true;
        }
        const auto peer = std::make_shared<Peer>(UniqueFd(fd), -1);
        peer->Suspect();
        Answer(peer, protocol::Reply::Refused, static_cast<std::int32_t>(protocol::Refusal::Malformed), 0);
        return true;
    }
    const auto peer = std::make_shared<Peer>(UniqueFd(fd), input);
    if (size > Instance::kMaxRequestBytes) {
        Release(memfd.Release());
        Answer(peer, protocol::Reply::Refused, static_cast<std::int32_t>(protocol::Refusal::TooLarge), 0);
        return true;
    }
    std::string name;
    Request request;
    const bool read = MapSealed(memfd.Get(), size, name, request);
    // A sealed memfd is a file in memory: closing it never waits.
    if (read)
        memfd.Reset();
    else
        Release(memfd.Release());
    protocol::Refusal refusal{};
    if (!read)
        refusal = protocol::Refusal::Malformed;
    else if (name != impl_.name)
        refusal = protocol::Refusal::OtherName;
    else if (!impl_.Takes(request))
        refusal = protocol::Refusal::NoHandler;
    if (refusal != protocol::Refusal{}) {
        Answer(peer, protocol::Reply::Refused, static_cast<std::int32_t>(refusal), 0);
        return true;
    }

    detail::Access::SetCaller(request, peer);
    const unsigned long id = ++served_;
    int status = 0;
    try {
        status = impl_.Serve(request);
    } catch (...) {
        // The later copy learns that there is no answer; the handler's
        // exception goes on to whoever dispatched.
        peer->Close();
        throw;
    }
    const bool waitForActive = impl_.Presents(request) && activeAt_ < id;
    const bool activeAlready = impl_.Presents(request) && activeAt_ >= id;
    Answer(peer, protocol::Reply::Answered, status,
           (waitForActive ? protocol::kWillReportActive : 0) | (activeAlready ? protocol::kActiveAlready : 0) |
               (peer->Cut() ? protocol::kOutputCut : 0));
    // An older request's later copy stops waiting (its connection ends with
    // its last holder): a newer one is presented.
    if (waitForActive && id == served_ && !peer->Gone()) awaiting_ = peer;
    return true;
}

void LinuxChannel::Answer(const std::shared_ptr<Peer>& peer, protocol::Reply kind, std::int32_t status,
                          std::uint32_t flags)
{
    peer->Close();
    peer->Queue(protocol::ReplyFrame(kind, status, flags));
    Keep(peer);
}

// A peer with frames the connection has not taken yet is watched until it
// takes them (or goes); any other ends with its last holder: the request, an
// older awaiting_, the handler's own copy of the request.
void LinuxChannel::Keep(const std::shared_ptr<Peer>& peer)
{
    const auto at = std::find(peers_.begin(), peers_.end(), peer);
    if (peer->Unsent()) {
        if (at == peers_.end() && Watch(peer->Fd(), EPOLLOUT)) {
            peers_.push_back(peer);
            ArmTimer();
        }
        return;
    }
    if (at != peers_.end()) {
        Unwatch(peer->Fd());
        peers_.erase(at);
    }
}

void LinuxChannel::FlushPeer(int fd, std::uint32_t events)
{
    const auto at = std::find_if(peers_.begin(), peers_.end(), [fd](const auto& p) { return p->Fd() == fd; });
    if (at == peers_.end()) return;
    const std::shared_ptr<Peer> peer = *at;
    if (events & (EPOLLERR | EPOLLHUP)) {
        Unwatch(fd);
        peers_.erase(at);
        if (awaiting_ == peer) awaiting_.reset();
        return;
    }
    peer->Flush();
    Keep(peer);
}

void LinuxChannel::ReportActive()
{
    activeAt_ = served_;
    if (!awaiting_) return;
    const std::shared_ptr<Peer> peer = std::exchange(awaiting_, nullptr);
    peer->Queue(protocol::ReplyFrame(protocol::Reply::Active, 0, 0));
    Keep(peer);
}

void LinuxChannel::Expire()
{
    const Clock::time_point now = Clock::now();
    while (!pending_.empty() && pending_.front().deadline <= now) {
        Unwatch(pending_.front().fd);
        Discard(pending_.front().fd);
        pending_.pop_front();
    }
    // A later copy that stopped reading what was printed for it.
    for (std::size_t i = 0; i < peers_.size();) {
        const std::shared_ptr<Peer> peer = peers_[i];
        if (now - peer->Progress() >= kOutputDeadline) {
            Unwatch(peer->Fd());
            peers_.erase(peers_.begin() + static_cast<std::ptrdiff_t>(i));
            if (awaiting_ == peer) awaiting_.reset();
        } else {
            ++i;
        }
    }
    if (watchAt_ != Clock::time_point{} && now >= watchAt_) {
        watchAt_ = {};
        WatchFolder();
        relocateAt_ = now;
    }
    if (relocateAt_ != Clock::time_point{} && now >= relocateAt_) {
        relocateAt_ = {};
        Relocate();
    }
    if (!accepting_ && now >= retrySpare_) {
        if (Reserve() && !Closer::Get().Crowded())
            accepting_ = Watch(listener_.Get());
        else
            retrySpare_ = now + std::chrono::milliseconds(100);
    }
    ArmTimer();
}

void LinuxChannel::ArmTimer()
{
    Clock::time_point next = Clock::time_point::max();
    if (!pending_.empty()) next = pending_.front().deadline;
    for (const auto& peer : peers_) next = std::min(next, peer->Progress() + kOutputDeadline);
    if (relocateAt_ != Clock::time_point{}) next = std::min(next, relocateAt_);
    if (watchAt_ != Clock::time_point{}) next = std::min(next, watchAt_);
    if (!accepting_) next = std::min(next, retrySpare_);
    if (next == Clock::time_point::max()) {
        if (armed_ == Clock::time_point{}) return;
        next = {};
    } else if (armed_ != Clock::time_point{} && armed_ <= next) {
        return;  // an earlier expiry comes first, and looks again
    }
    itimerspec spec{};
    if (next != Clock::time_point{}) {
        // steady_clock is CLOCK_MONOTONIC; zero would disarm, so never less than 1 ns.
        const auto ns = std::max<long long>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch()).count());
        spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
        spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    ::timerfd_settime(timer_.Get(), TFD_TIMER_ABSTIME, &spec, nullptr);
    armed_ = next;
}

// How a primary learns that its folder went, or that a copy would look
// elsewhere now: inotify, on the folder and on /run/user. Not at once: the
// kernel frees an inotify instance that has watches only after a grace
// period of its own, which the process waits for in its last close (8 to
// 20 ms at its exit), so a primary that ends soon after it starts (a command
// that found no copy running) should not pay it. The watch begins a second
// after the start, and a look at the folder then covers that second.
void LinuxChannel::WatchFolder()
{
    if (!inotify_) {
        inotify_.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        Watch(inotify_.Get());
    }
    if (folderWatch_ >= 0) ::inotify_rm_watch(inotify_.Get(), folderWatch_);
    folderWatch_ = ::inotify_add_watch(inotify_.Get(), place_.folder.c_str(),
                                       IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_DELETE | IN_MOVED_FROM |
                                           IN_ONLYDIR | IN_DONT_FOLLOW);
    if (parentWatch_ < 0)
        parentWatch_ = ::inotify_add_watch(inotify_.Get(), "/run/user",
                                           IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                                               IN_ONLYDIR);
}

// Whether the events name our folder, our files in it, or the user's
// runtime folder.
bool LinuxChannel::FolderChanged()
{
    const std::string& uid = place_.uid;
    const std::string lock = place_.lock.substr(place_.folder.size() + 1);
    const std::string socket = place_.socket.substr(place_.folder.size() + 1);
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(inotify_.Get(), buffer, sizeof buffer);
        if (n <= 0) return changed;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string name = e->len ? std::string(e->name) : std::string();
            if (e->wd == folderWatch_)
                changed = changed || !e->len || name == lock || name == socket;
            else if (e->wd == parentWatch_)
                changed = changed || name == uid;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

void LinuxChannel::Relocate()
{
    Place now;
    std::string error;
    // Nowhere a copy could start either: serve on where we are.
    if (!Locate(impl_.name, now, error)) return;
    const bool sameLock = now.lock == place_.lock && InodeOf(now.lock) == lockInode_;
    const bool sameSocket = now.socket == place_.socket && InodeOf(now.socket) == socketInode_;
    if (sameLock && sameSocket) return;
    UniqueFd lock;
    if (!sameLock) {
        bool held = false;
        lock = TakeLock(now, held, error);
        // Another copy got there first: it serves those who look there.
        if (!lock) return;
    }
    UniqueFd listener = ListenAt(now, error);
    if (!listener) return;
    if (accepting_) Unwatch(listener_.Get());
    if (lock) {
        if (InodeOf(place_.socket) == socketInode_) ::unlink(place_.socket.c_str());
        lock_ = std::move(lock);
        lockInode_ = InodeOf(now.lock);
    }
    listener_ = std::move(listener);
    place_ = std::move(now);
    socketInode_ = InodeOf(place_.socket);
    accepting_ = Watch(listener_.Get());
    if (inotify_) WatchFolder();
}

// The kernel's copy of argv, NUL-separated, whatever the program did to its
// own argv since.
bool KernelArguments(std::string& all)
{
    const UniqueFd fd(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        all.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::unique_ptr<Channel> OpenChannel(Instance::Impl& impl)
{
    Place place;
    std::string error;
    if (!Locate(impl.name, place, error)) {
        impl.error = error + "; this copy runs unguarded";
        return nullptr;
    }
    bool held = false;
    UniqueFd lock = TakeLock(place, held, error);
    if (held) {
        impl.role = Role::Secondary;
        return std::make_unique<LinuxChannel>(impl, std::move(place));
    }
    UniqueFd listener = lock ? ListenAt(place, error) : UniqueFd();
    if (!listener) {
        impl.error = error + "; this copy runs unguarded";
        return nullptr;
    }
    impl.role = Role::Primary;
    return std::make_unique<LinuxChannel>(impl, std::move(place), std::move(lock), std::move(listener));
}

bool OwnCommandLine(int argc, char** argv, Outgoing& out, std::string& error)
{
    out.view.Arguments.clear();
    if (argv) {
        for (int i = 1; i < argc && argv[i]; ++i) out.view.Arguments.emplace_back(argv[i]);
    } else {
        out.owned.assign(1, std::string());
        if (!KernelArguments(out.owned[0])) {
            error = Errno("cannot read this process's command line");
            return false;
        }
        const std::string_view all = out.owned[0];
        std::size_t at = all.find('\0');
        for (at = at == std::string_view::npos ? all.size() : at + 1; at < all.size();) {
            std::size_t end = all.find('\0', at);
            if (end == std::string_view::npos) end = all.size();
            out.view.Arguments.push_back(all.substr(at, end - at));
            at = end + 1;
        }
    }
    std::string folder(PATH_MAX, '\0');
    for (;;) {
        if (::getcwd(folder.data(), folder.size())) {
            folder.resize(std::strlen(folder.c_str()));
            out.folder = std::move(folder);
            out.view.Folder = out.folder;
            out.view.FolderDeleted = false;
            return true;
        }
        if (errno != ERANGE) break;
        folder.resize(folder.size() * 2);
    }
    if (errno != ENOENT) {
        error = Errno("cannot read the working folder");
        return false;
    }
    // A deleted folder has no name any more; the kernel still knows where it was.
    folder.assign(PATH_MAX * 4, '\0');
    const ssize_t n = ::readlink("/proc/self/cwd", folder.data(), folder.size());
    constexpr std::string_view kDeleted = " (deleted)";
    if (n <= 0 || folder[0] != '/') {
        error = "the working folder was deleted, and where it was cannot be read";
        return false;
    }
    folder.resize(static_cast<std::size_t>(n));
    if (folder.size() > kDeleted.size() && folder.compare(folder.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        folder.resize(folder.size() - kDeleted.size());
    out.folder = std::move(folder);
    out.view.Folder = out.folder;
    out.view.FolderDeleted = true;
    return true;
}

void OwnEnvironment(Outgoing& out)
{
    out.view.Environment.clear();
    for (char** v = environ; v && *v; ++v) out.view.Environment.emplace_back(*v);
}

std::string StartedWith(const char* name)
{
    // The kernel's copy of the environment exec gave this process, which no
    // unsetenv() changes.
    const UniqueFd fd(::open("/proc/self/environ", O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    std::string all;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        all.append(chunk, static_cast<std::size_t>(n));
    }
    const std::string prefix = std::string(name) + "=";
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find('\0', at);
        if (end == std::string::npos) end = all.size();
        if (all.compare(at, prefix.size(), prefix) == 0) return all.substr(at + prefix.size(), end - at - prefix.size());
        at = end + 1;
    }
    return {};
}

}  // namespace oneinstance
