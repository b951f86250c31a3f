// SPDX-License-Identifier: MIT
#include "Application.h"

#include "HiddenWindow.h"
#include "WidgetSet.h"

#include <cstdio>

TApplication* Application = nullptr;

namespace {

// Must outlive Application, whose constructor and destructor both reach it through WidgetSet().
std::unique_ptr<TWidgetSet> gWidgetSet;
const char kUnknownException[] = "An exception that is not a std::exception was raised";

void ShowFatalError(const char* text)
{
    // Also works while Application is still null, as when its constructor throws: the title is
    // then empty.
    if (gWidgetSet)
        gWidgetSet->ShowFatalError(text, Application ? Application->Title() : std::string());
    else
        std::fprintf(stderr, "%s\n", text);
}

}  // namespace

TWidgetSet& WidgetSet()
{
    if (!gWidgetSet) throw EPlatformError("The platform is not initialised");
    return *gWidgetSet;
}

const TClassInfo& TApplication::ClassInfo()
{
    static TClassInfo info("TApplication", &TComponent::ClassInfo(), nullptr);
    return info;
}

TApplication::TApplication(TComponent* owner) : TComponent(owner)
{
    std::string exe = WidgetSet().ExeName();
    const std::size_t slash = exe.find_last_of("/\\");
    if (slash != std::string::npos) exe.erase(0, slash + 1);
    const std::size_t dot = exe.find_last_of('.');
    // Only the last extension goes, and a leading dot is kept: "/opt/demo.v2.bin" gives "demo.v2",
    // ".demo" stays ".demo".
    if (dot != std::string::npos && dot > 0) exe.erase(dot);
    title_ = exe;
}

TApplication::~TApplication()
{
    // Forms go first: their components may still talk to the application window.
    DestroyComponents();
    for (const auto& watch : watches_) WidgetSet().UnwatchDescriptor(watch.second);
    // Pairs with a successful AppInit only; an application that was never initialised has nothing
    // to shut down.
    if (initialized_) WidgetSet().AppDone();
}

void TApplication::Initialize()
{
    if (initialized_) return;
    WidgetSet().AppInit(*this);
    // Set after AppInit returns, so that if it throws the destructor skips AppDone.
    initialized_ = true;
}

THandle TApplication::Handle() const
{
    return initialized_ ? WidgetSet().AppHandle() : 0;
}

void TApplication::SetTitle(const std::string& title)
{
    title_ = title;
    if (initialized_) WidgetSet().SetAppTitle(title_);
}

void TApplication::Run()
{
    if (mainForm_) mainForm_->Show();
    while (!terminated_) HandleMessage();
}

void TApplication::HandleMessage()
{
    if (!WidgetSet().AppHandleMessage()) terminated_ = true;
}

void TApplication::ProcessMessages()
{
    WidgetSet().AppProcessMessages();
}

void TApplication::HookMainWindow(const void* owner, TWindowHook hook)
{
    hooks_.emplace_back(owner, std::move(hook));
}

void TApplication::UnhookMainWindow(const void* owner)
{
    // erase returns the iterator after the removed entry, so one pass drops every hook of this
    // owner, including neighbours.
    for (auto it = hooks_.begin(); it != hooks_.end();) it = it->first == owner ? hooks_.erase(it) : it + 1;
}

bool TApplication::DispatchToHooks(TMessage& message)
{
    // A copy: a hook may unhook (its component destroyed) while it runs.
    const auto hooks = hooks_;
    for (const auto& hook : hooks)
        if (hook.second(message)) return true;
    return false;
}

std::string TApplication::ActivationToken() const
{
    return initialized_ ? WidgetSet().ActivationToken() : std::string();
}

void TApplication::BringToFront(const std::string& activationToken, std::function<void()> whenActive)
{
    if (initialized_) WidgetSet().BringToFront(activationToken, std::move(whenActive));
}

void TApplication::WatchDescriptor(const void* owner, int descriptor, std::function<void()> ready)
{
    if (!initialized_ || descriptor < 0) return;
    // A zero handle means no watch was made, so nothing is recorded to remove later.
    if (const THandle watch = WidgetSet().WatchDescriptor(descriptor, std::move(ready)))
        watches_.emplace_back(owner, watch);
}

void TApplication::UnwatchDescriptors(const void* owner)
{
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (it->first != owner) {
            ++it;
            continue;
        }
        WidgetSet().UnwatchDescriptor(it->second);
        it = watches_.erase(it);
    }
}

std::vector<std::string> TApplication::Arguments() const
{
    return WidgetSet().Arguments();
}

std::string TApplication::CurrentFolder() const
{
    return WidgetSet().CurrentFolder();
}

void TApplication::Notification(TComponent* component, TOperation operation)
{
    TComponent::Notification(component, operation);
    // Clears the pointer so that Run() and CloseMainForm() never touch a destroyed form; the next
    // form made by CreateForm then becomes the main one.
    if (operation == TOperation::opRemove && component == mainForm_) mainForm_ = nullptr;
}

void TApplication::CloseMainForm()
{
    if (mainForm_) mainForm_->Close();
}

void TApplication::ShowException(const std::exception& e)
{
    if (OnException)
        OnException(e);
    else
        WidgetSet().ShowFatalError(e.what(), title_);
}

void ShowHandlerException(const std::exception_ptr& error) noexcept
{
    try {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            // Rethrows to the outer try, whose handlers print to standard error; an exception
            // thrown by ShowException itself ends there too, which keeps the noexcept promise.
            if (!Application) throw;
            Application->ShowException(e);
        } catch (...) {
            if (!Application) throw;
            Application->ShowException(EPlatformError(kUnknownException));
        }
    } catch (const std::exception& e) {
        // No application, or reporting failed too: standard error is all there is.
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "%s\n", kUnknownException);
    }
}

void InitializeUnits()
{
    if (Application) return;
    // Comes first because the TApplication constructor asks the widget set for the executable's
    // name.
    gWidgetSet = CreateWidgetSet();
    Application = new TApplication(nullptr);
}

void FinalizeUnits()
{
    // Application stays reachable while it is destroyed: components being
    // destroyed with it still ask for its window.
    delete Application;
    Application = nullptr;
    // Hidden windows are released while the widget set still exists; it is null here if
    // CreateWidgetSet threw.
    if (gWidgetSet) ReleaseHiddenWindows();
    gWidgetSet.reset();
}

int RunProgram(void (*body)())
{
    int code = 0;
    try {
        InitializeUnits();
        body();
        // Read before FinalizeUnits() deletes the object; the check covers a body that has already
        // finalized.
        if (Application) code = Application->ExitCode();
    } catch (const std::exception& e) {
        ShowFatalError(e.what());
        code = 1;
    } catch (...) {
        ShowFatalError(kUnknownException);
        code = 1;
    }
    // Reached after success and failure alike, and only after the error was shown, since showing
    // it may need the widget set.
    FinalizeUnits();
    return code;
}
