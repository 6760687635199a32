// Queries: SELECTs combined by UNION, EXCEPT and INTERSECT.
#include "engine/sql/TarnexSQLUnion.h"

#include "engine/storage/TarnexExcept.h"

namespace {

// Each parenthesized query adds one to the depth that ParsePrimary checks against this limit. The
// top level is 0, so "((select ...))" reaches depth 2, and a primary parsed at depth 64 raises
// TooComplex.
constexpr int32_t MaxQueryDepth = 64;  // nesting of parenthesized queries
constexpr int32_t MaxSelects = 64;     // SELECTs of one query

}  // namespace

TTarnexSQLUnion::TTarnexSQLUnion(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner)
    : TTarnexSQLCursorCommand(lexer, owner) {
  // Every operation node built by ParseQuery and ParseTerm gets a Left, so the loop below ends at
  // the leftmost SELECT. For "(A UNION B) EXCEPT C" that SELECT is A.
  Root = ParseQuery(0);
  // The first SELECT's INTO receives the whole query's result (the INTO of a later one would
  // be its own rows only, which the query does not produce; it is ignored as before).
  const TTarnexQueryExprNode* first = Root.get();
  while (first->Select == nullptr) first = first->Left.get();
  IntoDatabaseName = first->Select->IntoDatabaseName;
  IntoTableName = first->Select->IntoTableName;
  IntoInMemory = first->Select->IntoInMemory;
}

TTarnexSQLUnion::~TTarnexSQLUnion() = default;

// Lowest precedence, grouped to the left. "A UNION B EXCEPT C" becomes Except(Union(A, B), C), and
// MINUS yields the same Except node as EXCEPT.
std::unique_ptr<TTarnexQueryExprNode> TTarnexSQLUnion::ParseQuery(int32_t depth) {
  std::unique_ptr<TTarnexQueryExprNode> left = ParseTerm(depth);
  while (IsWord(rwUNION) || IsWord(rwMINUS) || IsWord(rwEXCEPT)) {
    auto node = std::make_unique<TTarnexQueryExprNode>();
    node->Operation = IsWord(rwUNION) ? TTarnexAOUnionKind::Union : TTarnexAOUnionKind::Except;
    NextToken();
    ParseOperationOptions(*node);
    node->Left = std::move(left);
    node->Right = ParseTerm(depth);
    left = std::move(node);
  }
  return left;
}

// Each operand of the UNION/EXCEPT loop is a whole term, so "A UNION B INTERSECT C" becomes
// Union(A, Intersect(B, C)).
std::unique_ptr<TTarnexQueryExprNode> TTarnexSQLUnion::ParseTerm(int32_t depth) {
  std::unique_ptr<TTarnexQueryExprNode> left = ParsePrimary(depth);
  while (IsWord(rwINTERSECT)) {
    auto node = std::make_unique<TTarnexQueryExprNode>();
    node->Operation = TTarnexAOUnionKind::Intersect;
    NextToken();
    ParseOperationOptions(*node);
    node->Left = std::move(left);
    node->Right = ParsePrimary(depth);
    left = std::move(node);
  }
  return left;
}

std::unique_ptr<TTarnexQueryExprNode> TTarnexSQLUnion::ParsePrimary(int32_t depth) {
  if (depth >= MaxQueryDepth) TooComplex();
  if (IsKind(TTokenType::tktLeftParenthesis)) {
    NextToken();
    std::unique_ptr<TTarnexQueryExprNode> inner = ParseQuery(depth + 1);
    if (!IsKind(TTokenType::tktRightParenthesis)) TokenExpected(30194, ")");
    NextToken();
    return inner;
  }
  if (!IsWord(rwSELECT)) TokenExpected(30194, "SELECT");
  // Selects_ is never reset, so the count covers every SELECT of the statement, nested ones
  // included. The 65th SELECT raises TooComplex.
  if (++Selects_ > MaxSelects) TooComplex();
  auto leaf = std::make_unique<TTarnexQueryExprNode>();
  leaf->Select = std::make_unique<TTarnexSQLSelect>(Lexer, Owner_);
  // Each SELECT takes the query's RequestLive before its operator tree is built.
  leaf->Select->RequestLive = RequestLive;
  Current();
  return leaf;
}

// The names after BY are collected while each is followed by a comma. The list ends at the first
// non-name or at a name with no comma after it.
void TTarnexSQLUnion::ParseOperationOptions(TTarnexQueryExprNode& node) {
  if (IsWord(rwALL)) {
    node.All = true;
    NextToken();
  }
  if (!IsWord(rwCORRESPONDING)) return;
  node.Corresponding = true;
  NextToken();
  if (!IsWord(rwBY)) return;
  node.HasCorrespondingBy = true;
  NextToken();
  if (!IsKind(TTokenType::tktLeftParenthesis)) TokenExpected(30193, "(");
  NextToken();
  while (IsName()) {
    node.CorrespondingBy.push_back(CurrentToken.Text);
    NextToken();
    if (!IsKind(TTokenType::tktComma)) break;
    NextToken();
  }
  if (IsKind(TTokenType::tktRightParenthesis)) NextToken();
}

std::unique_ptr<TTarnexAO> TTarnexSQLUnion::BuildOperatorTree(const std::string& sessionName) {
  return BuildNode(*Root, sessionName);
}

std::unique_ptr<TTarnexAO> TTarnexSQLUnion::BuildNode(TTarnexQueryExprNode& node, const std::string& sessionName) {
  // Leaves delegate to their SELECT. An operation builds its left subtree before its right one, so
  // operators are created in query order.
  if (node.Select != nullptr) return node.Select->BuildOperatorTree(sessionName);
  std::unique_ptr<TTarnexAO> left = BuildNode(*node.Left, sessionName);
  std::unique_ptr<TTarnexAO> right = BuildNode(*node.Right, sessionName);
  auto combined = std::make_unique<TTarnexAOUnion>(std::move(left), std::move(right), node.Operation,
                                                   node.Corresponding, node.HasCorrespondingBy,
                                                   node.CorrespondingBy, !node.All);
  // Every combined operator gets the owner's progress, not only the root.
  combined->SetProgress(Owner_.Progress);
  return combined;
}
