// The tab menu of a history window: the menu of a right-clicked tab with its
// enable rules on the listening list, an empty list, the search list and a
// full history; inserting, removing, editing and listening; saving and
// loading record-list files; sending a list to another computer.
#include "historytabmenu.h"

#include <gtest/gtest.h>

#include <wx/utils.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/textctrl.h>

#include "appversion.h"
#include "commands.h"
#include "commands_fixture.h"
#include "dialog_test_util.h"
#include "filepicker.h"
#include "hostnamedlg.h"
#include "recordlistpropertydlg.h"
#include "sandbox.h"
#include "send_fixture.h"

namespace fs = std::filesystem;

namespace {

using commands_test::Find;
using commands_test::Ids;
using commands_test::MenuRecorder;
using commands_test::WhenShown;
using lists_test::Lines;
using lists_test::Texts;

// Answers the file pickers while it lives with `answer`, and keeps what they
// were asked.
class PickerRecorder {
 public:
  // Installs a handler that records each request and returns `answer`, and keeps the handler that
  // SetFilePickerHandler hands back so the destructor can reinstate it; the tests use an empty
  // answer as a cancelled picker.
  explicit PickerRecorder(wxString answer)
      : previous(SetFilePickerHandler([this, answer](const FilePickerRequest& request) {
          requests.push_back(request);
          return answer;
        })) {}
  // Puts back the handler that was active at construction, so recorders created in nested scopes
  // unwind in reverse order to the handler in place before the first.
  ~PickerRecorder() { SetFilePickerHandler(previous); }
  // One entry per picker shown, in the order the pickers were asked, so a test reads [0] for the
  // first command and [1] for the next.
  std::vector<FilePickerRequest> requests;

 private:
  FilePickerHandler previous;
};

// Fixture for the tab menu tests. The members used below come from the commands fixture: `tabs`,
// `tabMenu`, `history`, `work`, `settings`, and the pages kMain, kWork and kSearch.
class TabMenu : public commands_test::Commands {
 protected:
  // No list file saved or loaded yet in this run.
  TabMenu() { HistoryTabMenu::ForgetListFolder(); }
  // Forgetting the folder again on teardown keeps a folder remembered in one test from changing
  // where the next test's pickers start; TheFilePickersAskForRecordListFiles expects the home
  // folder.
  ~TabMenu() override { HistoryTabMenu::ForgetListFolder(); }
  wxPoint TabPoint(int page) { return commands_test::TabPoint(tabs, page); }
  void RightUpAt(const wxPoint& at) { commands_test::RightUpOn(tabs, at); }
  // Right-clicks the tab of `page` and chooses `choose` (0: nothing) from its
  // menu; the menu as it was shown.
  commands_test::Menu RightClickTab(int page, int choose = 0) {
    // This recorder lives only for this call, so it captures only the menu this right-click shows
    // and, for a nonzero `choose`, picks that item by its id.
    MenuRecorder menus;
    menus.choose = choose;
    RightUpAt(TabPoint(page));
    // A right-click on a tab must show exactly one menu; the check does not stop the test, and the
    // return below gives an empty Menu when none was shown.
    EXPECT_EQ(menus.shown.size(), 1u);
    if (choose) {
      // `chosen` holds one flag per shown menu, so {true} means the single menu's item was picked;
      // otherwise the test names the command that could not be chosen.
      EXPECT_EQ(menus.chosen, std::vector<bool>{true}) << "could not choose " << choose;
    }
    return menus.shown.empty() ? commands_test::Menu() : menus.Last();
  }
  // Right-clicks the tab of `page` and, while its menu is open, sends
  // `command` whatever its item shows (as a key could).
  void SendWhileOpen(int page, int command) {
    MenuRecorder menus;
    // The command event is dispatched from inside the menu's loop without going through the menu
    // item, so the command handler's own checks are tested rather than the item's enabled state.
    menus.inside = [&] {
      wxCommandEvent event(wxEVT_MENU, command);
      event.SetEventObject(tabs);
      tabs->GetEventHandler()->ProcessEvent(event);
    };
    RightUpAt(TabPoint(page));
    EXPECT_EQ(menus.shown.size(), 1u);
  }
  std::vector<wxString> Titles() {
    std::vector<wxString> titles;
    // Page texts in page order; the listening list's title appears in brackets, as in "[Main]".
    for (std::size_t i = 0; i < tabs->GetPageCount(); ++i) titles.push_back(tabs->GetPageText(i));
    return titles;
  }
  // Each fixture makes a temporary folder for the list files its test saves and loads.
  fs::path folder = testing_sandbox::MakeTempDir("lists");
};
using Titles_t = std::vector<wxString>;

// The point 3 pixels in from the bottom-right corner of the client area lies on the page, not on a
// tab, so no menu shows and GetClickedTab stays -1.
TEST_F(TabMenu, ARightClickOnATabSelectsItAndShowsItsMenuAndOffATabShowsNothing) {
  MenuRecorder menus;
  RightUpAt(wxPoint(tabs->GetClientSize().x - 3, tabs->GetClientSize().y - 3));  // on the page, no tab
  EXPECT_TRUE(menus.shown.empty());
  EXPECT_EQ(tabMenu->GetClickedTab(), -1);

  // Read from inside the menu's loop, because once the menu closes the clicked tab reads -1 again.
  int clickedWhileOpen = -1;
  menus.inside = [&] { clickedWhileOpen = tabMenu->GetClickedTab(); };
  RightUpAt(TabPoint(kWork));
  ASSERT_EQ(menus.shown.size(), 1u);
  EXPECT_EQ(menus.windows[0], tabs);
  EXPECT_EQ(tabs->GetSelection(), kWork);
  EXPECT_EQ(clickedWhileOpen, kWork);
  EXPECT_EQ(tabMenu->GetClickedTab(), -1) << "only while the menu is open";
  // Work is empty, so the expected items stop at Properties and have no send submenu; lists with
  // records get one (see sendMenu in the next test).
  EXPECT_EQ(Ids(menus.Last()), (std::vector<int>{ID_LIST_LISTEN, ID_LIST_INSERT_BEFORE, ID_LIST_INSERT_AFTER,
                                                 ID_LIST_REMOVE, ID_LIST_SAVE, ID_LIST_LOAD, 0, ID_MULTIPLE_PASTE,
                                                 ID_PASTE_ALL, ID_MULTIPLE_DELETE, ID_DELETE_ALL, 0,
                                                 ID_LIST_PROPERTIES}))
      << "an empty list has no send menu";
  // Only the paste and delete items carry bitmaps; Listen has none.
  for (int id : {ID_MULTIPLE_PASTE, ID_PASTE_ALL, ID_MULTIPLE_DELETE, ID_DELETE_ALL})
    EXPECT_TRUE(Find(menus.Last(), id)->hasBitmap);
  EXPECT_FALSE(Find(menus.Last(), ID_LIST_LISTEN)->hasBitmap);
  EXPECT_EQ(Find(menus.Last(), ID_LIST_LISTEN)->label, "&Listen To Clipboard");
  EXPECT_EQ(Find(menus.Last(), ID_LIST_LISTEN)->help, "Observe the clipboard and record clips in the list.");
}

// Each case right-clicks one tab and checks all eleven items against that case's row; the send
// submenu must appear only where the row says so.
TEST_F(TabMenu, ItsItemsAreEnabledByTheListTheyActOn) {
  const int ids[] = {ID_LIST_LISTEN, ID_LIST_INSERT_BEFORE, ID_LIST_INSERT_AFTER, ID_LIST_REMOVE, ID_LIST_SAVE,
                     ID_LIST_LOAD,   ID_LIST_PROPERTIES,    ID_MULTIPLE_PASTE,    ID_PASTE_ALL,   ID_MULTIPLE_DELETE,
                     ID_DELETE_ALL};
  struct Case {
    const char* what;
    int page;
    // Eleven flags, one for each entry of `ids`; a mismatch reports the case and the command's
    // label.
    bool enabled[11];  // in the order of `ids`
    bool sendMenu;
  } cases[] = {
      //                  listen before after remove save  load  props mpaste pall  mdel  dall
      {"listening list", kMain, {false, true, true, false, true, true, true, true, true, true, true}, true},
      {"empty list", kWork, {true, true, true, true, false, true, true, false, false, false, false}, false},
      {"search list", kSearch, {false, true, true, false, true, false, true, true, true, false, false}, true},
  };
  // Searching for "a" before any menu opens gives the search list records, so its paste items and
  // send submenu are enabled; DispatchPending runs the queued events so the tabs reflect it.
  lists_test::SearchNow(Search(), "a");
  DispatchPending();
  for (const Case& c : cases) {
    const commands_test::Menu menu = RightClickTab(c.page);
    for (std::size_t i = 0; i < std::size(ids); ++i)
      EXPECT_EQ(Find(menu, ids[i])->enabled, c.enabled[i]) << c.what << ": " << CommandLabel(ids[i]);
    EXPECT_EQ(Find(menu, ID_SEND_LIST_MENU) != nullptr, c.sendMenu) << c.what;
  }
}

// Inserting at index 1 until GetMaxLists is reached fills the history; each new list is named
// after the count before its insert, so the fourth list is "L3".
TEST_F(TabMenu, WithAFullHistoryNeitherInsertIsOffered) {
  while (history.GetLists().size() < history.GetMaxLists()) {
    auto* list = new pq::RecordList;
    list->name = "L" + std::to_string(history.GetLists().size());
    ASSERT_TRUE(history.InsertRecordList(list, 1));
  }
  DispatchPending();
  const commands_test::Menu menu = RightClickTab(kMain);
  EXPECT_FALSE(Find(menu, ID_LIST_INSERT_BEFORE)->enabled);
  EXPECT_FALSE(Find(menu, ID_LIST_INSERT_AFTER)->enabled);
}

// Cancelling adds nothing, and each OK adds "New" on the chosen side of the clicked tab; inserting
// after the last tab puts it at the end.
TEST_F(TabMenu, InsertBeforeAndAfterAddAListNamedInItsDialogOnlyOnOK) {
  struct Case {
    int page;
    int command;
    bool confirm;
    Titles_t titles;
  } cases[] = {
      {kWork, ID_LIST_INSERT_BEFORE, false, {"[Main]", "Work", "Search"}},
      {kWork, ID_LIST_INSERT_BEFORE, true, {"[Main]", "New", "Work", "Search"}},
      {kMain, ID_LIST_INSERT_AFTER, true, {"[Main]", "New", "Work", "Search"}},
      {kSearch, ID_LIST_INSERT_AFTER, true, {"[Main]", "Work", "Search", "New"}},  // after the last: at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandLabel(c.command) + " " + std::to_string(c.page));
    // These are filled in from inside the dialog, because the dialog is gone by the time
    // RightClickTab returns.
    bool defaults = false;
    wxWindow* parent = nullptr;
    WhenShown<RecordListPropertyDlg>([&](RecordListPropertyDlg& dialog) {
      parent = dialog.GetParent();
      // A new list's dialog shows the list defaults: an empty name, a limit of "100", discard
      // checked and move-to-front unchecked.
      defaults = dialog.GetNameText()->GetValue().empty() && dialog.GetMaxText()->GetValue() == "100" &&
                 dialog.GetDiscardCheck()->GetValue() && !dialog.GetMoveToFrontCheck()->GetValue();
      // Unlike the Properties dialog below, this dialog is not the current dialog of DlgMgr.
      EXPECT_EQ(DlgMgr::CurrentDialog(), nullptr) << "shown by itself";
      dialog.GetNameText()->SetValue("New");
      if (c.confirm) PressOK(dialog);
    });
    RightClickTab(c.page, c.command);
    EXPECT_TRUE(defaults) << "a new list with the list defaults";
    EXPECT_EQ(parent, tabs);
    EXPECT_EQ(Titles(), c.titles);
    // Removing "New" restores Main, Work and Search before the next case, so every case's expected
    // titles start from the same three tabs.
    if (pq::RecordList* added = history.FindRecordList("New")) history.RemoveRecordList(added, true);
  }
}

// Once Work is removed, pages 0 and 1 are Main (listening) and Search, and the remove command must
// refuse both even when sent directly.
TEST_F(TabMenu, RemoveTakesAnyListButTheListeningAndTheSearchList) {
  RightClickTab(kWork, ID_LIST_REMOVE);
  EXPECT_EQ(Titles(), (Titles_t{"[Main]", "Search"}));
  EXPECT_EQ(history.FindRecordList("Work"), nullptr);
  // Cleared so that the fixture stops pointing at a list the history no longer holds.
  work = nullptr;
  // The command refuses them itself, whatever its item showed.
  for (int page : {0, 1}) SendWhileOpen(page, ID_LIST_REMOVE);
  EXPECT_EQ(Titles(), (Titles_t{"[Main]", "Search"}));
}

// Each pass types "R&D"; only the OK pass renames both the list and its tab, and both passes reach
// the dialog through DlgMgr.
TEST_F(TabMenu, PropertiesRetitleTheTabOnlyAfterOK) {
  for (bool confirm : {false, true}) {
    bool throughTheManager = false;
    WhenShown<RecordListPropertyDlg>([&](RecordListPropertyDlg& dialog) {
      throughTheManager = DlgMgr::CurrentDialog() == &dialog;
      dialog.GetNameText()->SetValue("R&D");
      if (confirm) PressOK(dialog);
    });
    RightClickTab(kWork, ID_LIST_PROPERTIES);
    EXPECT_TRUE(throughTheManager);
    EXPECT_EQ(work->GetName(), confirm ? "R&D" : "Work");
    // The tab shows the name exactly as typed, ampersand included.
    EXPECT_EQ(tabs->GetPageText(kWork), confirm ? "R&D" : "Work");
  }
}

// Listen moves the brackets from Main to Work; sent directly on the search tab, it leaves Work as
// the listening list.
TEST_F(TabMenu, ListenMakesTheListTheListeningOneButNeverTheSearchList) {
  RightClickTab(kWork, ID_LIST_LISTEN);
  EXPECT_EQ(history.GetMainList(), work);
  EXPECT_EQ(Titles(), (Titles_t{"Main", "[Work]", "Search"}));
  SendWhileOpen(kSearch, ID_LIST_LISTEN);
  EXPECT_EQ(history.GetMainList(), work);
}

// Both requests are recorded even though both pickers are cancelled, and cancelling shows no
// message box and leaves Work empty.
TEST_F(TabMenu, TheFilePickersAskForRecordListFiles) {
  PickerRecorder pickers("");  // cancelled: nothing happens
  MessageBoxRecorder boxes;
  RightClickTab(kMain, ID_LIST_SAVE);
  RightClickTab(kWork, ID_LIST_LOAD);
  ASSERT_EQ(pickers.requests.size(), 2u);
  const FilePickerRequest& save = pickers.requests[0];
  EXPECT_EQ(save.message, "Please select the file to save the records");
  EXPECT_EQ(save.defaultExtension, "pqs");
  EXPECT_EQ(save.wildcard, "Clipboard Record List Files (*.pqs)|*.pqs");
  // Save asks before overwriting an existing file and changes the working folder; Load below
  // accepts only an existing file.
  EXPECT_EQ(save.flags, wxFD_SAVE | wxFD_OVERWRITE_PROMPT | wxFD_CHANGE_DIR);
  EXPECT_EQ(save.parent, tabs);
  EXPECT_EQ(save.folder, wxGetHomeDir()) << "no list file yet: the home folder";
  // The suggested name is the list's name plus .pqs, derived as ListFileName is tested below.
  EXPECT_EQ(save.name, "Main.pqs");
  const FilePickerRequest& load = pickers.requests[1];
  EXPECT_EQ(load.message, "Please select the record list file to load");
  EXPECT_EQ(load.defaultExtension, "pqs");
  EXPECT_EQ(load.wildcard, save.wildcard);
  EXPECT_EQ(load.flags, wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_CHANGE_DIR);
  EXPECT_EQ(load.folder, wxGetHomeDir());
  // Load suggests no file name.
  EXPECT_EQ(load.name, "");
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(work->GetCount(), 0u);
}

// Once a list file was saved or loaded, the next save or load starts in its
// folder; a save offers the list's name as the file's.
TEST_F(TabMenu, TheFilePickersStartInTheFolderOfTheLastListFileAndASaveOffersTheListsName) {
  // The first save, which picks kept/first.pqs, makes "kept" the remembered folder, and both later
  // pickers start there even though they are cancelled.
  fs::create_directories(folder / "kept");
  const wxString saved = wxString::FromUTF8((folder / "kept" / "first.pqs").string());
  {
    PickerRecorder pickers(saved);
    RightClickTab(kMain, ID_LIST_SAVE);
  }
  commands_test::FillWithItems(*work, {"w"});  // an empty list has no Save
  PickerRecorder pickers("");
  RightClickTab(kWork, ID_LIST_SAVE);
  RightClickTab(kWork, ID_LIST_LOAD);
  ASSERT_EQ(pickers.requests.size(), 2u);
  EXPECT_EQ(pickers.requests[0].folder, wxString::FromUTF8((folder / "kept").string()));
  // The suggested name follows the clicked list, not the remembered file "first.pqs".
  EXPECT_EQ(pickers.requests[0].name, "Work.pqs");
  EXPECT_EQ(pickers.requests[1].folder, pickers.requests[0].folder);
  EXPECT_EQ(HistoryTabMenu::ListFolder(), pickers.requests[0].folder) << "a cancelled picker changes nothing";
}

// A slash becomes an underscore ("a/b" gives a_b.pqs), outer spaces are trimmed, an ampersand and
// inner spaces stay, and a name of "" or ".." yields no file name.
TEST(ListFileName, IsTheListsNameAsAFileNameCanHoldIt) {
  const struct {
    const char* list;
    const char* file;
  } cases[] = {
      {"Main", "Main.pqs"}, {"Work & Notes", "Work & Notes.pqs"}, {"a/b", "a_b.pqs"},
      {"  spaced  ", "spaced.pqs"}, {"", ""}, {"..", ""},
  };
  for (const auto& c : cases) {
    pq::RecordList list;
    list.name = c.list;
    EXPECT_EQ(HistoryTabMenu::ListFileName(list), c.file) << c.list;
  }
}

// Main's three records are saved, read back straight from the file to check their order, then
// loaded into Work with a limit of two.
TEST_F(TabMenu, ASavedListLoadsIntoAnotherInItsOrderUnderThatListsLimit) {
  const wxString file = wxString::FromUTF8((folder / "main.pqs").string());
  {
    PickerRecorder pickers(file);
    RightClickTab(kMain, ID_LIST_SAVE);
  }
  ASSERT_TRUE(fs::exists(file.utf8_string()));
  pq::RecordList read;
  ArchiveInfo info;
  ASSERT_NO_THROW(pq::LoadRecordListFile(read, file));
  EXPECT_EQ(Texts(read), (Lines{"Alpha", "Beta", "Gamma"}));

  // Into a list that holds two and drops its oldest: the file's first two,
  // in its order, and what it held before goes first.
  work->maxRecords = 2;
  commands_test::FillWithItems(*work, {"old"});
  {
    PickerRecorder pickers(file);
    MessageBoxRecorder boxes;
    RightClickTab(kWork, ID_LIST_LOAD);
    EXPECT_TRUE(boxes.boxes.empty());
  }
  // Two records remain, the file's first two in its order, and "old" is gone.
  EXPECT_EQ(Texts(*work), (Lines{"Alpha", "Beta"}));
  EXPECT_EQ(work->GetName(), "Work") << "the list keeps its name and switches";
  EXPECT_EQ(work->maxRecords, 2u);
  // Work's window shows the same two rows.
  EXPECT_EQ(Window(kWork)->GetItemCount(), 2);
}

// The typed name lacks the extension, so the file is written as typed.pqs, and each later save to
// that path asks before replacing it.
TEST_F(TabMenu, ANameTypedWithoutItsExtensionIsSavedWithItAndAFileOfThatNameIsReplacedOnlyAfterYes) {
  const fs::path saved = folder / "typed.pqs";
  PickerRecorder pickers(wxString::FromUTF8((folder / "typed").string()));
  {
    MessageBoxRecorder boxes;
    RightClickTab(kMain, ID_LIST_SAVE);
    EXPECT_TRUE(boxes.boxes.empty()) << "nothing to replace yet";
  }
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_FALSE(fs::exists(folder / "typed"));
  // With one of Main's three records removed, the two answers give different results: No keeps the
  // file's 3 records and Yes rewrites it with 2.
  Main().RemoveRecordAt(0);
  for (int answer : {wxNO, wxYES}) {
    MessageBoxRecorder boxes(answer);
    RightClickTab(kMain, ID_LIST_SAVE);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].message, "A file named \"typed.pqs\" already exists. Do you want to replace it?");
    // Only the button bits are compared, so any icon flag in the style is ignored.
    EXPECT_EQ(boxes.boxes[0].style & (wxYES_NO | wxOK), wxYES_NO);
    pq::RecordList read;
    pq::LoadRecordListFile(read, wxString::FromUTF8(saved.string()));
    EXPECT_EQ(read.GetCount(), answer == wxYES ? 2u : 3u);
  }
}

// Each path fails for a different reason, and each must give exactly one error box parented to the
// tab control.
TEST_F(TabMenu, ASaveThatCannotBeWrittenIsReported) {
  const fs::path locked = folder / "locked";
  fs::create_directory(locked);
  // A folder occupies the path the third case saves to.
  fs::create_directory(folder / "folder.pqs");
  ::chmod(locked.c_str(), 0500);
  struct Case {
    const char* what;
    fs::path path;
  };
  std::vector<Case> cases = {
      {"a folder nobody can write", "/proc/list.pqs"},
      {"a folder that is not there", folder / "missing" / "list.pqs"},
      {"a folder in place of the file", folder / "folder.pqs"},
  };
  // The user's own folder without write permission (which binds all but root).
  if (::access(locked.c_str(), W_OK) != 0) cases.push_back({"a folder without write permission", locked / "list.pqs"});
  for (const Case& c : cases) {
    PickerRecorder pickers(wxString::FromUTF8(c.path.string()));
    MessageBoxRecorder boxes;
    RightClickTab(kMain, ID_LIST_SAVE);
    ASSERT_EQ(boxes.boxes.size(), 1u) << c.what;
    EXPECT_EQ(boxes.boxes[0].message, "Error saving the clipboard record list!");
    EXPECT_EQ(boxes.boxes[0].caption, "Error");
    EXPECT_EQ(boxes.boxes[0].style, wxOK | wxICON_ERROR);
    EXPECT_EQ(boxes.boxes[0].parent, tabs);
  }
  ::chmod(locked.c_str(), 0700);
  // With write permission restored, the locked folder must still be empty, so a failed save leaves
  // no partial file.
  EXPECT_TRUE(fs::is_empty(locked)) << "nothing left behind";
}

TEST_F(TabMenu, ALoadThatFailsIsReportedAndChangesNothing) {
  // A good file, cut short; one with another magic; no file at all.
  const fs::path good = folder / "good.pqs";
  // Three records saved normally make the good file; half of its bytes make the cut one.
  pq::RecordList three;
  commands_test::FillWithItems(three, {"x", "y", "z"});
  ASSERT_TRUE(pq::SaveRecordListFile(wxString::FromUTF8(good.string()), ArchiveInfo(APP_VERSION_CODE, 1), three));
  const fs::path cut = folder / "cut.pqs";
  fs::copy_file(good, cut);
  fs::resize_file(cut, fs::file_size(good) / 2);
  const fs::path foreign = folder / "foreign.pqs";
  std::ofstream(foreign) << "not a list at all";
  // The folder itself is tried last, as a path that is not a file. Each case refills Work with
  // "kept" and checks that it survives; clearing afterwards gives the next case the same start.
  for (const fs::path& file : {cut, foreign, folder / "absent.pqs", folder}) {
    SCOPED_TRACE(file.string());
    commands_test::FillWithItems(*work, {"kept"});
    PickerRecorder pickers(wxString::FromUTF8(file.string()));
    MessageBoxRecorder boxes;
    RightClickTab(kWork, ID_LIST_LOAD);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].message, "Error loading the clipboard record list!");
    EXPECT_EQ(boxes.boxes[0].caption, "Error");
    EXPECT_EQ(boxes.boxes[0].style, wxOK | wxICON_ERROR);
    EXPECT_EQ(Texts(*work), Lines{"kept"});
    work->Clear();
  }
}

TEST_F(TabMenu, AListFileThatWouldTakeTheHistoryPastItsBoundIsRefusedWholeAndSaidSo) {
  const fs::path file = folder / "large.pqs";
  pq::RecordList large;
  // Two records of 5000 characters each, against a limit of the current stored size plus 7000,
  // leave room for one but not both, and the load must take neither.
  commands_test::FillWithItems(large, {std::string(5000, 'x').c_str(), std::string(5000, 'y').c_str()});
  ASSERT_TRUE(pq::SaveRecordListFile(wxString::FromUTF8(file.string()), ArchiveInfo(APP_VERSION_CODE, 1), large));
  commands_test::FillWithItems(*work, {"kept"});
  // Room for one of its records, not for both.
  pq::History::SetContentLimit(history.StoredSize() + 7000);
  {
    PickerRecorder pickers(wxString::FromUTF8(file.string()));
    MessageBoxRecorder boxes;
    wxLogNull quiet;  // the refusal's warning
    RightClickTab(kWork, ID_LIST_LOAD);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // Only part of the message is matched.
    EXPECT_NE(boxes.boxes[0].message.find("were not loaded"), wxString::npos) << boxes.boxes[0].message;
    EXPECT_EQ(boxes.boxes[0].style, wxOK | wxICON_ERROR);
  }
  // The content limit is shared by the whole History class, so it is reset to the default for
  // later tests.
  pq::History::SetContentLimit(pq::History::kDefaultContentLimit);
  EXPECT_EQ(Texts(*work), Lines{"kept"});
}

TEST_F(TabMenu, LoadLeavesTheSearchListAlone) {
  PickerRecorder pickers(wxString::FromUTF8((folder / "any.pqs").string()));
  // Sent directly on the search tab, Load shows no picker at all.
  SendWhileOpen(kSearch, ID_LIST_LOAD);
  EXPECT_TRUE(pickers.requests.empty());
}

// Our lists to another computer of ours on loopback.
class SendList : public TabMenu {
 protected:
  // The other computer listening on loopback, with the host, port and inbox the tests send to.
  send_test::Computers computers;
};

// Two hosts are remembered, and the second send item goes to the real one. The first label doubles
// its ampersand, so the menu shows a literal & rather than a mnemonic; the help text keeps a
// single one.
TEST_F(SendList, ToARememberedHostTheListLandsInOrderInTheListTheOtherComputerNamesForUs) {
  settings.config.AddHost("a&b", 1);
  settings.config.AddHost(computers.OtherHost(), computers.OtherPort());
  const commands_test::Menu menu = RightClickTab(kMain, ID_SEND_LIST_FIRST + 1);
  const commands_test::MenuItem* send = Find(menu, ID_SEND_LIST_MENU);
  ASSERT_NE(send, nullptr);
  EXPECT_EQ(send->label, "&Send List To:");
  EXPECT_EQ(send->help, "Send the list to other computer");
  EXPECT_EQ(Ids(send->submenu), (std::vector<int>{ID_SEND_LIST_FIRST, ID_SEND_LIST_FIRST + 1, ID_SEND_LIST_OTHER}));
  EXPECT_EQ(send->submenu[0].label, "a&&b:1");
  EXPECT_EQ(send->submenu[0].help, "Send the list to: a&b:1");
  EXPECT_EQ(send->submenu[2].label, "&Other Computer...");
  EXPECT_EQ(send->submenu[2].help, "Send the list to other computer");
  // The records arrive at the other computer, so the test waits on its inbox before comparing
  // their order.
  ASSERT_TRUE(computers.WaitForInbox(3));
  EXPECT_EQ(Texts(computers.Inbox()), (Lines{"Alpha", "Beta", "Gamma"}));
}

// No host is remembered at first. The dialog, parented to the tabs, offers port 45689, and the
// host count is still zero while it is open, so the host is added only after OK.
TEST_F(SendList, ToAnotherComputerTheHostIsAskedForAndRememberedAfterTheSendStarted) {
  // 99 means the dialog never showed, because a shown dialog overwrites it with the host count.
  std::size_t hostsWhenAsked = 99;
  WhenShown<HostnameDlg>([&](HostnameDlg& dialog) {
    EXPECT_EQ(dialog.GetParent(), tabs);
    EXPECT_EQ(dialog.GetPortText()->GetValue(), "45689");
    hostsWhenAsked = settings.config.sendToHosts.size();
    dialog.GetHostText()->SetValue(computers.OtherHost());
    dialog.GetPortText()->SetValue(wxString::Format("%d", computers.OtherPort()));
    PressOK(dialog);
  });
  RightClickTab(kMain, ID_SEND_LIST_OTHER);
  EXPECT_EQ(hostsWhenAsked, 0u);
  ASSERT_EQ(settings.config.sendToHosts.size(), 1u);
  EXPECT_EQ(settings.config.sendToHosts[0].GetHost(), computers.OtherHost());
  ASSERT_TRUE(computers.WaitForInbox(3));
  EXPECT_EQ(Texts(computers.Inbox()), (Lines{"Alpha", "Beta", "Gamma"}));
  // Reopening the menu shows the new host as the first send item, labelled host:port.
  const commands_test::Menu menu = RightClickTab(kMain);
  EXPECT_EQ(Find(menu, ID_SEND_LIST_FIRST)->label, computers.OtherHost() + ":" + std::to_string(computers.OtherPort()));
}

// The send command is sent directly for the empty Work list; once the senders are done, the inbox
// must hold nothing.
TEST_F(SendList, AnEmptyListIsNotSent) {
  settings.config.AddHost(computers.OtherHost(), computers.OtherPort());
  SendWhileOpen(kWork, ID_SEND_LIST_FIRST);
  ASSERT_TRUE(computers.WaitForSenders());
  EXPECT_EQ(computers.Inbox().GetCount(), 0u);
}

}  // namespace
