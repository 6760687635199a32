// The function library: values, types and sizes of each function, its nulls, its parse errors,
// and the aggregates over the rows of a small operator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TarnexTestSupport.h"
#include "engine/sql/TarnexExprTestOperator.h"
#include "engine/sql/TarnexExpressions.h"
#include "platform/rtl/FormatSettings.h"

namespace {

using FT = TTarnexFieldType;
using DT = TTarnexDataType;

// Rows of t:       x      s        w        d
//   0              5      'abc'    'wide'   1.5
//   1              7      'ABD'    ''       2.5
//   2              5      ''       ''       ''
//   3              ''     'abc'    ''       ''
class Functions : public ::testing::Test {
protected:
  // Runs before each test: sets the US English format settings so the number and date texts
  // compared below do not vary with the machine, then builds t with the four rows shown above.
  void SetUp() override {
    FormatSettings() = TFormatSettings::EnUS();
    // Columns are numbered in the order added (x 0, s 1, w 2, d 3); FindColumns returns these
    // numbers and GetColumnValue picks each row's text by them; x and d keep size 0.
    T.AddColumn("t", "x", FT::Integer);
    T.AddColumn("t", "s", FT::Varchar, 10);
    T.AddColumn("t", "w", FT::WideVarchar, 8);
    T.AddColumn("t", "d", FT::Double);
    // Texts match columns by position, and an empty text becomes a null value because
    // GetColumnValue leaves the cleared value unset.
    T.AddRow({"5", "abc", "wide", "1.5"});
    T.AddRow({"7", "ABD", "", "2.5"});
    T.AddRow({"5", "", "", ""});
    T.AddRow({"", "abc", "", ""});
  }

  // text parsed as a value and bound to T.
  std::unique_ptr<TTarnexExpression> Parse(const std::string& text) {
    // ParseValue reads tokens from the lexer's current command, so GetNextCommand must succeed
    // first; a failure is only recorded, and parsing goes on.
    TTarnexLexer lexer(text, nullptr);
    EXPECT_TRUE(lexer.GetNextCommand());
    auto e = std::make_unique<TTarnexExpression>();
    // The context has to be in place before ParseValue, because lastautoinc opens its column while
    // parsing (the LastAutoInc test reads query.Opened straight after Parse).
    e->QueryContext = Context;
    e->ParseValue(lexer);
    EXPECT_FALSE(e->IsEmpty()) << text;
    // An empty expression is not bound; the failure is already reported, and ValuesTypesAndSizes
    // skips such a case instead of evaluating it.
    if (!e->IsEmpty()) e->BindToOperator(&T);
    return e;
  }

  // The value of text on row `row` as text ("null" for null).
  std::string Eval(const std::string& text, size_t row = 0) {
    auto e = Parse(text);
    // Current picks the row whose texts GetColumnValue converts, so it must be set before
    // GetValue.
    T.Current = row;
    // v refers to a value held by e, so it is turned into text before e is destroyed on return.
    const TTarnexVariant& v = e->GetValue(true);
    return v.IsNull() ? "null" : v.AsString();
  }

  // The one table that every parsed expression binds to; tests move T.Current to choose the row.
  TTestOperator T;
  // Handed to each parsed expression; null unless a test points it at a fake query.
  TTarnexExprQueryContext* Context = nullptr;
};

}  // namespace

// Each case checks four things: the value's text, the value's own data type, and the type and size
// the expression declares. These can differ: lower(null) yields a Varchar null but declares
// Integer of size 0. Concatenation sizes add up, a non-text operand counting 255, so s || '-' || x
// declares 10 + 1 + 255 = 266.
TEST_F(Functions, ValuesTypesAndSizes) {
  struct Case { const char* text; size_t row; std::string value; DT valueType; FT type; int32_t size; };
  const Case cases[] = {
      {"upper(s)", 0, "ABC", DT::Varchar, FT::Varchar, 10},
      {"lower(s)", 1, "abd", DT::Varchar, FT::Varchar, 10},
      {"lower(s)", 2, "null", DT::Varchar, FT::Varchar, 10},
      {"lower(null)", 0, "null", DT::Varchar, FT::Integer, 0},
      {"length(null)", 0, "0", DT::Integer, FT::Integer, 0},
      {"pos(null, 'a')", 0, "0", DT::Integer, FT::Integer, 0},
      {"null || 'a'", 0, "a", DT::Varchar, FT::Varchar, 256},
      {"upper(w)", 0, "WIDE", DT::WideVarchar, FT::WideVarchar, 8},
      {"upper('x')", 0, "X", DT::Varchar, FT::Varchar, 1},
      {"trim(' \t a b \r\n')", 0, "a b", DT::Varchar, FT::Varchar, 9},
      {"ltrim('  a ')", 0, "a ", DT::Varchar, FT::Varchar, 4},
      {"rtrim('  a ')", 0, "  a", DT::Varchar, FT::Varchar, 4},
      {"substring('abcdef' from 2 for 3)", 0, "bcd", DT::Varchar, FT::Varchar, 6},
      {"substring('abcdef', 2, 3)", 0, "bcd", DT::Varchar, FT::Varchar, 6},
      {"substring('abc', 2)", 0, "bc", DT::Varchar, FT::Varchar, 3},
      {"substring('abc', -4, 6)", 0, "abc", DT::Varchar, FT::Varchar, 3},
      {"substring('abc', 2, 99)", 0, "bc", DT::Varchar, FT::Varchar, 3},
      {"substring('abc', 4)", 0, "null", DT::Varchar, FT::Varchar, 3},
      {"substring(s, x)", 3, "null", DT::Varchar, FT::Varchar, 10},
      {"substring(w, 2, 2)", 0, "id", DT::WideVarchar, FT::WideVarchar, 8},
      {"length(s)", 0, "3", DT::Integer, FT::Integer, 0},
      {"length(s)", 2, "0", DT::Integer, FT::Integer, 0},
      {"length(w)", 0, "4", DT::Integer, FT::Integer, 0},
      {"pos('b', 'abc')", 0, "2", DT::Integer, FT::Integer, 0},
      {"position('z' in 'abc')", 0, "0", DT::Integer, FT::Integer, 0},
      {"pos('d', w)", 0, "3", DT::Integer, FT::Integer, 0},
      {"pos('a', s)", 2, "0", DT::Integer, FT::Integer, 0},
      {"'a' || 'b'", 0, "ab", DT::Varchar, FT::Varchar, 2},
      {"'a' + 'bc'", 0, "abc", DT::Varchar, FT::Varchar, 3},
      {"s || '-' || x", 1, "ABD-7", DT::Varchar, FT::Varchar, 10 + 1 + 255},
      {"1 + 2 || 'x'", 0, "12x", DT::Varchar, FT::Varchar, 255 + 255 + 1},
      {"s || 'x'", 2, "x", DT::Varchar, FT::Varchar, 11},  // the value addition: null + 'x' is 'x'
      {"'x' || s", 2, "null", DT::Varchar, FT::Varchar, 11},  // and 'x' + null is null
      {"cast('12' as integer)", 0, "12", DT::Integer, FT::Integer, 0},
      {"cast(x as varchar)", 0, "5", DT::Varchar, FT::Varchar, 255},
      {"cast(s, char)", 0, "abc", DT::Char, FT::Char, 10},
      {"cast(x as double)", 3, "null", DT::Double, FT::Double, 0},
      {"tostring(todate('2003-01-15', 'YYYY-MM-DD'), 'DD.MM.YYYY')", 0, "15.01.2003", DT::Varchar, FT::Varchar, 10},
      {"tostring(todate('2003-01-15 10:30', 'YYYY-MM-DD HH24:NN') from 'HH24:NN')", 0, "10:30", DT::Varchar,
       FT::Varchar, 5},
      {"tostring(x, 'YYYY')", 3, "null", DT::Varchar, FT::Varchar, 4},
      {"todate(s, 'YYYY')", 2, "null", DT::DateTime, FT::DateTime, 0},
  };
  // A case whose parse came out empty has already failed in Parse and is skipped, since its
  // expression was never bound.
  for (const Case& c : cases) {
    auto e = Parse(c.text);
    if (e->IsEmpty()) continue;
    T.Current = c.row;
    const TTarnexVariant& v = e->GetValue(true);
    EXPECT_EQ(v.IsNull() ? "null" : v.AsString(), c.value) << c.text;
    EXPECT_EQ(v.DataType(), c.valueType) << c.text;
    // GetDataType and GetDataSize are worked out when parsing and do not depend on the row;
    // v.DataType() is the type of the value just computed.
    EXPECT_EQ(e->GetDataType(), c.type) << c.text;
    EXPECT_EQ(e->GetDataSize(), c.size) << c.text;
  }
}

TEST_F(Functions, DatesClockAndBlobs) {
  // TODATE keeps a date alone as a Date, a time of day alone as a Time.
  struct Case { const char* text; DT type; };
  // The clock keywords give a different value on each run, so only the value's type is checked,
  // together with the fact that it is not null.
  for (const Case& c : {Case{"todate('2003-01-15', 'YYYY-MM-DD')", DT::Date},
                        Case{"todate('10:30', 'HH24:NN')", DT::Time},
                        Case{"todate('2003-01-15 10:30', 'YYYY-MM-DD HH24:NN')", DT::DateTime},
                        Case{"sysdate", DT::DateTime}, Case{"now", DT::DateTime},
                        Case{"current_timestamp", DT::DateTime}, Case{"current_date", DT::Date},
                        Case{"current_time", DT::Time}}) {
    auto e = Parse(c.text);
    const TTarnexVariant& v = e->GetValue(true);
    EXPECT_FALSE(v.IsNull()) << c.text;
    EXPECT_EQ(v.DataType(), c.type) << c.text;
  }
  // A date read with one pattern and written with another shows that the day and month land in the
  // right places.
  EXPECT_EQ(Eval("tostring(todate('15/01/2003', 'DD/MM/YYYY'), 'YYYY-MM-DD')"), "2003-01-15");
  // Only the length of the year is checked, because its value depends on the clock; current_date
  // must then fall in the same year as sysdate.
  const std::string year = Eval("tostring(sysdate, 'YYYY')");
  EXPECT_EQ(year.size(), 4u);
  EXPECT_EQ(Eval("tostring(current_date, 'YYYY')"), year);

  // TOBLOB decodes base 64 (the default) and hexadecimal once.
  auto blob = Parse("toblob('AGFi')");
  // The type is BLOB as soon as the expression is parsed, before any value is read.
  EXPECT_EQ(blob->GetDataType(), FT::BLOB);
  const TTarnexVariant& bytes = blob->GetValue(true);
  ASSERT_EQ(bytes.Size(), 4);
  // The value begins with a zero byte, so both sides are built with an explicit length of 3; a
  // plain C string would end at that zero.
  EXPECT_EQ(std::string(static_cast<const char*>(bytes.Data()), 3), std::string("\0ab", 3));
  // The second argument names the format, and the blob's text form is its raw bytes, which is why
  // "ab" comes back.
  EXPECT_EQ(Eval("toblob('6162', hex)"), "ab");
  EXPECT_EQ(Eval("toblob('YWI=', mime64)"), "ab");
}

// Each case gives the error code and message that ParseValue raises; the column is the 1-based
// position of the offending token, so in "upper 'a'" the quote after the space is column 7.
TEST_F(Functions, ParseErrorsNameTokenAndFunction) {
  struct Case { const char* text; int32_t code; std::string message; };
  const Case cases[] = {
      {"upper 'a'", 30090, "Token '(' expected, but 'a' found at line 1, column 7"},
      {"upper('a' 'b')", 30091, "Token ')' expected, but 'b' found at line 1, column 11"},
      {"lower()", 30092, "String argument expected for function 'LOWER', but ')' found at line 1, column 7"},
      {"substring 'a'", 30098, "Token '(' expected, but 'a' found at line 1, column 11"},
      {"substring()", 30099, "Argument expected for function 'SUBSTRING' at line 1, column 11"},
      {"substring('a' 1)", 30100, "Token ',' or 'from' expected, but '1' found at line 1, column 15"},
      {"substring('a', )", 30101, "Argument expected for function 'SUBSTRING' at line 1, column 16"},
      {"substring('a', 1 2)", 30103, "Token ')' or ',' or 'FOR' expected, but '2' found at line 1, column 18"},
      {"substring('a', 1, 2 3)", 30104, "Token ')' expected, but '3' found at line 1, column 21"},
      {"pos 'a'", 30078, "Token '(' expected, but 'a' found at line 1, column 5"},
      {"pos()", 30079, "Argument expected for function 'POS' at line 1, column 5"},
      {"pos('a' 'b')", 30080, "Token ',' or 'IN' expected, but 'b' found at line 1, column 9"},
      {"pos('a', )", 30081, "Argument expected for function 'POS' at line 1, column 10"},
      {"pos('a', 'b' 'c')", 30082, "Token ')' expected, but 'c' found at line 1, column 14"},
      {"length 'a'", 30083, "Token '(' expected, but 'a' found at line 1, column 8"},
      {"length('a' 'b')", 30084, "Token ')' expected, but 'b' found at line 1, column 12"},
      {"length()", 30085, "Argument expected for function 'LENGTH' at line 1, column 8"},
      {"todate 'a'", 30105, "Token '(' expected, but 'a' found at line 1, column 8"},
      {"todate()", 30107, "Argument expected for function 'ToDate' at line 1, column 8"},
      {"todate('a' 'b')", 30108, "Token ',' expected, but 'b' found at line 1, column 12"},
      {"todate('a', b)", 30109, "Const DateFormat string expected, but 'b' found at line 1, column 13"},
      {"todate('a', 'b' 'c')", 30106, "Token ')' expected, but 'c' found at line 1, column 17"},
      {"tostring 'a'", 30093, "Token '(' expected, but 'a' found at line 1, column 10"},
      {"tostring()", 30094, "Argument expected for function 'TOSTRING' at line 1, column 10"},
      {"tostring(x 'b')", 30095, "Token ',' expected, but 'b' found at line 1, column 12"},
      {"tostring(x, 5)", 30096, "Const DateFormat string expected, but '5' found at line 1, column 13"},
      {"tostring(x, 'b' 'c')", 30097, "Token ')' expected, but 'c' found at line 1, column 17"},
      {"toblob 'a'", 11345, "Token '(' expected, but 'a' found at line 1, column 8"},
      {"toblob(x)", 11346, "Const BLOB value as quoted string expected, but 'x' found at line 1, column 8"},
      {"toblob('AA', bin)", 11347, "BLOB value format expected, but 'bin' found at line 1, column 14"},
      {"toblob('AA' 'b')", 11348, "Token ')' expected, but 'b' found at line 1, column 13"},
      {"toblob('!?')", 11344, "Error - cannot convert BLOB value \"!?\", format = 0"},
      {"toblob('6g', hex)", 11344, "Error - cannot convert BLOB value \"6g\", format = 1"},
      {"cast(x as blob)", 30077, "Cannot convert an expression to specified type: 'BLOB'"},
      {"cast(x as memo)", 30077, "Cannot convert an expression to specified type: 'MEMO'"},
      {"cast(x as varchar(20))", 30076, "Token ')' expected, but '(' found at line 1, column 18"},
      {"lastautoinc 'a'", 30086, "Token '(' expected, but 'a' found at line 1, column 13"},
      {"lastautoinc(t c)", 30334, "Token ',' expected, but 'c' found at line 1, column 15"},
      {"lastautoinc(t, c d)", 30089, "Token ')' expected, but 'd' found at line 1, column 18"},
      {"lastautoinc(t, c)", 30087, "Error - operation is not supported"},
      {"sum x", 30074, "Token '(' expected, but 'x' found at line 1, column 5"},
      {"count(* x)", 30073, "Token ')' expected, but 'x' found at line 1, column 9"},
      {"max(x y)", 30075, "Token ')' expected, but 'y' found at line 1, column 7"},
      {"avg()", 30102, "Argument expected for function 'AVG' at line 1, column 5"},
      {"count(distinct)", 30102, "Argument expected for function 'COUNT' at line 1, column 15"},
  };
  // Every expression starts from a fresh lexer and a fresh expression, so an error raised in one
  // case cannot carry over into the next.
  for (const Case& c : cases) {
    TTarnexLexer lexer(c.text, nullptr);
    ASSERT_TRUE(lexer.GetNextCommand());
    TTarnexExpression e;
    // The expected text is the message followed by the native code; a code below 10000 would get a
    // leading zero, but every code in this table has five digits.
    EXPECT_EQ(MessageOf([&] { e.ParseValue(lexer); }),
              c.message + " - Native error: " + (c.code < 10000 ? "0" : "") + std::to_string(c.code))
        << c.text;
  }
}

namespace {

// Opens one fake auto-increment column "id" of table "t".
class TFakeAutoIncColumn : public TTarnexExprAutoIncReader {
public:
  // The parsed lastautoinc node takes this field type, as the LastAutoInc test checks on Child(0).
  TTarnexFieldType FieldType() const override { return TTarnexFieldType::AutoInc; }
  // The value is first cleared as an Integer and then set to Last; with 41, "lastautoinc(...) + 1"
  // evaluates to 42.
  void GetLastAutoInc(TTarnexVariant& value) override {
    value.Clear(TTarnexDataType::Integer);
    value.SetAsInteger(Last);
  }
  int32_t Last = 41;
};

class TFakeQuery : public TTarnexExprQueryContext {
public:
  // Records each request in Opened before anything else, then refuses every column except "id"
  // with code 30337, which gives the "nosuch" case its message.
  std::unique_ptr<TTarnexExprAutoIncReader> OpenAutoIncColumn(const std::string& databaseName, const std::string&,
                                                              bool inMemory, const std::string& tableName,
                                                              const std::string& columnName) override {
    // An unnamed database leaves the first part empty, so "lastautoinc(memory t, id)" records
    // "/t/id/memory".
    Opened = databaseName + "/" + tableName + "/" + columnName + (inMemory ? "/memory" : "");
    if (columnName != "id") throw ETarnexException(30337, "Field '%s' not found", {columnName});
    return std::make_unique<TFakeAutoIncColumn>();
  }
  // The last request, as database/table/column, plus "/memory" when an in-memory table was named.
  std::string Opened;
};

}  // namespace

// Context has to be set before Parse, because the column is opened during parsing and Opened is
// checked before any value is read.
TEST_F(Functions, LastAutoIncReadsTheOpenedColumn) {
  TFakeQuery query;
  Context = &query;
  auto e = Parse("lastautoinc(memory t, id) + 1");
  EXPECT_EQ(query.Opened, "/t/id/memory");
  EXPECT_EQ(e->Root()->Child(0)->GetDataType(), FT::AutoInc);
  EXPECT_EQ(e->GetValue(true).AsInteger(), 42);
  // This parse throws, so it runs with its own lexer and expression and not through Parse, which
  // would also check and bind the result.
  TTarnexLexer lexer("lastautoinc(t, nosuch)", nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  TTarnexExpression bad;
  bad.QueryContext = &query;
  EXPECT_EQ(MessageOf([&] { bad.ParseValue(lexer); }), "Field 'nosuch' not found - Native error: 30337");
}

// Values of x are 5, 7, 5 and null: count 3, sum 17, distinct values {5, 7} summing to 12, average
// 17 / 3, and a distinct average of 6. max(s) being 'ABD' over 'abc' shows that the texts are not
// ordered by byte value.
TEST_F(Functions, AggregatesOverGroupsDistinctAndEmptyInput) {
  // Each aggregate over all rows, then over no row at all.
  struct Case { const char* text; std::string value; std::string empty; FT type; };
  const Case cases[] = {
      {"count(*)", "4", "0", FT::Integer},
      {"count(x)", "3", "0", FT::Integer},
      {"count(distinct x)", "2", "0", FT::Integer},
      {"count(distinct s)", "2", "0", FT::Integer},  // 'abc' twice, 'ABD' once, one null
      {"sum(x)", "17", "null", FT::LargeInt},
      {"sum(distinct x)", "12", "null", FT::LargeInt},
      {"sum(d)", "4", "null", FT::Double},
      {"avg(x)", "5.66666666666667", "null", FT::Double},
      {"avg(distinct x)", "6", "null", FT::Double},
      {"min(x)", "5", "null", FT::Integer},
      {"max(s)", "ABD", "null", FT::Varchar},
      {"min(s)", "abc", "null", FT::Varchar},
      {"sum(x) * 2 + count(*)", "38", "0", FT::LargeInt},  // null + 0 is 0 by the value addition
  };
  for (const Case& c : cases) {
    // An expression with an aggregate is parsed once, then reset with InitAggregates and fed one
    // row per AccumulateAggregates call.
    auto e = Parse(c.text);
    EXPECT_TRUE(e->IsAggregated()) << c.text;
    EXPECT_EQ(e->GetDataType(), c.type) << c.text;
    e->InitAggregates();
    // Each call sees the row that Current points at, so Current steps through all four rows.
    for (T.Current = 0; T.Current < T.Rows.size(); ++T.Current) e->AccumulateAggregates();
    const TTarnexVariant& v = e->GetValue(true);
    EXPECT_EQ(v.IsNull() ? "null" : v.AsString(), c.value) << c.text;
    EXPECT_EQ(e->GetValue(true).IsNull() ? "null" : e->GetValue(true).AsString(), c.value) << c.text;  // read twice
    // A reset with no rows after it gives the result for empty input: count is 0, and sum, avg,
    // min and max are null.
    e->InitAggregates();
    EXPECT_EQ(e->GetValue(true).IsNull() ? "null" : e->GetValue(true).AsString(), c.empty) << c.text;
  }
  // A fresh set of used values for each group, of the argument's type and size.
  T.DistinctSets.clear();
  // count(distinct) asks the operator for a set of values through CreateDistinctValues, and each
  // request is logged in DistinctSets.
  auto counted = Parse("count(distinct s)");
  for (int group = 0; group < 2; ++group) {
    // Each InitAggregates starts a new group; the second group counting 2 again shows that it does
    // not see the values the first group used.
    counted->InitAggregates();
    for (T.Current = 0; T.Current < 2; ++T.Current) counted->AccumulateAggregates();
    EXPECT_EQ(counted->GetValue(true).AsInteger(), 2);  // 'abc' and 'ABD' of the first two rows
  }
  // One set per group, each of s's declared type and size.
  EXPECT_EQ(T.DistinctSets, (std::vector<std::pair<FT, int32_t>>{{FT::Varchar, 10}, {FT::Varchar, 10}}));
  EXPECT_FALSE(Parse("x + 1")->IsAggregated());

  // SUM and AVG refuse a text argument, even a null one.
  for (auto [text, message] : {std::pair{"sum(s)", "Not numeric argument in numeric operator 'SUM' - Native error: 30132"},
                               std::pair{"avg(s)", "Not numeric argument in numeric operator 'AVG' - Native error: 30133"}}) {
    // Parsing succeeds; the refusal only comes when a row is accumulated, here row 2, where s is
    // null.
    auto e = Parse(text);
    e->InitAggregates();
    T.Current = 2;
    EXPECT_EQ(MessageOf([&] { e->AccumulateAggregates(); }), message);
  }
}

// Add returns true for a value it has not stored yet and false for a repeat; "abc" and "ABC" are
// both taken, so this set tells case apart.
TEST_F(Functions, MemoryDistinctValuesKeepEachValueOnce) {
  auto set = MakeMemoryDistinctValues();
  TTarnexVariant a(DT::Varchar), b(DT::Varchar);
  a.SetAsString("abc");
  b.SetAsString("ABC");
  EXPECT_TRUE(set->Add(a));
  EXPECT_TRUE(set->Add(b));
  EXPECT_FALSE(set->Add(a));
  a.SetAsString("abd");  // the set keeps its own copy, not the caller's value
  EXPECT_TRUE(set->Add(a));
  b.SetAsString("abc");
  // b now matches the copy stored by the first Add, so it is refused even though a has since
  // changed.
  EXPECT_FALSE(set->Add(b));
}
