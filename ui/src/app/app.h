#pragma once
// The application object of the program pastiq: it refuses to run beside an
// older version or a second instance, creates and owns every long-lived
// object, handles the application-wide commands and saves everything at exit
// and when the session ends.
//
// It makes the taskbar icon before the windows and gives it its picture
// after them; where no notification area takes the icon in, the main window
// shows instead, so the user can always reach the program.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/string.h>

class AppClient;
class AppConfig;
class FloatingWindow;
class MainFrame;
class MenuWindow;
class PopupWindow;
class wxCmdLineParser;
class wxCommandEvent;
class wxUpdateUIEvent;
class wxHtmlHelpController;
class wxSingleInstanceChecker;
namespace net {
class Server;
}
namespace pq {
class History;
class HistoryCheckpoint;
}
class TaskBarIcon;
namespace cmn {
class Timer;
}
namespace cmn::wx {
class VersionChecker;
}  // namespace cmn::wx

class PastiqApp : public wxApp {
 public:
  PastiqApp();
  ~PastiqApp() override;

  // The start-up: older version, single instance, settings, command line,
  // history, the network server, the hidden main frame (which starts the
  // clipboard manager), the menu window, the floating and popup lists, the
  // session-end handling; the deferred start-up is posted last.
  bool OnInit() override;
  // Saves, shuts the network server down (waiting for running transfers),
  // stops the clipboard manager, destroys the windows.
  int OnExit() override;
  void OnInitCmdLine(wxCmdLineParser& parser) override;
  // False (the start ends before any window) for a start from the login
  // entry while starting at login is switched off.
  bool OnCmdLineParsed(wxCmdLineParser& parser) override;

  // A file that could not be saved: what it holds ("the history"), its
  // path and why.
  struct SaveFailure {
    wxString what;
    wxString file;
    std::string reason;
  };
  // Stores the windows' state in the options, then saves the settings file
  // and the history file, each on its own (the next still runs after one
  // fails); returns what failed. Nothing escapes.
  std::vector<SaveFailure> SaveFiles();
  // SaveFiles where no one is asked (a session end): each failure is told
  // on standard error and in the log, once: the same failure of the same
  // file at the next save is not told again.
  void SaveState();
  // SaveFiles for the Exit command: while a file cannot be saved, a message
  // box names it and the reason and offers to try again (once space is
  // freed) or to exit without saving. False when the user chose the latter.
  bool SaveBeforeExit();
  // Runs from the main loop, once, after OnInit.
  void OnDeferredStartup();

  AppConfig* GetConfig() const { return config; }
  pq::History* GetHistory() const { return history; }
  MainFrame* GetMainFrame() const { return mainFrame; }
  TaskBarIcon* GetTaskBarIcon() const { return taskBarIcon; }
  MenuWindow* GetMenuWindow() const { return menuWindow; }
  FloatingWindow* GetFloatingWindow() const { return floatingWindow; }
  PopupWindow* GetPopupWindow() const { return popupWindow; }
  net::Server* GetServer() const { return server; }
  cmn::wx::VersionChecker* GetVersionChecker() const { return versionChecker; }
  wxHtmlHelpController* GetHelpController() const { return helpController; }

  // How long a notification area has to take the tray icon in before the
  // main window shows in its place.
  static constexpr int kTrayEmbedGraceMs = 5000;
  // Called once that time has passed, with whether the main window was shown
  // in the icon's place (the test copy of the program reports it).
  static void SetTrayCheckHandler(std::function<void(bool mainWindowShown)> handler);

  // Whether the deferred start-up has run.
  bool DeferredStartupDone() const { return deferredStartupDone; }

  // The history written now and then while the program runs.
  pq::HistoryCheckpoint* GetCheckpoint() const { return checkpoint.get(); }

 private:
  // Tells the user, through the taskbar icon, of a settings or history file
  // that could not be read at this start and where it was kept.
  void TellOfFilesKeptAside();
  void OnStartupNotice(wxCommandEvent& event);
  void OnExitCommand(wxCommandEvent& event);
  void OnShowMainWindow(wxCommandEvent& event);
  void OnToggleRecording(wxCommandEvent& event);
  void OnShowLog(wxCommandEvent& event);
  void OnAbout(wxCommandEvent& event);
  void OnManual(wxCommandEvent& event);
  void OnOptions(wxCommandEvent& event);
  void OnToggleFloating(wxCommandEvent& event);
  void OnUpdateToggleFloating(wxUpdateUIEvent& event);

  TaskBarIcon* taskBarIcon = nullptr;
  std::unique_ptr<wxSingleInstanceChecker> instanceChecker;
  std::unique_ptr<cmn::Timer> trayCheck;  // the main window shows when the icon was not taken in
  MainFrame* mainFrame = nullptr;
  MenuWindow* menuWindow = nullptr;
  FloatingWindow* floatingWindow = nullptr;
  PopupWindow* popupWindow = nullptr;
  pq::History* history = nullptr;
  AppConfig* config = nullptr;
  net::Server* server = nullptr;
  // What the manager and the server reach the application through.
  std::unique_ptr<AppClient> client;
  cmn::wx::VersionChecker* versionChecker = nullptr;
  wxHtmlHelpController* helpController = nullptr;
  std::unique_ptr<pq::HistoryCheckpoint> checkpoint;
  bool deferredStartupDone = false;
  // The state was saved for the end (Exit, a signal): OnExit does not again.
  bool savedForExit = false;
  // The failures told so far, by file: told again only when they change.
  std::map<wxString, std::string> toldFailures;
};

wxDECLARE_APP(PastiqApp);
