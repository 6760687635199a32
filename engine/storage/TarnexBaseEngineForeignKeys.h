// Foreign keys of the table objects. TTarnexForeignKeyRules holds the rules one table keeps for
// them: a new table's foreign keys are validated and mirrored in their referenced tables; a
// referencing row must find its referenced key; updating the key of a referenced row or deleting
// it runs the mirrors' referential actions on the referencing rows first; dropping a table or a
// constraint and renaming a table keep foreign keys and mirrors in step across tables. Tables
// without foreign keys pay one flag test per change.
//
// TTarnexForeignKeyCursor is the cursor the rules open on another table (or on the table itself)
// for this work. It carries what the table operations read of a cursor (session, fields, record
// buffer, filter, record set) and nothing else: its own virtual operations are never called and
// refuse with 11301.
//
// The rules of one change may set off the rules of further tables (cascades); each cursor knows
// the cursor that opened it, so a chain can tell the rows whose rules are already running (a
// cascade never comes back to them) and how deep it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/TarnexBaseCursor.h"
#include "engine/storage/TarnexBaseEngine.h"

class TTarnexDatabaseData;
class TTarnexBTreeIndex;
class TTarnexExprFieldSource;
class TTarnexCursorFieldSource;

// How deep cascades may set off each other before the change is refused (a chain of
// self-references as long as the table would otherwise exhaust the stack).
constexpr int32_t TarnexMaxForeignKeyDepth = 256;

class TTarnexForeignKeyCursor : public TTarnexCursor {
public:
  // What the cursor is opened for.
  struct TOpenRequest {
    TTarnexDatabaseData* Database = nullptr;  // not owned: where the table is looked up
    TTarnexTableData* Table = nullptr;        // not owned: the table itself, when known (no lookup)
    std::string TableName;                    // the table to open (ignoring case)
    const TTarnexCursor* Caller = nullptr;    // not owned, may be nil: the cursor of the operation
    TTarnexBaseSession* Session = nullptr;    // not owned, may be nil: the caller's session
    bool Exclusive = false;                   // only while a definition is validated
    bool WithFields = false;                  // copy the fields and allocate a record buffer
    // When the table does not exist: code and the three names of "Invalid foreign key '%s'
    // definition in table '%s' - referenced table '%s' does not exist" (constraint, the table
    // asking, TableName).
    int32_t MissingCode = 11435;
    std::string ConstraintName;
    std::string AskingTable;
  };

  // Looks the table up and opens the cursor on it: registered with the table, before the first
  // record, read-only; with WithFields its field lists are copies of the table's and it has a
  // record buffer (every field null). Takes the caller's session, in-memory and design-mode
  // flags. A table the database does not know raises MissingCode.
  static std::unique_ptr<TTarnexForeignKeyCursor> Open(const TOpenRequest& request);
  ~TTarnexForeignKeyCursor() override;  // unregisters from the table; never raises

  TTarnexTableData& Table() const { return *Table_; }
  // What column references of an expression bound to this cursor read (its fields and buffer).
  TTarnexExprFieldSource* FieldSource();

  // The referenced row whose rules this cursor serves (its changes come from them).
  void SetServing(const TTarnexTableData* table, const TTarnexRecordID& id);
  // Whether the rules of record id of table are running further up this cursor's chain.
  bool IsServingUpChain(const TTarnexTableData* table, const TTarnexRecordID& id) const;
  // 1 for a cursor opened by an operation of a user's cursor, one more per cascade.
  int32_t Depth() const { return Depth_; }

  // --- the 62 virtual operations: refused (11301 "Error - operation is not supported") ---

  void CreateTable(TTarnexFieldDefs*, TTarnexIndexDefs*, TTarnexConstraintDefs*) override;
  void DeleteTable(bool) override;
  void EmptyTable() override;
  void RenameTable(const std::string&) override;
  void RenameField(const std::string&, const std::string&) override;
  bool RepairTable(std::string&, TTarnexBaseSession*) override;
  void DropConstraint(const std::string&, bool, bool) override;
  void LoadTableFromStream(TTarnexStream&) override;
  void SaveTableToStream(TTarnexStream&, int32_t) override;
  std::string GetSQLScript(const TTarnexSQLScriptOptions&) override;
  void RefreshFieldDefs() override;
  void OpenTable(TTarnexFieldDefs*, TTarnexIndexDefs*, TTarnexConstraintDefs*) override;
  void RefreshIndexDefs() override;
  void CloseTable() override;
  void InitRecordBuffer(uint8_t*, bool) override;
  TTarnexIndexDefs* GetIndexDefs() override;
  void AddIndex(const TTarnexIndexDef&) override;
  void DeleteIndex(const std::string&) override;
  void DeleteAllIndexes() override;
  void FindIndexByFields(TTarnexBaseSession*, const std::vector<std::string>&, const std::vector<std::string>&,
                         const std::vector<std::string>&, std::string&) override;
  void UnnamedOperation21() override;
  bool RecordExists() override;
  int64_t GetRecordCount() override;
  TNavigationResult GetRecord(TNavigationDirection) override;
  void SetRecNo(int64_t) override;
  int64_t GetRecNo() override;
  void UnnamedOperation27() override;
  void BeginEdit() override;
  void CancelEdit(bool) override;
  void PostRecord(bool) override;
  void DeleteRecord() override;
  void DeleteAllRecords() override;
  void UpdateAllRecords(const std::vector<std::string>&, const std::vector<const TTarnexVariant*>&) override;
  void InvalidateRecordSet() override;
  void UnnamedOperation35() override;
  void SetProjection(const std::vector<std::string>&, const std::vector<std::string>&) override;
  void SetFilter(const std::string&, bool, bool) override;
  void ClearFilter() override;
  bool Locate(const std::vector<std::string>&, const std::vector<const TTarnexVariant*>&, bool, bool) override;
  bool FindKey(TTarnexScanRelation) override;
  void CancelRange() override;
  void SetRange(uint8_t*, uint8_t*, bool, bool, int32_t, int32_t) override;
  void SetSQLFilter(TTarnexExpression*) override;
  TTarnexLocalBLOBStream* OpenBlob(bool, int32_t, uint8_t) override;
  void CloseBlob(int32_t) override;
  void FreeBlobStreams(bool) override;
  int64_t GetLastAutoinc(int32_t) override;
  void SetLastAutoinc(int32_t, int64_t) override;
  void IncUsage() override;
  void DecUsage() override;
  void LockShared(int32_t) override;
  void UnlockShared(int32_t) override;
  void LockIRW(int32_t) override;
  void UnlockIRW(int32_t) override;
  void LockRW(int32_t) override;
  void UnlockRW(int32_t) override;
  bool TryLockShared() override;
  bool TryUnlockShared() override;
  bool TryLockIRW() override;
  bool TryUnlockIRW() override;
  bool TryLockRW() override;
  bool TryUnlockRW() override;

private:
  TTarnexForeignKeyCursor(TTarnexTableData& table, const TOpenRequest& request);
  [[noreturn]] static void Refuse();

  TTarnexTableData* Table_;                            // not owned: the table opened on
  const TTarnexForeignKeyCursor* Parent_ = nullptr;    // not owned: the cursor whose rules opened this one
  int32_t Depth_ = 1;
  const TTarnexTableData* ServedTable_ = nullptr;      // not owned: see SetServing; nil = none
  TTarnexRecordID ServedRecord_;
  std::unique_ptr<TTarnexCursorFieldSource> Source_;   // owned; made on first use
};

// The foreign-key rules of one table object, a view on the table made where a rule is needed
// (TTarnexForeignKeyRules(table).BeforeDelete(...)); it holds nothing but the table. Every rule
// runs under the table's lock and takes the lock of each other table it opens after it.
class TTarnexForeignKeyRules {
public:
  explicit TTarnexForeignKeyRules(TTarnexTableData& table) : Table_(table) {}

  // Validates every foreign key of the new table against its referenced table (the table itself
  // when it names it) and appends the mirror there; a failure removes the mirrors already placed.
  // 11435 missing table, 11442 no primary key, 11443 column counts, 11444 / 11445 missing
  // fields, 11446 types.
  void ValidateNewTable(TTarnexCursor* cursor);
  // The referenced key of foreign key `key` must exist for record (by its match type): 11422
  // column, 11421 match type, 11423 referenced table, 11424 / 11425 its primary key, 11420
  // violated.
  void CheckRow(TTarnexCursor* cursor, TTarnexBaseSession* session, const TTarnexConstraintDefForeignKey& key,
                const uint8_t* record);
  // Before the record id of a referenced table is updated (to newRecord; without oldRecord the
  // old values are read from the stored record) or deleted (record: its image): the mirrors'
  // actions. Update actions run only when the referenced key values change. Inline so that an
  // unreferenced table pays one flag test.
  void BeforeUpdate(TTarnexCursor* cursor) {
    if (Table_.ConstraintDefs().IsReferenced()) RunRules(cursor, true, cursor->RecordID, nullptr, cursor->RecordBuffer);
  }
  void BeforeUpdate(TTarnexCursor* cursor, const TTarnexRecordID& id, const uint8_t* oldRecord,
                    uint8_t* newRecord) {
    if (Table_.ConstraintDefs().IsReferenced()) RunRules(cursor, true, id, oldRecord, newRecord);
  }
  void BeforeDelete(TTarnexCursor* cursor, const uint8_t* record, const TTarnexRecordID& id) {
    if (Table_.ConstraintDefs().IsReferenced()) RunRules(cursor, false, id, record, nullptr);
  }
  // Drops the counterparts of this table's foreign keys and mirrors in the other tables (11487
  // when one is missing).
  void RemoveMirrors(TTarnexBaseSession* session);
  // RenameReferencedTable in every other table a foreign key or mirror of this one names.
  void RenameReferences(TTarnexCursor* cursor, const std::string& oldName, const std::string& newName);
  // Drops the counterpart of a foreign key or mirror in the table it names (by its Key name).
  void DropCounterpart(TTarnexCursor* cursor, const TTarnexConstraintDef& constraint);
  // Sets the two foreign-key flags of the constraint list from what it holds.
  void RefreshFlags();

private:
  // What a rule opens the table at the other end of a foreign key or mirror for.
  enum class TOtherEndUse {
    Validate,           // a new table's definition: exclusive access
    ChangeRows,         // the referencing rows of a referenced row: fields and a record buffer
    ChangeDefinitions,  // a counterpart constraint to drop or rename
    DropTable,          // a counterpart to drop as this table goes: 11487 when the other is missing
    LookUpInSelf        // not the other end: this table itself, searched for a referenced key
  };
  // A cursor on the table key->Table names (this table for LookUpInSelf, where key is unused),
  // for the operation of caller (may be nil) in session (nil: the caller's). A missing table
  // raises 11435 (11487 for DropTable) naming key and this table.
  std::unique_ptr<TTarnexForeignKeyCursor> OpenOtherEnd(TOtherEndUse use, TTarnexCursor* caller,
                                                         TTarnexBaseSession* session,
                                                         const TTarnexConstraintDefForeignKeyAction* key = nullptr);

  // Whether record's foreign key values must be looked up (by the match type); fields receives
  // the FieldDefs numbers of the key's columns.
  bool RowNeedsCheck(const TTarnexConstraintDefForeignKey& key, const uint8_t* record, std::vector<int32_t>& fields);
  // Whether a record of this (the referenced) table has, in the first columns of its primary
  // index, the values of fields `fields` (FieldDefs numbers of `referencing`) of record; null
  // values are left out of the comparison.
  bool ReferencedKeyExists(TTarnexCursor* caller, TTarnexBaseSession* session, const TTarnexIndexDef& primary,
                           TTarnexTableData& referencing, const std::vector<int32_t>& fields, const uint8_t* record);
  // ReferencedKeyExists by one probe of the primary index's tree (every value given, the whole
  // key, case-sensitive) ...
  bool ProbePrimaryIndex(TTarnexCursor* caller, TTarnexBaseSession* session, TTarnexBTreeIndex& index,
                         TTarnexTableData& referencing, const std::vector<int32_t>& fields, const uint8_t* record);
  // ... or by a search for the equalities of the values given.
  bool SearchReferencedKey(TTarnexCursor* caller, TTarnexBaseSession* session, const TTarnexIndexDef& primary,
                           TTarnexTableData& referencing, const std::vector<int32_t>& fields, const uint8_t* record);

  // The referential actions of every mirror for one referenced row (see BeforeUpdate).
  // newRecord may change: a row that refers to itself follows its own update rule.
  void RunRules(TTarnexCursor* cursor, bool updating, const TTarnexRecordID& id, const uint8_t* oldRecord,
                uint8_t* newRecord);
  // Whether the key columns a mirror refers to differ between the two records.
  bool ReferencedKeyChanged(const TTarnexConstraintDefForeignKeyAction& mirror, const uint8_t* oldRecord,
                            const uint8_t* newRecord);
  // The rows one mirror's action works on: a cursor on the referencing table and the key
  // columns on both sides.
  struct TReferencingRows {
    std::unique_ptr<TTarnexForeignKeyCursor> Cursor;  // owned: opened on the referencing table
    std::vector<int32_t> KeyFields;       // FieldDefs numbers of this table's key columns
    std::vector<int32_t> ForeignFields;   // FieldDefs numbers of the referencing columns (same order)
  };
  // One mirror's action on the rows referencing record id (oldRecord: its values before the
  // change; newRecord: after an update, else nil), in four steps:
  void ApplyMirror(TTarnexCursor* cursor, const TTarnexConstraintDefForeignKeyAction& mirror, bool updating,
                   const TTarnexRecordID& id, const uint8_t* oldRecord, uint8_t* newRecord);
  // 1. this table's primary key, which the mirror's columns follow (11457, 11458);
  const TTarnexIndexDef& MirrorPrimaryKey(const TTarnexConstraintDefForeignKeyAction& mirror);
  // 2. the referencing table opened, serving record id, its columns resolved (11463 too deep,
  //    11461 / 11458 missing fields);
  TReferencingRows OpenReferencingRows(TTarnexCursor* cursor, const TTarnexConstraintDefForeignKeyAction& mirror,
                                       const TTarnexIndexDef& primary, const TTarnexRecordID& id);
  // 2b. in a table that refers to itself, the updated row's own reference to its old key
  //    follows the rule like any other referencing row, in newRecord itself: restrict refuses
  //    (11454), cascade takes the new key values, set null and set default their values;
  void ApplyRuleToOwnReference(TReferencingRows& rows, const TTarnexConstraintDefForeignKeyAction& mirror,
                               const uint8_t* oldRecord, uint8_t* newRecord);
  // 3. the record set of the rows holding oldRecord's key, less those whose own rules run
  //    further up the chain; false when none is left;
  bool SelectReferencingRows(TReferencingRows& rows, const TTarnexConstraintDefForeignKeyAction& mirror,
                             const uint8_t* oldRecord);
  // 4. the action on them: refused (11454 / 11455), deleted, or their keys set (cascade, set
  //    null, set default; 11456 any other action).
  void ApplyAction(TReferencingRows& rows, const TTarnexConstraintDefForeignKeyAction& mirror, bool updating,
                   const uint8_t* newRecord);

  TTarnexTableData& Table_;  // not owned: the table whose rules these are
};
