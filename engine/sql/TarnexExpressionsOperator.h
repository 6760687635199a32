// What an expression needs from the relational operator it is bound to: the operator's columns
// (found by name, described, read for the current row), its inputs and join kind (to distribute
// a condition over a tree of operators), its filter, and a set of values already counted (for
// aggregates with DISTINCT). The expression language sits below the operators, so it sees them
// only through this interface; the relational operators implement it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/TarnexTypesRoutines.h"  // TTarnexFieldType, TTarnexDataType

class TTarnexExpression;  // TarnexExpressions.h
class TTarnexVariant;     // TarnexVariant.h

// How an operator combines its two inputs; None for an operator that is not a join.
enum class TTarnexExprJoinKind : uint8_t { None, Cross, Inner, Left, Right, Full };

// One column of an operator, as a column reference bound to it keeps it.
struct TTarnexExprColumnInfo {
  std::string Name;  // the column's name
  TTarnexFieldType FieldType = TTarnexFieldType::Unknown;
  TTarnexDataType DataType = TTarnexDataType::Unknown;
  int32_t Size = 0;       // declared size (text: characters), 0 when the type has none
  int32_t Precision = 0;  // declared precision, 0 when the type has none
};

// The values an aggregate with DISTINCT has already used in the current group. Made afresh
// for each group by TTarnexExprOperatorSource::CreateDistinctValues; freed with the group.
class TTarnexExprDistinctValues {
public:
  virtual ~TTarnexExprDistinctValues() = default;
  // True when value (never null: aggregates skip nulls first) is not in the set yet; it is
  // then added. Values of the set's type compare exactly (text case-sensitively).
  virtual bool Add(const TTarnexVariant& value) = 0;
};

// A distinct set kept in memory by the expression layer itself: a sorted list of copies of the
// values. Operators without a table of their own to keep the set in, and tests, use it.
std::unique_ptr<TTarnexExprDistinctValues> MakeMemoryDistinctValues();

// A relational operator as expressions see it. Column numbers are the operator's own (0-based),
// valid for as long as the operator lives. None of the pointers handed out are owned by the
// caller.
//
// Protocol for an implementer: FindColumns is the operator's column search (its inputs first,
// recursively, then its own columns, each match once); GetColumnValue must be callable for any
// number FindColumns returned, for the operator's current row, any number of times per row.
// SetFilter replaces the operator's filter; the expression layer calls it only through
// TTarnexExpression::DistributeOverOperator, which appends to an existing filter instead of
// replacing it.
class TTarnexExprOperatorSource {
public:
  virtual ~TTarnexExprOperatorSource() = default;

  // Searches the columns for name (ignoring case; "*" matches every column) and, when
  // qualifier is not empty, the table name or alias qualifier (ignoring case). mark: matched
  // base-table columns become visible (selected into the operator's result).
  // OUT columnNos: the numbers of the matches, each once. Returns their count.
  virtual int32_t FindColumns(const std::string& name, const std::string& qualifier, bool mark,
                              std::vector<int32_t>& columnNos) = 0;
  // As FindColumns, leaving out the columns the operator computes itself (select-list
  // expressions, which carry their pseudonyms as names): the search of an aggregate's
  // argument, which reads the input rows of a group. Base: FindColumns.
  virtual int32_t FindInputColumns(const std::string& name, const std::string& qualifier, bool mark,
                                   std::vector<int32_t>& columnNos) {
    return FindColumns(name, qualifier, mark, columnNos);
  }
  // OUT value: column columnNo of the current row (null for the null side of an outer-join
  // row). A number outside the columns raises the operator's own error.
  virtual void GetColumnValue(TTarnexVariant& value, int32_t columnNo) = 0;
  // OUT info: the description of column columnNo.
  virtual void GetColumnInfo(int32_t columnNo, TTarnexExprColumnInfo& info) = 0;

  // The input operators (nil when there is none): a join has both, a group-by only the left.
  virtual TTarnexExprOperatorSource* LeftInput() = 0;
  virtual TTarnexExprOperatorSource* RightInput() = 0;
  virtual TTarnexExprJoinKind JoinKind() = 0;

  // The operator's filter (nil when it has none; owned by the operator).
  virtual TTarnexExpression* Filter() = 0;
  // Replaces the operator's filter by filter (ownership passes to the operator).
  virtual void SetFilter(std::unique_ptr<TTarnexExpression> filter) = 0;

  // A fresh, empty set of distinct values of the given column type and size (the argument of
  // an aggregate with DISTINCT); a new one is asked for at the start of every group.
  virtual std::unique_ptr<TTarnexExprDistinctValues> CreateDistinctValues(TTarnexFieldType fieldType,
                                                                          int32_t size) = 0;
};

// A plain column item of a SELECT list with a pseudonym (`select a as b`, `select t.a b`): what
// ReplacePseudonyms needs to give references to the pseudonym the item's column.
struct TTarnexExprPseudonym {
  std::string Pseudonym;   // the name given with or without AS
  std::string Qualifier;   // the item's table name or alias; may be empty
  std::string ColumnName;  // the item's column
};

// A column named in a condition: qualifier (table name or alias, may be empty) and column name.
struct TTarnexExprColumnRef {
  std::string Qualifier;
  std::string Name;
};
