/*
 * Checks the log dialog: its columns and cell texts, and how it follows the logger it is given.
 * The fixture opens the dialog only once the test has logged what the dialog should find already
 * there. The logger keeps a pointer to its dialog through SetLogDlg, so that pointer is cleared
 * before the dialog is destroyed. Entries logged while the dialog is open reach the list only
 * after DispatchPending. The last test goes through ShowLogWindow and the program's shared logger
 * inside a modal loop.
 */
#include "logdlg.h"

#include <gtest/gtest.h>

#include <wx/datetime.h>

#include "dlgmgr.h"
#include "gui_util.h"
#include "logger.h"

namespace {
// Each test owns its logger; `dialog` stays null unless the test calls Open.
struct LogWindow : ::testing::Test {
  Logger log;
  LogDlg* dialog = nullptr;
  void Open() {
    dialog = new LogDlg(log);
    log.SetLogDlg(dialog);
  }
  // The logger stops pointing at the dialog before Destroy, which is deferred; DispatchPending
  // then lets the dialog actually go before the logger does.
  ~LogWindow() override {
    log.SetLogDlg(nullptr);
    if (dialog) dialog->Destroy();
    DispatchPending();
  }
};

// Entries logged before Open are shown at once: two entries, two rows, under the three titled
// columns of a 500 by 500 dialog.
TEST_F(LogWindow, ShowsTheEntriesThereWhenItOpens) {
  log.Log(Logger::Info, "first");
  log.Log(Logger::Error, "second");
  Open();
  LogListView* list = dialog->GetList();
  EXPECT_EQ(list->GetName(), "listCtrl");
  EXPECT_EQ(dialog->GetTitle(), "Log");
  EXPECT_EQ(dialog->GetSize(), wxSize(500, 500));
  ASSERT_EQ(list->GetColumnCount(), 3);
  wxListItem column;
  column.SetMask(wxLIST_MASK_TEXT);
  const char* titles[] = {"Level", "Message", "Time"};
  for (int c = 0; c < 3; ++c) {
    list->GetColumn(c, column);
    EXPECT_EQ(column.GetText(), titles[c]);
  }
  EXPECT_EQ(list->GetItemCount(), 2);
}

// Level 7 has no name, so its level cell is empty while its message still shows. Column 3 does not
// exist and item 4 is one past the four entries, so every such cell is an empty string rather than
// an error.
TEST_F(LogWindow, CellTexts) {
  log.Log(Logger::Info, "i");
  log.Log(Logger::Warning, "w");
  log.Log(Logger::Error, wxString::FromUTF8("e \xC3\xA9"));
  log.Log(7, "odd level");
  Open();
  LogListView* list = dialog->GetList();
  struct Case {
    long item, column;
    wxString text;
  } cases[] = {
      {0, 0, "Info"},   {1, 0, "Warning"}, {2, 0, "Error"}, {3, 0, ""},
      {2, 1, wxString::FromUTF8("e \xC3\xA9")},            {3, 1, "odd level"},
      {0, 3, ""},                                            // no such column
      {4, 0, ""},       {4, 1, ""},        {4, 2, ""},      // past the end
  };
  for (const Case& c : cases)
    EXPECT_EQ(list->CellText(c.item, c.column), c.text) << "item " << c.item << " column " << c.column;
  // The time cell is the entry's time formatted by wxDateTime's default format, so the expectation
  // builds the same text instead of a fixed one.
  EXPECT_EQ(list->CellText(0, 2), wxDateTime(log.GetEntry(0).time).Format());
  // The list draws through the same callback.
  EXPECT_EQ(list->GetItemText(2, 0), "Error");
}

// After 2 entries plus kMaxEntries more, the row count stops at kMaxEntries, so the list follows a
// log that keeps no more than that.
TEST_F(LogWindow, FollowsEntriesAddedWhileOpen) {
  Open();
  EXPECT_EQ(dialog->GetList()->GetItemCount(), 0);
  log.Log(Logger::Info, "a");
  log.Log(Logger::Info, "b");
  // The count follows once the GUI thread has taken the notices.
  DispatchPending();
  EXPECT_EQ(dialog->GetList()->GetItemCount(), 2);
  for (std::size_t i = 0; i < Logger::kMaxEntries; ++i) log.Log(Logger::Info, "more");
  DispatchPending();
  EXPECT_EQ(dialog->GetList()->GetItemCount(), static_cast<int>(Logger::kMaxEntries));
}

// ShowLogWindow runs the dialog modally. The lambda runs inside that loop, checks the open dialog,
// calls ShowLogWindow a second time, and then ends the loop. Afterwards the logger and DlgMgr both
// hold no dialog.
TEST(ShowLog, OpensOnceAndUnregistersWhenClosed) {
  Logger& log = Logger::Get();
  LogDlg* open = nullptr;
  int inner = 0;
  InModalLoop inside([&] {
    open = log.GetLogDlg();
    ASSERT_NE(open, nullptr);
    ShowLogWindow();  // already open: nothing happens
    ++inner;
    EXPECT_EQ(log.GetLogDlg(), open) << "the open window no longer follows the log";
    EXPECT_EQ(DlgMgr::CurrentDialog(), open);
    open->EndModal(wxID_OK);
  });
  ShowLogWindow();
  EXPECT_EQ(inner, 1);
  EXPECT_NE(open, nullptr);
  EXPECT_EQ(log.GetLogDlg(), nullptr);
  EXPECT_EQ(DlgMgr::CurrentDialog(), nullptr);
  DispatchPending();
}
}  // namespace
