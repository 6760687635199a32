// The transaction statements.
#include "engine/sql/TarnexSQLDDLTransaction.h"

#include "engine/storage/TarnexExceptConsts.h"

TTarnexStartTransaction::TTarnexStartTransaction(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner)
    : TTarnexSQLCommand(lexer, owner) {
  NextToken();  // START
  // START alone, or START followed by any other word, raises 10846 at that token.
  if (!IsWord(rwTRANSACTION)) FoundError(10846, TarnexConsts::SSQLTokenExpected);
  NextToken();
}

TTarnexCommit::TTarnexCommit(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner)
    : TTarnexSQLCommand(lexer, owner) {
  NextToken();  // COMMIT
  // NOFLUSH is optional and only recorded. Execute does nothing either way.
  if (IsWord(rwNOFLUSH)) {
    NoFlush = true;
    NextToken();
  }
}

TTarnexRollback::TTarnexRollback(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner)
    : TTarnexSQLCommand(lexer, owner) {
  // Only the word ROLLBACK is consumed.
  NextToken();  // ROLLBACK
}
