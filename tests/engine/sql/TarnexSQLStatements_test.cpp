// INSERT, UPDATE and DELETE end to end: the table's contents after each script, the rows each
// affects, and the grammar's errors with their codes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TarnexSQLStatementRun.h"
#include "TarnexTestSupport.h"

using namespace sql_test;

namespace {

using Rows_t = std::vector<std::string>;

// Fixture over table st, rebuilt in SetUp with four rows (id, n, flag, name): (1, 4, 0, 'a'), (2,
// 6, 0, 'b'), (3, 8, 1, 'c'), (4, 10, 0, NULL). Every count and row expected below is traced from
// these values.
class SQLStatements : public ::testing::Test {
protected:
  void SetUp() override {
    // The whole script goes to Exec in one call. Its result is the number of rows the script
    // affects, which the tests compare directly with their expected counts.
    Exec("create table st (id integer, n integer, flag integer, name varchar(10), primary key (id));"
         "insert into st values (1, 4, 0, 'a');"
         "insert into st values (2, 6, 0, 'b');"
         "insert into st values (3, 8, 1, 'c');"
         "insert into st values (4, 10, 0, null)");
  }
  // Names st2 as well as st, since several tests create st2 next to the fixture's table, some of
  // them inside a script.
  TDropTables Tables{{"st", "st2"}};
};

// One step of a sequence. Script runs and must affect Affected rows, then Query must return
// Expected, each row's values joined by '|' with NULL for a null.
struct TScriptCase {
  const char* Script;
  int64_t Affected;
  const char* Query;
  Rows_t Expected;
};

// The cases run in order on the same table, so each one sees the changes of the cases before it.
// An exception becomes a failure under the script's trace instead of ending the test, and the
// remaining cases still run.
void ExpectScripts(const std::vector<TScriptCase>& cases) {
  for (const TScriptCase& c : cases) {
    SCOPED_TRACE(c.Script);
    try {
      EXPECT_EQ(Exec(c.Script), c.Affected);
      EXPECT_EQ(Rows(c.Query), c.Expected);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// Traced: one value for two listed columns lands in id, which gives row 5 with n and flag NULL.
// Two values for two columns follow the list, so 6 goes to id and 'xy' goes to name. Without a
// list, the evaluated expressions go in table order: 2 * 3 into n and upper('q') into name.
TEST_F(SQLStatements, InsertPutsValuesByListOnlyWhenTheCountsAgree) {
  ExpectScripts({
      // Counts differ: the values go to the table's first columns, not to the listed ones.
      {"insert into st (n, flag) values (5)", 1, "select id, n, flag from st where id = 5", {"5|NULL|NULL"}},
      {"insert into st (name, id) values ('x' || 'y', 6)", 1, "select id, name from st where id = 6", {"6|xy"}},
      {"insert into memory st values (7, 2 * 3, null, upper('q'))", 1, "select n, flag, name from st where id = 7",
       {"6|NULL|Q"}},
  });
}

TEST_F(SQLStatements, InsertTakesParametersAndRefusesBadRecordsWithoutAddingThem) {
  // Items(0) is the parameter just added, bound by name to ':v' in the statement.
  TTarnexSQLParams params;
  params.AddParam()->Name = "v";
  params.Items(0)->SetAsString("pp");
  EXPECT_EQ(Exec("insert into st (id, name) values (9, :v)", &params), 1);
  EXPECT_EQ(Rows("select name from st where id = 9"), Rows_t{"pp"});
  // A duplicate primary key: the post is refused and the record is not added.
  EXPECT_EQ(CodeOf([] { Exec("insert into st values (1, 0, 0, 'dup')"); }), 30319);
  EXPECT_EQ(Rows("select name from st where id = 1"), Rows_t{"a"});
  // The four fixture rows plus id 9 make five; the refused duplicate is not among them.
  EXPECT_EQ(Rows("select count(*) from st"), Rows_t{"5"});
}

TEST_F(SQLStatements, InsertSelectFillsByPositionAndCountsTheRowsAdded) {
  Exec("create table st2 (id integer, name varchar(10))");
  // flag = 0 selects ids 1, 2 and 4, so three rows are added.
  EXPECT_EQ(Exec("insert into st2 select id, name from st where flag = 0"), 3);
  // A SELECT over st2 itself. Of the three rows there before the statement, ids 2 and 4 match. The
  // count of 2 shows that the rows it adds are not read back into its own selection.
  EXPECT_EQ(Exec("insert into st2 select * from st2 where id > 1"), 2);
  EXPECT_EQ(Rows("select id, name from st2 order by id, name"), (Rows_t{"1|a", "2|b", "2|b", "4|NULL", "4|NULL"}));
  // An empty selection affects no row and is not an error.
  EXPECT_EQ(Exec("insert into st2 (id) select id from st where id > 100"), 0);
  // The i-th result column goes into the i-th listed column, whatever the result columns are called.
  EXPECT_EQ(Exec("insert into st2 (name, id) select name, n from st where id = 3"), 1);
  // id takes n = 8 from row 3, and name takes 'c'.
  EXPECT_EQ(Rows("select id, name from st2 where name = 'c'"), Rows_t{"8|c"});
  // The script's count is a sum: the delete removes the six rows st2 holds by now and the insert
  // adds one, 6 + 1 = 7.
  EXPECT_EQ(Exec("delete from st2; insert into st2 select id + 10, name from st where id = 1"), 7);
  EXPECT_EQ(Rows("select id, name from st2"), Rows_t{"11|a"});
}

TEST_F(SQLStatements, InsertSelectRefusesAColumnCountMismatch) {
  Exec("create table st2 (id integer, name varchar(10))");
  ExpectErrors({
      {"insert into st2 select id from st", 30451,
       "Column count mismatch in INSERT into table 'st2': 1 columns selected, 2 to fill"},
      {"insert into st2 (id) select id, name from st", 30451,
       "Column count mismatch in INSERT into table 'st2': 2 columns selected, 1 to fill"},
  });
  // Neither refused statement added anything to st2.
  EXPECT_EQ(Rows("select count(*) from st2"), Rows_t{"0"});
}

TEST_F(SQLStatements, InsertSelectStopsAtTheFirstValueItCannotCopyAndAddsNothing) {
  Exec("create table st2 (id integer, name integer)");
  try {
    // Ids 1 and 2 are selected. The text 'a' cannot go into st2's integer column name, so the very
    // first record fails.
    Exec("insert into st2 select id, name from st where id < 3");
    ADD_FAILURE() << "no error";
  } catch (const ETarnexException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 11350);
    const std::string text = e.what();
    const std::string start =
        "Error - INSERT from SELECT failed, table name = st2, error log: Error copying table. Record #1, field "
        "'name' could not be copied due to error: ";
    EXPECT_EQ(text.substr(0, start.size()), start);
    // The copy stops at the first failing record, so record 2 is never reported.
    EXPECT_EQ(text.find("Record #2"), std::string::npos) << text;
  }
  // The failure leaves st2 empty: no part of the copy is kept.
  EXPECT_EQ(Rows("select count(*) from st2"), Rows_t{"0"});
}

TEST_F(SQLStatements, UpdateChangesEachSelectedRecordOnce) {
  // The cases are cumulative. n > 5 picks 6, 8 and 10; they become 7, 9 and 11, which still exceed
  // 5, yet the count is 3. The flags go from 0, 0, 1, 0 to all 1, then all four go back to 0. The
  // swap on id 3 reads n = 9 and flag = 0 and writes 0 and 9. 'z' || NULL stays NULL, so row 4
  // counts as affected but still reads NULL.
  ExpectScripts({
      // The changed records still match, yet each is changed once.
      {"update st set n = n + 1 where n > 5", 3, "select n from st order by id", {"4", "7", "9", "11"}},
      // Records leaving the selection as they change, at once and one by one.
      {"update st set flag = 1 where flag = 0", 3, "select flag from st order by id", {"1", "1", "1", "1"}},
      {"update st set flag = flag - 1 where flag = 1", 4, "select flag from st order by id", {"0", "0", "0", "0"}},
      // Values read the record before its change: a swap.
      {"update st set n = flag, flag = n where id = 3", 1, "select n, flag from st where id = 3", {"0|9"}},
      {"update memory st set name = 'z' || name where name is null or id = 2", 2,
       "select name from st order by id", {"a", "zb", "c", "NULL"}},
      {"update st set name = null where id > 100", 0, "select count(*) from st where name is null", {"1"}},
  });
}

TEST_F(SQLStatements, UpdateEndsWhenTheLastRecordLeavesTheSelection) {
  // The first three stay selected, the last one leaves as it changes.
  EXPECT_EQ(Exec("update st set n = n + 1 where id < 4 or n = 10"), 4);
  // Rows 1 to 3 went from 4, 6, 8 to 5, 7, 9, and row 4 went from 10 to 11.
  EXPECT_EQ(Rows("select n from st order by id"), (Rows_t{"5", "7", "9", "11"}));
  // Only the first and the last leave.
  EXPECT_EQ(Exec("update st set n = n * 10 where n = 5 or n = 11 or id = 2 or id = 3"), 4);
  // 5 leaves the selection as 50 and 11 leaves as 110, while ids 2 and 3 stay selected by id.
  EXPECT_EQ(Rows("select n from st order by id"), (Rows_t{"50", "70", "90", "110"}));
}

TEST_F(SQLStatements, UpdateWithConstantsChangesEveryRecordAtOnce) {
  TTarnexSQLParams params;
  params.AddParam()->Name = "f";
  params.Items(0)->SetAsInteger(7);
  // id >= 2 selects ids 2, 3 and 4, and :f is bound as 7.
  EXPECT_EQ(Exec("update st set flag = :f, name = 'k' where id >= 2", &params), 3);
  EXPECT_EQ(Rows("select flag, name from st order by id"), (Rows_t{"0|a", "7|k", "7|k", "7|k"}));
  EXPECT_EQ(Exec("update st set n = -1"), 4);
  // distinct gives a single row, so every record got -1.
  EXPECT_EQ(Rows("select distinct n from st"), Rows_t{"-1"});
}

TEST_F(SQLStatements, AFailedUpdateKeepsTheRecordsBeforeItAndReleasesTheTable) {
  // The second record's new key collides with the third: the first record is changed already.
  EXPECT_EQ(CodeOf([] { Exec("update st set id = id + 1 where id > 1"); }), 30319);
  EXPECT_EQ(Rows("select id from st order by id"), (Rows_t{"1", "2", "3", "4"}));
  // A second update on the same table runs afterwards. Ids 2, 3 and 4 become 12, 13 and 14 without
  // any collision.
  EXPECT_EQ(Exec("update st set id = id + 10 where id > 1"), 3);
  EXPECT_EQ(Rows("select id from st order by id"), (Rows_t{"1", "12", "13", "14"}));
}

TEST_F(SQLStatements, DeleteRemovesTheSelectedRecordsAndCountsThem) {
  ExpectScripts({
      {"delete from st where n > 5 and flag = 0", 2, "select id from st order by id", {"1", "3"}},
      {"delete from st where id > 100", 0, "select count(*) from st", {"2"}},
      {"delete from st", 2, "select count(*) from st", {"0"}},
  });
}

// A statement kept after its run (a processor keeps the last one) holds no table open: the
// table can be dropped, and no scratch table of its SELECT is left.
template <class Statement> void ExpectNothingHeldAfter(const std::string& sql, int64_t affected) {
  SCOPED_TRACE(sql);
  // The lexer gets the text alone, with a null second argument. It must yield a command, which the
  // statement type then parses itself, with no processor around it.
  TTarnexLexer lexer(sql, nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  Statement statement(lexer, TTarnexSQLCommandOwner{});
  // The statement object stays alive through the checks below, including the drop of its own
  // table.
  statement.Execute();
  EXPECT_EQ(statement.RowsAffected(), affected);
  EXPECT_TRUE(TempTables().empty());
  // The drop affects no rows, so Exec returns 0.
  EXPECT_EQ(Exec("drop table st"), 0);
  // A fresh table component checks that st is gone from storage, not just closed.
  TTarnexTable table;
  table.SetTableName("st");
  EXPECT_FALSE(table.Exists());
}

TEST_F(SQLStatements, AStatementKeptAfterItsRunHoldsNoTable) {
  // Ids 3 and 4 match id > 2.
  ExpectNothingHeldAfter<TTarnexSQLUpdate>("update st set n = n + 1 where id > 2", 2);
}

TEST_F(SQLStatements, ADeleteKeptAfterItsRunHoldsNoTable) {
  ExpectNothingHeldAfter<TTarnexSQLDelete>("delete from st where id > 2", 2);
}

TEST_F(SQLStatements, AnInsertSelectKeptAfterItsRunHoldsNoTable) {
  // All four rows of st are selected and added back as ids 14 down to 11, with the other columns
  // null.
  ExpectNothingHeldAfter<TTarnexSQLInsert>("insert into st (id) select id + 10 from st order by id desc", 4);
}

TEST_F(SQLStatements, ScriptsSumTheirRowsAffected) {
  // 4 rows updated, 2 deleted (ids 1 and 2), 1 inserted and 0 for commit give 7.
  EXPECT_EQ(Exec("update st set n = 1; delete from st where id < 3; insert into st values (8, 0, 0, 'h'); commit"), 7);
}

TEST_F(SQLStatements, GrammarErrorsNameTheTokenAndPlace) {
  // Each entry gives the native code and the exact message. Columns count from 1 at the token's
  // first character: in 'insert st values (1)', the token 'st' starts at column 8.
  ExpectErrors({
      {"insert st values (1)", 30206, "Token 'INTO' expected, but 'st' found at line 1, column 8"},
      {"insert into (1)", 30207, "Table name expected, but '(' found at line 1, column 13"},
      {"insert into st (id, 3) values (1, 2)", 2156, "Field name expected, but '3' found at line 1, column 21"},
      {"insert into st (id n) values (1)", 30212, "')' or ',' symbol expected, but 'n' found at line 1, column 20"},
      {"insert into st values 1", 30214, "'(' symbol expected, but '1' found at line 1, column 23"},
      {"insert into st values (1 2)", 30212, "')' or ',' symbol expected, but '2' found at line 1, column 26"},
      {"insert into st values (1, )", 30357, "Error parsing parameter ')' at line 1, column 27"},
      {"insert into st password x values (1)", 30208,
       "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, column 25"},
      {"update", 30216, "Blank SQL command"},
      {"update ,", 30217, "Table name expected, but ',' found at line 1, column 8"},
      {"update memory ,", 30218, "Table name expected, but ',' found at line 1, column 15"},
      {"update st n = 1", 30220, "Token 'SET' expected, but 'n' found at line 1, column 11"},
      {"update st set n 1", 30221, "Token '=' expected, but '1' found at line 1, column 17"},
      {"update st set n = 1 flag = 2", 30222, "Token ',' expected, but 'flag' found at line 1, column 21"},
      {"update st set n = 1,", 30223, "Unexpected end of SQL command found at line 1, column 21"},
      {"update st set n = 1 where nosuch = 2", 30144, "Search condition is not applicable"},
      {"delete", 30224, "Unexpected end of SQL command found at line 1, column 7"},
      {"delete st", 30184, "Token 'FROM' expected, but 'st' found at line 1, column 8"},
      {"insert into nosuchtable values (1)", 10028, "Table not found, table name = nosuchtable"},
      {"insert into st values (1, 2, 3, 'x', 5)", 30215, "Too many values for table 'st': 5 values, 4 fields"},
      // Only the table itself can change, not a copy of its rows.
      {"create table st2 (k integer); delete from st, st2 where st.id = st2.k", 11305, "Dataset is in read only mode"},
      {"start work", 10846, "SQL token expected, but 'work' found at line 1, column 7"},
  });
  // Nothing of the refused statements reached the table.
  EXPECT_EQ(Rows("select n from st order by id"), (Rows_t{"4", "6", "8", "10"}));
}

}  // namespace

namespace {

// A local TDropTables covers vt, since this test has no fixture.
TEST(SQLStatementValues, EachFieldKindTakesTheValueInItsOwnWay) {
  TDropTables tables({"vt"});
  Exec("create table vt (id integer, d date, t time, ts timestamp, li largeint, b blob, m memo, f float, "
       "bo boolean, c currency)");
  // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. Reading back these exact
  // digits, and 9007199254740994 after li + 1, shows the value stays an integer.
  EXPECT_EQ(Exec("insert into vt values (1, '3/4/2021', '13:45:10', '3/4/2021 13:45:10', 9007199254740993, "
                 "'bytes', 'text', 2.5, true, 4.25)"),
            1);
  // Values come back as text: the time in 12-hour form (13:45:10 becomes 1:45:10 PM), and the
  // boolean as True.
  EXPECT_EQ(Rows("select d, t, ts, li, b, m, f, bo, c from vt"),
            Rows_t{"3/4/2021|1:45:10 PM|3/4/2021 1:45:10 PM|9007199254740993|bytes|text|2.5|True|4.25"});
  // Null and the empty text clear every kind; an expression over the record's own columns.
  EXPECT_EQ(Exec("update vt set d = null, t = null, ts = null, li = li + 1, b = null, m = '', f = f * 2, "
                 "bo = null, c = null"),
            1);
  // The empty text leaves the memo reading NULL, and f doubles 2.5 to 5.
  EXPECT_EQ(Rows("select d, t, ts, li, b, m, f, bo, c from vt"),
            Rows_t{"NULL|NULL|NULL|9007199254740994|NULL|NULL|5|NULL|NULL"});
}

}  // namespace
