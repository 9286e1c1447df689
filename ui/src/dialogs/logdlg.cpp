/*
 * Shows the Logger's entries in a virtual report list. LogListView stores only the count, set by
 * RefreshEntries, and the control asks OnGetItemText, and so CellText, for each visible cell,
 * which reads the entry from the Logger. ShowLogWindow registers the dialog with the Logger for as
 * long as its modal loop runs, then unregisters and destroys it.
 */
#include "logdlg.h"

#include <wx/datetime.h>
#include <wx/sizer.h>

#include "cmn/strconv.h"
#include "dlgmgr.h"
#include "logger.h"

LogListView::LogListView(wxWindow* parent, Logger& logger)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES, wxDefaultValidator, "listCtrl"),
      logger(logger) {
  // The order must match CellText's column numbers: 0 level, 1 message, 2 time.
  AppendColumn("Level");
  AppendColumn("Message");
  AppendColumn("Time");
}

wxString LogListView::CellText(long item, long column) const {
  if (item < 0) return wxString();
  const LogEntry entry = logger.GetEntry(static_cast<std::size_t>(item));
  // An entry with a negative level or a time of -1 is drawn as an empty row.
  if (entry.level < 0 || entry.time == -1) return wxString();
  switch (column) {
    case 0:
      switch (entry.level) {
        case Logger::Info: return "Info";
        case Logger::Warning: return "Warning";
        case Logger::Error: return "Error";
        default: return wxString();
      }
    case 1: return cmn::wx::FromStdString(entry.text);
    // The stored time is taken as a time_t and formatted in wxDateTime's default format.
    case 2: return wxDateTime(entry.time).Format();
    default: return wxString();
  }
}

void LogListView::RefreshEntries() {
  SetItemCount(static_cast<long>(logger.GetCount()));
  Refresh(true);
}

LogDlg::LogDlg(Logger& logger) : wxDialog(nullptr, wxID_ANY, "Log") {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  list = new LogListView(this, logger);
  sizer->Add(list, 1, wxEXPAND | wxALL, 5);
  sizer->Add(CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxALL, 5);
  SetSizerAndFit(sizer);
  SetSize(500, 500);
  // Takes the count at once, so entries logged before the window opened are listed.
  RefreshEntries();
}

void ShowLogWindow() {
  Logger& logger = Logger::Get();
  // A second request while a log window is open does nothing.
  if (logger.GetLogDlg()) return;
  auto* dialog = new LogDlg(logger);
  logger.SetLogDlg(dialog);
  // Unregistered however the modal loop ends: the Logger must never refresh
  // a destroyed window.
  struct Close {
    Logger& logger;
    LogDlg* dialog;
    ~Close() {
      logger.SetLogDlg(nullptr);
      dialog->Destroy();
    }
  } close{logger, dialog};
  // If another dialog is showing, this returns at once, and the guard still unregisters and
  // destroys the unshown window.
  DlgMgr::ShowModal(dialog);
}
