// The relational operators driven directly: when a table operator serves its base table and
// when it copies, duplicate removal on both copy paths, the join's checks and side choice, the
// group-by's and the union's column checks, column access errors.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TarnexSQLTestTables.h"
#include "TarnexTestSupport.h"
#include "engine/sql/TarnexRelationalAlgebraGroupBy.h"
#include "engine/sql/TarnexRelationalAlgebraJoin.h"
#include "engine/sql/TarnexRelationalAlgebraTable.h"
#include "engine/sql/TarnexRelationalAlgebraUnion.h"
#include "engine/sql/TarnexSQLSelectList.h"

using namespace sql_test;

namespace {

using Rows_t = std::vector<std::string>;

// Each test builds its operators over these two tables. Pests stores ids in the order 3, 1, 2, 4,
// 5, so the sorted results below show that an index or a sort did the ordering.
class RelationalAlgebra : public ::testing::Test {
protected:
  // latin: a case-sensitive index, repeated values and two nulls; common: only a
  // case-insensitive index.
  TTestTable Pests{"ra_pests",
                   {{"id", TTarnexFieldType::Integer, 0},
                    {"common", TTarnexFieldType::Varchar, 20},
                    {"latin", TTarnexFieldType::Varchar, 20}},
                   {{"byId", "id", false}, {"byLatin", "latin", false}, {"byCommon", "common", true}},
                   {{"3", "moth", "Tineola"},
                    {"1", "beetle", nullptr},
                    {"2", "Moth", "Tineola"},
                    {"4", "ant", nullptr},
                    {"5", "moth", "Anthrenus"}}};
  // Names has no index and only two rows. The join tests rely on this: Names is the smaller side
  // and never offers an index to probe.
  TTestTable Names{"ra_names",
                   {{"common", TTarnexFieldType::Varchar, 20}, {"note", TTarnexFieldType::Memo, 0}},
                   {},
                   {{"moth", "m"}, {"ant", "a"}}};

  // Builds a table operator over the named memory table, passing live and the alias through. The
  // constructor itself refuses an unknown table, as the last test shows with code 10303.
  static std::unique_ptr<TTarnexAOTable> Table(const std::string& name, bool live = false,
                                               const std::string& alias = "") {
    return std::make_unique<TTarnexAOTable>("MEMORY", "", live, true, alias, name, "");
  }
  // Builds a select list in which each item only names a column; every other item field keeps its
  // default.
  static std::vector<TTarnexSelectListItem> Columns(std::initializer_list<const char*> names) {
    std::vector<TTarnexSelectListItem> items;
    for (const char* n : names) {
      TTarnexSelectListItem item;
      item.ColumnName = n;
      items.push_back(std::move(item));
    }
    return items;
  }
  // Reads every row of the operator's output cursor, each row as one string.
  static Rows_t Read(TTarnexAO& op) { return ReadResult(*op.OutputCursor()).Rows; }
};

TEST_F(RelationalAlgebra, ALiveTableOperatorServesItsBaseTableThroughAMatchingIndex) {
  // The temp table names are kept so the test can show that serving the base table creates no
  // copy.
  const std::vector<std::string> before = TempTables();
  auto op = Table("ra_pests", true);
  std::vector<TTarnexSelectListItem> items = Columns({"id"});
  op->SetSelectList(items, false);
  // The first argument lists the order columns, the second the descending ones, and the fifth the
  // case-insensitive ones; the other two stay as in every test here.
  op->SetOrder("id", "", true, "", "");
  op->Execute(true);
  EXPECT_FALSE(op->Materialized());
  EXPECT_EQ(op->OutputTable(), op->BaseTable());
  EXPECT_EQ(op->MatchingIndex(), "byId");
  // With the index serving the order, no temp table may appear.
  EXPECT_EQ(TempTables(), before);
  EXPECT_EQ(Read(*op), (Rows_t{"1", "2", "3", "4", "5"}));
}

TEST_F(RelationalAlgebra, ATableOperatorCopiesWhenSomethingForcesIt) {
  const std::vector<std::string> before = TempTables();
  struct TCase {
    bool Live;
    const char* Order;
    const char* Descending;
    const char* CaseInsensitive;
    bool Copies;
    Rows_t Rows;
  };
  // Each row is one reason to copy, or not. In row 1 the operator is not live, so it copies
  // despite byId. In row 2 no index is descending. In row 3 a case-sensitive order meets only the
  // case-insensitive byCommon. In row 4 the order matches byCommon, so the copy is skipped and the
  // tie between moth and Moth keeps the index order 3, 2, 5.
  const TCase cases[] = {
      {false, "id", "", "", true, {"1", "2", "3", "4", "5"}},   // top level and not live
      {true, "id", "id", "", true, {"5", "4", "3", "2", "1"}},  // no descending index
      {true, "common", "", "", true, {"4", "1", "3", "5", "2"}},  // only a case-insensitive index
      {true, "common", "", "common", false, {"4", "1", "3", "2", "5"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Order) + (c.Live ? " live" : ""));
    auto op = Table("ra_pests", c.Live);
    std::vector<TTarnexSelectListItem> items = Columns({"id"});
    op->SetSelectList(items, false);
    op->SetOrder(c.Order, c.Descending, true, "", c.CaseInsensitive);
    op->Execute(true);
    EXPECT_EQ(op->Materialized(), c.Copies);
    // A copy exists only while its operator lives. Each op is destroyed at the end of its
    // iteration, so the count is checked inside the loop.
    EXPECT_EQ(TempTables().size(), before.size() + (c.Copies ? 1 : 0));
    EXPECT_EQ(Read(*op), c.Rows);
  }
  // After the loop every copy is gone with its operator.
  EXPECT_EQ(TempTables(), before);
}

TEST_F(RelationalAlgebra, DistinctRowsHoldEachKeyOnceNullsIncludedOnBothCopyPaths) {
  // Through the base index on latin (a matching index): the rows come in its order.
  auto viaIndex = Table("ra_pests");
  std::vector<TTarnexSelectListItem> latin = Columns({"latin"});
  // The second argument asks for distinct rows. The latin values Tineola, null, Tineola, null,
  // Anthrenus come out once each in byLatin order, with NULL first.
  viaIndex->SetSelectList(latin, true);
  viaIndex->Execute(true);
  EXPECT_EQ(Read(*viaIndex), (Rows_t{"NULL", "Anthrenus", "Tineola"}));
  // Without a matching index the result's own index finds the repeats; first appearances stay
  // in input order.
  TTestTable words{"ra_words", {{"word", TTarnexFieldType::Varchar, 5}}, {},
                   {{"b"}, {nullptr}, {"a"}, {nullptr}, {"b"}, {"B"}}};
  // ra_words has no index. From b, null, a, null, b, B the second null and the second b are
  // dropped, while B stays because the comparison is case-sensitive.
  auto viaResult = Table("ra_words");
  std::vector<TTarnexSelectListItem> word = Columns({"word"});
  viaResult->SetSelectList(word, true);
  viaResult->Execute(true);
  EXPECT_EQ(Read(*viaResult), (Rows_t{"b", "NULL", "a", "B"}));
}

TEST_F(RelationalAlgebra, JoinKeysAreCheckedInOrderAndPutInLeftRightOrder) {
  auto make = [](std::vector<TTarnexExprColumnRef> first, std::vector<TTarnexExprColumnRef> second) {
    // The left input is always pests as p and the right is names as n; each error below comes from
    // the constructor.
    return std::make_unique<TTarnexAOJoin>(Table("ra_pests", false, "p"), Table("ra_names", false, "n"),
                                           TTarnexExprJoinKind::Inner, false, first, second);
  };
  // The length check comes before any field lookup, so one key against none fails here first.
  ExpectEngineError([&] { make({{"p", "common"}}, {}); }, 10330, "Error - different lists length. L1 = 1, L2 = 0");
  ExpectEngineError([&] { make({{"p", "nothere"}}, {{"n", "common"}}); }, 10331,
                    "Invalid field for join operation. Table name = 'p', FieldName = 'nothere', i = 0, FieldExists = 0");
  // An empty table name with common matches a column in both tables, so the key is refused.
  ExpectEngineError([&] { make({{"p", "common"}}, {{"", "common"}}); }, 10332,
                    "Invalid field for join operation. Table name = '', FieldName = 'common', i = 0, FieldExists = 2");
  ExpectEngineError([&] { make({}, {}); }, 10333, "Empty field list, item count = 0");
  // Both keys name columns of p; No1 and No2 are their numbers in pests, where id is 0.
  ExpectEngineError([&] { make({{"p", "common"}}, {{"p", "latin"}}); }, 10334,
                    "Both join fields are from the same table. Field1 = 'common', Field2 = 'latin', No1 = 1, No2 = 2.");
  auto join = make({{"n", "common"}}, {{"p", "common"}});  // written right = left
  ASSERT_EQ(join->KeyPairs().size(), 1u);
  // Columns are numbered across both inputs: pests takes 0 to 2 and names starts at 3. So p.common
  // is 1 and n.common is 3, and the pair is stored left first even though it was written right
  // first.
  EXPECT_EQ(join->KeyPairs()[0], std::make_pair(1, 3));
}

TEST_F(RelationalAlgebra, TheIndexedSideIsProbedElseTheSmallerSideIsIterated) {
  struct TCase {
    const char* LeftKey;
    const char* RightKey;
    bool LeftIsOuter;
  };
  // ra_pests has a case-sensitive index on latin, none usable on common; ra_names none.
  const TCase cases[] = {{"latin", "common", false}, {"common", "common", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.LeftKey);
    TTarnexAOJoin join(Table("ra_pests", false, "p"), Table("ra_names", false, "n"), TTarnexExprJoinKind::Inner,
                       false, {{"p", c.LeftKey}}, {{"n", c.RightKey}});
    std::vector<TTarnexSelectListItem> items;
    join.SetSelectList(items, false);
    join.Execute(true);
    EXPECT_EQ(join.LeftIsOuter(), c.LeftIsOuter);
  }
  TTarnexAOJoin join(Table("ra_names", false, "n"), Table("ra_pests", false, "p"), TTarnexExprJoinKind::Inner, false,
                     {{"n", "common"}}, {{"p", "common"}});
  std::vector<TTarnexSelectListItem> items = Columns({"id"});
  join.SetSelectList(items, false);
  join.SetOrder("id", "", true, "", "");
  join.Execute(true);
  EXPECT_TRUE(join.LeftIsOuter());  // two rows against five
  // The moth row of names meets pests ids 3 and 5 but not Moth (id 2), and ant meets 4, so the
  // comparison is case-sensitive.
  EXPECT_EQ(Read(join), (Rows_t{"3", "4", "5"}));
}

TEST_F(RelationalAlgebra, GroupByAndUnionRefuseColumnsTheyCannotUse) {
  // An unknown grouping column is refused in the constructor, before any select list is set.
  ExpectEngineError([&] { TTarnexAOGroupBy(Table("ra_pests"), {{"", "nothere"}}); }, 10343,
                    "Invalid field for join operation. Table name = '', FieldName = 'nothere', i = 0, FieldExists = 0");
  TTarnexAOGroupBy groupBy(Table("ra_pests"), {{"", "common"}});
  std::vector<TTarnexSelectListItem> items = Columns({"latin"});
  // latin is not a grouping column, so naming it in the select list is refused.
  ExpectEngineError([&] { groupBy.SetSelectList(items, false); }, 10342,
                    "Field is not included in GROUP BY list. Table name = 'ra_pests', Field name = 'latin', "
                    "FieldNo = 2, Found field name = 'latin'");
  // A memo pair is dropped by UNION ALL; no pair left.
  auto left = Table("ra_names");
  auto right = Table("ra_names");
  std::vector<TTarnexSelectListItem> leftItems = Columns({"note"}), rightItems = Columns({"note"});
  left->SetSelectList(leftItems, false);
  right->SetSelectList(rightItems, false);
  // Construction passes; the empty pair list only surfaces when Execute runs.
  TTarnexAOUnion unionAll(std::move(left), std::move(right), TTarnexAOUnionKind::Union, false, false, {}, false);
  ExpectEngineError([&] { unionAll.Execute(true); }, 10339, "Empty field list, item count = 0");
}

TEST_F(RelationalAlgebra, ColumnAccessOutsideTheColumnsIsRefused) {
  auto op = Table("ra_pests");
  std::vector<TTarnexSelectListItem> items = Columns({"id", "common"});
  op->SetSelectList(items, false);
  TTarnexVariant value;
  // Valid numbers run from 0 to FieldCount - 1, so 3 is one past the end and -1 is below it.
  ExpectEngineError([&] { op->GetColumnValue(value, 3); }, 10307, "Invalid field number - FieldNo = 3, FieldCount = 3");
  ExpectEngineError([&] { op->GetColumnName(-1); }, 10307, "Invalid field number - FieldNo = -1, FieldCount = 3");
  // Selected columns are counted from 1, so 2 names the second item, common.
  EXPECT_EQ(op->GetSelectedColumnName(2), "common");
  ExpectEngineError([&] { op->GetSelectedColumnName(3); }, 11395, "Invalid column number in ORDER BY clause = 3");
  // Opening fails in the constructor itself, so no operator is ever built over a missing table.
  ExpectEngineError([] { TTarnexAOTable("MEMORY", "", false, true, "", "nosuchtable", ""); }, 10303,
                    "Cannot open table nosuchtable, InMemory = 1");
}

}  // namespace
