#pragma once
// Helpers for tests that drive the toolkit's event handling by hand.
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

// Runs what the main loop would: every pending event, then idle handling.
inline void DispatchPending() {
  for (int i = 0; i < 5; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

// Runs action from inside whatever event loop runs next (a modal dialog's,
// say), once that loop has dispatched what was queued before.
inline void RunSoon(std::function<void()> action) {
  wxTheApp->CallAfter([action] {
    wxTheApp->CallAfter([action] {
      wxTheApp->ProcessPendingEvents();
      action();
    });
  });
}

// Runs `action` from inside the loop of the next modal dialog, once it is
// modal, however many turns of the loop come between (a queued call may be
// dispatched before the loop starts, by whatever yields on the way). While
// this lives, a modal dialog still open after the action, or one that shows
// after `limit` passed without one, is cancelled with a test failure, so a
// test never waits for a person. Construct it right before the call that
// shows the dialog.
class InModalLoop {
 public:
  explicit InModalLoop(std::function<void()> action, std::chrono::milliseconds limit = std::chrono::seconds(30))
      : action(std::move(action)), end(std::chrono::steady_clock::now() + limit) {
    timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Poll(); });
    timer.Start(5);
  }
  ~InModalLoop() { timer.Stop(); }
  InModalLoop(const InModalLoop&) = delete;
  InModalLoop& operator=(const InModalLoop&) = delete;

 private:
  static wxDialog* Modal() {
    for (wxWindow* window : wxTopLevelWindows)
      if (auto* dialog = wxDynamicCast(window, wxDialog); dialog && dialog->IsModal()) return dialog;
    return nullptr;
  }
  void Poll() {
    if (!done) {
      if (Modal()) {
        done = true;
        action();
      } else if (std::chrono::steady_clock::now() < end) {
        return;
      } else {
        done = true;
        ADD_FAILURE() << "no modal dialog showed";
      }
    }
    if (wxDialog* open = Modal()) {
      ADD_FAILURE() << "a modal dialog was left open: " << open->GetTitle();
      open->EndModal(wxID_CANCEL);
    }
  }

  std::function<void()> action;
  std::chrono::steady_clock::time_point end;
  wxTimer timer;
  bool done = false;
};
