// A query text run end to end.
#include "engine/sql/TarnexSQLQueryRun.h"

#include "engine/sql/TarnexSQLUnion.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"

TTarnexSQLQueryRun::TTarnexSQLQueryRun(const std::string& sql, const TTarnexSQLCommandOwner& owner)
    : Lexer_(std::make_unique<TTarnexLexer>(sql, owner.Params)) {
  // A false GetNextCommand means the text yields no command, so no statement is built; only the
  // first command is parsed here.
  if (!Lexer_->GetNextCommand()) throw ETarnexException(30119, TarnexConsts::SBlankSQLCommand);
  // Lexer_ is declared before Statement_, so the lexer the statement was parsed from is destroyed
  // after it.
  Statement_ = std::make_unique<TTarnexSQLUnion>(*Lexer_, owner);
}

TTarnexSQLQueryRun::~TTarnexSQLQueryRun() = default;

void TTarnexSQLQueryRun::Execute() { Statement_->Execute(); }

TTarnexLocalCursor* TTarnexSQLQueryRun::ResultCursor() const { return Statement_->ResultCursor(); }
