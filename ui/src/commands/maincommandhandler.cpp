/*
 * Routes the record commands of a window's menus, tools and list controls through the event table
 * below to handlers that act on whatever list the history window currently shows. Each handler
 * resolves its targets on the spot through the chain historyWindow, current RecordListWindow, its
 * RecordList and selected record, and returns quietly when a link is null. The update-UI handlers
 * run the same lookups, so an item is enabled only when its command would act. Bulk pastes and
 * deletions hand over to MultiPaster and SelectRecordDlg, shown through DlgMgr. The two free
 * functions at the end install and remove this handler and the tab menu as a pair.
 */
#include "maincommandhandler.h"

#include <wx/control.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include "commands.h"
#include "dlgmgr.h"
#include "dropsource.h"
#include "historytabmenu.h"
#include "historywindow.h"
#include "imagestrip.h"
#include "menus.h"
#include "msgbox.h"
#include "multipaster.h"
#include "net/send.h"
#include "popupmenu.h"
#include "pq/history.h"
#include "pq/mgr.h"
#include "pq/record.h"
#include "recordlistwindow.h"
#include "selectrecorddlg.h"
#include "sendmenu.h"

// Each move-target id is the first id plus a list's index in the history, so the range must hold
// one id per list a history may keep; the record menu and OnMoveToList both rely on that mapping.
static_assert(ID_MOVE_TO_LIST_LAST - ID_MOVE_TO_LIST_FIRST + 1 == pq::History::kListLimit,
              "a move item for every list a history may hold");

// Update-UI entries share three handlers: the single-record items need a selected row in view, the
// paste-all style items need any row, and the whole-list deletions also need a list that is not a
// search list.
wxBEGIN_EVENT_TABLE(MainCommandHandler, wxEvtHandler)
  EVT_MENU(ID_PASTE_ALL, MainCommandHandler::OnPasteAll)
  EVT_MENU(ID_MULTIPLE_PASTE, MainCommandHandler::OnMultiplePaste)
  EVT_MENU(ID_DELETE_ALL, MainCommandHandler::OnDeleteAll)
  EVT_MENU(ID_MULTIPLE_DELETE, MainCommandHandler::OnMultipleDelete)
  EVT_MENU(ID_RECORD_MOVE_UP, MainCommandHandler::OnMoveUp)
  EVT_UPDATE_UI(ID_RECORD_MOVE_UP, MainCommandHandler::OnUpdateMoveUp)
  EVT_MENU(ID_RECORD_MOVE_DOWN, MainCommandHandler::OnMoveDown)
  EVT_UPDATE_UI(ID_RECORD_MOVE_DOWN, MainCommandHandler::OnUpdateMoveDown)
  EVT_LIST_ITEM_RIGHT_CLICK(wxID_ANY, MainCommandHandler::OnRecordMenu)
  EVT_MENU(wxID_PASTE, MainCommandHandler::OnPaste)
  EVT_MENU(wxID_COPY, MainCommandHandler::OnCopy)
  EVT_MENU(wxID_DELETE, MainCommandHandler::OnDelete)
  EVT_UPDATE_UI(wxID_PASTE, MainCommandHandler::OnUpdateSelectedRow)
  EVT_UPDATE_UI(wxID_DELETE, MainCommandHandler::OnUpdateSelectedRow)
  EVT_UPDATE_UI(wxID_COPY, MainCommandHandler::OnUpdateSelectedRow)
  EVT_UPDATE_UI(ID_MULTIPLE_PASTE, MainCommandHandler::OnUpdateHasRows)
  EVT_UPDATE_UI(ID_PASTE_ALL, MainCommandHandler::OnUpdateHasRows)
  EVT_UPDATE_UI(ID_DELETE_ALL, MainCommandHandler::OnUpdateEditableList)
  EVT_UPDATE_UI(ID_MULTIPLE_DELETE, MainCommandHandler::OnUpdateEditableList)
  EVT_MENU_RANGE(ID_SEND_RECORD_FIRST, ID_SEND_RECORD_OTHER, MainCommandHandler::OnSendRecord)
  EVT_MENU_RANGE(ID_MOVE_TO_LIST_FIRST, ID_MOVE_TO_LIST_LAST, MainCommandHandler::OnMoveToList)
  EVT_LIST_BEGIN_DRAG(wxID_ANY, MainCommandHandler::OnBeginDrag)
wxEND_EVENT_TABLE()

MainCommandHandler::MainCommandHandler(HistoryWindow* historyWindow) : historyWindow(historyWindow) {}

// Every lookup starts here, so a handler whose history window is null or shows no list window
// finds no targets.
RecordListWindow* MainCommandHandler::CurrentWindow() const {
  return historyWindow ? historyWindow->GetCurrentRecordListWindow() : nullptr;
}

pq::RecordList* MainCommandHandler::CurrentList() const {
  RecordListWindow* window = CurrentWindow();
  return window ? window->GetRecordList() : nullptr;
}

pq::RecordPtr MainCommandHandler::SelectedRecord() const {
  RecordListWindow* window = CurrentWindow();
  return window ? window->GetSelectedRecord() : pq::RecordPtr();
}

pq::RecordList* MainCommandHandler::EditableList() const {
  pq::RecordList* list = CurrentList();
  return pq::IsSearchList(list) ? nullptr : list;
}

// Goes by the rows the list window reports, so it needs no list pointer.
bool MainCommandHandler::HasRows() const {
  RecordListWindow* window = CurrentWindow();
  return window && window->GetItemCount() > 0;
}

void MainCommandHandler::OnPaste(wxCommandEvent&) {
  if (RecordListWindow* window = CurrentWindow()) window->PasteSelected();
}

void MainCommandHandler::OnCopy(wxCommandEvent&) {
  if (const pq::RecordPtr record = SelectedRecord()) pq::Mgr::Get().CopyToClipboard(record, CurrentList());
}

void MainCommandHandler::OnDelete(wxCommandEvent&) {
  pq::RecordList* list = CurrentList();
  const pq::RecordPtr record = SelectedRecord();
  if (list && record) list->RemoveRecord(record);
}

void MainCommandHandler::OnPasteAll(wxCommandEvent&) {
  pq::RecordList* list = CurrentList();
  // An empty list opens no paster at all, since there would be nothing to paste.
  if (!list || list->GetCount() == 0) return;
  MultiPaster paster(historyWindow, list);
  paster.PasteAll();
}

void MainCommandHandler::OnMultiplePaste(wxCommandEvent&) {
  pq::RecordList* list = CurrentList();
  if (!list) return;
  MultiPaster paster(historyWindow, list);
  // The paster lives on this stack frame, so it and its timer are gone once the modal call
  // returns.
  DlgMgr::ShowModal(&paster);
}

// The two whole-list deletions leave a search list alone: its records are
// those of other lists, which would keep them.
void MainCommandHandler::OnDeleteAll(wxCommandEvent&) {
  pq::RecordList* list = EditableList();
  if (!list) return;
  const wxString question =
      wxString(_("Do you really want to delete all of the clipboard records from list: ")) + list->GetName() + "?";
  // Only an explicit Yes clears; No or closing the box leaves the list as it was.
  if (ShowMessageBox(question, "Pastiq", wxYES_NO | wxICON_QUESTION) == wxYES) list->Clear();
}

void MainCommandHandler::OnMultipleDelete(wxCommandEvent&) {
  pq::RecordList* list = EditableList();
  if (!list) return;
  SelectRecordDlg dialog(historyWindow, list, _("Please select the records that will be deleted"));
  int result = wxID_CANCEL;
  // Nothing is deleted when the dialog manager declines to show the dialog or the user leaves it
  // any way but OK.
  if (!DlgMgr::ShowModal(&dialog, &result) || result != wxID_OK) return;
  for (const pq::RecordPtr& record : dialog.GetChosenRecords()) list->RemoveRecord(record);
}

bool MainCommandHandler::CanMove(int by) const {
  RecordListWindow* window = CurrentWindow();
  pq::RecordList* list = CurrentList();
  if (!window || !list) return false;
  const long row = window->GetSelectedRow();
  const long count = static_cast<long>(list->GetCount());
  // Both the row and its destination must lie within [0, count): with 5 records, row 0 cannot move
  // by -1 and row 4 cannot move by +1. No selection reads as -1 and fails the first test.
  return row >= 0 && row < count && row + by >= 0 && row + by < count;
}

// A reorder, never the full-list rule: a list over its limit keeps every
// record. The selection stays on its row.
void MainCommandHandler::Move(int by) {
  // The guard also makes CurrentWindow and CurrentList non-null for the lines below.
  if (!CanMove(by)) return;
  // Up from row 3 asks MoveRecord(3, 2): the record goes before old row 2 and ends at index 2.
  // Down from row 3 asks MoveRecord(3, 5): it goes before old row 5, that is after old row 4, and
  // ends at index 4; a target of row + 1 would leave it where it was.
  const auto row = static_cast<unsigned>(CurrentWindow()->GetSelectedRow());
  // The record lands before the row that was at `to`.
  CurrentList()->MoveRecord(row, by < 0 ? row - 1 : row + 2);
}

void MainCommandHandler::OnMoveUp(wxCommandEvent&) { Move(-1); }
void MainCommandHandler::OnMoveDown(wxCommandEvent&) { Move(+1); }
void MainCommandHandler::OnUpdateMoveUp(wxUpdateUIEvent& event) { event.Enable(CanMove(-1)); }
void MainCommandHandler::OnUpdateMoveDown(wxUpdateUIEvent& event) { event.Enable(CanMove(+1)); }

void MainCommandHandler::OnUpdateSelectedRow(wxUpdateUIEvent& event) {
  // Only a selected row that is in view: one scrolled away is not what the
  // user looks at.
  RecordListWindow* window = CurrentWindow();
  // With no window the row is -1, and the short-circuit below then keeps GetItemRect from being
  // called on a null window.
  const long row = window ? window->GetSelectedRow() : -1;
  wxRect rect;
  if (row < 0 || !window->GetItemRect(row, rect)) {
    event.Enable(false);
    return;
  }
  const wxSize client = window->GetClientSize();
  // The row's rectangle is in client coordinates; its right and bottom edges must fall short of
  // the client width and height, so a row cut off at the right or bottom disables the items too.
  event.Enable(rect.GetRight() < client.x && rect.GetBottom() < client.y);
}

void MainCommandHandler::OnUpdateHasRows(wxUpdateUIEvent& event) { event.Enable(HasRows()); }

void MainCommandHandler::OnUpdateEditableList(wxUpdateUIEvent& event) {
  // Both conditions together keep delete all and multiple delete disabled on a search list or an
  // empty one.
  event.Enable(EditableList() && HasRows());
}

void MainCommandHandler::OnSendRecord(wxCommandEvent& event) {
  const pq::RecordPtr record = SelectedRecord();
  if (!CurrentList() || !record) return;
  // The last id of the range opens the address prompt through SendToOtherComputer, which passes
  // the chosen address to the lambda.
  if (event.GetId() == ID_SEND_RECORD_OTHER) {
    SendToOtherComputer(historyWindow, [&](const NetworkAddress& to) { net::SendRecord(GetSendServer(), record, to); });
    return;
  }
  // The other ids index the remembered hosts from zero: ID_SEND_RECORD_FIRST + 2 asks for host 2,
  // and an index with no host sends nothing.
  if (const NetworkAddress* host = RememberedHost(event.GetId() - ID_SEND_RECORD_FIRST))
    net::SendRecord(GetSendServer(), record, *host);
}

// Never into or out of a search list: its records stay in their own lists.
void MainCommandHandler::OnMoveToList(wxCommandEvent& event) {
  pq::RecordList* list = EditableList();
  const pq::RecordPtr record = SelectedRecord();
  pq::History* history = historyWindow ? historyWindow->GetHistory() : nullptr;
  if (!list || !record || !history) return;
  // The id carries the target's index in the history's lists, as the record menu built it:
  // ID_MOVE_TO_LIST_FIRST + 3 names lists[3]. The size check covers a list count that has shrunk
  // since then.
  const std::size_t position = static_cast<std::size_t>(event.GetId() - ID_MOVE_TO_LIST_FIRST);
  const std::vector<pq::RecordList*>& lists = history->GetLists();
  if (position >= lists.size()) return;
  pq::RecordList* target = lists[position];
  // A move onto the same list would add and then remove the record in one list.
  if (target == list || pq::IsSearchList(target)) return;
  // Taken out only once the target took it: a record is never lost on the
  // way.
  if (target->AddRecord(record)) list->RemoveRecord(record);
}

void MainCommandHandler::OnRecordMenu(wxListEvent& event) {
  RecordListWindow* window = CurrentWindow();
  // List events from any other control, or arriving with no current window, are skipped on so that
  // their own handlers still see them.
  if (!window || event.GetEventObject() != window) {
    event.Skip();
    return;
  }
  pq::RecordList* list = window->GetRecordList();
  const long row = event.GetIndex();
  // A click below the last row, or on a row with no record, opens no menu.
  if (row < 0 || !list || !list->GetRecord(static_cast<unsigned>(row))) return;
  // The commands act on the selected row: the clicked one, as in any list.
  if (window->GetSelectedRow() != row) window->SelectRow(row);

  // The strip is loaded once and supplies the pictures for every item of this menu.
  const std::unique_ptr<wxImage> strip = LoadImageStrip();
  wxMenu menu;
  AppendRecordMenuItems(*strip, &menu);
  menu.AppendSeparator();
  AppendCommandItem(*strip, &menu, ID_RECORD_MOVE_UP);
  AppendCommandItem(*strip, &menu, ID_RECORD_MOVE_DOWN);

  pq::History* history = historyWindow->GetHistory();
  // Move-to-list is offered only when another list exists and the record does not come from a
  // search list, matching what OnMoveToList accepts.
  if (history && history->GetLists().size() > 1 && !pq::IsSearchList(list)) {
    auto* targets = new wxMenu;
    const std::vector<pq::RecordList*>& lists = history->GetLists();
    // Ids come from the list's index, not a running count, so skipping the current list and search
    // lists leaves gaps but keeps OnMoveToList's lookup right. The kListLimit cap keeps every id
    // inside the range the event table covers.
    for (std::size_t i = 0; i < lists.size() && i < pq::History::kListLimit; ++i) {
      if (lists[i] == list || pq::IsSearchList(lists[i])) continue;
      const wxString name = lists[i]->GetName();
      // Escaping mnemonics makes an ampersand in a list name show as itself; the help text is the
      // translated prefix followed by the name.
      targets->Append(ID_MOVE_TO_LIST_FIRST + static_cast<int>(i), wxControl::EscapeMnemonics(name),
                      wxGetTranslation(kMoveToListHelp) + name);
    }
    const bool empty = targets->GetMenuItemCount() == 0;
    menu.Append(ID_MOVE_TO_LIST_MENU, CommandLabel(ID_MOVE_TO_LIST_MENU), targets, CommandHelp(ID_MOVE_TO_LIST_MENU));
    // With, say, two lists where the other is a search list, the submenu is still shown but
    // disabled, so it cannot open empty.
    if (empty) menu.Enable(ID_MOVE_TO_LIST_MENU, false);
  }

  menu.AppendSeparator();
  auto* hosts = new wxMenu;
  AppendSendToItems(hosts, ID_SEND_RECORD_FIRST, ID_SEND_RECORD_OTHER, kSendRecordToHelp);
  // Append hands the submenu to the parent menu, which deletes it along with itself.
  menu.Append(ID_SEND_RECORD_MENU, CommandLabel(ID_SEND_RECORD_MENU), hosts, CommandHelp(ID_SEND_RECORD_MENU));

  // The popup opens at the pointer, converted into the history window's client coordinates.
  ShowPopupMenu(historyWindow, menu, historyWindow->ScreenToClient(wxGetMousePosition()));
}

// The record under the pointer where the drag began: the toolkit's list
// may not have moved its selection there yet when it reports the drag. The
// selection follows it.
void MainCommandHandler::OnBeginDrag(wxListEvent& event) {
  RecordListWindow* window = CurrentWindow();
  pq::RecordList* list = window ? window->GetRecordList() : nullptr;
  if (!list || event.GetEventObject() != window) {
    event.Skip();
    return;
  }
  const long row = event.GetIndex();
  // Only a valid row other than the selected one changes the selection; SelectedRecord then reads
  // the record of the dragged row.
  if (row >= 0 && list->GetRecord(static_cast<unsigned>(row)) && row != window->GetSelectedRow())
    window->SelectRow(row);
  const pq::RecordPtr record = SelectedRecord();
  if (!record) return;
  // A move inside the program is the drop target's; another application
  // that takes the drop gets a copy.
  DropSource source(window, record, list);
  // The drag runs inside this call; wxDrag_AllowMove lets the drop target ask for a move.
  source.DoDragDrop(wxDrag_AllowMove);
}

void PushRecordCommands(wxWindow* window, HistoryWindow* historyWindow, HistoryTabMenu* tabMenu) {
  // Each handler becomes the first in its window's chain: the tab menu on the history window, the
  // command handler, allocated here and held by the chain until popped, on the outer window.
  historyWindow->PushEventHandler(tabMenu);
  window->PushEventHandler(new MainCommandHandler(historyWindow));
}

void PopLeftoverRecordCommands(wxWindow* window, HistoryWindow* historyWindow) {
  // Each pop happens only when the top handler is of the pushed type, so a call after both are
  // already gone does nothing; the true argument deletes the popped handler.
  if (dynamic_cast<MainCommandHandler*>(window->GetEventHandler())) window->PopEventHandler(true);
  if (dynamic_cast<HistoryTabMenu*>(historyWindow->GetEventHandler())) historyWindow->PopEventHandler(true);
}
