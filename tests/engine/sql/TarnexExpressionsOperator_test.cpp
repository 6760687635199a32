// Expressions over relational operators: binding column references to an operator's columns,
// distributing a condition over a join tree, taking join keys out, pseudonyms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TarnexTestSupport.h"
#include "engine/sql/TarnexExprTestOperator.h"
#include "engine/sql/TarnexExpressions.h"

namespace {

using FT = TTarnexFieldType;
using Kind = TTarnexExprJoinKind;
using Refs = std::vector<TTarnexExprColumnRef>;

// Two tables l (a, k) and r (b, k) and a join of them.
class OperatorSide : public ::testing::Test {
protected:
  void SetUp() override { Fill(L, R); }

  static void Fill(TTestOperator& l, TTestOperator& r) {
    l.AddColumn("l", "a", FT::Integer);
    l.AddColumn("l", "k", FT::Varchar, 5);
    l.AddRow({"1", "x"});
    r.AddColumn("r", "b", FT::Integer);
    r.AddColumn("r", "k", FT::Varchar, 5);
    r.AddRow({"2", "y"});
  }

  static std::unique_ptr<TTarnexExpression> Condition(const std::string& text) {
    TTarnexLexer lexer(text, nullptr);
    EXPECT_TRUE(lexer.GetNextCommand());
    auto e = std::make_unique<TTarnexExpression>();
    e->ParseCondition(lexer);
    return e;
  }

  // A readable form of a tree: "left op right", ANDs in parentheses, a function as its argument.
  static std::string Text(const TTarnexExprNode* node) {
    if (node == nullptr) return "-";
    if (auto* f = dynamic_cast<const TTarnexExprNodeField*>(node))
      return f->Qualifier.empty() ? f->FieldName : f->Qualifier + "." + f->FieldName;
    if (auto* c = dynamic_cast<const TTarnexExprNodeConst*>(node)) return c->Value.AsString();
    std::string out;
    for (int32_t i = 0; i < node->ChildCount(); ++i)
      out += (i > 0 ? std::string(" ") + OperatorName(node->Operator) + " " : "") + Text(node->Child(i));
    return node->Operator == TTarnexExprOperator::And ? "(" + out + ")" : out;
  }
  static std::string Text(const TTarnexExpression* e) { return e == nullptr ? "-" : Text(e->Root()); }

  TTestOperator L, R;
};

}  // namespace

TEST_F(OperatorSide, ColumnReferencesReadTheOperatorsCurrentRow) {
  TTestOperator join(&L, &R, Kind::Inner);
  auto e = Condition("l.a + r.b = 3 and upper(l.k) = 'X'");
  e->BindToOperator(&join);
  EXPECT_EQ(e->BoundOperator(), &join);
  EXPECT_TRUE(e->IsTrue());
  L.Rows[0][0] = "2";  // read again at every evaluation
  EXPECT_FALSE(e->IsTrue());
  EXPECT_TRUE(L.Columns[0].Marked && R.Columns[0].Marked);  // binding makes the base columns visible

  // The column's type and size come from the operator.
  TTarnexLexer lexer("r.k || 'z'", nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  TTarnexExpression value;
  value.ParseValue(lexer);
  value.BindToOperator(&join);
  EXPECT_EQ(value.GetDataType(), FT::Varchar);
  EXPECT_EQ(value.GetDataSize(), 6);
  EXPECT_EQ(value.GetValue(true).AsString(), "yz");

  // Anything but exactly one match is "not found", named by qualifier and name.
  for (auto [text, message] : {std::pair{"k = 'x'", "Field '.k' not found - Native error: 30197"},
                               std::pair{"q.a = 1", "Field 'q.a' not found - Native error: 30197"},
                               std::pair{"nosuch = 1", "Field '.nosuch' not found - Native error: 30197"}}) {
    auto bad = Condition(text);
    EXPECT_EQ(MessageOf([&] { bad->BindToOperator(&join); }), message) << text;
  }
  auto unbound = Condition("a = 1");
  EXPECT_EQ(CodeOf([&] { unbound->IsTrue(); }), 30196);
}

TEST_F(OperatorSide, WhereConditionsGoToTheOperatorsTheyFit) {
  struct Case { Kind kind; bool having; std::string left, right, join, rest; };
  const std::string where = "l.a = 1 and r.b = 2 and l.k = r.k and 1 = 1 and z = 3";
  const Case cases[] = {
      // Each condition at the lowest operator whose columns it reads; a constant one at the first
      // served; what fits nowhere stays in the root AND.
      {Kind::Inner, false, "(l.a = 1 AND 1 = 1)", "r.b = 2", "l.k = r.k", "(z = 3)"},
      {Kind::Cross, false, "(l.a = 1 AND 1 = 1)", "r.b = 2", "l.k = r.k", "(z = 3)"},
      // An outer join keeps the conditions on its inner side's rows at the join.
      {Kind::Left, false, "(l.a = 1 AND 1 = 1)", "-", "(r.b = 2 AND l.k = r.k)", "(z = 3)"},
      {Kind::Right, false, "-", "(r.b = 2 AND 1 = 1)", "(l.a = 1 AND l.k = r.k)", "(z = 3)"},
      {Kind::Full, false, "-", "-", "(l.a = 1 AND r.b = 2 AND l.k = r.k AND 1 = 1)", "(z = 3)"},
      // HAVING: no descent.
      {Kind::Inner, true, "-", "-", "(l.a = 1 AND r.b = 2 AND l.k = r.k AND 1 = 1)", "(z = 3)"},
  };
  for (const Case& c : cases) {
    TTestOperator left, right;
    Fill(left, right);
    TTestOperator join(&left, &right, c.kind);
    auto e = Condition(where);
    e->DistributeOverOperator(&join, c.having);
    EXPECT_EQ(Text(left.Filter()), c.left);
    EXPECT_EQ(Text(right.Filter()), c.right);
    EXPECT_EQ(Text(join.Filter()), c.join);
    EXPECT_EQ(Text(e.get()), c.rest);
    for (const auto& column : left.Columns) EXPECT_FALSE(column.Marked);  // a probe marks nothing
  }

  // A condition that fits whole leaves the expression empty; a later one is appended to the
  // operator's filter.
  TTestOperator join(&L, &R, Kind::Inner);
  auto on = Condition("l.k = r.k");
  on->DistributeOverOperator(&join, false);
  EXPECT_TRUE(on->IsEmpty());
  auto more = Condition("l.a = r.b and l.k >= r.k");
  more->DistributeOverOperator(&join, false);
  EXPECT_TRUE(more->IsEmpty());
  EXPECT_EQ(Text(join.Filter()), "(l.k = r.k AND l.a = r.b AND l.k >= r.k)");
  join.Filter()->BindToOperator(&join);
  EXPECT_FALSE(join.Filter()->IsTrue());
  R.Rows[0] = {"1", "x"};
  EXPECT_TRUE(join.Filter()->IsTrue());
}

TEST_F(OperatorSide, JoinKeysAreTakenOutInTheOrderWritten) {
  auto e = Condition("l.k = r.k and a = 1 and r.b = l.a and a < b and a = 2");
  Refs first, second;
  EXPECT_EQ(e->ExtractJoinKeys(&L, &R, first, second), 2);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].Qualifier + "." + first[0].Name + " " + first[1].Qualifier + "." + first[1].Name, "l.k r.b");
  EXPECT_EQ(second[0].Qualifier + "." + second[0].Name + " " + second[1].Qualifier + "." + second[1].Name, "r.k l.a");
  EXPECT_EQ(Text(e.get()), "(a = 1 AND a < b AND a = 2)");
  EXPECT_TRUE(L.Columns[1].Marked && R.Columns[1].Marked);  // the key columns become visible

  // A root comparison that is taken leaves the expression empty.
  auto single = Condition("a = b");
  first.clear();
  second.clear();
  EXPECT_EQ(single->ExtractJoinKeys(&L, &R, first, second), 1);
  EXPECT_TRUE(single->IsEmpty());
  // Not a join condition: both operands on one side, a constant, an operand found nowhere.
  for (const char* text : {"l.a = l.k", "a = 1", "a = nosuch", "l.a = r.b or 1 = 1"}) {
    auto kept = Condition(text);
    EXPECT_EQ(kept->ExtractJoinKeys(&L, &R, first, second), 0) << text;
    EXPECT_FALSE(kept->IsEmpty()) << text;
  }
  // An operand found in both inputs is ambiguous->
  auto ambiguous = Condition("k = r.k");
  EXPECT_EQ(MessageOf([&] { ambiguous->ExtractJoinKeys(&L, &R, first, second); }),
            "Ambiguous field reference to 'k' - Native error: 10404");
  auto ambiguous2 = Condition("a = 1 and l.k = k");
  EXPECT_EQ(MessageOf([&] { ambiguous2->ExtractJoinKeys(&L, &R, first, second); }),
            "Ambiguous field reference to 'k' - Native error: 10405");
}

TEST_F(OperatorSide, PseudonymsTakeTheirItemsColumn) {
  auto e = Condition("N = 1 and t.n = 2 and other = 3 and upper(n) = 'X'");
  e->ReplacePseudonyms({{"n", "l", "a"}, {"other", "", "b"}});
  EXPECT_EQ(Text(e.get()), "(l.a = 1 AND t.n = 2 AND b = 3 AND l.a = X)");
}
