// A query text run end to end.
#include "engine/sql/TarnexSQLQueryRun.h"

#include "engine/sql/TarnexSQLUnion.h"
#include "engine/storage/TarnexExcept.h"

TTarnexSQLQueryRun::TTarnexSQLQueryRun(const std::string& sql, const TTarnexSQLCommandOwner& owner)
    : Lexer_(std::make_unique<TTarnexLexer>(sql, owner.Params)) {
  if (!Lexer_->GetNextCommand()) throw ETarnexException(30119, "Blank SQL command");
  Statement_ = std::make_unique<TTarnexSQLUnion>(*Lexer_, owner);
}

TTarnexSQLQueryRun::~TTarnexSQLQueryRun() = default;

void TTarnexSQLQueryRun::Execute() { Statement_->Execute(); }

TTarnexLocalCursor* TTarnexSQLQueryRun::ResultCursor() const { return Statement_->ResultCursor(); }
