// SPDX-License-Identifier: MIT
#include "Unit1.h"

#include "Dialogs.h"

// Publishes the form's members by name for the form resource, and handles a duplicate start.
const char kCannotStartTwice[] = "このアプリは二重起動できません";
static_assert(sizeof kCannotStartTwice - 1 == 45, "15 characters of 3 UTF-8 bytes each");

TForm1* Form1 = nullptr;

const TClassInfo& TForm1::ClassInfo()
{
    static TClassInfo info =
        TClassInfo("TForm1", &TForm::ClassInfo(), ComponentFactory<TForm1>)
            .Field(published::Field("Button1", &TForm1::Button1))
            .Field(published::Field("OneInstance1", &TForm1::OneInstance1))
            .Method(published::Method<TForm1, &TForm1::OneInstance1PrevInstanceExist>("OneInstance1PrevInstanceExist"));
    return info;
}

void TForm1::OneInstance1PrevInstanceExist(TObject* /*Sender*/)
{
    // Comes first: on Linux its OK click is the latest user input, whose activation rights the
    // next call passes on. TOneInstance::WndProc requests the close after this returns.
    ShowMessage(kCannotStartTwice);
    OneInstance1->ActivatePrevInstance();
}
