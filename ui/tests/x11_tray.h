#pragma once
// A notification area on an X display (trayer's, XEmbed) and the program's
// icon in it, as another client sees them; for the X11 tests and the
// benchmarks of the program. Windows destroyed while a tree is walked are
// passed over by whoever set an error handler that ignores them.
#include <strings.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "x11_clients.h"

namespace x11ui {

// The class part of a window's WM_CLASS.
inline std::string ClassOf(Display* dpy, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(dpy, window, &hint)) return std::string();
  const std::string cls = hint.res_class ? hint.res_class : "";
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return cls;
}

// Visits `window` and every window under it, each with whether it is
// trayer's or lies inside one of trayer's.
inline void WalkTree(Display* dpy, Window window, bool inTray, const std::function<void(Window, bool)>& visit) {
  inTray = inTray || strcasecmp(ClassOf(dpy, window).c_str(), "trayer") == 0;
  visit(window, inTray);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, window, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) WalkTree(dpy, children[i], inTray, visit);
  if (children) XFree(children);
}

inline bool Viewable(Display* dpy, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(dpy, window, &attributes) && attributes.map_state == IsViewable;
}

// The toolkit names a program's windows' class after the program file, its
// first letter in upper case.
inline std::string WindowClassOf(const std::filesystem::path& program) {
  std::string cls = program.filename().string();
  if (!cls.empty()) cls[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cls[0])));
  return cls;
}

// The centre of the icon of the program `cls` in trayer's notification area,
// in root coordinates: a viewable window of that class among trayer's
// ({-1, -1}: not there).
inline std::pair<int, int> TrayIconCentre(Display* dpy, const std::string& cls) {
  std::pair<int, int> centre{-1, -1};
  WalkTree(dpy, DefaultRootWindow(dpy), false, [&](Window w, bool inTray) {
    if (!inTray || centre.first >= 0 || ClassOf(dpy, w) != cls || !Viewable(dpy, w)) return;
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, w, &a);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), a.width / 2, a.height / 2, &x, &y, &child);
    centre = {x, y};
  });
  return centre;
}
inline std::pair<int, int> TrayIconCentre(const std::string& display, const std::string& cls) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return {-1, -1};
  const std::pair<int, int> centre = TrayIconCentre(dpy, cls);
  XCloseDisplay(dpy);
  return centre;
}

// Whether a pop-up menu is open on the display.
inline bool MenuOpen(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  const Atom typeAtom = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
  const Atom menuType = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  bool open = false;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !open; ++i) {
      Atom actual = None;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy, children[i], typeAtom, 0, 1, False, XA_ATOM, &actual, &format, &n, &after, &data) ==
              Success &&
          data) {
        open = n == 1 && *reinterpret_cast<Atom*>(data) == menuType && Viewable(dpy, children[i]);
        XFree(data);
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(dpy);
  return open;
}

inline bool TrayManagerRuns(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  const bool owned = XGetSelectionOwner(dpy, XInternAtom(dpy, "_NET_SYSTEM_TRAY_S0", False)) != None;
  XCloseDisplay(dpy);
  return owned;
}

// trayer's notification area at the bottom right of `display` (where the
// floating list, top right, leaves it free); pid() is -1 when it could not
// be started.
inline testing_process::ChildProcess StartTray(const std::string& display) {
  return testing_process::ChildProcess({"/usr/bin/trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                                        "request", "--height", "24", "--SetDockType", "true"},
                                       On(display));
}

}  // namespace x11ui
