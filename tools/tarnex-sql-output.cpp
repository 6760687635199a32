// tarnex-sql: the output modes.
#include "tools/tarnex-sql-output.h"

#include <algorithm>

namespace tarnex_sql {

namespace {

using TKind = TValue::TKind;

// Base of the writers: the cancel flag and the text of a null.
class TWriterBase : public TResultWriter {
public:
  // Null_ takes the NullValue setting when it is set, otherwise the mode's own null text that the
  // subclass passes in (for example "NULL" for list, "" for csv). Settings_ is held by reference,
  // so the settings must outlive the writer.
  TWriterBase(const TOutputSettings& settings, std::ostream& out, const std::atomic<bool>* cancel,
              const char* nullText)
      : Settings_(settings), Out_(out), Cancel_(cancel), Null_(settings.NullValue.value_or(nullText)) {}

  // The cancel flag is polled before each row is written. Once it is set, the row is dropped and
  // false tells the caller to stop reading. The note is printed later, by End.
  bool Row(const std::vector<TValue>& row) override {
    if (Cancel_ != nullptr && Cancel_->load()) {
      Cancelled_ = true;
      return false;
    }
    WriteRow(row);
    return true;
  }
  // Finish runs before the cancel note. This lets the aligned writer print the rows it holds, and
  // the JSON writer close its brackets, so even a cancelled result is printed in full form.
  void End() override {
    Finish();
    if (Cancelled_) Out_ << "(output cancelled)\n";
    Out_.flush();
  }

protected:
  virtual void WriteRow(const std::vector<TValue>& row) = 0;
  virtual void Finish() {}
  // Returns a reference into value or into Null_, so the reference is only good while value lives.
  const std::string& Shown(const TValue& value) const { return value.Kind == TKind::Null ? Null_ : value.Text; }

  const TOutputSettings& Settings_;
  std::ostream& Out_;

private:
  const std::atomic<bool>* Cancel_;  // not owned
  std::string Null_;
  bool Cancelled_ = false;
};

// With headers on and separator "|", columns a and b give the line "a|b" followed by RowSeparator.
// Rows use the same separators.
class TListWriter : public TWriterBase {
public:
  TListWriter(const TOutputSettings& s, std::ostream& out, const std::atomic<bool>* cancel)
      : TWriterBase(s, out, cancel, "NULL") {}
  void Begin(const std::vector<std::string>& columns) override {
    if (!Settings_.Headers) return;
    for (size_t i = 0; i < columns.size(); ++i) Out_ << (i ? Settings_.ColumnSeparator : "") << columns[i];
    Out_ << Settings_.RowSeparator;
  }

protected:
  void WriteRow(const std::vector<TValue>& row) override {
    for (size_t i = 0; i < row.size(); ++i) Out_ << (i ? Settings_.ColumnSeparator : "") << Shown(row[i]);
    Out_ << Settings_.RowSeparator;
  }
};

// Always uses commas and CRLF, whatever the .separator texts are. Every header and value goes
// through CsvField. A null shows as an empty field unless NullValue is set.
class TCsvWriter : public TWriterBase {
public:
  TCsvWriter(const TOutputSettings& s, std::ostream& out, const std::atomic<bool>* cancel)
      : TWriterBase(s, out, cancel, "") {}
  void Begin(const std::vector<std::string>& columns) override {
    if (!Settings_.Headers) return;
    for (size_t i = 0; i < columns.size(); ++i) Out_ << (i ? "," : "") << CsvField(columns[i]);
    Out_ << "\r\n";
  }

protected:
  void WriteRow(const std::vector<TValue>& row) override {
    for (size_t i = 0; i < row.size(); ++i) Out_ << (i ? "," : "") << CsvField(Shown(row[i]));
    Out_ << "\r\n";
  }
};

class TLineWriter : public TWriterBase {
public:
  TLineWriter(const TOutputSettings& s, std::ostream& out, const std::atomic<bool>* cancel)
      : TWriterBase(s, out, cancel, "") {}
  // The Headers setting is not consulted. Width_ is the widest column name, and each name is
  // right-aligned to it: with "id" and "name", Width_ is 4 and the lines read "  id = 1" and "name
  // = x".
  void Begin(const std::vector<std::string>& columns) override {
    Columns_ = columns;
    for (const std::string& c : columns) Width_ = std::max(Width_, DisplayWidth(c));
  }

protected:
  void WriteRow(const std::vector<TValue>& row) override {
    // A blank line goes before every row but the first.
    if (Rows_++ > 0) Out_ << '\n';
    // Each row must hold no more values than Begin's columns. Since Width_ is at least every
    // name's width, the padding count never goes below zero.
    for (size_t i = 0; i < row.size(); ++i)
      Out_ << std::string(Width_ - DisplayWidth(Columns_[i]), ' ') << Columns_[i] << " = " << Shown(row[i]) << '\n';
  }

private:
  std::vector<std::string> Columns_;
  size_t Width_ = 0;
  int64_t Rows_ = 0;
};

void AppendJsonString(std::ostream& out, const std::string& text) {
  out << '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out << "\\\""; break;
      case '\\': out << "\\\\"; break;
      case '\n': out << "\\n"; break;
      case '\r': out << "\\r"; break;
      case '\t': out << "\\t"; break;
      default:
        if (c < 0x20) {
          static const char* hex = "0123456789abcdef";
          out << "\\u00" << hex[c >> 4] << hex[c & 15];
        } else {
          out << static_cast<char>(c);
        }
    }
  }
  out << '"';
}

class TJsonWriter : public TWriterBase {
public:
  TJsonWriter(const TOutputSettings& s, std::ostream& out, const std::atomic<bool>* cancel)
      : TWriterBase(s, out, cancel, "") {}
  void Begin(const std::vector<std::string>& columns) override {
    Out_ << "{\"columns\": [";
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i) Out_ << ", ";
      AppendJsonString(Out_, columns[i]);
    }
    Out_ << "], \"rows\": [";
  }

protected:
  // Shown is not used here, so NullValue never changes JSON output. A null is always the literal
  // null. Text is quoted. Every other kind is written bare, as its Text stands.
  void WriteRow(const std::vector<TValue>& row) override {
    Out_ << (Rows_++ ? ", [" : "[");
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) Out_ << ", ";
      if (row[i].Kind == TKind::Null) {
        Out_ << "null";
      } else if (row[i].Kind == TKind::Text) {
        AppendJsonString(Out_, row[i].Text);
      } else {
        Out_ << row[i].Text;
      }
    }
    Out_ << ']';
  }
  // Begin opened the object and the rows array; this closes both. The whole result ends up on one
  // line.
  void Finish() override { Out_ << "]}\n"; }

private:
  int64_t Rows_ = 0;
};

// The first UTF-8 characters of text, at most width of them.
std::string Prefix(const std::string& text, size_t width) {
  size_t shown = 0;
  size_t i = 0;
  // Each step takes one lead byte, then any continuation bytes (10xxxxxx), so a character is never
  // split. For example, "héllo" at width 2 stops after the two bytes of é and returns "hé".
  while (i < text.size() && shown < width) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++shown;
  }
  return text.substr(0, i);
}

// Line breaks and tabs shown as one blank each, so that a row stays one line.
std::string OneLine(const std::string& text) {
  std::string out = text;
  // Tabs and line breaks become blanks, so each counts as one character in DisplayWidth.
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  return out;
}

// The characters that draw an aligned table: the left, middle and right pieces of the top,
// separator and bottom rules (empty: no such rule), the rule's fill, and the cell walls.
struct TFrame {
  const char* Top[3];
  const char* Separator[3];
  const char* Bottom[3];
  const char* Fill;
  const char* Wall[3];  // left, between cells, right
};

// Any mode not named in the switch, including Box, gets the box frame.
const TFrame& FrameOf(TOutputMode mode) {
  static const TFrame box = {{"\u250C", "\u252C", "\u2510"}, {"\u251C", "\u253C", "\u2524"},
                             {"\u2514", "\u2534", "\u2518"}, "\u2500", {"\u2502 ", " \u2502 ", " \u2502"}};
  static const TFrame table = {{"+", "+", "+"}, {"+", "+", "+"}, {"+", "+", "+"}, "-", {"| ", " | ", " |"}};
  // Markdown has no top or bottom rule. Its separator rule between header and rows gives the
  // "|---|---|" line that Markdown requires.
  static const TFrame markdown = {{"", "", ""}, {"|", "|", "|"}, {"", "", ""}, "-", {"| ", " | ", " |"}};
  // Column mode has empty walls, so cells are unpadded. Its only rule is the header underline,
  // dash runs joined by two blanks.
  static const TFrame column = {{"", "", ""}, {"", "  ", ""}, {"", "", ""}, "-", {"", "  ", ""}};
  switch (mode) {
    case TOutputMode::Table: return table;
    case TOutputMode::Markdown: return markdown;
    case TOutputMode::Column: return column;
    default: return box;
  }
}

// Box, table, markdown and column: the whole result is held to measure every column (a value
// read late is as wide as its column), then printed at those widths. A width set by .width
// holds its column to that many characters; values wider than the room a terminal leaves are
// cut with an ellipsis.
class TAlignedWriter : public TWriterBase {
public:
  // Box and table show a null as "NULL"; markdown and column show it as empty. Frame_ refers to
  // one of FrameOf's static frames.
  TAlignedWriter(const TOutputSettings& s, std::ostream& out, const std::atomic<bool>* cancel)
      : TWriterBase(s, out, cancel, s.Mode == TOutputMode::Box || s.Mode == TOutputMode::Table ? "NULL" : ""),
        Frame_(FrameOf(s.Mode)) {}
  void Begin(const std::vector<std::string>& columns) override {
    Columns_ = columns;
    // Every width starts at 1, so an empty column still gets one cell of room. Header names are
    // measured only when headers are shown.
    Widths_.assign(columns.size(), 1);
    if (Settings_.Headers)
      for (size_t i = 0; i < columns.size(); ++i) Widths_[i] = std::max<size_t>(1, DisplayWidth(columns[i]));
  }

protected:
  void WriteRow(const std::vector<TValue>& row) override {
    std::vector<std::string> cells;
    cells.reserve(row.size());
    // A value is measured after null substitution and flattening, so the width is that of the text
    // that will be printed.
    for (const TValue& value : row) cells.push_back(OneLine(Shown(value)));
    for (size_t i = 0; i < cells.size(); ++i) Widths_[i] = std::max(Widths_[i], DisplayWidth(cells[i]));
    Held_.push_back(std::move(cells));
  }
  // Set widths are applied before fitting, so a .width column can still be narrowed to fit the
  // terminal. All rules and rows go out only now, once the widths are final.
  void Finish() override {
    ApplySetWidths();
    FitWidth();
    Rule(Frame_.Top);
    if (Settings_.Headers) {
      PrintRow(Columns_);
      Rule(Frame_.Separator);
    }
    for (const std::vector<std::string>& cells : Held_) PrintRow(cells);
    Rule(Frame_.Bottom);
  }

private:
  void ApplySetWidths() {
    // Only positive .width entries replace a measured width. Entries past the last column are
    // ignored. A set width below a value's length cuts that value in PrintRow.
    for (size_t i = 0; i < Widths_.size() && i < Settings_.Widths.size(); ++i)
      if (Settings_.Widths[i] > 0) Widths_[i] = static_cast<size_t>(Settings_.Widths[i]);
  }
  // Narrows the widest columns until a row fits the terminal.
  void FitWidth() {
    // A terminal width of zero or less means unbounded, so no narrowing is done.
    if (Settings_.Width <= 0 || Widths_.empty()) return;
    // Each column costs three border characters (left wall and blank, or blank, wall and blank),
    // plus one for the closing wall. Two columns, as in "| a | b |", take 3*2+1 = 7.
    const size_t frame = 3 * Widths_.size() + 1;
    // When the terminal is no wider than the frame, the room falls back to one character per
    // column. Width 80 with 3 columns gives a frame of 10 and a room of 70.
    const size_t room = static_cast<size_t>(Settings_.Width) > frame ? Settings_.Width - frame : Widths_.size();
    size_t total = 0;
    for (size_t w : Widths_) total += w;
    // Takes one character at a time from the widest column, the first on a tie. It stops once the
    // total fits or every column is down to 1. Widths {10,4} with room 8 end as {4,4}.
    while (total > room) {
      auto widest = std::max_element(Widths_.begin(), Widths_.end());
      if (*widest <= 1) break;
      --*widest;
      --total;
    }
  }
  void Rule(const char* const (&pieces)[3]) {
    // A rule whose left and middle pieces are both empty is skipped. This drops the top and bottom
    // rules in markdown and column mode.
    if (*pieces[1] == '\0' && *pieces[0] == '\0') return;
    Out_ << pieces[0];
    // When the walls carry blanks, the fill also covers the two padding blanks. With table widths
    // {2,3}, the top rule is "+----+-----+".
    const bool padded = *Frame_.Wall[0] != '\0';
    for (size_t i = 0; i < Widths_.size(); ++i) {
      if (i) Out_ << pieces[1];
      for (size_t k = 0; k < Widths_[i] + (padded ? 2 : 0); ++k) Out_ << Frame_.Fill;
    }
    Out_ << pieces[2] << '\n';
  }
  void PrintRow(const std::vector<std::string>& cells) {
    Out_ << Frame_.Wall[0];
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i) Out_ << Frame_.Wall[1];
      const size_t width = DisplayWidth(cells[i]);
      // A cell that is too wide shows width-1 characters and an ellipsis, filling exactly its
      // width. Widths_ is never below 1 here, so width-1 cannot wrap around.
      if (width > Widths_[i]) {
        Out_ << Prefix(cells[i], Widths_[i] - 1) << "\u2026";
      } else {
        Out_ << cells[i];
        // With an empty right wall (column mode), the last cell is not padded, so lines carry no
        // trailing blanks.
        if (i + 1 < cells.size() || *Frame_.Wall[2] != '\0') Out_ << std::string(Widths_[i] - width, ' ');
      }
    }
    Out_ << Frame_.Wall[2] << '\n';
  }

  const TFrame& Frame_;
  std::vector<std::string> Columns_;
  std::vector<size_t> Widths_;
  std::vector<std::vector<std::string>> Held_;  // the rows, held until the widths are known
};

}  // namespace

std::optional<TOutputMode> ParseOutputMode(const std::string& text) {
  // Matching goes through OutputModeName, so the accepted words are exactly the names written
  // back. The match is exact and case-sensitive.
  for (TOutputMode mode : {TOutputMode::Box, TOutputMode::Csv, TOutputMode::Json, TOutputMode::Line, TOutputMode::List,
                           TOutputMode::Table, TOutputMode::Markdown, TOutputMode::Column})
    if (text == OutputModeName(mode)) return mode;
  return std::nullopt;
}

const char* OutputModeName(TOutputMode mode) {
  switch (mode) {
    case TOutputMode::Box: return "box";
    case TOutputMode::Csv: return "csv";
    case TOutputMode::Json: return "json";
    case TOutputMode::Line: return "line";
    case TOutputMode::List: return "list";
    case TOutputMode::Table: return "table";
    case TOutputMode::Markdown: return "markdown";
    case TOutputMode::Column: return "column";
  }
  // Reached only by a value outside the enumerators listed in the switch.
  return "list";
}

std::unique_ptr<TResultWriter> MakeWriter(const TOutputSettings& settings, std::ostream& out,
                                          const std::atomic<bool>* cancel) {
  switch (settings.Mode) {
    // All four aligned modes share TAlignedWriter, which takes its frame from the mode.
    case TOutputMode::Box: case TOutputMode::Table: case TOutputMode::Markdown: case TOutputMode::Column:
      return std::make_unique<TAlignedWriter>(settings, out, cancel);
    case TOutputMode::Csv: return std::make_unique<TCsvWriter>(settings, out, cancel);
    case TOutputMode::Json: return std::make_unique<TJsonWriter>(settings, out, cancel);
    case TOutputMode::Line: return std::make_unique<TLineWriter>(settings, out, cancel);
    case TOutputMode::List: break;
  }
  // List, and any mode the switch does not name, gets the list writer.
  return std::make_unique<TListWriter>(settings, out, cancel);
}

std::string CsvField(const std::string& text) {
  // Only a comma, quote, CR or LF triggers quoting; tabs and leading blanks stay unquoted. Each
  // quote is doubled inside the quotes, so a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  // Counts every byte that is not a continuation byte (10xxxxxx). The two bytes of é count 1, and
  // a stray lead or non-UTF-8 byte counts 1 too.
  for (unsigned char c : text) width += (c & 0xC0) != 0x80;
  return width;
}

}  // namespace tarnex_sql
