// The record-list window: row texts, following its list on the next turn of
// the loop, the selection helpers, the paste, the hot row and the left click.
#include "recordlistwindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <wx/utils.h>

#include "appnotify.h"
#include "lists_fixture.h"
#include "pq/history.h"
#include "platform/sim/desktop.h"
#include "pq/searchlist.h"
#include "sanitizer.h"
#include "toolkit_loop.h"

namespace {

using lists_test::Fill;
using lists_test::Lines;
using lists_test::MakeRecord;
using lists_test::Texts;

TEST(RowText, TrimsOnlyAsciiWhiteSpaceAndShowsLineBreaksAsSpaces) {
  const std::string nbsp = "\xC2\xA0";
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"  \tHello\r\n", "Hello"},
      {nbsp + "kept" + nbsp, nbsp + "kept" + nbsp},
      {"one\r\ntwo\nthree\rfour\tfive", "one two three four five"},
      {"\v\f \r\n", ""},
      {"", ""},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RecordListWindow::RowText(c.text), wxString::FromUTF8(c.shown)) << c.text;
}

TEST(RowText, IsCutAfterItsLimitOfCharacters) {
  const std::size_t limit = RecordListWindow::kMaxRowChars;
  const wxString ellipsis = wxString::FromUTF8("\xE2\x80\xA6");
  EXPECT_EQ(RecordListWindow::RowText(std::string(limit, 'a')), wxString(limit, 'a'));
  EXPECT_EQ(RecordListWindow::RowText(std::string(limit + 1, 'a')), wxString(limit, 'a') + ellipsis);
  // Characters, not bytes: a two-byte letter counts once, and is never cut.
  std::string accents;
  for (std::size_t i = 0; i < limit + 5; ++i) accents += "\xC3\xA9";
  const wxString shown = RecordListWindow::RowText(accents);
  EXPECT_EQ(shown.length(), limit + 1);
  EXPECT_EQ(shown[0], wxUniChar(0xE9));
  // Megabytes with trailing blanks: only the shown part is read.
  const std::string huge = std::string(4 << 20, 'x') + std::string(1 << 20, ' ');
  EXPECT_EQ(RecordListWindow::RowText(huge), wxString(limit, 'x') + ellipsis);
  // Bytes that are not UTF-8 still show something.
  EXPECT_FALSE(RecordListWindow::RowText("bad \xFF byte").empty());
}

// A window over W, X, Y, Z in the test frame.
class ListWindow : public lists_test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    Fill(list, {"W", "X", "Y", "Z"});
    window = new Probe(frame);
    frame->SendSizeEvent();
    window->SetRecordList(&list);
    DispatchPending();
  }
  // The protected callbacks the control asks, for the checks.
  struct Probe : RecordListWindow {
    using RecordListWindow::OnGetItemAttr;
    using RecordListWindow::OnGetItemImage;
    using RecordListWindow::OnGetItemText;
    using RecordListWindow::RecordListWindow;
  };
  wxPoint RowCentre(long row) {
    wxRect rect;
    EXPECT_TRUE(window->GetItemRect(row, rect));
    return rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2);
  }
  void Mouse(wxEventType type, const wxPoint& at) {
    wxMouseEvent event(type);
    event.SetPosition(at);
    event.SetEventObject(window->GetRowsWindow());
    window->GetRowsWindow()->GetEventHandler()->ProcessEvent(event);
  }
  pq::RecordList list;
  Probe* window = nullptr;
};

TEST_F(ListWindow, IsAOneColumnVirtualListWithoutHeader) {
  EXPECT_EQ(window->GetName(), "listCtrl");
  EXPECT_TRUE(window->HasFlag(wxLC_REPORT | wxLC_VIRTUAL | wxLC_NO_HEADER | wxLC_SINGLE_SEL));
  ASSERT_EQ(window->GetColumnCount(), 1);
  wxListItem column;
  column.SetMask(wxLIST_MASK_TEXT);
  window->GetColumn(0, column);
  EXPECT_EQ(column.GetText(), "Records");
  EXPECT_NE(window->GetRowsWindow(), window);
  EXPECT_EQ(window->GetItemCount(), 4);
  EXPECT_EQ(window->OnGetItemText(1, 0), "X");
  EXPECT_EQ(window->OnGetItemText(1, 1), "");
  EXPECT_EQ(window->OnGetItemText(9, 0), "") << "a row whose record is gone";
  EXPECT_EQ(window->OnGetItemImage(9), -1);
  EXPECT_EQ(window->OnGetItemImage(0), 0) << "no source: the generic image";
}

TEST_F(ListWindow, BindingReturnsThePreviousListAndUnbindingStopsFollowingIt) {
  pq::RecordList other;
  Fill(other, {"A"});
  EXPECT_EQ(window->SetRecordList(&list), &list);
  EXPECT_EQ(window->SetRecordList(&other), &list);
  EXPECT_EQ(window->GetItemCount(), 1);
  list.AddRecord(MakeRecord("V"));
  DispatchPending();
  EXPECT_EQ(window->GetItemCount(), 1) << "the old list is no longer followed";
  EXPECT_EQ(window->SetRecordList(nullptr), &other);
  EXPECT_EQ(window->GetItemCount(), 0);
  other.AddRecord(MakeRecord("B"));
  DispatchPending();
  EXPECT_EQ(window->GetItemCount(), 0);
  EXPECT_EQ(window->OnGetItemText(0, 0), "");
}

TEST_F(ListWindow, FollowsItsListOnTheNextTurnOfTheLoop) {
  struct Case {
    const char* what;
    std::function<void(pq::RecordList&)> change;
  } cases[] = {
      {"add", [](pq::RecordList& l) { l.AddRecord(MakeRecord("V")); }},
      {"insert", [](pq::RecordList& l) { l.InsertRecord(MakeRecord("V"), 2); }},
      {"remove", [](pq::RecordList& l) { l.RemoveRecordAt(1); }},
      {"clear", [](pq::RecordList& l) { l.Clear(); }},
  };
  for (const Case& c : cases) {
    const long before = window->GetItemCount();
    c.change(list);
    EXPECT_EQ(window->GetItemCount(), before) << c.what << ": changed inside the list operation";
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(window->GetItemCount(), static_cast<long>(list.GetCount())) << c.what;
  }
}

TEST_F(ListWindow, FollowsTheSearchListsReset) {
  pq::History history;
  history.CreateDefaultLists();
  Fill(*history.GetMainList(), {"apple", "pear", "apricot"});
  SearchList* search = lists_test::SearchListOf(history);
  ASSERT_NE(search, nullptr);
  window->SetRecordList(search);
  lists_test::SearchNow(*search, "ap");
  EXPECT_EQ(window->GetItemCount(), 0);
  wxTheApp->ProcessPendingEvents();
  EXPECT_EQ(window->GetItemCount(), 2);
  EXPECT_EQ(window->OnGetItemText(1, 0), "apricot");
  window->SetRecordList(nullptr);
}

TEST_F(ListWindow, AMoveToTheFrontKeepsTheSelectionOnItsRecord) {
  struct Case {
    long selected;
    unsigned moved;
    long after;
  } cases[] = {
      {-1, 2, 0},  // nothing selected: the record at the front is
      {2, 2, 0},   // the selected record moved
      {1, 3, 2},   // above the moved one: one row down
      {3, 1, 3},   // below it: the same row
  };
  for (const Case& c : cases) {
    list.Clear();
    Fill(list, {"W", "X", "Y", "Z"});
    DispatchPending();
    for (long row = 0; row < 4; ++row) window->SetItemState(row, 0, wxLIST_STATE_SELECTED);
    if (c.selected >= 0) window->SelectRow(c.selected);
    const std::string record = list.GetRecord(c.after == 0 ? c.moved : c.selected)->text;
    list.MoveRecordToFront(c.moved);
    EXPECT_EQ(window->GetSelectedRow(), c.selected) << "changed inside the list operation";
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(window->GetSelectedRow(), c.after) << c.selected << " " << c.moved;
    const pq::RecordPtr selected = window->GetSelectedRecord();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->text, record);
  }
}

// What the window paints after a record moved to the front: every row from
// the front down to where the record was, whatever is selected.
TEST_F(ListWindow, PaintsTheRowsARecordMovedToTheFrontShifted) {
  struct Painted : RecordListWindow {
    using RecordListWindow::RecordListWindow;
    wxItemAttr* OnGetItemAttr(long item) const override {
      rows.insert(item);
      return RecordListWindow::OnGetItemAttr(item);
    }
    mutable std::set<long> rows;
  };
  auto* painted = new Painted(frame);
  window->Destroy();
  window = nullptr;
  frame->SendSizeEvent();
  painted->SetRecordList(&list);
  auto paintedRows = [&](std::initializer_list<long> rows) {
    return testing_wx::RunUntil(
        [&] {
          for (long row : rows)
            if (!painted->rows.count(row)) return false;
          return true;
        },
        std::chrono::seconds(5));
  };
  ASSERT_TRUE(paintedRows({0, 1, 2, 3})) << "the first paint";
  for (long selected : {-1L, 0L, 3L}) {
    for (long row = 0; row < 4; ++row) painted->SetItemState(row, 0, wxLIST_STATE_SELECTED);
    if (selected >= 0) painted->SelectRow(selected);
    DispatchPending();
    painted->rows.clear();
    list.MoveRecordToFront(2);
    EXPECT_TRUE(paintedRows({0, 1, 2})) << "selected " << selected;
  }
  painted->SetRecordList(nullptr);
}

// The popup's keys may come before the notice of a record copied just
// before them.
TEST_F(ListWindow, ARowOfARecordWhoseNoticeIsStillQueuedCanBeSelected) {
  list.AddRecord(MakeRecord("V"));
  window->SelectRow(4);
  EXPECT_EQ(window->GetSelectedRow(), 4);
  window->SelectAdjacent(true);
  EXPECT_EQ(window->GetSelectedRow(), 3);
  wxTheApp->ProcessPendingEvents();
  EXPECT_EQ(window->GetSelectedRow(), 3) << "the notice changes no row";
  ASSERT_TRUE(window->GetSelectedRecord());
  EXPECT_EQ(window->GetSelectedRecord(), list.GetRecord(3));
}

TEST_F(ListWindow, SelectingARowScrollsItIntoView) {
  list.Clear();
  for (int i = 0; i < 100; ++i) list.AddRecord(MakeRecord("r" + std::to_string(i)));
  DispatchPending();
  window->EnsureVisible(0);
  DispatchPending();
  ASSERT_LT(window->GetCountPerPage(), 50) << "the window shows only a part of the list";
  for (long row : {99L, 0L, 57L}) {
    window->SelectRow(row);
    DispatchPending();
    const long top = window->GetTopItem();
    EXPECT_GE(row, top) << row;
    EXPECT_LT(row, top + window->GetCountPerPage()) << row;
  }
}

// A window that goes is no longer told of its list's changes (under the
// address sanitizer, scripts/sanitize.sh, a window left among the list's
// observers is a use after free here).
TEST_F(ListWindow, AWindowThatGoesIsToldNothingMoreOfItsList) {
  delete window;
  window = nullptr;
  list.AddRecord(MakeRecord("V"));
  list.MoveRecordToFront(3);
  list.Clear();
  DispatchPending();
  SUCCEED();
}

TEST_F(ListWindow, SelectAdjacentWrapsAtBothEnds) {
  struct Case {
    long selected;
    bool up;
    long after;
  } cases[] = {{-1, true, 0}, {-1, false, 0}, {0, true, 3}, {3, false, 0}, {1, true, 0}, {1, false, 2}};
  for (const Case& c : cases) {
    for (long row = 0; row < 4; ++row) window->SetItemState(row, 0, wxLIST_STATE_SELECTED);
    if (c.selected >= 0) window->SelectRow(c.selected);
    window->SelectAdjacent(c.up);
    EXPECT_EQ(window->GetSelectedRow(), c.after) << c.selected << (c.up ? " up" : " down");
  }
  window->SetRecordList(nullptr);
  window->SelectAdjacent(true);  // nothing to select: nothing happens
  EXPECT_EQ(window->GetSelectedRow(), -1);
}

struct Pasted {
  pq::RecordPtr record;
  pq::RecordList* list;
  bool frameShown;
  std::uint64_t atMs;  // on the simulated desktop's clock
};

class Paste : public ListWindow {
 protected:
  void SetUp() override {
    ListWindow::SetUp();
    previous = RecordListWindow::SetPasteFunction([this](const pq::RecordPtr& r, pq::RecordList* l) {
      pasted.push_back({r, l, frame->IsShown(), platform::sim::NowMs()});
      return true;
    });
  }
  void TearDown() override {
    RecordListWindow::SetPasteFunction(previous);
    ListWindow::TearDown();
  }
  std::vector<Pasted> pasted;
  RecordListWindow::PasteFunction previous;
};

TEST_F(Paste, GoesThroughTheManagerWithTheSelectedRecordAndItsList) {
  window->SelectRow(2);
  window->PasteSelected();
  ASSERT_EQ(pasted.size(), 1u);
  EXPECT_EQ(pasted[0].record->text, "Y");
  EXPECT_EQ(pasted[0].list, &list);
  EXPECT_EQ(Texts(list), (Lines{"W", "X", "Y", "Z"})) << "the list does not move pasted records";
}

TEST_F(Paste, AListThatMovesPastedRecordsToTheFrontDoesSoFirst) {
  list.moveToFront = true;
  window->SelectRow(2);
  window->PasteSelected();
  ASSERT_EQ(pasted.size(), 1u);
  EXPECT_EQ(pasted[0].record->text, "Y");
  EXPECT_EQ(Texts(list), (Lines{"Y", "W", "X", "Z"}));
}

// And lets 20 ms pass, so the window below has the focus again when the
// keys of the paste arrive.
TEST_F(Paste, HidesTheFrameFirst) {
  window->SelectRow(0);
  const std::uint64_t before = platform::sim::NowMs();
  window->PasteSelected(frame);
  ASSERT_EQ(pasted.size(), 1u);
  EXPECT_FALSE(pasted[0].frameShown);
  EXPECT_FALSE(frame->IsShown());
  EXPECT_GE(pasted[0].atMs - before, 20u);
}

TEST_F(Paste, WithoutSelectionOrListNothingIsPasted) {
  window->PasteSelected();
  window->SelectRow(1);
  window->SetRecordList(nullptr);
  window->PasteSelected();
  EXPECT_TRUE(pasted.empty());
}

TEST_F(ListWindow, TheRowUnderTheMouseIsHot) {
  const wxPoint second = RowCentre(1);
  Mouse(wxEVT_ENTER_WINDOW, second);
  EXPECT_EQ(window->GetHotRow(), 1);
  ASSERT_NE(window->OnGetItemAttr(1), nullptr);
  EXPECT_TRUE(window->OnGetItemAttr(1)->HasBackgroundColour());
  EXPECT_EQ(window->OnGetItemAttr(0), nullptr);
  Mouse(wxEVT_MOTION, RowCentre(3));
  EXPECT_EQ(window->GetHotRow(), 3);
  EXPECT_EQ(window->OnGetItemAttr(1), nullptr);
  Mouse(wxEVT_MOTION, RowCentre(3) + wxPoint(0, 200));  // below the rows
  EXPECT_EQ(window->GetHotRow(), -1);
  Mouse(wxEVT_MOTION, second);
  Mouse(wxEVT_LEAVE_WINDOW, second);
  EXPECT_EQ(window->GetHotRow(), -1);
}

TEST_F(ListWindow, ReleasingTheLeftButtonOverARowSendsTheLeftClickAfterwards) {
  std::vector<wxObject*> clicks;
  frame->Bind(wxEVT_COMMAND_LEFT_CLICK, [&](wxCommandEvent& e) { clicks.push_back(e.GetEventObject()); });
  Mouse(wxEVT_LEFT_UP, RowCentre(2));
  EXPECT_TRUE(clicks.empty()) << "sent before the control's own handling";
  DispatchPending();
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0], window);
  Mouse(wxEVT_LEFT_UP, RowCentre(3) + wxPoint(0, 200));
  DispatchPending();
  EXPECT_EQ(clicks.size(), 1u) << "no row there";
}

TEST_F(ListWindow, ALongRowIsCutToTheColumnAndAShortOneLeftAlone) {
  list.AddRecord(MakeRecord(std::string(RecordListWindow::kMaxRowChars, 'w')));
  DispatchPending();
  const wxString row = window->OnGetItemText(0, 0);
  EXPECT_TRUE(row.EndsWith(wxString::FromUTF8("\xE2\x80\xA6")));
  EXPECT_LT(row.length(), RecordListWindow::kMaxRowChars);
  EXPECT_LE(window->GetTextExtent(row).x, window->GetColumnWidth(0));
  EXPECT_GT(window->GetTextExtent(row + "www").x, window->GetColumnWidth(0) - 40) << "cut no shorter than needed";
  EXPECT_EQ(window->OnGetItemText(1, 0), "W");
}

TEST_F(ListWindow, TheColumnFillsTheWidthWithoutAHorizontalScrollBar) {
  for (int i = 0; i < 60; ++i) list.AddRecord(MakeRecord(std::string(300, 'm')));
  frame->SetClientSize(240, 150);
  frame->SendSizeEvent();
  DispatchPending();
  const wxSize client = window->GetClientSize();
  EXPECT_EQ(window->GetColumnWidth(0), client.x);
  EXPECT_LT(client.x, 240) << "the vertical scroll bar takes its part";
  // The rows fit the width: no horizontal range to scroll.
  EXPECT_LE(window->GetScrollRange(wxHORIZONTAL), window->GetScrollThumb(wxHORIZONTAL));
  EXPECT_EQ(window->GetRowsWindow()->GetClientSize().y, client.y);
}

TEST_F(ListWindow, ARecordAtTheAddressOfOneGoneShowsItsOwnText) {
  if (testing_sanitizer::kAddress)
    GTEST_SKIP() << "the address sanitizer keeps freed memory from being handed out again soon, so no record "
                    "takes the address of one gone (a stale pointer to it would be reported there instead)";
  // Records made with new are freed as their last owner goes, so the next
  // one of the same size is likely to take the same address.
  bool reused = false;
  for (int attempt = 0; attempt < 20 && !reused; ++attempt) {
    list.Clear();
    pq::RecordPtr gone(new pq::Record);
    gone->text = "gone " + std::to_string(attempt);
    list.AddRecord(gone);
    DispatchPending();
    EXPECT_EQ(window->OnGetItemText(0, 0), wxString(gone->text));
    const pq::Record* address = gone.get();
    list.Clear();
    gone.reset();
    pq::RecordPtr next(new pq::Record);
    next->text = "next " + std::to_string(attempt);
    reused = next.get() == address;
    list.AddRecord(next);
    DispatchPending();
    EXPECT_EQ(window->OnGetItemText(0, 0), wxString(next->text));
  }
  EXPECT_TRUE(reused) << "no address was taken again: the case was not tried";
}

TEST_F(ListWindow, ANarrowerColumnCutsTheRowsAgain) {
  list.AddRecord(MakeRecord(std::string(RecordListWindow::kMaxRowChars, 'w')));
  DispatchPending();
  const wxString wide = window->OnGetItemText(0, 0);
  frame->SetClientSize(frame->GetClientSize().x / 2, frame->GetClientSize().y);
  frame->SendSizeEvent();
  DispatchPending();
  const wxString narrow = window->OnGetItemText(0, 0);
  EXPECT_LT(narrow.length(), wide.length());
  EXPECT_LE(window->GetTextExtent(narrow).x, window->GetColumnWidth(0));
}

// The main window's list and the floating list show the same new record in
// columns of their own widths: a measurement made for the narrower one does
// not cut the row in the wider one, nor the other way round.
TEST_F(ListWindow, WindowsOfDifferentWidthsShowingARecordEachCutItToTheirOwnColumn) {
  list.AddRecord(MakeRecord(std::string(RecordListWindow::kMaxRowChars, 'w')));
  DispatchPending();
  const wxString narrow = window->OnGetItemText(0, 0);
  auto* wideFrame = new wxFrame(nullptr, wxID_ANY, "wide", wxDefaultPosition,
                                wxSize(3 * frame->GetSize().x, frame->GetSize().y));
  auto* wide = new Probe(wideFrame);
  wideFrame->Show();
  wideFrame->SendSizeEvent();
  wide->SetRecordList(&list);
  DispatchPending();
  ASSERT_GT(wide->GetColumnWidth(0), 2 * window->GetColumnWidth(0));
  for (const Probe* shown : {static_cast<const Probe*>(wide), static_cast<const Probe*>(window)}) {
    const wxString row = shown->OnGetItemText(0, 0);
    EXPECT_LE(shown->GetTextExtent(row).x, shown->GetColumnWidth(0));
    EXPECT_GT(shown->GetTextExtent(row + "www").x, shown->GetColumnWidth(0) - 40) << "cut no shorter than needed";
  }
  EXPECT_EQ(window->OnGetItemText(0, 0), narrow);
  EXPECT_GT(wide->OnGetItemText(0, 0).length(), narrow.length());
  wide->SetRecordList(nullptr);
  wideFrame->Destroy();
  DispatchPending();
}

TEST_F(ListWindow, TheSelectedRowIsTheOneTheControlSelected) {
  // What the control itself reports, row by row.
  auto scanned = [this] {
    for (long row = 0; row < window->GetItemCount(); ++row)
      if (window->GetItemState(row, wxLIST_STATE_SELECTED)) return row;
    return -1L;
  };
  struct Case {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"select", [this] { window->SelectRow(2); }},
      {"select another", [this] { window->SelectRow(1); }},
      {"unselect", [this] { window->SetItemState(1, 0, wxLIST_STATE_SELECTED); }},
      {"select the last", [this] { window->SelectRow(3); }},
      {"the list shrinks below it",
       [this] {
         list.RemoveRecordAt(3);
         list.RemoveRecordAt(2);
         DispatchPending();
       }},
      {"click", [this] { Mouse(wxEVT_LEFT_DOWN, RowCentre(1)); Mouse(wxEVT_LEFT_UP, RowCentre(1)); }},
      {"down key", [this] {
         wxKeyEvent key(wxEVT_KEY_DOWN);
         key.m_keyCode = WXK_DOWN;
         key.SetEventObject(window->GetRowsWindow());
         window->GetRowsWindow()->GetEventHandler()->ProcessEvent(key);
       }},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_EQ(window->GetSelectedRow(), scanned()) << c.what;
  }
  EXPECT_GE(window->GetSelectedRow(), 0) << "the last cases select a row";
}

// The rows a window painted, with the text each showed: its own paint, with
// the texts it asked for on the way.
class PaintedRows : public ListWindow {
 protected:
  struct Paint {
    std::vector<long> rows;
    std::vector<std::string> texts;
  };
  class Recorder : public wxEvtHandler {
   public:
    explicit Recorder(PaintedRows& test) : test(test) { Bind(wxEVT_PAINT, &Recorder::OnPaint, this); }

   private:
    void OnPaint(wxPaintEvent& event) {
      test.paints.emplace_back();
      test.painting = true;
      GetNextHandler()->ProcessEventLocally(event);
      test.painting = false;
    }
    PaintedRows& test;
  };
  struct Painter : Probe {
    using Probe::Probe;
    PaintedRows* test = nullptr;
    wxString OnGetItemText(long item, long column) const override {
      const wxString text = Probe::OnGetItemText(item, column);
      if (test && test->painting) {
        test->paints.back().rows.push_back(item);
        test->paints.back().texts.push_back(text.utf8_string());
      }
      return text;
    }
  };
  void SetUp() override {
    WindowTest::SetUp();
    Fill(list, {"W", "X", "Y", "Z"});
    auto* painter = new Painter(frame);
    painter->test = this;
    window = painter;
    frame->SendSizeEvent();
    window->SetRecordList(&list);
    window->GetRowsWindow()->PushEventHandler(&recorder);
    ASSERT_TRUE(PaintedUntil([this] { return Shown(0); })) << "the window was never painted";
    // What its first paint set going (the rows get their own window then)
    // has run, and the paint that follows it is done.
    DispatchPending();
    const std::size_t shownOnce = paints.size();
    window->GetRowsWindow()->Refresh();
    ASSERT_TRUE(PaintedUntil([&] { return Shown(0, shownOnce); }));
    DispatchPending();
  }
  void TearDown() override {
    window->GetRowsWindow()->RemoveEventHandler(&recorder);
    ListWindow::TearDown();
  }
  // Runs the loop until `done` holds after a paint (false after 10 s).
  bool PaintedUntil(const std::function<bool()>& done) {
    const wxLongLong until = wxGetLocalTimeMillis() + 10000;
    window->GetRowsWindow()->Update();
    while (!done()) {
      if (wxGetLocalTimeMillis() > until) return false;
      wxTheApp->ProcessPendingEvents();
      wxTheApp->Yield(true);
      wxMilliSleep(1);
    }
    return true;
  }
  // Whether a paint since `since` showed `row`.
  bool Shown(long row, std::size_t since = 0) {
    for (std::size_t p = since; p < paints.size(); ++p)
      for (long r : paints[p].rows)
        if (r == row) return true;
    return false;
  }
  Recorder recorder{*this};
  std::vector<Paint> paints;
  bool painting = false;
};

TEST_F(PaintedRows, ABurstOfRecordsIsOneNoticeAndTheRowsShowThemInOrder) {
  int notices = 0;
  window->Bind(EVT_APP_NOTIFY, [&](wxCommandEvent& e) {
    ++notices;
    e.Skip();
  }, ID_NOTIFY_LIST_CHANGED);
  const std::size_t before = paints.size();
  for (const char* text : {"A", "B", "C"}) list.AddRecord(MakeRecord(text));
  list.RemoveRecordAt(6);
  wxTheApp->ProcessPendingEvents();
  EXPECT_EQ(notices, 1) << "one notice for the changes of one turn";
  EXPECT_EQ(window->GetItemCount(), 6);
  ASSERT_TRUE(PaintedUntil([&] { return Shown(5, before); }));
  // The last paint of every row shows its record now.
  std::vector<std::string> shown(6);
  for (std::size_t p = before; p < paints.size(); ++p)
    for (std::size_t i = 0; i < paints[p].rows.size(); ++i)
      if (paints[p].rows[i] < 6) shown[paints[p].rows[i]] = paints[p].texts[i];
  EXPECT_EQ(shown, (Lines{"C", "B", "A", "W", "X", "Y"}));
}

TEST_F(PaintedRows, AHotRowThatMovesRepaintsTheRowsItLeftAndEnteredAndNothingAroundThem) {
  Mouse(wxEVT_ENTER_WINDOW, RowCentre(1));
  ASSERT_TRUE(PaintedUntil([&] { return Shown(1, paints.size() - 1); }));
  int framePaints = 0;
  frame->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
    ++framePaints;
    e.Skip();
  });
  const std::size_t before = paints.size();
  Mouse(wxEVT_MOTION, RowCentre(2));
  ASSERT_TRUE(PaintedUntil([&] { return Shown(1, before) && Shown(2, before); }));
  DispatchPending();
  EXPECT_EQ(framePaints, 0);
  // Nothing else changed: no row shows another text than before.
  for (std::size_t p = before; p < paints.size(); ++p)
    for (std::size_t i = 0; i < paints[p].rows.size(); ++i)
      EXPECT_EQ(paints[p].texts[i], Texts(list)[static_cast<std::size_t>(paints[p].rows[i])]);
}

TEST_F(PaintedRows, ANoticeRepaintsTheRowsAloneNotTheWindowsAroundThem) {
  int framePaints = 0, listPaints = 0;
  frame->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
    ++framePaints;
    e.Skip();
  });
  window->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
    if (e.GetEventObject() == window) ++listPaints;
    e.Skip();
  });
  const std::size_t before = paints.size();
  list.AddRecord(MakeRecord("new"));
  wxTheApp->ProcessPendingEvents();
  ASSERT_TRUE(PaintedUntil([&] { return Shown(4, before); }));
  DispatchPending();
  EXPECT_EQ(framePaints, 0) << "the frame was painted again with the rows";
  EXPECT_EQ(listPaints, 0) << "the control around the rows was painted again";
}

}  // namespace
