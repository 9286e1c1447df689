// The program pastiq itself on an X display of its own (Xvfb with a window
// manager), with real clients: what it records there it keeps when the
// session ends. Its data folder and home are temporary folders.
#include <gtest/gtest.h>

#include <strings.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>
#include <utility>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <boost/make_shared.hpp>

#include "appconfig.h"
#include "appversion.h"
#include "child_process.h"
#include "options.h"
#include "pq/history.h"
#include "pq/record.h"
#include "pq/recordlist.h"
#include "pq/searchlist.h"
#include "sandbox.h"
#include "saved_history.h"
#include "x11_clients.h"
#include "x11_our_window.h"
#include "xserver.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_process::ChildProcess;
using testing_process::WaitUntil;
using x11ui::ActivateWindowTitled;
using x11ui::ClickLastButton;
using x11ui::kXdotool;
using x11ui::On;
using x11ui::RunClient;
using x11ui::VisibleWindow;
using testing_process::WaitUntilRunning;

namespace {

const std::string kXclip = "/usr/bin/xclip";

// The X window of the display's top level that carries our window class
// property with `cls`, and the process id the toolkit gave it (0, 0: none).
std::pair<Window, long> TopLevelOfClass(const std::string& display, const std::string& cls) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return {0, 0};
  const Atom classAtom = XInternAtom(dpy, "_PASTIQ_CLASS", False);
  const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
  auto property = [dpy](Window w, Atom name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(dpy, w, name, 0, 256, False, type, &actual, &format, &count, &after, &data) == Success &&
        data) {
      if (format == 8) value.assign(reinterpret_cast<char*>(data), count);
      if (format == 32 && count == 1) value = std::to_string(*reinterpret_cast<long*>(data));
      XFree(data);
    }
    return value;
  };
  std::pair<Window, long> found{0, 0};
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found.first; ++i)
      if (property(children[i], classAtom, AnyPropertyType) == cls) {
        const std::string pid = property(children[i], pidAtom, XA_CARDINAL);
        found = {children[i], pid.empty() ? 0 : std::stol(pid)};
      }
    if (children) XFree(children);
  }
  XCloseDisplay(dpy);
  return found;
}

struct ProgramOnX11 : ::testing::Test {
  fs::path data = testing_sandbox::MakeTempDir("data");
  x11test::XServer server;

  ProgramOnX11() {
    setenv("PASTIQ_DATA_DIR", data.c_str(), 1);
    unsetenv("PASTIQ_DESKTOP");  // the X11 desktop, as a user starts it
  }
  ~ProgramOnX11() override { unsetenv("PASTIQ_DATA_DIR"); }


  // Saves a history whose main list holds texts "one", "two", ... from the
  // top, with settings (without them a first start keeps the history aside).
  bool SaveDataFiles() {
    AppConfig settings;
    return SaveDataFiles(settings);
  }
  bool SaveDataFiles(AppConfig& settings) {
    pq::History history;
    history.CreateDefaultLists();
    for (const char* text : {"four", "three", "two", "one"}) {
      auto record = boost::make_shared<pq::Record>();
      record->SetText(text);
      history.GetMainList()->AddRecord(record);
    }
    history.Save(wxString::FromUTF8((data / "pastiq_history").string()), ArchiveInfo(APP_VERSION_CODE, 1));
    return settings.SaveFile(wxString::FromUTF8((data / "pastiq.cfg").string()), ArchiveInfo(APP_VERSION_CODE, 1));
  }
};

TEST_F(ProgramOnX11, TextSetWithXclipIsSavedWithXclipAsItsSourceWhenTheSessionEnds) {
  ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
  x11test::Process program = x11test::Process::Run({PASTIQ_PROGRAM}, server.display());
  ASSERT_TRUE(WaitUntilRunning(program)) << program.Output();

  const std::string text = "copied on a real display";
  ChildProcess::Options options = On(server.display());
  options.input = text;
  ChildProcess xclip({kXclip, "-verbose", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", "-i"},
                     options.WithStderr());
  ASSERT_GT(xclip.pid(), 0);
  // xclip counts the requests for its data (not those for its targets): once
  // it waits for the second, the program has read the text. The program makes
  // the record in the same turn of its loop, before it can see a signal.
  ASSERT_TRUE(WaitUntil(
      [&] { return xclip.Output().find("Waiting for selection request number 2") != std::string::npos; }, 20s))
      << xclip.Output();

  ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
  const int status = program.Wait(15000);
  ASSERT_NE(status, -1) << "the program did not end after SIGTERM";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program.Output();
  xclip.Stop();

  const fs::path file = data / "pastiq_history";
  ASSERT_TRUE(fs::exists(file));
  pq::History history;
  ASSERT_NO_THROW(history.Load(wxString::FromUTF8(file.string())));
  ASSERT_NE(history.GetMainList(), nullptr);
  bool found = false;
  for (const pq::RecordPtr& r : history.GetMainList()->GetRecords())
    if (r->text == text) {
      found = true;
      EXPECT_EQ(r->application, kXclip);
    }
  EXPECT_TRUE(found) << "no record of the text in " << history.GetMainList()->GetCount() << " records";
}

// Puts `text` on the clipboard with xclip and waits until the program has
// read it (xclip then waits for a second request for its data); the
// returned xclip serves the selection until it is stopped.
ChildProcess CopyWithXclip(const std::string& display, const std::string& text) {
  ChildProcess::Options options = On(display);
  options.input = text;
  ChildProcess xclip({kXclip, "-verbose", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", "-i"},
                     options.WithStderr());
  EXPECT_TRUE(WaitUntil(
      [&] { return xclip.Output().find("Waiting for selection request number 2") != std::string::npos; }, 20s))
      << xclip.Output();
  return xclip;
}

// Clip after clip copied while the main window and the floating list show
// them (their rows repainted at each, from pictures kept per record): each
// one is kept, byte for byte, in the order copied. Texts of every length a
// row cuts or not, with line breaks, tabs and characters of several bytes.
TEST_F(ProgramOnX11, ClipsCopiedOneAfterAnotherWhileItsListsShowAreEachKeptWholeInOrder) {
  ASSERT_TRUE(SaveDataFiles());
  ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
  x11test::Process program = x11test::Process::Run({PASTIQ_PROGRAM}, server.display());
  ASSERT_TRUE(WaitUntilRunning(program)) << program.Output();
  ASSERT_TRUE(WaitUntil(
      [&] { return x11test::OurWindowShown(server.display(), "PastiqFrame") &&
               x11test::OurWindowShown(server.display(), "PastiqFloatingList"); },
      20s))
      << "the main window and the floating list did not both show";

  std::vector<std::string> copied;
  for (int i = 0; i < 40; ++i) {
    std::string text = "clip " + std::to_string(i) + (i % 3 == 0 ? "\n\tsecond line" : "") + " caf\xC3\xA9 \xE2\x82\xAC ";
    while (text.size() < static_cast<std::size_t>(i * i * 2)) text += "\xF0\x9F\x93\x8B word ";
    copied.push_back(text);
    ASSERT_TRUE(x11ui::CopyAndWaitTillRead(text, server.display())) << "clip " << i << " was not read";
  }

  ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
  ASSERT_NE(program.Wait(15000), -1) << "the program did not end after SIGTERM";
  pq::History history;
  ASSERT_NO_THROW(history.Load(wxString::FromUTF8((data / "pastiq_history").string())));
  ASSERT_NE(history.GetMainList(), nullptr);
  const std::deque<pq::RecordPtr>& kept = history.GetMainList()->GetRecords();
  ASSERT_GE(kept.size(), copied.size());
  for (std::size_t i = 0; i < copied.size(); ++i) {
    const std::string& wanted = copied[copied.size() - 1 - i];
    const std::string& found = kept[i]->text;
    ASSERT_TRUE(found == wanted) << "record " << i << " from the front holds " << found.size() << " bytes beginning \""
                             << found.substr(0, 12) << "\" instead of " << wanted.size() << " beginning \""
                             << wanted.substr(0, 12) << "\"";
  }
}

// A logout under most display managers ends the X server before any signal
// reaches its clients (so does a closed remote display): that is the end of
// the session, and nothing recorded in it is lost.
TEST_F(ProgramOnX11, WhenTheDisplayGoesAwayItSavesBothFilesRemovesItsLockAndEnds) {
  ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
  ChildProcess program(PASTIQ_PROGRAM, {}, On(server.display()).WithStderr());
  ASSERT_TRUE(WaitUntilRunning(program)) << program.Output();
  const fs::path lock = data / "Pastiq {D8053174-4378-435b-9ED3-48E4BDCBFA05}";
  EXPECT_TRUE(fs::exists(lock));
  for (const char* text : {"first of the session", "second of the session"}) CopyWithXclip(server.display(), text);

  server.Stop();
  const int status = program.Wait(20s);
  ASSERT_NE(status, -1) << "still running without its display: " << program.Output();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << program.Output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << program.Output();
  EXPECT_EQ(ui_test::SavedMainTexts(data / "pastiq_history"),
            (std::vector<std::string>{"second of the session", "first of the session"}));
  AppConfig settings;
  EXPECT_NO_THROW(settings.LoadFile(wxString::FromUTF8((data / "pastiq.cfg").string())))
      << "the settings are written only at the end";
  EXPECT_FALSE(fs::exists(lock));
}

// Where a session manager runs, its save-yourself is the announcement of the
// end: both files are saved at once and the manager answered, the user never
// asked; its die ends the program.
TEST_F(ProgramOnX11, ASessionManagersSaveYourselfSavesAtOnceAndItsDieEndsTheProgram) {
  ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
  ChildProcess manager({x11test::SessionManagerPath()}, ChildProcess::Options().KeepInput().WithStderr());
  const std::string address = manager.ReadLine();
  ASSERT_EQ(address.rfind("SESSION_MANAGER=", 0), 0u) << address;
  setenv("SESSION_MANAGER", address.substr(16).c_str(), 1);
  ChildProcess program(PASTIQ_PROGRAM, {}, On(server.display()).WithStderr());
  unsetenv("SESSION_MANAGER");
  // The next line of the manager's that starts with `start`, skipping
  // others (which go to *seen); empty when none came in time.
  std::vector<std::string> seen;
  auto next = [&](const std::string& start) {
    for (std::string line; !(line = manager.ReadLine(20s)).empty();) {
      seen.push_back(line);
      if (line.rfind(start, 0) == 0) return line;
    }
    return std::string();
  };
  ASSERT_EQ(next("registered"), "registered new") << program.Output();
  ASSERT_EQ(next("save-yourself-done"), "save-yourself-done 1") << "the save every new client is asked for";
  ASSERT_TRUE(WaitUntilRunning(program)) << program.Output();
  CopyWithXclip(server.display(), "recorded before the logout");
  fs::remove(data / "pastiq.cfg");

  ASSERT_TRUE(manager.WriteInput("save\n"));
  ASSERT_EQ(next("save-yourself-done"), "save-yourself-done 1");
  EXPECT_EQ(ui_test::SavedMainTexts(data / "pastiq_history"), std::vector<std::string>{"recorded before the logout"});
  AppConfig settings;
  EXPECT_NO_THROW(settings.LoadFile(wxString::FromUTF8((data / "pastiq.cfg").string())));
  EXPECT_EQ(program.Wait(0ms), -1) << "a save-yourself alone ends nothing";

  ASSERT_TRUE(manager.WriteInput("die\n"));
  const int status = program.Wait(20s);
  ASSERT_NE(status, -1) << "the die did not end it: " << program.Output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program.Output();
  EXPECT_EQ(next("closed"), "closed");
  // What it said of itself: never to be started again by the manager (the
  // login entry starts it), and it never asked to talk to the user.
  EXPECT_NE(std::find(seen.begin(), seen.end(), "property RestartStyleHint 3"), seen.end());
  EXPECT_EQ(std::find(seen.begin(), seen.end(), "interact-request"), seen.end());
}

// The main window's X window id once it shows, made the active window; empty
// when it did not show.
std::string ActiveMainWindow(const std::string& display) { return ActivateWindowTitled("Pastiq", display); }

// A user opens the search tab of the main window and types a search: the
// search is kept with the history and the tab with the settings.
TEST_F(ProgramOnX11, TheSearchTypedInItsTabIsKeptWithTheHistoryAndTheTabWithTheSettings) {
  ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
  x11test::Process program = x11test::Process::Run({PASTIQ_PROGRAM}, server.display());
  ASSERT_TRUE(WaitUntilRunning(program)) << program.Output();
  const std::string window = ActiveMainWindow(server.display());
  ASSERT_FALSE(window.empty()) << "the main window did not show";
  // The first tab (below the menu bar and the tool bar), then the next one
  // (the search list's) by the arrow key; Tab moves into its text field,
  // where the typing replaces whatever an earlier round left. Selecting the
  // field's text makes it the primary selection: then the program has
  // handled every key. Again until then, since a window just shown may not
  // have laid out its tabs when the first click comes.
  EXPECT_TRUE(WaitUntil(
      [&] {
        RunClient({kXdotool, "mousemove", "--window", window, "15", "80", "click", "1"}, server.display());
        RunClient({kXdotool, "key", "Right", "Tab", "ctrl+a"}, server.display());
        RunClient({kXdotool, "type", "--delay", "30", "needle"}, server.display());
        RunClient({kXdotool, "key", "ctrl+a"}, server.display());
        return RunClient({kXclip, "-o", "-selection", "primary"}, server.display()) == "needle";
      },
      20s));

  ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
  ASSERT_NE(program.Wait(15000), -1) << "the program did not end after SIGTERM";
  pq::History history;
  ASSERT_NO_THROW(history.Load(wxString::FromUTF8((data / "pastiq_history").string())));
  ASSERT_EQ(history.GetLists().size(), 2u);
  SearchCriteria* criteria = pq::GetSearchCriteria(history.GetLists()[1]);
  ASSERT_NE(criteria, nullptr);
  EXPECT_EQ(criteria->GetText(), "needle");
  AppConfig settings;
  ASSERT_NO_THROW(settings.LoadFile(wxString::FromUTF8((data / "pastiq.cfg").string())));
  int tab = -1;
  EXPECT_TRUE(settings.options.Get(OPT_MAIN_FRAME_TAB, tab));
  EXPECT_EQ(tab, 1);
}

// A user copies a text in another program, then picks its record in the main
// window: the viewer beside the list shows the text, which the user selects
// there (the primary selection then holds it).
TEST_F(ProgramOnX11, ARecordPickedInTheMainWindowIsShownInTheViewer) {
  ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
  x11test::Process program = x11test::Process::Run({PASTIQ_PROGRAM}, server.display());
  ASSERT_TRUE(WaitUntilRunning(program)) << program.Output();
  const std::string window = ActiveMainWindow(server.display());
  ASSERT_FALSE(window.empty()) << "the main window did not show";

  const std::string text = "shown beside the list";
  ChildProcess::Options options = On(server.display());
  options.input = text;
  ChildProcess xclip({kXclip, "-verbose", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", "-i"},
                     options.WithStderr());
  ASSERT_TRUE(WaitUntil(
      [&] { return xclip.Output().find("Waiting for selection request number 2") != std::string::npos; }, 20s))
      << xclip.Output();

  // The first row (below the menu bar, the tool bar and the tabs), then the
  // viewer's text, all of it selected; again until the row has come.
  EXPECT_TRUE(WaitUntil(
      [&] {
        RunClient({kXdotool, "mousemove", "--window", window, "60", "104", "click", "1"}, server.display());
        RunClient({kXdotool, "mousemove", "--window", window, "400", "200", "click", "1"}, server.display());
        RunClient({kXdotool, "key", "ctrl+a"}, server.display());
        return RunClient({kXclip, "-o", "-selection", "primary"}, server.display()) == text;
      },
      20s));
  xclip.Stop();
  program.Stop();
}

// A user who works in another application's text field opens Multiple
// Paste in the main window, chooses three records and starts: the field
// receives their texts joined, each followed by the separator.
TEST_F(ProgramOnX11, MultiplePasteFromTheMainWindowPutsTheChosenRecordsJoinedIntoAnotherApplicationsField) {
  AppConfig settings;
  settings.options.Set(OPT_MULTIPASTE_AT_ONCE, true);
  settings.options.Set(OPT_MULTIPASTE_INSERT, true);
  settings.options.Set(OPT_MULTIPASTE_TEXT, wxString(" + "));
  ASSERT_TRUE(SaveDataFiles(settings));
  ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
  const std::string& display = server.display();
  x11test::Process program = x11test::Process::Run({PASTIQ_PROGRAM}, display);
  ASSERT_TRUE(WaitUntilRunning(program)) << program.Output();
  // The main window shows; then the user works in the field, and comes back.
  ASSERT_FALSE(ActiveMainWindow(display).empty()) << "the main window did not show";
  x11test::Process field = x11test::Process::Run({x11test::TestClientPath(), "field"}, display);
  ASSERT_TRUE(x11test::FocusClient(field, display, 15000)) << field.Output();
  const std::string window = ActiveMainWindow(display);

  // Edit, Multiple Paste: the dialog over the listening list.
  RunClient({kXdotool, "key", "alt+e", "m"}, display);
  const std::string dialog = ActivateWindowTitled("Paste Records", display);
  ASSERT_FALSE(dialog.empty()) << "no multiple paste dialog";
  // The first row, then the third with Shift (rows below the prompt); then
  // Start, at the bottom right.
  RunClient({kXdotool, "mousemove", "--window", dialog, "60", "40", "click", "1"}, display);
  RunClient({kXdotool, "keydown", "shift", "mousemove", "--window", dialog, "60", "86", "click", "1", "keyup", "shift"},
            display);
  ASSERT_TRUE(ClickLastButton(dialog, display));

  const std::string expected = "PASTE one + two + three + ";
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (const std::string& line : field.Lines())
          if (line == expected) return true;
        return false;
      },
      20s))
      << field.Output();
  field.Stop();
  program.Stop();
}

// Multiple Delete from the Edit menu: the record selection dialog takes the
// keys at once (Escape closes it and deletes nothing), and the records
// chosen in it at OK are gone from the list that is saved.
TEST_F(ProgramOnX11, TheRecordsChosenForMultipleDeleteAreDeletedAndEscapeDeletesNone) {
  ASSERT_TRUE(SaveDataFiles());
  ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
  const std::string& display = server.display();
  x11test::Process program = x11test::Process::Run({PASTIQ_PROGRAM}, display);
  ASSERT_TRUE(WaitUntilRunning(program)) << program.Output();
  ASSERT_FALSE(ActiveMainWindow(display).empty()) << "the main window did not show";

  auto selector = [&] { return VisibleWindow("Select Records", display); };
  auto openSelector = [&] {
    RunClient({kXdotool, "key", "alt+e", "u"}, display);
    return ActivateWindowTitled("Select Records", display);
  };

  std::string dialog = openSelector();
  ASSERT_FALSE(dialog.empty()) << "no record selection dialog";
  RunClient({kXdotool, "key", "Escape"}, display);
  ASSERT_TRUE(WaitUntil([&] { return selector().empty(); }, 10s)) << "Escape left the dialog open";

  // The first row by its key (the list has the keys from the start), then OK
  // at the bottom right.
  ASSERT_FALSE(ActiveMainWindow(display).empty());
  dialog = openSelector();
  ASSERT_FALSE(dialog.empty()) << "no record selection dialog the second time";
  RunClient({kXdotool, "key", "Home"}, display);
  ASSERT_TRUE(ClickLastButton(dialog, display));
  ASSERT_TRUE(WaitUntil([&] { return selector().empty(); }, 10s)) << "OK left the dialog open";

  ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
  const int status = program.Wait(15000);
  ASSERT_NE(status, -1) << "the program did not end after SIGTERM";
  pq::History history;
  ASSERT_NO_THROW(history.Load(wxString::FromUTF8((data / "pastiq_history").string())));
  std::vector<std::string> texts;
  for (const pq::RecordPtr& r : history.GetMainList()->GetRecords()) texts.push_back(r->text);
  EXPECT_EQ(texts, (std::vector<std::string>{"two", "three", "four"}));
}

// Another instance finds the running one by its main frame's class: the class
// is on the toolkit's own X window of the frame.
TEST_F(ProgramOnX11, ItsMainFrameCarriesTheClassOnItsXWindow) {
  ASSERT_TRUE(server.Start(false)) << "Xvfb did not come up";
  x11test::Process program = x11test::Process::Run({PASTIQ_PROGRAM}, server.display());
  ASSERT_TRUE(WaitUntilRunning(program)) << program.Output();
  std::pair<Window, long> frame{0, 0};
  WaitUntil([&] { return (frame = TopLevelOfClass(server.display(), "PastiqFrame")).first != 0; }, 10s);
  ASSERT_NE(frame.first, 0u);
  EXPECT_EQ(frame.second, program.pid());
  program.Stop();
}

// A second instance ends at the single-instance check, before it has taken
// any key from anyone: it warns of no shortcut the first one holds, and says
// on its standard error why it ends.
TEST_F(ProgramOnX11, ASecondInstanceTakesNoKeysAndSaysWhyItEnds) {
  ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
  ChildProcess first(PASTIQ_PROGRAM, {}, On(server.display()).WithStderr());
  ASSERT_TRUE(WaitUntilRunning(first)) << first.Output();
  {
    x11test::KeyHolder other;
    EXPECT_FALSE(other.GrabSuperV(server.display())) << "the first instance holds its shortcut";
  }
  ChildProcess second(PASTIQ_UNATTENDED, {}, On(server.display()).WithStderr());
  const int status = second.Wait(15s);
  ASSERT_NE(status, -1) << "the second instance is still running";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  const std::string said = second.ReadAll();
  EXPECT_NE(said.find("pastiq: Another program instance is already running, aborting...\n"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("could not be grabbed"), std::string::npos) << said;
  EXPECT_TRUE(first.running());
  first.Stop();
}

TEST_F(ProgramOnX11, OnTheXDisplayItDoesNotSayItRunsOnTheSimulatedDesktop) {
  ASSERT_TRUE(server.Start(false)) << "Xvfb did not come up";
  ChildProcess program(PASTIQ_PROGRAM, {}, On(server.display()).WithStderr());
  ASSERT_TRUE(WaitUntilRunning(program)) << program.Output();
  ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
  const std::string said = program.ReadAll();
  EXPECT_NE(program.Wait(15s), -1);
  EXPECT_EQ(said.find("simulated desktop"), std::string::npos) << said;
}

TEST_F(ProgramOnX11, WithoutADisplayItEndsWithAClearMessage) {
  ChildProcess program(PASTIQ_PROGRAM, {}, On("").WithStderr());
  ASSERT_GT(program.pid(), 0);
  const std::string said = program.ReadAll();
  const int status = program.Wait(10s);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  EXPECT_NE(said.find("pastiq: no X display can be reached (DISPLAY is not set)"), std::string::npos) << said;
  EXPECT_NE(said.find("xvfb-run"), std::string::npos) << "what works: " << said;
  EXPECT_EQ(said.find("PASTIQ_DESKTOP=sim"), std::string::npos) << "needs a display too: " << said;
  EXPECT_FALSE(fs::exists(data / "pastiq_history"));
}

}  // namespace
