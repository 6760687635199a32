// The base relational operator: columns, column search, select list, order and distinct
// settings, navigation, and the materialization of rows into a result table.
#include "engine/sql/TarnexRelationalAlgebra.h"

#include <algorithm>
#include <cstring>

#include "engine/access/TarnexLocalEngine.h"
#include "engine/access/TarnexTypesRoutines.h"
#include "engine/access/TarnexVariant.h"
#include "engine/client/TarnexMain.h"
#include "engine/sql/TarnexExpressions.h"
#include "engine/sql/TarnexSQLSelectList.h"
#include "engine/storage/TarnexBaseEngineRecords.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexMemory.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Names.h"

// ---------------------------------------------------------------------------------------------
// Column records
// ---------------------------------------------------------------------------------------------

TTarnexFieldLink::TTarnexFieldLink() = default;
TTarnexFieldLink::~TTarnexFieldLink() = default;
TTarnexFieldLink::TTarnexFieldLink(TTarnexFieldLink&&) noexcept = default;
TTarnexFieldLink& TTarnexFieldLink::operator=(TTarnexFieldLink&&) noexcept = default;

// Copies every descriptive field but not the expression: the copy starts as a default-constructed
// link, so Expression, IsExpression and IsAggregate keep that link's values and the copy owns no
// expression.
TTarnexFieldLink TTarnexFieldLink::CopyWithoutExpression() const {
  TTarnexFieldLink copy;
  copy.Name = Name;
  copy.DisplayName = DisplayName;
  copy.SourceName = SourceName;
  copy.TableName = TableName;
  copy.Alias = Alias;
  copy.FieldType = FieldType;
  copy.Precision = Precision;
  copy.Size = Size;
  copy.Required = Required;
  copy.SourceOperator = SourceOperator;
  copy.SourceDataSet = SourceDataSet;
  copy.SourceColumnNo = SourceColumnNo;
  copy.Hidden = Hidden;
  return copy;
}

// Builds a link of this operator that reads column columnNo of input through the input operator
// itself, since SourceDataSet is null. The input's name becomes the source name, the display name
// is cleared and the link starts hidden until a column search marks it or the select list picks
// it. columnNo is not checked here and must be a valid column of input.
TTarnexFieldLink TTarnexAO::LinkToInput(TTarnexAO* input, int32_t columnNo) {
  TTarnexFieldLink link = input->Columns[static_cast<size_t>(columnNo)].CopyWithoutExpression();
  link.SourceName = link.Name;
  link.DisplayName.clear();
  link.SourceOperator = input;
  link.SourceDataSet = nullptr;
  link.SourceColumnNo = columnNo;
  link.Hidden = true;
  return link;
}

// Takes ownership of the input and its session name, then appends one hidden link per input
// column. When Columns starts empty, column i of this operator mirrors column i of the input.
void TTarnexAO::TakeInput(std::unique_ptr<TTarnexAO> input) {
  LeftInput_ = std::move(input);
  SessionName_ = LeftInput_->SessionName();
  Columns.reserve(LeftInput_->Columns.size());
  for (int32_t i = 0; i < LeftInput_->ColumnCount(); ++i) Columns.push_back(LinkToInput(LeftInput_.get(), i));
}

// Looks for the last marker in the cursor's status text. If what follows it is only decimal
// digits, with spaces skipped, it throws with that number as the code and the text before the
// marker as the message. Otherwise it throws 10026 with the whole text, or a default message when
// the text is empty. For example, text ending in the marker followed by " 4 2" gives code 42.
void RaiseCursorStatus(const TTarnexLocalCursor& cursor) {
  const std::string& text = cursor.StatusText;
  const std::string marker = TarnexConsts::SNativeErrorMarker;
  const size_t at = text.rfind(marker);
  if (at != std::string::npos) {
    int32_t code = 0;
    // Nothing after the marker means there is no number to read.
    bool digits = at + marker.size() < text.size();
    for (size_t i = at + marker.size(); i < text.size(); ++i) {
      const char c = text[i];
      if (c == ' ') continue;
      // Once eight digits are read, any further digit rejects the number, so the code stays within
      // int32_t. A stray non-digit also rejects it; the loop keeps running, but the code is then
      // unused.
      if (c < '0' || c > '9' || code > 9999999) digits = false;
      else code = code * 10 + (c - '0');
    }
    if (digits) throw ETarnexException(code, text.substr(0, at));
  }
  throw ETarnexException(10026, text.empty() ? std::string(TarnexConsts::SCannotRetreiveRecord) : text);
}

// Always throws; position and matches are only reported in the message.
void RaiseInvalidJoinField(int32_t code, const std::string& qualifier, const std::string& name, int32_t position,
                           int32_t matches) {
  throw ETarnexException(code,
                         "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, "
                         "FieldExists = %d",
                         {qualifier, name, position, matches});
}

// ---------------------------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------------------------

TTarnexAO::TTarnexAO() = default;

TTarnexAO::~TTarnexAO() { FreeResultTable(); }

// Dropping the table also clears Materialized_, so navigation falls back to the operator's own row
// production.
void TTarnexAO::FreeResultTable() noexcept {
  Result_.Drop();
  Materialized_ = false;
}

// Null when there is no output table, so callers that may run before materialization must check
// the result.
TTarnexLocalCursor* TTarnexAO::OutputCursor() const {
  TTarnexTable* table = OutputTable();
  return table != nullptr ? table->Cursor() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Virtual operations
// ---------------------------------------------------------------------------------------------

void TTarnexAO::First() {}
// The base operator produces no rows of its own: it is at end at once and counts zero rows.
void TTarnexAO::Next() {}
bool TTarnexAO::Eof() { return true; }
int64_t TTarnexAO::RecordCount() { return 0; }

// Before materialization the operator's own First/Next produce rows; afterwards the result table
// is walked instead. This is why FinishResult sets Materialized_ last.
void TTarnexAO::GoFirst() {
  if (Materialized_) ResultFirst();
  else First();
}

void TTarnexAO::GoNext() {
  if (Materialized_) ResultNext();
  else Next();
}

bool TTarnexAO::IsEof() { return Materialized_ ? ResultEof_ : Eof(); }

// After materialization the count comes from the result table's cursor, not from RecordCount.
int64_t TTarnexAO::GetRecordCount() {
  if (Materialized_) return OutputCursor()->GetRecordCount();
  return RecordCount();
}

// Moves the result cursor back one row; with no output table it does nothing. ResultEof_ becomes
// true when there is no prior row.
void TTarnexAO::StepBack() {
  TTarnexLocalCursor* cursor = OutputCursor();
  if (cursor == nullptr) return;
  ResultEof_ = cursor->GetRecord(TNavigationDirection::Prior) != TNavigationResult::Found;
}

// Requires an output cursor. Placing it before the first row and then stepping forward lands on
// row one; an empty table leaves ResultEof_ true.
void TTarnexAO::ResultFirst() {
  TTarnexLocalCursor* cursor = OutputCursor();
  cursor->SetBOF();
  ResultEof_ = cursor->GetRecord(TNavigationDirection::Next) != TNavigationResult::Found;
}

// Once at end, further calls do not move the cursor.
void TTarnexAO::ResultNext() {
  if (ResultEof_) return;
  ResultEof_ = OutputCursor()->GetRecord(TNavigationDirection::Next) != TNavigationResult::Found;
}

void TTarnexAO::Execute(bool topLevel) {
  TopLevel_ = topLevel;
  // Binding marks the input columns the filter reads, so that the inputs carry them into
  // their result tables; it is done again once they are materialized.
  if (Filter_ != nullptr) Filter_->BindToOperator(this);
  // Inputs are executed as inner operators (topLevel false), each materializing its own result
  // table before this operator reads it.
  if (LeftInput_ != nullptr) LeftInput_->Execute(false);
  if (RightInput_ != nullptr) RightInput_->Execute(false);
  if (Filter_ != nullptr) Filter_->BindToOperator(this);
  // Must come before Materialize, which resolves these sort columns and builds the index from
  // them.
  if (SortAllVisible_) SortOverVisibleColumns();
  Materialize();
}

// Replaces any existing order with an ascending, case-sensitive sort over every visible column
// whose type IsKeyFieldType accepts, in column order. Other columns are left out of the key.
// UseIndex_ makes FinishResult present rows in this index order.
void TTarnexAO::SortOverVisibleColumns() {
  ClearSort();
  for (int32_t c : VisibleColumns())
    if (IsKeyFieldType(Columns[static_cast<size_t>(c)].FieldType)) AddSortColumn(c, false, false);
  UseIndex_ = true;
}

// BeginUse, SetProgress and EndUse all walk the operator tree depth-first through both inputs, so
// the whole tree shares one progress object and one use bracket.
void TTarnexAO::BeginUse() {
  if (LeftInput_ != nullptr) LeftInput_->BeginUse();
  if (RightInput_ != nullptr) RightInput_->BeginUse();
}

void TTarnexAO::SetProgress(TTarnexSQLProgress* progress) {
  Progress_ = progress;
  if (LeftInput_ != nullptr) LeftInput_->SetProgress(progress);
  if (RightInput_ != nullptr) RightInput_->SetProgress(progress);
}

void TTarnexAO::EndUse() {
  if (LeftInput_ != nullptr) LeftInput_->EndUse();
  if (RightInput_ != nullptr) RightInput_->EndUse();
}

// ---------------------------------------------------------------------------------------------
// Columns
// ---------------------------------------------------------------------------------------------

void TTarnexAO::CheckColumnNo(int32_t columnNo) const {
  // Throws 10307, reporting the bad number and the column count.
  if (columnNo < 0 || columnNo >= ColumnCount())
    throw ETarnexException(10307, TarnexConsts::SInvalidFieldNumber, {columnNo, ColumnCount()});
}

// With mark set, the matching columns are first unhidden recursively in both inputs and their
// inputs, so that each input carries the column into its result table. Those matches are
// discarded. columnNos is then cleared and filled with this operator's own matches. The return
// value is their count.
int32_t TTarnexAO::FindColumns(const std::string& name, const std::string& qualifier, bool mark,
                               std::vector<int32_t>& columnNos) {
  if (mark) {
    std::vector<int32_t> ignored;
    if (LeftInput_ != nullptr) LeftInput_->FindColumns(name, qualifier, true, ignored);
    if (RightInput_ != nullptr) RightInput_->FindColumns(name, qualifier, true, ignored);
  }
  columnNos.clear();
  FindOwnColumns(name, qualifier, mark, columnNos);
  return static_cast<int32_t>(columnNos.size());
}

// Same search and marking as FindColumns, but computed columns and copies of them are dropped from
// the list, leaving only columns that read an input. Marking still applies to the dropped ones.
int32_t TTarnexAO::FindInputColumns(const std::string& name, const std::string& qualifier, bool mark,
                                    std::vector<int32_t>& columnNos) {
  FindColumns(name, qualifier, mark, columnNos);
  auto computed = [this](int32_t c) {
    const TTarnexFieldLink& link = Columns[static_cast<size_t>(c)];
    if (link.SourceOperator == this) return true;  // a repeat of a computed column
    return link.IsExpression;
  };
  columnNos.erase(std::remove_if(columnNos.begin(), columnNos.end(), computed), columnNos.end());
  return static_cast<int32_t>(columnNos.size());
}

// Two column numbers name the same value when, after mapping a copy of a computed column to the
// column it copies, they are the same column, or both read the same input column. For example, if
// column 5 is a copy of computed column 2, SameSource(5, 2) maps 5 to 2 and returns true. A
// computed column matches only itself.
bool TTarnexAO::SameSource(int32_t a, int32_t b) const {
  // A copy made for a column selected twice reads the same source (or, for a computed column,
  // the column itself).
  auto origin = [this](int32_t c) {
    const TTarnexFieldLink& link = Columns[static_cast<size_t>(c)];
    return link.SourceOperator == this ? link.SourceColumnNo : c;
  };
  const int32_t x = origin(a), y = origin(b);
  if (x == y) return true;
  const TTarnexFieldLink& first = Columns[static_cast<size_t>(x)];
  const TTarnexFieldLink& second = Columns[static_cast<size_t>(y)];
  if (first.IsExpression || second.IsExpression) return false;
  return first.SourceOperator == second.SourceOperator && first.SourceDataSet == second.SourceDataSet &&
         first.SourceColumnNo == second.SourceColumnNo && first.SourceColumnNo >= 0;
}

// "*" matches every column that passes the qualifier test. A qualifier must match the table name
// or the alias. An unqualified name may match either the name or the display name. Matches are
// appended without clearing columnNos, and a match is skipped when it has the same source as one
// added by this call. For example, SELECT a, a leaves columns 0 and a copy 3; a search for "a"
// returns only [0], though both get unhidden.
void TTarnexAO::FindOwnColumns(const std::string& name, const std::string& qualifier, bool mark,
                               std::vector<int32_t>& columnNos) {
  const bool any = name == "*";
  const size_t first = columnNos.size();
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    TTarnexFieldLink& link = Columns[static_cast<size_t>(i)];
    if (!qualifier.empty() && !SameName(link.TableName, qualifier) && !SameName(link.Alias, qualifier)) continue;
    // A display name (a pseudonym) belongs to no table: a qualified name never means it.
    if (!any && !SameName(link.Name, name) && (!qualifier.empty() || !SameName(link.DisplayName, name))) continue;
    if (mark) link.Hidden = false;
    bool repeated = false;
    for (size_t k = first; k < columnNos.size() && !repeated; ++k) repeated = SameSource(columnNos[k], i);
    if (!repeated) columnNos.push_back(i);
  }
}

// Resolves a value in this order. A materialized table is read first. In aggregates-only mode,
// non-aggregate columns are null. An expression is evaluated. Otherwise the call recurses into the
// source operator's column, giving null when there is no source or that input is the null side of
// the current row.
void TTarnexAO::GetColumnValue(TTarnexVariant& value, int32_t columnNo) {
  // The range test is repeated here so that valid numbers skip the call; CheckColumnNo only ever
  // throws for the numbers that reach it.
  if (columnNo < 0 || columnNo >= ColumnCount()) CheckColumnNo(columnNo);
  TTarnexFieldLink& link = Columns[static_cast<size_t>(columnNo)];
  if (link.SourceDataSet != nullptr) {
    link.SourceDataSet->Cursor()->GetFieldValue(value, link.SourceColumnNo, true, true);
    return;
  }
  if (AggregatesOnly_ && !link.IsAggregate) {
    value.Clear(TTarnexDataType::Unknown);
    return;
  }
  if (link.IsExpression) {
    value.Assign(link.Expression->GetValue(true), false);
    return;
  }
  TTarnexAO* source = link.SourceOperator;
  if (source == nullptr || (LeftSideNull_ && source == LeftInput_.get()) ||
      (RightSideNull_ && source == RightInput_.get())) {
    value.Clear(TTarnexDataType::Unknown);
    return;
  }
  source->GetColumnValue(value, link.SourceColumnNo);
}

void TTarnexAO::GetColumnInfo(int32_t columnNo, TTarnexExprColumnInfo& info) {
  CheckColumnNo(columnNo);
  const TTarnexFieldLink& link = Columns[static_cast<size_t>(columnNo)];
  info.Name = link.Name;
  info.FieldType = link.FieldType;
  // DataType is derived from the stored field type rather than kept on the link.
  info.DataType = FieldTypeToDataType(link.FieldType);
  info.Size = link.Size;
  info.Precision = link.Precision;
}

// The filter is bound to the operator's columns only in Execute, so it may be set before the
// inputs exist.
void TTarnexAO::SetFilter(std::unique_ptr<TTarnexExpression> filter) { Filter_ = std::move(filter); }

// The type and size arguments are ignored: distinct values are always kept in memory.
std::unique_ptr<TTarnexExprDistinctValues> TTarnexAO::CreateDistinctValues(TTarnexFieldType, int32_t) {
  return MakeMemoryDistinctValues();
}

std::string TTarnexAO::GetColumnName(int32_t columnNo) const {
  CheckColumnNo(columnNo);
  return Columns[static_cast<size_t>(columnNo)].Name;
}

// n is a 1-based select-list position, as in ORDER BY 2. For SELECT b, a ORDER BY 2 it reads
// SelectedColumns_[1], which is a. Out of range throws 11395.
std::string TTarnexAO::GetSelectedColumnName(int32_t n) const {
  if (n < 1 || n > static_cast<int32_t>(SelectedColumns_.size()))
    throw ETarnexException(11395, "Invalid column number in ORDER BY clause = %d", {n});
  return Columns[static_cast<size_t>(SelectedColumns_[static_cast<size_t>(n - 1)])].Name;
}

std::vector<int32_t> TTarnexAO::ResultColumns() {
  // A table needs a column: an operator none of whose columns is asked for (COUNT(*) over a
  // join) carries its first one, so that its rows can be counted.
  std::vector<int32_t> visible = VisibleColumns();
  if (visible.empty() && ColumnCount() > 0) {
    // Unhides column 0 permanently, so later calls see it as visible too.
    Columns.front().Hidden = false;
    visible.push_back(0);
  }
  return visible;
}

// Ascending column numbers of all non-hidden columns.
std::vector<int32_t> TTarnexAO::VisibleColumns() const {
  std::vector<int32_t> visible;
  for (int32_t i = 0; i < ColumnCount(); ++i)
    if (!Columns[static_cast<size_t>(i)].Hidden) visible.push_back(i);
  return visible;
}

// ---------------------------------------------------------------------------------------------
// Select list
// ---------------------------------------------------------------------------------------------

void TTarnexAO::SelectColumn(int32_t columnNo, const std::string& pseudonym, const std::string& written) {
  // A column already in the select list is appended again as a copy, so each list position has its
  // own column and display name. A computed copy carries no expression, so it reads the original
  // computed column through SourceOperator == this. A plain copy keeps the original's source. For
  // example, SELECT a, a AS b appends a copy of a, and that copy gets DisplayName "b".
  if (std::find(SelectedColumns_.begin(), SelectedColumns_.end(), columnNo) != SelectedColumns_.end()) {
    TTarnexFieldLink copy = Columns[static_cast<size_t>(columnNo)].CopyWithoutExpression();
    if (Columns[static_cast<size_t>(columnNo)].IsExpression) {  // read the computed column itself
      copy.SourceOperator = this;
      copy.SourceDataSet = nullptr;
      copy.SourceColumnNo = columnNo;
    }
    Columns.push_back(std::move(copy));
    columnNo = ColumnCount() - 1;
  }
  TTarnexFieldLink& link = Columns[static_cast<size_t>(columnNo)];
  link.Hidden = false;
  // Display name precedence: the pseudonym, then the spelling as written when SameName matches it
  // to the column name, then the column's own name.
  if (!pseudonym.empty()) link.DisplayName = pseudonym;
  else if (!written.empty() && SameName(written, link.Name)) link.DisplayName = written;
  else link.DisplayName = link.Name;
  SelectedColumns_.push_back(columnNo);
}

// Takes ownership of item.Expression, which must be non-null, and leaves the item without it.
// Without a pseudonym, the name is a RandomName with prefix "Expr" that no own column already uses
// as a name or display name. Binding to this operator lets the expression read this operator's
// columns. Type, size and precision are taken from it, and an aggregate sets HasAggregates_.
void TTarnexAO::AddComputedColumn(TTarnexSelectListItem& item) {
  TTarnexFieldLink link;
  if (!item.Pseudonym.empty()) {
    link.Name = item.Pseudonym;
  } else {
    link.Name = RandomName("Expr", [&](const std::string& name) {
      std::vector<int32_t> taken;
      FindOwnColumns(name, "", false, taken);
      return !taken.empty();
    });
  }
  link.SourceName = link.Name;
  link.Expression = std::move(item.Expression);
  link.Expression->BindToOperator(this);
  link.FieldType = link.Expression->GetDataType();
  link.Size = link.Expression->GetDataSize();
  link.Precision = link.Expression->GetPrecision();
  link.IsExpression = true;
  link.IsAggregate = link.Expression->IsAggregated();
  link.Hidden = false;
  link.DisplayName = link.Name;
  if (link.IsAggregate) HasAggregates_ = true;
  Columns.push_back(std::move(link));
  SelectedColumns_.push_back(ColumnCount() - 1);
}

void TTarnexAO::SetSelectList(std::vector<TTarnexSelectListItem>& items, bool distinct) {
  SelectedColumns_.clear();
  std::vector<int32_t> found;
  // An empty list means SELECT *: every column is marked through the whole tree and selected, one
  // per distinct source.
  if (items.empty()) {
    FindColumns("*", "", true, found);
    for (int32_t c : found) SelectColumn(c, "", "");
  }
  // Every column item is resolved before any gets its display name, so that a pseudonym
  // never hides a column named later in the list.
  std::vector<std::vector<int32_t>> resolved(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const TTarnexSelectListItem& item = items[i];
    if (item.IsExpression) continue;
    const std::string name = item.AllColumnsOfQualifier ? std::string("*") : item.ColumnName;
    // An unknown column throws 10305, naming it as qualifier.name when a qualifier was written.
    if (FindColumns(name, item.Qualifier, true, found) == 0)
      throw ETarnexException(10305, TarnexConsts::SCannotFindField,
                             {item.Qualifier.empty() ? name : item.Qualifier + "." + name});
    // A plain column name takes only the first match. qualifier.* keeps every match.
    resolved[i] = item.AllColumnsOfQualifier ? found : std::vector<int32_t>{found.front()};
  }
  for (size_t i = 0; i < items.size(); ++i) {
    TTarnexSelectListItem& item = items[i];
    if (item.IsExpression) {
      AddComputedColumn(item);
    } else if (item.AllColumnsOfQualifier) {
      for (int32_t c : resolved[i]) SelectColumn(c, "", "");
    } else {
      SelectColumn(resolved[i].front(), item.Pseudonym, item.ColumnName);
    }
  }
  Distinct_ = distinct;
  DistinctKey_.clear();
  DistinctColumnNos_.clear();
  // Without DISTINCT, the distinct settings stay empty.
  if (!distinct) return;
  // Every selected column takes part in distinctness; those an index can hold also key the
  // result's index.
  for (int32_t c : SelectedColumns_) {
    if (std::find(DistinctColumnNos_.begin(), DistinctColumnNos_.end(), c) != DistinctColumnNos_.end()) continue;
    DistinctColumnNos_.push_back(c);
    // Only columns an index can hold enter DistinctKey_, joined by ';'. Others are still compared
    // through DistinctColumnNos_.
    if (IsKeyFieldType(Columns[static_cast<size_t>(c)].FieldType))
      DistinctKey_ += (DistinctKey_.empty() ? "" : ";") + Columns[static_cast<size_t>(c)].Name;
  }
  AppendDistinctKeyToSort();
}

// True when duplicates must be found by comparing row bytes (RowSeenByValue) rather than through
// the sort index. That is needed when a distinct column cannot be indexed, or when the sort key
// holds a column outside the distinct set, which would make the index keys of rows with equal
// distinct values differ.
bool TTarnexAO::DistinctByValue() const {
  if (!HasDistinct()) return false;
  for (int32_t c : DistinctColumnNos_)
    if (!IsKeyFieldType(Columns[static_cast<size_t>(c)].FieldType)) return true;
  // A sort column that is not selected would make rows of equal selected values distinct in
  // the sort index.
  for (int32_t c : SortColumnNos_)
    if (std::find(DistinctColumnNos_.begin(), DistinctColumnNos_.end(), c) == DistinctColumnNos_.end()) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Order, distinct, limits, INTO
// ---------------------------------------------------------------------------------------------

void TTarnexAO::SetLimits(int64_t firstRow, int64_t rowCount) {
  // In CopyRows, a rowCount of 0 copies nothing and a negative one sets no limit. A positive
  // firstRow skips the rows numbered below it, counted before the filter runs.
  FirstRow_ = firstRow;
  RowCount_ = rowCount;
}

// Applied in KeepResultWindow after all rows are sorted. A negative count keeps every row after
// the offset.
void TTarnexAO::SetResultWindow(int64_t offset, int64_t count) {
  WindowOffset_ = offset;
  WindowCount_ = count;
}

// Sort names are resolved to columns later by SortColumnNumbers, so each entry gets -1. A name's
// direction and case mode come from whether it also appears in descColumns or caseInsColumns.
void TTarnexAO::SetOrder(const std::string& columns, const std::string& descColumns, bool useIndex,
                         const std::string& indexName, const std::string& caseInsColumns) {
  ClearSort();
  const std::vector<std::string> descending = SplitNames(descColumns);
  const std::vector<std::string> caseInsensitive = SplitNames(caseInsColumns);
  for (const std::string& name : SplitNames(columns)) {
    SortColumns_.push_back(NameKey(name));
    SortDirections_.push_back(InNames(descending, name) ? "DESC" : "ASC");
    SortCaseModes_.push_back(InNames(caseInsensitive, name) ? "NO_CASE" : "CASE");
    SortColumnNos_.push_back(-1);
  }
  UseIndex_ = useIndex;
  OrderIndexName_ = indexName;
  AppendDistinctKeyToSort();
}

// Flag vectors shorter than columns default the remaining entries to ascending and case-sensitive.
// Every number is checked before it is added.
void TTarnexAO::SetOrderColumns(const std::vector<int32_t>& columns, const std::vector<bool>& descending,
                                const std::vector<bool>& caseInsensitive, bool useIndex, const std::string& indexName) {
  ClearSort();
  for (size_t i = 0; i < columns.size(); ++i) {
    CheckColumnNo(columns[i]);
    AddSortColumn(columns[i], i < descending.size() && descending[i], i < caseInsensitive.size() && caseInsensitive[i]);
  }
  UseIndex_ = useIndex;
  OrderIndexName_ = indexName;
  AppendDistinctKeyToSort();
}

// Key names that match no own column stay in DistinctKey_ but not in DistinctColumnNos_. This call
// can turn DISTINCT on but never off.
void TTarnexAO::SetDistinct(const std::string& key) {
  DistinctKey_ = key;
  DistinctColumnNos_.clear();
  std::vector<int32_t> found;
  for (const std::string& name : SplitNames(key)) {
    found.clear();
    FindOwnColumns(name, "", false, found);
    if (!found.empty()) DistinctColumnNos_.push_back(found.front());
  }
  Distinct_ = Distinct_ || !key.empty();
  AppendDistinctKeyToSort();
}

// The four sort vectors are parallel and must always change together.
void TTarnexAO::ClearSort() {
  SortColumns_.clear();
  SortDirections_.clear();
  SortCaseModes_.clear();
  SortColumnNos_.clear();
}

void TTarnexAO::AddSortColumn(int32_t columnNo, bool descending, bool caseInsensitive) {
  SortColumns_.push_back(NameKey(Columns[static_cast<size_t>(columnNo)].Name));
  SortDirections_.push_back(descending ? "DESC" : "ASC");
  SortCaseModes_.push_back(caseInsensitive ? "NO_CASE" : "CASE");
  SortColumnNos_.push_back(columnNo);
}

// Makes every indexable distinct column part of the sort key, so the sort index can detect
// duplicates. Each is appended ascending and case-sensitive after the requested order. A column
// already sorted, by number or by a name not yet resolved, is not added twice. Without column
// numbers, the key's names are appended by name instead.
void TTarnexAO::AppendDistinctKeyToSort() {
  if (!DistinctColumnNos_.empty()) {
    // The selected columns themselves: two of one name are two key columns.
    for (int32_t c : DistinctColumnNos_) {
      if (!IsKeyFieldType(Columns[static_cast<size_t>(c)].FieldType)) continue;  // no index holds it
      bool sorted = false;
      for (size_t i = 0; i < SortColumns_.size() && !sorted; ++i)
        sorted = SortColumnNos_[i] == c ||
                 (SortColumnNos_[i] < 0 && SameName(SortColumns_[i], Columns[static_cast<size_t>(c)].Name));
      if (!sorted) AddSortColumn(c, false, false);
    }
    return;
  }
  for (const std::string& name : SplitNames(DistinctKey_)) {
    if (InNames(SortColumns_, name)) continue;
    SortColumns_.push_back(NameKey(name));
    SortDirections_.push_back("ASC");
    SortCaseModes_.push_back("CASE");
    SortColumnNos_.push_back(-1);
  }
}

// Turns each sort entry into a column number. An entry given as a name prefers a visible column,
// then any column, skipping columns already chosen. An entry that resolves to a column already
// chosen is erased from all four vectors, and s is not advanced. Each chosen column is unhidden,
// so ResultColumns includes it. A name that matches nothing throws 30195.
std::vector<int32_t> TTarnexAO::SortColumnNumbers() {
  std::vector<int32_t> numbers;
  for (size_t s = 0; s < SortColumns_.size();) {
    int32_t chosen = SortColumnNos_[s];
    // A name alone: a visible column first (ORDER BY and DISTINCT name selected columns), then
    // any column; a name met twice takes the next column of that name.
    for (int pass = 0; pass < 2 && chosen < 0; ++pass)
      for (int32_t i = 0; i < ColumnCount() && chosen < 0; ++i) {
        const TTarnexFieldLink& link = Columns[static_cast<size_t>(i)];
        if (pass == 0 && link.Hidden) continue;
        if (!SameName(link.Name, SortColumns_[s])) continue;
        if (std::find(numbers.begin(), numbers.end(), i) != numbers.end()) continue;
        chosen = i;
      }
    if (chosen < 0) throw ETarnexException(30195, TarnexConsts::SOrderByColumnNotFound, {SortColumns_[s]});
    if (std::find(numbers.begin(), numbers.end(), chosen) != numbers.end()) {  // sorted on already
      SortColumns_.erase(SortColumns_.begin() + static_cast<std::ptrdiff_t>(s));
      SortDirections_.erase(SortDirections_.begin() + static_cast<std::ptrdiff_t>(s));
      SortCaseModes_.erase(SortCaseModes_.begin() + static_cast<std::ptrdiff_t>(s));
      SortColumnNos_.erase(SortColumnNos_.begin() + static_cast<std::ptrdiff_t>(s));
      continue;
    }
    SortColumnNos_[s] = chosen;
    Columns[static_cast<size_t>(chosen)].Hidden = false;
    numbers.push_back(chosen);
    ++s;
  }
  return numbers;
}

// ---------------------------------------------------------------------------------------------
// Materialization
// ---------------------------------------------------------------------------------------------

void TTarnexAO::CheckSelectedColumns(int32_t hiddenCode, int32_t emptyNameCode) const {
  for (int32_t c : SelectedColumns_) {
    const TTarnexFieldLink& link = Columns[static_cast<size_t>(c)];
    if (link.Hidden)
      throw ETarnexException(hiddenCode,
                             "Cannot access hidden field: table name = %s, field name = %s, display name = %s, "
                             "FieldNo = %d",
                             {link.TableName, link.Name, link.DisplayName, c});
    if (link.DisplayName.empty())
      throw ETarnexException(emptyNameCode,
                             "Error - empty field display name, table name = %s, field name = %s, field no = %d",
                             {link.TableName, link.Name, c});
  }
}

// SortColumnNumbers must run first because it unhides sort columns, which ResultColumns then
// includes. CheckSelectedColumns runs after both. An index is built only when there is a sort key.
// Any failure drops the partial result table before rethrowing.
void TTarnexAO::Materialize() {
  const std::vector<int32_t> sortColumns = SortColumnNumbers();
  const std::vector<int32_t> resultColumns = ResultColumns();
  CheckSelectedColumns(10312, 11499);
  try {
    CreateResultTable(resultColumns, sortColumns, !sortColumns.empty());
    // Index-based DISTINCT switches to the sort index before any row is copied, since CopyRows
    // tests each filled row with HoldsKey.
    if (HasDistinct() && !DistinctByValue()) Result_.SwitchToSortIndex(11388);
    CopyRows(resultColumns);
    KeepResultWindow(resultColumns);
    FinishResult(resultColumns);
  } catch (...) {
    FreeResultTable();
    throw;
  }
}

// Walks the operator's own rows. counter numbers every produced row, so the FirstRow_ skip happens
// before the filter. Duplicates are dropped before posting, and copying stops after RowCount_
// posted rows. For example, with FirstRow_ 3 and RowCount_ 2, rows 1 and 2 are skipped, then the
// first two later rows passing the filter and distinct test are posted.
void TTarnexAO::CopyRows(const std::vector<int32_t>& resultColumns) {
  const bool distinct = HasDistinct();
  const bool byValue = DistinctByValue();
  int64_t counter = 0, copied = 0;
  if (RowCount_ == 0) return;
  for (First(); !Eof(); Next()) {
    CheckProgress();
    ++counter;
    if (FirstRow_ > 0 && counter < FirstRow_) continue;
    if (Filter_ != nullptr && !Filter_->IsTrue()) continue;
    FillResultRow(resultColumns);
    if (distinct && (byValue ? RowSeenByValue(resultColumns) : Result_.HoldsKey())) continue;
    Result_.Post();
    if (RowCount_ > 0 && ++copied >= RowCount_) break;
  }
}

// The table has one field per result column, in order, named by the column's name. Each sort
// column is mapped to its position in resultColumns and must be present there, which
// SortColumnNumbers ensures by unhiding it. For example, resultColumns [0, 2, 5] and sort column 5
// give sort field 2. The copy plans are cleared because the field layout changes.
void TTarnexAO::CreateResultTable(const std::vector<int32_t>& resultColumns, const std::vector<int32_t>& sortColumns,
                                  bool withIndex) {
  std::vector<TTarnexAOResultField> fields;
  for (int32_t c : resultColumns) {
    const TTarnexFieldLink& link = Columns[static_cast<size_t>(c)];
    fields.push_back({link.Name, link.FieldType, link.Size});
  }
  std::vector<TTarnexAOResultSortField> sort;
  if (withIndex)
    for (size_t i = 0; i < sortColumns.size(); ++i) {
      const auto at = std::find(resultColumns.begin(), resultColumns.end(), sortColumns[i]);
      sort.push_back({static_cast<int32_t>(at - resultColumns.begin()), SortDirections_[i] == "DESC",
                      SortCaseModes_[i] == "NO_CASE"});
    }
  CopyPlan_.clear();
  Result_.Create(SessionName_, fields, sort);
}

// Decides whether a column can be copied as raw bytes. A column of a direct input is followed one
// level down. NullSide remembers which outer-join flag to test at copy time. A direct copy needs
// the source to be a materialized table with the column in range, the same data type and memory
// size as the target, and no BLOB type. Otherwise the plan falls back to GetColumnValue. Link,
// LinkDataSet and LinkColumnNo record the link's state so FillResultRow can notice a change.
TTarnexAO::TFieldCopy TTarnexAO::PlanFieldCopy(int32_t columnNo, const TTarnexFieldDef& target) {
  TFieldCopy plan;
  const TTarnexFieldLink* link = &Columns[static_cast<size_t>(columnNo)];
  plan.Link = link;
  plan.LinkDataSet = link->SourceDataSet;
  plan.LinkColumnNo = link->SourceColumnNo;
  // A column of this operator's input (one level down) reads that input's table unless this
  // row is the input's null side.
  if (link->SourceDataSet == nullptr && !link->IsExpression && !AggregatesOnly_ && link->SourceOperator != nullptr &&
      link->SourceOperator != this && (link->SourceOperator == LeftInput_.get() || link->SourceOperator == RightInput_.get())) {
    plan.NullSide = link->SourceOperator == LeftInput_.get() ? &LeftSideNull_ : &RightSideNull_;
    link = &link->SourceOperator->Columns[static_cast<size_t>(link->SourceColumnNo)];
  }
  if (link->SourceDataSet == nullptr || link->IsExpression || link->SourceDataSet->Cursor() == nullptr) return plan;
  TTarnexLocalCursor* source = link->SourceDataSet->Cursor();
  if (link->SourceColumnNo < 0 || link->SourceColumnNo >= source->FieldDefs->Count()) return plan;
  const TTarnexFieldDef& field = *source->FieldDefs->Items(link->SourceColumnNo);
  if (field.DataType != target.DataType || field.MemoryDataSize != target.MemoryDataSize ||
      IsBLOBDataType(field.DataType))
    return plan;
  plan.Direct = true;
  plan.Source = source;
  plan.SourceFieldNo = link->SourceColumnNo;
  plan.SourceOffset = field.MemoryOffset;
  plan.TargetOffset = target.MemoryOffset;
  plan.Size = field.MemoryDataSize;
  return plan;
}

void TTarnexAO::FillResultRow(const std::vector<int32_t>& resultColumns) {
  TTarnexLocalCursor* cursor = Result_.Cursor();
  uint8_t* record = cursor->RecordBuffer;
  cursor->InitRecordBuffer(record, false);
  // Plans are built once per result table: CreateResultTable clears them, so the size test fails
  // on the first row.
  if (CopyPlan_.size() != resultColumns.size()) {
    CopyPlan_.clear();
    for (size_t i = 0; i < resultColumns.size(); ++i)
      CopyPlan_.push_back(PlanFieldCopy(resultColumns[i], *cursor->FieldDefs->Items(static_cast<int32_t>(i))));
  }
  for (size_t i = 0; i < resultColumns.size(); ++i) {
    TFieldCopy& plan = CopyPlan_[i];
    // A union switches its columns to its other input: plan such a column again.
    if (plan.Link->SourceDataSet != plan.LinkDataSet || plan.Link->SourceColumnNo != plan.LinkColumnNo)
      plan = PlanFieldCopy(resultColumns[i], *cursor->FieldDefs->Items(static_cast<int32_t>(i)));
    if (plan.Direct) {
      // The same storage type and width: the field's bytes as they are.
      const uint8_t* source = plan.Source->RecordBuffer;
      if ((plan.NullSide != nullptr && *plan.NullSide) || source == nullptr ||
          GetNullFlag(source, plan.SourceFieldNo))
        continue;  // the initialized record holds a null
      // Raw copy of the field bytes, after which the field's null flag is cleared.
      std::memcpy(record + plan.TargetOffset, source + plan.SourceOffset, static_cast<size_t>(plan.Size));
      SetNullFlag(record, static_cast<int32_t>(i), false);
      continue;
    }
    GetColumnValue(Scratch_, resultColumns[i]);
    cursor->SetFieldValue(Scratch_, static_cast<int32_t>(i), record, true);
  }
  // Releases whatever value the last column left in the shared variant.
  Scratch_.Clear(TTarnexDataType::Unknown);
}

// Builds a byte image of the row's distinct columns. Each column contributes a null/non-null
// marker byte, then its value. A fixed-width field adds its record bytes. A BLOB adds a 4-byte
// size and then its data, so split points between values cannot collide. For example, a non-null
// 4-byte integer followed by a null column gives 1+4+1 = 6 bytes. Result_.SeenBefore then decides
// from that image. Every distinct column must be among resultColumns.
bool TTarnexAO::RowSeenByValue(const std::vector<int32_t>& resultColumns) {
  TTarnexLocalCursor* cursor = Result_.Cursor();
  const TTarnexFieldDefs& fields = *cursor->FieldDefs;
  std::string& image = RowImage_;
  image.clear();
  for (int32_t c : DistinctColumnNos_) {
    const auto at = std::find(resultColumns.begin(), resultColumns.end(), c);
    const int32_t fieldNo = static_cast<int32_t>(at - resultColumns.begin());
    const TTarnexFieldDef& field = *fields.Items(fieldNo);
    if (IsBLOBDataType(field.DataType)) {
      // A large object's whole value, as the column gives it.
      GetColumnValue(Scratch_, c);
      const bool null = Scratch_.IsNull();
      image.push_back(null ? '\0' : '\1');
      if (!null) {
        const int32_t size = Scratch_.Size();
        image.append(reinterpret_cast<const char*>(&size), sizeof size);
        image.append(static_cast<const char*>(Scratch_.Data()), static_cast<size_t>(size));
      }
      Scratch_.Clear(TTarnexDataType::Unknown);
      continue;
    }
    const bool null = GetNullFlag(cursor->RecordBuffer, fieldNo);
    image.push_back(null ? '\0' : '\1');
    if (!null)
      image.append(reinterpret_cast<const char*>(cursor->RecordBuffer) + field.MemoryOffset,
                       static_cast<size_t>(field.MemoryDataSize));
  }
  return Result_.SeenBefore(image);
}

// Rebuilds the result so it holds only the window rows. The sorted table is released from Result_
// and read in sort-index order when UseIndex_ is set. A fresh unindexed table with the same fields
// is created, WindowOffset_ rows are skipped, and up to WindowCount_ are copied field by field.
// For example, offset 10 and count 5 keep sorted rows 11 to 15. The old table is dropped on both
// paths.
void TTarnexAO::KeepResultWindow(const std::vector<int32_t>& resultColumns) {
  if (!HasResultWindow()) return;
  const std::string sortIndex = Result_.SortIndexName();
  std::unique_ptr<TTarnexTable> ordered = Result_.Release();
  try {
    TTarnexLocalCursor* source = ordered->Cursor();
    if (!sortIndex.empty() && UseIndex_) source->SetIndexName(sortIndex);
    source->InvalidateRecordSet();
    CreateResultTable(resultColumns, {}, false);
    TTarnexLocalCursor* target = Result_.Cursor();
    const int32_t fieldCount = target->FieldDefs->Count();
    int64_t skipped = 0, kept = 0;
    source->SetBOF();
    while ((WindowCount_ < 0 || kept < WindowCount_) &&
           source->GetRecord(TNavigationDirection::Next) == TNavigationResult::Found) {
      CheckProgress();
      if (skipped < WindowOffset_) {
        ++skipped;
        continue;
      }
      target->InitRecordBuffer(target->RecordBuffer, false);
      for (int32_t i = 0; i < fieldCount; ++i) {
        source->GetFieldValue(Scratch_, i, false, true);
        target->SetFieldValue(Scratch_, i, target->RecordBuffer, true);
      }
      Result_.Post();
      ++kept;
    }
    Scratch_.Clear(TTarnexDataType::Unknown);
  } catch (...) {
    TTarnexAOResult::DropTable(*ordered, true);
    throw;
  }
  TTarnexAOResult::DropTable(*ordered, true);
}

void TTarnexAO::FinishResult(const std::vector<int32_t>& resultColumns) {
  TTarnexLocalCursor* cursor = Result_.Cursor();
  // Rows are presented in sort-index order only when a sort was asked for, with UseIndex_ set and
  // an index present. Otherwise any index is removed.
  if (!SortColumns_.empty() && UseIndex_ && !Result_.SortIndexName().empty()) Result_.SwitchToSortIndex(11385);
  else if (cursor->HasIndex()) cursor->SetIndexName("");
  cursor->InvalidateRecordSet();
  // The projection exposes the selected columns in select-list order under their display names.
  // Each is looked up by its position in resultColumns, where every selected column is present
  // since it is visible.
  if (!SelectedColumns_.empty()) {
    std::vector<std::string> names, displayNames;
    for (int32_t c : SelectedColumns_) {
      const auto at = std::find(resultColumns.begin(), resultColumns.end(), c);
      names.push_back(Result_.FieldNames()[static_cast<size_t>(at - resultColumns.begin())]);
      displayNames.push_back(Columns[static_cast<size_t>(c)].DisplayName);
    }
    cursor->SetProjection(names, displayNames);
  }
  RedirectToResult(resultColumns);
  Result_.ForgetRows();
  CopyPlan_.clear();
  ReleaseInputs();
  // Limits are reset to "no limit" so a later pass copies every row. ResultEof_ stays true until
  // GoFirst is called.
  RowCount_ = -1;
  FirstRow_ = -1;
  Materialized_ = true;
  ResultEof_ = true;
}

// Every link is detached from inputs and operators. A column carried into the table reads table
// field i, and other columns get no source, so GetColumnValue gives null for them. This must
// happen before ReleaseInputs destroys the operators the links pointed to.
void TTarnexAO::RedirectToResult(const std::vector<int32_t>& resultColumns) {
  for (TTarnexFieldLink& link : Columns) {
    link.SourceDataSet = nullptr;
    link.SourceOperator = nullptr;
    link.SourceColumnNo = -1;
  }
  for (size_t i = 0; i < resultColumns.size(); ++i) {
    TTarnexFieldLink& link = Columns[static_cast<size_t>(resultColumns[i])];
    link.SourceDataSet = Result_.Table();
    link.SourceColumnNo = static_cast<int32_t>(i);
  }
}

// Ends the inputs' use and destroys them. From then on, BeginUse, EndUse and SetProgress stop at
// this operator.
void TTarnexAO::ReleaseInputs() {
  if (LeftInput_ != nullptr) LeftInput_->EndUse();
  if (RightInput_ != nullptr) RightInput_->EndUse();
  LeftInput_.reset();
  RightInput_.reset();
}
