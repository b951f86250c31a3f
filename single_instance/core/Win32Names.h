// SPDX-License-Identifier: MIT
// Windows: what the library's named objects are called and how a marked
// window is told apart, for whoever makes the same calls itself (the
// component TOneInstance does, with CreateMutexA, SetPropA and EnumWindows).
// Defined in ChannelWin32.cpp, and exported for the component, which is
// built on the library.
#pragma once

#include <OneInstance/Export.h>

#include <chrono>
#include <string>

namespace oneinstance::win32 {

// The name of the mutex and of the mark's window property for a guard name:
// the name itself wherever Windows holds it as given, otherwise
// "OneInstance." and the lower-case hex SHA-256 of the whole name, behind
// the name's own "Global\" or "Local\" (whose namespace it keeps). Windows
// does not hold as given:
//   - a backslash anywhere but in that prefix (the mutex fails, "path not
//     found");
//   - more than 255 characters (a window property's name is an atom, and an
//     atom holds 255; a mutex's name MAX_PATH);
//   - a leading '#' (the atom table reads "#123" as the number 123, so
//     "#123" and "#0123" would be one property).
ONEINSTANCE_API std::string ObjectName(const std::string& name);

// Window properties ignore letter case and mutexes do not: "CaseApp" and
// "caseapp" are two mutexes and one property. The mark therefore comes with
// a second property, named by the digest of the exact object name (digests
// of names that differ only in case differ in more than case), holding the
// same value; a window is marked for a name only if it carries both.
ONEINSTANCE_API std::string CaseSafeMark(const std::string& objectName);

// The window belongs to a process of this process's user. A program of
// another user on the same desktop (started with other credentials) may
// carry any property: it is neither activated nor given a command line.
ONEINSTANCE_API bool OfThisUser(void* window);

// The later copy's foreground watch, after it brought the first copy's
// window to the foreground: for up to `wait` (at most a second) it brings
// the window back whenever another window has taken the front from it, and
// returns whether the window's process is in front at the end. `restored`:
// the window was minimized when it was brought forward, and its restore
// maps it anew (under a window manager that alone puts it in front; see
// ChannelWin32.cpp). Called
// by the library after a request it answered, and by the component after
// its own activation, once the copy's windows have gone.
ONEINSTANCE_API bool HoldForeground(void* window, bool restored, std::chrono::milliseconds wait);

}  // namespace oneinstance::win32
