/*
 * Starts a virtual X server, whose display number it reads from a pipe, and can wait for an
 * openbox window manager until it really maps windows. AccessibilityBus starts a private D-Bus
 * session and the accessibility bus launcher, saving the environment variables it overrides and
 * putting them back in Stop. Loop and its wrappers run the platform's X dispatch and message queue
 * until a predicate holds or a deadline passes, and FocusClient builds on them to bring a test
 * client's window to the focus. HungOwner and KeyHolder hold the clipboard or a key grab on a
 * connection they keep open until destroyed. The path helpers name helper programs found beside
 * the running executable.
 */
#include "xserver.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/window.h"
#include "platform/x11.h"

namespace x11test {

using Clock = std::chrono::steady_clock;

bool XServer::Start(bool wm, const std::string& wmConfig) {
  int fds[2];
  // The pipe is made without close-on-exec, because Xvfb is given the write end by its number.
  if (pipe2(fds, 0) != 0) return false;
  std::vector<std::string> argv{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                                "-nolisten", "tcp", "-noreset"};
  xvfb_ = Process::Run(argv, "");
  // The parent closes its write end; once Xvfb's copy also goes, read sees end of file instead of
  // waiting out the deadline.
  close(fds[1]);
  std::string number;
  auto until = Clock::now() + std::chrono::seconds(10);
  // Reads until a newline or 10 s. If Xvfb writes "5\n", `display_` becomes ":5".
  while (Clock::now() < until && number.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char c[16];
      ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, static_cast<std::size_t>(n));
    }
  }
  close(fds[0]);
  if (number.empty() || number.find('\n') == std::string::npos) return false;
  display_ = ":" + number.substr(0, number.find('\n'));
  if (!wm) return true;
  std::vector<std::string> openbox{"/usr/bin/openbox", "--sm-disable"};
  if (!wmConfig.empty()) openbox.insert(openbox.end(), {"--config-file", wmConfig});
  wm_ = Process::Run(openbox, display_);
  Display* dpy = XOpenDisplay(display_.c_str());
  if (!dpy) return false;
  Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  bool up = false;
  // The window manager counts as up once the root window has _NET_SUPPORTING_WM_CHECK. The
  // deadline is the Xvfb one plus 5 s, so at most 15 s after start.
  while (!up && Clock::now() < until + std::chrono::seconds(5)) {
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, AnyPropertyType, &type, &format, &n, &after, &data);
    if (data) XFree(data);
    up = n > 0;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // It may still drop the map requests of its first moments: it is ready
  // once it maps a window that asks (asked again until it does).
  bool manages = false;
  if (up) {
    Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
    auto probeUntil = Clock::now() + std::chrono::seconds(10);
    // Each try maps the probe again, then checks up to 20 times, 10 ms apart, for it to become
    // viewable.
    while (!manages && Clock::now() < probeUntil) {
      XMapWindow(dpy, probe);
      XSync(dpy, False);
      for (int i = 0; i < 20 && !manages; ++i) {
        XWindowAttributes a{};
        XGetWindowAttributes(dpy, probe, &a);
        manages = a.map_state == IsViewable;
        if (!manages) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    XDestroyWindow(dpy, probe);
    XSync(dpy, False);
  }
  XCloseDisplay(dpy);
  return up && manages;
}

void XServer::Stop() {
  // The window manager is stopped before the server it is a client of.
  wm_.Stop();
  xvfb_.Stop();
}

namespace {
// The loop: X events, then our queue, then a wait for the connection, at
// most `tickMs` (-1: until the deadline).
bool Loop(const std::function<bool()>& pred, int ms, int tickMs) {
  // The deadline is fixed on entry. The predicate is checked after each dispatch, so one already
  // true returns true even when `ms` is 0.
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  int fd = platform::x11::EventFd();
  for (;;) {
    platform::x11::Dispatch();
    platform::DrainMessages();
    if (pred()) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    epoll_event e;
    // The wait's result is ignored: a timeout and an event both lead to another dispatch. A 10 ms
    // tick also drains messages that arrive without any X traffic.
    epoll_wait(fd, &e, 1, tickMs < 0 ? static_cast<int>(left) : tickMs);
  }
}
}  // namespace

bool PumpUntil(const std::function<bool()>& pred, int ms) { return Loop(pred, ms, 10); }

bool RunUntil(const std::function<bool()>& pred, int ms) { return Loop(pred, ms, -1); }

// Always runs the full `ms`, since the predicate never holds.
void Pump(int ms) {
  PumpUntil([] { return false; }, ms);
}

bool Settle() {
  const auto until = Clock::now() + std::chrono::seconds(1);
  // Repeats while either source handled anything. It returns false if the two are still busy after
  // 1 s.
  while (platform::x11::Dispatch() + platform::DrainMessages() > 0)
    if (Clock::now() >= until) return false;
  return true;
}

namespace {
// The accessibility bus's address as the root window names it (empty: none).
std::string AccessibilityBusOf(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return std::string();
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "AT_SPI_BUS", False), 0, 1024, False,
                     AnyPropertyType, &type, &format, &n, &after, &data);
  // Only 8-bit data counts. At most 1024 32-bit units, 4096 bytes, are read.
  std::string out = data && format == 8 ? std::string(reinterpret_cast<char*>(data), n) : std::string();
  if (data) XFree(data);
  XCloseDisplay(dpy);
  return out;
}

void Restore(const char* name, bool had, const std::string& value) {
  if (had) setenv(name, value.c_str(), 1);
  else unsetenv(name);
}
}  // namespace

bool AccessibilityBus::Start(const std::string& display, const std::string& folder) {
  // A second Start first restores what the first one changed.
  Stop();
  display_ = display;
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  hadAddress_ = address != nullptr;
  hadRuntime_ = runtime != nullptr;
  oldAddress_ = address ? address : "";
  oldRuntime_ = runtime ? runtime : "";
  // Set before anything can fail, so Stop still restores the environment after a partial start.
  started_ = true;
  const std::string bus = "unix:path=" + folder + "/session_bus";
  session_ = Process::Run({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address", "--address=" + bus},
                          display);
  // The daemon's printed address line is taken as the sign that it is listening.
  if (session_.ReadLine(std::chrono::seconds(10)).empty()) return false;
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  // The launcher keeps the accessibility bus's socket there, not in the
  // user's own runtime folder.
  const std::string run = folder + "/run";
  // Fails if the folder already has a "run" entry, so a second Start needs a different folder.
  if (mkdir(run.c_str(), 0700) != 0) return false;
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  launcher_ = Process::Run({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, display);
  const auto until = Clock::now() + std::chrono::seconds(10);
  // Waits for the root window to name the bus, giving up after 10 s or when the launcher exits.
  while (AccessibilityBusOf(display).empty()) {
    if (Clock::now() >= until || !launcher_.running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void AccessibilityBus::Stop() {
  // Stop does nothing unless a Start set `started_`, so calling it twice is harmless.
  if (!started_) return;
  started_ = false;
  launcher_.Stop();
  session_.Stop();
  Restore("DBUS_SESSION_BUS_ADDRESS", hadAddress_, oldAddress_);
  Restore("XDG_RUNTIME_DIR", hadRuntime_, oldRuntime_);
}

HungOwner::~HungOwner() {
  if (dpy_) XCloseDisplay(static_cast<Display*>(dpy_));
}

// The connection is kept but never read, so requests for the clipboard go unanswered. XSync makes
// the owner query see the result of the claim.
bool HungOwner::Take(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  dpy_ = dpy;
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False), w, CurrentTime);
  XSync(dpy, False);
  return XGetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False)) == w;
}

KeyHolder::~KeyHolder() {
  if (dpy_) XCloseDisplay(static_cast<Display*>(dpy_));
}

// The first grab's connection is reused, so the grabs add up on one connection. `failed` is static
// because the handler must be a capture-less lambda. XSync brings back any error, such as a key
// another client already grabbed, before the old handler returns.
bool KeyHolder::Grab(const std::string& display, const std::string& keysym, bool ctrl, bool alt, bool super) {
  Display* dpy = dpy_ ? static_cast<Display*>(dpy_) : XOpenDisplay(display.c_str());
  if (!dpy) return false;
  dpy_ = dpy;
  static bool failed;
  failed = false;
  XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) -> int {
    failed = true;
    return 0;
  });
  const unsigned int modifiers = (ctrl ? ControlMask : 0) | (alt ? Mod1Mask : 0) | (super ? Mod4Mask : 0);
  XGrabKey(dpy, XKeysymToKeycode(dpy, XStringToKeysym(keysym.c_str())), modifiers, DefaultRootWindow(dpy), False,
           GrabModeAsync, GrabModeAsync);
  XSync(dpy, False);
  XSetErrorHandler(old);
  return !failed;
}

unsigned long ActiveWindow(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return 0;
  Atom active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  Atom type;
  int format;
  unsigned long n = 0, after, out = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(dpy, DefaultRootWindow(dpy), active, 0, 1, False, AnyPropertyType, &type, &format, &n, &after, &data);
  // Xlib returns 32-bit data as longs, hence the unsigned long read. The result is 0 with no
  // connection or no property.
  if (data && n) out = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  XCloseDisplay(dpy);
  return out;
}

unsigned long WaitReady(Process& client, int ms) {
  unsigned long xid = 0;
  PumpUntil(
      [&] {
        // Rescans every line each time, so the last READY line wins.
        for (auto& l : client.Lines())
          if (l.rfind("READY ", 0) == 0) xid = std::stoul(l.substr(6));
        return xid != 0;
      },
      ms);
  return xid;
}

// Waits up to 1.5 s for the window manager to give the focus. It then asks the platform for the
// window, then sets the X focus directly, waiting 2 s after each step.
bool FocusClient(Process& client, const std::string& display, int ms) {
  unsigned long xid = WaitReady(client, ms);
  if (!xid) return false;
  auto focused = [&] {
    for (auto& l : client.Lines())
      if (l == "FOCUS") return true;
    return false;
  };
  if (PumpUntil(focused, 1500)) return true;
  HWND h = platform::x11::WindowFor(xid);
  if (h) SetForegroundWindow(h);
  if (PumpUntil(focused, 2000)) return true;
  // As a click on it would, past the window manager.
  if (Display* dpy = XOpenDisplay(display.c_str())) {
    XRaiseWindow(dpy, xid);
    XSetInputFocus(dpy, xid, RevertToParent, CurrentTime);
    XSync(dpy, False);
    XCloseDisplay(dpy);
  }
  return PumpUntil(focused, 2000);
}

std::string TestClientPath() {
  char buf[4096];
  // readlink adds no NUL, so the length it returns is used. If it fails, `self` is empty, `rfind`
  // gives npos, npos + 1 is 0, and the bare program name is returned. "/b/t/tests" gives
  // "/b/t/pastiq_x11_test_client".
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string self = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  return self.substr(0, self.rfind('/') + 1) + "pastiq_x11_test_client";
}

std::string PeerPath() {
  // Each sibling program is found in the test client's folder.
  std::string client = TestClientPath();
  return client.substr(0, client.rfind('/') + 1) + "pastiq_x11_peer";
}

std::string ClipOwnerPath() {
  std::string client = TestClientPath();
  return client.substr(0, client.rfind('/') + 1) + "pastiq_x11_clip_owner";
}

std::string SessionManagerPath() {
  std::string client = TestClientPath();
  return client.substr(0, client.rfind('/') + 1) + "pastiq_x11_session_manager";
}

}  // namespace x11test
