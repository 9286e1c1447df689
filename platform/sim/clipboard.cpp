// The clipboard on the simulated desktop: other applications' writes and
// holds, well-behaved and broken viewers, and the edit controls' paste.
#include "platform/sim/clipboard.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "clipboard_internal.h"
#include "platform/global.h"
#include "platform/process.h"
#include "platform/sim/desktop.h"
#include "platform/storage.h"
#include "platform/window.h"

namespace platform::sim {
namespace {

// One window's link in the viewer chain: the window it passes notifications on to, and whether it
// passes them on at all (a broken viewer does not).
struct Viewer {
  HWND next = nullptr;
  bool forwards = true;
};

// Every viewer made here, by window; `mu` guards the map and each entry.
struct Viewers {
  std::mutex mu;
  std::map<HWND, Viewer> byWindow;
};

// Allocated once and never deleted, so the table still exists for any call made during static
// destruction.
Viewers& V() {
  static Viewers* v = new Viewers;
  return *v;
}

// The caller must hold V().mu; the pointer is valid only while the entry stays in the map.
Viewer* FindViewer(HWND hwnd) {
  auto it = V().byWindow.find(hwnd);
  return it == V().byWindow.end() ? nullptr : &it->second;
}

// Copies `next` and `forwards` under the lock, then releases it before sending, because the next
// viewer's procedure is also ViewerProc and would block on the same non-recursive mutex.
LRESULT ViewerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND next = nullptr;
  bool forwards = false;
  {
    std::lock_guard<std::mutex> g(V().mu);
    Viewer* v = FindViewer(hwnd);
    if (!v) return DefWindowProcW(hwnd, msg, wParam, lParam);
    // WM_CHANGECBCHAIN carries the window leaving the chain in wParam and the one after it in
    // lParam; when the one leaving is our next, we link past it and stop the message here.
    if (msg == WM_CHANGECBCHAIN && reinterpret_cast<HWND>(wParam) == v->next) {
      v->next = reinterpret_cast<HWND>(lParam);
      return 0;
    }
    next = v->next;
    forwards = v->forwards;
  }
  switch (msg) {
    case WM_DRAWCLIPBOARD:
    case WM_CHANGECBCHAIN:
      // A viewer that does not forward, or whose next window is gone, ends the chain for every
      // viewer after it.
      if (forwards && next && IsWindow(next)) SendMessageW(next, msg, wParam, lParam);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// The block gets the larger of the content size and `blockSize`, so it can be longer than the
// bytes copied in; with no bytes nothing is copied.
HGLOBAL Block(const ClipData& d) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, std::max<SIZE_T>(d.bytes.size(), d.blockSize));
  if (h && !d.bytes.empty()) {
    std::memcpy(GlobalLock(h), d.bytes.data(), d.bytes.size());
    GlobalUnlock(h);
  }
  return h;
}

// Null for a format offered without data. A bitmap handle is passed on as it is. Metafile bytes go
// through the checking Set...Bits calls, so bytes they refuse give null.
HANDLE MakeHandle(const ClipData& d) {
  if (d.noData) return nullptr;
  switch (d.tymed) {
    case TYMED_GDI:
      return d.bitmap;
    case TYMED_ENHMF:
      return SetEnhMetaFileBits(static_cast<UINT>(d.bytes.size()), d.bytes.data());
    case TYMED_MFPICT: {
      HMETAFILE mf = SetMetaFileBitsEx(static_cast<UINT>(d.bytes.size()), d.bytes.data());
      if (!mf) return nullptr;
      // The old-style metafile is wrapped in a METAFILEPICT global block, anisotropic, with the
      // item's extent.
      METAFILEPICT pict{MM_ANISOTROPIC, d.extent.cx, d.extent.cy, mf};
      return GlobalFromBytes(&pict, sizeof pict);
    }
    default:
      return Block(d);
  }
}

bool PasteText(std::wstring* text) { return ClipboardText(text); }

DWORD ThreadOf(HWND hwnd) { return GetWindowThreadProcessId(hwnd, nullptr); }

// Registered once per process: the clipboard is part of every fresh desktop,
// and the edit controls paste from it.
struct Hookup {
  // Sets the paste source now as well as on each reset, so the desktop that exists before the
  // first reset pastes from the clipboard too.
  Hookup() {
    AddResetHandler([] {
      platform::detail::ResetClipboard();
      {
        std::lock_guard<std::mutex> g(V().mu);
        V().byWindow.clear();
      }
      // A test may have put another source in; a fresh desktop pastes ours.
      SetPasteSource(PasteText);
    });
    SetPasteSource(PasteText);
  }
};
const Hookup g_hookup;

}  // namespace

// UTF-16 little-endian with a two-byte terminator: L"A" gives 41 00 00 00.
ClipData UnicodeText(const std::wstring& text) {
  ClipData d;
  d.format = CF_UNICODETEXT;
  for (char16_t c : platform::WideToUtf16(text)) {
    d.bytes.push_back(BYTE(c));
    d.bytes.push_back(BYTE(c >> 8));
  }
  d.bytes.push_back(0);
  d.bytes.push_back(0);
  return d;
}

ClipData AnsiText(const std::string& bytes) {
  ClipData d;
  d.format = CF_TEXT;
  d.bytes.assign(bytes.begin(), bytes.end());
  d.bytes.push_back(0);
  return d;
}

ClipData Bytes(UINT format, const std::vector<BYTE>& bytes) {
  ClipData d;
  d.format = format;
  d.bytes = bytes;
  return d;
}

ClipData Bytes(UINT format, const std::string& bytes) {
  return Bytes(format, std::vector<BYTE>(bytes.begin(), bytes.end()));
}

// Registering the same name again gives the same format id, so items made this way match formats
// that the application registers.
ClipData Named(const wchar_t* registeredFormat, const std::string& bytes) {
  return Bytes(RegisterClipboardFormatW(registeredFormat), bytes);
}

ClipData Dib(const std::vector<BYTE>& packedDib) { return Bytes(CF_DIB, packedDib); }

ClipData Bitmap(HBITMAP bitmap) {
  ClipData d;
  d.format = CF_BITMAP;
  d.tymed = TYMED_GDI;
  d.bitmap = bitmap;
  return d;
}

ClipData EnhMetaFile(const std::vector<BYTE>& bytes) {
  ClipData d;
  d.format = CF_ENHMETAFILE;
  d.tymed = TYMED_ENHMF;
  d.bytes = bytes;
  return d;
}

ClipData Storage(const std::vector<BYTE>& storageBytes, const wchar_t* format) {
  ClipData d = Bytes(RegisterClipboardFormatW(format), storageBytes);
  d.tymed = TYMED_ISTORAGE;
  return d;
}

// Runs in the owner's thread, so that thread opens, empties and owns the clipboard. Returns true
// once the clipboard opened, whatever each SetClipboardDataAs returned.
bool PutClipboard(HWND owner, const std::vector<ClipData>& data) {
  bool ok = false;
  RunInThread(ThreadOf(owner), [&] {
    if (!OpenClipboard(owner)) return;
    EmptyClipboard();
    for (const ClipData& d : data) {
      DWORD tymed = d.tymed == TYMED_ISTORAGE ? DWORD(TYMED_ISTORAGE) : d.tymed;
      platform::detail::SetClipboardDataAs(d.format, MakeHandle(d), tymed);
    }
    ok = true;
    CloseClipboard();
  });
  return ok;
}

// Opens without closing. INFINITE holds until ReleaseClipboard; otherwise the hold ends on the
// backend clock: ms 500 at clock 1000 closes it at 1500.
bool HoldClipboard(HWND window, DWORD ms) {
  bool ok = false;
  RunInThread(ThreadOf(window), [&] {
    if (!OpenClipboard(window)) return;
    platform::detail::HoldClipboardOpenUntil(ms == INFINITE ? ~std::uint64_t(0) : NowMs() + ms);
    ok = true;
  });
  return ok;
}

void ReleaseClipboard() { platform::detail::ReleaseClipboardHold(); }

// The entry is made before SetClipboardViewer, so any message sent while the window joins finds it
// instead of reaching DefWindowProcW. The lock is not held across the join, because messages sent
// then run ViewerProc, which takes it.
HWND AddClipboardViewer(DWORD thread, bool forwards) {
  WindowSpec spec;
  spec.thread = thread;
  spec.className = L"ClipboardViewer";
  spec.visible = false;
  spec.proc = ViewerProc;
  HWND hwnd = AddWindow(spec);
  if (!hwnd) return nullptr;
  {
    std::lock_guard<std::mutex> g(V().mu);
    V().byWindow[hwnd].forwards = forwards;
  }
  HWND next = nullptr;
  RunInThread(thread, [&] { next = SetClipboardViewer(hwnd); });
  std::lock_guard<std::mutex> g(V().mu);
  if (Viewer* v = FindViewer(hwnd)) v->next = next;
  return hwnd;
}

void SetViewerForwards(HWND viewer, bool forwards) {
  std::lock_guard<std::mutex> g(V().mu);
  if (Viewer* v = FindViewer(viewer)) v->forwards = forwards;
}

// Unlinks in the viewer's own thread with the lock released, since the WM_CHANGECBCHAIN this sends
// runs ViewerProc in other viewers. The entry is erased only after that.
void RemoveClipboardViewer(HWND viewer) {
  HWND next;
  {
    std::lock_guard<std::mutex> g(V().mu);
    Viewer* v = FindViewer(viewer);
    if (!v) return;
    next = v->next;
  }
  RunInThread(ThreadOf(viewer), [&] { ChangeClipboardChain(viewer, next); });
  std::lock_guard<std::mutex> g(V().mu);
  V().byWindow.erase(viewer);
}

HWND ViewerNext(HWND viewer) {
  std::lock_guard<std::mutex> g(V().mu);
  Viewer* v = FindViewer(viewer);
  return v ? v->next : nullptr;
}

// `text` may be null to test only whether Unicode text is on the clipboard.
bool ClipboardText(std::wstring* text) {
  if (!OpenClipboard(nullptr)) return false;
  HGLOBAL h = GetClipboardData(CF_UNICODETEXT);
  bool ok = h != nullptr;
  if (ok && text) {
    *text = platform::Utf16BytesToWide(GlobalLock(h), GlobalSize(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return ok;
}

std::vector<UINT> ClipboardFormats() {
  std::vector<UINT> out;
  for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) out.push_back(f);
  return out;
}

// Copies the whole global block, which can be longer than the data written into it.
std::vector<BYTE> ClipboardBytes(UINT format) {
  std::vector<BYTE> out;
  if (!OpenClipboard(nullptr)) return out;
  HANDLE h = GetClipboardData(format);
  SIZE_T n = GlobalSize(h);
  if (n) {
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(h));
    out.assign(p, p + n);
    GlobalUnlock(h);
  }
  CloseClipboard();
  return out;
}

}  // namespace platform::sim
