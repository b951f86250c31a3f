// SPDX-License-Identifier: MIT
// Results of PostMessageA, SetPropA, RemovePropA, ShowWindowAsync and
// SetForegroundWindow are ignored on purpose: a failure there leaves
// everything else as it was. A duplicate closes whether or not its
// activation reached the first copy.
#include "OneInstance.h"

#include "Application.h"
#include "HiddenWindow.h"

#ifdef _WIN32
#include "Win32Names.h"
#endif

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace {

#ifdef _WIN32
constexpr BOOL kTrue = static_cast<BOOL>(-1);  // TRUE as the enumeration is told to go on

// The name the mutex and the mark go by: UniqueName itself for every name
// Windows holds as given, else its digest (Win32Names.h). An empty name is
// passed as "".
std::string MarkName(const std::string& uniqueName)
{
    return uniqueName.empty() ? uniqueName : oneinstance::win32::ObjectName(uniqueName);
}

// The window EnumPrevInstanceProc last activated on this thread, and whether
// it restored it.
thread_local HWND gActivated = nullptr;
thread_local bool gRestored = false;

// How long a duplicate that activated the first copy stays, its windows
// gone, to see the first copy keep the foreground (the library's watch).
constexpr std::chrono::milliseconds kActivationWait{1000};
#else
// Linux: how long the activation waits for the first copy's answer. A first
// copy that is stopped or hung answers never: the duplicate still ends
// within a few seconds of OK, and the request waits in the channel for the
// first copy to run again, which then comes to the front once.
constexpr std::chrono::milliseconds kActivationTimeout{1500};
#endif

// Null without an application object (a component made outside a running
// program, e.g. in a designer); the calls on it then simply fail.
HWND ApplicationWindow()
{
    return Application ? reinterpret_cast<HWND>(Application->Handle()) : nullptr;
}

// Every instance a check made: the name stays taken until the process ends,
// even after its component has gone, as a mutex handle that is never closed.
std::vector<std::unique_ptr<oneinstance::Instance>>& Taken()
{
    static std::vector<std::unique_ptr<oneinstance::Instance>> taken;
    return taken;
}

}  // namespace

const TClassInfo& TOneInstance::ClassInfo()
{
    static TClassInfo info =
        TClassInfo("TOneInstance", &TComponent::ClassInfo(), ComponentFactory<TOneInstance>)
            .Property(published::String("UniqueName", &TOneInstance::UniqueName))
            .Property(published::Event("OnPrevInstanceExist", &TOneInstance::OnPrevInstanceExist))
            .Property(published::Boolean("HandOverCommandLine", &TOneInstance::SetHandOverCommandLine))
            .Property(published::Event("OnOtherInstance", &TOneInstance::OnOtherInstance));
    return info;
}

TOneInstance::TOneInstance(TComponent* owner) : TComponent(owner)
{
    UniqueName = "HogeHogeApp123";
    if (ComponentState() & csDesigning) return;
    WindowHandle = reinterpret_cast<HWND>(AllocateHWnd([this](TMessage& m) { WndProc(m); }));
    // Posted, never sent: the check must wait for the streamed properties.
    PostMessageA(WindowHandle, WM_CHECKPREVINSTANCE, 0, 0);
}

TOneInstance::~TOneInstance()
{
#ifdef _WIN32
    // A duplicate's windows have gone by now (its main form closed first).
    if (activated_) oneinstance::win32::HoldForeground(activated_, restored_, kActivationWait);
#endif
    // A check still queued goes with the window.
    DeallocateHWnd(reinterpret_cast<THandle>(WindowHandle));
    if (Application) Application->UnwatchDescriptors(this);
    // The instances stay (the name stays taken); this component's handlers go.
    for (oneinstance::Instance* instance : mine_) {
        instance->OnRequest(nullptr);
        instance->BeforeRequest(nullptr);
    }
#ifdef _WIN32
    const std::string mark = MarkName(UniqueName);
    RemovePropA(ApplicationWindow(), mark.c_str());
    if (!mark.empty()) RemovePropA(ApplicationWindow(), oneinstance::win32::CaseSafeMark(mark).c_str());
#else
    RemovePropA(ApplicationWindow(), UniqueName.c_str());
#endif
}

void TOneInstance::WndProc(TMessage& Message)
{
    if (Message.Msg == WM_OTHERINSTANCE) {
        if (handOvers_.empty()) return;
        auto next = std::move(handOvers_.front());
        handOvers_.pop_front();
        OtherInstanceArgs = std::move(next.first);
        OtherInstanceFolder = std::move(next.second);
        if (OnOtherInstance) OnOtherInstance(this);
        return;
    }
    // Only our own first check counts; any window can be posted another.
    if (Message.Msg != WM_CHECKPREVINSTANCE || checked_) return;
    checked_ = true;
    if (IsPrevInstanceExist()) {
        if (OnPrevInstanceExist) OnPrevInstanceExist(this);
        if (HandOverCommandLine) HandOver();
        PostMessageA(ApplicationWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
#ifdef _WIN32
        const std::string mark = MarkName(UniqueName);
        SetPropA(ApplicationWindow(), mark.c_str(), reinterpret_cast<HANDLE>(PREVINSTANCE_MARK));
        // Properties ignore letter case: this one tells "CaseApp" from "caseapp".
        if (!mark.empty())
            SetPropA(ApplicationWindow(), oneinstance::win32::CaseSafeMark(mark).c_str(),
                     reinterpret_cast<HANDLE>(PREVINSTANCE_MARK));
#else
        SetPropA(ApplicationWindow(), UniqueName.c_str(), reinterpret_cast<HANDLE>(PREVINSTANCE_MARK));
#endif
        ServeLaterCopies();
    }
}

// The library's channel makes the call: on Windows CreateMutexA(no security
// attributes, initial owner TRUE, UniqueName) with its handle kept, and
// GetLastError() == ERROR_ALREADY_EXISTS makes this copy a secondary; any
// other failure leaves it Unguarded, which counts as the first copy.
bool TOneInstance::IsPrevInstanceExist()
{
    oneinstance::Options options;
    // On Windows the application window carries the mark and takes requests.
    options.Window = ApplicationWindow();
#ifndef _WIN32
    options.Timeout = kActivationTimeout;
#endif
    std::unique_ptr<oneinstance::Instance> instance;
    try {
        instance = std::make_unique<oneinstance::Instance>(UniqueName, options);
    } catch (const std::invalid_argument&) {
        // An empty name guards nothing (an unnamed mutex on Windows): every
        // copy is a first copy.
        instance_ = nullptr;
        return false;
    }
    if (instance->GetRole() == oneinstance::Role::Unguarded)
        std::fprintf(stderr, "%s: %s\n", Application ? Application->Title().c_str() : "guard",
                     instance->Error().c_str());
    instance_ = instance.get();
    mine_.push_back(instance_);
    Taken().push_back(std::move(instance));
    return instance_->GetRole() == oneinstance::Role::Secondary;
}

// The first copy's side: later copies' activations, and their command lines
// when we take them.
void TOneInstance::ServeLaterCopies()
{
    // The primary itself, not instance_: a later IsPrevInstanceExist (a
    // subclass may call it) replaces that.
    oneinstance::Instance* primary = instance_;
    if (!primary || primary->GetRole() != oneinstance::Role::Primary) return;
    primary->BeforeRequest([primary](const oneinstance::Request& request) {
        if (request.HasCommandLine || !Application) return;
        Application->BringToFront(request.ActivationToken, [primary] { primary->ReportActive(); });
    });
    if (HandOverCommandLine) primary->OnRequest([this](const oneinstance::Request& r) { return Take(r); });
    if (Application) Application->WatchDescriptor(this, primary->Fd(), [primary] { primary->Dispatch(); });
}

int TOneInstance::Take(const oneinstance::Request& request)
{
    if (!request.HasCommandLine) return 0;
    // The later copy waits for the answer, not for the handler (which may
    // show a dialog): the event comes from our own loop.
    handOvers_.emplace_back(request.Arguments, request.Folder);
    PostMessageA(WindowHandle, WM_OTHERINSTANCE, 0, 0);
    return 0;
}

#ifdef _WIN32
BOOL CALLBACK EnumPrevInstanceProc(HWND window, LPARAM parameter)
{
    const char* name = reinterpret_cast<const char*>(parameter);
    if (reinterpret_cast<INT_PTR>(GetPropA(window, name)) != PREVINSTANCE_MARK) return kTrue;
    // Two checks more than the mark. Window properties ignore letter case
    // and mutexes do not: the first copy of "caseapp" carries our "CaseApp"
    // too, and is not ours. And any program may set a property: a marked
    // window of another user's process on this desktop is not given the
    // foreground of ours.
    if (*name && reinterpret_cast<INT_PTR>(GetPropA(window, oneinstance::win32::CaseSafeMark(name).c_str())) !=
                     PREVINSTANCE_MARK)
        return kTrue;
    if (!oneinstance::win32::OfThisUser(window)) return kTrue;
    // Queued to the first copy's thread: ShowWindow on another thread's
    // window waits until that thread has carried it out, for good when the
    // first copy has stopped reading its messages (even right after it
    // answered another one). The restore happens as soon as it reads them.
    gRestored = IsIconic(window);
    if (gRestored) ShowWindowAsync(window, SW_RESTORE);
    SetForegroundWindow(window);
    gActivated = window;
    return FALSE;
}
#endif

void TOneInstance::ActivatePrevInstance()
{
#ifdef _WIN32
    // The enumeration's parameter: the address of the characters of the name
    // the mark goes by, zero-terminated.
    const std::string name = MarkName(UniqueName);
    gActivated = nullptr;
    EnumWindows(EnumPrevInstanceProc, reinterpret_cast<LPARAM>(name.c_str()));
    if (gActivated) {
        activated_ = gActivated;
        restored_ = gRestored;
    }
#else
    // Through the user's channel: no window property of another process is
    // trusted on X11, and Wayland has none to find.
    if (!instance_) return;
    // Our box's OK click is the user's latest input: the first copy may take
    // the focus with it.
    if (Application) instance_->SetActivationToken(Application->ActivationToken());
    instance_->Activate();
#endif
}

void TOneInstance::HandOver()
{
    if (!instance_ || instance_->GetRole() != oneinstance::Role::Secondary) return;
    // The kernel's (or Windows' wide) command line of this process.
    const oneinstance::Result result = instance_->HandOver(0, nullptr);
    if (result.Delivered) return;
    std::fprintf(stderr, "%s: the command line was not handed over: %s\n",
                 Application ? Application->Title().c_str() : "guard", result.Error.c_str());
    if (Application) Application->SetExitCode(1);
}
