#pragma once
// The desktop a program works on, as its main loop sees it, and the one
// place where the backend is chosen.
//
// The program names the real desktop it is built with once, first thing in
// main (the X11 backend's platform::x11::OpenDesktop), and the simulated one
// (platform::sim::OpenDesktop); StartDesktop then opens the real one, or the
// simulated one when PASTIQ_DESKTOP=sim. The toolkit
// side attaches EventFd to its loop, calls Dispatch when it is readable and
// hands every top-level window of ours to AddToolkitWindow. Nothing here
// knows the toolkit or the backend's details. GUI thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/types.h"

namespace platform {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // "x11", "sim".
  virtual const char* Name() const = 0;
  // Readable whenever Dispatch has work; -1 when the desktop has none of its
  // own (the GUI queue's wakeup, platform::SetMessageWakeup, is then all).
  virtual int EventFd() const = 0;
  // Handles what has arrived; the caller drains the GUI queue afterwards.
  virtual void Dispatch() = 0;
  // One of our top-level windows (`hwnd` from CreateToolkitWindow) with the
  // toolkit's own handle of it (a GtkWidget*), so that other programs see it
  // under its class.
  virtual void AddToolkitWindow(HWND hwnd, void* toolkitWindow) = 0;
  // Where the desktop's warnings go (standard error until one is set).
  virtual void SetWarningHandler(std::function<void(const std::string&)> handler) = 0;
  // The hooks' shortcut combinations (platform/shortcuts.h) that the desktop
  // could not give the hooks because another client holds them, by name
  // ("Win+V"), as of the combinations last set. Empty where the hooks see
  // every key.
  virtual std::vector<std::string> UnavailableShortcuts() const { return {}; }
  // What other applications get of `data` (a record's data object) when it
  // is dropped on them: each target as the desktop's clipboard would offer
  // it (its name: a MIME type or a selection target) with its bytes,
  // converted as the clipboard converts them. Empty where the desktop has no
  // such names (the toolkit's own text then stands in).
  struct DataTarget {
    std::string name;
    std::vector<unsigned char> bytes;
  };
  virtual std::vector<DataTarget> DataTargets(IDataObject* data) { return {}; }

  // How the desktop tells the program that the user's session ends, each
  // on the GUI thread. Where a session manager runs, it announces the end:
  // `save` (the program stores and saves everything at once and asks the
  // user nothing; the manager is answered when it returns), then `end` (the
  // program ends from its main loop). When the display goes away (a logout
  // that ends the X server first, a closed remote display), `lost` runs in
  // its place: it saves what needs no display, and the process ends when it
  // returns, since nothing of the toolkit works any more. A desktop without
  // either calls none.
  struct SessionHandlers {
    std::function<void()> save;
    std::function<void()> end;
    std::function<void()> lost;
  };
  virtual void SetSessionHandlers(SessionHandlers handlers) {}
};

// Opens the real desktop; null, with the reason for the user in *error,
// when it cannot be reached.
using DesktopOpener = std::unique_ptr<Desktop> (*)(std::string* error);
// The real desktop of this program; set before the first StartDesktop.
void SetRealDesktop(DesktopOpener open);
// The simulated desktop, for a program that offers it (platform/sim.h's
// OpenDesktop); set before the first StartDesktop.
void SetSimulatedDesktop(DesktopOpener open);

// Whether PASTIQ_DESKTOP=sim asks for the simulated desktop.
bool SimulatedDesktopAsked();
// Starts the process's desktop on the calling thread, which becomes the GUI
// thread: the simulated one when it is asked for, else the real one. Null,
// with a message for the user in *error, when the real one cannot be
// reached or the program has none. Once started, returns the same desktop.
Desktop* StartDesktop(std::string* error = nullptr);
// The desktop started, or null.
Desktop* CurrentDesktop();
// Closes the desktop (the real one hands our clipboard data to a clipboard
// manager where one runs); the next StartDesktop opens it afresh.
void StopDesktop();

}  // namespace platform
