// The history window: a page per list, the listening list's brackets, the
// stored tab, and following the history's insertions, removals, renames and
// listening-list changes.
#include "historywindow.h"

#include <gtest/gtest.h>

#include <memory>

#include "historypage.h"
#include "lists_fixture.h"
#include "options.h"
#include "recordlistwindow.h"
#include "searchwindow.h"

namespace {

using lists_test::Fill;
using lists_test::MakeRecord;

// Main, Work, Search.
class Tabs : public lists_test::WindowTest {
 protected:
  // Pages come out as Main, Work, Search: Work is inserted at index 1 between the default lists.
  // Fill adds back to front, so w1 ends up first. The window is made here but not started, so it
  // has no pages until a test calls Start.
  void SetUp() override {
    WindowTest::SetUp();
    history.CreateDefaultLists();
    work = NewList("Work");
    history.InsertRecordList(work, 1);
    Fill(*work, {"w1", "w2"});
    tabs = new HistoryWindow(&history, frame);
    frame->SendSizeEvent();
  }
  // Unregistering before the base TearDown deletes the frame, and the window in it, keeps the
  // history from notifying a window that is about to go.
  void TearDown() override {
    tabs->Unregister();
    WindowTest::TearDown();
  }
  // The caller owns the new list until the history takes it by InsertRecordList; tests that remove
  // a list or never insert it delete it themselves.
  static pq::RecordList* NewList(const char* name) {
    auto* list = new pq::RecordList;
    list->name = name;
    return list;
  }
  // What a tab shows (the toolkit reads it back from the tab's label).
  wxString Shown(std::size_t page) const { return tabs->GetPageText(page); }
  // Every tab's text in page order, so one comparison checks the names, the listening brackets and
  // the order together.
  std::vector<wxString> Titles() const {
    std::vector<wxString> out;
    for (std::size_t i = 0; i < tabs->GetPageCount(); ++i) out.push_back(Shown(i));
    return out;
  }
  pq::History history;
  pq::RecordList* work = nullptr;
  HistoryWindow* tabs = nullptr;
};
using Titles_t = std::vector<wxString>;

// Only the listening list, Main, is shown in brackets. Indices -1 and 3 fall outside the three
// pages and give null.
TEST_F(Tabs, StartBuildsAPagePerListInTheHistorysOrder) {
  EXPECT_EQ(tabs->GetName(), "notebook");
  EXPECT_EQ(tabs->GetPageCount(), 0u) << "nothing before Start";
  tabs->Start(OPT_MAIN_FRAME_TAB);
  EXPECT_EQ(Titles(), (Titles_t{"[Main]", "Work", "Search"}));
  for (int page = 0; page < 3; ++page) {
    RecordListWindow* list = tabs->GetRecordListWindow(page);
    ASSERT_NE(list, nullptr) << page;
    EXPECT_EQ(list->GetRecordList(), history.GetLists()[page]);
  }
  EXPECT_EQ(tabs->GetRecordListWindow(1)->GetItemCount(), 2);
  // The search tab holds the search window; its list window is the result.
  auto* search = dynamic_cast<SearchWindow*>(tabs->GetRecordListWindow(2)->GetParent());
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(tabs->GetRecordListWindow(2), search->GetResultWindow());
  EXPECT_EQ(tabs->GetRecordListWindow(-1), nullptr);
  EXPECT_EQ(tabs->GetRecordListWindow(3), nullptr);
}

// The stored tab is clamped into the pages: 7 gives the last page, 2; -2 gives 0; 1 and 2 stand.
// SaveSelection then writes the current selection, 1, back under the same option. Each window is
// unregistered and deleted within its case.
TEST_F(Tabs, TheStoredTabIsSelectedWithinThePages) {
  struct Case {
    int stored;
    int selected;
  } cases[] = {{7, 2}, {-2, 0}, {1, 1}, {2, 2}};
  for (const Case& c : cases) {
    SetOption(OPT_FLOATING_TAB, c.stored);
    auto* other = new HistoryWindow(&history, frame);
    other->Start(OPT_FLOATING_TAB);
    EXPECT_EQ(other->GetSelection(), c.selected) << c.stored;
    EXPECT_EQ(other->GetCurrentRecordListWindow(), other->GetRecordListWindow(c.selected));
    other->SetSelection(1);
    other->SaveSelection(OPT_FLOATING_TAB);
    EXPECT_EQ(OptionValue<int>(OPT_FLOATING_TAB, -1), 1);
    other->Unregister();
    delete other;
  }
}

// With no pages, SaveSelection stores 0 and not the 3 stored before.
TEST_F(Tabs, AHistoryWithoutListsSelectsNothing) {
  pq::History empty;
  auto* none = new HistoryWindow(&empty, frame);
  SetOption(OPT_POPUP_TAB, 3);
  none->Start(OPT_POPUP_TAB);
  EXPECT_EQ(none->GetPageCount(), 0u);
  EXPECT_EQ(none->GetCurrentRecordListWindow(), nullptr);
  none->SaveSelection(OPT_POPUP_TAB);
  EXPECT_EQ(OptionValue<int>(OPT_POPUP_TAB, -1), 0);
  delete none;  // still registered: the destructor leaves the history's observers
  // This insertion notifies the history's observers, so it would reach the deleted window had its
  // destructor not left them.
  empty.InsertRecordList(NewList("later"), 0);
}

// An insertion at 0 and one at 4, the end after the first, land as pages at the same positions, so
// pages keep the history's order.
TEST_F(Tabs, InsertedListsGetTheirPage) {
  tabs->Start(OPT_MAIN_FRAME_TAB);
  ASSERT_TRUE(history.InsertRecordList(NewList("First"), 0));
  ASSERT_TRUE(history.InsertRecordList(NewList("R&D"), 4));
  EXPECT_EQ(Titles(), (Titles_t{"First", "[Main]", "Work", "Search", "R&D"}));
  EXPECT_EQ(tabs->GetRecordListWindow(4)->GetRecordList(), history.GetLists()[4]);
  // An index past the pages (the window was started late, say) appends.
  std::unique_ptr<pq::RecordList> stray(NewList("Stray"));
  // Called directly with a list the history does not hold; index 99 is past the five pages, so the
  // page lands at 5.
  tabs->OnRecordListInserted(stray.get(), 99);
  EXPECT_EQ(Shown(5), "Stray");
  // Detaching the window before `stray` frees its list at the end of the test leaves the window no
  // pointer to a freed list.
  tabs->GetRecordListWindow(5)->SetRecordList(nullptr);
}

// The test still owns `work` after the removal and deletes it at the end.
TEST_F(Tabs, ARemovedListsPageGoesAfterItsWindowLetGoOfTheList) {
  tabs->Start(OPT_MAIN_FRAME_TAB);
  RecordListWindow* shown = tabs->GetRecordListWindow(1);
  // Seen as the page goes, while its children, the list window among them,
  // are still whole (the window's own destruction notice comes once it is
  // no longer a list window).
  wxWindow* page = tabs->GetPage(1);
  ASSERT_EQ(shown->GetParent(), page);
  // Starts true, so if the page's destroy event were never seen the expectation would fail.
  bool boundAtDestruction = true;
  // The event object is compared so that only the page's own destruction records the flag; Skip
  // lets the toolkit's handling go on.
  page->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
    if (e.GetEventObject() == page) boundAtDestruction = shown->GetRecordList() != nullptr;
    e.Skip();
  });
  history.RemoveRecordList(work, false);
  EXPECT_FALSE(boundAtDestruction);
  EXPECT_EQ(Titles(), (Titles_t{"[Main]", "Search"}));
  // A notice from the removed list would go to a destroyed window if anything still followed it;
  // DispatchPending delivers any such notice.
  work->AddRecord(MakeRecord("after"));  // nobody follows it any more
  DispatchPending();
  delete work;
}

// A rename shows after NotifyRecordListChanged. SetMainList moves the brackets from Main to the
// new listening list, and GetPageTitle with true brackets any list.
TEST_F(Tabs, RenamesAndTheListeningListRetitleTheirTabs) {
  tabs->Start(OPT_MAIN_FRAME_TAB);
  work->name = "Work & Notes";
  history.NotifyRecordListChanged(work);
  EXPECT_EQ(Shown(1), "Work & Notes") << "an '&' shows as it stands";
  history.SetMainList(work);
  EXPECT_EQ(Titles(), (Titles_t{"Main", "[Work & Notes]", "Search"}));
  history.GetMainList()->name = "Renamed";
  history.NotifyRecordListChanged(history.GetMainList());
  EXPECT_EQ(Shown(1), "[Renamed]");
  EXPECT_EQ(HistoryWindow::GetPageTitle(*history.GetLists()[0], true), "[Main]");
}

// Once unregistered, an insertion into the history leaves the page count at 3.
TEST_F(Tabs, AfterUnregisterTheHistoryIsNoLongerFollowed) {
  tabs->Start(OPT_MAIN_FRAME_TAB);
  tabs->Unregister();
  EXPECT_EQ(tabs->GetHistory(), nullptr);
  history.InsertRecordList(NewList("unseen"), 0);
  EXPECT_EQ(tabs->GetPageCount(), 3u);
}

// A history window in a frame not shown yet: its pages' windows are made
// when they show or are asked for, and then behave as those made at once.
class LatePages : public Tabs {
 protected:
  // The frame is hidden before Start, so no page is shown yet and none has its content made.
  // Stored tab 0 makes Main the selected page.
  void SetUp() override {
    Tabs::SetUp();
    frame->Hide();
    Fill(*history.GetMainList(), {"m1", "m2", "m3"});
    SetOption(OPT_MAIN_FRAME_TAB, 0);
    tabs->Start(OPT_MAIN_FRAME_TAB);
  }
  // Every page is taken as a HistoryPage, whose content stays null until it is made.
  bool Made(std::size_t page) const {
    return dynamic_cast<HistoryPage*>(tabs->GetPage(page))->GetContent() != nullptr;
  }
};

TEST_F(LatePages, APageIsMadeWhenItFirstShows) {
  EXPECT_EQ(Titles(), (Titles_t{"[Main]", "Work", "Search"})) << "every tab is there at once";
  EXPECT_FALSE(Made(0) || Made(1) || Made(2)) << "nothing shows yet";
  frame->Show();
  EXPECT_TRUE(Made(0)) << "the selected page shows with the frame";
  EXPECT_FALSE(Made(1) || Made(2));
  tabs->SetSelection(2);
  EXPECT_TRUE(Made(2));
  EXPECT_FALSE(Made(1));
  // Asked for, a page that never showed is made too.
  RecordListWindow* work = tabs->GetRecordListWindow(1);
  ASSERT_NE(work, nullptr);
  EXPECT_TRUE(Made(1));
  EXPECT_EQ(work->GetRecordList(), history.GetLists()[1]);
}

// The list changes before its page is made: w0 added and the listening mark moved. Once made, the
// page shows w0, w1 and w2, three rows, and after w-1 it shows four.
TEST_F(LatePages, ALatePageShowsAndFollowsItsListAsItIsThen) {
  work->AddRecord(MakeRecord("w0"));
  history.SetMainList(work);
  EXPECT_EQ(Titles(), (Titles_t{"Main", "[Work]", "Search"})) << "the listening mark, before the page is made";
  frame->Show();
  tabs->SetSelection(1);
  RecordListWindow* late = tabs->GetRecordListWindow(1);
  EXPECT_EQ(late->GetItemCount(), 3);
  EXPECT_EQ(Titles(), (Titles_t{"Main", "[Work]", "Search"}));
  work->AddRecord(MakeRecord("w-1"));
  DispatchPending();
  EXPECT_EQ(late->GetItemCount(), 4) << "it follows its list from then on";
  history.SetMainList(history.GetLists()[0]);
  EXPECT_EQ(Titles(), (Titles_t{"[Main]", "Work", "Search"}));
}

// Two windows follow the same history, and each makes its own list window for page 1 late. A
// selected row is kept per window, even across a change of tab.
TEST_F(LatePages, EachWindowKeepsItsOwnSelectionOnALatePage) {
  frame->Show();
  auto* other = new wxFrame(nullptr, wxID_ANY, "other", wxPoint(460, 20), wxSize(320, 320));
  // `second` lives in `other`, so deleting that frame at the end deletes it, after it has been
  // unregistered.
  auto* second = new HistoryWindow(&history, other);
  other->SendSizeEvent();
  second->Start(OPT_POPUP_TAB);
  other->Show();
  tabs->SetSelection(1);
  second->SetSelection(1);  // made late in both windows
  tabs->GetRecordListWindow(1)->SelectRow(0);
  second->GetRecordListWindow(1)->SelectRow(1);
  tabs->SetSelection(0);
  tabs->SetSelection(1);
  EXPECT_EQ(tabs->GetRecordListWindow(1)->GetSelectedRow(), 0) << "kept across a change of tab";
  EXPECT_EQ(second->GetRecordListWindow(1)->GetSelectedRow(), 1);
  second->Unregister();
  delete other;
}

// The late page must have a drop target. Dropping Main's row 1, m2, below Work's rows appends it
// to Work and moves it out of Main.
TEST_F(LatePages, ALatePageTakesDroppedRecords) {
  frame->Show();
  DispatchPending();
  tabs->SetSelection(1);
  DispatchPending();
  RecordListWindow* late = tabs->GetRecordListWindow(1);
  ASSERT_NE(late->GetDropTarget(), nullptr);
  ASSERT_TRUE(lists_test::DragAndDrop(*history.GetMainList(), 1, late, lists_test::BelowTheRows(late)));
  EXPECT_EQ(lists_test::Texts(*work), (lists_test::Lines{"w1", "w2", "m2"}));
  EXPECT_EQ(lists_test::Texts(*history.GetMainList()), (lists_test::Lines{"m1", "m3"}));
}

// After the removal, page 1 is Search, and the made page shows that list, not the removed one.
TEST_F(LatePages, AListRemovedBeforeItsPageShowedLeavesNothingBehind) {
  history.RemoveRecordList(work, false);
  EXPECT_EQ(Titles(), (Titles_t{"[Main]", "Search"}));
  frame->Show();
  tabs->SetSelection(1);
  EXPECT_EQ(tabs->GetRecordListWindow(1)->GetRecordList(), history.GetLists()[1]);
  delete work;
}

}  // namespace
