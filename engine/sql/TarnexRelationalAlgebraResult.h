// The result table of a relational operator: the table its rows are copied into (a temporary
// table of "TEMP"), with the one index that orders them and removes duplicates, and the key
// look-ups duplicate removal asks of that index. The operator decides which rows go in; this
// class owns where they go.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/access/TarnexTypesRoutines.h"
#include "engine/storage/TarnexMemory.h"

class TTarnexTable;        // the table component (TarnexMain.h)
class TTarnexLocalCursor;  // TarnexLocalEngine.h

// One field of a result table.
struct TTarnexAOResultField {
  std::string Name;  // the column's name; made unique among the fields ("a", "a_1", ...)
  TTarnexFieldType FieldType = TTarnexFieldType::Unknown;  // auto-increment types become plain
  int32_t Size = 0;  // text and byte kinds without a size get 255
};

// One column of the result's sort index.
struct TTarnexAOResultSortField {
  int32_t FieldNo = -1;  // the field's number among the result's fields
  bool Descending = false;
  bool CaseInsensitive = false;
};

// Invariants: Table() is nil until Create and after Drop; while it is set it is open, and
// FieldNames() has one unique name per field, in field order. SortIndexName() names the
// table's only index, or is empty when it has none. Rows seen by SeenBefore / HoldsKey are
// forgotten by Create and ForgetRows.
class TTarnexAOResult {
public:
  TTarnexAOResult();
  ~TTarnexAOResult();  // Drop
  TTarnexAOResult(const TTarnexAOResult&) = delete;
  TTarnexAOResult& operator=(const TTarnexAOResult&) = delete;

  // Drops a table held already, then creates and opens a new temporary table
  // "TEMPORARY_TABLE_<n>" of "TEMP" in sessionName ("" = the default session) with fields,
  // and, when sort is not empty, the index "TEMPORARY_TABLE_INDEX_<n>" over those fields
  // (their directions and case modes, no options). Errors: the table component's.
  void Create(const std::string& sessionName, const std::vector<TTarnexAOResultField>& fields,
              const std::vector<TTarnexAOResultSortField>& sort);
  // Closes and deletes the table; errors swallowed. Nothing when there is none.
  void Drop() noexcept;
  // Hands the table over (nil when none), leaving this result empty; the caller owns it
  // (and deletes it through TTarnexAOResult::DropTable when temporary).
  std::unique_ptr<TTarnexTable> Release();
  // Closes table and deletes it when temporary; errors swallowed.
  static void DropTable(TTarnexTable& table, bool temporary) noexcept;

  TTarnexTable* Table() const { return Table_.get(); }  // not owned by the caller; nil when none
  TTarnexLocalCursor* Cursor() const;                   // the table's cursor; nil when none
  const std::vector<std::string>& FieldNames() const { return FieldNames_; }
  const std::string& SortIndexName() const { return SortIndexName_; }

  // Makes the table's single index current; any other index count raises code "Invalid index
  // count = %d".
  void SwitchToSortIndex(int32_t code);
  // Whether the index already holds a record with the sort key of the cursor's record buffer
  // (a key whose bytes equal a row's seen before counts without a search). The buffer is left
  // as it was when not found.
  bool HoldsKey();
  // Whether image (a row's distinct values as bytes) was seen before; remembers it when not.
  bool SeenBefore(const std::string& image) { return !SeenRows_.insert(image).second; }
  // Appends the cursor's record buffer as a new record; a refused post raises the cursor's
  // status.
  void Post();
  void ForgetRows() { SeenRows_.clear(); }

private:
  std::unique_ptr<TTarnexTable> Table_;       // owned: open while held; a temporary table
  std::vector<std::string> FieldNames_;       // the table's field names, in field order
  std::string SortIndexName_;                 // its index; empty when it has none
  std::vector<int32_t> KeyFieldNos_;          // the index's fields, in key order
  std::unique_ptr<TTarnexScopedBlock> KeyBuffer_;  // owned: the key of a look-up
  std::unordered_set<std::string> SeenRows_;  // key or row images of the rows seen
  std::string KeyImage_;                      // the current row's key bytes
};
