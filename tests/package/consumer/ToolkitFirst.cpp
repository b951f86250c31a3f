// SPDX-License-Identifier: MIT
// The toolkit's headers before ours: GLib's TRUE/FALSE macros and X11's BOOL
// and BYTE typedefs are already there when the guard's header comes.
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/Xmd.h>

#include <OneInstance/Application.h>
#include <OneInstance/Button.h>
#include <OneInstance/Dialogs.h>
#include <OneInstance/EmbeddedResources.h>
#include <OneInstance/Form.h>
#include <OneInstance/FormLoader.h>
#include <OneInstance/HiddenWindow.h>
#include <OneInstance/OneInstance.h>

#include "ToolkitUse.h"
