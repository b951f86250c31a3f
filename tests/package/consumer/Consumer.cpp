// SPDX-License-Identifier: MIT
// A plain form made in code, guarded by TOneInstance.
//     consumer NAME
// prints "first" once its check has found no other copy, or "duplicate" when
// it found one (and then hands over and ends).
#include <OneInstance/Application.h>
#include <OneInstance/HiddenWindow.h>
#include <OneInstance/OneInstance.h>

#include <cstdio>
#include <string>

namespace {

std::string gName;
// WM_USER + 1; WM_USER itself is a macro on Windows and winapi::WM_USER on Linux.
constexpr winapi::UINT kProbe = 0x0400 + 1;

class THost : public TObject {
public:
    void Duplicate(TObject*)
    {
        std::puts("duplicate");
        std::fflush(stdout);
        guard->ActivatePrevInstance();
    }
    TOneInstance* guard = nullptr;
};

void Body()
{
    Application->Initialize();
    TForm* form = nullptr;
    Application->CreateForm(form);
    form->SetCaption("Consumer");
    form->SetClientWidth(300);
    form->SetClientHeight(100);

    static THost host;
    host.guard = new TOneInstance(form);
    host.guard->UniqueName = gName;
    host.guard->OnPrevInstanceExist = MakeNotifyEvent<THost, &THost::Duplicate>(&host);

    // Posted after the guard's own check message, so it is handled after it.
    const THandle probe = AllocateHWnd([](TMessage& m) {
        if (m.Msg != kProbe) return;
        if (winapi::GetPropA(reinterpret_cast<winapi::HWND>(Application->Handle()), gName.c_str()) ==
            reinterpret_cast<winapi::HANDLE>(PREVINSTANCE_MARK)) {
            std::puts("first");
            std::fflush(stdout);
        }
    });
    winapi::PostMessageA(reinterpret_cast<winapi::HWND>(probe), kProbe, 0, 0);
    Application->Run();
    DeallocateHWnd(probe);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    gName = argv[1];
    return RunProgram(Body);
}
