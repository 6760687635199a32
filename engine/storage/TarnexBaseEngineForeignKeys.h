// The cursor a table object opens on another table (or on itself) for its foreign-key work:
// validating a new table's foreign keys, looking up the referenced key of a row, and finding and
// changing the referencing rows of a referenced row that is updated or deleted. It carries what
// the table operations read of a cursor (session, fields, record buffer, filter, record set) and
// nothing else: its own virtual operations are never called and refuse with 11301.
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

class TTarnexDatabaseData;
class TTarnexTableData;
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
