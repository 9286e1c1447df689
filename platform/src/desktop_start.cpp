// The choice of the program's desktop: the simulated one when asked for,
// else the real one the program names.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/backend.h"
#include "platform/desktop.h"
#include "platform/window.h"

namespace platform {
namespace {

DesktopOpener g_realDesktop = nullptr;
DesktopOpener g_simulatedDesktop = nullptr;
std::unique_ptr<Desktop> g_desktop;

}  // namespace

void SetRealDesktop(DesktopOpener open) { g_realDesktop = open; }

void SetSimulatedDesktop(DesktopOpener open) { g_simulatedDesktop = open; }

bool SimulatedDesktopAsked() {
  const char* asked = std::getenv("PASTIQ_DESKTOP");
  return asked && std::strcmp(asked, "sim") == 0;
}

Desktop* StartDesktop(std::string* error) {
  if (g_desktop) return g_desktop.get();
  std::unique_ptr<Desktop> desktop;
  if (SimulatedDesktopAsked()) {
    std::string why = "this program has no simulated desktop";
    if (g_simulatedDesktop) desktop = g_simulatedDesktop(&why);
    if (!desktop) {
      if (error) *error = why;
      return nullptr;
    }
  } else {
    // The real desktop's own message says what to do; the simulated one
    // would need a display for the toolkit all the same.
    std::string why = "this program has no desktop of its own; set PASTIQ_DESKTOP=sim for the simulated desktop";
    if (g_realDesktop) desktop = g_realDesktop(&why);
    if (!desktop) {
      if (error) *error = why;
      return nullptr;
    }
  }
  // The real desktop made itself the backend; otherwise the simulated one
  // starts here. This thread is the GUI thread either way.
  CurrentBackend();
  SetGuiThread();
  g_desktop = std::move(desktop);
  return g_desktop.get();
}

Desktop* CurrentDesktop() { return g_desktop.get(); }

void StopDesktop() { g_desktop.reset(); }

}  // namespace platform
