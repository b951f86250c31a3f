// SPDX-License-Identifier: MIT
// TOneInstance: a non-visual component that lets only one copy of an
// application run per UniqueName, on the single-instance library
// (<OneInstance/Instance.h>).
//
// The check is deferred: the constructor posts WM_CHECKPREVINSTANCE to the
// component's hidden window, so it runs when the message loop first delivers
// it, after the form resource has set UniqueName and OnPrevInstanceExist.
// The check takes the name through the library (IsPrevInstanceExist); a copy
// that finds it taken is a duplicate: it raises OnPrevInstanceExist (where
// the host typically tells the user and calls ActivatePrevInstance) and then
// posts WM_SYSCOMMAND/SC_CLOSE to its own application window, which ends it.
// The first copy marks its application window with a window property called
// UniqueName holding PREVINSTANCE_MARK, removed when the component is
// destroyed. Only the first check message counts: any later one (posted by
// another process, say) is ignored.
//
// What crosses processes:
//   - Windows: the named mutex UniqueName (taken through the library) and
//     the mark. ActivatePrevInstance enumerates the top-level windows with
//     EnumPrevInstanceProc: the first one whose property UniqueName holds
//     1111 (of this user, and for exactly this name: see below) is
//     restored if minimized (queued to its thread, so that a first copy that
//     hangs never holds this one) and brought to the foreground. Nothing on
//     that path waits on the first copy. A name Windows cannot hold as given
//     (a backslash past "Global\" or "Local\", more than 255 characters, a
//     leading '#') goes by its digest, for the mutex and the mark alike
//     (Win32Names.h); so does the mark's case-safe companion property.
//     WM_COPYDATA on the application window carries hand-overs.
//   - Linux: the user's socket for UniqueName, over which
//     ActivatePrevInstance asks the first copy to come to the front with
//     this copy's activation rights, waiting at most 1.5 s for its answer
//     (the mark stays for X tools and scripts, nothing relies on it).
// Handles are kept until the process ends.
//
// A copy where the guard cannot work (the name held by another user, the
// system refusing the lock) counts as the first copy, and says why on
// standard error.
//
// Hand-over of the command line, only with HandOverCommandLine set (it is
// not by default, and then nothing below happens): after OnPrevInstanceExist
// has returned and before its close request, the duplicate hands its
// arguments and working folder to the first copy, waiting a few seconds at
// most; when it is not delivered, the duplicate says why on standard error
// and ends with exit code 1. A first copy takes hand-overs only with
// HandOverCommandLine set in it too, and raises OnOtherInstance from its own
// message loop afterwards, once per hand-over, with OtherInstanceArgs and
// OtherInstanceFolder set: on Linux the bytes as the later copy's OS gave
// them, on Windows UTF-8.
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
#include <OneInstance/Instance.h>
#include "Types.h"
#include "WinApi.h"

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// WM_USER + 200 (WM_USER is a macro on Windows, a constant of winapi on Linux).
constexpr winapi::UINT WM_CHECKPREVINSTANCE = 0x0400 + 200;
// WM_USER + 201: raises OnOtherInstance for the oldest hand-over received.
constexpr winapi::UINT WM_OTHERINSTANCE = 0x0400 + 201;
constexpr winapi::INT_PTR PREVINSTANCE_MARK = 1111;

#ifdef _WIN32
// ActivatePrevInstance's EnumWindows callback. parameter: the address of the
// zero-terminated name the mark goes by (UniqueName, or its digest). Returns
// FALSE, ending the enumeration, at the first window marked for it.
winapi::BOOL ONEINSTANCE_CALLBACK EnumPrevInstanceProc(winapi::HWND window, winapi::LPARAM parameter);
#endif

class TOneInstance : public TComponent {
    DECLARE_PUBLISHED(TOneInstance)
public:
    // Published. The default applies only when neither the form resource nor
    // code before the message loop sets another name.
    std::string UniqueName;
    // Published. Raised once, in a copy that found a previous copy.
    TNotifyEvent OnPrevInstanceExist;
    // Published, default false. A duplicate hands its command line to the
    // first copy, and a first copy takes it (see above).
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

    // Takes the name and tells whether another copy (or another guard of
    // this one) holds it. Each call takes it once more, kept until the
    // process ends.
    virtual bool IsPrevInstanceExist();

    // Restores (if minimized) and brings to the foreground the first copy.
    // Call it from OnPrevInstanceExist. Whatever this copy's role: called in
    // a first copy, it finds no other marked window (Windows) or is told it
    // is no secondary (Linux), and does nothing.
    void ActivatePrevInstance();

protected:
    void WndProc(TMessage& Message);

private:
    void ServeLaterCopies();
    void HandOver();
    int Take(const oneinstance::Request& request);
    // The instance of this component's check; null before it, and where the
    // name could not be used at all (empty).
    oneinstance::Instance* instance_ = nullptr;
    std::vector<oneinstance::Instance*> mine_;
    bool checked_ = false;
#ifdef _WIN32
    // The first copy's window this copy brought to the foreground, and
    // whether it restored it from minimized.
    winapi::HWND activated_ = nullptr;
    bool restored_ = false;
#endif
    std::deque<std::pair<std::vector<std::string>, std::string>> handOvers_;
};
