// SPDX-License-Identifier: MIT
// Hidden top-level windows bound to a method: every message goes to the method
// first (Result = 0), then to the native default handling. Releasing the window
// destroys it together with any message still queued for it.
#pragma once

#include "Types.h"

THandle AllocateHWnd(TWndMethod method);
// Accepts 0 and windows already released, which release nothing.
void DeallocateHWnd(THandle window);

// Releases every window still bound; FinalizeUnits() calls it before the
// widget set goes.
void ReleaseHiddenWindows();
