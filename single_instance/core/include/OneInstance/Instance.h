// SPDX-License-Identifier: MIT
/// @file
/// @brief oneinstance::Instance: one running copy of a program per user and name.
///
/// One running copy of a program per user and name,
/// decided in main() before any window, with the later copies' command lines
/// handed to the first. It knows no toolkit and needs no display.
///
/// @code
///     oneinstance::Instance instance("org.example.Editor");
///     if (instance.GetRole() == oneinstance::Role::Secondary) {
///         const oneinstance::Result r = instance.HandOver(argc, argv);
///         if (!r.Delivered) std::fprintf(stderr, "editor: %s\n", r.Error.c_str());
///         return r.Delivered ? r.ExitStatus : 1;
///     }
///     if (instance.GetRole() == oneinstance::Role::Unguarded)
///         std::fprintf(stderr, "editor: running unguarded: %s\n", instance.Error().c_str());
///     instance.OnRequest([](const oneinstance::Request& r) { return OpenFiles(r.Folder, r.Arguments); });
///     // ... poll instance.Fd() in the main loop and call instance.Dispatch()
///     // (Linux), or just run the message loop (Windows).
/// @endcode
///
/// What crosses processes:
///   - Linux: a lock file and a Unix-domain socket per name, in a folder that
///     only this user can enter: `/run/user/<uid>/oneinstance` where the user's
///     runtime folder is there (owned by the user, mode 0700), otherwise
///     `/tmp/oneinstance-<uid>`, made 0700 and checked (ours, 0700, not a link)
///     before it is trusted. The uid is the effective one, as the first user
///     namespace knows it; nothing comes from the environment, so HOME,
///     XDG_RUNTIME_DIR, the display and the compositor do not matter. The
///     lock (flock) is the decision, and the kernel drops it with its holder
///     however that ends (kill -9 included); the socket is the channel. Both
///     sides check the kernel's peer credentials. A request's bytes travel in
///     a sealed memfd passed over the socket, so a request of any size waits,
///     whole, in the channel for a primary that is stopped or busy, and is
///     taken once when it runs again. The primary's handler can print to the
///     later copy's terminal (Request::Print) and read its standard input.
///     Who shares the name: the processes of one user that see the same
///     /run/user or /tmp. A sandbox with a /tmp of its own and no /run/user
///     (a container, some Flatpak set-ups) is apart; one that shares the
///     user's runtime folder is not. A copy in a user namespace of its own
///     (unshare -r) maps its uid back and finds its user's primary.
///   - Windows: a named mutex in the session namespace is the lock; the
///     primary marks a top-level window with a property named like the mutex
///     (value 1111), found by enumeration, and takes requests as WM_COPYDATA
///     on it. A secondary passes its foreground right on to the primary
///     (AllowSetForegroundWindow) before it asks. What the handler prints
///     comes back as WM_COPYDATA to a message-only window of the secondary's,
///     named in the request, which it reads while it waits.
///
/// Fork without exec (Linux): a child forked by the primary shares its lock
/// and its listener until it execs (every descriptor of the library is
/// close-on-exec) or ends. A child that goes on without exec keeps the name
/// held after the primary ends, and never answers: later copies are
/// secondaries whose requests are not delivered, and they say so. Such a
/// child should exec, or end with _exit(), or the program should make its
/// Instance after forking.
///
/// A copy is Unguarded when the guard could not decide (Linux: no folder only
/// this user can enter, such as a `/tmp/oneinstance-<uid>` that another user
/// made first; the system refused the lock): Error() says why. It is never
/// silently a second primary. A copy that finds the name held but cannot
/// reach its holder (stopped, busy, forked) is a secondary, and HandOver()
/// says why nothing was delivered.
#pragma once

#include <OneInstance/Export.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// The single-instance library.
namespace oneinstance {

/// @cond INTERNAL
namespace detail {
class Caller;
struct Access;
}  // namespace detail
/// @endcond

/// What this copy is, decided when the Instance is made.
enum class Role {
    Primary,    ///< The first copy: it holds the name and takes the later copies' requests.
    Secondary,  ///< Another copy holds the name: hand over (HandOver(), Activate()) and end.
    Unguarded   ///< The guard could not decide (Instance::Error() says why); the copy runs alone.
};

/// How an Instance acquires its name and hands over.
struct Options {
    /// How long HandOver() and Activate() wait for the primary to answer.
    /// A request the primary has not taken by then is still taken once, when
    /// it runs again (Linux); the timeout decides only what is reported.
    std::chrono::milliseconds Timeout = std::chrono::seconds(5);
    /// After the answer, how long a secondary waits at most for the primary
    /// to report its window active (ReportActive()). Some window managers give
    /// the focus to the next window in their chain when the secondary's
    /// windows vanish right after its request; staying until the primary is
    /// active avoids that. Capped at one second.
    std::chrono::milliseconds ActivationWait = std::chrono::seconds(1);
    /// The activation rights this copy hands over, when it knows them better
    /// than the environment does (XDG_ACTIVATION_TOKEN, then
    /// DESKTOP_STARTUP_ID): an xdg-activation token, or "_TIME<n>" with the X
    /// server time of the user's last input.
    std::string ActivationToken;
    /// Windows only: the top-level window that carries the mark and receives
    /// requests. Null: a hidden window of the library's own.
    void* Window = nullptr;
    /// Hands this copy's environment over with its requests
    /// (Request::Environment). Off by default: it may hold what the primary
    /// has no business knowing.
    bool SendEnvironment = false;
    /// Whether this copy's requests ask the primary to come to the front.
    /// False for a request that only asks or tells the running program
    /// something (`myapp --status`): the handler runs, Request::Present is
    /// false, no helper presents the window (a minimized one stays
    /// minimized), and the secondary does not wait for it to become active.
    bool Present = true;
    /// Whether what the primary's handler prints (Request::Print(),
    /// Request::PrintError()) comes back in Result::Output and
    /// Result::ErrorOutput instead of going to this copy's standard output
    /// and standard error. The same bound holds: what comes back is whole
    /// pieces of it (a print travels in pieces of up to 1 MiB, 64 KiB on
    /// Windows) up to 8 MiB of both streams together; from the first piece
    /// that does not fit on, the rest is dropped, and Result::Error says so.
    bool CaptureOutput = false;
};

/// What a later copy hands to the primary: the handler's argument (Instance::OnRequest()).
struct ONEINSTANCE_API Request {
    /// Its arguments without the program: bytes as the OS gave them on Linux,
    /// UTF-8 from the wide command line on Windows.
    std::vector<std::string> Arguments;
    /// Its working folder, absolute.
    std::string Folder;
    /// What the desktop needs to let the primary take the focus: an
    /// xdg-activation token, a startup id, or "_TIME<n>" (X11); may be empty.
    std::string ActivationToken;
    /// False when the later copy only asked the primary to come to the front
    /// (Activate()): Arguments and Folder are empty then.
    bool HasCommandLine = true;
    /// The later copy's working folder was deleted; Folder is where it was.
    bool FolderDeleted = false;
    /// The later copy's environment, "NAME=value" each, when it sent it
    /// (Options::SendEnvironment); empty otherwise.
    std::vector<std::string> Environment;
    /// False when the later copy asked not to be presented
    /// (Options::Present): the helpers leave the window as it is.
    bool Present = true;

    /// Write text to the later copy's standard output or standard error,
    /// during the handler. The later copy writes it, in order, before it
    /// returns the handler's exit status. What is printed for a later copy
    /// that has gone is dropped; the primary never waits for it. One that
    /// has left 8 MiB unread makes a print wait for it to read, at most a
    /// second; when it reads nothing for that long, the rest of the output
    /// is dropped (never a piece in the middle), and its Result::Error says
    /// so while Result::Delivered stays true. Windows:
    /// a console gets the text (UTF-8) in UTF-16, a file or a pipe its
    /// bytes; the later copy's Options::Timeout covers the whole handler,
    /// printing included.
    ///@{
    void Print(std::string_view text) const;
    void PrintError(std::string_view text) const;
    ///@}
    /// Linux: a descriptor of the later copy's standard input, owned by the
    /// library and valid during the handler. -1 on Windows and when the later
    /// copy had none to give.
    int StandardInput() const;

private:
    friend struct detail::Access;
    std::shared_ptr<detail::Caller> caller_;
};

/// What a secondary learns of its request.
struct Result {
    /// The primary took it and its handler returned ExitStatus.
    bool Delivered = false;
    /// The primary's handler's return value, when Delivered.
    int ExitStatus = 0;
    /// Why it was not delivered (or, when it was, what else went wrong).
    std::string Error;
    /// The primary's toolkit helper reported its window active before this
    /// copy stopped waiting (Options::ActivationWait). Windows: the primary's
    /// process came to the front within that wait, after an activation or a
    /// hand-over whose handler brought it forward.
    bool Active = false;
    /// What the handler printed to this copy's standard output and standard
    /// error, when it asked for it (Options::CaptureOutput); empty otherwise.
    ///@{
    std::string Output = {};
    std::string ErrorOutput = {};
    ///@}
};

/// One copy's hold on a name: the primary's, a secondary's or an unguarded
/// one's (GetRole()). Every call is made on the thread that made it.
class ONEINSTANCE_API Instance {
public:
    /// Acquires the name at once. An empty name, one with a NUL character,
    /// and a negative Options::Timeout or Options::ActivationWait throw
    /// std::invalid_argument, which names what is wrong.
    explicit Instance(std::string name, Options options = {});
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    /// Primary, Secondary or Unguarded, decided by the constructor.
    Role GetRole() const;
    /// The name given to the constructor.
    const std::string& Name() const;
    /// Why this copy is Unguarded (or what a primary could not set up, such
    /// as its window on Windows); empty otherwise.
    const std::string& Error() const;

    // ---- secondary ---------------------------------------------------------
    /// Hands arguments and folder to the primary and asks it to come to the
    /// front with this copy's activation rights; waits at most
    /// Options::Timeout for its answer, then for its window (ActivationWait).
    Result HandOver(const std::vector<std::string>& arguments, const std::string& folder);
    /// The program's own command line (argv[0] left out) and current folder.
    /// On Windows the arguments come from the wide command line, not argv;
    /// on Linux a null argv takes the kernel's copy of this process's one.
    Result HandOver(int argc, char** argv);
    /// Only asks the primary to come to the front (Request::HasCommandLine is
    /// false). On Windows, a primary whose marked window is visible or
    /// minimized is restored and brought forward by this copy itself.
    Result Activate();
    /// Replaces Options::ActivationToken for the requests still to come, as a
    /// toolkit learns of the user's latest input.
    void SetActivationToken(std::string token);

    // ---- primary -----------------------------------------------------------
    /// The handler of each request; its return value is the secondary's
    /// ExitStatus. Without one, command lines are refused (Result::Error says
    /// so), and an activation is only presented (BeforeRequest).
    /// The handler may run a nested main loop; further requests are then
    /// taken from within it.
    void OnRequest(std::function<int(const Request&)> handler);
    /// For toolkit helpers: runs before the handler of each request, to
    /// present the window with the request's activation rights. When set,
    /// the secondary waits (ActivationWait) for ReportActive().
    void BeforeRequest(std::function<void(const Request&)> present);
    /// The window presented for the latest request is active now: its
    /// secondary may end.
    void ReportActive();
    /// Linux: a descriptor that is readable when Dispatch() has work, for
    /// the program's own loop to poll (a helper watches it on its toolkit's
    /// loop). Windows: -1; requests arrive through the creating thread's
    /// message loop.
    int Fd() const;
    /// Linux: takes what waits on Fd() without blocking: new connections,
    /// requests that have arrived (each handler runs here, before it
    /// returns), expired deadlines. Windows: does nothing.
    void Dispatch();

    /// Limits: a request (the encoded command line, folder, token and
    /// environment) of at most this many bytes, above anything a command line
    /// can hold (Linux: 6 MiB of arguments and environment; Windows: 32767
    /// UTF-16 units), and at most this many connections being read at once
    /// (Linux): one that has not sent its request within a second is dropped,
    /// the oldest first when all are taken, so idle or stopped clients cannot
    /// keep requests out. The primary's memory therefore stays bounded under
    /// a flood of requests: one request per running handler, the connections'
    /// small state, and what handlers printed for later copies that have not
    /// read it yet (at most 8 MiB each, for at most 10 s).
    ///@{
    static constexpr std::size_t kMaxRequestBytes = 8 * 1024 * 1024;
    static constexpr std::size_t kMaxConnections = 64;
    ///@}

    /// @cond INTERNAL
    struct Impl;
    /// @endcond

private:
    friend struct detail::Access;
    std::unique_ptr<Impl> impl_;
};

}  // namespace oneinstance
