// The SQL processor: dispatch, the run of a script, the query statement's execution, and the
// query context of the expressions (LASTAUTOINC columns, subqueries).
#include "engine/sql/TarnexSQLProcessor.h"

#include "engine/access/TarnexLocalEngine.h"
#include "engine/client/TarnexMain.h"
#include "engine/sql/TarnexRelationalAlgebra.h"
#include "engine/sql/TarnexRelationalAlgebraTable.h"
#include "engine/sql/TarnexSQLDDLAlterTable.h"
#include "engine/sql/TarnexSQLDDLCreateTable.h"
#include "engine/sql/TarnexSQLDDLDropTable.h"
#include "engine/sql/TarnexSQLDDLIndex.h"
#include "engine/sql/TarnexSQLDDLTransaction.h"
#include "engine/sql/TarnexSQLDelete.h"
#include "engine/sql/TarnexSQLInsert.h"
#include "engine/sql/TarnexSQLUpdate.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexTempSpace.h"
#include "platform/rtl/Names.h"

// =============================================================================================
// The query statement
// =============================================================================================

TTarnexSQLQueryStatement::TTarnexSQLQueryStatement(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner)
    : TTarnexSQLUnion(lexer, owner) {}

TTarnexSQLQueryStatement::~TTarnexSQLQueryStatement() = default;

// =============================================================================================
// The base processor and its query context
// =============================================================================================

TTarnexSQLProcessor::TTarnexSQLProcessor() : Params_(std::make_unique<TTarnexSQLParams>()) {}

TTarnexSQLProcessor::~TTarnexSQLProcessor() = default;

// This runs the whole script through Execute and drops the cursor it returns. The statements still
// execute and RowsAffected_ is still summed.
void TTarnexSQLProcessor::ExecuteNoResult() { Execute(); }

// The owner is a snapshot built by value. Params points at the processor's own parameter list, and
// QueryContext points at this processor, so an owner must not outlive the processor. Execute
// builds it once per run, so every command of a script shares the same settings.
TTarnexSQLCommandOwner TTarnexSQLProcessor::StatementOwner() {
  TTarnexSQLCommandOwner owner;
  owner.DatabaseName = DatabaseName_;
  owner.SessionName = SessionName_;
  owner.InMemory = InMemory_;
  owner.Params = Params_.get();
  owner.QueryContext = this;
  owner.RequestLive = RequestLive_;
  owner.Progress = Progress_;
  return owner;
}

namespace {

// A table opened read-only for the life of the reader (LASTAUTOINC).
class TAutoIncColumn : public TTarnexExprAutoIncReader {
public:
  TAutoIncColumn(const std::string& databaseName, const std::string& sessionName, bool inMemory,
                 const std::string& tableName, const std::string& columnName) {
    Table_.SetSessionName(sessionName);
    Table_.SetDatabaseName(inMemory ? std::string("MEMORY") : databaseName);
    Table_.SetTableName(tableName);
    // The table is opened read-only and held for the reader's whole life. Each GetLastAutoInc then
    // reads the cursor's current counter.
    Table_.SetReadOnly(true);
    // Opening a missing in-memory table would try to create one without columns.
    if (!Table_.Exists()) throw ETarnexException(10028, TarnexConsts::STableNotFound, {tableName});
    Table_.Open();
    const TTarnexFieldDefs& fields = *Table_.Cursor()->FieldDefs;
    // The search stops at the first column whose name matches. FieldNo_ is that column's index in
    // FieldDefs, which GetLastAutoinc takes.
    for (int32_t i = 0; i < fields.Count() && Field_ == nullptr; ++i)
      if (SameName(fields.Items(i)->Name, columnName)) {
        Field_ = fields.Items(i);
        FieldNo_ = i;
      }
    if (Field_ == nullptr) throw ETarnexException(30337, TarnexConsts::SFieldNotFound, {columnName});
  }

  TTarnexFieldType FieldType() const override { return Field_->FieldType; }

  void GetLastAutoInc(TTarnexVariant& value) override {
    // The value is first cleared to the column's data type and then set from the 64-bit counter.
    value.Clear(Field_->DataType);
    value.SetAsLargeInt(Table_.Cursor()->GetLastAutoinc(FieldNo_));
  }

private:
  TTarnexTable Table_;                       // owned: open while the reader lives
  const TTarnexFieldDef* Field_ = nullptr;   // not owned: the column in the cursor's FieldDefs
  int32_t FieldNo_ = -1;
};

// A subquery's result: a nested processor holding its last statement, read through the result
// cursor.
class TSubQueryResult : public TTarnexExprSubQueryResult {
public:
  explicit TSubQueryResult(std::unique_ptr<TTarnexLocalSQLProcessor> processor)
      : Processor_(std::move(processor)) {
    // The nested script runs in the constructor, so its errors surface when the subquery is
    // opened. A nil cursor and a result with no visible columns both raise 10848.
    Cursor_ = Processor_->Execute();
    if (Cursor_ == nullptr || !Cursor_->VisibleFieldDefs || Cursor_->VisibleFieldDefs->Count() == 0)
      throw ETarnexException(10848, TarnexConsts::SSubqueryReturnsNoRows);
    First_ = Cursor_->VisibleFieldDefs->Items(0);
  }

  int64_t RecordCount() override { return Cursor_->GetRecordCount(); }

  void GetFirstValue(TTarnexVariant& value) override {
    // The cursor is rewound on every call, so repeated calls read the same first row again. An
    // empty result raises 10848.
    Cursor_->SetBOF();
    if (Cursor_->GetRecord(TNavigationDirection::Next) != TNavigationResult::Found)
      throw ETarnexException(10848, TarnexConsts::SSubqueryReturnsNoRows);
    value.Clear(First_->DataType);
    Cursor_->GetFieldValue(value, 0, false, false);
  }

  TTarnexFieldType FirstColumnType() override { return First_->FieldType; }

  bool Locate(const TTarnexVariant& value) override {
    // The lookup runs on the first visible column, by its name, with the given value.
    return Cursor_->Locate({First_->Name}, {&value}, false, false);
  }

private:
  std::unique_ptr<TTarnexLocalSQLProcessor> Processor_;  // owned: keeps the result alive
  TTarnexLocalCursor* Cursor_ = nullptr;                 // not owned: the processor's result cursor
  const TTarnexFieldDef* First_ = nullptr;               // not owned: its first visible column
};

}  // namespace

std::unique_ptr<TTarnexExprAutoIncReader> TTarnexSQLProcessor::OpenAutoIncColumn(const std::string& databaseName,
                                                                                const std::string& sessionName,
                                                                                bool inMemory,
                                                                                const std::string& tableName,
                                                                                const std::string& columnName) {
  return std::make_unique<TAutoIncColumn>(databaseName, sessionName, inMemory, tableName, columnName);
}

std::unique_ptr<TTarnexExprSubQueryResult> TTarnexSQLProcessor::OpenSubQuery(const std::string& sqlText,
                                                                            const std::string& databaseName,
                                                                            const std::string& sessionName,
                                                                            bool inMemory, TTarnexSQLParams* params) {
  auto processor = std::make_unique<TTarnexLocalSQLProcessor>();
  processor->SetDatabaseName(databaseName);
  processor->SetSessionName(sessionName);
  processor->SetInMemory(inMemory);
  processor->SetProgress(Progress_);
  processor->SetSQLText(sqlText);
  // Each parameter is copied into the nested processor through Assign(..., true). A null params
  // list copies nothing. The SQL itself runs only when TSubQueryResult is constructed.
  for (int32_t i = 0; params != nullptr && i < params->Count(); ++i)
    processor->Params().AddParam()->Assign(*params->Items(i), true);
  return std::make_unique<TSubQueryResult>(std::move(processor));
}

// =============================================================================================
// The local processor
// =============================================================================================

TTarnexLocalSQLProcessor::TTarnexLocalSQLProcessor() = default;

TTarnexLocalSQLProcessor::~TTarnexLocalSQLProcessor() = default;

namespace {

// For the length of a run, the temporary space account of the run's session asks the run's
// progress object at every spill write, so that a stop reaches a statement between pages as
// between rows. The previous check (an outer run's) comes back at the end.
class TSpillStopScope : private TTarnexTempSpaceStop {
public:
  TSpillStopScope(const std::string& sessionName, TTarnexSQLProgress* progress) : Progress_(progress) {
    // Without a progress object, an initialized client and a session of that name, nothing is
    // installed. Space_ then stays nil and the destructor does nothing.
    if (progress == nullptr || !TarnexClientInitialized()) return;
    if (TTarnexSession* session = Sessions().FindSession(sessionName)) {
      Space_ = &session->TempSpace();
      // The check that was in place is kept and restored by the destructor. Nested runs, such as a
      // subquery's processor, therefore hand the check back in order.
      Previous_ = Space_->SetStopCheck(this);
    }
  }
  ~TSpillStopScope() override {
    if (Space_ != nullptr) Space_->SetStopCheck(Previous_);
  }
  TSpillStopScope(const TSpillStopScope&) = delete;
  TSpillStopScope& operator=(const TSpillStopScope&) = delete;

private:
  // Progress_ is non-null here, because the constructor installs this check only when a progress
  // object was given.
  bool StopRequested() override { return Progress_->Abort(); }

  TTarnexSQLProgress* Progress_;             // not owned: the run's progress object
  TTarnexTempSpace* Space_ = nullptr;        // not owned: the session's account; nil: none
  TTarnexTempSpaceStop* Previous_ = nullptr; // not owned: the check to put back
};

}  // namespace

TTarnexLocalCursor* TTarnexLocalSQLProcessor::Execute() {
  TSpillStopScope stopScope(SessionName_, Progress_);
  // The counters and the previous run's statement are reset first. The run therefore reports only
  // its own commands, even when an error stops it part way.
  RowsAffected_ = 0;
  ReadOnly_ = true;
  Statement_.reset();
  TTarnexLocalCursor* result = nullptr;
  TTarnexLexer lexer(SQLText_, Params_.get());
  const TTarnexSQLCommandOwner owner = StatementOwner();
  while (lexer.GetNextCommand()) {
    CheckSQLProgress(Progress_);
    Statement_.reset();
    // The result is dropped before each command, so only the last command's query result is
    // returned. For example, "SELECT ...; DELETE ..." returns nil, while RowsAffected_ sums the
    // rows of both.
    result = nullptr;
    Statement_ = CreateStatement(lexer, owner);
    // A command with tokens left over after its statement's parse is refused before anything of it
    // executes.
    RefuseTrailingTokens(lexer);
    Statement_->Execute();
    RowsAffected_ += Statement_->RowsAffected();
    if (auto* query = dynamic_cast<TTarnexSQLQueryStatement*>(Statement_.get())) {
      ReadOnly_ = query->ReadOnlyResult();
      result = query->ResultCursor();
      // The cursor is placed before the first row, so the caller's first Next reads row one.
      if (result != nullptr) result->SetBOF();
    }
  }
  return result;
}

TTarnexTable* TTarnexLocalSQLProcessor::ResultTable() const {
  auto* query = dynamic_cast<TTarnexSQLQueryStatement*>(Statement_.get());
  // Only a query statement that is the run's last command has a result table. Otherwise this
  // returns nil.
  return query != nullptr ? query->ResultTable() : nullptr;
}

namespace {

[[noreturn]] void RaiseAtToken(int32_t code, const char* format, const TToken& token) {
  throw ETarnexException(code, format, {token.Text, token.LineNum, token.ColumnNum});
}

[[noreturn]] void RaiseEndOfCommand(int32_t code, const TToken& token) {
  throw ETarnexException(code, TarnexConsts::SUnexpectedEnd, {token.LineNum, token.ColumnNum});
}

constexpr const char* ObjectTypeExpected = "Object type keyword expected, but '%s' found at line %d, column %d";

// The word after ALTER, CREATE or DROP (returned): no token raises endCode, a word other than
// those accepted raises wrongCode.
int16_t ObjectWord(TTarnexLexer& lexer, std::initializer_list<int16_t> accepted, int32_t wrongCode, int32_t endCode) {
  TToken next;
  lexer.LookAhead(next);
  if (next.TokenType == TTokenType::tktNone) RaiseEndOfCommand(endCode, next);
  for (int16_t word : accepted)
    if (TTarnexLexer::IsReservedWord(next, word)) return word;
  RaiseAtToken(wrongCode, ObjectTypeExpected, next);
}

}  // namespace

void TTarnexLocalSQLProcessor::RefuseTrailingTokens(TTarnexLexer& lexer) {
  TToken rest;
  lexer.GetCurrentToken(rest);
  if (rest.TokenType != TTokenType::tktNone)
    RaiseAtToken(30450, TarnexConsts::SUnexpectedToken, rest);
}

std::unique_ptr<TTarnexSQLCommand> TTarnexLocalSQLProcessor::CreateStatement(TTarnexLexer& lexer,
                                                                            const TTarnexSQLCommandOwner& owner) {
  TToken first;
  lexer.GetCurrentToken(first);
  // A leading parenthesis starts a query statement, just as SELECT does.
  if (first.TokenType == TTokenType::tktLeftParenthesis) return std::make_unique<TTarnexSQLQueryStatement>(lexer, owner);
  // The first token must be a reserved word; any other token raises 30154 at that token.
  if (first.TokenType != TTokenType::tktReservedWord) RaiseAtToken(30154, TarnexConsts::SSQLTokenExpected, first);
  switch (first.ReservedWord) {
    case rwSELECT: return std::make_unique<TTarnexSQLQueryStatement>(lexer, owner);
    case rwINSERT: return std::make_unique<TTarnexSQLInsert>(lexer, owner);
    case rwUPDATE: return std::make_unique<TTarnexSQLUpdate>(lexer, owner);
    case rwDELETE: return std::make_unique<TTarnexSQLDelete>(lexer, owner);
    case rwALTER:
      ObjectWord(lexer, {rwTABLE}, 30151, 30152);
      return std::make_unique<TTarnexDDLAlterTable>(lexer, owner);
    case rwCREATE:
      if (ObjectWord(lexer, {rwTABLE, rwUNIQUE, rwINDEX}, 30147, 30148) == rwTABLE)
        return std::make_unique<TTarnexDDLCreateTable>(lexer, owner);
      return std::make_unique<TTarnexDDLCreateIndex>(lexer, owner);
    case rwDROP:
      if (ObjectWord(lexer, {rwTABLE, rwINDEX}, 30149, 30150) == rwTABLE)
        return std::make_unique<TTarnexDDLDropTable>(lexer, owner);
      return std::make_unique<TTarnexDDLDropIndex>(lexer, owner);
    case rwRENAME: {
      TToken next;
      lexer.LookAhead(next);
      // RENAME checks only that some token follows it. The rest is left to TTarnexDDLRenameTable.
      if (next.TokenType == TTokenType::tktNone) RaiseEndOfCommand(30353, next);
      return std::make_unique<TTarnexDDLRenameTable>(lexer, owner);
    }
    case rwCOMMIT: return std::make_unique<TTarnexCommit>(lexer, owner);
    case rwROLLBACK: return std::make_unique<TTarnexRollback>(lexer, owner);
    case rwSTART: return std::make_unique<TTarnexStartTransaction>(lexer, owner);
    // Any other reserved word opening a command raises 30153 at that word.
    default: RaiseAtToken(30153, TarnexConsts::SSQLTokenExpected, first);
  }
}
