// SPDX-License-Identifier: MIT
// What a peer program sees of running copies of the application and what it
// does to them, on either target. The end-to-end scenarios (Scenarios.cpp)
// are written once over this interface; Driver.cpp looks through Win32 (under
// Wine), LinuxDriver.cpp through X11 and the accessibility bus.
#pragma once

#include "Wait.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// An HWND or an X window id; 0 for none.
using WindowId = std::uintptr_t;

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    int CentreX() const { return left + width / 2; }
    int CentreY() const { return top + height / 2; }
};

using testsupport::kDeadlineMs;
using testsupport::WaitUntil;
constexpr char kDefaultName[] = "HogeHogeApp123";
constexpr long kMark = 1111;
// The message of the real application, in UTF-8.
constexpr char kMessage[] =
    "\xE3\x81\x93\xE3\x81\xAE\xE3\x82\xA2\xE3\x83\x97\xE3\x83\xAA\xE3\x81\xAF\xE4\xBA\x8C\xE9\x87\x8D"
    "\xE8\xB5\xB7\xE5\x8B\x95\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93";

// One started copy; a copy still running when this is destroyed is killed.
class Copy {
public:
    virtual ~Copy() = default;
    virtual unsigned long Pid() const = 0;
    virtual bool Running() = 0;
    // The exit code, or -1 when it did not end in time.
    virtual int WaitExit() = 0;
    // Ends it with no chance to clean up (TerminateProcess, SIGKILL) and waits.
    virtual void Kill() = 0;
};

// A window of the peer's own, shown over a place and made the active window.
class Cover {
public:
    virtual ~Cover() = default;
    virtual WindowId Window() const = 0;
};

// A window of the peer's own that is never shown, kept while this lives.
class Decoy {
public:
    virtual ~Decoy() = default;
    virtual WindowId Window() const = 0;
};

enum class Program { App, TestApp };

// How a form is minimized: by its system command (the title bar's button,
// the window manager's iconify), or, on Windows, by another program's
// ShowWindow.
enum class Minimizing { SystemCommand, ShowWindow };

class Peer {
public:
    virtual ~Peer() = default;

    // How hard the scenarios push: copies start much faster natively than under Wine.
    virtual int StormRounds() const = 0;
    virtual int StormCopies() const = 0;
    virtual int KillRounds() const = 0;

    virtual std::unique_ptr<Copy> Start(Program program, const std::vector<std::string>& args = {}) = 0;
    virtual bool MutexExists(const std::string& name) = 0;

    // The copy's application window (0 until it exists) and main form.
    virtual WindowId AppWindow(Copy& c) = 0;
    virtual WindowId MainForm(Copy& c) = 0;
    // Empty when the main form hangs together with the application window as
    // it must (owned by it, or in its window group); else what is wrong.
    virtual std::string AppWindowProblems(Copy& c) = 0;
    virtual long Mark(WindowId w, const std::string& name) = 0;
    // How many windows on the whole desktop carry the mark.
    virtual int MarkedWindows(const std::string& name) = 0;
    virtual std::string Title(WindowId w) = 0;  // UTF-8
    // The form is on screen and not minimized.
    virtual bool IsShown(WindowId form) = 0;
    virtual bool IsMinimized(Copy& c) = 0;
    // The copy's windows as the desktop lists them, to see that nothing changed.
    virtual std::vector<WindowId> Windows(Copy& c) = 0;

    // The copy's message boxes, shown or on their way.
    virtual std::vector<WindowId> Dialogs(Copy& c) = 0;
    // Shown and ready for input.
    virtual bool IsDialogUp(WindowId dialog) = 0;
    virtual std::string DialogText(Copy& c, WindowId dialog) = 0;  // UTF-8
    // Empty when it is a dialog as a message box must be: owned, no minimize
    // or maximize, not resizable. Else what is wrong.
    virtual std::string DialogProblems(WindowId dialog) = 0;
    // Its push buttons as a peer names them, in order, ", " between: by
    // their control ids on Win32, by their accessible names on Linux.
    virtual std::string DialogButtons(Copy& c, WindowId dialog) = 0;
    // What kind of message it says it is: "information", "warning",
    // "error", "question", "none"; "unknown" (with what was seen) when that
    // cannot be told. By its icon control's picture on Win32, by the
    // alert's name on Linux.
    virtual std::string DialogIcon(Copy& c, WindowId dialog) = 0;
    // OK as a user presses it, once the dialog has the focus.
    virtual void PressOk(WindowId dialog) = 0;
    // Closes a dialog without input focus, for many dialogs at once.
    virtual void Dismiss(WindowId dialog) = 0;
    virtual void ClickButton1(Copy& c) = 0;
    // The close request the guard itself sends, posted to the application window.
    virtual void RequestClose(Copy& c) = 0;

    virtual void Minimize(Copy& c, Minimizing how) = 0;
    virtual std::unique_ptr<Cover> CoverWith(const Rect& place) = 0;
    // A window carrying the property name with value, above every window of
    // the copies in the desktop's stacking order.
    virtual std::unique_ptr<Decoy> MarkedDecoy(const std::string& name, long value) = 0;
    virtual WindowId ActiveWindow() = 0;
    // upper is stacked above lower.
    virtual bool IsAbove(WindowId upper, WindowId lower) = 0;

    virtual Rect Screen() = 0;
    virtual Rect ClientRect(WindowId w) = 0;  // screen coordinates
    virtual Rect FrameRect(WindowId w) = 0;   // the whole window, decorations included
    // Button1's place in the form's client area; false when a peer cannot see it.
    virtual bool Button1Rect(Copy& c, Rect& r) = 0;
    // The pixel density copies started from now on take; 0 restores the default.
    virtual void SetScreenPpi(int ppi) = 0;
    // Called while waiting for many copies at once.
    virtual void Nudge() {}
};

// The peer of this driver.
Peer& ThePeer();

}  // namespace e2e
