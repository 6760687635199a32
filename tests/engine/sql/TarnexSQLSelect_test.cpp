// SELECT statements end to end: parse, operator tree, execution, the result read through its
// cursor; the grammar's errors with their codes; joins, grouping, unions; limits on nesting.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TarnexSQLTestTables.h"
#include "TarnexTestSupport.h"
#include "engine/sql/TarnexSQLSelect.h"
#include "engine/sql/TarnexSQLUnion.h"

using namespace sql_test;

namespace {

using Rows_t = std::vector<std::string>;

// Pests has byCommon on common (the true flag), plus byLatin and byId. It holds two casings of
// beetle, null latin names and a null count, so sorts, DISTINCT and grouping all meet nulls and
// case.
class SQLSelect : public ::testing::Test {
protected:
  // Six inspections (a null count, two null latin names, "beetle" and "Beetle"), a pest list
  // with a null common name, an empty table.
  TTestTable Pests{"peststable",
                   {{"id", TTarnexFieldType::Integer, 0},
                    {"common", TTarnexFieldType::Varchar, 20},
                    {"latin", TTarnexFieldType::Varchar, 20},
                    {"count", TTarnexFieldType::Integer, 0}},
                   {{"byCommon", "common", true}, {"byLatin", "latin", false}, {"byId", "id", false}},
                   {{"1", "moth", "Tineola", "5"},
                    {"2", "beetle", "Anthrenus", "3"},
                    {"3", "moth", "Tineola", "2"},
                    {"4", "silverfish", "Lepisma", nullptr},
                    {"5", "Beetle", nullptr, "7"},
                    {"6", "ant", nullptr, "1"}}};
  // No indexes. The null common name never matches a pest by equality, yet a join in which nulls
  // count as equal keys would pair it.
  TTestTable PestList{"pestlist",
                      {{"common", TTarnexFieldType::Varchar, 20}, {"eco", TTarnexFieldType::Varchar, 10}},
                      {},
                      {{"moth", "Pest"}, {"beetle", "Pest"}, {"cricket", "Indicator"}, {nullptr, "Unknown"}}};
  // An empty table, for aggregates and grouping over no rows.
  TTestTable Empty{"emptytable", {{"a", TTarnexFieldType::Integer, 0}}, {}, {}};
};

struct TRowsCase {
  const char* Sql;
  Rows_t Expected;
};

// Catches exceptions per case, so one failing statement is reported under its SQL and the
// remaining cases still run. Rows gives each row as its values joined by '|', with NULL for a
// null.
void ExpectRows(const std::vector<TRowsCase>& cases) {
  for (const TRowsCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    try {
      EXPECT_EQ(Rows(c.Sql), c.Expected);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// Null sorts first in ascending order. nocase orders beetle and Beetle by case-insensitive
// comparison, with id breaking the tie where both are sorted on.
TEST_F(SQLSelect, StatementsYieldTheirRowsInOrder) {
  ExpectRows({
      // COUNT is reserved, yet a sort may name the column.
      {"select id from peststable order by count desc", {"5", "1", "2", "3", "6", "4"}},
      {"select [count] from peststable where id = 1", {"5"}},
      // Each latin name once, nulls included only once, ascending.
      {"select distinct latin from peststable order by latin", {"NULL", "Anthrenus", "Lepisma", "Tineola"}},
      {"select distinct common from peststable order by common nocase",
       {"ant", "beetle", "Beetle", "moth", "silverfish"}},
      {"select x.id from peststable x where x.id = 3", {"3"}},
      // TOP counts input rows from the first row number; beyond the input nothing is left.
      {"select top 2, 3 id from peststable", {"3", "4"}},
      {"select top 2, 10 id from peststable", {}},
      {"select top 0 id from peststable", {}},
      {"select top 1 id from peststable where id > 4", {"5"}},  // the table filters, TOP counts what passes
      // The limit applies while copying, then the rows are ordered.
      {"select top 2 id from peststable order by id desc", {"2", "1"}},
      {"select common, id from peststable order by 1, 2",
       {"ant|6", "beetle|2", "Beetle|5", "moth|1", "moth|3", "silverfish|4"}},
      {"select id from peststable order by common desc, id", {"4", "1", "3", "5", "2", "6"}},
      {"select id from peststable order by common nocase, id", {"6", "2", "5", "1", "3", "4"}},
      {"select id from peststable order by peststable.id desc", {"6", "5", "4", "3", "2", "1"}},
      {"select id from peststable where id = 1 garbage", {"1"}},
      {"select id from peststable having id > 3", {"1", "2", "3", "4", "5", "6"}},
      {"select id from peststable order by index byId", {"1", "2", "3", "4", "5", "6"}},
      {"select id b from peststable where b > 4", {"5", "6"}},
      {"select id + 1, upper(common) from peststable where id = 2", {"3|BEETLE"}},
      {"select peststable.* from peststable where id = 4", {"4|silverfish|Lepisma|NULL"}},
  });
}

// The header lists result column names joined by ','. A pseudonym replaces the column name, and a
// bare name keeps the case it was written in.
TEST_F(SQLSelect, PseudonymsNameTheResultColumns) {
  EXPECT_EQ(RunQuery("select id b from peststable where id = 2").Header, "b");
  EXPECT_EQ(RunQuery("select id 'b' from peststable where id = 2").Header, "b");
  EXPECT_EQ(RunQuery("select id as [b c], common from peststable where id = 2").Header, "b c,common");
  EXPECT_EQ(RunQuery("select ID from peststable where id = 2").Header, "ID");
  EXPECT_EQ(RunQuery("select * from peststable where id = 2").Header, "id,common,latin,count");
  // A sort column that is not selected is carried, not shown.
  const TResult sorted = RunQuery("select id from peststable order by common");
  EXPECT_EQ(sorted.Header, "id");
  EXPECT_EQ(sorted.Rows, (Rows_t{"6", "2", "5", "1", "3", "4"}));
}

TEST_F(SQLSelect, TwoColumnsOfOneNameGetDistinctResultNames) {
  // Runs the query object directly, without a processor, using a default-constructed owner.
  TTarnexSQLQueryRun run("select a.common, b.common from peststable a, pestlist b where a.common = b.common and a.id = 1",
                         TTarnexSQLCommandOwner{});
  run.Execute();
  TTarnexLocalCursor& cursor = *run.ResultCursor();
  ASSERT_EQ(cursor.FieldDefs->Count(), 2);
  EXPECT_EQ(cursor.FieldDefs->Items(0)->Name, "common");
  // The second common gets the suffix _1 so the two result fields stay distinct.
  EXPECT_EQ(cursor.FieldDefs->Items(1)->Name, "common_1");
  EXPECT_EQ(ReadResult(cursor).Rows, (Rows_t{"moth|moth"}));
  // The tree took the statement's expressions: a second run is refused and the result stays.
  EXPECT_EQ(CodeOf([&] { run.Execute(); }), 30087);
  EXPECT_EQ(ReadResult(*run.ResultCursor()).Rows, (Rows_t{"moth|moth"}));
}

struct TErrorCase {
  const char* Sql;
  int32_t Code;
};

// The cases up to update peststable fail while parsing; the rest parse but fail when the query
// runs. A statement that is not a select, or trailing tokens after a parenthesised query, gives
// 30194.
TEST_F(SQLSelect, BadStatementsRaiseTheirCodes) {
  const std::vector<TErrorCase> cases = {
      {"select count from peststable", 30074},  // COUNT is the aggregate: '(' expected
      {"select id as count from peststable", 30162},
      {"select id > 1 from peststable", 30184},  // '>' is the pseudonym, FROM expected at '1'
      {"select id peststable", 30184},
      {"select from peststable", 30160},
      {"select top x id from peststable", 30158},
      {"select top 1, x id from peststable", 30159},
      {"select id into 5 from peststable", 30165},
      {"select id into db. 5 from peststable", 30166},
      {"select id from peststable into x", 11337},
      {"select id from", 30183},
      {"select id from peststable,", 30182},
      {"select id from peststable, 5", 30181},
      {"select id from peststable left pestlist", 30175},
      {"select id from peststable cross pestlist", 30175},
      {"select id from peststable join", 30176},
      {"select id from peststable join pestlist using common", 30167},
      {"select id from peststable as 5", 30177},
      {"select id from peststable password x", 30178},
      {"select id from peststable group id", 30185},
      {"select id from peststable group by id + 1", 10409},
      {"select id from peststable group by id, 5", 10410},
      {"select id from peststable order id", 30188},
      {"select id from peststable order by index 5", 11244},
      {"select id from peststable order by peststable.", 30186},
      {"select id from peststable order by", 30187},
      {"select id from peststable union 5", 30194},
      {"(select id from peststable order by id id)", 30194},
      {"select id from peststable union corresponding by id", 30193},
      {"update peststable", 30194},
      // Execution.
      {"select id from peststable order by 0", 11395},
      {"select id from peststable order by 2", 11395},
      {"select id from peststable order by nothere", 30195},
      {"select id from peststable where nothere = 1", 30144},
      {"select nothere from peststable", 10305},
      {"select id from nosuchtable", 10303},
      {"select id, count(*) from peststable group by common", 10342},
      {"select nothere, count(*) from peststable group by common", 10341},
      {"select count(*) from peststable group by nothere", 10343},
      {"select a.id from peststable a join pestlist b on a.id = a.id", 10333},
      {"select a.id from peststable a join peststable b on id = b.id", 10404},
      {"select id from peststable union select common from pestlist", 10339},
      {"select common from peststable union corresponding by () select common from pestlist", 10337},
  };
  // CodeOf gives the engine error code the run raised.
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(CodeOf([&] { RunQuery(c.Sql); }), c.Code);
  }
}

// A parse error message names the expected item, the token found, and its 1-based line and column.
// Execution errors give the offending value or just the message.
TEST_F(SQLSelect, ParseErrorsNameTheTokenAndItsPlace) {
  ExpectEngineError([] { RunQuery("select id as count from peststable"); }, 30162,
                    "Field pseudonym expected, but 'count' found at line 1, column 14");
  ExpectEngineError([] { RunQuery("select id > 1 from peststable"); }, 30184,
                    "Token 'FROM' expected, but '1' found at line 1, column 13");
  ExpectEngineError([] { RunQuery("select id\nfrom peststable\ninto x"); }, 11337,
                    "INTO clause should be before FROM, line 3, column 1");
  ExpectEngineError([] { RunQuery("select id from peststable order by 0"); }, 11395,
                    "Invalid column number in ORDER BY clause = 0");
  ExpectEngineError([] { RunQuery("select id from peststable where nothere = 1"); }, 30144,
                    "Search condition is not applicable");
}

// Only constructs the statement, which parses it; nothing is executed, so the fields show the
// parse alone.
TEST_F(SQLSelect, TheStatementKeepsWhatItParsed) {
  TTarnexLexer lexer(
      "select distinct top 3, 2 a.id k, b.eco into memory target from peststable a left outer join pestlist b "
      "on a.common = b.common where a.id > 1 order by 1 desc nocase, b.eco",
      nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  TTarnexSQLSelect select(lexer, TTarnexSQLCommandOwner{});
  EXPECT_TRUE(select.Distinct);
  // top 3, 2 stores the row count and the first row number as separate fields.
  EXPECT_EQ(select.TopRowCount, 3);
  EXPECT_EQ(select.FirstRowNo, 2);
  ASSERT_EQ(select.SelectList.size(), 2u);
  EXPECT_EQ(select.SelectList[0].Qualifier, "a");
  EXPECT_EQ(select.SelectList[0].ColumnName, "id");
  EXPECT_EQ(select.SelectList[0].Pseudonym, "k");
  // A plain qualified column is kept as qualifier and name, not as an expression.
  EXPECT_FALSE(select.SelectList[0].IsExpression);
  EXPECT_TRUE(select.IntoInMemory);
  EXPECT_EQ(select.IntoTableName, "target");
  ASSERT_EQ(select.From.size(), 1u);
  // The left outer join of a and b becomes a single From entry holding both sides and the ON
  // condition.
  const TTarnexTableReference& join = *select.From[0];
  EXPECT_TRUE(join.IsJoin);
  EXPECT_EQ(join.JoinKind, TTarnexExprJoinKind::Left);
  EXPECT_EQ(join.Left->Alias, "a");
  EXPECT_EQ(join.Right->TableName, "pestlist");
  EXPECT_NE(join.OnCondition, nullptr);
  EXPECT_NE(select.Where, nullptr);
  ASSERT_EQ(select.OrderBy.size(), 2u);
  // order by 1 is stored as a column number, with desc and nocase attached to that item. The
  // second item, b.eco, keeps the default ascending order.
  EXPECT_EQ(select.OrderBy[0].ColumnNumber, 1);
  EXPECT_TRUE(select.OrderBy[0].Descending);
  EXPECT_TRUE(select.OrderBy[0].CaseInsensitive);
  EXPECT_EQ(select.OrderBy[1].Qualifier, "b");
  EXPECT_EQ(select.OrderBy[1].ColumnName, "eco");
  EXPECT_FALSE(select.OrderBy[1].Descending);
}

TEST_F(SQLSelect, Joins) {
  // leftkeys, rightkeys and lonekeys each hold a null key, or non-overlapping values, to test null
  // matching and unmatched rows in full joins.
  TTestTable left{"leftkeys", {{"k", TTarnexFieldType::Integer, 0}}, {}, {{nullptr}, {"1"}, {"2"}}};
  TTestTable right{"rightkeys", {{"r", TTarnexFieldType::Integer, 0}}, {}, {{nullptr}, {"3"}}};
  TTestTable lone{"lonekeys", {{"n", TTarnexFieldType::Integer, 0}}, {}, {{"3"}, {"4"}}};
  ExpectRows({
      {"select a.id, b.eco from peststable a, pestlist b where a.common = b.common order by a.id",
       {"1|Pest", "2|Pest", "3|Pest"}},
      {"select a.id, b.eco from peststable a inner join pestlist b on b.common = a.common order by a.id",
       {"1|Pest", "2|Pest", "3|Pest"}},
      // Two columns of one name: each is its own key and sort column.
      {"select distinct a.common, b.common from peststable a, pestlist b where a.id < 3 and b.eco = 'Pest' "
       "order by b.common, a.common",
       {"beetle|beetle", "moth|beetle", "beetle|moth", "moth|moth"}},
      {"select a.common, b.common from peststable a, pestlist b where a.id = 2 order by 2 desc",
       {"beetle|moth", "beetle|cricket", "beetle|beetle", "beetle|NULL"}},
      {"select a.id, b.eco from peststable a left join pestlist b on a.common = b.common order by a.id",
       {"1|Pest", "2|Pest", "3|Pest", "4|NULL", "5|NULL", "6|NULL"}},
      {"select b.eco, a.id from peststable a right outer join pestlist b on a.common = b.common order by b.eco, a.id",
       {"Indicator|NULL", "Pest|1", "Pest|2", "Pest|3", "Unknown|NULL"}},
      {"select id, eco from peststable natural join pestlist order by id", {"1|Pest", "2|Pest", "3|Pest"}},
      {"select id, eco from peststable join pestlist using (common) order by id", {"1|Pest", "2|Pest", "3|Pest"}},
      {"select a.id, b.eco from peststable a join pestlist b on a.common = b.common and b.eco = 'Pest' and a.id > 1 "
       "order by a.id",
       {"2|Pest", "3|Pest"}},
      // Null keys are equal as join keys.
      {"select k, r from leftkeys join rightkeys on k = r", {"NULL|NULL"}},
      {"select k, r from leftkeys full join rightkeys on k = r order by k, r",
       {"NULL|NULL", "NULL|3", "1|NULL", "2|NULL"}},
      // A full join without matches: every row of both sides once, padded with nulls.
      {"select k, n from leftkeys full join lonekeys on k = n order by n, k",
       {"NULL|NULL", "1|NULL", "2|NULL", "NULL|3", "NULL|4"}},
  });
  // A comma join without a condition is the full product: 6 pests times 4 list rows gives 24.
  EXPECT_EQ(Rows("select a.id from peststable a, pestlist b").size(), 24u);
  // Of the 4 list rows, 2 have eco Pest, so the cross join keeps 6 × 2 = 12.
  EXPECT_EQ(Rows("select a.id from peststable a cross join pestlist b where b.eco = 'Pest'").size(), 12u);
}

// Groups are by exact value, so beetle and Beetle stay separate and the null latin names form a
// single group. An aggregate over the empty table still returns one row, but grouping it gives
// none.
TEST_F(SQLSelect, GroupingAndAggregates) {
  ExpectRows({
      {"select common, count(*) from peststable group by common",
       {"ant|1", "beetle|1", "Beetle|1", "moth|2", "silverfish|1"}},
      {"select common, sum([count]) from peststable group by common having sum([count]) > 4",
       {"Beetle|7", "moth|7"}},
      {"select count(*), max(id) from peststable", {"6|6"}},
      {"select count(*) from peststable a, pestlist b", {"24"}},  // the join carries a column to count
      {"select count(*) from peststable a join pestlist b on a.common = b.common", {"3"}},
      {"select count(*) from emptytable", {"0"}},
      {"select a from emptytable group by a", {}},
      {"select latin, count(*) from peststable group by latin", {"NULL|2", "Anthrenus|1", "Lepisma|1", "Tineola|2"}},
      {"select common, count(*) from peststable group by common order by 2 desc, common",
       {"moth|2", "ant|1", "beetle|1", "Beetle|1", "silverfish|1"}},
  });
}

// UNION removes duplicates and keeps the first-seen order; UNION ALL keeps every row. INTERSECT
// and EXCEPT (or MINUS) keep left rows that have, or lack, a partner on the right.
TEST_F(SQLSelect, UnionsIntersectionsAndDifferences) {
  ExpectRows({
      {"select common from peststable union select common from pestlist",
       {"moth", "beetle", "silverfish", "Beetle", "ant", "cricket", "NULL"}},
      {"select common from peststable union all select common from pestlist where eco = 'Pest'",
       {"moth", "beetle", "moth", "silverfish", "Beetle", "ant", "moth", "beetle"}},
      {"select common from peststable intersect select common from pestlist", {"moth", "beetle"}},
      // The iterated side is the left table; a null is part of the looked-up key, so the
      // pest list's null common name finds no partner among two rows that have names.
      {"select common from pestlist intersect select common from peststable where id < 3",
       {"moth", "beetle"}},
      {"select common from peststable except select common from pestlist", {"silverfish", "Beetle", "ant"}},
      {"select common from peststable minus select common from pestlist", {"silverfish", "Beetle", "ant"}},
      {"select id, common from peststable where id < 3 union corresponding select eco, common from pestlist",
       {"moth", "beetle", "cricket", "NULL"}},
      {"select id, common from peststable where id = 1 union corresponding by (common, id) select common from pestlist",
       {"moth", "beetle", "cricket", "NULL"}},
      // INTERSECT binds tighter than UNION; parentheses group.
      {"select common from pestlist where eco = 'Indicator' union select common from peststable intersect "
       "select common from pestlist",
       {"cricket", "moth", "beetle"}},
      {"(select common from peststable except select common from pestlist) except select common from peststable "
       "where id = 6",
       {"silverfish", "Beetle"}},
  });
  // With corresponding, the result has only the column both sides name: common.
  EXPECT_EQ(RunQuery("select id, common from peststable where id = 1 union corresponding select common from pestlist")
                .Header,
            "common");
}

TEST_F(SQLSelect, SelectIntoFillsTheTarget) {
  RunQuery("select id, common into memory selected from peststable where id < 3");
  EXPECT_EQ(Rows("select * from selected"), (Rows_t{"1|moth", "2|beetle"}));
  // Drops the memory target through a table object so later tests start without it.
  TTarnexTable target;
  target.SetTableName("selected");
  target.DeleteTable();
}

TEST_F(SQLSelect, FailuresLeaveNoTemporaryTable) {
  // A snapshot of the temporary tables; each failing query must leave exactly this set.
  const std::vector<std::string> before = TempTables();
  const char* const failing[] = {
      "select id from peststable order by id union select common from pestlist order by common",  // pairs
      "select cast(common as integer) from peststable order by id",                               // conversion
      "select id, count(*) from peststable group by common",                                      // GROUP BY list
      "select a.id from peststable a join pestlist b on a.common = b.common where a.id = nothere",
      "select distinct common from peststable where id in (1, 2) order by latin, 7",
  };
  for (const char* sql : failing) {
    SCOPED_TRACE(sql);
    // Each statement must fail with some non-zero code. The cases cover ORDER BY inside a union, a
    // failed cast, a column outside GROUP BY, an unknown name in WHERE, and a sort column number
    // out of range.
    EXPECT_NE(CodeOf([&] { RunQuery(sql); }), 0);
    EXPECT_EQ(TempTables(), before);
  }
  RunQuery("select distinct common from peststable order by common");
  EXPECT_EQ(TempTables(), before);  // a finished query frees its tables too
}

TEST_F(SQLSelect, DeepNestingManyTablesAndLongListsStayBounded) {
  std::string nested = "select id from ";
  // A hundred nested parentheses around a table name, around a query, a hundred unions, and a
  // hundred joined tables each hit the same bound, 30072, instead of running.
  for (int i = 0; i < 100; ++i) nested += "(";
  nested += "peststable";
  for (int i = 0; i < 100; ++i) nested += ")";
  EXPECT_EQ(CodeOf([&] { RunQuery(nested); }), 30072);

  std::string queries;
  for (int i = 0; i < 100; ++i) queries += "(";
  queries += "select id from peststable";
  for (int i = 0; i < 100; ++i) queries += ")";
  EXPECT_EQ(CodeOf([&] { RunQuery(queries); }), 30072);

  std::string unions = "select id from peststable";
  for (int i = 0; i < 100; ++i) unions += " union select id from peststable";
  EXPECT_EQ(CodeOf([&] { RunQuery(unions); }), 30072);

  std::string tables = "select a0.id from peststable a0";
  for (int i = 1; i < 100; ++i) tables += ", peststable a" + std::to_string(i);
  EXPECT_EQ(CodeOf([&] { RunQuery(tables); }), 30072);

  std::string in = "select id from peststable where id in (0";
  // The list is 0 plus every odd number up to 19999, 10001 values in all. Of the ids 1 to 6, only
  // 1, 3 and 5 are in it.
  for (int i = 1; i < 20000; i += 2) in += ", " + std::to_string(i);
  EXPECT_EQ(Rows(in + ")"), (Rows_t{"1", "3", "5"}));

  std::string wide = "select id";
  for (int i = 0; i < 400; ++i) wide += ", id";
  const TResult result = RunQuery(wide + " from peststable where id = 2");
  ASSERT_EQ(result.Rows.size(), 1u);
  // 401 columns each hold "2", and joining them with 400 '|' gives 401 × 2 − 1 = 801 characters.
  EXPECT_EQ(result.Rows[0].size(), std::string(401 * 2 - 1, ' ').size());
}

}  // namespace
