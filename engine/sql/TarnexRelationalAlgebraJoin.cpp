// The join operator.
#include "engine/sql/TarnexRelationalAlgebraJoin.h"

#include "engine/access/TarnexLocalEngine.h"
#include "engine/client/TarnexMain.h"
#include "engine/sql/TarnexExpressions.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/rtl/Names.h"

namespace {

// SideIsIndexed and BuildProbe heed an index's case-insensitive flag only when the key column has
// one of these four types; for a column of any other type such an index counts as exact.
bool IsTextFieldType(TTarnexFieldType type) {
  return type == TTarnexFieldType::Char || type == TTarnexFieldType::Varchar || type == TTarnexFieldType::WideChar ||
         type == TTarnexFieldType::WideVarchar;
}


}  // namespace

// Join columns are numbered left input first: with a 3-column left input and a 2-column right
// input, join columns 0..2 link to the left's columns 0..2 and 3..4 to the right's 0..1. KeyPairs_
// and every side-relative index below rely on this numbering.
TTarnexAOJoin::TTarnexAOJoin(std::unique_ptr<TTarnexAO> left, std::unique_ptr<TTarnexAO> right,
                             TTarnexExprJoinKind kind, bool natural,
                             const std::vector<TTarnexExprColumnRef>& firstColumns,
                             const std::vector<TTarnexExprColumnRef>& secondColumns)
    : Kind_(kind), Natural_(natural) {
  LeftInput_ = std::move(left);
  RightInput_ = std::move(right);
  // The join runs in the left input's session.
  SessionName_ = LeftInput_->SessionName();
  LeftColumnCount_ = LeftInput_->ColumnCount();
  Columns.reserve(static_cast<size_t>(LeftColumnCount_ + RightInput_->ColumnCount()));
  for (int32_t i = 0; i < LeftInput_->ColumnCount(); ++i) Columns.push_back(LinkToInput(LeftInput_.get(), i));
  for (int32_t i = 0; i < RightInput_->ColumnCount(); ++i) Columns.push_back(LinkToInput(RightInput_.get(), i));
  // A cross join keeps no key pairs, so BuildProbe builds no probe and every outer row sees every
  // inner row the inner side's own filter accepts.
  if (Kind_ == TTarnexExprJoinKind::Cross) return;
  if (Natural_) PairNaturalColumns();
  else PairGivenColumns(firstColumns, secondColumns);
}

// The inner cursor belongs to the inner input, so the probe and any probe index are taken off it
// here; otherwise its filter would point into Probe_, which is destroyed with this object.
TTarnexAOJoin::~TTarnexAOJoin() { RestoreInnerFilter(); }

void TTarnexAOJoin::SetMatchCondition(std::unique_ptr<TTarnexExpression> condition) {
  // An empty condition is dropped, so later code only has to test for nil.
  if (condition != nullptr && condition->IsEmpty()) condition.reset();
  MatchCondition_ = std::move(condition);
}

void TTarnexAOJoin::Execute(bool topLevel) {
  if (MatchCondition_ != nullptr) MatchCondition_->BindToOperator(this);
  TTarnexAO::Execute(topLevel);
}

// Every left column is compared with every right column, so a left column named like two right
// columns yields two key pairs. r - LeftColumnCount_ turns a join column number into the right
// input's own column number.
void TTarnexAOJoin::PairNaturalColumns() {
  for (int32_t l = 0; l < LeftColumnCount_; ++l)
    for (int32_t r = LeftColumnCount_; r < ColumnCount(); ++r) {
      if (!SameName(Columns[static_cast<size_t>(l)].Name, Columns[static_cast<size_t>(r)].Name)) continue;
      KeyPairs_.emplace_back(l, r);
      Columns[static_cast<size_t>(l)].Hidden = false;
      Columns[static_cast<size_t>(r)].Hidden = false;
      LeftInput_->Columns[static_cast<size_t>(l)].Hidden = false;
      RightInput_->Columns[static_cast<size_t>(r - LeftColumnCount_)].Hidden = false;
    }
  // No name in common raises 10333 with an item count of 0.
  if (KeyPairs_.empty()) throw ETarnexException(10333, TarnexConsts::SEmptyFieldList, {0});
}

void TTarnexAOJoin::PairGivenColumns(const std::vector<TTarnexExprColumnRef>& firstColumns,
                                     const std::vector<TTarnexExprColumnRef>& secondColumns) {
  // The lengths are compared before any name is looked up, so 10330 is raised ahead of a bad
  // column name.
  if (firstColumns.size() != secondColumns.size())
    throw ETarnexException(10330, TarnexConsts::SDifferentListsLength,
                           {static_cast<int32_t>(firstColumns.size()), static_cast<int32_t>(secondColumns.size())});
  // FindColumns searches all join columns of both inputs, so each name must match exactly one of
  // them. An unqualified name present in both inputs gives matches = 2 and raises code with the
  // item's index i.
  auto resolve = [&](const std::vector<TTarnexExprColumnRef>& list, int32_t code) {
    std::vector<int32_t> numbers, found;
    for (size_t i = 0; i < list.size(); ++i) {
      const int32_t matches = FindColumns(list[i].Name, list[i].Qualifier, true, found);
      if (matches != 1) RaiseInvalidJoinField(code, list[i].Qualifier, list[i].Name, static_cast<int32_t>(i), matches);
      numbers.push_back(found.front());
    }
    return numbers;
  };
  const std::vector<int32_t> first = resolve(firstColumns, 10331);
  const std::vector<int32_t> second = resolve(secondColumns, 10332);
  // Two empty lists pass the length check and are refused here.
  if (first.empty()) throw ETarnexException(10333, TarnexConsts::SEmptyFieldList, {0});
  for (size_t i = 0; i < first.size(); ++i) {
    int32_t a = first[i], b = second[i];
    // Each pair must take one column from each side: with LeftColumnCount_ 3, (1,4) and (4,1)
    // pass, while (1,2) raises 10334. The swap puts the left column first, so (4,1) is stored as
    // (1,4).
    if ((a < LeftColumnCount_) == (b < LeftColumnCount_))
      throw ETarnexException(10334,
                             "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, No2 = %d.",
                             {Columns[static_cast<size_t>(a)].Name, Columns[static_cast<size_t>(b)].Name, a, b});
    if (a >= LeftColumnCount_) std::swap(a, b);
    KeyPairs_.emplace_back(a, b);
  }
}

// ---------------------------------------------------------------------------------------------
// Choosing the sides
// ---------------------------------------------------------------------------------------------

void TTarnexAOJoin::ChooseOuterSide() {
  // A left join iterates the left side so that every left row can be produced without a match, and
  // a right join iterates the right side; the other kinds choose by index and size.
  if (Kind_ == TTarnexExprJoinKind::Left) {
    LeftIsOuter_ = true;
  } else if (Kind_ == TTarnexExprJoinKind::Right) {
    LeftIsOuter_ = false;
  } else {
    const bool leftIndexed = SideIsIndexed(true), rightIndexed = SideIsIndexed(false);
    // When exactly one side has a usable index, the other side is iterated so that the probes use
    // that index; e.g. only the right side indexed gives LeftIsOuter_ true. Otherwise the side
    // with the smaller weighted count is iterated: left 100, right 1000 makes the left side outer.
    // A tie also makes the left side outer.
    if (leftIndexed != rightIndexed) LeftIsOuter_ = rightIndexed;
    else LeftIsOuter_ = WeightedCount(false) >= WeightedCount(true);
  }
}

// A side without a cursor or index list counts as unindexed, and a key column that is not linked
// to a source column is skipped. An index counts only if it starts with the key column, and not
// when it ignores case on a text key, because the probe's deciding equality is exact.
bool TTarnexAOJoin::SideIsIndexed(bool leftSide) const {
  TTarnexAO* input = leftSide ? LeftInput_.get() : RightInput_.get();
  TTarnexLocalCursor* cursor = input->OutputCursor();
  if (cursor == nullptr || cursor->IndexDefs == nullptr) return false;
  for (const auto& pair : KeyPairs_) {
    const int32_t column = leftSide ? pair.first : pair.second - LeftColumnCount_;
    const TTarnexFieldLink& link = input->Columns[static_cast<size_t>(column)];
    if (link.SourceDataSet == nullptr || link.SourceColumnNo < 0) continue;
    const TTarnexFieldDef* field = cursor->FieldDefs->Items(link.SourceColumnNo);
    const bool text = IsTextFieldType(field->FieldType);
    for (int32_t i = 0; i < cursor->IndexDefs->Count(); ++i) {
      const TTarnexIndexDef* index = cursor->IndexDefs->Items(i);
      if (index->Columns.empty() || !SameName(index->Columns.front().FieldName, field->Name)) continue;
      if (text && index->Columns.front().CaseInsensitive) continue;
      return true;
    }
  }
  return false;
}

// The count is weighted only for a stored table that is neither in memory nor in "TEMP": one with
// a Varchar or WideVarchar column and 1000 rows weighs 5000, which makes it likelier to become the
// probed inner side.
int64_t TTarnexAOJoin::WeightedCount(bool leftSide) const {
  TTarnexAO* input = leftSide ? LeftInput_.get() : RightInput_.get();
  const int64_t count = input->GetRecordCount();
  TTarnexTable* table = input->OutputTable();
  if (table == nullptr || table->InMemory() || SameName(table->DatabaseName(), "TEMP")) return count;
  const TTarnexFieldDefs& fields = *table->Cursor()->FieldDefs;
  for (int32_t i = 0; i < fields.Count(); ++i) {
    const TTarnexFieldType type = fields.Items(i)->FieldType;
    if (type == TTarnexFieldType::Varchar || type == TTarnexFieldType::WideVarchar) return count * 5;
  }
  return count;
}

// ---------------------------------------------------------------------------------------------
// Probing the inner side
// ---------------------------------------------------------------------------------------------

void TTarnexAOJoin::BuildProbe() {
  // Bound again now that the inputs read their result tables.
  if (MatchCondition_ != nullptr) MatchCondition_->BindToOperator(this);
  // InnerFilter_ is the inner cursor's own filter. The probe replaces it on the cursor, so
  // InnerNext applies it by hand and RestoreInnerFilter puts it back.
  InnerCursor_ = Inner()->OutputCursor();
  InnerFilter_ = InnerCursor_->SQLFilter;
  ProbeValues_.clear();
  if (Kind_ == TTarnexExprJoinKind::Cross) return;
  // innerOffset turns join column numbers into the inner input's own numbers: when the left side
  // is outer the inner side is the right one, whose columns start at LeftColumnCount_.
  const int32_t innerOffset = LeftIsOuter_ ? LeftColumnCount_ : 0;
  Probe_ = std::make_unique<TTarnexExpression>();
  Probe_->SetNullMode(TTarnexNullMode::OrderedNull);
  for (const auto& pair : KeyPairs_) {
    const int32_t innerColumn = LeftIsOuter_ ? pair.second : pair.first;
    const int32_t outerColumn = LeftIsOuter_ ? pair.first : pair.second;
    const TTarnexFieldLink& link = Inner()->Columns[static_cast<size_t>(innerColumn - innerOffset)];
    const TTarnexFieldDef* field = InnerCursor_->FieldDefs->Items(link.SourceColumnNo);
    // The exact (case-sensitive) equality decides; for a text key the inner table may only have
    // a case-insensitive index on it, so an equality ignoring case is added as well: it never
    // refuses a row the exact one accepts, and the search can serve it from that index.
    bool caseInsensitiveIndex = false, caseSensitiveIndex = false;
    std::string probeIndex;
    if (InnerCursor_->IndexDefs != nullptr)
      for (int32_t i = 0; i < InnerCursor_->IndexDefs->Count(); ++i) {
        const TTarnexIndexDef* index = InnerCursor_->IndexDefs->Items(i);
        if (index->Columns.empty() || !SameName(index->Columns.front().FieldName, field->Name)) continue;
        const bool ignoresCase = IsTextFieldType(field->FieldType) && index->Columns.front().CaseInsensitive;
        (ignoresCase ? caseInsensitiveIndex : caseSensitiveIndex) = true;
        // A case-sensitive index overrides any earlier choice, while a case-ignoring one is taken
        // only when nothing has been chosen yet, so an exact index is preferred wherever it
        // appears in the list.
        if (!ignoresCase || probeIndex.empty()) probeIndex = index->Name;
      }
    // FirstKeyIndex_ comes only from the first key pair, while ProbeValues_ is still empty.
    if (ProbeValues_.empty()) FirstKeyIndex_ = probeIndex;
    // The loop adds two comparisons only when the key has a case-ignoring index and no exact one.
    // Each comparison has its own constant, so ProbeValues_ can list an outer column twice: two
    // key pairs with the first of this kind give 3 entries.
    for (int variant = 0; variant < (caseInsensitiveIndex && !caseSensitiveIndex ? 2 : 1); ++variant) {
      auto comparison = std::make_unique<TTarnexExprNodeComparison>(TTarnexExprOperator::Equal);
      comparison->NullMode = TTarnexNullMode::OrderedNull;
      comparison->CaseInsensitive = variant == 1;
      // The empty qualifier makes the field node name the inner cursor's column alone.
      comparison->AddChild(std::make_unique<TTarnexExprNodeField>(std::string(), field->Name));
      auto value = std::make_unique<TTarnexExprNodeConst>();
      // The raw pointer is recorded before ownership moves into the comparison; it stays valid as
      // long as Probe_ lives.
      ProbeValues_.emplace_back(value.get(), outerColumn);
      comparison->AddChild(std::move(value));
      Probe_->AddComparison(std::move(comparison));
    }
  }
  // With the index of the first key column current, the search walks that index's range for
  // every probe instead of weighing it against a scan of the table: a probe asks for few rows.
  if (!InnerCursor_->HasIndex() && !FirstKeyIndex_.empty()) {
    // ProbeIndexSet_ marks the index as this object's change, so RestoreInnerFilter undoes only
    // that change. A cursor that already has an index is left alone.
    InnerCursor_->SetIndexName(FirstKeyIndex_);
    ProbeIndexSet_ = true;
  }
}

void TTarnexAOJoin::StartProbe() {
  if (Probe_ != nullptr) {
    for (const auto& [node, outerColumn] : ProbeValues_) {
      // Each outer key value is copied into its constant for this outer row. Scratch_ is cleared
      // afterwards so that it does not keep the last value.
      GetColumnValue(Scratch_, outerColumn);
      node->Value.Assign(Scratch_, true);
    }
    Scratch_.Clear(TTarnexDataType::Unknown);
    InnerCursor_->SetSQLFilter(Probe_.get());
  } else if (InnerCursor_->SQLFilter != InnerFilter_) {
    InnerCursor_->SetSQLFilter(InnerFilter_);
  }
  InnerCursor_->SetBOF();
}

bool TTarnexAOJoin::InnerNext() {
  while (InnerCursor_->GetRecord(TNavigationDirection::Next) == TNavigationResult::Found) {
    CheckProgress();
    // The own filter is checked by hand only while the probe displaces it; in a cross join it is
    // still on the cursor. A row failing the match condition is skipped, and its outer row can
    // still come out as OuterOnly.
    if (Probe_ != nullptr && InnerFilter_ != nullptr && !InnerFilter_->IsTrue()) continue;
    if (MatchCondition_ != nullptr && !MatchCondition_->IsTrue()) continue;
    // A full join records each produced inner row's ID, so that UnmatchedNext can skip those rows
    // later.
    if (Kind_ == TTarnexExprJoinKind::Full) ProducedInner_.insert(InnerCursor_->RecordID.AsNumber());
    return true;
  }
  return false;
}

void TTarnexAOJoin::RestoreInnerFilter() noexcept {
  // The probe index is removed first, then the filter. Each InvalidateRecordSet call is wrapped
  // because this method is noexcept and the destructor runs it. The filter is put back only while
  // the cursor still carries Probe_, so a filter set since then is left untouched.
  if (InnerCursor_ != nullptr && ProbeIndexSet_) {
    InnerCursor_->SetIndexName("");
    ProbeIndexSet_ = false;
    try {
      InnerCursor_->InvalidateRecordSet();
    } catch (...) {
    }
  }
  if (InnerCursor_ == nullptr || Probe_ == nullptr || InnerCursor_->SQLFilter != Probe_.get()) return;
  InnerCursor_->SQLFilter = InnerFilter_;
  try {
    InnerCursor_->InvalidateRecordSet();
  } catch (...) {
  }
}

void TTarnexAOJoin::ReleaseInputs() {
  // The filter is restored before the pointers are cleared, because afterwards RestoreInnerFilter
  // would find no cursor; then the base releases the inputs.
  RestoreInnerFilter();
  InnerCursor_ = nullptr;
  InnerFilter_ = nullptr;
  TTarnexAO::ReleaseInputs();
}

// ---------------------------------------------------------------------------------------------
// Row production
// ---------------------------------------------------------------------------------------------

void TTarnexAOJoin::SetNullSides(bool outerNull, bool innerNull) {
  // The outer and inner flags are mapped to left and right: with the right side outer, an outer
  // row without a match sets LeftSideNull_ true.
  LeftSideNull_ = LeftIsOuter_ ? outerNull : innerNull;
  RightSideNull_ = LeftIsOuter_ ? innerNull : outerNull;
}

void TTarnexAOJoin::First() {
  // Choosing the sides and building the probe happen on the first First only; later calls reuse
  // them and only restart the scan.
  if (!Prepared_) {
    ChooseOuterSide();
    BuildProbe();
    Prepared_ = true;
  }
  // Clearing ProducedInner_ lets a repeated First of a full join report the unmatched inner rows
  // afresh.
  ProducedInner_.clear();
  Outer()->GoFirst();
  SeekFromOuter();
}

void TTarnexAOJoin::SeekFromOuter() {
  // Cross and inner joins skip an outer row without a match; left, right and full joins produce it
  // once, with the inner columns null.
  const bool outer = Kind_ == TTarnexExprJoinKind::Left || Kind_ == TTarnexExprJoinKind::Right ||
                     Kind_ == TTarnexExprJoinKind::Full;
  while (!Outer()->IsEof()) {
    CheckProgress();
    SetNullSides(false, false);
    StartProbe();
    if (InnerNext()) {
      State_ = TState::Matching;
      return;
    }
    if (outer) {
      // The outer input stays on this row; Next in state OuterOnly moves on from it.
      State_ = TState::OuterOnly;
      SetNullSides(false, true);
      return;
    }
    Outer()->GoNext();
  }
  StartUnmatched();
}

void TTarnexAOJoin::StartUnmatched() {
  if (Kind_ != TTarnexExprJoinKind::Full) {
    State_ = TState::Done;
    RestoreInnerFilter();
    return;
  }
  // The own filter goes back on the cursor first, so RestoreInnerFilter no longer finds Probe_
  // there and only removes the probe index. The scan then covers every inner row the own filter
  // accepts, with the outer side null.
  InnerCursor_->SetSQLFilter(InnerFilter_);
  RestoreInnerFilter();
  InnerCursor_->SetBOF();
  State_ = TState::Unmatched;
  SetNullSides(true, false);
  UnmatchedNext();
}

void TTarnexAOJoin::UnmatchedNext() {
  while (InnerCursor_->GetRecord(TNavigationDirection::Next) == TNavigationResult::Found) {
    CheckProgress();
    // The scan stops at the first inner row whose ID was not recorded while matching; when none is
    // left the join is done.
    if (ProducedInner_.count(InnerCursor_->RecordID.AsNumber()) == 0) return;
  }
  State_ = TState::Done;
}

void TTarnexAOJoin::Next() {
  switch (State_) {
    // Matching tries the next inner match for the same outer row before moving the outer input on;
    // OuterOnly has already produced its single row.
    case TState::Matching:
      if (InnerNext()) return;
      Outer()->GoNext();
      SeekFromOuter();
      return;
    case TState::OuterOnly:
      Outer()->GoNext();
      SeekFromOuter();
      return;
    case TState::Unmatched:
      UnmatchedNext();
      return;
    case TState::Done:
      return;
  }
}

bool TTarnexAOJoin::Eof() { return State_ == TState::Done; }

int64_t TTarnexAOJoin::RecordCount() { return 0; }
