/*
 * Converts text between UTF-8, UTF-16 (native or little-endian bytes), wide strings and a single
 * ANSI code page built from the Windows-1252 table below, and provides Win32-style
 * WideCharToMultiByte and MultiByteToWideChar on top of the same helpers. The decoders pass each
 * character to a callback, so one loop can fill a string, write into a caller buffer or only count
 * output size. Callers that size first pass a null output, read the returned count, then call
 * again with a buffer of that size. Malformed UTF-8 and lone surrogates decode as U+FFFD, and
 * characters with no ANSI byte become '?' or the caller's default.
 */
#include "platform/clipformats.h"

#include <cstring>
#include <cwchar>

namespace {
// 0x80..0x9F of Windows-1252; 0 marks the five bytes it leaves undefined.
constexpr char32_t kHigh1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr wchar_t kReplacement = 0xFFFD;

// Maps a scalar to its ANSI byte. Bytes below 0x80 and 0xA0..0xFF map to themselves; anything else
// is searched in the 32-entry high table. For example, U+20AC sits at index 0 and gives byte 0x80.
// Returns false, leaving `out` untouched, when no byte matches.
bool AnsiByte(char32_t c, char& out) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    out = static_cast<char>(c);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    if (kHigh1252[i] && kHigh1252[i] == c) {
      out = static_cast<char>(0x80 + i);
      return true;
    }
  }
  return false;
}

// Inverse of AnsiByte. A byte in 0x80..0x9F whose table entry is 0 decodes as U+FFFD. For example,
// 0x81 reads index 1, which holds 0.
wchar_t FromAnsiByte(unsigned char b) {
  if (b < 0x80 || b >= 0xA0) return static_cast<wchar_t>(b);
  char32_t c = kHigh1252[b - 0x80];
  return c ? static_cast<wchar_t>(c) : kReplacement;
}

// Scalar values are everything up to U+10FFFF except the surrogate block.
bool ValidScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Hands each character of UTF-8 to `put`; each byte of a malformed sequence
// comes as U+FFFD. Returns whether every sequence was sound.
template <class Put>
bool DecodeUtf8(const unsigned char* s, std::size_t n, Put put) {
  bool sound = true;
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {  // most text: one byte each
      put(char32_t(b));
      ++i;
      continue;
    }
    // The lead byte's top bits give the length: 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4. A
    // stray continuation byte (10xxxxxx) or 0xF8 and above gets 0.
    int len = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) {
      put(char32_t(kReplacement));
      sound = false;
      // On any error only one byte is consumed, so each byte of a bad sequence yields its own
      // U+FFFD and decoding picks up again at the next byte.
      ++i;
      continue;
    }
    char32_t c = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    // Smallest scalar each length may encode. This rejects overlong forms: C0 80 builds c = 0 <
    // 0x80, so C0 becomes U+FFFD and the lone 80 then becomes a second one. Encoded surrogates
    // such as ED A0 80 fail ValidScalar instead.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || c < kMin[len] || !ValidScalar(c)) {
      put(char32_t(kReplacement));
      sound = false;
      ++i;
      continue;
    }
    put(c);
    i += len;
  }
  return sound;
}

std::wstring FromUtf8(const unsigned char* s, std::size_t n) {
  std::wstring out;
  DecodeUtf8(s, n, [&](char32_t c) { out.push_back(static_cast<wchar_t>(c)); });
  return out;
}

// Hands each character of `units` UTF-16 units (unit(i) gives the i-th) to
// `put`, up to the first zero unit when `toNul`; a lone surrogate comes as
// U+FFFD.
template <class Unit, class Put>
void DecodeUtf16(std::size_t units, Unit unit, bool toNul, Put put) {
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = unit(i);
    if (u == 0 && toNul) return;
    // A high surrogate pairs only with an immediately following low one. For example, D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate in the last unit has no
    // partner and falls to the else branch.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      put(0x10000 + ((char32_t(u) - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else {
      put(u >= 0xD800 && u <= 0xDFFF ? char32_t(kReplacement) : char32_t(u));
    }
  }
}

// The same for UTF-16LE bytes in memory of any alignment, up to the first
// zero unit.
template <class Put>
void DecodeUtf16Le(const void* data, std::size_t units, Put put) {
  const auto* p = static_cast<const unsigned char*>(data);
  // Units are assembled from two bytes, low byte first, so the pointer needs no char16_t
  // alignment.
  DecodeUtf16(units, [p](std::size_t i) { return char16_t(p[2 * i] | (p[2 * i + 1] << 8)); }, true, put);
}

// Writes a scalar value as UTF-8 to `p` (room for four bytes); returns how
// many bytes it took.
int EncodeUtf8(char32_t c, char* p) {
  // Does no range check; callers pass only scalars already validated or produced by a decoder.
  if (c < 0x80) {
    p[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    p[0] = static_cast<char>(0xC0 | (c >> 6));
    p[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    p[0] = static_cast<char>(0xE0 | (c >> 12));
    p[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    p[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  p[0] = static_cast<char>(0xF0 | (c >> 18));
  p[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  p[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  p[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// CP_ACP is served by the same 1252 table; every other code page makes the converters below return
// 0.
bool KnownCodePage(UINT cp) { return cp == CP_ACP || cp == 1252 || cp == CP_UTF8; }
}  // namespace

namespace platform {
void AppendUtf8(std::string& out, char32_t c) {
  char bytes[4];
  // Invalid scalars are encoded as U+FFFD, so the result is always well-formed UTF-8.
  out.append(bytes, static_cast<std::size_t>(EncodeUtf8(ValidScalar(c) ? c : char32_t(kReplacement), bytes)));
}

std::wstring Utf8ToWide(const std::string& bytes) {
  return FromUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}
}  // namespace platform

// Fixed answers that match the single ANSI table this file implements.
UINT GetACP() { return 1252; }
LCID GetUserDefaultLCID() { return 0x0409; }
LCID GetThreadLocale() { return 0x0409; }

// Follows the Win32 sizing contract. With dstSize 0 it returns the byte count needed without
// writing. It returns 0 on bad arguments, an unknown code page, a buffer too small or a result
// above INT_MAX.
int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int srcLen, LPSTR dst, int dstSize,
                        LPCSTR defaultChar, BOOL* usedDefault) {
  if (!src || dstSize < 0 || !KnownCodePage(codePage) || (dstSize > 0 && !dst)) return 0;
  // A negative length means a null-terminated string, and the terminator itself is converted, so
  // the count includes it.
  std::size_t n = srcLen < 0 ? std::wcslen(src) + 1 : static_cast<std::size_t>(srcLen);
  std::string out;
  bool used = false;
  if (codePage == CP_UTF8) {
    // Each wchar_t is encoded as its own scalar, with no surrogate pairing; a lone surrogate value
    // becomes U+FFFD via AppendUtf8.
    for (std::size_t i = 0; i < n; ++i) platform::AppendUtf8(out, static_cast<char32_t>(src[i]));
  } else {
    // Only the ANSI path substitutes, so usedDefault is always reported FALSE for UTF-8.
    char fallback = defaultChar ? *defaultChar : '?';
    for (std::size_t i = 0; i < n; ++i) {
      char b;
      if (AnsiByte(static_cast<char32_t>(src[i]), b)) {
        out.push_back(b);
      } else {
        out.push_back(fallback);
        used = true;
      }
    }
  }
  if (usedDefault) *usedDefault = used ? TRUE : FALSE;
  // The length must fit the int return type; a longer result is refused rather than truncated.
  if (out.size() > 0x7FFFFFFF) return 0;
  int need = static_cast<int>(out.size());
  if (dstSize == 0) return need;
  if (need > dstSize) return 0;
  std::memcpy(dst, out.data(), out.size());
  return need;
}

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR src, int srcLen, LPWSTR dst, int dstSize) {
  if (!src || dstSize < 0 || !KnownCodePage(codePage) || (dstSize > 0 && !dst)) return 0;
  // As above, -1 includes the terminating byte in the conversion. Every ANSI byte gives exactly
  // one wide char, hence the reserve.
  std::size_t n = srcLen < 0 ? std::strlen(src) + 1 : static_cast<std::size_t>(srcLen);
  const auto* bytes = reinterpret_cast<const unsigned char*>(src);
  std::wstring out;
  if (codePage == CP_UTF8) {
    out = FromUtf8(bytes, n);
  } else {
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(FromAnsiByte(bytes[i]));
  }
  if (out.size() > 0x7FFFFFFF) return 0;
  int need = static_cast<int>(out.size());
  if (dstSize == 0) return need;
  if (need > dstSize) return 0;
  std::wmemcpy(dst, out.data(), out.size());
  return need;
}

namespace platform {
// Unlike WideCharToMultiByte this has no default-character option and always substitutes '?'.
std::string WideToAnsi(const std::wstring& s) {
  std::string out;
  out.reserve(s.size());
  for (wchar_t c : s) {
    char b;
    out.push_back(AnsiByte(static_cast<char32_t>(c), b) ? b : '?');
  }
  return out;
}

std::wstring AnsiToWide(const std::string& s) {
  std::wstring out;
  out.reserve(s.size());
  for (char c : s) out.push_back(FromAnsiByte(static_cast<unsigned char>(c)));
  return out;
}

std::u16string WideToUtf16(const std::wstring& s) {
  std::u16string out;
  out.reserve(s.size());
  for (wchar_t w : s) {
    char32_t c = static_cast<char32_t>(w);
    // Surrogate values and values above U+10FFFF become U+FFFD before encoding.
    if (!ValidScalar(c)) c = kReplacement;
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // Splits into a pair. For example, 0x1F600 - 0x10000 = 0xF600 gives high D800 + 0x3D = D83D
      // and low DC00 + 0x200 = DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

std::wstring Utf16ToWide(const char16_t* s, std::size_t units) {
  std::wstring out;
  out.reserve(units);
  // `units` is exact and zeros are kept (toNul false), unlike the byte-based variant below, which
  // stops at the first zero unit.
  DecodeUtf16(units, [s](std::size_t i) { return s[i]; }, false,
              [&](char32_t c) { out.push_back(static_cast<wchar_t>(c)); });
  return out;
}

std::wstring Utf16BytesToWide(const void* data, std::size_t bytes) {
  std::wstring out;
  // An odd trailing byte is dropped by the halving.
  DecodeUtf16Le(data, bytes / 2, [&](char32_t c) { out.push_back(static_cast<wchar_t>(c)); });
  return out;
}

// Returns the byte count written, or needed when `out` is null; `out` must have room for that many
// bytes. Supplementary characters take 4 bytes as a surrogate pair. `malformed` reports whether
// any UTF-8 sequence was bad.
std::size_t Utf8ToUtf16Le(const char* s, std::size_t n, unsigned char* out, bool* malformed) {
  std::size_t size = 0;
  const bool sound = DecodeUtf8(reinterpret_cast<const unsigned char*>(s), n, [&](char32_t c) {
    auto unit = [&](char32_t u) {
      if (out) {
        out[size] = static_cast<unsigned char>(u & 0xFF);
        out[size + 1] = static_cast<unsigned char>(u >> 8);
      }
      size += 2;
    };
    if (c < 0x10000) {
      unit(c);
    } else {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  });
  if (malformed) *malformed = !sound;
  return size;
}

std::size_t Utf8ToAnsi(const char* s, std::size_t n, char* out, bool* malformed) {
  std::size_t size = 0;
  const bool sound = DecodeUtf8(reinterpret_cast<const unsigned char*>(s), n, [&](char32_t c) {
    char b = '?';
    // On no match AnsiByte leaves b untouched, so b keeps its '?'. Exactly one output byte per
    // decoded character.
    AnsiByte(c, b);
    if (out) out[size] = b;
    ++size;
  });
  if (malformed) *malformed = !sound;
  return size;
}

std::size_t Utf16LeToUtf8(const void* data, std::size_t bytes, char* out) {
  std::size_t size = 0;
  char counted[4];
  DecodeUtf16Le(data, bytes / 2,
                [&](char32_t c) { size += static_cast<std::size_t>(EncodeUtf8(c, out ? out + size : counted)); });
  return size;
}
}  // namespace platform
