// The popup list of the program pastiq on an X display with a window
// manager, driven as a user drives it: two clips copied with xclip, a text
// field of another application focused, the shortcut typed with xdotool.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <X11/Xlib.h>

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
using x11ui::RunClient;

namespace {

const std::string kXclip = "/usr/bin/xclip";

// What the display shows of one of our windows and where the keyboard is.
struct Screen {
  bool popupViewable = false;
  int x = 0, y = 0, width = 0, height = 0;  // where it is on the screen while viewable
  Window focus = 0;
};

// Whether a window anywhere under the root carries our class property `cls`
// and is viewable (the window manager reparents it), and the input focus.
Screen Look(const std::string& display, const std::string& cls) {
  Screen out;
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return out;
  const x11test::OurWindow found = x11test::FindOurWindow(dpy, cls);
  out.popupViewable = found.window != 0;
  out.x = found.x;
  out.y = found.y;
  out.width = found.width;
  out.height = found.height;
  int revert = 0;
  XGetInputFocus(dpy, &out.focus, &revert);
  XCloseDisplay(dpy);
  return out;
}

struct PopupOnX11 : ::testing::Test {
  fs::path data = testing_sandbox::MakeTempDir("data");
  x11test::XServer server;

  PopupOnX11() {
    setenv("PASTIQ_DATA_DIR", data.c_str(), 1);
    unsetenv("PASTIQ_DESKTOP");
  }
  ~PopupOnX11() override { unsetenv("PASTIQ_DATA_DIR"); }

  bool Copy(const std::string& text) { return x11ui::CopyAndWaitTillRead(text, server.display()); }
  // The menu window opened as the tray icon's click opens it, in the test
  // copy of the program (which reads "menu x y"): asked again until it
  // shows, as a command read before the program has made its menu window is
  // dropped, and a start on a loaded machine is slow.
  bool OpenMenu(ChildProcess& program) {
    return WaitUntil(
        [&] {
          program.WriteInput("menu 900 700\n");
          return WaitUntil([&] { return Look(server.display(), "PastiqMenuWindow").popupViewable; }, 2s);
        },
        20s);
  }
  // The test copy of the program, started, once its main window shows: no
  // notification area takes its icon in here, so the window shows, and
  // would take the focus from another application's window focused before.
  bool StartUnattended(ChildProcess& program) {
    return testing_process::WaitUntilRunning(program) &&
           WaitUntil([&] { return Look(server.display(), "PastiqFrame").popupViewable; }, 30s);
  }
  static bool Printed(ChildProcess& p, const std::string& prefix) { return Count(p, prefix) > 0; }
  static std::size_t Count(ChildProcess& p, const std::string& prefix) {
    std::size_t n = 0;
    for (const std::string& l : p.Lines()) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  // The program takes its keys back a moment after another application got
  // the focus. Win+Right (the floating list is open already: it changes
  // nothing) is typed, each time with a key for the field after it, until
  // the field reports that key without the arrow before it.
  static bool WaitTillTheProgramHoldsItsKeys(ChildProcess& field, const std::string& display) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      const std::size_t arrows = Count(field, "KEY Right "), marks = Count(field, "KEY z ");
      RunClient({kXdotool, "key", "super+Right", "z"}, display);
      if (!WaitUntil([&] { return Count(field, "KEY z ") > marks; }, 10s)) return false;
      if (Count(field, "KEY Right ") == arrows) return true;
    }
    return false;
  }
};

TEST_F(PopupOnX11, SuperVThenDownPastesTheSecondRecordAndEscapePastesNothing) {
  ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
  const std::string& display = server.display();
  x11test::Process program = x11test::Process::Run({PASTIQ_PROGRAM}, display);
  ASSERT_TRUE(testing_process::WaitUntilRunning(program)) << program.Output();
  ASSERT_TRUE(Copy("older clip"));
  ASSERT_TRUE(Copy("newer clip"));

  x11test::Process field = x11test::Process::Run({x11test::TestClientPath(), "field"}, display);
  ASSERT_TRUE(x11test::FocusClient(field, display, 15000)) << field.Output();
  const Window focus = Look(display, "PastiqPopup").focus;
  const unsigned long active = x11test::ActiveWindow(display);

  RunClient({kXdotool, "keydown", "super", "key", "v"}, display);
  ASSERT_TRUE(WaitUntil([&] { return Look(display, "PastiqPopup").popupViewable; }, 10s)) << program.Output();
  EXPECT_EQ(Look(display, "PastiqPopup").focus, focus) << "the popup took the keyboard focus";
  EXPECT_EQ(x11test::ActiveWindow(display), active) << "the popup became the active window";
  // Typed with no pause: Win is up before the program reads Down.
  RunClient({kXdotool, "key", "--delay", "0", "Down", "keyup", "--delay", "0", "super"}, display);
  EXPECT_TRUE(WaitUntil([&] { return Printed(field, "PASTE older clip"); }, 10s)) << field.Output();
  EXPECT_TRUE(WaitUntil([&] { return !Look(display, "PastiqPopup").popupViewable; }, 10s));

  // Escape: the popup goes, nothing is pasted; a key typed afterwards
  // reaches the field, so anything pasted before it would have too.
  RunClient({kXdotool, "keydown", "super", "key", "v"}, display);
  ASSERT_TRUE(WaitUntil([&] { return Look(display, "PastiqPopup").popupViewable; }, 10s));
  RunClient({kXdotool, "key", "--delay", "0", "Escape", "keyup", "--delay", "0", "super"}, display);
  EXPECT_TRUE(WaitUntil([&] { return !Look(display, "PastiqPopup").popupViewable; }, 10s));
  RunClient({kXdotool, "key", "x"}, display);
  ASSERT_TRUE(WaitUntil([&] { return Printed(field, "KEY x "); }, 10s)) << field.Output();
  int pastes = 0;
  for (const std::string& l : field.Lines()) pastes += l.rfind("PASTE", 0) == 0;
  EXPECT_EQ(pastes, 1) << field.Output();
  program.Stop();
}

// Where another application's entry draws its text cursor ("CARET x y
// height", as the entry prints it).
struct Caret {
  int x = 0, y = 0, height = 0;
};
bool ReadCaret(ChildProcess& entry, Caret* out) {
  for (const std::string& l : entry.Lines())
    if (std::sscanf(l.c_str(), "CARET %d %d %d", &out->x, &out->y, &out->height) == 3) return out->height > 0;
  return false;
}

// A session with its accessibility bus, the program with one clip, and
// another application's GTK entry that has the focus.
struct EntrySession {
  x11test::AccessibilityBus buses;
  x11test::Process program;
  x11test::Process entry;
  Caret caret;
};

struct PopupAtTheCursorOnX11 : PopupOnX11 {
  void Start(EntrySession& s) {
    ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
    const std::string& display = server.display();
    ASSERT_TRUE(s.buses.Start(display, testing_sandbox::MakeTempDir("buses"))) << "the session's buses did not come up";
    s.program = x11test::Process::Run({PASTIQ_PROGRAM}, display);
    ASSERT_TRUE(testing_process::WaitUntilRunning(s.program)) << s.program.Output();
    ASSERT_TRUE(Copy("a clip"));
    s.entry = x11test::Process::Run({PASTIQ_GTK_ENTRY}, display);
    ASSERT_TRUE(x11test::FocusClient(s.entry, display, 15000)) << s.entry.Output();
    // Into the entry as a user goes there, once the application runs.
    RunClient({kXdotool, "key", "Tab"}, display);
    ASSERT_TRUE(WaitUntil([&] { return ReadCaret(s.entry, &s.caret); }, 10s)) << s.entry.Output();
  }
};

// The text cursor of another application's GTK entry, which the entry tells
// on the session's accessibility bus: the popup opens with its top-left
// corner just below the cursor (the entry stands well inside its window, so
// the window's corner is far from there).
TEST_F(PopupAtTheCursorOnX11, ThePopupOpensJustBelowTheTextCursorOfAGtkEntry) {
  EntrySession s;
  ASSERT_NO_FATAL_FAILURE(Start(s));
  const std::string& display = server.display();
  // The focus the entry announced on the bus may reach a busy program after
  // the shortcut does, as it would a user who types at once: the popup then
  // stands by the window, and the user opens it again.
  Screen popup;
  const bool atTheCursor = WaitUntil(
      [&] {
        RunClient({kXdotool, "keydown", "super", "key", "v"}, display);
        if (!WaitUntil([&] { return (popup = Look(display, "PastiqPopup")).popupViewable; }, 10s)) return false;
        const bool there = popup.x == s.caret.x && popup.y == s.caret.y + s.caret.height + 5;
        RunClient({kXdotool, "key", "Escape", "keyup", "super"}, display);
        WaitUntil([&] { return !Look(display, "PastiqPopup").popupViewable; }, 10s);
        return there;
      },
      30s);
  EXPECT_TRUE(atTheCursor) << "the popup stood at " << popup.x << "," << popup.y << ", the cursor at " << s.caret.x
                           << "," << s.caret.y << " (" << s.caret.height << " high)";
  s.program.Stop();
}

// An application that hangs (stopped) never answers on the bus: the popup
// still opens, by the window alone, as soon as the bounded question gives up.
TEST_F(PopupAtTheCursorOnX11, ThePopupOpensBesideAHungApplicationThatCannotTellItsCursor) {
  EntrySession s;
  ASSERT_NO_FATAL_FAILURE(Start(s));
  const std::string& display = server.display();
  ASSERT_EQ(kill(s.entry.pid(), SIGSTOP), 0);
  RunClient({kXdotool, "keydown", "super", "key", "v"}, display);
  // Far less than the bus's own default wait for an answer (25 s).
  EXPECT_TRUE(WaitUntil([&] { return Look(display, "PastiqPopup").popupViewable; }, 8s)) << s.program.Output();
  RunClient({kXdotool, "key", "Escape", "keyup", "super"}, display);
  kill(s.entry.pid(), SIGCONT);
  s.program.Stop();
}

// A terminal pastes neither on WM_PASTE nor on Ctrl+V (a key of the program
// inside it): the popup's paste reaches xterm (Shift+Insert, from the
// primary selection) and a terminal built on VTE (Ctrl+Shift+V). The
// program inside reads what is typed into its terminal.
TEST_F(PopupOnX11, ThePopupsPasteReachesTerminals) {
  ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
  const std::string& display = server.display();
  x11test::Process program = x11test::Process::Run({PASTIQ_PROGRAM}, display);
  ASSERT_TRUE(testing_process::WaitUntilRunning(program)) << program.Output();
  const std::string text = "hello terminal";
  ASSERT_TRUE(Copy(text));

  const struct {
    const char* windowClass;
    std::vector<std::string> argv;  // the reader's path follows
  } terminals[] = {
      {"XTerm", {"/usr/bin/xterm", "-e"}},
      {"Lxterminal", {"/usr/bin/lxterminal", "--no-remote", "--command"}},
  };
  for (const auto& t : terminals) {
    // Reads the paste, unbuffered and unechoed, into a file.
    const fs::path folder = testing_sandbox::MakeTempDir("terminal");
    const fs::path reader = folder / "reader.sh";
    {
      std::ofstream out(reader);
      out << "#!/bin/sh\nstty -icanon -echo\ntouch '" << (folder / "ready").string() << "'\nhead -c "
          << text.size() << " > '" << (folder / "read").string() << "'\n";
    }
    fs::permissions(reader, fs::perms::owner_all);
    std::vector<std::string> argv = t.argv;
    argv.push_back(reader.string());
    x11test::Process terminal = x11test::Process::Run(argv, display);
    ASSERT_TRUE(testing_process::WaitForFile(folder / "ready")) << t.windowClass << " did not start its reader";
    const std::string window = RunClient({kXdotool, "search", "--sync", "--class", t.windowClass}, display);
    ASSERT_FALSE(window.empty()) << t.windowClass;
    RunClient({kXdotool, "windowactivate", "--sync", window.substr(0, window.find('\n'))}, display);

    RunClient({kXdotool, "keydown", "super", "key", "v"}, display);
    ASSERT_TRUE(WaitUntil([&] { return Look(display, "PastiqPopup").popupViewable; }, 10s)) << program.Output();
    RunClient({kXdotool, "keyup", "super"}, display);
    EXPECT_TRUE(WaitUntil([&] { return testing_process::ReadFile(folder / "read") == text; }, 10s))
        << t.windowClass << " read \"" << testing_process::ReadFile(folder / "read") << "\"";
    terminal.Stop();
  }
  program.Stop();
}

// Escape closes the menu window, and the application below never gets it:
// the next key it gets is the one typed after.
TEST_F(PopupOnX11, EscapeClosesTheMenuWindowWithoutReachingTheApplication) {
  ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
  const std::string& display = server.display();
  ChildProcess::Options options;
  options.display = display;
  ChildProcess program({PASTIQ_UNATTENDED}, options.KeepInput());
  ASSERT_TRUE(StartUnattended(program)) << program.Output();
  x11test::Process field = x11test::Process::Run({x11test::TestClientPath(), "field"}, display);
  ASSERT_TRUE(x11test::FocusClient(field, display, 15000)) << field.Output();

  ASSERT_TRUE(OpenMenu(program)) << program.Output();
  RunClient({kXdotool, "key", "Escape"}, display);
  EXPECT_TRUE(WaitUntil([&] { return !Look(display, "PastiqMenuWindow").popupViewable; }, 10s))
      << "Escape left the menu window open";
  // Typed again while a busy program still holds the keyboard from the
  // Escape it took.
  ASSERT_TRUE(WaitUntil(
      [&] {
        RunClient({kXdotool, "key", "x"}, display);
        return WaitUntil([&] { return Printed(field, "KEY x "); }, 2s);
      },
      20s))
      << field.Output();
  EXPECT_FALSE(Printed(field, "KEY Escape ")) << field.Output();
  program.Stop();
}

// The user changes the popup's key in the options dialog from V to B: at OK
// Super+B opens the popup in another application, and Super+V is that
// application's key again.
TEST_F(PopupOnX11, TheShortcutChangedInTheOptionsDialogOpensThePopupAndTheOldOneNoLonger) {
  ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
  const std::string& display = server.display();
  x11test::Process program = x11test::Process::Run({PASTIQ_PROGRAM}, display);
  ASSERT_TRUE(testing_process::WaitUntilRunning(program)) << program.Output();
  ASSERT_TRUE(Copy("a clip"));

  // Tools, Options: the General tab opens with its first box focused; the
  // key field is four controls on.
  ASSERT_FALSE(x11ui::ActivateWindowTitled("Pastiq", display).empty()) << "the main window did not show";
  RunClient({kXdotool, "key", "alt+t", "o"}, display);
  const std::string options = x11ui::ActivateWindowTitled("Options", display);
  ASSERT_FALSE(options.empty()) << "no options dialog";
  RunClient({kXdotool, "key", "Tab", "Tab", "Tab", "Tab", "ctrl+a", "b"}, display);
  ASSERT_TRUE(x11ui::ClickLastButton(options, display));
  ASSERT_TRUE(WaitUntil([&] { return x11ui::VisibleWindow("Options", display).empty(); }, 10s))
      << "the dialog did not close at OK";

  x11test::Process field = x11test::Process::Run({x11test::TestClientPath(), "field"}, display);
  ASSERT_TRUE(x11test::FocusClient(field, display, 15000)) << field.Output();
  RunClient({kXdotool, "keydown", "super", "key", "v", "keyup", "super"}, display);
  EXPECT_TRUE(WaitUntil([&] { return Printed(field, "KEY v super+"); }, 10s)) << "Super+V did not reach the field\n"
                                                                       << field.Output();
  EXPECT_FALSE(Look(display, "PastiqPopup").popupViewable) << "the old shortcut opened the popup";

  RunClient({kXdotool, "keydown", "super", "key", "b"}, display);
  EXPECT_TRUE(WaitUntil([&] { return Look(display, "PastiqPopup").popupViewable; }, 10s)) << program.Output();
  RunClient({kXdotool, "key", "Escape", "keyup", "super"}, display);
  EXPECT_TRUE(WaitUntil([&] { return !Look(display, "PastiqPopup").popupViewable; }, 10s));
  program.Stop();
}

// The menu window (as the tray icon's click opens it) closes on a click
// anywhere outside it: on the bare desktop, on another application's window
// that takes no focus from it; a click inside it keeps it open.
TEST_F(PopupOnX11, TheMenuWindowClosesOnAClickOutsideItAndStaysOnAClickInside) {
  ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
  const std::string& display = server.display();
  ChildProcess::Options options;
  options.display = display;
  ChildProcess program({PASTIQ_UNATTENDED}, options.KeepInput());
  ASSERT_TRUE(StartUnattended(program)) << program.Output();
  x11test::Process field = x11test::Process::Run({x11test::TestClientPath(), "field"}, display);
  const unsigned long fieldX = x11test::WaitReady(field, 15000);
  ASSERT_NE(fieldX, 0u) << field.Output();
  const Screen fieldAt = [&] {
    Screen s;
    Display* dpy = XOpenDisplay(display.c_str());
    XWindowAttributes attributes;
    Window child = 0;
    if (dpy && XGetWindowAttributes(dpy, fieldX, &attributes)) {
      XTranslateCoordinates(dpy, fieldX, DefaultRootWindow(dpy), 0, 0, &s.x, &s.y, &child);
      s.width = attributes.width;
      s.height = attributes.height;
    }
    if (dpy) XCloseDisplay(dpy);
    return s;
  }();
  ASSERT_GT(fieldAt.width, 0);

  // Asked again until it shows: a command read before the program has made
  // its menu window is dropped, and a start on a loaded machine is slow.
  auto open = [&] { return OpenMenu(program); };
  auto click = [&](int x, int y) {
    RunClient({kXdotool, "mousemove", std::to_string(x), std::to_string(y), "click", "1"}, display);
  };
  auto closes = [&] { return WaitUntil([&] { return !Look(display, "PastiqMenuWindow").popupViewable; }, 10s); };

  ASSERT_TRUE(open()) << program.Output();
  click(5, 1019);  // the bare desktop, far from both windows
  EXPECT_TRUE(closes()) << "a click on the desktop left it open";

  ASSERT_TRUE(open());
  click(fieldAt.x + fieldAt.width / 2, fieldAt.y + fieldAt.height / 2);
  EXPECT_TRUE(closes()) << "a click on another application's window left it open";
  EXPECT_TRUE(WaitUntil([&] { return Printed(field, "CLICK 1"); }, 10s)) << "the click was taken from the client";

  ASSERT_TRUE(open());
  const Screen menu = Look(display, "PastiqMenuWindow");
  click(menu.x + menu.width / 2, menu.y + menu.height - 10);  // the empty list
  // The program reads our connection's events in order: once it has read
  // this clip, it has seen the click before it.
  ASSERT_TRUE(Copy("after the click"));
  EXPECT_TRUE(Look(display, "PastiqMenuWindow").popupViewable) << "a click inside closed it";
  program.Stop();
}

// The floating list's keys, typed with xdotool in another application's
// field: Win+Down selects the list's first record; Win+Left folds the list,
// and Win+Enter then pastes nothing from it; Win+Right opens it again, and
// the keyboard stays with the field; Win+Enter then pastes the record there.
TEST_F(PopupOnX11, TheFloatingListsKeysPasteOnlyFromItOpenAndLeaveTheFocus) {
  ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
  const std::string& display = server.display();
  x11test::Process program = x11test::Process::Run({PASTIQ_PROGRAM}, display);
  ASSERT_TRUE(testing_process::WaitUntilRunning(program)) << program.Output();
  ASSERT_TRUE(Copy("a clip"));
  x11test::Process field = x11test::Process::Run({x11test::TestClientPath(), "field"}, display);
  ASSERT_TRUE(x11test::FocusClient(field, display, 15000)) << field.Output();
  auto height = [&] { return Look(display, "PastiqFloatingList").height; };
  // Shown and open at the first start.
  ASSERT_TRUE(WaitUntil([&] { return Look(display, "PastiqFloatingList").popupViewable; }, 10s));
  const int open = height();
  ASSERT_GT(open, 0);
  const Window focus = Look(display, "PastiqFloatingList").focus;
  ASSERT_TRUE(WaitTillTheProgramHoldsItsKeys(field, display)) << field.Output();

  RunClient({kXdotool, "key", "super+Down", "super+Left"}, display);
  ASSERT_TRUE(WaitUntil([&] { return height() < open; }, 10s)) << "the list did not fold";
  const int folded = height();
  RunClient({kXdotool, "key", "super+Return"}, display);
  // A key typed afterwards reaches the field, so a paste before it would have.
  RunClient({kXdotool, "key", "x"}, display);
  ASSERT_TRUE(WaitUntil([&] { return Printed(field, "KEY x "); }, 10s)) << field.Output();
  EXPECT_FALSE(Printed(field, "PASTE")) << field.Output();

  RunClient({kXdotool, "key", "super+Right"}, display);
  ASSERT_TRUE(WaitUntil([&] { return height() > folded; }, 10s)) << "the list did not open";
  EXPECT_EQ(Look(display, "PastiqFloatingList").focus, focus) << "the floating list took the keyboard focus";
  RunClient({kXdotool, "key", "y"}, display);
  EXPECT_TRUE(WaitUntil([&] { return Printed(field, "KEY y "); }, 10s)) << "the field lost the keyboard";
  RunClient({kXdotool, "key", "super+Return"}, display);
  EXPECT_TRUE(WaitUntil([&] { return Printed(field, "PASTE a clip"); }, 10s)) << field.Output() << program.Output();
  program.Stop();
}

}  // namespace
