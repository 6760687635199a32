// The column type list, the SQL type-name table and the lookups, sizes and categories over them.
#include "engine/access/TarnexTypesRoutines.h"

#include <cmath>

#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/rtl/SysUtils.h"

using FT = TTarnexFieldType;
using DT = TTarnexDataType;
using VT = TFieldType;

// Row i holds the column type whose code is i + 1, in the same order as TTarnexFieldType, so
// reordering rows or codes breaks that pairing.
const TTarnexFieldTypeDesc TarnexFieldTypes[TarnexFieldTypeCount] = {
    {"Char", FT::Char},
    {"Varchar", FT::Varchar},
    {"WideChar", FT::WideChar},
    {"WideVarchar", FT::WideVarchar},
    {"ShortInt", FT::ShortInt},
    {"SmallInt", FT::SmallInt},
    {"Integer", FT::Integer},
    {"LargeInt", FT::LargeInt},
    {"Byte", FT::Byte},
    {"Word", FT::Word},
    {"Cardinal", FT::Cardinal},
    {"AutoInc", FT::AutoInc},
    {"AutoIncShortInt", FT::AutoIncShortInt},
    {"AutoIncSmallInt", FT::AutoIncSmallInt},
    {"AutoIncInteger", FT::AutoIncInteger},
    {"AutoIncLargeInt", FT::AutoIncLargeInt},
    {"AutoIncByte", FT::AutoIncByte},
    {"AutoIncWord", FT::AutoIncWord},
    {"AutoIncCardinal", FT::AutoIncCardinal},
    {"Single", FT::Single},
    {"Double", FT::Double},
    {"Extended", FT::Extended},
    {"Boolean", FT::Boolean},
    {"Currency", FT::Currency},
    {"Date", FT::Date},
    {"Time", FT::Time},
    {"DateTime", FT::DateTime},
    {"TimeStamp", FT::TimeStamp},
    {"Bytes", FT::Bytes},
    {"VarBytes", FT::VarBytes},
    {"BLOB", FT::BLOB},
    {"Graphic", FT::Graphic},
    {"Memo", FT::Memo},
    {"FormattedMemo", FT::FormattedMemo},
    {"WideMemo", FT::WideMemo},
};

// Every lookup takes the first matching row, so row order decides the answers:
// FieldTypeName(Double) is "FLOAT", DataTypeToFieldType(Integer) finds SIGNEDINT32 and gives
// Integer, not AutoInc, and ftSmallint maps to SmallInt because SIGNEDINT16 comes before
// SIGNEDINT8. The four BLOB rows differ only in data-set kind, so each of those kinds maps back to
// BLOB, while by name or field type only the first BLOB row is ever found.
const TSQLFieldType SQLFieldTypes[SQLFieldTypeCount] = {
    {"CHAR", FT::Char, DT::Char, VT::ftFixedChar},
    {"FIXEDCHAR", FT::Char, DT::Char, VT::ftFixedChar},
    {"STRING", FT::Varchar, DT::Varchar, VT::ftString},
    {"VARCHAR", FT::Varchar, DT::Varchar, VT::ftString},
    {"VARCHAR2", FT::Varchar, DT::Varchar, VT::ftString},
    {"WIDECHAR", FT::WideChar, DT::WideChar, VT::ftWideString},
    {"FIXEDWIDECHAR", FT::WideChar, DT::WideChar, VT::ftWideString},
    {"WIDESTRING", FT::WideVarchar, DT::WideVarchar, VT::ftWideString},
    {"WIDEVARCHAR", FT::WideVarchar, DT::WideVarchar, VT::ftWideString},
    {"SIGNEDINT16", FT::SmallInt, DT::SmallInt, VT::ftSmallint},
    {"SMALLINT", FT::SmallInt, DT::SmallInt, VT::ftSmallint},
    {"SIGNEDINT8", FT::ShortInt, DT::ShortInt, VT::ftSmallint},
    {"SHORTINT", FT::ShortInt, DT::ShortInt, VT::ftSmallint},
    {"SIGNEDINT32", FT::Integer, DT::Integer, VT::ftInteger},
    {"INTEGER", FT::Integer, DT::Integer, VT::ftInteger},
    {"SIGNEDINT64", FT::LargeInt, DT::LargeInt, VT::ftLargeint},
    {"LARGEINT", FT::LargeInt, DT::LargeInt, VT::ftLargeint},
    {"INT64", FT::LargeInt, DT::LargeInt, VT::ftLargeint},
    {"UNSIGNEDINT16", FT::Word, DT::Word, VT::ftWord},
    {"WORD", FT::Word, DT::Word, VT::ftWord},
    {"UNSIGNEDINT8", FT::Byte, DT::Byte, VT::ftWord},
    {"BYTE", FT::Byte, DT::Byte, VT::ftWord},
    {"UNSIGNEDINT32", FT::Cardinal, DT::Cardinal, VT::ftLargeint},
    {"CARDINAL", FT::Cardinal, DT::Cardinal, VT::ftLargeint},
    {"AUTOINC", FT::AutoInc, DT::Integer, VT::ftAutoInc},
    {"AUTOINCSHORTINT", FT::AutoIncShortInt, DT::ShortInt, VT::ftAutoInc},
    {"AUTOINCSMALLINT", FT::AutoIncSmallInt, DT::SmallInt, VT::ftAutoInc},
    {"AUTOINCINTEGER", FT::AutoIncInteger, DT::Integer, VT::ftAutoInc},
    {"AUTOINCLARGEINT", FT::AutoIncLargeInt, DT::LargeInt, VT::ftLargeint},
    {"AUTOINCBYTE", FT::AutoIncByte, DT::Byte, VT::ftAutoInc},
    {"AUTOINCWORD", FT::AutoIncWord, DT::Word, VT::ftAutoInc},
    {"AUTOINCCARDINAL", FT::AutoIncCardinal, DT::Cardinal, VT::ftAutoInc},
    {"FLOAT", FT::Double, DT::Double, VT::ftFloat},
    {"SINGLE", FT::Single, DT::Single, VT::ftFloat},
    {"DOUBLE", FT::Double, DT::Double, VT::ftFloat},
    {"EXTENDED", FT::Extended, DT::Extended, VT::ftFloat},
    {"LOGICAL", FT::Boolean, DT::Boolean, VT::ftBoolean},
    {"BOOLEAN", FT::Boolean, DT::Boolean, VT::ftBoolean},
    {"BOOL", FT::Boolean, DT::Boolean, VT::ftBoolean},
    {"BIT", FT::Boolean, DT::Boolean, VT::ftBoolean},
    {"CURRENCY", FT::Currency, DT::Currency, VT::ftCurrency},
    {"MONEY", FT::Currency, DT::Currency, VT::ftCurrency},
    {"DATE", FT::Date, DT::Date, VT::ftDate},
    {"TIME", FT::Time, DT::Time, VT::ftTime},
    {"DATETIME", FT::DateTime, DT::DateTime, VT::ftDateTime},
    {"TIMESTAMP", FT::TimeStamp, DT::DateTime, VT::ftTimeStamp},
    {"BYTES", FT::Bytes, DT::Bytes, VT::ftBytes},
    {"VARBYTES", FT::VarBytes, DT::VarBytes, VT::ftVarBytes},
    {"BLOB", FT::BLOB, DT::BLOB, VT::ftBlob},
    {"BLOB", FT::BLOB, DT::BLOB, VT::ftParadoxOle},
    {"BLOB", FT::BLOB, DT::BLOB, VT::ftTypedBinary},
    {"BLOB", FT::BLOB, DT::BLOB, VT::ftDBaseOle},
    {"GRAPHIC", FT::Graphic, DT::BLOB, VT::ftGraphic},
    {"MEMO", FT::Memo, DT::Memo, VT::ftMemo},
    {"CLOB", FT::Memo, DT::Memo, VT::ftMemo},
    {"FORMATTEDMEMO", FT::FormattedMemo, DT::Memo, VT::ftFmtMemo},
    {"WIDEMEMO", FT::WideMemo, DT::WideMemo, VT::ftMemo},
    {"WIDECLOB", FT::WideMemo, DT::WideMemo, VT::ftMemo},
};

namespace {

// The first row of the SQL type-name table that `match` accepts, or nullptr.
template <class Pred>
const TSQLFieldType* FirstRow(Pred match) {
  // Linear scan over all 58 rows; cost grows with the table, not with the query.
  for (const TSQLFieldType& row : SQLFieldTypes)
    if (match(row)) return &row;
  return nullptr;
}

// Inclusive range on the raw codes, so the category tests below depend on the listed codes staying
// contiguous.
bool InRange(TTarnexDataType t, TTarnexDataType first, TTarnexDataType last) {
  return static_cast<uint8_t>(t) >= static_cast<uint8_t>(first) &&
         static_cast<uint8_t>(t) <= static_cast<uint8_t>(last);
}

}  // namespace

TTarnexDataType FieldTypeToDataType(TTarnexFieldType fieldType) {
  // AutoInc gives Integer and TimeStamp gives DateTime through their rows; Unknown has no row and
  // gives Unknown.
  const TSQLFieldType* row = FirstRow([&](const TSQLFieldType& r) { return r.FieldType == fieldType; });
  return row ? row->DataType : DT::Unknown;
}

TTarnexFieldType DataTypeToFieldType(TTarnexDataType dataType) {
  // Each data type from 1 to 24 has a row, so only Unknown gives FT::Unknown.
  const TSQLFieldType* row = FirstRow([&](const TSQLFieldType& r) { return r.DataType == dataType; });
  return row ? row->FieldType : FT::Unknown;
}

TTarnexFieldType VCLFieldTypeToFieldType(TFieldType vclType) {
  // No row means a data-set kind the engine cannot store, which raises 30289 with that kind's
  // integer value; ftFloat gives Double via the FLOAT row.
  const TSQLFieldType* row = FirstRow([&](const TSQLFieldType& r) { return r.VCLFieldType == vclType; });
  if (row == nullptr)
    throw ETarnexException::CreateFmt(30289, TarnexConsts::SUnknownDataType,
                                      {IntToStr(static_cast<int>(vclType))});
  return row->FieldType;
}

TFieldType FieldTypeToVCLFieldType(TTarnexFieldType fieldType) {
  const TSQLFieldType* row = FirstRow([&](const TSQLFieldType& r) { return r.FieldType == fieldType; });
  // Unlike the reverse lookup this never raises; both Byte and Word give ftWord, and Cardinal
  // gives ftLargeint.
  return row ? row->VCLFieldType : VT::ftUnknown;
}

TTarnexFieldType SQLTypeNameToFieldType(const std::string& name) {
  // Table names are tried first, so a table name such as VARCHAR2 wins over any synonym; only
  // names missing from the table reach the synonym list, e.g. "int" gives Integer.
  const TSQLFieldType* row = FirstRow([&](const TSQLFieldType& r) { return SameText(r.Name, name); });
  if (row != nullptr) return row->FieldType;
  static const std::pair<const char*, FT> synonyms[] = {
      {"INT", FT::Integer}, {"BIGINT", FT::LargeInt}, {"REAL", FT::Double},
      {"NUMERIC", FT::Double}, {"DECIMAL", FT::Double}, {"TEXT", FT::Memo}};
  for (const auto& [synonym, type] : synonyms)
    if (SameText(synonym, name)) return type;
  return FT::Unknown;
}

// Compares case-insensitively, like the name lookup.
bool IsDecimalTypeSynonym(const std::string& name) { return SameText(name, "NUMERIC") || SameText(name, "DECIMAL"); }

std::string FieldTypeName(TTarnexFieldType fieldType) {
  const TSQLFieldType* row = FirstRow([&](const TSQLFieldType& r) { return r.FieldType == fieldType; });
  // The name comes from the SQL table, not from TarnexFieldTypes, so Double is reported as "FLOAT"
  // and Char as "CHAR".
  return row ? row->Name : "Unknown";
}

std::string DataTypeName(TTarnexDataType dataType) {
  // DT::Integer is named "SIGNEDINT32", the first row carrying it.
  const TSQLFieldType* row = FirstRow([&](const TSQLFieldType& r) { return r.DataType == dataType; });
  return row ? row->Name : "Unknown";
}

// Text types reserve one character more than the declared length, and wide types two bytes per
// character: WideVarchar of length 10 needs (10 + 1) * 2 = 22 bytes, Varchar of length 10 needs
// 11.
int32_t DataTypeSize(TTarnexDataType dataType, int32_t length) {
  switch (dataType) {
    case DT::Char:
    case DT::Varchar: return length + 1;
    case DT::WideChar:
    case DT::WideVarchar: return (length + 1) * 2;
    case DT::ShortInt:
    case DT::Byte: return 1;
    case DT::SmallInt:
    case DT::Word:
    case DT::Boolean: return 2;
    case DT::Integer:
    case DT::Cardinal:
    case DT::Single:
    case DT::Date:
    case DT::Time: return 4;
    case DT::LargeInt:
    case DT::Double:
    case DT::DateTime:
    case DT::Currency:
    case DT::BLOB:
    case DT::Memo:
    case DT::WideMemo: return 8;
    case DT::Extended: return 10;
    case DT::Bytes:
    // For byte types the length is already in bytes, so no extra space is added.
    case DT::VarBytes: return length;
    case DT::Unknown: break;
  }
  // Reached for Unknown and for any code no case handles; DataTypeName gives "Unknown" for codes
  // with no row, so the message then reads "Unknown".
  throw ETarnexException::CreateFmt(30050, TarnexConsts::SUnknownDataType, {DataTypeName(dataType)});
}

// Adds the two large-object text kinds to the four plain text kinds.
bool IsTextDataType(TTarnexDataType t) { return IsPlainTextDataType(t) || t == DT::Memo || t == DT::WideMemo; }

bool IsPlainTextDataType(TTarnexDataType t) {
  return t == DT::Char || t == DT::WideChar || t == DT::Varchar || t == DT::WideVarchar;
}

bool IsWideTextDataType(TTarnexDataType t, bool includeWideMemo) {
  return t == DT::WideChar || t == DT::WideVarchar || (includeWideMemo && t == DT::WideMemo);
}

bool IsVarTextDataType(TTarnexDataType t) { return t == DT::Varchar || t == DT::WideVarchar; }

// Relies on ShortInt to Extended being codes 5 to 14, which takes in all integer and float kinds;
// Currency (22) lies outside and is tested alone.
bool IsNumericDataType(TTarnexDataType t) { return InRange(t, DT::ShortInt, DT::Extended) || t == DT::Currency; }

// Codes 5 to 11, which covers Byte, Word and Cardinal as well as the signed kinds.
bool IsIntegerDataType(TTarnexDataType t) { return InRange(t, DT::ShortInt, DT::Cardinal); }

bool IsFloatDataType(TTarnexDataType t) { return InRange(t, DT::Single, DT::Extended); }

// Codes 15 to 17; a column declared TimeStamp is stored as DateTime and so counts here too.
bool IsDateTimeDataType(TTarnexDataType t) { return InRange(t, DT::Date, DT::DateTime); }

// Codes 18 to 20.
bool IsBLOBDataType(TTarnexDataType t) { return InRange(t, DT::BLOB, DT::WideMemo); }

bool IsBLOBFieldType(TTarnexFieldType t) {
  return t == FT::BLOB || t == FT::Graphic || t == FT::Memo || t == FT::FormattedMemo || t == FT::WideMemo;
}

// Codes 12 to 19, the eight auto-increment kinds.
bool IsAutoIncFieldType(TTarnexFieldType t) {
  return static_cast<uint8_t>(t) >= static_cast<uint8_t>(FT::AutoInc) &&
         static_cast<uint8_t>(t) <= static_cast<uint8_t>(FT::AutoIncCardinal);
}

bool IsBytesFieldType(TTarnexFieldType t) { return t == FT::Bytes || t == FT::VarBytes; }

bool IsWideTextFieldType(TTarnexFieldType t) {
  return t == FT::WideChar || t == FT::WideVarchar || t == FT::WideMemo;
}

// Scoped enums compare by their codes, so this is codes 1 to 28.
bool IsKeyFieldType(TTarnexFieldType t) { return t >= FT::Char && t <= FT::TimeStamp; }

bool IsComparableKeyFieldType(TTarnexFieldType t) {
  // Leaves out codes 13 to 19, the sized auto-increment kinds, while plain AutoInc (12) is kept.
  return (t >= FT::Char && t <= FT::AutoInc) || (t >= FT::Single && t <= FT::TimeStamp);
}

int32_t DateTimeToDayNumber(double value) {
  // Truncation goes toward zero, so -1.25 gives -1 + 693594 = 693593, the day before the base
  // date.
  const double day = std::trunc(value) + DateDelta;
  // The check is written so that NaN, whose comparisons are all false, also raises.
  if (!(day >= -2147483648.0 && day <= 2147483647.0)) throw EIntOverflow();  // NaN fails too
  return static_cast<int32_t>(day);
}

int32_t DateTimeToMilliseconds(double value) {
  // Round to nearest, ties to even, as the run-time's Round does.
  const double ms = std::nearbyint(std::fabs(value - std::trunc(value)) * 86400000.0);
  if (!(ms >= -2147483648.0 && ms <= 2147483647.0)) throw EIntOverflow();
  return static_cast<int32_t>(ms);
}

double DayNumberToDateTime(int32_t day, int32_t milliseconds) {
  // A milliseconds value of a whole day or more only contributes its fractional part, because the
  // whole part is cut off at the next-but-one step.
  const double f = milliseconds / 86400000.0;
  // The subtraction is done in 64 bits so that a day number near the lowest int32 cannot overflow.
  const double days = static_cast<double>(static_cast<int64_t>(day) - DateDelta);
  const double fraction = f - std::trunc(f);
  // Reverses the two conversions above: day 693593 with 21600000 ms gives days -1 and fraction
  // 0.25, so -1 - 0.25 = -1.25.
  return days < 0 ? days - fraction : days + fraction;
}
