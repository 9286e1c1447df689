// The choice of the program's desktop: the simulated one when asked for, the
// real one the program names otherwise, and a clear message without one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/desktop.h"
#include "platform/process.h"
#include "platform/sim.h"
#include "platform/window.h"

namespace {

// Counts calls to OpenFake, so a test can tell whether the real desktop was opened once or not at
// all; SetUp sets it back to zero.
int g_opened = 0;
// While false, OpenFake fails with its error message instead of returning a desktop.
bool g_reachable = true;
// Set only by the fake desktop's destructor, so a test can see that StopDesktop destroyed the
// desktop it had started.
bool g_destroyed = false;

// A desktop whose only behaviour is to name itself "real" and to record its own destruction; the
// other overrides do nothing.
class FakeRealDesktop : public platform::Desktop {
 public:
  ~FakeRealDesktop() override { g_destroyed = true; }
  const char* Name() const override { return "real"; }
  int EventFd() const override { return -1; }
  void Dispatch() override {}
  void AddToolkitWindow(HWND, void*) override {}
  void SetWarningHandler(std::function<void(const std::string&)>) override {}
};

// Opener given to SetRealDesktop: each call is counted before the reachability check, so a failed
// open still shows in g_opened.
std::unique_ptr<platform::Desktop> OpenFake(std::string* error) {
  ++g_opened;
  if (!g_reachable) {
    *error = "the fake display is gone";
    return nullptr;
  }
  return std::make_unique<FakeRealDesktop>();
}

class DesktopChoice : public ::testing::Test {
 protected:
  // The saved value lets TearDown put PASTIQ_DESKTOP back, and unsetting it keeps the environment
  // the tests run in from choosing the desktop; every test starts with the simulated opener
  // installed.
  void SetUp() override {
    const char* asked = std::getenv("PASTIQ_DESKTOP");
    saved_ = asked ? asked : "";
    unsetenv("PASTIQ_DESKTOP");
    g_opened = 0;
    g_reachable = true;
    g_destroyed = false;
    platform::SetSimulatedDesktop(&platform::sim::OpenDesktop);
  }
  // Stops the desktop before clearing the openers, so a failed test leaves nothing started for the
  // next one; a variable that was empty or unset before stays unset.
  void TearDown() override {
    platform::StopDesktop();
    platform::SetRealDesktop(nullptr);
    platform::SetSimulatedDesktop(nullptr);
    if (!saved_.empty()) setenv("PASTIQ_DESKTOP", saved_.c_str(), 1);
  }
  std::string saved_;
};

TEST_F(DesktopChoice, TheRealDesktopUnlessTheSimulatedOneIsAsked) {
  platform::SetRealDesktop(&OpenFake);
  platform::Desktop* desktop = platform::StartDesktop();
  ASSERT_NE(desktop, nullptr);
  EXPECT_STREQ(desktop->Name(), "real");
  EXPECT_EQ(platform::CurrentDesktop(), desktop);
  // A second StartDesktop hands back the running desktop without opening another, which g_opened
  // of 1 confirms.
  EXPECT_EQ(platform::StartDesktop(), desktop) << "started once";
  EXPECT_EQ(g_opened, 1);
  platform::StopDesktop();
  EXPECT_TRUE(g_destroyed);
  EXPECT_EQ(platform::CurrentDesktop(), nullptr);

  // With the first desktop stopped, the variable set to "sim" now picks the simulated opener over
  // the real one.
  setenv("PASTIQ_DESKTOP", "sim", 1);
  EXPECT_TRUE(platform::SimulatedDesktopAsked());
  desktop = platform::StartDesktop();
  ASSERT_NE(desktop, nullptr);
  EXPECT_STREQ(desktop->Name(), "sim");
  EXPECT_EQ(desktop->EventFd(), -1) << "nothing of its own to watch";
  EXPECT_EQ(g_opened, 1) << "the real one is not opened";
  setenv("PASTIQ_DESKTOP", "x11", 1);
  EXPECT_FALSE(platform::SimulatedDesktopAsked()) << "only \"sim\" asks for it";
}

// With no simulated opener installed, asking for "sim" fails with a message and does not fall back
// to the real desktop.
TEST_F(DesktopChoice, TheSimulatedDesktopAskedOfAProgramWithoutItIsToldToTheUser) {
  platform::SetRealDesktop(&OpenFake);
  platform::SetSimulatedDesktop(nullptr);
  setenv("PASTIQ_DESKTOP", "sim", 1);
  std::string error;
  EXPECT_EQ(platform::StartDesktop(&error), nullptr);
  EXPECT_EQ(error, "this program has no simulated desktop");
  EXPECT_EQ(g_opened, 0) << "nor the real one instead";
}

TEST_F(DesktopChoice, AnUnreachableOrMissingRealDesktopIsToldToTheUser) {
  struct Case {
    const char* what;
    platform::DesktopOpener open;
    const char* says;
  } cases[] = {
      {"unreachable", &OpenFake, "the fake display is gone"},
      {"none named", nullptr, "this program has no desktop of its own; set PASTIQ_DESKTOP=sim for the simulated desktop"},
  };
  // Making OpenFake fail only matters for the first case; the second installs no real opener at
  // all.
  g_reachable = false;
  for (const Case& c : cases) {
    platform::SetRealDesktop(c.open);
    std::string error;
    EXPECT_EQ(platform::StartDesktop(&error), nullptr) << c.what;
    EXPECT_EQ(error, c.says) << c.what;
    EXPECT_EQ(platform::CurrentDesktop(), nullptr) << c.what;
    // Without an error pointer the failure still comes back as null, with no message written
    // anywhere.
    EXPECT_EQ(platform::StartDesktop(), nullptr) << c.what << ": no error asked for";
  }
}

// The thread that calls StartDesktop is recorded as the GUI thread, and stopping then starting
// again on another thread moves that record to the new thread.
TEST_F(DesktopChoice, TheStartingThreadBecomesTheGuiThread) {
  platform::SetRealDesktop(&OpenFake);
  DWORD gui = 0;
  DWORD starter = 0;
  std::thread other([&] {
    starter = GetCurrentThreadId();
    platform::StartDesktop();
    gui = platform::GuiThreadId();
  });
  other.join();
  EXPECT_EQ(gui, starter);
  platform::StopDesktop();
  platform::StartDesktop();
  EXPECT_EQ(platform::GuiThreadId(), GetCurrentThreadId());
}

}  // namespace
