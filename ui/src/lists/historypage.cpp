#include "historypage.h"

#include <algorithm>

#include <wx/sizer.h>

#include "pq/history.h"
#include "recordlistwindow.h"
#include "searchwindow.h"

HistoryPage::HistoryPage(wxWindow* notebook, pq::RecordList* list)
    : wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER), list(list) {}

RecordListWindow* HistoryPage::GetRecordListWindow() {
  if (content || !list) return records;
  if (pq::IsSearchList(list)) {
    auto* search = new SearchWindow(this);
    search->SetRecordList(list);
    records = search->GetResultWindow();
    content = search;
  } else {
    records = new RecordListWindow(this);
    records->SetRecordList(list);
    content = records;
  }
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(content, 1, wxEXPAND);
  SetSizer(sizer);
  // A page made before the notebook has sized it is laid out once it has:
  // laid out now at the toolkit's default of 20 pixels, its list's scroll
  // bar would not fit where GTK first places it.
  const wxSize size = GetClientSize();
  if (size.x >= kMinLaidOut && size.y >= kMinLaidOut)
    Layout();
  else
    content->SetSize(std::max(size.x, kMinLaidOut), std::max(size.y, kMinLaidOut));
  return records;
}

void HistoryPage::Unbind() {
  if (auto* search = dynamic_cast<SearchWindow*>(content)) {
    search->SetRecordList(nullptr);
  } else if (records) {
    records->SetRecordList(nullptr);
  }
  list = nullptr;
}
