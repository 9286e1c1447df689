/*
 * Keeps the send server in a function-local static pointer and builds the send-to submenus from
 * the settings' remembered hosts. AppendSendToItems reads hosts through RememberedHost by index
 * from 0 until it gets null. SendToOtherComputer asks for a new host, sends to it and only then
 * stores it.
 */
#include "sendmenu.h"

#include <wx/control.h>
#include <wx/intl.h>
#include <wx/menu.h>

#include "appconfig.h"
#include "commands.h"
#include "dlgmgr.h"
#include "hostnamedlg.h"

namespace {
net::Server*& Server() {
  static net::Server* server = nullptr;
  return server;
}
}  // namespace

void SetSendServer(net::Server* server) { Server() = server; }
net::Server* GetSendServer() { return Server(); }

const NetworkAddress* RememberedHost(int index) {
  AppConfig* config = FindAppConfig();
  if (!config || index < 0) return nullptr;
  return config->GetHost(static_cast<std::size_t>(index));
}

void AppendSendToItems(wxMenu* submenu, int firstId, int otherId, const char* helpPrefix) {
  // Stops at the first missing index, so without settings the submenu holds only the otherId item.
  for (int i = 0; const NetworkAddress* host = RememberedHost(i); ++i) {
    const wxString label = wxString::Format("%s:%d", host->GetHost(), host->port);
    submenu->Append(firstId + i, wxControl::EscapeMnemonics(label), wxGetTranslation(helpPrefix) + label);
  }
  submenu->Append(otherId, CommandLabel(otherId), CommandHelp(otherId));
}

void SendToOtherComputer(wxWindow* parent, const std::function<void(const NetworkAddress& to)>& send) {
  HostnameDlg dialog(parent, wxString(), HostnameDlg::kDefaultPort);
  int result = wxID_CANCEL;
  // Nothing is sent when the user cancels or DlgMgr refuses because another dialog is showing.
  if (!DlgMgr::ShowModal(&dialog, &result) || result != wxID_OK) return;
  send(dialog.GetAddress());
  // Remembered only after the send, and only when settings exist.
  if (AppConfig* config = FindAppConfig()) config->AddHost(dialog.GetHostname(), dialog.GetPort());
}
