// SPDX-License-Identifier: MIT
// Program entry. RunProgram initialises the platform's units before the body
// and finalises them after it, destroying the application, its forms and their
// components; an exception that escapes is shown and gives exit code 1.
#include "Application.h"
#include "Unit1.h"

static void Body()
{
    RequireDerivedFormResource = true;
    // Named by StartupWMClass in resources/guarded-app.desktop.
    Application->WindowClass = "GuardedApp";
    Application->Scaled = true;
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
}

int main()
{
    return RunProgram(Body);
}
