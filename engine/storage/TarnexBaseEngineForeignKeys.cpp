// Foreign keys of the table object: validating and mirroring a new table's foreign keys, the
// check of a referencing row, the referential actions run before a referenced row is updated or
// deleted, and the drop, drop-constraint and rename rules that keep foreign keys and mirrors in
// step across tables. Also the cursor the table opens on another table for this work.
#include "engine/storage/TarnexBaseEngineForeignKeys.h"

#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/TarnexBTree.h"
#include "engine/access/TarnexVariant.h"
#include "engine/sql/TarnexExpressions.h"
#include "engine/storage/TarnexBaseCursorFieldSource.h"
#include "engine/storage/TarnexBaseEngine.h"
#include "engine/storage/TarnexBaseEngineRecordSet.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexMemory.h"
#include "platform/rtl/Names.h"

namespace {

using TAction = TTarnexReferentialAction;

// Picks the session ID used for page access: the explicit session's ID when a session is given,
// otherwise the cursor's page session, and -2 when there is neither.
int32_t SessionIDOf(const TTarnexCursor* cursor, const TTarnexBaseSession* session) {
  if (session != nullptr) return session->SessionID;
  return cursor != nullptr ? cursor->SessionIDForPages() : -2;
}

// True for both ends of a link: the foreign key on the referencing table and the action mirror
// that the referenced table holds for it.
bool IsForeignKeyKind(TTarnexConstraintType t) {
  return t == TTarnexConstraintType::ForeignKey || t == TTarnexConstraintType::ForeignKeyAction;
}


// Joins field names with ';' into the list form that BuildLocateCondition takes; for example
// {"A","B"} gives "A;B", and an empty vector gives an empty string.
std::string JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ";") + name;
  return joined;
}

// The table of that name in database's catalog (ignoring case); nil.
TTarnexTableData* FindTableNamed(TTarnexDatabaseData& database, const std::string& name) {
  // Holds the database lock for the whole scan so the table list cannot change while it is read;
  // the first match wins and the pointer is returned without opening the table.
  TTarnexCriticalSectionGuard guard(database.LockSection());
  for (int32_t i = 0; i < database.TableCount(); ++i) {
    TTarnexTableData* table = database.Tables(i);
    if (table != nullptr && SameName(table->TableName(), name)) return table;
  }
  return nullptr;
}

// Builds the error for a referenced table that is not there without throwing it; callers either
// throw it or, as CheckRow does, embed its text in another error.
ETarnexException MissingTable(int32_t code, const std::string& constraint, const std::string& table,
                              const std::string& other) {
  return ETarnexException(code,
                          "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' does not exist",
                          {constraint, table, other});
}

// Whether value (a text kind or not) is an empty text, which counts as null.
bool IsEmptyText(const TTarnexFieldDef& field, const uint8_t* record) {
  // Text slots are terminated, so a zero first character (one byte for Char/Varchar, two bytes for
  // the wide kinds) means a zero-length value.
  const uint8_t* slot = record + field.MemoryOffset;
  switch (field.DataType) {
    case TTarnexDataType::Char:
    case TTarnexDataType::Varchar: return slot[0] == 0;
    case TTarnexDataType::WideChar:
    case TTarnexDataType::WideVarchar: return slot[0] == 0 && slot[1] == 0;
    default: return false;
  }
}

// A column counts as null for foreign key matching when its null flag is set or it holds an empty
// text.
bool IsNullValue(const TTarnexFieldDef& field, int32_t fieldNo, const uint8_t* record) {
  return GetNullFlag(record, fieldNo) || IsEmptyText(field, record);
}

// Step 2 to 4 of validating foreign key `key` of new table `table` against `referenced`.
void ValidateAgainst(const TTarnexConstraintDefForeignKey& key, TTarnexTableData& table, TTarnexTableData& referenced) {
  // Each failure throws a distinct code (11442 to 11446), so nothing is placed for a key that
  // fails any check.
  const std::string& name = key.Name;
  const std::string& other = key.Table.Name;
  const TTarnexIndexDef* primary = referenced.IndexDefs().GetPrimaryIndex();
  if (primary == nullptr)
    throw ETarnexException(11442,
                           "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' has no primary "
                           "key",
                           {name, table.TableName(), other});
  // Key columns are paired with primary key columns by position, so the counts must be equal; a
  // two-column key (A,B) against primary key (X,Y) pairs A with X and B with Y.
  if (primary->ColumnCount() != static_cast<int32_t>(key.Columns.size()))
    throw ETarnexException(11443,
                           "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' has primary key "
                           "that does not correspond foreign key by number of fields",
                           {name, table.TableName(), other});
  for (size_t i = 0; i < key.Columns.size(); ++i) {
    const TTarnexFieldDef* field = table.FieldDefs().FindByName(key.Columns[i].Name);
    if (field == nullptr)
      throw ETarnexException(11444, TarnexConsts::SForeignKeyFieldMissing,
                             {name, table.TableName(), key.Columns[i].Name});
    // The primary column at the same position i is the partner of key column i.
    const std::string& primaryName = primary->Columns[i].FieldName;
    const TTarnexFieldDef* primaryField = referenced.FieldDefs().FindByName(primaryName);
    if (primaryField == nullptr)
      throw ETarnexException(11445,
                             "Invalid foreign key '%s' definition in table '%s' - primary key field '%s' does not "
                             "exist in referenced table '%s'",
                             {name, table.TableName(), primaryName, other});
    // The two types must have a common type, and both field types must be usable in key
    // comparisons, or the pair is refused.
    if (CommonDataType(field->DataType, primaryField->DataType) == TTarnexDataType::Unknown ||
        !IsComparableKeyFieldType(field->FieldType) || !IsComparableKeyFieldType(primaryField->FieldType))
      throw ETarnexException(11446,
                             "Invalid foreign key '%s' definition in table '%s' - types of foreign key field '%s' and "
                             "primary key field '%s' of the referenced table '%s' mismatches",
                             {name, table.TableName(), field->Name, primaryField->Name, other});
  }
}

// Step 5 and 6: the mirror of `key` appended to referenced's constraints; returns its name.
std::string PlaceMirror(TTarnexConstraintDefForeignKey& key, TTarnexTableData& table, TTarnexTableData& referenced) {
  // The mirror is named from the key name: "<key>_Action" is tried first, and the predicate
  // reports names already in the referenced table's list so FreeName can look for another name
  // from the "<key>_" prefix.
  TTarnexConstraintDefs& list = referenced.ConstraintDefs();
  const std::string name = FreeName(key.Name + "_Action", key.Name + "_",
                                    [&](const std::string& n) { return list.IndexOfName(n) >= 0; });
  // The mirror copies the key's columns, actions and match type so the referenced table can run
  // the actions without reading the referencing table's definition.
  auto mirror = std::make_unique<TTarnexConstraintDefForeignKeyAction>();
  mirror->Name = name;
  // A new object ID comes from the database when there is one; a table without a database gives
  // the mirror InvalidObjectID.
  mirror->ObjectID = referenced.Database() != nullptr ? referenced.Database()->NextObjectID() : InvalidObjectID;
  mirror->Table.Name = table.TableName();
  mirror->Table.ObjectID = InvalidObjectID;
  // The mirror points back to the foreign key by name and ID.
  mirror->Key.Name = key.Name;
  mirror->Key.ObjectID = key.ObjectID;
  mirror->Columns = key.Columns;
  mirror->DeleteAction = key.DeleteAction;
  mirror->UpdateAction = key.UpdateAction;
  mirror->MatchType = key.MatchType;
  // The foreign key is then pointed at its mirror, so each end names the other through Key;
  // RemoveMirrors and DropCounterpart rely on this link to find the counterpart to drop.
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
  // A table passed in directly is used as given; otherwise the table is looked up by name in the
  // database, and a miss throws the request's MissingCode.
  TTarnexTableData* table = request.Table;
  if (table == nullptr && request.Database != nullptr) table = FindTableNamed(*request.Database, request.TableName);
  if (table == nullptr)
    throw MissingTable(request.MissingCode, request.ConstraintName, request.AskingTable, request.TableName);
  return std::unique_ptr<TTarnexForeignKeyCursor>(new TTarnexForeignKeyCursor(*table, request));
}

// Registers the cursor with the table under its lock, so from then on the table counts it among
// its open cursors until the destructor or the failure path removes it.
TTarnexForeignKeyCursor::TTarnexForeignKeyCursor(TTarnexTableData& table, const TOpenRequest& request)
    : Table_(&table) {
  TableName = table.TableName();
  Session = request.Session;
  // Always read-only; the request decides only whether the table is held exclusively.
  ReadOnly = true;
  Exclusive = request.Exclusive;
  if (request.Caller != nullptr) {
    InMemory = request.Caller->InMemory;
    DesignMode = request.Caller->DesignMode;
  }
  // When the caller is itself a foreign key cursor, that cursor becomes the parent and the depth
  // grows by one; OpenReferencingRows limits this depth, and IsServingUpChain walks the parents.
  if (const auto* parent = dynamic_cast<const TTarnexForeignKeyCursor*>(request.Caller)) {
    Parent_ = parent;
    Depth_ = parent->Depth_ + 1;
  }
  TTarnexCriticalSectionGuard guard(table.Lock());
  table.AddCursor(this);
  try {
    // Only cursors that filter or write rows get their own field definitions, and each visible
    // field's FieldNo is set to its position so field indexes match the table's field order.
    if (request.WithFields) {
      FieldDefs = std::make_unique<TTarnexFieldDefs>();
      FieldDefs->Assign(table.FieldDefs());
      VisibleFieldDefs = std::make_unique<TTarnexFieldDefs>();
      VisibleFieldDefs->Assign(*FieldDefs);
      for (int32_t i = 0; i < VisibleFieldDefs->Count(); ++i) VisibleFieldDefs->Items(i)->FieldNo = i;
    }
    // GetRecordSizes returns the size of the null-flag area and sizes the cursor's record buffer;
    // the buffer has at least one byte, and its flags are set to all ones, which is the all-null
    // pattern also used when a probe key is built.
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
  // Exceptions from unregistering are swallowed because a destructor must not throw; the buffer is
  // freed either way.
  try {
    Table_->RemoveCursor(this, true);
  } catch (...) {
  }
  MemoryManager().FreeAndNillMem(RecordBuffer);
}

TTarnexExprFieldSource* TTarnexForeignKeyCursor::FieldSource() {
  // The field source is made on first use and kept for the cursor's lifetime, since a filter
  // expression built on it stays bound to it.
  if (Source_ == nullptr) Source_ = std::make_unique<TTarnexCursorFieldSource>(this);
  return Source_.get();
}

// Records which table and row this cursor's actions were started for; child cursors check this
// through IsServingUpChain.
void TTarnexForeignKeyCursor::SetServing(const TTarnexTableData* table, const TTarnexRecordID& id) {
  ServedTable_ = table;
  ServedRecord_ = id;
}

// Walks from this cursor up through every parent and reports whether any of them is serving
// exactly this row of this table.
bool TTarnexForeignKeyCursor::IsServingUpChain(const TTarnexTableData* table, const TTarnexRecordID& id) const {
  for (const TTarnexForeignKeyCursor* c = this; c != nullptr; c = c->Parent_)
    if (c->ServedTable_ == table && c->ServedRecord_ == id) return true;
  return false;
}

// Every catalog, navigation, edit, BLOB and lock entry point below throws 11301; this cursor
// serves only as a handle that table routines such as Search, DeleteAllRecords, UpdateScopeRecords
// and DropConstraint take.
void TTarnexForeignKeyCursor::Refuse() { throw ETarnexException(11301, TarnexConsts::SNotSupported); }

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
// TTarnexForeignKeyRules: the other end
// ---------------------------------------------------------------------------------------------

std::unique_ptr<TTarnexForeignKeyCursor> TTarnexForeignKeyRules::OpenOtherEnd(TOtherEndUse use, TTarnexCursor* caller,
                                                                            TTarnexBaseSession* session,
                                                                            const TTarnexConstraintDefForeignKeyAction* key) {
  // LookUpInSelf opens this table directly; every other use opens the table named by the key, so
  // key must be non-null for those uses.
  TTarnexForeignKeyCursor::TOpenRequest request;
  if (use == TOtherEndUse::LookUpInSelf) {
    request.Table = &Table_;
  } else {
    request.Database = Table_.Database();
    request.TableName = key->Table.Name;
    request.ConstraintName = key->Name;
    request.AskingTable = Table_.TableName();
  }
  request.Caller = caller;
  // An explicit session wins, then the caller's session, otherwise none.
  request.Session = session != nullptr ? session : (caller != nullptr ? caller->Session : nullptr);
  // Only validation of a new table holds the referenced table exclusively; only row changes and
  // self lookups need field definitions and a record buffer, for filters and for writing values.
  request.Exclusive = use == TOtherEndUse::Validate;
  request.WithFields = use == TOtherEndUse::ChangeRows || use == TOtherEndUse::LookUpInSelf;
  // A table being dropped reports a missing partner table with its own error code instead of the
  // default one.
  if (use == TOtherEndUse::DropTable) request.MissingCode = 11487;
  return TTarnexForeignKeyCursor::Open(request);
}

// ---------------------------------------------------------------------------------------------
// TTarnexForeignKeyRules: creation
// ---------------------------------------------------------------------------------------------

void TTarnexForeignKeyRules::ValidateNewTable(TTarnexCursor* cursor) {
  // The whole validation runs under this table's lock, and it returns at once when the list's
  // foreign key flag is clear.
  TTarnexCriticalSectionGuard guard(Table_.Lock());
  TTarnexConstraintDefs& list = Table_.ConstraintDefs();
  if (!list.HasForeignKeys()) return;
  // Each cursor keeps its referenced table registered, and for validation held exclusively, until
  // the function returns.
  std::vector<std::unique_ptr<TTarnexForeignKeyCursor>> opened;  // closed when validation ends
  std::vector<std::pair<TTarnexTableData*, std::string>> placed;  // the mirrors placed so far
  try {
    // The count is taken once, so mirrors that a self-referencing key appends to this same list
    // are not visited; they would be skipped by type anyway.
    const int32_t count = list.Count();
    for (int32_t i = 0; i < count; ++i) {
      TTarnexConstraintDef& c = *list.Items(i);
      if (c.ConstraintType != TTarnexConstraintType::ForeignKey) continue;
      auto& key = static_cast<TTarnexConstraintDefForeignKey&>(c);
      // A key that references its own table is checked against this table, and no cursor is opened
      // for it.
      TTarnexTableData* referenced = &Table_;
      if (!SameName(key.Table.Name, Table_.TableName())) {
        opened.push_back(OpenOtherEnd(TOtherEndUse::Validate, cursor, nullptr, &key));
        referenced = &opened.back()->Table();
      }
      TTarnexCriticalSectionGuard referencedGuard(referenced->Lock());
      ValidateAgainst(key, Table_, *referenced);
      // The referenced table and the mirror's name are recorded after each key passes, so a later
      // failure can remove exactly the mirrors already placed.
      placed.emplace_back(referenced, PlaceMirror(key, Table_, *referenced));
    }
  } catch (...) {
    // A new table that fails leaves no mirror behind in the tables it named.
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
      TTarnexTableData& table = *it->first;
      TTarnexCriticalSectionGuard referencedGuard(table.Lock());
      const int32_t at = table.ConstraintDefs().IndexOfName(it->second);
      if (at >= 0) table.ConstraintDefs().Delete(at);
      TTarnexForeignKeyRules(table).RefreshFlags();
    }
    throw;
  }
}

// ---------------------------------------------------------------------------------------------
// TTarnexForeignKeyRules: the referencing row
// ---------------------------------------------------------------------------------------------

void TTarnexForeignKeyRules::CheckRow(TTarnexCursor* cursor, TTarnexBaseSession* session,
                                      const TTarnexConstraintDefForeignKey& key, const uint8_t* record) {
  // RowNeedsCheck maps the key columns to field indexes and applies the match rule; when it
  // returns false the row passes without any lookup.
  std::vector<int32_t> fields;
  if (!RowNeedsCheck(key, record, fields)) return;
  const std::string& tableName = Table_.TableName();
  TTarnexTableData* referenced = &Table_;
  if (!SameName(key.Table.Name, tableName)) {
    // The referenced table is looked up in the catalog rather than opened through a cursor; a miss
    // is reported as 11423, with the text of a missing-table error embedded.
    referenced = Table_.Database() != nullptr ? FindTableNamed(*Table_.Database(), key.Table.Name) : nullptr;
    if (referenced == nullptr)
      throw ETarnexException(11423,
                             "Error checking constraint foreign key '%s' in table '%s' - cannot open referenced table "
                             "due to error: %s",
                             {key.Name, tableName, MissingTable(11435, key.Name, tableName, key.Table.Name).what()});
  }
  // The referenced table's lock is held for the whole lookup, so its primary key and rows stay
  // fixed while they are probed.
  TTarnexCriticalSectionGuard guard(referenced->Lock());
  const TTarnexIndexDef* primary = referenced->IndexDefs().GetPrimaryIndex();
  if (primary == nullptr)
    throw ETarnexException(11424, TarnexConsts::SForeignKeyNoPrimaryKey, {key.Name, tableName, key.Table.Name});
  // The primary key must have at least as many columns as the foreign key; only its leading
  // columns take part.
  if (primary->ColumnCount() < static_cast<int32_t>(fields.size()))
    throw ETarnexException(11425, TarnexConsts::SForeignKeyPrimaryKeyColumns,
                           {key.Name, tableName, primary->Name, key.Table.Name});
  // The lookup runs on the referenced table's own rules object, so Table_ inside it is the
  // referenced table and the row comes from the referencing table.
  if (!TTarnexForeignKeyRules(*referenced).ReferencedKeyExists(cursor, session, *primary, Table_, fields, record))
    throw ETarnexException(11420, TarnexConsts::SForeignKeyViolated, {key.Name, tableName});
}

bool TTarnexForeignKeyRules::RowNeedsCheck(const TTarnexConstraintDefForeignKey& key, const uint8_t* record,
                                           std::vector<int32_t>& fields) {
  // fields[i] receives this table's field index for key column i, found by the column's object ID,
  // so renamed columns still match.
  const size_t n = key.Columns.size();
  fields.assign(n, -1);
  size_t nulls = 0;
  for (size_t i = 0; i < n; ++i) {
    const int32_t f = Table_.FieldDefs().IndexOfObjectID(key.Columns[i].ObjectID);
    if (f < 0)
      throw ETarnexException(11422,
                             "Error checking constraint foreign key '%s' in table '%s' - invalid column specification, "
                             "column index = %d, column object id = %d",
                             {key.Name, Table_.TableName(), static_cast<int>(i), key.Columns[i].ObjectID});
    fields[i] = f;
    if (IsNullValue(*Table_.FieldDefs().Items(f), f, record)) ++nulls;
  }
  // Example with two key columns and one null: Simple skips the check, Full throws 11420, and
  // Partial checks using the one non-null value. With both null, Full and Partial skip as well.
  switch (key.MatchType) {
    case TTarnexMatchType::Simple: return nulls == 0;
    case TTarnexMatchType::Full:
      if (nulls == n) return false;
      if (nulls > 0)
        throw ETarnexException(11420, TarnexConsts::SForeignKeyViolated, {key.Name, Table_.TableName()});
      return true;
    case TTarnexMatchType::Partial: return nulls < n;
    default:
      throw ETarnexException(11421,
                             "Error checking constraint foreign key '%s' in table '%s' - invalid match type = %d",
                             {key.Name, Table_.TableName(), static_cast<int>(key.MatchType)});
  }
}

bool TTarnexForeignKeyRules::ReferencedKeyExists(TTarnexCursor* caller, TTarnexBaseSession* session,
                                                 const TTarnexIndexDef& primary, TTarnexTableData& referencing,
                                                 const std::vector<int32_t>& fields, const uint8_t* record) {
  // A referenced table with no record manager or no records cannot contain the key.
  if (Table_.RecordManager() == nullptr || Table_.RecordManager()->GetRecordCount() == 0) return false;
  // Every value given, over the whole key of a case-sensitive primary index: one probe of its
  // tree with the values in this table's record layout.
  TTarnexBTreeIndex* index = static_cast<int32_t>(fields.size()) == primary.ColumnCount()
                                 ? Table_.IndexManager().FindIndex(primary.ObjectID)
                                 : nullptr;
  // The fast path is dropped when any value is null, since only a partial key is given, or when
  // the index compares any column without case, since a byte copy would not find values that
  // differ only in case.
  for (size_t i = 0; index != nullptr && i < fields.size(); ++i) {
    const TTarnexFieldDef& field = *referencing.FieldDefs().Items(fields[i]);
    if (IsNullValue(field, fields[i], record) || index->KeyRef().Columns[i].CaseInsensitive) index = nullptr;
  }
  if (index != nullptr) return ProbePrimaryIndex(caller, session, *index, referencing, fields, record);
  return SearchReferencedKey(caller, session, primary, referencing, fields, record);
}

bool TTarnexForeignKeyRules::ProbePrimaryIndex(TTarnexCursor* caller, TTarnexBaseSession* session,
                                               TTarnexBTreeIndex& index, TTarnexTableData& referencing,
                                               const std::vector<int32_t>& fields, const uint8_t* record) {
  // The probe key is laid out as a full record of the referenced table with every field null; only
  // the key columns are then filled and marked not null.
  TTarnexScratchBytes key(Table_.RecordSize(), false);
  std::memset(key.Data(), 0xFF, static_cast<size_t>(Table_.FieldDefs().NullFlagsSize()));
  for (size_t i = 0; i < fields.size(); ++i) {
    const TTarnexFieldDef& from = *referencing.FieldDefs().Items(fields[i]);
    const int32_t to = index.KeyRef().Columns[i].FieldNo;
    const TTarnexFieldDef& target = *Table_.FieldDefs().Items(to);
    // Same type and size: the raw bytes are copied directly.
    if (from.DataType == target.DataType && from.MemoryDataSize == target.MemoryDataSize) {
      std::memcpy(key.Data() + target.MemoryOffset, record + from.MemoryOffset,
                  static_cast<size_t>(target.MemoryDataSize));
      SetNullFlag(key.Data(), to, false);
      continue;
    }
    // Another type: the value must be held exactly by the key field, or no key can equal it.
    TTarnexVariant value(from.DataType), converted;
    // The value is converted to the key field's type and compared back with the original; any
    // conversion error, null result or changed value means no stored key can be equal, so the row
    // does not exist.
    TTarnexTableData::ReadFieldValue(from, fields[i], record, value);
    try {
      converted.Assign(value, true);
      converted.ConvertTo(target.DataType);
    } catch (const std::exception&) {
      return false;
    }
    if (converted.IsNull() || converted.Compare(value, true, false, false) != TarnexCompareEqual) return false;
    // Text longer than the key field's size could not have been stored there.
    if (converted.IsText() && converted.TextLength() > target.Size) return false;
    // Wide text is handed over as a pointer to its character pointer; other types pass a pointer
    // to the value bytes.
    if (converted.IsWideText()) {
      const auto* text = static_cast<const char16_t*>(converted.Data());
      SetFieldDataOf(target, to, &text, key.Data());
    } else {
      SetFieldDataOf(target, to, converted.Data(), key.Data());
    }
  }
  // The row exists exactly when the index does not report this key as unique.
  return !index.IsKeyUnique(SessionIDOf(caller, session), key.Data());
}

bool TTarnexForeignKeyRules::SearchReferencedKey(TTarnexCursor* caller, TTarnexBaseSession* session,
                                                 const TTarnexIndexDef& primary, TTarnexTableData& referencing,
                                                 const std::vector<int32_t>& fields, const uint8_t* record) {
  // Opens a cursor on this (the referenced) table to build a filter and search through.
  std::unique_ptr<TTarnexForeignKeyCursor> lookup = OpenOtherEnd(TOtherEndUse::LookUpInSelf, caller, session);
  std::vector<std::unique_ptr<TTarnexVariant>> held;
  std::vector<const TTarnexVariant*> values;
  std::vector<std::string> names;
  for (size_t i = 0; i < fields.size(); ++i) {
    const TTarnexFieldDef& field = *referencing.FieldDefs().Items(fields[i]);
    // Null values (possible only under partial match) are left out of both lists, so each
    // remaining value stays paired with the primary column at its own position.
    if (IsNullValue(field, fields[i], record)) continue;
    held.push_back(std::make_unique<TTarnexVariant>(field.DataType));
    TTarnexTableData::ReadFieldValue(field, fields[i], record, *held.back());
    values.push_back(held.back().get());
    names.push_back(primary.Columns[i].FieldName);
  }
  // The condition compares the primary key columns of this table with the referencing row's
  // values; Search reports whether any row matches.
  TTarnexExpression condition;
  condition.BuildLocateCondition(lookup->FieldSource(), JoinNames(names), values, false, false);
  TTarnexRecordID found;
  return Table_.Search(lookup.get(), &condition, nullptr, nullptr, found);
}

// ---------------------------------------------------------------------------------------------
// TTarnexForeignKeyRules: the referenced row
// ---------------------------------------------------------------------------------------------

void TTarnexForeignKeyRules::RunRules(TTarnexCursor* cursor, bool updating, const TTarnexRecordID& id,
                                      const uint8_t* oldRecord, uint8_t* newRecord) {
  // The table lock is held while every action runs, so the row and the constraint list cannot
  // change under them.
  TTarnexCriticalSectionGuard guard(Table_.Lock());
  std::optional<TTarnexScopedBlock> stored;  // the values before an update, read from the record
  // Without a caller-provided old image, the stored row is read; if it cannot be read, no rule
  // runs.
  if (oldRecord == nullptr) {
    stored.emplace(Table_.RecordSize());
    if (!Table_.ReadStoredRecord(SessionIDOf(cursor, nullptr), id, stored->Data())) return;
    oldRecord = stored->Data();
  }
  // Collects only mirrors whose action for this operation does something; for an update, only
  // those whose referenced key columns actually change.
  std::vector<const TTarnexConstraintDefForeignKeyAction*> mirrors;
  TTarnexConstraintDefs& list = Table_.ConstraintDefs();
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TTarnexConstraintDef& c = *list.Items(i);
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

bool TTarnexForeignKeyRules::ReferencedKeyChanged(const TTarnexConstraintDefForeignKeyAction& mirror,
                                                  const uint8_t* oldRecord, const uint8_t* newRecord) {
  // Compares the primary columns at the positions the mirror uses, reading both images with the
  // same field definition.
  const TTarnexIndexDef* primary = Table_.IndexDefs().GetPrimaryIndex();
  // Without a usable key the action runs and reports what is wrong with it.
  if (primary == nullptr || primary->ColumnCount() < static_cast<int32_t>(mirror.Columns.size())) return true;
  for (size_t i = 0; i < mirror.Columns.size(); ++i) {
    const int32_t f = Table_.FieldDefs().IndexOfName(primary->Columns[i].FieldName);
    if (f < 0) return true;
    const TTarnexFieldDef& field = *Table_.FieldDefs().Items(f);
    TTarnexVariant before(field.DataType), after(field.DataType);
    TTarnexTableData::ReadFieldValue(field, f, oldRecord, before);
    TTarnexTableData::ReadFieldValue(field, f, newRecord, after);
    // A change between null and non-null counts as a change; two nulls count as equal.
    if (before.IsNull() != after.IsNull()) return true;
    if (!before.IsNull() && before.Compare(after, true, false, false) != TarnexCompareEqual) return true;
  }
  return false;
}

void TTarnexForeignKeyRules::ApplyMirror(TTarnexCursor* cursor, const TTarnexConstraintDefForeignKeyAction& mirror,
                                         bool updating, const TTarnexRecordID& id, const uint8_t* oldRecord,
                                         uint8_t* newRecord) {
  // The order matters: validate the key, open the referencing table, patch a self reference in the
  // new image, select the matching rows, then act on them.
  const TTarnexIndexDef& primary = MirrorPrimaryKey(mirror);
  TReferencingRows rows = OpenReferencingRows(cursor, mirror, primary, id);
  // Only for an update of a table that references itself can the row being written refer to its
  // own old key.
  if (updating && &rows.Cursor->Table() == &Table_) ApplyRuleToOwnReference(rows, mirror, oldRecord, newRecord);
  if (!SelectReferencingRows(rows, mirror, oldRecord)) return;
  ApplyAction(rows, mirror, updating, newRecord);
}

const TTarnexIndexDef& TTarnexForeignKeyRules::MirrorPrimaryKey(const TTarnexConstraintDefForeignKeyAction& mirror) {
  // Throws 11457 when the table has no primary key and 11458 when it has fewer columns than the
  // mirror.
  const TTarnexIndexDef* primary = Table_.IndexDefs().GetPrimaryIndex();
  if (primary == nullptr)
    throw ETarnexException(11457, TarnexConsts::SForeignKeyNoPrimaryKey,
                           {mirror.Key.Name, mirror.Table.Name, Table_.TableName()});
  if (primary->ColumnCount() < static_cast<int32_t>(mirror.Columns.size()))
    throw ETarnexException(11458, TarnexConsts::SForeignKeyPrimaryKeyColumns,
                           {mirror.Key.Name, mirror.Table.Name, primary->Name, Table_.TableName()});
  return *primary;
}

TTarnexForeignKeyRules::TReferencingRows TTarnexForeignKeyRules::OpenReferencingRows(
    TTarnexCursor* cursor, const TTarnexConstraintDefForeignKeyAction& mirror, const TTarnexIndexDef& primary,
    const TTarnexRecordID& id) {
  TReferencingRows rows;
  // Opens the referencing table through a cursor whose parent is the caller when the caller is a
  // foreign key cursor, so cascades nest and each level adds one to the depth.
  rows.Cursor = OpenOtherEnd(TOtherEndUse::ChangeRows, cursor, nullptr, &mirror);
  if (rows.Cursor->Depth() > TarnexMaxForeignKeyDepth)
    throw ETarnexException(11463, "Error - foreign key actions nested too deeply in table '%s'", {Table_.TableName()});
  // Marks the row this cursor serves, so deeper levels skip it instead of acting on it again.
  rows.Cursor->SetServing(&Table_, id);
  const size_t n = mirror.Columns.size();
  rows.KeyFields.resize(n);
  rows.ForeignFields.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // KeyFields hold field indexes in this table for the primary key columns; ForeignFields hold
    // field indexes in the referencing table for the mirror's columns, paired by position.
    rows.KeyFields[i] = Table_.FieldDefs().IndexOfName(primary.Columns[i].FieldName);
    if (rows.KeyFields[i] < 0)
      throw ETarnexException(11461, TarnexConsts::SForeignKeyFieldMissing,
                             {mirror.Key.Name, Table_.TableName(), primary.Columns[i].FieldName});
    rows.ForeignFields[i] = rows.Cursor->FieldDefs->IndexOfName(mirror.Columns[i].Name);
    if (rows.ForeignFields[i] < 0)
      throw ETarnexException(11458, TarnexConsts::SForeignKeyFieldMissing,
                             {mirror.Key.Name, mirror.Table.Name, mirror.Columns[i].Name});
  }
  return rows;
}

bool TTarnexForeignKeyRules::SelectReferencingRows(TReferencingRows& rows,
                                                   const TTarnexConstraintDefForeignKeyAction& mirror,
                                                   const uint8_t* oldRecord) {
  // An equality per key value (a null value only under partial match).
  const bool partial = mirror.MatchType == TTarnexMatchType::Partial;
  std::vector<std::unique_ptr<TTarnexVariant>> held;
  std::vector<const TTarnexVariant*> values;
  std::vector<std::string> names;
  for (size_t i = 0; i < rows.KeyFields.size(); ++i) {
    // Key values come from the old image, which is the key the referencing rows still hold.
    auto value = std::make_unique<TTarnexVariant>();
    TTarnexTableData::ReadFieldValue(*Table_.FieldDefs().Items(rows.KeyFields[i]), rows.KeyFields[i], oldRecord,
                                     *value);
    // Outside partial match a null key column is not compared, and its column is left out of the
    // condition.
    if (value->IsNull() && !partial) continue;
    names.push_back(rows.Cursor->FieldDefs->Items(rows.ForeignFields[i])->Name);
    values.push_back(value.get());
    held.push_back(std::move(value));
  }
  if (names.empty()) return false;  // a key without values is referenced by no row
  // The filter is stored on the cursor and the record set is built from it, so the cursor's
  // RecordSet holds the matching referencing rows.
  auto condition = std::unique_ptr<TTarnexExpression, TTarnexExpressionDeleter>(new TTarnexExpression());
  condition->BuildLocateCondition(rows.Cursor->FieldSource(), JoinNames(names), values, false, partial);
  rows.Cursor->FilterExpression = std::move(condition);
  TTarnexTableData& referencing = rows.Cursor->Table();
  TTarnexRecordSetKeeper(referencing).Build(rows.Cursor.get());
  // Rows whose own rules are running further up (a cycle of references) are left to them.
  TTarnexRecordBitmap& set = *rows.Cursor->RecordSet;
  // Walks from the end, so removing a row does not shift the entries still to be visited.
  for (int32_t k = set.Count() - 1; k >= 0; --k) {
    const TTarnexRecordID row = set.IDs().Item(k);
    if (rows.Cursor->IsServingUpChain(&referencing, row)) set.Remove(row);
  }
  return set.Count() > 0;
}

void TTarnexForeignKeyRules::ApplyAction(TReferencingRows& rows, const TTarnexConstraintDefForeignKeyAction& mirror,
                                         bool updating, const uint8_t* newRecord) {
  const TAction action = updating ? mirror.UpdateAction : mirror.DeleteAction;
  TTarnexTableData& referencing = rows.Cursor->Table();
  const size_t n = rows.KeyFields.size();
  std::vector<std::unique_ptr<TTarnexVariant>> newValues;
  switch (action) {
    // Restrict refuses with 11454 for an update and 11455 for a delete whenever any referencing
    // row remains selected.
    case TAction::Restrict:
      if (updating)
        throw ETarnexException(11454, TarnexConsts::SForeignKeyUpdateRestricted,
                               {Table_.TableName(), mirror.Key.Name, mirror.Table.Name});
      throw ETarnexException(11455,
                             "Cannot delete record(s) in table '%s' - constraint foreign key '%s' in table '%s' "
                             "violated",
                             {Table_.TableName(), mirror.Key.Name, mirror.Table.Name});
    case TAction::Cascade:
      if (!updating) {
        // A cascading delete removes every row left in the cursor's record set, which may run that
        // table's own rules in turn.
        referencing.DeleteAllRecords(rows.Cursor.get());
        return;
      }
      // A cascading update writes the referenced row's new key values, read from the new image.
      for (size_t i = 0; i < n; ++i) {
        newValues.push_back(std::make_unique<TTarnexVariant>());
        TTarnexTableData::ReadFieldValue(*Table_.FieldDefs().Items(rows.KeyFields[i]), rows.KeyFields[i], newRecord,
                                         *newValues.back());
      }
      break;
    case TAction::SetNull:
      // Default-constructed variants act as null values.
      for (size_t i = 0; i < n; ++i) newValues.push_back(std::make_unique<TTarnexVariant>());
      break;
    case TAction::SetDefault:
      for (size_t i = 0; i < n; ++i) {
        newValues.push_back(std::make_unique<TTarnexVariant>());
        // Each referencing column gets its own default value.
        newValues.back()->Assign(*rows.Cursor->FieldDefs->Items(rows.ForeignFields[i])->DefaultValue, true);
      }
      break;
    default:
      throw ETarnexException(11456,
                             "Error - invalid foreign key action (%d) in table '%s' referencing foreign key '%s' in "
                             "table '%s'",
                             {static_cast<int>(action), Table_.TableName(), mirror.Key.Name, mirror.Table.Name});
  }
  std::vector<const TTarnexVariant*> assigned;
  for (const auto& value : newValues) assigned.push_back(value.get());
  // A cascaded key is not stored here yet: its own check would refuse it.
  referencing.UpdateScopeRecords(rows.Cursor.get(), rows.ForeignFields, assigned,
                                 action == TAction::Cascade ? mirror.Key.ObjectID : InvalidObjectID);
}

void TTarnexForeignKeyRules::ApplyRuleToOwnReference(TReferencingRows& rows,
                                                     const TTarnexConstraintDefForeignKeyAction& mirror,
                                                     const uint8_t* oldRecord, uint8_t* newRecord) {
  // Compares the old primary key with the new image's own foreign key columns; only when every
  // pair is non-null and equal does the row refer to itself. Example: a row with id 5 and parent 5
  // whose id is updated to 6.
  const size_t n = rows.KeyFields.size();
  const TTarnexFieldDefs& fields = Table_.FieldDefs();
  for (size_t i = 0; i < n; ++i) {
    const TTarnexFieldDef& keyField = *fields.Items(rows.KeyFields[i]);
    const TTarnexFieldDef& foreignField = *fields.Items(rows.ForeignFields[i]);
    TTarnexVariant key(keyField.DataType), reference(foreignField.DataType);
    TTarnexTableData::ReadFieldValue(keyField, rows.KeyFields[i], oldRecord, key);
    TTarnexTableData::ReadFieldValue(foreignField, rows.ForeignFields[i], newRecord, reference);
    // A null column refers to nothing; a different value refers elsewhere.
    if (key.IsNull() || reference.IsNull()) return;
    if (key.Compare(reference, true, false, false) != TarnexCompareEqual) return;
  }
  // Under Cascade the example row gets parent 6 in the new image; under SetNull the
  // default-constructed values stay null; under SetDefault the column defaults are used.
  std::vector<TTarnexVariant> values(n);
  switch (mirror.UpdateAction) {
    case TAction::Restrict:
      throw ETarnexException(11454, TarnexConsts::SForeignKeyUpdateRestricted,
                             {Table_.TableName(), mirror.Key.Name, mirror.Table.Name});
    case TAction::Cascade:
      for (size_t i = 0; i < n; ++i)
        TTarnexTableData::ReadFieldValue(*fields.Items(rows.KeyFields[i]), rows.KeyFields[i], newRecord, values[i]);
      break;
    case TAction::SetNull: break;
    case TAction::SetDefault:
      for (size_t i = 0; i < n; ++i) values[i].Assign(*fields.Items(rows.ForeignFields[i])->DefaultValue, true);
      break;
    default: return;  // ApplyAction reports an unknown action
  }
  // The values are written into the new image itself, before it is stored, rather than through a
  // separate update.
  for (size_t i = 0; i < n; ++i) rows.Cursor->SetFieldValue(values[i], rows.ForeignFields[i], newRecord, true);
}

// ---------------------------------------------------------------------------------------------
// TTarnexForeignKeyRules: drop, drop constraint, rename
// ---------------------------------------------------------------------------------------------

void TTarnexForeignKeyRules::RemoveMirrors(TTarnexBaseSession* session) {
  TTarnexCriticalSectionGuard guard(Table_.Lock());
  // What to drop where, taken first: the list is left as it is until the flags are cleared.
  std::vector<std::pair<const TTarnexConstraintDefForeignKeyAction*, std::string>> counterparts;
  TTarnexConstraintDefs& list = Table_.ConstraintDefs();
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TTarnexConstraintDef& c = *list.Items(i);
    if (!IsForeignKeyKind(c.ConstraintType)) continue;
    const auto& key = static_cast<const TTarnexConstraintDefForeignKeyAction&>(c);
    if (!SameName(key.Table.Name, Table_.TableName())) counterparts.emplace_back(&key, key.Key.Name);
  }
  for (const auto& [key, counterpart] : counterparts) {
    // Each partner table is opened with the drop-table error code, and the counterpart named by
    // Key is dropped there.
    std::unique_ptr<TTarnexForeignKeyCursor> other = OpenOtherEnd(TOtherEndUse::DropTable, nullptr, session, key);
    other->Table().DropConstraint(other.get(), counterpart, true, false);
  }
}

void TTarnexForeignKeyRules::RenameReferences(TTarnexCursor* cursor, const std::string& oldName,
                                              const std::string& newName) {
  // For each link end, the table on the other side is opened and told the new name through
  // RenameReferencedTable.
  TTarnexCriticalSectionGuard guard(Table_.Lock());
  TTarnexConstraintDefs& list = Table_.ConstraintDefs();
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TTarnexConstraintDef& c = *list.Items(i);
    if (!IsForeignKeyKind(c.ConstraintType)) continue;
    const auto& key = static_cast<const TTarnexConstraintDefForeignKeyAction&>(c);
    // Ends whose other table is named oldName, which are this table's references to itself, are
    // skipped.
    if (SameName(key.Table.Name, oldName)) continue;
    std::unique_ptr<TTarnexForeignKeyCursor> other = OpenOtherEnd(TOtherEndUse::ChangeDefinitions, cursor, nullptr, &key);
    other->Table().RenameReferencedTable(other.get(), oldName, newName);
  }
}

void TTarnexForeignKeyRules::DropCounterpart(TTarnexCursor* cursor, const TTarnexConstraintDef& constraint) {
  // Key.Name names the counterpart end; it is read through the mirror's layout.
  const auto& key = static_cast<const TTarnexConstraintDefForeignKeyAction&>(constraint);
  const std::string counterpart = key.Key.Name;
  // When the link is within this table, the counterpart is dropped from this table's own list with
  // the caller's cursor.
  if (SameName(key.Table.Name, Table_.TableName())) {
    Table_.DropConstraint(cursor, counterpart, true, false);
    return;
  }
  // Otherwise the other table is opened and the counterpart is dropped there through that cursor.
  std::unique_ptr<TTarnexForeignKeyCursor> other = OpenOtherEnd(TOtherEndUse::ChangeDefinitions, cursor, nullptr, &key);
  other->Table().DropConstraint(other.get(), counterpart, true, false);
}

// Recomputes both flags from the whole list: ForeignKey entries mean the table has foreign keys,
// and ForeignKeyAction entries mean other keys reference it.
void TTarnexForeignKeyRules::RefreshFlags() {
  bool hasForeignKeys = false, isReferenced = false;
  TTarnexConstraintDefs& list = Table_.ConstraintDefs();
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TTarnexConstraintType type = list.Items(i)->ConstraintType;
    hasForeignKeys = hasForeignKeys || type == TTarnexConstraintType::ForeignKey;
    isReferenced = isReferenced || type == TTarnexConstraintType::ForeignKeyAction;
  }
  list.SetHasForeignKeys(hasForeignKeys);
  list.SetIsReferenced(isReferenced);
}
