// The table component: a data set bound to one named table, with its definitions, the table
// operations (create, delete, empty, rename, indexes, import, restructure), index switching, key
// search, ranges and master-detail links.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/client/TarnexMainDataSet.h"
#include "engine/client/TarnexMainFieldDefs.h"
#include "platform/db/DBSource.h"

class TTarnexConstraintDefs;
class TTarnexDatabase;
class TTarnexFieldDefs;
class TTarnexIndexDefs;
class TTarnexScopedBlock;

// What a long table operation reports progress of.
enum class TTarnexTableOperation : uint8_t {
  tbopImport, tbopExport, tbopCopy, tbopRestructure, tbopRepair, tbopBatchAppend, tbopBatchUpdate,
  tbopBatchAppendUpdate, tbopBatchCopy, tbopBatchDelete,
};
// Progress of a table operation: sender, percent done, the operation; abort (false on entry)
// set true stops it.
using TTarnexTableProgress =
    std::function<void(TComponent& sender, double percentDone, TTarnexTableOperation operation, bool& abort)>;


// Key buffers of a table: the search key, the two range bounds, the two bounds applied to the
// cursor and a spare copy taken while one is being edited.
enum class TTarnexKeyIndex : uint8_t { Lookup, RangeStart, RangeEnd, AppliedRangeStart, AppliedRangeEnd, Save };

// A data set over one named table: definitions, table operations, index switching, key search,
// ranges and master-detail links. Table operations (CreateTable ... RestructureTable) need the
// table closed (the platform's open check) and run on a private cursor made for the call, which
// is freed, and the database reference released, on every path.
class TTarnexTable : public TTarnexDataSet {
public:
  // TableName "Table" and a random number.
  explicit TTarnexTable(TComponent* owner = nullptr);
  ~TTarnexTable() override;  // Destroying; clears this table from batch-move components

  // --- published properties ---
  TIndexDefs& IndexDefs() { return IndexDefs_; }
  // The current index by its key fields (separated by ';'); setting one clears IndexName.
  const std::string& IndexFieldNames() const { return IndexFieldNames_; }
  void SetIndexFieldNames(const std::string& value);
  // The current index by name (empty = the table's natural order); setting one clears
  // IndexFieldNames. On an open table: browse mode first, 10325 "Cannot find index %s" for an
  // unknown name; the current record stays current.
  const std::string& IndexName() const { return IndexName_; }
  void SetIndexName(const std::string& value);
  const std::string& TableName() const { return TableName_; }
  void SetTableName(const std::string& value);  // only while closed
  bool Exclusive() const { return Exclusive_; }
  void SetExclusive(bool value);  // only while closed
  // Whether the database holds a table of this name.
  bool Exists();
  // Master-detail: this table shows the records whose current index's leading key fields equal
  // the master's MasterFields (separated by ';'); "Circular datalinks are not allowed".
  const std::string& MasterFields() const { return MasterLink_.FieldNames(); }
  void SetMasterFields(const std::string& value);
  TDataSource* MasterSource() const { return MasterLink_.DataSource(); }
  void SetMasterSource(TDataSource* value);
  // Growth step, in records, of an in-memory table's storage.
  int32_t MemoryTableAllocBy() const { return MemoryTableAllocBy_; }
  void SetMemoryTableAllocBy(int32_t value) { MemoryTableAllocBy_ = value; }
  TTarnexTableProgress OnProgress;

  // --- table operations ---
  // Refusals before any cursor is made: "Missing TableName property" (CreateTable,
  // DeleteTable), "Error - database is in read only mode" (the first four). A private cursor
  // that cannot be made: "Error - cannot create cursor" (10919 ... 10922).
  void CreateTable();
  void DeleteTable(bool ignoreForeignKeys = false);
  void EmptyTable();
  void RenameTable(const std::string& newName);  // afterwards TableName is newName
  // descFields / caseInsFields: key fields sorting descending / comparing ignoring case.
  void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                const std::string& descFields = "", const std::string& caseInsFields = "");
  void DeleteIndex(const std::string& name);
  // Re-creates this table with source's fields and copies its records; errorLog OUT: every
  // problem, a line each. True when nothing was logged.
  bool ImportTable(TDataSet& source, std::string& errorLog);
  // Re-creates this table in the target shape (RestructureAdvFieldDefs, RestructureIndexDefs,
  // RestructureForeignKeyDefs) keeping every record of the table, field by field by name; the
  // component's Filter, range and master link neither limit the copy nor change. An empty target
  // list keeps what the table has: empty field definitions keep every field with all its
  // settings (required, default, check bounds, autoincrement settings and the sequence's current
  // value, BLOB settings); empty index definitions keep the indexes with their primary and
  // unique keys; empty foreign key definitions keep the table's foreign keys. A null copied
  // stays null even where the field has a default. Any problem logged leaves the original table
  // as it was. errorLog OUT: appended, a line per problem. True when nothing was logged.
  bool RestructureTable(std::string& errorLog);
  TTarnexForeignKeyDefs& ForeignKeyDefs() { return ForeignKeyDefs_; }
  TTarnexAdvFieldDefs& RestructureAdvFieldDefs() { return RestructureAdvFieldDefs_; }
  TIndexDefs& RestructureIndexDefs() { return RestructureIndexDefs_; }
  TTarnexForeignKeyDefs& RestructureForeignKeyDefs() { return RestructureForeignKeyDefs_; }
  // The next RestructureTable builds a table without indexes / without foreign keys when the
  // matching Restructure list is empty (instead of keeping the table's); reset by each call.
  void SetRestructureWithoutIndexes(bool value) { RestructureWithoutIndexes_ = value; }
  void SetRestructureWithoutForeignKeys(bool value) { RestructureWithoutForeignKeys_ = value; }

  // --- key search and ranges ---
  // Editing a key buffer (the set-key state): SetKey / SetRangeStart / SetRangeEnd start from an
  // empty buffer, the Edit... ones from the buffer as it is. Post keeps it, Cancel restores it.
  void SetKey();
  void EditKey();
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  // The buffer being edited (the search key outside the set-key state): the range bound is
  // exclusive; the number of key fields given (0 = all fields of the index).
  bool KeyExclusive();
  void SetKeyExclusive(bool value);
  int32_t KeyFieldCount();
  void SetKeyFieldCount(int32_t value);
  // Goes to the first record whose key equals the search key (GotoNearest: the first not
  // below it); true when found, otherwise nothing moves.
  bool GotoKey();
  void GotoNearest();
  // SetKey, the key fields from values in order (the count given), then GotoKey / GotoNearest.
  bool FindKey(const std::vector<Variant>& keyValues);
  void FindNearest(const std::vector<Variant>& keyValues);
  // Hands both bounds to the cursor when they differ from those applied, then the first record.
  void ApplyRange();
  // No bounds, then the first record.
  void CancelRange();
  // SetRangeStart, values, SetRangeEnd, values, ApplyRange.
  void SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues);

  TDataSource* GetDataSource() override { return MasterLink_.DataSource(); }
  // Re-reads IndexDefs from the open cursor, else from the table when it exists.
  void UpdateIndexDefs() override;

protected:
  void InternalOpen() override;  // "Missing TableName property" first
  void InternalOpenCursor(TTarnexLocalCursor& cursor) override;
  void AfterCursorOpened() override;
  void AfterCursorClosed() override;
  void SetFieldData(TField& field, const void* buffer) override;  // marks the key buffer modified
  void InternalInsert() override;  // a detail record takes the master's link values
  void PostKeyBuffer(bool commit) override;
  void DefChanged(TDefCollection& sender) override;

private:
  // A private cursor for a table operation (TarnexMainTable.cpp): the database attached for it
  // (reason TableOperation), the table's name and flags, read-write and exclusive access.
  class TPrivateCursor;
  // "Error - database is in read only mode" when the database is.
  void CheckDatabaseWritable(TTarnexDatabase& database);
  // The current record stays current in the order of the index now selected.
  void SwitchIndex();
  // Selects the order by index name (byFields false) or by field names; on an open table the
  // order switches at once, and a failed switch keeps the previous selection.
  void SelectIndex(const std::string& name, const std::string& fields, bool byFields);
  // Engine definitions for creating or opening the table.
  std::unique_ptr<TTarnexFieldDefs> BuildFieldDefs(const TTarnexAdvFieldDefs* advanced);
  std::unique_ptr<TTarnexIndexDefs> BuildIndexDefs(const TIndexDefs& source);
  std::unique_ptr<TTarnexConstraintDefs> BuildConstraintDefs(const TTarnexAdvFieldDefs& fields,
                                                             const TIndexDefs& indexes,
                                                             const TTarnexForeignKeyDefs& foreignKeys);
  // The shape RestructureTable builds (TarnexMainTable.cpp).
  struct TRestructureTarget;
  // Fills target from the Restructure... definitions, or from the table itself for each that
  // is empty; 11492 when another table's foreign key refers to this one.
  void ReadRestructureTarget(TRestructureTarget& target);
  // Sets other up beside this table (same session, database, flags and growth step) under
  // tableName, or a free "TEMP_TABLE_" name when tableName is empty.
  void PlaceBeside(TTarnexTable& other, const std::string& tableName) const;
  // Copies every record of the table into work through a component of its own (so nothing of
  // this component's view applies), then gives work's sequences the values target carries.
  // Progress is reported by this component. log OUT: appended, a line per problem.
  void CopyEveryRecord(TTarnexTable& work, const TRestructureTarget& target, std::string& log);
  // With an empty log: work takes this table's name and the original is dropped. The original
  // first steps aside under a free name, so that a failure on the way puts it back whole; work
  // is dropped whenever it does not take the name. log OUT: appended, a line per problem.
  void ReplaceByWorkTable(TTarnexTable& work, std::string& log);
  // CreateTable from explicit definitions (RestructureTable's work table uses its own).
  void CreateTableFrom(const TTarnexAdvFieldDefs* advanced, const TIndexDefs& indexes,
                       const TTarnexForeignKeyDefs& foreignKeys);
  // Makes the index of IndexName / IndexFieldNames the cursor's current one (10325).
  void SelectIndex();
  // Key buffers: the record part of one, its flag bytes.
  uint8_t* KeyBuffer(TTarnexKeyIndex index) const;
  void InitKeyBuffer(TTarnexKeyIndex index);
  void BeginKeyBufferEdit(TTarnexKeyIndex index, bool clear);
  void AssignKeyValues(const std::vector<Variant>& values);
  bool KeySearch(bool nearest);
  // Hands the range bounds to the cursor when they differ from those applied.
  bool ApplyRangeToCursor();
  void ClearAppliedRange();
  // The master's link values as the range, applied (and the first record when move).
  void ApplyMasterRange(bool move);
  void MasterChanged();
  void MasterDisabled();
  void FreeKeyBuffers();
  // IndexDefs := the engine index list defs (nil: left as it is), marked up to date.
  void TakeIndexDefs(const TTarnexIndexDefs* defs);

  TIndexDefs IndexDefs_{this};                   // owned
  TIndexDefs RestructureIndexDefs_{nullptr};     // owned; the target indexes of RestructureTable
  TTarnexAdvFieldDefs RestructureAdvFieldDefs_;  // owned; the target fields of RestructureTable
  TTarnexForeignKeyDefs ForeignKeyDefs_;             // owned; the foreign keys CreateTable makes
  TTarnexForeignKeyDefs RestructureForeignKeyDefs_;  // owned; the target foreign keys of RestructureTable
  bool RestructureWithoutIndexes_ = false;      // an empty RestructureIndexDefs_ means none
  bool RestructureWithoutForeignKeys_ = false;  // an empty RestructureForeignKeyDefs_ means none
  // Values of the properties of the same names.
  std::string IndexFieldNames_;
  std::string IndexName_;
  bool IndexByFields_ = false;   // IndexFieldNames selects the index
  std::string TableName_;
  bool Exclusive_ = false;
  int32_t MemoryTableAllocBy_ = 1000;
  TMasterDataLink MasterLink_{this};
  // Owned while open, each returned to the memory manager when freed: a record buffer followed by
  // the flag bytes, one per TTarnexKeyIndex.
  std::array<std::unique_ptr<TTarnexScopedBlock>, 6> KeyBuffers_;
  int32_t KeyBufferSize_ = 0;  // bytes of each
  TTarnexKeyIndex EditingKey_ = TTarnexKeyIndex::Lookup;  // the buffer of the set-key state
};
