/*
 * Tests what happens when the session ends and how saves are reported. A session-end signal raised
 * while a modal dialog runs through DlgMgr::ShowModal calls the installed save callback once and
 * ends the dialog with wxID_CANCEL. A save that throws is logged as an error and the dialog still
 * ends. RunSave returns whether the save succeeded and writes exactly one error entry for each
 * kind of failure.
 */
#include "sessionend.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

#include <wx/dialog.h>

#include "dlgmgr.h"
#include "gui_util.h"
#include "logger.h"

namespace {
struct SessionEnd : ::testing::Test {
  // Puts every session-end signal back to its default action after each test, so a later raise
  // does not reach a handler whose captured counter no longer exists.
  ~SessionEnd() override {
    for (int signal : kSessionEndSignals) wxTheApp->SetSignalHandler(signal, SIG_DFL);
  }
};

// A signal that comes while a modal dialog runs is taken inside that
// dialog's loop: the state is saved and the dialog ended, so the exit is
// not held up by it.
TEST_F(SessionEnd, SavesAndEndsTheModalDialog) {
  for (int signal : kSessionEndSignals) {
    // A fresh counter for each signal, so each signal must cause exactly one save of its own.
    int saves = 0;
    ASSERT_TRUE(InstallSessionEndHandler([&] { ++saves; }));
    auto* dialog = new wxDialog(nullptr, wxID_ANY, "modal");
    // The raise is deferred so that it happens inside the dialog's modal loop, not before the loop
    // starts.
    RunSoon([signal] { std::raise(signal); });
    int result = 0;
    EXPECT_TRUE(DlgMgr::ShowModal(dialog, &result));
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(saves, 1) << "signal " << signal;
    // Destroy only schedules the deletion; DispatchPending carries it out before the next signal's
    // dialog.
    dialog->Destroy();
    DispatchPending();
  }
}

TEST_F(SessionEnd, AFailedSaveIsReportedAndTheExitGoesOn) {
  ASSERT_TRUE(InstallSessionEndHandler([] { throw std::runtime_error("disk full"); }));
  // Taking the count first lets the test demand exactly one new entry.
  const std::size_t before = Logger::Get().GetCount();
  auto* dialog = new wxDialog(nullptr, wxID_ANY, "modal");
  RunSoon([] { std::raise(SIGTERM); });
  int result = 0;
  DlgMgr::ShowModal(dialog, &result);
  EXPECT_EQ(result, wxID_CANCEL);
  ASSERT_EQ(Logger::Get().GetCount(), before + 1);
  const LogEntry entry = Logger::Get().GetEntry(before);
  EXPECT_EQ(entry.level, Logger::Error);
  EXPECT_NE(entry.text.find("disk full"), std::string::npos);
  dialog->Destroy();
  DispatchPending();
}
}  // namespace

namespace {
TEST(RunSave, ReportsEachFailureAndLetsNothingEscape) {
  struct Case {
    std::function<bool()> save;
    bool ok;
    const char* reason;  // in the log entry
  } cases[] = {
      {[] { return true; }, true, nullptr},
      {[] { return false; }, false, "could not be created"},
      {[]() -> bool { throw std::runtime_error("disk full"); }, false, "disk full"},
      {[]() -> bool { throw 42; }, false, "unknown error"},
  };
  for (const Case& c : cases) {
    const std::size_t before = Logger::Get().GetCount();
    EXPECT_EQ(RunSave("the settings", "/data/pastiq.cfg", c.save), c.ok);
    if (c.ok) {
      EXPECT_EQ(Logger::Get().GetCount(), before);
      continue;
    }
    ASSERT_EQ(Logger::Get().GetCount(), before + 1);
    const LogEntry entry = Logger::Get().GetEntry(before);
    EXPECT_EQ(entry.level, Logger::Error);
    // rfind at position 0 is a prefix test: the entry must start with what was saved and where,
    // then the reason.
    EXPECT_EQ(entry.text.rfind("Cannot save the settings to /data/pastiq.cfg: ", 0), 0u) << entry.text;
    EXPECT_NE(entry.text.find(c.reason), std::string::npos) << entry.text;
  }
  DispatchPending();
}
}  // namespace
