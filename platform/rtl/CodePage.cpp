// Windows-1252 <-> UTF-16 / UTF-8 conversions.
#include "platform/rtl/CodePage.h"

#include <cstdio>
#include <cstring>

#include <cstdint>

namespace {

// Code points of the bytes 0x80..0x9F. The five bytes Windows-1252 leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, so every byte round-trips.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only the bytes 0x80..0x9F go through the table; every other byte widens to the unit of the same
// value.
char16_t ByteToUnit(unsigned char b) {
  return (b >= 0x80 && b <= 0x9F) ? kHighControls[b - 0x80] : static_cast<char16_t>(b);
}

// The byte of a code point, '?' when the code page has none.
char CodePointToByte(char32_t cp) {
  // ASCII and 0xA0..0xFF map back to themselves. Anything else is looked up in the 32 table
  // entries one by one, so a code point the table lacks, such as one above 0xFF, falls through to
  // '?'.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] == cp) return static_cast<char>(0x80 + i);
  // '?' is also the byte of U+003F itself, so a caller cannot tell a miss from a real question
  // mark by the byte alone; Utf16ToCp1252Exact checks the code point for that reason.
  return '?';
}

// Decodes one UTF-8 sequence at s[pos]; returns its length (0 = invalid, cp untouched).
size_t DecodeUtf8(std::string_view s, size_t pos, char32_t& cp) {
  // The caller keeps pos < s.size(); the lead byte is read without a bound check.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) { cp = b0; return 1; }
  size_t len;
  char32_t value, min;
  // Lead bytes 0xC0, 0xC1 and 0xF5..0xFF are rejected here, and min catches the remaining overlong
  // forms. Example: C3 A9 gives value 0x03, then (0x03 << 6) | 0x29 = 0xE9, length 2.
  if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; value = b0 & 0x1F; min = 0x80; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; value = b0 & 0x0F; min = 0x800; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; value = b0 & 0x07; min = 0x10000; }
  else return 0;
  // A sequence cut off by the end of the string counts as invalid instead of being read past the
  // end.
  if (pos + len > s.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // Overlong values, values beyond U+10FFFF and surrogate code points are invalid, so
  // UTF-8-encoded surrogates never decode.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  cp = value;
  return len;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Above 0xFFFF a surrogate pair is written. For U+1F600, subtracting 0x10000 leaves 0xF600, which
// gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Decodes one code point of UTF-16 at s[pos]; returns the units used. A lone surrogate
// yields U+FFFD.
size_t DecodeUtf16(std::u16string_view s, size_t pos, char32_t& cp) {
  const char16_t u = s[pos];
  // A high surrogate forms a pair only when a low surrogate follows inside the string; one at the
  // very end is treated as lone.
  if (u >= 0xD800 && u <= 0xDBFF && pos + 1 < s.size() && s[pos + 1] >= 0xDC00 && s[pos + 1] <= 0xDFFF) {
    cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[pos + 1] - 0xDC00);
    return 2;
  }
  cp = (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u;
  return 1;
}

}  // namespace

char16_t Cp1252CharToUtf16(unsigned char c) { return ByteToUnit(c); }

// Each byte gives exactly one unit, so the output has the input's length.
std::u16string Cp1252ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char c : s) out += ByteToUnit(static_cast<unsigned char>(c));
  return out;
}

// Lone surrogates decode to U+FFFD, which has no byte, so they come out as '?' like any other
// unmappable code point.
std::string Utf16ToCp1252(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    i += DecodeUtf16(s, i, cp);
    out += CodePointToByte(cp);
  }
  return out;
}

// Converts like Utf16ToCp1252 but records the first code point without a byte as "U+XXXX" text in
// missing. Returns true only when every character had a byte.
bool Utf16ToCp1252Exact(std::u16string_view s, std::string& narrow, std::string& missing) {
  narrow.clear();
  narrow.reserve(s.size());
  missing.clear();
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    const size_t units = DecodeUtf16(s, i, cp);
    // Keeps the surrogate's own value instead of U+FFFD, so missing names the unit actually found,
    // e.g. "U+D800".
    if (units == 1 && s[i] >= 0xD800 && s[i] <= 0xDFFF) cp = s[i];  // a lone surrogate as itself
    const char byte = CodePointToByte(cp);
    // A real '?' in the input also maps to '?', and the code point test keeps it from being
    // reported.
    if (byte == '?' && cp != U'?' && missing.empty()) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
      missing = code;
    }
    narrow += byte;
    i += units;
  }
  return missing.empty();
}

std::string Cp1252ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Each byte widens through the table and is then written as one to three UTF-8 bytes.
  for (char c : s) AppendUtf8(out, ByteToUnit(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf8ToCp1252(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    const size_t len = DecodeUtf8(s, i, cp);
    // An invalid or truncated sequence costs one '?' and one byte, and decoding resumes at the
    // next byte, so bad input never stalls the loop.
    if (len == 0) {
      out += '?';
      ++i;
    } else {
      out += CodePointToByte(cp);
      i += len;
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    const size_t len = DecodeUtf8(s, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Returns false both for invalid UTF-8 and for pure ASCII, including empty text; true only for
// valid text holding at least one multi-byte sequence.
bool HasMultiByteUtf8(std::string_view s) {
  bool multi = false;
  for (size_t i = 0; i < s.size();) {
    // Runs of ASCII are characters of one byte each: passed over eight bytes at a time.
    uint64_t word;
    while (i + sizeof word <= s.size()) {
      std::memcpy(&word, s.data() + i, sizeof word);
      // A word with any top bit set stops the fast scan, and the byte-wise code below takes over.
      if ((word & 0x8080808080808080ull) != 0) break;
      i += sizeof word;
    }
    if (i >= s.size()) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    const size_t len = DecodeUtf8(s, i, cp);
    // One invalid sequence makes the answer false even after multi-byte characters were seen.
    if (len == 0) return false;
    multi = multi || len > 1;
    i += len;
  }
  return multi;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0xFFFD;
    const size_t len = DecodeUtf8(s, i, cp);
    // Each invalid byte becomes one U+FFFD, and decoding resumes at the next byte.
    AppendUtf16(out, len == 0 ? 0xFFFD : cp);
    i += len == 0 ? 1 : len;
  }
  return out;
}

// Lone surrogates are written as U+FFFD, so the output is always valid UTF-8.
std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    i += DecodeUtf16(s, i, cp);
    AppendUtf8(out, cp);
  }
  return out;
}
