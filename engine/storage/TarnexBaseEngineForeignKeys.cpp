// Foreign keys of the table object: validating and mirroring a new table's foreign keys, the
// check of a referencing row, the referential actions run before a referenced row is updated or
// deleted, and the drop, drop-constraint and rename rules that keep foreign keys and mirrors in
// step across tables. Also the cursor the table opens on another table for this work.
#include "engine/storage/TarnexBaseEngineForeignKeys.h"

#include <cctype>
#include <cstring>
#include <exception>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/TarnexBTree.h"
#include "engine/access/TarnexVariant.h"
#include "engine/sql/TarnexExpressions.h"
#include "engine/storage/TarnexBaseCursorFieldSource.h"
#include "engine/storage/TarnexBaseEngine.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexMemory.h"
#include "platform/rtl/Collation.h"

namespace {

using TAction = TTarnexReferentialAction;

int32_t RandomBelow(int32_t limit) {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int32_t> distribution(0, limit - 1);
  return distribution(generator);
}

int32_t SessionIDOf(const TTarnexCursor* cursor, const TTarnexBaseSession* session) {
  if (session != nullptr) return session->SessionID;
  return cursor != nullptr ? cursor->SessionIDForPages() : -2;
}

// Names compare ignoring case (the locale's upper-casing, which keeps the length and agrees with
// ASCII on ASCII letters): plain ASCII names are compared without it.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 0x80 || y >= 0x80) return AnsiUpperCase(a) == AnsiUpperCase(b);
    if (x != y && std::toupper(x) != std::toupper(y)) return false;
  }
  return true;
}

bool IsForeignKeyKind(TTarnexConstraintType t) {
  return t == TTarnexConstraintType::ForeignKey || t == TTarnexConstraintType::ForeignKeyAction;
}

// Column types a key may pair: Char to AutoInc, Single to TimeStamp.
bool KeyFieldTypeAllowed(TTarnexFieldType type) {
  const int v = static_cast<int>(type);
  return (v >= 1 && v <= 12) || (v >= 20 && v <= 28);
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ";") + name;
  return joined;
}

// The table of that name in database's catalog (ignoring case); nil.
TTarnexTableData* FindTableNamed(TTarnexDatabaseData& database, const std::string& name) {
  TTarnexCriticalSectionGuard guard(database.LockSection());
  for (int32_t i = 0; i < database.TableCount(); ++i) {
    TTarnexTableData* table = database.Tables(i);
    if (table != nullptr && SameName(table->TableName(), name)) return table;
  }
  return nullptr;
}

ETarnexException MissingTable(int32_t code, const std::string& constraint, const std::string& table,
                              const std::string& other) {
  return ETarnexException(code,
                          "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' does not exist",
                          {constraint, table, other});
}

// Whether value (a text kind or not) is an empty text, which counts as null.
bool IsEmptyText(const TTarnexFieldDef& field, const uint8_t* record) {
  const uint8_t* slot = record + field.MemoryOffset;
  switch (field.DataType) {
    case TTarnexDataType::Char:
    case TTarnexDataType::Varchar: return slot[0] == 0;
    case TTarnexDataType::WideChar:
    case TTarnexDataType::WideVarchar: return slot[0] == 0 && slot[1] == 0;
    default: return false;
  }
}

bool IsNullValue(const TTarnexFieldDef& field, int32_t fieldNo, const uint8_t* record) {
  return GetNullFlag(record, fieldNo) || IsEmptyText(field, record);
}

// Step 2 to 4 of validating foreign key `key` of new table `table` against `referenced`.
void ValidateAgainst(const TTarnexConstraintDefForeignKey& key, TTarnexTableData& table, TTarnexTableData& referenced) {
  const std::string& name = key.Name;
  const std::string& other = key.Table.Name;
  const TTarnexIndexDef* primary = referenced.IndexDefs().GetPrimaryIndex();
  if (primary == nullptr)
    throw ETarnexException(11442,
                           "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' has no primary "
                           "key",
                           {name, table.TableName(), other});
  if (primary->ColumnCount() != static_cast<int32_t>(key.Columns.size()))
    throw ETarnexException(11443,
                           "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' has primary key "
                           "that does not correspond foreign key by number of fields",
                           {name, table.TableName(), other});
  for (size_t i = 0; i < key.Columns.size(); ++i) {
    const TTarnexFieldDef* field = table.FieldDefs().FindByName(key.Columns[i].Name);
    if (field == nullptr)
      throw ETarnexException(11444, "Invalid foreign key '%s' definition in table '%s' - field '%s' does not exist",
                             {name, table.TableName(), key.Columns[i].Name});
    const std::string& primaryName = primary->Columns[i].FieldName;
    const TTarnexFieldDef* primaryField = referenced.FieldDefs().FindByName(primaryName);
    if (primaryField == nullptr)
      throw ETarnexException(11445,
                             "Invalid foreign key '%s' definition in table '%s' - primary key field '%s' does not "
                             "exist in referenced table '%s'",
                             {name, table.TableName(), primaryName, other});
    if (CommonDataType(field->DataType, primaryField->DataType) == TTarnexDataType::Unknown ||
        !KeyFieldTypeAllowed(field->FieldType) || !KeyFieldTypeAllowed(primaryField->FieldType))
      throw ETarnexException(11446,
                             "Invalid foreign key '%s' definition in table '%s' - types of foreign key field '%s' and "
                             "primary key field '%s' of the referenced table '%s' mismatches",
                             {name, table.TableName(), field->Name, primaryField->Name, other});
  }
}

// Step 5 and 6: the mirror of `key` appended to referenced's constraints; returns its name.
std::string PlaceMirror(TTarnexConstraintDefForeignKey& key, TTarnexTableData& table, TTarnexTableData& referenced) {
  TTarnexConstraintDefs& list = referenced.ConstraintDefs();
  std::string name = key.Name + "_Action";
  while (list.IndexOfName(name) >= 0) name = key.Name + "_" + std::to_string(RandomBelow(2147483647));
  auto mirror = std::make_unique<TTarnexConstraintDefForeignKeyAction>();
  mirror->Name = name;
  mirror->ObjectID = referenced.Database() != nullptr ? referenced.Database()->NextObjectID() : InvalidObjectID;
  mirror->Table.Name = table.TableName();
  mirror->Table.ObjectID = InvalidObjectID;
  mirror->Key.Name = key.Name;
  mirror->Key.ObjectID = key.ObjectID;
  mirror->Columns = key.Columns;
  mirror->DeleteAction = key.DeleteAction;
  mirror->UpdateAction = key.UpdateAction;
  mirror->MatchType = key.MatchType;
  key.Key.Name = name;
  key.Key.ObjectID = mirror->ObjectID;
  list.Add(std::move(mirror));
  return name;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TTarnexForeignKeyCursor
// ---------------------------------------------------------------------------------------------

std::unique_ptr<TTarnexForeignKeyCursor> TTarnexForeignKeyCursor::Open(const TOpenRequest& request) {
  TTarnexTableData* table = request.Table;
  if (table == nullptr && request.Database != nullptr) table = FindTableNamed(*request.Database, request.TableName);
  if (table == nullptr)
    throw MissingTable(request.MissingCode, request.ConstraintName, request.AskingTable, request.TableName);
  return std::unique_ptr<TTarnexForeignKeyCursor>(new TTarnexForeignKeyCursor(*table, request));
}

TTarnexForeignKeyCursor::TTarnexForeignKeyCursor(TTarnexTableData& table, const TOpenRequest& request)
    : Table_(&table) {
  TableName = table.TableName();
  Session = request.Session;
  ReadOnly = true;
  Exclusive = request.Exclusive;
  if (request.Caller != nullptr) {
    InMemory = request.Caller->InMemory;
    DesignMode = request.Caller->DesignMode;
  }
  if (const auto* parent = dynamic_cast<const TTarnexForeignKeyCursor*>(request.Caller)) {
    Parent_ = parent;
    Depth_ = parent->Depth_ + 1;
  }
  TTarnexCriticalSectionGuard guard(table.Lock());
  table.AddCursor(this);
  try {
    if (request.WithFields) {
      FieldDefs = std::make_unique<TTarnexFieldDefs>();
      FieldDefs->Assign(table.FieldDefs());
      VisibleFieldDefs = std::make_unique<TTarnexFieldDefs>();
      VisibleFieldDefs->Assign(*FieldDefs);
      for (int32_t i = 0; i < VisibleFieldDefs->Count(); ++i) VisibleFieldDefs->Items(i)->FieldNo = i;
    }
    const int32_t nullFlags = table.GetRecordSizes(this);
    if (request.WithFields) {
      RecordBuffer = static_cast<uint8_t*>(MemoryManager().AllocMem(std::max(RecordBufferSize, 1)));
      std::memset(RecordBuffer, 0xFF, static_cast<size_t>(nullFlags));
    }
    RecordSet = std::unique_ptr<TTarnexRecordBitmap, TTarnexRecordBitmapDeleter>(new TTarnexRecordBitmap(&table));
  } catch (...) {
    MemoryManager().FreeAndNillMem(RecordBuffer);
    table.RemoveCursor(this, true);
    throw;
  }
  SetBOF();
  Opened = true;
}

TTarnexForeignKeyCursor::~TTarnexForeignKeyCursor() {
  FilterExpression.reset();  // bound to Source_, which goes first
  try {
    Table_->RemoveCursor(this, true);
  } catch (...) {
  }
  MemoryManager().FreeAndNillMem(RecordBuffer);
}

TTarnexExprFieldSource* TTarnexForeignKeyCursor::FieldSource() {
  if (Source_ == nullptr) Source_ = std::make_unique<TTarnexCursorFieldSource>(this);
  return Source_.get();
}

void TTarnexForeignKeyCursor::SetServing(const TTarnexTableData* table, const TTarnexRecordID& id) {
  ServedTable_ = table;
  ServedRecord_ = id;
}

bool TTarnexForeignKeyCursor::IsServingUpChain(const TTarnexTableData* table, const TTarnexRecordID& id) const {
  for (const TTarnexForeignKeyCursor* c = this; c != nullptr; c = c->Parent_)
    if (c->ServedTable_ == table && c->ServedRecord_ == id) return true;
  return false;
}

void TTarnexForeignKeyCursor::Refuse() { throw ETarnexException(11301, "Error - operation is not supported"); }

void TTarnexForeignKeyCursor::CreateTable(TTarnexFieldDefs*, TTarnexIndexDefs*, TTarnexConstraintDefs*) { Refuse(); }
void TTarnexForeignKeyCursor::DeleteTable(bool) { Refuse(); }
void TTarnexForeignKeyCursor::EmptyTable() { Refuse(); }
void TTarnexForeignKeyCursor::RenameTable(const std::string&) { Refuse(); }
void TTarnexForeignKeyCursor::RenameField(const std::string&, const std::string&) { Refuse(); }
bool TTarnexForeignKeyCursor::RepairTable(std::string&, TTarnexBaseSession*) { Refuse(); }
void TTarnexForeignKeyCursor::DropConstraint(const std::string&, bool, bool) { Refuse(); }
void TTarnexForeignKeyCursor::LoadTableFromStream(TTarnexStream&) { Refuse(); }
void TTarnexForeignKeyCursor::SaveTableToStream(TTarnexStream&, int32_t) { Refuse(); }
std::string TTarnexForeignKeyCursor::GetSQLScript(const TTarnexSQLScriptOptions&) { Refuse(); }
void TTarnexForeignKeyCursor::RefreshFieldDefs() { Refuse(); }
void TTarnexForeignKeyCursor::OpenTable(TTarnexFieldDefs*, TTarnexIndexDefs*, TTarnexConstraintDefs*) { Refuse(); }
void TTarnexForeignKeyCursor::RefreshIndexDefs() { Refuse(); }
void TTarnexForeignKeyCursor::CloseTable() { Refuse(); }
void TTarnexForeignKeyCursor::InitRecordBuffer(uint8_t*, bool) { Refuse(); }
TTarnexIndexDefs* TTarnexForeignKeyCursor::GetIndexDefs() { Refuse(); }
void TTarnexForeignKeyCursor::AddIndex(const TTarnexIndexDef&) { Refuse(); }
void TTarnexForeignKeyCursor::DeleteIndex(const std::string&) { Refuse(); }
void TTarnexForeignKeyCursor::DeleteAllIndexes() { Refuse(); }
void TTarnexForeignKeyCursor::FindIndexByFields(TTarnexBaseSession*, const std::vector<std::string>&,
                                                const std::vector<std::string>&, const std::vector<std::string>&,
                                                std::string&) {
  Refuse();
}
void TTarnexForeignKeyCursor::UnnamedOperation21() { Refuse(); }
bool TTarnexForeignKeyCursor::RecordExists() { Refuse(); }
int64_t TTarnexForeignKeyCursor::GetRecordCount() { Refuse(); }
TNavigationResult TTarnexForeignKeyCursor::GetRecord(TNavigationDirection) { Refuse(); }
void TTarnexForeignKeyCursor::SetRecNo(int64_t) { Refuse(); }
int64_t TTarnexForeignKeyCursor::GetRecNo() { Refuse(); }
void TTarnexForeignKeyCursor::UnnamedOperation27() { Refuse(); }
void TTarnexForeignKeyCursor::BeginEdit() { Refuse(); }
void TTarnexForeignKeyCursor::CancelEdit(bool) { Refuse(); }
void TTarnexForeignKeyCursor::PostRecord(bool) { Refuse(); }
void TTarnexForeignKeyCursor::DeleteRecord() { Refuse(); }
void TTarnexForeignKeyCursor::DeleteAllRecords() { Refuse(); }
void TTarnexForeignKeyCursor::UpdateAllRecords(const std::vector<std::string>&,
                                               const std::vector<const TTarnexVariant*>&) {
  Refuse();
}
void TTarnexForeignKeyCursor::InvalidateRecordSet() { Refuse(); }
void TTarnexForeignKeyCursor::UnnamedOperation35() { Refuse(); }
void TTarnexForeignKeyCursor::SetProjection(const std::vector<std::string>&, const std::vector<std::string>&) {
  Refuse();
}
void TTarnexForeignKeyCursor::SetFilter(const std::string&, bool, bool) { Refuse(); }
void TTarnexForeignKeyCursor::ClearFilter() { Refuse(); }
bool TTarnexForeignKeyCursor::Locate(const std::vector<std::string>&, const std::vector<const TTarnexVariant*>&, bool,
                                     bool) {
  Refuse();
}
bool TTarnexForeignKeyCursor::FindKey(TTarnexScanRelation) { Refuse(); }
void TTarnexForeignKeyCursor::CancelRange() { Refuse(); }
void TTarnexForeignKeyCursor::SetRange(uint8_t*, uint8_t*, bool, bool, int32_t, int32_t) { Refuse(); }
void TTarnexForeignKeyCursor::SetSQLFilter(TTarnexExpression*) { Refuse(); }
TTarnexLocalBLOBStream* TTarnexForeignKeyCursor::OpenBlob(bool, int32_t, uint8_t) { Refuse(); }
void TTarnexForeignKeyCursor::CloseBlob(int32_t) { Refuse(); }
void TTarnexForeignKeyCursor::FreeBlobStreams(bool) { Refuse(); }
int64_t TTarnexForeignKeyCursor::GetLastAutoinc(int32_t) { Refuse(); }
void TTarnexForeignKeyCursor::SetLastAutoinc(int32_t, int64_t) { Refuse(); }
void TTarnexForeignKeyCursor::IncUsage() { Refuse(); }
void TTarnexForeignKeyCursor::DecUsage() { Refuse(); }
void TTarnexForeignKeyCursor::LockShared(int32_t) { Refuse(); }
void TTarnexForeignKeyCursor::UnlockShared(int32_t) { Refuse(); }
void TTarnexForeignKeyCursor::LockIRW(int32_t) { Refuse(); }
void TTarnexForeignKeyCursor::UnlockIRW(int32_t) { Refuse(); }
void TTarnexForeignKeyCursor::LockRW(int32_t) { Refuse(); }
void TTarnexForeignKeyCursor::UnlockRW(int32_t) { Refuse(); }
bool TTarnexForeignKeyCursor::TryLockShared() { Refuse(); }
bool TTarnexForeignKeyCursor::TryUnlockShared() { Refuse(); }
bool TTarnexForeignKeyCursor::TryLockIRW() { Refuse(); }
bool TTarnexForeignKeyCursor::TryUnlockIRW() { Refuse(); }
bool TTarnexForeignKeyCursor::TryLockRW() { Refuse(); }
bool TTarnexForeignKeyCursor::TryUnlockRW() { Refuse(); }

// ---------------------------------------------------------------------------------------------
// TTarnexTableData: creation
// ---------------------------------------------------------------------------------------------

void TTarnexTableData::ForeignKeyValidateNewTable(TTarnexCursor* cursor) {
  TTarnexCriticalSectionGuard guard(Lock_);
  TTarnexConstraintDefs& list = ConstraintDefs();
  if (!list.HasForeignKeys()) return;
  std::vector<std::unique_ptr<TTarnexForeignKeyCursor>> opened;  // closed when validation ends
  std::vector<std::pair<TTarnexTableData*, std::string>> placed;  // the mirrors placed so far
  try {
    const int32_t count = list.Count();
    for (int32_t i = 0; i < count; ++i) {
      TTarnexConstraintDef& c = *list.Items(i);
      if (c.ConstraintType != TTarnexConstraintType::ForeignKey) continue;
      auto& key = static_cast<TTarnexConstraintDefForeignKey&>(c);
      TTarnexTableData* referenced = this;
      if (!SameName(key.Table.Name, TableName_)) {
        TTarnexForeignKeyCursor::TOpenRequest request;
        request.Database = Database_;
        request.TableName = key.Table.Name;
        request.Caller = cursor;
        request.Session = cursor != nullptr ? cursor->Session : nullptr;
        request.Exclusive = true;
        request.ConstraintName = key.Name;
        request.AskingTable = TableName_;
        opened.push_back(TTarnexForeignKeyCursor::Open(request));
        referenced = &opened.back()->Table();
      }
      TTarnexCriticalSectionGuard referencedGuard(referenced->Lock());
      ValidateAgainst(key, *this, *referenced);
      placed.emplace_back(referenced, PlaceMirror(key, *this, *referenced));
    }
  } catch (...) {
    // A new table that fails leaves no mirror behind in the tables it named.
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
      TTarnexTableData& table = *it->first;
      TTarnexCriticalSectionGuard referencedGuard(table.Lock());
      const int32_t at = table.ConstraintDefs().IndexOfName(it->second);
      if (at >= 0) table.ConstraintDefs().Delete(at);
      table.ForeignKeyRefreshFlags();
    }
    throw;
  }
}

// ---------------------------------------------------------------------------------------------
// TTarnexTableData: the referencing row
// ---------------------------------------------------------------------------------------------

void TTarnexTableData::ForeignKeyCheckRow(TTarnexCursor* cursor, TTarnexBaseSession* session,
                                          const TTarnexConstraintDefForeignKey& key, const uint8_t* record) {
  const size_t n = key.Columns.size();
  std::vector<int32_t> fields(n);
  size_t nulls = 0;
  for (size_t i = 0; i < n; ++i) {
    const int32_t f = FieldDefs().IndexOfObjectID(key.Columns[i].ObjectID);
    if (f < 0)
      throw ETarnexException(11422,
                             "Error checking constraint foreign key '%s' in table '%s' - invalid column specification, "
                             "column index = %d, column object id = %d",
                             {key.Name, TableName_, static_cast<int>(i), key.Columns[i].ObjectID});
    fields[i] = f;
    if (IsNullValue(*FieldDefs().Items(f), f, record)) ++nulls;
  }
  switch (key.MatchType) {
    case TTarnexMatchType::Simple:
      if (nulls > 0) return;
      break;
    case TTarnexMatchType::Full:
      if (nulls == n) return;
      if (nulls > 0)
        throw ETarnexException(11420, "Constraint foreign key '%s' violated in table '%s'", {key.Name, TableName_});
      break;
    case TTarnexMatchType::Partial:
      if (nulls == n) return;
      break;
    default:
      throw ETarnexException(11421,
                             "Error checking constraint foreign key '%s' in table '%s' - invalid match type = %d",
                             {key.Name, TableName_, static_cast<int>(key.MatchType)});
  }
  TTarnexTableData* referenced = this;
  if (!SameName(key.Table.Name, TableName_)) {
    referenced = Database_ != nullptr ? FindTableNamed(*Database_, key.Table.Name) : nullptr;
    if (referenced == nullptr)
      throw ETarnexException(11423,
                             "Error checking constraint foreign key '%s' in table '%s' - cannot open referenced table "
                             "due to error: %s",
                             {key.Name, TableName_, MissingTable(11435, key.Name, TableName_, key.Table.Name).what()});
  }
  TTarnexCriticalSectionGuard guard(referenced->Lock());
  const TTarnexIndexDef* primary = referenced->IndexDefs().GetPrimaryIndex();
  if (primary == nullptr)
    throw ETarnexException(11424,
                           "Error checking constraint foreign key '%s' in table '%s' - primary key not found in "
                           "referenced table '%s'",
                           {key.Name, TableName_, key.Table.Name});
  if (primary->ColumnCount() < static_cast<int32_t>(n))
    throw ETarnexException(11425,
                           "Error checking constraint foreign key '%s' in table '%s' - primary key '%s' has invalid "
                           "number of columns in referenced table '%s'",
                           {key.Name, TableName_, primary->Name, key.Table.Name});
  if (!referenced->ReferencedKeyExists(cursor, session, *primary, *this, fields, record))
    throw ETarnexException(11420, "Constraint foreign key '%s' violated in table '%s'", {key.Name, TableName_});
}

bool TTarnexTableData::ReferencedKeyExists(TTarnexCursor* caller, TTarnexBaseSession* session,
                                           const TTarnexIndexDef& primary, TTarnexTableData& referencing,
                                           const std::vector<int32_t>& fields, const uint8_t* record) {
  if (RecordManager_ == nullptr || RecordManager_->GetRecordCount() == 0) return false;
  const size_t n = fields.size();
  // Every value given, over the whole key of a case-sensitive primary index: one probe of its
  // tree with the values in this table's record layout.
  TTarnexBTreeIndex* index =
      static_cast<int32_t>(n) == primary.ColumnCount() ? IndexManager_->FindIndex(primary.ObjectID) : nullptr;
  for (size_t i = 0; index != nullptr && i < n; ++i) {
    const TTarnexFieldDef& field = *referencing.FieldDefs().Items(fields[i]);
    if (IsNullValue(field, fields[i], record) || index->KeyRef().Columns[i].CaseInsensitive) index = nullptr;
  }
  if (index != nullptr) {
    TTarnexScratchBytes key(RecordSize(), false);
    std::memset(key.Data(), 0xFF, static_cast<size_t>(FieldDefs().NullFlagsSize()));
    for (size_t i = 0; i < n; ++i) {
      const TTarnexFieldDef& from = *referencing.FieldDefs().Items(fields[i]);
      const int32_t to = index->KeyRef().Columns[i].FieldNo;
      const TTarnexFieldDef& target = *FieldDefs().Items(to);
      if (from.DataType == target.DataType && from.MemoryDataSize == target.MemoryDataSize) {
        std::memcpy(key.Data() + target.MemoryOffset, record + from.MemoryOffset,
                    static_cast<size_t>(target.MemoryDataSize));
        SetNullFlag(key.Data(), to, false);
        continue;
      }
      // Another type: the value must be held exactly by the key field, or no key can equal it.
      TTarnexVariant value(from.DataType), converted;
      ReadFieldValue(from, fields[i], record, value);
      try {
        converted.Assign(value, true);
        converted.ConvertTo(target.DataType);
      } catch (const std::exception&) {
        return false;
      }
      if (converted.IsNull() || converted.Compare(value, true, false, false) != TarnexCompareEqual) return false;
      if (converted.IsText() && converted.TextLength() > target.Size) return false;
      if (converted.IsWideText()) {
        const auto* text = static_cast<const char16_t*>(converted.Data());
        SetFieldDataOf(target, to, &text, key.Data());
      } else {
        SetFieldDataOf(target, to, converted.Data(), key.Data());
      }
    }
    return !index->IsKeyUnique(SessionIDOf(caller, session), key.Data());
  }
  // Otherwise a search for the equalities of the values given.
  TTarnexForeignKeyCursor::TOpenRequest request;
  request.Table = this;
  request.Caller = caller;
  request.Session = session != nullptr ? session : (caller != nullptr ? caller->Session : nullptr);
  request.WithFields = true;
  std::unique_ptr<TTarnexForeignKeyCursor> lookup = TTarnexForeignKeyCursor::Open(request);
  std::vector<std::unique_ptr<TTarnexVariant>> held;
  std::vector<const TTarnexVariant*> values;
  std::vector<std::string> names;
  for (size_t i = 0; i < n; ++i) {
    const TTarnexFieldDef& field = *referencing.FieldDefs().Items(fields[i]);
    if (IsNullValue(field, fields[i], record)) continue;
    held.push_back(std::make_unique<TTarnexVariant>(field.DataType));
    ReadFieldValue(field, fields[i], record, *held.back());
    values.push_back(held.back().get());
    names.push_back(primary.Columns[i].FieldName);
  }
  TTarnexExpression condition;
  condition.BuildLocateCondition(lookup->FieldSource(), JoinNames(names), values, false, false);
  TTarnexRecordID found;
  return Search(lookup.get(), &condition, nullptr, nullptr, found);
}

// ---------------------------------------------------------------------------------------------
// TTarnexTableData: the referenced row
// ---------------------------------------------------------------------------------------------

void TTarnexTableData::RunReferentialRules(TTarnexCursor* cursor, bool updating, const TTarnexRecordID& id,
                                           const uint8_t* oldRecord, uint8_t* newRecord) {
  TTarnexCriticalSectionGuard guard(Lock_);
  std::optional<TTarnexScopedBlock> stored;  // the values before an update, read from the record
  if (oldRecord == nullptr) {
    stored.emplace(RecordSize());
    if (!ReadStoredRecord(SessionIDOf(cursor, nullptr), id, stored->Data())) return;
    oldRecord = stored->Data();
  }
  std::vector<const TTarnexConstraintDefForeignKeyAction*> mirrors;
  for (int32_t i = 0; i < ConstraintDefs().Count(); ++i) {
    const TTarnexConstraintDef& c = *ConstraintDefs().Items(i);
    if (c.ConstraintType != TTarnexConstraintType::ForeignKeyAction) continue;
    const auto& mirror = static_cast<const TTarnexConstraintDefForeignKeyAction&>(c);
    const TAction action = updating ? mirror.UpdateAction : mirror.DeleteAction;
    if (action == TAction::NoAction) continue;
    if (updating && !ReferencedKeyChanged(mirror, oldRecord, newRecord)) continue;
    mirrors.push_back(&mirror);
  }
  // The refusing actions first: a refused change has changed nothing yet.
  for (const bool refusing : {true, false})
    for (const TTarnexConstraintDefForeignKeyAction* mirror : mirrors) {
      const TAction action = updating ? mirror->UpdateAction : mirror->DeleteAction;
      const bool refuses =
          action == TAction::Restrict || static_cast<int>(action) > static_cast<int>(TAction::NoAction);
      if (refuses == refusing) ApplyMirror(cursor, *mirror, updating, id, oldRecord, newRecord);
    }
}

bool TTarnexTableData::ReferencedKeyChanged(const TTarnexConstraintDefForeignKeyAction& mirror,
                                            const uint8_t* oldRecord, const uint8_t* newRecord) {
  const TTarnexIndexDef* primary = IndexDefs().GetPrimaryIndex();
  // Without a usable key the action runs and reports what is wrong with it.
  if (primary == nullptr || primary->ColumnCount() < static_cast<int32_t>(mirror.Columns.size())) return true;
  for (size_t i = 0; i < mirror.Columns.size(); ++i) {
    const int32_t f = FieldDefs().IndexOfName(primary->Columns[i].FieldName);
    if (f < 0) return true;
    const TTarnexFieldDef& field = *FieldDefs().Items(f);
    TTarnexVariant before(field.DataType), after(field.DataType);
    ReadFieldValue(field, f, oldRecord, before);
    ReadFieldValue(field, f, newRecord, after);
    if (before.IsNull() != after.IsNull()) return true;
    if (!before.IsNull() && before.Compare(after, true, false, false) != TarnexCompareEqual) return true;
  }
  return false;
}

void TTarnexTableData::ApplyMirror(TTarnexCursor* cursor, const TTarnexConstraintDefForeignKeyAction& mirror,
                                   bool updating, const TTarnexRecordID& id, const uint8_t* oldRecord,
                                   uint8_t* newRecord) {
  const std::string keyName = mirror.Key.Name;
  const std::string referencingName = mirror.Table.Name;
  const TTarnexIndexDef* primary = IndexDefs().GetPrimaryIndex();
  if (primary == nullptr)
    throw ETarnexException(11457,
                           "Error checking constraint foreign key '%s' in table '%s' - primary key not found in "
                           "referenced table '%s'",
                           {keyName, referencingName, TableName_});
  const size_t n = mirror.Columns.size();
  if (primary->ColumnCount() < static_cast<int32_t>(n))
    throw ETarnexException(11458,
                           "Error checking constraint foreign key '%s' in table '%s' - primary key '%s' has invalid "
                           "number of columns in referenced table '%s'",
                           {keyName, referencingName, primary->Name, TableName_});

  TTarnexForeignKeyCursor::TOpenRequest request;
  request.Database = Database_;
  request.TableName = referencingName;
  request.Caller = cursor;
  request.Session = cursor != nullptr ? cursor->Session : nullptr;
  request.WithFields = true;
  request.ConstraintName = mirror.Name;
  request.AskingTable = TableName_;
  std::unique_ptr<TTarnexForeignKeyCursor> rows = TTarnexForeignKeyCursor::Open(request);
  if (rows->Depth() > TarnexMaxForeignKeyDepth)
    throw ETarnexException(11463, "Error - foreign key actions nested too deeply in table '%s'", {TableName_});
  rows->SetServing(this, id);
  TTarnexTableData& referencing = rows->Table();

  // The key columns on both sides.
  std::vector<int32_t> keyFields(n), foreignFields(n);
  for (size_t i = 0; i < n; ++i) {
    keyFields[i] = FieldDefs().IndexOfName(primary->Columns[i].FieldName);
    if (keyFields[i] < 0)
      throw ETarnexException(11461, "Invalid foreign key '%s' definition in table '%s' - field '%s' does not exist",
                             {keyName, TableName_, primary->Columns[i].FieldName});
    foreignFields[i] = rows->FieldDefs->IndexOfName(mirror.Columns[i].Name);
    if (foreignFields[i] < 0)
      throw ETarnexException(11458, "Invalid foreign key '%s' definition in table '%s' - field '%s' does not exist",
                             {keyName, referencingName, mirror.Columns[i].Name});
  }

  if (updating && &referencing == this)
    ApplyRuleToOwnReference(*rows, mirror, keyFields, foreignFields, oldRecord, newRecord);

  // The referencing rows: an equality per key value (a null value only under partial match).
  const bool partial = mirror.MatchType == TTarnexMatchType::Partial;
  std::vector<std::unique_ptr<TTarnexVariant>> held;
  std::vector<const TTarnexVariant*> values;
  std::vector<std::string> names;
  for (size_t i = 0; i < n; ++i) {
    auto value = std::make_unique<TTarnexVariant>();
    ReadFieldValue(*FieldDefs().Items(keyFields[i]), keyFields[i], oldRecord, *value);
    if (value->IsNull() && !partial) continue;
    names.push_back(rows->FieldDefs->Items(foreignFields[i])->Name);
    values.push_back(value.get());
    held.push_back(std::move(value));
  }
  if (names.empty()) return;  // a key without values is referenced by no row
  auto condition = std::unique_ptr<TTarnexExpression, TTarnexExpressionDeleter>(new TTarnexExpression());
  condition->BuildLocateCondition(rows->FieldSource(), JoinNames(names), values, false, partial);
  rows->FilterExpression = std::move(condition);
  referencing.BuildRecordSet(rows.get());
  // Rows whose own rules are running further up (a cycle of references) are left to them.
  TTarnexRecordBitmap& set = *rows->RecordSet;
  for (int32_t k = set.Count() - 1; k >= 0; --k) {
    const TTarnexRecordID row = set.IDs().Item(k);
    if (rows->IsServingUpChain(&referencing, row)) set.Remove(row);
  }
  if (set.Count() == 0) return;

  const TAction action = updating ? mirror.UpdateAction : mirror.DeleteAction;
  std::vector<std::unique_ptr<TTarnexVariant>> newValues;
  switch (action) {
    case TAction::Restrict:
      if (updating)
        throw ETarnexException(11454,
                               "Cannot update record(s) in table '%s' - constraint foreign key '%s' in table '%s' "
                               "violated",
                               {TableName_, keyName, referencingName});
      throw ETarnexException(11455,
                             "Cannot delete record(s) in table '%s' - constraint foreign key '%s' in table '%s' "
                             "violated",
                             {TableName_, keyName, referencingName});
    case TAction::Cascade:
      if (!updating) {
        referencing.DeleteAllRecords(rows.get());
        return;
      }
      for (size_t i = 0; i < n; ++i) {
        newValues.push_back(std::make_unique<TTarnexVariant>());
        ReadFieldValue(*FieldDefs().Items(keyFields[i]), keyFields[i], newRecord, *newValues.back());
      }
      break;
    case TAction::SetNull:
      for (size_t i = 0; i < n; ++i) newValues.push_back(std::make_unique<TTarnexVariant>());
      break;
    case TAction::SetDefault:
      for (size_t i = 0; i < n; ++i) {
        newValues.push_back(std::make_unique<TTarnexVariant>());
        newValues.back()->Assign(*rows->FieldDefs->Items(foreignFields[i])->DefaultValue, true);
      }
      break;
    default:
      throw ETarnexException(11456,
                             "Error - invalid foreign key action (%d) in table '%s' referencing foreign key '%s' in "
                             "table '%s'",
                             {static_cast<int>(action), TableName_, keyName, referencingName});
  }
  std::vector<const TTarnexVariant*> assigned;
  for (const auto& value : newValues) assigned.push_back(value.get());
  // A cascaded key is not stored here yet: its own check would refuse it.
  referencing.UpdateScopeRecords(rows.get(), foreignFields, assigned,
                                 action == TAction::Cascade ? mirror.Key.ObjectID : InvalidObjectID);
}

void TTarnexTableData::ApplyRuleToOwnReference(TTarnexCursor& writer,
                                               const TTarnexConstraintDefForeignKeyAction& mirror,
                                               const std::vector<int32_t>& keyFields,
                                               const std::vector<int32_t>& foreignFields, const uint8_t* oldRecord,
                                               uint8_t* newRecord) {
  const size_t n = keyFields.size();
  for (size_t i = 0; i < n; ++i) {
    const TTarnexFieldDef& keyField = *FieldDefs().Items(keyFields[i]);
    const TTarnexFieldDef& foreignField = *FieldDefs().Items(foreignFields[i]);
    TTarnexVariant key(keyField.DataType), reference(foreignField.DataType);
    ReadFieldValue(keyField, keyFields[i], oldRecord, key);
    ReadFieldValue(foreignField, foreignFields[i], newRecord, reference);
    // A null column refers to nothing; a different value refers elsewhere.
    if (key.IsNull() || reference.IsNull()) return;
    if (key.Compare(reference, true, false, false) != TarnexCompareEqual) return;
  }
  std::vector<TTarnexVariant> values(n);
  switch (mirror.UpdateAction) {
    case TAction::Restrict:
      throw ETarnexException(11454,
                             "Cannot update record(s) in table '%s' - constraint foreign key '%s' in table '%s' "
                             "violated",
                             {TableName_, mirror.Key.Name, mirror.Table.Name});
    case TAction::Cascade:
      for (size_t i = 0; i < n; ++i) ReadFieldValue(*FieldDefs().Items(keyFields[i]), keyFields[i], newRecord, values[i]);
      break;
    case TAction::SetNull: break;
    case TAction::SetDefault:
      for (size_t i = 0; i < n; ++i) values[i].Assign(*FieldDefs().Items(foreignFields[i])->DefaultValue, true);
      break;
    default: return;  // ApplyMirror reports an unknown action
  }
  for (size_t i = 0; i < n; ++i) writer.SetFieldValue(values[i], foreignFields[i], newRecord, true);
}

// ---------------------------------------------------------------------------------------------
// TTarnexTableData: drop, drop constraint, rename
// ---------------------------------------------------------------------------------------------

void TTarnexTableData::ForeignKeyRemoveMirrors(TTarnexBaseSession* session) {
  TTarnexCriticalSectionGuard guard(Lock_);
  // What to drop where, taken first: the list is left as it is until the flags are cleared.
  std::vector<std::pair<const TTarnexConstraintDefForeignKeyAction*, std::string>> counterparts;
  for (int32_t i = 0; i < ConstraintDefs().Count(); ++i) {
    const TTarnexConstraintDef& c = *ConstraintDefs().Items(i);
    if (!IsForeignKeyKind(c.ConstraintType)) continue;
    const auto& key = static_cast<const TTarnexConstraintDefForeignKeyAction&>(c);
    if (!SameName(key.Table.Name, TableName_)) counterparts.emplace_back(&key, key.Key.Name);
  }
  for (const auto& [key, counterpart] : counterparts) {
    TTarnexForeignKeyCursor::TOpenRequest request;
    request.Database = Database_;
    request.TableName = key->Table.Name;
    request.Session = session;
    request.MissingCode = 11487;
    request.ConstraintName = key->Name;
    request.AskingTable = TableName_;
    std::unique_ptr<TTarnexForeignKeyCursor> other = TTarnexForeignKeyCursor::Open(request);
    other->Table().DropConstraint(other.get(), counterpart, true, false);
  }
}

void TTarnexTableData::ForeignKeyRenameReferences(TTarnexCursor* cursor, const std::string& oldName,
                                                  const std::string& newName) {
  TTarnexCriticalSectionGuard guard(Lock_);
  for (int32_t i = 0; i < ConstraintDefs().Count(); ++i) {
    const TTarnexConstraintDef& c = *ConstraintDefs().Items(i);
    if (!IsForeignKeyKind(c.ConstraintType)) continue;
    const auto& key = static_cast<const TTarnexConstraintDefForeignKeyAction&>(c);
    if (SameName(key.Table.Name, oldName)) continue;
    TTarnexForeignKeyCursor::TOpenRequest request;
    request.Database = Database_;
    request.TableName = key.Table.Name;
    request.Caller = cursor;
    request.Session = cursor != nullptr ? cursor->Session : nullptr;
    request.ConstraintName = key.Name;
    request.AskingTable = TableName_;
    std::unique_ptr<TTarnexForeignKeyCursor> other = TTarnexForeignKeyCursor::Open(request);
    other->Table().RenameReferencedTable(other.get(), oldName, newName);
  }
}

void TTarnexTableData::ForeignKeyDropCounterpart(TTarnexCursor* cursor, const TTarnexConstraintDef& constraint) {
  const auto& key = static_cast<const TTarnexConstraintDefForeignKeyAction&>(constraint);
  const std::string counterpart = key.Key.Name;
  if (SameName(key.Table.Name, TableName_)) {
    DropConstraint(cursor, counterpart, true, false);
    return;
  }
  TTarnexForeignKeyCursor::TOpenRequest request;
  request.Database = Database_;
  request.TableName = key.Table.Name;
  request.Caller = cursor;
  request.Session = cursor != nullptr ? cursor->Session : nullptr;
  request.ConstraintName = key.Name;
  request.AskingTable = TableName_;
  std::unique_ptr<TTarnexForeignKeyCursor> other = TTarnexForeignKeyCursor::Open(request);
  other->Table().DropConstraint(other.get(), counterpart, true, false);
}

void TTarnexTableData::ForeignKeyRefreshFlags() {
  bool hasForeignKeys = false, isReferenced = false;
  for (int32_t i = 0; i < ConstraintDefs().Count(); ++i) {
    const TTarnexConstraintType type = ConstraintDefs().Items(i)->ConstraintType;
    hasForeignKeys = hasForeignKeys || type == TTarnexConstraintType::ForeignKey;
    isReferenced = isReferenced || type == TTarnexConstraintType::ForeignKeyAction;
  }
  ConstraintDefs().SetHasForeignKeys(hasForeignKeys);
  ConstraintDefs().SetIsReferenced(isReferenced);
}
