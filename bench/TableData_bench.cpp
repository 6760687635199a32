// The inspection table's shape on the table object and on SQLite in memory, side by side:
// insert N records into a table with ten single-column case-insensitive indexes (text fields of
// 10, 30, 30, 30, 30, 8, 10, 15 and 100 characters and a date), walk each index end to end (the
// eco type index holds five distinct values), then delete every record one by one. SQLite gets
// the same columns, ten COLLATE NOCASE indexes, one transaction and prepared statements. Prints
// both times (the best of three runs, the two alternating) and the ratio engine / SQLite per
// step. Usage: TableData_bench [records [engine]]:
// 100000 records by default; "engine" leaves SQLite out (for profiling the engine alone).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/PestRecordsBench.h"
#include "engine/storage/TarnexBaseEngineRecords.h"
#include "engine/storage/TarnexMemEngine.h"
#include "tests/engine/storage/TarnexTestCursor.h"

#ifdef TARNEX_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

using inspection_bench::ColumnCount;
using inspection_bench::TColumn;
using inspection_bench::Columns;
using inspection_bench::DateColumn;
using inspection_bench::Seconds;

// One inspection as text (the date as its day number and as ISO text for SQLite).
using TRow = inspection_bench::TInspection;

// Overwrites each row's date text with its day number padded to seven digits, so text order
// matches numeric order for days from 0 to 9999999. For example, 41229 becomes "0041229", which
// sorts after "0009999". The engine still receives the numeric Day.
std::vector<TRow> MakeRows(int32_t count) {
  std::vector<TRow> rows = inspection_bench::MakeInspections(count);
  for (TRow& r : rows) {
    // Text of the day for SQLite (only its order matters).
    char iso[16];
    std::snprintf(iso, sizeof iso, "%07d", r.Day);
    r.Text[DateColumn] = iso;
  }
  return rows;
}

// Seconds for each step of one run. Walk has one slot per column, indexed by column number.
struct TTimes {
  double Insert = 0;
  double Walk[ColumnCount] = {};
  double Delete = 0;
};

// --- the engine ---

TTimes RunEngine(const std::vector<TRow>& rows) {
  TTimes times;
  TTarnexMemoryDatabaseData db;
  TTestSession session;
  // The session is registered with the database before the table is created and the cursor
  // attached.
  db.AddSession(&session);
  TTestCursor creator("inspections");
  auto* table = db.CreateTableData(&creator);
  TTarnexFieldDefs fields;
  TTarnexIndexDefs indexes;
  for (const TColumn& c : Columns) {
    auto* f = static_cast<TTarnexFieldDef*>(fields.AddNew());
    f->Name = c.Name;
    f->SetFieldType(c.Size == 0 ? TTarnexFieldType::Date : TTarnexFieldType::Varchar, c.Size);
    auto* index = static_cast<TTarnexIndexDef*>(indexes.AddNew());
    index->Name = c.Name;
    index->Columns.push_back({c.Name, false, true});
  }
  table->CreateTable(&creator, &fields, nullptr, &indexes);
  // Field offsets come from the table's own layout after creation, which SetFieldData uses to
  // place each value in the buffer.
  const TTarnexFieldDefs& layout = table->FieldDefs();

  TTestCursor cursor("inspections");
  cursor.Session = &session;
  cursor.Attach(table);
  times.Insert = Seconds([&] {
    for (const TRow& r : rows) {
      cursor.InitRecordBuffer(cursor.RecordBuffer, false);
      for (int c = 0; c < ColumnCount; ++c) {
        if (c == DateColumn) SetFieldData(c, layout, &r.Day, cursor.RecordBuffer);
        else SetFieldData(c, layout, r.Text[c].c_str(), cursor.RecordBuffer);
      }
      // Any refused insert aborts, because later counts assume every row is present.
      if (!table->InsertRecord(&cursor)) std::abort();
    }
  });
  for (int c = 0; c < ColumnCount; ++c) {
    cursor.SetIndexName(Columns[c].Name);
    cursor.SetBOF();
    size_t seen = 0;
    times.Walk[c] = Seconds([&] {
      while (table->Navigate(&cursor, TNavigationDirection::Next) == TNavigationResult::Found) ++seen;
    });
    // Every index walk must visit exactly the inserted count, including the eco type index, whose
    // five values are each shared by many records.
    if (seen != rows.size()) {
      std::printf("engine walk of %s saw %zu records\n", Columns[c].Name, seen);
      std::abort();
    }
  }
  cursor.SetIndexName("");
  times.Delete = Seconds([&] {
    // The cursor is placed on the first record only once. DeleteRecord is then called until the
    // table is empty, so each delete must leave the cursor on a remaining record or the run
    // aborts.
    cursor.SetBOF();
    if (table->Navigate(&cursor, TNavigationDirection::Next) != TNavigationResult::Found) std::abort();
    while (table->GetRecordCount() > 0)
      if (!table->DeleteRecord(&cursor)) std::abort();
  });
  cursor.Detach();
  return times;
}

// --- SQLite ---

#ifdef TARNEX_HAVE_SQLITE
void Check(int rc, sqlite3* db, const char* what) {
  // SQLITE_DONE and SQLITE_ROW also count as success, so the step results can go through the same
  // check.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::printf("sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

TTimes RunSQLite(const std::vector<TRow>& rows) {
  TTimes times;
  sqlite3* db = nullptr;
  Check(sqlite3_open(":memory:", &db), db, "open");
  std::string create = "CREATE TABLE inspections (";
  for (int c = 0; c < ColumnCount; ++c)
    create += std::string(c ? ", " : "") + Columns[c].Name + (c == DateColumn ? " DATE" : " VARCHAR(") +
              (c == DateColumn ? "" : std::to_string(Columns[c].Size) + ")") + " COLLATE NOCASE";
  create += ")";
  Check(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), db, "create");
  for (const TColumn& c : Columns) {
    const std::string sql =
        std::string("CREATE INDEX i_") + c.Name + " ON inspections (" + c.Name + " COLLATE NOCASE)";
    Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, "index");
  }
  // One transaction covers the inserts, the walks and the deletes, and it is committed only at the
  // end.
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO inspections VALUES (?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr), db,
        "prepare insert");
  times.Insert = Seconds([&] {
    for (const TRow& r : rows) {
      for (int c = 0; c < ColumnCount; ++c)
        sqlite3_bind_text(insert, c + 1, r.Text[c].c_str(), static_cast<int>(r.Text[c].size()), SQLITE_STATIC);
      Check(sqlite3_step(insert), db, "insert");
      sqlite3_reset(insert);
    }
  });
  sqlite3_finalize(insert);
  for (int c = 0; c < ColumnCount; ++c) {
    // INDEXED BY forces each walk through that column's index, and the NOCASE ORDER BY matches the
    // index's collation.
    const std::string sql = std::string("SELECT * FROM inspections INDEXED BY i_") + Columns[c].Name + " ORDER BY " +
                            Columns[c].Name + " COLLATE NOCASE";
    sqlite3_stmt* walk = nullptr;
    Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &walk, nullptr), db, "prepare walk");
    size_t seen = 0;
    size_t bytes = 0;
    times.Walk[c] = Seconds([&] {
      while (sqlite3_step(walk) == SQLITE_ROW) {
        // Reading the walked column and column 9 makes SQLite fetch each row's data; the byte
        // total is checked only for being non-zero.
        bytes += static_cast<size_t>(sqlite3_column_bytes(walk, c)) + static_cast<size_t>(sqlite3_column_bytes(walk, 9));
        ++seen;
      }
    });
    sqlite3_finalize(walk);
    if (seen != rows.size() || bytes == 0) std::abort();
  }
  sqlite3_stmt* remove = nullptr;
  Check(sqlite3_prepare_v2(db, "DELETE FROM inspections WHERE rowid = ?", -1, &remove, nullptr), db, "prepare delete");
  times.Delete = Seconds([&] {
    // Deletes rowids 1 to N, the ids SQLite assigns to N rows inserted into a fresh table.
    for (size_t i = 1; i <= rows.size(); ++i) {
      sqlite3_bind_int64(remove, 1, static_cast<sqlite3_int64>(i));
      Check(sqlite3_step(remove), db, "delete");
      sqlite3_reset(remove);
    }
  });
  sqlite3_finalize(remove);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
  return times;
}
#endif

void PrintRow(const std::string& step, double engine, double sqlite) {
  // A SQLite time of 0 means SQLite did not run, so dashes are printed instead of a time and a
  // ratio.
  if (sqlite > 0) std::printf("%-24s %10.4f %10.4f %8.2f\n", step.c_str(), engine, sqlite, engine / sqlite);
  else std::printf("%-24s %10.4f %10s %8s\n", step.c_str(), engine, "-", "-");
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::vector<TRow> rows = MakeRows(count);
  // SQLite runs unless the second argument is exactly "engine".
  const bool withSQLite = argc <= 2 || std::string(argv[2]) != "engine";
  TTimes engine, sqlite;
  auto keepBest = [](TTimes& best, const TTimes& run, bool first) {
    // The first run's times are taken as they are, and each later run keeps the smaller value per
    // step.
    auto take = [first](double& b, double r) { b = first ? r : std::min(b, r); };
    take(best.Insert, run.Insert);
    for (int c = 0; c < ColumnCount; ++c) take(best.Walk[c], run.Walk[c]);
    take(best.Delete, run.Delete);
  };
  constexpr int Runs = 3;
  // Each run does the engine and then SQLite, so the two alternate across the three runs.
  for (int run = 0; run < Runs; ++run) {
    keepBest(engine, RunEngine(rows), run == 0);
#ifdef TARNEX_HAVE_SQLITE
    if (withSQLite) keepBest(sqlite, RunSQLite(rows), run == 0);
#endif
  }
  (void)withSQLite;
  std::printf("%d inspection records, ten case-insensitive indexes, best of 3 runs\n", count);
  std::printf("%-24s %10s %10s %8s\n", "step", "engine s", "SQLite s", "ratio");
  PrintRow("insert", engine.Insert, sqlite.Insert);
  double engineWalks = 0, sqliteWalks = 0;
  for (int c = 0; c < ColumnCount; ++c) {
    PrintRow(std::string("walk ") + Columns[c].Name, engine.Walk[c], sqlite.Walk[c]);
    engineWalks += engine.Walk[c];
    sqliteWalks += sqlite.Walk[c];
  }
  // Sum of the ten index walks on each side.
  PrintRow("walk all ten", engineWalks, sqliteWalks);
  PrintRow("delete one by one", engine.Delete, sqlite.Delete);
  return 0;
}
