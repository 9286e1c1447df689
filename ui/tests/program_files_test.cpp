// What the program keeps of what the user recorded, in processes of its own:
// the history written while it runs (a kill loses nothing written), what a
// killed save left behind removed at the next start, a settings file that
// cannot be read costing the settings only (and said so), a save that fails
// at Exit or at a session end told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "appconfig.h"
#include "appversion.h"
#include "child_process.h"
#include "cmn/archive.h"
#include "commands.h"
#include "pq/history.h"
#include "pq/record.h"
#include "private_mount.h"
#include "program_fixture.h"
#include "sandbox.h"
#include "saved_history.h"
#include "sessionend.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using program_test::Program;
using program_test::SendCommands;
using testing_process::ChildProcess;
using testing_process::ReadFile;
using testing_process::WaitUntil;
using testing_process::WaitUntilRunning;
using Lines = std::vector<std::string>;
using ui_test::SavedMainTexts;

// A history whose main list holds `texts` (front first), and settings.
void WriteDataFiles(const fs::path& folder, const Lines& texts) {
  pq::History history;
  history.CreateDefaultLists();
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
    auto record = boost::make_shared<pq::Record>();
    record->SetText(wxString::FromUTF8(*it));
    history.GetMainList()->AddRecord(record);
  }
  const ArchiveInfo info(APP_VERSION_CODE, 1);
  history.Save(wxString::FromUTF8((folder / "pastiq_history").string()), info);
  AppConfig settings;
  settings.SaveFile(wxString::FromUTF8((folder / "pastiq.cfg").string()), info);
}

// The unattended copy, taking commands on its standard input.
ChildProcess Unattended() {
  return ChildProcess(PASTIQ_UNATTENDED, {}, ChildProcess::Options().KeepInput().WithStderr());
}

struct ProgramFiles : Program {
  ~ProgramFiles() override {
    for (const char* name : {"PASTIQ_TEST_CHECKPOINT_MS", "PASTIQ_TEST_ANSWER", "PASTIQ_TEST_SAVE_ERROR"})
      unsetenv(name);
  }
};

// A day's work on a machine that is never logged out: what was copied is in
// the history file a moment later, and a kill (a crash, the out-of-memory
// killer, a power cut) loses none of it.
TEST_F(ProgramFiles, WhatWasCopiedIsWrittenWhileItRunsAndSurvivesAKill) {
  setenv("PASTIQ_TEST_CHECKPOINT_MS", "200", 1);
  ChildProcess program = Unattended();
  ASSERT_TRUE(WaitUntilRunning(program)) << program.Output();
  // One copy at a time: the simulated clipboard shows only the newest clip
  // to a capture that comes late.
  Lines copied;
  for (const char* text : {"first words", "second words", "third words"}) {
    SendCommands(program, std::string("copy ") + text + "\n");
    copied.insert(copied.begin(), text);
    ASSERT_TRUE(WaitUntil([&] { return SavedMainTexts(HistoryFile()) == copied; }, 20s)) << program.Output();
  }
  EXPECT_FALSE(fs::exists(Settings())) << "only the history is written while it runs";
  ASSERT_EQ(kill(program.pid(), SIGKILL), 0);
  const int status = program.Wait(10s);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SavedMainTexts(HistoryFile()), (Lines{"third words", "second words", "first words"}));
}

// A save cut short leaves its temporary file (up to several MB); the next
// start removes ours, and nothing else.
TEST_F(ProgramFiles, TheTemporaryFilesOfASaveCutShortAreRemovedAtTheNextStart) {
  const std::set<std::string> ours = {"pastiq_history.tmpQ7x2Lp", "pastiq.cfg.tmp0a1B2c"};
  const std::set<std::string> others = {"pastiq_history.tmp-notes", "notes.tmpQ7x2Lp", "list.pqs.tmpQ7x2Lp"};
  for (const std::string& name : ours) std::ofstream(data / name) << std::string(4096, 'x');
  for (const std::string& name : others) std::ofstream(data / name) << "kept";
  ChildProcess program = Unattended();
  ASSERT_TRUE(WaitUntilRunning(program)) << program.Output();
  for (const std::string& name : ours) EXPECT_FALSE(fs::exists(data / name)) << name;
  for (const std::string& name : others) EXPECT_EQ(ReadFile(data / name), "kept") << name;
  SendCommands(program, std::to_string(wxID_EXIT) + "\n");
  EXPECT_NE(program.Wait(20s), -1);
}

// One unreadable settings file used to put a good history aside and show
// empty lists without a word.
TEST_F(ProgramFiles, ADamagedSettingsFileCostsTheSettingsNotTheHistoryAndTheUserIsToldWhereItIs) {
  WriteDataFiles(data, {"kept one", "kept two"});
  const std::string damaged = ReadFile(Settings()).substr(0, 20);
  std::ofstream(Settings(), std::ios::trunc | std::ios::binary) << damaged;
  ChildProcess program = Unattended();
  ASSERT_TRUE(WaitUntilRunning(program)) << program.Output();
  SendCommands(program, "message\n" + std::to_string(wxID_EXIT) + "\n");
  const int status = program.Wait(20s);
  ASSERT_NE(status, -1) << "did not exit";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(SavedMainTexts(HistoryFile()), (Lines{"kept one", "kept two"}));
  const std::vector<wxString> copies = cmn::SetAsideCopies(wxString::FromUTF8(Settings().string()));
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(ReadFile(copies[0].utf8_string()), damaged);
  const std::string output = program.ReadAll();
  EXPECT_NE(output.find("message box: Pastiq|The settings file could not be read: the settings were reset. The old "
                        "file is kept as " +
                        copies[0].utf8_string() + "."),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("history file"), std::string::npos) << "the history was read: " << output;
  AppConfig saved;
  EXPECT_NO_THROW(saved.LoadFile(wxString::FromUTF8(Settings().string()))) << "saved anew at Exit";
}

// A save that fails is never silent, and the files it could not replace
// stay as they were. On a file system of the test's own where the machine
// allows it (full, or read-only: root ignores permissions), else with the
// error every save meets.
struct Fault {
  const char* name;
  int error;
  const char* prepare;  // shell, in the data folder, once the files are in
};
void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class ProgramOnAFailingDisk : public ProgramFiles, public ::testing::WithParamInterface<Fault> {
 protected:
  // The program as the case wants it: `script` is what runs after it in
  // the same place (the exit status in $status).
  ChildProcess Start(const std::string& after) {
    WriteDataFiles(data, {"before the run"});
    if (!testing_mount::PrivateMountsWork()) {
      setenv("PASTIQ_TEST_SAVE_ERROR", std::to_string(GetParam().error).c_str(), 1);
      mounted = false;
      return Unattended();
    }
    mounted = true;
    const fs::path staged = testing_sandbox::MakeTempDir("staged");
    fs::copy(data, staged, fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    const std::string setup = "cp " + staged.string() + "/* " + data.string() + "/ && cd " + data.string() + " && " +
                              GetParam().prepare;
    return ChildProcess(testing_mount::CommandInPrivateTmpfs(data.string(), 256 * 1024, setup, {PASTIQ_UNATTENDED},
                                                             after + "\ncmp -s " + staged.string() +
                                                                 "/pastiq_history pastiq_history && echo history "
                                                                 "intact; ls"),
                        ChildProcess::Options().KeepInput().WithStderr());
  }
  // The program itself: the child, or the shell's child.
  static pid_t ProgramPid(ChildProcess& child, bool mounted) {
    if (!mounted) return child.pid();
    pid_t pid = -1;
    const fs::path program = fs::canonical(PASTIQ_UNATTENDED);
    WaitUntil(
        [&] {
          std::ifstream children("/proc/" + std::to_string(child.pid()) + "/task/" + std::to_string(child.pid()) +
                                 "/children");
          // The shell runs a few commands before it.
          for (pid_t each; children >> each;) {
            std::error_code error;
            if (fs::read_symlink("/proc/" + std::to_string(each) + "/exe", error) == program) {
              pid = each;
              return true;
            }
          }
          return false;
        },
        20s);
    return pid;
  }
  bool mounted = false;
};

TEST_P(ProgramOnAFailingDisk, ExitAsksToTryAgainOrToExitWithoutSavingAndSaysWhichFileAndWhy) {
  setenv("PASTIQ_TEST_ANSWER", "yes,no", 1);  // try again once, then exit without saving
  setenv("PASTIQ_TEST_CHECKPOINT_MS", "3600000", 1);  // only Exit saves
  ChildProcess program = Start("");
  ASSERT_GT(program.pid(), 0);
  ASSERT_TRUE(WaitUntil([&] { return program.Output().find("simulated desktop") != std::string::npos; }, 20s))
      << program.Output();
  SendCommands(program, "copy during the run\n" + std::to_string(wxID_EXIT) + "\n");
  const int status = program.Wait(30s);
  ASSERT_NE(status, -1) << "did not exit: " << program.Output();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string output = program.ReadAll();
  const std::string reason = std::strerror(GetParam().error);
  const std::string box = "message box: Pastiq|Pastiq could not save everything:\n\nthe settings to " +
                          Settings().string() + ": " + reason + ".\n\nthe history to " + HistoryFile().string() + ": " +
                          reason + ".\n\nFree some space";
  std::size_t boxes = 0;
  for (std::size_t at = output.find(box); at != std::string::npos; at = output.find(box, at + 1)) ++boxes;
  EXPECT_EQ(boxes, 2u) << "asked, tried again, asked again: " << output;
  if (mounted) {
    EXPECT_NE(output.find("history intact"), std::string::npos) << output;
    EXPECT_EQ(output.find(".tmp"), std::string::npos) << "a temporary file left: " << output;
  } else {
    EXPECT_EQ(SavedMainTexts(HistoryFile()), Lines{"before the run"});
  }
  EXPECT_EQ(output.find("pastiq: cannot save"), std::string::npos) << "asked, not only written: " << output;
}

TEST_P(ProgramOnAFailingDisk, AtTheEndOfTheSessionEachFailureIsWrittenOnceOnStandardError) {
  ChildProcess program = Start("");
  ASSERT_GT(program.pid(), 0);
  const pid_t pid = ProgramPid(program, mounted);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return std::all_of(std::begin(kSessionEndSignals), std::end(kSessionEndSignals),
                           [&](int s) { return testing_process::CatchesSignal(pid, s); });
      },
      20s))
      << program.Output();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const int status = program.Wait(30s);
  ASSERT_NE(status, -1) << "did not exit";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string output = program.ReadAll();
  const std::string reason = std::strerror(GetParam().error);
  for (const fs::path& file : {Settings(), HistoryFile()}) {
    const std::string line = " to " + file.string() + ": " + reason + "\n";
    std::size_t lines = 0;
    for (std::size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << file << ": " << output;
  }
  EXPECT_NE(output.find("pastiq: cannot save the history to " + HistoryFile().string() + ": " + reason),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("message box:"), std::string::npos) << "nobody to ask: " << output;
}

INSTANTIATE_TEST_SUITE_P(Faults, ProgramOnAFailingDisk,
                         ::testing::Values(Fault{"Full", ENOSPC, "cat /dev/zero > filler 2>/dev/null; true"},
                                           Fault{"ReadOnly", EROFS, "mount -o remount,ro \"$PWD\""}),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

}  // namespace
