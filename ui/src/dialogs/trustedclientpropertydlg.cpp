/*
 * Edits a TrustedClient in a form of three labelled fields and copies them back into it on OK. The
 * constructor fills the host and user text fields from the client, fills a read-only combo with
 * the names of the history's non-search lists, and lays the fields out in a two-column grid above
 * OK and Cancel. OnOK, bound to the OK button by the event table, writes nothing when PassChecks
 * fails. Otherwise it stores all three values as std::string and ends the dialog with wxID_OK.
 */
#include "trustedclientpropertydlg.h"

#include <wx/arrstr.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "appconfig.h"
#include "cmn/strconv.h"
#include "inputcheck.h"
#include "pq/history.h"

wxBEGIN_EVENT_TABLE(TrustedClientPropertyDlg, wxDialog)
  EVT_BUTTON(wxID_OK, TrustedClientPropertyDlg::OnOK)
wxEND_EVENT_TABLE()

TrustedClientPropertyDlg::TrustedClientPropertyDlg(wxWindow* parent, TrustedClient* client,
                                                   const pq::History& history)
    : wxDialog(parent, wxID_ANY, "Trusted Client"), client(client) {
  wxArrayString lists;
  // Search lists are left out of the choices.
  for (const pq::RecordList* list : history.GetLists())
    if (!pq::IsSearchList(list)) lists.Add(list->GetName());

  hostText = new wxTextCtrl(this, wxID_ANY, cmn::wx::ToWxString(client->host));
  userText = new wxTextCtrl(this, wxID_ANY, client->GetUser());
  // Read-only: a value that is no list's name (its list is gone) shows
  // nothing, and the user picks one of the lists there are.
  listCombo = new wxComboBox(this, wxID_ANY, client->GetList(), wxDefaultPosition, wxDefaultSize, lists,
                             wxCB_READONLY);
  // About 32 'x' characters wide; the height of -1 keeps the toolkit's default.
  hostText->SetInitialSize(wxSize(hostText->GetTextExtent(wxString('x', 32)).x, -1));

  // Label and field per row; the labels share one column so the fields line up.
  auto* rows = new wxFlexGridSizer(2, 0, 0);
  // Only the field column takes extra width, so labels keep their natural width.
  rows->AddGrowableCol(1);
  const struct {
    const char* label;
    wxWindow* field;
  } fields[] = {{"Host:", hostText}, {"User:", userText}, {"List:", listCombo}};
  for (const auto& row : fields) {
    rows->Add(new wxStaticText(this, wxID_ANY, row.label), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    rows->Add(row.field, 1, wxEXPAND | wxALL, 5);
  }
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(rows, 1, wxEXPAND);
  column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 5);
  SetSizerAndFit(column);
}

void TrustedClientPropertyDlg::OnOK(wxCommandEvent&) {
  if (!PassChecks({
          {[&] { return hostText->GetValue().empty(); }, "Host can not be empty!", hostText},
          {[&] { return userText->GetValue().empty(); }, "User can not be empty!", userText},
          {[&] { return listCombo->GetValue().empty(); }, "List can not be empty!", listCombo},
      }))
    return;
  client->host = cmn::wx::ToStdString(hostText->GetValue());
  client->user = cmn::wx::ToStdString(userText->GetValue());
  client->list = cmn::wx::ToStdString(listCombo->GetValue());
  // Reached only after all three fields are written, so a wxID_OK result always means the client
  // was updated.
  EndModal(wxID_OK);
}
