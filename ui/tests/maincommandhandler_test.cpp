// The record commands on the list a history window shows: each command's
// enable rule on an empty list, a list with rows and the search list; what
// each does; the record menu; sending to another computer; the drag.
#include "maincommandhandler.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include <wx/checkbox.h>
#include <wx/stattext.h>

#include "commands.h"
#include "commands_fixture.h"
#include "dialog_test_util.h"
#include "dlgmgr.h"
#include "dropsource.h"
#include "hostnamedlg.h"
#include "multipaster.h"
#include "platform/clipformats.h"
#include "platform/desktop.h"
#include "platform/sim/clipboard.h"
#include "pq/dataobject.h"
#include "pq/item.h"
#include "selectrecorddlg.h"
#include "sendmenu.h"
#include "send_fixture.h"

namespace {

using commands_test::Find;
using commands_test::Ids;
using commands_test::MenuRecorder;
using commands_test::PasteRecorder;
using lists_test::Lines;
using lists_test::Texts;

using RecordCommands = commands_test::Commands;

// The state the update-UI handlers see.
enum class Shown { kEmptyList, kRowsNoneSelected, kFirstRow, kMiddleRow, kLastRow, kSearchHit };

TEST_F(RecordCommands, EachCommandIsEnabledOnlyWhenItsTargetIsThere) {
  // With "a" every Main record is a hit, so the search page has three rows to select.
  lists_test::SearchNow(Search(), "a");  // every record of Main a hit
  DispatchPending();
  // Every window's selection is cleared first (-1 means all items), so a row selected in an
  // earlier case cannot leak into the next.
  auto show = [&](Shown state) {
    for (int page : {kMain, kWork, kSearch}) Window(page)->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    switch (state) {
      case Shown::kEmptyList: ShowPage(kWork); break;
      case Shown::kRowsNoneSelected: ShowPage(kMain); break;
      case Shown::kFirstRow: Select(kMain, 0); break;
      case Shown::kMiddleRow: Select(kMain, 1); break;
      case Shown::kLastRow: Select(kMain, 2); break;
      case Shown::kSearchHit: Select(kSearch, 1); break;
    }
  };
  const int commands[] = {wxID_COPY,         wxID_PASTE,    wxID_DELETE,       ID_MULTIPLE_PASTE,  ID_PASTE_ALL,
                          ID_MULTIPLE_DELETE, ID_DELETE_ALL, ID_RECORD_MOVE_UP, ID_RECORD_MOVE_DOWN};
  // Read down the table: with rows but none selected only the whole-list commands are on; the
  // first row cannot move up and the last cannot move down; the search list refuses multiple
  // delete and delete all.
  struct Case {
    Shown state;
    const char* what;
    bool enabled[9];  // in the order of `commands`
  } cases[] = {
      //                                   copy paste del  mpaste pall  mdel  dall  up    down
      {Shown::kEmptyList, "empty list", {false, false, false, false, false, false, false, false, false}},
      {Shown::kRowsNoneSelected, "no selection", {false, false, false, true, true, true, true, false, false}},
      {Shown::kFirstRow, "first row", {true, true, true, true, true, true, true, false, true}},
      {Shown::kMiddleRow, "middle row", {true, true, true, true, true, true, true, true, true}},
      {Shown::kLastRow, "last row", {true, true, true, true, true, true, true, true, false}},
      {Shown::kSearchHit, "search list", {true, true, true, true, true, false, false, true, true}},
  };
  for (const Case& c : cases) {
    show(c.state);
    // `enabled` has nine entries, one per member of `commands`, in the same order.
    for (std::size_t i = 0; i < std::size(commands); ++i)
      EXPECT_EQ(Enabled(commands[i]), c.enabled[i]) << c.what << ": " << CommandLabel(commands[i]);
  }
}

// Of 60 records, the last is selected while the view stays at the top, so the row-level commands
// stay disabled until the row is scrolled into view. DispatchPending after each step lets the
// window lay out before Enabled asks.
TEST_F(RecordCommands, CopyPasteAndDeleteAreDisabledForASelectedRowOutOfView) {
  for (int i = 0; i < 60; ++i) Main().AddRecord(commands_test::TextRecord("r" + std::to_string(i)));
  DispatchPending();
  RecordListWindow* window = Window(kMain);
  window->EnsureVisible(0);
  DispatchPending();
  const long last = window->GetItemCount() - 1;
  window->SetItemState(last, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);  // not scrolled to
  DispatchPending();
  for (int id : {wxID_COPY, wxID_PASTE, wxID_DELETE}) EXPECT_FALSE(Enabled(id)) << CommandLabel(id);
  window->EnsureVisible(last);
  DispatchPending();
  for (int id : {wxID_COPY, wxID_PASTE, wxID_DELETE}) EXPECT_TRUE(Enabled(id)) << CommandLabel(id);
}

TEST_F(RecordCommands, CopyPasteAndDeleteAreDisabledForAHalfVisibleBottomRow) {
  for (int i = 0; i < 60; ++i) Main().AddRecord(commands_test::TextRecord("r" + std::to_string(i)));
  DispatchPending();
  RecordListWindow* window = Window(kMain);
  window->EnsureVisible(0);
  DispatchPending();
  // The row the bottom edge cuts; the frame grows by half a row when the
  // edge falls between two.
  auto cut = [&] {
    const int bottom = window->GetClientSize().y;
    for (long row = 0; row < window->GetItemCount(); ++row) {
      wxRect rect;
      if (window->GetItemRect(row, rect) && rect.GetTop() < bottom && rect.GetBottom() >= bottom) return row;
    }
    return -1L;
  };
  long row = cut();
  if (row < 0) {
    wxRect first;
    ASSERT_TRUE(window->GetItemRect(0, first));
    wxWindow* top = wxGetTopLevelParent(window);
    top->SetSize(top->GetSize() + wxSize(0, first.height / 2));
    DispatchPending();
    row = cut();
  }
  ASSERT_GE(row, 0) << "no row half in view";
  window->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  DispatchPending();
  for (int id : {wxID_COPY, wxID_PASTE, wxID_DELETE}) EXPECT_FALSE(Enabled(id)) << CommandLabel(id);
  // The row above the cut one is fully in view, so the same three commands turn on.
  window->SetItemState(row - 1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  DispatchPending();
  for (int id : {wxID_COPY, wxID_PASTE, wxID_DELETE}) EXPECT_TRUE(Enabled(id)) << CommandLabel(id) << " row above";
}

// The fixture's Main holds Alpha, Beta, Gamma. Paste sends Beta and moves it to the front. Copy
// puts Gamma on the simulated clipboard and leaves the order alone. Delete removes the front
// record without a message box.
TEST_F(RecordCommands, PasteCopyAndDeleteActOnTheSelectedRecord) {
  PasteRecorder pastes;
  Select(kMain, 1);
  Command(wxID_PASTE);
  EXPECT_EQ(pastes.texts, Lines{"Beta"});
  EXPECT_EQ(pastes.lists, std::vector<pq::RecordList*>{&Main()});
  EXPECT_EQ(Texts(Main()), (Lines{"Beta", "Alpha", "Gamma"})) << "Main moves a pasted record to the front";

  Select(kMain, 2);
  Command(wxID_COPY);
  std::wstring text;
  ASSERT_TRUE(platform::sim::ClipboardText(&text));
  EXPECT_EQ(text, L"Gamma");
  EXPECT_EQ(Texts(Main()), (Lines{"Beta", "Alpha", "Gamma"}));

  MessageBoxRecorder boxes;
  Select(kMain, 0);
  Command(wxID_DELETE);
  EXPECT_EQ(Texts(Main()), (Lines{"Alpha", "Gamma"}));
  EXPECT_TRUE(boxes.boxes.empty()) << "no question";
}

// The recorder would answer yes to any box, so a box that showed would change something; with
// nothing selected on Main and no rows on Work, every command here leaves the lists, the pastes
// and the boxes untouched.
TEST_F(RecordCommands, WithoutTheirTargetTheCommandsDoNothingAndSayNothing) {
  PasteRecorder pastes;
  MessageBoxRecorder boxes(wxYES);
  ShowPage(kMain);  // rows, none selected
  for (int id : std::initializer_list<int>{wxID_PASTE, wxID_COPY, wxID_DELETE, ID_RECORD_MOVE_UP, ID_RECORD_MOVE_DOWN, ID_MOVE_TO_LIST_FIRST + 1,
                 ID_SEND_RECORD_FIRST, ID_SEND_RECORD_OTHER})
    Command(id);
  ShowPage(kWork);  // no rows
  Command(ID_PASTE_ALL);
  EXPECT_EQ(Texts(Main()), (Lines{"Alpha", "Beta", "Gamma"}));
  EXPECT_TRUE(pastes.texts.empty());
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(DlgMgr::CurrentDialog(), nullptr);
}

// The question goes to a yes/no box with no parent. No keeps Work's two records and yes clears
// them.
TEST_F(RecordCommands, DeleteAllAsksAndOnlyYesClearsTheList) {
  commands_test::FillWithItems(*work, {"w1", "w2"});
  for (int answer : {wxNO, wxYES}) {
    MessageBoxRecorder boxes(answer);
    ShowPage(kWork);
    Command(ID_DELETE_ALL);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].message, "Do you really want to delete all of the clipboard records from list: Work?");
    EXPECT_EQ(boxes.boxes[0].caption, "Pastiq");
    EXPECT_EQ(boxes.boxes[0].style & (wxYES_NO | wxOK | wxCANCEL), wxYES_NO);
    EXPECT_EQ(boxes.boxes[0].parent, nullptr);
    EXPECT_EQ(work->GetCount(), answer == wxYES ? 0u : 2u);
  }
}

// Even answered yes, neither command asks or opens a dialog on the search page, and its three hits
// remain.
TEST_F(RecordCommands, TheWholeListDeletionsLeaveTheSearchListAlone) {
  lists_test::SearchNow(Search(), "a");
  DispatchPending();
  MessageBoxRecorder boxes(wxYES);
  ShowPage(kSearch);
  Command(ID_DELETE_ALL);
  Command(ID_MULTIPLE_DELETE);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(DlgMgr::CurrentDialog(), nullptr);
  EXPECT_EQ(Search().GetCount(), 3u);
}

// The first pass leaves the dialog unconfirmed and nothing is deleted. The second selects rows 2
// and 0, Gamma and Alpha, and presses OK, leaving Beta. The prompt is read from the dialog's
// static text.
TEST_F(RecordCommands, MultipleDeleteRemovesTheRecordsChosenInTheSelectionDialog) {
  for (bool confirm : {false, true}) {
    std::string prompt;
    ShowPage(kMain);
    commands_test::WhenShown<SelectRecordDlg>([&](SelectRecordDlg& dialog) {
      for (wxWindow* child : dialog.GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child)) {
          wxString label = text->GetLabel();
          label.Replace("\n", " ");  // wrapped to the dialog's width
          prompt = label.utf8_string();
        }
      for (long row : {2L, 0L}) dialog.GetListWindow()->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
      if (confirm) PressOK(dialog);
    });
    Command(ID_MULTIPLE_DELETE);
    EXPECT_EQ(prompt, "Please select the records that will be deleted");
    EXPECT_EQ(Texts(Main()), confirm ? Lines{"Beta"} : (Lines{"Alpha", "Beta", "Gamma"}));
  }
}

// The dialog is parented on the history window and shows the current list; choosing row 1 pastes
// Beta alone. Paste all then pastes the three texts joined with no separator, as one paste.
TEST_F(RecordCommands, MultiplePasteShowsTheDialogOverTheCurrentListAndPasteAllPastesItAtOnce) {
  PasteRecorder pastes;
  pq::RecordList* shownList = nullptr;
  wxWindow* parent = nullptr;
  ShowPage(kMain);
  commands_test::WhenShown<MultiPaster>([&](MultiPaster& dialog) {
    shownList = dialog.GetListWindow()->GetRecordList();
    parent = dialog.GetParent();
    dialog.GetListWindow()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    PressOK(dialog);
  });
  Command(ID_MULTIPLE_PASTE);
  EXPECT_EQ(shownList, &Main());
  EXPECT_EQ(parent, tabs);
  EXPECT_EQ(pastes.texts, Lines{"Beta"});

  pastes.texts.clear();
  Command(ID_PASTE_ALL);
  EXPECT_EQ(pastes.texts, Lines{"AlphaBetaGamma"});
  EXPECT_EQ(DlgMgr::CurrentDialog(), nullptr) << "at once: no dialog";
}

// Main is refilled for each case so the cases stay independent. Moving from an edge outward, up
// from row 0 or down from row 2, changes nothing. The selected row number stays the same while the
// moved record leaves it: after Beta moves up, row 1 holds Alpha.
TEST_F(RecordCommands, MoveUpAndDownSwapWithTheNeighbourAndTheSelectionStaysOnItsRow) {
  struct Case {
    long row;
    int command;
    Lines result;
  } cases[] = {
      {1, ID_RECORD_MOVE_UP, {"Beta", "Alpha", "Gamma"}},   {1, ID_RECORD_MOVE_DOWN, {"Alpha", "Gamma", "Beta"}},
      {0, ID_RECORD_MOVE_UP, {"Alpha", "Beta", "Gamma"}},   {2, ID_RECORD_MOVE_DOWN, {"Alpha", "Beta", "Gamma"}},
      {0, ID_RECORD_MOVE_DOWN, {"Beta", "Alpha", "Gamma"}}, {2, ID_RECORD_MOVE_UP, {"Alpha", "Gamma", "Beta"}},
  };
  for (const Case& c : cases) {
    Main().Clear();
    commands_test::FillWithItems(Main(), {"Alpha", "Beta", "Gamma"});
    DispatchPending();
    Select(kMain, c.row);
    Command(c.command);
    EXPECT_EQ(Texts(Main()), c.result) << c.row << " " << CommandLabel(c.command);
    EXPECT_EQ(Window(kMain)->GetSelectedRow(), c.row);
  }
}

// A limit of 2 under three records: both moves keep all three.
TEST_F(RecordCommands, AMoveNeverDropsARecordOfAListOverItsLimit) {
  Main().maxRecords = 2;  // holds three: more than its limit
  Select(kMain, 1);
  Command(ID_RECORD_MOVE_UP);
  EXPECT_EQ(Texts(Main()), (Lines{"Beta", "Alpha", "Gamma"}));
  Command(ID_RECORD_MOVE_DOWN);
  EXPECT_EQ(Texts(Main()), (Lines{"Beta", "Gamma", "Alpha"}));
}

// Beta goes to the front of Work, and row 1 of Main, now Gamma, stays selected.
TEST_F(RecordCommands, MoveToListPutsTheRecordAtTheFrontOfTheOtherListButNeverIntoOrOutOfASearchList) {
  commands_test::FillWithItems(*work, {"w1"});
  Select(kMain, 1);
  Command(ID_MOVE_TO_LIST_FIRST + kWork);
  EXPECT_EQ(Texts(Main()), (Lines{"Alpha", "Gamma"}));
  EXPECT_EQ(Texts(*work), (Lines{"Beta", "w1"}));
  EXPECT_EQ(Window(kMain)->GetSelectedRow(), 1) << "the selection keeps its row";

  // Refused: the list itself, the search list, a position past the lists,
  // and the search list as the source.
  for (int position : std::initializer_list<int>{kMain, kSearch, 3, 999}) Command(ID_MOVE_TO_LIST_FIRST + position);
  lists_test::SearchNow(Search(), "a");
  DispatchPending();
  Select(kSearch, 0);
  Command(ID_MOVE_TO_LIST_FIRST + kWork);
  EXPECT_EQ(Texts(Main()), (Lines{"Alpha", "Gamma"}));
  EXPECT_EQ(Texts(*work), (Lines{"Beta", "w1"}));
  EXPECT_EQ(Search().GetCount(), 3u) << "the hits stay";
}

TEST_F(RecordCommands, AMoveToAnotherListNeverLosesTheRecordEvenWithTheHistoryPastItsBound) {
  // A history file read at start may hold more than the bound lets grow.
  pq::History::SetContentLimit(history.StoredSize() / 2);
  Select(kMain, 1);
  Command(ID_MOVE_TO_LIST_FIRST + kWork);
  // The limit is static, so it is restored right after the command, before the checks, and later
  // tests see the default.
  pq::History::SetContentLimit(pq::History::kDefaultContentLimit);
  EXPECT_EQ(Texts(Main()), (Lines{"Alpha", "Gamma"}));
  EXPECT_EQ(Texts(*work), (Lines{"Beta"}));
}

// Q&A sits at position 2, so the move submenu offers positions 1 and 2 and leaves out Main, the
// source, and Search. Menu labels double each '&' while help texts keep a single one. Remembered
// hosts come in the order added, as host:port, before Other Computer; zeros in the ids are
// separators.
TEST_F(RecordCommands, TheRecordMenuOffersTheRecordCommandsTheOtherListsAndTheRememberedHosts) {
  settings.config.AddHost("laptop", 45689);
  settings.config.AddHost("R&D", 80);
  auto* rnd = new pq::RecordList;
  rnd->name = "Q&A";
  history.InsertRecordList(rnd, 2);  // Main, Work, Q&A, Search
  DispatchPending();
  ShowPage(kMain);
  MenuRecorder menus;
  RightClickRow(1);
  ASSERT_EQ(menus.shown.size(), 1u);
  EXPECT_EQ(menus.windows[0], tabs) << "popped up on the history window";
  EXPECT_EQ(Window(kMain)->GetSelectedRow(), 1) << "the clicked row is selected";
  const commands_test::Menu& menu = menus.Last();
  EXPECT_EQ(Ids(menu), (std::vector<int>{wxID_COPY, wxID_PASTE, wxID_DELETE, 0, ID_RECORD_MOVE_UP, ID_RECORD_MOVE_DOWN,
                                         ID_MOVE_TO_LIST_MENU, 0, ID_SEND_RECORD_MENU}));
  for (int id : {wxID_COPY, wxID_PASTE, wxID_DELETE}) EXPECT_TRUE(Find(menu, id)->hasBitmap);
  EXPECT_EQ(Find(menu, wxID_COPY)->label, "&Copy");
  EXPECT_EQ(Find(menu, ID_RECORD_MOVE_UP)->label, "Move &Up");
  EXPECT_EQ(Find(menu, ID_RECORD_MOVE_DOWN)->label, "Move &Down");

  const commands_test::MenuItem* moveTo = Find(menu, ID_MOVE_TO_LIST_MENU);
  EXPECT_EQ(moveTo->label, "Move &To List:");
  EXPECT_EQ(moveTo->help, "Move the record to other list");
  EXPECT_TRUE(moveTo->enabled);
  EXPECT_EQ(Ids(moveTo->submenu), (std::vector<int>{ID_MOVE_TO_LIST_FIRST + 1, ID_MOVE_TO_LIST_FIRST + 2}));
  EXPECT_EQ(moveTo->submenu[0].label, "Work");
  EXPECT_EQ(moveTo->submenu[0].help, "Move the record to list: Work");
  EXPECT_EQ(moveTo->submenu[1].label, "Q&&A") << "an ampersand shows as it stands";
  EXPECT_EQ(moveTo->submenu[1].help, "Move the record to list: Q&A");

  const commands_test::MenuItem* send = Find(menu, ID_SEND_RECORD_MENU);
  EXPECT_EQ(send->label, "&Send Record To:");
  EXPECT_EQ(send->help, "Send the record to other computer");
  EXPECT_EQ(Ids(send->submenu),
            (std::vector<int>{ID_SEND_RECORD_FIRST, ID_SEND_RECORD_FIRST + 1, ID_SEND_RECORD_OTHER}));
  EXPECT_EQ(send->submenu[0].label, "laptop:45689");
  EXPECT_EQ(send->submenu[0].help, "Send the record to: laptop:45689");
  EXPECT_EQ(send->submenu[1].label, "R&&D:80");
  EXPECT_EQ(send->submenu[2].label, "&Other Computer...");
  EXPECT_EQ(send->submenu[2].help, "Send the record to other computer");
  history.RemoveRecordList(rnd, true);
}

// The cases share one fixture, so the search from the third case is still in place when the fourth
// removes Work. The move submenu is absent on the search list and present but disabled when no
// other list is left.
TEST_F(RecordCommands, TheRecordMenusItemsFollowTheirRules) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    int page;
    long row;
    bool up, down;
    int moveTo;  // 1 present and enabled, 0 present and disabled, -1 absent
  } cases[] = {
      {"first row", [] {}, kMain, 0, false, true, 1},
      {"last row", [] {}, kMain, 2, true, false, 1},
      {"search list", [&] { lists_test::SearchNow(Search(), "a"); }, kSearch, 1, true, true, -1},
      {"no other list", [&] { history.RemoveRecordList(work, true); }, kMain, 1, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    DispatchPending();
    ShowPage(c.page);
    MenuRecorder menus;
    RightClickRow(c.row);
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(Find(menus.Last(), ID_RECORD_MOVE_UP)->enabled, c.up);
    EXPECT_EQ(Find(menus.Last(), ID_RECORD_MOVE_DOWN)->enabled, c.down);
    const commands_test::MenuItem* moveTo = Find(menus.Last(), ID_MOVE_TO_LIST_MENU);
    if (c.moveTo < 0) {
      EXPECT_EQ(moveTo, nullptr);
    } else {
      ASSERT_NE(moveTo, nullptr);
      EXPECT_EQ(moveTo->enabled, c.moveTo == 1);
    }
    EXPECT_EQ(Ids(Find(menus.Last(), ID_SEND_RECORD_MENU)->submenu), std::vector<int>{ID_SEND_RECORD_OTHER})
        << "no remembered host: only the other computer";
  }
}

// Main has rows 0 to 2, so neither -1 nor 7 is a row and no menu pops up.
TEST_F(RecordCommands, AClickOffTheRowsShowsNoMenu) {
  MenuRecorder menus;
  ShowPage(kMain);
  RightClickRow(-1);
  RightClickRow(7);
  EXPECT_TRUE(menus.shown.empty());
}

// The recorder answers each menu with `choose`: Gamma goes to Work from row 2, and then Beta, on
// row 1 of the remaining Alpha, Beta, moves up.
TEST_F(RecordCommands, WhatIsChosenInTheRecordMenuReachesTheCommands) {
  MenuRecorder menus;
  ShowPage(kMain);
  menus.choose = ID_MOVE_TO_LIST_FIRST + kWork;
  RightClickRow(2);
  menus.choose = ID_RECORD_MOVE_UP;
  RightClickRow(1);
  EXPECT_EQ(menus.chosen, (std::vector<bool>{true, true}));
  EXPECT_EQ(Texts(Main()), (Lines{"Beta", "Alpha"}));
  EXPECT_EQ(Texts(*work), (Lines{"Gamma"}));
}

TEST_F(RecordCommands, ADragCarriesTheRecordItBeganOnAndItsList) {
  const RecordDrag* seen = nullptr;
  std::string text;
  pq::RecordList* list = nullptr;
  int flags = 0, drags = 0;
  // The loop stands in for the toolkit's drag: it records the current drag and its flags and
  // reports a move. The previous loop is put back before the checks.
  DropSource::DragLoop previous = DropSource::SetDragLoop([&](DropSource&, int f) {
    ++drags;
    seen = CurrentRecordDrag();
    if (seen) {
      text = seen->record->text;
      list = seen->list;
    }
    flags = f;
    return wxDragMove;
  });
  auto beginDrag = [&](long row) {
    RecordListWindow* window = tabs->GetCurrentRecordListWindow();
    wxListEvent event(wxEVT_LIST_BEGIN_DRAG, window->GetId());
    event.SetEventObject(window);
    event.SetIndex(row);
    window->GetEventHandler()->ProcessEvent(event);
  };
  ShowPage(kMain);
  beginDrag(-1);  // on no row, nothing selected: no drag
  EXPECT_EQ(drags, 0);
  Select(kMain, 2);
  beginDrag(2);
  EXPECT_EQ(drags, 1);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(text, "Gamma");
  EXPECT_EQ(list, &Main());
  // Begun on another row than the selected one (the toolkit's list reports
  // the drag before it moves its selection): the row under the pointer.
  beginDrag(0);
  DropSource::SetDragLoop(previous);
  EXPECT_EQ(drags, 2);
  EXPECT_EQ(text, "Alpha");
  EXPECT_EQ(tabs->GetCurrentRecordListWindow()->GetSelectedRow(), 0);
  EXPECT_EQ(flags & wxDrag_AllowMove, wxDrag_AllowMove);
  EXPECT_EQ(CurrentRecordDrag(), nullptr) << "the drag is over";
  EXPECT_EQ(Texts(Main()), (Lines{"Alpha", "Beta", "Gamma"})) << "the drop target moves, not the source";
}

// Another application that takes a dragged record gets every format the
// record has, as the desktop offers it: a picture-only record its picture
// (the simulated desktop names a format by its number or registered name).
TEST_F(RecordCommands, ADraggedRecordOffersEveryFormatItHas) {
  // One record with a 3 by 2 picture and an HTML block and no text; Release drops this test's
  // reference to the data object after SetItems.
  auto* d = new pq::DataObject;
  auto* bitmap = new pq::BitmapItem;
  wxImage image(3, 2);
  image.SetRGB(wxRect(0, 0, 3, 2), 10, 20, 30);
  bitmap->SetImage(image);
  d->Items().push_back(bitmap);
  auto* html = new pq::HtmlItem;
  html->SetBlock("<i>h</i>", 8);
  d->Items().push_back(html);
  auto picture = boost::make_shared<pq::Record>();
  ASSERT_TRUE(picture->SetItems(*d));
  d->Release();
  Main().AddRecord(picture);
  DispatchPending();

  std::map<std::string, std::string> offered;
  // Every format the drag's data object lists is collected with its bytes, keyed by the format's
  // id.
  DropSource::DragLoop previous = DropSource::SetDragLoop([&](DropSource& source, int) {
    wxDataObject* data = source.GetDataObject();
    std::vector<wxDataFormat> formats(data->GetFormatCount());
    data->GetAllFormats(formats.data());
    for (const wxDataFormat& f : formats) {
      std::string bytes(data->GetDataSize(f), '\0');
      data->GetDataHere(f, bytes.data());
      offered[f.GetId().utf8_string()] = bytes;
    }
    return wxDragCopy;
  });
  ShowPage(kMain);
  Select(kMain, 0);
  RecordListWindow* window = tabs->GetCurrentRecordListWindow();
  wxListEvent event(wxEVT_LIST_BEGIN_DRAG, window->GetId());
  event.SetEventObject(window);
  event.SetIndex(0);
  // A desktop is started for the drag, and stopped only if this test started it.
  const bool hadDesktop = platform::CurrentDesktop() != nullptr;
  ASSERT_NE(platform::StartDesktop(), nullptr);  // as the program has it
  window->GetEventHandler()->ProcessEvent(event);
  if (!hadDesktop) platform::StopDesktop();
  DropSource::SetDragLoop(previous);

  // A packed bitmap has a 40-byte header and then the pixels, 3 by 2 at 3 bytes each, so it is
  // longer than 58 bytes.
  const std::string dib = "CF_" + std::to_string(CF_DIB);
  ASSERT_EQ(offered.count(dib), 1u) << "the picture is not offered";
  EXPECT_GT(offered[dib].size(), 40u + 3 * 2 * 3) << "a packed bitmap of 3 x 2 pixels";
  EXPECT_EQ(offered.count("HTML Format"), 1u);
  EXPECT_EQ(offered.count("CF_" + std::to_string(CF_UNICODETEXT)), 0u) << "a record without text offers none";
  EXPECT_EQ(offered.count(RecordTagFormat().GetId().utf8_string()), 1u) << "our own lists still take it";
}

// "Other Computer..." of the record menu and of the tab menu: the host
// asked for is remembered only once its send has started, so a send that
// cannot start leaves nothing behind.
TEST_F(RecordCommands, AnotherComputerIsRememberedOnlyAfterItsSendStarted) {
  // The send callback records how many hosts are remembered when it runs. It sees none, so the
  // host is added only after the send has started.
  std::vector<std::size_t> hostsWhenSent;
  NetworkAddress sentTo;
  commands_test::WhenShown<HostnameDlg>([](HostnameDlg& dialog) {
    dialog.GetHostText()->SetValue("laptop");
    dialog.GetPortText()->SetValue("4000");
    PressOK(dialog);
  });
  SendToOtherComputer(tabs, [&](const NetworkAddress& to) {
    hostsWhenSent.push_back(settings.config.sendToHosts.size());
    sentTo = to;
  });
  EXPECT_EQ(hostsWhenSent, std::vector<std::size_t>{0}) << "remembered before the send";
  EXPECT_EQ(sentTo.GetHost(), "laptop");
  EXPECT_EQ(sentTo.port, 4000);
  ASSERT_EQ(settings.config.sendToHosts.size(), 1u);
  EXPECT_EQ(settings.config.sendToHosts[0].GetHost(), "laptop");
  EXPECT_EQ(settings.config.sendToHosts[0].port, 4000);
}

// Our records to another computer of ours on loopback.
class SendRecord : public RecordCommands {
 protected:
  // Gives the test another computer of ours on loopback, with an inbox to wait on.
  send_test::Computers computers;
};

// The first remembered host cannot be reached, so ID_SEND_RECORD_FIRST + 1 picks the loopback
// computer. Beta arrives there and Main keeps it. Index 5 names no remembered host; once the
// senders are done, the inbox still holds one record.
TEST_F(SendRecord, ToARememberedHostItLandsInTheListTheOtherComputerNamesForUs) {
  settings.config.AddHost("nowhere.invalid", 1);
  settings.config.AddHost(computers.OtherHost(), computers.OtherPort());
  Select(kMain, 1);
  Command(ID_SEND_RECORD_FIRST + 1);
  ASSERT_TRUE(computers.WaitForInbox(1));
  EXPECT_EQ(Texts(computers.Inbox()), Lines{"Beta"});
  EXPECT_EQ(Texts(Main()), (Lines{"Alpha", "Beta", "Gamma"}));
  Command(ID_SEND_RECORD_FIRST + 5);  // no such host: nothing
  ASSERT_TRUE(computers.WaitForSenders());
  EXPECT_EQ(computers.Inbox().GetCount(), 1u);
}

// The dialog is parented on the history window and opens with an empty host and the port 45689. No
// host is remembered when it asks; the one entered is remembered after the send, and Gamma
// arrives.
TEST_F(SendRecord, ToAnotherComputerTheHostIsAskedForAndRememberedAfterTheSendStarted) {
  std::size_t hostsWhenAsked = 99;
  wxString hostShown = "?", portShown;
  wxWindow* parent = nullptr;
  Select(kMain, 2);
  commands_test::WhenShown<HostnameDlg>([&](HostnameDlg& dialog) {
    parent = dialog.GetParent();
    hostShown = dialog.GetHostText()->GetValue();
    portShown = dialog.GetPortText()->GetValue();
    hostsWhenAsked = settings.config.sendToHosts.size();
    dialog.GetHostText()->SetValue(computers.OtherHost());
    dialog.GetPortText()->SetValue(wxString::Format("%d", computers.OtherPort()));
    PressOK(dialog);
  });
  Command(ID_SEND_RECORD_OTHER);
  EXPECT_EQ(parent, tabs);
  EXPECT_EQ(hostShown, "");
  EXPECT_EQ(portShown, "45689");
  EXPECT_EQ(hostsWhenAsked, 0u);
  ASSERT_EQ(settings.config.sendToHosts.size(), 1u);
  EXPECT_EQ(settings.config.sendToHosts[0].GetHost(), computers.OtherHost());
  EXPECT_EQ(settings.config.sendToHosts[0].port, computers.OtherPort());
  ASSERT_TRUE(computers.WaitForInbox(1));
  EXPECT_EQ(Texts(computers.Inbox()), Lines{"Gamma"});

  // The next menu lists it; a cancelled dialog sends nothing and remembers
  // nothing.
  MenuRecorder menus;
  RightClickRow(0);
  EXPECT_EQ(Find(menus.Last(), ID_SEND_RECORD_FIRST)->label,
            computers.OtherHost() + ":" + std::to_string(computers.OtherPort()));
  // The handler presses nothing, so the dialog is not confirmed: no host is added and nothing is
  // sent.
  commands_test::WhenShown<HostnameDlg>([](HostnameDlg&) {});
  Command(ID_SEND_RECORD_OTHER);
  EXPECT_EQ(settings.config.sendToHosts.size(), 1u);
  ASSERT_TRUE(computers.WaitForSenders());
  EXPECT_EQ(computers.Inbox().GetCount(), 1u);
}

}  // namespace
