// Results of PostMessageA, SetPropA, RemovePropA, EnumWindows, ShowWindow and
// SetForegroundWindow are ignored on purpose: a failure there leaves
// everything else as it was. The only result read is GetLastError right after
// CreateMutexA.
#include "OneInstance.h"

#include "Application.h"
#include "HiddenWindow.h"

#include <windows.h>

namespace {

// Null without an application object (a component made outside a running
// program, e.g. in a designer); the calls on it then simply fail.
HWND ApplicationWindow()
{
    return Application ? reinterpret_cast<HWND>(Application->Handle()) : nullptr;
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
    CreateMutexA(nullptr, TRUE, UniqueName.c_str());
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
    if (reinterpret_cast<INT_PTR>(GetPropA(hWnd, reinterpret_cast<LPCSTR>(lParam))) != PREVINSTANCE_MARK) return TRUE;
    if (IsIconic(hWnd)) ShowWindow(hWnd, SW_RESTORE);
    SetForegroundWindow(hWnd);
    return FALSE;
}
