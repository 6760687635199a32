// Statements are all or nothing, seen from C++ where a script cannot reach: a statement stopped
// by its progress object or by the memory limit part-way, and random statements with failures
// against a model of the table, which the table must equal after every statement.
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TarnexSQLStatementRun.h"
#include "TarnexSQLTestTables.h"
#include "TarnexTestSupport.h"
#include "engine/access/TarnexLocalEngine.h"
#include "engine/client/TarnexMain.h"
#include "engine/sql/TarnexSQLProcessor.h"
#include "engine/sql/TarnexSQLProgress.h"
#include "engine/storage/TarnexBaseEngineUndo.h"
#include "engine/storage/TarnexMemEngine.h"
#include "engine/storage/TarnexMemory.h"

using namespace sql_test;

namespace {

using Rows_t = std::vector<std::string>;

// Counts the times it is asked and asks to stop at call StopAt (0: never).
class TStopAt : public TTarnexSQLProgress {
public:
  explicit TStopAt(int64_t stopAt) : StopAt_(stopAt) {}
  bool Abort() override { return ++Calls == StopAt_; }
  int64_t Calls = 0;

private:
  int64_t StopAt_;
};

// The BLOB blocks a memory table holds now.
int32_t BlobBlocks(const std::string& tableName) {
  TTarnexTable table;
  table.SetTableName(tableName);
  table.Open();
  const auto* data = dynamic_cast<const TTarnexMemoryTableData*>(table.Cursor()->TableData);
  const int32_t blocks = data != nullptr ? data->BlobBlockCount() : -1;
  table.Close();
  return blocks;
}

class SQLAtomicity : public ::testing::Test {
protected:
  // par: 60 rows with a unique index and a memo; ch: two rows per parent, cascading updates and
  // deletes; gc: one row per child, restricting deletes of the child.
  void SetUp() override {
    Exec("create table par (id integer, k integer, note memo, primary key (id));"
         "create unique index park on par (k);"
         "create table ch (id integer, pid integer, primary key (id), "
         "foreign key fk_ch (pid) references par on update cascade on delete cascade);"
         "create table gc (id integer, cid integer, foreign key fk_gc (cid) references ch on update cascade)");
    for (int i = 1; i <= 60; ++i) {
      Exec("insert into par values (" + std::to_string(i) + ", " + std::to_string(i * 10) + ", 'note " +
           std::to_string(i) + "')");
      Exec("insert into ch values (" + std::to_string(i * 2) + ", " + std::to_string(i) + "), (" +
           std::to_string(i * 2 + 1) + ", " + std::to_string(i) + ")");
      Exec("insert into gc values (" + std::to_string(i) + ", " + std::to_string(i * 2) + ")");
    }
  }

  // Every table row by row, and each key looked up through its index.
  Rows_t Snapshot() {
    Rows_t all = Rows("select id, k, note from par order by id");
    for (const std::string& row : Rows("select id, pid from ch order by id")) all.push_back("ch " + row);
    for (const std::string& row : Rows("select id, cid from gc order by id")) all.push_back("gc " + row);
    for (int i = 1; i <= 60; i += 7) {
      for (const std::string& row : Rows("select id from par where k = " + std::to_string(i * 10)))
        all.push_back("k " + row);
      for (const std::string& row : Rows("select pid from ch where id = " + std::to_string(i * 2)))
        all.push_back("pk " + row);
    }
    all.push_back("blobs " + std::to_string(BlobBlocks("par")));
    return all;
  }

  void Run(const std::string& sql, TTarnexSQLProgress* progress = nullptr) {
    Processor.SetProgress(progress);
    Processor.SetSQLText(sql);
    Processor.ExecuteNoResult();
  }

  TDropTables Tables{{"gc", "ch", "par"}};
  TTarnexLocalSQLProcessor Processor;
};

TEST_F(SQLAtomicity, AStatementStoppedByItsProgressObjectLeavesEveryTableAsItWas) {
  const char* statements[] = {
      // per record, each cascading into ch and from there into gc
      "update par set id = id + 1000, k = k + 1, note = 'changed'",
      "insert into par select id + 100, k + 1, note from par",
      "insert into par values (200, 2000, 'a'), (201, 2010, 'b'), (202, 2020, 'c')",
  };
  const Rows_t before = Snapshot();
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    TStopAt never(0);
    Run(sql, &never);
    const int64_t calls = never.Calls;
    ASSERT_GT(calls, 2);
    // Back to the start for the stopped runs.
    Exec("drop table gc cascade; drop table ch cascade; drop table par cascade");
    SetUp();
    ASSERT_EQ(Snapshot(), before);
    for (int64_t stopAt : {int64_t{1}, int64_t{2}, calls / 2, calls - 1, calls}) {
      SCOPED_TRACE(stopAt);
      TStopAt stop(stopAt);
      ExpectEngineError([&] { Run(sql, &stop); }, 30400, "Operation aborted");
      EXPECT_EQ(Processor.RowsAffected(), 0);
      EXPECT_EQ(Snapshot(), before);
    }
  }
}

TEST_F(SQLAtomicity, AStatementStoppedByTheMemoryLimitLeavesEveryTableAsItWas) {
  const Rows_t before = Snapshot();
  int failed = 0;
  for (int64_t room : {int64_t{2000}, int64_t{8000}, int64_t{32000}, int64_t{128000}}) {
    SCOPED_TRACE(room);
    MemoryManager().SetMemoryLimit(MemoryManager().AllocatedTotal() + room);
    bool refused = false;
    try {
      Run("update par set id = id + 1000, note = 'a longer note than before'");
    } catch (const std::exception&) {
      refused = true;
    }
    MemoryManager().SetMemoryLimit(0);
    if (!refused) break;
    ++failed;
    EXPECT_EQ(Snapshot(), before);
  }
  EXPECT_GT(failed, 0);
}

// With a live result requested, INSERT ... SELECT over its own table still reads the rows as
// they were when it began (it once read its own additions without end).
TEST_F(SQLAtomicity, InsertSelectFromItsOwnTableReadsTheRowsOfTheStart) {
  Processor.SetRequestLive(true);
  Run("insert into ch select id + 1000, pid from ch");
  Processor.SetRequestLive(false);
  EXPECT_EQ(Processor.RowsAffected(), 120);
  EXPECT_EQ(Rows("select count(*) from ch"), Rows_t{"240"});
}

// A table emptied at once keeps its record store in the log: taken back with its BLOBs and
// rebuilt index trees when the statement fails, freed when it succeeds.
TEST_F(SQLAtomicity, EmptyingATableWholeIsUndoneOrFreedWithTheStatement) {
  TDropTables solo{{"solo"}};
  Exec("create table solo (id integer, k integer, note memo, primary key (id)); create index solok on solo (k)");
  for (int i = 1; i <= 50; ++i)
    Exec("insert into solo values (" + std::to_string(i) + ", " + std::to_string(100 - i) + ", 'n" +
         std::to_string(i) + "')");
  auto snapshot = [] {
    Rows_t all = Rows("select id, k, note from solo order by id");
    for (const std::string& row : Rows("select id from solo where k = 60")) all.push_back("k " + row);
    all.push_back("blobs " + std::to_string(BlobBlocks("solo")));
    return all;
  };
  const Rows_t before = snapshot();
  ASSERT_EQ(before.back(), "blobs 50");
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    TTarnexTable table;
    table.SetTableName("solo");
    table.Open();
    {
      TTarnexStatementUndo statement(table.Cursor()->Session);
      table.DeleteAllRecords();
      table.Append();
      table.FieldByName("id").SetAsInteger(7);
      table.FieldByName("k").SetAsInteger(60);
      table.FieldByName("note").SetAsString("new");
      table.Post();
      if (commit) statement.Commit();
    }
    table.Close();
    if (!commit) {
      EXPECT_EQ(snapshot(), before);
    }
  }
  EXPECT_EQ(snapshot(), (Rows_t{"7|60|new", "k 7", "blobs 1"}));
}

// --- random statements against a model ---

struct TModelRow {
  int K;
  std::string Note;
};
using TModel = std::map<int, TModelRow>;  // by id

class TRandomStatements {
public:
  explicit TRandomStatements(uint32_t seed) : Random_(seed) {}

  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(Random_); }

  // A multi-row INSERT; model gets the rows when every row can go in.
  std::string Insert(const TModel& model, TModel& after) {
    after = model;
    bool valid = true;
    std::string sql = "insert into par values ";
    const int rows = Pick(1, 4);
    for (int r = 0; r < rows; ++r) {
      const int id = Pick(1, 90), k = Pick(1, 90) * 10;
      sql += std::string(r ? ", " : "") + "(" + std::to_string(id) + ", " + std::to_string(k) + ", 'n" +
             std::to_string(id) + "')";
      for (const auto& [otherId, row] : after)
        if (otherId == id || row.K == k) valid = false;
      after[id] = {k, "n" + std::to_string(id)};
    }
    if (!valid) after = model;
    return sql;
  }

  // An UPDATE of a range of ids: keys move by an offset (final duplicates refuse it; passing
  // through a duplicate part-way may refuse it too: the model is then left as it was).
  std::string Update(const TModel& model, TModel& after) {
    after.clear();
    const int low = Pick(1, 90), high = low + Pick(0, 30), offset = Pick(-3, 3) * 10;
    for (const auto& [id, row] : model) {
      const bool hit = id >= low && id <= high;
      after[id] = {hit ? row.K + offset : row.K, hit ? "u" + row.Note : row.Note};
    }
    return "update par set k = k + " + std::to_string(offset) + ", note = 'u' || note where id between " +
           std::to_string(low) + " and " + std::to_string(high);
  }

  // A DELETE of a range of ids; rows some gc row holds through ch refuse it.
  std::string Delete(const TModel& model, TModel& after) {
    after = model;
    const int low = Pick(1, 90), high = low + Pick(0, 20);
    for (auto row = after.begin(); row != after.end();)
      row = row->first >= low && row->first <= high ? after.erase(row) : std::next(row);
    return "delete from par where id between " + std::to_string(low) + " and " + std::to_string(high);
  }

private:
  std::mt19937 Random_;
};

bool KeysUnique(const TModel& model) {
  std::map<int, int> seen;
  for (const auto& [id, row] : model)
    if (++seen[row.K] > 1) return false;
  return true;
}

Rows_t ModelRows(const TModel& model) {
  Rows_t rows;
  for (const auto& [id, row] : model) rows.push_back(std::to_string(id) + "|" + std::to_string(row.K) + "|" + row.Note);
  return rows;
}

TEST_F(SQLAtomicity, RandomStatementsWithFailuresKeepTheTableEqualToItsModel) {
  // A fresh start: par alone holds the model's rows, gc holds a few of them through ch.
  Exec("delete from gc; delete from ch; delete from par");
  TModel model;
  TRandomStatements random(20261213);
  int refused = 0, done = 0;
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    TModel after;
    std::string sql;
    switch (random.Pick(0, 2)) {
      case 0: sql = random.Insert(model, after); break;
      case 1: sql = random.Update(model, after); break;
      default: sql = random.Delete(model, after); break;
    }
    // A child row that restricts deleting its parent (through ch's cascade) now and then.
    if (step % 25 == 0 && !model.empty()) {
      const int id = model.begin()->first;
      Exec("delete from gc; delete from ch; insert into ch values (" + std::to_string(id) + ", " +
           std::to_string(id) + "); insert into gc values (1, " + std::to_string(id) + ")");
    }
    // Now and then the progress object stops the statement part-way.
    TStopAt stop(step % 7 == 3 ? random.Pick(1, 6) : 0);
    bool succeeded = true;
    try {
      Run(sql, &stop);
    } catch (const ETarnexException&) {
      succeeded = false;
    }
    const Rows_t table = Rows("select id, k, note from par order by id");
    if (succeeded) {
      ++done;
      ASSERT_TRUE(KeysUnique(after)) << sql;
      model = after;
    } else {
      ++refused;
    }
    ASSERT_EQ(table, ModelRows(model)) << sql;
    if (step % 20 == 0) {
      for (const auto& [id, row] : model) {
        ASSERT_EQ(Rows("select id from par where k = " + std::to_string(row.K)), Rows_t{std::to_string(id)});
      }
    }
  }
  EXPECT_GT(refused, 40);
  EXPECT_GT(done, 40);
}

}  // namespace
