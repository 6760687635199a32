// The DELETE statement: removes the records a condition selects.
//
//   DELETE FROM table ... (the FROM and WHERE clauses of a SELECT)
//
// The command's tokens are rewritten by replacing DELETE with "select *" and parsed as the
// internal SELECT (so "delete t" fails as a SELECT without FROM does). Executing runs it with a
// live result (the base table itself, filtered) and deletes every record of that result.
//
// Parse errors: 30224 "Unexpected end of SQL command found at line %d, column %d" when nothing
// follows DELETE; the internal SELECT's errors otherwise. Execution: 11305 "Dataset is in read
// only mode" when the SELECT's result is a copy rather than the table itself (a join, an order
// no index of the table gives).
#pragma once

#include <memory>

#include "engine/sql/TarnexSQLCommand.h"

class TTarnexSQLSelect;

class TTarnexSQLDelete : public TTarnexSQLCommand {
public:
  // Parses the DELETE at the lexer's current token (the word DELETE).
  TTarnexSQLDelete(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);
  ~TTarnexSQLDelete() override;

  // Deletes the selected records; rows affected: their number. The internal SELECT (with the
  // table it holds open) is freed at the end: a statement runs once (a second run raises 10679
  // "Nil pointer occured").
  void Execute() override;

  std::unique_ptr<TTarnexSQLSelect> Select;  // owned: the internal SELECT
};
