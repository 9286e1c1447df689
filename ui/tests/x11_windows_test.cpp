// The program's windows on an X display with a window manager (Xvfb and
// openbox), used with the mouse and keys through xdotool as a user uses
// them: records dragged inside a list and onto another list's window. Its
// data folder and home are temporary folders; what it did is read back from
// the files it saves when the session ends.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <boost/make_shared.hpp>
#include <wx/image.h>

#include "appconfig.h"
#include "appversion.h"
#include "mainframe.h"
#include "child_process.h"
#include "options.h"
#include "pq/dataobject.h"
#include "pq/history.h"
#include "pq/item.h"
#include "pq/record.h"
#include "pq/recordlist.h"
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
using x11ui::RunClient;

namespace {

const std::string kXclip = "/usr/bin/xclip";

using Texts = std::vector<std::string>;

Texts TextsOf(const pq::RecordList* list) {
  Texts texts;
  if (list)
    for (const pq::RecordPtr& r : list->GetRecords()) texts.push_back(r->text);
  return texts;
}

void Fill(pq::RecordList* list, const Texts& texts) {
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
    auto record = boost::make_shared<pq::Record>();
    record->SetText(*it);
    list->AddRecord(record);
  }
}

// One of our windows as the display shows it (its client area, in root
// coordinates); zero when none with that class is viewable.
x11test::OurWindow Find(const std::string& display, const std::string& cls) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return {};
  const x11test::OurWindow found = x11test::FindOurWindow(dpy, cls);
  XCloseDisplay(dpy);
  return found;
}

// The colours of one column of a window, top to bottom.
std::vector<unsigned long> Column(const std::string& display, const x11test::OurWindow& window, int x) {
  std::vector<unsigned long> column;
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return column;
  if (XImage* image = XGetImage(dpy, window.window, x, 0, 1, window.height, AllPlanes, ZPixmap)) {
    for (int y = 0; y < window.height; ++y) column.push_back(XGetPixel(image, 0, y));
    XDestroyImage(image);
  }
  XCloseDisplay(dpy);
  return column;
}

// The middle of the run of `colour` in `column` that holds `near` or, when
// `near` is negative, of the first run; -1 when there is none. A run goes on
// over a few pixels of another colour (the dotted focus frame of a row).
int RunMiddle(const std::vector<unsigned long>& column, unsigned long colour, int near = -1) {
  constexpr int kGap = 3;
  const int n = static_cast<int>(column.size());
  for (int y = 0; y < n; ++y) {
    if (column[y] != colour) continue;
    int end = y;
    for (int next = y + 1; next < n && next <= end + kGap + 1; ++next)
      if (column[next] == colour) end = next;
    if (near < 0 || (near >= y && near <= end)) return (y + end) / 2;
    y = end;
  }
  return -1;
}

bool OwnsDragSelection(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  const bool owned = XGetSelectionOwner(dpy, XInternAtom(dpy, "XdndSelection", False)) != None;
  XCloseDisplay(dpy);
  return owned;
}

struct WindowsOnX11 : ::testing::Test {
  fs::path data = testing_sandbox::MakeTempDir("data");
  x11test::XServer server;
  x11test::Process program;

  WindowsOnX11() {
    setenv("PASTIQ_DATA_DIR", data.c_str(), 1);
    unsetenv("PASTIQ_DESKTOP");  // the X11 desktop, as a user starts it
  }
  ~WindowsOnX11() override {
    program.Stop();
    unsetenv("PASTIQ_DATA_DIR");
  }

  const std::string& display() const { return server.display(); }

  // Saves a history of the lists Main, Work and Search with these records,
  // and `settings`.
  bool SaveDataFiles(AppConfig& settings, const Texts& main, const Texts& work) {
    pq::History history;
    history.CreateDefaultLists();
    Fill(history.GetMainList(), main);
    auto* list = new pq::RecordList;
    list->name = "Work";
    Fill(list, work);
    history.InsertRecordList(list, 1);
    history.Save(wxString::FromUTF8((data / "pastiq_history").string()), ArchiveInfo(APP_VERSION_CODE, 1));
    return settings.SaveFile(wxString::FromUTF8((data / "pastiq.cfg").string()), ArchiveInfo(APP_VERSION_CODE, 1));
  }

  bool Start() {
    if (!server.Start()) return false;
    program = x11test::Process::Run({PASTIQ_PROGRAM}, display());
    return testing_process::WaitUntilRunning(program);
  }

  // Ends the session as the desktop does and reads back the history saved.
  bool EndAndLoad(pq::History& history) {
    if (kill(program.pid(), SIGTERM) != 0 || program.Wait(15000) == -1) return false;
    history.Load(wxString::FromUTF8((data / "pastiq_history").string()));
    return true;
  }

  void Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{kXdotool};
    argv.insert(argv.end(), args.begin(), args.end());
    RunClient(argv, display());
  }
  void Click(int x, int y) { Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}); }

  // What the main window's viewer shows: its text, selected, becomes the
  // primary selection.
  std::string ViewerText(const x11test::OurWindow& frame) {
    Click(frame.x + 400, frame.y + 200);
    Xdotool({"key", "ctrl+a"});
    return RunClient({kXclip, "-o", "-selection", "primary"}, display());
  }

  // Where the rows of the main window's list are, in root coordinates: the
  // middle of row 0 and the distance from one row to the next, measured on
  // the selection's colour as the user selects row 0, then row 1.
  struct Rows {
    int x = 0, first = 0, pitch = 0;
    int Row(int row) const { return first + row * pitch; }
  };
  Rows MeasureRows(const x11test::OurWindow& frame) {
    // Near the list's right edge, past the end of every row's text here (a
    // picture's label reaches well into the list): a glyph on the column
    // would be taken for the selection's colour. The first row below the
    // menu bar, the tool bar and the tabs.
    const int x = MainFrame::kSashPosition - 24, row0 = 104;
    Rows rows;
    Click(frame.x + x, frame.y + row0);
    Xdotool({"mousemove", std::to_string(frame.x + 400), std::to_string(frame.y + 200)});  // no hot row
    unsigned long selected = 0;
    int first = -1, second = -1;
    WaitUntil(
        [&] {
          const std::vector<unsigned long> column = Column(display(), frame, x);
          if (static_cast<int>(column.size()) <= row0) return false;
          selected = column[row0];
          first = RunMiddle(column, selected, row0);
          return first > 0 && column[first] != column[first - 30];
        },
        10s);
    Xdotool({"key", "Down"});
    WaitUntil(
        [&] {
          const std::vector<unsigned long> column = Column(display(), frame, x);
          if (static_cast<int>(column.size()) <= row0) return false;
          second = column[row0] == selected ? -1 : RunMiddle(column, selected);
          return second > first;
        },
        10s);
    if (first < 0 || second <= first) return rows;
    rows.x = frame.x + x;
    rows.first = frame.y + first;
    rows.pitch = second - first;
    return rows;
  }

  // Types the floating list's key Super+`key` until `done` holds: again when
  // the other application's `field` got the key instead (the program had
  // not taken its keys back from it yet), never while the program may still
  // be handling it.
  bool FloatingKey(x11test::Process& field, const std::string& key, const std::function<bool()>& done) {
    auto missed = [&] {
      std::size_t n = 0;
      for (const std::string& line : field.Lines()) n += line.rfind("KEY " + key + " ", 0) == 0;
      return n;
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
      const std::size_t before = missed();
      Xdotool({"key", "super+" + key});
      if (!WaitUntil([&] { return done() || missed() > before; }, 10s)) return false;
      if (done()) return true;
    }
    return false;
  }

  // Presses the left button at `from`, moves with it held until the drag
  // runs, then over to `to` and lets go there, in small steps as a hand
  // does. False when no drag started.
  bool Drag(std::pair<int, int> from, std::pair<int, int> to) {
    Xdotool({"mousemove", std::to_string(from.first), std::to_string(from.second), "mousedown", "1"});
    int step = 0;
    const bool started = WaitUntil(
        [&] {
          ++step;
          Xdotool({"mousemove", std::to_string(from.first + step % 2), std::to_string(from.second + 2 + step % 3)});
          return OwnsDragSelection(display());
        },
        10s);
    for (int i = 1; i <= 8; ++i)
      Xdotool({"mousemove", std::to_string(from.first + (to.first - from.first) * i / 8),
               std::to_string(from.second + (to.second - from.second) * i / 8)});
    Xdotool({"mousemove", std::to_string(to.first + 1), std::to_string(to.second)});
    Xdotool({"mousemove", std::to_string(to.first), std::to_string(to.second), "mouseup", "1"});
    return started;
  }
};

// Row 3 dragged with the mouse onto row 1 of the same list lands there; the
// toolkit's own drag loop carries it, as it does for a user.
TEST_F(WindowsOnX11, ARowDraggedOntoAnotherRowOfItsListLandsThere) {
  AppConfig settings;
  settings.options.Set(OPT_FLOATING_SHOWN, false);
  ASSERT_TRUE(SaveDataFiles(settings, {"one", "two", "three", "four"}, {}));
  ASSERT_TRUE(Start()) << program.Output();
  ASSERT_FALSE(x11ui::ActivateWindowTitled("Pastiq", display()).empty()) << "the main window did not show";
  const x11test::OurWindow frame = Find(display(), "PastiqFrame");
  const Rows rows = MeasureRows(frame);
  ASSERT_GT(rows.pitch, 0) << "the rows were not found";

  ASSERT_TRUE(Drag({rows.x, rows.Row(3)}, {rows.x, rows.Row(1)})) << "no drag started";
  EXPECT_TRUE(WaitUntil(
      [&] {
        Click(rows.x, rows.Row(1));
        return ViewerText(frame) == "four";
      },
      20s));

  pq::History history;
  ASSERT_TRUE(EndAndLoad(history)) << program.Output();
  EXPECT_EQ(TextsOf(history.GetMainList()), (Texts{"one", "four", "two", "three"}));
}

// A record dragged from the main window onto the floating list, which shows
// another list, leaves its list for that one (at the end, dropped below the
// rows).
TEST_F(WindowsOnX11, ARecordDraggedOntoAnotherListsWindowMovesToThatList) {
  AppConfig settings;
  settings.options.Set(OPT_FLOATING_SHOWN, true);
  settings.options.Set(OPT_FLOATING_RECT, wxRect(900, 100, 300, 400));
  settings.options.Set(OPT_FLOATING_TAB, 1);
  ASSERT_TRUE(SaveDataFiles(settings, {"one", "two", "three"}, {"alpha"}));
  ASSERT_TRUE(Start()) << program.Output();
  ASSERT_FALSE(x11ui::ActivateWindowTitled("Pastiq", display()).empty()) << "the main window did not show";
  const x11test::OurWindow frame = Find(display(), "PastiqFrame");
  const Rows rows = MeasureRows(frame);
  ASSERT_GT(rows.pitch, 0) << "the rows were not found";
  x11test::OurWindow floating;
  ASSERT_TRUE(WaitUntil([&] { return (floating = Find(display(), "PastiqFloatingList")).window != 0; }, 10s));

  const std::pair<int, int> belowItsRows{floating.x + floating.width / 2, floating.y + floating.height - 20};
  ASSERT_TRUE(Drag({rows.x, rows.Row(0)}, belowItsRows)) << "no drag started";
  EXPECT_TRUE(WaitUntil(
      [&] {
        Click(rows.x, rows.Row(0));
        return ViewerText(frame) == "two";
      },
      20s));

  pq::History history;
  ASSERT_TRUE(EndAndLoad(history)) << program.Output();
  ASSERT_EQ(history.GetLists().size(), 3u);
  EXPECT_EQ(TextsOf(history.GetMainList()), (Texts{"two", "three"}));
  EXPECT_EQ(TextsOf(history.GetLists()[1]), (Texts{"alpha", "one"}));
}

// A record dragged out of the main window into another application gives
// it the record's formats as the clipboard would: a picture-only record
// carries its picture.
TEST_F(WindowsOnX11, APictureDraggedIntoAnotherApplicationCarriesThePicture) {
  AppConfig settings;
  settings.options.Set(OPT_FLOATING_SHOWN, false);
  {
    pq::History history;
    history.CreateDefaultLists();
    Fill(history.GetMainList(), {"below"});
    auto* d = new pq::DataObject;
    auto* bitmap = new pq::BitmapItem;
    wxImage image(4, 3);
    image.SetRGB(wxRect(0, 0, 4, 3), 200, 30, 30);
    ASSERT_TRUE(bitmap->SetImage(image));
    d->Items().push_back(bitmap);
    auto picture = boost::make_shared<pq::Record>();
    ASSERT_TRUE(picture->SetItems(*d));
    d->Release();
    history.GetMainList()->AddRecord(picture);
    history.Save(wxString::FromUTF8((data / "pastiq_history").string()), ArchiveInfo(APP_VERSION_CODE, 1));
    ASSERT_TRUE(settings.SaveFile(wxString::FromUTF8((data / "pastiq.cfg").string()), ArchiveInfo(APP_VERSION_CODE, 1)));
  }
  ASSERT_TRUE(Start()) << program.Output();
  ASSERT_FALSE(x11ui::ActivateWindowTitled("Pastiq", display()).empty()) << "the main window did not show";
  const x11test::OurWindow frame = Find(display(), "PastiqFrame");
  const Rows rows = MeasureRows(frame);
  ASSERT_GT(rows.pitch, 0) << "the rows were not found";

  const fs::path dropped = fs::path(testing_sandbox::MakeTempDir("dropped")) / "image.png";
  x11test::Process target = x11test::Process::Run({PASTIQ_DROP_TARGET, "image/png", dropped.string()}, display());
  std::string window;
  ASSERT_TRUE(WaitUntil([&] { return !(window = x11ui::VisibleWindow("drop target", display())).empty(); }, 20s));
  const std::string geometry = RunClient({kXdotool, "getwindowgeometry", "--shell", window}, display());
  auto value = [&](const std::string& name) {
    const std::size_t at = geometry.find(name + "=");
    return at == std::string::npos ? -1 : std::stoi(geometry.substr(at + name.size() + 1));
  };
  ASSERT_GT(value("WIDTH"), 0) << geometry;
  const std::pair<int, int> middle{value("X") + value("WIDTH") / 2, value("Y") + value("HEIGHT") / 2};

  ASSERT_TRUE(Drag({rows.x, rows.Row(0)}, middle)) << "no drag started";
  ASSERT_TRUE(WaitUntil([&] { return !target.Lines().empty(); }, 20s)) << "nothing was dropped";
  const std::string png = testing_process::ReadFile(dropped);
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // The header's width and height, big-endian.
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x04\0\0\0\x03", 8));
}

// The keys of a record list: Ctrl+C copies the selected record, Delete
// deletes it; the stock keys GTK would give the menus' items do nothing:
// Ctrl+Q does not end the program, Ctrl+V does not paste the record into
// the application that had the focus before.
TEST_F(WindowsOnX11, InTheMainWindowsListCtrlCCopiesDeleteDeletesAndCtrlQAndCtrlVDoNothing) {
  AppConfig settings;
  settings.options.Set(OPT_FLOATING_SHOWN, false);
  ASSERT_TRUE(SaveDataFiles(settings, {"one", "two", "three"}, {}));
  ASSERT_TRUE(Start()) << program.Output();
  x11test::Process field = x11test::Process::Run({x11test::TestClientPath(), "field"}, display());
  ASSERT_TRUE(x11test::FocusClient(field, display(), 15000)) << field.Output();
  const std::string window = x11ui::ActivateWindowTitled("Pastiq", display());
  ASSERT_FALSE(window.empty()) << "the main window did not show";
  const x11test::OurWindow frame = Find(display(), "PastiqFrame");
  ASSERT_GT(MeasureRows(frame).pitch, 0) << "the rows were not found";  // leaves row 1 selected
  auto clipboard = [&] { return RunClient({kXclip, "-o", "-selection", "clipboard"}, display()); };

  // Each key is read after the ones before: once Ctrl+C has copied, the
  // program has seen Ctrl+Q and Ctrl+V.
  Xdotool({"key", "ctrl+q", "ctrl+v", "Up", "ctrl+c"});
  EXPECT_TRUE(WaitUntil([&] { return clipboard() == "one"; }, 10s)) << clipboard();
  EXPECT_TRUE(program.running()) << "Ctrl+Q ended the program";
  Xdotool({"key", "Delete", "ctrl+c"});
  EXPECT_TRUE(WaitUntil([&] { return clipboard() == "two"; }, 10s)) << clipboard();
  EXPECT_EQ(std::to_string(x11test::ActiveWindow(display())), window) << "the main window lost the focus";
  for (const std::string& line : field.Lines()) EXPECT_NE(line.rfind("PASTE", 0), 0u) << line;
  field.Stop();

  pq::History history;
  ASSERT_TRUE(EndAndLoad(history)) << program.Output();
  EXPECT_EQ(TextsOf(history.GetMainList()), (Texts{"two", "three"}));
}

// What the screen shows of a part of one of our windows, row by row (the
// part that lies on the screen).
std::vector<unsigned long> Pixels(const std::string& display, const std::string& cls, const wxRect& part) {
  std::vector<unsigned long> pixels;
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return pixels;
  const x11test::OurWindow window = x11test::FindOurWindow(dpy, cls);
  const wxRect screen(0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy)));
  const wxRect shown = wxRect(window.x + part.x, window.y + part.y, part.width, part.height).Intersect(screen);
  if (window.window && !shown.IsEmpty()) {
    if (XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), shown.x, shown.y, shown.width, shown.height,
                                  AllPlanes, ZPixmap)) {
      for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) pixels.push_back(XGetPixel(image, x, y));
      XDestroyImage(image);
    }
  }
  XCloseDisplay(dpy);
  return pixels;
}

// The user has the main window open beside another application, picks row
// 0 and copies in that application: row 0 now holds the new record, and the
// viewer shows it while the user merely looks (the other application keeps
// the focus and the keys); a click on row 0 shows it too.
TEST_F(WindowsOnX11, TheViewerOfTheMainWindowInTheBackgroundShowsTheRecordCopiedMeanwhile) {
  AppConfig settings;
  settings.options.Set(OPT_FLOATING_SHOWN, false);
  ASSERT_TRUE(SaveDataFiles(settings, {"one", "two"}, {}));
  ASSERT_TRUE(Start()) << program.Output();
  ASSERT_FALSE(x11ui::ActivateWindowTitled("Pastiq", display()).empty()) << "the main window did not show";
  const x11test::OurWindow frame = Find(display(), "PastiqFrame");
  const Rows rows = MeasureRows(frame);  // leaves row 1 selected
  ASSERT_GT(rows.pitch, 0) << "the rows were not found";
  Xdotool({"key", "Up"});
  ASSERT_TRUE(WaitUntil([&] { return ViewerText(frame) == "one"; }, 20s));
  Click(rows.x, rows.Row(0));

  x11test::Process field = x11test::Process::Run({x11test::TestClientPath(), "field"}, display());
  const unsigned long active = x11test::WaitReady(field, 15000);
  ASSERT_TRUE(x11test::FocusClient(field, display(), 15000)) << field.Output();
  ASSERT_TRUE(WaitUntil([&] { return x11test::ActiveWindow(display()) == active; }, 10s));
  // Beside the main window, so that the whole viewer shows.
  Xdotool({"windowmove", "--sync", std::to_string(active), "800", "600"});
  // The top of the viewer, where the text begins.
  const wxRect viewer(frame.width / 2 + 20, 80, frame.width / 2 - 40, 60);
  std::vector<unsigned long> before;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::vector<unsigned long> now = Pixels(display(), "PastiqFrame", viewer);
        const bool still = !now.empty() && now == before;
        before = now;
        return still;
      },
      10s))
      << "the viewer did not settle: " << before.size() << " pixels";

  ChildProcess::Options options;
  options.display = display();
  options.input = "Wide copied text WWWWWWWW";
  ChildProcess xclip({kXclip, "-quiet", "-selection", "clipboard", "-i"}, options);
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::vector<unsigned long> now = Pixels(display(), "PastiqFrame", viewer);
        return !now.empty() && now != before;
      },
      10s))
      << "the viewer still shows the record row 0 held before";
  EXPECT_EQ(x11test::ActiveWindow(display()), active) << "the main window took the focus";
  Xdotool({"key", "x"});
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (const std::string& line : field.Lines())
          if (line.rfind("KEY x ", 0) == 0) return true;
        return false;
      },
      10s))
      << "the other application lost the keys\n"
      << field.Output();

  EXPECT_TRUE(WaitUntil(
      [&] {
        Click(rows.x, rows.Row(0));
        return ViewerText(frame) == "Wide copied text WWWWWWWW";
      },
      20s));
  xclip.Stop();
}

// Ctrl+V typed in the search tab's field pastes the clipboard into the
// field, as in any text field; Escape closes the manual's viewer.
TEST_F(WindowsOnX11, CtrlVInTheSearchFieldPastesIntoItAndEscapeClosesTheManual) {
  AppConfig settings;
  settings.options.Set(OPT_FLOATING_SHOWN, false);
  ASSERT_TRUE(SaveDataFiles(settings, {"one"}, {}));
  ASSERT_TRUE(Start()) << program.Output();
  const std::string window = x11ui::ActivateWindowTitled("Pastiq", display());
  ASSERT_FALSE(window.empty()) << "the main window did not show";
  ChildProcess::Options options;
  options.display = display();
  options.input = "needle";
  ChildProcess xclip({kXclip, "-quiet", "-selection", "clipboard", "-i"}, options);
  ASSERT_TRUE(WaitUntil([&] { return RunClient({kXclip, "-o", "-selection", "clipboard"}, display()) == "needle"; },
                        10s));

  // The search tab (Main, Work, Search), then its field; again until the
  // window has laid out its tabs.
  EXPECT_TRUE(WaitUntil(
      [&] {
        Xdotool({"mousemove", "--window", window, "15", "80", "click", "1"});
        Xdotool({"key", "Right", "Right", "Tab", "ctrl+a", "BackSpace", "ctrl+v", "ctrl+a"});
        return RunClient({kXclip, "-o", "-selection", "primary"}, display()) == "needle";
      },
      20s));
  xclip.Stop();

  Xdotool({"key", "alt+h", "m"});  // Help, Manual
  std::string manual;
  ASSERT_TRUE(WaitUntil([&] { return !(manual = x11ui::VisibleWindow(".*Pastiq Manual.*", display())).empty(); },
                        20s));
  Xdotool({"windowactivate", "--sync", manual});
  Xdotool({"key", "Escape"});
  EXPECT_TRUE(WaitUntil([&] { return x11ui::VisibleWindow(".*Pastiq Manual.*", display()).empty(); }, 10s))
      << "Escape left the manual open";
}

// Where one of our windows stands with the window manager's frame around it
// (the frame's extents as the window manager tells them); empty while none
// with that class is viewable or the frame is not told yet.
wxRect OuterRect(const std::string& display, const std::string& cls) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return wxRect();
  const x11test::OurWindow inner = x11test::FindOurWindow(dpy, cls);
  wxRect outer;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (inner.window &&
      XGetWindowProperty(dpy, inner.window, XInternAtom(dpy, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                         AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
      data) {
    if (format == 32 && count == 4) {
      const long* e = reinterpret_cast<const long*>(data);  // left, right, top, bottom
      outer = wxRect(inner.x - e[0], inner.y - e[2], inner.width + e[0] + e[1], inner.height + e[2] + e[3]);
    }
    XFree(data);
  }
  XCloseDisplay(dpy);
  return outer;
}

// The main window, ended and started again three times, comes back each
// time where and as big as it was when it ended, the window manager's frame
// included, which is the rectangle stored.
TEST_F(WindowsOnX11, TheMainWindowComesBackWhereAndAsBigAsItWasOverThreeRestarts) {
  AppConfig settings;
  settings.options.Set(OPT_FLOATING_SHOWN, false);
  ASSERT_TRUE(SaveDataFiles(settings, {"one"}, {}));
  ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
  auto stored = [&] {
    AppConfig saved;
    wxRect rect;
    saved.LoadFile(wxString::FromUTF8((data / "pastiq.cfg").string()));
    saved.options.Get(OPT_MAIN_FRAME_RECT, rect);
    return rect;
  };
  wxRect last;  // the first start: wherever the window manager puts it
  for (int start = 0; start < 4; ++start) {
    SCOPED_TRACE(start);
    program = x11test::Process::Run({PASTIQ_PROGRAM}, display());
    ASSERT_TRUE(testing_process::WaitUntilRunning(program)) << program.Output();
    wxRect seen;
    const bool settled = WaitUntil(
        [&] {
          seen = OuterRect(display(), "PastiqFrame");
          return start == 0 ? !seen.IsEmpty() : seen == last;
        },
        20s);
    EXPECT_TRUE(settled) << "at " << seen.x << "," << seen.y << " " << seen.width << "x" << seen.height << ", was "
                         << last.x << "," << last.y << " " << last.width << "x" << last.height;
    // What the window manager said of the frame reaches the program as
    // events it has yet to handle; the rectangle it stores is the one it
    // knows when the session ends.
    ASSERT_TRUE(testing_process::WaitUntilIdle(program));
    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    ASSERT_NE(program.Wait(15000), -1) << "the program did not end";
    if (start > 0) {
      EXPECT_EQ(stored(), last);
    }
    last = stored();
    ASSERT_GT(last.width, MainFrame::kDefaultWidth);
  }
}

// The desktop's work area: the screen without the panels along its edges.
wxRect WorkArea(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return wxRect();
  wxRect work;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_WORKAREA", False), 0, 4, False,
                         AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
      data) {
    if (format == 32 && count >= 4) {
      const long* a = reinterpret_cast<const long*>(data);
      work = wxRect(a[0], a[1], a[2], a[3]);
    }
    XFree(data);
  }
  XCloseDisplay(dpy);
  return work;
}

// A first start beside a panel at the top right (a notification area): the
// floating list opens near the top right corner, but below the panel, so it
// does not cover the notification area's icons.
TEST_F(WindowsOnX11, TheFloatingListOpensInsideTheWorkAreaBesideAPanel) {
  ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
  ChildProcess::Options options;
  options.display = display();
  ChildProcess panel({"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                      "24", "--SetDockType", "true", "--SetPartialStrut", "true"},
                     options);
  wxRect work;
  ASSERT_TRUE(WaitUntil([&] { return (work = WorkArea(display())).GetTop() == 24; }, 10s))
      << "the panel reserved no room: " << work.y;
  program = x11test::Process::Run({PASTIQ_PROGRAM}, display());
  ASSERT_TRUE(testing_process::WaitUntilRunning(program)) << program.Output();
  x11test::OurWindow floating;
  ASSERT_TRUE(WaitUntil([&] { return (floating = Find(display(), "PastiqFloatingList")).window != 0; }, 10s));
  // 5 pixels from the work area's top and right edges, however wide its
  // tool bar makes it.
  const wxRect shown(floating.x, floating.y, floating.width, floating.height);
  EXPECT_TRUE(work.Contains(shown)) << shown.x << "," << shown.y << " " << shown.width << "x" << shown.height;
  EXPECT_EQ(shown.GetRight(), work.GetRight() - 5);
  EXPECT_EQ(shown.GetTop(), work.GetTop() + 5);
  panel.Stop();
}

// The user resizes the floating list by hand: dragged taller while
// collapsed, it counts as open (Win+Left closes it to its tool bar, it does
// not hide it); dragged down to its tool bar, it counts as closed (Win+Down
// opens it, it does not move a selection nobody sees).
TEST_F(WindowsOnX11, TheFloatingListResizedByTheUserIsOpenExactlyWhenItsListShows) {
  AppConfig settings;
  settings.options.Set(OPT_FLOATING_SHOWN, true);
  settings.options.Set(OPT_FLOATING_RECT, wxRect(900, 100, 300, 400));
  ASSERT_TRUE(SaveDataFiles(settings, {"one", "two"}, {}));
  ASSERT_TRUE(Start()) << program.Output();
  x11test::OurWindow floating;
  auto height = [&] {
    floating = Find(display(), "PastiqFloatingList");
    return floating.window ? floating.height : 0;
  };
  ASSERT_TRUE(WaitUntil([&] { return height() >= 300; }, 10s)) << height();
  const std::string id = std::to_string(floating.window);
  // The user works in another application meanwhile. Once the program has
  // read a clip copied there, it has seen the focus go there too.
  x11test::Process field = x11test::Process::Run({x11test::TestClientPath(), "field"}, display());
  ASSERT_TRUE(x11test::FocusClient(field, display(), 15000)) << field.Output();
  ASSERT_TRUE(x11ui::CopyAndWaitTillRead("a clip", display()));

  // Closed to its tool bar.
  ASSERT_TRUE(FloatingKey(field, "Left", [&] { const int h = height(); return h > 0 && h < 100; })) << height();
  const int toolBar = floating.height;

  // The user drags its bottom edge down, Win+Left then closes it to its
  // tool bar; dragged down again and up to its tool bar, Win+Down opens it.
  auto drag = [&](int to) {
    Xdotool({"windowsize", id, "300", std::to_string(to)});
    return WaitUntil([&] { return height() == to; }, 10s);
  };
  ASSERT_TRUE(drag(350)) << height();
  EXPECT_TRUE(FloatingKey(field, "Left", [&] { return height() == toolBar; }))
      << "dragged open, Win+Left did not close it to its tool bar: " << height();

  ASSERT_TRUE(drag(300)) << height();
  ASSERT_TRUE(drag(toolBar)) << height();
  EXPECT_TRUE(FloatingKey(field, "Down", [&] { return height() > toolBar; }))
      << "dragged closed, Win+Down did not open it: " << height();
}

// The windows used as a user uses them leave nothing on the terminal that
// GTK says when a widget is given less room than it needs (a notebook
// squeezed below its tabs, say).
TEST_F(WindowsOnX11, NormalUsePrintsNoGtkCriticalOnTheTerminal) {
  AppConfig settings;
  settings.options.Set(OPT_FLOATING_SHOWN, true);
  settings.options.Set(OPT_FLOATING_RECT, wxRect(900, 100, 300, 400));
  ASSERT_TRUE(SaveDataFiles(settings, {"one", "two", "three"}, {"alpha"}));
  ASSERT_TRUE(server.Start()) << "Xvfb or openbox did not come up";
  ChildProcess::Options options;
  options.display = display();
  program = ChildProcess({PASTIQ_PROGRAM}, options.WithStderr());
  ASSERT_TRUE(testing_process::WaitUntilRunning(program)) << program.Output();
  x11test::OurWindow floating;
  auto height = [&] {
    floating = Find(display(), "PastiqFloatingList");
    return floating.window ? floating.height : 0;
  };
  ASSERT_TRUE(WaitUntil([&] { return height() >= 300; }, 10s)) << height();
  x11test::Process field = x11test::Process::Run({x11test::TestClientPath(), "field"}, display());
  ASSERT_TRUE(x11test::FocusClient(field, display(), 15000)) << field.Output();
  ASSERT_TRUE(x11ui::CopyAndWaitTillRead("a clip", display()));

  // The floating list closed to its tool bar and opened by its keys, and
  // made small by hand; the popup opened and closed.
  ASSERT_TRUE(FloatingKey(field, "Left", [&] { const int h = height(); return h > 0 && h < 100; })) << height();
  const int toolBar = floating.height;
  ASSERT_TRUE(FloatingKey(field, "Right", [&] { return height() > toolBar; })) << height();
  for (const int h : {toolBar + 100, toolBar + 80, toolBar + 60, toolBar + 40, toolBar + 20, toolBar + 5,
                      toolBar + 70, toolBar + 90, toolBar + 150}) {
    Xdotool({"windowsize", std::to_string(floating.window), "300", std::to_string(h)});
    ASSERT_TRUE(WaitUntil([&] { return height() == h; }, 10s)) << height();
  }
  Xdotool({"keydown", "super", "key", "v"});
  ASSERT_TRUE(WaitUntil([&] { return Find(display(), "PastiqPopup").window != 0; }, 10s));
  Xdotool({"key", "Escape", "keyup", "super"});
  ASSERT_TRUE(WaitUntil([&] { return Find(display(), "PastiqPopup").window == 0; }, 10s));

  // The main window and its options dialog.
  ASSERT_FALSE(x11ui::ActivateWindowTitled("Pastiq", display()).empty()) << "the main window did not show";
  Xdotool({"key", "alt+t", "o"});
  ASSERT_FALSE(x11ui::ActivateWindowTitled("Options", display()).empty()) << "no options dialog";
  Xdotool({"key", "Escape"});
  ASSERT_TRUE(WaitUntil([&] { return x11ui::VisibleWindow("Options", display()).empty(); }, 10s));

  // Once the program has read a clip, it has handled all of the above.
  ASSERT_TRUE(x11ui::CopyAndWaitTillRead("the last clip", display()));
  const std::string said = program.Output();
  EXPECT_EQ(said.find("Gtk-CRITICAL"), std::string::npos) << said;
}

// The user works in another application, then opens Options from the
// icon's menu in the notification area, on a window manager that gives new
// windows no focus of their own accord: the dialog is the active window and
// takes the keys (Escape closes it; the application below never gets it).
TEST_F(WindowsOnX11, ADialogOpenedFromTheNotificationAreaIsActiveAndTakesTheKeys) {
  const fs::path config = fs::path(testing_sandbox::MakeTempDir("openbox")) / "rc.xml";
  {
    std::ofstream rc(config);
    rc << "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
          "  <focus><focusNew>no</focusNew></focus>\n</openbox_config>\n";
  }
  ASSERT_TRUE(server.Start(true, config.string())) << "Xvfb or openbox did not come up";
  ChildProcess tray = x11ui::StartTray(display());
  ASSERT_TRUE(WaitUntil([&] { return x11ui::TrayManagerRuns(display()); }, 10s)) << "trayer did not come up";
  program = x11test::Process::Run({PASTIQ_PROGRAM}, display());
  ASSERT_TRUE(testing_process::WaitUntilRunning(program)) << program.Output();
  std::pair<int, int> icon;
  const std::string cls = x11ui::WindowClassOf(PASTIQ_PROGRAM);
  ASSERT_TRUE(WaitUntil([&] { return (icon = x11ui::TrayIconCentre(display(), cls)).first >= 0; }, 20s))
      << "the icon never showed in the notification area";

  x11test::Process field = x11test::Process::Run({x11test::TestClientPath(), "field"}, display());
  ASSERT_TRUE(x11test::FocusClient(field, display(), 15000)) << field.Output();
  Xdotool({"key", "a"});
  ASSERT_TRUE(WaitUntil([&] { return field.Output().find("KEY a ") != std::string::npos; }, 10s)) << field.Output();

  Xdotool({"mousemove", std::to_string(icon.first), std::to_string(icon.second), "click", "3"});
  ASSERT_TRUE(WaitUntil([&] { return x11ui::MenuOpen(display()); }, 10s)) << "no menu opened";
  Xdotool({"key", "o"});  // "&Options"
  std::string options;
  ASSERT_TRUE(WaitUntil([&] { return !(options = x11ui::VisibleWindow("Options", display())).empty(); }, 10s));
  EXPECT_TRUE(WaitUntil([&] { return std::to_string(x11test::ActiveWindow(display())) == options; }, 10s))
      << "the active window is " << x11test::ActiveWindow(display()) << ", not the dialog " << options;
  Xdotool({"key", "Escape"});
  EXPECT_TRUE(WaitUntil([&] { return x11ui::VisibleWindow("Options", display()).empty(); }, 10s))
      << "Escape did not reach the dialog";
  for (const std::string& line : field.Lines()) EXPECT_NE(line.rfind("KEY Escape", 0), 0u) << line;
  field.Stop();
  tray.Stop();
}

}  // namespace
