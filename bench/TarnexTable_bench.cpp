// The table component over the inspection table (ten fields, ten case-insensitive indexes, as
// the program defines it) beside SQLite in memory, the same work on both in one process: append
// the records (Append, ten field assignments, Post); count a one-month date filter (Filter,
// Filtered, RecordCount); walk every record in `common` order and in `ecotype` order (five
// distinct values); Locate "ps" on `common`, partial and case-insensitive; switch IndexName
// through the ten indexes with a First after each; EmptyTable. Each result is checked on both
// sides. Prints the best of three runs (the two alternating) per step and the ratio engine /
// SQLite. Usage: TarnexTable_bench [records [engine|both [step]]]: 100000 records by default;
// "engine" leaves SQLite out; step runs only the steps whose name contains it (for profiling).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/PestRecordsBench.h"
#include "engine/client/TarnexMain.h"
#include "platform/db/DBFields.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FormatSettings.h"

using namespace inspection_bench;

namespace {

struct TWork {
  const std::vector<TInspection>* Rows;
  std::string MonthFilter;  // the program's filter text for March 2012
  int32_t MonthFirst, MonthLast;
  int64_t MonthCount;
};

constexpr int FilterCounts = 100;    // repetitions of the month count
constexpr int Locates = 1000;        // repetitions of the Locate
constexpr int IndexRounds = 100;     // rounds of ten index switches

bool StartsWithPsocid(const std::string& text) { return text.rfind("Psocid", 0) == 0; }

// --- the engine ---

void RunEngine(const TWork& work, TBestTimes& times) {
  const std::vector<TInspection>& rows = *work.Rows;
  TTarnexTable pests;
  pests.SetTableName("peststable");
  pests.FieldDefs().Clear();
  for (const TColumn& c : Columns)
    pests.FieldDefs().Add(c.Name, c.Size == 0 ? TFieldType::ftDate : TFieldType::ftString, c.Size);
  pests.IndexDefs().Clear();
  for (const TColumn& c : Columns) pests.IndexDefs().Add(c.Name, c.Name, {TIndexOption::ixCaseInsensitive});
  pests.CreateTable();
  pests.Open();

  TimeStep(times, "append (Append, assign ten, Post)", [&] {
    for (const TInspection& r : rows) {
      pests.Append();
      for (int c = 0; c < ColumnCount; ++c) {
        TField& field = pests.FieldByName(Columns[c].Name);
        if (c == DateColumn) field.SetAsDateTime(static_cast<TDateTime>(r.Day - DayOfDateZero));
        else field.SetAsString(r.Text[c]);
      }
      pests.Post();
    }
  }, true);
  Expect(pests.RecordCount() == static_cast<int32_t>(rows.size()), "engine record count after append");

  TimeStep(times, "count one month x100", [&] {
    pests.SetIndexName("");
    for (int i = 0; i < FilterCounts; ++i) {
      pests.SetFilter(work.MonthFilter);
      pests.SetFiltered(true);
      Expect(pests.RecordCount() == work.MonthCount, "engine month count");
      pests.SetFiltered(false);
    }
  });

  auto walk = [&](const char* index, int column) {
    pests.SetIndexName(index);
    TField& field = pests.FieldByName(Columns[column].Name);
    int64_t seen = 0;
    size_t bytes = 0;
    for (pests.First(); !pests.Eof(); pests.Next()) {
      bytes += field.AsString().size();
      ++seen;
    }
    Expect(seen == static_cast<int64_t>(rows.size()) && bytes > 0, std::string("engine walk of ") + index);
  };
  TimeStep(times, "walk all in common order", [&] { walk("common", CommonColumn); });
  TimeStep(times, "walk all in ecotype order", [&] { walk("ecotype", EcotypeColumn); });

  TimeStep(times, "Locate 'ps' on common x1000", [&] {
    pests.SetIndexName("common");
    const std::vector<Variant> ps = {Variant::FromString("ps")};
    for (int i = 0; i < Locates; ++i) {
      Expect(pests.Locate("common", ps, {TLocateOption::loCaseInsensitive, TLocateOption::loPartialKey}),
             "engine Locate");
      Expect(StartsWithPsocid(pests.FieldByName("common").AsString()), "engine Locate found Psocid");
    }
  });

  TimeStep(times, "IndexName ten times + First x100", [&] {
    for (int round = 0; round < IndexRounds; ++round)
      for (const TColumn& c : Columns) {
        pests.SetIndexName(c.Name);
        pests.First();
        Expect(!pests.Eof(), "engine First after an index switch");
      }
  });

  bool emptied = false;
  TimeStep(times, "EmptyTable", [&] {
    pests.Close();
    pests.EmptyTable();
    emptied = true;
  });
  if (emptied) {
    pests.Open();
    Expect(pests.RecordCount() == 0, "engine record count after EmptyTable");
  }
  pests.Close();
  pests.DeleteTable();
}

// --- SQLite ---

#ifdef TARNEX_HAVE_SQLITE
void RunSQLite(const TWork& work, TBestTimes& times) {
  const std::vector<TInspection>& rows = *work.Rows;
  sqlite3* db = OpenInspectionDatabase();
  TimeStep(times, "append (Append, assign ten, Post)", [&] { InsertInspections(db, rows); }, true);

  TimeStep(times, "count one month x100", [&] {
    TStatement count(db, "SELECT COUNT(*) FROM inspections WHERE inspected BETWEEN ? AND ?");
    for (int i = 0; i < FilterCounts; ++i) {
      sqlite3_bind_int(count.Get(), 1, work.MonthFirst);
      sqlite3_bind_int(count.Get(), 2, work.MonthLast);
      Expect(count.Step() && sqlite3_column_int64(count.Get(), 0) == work.MonthCount, "SQLite month count");
      count.Reset();
    }
  });

  auto walk = [&](const char* column, int columnNo) {
    TStatement select(db, std::string("SELECT * FROM inspections ORDER BY ") + column);
    int64_t seen = 0;
    size_t bytes = 0;
    while (select.Step()) {
      bytes += static_cast<size_t>(sqlite3_column_bytes(select.Get(), columnNo));
      ++seen;
    }
    Expect(seen == static_cast<int64_t>(rows.size()) && bytes > 0, std::string("SQLite walk of ") + column);
  };
  TimeStep(times, "walk all in common order", [&] { walk("common", CommonColumn); });
  TimeStep(times, "walk all in ecotype order", [&] { walk("ecotype", EcotypeColumn); });

  TimeStep(times, "Locate 'ps' on common x1000", [&] {
    TStatement locate(db, "SELECT * FROM inspections WHERE common LIKE 'ps%' LIMIT 1");
    for (int i = 0; i < Locates; ++i) {
      Expect(locate.Step(), "SQLite LIKE");
      Expect(StartsWithPsocid(reinterpret_cast<const char*>(sqlite3_column_text(locate.Get(), CommonColumn))),
             "SQLite LIKE found Psocid");
      locate.Reset();
    }
  });

  // A new order is a new statement: prepared, its first row read.
  TimeStep(times, "IndexName ten times + First x100", [&] {
    for (int round = 0; round < IndexRounds; ++round)
      for (const TColumn& c : Columns) {
        TStatement first(db, std::string("SELECT * FROM inspections ORDER BY ") + c.Name);
        Expect(first.Step(), "SQLite first row of an order");
      }
  });

  bool emptied = false;
  TimeStep(times, "EmptyTable", [&] {
    Exec(db, "DELETE FROM inspections");
    emptied = true;
  });
  if (emptied) {
    TStatement count(db, "SELECT COUNT(*) FROM inspections");
    Expect(count.Step() && sqlite3_column_int64(count.Get(), 0) == 0, "SQLite count after DELETE");
  }
  sqlite3_close(db);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const TBenchArguments arguments = ParseArguments(argc, argv);
  const int32_t count = arguments.Count;
  const bool withSQLite = arguments.WithSQLite;
  FormatSettings() = TFormatSettings::EnUS();
  const std::vector<TInspection> rows = MakeInspections(count);

  TWork work;
  work.Rows = &rows;
  const TDateTime first = EncodeDate(2012, 3, 1), last = EncodeDate(2012, 3, 31);
  work.MonthFilter = "(inspected >= \"" + DateToStr(first) + "\") and (inspected <=\"" + DateToStr(last) + "\")";
  work.MonthFirst = static_cast<int32_t>(first) + DayOfDateZero;
  work.MonthLast = static_cast<int32_t>(last) + DayOfDateZero;
  work.MonthCount = CountDays(rows, work.MonthFirst, work.MonthLast);

  TarnexClientStartup();
  TBestTimes engine, sqlite;
  constexpr int Runs = 3;
  for (int run = 0; run < Runs; ++run) {
    RunEngine(work, engine);
#ifdef TARNEX_HAVE_SQLITE
    if (withSQLite) RunSQLite(work, sqlite);
#endif
  }
  (void)withSQLite;
  TarnexClientShutdown();
  std::printf("%d inspection records, ten case-insensitive indexes; month %lld records; best of %d runs\n", count,
              static_cast<long long>(work.MonthCount), Runs);
  PrintTable("table component beside SQLite (totals over the repetitions)", engine, sqlite);
  return 0;
}
