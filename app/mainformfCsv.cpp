// The comma-separated format of the data files: the field writer, the field tokenizer and the
// reader of one record, which may span lines when a quoted field holds a line break.
#include "app/mainformf.h"

#include "app/mainformfText.h"
#include "platform/rtl/SysUtils.h"

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// A quoted field at the start of `text` (text[0] is the opening quote), read with doubled quotes
// standing for one. Sets `value` and `after` (the position just past the closing quote) and
// returns true when the field is closed; false when the text ends inside it.
bool ReadQuoted(const std::string& text, std::string& value, std::size_t& after) {
  value.clear();
  std::size_t at = 1;
  while (true) {
    const std::size_t quote = text.find('"', at);
    if (quote == std::string::npos) return false;
    value.append(text, at, quote - at);
    if (quote + 1 < text.size() && text[quote + 1] == '"') {
      value += '"';
      at = quote + 2;
      continue;
    }
    after = quote + 1;
    return true;
  }
}

// How the first `fieldcount` fields of a record text read.
enum class TRecordShape : uint8_t {
  Complete,  // every quoted field closes and is followed by a comma or the end
  Open,      // the text ends inside a quoted field
  Irregular, // a quoted field closes in front of something other than a comma
};

TRecordShape ShapeOf(std::string rest, int32_t fieldcount) {
  for (int32_t i = 0; i < fieldcount; ++i) {
    rest = Trim(rest);
    if (rest.empty()) return TRecordShape::Complete;
    if (rest[0] != '"') {
      const std::size_t comma = rest.find(',');
      if (comma == std::string::npos) return TRecordShape::Complete;
      rest.erase(0, comma + 1);
      continue;
    }
    std::string value;
    std::size_t after = 0;
    if (!ReadQuoted(rest, value, after)) return TRecordShape::Open;
    if (after < rest.size() && rest[after] != ',') return TRecordShape::Irregular;
    rest.erase(0, after + 1);
  }
  return TRecordShape::Complete;
}

}  // namespace

std::string Tmainform::docsv(const std::string& value, bool lastfield) {
  // A comma always makes a quoted field. So do the values that would not come back as they are
  // from a bare field: a line break, a leading quote, blanks the tokenizer trims.
  const bool quoted = value.find(',') != std::string::npos || value.find_first_of("\r\n") != std::string::npos ||
                      (!value.empty() && (value[0] == '"' || IsBlank(value[0]) || (lastfield && IsBlank(value.back()))));
  if (!quoted) return value;
  std::string text = "\"";
  for (char c : value) {
    if (c == '"') text += '"';
    text += c;
  }
  text += '"';
  return text;
}

std::string Tmainform::parseit() {
  curline = Trim(curline);
  std::string field;
  if (curline.empty() || curline[0] != '"') {
    const std::size_t comma = curline.find(',');
    if (comma == std::string::npos) {
      field = curline;
      curline.clear();
    } else {
      field = curline.substr(0, comma);
      curline.erase(0, comma + 1);
    }
    return field;
  }
  std::size_t after = 0;
  if (ReadQuoted(curline, field, after)) {
    // The closing quote and the character after it (the separating comma) are consumed.
    curline.erase(0, std::min(curline.size(), after + 1));
    return field;
  }
  // Not closed as a quoted field: the field is the text up to the next quote, and that quote
  // and the character after it are consumed; without any further quote the field is empty and
  // the character after the opening quote is dropped.
  const std::size_t quote = curline.find('"', 1);
  if (quote == std::string::npos) {
    curline.erase(0, std::min<std::size_t>(curline.size(), 2));
    return {};
  }
  field = curline.substr(1, quote - 1);
  curline.erase(0, std::min(curline.size(), quote + 2));
  return field;
}

bool Tmainform::readcsvrecord(const TTextFileLines& lines, int32_t& lineno, int32_t fieldcount) {
  while (lineno < lines.Count() && Trim(lines.Line(lineno)).empty()) ++lineno;
  if (lineno >= lines.Count()) return false;
  curline = lines.Line(lineno);
  int32_t last = lineno;
  if (ShapeOf(curline, fieldcount) == TRecordShape::Open) {
    // A quoted field with a line break goes on in the next lines. They belong to this record
    // only when the joined text then reads as a well-formed record; otherwise the quote was a
    // stray one and the line stands alone.
    std::string joined = curline;
    TRecordShape shape = TRecordShape::Open;
    while (shape == TRecordShape::Open && last + 1 < lines.Count() && joined.size() <= MaxTextLineLength) {
      joined += lines.Ending(last);
      joined += lines.Line(++last);
      shape = ShapeOf(joined, fieldcount);
    }
    if (shape == TRecordShape::Complete) {
      curline = std::move(joined);
    } else {
      last = lineno;
    }
  }
  lineno = last + 1;
  return true;
}
