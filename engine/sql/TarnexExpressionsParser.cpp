// The recursive-descent grammar of conditions and values over the lexer's token array.
// Alternatives are tried in order from the same token; a failed one restores the token
// number and frees what it built. Errors name the token where they arise.
#include <cstring>
#include <vector>

#include "engine/sql/TarnexExpressions.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/rtl/SysUtils.h"

namespace {

using OP = TTarnexExprOperator;
using TK = TTokenType;
using DT = TTarnexDataType;
using NodePtr = std::unique_ptr<TTarnexExprNode>;

// A constant written as a quoted string, or a parameter holding a value that is not a number:
// such constants fail where the grammar asks for a numeric operand.
class TTextConstant : public TTarnexExprNodeConst {};

// A level is one call of SearchCondition, Value, NumericExpression or StringExpression, so one
// pair of parentheses usually costs several levels; going past the limit raises 30072.
constexpr int32_t MaxNesting = 128;           // nested conditions, values and string expressions
// Bounds the OR chain, the `*`/`/` chain and the run of leading signs while parsing, and the depth
// of the whole finished tree in Checked.
constexpr int32_t MaxTreeDepth = 1024;        // levels of a finished tree (OR and * / chains nest)
// Counts every call of PrimaryValue across the whole parse, retries included, so that backtracking
// over a long text ends in 30072 instead of running on.
constexpr int64_t MaxPrimaryValues = 200000;  // primary values tried while parsing one text

// IsName uses this so that an operator token, which the lexer gives as tktString like a name, is
// never taken as a column name.
bool IsOperatorText(const std::string& s) {
  static const char* const operators[] = {"+", "-", "*", "/", "=", "<", ">", "<=", ">=", "<>", "||", "|"};
  for (const char* op : operators)
    if (s == op) return true;
  return false;
}

// The range test relies on the declared order of TTarnexFieldType: every type from Char to AutoInc
// is accepted, and the cases below add the floating, boolean, currency and date/time types.
bool IsPossibleCastTarget(TTarnexFieldType t) {
  using FT = TTarnexFieldType;
  if (t >= FT::Char && t <= FT::AutoInc) return true;
  switch (t) {
    case FT::Single: case FT::Double: case FT::Extended: case FT::Boolean: case FT::Currency:
    case FT::Date: case FT::Time: case FT::DateTime: case FT::TimeStamp:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The parser keeps no token position of its own. It moves the lexer's current token number, so
// after a call the lexer stands on the first token not consumed, and the entry points read it from
// there.
class TTarnexExpression::TParser {
public:
  // Failed_ has one slot past the last token so that a value tried at the end position can be
  // marked too. None_ is read by briefly moving the lexer to TokenCount, which yields the end
  // token with its position, and the caller's position is then put back.
  TParser(TTarnexExpression& owner, TTarnexLexer& lexer) : E_(owner), L_(lexer) {
    Failed_.assign(static_cast<size_t>(L_.Command().TokenCount) + 1, 0);
    const int32_t keep = L_.GetCurrentTokenNo();
    L_.SetCurrentTokenNo(L_.Command().TokenCount);
    L_.GetCurrentToken(None_);
    L_.SetCurrentTokenNo(keep);
  }

  // search condition := term { OR term }
  NodePtr SearchCondition() {
    TNesting nesting(*this);
    // Errors from the first term carry 30066 and those after an OR carry 30070. The OR chain nests
    // to the left: `a OR b OR c` gives Or(Or(a, b), c), so each further OR adds one level, which
    // is what chain counts.
    NodePtr left = Term(30066);
    int32_t chain = 0;
    while (IsWord(rwOR)) {
      if (++chain >= MaxTreeDepth) TooComplex();
      Next();
      NodePtr right = Term(30070);
      auto node = std::make_unique<TTarnexExprNodeBoolean>(OP::Or);
      node->AddChild(std::move(left));
      node->AddChild(std::move(right));
      left = std::move(node);
    }
    return left;
  }

  // value, alternatives in order: numeric expression; string expression; TOBLOB; a date
  // function; TRUE or FALSE; NULL (a null Integer).
  NodePtr Value() {
    TNesting nesting(*this);
    const int32_t start = Pos();
    // A value that failed once at this token fails again without work. Predicate, Test and the
    // value alternatives retry the same start token many times, and without this mark the work
    // would grow with every level of nesting. Only failures are remembered, never successes.
    if (start < static_cast<int32_t>(Failed_.size()) && Failed_[static_cast<size_t>(start)]) return nullptr;
    // The numeric form is tried first because it gives up when `||` follows, which leaves a
    // concatenation such as `a + b || c` to StringExpression.
    NodePtr v = NumericExpression();
    if (!v) v = StringExpression();
    if (!v) v = ToBlobCall();
    if (!v) v = DateFunction();
    if (!v && (IsWord(rwTRUE) || IsWord(rwFALSE))) v = BooleanConstant();
    if (!v && IsWord(rwNULL)) {
      auto c = std::make_unique<TTarnexExprNodeConst>();
      c->Value.Clear(DT::Integer);
      Next();
      v = std::move(c);
    }
    // The mark is set only after every alternative has failed and the position has been restored,
    // so it stands for the start token whatever the caller is.
    if (!v && start < static_cast<int32_t>(Failed_.size())) Failed_[static_cast<size_t>(start)] = 1;
    return v;
  }

  // Past the end this returns None_ rather than indexing Tokens, so error messages can always read
  // Text, LineNum and ColumnNum.
  const TToken& Cur() const {
    const TSQLCommand& command = L_.Command();
    int32_t n = L_.GetCurrentTokenNo();
    if (n >= 0 && n < command.TokenCount) return command.Tokens[static_cast<size_t>(n)];
    return None_;
  }
  bool AtEnd() const { return L_.GetCurrentTokenNo() >= L_.Command().TokenCount; }

  // A finished tree, or 30072 when it is deeper than anything evaluated by recursion may be;
  // the refused tree is freed without recursion.
  NodePtr Checked(NodePtr root) const {
    // This check covers the finished tree as a whole. The counters during parsing bound only
    // single chains, and AND lists, concatenations and nested calls can still add levels.
    if (TTarnexExprNode::TreeDepth(root.get()) > MaxTreeDepth) TooComplex();
    return root;
  }

private:
  // Counts one level of nesting for as long as it lives.
  struct TNesting {
    // Being RAII, the destructor lowers Depth_ again even when an exception unwinds through the
    // level, so Depth_ never stays raised after an error.
    explicit TNesting(TParser& parser) : Parser(parser) {
      if (++Parser.Depth_ > MaxNesting) Parser.TooComplex();
    }
    ~TNesting() { --Parser.Depth_; }
    TParser& Parser;
  };

  // --- token access ---
  int32_t Pos() const { return L_.GetCurrentTokenNo(); }
  void Restore(int32_t n) { L_.SetCurrentTokenNo(n); }
  void Next() { L_.SetCurrentTokenNo(Pos() + 1); }
  bool IsKind(TK kind) const { return Cur().TokenType == kind; }
  bool IsWord(int16_t word) const { return TTarnexLexer::IsReservedWord(Cur(), word); }
  // Operators arrive as tktString tokens whose Text is the whole operator, for example "<=" as one
  // token, so a match needs both the kind and the text.
  bool IsOp(const char* text) const { return Cur().TokenType == TK::tktString && Cur().Text == text; }
  // Same bounds rule as Cur: a look-ahead beyond either end gives None_, whose kind matches no
  // real token.
  const TToken& Peek(int32_t ahead) const {
    const TSQLCommand& command = L_.Command();
    int32_t n = Pos() + ahead;
    if (n >= 0 && n < command.TokenCount) return command.Tokens[static_cast<size_t>(n)];
    return None_;
  }

  // --- errors ---
  [[noreturn]] void TokenExpected(int32_t code, const std::string& expected) const {
    const TToken& t = Cur();
    // Every error reports the current token's text, line and column, so a failure points at the
    // token the parser stopped on.
    throw ETarnexException(code, TarnexConsts::STokenExpected, {expected, t.Text, t.LineNum, t.ColumnNum});
  }
  [[noreturn]] void BooleanExpected(int32_t code) const {
    const TToken& t = Cur();
    throw ETarnexException(code, "Boolean expression expected, but '%s' found at line %d, column %d",
                           {t.Text, t.LineNum, t.ColumnNum});
  }
  [[noreturn]] void ArgumentExpected(int32_t code, const char* function) const {
    const TToken& t = Cur();
    throw ETarnexException(code, "Argument expected for function '%s' at line %d, column %d",
                           {function, t.LineNum, t.ColumnNum});
  }
  [[noreturn]] void FoundError(int32_t code, const char* format) const {
    const TToken& t = Cur();
    throw ETarnexException(code, format, {t.Text, t.LineNum, t.ColumnNum});
  }
  [[noreturn]] void TooComplex() const {
    const TToken& t = Cur();
    throw ETarnexException(30072, TarnexConsts::SExpressionTooComplex, {t.LineNum, t.ColumnNum});
  }
  // This either consumes the expected token or throws with the given code. It never backtracks, so
  // a missing closing token ends the parse even where another alternative might have matched.
  void Expect(TK kind, int32_t code, const char* text) {
    if (!IsKind(kind)) TokenExpected(code, text);
    Next();
  }

  // --- conditions ---

  // term := factor { AND factor }: one AND node holding all factors.
  NodePtr Term(int32_t code) {
    // The first factor keeps the caller's code and later factors use 30069. A single factor comes
    // back unwrapped. Otherwise one flat And node holds every factor, so `a AND b AND c` is And(a,
    // b, c) and not a nested chain.
    NodePtr first = Factor(code);
    if (!IsWord(rwAND)) return first;
    auto node = std::make_unique<TTarnexExprNodeBoolean>(OP::And);
    node->AddChild(std::move(first));
    while (IsWord(rwAND)) {
      Next();
      node->AddChild(Factor(30069));
    }
    return node;
  }

  // factor := [NOT] EXISTS ( subquery ) | [NOT] test
  NodePtr Factor(int32_t code) {
    bool negated = false;
    if (IsWord(rwNOT)) {
      negated = true;
      // After NOT, a missing condition is reported with 30068 instead of the caller's code.
      code = 30068;
      Next();
    }
    // EXISTS is tried before Test so that an EXISTS after NOT is taken here and not left to
    // Predicate.
    NodePtr inner = Exists();
    if (!inner) inner = Test();
    if (!inner) BooleanExpected(code);
    return negated ? Unary(OP::Not, std::move(inner)) : std::move(inner);
  }

  // test := primary [ IS [NOT] ( TRUE | FALSE | UNKNOWN ) ]
  NodePtr Test() {
    NodePtr primary = Primary();
    // IS here accepts only TRUE, FALSE or UNKNOWN. `value IS [NOT] NULL` is handled inside
    // Predicate, which has already consumed its IS by the time Test sees the result.
    if (!primary || !IsWord(rwIS)) return primary;
    Next();
    bool negated = false;
    if (IsWord(rwNOT)) {
      negated = true;
      Next();
    }
    if (IsWord(rwTRUE)) {
      Next();
      // IS TRUE adds no node and IS NOT TRUE adds a Not. IS FALSE is the reverse: `c IS FALSE`
      // gives Not(c) and `c IS NOT FALSE` gives c itself.
      return negated ? Unary(OP::Not, std::move(primary)) : std::move(primary);
    }
    if (IsWord(rwFALSE)) {
      Next();
      return negated ? std::move(primary) : Unary(OP::Not, std::move(primary));
    }
    if (IsWord(rwUNKNOWN)) {
      Next();
      // IS UNKNOWN becomes an IsNull test of the condition, and IS NOT UNKNOWN becomes IsNotNull.
      return Unary(negated ? OP::IsNotNull : OP::IsNull, std::move(primary));
    }
    // TokenExpected never returns, so no return follows it.
    TokenExpected(30067, "TRUE, FALSE or UNKNOWN");
  }

  // primary := ( search condition ) | predicate
  NodePtr Primary() {
    // A "(" at the start of a condition always opens a nested search condition. The parenthesized
    // value form is reached only through Value, for example on the right of a comparison.
    if (IsKind(TK::tktLeftParenthesis)) {
      Next();
      NodePtr condition = SearchCondition();
      Expect(TK::tktRightParenthesis, 30064, ")");
      return condition;
    }
    return Predicate();
  }

  NodePtr Predicate() {
    const int32_t start = Pos();
    if (IsWord(rwTRUE) || IsWord(rwFALSE)) return BooleanConstant();
    // A parameter is a condition by itself only when its value is Boolean. Its value is copied
    // into a constant now, at parse time.
    if (IsKind(TK::tktParameter) && Cur().ParamValue && Cur().ParamValue->DataType() == DT::Boolean) {
      auto c = std::make_unique<TTarnexExprNodeConst>();
      c->Value.Assign(*Cur().ParamValue, true);
      Next();
      return c;
    }
    // Every value-led alternative begins with the same value: it is read once.
    NodePtr left = Value();
    if (left) {
      const int32_t afterLeft = Pos();
      OP op = ComparisonOperator();
      if (op != OP::None) {
        Next();
        NodePtr right = Value();
        if (right) return Comparison(op, std::move(left), std::move(right));
        // When no value follows the operator, the operator token is given back so the other forms
        // can be tried from just after the left value.
        Restore(afterLeft);
      }
      bool negated = false;
      // The NOT read here belongs to LIKE, BETWEEN or IN (`a NOT LIKE p`). With NOT, the IS branch
      // is skipped, because `a NOT IS NULL` is not accepted.
      if (IsWord(rwNOT)) {
        negated = true;
        Next();
      }
      if (IsWord(rwLIKE)) {
        Next();
        if (NodePtr pattern = Value())
          return Binary(negated ? OP::NotLike : OP::Like, std::move(left), std::move(pattern));
      } else if (!negated && IsWord(rwIS)) {
        Next();
        bool not2 = false;
        if (IsWord(rwNOT)) {
          not2 = true;
          Next();
        }
        if (IsWord(rwNULL)) {
          Next();
          return Unary(not2 ? OP::IsNotNull : OP::IsNull, std::move(left));
        }
      } else if (IsWord(rwBETWEEN)) {
        Next();
        NodePtr low = Value();
        // The AND here belongs to BETWEEN and not to Term: Value stops before it because AND is a
        // reserved word, and ColumnReference refuses a reserved word as a name.
        if (low && IsWord(rwAND)) {
          Next();
          if (NodePtr high = Value()) {
            auto node = std::make_unique<TTarnexExprNodeBoolean>(negated ? OP::NotBetween : OP::Between);
            node->AddChild(std::move(left));
            node->AddChild(std::move(low));
            node->AddChild(std::move(high));
            return node;
          }
        }
      } else if (IsWord(rwIN)) {
        Next();
        if (NodePtr in = InTail(left, negated)) return in;
      }
    }
    // Every value-led form has failed, so left is freed and the position goes back to the start
    // for a last try of [NOT] EXISTS. If that fails too, the caller sees nullptr at the original
    // token.
    Restore(start);
    bool negated = false;
    if (IsWord(rwNOT)) {
      negated = true;
      Next();
    }
    if (NodePtr exists = Exists()) return negated ? Unary(OP::Not, std::move(exists)) : std::move(exists);
    Restore(start);
    return nullptr;
  }

  OP ComparisonOperator() const {
    // Only the six comparison texts listed below map to an operator; any other text, "!=" among
    // them, yields None and so no comparison.
    if (Cur().TokenType != TK::tktString) return OP::None;
    const std::string& s = Cur().Text;
    if (s == "=") return OP::Equal;
    if (s == "<>") return OP::NotEqual;
    if (s == ">") return OP::Greater;
    if (s == "<") return OP::Less;
    if (s == ">=") return OP::GreaterOrEqual;
    if (s == "<=") return OP::LessOrEqual;
    return OP::None;
  }

  // After IN: ( subquery ) or ( value { [,] value } ). left is taken only on success.
  NodePtr InTail(NodePtr& left, bool negated) {
    // left is a reference so it is moved only into a finished node. On any failure the caller
    // still owns it and frees it when Predicate backs out.
    if (!IsKind(TK::tktLeftParenthesis)) return nullptr;
    // A "(" directly followed by SELECT is taken as a subquery. Any other "(" opens a value list.
    if (TTarnexLexer::IsReservedWord(Peek(1), rwSELECT)) {
      std::string text;
      if (!CaptureSubquery(text)) return nullptr;
      auto node = std::make_unique<TTarnexExprNodeSubQueryIN>(std::move(text), negated ? OP::NotIn : OP::In);
      AttachQuery(*node);
      node->AddChild(std::move(left));
      return node;
    }
    Next();
    std::vector<NodePtr> elements;
    while (true) {
      NodePtr element = Value();
      // A missing element, including running out of tokens before ")", fails the whole IN.
      // Predicate then restores its start position.
      if (!element) return nullptr;
      elements.push_back(std::move(element));
      if (IsKind(TK::tktRightParenthesis)) {
        Next();
        break;
      }
      if (IsKind(TK::tktComma)) Next();  // a missing comma between two elements is tolerated
    }
    auto node = std::make_unique<TTarnexExprNodeBoolean>(negated ? OP::NotIn : OP::In);
    node->AddChild(std::move(left));
    for (auto& element : elements) node->AddChild(std::move(element));
    return node;
  }

  // EXISTS ( SELECT ... )
  NodePtr Exists() {
    // All three tokens are checked ahead of time, so a plain name EXISTS, or EXISTS not followed
    // by "(" SELECT, is declined without moving.
    if (!IsWord(rwEXISTS) || Peek(1).TokenType != TK::tktLeftParenthesis ||
        !TTarnexLexer::IsReservedWord(Peek(2), rwSELECT))
      return nullptr;
    const int32_t start = Pos();
    // This skips the EXISTS word, because CaptureSubquery must start on the "(".
    Next();
    std::string text;
    if (!CaptureSubquery(text)) {
      Restore(start);
      return nullptr;
    }
    auto node = std::make_unique<TTarnexExprNodeSubQueryExists>(std::move(text));
    AttachQuery(*node);
    return node;
  }

  // A subquery runs through the query that owns the expression.
  void AttachQuery(TTarnexExprNodeSubQuery& node) {
    // Each subquery node gets a copy of the owning expression's query context, database, session,
    // in-memory flag and parameters, all taken at the moment it is parsed.
    node.QueryContext = E_.QueryContext;
    node.DatabaseName = E_.DatabaseName;
    node.SessionName = E_.SessionName;
    node.InMemory = E_.InMemory;
    node.Params = E_.Params;
  }

  // At "(" SELECT: the text of the tokens up to the matching ")", which is passed.
  bool CaptureSubquery(std::string& text) {
    const TSQLCommand& command = L_.Command();
    const int32_t open = Pos();
    int32_t depth = 0, close = -1;
    // depth reaches 1 at the opening token and the first ")" that brings it back to 0 is the
    // match. For `( select a from t where b in (1, 2) )` the inner pair goes 2 then 1, and the
    // last ")" closes.
    for (int32_t i = open; i < command.TokenCount; ++i) {
      TK kind = command.Tokens[static_cast<size_t>(i)].TokenType;
      if (kind == TK::tktLeftParenthesis) ++depth;
      if (kind == TK::tktRightParenthesis && --depth == 0) {
        close = i;
        break;
      }
    }
    // With no matching ")" the result is false and the position is unchanged, so the caller can
    // back out.
    if (close < 0) return false;
    text.clear();
    // Tokens are joined with one space, except that neither a dot nor the token after it gets one:
    // the tokens t . a give "t.a". glue starts true so the text has no leading space.
    bool glue = true;  // no space before the next token
    for (int32_t i = open + 1; i < close; ++i) {
      const TToken& t = command.Tokens[static_cast<size_t>(i)];
      bool dot = t.TokenType == TK::tktDot;
      if (!glue && !dot) text += ' ';
      switch (t.TokenType) {
        case TK::tktBracketedString: {
          text += '[';
          for (char c : t.Text) {
            text += c;
            // A "]" inside a bracketed name is doubled when the brackets are put back, and so is a
            // quote inside a quoted string at 505, so that the subquery text lexes again to the
            // same token.
            if (c == ']') text += ']';
          }
          text += ']';
          break;
        }
        case TK::tktQuotedString: {
          text += '\'';
          for (char c : t.Text) {
            text += c;
            if (c == '\'') text += '\'';
          }
          text += '\'';
          break;
        }
        // The leading ':' is put back on a parameter's name, so the subquery sees it as a
        // parameter again.
        case TK::tktParameter: text += ':' + t.Text; break;
        default: text += t.Text; break;
      }
      glue = dot;
    }
    // The position ends just past the matching ")", so the enclosing grammar carries on after the
    // subquery.
    Restore(close + 1);
    return true;
  }

  // --- values ---

  // numeric expression := term { (+ | -) term }; the sign belongs to the following term.
  // Fails when "||" follows, leaving concatenations to the string expression.
  NodePtr NumericExpression() {
    TNesting nesting(*this);
    const int32_t start = Pos();
    // The + or - between terms is not consumed here: NumericFactor reads it as the next term's
    // sign. So `a - b` becomes Add(a, Negate(b)), and `a + b - c` becomes Add(a, b, Negate(c)).
    NodePtr first = NumericTerm();
    if (!first) return Fail(start);
    std::vector<NodePtr> terms;
    terms.push_back(std::move(first));
    while (IsOp("+") || IsOp("-")) {
      NodePtr term = NumericTerm();
      if (!term) return Fail(start);
      terms.push_back(std::move(term));
    }
    // A following `||` throws away the terms already built and restores the start, so
    // StringExpression reads the whole text again as a concatenation.
    if (IsOp("||")) return Fail(start);
    if (terms.size() == 1) return std::move(terms[0]);
    auto node = std::make_unique<TTarnexExprNodeArithmetic>(OP::Add);
    for (auto& term : terms) node->AddChild(std::move(term));
    return node;
  }

  // term := factor { (* | /) factor }, nesting to the left.
  NodePtr NumericTerm() {
    const int32_t start = Pos();
    NodePtr left = NumericFactor();
    if (!left) return Fail(start);
    int32_t chain = 0;
    while (IsOp("*") || IsOp("/")) {
      // `a * b / c` nests to the left as Divide(Multiply(a, b), c), one level per operator, and
      // chain caps that growth.
      if (++chain >= MaxTreeDepth) TooComplex();
      OP op = IsOp("*") ? OP::Multiply : OP::Divide;
      Next();
      NodePtr right = NumericFactor();
      if (!right) return Fail(start);
      left = Binary(op, std::move(left), std::move(right), true);
    }
    return left;
  }

  // factor := { + | - } operand. The first sign may be the one a term takes after a binary
  // + or - (`a - -b`, `a + +c`); every further sign is the factor's own.
  NodePtr NumericFactor() {
    const int32_t start = Pos();
    bool negated = false;
    for (int32_t signs = 0; IsOp("+") || IsOp("-"); ++signs) {
      if (signs >= MaxTreeDepth) TooComplex();
      // Each "-" flips the sign and each "+" leaves it: `--a` gives a unchanged, and `- + - - a`
      // gives Negate(a). Only one Negate node is built however many signs there are.
      if (IsOp("-")) negated = !negated;
      Next();
    }
    NodePtr operand = Operand();
    if (!operand) return Fail(start);
    if (!negated) return operand;
    auto node = std::make_unique<TTarnexExprNodeArithmetic>(OP::Negate);
    node->AddChild(std::move(operand));
    return node;
  }

  // operand := primary value (not a constant that is not numeric) | POS | LENGTH | LASTAUTOINC
  NodePtr Operand() {
    const int32_t start = Pos();
    if (NodePtr value = PrimaryValue()) {
      // A quoted string or a text parameter is refused as a numeric operand, so `'abc' || x` or
      // `'a' + 'b'` fails here and falls through to StringExpression.
      if (dynamic_cast<TTextConstant*>(value.get()) != nullptr) return Fail(start);
      return value;
    }
    if (IsWord(rwPOS) || IsWord(rwPOSITION)) return PosCall();
    if (IsWord(rwLENGTH)) return LengthCall();
    if (IsWord(rwLASTAUTOINC)) return LastAutoIncCall();
    return nullptr;
  }

  // primary value, alternatives in order: a number (or numeric or null parameter); a quoted
  // string (or other parameter); a column reference; ( SELECT ... ); an aggregate; ( value );
  // CAST.
  NodePtr PrimaryValue() {
    // Counted before any test, so each attempt counts, including attempts that fail and are
    // retried from another alternative.
    if (++PrimaryValues_ > MaxPrimaryValues) TooComplex();
    const TToken& t = Cur();
    switch (t.TokenType) {
      case TK::tktInt: case TK::tktFloat: {
        auto c = std::make_unique<TTarnexExprNodeConst>();
        // The literal's text is stored as Varchar and then converted, so `42` becomes a LargeInt
        // and `4.2` a Double.
        c->Value.Clear(DT::Varchar);
        c->Value.SetAsString(t.Text);
        c->Value.ConvertTo(t.TokenType == TK::tktInt ? DT::LargeInt : DT::Double);
        Next();
        return c;
      }
      case TK::tktParameter: {
        const TTarnexVariant* value = t.ParamValue.get();
        std::unique_ptr<TTarnexExprNodeConst> c;
        // An absent parameter value, a null or a number gives a plain constant that numeric
        // operands accept. Any other value gives a TTextConstant, which Operand refuses. Without a
        // value the constant stays as constructed.
        if (value == nullptr || value->IsNull() || value->IsNumeric()) c = std::make_unique<TTarnexExprNodeConst>();
        else c = std::make_unique<TTextConstant>();
        if (value != nullptr) c->Value.Assign(*value, true);
        Next();
        return c;
      }
      case TK::tktQuotedString: {
        auto c = std::make_unique<TTextConstant>();
        c->Value.Clear(DT::Varchar);
        c->Value.SetAsString(t.Text);
        Next();
        return c;
      }
      default: break;
    }
    // Column references come before the aggregate words because ColumnReference refuses a reserved
    // word and a name followed by "(", so `sum(x)` falls through to AggregateCall.
    if (NodePtr column = ColumnReference()) return column;
    if (IsKind(TK::tktLeftParenthesis) && TTarnexLexer::IsReservedWord(Peek(1), rwSELECT)) {
      std::string text;
      if (!CaptureSubquery(text)) return nullptr;
      auto node = std::make_unique<TTarnexExprNodeSubQuery>(std::move(text));
      AttachQuery(*node);
      return node;
    }
    if (IsWord(rwSUM) || IsWord(rwAVG) || IsWord(rwMIN) || IsWord(rwMAX) || IsWord(rwCOUNT)) return AggregateCall();
    if (IsKind(TK::tktLeftParenthesis)) {
      const int32_t start = Pos();
      Next();
      NodePtr value = Value();
      if (!value) return Fail(start);
      // Once a value has been read inside "(", a missing ")" raises 30071 instead of letting
      // another alternative try.
      Expect(TK::tktRightParenthesis, 30071, ")");
      return value;
    }
    if (IsWord(rwCAST)) return CastCall();
    return nullptr;
  }

  static bool IsName(const TToken& t) {
    // Reserved words count as names so that a reserved word may stand as the qualifier.
    // ColumnReference still refuses one as the last name.
    return (t.TokenType == TK::tktString && !IsOperatorText(t.Text)) || t.TokenType == TK::tktBracketedString ||
           t.TokenType == TK::tktReservedWord;
  }

  // column reference := name [ . name ]; not when the last name is a reserved word or "(" follows.
  NodePtr ColumnReference() {
    const int32_t start = Pos();
    if (!IsName(Cur())) return nullptr;
    std::string qualifier, name = Cur().Text;
    bool reserved = IsKind(TK::tktReservedWord);
    Next();
    if (IsKind(TK::tktDot)) {
      Next();
      // A dot followed by something that is not a name fails the whole reference and restores the
      // first name, so `t.` is never taken as a column t.
      if (!IsName(Cur())) return Fail(start);
      qualifier = std::move(name);
      name = Cur().Text;
      reserved = IsKind(TK::tktReservedWord);
      Next();
    }
    // `t.a` gives qualifier t and name a, and a single name gives an empty qualifier. A following
    // "(" means a function call, which other rules parse.
    if (reserved || IsKind(TK::tktLeftParenthesis)) return Fail(start);
    return std::make_unique<TTarnexExprNodeField>(std::move(qualifier), std::move(name));
  }

  // string expression := string operand { (|| | +) string operand }; an operand that does not
  // parse is left out.
  NodePtr StringExpression() {
    TNesting nesting(*this);
    NodePtr first = StringOperand();
    // A single operand comes back as it is. A Concat node is built only when `||` or `+` follows,
    // and the two operators are treated alike.
    if (!first || !(IsOp("||") || IsOp("+"))) return first;
    auto node = std::make_unique<TTarnexExprNodeStringFunction>(OP::Concat);
    node->AddChild(std::move(first));
    while (IsOp("||") || IsOp("+")) {
      Next();
      if (NodePtr operand = StringOperand()) node->AddChild(std::move(operand));
    }
    return node;
  }

  // string operand := primary value | UPPER | LOWER | TRIM | LTRIM | RTRIM | SUBSTRING | TOSTRING | NULL
  NodePtr StringOperand() {
    if (NodePtr value = PrimaryValue()) return value;
    if (IsWord(rwUPPER)) return StringArgumentCall(OP::Upper);
    if (IsWord(rwLOWER)) return StringArgumentCall(OP::Lower);
    if (IsWord(rwTRIM)) return StringArgumentCall(OP::Trim);
    if (IsWord(rwLTRIM)) return StringArgumentCall(OP::LTrim);
    if (IsWord(rwRTRIM)) return StringArgumentCall(OP::RTrim);
    if (IsWord(rwSUBSTRING)) return SubstringCall();
    if (IsWord(rwTOSTRING)) return ToStringCall();
    // NULL gives a null Integer constant, the same null that Value builds.
    if (IsWord(rwNULL)) {  // so that a function's argument may be NULL: lower(null), length(null)
      auto c = std::make_unique<TTarnexExprNodeConst>();
      c->Value.Clear(DT::Integer);
      Next();
      return c;
    }
    return nullptr;
  }

  // --- function calls ---

  NodePtr StringArgumentCall(OP op) {
    // The function word is skipped first, so the "(" is checked on the next token. A missing
    // argument raises 30092, which names the function through OperatorName.
    Next();
    Expect(TK::tktLeftParenthesis, 30090, "(");
    NodePtr argument = StringExpression();
    if (!argument) {
      const TToken& t = Cur();
      throw ETarnexException(30092, "String argument expected for function '%s', but '%s' found at line %d, column %d",
                             {std::string(OperatorName(op)), t.Text, t.LineNum, t.ColumnNum});
    }
    Expect(TK::tktRightParenthesis, 30091, ")");
    return Unary(op, std::move(argument), true);
  }

  NodePtr SubstringCall() {
    Next();
    Expect(TK::tktLeftParenthesis, 30098, "(");
    auto node = std::make_unique<TTarnexExprNodeStringFunction>(OP::Substring);
    NodePtr text = StringExpression();
    if (!text) ArgumentExpected(30099, "SUBSTRING");
    node->AddChild(std::move(text));
    // Both `SUBSTRING(s, 2, 3)` and `SUBSTRING(s FROM 2 FOR 3)` are accepted, and the separators
    // may be mixed. The length is optional, so the node has either two or three children: text,
    // start, length.
    if (IsKind(TK::tktComma) || IsWord(rwFROM)) Next();
    else TokenExpected(30100, ",' or 'from");
    NodePtr start = NumericExpression();
    if (!start) ArgumentExpected(30101, "SUBSTRING");
    node->AddChild(std::move(start));
    if (IsKind(TK::tktRightParenthesis)) {
      Next();
      return node;
    }
    if (!IsKind(TK::tktComma) && !IsWord(rwFOR)) TokenExpected(30103, ")' or ',' or 'FOR");
    Next();
    NodePtr length = NumericExpression();
    if (!length) ArgumentExpected(30101, "SUBSTRING");
    node->AddChild(std::move(length));
    Expect(TK::tktRightParenthesis, 30104, ")");
    return node;
  }

  NodePtr PosCall() {
    Next();
    Expect(TK::tktLeftParenthesis, 30078, "(");
    auto node = std::make_unique<TTarnexExprNodeStringFunction>(OP::Pos);
    NodePtr sub = StringExpression();
    if (!sub) ArgumentExpected(30079, "POS");
    node->AddChild(std::move(sub));
    // The children are ordered substring first, then the text searched: `POS('b' IN name)` and
    // `POS('b', name)` both give Pos('b', name).
    if (IsKind(TK::tktComma) || IsWord(rwIN)) Next();
    else TokenExpected(30080, ",' or 'IN");
    NodePtr text = StringExpression();
    if (!text) ArgumentExpected(30081, "POS");
    node->AddChild(std::move(text));
    Expect(TK::tktRightParenthesis, 30082, ")");
    return node;
  }

  NodePtr LengthCall() {
    Next();
    Expect(TK::tktLeftParenthesis, 30083, "(");
    NodePtr text = StringExpression();
    if (!text) ArgumentExpected(30085, "LENGTH");
    Expect(TK::tktRightParenthesis, 30084, ")");
    // The result is a string-function node of kind Length over a single child.
    return Unary(OP::Length, std::move(text), true);
  }

  NodePtr LastAutoIncCall() {
    Next();
    Expect(TK::tktLeftParenthesis, 30086, "(");
    auto node = std::make_unique<TTarnexExprNodeSystem>();
    // An optional MEMORY word before the table name sets the node's own in-memory flag. The table
    // and column names are taken from whatever tokens stand there, without checking their kind.
    if (IsWord(rwMEMORY)) {
      node->InMemory = true;
      Next();
    }
    node->TableName = Cur().Text;
    Next();
    Expect(TK::tktComma, 30334, ",");
    node->ColumnName = Cur().Text;
    Next();
    Expect(TK::tktRightParenthesis, 30089, ")");
    // The node is opened here, during parsing, with the owning expression's context, so the table
    // is reached before any row is evaluated.
    node->Open(E_.QueryContext, E_.DatabaseName, E_.SessionName, E_.InMemory);
    return node;
  }

  NodePtr DateFunction() {
    OP op = OP::None;
    // SYSDATE, NOW and CURRENT_TIMESTAMP all give the same SysDate node.
    if (IsWord(rwSYSDATE) || IsWord(rwNOW) || IsWord(rwCURRENT_TIMESTAMP)) op = OP::SysDate;
    else if (IsWord(rwCURRENT_DATE)) op = OP::CurrentDate;
    else if (IsWord(rwCURRENT_TIME)) op = OP::CurrentTime;
    else if (IsWord(rwTODATE)) return ToDateCall();
    else if (IsWord(rwTOSTRING)) return ToStringCall();
    else return nullptr;
    Next();
    return std::make_unique<TTarnexExprNodeDateFunction>(op);
  }

  NodePtr ToDateCall() {
    Next();
    Expect(TK::tktLeftParenthesis, 30105, "(");
    auto node = std::make_unique<TTarnexExprNodeDateFunction>(OP::ToDate);
    NodePtr text = StringExpression();
    if (!text) ArgumentExpected(30107, "ToDate");
    node->AddChild(std::move(text));
    Expect(TK::tktComma, 30108, ",");
    // The format has to be a quoted string literal. A parameter or an expression raises 30109.
    if (!IsKind(TK::tktQuotedString))
      FoundError(30109, TarnexConsts::SDateFormatExpected);
    node->SetDateFormat(Cur().Text);
    Next();
    Expect(TK::tktRightParenthesis, 30106, ")");
    return node;
  }

  NodePtr ToStringCall() {
    Next();
    Expect(TK::tktLeftParenthesis, 30093, "(");
    auto node = std::make_unique<TTarnexExprNodeDateFunction>(OP::ToString);
    // The argument is any value, not only a date, and the format that follows must again be a
    // quoted literal. Either a comma or FROM may separate the two.
    NodePtr value = Value();
    if (!value) ArgumentExpected(30094, "TOSTRING");
    node->AddChild(std::move(value));
    if (IsKind(TK::tktComma) || IsWord(rwFROM)) Next();
    else TokenExpected(30095, ",");
    if (!IsKind(TK::tktQuotedString))
      FoundError(30096, TarnexConsts::SDateFormatExpected);
    node->SetDateFormat(Cur().Text);
    Next();
    Expect(TK::tktRightParenthesis, 30097, ")");
    return node;
  }

  NodePtr ToBlobCall() {
    if (!IsWord(rwTOBLOB)) return nullptr;
    Next();
    Expect(TK::tktLeftParenthesis, 11345, "(");
    if (!IsKind(TK::tktQuotedString))
      FoundError(11346, "Const BLOB value as quoted string expected, but '%s' found at line %d, column %d");
    auto node = std::make_unique<TTarnexExprNodeBLOBFunction>();
    const std::string text = Cur().Text;
    // With no second argument the text is decoded as MIME64. HEX selects format 1, and any other
    // word raises 11347.
    uint8_t format = 0;  // MIME64
    Next();
    if (IsKind(TK::tktComma)) {
      Next();
      if (IsWord(rwHEX)) format = 1;
      else if (!IsWord(rwMIME64)) FoundError(11347, "BLOB value format expected, but '%s' found at line %d, column %d");
      Next();
    }
    Expect(TK::tktRightParenthesis, 11348, ")");
    // Decoding happens only after the closing ")" has been checked, so a badly formed call fails
    // before any decoding work.
    node->Decode(text, format);
    return node;
  }

  NodePtr CastCall() {
    const int32_t start = Pos();
    Next();
    // Without "(", or at 857 without AS or a comma after the value, CAST backs out to its start
    // quietly. An unknown target type, on the other hand, raises 30077.
    if (!IsKind(TK::tktLeftParenthesis)) return Fail(start);
    Next();
    NodePtr value = Value();
    if (!value || !(IsWord(rwAS) || IsKind(TK::tktComma))) return Fail(start);
    Next();
    const std::string typeName = Cur().Text;
    TTarnexFieldType target = SQLTypeNameToFieldType(typeName);
    if (!IsPossibleCastTarget(target))
      throw ETarnexException(30077, "Cannot convert an expression to specified type: '%s'", {UpperCase(typeName)});
    Next();
    if (target == TTarnexFieldType::Double && IsWord(rwPRECISION)) Next();  // DOUBLE PRECISION
    // In `CAST(x AS NUMERIC(10, 2))` the integers and commas are skipped without checking, and the
    // inner ")" is consumed here. The Expect below then closes the CAST.
    if (IsDecimalTypeSynonym(typeName) && IsKind(TK::tktLeftParenthesis)) {  // NUMERIC(p, s): a DOUBLE
      Next();
      while (IsKind(TK::tktInt) || IsKind(TK::tktComma)) Next();
      Expect(TK::tktRightParenthesis, 30076, ")");
    }
    Expect(TK::tktRightParenthesis, 30076, ")");
    auto node = std::make_unique<TTarnexExprNodeCast>();
    node->TargetType = target;
    node->AddChild(std::move(value));
    return node;
  }

  NodePtr AggregateCall() {
    OP op;
    const char* name;
    // This is reached only after PrimaryValue has matched one of the five words, so anything that
    // is not SUM, AVG, MIN or MAX is COUNT.
    if (IsWord(rwSUM)) op = OP::Sum, name = "SUM";
    else if (IsWord(rwAVG)) op = OP::Avg, name = "AVG";
    else if (IsWord(rwMIN)) op = OP::Min, name = "MIN";
    else if (IsWord(rwMAX)) op = OP::Max, name = "MAX";
    else op = OP::Count, name = "COUNT";
    Next();
    bool distinct = false;
    if (IsWord(rwDISTINCT)) {
      distinct = true;
      Next();
    }
    Expect(TK::tktLeftParenthesis, 30074, "(");
    // `COUNT(*)` gives a CountAll node with no child, keeping a DISTINCT that came before the "(".
    // The inner DISTINCT form below is checked only for calls with an argument.
    if (op == OP::Count && IsOp("*")) {
      Next();
      Expect(TK::tktRightParenthesis, 30073, ")");
      auto node = std::make_unique<TTarnexExprNodeAggregated>(OP::CountAll);
      node->Distinct = distinct;
      return node;
    }
    // DISTINCT is accepted both before and after the "(": `COUNT DISTINCT (x)` and `COUNT(DISTINCT
    // x)` give the same node.
    if (IsWord(rwDISTINCT)) {
      distinct = true;
      Next();
    }
    NodePtr argument = Value();
    if (!argument) ArgumentExpected(30102, name);
    Expect(TK::tktRightParenthesis, 30075, ")");
    auto node = std::make_unique<TTarnexExprNodeAggregated>(op);
    node->Distinct = distinct;
    node->AddChild(std::move(argument));
    return node;
  }

  // --- node building ---

  NodePtr Fail(int32_t start) {
    // This returns NodePtr so a rule can back out with `return Fail(start)` in one step. Whatever
    // the rule had built is freed when its local pointers go out of scope.
    Restore(start);
    return nullptr;
  }

  NodePtr BooleanConstant() {
    auto c = std::make_unique<TTarnexExprNodeConst>();
    c->Value.Clear(DT::Boolean);
    // This is called only while standing on TRUE or FALSE, so testing for TRUE alone decides the
    // value.
    c->Value.SetAsBoolean(IsWord(rwTRUE));
    Next();
    return c;
  }

  static NodePtr Unary(OP op, NodePtr child, bool stringFunction = false) {
    NodePtr node;
    // Unary conditions (Not, IsNull, IsNotNull) get a Boolean node, and the string forms (Upper,
    // Length and the rest) a string-function node. Binary makes the same choice between Boolean
    // and arithmetic nodes.
    if (stringFunction) node = std::make_unique<TTarnexExprNodeStringFunction>(op);
    else node = std::make_unique<TTarnexExprNodeBoolean>(op);
    node->AddChild(std::move(child));
    return node;
  }

  static NodePtr Binary(OP op, NodePtr left, NodePtr right, bool arithmetic = false) {
    NodePtr node;
    if (arithmetic) node = std::make_unique<TTarnexExprNodeArithmetic>(op);
    else node = std::make_unique<TTarnexExprNodeBoolean>(op);
    node->AddChild(std::move(left));
    node->AddChild(std::move(right));
    return node;
  }

  // A comparison with the expression's options; with the partial option a string constant
  // ending in '*' loses it and makes the comparison partial.
  NodePtr Comparison(OP op, NodePtr left, NodePtr right) {
    auto node = std::make_unique<TTarnexExprNodeComparison>(op);
    // The options are copied from the owning expression when the node is built, so each comparison
    // keeps the options that were in force at parse time.
    node->CaseInsensitive = E_.CaseInsensitive_;
    node->NullMode = E_.NullMode_;
    if (E_.Partial_) {
      // Both sides are checked. With the partial option, `name = 'Smi*'` leaves the constant as
      // 'Smi' and marks the comparison partial, while null text, empty text and text not ending in
      // '*' are left as they are.
      for (TTarnexExprNode* side : {left.get(), right.get()}) {
        auto* c = dynamic_cast<TTarnexExprNodeConst*>(side);
        if (c == nullptr || !c->Value.IsText() || c->Value.IsNull()) continue;
        // Wide text is trimmed through the u16string form and narrow text through std::string, so
        // the constant keeps its own kind of text.
        if (c->Value.IsWideText()) {
          std::u16string text = c->Value.AsWideString();
          if (text.empty() || text.back() != u'*') continue;
          text.pop_back();
          c->Value.SetAsWideString(text);
        } else {
          std::string text = c->Value.AsString();
          if (text.empty() || text.back() != '*') continue;
          text.pop_back();
          c->Value.SetAsString(text);
        }
        node->Partial = true;
      }
    }
    node->AddChild(std::move(left));
    node->AddChild(std::move(right));
    return node;
  }

  // The owning expression supplies the comparison options and the query context that subqueries
  // and LASTAUTOINC take.
  TTarnexExpression& E_;
  TTarnexLexer& L_;
  // This is filled once in the constructor and returned by Cur and Peek for any position outside
  // the tokens.
  TToken None_;                   // the tktNone token past the end (carries the end position)
  int32_t Depth_ = 0;             // current nesting of conditions and values
  int64_t PrimaryValues_ = 0;     // primary values tried so far
  // One byte per token position, set only by Value and never cleared during a parse.
  std::vector<uint8_t> Failed_;   // token numbers where a value is known not to parse
};

// ---------------------------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------------------------

void TTarnexExpression::ParseFilter(TTarnexExprFieldSource* cursor, const std::string& text, bool caseInsensitive,
                                    bool partial) {
  // The filter gets its own lexer over text. An empty text, with no command to read, raises 30119.
  TTarnexLexer lexer(text, nullptr);
  if (!lexer.GetNextCommand()) throw ETarnexException(30119, TarnexConsts::SBlankSQLCommand);
  CaseInsensitive_ = caseInsensitive;
  Partial_ = partial;
  // A filter always parses with SQL null handling and with the case and partial options given
  // here, whatever the expression held before.
  NullMode_ = TTarnexNullMode::SQLNull;
  Root_.reset();
  // Lexer_ points at the local lexer only while parsing and is cleared on both the normal and the
  // exception path, so it never outlives the lexer.
  Lexer_ = &lexer;
  try {
    TParser parser(*this, lexer);
    NodePtr root = parser.Checked(parser.SearchCondition());
    // A filter must use up the whole command. Any token left over raises 30063 with that token's
    // text and position.
    if (!parser.AtEnd()) {
      const TToken& t = parser.Cur();
      throw ETarnexException(30063, TarnexConsts::SUnexpectedToken,
                             {t.Text, t.LineNum, t.ColumnNum});
    }
    lexer.GetCurrentToken(CurrentToken_);
    // Root_ is assigned only after every check has passed, so after an error the expression has no
    // tree.
    Root_ = std::move(root);
  } catch (...) {
    Lexer_ = nullptr;
    throw;
  }
  Lexer_ = nullptr;
  // Binding comes after Lexer_ is cleared and after the top-level AND is flattened, so it works on
  // the final tree.
  FlattenRootAnd();
  BindToCursor(cursor);
}

void TTarnexExpression::ParseCondition(TTarnexLexer& lexer) {
  TToken t;
  // Standing at the end of the tokens raises 30118 with the end position.
  if (!lexer.GetCurrentToken(t))
    throw ETarnexException(30118, TarnexConsts::SUnexpectedEnd, {t.LineNum, t.ColumnNum});
  Root_.reset();
  Lexer_ = &lexer;
  try {
    TParser parser(*this, lexer);
    // Unlike ParseFilter, this does not require the condition to use up the tokens. The caller's
    // lexer is left on the first token after the condition, and the case, partial and null options
    // are whatever the expression already holds.
    Root_ = parser.Checked(parser.SearchCondition());
    lexer.GetCurrentToken(CurrentToken_);
  } catch (...) {
    Lexer_ = nullptr;
    throw;
  }
  Lexer_ = nullptr;
  FlattenRootAnd();
  // Binding happens here only if a cursor was set earlier. Otherwise the tree stays unbound.
  if (Cursor_ != nullptr) BindToCursor(Cursor_);
}

void TTarnexExpression::ParseValue(TTarnexLexer& lexer) {
  TToken t;
  if (!lexer.GetCurrentToken(t))
    throw ETarnexException(30136, TarnexConsts::SUnexpectedEnd, {t.LineNum, t.ColumnNum});
  Root_.reset();
  Lexer_ = &lexer;
  try {
    TParser parser(*this, lexer);
    // A value is parsed with Value instead of SearchCondition, and no AND flattening follows. A
    // missing start token raises 30136 instead of 30118.
    Root_ = parser.Checked(parser.Value());
    lexer.GetCurrentToken(CurrentToken_);
  } catch (...) {
    Lexer_ = nullptr;
    throw;
  }
  Lexer_ = nullptr;
  if (Cursor_ != nullptr) BindToCursor(Cursor_);
}
