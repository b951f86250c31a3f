// TOneInstance: a non-visual component that lets only one copy of an
// application run per UniqueName.
//
// What crosses processes, and nothing else (besides the opt-in hand-over below):
//   - a named mutex called UniqueName. Every copy creates it once its message
//     loop runs; the copy that finds it already there is a duplicate. The
//     handle is never closed, so the mutex lives as long as any copy that
//     created or opened it;
//   - a window property called UniqueName with the value PREVINSTANCE_MARK on
//     the first copy's application window, set once its check has run and
//     removed when the component is destroyed;
//   - in ActivatePrevInstance, a WM_NULL sent with a deadline to a minimized
//     first copy before it is restored: a copy that does not answer is
//     restored asynchronously, when it runs again, so a hung first copy never
//     holds the duplicate for more than that deadline.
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
// Hand-over of the command line, only with HandOverCommandLine set (it is
// not by default, and then nothing below happens): after OnPrevInstanceExist
// has returned and before its close request, the duplicate sends its
// arguments and working folder (UTF-8, HandOver.h) with WM_COPYDATA through
// SendMessageTimeoutA to the marked window, waiting a few seconds at most for
// a first copy that does not answer. The first copy answers at once, and
// raises OnOtherInstance from its own message loop afterwards, once per
// hand-over, with OtherInstanceArgs and OtherInstanceFolder set. It takes only
// a whole, well-formed hand-over for its own UniqueName (size limit,
// structure, UTF-8) and ignores anything else. On Linux the message travels
// over X (SendMessage.cpp).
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

#include <deque>
#include <string>
#include <utility>
#include <vector>

// WM_USER + 200 (WM_USER is a macro on Windows, a constant of winapi on Linux).
constexpr winapi::UINT WM_CHECKPREVINSTANCE = 0x0400 + 200;
// WM_USER + 201: raises OnOtherInstance for the oldest hand-over received.
constexpr winapi::UINT WM_OTHERINSTANCE = 0x0400 + 201;
constexpr winapi::INT_PTR PREVINSTANCE_MARK = 1111;

class TOneInstance : public TComponent {
    DECLARE_PUBLISHED(TOneInstance)
public:
    // Published. The default applies only when neither the form resource nor
    // code before the message loop sets another name.
    std::string UniqueName;
    // Published. Raised once, in a copy that found a previous copy.
    TNotifyEvent OnPrevInstanceExist;
    // Published, default false. A duplicate hands its command line to the
    // first copy (see above); set it in the copies that hand over.
    bool HandOverCommandLine = false;
    void SetHandOverCommandLine(bool Value) { HandOverCommandLine = Value; }
    // Published. Raised in the first copy once for each later copy that
    // handed over, from the message loop; during it, OtherInstanceArgs are
    // that copy's arguments (without the program) and OtherInstanceFolder its
    // working folder.
    TNotifyEvent OnOtherInstance;
    std::vector<std::string> OtherInstanceArgs;
    std::string OtherInstanceFolder;

protected:
    // The hidden window that receives the check; null in design mode.
    winapi::HWND WindowHandle = nullptr;

public:
    explicit TOneInstance(TComponent* owner);
    ~TOneInstance() override;

    // Creates the named mutex and tells whether it existed before. Each call
    // opens one more handle, kept until the process ends.
    virtual bool IsPrevInstanceExist();

    // Restores (if minimized) and brings to the foreground the first top-level
    // window marked with UniqueName. Call it from OnPrevInstanceExist.
    void ActivatePrevInstance();

protected:
    void WndProc(TMessage& Message);

private:
    // The first copy's side of a hand-over, on its application window.
    bool ReceiveHandOver(TMessage& Message);
    void HandOver();
    bool marked_ = false;
    std::deque<std::pair<std::vector<std::string>, std::string>> handOvers_;
};

// EnumWindows callback; lParam is the address of the UniqueName characters.
winapi::BOOL ONEINSTANCE_CALLBACK EnumPrevInstanceProc(winapi::HWND hWnd, winapi::LPARAM lParam);
