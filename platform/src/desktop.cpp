/*
 * Keeps the simulated desktop's state in one shared Desktop object guarded by its mutex and hands
 * each OS thread a simulated thread id on first use. Each thread's record is stamped with the
 * desktop's generation. ResetDesktop bumps that generation, which invalidates every thread's
 * cached id, and each thread re-registers lazily on its next OwnThreadId call. ThreadContext lets
 * code run under another simulated thread's id, and that id is what GetCurrentThreadId and
 * GetCurrentProcessId then report. When a real thread exits, its thread_local record removes that
 * thread's windows and queue and wakes anyone waiting on it. A backend must exist before ids are
 * handed out, and a fallback maker is used if none was started.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "desktop_internal.h"

namespace platform::detail {
namespace {
// Per-OS-thread state. `own` is the simulated id, valid only while `generation` equals the
// desktop's. `context` is the stack of impersonated ids, and `lastError` is this thread's
// GetLastError value.
struct Tls {
  std::uint64_t generation = 0;
  DWORD own = 0;
  std::vector<DWORD> context;
  DWORD lastError = 0;
  ~Tls();
};
thread_local Tls tls;

// A real thread that ends takes its windows and its queue with it; whoever
// waits for a reply from it gets 0.
Tls::~Tls() {
  if (!own) return;
  Desktop& d = D();
  {
    Lock g(d.mu);
    // A generation mismatch means the desktop was reset since this thread registered, so the
    // records it would touch belong to a later desktop and are left alone.
    if (d.generation != generation) return;
    for (auto it = d.windows.begin(); it != d.windows.end();) {
      if (it->second.tid == own) {
        if (d.foreground == it->second.hwnd) d.foreground = nullptr;
        it = d.windows.erase(it);
      } else {
        ++it;
      }
    }
    if (ThreadRec* t = FindThread(own))
      for (QueueItem& item : t->sent) item.slot->done = true;
    d.threads.erase(own);
  }
  d.cv.notify_all();
}
}  // namespace

Desktop& D() {
  static Desktop* desktop = new Desktop;  // lives until exit, also for late callers
  return *desktop;
}

// Ids step by 4 and skip the own process id and any reserved id. For example, with nextId 0x100
// and ownPid 0x104, the calls return 0x100 and then 0x108.
DWORD NewId() {
  Desktop& d = D();
  Lock g(d.mu);
  for (;;) {
    DWORD id = d.nextId;
    d.nextId += 4;
    if (id == d.ownPid || d.usedIds.count(id)) continue;
    d.usedIds.insert(id);
    return id;
  }
}

// Clears every window, thread, hook and async-key record and restarts id numbering. Waiters are
// woken so they see their threads gone. The calling thread is then re-registered and made the GUI
// thread.
void ResetDesktop() {
  Desktop& d = D();
  {
    Lock g(d.mu);
    ++d.generation;
    d.windows.clear();
    d.threads.clear();
    d.hooks.clear();
    std::fill(std::begin(d.failInstalls), std::end(d.failInstalls), 0);
    d.foreground = nullptr;
    std::fill(std::begin(d.async), std::end(d.async), BYTE{0});
    d.wakeup = nullptr;
    d.wakePending = false;
    d.nextId = 0x100;
    d.ownPid = d.backend ? d.backend->OwnProcessId() : 0;
    d.usedIds.clear();
    // The process id is reserved so that no thread id ever equals it.
    d.usedIds.insert(d.ownPid);
  }
  d.cv.notify_all();
  // Forces OwnThreadId to give this thread a fresh id in the new generation.
  tls.generation = 0;
  DWORD gui = OwnThreadId();
  Lock g(d.mu);
  d.guiTid = gui;
}

DWORD OwnThreadId() {
  Desktop& d = D();
  if (!d.backend) CurrentBackend();
  Lock g(d.mu);
  // The first call on a thread, or the first call after a reset, registers a new own thread
  // record.
  if (tls.generation != d.generation) {
    DWORD tid = NewId();
    ThreadRec rec;
    rec.tid = tid;
    rec.pid = d.ownPid;
    rec.own = true;
    rec.realId = std::this_thread::get_id();
    d.threads[tid] = std::move(rec);
    tls.generation = d.generation;
    tls.own = tid;
    tls.context.clear();
  }
  return tls.own;
}

DWORD CurrentThreadId() {
  DWORD own = OwnThreadId();
  return tls.context.empty() ? own : tls.context.back();
}

// Reports the process of the thread currently impersonated. An id with no record falls back to
// this process.
DWORD CurrentProcessId() {
  DWORD tid = CurrentThreadId();
  Desktop& d = D();
  Lock g(d.mu);
  ThreadRec* t = FindThread(tid);
  return t ? t->pid : d.ownPid;
}

// While code runs as another thread, that thread counts as busy running, so
// the simulated desktop never starts its queue underneath it.
ThreadContext::ThreadContext(DWORD tid) : pushed_(false), tid_(tid), generation_(0) {
  // Impersonating the id already current pushes nothing, so nesting the same id is a no-op.
  if (CurrentThreadId() == tid) return;
  tls.context.push_back(tid);
  pushed_ = true;
  Desktop& d = D();
  Lock g(d.mu);
  generation_ = d.generation;
  if (ThreadRec* t = FindThread(tid)) ++t->running;
}

ThreadContext::~ThreadContext() {
  if (!pushed_) return;
  if (!tls.context.empty()) tls.context.pop_back();
  Desktop& d = D();
  Lock g(d.mu);
  // If a reset happened in between, the record counted up is gone, and a same-numbered record in
  // the new desktop must not be counted down.
  if (d.generation != generation_) return;
  if (ThreadRec* t = FindThread(tid_)) --t->running;
}

WindowRec* FindWindowRec(HWND hwnd) {
  if (!hwnd) return nullptr;
  Desktop& d = D();
  auto it = d.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == d.windows.end() ? nullptr : &it->second;
}

WindowRec* LiveWindow(HWND hwnd) {
  WindowRec* w = FindWindowRec(hwnd);
  if (!w) SetError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

ThreadRec* FindThread(DWORD tid) {
  Desktop& d = D();
  auto it = d.threads.find(tid);
  return it == d.threads.end() ? nullptr : &it->second;
}

// Walks parent links to the top. If a parent handle no longer has a record, the walk stops at the
// highest window still present; an unknown handle gives null.
HWND RootOf(HWND hwnd) {
  WindowRec* w = FindWindowRec(hwnd);
  while (w && w->parent) {
    WindowRec* p = FindWindowRec(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->hwnd : nullptr;
}

void SetError(DWORD e) { tls.lastError = e; }
DWORD LastError() { return tls.lastError; }

// Registers a thread of another process. A zero tid draws a fresh id, and a given tid is reserved
// so NewId never hands it out again.
DWORD AddForeignThread(DWORD pid, DWORD tid) {
  Desktop& d = D();
  Lock g(d.mu);
  if (!tid) tid = NewId();
  d.usedIds.insert(tid);
  ThreadRec rec;
  rec.tid = tid;
  rec.pid = pid;
  rec.own = false;
  d.threads[tid] = std::move(rec);
  return tid;
}

HWND AddWindowRec(WindowRec rec) {
  Desktop& d = D();
  Lock g(d.mu);
  HWND h = reinterpret_cast<HWND>(d.nextWindow);
  // Handles advance by 2 and are never reused within a run; `order` records creation order.
  d.nextWindow += 2;
  rec.hwnd = h;
  rec.order = d.nextOrder++;
  // Windows created without a procedure get default handling.
  if (!rec.proc) rec.proc = &DefWindowProcW;
  d.windows[reinterpret_cast<std::uintptr_t>(h)] = std::move(rec);
  return h;
}

}  // namespace platform::detail

namespace platform {

// Installing a backend always resets the whole desktop.
void StartBackend(std::unique_ptr<Backend> backend) {
  detail::Desktop& d = detail::D();
  {
    detail::Lock g(d.mu);
    d.backend = std::move(backend);
  }
  detail::ResetDesktop();
}

// The first call with no backend installs the fallback, which aborts the program if none was
// registered.
Backend& CurrentBackend() {
  detail::Desktop& d = detail::D();
  {
    detail::Lock g(d.mu);
    if (d.backend) return *d.backend;
  }
  StartFallbackBackend();
  return *d.backend;
}

namespace {
BackendMaker g_fallback = nullptr;
}  // namespace

void SetFallbackBackend(BackendMaker make) { g_fallback = make; }

void StartFallbackBackend() {
  if (!g_fallback) {
    std::fprintf(stderr, "platform: no desktop was started and none stands in\n");
    std::abort();
  }
  StartBackend(g_fallback());
}

void SetGuiThread() {
  DWORD me = detail::OwnThreadId();
  detail::Desktop& d = detail::D();
  detail::Lock g(d.mu);
  d.guiTid = me;
}

// Calling CurrentBackend first ensures a desktop, and with it a GUI thread, exists.
DWORD GuiThreadId() {
  CurrentBackend();
  detail::Desktop& d = detail::D();
  detail::Lock g(d.mu);
  return d.guiTid;
}

}  // namespace platform

DWORD GetLastError() { return platform::detail::LastError(); }
void SetLastError(DWORD error) { platform::detail::SetError(error); }
DWORD GetCurrentThreadId() { return platform::detail::CurrentThreadId(); }
DWORD GetCurrentProcessId() { return platform::detail::CurrentProcessId(); }

namespace platform::detail {
// Marks an id as taken so NewId skips it.
void ReserveId(DWORD id) {
  Desktop& d = D();
  Lock g(d.mu);
  d.usedIds.insert(id);
}
}  // namespace platform::detail

namespace platform::detail {
// Waiters are woken after removal so they notice the thread is gone.
void RemoveThread(DWORD tid) {
  Desktop& d = D();
  {
    Lock g(d.mu);
    d.threads.erase(tid);
  }
  d.cv.notify_all();
}
}  // namespace platform::detail
