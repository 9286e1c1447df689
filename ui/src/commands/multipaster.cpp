/*
 * Runs the Paste Records dialog over one list: a multi-selection RecordListWindow of that list, a
 * check box and a separator text whose values persist as options, and a Start button. Start either
 * joins the selected records into one text record, pastes it and closes, or toggles a repeating
 * timer. Each tick of a run pastes the selected row the window reports and deselects it, or on
 * even ticks with the box ticked pastes the separator. The run stops once no row is selected, so
 * the selection serves as the run's queue.
 */
#include "multipaster.h"

#include <numeric>

#include <boost/make_shared.hpp>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "dlgmgr.h"
#include "options.h"
#include "pq/record.h"
#include "recordlistwindow.h"

namespace {
// The event table routes the check box's event by this id.
constexpr int kInsertBoxId = 8999;

// Reads false when the option is unset.
bool AtOnce() { return OptionValue<bool>(OPT_MULTIPASTE_AT_ONCE, false); }

// A record of one text, made for one paste and kept in no list.
pq::RecordPtr TextRecord(const wxString& text) {
  auto record = boost::make_shared<pq::Record>();
  record->SetText(text);
  return record;
}
}  // namespace

wxBEGIN_EVENT_TABLE(MultiPaster, wxDialog)
  EVT_BUTTON(wxID_OK, MultiPaster::OnStart)
  EVT_UPDATE_UI(wxID_OK, MultiPaster::OnUpdateStart)
  EVT_BUTTON(wxID_CANCEL, MultiPaster::OnCancel)
  EVT_CLOSE(MultiPaster::OnClose)
  EVT_CHAR_HOOK(MultiPaster::OnCharHook)
  EVT_CHECKBOX(kInsertBoxId, MultiPaster::OnInsertChecked)
wxEND_EVENT_TABLE()

MultiPaster::MultiPaster(wxWindow* parent, pq::RecordList* list)
    : wxDialog(parent, wxID_ANY, "Paste Records", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog"),
      timer(cmn::MakeTimer(cmn::Timer::kRepeating, [this] { OnTick(); })),
      list(list) {
  // The list window shows the same list the paster reads records from, with several rows
  // selectable at once.
  listWindow = new RecordListWindow(this, RecordListWindow::kMultipleSelection);
  listWindow->SetRecordList(list);
  insertBox = new wxCheckBox(this, kInsertBoxId, "Insert text between records:");
  insertBox->SetValue(OptionValue<bool>(OPT_MULTIPASTE_INSERT, false));
  separatorText = new wxTextCtrl(this, wxID_ANY, OptionValue<wxString>(OPT_MULTIPASTE_TEXT, wxString()),
                                 wxDefaultPosition, wxSize(-1, 80), wxTE_MULTILINE);
  // The separator text is editable only while the box is ticked; OnInsertChecked keeps the two in
  // step.
  separatorText->Enable(insertBox->GetValue());

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticText(this, wxID_ANY, "Please select records to paste"), 0, wxALL, 5);
  column->Add(listWindow, 1, wxEXPAND | wxALL, 5);
  column->Add(insertBox, 0, wxEXPAND | wxALL, 5);
  column->Add(separatorText, 0, wxEXPAND | wxALL, 5);
  column->Add(CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxALL, 5);
  SetSizer(column);
  // OnUpdateStart rewrites this label to Start or Pause on each update.
  FindWindow(wxID_OK)->SetLabel("Start");
  SetSize(300, 600);
  // Not the default button's focus GTK would give: Start begins disabled,
  // and keys sent to a disabled button go nowhere.
  listWindow->SetFocus();
}

MultiPaster::~MultiPaster() {
  // Detaches the list window from the list before the windows are destroyed, and releases the
  // timer before the base dialog tears down its children.
  listWindow->SetRecordList(nullptr);
  timer.reset();
}

bool MultiPaster::IsRunning() const { return timer && timer->IsRunning(); }

void MultiPaster::PasteAll() {
  if (!list) return;
  std::vector<long> rows(list->GetCount());
  // Fills in row numbers 0 to count - 1: a list of three gives 0, 1, 2.
  std::iota(rows.begin(), rows.end(), 0L);
  if (AtOnce()) {
    PasteJoined(rows);
    return;
  }
  for (long row : rows) listWindow->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  // A fresh run starts from zero, so its first tick pastes a record.
  ticks = 0;
  if (timer) timer->Start(kTickMs);
  // The timer starts before the dialog is shown; when the dialog manager does not show it, the
  // timer is stopped so nothing is pasted.
  if (!DlgMgr::ShowModal(this) && timer) timer->Stop();
}

void MultiPaster::OnUpdateStart(wxUpdateUIEvent& event) {
  event.Enable(listWindow->GetSelectedRow() >= 0);
  event.SetText(IsRunning() ? "Pause" : "Start");
}

void MultiPaster::OnInsertChecked(wxCommandEvent&) {
  SetOption(OPT_MULTIPASTE_INSERT, insertBox->GetValue());
  separatorText->Enable(insertBox->GetValue());
}

void MultiPaster::OnStart(wxCommandEvent&) {
  // At once, the dialog closes with OK after its single paste; one by one, Start pauses and
  // resumes the same run with its tick count kept.
  if (AtOnce()) {
    PasteJoined(listWindow->GetSelectedRows());
    if (IsModal()) EndModal(wxID_OK);
    return;
  }
  if (!timer) return;
  if (timer->IsRunning()) {
    timer->Stop();
  } else {
    timer->Start(kTickMs);
  }
}

void MultiPaster::OnTick() {
  // Counted before the parity test: with the box ticked and rows 0 and 1 selected, tick 1 pastes
  // row 0, tick 2 the separator and tick 3 row 1, after which no row is selected and the run
  // stops.
  ++ticks;
  const long row = listWindow->GetSelectedRow();
  if (row < 0) {
    timer->Stop();
    ticks = 0;
    return;
  }
  pq::RecordPtr item;
  if (insertBox->GetValue() && ticks % 2 == 0) {
    item = TextRecord(ReadSeparator());
  } else {
    item = list ? list->GetRecord(static_cast<unsigned>(row)) : pq::RecordPtr();
    // Deselecting the pasted row is what moves the run on to the next one.
    listWindow->SetItemState(row, 0, wxLIST_STATE_SELECTED);
  }
  if (item) RecordListWindow::Paste(item, nullptr);
  if (listWindow->GetSelectedRow() < 0) {
    timer->Stop();
    // A new run begins with a record, not with the separator that would
    // have followed the last one.
    ticks = 0;
  }
}

void MultiPaster::OnCancel(wxCommandEvent&) { Cancel(); }

void MultiPaster::OnClose(wxCloseEvent&) { Cancel(); }

void MultiPaster::OnCharHook(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE) {
    // Escape is handled here and not skipped, so it never reaches the default handling.
    Cancel();
    return;
  }
  event.Skip();
}

void MultiPaster::Cancel() {
  if (timer) timer->Stop();
  // EndModal is only valid while the dialog is modal.
  if (IsModal()) EndModal(wxID_CANCEL);
}

wxString MultiPaster::ReadSeparator() {
  wxString separator = separatorText->GetValue();
  SetOption(OPT_MULTIPASTE_TEXT, separator);
  // The stored option keeps the text as typed; only the pasted copy gets CR LF, so a\nb pastes as
  // a\r\nb.
  separator.Replace("\n", "\r\n");
  return separator;
}

void MultiPaster::PasteJoined(const std::vector<long>& rows) {
  if (!list) return;
  const wxString separator = ReadSeparator();
  const bool insert = insertBox->GetValue();
  wxString joined;
  // Rows without a record are skipped, and the separator follows every text, the last one
  // included: x and y with separator - give x-y-.
  for (long row : rows) {
    const pq::RecordPtr record = list->GetRecord(static_cast<unsigned>(row));
    if (!record) continue;
    joined += record->GetText();
    if (insert) joined += separator;
  }
  RecordListWindow::Paste(TextRecord(joined), nullptr);
}
