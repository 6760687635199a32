// The top-row-count operator: wraps a table operator whose rows a TOP clause limits. Its
// columns are its input's, its rows the input's in the input's order; the base materialization
// applies the row limit and the first-row number while it copies them.
#pragma once

#include <memory>

#include "engine/sql/TarnexRelationalAlgebra.h"

class TTarnexAOSQLTopRowCount : public TTarnexAO {
public:
  // input: owned from now on; never nil.
  explicit TTarnexAOSQLTopRowCount(std::unique_ptr<TTarnexAO> input);

  void First() override;   // the input's first row
  void Next() override;
  bool Eof() override;
  int64_t RecordCount() override;
};
