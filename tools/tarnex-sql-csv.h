// tarnex-sql: CSV files in and out of the in-memory database (RFC 4180: a header row, fields
// separated by commas, quoted fields may hold commas, doubled quotes and line breaks; CRLF or
// LF record ends).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class TTarnexQuery;

namespace tarnex_sql {

// Cuts text into records of fields. Returns false with error set (naming the line) for a
// quoted field left open at the end of the text.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>& records, std::string& error);

// What an import did.
struct TImportReport {
  int64_t Read = 0;       // records after the header
  int64_t Imported = 0;   // posted to the table
  int64_t Refused = 0;    // ragged, or refused by the table (its constraints, a value it cannot take)
  bool Created = false;   // the table was made for the file
  std::vector<std::string> Problems;  // the first refusals, a line each ("line N: why")
};

// Appends the records of the CSV file at path to table, creating the table (one text column per
// header field) when it does not exist; the header names the columns to fill. An empty field
// is null; a BLOB column takes base 64; line breaks in text become CR LF, the form SQL gives them,
// so that a dump reproduces them. A file that
// cannot be read, is not UTF-8, or has no header throws std::runtime_error before any change.
TImportReport ImportCsv(TTarnexQuery& query, const std::string& path, const std::string& table);

// Whether text is well-formed UTF-8.
bool IsUtf8(const std::string& text);

}  // namespace tarnex_sql
