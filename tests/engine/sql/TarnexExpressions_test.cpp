/*
 * Tests the expression engine on a small in-memory table: parsing filters and reporting errors,
 * evaluating with three-valued logic, binding names to fields, building locate and key conditions,
 * moving comparisons into index search conditions and back, and surviving random or deeply nested
 * input. TTestRecords is the field source. Each record is a byte buffer laid out by its field
 * definitions, BLOB texts are held to one side, and Current selects the record an expression
 * reads. The Expressions fixture fills five records. Matching and Truth parse a filter, evaluate
 * it by moving Current, and reset Current to 0 afterwards.
 */
#include "engine/sql/TarnexExpressions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/TarnexBaseDefs.h"
#include "engine/storage/TarnexBaseEngineRecords.h"
#include "engine/storage/TarnexExcept.h"
#include "platform/rtl/FormatSettings.h"
#include "TarnexTestSupport.h"

namespace {

using FT = TTarnexFieldType;
using DT = TTarnexDataType;
using OP = TTarnexExprOperator;

// Records of a small table, the current one chosen by number: what a filter reads.
class TTestRecords : public TTarnexExprFieldSource {
public:
  // All AddField calls must come before AddRow, because AddRow sizes each buffer from the layout
  // as it stands. Visible is rebuilt from Fields on every call, so an alias added to Visible is
  // lost if another field is added afterwards.
  void AddField(const std::string& name, FT type, int32_t size = 0) {
    auto* field = static_cast<TTarnexFieldDef*>(Fields.AddNew());
    field->Name = name;
    field->SetFieldType(type, size);
    // The layout is recalculated after each new field, so RecordSize and the field offsets include
    // every field added so far.
    Fields.RecalcLayout();
    Visible.Assign(Fields);
    // Each visible entry's FieldNo is set to its position, so visible field i maps to field i
    // until an alias is appended.
    for (int32_t i = 0; i < Visible.Count(); ++i) Visible.Items(i)->FieldNo = i;
  }
  // A new record with every field null; returns its number.
  size_t AddRow() {
    // The record starts as zero bytes of the full record size. The loop below then marks every
    // field null, so a field that Set never fills reads as null.
    Rows.emplace_back(static_cast<size_t>(Fields.RecordSize()), 0);
    for (int32_t i = 0; i < Fields.Count(); ++i) SetNullFlag(Rows.back().data(), i, true);
    return Rows.size() - 1;
  }
  // Field `name` of record `row` := text converted to the field's type ("" leaves it null).
  void Set(size_t row, const std::string& name, const std::string& text) {
    // The field is looked up by name before the empty-text check, so the name must exist even when
    // the text is empty.
    int32_t no = Fields.IndexOfName(name);
    const TTarnexFieldDef* field = Fields.Items(no);
    // Empty text returns here and leaves the null flag that AddRow set. This is how record 4 gets
    // its null num, name and inspected.
    if (text.empty()) return;
    // BLOB text is not stored in the record buffer. It goes into Blobs under (record, field
    // number), and only the null flag is cleared here. GetBlobValue later finds the text again by
    // matching the buffer address.
    if (IsBLOBDataType(field->DataType)) {
      Blobs[{row, no}] = text;
      SetNullFlag(Rows[row].data(), no, false);
      return;
    }
    // The text is converted through a variant of the field's own type. Date texts such as
    // 01/15/2003 therefore depend on the format settings that SetUp installs before any record is
    // filled.
    TTarnexVariant v(field->DataType);
    v.SetAsString(text);
    // For wide text, SetFieldData receives the address of a pointer to the UTF-16 data. Every
    // other type passes the variant's data pointer directly.
    if (IsWideTextDataType(field->DataType)) {
      const auto* p = static_cast<const char16_t*>(v.Data());
      SetFieldData(no, Fields, &p, Rows[row].data());
    } else {
      SetFieldData(no, Fields, v.Data(), Rows[row].data());
    }
  }

  const TTarnexFieldDefs& FieldDefs() const override { return Fields; }
  const TTarnexFieldDefs& VisibleFieldDefs() const override { return Visible; }
  // With no records the source reports no buffer. Otherwise it returns the record chosen by
  // Current, which the tests move and then reset to 0.
  const uint8_t* CurrentRecordBuffer() const override { return Rows.empty() ? nullptr : Rows[Current].data(); }
  // The record is identified by comparing the buffer's address with each record's data. A buffer
  // that is not one of these records, such as an index key buffer, finds no text and leaves the
  // value cleared to the field's type.
  void GetBlobValue(TTarnexVariant& value, int32_t fieldNo, const uint8_t* recordBuffer) override {
    value.Clear(Fields.Items(fieldNo)->DataType);
    for (size_t r = 0; r < Rows.size(); ++r)
      if (Rows[r].data() == recordBuffer && Blobs.count({r, fieldNo})) value.SetAsString(Blobs[{r, fieldNo}]);
  }

  // Fields holds every column in record order. Visible holds the names that filters can refer to,
  // including any alias a test appends.
  TTarnexFieldDefs Fields, Visible;
  // One buffer per record, each RecordSize bytes long, holding the null flags and the fixed-size
  // field data.
  std::vector<std::vector<uint8_t>> Rows;
  // BLOB text keyed by (record number, field number), filled only for BLOB fields that Set was
  // given a non-empty text for.
  std::map<std::pair<size_t, int32_t>, std::string> Blobs;
  // Index of the record that CurrentRecordBuffer returns. It is not range-checked here, so callers
  // keep it below Rows.size().
  size_t Current = 0;
};

// The engine error message `f` raises, or "ok" when it raises none.
template <class F> std::string MessageOrOk(F&& f) {
  // Only engine exceptions are turned into their message. Any other exception propagates and fails
  // the test.
  try {
    f();
  } catch (const ETarnexException& e) {
    return e.what();
  }
  return "ok";
}

// An inspection-like table:
//   row  num  count  name   inspected   wname  note
//   0    5    0      abc    01/15/2003  abc    a pest here
//   1    7    1      ABC    02/20/2003
//   2    2    2      a      03/31/2003
//   3    10   3      b      04/01/2003
//   4    -    4      -      -
class Expressions : public ::testing::Test {
protected:
  void SetUp() override {
    // The format settings are set before any date text is converted, so month-first dates parse
    // the same on every machine.
    FormatSettings() = TFormatSettings::EnUS();
    T.AddField("num", FT::Integer);
    T.AddField("count", FT::Integer);
    T.AddField("name", FT::Varchar, 10);
    T.AddField("inspected", FT::Date);
    T.AddField("wname", FT::WideVarchar, 8);
    T.AddField("note", FT::Memo);
    // The columns are num, name, inspected, wname and note. The count column is not listed because
    // it takes the record number itself, so record 4 has count 4 while every other field of it is
    // null.
    const char* rows[][5] = {
        {"5", "abc", "01/15/2003", "abc", "a pest here"},
        {"7", "ABC", "02/20/2003", "", ""},
        {"2", "a", "03/31/2003", "", ""},
        {"10", "b", "04/01/2003", "", ""},
        {"", "", "", "", ""},
    };
    for (const auto& r : rows) {
      size_t row = T.AddRow();
      T.Set(row, "num", r[0]);
      T.Set(row, "count", std::to_string(row));
      T.Set(row, "name", r[1]);
      T.Set(row, "inspected", r[2]);
      T.Set(row, "wname", r[3]);
      T.Set(row, "note", r[4]);
    }
  }

  // The filter is parsed once and then evaluated against each record by advancing Current. Only a
  // true result selects a record; false and null are both rejected.
  std::vector<size_t> Matching(const std::string& filter, bool caseInsensitive = false, bool partial = false) {
    TTarnexExpression e;
    e.ParseFilter(&T, filter, caseInsensitive, partial);
    std::vector<size_t> out;
    for (T.Current = 0; T.Current < T.Rows.size(); ++T.Current)
      if (e.IsTrue()) out.push_back(T.Current);
    // Current is reset so that later calls that read the current record start at record 0 again.
    T.Current = 0;
    return out;
  }

  // -1 null, 0 false, 1 true: the filter's value on one record.
  int Truth(const std::string& filter, size_t row) {
    TTarnexExpression e;
    e.ParseFilter(&T, filter, false, false);
    T.Current = row;
    // GetValue returns a reference held by the expression. It is read after Current is reset, so
    // it still holds the value computed for the chosen record.
    TTarnexVariant& v = e.GetValue(true);
    T.Current = 0;
    // The result is -1 for null, 0 for false and 1 for true. For example, num = 5 gives 1 on
    // record 0 and 0 on record 1.
    return v.IsNull() ? -1 : v.AsBoolean() ? 1 : 0;
  }

  TTestRecords T;
};

using Rows = std::vector<size_t>;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Grammar

TEST_F(Expressions, GrammarQuirksAndParseErrors) {
  struct Case { std::string filter; std::string message; };
  // Positions are 1-based line and column. A position just past the end of the text marks a
  // missing token, as with "num = 1 and" (11 characters), which reports column 12. A bare count
  // must be followed by '(', which is why [count] is the only way to name the column.
  const Case cases[] = {
      {"(num + 1) > 2", "Boolean expression expected, but 'num' found at line 1, column 2 - Native error: 30066"},
      {"2 < (num + 1)", "ok"},
      {"count > 1", "Token '(' expected, but '>' found at line 1, column 7 - Native error: 30074"},
      {"[count] > 1", "ok"},
      {"'a' + 'b' = 'ab'", "ok"},
      {"1 + 2 || 'x' = '12x'", "ok"},
      {"num", "Boolean expression expected, but 'num' found at line 1, column 1 - Native error: 30066"},
      {"num = 1 and", "Boolean expression expected, but '' found at line 1, column 12 - Native error: 30069"},
      {"num = 1 or", "Boolean expression expected, but '' found at line 1, column 11 - Native error: 30070"},
      {"not", "Boolean expression expected, but '' found at line 1, column 4 - Native error: 30068"},
      {"num = 1 and\n   = 2", "Boolean expression expected, but '=' found at line 2, column 4 - Native error: 30069"},
      {"(num = 1) is maybe",
       "Token 'TRUE, FALSE or UNKNOWN' expected, but 'maybe' found at line 1, column 14 - Native error: 30067"},
      {"num = (1 2)", "Token ')' expected, but '2' found at line 1, column 10 - Native error: 30071"},
      {"(num = 1 name = 'a')", "Token ')' expected, but 'name' found at line 1, column 10 - Native error: 30064"},
      {"num = 1 name", "Unexpected token 'name' found at line 1, column 9 - Native error: 30063"},
      {"", "Blank SQL command - Native error: 30119"},
      {"-- nothing", "Blank SQL command - Native error: 30119"},
      {"nosuch = 1", "Field 'nosuch' not found - Native error: 30115"},
      {"a!=b", "Field 'a!' not found - Native error: 30115"},
      {"num in (1, )", "Boolean expression expected, but 'num' found at line 1, column 1 - Native error: 30066"},
      {"num = :p", "Value for parameter 'p' not found - Native error: 30358"},
      {"upper name = 'x'", "Token '(' expected, but 'name' found at line 1, column 7 - Native error: 30090"},
      {"upper() = 'x'",
       "String argument expected for function 'UPPER', but ')' found at line 1, column 7 - Native error: 30092"},
      {"substring(name 1) = 'x'", "Token ',' or 'from' expected, but '1' found at line 1, column 16 - Native error: 30100"},
      {"substring(name, 1 2) = 'x'",
       "Token ')' or ',' or 'FOR' expected, but '2' found at line 1, column 19 - Native error: 30103"},
      {"pos('a' name) = 1", "Token ',' or 'IN' expected, but 'name' found at line 1, column 9 - Native error: 30080"},
      {"length() = 1", "Argument expected for function 'LENGTH' at line 1, column 8 - Native error: 30085"},
      {"sum() > 1", "Argument expected for function 'SUM' at line 1, column 5 - Native error: 30102"},
      {"count(* > 1", "Missing symbol ')' at line 1, column 6 - Native error: 30059"},
      {"count(*, 1) > 1", "Token ')' expected, but ',' found at line 1, column 8 - Native error: 30073"},
      {"cast(num as varchar(20)) = 'x'", "Token ')' expected, but '(' found at line 1, column 20 - Native error: 30076"},
      {"cast(num as blob) = 'x'", "Cannot convert an expression to specified type: 'BLOB' - Native error: 30077"},
      {"todate(name, 5) = 1", "Const DateFormat string expected, but '5' found at line 1, column 14 - Native error: 30109"},
      {"toblob(name) = 1",
       "Const BLOB value as quoted string expected, but 'name' found at line 1, column 8 - Native error: 11346"},
      {"toblob('AA', octal) = 1", "BLOB value format expected, but 'octal' found at line 1, column 14 - Native error: 11347"},
      {"lastautoinc(t c) = 1", "Token ',' expected, but 'c' found at line 1, column 15 - Native error: 30334"},
  };
  // Each case uses a fresh expression. "ok" means the parse raised no engine error.
  for (const Case& c : cases) {
    TTarnexExpression e;
    EXPECT_EQ(MessageOrOk([&] { e.ParseFilter(&T, c.filter, false, false); }), c.message) << c.filter;
  }
  // A number beyond the 64-bit range is the value layer's conversion error.
  EXPECT_EQ(CodeOf([&] { Matching("num = 99999999999999999999"); }), 30051);
  // The parsed forms of the quirks give the right records.
  EXPECT_EQ(Matching("2 < (num + 1)"), (Rows{0, 1, 2, 3}));
  // Bracketing count reads it as the column. The records with count 2, 3 and 4 match, including
  // record 4, whose other fields are null.
  EXPECT_EQ(Matching("[count] > 1"), (Rows{2, 3, 4}));
  // A constant condition that is true holds on every record, so the match count equals the record
  // count.
  EXPECT_EQ(Matching("'a' + 'b' = 'ab'").size(), T.Rows.size());
  EXPECT_EQ(Matching("1 + 2 || 'x' = '12x'").size(), T.Rows.size());
  EXPECT_EQ(Matching("num - 2 = 3"), (Rows{0}));
  EXPECT_EQ(Matching("2 * num + 1 = 11"), (Rows{0}));
  // 7 / 2 truncates to 3, so record 1 matches. 5 / 2 gives 2, so record 0 does not.
  EXPECT_EQ(Matching("num / 2 = 3"), (Rows{1}));  // integer division truncates
}

TEST_F(Expressions, TreeShapes) {
  // The root is read from the expression passed in, so each block keeps its own expression alive
  // while it inspects the nodes.
  auto root = [&](const std::string& filter, TTarnexExpression& e) {
    e.ParseFilter(&T, filter, false, false);
    return e.Root();
  };
  {
    // 1 + 2 || 'x' is one concatenation of three operands, not an addition then a concatenation.
    TTarnexExpression e;
    TTarnexExprNode* r = root("1 + 2 || 'x' = '12x'", e);
    ASSERT_EQ(r->Operator, OP::Equal);
    EXPECT_EQ(r->Child(0)->Operator, OP::Concat);
    EXPECT_EQ(r->Child(0)->ChildCount(), 3);
  }
  {
    // a - b - c is one n-ary + whose later terms are negations.
    TTarnexExpression e;
    // Child 0 of the root equality is the left side, num - 1 - [count].
    TTarnexExprNode* sum = root("num - 1 - [count] = 0", e)->Child(0);
    ASSERT_EQ(sum->Operator, OP::Add);
    ASSERT_EQ(sum->ChildCount(), 3);
    EXPECT_EQ(sum->Child(1)->Operator, OP::Negate);
    EXPECT_EQ(sum->Child(2)->Operator, OP::Negate);
  }
  {
    // Nested ANDs under the root AND are flattened into one list; OR nests to the left.
    TTarnexExpression e;
    // The root AND holds five children: the four flattened equalities and the OR group. The OR
    // group is ((num = 4 or num = 5) or num = 6).
    TTarnexExprNode* r = root("num = 1 and ([count] = 2 and (name = 'a' and num = 3)) and (num = 4 or num = 5 or num = 6)", e);
    ASSERT_EQ(r->Operator, OP::And);
    ASSERT_EQ(r->ChildCount(), 5);
    int equalities = 0;
    TTarnexExprNode* orNode = nullptr;
    for (int i = 0; i < 5; ++i) {
      equalities += r->Child(i)->Operator == OP::Equal;
      if (r->Child(i)->Operator == OP::Or) orNode = r->Child(i);
    }
    EXPECT_EQ(equalities, 4);
    ASSERT_NE(orNode, nullptr);
    EXPECT_EQ(orNode->Child(0)->Operator, OP::Or);
    EXPECT_EQ(orNode->Child(1)->Operator, OP::Equal);
  }
  {
    // IS TRUE keeps the primary, IS FALSE negates it, IS UNKNOWN tests for null.
    struct Case { const char* filter; OP op; };
    // Each case checks only the root operator. IS TRUE and IS NOT FALSE leave the comparison
    // itself at the root, while IS FALSE, IS NOT TRUE and a leading NOT wrap it in Not.
    const Case cases[] = {{"(num = 1) is true", OP::Equal}, {"(num = 1) is not false", OP::Equal},
                          {"(num = 1) is false", OP::Not}, {"(num = 1) is not true", OP::Not},
                          {"(num = 1) is unknown", OP::IsNull}, {"(num = 1) is not unknown", OP::IsNotNull},
                          {"num not like 'a'", OP::NotLike}, {"num not between 1 and 2", OP::NotBetween},
                          {"num not in (1)", OP::NotIn}, {"not num = 1", OP::Not}};
    for (const Case& c : cases) {
      TTarnexExpression e;
      EXPECT_EQ(root(c.filter, e)->Operator, c.op) << c.filter;
    }
  }
}

TEST_F(Expressions, ParseConditionAndValueFromStatementTokens) {
  TTarnexSQLParams params;
  // The parameter is named in lower case, yet :P in the text still finds it, so parameter names
  // match regardless of case.
  TTarnexSQLParam* p = params.AddParam();
  p->Name = "p";
  p->SetAsInteger(3);
  TTarnexLexer lexer("where x in (select [a]]b], 'it''s' from t where t . y = :p and (z > 1)) and y = :P order by x",
                     &params);
  ASSERT_TRUE(lexer.GetNextCommand());
  // Token 0 is "where", so the condition is parsed starting from token 1.
  lexer.SetCurrentTokenNo(1);
  TTarnexExpression e;
  e.ParseCondition(lexer);
  TToken next;
  ASSERT_TRUE(lexer.GetCurrentToken(next));
  EXPECT_EQ(next.Text, "order");  // the lexer is left on the token after the condition
  ASSERT_EQ(e.Root()->Operator, OP::And);
  auto* in = dynamic_cast<TTarnexExprNodeSubQueryIN*>(e.Root()->Child(0));
  ASSERT_NE(in, nullptr);
  // The subquery is kept as text rebuilt from its tokens with single spaces. Qualified names are
  // joined, as "t . y" becomes "t.y", and quoted names and strings keep their doubled quotes.
  EXPECT_EQ(in->SQLText, "select [a]]b] , 'it''s' from t where t.y = :p and ( z > 1 )");
  // The parameter was replaced by a constant node at parse time, holding the value 3.
  auto* parameter = dynamic_cast<TTarnexExprNodeConst*>(e.Root()->Child(1)->Child(1));
  ASSERT_NE(parameter, nullptr);
  EXPECT_EQ(parameter->Value.AsInteger(), 3);
  // No cursor was bound, so evaluating the right operand of y = :P fails at the column with 30196.
  EXPECT_EQ(CodeOf([&] { e.Root()->Child(1)->GetValue(); }), 30196);  // a column bound to nothing

  // "where" is five characters, so the missing condition is reported at column 6.
  TTarnexLexer end("where", nullptr);
  ASSERT_TRUE(end.GetNextCommand());
  end.SetCurrentTokenNo(1);
  EXPECT_EQ(MessageOrOk([&] { e.ParseCondition(end); }),
            "Unexpected end of SQL command found at line 1, column 6 - Native error: 30118");
  EXPECT_EQ(CodeOf([&] { e.ParseValue(end); }), 30136);

  // A value: its type and size; nothing parsed leaves the expression empty.
  struct Case { std::string text; FT type; int32_t size; };
  // Varchar size 12 is name's 10 plus the constant's 2. Adding an integer widens to LargeInt,
  // negation keeps Integer, and a fractional factor gives Double.
  const Case values[] = {{"name || 'xy'", FT::Varchar, 12}, {"num + 1", FT::LargeInt, 0},
                         {"-num", FT::Integer, 0}, {"2.5 * num", FT::Double, 0}};
  for (const Case& c : values) {
    TTarnexLexer lexer2(c.text, nullptr);
    ASSERT_TRUE(lexer2.GetNextCommand());
    TTarnexExpression v;
    // The value is bound before parsing so that column types are known while the value parses.
    v.BindToCursor(&T);
    v.ParseValue(lexer2);
    ASSERT_FALSE(v.IsEmpty()) << c.text;
    EXPECT_EQ(v.GetDataType(), c.type) << c.text;
    EXPECT_EQ(v.GetDataSize(), c.size) << c.text;
  }
  TTarnexLexer none("= 1", nullptr);
  ASSERT_TRUE(none.GetNextCommand());
  TTarnexExpression v;
  // "=" cannot start a value, so nothing is consumed and the expression stays empty. Evaluating an
  // empty expression raises 30110.
  v.ParseValue(none);
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ(MessageOrOk([&] { v.IsTrue(); }), "Value is Null - Native error: 30110");
}

// ---------------------------------------------------------------------------------------------
// Evaluation

TEST_F(Expressions, ThreeValuedLogicWithNulls) {
  // Row 4 has num, name and inspected null; row 0 has num 5 and name "abc".
  struct Case { const char* filter; int nullRow; int valueRow; };
  // nullRow is the result on record 4 and valueRow the result on record 0. For example, name like
  // 'a%' and 1 = 1 gives null on record 4 but false once and 1 = 0 is added. Comparisons with <>
  // give true on a null num, and a comparison against a null constant with = gives false rather
  // than null.
  const Case cases[] = {
      {"num <> 5", 1, 0},
      {"num = 5", 0, 1},
      {"num > 5", 0, 0},
      {"num <= 5", 0, 1},
      {"not (num = 5)", 1, 0},
      {"num = null", 0, 0},
      {"num <> null", 1, 1},
      {"name like 'a%' and 1 = 0", 0, 0},
      {"name like 'a%' or 1 = 1", 1, 1},
      {"name like 'a%' and 1 = 1", -1, 1},
      {"name like 'a%' or 1 = 0", -1, 1},
      {"not (name like 'a%')", -1, 0},
      {"(name like 'a%') is true", -1, 1},
      {"(name like 'a%') is unknown", 1, 0},
      {"(name like 'a%') is not unknown", 0, 1},
      {"name is null", 1, 0},
      {"name is not null", 0, 1},
      {"name in ('abc', 'b')", -1, 1},
      {"name not in ('abc')", -1, 0},
      {"name between 'a' and 'c'", -1, 1},
      {"name not between 'a' and 'c'", -1, 0},
      {"name not like 'x%'", -1, 1},
      {"num + 1 = 1", 1, 0},  // by the value rules null + 1 is 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Truth(c.filter, 4), c.nullRow) << c.filter;
    EXPECT_EQ(Truth(c.filter, 0), c.valueRow) << c.filter;
  }
  // A filter rejects the record whose condition is unknown.
  EXPECT_EQ(Matching("name like 'a%' and 1 = 1"), (Rows{0, 2}));
  // Record 4 is included because num <> 5 is true on a null num, as the table above checks.
  EXPECT_EQ(Matching("num <> 5"), (Rows{1, 2, 3, 4}));
}

TEST_F(Expressions, LikeInAndBetweenCaseRules) {
  struct Case { const char* filter; int result; };
  const Case cases[] = {
      {"'ABC' like 'a%'", 0},          // LIKE is case-sensitive
      {"'ABC' in ('abc')", 1},         // IN ignores case
      {"'B' between 'a' and 'c'", 1},  // BETWEEN ignores case
      {"'abc' like 'abc%'", 1},
      {"'abc' like '%c'", 1},
      {"'abc' like 'a_c'", 1},
      {"'abc' like 'ab'", 0},
      {"'abc' not like 'ab'", 1},
      {"'ac' like 'a_c'", 0},
      {"'b' not in ('A', 'B')", 0},
      {"1 in (2 3 1)", 1},  // a missing comma between elements is tolerated
      {"5 between 1 and 3", 0},
      {"5 not between 1 and 3", 1},
      {"2 between 2 and 2", 1},
      {"wname like 'a%'", 1},  // wide text matches as wide characters
      {"note like '%pest%'", 1},
      {"12 like '1%'", 1},     // a number meets text in a common text type
  };
  // Every case is evaluated on record 0, where wname is "abc" and note holds "a pest here".
  for (const Case& c : cases) EXPECT_EQ(Truth(c.filter, 0), c.result) << c.filter;
  // A number may meet a text pattern, as 12 like '1%' shows, but a numeric pattern is refused.
  EXPECT_EQ(MessageOrOk([&] { Truth("num like 1", 0); }), "Not string argument in function 'LIKE' - Native error: 30120");

  // The filter's case-insensitive option reaches comparisons only.
  EXPECT_EQ(Matching("name = 'ABC'"), (Rows{1}));
  // The case-insensitive option lets record 0 ("abc") equal 'ABC' as well.
  EXPECT_EQ(Matching("name = 'ABC'", true), (Rows{0, 1}));
  // LIKE ignores the option: 'A%' still matches only record 1, "ABC".
  EXPECT_EQ(Matching("name like 'A%'", true), (Rows{1}));
}

TEST_F(Expressions, DateRangeFilterWithEitherQuote) {
  const std::string single = "(inspected >= '01/02/2003') and (inspected <='03/31/2003')";
  const std::string dbl = "(inspected >= \"01/02/2003\") and (inspected <=\"03/31/2003\")";
  // The range includes both bounds. 01/15, 02/20 and 03/31 lie inside, and 04/01 falls outside.
  EXPECT_EQ(Matching(single), (Rows{0, 1, 2}));
  EXPECT_EQ(Matching(dbl), (Rows{0, 1, 2}));
  // The comparison is strict, so 02/20 itself is excluded.
  EXPECT_EQ(Matching("inspected > '02/20/2003'"), (Rows{2, 3}));

  // The constants were converted to dates once, and the column is read in place.
  TTarnexExpression e;
  e.ParseFilter(&T, dbl, false, false);
  // The parenthesized comparisons are the two children of the root AND.
  ASSERT_EQ(e.Root()->ChildCount(), 2);
  for (int i = 0; i < 2; ++i) {
    TTarnexExprNode* comparison = e.Root()->Child(i);
    EXPECT_EQ(comparison->Child(1)->Value.DataType(), DT::Date);
    T.Current = static_cast<size_t>(i);
    e.IsTrue();
    // After evaluation, the column operand's value refers to the record data instead of holding
    // its own copy.
    EXPECT_TRUE(comparison->Child(0)->Value.IsBorrowed());
  }
  T.Current = 0;
  // A text that is no date fails when compared.
  EXPECT_EQ(CodeOf([&] { Matching("inspected = 'soon'"); }), 30051);
}

TEST_F(Expressions, PartialComparisonWithTrailingStar) {
  struct Case { const char* filter; bool caseInsensitive; bool partial; Rows rows; };
  // With the partial option, a trailing '*' compares only up to the shorter length. 'ab*' meets
  // "abc" on "ab" and meets "a" on "a", so records 0 and 2 match. <> selects records 1, 3 and the
  // null record 4, the records = does not select. Only record 0 has a wname.
  const Case cases[] = {
      {"name = 'ab*'", false, true, {0, 2}},       // "abc", and "a" (the shorter length decides)
      {"'ab*' = name", false, true, {0, 2}},       // either side
      {"name = 'AB*'", true, true, {0, 1, 2}},
      {"name = 'ab*'", false, false, {}},          // without the option the '*' is a character
      {"name = \"b*\"", false, true, {3}},
      {"name <> 'ab*'", false, true, {1, 3, 4}},
      {"wname = 'ab*'", false, true, {0}},
  };
  // Matching's two flags are passed per case, so the same text can be checked with and without the
  // partial option.
  for (const Case& c : cases) EXPECT_EQ(Matching(c.filter, c.caseInsensitive, c.partial), c.rows) << c.filter;
}

TEST_F(Expressions, ArithmeticAndEvaluationErrors) {
  struct Case { const char* filter; std::string message; };
  // Only the start of each message is compared, so the tails, which may name types or values, are
  // not pinned.
  const Case cases[] = {
      {"num / 0 = 1", "Division error"},
      {"cast(name as integer) = 5", "Cannot cast from"},
      {"num in (select x from t)", "Error - operation is not supported - Native error: 30088"},
      {"wname * 2 = 1", "Not numeric argument in numeric operator '*'"},
      {"-name = 1", "Cannot invert value with not numeric type"},
  };
  for (const Case& c : cases) {
    std::string message = MessageOrOk([&] { Truth(c.filter, 0); });
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.filter;
  }
}

TEST_F(Expressions, BindingToCursorFields) {
  // A display name of the visible fields reaches the underlying field.
  auto* alias = static_cast<TTarnexFieldDef*>(T.Visible.AddNew());
  alias->Name = "Common";
  alias->FieldNo = T.Fields.IndexOfName("name");
  // Only record 3 has name "b".
  EXPECT_EQ(Matching("common = 'b'"), (Rows{3}));
  EXPECT_EQ(Matching("NUM = 7"), (Rows{1}));  // names ignore case
  TTarnexExpression e;
  // A null field source is refused at parse time with 30202.
  EXPECT_EQ(MessageOrOk([&] { e.ParseFilter(static_cast<TTarnexExprFieldSource*>(nullptr), "num = 1", false, false); }),
            "Value is Null - Native error: 30202");
  // A record buffer set for the expression is read instead of the current record.
  e.ParseFilter(&T, "num = 10", false, false);
  T.Current = 0;
  EXPECT_FALSE(e.IsTrue());
  // Record 3 has num 10, so the condition reads the given buffer instead of record 0. Setting the
  // buffer back to null returns to the current record.
  e.SetRecordBuffer(T.Rows[3].data());
  EXPECT_TRUE(e.IsTrue());
  e.SetRecordBuffer(nullptr);
  EXPECT_FALSE(e.IsTrue());
}

TEST_F(Expressions, LocateAndKeyConditions) {
  struct Case { std::string names; std::vector<Variant> values; bool caseInsensitive; bool partial; Rows rows; };
  // Field names are separated by ';', with surrounding spaces ignored, and are paired with values
  // in order. 'ab' with the partial option matches "abc" and, by the shorter length, "a". Without
  // the option it matches nothing.
  const Case cases[] = {
      {" name ; num ", {Variant::FromString("ab"), Variant::FromInteger(5)}, false, true, {0}},
      {"name", {Variant::FromString("AB")}, true, true, {0, 1, 2}},
      {"name", {Variant::FromString("ab")}, false, false, {}},
      {"num", {Variant::Null()}, false, false, {4}},  // ordered nulls: a null equals a null
      {"inspected", {Variant::FromString("02/20/2003")}, false, false, {1}},
  };
  for (const Case& c : cases) {
    TTarnexExpression e;
    // Each case builds a fresh condition, and the loop below moves Current over all records.
    e.BuildLocateCondition(&T, c.names, c.values, c.caseInsensitive, c.partial);
    Rows found;
    for (T.Current = 0; T.Current < T.Rows.size(); ++T.Current)
      if (e.IsTrue()) found.push_back(T.Current);
    EXPECT_EQ(found, c.rows) << c.names;
  }
  T.Current = 0;
  TTarnexExpression e;
  // Two names with one value are refused with 30112 before any condition is built.
  EXPECT_EQ(MessageOrOk([&] { e.BuildLocateCondition(&T, "name;num", {Variant::FromString("a")}, false, false); }),
            "Count of FieldNames (2) not equal counts of KeyValues (1) - Native error: 30112");

  // Key conditions read the values from another cursor's current record.
  // A null source value adds no comparison, except in the partial key mode, where it must
  // meet a null; the comparisons themselves are exact in both modes.
  TTarnexIndexDef index;
  // The index columns pair in order with the source field names passed below: num with fnum, name
  // with fname.
  index.Columns = {{"num", false, false}, {"name", false, false}};
  struct KeyCase { const char* num; const char* name; bool partialKey; Rows rows; };
  // With 7 and a null name in normal mode only num is compared, giving record 1. In partial key
  // mode the null name must meet a null, and record 1's name is "ABC", so nothing matches. Both
  // null in partial key mode gives record 4. 5 with "ab" finds nothing in either mode because
  // comparisons are exact.
  for (const KeyCase& k : {KeyCase{"7", "", false, {1}}, KeyCase{"7", "", true, {}}, KeyCase{"", "", true, {4}},
                           KeyCase{"5", "ab", false, {}}, KeyCase{"5", "ab", true, {}},
                           KeyCase{"5", "abc", true, {0}}, KeyCase{"7", "ABC", false, {1}}}) {
    // A fresh single-record source per case supplies the key values from its current record,
    // record 0.
    TTestRecords source;
    source.AddField("fnum", FT::Integer);
    source.AddField("fname", FT::Varchar, 10);
    const size_t row = source.AddRow();
    source.Set(row, "fnum", k.num);
    source.Set(row, "fname", k.name);
    TTarnexExpression key;
    key.BuildKeyCondition(&T, &source, index, {"fnum", "fname"}, k.partialKey);
    Rows found;
    for (T.Current = 0; T.Current < T.Rows.size(); ++T.Current)
      if (key.IsTrue()) found.push_back(T.Current);
    EXPECT_EQ(found, k.rows) << k.num << " " << k.name << " " << k.partialKey;
  }
  T.Current = 0;
}

// ---------------------------------------------------------------------------------------------
// Key conditions for the search planner

namespace {

// One index to build: its name, its columns and its object ID. Judged by the cases below, the
// second flag of a column marks a descending column and the third a case-insensitive one.
struct TIndexCase {
  std::string name;
  std::vector<TTarnexIndexColumn> columns;
  TTarnexObjectID id;
};

}  // namespace

TEST_F(Expressions, ExtractIndexConditionsMovesWhatAnIndexServes) {
  TTarnexIndexDefs indexes;
  // The IDs 11 to 15 identify which index each extracted condition uses. byName names its column
  // as NAME, so index column names match the field regardless of case.
  for (const TIndexCase& c : {TIndexCase{"byCount", {{"count", false, false}}, 11},
                              TIndexCase{"byNameNoCase", {{"name", false, true}}, 12},
                              TIndexCase{"byName", {{"NAME", false, false}, {"num", false, false}}, 13},
                              TIndexCase{"byNumDesc", {{"num", true, false}}, 14},
                              TIndexCase{"byInspected", {{"inspected", false, false}}, 15}}) {
    auto* def = static_cast<TTarnexIndexDef*>(indexes.AddNew());
    def->Name = c.name;
    def->Columns = c.columns;
    def->ObjectID = c.id;
  }
  using R = TTarnexScanRelation;
  struct Case {
    std::string filter;
    bool caseInsensitive;
    bool partial;
    // Extracted key conditions in the order expected, as pairs of index ID and relation.
    std::vector<std::pair<TTarnexObjectID, R>> conditions;  // in order
    // How many comparisons remain in the expression after extraction: 0 when it is empty, the
    // child count for an AND root, otherwise 1.
    int32_t left;  // comparisons left in the expression
  };
  // Comparisons that yield no key stay whole: <>, a non-integral or textual constant for an
  // integer column, null, computed operands, two columns, and an OR. A few extracted comparisons
  // also stay in the expression. Partial matches become a lower bound, and some range relations
  // must stay because the index range also includes null keys. Mirrored comparisons are turned
  // around first, so 5 < num becomes num > 5, which the descending index serves as Less.
  const Case cases[] = {
      {"num > 5", false, false, {{14, R::Less}}, 0},             // descending: greater and less swap
      {"5 < num", false, false, {{14, R::Less}}, 0},             // mirrored first
      {"[count] >= 2", false, false, {{11, R::GreaterOrEqual}}, 0},
      {"[count] < 2", false, false, {{11, R::Less}}, 1},         // stays: the range holds null keys
      {"2 > [count]", false, false, {{11, R::Less}}, 1},
      {"num <= 5", false, false, {{14, R::GreaterOrEqual}}, 1},
      {"name = 'abc'", false, false, {{13, R::Equal}}, 0},       // the case mode chooses the index
      {"name = 'abc'", true, false, {{12, R::Equal}}, 0},
      {"name = 'ab*'", false, true, {{13, R::GreaterOrEqual}}, 1},  // partial: a lower bound, and stays
      {"'AB*' = name", true, true, {{12, R::GreaterOrEqual}}, 1},
      {"name = 'abcdefghijk'", false, false, {}, 1},             // longer than the column
      {"name <> 'abc'", false, false, {}, 1},
      {"num = 5.5", false, false, {}, 1},                        // not exactly an integer
      {"[count] = '2'", false, false, {}, 1},                    // compared as text, not as a number
      {"[count] = null", false, false, {}, 1},
      {"num + 0 = 5", false, false, {}, 1},
      {"[count] = num", false, false, {}, 1},
      {"(inspected >= '01/02/2003') and (inspected <= '03/31/2003')", false, false,
       {{15, R::GreaterOrEqual}, {15, R::LessOrEqual}}, 1},
      {"[count] = 1 or [count] = 2", false, false, {}, 1},
      {"[count] = 1 and num + 1 = 2 and name = 'a'", false, false, {{11, R::Equal}, {13, R::Equal}}, 1},
  };
  for (const Case& c : cases) {
    TTarnexExpression e;
    e.ParseFilter(&T, c.filter, c.caseInsensitive, c.partial);
    // The records the filter selects before, for comparison after the comparisons come back.
    std::vector<int> before;
    // The selection on every record is recorded before extraction, with true as 1 and false or
    // null as 0, so restoration can be checked against it.
    for (T.Current = 0; T.Current < T.Rows.size(); ++T.Current) before.push_back(e.IsTrue());
    std::vector<TTarnexExprNode*> original;
    // The top-level node pointers are kept to check that restoration puts back the very same nodes
    // in their places.
    if (e.Root()->Operator == OP::And) for (auto& child : e.Root()->Children) original.push_back(child.get());
    else original.push_back(e.Root());

    TTarnexScanSearchConditionArray conditions;
    // The expression occupies item 0 of the array. Conditions taken out of it are appended after
    // it.
    conditions.AddExpression(&e);
    TTarnexIndexConditionUndoList undo;
    // Served comparisons are removed from the expression, turned into key conditions, and recorded
    // in undo so they can be put back.
    conditions.ExtractIndexConditions(indexes, undo);
    // One item more than the extracted conditions, because the expression's own item stays at 0.
    ASSERT_EQ(conditions.Count(), static_cast<int32_t>(c.conditions.size()) + 1) << c.filter;
    EXPECT_EQ(undo.size(), c.conditions.size()) << c.filter;
    for (size_t i = 0; i < c.conditions.size(); ++i) {
      const TTarnexScanSearchCondition& k = conditions.Item(static_cast<int32_t>(i) + 1);
      EXPECT_EQ(k.IndexID, c.conditions[i].first) << c.filter;
      EXPECT_EQ(k.Relation, c.conditions[i].second) << c.filter;
      EXPECT_EQ(k.KeyFieldCount, 1);
      // A key condition carries no expression. Its value lives in KeyBuffer, which has the table's
      // record layout.
      EXPECT_EQ(k.Expression, nullptr);
      ASSERT_NE(k.KeyBuffer, nullptr);
      // The key holds the constant in the column's own type; every other field is null.
      int32_t keyed = 0;
      // The null flags are counted per table field. Exactly one field should be set, the one
      // holding the constant in the column's type.
      for (int32_t f = 0; f < T.Fields.Count(); ++f) keyed += !GetNullFlag(k.KeyBuffer, f);
      EXPECT_EQ(keyed, 1) << c.filter;
    }
    int32_t left = e.IsEmpty() ? 0 : e.Root()->Operator == OP::And ? e.Root()->ChildCount() : 1;
    EXPECT_EQ(left, c.left) << c.filter;

    // Restoring empties undo and reinserts every moved comparison.
    conditions.RestoreExpressions(undo);
    EXPECT_TRUE(undo.empty());
    std::vector<TTarnexExprNode*> restored;
    ASSERT_FALSE(e.IsEmpty()) << c.filter;
    if (e.Root()->Operator == OP::And) for (auto& child : e.Root()->Children) restored.push_back(child.get());
    else restored.push_back(e.Root());
    EXPECT_EQ(restored, original) << c.filter;  // the same nodes in the same places
    std::vector<int> after;
    for (T.Current = 0; T.Current < T.Rows.size(); ++T.Current) after.push_back(e.IsTrue());
    // The restored expression selects the same records as before, so the round trip leaves the
    // filter's meaning unchanged.
    EXPECT_EQ(after, before) << c.filter;
  }
  T.Current = 0;
}

TEST_F(Expressions, KeyBufferAndSeveralExpressions) {
  TTarnexIndexDefs indexes;
  auto* def = static_cast<TTarnexIndexDef*>(indexes.AddNew());
  // A single wide-text column, so both wname comparisons can be served by index 3.
  def->Columns = {{"wname", false, false}};
  def->ObjectID = 3;
  TTarnexExpression a, b;
  a.ParseFilter(&T, "wname = 'xy' and num = 1", false, false);
  // The wide comparison is remembered to check later that restoration puts it back first.
  TTarnexExprNode* wideComparison = a.Root()->Child(0);
  b.ParseFilter(&T, "wname > 'q'", false, false);
  TTarnexScanSearchConditionArray conditions;
  conditions.AddExpression(&a);
  conditions.AddExpression(&b);
  TTarnexIndexConditionUndoList undo;
  conditions.ExtractIndexConditions(indexes, undo);
  // Two expression items, 0 for a and 1 for b, followed by one key condition from each expression.
  // Item 2 comes from a.
  ASSERT_EQ(conditions.Count(), 4);
  // The wide constant stands in the key buffer as the field's value.
  TTarnexExprNodeField reader("", "wname");
  // A free field node bound to the table reads the key buffer as if it were a record.
  reader.BindToCursor(&T);
  reader.SetRecordBuffer(conditions.Item(2).KeyBuffer);
  EXPECT_EQ(reader.GetValue().AsWideString(), u"xy");
  // b's only comparison was moved out, so b is empty, while a keeps num = 1.
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_FALSE(a.IsEmpty());
  conditions.RestoreExpressions(undo);
  EXPECT_FALSE(b.IsEmpty());
  EXPECT_EQ(a.Root()->ChildCount(), 2);
  EXPECT_EQ(a.Root()->Child(0), wideComparison);  // the wname comparison is first again
  // Once restored, the node is no longer recorded as moved, so RestoreComparison returns false.
  EXPECT_FALSE(a.RestoreComparison(a.Root()->Child(0)));       // nothing moved any more
}

TEST_F(Expressions, OverlongStringEqualityCannotBeTrue) {
  struct Case { const char* filter; bool partial; bool overlong; };
  // name holds at most 10 characters, so equality with an 11-character constant can never be true,
  // even inside an AND. A partial '*', <>, an OR branch, or a memo column each leave a possible
  // match, so the flag stays false.
  const Case cases[] = {
      {"name = 'abcdefghijk'", false, true},
      {"'abcdefghijk' = name and num = 1", false, true},
      {"name = 'abcdefghij'", false, false},
      {"name = 'abcdefghijk*'", true, false},  // partial: a prefix may still match
      {"name <> 'abcdefghijk'", false, false},
      {"name = 'abcdefghijk' or num = 1", false, false},
      {"note = 'abcdefghijk'", false, false},  // a memo has no such limit
  };
  for (const Case& c : cases) {
    TTarnexExpression e;
    e.ParseFilter(&T, c.filter, false, c.partial);
    EXPECT_EQ(e.HasOverlongStringEquality(), c.overlong) << c.filter;
  }
}

// ---------------------------------------------------------------------------------------------
// Bad input

TEST_F(Expressions, RandomAndTruncatedFiltersEndCleanly) {
  // Every text parses to a condition whose evaluation gives a value or an engine error, or
  // fails with an engine error; nothing else escapes and nothing takes long.
  const std::vector<std::string> words = {
      "num", "name", "inspected", "[count]", "count", "wname", "note", "'a'", "\"03/31/2003\"", "'ab*'",
      "1", "2.5", ".5", "1e3", "(", ")", "(", ")", ",", ".", "=", "<>", "<", ">=", "+", "-", "*", "/",
      "||", "and", "or", "not", "is", "null", "true", "false", "unknown", "like", "in", "between",
      "exists", "select", "upper", "substring", "from", "for", "cast", "as", "varchar", "sum", "distinct",
      "toblob", "hex", "todate", "tostring", "pos", "length", "lastautoinc", "sysdate", ";", "--", "/*", "'"};
  // Each seed is cut at every length below, so every prefix of a valid filter is tried.
  const std::string seeds[] = {
      "(inspected >= '01/02/2003') and (inspected <= \"03/31/2003\")",
      "num in (1, 2 3) or not name like 'a%' and wname between 'a' and 'z' or num is not null",
      "substring(name from 1 for 2) || upper(name) = cast(num as varchar) and count(distinct num) > 0",
  };
  // Parse errors end the run. Evaluation errors are caught through the broader Exception base,
  // which also covers run-time errors of the value layer. The options come from the text length:
  // length 12, for example, turns on both the case-insensitive and the partial option.
  auto run = [&](const std::string& text) {
    TTarnexExpression e;
    try {
      e.ParseFilter(&T, text, text.size() % 2 == 0, text.size() % 3 == 0);
    } catch (const ETarnexException&) {
      return;
    }
    for (T.Current = 0; T.Current < T.Rows.size(); ++T.Current) {
      try {
        e.GetValue(true);
      } catch (const Exception&) {  // engine errors and the value layer's run-time range errors
      }
    }
    T.Current = 0;
  };
  const auto started = std::chrono::steady_clock::now();
  // n runs up to the full length, so the empty text and the complete seed are both tried.
  for (const std::string& seed : seeds)
    for (size_t n = 0; n <= seed.size(); ++n) run(seed.substr(0, n));
  // The fixed seed makes the random texts the same on every run.
  std::mt19937 random(4711);
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    // Between 1 and 14 pieces per text.
    size_t count = 1 + random() % 14;
    for (size_t k = 0; k < count; ++k) {
      // One piece in eight is a random byte, which can be a control or non-ASCII character.
      if (random() % 8 == 0) text += static_cast<char>(random() % 256);
      else text += words[random() % words.size()];
      // A space follows two pieces in three, so some words run together into single tokens.
      if (random() % 3) text += ' ';
    }
    run(text);
  }
  // Deep nesting and nesting that would make backtracking explode.
  std::string deep = std::string(300, '(') + "num = 1" + std::string(300, ')');
  EXPECT_EQ(CodeOf([&] { Matching(deep); }), 30072);
  std::string value = "name";
  for (int i = 0; i < 40; ++i) value = "(" + value + ") || 'x'";
  // These shapes only have to end without an unexpected failure. Whether they parse is not
  // checked.
  run("name = " + value);
  run("num = " + std::string(60, '(') + "=" + std::string(60, ')'));
  run("num = " + std::string(100, '(') + "1" + std::string(100, ')'));
  // Thirty levels stay within the limit and still select record 0, where num is 5.
  EXPECT_EQ(Matching("num = " + std::string(30, '(') + "5" + std::string(30, ')')), (Rows{0}));
  // Shapes that recurse through rules other than conditions and values, and chains that nest
  // one tree level per term: each is refused cleanly however long, and its prefixes end cleanly.
  auto repeat = [](const std::string& part, int times) {
    // Plain repetition, used to build texts tens of thousands of pieces long.
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
  };
  const std::string deepShapes[] = {
      "name = " + repeat("upper(", 50000) + "name" + repeat(")", 50000),
      "name = " + repeat("lower(trim(", 20000) + "name" + repeat("))", 20000),
      "name = " + repeat("substring(", 20000) + "name" + repeat(", 1)", 20000),
      "num = " + repeat("pos('a', (", 20000) + "'a'" + repeat("))", 20000),
      "num = " + repeat("length((", 20000) + "'a'" + repeat("))", 20000),
      "inspected = " + repeat("todate((", 20000) + "'01/01/2003'" + repeat("), 'MM/DD/YYYY')", 20000),
      "num = 1" + repeat(" or num = 1", 100000),
      "num = 1" + repeat(" * num", 100000),
      "num = 1" + repeat(" / 2", 100000),
      "(" + repeat("num = 1 or ", 900) + "num = 2) or " + repeat("num = 3 or ", 900) + "num = 4",
  };
  for (const std::string& text : deepShapes) {
    EXPECT_EQ(CodeOf([&] { Matching(text); }), 30072) << text.substr(0, 40);
    // The cuts at a third, a half and one character short of the end give unbalanced texts, which
    // run only requires to end cleanly.
    for (size_t cut : {text.size() / 3, text.size() / 2, text.size() - 1}) run(text.substr(0, cut));
  }
  // Below the limits the same shapes parse and evaluate.
  EXPECT_EQ(Matching("num = 2" + repeat(" or num = 7", 1000)), (Rows{1, 2}));
  // Multiplying by 1 a thousand times leaves num unchanged, so only record 3, with num 10,
  // matches.
  EXPECT_EQ(Matching("num * 1" + repeat(" * 1", 1000) + " = 10"), (Rows{3}));
  // Nested function calls below the nesting limit evaluate.
  EXPECT_EQ(Matching("name = " + repeat("upper(", 40) + "'abc'" + repeat(")", 40)), (Rows{1}));
  // The whole test, random texts included, must finish within 60 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}
