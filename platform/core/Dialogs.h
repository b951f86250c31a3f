// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// A modal message box with one OK button, titled with the application's
// title; returns once the user has closed it. The text is UTF-8.
void ShowMessage(const std::string& text);
