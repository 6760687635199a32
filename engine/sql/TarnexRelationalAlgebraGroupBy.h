// The group-by operator: one row per group of consecutive input rows with equal GROUP BY
// values (the input is ordered by them), aggregates computed over the group, HAVING as its
// filter. Without a GROUP BY list all rows form one group.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/TarnexRelationalAlgebra.h"

class TTarnexAOGroupBy : public TTarnexAO {
public:
  // input: owned from now on. groupColumns: the GROUP BY list; each is searched among the
  // input's columns (10343 "Invalid field for join operation. Table name = '%s', FieldName =
  // '%s', i = %d, FieldExists = %d" when it has none) and becomes one of the input's sort
  // columns, so the input materializes ordered by them.
  TTarnexAOGroupBy(std::unique_ptr<TTarnexAO> input, const std::vector<TTarnexExprColumnRef>& groupColumns);

  void First() override;
  void Next() override;
  bool Eof() override;
  int64_t RecordCount() override;
  // Plain column items must match only GROUP BY columns: 10342 "Field is not included in GROUP
  // BY list. Table name = '%s', Field name = '%s', FieldNo = %d, Found field name = '%s'";
  // 10341 "Cannot find field %s in table %s" for an item matching nothing. Then as the base.
  void SetSelectList(std::vector<TTarnexSelectListItem>& items, bool distinct) override;

private:
  // Starts the aggregates of the select list and of the HAVING filter.
  void InitAggregates();
  void AccumulateAggregates();
  // Reads the group starting at the input's current row and leaves the input on its last row.
  void ReadGroup();
  // Whether the input's current row has the saved group values (nulls equal, case-sensitive).
  bool InSameGroup();
  void SaveGroupValues();

  std::vector<int32_t> GroupColumns_;  // the GROUP BY columns (this operator's numbers)
  std::vector<std::unique_ptr<TTarnexVariant>> GroupValues_;  // owned: the current group's values
  bool Eof_ = true;
};
