// The CLIPBOARD selection and the layer's clipboard.
//
// When another client takes the selection, its targets are read at once,
// each with a bounded wait, and put on the layer's clipboard with the
// owner's X window as the owner; closing the clipboard walks the viewer
// chain, so every viewer gets WM_DRAWCLIPBOARD. A change read while the one
// before is still being captured waits its turn. When one of our windows puts
// data on the layer's clipboard (OleSetClipboard), a viewer of ours that
// sits at the end of the chain takes the selection and serves the same
// targets back from it, large ones in increments.
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

#include "clipboard_internal.h"
#include "desktop_internal.h"
#include "platform/atoms.h"
#include "platform/clipboard.h"
#include "platform/clipformats.h"
#include "platform/gdi.h"
#include "platform/global.h"
#include "platform/x11.h"
#include "html_format.h"
#include "images.h"
#include "x11_internal.h"

namespace platform::x11::detail {
namespace {

namespace pd = platform::detail;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxSelectionBytes = std::size_t(64) << 20;
constexpr std::size_t kMaxTargets = 512;
// Reads that wait to be shown: beyond these the oldest are given up.
constexpr std::size_t kMaxWaiting = 64;
constexpr std::size_t kMaxWaitingBytes = std::size_t(256) << 20;
// Posted to our viewer once a read was shown: by the time it arrives, what
// the viewers posted themselves for it (the manager's capture) has run.
constexpr UINT kShowNext = WM_USER + 0x5D1;
constexpr auto kIncrIdleLimit = std::chrono::milliseconds(kReadTimeoutMs);
constexpr auto kIncrTotalLimit = std::chrono::seconds(10);

struct Formats {
  UINT html = 0, rtf = 0, csv = 0, tag = 0, png = 0;
};

// A global block of ours until the clipboard takes it.
struct GlobalFreer {
  void operator()(void* block) const { GlobalFree(block); }
};
using OwnedGlobal = std::unique_ptr<void, GlobalFreer>;

struct Incoming {
  UINT format;
  OwnedGlobal block;
};

// One owner's clipboard as it was read: what the layer shows the viewers for
// that owner change.
struct Read {
  HWND owner = nullptr;
  std::vector<Incoming> data;
  // A PNG as the client gave it, shown as "PNG"; the bitmap is made from it
  // only when someone asks for one.
  std::shared_ptr<const std::vector<unsigned char>> png;
  // The owner went away before it gave anything.
  bool vanished = false;
  std::size_t Bytes() const {
    std::size_t n = png ? png->size() : 0;
    for (const Incoming& in : data) n += GlobalSize(in.block.get());
    return n;
  }
};

// An increment transfer we serve to one requestor.
struct Outgoing {
  Window requestor = 0;
  Atom property = 0;
  Atom type = 0;
  std::vector<unsigned char> data;
  std::size_t offset = 0;
  Clock::time_point started;
};

struct ClipState {
  Formats f;
  HWND viewer = nullptr;
  HWND nextViewer = nullptr;
  bool owning = false;  // we hold CLIPBOARD
  Time ownedSince = CurrentTime;
  // We hold PRIMARY too, offering the same data (for terminals that paste
  // from it).
  bool owningPrimary = false;
  Time primarySince = CurrentTime;
  bool mirroring = false;  // we are putting another client's data on the layer's clipboard
  std::vector<Outgoing> outgoing;
  // Owner changes read while the one shown before still waits for the
  // captures it started; each is shown in turn (see Show).
  std::deque<Read> waiting;
  bool showing = false;  // a turn of our queue has not passed since the last Show
};

ClipState cs;

Display* Dpy() { return C().dpy; }
const Atoms& A() { return C().a; }

// ---- Reading another client's selection ---------------------------------------

// How a wait for another client's answer ended.
enum class Wait { kArrived, kTimedOut, kOwnerGone };

// Waits for an event of `type` on our window, answering requests made of us
// meanwhile, until the deadline. With `owner`, it also ends as soon as the
// clipboard's owner goes away or changes (its answer will never come).
Wait WaitOwnEvent(int type, Clock::time_point deadline, XEvent* out, Atom property = None, bool owner = false);

void ServeRequest(const XSelectionRequestEvent& req);

bool ReadProperty(Window w, Atom prop, bool remove, std::vector<unsigned char>* out, Atom* type, int* format) {
  out->clear();
  Atom at = None;
  int fmt = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  Trap trap;
  int r = XGetWindowProperty(Dpy(), w, prop, 0, static_cast<long>(kMaxSelectionBytes / 4), remove ? True : False,
                             AnyPropertyType, &at, &fmt, &n, &after, &data);
  bool failed = trap.Failed();
  if (r != Success || failed || at == None) {
    if (data) XFree(data);
    return false;
  }
  std::size_t unit = fmt == 32 ? sizeof(long) : fmt == 16 ? sizeof(short) : 1;
  if (data && n) {
    if (fmt == 32) {
      // 32-bit items arrive as longs; hand them on as 32-bit values.
      const long* v = reinterpret_cast<const long*>(data);
      out->resize(n * 4);
      for (unsigned long i = 0; i < n; ++i) {
        std::uint32_t x = static_cast<std::uint32_t>(v[i]);
        std::memcpy(out->data() + i * 4, &x, 4);
      }
    } else {
      out->assign(data, data + n * unit);
    }
  }
  if (data) XFree(data);
  *type = at;
  *format = fmt;
  return true;
}

// How asking the owner for one target ended.
enum class Fetched { kData, kRefused, kNoAnswer, kOwnerGone };

// One target of the CLIPBOARD selection.
Fetched Fetch(Atom target, Time time, std::vector<unsigned char>* out, Atom* type) {
  out->clear();
  Atom prop = A().property;
  XDeleteProperty(Dpy(), C().own, prop);
  XConvertSelection(Dpy(), A().clipboard, target, prop, C().own, time);
  XFlush(Dpy());
  XEvent ev;
  auto unanswered = [](Wait w) { return w == Wait::kOwnerGone ? Fetched::kOwnerGone : Fetched::kNoAnswer; };
  auto deadline = Clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
  Wait w = WaitOwnEvent(SelectionNotify, deadline, &ev, None, true);
  int format = 0;
  if (w == Wait::kOwnerGone) {
    // An owner that stored its answer and ended at once can have its notice
    // dropped by the server with its connection: the answer is still on our
    // window (emptied before asking), and it is the clip the user copied.
    if (ReadProperty(C().own, prop, true, out, type, &format) && *type != A().incr) return Fetched::kData;
    out->clear();
    return Fetched::kOwnerGone;
  }
  if (w != Wait::kArrived) return unanswered(w);
  if (ev.xselection.property == None) return Fetched::kRefused;
  if (!ReadProperty(C().own, prop, true, out, type, &format)) return Fetched::kRefused;
  if (*type != A().incr) return Fetched::kData;
  // Increments: each new value of the property is the next piece; an empty
  // one ends the transfer. The first value is the size, at least: room for
  // it at once, not a buffer doubled (and copied) as the pieces come.
  std::uint32_t announced = 0;
  if (out->size() >= 4) std::memcpy(&announced, out->data(), 4);
  out->clear();
  out->reserve(std::min<std::size_t>(announced, kMaxSelectionBytes));
  auto hardStop = Clock::now() + kIncrTotalLimit;
  for (;;) {
    auto idle = std::min(Clock::now() + kIncrIdleLimit, hardStop);
    w = WaitOwnEvent(PropertyNotify, idle, &ev, prop, true);
    if (w != Wait::kArrived) return unanswered(w);
    std::vector<unsigned char> piece;
    Atom pieceType = None;
    if (!ReadProperty(C().own, prop, true, &piece, &pieceType, &format)) continue;
    if (piece.empty()) {
      *type = pieceType;
      return Fetched::kData;
    }
    if (out->size() + piece.size() > kMaxSelectionBytes) return Fetched::kRefused;
    out->insert(out->end(), piece.begin(), piece.end());
  }
}

// Whether a notice that the CLIPBOARD's owner changed or went away (its
// window destroyed, its connection closed) waits in the queue: one that
// came after the change being read. The notice stays there for Dispatch.
bool OwnerNoticeWaits() {
  bool seen = false;
  XEvent ev;
  XCheckIfEvent(
      Dpy(), &ev,
      [](Display*, XEvent* e, XPointer arg) -> Bool {
        if (e->type == C().xfixesEvent + XFixesSelectionNotify &&
            reinterpret_cast<XFixesSelectionNotifyEvent*>(e)->selection == A().clipboard)
          *reinterpret_cast<bool*>(arg) = true;
        return False;
      },
      reinterpret_cast<XPointer>(&seen));
  return seen;
}

Wait WaitOwnEvent(int type, Clock::time_point deadline, XEvent* out, Atom property, bool owner) {
  auto arrived = [&] {
    XEvent ev;
    while (XCheckTypedWindowEvent(Dpy(), C().own, type, &ev)) {
      if (type == PropertyNotify && (ev.xproperty.atom != property || ev.xproperty.state != PropertyNewValue)) continue;
      *out = ev;
      return true;
    }
    return false;
  };
  for (;;) {
    XEvent ev;
    while (XCheckTypedWindowEvent(Dpy(), C().own, SelectionRequest, &ev)) ServeRequest(ev.xselectionrequest);
    if (arrived()) return Wait::kArrived;
    // An owner that died while it was asked never answers; one replaced by
    // another client answers for data nobody wants any more. An owner that
    // answered and then gave the clipboard to another window of its own has
    // its answer read with the notice, ahead of it: that answer counts.
    if (owner && C().xfixes && OwnerNoticeWaits()) return arrived() ? Wait::kArrived : Wait::kOwnerGone;
    auto now = Clock::now();
    if (now >= deadline) return Wait::kTimedOut;
    pollfd p{ConnectionNumber(Dpy()), POLLIN, 0};
    int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
    poll(&p, 1, std::max(1, std::min(ms, 50)));
  }
}

// ---- Conversions ---------------------------------------------------------------

// The clipboard's text block (UTF-16LE and its terminator) of a client's
// text, UTF-8 or, for STRING, Latin-1, made straight in the block: a large
// text costs only itself and its block.
OwnedGlobal TextBlock(const std::vector<unsigned char>& bytes, bool latin1) {
  std::size_t n = bytes.size();
  while (n > 0 && bytes[n - 1] == 0) --n;
  const char* text = reinterpret_cast<const char*>(bytes.data());
  const std::size_t size = latin1 ? 2 * n : platform::Utf8ToUtf16Le(text, n, nullptr);
  OwnedGlobal block(GlobalAlloc(GMEM_MOVEABLE, size + 2));  // zeroed: the terminator is there
  if (!block) return block;
  auto* out = static_cast<unsigned char*>(GlobalLock(block.get()));
  if (latin1) {
    for (std::size_t i = 0; i < n; ++i) out[2 * i] = bytes[i];
  } else {
    platform::Utf8ToUtf16Le(text, n, out);
  }
  GlobalUnlock(block.get());
  return block;
}

std::string Utf8Of(const std::vector<unsigned char>& bytes) {
  // Some producers hand HTML over as UTF-16 with a byte-order mark.
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    std::u16string u((bytes.size() - 2) / 2, u'\0');
    std::memcpy(u.data(), bytes.data() + 2, u.size() * 2);
    return WideToUtf8(Utf16ToWide(u.data(), u.size()));
  }
  std::size_t start = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  return std::string(bytes.begin() + static_cast<long>(start), bytes.end());
}

std::string StripNuls(std::string s) {
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

std::size_t FindNoCase(const std::string& hay, const std::string& needle, std::size_t from = 0) {
  auto it = std::search(hay.begin() + static_cast<long>(std::min(from, hay.size())), hay.end(), needle.begin(),
                        needle.end(), [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                                  std::tolower(static_cast<unsigned char>(b)); });
  return it == hay.end() ? std::string::npos : static_cast<std::size_t>(it - hay.begin());
}

}  // namespace

namespace {
const std::string kStartMarker = "<!--StartFragment-->", kEndMarker = "<!--EndFragment-->";
// What BuildHtmlFormat wraps around HTML that has no body.
const std::string kWrapHead = "<html><body>\r\n" + kStartMarker;
const std::string kWrapTail = kEndMarker + "\r\n</body>\r\n</html>";
}  // namespace

// "HTML Format": the header with the offsets of the whole document and of
// the fragment, around the producer's HTML.
std::string BuildHtmlFormat(const std::string& htmlIn) {
  std::string html = StripNuls(htmlIn);
  std::string doc;
  std::size_t fragStart = 0, fragEnd = 0;
  const std::string& kStart = kStartMarker;
  const std::string& kEnd = kEndMarker;
  std::size_t s = FindNoCase(html, kStart), e = FindNoCase(html, kEnd);
  if (s != std::string::npos && e != std::string::npos && e >= s + kStart.size()) {
    doc = html;
    fragStart = s + kStart.size();
    fragEnd = e;
  } else {
    std::size_t body = FindNoCase(html, "<body");
    std::size_t bodyOpen = body == std::string::npos ? body : html.find('>', body);
    std::size_t bodyClose = FindNoCase(html, "</body");
    if (bodyOpen != std::string::npos && bodyClose != std::string::npos && bodyClose > bodyOpen) {
      doc = html.substr(0, bodyOpen + 1) + kStart + html.substr(bodyOpen + 1, bodyClose - bodyOpen - 1) + kEnd +
            html.substr(bodyClose);
      fragStart = bodyOpen + 1 + kStart.size();
      fragEnd = bodyClose + kStart.size();
    } else {
      doc = kWrapHead + html + kWrapTail;
      fragStart = kWrapHead.size();
      fragEnd = kWrapHead.size() + html.size();
    }
  }
  char header[200];
  const char* fmt =
      "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%010zu\r\nEndFragment:%010zu\r\n";
  int len = std::snprintf(header, sizeof header, fmt, std::size_t(0), std::size_t(0), std::size_t(0), std::size_t(0));
  std::size_t h = static_cast<std::size_t>(len);
  std::snprintf(header, sizeof header, fmt, h, h + doc.size(), h + fragStart, h + fragEnd);
  return std::string(header) + doc;
}

namespace {
// The HTML a producer gave, from the document BuildHtmlFormat made of it: the
// wrapping it added around HTML without a body, or the fragment markers it
// put just inside the body, come off again; markers anywhere else were the
// producer's own.
std::string Unwrapped(std::string doc) {
  if (doc.size() >= kWrapHead.size() + kWrapTail.size() && doc.compare(0, kWrapHead.size(), kWrapHead) == 0 &&
      doc.compare(doc.size() - kWrapTail.size(), kWrapTail.size(), kWrapTail) == 0)
    return doc.substr(kWrapHead.size(), doc.size() - kWrapHead.size() - kWrapTail.size());
  const std::size_t body = FindNoCase(doc, "<body");
  const std::size_t open = body == std::string::npos ? body : doc.find('>', body);
  if (open == std::string::npos || doc.compare(open + 1, kStartMarker.size(), kStartMarker) != 0) return doc;
  const std::size_t close = FindNoCase(doc, "</body", open);
  if (close == std::string::npos || close < open + 1 + kStartMarker.size() + kEndMarker.size() ||
      doc.compare(close - kEndMarker.size(), kEndMarker.size(), kEndMarker) != 0)
    return doc;
  doc.erase(close - kEndMarker.size(), kEndMarker.size());
  doc.erase(open + 1, kStartMarker.size());
  return doc;
}
}  // namespace

// text/html from "HTML Format": the document the header points at, as its
// producer gave it.
std::string HtmlFromHtmlFormat(const std::string& in) {
  std::string s = StripNuls(in);
  auto number = [&](const char* key) -> long long {
    std::size_t p = s.find(key);
    if (p == std::string::npos || p > 1024) return -1;
    return std::strtoll(s.c_str() + p + std::strlen(key), nullptr, 10);
  };
  long long start = number("StartHTML:"), end = number("EndHTML:");
  if (start < 0 || end < 0) {
    start = number("StartFragment:");
    end = number("EndFragment:");
  }
  if (start >= 0 && end >= start && static_cast<std::size_t>(end) <= s.size())
    return Unwrapped(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  std::size_t lt = s.find('<');
  return lt == std::string::npos ? std::string() : s.substr(lt);
}

namespace {

// A block holding the bytes, and a terminator when `nul`.
OwnedGlobal BlockOf(const void* bytes, std::size_t n, bool nul = false) {
  OwnedGlobal block(GlobalAlloc(GMEM_MOVEABLE, n + (nul ? 1 : 0)));  // zeroed
  if (block && n) {
    std::memcpy(GlobalLock(block.get()), bytes, n);
    GlobalUnlock(block.get());
  }
  return block;
}
OwnedGlobal TextOf(const std::string& s) { return BlockOf(s.data(), s.size(), true); }

// ---- Another client took the selection ----------------------------------------

// The owner's targets as our formats, each read now (one text, one image).
Read ReadOwner(Window owner, Time time) {
  Read out;
  out.owner = HandleFor(owner);
  std::vector<unsigned char> bytes;
  Atom type = None;
  const Fetched listed = Fetch(A().targets, time, &bytes, &type);
  out.vanished = listed == Fetched::kOwnerGone;
  if (listed != Fetched::kData || type != XA_ATOM) return out;
  std::vector<Atom> targets;
  for (std::size_t i = 0; i + 4 <= bytes.size() && targets.size() < kMaxTargets; i += 4) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + i, 4);
    targets.push_back(v);
  }
  auto has = [&](Atom a) { return std::find(targets.begin(), targets.end(), a) != targets.end(); };
  // An owner that did not answer once, or is gone, is not asked again; what
  // it gave before stands.
  bool gaveUp = false;
  auto get = [&](Atom target, std::vector<unsigned char>* data) {
    if (gaveUp) return false;
    Atom t = None;
    const Fetched got = Fetch(target, time, data, &t);
    gaveUp = got == Fetched::kNoAnswer || got == Fetched::kOwnerGone;
    return got == Fetched::kData;
  };
  std::vector<Incoming>& data = out.data;
  // In the order Windows producers list them: the tag first, so that a
  // capture recognises our own data whatever else it holds.
  if (has(A().tagTarget) && get(A().tagTarget, &bytes)) data.push_back({cs.f.tag, BlockOf(bytes.data(), bytes.size())});
  for (Atom t : {A().utf8String, A().textPlainUtf8, A().string, A().text}) {
    if (!has(t) || !get(t, &bytes)) continue;
    data.push_back({CF_UNICODETEXT, TextBlock(bytes, t == A().string)});
    std::vector<unsigned char>().swap(bytes);  // a large text's bytes go before the next read
    break;
  }
  if (has(A().textHtml) && get(A().textHtml, &bytes)) data.push_back({cs.f.html, TextOf(BuildHtmlFormat(Utf8Of(bytes)))});
  for (Atom t : {A().textRtf, A().appRtf}) {
    if (has(t) && get(t, &bytes)) {
      data.push_back({cs.f.rtf, TextOf(StripNuls(std::string(bytes.begin(), bytes.end())))});
      break;
    }
  }
  if (has(A().textCsv) && get(A().textCsv, &bytes))
    data.push_back({cs.f.csv, TextOf(StripNuls(std::string(bytes.begin(), bytes.end())))});
  // PNG first: lossless and with its alpha, where a bitmap file has none. It
  // stays as the client gave it; decoding waits until a bitmap is asked for.
  if (has(A().imagePng) && get(A().imagePng, &bytes) && IsPng(bytes)) {
    out.png = std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
  } else if (has(A().imageBmp) && get(A().imageBmp, &bytes)) {
    std::vector<BYTE> dib = DibFromBmp(bytes);  // the same pixels behind a shorter header
    if (!dib.empty()) data.push_back({CF_DIB, BlockOf(dib.data(), dib.size())});
  }
  // A client that forked after taking the selection (xclip) has answered
  // from its child by now: the clip is the child's.
  RefreshProcessOf(owner);
  return out;
}

// Puts one read on the layer's clipboard, which walks the viewer chain.
void Show(Read r) {
  cs.mirroring = true;
  // An owner that left after it was read leaves its clip without an owner.
  if (OpenClipboard(IsWindow(r.owner) ? r.owner : nullptr)) {
    EmptyClipboard();
    for (Incoming& in : r.data) {
      HGLOBAL h = in.block.release();
      if (h && !SetClipboardData(in.format, h)) GlobalFree(h);
    }
    if (r.png) {
      std::shared_ptr<const std::vector<unsigned char>> png = r.png;
      pd::SetClipboardDataLater(CF_DIB, [png]() -> HANDLE { return DibFromPng(*png); });
      HGLOBAL h = GlobalFromBytes(png->data(), png->size());
      if (h && !SetClipboardData(cs.f.png, h)) GlobalFree(h);
    }
    CloseClipboard();  // walks the viewer chain
  }
  cs.mirroring = false;
  // The next read waits for what the viewers posted for this one: a capture
  // reads the clipboard when its own message comes, and would otherwise find
  // a later clip there, or none once a short-lived owner is gone.
  cs.showing = PostMessageW(cs.viewer, kShowNext, 0, 0) != FALSE;
}

void ShowNext() {
  cs.showing = false;
  if (cs.waiting.empty()) return;
  Read r = std::move(cs.waiting.front());
  cs.waiting.pop_front();
  Show(std::move(r));
}

// Each owner change that was read reaches the viewers as its own clipboard.
void Mirror(Window owner, Time time) {
  Read r = ReadOwner(owner, time);
  // Nothing to show: the clipboard keeps what it had, as when an owner
  // leaves after it was read.
  if (r.vanished) return;
  if (!cs.showing) {
    Show(std::move(r));
    return;
  }
  cs.waiting.push_back(std::move(r));
  std::size_t bytes = 0;
  for (const Read& w : cs.waiting) bytes += w.Bytes();
  while (cs.waiting.size() > 1 && (cs.waiting.size() > kMaxWaiting || bytes > kMaxWaitingBytes)) {
    // Captures that cannot keep up lose the oldest reads, never the newest.
    Read old = std::move(cs.waiting.front());
    cs.waiting.pop_front();
    bytes -= old.Bytes();
  }
}

// ---- We hold the selection ------------------------------------------------------

// Hands the bytes of one format, in place, to whoever reads them (not at all
// when there are none).
using BytesReader = std::function<void(const BYTE*, std::size_t)>;

// Where the data we serve comes from: the layer's clipboard while we hold a
// selection, or a record's data object in a drag.
struct DataSource {
  std::function<bool(UINT)> has;
  std::function<void(UINT, const BytesReader&)> view;
  std::vector<BYTE> bytes(UINT format) const {
    std::vector<BYTE> out;
    view(format, [&](const BYTE* p, std::size_t n) { out.assign(p, p + n); });
    return out;
  }
};

DataSource ClipboardSource() {
  return {[](UINT format) { return format && IsClipboardFormatAvailable(format); },
          [](UINT format, const BytesReader& read) {
            if (!OpenClipboard(cs.viewer)) return;
            if (HANDLE h = GetClipboardData(format)) {
              if (const auto* p = static_cast<const BYTE*>(GlobalLock(h))) read(p, GlobalSize(h));
              GlobalUnlock(h);
            }
            CloseClipboard();
          }};
}

// The text as UTF-8, made straight from its block into `out`.
void TextOf(const DataSource& src, std::vector<unsigned char>* out) {
  out->clear();
  src.view(CF_UNICODETEXT, [&](const BYTE* units, std::size_t bytes) {
    out->resize(platform::Utf16LeToUtf8(units, bytes, nullptr));
    platform::Utf16LeToUtf8(units, bytes, reinterpret_cast<char*>(out->data()));
  });
}

// The targets of the data itself, in the order they are offered.
std::vector<Atom> DataTargets(const DataSource& src) {
  std::vector<Atom> out;
  if (src.has(CF_UNICODETEXT) || src.has(CF_TEXT)) {
    for (Atom a : {A().utf8String, A().textPlainUtf8, A().textPlain, A().string, A().text}) out.push_back(a);
  }
  if (src.has(cs.f.html)) out.push_back(A().textHtml);
  if (src.has(cs.f.rtf)) {
    out.push_back(A().textRtf);
    out.push_back(A().appRtf);
  }
  if (src.has(CF_DIB)) {
    out.push_back(A().imagePng);
    out.push_back(A().imageBmp);
  }
  if (src.has(cs.f.csv)) out.push_back(A().textCsv);
  if (src.has(cs.f.tag)) out.push_back(A().tagTarget);
  return out;
}

// A data object's formats, each asked for as a global block.
DataSource ObjectSource(IDataObject* object) {
  auto request = [](UINT format) {
    return FORMATETC{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  };
  return {[object, request](UINT format) {
            FORMATETC f = request(format);
            return format && object->QueryGetData(&f) == S_OK;
          },
          [object, request](UINT format, const BytesReader& read) {
            FORMATETC f = request(format);
            STGMEDIUM medium{};
            if (object->GetData(&f, &medium) != S_OK) return;
            if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
              if (const auto* p = static_cast<const BYTE*>(GlobalLock(medium.hGlobal)))
                read(p, GlobalSize(medium.hGlobal));
              GlobalUnlock(medium.hGlobal);
            }
            ReleaseStgMedium(&medium);
          }};
}

std::string StripTrailingNul(const std::vector<BYTE>& b) { return StripNuls(std::string(b.begin(), b.end())); }

// The bytes of one target and their type; false when we cannot give it.
bool Render(const DataSource& src, Atom target, std::vector<unsigned char>* data, Atom* type, int* format) {
  *format = 8;
  auto set = [&](const std::string& s, Atom t) {
    data->assign(s.begin(), s.end());
    *type = t;
    return true;
  };
  const bool text = src.has(CF_UNICODETEXT) || src.has(CF_TEXT);
  if (target == A().utf8String || target == A().textPlainUtf8 || target == A().textPlain || target == A().text) {
    if (!text) return false;
    TextOf(src, data);
    *type = target == A().text ? A().utf8String : target;
    return true;
  }
  if (target == A().string) {
    if (!text) return false;
    TextOf(src, data);
    std::wstring w = Utf8ToWide(std::string(data->begin(), data->end()));
    std::string latin;
    for (wchar_t c : w) latin.push_back(c < 256 ? static_cast<char>(c) : '?');
    return set(latin, XA_STRING);
  }
  if (target == A().textHtml && src.has(cs.f.html))
    return set(HtmlFromHtmlFormat(StripTrailingNul(src.bytes(cs.f.html))), A().textHtml);
  if ((target == A().textRtf || target == A().appRtf) && src.has(cs.f.rtf))
    return set(StripTrailingNul(src.bytes(cs.f.rtf)), target);
  if (target == A().textCsv && src.has(cs.f.csv)) return set(StripTrailingNul(src.bytes(cs.f.csv)), target);
  if (target == A().tagTarget && src.has(cs.f.tag)) {
    std::vector<BYTE> b = src.bytes(cs.f.tag);
    data->assign(b.begin(), b.end());
    *type = target;
    return true;
  }
  if ((target == A().imagePng || target == A().imageBmp) && src.has(CF_DIB)) {
    std::vector<BYTE> dib = src.bytes(CF_DIB);
    *data = target == A().imagePng ? PngFromDib(dib) : BmpFromDib(dib);
    *type = target;
    return !data->empty();
  }
  return false;
}

std::size_t ChunkSize() {
  long max = XExtendedMaxRequestSize(Dpy());
  if (max <= 0) max = XMaxRequestSize(Dpy());
  std::size_t bytes = static_cast<std::size_t>(max) * 4;
  // Large pieces: each costs the requestor a round trip.
  return std::min<std::size_t>(std::size_t(1) << 20, bytes > 8192 ? bytes - 4096 : 4096);
}

// Any target we answer for a selection held since `since`, as property data:
// 32-bit items as longs, the way Xlib takes them.
bool Answer(Atom target, Time since, std::vector<unsigned char>* data, Atom* type, int* format) {
  auto longs = [&](const std::vector<long>& v, Atom t) {
    data->resize(v.size() * sizeof(long));
    if (!v.empty()) std::memcpy(data->data(), v.data(), data->size());
    *type = t;
    *format = 32;
    return true;
  };
  const DataSource src = ClipboardSource();
  if (target == A().targets) {
    std::vector<Atom> t{A().targets, A().timestamp};
    for (Atom a : DataTargets(src)) t.push_back(a);
    t.push_back(A().multiple);
    return longs(std::vector<long>(t.begin(), t.end()), XA_ATOM);
  }
  if (target == A().timestamp) return longs({static_cast<long>(since)}, XA_INTEGER);
  return Render(src, target, data, type, format);
}

void Put(Window w, Atom property, Atom type, int format, const std::vector<unsigned char>& data) {
  int n = static_cast<int>(format == 32 ? data.size() / sizeof(long) : data.size());
  XChangeProperty(Dpy(), w, property, type, format, PropModeReplace, data.data(), n);
}

void ServeRequest(const XSelectionRequestEvent& req) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = req.display;
  reply.requestor = req.requestor;
  reply.selection = req.selection;
  reply.target = req.target;
  reply.time = req.time;
  reply.property = None;
  Atom property = req.property == None ? req.target : req.property;
  const bool primary = req.selection == XA_PRIMARY;
  const Time since = primary ? cs.primarySince : cs.ownedSince;
  bool ours = (primary ? cs.owningPrimary : cs.owning && req.selection == A().clipboard) &&
              (req.time == CurrentTime || since == CurrentTime || req.time >= since);
  Trap trap;
  if (ours && req.target == A().multiple) {
    // Several targets at once (clipboard managers ask so): pairs of target
    // and property; a pair we cannot fill gets None as its property.
    std::vector<unsigned char> bytes;
    Atom type = None;
    int format = 0;
    if (req.property != None && ReadProperty(req.requestor, req.property, false, &bytes, &type, &format) && format == 32) {
      std::vector<long> pairs;
      for (std::size_t i = 0; i + 4 <= bytes.size() && pairs.size() < 2 * kMaxTargets; i += 4) {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + i, 4);
        pairs.push_back(static_cast<long>(v));
      }
      for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        std::vector<unsigned char> data;
        Atom t = None;
        int f = 8;
        Atom target = static_cast<Atom>(pairs[i]);
        if (target != A().multiple && pairs[i + 1] != None && Answer(target, since, &data, &t, &f) &&
            data.size() <= ChunkSize())
          Put(req.requestor, static_cast<Atom>(pairs[i + 1]), t, f, data);
        else
          pairs[i + 1] = None;
      }
      XChangeProperty(Dpy(), req.requestor, req.property, A().atomPair, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
      reply.property = req.property;
    }
  } else if (ours) {
    std::vector<unsigned char> data;
    Atom type = None;
    int format = 8;
    if (Answer(req.target, since, &data, &type, &format)) {
      if (format == 8 && data.size() > ChunkSize()) {
        // Too large for one request: the requestor takes it in pieces.
        long total = static_cast<long>(data.size());
        XSelectInput(Dpy(), req.requestor, StructureNotifyMask | PropertyChangeMask);
        XChangeProperty(Dpy(), req.requestor, property, A().incr, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&total), 1);
        auto now = Clock::now();
        cs.outgoing.erase(std::remove_if(cs.outgoing.begin(), cs.outgoing.end(),
                                         [&](const Outgoing& o) { return now - o.started > kIncrTotalLimit; }),
                          cs.outgoing.end());
        cs.outgoing.push_back(Outgoing{req.requestor, property, type, std::move(data), 0, now});
      } else {
        Put(req.requestor, property, type, format, data);
      }
      reply.property = property;
    }
  }
  XSendEvent(Dpy(), req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  trap.Failed();
}

bool ContinueIncr(const XPropertyEvent& ev) {
  if (ev.state != PropertyDelete) return false;
  for (auto it = cs.outgoing.begin(); it != cs.outgoing.end(); ++it) {
    if (it->requestor != ev.window || it->property != ev.atom) continue;
    std::size_t n = std::min(ChunkSize(), it->data.size() - it->offset);
    Trap trap;
    XChangeProperty(Dpy(), it->requestor, it->property, it->type, 8, PropModeReplace,
                    it->data.data() + it->offset, static_cast<int>(n));
    bool failed = trap.Failed();
    it->offset += n;
    if (n == 0 || failed) cs.outgoing.erase(it);  // the empty piece ends it
    return true;
  }
  return false;
}

// A server timestamp for taking the selection: a zero-length append to our
// own window reports the time.
Time ServerTime() {
  XChangeProperty(Dpy(), C().own, A().property, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XFlush(Dpy());
  XEvent ev;
  auto deadline = Clock::now() + std::chrono::milliseconds(200);
  for (;;) {
    if (XCheckTypedWindowEvent(Dpy(), C().own, PropertyNotify, &ev) && ev.xproperty.atom == A().property)
      return ev.xproperty.time;
    if (Clock::now() >= deadline) return CurrentTime;
    pollfd p{ConnectionNumber(Dpy()), POLLIN, 0};
    poll(&p, 1, 5);
  }
}

void TakeSelection() {
  Time t = ServerTime();
  XSetSelectionOwner(Dpy(), A().clipboard, C().own, t);
  cs.owning = XGetSelectionOwner(Dpy(), A().clipboard) == C().own;
  cs.ownedSince = t;
  XFlush(Dpy());
  KickIfQueued();
}

// PRIMARY offers what CLIPBOARD holds; a timestamp of the server's makes the
// take count against requests made before it.
void TakePrimary() {
  Time t = ServerTime();
  XSetSelectionOwner(Dpy(), XA_PRIMARY, C().own, t);
  cs.owningPrimary = XGetSelectionOwner(Dpy(), XA_PRIMARY) == C().own;
  cs.primarySince = t;
  XFlush(Dpy());
  KickIfQueued();
}

bool OwnerIsOurs() {
  HWND owner = GetClipboardOwner();
  if (!owner) return false;
  DWORD pid = 0;
  GetWindowThreadProcessId(owner, &pid);
  return pid == C().ownPid;
}

LRESULT ViewerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_DRAWCLIPBOARD:
      if (!cs.mirroring && Connected() && OwnerIsOurs()) {
        // Our own write is the newest clip: reads from before it that wait
        // to be shown would replace it on the clipboard.
        cs.waiting.clear();
        TakeSelection();
      }
      if (cs.nextViewer && IsWindow(cs.nextViewer)) SendMessageW(cs.nextViewer, msg, wParam, lParam);
      return 0;
    case WM_CHANGECBCHAIN:
      if (reinterpret_cast<HWND>(wParam) == cs.nextViewer) cs.nextViewer = reinterpret_cast<HWND>(lParam);
      else if (cs.nextViewer && IsWindow(cs.nextViewer)) SendMessageW(cs.nextViewer, msg, wParam, lParam);
      return 0;
    case kShowNext:
      ShowNext();
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// Hands our data to a running clipboard manager, which then keeps it after
// we end; waits a bounded time, serving the manager's requests meanwhile.
void HandOff() {
  if (!cs.owning || XGetSelectionOwner(Dpy(), A().clipboard) != C().own) return;
  if (XGetSelectionOwner(Dpy(), A().clipboardManager) == None) return;
  XConvertSelection(Dpy(), A().clipboardManager, A().saveTargets, None, C().own, cs.ownedSince);
  XFlush(Dpy());
  XEvent ev;
  WaitOwnEvent(SelectionNotify, Clock::now() + std::chrono::seconds(2), &ev);
}

}  // namespace

void InitClipboard() {
  cs = ClipState{};
  cs.f.html = RegisterClipboardFormatW(L"HTML Format");
  cs.f.rtf = RegisterClipboardFormatW(L"Rich Text Format");
  cs.f.csv = RegisterClipboardFormatW(L"Csv");
  cs.f.tag = RegisterClipboardFormatW(L"Pastiq Tag");
  cs.f.png = RegisterClipboardFormatW(L"PNG");
  if (C().xfixes) {
    // A new owner, and the end of one (which we would never hear of
    // otherwise): a read waiting for a dead owner's answer stops at once.
    XFixesSelectSelectionInput(Dpy(), C().root, A().clipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  }
  cs.viewer = platform::CreateToolkitWindow(L"PastiqSelectionViewer", L"", nullptr, &ViewerProc);
  cs.nextViewer = SetClipboardViewer(cs.viewer);
  Window owner = XGetSelectionOwner(Dpy(), A().clipboard);
  if (owner != None && owner != C().own) Mirror(owner, CurrentTime);
}

void ShutdownClipboard() {
  HandOff();
  cs.waiting.clear();
  if (cs.viewer) {
    ChangeClipboardChain(cs.viewer, cs.nextViewer);
    DestroyWindow(cs.viewer);
  }
  if (cs.owning && XGetSelectionOwner(Dpy(), A().clipboard) == C().own)
    XSetSelectionOwner(Dpy(), A().clipboard, None, cs.ownedSince);
  if (cs.owningPrimary && XGetSelectionOwner(Dpy(), XA_PRIMARY) == C().own)
    XSetSelectionOwner(Dpy(), XA_PRIMARY, None, cs.primarySince);
  cs = ClipState{};
}

void OfferPrimary() {
  if (Connected()) TakePrimary();
}

std::vector<std::pair<std::string, std::vector<unsigned char>>> TargetsOf(IDataObject* data) {
  std::vector<std::pair<std::string, std::vector<unsigned char>>> out;
  if (!Connected() || !data) return out;
  const DataSource src = ObjectSource(data);
  for (Atom target : DataTargets(src)) {
    std::vector<unsigned char> bytes;
    Atom type = None;
    int format = 8;
    if (!Render(src, target, &bytes, &type, &format)) continue;
    char* name = XGetAtomName(Dpy(), target);
    if (name) out.emplace_back(name, std::move(bytes));
    if (name) XFree(name);
  }
  KickIfQueued();
  return out;
}

bool OnClipboardEvent(XEvent& ev) {
  if (C().xfixes && ev.type == C().xfixesEvent + XFixesSelectionNotify) {
    auto& n = reinterpret_cast<XFixesSelectionNotifyEvent&>(ev);
    if (n.selection != A().clipboard) return true;
    if (n.owner == C().own || n.owner == None) return true;  // ours, or gone: the data stays
    cs.owning = false;
    // A newer owner already waiting makes this owner's data stale; an owner
    // already gone has none to give.
    if (OwnerNoticeWaits()) return true;
    Mirror(n.owner, n.selection_timestamp);
    return true;
  }
  switch (ev.type) {
    case SelectionRequest:
      ServeRequest(ev.xselectionrequest);
      return true;
    case SelectionClear:
      if (ev.xselectionclear.selection == A().clipboard) cs.owning = false;
      if (ev.xselectionclear.selection == XA_PRIMARY) cs.owningPrimary = false;
      return true;
    case SelectionNotify:
      return ev.xselection.requestor == C().own;  // a late answer to a read that gave up
    case PropertyNotify:
      return ContinueIncr(ev.xproperty);
    default:
      return false;
  }
}

}  // namespace platform::x11::detail

namespace platform::x11 {

std::vector<std::pair<std::string, std::vector<unsigned char>>> DataTargets(IDataObject* data) {
  return detail::TargetsOf(data);
}

}  // namespace platform::x11
