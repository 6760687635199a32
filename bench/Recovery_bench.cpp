// What keeping crash recovery data current costs on the inspection table: the time a post
// takes with and without the recovery hooks, the same for an edit, the pauses of the durable
// flush and how soon its changes are on disk (a second of brisk entry, and the worst case: one
// flush after a 100,000-record import),
// and the start-up work (stamping the data files, replaying a journal over the loaded table).
// The peer: what SQLite spends per row to make inserts durable (an on-disk WAL database with
// synchronous=NORMAL, committed as often as the journal is flushed) over its in-memory inserts.
//
// Usage: Recovery_bench [records [engine|both [step [directory]]]]. The journal is written in
// `directory` (default: a new directory under the current one), so that its syncs reach a disk.
#include "app/pestfiles.h"
#include "app/recovery.h"
#include "app/worktables.h"
#include "bench/PestRecordsBench.h"
#include "engine/client/TarnexMain.h"
#include "platform/rtl/FormatSettings.h"

#include <algorithm>
#include <chrono>
#include <array>
#include <utility>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace inspection_bench;

namespace {

// Posts between two flushes in the brisk-entry step (far more than a person types in a second).
constexpr int BurstPosts = 100;
constexpr int Bursts = 50;
// Posts and edits timed one by one.
constexpr int TimedPosts = 10000;
constexpr int Batch = 100;

std::unique_ptr<TTarnexTable> MakePests(const std::string& name) {
  auto table = std::make_unique<TTarnexTable>();
  table->SetTableName(name);
  defineworkfields(*table, pestsfields);
  for (const TWorkField& f : pestsfields) defineworkindex(*table, f.Name);
  table->SetMemoryTableAllocBy(1000);
  table->CreateTable();
  table->Open();
  return table;
}

std::unique_ptr<TTarnexTable> MakePestList(const std::string& name) {
  auto table = std::make_unique<TTarnexTable>();
  table->SetTableName(name);
  defineworkfields(*table, pestlistfields);
  for (const char* index : {"common", "latin", "ecotype"}) defineworkindex(*table, index);
  table->CreateTable();
  table->Open();
  return table;
}

void Post(TTarnexTable& table, const TInspection& row) {
  table.Append();
  for (int c = 0; c < ColumnCount; ++c) {
    TField& field = table.Fields()[c];
    if (c == DateColumn) field.SetAsDateTime(row.Day - 693594);
    else field.SetAsString(row.Text[c]);
  }
  table.Post();
}

void Drop(TTarnexTable& table) {
  table.Close();
  table.DeleteTable();
}

// The table and the pest list of one measured run: `count` records loaded before any hook.
struct TRun {
  std::unique_ptr<TTarnexTable> Pests, PestList;
  TRun(const std::string& suffix, const std::vector<TInspection>& rows, int32_t count)
      : Pests(MakePests("benchpests" + suffix)), PestList(MakePestList("benchpestlist" + suffix)) {
    Pests->DisableControls();
    for (int32_t i = 0; i < count; ++i) Post(*Pests, rows[static_cast<std::size_t>(i)]);
  }
  ~TRun() {
    Drop(*Pests);
    Drop(*PestList);
  }
};

// Posts `posts` records of `rows` from `from` on; microseconds per post.
double PerPostUs(TTarnexTable& table, const std::vector<TInspection>& rows, int32_t from, int posts) {
  const double s = Seconds([&] {
    for (int i = 0; i < posts; ++i) Post(table, rows[static_cast<std::size_t>(from + i)]);
  });
  return s * 1e6 / posts;
}

// Edits the count of `edits` records from record number `first` on; microseconds per edit.
double PerEditUs(TTarnexTable& table, int32_t first, int edits) {
  TField& count = table.FieldByName("count");
  table.SetRecNo(first);
  const double s = Seconds([&] {
    for (int i = 0; i < edits; ++i) {
      table.Edit();
      count.SetAsString(std::to_string(i % 1000));
      table.Post();
      table.Next();
    }
  });
  Expect(!table.Eof(), "records to edit");
  return s * 1e6 / edits;
}

// What one flush costs: the pause of the hand-over to the journal's writer (OUT pausems) and
// the time until the changes are on disk (OUT durablems, from the same start).
void Flush(TRecovery& recovery, double& pausems, double& durablems) {
  std::string error;
  bool handed = false, written = false;
  const auto start = std::chrono::steady_clock::now();
  handed = recovery.flush({}, error);
  const auto returned = std::chrono::steady_clock::now();
  written = recovery.sync(error);
  const auto durable = std::chrono::steady_clock::now();
  Expect(handed && written, "flush: " + error);
  pausems = std::chrono::duration<double, std::milli>(returned - start).count();
  durablems = std::chrono::duration<double, std::milli>(durable - start).count();
}

void Flush(TRecovery& recovery) {
  double pause = 0, durable = 0;
  Flush(recovery, pause, durable);
}

struct TFigures {
  double PostUs = 0, PostHookedUs = 0, EditUs = 0, EditHookedUs = 0;
  double PostInsideUs = 0, EditInsideUs = 0;  // the time spent inside the hooks
  double BurstFlushMaxMs = 0, BurstDurableMaxMs = 0, BurstDurableMedianMs = 0;
  double ImportFlushMs = 0, ImportDurableMs = 0, ImportPostUs = 0;
  double StampMs = 0, ReplayMs = 0;
  double JournalMB = 0;
};

// The recovery hooks of a table, timed from inside (the seconds they took add up in Spent),
// and taken off and put back so that the same table is timed with and without them.
class THooks {
public:
  explicit THooks(TTarnexTable& table) : Table_(table) {
    for (std::size_t i = 0; i < Events.size(); ++i) {
      TDataSetNotifyEvent inner = Table_.*Events[i];
      Table_.*Events[i] = [this, inner](TDataSet& set) {
        const auto start = std::chrono::steady_clock::now();
        inner(set);
        Spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      };
    }
  }
  void Off() { Swap(); }
  void On() { Swap(); }
  double Spent = 0;  // seconds inside the hooks

private:
  static constexpr std::array<TDataSetNotifyEvent TDataSet::*, 5> Events = {
      &TDataSet::BeforeEdit, &TDataSet::BeforePost, &TDataSet::AfterPost, &TDataSet::BeforeDelete,
      &TDataSet::AfterDelete};
  void Swap() {
    for (std::size_t i = 0; i < Events.size(); ++i) std::swap(Table_.*Events[i], Saved_[i]);
  }
  TTarnexTable& Table_;                       // not owned
  std::array<TDataSetNotifyEvent, 5> Saved_;  // the hooks while they are off
};

void MeasureEngine(const std::string& dir, const std::vector<TInspection>& rows, int32_t count, TFigures& f) {
  // The table as loaded from the data files, recorded from here on.
  TRun hooked("hooked", rows, count);
  {
    std::ofstream file(dir + pestsfilename, std::ios::binary | std::ios::trunc);
    file << std::string(static_cast<std::size_t>(count) * 120, 'x');  // about the size of the real file
  }
  std::unique_ptr<TRecovery> recovery;
  f.StampMs = Seconds([&] { recovery = std::make_unique<TRecovery>(dir, *hooked.Pests, *hooked.PestList); }) * 1000.0;
  Expect(recovery->start() == TRecoveryFound::Nothing, "a fresh start");
  recovery->watch({});
  // Posts and edits in alternating batches with and without the hooks, the best batch of each
  // kept: the machine's noise falls on both alike.
  f.PostUs = f.PostHookedUs = f.EditUs = f.EditHookedUs = f.PostInsideUs = f.EditInsideUs = 1e9;
  THooks hooks(*hooked.Pests);
  for (int32_t b = 0, from = count; b < TimedPosts / Batch; ++b, from += 2 * Batch) {
    const int32_t first = 1 + 2 * b * Batch;
    // Which side goes first alternates: a batch's place in the round changes its time.
    for (const bool on : {b % 2 == 0, b % 2 != 0}) {
      const int32_t offset = on ? Batch : 0;
      if (!on) hooks.Off();
      hooks.Spent = 0;
      const double post = PerPostUs(*hooked.Pests, rows, from + offset, Batch);
      if (on) f.PostInsideUs = std::min(f.PostInsideUs, hooks.Spent * 1e6 / Batch);
      hooks.Spent = 0;
      const double edit = PerEditUs(*hooked.Pests, first + offset, Batch);
      if (on) f.EditInsideUs = std::min(f.EditInsideUs, hooks.Spent * 1e6 / Batch);
      if (!on) hooks.On();
      (on ? f.PostHookedUs : f.PostUs) = std::min(on ? f.PostHookedUs : f.PostUs, post);
      (on ? f.EditHookedUs : f.EditUs) = std::min(on ? f.EditHookedUs : f.EditUs, edit);
    }
    Flush(*recovery);
  }

  // Brisk entry: a flush after every burst of posts.
  std::vector<double> pauses, durables;
  int32_t next = count + 2 * TimedPosts;
  for (int b = 0; b < Bursts; ++b) {
    for (int i = 0; i < BurstPosts; ++i) Post(*hooked.Pests, rows[static_cast<std::size_t>(next++)]);
    double pause = 0, durable = 0;
    Flush(*recovery, pause, durable);
    pauses.push_back(pause);
    durables.push_back(durable);
  }
  std::sort(durables.begin(), durables.end());
  f.BurstFlushMaxMs = *std::max_element(pauses.begin(), pauses.end());
  f.BurstDurableMaxMs = durables.back();
  f.BurstDurableMedianMs = durables[durables.size() / 2];

  // The worst case: an import of `count` records, then one flush of all of them.
  const double imported = Seconds([&] {
    for (int32_t i = 0; i < count; ++i) Post(*hooked.Pests, rows[static_cast<std::size_t>(i)]);
  });
  f.ImportPostUs = imported * 1e6 / count;
  Flush(*recovery, f.ImportFlushMs, f.ImportDurableMs);
  f.JournalMB = static_cast<double>(std::filesystem::file_size(dir + recoveryfilename)) / 1e6;
  recovery.reset();  // a crash: the journal stays

  // The next start: stamp, read and replay the journal over a table loaded from the same data.
  TRun loaded("loaded", rows, count);
  f.ReplayMs = Seconds([&] {
                 TRecovery again(dir, *loaded.Pests, *loaded.PestList);
                 Expect(again.start() == TRecoveryFound::Changes, "changes to recover");
                 std::vector<std::string> ecotypes;
                 again.recover(ecotypes);
                 again.discard();
               }) *
               1000.0;
  // Every recorded record: all but the posts timed without the hooks.
  Expect(loaded.Pests->RecordCount() == hooked.Pests->RecordCount() - TimedPosts, "every record recovered");
}

#ifdef TARNEX_HAVE_SQLITE
// The inspection table with its ten indexes, as OpenInspectionDatabase makes it in memory.
void CreateInspectionTable(sqlite3* db) {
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
}

// SQLite's per-row cost of durable inserts: in memory, and on disk in WAL mode with a commit
// every BurstPosts rows. Returns microseconds per row for both.
void MeasureSQLite(const std::string& dir, const std::vector<TInspection>& rows, int32_t count, double& memoryus,
                   double& durableus) {
  const auto perrow = [&](sqlite3* db, bool commits) {
    InsertInspections(db, std::vector<TInspection>(rows.begin(), rows.begin() + count));
    TStatement insert(db, "insert into inspections values (?,?,?,?,?,?,?,?,?,?)");
    const double s = Seconds([&] {
      Exec(db, "begin");
      for (int i = 0; i < TimedPosts; ++i) {
        const TInspection& r = rows[static_cast<std::size_t>(count + i)];
        for (int c = 0; c < ColumnCount; ++c) {
          if (c == DateColumn) sqlite3_bind_int(insert.Get(), c + 1, r.Day);
          else sqlite3_bind_text(insert.Get(), c + 1, r.Text[c].data(), static_cast<int>(r.Text[c].size()), SQLITE_STATIC);
        }
        insert.Step();
        insert.Reset();
        if (commits && (i + 1) % BurstPosts == 0) {
          Exec(db, "commit");
          Exec(db, "begin");
        }
      }
      Exec(db, "commit");
    });
    return s * 1e6 / TimedPosts;
  };
  sqlite3* memory = OpenInspectionDatabase();
  memoryus = perrow(memory, false);
  sqlite3_close(memory);

  const std::string path = dir + "bench.sqlite";
  std::filesystem::remove(path);
  sqlite3* disk = nullptr;
  Check(sqlite3_open(path.c_str(), &disk), disk, "open");
  Exec(disk, "pragma journal_mode=wal");
  Exec(disk, "pragma synchronous=normal");
  CreateInspectionTable(disk);
  durableus = perrow(disk, true);
  sqlite3_close(disk);
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-wal");
  std::filesystem::remove(path + "-shm");
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const TBenchArguments arguments = ParseArguments(argc, argv);
  const int32_t count = arguments.Count;
  const bool owndir = argc <= 4;
  std::string dir = owndir ? (std::filesystem::current_path() / "recovery_bench.tmp").string() : argv[4];
  if (dir.back() != '/') dir += '/';
  std::filesystem::create_directories(dir);
  FormatSettings() = TFormatSettings::EnUS();
  const std::vector<TInspection> rows = MakeInspections(count + 2 * TimedPosts + BurstPosts * Bursts);

  TFigures best;
  for (int run = 0; run < 3; ++run) {
    std::filesystem::remove(dir + recoveryfilename);
    TFigures f;
    MeasureEngine(dir, rows, count, f);
    if (run == 0) best = f;
    // The best of each figure: the machine is shared and noisy.
    for (auto member : {&TFigures::PostUs, &TFigures::PostHookedUs, &TFigures::EditUs, &TFigures::EditHookedUs,
                        &TFigures::PostInsideUs, &TFigures::EditInsideUs,
                        &TFigures::BurstFlushMaxMs, &TFigures::BurstDurableMaxMs, &TFigures::BurstDurableMedianMs,
                        &TFigures::ImportFlushMs, &TFigures::ImportDurableMs, &TFigures::ImportPostUs, &TFigures::StampMs, &TFigures::ReplayMs})
      best.*member = std::min(best.*member, f.*member);
  }
  std::filesystem::remove(dir + recoveryfilename);
  std::filesystem::remove(dir + pestsfilename);

  std::printf("Crash recovery on a %d-record inspection table (journal in %s; best of 3)\n", count, dir.c_str());
  std::printf("%-52s %10.2f us\n", "post, no recovery", best.PostUs);
  std::printf("%-52s %10.2f us  (+%.2f us, %.1f%%)\n", "post, recorded", best.PostHookedUs,
              best.PostHookedUs - best.PostUs, 100.0 * (best.PostHookedUs - best.PostUs) / best.PostUs);
  std::printf("%-52s %10.2f us  (%.1f%% of the post)\n", "  of which inside the recovery hooks", best.PostInsideUs,
              100.0 * best.PostInsideUs / best.PostUs);
  std::printf("%-52s %10.2f us\n", "edit, no recovery", best.EditUs);
  std::printf("%-52s %10.2f us  (+%.2f us, %.1f%%)\n", "edit, recorded", best.EditHookedUs,
              best.EditHookedUs - best.EditUs, 100.0 * (best.EditHookedUs - best.EditUs) / best.EditUs);
  std::printf("%-52s %10.2f us  (%.1f%% of the edit)\n", "  of which inside the recovery hooks", best.EditInsideUs,
              100.0 * best.EditInsideUs / best.EditUs);
  std::printf("%-52s %10.3f ms\n", "longest pause of a flush after 100 posts", best.BurstFlushMaxMs);
  std::printf("%-52s %10.2f ms / %.2f ms\n", "  on disk after: longest / median", best.BurstDurableMaxMs,
              best.BurstDurableMedianMs);
  std::printf("%-52s %10.3f ms\n", "pause of the flush after an import of every record", best.ImportFlushMs);
  std::printf("%-52s %10.2f ms  (%.1f MB journal)\n", "  on disk after", best.ImportDurableMs, best.JournalMB);
  std::printf("%-52s %10.2f ms\n", "start: stamping the data files", best.StampMs);
  std::printf("%-52s %10.2f ms\n", "start: reading and replaying the whole journal", best.ReplayMs);
#ifdef TARNEX_HAVE_SQLITE
  if (arguments.WithSQLite) {
    double memoryus = 0, durableus = 0;
    MeasureSQLite(dir, rows, count, memoryus, durableus);
    // Ours counted with the whole write and sync, as if it ran on the entry thread.
    const double ours = best.PostInsideUs + best.BurstDurableMedianMs * 1000.0 / BurstPosts;
    const double theirs = durableus - memoryus;
    std::printf("%-52s %10.2f us\n", "SQLite insert, in memory", memoryus);
    std::printf("%-52s %10.2f us  (+%.2f us)\n", "SQLite insert, WAL on disk, commit every 100", durableus, theirs);
    std::printf("%-52s %10.2f us vs %.2f us  ratio %.2f\n", "durability per row: recovery journal vs SQLite WAL",
                ours, theirs, theirs > 0 ? ours / theirs : 0.0);
  }
#endif
  if (owndir) std::filesystem::remove_all(dir);
  return 0;
}
