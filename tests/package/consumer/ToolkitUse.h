// SPDX-License-Identifier: MIT
// Uses the toolkit's names and ours side by side, after both orders of
// inclusion (ToolkitFirst.cpp, ToolkitLast.cpp).
#pragma once

#include <type_traits>

static_assert(TRUE == 1 && FALSE == 0, "GLib's TRUE and FALSE");
static_assert(std::is_same_v<BOOL, CARD8> && std::is_same_v<BYTE, CARD8>, "X11's BOOL and BYTE");
static_assert(std::is_same_v<winapi::BOOL, int>, "the guard's BOOL");

inline gboolean ToolkitAndGuardTogether(GtkWidget* widget, TOneInstance* guard)
{
    const winapi::HWND none = nullptr;
    return widget != nullptr && guard != nullptr && none == nullptr ? TRUE : FALSE;
}
