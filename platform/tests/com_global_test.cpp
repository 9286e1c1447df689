/*
 * Checks the platform layer's Windows-style global memory blocks, storage-medium release,
 * interface identity and result-code text, and its conversions through the ANSI code page, UTF-8
 * and UTF-16. The memory tests fix the rounding granularity with ScopedGlobalGranularity for their
 * scope. They compare live-block and GDI-object counts before and after, so each test must free
 * what it allocates. The UTF-16 tests treat the conversions through a wide string as the
 * reference. The direct byte-level converters must match them through a two-call pattern: a null
 * output to learn the size, then a buffer of exactly that size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clipformats.h"
#include "platform/com.h"
#include "platform/gdi.h"
#include "platform/global.h"

namespace {
// Counts releases so a test can see who released what.
class CountingUnknown : public IUnknown {
 public:
  // Hands out itself only for IID_IUnknown and adds a reference as COM expects. The out pointer is
  // cleared first, so a refused query leaves null.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  // Release never deletes, so the object can live on the stack; a test reads refs to see whether a
  // release reached this owner.
  ULONG Release() override { return --refs; }
  ULONG refs = 1;
};
}  // namespace

TEST(GlobalMemory, SizesAreRoundedUpAndExtraBytesAreZero) {
  // With granularity 16, sizes round up to the next multiple: 17 gives 32 and 100 gives 112. A
  // zero request still yields a handle but reports size 0.
  platform::ScopedGlobalGranularity g(16);
  struct Case {
    SIZE_T asked, reported;
  } cases[] = {{0, 0}, {1, 16}, {15, 16}, {16, 16}, {17, 32}, {100, 112}};
  for (const auto& c : cases) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, c.asked);
    ASSERT_NE(h, nullptr) << c.asked;
    EXPECT_EQ(GlobalSize(h), c.reported) << c.asked;
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    // Every reported byte is checked, including the rounding slack past the asked size, so that
    // slack must be zero too.
    for (SIZE_T i = 0; i < c.reported; ++i) EXPECT_EQ(p[i], 0) << i;
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
  }
}

TEST(GlobalMemory, ExactGranularityGivesExactSizes) {
  // Granularity 1 turns rounding off, so 7 stays 7.
  platform::ScopedGlobalGranularity g(1);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 7);
  EXPECT_EQ(GlobalSize(h), 7u);
  GlobalFree(h);
}

TEST(GlobalMemory, LocksCountAndStaleHandlesFailCleanly) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_NE(GlobalLock(h), nullptr);
  ASSERT_NE(GlobalLock(h), nullptr);
  // Locks nest: each GlobalLock raises the count, and GlobalUnlock returns nonzero while any lock
  // remains.
  EXPECT_EQ(platform::GlobalLockCount(h), 2u);
  EXPECT_NE(GlobalUnlock(h), FALSE);  // still locked once
  EXPECT_EQ(GlobalUnlock(h), FALSE);  // now unlocked
  EXPECT_EQ(GlobalUnlock(h), FALSE);  // not locked at all
  EXPECT_EQ(GlobalFree(h), nullptr);
  // The handle is gone: every call fails, none crashes.
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  // Freeing a stale handle fails by handing that handle back.
  EXPECT_EQ(GlobalFree(h), h);
  int junk;
  // An address that was never a handle is also rejected, reported as size 0.
  EXPECT_EQ(GlobalSize(reinterpret_cast<HGLOBAL>(&junk)), 0u);
}

TEST(GlobalMemory, HostileSizesAreRefused) {
  // SIZE_T(-1) would wrap if rounded up, so it must fail outright; one past GlobalLimit() must
  // fail as well.
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, SIZE_T(-1)), nullptr);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, platform::GlobalLimit() + 1), nullptr);
}

TEST(GlobalMemory, DuplicateKeepsReportedSizeAndContents) {
  platform::ScopedGlobalGranularity g(16);
  HGLOBAL h = platform::GlobalFromBytes("abc", 3);
  HGLOBAL d = platform::GlobalDuplicate(h);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(GlobalSize(d), 16u);
  // The copy keeps the rounded size 16, not the 3 bytes given, so the two bytes after "abc"
  // compare as zero padding.
  EXPECT_EQ(std::memcmp(GlobalLock(d), "abc\0\0", 5), 0);
  GlobalUnlock(d);
  GlobalFree(h);
  GlobalFree(d);
}

TEST(StorageMedium, ReleaseFreesTheHandleUnlessAnOwnerIsGiven) {
  SIZE_T before = platform::GlobalLiveBlocks();
  STGMEDIUM m{};
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = GlobalAlloc(GMEM_MOVEABLE, 4);
  // Without pUnkForRelease the release frees the block, as the unchanged live count shows, and
  // clears hGlobal.
  ReleaseStgMedium(&m);
  EXPECT_EQ(platform::GlobalLiveBlocks(), before);
  EXPECT_EQ(m.hGlobal, nullptr);

  CountingUnknown owner;
  HGLOBAL kept = GlobalAlloc(GMEM_MOVEABLE, 4);
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = kept;
  m.pUnkForRelease = &owner;
  // AddRef raises refs to 2. With pUnkForRelease set, the release must call the owner's Release
  // instead of freeing, which brings it back to 1.
  owner.AddRef();
  ReleaseStgMedium(&m);
  EXPECT_EQ(owner.refs, 1u);
  // Without a scoped granularity, the 4-byte block reports 16 here.
  EXPECT_EQ(GlobalSize(kept), 16u) << "the owner's block must survive";
  GlobalFree(kept);
  // A null medium must be accepted without effect.
  ReleaseStgMedium(nullptr);
}

TEST(StorageMedium, ReleaseFreesBitmapsAndMetafiles) {
  // Both objects must be deleted by the branch matching their tymed, or the count stays above its
  // starting value.
  std::size_t before = platform::LiveGdiObjects();
  STGMEDIUM m{};
  m.tymed = TYMED_GDI;
  m.hBitmap = CreateBitmap(2, 2, 1, 32, nullptr);
  ASSERT_NE(m.hBitmap, nullptr);
  ReleaseStgMedium(&m);
  // MakeEnhMetaFile builds metafile bytes with those bounds, and SetEnhMetaFileBits turns them
  // into a handle.
  std::vector<BYTE> emf = platform::MakeEnhMetaFile(RECTL{0, 0, 100, 100});
  m.tymed = TYMED_ENHMF;
  m.hEnhMetaFile = SetEnhMetaFileBits(static_cast<UINT>(emf.size()), emf.data());
  ASSERT_NE(m.hEnhMetaFile, nullptr);
  ReleaseStgMedium(&m);
  EXPECT_EQ(platform::LiveGdiObjects(), before);
}

TEST(Identities, InterfaceIdsCompareByValue) {
  IID copy = IID_IDataObject;
  EXPECT_TRUE(IsEqualIID(copy, IID_IDataObject));
  // IIDs compare by value, so a copy equals the original through both IsEqualIID and operator==.
  EXPECT_TRUE(copy == IID_IDataObject);
  EXPECT_FALSE(IID_IDataObject == IID_IUnknown);
  EXPECT_FALSE(IID_IEnumFORMATETC == IID_IDataObject);
  EXPECT_TRUE(FAILED(DV_E_FORMATETC));
  // Success codes other than S_OK still count as success, because SUCCEEDED looks only at the
  // sign.
  EXPECT_TRUE(SUCCEEDED(DATA_S_SAMEFORMATETC));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_EQ(static_cast<std::uint32_t>(E_OUTOFMEMORY), 0x8007000Eu);
}

TEST(ResultCodes, AreDescribedInHexadecimalWithWhatTheyMean) {
  const struct {
    HRESULT hr;
    const char* text;
  } cases[] = {
      {E_NOTIMPL, "0x80004001 (not implemented)"},
      {E_FAIL, "0x80004005 (unspecified failure)"},
      {CLIPBRD_E_CANT_OPEN, "0x800401D0 (the clipboard cannot be opened)"},
      {S_OK, "0x00000000 (success)"},
      {MakeHresult(0x8badf00du), "0x8BADF00D"},  // not one of ours: the number alone
  };
  // Known codes give eight upper-case hex digits plus a meaning in parentheses; an unknown code
  // gives the number alone.
  for (const auto& c : cases) EXPECT_EQ(platform::DescribeResult(c.hr), c.text);
}

namespace {
// Each unit is split into its low byte, then its high byte, giving the little-endian image: u'A'
// (0x0041) becomes 0x41, 0x00.
std::vector<unsigned char> Utf16LeBytes(const std::u16string& s) {
  std::vector<unsigned char> out;
  for (char16_t u : s) {
    out.push_back(static_cast<unsigned char>(u & 0xFF));
    out.push_back(static_cast<unsigned char>(u >> 8));
  }
  return out;
}
}  // namespace

TEST(AnsiCodePage, Windows1252RoundTripsWithReplacementForTheRest) {
  // These expectations hold only because the platform reports 1252 as its ANSI page.
  EXPECT_EQ(GetACP(), 1252u);
  std::wstring text = L"caf\u00e9 \u20ac \u201cq\u201d";
  std::string ansi = platform::WideToAnsi(text);
  EXPECT_EQ(ansi, std::string("caf\xe9 \x80 \x93q\x94"));
  EXPECT_EQ(platform::AnsiToWide(ansi), text);
  // One unmappable character costs that character only.
  EXPECT_EQ(platform::WideToAnsi(L"a\u4e2db"), "a?b");
  // Bytes 1252 leaves undefined become the replacement character.
  EXPECT_EQ(platform::AnsiToWide("x\x81y"), std::wstring(L"x\ufffdy"));
}

TEST(AnsiCodePage, WindowsStyleCallsCountTheTerminatorAndReportDefaults) {
  BOOL used = FALSE;
  // Length -1 counts the terminator: a, b, the replacement ? and NUL give 4.
  int need = WideCharToMultiByte(CP_ACP, 0, L"ab\u4e2d", -1, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(need, 4);
  char buf[4];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"ab\u4e2d", -1, buf, 4, nullptr, &used), 4);
  EXPECT_STREQ(buf, "ab?");
  // The flag is set because one character had to take the default replacement.
  EXPECT_TRUE(used);
  // A buffer of 3 cannot hold "abc" plus its NUL, so the call reports 0.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"abc", -1, buf, 3, nullptr, nullptr), 0) << "too small";
  wchar_t wbuf[8];
  // Two characters plus the terminator give 3.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x80x", -1, wbuf, 8), 3);
  EXPECT_EQ(std::wstring(wbuf), L"\u20acx");
  // An explicit length of 3 counts no terminator, so the three bytes give one unit.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xe2\x82\xac", 3, wbuf, 8), 1);
  EXPECT_EQ(wbuf[0], L'\u20ac');
  // An unknown code page fails with 0.
  EXPECT_EQ(WideCharToMultiByte(12345, 0, L"a", -1, buf, 4, nullptr, nullptr), 0);
}

TEST(Utf16, SurrogatePairsAndBrokenUnits) {
  std::wstring s = L"a\U0001F600b";
  std::u16string u = platform::WideToUtf16(s);
  // The character outside the basic plane needs a surrogate pair, so the three characters take
  // four units.
  ASSERT_EQ(u.size(), 4u);
  EXPECT_EQ(platform::Utf16ToWide(u), s);
  const char16_t lone[] = {u'x', 0xD800, u'y'};
  // A lone high surrogate becomes U+FFFD, and its neighbours are kept.
  EXPECT_EQ(platform::Utf16ToWide(lone, 3), std::wstring(L"x\ufffdy"));
  // Raw bytes: odd trailing byte ignored, stops at the first zero unit.
  const unsigned char raw[] = {'h', 0, 'i', 0, 0, 0, 'z', 0, 'q'};
  // Reading stops at the zero unit in bytes 4 and 5, so 'z' and the odd 'q' are never reached.
  // With length 3 only one whole unit fits.
  EXPECT_EQ(platform::Utf16BytesToWide(raw, sizeof raw), L"hi");
  EXPECT_EQ(platform::Utf16BytesToWide(raw, 3), L"h");
}

// The straight conversions of large texts give what the conversions through
// a wide string give, character for character; the first call sizes, the
// second writes exactly that much.
TEST(Utf16, StraightConversionsMatchTheWideOnes) {
  struct Case {
    const char* what;
    std::string utf8;
    bool malformed;
  } cases[] = {
      {"ascii", "plain text\n", false},
      {"two, three and four bytes", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80!", false},
      {"a NUL inside", std::string("ab\0cd", 5), false},
      {"a stray continuation byte", "a\x80" "b", true},
      {"a cut sequence at the end", "ab\xE2\x82", true},
      {"an overlong form", "\xC0\xAFx", true},
      {"an encoded surrogate", "\xED\xA0\x80", true},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", true},
  };
  for (const Case& c : cases) {
    const std::u16string wide = platform::WideToUtf16(
        [&] {
          // One unit per UTF-8 byte plus a spare is always enough; the resize trims the string to
          // the count returned.
          std::wstring w(c.utf8.size() + 1, L'\0');
          w.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, c.utf8.data(),
                                                                 static_cast<int>(c.utf8.size()), w.data(),
                                                                 static_cast<int>(w.size()))));
          return w;
        }());
    // The flag is seeded with the opposite answer, so a converter that never writes it fails the
    // check.
    bool malformed = !c.malformed;
    const std::size_t size = platform::Utf8ToUtf16Le(c.utf8.data(), c.utf8.size(), nullptr, &malformed);
    EXPECT_EQ(malformed, c.malformed) << c.what;
    // A single 0xEE sentinel past the reported size catches any write beyond it.
    std::vector<unsigned char> le(size + 1, 0xEE);
    EXPECT_EQ(platform::Utf8ToUtf16Le(c.utf8.data(), c.utf8.size(), le.data()), size) << c.what;
    EXPECT_EQ(le.back(), 0xEE) << c.what << ": written past its size";
    le.pop_back();
    EXPECT_EQ(le, Utf16LeBytes(wide)) << c.what;

    std::string ansi(platform::Utf8ToAnsi(c.utf8.data(), c.utf8.size(), nullptr), '\0');
    platform::Utf8ToAnsi(c.utf8.data(), c.utf8.size(), ansi.data());
    EXPECT_EQ(ansi, platform::WideToAnsi(platform::Utf16ToWide(wide))) << c.what;

    // Back, up to the first NUL.
    std::string back(platform::Utf16LeToUtf8(le.data(), le.size(), nullptr), '\0');
    // The conversion stops at the first NUL. The expected text is built through Utf16BytesToWide,
    // which stops there too, so the embedded-NUL case agrees.
    EXPECT_EQ(platform::Utf16LeToUtf8(le.data(), le.size(), back.data()), back.size()) << c.what;
    std::string expected;
    for (wchar_t w : platform::Utf16BytesToWide(le.data(), le.size())) platform::AppendUtf8(expected, char32_t(w));
    EXPECT_EQ(back, expected) << c.what;
  }
  // A lone surrogate and an odd trailing byte.
  const unsigned char raw[] = {'x', 0, 0x00, 0xD8, 'y', 0, 'z'};
  std::string back(platform::Utf16LeToUtf8(raw, sizeof raw, nullptr), '\0');
  platform::Utf16LeToUtf8(raw, sizeof raw, back.data());
  // The lone surrogate unit becomes a replacement character between x and y, and the odd trailing
  // 'z' byte is dropped.
  EXPECT_EQ(back, "x\xEF\xBF\xBDy");
}
