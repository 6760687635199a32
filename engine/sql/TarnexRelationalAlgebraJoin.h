// The join operator: the columns of its left input followed by those of its right input, rows
// paired by key columns (cross, inner, left, right and full joins). One side is iterated (the
// outer side); for each of its rows the other (inner) side is searched through its cursor with
// the row's key values, so the inner side's indexes serve the probe. Nulls are equal as keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/sql/TarnexRelationalAlgebra.h"

class TTarnexExprNodeConst;  // TarnexExpressions.h

class TTarnexAOJoin : public TTarnexAO {
public:
  // left, right: owned from now on. kind: Cross, Inner, Left, Right or Full; a cross join
  // ignores the keys. natural: the key pairs are every pair of a left and a right column of the
  // same name (both made visible). Otherwise firstColumns[i] pairs with secondColumns[i], each
  // found exactly once among the join's columns, either way round. Errors, in this order:
  //   10330 "Error - different lists length. L1 = %d, L2 = %d"
  //   10331 / 10332 "Invalid field for join operation. Table name = '%s', FieldName = '%s',
  //         i = %d, FieldExists = %d" (a column of the first / second list)
  //   10333 "Empty field list, item count = %d"
  //   10334 "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, No2 = %d."
  TTarnexAOJoin(std::unique_ptr<TTarnexAO> left, std::unique_ptr<TTarnexAO> right, TTarnexExprJoinKind kind,
                bool natural, const std::vector<TTarnexExprColumnRef>& firstColumns,
                const std::vector<TTarnexExprColumnRef>& secondColumns);
  ~TTarnexAOJoin() override;

  void First() override;
  void Next() override;
  bool Eof() override;
  int64_t RecordCount() override;
  // Binds the match condition first, so that the inputs carry the columns it reads; then as
  // the base.
  void Execute(bool topLevel) override;
  TTarnexExprJoinKind JoinKind() override { return Kind_; }

  // condition (owned from now on; nil or empty: none): what an outer join's ON says beyond its
  // key pairs. It decides, with the keys, which inner rows match an outer row; an outer row
  // that no inner row matches is still produced, with the inner columns null (and a full
  // join's inner rows that matched no outer row likewise). Unlike the filter it never removes
  // a row of the preserved side.
  void SetMatchCondition(std::unique_ptr<TTarnexExpression> condition);

  // The key pairs as (left column, right column) numbers of the join.
  const std::vector<std::pair<int32_t, int32_t>>& KeyPairs() const { return KeyPairs_; }
  // After First: whether the left input is the iterated one.
  bool LeftIsOuter() const { return LeftIsOuter_; }

protected:
  void ReleaseInputs() override;

private:
  enum class TState : uint8_t { Matching, OuterOnly, Unmatched, Done };

  void PairNaturalColumns();
  void PairGivenColumns(const std::vector<TTarnexExprColumnRef>& firstColumns,
                        const std::vector<TTarnexExprColumnRef>& secondColumns);
  // Which side is iterated, from the join kind, the sides' indexes and their row counts.
  void ChooseOuterSide();
  // Whether one of side's table indexes starts with one of its key columns (text columns: a
  // case-sensitive index).
  bool SideIsIndexed(bool leftSide) const;
  // The side's row count for the choice (5 times for a table kept outside memory with a
  // variable-length text column).
  int64_t WeightedCount(bool leftSide) const;
  // The key condition on the inner cursor: one ordered-null equality per key pair.
  void BuildProbe();
  // The inner cursor's filter for the current outer row, and the cursor before its first row.
  void StartProbe();
  // The next inner row of the probe that the inner side's own filter accepts.
  bool InnerNext();
  // From the current outer row on: the first that produces a row; then the unmatched inner
  // rows of a full join; else the end.
  void SeekFromOuter();
  void StartUnmatched();
  void UnmatchedNext();
  // Takes the probe off the inner cursor (its own filter back).
  void RestoreInnerFilter() noexcept;
  void SetNullSides(bool outerNull, bool innerNull);

  TTarnexAO* Outer() const { return LeftIsOuter_ ? LeftInput_.get() : RightInput_.get(); }
  TTarnexAO* Inner() const { return LeftIsOuter_ ? RightInput_.get() : LeftInput_.get(); }

  TTarnexExprJoinKind Kind_;
  bool Natural_;
  int32_t LeftColumnCount_ = 0;                        // join columns 0 .. this-1 are the left input's
  std::vector<std::pair<int32_t, int32_t>> KeyPairs_;  // (left, right) join column numbers
  bool LeftIsOuter_ = true;
  bool Prepared_ = false;
  TState State_ = TState::Done;
  TTarnexLocalCursor* InnerCursor_ = nullptr;          // not owned: the inner input's cursor
  TTarnexExpression* InnerFilter_ = nullptr;           // not owned: the inner cursor's own SQL filter
  std::unique_ptr<TTarnexExpression> Probe_;           // owned: the key condition (nil for a cross join)
  std::unique_ptr<TTarnexExpression> MatchCondition_;  // owned: ON beyond the keys (outer joins); nil: none
  // The probe's constants (not owned: Probe_'s), each with the outer key column of the join
  // whose value it takes for every outer row.
  std::vector<std::pair<TTarnexExprNodeConst*, int32_t>> ProbeValues_;
  std::unordered_set<uint64_t> ProducedInner_;         // full joins: the inner rows produced
  std::string FirstKeyIndex_;   // an inner index whose first column is the first key column
  bool ProbeIndexSet_ = false;  // FirstKeyIndex_ was made the inner cursor's index for probing
};
