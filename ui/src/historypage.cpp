/*
 * A notebook page for one record list that builds its content on first use. A search list gets a
 * search window, whose result list is the one returned; any other list gets a plain record-list
 * window. Later calls return the same window. Unbind detaches that window from its list.
 */
#include "historypage.h"

#include <wx/sizer.h>

#include "pq/history.h"
#include "recordlistwindow.h"
#include "searchwindow.h"

HistoryPage::HistoryPage(wxWindow* notebook, pq::RecordList* list)
    : wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER), list(list) {}

RecordListWindow* HistoryPage::GetRecordListWindow() {
  // Returns null before any list is given, or when Unbind ran before the first build.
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
  Layout();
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
