// SPDX-License-Identifier: MIT
// The application with knobs, for the end-to-end cases the real executable
// cannot show. It is the same form, resource and guard:
//   --name NAME          the guard's UniqueName, set in code before the loop
//   --no-handler         OnPrevInstanceExist left unassigned
//   --missing-resource   creates a form class that has no form resource
//   --activate-only      OnPrevInstanceExist activates the first copy without
//                        a message, so no input of ours comes before it
//   --hand-over          HandOverCommandLine set
//   --report FILE        appends to FILE "first" once this copy has marked
//                        itself, and each OnOtherInstance as "event", "folder
//                        HEX", "arg HEX" per argument, "end" (HEX: the UTF-8
//                        bytes in hexadecimal, so that any text survives)
//   --                   the arguments after it are only there to be handed over
//   --can-hang           a hidden window that, on kHangMessage, blocks the UI
//                        thread for wParam milliseconds (a copy that hangs),
//                        on Windows less once the event named
//                        E2E.Hung.Release.<its pid> is set, if it exists;
//                        with lParam 1 (Windows), it blocks only once it has
//                        answered the next probe or request (WM_NULL,
//                        WM_COPYDATA) another process sends to the
//                        application window (a copy that answers, then hangs)
#include "Application.h"
#include "HiddenWindow.h"
#include "Unit1.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

class TForm2 : public TForm {
    DECLARE_PUBLISHED(TForm2)
public:
    using TForm::TForm;
};

const TClassInfo& TForm2::ClassInfo()
{
    static TClassInfo info("TForm2", &TForm::ClassInfo(), ComponentFactory<TForm2>);
    return info;
}

std::string gName;
bool gNoHandler = false;
bool gMissingResource = false;
bool gActivateOnly = false;
bool gHandOver = false;
std::string gReport;

void Report(const std::string& lines)
{
    std::ofstream out(gReport, std::ios::app | std::ios::binary);
    out << lines;
}

std::string Hex(const std::string& s)
{
    std::string out;
    char b[3];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

class TReporter : public TObject {
public:
    void OtherInstance(TObject*)
    {
        std::string text = "event\nfolder " + Hex(Form1->OneInstance1->OtherInstanceFolder) + "\n";
        for (const std::string& a : Form1->OneInstance1->OtherInstanceArgs) text += "arg " + Hex(a) + "\n";
        Report(text + "end\n");
    }
};

class TActivateOnly : public TObject {
public:
    void PrevInstanceExist(TObject*) { Form1->OneInstance1->ActivatePrevInstance(); }
};
bool gCanHang = false;
constexpr std::uint32_t kHangMessage = 0x0400 + 300;  // WM_USER + 300

// Blocks the UI thread for ms, or on Windows until the test releases it.
void Block(std::uintptr_t ms)
{
#ifdef _WIN32
    const std::wstring name = L"E2E.Hung.Release." + std::to_wstring(GetCurrentProcessId());
    if (HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, name.c_str())) {
        WaitForSingleObject(release, static_cast<DWORD>(ms));
        CloseHandle(release);
        return;
    }
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

#ifdef _WIN32
// How long to block once the next probe or request from another process has
// been answered; 0 when not armed.
DWORD gBlockAfterAnswerMs = 0;
HHOOK gAfterAnswer = nullptr;

// Runs after the window procedure returned: the sender is released with the
// result, and this thread then stops reading its messages.
LRESULT CALLBACK AfterAnswer(int code, WPARAM fromThisProcess, LPARAM lParam)
{
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && !fromThisProcess && gBlockAfterAnswerMs &&
        call->hwnd == reinterpret_cast<HWND>(Application->Handle()) &&
        (call->message == WM_NULL || call->message == WM_COPYDATA)) {
        const DWORD ms = gBlockAfterAnswerMs;
        gBlockAfterAnswerMs = 0;
        ReplyMessage(call->lResult);
        Block(ms);
    }
    return CallNextHookEx(gAfterAnswer, code, fromThisProcess, lParam);
}
#endif

void Body()
{
    RequireDerivedFormResource = true;
    Application->Scaled = true;
    Application->Initialize();
    if (gMissingResource) {
        TForm2* form2 = nullptr;
        Application->CreateForm(form2);
    }
    Application->CreateForm(Form1);
    if (!gName.empty()) Form1->OneInstance1->UniqueName = gName;
    if (gNoHandler) Form1->OneInstance1->OnPrevInstanceExist = {};
    if (gHandOver) Form1->OneInstance1->HandOverCommandLine = true;
    static TReporter reporter;
    THandle probe = 0;
    if (!gReport.empty()) {
        Form1->OneInstance1->OnOtherInstance = MakeNotifyEvent<TReporter, &TReporter::OtherInstance>(&reporter);
        // Posted after the guard's check, so it runs after it.
        probe = AllocateHWnd([](TMessage& m) {
            if (m.Msg != WM_USER + 1) return;
            if (GetPropA(reinterpret_cast<HWND>(Application->Handle()), Form1->OneInstance1->UniqueName.c_str()) ==
                reinterpret_cast<HANDLE>(PREVINSTANCE_MARK))
                Report("first\n");
        });
        PostMessageA(reinterpret_cast<HWND>(probe), WM_USER + 1, 0, 0);
    }
    static TActivateOnly activateOnly;
    if (gActivateOnly)
        Form1->OneInstance1->OnPrevInstanceExist =
            MakeNotifyEvent<TActivateOnly, &TActivateOnly::PrevInstanceExist>(&activateOnly);
    THandle hang = 0;
    if (gCanHang) {
        hang = AllocateHWnd([](TMessage& m) {
            if (m.Msg != kHangMessage) return;
#ifdef _WIN32
            if (m.LParam == 1) {
                gBlockAfterAnswerMs = static_cast<DWORD>(m.WParam);
                return;
            }
#endif
            Block(m.WParam);
        });
#ifdef _WIN32
        gAfterAnswer = SetWindowsHookExW(WH_CALLWNDPROCRET, AfterAnswer, nullptr, GetCurrentThreadId());
#endif
    }
    Application->Run();
#ifdef _WIN32
    if (gAfterAnswer) UnhookWindowsHookEx(gAfterAnswer);
#endif
    DeallocateHWnd(hang);
    DeallocateHWnd(probe);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--name") && i + 1 < argc)
            gName = argv[++i];
        else if (!std::strcmp(argv[i], "--no-handler"))
            gNoHandler = true;
        else if (!std::strcmp(argv[i], "--missing-resource"))
            gMissingResource = true;
        else if (!std::strcmp(argv[i], "--activate-only"))
            gActivateOnly = true;
        else if (!std::strcmp(argv[i], "--hand-over"))
            gHandOver = true;
        else if (!std::strcmp(argv[i], "--report") && i + 1 < argc)
            gReport = argv[++i];
        else if (!std::strcmp(argv[i], "--"))
            break;
        else if (!std::strcmp(argv[i], "--can-hang"))
            gCanHang = true;
        else
            return 2;
    }
    return RunProgram(Body);
}
