// What the inspection-table benchmarks share: the table's ten columns, a reproducible generator
// of inspection records, a stopwatch, the best-of-runs bookkeeping and the printed table of
// engine and SQLite times with their ratio; the SQLite side's table with its ten NOCASE indexes.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifdef TARNEX_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace inspection_bench {

struct TColumn {
  const char* Name;
  int32_t Size;  // characters; 0 = a date
};
// The inspection table in field order (trap number, area, location, inspected, common name,
// latin name, count, life stage, eco type, notes); every column has a case-insensitive index of
// its own name.
inline const TColumn Columns[] = {{"trapnum", 10}, {"area", 30},  {"location", 30},  {"inspected", 0},
                                  {"common", 30},  {"latin", 30}, {"count", 8},      {"lifestage", 10},
                                  {"ecotype", 15}, {"notes", 100}};
constexpr int ColumnCount = 10;
constexpr int DateColumn = 3;
constexpr int CommonColumn = 4;
constexpr int EcotypeColumn = 8;
// The engine's day number of 1899-12-30 (a TDateTime of 0).
constexpr int32_t DayOfDateZero = 693594;
// The first day of the generated inspections (2007-11-19) and how many days they cover.
constexpr int32_t FirstDay = 733000;
constexpr int32_t DaySpan = 3650;

// One inspection: the text of each column (the date column's text is empty) and the date as an
// engine day number.
struct TInspection {
  std::string Text[ColumnCount];
  int32_t Day = 0;
};

// count inspections from a fixed seed: 400 traps, 20 pests (one of them, "Psocid", the only
// common name beginning with "ps"), five eco types, ten years of dates, notes of 3 to 12 words.
inline std::vector<TInspection> MakeInspections(int32_t count) {
  static const char* const pests[][2] = {
      {"Webbing clothes moth", "Tineola bisselliella"}, {"Casemaking clothes moth", "Tinea pellionella"},
      {"Varied carpet beetle", "Anthrenus verbasci"},   {"Furniture carpet beetle", "Anthrenus flavipes"},
      {"Black carpet beetle", "Attagenus unicolor"},    {"Odd beetle", "Thylodrias contractus"},
      {"Hide beetle", "Dermestes maculatus"},           {"Larder beetle", "Dermestes lardarius"},
      {"Silverfish", "Lepisma saccharina"},             {"Firebrat", "Thermobia domestica"},
      {"Psocid", "Liposcelis bostrychophila"},          {"Drugstore beetle", "Stegobium paniceum"},
      {"Cigarette beetle", "Lasioderma serricorne"},    {"Furniture beetle", "Anobium punctatum"},
      {"German cockroach", "Blattella germanica"},      {"Brown-banded cockroach", "Supella longipalpa"},
      {"Spider beetle", "Ptinus tectus"},               {"House cricket", "Acheta domesticus"},
      {"Indian meal moth", "Plodia interpunctella"},    {"Wood-boring weevil", "Euophryum confine"}};
  static const char* const areas[] = {"Main store", "Textile store", "Natural history", "Library stack",
                                      "Gallery 1",  "Gallery 2",     "Conservation lab", "Loading bay",
                                      "Basement",   "Attic store",   "Archive room",     "Mezzanine"};
  static const char* const stages[] = {"adult", "larva", "pupa", "egg", "nymph", "exuviae"};
  static const char* const ecotypes[] = {"Pest", "Indicator", "Predator", "Parasite", "Incidental"};
  static const char* const words[] = {"trap", "replaced", "dust", "webbing", "frass", "near", "window", "drawer",
                                      "checked", "damaged", "specimen", "glue", "board", "corner", "no", "new"};
  std::mt19937 random(20240607);
  std::vector<TInspection> rows(static_cast<size_t>(count));
  for (TInspection& r : rows) {
    const int trap = static_cast<int>(random() % 400) + 1;
    const int pest = static_cast<int>(random() % 20);
    r.Text[0] = "T-" + std::to_string(trap);
    r.Text[1] = areas[trap % 12];
    r.Text[2] = std::string("Case ") + std::to_string(trap % 97) + ", shelf " + std::to_string(trap % 7);
    r.Day = FirstDay + static_cast<int32_t>(random() % DaySpan);
    r.Text[4] = pests[pest][0];
    r.Text[5] = pests[pest][1];
    r.Text[6] = std::to_string(random() % 40);
    r.Text[7] = stages[random() % 6];
    r.Text[8] = ecotypes[random() % 5];
    std::string notes;
    const int n = 3 + static_cast<int>(random() % 10);
    for (int w = 0; w < n; ++w) notes += std::string(w ? " " : "") + words[random() % 16];
    r.Text[9] = notes;
  }
  return rows;
}

// The number of inspections whose day lies in [first, last].
inline int64_t CountDays(const std::vector<TInspection>& rows, int32_t first, int32_t last) {
  return std::count_if(rows.begin(), rows.end(), [&](const TInspection& r) { return r.Day >= first && r.Day <= last; });
}

inline double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Stops the benchmark with a message when a result is not what both sides must give.
inline void Expect(bool ok, const std::string& what) {
  if (!ok) {
    std::printf("wrong result: %s\n", what.c_str());
    std::exit(2);
  }
}

// The best time of each named step over several runs, in the order the steps were first met.
class TBestTimes {
public:
  void Take(const std::string& step, double seconds) {
    auto it = Times_.find(step);
    if (it == Times_.end()) {
      Order_.push_back(step);
      Times_[step] = seconds;
    } else {
      it->second = std::min(it->second, seconds);
    }
  }
  // The step's best time; 0 when it never ran.
  double Of(const std::string& step) const {
    auto it = Times_.find(step);
    return it == Times_.end() ? 0.0 : it->second;
  }
  const std::vector<std::string>& Steps() const { return Order_; }
  // Records that the step raised instead of finishing (the first message is kept).
  void Fail(const std::string& step, const std::string& message) {
    if (Failures_.count(step) == 0) Failures_[step] = message;
    if (Times_.find(step) == Times_.end()) {
      Order_.push_back(step);
      Times_[step] = 0.0;
    }
  }
  // The step's failure message; empty when it never failed.
  std::string FailureOf(const std::string& step) const {
    auto it = Failures_.find(step);
    return it == Failures_.end() ? std::string() : it->second;
  }

private:
  std::map<std::string, double> Times_;         // step -> best seconds
  std::map<std::string, std::string> Failures_;  // step -> message of its first failure
  std::vector<std::string> Order_;              // steps in first-run order
};

// Steps whose name does not contain this text are skipped (empty: every step runs); for
// profiling one step alone.
inline std::string& StepFilter() {
  static std::string filter;
  return filter;
}

// The command line of every benchmark: [records [engine|both [step]]]. Records default to
// 100,000; "engine" leaves SQLite out; a step name runs only the steps whose name holds it.
struct TBenchArguments {
  int32_t Count = 100000;
  bool WithSQLite = true;
};
inline TBenchArguments ParseArguments(int argc, char** argv) {
  TBenchArguments arguments;
  if (argc > 1) arguments.Count = std::atoi(argv[1]);
  arguments.WithSQLite = argc <= 2 || std::string(argv[2]) != "engine";
  if (argc > 3) StepFilter() = argv[3];
  return arguments;
}

// Runs work as step and keeps its time, or its failure when it raises. A step the others build
// on is required: it runs whatever StepFilter says.
inline void TimeStep(TBestTimes& times, const std::string& step, const std::function<void()>& work,
                     bool required = false) {
  if (!required && !StepFilter().empty() && step.find(StepFilter()) == std::string::npos) return;
  try {
    times.Take(step, Seconds(work));
  } catch (const std::exception& e) {
    times.Fail(step, e.what());
  }
}

// The table of steps: engine and SQLite milliseconds and the ratio engine / SQLite.
inline void PrintTable(const std::string& title, const TBestTimes& engine, const TBestTimes& sqlite) {
  std::printf("%s\n", title.c_str());
  std::printf("%-40s %12s %12s %8s\n", "step", "engine ms", "SQLite ms", "ratio");
  for (const std::string& step : engine.Steps()) {
    const double e = engine.Of(step) * 1000.0, s = sqlite.Of(step) * 1000.0;
    if (!engine.FailureOf(step).empty()) std::printf("%-40s %12s %12.3f %8s\n", step.c_str(), "failed", s, "-");
    else if (s > 0) std::printf("%-40s %12.3f %12.3f %8.2f\n", step.c_str(), e, s, e / s);
    else std::printf("%-40s %12.3f %12s %8s\n", step.c_str(), e, "-", "-");
  }
  for (const std::string& step : engine.Steps())
    if (!engine.FailureOf(step).empty()) std::printf("%s: %s\n", step.c_str(), engine.FailureOf(step).c_str());
}

#ifdef TARNEX_HAVE_SQLITE
inline void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::printf("sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

inline void Exec(sqlite3* db, const std::string& sql) {
  Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str());
}

// A prepared statement finalized on scope exit.
class TStatement {
public:
  TStatement(sqlite3* db, const std::string& sql) : Db_(db) {
    Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &Statement_, nullptr), db, sql.c_str());
  }
  ~TStatement() { sqlite3_finalize(Statement_); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  sqlite3_stmt* Get() const { return Statement_; }
  // One step; true while it yields a row.
  bool Step() {
    const int rc = sqlite3_step(Statement_);
    Check(rc, Db_, "step");
    return rc == SQLITE_ROW;
  }
  void Reset() { sqlite3_reset(Statement_); }

private:
  sqlite3* Db_;                       // not owned
  sqlite3_stmt* Statement_ = nullptr;  // owned
};

// An in-memory database with the inspection table "inspections" (text columns COLLATE NOCASE,
// the date an integer day number) and ten indexes "i_<column>" (NOCASE on the text columns).
inline sqlite3* OpenInspectionDatabase() {
  sqlite3* db = nullptr;
  Check(sqlite3_open(":memory:", &db), db, "open");
  std::string create = "CREATE TABLE inspections (";
  for (int c = 0; c < ColumnCount; ++c) {
    create += std::string(c ? ", " : "") + Columns[c].Name;
    if (c == DateColumn) create += " INTEGER";
    else create += " VARCHAR(" + std::to_string(Columns[c].Size) + ") COLLATE NOCASE";
  }
  Exec(db, create + ")");
  for (int c = 0; c < ColumnCount; ++c)
    Exec(db, std::string("CREATE INDEX i_") + Columns[c].Name + " ON inspections (" + Columns[c].Name +
                 (c == DateColumn ? "" : " COLLATE NOCASE") + ")");
  return db;
}

// Inserts rows with one prepared statement inside one transaction.
inline void InsertInspections(sqlite3* db, const std::vector<TInspection>& rows) {
  Exec(db, "BEGIN");
  TStatement insert(db, "INSERT INTO inspections VALUES (?,?,?,?,?,?,?,?,?,?)");
  for (const TInspection& r : rows) {
    for (int c = 0; c < ColumnCount; ++c) {
      if (c == DateColumn) sqlite3_bind_int(insert.Get(), c + 1, r.Day);
      else sqlite3_bind_text(insert.Get(), c + 1, r.Text[c].c_str(), static_cast<int>(r.Text[c].size()), SQLITE_STATIC);
    }
    insert.Step();
    insert.Reset();
  }
  Exec(db, "COMMIT");
}

// The plan SQLite picks for sql, one line per step, each prefixed by "  SQLite plan: ".
inline void PrintPlan(sqlite3* db, const std::string& sql) {
  TStatement plan(db, "EXPLAIN QUERY PLAN " + sql);
  while (plan.Step())
    std::printf("  SQLite plan: %s\n", reinterpret_cast<const char*>(sqlite3_column_text(plan.Get(), 3)));
}
#endif

}  // namespace inspection_bench
