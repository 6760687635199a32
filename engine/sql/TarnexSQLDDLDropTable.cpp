// DROP TABLE.
#include "engine/sql/TarnexSQLDDLDropTable.h"

#include "engine/storage/TarnexExcept.h"

TTarnexDDLDropTable::TTarnexDDLDropTable(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner)
    : TTarnexDDLTableManipulation(lexer, owner) {
  NextToken();  // DROP
  if (!IsWord(rwTABLE)) TokenExpected(30251, "TABLE");
  NextToken();
  ParseTableName(30249);
  if (IsWord(rwCASCADE) || IsWord(rwRESTRICT)) {
    // Cascade is written only when one of these two words is present.
    Cascade = IsWord(rwCASCADE);
    NextToken();
  }
}

TTarnexDDLDropTable::~TTarnexDDLDropTable() = default;

void TTarnexDDLDropTable::Execute() {
  RowsAffected_ = 0;
  try {
    std::unique_ptr<TTarnexTable> table = NewTable();
    table->SetExclusive(true);
    // A missing table ends the statement without a delete. Failures in creating the table, setting
    // it exclusive or deleting it are wrapped as 30250.
    if (table->Exists()) table->DeleteTable(Cascade);
  } catch (const std::exception& e) {
    throw ETarnexException(30250, "Error dropping table: '%s'", {std::string(e.what())});
  }
}
