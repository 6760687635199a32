// The group-by operator.
#include "engine/sql/TarnexRelationalAlgebraGroupBy.h"

#include <algorithm>

#include "engine/access/TarnexVariant.h"
#include "engine/sql/TarnexExpressions.h"
#include "engine/sql/TarnexSQLSelectList.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/rtl/Collation.h"

// Produces one row per run of consecutive input rows that share the group columns' values; the
// constructor asks the input to sort by those columns, so equal keys arrive next to each other.
// First and Next each call ReadGroup. ReadGroup resets the aggregates, saves the group key and
// accumulates rows until the key changes or the input ends. It then steps the input back onto the
// group's last row, so column reads show that group. An empty input yields no row with group
// columns, and a single aggregates-only row without them.
TTarnexAOGroupBy::TTarnexAOGroupBy(std::unique_ptr<TTarnexAO> input,
                                   const std::vector<TTarnexExprColumnRef>& groupColumns) {
  TakeInput(std::move(input));
  std::vector<int32_t> found;
  for (size_t i = 0; i < groupColumns.size(); ++i) {
    // Marking makes the input keep the matched column visible; when several columns match, only
    // the first becomes the group column.
    const int32_t matches = LeftInput_->FindColumns(groupColumns[i].Name, groupColumns[i].Qualifier, true, found);
    if (matches == 0)
      RaiseInvalidJoinField(10343, groupColumns[i].Qualifier, groupColumns[i].Name, static_cast<int32_t>(i), 0);
    GroupColumns_.push_back(found.front());
    // TakeInput gave this operator one column per input column, so the input's column number is
    // used here as this operator's own.
    Columns[static_cast<size_t>(found.front())].Hidden = false;
  }
  // Empty flag lists mean ascending and case-sensitive; the input is read through its sort index,
  // so its rows come grouped.
  if (!GroupColumns_.empty()) LeftInput_->SetOrderColumns(GroupColumns_, {}, {}, true, "");
}

void TTarnexAOGroupBy::SetSelectList(std::vector<TTarnexSelectListItem>& items, bool distinct) {
  std::vector<int32_t> found;
  for (const TTarnexSelectListItem& item : items) {
    if (item.IsExpression || item.AllColumnsOfQualifier) continue;
    // Expression items such as aggregates are exempt; every plain column must be one of the group
    // columns, since only those hold a single value per group.
    if (FindColumns(item.ColumnName, item.Qualifier, false, found) == 0)
      throw ETarnexException(10341, TarnexConsts::SCannotFindFieldInTable, {item.ColumnName, item.Qualifier});
    for (int32_t c : found)
      if (std::find(GroupColumns_.begin(), GroupColumns_.end(), c) == GroupColumns_.end())
        throw ETarnexException(10342,
                               "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', "
                               "FieldNo = %d, Found field name = '%s'",
                               {Columns[static_cast<size_t>(c)].TableName, item.ColumnName, c,
                                Columns[static_cast<size_t>(c)].Name});
  }
  TTarnexAO::SetSelectList(items, distinct);
}

void TTarnexAOGroupBy::InitAggregates() {
  for (TTarnexFieldLink& link : Columns)
    if (link.IsAggregate && link.Expression != nullptr) link.Expression->InitAggregates();
  if (Filter_ != nullptr) Filter_->InitAggregates();
}

void TTarnexAOGroupBy::AccumulateAggregates() {
  for (TTarnexFieldLink& link : Columns)
    if (link.IsAggregate && link.Expression != nullptr) link.Expression->AccumulateAggregates();
  if (Filter_ != nullptr) Filter_->AccumulateAggregates();
}

void TTarnexAOGroupBy::SaveGroupValues() {
  // The holders are built once and their values copied with Assign, so the key survives the input
  // moving to the next row.
  if (GroupValues_.size() != GroupColumns_.size()) {
    GroupValues_.clear();
    for (size_t i = 0; i < GroupColumns_.size(); ++i) GroupValues_.push_back(std::make_unique<TTarnexVariant>());
  }
  for (size_t i = 0; i < GroupColumns_.size(); ++i) {
    GetColumnValue(Scratch_, GroupColumns_[i]);
    GroupValues_[i]->Assign(Scratch_, true);
  }
  Scratch_.Clear(TTarnexDataType::Unknown);
}

bool TTarnexAOGroupBy::InSameGroup() {
  bool same = true;
  for (size_t i = 0; i < GroupColumns_.size() && same; ++i) {
    GetColumnValue(Scratch_, GroupColumns_[i]);
    // Both-null counts as equal, so all rows with null keys fall into one group.
    const int32_t order = Scratch_.Compare(*GroupValues_[i], true, false, false);
    same = order == TarnexCompareEqual || order == TarnexCompareBothNull;
  }
  Scratch_.Clear(TTarnexDataType::Unknown);
  return same;
}

void TTarnexAOGroupBy::ReadGroup() {
  TTarnexAO& input = *LeftInput_;
  InitAggregates();
  SaveGroupValues();
  AccumulateAggregates();
  for (;;) {
    CheckProgress();
    input.GoNext();
    if (input.IsEof()) break;
    if (!InSameGroup()) break;
    AccumulateAggregates();
  }
  // The loop stopped one row past the group, or at the end, so this steps back to the row whose
  // values the output row reads.
  input.StepBack();  // onto the group's last row
}

void TTarnexAOGroupBy::First() {
  AggregatesOnly_ = false;
  LeftInput_->GoFirst();
  if (LeftInput_->IsEof()) {
    // Empty input: no group at all under a GROUP BY list; without one, the single group of
    // all rows, whose aggregates keep their initial values.
    const bool oneRow = HasAggregates_ && GroupColumns_.empty();
    // For example, count(*) over an empty table gives one row holding the initial aggregate value;
    // adding a GROUP BY list gives no rows.
    Eof_ = !oneRow;
    if (oneRow) {
      AggregatesOnly_ = true;
      InitAggregates();
    }
    return;
  }
  Eof_ = false;
  ReadGroup();
}

void TTarnexAOGroupBy::Next() {
  if (Eof_) return;
  if (AggregatesOnly_) {
    Eof_ = true;
    return;
  }
  // Moves off the previous group's last row onto the first row of the next group.
  LeftInput_->GoNext();
  if (LeftInput_->IsEof()) {
    Eof_ = true;
    return;
  }
  ReadGroup();
}

bool TTarnexAOGroupBy::Eof() { return Eof_; }

int64_t TTarnexAOGroupBy::RecordCount() { return 0; }
