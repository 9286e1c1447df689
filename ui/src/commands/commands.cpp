/*
 * Keeps the label and help text of the menu and tool commands in a static table looked up by id.
 * FindCommand scans the table in order and returns a pointer into it. CommandLabel and CommandHelp
 * translate that text with wxGetTranslation at the moment of each call, so they follow whatever
 * catalog is loaded then. ID_TOGGLE_RECORDING is kept out of the table; its two texts are separate
 * constants chosen by RecordingCommand.
 */
#include "commands.h"

#include <wx/intl.h>

namespace {
// Labels carry '&' before the mnemonic letter. wxTRANSLATE only marks a string for extraction and
// leaves it as written, so every entry is stored untranslated. If an id were listed twice, only
// its first entry would ever be found.
const CommandText kCommands[] = {
    {wxID_EXIT, wxTRANSLATE("E&xit"), wxTRANSLATE("Close Pastiq")},
    {wxID_ABOUT, wxTRANSLATE("&About"), wxTRANSLATE("About Pastiq")},
    {wxID_HELP_CONTENTS, wxTRANSLATE("&Manual"), wxTRANSLATE("Pastiq Manual")},
    {wxID_PREFERENCES, wxTRANSLATE("&Options"), wxTRANSLATE("Change application settings")},
    {wxID_COPY, wxTRANSLATE("&Copy"), wxTRANSLATE("Copy record to clipboard")},
    {wxID_PASTE, wxTRANSLATE("&Paste"), wxTRANSLATE("Paste record to previous working application")},
    {wxID_DELETE, wxTRANSLATE("&Delete"), wxTRANSLATE("Delete the selected record")},
    {ID_SHOW_MAIN_WINDOW, wxTRANSLATE("&Show Main Window"), wxTRANSLATE("Show the main window")},
    {ID_LIST_INSERT_BEFORE, wxTRANSLATE("Insert &Before"), wxTRANSLATE("Insert new record list before this list")},
    {ID_LIST_INSERT_AFTER, wxTRANSLATE("Insert &After"), wxTRANSLATE("Insert new record list after this list")},
    {ID_LIST_REMOVE, wxTRANSLATE("&Remove"), wxTRANSLATE("Remove this record list")},
    {ID_LIST_PROPERTIES, wxTRANSLATE("&Properties"), wxTRANSLATE("Edit the properties of the record list")},
    {ID_LIST_LISTEN, wxTRANSLATE("&Listen To Clipboard"),
     wxTRANSLATE("Observe the clipboard and record clips in the list.")},
    {ID_LIST_SAVE, wxTRANSLATE("&Save"), wxTRANSLATE("Save this record list")},
    {ID_LIST_LOAD, wxTRANSLATE("&Load"), wxTRANSLATE("Load record list from file")},
    {ID_SHOW_LOG, wxTRANSLATE("&Log..."), wxTRANSLATE("Show the log window")},
    {ID_DELETE_ALL, wxTRANSLATE("D&elete All"), wxTRANSLATE("Delete ALL records in the list")},
    {ID_TOGGLE_TOOLBAR, wxTRANSLATE("&Tool Bar"), wxTRANSLATE("Toggle tool bar")},
    {ID_TOGGLE_STATUSBAR, wxTRANSLATE("&Status Bar"), wxTRANSLATE("Toggle status bar")},
    {ID_TOGGLE_FLOATING, wxTRANSLATE("&Floating List"), wxTRANSLATE("Toggle floating list window")},
    {ID_FLOATING_OPEN, wxTRANSLATE("&Open"), wxTRANSLATE("Open the floating list window")},
    {ID_FLOATING_CLOSE, wxTRANSLATE("&Close"), wxTRANSLATE("Close the floating list window")},
    {ID_MULTIPLE_PASTE, wxTRANSLATE("&Multiple Paste"),
     wxTRANSLATE("Paste multiple records to previous working application")},
    {ID_PASTE_ALL, wxTRANSLATE("Paste &All"),
     wxTRANSLATE("Paste ALL records in the list to previous working application")},
    {ID_MULTIPLE_DELETE, wxTRANSLATE("M&ultiple Delete"), wxTRANSLATE("Delete multiple records")},
    {ID_RECORD_MOVE_UP, wxTRANSLATE("Move &Up"), wxTRANSLATE("Move the record up in the sequence")},
    {ID_RECORD_MOVE_DOWN, wxTRANSLATE("Move &Down"), wxTRANSLATE("Move the record down in the sequence")},
    {ID_SEND_LIST_MENU, wxTRANSLATE("&Send List To:"), wxTRANSLATE("Send the list to other computer")},
    {ID_SEND_LIST_OTHER, wxTRANSLATE("&Other Computer..."), wxTRANSLATE("Send the list to other computer")},
    {ID_SEND_RECORD_MENU, wxTRANSLATE("&Send Record To:"), wxTRANSLATE("Send the record to other computer")},
    {ID_SEND_RECORD_OTHER, wxTRANSLATE("&Other Computer..."), wxTRANSLATE("Send the record to other computer")},
    {ID_MOVE_TO_LIST_MENU, wxTRANSLATE("Move &To List:"), wxTRANSLATE("Move the record to other list")},
};
}  // namespace

// Both faces share ID_TOGGLE_RECORDING, so FindCommand returns null for that id; the right face
// comes from RecordingCommand.
const CommandText kPauseRecordingCommand = {ID_TOGGLE_RECORDING, wxTRANSLATE("&Pause Recording"),
                                            wxTRANSLATE("Pause recording clipboard records")};
const CommandText kStartRecordingCommand = {ID_TOGGLE_RECORDING, wxTRANSLATE("&Start Recording"),
                                            wxTRANSLATE("Start recording clipboard records")};

// Stored untranslated, like the table entries; wxGetTranslation gives the text to show.
const char kSendListToHelp[] = wxTRANSLATE("Send the list to: ");
const char kSendRecordToHelp[] = wxTRANSLATE("Send the record to: ");
const char kMoveToListHelp[] = wxTRANSLATE("Move the record to list: ");

// While recording (true) the command offers Pause; otherwise it offers Start.
const CommandText& RecordingCommand(bool recording) {
  return recording ? kPauseRecordingCommand : kStartRecordingCommand;
}

// A linear scan over the 32 entries. The pointer refers to static storage and stays valid for the
// whole run.
const CommandText* FindCommand(int id) {
  for (const CommandText& c : kCommands) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

wxString CommandLabel(int id) {
  const CommandText* c = FindCommand(id);
  // An id outside the table gives an empty string, not a placeholder; wxGetTranslation returns the
  // original text when the catalog has no entry for it.
  return c ? wxGetTranslation(c->label) : wxString();
}

wxString CommandHelp(int id) {
  const CommandText* c = FindCommand(id);
  return c ? wxGetTranslation(c->help) : wxString();
}
