// SPDX-License-Identifier: MIT
#include "Dialogs.h"

#include "Application.h"
#include "WidgetSet.h"

// Hands the text to the widget set, with an empty title when no application object exists.
void ShowMessage(const std::string& text)
{
    WidgetSet().ShowMessageBox(text, Application ? Application->Title() : std::string());
}
