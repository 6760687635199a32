// The INSERT statement: one record of values, or the rows of a SELECT, added to a table.
//
//   INSERT INTO [MEMORY] table [PASSWORD 'text'] [( column {, column} )]
//     ( VALUES ( value {, value} ) | select )
//
// Names are words, quoted or bracketed strings or reserved words. The i-th value goes to the
// i-th column of the list when the list has as many names as there are values, else to the
// i-th column of the table. Values are computed without a record (constants, parameters,
// functions). INSERT ... SELECT fills by position: the i-th result column goes into the i-th
// listed column, or the i-th column of the table without a list; the SELECT reads the rows as
// they were when the statement began (never a live result, also over the table being filled).
// Either form adds every row or none (TarnexBaseEngineUndo.h).
//
// Parse errors (ETarnexException at the current token): 30206 "Token '%s' expected, ..." with
// INTO (and 30213 with VALUES when neither VALUES nor SELECT follows); 30207 "Table name
// expected, ..."; 30208 "Quoted password expected ..."; 2156 "Field name expected, ...";
// 30212 "')' or ',' symbol expected, ..." (column and value lists); 30214 "'(' symbol
// expected, ..." after VALUES; 30357 "Error parsing parameter '%s' at line %d, column %d" for
// a value that does not parse; the SELECT's own errors.
// Execution errors: 10028 "Table not found, table name = %s"; 30215 "Too many values for table
// '%s': %d values, %d fields" (values by position beyond the table's columns); the table's own
// (a refused post cancels the insert); 11350 "Error - INSERT
// from SELECT failed, table name = %s, error log: %s" with the line of the first row or value
// that could not be stored; 30451 "Column count mismatch in INSERT into table '%s': %d columns
// selected, %d to fill" when the SELECT's columns and the columns to fill differ in number.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/TarnexExpressions.h"
#include "engine/sql/TarnexSQLCommand.h"

class TTarnexSQLSelect;
class TTarnexTable;
class TField;

class TTarnexSQLInsert : public TTarnexSQLCommand {
public:
  // Parses the INSERT at the lexer's current token (the word INSERT).
  TTarnexSQLInsert(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);
  ~TTarnexSQLInsert() override;

  // Adds the record (rows affected 1) or the SELECT's rows (rows affected: the table's record
  // count after minus before). The table component is closed and freed on every exit, and so
  // is the SELECT with its result (an INSERT ... SELECT runs once: a second run raises 11351
  // "Nil pointer occured").
  void Execute() override;

  std::string TableName;
  bool InMemory = false;  // MEMORY was written
  std::string Password;
  std::vector<std::string> Columns;                     // the column list as written
  // The rows of VALUES (...), (...), in order, each the values of one record (owned); empty for
  // INSERT ... SELECT.
  std::vector<std::vector<std::unique_ptr<TTarnexExpression>>> Rows;
  std::unique_ptr<TTarnexSQLSelect> Select;             // owned; INSERT ... SELECT only

private:
  void Parse();
  void ParseColumnList();
  void ParseValues();
  void ParseValueRow();
  // The statement's table, open (10028 "Table not found, table name = %s" when missing).
  std::unique_ptr<TTarnexTable> OpenTable() const;
  void ExecuteValues();
  // 30215 when a row has more values than the table has fields (checked for every row first).
  void CheckValueCounts(const TTarnexTable& table) const;
  // Appends one record with the values of row and posts it.
  void AppendRow(TTarnexTable& table, const std::vector<std::unique_ptr<TTarnexExpression>>& row);
  void ExecuteSelect();
  // The fields the result columns go into, in order (30451 for a count mismatch).
  std::vector<TField*> TargetFields(TTarnexTable& table, int32_t resultColumns) const;
};
