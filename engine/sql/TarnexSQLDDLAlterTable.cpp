// ALTER TABLE and RENAME TABLE.
#include "engine/sql/TarnexSQLDDLAlterTable.h"

#include <algorithm>

#include "engine/access/TarnexLocalEngine.h"
#include "engine/access/TarnexVariant.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/rtl/Names.h"

namespace {

bool NamesInclude(const std::string& list, const std::string& name) {
  const std::vector<std::string> names = SplitNames(list);
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Parsing

TTarnexDDLAlterTable::TTarnexDDLAlterTable(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner)
    : TTarnexDDLTableManipulation(lexer, owner) {
  // The constructor takes the words ALTER and TABLE (30257 when TABLE is missing) and the table
  // name (30256), then exactly one change; tokens after the change are not checked here.
  NextToken();  // ALTER
  if (!IsWord(rwTABLE)) TokenExpected(30257, "TABLE");
  NextToken();
  ParseTableName(30256);
  ParseChange();
}

// This constructor leaves the lexer where it is, so that TTarnexDDLRenameTable can parse RENAME
// [TABLE] itself while still using ParseNewTableName and Execute.
TTarnexDDLAlterTable::TTarnexDDLAlterTable(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner, TNoParse)
    : TTarnexDDLTableManipulation(lexer, owner) {}

TTarnexDDLAlterTable::~TTarnexDDLAlterTable() = default;

// Each branch sets Kind for the change it parses. The split between a reserved word and any other
// token only chooses the error code: 30252 for a reserved word, 30253 for anything else.
void TTarnexDDLAlterTable::ParseChange() {
  if (IsWord(rwADD)) {
    ParseAdd();
  } else if (IsWord(rwALTER) || IsWord(rwMODIFY)) {
    // ALTER and MODIFY both give ModifyColumns. COLUMN is skipped only after ALTER; after MODIFY
    // the next token already starts a column definition. false lets these definitions leave out
    // the type.
    const bool alter = IsWord(rwALTER);
    NextToken();
    if (alter && IsWord(rwCOLUMN)) NextToken();
    Kind = TTarnexAlterKind::ModifyColumns;
    ParseFieldDefList(false);
  } else if (IsWord(rwDROP)) {
    ParseDrop();
  } else if (IsWord(rwRENAME)) {
    ParseRename();
  } else if (IsKind(TTokenType::tktReservedWord)) {
    FoundError(30252, TarnexConsts::SAlterActionExpected);
  } else {
    FoundError(30253, TarnexConsts::SAlterActionExpected);
  }
}

void TTarnexDDLAlterTable::ParseAdd() {
  NextToken();  // ADD
  // The first constraint fixes Kind: PRIMARY gives AddPrimaryKey, anything else gives
  // AddForeignKeys. The loop goes on only for foreign keys followed by a comma, and each further
  // element must start with FOREIGN (30239). For example, "ADD FOREIGN KEY (A) ..., FOREIGN KEY
  // (C) ..." parses both keys. After a primary key, a comma ends the parse.
  if (AtTableConstraint()) {
    Kind = IsWord(rwPRIMARY) ? TTarnexAlterKind::AddPrimaryKey : TTarnexAlterKind::AddForeignKeys;
    for (;;) {
      ParseTableConstraint();
      if (Kind != TTarnexAlterKind::AddForeignKeys || !IsKind(TTokenType::tktComma)) break;
      NextToken();
      if (!IsWord(rwFOREIGN)) TokenExpected(30239, "FOREIGN");
    }
    return;
  }
  // Anything else after ADD is one or more column definitions, and each of them must give a type.
  if (IsWord(rwCOLUMN)) NextToken();
  Kind = TTarnexAlterKind::AddColumns;
  ParseFieldDefList(true);
}

// Without "(" exactly one definition is read. With "(" the definitions are comma-separated up to
// ")", and a missing ")" raises 30255.
void TTarnexDDLAlterTable::ParseFieldDefList(bool typeRequired) {
  if (!IsKind(TTokenType::tktLeftParenthesis)) {
    ParseFieldDef(typeRequired);
    return;
  }
  NextToken();
  for (;;) {
    ParseFieldDef(typeRequired);
    if (!IsKind(TTokenType::tktComma)) break;
    NextToken();
  }
  if (!IsKind(TTokenType::tktRightParenthesis)) TokenExpected(30255, ")");
  NextToken();
}

void TTarnexDDLAlterTable::ParseDrop() {
  NextToken();  // DROP
  if (IsWord(rwCONSTRAINT)) {
    NextToken();
    if (!IsName()) FoundError(11495, "Constraint name expected, but '%s' found at line %d, column %d");
    Kind = TTarnexAlterKind::DropConstraint;
    ConstraintName = CurrentToken.Text;
    NextToken();
    // Cascade is written only when CASCADE or RESTRICT follows the constraint name; otherwise it
    // keeps the value it already had.
    if (IsWord(rwCASCADE) || IsWord(rwRESTRICT)) {
      Cascade = IsWord(rwCASCADE);
      NextToken();
    }
    return;
  }
  if (IsWord(rwCOLUMN)) NextToken();
  Kind = TTarnexAlterKind::DropColumns;
  // The parentheses are optional, but they must match. Names go into DroppedColumns in the order
  // written, and repeats are kept. Restructure deletes the first occurrence, so a repeated name
  // then fails with 30259.
  const bool parenthesized = IsKind(TTokenType::tktLeftParenthesis);
  if (parenthesized) NextToken();
  for (;;) {
    if (!IsName()) FoundError(30228, TarnexConsts::SFieldNameExpected);
    DroppedColumns.push_back(CurrentToken.Text);
    NextToken();
    if (!IsKind(TTokenType::tktComma)) break;
    NextToken();
  }
  if (parenthesized) {
    if (!IsKind(TTokenType::tktRightParenthesis)) TokenExpected(30255, ")");
    NextToken();
  }
}

void TTarnexDDLAlterTable::ParseRename() {
  NextToken();  // RENAME
  // "RENAME TO new" renames the table, and a missing TO there is 30352. Any other RENAME is a
  // column rename, "[COLUMN] old TO new".
  if (IsWord(rwTO)) {
    Kind = TTarnexAlterKind::RenameTable;
    // The current token is still TO, which ParseNewTableName checks and moves past.
    ParseNewTableName(30352);
    return;
  }
  if (IsWord(rwCOLUMN)) NextToken();
  Kind = TTarnexAlterKind::RenameColumn;
  if (!IsName()) FoundError(30228, TarnexConsts::SFieldNameExpected);
  OldColumnName = CurrentToken.Text;
  NextToken();
  if (!IsWord(rwTO)) TokenExpected(30352, "TO");
  NextToken();
  if (!IsName()) FoundError(30228, TarnexConsts::SFieldNameExpected);
  NewColumnName = CurrentToken.Text;
  NextToken();
}

// Only a bare name is taken: the new name has no database part and no MEMORY word.
void TTarnexDDLAlterTable::ParseNewTableName(int32_t toCode) {
  if (!IsWord(rwTO)) TokenExpected(toCode, "TO");
  NextToken();
  if (!IsName()) FoundError(30256, TarnexConsts::STableNameExpected);
  NewTableName = CurrentToken.Text;
  NextToken();
}

// TABLE is optional after RENAME. A missing TO here is 30355 rather than 30352, which is what
// ALTER TABLE ... RENAME TO uses.
TTarnexDDLRenameTable::TTarnexDDLRenameTable(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner)
    : TTarnexDDLAlterTable(lexer, owner, TNoParse{}) {
  NextToken();  // RENAME
  if (IsWord(rwTABLE)) NextToken();
  ParseTableName(30256);
  Kind = TTarnexAlterKind::RenameTable;
  ParseNewTableName(30355);
}

TTarnexDDLRenameTable::~TTarnexDDLRenameTable() = default;

// ---------------------------------------------------------------------------------------------
// Execution

void TTarnexDDLAlterTable::Execute() {
  // The table is made exclusive before the existence check, and a missing table is 10027. Any
  // std::exception from here or from ApplyChange, this 10027 included, reaches the caller wrapped
  // as 30265 with the inner message.
  RowsAffected_ = 0;
  try {
    std::unique_ptr<TTarnexTable> table = NewTable();
    table->SetExclusive(true);
    if (!table->Exists()) throw ETarnexException(10027, TarnexConsts::STableNotFound, {TableName});
    ApplyChange(*table);
  } catch (const std::exception& e) {
    throw ETarnexException(30265, "Error altering teble: '%s'", {std::string(e.what())});
  }
}

// Renaming the table is done by the table component. Renaming a column and dropping a constraint
// go through a bare exclusive cursor. Every other kind goes to Restructure: added, modified or
// dropped columns and added keys. Only DropConstraint opens the table on the cursor before acting.
void TTarnexDDLAlterTable::ApplyChange(TTarnexTable& table) {
  switch (Kind) {
    case TTarnexAlterKind::RenameTable: table.RenameTable(NewTableName); break;
    case TTarnexAlterKind::RenameColumn:
      WithCursor(table, [this](TTarnexLocalCursor& cursor) { cursor.RenameField(OldColumnName, NewColumnName); });
      break;
    case TTarnexAlterKind::DropConstraint:
      WithCursor(table, [this](TTarnexLocalCursor& cursor) {
        cursor.OpenTable(nullptr, nullptr, nullptr);
        cursor.DropConstraint(ConstraintName, Cascade, false);
      });
      break;
    default: Restructure(table); break;
  }
}

void TTarnexDDLAlterTable::RefuseReferencedTable(const TTarnexLocalCursor& cursor) const {
  // A nil constraint list counts as no constraints. Any single ForeignKeyAction constraint refuses
  // the restructure.
  if (cursor.ConstraintDefs == nullptr) return;
  for (int32_t i = 0; i < cursor.ConstraintDefs->Count(); ++i)
    if (cursor.ConstraintDefs->Items(i)->ConstraintType == TTarnexConstraintType::ForeignKeyAction)
      throw ETarnexException(11492,
                             "Cannot restructure (ALTER) table '%s' - table is referenced by foreign key constraint(s)",
                             {TableName});
}

// Every AttachDatabase is matched by exactly one DetachDatabase, on the normal path and on the
// exception path alike. The cursor lives inside the try block, so it is destroyed before either
// detach runs.
template <typename Operation>
void TTarnexDDLAlterTable::WithCursor(TTarnexTable& table, Operation operation) {
  TTarnexDatabase& database = table.AttachDatabase(TTarnexDatabaseUse::TableOperation);
  try {
    TTarnexLocalCursor cursor(database.Handle());
    cursor.TableName = table.TableName();
    cursor.InMemory = table.InMemory();
    cursor.Temporary = table.Temporary();
    cursor.Exclusive = true;
    operation(cursor);
  } catch (...) {
    table.DetachDatabase(TTarnexDatabaseUse::TableOperation);
    throw;
  }
  table.DetachDatabase(TTarnexDatabaseUse::TableOperation);
}

// The current fields, foreign keys and indexes are copied while the table is open. The table is
// closed again on both paths before any change is made, so every edit below works on these copies.
void TTarnexDDLAlterTable::Restructure(TTarnexTable& table) {
  TTarnexAdvFieldDefs fields;
  TTarnexForeignKeyDefs foreignKeys;
  TIndexDefs indexes(nullptr);
  table.Open();
  try {
    RefuseReferencedTable(*table.Cursor());
    ReadFieldSettings(*table.Cursor(), fields);
    ReadForeignKeys(*table.Cursor(), foreignKeys);
    indexes.Assign(table.IndexDefs());
  } catch (...) {
    table.Close();
    throw;
  }
  table.Close();

  switch (Kind) {
    case TTarnexAlterKind::AddColumns:
      // Each name is checked against fields, and fields already holds the columns added earlier in
      // the same list, so "ADD (A INT, A INT)" fails with 30351 on the second A.
      for (const TSQLFieldDef& def : FieldDefs) {
        if (fields.Find(def.Name) != nullptr)
          throw ETarnexException(30351, "Field by name '%s' already exists", {def.Name});
        def.CopyTo(fields.Add(def.Name, *def.FieldType, def.Size.value_or(0)));
      }
      break;
    case TTarnexAlterKind::ModifyColumns:
      for (const TSQLFieldDef& def : FieldDefs) {
        TTarnexAdvFieldDef* field = fields.Find(def.Name);
        if (field == nullptr) throw ETarnexException(30259, TarnexConsts::SFieldNotFound, {def.Name});
        def.CopyTo(*field);
      }
      break;
    case TTarnexAlterKind::DropColumns:
      for (const std::string& name : DroppedColumns) {
        if (fields.Find(name) == nullptr) throw ETarnexException(30259, TarnexConsts::SFieldNotFound, {name});
        fields.Delete(name);
        // Both loops go backwards because Delete(i) moves the later items down one place. For
        // example, with the indexes [on ID, on NAME;AGE], dropping AGE removes only the second
        // index.
        for (int32_t i = indexes.Count() - 1; i >= 0; --i)
          if (NamesInclude(indexes[i].Fields(), name)) indexes.Delete(i);
        // A foreign key goes with its column.
        for (int32_t i = foreignKeys.Count() - 1; i >= 0; --i)
          if (NamesInclude(foreignKeys.Items(i).FieldNames, name)) foreignKeys.Delete(i);
      }
      // The check runs after the whole list has been dropped, and only the copies have been
      // changed by then. Dropping every column in one statement therefore fails while the table
      // stays as it was.
      if (fields.Count() == 0)
        throw ETarnexException(30452, "Cannot drop every column of table '%s' - a table must keep a column",
                               {TableName});
      break;
    case TTarnexAlterKind::AddForeignKeys:
      // The parsed keys are appended after the table's own foreign keys. AddPrimaryKey has no case
      // here: its index comes only from AddKeyIndexes.
      for (const TTarnexForeignKeyDef& key : ForeignKeys) foreignKeys.Add() = key;
      break;
    default: break;
  }
  AddKeyIndexes(indexes);
  // Empty lists say "none" here, not "keep the table's": nothing changes before the rebuild,
  // which leaves the table as it was when it fails.
  table.SetRestructureWithoutIndexes(true);
  table.SetRestructureWithoutForeignKeys(true);
  table.RestructureAdvFieldDefs().Assign(fields);
  table.RestructureIndexDefs().Assign(indexes);
  table.RestructureForeignKeyDefs().Assign(foreignKeys);
  std::string log;
  // RestructureTable reports failure by returning false and filling log. The log text is carried
  // in 30347, which Execute then wraps as 30265.
  if (!table.RestructureTable(log)) throw ETarnexException(30347, "Restructure table error: '%s'", {log});
}
