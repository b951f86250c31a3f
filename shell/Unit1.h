// SPDX-License-Identifier: MIT
// The main form: a button and the single-instance guard.
#pragma once

#include "Button.h"
#include "Form.h"
#include "OneInstance.h"

// "This application cannot be started twice", as UTF-8.
extern const char kCannotStartTwice[];

class TForm1 : public TForm {
    DECLARE_PUBLISHED(TForm1)
public:
    using TForm::TForm;

    // Published; set from the form resource.
    TButton* Button1 = nullptr;
    TOneInstance* OneInstance1 = nullptr;

    // Published; bound to OneInstance1.OnPrevInstanceExist by the form resource.
    void OneInstance1PrevInstanceExist(TObject* Sender);
};

extern TForm1* Form1;
