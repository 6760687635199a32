// One query text run end to end below the SQL processor: tokenised, parsed as a query (a
// SELECT or a union of them), executed into its result, read through the result's cursor.
// For tools, tests and benchmarks that need a SELECT without a query component.
#pragma once

#include <memory>
#include <string>

#include "engine/sql/TarnexLexer.h"
#include "engine/sql/TarnexSQLCommand.h"

class TTarnexSQLUnion;
class TTarnexLocalCursor;

class TTarnexSQLQueryRun {
public:
  // Tokenises the first command of sql and parses it: 30119 "Blank SQL command" when there is
  // none; the parser's errors otherwise. params: not owned, may be nil.
  TTarnexSQLQueryRun(const std::string& sql, const TTarnexSQLCommandOwner& owner);
  ~TTarnexSQLQueryRun();
  TTarnexSQLQueryRun(const TTarnexSQLQueryRun&) = delete;
  TTarnexSQLQueryRun& operator=(const TTarnexSQLQueryRun&) = delete;

  // Builds and executes the operator tree (once).
  void Execute();
  // The result's cursor once executed: its visible fields are the selected columns under their
  // display names, in select-list order; nil before.
  TTarnexLocalCursor* ResultCursor() const;
  TTarnexSQLUnion& Statement() const { return *Statement_; }

private:
  std::unique_ptr<TTarnexLexer> Lexer_;         // owned: the text's tokens
  std::unique_ptr<TTarnexSQLUnion> Statement_;  // owned: the parsed query
};
