// tarnex-sql: one script run through a query component, its outcome as plain values, and the
// two ways the tool writes an outcome (a JSON object on one line, a plain table).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class TTarnexQuery;

namespace tarnex_sql {

// One value of a result row, already in its output form.
struct TValue {
  enum class TKind { Null, Integer, Float, Boolean, Text };
  TKind Kind = TKind::Null;
  std::string Text;  // UTF-8: the digits of a number, "true"/"false", the text (BLOBs in base 64)
};

// What one script gave.
struct TOutcome {
  bool Failed = false;
  std::string Error;                 // the engine's message exactly as raised (UTF-8)
  std::optional<int32_t> Code;       // its native code; none for an error without one
  bool HasResult = false;            // the last command gave a result cursor
  std::vector<std::string> Columns;  // the result's column names (UTF-8)
  std::vector<std::vector<TValue>> Rows;
  int64_t Affected = 0;              // the script's rows affected
};

// Receives a result row by row as the cursor reads it, so that a large result is never held
// whole. Row answers false to stop reading (the rest of the result is dropped).
class TResultWriter {
public:
  virtual ~TResultWriter() = default;
  virtual void Begin(const std::vector<std::string>& columns) = 0;
  virtual bool Row(const std::vector<TValue>& row) = 0;
  virtual void End() = 0;
};

// Runs text (Windows-1252, or UTF-8 converted to it) as one script through query (closed
// first); every error is caught into the outcome. With a writer, a result's rows go to it
// (after its columns) instead of into the outcome's Rows; an error met while reading the
// rows still ends the writer's result before it is reported.
TOutcome RunScript(TTarnexQuery& query, const std::string& text, TResultWriter* writer = nullptr);

// The error as the shell shows it: the engine's messages about a missing table as "no such
// table: NAME" (with the engine's native code), the form sqlite3 users know; others as raised.
std::string ShownError(const TOutcome& outcome);

// {"columns": [...], "rows": [[...], ...]} / {"affected": N} / {"error": "...", "code": N}
// on one line.
void WriteJson(std::ostream& out, const TOutcome& outcome);
// A header row of the column names and one row per record, values separated by '|' (null as
// "NULL"); "affected: N" for a script without a result; errors are the caller's.
void WriteTable(std::ostream& out, const TOutcome& outcome);
// A value as the table and the test files write it.
std::string PlainText(const TValue& value);

// The commands of a script, cut at ';' outside quotes, brackets and comments, each with the
// line of the script its text starts on (blank lines before it dropped, so that a line the
// engine names in the command is Line + that line - 1). Stops at the first command of only blanks and comments, as the
// engine does.
struct TCommandText {
  std::string Text;
  int32_t Line = 1;
};
std::vector<TCommandText> SplitCommands(const std::string& script);

}  // namespace tarnex_sql
