// The Linux channel: one Unix-domain stream socket per user and name, bound
// in the abstract namespace, is both the lock and the way to the primary.
//
// Acquiring: bind. Success makes this copy the primary, which listens at
// once. EADDRINUSE means somebody holds the name: connect, and let the
// kernel's peer credentials say who. The same uid makes this copy a
// secondary; another uid (our uid is in the address, so only a squatter gets
// there) makes it Unguarded. A holder that refuses the connection is between
// its bind and its listen, or just ended: try again until the deadline.
// Abstract names vanish with their last descriptor, so nothing is ever stale
// and no folder, HOME or XDG_RUNTIME_DIR is involved.
//
// A request: the secondary writes its bytes (Protocol.h) into a memfd, seals
// it, and sends one 16-byte frame with the memfd attached. Whatever the size,
// the kernel holds the whole request in the connection until the primary
// accepts it, even after the secondary gave up and ended, so a primary that is
// stopped or busy takes it, once, when it runs again. The primary checks the
// peer's uid on accept, reads only sealed memfds of the announced size, and
// answers with one frame: Answered (the handler's status) or Refused. When a
// toolkit helper presents the window, a second frame, Active, follows once
// the window is active; the secondary waits for it at most ActivationWait.
//
// The primary never blocks: the listener and the connections being read are
// in one epoll set (Fd()), every descriptor is non-blocking, whatever a peer
// handed over is closed on a thread of its own (Closer), and at most
// kMaxConnections are read at once: the rest wait in the kernel's backlog.
#include "Channel.h"
#include "Protocol.h"
#include "Sha256.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace oneinstance {

namespace {

using Clock = std::chrono::steady_clock;

void CloseNow(int fd)
{
    if (fd >= 0) ::close(fd);
}
void CloseLater(int fd);

// A descriptor, closed with its holder: at once, or (a peer's) by the Closer.
template <void (*Close)(int)>
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.Release()) {}
    Fd& operator=(Fd&& o) noexcept
    {
        if (this != &o) Reset(o.Release());
        return *this;
    }
    ~Fd() { Reset(); }
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1) { Close(std::exchange(fd_, fd)); }

private:
    int fd_ = -1;
};

using UniqueFd = Fd<CloseNow>;
// A descriptor that came from a peer, or a connection.
using PeerFd = Fd<CloseLater>;

// Closing a descriptor a peer chose can block: the last close of a socket
// lingers (SO_LINGER) until its data is out, and closing a connection closes
// every descriptor still waiting in it, for whoever closes it. Another user
// can queue such a descriptor in a connection before we learn who sent it.
// So connections and whatever came through them are closed here, on a thread
// of its own, never on the primary's. At exit the thread is joined when it
// is done; one still held up by a lingering close is left to the exit.
class Closer {
public:
    static Closer& Get()
    {
        static Closer closer;
        return closer;
    }
    void Close(int fd)
    {
        if (fd < 0) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(fd);
            // Started with the first close, not on a first copy's way to its window.
            if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        }
        changed_.notify_all();
    }
    // Descriptors handed over and not closed yet.
    std::size_t Backlog()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return queue_.size() + (busy_ ? 1 : 0);
    }
    // Readable once the backlog has gone down to kLow again.
    int Wake() const { return wake_; }
    static constexpr std::size_t kHigh = 256, kLow = 16;

private:
    Closer() : wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Closer()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!thread_.joinable()) {
            lock.unlock();
            if (wake_ >= 0) ::close(wake_);
            return;
        }
        stopping_ = true;
        changed_.notify_all();
        const bool done = changed_.wait_for(lock, std::chrono::milliseconds(200), [this] { return finished_; });
        lock.unlock();
        if (!done) {
            thread_.detach();
            return;  // wake_ stays open: the thread may still write to it
        }
        thread_.join();
        if (wake_ >= 0) ::close(wake_);
    }
    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
            if (queue_.empty()) break;
            const int fd = queue_.front();
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            ::close(fd);
            lock.lock();
            busy_ = false;
            if (queue_.size() <= kLow && wake_ >= 0) {
                const std::uint64_t one = 1;
                (void)!::write(wake_, &one, sizeof one);
            }
        }
        finished_ = true;
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> queue_;
    bool busy_ = false, stopping_ = false, finished_ = false;
    const int wake_;
    std::thread thread_;
};

void CloseLater(int fd)
{
    Closer::Get().Close(fd);
}

std::string Errno(const char* what, int error = errno)
{
    return std::string(what) + ": " + std::strerror(error);
}

// Readable names stay readable in `ss -xl`; anything long or unusual becomes
// its digest, so every name fits the 107 bytes of an abstract address.
std::string SocketName(const std::string& name)
{
    const bool plain = name.size() <= 64 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-' || c == '+';
    });
    return "oneinstance/" + std::to_string(::geteuid()) + "/" + (plain ? name : "~" + Sha256Hex(name));
}

struct Address {
    sockaddr_un addr{};
    socklen_t length = 0;
};

Address AbstractAddress(const std::string& socketName)
{
    Address a;
    a.addr.sun_family = AF_UNIX;
    // sun_path[0] stays NUL: the abstract namespace, no file anywhere.
    std::memcpy(a.addr.sun_path + 1, socketName.data(), socketName.size());
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socketName.size());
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

// One attempt at the name's holder: a connected socket and who holds the
// name, or false with errno set.
bool ConnectTo(const Address& address, UniqueFd& s, ucred& holder)
{
    s = NewSocket();
    return s && ::connect(s.Get(), reinterpret_cast<const sockaddr*>(&address.addr), address.length) == 0 &&
           PeerOf(s.Get(), holder);
}

std::string OtherUser(const std::string& name, uid_t uid, const char* consequence)
{
    return "the name \"" + name + "\" is held by another user (uid " + std::to_string(uid) + "); " + consequence;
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

// Exactly n bytes, or false on end, error or deadline.
bool ReadFrame(int fd, std::string& frame, Clock::time_point deadline)
{
    frame.assign(protocol::kFrameBytes, '\0');
    std::size_t got = 0;
    while (got < frame.size()) {
        const ssize_t n = ::recv(fd, frame.data() + got, frame.size() - got, MSG_DONTWAIT);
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

void SendFrame(int fd, const std::string& frame)
{
    // A fresh connection's buffer always has room for 16 bytes; a peer that
    // is gone costs nothing (no SIGPIPE).
    (void)!::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// A sealed memfd holding bytes, or an error.
UniqueFd SealedMemfd(const std::string& bytes, std::string& error)
{
    UniqueFd fd(::memfd_create("oneinstance-request", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd) {
        error = Errno("cannot make the request's memory file");
        return {};
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = Errno("cannot write the request");
            return {};
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fcntl(fd.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        error = Errno("cannot seal the request");
        return {};
    }
    return fd;
}

// The bytes of a memfd a peer sent: sealed (so they cannot change or block
// while read) and exactly of the announced size.
bool ReadSealed(int fd, std::uint64_t size, std::string& bytes)
{
    constexpr int kNeeded = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    struct stat st {};
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & kNeeded) != kNeeded || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) != size)
        return false;
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

class LinuxChannel final : public Channel {
public:
    LinuxChannel(Instance::Impl& impl, Address address, UniqueFd listener)
        : impl_(impl), address_(address), listener_(std::move(listener))
    {
        if (!listener_) return;
        epoll_.Reset(::epoll_create1(EPOLL_CLOEXEC));
        Watch(listener_.Get());
        Watch(Closer::Get().Wake());
        spare_.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }

    ~LinuxChannel() override
    {
        for (int fd : pending_) CloseLater(fd);
    }

    Result Send(const Request& request) override;
    int Fd() const override { return epoll_.Get(); }
    void Dispatch() override;
    void ReportActive() override;

private:
    UniqueFd Connect(Clock::time_point deadline, std::string& error) const;
    void Accept();
    void Take(int fd);
    bool Watch(int fd)
    {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        return fd >= 0 && ::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, fd, &ev) == 0;
    }
    // Accepting stops while every connection slot is taken or the Closer is
    // behind (a peer's lingering descriptors): the rest wait in the kernel's
    // backlog, and nothing is dropped.
    bool CanAccept() const
    {
        return pending_.size() < Instance::kMaxConnections && Closer::Get().Backlog() < Closer::kHigh;
    }
    void PauseAccepting()
    {
        if (accepting_) ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, listener_.Get(), nullptr);
        accepting_ = false;
    }
    void ResumeAccepting()
    {
        if (!accepting_ && CanAccept()) accepting_ = Watch(listener_.Get());
    }

    Instance::Impl& impl_;
    Address address_;
    UniqueFd listener_, epoll_;
    // Kept open so that, out of descriptors, a connection can still be
    // accepted and ended instead of staying readable for ever.
    UniqueFd spare_;
    bool accepting_ = true;
    // Accepted, their frame not read yet; oldest first.
    std::deque<int> pending_;
    // The connection of the latest request whose secondary waits for Active.
    PeerFd awaiting_;
    unsigned long served_ = 0, activeAt_ = 0;
};

UniqueFd LinuxChannel::Connect(Clock::time_point deadline, std::string& error) const
{
    for (;;) {
        UniqueFd s;
        ucred holder{};
        if (ConnectTo(address_, s, holder)) {
            if (holder.uid != ::geteuid()) {
                error = OtherUser(impl_.name, holder.uid, "nothing was sent");
                return {};
            }
            if (holder.pid == ::getpid()) {
                error = "the first copy is this very process";
                return {};
            }
            return s;
        }
        // EAGAIN: the primary's backlog is full (it is busy or stopped).
        if (errno != EAGAIN && errno != EINTR) {
            error = errno == ECONNREFUSED ? "the first copy has ended" : Errno("cannot reach the first copy");
            return {};
        }
        if (Clock::now() >= deadline) {
            error = "the first copy is too busy to take a connection";
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

Result LinuxChannel::Send(const Request& request)
{
    const Clock::time_point deadline = Clock::now() + impl_.options.Timeout;
    const std::string bytes = protocol::EncodeRequest(impl_.name, request);
    if (bytes.size() > Instance::kMaxRequestBytes)
        return Result{false, 0, "the request is larger than " + std::to_string(Instance::kMaxRequestBytes) + " bytes"};
    std::string error;
    const UniqueFd memfd = SealedMemfd(bytes, error);
    if (!memfd) return Result{false, 0, error};
    const UniqueFd s = Connect(deadline, error);
    if (!s) return Result{false, 0, error};

    const std::string frame = protocol::RequestFrame(bytes.size());
    iovec iov{const_cast<char*>(frame.data()), frame.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    const int passed = memfd.Get();
    std::memcpy(CMSG_DATA(c), &passed, sizeof passed);
    for (;;) {
        const ssize_t n = ::sendmsg(s.Get(), &msg, MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(frame.size())) break;
        if (n < 0 && (errno == EAGAIN || errno == EINTR) && WaitFor(s.Get(), POLLOUT, deadline)) continue;
        return Result{false, 0, n < 0 ? Errno("cannot send the request") : "the request went out cut short"};
    }

    // From here on the request is the primary's, whatever we report.
    std::string reply;
    if (!ReadFrame(s.Get(), reply, deadline)) {
        if (Clock::now() >= deadline)
            return Result{false, 0,
                          "the first copy did not answer within " + std::to_string(impl_.options.Timeout.count()) +
                              " ms; it takes the request when it runs again"};
        return Result{false, 0, "the first copy closed the connection without an answer"};
    }
    protocol::Reply kind{};
    std::int32_t status = 0;
    std::uint32_t flags = 0;
    if (!protocol::ReadReplyFrame(reply, kind, status, flags) || kind == protocol::Reply::Active)
        return Result{false, 0, "the first copy answered with something else than an answer"};
    if (kind == protocol::Reply::Refused) return Result{false, 0, protocol::RefusalText(status)};
    if (flags & protocol::kWillReportActive) {
        // Active, or the end of the connection, or the deadline: all end the wait.
        std::string active;
        ReadFrame(s.Get(), active, Clock::now() + impl_.options.ActivationWait);
    }
    return Result{true, status, {}};
}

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
        } else if (fd == Closer::Get().Wake()) {
            std::uint64_t count = 0;
            (void)!::read(fd, &count, sizeof count);
            ResumeAccepting();
        } else if (std::find(pending_.begin(), pending_.end(), fd) != pending_.end()) {
            Take(fd);
        }
    }
}

void LinuxChannel::Accept()
{
    for (int i = 0; i < 64; ++i) {
        if (!CanAccept()) return PauseAccepting();
        PeerFd c(::accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!c) {
            if ((errno == EMFILE || errno == ENFILE) && spare_) {
                // Out of descriptors: end the oldest waiting connection with
                // the spare one, so that the listener does not stay readable
                // (and the loop busy) for ever.
                spare_.Reset();
                PeerFd(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
                spare_.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
                continue;
            }
            return;
        }
        ucred peer{};
        // Another user's connection is ended unread, unanswered.
        if (!PeerOf(c.Get(), peer) || peer.uid != ::geteuid()) continue;
        if (!Watch(c.Get())) continue;
        pending_.push_back(c.Release());
    }
}

void LinuxChannel::Take(int fd)
{
    std::string frame(protocol::kFrameBytes, '\0');
    iovec iov{frame.data(), frame.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    PeerFd memfd;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t k = 0; k < count; ++k) {
            int got = -1;
            std::memcpy(&got, CMSG_DATA(c) + k * sizeof(int), sizeof got);
            if (!memfd)
                memfd.Reset(got);
            else
                CloseLater(got);
        }
    }
    // The connection leaves the set whatever it sent: one request each.
    ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, fd, nullptr);
    pending_.erase(std::remove(pending_.begin(), pending_.end(), fd), pending_.end());
    PeerFd conn(fd);
    ResumeAccepting();
    // A secondary's probe at start-up ends without a word.
    if (n <= 0) return;

    std::uint64_t size = 0;
    if (static_cast<std::size_t>(n) != frame.size() || (msg.msg_flags & MSG_CTRUNC) || !memfd ||
        !protocol::ReadRequestFrame(frame, size))
        return SendFrame(conn.Get(), protocol::ReplyFrame(protocol::Reply::Refused,
                                                          static_cast<std::int32_t>(protocol::Refusal::Malformed), 0));
    if (size > Instance::kMaxRequestBytes)
        return SendFrame(conn.Get(), protocol::ReplyFrame(protocol::Reply::Refused,
                                                          static_cast<std::int32_t>(protocol::Refusal::TooLarge), 0));
    std::string bytes, name;
    Request request;
    if (!ReadSealed(memfd.Get(), size, bytes) ||
        !protocol::DecodeRequest(bytes, protocol::Text::Bytes, name, request))
        return SendFrame(conn.Get(), protocol::ReplyFrame(protocol::Reply::Refused,
                                                          static_cast<std::int32_t>(protocol::Refusal::Malformed), 0));
    memfd.Reset();
    std::string().swap(bytes);
    if (name != impl_.name)
        return SendFrame(conn.Get(), protocol::ReplyFrame(protocol::Reply::Refused,
                                                          static_cast<std::int32_t>(protocol::Refusal::OtherName), 0));
    if (!impl_.Takes(request))
        return SendFrame(conn.Get(), protocol::ReplyFrame(protocol::Reply::Refused,
                                                          static_cast<std::int32_t>(protocol::Refusal::NoHandler), 0));

    const unsigned long id = ++served_;
    const int status = impl_.Serve(request);
    const bool waitForActive = impl_.present && activeAt_ < id;
    SendFrame(conn.Get(), protocol::ReplyFrame(protocol::Reply::Answered, status,
                                               waitForActive ? protocol::kWillReportActive : 0));
    // An older request's secondary stops waiting: its connection ends.
    if (waitForActive && id == served_) awaiting_ = std::move(conn);
}

void LinuxChannel::ReportActive()
{
    activeAt_ = served_;
    if (!awaiting_) return;
    SendFrame(awaiting_.Get(), protocol::ReplyFrame(protocol::Reply::Active, 0, 0));
    awaiting_.Reset();
}

// The kernel's copy of argv, NUL-separated, whatever the program did to its
// own argv since; argv[0] left out.
bool KernelArguments(std::vector<std::string>& out)
{
    const UniqueFd fd(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    std::string all;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        all.append(chunk, static_cast<std::size_t>(n));
    }
    std::size_t at = all.find('\0');
    if (at == std::string::npos) return true;
    for (++at; at < all.size();) {
        const std::size_t end = all.find('\0', at);
        out.push_back(all.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return true;
}

}  // namespace

std::unique_ptr<Channel> OpenChannel(Instance::Impl& impl)
{
    const Address address = AbstractAddress(SocketName(impl.name));
    // A holder frozen between its bind and its listen (stopped, or starved)
    // that runs again after this deadline leaves two first copies: this one,
    // Unguarded and saying so, and that one, Primary. Later copies find that
    // one.
    const Clock::time_point deadline = Clock::now() + std::min(impl.options.Timeout, std::chrono::milliseconds(2000));
    for (;;) {
        UniqueFd s = NewSocket();
        if (!s) {
            impl.error = Errno("cannot make a socket") + "; this copy runs unguarded";
            return nullptr;
        }
        if (::bind(s.Get(), reinterpret_cast<const sockaddr*>(&address.addr), address.length) == 0) {
            if (::listen(s.Get(), SOMAXCONN) != 0) {
                impl.error = Errno("cannot listen on the name's socket") + "; this copy runs unguarded";
                return nullptr;
            }
            impl.role = Role::Primary;
            return std::make_unique<LinuxChannel>(impl, address, std::move(s));
        }
        if (errno != EADDRINUSE) {
            impl.error = Errno("cannot take the name's socket") + "; this copy runs unguarded";
            return nullptr;
        }
        ucred holder{};
        if (ConnectTo(address, s, holder)) {
            if (holder.uid != ::geteuid()) {
                impl.error = OtherUser(impl.name, holder.uid, "this copy runs unguarded");
                return nullptr;
            }
            impl.role = Role::Secondary;
            return std::make_unique<LinuxChannel>(impl, address, UniqueFd());
        }
        const int error = errno;
        if (Clock::now() >= deadline) {
            // Who holds it cannot be asked: it may be another user's.
            impl.error = "the name \"" + impl.name + "\" is held by a socket that " +
                         (error == EAGAIN ? "takes no more connections" : "takes no connections") +
                         ", so who holds it cannot be told; this copy runs unguarded";
            return nullptr;
        }
        // ECONNREFUSED: the holder is between its bind and its listen, or has
        // just ended; EAGAIN: its backlog is full. Ask again.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool OwnCommandLine(int argc, char** argv, Request& out, std::string& error)
{
    out.Arguments.clear();
    if (argv) {
        for (int i = 1; i < argc && argv[i]; ++i) out.Arguments.emplace_back(argv[i]);
    } else if (!KernelArguments(out.Arguments)) {
        error = Errno("cannot read this process's command line");
        return false;
    }
    std::string folder(PATH_MAX, '\0');
    for (;;) {
        if (::getcwd(folder.data(), folder.size())) {
            folder.resize(std::strlen(folder.c_str()));
            out.Folder = std::move(folder);
            out.FolderDeleted = false;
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
    out.Folder = std::move(folder);
    out.FolderDeleted = true;
    return true;
}

}  // namespace oneinstance
