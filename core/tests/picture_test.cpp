// The bitmap and metafile items.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <zlib.h>

#include "fakesource.h"
#include "sandbox.h"
#include "pq/item.h"
#include "pq/itemtype.h"

using namespace pqtest;

namespace {

platform::BitmapPixels Pixels3x2() {
  platform::BitmapPixels px;
  px.width = 3;
  px.height = 2;
  px.argb = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF808080u};
  return px;
}

// Packs Pixels3x2 as a DIB of the given bit depth through a temporary GDI bitmap. The bitmap is
// deleted before returning, so the fixture's leak count stays level.
std::vector<char> Dib(WORD bits) {
  HBITMAP b = platform::CreateBitmapFromPixels(Pixels3x2());
  std::vector<BYTE> dib = platform::PackedDibFromBitmap(b, bits);
  DeleteObject(b);
  return std::vector<char>(dib.begin(), dib.end());
}

// Compares colours only. The mask clears the top byte, so a read that fills alpha with 0 or with
// 0xFF still matches kRgb.
std::vector<std::uint32_t> Rgb(HBITMAP b) {
  platform::BitmapPixels px;
  EXPECT_TRUE(platform::ReadBitmapPixels(b, &px));
  for (auto& v : px.argb) v &= 0xFFFFFF;
  return px.argb;
}

// The colours of Pixels3x2 in the same row-major order, with alpha dropped.
const std::vector<std::uint32_t> kRgb = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};

// A medium's global block checked as a packed bitmap.
bool IsDib(HGLOBAL h, platform::DibLayout* layout) {
  std::vector<char> bytes = BlockBytes(h);
  return platform::ParsePackedDib(bytes.data(), bytes.size(), layout);
}

}  // namespace

// Counts live GDI objects around each test. Any bitmap an item or a medium keeps past the test
// shows up as a leak in TearDown.
class BitmapItemTest : public ::testing::Test {
 protected:
  void SetUp() override { liveBefore = platform::LiveGdiObjects(); }
  void TearDown() override { EXPECT_EQ(platform::LiveGdiObjects(), liveBefore) << "GDI leak"; }
  std::size_t liveBefore = 0;
};

TEST_F(BitmapItemTest, LoadsDibsOfEveryDepth) {
  // Both depths arrive through CF_DIB alone, and GetDepth must report the depth that was packed.
  for (WORD bits : {24, 32}) {
    Ref<FakeSource> src(FakeSource::Create());
    src->OfferBytes(CF_DIB, Dib(bits));
    pq::BitmapItem item;
    ASSERT_TRUE(item.Load(src.get())) << bits;
    EXPECT_EQ(item.GetWidth(), 3);
    EXPECT_EQ(item.GetHeight(), 2);
    EXPECT_EQ(item.GetDepth(), bits);
    EXPECT_EQ(Rgb(item.GetHandle()), kRgb);
    EXPECT_EQ(src->Calls(CF_BITMAP), 0) << "only CF_DIB is asked for";
  }
}

TEST_F(BitmapItemTest, RefusesDamagedDibsAndKeepsItsPicture) {
  // Each damaged copy starts from a good 24-bit DIB. Byte 4 is the low byte of the little-endian
  // width field, so width 3 becomes 127 and the rows outgrow the block. Byte 14 is the bit count.
  // 20 bytes stop inside the 40-byte header.
  const std::vector<char> good = Dib(24);
  std::vector<char> shortRows(good.begin(), good.end() - 1);
  std::vector<char> hugeWidth = good;
  hugeWidth[4] = '\x7F';  // biWidth far beyond the block
  std::vector<char> badBits = good;
  badBits[14] = 7;  // biBitCount 7
  std::vector<char> headerOnly(good.begin(), good.begin() + 20);
  for (const auto& bytes : {shortRows, hugeWidth, badBits, headerOnly, std::vector<char>()}) {
    platform::ScopedGlobalGranularity exact(1);
    Ref<FakeSource> src(FakeSource::Create());
    src->OfferBytes(CF_DIB, bytes);
    pq::BitmapItem item;
    // The item already holds a picture, so a refused load must leave that same handle in place
    // rather than clear or replace it.
    item.SetHandle(platform::CreateBitmapFromPixels(Pixels3x2()));
    HBITMAP before = item.GetHandle();
    EXPECT_FALSE(item.Load(src.get())) << bytes.size();
    EXPECT_EQ(item.GetHandle(), before);
  }
}

TEST_F(BitmapItemTest, RendersBothPairs) {
  pq::BitmapItem item;
  item.SetHandle(platform::CreateBitmapFromPixels(Pixels3x2()));
  STGMEDIUM m = EmptyMedium();
  // CF_DIB goes out as a global block whose header gives the same 3 x 2 size.
  ASSERT_EQ(item.GetData({CF_DIB, TYMED_HGLOBAL}, &m), S_OK);
  platform::DibLayout layout;
  ASSERT_TRUE(IsDib(m.hGlobal, &layout));
  EXPECT_EQ(layout.width, 3);
  EXPECT_EQ(layout.height, 2);
  ReleaseStgMedium(&m);

  // The receiver owns its bitmap; the item's own survives its release.
  m = EmptyMedium();
  ASSERT_EQ(item.GetData({CF_BITMAP, TYMED_GDI}, &m), S_OK);
  EXPECT_EQ(m.tymed, DWORD(TYMED_GDI));
  EXPECT_EQ(m.pUnkForRelease, nullptr);
  ASSERT_NE(m.hBitmap, nullptr);
  EXPECT_NE(m.hBitmap, item.GetHandle());
  EXPECT_EQ(Rgb(m.hBitmap), kRgb);
  ReleaseStgMedium(&m);
  EXPECT_EQ(Rgb(item.GetHandle()), kRgb);

  m = EmptyMedium();
  // GetDataHere for the GDI pair also hands out a new bitmap, distinct from the item's own.
  ASSERT_EQ(item.GetDataHere({CF_BITMAP, TYMED_GDI}, &m), S_OK);
  EXPECT_NE(m.hBitmap, item.GetHandle());
  ReleaseStgMedium(&m);
}

TEST_F(BitmapItemTest, WrongMediaAndNoPicture) {
  pq::BitmapItem empty;
  // here is 0 for GetData and 1 for GetDataHere, so every request goes through both entry points.
  for (int here = 0; here < 2; ++here) {
    // Each format paired with the other format's medium is refused. The empty item still answers
    // DV_E_FORMATETC, so the pair is checked before the picture.
    for (auto request : {pq::ItemFormat(CF_DIB, TYMED_GDI), pq::ItemFormat(CF_BITMAP, TYMED_HGLOBAL)}) {
      STGMEDIUM m = EmptyMedium();
      EXPECT_EQ(here ? empty.GetDataHere(request, &m) : empty.GetData(request, &m), DV_E_FORMATETC);
    }
    // Offered pairs without a picture: a failure, never an empty success.
    for (auto request : {pq::ItemFormat(CF_DIB, TYMED_HGLOBAL), pq::ItemFormat(CF_BITMAP, TYMED_GDI)}) {
      STGMEDIUM m = EmptyMedium();
      // GetDataHere gets a 4096-byte block, ample for a 3 x 2 DIB, so the E_FAIL comes from the
      // missing picture and not from size.
      if (here) m.hGlobal = GlobalAlloc(GMEM_MOVEABLE, 4096);
      EXPECT_EQ(here ? empty.GetDataHere(request, &m) : empty.GetData(request, &m), E_FAIL);
      if (here) GlobalFree(m.hGlobal);
    }
  }
}

TEST_F(BitmapItemTest, GetDataHereExactAndOneShort) {
  platform::ScopedGlobalGranularity exact(1);
  pq::BitmapItem item;
  item.SetHandle(platform::CreateBitmapFromPixels(Pixels3x2()));
  // needed is the whole packed size: the 40-byte header plus the rows, so it must exceed 40.
  const std::size_t needed = platform::PackedDibSize(item.GetHandle());
  ASSERT_GT(needed, 40u);
  for (std::size_t size : {needed, needed - 1}) {
    STGMEDIUM m = EmptyMedium();
    m.hGlobal = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    // The exact size succeeds. One byte short gets E_INVALIDARG, and the zeroed block still fails
    // to parse as a DIB.
    EXPECT_EQ(item.GetDataHere({CF_DIB, TYMED_HGLOBAL}, &m), size == needed ? S_OK : E_INVALIDARG);
    platform::DibLayout layout;
    EXPECT_EQ(IsDib(m.hGlobal, &layout), size == needed);
    GlobalFree(m.hGlobal);
  }
}

TEST_F(BitmapItemTest, PngRoundTrip) {
  pq::BitmapItem item;
  platform::BitmapPixels px = Pixels3x2();
  // Alpha 0x80 in one pixel, with hasAlpha set, checks that alpha survives encoding and decoding.
  px.argb[0] = 0x80FF0000u;  // some alpha
  px.hasAlpha = true;
  item.SetHandle(platform::CreateBitmapFromPixels(px));
  const std::vector<BYTE> png = item.EncodePng();
  ASSERT_GT(png.size(), 8u);
  // Bytes 1 to 3 of the PNG signature spell PNG.
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  pq::BitmapItem back;
  back.DecodePng(png.data(), png.size());
  ASSERT_FALSE(back.IsEmpty());
  platform::BitmapPixels got;
  ASSERT_TRUE(platform::ReadBitmapPixels(back.GetHandle(), &got));
  EXPECT_EQ(got.argb, px.argb);
  // Damaged PNG: empty, and no message (the test would hang on a dialog).
  std::vector<BYTE> broken = png;
  // Half the bytes make a PNG that does not decode, and the item ends empty.
  broken.resize(png.size() / 2);
  back.DecodePng(broken.data(), broken.size());
  EXPECT_TRUE(back.IsEmpty());
  // An item without a picture encodes to no bytes.
  EXPECT_TRUE(pq::BitmapItem().EncodePng().empty());
}

// A producer that offers a PNG besides its bitmap: the item keeps the PNG as
// it came, gives those bytes again when packed, and shows its pixels; a PNG
// that does not decode leaves the bitmap to be read, and one over the pixel
// budget is refused like such a bitmap.
TEST_F(BitmapItemTest, APngOfferedIsKeptAsItCame) {
  platform::BitmapPixels px = Pixels3x2();
  px.argb[4] = 0x40000000u;
  px.hasAlpha = true;
  HBITMAP b = platform::CreateBitmapFromPixels(px);
  const std::vector<BYTE> made = platform::PngFromBitmap(b);
  DeleteObject(b);
  // Bytes an encoder of ours would not write: a text chunk after the header.
  std::vector<char> png(made.begin(), made.begin() + 33);
  const char text[] = "\0\0\0\x05tEXtk\0abc";
  png.insert(png.end(), text, text + sizeof text - 1);
  // The chunk's CRC covers its type and data. That is 4 + 5 = 9 bytes starting at offset 37, after
  // the 4-byte length at 33. The CRC is then appended most significant byte first.
  const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(png.data()) + 37, 9);
  for (int i = 3; i >= 0; --i) png.push_back(static_cast<char>(crc >> (8 * i)));
  png.insert(png.end(), made.begin() + 33, made.end());

  Ref<FakeSource> src(FakeSource::Create());
  src->OfferBytes(pq::CfPng(), png);
  // This DIB lacks the PNG's alpha of 0x40 in pixel 4. So matching px below proves the pixels came
  // from the PNG.
  src->OfferBytes(CF_DIB, Dib(24));  // opaque, and without that alpha
  pq::BitmapItem item;
  ASSERT_TRUE(item.Load(src.get()));
  // EncodePng returns the offered bytes unchanged, tEXt chunk included, instead of re-encoding.
  EXPECT_EQ(item.EncodePng(), std::vector<BYTE>(png.begin(), png.end()));
  platform::BitmapPixels got;
  ASSERT_TRUE(platform::ReadBitmapPixels(item.GetHandle(), &got));
  EXPECT_EQ(got.argb, px.argb);

  // Cut short: the bitmap it offers besides.
  Ref<FakeSource> cut(FakeSource::Create());
  // Dropping the last 20 bytes makes the PNG undecodable, so the load falls back to the DIB.
  cut->OfferBytes(pq::CfPng(), std::vector<char>(png.begin(), png.end() - 20));
  cut->OfferBytes(CF_DIB, Dib(24));
  ASSERT_TRUE(item.Load(cut.get()));
  EXPECT_EQ(Rgb(item.GetHandle()), kRgb);
  EXPECT_NE(item.EncodePng(), std::vector<BYTE>(png.begin(), png.end())) << "encoded from the bitmap";

  std::ifstream in(testing_sandbox::DataFile("repro/png-8000x8000.png"), std::ios::binary);
  Ref<FakeSource> huge(FakeSource::Create());
  huge->OfferBytes(pq::CfPng(), std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  EXPECT_FALSE(item.Load(huge.get()));
}

// 64 million pixels from 250 KB of PNG, or a few megabytes of 1-bit DIB:
// refused from their headers, before any pixel is decoded.
TEST_F(BitmapItemTest, PicturesOverThePixelBudgetAreRefusedBeforeDecoding) {
  std::ifstream in(testing_sandbox::DataFile("repro/png-8000x8000.png"), std::ios::binary);
  const std::vector<char> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(png.size(), 248899u);
  pq::BitmapItem item;
  item.DecodePng(png.data(), png.size());
  EXPECT_TRUE(item.IsEmpty());

  // One row more than the budget holds at 8192 pixels a row, one bit each.
  const LONG width = 8192;
  // Height is kMaxPicturePixels / 8192 + 1 rows. Width times height therefore exceeds the budget,
  // by at most one row.
  const LONG height = static_cast<LONG>(platform::kMaxPicturePixels / width) + 1;
  // At one bit a pixel, a row of 8192 takes 1024 bytes. That is already a multiple of 4, so the
  // rows need no padding.
  const std::size_t stride = width / 8;
  // A 40-byte header, two 4-byte palette entries, then the rows. The rows are all zero, so every
  // pixel uses entry 0.
  std::vector<char> dib(40 + 8 + stride * std::size_t(height), '\0');
  // Writes v little-endian into `bytes` bytes starting at offset at.
  auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) dib[at + i] = static_cast<char>(v >> (8 * i));
  };
  // Header size 40, width, height, one plane at offset 12 and bit count 1 at offset 14. The other
  // header fields stay zero.
  put(0, 40, 4);
  put(4, width, 4);
  put(8, static_cast<std::uint32_t>(height), 4);
  put(12, 1, 2);
  put(14, 1, 2);
  put(40 + 4, 0xFFFFFF, 4);  // white; black is entry 0
  // The parser accepts the block, so the refusal below comes from the pixel budget and not from a
  // malformed header.
  ASSERT_TRUE(platform::ParsePackedDib(dib.data(), dib.size(), nullptr)) << "a well-formed bitmap";
  Ref<FakeSource> src(FakeSource::Create());
  src->OfferBytes(CF_DIB, dib);
  EXPECT_FALSE(item.Load(src.get()));
  EXPECT_TRUE(item.IsEmpty());
}

// ---- Metafile ------------------------------------------------------------------

namespace {
std::vector<BYTE> Emf() { return platform::MakeEnhMetaFile({0, 0, 2540, 2540}); }
}  // namespace

TEST(EnhMetaFileItem, RendersItsBytes) {
  pq::EnhMetaFileItem item;
  const std::vector<BYTE> emf = Emf();
  item.SetBlock(emf.data(), emf.size());
  STGMEDIUM m = EmptyMedium();
  ASSERT_EQ(item.GetData({CF_ENHMETAFILE, TYMED_ENHMF}, &m), S_OK);
  EXPECT_EQ(m.tymed, DWORD(TYMED_ENHMF));
  // A first call with size 0 returns the byte count, which sizes the buffer. The second call fills
  // it and returns the count copied.
  std::vector<BYTE> back(GetEnhMetaFileBits(m.hEnhMetaFile, 0, nullptr));
  ASSERT_EQ(GetEnhMetaFileBits(m.hEnhMetaFile, back.size(), back.data()), emf.size());
  EXPECT_EQ(back, emf);
  ReleaseStgMedium(&m);
}

TEST(EnhMetaFileItem, RejectedBytesFail) {
  pq::EnhMetaFileItem item;
  STGMEDIUM m = EmptyMedium();
  EXPECT_EQ(item.GetData({CF_ENHMETAFILE, TYMED_ENHMF}, &m), E_FAIL) << "empty";
  // 14 bytes that are not a metafile: GetData fails and leaves the handle null.
  item.SetBlock("not a metafile", 14);
  EXPECT_EQ(item.GetData({CF_ENHMETAFILE, TYMED_ENHMF}, &m), E_FAIL);
  EXPECT_EQ(m.hEnhMetaFile, nullptr);
}

TEST(EnhMetaFileItem, GetDataHereIsNotImplemented) {
  pq::EnhMetaFileItem item;
  const std::vector<BYTE> emf = Emf();
  item.SetBlock(emf.data(), emf.size());
  STGMEDIUM m;
  // Filling the medium with 0x5A makes any write by GetDataHere show in the comparison.
  std::memset(&m, 0x5A, sizeof m);
  const STGMEDIUM before = m;
  EXPECT_EQ(item.GetDataHere({CF_ENHMETAFILE, TYMED_ENHMF}, &m), E_NOTIMPL);
  EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0) << "medium untouched";
}

TEST(EnhMetaFileItem, Load) {
  const std::vector<BYTE> emf = Emf();
  struct Case {
    const char* what;
    bool offer;
    bool bogus;
    bool ok;
  } cases[] = {{"metafile", true, false, true},
               {"nothing offered", false, false, false},
               {"handle without bytes", true, true, false}};
  for (const Case& c : cases) {
    Ref<FakeSource> src(FakeSource::Create());
    if (c.offer)
      src->Offer(CF_ENHMETAFILE, TYMED_ENHMF, [&](STGMEDIUM* m) {
        m->tymed = TYMED_ENHMF;
        m->hEnhMetaFile = c.bogus ? reinterpret_cast<HENHMETAFILE>(0x4321)
                                  : SetEnhMetaFileBits(emf.size(), emf.data());
        m->pUnkForRelease = nullptr;
        return S_OK;
      });
    pq::EnhMetaFileItem item;
    // The old 3-byte block must survive every failed load.
    item.SetBlock("old", 3);
    // Counted before Load. The offer's metafile is created inside Load, so an equal count
    // afterwards means Load released it.
    const std::size_t live = platform::LiveGdiObjects();
    EXPECT_EQ(item.Load(src.get()), c.ok) << c.what;
    EXPECT_EQ(platform::LiveGdiObjects(), live) << c.what << ": the medium was released";
    if (c.ok)
      EXPECT_EQ(std::vector<BYTE>(item.GetBlock().data(), item.GetBlock().data() + item.GetBlock().size()), emf);
    else
      EXPECT_EQ(item.GetBlock().size(), 3u);
  }
}

TEST_F(BitmapItemTest, MaskColourBecomesTransparency) {
  wxImage image(2, 1);
  image.SetRGB(0, 0, 1, 2, 3);
  image.SetRGB(1, 0, 200, 100, 50);
  image.SetMaskColour(1, 2, 3);
  pq::BitmapItem item;
  ASSERT_TRUE(item.SetImage(image));
  const wxImage back = item.GetImage();
  ASSERT_TRUE(back.HasAlpha());
  EXPECT_EQ(back.GetAlpha(0, 0), 0);
  EXPECT_EQ(back.GetAlpha(1, 0), 255);
  EXPECT_EQ(back.GetRed(1, 0), 200);
  EXPECT_FALSE(item.SetImage(wxImage()));
  EXPECT_TRUE(item.IsEmpty());
}

TEST_F(BitmapItemTest, APartOfThePictureAsAnImage) {
  pq::BitmapItem item;
  item.SetHandle(platform::CreateBitmapFromPixels(Pixels3x2()));
  const wxImage part = item.GetImage(wxRect(1, 0, 5, 5));  // clipped to 2 x 2
  ASSERT_TRUE(part.IsOk());
  EXPECT_EQ(part.GetSize(), wxSize(2, 2));
  EXPECT_EQ(part.GetGreen(0, 0), 255);  // the picture's (1, 0)
  EXPECT_EQ(part.GetBlue(1, 0), 255);   // (2, 0)
  EXPECT_EQ(part.GetRed(1, 1), 0x80);   // (2, 1)
  EXPECT_FALSE(item.GetImage(wxRect(3, 0, 1, 1)).IsOk());
  EXPECT_FALSE(pq::BitmapItem().GetImage(wxRect(0, 0, 1, 1)).IsOk());
}
