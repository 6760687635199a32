// The cursor of the table object's tests: the engine's local cursor attached straight to a table
// object (no session or database lookup), optionally registered with it, so the table's callbacks
// (record buffers, BLOB streams, navigation) run through the real cursor.
#pragma once

#include <string>
#include <vector>

#include "engine/access/TarnexLocalEngine.h"
#include "engine/storage/TarnexBaseEngine.h"
#include "engine/storage/TarnexBaseSession.h"

class TTestCursor : public TTarnexLocalCursor {
public:
  TTestCursor() = default;
  explicit TTestCursor(const std::string& tableName, int32_t allocBy = 1000) {
    TableName = tableName;
    AllocBy = allocBy;
  }
  ~TTestCursor() override { Detach(); }

  // Attaches to table (its definitions copied, buffers allocated, at BOF); registers with the
  // table unless `registered` is false.
  void Attach(TTarnexTableData* table, bool registered = true) {
    Detach();
    AttachToTable(table);
    Table = table;
    Registered = registered;
    if (registered) table->AddCursor(this);
  }
  // Re-copies the table's definitions (after an index or field change) and reallocates buffers.
  void Refresh() { RefreshIndexDefs(); }
  void Detach() {
    if (Table != nullptr && Registered) Table->RemoveCursor(this, true);
    Registered = false;
    Table = nullptr;
    if (Opened) CloseTable();
  }

  TTarnexTableData* Table = nullptr;  // not owned: the table attached to
  bool Registered = false;            // entered in the table's cursor list by Attach
};

// A session that only carries its ID and named values.
class TTestSession : public TTarnexBaseSession {
public:
  bool GetConnected() override { return Connected; }
  void SetConnected(bool connect) override { Connected = connect; }
  int32_t FileDatabaseOperation1() override { return 0; }
  double FileDatabaseOperation2() override { return 0; }
  int32_t FileDatabaseOperation3() override { return 0; }
  int32_t FileDatabaseOperation4() override { return 0; }
  bool FileDatabaseOperation5() override { return false; }
  bool FileDatabaseOperation6() override { return true; }
  bool FileDatabaseOperation7() override { return true; }
  bool DatabaseFileExists() override { return false; }
  void GetTableNames(std::vector<std::string>&) override {}
  bool TableExists(const std::string&) override { return false; }
  void FileDatabaseOperation8(const std::string&, const std::string&) override {}
  void FileDatabaseOperation9() override {}
  bool FileDatabaseOperation10() override { return false; }
  bool InTransaction() override { return false; }
  void StartTransaction() override {}
  void Commit(bool) override {}
  void Rollback() override {}

  bool Connected = false;
};
