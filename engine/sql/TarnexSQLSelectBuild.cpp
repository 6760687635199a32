// The SELECT statement's operator tree.
#include <algorithm>

#include "engine/access/TarnexTypesRoutines.h"
#include "engine/sql/TarnexRelationalAlgebra.h"
#include "engine/sql/TarnexRelationalAlgebraGroupBy.h"
#include "engine/sql/TarnexRelationalAlgebraJoin.h"
#include "engine/sql/TarnexRelationalAlgebraTable.h"
#include "engine/sql/TarnexRelationalAlgebraTopRowCount.h"
#include "engine/sql/TarnexSQLSelect.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/rtl/Names.h"

namespace {

[[noreturn]] void RaiseNotApplicable() { throw ETarnexException(30144, "Search condition is not applicable"); }

// The qualifier that names the one column `name` of side (a table or a join) among both sides
// of a USING join: its table's alias, else its table's name; "" when side has no such column
// or several (the join then reports it).
std::string UsingQualifier(TTarnexAO& side, const std::string& name) {
  std::vector<int32_t> found;
  if (side.FindColumns(name, "", false, found) != 1) return std::string();
  const TTarnexFieldLink& link = side.Columns[static_cast<size_t>(found.front())];
  return link.Alias.empty() ? link.TableName : link.Alias;
}

// The selected column of top that the select list names name by a pseudonym (a display name
// other than its own name); -1 when none.
int32_t SelectedByPseudonym(const TTarnexAO& top, const std::string& name) {
  for (int32_t c : top.SelectedColumns()) {
    const TTarnexFieldLink& link = top.Columns[static_cast<size_t>(c)];
    if (SameName(link.DisplayName, name) && !SameName(link.Name, name)) return c;
  }
  for (int32_t c : top.SelectedColumns()) {  // a computed column is named by its pseudonym
    const TTarnexFieldLink& link = top.Columns[static_cast<size_t>(c)];
    if (link.IsExpression && SameName(link.Name, name)) return c;
  }
  return -1;
}

}  // namespace

bool TTarnexSQLSelect::NeedsAggregation() const {
  if (!GroupBy.empty()) return true;
  if (AllColumns) return false;
  return std::any_of(SelectList.begin(), SelectList.end(), [](const TTarnexSelectListItem& item) {
    return item.IsExpression && item.Expression != nullptr && item.Expression->IsAggregated();
  });
}

std::unique_ptr<TTarnexAO> TTarnexSQLSelect::BuildReference(TTarnexTableReference& reference,
                                                            const std::string& sessionName) {
  if (!reference.IsJoin)
    return std::make_unique<TTarnexAOTable>(reference.DatabaseName.empty() ? Owner_.DatabaseName : reference.DatabaseName,
                                            reference.Password, RequestLive, reference.InMemory, reference.Alias,
                                            reference.TableName, sessionName);
  std::unique_ptr<TTarnexAO> left = BuildReference(*reference.Left, sessionName);
  std::unique_ptr<TTarnexAO> right = BuildReference(*reference.Right, sessionName);
  // An outer join keeps the rows of its preserved side whatever WHERE says of the other side,
  // so only ON gives its keys, and what ON says beyond them decides matches, not rows.
  const bool outer = reference.JoinKind == TTarnexExprJoinKind::Left ||
                     reference.JoinKind == TTarnexExprJoinKind::Right || reference.JoinKind == TTarnexExprJoinKind::Full;
  std::vector<TTarnexExprColumnRef> first, second;
  if (reference.JoinKind != TTarnexExprJoinKind::Cross && !reference.Natural) {
    if (!reference.Using.empty()) {
      for (const std::string& name : reference.Using) {
        first.push_back({UsingQualifier(*left, name), name});
        second.push_back({UsingQualifier(*right, name), name});
      }
    } else {
      if (reference.OnCondition != nullptr) reference.OnCondition->ExtractJoinKeys(left.get(), right.get(), first, second);
      if (Where != nullptr && !outer) Where->ExtractJoinKeys(left.get(), right.get(), first, second);
    }
  }
  auto join = std::make_unique<TTarnexAOJoin>(std::move(left), std::move(right), reference.JoinKind,
                                              reference.Natural, first, second);
  if (outer) {
    join->SetMatchCondition(std::move(reference.OnCondition));
  } else if (reference.OnCondition != nullptr) {
    reference.OnCondition->DistributeOverOperator(join.get(), false);
    if (!reference.OnCondition->IsEmpty()) RaiseNotApplicable();
  }
  return join;
}

std::unique_ptr<TTarnexAO> TTarnexSQLSelect::BuildOperatorTree(const std::string& sessionName) {
  if (Built_) throw ETarnexException(30087, TarnexConsts::SNotSupported);
  Built_ = true;
  // 1. The input: one table, or the FROM references joined left to right.
  std::unique_ptr<TTarnexAO> top = BuildReference(*From.front(), sessionName);
  for (size_t i = 1; i < From.size(); ++i) {
    std::unique_ptr<TTarnexAO> right = BuildReference(*From[i], sessionName);
    std::vector<TTarnexExprColumnRef> first, second;
    if (Where != nullptr) Where->ExtractJoinKeys(top.get(), right.get(), first, second);
    const TTarnexExprJoinKind kind = first.empty() ? TTarnexExprJoinKind::Cross : TTarnexExprJoinKind::Inner;
    top = std::make_unique<TTarnexAOJoin>(std::move(top), std::move(right), kind, false, first, second);
  }
  // 2 and 3. Aggregation, decided before the WHERE condition is taken apart.
  const bool aggregation = NeedsAggregation();
  // 4. WHERE over the tree.
  if (Where != nullptr) Where->DistributeOverOperator(top.get(), false);
  // 5. The group-by operator.
  if (aggregation) top = std::make_unique<TTarnexAOGroupBy>(std::move(top), GroupBy);
  // 6. TOP.
  if (TopRowCount >= 0) {
    if (top->IsTableOperator()) top = std::make_unique<TTarnexAOSQLTopRowCount>(std::move(top));
    top->SetLimits(FirstRowNo >= 0 ? FirstRowNo : 1, TopRowCount);
  }
  // 7. The select list and DISTINCT.
  std::vector<TTarnexSelectListItem> none;
  top->SetSelectList(AllColumns ? none : SelectList, Distinct);
  // 8. HAVING over the top operator only; a part that fits no column of it is refused rather
  // than left out, which would return groups the condition excludes.
  if (aggregation && Having != nullptr) {
    Having->DistributeOverOperator(top.get(), true);
    if (!Having->IsEmpty()) RaiseNotApplicable();
  }
  // 9. ORDER BY, then LIMIT and OFFSET on the ordered result.
  ApplyOrder(*top);
  if (LimitCount >= 0 || LimitOffset >= 0) top->SetResultWindow(LimitOffset, LimitCount);
  // 10. Whatever of WHERE is left must fit the top operator.
  if (Where != nullptr) {
    Where->DistributeOverOperator(top.get(), false);
    if (!Where->IsEmpty()) RaiseNotApplicable();
  }
  top->SetProgress(Owner_.Progress);
  return top;
}

void TTarnexSQLSelect::ApplyOrder(TTarnexAO& top) const {
  if (OrderBy.empty() && OrderByIndex.empty()) return;
  const bool groupBy = dynamic_cast<const TTarnexAOGroupBy*>(&top) != nullptr;
  std::vector<int32_t> columns, found;
  std::vector<bool> descending, caseInsensitive;
  for (const TTarnexSortSpecification& sort : OrderBy) {
    std::string name = sort.ColumnName, qualifier = sort.Qualifier;
    if (sort.ColumnNumber >= 0) {
      // The n-th selected column itself (its name may be shared by another column).
      name = top.GetSelectedColumnName(sort.ColumnNumber);
      columns.push_back(top.SelectedColumns()[static_cast<size_t>(sort.ColumnNumber - 1)]);
    } else if (const int32_t selected = qualifier.empty() ? SelectedByPseudonym(top, name) : -1; selected >= 0) {
      columns.push_back(selected);  // a pseudonym names its selected column before any column
    } else {
      if (top.FindColumns(name, qualifier, !groupBy, found) == 0)
        throw ETarnexException(30195, TarnexConsts::SOrderByColumnNotFound, {name});
      columns.push_back(found.front());
    }
    descending.push_back(sort.Descending);
    caseInsensitive.push_back(sort.CaseInsensitive);
  }
  top.SetOrderColumns(columns, descending, caseInsensitive, true, OrderByIndex);
}
