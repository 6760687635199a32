// CREATE INDEX and DROP INDEX: one index of a table made or removed.
//
//   CREATE [UNIQUE] INDEX [IF NOT EXISTS] index ON [MEMORY] table
//     ( column [ASC | DESC | CASE | NOCASE]... {, ...} )   -- a PASSWORD 'text' item may stand
//                                                         -- in place of a column
//   DROP INDEX [IF EXISTS] [MEMORY] table . index [PASSWORD 'text']
//
// Both work on the table exclusively, in the "MEMORY" database only when MEMORY is written
// (else in the query's database). IF NOT EXISTS / IF EXISTS make an existing / a missing index
// no error.
//
// Parse errors (at the current token): 30270 "'INDEX' keyword expected, but '%s' found ...";
// 30271 "'NOT' keyword expected, ..."; 30272 "'EXISTS' keyword expected, ..."; 30273 "index
// name expected, ..."; 30274 "'ON' keyword expected, ..."; 30275 "Table name expected, ...";
// 30276 / 30277 "Token '%s' expected, ..." with "(" / ")"; 30278 "Field name expected, ...";
// 30279 "Quoted password expected ..."; 30280 "Token '%s' expected, ..." with "." (DROP INDEX).
// Execution: the table's own errors (20022 for an index that exists, the index's own errors).
#pragma once

#include <string>
#include <vector>

#include "engine/sql/TarnexSQLCommand.h"
#include "engine/sql/TarnexSQLDDLTable.h"

class TTarnexDDLCreateIndex : public TTarnexSQLCommand {
public:
  // Parses at the lexer's current token (the word CREATE).
  TTarnexDDLCreateIndex(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);
  ~TTarnexDDLCreateIndex() override;

  void Execute() override;

  bool Unique = false;
  bool IfNotExists = false;
  std::string IndexName;
  std::string TableName;
  bool InMemory = false;  // MEMORY was written
  std::vector<TSQLKeyColumn> Columns;
  std::string Password;
};

class TTarnexDDLDropIndex : public TTarnexSQLCommand {
public:
  // Parses at the lexer's current token (the word DROP).
  TTarnexDDLDropIndex(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);
  ~TTarnexDDLDropIndex() override;

  void Execute() override;

  bool IfExists = false;
  bool InMemory = false;  // MEMORY was written
  std::string TableName;
  std::string IndexName;
  std::string Password;
};
