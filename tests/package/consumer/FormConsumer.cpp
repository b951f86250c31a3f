// SPDX-License-Identifier: MIT
// An application of somebody else's with a form of its own, streamed from
// FormConsumer.lfm, and an icon of its own, both given to the executable by
// oneinstance_target_resources().
//     form-consumer NAME [ARGUMENT...]
// prints "first CAPTION BUTTON-CAPTION" once its check has found no other copy
// and "icon BYTES" with the size of the icon it carries, or "duplicate" when
// it found one (and then hands over its command line and ends). The first
// copy prints "other ARGUMENT|ARGUMENT..." for each later copy's hand-over.
#include <OneInstance/Application.h>
#include <OneInstance/Button.h>
#include <OneInstance/Form.h>
#include <OneInstance/HiddenWindow.h>
#include <OneInstance/OneInstance.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <OneInstance/EmbeddedResources.h>
#endif

#include <cstdio>
#include <string>

class TConsumerForm : public TForm {
    DECLARE_PUBLISHED(TConsumerForm)
public:
    using TForm::TForm;
    TButton* GreetButton = nullptr;
    TOneInstance* Guard = nullptr;
    void GuardPrevInstanceExist(TObject*)
    {
        std::puts("duplicate");
        std::fflush(stdout);
        Guard->ActivatePrevInstance();
    }
    void GuardOtherInstance(TObject*)
    {
        std::string line = "other";
        for (std::size_t i = 0; i < Guard->OtherInstanceArgs.size(); ++i)
            line += (i ? "|" : " ") + Guard->OtherInstanceArgs[i];
        std::puts(line.c_str());
        std::fflush(stdout);
    }
};

const TClassInfo& TConsumerForm::ClassInfo()
{
    static TClassInfo info =
        TClassInfo("TConsumerForm", &TForm::ClassInfo(), ComponentFactory<TConsumerForm>)
            .Field(published::Field("GreetButton", &TConsumerForm::GreetButton))
            .Field(published::Field("Guard", &TConsumerForm::Guard))
            .Method(published::Method<TConsumerForm, &TConsumerForm::GuardPrevInstanceExist>("GuardPrevInstanceExist"))
            .Method(published::Method<TConsumerForm, &TConsumerForm::GuardOtherInstance>("GuardOtherInstance"));
    return info;
}

namespace {

std::string gName;
TConsumerForm* gForm = nullptr;
constexpr winapi::UINT kProbe = 0x0400 + 1;  // WM_USER + 1

// The bytes of the MAINICON image as the executable carries it.
unsigned long IconBytes()
{
#ifdef _WIN32
    HRSRC group = FindResourceW(nullptr, L"MAINICON", MAKEINTRESOURCEW(14));         // RT_GROUP_ICON
    HRSRC image = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(3));  // RT_ICON
    return group && image ? SizeofResource(nullptr, image) : 0;
#else
    return static_cast<unsigned long>(FindEmbeddedResource("MAINICON").size());
#endif
}

void Body()
{
    RequireDerivedFormResource = true;
    Application->Initialize();
    Application->CreateForm(gForm);
    gForm->Guard->UniqueName = gName;

    const THandle probe = AllocateHWnd([](TMessage& m) {
        if (m.Msg != kProbe) return;
        if (winapi::GetPropA(reinterpret_cast<winapi::HWND>(Application->Handle()), gName.c_str()) ==
            reinterpret_cast<winapi::HANDLE>(PREVINSTANCE_MARK)) {
            std::printf("first %s %s\nicon %lu\n", gForm->Caption().c_str(), gForm->GreetButton->Caption().c_str(),
                        IconBytes());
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
    if (argc < 2) return 2;
    gName = argv[1];
    return RunProgram(Body);
}
