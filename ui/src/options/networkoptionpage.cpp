/*
 * Builds the Network tab and keeps two working copies, the trusted clients and the
 * automatic-sending hosts, in step with their list controls, so that row i of each list shows
 * entry i of its copy. CreateControls fills the controls from the options and the settings record.
 * The Add, Remove and Edit handlers change a copy and its control together through the client and
 * host dialogs. Of the shown code, only ApplyPage writes the port, the copies and the two switches
 * back. Update-UI handlers enable each list and its buttons only while that list's switch is
 * checked, and Remove and Edit only while a row is selected.
 */
#include "networkoptionpage.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "cmn/port.h"
#include "dlgmgr.h"
#include "hostnamedlg.h"
#include "inputcheck.h"
#include "options.h"
#include "pq/history.h"
#include "pq/mgr.h"
#include "trustedclientpropertydlg.h"

namespace {

const OptionPageTypeImpl<NetworkOptionPage> g_networkPageType(1, "Network");

// The port in text, or -1 when it is none.
int PortOf(const wxString& text) {
  // Starts at -1 so that a refused text gives -1 whatever ParsePort leaves in it; "abc", for
  // example, yields -1.
  int port = -1;
  return cmn::wx::ParsePort(text, &port) ? port : -1;
}

// The first selected row, or -1 when none is.
long SelectedRow(const wxListCtrl* list) {
  // Searching from -1 finds the first selected row. The bound check turns any out-of-range answer
  // into "none", so callers can index a copy with the result.
  const long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  return row >= 0 && row < list->GetItemCount() ? row : -1;
}

// A report list in its box, with its "&Add", "&Remove" and "&Edit" beside it.
wxListCtrl* AddListBox(wxWindow* page, wxBoxSizer* sizer, const wxString& title, int listId, long rules,
                       int firstButtonId) {
  auto* box = new wxStaticBoxSizer(wxHORIZONTAL, page, title);
  wxStaticBox* parent = box->GetStaticBox();
  // The list and its buttons are children of the static box; `rules` adds extra styles such as the
  // trusted list's grid lines.
  auto* list = new wxListCtrl(parent, listId, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | rules);
  box->Add(list, 1, wxEXPAND | wxALL, 5);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  const char* labels[] = {"&Add", "&Remove", "&Edit"};
  // Button ids follow the label order, so each list's Add, Remove and Edit ids must stay
  // consecutive in the enum, as ID_TRUSTED_ADD..ID_TRUSTED_EDIT and ID_HOST_ADD..ID_HOST_EDIT are.
  for (int i = 0; i < 3; ++i) buttons->Add(new wxButton(parent, firstButtonId + i, labels[i]), 0, wxALL, 5);
  box->Add(buttons, 0, wxALL, 5);
  // Proportion 1 lets the two list boxes share the page's spare height.
  sizer->Add(box, 1, wxEXPAND | wxALL, 5);
  return list;
}

void AddColumns(wxListCtrl* list, std::initializer_list<const char*> headers) {
  int column = 0;
  for (const char* header : headers) list->InsertColumn(column++, header, wxLIST_FORMAT_LEFT);
}

// Sizes every column to fit both its rows and its header.
void FitColumns(wxListCtrl* list) {
  for (int column = 0; column < list->GetColumnCount(); ++column) list->SetColumnWidth(column, wxLIST_AUTOSIZE_USEHEADER);
}

// The lists the trusted-client dialog offers: the running program's history.
const pq::History& ListsOfTheProgram() {
  // When the manager has no history, this static empty one is handed over instead, so the dialog
  // always gets a reference that outlives it.
  static const pq::History none;
  const pq::History* history = pq::Mgr::Get().GetHistory();
  return history ? *history : none;
}

}  // namespace

wxBEGIN_EVENT_TABLE(NetworkOptionPage, PanelOptionPageBase)
  EVT_UPDATE_UI(NetworkOptionPage::ID_TRUSTED_LIST, NetworkOptionPage::OnUpdateTrustedControls)
  EVT_UPDATE_UI(NetworkOptionPage::ID_TRUSTED_REMOVE, NetworkOptionPage::OnUpdateTrustedSelection)
  EVT_UPDATE_UI(NetworkOptionPage::ID_TRUSTED_EDIT, NetworkOptionPage::OnUpdateTrustedSelection)
  EVT_UPDATE_UI(NetworkOptionPage::ID_TRUSTED_ADD, NetworkOptionPage::OnUpdateTrustedControls)
  EVT_BUTTON(NetworkOptionPage::ID_TRUSTED_ADD, NetworkOptionPage::OnAddTrustedClient)
  EVT_BUTTON(NetworkOptionPage::ID_TRUSTED_REMOVE, NetworkOptionPage::OnRemoveTrustedClient)
  EVT_BUTTON(NetworkOptionPage::ID_TRUSTED_EDIT, NetworkOptionPage::OnEditTrustedClient)
  EVT_UPDATE_UI(NetworkOptionPage::ID_HOST_LIST, NetworkOptionPage::OnUpdateHostControls)
  EVT_UPDATE_UI(NetworkOptionPage::ID_HOST_REMOVE, NetworkOptionPage::OnUpdateHostSelection)
  EVT_UPDATE_UI(NetworkOptionPage::ID_HOST_EDIT, NetworkOptionPage::OnUpdateHostSelection)
  EVT_UPDATE_UI(NetworkOptionPage::ID_HOST_ADD, NetworkOptionPage::OnUpdateHostControls)
  EVT_BUTTON(NetworkOptionPage::ID_HOST_ADD, NetworkOptionPage::OnAddHost)
  EVT_BUTTON(NetworkOptionPage::ID_HOST_REMOVE, NetworkOptionPage::OnRemoveHost)
  EVT_BUTTON(NetworkOptionPage::ID_HOST_EDIT, NetworkOptionPage::OnEditHost)
wxEND_EVENT_TABLE()

bool NetworkOptionPage::CreateControls() {
  auto* page = new wxBoxSizer(wxVERTICAL);
  auto* portRow = new wxBoxSizer(wxHORIZONTAL);
  portRow->Add(new wxStaticText(this, wxID_ANY, "Receiver (server) port:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  // Shows the stored port, or 0 when the option is missing.
  portText = new wxTextCtrl(this, wxID_ANY, wxString::Format("%d", OptionValue<int>(OPT_RECEIVER_PORT, 0)));
  portRow->Add(portText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  page->Add(portRow, 0, wxEXPAND | wxALL, 5);

  trustedListCtrl = AddListBox(this, page, "Trusted clients", ID_TRUSTED_LIST, wxLC_HRULES | wxLC_VRULES,
                               ID_TRUSTED_ADD);
  receiveCheck = new wxCheckBox(this, wxID_ANY, "Enable receive records from trusted clients");
  page->Add(receiveCheck, 0, wxALL, 5);
  hostListCtrl = AddListBox(this, page, "Auto send records to the following hosts", ID_HOST_LIST, 0, ID_HOST_ADD);
  autoSendCheck = new wxCheckBox(this, wxID_ANY, "Enable automatically send records to clients");
  page->Add(autoSendCheck, 0, wxALL, 5);
  SetSizerAndFit(page);

  AddColumns(trustedListCtrl, {"Host", "User", "List"});
  TrustedClientList clients;
  GetAppConfig().GetTrustedClients(clients);  // under the record's lock
  for (std::size_t i = 0; i < clients.size(); ++i)
    if (const TrustedClient* client = clients.GetAt(i)) {
      trustedClients.push_back(*client);
      AddTrustedClientRow(*client);
    }
  // Fitted after the rows are in, so the widths cover the longest entry as well as the header.
  FitColumns(trustedListCtrl);
  receiveCheck->SetValue(OptionValue<bool>(OPT_RECEIVE_ENABLED, false));

  AddColumns(hostListCtrl, {"Host", "Port"});
  // Copies the record's hosts, so changes stay on the page until ApplyPage.
  for (const NetworkAddress& address : GetAppConfig().autoSendHosts) {
    autoSendHosts.push_back(address);
    AddHostRow(address);
  }
  FitColumns(hostListCtrl);
  autoSendCheck->SetValue(OptionValue<bool>(OPT_AUTO_SEND, false));

  portText->SetFocus();
  return true;
}

void NetworkOptionPage::AddTrustedClientRow(const TrustedClient& client) {
  // Appends an empty row at the end, then fills its cells through the index InsertItem returns.
  SetTrustedClientRow(trustedListCtrl->InsertItem(trustedListCtrl->GetItemCount(), wxEmptyString), client);
}

void NetworkOptionPage::SetTrustedClientRow(long row, const TrustedClient& client) {
  trustedListCtrl->SetItem(row, 0, client.GetHost());
  trustedListCtrl->SetItem(row, 1, client.GetUser());
  trustedListCtrl->SetItem(row, 2, client.GetList());
}

void NetworkOptionPage::AddHostRow(const NetworkAddress& address) {
  SetHostRow(hostListCtrl->InsertItem(hostListCtrl->GetItemCount(), wxEmptyString), address);
}

void NetworkOptionPage::SetHostRow(long row, const NetworkAddress& address) {
  hostListCtrl->SetItem(row, 0, address.GetHost());
  hostListCtrl->SetItem(row, 1, wxString::Format("%d", address.port));
}

bool NetworkOptionPage::ValidatePage() {
  // Refuses any text PortOf turns into -1.
  return PassChecks({{[&] { return PortOf(portText->GetValue()) < 0; }, "The port is not valid!", portText}});
}

bool NetworkOptionPage::ApplyPage() {
  if (!ValidatePage()) return false;
  const int port = PortOf(portText->GetValue());
  // ValidatePage has just refused a negative port. The check still keeps -1 from the unsigned
  // cast, where it would wrap to the largest value.
  if (port >= 0) SetOption(OPT_RECEIVER_PORT, static_cast<unsigned long>(port));
  GetAppConfig().SetTrustedClients(trustedClients);
  SetOption(OPT_RECEIVE_ENABLED, receiveCheck->GetValue());
  GetAppConfig().autoSendHosts = autoSendHosts;
  SetOption(OPT_AUTO_SEND, autoSendCheck->GetValue());
  return true;
}

// Registered for the trusted list and its Add button, which are usable only while receiving is
// checked.
void NetworkOptionPage::OnUpdateTrustedControls(wxUpdateUIEvent& event) { event.Enable(receiveCheck->GetValue()); }

void NetworkOptionPage::OnUpdateTrustedSelection(wxUpdateUIEvent& event) {
  // Remove and Edit also need a selected row.
  event.Enable(receiveCheck->GetValue() && SelectedRow(trustedListCtrl) >= 0);
}

void NetworkOptionPage::OnAddTrustedClient(wxCommandEvent&) {
  TrustedClient client;
  // The dialog fills a fresh client. A cancelled dialog adds nothing to the copy or the list.
  TrustedClientPropertyDlg dialog(this, &client, ListsOfTheProgram());
  if (ShowModalActivated(dialog) != wxID_OK) return;
  trustedClients.push_back(client);
  AddTrustedClientRow(client);
}

void NetworkOptionPage::OnRemoveTrustedClient(wxCommandEvent&) {
  const long row = SelectedRow(trustedListCtrl);
  if (row < 0) return;
  // The copy loses an entry only when that index exists in it; the control's row is deleted in
  // either case.
  if (static_cast<std::size_t>(row) < trustedClients.size()) trustedClients.erase(trustedClients.begin() + row);
  trustedListCtrl->DeleteItem(row);
}

void NetworkOptionPage::OnEditTrustedClient(wxCommandEvent&) {
  const long row = SelectedRow(trustedListCtrl);
  // A missing selection, or a null from GetAt, ends the handler with nothing changed.
  TrustedClient* client = row < 0 ? nullptr : trustedClients.GetAt(row);
  if (!client) return;
  // The dialog writes the entry itself, and only on OK.
  TrustedClientPropertyDlg dialog(this, client, ListsOfTheProgram());
  if (ShowModalActivated(dialog) == wxID_OK) SetTrustedClientRow(row, *client);
}

void NetworkOptionPage::OnUpdateHostControls(wxUpdateUIEvent& event) { event.Enable(autoSendCheck->GetValue()); }

void NetworkOptionPage::OnUpdateHostSelection(wxUpdateUIEvent& event) {
  event.Enable(autoSendCheck->GetValue() && SelectedRow(hostListCtrl) >= 0);
}

void NetworkOptionPage::OnAddHost(wxCommandEvent&) {
  // A new host starts with an empty name and the default port.
  HostnameDlg dialog(this, wxEmptyString, kDefaultHostPort);
  if (ShowModalActivated(dialog) != wxID_OK) return;
  autoSendHosts.push_back(dialog.GetAddress());
  // Appended to both at the end, so the new row's index equals the new entry's index.
  AddHostRow(autoSendHosts.back());
}

void NetworkOptionPage::OnRemoveHost(wxCommandEvent&) {
  const long row = SelectedRow(hostListCtrl);
  // Unlike trusted-client removal, a row beyond the copy leaves both the copy and the list
  // untouched.
  if (row < 0 || static_cast<std::size_t>(row) >= autoSendHosts.size()) return;
  autoSendHosts.erase(autoSendHosts.begin() + row);
  hostListCtrl->DeleteItem(row);
}

void NetworkOptionPage::OnEditHost(wxCommandEvent&) {
  const long row = SelectedRow(hostListCtrl);
  if (row < 0 || static_cast<std::size_t>(row) >= autoSendHosts.size()) return;
  // Edits through a reference into the copy, so OK replaces the entry in place and redraws its
  // row; Cancel changes neither.
  NetworkAddress& address = autoSendHosts[row];
  HostnameDlg dialog(this, address.GetHost(), address.port);
  if (ShowModalActivated(dialog) != wxID_OK) return;
  address = dialog.GetAddress();
  SetHostRow(row, address);
}
