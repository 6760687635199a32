// The base of the SQL statements: the statement's lexer and current token, what the query that
// runs it supplies (database, session, in-memory flag, parameters), the rows the last run
// affected; and the base of the statements that produce a result table (SELECT and its unions):
// the root relational operator, the session, the INTO target and the request-live flag.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/sql/TarnexLexer.h"
#include "engine/sql/TarnexSQLProgress.h"

class TTarnexAO;                // TarnexRelationalAlgebra.h
class TTarnexLocalCursor;       // TarnexLocalEngine.h
class TTarnexTable;             // the table component (TarnexMain.h)
class TTarnexExprQueryContext;  // TarnexExpressionsQuery.h
class TTarnexExpression;        // TarnexExpressions.h

// What the query that runs a statement supplies to it.
struct TTarnexSQLCommandOwner {
  std::string DatabaseName = "MEMORY";  // tables without a database part are looked up here
  std::string SessionName;              // "" = the default session
  bool InMemory = true;                 // the database is the in-memory one
  TTarnexSQLParams* Params = nullptr;   // not owned; the text's parameters, may be nil
  TTarnexExprQueryContext* QueryContext = nullptr;  // not owned; may be nil (no LASTAUTOINC then)
  bool RequestLive = false;             // a live result is asked for
  TTarnexSQLProgress* Progress = nullptr;  // not owned; asked between rows whether to stop; may be nil
};

// A new, empty expression in the owner's context: its database, session, in-memory flag,
// parameters and query context. Every expression a statement parses starts here.
std::unique_ptr<TTarnexExpression> NewStatementExpression(const TTarnexSQLCommandOwner& owner);

class TTarnexSQLCommand {
public:
  // lexer: not owned, positioned on the statement's first token; it must outlive the parse.
  TTarnexSQLCommand(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);
  virtual ~TTarnexSQLCommand();
  TTarnexSQLCommand(const TTarnexSQLCommand&) = delete;
  TTarnexSQLCommand& operator=(const TTarnexSQLCommand&) = delete;

  // Runs the statement.
  virtual void Execute() = 0;

  const TTarnexSQLCommandOwner& Owner() const { return Owner_; }
  int64_t RowsAffected() const { return RowsAffected_; }

protected:
  // --- tokens (the lexer's current token is the parse position) ---
  const TToken& Current();  // refreshed copy of the lexer's current token
  void NextToken();
  bool IsWord(int16_t word);
  bool IsKind(TTokenType kind);
  bool IsText(const char* text);  // a tktString token of exactly this text
  // Reads the ASC, DESC, CASE and NOCASE words from the current token on into descending and
  // caseInsensitive (OUT, left as they are when no word says otherwise).
  void ParseKeyColumnWords(bool& descending, bool& caseInsensitive);
  // A name: a word, a quoted or bracketed string, or a reserved word.
  bool IsName();
  // A word (a tktString that is not an operator), or a bracketed or quoted string.
  bool IsAliasToken(bool quotedAllowed);

  // --- the table clause, [MEMORY] table [PASSWORD 'text'], that several statements share ---
  // MEMORY: true, and the current token moves past it; false otherwise.
  bool ParseMemoryWord();
  // [MEMORY] name: inMemory (OUT) set when MEMORY is written, tableName (OUT) the name. A
  // missing name raises tableCode "Table name expected, but '%s' found at line %d, column %d"
  // (memoryTableCode when MEMORY came before it and memoryTableCode is not 0). Returns the
  // name's token.
  TToken ParseMemoryAndTableName(bool& inMemory, std::string& tableName, int32_t tableCode, int32_t memoryTableCode = 0);
  // [PASSWORD 'text']: password (OUT) takes the text, left as it is without the clause; PASSWORD
  // followed by anything but a quoted string raises passwordCode "Quoted password expected
  // (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d".
  void ParsePassword(std::string& password, int32_t passwordCode);

  // A new expression in the statement's context (NewStatementExpression).
  std::unique_ptr<TTarnexExpression> NewExpression() const;

  // --- errors at the current token ---
  // "Token '%s' expected, but '%s' found at line %d, column %d".
  [[noreturn]] void TokenExpected(int32_t code, const std::string& expected);
  // format holds '%s' (the token's text), then line and column.
  [[noreturn]] void FoundError(int32_t code, const char* format);
  // "Expression is too complex at line %d, column %d" (30072).
  [[noreturn]] void TooComplex();

  TTarnexLexer& Lexer;      // not owned
  TToken CurrentToken;      // the current token, as Current() last read it
  TTarnexSQLCommandOwner Owner_;
  int64_t RowsAffected_ = 0;
};

// The base of the statements whose result is a table of rows (SELECT and its unions). One way
// runs every operator tree, whoever asks: the processor, the internal SELECTs of DELETE, UPDATE
// and INSERT, the tools, tests and benchmarks.
class TTarnexSQLCursorCommand : public TTarnexSQLCommand {
public:
  TTarnexSQLCursorCommand(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);
  ~TTarnexSQLCursorCommand() override;

  // 1. a new tree built (a refused build keeps the previous result), rows affected 0, the
  //    previous tree freed, BeginUse on the new root (EndUse on every exit);
  // 2. the root executes as the top level into its result table;
  // 3. the verdict: read-only unless a live result was asked for and the root is a table
  //    operator serving its base table itself; written into the result cursor too;
  // 4. with an INTO target, a new table of that name gets exactly the result's columns (their
  //    shown names, in select-list order, their types) and its rows; the target is created in
  //    "MEMORY" when MEMORY was written or the query is in memory, else in the target's (or
  //    the query's) database. A target that exists already is refused (30247 "Cannot create
  //    table. Table '%s' already exists") and kept as it is; any failure drops a target this run created and raises 10403 "Error importing table.
  //    Cannot copy data due to error: %s\r\n" with the cause.
  // Rows affected stay 0.
  // A failure frees the tree with every result table it made.
  void Execute() override;
  // The tree of relational operators of the statement (owned by the caller until Execute
  // takes it). Errors free what was built.
  virtual std::unique_ptr<TTarnexAO> BuildOperatorTree(const std::string& sessionName) = 0;

  TTarnexAO* RootOperator() const { return RootOperator_.get(); }
  // The cursor of the result once executed (the root's output table); nil before.
  TTarnexLocalCursor* ResultCursor() const;
  // The table the result is read from (not owned): the root's output table; nil before.
  TTarnexTable* ResultTable() const;
  bool ReadOnlyResult() const { return ReadOnlyResult_; }  // the verdict of the last Execute

  std::string SessionName;       // the session the statement runs in ("" = default)
  std::string IntoDatabaseName;  // INTO target: database ("" = the query's)
  std::string IntoTableName;     //   table ("" = no INTO)
  bool IntoInMemory = false;     //   MEMORY was written
  bool RequestLive = false;

protected:
  std::unique_ptr<TTarnexAO> RootOperator_;  // owned: the executed tree
  bool ReadOnlyResult_ = true;

private:
  // Step 4: the result's visible columns and rows into the INTO target.
  void WriteIntoTarget(TTarnexAO& root);
};
