// tarnex-sql: the output modes.
#include "tools/tarnex-sql-output.h"

#include <algorithm>

namespace tarnex_sql {

namespace {

using TKind = TValue::TKind;

// Base of the writers: the cancel flag and the text of a null.
class TWriterBase : public TResultWriter {
public:
  TWriterBase(const TOutputSettings& settings, std::ostream& out, const std::atomic<bool>* cancel,
              const char* nullText)
      : Settings_(settings), Out_(out), Cancel_(cancel), Null_(settings.NullValue.value_or(nullText)) {}

  bool Row(const std::vector<TValue>& row) override {
    if (Cancel_ != nullptr && Cancel_->load()) {
      Cancelled_ = true;
      return false;
    }
    WriteRow(row);
    return true;
  }
  void End() override {
    Finish();
    if (Cancelled_) Out_ << "(output cancelled)\n";
    Out_.flush();
  }

protected:
  virtual void WriteRow(const std::vector<TValue>& row) = 0;
  virtual void Finish() {}
  const std::string& Shown(const TValue& value) const { return value.Kind == TKind::Null ? Null_ : value.Text; }

  const TOutputSettings& Settings_;
  std::ostream& Out_;

private:
  const std::atomic<bool>* Cancel_;  // not owned
  std::string Null_;
  bool Cancelled_ = false;
};

class TListWriter : public TWriterBase {
public:
  TListWriter(const TOutputSettings& s, std::ostream& out, const std::atomic<bool>* cancel)
      : TWriterBase(s, out, cancel, "NULL") {}
  void Begin(const std::vector<std::string>& columns) override {
    if (!Settings_.Headers) return;
    for (size_t i = 0; i < columns.size(); ++i) Out_ << (i ? "|" : "") << columns[i];
    Out_ << '\n';
  }

protected:
  void WriteRow(const std::vector<TValue>& row) override {
    for (size_t i = 0; i < row.size(); ++i) Out_ << (i ? "|" : "") << Shown(row[i]);
    Out_ << '\n';
  }
};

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
  void Begin(const std::vector<std::string>& columns) override {
    Columns_ = columns;
    for (const std::string& c : columns) Width_ = std::max(Width_, DisplayWidth(c));
  }

protected:
  void WriteRow(const std::vector<TValue>& row) override {
    if (Rows_++ > 0) Out_ << '\n';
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
  void Finish() override { Out_ << "]}\n"; }

private:
  int64_t Rows_ = 0;
};

// The first UTF-8 characters of text, at most width of them.
std::string Prefix(const std::string& text, size_t width) {
  size_t shown = 0;
  size_t i = 0;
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
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  return out;
}

// Box: the first rows are held to measure the columns, then every row streams at those widths.
class TBoxWriter : public TWriterBase {
public:
  TBoxWriter(const TOutputSettings& s, std::ostream& out, const std::atomic<bool>* cancel)
      : TWriterBase(s, out, cancel, "NULL") {}
  void Begin(const std::vector<std::string>& columns) override {
    Columns_ = columns;
    Widths_.assign(columns.size(), 1);
    if (Settings_.Headers)
      for (size_t i = 0; i < columns.size(); ++i) Widths_[i] = std::max<size_t>(1, DisplayWidth(columns[i]));
  }

protected:
  void WriteRow(const std::vector<TValue>& row) override {
    std::vector<std::string> cells;
    for (const TValue& value : row) cells.push_back(OneLine(Shown(value)));
    if (Measured_) {
      PrintRow(cells);
      return;
    }
    for (size_t i = 0; i < cells.size(); ++i) Widths_[i] = std::max(Widths_[i], DisplayWidth(cells[i]));
    Held_.push_back(std::move(cells));
    if (Held_.size() >= kMeasuredRows) Release();
  }
  void Finish() override {
    if (!Measured_) Release();
    Border("\u2514", "\u2534", "\u2518");
  }

private:
  static constexpr size_t kMeasuredRows = 100;

  // Narrows the widest columns until a row fits the terminal, then prints the header and the
  // rows held so far.
  void Release() {
    Measured_ = true;
    FitWidth();
    Border("\u250C", "\u252C", "\u2510");
    if (Settings_.Headers) {
      PrintRow(Columns_);
      Border("\u251C", "\u253C", "\u2524");
    }
    for (const std::vector<std::string>& cells : Held_) PrintRow(cells);
    Held_.clear();
    Held_.shrink_to_fit();
  }
  void FitWidth() {
    if (Settings_.Width <= 0 || Widths_.empty()) return;
    const size_t frame = 3 * Widths_.size() + 1;
    const size_t room = static_cast<size_t>(Settings_.Width) > frame ? Settings_.Width - frame : Widths_.size();
    size_t total = 0;
    for (size_t w : Widths_) total += w;
    while (total > room) {
      auto widest = std::max_element(Widths_.begin(), Widths_.end());
      if (*widest <= 1) break;
      --*widest;
      --total;
    }
  }
  void Border(const char* left, const char* middle, const char* right) {
    Out_ << left;
    for (size_t i = 0; i < Widths_.size(); ++i) {
      if (i) Out_ << middle;
      for (size_t k = 0; k < Widths_[i] + 2; ++k) Out_ << "\u2500";
    }
    Out_ << right << '\n';
  }
  void PrintRow(const std::vector<std::string>& cells) {
    Out_ << "\u2502";
    for (size_t i = 0; i < cells.size(); ++i) {
      const size_t width = DisplayWidth(cells[i]);
      std::string shown = cells[i];
      size_t shownWidth = width;
      if (width > Widths_[i]) {
        shown = Prefix(cells[i], Widths_[i] - 1) + "\u2026";
        shownWidth = Widths_[i];
      }
      Out_ << ' ' << shown << std::string(Widths_[i] - shownWidth, ' ') << " \u2502";
    }
    Out_ << '\n';
  }

  std::vector<std::string> Columns_;
  std::vector<size_t> Widths_;
  std::vector<std::vector<std::string>> Held_;  // the rows read before the widths are fixed
  bool Measured_ = false;
};

}  // namespace

std::optional<TOutputMode> ParseOutputMode(const std::string& text) {
  for (TOutputMode mode : {TOutputMode::Box, TOutputMode::Csv, TOutputMode::Json, TOutputMode::Line, TOutputMode::List})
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
  }
  return "list";
}

std::unique_ptr<TResultWriter> MakeWriter(const TOutputSettings& settings, std::ostream& out,
                                          const std::atomic<bool>* cancel) {
  switch (settings.Mode) {
    case TOutputMode::Box: return std::make_unique<TBoxWriter>(settings, out, cancel);
    case TOutputMode::Csv: return std::make_unique<TCsvWriter>(settings, out, cancel);
    case TOutputMode::Json: return std::make_unique<TJsonWriter>(settings, out, cancel);
    case TOutputMode::Line: return std::make_unique<TLineWriter>(settings, out, cancel);
    case TOutputMode::List: break;
  }
  return std::make_unique<TListWriter>(settings, out, cancel);
}

std::string CsvField(const std::string& text) {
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
  for (unsigned char c : text) width += (c & 0xC0) != 0x80;
  return width;
}

}  // namespace tarnex_sql
