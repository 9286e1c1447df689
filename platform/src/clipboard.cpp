/*
 * An in-process clipboard that serves both the Win32 clipboard calls and the OLE clipboard from
 * one State guarded by a mutex. Each format is an Entry whose data is set directly, or made on
 * first request by a SetClipboardDataLater callback, by the OLE data object, or by synthesis from
 * a partner format; Ready chooses among these. Writers call OpenClipboard, EmptyClipboard, the set
 * calls, then CloseClipboard, and a close after a change rebuilds the synthesised entries and the
 * OLE format list, raises the sequence number and notifies the viewer. Rendering and window
 * messages run with the lock released, and a render compares the sequence number afterwards so
 * that a result for replaced contents is discarded. OleGetClipboard hands out a read-only object
 * that reads the live entries on each request and lends global blocks to readers instead of
 * copying them.
 */
#include "platform/clipboard.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "clipboard_internal.h"
#include "platform/com_object.h"
#include "format_enum.h"
#include "platform/backend.h"
#include "platform/gdi.h"
#include "platform/global.h"
#include "platform/process.h"
#include "platform/storage.h"
#include "platform/window.h"

namespace {
using platform::ComObject;
using platform::detail::FormatEnum;
using platform::detail::MakeFormatEtc;

// Bounds on what a producer may hand us.
constexpr std::size_t kMaxOffered = 4096;
// StreamToGlobal refuses any stream larger than 256 << 20 bytes (256 MiB) rather than cutting it
// short.
constexpr std::uint64_t kMaxStreamBytes = std::uint64_t(256) << 20;

// One clipboard format. While data is still null, Ready checks render first, then fromOle, then
// from, to decide how the data gets made.
struct Entry {
  UINT format = 0;
  HANDLE data = nullptr;
  DWORD tymed = TYMED_HGLOBAL;  // what `data` is; TYMED_ISTORAGE: a block of storage bytes
  bool fromOle = false;         // rendered from the OLE object on first request
  UINT from = 0;                // synthesised from this format on first request (0: not)
  bool failed = false;          // a render or conversion failed once; not tried again
  std::shared_ptr<std::function<HANDLE()>> render;  // made on first request (SetClipboardDataLater)
  // Set once a global block was lent to a reader: the block is freed when the
  // entry and every reader have let it go.
  std::shared_ptr<void> lent;
};

// The single shared clipboard state; every field is read and written under mu.
struct State {
  std::mutex mu;
  std::vector<Entry> entries;
  std::vector<FORMATETC> offered;  // what the OLE view of the clipboard enumerates
  // The window that last emptied the clipboard; it gets WM_DESTROYCLIPBOARD when another window
  // empties it.
  HWND owner = nullptr;
  bool open = false;
  HWND openWindow = nullptr;
  // Only the thread that opened the clipboard may set, empty, read or close it.
  DWORD openThread = 0;
  // Set by any empty or set during an open session; CloseClipboard resynthesises and raises the
  // sequence only when this is set.
  bool changed = false;
  // A held session ends by itself at holdUntil, in backend milliseconds, even without
  // CloseClipboard; OpenElsewhere ends it lazily when a call looks.
  bool holding = false;
  std::uint64_t holdUntil = 0;
  // Starts at 1 and rises once for each close that follows a change; renders compare it to notice
  // replaced contents.
  DWORD sequence = 1;
  HWND viewer = nullptr;
  // The object from OleSetClipboard, with one reference held here, and oleFormats is what it
  // enumerated.
  IDataObject* ole = nullptr;
  std::vector<FORMATETC> oleFormats;
  // The hidden toolkit window that owns the clipboard on the OLE object's behalf.
  HWND oleWindow = nullptr;
};

State& S() {
  static State* s = new State;  // never destroyed: used until the process ends
  return *s;
}
using Lock = std::unique_lock<std::mutex>;

// The medium each standard picture format is kept in; every other format, registered ones
// included, is a global block.
DWORD NaturalTymed(UINT format) {
  switch (format) {
    case CF_BITMAP:
      return TYMED_GDI;
    case CF_ENHMETAFILE:
      return TYMED_ENHMF;
    case CF_METAFILEPICT:
      return TYMED_MFPICT;
    default:
      return TYMED_HGLOBAL;
  }
}

void FreeData(HANDLE data, DWORD tymed) {
  if (!data) return;
  STGMEDIUM m{};
  // Storage entries are kept as a global block of bytes, so they are freed as one.
  m.tymed = tymed == TYMED_ISTORAGE ? TYMED_HGLOBAL : tymed;
  m.hGlobal = data;
  ReleaseStgMedium(&m);
}

// Lets go of an entry's data; a block lent to readers stays theirs.
void FreeEntryData(Entry& e) {
  // Once a block has been lent, the shared pointer's deleter frees it when the last reader lets
  // go, so freeing it here as well would free it twice.
  if (e.lent)
    e.lent.reset();
  else
    FreeData(e.data, e.tymed);
  e.data = nullptr;
}

void FreeEntries(std::vector<Entry>& entries) {
  for (Entry& e : entries) FreeEntryData(e);
  entries.clear();
}

Entry* FindEntry(State& s, UINT format) {
  for (Entry& e : s.entries)
    if (e.format == format) return &e;
  return nullptr;
}

// Another thread has the clipboard open (an expired hold is closed first).
bool OpenElsewhere(State& s) {
  // A hold that has run out counts as a closed clipboard, so another thread can open it; this only
  // happens when some call checks.
  if (s.holding && platform::CurrentBackend().NowMs() >= s.holdUntil) {
    s.holding = false;
    s.open = false;
  }
  return s.open && s.openThread != GetCurrentThreadId();
}

bool OpenHere(State& s) {
  // Called for its side effect: a lapsed hold is ended first, so its thread no longer counts as
  // the opener.
  OpenElsewhere(s);
  return s.open && s.openThread == GetCurrentThreadId();
}

// ---- Copies and conversions ----------------------------------------------------
HGLOBAL CopyPict(HGLOBAL h) {
  // The block must hold a whole METAFILEPICT; shorter input gives null.
  if (GlobalSize(h) < sizeof(METAFILEPICT)) return nullptr;
  METAFILEPICT pict;
  std::memcpy(&pict, GlobalLock(h), sizeof pict);
  GlobalUnlock(h);
  // A size query with a null buffer, then the bits are copied into a new metafile so that the copy
  // has its own handle.
  UINT n = GetMetaFileBitsEx(pict.hMF, 0, nullptr);
  if (!n) return nullptr;
  std::vector<BYTE> bits(n);
  GetMetaFileBitsEx(pict.hMF, n, bits.data());
  pict.hMF = SetMetaFileBitsEx(n, bits.data());
  if (!pict.hMF) return nullptr;
  HGLOBAL out = platform::GlobalFromBytes(&pict, sizeof pict);
  // If the block cannot be allocated, the new metafile is deleted so the handle is not left
  // behind.
  if (!out) DeleteMetaFile(pict.hMF);
  return out;
}

// A copy of clipboard data of kind `tymed` that a receiver owns.
HANDLE CopyData(HANDLE data, DWORD tymed) {
  // Storage entries are global blocks, so they are duplicated the same way; any other medium gives
  // null.
  switch (tymed) {
    case TYMED_HGLOBAL:
    case TYMED_ISTORAGE:
      return platform::GlobalDuplicate(data);
    case TYMED_GDI:
      return CopyImage(data, IMAGE_BITMAP, 0, 0, 0);
    case TYMED_ENHMF:
      return CopyEnhMetaFileW(static_cast<HENHMETAFILE>(data), nullptr);
    case TYMED_MFPICT:
      return CopyPict(data);
    default:
      return nullptr;
  }
}

// Bytes of a stream from its start, bounded.
HGLOBAL StreamToGlobal(IStream* stm) {
  STATSTG st;
  // A stream that cannot report its size, or is larger than kMaxStreamBytes, gives null.
  if (FAILED(stm->Stat(&st, STATFLAG_NONAME)) || st.cbSize.QuadPart > kMaxStreamBytes) return nullptr;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  // Reading always starts at offset 0, whatever the stream's current position.
  if (FAILED(stm->Seek(zero, STREAM_SEEK_SET, nullptr))) return nullptr;
  std::vector<BYTE> bytes(static_cast<std::size_t>(st.cbSize.QuadPart));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ULONG got = 0;
    // Reads in chunks of at most 1 << 20 bytes; a failed or empty read stops the loop and only the
    // bytes read so far are kept, so a 3 MiB stream whose second read fails gives a 1 MiB block.
    if (FAILED(stm->Read(bytes.data() + done, static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1 << 20)),
                         &got)) ||
        !got)
      break;
    done += got;
  }
  return platform::GlobalFromBytes(bytes.data(), done);
}

// Turns a rendered medium into data the clipboard owns; the medium is used up.
bool TakeMedium(STGMEDIUM& m, HANDLE* data, DWORD* tymed) {
  *data = nullptr;
  // A release object means the producer keeps ownership of the handle, so it must be copied rather
  // than taken.
  bool shared = m.pUnkForRelease != nullptr;
  switch (m.tymed) {
    case TYMED_HGLOBAL:
    case TYMED_GDI:
    case TYMED_ENHMF:
    case TYMED_MFPICT:
      if (!m.hGlobal) break;
      *tymed = m.tymed;
      if (shared) {
        *data = CopyData(m.hGlobal, m.tymed);
      } else {
        *data = m.hGlobal;
        m.hGlobal = nullptr;  // taken, not released below
      }
      break;
    // Storage is flattened to bytes and kept as a global block marked TYMED_ISTORAGE, so a fresh
    // IStorage can be built for each reader.
    case TYMED_ISTORAGE: {
      std::vector<BYTE> bytes;
      if (m.pstg && SUCCEEDED(platform::StorageToBytes(m.pstg, &bytes))) {
        *data = platform::GlobalFromBytes(bytes.data(), bytes.size());
        *tymed = TYMED_ISTORAGE;
      }
      break;
    }
    // A stream is kept as a plain global block, so readers later see it as TYMED_HGLOBAL.
    case TYMED_ISTREAM:
      if (m.pstm) {
        *data = StreamToGlobal(m.pstm);
        *tymed = TYMED_HGLOBAL;
      }
      break;
    default:
      break;
  }
  // hGlobal shares a union with pstg and pstm, so a taken handle, cleared above, skips the
  // release, while storage and stream media are released here.
  if (m.hGlobal || m.pUnkForRelease) ReleaseStgMedium(&m);
  return *data != nullptr;
}

// Copies the whole block; a block of size zero gives an empty vector without locking it.
std::vector<BYTE> BlockBytes(HGLOBAL h) {
  std::vector<BYTE> out;
  SIZE_T n = GlobalSize(h);
  if (!n) return out;
  const BYTE* p = static_cast<const BYTE*>(GlobalLock(h));
  out.assign(p, p + n);
  GlobalUnlock(h);
  return out;
}

// The size of a metafile's frame side; the producer's frame may span more
// than a LONG holds, which is then the largest extent.
LONG Extent(LONG from, LONG to) {
  // The difference is computed in 64 bits: from = -2147483648 and to = 2147483647 give 4294967295,
  // which is clamped to 2147483647 instead of wrapping.
  const std::int64_t d = std::int64_t(to) - std::int64_t(from);
  return static_cast<LONG>(std::clamp<std::int64_t>(d, std::numeric_limits<LONG>::min(),
                                                    std::numeric_limits<LONG>::max()));
}

// Makes `format` from the ready source entry, whose format is the partner listed in Partners, such
// as CF_TEXT from CF_UNICODETEXT; null means failure, and the caller then marks the entry failed.
HANDLE Synthesize(UINT format, const Entry& src) {
  switch (format) {
    case CF_LOCALE: {
      // The locale ignores the source and records the user's default.
      LCID lcid = GetUserDefaultLCID();
      return platform::GlobalFromBytes(&lcid, sizeof lcid);
    }
    case CF_TEXT: {
      std::vector<BYTE> b = BlockBytes(src.data);
      std::string ansi = platform::WideToAnsi(platform::Utf16BytesToWide(b.data(), b.size()));
      // The terminating zero is included in the block.
      return platform::GlobalFromBytes(ansi.c_str(), ansi.size() + 1);
    }
    case CF_UNICODETEXT: {
      std::vector<BYTE> b = BlockBytes(src.data);
      // The ANSI text ends at its first zero byte, or at the block's end if there is none.
      std::size_t n = std::find(b.begin(), b.end(), BYTE(0)) - b.begin();
      std::u16string u =
          platform::WideToUtf16(platform::AnsiToWide(std::string(reinterpret_cast<const char*>(b.data()), n)));
      std::vector<BYTE> out;
      // Written as little-endian UTF-16 followed by a two-byte terminator, so "hi" becomes 68 00
      // 69 00 00 00.
      for (char16_t c : u) {
        out.push_back(BYTE(c));
        out.push_back(BYTE(c >> 8));
      }
      out.push_back(0);
      out.push_back(0);
      return platform::GlobalFromBytes(out.data(), out.size());
    }
    case CF_DIB: {
      std::vector<BYTE> dib = platform::PackedDibFromBitmap(static_cast<HBITMAP>(src.data));
      return dib.empty() ? nullptr : platform::GlobalFromBytes(dib.data(), dib.size());
    }
    case CF_BITMAP: {
      HBITMAP bm = platform::BitmapFromPackedDib(GlobalLock(src.data), GlobalSize(src.data));
      GlobalUnlock(src.data);
      return bm;
    }
    case CF_ENHMETAFILE: {
      if (GlobalSize(src.data) < sizeof(METAFILEPICT)) return nullptr;
      METAFILEPICT pict;
      std::memcpy(&pict, GlobalLock(src.data), sizeof pict);
      GlobalUnlock(src.data);
      UINT n = GetMetaFileBitsEx(pict.hMF, 0, nullptr);
      if (!n) return nullptr;
      std::vector<BYTE> bits(n);
      GetMetaFileBitsEx(pict.hMF, n, bits.data());
      // The picture's mapping mode and extents guide the conversion into an enhanced metafile.
      return SetWinMetaFileBits(n, bits.data(), nullptr, &pict);
    }
    case CF_METAFILEPICT: {
      auto emf = static_cast<HENHMETAFILE>(src.data);
      // Two calls: one asks for the size, the next fills the bits, both in MM_ANISOTROPIC.
      UINT n = GetWinMetaFileBits(emf, 0, nullptr, MM_ANISOTROPIC, nullptr);
      if (!n) return nullptr;
      std::vector<BYTE> bits(n);
      GetWinMetaFileBits(emf, n, bits.data(), MM_ANISOTROPIC, nullptr);
      ENHMETAHEADER h{};
      GetEnhMetaFileHeader(emf, sizeof h, &h);
      // The extents come from the enhanced header's frame, both measured in hundredths of a
      // millimetre.
      METAFILEPICT pict{MM_ANISOTROPIC, Extent(h.rclFrame.left, h.rclFrame.right),
                        Extent(h.rclFrame.top, h.rclFrame.bottom), SetMetaFileBitsEx(n, bits.data())};
      if (!pict.hMF) return nullptr;
      HGLOBAL out = platform::GlobalFromBytes(&pict, sizeof pict);
      if (!out) DeleteMetaFile(pict.hMF);
      return out;
    }
    default:
      return nullptr;
  }
}

// Formats offered in place of one that was set, in the order they are listed.
std::vector<UINT> Partners(UINT format) {
  switch (format) {
    case CF_UNICODETEXT:
      return {CF_LOCALE, CF_TEXT};
    case CF_TEXT:
      return {CF_LOCALE, CF_UNICODETEXT};
    case CF_BITMAP:
      return {CF_DIB};
    case CF_DIB:
      return {CF_BITMAP};
    case CF_ENHMETAFILE:
      return {CF_METAFILEPICT};
    case CF_METAFILEPICT:
      return {CF_ENHMETAFILE};
    default:
      return {};
  }
}

// Replaces the synthesised entries after a change and rebuilds the OLE list.
void Resynthesize(State& s) {
  // Entries with `from` set are the synthesised ones; they are thrown away and derived again from
  // what is set now, so a partner of a format that is gone does not linger.
  std::vector<Entry> kept, dropped;
  for (Entry& e : s.entries) (e.from ? dropped : kept).push_back(e);
  FreeEntries(dropped);
  s.entries = kept;
  std::vector<Entry> added;
  for (const Entry& e : kept) {
    // A partner is added once, and never over a format set directly: with CF_TEXT and
    // CF_UNICODETEXT both set, only CF_LOCALE is added, once.
    for (UINT p : Partners(e.format)) {
      bool have = FindEntry(s, p) != nullptr ||
                  std::any_of(added.begin(), added.end(), [p](const Entry& a) { return a.format == p; });
      if (have) continue;
      Entry n;
      n.format = p;
      n.tymed = NaturalTymed(p);
      n.from = e.format;
      added.push_back(n);
    }
  }
  s.offered.clear();
  // With an OLE object, the list is the object's own formats with their enumerated media;
  // synthesised partners follow in both cases.
  if (s.ole) {
    s.offered = s.oleFormats;
  } else {
    for (const Entry& e : kept) s.offered.push_back(MakeFormatEtc(static_cast<CLIPFORMAT>(e.format), e.tymed));
  }
  for (const Entry& e : added) s.offered.push_back(MakeFormatEtc(static_cast<CLIPFORMAT>(e.format), e.tymed));
  // Synthesised entries go after the set ones, so EnumClipboardFormats lists them last.
  s.entries.insert(s.entries.end(), added.begin(), added.end());
}

// Renders one entry from the OLE object, outside the lock (the object's code
// may do anything). False when the object cannot render it.
bool RenderFromOle(Lock& lock, UINT format) {
  State& s = S();
  IDataObject* obj = s.ole;
  if (!obj) return false;
  std::vector<DWORD> media;
  // Every medium the object enumerated for this format is gathered under the lock, before the
  // object is called without it.
  for (const FORMATETC& fe : s.oleFormats)
    if (fe.cfFormat == format) media.push_back(fe.tymed);
  DWORD seq = s.sequence;
  // The extra reference keeps the object alive if a writer releases it while the lock is let go.
  obj->AddRef();
  lock.unlock();
  HANDLE data = nullptr;
  DWORD tymed = 0;
  for (DWORD want : media) {
    // Within each enumerated mask, media are tried in this fixed order, and the first successful
    // render ends the search.
    for (DWORD bit : {TYMED_HGLOBAL, TYMED_ISTORAGE, TYMED_ISTREAM, TYMED_GDI, TYMED_ENHMF, TYMED_MFPICT}) {
      if (!(want & bit) || data) continue;
      FORMATETC fe = MakeFormatEtc(static_cast<CLIPFORMAT>(format), bit);
      STGMEDIUM m{};
      if (obj->GetData(&fe, &m) == S_OK) TakeMedium(m, &data, &tymed);
    }
    if (data) break;
  }
  obj->Release();
  lock.lock();
  Entry* e = FindEntry(s, format);
  // The result is dropped if the entry is gone, the sequence moved, another reader already filled
  // it, or it no longer comes from the object; the call still reports success when data is present
  // now.
  if (!e || s.sequence != seq || e->data || !e->fromOle) {
    FreeData(data, tymed);  // the clipboard changed meanwhile
    return e && e->data;
  }
  if (!data) {
    // A failed render is remembered, so the object is not asked again and the format stops
    // counting as available.
    e->failed = true;
    return false;
  }
  e->data = data;
  e->tymed = tymed;
  return true;
}

// Makes a SetClipboardDataLater entry, outside the lock (a conversion may
// take a while). False when it gives nothing.
bool RenderLater(Lock& lock, UINT format) {
  State& s = S();
  Entry* e = FindEntry(s, format);
  // The callback is held by shared pointer so it stays alive while unlocked and can be compared
  // after relocking; the entry is looked up again because the vector may change meanwhile.
  std::shared_ptr<std::function<HANDLE()>> render = e->render;
  DWORD seq = s.sequence;
  lock.unlock();
  HANDLE data = (*render)();
  lock.lock();
  e = FindEntry(s, format);
  // A changed render pointer means a newer SetClipboardDataLater replaced this format within the
  // same sequence.
  if (!e || s.sequence != seq || e->data || e->render != render) {
    FreeData(data, NaturalTymed(format));  // the clipboard changed meanwhile
    return e && e->data;
  }
  // The callback is used once, whether it gives data or not.
  e->render.reset();
  if (!data) {
    e->failed = true;
    return false;
  }
  e->data = data;
  return true;
}

// The entry's data, made now when it is rendered or synthesised on request.
Entry* Ready(Lock& lock, UINT format, int depth = 0) {
  State& s = S();
  Entry* e = FindEntry(s, format);
  // The depth bound stops a chain of synthesised sources after three levels.
  if (!e || e->failed || depth > 2) return nullptr;
  if (e->data) return e;
  if (e->render) return RenderLater(lock, format) ? FindEntry(s, format) : nullptr;
  if (e->fromOle) return RenderFromOle(lock, format) ? FindEntry(s, format) : nullptr;
  if (!e->from) return nullptr;
  UINT from = e->from;
  Entry* src = Ready(lock, from, depth + 1);
  // Rendering the source may have let the lock go, so the entry is looked up again.
  e = FindEntry(s, format);
  if (!src || !e) return nullptr;
  // Another reader may have synthesised it while the lock was let go.
  if (!e->data) {
    e->data = Synthesize(format, *src);
    if (!e->data) e->failed = true;
  }
  return e->data ? e : nullptr;
}

void EnsureOleWindow(State& s) {
  // The window is created once and made again if it has been destroyed.
  if (!s.oleWindow || !IsWindow(s.oleWindow))
    s.oleWindow = platform::CreateToolkitWindow(L"OleClipboardWindow", L"OleClipboard");
}

// ---- The OLE view of the clipboard ------------------------------------------------

// Keeps a lent block alive for the reader that holds the medium.
class LentBlock final : public platform::ComObject<IUnknown> {
 public:
  // Holds one share of the lent block until the reader releases the medium and with it this
  // object.
  explicit LentBlock(std::shared_ptr<void> block) : block_(std::move(block)) {}

 protected:
  bool Supports(REFIID) const override { return false; }

 private:
  std::shared_ptr<void> block_;
};

// A global block is lent, not copied: its reader releases the medium (which
// releases the release object), and the block outlives the clipboard's
// contents until then. A text of tens of megabytes is read in place.
HRESULT LendBlock(Entry& e, STGMEDIUM* m) {
  // The shared pointer is made once per entry; the entry and every reader share it, and GlobalFree
  // runs when the last one lets go.
  if (!e.lent) e.lent = std::shared_ptr<void>(e.data, [](void* block) { GlobalFree(block); });
  IUnknown* keeper = new (std::nothrow) LentBlock(e.lent);
  // On failure the medium is left as it was and nothing is lent.
  if (!keeper) return E_OUTOFMEMORY;
  m->tymed = TYMED_HGLOBAL;
  m->hGlobal = e.data;
  m->pUnkForRelease = keeper;
  return S_OK;
}

// `want` is the reader's mask of acceptable media.
HRESULT MediumFor(Entry& e, DWORD want, STGMEDIUM* m) {
  m->pUnkForRelease = nullptr;
  // Each reader of a storage entry gets a new IStorage built from the stored bytes.
  if (e.tymed == TYMED_ISTORAGE) {
    if (!(want & TYMED_ISTORAGE)) return DV_E_TYMED;
    IStorage* stg = nullptr;
    HRESULT hr = platform::StorageFromBytes(GlobalLock(e.data), GlobalSize(e.data), &stg);
    GlobalUnlock(e.data);
    if (FAILED(hr)) return hr;
    m->tymed = TYMED_ISTORAGE;
    m->pstg = stg;
    return S_OK;
  }
  // A reader that takes a stream but not a global block gets a stream over its own copy, which the
  // stream frees when it is released.
  if (e.tymed == TYMED_HGLOBAL && !(want & TYMED_HGLOBAL) && (want & TYMED_ISTREAM)) {
    HGLOBAL copy = platform::GlobalDuplicate(e.data);
    IStream* stm = nullptr;
    if (!copy) return E_OUTOFMEMORY;
    HRESULT hr = CreateStreamOnHGlobal(copy, TRUE, &stm);
    if (FAILED(hr)) {
      GlobalFree(copy);
      return hr;
    }
    m->tymed = TYMED_ISTREAM;
    m->pstm = stm;
    return S_OK;
  }
  if (!(want & e.tymed)) return DV_E_TYMED;
  // Global blocks are lent in place; the other media are copied for the reader to own.
  if (e.tymed == TYMED_HGLOBAL) return LendBlock(e, m);
  HANDLE copy = CopyData(e.data, e.tymed);
  if (!copy) return E_OUTOFMEMORY;
  m->tymed = e.tymed;
  m->hGlobal = copy;
  return S_OK;
}

class ClipboardData final : public platform::detail::ReadOnlyData {
 public:
  explicit ClipboardData(std::vector<FORMATETC> formats) : formats_(std::move(formats)) {}

  HRESULT GetData(FORMATETC* fe, STGMEDIUM* m) override {
    // The lock is held for the whole request; Ready lets it go and takes it again while rendering.
    Lock lock(S().mu);
    HRESULT hr;
    Entry* e = Find(lock, fe, m, &hr);
    return e ? MediumFor(*e, fe->tymed, m) : hr;
  }
  HRESULT GetDataHere(FORMATETC* fe, STGMEDIUM* m) override {
    Lock lock(S().mu);
    HRESULT hr;
    Entry* e = Find(lock, fe, m, &hr);
    if (!e) return hr;
    // Storage is copied into the caller's own storage with the lock released, since CopyTo runs
    // code outside the clipboard.
    if (e->tymed == TYMED_ISTORAGE && m->tymed == TYMED_ISTORAGE && m->pstg) {
      IStorage* stg = nullptr;
      HRESULT hr = platform::StorageFromBytes(GlobalLock(e->data), GlobalSize(e->data), &stg);
      GlobalUnlock(e->data);
      if (FAILED(hr)) return hr;
      IStorage* dest = m->pstg;
      lock.unlock();
      hr = stg->CopyTo(0, nullptr, nullptr, dest);
      stg->Release();
      return hr;
    }
    if (e->tymed == TYMED_HGLOBAL && m->tymed == TYMED_HGLOBAL && m->hGlobal) {
      SIZE_T n = GlobalSize(e->data);
      // The caller's block must be at least as large as the data; only those bytes are written.
      if (GlobalSize(m->hGlobal) < n) return STG_E_MEDIUMFULL;
      std::memcpy(GlobalLock(m->hGlobal), GlobalLock(e->data), n);
      GlobalUnlock(e->data);
      GlobalUnlock(m->hGlobal);
      return S_OK;
    }
    return DV_E_TYMED;
  }
  HRESULT QueryGetData(FORMATETC* fe) override {
    if (!fe) return E_INVALIDARG;
    State& s = S();
    Lock lock(s.mu);
    Entry* e = FindEntry(s, fe->cfFormat);
    if (!e || e->failed) return DV_E_FORMATETC;
    if (fe->tymed == TYMED_NULL) return S_OK;  // asks only whether the format is there
    bool any = false;
    // A mask matches when any of its bits overlaps an offered medium; global entries also answer a
    // stream request, since MediumFor can turn them into one.
    for (const FORMATETC& f : s.offered)
      if (f.cfFormat == fe->cfFormat && (f.tymed & fe->tymed)) any = true;
    if (e->tymed == TYMED_HGLOBAL && (fe->tymed & TYMED_ISTREAM)) any = true;
    return any ? S_OK : DV_E_TYMED;
  }

 protected:
  // The format list taken when OleGetClipboard was called; enumeration does not follow later
  // changes, though GetData reads the live entries.
  std::vector<FORMATETC> Formats() const override { return formats_; }

 private:
  // The ready entry for a request, or null with the result to report.
  static Entry* Find(Lock& lock, FORMATETC* fe, STGMEDIUM* m, HRESULT* hr) {
    *hr = E_INVALIDARG;
    if (!fe || !m) return nullptr;
    *hr = CLIPBRD_E_CANT_OPEN;
    // Nothing can be read while another thread has the clipboard open.
    if (OpenElsewhere(S())) return nullptr;
    *hr = DV_E_FORMATETC;
    return Ready(lock, fe->cfFormat);
  }

  std::vector<FORMATETC> formats_;
};

// Empties the contents; the OLE object, if any, is handed back for release
// outside the lock. The previous owner is returned for WM_DESTROYCLIPBOARD.
IDataObject* EmptyLocked(State& s, HWND newOwner, HWND* previousOwner) {
  // Sets `changed`, so the coming close raises the sequence and resynthesises.
  FreeEntries(s.entries);
  s.offered.clear();
  IDataObject* old = s.ole;
  s.ole = nullptr;
  s.oleFormats.clear();
  *previousOwner = s.owner;
  s.owner = newOwner;
  s.changed = true;
  return old;
}
}  // namespace

// Fails while another thread has it open; opening again on the same thread succeeds and only
// replaces the open window.
BOOL OpenClipboard(HWND newOwner) {
  State& s = S();
  Lock lock(s.mu);
  if (OpenElsewhere(s)) return FALSE;
  s.open = true;
  s.openWindow = newOwner;
  s.openThread = GetCurrentThreadId();
  return TRUE;
}

BOOL CloseClipboard() {
  State& s = S();
  HWND viewer = nullptr;
  {
    Lock lock(s.mu);
    if (!OpenHere(s)) return FALSE;
    s.open = false;
    s.openWindow = nullptr;
    // A close without a change leaves the sequence and the viewer alone.
    if (!s.changed) return TRUE;
    s.changed = false;
    Resynthesize(s);
    ++s.sequence;
    viewer = s.viewer;
  }
  // The viewer is sent the message after the lock is released, so its handler can read the
  // clipboard.
  if (viewer && IsWindow(viewer)) SendMessageW(viewer, WM_DRAWCLIPBOARD, 0, 0);
  return TRUE;
}

BOOL EmptyClipboard() {
  State& s = S();
  IDataObject* old;
  HWND previous = nullptr, now, ours;
  {
    Lock lock(s.mu);
    if (!OpenHere(s)) return FALSE;
    now = s.openWindow;
    ours = s.oleWindow;
    // The window that opened the clipboard becomes the new owner.
    old = EmptyLocked(s, now, &previous);
  }
  if (old) old->Release();
  // Our own OLE window needs no notice: the object was released above.
  if (previous && previous != now && previous != ours && IsWindow(previous))
    SendMessageW(previous, WM_DESTROYCLIPBOARD, 0, 0);
  return TRUE;
}

namespace platform::detail {
HANDLE SetClipboardDataAs(UINT format, HANDLE data, DWORD tymed) {
  State& s = S();
  Lock lock(s.mu);
  if (!OpenHere(s) || format == 0) return nullptr;
  Entry* e = FindEntry(s, format);
  // A format that was only synthesised is removed, so the set format gets a plain entry of its
  // own.
  if (e && e->from) {
    FreeEntryData(*e);
    s.entries.erase(s.entries.begin() + (e - s.entries.data()));
    e = nullptr;
  }
  if (e) {
    // Setting the same handle again keeps it; a different handle frees the old data first.
    if (e->data != data) FreeEntryData(*e);
  } else {
    s.entries.push_back(Entry{});
    e = &s.entries.back();
  }
  e->format = format;
  e->data = data;
  e->tymed = tymed;
  // A null handle while an OLE object is present marks a format to render from the object; without
  // one, Ready finds nothing to make and returns null.
  e->fromOle = data == nullptr && s.ole != nullptr;
  e->failed = false;
  e->render.reset();
  s.changed = true;
  return data;
}

// Any existing entry for the format, synthesised or not, is replaced whole.
bool SetClipboardDataLater(UINT format, std::function<HANDLE()> render) {
  State& s = S();
  Lock lock(s.mu);
  if (!OpenHere(s) || format == 0 || !render) return false;
  Entry* e = FindEntry(s, format);
  if (e) {
    FreeEntryData(*e);
    *e = Entry{};
  } else {
    s.entries.push_back(Entry{});
    e = &s.entries.back();
  }
  e->format = format;
  e->tymed = NaturalTymed(format);
  e->render = std::make_shared<std::function<HANDLE()>>(std::move(render));
  s.changed = true;
  return true;
}
}  // namespace platform::detail

HANDLE SetClipboardData(UINT format, HANDLE data) {
  return platform::detail::SetClipboardDataAs(format, data, NaturalTymed(format));
}

HANDLE GetClipboardData(UINT format) {
  State& s = S();
  Lock lock(s.mu);
  if (!OpenHere(s)) return nullptr;
  // Data may be rendered or synthesised during this call, and the handle stays owned by the
  // clipboard.
  Entry* e = Ready(lock, format);
  return e ? e->data : nullptr;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  State& s = S();
  Lock lock(s.mu);
  Entry* e = FindEntry(s, format);
  // Needs no open clipboard; a format whose render failed is unavailable, while one not yet
  // rendered counts as available.
  return e && !e->failed ? TRUE : FALSE;
}

UINT EnumClipboardFormats(UINT format) {
  State& s = S();
  Lock lock(s.mu);
  // Zero starts the walk; the order is entry order, and the last format or an unknown one gives 0.
  bool next = format == 0;
  for (const Entry& e : s.entries) {
    if (next) return e.format;
    if (e.format == format) next = true;
  }
  return 0;
}

int CountClipboardFormats() {
  State& s = S();
  Lock lock(s.mu);
  // Counts every entry, including synthesised, unrendered and failed ones.
  return static_cast<int>(s.entries.size());
}

HWND GetClipboardOwner() {
  State& s = S();
  HWND owner;
  {
    Lock lock(s.mu);
    owner = s.owner;
  }
  // An owner window that has been destroyed reads as none.
  return owner && IsWindow(owner) ? owner : nullptr;
}

HWND GetOpenClipboardWindow() {
  State& s = S();
  Lock lock(s.mu);
  // A lapsed hold is ended first, so it reports no open window.
  OpenElsewhere(s);
  return s.open ? s.openWindow : nullptr;
}

DWORD GetClipboardSequenceNumber() {
  State& s = S();
  Lock lock(s.mu);
  return s.sequence;
}

// The new viewer replaces the previous one and is told to draw at once; the previous viewer is
// returned to the caller.
HWND SetClipboardViewer(HWND hwnd) {
  if (!IsWindow(hwnd)) return nullptr;
  State& s = S();
  HWND previous;
  {
    Lock lock(s.mu);
    previous = s.viewer;
    s.viewer = hwnd;
  }
  SendMessageW(hwnd, WM_DRAWCLIPBOARD, 0, 0);
  return previous;
}

// Removing the first viewer makes `next` the first; otherwise the first viewer gets
// WM_CHANGECBCHAIN to mend its chain.
BOOL ChangeClipboardChain(HWND remove, HWND next) {
  State& s = S();
  HWND first;
  {
    Lock lock(s.mu);
    if (!remove) return FALSE;
    if (s.viewer == remove) {
      s.viewer = next;
      return TRUE;
    }
    first = s.viewer;
  }
  if (first && IsWindow(first)) SendMessageW(first, WM_CHANGECBCHAIN, reinterpret_cast<WPARAM>(remove),
                                             reinterpret_cast<LPARAM>(next));
  return TRUE;
}

HWND GetClipboardViewer() {
  State& s = S();
  Lock lock(s.mu);
  return s.viewer;
}

void OfferClipboardAsPrimarySelection() { platform::CurrentBackend().OfferPrimarySelection(); }

// Uses the ordinary open, empty and close path, with the hidden OLE window as owner.
HRESULT OleSetClipboard(IDataObject* dataObject) {
  State& s = S();
  HWND window;
  {
    Lock lock(s.mu);
    EnsureOleWindow(s);
    window = s.oleWindow;
  }
  if (!OpenClipboard(window)) return CLIPBRD_E_CANT_OPEN;
  if (!EmptyClipboard()) {
    CloseClipboard();
    return CLIPBRD_E_CANT_EMPTY;
  }
  HRESULT result = S_OK;
  if (dataObject) {
    std::vector<FORMATETC> formats;
    IEnumFORMATETC* e = nullptr;
    result = dataObject->EnumFormatEtc(DATADIR_GET, &e);
    if (SUCCEEDED(result) && e) {
      FORMATETC fe;
      ULONG got = 0;
      // At most kMaxOffered formats are taken from the object's enumerator.
      while (formats.size() < kMaxOffered && e->Next(1, &fe, &got) == S_OK && got == 1) {
        formats.push_back(MakeFormatEtc(fe.cfFormat, fe.tymed));
        if (fe.ptd) CoTaskMemFree(fe.ptd);  // the caller's to free; only the pair is kept
        got = 0;
      }
      e->Release();
      // An enumerator that yields nothing still succeeds; a success with no enumerator is turned
      // into a failure.
      result = S_OK;
    } else if (SUCCEEDED(result)) {
      result = E_FAIL;
    }
    // The object is kept only when enumeration succeeded; otherwise the clipboard is left empty
    // and closed.
    if (SUCCEEDED(result)) {
      dataObject->AddRef();
      Lock lock(s.mu);
      s.ole = dataObject;
      s.oleFormats = formats;
    }
    for (const FORMATETC& fe : formats) {
      bool seen = false;
      {
        Lock lock(s.mu);
        seen = FindEntry(s, fe.cfFormat) != nullptr;
      }
      // Format zero is skipped, and a format listed in several media gets one entry; formats that
      // offer storage are kept as storage, so MediumFor can rebuild an IStorage.
      if (!seen && fe.cfFormat)
        platform::detail::SetClipboardDataAs(fe.cfFormat, nullptr,
                                             fe.tymed & TYMED_ISTORAGE ? DWORD(TYMED_ISTORAGE) : NaturalTymed(fe.cfFormat));
    }
  }
  // The close runs Resynthesize, which fills the offered list from the object's formats.
  if (!CloseClipboard()) return CLIPBRD_E_CANT_CLOSE;
  return result;
}

HRESULT OleGetClipboard(IDataObject** dataObject) {
  if (!dataObject) return E_INVALIDARG;
  *dataObject = nullptr;
  State& s = S();
  std::vector<FORMATETC> formats;
  {
    Lock lock(s.mu);
    if (OpenElsewhere(s)) return CLIPBRD_E_CANT_OPEN;
    // The returned object shares the live state; only its format list is copied now.
    formats = s.offered;
  }
  *dataObject = new (std::nothrow) ClipboardData(std::move(formats));
  return *dataObject ? S_OK : E_OUTOFMEMORY;
}

HRESULT OleFlushClipboard() {
  State& s = S();
  Lock lock(s.mu);
  // Flushing renders everything the object offers now, then drops the object, so the data outlives
  // it.
  IDataObject* flushing = s.ole;
  if (!flushing) return S_OK;
  if (OpenElsewhere(s)) return CLIPBRD_E_CANT_OPEN;
  std::vector<UINT> pending;
  for (const Entry& e : s.entries)
    if (e.fromOle && !e.data) pending.push_back(e.format);
  // Results are ignored here; formats that failed are left without data and dealt with below.
  for (UINT f : pending) Ready(lock, f);
  // Rendering lets the lock go: a writer meanwhile has replaced the contents
  // and released the object already.
  if (s.ole != flushing) return S_OK;
  // Formats the object could not render are no longer offered.
  std::vector<Entry> kept;
  for (const Entry& e : s.entries) {
    // Rendered entries become plain entries, no longer tied to the object.
    bool gone = e.fromOle && !e.data;
    if (gone) {
      s.offered.erase(std::remove_if(s.offered.begin(), s.offered.end(),
                                     [&](const FORMATETC& f) { return f.cfFormat == e.format; }),
                      s.offered.end());
    } else {
      kept.push_back(e);
      kept.back().fromOle = false;
    }
  }
  s.entries = kept;
  s.ole = nullptr;
  lock.unlock();
  // Released after unlocking, since the object's own code runs.
  flushing->Release();
  return S_OK;
}

HRESULT OleIsCurrentClipboard(IDataObject* dataObject) {
  State& s = S();
  Lock lock(s.mu);
  return dataObject && dataObject == s.ole ? S_OK : S_FALSE;
}

namespace platform::detail {
// Puts the clipboard back to its first state with the sequence at 1, sending no messages.
void ResetClipboard() {
  State& s = S();
  IDataObject* old;
  {
    Lock lock(s.mu);
    HWND previous;
    old = EmptyLocked(s, nullptr, &previous);
    s.changed = false;
    s.open = false;
    s.holding = false;
    s.openWindow = nullptr;
    s.openThread = 0;
    s.viewer = nullptr;
    s.oleWindow = nullptr;
    s.sequence = 1;
  }
  if (old) old->Release();
}

// Only the opening thread can set a hold; the clipboard then stays open until untilMs in backend
// time, after which other threads see it closed.
void HoldClipboardOpenUntil(std::uint64_t untilMs) {
  State& s = S();
  Lock lock(s.mu);
  if (!OpenHere(s)) return;
  s.holding = true;
  s.holdUntil = untilMs;
}

// Ends a hold from any thread at once, closing the clipboard; it does nothing when no hold is set.
void ReleaseClipboardHold() {
  State& s = S();
  Lock lock(s.mu);
  if (s.holding) {
    s.holding = false;
    s.open = false;
    s.openWindow = nullptr;
  }
}
}  // namespace platform::detail
