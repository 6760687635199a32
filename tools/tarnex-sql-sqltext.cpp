// tarnex-sql: SQL text of values, names and column types.
#include "tools/tarnex-sql-sqltext.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/access/TarnexDateFormat.h"
#include "engine/access/TarnexTypesRoutines.h"
#include "engine/access/TarnexVariant.h"
#include "engine/sql/TarnexLexer.h"
#include "engine/storage/TarnexBaseDefs.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateUtils.h"

namespace tarnex_sql {

namespace {

// Each single quote inside the text is doubled, so it's becomes 'it''s'; the two outer quotes are
// added around it.
std::string Quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

// A float's digits as a literal the lexer reads as a float: a plain run of digits longer than
// an integer literal may be (1e20 written out) gets its exponent form.
std::string FloatLiteral(double value) {
  // NaN and the infinities have no numeric literal, so they are written as a string cast to
  // DOUBLE.
  if (!std::isfinite(value)) {
    const char* text = std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
    return std::string("CAST('") + text + "' AS DOUBLE)";
  }
  if (value == 0) return std::signbit(value) ? "-0.0" : "0";  // -0 would read as the integer 0
  std::string text = ShortestDouble(value);
  // std::to_chars picks fixed notation when it is no longer than scientific, so 1234567890123456.0
  // comes out as the 16 digits 1234567890123456; with no '.' or 'e' and more than 15 characters it
  // is rewritten as 1.234567890123456e+15.
  if (text.find_first_of(".e") == std::string::npos && text.size() > 15) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    text.assign(buffer, result.ptr);
  }
  return text;
}

// Left-pads with zeros up to width and never cuts: Digits(7, 2) is "07", and Digits(12345, 4)
// stays "12345".
std::string Digits(int64_t value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), '0');
  return text;
}

// yyyy-mm-dd of an engine day number (1 = 0001-01-01).
std::string DayText(int32_t day) {
  int year = 0, month = 0, dayOfMonth = 0;
  // The day is widened to 64 bits before DateDelta is subtracted, so the shift into the day count
  // that DecodeDate takes cannot overflow int32.
  DecodeDate(static_cast<double>(static_cast<int64_t>(day) - DateDelta), year, month, dayOfMonth);
  return Digits(year, 4) + "-" + Digits(month, 2) + "-" + Digits(dayOfMonth, 2);
}

// hh:nn:ss.zzz of milliseconds since midnight.
std::string TimeText(int32_t ms) {
  // A negative count is written as its magnitude. Hours do not wrap: 45296789 ms gives
  // 12:34:56.789 (45296789 / 3600000 = 12, 754 % 60 = 34, 45296 % 60 = 56, remainder 789).
  const int64_t t = ms < 0 ? -static_cast<int64_t>(ms) : ms;
  return Digits(t / 3600000, 2) + ":" + Digits(t / 60000 % 60, 2) + ":" + Digits(t / 1000 % 60, 2) + "." +
         Digits(t % 1000, 3);
}

int32_t ReadInt32(const TTarnexVariant& value, size_t offset) {
  int32_t v = 0;
  // memcpy reads the four bytes at any offset without needing alignment, in native byte order;
  // DateTime keeps the day at offset 0 and the milliseconds at offset 4.
  std::memcpy(&v, static_cast<const uint8_t*>(value.Data()) + offset, sizeof v);
  return v;
}

// The bytes of a large object or bytes value (text large objects without their terminator).
std::string_view ObjectBytes(const TTarnexVariant& value) {
  int32_t length = value.Size();
  const TTarnexDataType type = value.DataType();
  // Size counts the terminator: two bytes are dropped for WideMemo and one for BLOB and Memo;
  // other types keep every byte. A size smaller than the terminator clamps to an empty view.
  if (type == TTarnexDataType::WideMemo) length -= 2;
  if (type == TTarnexDataType::BLOB || type == TTarnexDataType::Memo) length -= 1;
  if (length < 0) length = 0;
  return {static_cast<const char*>(value.Data()), static_cast<size_t>(length)};
}

std::string NarrowText(const TTarnexVariant& value) {
  const std::string_view bytes(static_cast<const char*>(value.Data()), static_cast<size_t>(value.Size()));
  // The text ends at the first NUL, and it is converted from Windows-1252 only when a byte is 0x80
  // or above. Pure ASCII is the same in both encodings and is copied as it is.
  const std::string_view text = bytes.substr(0, bytes.find('\0'));
  for (unsigned char c : text)
    if (c >= 0x80) return Cp1252ToUtf8(text);
  return std::string(text);
}

std::string WideText(const TTarnexVariant& value) {
  // Size / 2 UTF-16 units are copied (an odd last byte is dropped), then the text is cut at the
  // first NUL unit before conversion to UTF-8.
  std::u16string text(static_cast<size_t>(value.Size()) / 2, u'\0');
  std::memcpy(text.data(), value.Data(), text.size() * 2);
  const size_t end = text.find(u'\0');
  if (end != std::u16string::npos) text.resize(end);
  return Utf16ToUtf8(text);
}

std::string IntegerLiteral(int64_t value) {
  // 9223372036854775808 does not fit in LARGEINT, so the minimum cannot be written as a negated
  // literal and is cast from its string form instead.
  if (value == INT64_MIN) return "CAST('-9223372036854775808' AS LARGEINT)";
  return std::to_string(value);
}

}  // namespace

std::string ShortestDouble(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // Without a format argument, to_chars gives the shortest digits that read back to the same
  // double; 64 bytes hold the longest of these.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Every value maps to text the engine reads back as the same type. Dates and times become quoted
// yyyy-mm-dd and hh:nn:ss.zzz strings, Currency goes through the float path, and any type not
// listed is written as base-64 bytes wrapped in TOBLOB.
std::string ValueLiteral(const TTarnexVariant& value) {
  if (value.IsNull()) return "NULL";
  switch (value.DataType()) {
    case TTarnexDataType::ShortInt: case TTarnexDataType::SmallInt: case TTarnexDataType::Integer:
    case TTarnexDataType::LargeInt: case TTarnexDataType::Byte: case TTarnexDataType::Word:
    case TTarnexDataType::Cardinal:
      return IntegerLiteral(value.AsLargeInt());
    case TTarnexDataType::Single: return FloatLiteral(static_cast<double>(value.AsSingle()));
    case TTarnexDataType::Double: return FloatLiteral(value.AsDouble());
    case TTarnexDataType::Extended: return FloatLiteral(static_cast<double>(value.AsExtended()));
    case TTarnexDataType::Currency: return FloatLiteral(value.AsCurrency());
    case TTarnexDataType::Boolean: return value.AsBoolean() ? "TRUE" : "FALSE";
    case TTarnexDataType::Date: return "'" + DayText(ReadInt32(value, 0)) + "'";
    case TTarnexDataType::Time: return "'" + TimeText(ReadInt32(value, 0)) + "'";
    case TTarnexDataType::DateTime:
      return "'" + DayText(ReadInt32(value, 0)) + " " + TimeText(ReadInt32(value, 4)) + "'";
    case TTarnexDataType::Char: case TTarnexDataType::Varchar: return Quoted(NarrowText(value));
    case TTarnexDataType::Memo: {
      const std::string_view bytes = ObjectBytes(value);
      // Memo bytes are always passed through the Windows-1252 conversion, and the text ends at the
      // first NUL.
      return Quoted(Cp1252ToUtf8(bytes.substr(0, bytes.find('\0'))));
    }
    case TTarnexDataType::WideChar: case TTarnexDataType::WideVarchar: case TTarnexDataType::WideMemo:
      return Quoted(WideText(value));
    default: {
      const std::string_view bytes = ObjectBytes(value);
      return "TOBLOB('" + EncodeBase64(bytes.data(), static_cast<int32_t>(bytes.size())) + "', MIME64)";
    }
  }
}

std::string SqlName(const std::string& name) {
  // A name is plain when it is non-empty, does not start with a digit and holds only letters,
  // digits and '_'.
  bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') plain = false;
  // A plain name that is not a reserved word is written bare. Any other name is bracketed with
  // each ']' doubled, so a]b becomes [a]]b] and 1x becomes [1x].
  if (plain && FindReservedWord(name) == NoReservedWord) return name;
  std::string out = "[";
  for (char c : name) {
    out += c;
    if (c == ']') out += ']';
  }
  return out + "]";
}

namespace {

// The type name written for each column type; each reads back to the same column type.
const char* TypeName(TTarnexFieldType type) {
  using FT = TTarnexFieldType;
  switch (type) {
    case FT::Char: return "CHAR";
    case FT::Varchar: return "VARCHAR";
    case FT::WideChar: return "WIDECHAR";
    case FT::WideVarchar: return "WIDEVARCHAR";
    case FT::ShortInt: return "SHORTINT";
    case FT::SmallInt: return "SMALLINT";
    case FT::Integer: return "INTEGER";
    case FT::LargeInt: return "LARGEINT";
    case FT::Byte: return "BYTE";
    case FT::Word: return "WORD";
    case FT::Cardinal: return "CARDINAL";
    case FT::AutoInc: return "AUTOINC";
    case FT::AutoIncShortInt: return "AUTOINCSHORTINT";
    case FT::AutoIncSmallInt: return "AUTOINCSMALLINT";
    case FT::AutoIncInteger: return "AUTOINCINTEGER";
    case FT::AutoIncLargeInt: return "AUTOINCLARGEINT";
    case FT::AutoIncByte: return "AUTOINCBYTE";
    case FT::AutoIncWord: return "AUTOINCWORD";
    case FT::AutoIncCardinal: return "AUTOINCCARDINAL";
    case FT::Single: return "SINGLE";
    case FT::Double: return "DOUBLE";
    case FT::Extended: return "EXTENDED";
    case FT::Boolean: return "BOOLEAN";
    case FT::Currency: return "CURRENCY";
    case FT::Date: return "DATE";
    case FT::Time: return "TIME";
    case FT::DateTime: return "DATETIME";
    case FT::TimeStamp: return "TIMESTAMP";
    case FT::Bytes: return "BYTES";
    case FT::VarBytes: return "VARBYTES";
    case FT::BLOB: return "BLOB";
    case FT::Graphic: return "GRAPHIC";
    case FT::Memo: return "MEMO";
    case FT::FormattedMemo: return "FORMATTEDMEMO";
    case FT::WideMemo: return "WIDEMEMO";
    default: return "UNKNOWN";
  }
}

// Only these six types are written with a length in parentheses, e.g. VARCHAR(40).
bool HasSize(TTarnexFieldType type) {
  using FT = TTarnexFieldType;
  return type == FT::Char || type == FT::Varchar || type == FT::WideChar || type == FT::WideVarchar ||
         type == FT::Bytes || type == FT::VarBytes;
}

std::string SequenceText(const TTarnexFieldDef& field, int64_t initialValue) {
  // For increment 1, minimum 0, maximum INT64_MAX, not cycled and initialValue 5, this gives "
  // (INITIALVALUE 5 INCREMENT 1 NOMINVALUE NOMAXVALUE NOCYCLED)". A minimum of 0 counts as no
  // minimum.
  std::string text = " (INITIALVALUE " + std::to_string(initialValue) + " INCREMENT " +
                     std::to_string(field.AutoincIncrement);
  text += field.AutoincMinValue == 0 ? " NOMINVALUE" : " MINVALUE " + std::to_string(field.AutoincMinValue);
  text += field.AutoincMaxValue == INT64_MAX ? " NOMAXVALUE" : " MAXVALUE " + std::to_string(field.AutoincMaxValue);
  return text + (field.AutoincCycled ? " CYCLED)" : " NOCYCLED)");
}

}  // namespace

std::string ColumnTypeText(const TTarnexFieldDef& field, int64_t initialValue) {
  TTarnexFieldType type = field.FieldType;
  // A field whose type is Unknown takes the field type that matches its data type. The sequence
  // clause follows only for the auto-increment types.
  if (type == TTarnexFieldType::Unknown) type = DataTypeToFieldType(field.DataType);
  std::string text = TypeName(type);
  if (HasSize(type)) text += "(" + std::to_string(field.Size) + ")";
  if (IsAutoIncFieldType(type)) text += SequenceText(field, initialValue);
  return text;
}

}  // namespace tarnex_sql
