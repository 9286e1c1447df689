// PNG and bitmap files from and to the clipboard's packed bitmaps.
#include "images.h"

#include <cstring>

#include "platform/global.h"

namespace platform::x11::detail {

bool IsPng(const std::vector<unsigned char>& bytes) { return PngFileSize(bytes.data(), bytes.size()) != 0; }

HGLOBAL DibFromPng(const std::vector<unsigned char>& png) {
  return PackedDibFromPng(png.data(), png.size(), kMaxPicturePixels);
}

std::vector<unsigned char> PngFromDib(const std::vector<BYTE>& dib) {
  HBITMAP bitmap = BitmapFromPackedDib(dib.data(), dib.size());
  if (!bitmap) return {};
  std::vector<BYTE> png = PngFromBitmap(bitmap);
  DeleteObject(bitmap);
  return png;
}

std::vector<BYTE> DibFromBmp(const std::vector<unsigned char>& bytes) {
  if (bytes.size() < 14 + 40 || bytes[0] != 'B' || bytes[1] != 'M') return {};
  std::vector<BYTE> dib(bytes.begin() + 14, bytes.end());
  DibLayout layout;
  return ParsePackedDib(dib.data(), dib.size(), &layout) ? dib : std::vector<BYTE>{};
}

std::vector<unsigned char> BmpFromDib(const std::vector<BYTE>& dib) {
  DibLayout layout;
  if (!ParsePackedDib(dib.data(), dib.size(), &layout)) return {};
  std::vector<unsigned char> out(14, 0);
  std::uint32_t size = static_cast<std::uint32_t>(14 + dib.size());
  std::uint32_t offset = static_cast<std::uint32_t>(14 + layout.bitsOffset);
  out[0] = 'B';
  out[1] = 'M';
  std::memcpy(&out[2], &size, 4);
  std::memcpy(&out[10], &offset, 4);
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}


}  // namespace platform::x11::detail
