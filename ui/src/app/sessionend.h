#pragma once
// A Linux session ends by signals, not by a query to the application:
// SIGTERM, SIGHUP and SIGINT. Each is taken through the toolkit's signal
// handling, so the reaction runs on the GUI thread from the main loop, never
// inside the signal handler. A log-off cannot be told from a shutdown here:
// both save and exit.
#include <functional>
#include <string>

#include <wx/string.h>

// Installs the handlers on the running application object. On a signal:
// saveState runs (what it throws is reported on standard error and in the
// Logger, and the exit goes on), every modal dialog is ended so it cannot
// hold up the exit, and the main loop ends. False when the toolkit refused
// a handler.
bool InstallSessionEndHandler(std::function<void()> saveState);

// Runs one save on its own: nothing escapes, so the next save still runs.
// Empty when it succeeded, else why it failed (what it threw; "the file could
// not be created" for a false result).
std::string TrySave(const std::function<bool()>& save);
// Tells of a save that failed where no one is asked: on standard error
// ("pastiq: cannot save <what> to <file>: <reason>") and in the Logger
// (level Error, "Cannot save ..."). Without a file, " to <file>" is left out.
void ReportSaveFailure(const wxString& what, const wxString& file, const std::string& reason);
// Both: true when the save succeeded, else the failure reported.
bool RunSave(const wxString& what, const wxString& file, const std::function<bool()>& save);

// Ends the main loop; from inside a modal loop it first ends the modal
// dialogs and waits until their loops are gone (the toolkit would otherwise
// quit the innermost loop instead). Safe to call without a running loop.
void EndMainLoop();

// The signals that end the session.
extern const int kSessionEndSignals[3];
