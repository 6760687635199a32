// The statement bases.
#include "engine/sql/TarnexSQLCommand.h"

#include <cctype>

#include "engine/access/TarnexLocalEngine.h"
#include "engine/sql/TarnexExpressions.h"
#include "engine/sql/TarnexRelationalAlgebra.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"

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
  Lexer.GetCurrentToken(CurrentToken);
}

TTarnexSQLCommand::~TTarnexSQLCommand() = default;

const TToken& TTarnexSQLCommand::Current() {
  Lexer.GetCurrentToken(CurrentToken);
  return CurrentToken;
}

void TTarnexSQLCommand::NextToken() {
  Lexer.SetCurrentTokenNo(Lexer.GetCurrentTokenNo() + 1);
  Lexer.GetCurrentToken(CurrentToken);
}

bool TTarnexSQLCommand::IsWord(int16_t word) { return TTarnexLexer::IsReservedWord(Current(), word); }

void TTarnexSQLCommand::ParseKeyColumnWords(bool& descending, bool& caseInsensitive) {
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
  return Current().TokenType == TTokenType::tktString && CurrentToken.Text == text;
}

namespace {

bool IsWordText(const std::string& text) {
  if (text.empty()) return false;
  const unsigned char c = static_cast<unsigned char>(text[0]);
  return std::isalpha(c) || c == '_' || c >= 128;
}

}  // namespace

bool TTarnexSQLCommand::IsName() {
  const TToken& t = Current();
  return (t.TokenType == TTokenType::tktString && IsWordText(t.Text)) || t.TokenType == TTokenType::tktQuotedString ||
         t.TokenType == TTokenType::tktBracketedString || t.TokenType == TTokenType::tktReservedWord;
}

bool TTarnexSQLCommand::IsAliasToken(bool quotedAllowed) {
  const TToken& t = Current();
  return (t.TokenType == TTokenType::tktString && IsWordText(t.Text)) ||
         t.TokenType == TTokenType::tktBracketedString || (quotedAllowed && t.TokenType == TTokenType::tktQuotedString);
}

void TTarnexSQLCommand::TokenExpected(int32_t code, const std::string& expected) {
  const TToken& t = Current();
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
    if (memoryTableCode != 0) tableCode = memoryTableCode;
  }
  if (!IsName()) FoundError(tableCode, "Table name expected, but '%s' found at line %d, column %d");
  const TToken name = CurrentToken;
  tableName = name.Text;
  NextToken();
  return name;
}

void TTarnexSQLCommand::ParsePassword(std::string& password, int32_t passwordCode) {
  if (!IsWord(rwPASSWORD)) return;
  NextToken();
  if (!IsKind(TTokenType::tktQuotedString))
    FoundError(passwordCode, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");
  password = CurrentToken.Text;
  NextToken();
}

void TTarnexSQLCommand::FoundError(int32_t code, const char* format) {
  const TToken& t = Current();
  throw ETarnexException(code, format, {t.Text, t.LineNum, t.ColumnNum});
}

void TTarnexSQLCommand::TooComplex() {
  const TToken& t = Current();
  throw ETarnexException(30072, TarnexConsts::SExpressionTooComplex, {t.LineNum, t.ColumnNum});
}

TTarnexSQLCursorCommand::TTarnexSQLCursorCommand(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner)
    : TTarnexSQLCommand(lexer, owner), SessionName(owner.SessionName), RequestLive(owner.RequestLive) {}

TTarnexSQLCursorCommand::~TTarnexSQLCursorCommand() = default;

void TTarnexSQLCursorCommand::Execute() {
  std::unique_ptr<TTarnexAO> root = BuildOperatorTree(SessionName);
  RootOperator_.reset();
  if (!IntoTableName.empty())
    root->SetInto(IntoDatabaseName.empty() ? Owner_.DatabaseName : IntoDatabaseName, IntoTableName, IntoInMemory);
  root->Execute(true);
  RootOperator_ = std::move(root);
  TTarnexLocalCursor* cursor = ResultCursor();
  RowsAffected_ = cursor != nullptr ? cursor->GetRecordCount() : 0;
}

TTarnexLocalCursor* TTarnexSQLCursorCommand::ResultCursor() const {
  return RootOperator_ != nullptr ? RootOperator_->OutputCursor() : nullptr;
}
