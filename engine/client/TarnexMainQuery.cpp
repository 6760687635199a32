// The query component.
#include "engine/client/TarnexMainQuery.h"

#include <algorithm>

#include "engine/access/TarnexLocalEngine.h"
#include "engine/sql/TarnexSQLProcessor.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/db/DBConsts.h"
#include "platform/db/DBFields.h"
#include "platform/rtl/Names.h"

// =============================================================================================
// The master link
// =============================================================================================

void TTarnexQueryDataLink::ActiveChanged() { Query_.MasterChanged(); }

// Scrolling the master alone never reruns the query; only ActiveChanged and a whole-record change
// do.
void TTarnexQueryDataLink::DataSetScrolled(int32_t) {}

// A nil field means the whole record changed (for example the master moved to another record), so
// the query reruns. Edits of a single master field are ignored.
void TTarnexQueryDataLink::RecordChanged(TField* field) {
  if (field == nullptr) Query_.MasterChanged();
}

// =============================================================================================
// Properties
// =============================================================================================

TTarnexQuery::TTarnexQuery(TComponent* owner) : TTarnexDataSet(owner) {}

// Exceptions from Destroying are swallowed so that destruction always completes. Result_ is only
// dropped, never deleted here; the processor it came from is freed afterwards.
TTarnexQuery::~TTarnexQuery() {
  try {
    Destroying();
  } catch (...) {
  }
  Result_ = nullptr;
  Processor_.reset();
}

// Refuses a source whose data set is linked back to this query, since the master link would
// otherwise reopen the query in a loop.
void TTarnexQuery::SetDataSource(TDataSource* value) {
  if (value != nullptr && IsLinkedTo(value)) DatabaseError(DBConsts::SCircularDataLink, this);
  Link_.SetDataSource(value);
}

void TTarnexQuery::SetRequestLive(bool value) {
  CheckInactive();
  RequestLive_ = value;
}

// Equal lines return early, so an open query is not closed and unprepared when the same text is
// set again.
void TTarnexQuery::SetSQL(const std::vector<std::string>& lines) {
  if (lines == SQL_) return;
  SQL_ = lines;
  SQLChanged();
}

// Splits at CR, LF or CRLF: "a\r\nb" gives {"a","b"}, "a\n\nb" gives {"a","","b"}, and a final
// line break adds no empty last line ("a\n" gives {"a"}).
void TTarnexQuery::SetSQLText(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  SetSQL(lines);
}

void TTarnexQuery::AddSQL(const std::string& line) {
  SQL_.push_back(line);
  SQLChanged();
}

// Each line is ended with CRLF, so {"a"} gives "a\r\n" (3 characters) and no lines give an empty
// text.
std::string TTarnexQuery::SQLText() const {
  std::string text;
  for (const std::string& line : SQL_) text += line + "\r\n";
  return text;
}

// While a processor exists its count is current; otherwise it is the count saved by the last
// Unprepare.
int64_t TTarnexQuery::RowsAffected() const { return Processor_ ? Processor_->RowsAffected() : RowsAffected_; }

// Closing comes before Unprepare so the result cursor is no longer in use when the processor is
// freed; the parameter list follows the new text only when ParamCheck_ is set.
void TTarnexQuery::SQLChanged() {
  Close();
  Unprepare();
  if (ParamCheck_) RebuildParams();
  DataEvent(TDataEvent::dePropertyChange);
}

namespace {

// Whether c ends a parameter name (the characters that start a new token, blanks, ';').
bool EndsName(char c) {
  return std::string_view(" \t\r\n><=(),/*:|.+-;'\"[").find(c) != std::string_view::npos;
}

// The names of the ":name" markers of text in order, each once (ignoring case); quoted strings,
// bracketed names and comments are passed over.
std::vector<std::string> ParameterNames(const std::string& text) {
  // An unterminated quote, bracket or block comment runs to the end of the text. "a = :Id or b =
  // :id" gives {"Id"}; a ':' followed by a terminator (as in "::") yields an empty name, which is
  // skipped.
  std::vector<std::string> names;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '\'' || c == '"' || c == '[') {
      const char close = c == '[' ? ']' : c;
      for (++i; i < n && text[i] != close; ++i) {
      }
    } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
      while (i < n && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 1;
    } else if (c == ':') {
      size_t j = i + 1;
      while (j < n && !EndsName(text[j])) ++j;
      const std::string name = text.substr(i + 1, j - i - 1);
      if (!name.empty() && !InNames(names, name)) names.push_back(name);
      // Setting i to j-1 lets the loop's increment land on the terminator itself, so a quote or
      // ':' directly after a name is still examined.
      i = j - 1;
    }
  }
  return names;
}

}  // namespace

// Values and types survive by name ignoring case, while the spelling comes from the new text: an
// old "ID" holding 5 becomes "id" holding 5 when the text now says ":id". Parameters no longer in
// the text are dropped.
void TTarnexQuery::RebuildParams() {
  std::vector<TParam> old;
  for (int32_t i = 0; i < Params_.Count(); ++i) old.push_back(Params_[i]);
  Params_.Clear();
  for (const std::string& name : ParameterNames(SQLText())) {
    TParam& param = Params_.CreateParam(TFieldType::ftUnknown, name, TParamType::ptInput);
    for (const TParam& previous : old)
      if (SameName(previous.Name(), name)) {
        param.Assign(previous);
        param.SetName(name);
        break;
      }
  }
}

// =============================================================================================
// Preparing and running
// =============================================================================================

void TTarnexQuery::Prepare() {
  // A prepared processor is reused as it is, so DatabaseName, SessionName and RequestLive changes
  // reach it only after an Unprepare. No lines give an empty text and are refused here.
  if (Result_ != nullptr) throw ETarnexException(30141, DBConsts::SDataSetOpen);
  if (Processor_) return;
  const std::string text = SQLText();
  if (text.size() < 2) throw ETarnexException(30142, TarnexConsts::SNoSQLStatementAvailable);
  auto processor = std::make_unique<TTarnexLocalSQLProcessor>();
  processor->SetRequestLive(RequestLive_);
  processor->SetInMemory(InMemory());
  processor->SetDatabaseName(DatabaseName());
  processor->SetSessionName(SessionName());
  processor->SetProgress(Progress_);
  processor->SetSQLText(text);
  Processor_ = std::move(processor);
}

void TTarnexQuery::SetProgress(TTarnexSQLProgress* progress) {
  Progress_ = progress;
  if (Processor_) Processor_->SetProgress(progress);
}

// The count is saved before the processor is freed so that RowsAffected still answers afterwards.
void TTarnexQuery::Unprepare() {
  Result_ = nullptr;
  if (!Processor_) return;
  RowsAffected_ = Processor_->RowsAffected();
  Processor_.reset();
}

// Only parameters without a value of their own are filled, each from the master field of the same
// name; parameters with no such field are left as they are.
void TTarnexQuery::BindMasterParams() {
  TDataSet* master = Link_.DataSet();
  if (master == nullptr || !master->Active()) return;
  for (int32_t i = 0; i < Params_.Count(); ++i) {
    TParam& param = Params_[i];
    if (param.Bound()) continue;
    if (TField* field = master->FindField(param.Name())) {
      param.AssignField(*field);
      param.SetBound(false);  // the next run takes the master's value again
    }
  }
}

// The processor's list is rebuilt on every run in Params_ order. A null parameter becomes a null
// of its declared type (Unknown when untyped), and a value of an unknown type keeps the type the
// variant gives it.
void TTarnexQuery::TransferParams() {
  TTarnexSQLParams& target = Processor_->Params();
  target.Clear();
  for (int32_t i = 0; i < Params_.Count(); ++i) {
    const TParam& param = Params_[i];
    TTarnexSQLParam& value = *target.AddParam();
    value.Name = param.Name();
    const TFieldType type = param.DataType();
    if (param.IsNull()) {
      value.Clear(type == TFieldType::ftUnknown ? TTarnexDataType::Unknown
                                                : FieldTypeToDataType(VCLFieldTypeToFieldType(type)));
      continue;
    }
    if (type == TFieldType::ftBlob || type == TFieldType::ftGraphic) {
      // An engine BLOB value holds its bytes and a terminating zero; no bytes is null.
      const std::string bytes = param.AsString();
      value.Clear(TTarnexDataType::BLOB);
      // The size counts the terminating zero: the bytes "abc" are passed as 4 bytes. Empty bytes
      // leave the value a null BLOB.
      if (!bytes.empty()) value.SetBuffer(bytes.c_str(), static_cast<int32_t>(bytes.size()) + 1, true, TTarnexDataType::BLOB);
      continue;
    }
    if (type != TFieldType::ftUnknown) value.Clear(FieldTypeToDataType(VCLFieldTypeToFieldType(type)));
    value.SetAsVariant(param.Value());
  }
}

// Any failure unprepares, so the next run prepares the text again. A null result means the
// statement produced no result set.
TTarnexLocalCursor* TTarnexQuery::RunText() {
  try {
    Prepare();
    BindMasterParams();
    TransferParams();
    return Processor_->Execute();
  } catch (...) {
    Unprepare();
    throw;
  }
}

// The database is held only for the run and released on success or failure; any result the
// statement gave is not kept.
void TTarnexQuery::ExecSQL() {
  CheckInactive();
  AttachDatabase(TTarnexDatabaseUse::TableOperation);
  try {
    RunText();
    Result_ = nullptr;
  } catch (...) {
    DetachDatabase(TTarnexDatabaseUse::TableOperation);
    throw;
  }
  DetachDatabase(TTarnexDatabaseUse::TableOperation);
}

// Unpreparing first makes the statement run on a fresh processor. When it yields a result set,
// Open reaches InternalOpen with Result_ already set, so the statement is not run a second time.
bool TTarnexQuery::OpenOrExecute() {
  CheckInactive();
  Unprepare();
  Result_ = RunText();
  if (Result_ == nullptr) {
    Unprepare();
    return false;
  }
  Open();
  return true;
}

void TTarnexQuery::MasterChanged() {
  if (!Active()) return;
  // While the master is in the set-key state its values are not real record values, so the query
  // is not rerun.
  if (TDataSet* master = Link_.DataSet(); master != nullptr && master->State() == TDataSetState::dsSetKey) return;
  Close();
  Open();
}

// =============================================================================================
// The data set over the result
// =============================================================================================

void TTarnexQuery::InternalOpen() {
  if (Result_ == nullptr) {
    if (SQL_.empty()) throw ETarnexException(20034, TarnexConsts::SNoSQLStatementAvailable);
    Result_ = RunText();
    if (Result_ == nullptr) {
      Unprepare();
      throw ETarnexException(20001, TarnexConsts::SCannotCreateTableHandle);
    }
  }
  // The base open replaces ReadOnly with what the cursor granted; the program's own setting is
  // kept here and restored by InternalClose.
  UserReadOnly_ = ReadOnly();
  try {
    TTarnexDataSet::InternalOpen();
  } catch (...) {
    Unprepare();
    throw;
  }
}

void TTarnexQuery::InternalClose() {
  TTarnexDataSet::InternalClose();
  Unprepare();
  SetReadOnly(UserReadOnly_);
}

// The cursor is a new one over the result's table, not the result cursor itself. It becomes
// read-only when asked to or when the processor reports the result as read-only.
void TTarnexQuery::InternalOpenCursor(TTarnexLocalCursor& cursor) {
  TTarnexLocalCursor& result = *Result_;
  cursor.Session = result.Session;
  cursor.TableName = result.TableName;
  cursor.Temporary = result.Temporary;
  cursor.InMemory = result.InMemory;
  cursor.ReadOnly = cursor.ReadOnly || Processor_->ReadOnly();
  cursor.OpenTable(nullptr, nullptr, nullptr);
  // Each visible field is mapped through its FieldNo to the underlying field's name. Display names
  // are made unique, since a select list such as "A, A" would otherwise give the data set two
  // fields of one name.
  if (result.ProjectionSet && result.VisibleFieldDefs && result.FieldDefs) {
    std::vector<std::string> names, displayNames;
    for (int32_t i = 0; i < result.VisibleFieldDefs->Count(); ++i) {
      const TTarnexFieldDef& visible = *result.VisibleFieldDefs->Items(i);
      names.push_back(result.FieldDefs->Items(visible.FieldNo)->Name);
      // The fields of a data set need distinct names, and a select list may show one name twice.
      displayNames.push_back(UniqueName(visible.Name, displayNames));
    }
    cursor.SetProjection(names, displayNames);
  }
  // The result's index order and SQL filter carry over, so the data set shows the same rows in the
  // same order as the result.
  cursor.SetIndexName(result.IndexName);
  if (result.SQLFilter != nullptr) cursor.SetSQLFilter(result.SQLFilter);
}
