// The union operator.
#include "engine/sql/TarnexRelationalAlgebraUnion.h"

#include <algorithm>

#include "engine/access/TarnexLocalEngine.h"
#include "engine/access/TarnexTypesRoutines.h"
#include "engine/access/TarnexVariant.h"
#include "engine/client/TarnexMain.h"
#include "engine/sql/TarnexExpressions.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Names.h"

// The session is taken from the left input, so left must not be null.
TTarnexAOUnion::TTarnexAOUnion(std::unique_ptr<TTarnexAO> left, std::unique_ptr<TTarnexAO> right,
                               TTarnexAOUnionKind kind, bool corresponding, bool hasCorrespondingBy,
                               const std::vector<std::string>& correspondingBy, bool distinct)
    : Kind_(kind),
      Corresponding_(corresponding),
      HasCorrespondingBy_(hasCorrespondingBy),
      CorrespondingBy_(correspondingBy),
      DistinctRows_(distinct) {
  LeftInput_ = std::move(left);
  RightInput_ = std::move(right);
  SessionName_ = LeftInput_->SessionName();
}

int32_t TTarnexAOUnion::FindColumns(const std::string& name, const std::string& qualifier, bool mark,
                                    std::vector<int32_t>& columnNos) {
  // Looks only at the union's own columns and never into the inputs, clearing columnNos first.
  columnNos.clear();
  FindOwnColumns(name, qualifier, mark, columnNos);
  return static_cast<int32_t>(columnNos.size());
}

void TTarnexAOUnion::Execute(bool topLevel) {
  TopLevel_ = topLevel;
  TTarnexAO* lookedUp = nullptr;
  // EXCEPT always iterates the left input and looks rows up in the right. INTERSECT iterates the
  // left only when it is a table operator, otherwise it iterates the right and looks up the left.
  // UNION looks nothing up.
  if (Kind_ == TTarnexAOUnionKind::Except) {
    IterateLeft_ = true;
    lookedUp = RightInput_.get();
  } else if (Kind_ == TTarnexAOUnionKind::Intersect) {
    IterateLeft_ = LeftInput_->IsTableOperator();
    lookedUp = IterateLeft_ ? RightInput_.get() : LeftInput_.get();
  }
  // The looked-up input sorts over all its visible columns, which gives Locate an index over every
  // paired field.
  if (lookedUp != nullptr) lookedUp->SetSortAllVisible(true);
  // Both inputs are put into use before they execute, and neither executes as top level.
  LeftInput_->BeginUse();
  RightInput_->BeginUse();
  LeftInput_->Execute(false);
  RightInput_->Execute(false);
  PairColumns();
  if (DistinctRows_) {
    std::string key;
    for (int32_t c = 0; c < ColumnCount(); ++c) {
      // Only key field types become sort columns, and their names are joined with ";" (for example
      // "A;B"). Every column still takes part in the distinct comparison.
      if (!IsKeyFieldType(Columns[static_cast<size_t>(c)].FieldType)) continue;
      AddSortColumn(c, false, false);
      key += (key.empty() ? "" : ";") + Columns[static_cast<size_t>(c)].Name;
    }
    DistinctKey_ = key;
    DistinctColumnNos_.clear();
    for (int32_t c = 0; c < ColumnCount(); ++c) DistinctColumnNos_.push_back(c);
    Distinct_ = true;
  }
  // The filter is bound only now, because the union's columns exist only after pairing.
  if (Filter_ != nullptr) Filter_->BindToOperator(this);
  if (SortAllVisible_) SortOverVisibleColumns();
  Materialize();
}

void TTarnexAOUnion::PairColumns() {
  const TTarnexFieldDefs& left = *LeftInput_->OutputCursor()->VisibleFieldDefs;
  const TTarnexFieldDefs& right = *RightInput_->OutputCursor()->VisibleFieldDefs;
  if (!Corresponding_) {
    // Pairs by position up to the shorter input: 3 left columns and 2 right columns give 2 pairs.
    for (int32_t i = 0; i < left.Count() && i < right.Count(); ++i) AddPair(*left.Items(i), *right.Items(i), i);
  } else if (!HasCorrespondingBy_) {
    // Each left column is paired with the first right column of the same name. Pairs follow the
    // left input's order.
    for (int32_t i = 0; i < left.Count(); ++i)
      for (int32_t j = 0; j < right.Count(); ++j)
        if (SameName(left.Items(i)->Name, right.Items(j)->Name)) {
          AddPair(*left.Items(i), *right.Items(j), i);
          break;
        }
  } else {
    if (CorrespondingBy_.empty()) throw ETarnexException(10337, TarnexConsts::SEmptyFieldList, {0});
    for (const std::string& name : CorrespondingBy_) {
      int32_t l = -1, r = -1;
      // The first match on each side is used. A BY name missing from either input adds no pair.
      for (int32_t i = 0; i < left.Count() && l < 0; ++i)
        if (SameName(left.Items(i)->Name, name)) l = i;
      for (int32_t j = 0; j < right.Count() && r < 0; ++j)
        if (SameName(right.Items(j)->Name, name)) r = j;
      if (l >= 0 && r >= 0) AddPair(*left.Items(l), *right.Items(r), l);
    }
  }
  // Fails when every candidate pair was dropped for its types.
  if (Pairs_.empty()) throw ETarnexException(10339, TarnexConsts::SEmptyFieldList, {0});
}

namespace {

bool IsIntegerColumnType(TTarnexFieldType t) {
  // Covers every field type declared from ShortInt through AutoIncCardinal in the enumeration.
  return t >= TTarnexFieldType::ShortInt && t <= TTarnexFieldType::AutoIncCardinal;
}

}  // namespace

TTarnexFieldType TTarnexAOUnion::PairedColumnType(TTarnexFieldType left, TTarnexFieldType right) {
  if (left == right) return left;
  const auto plainInteger = [](TTarnexFieldType t) {
    return t == TTarnexFieldType::Integer || t == TTarnexFieldType::AutoInc;
  };
  // An Integer beside an AutoInc keeps the left type: left AutoInc with right Integer gives
  // AutoInc.
  if (plainInteger(left) && plainInteger(right)) return left;
  // Integers of different widths (a column beside an integer literal, which is a LargeInt):
  // the union column holds both ranges.
  if (IsIntegerColumnType(left) && IsIntegerColumnType(right)) return TTarnexFieldType::LargeInt;
  // Any other mix is unpairable, and AddPair drops the pair.
  return TTarnexFieldType::Unknown;
}

void TTarnexAOUnion::AddPair(const TTarnexFieldDef& left, const TTarnexFieldDef& right, int32_t leftVisibleNo) {
  const TTarnexFieldType type = PairedColumnType(left.FieldType, right.FieldType);
  // An unpairable pair is skipped without an error. Only an empty pair list fails, in PairColumns.
  if (type == TTarnexFieldType::Unknown) return;
  const bool comparedOnly = Kind_ != TTarnexAOUnionKind::Union || !DistinctRows_;
  // Except for UNION without ALL, a pair whose type is not a comparable key type is dropped.
  if (comparedOnly && !IsComparableKeyFieldType(type)) return;
  TTarnexFieldLink link;
  link.Name = left.Name;
  link.DisplayName = left.Name;
  link.SourceName = left.Name;
  const std::vector<int32_t>& selected = LeftInput_->SelectedColumns();
  // The qualifiers come from the left input's selected column at that visible position, when there
  // is one.
  if (leftVisibleNo < static_cast<int32_t>(selected.size())) {
    const TTarnexFieldLink& source = LeftInput_->Columns[static_cast<size_t>(selected[static_cast<size_t>(leftVisibleNo)])];
    link.TableName = source.TableName;
    link.Alias = source.Alias;
  }
  link.FieldType = type;
  link.Size = std::max(left.Size, right.Size);
  // Every column first reads the left input's output table. SwitchToRight repoints it later.
  link.SourceDataSet = LeftInput_->OutputTable();
  link.SourceColumnNo = left.FieldNo;
  link.Hidden = false;
  Columns.push_back(std::move(link));
  // Column i and pair i are appended together, and SwitchToRight relies on that alignment.
  SelectedColumns_.push_back(ColumnCount() - 1);
  Pairs_.push_back({left.FieldNo, right.FieldNo});
}

// ---------------------------------------------------------------------------------------------
// Row production
// ---------------------------------------------------------------------------------------------

void TTarnexAOUnion::SwitchToRight() {
  ReadingRight_ = true;
  // Repoints each column to the right input's paired field. A pair {2, 0} makes column i read
  // right field 0.
  for (size_t i = 0; i < Pairs_.size(); ++i) {
    Columns[i].SourceDataSet = RightInput_->OutputTable();
    Columns[i].SourceColumnNo = Pairs_[i].RightFieldNo;
  }
  RightInput_->GoFirst();
}

void TTarnexAOUnion::First() {
  if (Kind_ == TTarnexAOUnionKind::Union) {
    ReadingRight_ = false;
    LeftInput_->GoFirst();
    // An empty left input switches to the right one at once. Eof is true only when the right input
    // is empty too.
    if (LeftInput_->IsEof()) SwitchToRight();
    Eof_ = ReadingRight_ && RightInput_->IsEof();
    return;
  }
  TTarnexAO* lookedUp = IterateLeft_ ? RightInput_.get() : LeftInput_.get();
  // The look-up names are the looked-up input's names of the paired fields, so they still match
  // when the two inputs name their columns differently.
  const TTarnexFieldDefs& fields = *lookedUp->OutputCursor()->FieldDefs;
  LookUpNames_.clear();
  LookUpValues_.clear();
  for (const TPair& pair : Pairs_) {
    LookUpNames_.push_back(fields.Items(IterateLeft_ ? pair.RightFieldNo : pair.LeftFieldNo)->Name);
    LookUpValues_.push_back(std::make_unique<TTarnexVariant>());
  }
  (IterateLeft_ ? LeftInput_ : RightInput_)->GoFirst();
  // Skips forward to the first iterated row that belongs in the result.
  Seek();
}

void TTarnexAOUnion::Next() {
  // Stops at the end so a finished input is never advanced again.
  if (Eof_) return;
  if (Kind_ == TTarnexAOUnionKind::Union) {
    if (!ReadingRight_) {
      LeftInput_->GoNext();
      if (LeftInput_->IsEof()) SwitchToRight();
    } else {
      RightInput_->GoNext();
    }
    Eof_ = ReadingRight_ && RightInput_->IsEof();
    return;
  }
  (IterateLeft_ ? LeftInput_ : RightInput_)->GoNext();
  Seek();
}

void TTarnexAOUnion::Seek() {
  TTarnexAO* iterated = IterateLeft_ ? LeftInput_.get() : RightInput_.get();
  while (!iterated->IsEof()) {
    CheckProgress();
    const bool found = LookUp();
    // EXCEPT yields the rows the other input lacks, and INTERSECT yields the rows it holds.
    if (Kind_ == TTarnexAOUnionKind::Except ? !found : found) {
      Eof_ = false;
      return;
    }
    iterated->GoNext();
  }
  // Reached only when the iterated input runs out without a qualifying row.
  Eof_ = true;
}

bool TTarnexAOUnion::LookUp() {
  TTarnexLocalCursor* iterated = (IterateLeft_ ? LeftInput_ : RightInput_)->OutputCursor();
  TTarnexLocalCursor* lookedUp = (IterateLeft_ ? RightInput_ : LeftInput_)->OutputCursor();
  std::vector<std::string> names;
  std::vector<const TTarnexVariant*> values;
  for (size_t i = 0; i < Pairs_.size(); ++i) {
    TTarnexVariant& value = *LookUpValues_[i];
    // Reads the iterated row's paired field into the reused value buffer for that pair.
    iterated->GetFieldValue(value, IterateLeft_ ? Pairs_[i].LeftFieldNo : Pairs_[i].RightFieldNo, true, true);
    // A null is part of the key: the look-up orders nulls, so it finds only a null there.
    names.push_back(LookUpNames_[i]);
    values.push_back(&value);
  }
  return lookedUp->Locate(names, values, false, false);
}

bool TTarnexAOUnion::Eof() { return Eof_; }

// Returns 0 rather than a count of the rows.
int64_t TTarnexAOUnion::RecordCount() { return 0; }
