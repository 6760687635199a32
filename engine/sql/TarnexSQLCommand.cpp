// The statement bases.
#include "engine/sql/TarnexSQLCommand.h"

#include <cctype>

#include "engine/access/TarnexLocalEngine.h"
#include "engine/access/TarnexTypesRoutines.h"
#include "engine/client/TarnexMain.h"
#include "engine/sql/TarnexExpressions.h"
#include "engine/sql/TarnexRelationalAlgebra.h"
#include "engine/sql/TarnexRelationalAlgebraTable.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/rtl/Names.h"

// Each expression a statement builds gets the owner's database, session, memory flag, parameters
// and query context.
std::unique_ptr<TTarnexExpression> NewStatementExpression(const TTarnexSQLCommandOwner& owner) {
  auto expression = std::make_unique<TTarnexExpression>();
  expression->DatabaseName = owner.DatabaseName;
  expression->SessionName = owner.SessionName;
  expression->InMemory = owner.InMemory;
  expression->Params = owner.Params;
  expression->QueryContext = owner.QueryContext;
  return expression;
}

TTarnexSQLCommand::TTarnexSQLCommand(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner)
    : Lexer(lexer), Owner_(owner) {
  // Loads the lexer's current token, so Current and IsWord work before the first NextToken.
  Lexer.GetCurrentToken(CurrentToken);
}

TTarnexSQLCommand::~TTarnexSQLCommand() = default;

const TToken& TTarnexSQLCommand::Current() {
  // Refreshes CurrentToken from the lexer on every call, so it follows any other movement of the
  // lexer.
  Lexer.GetCurrentToken(CurrentToken);
  return CurrentToken;
}

void TTarnexSQLCommand::NextToken() {
  // Advances by token number and reloads CurrentToken.
  Lexer.SetCurrentTokenNo(Lexer.GetCurrentTokenNo() + 1);
  Lexer.GetCurrentToken(CurrentToken);
}

bool TTarnexSQLCommand::IsWord(int16_t word) { return TTarnexLexer::IsReservedWord(Current(), word); }

void TTarnexSQLCommand::ParseKeyColumnWords(bool& descending, bool& caseInsensitive) {
  // Consumes any run of DESC, ASC, NOCASE and CASE, and the last word of each kind wins: "DESC
  // ASC" leaves descending false. It stops at the first other token without consuming it. Flags
  // that no word mentions keep their incoming values.
  for (;; NextToken()) {
    if (IsWord(rwDESC)) descending = true;
    else if (IsWord(rwASC)) descending = false;
    else if (IsWord(rwNOCASE)) caseInsensitive = true;
    else if (IsWord(rwCASE)) caseInsensitive = false;
    else return;
  }
}

bool TTarnexSQLCommand::IsKind(TTokenType kind) { return Current().TokenType == kind; }

bool TTarnexSQLCommand::IsText(const char* text) {
  // Matches only a plain string token whose text is exactly equal, case included.
  return Current().TokenType == TTokenType::tktString && CurrentToken.Text == text;
}

namespace {

bool IsWordText(const std::string& text) {
  if (text.empty()) return false;
  const unsigned char c = static_cast<unsigned char>(text[0]);
  // A leading letter, underscore or non-ASCII byte makes the text word-like. A leading digit or
  // sign does not.
  return std::isalpha(c) || c == '_' || c >= 128;
}

}  // namespace

bool TTarnexSQLCommand::IsName() {
  const TToken& t = Current();
  // Quoted strings, bracketed strings and reserved words are all accepted as names.
  return (t.TokenType == TTokenType::tktString && IsWordText(t.Text)) || t.TokenType == TTokenType::tktQuotedString ||
         t.TokenType == TTokenType::tktBracketedString || t.TokenType == TTokenType::tktReservedWord;
}

bool TTarnexSQLCommand::IsAliasToken(bool quotedAllowed) {
  const TToken& t = Current();
  // Unlike IsName, this rejects reserved words, and it accepts a quoted string only when
  // quotedAllowed is set.
  return (t.TokenType == TTokenType::tktString && IsWordText(t.Text)) ||
         t.TokenType == TTokenType::tktBracketedString || (quotedAllowed && t.TokenType == TTokenType::tktQuotedString);
}

void TTarnexSQLCommand::TokenExpected(int32_t code, const std::string& expected) {
  const TToken& t = Current();
  // The message gets what was expected, the found text, and its line and column.
  throw ETarnexException(code, TarnexConsts::STokenExpected, {expected, t.Text, t.LineNum, t.ColumnNum});
}

std::unique_ptr<TTarnexExpression> TTarnexSQLCommand::NewExpression() const { return NewStatementExpression(Owner_); }

bool TTarnexSQLCommand::ParseMemoryWord() {
  if (!IsWord(rwMEMORY)) return false;
  NextToken();
  return true;
}

TToken TTarnexSQLCommand::ParseMemoryAndTableName(bool& inMemory, std::string& tableName, int32_t tableCode,
                                                  int32_t memoryTableCode) {
  if (ParseMemoryWord()) {
    inMemory = true;
    // After MEMORY, a non-zero memoryTableCode replaces the error code for a missing name. A zero
    // keeps tableCode.
    if (memoryTableCode != 0) tableCode = memoryTableCode;
  }
  if (!IsName()) FoundError(tableCode, TarnexConsts::STableNameExpected);
  // The token is copied before NextToken overwrites CurrentToken.
  const TToken name = CurrentToken;
  tableName = name.Text;
  NextToken();
  return name;
}

void TTarnexSQLCommand::ParsePassword(std::string& password, int32_t passwordCode) {
  // PASSWORD is optional. Without it, password is left unchanged.
  if (!IsWord(rwPASSWORD)) return;
  NextToken();
  if (!IsKind(TTokenType::tktQuotedString))
    FoundError(passwordCode, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");
  password = CurrentToken.Text;
  NextToken();
}

void TTarnexSQLCommand::FoundError(int32_t code, const char* format) {
  const TToken& t = Current();
  // The format receives the current token's text, line and column.
  throw ETarnexException(code, format, {t.Text, t.LineNum, t.ColumnNum});
}

void TTarnexSQLCommand::TooComplex() {
  const TToken& t = Current();
  throw ETarnexException(30072, TarnexConsts::SExpressionTooComplex, {t.LineNum, t.ColumnNum});
}

TTarnexSQLCursorCommand::TTarnexSQLCursorCommand(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner)
    : TTarnexSQLCommand(lexer, owner), SessionName(owner.SessionName), RequestLive(owner.RequestLive) {}

TTarnexSQLCursorCommand::~TTarnexSQLCursorCommand() = default;

namespace {

// Ends the use of an operator tree on every exit.
class TOperatorUse {
public:
  // Begins the use on construction. The destructor swallows errors from EndUse so that it can run
  // while an exception unwinds.
  explicit TOperatorUse(TTarnexAO& root) : Root_(root) { Root_.BeginUse(); }
  ~TOperatorUse() {
    try {
      Root_.EndUse();
    } catch (...) {
    }
  }
  TOperatorUse(const TOperatorUse&) = delete;
  TOperatorUse& operator=(const TOperatorUse&) = delete;

private:
  TTarnexAO& Root_;
};

// Whether the root is a table operator that serves its base table itself (no copy).
bool ServesBaseTable(TTarnexAO& root) {
  // The static_cast below follows from this check.
  if (!root.IsTableOperator()) return false;
  auto* table = static_cast<TTarnexAOTable*>(&root);
  // True only when no result table was made, so the output is the base table itself.
  return table->OutputTable() != nullptr && table->OutputTable() == table->BaseTable();
}

// The fields of the target: the source's visible fields under their shown names (made unique),
// with their column types and sizes.
void DefineTargetFields(const TTarnexFieldDefs& visible, TTarnexTable& target) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < visible.Count(); ++i) {
    const TTarnexFieldDef& field = *visible.Items(i);
    // Each name is made unique against the names already added, so duplicate source names still
    // give distinct target fields.
    std::string name = UniqueName(field.Name, names);
    target.AdvFieldDefs().Add(name, field.FieldType, field.Size);
    names.push_back(std::move(name));
  }
}

// Every record of source (its visible fields, in order) appended to target.
void CopyVisibleRows(TTarnexLocalCursor& source, TTarnexLocalCursor& target) {
  const TTarnexFieldDefs& visible = *source.VisibleFieldDefs;
  TTarnexVariant value;
  source.SetBOF();
  while (source.GetRecord(TNavigationDirection::Next) == TNavigationResult::Found) {
    // Clears the target buffer for each row so that no values carry over from the previous row.
    target.InitRecordBuffer(target.RecordBuffer, false);
    for (int32_t i = 0; i < visible.Count(); ++i) {
      // Visible field i of the source is written to target field i, which keeps the order that
      // DefineTargetFields set up.
      source.GetFieldValue(value, visible.Items(i)->FieldNo, false, true);
      target.SetFieldValue(value, i, target.RecordBuffer, true);
    }
    target.PostRecord(true);
    // A failed post raises an error and ends the copy.
    if (target.Status != 0) RaiseCursorStatus(target);
  }
  // Leaves the source positioned before its first row again.
  source.SetBOF();
}

}  // namespace

void TTarnexSQLCursorCommand::Execute() {
  // The tree is built before the previous result goes: a refused build leaves that result.
  std::unique_ptr<TTarnexAO> root = BuildOperatorTree(SessionName);
  // The previous result is dropped only after the new tree was built.
  RowsAffected_ = 0;
  ReadOnlyResult_ = true;
  RootOperator_.reset();
  {
    // The use ends when this scope closes, before the root is kept, and also when Execute or the
    // INTO copy throws.
    TOperatorUse use(*root);
    root->Execute(true);
    // Writable only for a live request whose root serves the base table directly. A live query
    // that needed a copy stays read-only.
    ReadOnlyResult_ = !(RequestLive && ServesBaseTable(*root));
    if (TTarnexLocalCursor* cursor = root->OutputCursor()) cursor->ReadOnly = ReadOnlyResult_;
    if (!IntoTableName.empty()) WriteIntoTarget(*root);
  }
  // Kept only after a successful execution. On an exception RootOperator_ stays empty.
  RootOperator_ = std::move(root);
}

void TTarnexSQLCursorCommand::WriteIntoTarget(TTarnexAO& root) {
  TTarnexLocalCursor* source = root.OutputCursor();
  // Without a cursor or visible fields, nothing is written and no error is raised.
  if (source == nullptr || source->VisibleFieldDefs == nullptr) return;
  TTarnexTable target;
  target.SetSessionName(SessionName);
  // The target is "MEMORY" when either memory flag is set. Otherwise it uses the INTO database,
  // and failing that the owner's database.
  target.SetDatabaseName(IntoInMemory || Owner_.InMemory
                             ? std::string("MEMORY")
                             : (IntoDatabaseName.empty() ? Owner_.DatabaseName : IntoDatabaseName));
  target.SetTableName(IntoTableName);
  bool created = false;
  try {
    if (target.Exists())
      throw ETarnexException(30247, TarnexConsts::STableExists, {IntoTableName});
    DefineTargetFields(*source->VisibleFieldDefs, target);
    target.CreateTable();
    // Marks that this call made the table, so cleanup deletes only a table it created.
    created = true;
    target.Open();
    CopyVisibleRows(*source, *target.Cursor());
    target.Close();
  } catch (const std::exception& error) {
    const std::string cause = error.what();
    // Cleanup errors are swallowed so the original cause is what gets reported.
    try {
      target.Close();
      if (created && target.Exists()) target.DeleteTable();
    } catch (...) {
    }
    throw ETarnexException(10403, "Error importing table. Cannot copy data due to error: %s\r\n", {cause});
  }
}

TTarnexLocalCursor* TTarnexSQLCursorCommand::ResultCursor() const {
  // Null until an Execute has succeeded.
  return RootOperator_ != nullptr ? RootOperator_->OutputCursor() : nullptr;
}

TTarnexTable* TTarnexSQLCursorCommand::ResultTable() const {
  // Null until an Execute has succeeded.
  return RootOperator_ != nullptr ? RootOperator_->OutputTable() : nullptr;
}
