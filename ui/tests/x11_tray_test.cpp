// The program in a notification area on an X display of its own (Xvfb with
// a window manager and trayer's XEmbed notification area), driven with
// xdotool: it starts hidden there, and its icon's clicks open its menu and
// its menu window. Its data folder and home are temporary folders.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <X11/Xlib.h>

#include "child_process.h"
#include "sandbox.h"
#include "x11_clients.h"
#include "x11_our_window.h"
#include "x11_tray.h"
#include "xserver.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_process::ChildProcess;
using testing_process::WaitUntil;
using x11ui::kXdotool;
using x11ui::MenuOpen;
using x11ui::On;
using testing_process::WaitUntilRunning;
using x11ui::TrayIconCentre;
using x11ui::TrayManagerRuns;
using x11ui::WindowClassOf;

namespace {

// Where the viewable window of ours with `cls` stands (its client area, in
// root coordinates, under the window manager's frame); an empty rectangle
// when none is viewable.
x11test::OurWindow ShownWindowOfClass(const std::string& display, const std::string& cls) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return {};
  const x11test::OurWindow found = x11test::FindOurWindow(dpy, cls);
  XCloseDisplay(dpy);
  return found;
}

bool MainWindowShown(const std::string& display) { return ShownWindowOfClass(display, "PastiqFrame").width > 0; }

// The program on a display with a notification area (trayer's, XEmbed); its
// test copy, which says when the notification area had its time to take the
// icon in.
struct ProgramInTray : ::testing::Test {
  fs::path data = testing_sandbox::MakeTempDir("data");
  x11test::XServer server;

  ProgramInTray() {
    setenv("PASTIQ_DATA_DIR", data.c_str(), 1);
    unsetenv("PASTIQ_DESKTOP");
  }
  ~ProgramInTray() override { unsetenv("PASTIQ_DATA_DIR"); }

  void SetUp() override {
    // Windows come and go while the tree is walked; a window gone is no fault.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
    tray = x11ui::StartTray(server.display());
    ASSERT_TRUE(WaitUntil([&] { return TrayManagerRuns(server.display()); }, 10s)) << "trayer did not come up";
    program = x11test::Process::Run({PASTIQ_UNATTENDED}, server.display());
    ASSERT_TRUE(WaitUntilRunning(program)) << program.Output();
    const std::string cls = WindowClassOf(PASTIQ_UNATTENDED);
    ASSERT_TRUE(WaitUntil([&] { return (icon = TrayIconCentre(server.display(), cls)).first >= 0; }, 20s))
        << "the icon never showed in the notification area";
  }
  void TearDown() override {
    program.Stop();
    tray.Stop();
  }

  bool Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{kXdotool};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess client(argv, On(server.display()));
    return client.Wait(10s) == 0;
  }
  // Opens the icon's menu with the right button.
  bool OpenMenu() {
    return Xdotool({"mousemove", std::to_string(icon.first), std::to_string(icon.second), "click", "3"}) &&
           WaitUntil([&] { return MenuOpen(server.display()); }, 10s);
  }

  ChildProcess tray;
  x11test::Process program;
  std::pair<int, int> icon{-1, -1};
};

TEST_F(ProgramInTray, StartsHiddenInTheNotificationArea) {
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const std::string& line : program.Lines())
          if (line.rfind("tray check: ", 0) == 0) return true;
        return false;
      },
      20s))
      << program.Output();
  EXPECT_NE(program.Output().find("tray check: main window hidden"), std::string::npos) << program.Output();
  EXPECT_FALSE(MainWindowShown(server.display()));
}

TEST_F(ProgramInTray, ARightClickOpensTheMenuWhoseShowMainWindowShowsIt) {
  ASSERT_TRUE(OpenMenu()) << "no menu opened";
  ASSERT_TRUE(Xdotool({"key", "s"}));  // "&Show Main Window"
  EXPECT_TRUE(WaitUntil([&] { return MainWindowShown(server.display()); }, 10s));
  EXPECT_FALSE(MenuOpen(server.display()));
}

// The icon stands in the bottom right corner: the window opens with its
// right edge at the pointer, above the tray's panel.
TEST_F(ProgramInTray, ALeftClickOpensTheMenuWindowAtThePointer) {
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(icon.first), std::to_string(icon.second), "click", "1"}));
  x11test::OurWindow menu;
  ASSERT_TRUE(WaitUntil([&] { return (menu = ShownWindowOfClass(server.display(), "PastiqMenuWindow")).width > 0; },
                        10s));
  EXPECT_EQ(menu.x + menu.width, icon.first);
  EXPECT_LE(menu.y + menu.height, icon.second);
  EXPECT_GE(menu.y, 0);
  EXPECT_FALSE(MenuOpen(server.display()));
  EXPECT_FALSE(MainWindowShown(server.display()));
}

TEST_F(ProgramInTray, ExitInTheMenuSavesBothFilesAndEndsTheProgram) {
  ASSERT_FALSE(fs::exists(data / "pastiq_history"));
  ASSERT_TRUE(OpenMenu()) << "no menu opened";
  ASSERT_TRUE(Xdotool({"key", "x"}));  // "E&xit"
  const int status = program.Wait(15000);
  ASSERT_NE(status, -1) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program.Output();
  EXPECT_TRUE(fs::exists(data / "pastiq_history"));
  EXPECT_TRUE(fs::exists(data / "pastiq.cfg"));
}

}  // namespace
