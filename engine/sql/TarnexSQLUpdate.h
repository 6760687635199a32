// The UPDATE statement: new values for columns of the records a condition selects.
//
//   UPDATE [MEMORY] table [PASSWORD 'text'] SET column = value {, column = value} [WHERE condition]
//
// The assignments are parsed, then the command's tokens are rewritten into
// "select * from [MEMORY] table [WHERE condition]" and parsed as the internal SELECT. Executing
// runs that SELECT with a live result (the base table itself, filtered), holds its cursor's IRW
// lock until the end (released after a failure too) and changes the records: all at once when
// every value is a single constant (a literal or a parameter) and no assigned column is a large
// object; otherwise record by record, each value computed against the record (so it may read
// the record's own columns, as they were before the record's change), each record changed once
// even when it still matches the condition afterwards.
//
// Parse errors (ETarnexException at the current token): 30216 "Blank SQL command" when nothing
// follows UPDATE; 30217 (30218 after MEMORY) "Table name expected, ..."; 30208 "Quoted password
// expected ..."; "Token '%s' expected, ..." with SET (30220), with = (30221), with , (30222:
// anything but the end, WHERE or ',' after a value); 30219 "Field name expected, ...";
// 30223 "Unexpected end of SQL command found at line %d, column %d" for a ',' at the end;
// 30357 "Error parsing parameter '%s' ..." for a value that does not parse; the internal
// SELECT's errors. Execution errors: 11464 "Dataset is in read only mode" when the SELECT's
// result is a copy rather than the table itself; 10677 / 10678 from the lock; the table's own
// refusals (the records changed before a refusal stay changed).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/TarnexExpressions.h"
#include "engine/sql/TarnexSQLCommand.h"

class TTarnexSQLSelect;
class TTarnexTable;

class TTarnexSQLUpdate : public TTarnexSQLCommand {
public:
  // Parses the UPDATE at the lexer's current token (the word UPDATE) and rewrites the
  // command's tokens into the internal SELECT.
  TTarnexSQLUpdate(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);
  ~TTarnexSQLUpdate() override;

  // Changes the selected records; rows affected: the records changed. The internal SELECT
  // (with the table it holds open) is freed at the end: a statement runs once (a second run
  // raises 10676 "Nil pointer occured").
  void Execute() override;

  std::string TableName;
  bool InMemory = false;  // MEMORY was written
  std::string Password;
  std::vector<std::string> Columns;                        // the assigned columns, in order
  std::vector<std::unique_ptr<TTarnexExpression>> Values;  // owned; one per column
  std::unique_ptr<TTarnexSQLSelect> Select;                // owned: the internal SELECT

private:
  void Parse();
  void ParseAssignments();
  // "select * from [MEMORY] table" and the WHERE clause's tokens, as the internal SELECT.
  void RewriteIntoSelect(const TToken& tableToken, int32_t whereTokenNo);
  // Every value a single constant and no large-object column among the assigned ones.
  bool AllConstants(TTarnexTable& table) const;
  void UpdateAll(TTarnexTable& table);
  void UpdateEach(TTarnexTable& table);
};
