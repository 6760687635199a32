// Expressions: the parser that turns a filter text or the current tokens of an SQL statement
// into a tree of nodes, and the evaluator that computes the tree for the current record of
// the cursor it is bound to (or of a record buffer set for it), or for the current row of the
// relational operator it is bound to, with the function library and the aggregates. Also the
// placing of conditions on operators and the moving of indexable comparisons into scan search
// conditions for the search planner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/TarnexDateFormat.h"
#include "engine/access/TarnexTypes.h"
#include "engine/access/TarnexVariant.h"
#include "engine/storage/TarnexMemory.h"
#include "engine/sql/TarnexExpressionsOperator.h"
#include "engine/sql/TarnexExpressionsQuery.h"
#include "engine/sql/TarnexLexer.h"

class TTarnexFieldDefs;         // a cursor's fields (TarnexBaseDefs.h)
class TTarnexIndexDef;          // one index definition (TarnexBaseDefs.h)
class TTarnexIndexDefs;         // a table's index definitions (TarnexBaseDefs.h)

// ---------------------------------------------------------------------------------------------
// Operator codes
// ---------------------------------------------------------------------------------------------

// The operator code of a node (stored as a byte).
enum class TTarnexExprOperator : uint8_t {
  None = 0,
  Equal = 1, NotEqual = 2, Greater = 3, Less = 4, GreaterOrEqual = 5, LessOrEqual = 6,
  Not = 7, And = 8, Or = 9, In = 10, NotIn = 11, Between = 12, NotBetween = 13, Like = 14,
  NotLike = 15, IsNull = 16, IsNotNull = 17,
  Add = 20, Negate = 21, Multiply = 22, Divide = 23,
  Concat = 24, Upper = 25, Lower = 26, Trim = 27, LTrim = 28, RTrim = 29, Length = 30, Pos = 31,
  Substring = 32,
  Sum = 33, Avg = 34, Min = 35, Max = 36, Count = 37, CountAll = 38,
  SysDate = 39, CurrentDate = 40, CurrentTime = 41, ToDate = 42, ToString = 43,
  Cast = 44, LastAutoInc = 45, ToBlob = 46,
};
// The name messages print: "=", "<>", ..., "NOT", "AND", "OR", "LIKE", "NOT LIKE", "IS NULL",
// "IS NOT NULL", "+", "-", "*", "/", "||", "UPPER", ..., "COUNT(*)"; the keyword for the
// others ("IN", "NOT IN", "BETWEEN", "LENGTH", "SYSDATE", ...); "" for None.
const char* OperatorName(TTarnexExprOperator op);

// Copies source into target as an owned value, reusing target's own buffer when it is of the
// same size (what nodes use to keep a child's value as their own).
void CopyExprValue(TTarnexVariant& target, const TTarnexVariant& source);

// How a comparison treats nulls.
enum class TTarnexNullMode : uint8_t {
  SQLNull,      // with a null operand =, >, <, >=, <= are false and <> is true (everything parsed)
  OrderedNull,  // a null is less than any value and equal to a null (locates and key searches)
};

// ---------------------------------------------------------------------------------------------
// What a column reference reads when bound to a cursor
// ---------------------------------------------------------------------------------------------

// The side of a cursor that column references use: its fields and its current record. A
// cursor implements it (or hands out an object that does); tests use small record sources.
class TTarnexExprFieldSource {
public:
  virtual ~TTarnexExprFieldSource() = default;
  // All fields of the record layout (the numbers column references keep count in this list).
  virtual const TTarnexFieldDefs& FieldDefs() const = 0;
  // The fields the cursor exposes, under their display names; each entry's FieldNo is its
  // number in FieldDefs(). The same list as FieldDefs() when no projection is set.
  virtual const TTarnexFieldDefs& VisibleFieldDefs() const = 0;
  // The current record buffer (laid out by FieldDefs()), or nil when there is none.
  virtual const uint8_t* CurrentRecordBuffer() const = 0;
  // OUT value: the whole content of the BLOB-kind field fieldNo (number in FieldDefs()) of
  // recordBuffer, typed as the field, null when empty.
  virtual void GetBlobValue(TTarnexVariant& value, int32_t fieldNo, const uint8_t* recordBuffer) = 0;
};

// ---------------------------------------------------------------------------------------------
// Nodes
// ---------------------------------------------------------------------------------------------

// Base of every node: its children (owned), its operator code and the value of its last
// evaluation (owned; GetValue hands out this object, so evaluating allocates nothing beyond
// what the value operations themselves need). Destroying a node destroys its children.
class TTarnexExprNode {
public:
  explicit TTarnexExprNode(TTarnexExprOperator op = TTarnexExprOperator::None);
  virtual ~TTarnexExprNode();
  TTarnexExprNode(const TTarnexExprNode&) = delete;
  TTarnexExprNode& operator=(const TTarnexExprNode&) = delete;

  // --- virtual operations, in slot order ---

  // One-time preparation after binding. Base: the children.
  virtual void Prepare();
  // The node's value for the current record or row (the node's own Value object). Base:
  // "Unknown operator: '%s'" (30121) with the operator's name: only an inconsistent tree has
  // a node without an evaluation.
  virtual TTarnexVariant& GetValue();
  // True when the node or a child is an aggregate.
  virtual bool IsAggregated();
  // Start a new group / add the current row to it. Base: the children.
  virtual void InitAggregates();
  virtual void AccumulateAggregates();
  // Binding to a relational operator (op: not owned, must outlive the binding). Base: the children.
  virtual void BindToOperator(TTarnexExprOperatorSource* op);
  // Binding to a cursor (source: not owned, must outlive the binding). Base: the children.
  virtual void BindToCursor(TTarnexExprFieldSource* source);
  // Column references read `buffer` (not owned; nil = the cursor's current record again).
  // Base: the children.
  virtual void SetRecordBuffer(const uint8_t* buffer);
  // The column type of the result. Base: the children's types folded left to right with
  // CommonFieldType; Unknown (no children, or an incompatible pair) raises 30283 "Cannot
  // determine expression type".
  virtual TTarnexFieldType GetDataType();
  // Base: for a text result (Char, WideChar, Varchar, WideVarchar, Memo, WideMemo) of "+",
  // "||" or CAST the sum of the children's sizes, a size of 0 or less counting 255; else 0.
  virtual int32_t GetDataSize();
  virtual int32_t GetPrecision();  // 0
  // Whether every column the node refers to is a column of op. Base: every child is.
  virtual bool IsApplicable(TTarnexExprOperatorSource* op);
  // Whether the node is an equality joining a column of left with a column of right. Base: false.
  virtual bool IsJoinCondition(TTarnexExprOperatorSource* left, TTarnexExprOperatorSource* right);
  // Takes the column names of select-list pseudonyms. Base: the children.
  virtual void ReplacePseudonyms(const std::vector<TTarnexExprPseudonym>& selectList);

  int32_t ChildCount() const { return static_cast<int32_t>(Children.size()); }
  TTarnexExprNode* Child(int32_t index) const { return Children[static_cast<size_t>(index)].get(); }
  void AddChild(std::unique_ptr<TTarnexExprNode> child) { Children.push_back(std::move(child)); }
  // Levels of the tree under root (1 for a leaf, 0 for none), counted without recursion.
  static int32_t TreeDepth(const TTarnexExprNode* root);

  std::vector<std::unique_ptr<TTarnexExprNode>> Children;  // owned, in operand order
  TTarnexExprOperator Operator;  // what the node computes
  TTarnexVariant Value;          // owned: the result of the last evaluation
};

// A constant; its value is set when it is built.
class TTarnexExprNodeConst : public TTarnexExprNode {
public:
  TTarnexExprNodeConst() = default;
  TTarnexVariant& GetValue() override { return Value; }
  TTarnexFieldType GetDataType() override;  // the value's data type as a column type (Unknown: Integer)
  int32_t GetDataSize() override;           // characters of a text value, else 0
  bool IsApplicable(TTarnexExprOperatorSource*) override { return true; }
};

// A column reference: resolved when bound to a cursor or to a relational operator.
class TTarnexExprNodeField : public TTarnexExprNode {
public:
  TTarnexExprNodeField(std::string qualifier, std::string fieldName);

  // Bound to a cursor: reads the field of the current record (or of the buffer set by
  // SetRecordBuffer): null when the null flag is set or a text is empty; text and fixed-size
  // values are borrowed from the record buffer in place, BLOB kinds read whole through the
  // source. Bound to an operator: the operator's current row. Unbound: 30196 "Dataset and AO
  // not assigned".
  TTarnexVariant& GetValue() override;
  // Finds FieldName ignoring case in the source's FieldDefs, else in its VisibleFieldDefs
  // (whose entry gives the number in FieldDefs): 30115 "Field '%s' not found"; a nil source
  // raises 30202 "Value is Null".
  void BindToCursor(TTarnexExprFieldSource* source) override;
  void SetRecordBuffer(const uint8_t* buffer) override { RecordBuffer = buffer; }
  TTarnexFieldType GetDataType() override;  // FieldType once bound; 30283 before
  int32_t GetDataSize() override { return Size; }
  int32_t GetPrecision() override { return Precision; }
  // Finds Qualifier and FieldName among op's columns (marking base columns visible); anything
  // but exactly one match is 30197 "Field '%s' not found" with "qualifier.name".
  void BindToOperator(TTarnexExprOperatorSource* op) override;
  // Whether op has exactly one column of this qualifier and name.
  bool IsApplicable(TTarnexExprOperatorSource* op) override;
  // An unqualified reference to a pseudonym (ignoring case) takes the item's column and qualifier.
  void ReplacePseudonyms(const std::vector<TTarnexExprPseudonym>& selectList) override;

  bool IsBound() const { return Source != nullptr || OperatorSource != nullptr; }

  std::string Qualifier;   // table name or alias; may be empty
  std::string FieldName;   // the name as written
  int32_t FieldNo = -1;    // number in the source's FieldDefs once bound
  TTarnexFieldType FieldType = TTarnexFieldType::Unknown;
  TTarnexDataType DataType = TTarnexDataType::Unknown;
  int32_t Size = 0;            // the field's declared size
  int32_t Precision = 0;       // the field's declared precision (operator columns)
  int32_t MemoryOffset = 0;    // where the field sits in a record buffer
  int32_t MemoryDataSize = 0;  // bytes it occupies there
  TTarnexExprFieldSource* Source = nullptr;     // not owned: the bound cursor
  const TTarnexFieldDefs* FieldDefs = nullptr;  // not owned: the source's record layout
  const uint8_t* RecordBuffer = nullptr;        // not owned: set by SetRecordBuffer, else nil
  TTarnexExprOperatorSource* OperatorSource = nullptr;  // not owned: the bound operator (FieldNo is its column)
  // Set under an aggregate: the reference is searched among the operator's input columns only
  // (FindInputColumns), so a select-list pseudonym never hides the column it aggregates.
  bool InAggregate = false;
};

// =, <>, >, <, >=, <= over two children.
class TTarnexExprNodeComparison : public TTarnexExprNode {
public:
  explicit TTarnexExprNodeComparison(TTarnexExprOperator op) : TTarnexExprNode(op) {}
  // A comparison of a bound column with a constant converts the constant once to the
  // column's data type when the comparison would convert it anyway (the common data type is
  // the column's), when both are narrow or both wide text, when the column is narrow text
  // (a wide constant becomes narrow), or when both are integers and the value fits.
  void Prepare() override;
  // A Boolean, never null (see TTarnexNullMode); strings by the locale, ignoring case when
  // CaseInsensitive, only the shorter string's length when Partial.
  TTarnexVariant& GetValue() override;
  TTarnexFieldType GetDataType() override { return TTarnexFieldType::Boolean; }
  // An "=" of two column references, each found exactly once among the columns of left and
  // right together (found base columns become visible), one in each. An operand found more
  // than once: 10404 (first operand) / 10405 (second) "Ambiguous field reference to '%s'".
  bool IsJoinCondition(TTarnexExprOperatorSource* left, TTarnexExprOperatorSource* right) override;

  bool CaseInsensitive = false;  // filters only
  bool Partial = false;          // filters and locates only
  TTarnexNullMode NullMode = TTarnexNullMode::SQLNull;
};

// NOT, AND, OR, IN (list), NOT IN, BETWEEN, NOT BETWEEN, LIKE, NOT LIKE, IS NULL, IS NOT NULL.
// NOT, AND and OR use three-valued logic (a null value is "unknown"): NOT keeps null; AND is
// false as soon as a child is false, else null when a child is null; OR is true as soon as a
// child is true, else null when one is null. IN and BETWEEN compare strings ignoring case and
// are null when the tested value (BETWEEN: any value) is null; LIKE is case-sensitive, null
// when a side is null, and needs a common text type (30120 "Not string argument in function
// '%s'" with "LIKE"). IS NULL and IS NOT NULL are never null.
// Children: NOT one; AND any number; OR two; IN the tested value then the list; BETWEEN the
// value, the lower and the upper bound; LIKE the value and the pattern; IS NULL the value.
class TTarnexExprNodeBoolean : public TTarnexExprNode {
public:
  explicit TTarnexExprNodeBoolean(TTarnexExprOperator op) : TTarnexExprNode(op) {}
  TTarnexVariant& GetValue() override;
  TTarnexFieldType GetDataType() override { return TTarnexFieldType::Boolean; }
};

// "+" (n-ary, folded left to right), unary "-", "*" and "/" (two children), by the value
// arithmetic (its type promotion, null rules and errors).
class TTarnexExprNodeArithmetic : public TTarnexExprNode {
public:
  explicit TTarnexExprNodeArithmetic(TTarnexExprOperator op) : TTarnexExprNode(op) {}
  TTarnexVariant& GetValue() override;
  TTarnexFieldType GetDataType() override;  // negation: its operand's; else the base fold
};

// String functions; arguments as children. A non-text argument is first made a plain string;
// a null argument gives null unless said otherwise.
//   "||"  the first operand as a plain string when it is not text, each further operand
//         appended by the value addition (its null rules)
//   UPPER, LOWER  locale casing (wide text: cased as plain text and made wide again)
//   TRIM, LTRIM, RTRIM  characters with codes up to 32 removed at both ends / start / end
//   SUBSTRING(s, start [, length])  1-based; a start below 1 counts as 1; cut at the end
//   LENGTH(s)  characters (a null argument: 0); POS(sub, s)  1-based, 0 when absent or null
class TTarnexExprNodeStringFunction : public TTarnexExprNode {
public:
  explicit TTarnexExprNodeStringFunction(TTarnexExprOperator op) : TTarnexExprNode(op) {}
  TTarnexVariant& GetValue() override;
  TTarnexFieldType GetDataType() override;  // LENGTH, POS: Integer; "||": base; others: the first argument's
  int32_t GetDataSize() override;           // "||": base; UPPER ... SUBSTRING: the first argument's; else 0
};

// SYSDATE (also NOW, CURRENT_TIMESTAMP: a DateTime), CURRENT_DATE (a Date), CURRENT_TIME (a
// Time), read from the clock at every evaluation; TODATE(s, format) (a DateTime, made a Time
// when its date part is zero, then a Date when its time part is zero); TOSTRING(v, format) (v
// as a date-time, written with the format: a Varchar).
class TTarnexExprNodeDateFunction : public TTarnexExprNode {
public:
  explicit TTarnexExprNodeDateFunction(TTarnexExprOperator op) : TTarnexExprNode(op) {}
  TTarnexVariant& GetValue() override;
  TTarnexFieldType GetDataType() override;  // TOSTRING: Varchar; the others DateTime
  int32_t GetDataSize() override;           // TOSTRING: the format's greatest output length; else 0
  // TODATE, TOSTRING: the quoted format, and the formatter made of it (owned; nil for the others).
  void SetDateFormat(const std::string& format);
  std::string DateFormat;
  std::unique_ptr<TDateFormater> Formater;
};

// TOBLOB('text' [, HEX | MIME64]): a BLOB constant, decoded when the node is built.
class TTarnexExprNodeBLOBFunction : public TTarnexExprNode {
public:
  TTarnexExprNodeBLOBFunction() : TTarnexExprNode(TTarnexExprOperator::ToBlob) {}
  TTarnexVariant& GetValue() override { return Value; }
  TTarnexFieldType GetDataType() override { return TTarnexFieldType::BLOB; }
  bool IsApplicable(TTarnexExprOperatorSource*) override { return true; }
  // Decodes text in format into Value: 11344 "Error - cannot convert BLOB value \"%s\", format
  // = %d" when the text does not decode.
  void Decode(const std::string& text, uint8_t format);
  std::string Text;    // the quoted text as written
  uint8_t Format = 0;  // 0 MIME64 (the default), 1 HEX
};

// CAST(value AS type): the value converted to the target's data type ("Cannot cast from '%s'
// to '%s'" when it does not convert); null stays null.
class TTarnexExprNodeCast : public TTarnexExprNode {
public:
  TTarnexExprNodeCast() : TTarnexExprNode(TTarnexExprOperator::Cast) {}
  TTarnexVariant& GetValue() override;
  TTarnexFieldType GetDataType() override { return TargetType; }
  TTarnexFieldType TargetType = TTarnexFieldType::Unknown;
};

// SUM, AVG, MIN, MAX, COUNT (the argument as the child) and COUNT(*) (no child), driven per
// group by InitAggregates and AccumulateAggregates. SUM and AVG refuse a non-numeric argument
// (30132 / 30133 "Not numeric argument in numeric operator '%s'"); SUM, AVG, MIN, MAX and
// COUNT skip nulls; MIN and MAX compare text ignoring case; with Distinct SUM, AVG and COUNT
// use each value once per group. Results: SUM, MIN, MAX the value (null when none was used),
// AVG the sum / count as a Double (null for none), COUNT the count as an Integer.
class TTarnexExprNodeAggregated : public TTarnexExprNode {
public:
  explicit TTarnexExprNodeAggregated(TTarnexExprOperator op) : TTarnexExprNode(op) {}
  TTarnexVariant& GetValue() override;
  bool IsAggregated() override { return true; }
  // Count 0, result null; with Distinct a fresh set of used values from the bound operator
  // (kept in memory when the node is bound to none).
  void InitAggregates() override;
  void AccumulateAggregates() override;
  // Both search the argument's column references among op's input columns only (see
  // TTarnexExprNodeField::InAggregate), then as the base.
  void BindToOperator(TTarnexExprOperatorSource* op) override;
  bool IsApplicable(TTarnexExprOperatorSource* op) override;
  TTarnexFieldType GetDataType() override;
  int32_t GetDataSize() override;  // MIN, MAX: the argument's (a text result keeps its width); else 0

  bool Distinct = false;
  int64_t Count = 0;                // values (COUNT: non-null values; COUNT(*): rows) of the group
  TTarnexVariant Sum;               // owned: AVG's running sum (a Double)
  std::unique_ptr<TTarnexExprDistinctValues> Used;  // owned: the values used in this group (Distinct)
  TTarnexExprOperatorSource* OperatorSource = nullptr;  // not owned: makes the sets of used values

private:
  void AccumulateValue(const TTarnexVariant& v);
  // Sets InAggregate on every column reference under the node.
  void MarkArgumentColumns();
};

// LASTAUTOINC([MEMORY] table, column): the last value the table generated for the column, of
// the column's type; the column is opened when the node is built (see Open).
class TTarnexExprNodeSystem : public TTarnexExprNode {
public:
  TTarnexExprNodeSystem() : TTarnexExprNode(TTarnexExprOperator::LastAutoInc) {}
  TTarnexVariant& GetValue() override;
  TTarnexFieldType GetDataType() override;  // the column's; 30283 while not open
  bool IsApplicable(TTarnexExprOperatorSource*) override { return true; }
  // Opens the column through context (not owned): nil is 30087 "Error - operation is not
  // supported" (only a query can open tables).
  void Open(TTarnexExprQueryContext* context, const std::string& databaseName, const std::string& sessionName,
            bool inMemory);
  bool InMemory = false;
  std::string TableName;
  std::string ColumnName;
  std::unique_ptr<TTarnexExprAutoIncReader> Reader;  // owned: the open column, nil until opened
};

// A scalar subquery "( SELECT ... )", kept as text and run through the owning query's context
// (QueryContext, with the query's database, session, in-memory flag and parameters) as a query
// of its own; subqueries are not correlated with the outer row. Without a context, running
// raises 30088 "Error - operation is not supported".
// Scalar: the first evaluation runs the query; no row is 10848 "Subquery returns no rows", more
// than one 10849 "Subquery returns multiple rows"; the first column's value is kept, the result
// freed, and later evaluations return the kept value. GetDataType runs the query to learn the
// column's type and keeps the result for the first evaluation.
class TTarnexExprNodeSubQuery : public TTarnexExprNode {
public:
  explicit TTarnexExprNodeSubQuery(std::string sqlText,
                                   TTarnexExprOperator op = TTarnexExprOperator::None);
  ~TTarnexExprNodeSubQuery() override;
  TTarnexVariant& GetValue() override;
  TTarnexFieldType GetDataType() override;
  // The tokens from SELECT to before the matching ')', joined with single spaces; bracketed
  // names in brackets, quoted strings in single quotes (inner ones doubled), parameters with
  // their colon, and no space around a '.'.
  std::string SQLText;
  // The owning query, copied from the expression while parsing.
  TTarnexExprQueryContext* QueryContext = nullptr;  // not owned, may be nil
  std::string DatabaseName;
  std::string SessionName;
  bool InMemory = false;
  TTarnexSQLParams* Params = nullptr;  // not owned, may be nil

protected:
  // The open result, run on first use (30088 without a context).
  TTarnexExprSubQueryResult& OpenResult();

  std::unique_ptr<TTarnexExprSubQueryResult> Result;  // owned: the open result, nil before / after use
  bool Evaluated = false;   // the scalar value or the EXISTS verdict is kept in Value
  TTarnexFieldType ResultType = TTarnexFieldType::Unknown;  // the first column's type once run
};
// value [NOT] IN (SELECT ...): the tested value is the child; Operator In or NotIn. The result
// is opened on first use and stays open; each evaluation looks the tested value up in its first
// column exactly (case-sensitive). Over no rows IN is false and NOT IN true. Otherwise a null
// tested value is not looked up, and a value not found where some row is null may equal it:
// both give null, for IN and NOT IN alike (a filter rejects the row either way).
class TTarnexExprNodeSubQueryIN : public TTarnexExprNodeSubQuery {
public:
  using TTarnexExprNodeSubQuery::TTarnexExprNodeSubQuery;
  TTarnexVariant& GetValue() override;
  TTarnexFieldType GetDataType() override { return TTarnexFieldType::Boolean; }

private:
  // Whether a row of result is null in its first column (looked up once).
  bool ResultHoldsNull(TTarnexExprSubQueryResult& result);
  int8_t HoldsNull_ = -1;  // -1 not looked up yet, else 0 / 1
  int8_t Empty_ = -1;      // the result has no row: -1 not counted yet, else 0 / 1
};
// EXISTS (SELECT ...): evaluated once, true when the query yields a row; NOT EXISTS is a NOT
// node above it.
class TTarnexExprNodeSubQueryExists : public TTarnexExprNodeSubQuery {
public:
  using TTarnexExprNodeSubQuery::TTarnexExprNodeSubQuery;
  TTarnexVariant& GetValue() override;
  TTarnexFieldType GetDataType() override { return TTarnexFieldType::Boolean; }
};

// ---------------------------------------------------------------------------------------------
// Expression
// ---------------------------------------------------------------------------------------------

// A parsed condition or value, bound to a cursor, evaluated any number of times.
//
// Parse errors (ETarnexException, at the line and column of the offending token) include:
//   30066 / 30068 / 30069 / 30070 "Boolean expression expected, but '%s' found at line %d,
//         column %d" (at the start / after NOT / after AND / after OR)
//   30067 "Token '%s' expected, but '%s' found ..." with "TRUE, FALSE or UNKNOWN" after IS
//   30071 the same with ")" after "( value"; 30064 the same after "( condition"
//   30063 "Unexpected token '%s' found at line %d, column %d"  text left after a filter
//   30072 "Expression is too complex at line %d, column %d"  nesting of conditions, values
//         and string expressions deeper than 128, a tree deeper than 1024 levels (long OR
//         or * / chains), or more backtracking than any real expression needs
//   the call syntax errors of the functions (30073 ... 30109, 30334, 11345 ... 11348, 30076,
//   30077); number literals out of range raise the value conversion error 30051.
// Grammar quirks kept on purpose: a '(' where a condition may start always opens a nested
// condition, so "(a + 1) > 2" fails while "2 < (a + 1)" parses; a column named like a
// reserved word is written in brackets ([count]); TRUE, FALSE and Boolean parameters are
// conditions of their own.
class TTarnexExpression {
public:
  TTarnexExpression();
  ~TTarnexExpression();  // frees the tree, moved comparisons and their key buffers
  TTarnexExpression(const TTarnexExpression&) = delete;
  TTarnexExpression& operator=(const TTarnexExpression&) = delete;

  // Comparison options of the comparisons parsed or built afterwards.
  bool CaseInsensitive() const { return CaseInsensitive_; }
  void SetCaseInsensitive(bool value) { CaseInsensitive_ = value; }
  // With it, a string constant ending in '*' on either side of a comparison loses the '*'
  // and makes the comparison partial (filters).
  bool Partial() const { return Partial_; }
  void SetPartial(bool value) { Partial_ = value; }
  TTarnexNullMode NullMode() const { return NullMode_; }
  void SetNullMode(TTarnexNullMode value) { NullMode_ = value; }

  // Context of the query that owns the expression, for subqueries and LASTAUTOINC.
  std::string DatabaseName;
  std::string SessionName;
  bool InMemory = false;
  TTarnexSQLParams* Params = nullptr;  // not owned, may be nil
  TTarnexExprQueryContext* QueryContext = nullptr;  // not owned, may be nil (no LASTAUTOINC then)

  // Parses text as a filter (a one-command script without parameters; text after the
  // condition is 30063), binds it to cursor and prepares it. No token: 30119 "Blank SQL
  // command". Replaces any previous tree; after an error the expression is empty.
  void ParseFilter(TTarnexExprFieldSource* cursor, const std::string& text, bool caseInsensitive, bool partial);
  // Parses a search condition from lexer's current token on (no token: 30118 "Unexpected
  // end of SQL command found at line %d, column %d") and leaves the lexer on the token after
  // it. A root AND then absorbs the children of the AND nodes among its children, so the
  // top level is one flat AND list. Prepared when a cursor is bound.
  void ParseCondition(TTarnexLexer& lexer);
  // Parses one value expression at the current token (no token: 30136, same message); the
  // root stays nil when none parses (the caller checks IsEmpty).
  void ParseValue(TTarnexLexer& lexer);
  // The root becomes name = value for one field or an AND of such comparisons (ordered
  // nulls, the given options), bound to cursor. fieldNames: separated by ';', trimmed and
  // upper-cased. keyValues: one value per name. Count mismatch: 30112 "Count of FieldNames
  // (%d) not equal counts of KeyValues (%d)".
  void BuildLocateCondition(TTarnexExprFieldSource* cursor, const std::string& fieldNames,
                            const std::vector<Variant>& keyValues, bool caseInsensitive, bool partial);
  // The same with the engine's own values (nil: null), kept in their own type, so a date, time
  // or date-time key compares with its column as it is stored.
  void BuildLocateCondition(TTarnexExprFieldSource* cursor, const std::string& fieldNames,
                            const std::vector<const TTarnexVariant*>& keyValues, bool caseInsensitive,
                            bool partial);
  // The root becomes an AND of "column = value" comparisons (ordered nulls), one per column
  // of index, bound to cursor, the values read from sourceCursor's current record: column i of
  // the index takes sourceFields[i] of the source (the index's own column names when
  // sourceFields is empty). A null value adds no comparison unless partialKey (then it
  // matches a null column); the comparisons are always exact.
  void BuildKeyCondition(TTarnexExprFieldSource* cursor, TTarnexExprFieldSource* sourceCursor,
                         const TTarnexIndexDef& index, const std::vector<std::string>& sourceFields,
                         bool partialKey);

  // The root's value (the root node's own object). Not nullAllowed: a null result becomes
  // false. No root: 30110 "Value is Null".
  TTarnexVariant& GetValue(bool nullAllowed);
  // The root's value as a Boolean, null counting as false. No root: 30110.
  bool IsTrue();

  // Applied to the root (no root: false or 0). Binding also prepares the root.
  bool IsAggregated();
  void InitAggregates();
  void AccumulateAggregates();
  // Binds every column reference to op's columns (see TTarnexExprNodeField::BindToOperator).
  void BindToOperator(TTarnexExprOperatorSource* op);
  // A binding that fails (a field not found, no cursor) leaves the expression empty.
  void BindToCursor(TTarnexExprFieldSource* cursor);
  void SetRecordBuffer(const uint8_t* buffer);  // also given to comparisons put back later
  TTarnexFieldType GetDataType();
  int32_t GetDataSize();
  int32_t GetPrecision();

  bool IsEmpty() const { return Root_ == nullptr; }
  bool IsFieldReference() const;
  // OUT qualifier, column: the root's names when it is a column reference; else 30198 "Node
  // is not field".
  void GetFieldName(std::string& qualifier, std::string& column) const;
  // Appends node to the root AND; becomes the root when there is none; a root of another
  // kind and node become the two children of a new root AND.
  void AddComparison(std::unique_ptr<TTarnexExprNode> node);

  // Hands the parts of the condition that fit op's operators to them as filters (appended to
  // a filter an operator already has). Not forHaving (WHERE, ON): op's inputs are served first,
  // recursively: both inputs of an operator that is not an outer join, the left input of a left
  // join, the right one of a right join, none of a full join. Then at op: of a root AND every
  // child that IsApplicable to op leaves the tree (an AND left empty is freed); another root
  // leaves whole when applicable. What remains is what fits no operator served.
  void DistributeOverOperator(TTarnexExprOperatorSource* op, bool forHaving);
  // Gives unqualified column references to a pseudonym of selectList the item's column.
  void ReplacePseudonyms(const std::vector<TTarnexExprPseudonym>& selectList);
  // Takes every join condition between left and right (the root comparison, or the children of
  // a root AND, in order; see TTarnexExprNodeComparison::IsJoinCondition) out of the tree and
  // appends its first operand to firstColumns and its second to secondColumns, as written.
  // Returns the number of conditions taken. Errors: 10404 / 10405 for an ambiguous operand.
  int32_t ExtractJoinKeys(TTarnexExprOperatorSource* left, TTarnexExprOperatorSource* right,
                          std::vector<TTarnexExprColumnRef>& firstColumns,
                          std::vector<TTarnexExprColumnRef>& secondColumns);

  // Moves every comparison of a bound column with a non-null constant that an index can serve
  // (the root, or the comparisons directly under a root AND) into a key condition appended to
  // conditions: the first index of indexDefs whose first column is the column (names ignoring
  // case), of the same case mode as the comparison for text, when the comparison is =, >, <,
  // >= or <= (a partial = of text only, see below), the constant fits the column (text no longer than its
  // size), converts to the column's type exactly and orders as the column does. The key
  // buffer (a record buffer holding the constant, every other field null) is owned by this
  // expression until the comparison is put back. Relations: =, >, <, >=, <= give Equal,
  // Greater, Less, GreaterOrEqual, LessOrEqual, mirrored first when the column is on the
  // right and swapped for a descending first column. The comparison leaves the tree (a root
  // AND left without children is dropped; the expression may become empty, which its callers
  // skip); a SQL-null "<" or "<=" (after mirroring), whose key range would also take the
  // records where the column is null, stays in the tree as well, so those records are still
  // refused. A partial text equality (filters' trailing '*', partial locates) gives a
  // GreaterOrEqual condition on the constant's first character on an ascending index and stays
  // in the tree too: every value it can match sorts at or after that character. Each move is
  // recorded in undo (Moved, Comparison, this).
  void ExtractIndexConditions(const TTarnexIndexDefs& indexDefs, TTarnexScanSearchConditionArray& conditions,
                              TTarnexIndexConditionUndoList& undo);
  // Puts a comparison moved by ExtractIndexConditions back where it was and frees its key
  // buffer; comparisons are put back in the reverse order of their moves. False when this
  // expression holds no such moved comparison.
  bool RestoreComparison(TTarnexExprNode* comparison);
  // Whether the root, or a comparison directly under a root AND, is "column = constant" on a
  // Char, Varchar, WideChar or WideVarchar column with a text constant longer than the column
  // (and not partial): the condition can never be true.
  bool HasOverlongStringEquality() const;

  TTarnexExprNode* Root() const { return Root_.get(); }  // not owned by the caller; may be nil
  TTarnexExprFieldSource* Cursor() const { return Cursor_; }  // nil when unbound
  TTarnexExprOperatorSource* BoundOperator() const { return Operator_; }  // nil when unbound

private:
  class TParser;
  friend class TParser;

  // A comparison taken out of the tree by ExtractIndexConditions.
  struct TMovedComparison {
    std::unique_ptr<TTarnexExprNode> Detached;  // owned while out of the tree; nil when kept in it
    TTarnexExprNode* Node = nullptr;            // the comparison
    int32_t Position = -1;                      // its index under the root AND; -1 = it was the root
    std::unique_ptr<TTarnexScopedBlock> KeyBuffer;  // owned: the key condition's buffer
  };

  void FlattenRootAnd();
  void PrepareIfBound();
  // The locate condition over names, setValue(i, value) giving the constant of names[i].
  void BuildLocateCondition(TTarnexExprFieldSource* cursor, const std::vector<std::string>& names,
                            const std::function<void(size_t, TTarnexVariant&)>& setValue, bool caseInsensitive,
                            bool partial);
  void FreeMoved(TMovedComparison& moved);
  // A new expression with this one's options and query context, holding root.
  std::unique_ptr<TTarnexExpression> WithRoot(std::unique_ptr<TTarnexExprNode> root) const;

  std::unique_ptr<TTarnexExprNode> Root_;      // owned; nil for an empty expression
  TTarnexLexer* Lexer_ = nullptr;              // not owned: the lexer while parsing
  TToken CurrentToken_;                        // the current token while parsing
  TTarnexExprFieldSource* Cursor_ = nullptr;   // not owned: the bound cursor
  TTarnexExprOperatorSource* Operator_ = nullptr;  // not owned: the bound relational operator
  const uint8_t* RecordBuffer_ = nullptr;      // not owned: the buffer set by SetRecordBuffer
  bool CaseInsensitive_ = false;
  bool Partial_ = false;
  TTarnexNullMode NullMode_ = TTarnexNullMode::SQLNull;
  std::vector<TMovedComparison> Moved_;        // comparisons moved into key conditions, in order
};

// Moves the comparisons of every expression condition of `conditions` that an index of
// indexDefs can serve into new key conditions appended to `conditions` (each expression decides
// which of its comparisons can move), recording each move in `undo` (IN/OUT).
void ExtractIndexConditions(TTarnexScanSearchConditionArray& conditions, const TTarnexIndexDefs& indexDefs,
                            TTarnexIndexConditionUndoList& undo);
// Puts every comparison recorded in `undo` back into its expression, latest move first, and
// empties `undo`. Every entry is checked first: one without expression, comparison or moved
// flag raises 20060, 20061 or 20062 "Pointer is nil" and nothing is put back.
void RestoreIndexConditions(TTarnexIndexConditionUndoList& undo);
