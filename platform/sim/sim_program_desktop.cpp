// The simulated desktop as a program's desktop (platform/sim.h).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim.h"
#include "platform/sim/desktop.h"

namespace platform::sim {
namespace {

class SimDesktop : public Desktop {
 public:
  const char* Name() const override { return "sim"; }
  int EventFd() const override { return -1; }
  void Dispatch() override {}
  void AddToolkitWindow(HWND, void*) override {}
  void SetWarningHandler(std::function<void(const std::string&)>) override {}
  std::vector<std::string> UnavailableShortcuts() const override { return HeldShortcuts(); }
};

}  // namespace

std::unique_ptr<Desktop> OpenDesktop(std::string*) { return std::make_unique<SimDesktop>(); }

}  // namespace platform::sim
