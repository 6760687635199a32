// The UPDATE statement.
#include "engine/sql/TarnexSQLUpdate.h"

#include "engine/access/TarnexLocalEngine.h"
#include "engine/client/TarnexMain.h"
#include "engine/sql/TarnexSQLInsertValue.h"
#include "engine/sql/TarnexSQLProgress.h"
#include "engine/sql/TarnexSQLSelect.h"
#include "engine/storage/TarnexBaseEngineUndo.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/db/DBFields.h"

TTarnexSQLUpdate::TTarnexSQLUpdate(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner)
    : TTarnexSQLCommand(lexer, owner) {
  Parse();
}

TTarnexSQLUpdate::~TTarnexSQLUpdate() = default;

void TTarnexSQLUpdate::Parse() {
  NextToken();  // UPDATE
  // An UPDATE with nothing after it stops here with 30216, before any table name is read.
  if (IsKind(TTokenType::tktNone)) throw ETarnexException(30216, TarnexConsts::SBlankSQLCommand);
  // The table token is kept so that it can be placed unchanged into the rewritten SELECT.
  const TToken tableToken = ParseMemoryAndTableName(InMemory, TableName, 30217, 30218);
  ParsePassword(Password, 30208);
  if (!IsWord(rwSET)) TokenExpected(30220, "SET");
  NextToken();
  ParseAssignments();
  // After ParseAssignments the current token is WHERE or the end. Its number marks where the
  // condition's tokens start.
  RewriteIntoSelect(tableToken, Lexer.GetCurrentTokenNo());
}

// Columns and Values grow together, so index i of each belongs to the same assignment. For "SET a
// = 1, b = a + 1 WHERE c = 2" the result is Columns {a, b} and two values, and the loop stops at
// WHERE.
void TTarnexSQLUpdate::ParseAssignments() {
  for (;;) {
    if (!IsName()) FoundError(30219, TarnexConsts::SFieldNameExpected);
    Columns.push_back(CurrentToken.Text);
    NextToken();
    if (!IsText("=")) TokenExpected(30221, "=");
    NextToken();
    Values.push_back(ParseStatementValue(Lexer, Owner_));
    if (IsKind(TTokenType::tktNone) || IsWord(rwWHERE)) return;
    if (!IsKind(TTokenType::tktComma)) TokenExpected(30222, ",");
    NextToken();
    // A comma followed by nothing is reported as an unexpected end rather than as a missing field
    // name.
    if (IsKind(TTokenType::tktNone))
      throw ETarnexException(30223, TarnexConsts::SUnexpectedEnd, {CurrentToken.LineNum, CurrentToken.ColumnNum});
  }
}

void TTarnexSQLUpdate::RewriteIntoSelect(const TToken& tableToken, int32_t whereTokenNo) {
  const TSQLCommand& command = Lexer.Command();
  RefuseSelectClauses(command.Tokens, static_cast<size_t>(whereTokenNo));
  const TToken& first = command.Tokens.front();
  // Every made token carries the position of the command's first token, so errors in the rewritten
  // part point at the start of the UPDATE.
  auto made = [&first](TTokenType type, int16_t word, const char* text) {
    TToken token;
    token.TokenType = type;
    token.ReservedWord = word;
    token.Text = text;
    token.LineNum = first.LineNum;
    token.ColumnNum = first.ColumnNum;
    return token;
  };
  std::vector<TToken> tokens;
  tokens.push_back(made(TTokenType::tktReservedWord, rwSELECT, "select"));
  tokens.push_back(made(TTokenType::tktString, NoReservedWord, "*"));
  tokens.push_back(made(TTokenType::tktReservedWord, rwFROM, "from"));
  if (InMemory) tokens.push_back(made(TTokenType::tktReservedWord, rwMEMORY, "memory"));
  tokens.push_back(tableToken);
  // "update t set a = 1 where b = 2" becomes "select * from t where b = 2". Without a WHERE,
  // nothing from the assignments is copied.
  for (int32_t i = whereTokenNo; i < command.TokenCount; ++i) tokens.push_back(command.Tokens[static_cast<size_t>(i)]);
  Lexer.ReplaceCommandTokens(std::move(tokens));
  // A copy of the owner is used, so RequestLive is set only for the internal SELECT and not in
  // Owner_.
  TTarnexSQLCommandOwner owner = Owner_;
  owner.RequestLive = true;
  Select = std::make_unique<TTarnexSQLSelect>(Lexer, owner);
  Select->RequestLive = true;
}

void TTarnexSQLUpdate::Execute() {
  RowsAffected_ = 0;
  if (Select == nullptr) throw ETarnexException(10676, TarnexConsts::SNilPointer);  // run once already
  TTarnexSelectRelease release(Select);
  Select->Execute();
  // A null result means the SELECT did not give back the base table, and changes to it would not
  // reach the stored records.
  TTarnexTable* table = LiveResultTable(*Select);
  if (table == nullptr) throw ETarnexException(11464, TarnexConsts::SDataSetReadOnly);
  TTarnexLocalCursor* cursor = table->Cursor();
  cursor->LockIRW(10677);
  try {
    // Binding to the cursor's expression source lets column references in the values read the
    // record the cursor stands on.
    for (std::unique_ptr<TTarnexExpression>& value : Values) value->BindToCursor(cursor->ExpressionSource());
    // Every row changes, or none: a refusal at any row puts the rows before it back.
    TTarnexStatementUndo undo(cursor->Session);
    if (AllConstants(*table)) UpdateAll(*table);
    else UpdateEach(*table);
    undo.Commit();
  } catch (...) {
    // On any failure the count goes back to 0 and the lock is released. An error from the unlock
    // is dropped so that the original one is rethrown.
    RowsAffected_ = 0;
    try {
      cursor->UnlockIRW(10678);
    } catch (...) {
      // the statement's own error is the one to report
    }
    throw;
  }
  cursor->UnlockIRW(10678);
}

// "SET a = 5" has a constant root without children and passes. "SET a = a + 1" has children and
// fails. A column missing from VisibleFieldDefs, or a BLOB column, also sends the statement to
// UpdateEach.
bool TTarnexSQLUpdate::AllConstants(TTarnexTable& table) const {
  for (size_t i = 0; i < Values.size(); ++i) {
    const TTarnexExprNode* root = Values[i]->Root();
    if (root == nullptr || root->ChildCount() != 0 || dynamic_cast<const TTarnexExprNodeConst*>(root) == nullptr)
      return false;
    const TTarnexFieldDef* field = table.Cursor()->VisibleFieldDefs->FindByName(Columns[i]);
    if (field == nullptr || IsBLOBFieldType(field->FieldType)) return false;
  }
  return true;
}

void TTarnexSQLUpdate::UpdateAll(TTarnexTable& table) {
  std::vector<const TTarnexVariant*> values;
  // Each constant is evaluated once, and its address is kept until UpdateAllRecords has used it.
  for (std::unique_ptr<TTarnexExpression>& value : Values) values.push_back(&value->GetValue(true));
  // The count is read before the change, so rows affected is the selection's size as it was before
  // the update.
  const int64_t count = table.RecordCount();
  table.UpdateAllRecords(Columns, values);
  RowsAffected_ = count;
}

void TTarnexSQLUpdate::UpdateEach(TTarnexTable& table) {
  LeaveNullChecksToEngine(table);
  std::vector<TField*> fields;
  for (const std::string& name : Columns) fields.push_back(&table.FieldByName(name));
  std::vector<std::unique_ptr<TTarnexVariant>> computed;
  // One buffer per value, reused for every record, so each value is computed before the record is
  // put into edit mode.
  for (size_t i = 0; i < Values.size(); ++i) computed.push_back(std::make_unique<TTarnexVariant>());
  table.First();
  // An empty selection skips the walk entirely and leaves RowsAffected_ at 0.
  int32_t count = table.RecordCount();
  while (count > 0 && !table.Eof()) {
    CheckSQLProgress(Owner_.Progress);
    // The values read the record (the cursor stands on the data set's current one) as it is
    // before any of its fields change.
    for (size_t i = 0; i < Values.size(); ++i) computed[i]->Assign(Values[i]->GetValue(true), true);
    const int32_t recordNo = table.RecNo();
    table.Edit();
    try {
      for (size_t i = 0; i < fields.size(); ++i) AssignFieldValue(*fields[i], *computed[i]);
      table.Post();
    } catch (...) {
      // Cancel drops the half-assigned record before the error goes on to Execute.
      table.Cancel();
      throw;
    }
    ++RowsAffected_;
    // A record that left the selection makes the next one current; the last one leaving ends
    // the walk (the data set would fall back on the record before it).
    const int32_t left = table.RecordCount();
    // Take a selection of 5 records with the change made on record 2. If it still matches, 5 are
    // left and Next moves on. If it no longer matches, 4 are left, the former record 3 is now
    // current, and no step is needed. If record 5 of 5 leaves, then 5 > 4 and the walk ends.
    if (left == count) table.Next();
    else if (recordNo > left) break;
    count = left;
  }
}
