// CREATE TABLE.
#include "engine/sql/TarnexSQLDDLCreateTable.h"

#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"

// Each element inside the parentheses is a table constraint when AtTableConstraint says so, and
// otherwise a column definition that must give a type. Unlike ALTER, nothing may follow the
// closing parenthesis: the token there must be tktNone, or the parse fails with 30246.
TTarnexDDLCreateTable::TTarnexDDLCreateTable(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner)
    : TTarnexDDLTableManipulation(lexer, owner) {
  NextToken();  // CREATE
  if (!IsWord(rwTABLE)) TokenExpected(30230, "TABLE");
  NextToken();
  ParseTableName(30226);
  if (!IsKind(TTokenType::tktLeftParenthesis)) TokenExpected(30225, "(");
  NextToken();
  for (;;) {
    if (AtTableConstraint()) ParseTableConstraint();
    else ParseFieldDef(true);
    if (!IsKind(TTokenType::tktComma)) break;
    NextToken();
  }
  if (!IsKind(TTokenType::tktRightParenthesis))
    FoundError(30229, TarnexConsts::SCloseOrCommaExpected);
  NextToken();
  if (!IsKind(TTokenType::tktNone)) FoundError(30246, TarnexConsts::SUnexpectedToken);
}

TTarnexDDLCreateTable::~TTarnexDDLCreateTable() = default;

void TTarnexDDLCreateTable::Execute() {
  RowsAffected_ = 0;
  std::unique_ptr<TTarnexTable> table = NewTable();
  // The existence check is outside the try block, so 30247 reaches the caller as it is. Failures
  // after it are wrapped as 30248.
  if (table->Exists()) throw ETarnexException(30247, TarnexConsts::STableExists, {TableName});
  try {
    // The column definitions are added in the order written, then the key indexes and the foreign
    // keys. CreateTable runs only after all of them are in place.
    for (const TSQLFieldDef& def : FieldDefs) {
      TTarnexAdvFieldDef& field = table->AdvFieldDefs().Add(def.Name, *def.FieldType, def.Size.value_or(0));
      def.CopyTo(field);
    }
    AddKeyIndexes(table->IndexDefs());
    for (const TTarnexForeignKeyDef& key : ForeignKeys) table->ForeignKeyDefs().Add() = key;
    table->CreateTable();
  } catch (const std::exception& e) {
    throw ETarnexException(30248, "Error creating table: '%s'", {std::string(e.what())});
  }
}
