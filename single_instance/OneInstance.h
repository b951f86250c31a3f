// TOneInstance: a non-visual component that lets only one copy of an
// application run per UniqueName.
//
// What crosses processes, and nothing else:
//   - a named mutex called UniqueName. Every copy creates it once its message
//     loop runs; the copy that finds it already there is a duplicate. The
//     handle is never closed, so the mutex lives as long as any copy that
//     created or opened it;
//   - a window property called UniqueName with the value PREVINSTANCE_MARK on
//     the first copy's application window, set once its check has run and
//     removed when the component is destroyed.
//
// The check is deferred: the constructor posts WM_CHECKPREVINSTANCE to the
// component's hidden window, so it runs when the message loop first delivers
// it, after the form resource has set UniqueName and OnPrevInstanceExist.
// A duplicate raises OnPrevInstanceExist (where the host typically tells the
// user and calls ActivatePrevInstance) and then posts WM_SYSCOMMAND/SC_CLOSE
// to its own application window, which ends it.
//
// A copy that cannot create the mutex at all (another kind of object has the
// name, access is refused) counts as the first copy.
//
// Use: let a form own one, give it a name of your application's, and hand
// over in the event (or stream both from the form resource):
//     auto* guard = new TOneInstance(form);
//     guard->UniqueName = "MyCompany.MyApp";
//     guard->OnPrevInstanceExist = MakeNotifyEvent<TMyForm, &TMyForm::AlreadyRunning>(form);
//     ...
//     void TMyForm::AlreadyRunning(TObject*) { ShowMessage("..."); guard->ActivatePrevInstance(); }
// With no handler, a duplicate just closes. Include it as
// <OneInstance/OneInstance.h>; find the package with find_package(OneInstance)
// and link OneInstance::OneInstance, or use pkg-config's oneinstance. The
// Win32 names it uses are winapi::... on both targets (WinApi.h).
#pragma once

#include "Component.h"
#include "Types.h"
#include "WinApi.h"

#include <string>

// WM_USER + 200 (WM_USER is a macro on Windows, a constant of winapi on Linux).
constexpr winapi::UINT WM_CHECKPREVINSTANCE = 0x0400 + 200;
constexpr winapi::INT_PTR PREVINSTANCE_MARK = 1111;

class TOneInstance : public TComponent {
    DECLARE_PUBLISHED(TOneInstance)
public:
    // Published. The default applies only when neither the form resource nor
    // code before the message loop sets another name.
    std::string UniqueName;
    // Published. Raised once, in a copy that found a previous copy.
    TNotifyEvent OnPrevInstanceExist;

protected:
    // The hidden window that receives the check; null in design mode.
    winapi::HWND WindowHandle = nullptr;

public:
    explicit TOneInstance(TComponent* AOwner);
    ~TOneInstance() override;

    // Creates the named mutex and tells whether it existed before. Each call
    // opens one more handle, kept until the process ends.
    virtual bool IsPrevInstanceExist();

    // Restores (if minimized) and brings to the foreground the first top-level
    // window marked with UniqueName. Call it from OnPrevInstanceExist.
    void ActivatePrevInstance();

protected:
    void WndProc(TMessage& Message);
};

// EnumWindows callback; lParam is the address of the UniqueName characters.
winapi::BOOL ONEINSTANCE_CALLBACK EnumPrevInstanceProc(winapi::HWND hWnd, winapi::LPARAM lParam);
