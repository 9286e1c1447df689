#pragma once
// Images between the clipboard's bitmaps and what X clients exchange: PNG
// (image/png) and bitmap files (image/bmp). Every image here comes from
// another client or goes to one, so each decoder checks what it reads. The
// PNG codec is the layer's own (platform/gdi.h).
#include <vector>

#include "platform/gdi.h"
#include "platform/types.h"

namespace platform::x11::detail {

// Whether the bytes hold a sound PNG file (a damaged one leaves the bitmap
// file a client offers besides to be read).
bool IsPng(const std::vector<unsigned char>& bytes);
// A packed 32-bit bitmap in a new global block, decoded straight into it;
// null for anything the codec refuses and for pictures over
// kMaxPicturePixels, which are refused from their header before any pixel
// memory is taken.
HGLOBAL DibFromPng(const std::vector<unsigned char>& png);
// PNG bytes of a packed bitmap (with its alpha where it has one); empty when
// the bitmap is refused.
std::vector<unsigned char> PngFromDib(const std::vector<BYTE>& dib);
// A bitmap file is a packed bitmap behind a 14-byte file header; empty when
// the bitmap is refused.
std::vector<BYTE> DibFromBmp(const std::vector<unsigned char>& bmp);
std::vector<unsigned char> BmpFromDib(const std::vector<BYTE>& dib);

}  // namespace platform::x11::detail
