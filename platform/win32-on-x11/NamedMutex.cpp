// Named mutexes for the Linux build.
//
// Namespace: on Windows a named mutex lives in the session; here a session is
// a user and an X server, and nothing the environment says may split it. The
// user is the effective uid; the X server is named by the id that
// x11::ServerId() keeps on the server itself, read over the live connection,
// so ":0", "unix:0", ":0.1" and "localhost:0" are one namespace. A process
// without an X connection gets one more namespace of that user, "no-display".
//
// Location: lock state lives only in a folder of the effective user that no
// other user can create or enter: /run/user/<euid> (made by the login
// manager) or, where there is none, <home of euid>/.cache; never
// $XDG_RUNTIME_DIR, which another user's process (sudo -E) carries along.
// Below it, win32-mutex/<server>/ are ours: real folders, owned by the
// effective user, mode 0700, checked on every open; anything else is refused
// and never written into. Tests set ONEINSTANCE_TEST_RUN_USER to a folder
// that stands in for /run/user (the per-uid folder below it is still
// required, and there is no home fallback), so that they leave nothing in
// the real one.
//
// A mutex is a lock file, one per name, in that folder. "The mutex exists"
// means "some open handle holds a read lock on its file". The kernel drops
// the locks of a process that ends, even by kill -9, so a lock file without
// locks is simply a mutex nobody holds: there is nothing stale to clean up,
// and the files are never deleted (deleting would race with an opener).
//
// Creation: take a write lock (open-file-description lock, so that two
// handles in one process conflict as two processes do). Holding it means
// nobody else holds the mutex: we created it; the write lock is then turned
// into a read lock atomically. If the write lock is refused, we ask who holds
// the byte: readers mean the mutex exists, and we join them with a read lock
// of our own (ERROR_ALREADY_EXISTS). A writer is a creator between its two
// steps: we poll, never block, so that a creator that dies there leaves us to
// create the mutex, and one that is stopped there (or any process of the user
// that holds a write lock) costs us a bounded wait and ERROR_TIMEOUT, which
// the guard counts as a first copy. Two copies racing can never both win the
// write lock, and a joiner's read lock is only taken beside one it has just
// seen (if that holder ends in between, the joiner's handle keeps the mutex,
// as an opened handle does on Windows).
//
// Names: every byte that is not [A-Za-z0-9_-] is escaped as %XX, and names
// too long for a file name are replaced by their SHA-256, so no name can
// leave the folder or fail for its length.
#include <windows.h>

#include "X11Support.h"

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// The layer defines what OneInstance/WinApi.h declares, in its namespace.
namespace winapi {

namespace {

thread_local DWORD gLastError = 0;

constexpr std::size_t kMaxEncodedName = 200;

DWORD FromErrno(int e)
{
    switch (e) {
    case EACCES:
    case EISDIR:  // a folder where the lock file belongs
    case EPERM:
    case ELOOP:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
    }
}

std::string Escape(const std::string& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : bytes) {
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' ||
            ch == '-') {
            out.push_back(static_cast<char>(ch));
        } else {
            out.push_back('%');
            out.push_back(hex[ch >> 4]);
            out.push_back(hex[ch & 15]);
        }
    }
    return out;
}

std::string FileNameFor(const std::string& name)
{
    std::string escaped = Escape(name);
    if (escaped.size() <= kMaxEncodedName) return "m-" + escaped;
    gchar* sum =
        g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(name.data()), name.size());
    std::string hashed = std::string("h-") + sum;
    g_free(sum);
    return hashed;
}

// The namespace folder's name: the X server's id, or "no-display".
bool NamespaceKey(std::string& key, DWORD& error)
{
    if (!x11::GetDisplay()) {
        key = "no-display";
        return true;
    }
    const std::string id = x11::ServerId();
    if (id.empty()) {
        // Never "no-display": a copy that cannot name its server must not
        // pretend to share a namespace with anybody.
        error = ERROR_GEN_FAILURE;
        return false;
    }
    key = "x-" + id;
    return true;
}

// Owned by the effective user, and no other user may change it: a folder
// that passes can hold nothing another user planted.
bool OwnedAndClosed(int fd, mode_t forbidden, DWORD& error)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & forbidden) != 0) {
        error = ERROR_ACCESS_DENIED;
        return false;
    }
    return true;
}

int OpenOwnedPath(const std::string& path, mode_t forbidden, DWORD& error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = FromErrno(errno);
        return -1;
    }
    if (!OwnedAndClosed(fd, forbidden, error)) {
        close(fd);
        return -1;
    }
    return fd;
}

// A folder we own alone; refuses symlinks, other owners and wider modes.
// Made only when it is missing: after the first copy it always exists, and
// the guard's check runs while a new copy starts.
int OpenPrivateFolder(int parent, const std::string& name, DWORD& error)
{
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(parent, name.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
        if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
            error = FromErrno(errno);
            return -1;
        }
        fd = openat(parent, name.c_str(), kFlags);
    }
    if (fd < 0) {
        // A symlink or a file where our folder belongs: planted, not ours.
        error = errno == ELOOP || errno == ENOTDIR ? ERROR_ACCESS_DENIED : FromErrno(errno);
        return -1;
    }
    if (!OwnedAndClosed(fd, 077, error)) {
        close(fd);
        return -1;
    }
    return fd;
}

// <home of euid>/.cache, from the user database, not $HOME. Either may be a
// symlink the user made (nobody else can write in a home that passes).
int OpenHomeCache(uid_t uid, DWORD& error)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found || !pw.pw_dir ||
        pw.pw_dir[0] != '/') {
        error = ERROR_PATH_NOT_FOUND;
        return -1;
    }
    const int home = OpenOwnedPath(pw.pw_dir, 022, error);
    if (home < 0) return -1;
    if (mkdirat(home, ".cache", 0700) != 0 && errno != EEXIST) {
        error = FromErrno(errno);
        close(home);
        return -1;
    }
    const int cache = openat(home, ".cache", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int openErrno = errno;
    close(home);
    if (cache < 0) {
        error = FromErrno(openErrno);
        return -1;
    }
    if (!OwnedAndClosed(cache, 022, error)) {
        close(cache);
        return -1;
    }
    return cache;
}

// The effective user's own folder: the test stand-in for /run/user, or
// /run/user/<euid>, or the home's cache when the login manager made none.
int OpenUserFolder(DWORD& error)
{
    const uid_t uid = geteuid();
    const char* testRunUser = std::getenv("ONEINSTANCE_TEST_RUN_USER");
    if (testRunUser && testRunUser[0] == '/')
        return OpenOwnedPath(std::string(testRunUser) + "/" + std::to_string(uid), 077, error);
    const std::string runtime = "/run/user/" + std::to_string(uid);
    struct stat st {};
    if (lstat(runtime.c_str(), &st) == 0 || errno != ENOENT) return OpenOwnedPath(runtime, 077, error);
    return OpenHomeCache(uid, error);
}

// <user folder>/win32-mutex/<server>.
int OpenLockFolder(DWORD& error)
{
    std::string key;
    if (!NamespaceKey(key, error)) return -1;
    const int userFd = OpenUserFolder(error);
    if (userFd < 0) return -1;
    const int topFd = OpenPrivateFolder(userFd, "win32-mutex", error);
    close(userFd);
    if (topFd < 0) return -1;
    const int namespaceFd = OpenPrivateFolder(topFd, key, error);
    close(topFd);
    return namespaceFd;
}

bool Lock(int fd, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    for (;;) {
        if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// The kind of lock another handle holds on the byte: F_RDLCK, F_WRLCK or
// F_UNLCK (it went away since we asked); -1 on error.
int Holder(int fd)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    for (;;) {
        if (fcntl(fd, F_OFD_GETLK, &fl) == 0) return fl.l_type;
        if (errno != EINTR) return -1;
    }
}

// How long a creator may sit between its write lock and its read lock
// before we stop waiting. Creation takes microseconds; this only bounds a
// stopped or foreign holder.
constexpr long kCreatorWaitMs = 2000;

long NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepMs(long ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

// ERROR_SUCCESS (created), ERROR_ALREADY_EXISTS (joined) or the failure.
DWORD TakeLock(int fd)
{
    const long deadline = NowMs() + kCreatorWaitMs;
    long pause = 1;
    for (;;) {
        if (Lock(fd, F_WRLCK)) {
            // Ours alone: keep it, as a read lock, without letting go in between.
            return Lock(fd, F_RDLCK) ? ERROR_SUCCESS : FromErrno(errno);
        }
        if (errno != EAGAIN && errno != EACCES) return FromErrno(errno);
        const int holder = Holder(fd);
        if (holder < 0) return FromErrno(errno);
        if (holder == F_RDLCK) {
            // Refused only if a creator took the write lock after every
            // reader left; then look again.
            if (Lock(fd, F_RDLCK)) return ERROR_ALREADY_EXISTS;
            if (errno != EAGAIN && errno != EACCES) return FromErrno(errno);
        }
        // F_UNLCK: the holder left since we tried; F_WRLCK: a creator
        // between its two steps. Either way, try again, within the deadline.
        if (NowMs() >= deadline) return ERROR_TIMEOUT;
        if (holder == F_WRLCK) {
            SleepMs(pause);
            pause = pause < 32 ? pause * 2 : pause;
        }
    }
}

// Handles are file descriptors plus one, so that none is null.
HANDLE FromFd(int fd)
{
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd) + 1);
}

// Unnamed mutexes are never found; their handles only need to be distinct.
int UnnamedMutex()
{
    return open("/dev/null", O_RDONLY | O_CLOEXEC);
}

}  // namespace

DWORD GetLastError()
{
    return gLastError;
}

void SetLastError(DWORD code)
{
    gLastError = code;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR name)
{
    if (!name || !*name) {
        const int fd = UnnamedMutex();
        SetLastError(fd < 0 ? FromErrno(errno) : ERROR_SUCCESS);
        return fd < 0 ? nullptr : FromFd(fd);
    }
    DWORD error = ERROR_SUCCESS;
    const int folder = OpenLockFolder(error);
    if (folder < 0) {
        SetLastError(error);
        return nullptr;
    }
    const int fd = openat(folder, FileNameFor(name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int openErrno = errno;
    close(folder);
    if (fd < 0) {
        SetLastError(FromErrno(openErrno));
        return nullptr;
    }
    auto fail = [fd](DWORD e) -> HANDLE {
        close(fd);
        SetLastError(e);
        return nullptr;
    };
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return fail(ERROR_ACCESS_DENIED);
    const DWORD result = TakeLock(fd);
    if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS) return fail(result);
    SetLastError(result);
    return FromFd(fd);
}

BOOL CloseHandle(HANDLE handle)
{
    const std::intptr_t fd = reinterpret_cast<std::intptr_t>(handle) - 1;
    if (!handle || fd < 0 || close(static_cast<int>(fd)) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

}  // namespace winapi
