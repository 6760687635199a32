// The SQL processor from C++: the result of a run and how long it lives, the read-only verdict,
// INTO targets for both kinds of root, and subqueries run once through the query context with
// the outer parameters. Script-level behaviour (dispatch errors, sums, stopping errors) is in
// tests/sql/processor.test.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TarnexSQLTestTables.h"
#include "TarnexTestSupport.h"
#include "engine/sql/TarnexExpressions.h"
#include "engine/sql/TarnexSQLProcessor.h"

using namespace sql_test;

namespace {

// Each test gets proctable with rows (1,x), (2,y), (3,z), an index byB on b and none on a, plus
// one processor that the test reuses for every run.
class SQLProcessor : public ::testing::Test {
protected:
  // b has an index, a does not.
  TTestTable T{"proctable",
               {{"a", TTarnexFieldType::Integer, 0}, {"b", TTarnexFieldType::Varchar, 10}},
               {{"byB", "b", false}},
               {{"1", "x"}, {"2", "y"}, {"3", "z"}}};

  // Sets the live request and the text before each Execute. Leaving live at its default makes a
  // run non-live even if the previous run asked for live. The returned cursor is what Execute
  // gives back: the last command's result, or nullptr when that command has none.
  TTarnexLocalCursor* Run(const std::string& sql, bool live = false) {
    Processor.SetRequestLive(live);
    Processor.SetSQLText(sql);
    return Processor.Execute();
  }

  TTarnexLocalSQLProcessor Processor;
};

TEST_F(SQLProcessor, TheLastCommandsResultLivesUntilTheNextRun) {
  TTarnexLocalCursor* cursor = Run("select a from proctable; select b from proctable where a > 1 order by b desc");
  ASSERT_NE(cursor, nullptr);
  // The cursor comes back positioned before the first row, so ReadResult sees every row of the
  // second select: a > 1 gives y, z, sorted descending.
  EXPECT_TRUE(cursor->Bof);
  TResult result = ReadResult(*cursor);
  EXPECT_EQ(result.Header, "b");
  EXPECT_EQ(result.Rows, (std::vector<std::string>{"z", "y"}));
  // Only the last command counts, and a select affects no rows.
  EXPECT_EQ(Processor.RowsAffected(), 0);
  // The processor's result table owns the very cursor that Run returned.
  EXPECT_EQ(Processor.ResultTable()->Cursor(), cursor);
  EXPECT_FALSE(TempTables().empty());

  // A run ending in a command without a result: no cursor, the earlier result tables gone.
  EXPECT_EQ(Run("select a from proctable; delete from proctable where a = 3"), nullptr);
  // The delete removes the single row with a = 3, so one row is affected.
  EXPECT_EQ(Processor.RowsAffected(), 1);
  EXPECT_EQ(Processor.ResultTable(), nullptr);
  EXPECT_TRUE(TempTables().empty());
  // Statement() is the last command of the run: the delete.
  EXPECT_EQ(Processor.Statement()->RowsAffected(), 1);
}

// Only the first two cases are editable. Each of them is live and read straight from proctable, or
// through byB for the sort on b. Copying for a sort without an index, DISTINCT, an aggregate or a
// non-live request each gives a read-only result.
TEST_F(SQLProcessor, ResultIsEditableOnlyWhenLiveAndServedFromTheBaseTable) {
  struct TCase {
    const char* Sql;
    bool Live;
    bool ReadOnly;
  } cases[] = {
      {"select * from proctable", true, false},
      {"select a, b from proctable order by b", true, false},  // served through index byB
      {"select * from proctable", false, true},
      {"select a from proctable order by a", true, true},      // no index on a: copied
      {"select distinct b from proctable", true, true},
      {"select count(*) from proctable", true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    TTarnexLocalCursor* cursor = Run(c.Sql, c.Live);
    ASSERT_NE(cursor, nullptr);
    // The processor's verdict and the cursor's flag must agree for every case.
    EXPECT_EQ(Processor.ReadOnly(), c.ReadOnly);
    EXPECT_EQ(cursor->ReadOnly, c.ReadOnly);
  }
}

TEST_F(SQLProcessor, IntoWritesTheTargetForTableAndOtherRoots) {
  struct TCase {
    const char* Sql;
    const char* Check;
    std::vector<std::string> Rows;
  } cases[] = {
      {"select a, b into procinto1 from proctable where a > 1", "select a, b from procinto1 order by a",
       {"2|y", "3|z"}},
      {"select b, count(*) as n into procinto2 from proctable group by b", "select b, n from procinto2 order by b",
       {"x|1", "y|1", "z|1"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    // The SELECT ... INTO writes the target; its own result is not read. The check then runs as a
    // separate query on the same processor.
    Run(c.Sql);
    EXPECT_EQ(ReadResult(*Run(c.Check)).Rows, c.Rows);
  }
  // Both targets are dropped in one script so they do not outlast the test.
  Run("drop table procinto1; drop table procinto2");
}

TEST_F(SQLProcessor, SubqueriesTakeTheOuterParameters) {
  // The parameter list belongs to the processor, so the subqueries inside the statement see :lim
  // as well.
  TTarnexSQLParam& limit = *Processor.Params().AddParam();
  limit.Name = "lim";
  limit.SetAsInteger(1);
  // With lim = 1 the subquery yields 2 and 3, and the outer IN keeps those two rows in order.
  EXPECT_EQ(ReadResult(*Run("select a from proctable where a in (select a from proctable where a > :lim) order by a"))
                .Rows,
            (std::vector<std::string>{"2", "3"}));
  // lim + 1 = 2, so max(a) over a <= 2 is 2 and exactly one outer row matches.
  EXPECT_EQ(ReadResult(*Run("select a from proctable where a = (select max(a) from proctable where a <= :lim + 1)"))
                .Rows,
            (std::vector<std::string>{"2"}));
}

// A query context that counts the subqueries run through it.
class TCountingContext : public TTarnexExprQueryContext {
public:
  // The conditions tested here have no auto-increment columns, so this context returns nullptr.
  std::unique_ptr<TTarnexExprAutoIncReader> OpenAutoIncColumn(const std::string&, const std::string&, bool,
                                                              const std::string&, const std::string&) override {
    return nullptr;
  }
  // Counts the call and records the text exactly as the expression passed it, then lets its own
  // processor open the subquery.
  std::unique_ptr<TTarnexExprSubQueryResult> OpenSubQuery(const std::string& sqlText, const std::string& databaseName,
                                                          const std::string& sessionName, bool inMemory,
                                                          TTarnexSQLParams* params) override {
    ++Runs;
    Texts.push_back(sqlText);
    return Processor.OpenSubQuery(sqlText, databaseName, sessionName, inMemory, params);
  }
  int32_t Runs = 0;
  std::vector<std::string> Texts;
  TTarnexLocalSQLProcessor Processor;
};

// Parses condition into a fresh expression bound to context and evaluates it evaluations times. It
// returns how many subqueries the context opened. lastValue is only written when evaluations is
// above zero.
int32_t RunsOf(TCountingContext& context, const std::string& condition, int32_t evaluations, bool& lastValue) {
  TTarnexExpression expression;
  expression.QueryContext = &context;
  TTarnexLexer lexer(condition, nullptr);
  // Positions the lexer on the condition's first command before ParseCondition reads it.
  lexer.GetNextCommand();
  expression.ParseCondition(lexer);
  for (int32_t i = 0; i < evaluations; ++i) lastValue = expression.IsTrue();
  return context.Runs;
}

TEST_F(SQLProcessor, ScalarAndExistsRunOnceInRunsOnceAndStaysOpen) {
  struct TCase {
    const char* Condition;
    bool Value;
  } cases[] = {
      {"3 = (select max(a) from proctable)", true},
      {"exists (select * from proctable where a > 2)", true},
      {"'y' in (select b from proctable)", true},
      {"'Y' in (select b from proctable)", false},  // exact: case matters
      {"'q' not in (select b from proctable)", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Condition);
    TCountingContext context;
    // value starts as the opposite of the expectation, so a missing write shows up as a failure.
    bool value = !c.Value;
    // Three evaluations must still open the subquery only once: one open result serves every
    // evaluation.
    EXPECT_EQ(RunsOf(context, c.Condition, 3, value), 1);
    EXPECT_EQ(value, c.Value);
  }
}

TEST_F(SQLProcessor, SubqueryTextIsCapturedAsTheQueryRunsIt) {
  TCountingContext context;
  bool value = false;
  // Evaluation ends in engine error 10848, but the context has already received the subquery text
  // by then.
  EXPECT_EQ(CodeOf([&] { RunsOf(context, "1 = (select [a] from proctable p where p.b = 'it''s')", 1, value); }),
            10848);
  ASSERT_EQ(context.Texts.size(), 1u);
  // The bracketed name and the doubled quote come through as written, without the enclosing
  // parentheses.
  EXPECT_EQ(context.Texts[0], "select [a] from proctable p where p.b = 'it''s'");
}

TEST_F(SQLProcessor, SubqueryWithoutAContextIsRefused) {
  TTarnexExpression expression;
  TTarnexLexer lexer("1 = (select a from proctable)", nullptr);
  lexer.GetNextCommand();
  expression.ParseCondition(lexer);
  // With no QueryContext set on the expression, the subquery cannot run, and evaluation raises
  // 30088.
  EXPECT_EQ(CodeOf([&] { expression.IsTrue(); }), 30088);
}

// Counts the times it is asked and asks to stop from call StopAt on (0: never).
class TStopAfter : public TTarnexSQLProgress {
public:
  explicit TStopAfter(int64_t stopAt) : StopAt_(stopAt) {}
  // Calls goes up on every ask, and Abort is true only when it equals StopAt_. With 0 that never
  // happens, because Calls is at least 1 after the first ask.
  bool Abort() override { return ++Calls == StopAt_; }
  int64_t Calls = 0;

private:
  int64_t StopAt_;
};

TEST_F(SQLProcessor, TheProgressObjectStopsAStatementBetweenRowsAndLeavesNoTable) {
  const char* statements[] = {
      "select count(*) from proctable a, proctable b, proctable c",         // join under a group-by
      "select a.b, c.a from proctable a, proctable b, proctable c order by a.b",  // join copied
      "select b from proctable union select b from proctable where a > 1",  // union look-ups
      "select a from proctable where a in (select x.a from proctable x, proctable y)",  // subquery
      "insert into proctable select a + 10 as a, b from proctable",
      "select a from proctable; select b from proctable order by a",         // between commands
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    TStopAfter never(0);
    Processor.SetProgress(&never);
    Run(sql);
    const int64_t calls = never.Calls;
    // More than two calls means calls / 2 lies strictly between 0 and calls, which gives a stop
    // point in the middle.
    EXPECT_GT(calls, 2);
    Processor.SetProgress(nullptr);
    // Undoes the insert case's rows (11, 12, 13) so every statement starts again from three rows.
    Run("delete from proctable where a > 3");

    // Stops at the first call, at a middle call and at the last call seen in the full run.
    for (int64_t stopAt : {int64_t{1}, calls / 2, calls}) {
      TStopAfter stop(stopAt);
      Processor.SetProgress(&stop);
      ExpectEngineError([&] { Run(sql); }, 30400, "Operation aborted");
      // After the stop, Abort is asked no more, so the count is exactly stopAt.
      EXPECT_EQ(stop.Calls, stopAt);
      EXPECT_TRUE(TempTables().empty());
      Processor.SetProgress(nullptr);
      // Even the aborted insert must leave proctable at its three original rows.
      EXPECT_EQ(Rows("select count(*) from proctable"), (std::vector<std::string>{"3"}));
    }
  }
}

}  // namespace
