// The program in a notification area on an X display of its own (Xvfb with
// a window manager and trayer's XEmbed notification area), driven with
// xdotool: it starts hidden there, and its icon's clicks open its menu and
// its menu window. Its data folder and home are temporary folders.
#include <gtest/gtest.h>

#include <strings.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "child_process.h"
#include "sandbox.h"
#include "x11_clients.h"
#include "x11_our_window.h"
#include "xserver.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_process::ChildProcess;
using testing_process::WaitUntil;
using x11ui::kXdotool;
using x11ui::On;
using testing_process::WaitUntilRunning;

namespace {

// The class part of a window's WM_CLASS.
std::string ClassOf(Display* dpy, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(dpy, window, &hint)) return std::string();
  const std::string cls = hint.res_class ? hint.res_class : "";
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return cls;
}

// Visits `window` and every window under it, each with whether it is
// trayer's or lies inside one of trayer's.
void WalkTree(Display* dpy, Window window, bool inTray, const std::function<void(Window, bool)>& visit) {
  inTray = inTray || strcasecmp(ClassOf(dpy, window).c_str(), "trayer") == 0;
  visit(window, inTray);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, window, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) WalkTree(dpy, children[i], inTray, visit);
  if (children) XFree(children);
}

bool Viewable(Display* dpy, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(dpy, window, &attributes) && attributes.map_state == IsViewable;
}

// The program's icon inside the notification area: the centre of a viewable
// window of ours among trayer's, in root coordinates; (-1, -1) when none.
// The toolkit names a program's windows' class after the program file, its
// first letter in upper case.
std::string WindowClassOf(const fs::path& program) {
  std::string cls = program.filename().string();
  if (!cls.empty()) cls[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cls[0])));
  return cls;
}

// The centre of the icon of the program `cls` in trayer's notification area
// ({-1, -1}: not there).
std::pair<int, int> TrayIconCentre(const std::string& display, const std::string& cls) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return {-1, -1};
  std::pair<int, int> centre{-1, -1};
  WalkTree(dpy, DefaultRootWindow(dpy), false, [&](Window w, bool inTray) {
    if (!inTray || centre.first >= 0 || ClassOf(dpy, w) != cls || !Viewable(dpy, w)) return;
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, w, &a);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), a.width / 2, a.height / 2, &x, &y, &child);
    centre = {x, y};
  });
  XCloseDisplay(dpy);
  return centre;
}

// Whether a pop-up menu is open on the display.
bool MenuOpen(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  const Atom typeAtom = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
  const Atom menuType = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  bool open = false;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !open; ++i) {
      Atom actual = None;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy, children[i], typeAtom, 0, 1, False, XA_ATOM, &actual, &format, &n, &after, &data) ==
              Success &&
          data) {
        open = n == 1 && *reinterpret_cast<Atom*>(data) == menuType && Viewable(dpy, children[i]);
        XFree(data);
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(dpy);
  return open;
}

bool TrayManagerRuns(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  const bool owned = XGetSelectionOwner(dpy, XInternAtom(dpy, "_NET_SYSTEM_TRAY_S0", False)) != None;
  XCloseDisplay(dpy);
  return owned;
}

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
    // At the bottom right, where the floating list (top right) leaves it free.
    tray = ChildProcess({"/usr/bin/trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height",
                         "24", "--SetDockType", "true"},
                        On(server.display()));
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
