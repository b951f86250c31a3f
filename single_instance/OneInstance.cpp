// Results of PostMessageA, SetPropA, RemovePropA, EnumWindows, ShowWindow,
// ShowWindowAsync and SetForegroundWindow are ignored on purpose: a failure
// there leaves everything else as it was. The results read are GetLastError
// right after CreateMutexA and whether the first copy answered the probe; the
// hand-over's answer is not read either: a duplicate closes all the same.
#include "OneInstance.h"

#include "Application.h"
#include "HandOver.h"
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

// How long a duplicate waits for the first copy to take its command line.
constexpr UINT kHandOverTimeoutMs = 3000;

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

// EnumWindows callback of a hand-over: the first window marked with the name
// lParam points to; the pair's second member receives it.
BOOL CALLBACK FindMarkedProc(HWND hWnd, LPARAM lParam)
{
    auto* search = reinterpret_cast<std::pair<const char*, HWND>*>(lParam);
    if (reinterpret_cast<INT_PTR>(GetPropA(hWnd, search->first)) != PREVINSTANCE_MARK) return kTrue;
    search->second = hWnd;
    return FALSE;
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
    if (Application) Application->HookMainWindow(this, [this](TMessage& m) { return ReceiveHandOver(m); });
    // Posted, never sent: the check must wait for the streamed properties.
    PostMessageA(WindowHandle, WM_CHECKPREVINSTANCE, 0, 0);
}

TOneInstance::~TOneInstance()
{
    // A check still queued goes with the window.
    if (Application) Application->UnhookMainWindow(this);
    DeallocateHWnd(reinterpret_cast<THandle>(WindowHandle));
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
    if (Message.Msg != WM_CHECKPREVINSTANCE) return;
    if (IsPrevInstanceExist()) {
        if (OnPrevInstanceExist) OnPrevInstanceExist(this);
        if (HandOverCommandLine) HandOver();
        PostMessageA(ApplicationWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
        SetPropA(ApplicationWindow(), UniqueName.c_str(), reinterpret_cast<HANDLE>(PREVINSTANCE_MARK));
        marked_ = true;
    }
}

void TOneInstance::HandOver()
{
    std::pair<const char*, HWND> search(UniqueName.c_str(), nullptr);
    EnumWindows(FindMarkedProc, reinterpret_cast<LPARAM>(&search));
    if (!search.second || !Application) return;
    const std::string bytes = EncodeHandOver({UniqueName, Application->CurrentFolder(), Application->Arguments()});
    if (bytes.size() > kHandOverMaxBytes) return;  // the first copy would refuse it
    COPYDATASTRUCT copy{};
    copy.dwData = kHandOverTag;
    copy.cbData = static_cast<DWORD>(bytes.size());
    copy.lpData = const_cast<char*>(bytes.data());
    // SMTO_ABORTIFHUNG: a first copy that has stopped answering costs no more
    // than the timeout.
    DWORD_PTR result = 0;
    SendMessageTimeoutA(search.second, WM_COPYDATA, reinterpret_cast<WPARAM>(ApplicationWindow()),
                        reinterpret_cast<LPARAM>(&copy), SMTO_BLOCK | SMTO_ABORTIFHUNG, kHandOverTimeoutMs, &result);
}

bool TOneInstance::ReceiveHandOver(TMessage& Message)
{
    if (Message.Msg != WM_COPYDATA || !marked_ || !Message.LParam) return false;
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(Message.LParam);
    if (copy->dwData != kHandOverTag) return false;  // somebody else's data
    THandOver handOver;
    if (copy->cbData > kHandOverMaxBytes || (copy->cbData && !copy->lpData) ||
        !DecodeHandOver(std::string_view(static_cast<const char*>(copy->lpData), copy->cbData), handOver) ||
        handOver.UniqueName != UniqueName)
        return false;
    // The duplicate waits for the answer, not for the handler (which may show
    // a dialog): the event comes from our own loop.
    handOvers_.emplace_back(std::move(handOver.Arguments), std::move(handOver.WorkingFolder));
    PostMessageA(WindowHandle, WM_OTHERINSTANCE, 0, 0);
    Message.Result = 1;
    return true;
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
