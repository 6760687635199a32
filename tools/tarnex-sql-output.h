// tarnex-sql: the output modes of the shell, each a result writer that prints rows as they come.
//   box    aligned columns between borders, measured over the whole result; values cut with
//          an ellipsis only so that a row fits the terminal (or a width set by .width)
//   table  the same drawn with + - |;  markdown  a Markdown table;  column  aligned columns
//          under a header underlined with dashes
//   csv    RFC 4180 (fields with a comma, quote or line break quoted, quotes doubled), CRLF
//   json   the --json object of a result, {"columns": [...], "rows": [...]}, on one line
//   line   one "column = value" a line, a blank line between rows
//   list   values joined by '|' (or the .separator texts; the script tables of the tool)
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/tarnex-sql-result.h"

namespace tarnex_sql {

enum class TOutputMode { Box, Csv, Json, Line, List, Table, Markdown, Column };

// The mode named text ("box", "csv", "json", "line", "list", "table", "markdown", "column");
// none for another word.
std::optional<TOutputMode> ParseOutputMode(const std::string& text);
const char* OutputModeName(TOutputMode mode);

// How values are shown, shared by the writers.
struct TOutputSettings {
  TOutputMode Mode = TOutputMode::List;
  bool Headers = true;
  std::optional<std::string> NullValue;  // the text for null; none: the mode's own ("NULL" in
                                         // box and list, empty in csv and line)
  int32_t Width = 0;                     // box: the terminal's columns (0: unbounded)
  std::vector<int32_t> Widths;           // aligned modes: .width per column (0: measured)
  std::string ColumnSeparator = "|";     // list: between values
  std::string RowSeparator = "\n";       // list: after each row
};

// A writer for settings, printing to out. cancel (not owned; may be nil) is polled before each
// row: once true the writer stops reading and prints "(output cancelled)".
std::unique_ptr<TResultWriter> MakeWriter(const TOutputSettings& settings, std::ostream& out,
                                          const std::atomic<bool>* cancel);

// One CSV field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text);
// The number of characters text shows (UTF-8 code points; bytes that are not UTF-8 count one).
size_t DisplayWidth(const std::string& text);

}  // namespace tarnex_sql
