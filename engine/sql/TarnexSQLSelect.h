// The SELECT statement: its parse from the lexer's current command and the tree of relational
// operators that executes it.
//
// Grammar (keywords reserved; clauses in this order; tokens after the last clause are left
// unread):
//   SELECT [ALL | DISTINCT] [TOP count [, first]] ( * | item {, item} )
//     [INTO [MEMORY] [database .] table] FROM reference {, reference}
//     [WHERE condition] [GROUP BY column {, column}] [HAVING condition]
//     [ORDER BY ( INDEX name | sort {, sort} )] [LIMIT count [OFFSET first]]
//   item      := value [[AS] pseudonym] | qualifier . *
//   reference := ( ( reference ) | [MEMORY] name [. name] [[AS] alias] [PASSWORD 'text'] ) {join}
//   join      := CROSS JOIN primary | [NATURAL] [INNER | LEFT [OUTER] | RIGHT [OUTER] |
//                FULL [OUTER]] JOIN primary [ON condition | USING ( name {, name} )]
//   sort      := ( integer | name | qualifier . name ) [ASC | DESC] [NOCASE]
//
// Parse errors (ETarnexException at the current token), by code:
//   30158 / 30159 "Integer expected, but '%s' found ..." (TOP or LIMIT count / TOP first row
//   or OFFSET)
//   30160 "Expression expected, but '%s' found ..."; 30162 "Field pseudonym expected, ..."
//   30165 / 30166 "Table name expected, ..." (INTO table / after the '.')
//   11337 "INTO clause should be before FROM, line %d, column %d"
//   30184 / 30185 / 30188 "Token '%s' expected, ..." with FROM / BY / BY; 30175 with JOIN;
//   30167 with '(' after USING
//   30183 "Table name expected, ..." (the first reference), 30182 / 30181 (after a comma: at
//   the end of the command / at another token), 30176 (after a join)
//   30177 "Table alias expected, ..." after AS; 30178 "Quoted password expected (for PASSWORD
//   \"passwordData\"), but '%s' found ..."
//   10409 "Field name expected, ..." / 10410 "Unexpected token '%s' found ..." (GROUP BY)
//   11244 "Index name expected, ..."; 30186 "Unexpected token '%s' found ..." after a
//   qualifier's '.'; 30187 "Field name expected, ..." (ORDER BY)
//   30072 "Expression is too complex at line %d, column %d": references nested deeper than
//   64, or more than 64 table references in one SELECT
// and the expression parser's own errors for values and conditions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/TarnexExpressions.h"
#include "engine/sql/TarnexSQLCommand.h"
#include "engine/sql/TarnexSQLSelectList.h"

// One reference of the FROM list: a table, or a join of two references.
struct TTarnexTableReference {
  bool IsJoin = false;
  std::string SessionName;
  std::string DatabaseName;  // the written database, else the query's
  std::string TableName;
  std::string Alias;
  std::string Password;
  bool InMemory = false;     // MEMORY was written
  // Joins only:
  bool Natural = false;
  TTarnexExprJoinKind JoinKind = TTarnexExprJoinKind::None;
  std::unique_ptr<TTarnexTableReference> Left;   // owned
  std::unique_ptr<TTarnexTableReference> Right;  // owned
  std::vector<std::string> Using;                // the USING names
  std::unique_ptr<TTarnexExpression> OnCondition;  // owned; nil when none
};

// One sort of ORDER BY.
struct TTarnexSortSpecification {
  std::string Qualifier;
  std::string ColumnName;
  int32_t ColumnNumber = -1;  // 1-based position in the select list; -1 when given by name
  bool Descending = false;
  bool CaseInsensitive = false;
};

class TTarnexSQLSelect : public TTarnexSQLCursorCommand {
public:
  // Parses the SELECT at the lexer's current token (see the grammar above); the lexer is left
  // on the first token after it.
  TTarnexSQLSelect(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);
  ~TTarnexSQLSelect() override;

  // The operator tree, built in these steps: the input (a table operator, or joins of the FROM
  // references with key columns taken from WHERE); aggregation needed?; WHERE distributed;
  // a group-by operator; TOP; the select list and DISTINCT; HAVING; ORDER BY (11395 "Invalid
  // column number in ORDER BY clause = %d", 30195 "Column '%s' from ORDER BY clause not
  // found"); LIMIT and OFFSET; WHERE distributed once more, anything left being 30144 "Search condition is not
  // applicable". Builds once: the select list's expressions and the conditions move into the
  // operators, so a second build raises 30087 "Error - operation is not supported" (parse the
  // text again instead). Errors free what was built.
  std::unique_ptr<TTarnexAO> BuildOperatorTree(const std::string& sessionName) override;

  bool Distinct = false;
  int64_t TopRowCount = -1;  // -1 when absent
  int64_t FirstRowNo = -1;   // -1 when absent
  bool AllColumns = false;   // SELECT *
  std::vector<TTarnexSelectListItem> SelectList;
  std::vector<std::unique_ptr<TTarnexTableReference>> From;  // owned
  std::unique_ptr<TTarnexExpression> Where;                  // owned; nil when none
  std::vector<TTarnexExprColumnRef> GroupBy;
  std::unique_ptr<TTarnexExpression> Having;                 // owned; nil when none
  std::vector<TTarnexSortSpecification> OrderBy;
  std::string OrderByIndex;
  // LIMIT and OFFSET (-1 when absent): unlike TOP, which limits the rows copied before they
  // are sorted, they cut the finished, ordered result: OFFSET rows skipped, LIMIT rows kept.
  int64_t LimitCount = -1;
  int64_t LimitOffset = -1;

private:
  void Parse();
  void ParseTop();
  void ParseSelectList();
  void ParseSelectItem();
  void ParseInto();
  void ParseFromList();
  std::unique_ptr<TTarnexTableReference> ParseReference(int32_t missingCode, int32_t depth);
  std::unique_ptr<TTarnexTableReference> ParsePrimaryReference(int32_t missingCode, int32_t depth);
  // The join keywords at the current token: true (and kind, natural) when a join follows.
  bool ParseJoinKeywords(TTarnexExprJoinKind& kind, bool& natural);
  void ParseUsing(TTarnexTableReference& join);
  std::unique_ptr<TTarnexExpression> ParseSearchCondition();
  void ParseGroupBy();
  void ParseOrderBy();
  void ParseLimit();
  // Whether the current token is the word (upper case) written in any case, not reserved.
  bool IsUnreservedWord(const char* word);
  // The select list's plain columns that carry a pseudonym.
  std::vector<TTarnexExprPseudonym> Pseudonyms() const;

  // The operator of one FROM reference (a table, or a join built from both sides).
  std::unique_ptr<TTarnexAO> BuildReference(TTarnexTableReference& reference, const std::string& sessionName);
  // Step 9: the sorts resolved to result columns and set on top.
  void ApplyOrder(TTarnexAO& top) const;
  bool NeedsAggregation() const;

  int32_t TableReferences_ = 0;  // references parsed so far
  bool Built_ = false;           // BuildOperatorTree has run
};
