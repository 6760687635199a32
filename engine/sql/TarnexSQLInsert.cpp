// The INSERT statement.
#include "engine/sql/TarnexSQLInsert.h"

#include "engine/access/TarnexLocalEngine.h"
#include "engine/client/TarnexMain.h"
#include "engine/sql/TarnexRelationalAlgebra.h"
#include "engine/sql/TarnexSQLInsertValue.h"
#include "engine/sql/TarnexSQLProgress.h"
#include "engine/sql/TarnexSQLSelect.h"
#include "engine/storage/TarnexBaseEngineUndo.h"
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
  // The order is fixed: INTO, [MEMORY] table, an optional password, an optional column list, then
  // VALUES or SELECT.
  NextToken();  // INSERT
  if (!IsWord(rwINTO)) TokenExpected(30206, "INTO");
  NextToken();
  ParseMemoryAndTableName(InMemory, TableName, 30207);
  ParsePassword(Password, 30208);
  if (IsKind(TTokenType::tktLeftParenthesis)) ParseColumnList();
  if (IsWord(rwVALUES)) {
    ParseValues();
  } else if (IsWord(rwSELECT)) {
    // Never live: the rows are read as they were when the statement began, also from the
    // table being filled.
    TTarnexSQLCommandOwner owner = Owner_;
    owner.RequestLive = false;
    Select = std::make_unique<TTarnexSQLSelect>(Lexer, owner);
  } else {
    TokenExpected(30213, "VALUES");
  }
}

void TTarnexSQLInsert::ParseColumnList() {
  NextToken();  // (
  // At least one name is required. For example, (a, b) gives Columns {"a", "b"}, and "()" fails
  // with 2156.
  for (;;) {
    if (!IsName()) FoundError(2156, TarnexConsts::SFieldNameExpected);
    Columns.push_back(CurrentToken.Text);
    NextToken();
    if (IsKind(TTokenType::tktRightParenthesis)) break;
    if (!IsKind(TTokenType::tktComma)) FoundError(30212, TarnexConsts::SCloseOrCommaExpected);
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
  if (!IsKind(TTokenType::tktLeftParenthesis)) FoundError(30214, TarnexConsts::SOpenParenExpected);
  NextToken();
  // emplace_back returns the new row, so the values are parsed straight into Rows.
  std::vector<std::unique_ptr<TTarnexExpression>>& row = Rows.emplace_back();
  for (;;) {
    row.push_back(ParseStatementValue(Lexer, Owner_));
    // This re-reads the lexer's current token after the value parser has moved the shared lexer.
    Current();
    if (IsKind(TTokenType::tktRightParenthesis)) break;
    if (!IsKind(TTokenType::tktComma)) FoundError(30212, TarnexConsts::SCloseOrCommaExpected);
    NextToken();
  }
  NextToken();  // )
}

void TTarnexSQLInsert::Execute() {
  RowsAffected_ = 0;
  // Select is tested first. ExecuteSelect's release empties it, so a second run of an INSERT ...
  // SELECT, which has no Rows, raises 11351, while a VALUES insert can run again.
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
  // All rows are checked before the undo object exists and before anything is appended, so a count
  // error changes nothing.
  CheckValueCounts(*table);
  // A row refused part-way takes the rows this statement already added with it (undone below
  // every rule), so a failed INSERT changes nothing.
  TTarnexStatementUndo undo(table->Cursor()->Session);
  for (const auto& row : Rows) {
    CheckSQLProgress(Owner_.Progress);
    AppendRow(*table, row);
  }
  undo.Commit();
  RowsAffected_ = static_cast<int64_t>(Rows.size());
}

void TTarnexSQLInsert::CheckValueCounts(const TTarnexTable& table) const {
  for (const auto& row : Rows)
    if (Columns.size() != row.size() && row.size() > static_cast<size_t>(table.FieldCount()))
      throw ETarnexException(30215, "Too many values for table '%s': %d values, %d fields",
                             {TableName, static_cast<int32_t>(row.size()), table.FieldCount()});
}

void TTarnexSQLInsert::AppendRow(TTarnexTable& table, const std::vector<std::unique_ptr<TTarnexExpression>>& row) {
  // This is decided per row. With columns (b, c), the row (1, 2) goes by name, but (1, 2, 3) fills
  // the first three fields by position.
  const bool byName = Columns.size() == row.size();
  table.Append();
  try {
    for (size_t i = 0; i < row.size(); ++i) {
      TField& field = byName ? table.FieldByName(Columns[i]) : table.Fields()[static_cast<int32_t>(i)];
      AssignFieldValue(field, row[i]->GetValue(true));
    }
    table.Post();
  } catch (...) {
    // Cancel drops the half-filled record before the exception leaves, so the table is not left in
    // append state.
    table.Cancel();
    throw;
  }
}

namespace {

// Appends every row of source's result to destination (open): the i-th result column into
// targets[i]. The first value or record that cannot be stored stops the copy with its log line
// in `log`.
void AppendRows(TTarnexLocalCursor& source, TTarnexTable& destination, const std::vector<TField*>& targets,
                std::string& log, TTarnexSQLProgress* progress) {
  TTarnexVariant value;
  source.SetBOF();
  // recordNo counts from 1 and only names the failing record in the log line.
  for (int32_t recordNo = 1; source.GetRecord(TNavigationDirection::Next) == TNavigationResult::Found; ++recordNo) {
    CheckSQLProgress(progress);
    destination.Append();
    for (size_t column = 0; column < targets.size(); ++column) {
      try {
        // The i-th visible result column always goes into targets[i]; TargetFields has already
        // made the two counts equal.
        source.GetFieldValue(value, static_cast<int32_t>(column), false, false);
        AssignFieldValue(*targets[column], value);
      } catch (const std::exception& e) {
        // The error is recorded rather than thrown. ExecuteSelect raises 11350 with this text
        // before committing, so the rows copied so far are taken back.
        log = Format("Error copying table. Record #%d, field '%s' could not be copied due to error: %s\r\n",
                     {recordNo, targets[column]->FieldName(), std::string(e.what())});
        destination.Cancel();
        return;
      }
    }
    try {
      destination.Post();
    } catch (const std::exception& e) {
      log = Format("Error copying table. Record #%d was not imported due to error: %s\r\n",
                   {recordNo, std::string(e.what())});
      destination.Cancel();
      return;
    }
  }
}

}  // namespace

std::vector<TField*> TTarnexSQLInsert::TargetFields(TTarnexTable& table, int32_t resultColumns) const {
  const int32_t wanted = Columns.empty() ? table.FieldCount() : static_cast<int32_t>(Columns.size());
  // The counts must match exactly, unlike VALUES. For example, a SELECT of 2 columns into a
  // 3-field table without a column list gives 30451.
  if (resultColumns != wanted)
    throw ETarnexException(30451, "Column count mismatch in INSERT into table '%s': %d columns selected, %d to fill",
                           {TableName, resultColumns, wanted});
  std::vector<TField*> targets;
  for (int32_t i = 0; i < wanted; ++i)
    targets.push_back(Columns.empty() ? &table.Fields()[i] : &table.FieldByName(Columns[static_cast<size_t>(i)]));
  return targets;
}

void TTarnexSQLInsert::ExecuteSelect() {
  TTarnexSelectRelease release(Select);
  // The SELECT runs before the target table is opened, and non-live as set in Parse, so rows it
  // reads from the same table are not the ones being appended.
  Select->Execute();
  TTarnexLocalCursor* source = Select->ResultCursor();
  std::unique_ptr<TTarnexTable> table = OpenTable();
  const int64_t before = table->RecordCount();
  std::string log;
  // A refused row refuses the statement: the rows copied before it are taken back.
  TTarnexStatementUndo undo(table->Cursor()->Session);
  // A null result cursor appends nothing, and RowsAffected_ comes out 0.
  if (source != nullptr)
    AppendRows(*source, *table, TargetFields(*table, source->VisibleFieldDefs->Count()), log, Owner_.Progress);
  // The exception is thrown before Commit, so the undo object takes back every row appended before
  // the failing one.
  if (!log.empty())
    throw ETarnexException(11350, "Error - INSERT from SELECT failed, table name = %s, error log: %s", {TableName, log});
  undo.Commit();
  // Rows affected are counted as the growth of the table since before the copy.
  RowsAffected_ = table->RecordCount() - before;
}
