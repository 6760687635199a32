// SQL scripts beside SQLite in memory, in one process, each script handed over as one text
// (every statement parsed, as sqlite3_exec does): 100,000 INSERT statements into the inspection
// table with its ten case-insensitive indexes; an UPDATE of notes with an expression over the
// record's own columns, touching a tenth of the rows; a DELETE ... WHERE of another tenth; and
// 100,000 INSERT statements into a child table whose foreign key references a 200-row parent.
// The engine runs each script through one query component, as the program and tarnex-sql do;
// SQLite runs it with sqlite3_exec inside one transaction (foreign keys on). Rows affected are
// checked against each other. Each step runs once per round on fresh tables; the best of three
// rounds is printed with the ratio engine / SQLite.
// Usage: SqlScript_bench [records [engine|both [step]]]: 100000 records by default.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/PestRecordsBench.h"
#include "engine/client/TarnexMain.h"
#include "engine/client/TarnexMainQuery.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FormatSettings.h"

using namespace inspection_bench;

namespace {

constexpr int ParentRows = 200;

// The texts both sides run; they differ only in the date literals and the DDL.
struct TScripts {
  std::string EngineInserts, SQLiteInserts;
  std::string EngineUpdate, SQLiteUpdate;
  std::string EngineDelete, SQLiteDelete;
};

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string EngineDate(int32_t day) { return Quoted(DateToStr(static_cast<TDateTime>(day - DayOfDateZero))); }

// INSERT statements for rows; the date as the engine's date text or SQLite's day number.
std::string InsertScript(const std::vector<TInspection>& rows, const char* table, bool engine) {
  std::string script;
  script.reserve(rows.size() * 200);
  for (const TInspection& r : rows) {
    script += "insert into ";
    script += table;
    script += " values (";
    for (int c = 0; c < ColumnCount; ++c) {
      if (c) script += ", ";
      if (c == DateColumn) script += engine ? EngineDate(r.Day) : std::to_string(r.Day);
      else script += Quoted(r.Text[c]);
    }
    script += ");\n";
  }
  return script;
}

std::string ParentName(int i) { return "Pest " + std::to_string(i); }

TScripts MakeScripts(const std::vector<TInspection>& rows) {
  TScripts s;
  s.EngineInserts = InsertScript(rows, "peststable", true);
  s.SQLiteInserts = InsertScript(rows, "inspections", false);
  // The first tenth of the dates is updated, the second tenth deleted.
  const int32_t tenth = FirstDay + DaySpan / 10, fifth = FirstDay + DaySpan / 5;
  s.EngineUpdate = "update peststable set notes = upper(common) || ' at ' || location || ', ' || lifestage "
                   "where inspected < " + EngineDate(tenth);
  s.SQLiteUpdate = "UPDATE inspections SET notes = upper(common) || ' at ' || location || ', ' || lifestage "
                   "WHERE inspected < " + std::to_string(tenth);
  s.EngineDelete = "delete from peststable where inspected >= " + EngineDate(tenth) + " and inspected < " +
                   EngineDate(fifth);
  s.SQLiteDelete = "DELETE FROM inspections WHERE inspected >= " + std::to_string(tenth) + " AND inspected < " +
                   std::to_string(fifth);
  return s;
}

// The 200 parent rows, or one child row per inspection, as INSERT statements into table.
std::string ParentScript(const std::string& table) {
  std::string script;
  for (int i = 0; i < ParentRows; ++i)
    script += "insert into " + table + " values (" + Quoted(ParentName(i)) + ", " +
              Quoted("Latin " + std::to_string(i)) + ");\n";
  return script;
}

std::string ChildScript(const std::vector<TInspection>& rows, const std::string& table) {
  std::string script;
  script.reserve(rows.size() * 64);
  for (size_t i = 0; i < rows.size(); ++i)
    script += "insert into " + table + " values (" + std::to_string(i) + ", " +
              Quoted(ParentName(static_cast<int>(i * 7 % ParentRows))) + ", " + Quoted(rows[i].Text[6]) + ");\n";
  return script;
}

// A table that holds a foreign key cannot be dropped: each round makes its own parent and child.
std::string ParentTable(int round) { return "pestparent" + std::to_string(round); }
std::string ChildTable(int round) { return "pestchild" + std::to_string(round); }

// --- the engine ---

// Runs text as one script through one query component; returns its rows affected.
int64_t RunEngine(const std::string& text) {
  TTarnexQuery query;
  query.SetSQLText(text);
  query.ExecSQL();
  return query.RowsAffected();
}

void CreateEngineTables(int round) {
  std::string create = "create table peststable (";
  for (int c = 0; c < ColumnCount; ++c) {
    create += std::string(c ? ", " : "") + (c == 6 ? "[count]" : Columns[c].Name);
    create += c == DateColumn ? " date" : " varchar(" + std::to_string(Columns[c].Size) + ")";
  }
  create += ");\n";
  for (int c = 0; c < ColumnCount; ++c) {
    const std::string column = c == 6 ? "[count]" : Columns[c].Name;
    create += "create index i_" + std::string(Columns[c].Name) + " on peststable (" + column + " nocase);\n";
  }
  create += "create table " + ParentTable(round) + " (common varchar(30), latin varchar(30), primary key (common));\n"
            "create table " + ChildTable(round) + " (id integer, common varchar(30), n varchar(8), "
            "foreign key (common) references " + ParentTable(round) + ");\n";
  RunEngine(create);
}

// Whether the engine refuses a child row without a parent (the row is removed again if not).
bool EngineEnforcesForeignKey(int round) {
  try {
    RunEngine("insert into " + ChildTable(round) + " values (-1, 'No such pest', '0')");
  } catch (const std::exception&) {
    return true;
  }
  RunEngine("delete from " + ChildTable(round) + " where id = -1");
  return false;
}

#ifdef TARNEX_HAVE_SQLITE
// --- SQLite ---

int64_t RunSQLite(sqlite3* db, const std::string& text) {
  Exec(db, "BEGIN");
  const int64_t before = sqlite3_total_changes64(db);
  Exec(db, text);
  const int64_t changed = sqlite3_total_changes64(db) - before;
  Exec(db, "COMMIT");
  return changed;
}

sqlite3* OpenSQLite() {
  sqlite3* db = OpenInspectionDatabase();
  Exec(db, "PRAGMA foreign_keys = ON");
  Exec(db, "CREATE TABLE pestparent0 (common VARCHAR(30) COLLATE NOCASE PRIMARY KEY, latin VARCHAR(30))");
  Exec(db, "CREATE TABLE pestchild0 (id INTEGER, common VARCHAR(30) COLLATE NOCASE REFERENCES pestparent0 (common), "
           "n VARCHAR(8))");
  return db;
}
#endif

// The rows affected by one step on each side (-1: not run).
struct TAffected {
  const char* Step;
  int64_t Engine = -1, SQLite = -1;
};

}  // namespace

int main(int argc, char** argv) {
  const TBenchArguments arguments = ParseArguments(argc, argv);
  FormatSettings() = TFormatSettings::EnUS();
  TarnexClientStartup();
  const std::vector<TInspection> rows = MakeInspections(arguments.Count);
  const TScripts scripts = MakeScripts(rows);

  std::vector<TAffected> affected = {{"INSERT statements, 10 indexes"},
                                     {"UPDATE notes of a tenth (expression)"},
                                     {"DELETE ... WHERE of a tenth"},
                                     {"INSERTs under a foreign key"}};
  const std::string sqliteChildren = ChildScript(rows, ChildTable(0));
  TBestTimes engine, sqlite;
  bool enforced = false;
  constexpr int Rounds = 3;
  for (int round = 0; round < Rounds; ++round) {
    CreateEngineTables(round);
    RunEngine(ParentScript(ParentTable(round)));
    if (round == 0) enforced = EngineEnforcesForeignKey(round);
    const std::string children = ChildScript(rows, ChildTable(round));
    const std::string* engineTexts[] = {&scripts.EngineInserts, &scripts.EngineUpdate, &scripts.EngineDelete,
                                        &children};
    for (size_t i = 0; i < affected.size(); ++i)
      TimeStep(engine, affected[i].Step, [&] { affected[i].Engine = RunEngine(*engineTexts[i]); }, i == 0);
    RunEngine("drop table peststable; delete from " + ChildTable(round));
#ifdef TARNEX_HAVE_SQLITE
    if (!arguments.WithSQLite) continue;
    sqlite3* db = OpenSQLite();
    RunSQLite(db, ParentScript(ParentTable(0)));
    const std::string* sqliteTexts[] = {&scripts.SQLiteInserts, &scripts.SQLiteUpdate, &scripts.SQLiteDelete,
                                        &sqliteChildren};
    for (size_t i = 0; i < affected.size(); ++i)
      TimeStep(sqlite, affected[i].Step, [&] { affected[i].SQLite = RunSQLite(db, *sqliteTexts[i]); }, i == 0);
    sqlite3_close(db);
#endif
  }
  std::printf("%d inspection records, ten case-insensitive indexes; %d parent rows; best of %d rounds\n",
              arguments.Count, ParentRows, Rounds);
  PrintTable("SQL scripts beside SQLite (one text each, every statement parsed)", engine, sqlite);
  std::printf("%-40s %12s %12s\n", "rows affected", "engine", "SQLite");
  bool same = true;
  for (const TAffected& a : affected) {
    std::printf("%-40s %12lld %12lld\n", a.Step, static_cast<long long>(a.Engine), static_cast<long long>(a.SQLite));
    if (a.Engine >= 0 && a.SQLite >= 0 && a.Engine != a.SQLite) same = false;
  }
  std::printf("foreign key enforced by the engine: %s\n", enforced ? "yes" : "no (declared only)");
  TarnexClientShutdown();
  Expect(same, "both sides affect the same number of rows");
  return 0;
}
