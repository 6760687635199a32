// What an expression needs from the query that owns it: access to tables by name, for
// LASTAUTOINC, and the running of subqueries. The query layer sits above the expression
// language and implements this interface; an expression without one refuses LASTAUTOINC and
// subqueries with an engine error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/access/TarnexTypesRoutines.h"  // TTarnexFieldType, TTarnexDataType

class TTarnexVariant;    // TarnexVariant.h
class TTarnexSQLParams;  // TarnexLexer.h

// One auto-increment column of an open table, held open for as long as the reader lives.
class TTarnexExprAutoIncReader {
public:
  virtual ~TTarnexExprAutoIncReader() = default;
  virtual TTarnexFieldType FieldType() const = 0;  // the column's type
  // OUT value: the last value the table generated for the column, of the column's data type.
  virtual void GetLastAutoInc(TTarnexVariant& value) = 0;
};

// The executed result of a subquery, open for as long as the object lives. Rows are read in
// the result's order; only the first column is read.
class TTarnexExprSubQueryResult {
public:
  virtual ~TTarnexExprSubQueryResult() = default;
  virtual int64_t RecordCount() = 0;  // the rows of the result
  // OUT value: the first column of the first row (call only when RecordCount > 0).
  virtual void GetFirstValue(TTarnexVariant& value) = 0;
  // The first column's type (known also for an empty result).
  virtual TTarnexFieldType FirstColumnType() = 0;
  // Whether a row's first column equals value exactly (case-sensitive, not partial).
  virtual bool Locate(const TTarnexVariant& value) = 0;
};

// The owning query's side: opens tables in the query's database and session.
class TTarnexExprQueryContext {
public:
  virtual ~TTarnexExprQueryContext() = default;
  // Opens tableName read-only in database databaseName of session sessionName (in memory when
  // inMemory) and returns a reader of column columnName. A table that cannot be opened raises
  // the table's own error; a column the table does not have raises 30337 "Field '%s' not found".
  virtual std::unique_ptr<TTarnexExprAutoIncReader> OpenAutoIncColumn(const std::string& databaseName,
                                                                      const std::string& sessionName,
                                                                      bool inMemory,
                                                                      const std::string& tableName,
                                                                      const std::string& columnName) = 0;
  // Runs sqlText (a query) as its own query in database databaseName of session sessionName
  // (in memory when inMemory) with copies of the parameters of params (not owned, may be nil):
  // its ":name" markers find the outer query's parameters of the same names. The query's
  // errors propagate. Base: 30088 "Error - operation is not supported".
  virtual std::unique_ptr<TTarnexExprSubQueryResult> OpenSubQuery(const std::string& sqlText,
                                                                  const std::string& databaseName,
                                                                  const std::string& sessionName, bool inMemory,
                                                                  TTarnexSQLParams* params);
};
