#pragma once
// The simulated desktop as a program's desktop (PASTIQ_DESKTOP=sim): a
// program that offers it names it once in main, beside its real desktop
// (platform::SetSimulatedDesktop). Its test interface is
// platform/sim/desktop.h.
#include <memory>
#include <string>

#include "platform/desktop.h"

namespace platform::sim {

// The simulated desktop, running inside the layer: its other applications
// work when tests let them, and our windows need no more than the table.
// Never fails.
std::unique_ptr<Desktop> OpenDesktop(std::string* error);

}  // namespace platform::sim
