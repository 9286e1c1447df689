#pragma once
// What the tests of the record-list windows share: a shown frame to put
// windows in, records made from a text and a source application, and the
// texts a list holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <wx/frame.h>

#include "dropsource.h"
#include "gui_util.h"
#include "pq/history.h"
#include "pq/record.h"
#include "pq/recordlist.h"
#include "pq/searchlist.h"
#include "recordlistdroptarget.h"
#include "recordlistwindow.h"
#include "settings.h"

namespace lists_test {

inline pq::RecordPtr MakeRecord(const std::string& text, const std::string& application = "") {
  auto record = boost::make_shared<pq::Record>();
  record->text = text;
  record->application = application;
  return record;
}

inline void Fill(pq::RecordList& list, std::initializer_list<const char*> frontToBack) {
  std::vector<const char*> texts(frontToBack);
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) list.AddRecord(MakeRecord(*it));
}

inline std::vector<std::string> Texts(const pq::RecordList& list) {
  std::vector<std::string> out;
  for (const auto& r : list.GetRecords()) out.push_back(r->text);
  return out;
}
using Lines = std::vector<std::string>;

// The search list of a history made by CreateDefaultLists.
inline SearchList* SearchListOf(pq::History& history) {
  for (pq::RecordList* list : history.GetLists()) {
    if (pq::IsSearchList(list)) return static_cast<SearchList*>(list);
  }
  return nullptr;
}

// Fills the search list with the hits of `text` now, not after the delay.
inline void SearchNow(SearchList& search, const char* text) {
  search.SetText(text);
  search.RunSearch();
}

inline RecordListWindowDropTarget& DropTargetOf(RecordListWindow* window) {
  return *static_cast<RecordListWindowDropTarget*>(window->GetDropTarget());
}
// The centre of a row of the window.
inline wxPoint RowCentre(RecordListWindow* window, long row) {
  wxRect rect;
  EXPECT_TRUE(window->GetItemRect(row, rect)) << row;
  return rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2);
}
// A point in the window below its rows.
inline wxPoint BelowTheRows(RecordListWindow* window) {
  const wxSize size = window->GetRowsWindow()->GetClientSize();
  return wxPoint(size.x / 2, size.y - 3);
}
// Drags the record at `row` of `from` and drops it at `at` of `to`, as the
// toolkit's drag loop does on GTK: enter, move over, leave (GTK leaves the
// site just before it drops there), drop, data.
inline bool DragAndDrop(pq::RecordList& from, unsigned row, RecordListWindow* to, const wxPoint& at) {
  ScopedRecordDrag drag(from.GetRecord(row), &from);
  RecordListWindowDropTarget& target = DropTargetOf(to);
  if (target.OnEnter(at.x, at.y, wxDragMove) != wxDragMove) return false;
  if (target.OnDragOver(at.x, at.y, wxDragMove) != wxDragMove) return false;
  target.OnLeave();
  if (!target.OnDrop(at.x, at.y)) return false;
  const bool taken = target.DropAt(at, &drag.GetTag());
  DispatchPending();
  return taken;
}

// A shown frame whose windows go before the lists of the test do.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "lists", wxPoint(20, 20), wxSize(420, 320));
    frame->Show();
  }
  void TearDown() override {
    delete frame;
    DispatchPending();
  }
  testing_settings::ScopedSettings settings;
  wxFrame* frame = nullptr;
};

}  // namespace lists_test
