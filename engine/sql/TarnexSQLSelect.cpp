// The SELECT statement's parse.
#include "engine/sql/TarnexSQLSelect.h"

#include <string>

#include "engine/sql/TarnexRelationalAlgebra.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/rtl/Names.h"

namespace {

// ParsePrimaryReference refuses at depth 64; each '(' adds one, starting from 0 at each FROM item,
// and the right side of a join keeps its left side's depth.
constexpr int32_t MaxReferenceDepth = 64;  // nesting of parenthesized references
// Counted in TableReferences_ across the whole SELECT, FROM items and join sides alike;
// parenthesis groups are not counted, only named tables.
constexpr int32_t MaxTableReferences = 64;  // table references of one SELECT

// value OUT: the integer literal text; false when it does not fit 64 bits.
bool IntegerValue(const std::string& text, int64_t& value) {
  try {
    size_t used = 0;
    // stoll skips leading whitespace and takes a sign; it throws invalid_argument when there are
    // no digits and out_of_range past 64 bits, both caught below.
    value = std::stoll(text, &used);
    // A partial parse is refused: "12x" stops with used 2 of 3 and gives false.
    return used == text.size();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

TTarnexSQLSelect::TTarnexSQLSelect(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner)
    : TTarnexSQLCursorCommand(lexer, owner) {
  // The parse runs in the constructor, so a constructed SELECT is fully parsed and a parse error
  // throws out of construction.
  Parse();
}

TTarnexSQLSelect::~TTarnexSQLSelect() = default;

std::vector<TTarnexExprPseudonym> TTarnexSQLSelect::Pseudonyms() const {
  std::vector<TTarnexExprPseudonym> pseudonyms;
  // Expression items and qualifier.* items are skipped, so the conditions' ReplacePseudonyms only
  // maps pseudonyms of plain columns.
  for (const TTarnexSelectListItem& item : SelectList)
    if (!item.IsExpression && !item.AllColumnsOfQualifier && !item.Pseudonym.empty())
      pseudonyms.push_back({item.Pseudonym, item.Qualifier, item.ColumnName});
  return pseudonyms;
}

void TTarnexSQLSelect::Parse() {
  // The lexer is already on the command's first token; anything but SELECT there is 30194.
  if (!IsWord(rwSELECT)) TokenExpected(30194, "SELECT");
  NextToken();
  // ALL is the default and only skipped; DISTINCT sets Distinct for the select-list step of the
  // build.
  if (IsWord(rwALL)) {
    NextToken();
  } else if (IsWord(rwDISTINCT)) {
    Distinct = true;
    NextToken();
  }
  if (IsWord(rwTOP)) ParseTop();
  ParseSelectList();
  // INTO is tried before FROM; an INTO after the FROM list is reported as 11337 below rather than
  // left as a trailing token.
  if (IsWord(rwINTO)) ParseInto();
  if (!IsWord(rwFROM)) TokenExpected(30184, "FROM");
  NextToken();
  ParseFromList();
  if (IsWord(rwINTO)) {
    const TToken& t = Current();
    throw ETarnexException(11337, "INTO clause should be before FROM, line %d, column %d", {t.LineNum, t.ColumnNum});
  }
  if (IsWord(rwWHERE)) {
    NextToken();
    Where = ParseSearchCondition();
  }
  if (IsWord(rwGROUP)) {
    NextToken();
    if (!IsWord(rwBY)) TokenExpected(30185, "BY");
    NextToken();
    ParseGroupBy();
  }
  if (IsWord(rwHAVING)) {
    NextToken();
    Having = ParseSearchCondition();
  }
  if (IsWord(rwORDER)) {
    NextToken();
    if (!IsWord(rwBY)) TokenExpected(30188, "BY");
    NextToken();
    ParseOrderBy();
  }
  // LIMIT is not reserved, so it is matched by its text, and only here, after ORDER BY.
  if (IsUnreservedWord("LIMIT")) ParseLimit();
}

bool TTarnexSQLSelect::IsUnreservedWord(const char* word) {
  const TToken& t = Current();
  // A plain word compared with SameName, so "limit" and "Limit" both match; quoted or bracketed
  // names are other token kinds and never match.
  return t.TokenType == TTokenType::tktString && SameName(t.Text, word);
}

void TTarnexSQLSelect::ParseLimit() {
  NextToken();
  // The count must be a tktInt token whose text fits int64; e.g. LIMIT 10 OFFSET 5 leaves
  // LimitCount 10 and LimitOffset 5.
  if (!IsKind(TTokenType::tktInt) || !IntegerValue(CurrentToken.Text, LimitCount))
    FoundError(30158, TarnexConsts::SIntegerExpected);
  NextToken();
  // OFFSET is only recognised right after the LIMIT count; without it LimitOffset stays -1.
  if (!IsUnreservedWord("OFFSET")) return;
  NextToken();
  if (!IsKind(TTokenType::tktInt) || !IntegerValue(CurrentToken.Text, LimitOffset))
    FoundError(30159, TarnexConsts::SIntegerExpected);
  NextToken();
}

// TOP n [, m]: n goes to TopRowCount and m to FirstRowNo, which the build replaces with 1 when it
// is -1.
void TTarnexSQLSelect::ParseTop() {
  NextToken();
  if (!IsKind(TTokenType::tktInt) || !IntegerValue(CurrentToken.Text, TopRowCount))
    FoundError(30158, TarnexConsts::SIntegerExpected);
  NextToken();
  if (IsKind(TTokenType::tktComma)) {
    NextToken();
    if (!IsKind(TTokenType::tktInt) || !IntegerValue(CurrentToken.Text, FirstRowNo))
      FoundError(30159, TarnexConsts::SIntegerExpected);
    NextToken();
  }
}

void TTarnexSQLSelect::ParseSelectList() {
  // A bare * makes the whole list AllColumns and ends it, so SELECT *, a fails at the comma with
  // 30184 because FROM is expected next.
  if (IsText("*")) {
    AllColumns = true;
    NextToken();
    return;
  }
  ParseSelectItem();
  while (IsKind(TTokenType::tktComma)) {
    NextToken();
    ParseSelectItem();
  }
}

void TTarnexSQLSelect::ParseSelectItem() {
  TTarnexSelectListItem item;
  // qualifier . *
  const TSQLCommand& command = Lexer.Command();
  const int32_t at = Lexer.GetCurrentTokenNo();
  // Lookahead on the raw token array for name '.' '*', where '*' arrives as a tktString with text
  // "*"; the at + 2 < TokenCount test keeps both indexes in range.
  if (IsName() && at + 2 < command.TokenCount && command.Tokens[static_cast<size_t>(at + 1)].TokenType == TTokenType::tktDot &&
      command.Tokens[static_cast<size_t>(at + 2)].TokenType == TTokenType::tktString &&
      command.Tokens[static_cast<size_t>(at + 2)].Text == "*") {
    item.Qualifier = CurrentToken.Text;
    item.AllColumnsOfQualifier = true;
    // Jumps past all three tokens by index; Current() then refreshes the current token for the new
    // position.
    Lexer.SetCurrentTokenNo(at + 3);
    Current();
    SelectList.push_back(std::move(item));
    return;
  }
  std::unique_ptr<TTarnexExpression> value = NewExpression();
  value->ParseValue(Lexer);
  // An empty value means the current token cannot start one, and the error is raised at that
  // token.
  if (value->IsEmpty()) FoundError(30160, "Expression expected, but '%s' found at line %d, column %d");
  // Reserved words are not these kinds, so a keyword such as FROM after an item is never taken as
  // its pseudonym.
  auto isPseudonymToken = [this] {
    const TTokenType kind = Current().TokenType;
    return kind == TTokenType::tktString || kind == TTokenType::tktQuotedString ||
           kind == TTokenType::tktBracketedString;
  };
  if (IsWord(rwAS)) {
    NextToken();
    if (!isPseudonymToken())
      FoundError(30162, "Field pseudonym expected, but '%s' found at line %d, column %d");
    item.Pseudonym = CurrentToken.Text;
    NextToken();
  } else if (isPseudonymToken()) {
    item.Pseudonym = CurrentToken.Text;
    NextToken();
  }
  // A plain column reference keeps only its qualifier and name and the expression object is
  // dropped; anything else is kept as an expression item.
  if (value->IsFieldReference()) {
    value->GetFieldName(item.Qualifier, item.ColumnName);
  } else {
    item.IsExpression = true;
    item.Expression = std::move(value);
  }
  SelectList.push_back(std::move(item));
}

void TTarnexSQLSelect::ParseInto() {
  NextToken();
  // INTO MEMORY t targets the MEMORY database; with a written database, INTO MEMORY db.t keeps db
  // while IntoInMemory stays set.
  if (IsWord(rwMEMORY)) {
    IntoInMemory = true;
    NextToken();
  }
  if (!IsName()) FoundError(30165, TarnexConsts::STableNameExpected);
  std::string first = CurrentToken.Text;
  NextToken();
  if (IsKind(TTokenType::tktDot)) {
    NextToken();
    if (!IsName()) FoundError(30166, TarnexConsts::STableNameExpected);
    IntoDatabaseName = first;
    IntoTableName = CurrentToken.Text;
    NextToken();
  } else {
    IntoDatabaseName = IntoInMemory ? std::string("MEMORY") : Owner_.DatabaseName;
    IntoTableName = first;
  }
}

void TTarnexSQLSelect::ParseFromList() {
  From.push_back(ParseReference(30183, 0));
  while (IsKind(TTokenType::tktComma)) {
    NextToken();
    // After a comma, the end of the command (tktNone) is 30182 and any other wrong token 30181, so
    // "SELECT a FROM t," gives 30182.
    From.push_back(ParseReference(IsKind(TTokenType::tktNone) ? 30182 : 30181, 0));
  }
}

std::unique_ptr<TTarnexTableReference> TTarnexSQLSelect::ParseReference(int32_t missingCode, int32_t depth) {
  std::unique_ptr<TTarnexTableReference> left = ParsePrimaryReference(missingCode, depth);
  TTarnexExprJoinKind kind;
  bool natural;
  // Joins chain to the left: a JOIN b JOIN c becomes (a JOIN b) JOIN c, each new join taking the
  // tree so far as its Left.
  while (ParseJoinKeywords(kind, natural)) {
    auto join = std::make_unique<TTarnexTableReference>();
    join->IsJoin = true;
    join->JoinKind = kind;
    join->Natural = natural;
    join->SessionName = Owner_.SessionName;
    join->Left = std::move(left);
    // The right side is a primary reference, so it takes no joins of its own unless parenthesized.
    join->Right = ParsePrimaryReference(30176, depth);
    // CROSS JOIN takes neither ON nor USING; for the other joins both are optional, and without
    // either an inner join can only get keys from WHERE in the build.
    if (kind != TTarnexExprJoinKind::Cross) {
      if (IsWord(rwON)) {
        NextToken();
        join->OnCondition = ParseSearchCondition();
      } else if (IsWord(rwUSING)) {
        ParseUsing(*join);
      }
    }
    left = std::move(join);
  }
  return left;
}

bool TTarnexSQLSelect::ParseJoinKeywords(TTarnexExprJoinKind& kind, bool& natural) {
  // Defaults that make a bare JOIN an inner, non-natural join.
  natural = false;
  kind = TTarnexExprJoinKind::Inner;
  if (IsWord(rwCROSS)) {
    NextToken();
    if (!IsWord(rwJOIN)) TokenExpected(30175, "JOIN");
    NextToken();
    kind = TTarnexExprJoinKind::Cross;
    return true;
  }
  // Records whether NATURAL, INNER, LEFT, RIGHT or FULL was consumed: then JOIN is required
  // (30175); otherwise false is returned with nothing consumed.
  bool keyword = false;
  if (IsWord(rwNATURAL)) {
    natural = true;
    keyword = true;
    NextToken();
  }
  if (IsWord(rwINNER)) {
    keyword = true;
    NextToken();
  } else if (IsWord(rwLEFT) || IsWord(rwRIGHT) || IsWord(rwFULL)) {
    // OUTER is only accepted after LEFT, RIGHT or FULL, so INNER OUTER JOIN fails at OUTER with
    // 30175.
    kind = IsWord(rwLEFT) ? TTarnexExprJoinKind::Left
                          : (IsWord(rwRIGHT) ? TTarnexExprJoinKind::Right : TTarnexExprJoinKind::Full);
    keyword = true;
    NextToken();
    if (IsWord(rwOUTER)) NextToken();
  }
  if (IsWord(rwJOIN)) {
    NextToken();
    return true;
  }
  if (keyword) TokenExpected(30175, "JOIN");
  return false;
}

void TTarnexSQLSelect::ParseUsing(TTarnexTableReference& join) {
  NextToken();
  // A missing '(' and a missing name both use 30167, with different messages.
  if (!IsKind(TTokenType::tktLeftParenthesis)) TokenExpected(30167, "(");
  NextToken();
  for (;;) {
    if (!IsName()) FoundError(30167, TarnexConsts::SFieldNameExpected);
    join.Using.push_back(CurrentToken.Text);
    NextToken();
    if (!IsKind(TTokenType::tktComma)) break;
    NextToken();
  }
  // A missing ')' is not reported here; the token left in its place is met by the later clauses or
  // by the processor's trailing-token check.
  if (IsKind(TTokenType::tktRightParenthesis)) NextToken();
}

std::unique_ptr<TTarnexTableReference> TTarnexSQLSelect::ParsePrimaryReference(int32_t missingCode, int32_t depth) {
  if (depth >= MaxReferenceDepth) TooComplex();
  // A parenthesized group recurses with depth + 1 and returns the inner reference itself, so the
  // parentheses leave no node of their own.
  if (IsKind(TTokenType::tktLeftParenthesis)) {
    NextToken();
    std::unique_ptr<TTarnexTableReference> inner = ParseReference(missingCode, depth + 1);
    if (!IsKind(TTokenType::tktRightParenthesis)) TokenExpected(missingCode, ")");
    NextToken();
    return inner;
  }
  // Counted before the name is checked, so a reference that then fails has already been counted.
  if (++TableReferences_ > MaxTableReferences) TooComplex();
  auto reference = std::make_unique<TTarnexTableReference>();
  reference->SessionName = Owner_.SessionName;
  if (ParseMemoryWord()) reference->InMemory = true;
  if (!IsName()) FoundError(missingCode, TarnexConsts::STableNameExpected);
  std::string first = CurrentToken.Text;
  NextToken();
  if (IsKind(TTokenType::tktDot)) {
    NextToken();
    if (!IsName()) FoundError(missingCode, TarnexConsts::STableNameExpected);
    reference->DatabaseName = first;
    reference->TableName = CurrentToken.Text;
    NextToken();
  } else {
    // Without a database part the reference lives in MEMORY when MEMORY was written, else in the
    // owner's database.
    reference->DatabaseName = reference->InMemory ? std::string("MEMORY") : Owner_.DatabaseName;
    reference->TableName = first;
  }
  if (IsWord(rwAS)) {
    NextToken();
    if (!IsAliasToken(true)) FoundError(30177, "Table alias expected, but '%s' found at line %d, column %d");
    reference->Alias = CurrentToken.Text;
    NextToken();
  } else if (IsAliasToken(false) && !IsUnreservedWord("LIMIT")) {  // LIMIT ends the statement
    reference->Alias = CurrentToken.Text;
    NextToken();
  }
  ParsePassword(reference->Password, 30178);
  return reference;
}

std::unique_ptr<TTarnexExpression> TTarnexSQLSelect::ParseSearchCondition() {
  std::unique_ptr<TTarnexExpression> condition = NewExpression();
  condition->ParseCondition(Lexer);
  // Refreshes the current token to where the expression parser left the lexer.
  Current();
  // The select list is parsed before WHERE and HAVING, so its pseudonyms are known here; SELECT *
  // has none to substitute.
  if (!AllColumns) condition->ReplacePseudonyms(Pseudonyms());
  return condition;
}

void TTarnexSQLSelect::ParseGroupBy() {
  for (;;) {
    // Kept so that the error points at the item's first token rather than at where ParseValue
    // stopped.
    const int32_t start = Lexer.GetCurrentTokenNo();
    std::unique_ptr<TTarnexExpression> column = NewExpression();
    column->ParseValue(Lexer);
    // Only column references can group: GROUP BY a + 1 or GROUP BY 1 gives 10409.
    if (column->IsEmpty() || !column->IsFieldReference()) {
      Lexer.SetCurrentTokenNo(start);
      FoundError(10409, TarnexConsts::SFieldNameExpected);
    }
    TTarnexExprColumnRef reference;
    column->GetFieldName(reference.Qualifier, reference.Name);
    GroupBy.push_back(std::move(reference));
    if (!IsKind(TTokenType::tktComma)) break;
    NextToken();
    // After a comma the next token must be a name, so GROUP BY a, 1 fails there with 10410 before
    // ParseValue runs.
    if (!IsName()) FoundError(10410, TarnexConsts::SUnexpectedToken);
  }
}

void TTarnexSQLSelect::ParseOrderBy() {
  // ORDER BY INDEX name stands alone: it returns before any sort item, so no column list can
  // follow it.
  if (IsWord(rwINDEX)) {
    NextToken();
    if (!IsAliasToken(true)) FoundError(11244, "Index name expected, but '%s' found at line %d, column %d");
    OrderByIndex = CurrentToken.Text;
    NextToken();
    return;
  }
  for (;;) {
    TTarnexSortSpecification sort;
    if (IsKind(TTokenType::tktInt)) {
      int64_t number = 0;
      // A number past the int32 range is clamped to INT32_MAX rather than refused here, leaving
      // the build's ORDER BY step to reject it as a column number.
      if (!IntegerValue(CurrentToken.Text, number) || number > INT32_MAX) number = INT32_MAX;
      sort.ColumnNumber = static_cast<int32_t>(number);
      NextToken();
    } else if (IsName()) {
      sort.ColumnName = CurrentToken.Text;
      NextToken();
      // For qualifier.name the first word moves to Qualifier: ORDER BY t.a gives Qualifier t and
      // ColumnName a.
      if (IsKind(TTokenType::tktDot)) {
        NextToken();
        if (!IsName()) FoundError(30186, TarnexConsts::SUnexpectedToken);
        sort.Qualifier = sort.ColumnName;
        sort.ColumnName = CurrentToken.Text;
        NextToken();
      }
    } else {
      FoundError(30187, TarnexConsts::SFieldNameExpected);
    }
    if (IsWord(rwASC) || IsWord(rwDESC)) {
      // ASC is the default, so only DESC sets Descending.
      sort.Descending = IsWord(rwDESC);
      NextToken();
    }
    // NOCASE is only read after the direction: "a DESC NOCASE" parses, while "a NOCASE DESC"
    // leaves DESC unread.
    if (IsWord(rwNOCASE)) {
      sort.CaseInsensitive = true;
      NextToken();
    }
    OrderBy.push_back(std::move(sort));
    if (!IsKind(TTokenType::tktComma)) break;
    NextToken();
  }
}
