// SELECT statements over the inspection table (100,000 records, ten case-insensitive indexes)
// and a pest list of 200 rows, beside SQLite in memory with the same data (NOCASE indexes,
// prepared statements), in one process: the program's lookup list (DISTINCT ... ORDER BY), the
// grid's order, a group-by with COUNT(*) and SUM, an inner join with the pest list, TOP with
// ORDER BY, and a UNION of two halves of the table. Each result is read to its end on both sides
// (every column of every row) and the row counts are checked against each other. Prints the
// best of three runs per statement and the ratio engine / SQLite.
// Usage: Select_bench [records [engine|both [step]]]: 100000 records by default; "engine"
// leaves SQLite out; step runs only the statements whose name contains it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/PestRecordsBench.h"
#include "engine/access/TarnexLocalEngine.h"
#include "engine/access/TarnexVariant.h"
#include "engine/client/TarnexMain.h"
#include "engine/sql/TarnexSQLQueryRun.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FormatSettings.h"

using namespace inspection_bench;

namespace {

constexpr int PestListRows = 200;

// One statement as each side writes it.
struct TStatementPair {
  // Label under which both sides' timings are stored in TBestTimes and which heads the statement's
  // line in the row-count table.
  const char* Step;
  // Engine dialect: table peststable, the column count written as [count], TOP instead of LIMIT,
  // and dates compared with quoted date text.
  std::string Engine;
  // SQLite dialect of the same statement: table inspections, LIMIT, and dates compared as day
  // numbers.
  std::string SQLite;
};

// The 200 pests of the list: the 20 of the inspections first, then others no inspection names.
std::vector<std::string> PestListCommonNames(const std::vector<TInspection>& rows) {
  // Scans the rows in order and keeps the first 20 distinct common names; if the rows hold fewer,
  // all of them are kept and the scan reaches the end.
  std::vector<std::string> names;
  for (const TInspection& r : rows) {
    // Stops the scan as soon as 20 names are held, so the linear find below never searches more
    // than 20 entries.
    if (names.size() == 20) break;
    if (std::find(names.begin(), names.end(), r.Text[CommonColumn]) == names.end()) names.push_back(r.Text[CommonColumn]);
  }
  // Numbering continues from the count already held, so with 20 names the fillers run from "Other
  // pest 20" to "Other pest 199"; with 15 they would start at "Other pest 15". The list always
  // ends with PestListRows entries.
  for (int i = static_cast<int>(names.size()); i < PestListRows; ++i) names.push_back("Other pest " + std::to_string(i));
  return names;
}

// --- the engine ---

// Creates and fills "peststable" and "pestlisttable" in "MEMORY" through a local cursor.
void LoadEngine(const std::vector<TInspection>& rows, const std::vector<std::string>& pests) {
  // The session on "MEMORY" stays open for the rest of the process, because the statements in main
  // run against the two tables loaded here.
  TTarnexLocalSession session;
  session.DatabaseName = "MEMORY";
  session.SetConnected(true);
  {
    // The inspection cursor lives in its own block, so it is destroyed before the pest-list cursor
    // below is made.
    TTarnexLocalCursor cursor(&session);
    cursor.TableName = "peststable";
    cursor.InMemory = true;
    TTarnexFieldDefs fields;
    TTarnexIndexDefs indexes;
    // Each column gets one field and one single-column index named after it; a Size of 0 marks the
    // date column.
    for (const TColumn& c : Columns) {
      auto* f = static_cast<TTarnexFieldDef*>(fields.AddNew());
      f->Name = c.Name;
      f->SetFieldType(c.Size == 0 ? TTarnexFieldType::Date : TTarnexFieldType::Varchar, c.Size);
      auto* index = static_cast<TTarnexIndexDef*>(indexes.AddNew());
      index->Name = c.Name;
      index->Columns.push_back({c.Name, false, true});
    }
    // The table must be created and then opened before records can be posted.
    cursor.CreateTable(&fields, &indexes, nullptr);
    cursor.OpenTable(nullptr, nullptr, nullptr);
    for (const TInspection& r : rows) {
      // Each record starts from a freshly initialised buffer before its ten fields are set.
      cursor.InitRecordBuffer(cursor.RecordBuffer, true);
      for (int c = 0; c < ColumnCount; ++c)
        cursor.SetFieldData(c, c == DateColumn ? static_cast<const void*>(&r.Day) : r.Text[c].c_str(), cursor.RecordBuffer);
      cursor.PostRecord(true);
      // The status is checked after every post, so the first failed append stops the load with the
      // cursor's own message.
      if (cursor.Status != 0) Expect(false, "engine append: " + cursor.StatusText);
    }
    cursor.CloseTable();
  }
  TTarnexLocalCursor list(&session);
  list.TableName = "pestlisttable";
  list.InMemory = true;
  TTarnexFieldDefs fields;
  TTarnexIndexDefs indexes;
  // Field sizes (notes 100, the others 30) match the pestlist DDL on the SQLite side.
  for (const char* name : {"common", "latin", "ecotype", "notes"}) {
    auto* f = static_cast<TTarnexFieldDef*>(fields.AddNew());
    f->Name = name;
    f->SetFieldType(TTarnexFieldType::Varchar, std::strcmp(name, "notes") == 0 ? 100 : 30);
  }
  // The only index is on common, the column the join statement matches on.
  auto* index = static_cast<TTarnexIndexDef*>(indexes.AddNew());
  index->Name = "common";
  index->Columns.push_back({"common", false, true});
  list.CreateTable(&fields, &indexes, nullptr);
  list.OpenTable(nullptr, nullptr, nullptr);
  for (size_t i = 0; i < pests.size(); ++i) {
    // Rows whose position is divisible by 3 (0, 3, …, 198, which is 67 of 200) get "Indicator",
    // and the rest get "Pest". SQLite is loaded with the same values.
    const std::string latin = "Latin " + std::to_string(i), eco = i % 3 ? "Pest" : "Indicator", notes = "note";
    list.InitRecordBuffer(list.RecordBuffer, true);
    // Pointers are listed in field order, so SetFieldData can address them by position.
    const std::string* values[] = {&pests[i], &latin, &eco, &notes};
    for (int c = 0; c < 4; ++c) list.SetFieldData(c, values[c]->c_str(), list.RecordBuffer);
    list.PostRecord(true);
  }
  list.CloseTable();
}

// Runs sql and reads every column of every row; returns the number of rows.
int64_t RunEngineStatement(const std::string& sql) {
  TTarnexSQLQueryRun run(sql, TTarnexSQLCommandOwner{});
  run.Execute();
  TTarnexLocalCursor& cursor = *run.ResultCursor();
  // Only the visible fields are counted, and each of them is read on every row.
  const int32_t columns = cursor.VisibleFieldDefs->Count();
  TTarnexVariant value;
  int64_t rows = 0;
  size_t bytes = 0;
  // Positions the cursor before the first row, so the first Next returns row one.
  cursor.SetBOF();
  while (cursor.GetRecord(TNavigationDirection::Next) == TNavigationResult::Found) {
    for (int32_t i = 0; i < columns; ++i) {
      // Clears the variant before every read, so a value is never carried over from the previous
      // column.
      value.Clear(TTarnexDataType::Unknown);
      cursor.GetFieldValue(value, i, true, false);
      // Summing the sizes makes every value actually be fetched; the total serves only as a check
      // below.
      bytes += static_cast<size_t>(value.Size());
    }
    ++rows;
  }
  // An empty result passes; any non-empty result must have produced at least one byte.
  Expect(rows == 0 || bytes > 0, "engine read of " + sql);
  return rows;
}

#ifdef TARNEX_HAVE_SQLITE
void LoadSQLite(sqlite3* db, const std::vector<TInspection>& rows, const std::vector<std::string>& pests) {
  InsertInspections(db, rows);
  // The NOCASE collation on every column mirrors the engine's case-insensitive index on common.
  Exec(db, "CREATE TABLE pestlist (common VARCHAR(30) COLLATE NOCASE, latin VARCHAR(30) COLLATE NOCASE, "
           "ecotype VARCHAR(30) COLLATE NOCASE, notes VARCHAR(100) COLLATE NOCASE)");
  Exec(db, "CREATE INDEX i_pestlist_common ON pestlist (common COLLATE NOCASE)");
  // notes is the literal 'note', as on the engine side, so only three parameters are bound.
  TStatement insert(db, "INSERT INTO pestlist VALUES (?, ?, ?, 'note')");
  for (size_t i = 0; i < pests.size(); ++i) {
    const std::string latin = "Latin " + std::to_string(i), eco = i % 3 ? "Pest" : "Indicator";
    // SQLITE_TRANSIENT makes SQLite copy the text, because latin and eco go out of scope at the
    // end of each iteration.
    sqlite3_bind_text(insert.Get(), 1, pests[i].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert.Get(), 2, latin.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert.Get(), 3, eco.c_str(), -1, SQLITE_TRANSIENT);
    // The statement is stepped and then reset, so the same prepared insert is reused for all 200
    // rows.
    insert.Step();
    insert.Reset();
  }
}

int64_t RunSQLiteStatement(sqlite3* db, TStatement& statement) {
  const int columns = sqlite3_column_count(statement.Get());
  int64_t rows = 0;
  size_t bytes = 0;
  while (statement.Step()) {
    for (int i = 0; i < columns; ++i) {
      // Asking for the text first makes sqlite3_column_bytes report the length of the value as
      // text.
      sqlite3_column_text(statement.Get(), i);
      bytes += static_cast<size_t>(sqlite3_column_bytes(statement.Get(), i));
    }
    ++rows;
  }
  // Reset leaves the statement reusable. sqlite3_sql still returns its original text for the
  // message below.
  statement.Reset();
  Expect(rows == 0 || bytes > 0, std::string("SQLite read of ") + sqlite3_sql(statement.Get()));
  (void)db;
  return rows;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const TBenchArguments arguments = ParseArguments(argc, argv);
  // Sets date formatting to en-US, so the dates written by DateToStr below take one fixed form.
  FormatSettings() = TFormatSettings::EnUS();
  const std::vector<TInspection> rows = MakeInspections(arguments.Count);
  const std::vector<std::string> pests = PestListCommonNames(rows);
  // This date splits the table for the UNION statement: '<' and '>=' together cover every row
  // exactly once.
  const TDateTime middle = EncodeDate(2012, 11, 16);
  // Converts the same date into the day number stored on the SQLite side, by adding DayOfDateZero.
  const int32_t middleDay = static_cast<int32_t>(middle) + DayOfDateZero;
  // The same date as the text literal the engine statement compares against.
  const std::string middleText = DateToStr(middle);

  const std::vector<TStatementPair> statements = {
      {"distinct latin order by latin", "select distinct latin from peststable order by latin",
       "SELECT DISTINCT latin FROM inspections ORDER BY latin"},
      {"* order by common", "select * from peststable order by common",
       "SELECT * FROM inspections ORDER BY common"},
      {"group by common, count(*), sum",
       "select common, count(*), sum(cast([count] as integer)) from peststable group by common",
       "SELECT common, count(*), sum(CAST(count AS INTEGER)) FROM inspections GROUP BY common"},
      {"inner join with the pest list",
       "select p.trapnum, p.inspected, p.common, l.latin, l.ecotype from peststable p join pestlisttable l "
       "on p.common = l.common",
       "SELECT p.trapnum, p.inspected, p.common, l.latin, l.ecotype FROM inspections p JOIN pestlist l "
       "ON p.common = l.common"},
      {"top 10 order by inspected desc", "select top 10 * from peststable order by inspected desc",
       "SELECT * FROM inspections ORDER BY inspected DESC LIMIT 10"},
      {"union of two halves",
       "select * from peststable where inspected < '" + middleText + "' union select * from peststable where "
       "inspected >= '" + middleText + "'",
       "SELECT * FROM inspections WHERE inspected < " + std::to_string(middleDay) +
           " UNION SELECT * FROM inspections WHERE inspected >= " + std::to_string(middleDay)},
  };

  // Both sides are loaded once, and every run of every statement reads the same tables.
  LoadEngine(rows, pests);
#ifdef TARNEX_HAVE_SQLITE
  // db stays null when SQLite is left out. Every later SQLite step checks for that.
  sqlite3* db = nullptr;
  if (arguments.WithSQLite) {
    db = OpenInspectionDatabase();
    LoadSQLite(db, rows, pests);
  }
#endif

  TBestTimes engine, sqlite;
  // A value of -1 marks a side that never ran, and the comparison below skips such pairs.
  std::vector<int64_t> engineRows(statements.size(), -1), sqliteRows(statements.size(), -1);
  constexpr int Runs = 3;
  // Each run goes through every statement, engine then SQLite, so the three timings of one
  // statement are spread across the whole benchmark.
  for (int run = 0; run < Runs; ++run) {
    for (size_t i = 0; i < statements.size(); ++i) {
      const TStatementPair& s = statements[i];
      // The row count is overwritten on each run, so the last run's count is the one compared.
      TimeStep(engine, s.Step, [&] { engineRows[i] = RunEngineStatement(s.Engine); });
#ifdef TARNEX_HAVE_SQLITE
      if (db != nullptr)
        TimeStep(sqlite, s.Step, [&] {
          // The statement is prepared inside the timed lambda, so preparation counts in SQLite's
          // time, as parsing does inside RunEngineStatement.
          TStatement statement(db, s.SQLite);
          sqliteRows[i] = RunSQLiteStatement(db, statement);
        });
#endif
    }
  }
  std::printf("%d inspection records, ten case-insensitive indexes; %d pests; best of %d runs\n", arguments.Count,
              PestListRows, Runs);
  PrintTable("SELECT beside SQLite (each result read to its end)", engine, sqlite);
  std::printf("%-40s %12s %12s\n", "rows", "engine", "SQLite");
  bool same = true;
  for (size_t i = 0; i < statements.size(); ++i) {
    std::printf("%-40s %12lld %12lld\n", statements[i].Step, static_cast<long long>(engineRows[i]),
                static_cast<long long>(sqliteRows[i]));
    // Counts are compared only where both sides ran. Any mismatch fails the Expect at the end,
    // after all tables and plans have been printed.
    if (engineRows[i] >= 0 && sqliteRows[i] >= 0 && engineRows[i] != sqliteRows[i]) same = false;
  }
#ifdef TARNEX_HAVE_SQLITE
  if (db != nullptr) {
    for (const TStatementPair& s : statements) {
      std::printf("%s\n", s.SQLite.c_str());
      // Prints each SQLite statement followed by its query plan.
      PrintPlan(db, s.SQLite);
    }
    sqlite3_close(db);
  }
#endif
  Expect(same, "both sides give the same number of rows");
  return 0;
}
