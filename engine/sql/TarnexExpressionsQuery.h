// What an expression needs from the query that owns it: access to tables by name, for
// LASTAUTOINC. The query layer sits above the expression language and implements this
// interface; an expression without one refuses LASTAUTOINC with an engine error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/access/TarnexTypesRoutines.h"  // TTarnexFieldType, TTarnexDataType

class TTarnexVariant;  // TarnexVariant.h

// One auto-increment column of an open table, held open for as long as the reader lives.
class TTarnexExprAutoIncReader {
public:
  virtual ~TTarnexExprAutoIncReader() = default;
  virtual TTarnexFieldType FieldType() const = 0;  // the column's type
  // OUT value: the last value the table generated for the column, of the column's data type.
  virtual void GetLastAutoInc(TTarnexVariant& value) = 0;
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
};
