// The program pastiq as a whole, in processes of its own, with its data
// folder and home in temporary folders.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <wx/gdicmn.h>

#include "appconfig.h"
#include "appversion.h"
#include "child_process.h"
#include "commands.h"
#include "net/socket.h"
#include "options.h"
#include "pq/history.h"
#include "program_fixture.h"
#include "sandbox.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
using program_test::Program;
using program_test::SendCommands;
using program_test::StartProgram;
using testing_process::WaitUntilRunning;
using testing_process::ChildProcess;
using testing_process::ReadFile;

// One run that must end on its own before any window opens: its arguments, whether a settings file
// with starting at login switched off is written first, and what its combined output must say.
struct EarlyEnd {
  std::vector<std::string> args;
  bool settingsWithAutoStartOff;  // else no settings file at all
  std::string says;               // empty: nothing at all
};

// Each case starts from an empty data folder and no run-at-login entry, so no case sees another's
// files; the settings file's bytes are kept beforehand to prove the run read them without writing
// them back.
TEST_F(Program, EndsBeforeAnyWindowAndWritesNoSettings) {
  const EarlyEnd cases[] = {
      {{"-startup"}, true, ""},
      {{"/startup"}, true, ""},
      {{"-startup", "-verbose"}, true, ""},
  };
  for (const EarlyEnd& c : cases) {
    // Only the first argument labels failures, so "-startup" and "-startup -verbose" show alike.
    const std::string shown = c.args[0];
    // The folder is emptied and made again rather than left removed, since PASTIQ_DATA_DIR keeps
    // pointing at it.
    fs::remove_all(data);
    fs::create_directories(data);
    if (c.settingsWithAutoStartOff) WriteSettingsWithAutoStart(false);
    const std::string before = c.settingsWithAutoStartOff ? ReadFile(Settings()) : std::string();
    fs::remove(autostart);

    ChildProcess program = StartProgram(PASTIQ_PROGRAM, c.args);
    ASSERT_GT(program.pid(), 0);
    // Wait gives -1 when the process has not ended within the time; otherwise a wait status that
    // the W macros below take apart.
    const int status = program.Wait(15s);
    ASSERT_NE(status, -1) << shown << ": still running";
    ASSERT_TRUE(WIFEXITED(status)) << shown << ": ended by signal " << WTERMSIG(status);
    // Ending with a nonzero code, not by a signal, marks the deliberate early end.
    EXPECT_NE(WEXITSTATUS(status), 0) << shown;
    const std::string output = program.ReadAll();
    if (c.says.empty()) {
      EXPECT_EQ(output, "") << shown;
    } else {
      EXPECT_NE(output.find(c.says), std::string::npos) << shown << ": " << output;
      EXPECT_NE(output.find("Usage: "), std::string::npos) << shown << ": " << output;
    }

    // The file exists afterwards exactly when the case wrote one, so this path creates no settings
    // of its own.
    EXPECT_EQ(fs::exists(Settings()), c.settingsWithAutoStartOff) << shown;
    if (c.settingsWithAutoStartOff) {
      EXPECT_EQ(ReadFile(Settings()), before) << shown << ": settings written";
    }
    EXPECT_FALSE(fs::exists(HistoryFile())) << shown;
    // The settings were loaded, so the run-at-login entry was rewritten.
    EXPECT_TRUE(fs::exists(autostart)) << shown;
  }
}

// Help, the version and a wrong argument are answered on the terminal before
// anything else: no settings, history or lock file, no run-at-login entry,
// and no display needed.
TEST_F(Program, HelpVersionAndAWrongArgumentAreAnsweredAndNothingElseHappens) {
  // Each case gives the arguments, the exit code (0 for help and version, 2 for a wrong argument)
  // and the lines each stream must hold; an empty list means that stream must stay empty.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> out, err;  // lines each stream holds
  } cases[] = {
      {{"--help"}, 0, {"Usage: pastiq [-startup] [-verbose]", "  -startup    started by the login entry", "  -verbose    makes",
                       "  -h, --help  shows this text and ends", "  --version   shows the version and ends"}, {}},
      {{"-h"}, 0, {"Usage: pastiq"}, {}},
      {{"-startup", "--help"}, 0, {"Usage: pastiq"}, {}},
      {{"--version"}, 0, {std::string("pastiq ") + APP_VERSION_TEXT}, {}},
      {{"-bogus"}, 2, {}, {"pastiq: unknown option '-bogus'", "Usage: pastiq"}},
      {{"-verbose", "startup"}, 2, {}, {"pastiq: unexpected argument 'startup'", "Usage: pastiq"}},
      {{"--startup"}, 2, {}, {"pastiq: unknown option '--startup'"}},
  };
  // One stream at a time: the other goes nowhere.
  auto run = [&](const std::vector<std::string>& args, const char* redirect, int* status) {
    // With sh -c, the word after the script becomes $0 and the rest $@, so exec replaces the shell
    // with the program and its arguments unchanged while the redirection hides one stream; in
    // "2>&1 >/dev/null" the order sends errors to the pipe before the output goes away.
    std::vector<std::string> argv{"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + redirect, PASTIQ_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess::Options options;
    // An empty display, so these answers must come without one.
    options.display = "";
    ChildProcess program(argv, options);
    // The output is read to its end before waiting, then the status is taken.
    const std::string output = program.ReadAll();
    *status = program.Wait(15s);
    return output;
  };
  // A line counts when it starts the text or follows a newline; its end is not checked, so "Usage:
  // pastiq" matches the longer usage line.
  auto holds = [](const std::string& text, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
      if (text.find("\n" + line) == std::string::npos && text.rfind(line, 0) != 0) return false;
    return true;
  };
  for (const auto& c : cases) {
    const std::string shown = c.args.back();
    fs::remove(autostart);
    int status = -1;
    // The exit code is judged from this first run, which keeps only the standard output.
    const std::string out = run(c.args, "2>/dev/null", &status);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << shown;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << shown;
    const std::string err = run(c.args, "2>&1 >/dev/null", &status);
    EXPECT_TRUE(c.out.empty() ? out.empty() : holds(out, c.out)) << shown << " said on its output:\n" << out;
    EXPECT_TRUE(c.err.empty() ? err.empty() : holds(err, c.err)) << shown << " said on its errors:\n" << err;
    // Both runs together must leave the data folder empty.
    EXPECT_TRUE(fs::is_empty(data)) << shown << ": wrote in its data folder";
    EXPECT_FALSE(fs::exists(autostart)) << shown << ": wrote the run-at-login entry";
  }
}

// With an instance running, help is still only help: no "already running"
// box waits for anybody.
TEST_F(Program, HelpWithAnInstanceRunningShowsNoBox) {
  // The unattended copy writes its message boxes as "message box: " lines on its output, so the
  // absence of that text shows no box was raised.
  ChildProcess first = StartProgram(PASTIQ_UNATTENDED);
  ASSERT_TRUE(WaitUntilRunning(first)) << first.Output();
  ChildProcess help = StartProgram(PASTIQ_UNATTENDED, {"--help"});
  const std::string said = help.ReadAll();
  const int status = help.Wait(15s);
  ASSERT_NE(status, -1) << "still running";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(said.find("Usage: pastiq"), std::string::npos) << said;
  EXPECT_EQ(said.find("message box"), std::string::npos) << said;
  first.Stop();
}

// The first is the real program; the second is the unattended copy so its box becomes an output
// line instead of waiting.
TEST_F(Program, ASecondInstanceEndsAtOnce) {
  ChildProcess first = StartProgram(PASTIQ_PROGRAM);
  ASSERT_TRUE(WaitUntilRunning(first));

  ChildProcess second = StartProgram(PASTIQ_UNATTENDED);
  const int status = second.Wait(15s);
  ASSERT_NE(status, -1) << "the second instance is still running";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  const std::string output = second.ReadAll();
  EXPECT_NE(output.find("pastiq: Another program instance is already running, aborting...\n"), std::string::npos)
      << "said on standard error too: " << output;
  EXPECT_NE(output.find("message box: Pastiq|Another program instance is already running, aborting...\n"),
            std::string::npos)
      << output;
  // Our own main window is never taken for an older version's.
  EXPECT_EQ(output.find("old version"), std::string::npos) << output;
  // Neither instance has saved anything yet: the second ends before loading, and the first saves
  // only at its end.
  EXPECT_FALSE(fs::exists(Settings()));

  // A zero wait only polls: -1 means the first instance still runs.
  EXPECT_EQ(first.Wait(0ms), -1) << "the first instance ended too";
  kill(first.pid(), SIGTERM);
  const int firstStatus = first.Wait(20s);
  ASSERT_TRUE(WIFEXITED(firstStatus));
  EXPECT_EQ(WEXITSTATUS(firstStatus), 0);
}

// The listener opened on a default endpoint holds a port; writing that port into the settings
// leaves the program's receiver unable to listen there.
TEST_F(Program, AReceiverThatCannotListenIsToldAndTheProgramRunsOn) {
  net::Listener taken;
  net::Endpoint any;
  ASSERT_TRUE(taken.Open(any));
  {
    AppConfig config;
    config.options.Set(OPT_RECEIVE_ENABLED, true);
    config.options.Set(OPT_RECEIVER_PORT, static_cast<unsigned long>(taken.Port()));
    ASSERT_TRUE(config.SaveFile(wxString::FromUTF8(Settings().string()), ArchiveInfo(APP_VERSION_CODE, 1)));
  }
  ChildProcess program = StartProgram(PASTIQ_UNATTENDED);
  ASSERT_TRUE(WaitUntilRunning(program));
  // The failed receiver did not end the program: it still ends normally on SIGTERM.
  kill(program.pid(), SIGTERM);
  const int status = program.Wait(20s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string output = program.ReadAll();
  EXPECT_NE(output.find("message box: Error|Failed to start clipboard networking receiver (server)!\n"),
            std::string::npos)
      << output;
}

// The Exit command (as the tray menu sends it) is the ordinary end; the
// copy of the program that takes commands on its standard input sends it.

TEST_F(Program, TheExitCommandSavesTheSettingsAndTheHistoryAsTheyStandAtExit) {
  // Input is kept open so commands can be written; each command is its ID number on a line of its
  // own.
  ChildProcess program(PASTIQ_UNATTENDED, {}, ChildProcess::Options().KeepInput().WithStderr());
  ASSERT_TRUE(WaitUntilRunning(program));
  // Recording paused during the run: the saved settings are those of the
  // end, not the defaults.
  SendCommands(program, std::to_string(ID_TOGGLE_RECORDING) + "\n" + std::to_string(wxID_EXIT) + "\n");
  const int status = program.Wait(20s);
  ASSERT_NE(status, -1) << "did not exit";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  AppConfig config;
  ASSERT_NO_THROW(config.LoadFile(wxString::FromUTF8(Settings().string())));
  // Starting at true means only a stored false passes; Get reports whether the option was there at
  // all.
  bool recording = true;
  EXPECT_TRUE(config.options.Get(OPT_RECORDING, recording));
  EXPECT_FALSE(recording);
  wxRect frame;
  ASSERT_TRUE(config.options.Get(OPT_MAIN_FRAME_RECT, frame)) << "window state not stored";
  EXPECT_EQ(frame.GetSize(), wxSize(680, 480));
  pq::History history;
  ASSERT_NO_THROW(history.Load(wxString::FromUTF8(HistoryFile().string())));
  ASSERT_NE(history.GetMainList(), nullptr);
  EXPECT_EQ(history.GetMainList()->name, "Main");
}

TEST_F(Program, AfterTheExitCommandTheViewerChainIsLeftAndTheHooksAreRemoved) {
  ChildProcess program(PASTIQ_UNATTENDED, {}, ChildProcess::Options().KeepInput().WithStderr());
  ASSERT_TRUE(WaitUntilRunning(program));
  SendCommands(program, std::to_string(wxID_EXIT) + "\n");
  const int status = program.Wait(20s);
  ASSERT_NE(status, -1) << "did not exit";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string output = program.ReadAll();
  EXPECT_NE(output.find("at exit: clipboard viewer none, keyboard hooks 0, focus hooks 0\n"), std::string::npos)
      << output;
}

// A signal to end the program with and the arguments it is started with.
struct SignalCase {
  int signal;
  std::vector<std::string> args;
};
// Lets failure messages name the parameter by its signal.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << "signal " << c.signal; }

class ProgramSessionEnd : public Program, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(ProgramSessionEnd, SavesSettingsAndHistoryAndExitsCleanly) {
  ChildProcess program = StartProgram(PASTIQ_PROGRAM, GetParam().args);
  ASSERT_TRUE(WaitUntilRunning(program));
  // Nothing is saved before the signal, so both files come from the signal's end.
  EXPECT_FALSE(fs::exists(Settings()));
  EXPECT_FALSE(fs::exists(HistoryFile()));

  kill(program.pid(), GetParam().signal);
  const int status = program.Wait(20s);
  ASSERT_NE(status, -1) << "did not exit";
  // Exiting with code 0 rather than dying by the signal shows the signal was handled as a session
  // end.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(program.ReadAll().find("runs on the simulated desktop"), std::string::npos);

  // Both files are whole and hold what the program had.
  AppConfig config;
  ASSERT_NO_THROW(config.LoadFile(wxString::FromUTF8(Settings().string())));
  wxRect frame;
  ASSERT_TRUE(config.options.Get(OPT_MAIN_FRAME_RECT, frame)) << "window state not stored";
  EXPECT_EQ(frame.GetSize(), wxSize(680, 480));
  bool autoStart = false;
  // No settings existed before this run, yet the saved starting-at-login option must be on.
  EXPECT_TRUE(config.options.Get(OPT_AUTO_START, autoStart) && autoStart);
  pq::History history;
  ASSERT_NO_THROW(history.Load(wxString::FromUTF8(HistoryFile().string())));
  ASSERT_NE(history.GetMainList(), nullptr);
}

// SIGTERM runs with no arguments, SIGHUP as the login start and SIGINT with the slash form of
// -verbose; the names become Term, Hup and Int.
INSTANTIATE_TEST_SUITE_P(Signals, ProgramSessionEnd,
                         ::testing::Values(SignalCase{SIGTERM, {}}, SignalCase{SIGHUP, {"-startup"}},
                                           SignalCase{SIGINT, {"/verbose"}}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           // Any signal other than SIGTERM and SIGHUP is named Int.
                           return std::string(info.param.signal == SIGTERM  ? "Term"
                                              : info.param.signal == SIGHUP ? "Hup"
                                                                            : "Int");
                         });
// The width and height in a PNG file's header; (0, 0) for no PNG.
std::pair<unsigned, unsigned> PngSize(const fs::path& file) {
  // At least 24 bytes are needed: the 8-byte PNG signature, the 4-byte chunk length, "IHDR" at 12,
  // then width at 16 and height at 20.
  const std::string bytes = ReadFile(file);
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
    return {0, 0};
  auto word = [&](std::size_t at) {
    unsigned value = 0;
    // The four bytes are read big-endian, so 00 00 00 30 gives 48; the cast keeps bytes of 0x80
    // and above from spreading sign bits.
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  return {word(16), word(20)};
}

// Installed under a prefix of its own, the program finds its libraries, its
// desktop entry and icons are where desktops look, and the run-at-login
// entry it writes names the installed program.
TEST_F(Program, InstalledUnderAPrefixItRunsAndTheDesktopFindsIt) {
  // cmake --install copies the build into a fresh prefix; its output is read for up to 60 s before
  // the exit code must be 0.
  const fs::path prefix = testing_sandbox::MakeTempDir("prefix");
  ChildProcess install({PASTIQ_CMAKE, "--install", PASTIQ_BUILD_DIR, "--prefix", prefix.string()},
                       ChildProcess::Options().WithStderr());
  const std::string said = install.ReadAll(60s);
  ASSERT_EQ(install.Wait(10s), 0) << said;

  const fs::path program = prefix / "bin" / "pastiq";
  for (const fs::path& file : {program, prefix / "share/pastiq/manual/pastiq.hhp"}) EXPECT_TRUE(fs::exists(file)) << file;
  for (const unsigned size : {16u, 32u, 48u}) {
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    // Each icon's PNG header must give the size its folder names, for example 32 by 32 under
    // "32x32".
    EXPECT_EQ(PngSize(prefix / "share/icons/hicolor" / dir / "apps/pastiq.png"), std::make_pair(size, size)) << dir;
  }
  const std::string entry = ReadFile(prefix / "share/applications/pastiq.desktop");
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
  // The installed desktop entry quotes the program's path, while the run-at-login entry checked
  // last names it unquoted, followed by -startup.
  EXPECT_NE(entry.find("\nExec=\"" + program.string() + "\"\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=pastiq\n"), std::string::npos) << entry;

  // A start from the login entry with starting at login switched off reads
  // the settings, rewrites the entry and ends: far enough to show that the
  // program and its libraries load.
  WriteSettingsWithAutoStart(false);
  fs::remove(autostart);
  ChildProcess installed = StartProgram(program.string(), {"-startup"});
  ASSERT_GT(installed.pid(), 0);
  const int status = installed.Wait(15s);
  ASSERT_NE(status, -1) << "still running";
  // This start ends early on purpose, so any exit counts except 127, the usual code for a program
  // that could not be run.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 127) << installed.ReadAll();
  const std::string login = ReadFile(autostart);
  EXPECT_NE(login.find("\nExec=" + program.string() + " -startup\n"), std::string::npos) << login;
}

}  // namespace
