// PNG files decoded into bitmaps: a bitmap that keeps its file decodes its
// rows as they are read and must end with the very pixels a whole decoding
// gives, whatever reads them first; a file damaged where no CRC shows it
// still gives a bitmap, its lost rows black.
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/global.h"

namespace {

constexpr LONG kWidth = 37;
// 120 is four times 30 and a multiple of 10, so the bottom-up reading in Readings covers every row
// (tops 90, 60, 30, 0) and the ten-row check reads whole rows.
constexpr LONG kHeight = 120;

// Deterministic pixels from a linear congruential generator seeded with 12345, so every call gives
// the same picture and a test can call it again for the expected pixels.
platform::BitmapPixels Picture(bool alpha) {
  platform::BitmapPixels px;
  px.width = kWidth;
  px.height = kHeight;
  px.hasAlpha = alpha;
  std::uint32_t v = 12345;
  for (LONG i = 0; i < kWidth * kHeight; ++i) {
    v = v * 1103515245u + 12345u;  // little to compress: the rows spread over the file
    // With alpha, `| 1` keeps every alpha at least 1, so no pixel is fully transparent; without
    // alpha the top byte is 0, the form the RGB decodings must give back.
    const std::uint32_t a = alpha ? (v >> 24) | 1 : 0;
    // The colour takes bits 4 to 27 of v.
    px.argb.push_back((a << 24) | ((v >> 4) & 0xFFFFFF));
  }
  return px;
}

// Written with libpng itself, independent of the code under test.
std::vector<BYTE> WritePng(const platform::BitmapPixels& px, bool interlaced) {
  std::vector<BYTE> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here on any write error, and the empty vector is returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // Each block libpng writes is appended to `out` through the io pointer; no flush function is
  // given.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* v = static_cast<std::vector<BYTE>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
  // Eight bits per channel; the alpha flag alone picks RGB or RGBA.
  png_set_IHDR(png, info, png_uint_32(px.width), png_uint_32(px.height), 8,
               px.hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Unpacks 0xAARRGGBB into the byte order PNG rows use: R, G, B, then A only when there is alpha.
  std::vector<png_byte> rows;
  for (std::uint32_t c : px.argb) {
    rows.push_back(png_byte(c >> 16));
    rows.push_back(png_byte(c >> 8));
    rows.push_back(png_byte(c));
    if (px.hasAlpha) rows.push_back(png_byte(c >> 24));
  }
  std::vector<png_bytep> pointers;
  // Bytes per row: 37 × 3 = 111 for RGB, 37 × 4 = 148 with alpha.
  const std::size_t stride = std::size_t(px.width) * (px.hasAlpha ? 4 : 3);
  for (LONG y = 0; y < px.height; ++y) pointers.push_back(rows.data() + stride * std::size_t(y));
  png_write_image(png, pointers.data());
  // Writes the chunks after the image data, IEND among them.
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// PNG stores chunk lengths and CRCs big-endian, most significant byte first.
std::uint32_t Be32(const BYTE* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
void PutBe32(BYTE* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = BYTE(v >> (24 - 8 * i));
}

// The file with its one IDAT cut to `keep` of its data, the chunk's length
// and CRC made right again: only inflating the rows finds the fault.
std::vector<BYTE> CutImageData(const std::vector<BYTE>& png, double keep) {
  // Starts past the 8-byte signature; each chunk is length (4), type (4), data (length) and CRC
  // (4), hence the step of 12 + length.
  std::size_t pos = 8;
  while (pos + 12 <= png.size() && std::memcmp(&png[pos + 4], "IDAT", 4) != 0) pos += 12 + Be32(&png[pos]);
  const std::uint32_t length = Be32(&png[pos]);
  // Truncates toward zero: a 10000-byte IDAT kept at 0.6 keeps 6000 bytes.
  const auto kept = std::uint32_t(length * keep);
  // Copies everything up to the end of the kept data; the chunk's old CRC is not copied.
  std::vector<BYTE> out(png.begin(), png.begin() + std::ptrdiff_t(pos + 8 + kept));
  PutBe32(&out[pos], kept);
  out.resize(out.size() + 4);
  // The CRC covers the type and the data, hence the start at pos + 4 and the count kept + 4.
  PutBe32(&out[out.size() - 4], std::uint32_t(crc32(0, &out[pos + 4], kept + 4)));
  // Appends the chunks after the old IDAT, skipping its dropped data and its old CRC.
  out.insert(out.end(), png.begin() + std::ptrdiff_t(pos + 12 + length), png.end());
  return out;
}

// The file as the on-demand decoder takes it; use_count tells whether the decoder still holds it.
struct Kept {
  std::shared_ptr<const BYTE> bytes;
  std::size_t size;
};
Kept Keep(const std::vector<BYTE>& png) {
  auto copy = std::make_shared<std::vector<BYTE>>(png);
  // The aliasing constructor: the pointer is the vector's data, but it shares ownership of the
  // vector, so the bytes live as long as any copy of the pointer.
  return {std::shared_ptr<const BYTE>(copy, copy->data()), copy->size()};
}

// A failed read is recorded as a nonfatal failure and whatever px then holds is returned.
std::vector<std::uint32_t> Whole(HBITMAP bitmap) {
  platform::BitmapPixels px;
  EXPECT_TRUE(platform::ReadBitmapPixels(bitmap, &px));
  return px.argb;
}

// Full-width rows from top up to, not including, bottom.
std::vector<std::uint32_t> Rows(HBITMAP bitmap, LONG top, LONG bottom) {
  platform::BitmapPixels px;
  EXPECT_TRUE(platform::ReadBitmapPixels(bitmap, RECT{0, top, kWidth, bottom}, &px));
  return px.argb;
}

// Counts live GDI objects before and after each test, so any bitmap left undeleted fails it.
class PngTest : public ::testing::Test {
 protected:
  void SetUp() override { live = platform::LiveGdiObjects(); }
  void TearDown() override { EXPECT_EQ(platform::LiveGdiObjects(), live) << "bitmap leak"; }
  std::size_t live = 0;
};

// Every way of reading a bitmap's pixels, each giving them as 0xAARRGGBB.
struct Reading {
  const char* name;
  std::function<std::vector<std::uint32_t>(HBITMAP)> read;
};

// Each reading must give all 37 × 120 pixels, top row first, as 0xAARRGGBB.
std::vector<Reading> Readings() {
  return {
      {"ReadBitmapPixels", Whole},
      {"a part at a time from the bottom up",
       [](HBITMAP b) {
         std::vector<std::uint32_t> all;
         // Each part read is put in front of those already read, so the result ends up top row
         // first.
         for (LONG top = kHeight - 30; top >= 0; top -= 30) {
           std::vector<std::uint32_t> part = Rows(b, top, top + 30);
           all.insert(all.begin(), part.begin(), part.end());
         }
         return all;
       }},
      {"GetDIBits of the last rows",
       [](HBITMAP b) {
         BITMAPINFO info{};
         info.bmiHeader.biSize = sizeof info.bmiHeader;
         info.bmiHeader.biWidth = kWidth;
         // 32 bits per pixel gives one uint32 per pixel, matching the vector.
         info.bmiHeader.biHeight = -kHeight;  // top-down
         info.bmiHeader.biPlanes = 1;
         info.bmiHeader.biBitCount = 32;
         std::vector<std::uint32_t> px(std::size_t(kWidth) * kHeight);
         // GetDIBits returns the number of lines it copied, so all 120 must come back.
         EXPECT_EQ(GetDIBits(nullptr, b, 0, UINT(kHeight), px.data(), &info, DIB_RGB_COLORS), kHeight);
         return px;
       }},
      {"a copy",
       [](HBITMAP b) {
         // Zero width and height keep the size; the copy is deleted once it has been read.
         HBITMAP copy = static_cast<HBITMAP>(CopyImage(b, IMAGE_BITMAP, 0, 0, 0));
         std::vector<std::uint32_t> px = Whole(copy);
         DeleteObject(copy);
         return px;
       }},
      {"encoded again",
       [](HBITMAP b) {
         // A round trip: the bitmap encoded to PNG and decoded eagerly.
         const std::vector<BYTE> png = platform::PngFromBitmap(b);
         HBITMAP back = platform::BitmapFromPng(png.data(), png.size());
         std::vector<std::uint32_t> px = Whole(back);
         DeleteObject(back);
         return px;
       }},
  };
}

TEST_F(PngTest, ABitmapDecodedOnDemandEndsWithThePixelsOfAWholeDecoding) {
  struct Kind {
    const char* name;
    bool alpha;
    bool interlaced;
  };
  // Three kinds of file; the interlaced one has no alpha.
  for (const Kind kind : {Kind{"RGB", false, false}, Kind{"RGB and alpha", true, false},
                          Kind{"interlaced", false, true}}) {
    const std::vector<BYTE> png = WritePng(Picture(kind.alpha), kind.interlaced);
    // The eager decoding is the reference, itself checked against the source picture.
    HBITMAP eager = platform::BitmapFromPng(png.data(), png.size());
    ASSERT_NE(eager, nullptr) << kind.name;
    const std::vector<std::uint32_t> expected = Whole(eager);
    DeleteObject(eager);
    EXPECT_EQ(expected, Picture(kind.alpha).argb) << kind.name;
    for (const Reading& reading : Readings()) {
      SCOPED_TRACE(std::string(kind.name) + ", " + reading.name);
      // A fresh copy for each reading, so its use count starts at 1 and shows only what the lazy
      // bitmap holds.
      const Kept kept = Keep(png);
      HBITMAP lazy = platform::BitmapFromPngOnDemand(kept.bytes, kept.size);
      ASSERT_NE(lazy, nullptr);
      BITMAP info;
      ASSERT_NE(GetObjectW(lazy, sizeof info, &info), 0);
      EXPECT_EQ(info.bmWidth, kWidth);
      EXPECT_EQ(info.bmHeight, kHeight);
      // The top first, as a view shows it; then all of it another way.
      EXPECT_EQ(Rows(lazy, 0, 10),
                std::vector<std::uint32_t>(expected.begin(), expected.begin() + 10 * kWidth));
      EXPECT_EQ(reading.read(lazy), expected);
      // Once every row is there, the file is let go.
      EXPECT_EQ(kept.bytes.use_count(), 1);
      DeleteObject(lazy);
    }
  }
}

// Half the rows read leaves the file held; deleting the bitmap must let it go even with rows still
// undecoded.
TEST_F(PngTest, AFileIsKeptOnlyUntilItsLastRowOrItsBitmapGoes) {
  const std::vector<BYTE> png = WritePng(Picture(false), false);
  const Kept kept = Keep(png);
  HBITMAP lazy = platform::BitmapFromPngOnDemand(kept.bytes, kept.size);
  ASSERT_NE(lazy, nullptr);
  // Decodes rows 0 to 59; the pixels themselves are not checked.
  Rows(lazy, 0, kHeight / 2);
  EXPECT_GT(kept.bytes.use_count(), 1) << "rows are still to come";
  DeleteObject(lazy);
  EXPECT_EQ(kept.bytes.use_count(), 1);
}

TEST_F(PngTest, DamageACrcShowsIsRefusedAtOnce) {
  const std::vector<BYTE> png = WritePng(Picture(false), false);
  std::vector<BYTE> damaged = png;
  // One bit flipped halfway through the file, so the chunk it falls in no longer matches its CRC.
  damaged[png.size() / 2] ^= 0x40;  // inside the image data
  // IEND is exactly 12 bytes: a zero length, its type and its CRC.
  std::vector<BYTE> noEnd(png.begin(), png.end() - 12);  // IEND missing
  for (const std::vector<BYTE>* bytes : {&damaged, &noEnd}) {
    EXPECT_EQ(platform::BitmapFromPng(bytes->data(), bytes->size()), nullptr);
    const Kept kept = Keep(*bytes);
    // Refused on demand as well, and the refused file is not held afterwards.
    EXPECT_EQ(platform::BitmapFromPngOnDemand(kept.bytes, kept.size), nullptr);
    EXPECT_EQ(kept.bytes.use_count(), 1);
  }
}

TEST_F(PngTest, ImageDataCutShortLeavesTheRowsItLostBlack) {
  const std::vector<BYTE> whole = WritePng(Picture(false), false);
  // Keeps 60% of the image data with a correct length and CRC.
  const std::vector<BYTE> cut = CutImageData(whole, 0.6);
  // Decoded at once, the fault is found now: no picture.
  EXPECT_EQ(platform::BitmapFromPng(cut.data(), cut.size()), nullptr);

  const Kept kept = Keep(cut);
  HBITMAP lazy = platform::BitmapFromPngOnDemand(kept.bytes, kept.size);
  ASSERT_NE(lazy, nullptr) << "the fault lies in rows not decoded yet";
  const std::vector<std::uint32_t> expected = Picture(false).argb;
  const std::vector<std::uint32_t> got = Whole(lazy);
  ASSERT_EQ(got.size(), expected.size());
  // Counts the leading rows that equal the source, stopping at the first that differs.
  LONG intact = 0;
  while (intact < kHeight && std::equal(got.begin() + intact * kWidth, got.begin() + (intact + 1) * kWidth,
                                        expected.begin() + intact * kWidth))
    ++intact;
  // The kept 60% must give more than 40 intact rows, and some row must be lost.
  EXPECT_GT(intact, kHeight / 3);
  EXPECT_LT(intact, kHeight);
  // The row just after the intact ones is not checked, since the fault may fall partway through
  // it.
  EXPECT_TRUE(std::all_of(got.begin() + (intact + 1) * kWidth, got.end(), [](std::uint32_t c) { return c == 0; }))
      << "after the fault every row is black";
  // Having decoded every row, even past the fault, the bitmap lets the file go.
  EXPECT_EQ(kept.bytes.use_count(), 1);
  DeleteObject(lazy);
}

// A packed bitmap decoded straight from the file holds, read back as a
// bitmap, the pixels BitmapFromPng gives: alpha or not, interlaced or not
// (the rows bottom-up in the block, its alpha bytes zero when all is opaque).
TEST_F(PngTest, APackedBitmapDecodedFromAFileHoldsItsPixels) {
  for (const bool alpha : {false, true}) {
    for (const bool interlaced : {false, true}) {
      const std::vector<BYTE> png = WritePng(Picture(alpha), interlaced);
      HGLOBAL block = platform::PackedDibFromPng(png.data(), png.size());
      ASSERT_NE(block, nullptr) << alpha << interlaced;
      // The block is unlocked and freed before the bitmap is read, so the bitmap must hold its own
      // pixels.
      HBITMAP packed = platform::BitmapFromPackedDib(GlobalLock(block), GlobalSize(block));
      GlobalUnlock(block);
      GlobalFree(block);
      HBITMAP direct = platform::BitmapFromPng(png.data(), png.size());
      ASSERT_NE(packed, nullptr);
      ASSERT_NE(direct, nullptr);
      EXPECT_EQ(Whole(packed), Whole(direct)) << "alpha " << alpha << ", interlaced " << interlaced;
      // Checks the direct decoding against the source too, so the two decodings cannot agree on
      // wrong pixels.
      EXPECT_EQ(Whole(direct), Picture(alpha).argb) << "alpha " << alpha << ", interlaced " << interlaced;
      DeleteObject(packed);
      DeleteObject(direct);
    }
  }
  const std::vector<BYTE> png = WritePng(Picture(false), false);
  // A budget of 4439, one below 37 × 120 = 4440, is refused.
  EXPECT_EQ(platform::PackedDibFromPng(png.data(), png.size(), std::uint64_t(kWidth) * kHeight - 1), nullptr)
      << "over the budget";
}

// The length of the sound file the bytes start with: what follows it (a
// rounded-up block) is not the file's, and a damaged file has none.
TEST_F(PngTest, TheLengthOfASoundFileIsToldAndADamagedOneHasNone) {
  const std::vector<BYTE> png = WritePng(Picture(true), false);
  std::vector<BYTE> padded = png;
  // Thirteen zero bytes after the file must not count toward its length.
  padded.insert(padded.end(), 13, BYTE(0));
  std::vector<BYTE> damaged = png;
  damaged[png.size() / 2] ^= 0x40;
  std::vector<BYTE> notPng = png;
  // The second byte of the signature changed, so it is no PNG signature.
  notPng[1] = 'Q';
  const struct {
    const char* what;
    std::vector<BYTE> bytes;
    std::size_t size;
  } cases[] = {
      {"the file", png, png.size()},
      {"the file and bytes after it", padded, png.size()},
      {"a CRC wrong", damaged, 0},
      {"cut before IEND", std::vector<BYTE>(png.begin(), png.end() - 12), 0},
      {"another signature", notPng, 0},
      {"the signature alone", std::vector<BYTE>(png.begin(), png.begin() + 8), 0},
      {"nothing", {}, 0},
  };
  // Each case expects the file's exact length, or 0 when the bytes hold no sound file.
  for (const auto& c : cases) EXPECT_EQ(platform::PngFileSize(c.bytes.data(), c.bytes.size()), c.size) << c.what;
}

}  // namespace
