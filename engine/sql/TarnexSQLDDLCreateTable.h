// CREATE TABLE: a new table from column definitions and table constraints.
//
//   CREATE TABLE [MEMORY] table ( element {, element} )   element := column definition |
//                                                                  primary key | foreign key
// (the elements' grammar: TarnexSQLDDLTable.h). The primary key becomes the table's primary
// index, named as given or "C_PK" + "$" + each key column + a random number; each UNIQUE
// column gets a unique index "C_Unique$" + column + a random number; the foreign keys go to the
// table's definitions as written.
//
// Errors: 30230 "Token '%s' expected, ..." with TABLE / "(" (30225) where they are missing;
// 30226 "Table name expected, ..."; 30229 "')' or ',' symbol expected, ..." after an element;
// 30246 "Unexpected token '%s' found at line %d, column %d" after the closing parenthesis;
// the element errors. Execution: 30247 "Cannot create table. Table '%s' already exists";
// 30248 "Error creating table: '%s'" with the inner message for any other failure (no table
// is left behind).
#pragma once

#include "engine/sql/TarnexSQLDDLTable.h"

class TTarnexDDLCreateTable : public TTarnexDDLTableManipulation {
public:
  // Parses at the lexer's current token (the word CREATE).
  TTarnexDDLCreateTable(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);
  ~TTarnexDDLCreateTable() override;

  void Execute() override;
};
