// Expressions on the relational operators' side: binding column references to an operator's
// columns, the tests that place a condition (applicable, join condition), and the moving of
// conditions into operators' filters and join keys.
#include "engine/sql/TarnexExpressions.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/rtl/Names.h"

namespace {

using OP = TTarnexExprOperator;

bool IsAndNode(const TTarnexExprNode* node) {
  // Both the AND operator and the Boolean node class are required, so only a real conjunction is
  // split into parts.
  return node != nullptr && node->Operator == OP::And && dynamic_cast<const TTarnexExprNodeBoolean*>(node) != nullptr;
}

// How many columns of op (nil: none) match the reference.
int32_t Matches(TTarnexExprOperatorSource* op, const TTarnexExprNodeField& field, bool mark,
                std::vector<int32_t>& columnNos) {
  // The list is cleared first so a caller never sees numbers left from an earlier lookup.
  columnNos.clear();
  if (op == nullptr) return 0;
  // References inside an aggregate are sought only among the operator's input columns.
  if (field.InAggregate) return op->FindInputColumns(field.FieldName, field.Qualifier, mark, columnNos);
  const int32_t matches = op->FindColumns(field.FieldName, field.Qualifier, mark, columnNos);
  // Zero or one match is final; only an ambiguous result gets the input-column check below.
  if (matches <= 1) return matches;
  // A select-list value named like a column it reads (`-x as x`) does not hide that column
  // from a condition: the column alone is the match then.
  std::vector<int32_t> inputColumns;
  // When the input columns do not give exactly one match, the original ambiguous count is
  // returned.
  if (op->FindInputColumns(field.FieldName, field.Qualifier, mark, inputColumns) != 1) return matches;
  columnNos = std::move(inputColumns);
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Nodes
// ---------------------------------------------------------------------------------------------

void TTarnexExprNodeField::BindToOperator(TTarnexExprOperatorSource* op) {
  std::vector<int32_t> columnNos;
  // Binding needs exactly one matching column; otherwise it raises 30197 with the reference
  // written as "Qualifier.FieldName".
  if (Matches(op, *this, true, columnNos) != 1 || columnNos.size() != 1)
    throw ETarnexException(30197, TarnexConsts::SFieldNotFound, {Qualifier + "." + FieldName});
  TTarnexExprColumnInfo info;
  op->GetColumnInfo(columnNos[0], info);
  FieldNo = columnNos[0];
  FieldType = info.FieldType;
  DataType = info.DataType;
  Size = info.Size;
  Precision = info.Precision;
  OperatorSource = op;
  // Clearing the other sources makes the operator the node's only column provider from now on.
  Source = nullptr;
  FieldDefs = nullptr;
  // The value is reset to the bound column's data type.
  Value.Clear(DataType);
}

bool TTarnexExprNodeField::IsApplicable(TTarnexExprOperatorSource* op) {
  std::vector<int32_t> columnNos;
  // The placement test does not mark columns, unlike binding.
  return Matches(op, *this, false, columnNos) == 1;
}

void TTarnexExprNodeField::ReplacePseudonyms(const std::vector<TTarnexExprPseudonym>& selectList) {
  // Qualified references are never treated as select-list aliases.
  if (!Qualifier.empty()) return;
  for (const TTarnexExprPseudonym& item : selectList) {
    // The first item whose non-empty alias matches wins, and the reference takes that item's
    // column and qualifier.
    if (!item.Pseudonym.empty() && SameName(item.Pseudonym, FieldName)) {
      FieldName = item.ColumnName;
      Qualifier = item.Qualifier;
      return;
    }
  }
}

bool TTarnexExprNodeComparison::IsJoinCondition(TTarnexExprOperatorSource* left, TTarnexExprOperatorSource* right) {
  // Only an equality between two plain column references can be a join key.
  if (Operator != OP::Equal || Children.size() != 2) return false;
  auto* first = dynamic_cast<TTarnexExprNodeField*>(Children[0].get());
  auto* second = dynamic_cast<TTarnexExprNodeField*>(Children[1].get());
  if (first == nullptr || second == nullptr) return false;
  // The side each operand is found on: 0 left, 1 right, -1 nowhere.
  auto sideOf = [&](TTarnexExprNodeField& field, int32_t ambiguousCode) {
    std::vector<int32_t> columnNos;
    const int32_t inLeft = Matches(left, field, true, columnNos);
    const int32_t inRight = Matches(right, field, true, columnNos);
    // A name found more than once across both inputs raises an error, 10404 for the first operand
    // and 10405 for the second.
    if (inLeft + inRight > 1)
      throw ETarnexException(ambiguousCode, "Ambiguous field reference to '%s'", {field.FieldName});
    if (inLeft == 1) return 0;
    return inRight == 1 ? 1 : -1;
  };
  const int32_t firstSide = sideOf(*first, 10404);
  const int32_t secondSide = sideOf(*second, 10405);
  // This is true only when one operand is on each side, in either order.
  return firstSide >= 0 && secondSide >= 0 && firstSide != secondSide;
}

// ---------------------------------------------------------------------------------------------
// Expression
// ---------------------------------------------------------------------------------------------

std::unique_ptr<TTarnexExpression> TTarnexExpression::WithRoot(std::unique_ptr<TTarnexExprNode> root) const {
  // The new expression takes this one's settings and parameters but no operator or cursor, so it
  // is unbound until bound again.
  auto expression = std::make_unique<TTarnexExpression>();
  expression->CaseInsensitive_ = CaseInsensitive_;
  expression->Partial_ = Partial_;
  expression->NullMode_ = NullMode_;
  expression->DatabaseName = DatabaseName;
  expression->SessionName = SessionName;
  expression->InMemory = InMemory;
  expression->Params = Params;
  expression->QueryContext = QueryContext;
  expression->Root_ = std::move(root);
  return expression;
}

void TTarnexExpression::BindToOperator(TTarnexExprOperatorSource* op) {
  // The tree is bound before the operator is recorded, and Prepare runs only after every reference
  // is bound.
  if (Root_) Root_->BindToOperator(op);
  Operator_ = op;
  Cursor_ = nullptr;
  if (Root_) Root_->Prepare();
}

void TTarnexExpression::DistributeOverOperator(TTarnexExprOperatorSource* op, bool forHaving) {
  if (!Root_ || op == nullptr) return;
  if (!forHaving) {
    const TTarnexExprJoinKind kind = op->JoinKind();
    // The inputs are visited first so conditions settle as low as possible; the left input is
    // skipped for RIGHT and FULL joins, and the right input for LEFT and FULL joins.
    if (kind != TTarnexExprJoinKind::Right && kind != TTarnexExprJoinKind::Full)
      DistributeOverOperator(op->LeftInput(), false);
    if (kind != TTarnexExprJoinKind::Left && kind != TTarnexExprJoinKind::Full)
      DistributeOverOperator(op->RightInput(), false);
    // The inputs may have taken the whole condition.
    if (!Root_) return;
  }
  // The parts that fit op, in order.
  std::vector<std::unique_ptr<TTarnexExprNode>> taken;
  if (IsAndNode(Root_.get())) {
    auto& children = Root_->Children;
    // The index advances only when nothing is erased, so the part that moves into position i is
    // tested next.
    for (size_t i = 0; i < children.size();) {
      if (children[i]->IsApplicable(op)) {
        taken.push_back(std::move(children[i]));
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    // An AND whose parts have all been taken is removed entirely.
    if (children.empty()) Root_.reset();
  } else if (Root_->IsApplicable(op)) {
    taken.push_back(std::move(Root_));
  }
  if (taken.empty()) return;
  std::unique_ptr<TTarnexExprNode> part;
  // A single part moves as it is; several are joined under a new AND in their original order.
  if (taken.size() == 1) {
    part = std::move(taken[0]);
  } else {
    part = std::make_unique<TTarnexExprNodeBoolean>(OP::And);
    for (auto& node : taken) part->AddChild(std::move(node));
  }
  if (TTarnexExpression* filter = op->Filter()) {
    // An existing filter gets the part appended and is flattened so nested ANDs merge; otherwise a
    // new filter carries this expression's settings.
    filter->AddComparison(std::move(part));
    filter->FlattenRootAnd();
  } else {
    op->SetFilter(WithRoot(std::move(part)));
  }
}

void TTarnexExpression::ReplacePseudonyms(const std::vector<TTarnexExprPseudonym>& selectList) {
  if (Root_) Root_->ReplacePseudonyms(selectList);
}

int32_t TTarnexExpression::ExtractJoinKeys(TTarnexExprOperatorSource* left, TTarnexExprOperatorSource* right,
                                           std::vector<TTarnexExprColumnRef>& firstColumns,
                                           std::vector<TTarnexExprColumnRef>& secondColumns) {
  // The return value is the number of key pairs appended; each pair takes the same index in both
  // lists.
  if (!Root_) return 0;
  auto take = [&](TTarnexExprNode& comparison) {
    // The static casts rely on IsJoinCondition having checked that both children are column
    // references.
    const auto& first = static_cast<const TTarnexExprNodeField&>(*comparison.Child(0));
    const auto& second = static_cast<const TTarnexExprNodeField&>(*comparison.Child(1));
    // firstColumns gets the comparison's first operand whichever input it was found in, so the
    // lists follow operand order, not left and right.
    firstColumns.push_back({first.Qualifier, first.FieldName});
    secondColumns.push_back({second.Qualifier, second.FieldName});
  };
  if (!IsAndNode(Root_.get())) {
    if (!Root_->IsJoinCondition(left, right)) return 0;
    take(*Root_);
    // A root that is itself the single key is consumed.
    Root_.reset();
    return 1;
  }
  int32_t count = 0;
  auto& children = Root_->Children;
  for (size_t i = 0; i < children.size();) {
    if (children[i]->IsJoinCondition(left, right)) {
      take(*children[i]);
      children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
      ++count;
    } else {
      ++i;
    }
  }
  // When every conjunct was a key, the condition is gone.
  if (children.empty()) Root_.reset();
  return count;
}
