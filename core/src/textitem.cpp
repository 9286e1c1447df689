#include <algorithm>
#include <cstring>
#include <new>

#include "cmn/strconv.h"
#include "medium.h"
#include "pq/item.h"
#include "pq/itemtype.h"

namespace pq {

void TextItem::EnumFormats(std::vector<ItemFormat>& formats) const {
  formats.emplace_back(CF_UNICODETEXT, TYMED_HGLOBAL);
  formats.emplace_back(CF_TEXT, TYMED_HGLOBAL);
}

std::size_t TextItem::Render(CLIPFORMAT format, char* out) const {
  // The narrow text ends at its first NUL, and so does every rendering; a
  // text that is not sound UTF-8 renders as an empty one.
  const std::size_t n = std::min(m_text.size(), std::strlen(m_text.c_str()));
  const bool wide = format == CF_UNICODETEXT;
  auto convert = [&](char* to, bool* malformed) {
    return wide ? platform::Utf8ToUtf16Le(m_text.data(), n, reinterpret_cast<unsigned char*>(to), malformed)
                : platform::Utf8ToAnsi(m_text.data(), n, to, malformed);
  };
  bool malformed = false;
  std::size_t size = convert(nullptr, &malformed);
  if (malformed) size = 0;
  const std::size_t terminator = wide ? 2 : 1;
  if (out != nullptr) {
    if (size != 0) convert(out, nullptr);
    std::memset(out + size, 0, terminator);
  }
  return size + terminator;
}

namespace {

// The common start; then the size of the rendering.
HRESULT Prepare(const TextItem& item, const ItemFormat& request, STGMEDIUM* medium, std::size_t* size) {
  if (medium == nullptr) return E_INVALIDARG;
  if (!item.BeginRender(request, medium)) return DV_E_FORMATETC;
  *size = item.Render(request.format, nullptr);
  return S_OK;
}

}  // namespace

HRESULT TextItem::GetData(const ItemFormat& request, STGMEDIUM* medium) {
  std::size_t size = 0;
  HRESULT hr = Prepare(*this, request, medium, &size);
  if (FAILED(hr)) return hr;
  return medium::FillNewGlobal(size, [&](char* p) { Render(request.format, p); }, &medium->hGlobal);
}

HRESULT TextItem::GetDataHere(const ItemFormat& request, STGMEDIUM* medium) {
  std::size_t size = 0;
  HRESULT hr = Prepare(*this, request, medium, &size);
  if (FAILED(hr)) return hr;
  return medium::FillGlobal(medium->hGlobal, size, [&](char* p) { Render(request.format, p); });
}

bool TextItem::Keep(std::string text) {
  // UTF-8 may be longer than the clipboard's bytes: a text an archive could
  // not read back is not kept.
  if (text.size() > kMaxClipboardBlock) return false;
  m_text.swap(text);
  return true;
}

bool TextItem::Load(IDataObject* source) {
  // UTF-16: at least one whole unit. The last whole unit counts as NUL (the
  // producer's block is never written), so the text ends before it at the
  // latest. Read in place, straight to UTF-8.
  std::string text;
  bool read = false;
  medium::ViewGlobal(source, CF_UNICODETEXT, [&](const char* p, std::size_t size) {
    if (size < 2) return;
    const std::size_t bytes = (size / 2 - 1) * 2;
    try {
      text.resize(platform::Utf16LeToUtf8(p, bytes, nullptr));
    } catch (const std::bad_alloc&) {
      return;
    }
    platform::Utf16LeToUtf8(p, bytes, text.data());
    read = true;
  });
  if (read) return Keep(std::move(text));
  std::vector<char> block;
  if (medium::ReadGlobal(source, CF_TEXT, block) && !block.empty()) {
    block.back() = '\0';
    const std::wstring wide = platform::AnsiToWide(std::string(block.data()));
    return Keep(cmn::wx::ToStdString(wxString(wide)));
  }
  return false;
}

}  // namespace pq
