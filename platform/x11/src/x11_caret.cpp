// Another application's text cursor, asked over the accessibility bus
// (AT-SPI), where X11 itself tells none: the application's focused object,
// its caret offset and the box of the character there on the screen. GTK,
// Qt (with its bridge on), LibreOffice and the browsers answer; an
// application that does not, or a session without the bus, leaves the caller
// to place by the window alone.
//
// The focused object is the one that last announced it took the focus: while
// a keyboard grab lasts (the popup shortcut's own), toolkits report that
// nothing of theirs has it. Focus taken before we listened is searched for
// once, when we start to.
//
// Every wait is bounded: each call (one short timeout, set on the library
// and passed to the one call made here directly) and the whole question (a
// budget checked before each call), so that a hung application costs the
// caller a fraction of a second, never a hang. Only the registration at the
// start may wait longer (2 s), as the bus may start its registry for it; one
// that did not get through is tried again within a call's bound. GUI thread only: the
// toolkit's own accessibility bridge shares the library and its connection,
// and the toolkit's loop on this thread delivers the focus announcements.
#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include "platform/window.h"
#include "x11_internal.h"

namespace platform::x11::detail {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCallMs = 150;
// Once, at the start: the registry may be started for our registration.
constexpr int kRegisterMs = 2000;
constexpr auto kBudget = std::chrono::milliseconds(400);
// Objects looked at in an application that cannot search for its focused
// object itself.
constexpr int kMaxVisited = 256;

// Holds one reference of a GObject.
template <class T>
class Ref {
 public:
  explicit Ref(T* p = nullptr) : p_(p) {}
  ~Ref() { reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset(T* p = nullptr) {
    if (p_) g_object_unref(p_);
    p_ = p;
  }

 private:
  T* p_;
};

class Budget {
 public:
  Budget() : end_(Clock::now() + kBudget) {}
  bool Spent() const { return Clock::now() >= end_; }
  int CallMs() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return static_cast<int>(std::max<long long>(1, std::min<long long>(kCallMs, left)));
  }

 private:
  Clock::time_point end_;
};

// The error of a call that the caller goes on without.
struct Error {
  GError* e = nullptr;
  ~Error() {
    if (e) g_error_free(e);
  }
  GError** operator&() { return &e; }
  bool Set() const { return e != nullptr; }
};

enum class BusState { Unknown, Ready, Missing };

struct AccessibilityState {
  BusState bus = BusState::Unknown;
  // The process behind each application's bus name; a name is never given
  // to another connection while the bus lives.
  std::map<std::string, DWORD> processOfBusName;
  // The object that last took the focus.
  Ref<AtspiAccessible> focused;
  AtspiEventListener* listener = nullptr;
  bool listening = false;
};

AccessibilityState& S() {
  static AccessibilityState* state = new AccessibilityState();  // kept to the end: the library calls back
  return *state;
}

// The process of an object's application: asked of the bus daemon, with our
// own bounded wait (the library's lookup waits without one).
DWORD ProcessOf(AtspiAccessible* object, const Budget& budget) {
  AtspiApplication* a = ATSPI_OBJECT(object)->app;
  // The application's name on the bus; its own connection to us may be a
  // direct one, which only the application answers.
  DBusConnection* bus = atspi_get_a11y_bus();
  if (!a || !a->bus_name || !bus) return 0;
  auto known = S().processOfBusName.find(a->bus_name);
  if (known != S().processOfBusName.end()) return known->second;
  DBusMessage* ask = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID");
  if (!ask) return 0;
  const std::string name = a->bus_name;
  const char* arg = name.c_str();
  dbus_message_append_args(ask, DBUS_TYPE_STRING, &arg, DBUS_TYPE_INVALID);
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, ask, budget.CallMs(), &error);
  dbus_message_unref(ask);
  dbus_uint32_t pid = 0;
  bool answered = false;
  if (reply) {
    answered = dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID);
    dbus_message_unref(reply);
  }
  dbus_error_free(&error);
  if (!answered) return 0;
  S().processOfBusName[name] = pid;
  return pid;
}

bool HasState(AtspiAccessible* object, AtspiStateType state) {
  Ref<AtspiStateSet> states(atspi_accessible_get_state_set(object));
  return states && atspi_state_set_contains(states.get(), state);
}

// The focused object under `app` (a new reference), found by the
// application's own search where it offers one.
AtspiAccessible* SearchFocused(AtspiAccessible* app) {
  Ref<AtspiCollection> collection(atspi_accessible_get_collection_iface(app));
  if (!collection) return nullptr;
  Ref<AtspiStateSet> focused(atspi_state_set_new(nullptr));
  atspi_state_set_add(focused.get(), ATSPI_STATE_FOCUSED);
  Ref<AtspiMatchRule> rule(atspi_match_rule_new(focused.get(), ATSPI_Collection_MATCH_ALL, nullptr,
                                                ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                                nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
  Error error;
  GArray* found =
      atspi_collection_get_matches(collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
  if (!found) return nullptr;
  AtspiAccessible* out = nullptr;
  for (guint i = 0; i < found->len; ++i) {
    AtspiAccessible* a = g_array_index(found, AtspiAccessible*, i);
    if (!out) out = a;
    else g_object_unref(a);
  }
  g_array_free(found, TRUE);
  return out;
}

// The same by walking the tree from the active window, bounded.
AtspiAccessible* WalkToFocused(AtspiAccessible* object, int depth, int* visited, const Budget& budget) {
  if (budget.Spent() || ++*visited > kMaxVisited || depth > 32) return nullptr;
  if (depth > 0 && HasState(object, ATSPI_STATE_FOCUSED)) return static_cast<AtspiAccessible*>(g_object_ref(object));
  Error error;
  const gint count = atspi_accessible_get_child_count(object, &error);
  for (gint i = 0; i < count && i < kMaxVisited && !budget.Spent(); ++i) {
    Error childError;
    Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(object, i, &childError));
    if (!child) continue;
    // Of an application's windows only the active one holds the focus.
    if (depth == 0 && !HasState(child.get(), ATSPI_STATE_ACTIVE)) continue;
    if (AtspiAccessible* found = WalkToFocused(child.get(), depth + 1, visited, budget)) return found;
  }
  return nullptr;
}

// The focused object of the process's application (a new reference).
AtspiAccessible* FocusedObjectOf(DWORD pid, const Budget& budget) {
  Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return nullptr;
  Error error;
  const gint apps = atspi_accessible_get_child_count(desktop.get(), &error);
  for (gint i = 0; i < apps && !budget.Spent(); ++i) {
    Error appError;
    Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, &appError));
    if (!app || ProcessOf(app.get(), budget) != pid) continue;
    if (AtspiAccessible* found = SearchFocused(app.get())) return found;
    int visited = 0;
    if (AtspiAccessible* found = WalkToFocused(app.get(), 0, &visited, budget)) return found;
  }
  return nullptr;
}

// The caret of a text object on the screen: the box of the character after
// it; at the end of the text, where toolkits may give that an empty box, just
// after the last character.
bool CaretBox(AtspiAccessible* object, const Budget& budget, RECT* out) {
  Ref<AtspiText> text(atspi_accessible_get_text_iface(object));
  if (!text || budget.Spent()) return false;
  Error error;
  const gint offset = atspi_text_get_caret_offset(text.get(), &error);
  if (error.Set() || offset < 0 || budget.Spent()) return false;
  auto box = [&](gint at, AtspiRect* r) {
    Error e;
    AtspiRect* got = atspi_text_get_character_extents(text.get(), at, ATSPI_COORD_TYPE_SCREEN, &e);
    if (!got) return false;
    *r = *got;
    g_free(got);
    return !e.Set() && r->height > 0;
  };
  AtspiRect r{};
  if (box(offset, &r)) {
    *out = RECT{r.x, r.y, r.x + 1, r.y + r.height};
    return true;
  }
  if (offset > 0 && !budget.Spent() && box(offset - 1, &r)) {
    *out = RECT{r.x + r.width, r.y, r.x + r.width + 1, r.y + r.height};
    return true;
  }
  return false;
}

void OnFocusChanged(AtspiEvent* event, void*) {
  // detail1 is 1 when the object took the focus, 0 when it lost it (as under
  // a grab, when it keeps its caret all the same).
  if (event->source && event->detail1) S().focused.reset(static_cast<AtspiAccessible*>(g_object_ref(event->source)));
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// Asks the bus's registry to announce focus changes to us; `ms` bounds the
// wait (the registry may be started for it, which takes a moment).
void Listen(AccessibilityState& s, int ms) {
  if (s.listening) return;
  if (!s.listener) s.listener = atspi_event_listener_new(&OnFocusChanged, nullptr, nullptr);
  if (!s.listener) return;
  atspi_set_timeout(ms, -1);
  Error error;
  s.listening = atspi_event_listener_register(s.listener, "object:state-changed:focused", &error) && !error.Set();
  atspi_set_timeout(kCallMs, -1);
}

bool BusReady() {
  AccessibilityState& s = S();
  if (s.bus == BusState::Unknown) {
    // 0: connected now; 1: already (the toolkit's bridge shares it); 2: no bus.
    s.bus = atspi_init() == 2 ? BusState::Missing : BusState::Ready;
    if (s.bus == BusState::Ready) Listen(s, kRegisterMs);
  }
  // A registration that did not get through is tried again, within a call's
  // bound.
  if (s.bus == BusState::Ready) Listen(s, kCallMs);
  return s.bus == BusState::Ready;
}

bool Inside(const RECT& caret, const RECT& window) {
  return caret.left >= window.left && caret.left <= window.right && caret.top >= window.top &&
         caret.top <= window.bottom;
}

}  // namespace

void WatchAccessibleFocus() {
  if (!BusReady()) return;
  // Focus taken before we listened: the application in front is asked now,
  // while no grab of ours hides it.
  DWORD pid = 0;
  GetWindowThreadProcessId(GetForegroundWindow(), &pid);
  if (!pid || pid == UnknownPid() || pid == C().ownPid) return;
  const Budget budget;
  if (AtspiAccessible* found = FocusedObjectOf(pid, budget)) S().focused.reset(found);
}

void StopWatchingAccessibleFocus() {
  AccessibilityState& s = S();
  if (!s.listener) return;
  Error error;
  if (s.listening) atspi_event_listener_deregister(s.listener, "object:state-changed:focused", &error);
  g_object_unref(s.listener);
  s.listener = nullptr;
  s.listening = false;
  s.focused.reset();
  s.bus = BusState::Unknown;
  // Our own toolkit's bridge went on reporting our windows to listeners (ours
  // among them) while they are taken down, where the toolkit asks a notebook
  // for the tab of a page it has already removed: it stops now, as the
  // program ends.
  using CleanupFn = void (*)();
  if (auto cleanup = reinterpret_cast<CleanupFn>(dlsym(RTLD_DEFAULT, "atk_bridge_adaptor_cleanup"))) cleanup();
}

// Announcements that have arrived but wait for the toolkit's loop (a focus
// taken just before the shortcut) are taken in now; bounded.
void TakeArrivedAnnouncements() {
  DBusConnection* bus = atspi_get_a11y_bus();
  if (!bus) return;
  dbus_connection_read_write(bus, 0);
  for (int n = 0; n < 256 && dbus_connection_dispatch(bus) == DBUS_DISPATCH_DATA_REMAINS; ++n) {
  }
}

bool AccessibleTextCursor(DWORD pid, const RECT& window, RECT* screen) {
  if (!pid || !BusReady()) return false;
  TakeArrivedAnnouncements();
  const Budget budget;
  // Held here: an announcement that arrives while we wait replaces it.
  Ref<AtspiAccessible> focused(S().focused ? static_cast<AtspiAccessible*>(g_object_ref(S().focused.get())) : nullptr);
  if (!focused || ProcessOf(focused.get(), budget) != pid) focused.reset(FocusedObjectOf(pid, budget));
  RECT caret{};
  // A box outside the focused window is no cursor of it (a toolkit that
  // gives window coordinates for screen ones).
  if (!focused || !CaretBox(focused.get(), budget, &caret) || !Inside(caret, window)) return false;
  *screen = caret;
  return true;
}

}  // namespace platform::x11::detail
