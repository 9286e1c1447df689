#include "sessionend.h"

#include <csignal>
#include <cstdio>
#include <exception>

#include <wx/app.h>
#include <wx/evtloop.h>

#include "cmn/strconv.h"
#include "dlgmgr.h"
#include "logger.h"

const int kSessionEndSignals[3] = {SIGTERM, SIGHUP, SIGINT};

namespace {
std::function<void()>& SaveState() {
  static std::function<void()> saveState;
  return saveState;
}

// Called by the toolkit from the main loop (or a modal loop inside it).
void OnSessionEnd(int) {
  if (SaveState()) {
    RunSave("the state at the end of the session", wxString(), [] {
      SaveState()();
      return true;
    });
  }
  DlgMgr::EndAllModal();
  EndMainLoop();
}
}  // namespace

namespace {
bool g_exitWaiting = false;

// Runs at each idle time until the modal loops have unwound, then ends the
// main loop. Idle time, not a queued call: a call queued again and again
// from inside a modal loop would be run again in the same pass, for ever.
void ExitWhenAtTheTop(wxIdleEvent& event) {
  event.Skip();
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  if (active && !active->IsMain()) {
    DlgMgr::EndAllModal();
    return;
  }
  wxTheApp->Unbind(wxEVT_IDLE, &ExitWhenAtTheTop);
  g_exitWaiting = false;
  wxTheApp->ExitMainLoop();
}
}  // namespace

void EndMainLoop() {
  if (!wxTheApp) return;
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  if (active && !active->IsMain()) {
    DlgMgr::EndAllModal();
    // Without a main loop there is nothing more to end.
    if (!wxTheApp->GetMainLoop() || g_exitWaiting) return;
    g_exitWaiting = true;
    wxTheApp->Bind(wxEVT_IDLE, &ExitWhenAtTheTop);
    wxWakeUpIdle();
    return;
  }
  wxTheApp->ExitMainLoop();
}

std::string TrySave(const std::function<bool()>& save) {
  try {
    if (save()) return std::string();
    return "the file could not be created";
  } catch (const std::exception& e) {
    return *e.what() ? e.what() : "unknown error";
  } catch (...) {
    return "unknown error";
  }
}

void ReportSaveFailure(const wxString& what, const wxString& file, const std::string& reason) {
  const wxString where = file.empty() ? wxString() : " to " + file;
  const wxString why = cmn::wx::FromStdString(reason);
  std::fprintf(stderr, "pastiq: cannot save %s%s: %s\n", static_cast<const char*>(what.utf8_str()),
               static_cast<const char*>(where.utf8_str()), reason.c_str());
  std::fflush(stderr);
  Logger::Get().Log(Logger::Error, "Cannot save " + what + where + ": " + why);
}

bool RunSave(const wxString& what, const wxString& file, const std::function<bool()>& save) {
  const std::string reason = TrySave(save);
  if (reason.empty()) return true;
  ReportSaveFailure(what, file, reason);
  return false;
}

bool InstallSessionEndHandler(std::function<void()> saveState) {
  if (!wxTheApp) return false;
  SaveState() = std::move(saveState);
  bool ok = true;
  for (int signal : kSessionEndSignals) ok = wxTheApp->SetSignalHandler(signal, &OnSessionEnd) && ok;
  return ok;
}
