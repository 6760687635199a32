// The query component: its lifecycle (prepare, open, close, refusals), the parameters derived
// from the text and transferred by type, RowsAffected, the live result, and the master link.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TarnexTestSupport.h"
#include "engine/client/TarnexMainQuery.h"
#include "platform/db/DBCommon.h"
#include "platform/db/DBFields.h"
#include "platform/rtl/DateUtils.h"

namespace {

// Only EDatabaseError is caught and its text returned; any other exception still fails the test.
std::string DatabaseErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "";
}

// The open query's rows, values joined by '|', from the first record.
std::vector<std::string> Rows(TTarnexQuery& query) {
  // A null value is written as "NULL". The walk leaves the query at Eof.
  std::vector<std::string> rows;
  for (query.First(); !query.Eof(); query.Next()) {
    std::string row;
    for (int32_t i = 0; i < query.Fields().Count(); ++i)
      row += (i ? "|" : "") + (query.Fields()[i].IsNull() ? std::string("NULL") : query.Fields()[i].AsString());
    rows.push_back(row);
  }
  return rows;
}

class QueryComponent : public ::testing::Test {
protected:
  QueryComponent() {
    // The four rows give area 'B' twice, 'A' once and NULL for fly.
    Exec("create table qpests (area varchar(10), common varchar(20), n integer);"
         "insert into qpests values ('B', 'moth', 1); insert into qpests values ('A', 'ant', 2);"
         "insert into qpests values ('B', 'beetle', 3); insert into qpests values (NULL, 'fly', 4)");
  }
  ~QueryComponent() override {
    // Query is closed before the table is dropped, and the destructor swallows any exception.
    try {
      Query.Close();
      Exec("drop table qpests");
    } catch (...) {
    }
  }
  void Exec(const std::string& sql) {
    // A separate query runs each statement, so the fixture's Query keeps its own text, parameters
    // and state.
    TTarnexQuery query;
    query.SetSQLText(sql);
    query.ExecSQL();
  }
  std::vector<std::string> Select(const std::string& sql) {
    Query.Close();
    Query.SetSQLText(sql);
    Query.Open();
    return Rows(Query);
  }

  TTarnexQuery Query;
};

TEST_F(QueryComponent, TheLookupStatementGivesEachAreaOnceInOrder) {
  // NULL sorts before 'A' and 'B' under the order by, and distinct gives it one row.
  EXPECT_EQ(Select("select distinct area from qpests order by area"), (std::vector<std::string>{"NULL", "A", "B"}));
  EXPECT_EQ(Query.RecordCount(), 3);
  EXPECT_TRUE(Query.ReadOnly());
}

TEST_F(QueryComponent, RowsAffectedIsMinusOneUntilAStatementRan) {
  EXPECT_EQ(Query.RowsAffected(), -1);
  Query.SetSQLText("delete from qpests where area = 'B'");
  EXPECT_EQ(Query.RowsAffected(), -1);
  Query.ExecSQL();
  // The delete removes moth and beetle, the two rows in area 'B'.
  EXPECT_EQ(Query.RowsAffected(), 2);
  Query.Unprepare();
  EXPECT_EQ(Query.RowsAffected(), 2);  // recorded when unprepared
  EXPECT_EQ(Select("select common from qpests order by common"), (std::vector<std::string>{"ant", "fly"}));
}

TEST_F(QueryComponent, RefusesWhatCannotRun) {
  // Opening with no text raises 20034 and preparing without text raises 30142. Preparing while
  // open raises 30141, opening a statement that has no result raises 20001, and an unknown column
  // raises 10305. A failed open leaves the query unprepared.
  EXPECT_EQ(CodeOf([&] { Query.Open(); }), 20034);  // no lines
  EXPECT_EQ(CodeOf([&] { Query.Prepare(); }), 30142);
  Query.SetSQLText("select * from qpests");
  Query.Open();
  EXPECT_EQ(CodeOf([&] { Query.Prepare(); }), 30141);
  Query.Close();
  Query.SetSQLText("delete from qpests where n = 0");
  EXPECT_EQ(CodeOf([&] { Query.Open(); }), 20001);  // no result to open
  EXPECT_FALSE(Query.Active());
  EXPECT_FALSE(Query.Prepared());
  Query.SetSQLText("select nosuch from qpests");
  EXPECT_EQ(CodeOf([&] { Query.Open(); }), 10305);
  EXPECT_FALSE(Query.Prepared());
}

TEST_F(QueryComponent, ChangingTheTextClosesAndUnprepares) {
  Select("select * from qpests");
  ASSERT_TRUE(Query.Active());
  // The added line narrows the rows to n of 3 and 4, beetle and fly, so 2 rows.
  Query.AddSQL("where n > 2");
  EXPECT_FALSE(Query.Active());
  EXPECT_FALSE(Query.Prepared());
  Query.Open();
  EXPECT_EQ(Query.RecordCount(), 2);
  // The same lines again change nothing: the query stays open.
  Query.SetSQL(Query.SQL());
  EXPECT_TRUE(Query.Active());
}

TEST_F(QueryComponent, ParametersFollowTheTextAndKeepTheirValues) {
  // Names after "--", inside quotes and inside brackets are not parameters. ":low" matches ":Low"
  // without regard to case, so the text yields just 2.
  Query.SetSQLText("select common from qpests where n >= :Low and n <= :high -- :comment\n"
                   "and common <> ':quoted' and area <> [:bracket] or n = :low");
  ASSERT_EQ(Query.Params().Count(), 2);
  EXPECT_EQ(Query.Params()[0].Name(), "Low");
  EXPECT_EQ(Query.Params()[1].Name(), "high");
  Query.ParamByName("low").SetAsInteger(2);
  Query.ParamByName("high").SetAsInteger(3);
  Query.SetSQLText("select common from qpests where n >= :LOW order by common");
  ASSERT_EQ(Query.Params().Count(), 1);
  EXPECT_EQ(Query.Params()[0].Name(), "LOW");
  // When the text changes, a parameter keeps its value if a new one has the same name in any case:
  // LOW is still 2.
  EXPECT_EQ(Query.Params()[0].AsInteger(), 2);
  Query.Open();
  EXPECT_EQ(Rows(Query), (std::vector<std::string>{"ant", "beetle", "fly"}));
  Query.Close();
  // With ParamCheck off the text is no longer scanned, so the parameter list stays as the last
  // text left it.
  Query.SetParamCheck(false);
  Query.SetSQLText("select * from qpests where n = :other");
  EXPECT_EQ(Query.Params().Count(), 1);  // left as it was
}

TEST_F(QueryComponent, ParametersAreTransferredByType) {
  Exec("create table qtypes (i integer, s varchar(10), d date, f float, b boolean)");
  TTarnexQuery insert;
  insert.SetSQLText("insert into qtypes values (:i, :s, :d, :f, :b)");
  insert.ParamByName("i").SetAsInteger(7);
  insert.ParamByName("s").SetAsString("seven");
  insert.ParamByName("d").SetAsDate(EncodeDate(2003, 1, 2));
  insert.ParamByName("f").SetAsFloat(0.25);
  insert.ParamByName("b").SetAsBoolean(true);
  insert.ExecSQL();
  insert.ParamByName("i").Clear();
  insert.ParamByName("s").Clear();
  // The second insert sends i and s as null. Under order by i that row comes first.
  insert.ExecSQL();
  EXPECT_EQ(insert.RowsAffected(), 1);
  Query.SetSQLText("select i, s, d, f, b from qtypes where d = :when order by i");
  Query.ParamByName("when").SetAsDate(EncodeDate(2003, 1, 2));
  Query.Open();
  EXPECT_EQ(Query.RecordCount(), 2);
  EXPECT_TRUE(Query.FieldByName("i").IsNull());
  EXPECT_TRUE(Query.FieldByName("s").IsNull());
  Query.Next();
  EXPECT_EQ(Query.FieldByName("i").AsInteger(), 7);
  EXPECT_EQ(Query.FieldByName("s").AsString(), "seven");
  EXPECT_EQ(Query.FieldByName("d").AsDateTime(), EncodeDate(2003, 1, 2));
  EXPECT_EQ(Query.FieldByName("f").AsFloat(), 0.25);
  EXPECT_TRUE(Query.FieldByName("b").AsBoolean());
  Query.Close();
  Exec("drop table qtypes");
}

TEST_F(QueryComponent, ALiveResultEditsTheTableOthersAreReadOnly) {
  // A live request gives an editable result, and edits made through it go to the table.
  Query.SetRequestLive(true);
  Select("select * from qpests where n > 1");
  ASSERT_FALSE(Query.ReadOnly());
  Query.First();
  Query.Edit();
  Query.FieldByName("common").SetAsString("wasp");
  Query.Post();
  Query.Close();
  EXPECT_FALSE(Query.ReadOnly());
  Query.SetRequestLive(false);
  EXPECT_EQ(Select("select common from qpests where n = 2"), (std::vector<std::string>{"wasp"}));
  EXPECT_TRUE(Query.ReadOnly());
  Query.Close();
  EXPECT_FALSE(Query.ReadOnly());  // the verdict lasts while open
}

TEST_F(QueryComponent, TheMasterReexecutesTheQueryOnDataChangesNotOnScrolling) {
  TTarnexQuery master;
  master.SetRequestLive(true);
  master.SetSQLText("select * from qpests where n < 3");
  master.Open();
  TDataSource source;
  source.SetDataSet(&master);
  Query.SetSQLText("select n from qpests where common = :common");
  // The :common parameter takes its value from the master's field of the same name. On open this
  // is moth, whose n is 1.
  Query.SetDataSource(&source);
  Query.Open();
  EXPECT_EQ(Rows(Query), (std::vector<std::string>{"1"}));  // the master's first record, moth
  master.Next();
  EXPECT_EQ(Rows(Query), (std::vector<std::string>{"1"}));  // scrolling does not re-execute
  master.Edit();
  master.FieldByName("common").SetAsString("beetle");
  master.Post();
  // The edited record was ant (n 2) and now reads beetle, so beetle matches n 2 and n 3.
  EXPECT_EQ(Rows(Query), (std::vector<std::string>{"2", "3"}));  // the changed data re-executes

  TDataSource own;
  own.SetDataSet(&Query);
  // Linking Query to a data source over Query itself is refused.
  EXPECT_EQ(DatabaseErrorOf([&] { Query.SetDataSource(&own); }), "Circular datalinks are not allowed");
  Query.Close();
  master.Close();
}

}  // namespace
