#include "historywindow.h"

#include <algorithm>

#include <wx/control.h>

#include "historypage.h"
#include "options.h"
#include "recordlistwindow.h"

HistoryWindow::HistoryWindow(pq::History* history, wxWindow* parent)
    : wxNotebook(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, "notebook"),
      history(history),
      frame(wxGetTopLevelParent(this)) {
  Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &HistoryWindow::OnPageChanged, this);
  // The frame around is told when it shows, before it maps.
  if (frame) frame->Bind(wxEVT_SHOW, &HistoryWindow::OnFrameShown, this);
}

HistoryWindow::~HistoryWindow() {
  Unregister();
  if (frame) frame->Unbind(wxEVT_SHOW, &HistoryWindow::OnFrameShown, this);
}

void HistoryWindow::Start(int optionId) {
  if (!history) return;
  const std::vector<pq::RecordList*>& lists = history->GetLists();
  for (std::size_t i = 0; i < lists.size(); ++i) OnRecordListInserted(lists[i], static_cast<unsigned>(i));
  const int pages = static_cast<int>(GetPageCount());
  if (pages > 0) SetSelection(std::clamp(OptionValue<int>(optionId, 0), 0, pages - 1));
  ShowSelectedPage();
  if (!registered) {
    history->AddObserver(this);
    registered = true;
  }
}

void HistoryWindow::SaveSelection(int optionId) { SetOption<int>(optionId, std::max(GetSelection(), 0)); }

void HistoryWindow::Unregister() {
  if (history && registered) history->RemoveObserver(this);
  registered = false;
  history = nullptr;
}

RecordListWindow* HistoryWindow::GetRecordListWindow(int page) const {
  if (page < 0 || page >= static_cast<int>(GetPageCount())) return nullptr;
  auto* shown = dynamic_cast<HistoryPage*>(GetPage(static_cast<std::size_t>(page)));
  return shown ? shown->GetRecordListWindow() : nullptr;
}

void HistoryWindow::ShowSelectedPage() {
  // A page's window is made when it first shows; one that never shows is
  // made when asked for (GetRecordListWindow).
  if (GetSelection() >= 0 && IsShownOnScreen()) GetRecordListWindow(GetSelection());
}

void HistoryWindow::OnPageChanged(wxBookCtrlEvent& event) {
  event.Skip();
  if (event.GetEventObject() == this) ShowSelectedPage();
}

void HistoryWindow::OnFrameShown(wxShowEvent& event) {
  event.Skip();
  if (event.IsShown()) ShowSelectedPage();
}

RecordListWindow* HistoryWindow::GetCurrentRecordListWindow() const { return GetRecordListWindow(GetSelection()); }

wxString HistoryWindow::GetPageTitle(const pq::RecordList& list, bool isMain) {
  const wxString name = list.GetName();
  return isMain ? "[" + name + "]" : name;
}

void HistoryWindow::OnRecordListInserted(pq::RecordList* list, unsigned index) {
  if (!list) return;
  const bool isMain = history && list == history->GetMainList();
  const std::size_t at = std::min<std::size_t>(index, GetPageCount());
  // The list's window comes when the page first shows.
  auto* page = new HistoryPage(this, list);
  // An '&' shows as it stands: the toolkit reads a new page's title for
  // mnemonics (so it is escaped here), a changed title not (Retitle).
  InsertPage(at, page, wxControl::EscapeMnemonics(GetPageTitle(*list, isMain)), false);
}

void HistoryWindow::OnRecordListRemoved(pq::RecordList* list) {
  if (!history) return;
  const int index = history->IndexOf(list);
  if (index < 0 || index >= static_cast<int>(GetPageCount())) return;
  // Unbound first: no notice of the list reaches the window as it goes.
  if (auto* page = dynamic_cast<HistoryPage*>(GetPage(static_cast<std::size_t>(index)))) page->Unbind();
  DeletePage(static_cast<std::size_t>(index));
}

void HistoryWindow::OnMainRecordListChanged(pq::RecordList* oldMain, pq::RecordList* newMain) {
  Retitle(oldMain, false);
  Retitle(newMain, true);
}

void HistoryWindow::OnRecordListChanged(pq::RecordList* list) {
  Retitle(list, history && list == history->GetMainList());
}

void HistoryWindow::Retitle(const pq::RecordList* list, bool isMain) {
  if (!history || !list) return;
  const int index = history->IndexOf(list);
  if (index < 0 || index >= static_cast<int>(GetPageCount())) return;
  SetPageText(static_cast<std::size_t>(index), GetPageTitle(*list, isMain));
}
