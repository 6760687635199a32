// The INSERT statement.
#include "engine/sql/TarnexSQLInsert.h"

#include "engine/access/TarnexLocalEngine.h"
#include "engine/client/TarnexMain.h"
#include "engine/sql/TarnexRelationalAlgebra.h"
#include "engine/sql/TarnexSQLInsertValue.h"
#include "engine/sql/TarnexSQLSelect.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/db/DBFields.h"
#include "platform/rtl/SysUtils.h"

TTarnexSQLInsert::TTarnexSQLInsert(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner)
    : TTarnexSQLCommand(lexer, owner) {
  Parse();
}

TTarnexSQLInsert::~TTarnexSQLInsert() = default;

void TTarnexSQLInsert::Parse() {
  NextToken();  // INSERT
  if (!IsWord(rwINTO)) TokenExpected(30206, "INTO");
  NextToken();
  ParseMemoryAndTableName(InMemory, TableName, 30207);
  ParsePassword(Password, 30208);
  if (IsKind(TTokenType::tktLeftParenthesis)) ParseColumnList();
  if (IsWord(rwVALUES)) {
    ParseValues();
  } else if (IsWord(rwSELECT)) {
    Select = std::make_unique<TTarnexSQLSelect>(Lexer, Owner_);
  } else {
    TokenExpected(30213, "VALUES");
  }
}

void TTarnexSQLInsert::ParseColumnList() {
  NextToken();  // (
  for (;;) {
    if (!IsName()) FoundError(2156, "Field name expected, but '%s' found at line %d, column %d");
    Columns.push_back(CurrentToken.Text);
    NextToken();
    if (IsKind(TTokenType::tktRightParenthesis)) break;
    if (!IsKind(TTokenType::tktComma)) FoundError(30212, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    NextToken();
  }
  NextToken();  // )
}

void TTarnexSQLInsert::ParseValues() {
  NextToken();  // VALUES
  // Further rows follow a comma: VALUES (1, 'a'), (2, 'b').
  for (;;) {
    ParseValueRow();
    if (!IsKind(TTokenType::tktComma)) break;
    NextToken();
  }
}

void TTarnexSQLInsert::ParseValueRow() {
  if (!IsKind(TTokenType::tktLeftParenthesis)) FoundError(30214, "'(' symbol expected, but '%s' found at line %d, column %d");
  NextToken();
  std::vector<std::unique_ptr<TTarnexExpression>>& row = Rows.emplace_back();
  for (;;) {
    row.push_back(ParseStatementValue(Lexer, Owner_));
    Current();
    if (IsKind(TTokenType::tktRightParenthesis)) break;
    if (!IsKind(TTokenType::tktComma)) FoundError(30212, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    NextToken();
  }
  NextToken();  // )
}

void TTarnexSQLInsert::Execute() {
  RowsAffected_ = 0;
  if (Select != nullptr) ExecuteSelect();
  else if (!Rows.empty()) ExecuteValues();
  else throw ETarnexException(11351, TarnexConsts::SNilPointer);  // the SELECT ran once already
}

std::unique_ptr<TTarnexTable> TTarnexSQLInsert::OpenTable() const {
  std::unique_ptr<TTarnexTable> table = NewStatementTable(Owner_, TableName, InMemory || Owner_.InMemory);
  try {
    table->Open();
  } catch (const std::exception&) {
    // Opening a missing in-memory table tries to make one without columns: say what is wrong.
    if (!table->Exists()) throw ETarnexException(10028, TarnexConsts::STableNotFound, {TableName});
    throw;
  }
  LeaveNullChecksToEngine(*table);
  return table;
}

void TTarnexSQLInsert::ExecuteValues() {
  std::unique_ptr<TTarnexTable> table = OpenTable();
  CheckValueCounts(*table);
  // A row refused part-way takes the rows this statement already added with it, so a failed
  // INSERT changes nothing.
  std::vector<TBookmark> added;
  try {
    for (const auto& row : Rows) {
      AppendRow(*table, row);
      if (Rows.size() > 1) added.push_back(table->GetBookmark());
    }
  } catch (...) {
    for (auto place = added.rbegin(); place != added.rend(); ++place) {
      try {
        table->GotoBookmark(*place);
        table->Delete();
      } catch (...) {
      }
    }
    throw;
  }
  RowsAffected_ = static_cast<int64_t>(Rows.size());
}

void TTarnexSQLInsert::CheckValueCounts(const TTarnexTable& table) const {
  for (const auto& row : Rows)
    if (Columns.size() != row.size() && row.size() > static_cast<size_t>(table.FieldCount()))
      throw ETarnexException(30215, "Too many values for table '%s': %d values, %d fields",
                             {TableName, static_cast<int32_t>(row.size()), table.FieldCount()});
}

void TTarnexSQLInsert::AppendRow(TTarnexTable& table, const std::vector<std::unique_ptr<TTarnexExpression>>& row) {
  const bool byName = Columns.size() == row.size();
  table.Append();
  try {
    for (size_t i = 0; i < row.size(); ++i) {
      TField& field = byName ? table.FieldByName(Columns[i]) : table.Fields()[static_cast<int32_t>(i)];
      AssignFieldValue(field, row[i]->GetValue(true));
    }
    table.Post();
  } catch (...) {
    table.Cancel();
    throw;
  }
}

namespace {

// Appends every row of source's result to destination (open), field by field by name; what
// fails is logged a line each (a field that cannot be written stays null, a record that cannot
// be posted is left out).
void AppendRows(TTarnexLocalCursor& source, TTarnexTable& destination, std::string& log) {
  const TTarnexFieldDefs& columns = *source.VisibleFieldDefs;
  std::vector<std::pair<int32_t, TField*>> pairs;
  for (int32_t i = 0; i < columns.Count(); ++i)
    if (TField* field = destination.FindField(columns.Items(i)->Name)) pairs.emplace_back(i, field);
  TTarnexVariant value;
  source.SetBOF();
  for (int32_t recordNo = 1; source.GetRecord(TNavigationDirection::Next) == TNavigationResult::Found; ++recordNo) {
    try {
      destination.Append();
      for (auto& [column, field] : pairs) {
        try {
          source.GetFieldValue(value, column, false, false);
          AssignFieldValue(*field, value);
        } catch (const std::exception& e) {
          log += Format("Error copying table. Record #%d, field '%s' was copied with Null value due to error: %s\r\n",
                        {recordNo, field->FieldName(), std::string(e.what())});
        }
      }
      destination.Post();
    } catch (const std::exception& e) {
      log += Format("Error copying table. Record #%d was not imported due to error: %s\r\n",
                    {recordNo, std::string(e.what())});
      destination.Cancel();
    }
  }
}

}  // namespace

void TTarnexSQLInsert::ExecuteSelect() {
  TTarnexSelectRelease release(Select);
  Select->Execute();
  TTarnexLocalCursor* source = Select->ResultCursor();
  std::unique_ptr<TTarnexTable> table = OpenTable();
  const int64_t before = table->RecordCount();
  std::string log;
  if (source != nullptr) AppendRows(*source, *table, log);
  RowsAffected_ = table->RecordCount() - before;
  if (!log.empty())
    throw ETarnexException(11350, "Error - INSERT from SELECT failed, table name = %s, error log: %s", {TableName, log});
}
