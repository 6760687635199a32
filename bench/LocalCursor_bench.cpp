// The local cursor over the inspection table (ten fields, ten case-insensitive indexes) beside
// SQLite in memory, the same work on both in one process: append the records; count a one-month
// date filter; walk that filter in the order of the `common` index; a partial, case-insensitive
// Locate of "ps" on `common`, in `common` order and in table order; go to 1,000 random record
// numbers and read them back, in `common` order and in table order; and the filter planner's two
// ways, a date range of three days (an index range) and one of a year (a table scan), counted.
// Each result is checked against the generated data on both sides. Prints the best of three
// runs (the two alternating) per step and the ratio engine / SQLite, then SQLite's plans.
// Usage: LocalCursor_bench [records [engine|both [step]]]: 100000 records by default; "engine"
// leaves SQLite out; step runs only the steps whose name contains it (for profiling one step).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/PestRecordsBench.h"
#include "engine/access/TarnexLocalEngine.h"
#include "engine/access/TarnexVariant.h"
#include "engine/storage/TarnexBaseDatabase.h"
#include "engine/storage/TarnexMemEngine.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FormatSettings.h"

using namespace inspection_bench;

namespace {

// A date range of the benchmark: its first and last day (engine day numbers) and the filter
// text the program builds for it.
struct TDateRange {
  int32_t First;
  int32_t Last;
  std::string Filter;
};

TDateRange MakeRange(int y1, int m1, int d1, int y2, int m2, int d2) {
  const TDateTime first = EncodeDate(y1, m1, d1), last = EncodeDate(y2, m2, d2);
  TDateRange range;
  range.First = static_cast<int32_t>(first) + DayOfDateZero;
  range.Last = static_cast<int32_t>(last) + DayOfDateZero;
  range.Filter = "(inspected >= \"" + DateToStr(first) + "\") and (inspected <=\"" + DateToStr(last) + "\")";
  return range;
}

// What every step works on.
struct TWork {
  const std::vector<TInspection>* Rows;
  TDateRange Month, Narrow, Wide;
  int64_t MonthCount, NarrowCount, WideCount;
  std::vector<int64_t> RecNos;  // 1,000 random record numbers
  int64_t FirstPsocid;          // 1-based table position of the first "Psocid" record
};

// The access path each counted filter took in the engine, printed after the figures.
std::map<std::string, std::string>& EnginePaths() {
  static std::map<std::string, std::string> paths;
  return paths;
}

constexpr int FilterCounts = 100;  // repetitions of a narrow or a month count
constexpr int WideCounts = 10;     // repetitions of a one-year count
constexpr int MonthWalks = 10;     // repetitions of the month walk
constexpr int Locates = 1000;      // repetitions of each Locate

bool StartsWithPsocid(const char* text) { return std::strncmp(text, "Psocid", 6) == 0; }

// --- the engine ---

void RunEngine(const TWork& work, TBestTimes& times) {
  const std::vector<TInspection>& rows = *work.Rows;
  TTarnexLocalSession session;
  session.DatabaseName = "MEMORY";
  session.SetConnected(true);
  TTarnexLocalCursor cursor(&session);
  cursor.TableName = "inspections";
  cursor.InMemory = true;
  {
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
    cursor.CreateTable(&fields, &indexes, nullptr);
    cursor.OpenTable(nullptr, nullptr, nullptr);
  }

  TimeStep(times, "append (PostRecord)", [&] {
    for (const TInspection& r : rows) {
      cursor.InitRecordBuffer(cursor.RecordBuffer, true);
      for (int c = 0; c < ColumnCount; ++c)
        cursor.SetFieldData(c, c == DateColumn ? static_cast<const void*>(&r.Day) : r.Text[c].c_str(),
                            cursor.RecordBuffer);
      cursor.PostRecord(true);
      if (cursor.Status != 0) Expect(false, "engine append: " + cursor.StatusText);
    }
  }, true);
  Expect(cursor.GetRecordCount() == static_cast<int64_t>(rows.size()), "engine record count after append");

  // The planner's choice, read from the table after each count: the date index's range, or a
  // scan of the stored records.
  const TTarnexObjectID dateIndexID = cursor.IndexDefs->FindByName(Columns[DateColumn].Name)->ObjectID;
  enum class TPath { IndexRange, Scan };
  auto countFilter = [&](const char* step, const TDateRange& range, int64_t expected, int repetitions, TPath path) {
    cursor.ClearFilter();
    cursor.SetIndexName("");
    for (int i = 0; i < repetitions; ++i) {
      cursor.SetFilter(range.Filter, true, false);
      Expect(cursor.GetRecordCount() == expected, "engine count of " + range.Filter);
      const TTarnexSearchStatistics& last = cursor.TableData->LastSearch();
      const bool walkedIndex = last.DrivingIndexID == dateIndexID;
      const bool scanned = last.DrivingIndexID == InvalidObjectID;
      Expect(path == TPath::IndexRange ? walkedIndex : scanned,
             std::string("engine path of ") + step + ": expected " + (path == TPath::IndexRange ? "an index range" : "a scan"));
      EnginePaths()[step] = (walkedIndex ? "walked the range of index " + std::string(Columns[DateColumn].Name)
                                         : std::string("scanned the table")) +
                            ", " + std::to_string(last.RecordsRead) + " records read";
    }
  };
  TimeStep(times, "count one month x100",
           [&] { countFilter("count one month", work.Month, work.MonthCount, FilterCounts, TPath::Scan); });

  TimeStep(times, "walk one month in common order x10", [&] {
    cursor.ClearFilter();
    cursor.SetIndexName("common");
    char common[32];
    for (int i = 0; i < MonthWalks; ++i) {
      cursor.SetFilter(work.Month.Filter, true, false);
      cursor.SetBOF();
      int64_t seen = 0;
      while (cursor.GetRecord(TNavigationDirection::Next) == TNavigationResult::Found) {
        cursor.GetFieldData(CommonColumn, common, cursor.RecordBuffer);
        ++seen;
      }
      Expect(seen == work.MonthCount, "engine month walk");
    }
  });

  TTarnexVariant ps;
  ps.SetAsString("ps");
  char common[32];
  TimeStep(times, "Locate 'ps' in common order x1000", [&] {
    cursor.ClearFilter();
    cursor.SetIndexName("common");
    for (int i = 0; i < Locates; ++i) {
      Expect(cursor.Locate({"common"}, {&ps}, true, true), "engine Locate in common order");
      cursor.GetFieldData(CommonColumn, common, cursor.RecordBuffer);
      Expect(StartsWithPsocid(common), "engine Locate in common order found " + std::string(common));
    }
  });
  TimeStep(times, "Locate 'ps' in table order x1000", [&] {
    cursor.ClearFilter();
    cursor.SetIndexName("");
    for (int i = 0; i < Locates; ++i) {
      Expect(cursor.Locate({"common"}, {&ps}, true, true), "engine Locate in table order");
      Expect(cursor.GetRecNo() == work.FirstPsocid, "engine Locate in table order found the first one");
    }
  });

  auto recNos = [&](const char* index) {
    cursor.ClearFilter();
    cursor.SetIndexName(index);
    for (int64_t n : work.RecNos) {
      cursor.SetRecNo(n);
      Expect(cursor.GetRecord(TNavigationDirection::Current) == TNavigationResult::Found, "engine SetRecNo read");
      cursor.GetFieldData(CommonColumn, common, cursor.RecordBuffer);
      Expect(cursor.GetRecNo() == n, "engine GetRecNo after SetRecNo");
    }
  };
  TimeStep(times, "SetRecNo+GetRecNo common order x1000", [&] { recNos("common"); });
  TimeStep(times, "SetRecNo+GetRecNo table order x1000", [&] { recNos(""); });

  TimeStep(times, "count three days (index range) x100", [&] {
    countFilter("count three days", work.Narrow, work.NarrowCount, FilterCounts, TPath::IndexRange);
  });
  TimeStep(times, "count one year (scan) x10",
           [&] { countFilter("count one year", work.Wide, work.WideCount, WideCounts, TPath::Scan); });

  cursor.CloseTable();
  cursor.DeleteTable(false);
}

// --- SQLite ---

#ifdef TARNEX_HAVE_SQLITE
const char* const CountSQL = "SELECT COUNT(*) FROM inspections WHERE inspected BETWEEN ? AND ?";
const char* const WalkSQL = "SELECT * FROM inspections WHERE inspected BETWEEN ? AND ? ORDER BY common";
const char* const LocateIndexSQL = "SELECT * FROM inspections WHERE common LIKE 'ps%' LIMIT 1";
const char* const LocateTableSQL = "SELECT rowid, * FROM inspections WHERE common LIKE 'ps%' ORDER BY rowid LIMIT 1";
const char* const RecNoIndexSQL = "SELECT * FROM inspections ORDER BY common LIMIT 1 OFFSET ?";
const char* const RecNoTableSQL = "SELECT * FROM inspections LIMIT 1 OFFSET ?";

void RunSQLite(const TWork& work, TBestTimes& times) {
  const std::vector<TInspection>& rows = *work.Rows;
  sqlite3* db = OpenInspectionDatabase();
  TimeStep(times, "append (PostRecord)", [&] { InsertInspections(db, rows); }, true);

  auto countRange = [&](const TDateRange& range, int64_t expected, int repetitions) {
    TStatement count(db, CountSQL);
    for (int i = 0; i < repetitions; ++i) {
      sqlite3_bind_int(count.Get(), 1, range.First);
      sqlite3_bind_int(count.Get(), 2, range.Last);
      Expect(count.Step() && sqlite3_column_int64(count.Get(), 0) == expected, "SQLite count");
      count.Reset();
    }
  };
  TimeStep(times, "count one month x100", [&] { countRange(work.Month, work.MonthCount, FilterCounts); });

  TimeStep(times, "walk one month in common order x10", [&] {
    TStatement walk(db, WalkSQL);
    for (int i = 0; i < MonthWalks; ++i) {
      sqlite3_bind_int(walk.Get(), 1, work.Month.First);
      sqlite3_bind_int(walk.Get(), 2, work.Month.Last);
      int64_t seen = 0;
      size_t bytes = 0;
      while (walk.Step()) {
        bytes += std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(walk.Get(), CommonColumn)));
        ++seen;
      }
      walk.Reset();
      Expect(seen == work.MonthCount && bytes > 0, "SQLite month walk");
    }
  });

  TimeStep(times, "Locate 'ps' in common order x1000", [&] {
    TStatement locate(db, LocateIndexSQL);
    for (int i = 0; i < Locates; ++i) {
      Expect(locate.Step(), "SQLite LIKE in common order");
      Expect(StartsWithPsocid(reinterpret_cast<const char*>(sqlite3_column_text(locate.Get(), CommonColumn))),
             "SQLite LIKE found Psocid");
      locate.Reset();
    }
  });
  TimeStep(times, "Locate 'ps' in table order x1000", [&] {
    TStatement locate(db, LocateTableSQL);
    for (int i = 0; i < Locates; ++i) {
      Expect(locate.Step() && sqlite3_column_int64(locate.Get(), 0) == work.FirstPsocid, "SQLite LIKE by rowid");
      locate.Reset();
    }
  });

  auto recNos = [&](const char* sql) {
    TStatement select(db, sql);
    for (int64_t n : work.RecNos) {
      sqlite3_bind_int64(select.Get(), 1, n - 1);
      Expect(select.Step() && sqlite3_column_bytes(select.Get(), CommonColumn) > 0, "SQLite OFFSET");
      select.Reset();
    }
  };
  TimeStep(times, "SetRecNo+GetRecNo common order x1000", [&] { recNos(RecNoIndexSQL); });
  TimeStep(times, "SetRecNo+GetRecNo table order x1000", [&] { recNos(RecNoTableSQL); });

  TimeStep(times, "count three days (index range) x100",
           [&] { countRange(work.Narrow, work.NarrowCount, FilterCounts); });
  TimeStep(times, "count one year (scan) x10", [&] { countRange(work.Wide, work.WideCount, WideCounts); });
  sqlite3_close(db);
}

void PrintPlans(const TWork& work) {
  sqlite3* db = OpenInspectionDatabase();
  InsertInspections(db, std::vector<TInspection>(work.Rows->begin(), work.Rows->begin() + 10));
  for (const char* sql : {CountSQL, WalkSQL, LocateIndexSQL, LocateTableSQL, RecNoIndexSQL, RecNoTableSQL}) {
    std::printf("%s\n", sql);
    PrintPlan(db, sql);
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
  work.Month = MakeRange(2012, 3, 1, 2012, 3, 31);
  work.Narrow = MakeRange(2012, 3, 10, 2012, 3, 12);
  work.Wide = MakeRange(2011, 1, 1, 2011, 12, 31);
  work.MonthCount = CountDays(rows, work.Month.First, work.Month.Last);
  work.NarrowCount = CountDays(rows, work.Narrow.First, work.Narrow.Last);
  work.WideCount = CountDays(rows, work.Wide.First, work.Wide.Last);
  std::mt19937 random(7);
  for (int i = 0; i < 1000; ++i) work.RecNos.push_back(static_cast<int64_t>(random() % rows.size()) + 1);
  work.FirstPsocid = 0;
  for (size_t i = 0; i < rows.size() && work.FirstPsocid == 0; ++i)
    if (rows[i].Text[CommonColumn] == "Psocid") work.FirstPsocid = static_cast<int64_t>(i) + 1;
  Expect(work.FirstPsocid > 0, "the data holds a Psocid record");

  TTarnexMemoryDatabaseData memory;
  DatabaseList().Add(&memory);

  TBestTimes engine, sqlite;
  constexpr int Runs = 3;
  for (int run = 0; run < Runs; ++run) {
    RunEngine(work, engine);
#ifdef TARNEX_HAVE_SQLITE
    if (withSQLite) RunSQLite(work, sqlite);
#endif
  }
  (void)withSQLite;
  std::printf("%d inspection records, ten case-insensitive indexes; month %lld, three days %lld, year %lld "
              "records; best of %d runs\n",
              count, static_cast<long long>(work.MonthCount), static_cast<long long>(work.NarrowCount),
              static_cast<long long>(work.WideCount), Runs);
  PrintTable("local cursor beside SQLite (totals over the repetitions)", engine, sqlite);
  std::printf("engine access paths:\n");
  for (const auto& [step, path] : EnginePaths()) std::printf("  %s: %s\n", step.c_str(), path.c_str());
#ifdef TARNEX_HAVE_SQLITE
  if (withSQLite) PrintPlans(work);
#endif
  return 0;
}
