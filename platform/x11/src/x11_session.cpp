// The end of the user's session as an X display tells it. Where a session
// manager runs (SESSION_MANAGER set: Xfce, MATE, LXQt, KDE and others), we
// are its client through libSM: its save-yourself is the announcement of the
// end (the program saves at once and we answer when it returns; we never ask
// to interact, so a logout never waits for the user), its die ends the
// program. Where the display just goes away (most display managers end the
// X server before any signal reaches its clients), Xlib reports an I/O
// error on a connection, ours or the toolkit's, and would end the process
// with status 1 (the toolkit's own handler does so at once): our handler
// saves first, then ends the process with status 0.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <dlfcn.h>
#include <poll.h>
#include <pwd.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/x11.h"
#include "x11_internal.h"

namespace platform::x11 {
namespace {

using detail::C;

Desktop::SessionHandlers handlers;
SmcConn smc = nullptr;
int iceFd = -1;

// --- The display's loss -------------------------------------------------------

// The toolkit's connection, looked up in GTK's library already loaded.
Display* ToolkitDisplay() {
  using DisplayFn = Display* (*)();
  auto get = reinterpret_cast<DisplayFn>(dlsym(RTLD_DEFAULT, "gdk_x11_get_default_xdisplay"));
  return get ? get() : nullptr;
}

// Lets Xlib return from an I/O error instead of ending the process.
void ReturnFromIOError(Display*, void*) {}

int OnDisplayLost(Display*) {
  static bool saving = false;
  if (saving) return 0;  // another connection failing meanwhile: Xlib returns (see below)
  saving = true;
  // While the state is saved, a request on a dead connection returns at
  // once rather than ending the process.
  for (Display* dpy : {C().dpy, ToolkitDisplay()})
    if (dpy) XSetIOErrorExitHandler(dpy, &ReturnFromIOError, nullptr);
  if (handlers.lost) handlers.lost();
  std::fflush(nullptr);
  ::_exit(0);
}

// --- Session management ----------------------------------------------------------

void OnSaveYourself(SmcConn conn, SmPointer, int /*saveType*/, Bool /*shutdown*/, int /*interactStyle*/,
                    Bool /*fast*/) {
  if (handlers.save) handlers.save();
  SmcSaveYourselfDone(conn, True);
}

void OnDie(SmcConn, SmPointer) {
  if (handlers.end) handlers.end();
}

void OnSaveComplete(SmcConn, SmPointer) {}
void OnShutdownCancelled(SmcConn, SmPointer) {}

// libICE's and libSM's own handlers print, and the I/O one ends the process:
// a session manager that goes away only ends the session's connection.
void OnIceIOError(IceConn) {}
void OnIceError(IceConn, Bool, int, unsigned long, int, int, IcePointer) {}
void OnSmcError(SmcConn, Bool, int, unsigned long, int, int, SmPointer) {}

void SetProperty(SmcConn conn, const char* name, const char* type, const std::vector<std::string>& values) {
  std::vector<SmPropValue> parts;
  for (const std::string& v : values)
    parts.push_back(SmPropValue{static_cast<int>(v.size()), const_cast<char*>(v.c_str())});
  SmProp prop{const_cast<char*>(name), const_cast<char*>(type), static_cast<int>(parts.size()), parts.data()};
  SmProp* props[] = {&prop};
  SmcSetProperties(conn, 1, props);
}

// What the protocol asks every client to say about itself. We start from the
// login entry, so the manager is asked never to start us again itself.
void DescribeUs(SmcConn conn) {
  char exe[PATH_MAX + 1] = {0};
  const ssize_t n = ::readlink("/proc/self/exe", exe, PATH_MAX);
  const std::string program = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string("pastiq");
  const passwd* user = ::getpwuid(::getuid());
  SetProperty(conn, SmProgram, SmARRAY8, {program});
  SetProperty(conn, SmUserID, SmARRAY8, {user && user->pw_name ? user->pw_name : std::to_string(::getuid())});
  SetProperty(conn, SmRestartCommand, SmLISTofARRAY8, {program});
  SetProperty(conn, SmCloneCommand, SmLISTofARRAY8, {program});
  const char never = SmRestartNever;
  SmPropValue hint{1, const_cast<char*>(&never)};
  SmProp style{const_cast<char*>(SmRestartStyleHint), const_cast<char*>(SmCARD8), 1, &hint};
  SmProp* props[] = {&style};
  SmcSetProperties(conn, 1, props);
}

void Watch(int fd, bool on) {
  if (C().pollFd < 0 || fd < 0) return;
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = fd;
  epoll_ctl(C().pollFd, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, fd, &e);
}

void Leave() {
  if (!smc) return;
  Watch(iceFd, false);
  SmcCloseConnection(smc, 0, nullptr);
  smc = nullptr;
  iceFd = -1;
}

void Join() {
  const char* manager = std::getenv("SESSION_MANAGER");
  if (smc || !manager || !*manager) return;
  IceSetIOErrorHandler(&OnIceIOError);
  IceSetErrorHandler(&OnIceError);
  SmcSetErrorHandler(&OnSmcError);
  SmcCallbacks callbacks{};
  callbacks.save_yourself.callback = &OnSaveYourself;
  callbacks.die.callback = &OnDie;
  callbacks.save_complete.callback = &OnSaveComplete;
  callbacks.shutdown_cancelled.callback = &OnShutdownCancelled;
  // A start the session manager made itself names the id it gave us.
  const char* given = std::getenv("DESKTOP_AUTOSTART_ID");
  std::string previous = given ? given : "";
  ::unsetenv("DESKTOP_AUTOSTART_ID");  // not for the programs we start
  char* id = nullptr;
  char error[256] = {0};
  smc = SmcOpenConnection(nullptr, nullptr, SmProtoMajor, SmProtoMinor,
                          SmcSaveYourselfProcMask | SmcDieProcMask | SmcSaveCompleteProcMask |
                              SmcShutdownCancelledProcMask,
                          &callbacks, previous.empty() ? nullptr : &previous[0], &id, sizeof error, error);
  if (!smc) {
    detail::Warn(std::string("the session manager cannot be reached (") + error +
                 "); the end of the session is seen only when the display goes");
    return;
  }
  if (id) std::free(id);
  DescribeUs(smc);
  iceFd = IceConnectionNumber(SmcGetIceConnection(smc));
  Watch(iceFd, true);
}

}  // namespace

void SetSessionHandlers(Desktop::SessionHandlers given) {
  handlers = std::move(given);
  if (!handlers.save && !handlers.end && !handlers.lost) {
    Leave();
    return;
  }
  // After the toolkit's own, which ends the process at once.
  XSetIOErrorHandler(&OnDisplayLost);
  Join();
}

bool InSession() { return smc != nullptr; }

namespace detail {

void DispatchSession() {
  if (!smc || iceFd < 0) return;
  pollfd p{iceFd, POLLIN, 0};
  while (smc && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
    if (IceProcessMessages(SmcGetIceConnection(smc), nullptr, nullptr) != IceProcessMessagesSuccess) {
      Leave();  // the manager went away: the display's end still counts
      return;
    }
  }
}

void StopSession() {
  Leave();
  handlers = {};
}

}  // namespace detail

}  // namespace platform::x11
