// The SQL processor: what a query hands its SQL text and parameters to. It cuts the text into
// commands with the lexer, makes one statement object per command from the command's first
// token(s), runs the commands in order, sums the rows they affect, and hands back the result
// cursor of the last command. It is also the query context of the expressions it parses:
// LASTAUTOINC opens tables through it and subqueries run through a nested processor of its own.
//
// Protocol for a caller (the query component, a tool, a test):
//   1. construct, set DatabaseName / SessionName / InMemory / RequestLive, SetSQLText;
//   2. fill Params (cleared and refilled before each run), then Execute;
//   3. read the result cursor (and ResultTable) until the next Execute or destruction: the
//      last statement, with its operator tree and result table, lives until then.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/sql/TarnexExpressionsQuery.h"
#include "engine/sql/TarnexLexer.h"
#include "engine/sql/TarnexSQLCommand.h"
#include "engine/sql/TarnexSQLUnion.h"

class TTarnexLocalCursor;  // TarnexLocalEngine.h
class TTarnexTable;        // TarnexMain.h

// The query statement as the processor runs it: a SELECT or a union of SELECTs, run the one way
// every operator tree runs (TTarnexSQLCursorCommand::Execute).
class TTarnexSQLQueryStatement : public TTarnexSQLUnion {
public:
  // Parses the query at the lexer's current token (the union's errors).
  TTarnexSQLQueryStatement(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);
  ~TTarnexSQLQueryStatement() override;
};

// The base processor: the settings copied from the query, the text, its parameters and the
// outcome of the last run.
class TTarnexSQLProcessor : public TTarnexExprQueryContext {
public:
  TTarnexSQLProcessor();
  ~TTarnexSQLProcessor() override;
  TTarnexSQLProcessor(const TTarnexSQLProcessor&) = delete;
  TTarnexSQLProcessor& operator=(const TTarnexSQLProcessor&) = delete;

  // Stores the text; nothing is parsed until Execute.
  void SetSQLText(const std::string& text) { SQLText_ = text; }
  const std::string& SQLText() const { return SQLText_; }
  // The named parameters the text's ":name" markers read (owned).
  TTarnexSQLParams& Params() { return *Params_; }

  // Runs the whole text and returns the result cursor of its last command (not owned; nil
  // when the last command gives none). Errors propagate at once: the commands before the
  // failing one stay executed, the rest is not run.
  virtual TTarnexLocalCursor* Execute() = 0;
  // Execute, the result dropped.
  void ExecuteNoResult();
  // The table component the result cursor belongs to (not owned); nil when there is none.
  virtual TTarnexTable* ResultTable() const = 0;

  int64_t RowsAffected() const { return RowsAffected_; }  // summed over the last run's commands
  bool ReadOnly() const { return ReadOnly_; }              // the last query statement's verdict
  bool RequestLive() const { return RequestLive_; }
  void SetRequestLive(bool value) { RequestLive_ = value; }
  bool InMemory() const { return InMemory_; }
  void SetInMemory(bool value) { InMemory_ = value; }
  // The database and session the query works in ("" session = the default one).
  const std::string& DatabaseName() const { return DatabaseName_; }
  void SetDatabaseName(const std::string& value) { DatabaseName_ = value; }
  const std::string& SessionName() const { return SessionName_; }
  void SetSessionName(const std::string& value) { SessionName_ = value; }
  // What the statements of a run ask between rows whether to stop (not owned; must outlive
  // the runs; nil: never stopped). Nested subqueries ask it too.
  TTarnexSQLProgress* Progress() const { return Progress_; }
  void SetProgress(TTarnexSQLProgress* value) { Progress_ = value; }

  // --- the query context of the parsed expressions ---
  std::unique_ptr<TTarnexExprAutoIncReader> OpenAutoIncColumn(const std::string& databaseName,
                                                              const std::string& sessionName, bool inMemory,
                                                              const std::string& tableName,
                                                              const std::string& columnName) override;
  // Runs sqlText through a nested processor with the given database, session and in-memory
  // flag, with copies of the parameters of params (its markers find them by name).
  std::unique_ptr<TTarnexExprSubQueryResult> OpenSubQuery(const std::string& sqlText,
                                                          const std::string& databaseName,
                                                          const std::string& sessionName, bool inMemory,
                                                          TTarnexSQLParams* params) override;

protected:
  // What the statements of a run are handed (this processor's settings).
  TTarnexSQLCommandOwner StatementOwner();

  bool ReadOnly_ = true;
  bool RequestLive_ = false;
  bool InMemory_ = true;
  int64_t RowsAffected_ = 0;
  std::string SQLText_;
  std::string DatabaseName_ = "MEMORY";
  std::string SessionName_;
  TTarnexSQLProgress* Progress_ = nullptr;      // not owned
  std::unique_ptr<TTarnexSQLParams> Params_;  // owned
};

// The processor of the local engine.
class TTarnexLocalSQLProcessor : public TTarnexSQLProcessor {
public:
  TTarnexLocalSQLProcessor();
  ~TTarnexLocalSQLProcessor() override;

  // 1. rows affected 0, no result, the previous statement freed, a lexer over the text and the
  //    parameters; 2. per command (until one without tokens): the statement its first token(s)
  //    name (see CreateStatement), refused when tokens are left after its parse
  //    (RefuseTrailingTokens), executed; its rows affected added; its result cursor, placed
  //    before its first record, becomes the result (a command without one clears it).
  TTarnexLocalCursor* Execute() override;
  TTarnexTable* ResultTable() const override;
  // The statement of the last command run (not owned); nil before a run or after an empty one.
  TTarnexSQLCommand* Statement() const { return Statement_.get(); }

  // The statement object for the command at the lexer's first token (its constructor parses
  // the command). Errors: after ALTER, CREATE, DROP a wrong word is 30151 / 30147 / 30149
  // "Object type keyword expected, but '%s' found at line %d, column %d", no word 30152 /
  // 30148 / 30150 "Unexpected end of SQL command found at line %d, column %d" (30353 after
  // RENAME); another reserved word first is 30153 "SQL token expected, but '%s' found at line
  // %d, column %d", any other token first 30154 (the same message).
  static std::unique_ptr<TTarnexSQLCommand> CreateStatement(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);
  // A command must end where its statement's parse ended: a token left over (a misspelt WHERE
  // read as an alias, a clause the statement does not have) is 30450 "Unexpected token '%s'
  // found at line %d, column %d", raised before the statement runs.
  static void RefuseTrailingTokens(TTarnexLexer& lexer);

private:
  std::unique_ptr<TTarnexSQLCommand> Statement_;  // owned: the last command run (its result lives in it)
};
