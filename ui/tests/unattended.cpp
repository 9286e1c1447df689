// Built into a copy of the program for process tests, so that nothing waits
// for a person and the test can see how the program ends:
// - every message box is written to standard error ("message box:
//   CAPTION|TEXT") and answered at once: Yes to a question, unless
//   $PASTIQ_TEST_ANSWER says otherwise ("no", or answers to take in turn,
//   "yes,no": the last one stands for every question after); OK otherwise;
// - each line of standard input is a command id, sent as its menu item sends
//   it: a menu command to the main frame, from where it reaches the
//   application; or "menu X Y", which opens the menu window at the screen
//   point (X, Y) as the taskbar icon's left click does; or "message", which
//   shows the newest message waiting in the taskbar icon as a click on it
//   does; or, on the simulated desktop, "copy TEXT", another application
//   putting TEXT on the clipboard;
// - $PASTIQ_TEST_CHECKPOINT_MS is the period of the history's checkpoints;
// - $PASTIQ_TEST_SAVE_ERROR (an errno number) makes every save meet that
//   error, where a test cannot make the file system fail for real;
// - with $PASTIQ_TEST_NEW_VERSION ("VERSION ADDRESS"), the taskbar icon
//   gets the version checker's notice of that version once the main loop
//   runs, as if a check had found it;
// - once the notification area had its time to take the tray icon in,
//   standard output gets "tray check: main window shown" (or "hidden");
// - once the program has shut down, on the simulated desktop, standard error
//   gets "at exit: clipboard viewer V, keyboard hooks K, focus hooks F",
//   V being "none" or "set": what the program left on the desktop;
// - with $PASTIQ_TEST_REPORT_RECORDS set, each record the listening list
//   receives is told on standard error as "record T BYTES TEXT": T the
//   steady clock's nanoseconds when it arrived (the clock every process
//   shares), BYTES the size of its text, TEXT its first 40 bytes with every
//   control character a blank.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/defs.h>
#include <wx/module.h>

#include "app.h"
#include "appnotify.h"
#include "cmn/archive.h"
#include "desktop.h"
#include "mainframe.h"
#include "menuwindow.h"
#include "msgbox.h"
#include "platform/clipboard.h"
#include "platform/hooks.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/desktop.h"
#include "pq/checkpoint.h"
#include "pq/history.h"
#include "pq/record.h"
#include "pq/recordlist.h"
#include "sim_app.h"
#include "taskbaricon.h"

namespace {
// The answer to the next question: $PASTIQ_TEST_ANSWER's answers in turn.
int NextAnswer() {
  static std::size_t asked = 0;
  const char* given = std::getenv("PASTIQ_TEST_ANSWER");
  std::vector<std::string> answers;
  std::string text = given ? given : "yes";
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    answers.push_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  const std::string& answer = answers[std::min(asked++, answers.size() - 1)];
  return answer == "no" ? wxNO : wxYES;
}

const bool installed = [] {
  SetMessageBoxHandler([](const wxString& text, const wxString& caption, long style, wxWindow*) {
    std::fprintf(stderr, "message box: %s|%s\n", static_cast<const char*>(caption.utf8_str()),
                 static_cast<const char*>(text.utf8_str()));
    std::fflush(stderr);
    if (!(style & wxYES_NO)) return wxOK;
    return NextAnswer();
  });
  if (const char* ms = std::getenv("PASTIQ_TEST_CHECKPOINT_MS")) pq::HistoryCheckpoint::SetDefaultPeriod(std::atoi(ms));
  if (const char* error = std::getenv("PASTIQ_TEST_SAVE_ERROR")) cmn::SimulateFileSystemError(std::atoi(error));
  return true;
}();

// Another application of the simulated desktop puts `text` on the clipboard.
void Copy(const std::string& text) {
  static testing_sim::App editor;
  if (!editor.frame) editor = testing_sim::AddApp(L"/usr/bin/editor", L"EditorFrame");
  platform::sim::PutClipboard(editor.frame, {platform::sim::UnicodeText(wxString::FromUTF8(text).ToStdWstring())});
}

void SendCommand(int id) {
  MainFrame* frame = wxGetApp().GetMainFrame();
  if (!frame) return;
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetEventObject(frame);
  frame->GetEventHandler()->ProcessEvent(event);
}

// Reads the commands until standard input ends; the commands themselves run
// on the GUI thread. A line that comes before the application is there, or
// is no number, is dropped.
void ReadCommands() {
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "message") {
      if (wxTheApp) wxTheApp->CallAfter([] {
        if (TaskBarIcon* icon = wxGetApp().GetTaskBarIcon()) icon->ShowPendingMessage();
      });
      continue;
    }
    if (line.rfind("copy ", 0) == 0) {
      const std::string text = line.substr(5);
      if (wxTheApp) wxTheApp->CallAfter([text] {
        if (RunsOnSimulatedDesktop()) Copy(text);
      });
      continue;
    }
    int x = 0, y = 0;
    if (std::sscanf(line.c_str(), "menu %d %d", &x, &y) == 2) {
      if (wxTheApp) wxTheApp->CallAfter([x, y] {
        if (MenuWindow* menu = wxGetApp().GetMenuWindow()) menu->OpenAt(wxPoint(x, y));
      });
      continue;
    }
    char* end = nullptr;
    const long id = std::strtol(line.c_str(), &end, 10);
    if (end == line.c_str() || !wxTheApp) continue;
    wxTheApp->CallAfter([id] { SendCommand(static_cast<int>(id)); });
  }
}

// The notice a version check would post, from $PASTIQ_TEST_NEW_VERSION.
void PostNewVersionNotice() {
  const char* given = std::getenv("PASTIQ_TEST_NEW_VERSION");
  if (!given) return;
  const std::string text = given;
  const std::size_t blank = text.find(' ');
  if (blank == std::string::npos) return;
  const int version = std::atoi(text.substr(0, blank).c_str());
  const wxString address = wxString::FromUTF8(text.substr(blank + 1));
  wxTheApp->CallAfter([version, address] {
    TaskBarIcon* icon = wxGetApp().GetTaskBarIcon();
    if (!icon) return;
    wxCommandEvent notice(EVT_APP_NOTIFY, ID_NOTIFY_NEW_VERSION);
    notice.SetInt(version);
    notice.SetString(address);
    icon->AddPendingEvent(notice);
  });
}

// Tells each record the listening list receives, the moment it arrives.
class RecordReporter : public pq::RecordListObserver {
 public:
  void OnRecordAdded(const pq::RecordPtr& record) override {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::string head = record->text.substr(0, 40);
    for (char& c : head)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    std::fprintf(stderr, "record %lld %zu %s\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                 record->text.size(), head.c_str());
    std::fflush(stderr);
  }
  void OnRecordRemoving(const pq::RecordPtr&) override {}
  void OnRecordMovedToFront(unsigned) override {}
  void OnRecordListCleared() override {}
  void OnRecordListReset() override {}
};

void ReportRecords() {
  if (!std::getenv("PASTIQ_TEST_REPORT_RECORDS")) return;
  static RecordReporter reporter;
  wxTheApp->CallAfter([] {
    pq::History* history = wxGetApp().GetHistory();
    if (history && history->GetMainList()) history->GetMainList()->AddObserver(&reporter);
  });
}

}  // namespace

class UnattendedModule : public wxModule {
 public:
  bool OnInit() override {
    // The desktop is open before the toolkit starts and closed by the time
    // OnExit runs, so which one it is is noted now.
    onSimulatedDesktop_ = RunsOnSimulatedDesktop();
    std::thread(&ReadCommands).detach();
    PastiqApp::SetTrayCheckHandler([](bool shown) {
      std::printf("tray check: main window %s\n", shown ? "shown" : "hidden");
      std::fflush(stdout);
    });
    PostNewVersionNotice();
    ReportRecords();
    return true;
  }
  // Runs after the application's OnExit.
  void OnExit() override {
    if (!onSimulatedDesktop_) return;
    std::fprintf(stderr, "at exit: clipboard viewer %s, keyboard hooks %d, focus hooks %d\n",
                 GetClipboardViewer() ? "set" : "none", platform::sim::InstalledHooks(WH_KEYBOARD),
                 platform::sim::InstalledHooks(WH_CBT));
    std::fflush(stderr);
  }

 private:
  wxDECLARE_DYNAMIC_CLASS(UnattendedModule);

 private:
  bool onSimulatedDesktop_ = false;
};
wxIMPLEMENT_DYNAMIC_CLASS(UnattendedModule, wxModule);
