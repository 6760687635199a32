// Relational operators: a SELECT runs as a tree of them. Each operator produces rows of named
// columns; every operator but a table operator that can serve its base table directly copies
// its rows into a result table (a temporary table of "TEMP", TarnexRelationalAlgebraResult.h)
// and is read through that table afterwards. Ordering and duplicate removal use one index of
// the result table. This header holds the base class and its column record; the operators
// derive from it:
//
//   operator            carries and owns                          produces
//   TTarnexAOTable      the open base table (owned)               the base table's rows
//   TTarnexAOJoin       both inputs, the probe on the inner       left columns, then right ones;
//                       input, the match condition (outer ON)     null sides of outer joins
//   TTarnexAOGroupBy    its input (ordered by the group columns)  one row per group
//   TTarnexAOUnion      both inputs (result tables read directly) UNION / INTERSECT / EXCEPT rows
//   TTarnexAOSQLTopRowCount  its input (a table operator)         the input's rows, limited
//
// Every operator carries, from the statement: its filter (owned), select list, sort lists,
// DISTINCT, TOP limits and a LIMIT window. Invariants, for every operator:
//  - Columns holds every column it can produce; the visible ones (not Hidden) are exactly the
//    columns of its result table, in column order; a column any part of the query reads (the
//    select list, a filter, an aggregate, a sort, a join key) is made visible in the operator
//    that produces it and in every operator between, before that operator is executed.
//  - Before Materialize, links read their source operator (an input, owned by this operator)
//    or the base table; after it, visible links read the result table and the inputs are gone.
//  - SelectedColumns_ are visible, in select-list order; the result cursor's projection shows
//    exactly them under their display names. DistinctColumnNos_ are selected columns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/TarnexTypesRoutines.h"
#include "engine/access/TarnexVariant.h"
#include "engine/sql/TarnexExpressionsOperator.h"
#include "engine/sql/TarnexRelationalAlgebraResult.h"
#include "engine/sql/TarnexSQLProgress.h"

class TTarnexExpression;   // TarnexExpressions.h
class TTarnexTable;        // the table component (TarnexMain.h)
class TTarnexLocalCursor;  // TarnexLocalEngine.h
class TTarnexFieldDef;     // TarnexBaseDefs.h
class TTarnexAO;
struct TTarnexSelectListItem;  // TarnexSQLSelectList.h

// One column of an operator.
struct TTarnexFieldLink {
  TTarnexFieldLink();
  ~TTarnexFieldLink();
  TTarnexFieldLink(TTarnexFieldLink&&) noexcept;
  TTarnexFieldLink& operator=(TTarnexFieldLink&&) noexcept;
  // A copy of everything but the expression (a column selected twice shares its source).
  TTarnexFieldLink CopyWithoutExpression() const;

  std::string Name;         // the column's name
  std::string DisplayName;  // the name the result shows; empty until selected
  std::string SourceName;   // the name of the column it reads in its source
  std::string TableName;    // qualifiers it answers to: the base table's name
  std::string Alias;        //   and its alias
  TTarnexFieldType FieldType = TTarnexFieldType::Unknown;
  int32_t Precision = 0;
  int32_t Size = 0;
  bool Required = false;    // copied from the column definition (not null)
  // The source: an input operator (not owned) or a data set (not owned: the operator's base
  // table or result table), and the column's number there (the operator's column number, or
  // the field's number in the table's FieldDefs).
  TTarnexAO* SourceOperator = nullptr;
  TTarnexTable* SourceDataSet = nullptr;
  int32_t SourceColumnNo = -1;
  bool Hidden = true;        // not part of the result (not selected, not needed for ordering)
  bool IsExpression = false; // a computed column
  bool IsAggregate = false;  // its expression holds an aggregate
  std::unique_ptr<TTarnexExpression> Expression;  // owned; computed columns only
};

// The base of every relational operator. Column numbers are positions in Columns.
class TTarnexAO : public TTarnexExprOperatorSource {
public:
  TTarnexAO();
  // Frees the result table (a temporary one is dropped), the columns' expressions, the filter
  // and any remaining inputs. Errors while dropping are swallowed.
  ~TTarnexAO() override;
  TTarnexAO(const TTarnexAO&) = delete;
  TTarnexAO& operator=(const TTarnexAO&) = delete;

  // --- virtual operations, in slot order ---

  // Row production before materialization. Base: nothing, nothing, true (no rows), 0.
  virtual void First();
  virtual void Next();
  virtual bool Eof();
  virtual int64_t RecordCount();
  // Navigation for consumers: the result table once materialized, else the four above.
  virtual void GoFirst();
  virtual void GoNext();
  virtual bool IsEof();
  virtual int64_t GetRecordCount();
  // Copies the rows into the result table and reads through it from then on:
  //  1. the result columns are the visible ones, in column order, named uniquely ("name",
  //     "name_1", ...), auto-increment types made plain; a selected column that is hidden is
  //     10312 "Cannot access hidden field: ...", one without a display name 11499;
  //  2. the table is a new temporary table "TEMPORARY_TABLE_<n>" of "TEMP"; with sort lists
  //     it gets the index "TEMPORARY_TABLE_INDEX_<n>" over them (their directions and case
  //     modes); with DISTINCT told by that index it is made current (any other index count is
  //     11388 "Invalid index count = %d");
  //  3. rows are read with First / Next / Eof: a counter from 1 per row; the copy stops once
  //     the row limit is reached, skips rows counted below the first-row number, rows the
  //     filter does not accept and (DISTINCT) rows whose distinct values were copied already
  //     (by the index's key, or by whole value, see DistinctByValue);
  //  4. with a LIMIT window the table is replaced by one of the window's rows, in order;
  //  5. afterwards: the sort index current when asked (11385 for another index count), the
  //     selected columns as the cursor's projection under their display names, the columns
  //     redirected to the result table, the inputs freed, the limits cleared.
  // A failure drops the result table.
  virtual void Materialize();
  // Records topLevel, binds the filter to this operator (which marks the input columns it
  // reads), executes both inputs (not top level), binds the filter again to the executed
  // inputs, builds a sort over all visible columns when asked (SetSortAllVisible), and
  // materializes.
  virtual void Execute(bool topLevel);
  // Selects the columns of items (empty: every column) in order; expression items become new
  // computed columns (their expressions move into this operator and are bound to it). Errors:
  // 10305 "Cannot find field %s" for a column matching nothing.
  virtual void SetSelectList(std::vector<TTarnexSelectListItem>& items, bool distinct);
  // Ignoring case, a column matches when its name ("*": any) is name and, with a qualifier,
  // its table name or alias is qualifier; without a qualifier its display name may be name. Inputs are searched first (which
  // marks their base columns when mark), then this operator's own columns.
  // OUT columnNos: the matching numbers of this operator, each once. Returns their count.
  int32_t FindColumns(const std::string& name, const std::string& qualifier, bool mark,
                      std::vector<int32_t>& columnNos) override;
  // FindColumns without the computed columns (select-list expressions and their repeats): an
  // aggregate's argument reads the group's input rows, so `sum(id) as id` leaves `id` the
  // input column there, and a condition on `x` in `select -x as x` reads the column x.
  int32_t FindInputColumns(const std::string& name, const std::string& qualifier, bool mark,
                           std::vector<int32_t>& columnNos) override;
  // Applied to both inputs (a table operator counts a use of a table kept outside memory).
  virtual void BeginUse();
  virtual void EndUse();
  // The progress object this operator and its inputs ask between rows (not owned; nil: never
  // stopped). Set on the root once the tree is built.
  void SetProgress(TTarnexSQLProgress* progress);

  // --- what expressions bound to this operator read ---

  // OUT value: column columnNo of the current row: a computed column evaluates its expression,
  // a column of an input reads that input's current row (null on the null side of an outer
  // join row), a column of a table reads the table's current record. The value may borrow from
  // the source until the row moves. 10307 "Invalid field number - FieldNo = %d, FieldCount = %d".
  void GetColumnValue(TTarnexVariant& value, int32_t columnNo) override;
  void GetColumnInfo(int32_t columnNo, TTarnexExprColumnInfo& info) override;
  TTarnexExprOperatorSource* LeftInput() override { return LeftInput_.get(); }
  TTarnexExprOperatorSource* RightInput() override { return RightInput_.get(); }
  TTarnexExprJoinKind JoinKind() override { return TTarnexExprJoinKind::None; }
  TTarnexExpression* Filter() override { return Filter_.get(); }
  void SetFilter(std::unique_ptr<TTarnexExpression> filter) override;
  std::unique_ptr<TTarnexExprDistinctValues> CreateDistinctValues(TTarnexFieldType fieldType,
                                                                  int32_t size) override;

  // --- set by the statement ---

  // The result name of column columnNo (10307 outside the columns).
  std::string GetColumnName(int32_t columnNo) const;
  // The name of the n-th selected column, 1-based: 11395 "Invalid column number in ORDER BY
  // clause = %d" outside 1 .. the number of selected columns.
  std::string GetSelectedColumnName(int32_t n) const;
  // firstRow: the first input row copied (1-based, -1 none); rowCount: rows at most (-1 none).
  void SetLimits(int64_t firstRow, int64_t rowCount);
  // The sort lists from ';'-separated column names: each DESC when in descColumns, NO_CASE
  // when in caseInsColumns; then the distinct key's missing columns, ASC and CASE.
  void SetOrder(const std::string& columns, const std::string& descColumns, bool useIndex,
                const std::string& indexName, const std::string& caseInsColumns);
  // The sort lists from column numbers (10307 outside the columns), each descending /
  // case-insensitive as the flags at its position say; then the distinct key's missing
  // columns. Two columns of one name stay two sort columns.
  void SetOrderColumns(const std::vector<int32_t>& columns, const std::vector<bool>& descending,
                       const std::vector<bool>& caseInsensitive, bool useIndex, const std::string& indexName);
  // The finished result, in its order, keeps only rows offset + 1 .. offset + count (offset
  // -1 or 0: from the first; count -1: all the rest). Unlike SetLimits this cuts after sorting.
  void SetResultWindow(int64_t offset, int64_t count);
  // key: ';'-separated column names whose values make a row distinct ("" = none).
  void SetDistinct(const std::string& key);
  // Execute builds a sort over all visible columns (the looked-up side of INTERSECT/EXCEPT).
  void SetSortAllVisible(bool value) { SortAllVisible_ = value; }
  // The session the operator's tables are opened in ("" = the default session).
  void SetSessionName(const std::string& value) { SessionName_ = value; }
  const std::string& SessionName() const { return SessionName_; }

  // --- state ---

  int32_t ColumnCount() const { return static_cast<int32_t>(Columns.size()); }
  bool Materialized() const { return Materialized_; }
  bool IsTableOperator() const { return IsTableOperator_; }
  // The table rows are read from once executed: the result table, or (a table operator that
  // serves directly) its base table. Nil before.
  virtual TTarnexTable* OutputTable() const { return Result_.Table(); }
  // The cursor of OutputTable (nil when none).
  TTarnexLocalCursor* OutputCursor() const;
  TTarnexAO* Left() const { return LeftInput_.get(); }
  TTarnexAO* Right() const { return RightInput_.get(); }
  const std::vector<int32_t>& SelectedColumns() const { return SelectedColumns_; }
  const std::vector<std::string>& SortColumns() const { return SortColumns_; }

  std::vector<TTarnexFieldLink> Columns;  // the columns, in column order

  // Steps the output cursor back one record (the group-by leaves its input on a group's last
  // row). Base: the output table's cursor.
  virtual void StepBack();

protected:
  // A hidden column reading column columnNo of input (not owned), named as there.
  static TTarnexFieldLink LinkToInput(TTarnexAO* input, int32_t columnNo);
  // Takes input as the left input (owned) with one hidden column reading each of its columns.
  void TakeInput(std::unique_ptr<TTarnexAO> input);
  // Moves the result cursor: first / next record; sets ResultEof_.
  void ResultFirst();
  void ResultNext();
  // The visible columns in column order (selected ones and those made visible by a search).
  std::vector<int32_t> VisibleColumns() const;
  // The visible columns, the first column made visible when there is none (a result table
  // needs one).
  std::vector<int32_t> ResultColumns();
  // The columns of the sort lists, in list order, made visible (an entry known by name alone
  // takes the first column of that name not taken yet); an entry naming a column sorted on
  // already leaves the lists; 30195 for a name no column has.
  std::vector<int32_t> SortColumnNumbers();
  // The sort lists over every visible column of an indexable type, ascending, case-sensitive.
  void SortOverVisibleColumns();
  // Selects column columnNo (a copy of its link when it is already selected) under pseudonym,
  // else the name as written when it is the column's name ignoring case, else its name.
  void SelectColumn(int32_t columnNo, const std::string& pseudonym, const std::string& written);
  // A new computed column of the item's expression (moved into the column, bound here).
  void AddComputedColumn(TTarnexSelectListItem& item);
  // Appends the distinct key's columns that the sort lists lack, ascending and case-sensitive.
  void AppendDistinctKeyToSort();
  void ClearSort();
  // Appends column columnNo to the sort lists.
  void AddSortColumn(int32_t columnNo, bool descending, bool caseInsensitive);
  // Every selected column is visible and has a display name, else the two messages.
  void CheckSelectedColumns(int32_t hiddenCode, int32_t emptyNameCode) const;
  // The copy loop of Materialize: limits, filter, duplicates.
  void CopyRows(const std::vector<int32_t>& resultColumns);
  // The result table for resultColumns (unique names) with the sort index over sortColumns
  // when withIndex, created and opened in Result_ (a new temporary table of "TEMP").
  void CreateResultTable(const std::vector<int32_t>& resultColumns, const std::vector<int32_t>& sortColumns,
                         bool withIndex);
  // How one result field is filled: the source field's bytes copied as they are (the same
  // storage type and width, read from a table's current record), or the column's value.
  struct TFieldCopy {
    const TTarnexFieldLink* Link = nullptr;  // not owned: the column planned for
    TTarnexTable* LinkDataSet = nullptr;     // not owned: its source when planned (a union switches it)
    int32_t LinkColumnNo = -1;
    bool Direct = false;                     // copy the bytes
    const bool* NullSide = nullptr;          // not owned: true while the column's input is the null side
    TTarnexLocalCursor* Source = nullptr;    // not owned: the cursor whose record holds the field
    int32_t SourceFieldNo = -1;
    int32_t SourceOffset = 0;
    int32_t TargetOffset = 0;
    int32_t Size = 0;
  };
  TFieldCopy PlanFieldCopy(int32_t columnNo, const TTarnexFieldDef& target);
  // The result cursor's record buffer takes the current row's values of resultColumns.
  void FillResultRow(const std::vector<int32_t>& resultColumns);
  // A DISTINCT select list (or union) is set: DistinctColumnNos_ holds its columns.
  bool HasDistinct() const { return !DistinctColumnNos_.empty(); }
  // Rows are told apart by the whole values of the distinct columns rather than by the sort
  // index: a distinct column no index can hold (a large object), or a sort column that is not
  // one of them (ORDER BY a column not selected).
  bool DistinctByValue() const;
  // Whether a row with the filled row's distinct values (large objects read whole) was copied
  // already; remembers them when not. resultColumns: the result's columns, as CopyRows has them.
  bool RowSeenByValue(const std::vector<int32_t>& resultColumns);
  // With a result window: the result table replaced by a new one holding only the window's
  // rows, read in the result's order (its sort index when it is read through it).
  void KeepResultWindow(const std::vector<int32_t>& resultColumns);
  bool HasResultWindow() const { return WindowOffset_ > 0 || WindowCount_ >= 0; }
  // After copying: the sort index made current when asked, the projection of the selected
  // columns, the links redirected to the result table, the inputs freed, the limits cleared.
  void FinishResult(const std::vector<int32_t>& resultColumns);
  // Every column reads the result table (visible ones) or nothing (the others).
  void RedirectToResult(const std::vector<int32_t>& resultColumns);
  // Ends the inputs' use and frees them (a join first takes its probe off its inner input).
  virtual void ReleaseInputs();
  // Drops the result table (closing it and, when temporary, deleting it); errors swallowed.
  void FreeResultTable() noexcept;
  // Raises 10307 for a number outside the columns.
  void CheckColumnNo(int32_t columnNo) const;
  // Whether columns a and b read the same thing (one is a copy of the other for a column
  // selected twice).
  bool SameSource(int32_t a, int32_t b) const;
  // Own-column search of FindColumns: a repeated column counts once (the first).
  void FindOwnColumns(const std::string& name, const std::string& qualifier, bool mark,
                      std::vector<int32_t>& columnNos);

  // Raises 30400 when the progress object asks to stop; called once per row an operator reads.
  void CheckProgress() { CheckSQLProgress(Progress_); }

  std::unique_ptr<TTarnexAO> LeftInput_;   // owned; freed once materialized
  std::unique_ptr<TTarnexAO> RightInput_;  // owned; freed once materialized
  std::unique_ptr<TTarnexExpression> Filter_;  // owned; WHERE / ON / HAVING parts of this operator
  TTarnexAOResult Result_;  // owns the result table once materialized (and while copying)
  TTarnexSQLProgress* Progress_ = nullptr;     // not owned; see SetProgress
  bool Materialized_ = false;
  bool ResultEof_ = true;           // the result cursor is past its last record
  std::vector<int32_t> SelectedColumns_;  // column numbers in select-list order; empty = all visible
  int64_t RowCount_ = -1;  // rows at most; -1 none
  int64_t FirstRow_ = -1;  // first input row copied (1-based); -1 none
  int64_t WindowOffset_ = -1;  // result rows skipped after sorting (LIMIT's OFFSET); -1 none
  int64_t WindowCount_ = -1;   // result rows kept after sorting (LIMIT); -1 all
  std::vector<std::string> SortColumns_;     // upper-cased column names
  std::vector<std::string> SortDirections_;  // "ASC" / "DESC"
  std::vector<std::string> SortCaseModes_;   // "CASE" / "NO_CASE"
  std::vector<int32_t> SortColumnNos_;       // the column of each sort entry; -1 = by its name
  std::vector<int32_t> DistinctColumnNos_;   // the columns whose values make a row distinct (each once)
  bool UseIndex_ = false;        // the result is read through its sort index
  std::string OrderIndexName_;   // ORDER BY INDEX name (kept; the rows keep their order)
  bool Distinct_ = false;
  std::string DistinctKey_;      // ';'-separated names of the distinct columns an index can hold
  bool IsTableOperator_ = false;
  bool TopLevel_ = false;
  bool HasAggregates_ = false;
  bool AggregatesOnly_ = false;  // a group-by over empty input: only aggregates have values
  bool LeftSideNull_ = false;    // the current row of an outer join has no left row
  bool RightSideNull_ = false;   // ... no right row
  bool SortAllVisible_ = false;
  std::string SessionName_;
  std::string RowImage_;  // the distinct values of the row being copied, as bytes
  std::vector<TFieldCopy> CopyPlan_;  // how each result field is filled (made with the first row)
  TTarnexVariant Scratch_;     // owned: a column value on its way into the result table
};

// The message of a missing column of a join, a group-by or a union: both raise it with their
// own native code.
[[noreturn]] void RaiseInvalidJoinField(int32_t code, const std::string& qualifier, const std::string& name,
                                        int32_t position, int32_t matches);

// Raises the refusal the cursor's last edit left in StatusText, with the native code the text
// carries.
[[noreturn]] void RaiseCursorStatus(const TTarnexLocalCursor& cursor);
