// The table operator: the rows of one base table. It serves them straight from the base table
// (its filter as the cursor's SQL filter, its selected columns as the cursor's projection, read
// through a matching index) unless something forces a copy into a result table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/sql/TarnexRelationalAlgebra.h"

class TTarnexAOTable : public TTarnexAO {
public:
  // Opens the base table (a table component on databaseName, or "MEMORY" when inMemory, in
  // session sessionName): 10303 "Cannot open table %s, InMemory = %d" when it cannot be opened.
  // One hidden column per table column, qualified by tableName and alias. password: kept for
  // the database kinds that have them (the in-memory ones do not). requestLive: the statement
  // asks for a live result, so a top-level table operator need not copy.
  TTarnexAOTable(const std::string& databaseName, const std::string& password, bool requestLive, bool inMemory,
                 const std::string& alias, const std::string& tableName, const std::string& sessionName);
  ~TTarnexAOTable() override;

  // Row production straight from the base table.
  void First() override;
  void Next() override;
  bool Eof() override;
  int64_t RecordCount() override;
  // Copies into a result table when the operator is the top-level one and not live, has more
  // columns than the base table, has a distinct key, or has sort lists no base index matches;
  // otherwise serves the base table directly. Errors while copying free the result table and
  // leave the base table as the result.
  void Materialize() override;
  // A table kept outside memory counts one use while the operator reads it.
  void BeginUse() override;
  void EndUse() override;
  void StepBack() override;

  TTarnexTable* OutputTable() const override;
  TTarnexTable* BaseTable() const { return BaseTable_.get(); }
  // The index of the base table whose first columns are the sort columns in order, with the
  // same directions and case modes; empty when none.
  std::string MatchingIndex() const;

private:
  // Serves the base table: matching index, SQL filter, projection (11498 / 11500).
  void ServeDirectly(const std::string& index);
  // Copies the base table's rows (through index when it is not empty) into a result table.
  void CopyFromBase(const std::string& index, const std::vector<int32_t>& sortColumns);
  // A distinct row read through a matching index: whether its key equals the previous copied
  // row's (nulls equal), remembering it when not.
  bool SameAsPreviousKey(const std::vector<int32_t>& keyColumns);

  std::unique_ptr<TTarnexTable> BaseTable_;  // owned: the open base table
  int32_t BaseFieldCount_ = 0;               // columns of the base table
  std::string TableName_;  // the base table's name (its columns' qualifier)
  std::string Alias_;      // its alias (the other qualifier)
  bool RequestLive_ = false;
  bool InMemory_ = false;
  bool BaseEof_ = true;         // the base cursor is past its last row
  bool UsageCounted_ = false;   // BeginUse raised the base table's usage count
  std::vector<std::unique_ptr<TTarnexVariant>> PreviousKey_;  // owned: the last copied distinct key
  bool HasPreviousKey_ = false;
};
