// What the statement tests share: a script run command by command through the data-changing
// and schema statements (each picked by its first words, as a processor would), the rows they
// affect summed, and the engine error a script ends in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TarnexSQLTestTables.h"
#include "engine/sql/TarnexSQLDDLAlterTable.h"
#include "engine/sql/TarnexSQLDDLCreateTable.h"
#include "engine/sql/TarnexSQLDDLDropTable.h"
#include "engine/sql/TarnexSQLDDLIndex.h"
#include "engine/sql/TarnexSQLDDLTransaction.h"
#include "engine/sql/TarnexSQLDelete.h"
#include "engine/sql/TarnexSQLInsert.h"
#include "engine/sql/TarnexSQLUpdate.h"
#include "engine/storage/TarnexExcept.h"

namespace sql_test {

// The statement of the lexer's current command (nil for a first word no statement here takes).
inline std::unique_ptr<TTarnexSQLCommand> NewStatement(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner) {
  TToken first, second;
  lexer.GetCurrentToken(first);
  lexer.LookAhead(second);
  auto is = [](const TToken& t, int16_t word) { return TTarnexLexer::IsReservedWord(t, word); };
  if (is(first, rwINSERT)) return std::make_unique<TTarnexSQLInsert>(lexer, owner);
  if (is(first, rwUPDATE)) return std::make_unique<TTarnexSQLUpdate>(lexer, owner);
  if (is(first, rwDELETE)) return std::make_unique<TTarnexSQLDelete>(lexer, owner);
  if (is(first, rwCREATE) && is(second, rwTABLE)) return std::make_unique<TTarnexDDLCreateTable>(lexer, owner);
  if (is(first, rwCREATE)) return std::make_unique<TTarnexDDLCreateIndex>(lexer, owner);
  if (is(first, rwDROP) && is(second, rwINDEX)) return std::make_unique<TTarnexDDLDropIndex>(lexer, owner);
  if (is(first, rwDROP)) return std::make_unique<TTarnexDDLDropTable>(lexer, owner);
  if (is(first, rwALTER)) return std::make_unique<TTarnexDDLAlterTable>(lexer, owner);
  if (is(first, rwRENAME)) return std::make_unique<TTarnexDDLRenameTable>(lexer, owner);
  if (is(first, rwSTART)) return std::make_unique<TTarnexStartTransaction>(lexer, owner);
  if (is(first, rwCOMMIT)) return std::make_unique<TTarnexCommit>(lexer, owner);
  if (is(first, rwROLLBACK)) return std::make_unique<TTarnexRollback>(lexer, owner);
  return nullptr;
}

// Runs every command of script; returns the rows affected, summed. params: may be nil.
inline int64_t Exec(const std::string& script, TTarnexSQLParams* params = nullptr) {
  TTarnexLexer lexer(script, params);
  TTarnexSQLCommandOwner owner;
  owner.Params = params;
  int64_t rows = 0;
  while (lexer.GetNextCommand()) {
    std::unique_ptr<TTarnexSQLCommand> statement = NewStatement(lexer, owner);
    if (statement == nullptr) throw ETarnexException(1, "no statement for this command");
    statement->Execute();
    rows += statement->RowsAffected();
  }
  return rows;
}

// One script that must fail: the code and the message before " - Native error: ".
struct TErrorCase {
  const char* Sql;
  int32_t Code;
  std::string Message;
};

inline void ExpectErrors(const std::vector<TErrorCase>& cases) {
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    try {
      Exec(c.Sql);
      ADD_FAILURE() << "no error, expected " << c.Code;
    } catch (const ETarnexException& e) {
      EXPECT_EQ(e.NativeErrorCode(), c.Code);
      const std::string text = e.what();
      EXPECT_EQ(text.substr(0, text.rfind(" - Native error: ")), c.Message);
    }
  }
}

// Drops the named tables of "MEMORY" when the object goes (a test's scratch tables).
class TDropTables {
public:
  explicit TDropTables(std::vector<std::string> names) : Names_(std::move(names)) { Drop(); }
  ~TDropTables() { Drop(); }

private:
  void Drop() {
    for (const std::string& name : Names_) {
      try {
        Exec("drop table " + name + " cascade");
      } catch (...) {
      }
    }
  }
  std::vector<std::string> Names_;
};

}  // namespace sql_test
