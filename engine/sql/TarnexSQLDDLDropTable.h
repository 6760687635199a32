// DROP TABLE: removes a table; a missing table is not an error.
//
//   DROP TABLE [MEMORY] table [CASCADE | RESTRICT]
//
// CASCADE drops the table even when other tables' foreign keys refer to it.
// Errors: 30251 "Token '%s' expected, ..." with TABLE; 30249 "Table name expected, ...";
// 30250 "Error dropping table: '%s'" with the inner message.
#pragma once

#include "engine/sql/TarnexSQLDDLTable.h"

class TTarnexDDLDropTable : public TTarnexDDLTableManipulation {
public:
  // Parses at the lexer's current token (the word DROP).
  TTarnexDDLDropTable(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);
  ~TTarnexDDLDropTable() override;

  void Execute() override;
};
