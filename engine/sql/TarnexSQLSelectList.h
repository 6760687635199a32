// One item of a SELECT list as the statement parser keeps it and the relational operators take
// it: a column (qualifier and name), all columns of a table (`t.*`), or a computed value.
#pragma once

#include <memory>
#include <string>

#include "engine/sql/TarnexExpressions.h"

struct TTarnexSelectListItem {
  std::string Qualifier;          // table name or alias; empty when not written
  bool AllColumnsOfQualifier = false;  // the item is `Qualifier.*`
  std::string ColumnName;         // the column as written (plain column items)
  bool IsExpression = false;      // the item is a computed value
  // Owned; only for expression items. SetSelectList moves it into the operator's column.
  std::unique_ptr<TTarnexExpression> Expression;
  std::string Pseudonym;          // the name given with or without AS; empty when none
};
