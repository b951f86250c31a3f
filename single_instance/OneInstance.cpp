// Results of PostMessageA, SetPropA and RemovePropA are ignored on purpose: a
// failure there leaves everything else as it was. A duplicate closes whether
// or not its activation reached the first copy.
#include "OneInstance.h"

#include "Application.h"
#include "HiddenWindow.h"

#include <windows.h>

#include <cstdio>
#include <stdexcept>

namespace {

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
    // A check still queued goes with the window.
    DeallocateHWnd(reinterpret_cast<THandle>(WindowHandle));
    if (Application) Application->UnwatchDescriptors(this);
    // The instances stay (the name stays taken); this component's handlers go.
    for (oneinstance::Instance* instance : mine_) {
        instance->OnRequest(nullptr);
        instance->BeforeRequest(nullptr);
    }
    RemovePropA(ApplicationWindow(), UniqueName.c_str());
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
        SetPropA(ApplicationWindow(), UniqueName.c_str(), reinterpret_cast<HANDLE>(PREVINSTANCE_MARK));
        ServeLaterCopies();
    }
}

bool TOneInstance::IsPrevInstanceExist()
{
    oneinstance::Options options;
    // On Windows the application window carries the mark and takes requests.
    options.Window = ApplicationWindow();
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

void TOneInstance::ActivatePrevInstance()
{
    if (!instance_ || instance_->GetRole() != oneinstance::Role::Secondary) return;
    // Our box's OK click is the user's latest input: the first copy may take
    // the focus with it.
    if (Application) instance_->SetActivationToken(Application->ActivationToken());
    instance_->Activate();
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
