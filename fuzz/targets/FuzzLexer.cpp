// The SQL lexer over an arbitrary script: every command is tokenised to its end or refused
// with an engine error, which ends the script. Two parameters are known,
// so ":p1" and ":name" resolve and other names are refused.
#include <string>

#include "engine/sql/TarnexLexer.h"
#include "engine/storage/TarnexExcept.h"
#include "fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string script(reinterpret_cast<const char*>(data), size);
  TTarnexSQLParams params;
  TTarnexSQLParam* number = params.AddParam();
  number->Name = "p1";
  number->SetAsInteger(42);
  params.AddParam()->Name = "name";
  TTarnexLexer lexer(script, &params);
  // Every command ends the scan at least one byte further on, so there are at most size + 1.
  for (size_t commands = 0; commands <= size + 1; ++commands) {
    try {
      if (!lexer.GetNextCommand()) break;
    } catch (const ETarnexException&) {
      continue;
    }
    TToken token;
    FuzzCheck(lexer.GetCurrentToken(token));
    FuzzCheck(token.LineNum >= 1 && token.ColumnNum >= 1);
    int32_t count = 1;
    while (lexer.GetNextToken(token)) {
      FuzzCheck(token.TokenType != TTokenType::tktNone);
      ++count;
    }
    FuzzCheck(count == lexer.Command().TokenCount);
  }
  return 0;
}
