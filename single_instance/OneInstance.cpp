// Results of PostMessageA, SetPropA, RemovePropA, EnumWindows, ShowWindow,
// ShowWindowAsync and SetForegroundWindow are ignored on purpose: a failure
// there leaves everything else as it was. The results read are GetLastError
// right after CreateMutexA and whether the first copy answered the probe.
#include "OneInstance.h"

#include "Application.h"
#include "HiddenWindow.h"

#include <windows.h>

namespace {

// TRUE as the guard passes and returns it: all bits set, the way a 32-bit
// Boolean's true travels through the interface this component keeps. Win32
// takes any non-zero BOOL as true, and so must every layer under us.
constexpr BOOL kTrue = static_cast<BOOL>(-1);

// How long a duplicate waits for a minimized first copy to show it still
// answers messages before the restore is left to it.
constexpr UINT kProbeTimeoutMs = 2000;

// Null without an application object (a component made outside a running
// program, e.g. in a designer); the calls on it then simply fail.
HWND ApplicationWindow()
{
    return Application ? reinterpret_cast<HWND>(Application->Handle()) : nullptr;
}

// A synchronous restore waits until the first copy's thread has carried it
// out: for good, when that copy hangs. A copy that answers a probe gets the
// usual ShowWindow; one that does not gets the restore queued, and carries it
// out when it wakes, while this duplicate goes on to end.
void RestoreWindow(HWND hWnd)
{
    if (SendMessageTimeoutA(hWnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kProbeTimeoutMs, nullptr))
        ShowWindow(hWnd, SW_RESTORE);
    else
        ShowWindowAsync(hWnd, SW_RESTORE);
}

}  // namespace

const TClassInfo& TOneInstance::ClassInfo()
{
    static TClassInfo info =
        TClassInfo("TOneInstance", &TComponent::ClassInfo(), ComponentFactory<TOneInstance>)
            .Property(published::String("UniqueName", &TOneInstance::UniqueName))
            .Property(published::Event("OnPrevInstanceExist", &TOneInstance::OnPrevInstanceExist));
    return info;
}

TOneInstance::TOneInstance(TComponent* AOwner) : TComponent(AOwner)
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
    RemovePropA(ApplicationWindow(), UniqueName.c_str());
}

void TOneInstance::WndProc(TMessage& Message)
{
    if (Message.Msg != WM_CHECKPREVINSTANCE) return;
    if (IsPrevInstanceExist()) {
        if (OnPrevInstanceExist) OnPrevInstanceExist(this);
        PostMessageA(ApplicationWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
        SetPropA(ApplicationWindow(), UniqueName.c_str(), reinterpret_cast<HANDLE>(PREVINSTANCE_MARK));
    }
}

bool TOneInstance::IsPrevInstanceExist()
{
    // The handle is left open on purpose: it keeps the mutex alive for as long
    // as this copy runs, even after the first copy has ended.
    CreateMutexA(nullptr, kTrue, UniqueName.c_str());
    return GetLastError() == ERROR_ALREADY_EXISTS;
}

void TOneInstance::ActivatePrevInstance()
{
    EnumWindows(EnumPrevInstanceProc, reinterpret_cast<LPARAM>(UniqueName.c_str()));
}

BOOL CALLBACK EnumPrevInstanceProc(HWND hWnd, LPARAM lParam)
{
    // Our own application window is never marked in a duplicate, so the
    // enumeration skips it without asking.
    if (reinterpret_cast<INT_PTR>(GetPropA(hWnd, reinterpret_cast<LPCSTR>(lParam))) != PREVINSTANCE_MARK) return kTrue;
    if (IsIconic(hWnd)) RestoreWindow(hWnd);
    SetForegroundWindow(hWnd);
    return FALSE;
}
