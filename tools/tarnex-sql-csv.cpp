// tarnex-sql: CSV import.
#include "tools/tarnex-sql-csv.h"

#include <fstream>
#include <sstream>
#include <cstdio>
#include <stdexcept>

#include "engine/access/TarnexDateFormat.h"
#include "engine/client/TarnexMain.h"
#include "platform/db/DBFields.h"
#include "platform/rtl/CodePage.h"
#include "tools/tarnex-sql-result.h"

namespace tarnex_sql {

namespace {

// Only the first five problem lines are kept; Refused still counts every refusal.
constexpr size_t kProblemsKept = 5;
constexpr size_t kLongestVarchar = 1000;  // wider text columns are made MEMO

// Reads the whole file as bytes and drops a leading UTF-8 byte order mark, which would otherwise
// become part of the first header name.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  if (all.rfind("\xEF\xBB\xBF", 0) == 0) all.erase(0, 3);
  return all;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// CREATE TABLE with one text column per header field, wide enough for the longest value.
void CreateTextTable(TTarnexQuery& query, const std::string& table, const std::vector<std::vector<std::string>>& records) {
  // The caller guarantees at least the header record. Widths are UTF-8 byte lengths starting at 1,
  // so a column with no values gets VARCHAR(1), and fields past the header's count are ignored.
  // Values "ab" and "abcd" give VARCHAR(4).
  const std::vector<std::string>& header = records.front();
  std::vector<size_t> widths(header.size(), 1);
  for (size_t r = 1; r < records.size(); ++r)
    for (size_t i = 0; i < header.size() && i < records[r].size(); ++i)
      widths[i] = std::max(widths[i], records[r][i].size());
  std::string sql = "CREATE TABLE " + Quoted(table) + " (";
  for (size_t i = 0; i < header.size(); ++i) {
    sql += (i ? ", " : "") + Quoted(header[i]);
    sql += widths[i] > kLongestVarchar ? " MEMO" : " VARCHAR(" + std::to_string(widths[i]) + ")";
  }
  // A failure from the engine is rethrown with its message before any record is appended.
  const TOutcome outcome = RunScript(query, sql + ")");
  if (outcome.Failed) throw std::runtime_error(outcome.Error);
}

// These types skip line-break conversion and take their value as base 64.
bool IsBinary(TFieldType type) {
  return type == TFieldType::ftBlob || type == TFieldType::ftGraphic || type == TFieldType::ftBytes ||
         type == TFieldType::ftVarBytes || type == TFieldType::ftTypedBinary;
}

// Line breaks as the engine keeps them in text that comes through SQL: CR LF.
std::string CrLf(const std::string& text) {
  if (text.find_first_of("\r\n") == std::string::npos) return text;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      out += "\r\n";
      // A CR LF pair is written once, and a lone CR or LF also becomes CR LF, so "a\nb\r\nc\rd"
      // becomes "a\r\nb\r\nc\r\nd".
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Only a memo of a TTarnexDataSet that reports it as a wide field counts; a memo in any other data
// set is treated as narrow.
bool IsWideMemo(const TField& field) {
  const auto* dataSet = dynamic_cast<const TTarnexDataSet*>(field.DataSet());
  return field.DataType() == TFieldType::ftMemo && dataSet != nullptr && dataSet->IsWideMemoField(field);
}

// UTF-8 text in Windows-1252 for a narrow column; a character the code page lacks is refused
// with the column's name, never stored as '?'.
std::string NarrowText(const TField& field, const std::string& text) {
  std::string narrow, missing;
  // On success, narrow holds the Windows-1252 bytes; on failure, missing names the character the
  // code page lacks.
  if (Utf16ToCp1252Exact(Utf8ToUtf16(text), narrow, missing)) return narrow;
  throw std::runtime_error("column '" + Cp1252ToUtf8(field.FieldName()) + "' cannot hold the character " + missing +
                           " (outside Windows-1252)");
}

// One field from its CSV text: empty is null, BLOB columns take base 64, text is UTF-8 with
// its line breaks made CR LF.
void AssignField(TField& field, const std::string& raw) {
  // Conversion comes first so the empty test sees the final text; an empty field becomes null,
  // never an empty string.
  const std::string text = IsBinary(field.DataType()) ? raw : CrLf(raw);
  if (text.empty()) {
    field.Clear();
  } else if (IsBinary(field.DataType())) {
    std::string bytes;
    if (!DecodeBase64(text, bytes)) throw std::runtime_error("not base 64 for " + Cp1252ToUtf8(field.FieldName()));
    field.SetAsString(bytes);
  } else if (field.DataType() == TFieldType::ftWideString) {
    field.SetAsWideString(Utf8ToUtf16(text));
  } else if (IsWideMemo(field)) {
    const std::u16string wide = Utf8ToUtf16(text);
    // A wide memo gets the UTF-16 code units as raw bytes, two per unit, in the machine's byte
    // order.
    field.SetAsString(std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t)));
  } else {
    // Text without a multi-byte sequence is ASCII once IsUtf8 has passed, and ASCII is the same in
    // Windows-1252, so it is stored unchanged.
    field.SetAsString(HasMultiByteUtf8(text) ? NarrowText(field, text) : text);
  }
}

void Refuse(TImportReport& report, size_t line, const std::string& why) {
  ++report.Refused;
  if (report.Problems.size() < kProblemsKept) report.Problems.push_back("line " + std::to_string(line) + ": " + why);
}

// The records after the header appended through a table component, each posted on its own.
void AppendRecords(const std::string& table, const std::vector<std::vector<std::string>>& records,
                   const std::vector<size_t>& lines, TImportReport& report) {
  TTarnexTable target;
  target.SetTableName(HasMultiByteUtf8(table) ? Utf8ToCp1252(table) : table);
  target.Open();
  std::vector<TField*> fields;
  for (const std::string& name : records.front())
    fields.push_back(&target.FieldByName(HasMultiByteUtf8(name) ? Utf8ToCp1252(name) : name));
  for (size_t r = 1; r < records.size(); ++r) {
    ++report.Read;
    // A ragged record is refused before Append, so no row is started for it.
    if (records[r].size() != fields.size()) {
      Refuse(report, lines[r], "expected " + std::to_string(fields.size()) + " fields, found " +
                                   std::to_string(records[r].size()));
      continue;
    }
    // A failure in Append, in any field or in Post cancels only this row; rows already posted
    // stay.
    try {
      target.Append();
      for (size_t i = 0; i < fields.size(); ++i) AssignField(*fields[i], records[r][i]);
      target.Post();
      ++report.Imported;
    } catch (const std::exception& error) {
      target.Cancel();
      Refuse(report, lines[r], Cp1252ToUtf8(error.what()));
    }
  }
  target.Close();
}

}  // namespace

// Appends to records without clearing it; each outer pass reads one record and each inner pass one
// field. Empty text gives no records, and a final line break adds no empty record. A blank line in
// the middle gives a record of one empty field.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>& records, std::string& error) {
  size_t line = 1;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    std::vector<std::string>& record = records.emplace_back();
    const size_t start = line;
    for (;;) {
      std::string& field = record.emplace_back();
      // After a quoted part, the loop below still appends unquoted characters up to the delimiter,
      // so "ab"c reads as abc.
      if (i < n && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= n) {
            // The error names the line where the record started.
            error = "line " + std::to_string(start) + ": a quoted field is not closed";
            return false;
          }
          if (text[i] == '"') {
            // A doubled quote inside quotes stands for one quote character.
            if (i + 1 < n && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          // Line breaks inside quotes stay in the field and are counted, so later line numbers
          // stay right.
          line += text[i] == '\n';
          field += text[i++];
        }
      }
      while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') field += text[i++];
      if (i < n && text[i] == ',') {
        ++i;
        continue;
      }
      // CR LF, a lone LF and a lone CR each end the record.
      if (i < n && text[i] == '\r') ++i;
      if (i < n && text[i] == '\n') ++i;
      ++line;
      break;
    }
  }
  return true;
}

bool IsUtf8(const std::string& text) {
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    // Classifies the lead byte by its high bits: 110 takes one continuation byte, 1110 two and
    // 11110 three. Any other byte of 0x80 or above, such as a stray continuation byte, fails.
    if (c >= 0x80) {
      if ((c >> 5) == 6) extra = 1;
      else if ((c >> 4) == 14) extra = 2;
      else if ((c >> 3) == 30) extra = 3;
      else return false;
    }
    for (size_t k = 1; k <= extra; ++k)
      if (i + k >= n || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

// Reads, checks and parses the whole file before touching the database, so each of the three
// throws leaves it unchanged.
TImportReport ImportCsv(TTarnexQuery& query, const std::string& path, const std::string& table) {
  const std::string text = ReadFile(path);
  if (!IsUtf8(text)) throw std::runtime_error(path + " is not UTF-8 text; nothing imported");
  std::vector<std::vector<std::string>> records;
  std::string error;
  if (!ParseCsv(text, records, error)) throw std::runtime_error(path + ", " + error + "; nothing imported");
  if (records.empty()) throw std::runtime_error(path + " has no header row; nothing imported");
  // The line each record starts on, for the messages.
  std::vector<size_t> lines;
  lines.reserve(records.size());
  size_t line = 1;
  for (const std::vector<std::string>& record : records) {
    lines.push_back(line);
    line += 1;
    for (const std::string& field : record)
      for (char c : field) line += c == '\n';
  }
  TImportReport report;
  // The probe only checks existence: a missing table is created from the header and the widths,
  // and Created is set.
  TTarnexTable probe;
  probe.SetTableName(HasMultiByteUtf8(table) ? Utf8ToCp1252(table) : table);
  if (!probe.Exists()) {
    CreateTextTable(query, table, records);
    report.Created = true;
  }
  AppendRecords(table, records, lines, report);
  return report;
}

}  // namespace tarnex_sql
