// The application with knobs, for the end-to-end cases the real executable
// cannot show. It is the same form, resource and guard:
//   --name NAME          the guard's UniqueName, set in code before the loop
//   --no-handler         OnPrevInstanceExist left unassigned
//   --missing-resource   creates a form class that has no form resource
#include "Application.h"
#include "Unit1.h"

#include <cstring>
#include <string>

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
    Application->Run();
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
        else
            return 2;
    }
    return RunProgram(Body);
}
