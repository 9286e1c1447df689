#pragma once
// The toolkit's loop run by hand while a test waits (header only; the test
// binary links the toolkit).
//
//   ASSERT_TRUE(testing_wx::RunUntil([&] { return received == 1; }));
#include <chrono>
#include <functional>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

namespace testing_wx {

// Runs the toolkit's loop (pending events, then what the active loop has:
// descriptors, timers, window events; a modal dialog's loop when one runs)
// until done() holds or the limit passes; done()'s last value.
inline bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
      loop->DispatchTimeout(2);
    else
      wxMilliSleep(2);
  }
}

}  // namespace testing_wx
