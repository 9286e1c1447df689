/*
 * Wraps global-memory blocks and STGMEDIUM handling for the item classes. The two Fill functions
 * lock a block, let a callback write into it and unlock it; the copy helpers pass a memcpy
 * callback to them. ViewGlobal asks a data object for a format in global memory, lends the locked
 * bytes to a callback and then releases the medium. ReadGlobal builds on ViewGlobal to copy those
 * bytes out.
 */
#include "medium.h"

#include <cstring>
#include <new>

#include "pq/item.h"

namespace pq {
namespace medium {

HRESULT FillNewGlobal(std::size_t size, const std::function<void(char*)>& fill, HGLOBAL* out) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) return E_OUTOFMEMORY;
  fill(static_cast<char*>(GlobalLock(block)));
  GlobalUnlock(block);
  *out = block;
  return S_OK;
}

HRESULT FillGlobal(HGLOBAL block, std::size_t size, const std::function<void(char*)>& fill) {
  // The size check allows a block larger than needed; only its first `size` bytes are written.
  if (GlobalSize(block) < size) return E_INVALIDARG;
  void* p = GlobalLock(block);
  if (p == nullptr) return E_INVALIDARG;
  fill(static_cast<char*>(p));
  GlobalUnlock(block);
  return S_OK;
}

HRESULT NewGlobal(const void* bytes, std::size_t size, HGLOBAL* out) {
  // The memcpy is skipped for zero bytes, so `bytes` may then be null.
  return FillNewGlobal(size, [&](char* p) { if (size != 0) std::memcpy(p, bytes, size); }, out);
}

HRESULT CopyToGlobal(HGLOBAL block, const void* bytes, std::size_t size) {
  return FillGlobal(block, size, [&](char* p) { if (size != 0) std::memcpy(p, bytes, size); });
}

FORMATETC Request(CLIPFORMAT format, DWORD tymed) {
  FORMATETC fe;
  fe.cfFormat = format;
  fe.ptd = nullptr;
  fe.dwAspect = DVASPECT_CONTENT;
  // An lindex of -1 asks for all of the data rather than one page.
  fe.lindex = -1;
  fe.tymed = tymed;
  return fe;
}

void Drop(STGMEDIUM& m) {
  // Releasing only when there is something to release lets Drop run on a medium that is still
  // zeroed after a failed GetData.
  if (m.hGlobal != nullptr || m.pUnkForRelease != nullptr) ReleaseStgMedium(&m);
  std::memset(&m, 0, sizeof m);
}

bool ViewGlobal(IDataObject* source, CLIPFORMAT format, const std::function<void(const char*, std::size_t)>& view) {
  if (source == nullptr) return false;
  FORMATETC fe = Request(format, TYMED_HGLOBAL);
  STGMEDIUM m;
  // Zeroed up front so that Drop is valid even when GetData fails and leaves the medium untouched.
  std::memset(&m, 0, sizeof m);
  HRESULT hr = source->GetData(&fe, &m);
  bool ok = false;
  if (SUCCEEDED(hr) && m.tymed == TYMED_HGLOBAL && m.hGlobal != nullptr) {
    SIZE_T size = GlobalSize(m.hGlobal);
    // A block that does not lock (a freed or made-up handle) is refused, even
    // when it reports no bytes.
    if (static_cast<std::uint64_t>(size) <= kMaxClipboardBlock) {
      const void* p = GlobalLock(m.hGlobal);
      if (p != nullptr) {
        view(static_cast<const char*>(p), size);
        ok = true;
        GlobalUnlock(m.hGlobal);
      }
    }
  }
  Drop(m);
  return ok;
}

bool ReadGlobal(IDataObject* source, CLIPFORMAT format, std::vector<char>& out) {
  bool copied = false;
  const bool viewed = ViewGlobal(source, format, [&](const char* p, std::size_t size) {
    // A bad_alloc from the copy is swallowed inside the callback, so ViewGlobal still unlocks the
    // block and drops the medium; `copied` then stays false and the result is false.
    try {
      out.assign(p, p + size);
      copied = true;
    } catch (const std::bad_alloc&) {
    }
  });
  return viewed && copied;
}

}  // namespace medium
}  // namespace pq
