// CREATE INDEX and DROP INDEX.
#include "engine/sql/TarnexSQLDDLIndex.h"

#include "engine/client/TarnexMain.h"
#include "engine/sql/TarnexSQLInsertValue.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"

namespace {

// Whether the table holds an index of that name.
bool HasIndex(TTarnexTable& table, const std::string& name) {
  // The index definitions are refreshed from the table before the lookup. IndexOf gives a negative
  // value for a name that is absent.
  table.UpdateIndexDefs();
  return table.IndexDefs().IndexOf(name) >= 0;
}

// The names the predicate accepts are joined with ";" and no leading separator. For example, with
// A (descending), B and C (descending), all three give "A;B;C" and the descending ones give "A;C".
std::string JoinNames(const std::vector<TSQLKeyColumn>& columns, bool (*take)(const TSQLKeyColumn&)) {
  std::string names;
  for (const TSQLKeyColumn& column : columns)
    if (take(column)) names += (names.empty() ? "" : ";") + column.Name;
  return names;
}

}  // namespace

TTarnexDDLCreateIndex::TTarnexDDLCreateIndex(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner)
    : TTarnexSQLCommand(lexer, owner) {
  NextToken();  // CREATE
  if (IsWord(rwUNIQUE)) {
    Unique = true;
    NextToken();
  }
  if (!IsWord(rwINDEX)) FoundError(30270, TarnexConsts::SIndexKeywordExpected);
  NextToken();
  if (IsWord(rwIF)) {
    NextToken();
    if (!IsWord(rwNOT)) FoundError(30271, "'NOT' keyword expected, but '%s' found at line %d, column %d");
    NextToken();
    if (!IsWord(rwEXISTS)) FoundError(30272, TarnexConsts::SExistsKeywordExpected);
    NextToken();
    IfNotExists = true;
  }
  if (!IsName()) FoundError(30273, TarnexConsts::SIndexNameExpected);
  IndexName = CurrentToken.Text;
  NextToken();
  if (!IsWord(rwON)) FoundError(30274, "'ON' keyword expected, but '%s' found at line %d, column %d");
  NextToken();
  ParseMemoryAndTableName(InMemory, TableName, 30275);
  if (!IsKind(TTokenType::tktLeftParenthesis)) TokenExpected(30276, "(");
  NextToken();
  for (;;) {
    // PASSWORD 'text' may stand as one element of the comma-separated list inside the parentheses,
    // among the columns.
    if (IsWord(rwPASSWORD)) {
      ParsePassword(Password, 30279);
    } else {
      if (!IsName()) FoundError(30278, TarnexConsts::SFieldNameExpected);
      TSQLKeyColumn column;
      column.Name = CurrentToken.Text;
      NextToken();
      // When no ASC, DESC, CASE or NOCASE word follows, the column's flags keep their
      // TSQLKeyColumn defaults.
      ParseKeyColumnWords(column.Descending, column.CaseInsensitive);
      Columns.push_back(column);
    }
    if (!IsKind(TTokenType::tktComma)) break;
    NextToken();
  }
  if (!IsKind(TTokenType::tktRightParenthesis)) TokenExpected(30277, ")");
  NextToken();
}

TTarnexDDLCreateIndex::~TTarnexDDLCreateIndex() = default;

void TTarnexDDLCreateIndex::Execute() {
  RowsAffected_ = 0;
  std::unique_ptr<TTarnexTable> table = NewStatementTable(Owner_, TableName, InMemory);
  table->SetExclusive(true);
  // With IF NOT EXISTS, an index already carrying the name ends the statement quietly. Without it,
  // AddIndex is called either way.
  if (IfNotExists && HasIndex(*table, IndexName)) return;
  // The index gets three lists built from the same columns: every name, the descending ones, and
  // the case-insensitive ones.
  table->AddIndex(IndexName, JoinNames(Columns, [](const TSQLKeyColumn&) { return true; }),
                  Unique ? TIndexOptions{TIndexOption::ixUnique} : TIndexOptions{},
                  JoinNames(Columns, [](const TSQLKeyColumn& c) { return c.Descending; }),
                  JoinNames(Columns, [](const TSQLKeyColumn& c) { return c.CaseInsensitive; }));
}

TTarnexDDLDropIndex::TTarnexDDLDropIndex(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner)
    : TTarnexSQLCommand(lexer, owner) {
  // The form is DROP INDEX [IF EXISTS] [MEMORY] table.index [PASSWORD 'text']. Unlike CREATE,
  // there is no NOT here.
  NextToken();  // DROP
  if (!IsWord(rwINDEX)) FoundError(30270, TarnexConsts::SIndexKeywordExpected);
  NextToken();
  if (IsWord(rwIF)) {
    NextToken();
    if (!IsWord(rwEXISTS)) FoundError(30272, TarnexConsts::SExistsKeywordExpected);
    NextToken();
    IfExists = true;
  }
  ParseMemoryAndTableName(InMemory, TableName, 30275);
  if (!IsKind(TTokenType::tktDot)) TokenExpected(30280, ".");
  NextToken();
  if (!IsName()) FoundError(30273, TarnexConsts::SIndexNameExpected);
  IndexName = CurrentToken.Text;
  NextToken();
  // The password clause is optional, and Password keeps its value when the clause is absent.
  ParsePassword(Password, 30279);
}

TTarnexDDLDropIndex::~TTarnexDDLDropIndex() = default;

void TTarnexDDLDropIndex::Execute() {
  RowsAffected_ = 0;
  std::unique_ptr<TTarnexTable> table = NewStatementTable(Owner_, TableName, InMemory);
  table->SetExclusive(true);
  // With IF EXISTS, a missing index ends the statement quietly. Otherwise DeleteIndex runs, and
  // its errors are not wrapped here.
  if (IfExists && !HasIndex(*table, IndexName)) return;
  table->DeleteIndex(IndexName);
}
