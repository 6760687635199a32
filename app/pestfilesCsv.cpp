// The comma-separated format of the data files: the field writer, the field tokenizer and the
// reader of one record, which may span lines when a quoted field holds a line break.
#include "app/pestfiles.h"

#include "app/pestfilesText.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// A quoted field at the start of `text` (text[0] is the opening quote), read with doubled quotes
// standing for one. Sets `value` and `after` (the position just past the closing quote) and
// returns true when the field is closed; false when the text ends inside it.
bool ReadQuoted(std::string_view text, std::string& value, std::size_t& after) {
  value.clear();
  std::size_t at = 1;
  while (true) {
    const std::size_t quote = text.find('"', at);
    if (quote == std::string_view::npos) return false;
    value.append(text.substr(at, quote - at));
    if (quote + 1 < text.size() && text[quote + 1] == '"') {
      value += '"';
      at = quote + 2;
      continue;
    }
    after = quote + 1;
    return true;
  }
}

bool IsBlankLine(const std::string& line) {
  for (const char c : line)
    if (!IsBlank(c)) return false;
  return true;
}

// Reads the text of one record a line at a time, each character once, and tells whether the
// record goes on in the next line (a quoted field is still open) and whether the lines joined
// so far make a record as the writer writes it.
class TRecordScan {
public:
  explicit TRecordScan(int32_t fieldcount) : FieldCount_(fieldcount) {}

  // Scans the next line of the record; continuation: a line after the record's first.
  void Add(const std::string& line, bool continuation) {
    std::size_t segmentcommas = 0;  // commas of this line inside the open quoted field
    for (std::size_t at = 0; at < line.size(); ++at) {
      if (Broken_) return;
      const char c = line[at];
      switch (State_) {
        case TState::FieldStart:
          if (IsBlank(c)) break;
          if (c == '"') {
            // A quote opening a field past the record's last is not read as one.
            if (Separators_ + 1 > FieldCount_) return;
            State_ = TState::Quoted;
            segmentcommas = 0;
          } else if (c == ',') {
            Separate();
          } else {
            State_ = TState::Bare;
          }
          break;
        case TState::Bare: {
          // Nothing but a comma ends a bare field.
          const std::size_t comma = line.find(',', at);
          if (comma == std::string::npos) return;
          at = comma;
          Separate();
          break;
        }
        case TState::Quoted:
          if (!continuation) {
            // In a record's first line only the closing quote counts.
            const std::size_t quote = line.find('"', at);
            if (quote == std::string::npos) return;
            at = quote;
            State_ = TState::QuoteSeen;
          } else if (c == '"') {
            State_ = TState::QuoteSeen;
          } else if (c == ',' && continuation && ++segmentcommas + 1 >= static_cast<std::size_t>(FieldCount_)) {
            // A line holding a whole record's separators is a record line of its own: it is
            // never taken into the field of another record.
            Broken_ = true;
          }
          break;
        case TState::QuoteSeen:
          if (c == '"') {
            State_ = TState::Quoted;  // a doubled quote
          } else if (c == ',') {
            Separate();
          } else if (IsBlank(c)) {
            State_ = TState::Trailing;
          } else {
            Broken_ = true;
          }
          break;
        case TState::Trailing:
          if (!IsBlank(c)) Broken_ = true;
          break;
      }
    }
  }

  // The text ends inside a quoted field (of the record's fields).
  bool Open() const { return !Broken_ && State_ == TState::Quoted; }
  // The text is a whole record as written: every quoted field closes in front of a comma or at
  // the end, and there are exactly the record's fields.
  bool Complete() const { return !Broken_ && State_ != TState::Quoted && Separators_ + 1 == FieldCount_; }

private:
  enum class TState : uint8_t { FieldStart, Bare, Quoted, QuoteSeen, Trailing };
  void Separate() {
    ++Separators_;
    State_ = TState::FieldStart;
  }

  int32_t FieldCount_;
  int32_t Separators_ = 0;  // the commas between fields so far
  TState State_ = TState::FieldStart;
  bool Broken_ = false;     // the text cannot be a record of the writer's
};

}  // namespace

void TPestFiles::appendcsv(std::string& line, std::string_view value, bool lastfield) {
  // A comma always makes a quoted field. So do the values that would not come back as they are
  // from a bare field: a line break, a leading quote, blanks the tokenizer trims.
  bool quoted = !value.empty() && (value[0] == '"' || IsBlank(value[0]) || (lastfield && IsBlank(value.back())));
  // One table look-up a character: bit 1 for the characters that make a quoted field, bit 2 for
  // the quote itself.
  static constexpr std::array<uint8_t, 256> kinds = [] {
    std::array<uint8_t, 256> table{};
    table[static_cast<uint8_t>(',')] = table[static_cast<uint8_t>('\r')] = table[static_cast<uint8_t>('\n')] = 1;
    table[static_cast<uint8_t>('"')] = 2;
    return table;
  }();
  uint8_t seen = 0;
  for (const char c : value) seen |= kinds[static_cast<uint8_t>(c)];
  if ((seen & 1) != 0) quoted = true;
  const bool hasquote = (seen & 2) != 0;
  if (!quoted) {
    line.append(value);
    return;
  }
  line += '"';
  if (!hasquote) {
    line.append(value);
  } else {
    for (const char c : value) {
      if (c == '"') line += '"';
      line += c;
    }
  }
  line += '"';
}

std::string TPestFiles::docsv(const std::string& value, bool lastfield) {
  std::string text;
  appendcsv(text, value, lastfield);
  return text;
}

std::string TPestFiles::parseit() {
  std::string field;
  parseit(field);
  return field;
}

void TPestFiles::parseit(std::string& field) {
  // The rest of the line without its leading and trailing blanks; what is taken off goes from
  // the front of curline in one step.
  std::size_t end = curline.size();
  while (end > 0 && IsBlank(curline[end - 1])) --end;
  std::size_t start = 0;
  while (start < end && IsBlank(curline[start])) ++start;
  curline.resize(end);
  const std::string_view rest(curline.data() + start, end - start);
  std::size_t taken = 0;  // characters of `rest` consumed
  if (rest.empty() || rest[0] != '"') {
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) {
      field.assign(rest);
      taken = rest.size();
    } else {
      field.assign(rest.substr(0, comma));
      taken = comma + 1;
    }
  } else {
    std::size_t after = 0;
    if (ReadQuoted(rest, field, after)) {
      // The closing quote and the character after it (the separating comma) are consumed.
      taken = std::min(rest.size(), after + 1);
    } else {
      // Not closed as a quoted field: the field is the text up to the next quote, and that
      // quote and the character after it are consumed; without any further quote the field is
      // empty and the character after the opening quote is dropped.
      const std::size_t quote = rest.find('"', 1);
      if (quote == std::string_view::npos) {
        field.clear();
        taken = std::min<std::size_t>(rest.size(), 2);
      } else {
        field.assign(rest.substr(1, quote - 1));
        taken = std::min(rest.size(), quote + 2);
      }
    }
  }
  curline.erase(0, start + taken);
}

bool TPestFiles::readcsvrecord(const TTextFileLines& lines, int32_t& lineno, int32_t fieldcount) {
  while (lineno < lines.Count() && IsBlankLine(lines.Line(lineno))) ++lineno;
  if (lineno >= lines.Count()) return false;
  curline = lines.Line(lineno);
  int32_t last = lineno;
  TRecordScan scan(fieldcount);
  // Only a quote can leave a field open at the end of the line.
  if (curline.find('"') != std::string::npos) scan.Add(curline, false);
  if (scan.Open()) {
    // A quoted field with a line break goes on in the next lines. They belong to this record
    // only when the joined text then reads as a record of exactly its fields and no line taken
    // in reads as a record of its own; otherwise the quote was a stray one and the line
    // stands alone, as every line of a file without such fields does.
    std::string joined = curline;
    while (scan.Open() && last + 1 < lines.Count() && joined.size() <= MaxTextLineLength) {
      joined += lines.Ending(last);
      ++last;
      joined += lines.Line(last);
      scan.Add(lines.Line(last), true);
    }
    if (scan.Complete()) {
      curline = std::move(joined);
    } else {
      last = lineno;
    }
  }
  lineno = last + 1;
  return true;
}
