// SPDX-License-Identifier: MIT
// Our headers before the toolkit's: nothing of ours may take a name GLib or
// X11 defines afterwards.
#include <OneInstance/Application.h>
#include <OneInstance/Button.h>
#include <OneInstance/Dialogs.h>
#include <OneInstance/EmbeddedResources.h>
#include <OneInstance/Form.h>
#include <OneInstance/FormLoader.h>
#include <OneInstance/HiddenWindow.h>
#include <OneInstance/OneInstance.h>

#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/Xmd.h>

#include "ToolkitUse.h"
