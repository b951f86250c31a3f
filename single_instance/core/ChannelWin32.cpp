// SPDX-License-Identifier: MIT
// The Windows channel: a named mutex in the session namespace is the lock,
// and the primary's marked top-level window the way to it.
//
// Names: the mutex and the mark are named by ObjectName (Win32Names.h): the
// guard's name itself wherever Windows holds it, else its digest.
//
// Acquiring: CreateMutexA with initial ownership; ERROR_ALREADY_EXISTS makes
// this copy a secondary, no handle at all (a name of another kind of object,
// access refused) makes it Unguarded. The primary marks its window with a
// property named like the mutex holding 1111, and its case-safe companion:
// Options::Window (subclassed, so that it sees WM_COPYDATA; data for another
// guard of the same window goes on down the chain) or a hidden top-level
// window of ours, never shown. Handles are closed with the instance; the
// system closes them anyway when the process ends, however it ends.
//
// A request: the secondary finds the first top-level window marked for
// exactly its name (past those of names that differ in letter case) of a
// process of its own user, passes
// its foreground right to that window's process (AllowSetForegroundWindow),
// and sends the bytes (Protocol.h) as one WM_COPYDATA through
// SendMessageTimeoutW. The primary's handler runs inside that message and
// its status comes back as the result: kAnswered | status, or kRefused |
// reason; 0 is what a window that does not know the message returns.
// A hung primary costs the secondary its timeout, no more.
//
// What the handler prints comes back the same way, the other way round: the
// request's wParam names a message-only window of the secondary's (as
// WM_COPYDATA's wParam names its sender), and each piece is one WM_COPYDATA
// to it, sent before the answer. The secondary waits for its answer without
// SMTO_BLOCK, so its thread takes them meanwhile; it queues them (up to
// 8 MiB) for a writer thread of its own, so the primary never waits on the
// later copy's terminal but when that much is unwritten, and writes the rest
// before it returns. The primary sends only to
// a window of our class, of its own user, on the thread it first found
// there, and stops at the first piece not taken: a later copy that has gone
// costs it nothing, one that does not read its messages one timeout.
//
// Activate() keeps the window protocol's own activation for a marked window
// that can be shown (visible or minimized): restore it and bring it to the
// foreground from the secondary; then it asks as well, so a primary with a
// hidden window of ours presents its own. The restore is queued to the
// primary's thread (ShowWindowAsync), never carried out from here: a
// cross-thread ShowWindow waits until that thread has done it, for good when
// the primary stops reading its messages, even right after it answered
// another message. SetForegroundWindow does not wait on that thread at all,
// the request no longer than its timeout.
//
// After an answered request to a window that can be shown, the secondary
// keeps a foreground watch for ActivationWait, on a thread of its own that
// the instance waits for when it goes (HoldForeground, below): after an
// activation, and after a hand-over whose handler left the primary the
// foreground window (the answer says so). Result::Active says whether the
// primary's process came to the front within the wait.
#include "Channel.h"
#include "Protocol.h"
#include "Sha256.h"
#include "Win32Names.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace oneinstance {

namespace {

using Clock = std::chrono::steady_clock;

// TRUE as the window protocol passes it: all bits set.
constexpr BOOL kTrue = static_cast<BOOL>(-1);
constexpr INT_PTR kMark = 1111;
constexpr wchar_t kWindowClass[] = L"OneInstanceRequests";
constexpr wchar_t kReplyClass[] = L"OneInstanceReplies";
constexpr std::uint64_t kAnswered = 1ull << 32, kRefused = 2ull << 32;
// With kAnswered: the later copy took too little of the output in time, and
// the rest of it was dropped (protocol::kOutputCut).
constexpr std::uint64_t kOutputCut = 4ull << 32;
// With kAnswered: the primary is the foreground window once its handler has
// returned (it came to the front, or stood there): the later copy watches
// that it stays there. A hand-over whose handler only answers is not.
constexpr std::uint64_t kInFront = 8ull << 32;
// What the primary sends of its output at once, and how long it waits for a
// later copy to take one piece.
constexpr std::size_t kOutputPiece = 64 * 1024;
constexpr UINT kOutputWaitMs = 1000;

std::string Utf8(const wchar_t* w, int length = -1)
{
    if (!w) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, length, out.data(), n, nullptr, nullptr);
    if (length < 0) out.resize(out.size() - 1);  // the terminator
    return out;
}

std::string SystemText(DWORD error)
{
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = text ? Utf8(text) : "error " + std::to_string(error);
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out;
}

// The user a process runs as; empty when it cannot be asked.
std::vector<unsigned char> UserOf(HANDLE process)
{
    std::vector<unsigned char> sid;
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return sid;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        if (IsValidSid(user)) {
            const auto* bytes = static_cast<const unsigned char*>(user);
            sid.assign(bytes, bytes + GetLengthSid(user));
        }
    }
    CloseHandle(token);
    return sid;
}

bool IsMarked(HWND window, const std::string& property)
{
    return reinterpret_cast<INT_PTR>(GetPropA(window, property.c_str())) == kMark;
}

struct Search {
    std::string name, exact;  // the mark's properties
    HWND found;
};

// Any window may carry the mark: only one marked for exactly our name, of a
// process of our own user, is the primary.
BOOL CALLBACK FindMarked(HWND window, LPARAM lParam)
{
    auto* search = reinterpret_cast<Search*>(lParam);
    if (!IsMarked(window, search->name) || !IsMarked(window, search->exact) || !win32::OfThisUser(window))
        return kTrue;
    search->found = window;
    return FALSE;
}

bool OfClass(HWND window, const wchar_t* windowClass)
{
    wchar_t name[64] = {};
    return GetClassNameW(window, name, 64) && lstrcmpW(name, windowClass) == 0;
}

bool IsOurs(HWND window)
{
    return OfClass(window, kWindowClass);
}

// This module's handle, with the window class registered for it (again
// harmlessly: a class stays registered until the module goes).
HINSTANCE RegisterWindowClass(const wchar_t* name, WNDPROC procedure)
{
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = procedure;
    wc.hInstance = module;
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
    return module;
}

// The bytes of text that end in the middle of a UTF-8 sequence: held back
// until the rest comes.
std::size_t UnfinishedTail(std::string_view text)
{
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto c = static_cast<unsigned char>(text[text.size() - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// The process is in front: one of its windows is the foreground window, and
// no other program's window over any part of it stands above it (as Windows
// has the foreground window above every window but the topmost).
bool InFront(DWORD process)
{
    const HWND front = GetForegroundWindow();
    DWORD pid = 0;
    RECT mine{};
    if (!front || !GetWindowThreadProcessId(front, &pid) || pid != process || !GetWindowRect(front, &mine))
        return false;
    for (HWND w = GetWindow(front, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV)) {
        DWORD owner = 0;
        RECT theirs{}, both{};
        if (GetWindowThreadProcessId(w, &owner) && owner != process && IsWindowVisible(w) && !IsIconic(w) &&
            !(GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) && GetWindowRect(w, &theirs) &&
            IntersectRect(&both, &mine, &theirs))
            return false;
    }
    return true;
}

// Wine with an X window manager (its default): the manager, not Wine,
// decides which window has the keyboard focus. Told that there is none
// ("Managed" = "N"), Wine focuses its windows itself.
bool WindowManagerDecidesFocus()
{
    static const bool decides = [] {
        if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) return false;
        wchar_t value[16] = {};
        DWORD size = sizeof value;
        if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Managed", RRF_RT_REG_SZ, nullptr, value,
                         &size) != ERROR_SUCCESS)
            return true;
        // As Wine reads a boolean setting.
        return value[0] && wcschr(L"YyTt1", value[0]);
    }();
    return decides;
}

// QUIRK: Wine (8.0) never asks the X window manager to focus a window:
// SetForegroundWindow changes only Wine's own foreground window (its X11
// driver sends no _NET_ACTIVE_WINDOW), and its X focus follows only where it
// manages none itself. When the later copy's box goes, the manager gives the
// focus back to the window that had it before (the program the user clicked
// last, native or Wine), and the first copy, the foreground window in Wine's
// eyes and raised, stays without it; nothing in Wine tells that it lost it,
// so no look at the foreground window sees it. What every manager tried
// (openbox, mutter, KWin) does give the focus to is a window that is mapped
// anew: shown again, or restored from minimized, as from a taskbar. So the
// first copy's window is hidden and shown again, both queued to its thread
// (Wine hides a window only once the manager has let it go, so the show
// maps it anew). A marked window that shows nothing itself (the component
// platform's application window, which owns the form the user sees) is
// minimized as the user minimizes it, with its system command, which such a
// program carries out for all its windows before it counts as minimized, and
// then restored. A window that was minimized has just been restored that way
// and needs neither. Once for a window in this process. Both steps are
// queued as sent messages, so a first copy that hangs carries them out, in
// order, when it reads its messages again: that is when it comes back, and
// the manager gives it the focus then, as to a hung minimized one restored.
void MapAgain(HWND window)
{
    static std::mutex lock;
    static std::vector<HWND> done;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (std::find(done.begin(), done.end(), window) != done.end()) return;
        done.push_back(window);
    }
    RECT place{};
    if (IsWindowVisible(window) && GetWindowRect(window, &place) && place.right > place.left &&
        place.bottom > place.top) {
        ShowWindowAsync(window, SW_HIDE);
        ShowWindowAsync(window, SW_SHOW);
    } else {
        // Sent, not posted: the restore below is a sent message too (sent
        // ones come before posted), and the two must come in this order.
        SendNotifyMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(250);
        while (!IsIconic(window) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ShowWindowAsync(window, SW_RESTORE);
    }
    SetForegroundWindow(window);
}

class Terminal;
// The outermost terminal of this thread that is still waiting for its answer.
thread_local Terminal* gWaiting = nullptr;

// The later copy's side of its primary's output: a message-only window that
// takes it while the request waits, and a thread that writes it out.
//
// While a request waits, this thread runs whatever is sent to its other
// windows, and one of them may hand over again: the terminal of that inner
// request queues for the outer one's writer, so that what the thread took
// is written in the order taken, not by two writers side by side.
class Terminal {
public:
    // A capturing terminal keeps what it takes in its request's own result,
    // on this thread: it writes nothing, so it neither queues for an outer
    // one nor takes an inner one's output.
    Terminal(HWND primary, protocol::OutputSink& capture)
        : primary_(primary), capture_(capture.Captures() ? &capture : nullptr),
          sink_(gWaiting && !capture_ ? gWaiting : this)
    {
        const HINSTANCE module = RegisterWindowClass(kReplyClass, Procedure);
        window_ = CreateWindowExW(0, kReplyClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
        if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        if (sink_ == this && !capture_) gWaiting = this;
    }
    // Everything taken is written first, in order.
    ~Terminal()
    {
        if (window_) DestroyWindow(window_);
        if (capture_) return;
        if (sink_ != this) {
            sink_->Flush();
            return;
        }
        gWaiting = nullptr;
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        more_.notify_one();
        if (writer_.joinable()) writer_.join();
        if (inline_) WriteHeld();
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    // Null when none could be made: the primary's output is then dropped.
    HWND Window() const { return window_; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<Terminal*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (msg != WM_COPYDATA || !self) return DefWindowProcW(window, msg, wParam, lParam);
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // Only the window we asked prints here.
        if (!copy || reinterpret_cast<HWND>(wParam) != self->primary_ || (copy->cbData && !copy->lpData) ||
            (copy->dwData != protocol::kOutputTag && copy->dwData != protocol::kErrorOutputTag))
            return 0;
        const int stream = copy->dwData == protocol::kErrorOutputTag ? 2 : 1;
        if (self->capture_) {
            self->capture_->Begin(stream, copy->cbData);
            self->capture_->Add(static_cast<const char*>(copy->lpData), copy->cbData);
            self->capture_->End();
            return protocol::kOutputTaken;
        }
        self->sink_->Take(stream, std::string(static_cast<const char*>(copy->lpData), copy->cbData));
        return protocol::kOutputTaken;
    }

    void Take(int stream, std::string text)
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (!writer_.joinable() && !inline_) {
            try {
                writer_ = std::thread([this] { WriteAll(); });
            } catch (const std::system_error&) {
                inline_ = true;  // no thread: written here, at the primary's pace
            }
        }
        if (inline_) {
            hold.unlock();
            Write(stream, text);
            return;
        }
        // Bounded as the primary bounds what a Linux later copy leaves
        // unread: past that the primary's piece waits here, and after its
        // own timeout it drops the rest.
        room_.wait(hold, [&] { return queued_ < kMaxQueued; });
        queued_ += text.size();
        queue_.emplace_back(stream, std::move(text));
        ++pieces_;
        hold.unlock();
        more_.notify_one();
    }

    // An inner request is over: what was taken until now is written, the
    // bytes held of a cut sequence too, before its HandOver returns.
    void Flush()
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (inline_) {
            hold.unlock();
            WriteHeld();
            return;
        }
        if (!writer_.joinable()) return;        // nothing taken
        queue_.emplace_back(0, std::string());  // 0: write what is held
        const std::uint64_t mine = ++pieces_;
        more_.notify_one();
        room_.wait(hold, [&] { return written_ >= mine; });
    }

    void WriteAll()
    {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            more_.wait(hold, [&] { return done_ || !queue_.empty(); });
            if (queue_.empty()) break;
            std::pair<int, std::string> piece = std::move(queue_.front());
            queue_.pop_front();
            hold.unlock();
            if (piece.first)
                Write(piece.first, piece.second);
            else
                WriteHeld();
            hold.lock();
            queued_ -= piece.second.size();
            ++written_;
            room_.notify_all();
        }
        WriteHeld();
    }

    // The bytes held of a sequence that a piece cut, now that no more come.
    void WriteHeld()
    {
        for (int stream : {1, 2}) Write(stream, {}, true);
    }

    // Bytes as printed to a file or pipe; a console is written in UTF-16,
    // whatever its code page, with sequences that pieces cut kept whole.
    void Write(int stream, std::string_view text, bool last = false)
    {
        const HANDLE out = GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
        if (!out || out == INVALID_HANDLE_VALUE) return;
        DWORD mode = 0;
        if (GetConsoleMode(out, &mode)) {
            std::string& held = held_[stream - 1];
            held.append(text);
            const std::size_t ready = held.size() - (last ? 0 : UnfinishedTail(held));
            if (!ready) return;
            const int n = MultiByteToWideChar(CP_UTF8, 0, held.data(), static_cast<int>(ready), nullptr, 0);
            std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
            if (n > 0) MultiByteToWideChar(CP_UTF8, 0, held.data(), static_cast<int>(ready), wide.data(), n);
            held.erase(0, ready);
            for (std::size_t at = 0; at < wide.size();) {
                DWORD written = 0;
                const auto chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
                if (!WriteConsoleW(out, wide.data() + at, chunk, &written, nullptr) || !written) return;
                at += written;
            }
            return;
        }
        while (!text.empty()) {
            DWORD written = 0;
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
            if (!WriteFile(out, text.data(), chunk, &written, nullptr) || !written) return;
            text.remove_prefix(written);
        }
    }

    const HWND primary_;
    protocol::OutputSink* const capture_;  // null: written to this copy's streams
    Terminal* const sink_;  // whose queue and writer this one's output goes to
    HWND window_ = nullptr;
    static constexpr std::size_t kMaxQueued = 8 * 1024 * 1024;
    std::mutex lock_;
    std::condition_variable more_, room_;
    std::deque<std::pair<int, std::string>> queue_;
    std::size_t queued_ = 0;
    std::uint64_t pieces_ = 0, written_ = 0;  // queued and written, ever
    bool done_ = false, inline_ = false;
    std::thread writer_;
    std::string held_[2];  // the writer's own (the thread, or inline_ this one)
};

// The later copy behind one request, as the primary prints to it.
class LaterCopy final : public detail::Caller {
public:
    LaterCopy(HWND terminal, HWND from) : from_(from)
    {
        // Only a terminal of a later copy of ours, of our own user.
        if (terminal && OfClass(terminal, kReplyClass) && win32::OfThisUser(terminal)) {
            terminal_ = terminal;
            thread_ = GetWindowThreadProcessId(terminal, nullptr);
        }
    }
    void Write(int stream, std::string_view text) override
    {
        while (terminal_ && !text.empty()) {
            const std::size_t piece = std::min(text.size(), kOutputPiece);
            COPYDATASTRUCT copy{};
            copy.dwData = stream == 2 ? protocol::kErrorOutputTag : protocol::kOutputTag;
            copy.cbData = static_cast<DWORD>(piece);
            copy.lpData = const_cast<char*>(text.data());
            DWORD_PTR taken = 0;
            // A handle that now names another thread's window is not the
            // terminal any more: the later copy has gone. Not
            // SMTO_ABORTIFHUNG: a later copy that has waited for its answer
            // long enough may look hung to the system while it takes these.
            if (GetWindowThreadProcessId(terminal_, nullptr) != thread_ ||
                !SendMessageTimeoutW(terminal_, WM_COPYDATA, reinterpret_cast<WPARAM>(from_),
                                     reinterpret_cast<LPARAM>(&copy), SMTO_BLOCK, kOutputWaitMs,
                                     &taken) ||
                taken != static_cast<DWORD_PTR>(protocol::kOutputTaken)) {
                // Still there: it took too little in time, and is told so.
                cut_ = GetWindowThreadProcessId(terminal_, nullptr) == thread_;
                terminal_ = nullptr;
                return;
            }
            text.remove_prefix(piece);
        }
    }
    // The handler has returned: what is printed later goes nowhere.
    void Close() { terminal_ = nullptr; }
    bool Cut() const { return cut_; }

private:
    const HWND from_;
    HWND terminal_ = nullptr;
    DWORD thread_ = 0;
    bool cut_ = false;
};

class Win32Channel final : public Channel {
public:
    Win32Channel(Instance::Impl& impl, HANDLE mutex, std::string objectName)
        : impl_(impl), mutex_(mutex), mark_(std::move(objectName)), exactMark_(win32::CaseSafeMark(mark_))
    {
    }
    ~Win32Channel() override;

    // Primary: marks the window and starts taking WM_COPYDATA on it.
    bool Mark(std::string& error);
    Result Send(const protocol::RequestView& request) override;
    // Starts the foreground watch for the primary's window and waits, at most
    // ActivationWait, for its process to be in front.
    bool Watch(HWND window, bool restored);

private:
    // False for a request to another name: not ours to answer.
    bool Receive(const COPYDATASTRUCT* copy, HWND terminal, LRESULT& answer);
    static LRESULT CALLBACK OwnWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK SubclassProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR self);

    Instance::Impl& impl_;
    HANDLE mutex_;
    const std::string mark_, exactMark_;
    HWND window_ = nullptr;
    bool ownWindow_ = false;
    std::thread watch_;  // the foreground watch of the latest request
};

Win32Channel::~Win32Channel()
{
    if (watch_.joinable()) watch_.join();
    if (window_) {
        RemovePropA(window_, mark_.c_str());
        RemovePropA(window_, exactMark_.c_str());
        if (ownWindow_)
            DestroyWindow(window_);
        else
            RemoveWindowSubclass(window_, SubclassProc, reinterpret_cast<UINT_PTR>(this));
    }
    CloseHandle(mutex_);
}

bool Win32Channel::Mark(std::string& error)
{
    window_ = static_cast<HWND>(impl_.options.Window);
    if (!window_) {
        const HINSTANCE module = RegisterWindowClass(kWindowClass, OwnWindowProc);
        // Top-level (message-only windows are not enumerated), never shown.
        window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  module, nullptr);
        if (!window_) {
            error = "cannot make the window that takes requests: " + SystemText(GetLastError());
            return false;
        }
        ownWindow_ = true;
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    } else if (!SetWindowSubclass(window_, SubclassProc, reinterpret_cast<UINT_PTR>(this),
                                  reinterpret_cast<DWORD_PTR>(this))) {
        error = "cannot watch the window for requests";
        window_ = nullptr;
        return false;
    }
    if (!SetPropA(window_, mark_.c_str(), reinterpret_cast<HANDLE>(kMark)) ||
        !SetPropA(window_, exactMark_.c_str(), reinterpret_cast<HANDLE>(kMark))) {
        error = "cannot mark the window: " + SystemText(GetLastError());
        return false;
    }
    return true;
}

LRESULT CALLBACK Win32Channel::OwnWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<Win32Channel*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    LRESULT answer = 0;
    if (msg == WM_COPYDATA && self) {
        // Nobody else's window: another name's request is refused as such.
        if (!self->Receive(reinterpret_cast<const COPYDATASTRUCT*>(lParam), reinterpret_cast<HWND>(wParam), answer))
            answer = static_cast<LRESULT>(kRefused | static_cast<std::uint32_t>(protocol::Refusal::OtherName));
        return answer;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
}

LRESULT CALLBACK Win32Channel::SubclassProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                            DWORD_PTR self)
{
    if (msg == WM_COPYDATA && lParam) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // Somebody else's data, and a request to another guard of this
        // window (subclassed before us), go on down the chain.
        LRESULT answer = 0;
        if (copy->dwData == protocol::kCopyDataTag &&
            reinterpret_cast<Win32Channel*>(self)->Receive(copy, reinterpret_cast<HWND>(wParam), answer))
            return answer;
    }
    return DefSubclassProc(window, msg, wParam, lParam);
}

bool Win32Channel::Receive(const COPYDATASTRUCT* copy, HWND terminal, LRESULT& answer)
{
    const auto refuse = [&](protocol::Refusal r) {
        answer = static_cast<LRESULT>(kRefused | static_cast<std::uint32_t>(r));
        return true;
    };
    answer = 0;
    if (!copy || copy->dwData != protocol::kCopyDataTag) return true;
    if (copy->cbData > Instance::kMaxRequestBytes) return refuse(protocol::Refusal::TooLarge);
    if (copy->cbData && !copy->lpData) return refuse(protocol::Refusal::Malformed);
    std::string name;
    Request request;
    if (!protocol::DecodeRequest(std::string_view(static_cast<const char*>(copy->lpData), copy->cbData),
                                 protocol::Text::Utf8, name, request))
        return refuse(protocol::Refusal::Malformed);
    if (name != impl_.name) return false;
    if (!impl_.Takes(request)) return refuse(protocol::Refusal::NoHandler);
    const auto caller = std::make_shared<LaterCopy>(terminal, window_);
    detail::Access::SetCaller(request, caller);
    const int status = impl_.Serve(request);
    caller->Close();
    DWORD front = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &front);
    answer = static_cast<LRESULT>(kAnswered | (caller->Cut() ? kOutputCut : 0) |
                                  (front == GetCurrentProcessId() ? kInFront : 0) |
                                  static_cast<std::uint32_t>(status));
    return true;
}

Result Win32Channel::Send(const protocol::RequestView& request)
{
    const Clock::time_point deadline = Clock::now() + impl_.options.Timeout;
    const std::string bytes = protocol::EncodeRequest(std::string_view(impl_.name), request);
    if (bytes.size() > Instance::kMaxRequestBytes)
        return Result{false, 0, "the request is larger than " + std::to_string(Instance::kMaxRequestBytes) + " bytes"};
    // The primary marks its window right after taking the mutex: a command
    // line is worth waiting for that moment; an activation is not.
    Search search{mark_, exactMark_, nullptr};
    for (;;) {
        EnumWindows(FindMarked, reinterpret_cast<LPARAM>(&search));
        if (search.found || !request.HasCommandLine || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!search.found) return Result{false, 0, "the first copy has no marked window"};

    // A request that does not present passes no foreground right on, and
    // leaves the first copy's window where it is.
    DWORD pid = 0;
    GetWindowThreadProcessId(search.found, &pid);
    if (request.Present) AllowSetForegroundWindow(pid);
    const bool shown =
        request.Present && !IsOurs(search.found) && (IsWindowVisible(search.found) || IsIconic(search.found));
    const bool restored = IsIconic(search.found);
    if (request.Present && !request.HasCommandLine && !IsOurs(search.found)) {
        // Carried out by the primary's thread as soon as it reads its
        // messages, whatever it does meanwhile.
        if (IsIconic(search.found)) ShowWindowAsync(search.found, SW_RESTORE);
        SetForegroundWindow(search.found);
    }

    COPYDATASTRUCT copy{};
    copy.dwData = protocol::kCopyDataTag;
    copy.cbData = static_cast<DWORD>(bytes.size());
    copy.lpData = const_cast<char*>(bytes.data());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    DWORD_PTR answer = 0;
    SetLastError(0);
    // Not SMTO_BLOCK: the handler's output arrives as messages sent to this
    // thread while it waits. What was taken is written out when the
    // terminal goes, before the answer is returned.
    protocol::OutputSink sink(impl_.options.CaptureOutput);
    Terminal terminal(search.found, sink);
    const BOOL sent = SendMessageTimeoutW(search.found, WM_COPYDATA, reinterpret_cast<WPARAM>(terminal.Window()),
                                          reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG,
                                          static_cast<UINT>(left > 0 ? left : 1), &answer);
    if (!sent) {
        const DWORD error = GetLastError();
        Result failed{false, 0,
                      error == ERROR_TIMEOUT || error == 0
                          ? "the first copy did not answer within " + std::to_string(impl_.options.Timeout.count()) +
                                " ms"
                          : "cannot reach the first copy: " + SystemText(error)};
        sink.Into(failed);
        return failed;
    }
    const std::uint64_t kind = static_cast<std::uint64_t>(answer) & ~(0xFFFFFFFFull | kOutputCut | kInFront);
    const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(answer & 0xFFFFFFFFu));
    if (kind == kAnswered) {
        Result result{true, value, static_cast<std::uint64_t>(answer) & kOutputCut ? protocol::kOutputCutText : ""};
        sink.Into(result);
        // An activation was brought forward by us; a hand-over only when its
        // handler brought the primary forward.
        if (shown && (!request.HasCommandLine || static_cast<std::uint64_t>(answer) & kInFront))
            result.Active = Watch(search.found, restored);
        return result;
    }
    if (kind == kRefused) return Result{false, 0, protocol::RefusalText(value, request.Present)};
    return Result{false, 0, "the marked window does not take requests"};
}

bool Win32Channel::Watch(HWND window, bool restored)
{
    DWORD first = 0;
    if (!GetWindowThreadProcessId(window, &first)) return false;
    const std::chrono::milliseconds wait = impl_.options.ActivationWait;
    if (wait <= std::chrono::milliseconds(0)) return InFront(first);
    if (watch_.joinable()) watch_.join();
    try {
        watch_ = std::thread([window, restored, wait] { win32::HoldForeground(window, restored, wait); });
    } catch (const std::system_error&) {
        // No thread: the activation stands as it is.
    }
    const Clock::time_point until = Clock::now() + wait;
    for (;;) {
        if (InFront(first)) return true;
        if (Clock::now() >= until || !IsWindow(window)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

namespace win32 {

// QUIRK: under Wine the X window manager decides the keyboard focus. When our
// windows go, it hands the X focus back to the window that had it before
// ours, and where that is a Wine window, Wine makes it the foreground window
// again: the first copy, brought to the front a moment ago, is behind it
// (and see MapAgain for a native one). And what our windows covered is
// exposed: Wine moves a window whose X window is exposed above the windows
// that overlap the exposed part in its own stacking order, taking the
// exposure for proof that it is on top there. That exposure was caused
// before the first copy was raised (X stacks it only once the window
// manager has handled the raise), but when the other program's thread reads
// it after the raise, its window goes back above the first copy, which
// stays the foreground window, behind it. So the watch brings the first copy
// to the front again whenever it is not: at once when another window has
// just taken the front from it, and again kRenewAfter later if that did not
// bring it back (the renewal lost the race to the other program's thread). A
// first copy that hangs is so sent a few messages, not one for every look.
// On Windows the first copy stays where SetForegroundWindow put it and this
// finds nothing more to do.
bool HoldForeground(void* handle, bool restored, std::chrono::milliseconds wait)
{
    constexpr std::chrono::milliseconds kRenewAfter{250};
    const HWND window = static_cast<HWND>(handle);
    DWORD first = 0;
    // (A first copy that activated itself has nothing to hold.)
    if (!IsWindow(window) || !GetWindowThreadProcessId(window, &first) || first == GetCurrentProcessId()) return false;
    wait = std::clamp(wait, std::chrono::milliseconds(0), std::chrono::milliseconds(1000));
    const Clock::time_point start = Clock::now();
    if (!restored && WindowManagerDecidesFocus()) MapAgain(window);
    auto renewed = start - kRenewAfter;
    bool wasInFront = true;
    for (auto now = Clock::now(); now < start + wait && IsWindow(window); now = Clock::now()) {
        const bool inFront = InFront(first);
        if (!inFront && (wasInFront || now - renewed >= kRenewAfter)) {
            SetForegroundWindow(window);
            renewed = now;
        }
        wasInFront = inFront;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return InFront(first);
}


std::string ObjectName(const std::string& name)
{
    std::size_t prefix = 0;
    for (const char* p : {"Global\\", "Local\\"})
        if (name.compare(0, std::strlen(p), p) == 0) prefix = std::strlen(p);
    // An atom's most; a mutex's (MAX_PATH) is more.
    constexpr std::size_t kMost = 255;
    const bool holds = name.size() > prefix && name.size() <= kMost &&
                       name.find('\\', prefix) == std::string::npos && name[0] != '#';
    if (holds) return name;
    return name.substr(0, prefix) + "OneInstance." + Sha256Hex(name);
}

std::string CaseSafeMark(const std::string& objectName)
{
    return "OneInstance.Exact." + Sha256Hex(objectName);
}

bool OfThisUser(void* window)
{
    DWORD pid = 0;
    if (!GetWindowThreadProcessId(static_cast<HWND>(window), &pid)) return false;
    static const std::vector<unsigned char> ours = UserOf(GetCurrentProcess());
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    const bool same = process && !ours.empty() && UserOf(process) == ours;
    if (process) CloseHandle(process);
    return same;
}

}  // namespace win32

std::unique_ptr<Channel> OpenChannel(Instance::Impl& impl)
{
    // Initial ownership, as the window protocol has always asked for it.
    std::string objectName = win32::ObjectName(impl.name);
    HANDLE mutex = CreateMutexA(nullptr, kTrue, objectName.c_str());
    const DWORD error = GetLastError();
    if (!mutex) {
        impl.error = "cannot take the mutex \"" + objectName + "\": " + SystemText(error) + "; this copy runs unguarded";
        return nullptr;
    }
    auto channel = std::make_unique<Win32Channel>(impl, mutex, std::move(objectName));
    if (error == ERROR_ALREADY_EXISTS) {
        impl.role = Role::Secondary;
        return channel;
    }
    std::string why;
    if (!channel->Mark(why)) {
        // The mutex stays ours: a later copy is a secondary that finds no
        // window, which is better than a second primary.
        impl.error = why;
    }
    impl.role = Role::Primary;
    return channel;
}

bool OwnCommandLine(int, char**, Outgoing& out, std::string& error)
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) {
        error = "cannot read the command line: " + SystemText(GetLastError());
        return false;
    }
    out.owned.clear();
    for (int i = 1; i < count; ++i) out.owned.push_back(Utf8(arguments[i]));
    LocalFree(arguments);
    out.view.Arguments.assign(out.owned.begin(), out.owned.end());
    const DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(n, L'\0');
    if (!n || GetCurrentDirectoryW(n, folder.data()) + 1 != n) {
        error = "cannot read the working folder: " + SystemText(GetLastError());
        return false;
    }
    folder.resize(n - 1);
    out.folder = Utf8(folder.c_str());
    out.view.Folder = out.folder;
    out.view.FolderDeleted = false;
    return true;
}

std::string StartedWith(const char*)
{
    // Windows keeps no copy of the environment a process started with.
    return {};
}

void OwnEnvironment(Outgoing& out)
{
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return;
    // Variables whose names start with '=' are the per-drive folders cmd.exe keeps.
    for (const wchar_t* v = block; *v; v += std::wcslen(v) + 1)
        if (*v != L'=') out.environment.push_back(Utf8(v));
    FreeEnvironmentStringsW(block);
    out.view.Environment.assign(out.environment.begin(), out.environment.end());
}

}  // namespace oneinstance
