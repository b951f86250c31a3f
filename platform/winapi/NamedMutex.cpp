// Named mutexes for the Linux build.
//
// A mutex is a lock file, one per name, in a folder of ours: mode 0700,
// owned by the user, not a symlink, one per X display (the session namespace
// of Windows). "The mutex exists" means "some open handle holds a read lock on
// its file". The kernel drops the locks of a process that ends, even by
// kill -9, so a lock file without locks is simply a mutex nobody holds: there
// is nothing stale to clean up, and the files are never deleted (deleting
// would race with an opener).
//
// Creation: take a write lock (open-file-description lock, so that two
// handles in one process conflict as two processes do). Holding it means
// nobody else holds the mutex: we created it; the write lock is then turned
// into a read lock atomically. If the write lock is refused, somebody holds
// the mutex: we wait for a read lock (the refusal may come from an opener
// that is about to turn its write lock into a read lock) and report
// ERROR_ALREADY_EXISTS. Two copies racing can never both win the write lock.
//
// Names: every byte that is not [A-Za-z0-9_-] is escaped as %XX, and names
// too long for a file name are replaced by their SHA-256, so no name can
// leave the folder or fail for its length.
#include <windows.h>

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

thread_local DWORD gLastError = 0;

constexpr std::size_t kMaxEncodedName = 200;

DWORD FromErrno(int e)
{
    switch (e) {
    case EACCES:
    case EPERM:
    case ELOOP:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EISDIR: return ERROR_INVALID_HANDLE;
    default: return ERROR_GEN_FAILURE;
    }
}

std::string Escape(const std::string& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : bytes) {
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-') {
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
    gchar* sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(name.data()), name.size());
    std::string hashed = std::string("h-") + sum;
    g_free(sum);
    return hashed;
}

// The display the mutex belongs to, without the screen number (":0.0" is ":0").
std::string DisplayKey()
{
    const char* display = std::getenv("DISPLAY");
    std::string key = display && *display ? display : "no-display";
    const std::size_t colon = key.rfind(':');
    const std::size_t dot = key.find('.', colon == std::string::npos ? 0 : colon);
    if (dot != std::string::npos) key.erase(dot);
    return key;
}

// A folder we own alone; refuses symlinks, other owners and wider modes.
int OpenPrivateFolder(int parent, const std::string& name, DWORD& error)
{
    if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
        error = FromErrno(errno);
        return -1;
    }
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A symlink or a file where our folder belongs: planted, not ours.
        error = errno == ELOOP || errno == ENOTDIR ? ERROR_ACCESS_DENIED : FromErrno(errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        close(fd);
        error = ERROR_ACCESS_DENIED;
        return -1;
    }
    return fd;
}

// $XDG_RUNTIME_DIR/win32-mutex/<display>, or /tmp/win32-mutex-<uid>/<display>.
int OpenLockFolder(DWORD& error)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base, top;
    if (runtime && runtime[0] == '/') {
        base = runtime;
        top = "win32-mutex";
    } else {
        base = "/tmp";
        top = "win32-mutex-" + std::to_string(geteuid());
    }
    const int baseFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) {
        error = FromErrno(errno);
        return -1;
    }
    const int topFd = OpenPrivateFolder(baseFd, top, error);
    close(baseFd);
    if (topFd < 0) return -1;
    const int displayFd = OpenPrivateFolder(topFd, Escape(DisplayKey()), error);
    close(topFd);
    return displayFd;
}

bool Lock(int fd, short type, bool wait)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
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
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
    if (Lock(fd, F_WRLCK, false)) {
        // Ours alone: keep it, as a read lock, without letting go in between.
        if (!Lock(fd, F_RDLCK, false)) return fail(FromErrno(errno));
        SetLastError(ERROR_SUCCESS);
        return FromFd(fd);
    }
    if ((errno != EAGAIN && errno != EACCES) || !Lock(fd, F_RDLCK, true)) return fail(FromErrno(errno));
    SetLastError(ERROR_ALREADY_EXISTS);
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
