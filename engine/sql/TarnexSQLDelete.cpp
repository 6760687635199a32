// The DELETE statement.
#include "engine/sql/TarnexSQLDelete.h"

#include "engine/access/TarnexLocalEngine.h"
#include "engine/client/TarnexMain.h"
#include "engine/sql/TarnexSQLInsertValue.h"
#include "engine/sql/TarnexSQLSelect.h"
#include "engine/storage/TarnexBaseEngineUndo.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"

TTarnexSQLDelete::TTarnexSQLDelete(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner)
    : TTarnexSQLCommand(lexer, owner) {
  const TSQLCommand& command = Lexer.Command();
  // Fewer than two tokens means DELETE stands alone. NextToken moves to the end so that the error
  // reports that position.
  if (command.TokenCount < 2) {
    NextToken();
    throw ETarnexException(30224, TarnexConsts::SUnexpectedEnd, {CurrentToken.LineNum, CurrentToken.ColumnNum});
  }
  RefuseSelectClauses(command.Tokens, 1);
  const TToken& first = command.Tokens.front();
  // The list is rebuilt as "select *" plus every token after DELETE, placed at DELETE's position.
  // For example, "delete from t where a = 1" becomes "select * from t where a = 1".
  std::vector<TToken> tokens;
  TToken select;
  select.TokenType = TTokenType::tktReservedWord;
  select.ReservedWord = rwSELECT;
  select.Text = "select";
  select.LineNum = first.LineNum;
  select.ColumnNum = first.ColumnNum;
  TToken all = select;
  all.TokenType = TTokenType::tktString;
  all.ReservedWord = NoReservedWord;
  all.Text = "*";
  tokens.push_back(select);
  tokens.push_back(all);
  tokens.insert(tokens.end(), command.Tokens.begin() + 1, command.Tokens.end());
  Lexer.ReplaceCommandTokens(std::move(tokens));
  // Live is requested both through the owner copy and on the SELECT itself, because deleting needs
  // the base table rather than a copied result.
  TTarnexSQLCommandOwner live = Owner_;
  live.RequestLive = true;
  Select = std::make_unique<TTarnexSQLSelect>(Lexer, live);
  Select->RequestLive = true;
}

TTarnexSQLDelete::~TTarnexSQLDelete() = default;

void TTarnexSQLDelete::Execute() {
  RowsAffected_ = 0;
  if (Select == nullptr) throw ETarnexException(10679, TarnexConsts::SNilPointer);  // run once already
  // The release object frees the SELECT when Execute leaves, so a second Execute finds Select null
  // and raises 10679.
  TTarnexSelectRelease release(Select);
  Select->Execute();
  TTarnexTable* table = LiveResultTable(*Select);
  if (table == nullptr) throw ETarnexException(11305, TarnexConsts::SDataSetReadOnly);
  // Every row goes, or none: a referential rule refusing a row puts the others back.
  TTarnexStatementUndo undo(table->Cursor()->Session);
  // The count is taken before deleting, because afterwards the filtered result is empty.
  const int64_t count = table->RecordCount();
  table->DeleteAllRecords();
  // Commit is reached only after every record has gone. An exception from DeleteAllRecords skips
  // it and leaves the undo object to restore the rows.
  undo.Commit();
  RowsAffected_ = count;
}
