// Value buffers, conversion between data types, the common-type table, comparison, LIKE and
// the value holder. The holder's stream form is in TarnexVariantStream.cpp.
#include "engine/access/TarnexVariant.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexMemory.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

namespace {

// A value buffer of the memory manager owned for the length of one operation.
struct TValueBuffer {
  // The block this holder owns, or null once Release has handed it on or Reset has freed it; the
  // destructor frees whatever is still here, so an early throw never leaks a half-built value.
  void* Ptr = nullptr;
  TValueBuffer() = default;
  explicit TValueBuffer(void* p) : Ptr(p) {}
  TValueBuffer(const TValueBuffer&) = delete;
  TValueBuffer& operator=(const TValueBuffer&) = delete;
  ~TValueBuffer() { Reset(); }
  // Gives the block to a TTarnexBlockPtr and leaves Ptr null, so the destructor frees nothing;
  // callers do this only after every step that can throw has passed.
  TTarnexBlockPtr<void> Release() { return TTarnexBlockPtr<void>(std::exchange(Ptr, nullptr)); }
  void Reset() noexcept {
    if (Ptr != nullptr) {
      try {
        MemoryManager().FreeAndNillMem(Ptr);
      } catch (...) {
        Ptr = nullptr;  // an overrun report cannot leave a destructor; the block is released
      }
    }
  }
};

// Bytes a fixed-width type takes in a value buffer; 0 marks text, BLOB, Memo, the byte types and
// Unknown, whose length comes from the buffer's size instead. Extended is the 10-byte x87 layout
// and DateTime is two 4-byte halves.
int32_t FixedSize(TTarnexDataType t) {
  switch (t) {
    case TTarnexDataType::ShortInt: case TTarnexDataType::Byte: return 1;
    case TTarnexDataType::SmallInt: case TTarnexDataType::Word: case TTarnexDataType::Boolean: return 2;
    case TTarnexDataType::Integer: case TTarnexDataType::Cardinal: case TTarnexDataType::Single:
    case TTarnexDataType::Date: case TTarnexDataType::Time: return 4;
    case TTarnexDataType::LargeInt: case TTarnexDataType::Double: case TTarnexDataType::DateTime:
    case TTarnexDataType::Currency: return 8;
    case TTarnexDataType::Extended: return 10;
    default: return 0;
  }
}

// BLOB and Memo count as 8-bit text here, so they take the same read, write and conversion paths
// as Char and Varchar.
bool IsNarrowText(TTarnexDataType t) {
  return t == TTarnexDataType::Char || t == TTarnexDataType::Varchar || t == TTarnexDataType::BLOB ||
         t == TTarnexDataType::Memo;
}

bool IsWideTextType(TTarnexDataType t) {
  return t == TTarnexDataType::WideChar || t == TTarnexDataType::WideVarchar || t == TTarnexDataType::WideMemo;
}

bool IsBytes(TTarnexDataType t) { return t == TTarnexDataType::Bytes || t == TTarnexDataType::VarBytes; }

// A negative size reads up to the terminator; otherwise it reads at most `size` bytes and still
// stops at the first NUL, so "ab\0c" with size 4 gives "ab".
std::string ReadNarrow(const void* p, int32_t size) {
  const char* s = static_cast<const char*>(p);
  if (size < 0) return std::string(s);
  size_t n = 0;
  while (n < static_cast<size_t>(size) && s[n] != '\0') ++n;
  return std::string(s, n);
}

// `size` is in bytes and is halved into a unit count, so an odd last byte is ignored; each unit is
// copied out with memcpy, which reads text at any address.
std::u16string ReadWide(const void* p, int32_t size) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  std::u16string out;
  size_t limit = size < 0 ? std::numeric_limits<size_t>::max() : static_cast<size_t>(size) / 2;
  for (size_t i = 0; i < limit; ++i) {
    char16_t c;
    std::memcpy(&c, b + 2 * i, 2);
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

// The assert stops the build where long double is not the 80-bit format; only the 10 significant
// bytes are copied, and the padding of `x` stays zero.
long double ReadExtended(const void* p) {
  static_assert(std::numeric_limits<long double>::digits == 64, "Extended needs the x87 80-bit format");
  long double x = 0;
  std::memcpy(&x, p, 10);
  return x;
}

void WriteExtended(void* p, long double x) { std::memcpy(p, &x, 10); }

// Layout: the day number in bytes 0-3 and the milliseconds of the day in bytes 4-7, each a signed
// 32-bit value.
TTarnexDateTime ReadDateTime(const void* p) {
  TTarnexDateTime v;
  std::memcpy(&v.Date, p, 4);
  std::memcpy(&v.Time, static_cast<const uint8_t*>(p) + 4, 4);
  return v;
}

void WriteDateTime(void* p, const TTarnexDateTime& v) {
  std::memcpy(p, &v.Date, 4);
  std::memcpy(static_cast<uint8_t*>(p) + 4, &v.Time, 4);
}

// Signed types are sign-extended and unsigned ones zero-extended into int64, so Cardinal
// 0xFFFFFFFF reads as 4294967295, not -1. Date and Time read as Integer and Boolean as SmallInt;
// any other type reads as 0.
int64_t ReadInt(const void* p, TTarnexDataType t) {
  switch (t) {
    case TTarnexDataType::ShortInt: { int8_t v; std::memcpy(&v, p, 1); return v; }
    case TTarnexDataType::SmallInt: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case TTarnexDataType::Integer: case TTarnexDataType::Date: case TTarnexDataType::Time:
      { int32_t v; std::memcpy(&v, p, 4); return v; }
    case TTarnexDataType::LargeInt: { int64_t v; std::memcpy(&v, p, 8); return v; }
    case TTarnexDataType::Byte: { uint8_t v; std::memcpy(&v, p, 1); return v; }
    case TTarnexDataType::Word: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case TTarnexDataType::Cardinal: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    case TTarnexDataType::Boolean: { int16_t v; std::memcpy(&v, p, 2); return v; }
    default: return 0;
  }
}

long double ReadFloat(const void* p, TTarnexDataType t) {
  switch (t) {
    case TTarnexDataType::Single: { float v; std::memcpy(&v, p, 4); return v; }
    case TTarnexDataType::Double: case TTarnexDataType::Currency: { double v; std::memcpy(&v, p, 8); return v; }
    case TTarnexDataType::Extended: return ReadExtended(p);
    default: return 0;
  }
}

// Date and Time share Integer's range; every non-integer type gives false, so MakeIntValue refuses
// it with a range error.
bool IntInRange(int64_t v, TTarnexDataType t) {
  switch (t) {
    case TTarnexDataType::ShortInt: return v >= -128 && v <= 127;
    case TTarnexDataType::SmallInt: return v >= -32768 && v <= 32767;
    case TTarnexDataType::Integer: case TTarnexDataType::Date: case TTarnexDataType::Time:
      return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
    case TTarnexDataType::LargeInt: return true;
    case TTarnexDataType::Byte: return v >= 0 && v <= 255;
    case TTarnexDataType::Word: return v >= 0 && v <= 65535;
    case TTarnexDataType::Cardinal: return v >= 0 && v <= 4294967295LL;
    default: return false;
  }
}

// Keeps only the low bytes of `v`: signed and unsigned types of one width share a case because
// their bit patterns agree, e.g. -1 written as Byte is 0xFF. Callers check the range first.
void WriteInt(void* p, TTarnexDataType t, int64_t v) {
  switch (t) {
    case TTarnexDataType::ShortInt: case TTarnexDataType::Byte: { uint8_t b = static_cast<uint8_t>(v); std::memcpy(p, &b, 1); break; }
    case TTarnexDataType::SmallInt: case TTarnexDataType::Word: case TTarnexDataType::Boolean:
      { uint16_t w = static_cast<uint16_t>(v); std::memcpy(p, &w, 2); break; }
    case TTarnexDataType::Integer: case TTarnexDataType::Cardinal: case TTarnexDataType::Date: case TTarnexDataType::Time:
      { uint32_t d = static_cast<uint32_t>(v); std::memcpy(p, &d, 4); break; }
    case TTarnexDataType::LargeInt: { uint64_t q = static_cast<uint64_t>(v); std::memcpy(p, &q, 8); break; }
    default: break;
  }
}

// Currency is stored as an 8-byte double; narrowing to float or double rounds through static_cast,
// and CheckFloatRange catches finite values beyond the target's range before this.
void WriteFloat(void* p, TTarnexDataType t, long double v) {
  switch (t) {
    case TTarnexDataType::Single: { float f = static_cast<float>(v); std::memcpy(p, &f, 4); break; }
    case TTarnexDataType::Double: case TTarnexDataType::Currency: { double d = static_cast<double>(v); std::memcpy(p, &d, 8); break; }
    case TTarnexDataType::Extended: WriteExtended(p, v); break;
    default: break;
  }
}

// Relies on ShortInt through Cardinal being consecutive codes (5 to 11, as in the common-type
// table's row order).
bool IsIntType(TTarnexDataType t) { return t >= TTarnexDataType::ShortInt && t <= TTarnexDataType::Cardinal; }
bool IsFloatType(TTarnexDataType t) {
  return t == TTarnexDataType::Single || t == TTarnexDataType::Double || t == TTarnexDataType::Extended;
}

// Any failure of the memory manager is reported as 30054, whatever it threw.
void* NewBuffer(int32_t size) {
  try {
    return MemoryManager().GetMem(size);
  } catch (...) {
    throw ETarnexException(30054, TarnexConsts::SCannotCopyData);
  }
}

// Sets `size` to the type's fixed width and copies exactly that many bytes from `bytes`, which
// must hold at least that many.
void* MakeFixed(TTarnexDataType t, const void* bytes, int32_t& size) {
  size = FixedSize(t);
  void* p = NewBuffer(size);
  std::memcpy(p, bytes, static_cast<size_t>(size));
  return p;
}

// Empty text gives no buffer and size 0, which the holder reads as null. Otherwise the terminator
// is stored and counted, so "abc" takes 4 bytes; the length limit keeps that count within one
// memory block.
void* MakeNarrow(const std::string& s, int32_t& size) {
  size = 0;
  if (s.empty()) return nullptr;
  if (s.size() >= static_cast<size_t>(TTarnexMemoryManager::MaxBlockSize))
    throw ETarnexException(30054, TarnexConsts::SCannotCopyData);
  int32_t n = static_cast<int32_t>(s.size()) + 1;
  void* p = NewBuffer(n);
  std::memcpy(p, s.data(), s.size());
  static_cast<char*>(p)[s.size()] = '\0';
  size = n;
  return p;
}

// The size is in bytes and includes a 2-byte terminator: "ab" takes 6 bytes.
void* MakeWide(const std::u16string& s, int32_t& size) {
  size = 0;
  if (s.empty()) return nullptr;
  if (s.size() >= static_cast<size_t>(TTarnexMemoryManager::MaxBlockSize / 2))
    throw ETarnexException(30054, TarnexConsts::SCannotCopyData);
  int32_t n = (static_cast<int32_t>(s.size()) + 1) * 2;
  void* p = NewBuffer(n);
  std::memcpy(p, s.data(), s.size() * 2);
  std::memset(static_cast<uint8_t*>(p) + s.size() * 2, 0, 2);
  size = n;
  return p;
}

// A wide target gets the 8-bit text read as Windows-1252 and widened to UTF-16; every other target
// keeps the bytes as they are.
void* MakeText(TTarnexDataType target, const std::string& s, int32_t& size) {
  if (IsWideTextType(target)) return MakeWide(Cp1252ToUtf16(s), size);
  return MakeNarrow(s, size);
}

// The range check comes before the write, so 300 into Byte raises ERangeError instead of storing
// 44; ConvertRaw then reports it as 30051.
void* MakeIntValue(TTarnexDataType target, int64_t v, int32_t& size) {
  if (!IntInRange(v, target)) throw ERangeError();
  uint8_t bytes[8] = {};
  WriteInt(bytes, target, v);
  return MakeFixed(target, bytes, size);
}

// A finite value beyond the largest finite value of a narrower target would become infinity:
// it is a range error, as an integer outside its target's range is. Infinities and NaN are
// carried over as they are.
void CheckFloatRange(TTarnexDataType target, long double v) {
  long double largest;
  switch (target) {
    case TTarnexDataType::Single: largest = std::numeric_limits<float>::max(); break;
    case TTarnexDataType::Double: case TTarnexDataType::Currency: largest = std::numeric_limits<double>::max(); break;
    default: return;
  }
  if (std::isfinite(v) && std::fabs(v) > largest) throw ERangeError();
}

// 16 bytes leave room for Extended's 10; CheckFloatRange runs first so an overflow never reaches
// WriteFloat.
void* MakeFloatValue(TTarnexDataType target, long double v, int32_t& size) {
  CheckFloatRange(target, v);
  uint8_t bytes[16] = {};
  WriteFloat(bytes, target, v);
  return MakeFixed(target, bytes, size);
}

// Both halves must fit 32 bits; the milliseconds are not folded into days here, so callers pass a
// value below one day.
void* MakeDateTimeValue(int64_t day, int64_t ms, int32_t& size) {
  if (!IntInRange(day, TTarnexDataType::Integer) || !IntInRange(ms, TTarnexDataType::Integer)) throw ERangeError();
  uint8_t bytes[8];
  WriteDateTime(bytes, TTarnexDateTime{static_cast<int32_t>(day), static_cast<int32_t>(ms)});
  return MakeFixed(TTarnexDataType::DateTime, bytes, size);
}

// True is stored as -1, all 16 bits set, and false as 0; readers treat any nonzero value as true.
void* MakeBooleanValue(bool b, int32_t& size) {
  uint8_t bytes[2];
  WriteInt(bytes, TTarnexDataType::Boolean, b ? -1 : 0);
  return MakeFixed(TTarnexDataType::Boolean, bytes, size);
}

// Truncates toward zero; NaN, infinities and values outside the target raise the range error.
int64_t TruncChecked(long double x, TTarnexDataType target) {
  // The open bounds -2^63-1 and 2^63 ensure trunc(x) fits int64 before the cast. Example: 3.9 into
  // Byte gives 3, -0.5 gives 0, and 256.0 passes here but fails the target range below.
  if (std::isnan(x) || !(x > -9223372036854775809.0L && x < 9223372036854775808.0L)) throw ERangeError();
  int64_t v = static_cast<int64_t>(std::trunc(x));
  if (!IntInRange(v, target)) throw ERangeError();
  return v;
}

// Memo, WideMemo and BLOB are left out, so numbers, dates and Booleans have no rule into them and
// ConvertRaw reports noRule.
bool IsPlainTextTarget(TTarnexDataType t) {
  return t == TTarnexDataType::Char || t == TTarnexDataType::WideChar || t == TTarnexDataType::Varchar ||
         t == TTarnexDataType::WideVarchar;
}

// The float parse reads '.' as the decimal separator whatever the locale; the process-wide
// settings are left alone.
const TFormatSettings& DotSettings() {
  // Built once on first use; a function-local static is initialised only once even with several
  // threads.
  static const TFormatSettings settings = [] {
    TFormatSettings s = TFormatSettings::EnUS();
    s.DecimalSeparator = '.';
    return s;
  }();
  return settings;
}

// Rules for a text source (8-bit text in `s`).
void* ConvertFromText(const std::string& s, TTarnexDataType to, int32_t& size, bool& noRule) {
  // Text targets copy the text, widening it for wide ones; only the default case sets noRule.
  if (IsNarrowText(to) || IsWideTextType(to)) return MakeText(to, s, size);
  switch (to) {
    case TTarnexDataType::ShortInt: case TTarnexDataType::SmallInt: case TTarnexDataType::Integer:
    case TTarnexDataType::Byte: case TTarnexDataType::Word: case TTarnexDataType::Cardinal:
      // StrToInt parses into 32 bits and MakeIntValue then checks the narrower target, so "300"
      // into Byte parses and then fails the range check.
      return MakeIntValue(to, StrToInt(s), size);
    case TTarnexDataType::LargeInt: return MakeIntValue(to, StrToInt64(s), size);
    case TTarnexDataType::Single: case TTarnexDataType::Double: case TTarnexDataType::Extended:
      return MakeFloatValue(to, StrToFloat(s, DotSettings()), size);
    case TTarnexDataType::Date: return MakeIntValue(to, DateTimeToDayNumber(StrToDate(s)), size);
    case TTarnexDataType::Time: return MakeIntValue(to, DateTimeToMilliseconds(StrToTime(s)), size);
    case TTarnexDataType::DateTime: {
      TDateTime x = StrToDateTime(s);
      return MakeDateTimeValue(DateTimeToDayNumber(x), DateTimeToMilliseconds(x), size);
    }
    case TTarnexDataType::Boolean: {
      std::string u = AnsiUpperCase(s);
      // Only "1" or "TRUE", in any letter case, gives true; any other text, "0" and "yes"
      // included, gives false and never fails.
      return MakeBooleanValue(u == "1" || u == "TRUE", size);
    }
    case TTarnexDataType::Currency: return MakeFloatValue(to, StrToCurr(s), size);
    default: noRule = true; return nullptr;
  }
}

// Rules for an integer value `v` of an integer, Date or Time source; `asDay`/`asMs` say which
// of the date/time targets take the number as it is.
void* ConvertFromInteger(int64_t v, TTarnexDataType to, int32_t& size, bool& noRule) {
  // The number reaches text as IntToStr writes it and becomes wide text when the target is wide.
  if (IsPlainTextTarget(to)) return MakeText(to, IntToStr(v), size);
  if (IsIntType(to)) return MakeIntValue(to, v, size);
  if (IsFloatType(to) || to == TTarnexDataType::Currency) return MakeFloatValue(to, static_cast<long double>(v), size);
  switch (to) {
    case TTarnexDataType::Date: case TTarnexDataType::Time: return MakeIntValue(to, v, size);
    // The number is taken as a day number with a time of 0.
    case TTarnexDataType::DateTime: return MakeDateTimeValue(v, 0, size);
    case TTarnexDataType::Boolean: return MakeBooleanValue(v != 0, size);
    default: noRule = true; return nullptr;
  }
}

// The Currency flag changes only the text form (CurrToStr) and refuses date and time targets;
// Single, Double and Extended share every other rule.
void* ConvertFromFloat(long double x, TTarnexDataType from, TTarnexDataType to, int32_t& size, bool& noRule) {
  bool currency = from == TTarnexDataType::Currency;
  if (IsPlainTextTarget(to))
    return MakeText(to, currency ? CurrToStr(static_cast<double>(x)) : FloatToStr(static_cast<double>(x)), size);
  // Truncates toward zero and then range-checks, so 2.7 to Byte gives 2 and -1.2 to Byte is a
  // range error.
  if (IsIntType(to)) return MakeIntValue(to, TruncChecked(x, to), size);
  if (IsFloatType(to) || to == TTarnexDataType::Currency) return MakeFloatValue(to, x, size);
  if (to == TTarnexDataType::Boolean) return MakeBooleanValue(x != 0, size);
  if (currency) { noRule = true; return nullptr; }
  switch (to) {
    case TTarnexDataType::Date: return MakeIntValue(to, TruncChecked(x, TTarnexDataType::Integer), size);
    // The whole value is a millisecond count reduced modulo one day; C++'s % keeps the dividend's
    // sign, so 90000000.0 gives 3600000 and -1000.0 stays -1000.
    case TTarnexDataType::Time: return MakeIntValue(to, TruncChecked(x, TTarnexDataType::LargeInt) % 86400000, size);
    case TTarnexDataType::DateTime: {
      int64_t day = TruncChecked(x, TTarnexDataType::Integer);
      // The integer part is the day and the fraction is scaled to milliseconds and truncated: 2.75
      // gives day 2 and 64800000 ms, -1.25 gives day -1 and -21600000 ms.
      long double frac = x - std::trunc(x);
      return MakeDateTimeValue(day, static_cast<int64_t>(std::trunc(frac * 86400000.0L)), size);
    }
    default: noRule = true; return nullptr;
  }
}

void* ConvertFromDate(int32_t day, TTarnexDataType to, int32_t& size, bool& noRule) {
  // Numeric targets get the bare day number through the integer rules.
  if (IsPlainTextTarget(to)) return MakeText(to, DateToStr(DayNumberToDateTime(day, 0)), size);
  if (IsIntType(to) || IsFloatType(to) || to == TTarnexDataType::Currency) return ConvertFromInteger(day, to, size, noRule);
  switch (to) {
    // The day number is taken as a millisecond count modulo one day.
    case TTarnexDataType::Time: return MakeIntValue(to, day % 86400000, size);
    case TTarnexDataType::DateTime: return MakeDateTimeValue(day, 0, size);
    // Day 0 and every later day give true; only a negative day number gives false.
    case TTarnexDataType::Boolean: return MakeBooleanValue(day >= 0, size);
    default: noRule = true; return nullptr;
  }
}

void* ConvertFromTime(int32_t ms, TTarnexDataType to, int32_t& size, bool& noRule) {
  if (IsPlainTextTarget(to)) {
    size = 0;
    if (ms == 0) return nullptr;  // midnight has no text: the conversion gives no value
    return MakeText(to, TimeToStr(DayNumberToDateTime(DateDelta, ms)), size);
  }
  // Numeric targets receive the millisecond count, e.g. 12:00 becomes 43200000.
  if (IsIntType(to) || IsFloatType(to) || to == TTarnexDataType::Currency) return ConvertFromInteger(ms, to, size, noRule);
  switch (to) {
    // The millisecond count is taken as it is as a day number.
    case TTarnexDataType::Date: return MakeIntValue(to, ms, size);
    // A time of day without a date becomes that time on the platform's day zero (1899-12-30),
    // as a platform date value holding only a time does.
    case TTarnexDataType::DateTime: return MakeDateTimeValue(DateDelta, ms, size);
    case TTarnexDataType::Boolean: return MakeBooleanValue(ms != 0, size);
    default: noRule = true; return nullptr;
  }
}

void* ConvertFromDateTime(const TTarnexDateTime& v, TTarnexDataType to, int32_t& size, bool& noRule) {
  if (IsPlainTextTarget(to)) return MakeText(to, DateTimeToStr(DayNumberToDateTime(v.Date, v.Time)), size);
  // Integer targets get only the day number, and the time of day is dropped.
  if (IsIntType(to)) return MakeIntValue(to, v.Date, size);
  // Day plus the fraction of a day: day 2 with 43200000 ms gives 2.5.
  if (IsFloatType(to)) return MakeFloatValue(to, v.Date + static_cast<long double>(v.Time) / 86400000.0L, size);
  switch (to) {
    case TTarnexDataType::Date: return MakeIntValue(to, v.Date, size);
    case TTarnexDataType::Time: return MakeIntValue(to, v.Time, size);
    default: noRule = true; return nullptr;
  }
}

void* ConvertFromBoolean(bool b, TTarnexDataType to, int32_t& size, bool& noRule) {
  // Numbers get 1 for true, not the -1 the Boolean buffer stores.
  if (IsPlainTextTarget(to)) return MakeText(to, BoolToStr(b, true), size);
  if (IsIntType(to)) return MakeIntValue(to, b ? 1 : 0, size);
  if (IsFloatType(to)) return MakeFloatValue(to, b ? 1 : 0, size);
  noRule = true;
  return nullptr;
}

ETarnexException CastError(int32_t code, TTarnexDataType from, TTarnexDataType to) {
  return ETarnexException(code, TarnexConsts::SCannotCastFrom, {DataTypeName(from), DataTypeName(to)});
}

// Returns a new buffer the caller owns, and sets `size` to its byte count. A null result means no
// rule when noRule is set, and otherwise a conversion that has no value (empty text, midnight to
// text). Any exception inside, whether parse, range or memory, becomes 30051 naming both types.
void* ConvertRaw(const void* source, int32_t sourceSize, TTarnexDataType from, TTarnexDataType to,
                 int32_t& size, bool& noRule) {
  noRule = false;
  size = 0;
  // The byte types, Unknown and codes above the type count never convert, not even to themselves.
  if (from == TTarnexDataType::Unknown || to == TTarnexDataType::Unknown || IsBytes(from) || IsBytes(to) ||
      static_cast<int>(from) > TarnexDataTypeCount || static_cast<int>(to) > TarnexDataTypeCount) {
    noRule = true;
    return nullptr;
  }
  try {
    // A negative sourceSize reads the text up to its terminator; a positive one bounds the read to
    // the buffer.
    if (IsNarrowText(from)) return ConvertFromText(ReadNarrow(source, sourceSize), to, size, noRule);
    if (IsWideTextType(from)) {
      std::u16string w = ReadWide(source, sourceSize);
      // Wide to wide copies the UTF-16 units unchanged, with no round trip through 8-bit text.
      if (IsWideTextType(to)) return MakeWide(w, size);
      const std::string narrow = Utf16ToCp1252(w);
      // Narrow text holds Windows-1252 only: a character outside it is refused, never stored
      // as '?'.
      if (IsNarrowText(to) && Cp1252ToUtf16(narrow) != w) throw EConvertError("character outside Windows-1252");
      return ConvertFromText(narrow, to, size, noRule);
    }
    // Only fixed-width types reach here, since text was handled above and byte types were refused,
    // so an exact copy of FixedSize bytes is right.
    if (from == to) return MakeFixed(to, source, size);
    if (IsIntType(from)) return ConvertFromInteger(ReadInt(source, from), to, size, noRule);
    if (IsFloatType(from) || from == TTarnexDataType::Currency)
      return ConvertFromFloat(ReadFloat(source, from), from, to, size, noRule);
    switch (from) {
      case TTarnexDataType::Date: return ConvertFromDate(static_cast<int32_t>(ReadInt(source, from)), to, size, noRule);
      case TTarnexDataType::Time: return ConvertFromTime(static_cast<int32_t>(ReadInt(source, from)), to, size, noRule);
      case TTarnexDataType::DateTime: return ConvertFromDateTime(ReadDateTime(source), to, size, noRule);
      case TTarnexDataType::Boolean: return ConvertFromBoolean(ReadInt(source, from) != 0, to, size, noRule);
      default: noRule = true; return nullptr;
    }
  } catch (...) {
    throw CastError(30051, from, to);
  }
}

// Both null outcomes of ConvertRaw, no rule and no value, become 30052, so a successful call
// always returns a buffer.
void* ConvertChecked(const void* source, int32_t sourceSize, TTarnexDataType from, TTarnexDataType to, int32_t& size) {
  bool noRule = false;
  void* p = ConvertRaw(source, sourceSize, from, to, size, noRule);
  if (p == nullptr) throw CastError(30052, from, to);
  return p;
}

// Wide text as the collation reads it: 16-bit units at an even address. Text in a record or an
// index key sits wherever the layout puts it, often at an odd address; such text is copied
// (up to its terminator, or `length` units when that is not negative) into aligned storage,
// on the stack when it is short, since this runs for every key comparison.
class TAlignedWideText {
public:
  // Aligned text is used in place with the caller's length, so it must outlive this object;
  // unaligned text is counted up to its terminator or `length`, then copied.
  TAlignedWideText(const void* text, int32_t length) {
    if (reinterpret_cast<uintptr_t>(text) % alignof(char16_t) == 0) {
      Text_ = static_cast<const char16_t*>(text);
      Length_ = length;
      return;
    }
    const auto* bytes = static_cast<const uint8_t*>(text);
    int32_t n = 0;
    for (char16_t unit; length < 0 || n < length; ++n) {
      std::memcpy(&unit, bytes + 2 * static_cast<size_t>(n), sizeof(unit));
      if (unit == 0) break;
    }
    // Up to kSmall units stay in the inline array and longer text goes to Large_. The copy carries
    // no terminator, which is why Length_ becomes the counted unit count and is never negative
    // after a copy.
    char16_t* out = Small_;
    if (n > kSmall) {
      Large_.resize(static_cast<size_t>(n));
      out = Large_.data();
    }
    std::memcpy(out, bytes, 2 * static_cast<size_t>(n));
    Text_ = out;
    Length_ = n;
  }
  const char16_t* Text() const { return Text_; }  // the caller's text, Small_ or Large_
  int32_t Length() const { return Length_; }       // in units; negative: up to the terminator

private:
  static constexpr int32_t kSmall = 128;
  char16_t Small_[kSmall];          // the copy of a short unaligned text
  std::u16string Large_;            // the copy of a longer one
  const char16_t* Text_ = nullptr;  // not owned
  int32_t Length_ = -1;
};

// Returns one of the TarnexCompare constants; `length` limits text compares only and is passed for
// both sides, with -1 reading each text up to its terminator.
int32_t CompareSameType(const void* b1, const void* b2, TTarnexDataType t, uint32_t locale, bool ignoreCase,
                        int32_t length) {
  auto order = [](auto a, auto b) -> int32_t {
    return a < b ? TarnexCompareLess : (b < a ? TarnexCompareGreater : TarnexCompareEqual);
  };
  // SORT_STRINGSORT makes the collation treat hyphens and apostrophes as ordinary symbols instead
  // of ignoring them.
  uint32_t flags = SORT_STRINGSORT | (ignoreCase ? NORM_IGNORECASE : 0u);
  switch (t) {
    case TTarnexDataType::Char: case TTarnexDataType::Varchar: {
      // CompareString returns 1, 2 or 3 for less, equal and greater, and 0 on failure; anything
      // outside 1..3 is raised as 30045 with the code it returned.
      int r = CompareStringA(locale, flags, static_cast<const char*>(b1), length, static_cast<const char*>(b2), length);
      if (r < CSTR_LESS_THAN || r > CSTR_GREATER_THAN) throw ETarnexException(30045, TarnexConsts::SUnknownReturnCode, {r});
      return r == CSTR_LESS_THAN ? TarnexCompareLess : (r == CSTR_EQUAL ? TarnexCompareEqual : TarnexCompareGreater);
    }
    case TTarnexDataType::WideChar: case TTarnexDataType::WideVarchar: {
      const TAlignedWideText w1(b1, length), w2(b2, length);
      int r = CompareStringW(locale, flags, w1.Text(), w1.Length(), w2.Text(), w2.Length());
      if (r < CSTR_LESS_THAN || r > CSTR_GREATER_THAN) throw ETarnexException(30046, TarnexConsts::SUnknownReturnCode, {r});
      return r == CSTR_LESS_THAN ? TarnexCompareLess : (r == CSTR_EQUAL ? TarnexCompareEqual : TarnexCompareGreater);
    }
    case TTarnexDataType::ShortInt: case TTarnexDataType::SmallInt: case TTarnexDataType::Integer:
    case TTarnexDataType::LargeInt: case TTarnexDataType::Byte: case TTarnexDataType::Word:
    case TTarnexDataType::Cardinal: case TTarnexDataType::Date: case TTarnexDataType::Time:
      // Compared as int64 after ReadInt's extension, so Cardinal 4294967295 orders above 0, and
      // Date and Time order by their plain numbers.
      return order(ReadInt(b1, t), ReadInt(b2, t));
    case TTarnexDataType::DateTime: {
      TTarnexDateTime a = ReadDateTime(b1), b = ReadDateTime(b2);
      int32_t r = order(a.Date, b.Date);
      // The day decides first, and only equal days compare their milliseconds.
      return r != TarnexCompareEqual ? r : order(a.Time, b.Time);
    }
    case TTarnexDataType::Single: case TTarnexDataType::Double: case TTarnexDataType::Extended:
    case TTarnexDataType::Currency:
      return order(ReadFloat(b1, t), ReadFloat(b2, t));  // NaN is neither less nor greater: equal
    case TTarnexDataType::Boolean:
      // Any nonzero value is true and false orders before true.
      return order(ReadInt(b1, t) != 0, ReadInt(b2, t) != 0);
    default:
      throw ETarnexException(30047, TarnexConsts::SUnknownDataType, {DataTypeName(t)});
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TTarnexFieldType CommonFieldType(TTarnexFieldType a, TTarnexFieldType b) {
  // Whatever extra detail a field type carries is kept when one side's data type already is the
  // common one. Only when neither matches is a field type made from the common data type.
  TTarnexDataType da = FieldTypeToDataType(a);
  TTarnexDataType db = FieldTypeToDataType(b);
  TTarnexDataType common = CommonDataType(da, db);
  if (da == common) return a;
  if (db == common) return b;
  return DataTypeToFieldType(common);
}

// What `source` points at depends on the type: a std::string for narrow text and the byte types, a
// std::u16string for wide text, and the raw bytes otherwise. Empty text or bytes leave `buffer`
// null with size 0.
void MakeValueBuffer(TTarnexDataType dataType, const void* source, void*& buffer, int32_t& size) {
  buffer = nullptr;
  size = 0;
  if (IsNarrowText(dataType)) {
    buffer = MakeNarrow(*static_cast<const std::string*>(source), size);
  } else if (IsWideTextType(dataType)) {
    buffer = MakeWide(*static_cast<const std::u16string*>(source), size);
  } else if (IsBytes(dataType)) {
    const std::string& s = *static_cast<const std::string*>(source);
    // Byte values carry no terminator, so the buffer is exactly the length of the value and may
    // reach MaxBlockSize, one more than text may.
    if (s.empty()) return;
    if (s.size() > static_cast<size_t>(TTarnexMemoryManager::MaxBlockSize))
      throw ETarnexException(30054, TarnexConsts::SCannotCopyData);
    int32_t n = static_cast<int32_t>(s.size());
    buffer = NewBuffer(n);
    std::memcpy(buffer, s.data(), s.size());
    size = n;
  } else {
    int32_t n = DataTypeSize(dataType, 0);  // 30050 for Unknown and codes above 24
    buffer = NewBuffer(n);
    std::memcpy(buffer, source, static_cast<size_t>(n));
    size = n;
  }
}

void* ConvertValue(const void* source, TTarnexDataType fromType, TTarnexDataType toType, int32_t& size) {
  // A source size of -1 reads text up to its terminator, while fixed types are read at their own
  // width.
  return ConvertChecked(source, -1, fromType, toType, size);
}

// The null flags come in the order isNull2 then isNull1, and nulls are settled before any type is
// looked at, so a null side never raises a type error. A type2 of Unknown means both sides share
// type1.
int32_t CompareValues(const void* buffer1, const void* buffer2, TTarnexDataType type1, uint32_t locale,
                      bool ignoreCase, int32_t length, bool isNull2, bool isNull1, TTarnexDataType type2) {
  if (type2 == TTarnexDataType::Unknown) type2 = type1;
  if (isNull1 && isNull2) return TarnexCompareBothNull;
  if (isNull1) return TarnexCompareFirstNull;
  if (isNull2) return TarnexCompareSecondNull;
  if (type1 == type2) return CompareSameType(buffer1, buffer2, type1, locale, ignoreCase, length);

  // Each side is converted to the common type, e.g. Integer against Cardinal is compared as
  // LargeInt.
  TTarnexDataType common = CommonDataType(type1, type2);
  if (common == TTarnexDataType::Unknown)
    throw ETarnexException(30044, TarnexConsts::SCannotCompareIncompatibleDataTypes,
                           {DataTypeName(type1), DataTypeName(type2)});
  TValueBuffer temp1, temp2;
  // A side already in the common type is read in place; a converted side is owned by its
  // TValueBuffer and freed when this function returns or throws.
  auto side = [&](const void* buffer, TTarnexDataType type, TValueBuffer& temp) -> const void* {
    if (type == common) return buffer;
    bool noRule = false;
    int32_t size = 0;
    temp.Ptr = ConvertRaw(buffer, -1, type, common, size, noRule);
    if (noRule) throw ETarnexException(30052, TarnexConsts::SCannotCastFrom, {DataTypeName(type), DataTypeName(common)});
    // A conversion that gives no value leaves nothing to compare and is reported as a null value.
    if (temp.Ptr == nullptr) throw ETarnexException(30140, TarnexConsts::SValueNull);
    return temp.Ptr;
  };
  const void* a = side(buffer1, type1, temp1);
  const void* b = side(buffer2, type2, temp2);
  // `length` is still applied only if the common type is text.
  return CompareSameType(a, b, common, locale, ignoreCase, length);
}

int32_t CompareValuesSigned(const void* buffer1, const void* buffer2, TTarnexDataType type1, uint32_t locale,
                            bool ignoreCase, int32_t length, bool isNull2, bool isNull1, TTarnexDataType type2) {
  // Nulls sort first: a null first value gives -1, a null second value 1, and two nulls 0.
  switch (CompareValues(buffer1, buffer2, type1, locale, ignoreCase, length, isNull2, isNull1, type2)) {
    case TarnexCompareLess: case TarnexCompareFirstNull: return -1;
    case TarnexCompareGreater: case TarnexCompareSecondNull: return 1;
    default: return 0;
  }
}

// The codes 1..24 index rows and columns, and a 0 entry, such as any pair with BLOB or a byte
// type, means no common type. The left operand picks the row, so look a pair up in its own order.
// Example: Integer (7) with Cardinal (11) reads Table[6][10] = 8, LargeInt, the smallest type
// holding both ranges.
TTarnexDataType CommonDataType(TTarnexDataType left, TTarnexDataType right) {
  // Row = left operand, column = right operand, codes 1..24.
  static constexpr uint8_t Table[24][24] = {
    { 1,  2,  3,  4,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1, 15, 16, 17,  0,  1,  2,  1,  1,  0,  0},  // Char
    { 2,  2,  2,  4,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2, 15, 16, 17,  0,  1,  2,  2,  2,  0,  0},  // WideChar
    { 3,  2,  3,  4,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3, 15, 16, 17,  0,  1,  2,  3,  3,  0,  0},  // Varchar
    { 4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4, 15, 16, 17,  0,  1,  2,  4,  4,  0,  0},  // WideVarchar
    { 1,  2,  3,  4,  5,  6,  7,  8,  6, 10, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0,  5, 22,  0,  0},  // ShortInt
    { 1,  2,  3,  4,  6,  6,  7,  8,  6, 10, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0,  6, 22,  0,  0},  // SmallInt
    { 1,  2,  3,  4,  7,  7,  7,  8,  7,  7,  8, 12, 13, 14, 15, 16, 17,  0,  0,  0,  7, 22,  0,  0},  // Integer
    { 1,  2,  3,  4,  8,  8,  8,  8,  8,  8,  8, 12, 13, 14, 15, 16, 17,  0,  0,  0,  8, 22,  0,  0},  // LargeInt
    { 1,  2,  3,  4,  6,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0,  9, 22,  0,  0},  // Byte
    { 1,  2,  3,  4,  7,  7,  7,  8, 10, 10, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0, 10, 22,  0,  0},  // Word
    { 1,  2,  3,  4,  8,  8,  8,  8, 11, 11, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0, 11, 22,  0,  0},  // Cardinal
    { 1,  2,  3,  4, 12, 12, 12, 12, 12, 12, 12, 12, 13, 14, 15, 16, 17,  0,  0,  0, 12, 22,  0,  0},  // Single
    { 1,  2,  3,  4, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 15, 16, 17,  0,  0,  0, 13, 22,  0,  0},  // Double
    { 1,  2,  3,  4, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15, 16, 17,  0,  0,  0, 14, 22,  0,  0},  // Extended
    {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 17, 17,  0,  0,  0,  0,  0,  0,  0},  // Date
    {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17,  0,  0,  0,  0,  0,  0,  0},  // Time
    {17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17,  0,  0,  0,  0,  0,  0,  0},  // DateTime
    { 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0},  // BLOB
    { 1,  2,  3,  4,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 19, 20,  0,  0,  0,  0},  // Memo
    { 2,  2,  4,  4,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 20, 20,  0,  0,  0,  0},  // WideMemo
    { 1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14,  0,  0,  0,  0,  0,  0, 21,  0,  0,  0},  // Boolean
    { 1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14,  0,  0,  0,  0,  0,  0,  0, 22,  0,  0},  // Currency
    { 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0},  // Bytes
    { 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0},  // VarBytes
  };
  int l = static_cast<int>(left), r = static_cast<int>(right);
  // Codes outside 1..TarnexDataTypeCount, Unknown among them, have no common type with anything.
  if (l < 1 || l > TarnexDataTypeCount || r < 1 || r > TarnexDataTypeCount) return TTarnexDataType::Unknown;
  return static_cast<TTarnexDataType>(Table[l - 1][r - 1]);
}

// ---------------------------------------------------------------------------------------------
// LIKE

namespace {

// Identical units match at once; otherwise the collation compares the single characters, which
// lets NORM_IGNORECASE match 'a' with 'A'.
bool SameChar(const char& p, const char& t, uint32_t flags) {
  if (p == t) return true;
  // The user's default locale is used here, whatever locale CompareValues is given elsewhere.
  return CompareStringA(LOCALE_USER_DEFAULT, flags, &p, 1, &t, 1) == CSTR_EQUAL;
}

bool SameChar(const char16_t& p, const char16_t& t, uint32_t flags) {
  if (p == t) return true;
  return CompareStringW(LOCALE_USER_DEFAULT, flags, &p, 1, &t, 1) == CSTR_EQUAL;
}

// Matches text against pattern position by position: a remaining pattern of exactly "%" matches
// whatever text remains; an exhausted text matches only an exhausted pattern; a "%" followed by
// more lets the rest start at any remaining character; "_" matches any character; any other
// character matches when the collation calls the two equal. The pattern positions still alive
// are carried along the text together, one flag each, with no recursion. Every way to the end
// of the pattern passes each "%", and a "%" once alive stays alive, so the positions before the
// last alive "%" add nothing and are dropped: the work per character is bounded by the pattern
// between two "%", whatever the number of "%".
template <class CharT>
bool Like(std::basic_string_view<CharT> text, std::basic_string_view<CharT> pattern, bool ignoreCase) {
  const uint32_t flags = SORT_STRINGSORT | (ignoreCase ? NORM_IGNORECASE : 0u);
  const size_t m = pattern.size();
  // True for the pattern's last position when it holds "%", which matches whatever text is left.
  const auto finalPercent = [&](size_t pi) { return pi + 1 == m && pattern[pi] == CharT('%'); };
  // Two rows of flags; short patterns keep them on the stack.
  uint8_t local[2 * 65];
  std::vector<uint8_t> heap;
  // Each row has m+1 flags; index m means the whole pattern has been consumed. Patterns of up to
  // 64 characters fit the 130 stack bytes.
  uint8_t* alive = local;
  if (m + 1 > 65) {
    heap.resize(2 * (m + 1));
    alive = heap.data();
  }
  uint8_t* next = alive + m + 1;
  std::fill(alive, alive + 2 * (m + 1), 0);
  // Before any text is read, only pattern position 0 is alive.
  alive[0] = 1;
  size_t low = 0, high = 0;  // every alive position lies in [low, high]
  for (size_t ti = 0; ti < text.size(); ++ti) {
    // A "%" may also let the rest of the pattern start here, while text remains.
    for (size_t pi = low; pi <= high && pi < m; ++pi)
      if (alive[pi] && pattern[pi] == CharT('%')) {
        // A trailing "%" that is alive matches whatever text is left, so the answer is known
        // without reading further.
        if (finalPercent(pi)) return true;
        low = pi;
        alive[pi + 1] = 1;
        high = std::max(high, pi + 1);
      }
    // nextLow starts above any reachable position, so nextLow > nextHigh after the loop means no
    // position survived this character.
    size_t nextLow = m + 1, nextHigh = 0;
    for (size_t pi = low; pi <= high && pi < m; ++pi) {
      if (!alive[pi]) continue;
      const CharT c = pattern[pi];
      size_t to;
      if (c == CharT('%')) {
        // "%" takes this character and stays put, so it can take any number more.
        to = pi;  // the rest starts at a later character
      } else if (c == CharT('_') || SameChar(c, text[ti], flags)) {
        to = pi + 1;
      } else {
        continue;
      }
      next[to] = 1;
      nextLow = std::min(nextLow, to);
      nextHigh = std::max(nextHigh, to);
    }
    // With no position alive, no later text can revive one, so the match fails at once.
    if (nextLow > nextHigh) return false;
    // Only [low, high] was ever set in this row, so clearing that range leaves it all zero before
    // it becomes the next row; the step above relies on the next row starting empty.
    std::fill(alive + low, alive + high + 1, 0);
    std::swap(alive, next);
    low = nextLow;
    high = nextHigh;
  }
  // After the last character the text matches if the pattern is consumed or only a final "%"
  // remains; empty text against "%" or against an empty pattern also matches here.
  for (size_t pi = low; pi <= high; ++pi)
    if (alive[pi] && (pi == m || finalPercent(pi))) return true;
  return false;
}

}  // namespace

bool LikeMatch(std::string_view text, std::string_view pattern, bool ignoreCase) {
  return Like<char>(text, pattern, ignoreCase);
}

// Each UTF-16 unit is one position, so "_" matches one unit and a surrogate pair takes two.
bool LikeMatchW(std::u16string_view text, std::u16string_view pattern, bool ignoreCase) {
  return Like<char16_t>(text, pattern, ignoreCase);
}

// ---------------------------------------------------------------------------------------------
// TTarnexVariant

namespace {

// The enumerator order indexes OpText and OpCode in Arithmetic, so it must stay Add, Multiply,
// Divide.
enum class TArithOp { Add, Multiply, Divide };

bool IsCheckedIntType(TTarnexDataType t) {
  return t == TTarnexDataType::ShortInt || t == TTarnexDataType::SmallInt || t == TTarnexDataType::Byte ||
         t == TTarnexDataType::Word;
}

// Integer arithmetic of one type: 8- and 16-bit types range-checked, LargeInt refused past its
// range (30051: no wider type holds the result), the 32-bit ones wrapping.
int64_t IntOp(TArithOp op, TTarnexDataType t, int64_t a, int64_t b) {
  if (op == TArithOp::Divide) {
    // Integer division by zero raises EDivByZero for every integer type, Date and Time included.
    if (b == 0) throw EDivByZero();
    // The minimum divided by -1 is the only quotient beyond its width; every type other than
    // LargeInt is tested against the 32-bit minimum.
    if (b == -1 && ((t == TTarnexDataType::LargeInt && a == std::numeric_limits<int64_t>::min()) ||
                    (t != TTarnexDataType::LargeInt && a == std::numeric_limits<int32_t>::min())))
      throw EIntOverflow();
    // C++ division truncates toward zero: -7 / 2 gives -3.
    int64_t r = a / b;
    if (IsCheckedIntType(t) && !IntInRange(r, t)) throw ERangeError();
    return r;
  }
  if (IsCheckedIntType(t)) {
    // 8- and 16-bit operands cannot overflow int64, so the result is computed first and then
    // checked: Byte 200 + 100 = 300 raises ERangeError.
    int64_t r = op == TArithOp::Add ? a + b : a * b;
    if (!IntInRange(r, t)) throw ERangeError();
    return r;
  }
  if (t == TTarnexDataType::LargeInt) {
    int64_t r = 0;
    // The GCC/Clang builtins report 64-bit overflow without undefined behaviour.
    const bool overflow = op == TArithOp::Add ? __builtin_add_overflow(a, b, &r) : __builtin_mul_overflow(a, b, &r);
    if (overflow)
      throw ETarnexException(30051, "Integer overflow in numeric operator '%s'", {op == TArithOp::Add ? "+" : "*"});
    return r;
  }
  // Integer, Cardinal, Date and Time reach here and are computed modulo 2^32: Integer 2147483647 +
  // 1 gives -2147483648, and Cardinal reads the same bits as unsigned.
  uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  uint32_t r = op == TArithOp::Add ? ua + ub : ua * ub;
  return t == TTarnexDataType::Cardinal ? static_cast<int64_t>(r) : static_cast<int64_t>(static_cast<int32_t>(r));
}

long double FloatOp(TArithOp op, long double a, long double b) {
  switch (op) {
    case TArithOp::Add: return a + b;
    case TArithOp::Multiply: return a * b;
    case TArithOp::Divide: {
      if (b == 0) {
        // 0/0 and NaN/0 are invalid operations; any other value divided by zero is a zero divide.
        if (a == 0 || std::isnan(a)) throw EInvalidOp();
        throw EZeroDivide();
      }
      long double r = a / b;
      // A finite quotient that overflows to infinity raises EOverflow; an infinite dividend may
      // give infinity as it is.
      if (std::isinf(r) && !std::isinf(a)) throw EOverflow();
      return r;
    }
  }
  // No TArithOp enumerator reaches this line.
  return 0;
}

// Keeps the low 32 bits: 2^32 + 5 becomes 5.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Days and milliseconds are combined separately. Division goes through IntOp, so a divisor with a
// day or time of 0 raises EDivByZero.
TTarnexDateTime DateTimeOp(TArithOp op, const TTarnexDateTime& x, const TTarnexDateTime& y) {
  int64_t days = 0, ms = 0;
  switch (op) {
    case TArithOp::Add: days = int64_t{x.Date} + y.Date; ms = int64_t{x.Time} + y.Time; break;
    case TArithOp::Multiply: days = int64_t{x.Date} * y.Date; ms = int64_t{x.Time} * y.Time; break;
    case TArithOp::Divide:
      days = IntOp(op, TTarnexDataType::Integer, x.Date, y.Date);
      ms = IntOp(op, TTarnexDataType::Integer, x.Time, y.Time);
      break;
  }
  // Milliseconds of a whole day or more carry into days: day 1 with 80000000 ms plus 10000000 ms
  // gives 90000000 ms, so day 2 and 3600000 ms. A negative millisecond count is not carried.
  if (ms > 86399999) {
    days += ms / 86400000;
    ms %= 86400000;
  }
  return TTarnexDateTime{Wrap32(days), Wrap32(ms)};
}

// Text has arithmetic only when `text` is set, which Arithmetic does for Add alone, where it means
// concatenation.
bool HasArithmetic(TTarnexDataType t, bool text) {
  if (IsIntType(t) || IsFloatType(t)) return true;
  switch (t) {
    case TTarnexDataType::Currency: case TTarnexDataType::Date: case TTarnexDataType::Time:
    case TTarnexDataType::DateTime: case TTarnexDataType::Boolean:
      return true;
    default:
      return text && IsTextDataType(t);
  }
}

// `dest` is a std::string; a negative size reads up to the terminator.
void WriteVariantText8(void* dest, const void* src, int32_t size) {
  *static_cast<std::string*>(dest) = ReadNarrow(src, size);
}

}  // namespace

TTarnexVariant::TTarnexVariant(TTarnexDataType dataType) : DataType_(dataType) {}

TTarnexVariant::~TTarnexVariant() = default;

// Size and flag are reset before the buffer is freed, so the holder already reads as null if Free
// throws. NullFlag_ is 255 for null and 0 for a value.
void TTarnexVariant::ReleaseBuffer() {
  Size_ = 0;
  NullFlag_ = 255;
  Data_.Free();
}

// The new buffer's ownership passes to Data_; a null buffer leaves the holder null.
void TTarnexVariant::AdoptBuffer(TTarnexBlockPtr<void> buffer, int32_t size) {
  // The new value is taken even when releasing the old one reports an error.
  std::exception_ptr failure;
  try {
    ReleaseBuffer();
  } catch (...) {
    failure = std::current_exception();
  }
  Size_ = buffer != nullptr ? size : 0;
  NullFlag_ = buffer != nullptr ? 0 : 255;
  Data_.Own(std::move(buffer));
  // The release error is raised only after the holder is consistent with its new value.
  if (failure) std::rethrow_exception(failure);
}

// The holder keeps the given type but holds no value.
void TTarnexVariant::Clear(TTarnexDataType dataType) {
  DataType_ = dataType;
  ReleaseBuffer();
}

void TTarnexVariant::CheckNotNull() const {
  if (IsNull()) throw ETarnexException(30016, TarnexConsts::SValueNull);
}

// A size of 0 makes the holder null instead of keeping an empty buffer.
void TTarnexVariant::Resize(int32_t bytes) {
  if (bytes == 0) {
    SetNull();
    return;
  }
  if (Data_.Owns()) {
    Data_.Realloc(bytes, true);
  } else {
    TTarnexBlockPtr<void> p = MemoryManager().AllocOwnedMem<void>(bytes);
    if (Data_.Get() != nullptr) std::memcpy(p.get(), Data_.Get(), static_cast<size_t>(std::min(Size_, bytes)));
    Data_.Own(std::move(p));
  }
  Size_ = bytes;
  NullFlag_ = 0;
}

// With copy false the holder borrows the other's bytes without owning them, so those bytes must
// stay valid as long as this holder reads them.
void TTarnexVariant::Assign(const TTarnexVariant& other, bool copy) {
  if (&other == this) return;
  if (other.IsNull()) {
    Clear(other.DataType_);
    return;
  }
  // Both holders already share one buffer, so only the type and size are taken and nothing is
  // freed.
  if (other.Data_.Get() == Data_.Get()) {  // other already points at this buffer
    DataType_ = other.DataType_;
    Size_ = other.Size_;
    NullFlag_ = 0;
    return;
  }
  if (copy) {
    // The copy is built in a TValueBuffer first, so a failed allocation leaves this holder
    // unchanged.
    TValueBuffer p(NewBuffer(other.Size_));
    std::memcpy(p.Ptr, other.Data_.Get(), static_cast<size_t>(other.Size_));
    DataType_ = other.DataType_;
    AdoptBuffer(p.Release(), other.Size_);
    return;
  }
  // Clear frees any buffer this holder owns before the borrow replaces it.
  Clear(other.DataType_);
  Data_.Borrow(const_cast<void*>(other.Data_.Get()));
  Size_ = other.Size_;
  NullFlag_ = 0;
}

void TTarnexVariant::SetBuffer(const void* pointer, int32_t size, bool copy, TTarnexDataType dataType) {
  // A null pointer or a non-positive size gives a null holder of the given type.
  if (pointer == nullptr || size <= 0) {
    Clear(dataType);
    return;
  }
  if (pointer == Data_.Get()) {  // the same bytes again: nothing to move
    DataType_ = dataType;
    // A borrow is renewed with the new size (a field re-read in place); an owned buffer
    // cannot grow here, so it only shrinks to the bytes asked for.
    Size_ = Data_.Owns() ? std::min(Size_, size) : size;
    NullFlag_ = 0;
    return;
  }
  if (!copy) {
    Clear(dataType);
    Data_.Borrow(const_cast<void*>(pointer));
    Size_ = size;
    NullFlag_ = 0;
    return;
  }
  // An owned buffer of the same size is reused; memmove allows `pointer` to overlap that buffer.
  if (Data_.Owns() && Size_ == size) {
    std::memmove(Data_.Get(), pointer, static_cast<size_t>(size));
  } else {
    TValueBuffer p(NewBuffer(size));
    std::memcpy(p.Ptr, pointer, static_cast<size_t>(size));
    AdoptBuffer(p.Release(), size);
  }
  DataType_ = dataType;
  NullFlag_ = 0;
}

// A capacity of -1 skips the size check. A null holder returns false and writes nothing; a value
// larger than a given capacity raises 20056.
bool TTarnexVariant::GetBuffer(void* destination, int32_t capacity) const {
  if (IsNull()) return false;
  if (capacity != -1 && capacity < Size_) throw ETarnexException(20056, "Buffer size exceeded");
  std::memcpy(destination, Data_.Get(), static_cast<size_t>(Size_));
  return true;
}

// `value` is read as in MakeValueBuffer: a std::string or std::u16string for text, the raw bytes
// of valueType otherwise.
void TTarnexVariant::SetAs(const void* value, TTarnexDataType valueType) {
  int32_t fixed = FixedSize(valueType);
  // A value of the same fixed type is written over an owned buffer of the right size, with no new
  // allocation.
  if (valueType == DataType_ && fixed > 0 && Data_.Owns() && Size_ == fixed) {
    std::memmove(Data_.Get(), value, static_cast<size_t>(fixed));
    NullFlag_ = 0;
    return;
  }
  // An untyped holder takes the value's type, and a typed one keeps its type and converts:
  // SetAsInteger(42) on a Varchar holder stores the text "42".
  TTarnexDataType target = DataType_ == TTarnexDataType::Unknown ? valueType : DataType_;
  TValueBuffer p;
  int32_t size = 0;
  try {
    if (target == valueType) {
      MakeValueBuffer(target, value, p.Ptr, size);
    } else if (IsNarrowText(valueType)) {
      const std::string& s = *static_cast<const std::string*>(value);
      // Empty text leaves the pointer null, so the holder becomes a null of the target type
      // instead of raising a cast error.
      if (!s.empty()) p.Ptr = ConvertChecked(s.c_str(), -1, valueType, target, size);
    } else if (IsWideTextType(valueType)) {
      const std::u16string& s = *static_cast<const std::u16string*>(value);
      if (!s.empty()) p.Ptr = ConvertChecked(s.c_str(), -1, valueType, target, size);
    } else {
      p.Ptr = ConvertChecked(value, fixed, valueType, target, size);
    }
  } catch (...) {
    Clear(target);
    throw;
  }
  DataType_ = target;
  AdoptBuffer(p.Release(), size);
}

// `destination` depends on wantedType: a std::string for narrow text and the byte types, a
// std::u16string for wide text, and raw bytes of the fixed width otherwise. A null holder raises
// 30016.
void TTarnexVariant::GetAs(void* destination, TTarnexDataType wantedType) const {
  CheckNotNull();
  const void* src = Data_.Get();
  int32_t size = Size_;
  TValueBuffer temp;
  if (wantedType != DataType_) {
    // The stored size bounds the read, so borrowed text without a terminator is not read past its
    // buffer.
    temp.Ptr = ConvertChecked(Data_.Get(), Size_, DataType_, wantedType, size);
    src = temp.Ptr;
  }
  if (IsNarrowText(wantedType)) {
    WriteVariantText8(destination, src, size);
  } else if (IsWideTextType(wantedType)) {
    *static_cast<std::u16string*>(destination) = ReadWide(src, size);
  } else if (IsBytes(wantedType)) {
    *static_cast<std::string*>(destination) = std::string(static_cast<const char*>(src), static_cast<size_t>(size));
  } else {
    // A fixed type is written at its full width; a shorter source is padded with zeros.
    int32_t n = FixedSize(wantedType);
    if (n == 0) n = size;  // an untyped value: its raw bytes
    int32_t copied = std::min(n, size);
    std::memcpy(destination, src, static_cast<size_t>(copied));
    if (copied < n) std::memset(static_cast<uint8_t*>(destination) + copied, 0, static_cast<size_t>(n - copied));
  }
}

// Typed accessors.
int8_t TTarnexVariant::AsShortInt() const { int8_t v; GetAs(&v, TTarnexDataType::ShortInt); return v; }
void TTarnexVariant::SetAsShortInt(int8_t value) { SetAs(&value, TTarnexDataType::ShortInt); }
int16_t TTarnexVariant::AsSmallInt() const { int16_t v; GetAs(&v, TTarnexDataType::SmallInt); return v; }
void TTarnexVariant::SetAsSmallInt(int16_t value) { SetAs(&value, TTarnexDataType::SmallInt); }
int32_t TTarnexVariant::AsInteger() const { int32_t v; GetAs(&v, TTarnexDataType::Integer); return v; }
void TTarnexVariant::SetAsInteger(int32_t value) { SetAs(&value, TTarnexDataType::Integer); }
int64_t TTarnexVariant::AsLargeInt() const { int64_t v; GetAs(&v, TTarnexDataType::LargeInt); return v; }
void TTarnexVariant::SetAsLargeInt(int64_t value) { SetAs(&value, TTarnexDataType::LargeInt); }
uint8_t TTarnexVariant::AsByte() const { uint8_t v; GetAs(&v, TTarnexDataType::Byte); return v; }
void TTarnexVariant::SetAsByte(uint8_t value) { SetAs(&value, TTarnexDataType::Byte); }
uint16_t TTarnexVariant::AsWord() const { uint16_t v; GetAs(&v, TTarnexDataType::Word); return v; }
void TTarnexVariant::SetAsWord(uint16_t value) { SetAs(&value, TTarnexDataType::Word); }
uint32_t TTarnexVariant::AsCardinal() const { uint32_t v; GetAs(&v, TTarnexDataType::Cardinal); return v; }
void TTarnexVariant::SetAsCardinal(uint32_t value) { SetAs(&value, TTarnexDataType::Cardinal); }
float TTarnexVariant::AsSingle() const { float v; GetAs(&v, TTarnexDataType::Single); return v; }
void TTarnexVariant::SetAsSingle(float value) { SetAs(&value, TTarnexDataType::Single); }
double TTarnexVariant::AsDouble() const { double v; GetAs(&v, TTarnexDataType::Double); return v; }
void TTarnexVariant::SetAsDouble(double value) { SetAs(&value, TTarnexDataType::Double); }
// Currency values live as 8-byte doubles, so they come out as double.
double TTarnexVariant::AsCurrency() const { double v; GetAs(&v, TTarnexDataType::Currency); return v; }
void TTarnexVariant::SetAsCurrency(double value) { SetAs(&value, TTarnexDataType::Currency); }

// The value goes through a 10-byte array because long double occupies more bytes in memory than
// the 10 stored.
long double TTarnexVariant::AsExtended() const {
  uint8_t bytes[10];
  GetAs(bytes, TTarnexDataType::Extended);
  return ReadExtended(bytes);
}

void TTarnexVariant::SetAsExtended(long double value) {
  uint8_t bytes[10];
  WriteExtended(bytes, value);
  SetAs(bytes, TTarnexDataType::Extended);
}

// GetAs converts other types first, e.g. Integer 5 becomes the Boolean -1, and any nonzero result
// reads as true.
bool TTarnexVariant::AsBoolean() const {
  int16_t v;
  GetAs(&v, TTarnexDataType::Boolean);
  return v != 0;
}

void TTarnexVariant::SetAsBoolean(bool value) {
  const int16_t v = value ? -1 : 0;
  // The fast path writes only over a buffer this holder owns, never over borrowed bytes.
  if (DataType_ == TTarnexDataType::Boolean && Data_.Owns() && Size_ == 2) {
    // A Boolean already holding its own two bytes (an evaluated condition's result, mostly).
    std::memcpy(Data_.Get(), &v, 2);
    NullFlag_ = 0;
    return;
  }
  SetAs(&v, TTarnexDataType::Boolean);
}

// Reading as Varchar means a wide value whose characters fall outside Windows-1252 raises 30051
// instead of giving '?'.
std::string TTarnexVariant::AsString() const {
  std::string s;
  GetAs(&s, TTarnexDataType::Varchar);
  return s;
}

void TTarnexVariant::SetAsString(const std::string& value) { SetAs(&value, TTarnexDataType::Varchar); }

std::u16string TTarnexVariant::AsWideString() const {
  std::u16string s;
  GetAs(&s, TTarnexDataType::WideVarchar);
  return s;
}

void TTarnexVariant::SetAsWideString(const std::u16string& value) { SetAs(&value, TTarnexDataType::WideVarchar); }

TTarnexDateTime TTarnexVariant::AsDateTimeRaw() const {
  uint8_t bytes[8];
  GetAs(bytes, TTarnexDataType::DateTime);
  return ReadDateTime(bytes);
}

void TTarnexVariant::SetAsDateTimeRaw(const TTarnexDateTime& value) {
  uint8_t bytes[8];
  WriteDateTime(bytes, value);
  SetAs(bytes, TTarnexDataType::DateTime);
}

// The day number becomes a platform date with no time of day.
double TTarnexVariant::AsDate() const {
  int32_t day;
  GetAs(&day, TTarnexDataType::Date);
  return DayNumberToDateTime(day, 0);
}

void TTarnexVariant::SetAsDate(double value) {
  int32_t day = DateTimeToDayNumber(value);
  SetAs(&day, TTarnexDataType::Date);
}

// The milliseconds are placed on DateDelta's day, so the result is a pure time of day.
double TTarnexVariant::AsTime() const {
  int32_t ms;
  GetAs(&ms, TTarnexDataType::Time);
  return DayNumberToDateTime(DateDelta, ms);
}

void TTarnexVariant::SetAsTime(double value) {
  int32_t ms = DateTimeToMilliseconds(value);
  SetAs(&ms, TTarnexDataType::Time);
}

double TTarnexVariant::AsDateTime() const {
  TTarnexDateTime v = AsDateTimeRaw();
  return DayNumberToDateTime(v.Date, v.Time);
}

void TTarnexVariant::SetAsDateTime(double value) {
  TTarnexDateTime v{DateTimeToDayNumber(value), DateTimeToMilliseconds(value)};
  // Example: a value whose time rounds to 86400000 ms becomes 0 ms on the next day.
  if (v.Time >= 86400000) {  // a fraction that rounds up to a whole day
    v.Time -= 86400000;
    v.Date = Wrap32(int64_t{v.Date} + 1);
  }
  SetAsDateTimeRaw(v);
}

// Extended and Currency pass through AsDouble, so an Extended value beyond double's range raises
// 30051. Date and Time give plain doubles, and only DateTime gives a date variant. A null holder
// of a listed type raises 30016 through its getter; only the default branch returns Null.
Variant TTarnexVariant::AsVariant() const {
  switch (DataType_) {
    case TTarnexDataType::Char: case TTarnexDataType::Varchar: case TTarnexDataType::BLOB: {
      std::string s;
      GetAs(&s, DataType_);
      return Variant::FromString(std::move(s));
    }
    case TTarnexDataType::WideChar: case TTarnexDataType::WideVarchar: {
      std::u16string s;
      GetAs(&s, DataType_);
      return Variant::FromOleStr(std::move(s));
    }
    case TTarnexDataType::ShortInt: return Variant::FromShortInt(AsShortInt());
    case TTarnexDataType::SmallInt: return Variant::FromSmallint(AsSmallInt());
    case TTarnexDataType::Integer: return Variant::FromInteger(AsInteger());
    case TTarnexDataType::LargeInt: return Variant::FromInt64(AsLargeInt());
    case TTarnexDataType::Byte: return Variant::FromByte(AsByte());
    case TTarnexDataType::Word: return Variant::FromWord(AsWord());
    case TTarnexDataType::Cardinal: return Variant::FromLongWord(AsCardinal());
    case TTarnexDataType::Single: case TTarnexDataType::Double: case TTarnexDataType::Extended:
    case TTarnexDataType::Currency:
      return Variant::FromDouble(AsDouble());
    case TTarnexDataType::Date: return Variant::FromDouble(AsDate());
    case TTarnexDataType::Time: return Variant::FromDouble(AsTime());
    case TTarnexDataType::DateTime: return Variant::FromDate(AsDateTime());
    case TTarnexDataType::Boolean: return Variant::FromBoolean(AsBoolean());
    default:
      if (IsNull()) return Variant::Null();
      throw ETarnexException(30114, TarnexConsts::SUnsupportedVariantType, {DataTypeName(DataType_)});
  }
}

// Each variant type goes through the matching setter, so a typed holder converts the value into
// its own type as SetAs does.
void TTarnexVariant::SetAsVariant(const Variant& value) {
  switch (value.VarType()) {
    case TVarType::varNull: SetNull(); break;
    case TVarType::varSmallint: SetAsSmallInt(static_cast<int16_t>(value.AsInt64())); break;
    case TVarType::varInteger: SetAsInteger(static_cast<int32_t>(value.AsInt64())); break;
    case TVarType::varSingle: SetAsSingle(static_cast<float>(value.AsDouble())); break;
    case TVarType::varDouble: SetAsDouble(value.AsDouble()); break;
    case TVarType::varCurrency: SetAsCurrency(value.AsDouble()); break;
    case TVarType::varDate: SetAsDateTime(value.AsDouble()); break;
    case TVarType::varOleStr: SetAsWideString(value.AsWideString()); break;
    case TVarType::varBoolean: SetAsBoolean(value.AsBoolean()); break;
    case TVarType::varShortInt: SetAsShortInt(static_cast<int8_t>(value.AsInt64())); break;
    case TVarType::varByte: SetAsByte(static_cast<uint8_t>(value.AsInt64())); break;
    case TVarType::varWord: SetAsWord(static_cast<uint16_t>(value.AsInt64())); break;
    case TVarType::varLongWord: SetAsCardinal(static_cast<uint32_t>(value.AsInt64())); break;
    case TVarType::varInt64: SetAsLargeInt(value.AsInt64()); break;
    case TVarType::varString: SetAsString(value.AsString()); break;
    default:
      throw ETarnexException(30113, TarnexConsts::SUnsupportedVariantType,
                             {IntToStr(static_cast<int64_t>(value.VarType()))});
  }
}

// A null holder only takes the new type; a failed conversion throws before anything changes,
// leaving the old value and type in place.
void TTarnexVariant::ConvertTo(TTarnexDataType dataType) {
  if (DataType_ == dataType) return;
  if (IsNull()) {
    Clear(dataType);
    return;
  }
  int32_t size = 0;
  TValueBuffer p(ConvertChecked(Data_.Get(), Size_, DataType_, dataType, size));
  DataType_ = dataType;
  AdoptBuffer(p.Release(), size);
}

// A failed conversion leaves a null of the new type instead of an error.
void TTarnexVariant::ChangeDataType(TTarnexDataType dataType) {
  try {
    ConvertTo(dataType);
  } catch (const ETarnexException&) {
    Clear(dataType);
  }
}

// The stored size counts the terminator: "abc" takes 4 bytes and gives 3, and wide "abc" takes 8
// bytes and gives 3.
int32_t TTarnexVariant::TextLength() const {
  if (IsNull() || !IsTextDataType(DataType_)) return -1;
  return IsWideTextDataType(DataType_) ? Size_ / 2 - 1 : Size_ - 1;
}

bool TTarnexVariant::IsNumeric() const { return IsNumericDataType(DataType_); }
bool TTarnexVariant::IsText() const { return IsTextDataType(DataType_); }
bool TTarnexVariant::IsWideText() const { return IsWideTextDataType(DataType_); }

int32_t TTarnexVariant::Compare(const TTarnexVariant& other, bool raw, bool prefixOnly, bool ignoreCase) const {
  bool null1 = IsNull(), null2 = other.IsNull();
  // With prefixOnly, both texts are compared only up to the shorter length, so "abc" equals
  // "abcdef". A non-text side gives -1 and the whole values are compared.
  int32_t length = prefixOnly ? std::min(TextLength(), other.TextLength()) : -1;
  // An untyped other would read as "same type as self" below; it has no common type with a
  // typed value.
  if (!null1 && !null2 && other.DataType_ == TTarnexDataType::Unknown && DataType_ != TTarnexDataType::Unknown)
    throw ETarnexException(30044, TarnexConsts::SCannotCompareIncompatibleDataTypes,
                           {DataTypeName(DataType_), DataTypeName(other.DataType_)});
  int32_t r = CompareValues(Data_.Get(), other.Data_.Get(), DataType_, LOCALE_USER_DEFAULT, ignoreCase, length,
                            null2, null1, other.DataType_);
  // Raw results keep the null codes; otherwise a null orders before any value and two nulls are
  // equal.
  if (raw) return r;
  switch (r) {
    case TarnexCompareBothNull: return TarnexCompareEqual;
    case TarnexCompareFirstNull: return TarnexCompareLess;
    case TarnexCompareSecondNull: return TarnexCompareGreater;
    default: return r;
  }
}

void TTarnexVariant::Negate() {
  if (IsNull()) return;
  uint8_t bytes[16] = {};
  switch (DataType_) {
    case TTarnexDataType::ShortInt: case TTarnexDataType::SmallInt: {
      // Negating ShortInt -128 gives 128, which is out of range.
      int64_t v = -ReadInt(Data_.Get(), DataType_);
      if (!IntInRange(v, DataType_)) throw ERangeError();
      WriteInt(bytes, DataType_, v);
      break;
    }
    // Date is negated as a plain day number.
    case TTarnexDataType::Integer: case TTarnexDataType::Date: case TTarnexDataType::LargeInt: {
      int64_t v = ReadInt(Data_.Get(), DataType_);
      if ((DataType_ == TTarnexDataType::LargeInt && v == std::numeric_limits<int64_t>::min()) ||
          (DataType_ != TTarnexDataType::LargeInt && v == std::numeric_limits<int32_t>::min()))
        throw EIntOverflow();
      WriteInt(bytes, DataType_, -v);
      break;
    }
    case TTarnexDataType::Byte: {  // into SmallInt, then stored back as a Byte
      SetAsSmallInt(static_cast<int16_t>(-ReadInt(Data_.Get(), DataType_)));
      return;
    }
    case TTarnexDataType::Word: {  // into Integer, then stored back as a Word
      SetAsInteger(static_cast<int32_t>(-ReadInt(Data_.Get(), DataType_)));
      return;
    }
    case TTarnexDataType::Cardinal:
      // Only a Cardinal of 0 can be negated; any other value raises EIntOverflow.
      if (ReadInt(Data_.Get(), DataType_) != 0) throw EIntOverflow();
      WriteInt(bytes, DataType_, 0);
      break;
    case TTarnexDataType::Single: case TTarnexDataType::Double: case TTarnexDataType::Extended:
    case TTarnexDataType::Currency:
      WriteFloat(bytes, DataType_, -ReadFloat(Data_.Get(), DataType_));
      break;
    case TTarnexDataType::Boolean:
      // Boolean negation is logical not: a nonzero value becomes 0 and 0 becomes -1.
      WriteInt(bytes, DataType_, ReadInt(Data_.Get(), DataType_) != 0 ? 0 : -1);
      break;
    default:
      throw ETarnexException(30123, "Cannot invert value with not numeric type '%s'", {DataTypeName(DataType_)});
  }
  // SetAs overwrites an owned buffer of this type in place; a borrowed buffer is not written, and
  // a new owned one replaces it.
  SetAs(bytes, DataType_);
}

namespace {

// The arithmetic shared by Add, Multiply and Divide once both operands are non-null.
void Arithmetic(TTarnexVariant& self, const TTarnexVariant& other, TArithOp op) {
  // Both tables are indexed by TArithOp, giving the operator's text and its error code.
  static const char* const OpText[] = {"+", "*", "/"};
  static const int32_t OpCode[] = {30124, 30126, 30127};
  int opIndex = static_cast<int>(op);
  TTarnexDataType common = CommonDataType(self.DataType(), other.DataType());
  // Text passes only for Add; any other operator on text, or a pair with no common type, raises
  // that operator's code.
  if (!HasArithmetic(common, op == TArithOp::Add))
    throw ETarnexException(OpCode[opIndex], TarnexConsts::SNotNumericArgument, {OpText[opIndex]});
  // The right operand is read first: it may borrow the buffer that converting self replaces.
  const void* b = other.Data();
  int32_t bSize = other.Size();
  TValueBuffer temp;
  if (other.DataType() != common) {
    temp.Ptr = ConvertChecked(other.Data(), other.Size(), other.DataType(), common, bSize);
    b = temp.Ptr;
  } else if (other.Data() == self.Data() && self.DataType() != common) {
    temp.Ptr = NewBuffer(bSize);
    std::memcpy(temp.Ptr, other.Data(), static_cast<size_t>(bSize));
    b = temp.Ptr;
  }
  self.ConvertTo(common);
  const void* a = self.Data();
  if (IsWideTextType(common)) {
    // Add on text concatenates: self's text followed by the other's.
    std::u16string s = ReadWide(a, self.Size()) + ReadWide(b, bSize);
    self.SetAs(&s, common);
    return;
  }
  if (IsNarrowText(common)) {
    std::string s = ReadNarrow(a, self.Size()) + ReadNarrow(b, bSize);
    self.SetAs(&s, common);
    return;
  }
  uint8_t bytes[16] = {};
  // Date and Time use the integer rules and wrap modulo 2^32 like Integer.
  if (IsIntType(common) || common == TTarnexDataType::Date || common == TTarnexDataType::Time) {
    WriteInt(bytes, common, IntOp(op, common, ReadInt(a, common), ReadInt(b, common)));
  } else if (IsFloatType(common) || common == TTarnexDataType::Currency) {
    WriteFloat(bytes, common, FloatOp(op, ReadFloat(a, common), ReadFloat(b, common)));
  } else if (common == TTarnexDataType::DateTime) {
    WriteDateTime(bytes, DateTimeOp(op, ReadDateTime(a), ReadDateTime(b)));
  } else {  // Boolean: logical OR for every operator
    // Boolean results are stored as -1 for true, as everywhere else.
    WriteInt(bytes, common, (ReadInt(a, common) != 0 || ReadInt(b, common) != 0) ? -1 : 0);
  }
  self.SetAs(bytes, common);
}

}  // namespace

void TTarnexVariant::Add(const TTarnexVariant& other) {
  // A null right operand makes the result null in self's type, while a null self becomes a copy of
  // the other value.
  if (other.IsNull()) {
    Clear(DataType_);
    return;
  }
  if (IsNull()) {
    Assign(other, true);
    return;
  }
  Arithmetic(*this, other, TArithOp::Add);
}

void TTarnexVariant::Multiply(const TTarnexVariant& other) {
  // Any null operand makes the result null, keeping self's type.
  if (other.IsNull() || IsNull()) {
    Clear(DataType_);
    return;
  }
  Arithmetic(*this, other, TArithOp::Multiply);
}

void TTarnexVariant::Divide(const TTarnexVariant& other) {
  if (other.IsNull() || IsNull()) {
    Clear(DataType_);
    return;
  }
  try {
    Arithmetic(*this, other, TArithOp::Divide);
  } catch (const ETarnexException&) {
    throw;
  } catch (const std::exception& e) {
    throw ETarnexException(30128, "Division error: %s", {std::string(e.what())});
  }
}
