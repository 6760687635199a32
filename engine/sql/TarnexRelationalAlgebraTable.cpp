// The table operator.
#include "engine/sql/TarnexRelationalAlgebraTable.h"

#include "engine/access/TarnexLocalEngine.h"
#include "engine/access/TarnexVariant.h"
#include "engine/client/TarnexMain.h"
#include "engine/sql/TarnexExpressions.h"
#include "engine/storage/TarnexExcept.h"
#include "platform/rtl/Names.h"

// Any failure in this block, the "Table not found" throw included, is caught below and replaced by
// 10303 "Cannot open table". The database is "MEMORY" when inMemory is set or databaseName is
// empty.
TTarnexAOTable::TTarnexAOTable(const std::string& databaseName, const std::string& password, bool requestLive,
                               bool inMemory, const std::string& alias, const std::string& tableName,
                               const std::string& sessionName)
    : RequestLive_(requestLive), InMemory_(inMemory) {
  (void)password;
  IsTableOperator_ = true;
  TableName_ = tableName;
  Alias_ = alias;
  SessionName_ = sessionName;
  BaseTable_ = std::make_unique<TTarnexTable>();
  try {
    BaseTable_->SetSessionName(sessionName);
    BaseTable_->SetDatabaseName(inMemory || databaseName.empty() ? std::string("MEMORY") : databaseName);
    BaseTable_->SetTableName(tableName);
    if (tableName.empty() || !BaseTable_->Exists()) throw ETarnexException(10303, "Table not found");
    BaseTable_->Open();
  } catch (const std::exception&) {
    // Drops the half-opened table before the replacement exception leaves the constructor.
    BaseTable_.reset();
    throw ETarnexException(10303, "Cannot open table %s, InMemory = %d", {tableName, inMemory ? 1 : 0});
  }
  // One link per base field, in field order, each pointing back at BaseTable_. A table with fields
  // A, B, C gives Columns 0..2 with SourceColumnNo 0..2.
  const TTarnexFieldDefs& fields = *BaseTable_->Cursor()->FieldDefs;
  BaseFieldCount_ = fields.Count();
  Columns.reserve(static_cast<size_t>(BaseFieldCount_));
  for (int32_t i = 0; i < BaseFieldCount_; ++i) {
    const TTarnexFieldDef& field = *fields.Items(i);
    TTarnexFieldLink link;
    link.Name = field.Name;
    link.SourceName = field.Name;
    link.TableName = tableName;
    link.Alias = alias;
    link.FieldType = field.FieldType;
    link.Size = field.Size;
    link.SourceDataSet = BaseTable_.get();
    link.SourceColumnNo = i;
    Columns.push_back(std::move(link));
  }
}

// Frees any result table first, then gives back a counted use and closes the base table. Every
// exception is swallowed so the destructor never throws.
TTarnexAOTable::~TTarnexAOTable() {
  FreeResultTable();
  try {
    if (UsageCounted_) EndUse();
    if (BaseTable_ != nullptr) {
      if (TTarnexLocalCursor* cursor = BaseTable_->Cursor()) {
        cursor->SQLFilter = nullptr;  // the filter is this operator's and goes with it
      }
      BaseTable_->Close();
    }
  } catch (...) {
  }
}

TTarnexTable* TTarnexAOTable::OutputTable() const {
  // After a copy the result table is the output. When the base table is served directly there is
  // no result table, so the base table is the output.
  return Result_.Table() != nullptr ? Result_.Table() : BaseTable_.get();
}

void TTarnexAOTable::First() {
  TTarnexLocalCursor* cursor = BaseTable_->Cursor();
  // Moves the cursor before the first row and then reads one row forward. On an empty table
  // BaseEof_ becomes true at once.
  cursor->SetBOF();
  BaseEof_ = cursor->GetRecord(TNavigationDirection::Next) != TNavigationResult::Found;
}

void TTarnexAOTable::Next() {
  // Once the end is reached, further calls do not read the cursor again.
  if (BaseEof_) return;
  BaseEof_ = BaseTable_->Cursor()->GetRecord(TNavigationDirection::Next) != TNavigationResult::Found;
}

bool TTarnexAOTable::Eof() { return BaseEof_; }

int64_t TTarnexAOTable::RecordCount() { return BaseTable_->Cursor()->GetRecordCount(); }

void TTarnexAOTable::StepBack() {
  // A materialized operator steps back in the result table through the base class. Otherwise the
  // base cursor moves to the prior row, and BaseEof_ is true when there is none.
  if (Materialized_) {
    TTarnexAO::StepBack();
    return;
  }
  BaseEof_ = BaseTable_->Cursor()->GetRecord(TNavigationDirection::Prior) != TNavigationResult::Found;
}

void TTarnexAOTable::BeginUse() {
  // Counts one use at most. In-memory and TEMP tables are never counted, so EndUse then has
  // nothing to give back.
  if (UsageCounted_ || BaseTable_ == nullptr) return;
  if (BaseTable_->InMemory() || SameName(BaseTable_->DatabaseName(), "TEMP")) return;
  BaseTable_->Cursor()->IncUsage();
  UsageCounted_ = true;
}

void TTarnexAOTable::EndUse() {
  if (!UsageCounted_) return;
  // The flag is cleared before DecUsage, so a second EndUse does nothing even if the first one
  // threw.
  UsageCounted_ = false;
  BaseTable_->Cursor()->DecUsage();
}

std::string TTarnexAOTable::MatchingIndex() const {
  // Returns empty when there are no sort columns, when the cursor has no index definitions, or
  // when no index matches.
  if (SortColumns_.empty()) return std::string();
  const TTarnexIndexDefs* indexes = BaseTable_->Cursor()->IndexDefs.get();
  if (indexes == nullptr) return std::string();
  const TTarnexObjectID id = indexes->FindIndexByFields(&SortColumns_, &SortDirections_, &SortCaseModes_);
  if (id == InvalidObjectID) return std::string();
  const TTarnexIndexDef* index = indexes->FindByObjectID(id);
  return index != nullptr ? index->Name : std::string();
}

void TTarnexAOTable::Materialize() {
  const std::vector<int32_t> sortColumns = SortColumnNumbers();
  const std::string index = MatchingIndex();
  // A top-level operator that is not live always copies. Computed columns, DISTINCT, a result
  // window, or a sort with no matching index also force a copy. A live top-level ORDER BY over an
  // indexed column list is served directly through that index.
  const bool copy = (TopLevel_ && !RequestLive_) || ColumnCount() > BaseFieldCount_ ||
                    HasDistinct() || HasResultWindow() ||
                    (!SortColumns_.empty() && index.empty());
  if (copy) CopyFromBase(index, sortColumns);
  else ServeDirectly(index);
}

void TTarnexAOTable::ServeDirectly(const std::string& index) {
  TTarnexLocalCursor* cursor = BaseTable_->Cursor();
  // Reads in the matching index's order only when one was found.
  if (!index.empty()) cursor->SetIndexName(index);
  // The operator's own filter becomes the cursor's SQL filter. The destructor clears it again.
  cursor->SetSQLFilter(Filter_.get());
  if (!SelectedColumns_.empty()) {
    CheckSelectedColumns(11498, 11500);
    std::vector<std::string> names, displayNames;
    for (int32_t c : SelectedColumns_) {
      // The projection is given by base field names, with display names kept beside them.
      names.push_back(Columns[static_cast<size_t>(c)].SourceName);
      displayNames.push_back(Columns[static_cast<size_t>(c)].DisplayName);
    }
    cursor->SetProjection(names, displayNames);
  }
  // Makes the cursor rebuild its record set with the new index, filter and projection. BaseEof_
  // stays true until First positions the cursor.
  cursor->InvalidateRecordSet();
  BaseEof_ = true;
}

void TTarnexAOTable::CopyFromBase(const std::string& index, const std::vector<int32_t>& sortColumns) {
  const std::vector<int32_t> resultColumns = ResultColumns();
  CheckSelectedColumns(10312, 11499);
  TTarnexLocalCursor* base = BaseTable_->Cursor();
  const bool viaIndex = !index.empty();
  // Without computed or repeated columns the filter reads only base fields: the cursor applies
  // it, and its search can use the base table's indexes.
  const bool cursorFilter = Filter_ != nullptr && ColumnCount() == BaseFieldCount_;
  try {
    // The result table sorts the rows itself only when there are sort columns and no index already
    // gives their order.
    CreateResultTable(resultColumns, sortColumns, !viaIndex && !sortColumns.empty());
    const bool byValue = DistinctByValue();
    // Distinct without an index: the result table's sort index lets HoldsKey detect a key that was
    // already posted.
    if (!viaIndex && HasDistinct() && !byValue) Result_.SwitchToSortIndex(11388);
    std::vector<int32_t> keyColumns;
    // Distinct through a matching index: equal keys arrive next to each other, so each row is
    // compared with the previous row only.
    if (viaIndex && HasDistinct() && !byValue) keyColumns = sortColumns;
    HasPreviousKey_ = false;
    // The index is set even when empty, so every copy sets the cursor's index explicitly.
    base->SetIndexName(index);
    base->SetSQLFilter(cursorFilter ? Filter_.get() : nullptr);
    base->SetBOF();
    while (base->GetRecord(TNavigationDirection::Next) == TNavigationResult::Found) {
      CheckProgress();
      if (!cursorFilter && Filter_ != nullptr && !Filter_->IsTrue()) continue;
      if (!keyColumns.empty() && SameAsPreviousKey(keyColumns)) continue;
      // The row is filled before the by-value check because that check compares the filled result
      // values.
      FillResultRow(resultColumns);
      if (byValue && RowSeenByValue(resultColumns)) continue;
      if (!viaIndex && HasDistinct() && !byValue && Result_.HoldsKey()) continue;
      Result_.Post();
    }
    // Detaches the filter and lets the cursor rebuild its record set. The base table's use ends
    // because all rows are now in the result table.
    base->SQLFilter = nullptr;
    base->InvalidateRecordSet();
    EndUse();
    KeepResultWindow(resultColumns);
    FinishResult(resultColumns);
  } catch (...) {
    // On any error the cursor is restored and the result table freed.
    base->SQLFilter = nullptr;
    base->InvalidateRecordSet();
    FreeResultTable();
    // Points the base columns back at the base table, so column i again reads base field i, and
    // then rethrows.
    for (int32_t i = 0; i < BaseFieldCount_; ++i) {
      Columns[static_cast<size_t>(i)].SourceDataSet = BaseTable_.get();
      Columns[static_cast<size_t>(i)].SourceColumnNo = i;
    }
    throw;
  }
}

bool TTarnexAOTable::SameAsPreviousKey(const std::vector<int32_t>& keyColumns) {
  // Resizes the key holder when the key width changes, which also discards the old key.
  if (PreviousKey_.size() != keyColumns.size()) {
    PreviousKey_.clear();
    for (size_t i = 0; i < keyColumns.size(); ++i) PreviousKey_.push_back(std::make_unique<TTarnexVariant>());
  }
  // With no previous key yet, the first row never counts as a duplicate.
  bool same = HasPreviousKey_;
  for (size_t i = 0; i < keyColumns.size() && same; ++i) {
    GetColumnValue(Scratch_, keyColumns[i]);
    const int32_t order = Scratch_.Compare(*PreviousKey_[i], true, false, false);
    // Two nulls count as equal, so repeated null keys are also skipped.
    same = order == TarnexCompareEqual || order == TarnexCompareBothNull;
  }
  Scratch_.Clear(TTarnexDataType::Unknown);
  if (same) return true;
  // Stores the new key. Example: sorted keys (A,1), (A,1), (B,2): the second row returns true and
  // is skipped, and the third is stored.
  for (size_t i = 0; i < keyColumns.size(); ++i) {
    GetColumnValue(Scratch_, keyColumns[i]);
    PreviousKey_[i]->Assign(Scratch_, true);
  }
  Scratch_.Clear(TTarnexDataType::Unknown);
  HasPreviousKey_ = true;
  return false;
}
