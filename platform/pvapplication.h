// Starting the GUI layer: the application object, the default font, the
// system colours through the application palette, and the desktop
// services the lower layers reach through their hooks (opening a
// document, showing a message).
#pragma once

#include <exception>
#include <string>

// Creates the application object when there is none (tests and tools),
// then sets the platform up. An object made here lives to the end of the
// process. argc must outlive the application (main's own argc does).
void pvxStartPlatform(int& argc, char** argv);
// The same with no arguments, for tests: does nothing when an application
// object exists already (apart from the set-up).
void pvxEnsurePlatform();
// The set-up alone: the default font family and size, the widget style,
// the palette colours, the desktop document opener and the message box for
// the cube's messages.
void pvxSetupPlatform();
// Undoes the hooks of the set-up (colours, opener, messages), so the lower
// layers go back to their defaults.
void pvxTeardownPlatformHooks();

// The program's title, which its plain messages carry: the executable's
// name until the program gives its own. An empty title goes back to that.
std::string pvxApplicationTitle();
void pvxSetApplicationTitle(const std::string& ATitle);

// Reports an error that a user's action raised and nothing caught on its
// way, in an error box (the event loop's handler; the application object
// made here calls it for every event).
void pvxReportActionError(const std::exception& E);
// The same once the current event has been handled (an error raised while
// a window paints).
void pvxReportActionErrorLater(const std::exception& E);

// Calls a handler of ours from a toolkit signal and reports what it raises
// there: unwound through the toolkit's own frames, an error skips their
// clean-up (a guard of the emitting button stayed counted for good).
template <class F>
void pvxCallReporting(F&& AHandler) {
  try {
    AHandler();
  } catch (const std::exception& E) {
    pvxReportActionError(E);
  }
}

// Runs the application's event loop until the main form closes
// (pvxSetMainForm), or, with no main form, until the last window closes;
// the exit code of the loop.
int pvxRunEventLoop();
// Ends the loop of pvxRunEventLoop with ACode; nothing when that loop does
// not run (a modal run of the tests then stays unaffected).
void pvxExitEventLoop(int ACode);
// Handles the pending events and queued calls once, without waiting (tests
// and pictures of windows that must have laid themselves out).
void pvxProcessEvents();

// Opens a document with the desktop's default application through a
// local-file URL (never a shell); False for an empty path, a missing file
// or when the desktop refuses.
bool pvxOpenDocumentOnDesktop(const std::string& APath);
