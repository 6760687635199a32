// The session's temporary disk space: queries whose temporary tables spill to disk answer as in
// memory, a query that would pass the limit fails with its error and leaves nothing behind, a
// stop reaches a spilling query, and a killed process leaves no file in its temporary directory.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TarnexTempFilesSupport.h"
#include "TarnexTestSupport.h"
#include "engine/client/TarnexMainQuery.h"
#include "engine/client/TarnexMainSession.h"
#include "engine/sql/TarnexSQLProgress.h"
#include "engine/storage/TarnexTempSpace.h"
#include "platform/db/DBFields.h"

namespace {

constexpr int32_t Rows = 150;  // rows of the table; the cross join has Rows * Rows

// Stops the statement once the session's temporary space holds something, i.e. while it spills.
class TStopWhenSpilling : public TTarnexSQLProgress {
public:
  explicit TStopWhenSpilling(const TTarnexTempSpace& space, std::function<void()> onSpill = nullptr)
      : Space_(space), OnSpill_(std::move(onSpill)) {}
  bool Abort() override {
    if (Space_.Used() == 0) return false;
    if (OnSpill_) OnSpill_();
    return true;
  }

private:
  const TTarnexTempSpace& Space_;  // not owned
  std::function<void()> OnSpill_;  // run once the space holds something (before stopping)
};

class SessionTempSpace : public ::testing::Test {
protected:
  SessionTempSpace() : Session_(*Sessions().DefaultSession()) {
    SavedLimit_ = Session_.TempSpaceLimit();
    SavedThreshold_ = Session_.TempSpace().MemoryThreshold();
    std::string sql = "create table spill (a integer, b varchar(40));";
    for (int32_t i = 0; i < Rows; ++i)
      sql += "insert into spill values (" + std::to_string((i * 37) % Rows) + ", 'row number " + std::to_string(i) +
             "');";
    Exec(sql);
  }
  ~SessionTempSpace() override {
    try {
      Query_.Close();
      Exec("drop table spill");
    } catch (...) {
    }
    Session_.SetTempSpaceLimit(SavedLimit_);
    Session_.TempSpace().SetMemoryThreshold(SavedThreshold_);
  }

  static void Exec(const std::string& sql) {
    TTarnexQuery query;
    query.SetSQLText(sql);
    query.ExecSQL();
  }
  // Every row of the query, values joined by '|'.
  std::vector<std::string> Select(const std::string& sql) {
    Query_.Close();
    Query_.SetSQLText(sql);
    Query_.Open();
    std::vector<std::string> rows;
    for (Query_.First(); !Query_.Eof(); Query_.Next()) {
      std::string row;
      for (int32_t i = 0; i < Query_.Fields().Count(); ++i)
        row += (i ? "|" : "") + (Query_.Fields()[i].IsNull() ? std::string("NULL") : Query_.Fields()[i].AsString());
      rows.push_back(row);
    }
    return rows;
  }
  // Small temporary tables: 16 KB of rows and 16 KB of index pages in memory, the rest spilled.
  void SpillEarly(int64_t limit) {
    Session_.TempSpace().SetMemoryThreshold(16 * 1024);
    Session_.SetTempSpaceLimit(limit);
  }

  TTempDirScope Tmp_;  // first made, last gone: every spill file of the test goes there
  TTarnexSession& Session_;
  TTarnexQuery Query_;
  int64_t SavedLimit_ = 0;
  int64_t SavedThreshold_ = 0;
};

const char* const CrossJoin = "select x.a, y.a, y.b from spill x, spill y order by y.a, x.a desc";

TEST_F(SessionTempSpace, ASpillingQueryAnswersAsInMemoryAndGivesItsSpaceBackWhenClosed) {
  const std::vector<std::string> inMemory = Select(CrossJoin);
  ASSERT_EQ(inMemory.size(), static_cast<size_t>(Rows * Rows));
  EXPECT_EQ(Session_.TempSpace().Used(), 0);

  SpillEarly(int64_t{256} << 20);
  EXPECT_EQ(Select(CrossJoin), inMemory);
  EXPECT_GT(Session_.TempSpace().Used(), 64 * 1024) << "the open result spilled";
  EXPECT_TRUE(DirectoryEntries(Tmp_.Dir()).empty());
  Query_.Close();
  EXPECT_EQ(Session_.TempSpace().Used(), 0);
}

TEST_F(SessionTempSpace, ACrossJoinPastTheLimitFailsWithItsErrorAndTheSessionWorksOn) {
  SpillEarly(128 * 1024);
  const std::string message = MessageOf([&] { Select("select * from spill x, spill y, spill z"); });
  EXPECT_EQ(message.find("Temporary disk space limit exceeded. Limit = 131072, In use = "), 0u) << message;
  EXPECT_NE(message.find(" - Native error: 11950"), std::string::npos) << message;
  EXPECT_EQ(Session_.TempSpace().Used(), 0) << "the failed statement's spill files are freed";
  EXPECT_TRUE(DirectoryEntries(Tmp_.Dir()).empty());
  // The database is intact and queries, spilling ones included, run on.
  EXPECT_EQ(Select("select count(*), sum(a) from spill"),
            (std::vector<std::string>{std::to_string(Rows) + "|" + std::to_string(Rows * (Rows - 1) / 2)}));
  Session_.SetTempSpaceLimit(int64_t{256} << 20);
  EXPECT_EQ(Select(CrossJoin).size(), static_cast<size_t>(Rows * Rows));
}

TEST_F(SessionTempSpace, AStopReachesASpillingQuery) {
  SpillEarly(int64_t{256} << 20);
  TTarnexTempSpace& space = Session_.TempSpace();
  bool spillWritesAsk = false;  // the run's progress object is asked at spill writes too
  TStopWhenSpilling stop(space, [&] {
    TTarnexTempSpaceStop* check = space.SetStopCheck(nullptr);
    space.SetStopCheck(check);
    spillWritesAsk = check != nullptr;
  });
  Query_.SetProgress(&stop);
  ExpectEngineError([&] { Select(CrossJoin); }, 30400, "Operation aborted");
  Query_.SetProgress(nullptr);
  EXPECT_TRUE(spillWritesAsk);
  EXPECT_EQ(space.SetStopCheck(nullptr), nullptr) << "the run put the previous check back";
  EXPECT_EQ(space.Used(), 0);
  EXPECT_EQ(Select(CrossJoin).size(), static_cast<size_t>(Rows * Rows));
}

TEST_F(SessionTempSpace, EachSessionHasItsOwnLimitWithASensibleDefault) {
  TTarnexSession other;
  other.SetSessionName("SpillOther");
  EXPECT_GT(other.TempSpaceLimit(), 0);
  EXPECT_LE(other.TempSpaceLimit(), TempSpaceDefaultCap);
  EXPECT_NE(&other.TempSpace(), &Session_.TempSpace());
  other.SetTempSpaceLimit(16 * 1024);
  other.TempSpace().SetMemoryThreshold(16 * 1024);
  SpillEarly(int64_t{256} << 20);
  TTarnexQuery query;
  query.SetSessionName("SpillOther");
  query.SetSQLText(CrossJoin);
  EXPECT_EQ(CodeOf([&] { query.Open(); }), TempSpaceLimitCode);
  EXPECT_EQ(Select(CrossJoin).size(), static_cast<size_t>(Rows * Rows)) << "the default session's own limit";
  EXPECT_EQ(other.TempSpace().Used(), 0);
  other.SetTempSpaceLimit(int64_t{256} << 20);
  query.Open();
  EXPECT_EQ(query.RecordCount(), Rows * Rows);
  EXPECT_GT(other.TempSpace().Used(), 0);
  query.Close();
  EXPECT_EQ(other.TempSpace().Used(), 0);
}

// Stops the statement at its n-th question (rows and spill writes alike).
class TStopAtCall : public TTarnexSQLProgress {
public:
  explicit TStopAtCall(int32_t n) : Left_(n) {}
  bool Abort() override { return --Left_ < 0; }

private:
  int32_t Left_;  // questions still answered "go on"
};

// Wherever a spilling statement is stopped or refused (between rows, while its sort index grows
// a page, while rows go out to the file), its temporary tables go with all their space.
TEST_F(SessionTempSpace, AStatementStoppedOrRefusedAnywhereGivesAllItsSpaceBack) {
  const char* const sorted = "select x.a, y.b from spill x, spill y order by x.a";
  SpillEarly(int64_t{256} << 20);
  for (int32_t n : {100, 5000, 10000, 20000, 22400, 22499, 22500, 30000, 45000}) {
    TStopAtCall stop(n);
    Query_.SetProgress(&stop);
    EXPECT_EQ(CodeOf([&] { Select(sorted); }), TempSpaceStopCode) << n;
    Query_.SetProgress(nullptr);
    EXPECT_EQ(Session_.TempSpace().Used(), 0) << "stopped at question " << n;
  }
  for (int64_t limit : {4096, 65536, 300000, 600000, 900000}) {
    Session_.SetTempSpaceLimit(limit);
    EXPECT_EQ(CodeOf([&] { Select(sorted); }), TempSpaceLimitCode) << limit;
    EXPECT_EQ(Session_.TempSpace().Used(), 0) << "refused at limit " << limit;
  }
  Session_.SetTempSpaceLimit(int64_t{256} << 20);
  EXPECT_EQ(Select(sorted).size(), static_cast<size_t>(Rows * Rows));
}

// A child process that runs a spilling query in its own TMPDIR is killed with SIGKILL while it
// holds its spill files open: the directory holds nothing afterwards.
TEST_F(SessionTempSpace, AKilledProcessLeavesNoFileInItsTemporaryDirectory) {
  SpillEarly(int64_t{256} << 20);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    TStopWhenSpilling hold(Session_.TempSpace(), [&] {
      const char byte = 1;
      if (write(ready[1], &byte, 1) != 1) _exit(2);
      for (;;) pause();  // spilling, files open, until killed
    });
    Query_.SetProgress(&hold);
    try {
      Select(CrossJoin);
    } catch (...) {
    }
    _exit(3);  // never spilled
  }
  close(ready[1]);
  char byte = 0;
  const bool spilling = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  int openInChild = 0;
  if (spilling) {
    for (const std::string& fd : DirectoryEntries("/proc/" + std::to_string(child) + "/fd")) {
      char target[4096];
      const ssize_t n = readlink(("/proc/" + std::to_string(child) + "/fd/" + fd).c_str(), target, sizeof(target) - 1);
      if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(Tmp_.Dir() + "/", 0) == 0) ++openInChild;
    }
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(spilling) << "the child ended before spilling, status " << status;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_GT(openInChild, 0) << "the child's spill files were in its TMPDIR";
  EXPECT_TRUE(DirectoryEntries(Tmp_.Dir()).empty());
}

}  // namespace
