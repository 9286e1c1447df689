#pragma once
// One page of a HistoryWindow: the place of one record list's window. The
// window itself, a SearchWindow for the search list and a RecordListWindow
// for any other, is made when the page is first shown or first asked for:
// a start with many lists in several windows makes only what shows.
#include <wx/panel.h>

class RecordListWindow;
namespace pq {
class RecordList;
}

class HistoryPage : public wxPanel {
 public:
  // A page smaller than this has not been sized by its notebook yet.
  static constexpr int kMinLaidOut = 100;

  HistoryPage(wxWindow* notebook, pq::RecordList* list);

  pq::RecordList* GetRecordList() const { return list; }
  // The page's list window (the search window's result window for a search
  // list), made now when it was not.
  RecordListWindow* GetRecordListWindow();
  // The page's window (the list window or the search window); null until
  // it was made.
  wxWindow* GetContent() const { return content; }
  // The list window stops following the list, and none is made for it any
  // more (before the page goes).
  void Unbind();

 private:
  pq::RecordList* list;
  wxWindow* content = nullptr;
  RecordListWindow* records = nullptr;
};
