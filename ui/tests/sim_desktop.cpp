// Linked into the test binaries that work on the simulated desktop: the
// switch is set and the simulated desktop named before anything runs, and
// the programs they start inherit the switch.
#include <cstdlib>

#include "platform/desktop.h"
#include "platform/sim.h"

namespace {
const bool g_simulated = [] {
  platform::SetSimulatedDesktop(&platform::sim::OpenDesktop);
  return setenv("PASTIQ_DESKTOP", "sim", 1) == 0;
}();
}  // namespace
