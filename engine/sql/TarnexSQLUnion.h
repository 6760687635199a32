// A query: one SELECT or SELECTs combined with UNION, EXCEPT (also written MINUS) and
// INTERSECT, as a tree of query nodes, and the operator tree that executes it.
//
//   query   := term { (UNION | MINUS | EXCEPT) [ALL] [CORRESPONDING [BY ( name {, name} )]] term }
//   term    := primary { INTERSECT [ALL] [CORRESPONDING [BY ( ... )]] primary }
//   primary := ( query ) | select
// Operations nest to the left; INTERSECT binds tighter. Errors: 30194 "Token '%s' expected,
// but '%s' found at line %d, column %d" with "SELECT" where a primary is missing (also with
// ")" for an unclosed one); 30193 the same with "(" after CORRESPONDING BY; 30072
// "Expression is too complex at line %d, column %d" for queries nested deeper than 64 or more
// than 64 SELECTs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/TarnexRelationalAlgebraUnion.h"
#include "engine/sql/TarnexSQLSelect.h"

// One node of a query: a SELECT (a leaf), or an operation on two nodes.
struct TTarnexQueryExprNode {
  std::unique_ptr<TTarnexSQLSelect> Select;  // owned; the leaf's statement, nil for an operation
  TTarnexAOUnionKind Operation = TTarnexAOUnionKind::Union;
  std::unique_ptr<TTarnexQueryExprNode> Left;   // owned
  std::unique_ptr<TTarnexQueryExprNode> Right;  // owned
  bool All = false;
  bool Corresponding = false;
  bool HasCorrespondingBy = false;
  std::vector<std::string> CorrespondingBy;
};

class TTarnexSQLUnion : public TTarnexSQLCursorCommand {
public:
  // Parses the query at the lexer's current token; the first SELECT hands its INTO target to
  // this statement, which writes the whole query's result there.
  TTarnexSQLUnion(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);
  ~TTarnexSQLUnion() override;

  // Leaves build their SELECT's tree; operations a union operator over both sides.
  std::unique_ptr<TTarnexAO> BuildOperatorTree(const std::string& sessionName) override;

  std::unique_ptr<TTarnexQueryExprNode> Root;  // owned

private:
  std::unique_ptr<TTarnexQueryExprNode> ParseQuery(int32_t depth);
  std::unique_ptr<TTarnexQueryExprNode> ParseTerm(int32_t depth);
  std::unique_ptr<TTarnexQueryExprNode> ParsePrimary(int32_t depth);
  // [ALL] [CORRESPONDING [BY (...)]] after the operation's keyword, into node.
  void ParseOperationOptions(TTarnexQueryExprNode& node);
  std::unique_ptr<TTarnexAO> BuildNode(TTarnexQueryExprNode& node, const std::string& sessionName);

  int32_t Selects_ = 0;  // SELECTs parsed so far
};
