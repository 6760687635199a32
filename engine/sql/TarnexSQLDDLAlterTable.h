// ALTER TABLE and RENAME TABLE: one change to an existing table.
//
//   ALTER TABLE [MEMORY] table
//     ( ADD [COLUMN] ( column definition {, ...} )      -- new columns and their unique indexes
//     | ADD primary key | ADD foreign key {, foreign key}
//     | ( ALTER [COLUMN] | MODIFY ) ( column definition {, ...} )  -- only the clauses given
//     | DROP [COLUMN] column {, column}                 -- with or without parentheses
//     | DROP CONSTRAINT name [CASCADE | RESTRICT]
//     | RENAME [COLUMN] old TO new
//     | RENAME TO new )
//   RENAME [TABLE] [MEMORY] table TO new
//
// Column and key changes rebuild the table in its new shape keeping the records (its not-null
// and check constraints, indexes and foreign keys carried over); renaming a column, dropping a
// constraint and renaming the table work on the table in place. The table is used exclusively.
//
// Parse errors (at the current token): 30252 "ADD, DROP or ALTER keyword expected, but '%s'
// found ..." for another reserved word, 30253 for another token; 11495 "Constraint name
// expected, ..."; "Token '%s' expected, ..." with TO (30352 for a column, 30355 for RENAME
// TABLE) and with "(" (30254) / ")" (30255) around column definitions; 30256 "Table name
// expected, ..." (30257 with TABLE after ALTER); the column definitions' errors.
// Dropping columns drops the indexes and foreign keys over them; dropping every column is 30452
// "Cannot drop every column of table '%s' - a table must keep a column".
// Execution: 30351 "Field by name '%s' already exists" (ADD), 30259 "Field '%s' not found",
// 30347 "Restructure table error: '%s'" with the rebuild's log, all reported as 30265 "Error
// altering teble: '%s'" with the inner message.
#pragma once

#include <string>
#include <vector>

#include "engine/sql/TarnexSQLDDLTable.h"

class TTarnexLocalCursor;

class TTarnexLocalCursor;

enum class TTarnexAlterKind : uint8_t {
  AddColumns, DropColumns, ModifyColumns, RenameColumn, RenameTable, DropConstraint, AddPrimaryKey, AddForeignKeys,
};

class TTarnexDDLAlterTable : public TTarnexDDLTableManipulation {
public:
  // Parses at the lexer's current token (the word ALTER).
  TTarnexDDLAlterTable(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);
  ~TTarnexDDLAlterTable() override;

  void Execute() override;

  TTarnexAlterKind Kind = TTarnexAlterKind::AddColumns;
  std::vector<std::string> DroppedColumns;
  std::string OldColumnName;
  std::string NewColumnName;
  std::string NewTableName;
  std::string ConstraintName;

protected:
  struct TNoParse {};
  // For RENAME TABLE, which parses its own grammar.
  TTarnexDDLAlterTable(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner, TNoParse);
  // "TO new" into NewTableName (toCode: the code of the missing TO).
  void ParseNewTableName(int32_t toCode);

private:
  void ParseChange();
  void ParseAdd();
  // ( column definition {, ...} ), or a single definition without parentheses.
  void ParseFieldDefList(bool typeRequired);
  void ParseDrop();
  void ParseRename();
  // The change itself, on table (closed).
  void ApplyChange(TTarnexTable& table);
  // A cursor operation on the table with exclusive access, through the table's database.
  template <typename Operation>
  void WithCursor(TTarnexTable& table, Operation operation);
  // Rebuilds the table in the shape the change gives; nothing changes before the rebuild, so a
  // refusal leaves the table as it was.
  void Restructure(TTarnexTable& table);
  // 11492 "Cannot restructure (ALTER) table '%s' - table is referenced by foreign key
  // constraint(s)" for a table that foreign keys reference (cursor: open on it).
  void RefuseReferencedTable(const TTarnexLocalCursor& cursor) const;
};

class TTarnexDDLRenameTable : public TTarnexDDLAlterTable {
public:
  // Parses at the lexer's current token (the word RENAME).
  TTarnexDDLRenameTable(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);
  ~TTarnexDDLRenameTable() override;
};
