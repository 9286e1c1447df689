/*
 * Gives each tab of the history window a right-click menu that acts on the list under the pointer.
 * OnRightUp stores the tab's index in clickedTab, selects that tab, builds the menu and shows it,
 * then sets clickedTab back to -1. The command handlers find their list through ClickedList, which
 * reads clickedTab, so they act only while it is set. List commands go to OnListCommand and
 * send-to entries to OnSendList. Saving and loading use a file picker whose folder is remembered
 * across menus in one process-wide string.
 */
#include "historytabmenu.h"


#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include "appversion.h"
#include "commands.h"
#include "dlgmgr.h"
#include "filepicker.h"
#include "historywindow.h"
#include "imagestrip.h"
#include "menus.h"
#include "msgbox.h"
#include "net/send.h"
#include "popupmenu.h"
#include "pq/history.h"
#include "pq/recordlist.h"
#include "recordlistpropertydlg.h"
#include "sendmenu.h"

// The first range covers every id up to ID_LIST_LAST, including ids this menu never shows;
// OnListCommand ignores those. The second range takes each remembered host and the Other Computer
// entry.
wxBEGIN_EVENT_TABLE(HistoryTabMenu, wxEvtHandler)
  EVT_RIGHT_UP(HistoryTabMenu::OnRightUp)
  EVT_MENU_RANGE(ID_LIST_INSERT_BEFORE, ID_LIST_LAST, HistoryTabMenu::OnListCommand)
  EVT_MENU_RANGE(ID_SEND_LIST_FIRST, ID_SEND_LIST_OTHER, HistoryTabMenu::OnSendList)
wxEND_EVENT_TABLE()

HistoryTabMenu::HistoryTabMenu(HistoryWindow* historyWindow) : historyWindow(historyWindow) {}

// Null when no history window was given.
pq::History* HistoryTabMenu::GetHistory() const { return historyWindow ? historyWindow->GetHistory() : nullptr; }

pq::RecordList* HistoryTabMenu::ClickedList() const {
  pq::History* history = GetHistory();
  // Any index outside the history's current lists gives null, including -1 between popups.
  if (!history || clickedTab < 0 || clickedTab >= static_cast<int>(history->GetLists().size())) return nullptr;
  return history->GetLists()[static_cast<std::size_t>(clickedTab)];
}

void HistoryTabMenu::OnRightUp(wxMouseEvent& event) {
  clickedTab = historyWindow->HitTest(event.GetPosition());
  // A negative hit-test result means no tab was under the pointer; it is normalised to -1 and no
  // menu is shown.
  if (clickedTab < 0) {
    clickedTab = -1;
    return;
  }
  // Selected before the menu opens, so the list acted on is the one on screen.
  historyWindow->SetSelection(static_cast<std::size_t>(clickedTab));
  if (std::unique_ptr<wxMenu> menu = BuildMenu())
    ShowPopupMenu(historyWindow, *menu, historyWindow->ScreenToClient(wxGetMousePosition()));
  // From here on ClickedList returns null, so a command that arrives later finds no list.
  clickedTab = -1;
}

std::unique_ptr<wxMenu> HistoryTabMenu::BuildMenu() {
  pq::History* history = GetHistory();
  pq::RecordList* list = ClickedList();
  if (!list) return nullptr;
  // Enable rules: the listening (main) list and the search list cannot be listened to or removed.
  // Inserting is off once the history holds GetMaxLists lists, saving needs at least one record,
  // and loading is off for the search list. Example: with 5 lists and a limit of 5, both Insert
  // items are disabled.
  const bool isMain = list == history->GetMainList();
  const bool isSearch = pq::IsSearchList(list);
  const bool full = history->GetLists().size() >= history->GetMaxLists();
  const bool empty = list->GetCount() == 0;

  const std::unique_ptr<wxImage> strip = LoadImageStrip();
  auto menu = std::make_unique<wxMenu>();
  auto item = [&](int id, bool enabled) { AppendCommandItem(*strip, menu.get(), id)->Enable(enabled); };
  item(ID_LIST_LISTEN, !isMain && !isSearch);
  item(ID_LIST_INSERT_BEFORE, !full);
  item(ID_LIST_INSERT_AFTER, !full);
  item(ID_LIST_REMOVE, !isMain && !isSearch);
  item(ID_LIST_SAVE, !empty);
  item(ID_LIST_LOAD, !isSearch);
  menu->AppendSeparator();
  AppendListMenuItems(*strip, menu.get());
  menu->AppendSeparator();
  item(ID_LIST_PROPERTIES, true);
  if (!empty) {
    menu->AppendSeparator();
    // Handed to menu by Append, which then owns the submenu; it is built only when the list has
    // records to send.
    auto* hosts = new wxMenu;
    AppendSendToItems(hosts, ID_SEND_LIST_FIRST, ID_SEND_LIST_OTHER, kSendListToHelp);
    menu->Append(ID_SEND_LIST_MENU, CommandLabel(ID_SEND_LIST_MENU), hosts, CommandHelp(ID_SEND_LIST_MENU));
  }
  return menu;
}

void HistoryTabMenu::OnListCommand(wxCommandEvent& event) {
  pq::History* history = GetHistory();
  pq::RecordList* list = ClickedList();
  if (!list) return;
  switch (event.GetId()) {
    case ID_LIST_INSERT_BEFORE:
      // Before inserts at the clicked index and After at the next one: on tab 2 the new list goes
      // to index 2 or 3.
      InsertList(static_cast<unsigned>(clickedTab));
      break;
    case ID_LIST_INSERT_AFTER:
      InsertList(static_cast<unsigned>(clickedTab) + 1);
      break;
    case ID_LIST_REMOVE:
      // Checked again here and not only through the disabled item, so this path never removes the
      // main or the search list.
      if (list != history->GetMainList() && !pq::IsSearchList(list)) history->RemoveRecordList(list, true);
      break;
    case ID_LIST_PROPERTIES:
      EditProperties(list);
      break;
    case ID_LIST_LISTEN:
      history->SetMainList(list);  // not a search list, not the listening one already
      break;
    case ID_LIST_SAVE:
      Save(*list);
      break;
    case ID_LIST_LOAD:
      if (!pq::IsSearchList(list)) Load(*list);
      break;
    default:
      break;
  }
}

void HistoryTabMenu::InsertList(unsigned index) {
  pq::History* history = GetHistory();
  auto list = std::make_unique<pq::RecordList>();
  // The dialog edits the new list before the history has it; on Cancel, list still owns it and
  // frees it on return.
  RecordListPropertyDlg dialog(historyWindow, list.get(), *history);
  if (ShowModalActivated(dialog) != wxID_OK) return;
  // The history owns the list once it took it; a refused one goes here.
  if (history->InsertRecordList(list.get(), index)) list.release();
}

void HistoryTabMenu::EditProperties(pq::RecordList* list) {
  pq::History* history = GetHistory();
  RecordListPropertyDlg dialog(historyWindow, list, *history);
  int result = wxID_CANCEL;
  // DlgMgr reports separately whether the dialog ran; listeners are told only when it ran and
  // returned OK.
  if (DlgMgr::ShowModal(&dialog, &result) && result == wxID_OK) history->NotifyRecordListChanged(list);
}

namespace {
wxString& RememberedListFolder() {
  // One folder shared by every HistoryTabMenu and by both saving and loading; empty means none has
  // been chosen yet.
  static wxString folder;
  return folder;
}
}  // namespace

wxString HistoryTabMenu::ListFolder() {
  const wxString& folder = RememberedListFolder();
  return folder.empty() ? wxGetHomeDir() : folder;
}

void HistoryTabMenu::ForgetListFolder() { RememberedListFolder().clear(); }

// Derives the suggested file name from the list's name. Forbidden characters and '/' become '_',
// and spaces are trimmed from both ends: " Notes/2 " becomes "Notes_2" plus a dot and
// kFileExtension. A name left empty, "." or ".." gives no suggestion.
wxString HistoryTabMenu::ListFileName(const pq::RecordList& list) {
  wxString name = list.GetName();
  for (const wxUniChar forbidden : wxFileName::GetForbiddenChars()) name.Replace(wxString(forbidden), "_");
  name.Replace("/", "_");
  name.Trim(true).Trim(false);
  if (name.empty() || name == "." || name == "..") return wxString();
  return name + "." + kFileExtension;
}

wxString HistoryTabMenu::PickListFile(const wxString& message, int flags, const wxString& name) const {
  FilePickerRequest request;
  request.message = message;
  request.defaultExtension = kFileExtension;
  request.wildcard = kFileWildcard;
  request.flags = flags;
  request.parent = historyWindow;
  request.folder = ListFolder();
  request.name = name;
  const wxString path = PickFile(request);
  // Only a chosen file updates the folder; a cancelled picker, with an empty path, keeps the old
  // one.
  if (!path.empty()) RememberedListFolder() = wxFileName(path).GetPath();
  return path;
}

void HistoryTabMenu::Save(const pq::RecordList& list) {
  const wxString path = PickListFile(_("Please select the file to save the records"),
                                     wxFD_SAVE | wxFD_OVERWRITE_PROMPT | wxFD_CHANGE_DIR, ListFileName(list));
  // An empty path means the picker was cancelled: nothing is written and nothing is reported.
  if (path.empty()) return;
  // A file that cannot be created is a failure too, not a silent nothing.
  bool saved = false;
  try {
    saved = pq::SaveRecordListFile(path, ArchiveInfo(APP_VERSION_CODE, 1), list);
  } catch (...) {
    saved = false;
  }
  if (!saved)
    ShowMessageBox(_("Error saving the clipboard record list!"), "Error", wxOK | wxICON_ERROR, historyWindow);
}

void HistoryTabMenu::Load(pq::RecordList& list) {
  const wxString path = PickListFile(_("Please select the record list file to load"),
                                     wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_CHANGE_DIR);
  if (path.empty()) return;
  // The whole file is read before anything is added: a damaged one, or one
  // that would take more memory than there is, changes nothing.
  bool refused = false;
  try {
    pq::RecordList loaded;
    pq::LoadRecordListFile(loaded, path);
    // In the file's order at the front, each under the list's limit; all
    // of them, or none when the history could then no longer be saved and
    // read back (the refusal is in the log).
    refused = loaded.GetCount() > 0 && !list.AddRecords(loaded.GetRecords());
  } catch (...) {
    // Reading errors get this message. A refusal by AddRecords is reported separately below, and a
    // file that holds no records gets neither message.
    ShowMessageBox(_("Error loading the clipboard record list!"), "Error", wxOK | wxICON_ERROR, historyWindow);
    return;
  }
  if (refused)
    ShowMessageBox(_("The records of this file were not loaded: the history would grow past what its file can "
                     "hold. Delete records to make room, then load the file again."),
                   "Error", wxOK | wxICON_ERROR, historyWindow);
}

void HistoryTabMenu::OnSendList(wxCommandEvent& event) {
  pq::RecordList* list = ClickedList();
  // Checked again because the submenu exists only for lists with records.
  if (!list || list->GetCount() == 0) return;
  if (event.GetId() == ID_SEND_LIST_OTHER) {
    // Other Computer asks for an address first; the list is sent only through this callback.
    SendToOtherComputer(historyWindow,
                        [&](const NetworkAddress& to) { net::SendRecordList(GetSendServer(), list, to); });
    return;
  }
  // The host number is the id's offset from ID_SEND_LIST_FIRST, so id 16003 is host 2. When
  // RememberedHost gives null for that number, nothing is sent.
  if (const NetworkAddress* host = RememberedHost(event.GetId() - ID_SEND_LIST_FIRST))
    net::SendRecordList(GetSendServer(), list, *host);
}
