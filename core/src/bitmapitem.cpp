/*
 * Holds one clipboard picture as a GDI bitmap, together with the PNG bytes it was decoded from
 * when it came as a PNG. Load prefers the producer's PNG and falls back to the packed DIB, whose
 * layout and size are checked before any pixel is read. Every change of the bitmap here goes
 * through SetHandle, which drops the kept PNG whenever a different bitmap takes over. GetData and
 * GetDataHere render either a copy of the bitmap or a packed DIB. GetImage and SetImage convert
 * between the bitmap and wxImage through 32-bit ARGB pixels.
 */
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <wx/image.h>

#include "medium.h"
#include "pq/item.h"
#include "pq/itemtype.h"

namespace pq {
namespace {

// Zero sides are refused, and each side is checked before the product, which is only computed once
// both have passed.
bool PictureSizeAcceptable(std::uint64_t w, std::uint64_t h) {
  return w > 0 && h > 0 && w <= std::uint64_t(platform::kMaxBitmapSide) &&
         h <= std::uint64_t(platform::kMaxBitmapSide) && w * h <= platform::kMaxPicturePixels;
}

}  // namespace

// Releases the GDI bitmap through SetHandle's delete rule.
BitmapItem::~BitmapItem() { SetHandle(nullptr); }

void BitmapItem::SetHandle(HBITMAP bitmap) {
  // Passing the handle already held neither deletes it nor drops the kept PNG, so re-setting the
  // same bitmap is harmless.
  if (m_bitmap != nullptr && m_bitmap != bitmap) DeleteObject(m_bitmap);
  if (m_bitmap != bitmap) m_png.reset();  // another picture
  m_bitmap = bitmap;
  // Size and depth are zero when there is no bitmap or GetObjectW fails.
  m_width = m_height = m_depth = 0;
  BITMAP info;
  if (bitmap != nullptr && GetObjectW(bitmap, sizeof info, &info) != 0) {
    m_width = info.bmWidth;
    m_height = info.bmHeight;
    m_depth = info.bmBitsPixel;
  }
}

void BitmapItem::EnumFormats(std::vector<ItemFormat>& formats) const {
  // CF_BITMAP is offered before CF_DIB; both render from the same bitmap.
  formats.emplace_back(CF_BITMAP, TYMED_GDI);
  formats.emplace_back(CF_DIB, TYMED_HGLOBAL);
}

namespace {

// The receiver owns what it gets: hand out a copy so the item's own bitmap
// outlives the receiver's release.
HRESULT HandOutCopy(HBITMAP bitmap, STGMEDIUM* medium) {
  if (bitmap == nullptr) return E_FAIL;
  HBITMAP copy = static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, 0, 0, 0));
  if (copy == nullptr) return E_FAIL;
  medium->hBitmap = copy;
  return S_OK;
}

}  // namespace

// TYMED_GDI gets a copy of the bitmap; any other accepted medium gets a new global block holding a
// packed DIB.
HRESULT BitmapItem::GetData(const ItemFormat& request, STGMEDIUM* medium) {
  if (medium == nullptr) return E_INVALIDARG;
  if (!BeginRender(request, medium)) return DV_E_FORMATETC;
  if (request.tymed == TYMED_GDI) return HandOutCopy(m_bitmap, medium);
  if (m_bitmap == nullptr) return E_FAIL;
  std::vector<BYTE> dib;
  try {
    dib = platform::PackedDibFromBitmap(m_bitmap);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (dib.empty()) return E_FAIL;
  return medium::NewGlobal(dib.data(), dib.size(), &medium->hGlobal);
}

// The caller supplies the global block; it must already be at least as large as the packed DIB,
// and writing is limited to its actual size.
HRESULT BitmapItem::GetDataHere(const ItemFormat& request, STGMEDIUM* medium) {
  if (medium == nullptr) return E_INVALIDARG;
  if (!BeginRender(request, medium)) return DV_E_FORMATETC;
  if (request.tymed == TYMED_GDI) return HandOutCopy(m_bitmap, medium);
  if (m_bitmap == nullptr) return E_FAIL;
  const std::size_t needed = platform::PackedDibSize(m_bitmap);
  if (needed == 0) return E_FAIL;
  const SIZE_T have = GlobalSize(medium->hGlobal);
  if (have < needed) return E_INVALIDARG;
  void* p = GlobalLock(medium->hGlobal);
  if (p == nullptr) return E_INVALIDARG;
  const bool written = platform::WritePackedDib(m_bitmap, p, have);
  GlobalUnlock(medium->hGlobal);
  return written ? S_OK : E_FAIL;
}

bool BitmapItem::LoadPng(IDataObject* source) {
  auto png = std::make_shared<cmn::mblock<char>>();
  medium::ViewGlobal(source, CfPng(), [&](const char* bytes, std::size_t size) {
    try {
      // The file alone, not the rest of its rounded-up block.
      png->assign(bytes, platform::PngFileSize(bytes, size));
    } catch (const std::bad_alloc&) {
      png->clear();
    }
  });
  // An empty block, whether nothing was offered or the copy ran out of memory, makes Load fall
  // back to the DIB.
  if (png->empty()) return false;
  DecodePng(std::move(png));
  // Decoding can still fail, for example a header over the pixel budget, and then Load tries the
  // DIB.
  return m_bitmap != nullptr;
}

bool BitmapItem::Load(IDataObject* source) {
  // A PNG the producer offers is taken as it came: lossless, with its alpha,
  // nothing decoded now (its rows wait until the picture is drawn) and
  // nothing encoded again when the record is packed. Else the bitmap.
  if (LoadPng(source)) return true;
  std::vector<char> dib;
  if (!medium::ReadGlobal(source, CF_DIB, dib) || dib.empty()) return false;
  // Header, colour table and rows are checked against the block before any
  // pixel is read.
  platform::DibLayout layout;
  if (!platform::ParsePackedDib(dib.data(), dib.size(), &layout)) return false;
  if (!PictureSizeAcceptable(std::uint64_t(layout.width), std::uint64_t(layout.height))) return false;
  HBITMAP bitmap = platform::BitmapFromPackedDib(dib.data(), dib.size());
  if (bitmap == nullptr) return false;
  SetHandle(bitmap);
  // Keeps the depth the DIB declared; SetHandle had set it from the bitmap that was created.
  m_depth = layout.bitCount;
  return true;
}

namespace {

// Each pixel is packed as 0xAARRGGBB: 0x80FF2010 gives red 0xFF, green 0x20, blue 0x10 and alpha
// 0x80.
wxImage ImageFromPixels(const platform::BitmapPixels& px) {
  if (px.width <= 0 || px.height <= 0) return wxImage();
  wxImage image(px.width, px.height, false);
  if (!image.IsOk()) return wxImage();
  if (px.hasAlpha) image.SetAlpha();
  unsigned char* rgb = image.GetData();
  unsigned char* alpha = px.hasAlpha ? image.GetAlpha() : nullptr;
  const std::size_t count = std::size_t(px.width) * std::size_t(px.height);
  for (std::size_t i = 0; i < count && i < px.argb.size(); ++i) {
    const std::uint32_t v = px.argb[i];
    rgb[3 * i] = static_cast<unsigned char>(v >> 16);
    rgb[3 * i + 1] = static_cast<unsigned char>(v >> 8);
    rgb[3 * i + 2] = static_cast<unsigned char>(v);
    if (alpha != nullptr) alpha[i] = static_cast<unsigned char>(v >> 24);
  }
  return image;
}

}  // namespace

wxImage BitmapItem::GetImage() const {
  platform::BitmapPixels px;
  if (m_bitmap == nullptr || !platform::ReadBitmapPixels(m_bitmap, &px)) return wxImage();
  return ImageFromPixels(px);
}

wxImage BitmapItem::GetImage(const wxRect& part) const {
  platform::BitmapPixels px;
  // wxRect's right and bottom are inclusive and RECT's are exclusive: a rectangle at x 10 with
  // width 5 has GetRight 14, so the RECT ends at 15.
  const RECT r{part.GetLeft(), part.GetTop(), part.GetRight() + 1, part.GetBottom() + 1};
  if (m_bitmap == nullptr || !platform::ReadBitmapPixels(m_bitmap, r, &px)) return wxImage();
  return ImageFromPixels(px);
}

bool BitmapItem::SetImage(const wxImage& source) {
  // A bad image clears the item rather than keeping the old picture.
  if (!source.IsOk()) {
    SetHandle(nullptr);
    return false;
  }
  // A mask colour (as a paletted PNG may bring) becomes transparency.
  wxImage image = source;
  if (image.HasMask() && !image.HasAlpha()) image.InitAlpha();
  platform::BitmapPixels px;
  px.width = image.GetWidth();
  px.height = image.GetHeight();
  px.hasAlpha = image.HasAlpha();
  const std::size_t count = std::size_t(px.width) * std::size_t(px.height);
  const unsigned char* rgb = image.GetData();
  const unsigned char* alpha = image.GetAlpha();
  px.argb.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    // An image without alpha becomes fully opaque.
    const std::uint32_t a = alpha != nullptr ? alpha[i] : 0xFF;
    px.argb[i] = (a << 24) | (std::uint32_t(rgb[3 * i]) << 16) |
                 (std::uint32_t(rgb[3 * i + 1]) << 8) | std::uint32_t(rgb[3 * i + 2]);
  }
  HBITMAP bitmap = platform::CreateBitmapFromPixels(px);
  SetHandle(bitmap);
  return bitmap != nullptr;
}

wxBitmap BitmapItem::GetBitmap() const {
  const wxImage image = GetImage();
  return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

std::shared_ptr<const cmn::mblock<char>> BitmapItem::GetPng() const {
  // A kept PNG is returned as it is; otherwise each call encodes the bitmap again and caches
  // nothing.
  if (m_png != nullptr || m_bitmap == nullptr) return m_png;
  const std::vector<BYTE> png = platform::PngFromBitmap(m_bitmap);
  if (png.empty()) return nullptr;
  return std::make_shared<const cmn::mblock<char>>(reinterpret_cast<const char*>(png.data()), png.size());
}

std::vector<BYTE> BitmapItem::EncodePng() const {
  const std::shared_ptr<const cmn::mblock<char>> png = GetPng();
  return png ? std::vector<BYTE>(png->data(), png->data() + png->size()) : std::vector<BYTE>();
}

void BitmapItem::DecodePng(const void* bytes, std::size_t size) {
  // Unlike the shared-block overload, this decodes the bytes without keeping them, so a later save
  // encodes the bitmap again.
  SetHandle(nullptr);  // the old picture goes before the new one is made
  // Straight into the bitmap's pixels; a picture over the budget is refused
  // from its header.
  SetHandle(platform::BitmapFromPng(bytes, size, platform::kMaxPicturePixels));
}

void BitmapItem::DecodePng(std::shared_ptr<const cmn::mblock<char>> png) {
  SetHandle(nullptr);
  if (png == nullptr) return;
  const std::size_t size = png->size();
  // The aliasing pointer shares ownership of the block, which keeps the bytes alive for as long as
  // the on-demand bitmap reads them.
  std::shared_ptr<const BYTE> bytes(png, reinterpret_cast<const BYTE*>(png->data()));
  SetHandle(platform::BitmapFromPngOnDemand(std::move(bytes), size, platform::kMaxPicturePixels));
  // Assigned after SetHandle, since setting a new handle drops m_png; it is kept only when
  // decoding succeeded.
  if (m_bitmap != nullptr) m_png = std::move(png);
}

}  // namespace pq
