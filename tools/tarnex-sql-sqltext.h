// tarnex-sql: SQL text of the engine's values, names and column types, as the dump and .schema
// write them. Every text reads back to the same value under every locale: numbers with a dot
// and the fewest digits that give the value back, dates and times in ISO form with
// milliseconds, text in UTF-8, names in brackets when a bare word would not read back.
#pragma once

#include <cstdint>
#include <string>

class TTarnexVariant;
class TTarnexFieldDef;

namespace tarnex_sql {

// The shortest decimal text that reads back to value: "10", "1500", "0.1", "1e+300"; "inf",
// "-inf" and "nan" for the values without digits. Never an exponent for a whole number that
// fits 15 digits.
std::string ShortestDouble(double value);

// The value as an SQL literal (UTF-8): NULL; integers as digits (the lowest LARGEINT through
// a CAST, as its digits alone do not read); floats and currency by ShortestDouble (a float
// literal when the digits alone would be read as an integer too large); TRUE/FALSE; 'yyyy-mm-dd',
// 'hh:nn:ss.zzz' and 'yyyy-mm-dd hh:nn:ss.zzz' for dates and times; text and memo quoted
// with quotes doubled; BLOB, Bytes and VarBytes as TOBLOB('base 64', MIME64).
std::string ValueLiteral(const TTarnexVariant& value);

// A name (UTF-8) as the grammar reads it back: bare when it is a plain word that is not a
// reserved word, else in square brackets with ']' doubled.
std::string SqlName(const std::string& name);

// The column's type as written in CREATE TABLE: a type name of the SQL type-name table that
// reads back to the same column type, with its size for text and bytes types and its
// sequence settings (initialValue: the value the sequence stands at) for auto-increments.
std::string ColumnTypeText(const TTarnexFieldDef& field, int64_t initialValue);

}  // namespace tarnex_sql
