#pragma once
// The program pastiq (or its unattended copy, tests/unattended.cpp) in a
// process of its own, with its data folder and home in temporary folders.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "appconfig.h"
#include "appversion.h"
#include "child_process.h"
#include "display.h"
#include "options.h"
#include "sandbox.h"

namespace program_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_process::ChildProcess;

// The program (or its unattended copy) with its standard error in its output.
inline ChildProcess StartProgram(const std::string& program, const std::vector<std::string>& args = {}) {
  return ChildProcess(program, args, ChildProcess::Options().WithStderr());
}

struct Program : ::testing::Test {
  // The X server a test run starts may reset when its last client leaves and
  // then refuse a program that connects meanwhile: this process stays
  // connected for as long as its programs run.
  static void SetUpTestSuite() {
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    char** args = argv;
    OpenTestDisplay(argc, args);
  }

  fs::path data = testing_sandbox::MakeTempDir("data");
  fs::path autostart;

  Program() {
    AppConfig::SetWorkAreaSource([] { return wxRect(0, 0, 1280, 1024); });  // no toolkit application here
    setenv("PASTIQ_DATA_DIR", data.c_str(), 1);
    const char* config = std::getenv("XDG_CONFIG_HOME");
    autostart = fs::path(config ? config : "") / "autostart" / "Pastiq.desktop";
  }
  ~Program() override { unsetenv("PASTIQ_DATA_DIR"); }

  fs::path Settings() const { return data / "pastiq.cfg"; }
  fs::path HistoryFile() const { return data / "pastiq_history"; }

  void WriteSettingsWithAutoStart(bool on) {
    AppConfig config;
    config.options.Set(OPT_AUTO_START, on);
    ASSERT_TRUE(config.SaveFile(wxString::FromUTF8(Settings().string()), ArchiveInfo(APP_VERSION_CODE, 1)));
  }
};

// Writes command lines to the unattended copy's standard input.
inline void SendCommands(ChildProcess& program, const std::string& lines) { ASSERT_TRUE(program.WriteInput(lines)); }

}  // namespace program_test
