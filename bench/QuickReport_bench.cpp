// The quick report's work over the inspection table beside SQLite in memory: the summary flow
// (the per-name totals of a date range under the integer rule into the report work table, then
// the totals highest first) against SQLite's GROUP BY of the same rule; and the detail report
// (its query of the range in name order and the layout of every page) against SQLite reading the
// same rows in the same order (the page layout's own share shows beside the detail query read
// alone). Both sides must give the same totals and the same number of rows.
// Headless. Usage: QuickReport_bench [records [engine|both [step]]]: 100000 records by default.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/detail1f.h"
#include "app/reporttotals.h"
#include "app/worktables.h"
#include "bench/PestRecordsBench.h"
#include "engine/client/TarnexMain.h"
#include "engine/client/TarnexMainQuery.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/ui/Forms.h"

using namespace inspection_bench;

namespace {

// The range of the runs: the middle five of the ten generated years.
constexpr int32_t RangeFirst = FirstDay + 365 * 3;
constexpr int32_t RangeLast = FirstDay + 365 * 8;

using TTotals = std::map<std::string, int64_t>;

void FillEngine(TTarnexTable& pests, const std::vector<TInspection>& rows) {
  pests.SetTableName("bench_pests");
  defineworkfields(pests, pestsfields);
  for (const TWorkField& f : pestsfields) defineworkindex(pests, f.Name);
  pests.SetMemoryTableAllocBy(1000);
  pests.CreateTable();
  pests.Open();
  pests.DisableControls();
  for (const TInspection& r : rows) {
    pests.Append();
    for (int c = 0; c < ColumnCount; ++c) {
      if (c == DateColumn) pests.Fields()[c].SetAsDateTime(r.Day - DayOfDateZero);
      else pests.Fields()[c].SetAsString(r.Text[c]);
    }
    pests.Post();
  }
  pests.EnableControls();
}

TTotals EngineSummary(TTarnexTable& pests, TTarnexTable& rtab, TTarnexQuery& rq1) {
  TReportTotals::aggregate(pests, rtab, RangeFirst - DayOfDateZero, RangeLast - DayOfDateZero);
  TReportTotals::opentotals(rq1, rtab);
  TTotals totals;
  for (rq1.First(); !rq1.Eof(); rq1.Next())
    totals[rq1.FieldByName("common").AsString()] = static_cast<int64_t>(rq1.FieldByName("count").AsFloat());
  return totals;
}

// The detail query alone: its rows read field by field, as the page layout reads them.
int32_t EngineDetailRows(TTarnexTable& pests, TTarnexQuery& mq1) {
  TReportTotals::opendetail(mq1, pests, RangeFirst - DayOfDateZero, RangeLast - DayOfDateZero);
  int32_t rows = 0;
  std::size_t bytes = 0;
  for (mq1.First(); !mq1.Eof(); mq1.Next(), ++rows)
    for (int c = 0; c < ColumnCount; ++c) bytes += mq1.Fields()[c].AsString().size();
  return bytes > 0 ? rows : 0;
}

int32_t EngineDetail(Tdetail1& detail, TTarnexTable& pests, TTarnexQuery& mq1) {
  TReportTotals::opendetail(mq1, pests, RangeFirst - DayOfDateZero, RangeLast - DayOfDateZero);
  detail.QuickRep1.SetDataSet(&mq1);
  detail.QuickRep1.Prepare();
  return mq1.RecordCount();
}

#ifdef TARNEX_HAVE_SQLITE
// The integer rule: a count counts only when it is integer text.
const std::string SummarySql =
    "SELECT common COLLATE BINARY, SUM(CASE WHEN CAST(CAST(count AS INTEGER) AS TEXT) = count "
    "THEN CAST(count AS INTEGER) ELSE 0 END) AS total FROM inspections WHERE inspected BETWEEN " +
    std::to_string(RangeFirst) + " AND " + std::to_string(RangeLast) + " GROUP BY common COLLATE BINARY ORDER BY total DESC";
const std::string DetailSql = "SELECT * FROM inspections WHERE inspected BETWEEN " + std::to_string(RangeFirst) +
                              " AND " + std::to_string(RangeLast) + " ORDER BY common";

TTotals SQLiteSummary(sqlite3* db) {
  TStatement select(db, SummarySql);
  TTotals totals;
  while (select.Step())
    totals[reinterpret_cast<const char*>(sqlite3_column_text(select.Get(), 0))] = sqlite3_column_int64(select.Get(), 1);
  return totals;
}

int32_t SQLiteDetail(sqlite3* db) {
  TStatement select(db, DetailSql);
  int32_t rows = 0;
  std::size_t bytes = 0;
  while (select.Step()) {
    for (int c = 0; c < ColumnCount; ++c) bytes += static_cast<std::size_t>(sqlite3_column_bytes(select.Get(), c));
    ++rows;
  }
  return bytes > 0 ? rows : 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const TBenchArguments arguments = ParseArguments(argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  TApplication application(qtArgc, argv);
  FormatSettings() = TFormatSettings::EnUS();
  const std::vector<TInspection> rows = MakeInspections(arguments.Count);

  TTarnexTable pests, rtab;
  TTarnexQuery mq1, rq1;
  FillEngine(pests, rows);
  rtab.SetTableName("bench_rtab");
  defineworkfields(rtab, rtabfields);
  defineworkindex(rtab, "count");
  defineworkindex(rtab, "common");
  Tdetail1 detail;

#ifdef TARNEX_HAVE_SQLITE
  sqlite3* db = arguments.WithSQLite ? OpenInspectionDatabase() : nullptr;
  if (db != nullptr) InsertInspections(db, rows);
#endif

  TBestTimes engine, sqlite;
  TTotals engineTotals, sqliteTotals;
  int32_t engineRows = 0, engineQueryRows = 0, sqliteRows = 0;
  for (int run = 0; run < 3; ++run) {
    TimeStep(engine, "summary totals (steps 6-10)", [&] { engineTotals = EngineSummary(pests, rtab, rq1); });
    TReportTotals::cleanup(pests, rtab, mq1, rq1);
    TimeStep(engine, "detail query, rows read", [&] { engineQueryRows = EngineDetailRows(pests, mq1); });
    TReportTotals::cleanup(pests, rtab, mq1, rq1);
    TimeStep(engine, "detail report pages", [&] { engineRows = EngineDetail(detail, pests, mq1); });
    TReportTotals::cleanup(pests, rtab, mq1, rq1);
#ifdef TARNEX_HAVE_SQLITE
    if (db != nullptr) {
      TimeStep(sqlite, "summary totals (steps 6-10)", [&] { sqliteTotals = SQLiteSummary(db); });
      TimeStep(sqlite, "detail query, rows read", [&] { sqliteRows = SQLiteDetail(db); });
      TimeStep(sqlite, "detail report pages", [&] { sqliteRows = SQLiteDetail(db); });
    }
#endif
  }
  const int64_t inRange = CountDays(rows, RangeFirst, RangeLast);
  Expect(engineQueryRows == inRange, "engine detail query rows");
  Expect(engineRows == inRange, "engine detail rows " + std::to_string(engineRows) + " of " + std::to_string(inRange));
#ifdef TARNEX_HAVE_SQLITE
  if (db != nullptr) {
    Expect(sqliteRows == inRange, "SQLite detail rows");
    Expect(engineTotals == sqliteTotals, "the totals of the two sides differ");
    sqlite3_close(db);
  }
#endif
  std::printf("%d inspection records, %lld in the range, %zu names, %d pages; best of 3 runs\n", arguments.Count,
              static_cast<long long>(inRange), engineTotals.size(), detail.QuickRep1.PageCount());
  PrintTable("quick report (SQLite: GROUP BY with the integer rule; the ordered rows read)", engine, sqlite);
  rtab.Close();
  pests.Close();
  return 0;
}
