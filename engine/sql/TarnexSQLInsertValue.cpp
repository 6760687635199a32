// Writing values into a statement's table.
#include "engine/sql/TarnexSQLInsertValue.h"

#include <algorithm>
#include <cstdio>

#include "engine/access/TarnexVariant.h"
#include "engine/client/TarnexMain.h"
#include "engine/sql/TarnexExpressions.h"
#include "engine/sql/TarnexRelationalAlgebraTable.h"
#include "engine/sql/TarnexSQLSelect.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/db/DBFields.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Names.h"

std::unique_ptr<TTarnexExpression> ParseStatementValue(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner) {
  TToken at;
  lexer.GetCurrentToken(at);
  std::unique_ptr<TTarnexExpression> value = NewStatementExpression(owner);
  // The token is captured before parsing so that the 30357 error names where the value began. At
  // the command's end (tktNone) nothing is parsed, so the expression stays empty and is refused
  // with 30357.
  if (at.TokenType != TTokenType::tktNone) value->ParseValue(lexer);
  if (value->IsEmpty())
    throw ETarnexException(30357, "Error parsing parameter '%s' at line %d, column %d", {at.Text, at.LineNum, at.ColumnNum});
  return value;
}

std::unique_ptr<TTarnexTable> NewStatementTable(const TTarnexSQLCommandOwner& owner, const std::string& tableName,
                                                bool memory) {
  auto table = std::make_unique<TTarnexTable>(nullptr);
  table->SetSessionName(owner.SessionName);
  // When memory is set, the database is the one named MEMORY and the owner's database name is
  // ignored. The caller decides whether the query's in-memory flag counts here.
  table->SetDatabaseName(memory ? std::string("MEMORY") : owner.DatabaseName);
  table->SetTableName(tableName);
  return table;
}

TTarnexTable* LiveResultTable(const TTarnexSQLSelect& select) {
  const TTarnexAO* root = select.RootOperator();
  if (root == nullptr || !root->IsTableOperator()) return nullptr;
  TTarnexTable* base = static_cast<const TTarnexAOTable*>(root)->BaseTable();
  // The result is live only when the table operator's output table is its base table itself. A
  // root whose output is another table (a copy) gives nil, and so does a root that is not a table
  // operator.
  return base != nullptr && base == root->OutputTable() ? base : nullptr;
}

// Select_ is a reference to the statement's own member, so this reset leaves the statement's
// pointer empty. Any later use of that member finds no SELECT.
TTarnexSelectRelease::~TTarnexSelectRelease() { Select_.reset(); }

void LeaveNullChecksToEngine(TTarnexTable& table) {
  // Every field from index 0 to FieldCount()-1 loses its Required flag. Nulls then reach the
  // engine, which applies its own not-null rules.
  for (int32_t i = 0; i < table.FieldCount(); ++i) table.Fields()[i].SetRequired(false);
}

namespace {

// The value's bytes: a BLOB value's buffer ends in a terminator that is not part of them.
std::string RawBytes(const TTarnexVariant& value) {
  int32_t size = value.Size();
  // The terminator is dropped only for a BLOB of positive size. For example, a size of 5 yields 4
  // bytes. A size of 0 stays 0, so the length never goes negative.
  if (value.DataType() == TTarnexDataType::BLOB && size > 0) --size;
  return std::string(static_cast<const char*>(value.Data()), static_cast<size_t>(size));
}

void WriteBlobBytes(TField& field, const TTarnexVariant& value) {
  std::unique_ptr<TStream> stream = field.DataSet()->CreateBlobStream(field, TBlobStreamMode::bmWrite);
  // Text-typed values are written as their string. Every other type is written as its raw bytes,
  // without a BLOB's terminator.
  const std::string bytes = IsTextDataType(value.DataType()) ? value.AsString() : RawBytes(value);
  stream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool IsWideValue(const TTarnexVariant& value) {
  const TTarnexDataType t = value.DataType();
  return t == TTarnexDataType::WideChar || t == TTarnexDataType::WideVarchar || t == TTarnexDataType::WideMemo;
}

// The text of value for a narrow (Windows-1252) column: a character the code page lacks is
// refused with the column's name, never stored as '?'.
std::string NarrowText(const TField& field, const TTarnexVariant& value) {
  // Only wide values can hold characters outside the code page. Narrow values pass through
  // AsString without any check.
  if (!IsWideValue(value)) return value.AsString();
  std::string narrow, missing;
  // Utf16ToCp1252Exact fills missing with a character it could not map when the conversion fails.
  // That character goes into the 30051 message.
  if (Utf16ToCp1252Exact(value.AsWideString(), narrow, missing)) return narrow;
  throw ETarnexException(30051, "Column '%s' cannot hold the character %s (outside Windows-1252)",
                         {field.FieldName(), missing});
}

bool IsWideMemo(const TField& field) {
  // A field whose data set is not an engine data set never counts as a wide memo. Such a field
  // takes the narrow path instead.
  const auto* dataSet = dynamic_cast<const TTarnexDataSet*>(field.DataSet());
  return dataSet != nullptr && dataSet->IsWideMemoField(field);
}

// A WIDEMEMO column keeps its text as UTF-16: every character stays, none becomes '?'.
void WriteWideMemo(TField& field, const std::u16string& text) {
  // An empty text clears the field instead of opening a stream and writing zero bytes.
  if (text.empty()) {
    field.Clear();
    return;
  }
  std::unique_ptr<TStream> stream = field.DataSet()->CreateBlobStream(field, TBlobStreamMode::bmWrite);
  // The byte count is the number of UTF-16 units times sizeof(char16_t). For example, 3 units
  // write 6 bytes.
  stream->Write(text.data(), static_cast<int32_t>(text.size() * sizeof(char16_t)));
}

}  // namespace

void AssignFieldValue(TField& field, const TTarnexVariant& value) {
  // Null is tested before the field's kind, so a null value clears a field of any kind.
  if (value.IsNull()) {
    field.Clear();
    return;
  }
  switch (field.DataType()) {
    case TFieldType::ftDate: field.SetAsDateTime(value.AsDate()); break;
    case TFieldType::ftTime: field.SetAsDateTime(value.AsTime()); break;
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp: field.SetAsDateTime(value.AsDateTime()); break;
    case TFieldType::ftLargeint: field.SetAsLargeInt(value.AsLargeInt()); break;
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic: WriteBlobBytes(field, value); break;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
      // BLOB and byte values go in as their raw bytes. Any other value is converted by the field
      // through the platform variant.
      if (value.DataType() == TTarnexDataType::BLOB || value.DataType() == TTarnexDataType::Bytes ||
          value.DataType() == TTarnexDataType::VarBytes) {
        field.SetAsString(RawBytes(value));
      } else {
        field.SetAsVariant(value.AsVariant());
      }
      break;
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo: {
      // The wide-memo test comes before the narrow conversion. This keeps UTF-16 text whole
      // instead of refusing characters outside Windows-1252.
      if (IsWideMemo(field)) {
        WriteWideMemo(field, value.AsWideString());
        break;
      }
      const std::string text = NarrowText(field, value);
      if (text.empty()) field.Clear();
      else field.SetAsString(text);
      break;
    }
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
      // Wide values are checked against the code page and refused when a character does not fit.
      // Narrow values go straight to the field as a variant.
      if (IsWideValue(value)) field.SetAsString(NarrowText(field, value));
      else field.SetAsVariant(value.AsVariant());
      break;
    default: field.SetAsVariant(value.AsVariant()); break;
  }
}

void RefuseSelectClauses(const std::vector<TToken>& tokens, size_t first) {
  int32_t depth = 0;
  for (size_t i = first; i < tokens.size(); ++i) {
    const TToken& token = tokens[i];
    // Depth is updated before the checks, so clauses inside parentheses (subqueries) are passed
    // over. A closing parenthesis brings the depth back to 0 for the tokens after it.
    if (token.TokenType == TTokenType::tktLeftParenthesis) ++depth;
    else if (token.TokenType == TTokenType::tktRightParenthesis) --depth;
    // LIMIT n is a clause of SELECT only (the word is not reserved: a column may be named so).
    if (depth == 0 && token.TokenType == TTokenType::tktString && SameName(token.Text, "LIMIT") &&
        i + 1 < tokens.size() && tokens[i + 1].TokenType == TTokenType::tktInt)
      throw ETarnexException(30450, TarnexConsts::SUnexpectedToken, {token.Text, token.LineNum, token.ColumnNum});
    // Only reserved words at depth 0 are tested. A plain word such as a column name never matches,
    // even when it is spelled like a clause.
    if (depth != 0 || token.TokenType != TTokenType::tktReservedWord) continue;
    switch (token.ReservedWord) {
      case rwORDER:
      case rwGROUP:
      case rwHAVING:
      case rwUNION:
      case rwEXCEPT:
      case rwINTERSECT:
      case rwMINUS:
        throw ETarnexException(30450, TarnexConsts::SUnexpectedToken, {token.Text, token.LineNum, token.ColumnNum});
      default: break;
    }
  }
}
