// The window table, placement, focus and foreground.
#include <algorithm>
#include <cwctype>

#include "desktop_internal.h"

namespace platform::detail {
namespace {

// Compares with towupper and is equal only when a has exactly the length of b, so "Edit" matches
// "EDIT" but not "EditX".
bool SameNoCase(const std::wstring& a, const wchar_t* b) {
  std::size_t n = 0;
  for (; b[n]; ++n) {
    if (n >= a.size()) return false;
    if (std::towupper(static_cast<wint_t>(a[n])) != std::towupper(static_cast<wint_t>(b[n]))) return false;
  }
  return n == a.size();
}

// Copies at most max-1 characters, always ends with a NUL, and returns the count copied: "hello"
// with max 3 writes "he" and returns 2.
int CopyOut(const std::wstring& s, LPWSTR out, int max) {
  if (!out || max <= 0) return 0;
  std::size_t n = std::min<std::size_t>(s.size(), static_cast<std::size_t>(max - 1));
  s.copy(out, n);
  out[n] = 0;
  return static_cast<int>(n);
}

// Walks up the parent links from child, so a window is not its own descendant. Every caller here
// holds d.mu around the call.
bool IsDescendant(HWND parent, HWND child) {
  WindowRec* w = FindWindowRec(child);
  while (w && w->parent) {
    if (w->parent == parent) return true;
    w = FindWindowRec(w->parent);
  }
  return false;
}

// Gives the focus back to the window of top's thread that had it, when it
// lies inside top; else to top itself.
bool Activate(HWND top) {
  HWND target = top;
  {
    Desktop& d = D();
    Lock g(d.mu);
    WindowRec* w = FindWindowRec(top);
    if (!w) return false;
    ThreadRec* t = FindThread(w->tid);
    // The remembered focus is reused only when it is top or lies inside it; a focus in another
    // tree of the same thread is ignored.
    if (t && t->focus && (t->focus == top || IsDescendant(top, t->focus))) target = t->focus;
  }
  // Called after the locked block ends, because ChangeFocus takes d.mu itself, runs hooks and
  // sends messages.
  return ChangeFocus(target, false);
}

void SendPosChanged(HWND hwnd, HWND after, UINT flags) {
  // Position and size are read from the record under the lock. The message is then sent unlocked
  // so the window procedure can call back in, and a window gone by then gets nothing.
  WINDOWPOS wp{hwnd, after, 0, 0, 0, 0, flags};
  {
    Desktop& d = D();
    Lock g(d.mu);
    WindowRec* w = FindWindowRec(hwnd);
    if (!w) return;
    wp.x = w->rect.left;
    wp.y = w->rect.top;
    wp.cx = w->rect.right - w->rect.left;
    wp.cy = w->rect.bottom - w->rect.top;
  }
  SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
}

// A hidden window cannot stay in front.
void DropForegroundIfHidden(HWND hwnd) {
  Desktop& d = D();
  Lock g(d.mu);
  // Clears the foreground when hwnd is the foreground window or one of its ancestors.
  if (d.foreground && (d.foreground == hwnd || IsDescendant(hwnd, d.foreground))) d.foreground = nullptr;
}

}  // namespace

// The focus of the thread owning the foreground window; null when there is no foreground or its
// thread is unknown.
HWND DesktopFocus() {
  Desktop& d = D();
  Lock g(d.mu);
  WindowRec* fg = FindWindowRec(d.foreground);
  if (!fg) return nullptr;
  ThreadRec* t = FindThread(fg->tid);
  return t ? t->focus : nullptr;
}

bool ChangeFocus(HWND gaining, bool byMouse) {
  Desktop& d = D();
  DWORD tid = 0;
  HWND top = nullptr, losing = nullptr, previousForeground = nullptr;
  bool activate = false;
  {
    Lock g(d.mu);
    WindowRec* w = FindWindowRec(gaining);
    if (!w) return false;
    tid = w->tid;
    top = RootOf(gaining);
    ThreadRec* t = FindThread(tid);
    if (!t) return false;
    losing = DesktopFocus();
    previousForeground = d.foreground;
    // Activation is needed when top is not the foreground or not its thread's active window, even
    // if the focus itself stays put.
    activate = d.foreground != top || t->active != top;
  }
  // Nothing would change, so success is reported without running hooks or sending messages.
  if (gaining == losing && !activate) return true;
  ThreadContext ctx(tid);
  if (activate) {
    CBTACTIVATESTRUCT cas{byMouse ? TRUE : FALSE, previousForeground};
    // A nonzero result from the CBT hook chain vetoes activation before any state changes.
    if (RunHookChain(WH_CBT, tid, HCBT_ACTIVATE, reinterpret_cast<WPARAM>(top), reinterpret_cast<LPARAM>(&cas))) return false;
    // The hooks ran unlocked, so top is looked up again before it becomes the foreground.
    Lock g(d.mu);
    if (!FindWindowRec(top)) return false;
    d.foreground = top;
    if (ThreadRec* t = FindThread(tid)) t->active = top;
  }
  // A veto here leaves in place any activation already made above.
  if (gaining != losing) {
    if (RunHookChain(WH_CBT, tid, HCBT_SETFOCUS, reinterpret_cast<WPARAM>(gaining), reinterpret_cast<LPARAM>(losing)))
      return false;
  }
  {
    // The focus is stored before WM_KILLFOCUS and WM_SETFOCUS go out, so their handlers already
    // see the new focus.
    Lock g(d.mu);
    if (!FindWindowRec(gaining)) return false;
    if (ThreadRec* t = FindThread(tid)) t->focus = gaining;
  }
  if (gaining != losing) {
    // Each message goes only to a window that still exists, since an earlier handler may have
    // destroyed it.
    if (losing && IsWindow(losing)) SendMessageW(losing, WM_KILLFOCUS, reinterpret_cast<WPARAM>(gaining), 0);
    if (IsWindow(gaining)) SendMessageW(gaining, WM_SETFOCUS, reinterpret_cast<WPARAM>(losing), 0);
  }
  return true;
}

void DestroyWindowTree(HWND hwnd) {
  DWORD tid = 0;
  {
    Desktop& d = D();
    Lock g(d.mu);
    WindowRec* w = FindWindowRec(hwnd);
    if (!w) return;
    tid = w->tid;
  }
  ThreadContext ctx(tid);
  // WM_DESTROY reaches the window before any of its children; WM_NCDESTROY comes only after all of
  // them are gone.
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  // Children are copied out under the lock, because destroying them changes d.windows. Sorting by
  // order destroys them in creation order, whatever the map's iteration order.
  std::vector<std::pair<std::uint64_t, HWND>> children;
  {
    Desktop& d = D();
    Lock g(d.mu);
    for (auto& [key, w] : d.windows)
      if (w.parent == hwnd) children.emplace_back(w.order, w.hwnd);
  }
  std::sort(children.begin(), children.end());
  for (auto& c : children) DestroyWindowTree(c.second);
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  Desktop& d = D();
  Lock g(d.mu);
  // The record is removed only after the messages, so handlers can still query the window. Every
  // reference to it as foreground, focus, active or caret window is then cleared.
  d.windows.erase(reinterpret_cast<std::uintptr_t>(hwnd));
  if (d.foreground == hwnd) d.foreground = nullptr;
  for (auto& [id, t] : d.threads) {
    if (t.focus == hwnd) t.focus = nullptr;
    if (t.active == hwnd) t.active = nullptr;
    if (t.caretWindow == hwnd) {
      t.caretWindow = nullptr;
      t.caret = RECT{0, 0, 0, 0};
    }
  }
}

}  // namespace platform::detail

using namespace platform::detail;

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  Desktop& d = D();
  Lock g(d.mu);
  const WindowRec* best = nullptr;
  for (auto& [key, w] : d.windows) {
    // Only top-level windows are searched. A null class or title matches anything, and the title
    // is compared with case.
    if (w.parent) continue;
    if (className && !SameNoCase(w.className, className)) continue;
    if (windowName && w.title != windowName) continue;
    // Among the matches the lowest order wins, so the result does not depend on the map's
    // iteration order.
    if (!best || w.order < best->order) best = &w;
  }
  return best ? best->hwnd : nullptr;
}

BOOL IsWindow(HWND hwnd) {
  Desktop& d = D();
  Lock g(d.mu);
  return FindWindowRec(hwnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  Desktop& d = D();
  Lock g(d.mu);
  WindowRec* w = FindWindowRec(hwnd);
  if (!w) return FALSE;
  // A window counts as visible only when it and every ancestor are visible.
  for (; w; w = FindWindowRec(w->parent))
    if (!w->visible) return FALSE;
  return TRUE;
}

BOOL IsChild(HWND parent, HWND child) {
  Desktop& d = D();
  Lock g(d.mu);
  if (!FindWindowRec(parent)) return FALSE;
  return IsDescendant(parent, child) ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
  Desktop& d = D();
  Lock g(d.mu);
  WindowRec* w = FindWindowRec(hwnd);
  // A null result means either a top-level window or an unknown one; only the unknown case sets
  // the error.
  if (!w) SetError(ERROR_INVALID_WINDOW_HANDLE);
  return w ? w->parent : nullptr;
}

int GetClassNameW(HWND hwnd, LPWSTR out, int max) {
  Desktop& d = D();
  Lock g(d.mu);
  WindowRec* w = LiveWindow(hwnd);
  if (!w) return 0;
  return CopyOut(w->className, out, max);
}

int GetWindowTextW(HWND hwnd, LPWSTR out, int max) {
  if (!IsWindow(hwnd) || !out || max <= 0) return 0;
  // The text comes from the window procedure's answer to WM_GETTEXT, not from the title kept in
  // the record.
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(out)));
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* pid) {
  Desktop& d = D();
  Lock g(d.mu);
  WindowRec* w = FindWindowRec(hwnd);
  // An unknown window yields 0 for the thread and, when asked, for the process.
  if (pid) *pid = w ? w->pid : 0;
  if (!w) SetError(ERROR_INVALID_WINDOW_HANDLE);
  return w ? w->tid : 0;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  Desktop& d = D();
  Lock g(d.mu);
  WindowRec* w = FindWindowRec(hwnd);
  if (!w || !rect) {
    SetError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = w->rect;
  return TRUE;
}

BOOL DestroyWindow(HWND hwnd) {
  {
    Desktop& d = D();
    DWORD me = GetCurrentThreadId();
    Lock g(d.mu);
    WindowRec* w = LiveWindow(hwnd);
    if (!w) return FALSE;
    // Only the creating thread may destroy a window. The lock is dropped before the tree is torn
    // down, because that sends messages.
    if (w->tid != me) {
      SetError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  DestroyWindowTree(hwnd);
  return TRUE;
}

HWND GetForegroundWindow() {
  Desktop& d = D();
  Lock g(d.mu);
  // A foreground handle whose window is gone reads as none.
  return FindWindowRec(d.foreground) ? d.foreground : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
  // A window that is hidden, or has a hidden ancestor, cannot come to the front; after that check
  // the backend decides for the root window.
  if (!IsWindowVisible(hwnd)) return FALSE;
  HWND top = nullptr;
  {
    Desktop& d = D();
    Lock g(d.mu);
    top = RootOf(hwnd);
  }
  if (!platform::CurrentBackend().AllowSetForeground(top)) return FALSE;
  return Activate(top) ? TRUE : FALSE;
}

BOOL GetGUIThreadInfo(DWORD threadId, GUITHREADINFO* info) {
  // cbSize must be sizeof(GUITHREADINFO) or 48, and the caller's value survives the reset below.
  if (!info || (info->cbSize != sizeof(GUITHREADINFO) && info->cbSize != 48)) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Desktop& d = D();
  Lock g(d.mu);
  // Thread 0 stands for the thread of the foreground window.
  if (threadId == 0) {
    WindowRec* fg = FindWindowRec(d.foreground);
    if (!fg) {
      SetError(ERROR_INVALID_THREAD_ID);
      return FALSE;
    }
    threadId = fg->tid;
  }
  ThreadRec* t = FindThread(threadId);
  if (!t) {
    SetError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  DWORD size = info->cbSize;
  *info = GUITHREADINFO{};
  info->cbSize = size;
  info->hwndActive = t->active;
  info->hwndFocus = t->focus;
  info->hwndCaret = t->caretWindow;
  // The caret rectangle and the blinking flag are reported only while the thread has a caret
  // window.
  info->rcCaret = t->caretWindow ? t->caret : RECT{0, 0, 0, 0};
  info->flags = t->caretWindow ? GUI_CARETBLINKING : 0;
  return TRUE;
}

BOOL GetThreadCaret(DWORD threadId, HWND* window, RECT* rect) {
  if (!window || !rect) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *window = nullptr;
  *rect = RECT{0, 0, 0, 0};
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (!GetGUIThreadInfo(threadId, &info)) return FALSE;
  if (info.hwndCaret) {
    *window = info.hwndCaret;
    *rect = info.rcCaret;
    return TRUE;
  }
  // Another application's thread: asked outside the lock, as the backend
  // may wait for the application.
  DWORD pid = 0;
  // With no focus the active window is used; if both are null, the thread lookup below fails.
  HWND focus = info.hwndFocus ? info.hwndFocus : info.hwndActive;
  {
    Desktop& d = D();
    Lock g(d.mu);
    ThreadRec* t = FindThread(GetWindowThreadProcessId(focus, nullptr));
    // Threads of this process have their caret only in their records, so with no caret window
    // there they fail here.
    if (!t || t->own) return FALSE;
    pid = t->pid;
  }
  RECT screen{0, 0, 0, 0}, outer{0, 0, 0, 0};
  // The backend gives the caret in screen coordinates, and it is made relative to the window's
  // outer rectangle: a caret from 110,220 to 112,236 in a window at 100,200 gives 10,20 to 12,36.
  if (!pid || !platform::CurrentBackend().TextCursor(pid, focus, &screen)) return FALSE;
  if (!GetWindowRect(focus, &outer)) return FALSE;
  *window = focus;
  *rect = RECT{screen.left - outer.left, screen.top - outer.top, screen.right - outer.left, screen.bottom - outer.top};
  return TRUE;
}

BOOL SystemParametersInfoW(UINT action, UINT, LPVOID param, UINT) {
  // Only SPI_GETWORKAREA is answered, from the backend; every other action fails.
  if (action != SPI_GETWORKAREA || !param) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *static_cast<RECT*>(param) = platform::CurrentBackend().WorkArea();
  return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  bool topLevel = false, visible = false;
  {
    Desktop& d = D();
    Lock g(d.mu);
    WindowRec* w = LiveWindow(hwnd);
    if (!w) return FALSE;
    // A move keeps the size, and a resize then grows from the new top-left corner, with negative
    // sizes taken as 0. Moving 0,0,100,50 to 10,20 gives 10,20,110,70; a cx of -5 then sets right
    // to 10.
    if (!(flags & SWP_NOMOVE)) {
      LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
      w->rect = RECT{x, y, x + width, y + height};
    }
    if (!(flags & SWP_NOSIZE)) {
      w->rect.right = w->rect.left + std::max(cx, 0);
      w->rect.bottom = w->rect.top + std::max(cy, 0);
    }
    if (flags & SWP_SHOWWINDOW) w->visible = true;
    if (flags & SWP_HIDEWINDOW) w->visible = false;
    topLevel = !w->parent;
    visible = w->visible;
  }
  // insertAfter is passed on in WM_WINDOWPOSCHANGED and is not used otherwise here.
  if (flags & SWP_HIDEWINDOW) DropForegroundIfHidden(hwnd);
  SendPosChanged(hwnd, insertAfter, flags);
  // Only a visible top-level window is activated, and only without SWP_NOACTIVATE.
  if (!(flags & SWP_NOACTIVATE) && topLevel && visible) Activate(hwnd);
  return TRUE;
}

BOOL ShowWindow(HWND hwnd, int command) {
  bool was = false, topLevel = false;
  // Every command except SW_HIDE shows the window; only these four also activate it.
  bool show = command != SW_HIDE;
  bool activate = command == SW_SHOW || command == SW_SHOWNORMAL || command == SW_RESTORE || command == SW_SHOWMAXIMIZED;
  {
    Desktop& d = D();
    Lock g(d.mu);
    WindowRec* w = LiveWindow(hwnd);
    if (!w) return FALSE;
    was = w->visible;
    w->visible = show;
    topLevel = !w->parent;
  }
  // Messages go out only when visibility actually changes, but hiding always clears a foreground
  // at or below the window.
  if (was != show) {
    SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
    if (!activate) flags |= SWP_NOACTIVATE;
    SendPosChanged(hwnd, nullptr, flags);
  }
  if (!show) DropForegroundIfHidden(hwnd);
  if (show && activate && topLevel) Activate(hwnd);
  // Returns whether the window was visible before the call, not whether the call succeeded.
  return was ? TRUE : FALSE;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  Desktop& d = D();
  Lock g(d.mu);
  WindowRec* w = LiveWindow(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_USERDATA:
      return w->userData;
    case GWLP_ID:
      return w->id;
    default:
      SetError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  DWORD me = GetCurrentProcessId();
  Desktop& d = D();
  Lock g(d.mu);
  WindowRec* w = LiveWindow(hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (index) {
    // The procedure can be replaced only for windows of this process and never by null; both
    // failures return 0 with an error set.
    case GWLP_WNDPROC:
      if (w->pid != me) {
        SetError(ERROR_ACCESS_DENIED);
        return 0;
      }
      if (!value) {
        SetError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = value;
      return old;
    case GWLP_ID:
      old = w->id;
      w->id = value;
      return old;
    default:
      SetError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

namespace platform {

HWND CreateToolkitWindow(LPCWSTR className, LPCWSTR title, HWND parent, WNDPROC proc) {
  DWORD tid = GetCurrentThreadId();
  WindowRec rec;
  {
    Desktop& d = D();
    Lock g(d.mu);
    ThreadRec* t = FindThread(tid);
    // Only a thread recorded as the toolkit's own may create windows, and a parent, when given,
    // must exist.
    if (!t || !t->own || (parent && !FindWindowRec(parent))) {
      SetError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    rec.pid = t->pid;
  }
  // The record is filled outside the lock and then handed over to AddWindowRec.
  rec.tid = tid;
  rec.className = className ? className : L"";
  rec.title = title ? title : L"";
  rec.parent = parent;
  rec.proc = proc;
  rec.own = true;
  return AddWindowRec(std::move(rec));
}

void UpdateToolkitWindow(HWND hwnd, const RECT* rect, int visible) {
  {
    Desktop& d = D();
    Lock g(d.mu);
    WindowRec* w = FindWindowRec(hwnd);
    if (!w) return;
    if (rect) w->rect = *rect;
    // A negative visible leaves visibility as it is, 0 hides and any other value shows; a null
    // rect keeps the old rectangle.
    if (visible >= 0) w->visible = visible != 0;
  }
  // Only an explicit hide drops the foreground.
  if (visible == 0) DropForegroundIfHidden(hwnd);
}

void ToolkitFocusChanged(HWND gaining) { ChangeFocus(gaining, false); }

}  // namespace platform
