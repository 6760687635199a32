// tarnex-sql: running a script and writing its outcome.
#include "tools/tarnex-sql-result.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/access/TarnexDateFormat.h"
#include "engine/client/TarnexMainQuery.h"
#include "engine/storage/TarnexExcept.h"
#include "platform/db/DBFields.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Variants.h"
#include "tools/tarnex-sql-sqltext.h"

namespace tarnex_sql {

namespace {

using TKind = TValue::TKind;

// The engine's strings are Windows-1252, so every engine text passes through here before output.
std::string ToUtf8(const std::string& cp1252) { return Cp1252ToUtf8(cp1252); }

// A memo's text in UTF-8; a WIDEMEMO column's bytes are UTF-16.
std::string MemoText(TField& field) {
  const auto* dataSet = dynamic_cast<const TTarnexDataSet*>(field.DataSet());
  // Any field outside a TTarnexDataSet, or not marked wide, is read as a Windows-1252 string.
  if (dataSet == nullptr || !dataSet->IsWideMemoField(field)) return ToUtf8(field.AsString());
  const std::string bytes = field.AsString();
  // The bytes are copied as UTF-16 units in the machine's byte order. An odd trailing byte is
  // dropped by the halving.
  std::u16string text(bytes.size() / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  return Utf16ToUtf8(text);
}

// The field's value in its output form, by the field's kind.
TValue ReadValue(TField& field) {
  TValue value;
  // A null field returns the default TValue with no text.
  if (field.IsNull()) return value;
  switch (field.DataType()) {
    case TFieldType::ftSmallint: case TFieldType::ftInteger: case TFieldType::ftWord:
    case TFieldType::ftAutoInc: case TFieldType::ftLargeint:
      value.Kind = TKind::Integer;
      value.Text = std::to_string(field.AsLargeInt());
      break;
    case TFieldType::ftFloat: case TFieldType::ftCurrency: case TFieldType::ftBCD: case TFieldType::ftFMTBcd: {
      const double number = field.AsFloat();
      // NaN or an infinity returns the default TValue, so it is shown exactly as a null is.
      if (!std::isfinite(number)) return value;
      value.Kind = TKind::Float;
      value.Text = ShortestDouble(number);
      break;
    }
    case TFieldType::ftBoolean:
      value.Kind = TKind::Boolean;
      value.Text = field.AsBoolean() ? "true" : "false";
      break;
    case TFieldType::ftBlob: case TFieldType::ftGraphic: case TFieldType::ftBytes: case TFieldType::ftVarBytes:
    case TFieldType::ftTypedBinary:
      value.Kind = TKind::Text;
      // Binary bytes are base64-encoded text of Text kind, so JSON output quotes them.
      value.Text = EncodeBase64(field.AsString());
      break;
    case TFieldType::ftWideString:
      value.Kind = TKind::Text;
      value.Text = Utf16ToUtf8(field.AsWideString());
      break;
    case TFieldType::ftMemo:
      value.Kind = TKind::Text;
      value.Text = MemoText(field);
      break;
    // Dates and times take the engine's own field text, converted from Windows-1252.
    default:  // text, dates and times (their field text)
      value.Kind = TKind::Text;
      value.Text = ToUtf8(field.AsString());
      break;
  }
  return value;
}

// Collects the whole result in memory, each row as a new vector of values. Used when there is no
// writer.
void ReadResult(TTarnexQuery& query, TOutcome& outcome) {
  outcome.HasResult = true;
  TFields& fields = query.Fields();
  for (int32_t i = 0; i < fields.Count(); ++i) outcome.Columns.push_back(ToUtf8(fields[i].FieldName()));
  // First rewinds the query, so every row is read whatever the cursor position was.
  for (query.First(); !query.Eof(); query.Next()) {
    std::vector<TValue>& row = outcome.Rows.emplace_back();
    for (int32_t i = 0; i < fields.Count(); ++i) row.push_back(ReadValue(fields[i]));
  }
}

// The rows handed one at a time to writer, one row buffer reused throughout.
void StreamResult(TTarnexQuery& query, TOutcome& outcome, TResultWriter& writer) {
  outcome.HasResult = true;
  TFields& fields = query.Fields();
  for (int32_t i = 0; i < fields.Count(); ++i) outcome.Columns.push_back(ToUtf8(fields[i].FieldName()));
  writer.Begin(outcome.Columns);
  // The destructor calls End on normal exit, after a cancel, and when ReadValue or Next throws.
  // Without this, the writer's closing output and cancel note would be lost on an error.
  struct TEnd {  // the writer's result ends also when reading a row fails
    TResultWriter& Writer;
    ~TEnd() { Writer.End(); }
  } end{writer};
  // One buffer sized to the column count. Each row overwrites every slot, so no value from an
  // earlier row is left behind.
  std::vector<TValue> row(static_cast<size_t>(fields.Count()));
  for (query.First(); !query.Eof(); query.Next()) {
    for (int32_t i = 0; i < fields.Count(); ++i) row[static_cast<size_t>(i)] = ReadValue(fields[i]);
    // False means the writer saw the cancel flag. Reading stops there, and End still runs through
    // the guard above.
    if (!writer.Row(row)) break;
  }
}

// A script's text for the engine, which reads Windows-1252: a quoted literal holding a
// character outside it becomes a parameter holding the literal's whole text (UTF-16), so that
// a wide column stores every character and a narrow one refuses what it cannot hold.
struct TEngineText {
  std::string Text;                       // Windows-1252
  std::vector<std::u16string> WideTexts;  // the value of parameter WideTextName(i)
};

// Numbering starts at 1: index 0 names TarnexShellText1.
std::string WideTextName(size_t i) { return "TarnexShellText" + std::to_string(i + 1); }

// The end of the quoted literal, bracketed name or comment that starts at `at` (just past its
// closing character), or at itself when none starts there.
size_t SkipDelimited(const std::string& text, size_t at) {
  const char c = text[at];
  // A line comment runs through its newline. An unterminated comment or literal runs to the end of
  // the text.
  if (c == '-' && text.compare(at, 2, "--") == 0) {
    const size_t end = text.find('\n', at);
    return end == std::string::npos ? text.size() : end + 1;
  }
  if (c == '/' && text.compare(at, 2, "/*") == 0) {
    const size_t end = text.find("*/", at + 2);
    return end == std::string::npos ? text.size() : end + 2;
  }
  if (c != '\'' && c != '"' && c != '[') return at;
  const char close = c == '[' ? ']' : c;
  size_t i = at + 1;
  for (; i < text.size(); ++i) {
    if (text[i] != close) continue;
    // A doubled closing character stays inside. In 'a''b' x, the scan from 0 returns 6.
    if (i + 1 < text.size() && text[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return text.size();
}

// The literal's characters, its delimiters dropped and doubled quotes collapsed.
std::u16string LiteralText(const std::string& literal) {
  // The first and last bytes are dropped as delimiters, so the literal must be closed. A doubled
  // quote is kept once by skipping its second half: 'it''s' gives it's.
  const char quote = literal[0];
  std::string inner;
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    inner += literal[i];
    if (literal[i] == quote && literal[i + 1] == quote) ++i;
  }
  return Utf8ToUtf16(inner);
}

TEngineText EngineText(const std::string& text) {
  TEngineText out;
  // Text with no multi-byte UTF-8 goes to the engine as it is.
  if (!HasMultiByteUtf8(text)) {
    out.Text = text;
    return out;
  }
  std::string pending;  // UTF-8 not yet converted
  for (size_t at = 0; at < text.size();) {
    const size_t end = SkipDelimited(text, at);
    if (end == at) {
      pending += text[at++];
      continue;
    }
    const std::string piece = text.substr(at, end - at);
    // Only closed single- or double-quoted literals can become parameters, never bracketed names
    // or comments. A literal qualifies when a Windows-1252 round trip changes it.
    const bool literal = piece[0] == '\'' || piece[0] == '"';
    const bool closed = piece.size() >= 2 && piece.back() == piece[0];
    if (literal && closed && HasMultiByteUtf8(piece) && Cp1252ToUtf8(Utf8ToCp1252(piece)) != piece) {
      // The whole literal, quotes included, is replaced by a named parameter. For example, VALUES
      // ('Ω') becomes VALUES (:TarnexShellText1), with Ω held in WideTexts[0].
      out.Text += Utf8ToCp1252(pending) + ":" + WideTextName(out.WideTexts.size());
      pending.clear();
      out.WideTexts.push_back(LiteralText(piece));
    } else {
      pending += piece;
    }
    at = end;
  }
  // What is left after the last parameter is converted in one piece.
  out.Text += Utf8ToCp1252(pending);
  return out;
}

void SetSQL(TTarnexQuery& query, const std::string& text) {
  const TEngineText engine = EngineText(text);
  query.SetSQLText(engine.Text);
  // The parameters are set after the SQL text that names them. Each one is a wide string, so a
  // wide column receives every character.
  for (size_t i = 0; i < engine.WideTexts.size(); ++i) {
    TParam& param = query.ParamByName(WideTextName(i));
    param.SetDataType(TFieldType::ftWideString);
    param.SetValue(Variant::FromOleStr(engine.WideTexts[i]));
  }
}

// The native code a message carries at its end (" - Native error: NNNNN"), if any.
std::optional<int32_t> CodeInMessage(const std::string& message) {
  // The last marker in the message is used, and only what follows it is read as the code.
  const std::string marker = " - Native error: ";
  const size_t at = message.rfind(marker);
  if (at == std::string::npos) return std::nullopt;
  const std::string digits = message.substr(at + marker.size());
  // At most 9 characters, so the value always fits an int32. Blanks are skipped, and any other
  // non-digit gives no code. For example, "... - Native error: 10028" gives 10028.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  int32_t code = 0;
  for (char c : digits) {
    if (c == ' ') continue;
    if (c < '0' || c > '9') return std::nullopt;
    code = code * 10 + (c - '0');
  }
  return code;
}

void AppendJsonString(std::string& out, const std::string& text) {
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void AppendJsonValue(std::string& out, const TValue& value) {
  switch (value.Kind) {
    case TKind::Null: out += "null"; break;
    case TKind::Text: AppendJsonString(out, value.Text); break;
    // Integer, float and boolean texts are written unquoted as JSON numbers and literals.
    default: out += value.Text; break;
  }
}

}  // namespace

TOutcome RunScript(TTarnexQuery& query, const std::string& text, TResultWriter* writer) {
  TOutcome outcome;
  try {
    // Closing first discards any result the query still holds from an earlier script.
    query.Close();
    SetSQL(query, text);
    // OpenOrExecute is true when the script yields a result set. Otherwise only the affected count
    // is kept.
    if (query.OpenOrExecute()) {
      if (writer != nullptr) {
        StreamResult(query, outcome, *writer);
      } else {
        ReadResult(query, outcome);
      }
    }
    outcome.Affected = query.RowsAffected();
    query.Close();
  } catch (const ETarnexException& error) {
    outcome = TOutcome{};
    outcome.Failed = true;
    outcome.Error = ToUtf8(error.what());
    outcome.Code = error.NativeErrorCode();
  } catch (const std::exception& error) {
    outcome = TOutcome{};
    outcome.Failed = true;
    outcome.Error = ToUtf8(error.what());
    // Other exceptions have their code parsed from the message text, when it ends with the
    // native-error marker.
    outcome.Code = CodeInMessage(error.what());
  }
  // The final Close swallows its own errors, so a failure while closing never replaces the
  // outcome.
  try {
    query.Close();
  } catch (...) {
  }
  return outcome;
}

// "no such table: NAME", the form sqlite3 users know, for the engine's messages about a
// missing table; its native code stays. Other messages as they are.
std::string ShownError(const TOutcome& outcome) {
  const std::string& message = outcome.Error;
  // Only messages with a native code are rewritten.
  if (!outcome.Code) return message;
  static const std::pair<const char*, const char*> forms[] = {
      {"Cannot open table ", ", InMemory = "}, {"Table not found, table name = ", " - Native error: "}};
  // The table name is the text between a form's opening words and its end marker. "Table not
  // found, table name = T - Native error: 10028" becomes "no such table: T - Native error: 10028".
  for (const auto& [start, end] : forms) {
    if (message.rfind(start, 0) != 0) continue;
    const size_t nameEnd = message.find(end, std::strlen(start));
    if (nameEnd == std::string::npos) continue;
    const std::string name = message.substr(std::strlen(start), nameEnd - std::strlen(start));
    char suffix[32];
    // The code is zero-padded to five digits, so 42 shows as 00042.
    std::snprintf(suffix, sizeof suffix, " - Native error: %05d", *outcome.Code);
    return "no such table: " + name + suffix;
  }
  return message;
}

// Writes one line in one of three shapes: an error with its code (null when there is none), a
// result with its columns and rows, or an affected count.
void WriteJson(std::ostream& out, const TOutcome& outcome) {
  std::string line;
  if (outcome.Failed) {
    line = "{\"error\": ";
    AppendJsonString(line, outcome.Error);
    line += ", \"code\": " + (outcome.Code ? std::to_string(*outcome.Code) : std::string("null")) + "}";
  } else if (outcome.HasResult) {
    line = "{\"columns\": [";
    for (size_t i = 0; i < outcome.Columns.size(); ++i) {
      if (i) line += ", ";
      AppendJsonString(line, outcome.Columns[i]);
    }
    line += "], \"rows\": [";
    for (size_t r = 0; r < outcome.Rows.size(); ++r) {
      line += r ? ", [" : "[";
      for (size_t i = 0; i < outcome.Rows[r].size(); ++i) {
        if (i) line += ", ";
        AppendJsonValue(line, outcome.Rows[r][i]);
      }
      line += "]";
    }
    line += "]}";
  } else {
    line = "{\"affected\": " + std::to_string(outcome.Affected) + "}";
  }
  out << line << '\n';
}

std::string PlainText(const TValue& value) { return value.Kind == TKind::Null ? "NULL" : value.Text; }

// Writes '|'-separated lines: the column names, then one line per row, with nulls shown as NULL. A
// script without a result prints only its affected count.
void WriteTable(std::ostream& out, const TOutcome& outcome) {
  if (!outcome.HasResult) {
    out << "affected: " << outcome.Affected << '\n';
    return;
  }
  for (size_t i = 0; i < outcome.Columns.size(); ++i) out << (i ? "|" : "") << outcome.Columns[i];
  out << '\n';
  for (const std::vector<TValue>& row : outcome.Rows) {
    for (size_t i = 0; i < row.size(); ++i) out << (i ? "|" : "") << PlainText(row[i]);
    out << '\n';
  }
}

namespace {

// Whether text holds nothing but blanks and comments.
bool OnlyBlanks(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    // After skipping to the newline, the loop's own increment steps past it.
    if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      // An unterminated block comment counts as blanks to the end of the text.
      if (end == std::string::npos) return true;
      i = end + 1;
      continue;
    }
    return false;
  }
  return true;
}

// Drops the blank lines a command starts with, so that its first line holds its first token.
void TrimLeadingLines(TCommandText& command) {
  size_t cut = 0;
  for (size_t i = 0; i < command.Text.size(); ++i) {
    const char c = command.Text[i];
    if (c == '\n') {
      cut = i + 1;
      ++command.Line;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      break;
    }
  }
  command.Text.erase(0, cut);
}

}  // namespace

std::vector<TCommandText> SplitCommands(const std::string& script) {
  std::vector<TCommandText> commands;
  TCommandText current;
  int32_t line = 1;
  const size_t n = script.size();
  // Blank commands are not kept. Returning true for a blank command ended by ';' makes the caller
  // stop splitting there and return the commands found so far.
  auto finish = [&](bool atEnd) {
    const bool empty = OnlyBlanks(current.Text);
    if (!empty) {
      TrimLeadingLines(current);
      commands.push_back(current);
    }
    current = TCommandText{};
    // The next command starts on the line of the ';'. TrimLeadingLines then moves it down to its
    // first token.
    current.Line = line;
    return empty && !atEnd;
  };
  for (size_t i = 0; i < n; ++i) {
    const char c = script[i];
    // A quoted or bracketed run is copied whole, so a ';' inside it never splits. A doubled quote
    // is read as two adjacent runs.
    if (c == '\'' || c == '"' || c == '[') {
      const char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      while (j < n && script[j] != close) ++j;
      // An unterminated run is clamped to the last byte of the script.
      const size_t end = j < n ? j : n - 1;
      for (size_t k = i; k <= end; ++k) line += script[k] == '\n';
      current.Text.append(script, i, end - i + 1);
      i = end;
    } else if (c == '-' && i + 1 < n && script[i + 1] == '-') {
      size_t j = script.find('\n', i);
      if (j == std::string::npos) j = n - 1;
      for (size_t k = i; k <= j; ++k) line += script[k] == '\n';
      current.Text.append(script, i, j - i + 1);
      i = j;
    } else if (c == '/' && i + 1 < n && script[i + 1] == '*') {
      size_t j = script.find("*/", i + 2);
      j = j == std::string::npos ? n - 1 : j + 1;
      for (size_t k = i; k <= j; ++k) line += script[k] == '\n';
      current.Text.append(script, i, j - i + 1);
      i = j;
    } else if (c == ';') {
      // The ';' itself is not kept in any command's text.
      if (finish(false)) return commands;
    } else {
      line += c == '\n';
      current.Text += c;
    }
  }
  // A last command without a closing ';' is kept when it holds more than blanks and comments.
  finish(true);
  return commands;
}

}  // namespace tarnex_sql
