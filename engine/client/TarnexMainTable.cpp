// The table component: definitions to and from the engine, opening a named table, index
// switching, the table operations on private cursors, key search, ranges and master-detail.
#include "engine/client/TarnexMainTable.h"
#include "engine/client/TarnexMainBatch.h"
#include "engine/client/TarnexMainSession.h"

#include <cstring>

#include "engine/access/TarnexLocalEngine.h"
#include "engine/access/TarnexVariant.h"
#include "engine/storage/TarnexBaseEngine.h"
#include "engine/storage/TarnexCriticalSection.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexMemory.h"
#include "platform/db/DBConsts.h"
#include "platform/rtl/Names.h"

namespace {

// The six flag bytes that follow the record part of every key buffer, so KeyBufferSize_ is
// RecordBufferSize + 6. With a record buffer of 100 bytes the modified flag sits at offset 100,
// the exclusive flag at 101 and the key field count at offsets 102 to 105.
constexpr int32_t KeyFlagsSize = 6;  // modified byte, exclusive byte, int32 key field count

// Joins names with ";" and no separator before the first, so {"A", "B"} gives "A;B" and an empty
// list gives "".
std::string Joined(const std::vector<std::string>& names) {
  std::string result;
  for (const std::string& name : names) result += (result.empty() ? "" : ";") + name;
  return result;
}

// Holds one use of a data set's database for a scope.
class TDatabaseUse {
public:
  // Attaches in the constructor and detaches with the same reason in the destructor, so each
  // attach is paired with exactly one detach, even when the scope ends by an exception. Copying is
  // deleted so the detach cannot run twice.
  TDatabaseUse(TTarnexDataSet& dataSet, TTarnexDatabaseUse reason)
      : DataSet_(dataSet), Reason_(reason), Database_(dataSet.AttachDatabase(reason)) {}
  ~TDatabaseUse() { DataSet_.DetachDatabase(Reason_); }
  TDatabaseUse(const TDatabaseUse&) = delete;
  TDatabaseUse& operator=(const TDatabaseUse&) = delete;
  TTarnexDatabase& Database() const { return Database_; }

private:
  TTarnexDataSet& DataSet_;   // not owned
  TTarnexDatabaseUse Reason_;
  TTarnexDatabase& Database_; // not owned
};

// The engine's index definitions as platform index definitions.
void CopyIndexDefs(const TTarnexIndexDefs& source, TIndexDefs& target) {
  // Clears the target first, so it ends up holding only the non-temporary engine indexes, in
  // engine order.
  target.Clear();
  for (int32_t i = 0; i < source.Count(); ++i) {
    const TTarnexIndexDef& index = *source.Items(i);
    if (index.Temporary) continue;
    std::vector<std::string> fields, descending, caseInsensitive;
    for (const TTarnexIndexColumn& column : index.Columns) {
      fields.push_back(column.FieldName);
      if (column.Descending) descending.push_back(column.FieldName);
      if (column.CaseInsensitive) caseInsensitive.push_back(column.FieldName);
    }
    TIndexOptions options;
    if (index.Primary) options.Include(TIndexOption::ixPrimary);
    if (index.Unique) options.Include(TIndexOption::ixUnique);
    // When every column is descending, one ixDescending option stands for all of them and
    // DescFields stays unset. Otherwise only the descending columns are listed: for columns A and
    // B with only B descending this gives DescFields "B". The non-empty test keeps an index
    // without columns from counting as all-descending.
    const bool allDescending = !fields.empty() && descending.size() == fields.size();
    const bool allCaseInsensitive = !fields.empty() && caseInsensitive.size() == fields.size();
    if (allDescending) options.Include(TIndexOption::ixDescending);
    if (allCaseInsensitive) options.Include(TIndexOption::ixCaseInsensitive);
    TIndexDef& def = target.Add(index.Name, Joined(fields), options);
    // SetDescFields and SetCaseInsFields are called with an empty string when no column has that
    // property.
    if (!allDescending) def.SetDescFields(Joined(descending));
    if (!allCaseInsensitive) def.SetCaseInsFields(Joined(caseInsensitive));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Private cursors of table operations

class TTarnexTable::TPrivateCursor {
public:
  // noCursorCode: the code of "Error - cannot create cursor".
  TPrivateCursor(TTarnexTable& table, int32_t noCursorCode) : Use_(table, TTarnexDatabaseUse::TableOperation) {
    // Without a session handle no cursor can exist, so this throws the code the caller passed in,
    // for example 10919 for create, add index and restructure reads.
    TTarnexLocalSession* handle = Use_.Database().Handle();
    if (handle == nullptr) throw ETarnexException(noCursorCode, "Error - cannot create cursor");
    Cursor_ = std::make_unique<TTarnexLocalCursor>(handle);
    Cursor_->TableName = table.TableName();
    Cursor_->InMemory = table.InMemory();
    Cursor_->Temporary = table.Temporary();
    // The private cursor is always writable and exclusive, whatever the component's own Exclusive_
    // setting is.
    Cursor_->ReadOnly = false;
    Cursor_->Exclusive = true;
    Cursor_->AllocBy = table.MemoryTableAllocBy();
  }
  ~TPrivateCursor() { Cursor_.reset(); }  // before the database reference goes
  TPrivateCursor(const TPrivateCursor&) = delete;
  TPrivateCursor& operator=(const TPrivateCursor&) = delete;

  TTarnexLocalCursor* operator->() const { return Cursor_.get(); }
  TTarnexLocalCursor& operator*() const { return *Cursor_; }
  TTarnexDatabase& Database() const { return Use_.Database(); }

private:
  // Declared before Cursor_, so it is destroyed after it: the database use is released only once
  // the cursor is gone.
  TDatabaseUse Use_;                            // released last
  std::unique_ptr<TTarnexLocalCursor> Cursor_;  // owned
};

// ---------------------------------------------------------------------------------------------
// Life and properties

TTarnexTable::TTarnexTable(TComponent* owner)
    : TTarnexDataSet(owner), TableName_(RandomName("Table")) {
  // Both handlers capture this. MasterLink_ is a member, so the handlers cannot outlive the table.
  MasterLink_.OnMasterChange = [this](TMasterDataLink&) { MasterChanged(); };
  MasterLink_.OnMasterDisable = [this](TMasterDataLink&) { MasterDisabled(); };
}

TTarnexTable::~TTarnexTable() {
  // Runs before the key buffers are freed and before the batch-move registry is told to forget
  // this table.
  Destroying();
  FreeKeyBuffers();
  TTarnexBatchMove::Forget(this);
}

void TTarnexTable::SetTableName(const std::string& value) {
  CheckInactive();
  TableName_ = value;
  // Marks the index list as not updated, so it is read again for the new table.
  IndexDefs_.SetUpdated(false);
}

void TTarnexTable::SetExclusive(bool value) {
  CheckInactive();
  Exclusive_ = value;
}

void TTarnexTable::DefChanged(TDefCollection& sender) {
  TTarnexDataSet::DefChanged(sender);
  // RefreshingDefs_ is set while TakeIndexDefs or UpdateIndexDefs copies engine indexes into
  // IndexDefs_. Those copies therefore do not mark the list stale, but any other change to the
  // definitions does.
  if (!RefreshingDefs_) IndexDefs_.SetUpdated(false);
}

bool TTarnexTable::Exists() {
  // An open table exists by definition. Otherwise the database is attached only for the length of
  // this check.
  if (Active()) return true;
  TDatabaseUse use(*this, TTarnexDatabaseUse::TableOperation);
  return use.Database().TableExists(TableName_);
}

void TTarnexTable::SetMasterSource(TDataSource* value) {
  // A master source that already links back to this table would form a cycle, so it is refused
  // before the link changes.
  if (value != nullptr && IsLinkedTo(value)) DatabaseError(DBConsts::SCircularDataLink, this);
  MasterLink_.SetDataSource(value);
}

void TTarnexTable::SetMasterFields(const std::string& value) { MasterLink_.SetFieldNames(value); }

// ---------------------------------------------------------------------------------------------
// Definitions for the engine

std::unique_ptr<TTarnexFieldDefs> TTarnexTable::BuildFieldDefs(const TTarnexAdvFieldDefs* advanced) {
  // A non-null but empty advanced list falls back to the component's own advanced field
  // definitions, just like a null one.
  TTarnexAdvFieldDefs defs;
  if (advanced != nullptr && advanced->Count() > 0) defs.Assign(*advanced);
  else GetAdvFieldDefs(defs);
  auto result = std::make_unique<TTarnexFieldDefs>();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TTarnexAdvFieldDef& adv = defs.Items(i);
    // AddNew returns the base definition type, so the pointer is cast to the engine field
    // definition.
    auto* field = static_cast<TTarnexFieldDef*>(result->AddNew());
    field->Name = adv.Name;
    field->SetFieldType(adv.FieldType, adv.Size);
    field->DefaultValue->Assign(*adv.DefaultValue, true);
    field->AutoincInitialValue = adv.AutoincInitialValue;
    field->AutoincIncrement = adv.AutoincIncrement;
    field->AutoincMinValue = adv.AutoincMinValue;
    field->AutoincMaxValue = adv.AutoincMaxValue;
    field->AutoincCycled = adv.AutoincCycled;
    field->BlobCompressionAlgorithm = adv.BlobCompressionAlgorithm;
    field->BlobCompressionMode = adv.BlobCompressionMode;
    field->BlobBlockSize = adv.BlobBlockSize;
  }
  return result;
}

std::unique_ptr<TTarnexIndexDefs> TTarnexTable::BuildIndexDefs(const TIndexDefs& source) {
  // A def-level ixDescending or ixCaseInsensitive applies to every column. Otherwise a column gets
  // the property only when its name is in DescFields or CaseInsFields.
  auto result = std::make_unique<TTarnexIndexDefs>();
  for (int32_t i = 0; i < source.Count(); ++i) {
    const TIndexDef& def = source[i];
    // The engine keys fields only: an expression index arrives without key fields (Fields is
    // empty) and is refused as an index with no fields.
    auto* index = static_cast<TTarnexIndexDef*>(result->AddNew());
    index->Name = def.Name();
    const std::vector<std::string> descending = SplitNames(def.DescFields());
    const std::vector<std::string> caseInsensitive = SplitNames(def.CaseInsFields());
    for (const std::string& name : SplitNames(def.Fields())) {
      TTarnexIndexColumn column;
      column.FieldName = name;
      column.Descending = def.Options().Contains(TIndexOption::ixDescending) || InNames(descending, name);
      column.CaseInsensitive =
          def.Options().Contains(TIndexOption::ixCaseInsensitive) || InNames(caseInsensitive, name);
      index->Columns.push_back(column);
    }
    index->Primary = def.Options().Contains(TIndexOption::ixPrimary);
    // A primary index is always marked unique, even when ixUnique is not among its options.
    index->Unique = index->Primary || def.Options().Contains(TIndexOption::ixUnique);
  }
  return result;
}

std::unique_ptr<TTarnexConstraintDefs> TTarnexTable::BuildConstraintDefs(const TTarnexAdvFieldDefs& fields,
                                                                         const TIndexDefs& indexes,
                                                                         const TTarnexForeignKeyDefs& foreignKeys) {
  // Builds up to four kinds of constraint: not-null and value checks from the fields, primary or
  // unique keys from the indexes, and foreign keys from the foreign key list.
  auto result = std::make_unique<TTarnexConstraintDefs>();
  for (int32_t i = 0; i < fields.Count(); ++i) {
    const TTarnexAdvFieldDef& field = fields.Items(i);
    // Required autoincrement fields get no not-null constraint.
    if (field.Required && !IsAutoIncFieldType(field.FieldType)) {
      auto notNull = std::make_unique<TTarnexConstraintDefNotNull>();
      notNull->Target.Name = field.Name;
      result->Add(std::move(notNull));
    }
    // One check holds both bounds. When only one bound is set, the other is copied over as null.
    if (!field.MinValue->IsNull() || !field.MaxValue->IsNull()) {
      auto check = std::make_unique<TTarnexConstraintDefCheck>();
      check->Target.Name = field.Name;
      check->MinValue->Assign(*field.MinValue, true);
      check->MaxValue->Assign(*field.MaxValue, true);
      result->Add(std::move(check));
    }
  }
  for (int32_t i = 0; i < indexes.Count(); ++i) {
    const TIndexDef& index = indexes[i];
    const bool primary = index.Options().Contains(TIndexOption::ixPrimary);
    // Expression indexes and plain indexes that are neither primary nor unique produce no
    // constraint.
    if (index.Options().Contains(TIndexOption::ixExpression) ||
        (!primary && !index.Options().Contains(TIndexOption::ixUnique)))
      continue;
    std::unique_ptr<TTarnexConstraintDefUnique> key;
    // The primary key constraint is stored through a unique-constraint pointer, so it shares that
    // type's Name, Target and Columns.
    if (primary) key = std::make_unique<TTarnexConstraintDefPrimary>();
    else key = std::make_unique<TTarnexConstraintDefUnique>();
    key->Name = index.Name();
    // The constraint is named after its index and also targets it by that name.
    key->Target.Name = index.Name();
    for (const std::string& name : SplitNames(index.Fields())) {
      TTarnexNamedReference column;
      column.Name = name;
      key->Columns.push_back(column);
    }
    result->Add(std::move(key));
  }
  for (int32_t i = 0; i < foreignKeys.Count(); ++i) {
    const TTarnexForeignKeyDef& def = foreignKeys.Items(i);
    const std::vector<std::string> names = SplitNames(def.FieldNames);
    // A foreign key whose field list splits to nothing is refused with 11418, naming the key and
    // its reference table.
    if (names.empty())
      throw ETarnexException(11418,
                             "Error - no columns specified in foreign key definition, key name = %s, reference "
                             "table name = %s",
                             {def.Name, def.ReferenceTableName});
    auto key = std::make_unique<TTarnexConstraintDefForeignKey>();
    key->Name = def.Name;
    key->Table.Name = def.ReferenceTableName;
    key->DeleteAction = def.DeleteAction;
    key->UpdateAction = def.UpdateAction;
    key->MatchType = def.MatchType;
    for (const std::string& name : names) {
      TTarnexNamedReference column;
      column.Name = name;
      key->Columns.push_back(column);
    }
    result->Add(std::move(key));
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TTarnexTable::InternalOpen() {
  // Opening is refused when there is no table name, before the base class opens a cursor.
  if (TableName_.empty()) DatabaseError("Missing TableName property", this);
  TTarnexDataSet::InternalOpen();
}

void TTarnexTable::InternalOpenCursor(TTarnexLocalCursor& cursor) {
  cursor.TableName = TableName_;
  cursor.Exclusive = Exclusive_;
  cursor.AllocBy = MemoryTableAllocBy_;
  // Field and constraint definitions are built only when the component has advanced field
  // definitions, and index definitions only when IndexDefs_ is non-empty. A null pointer goes to
  // OpenTable for each one left unbuilt.
  TTarnexAdvFieldDefs adv;
  GetAdvFieldDefs(adv);
  std::unique_ptr<TTarnexFieldDefs> fields;
  std::unique_ptr<TTarnexConstraintDefs> constraints;
  if (adv.Count() > 0) {
    fields = BuildFieldDefs(&adv);
    constraints = BuildConstraintDefs(adv, IndexDefs_, ForeignKeyDefs_);
  }
  std::unique_ptr<TTarnexIndexDefs> indexes;
  if (IndexDefs_.Count() > 0) indexes = BuildIndexDefs(IndexDefs_);
  cursor.OpenTable(fields.get(), indexes.get(), constraints.get());
}

void TTarnexTable::AfterCursorOpened() {
  // The cursor has just copied the table's index list: taken from there instead of being read
  // from the table a second time.
  TakeIndexDefs(Cursor()->IndexDefs.get());
  // The order matters. SelectIndex needs the cursor's index list. The buffer size depends on the
  // cursor's RecordBufferSize. ApplyMasterRange writes into the key buffers allocated just below.
  SelectIndex();
  KeyBufferSize_ = Cursor()->RecordBufferSize + KeyFlagsSize;
  for (std::unique_ptr<TTarnexScopedBlock>& buffer : KeyBuffers_)
    buffer = std::make_unique<TTarnexScopedBlock>(KeyBufferSize_, true);
  // Clears each of the six key buffers, so every bound starts unmodified and inclusive with a key
  // field count of 0.
  for (int32_t i = 0; i < 6; ++i) InitKeyBuffer(static_cast<TTarnexKeyIndex>(i));
  Cursor()->CancelRange();
  // Passing false applies the master range without a browse-mode check and without moving to the
  // first record.
  ApplyMasterRange(false);
}

void TTarnexTable::AfterCursorClosed() { FreeKeyBuffers(); }

void TTarnexTable::FreeKeyBuffers() {
  // Afterwards KeyBuffer returns null, so InitKeyBuffer does nothing until the next open allocates
  // the buffers again.
  for (std::unique_ptr<TTarnexScopedBlock>& buffer : KeyBuffers_) buffer.reset();
  KeyBufferSize_ = 0;
}

void TTarnexTable::TakeIndexDefs(const TTarnexIndexDefs* defs) {
  // The previous flag value is saved and put back on both the normal and the exception path, so
  // nested refreshes leave the outer one still set.
  const bool refreshing = RefreshingDefs_;
  RefreshingDefs_ = true;
  try {
    if (defs != nullptr) CopyIndexDefs(*defs, IndexDefs_);
    // A null list leaves IndexDefs_ as it was, but it is still marked updated.
    IndexDefs_.SetUpdated(true);
  } catch (...) {
    RefreshingDefs_ = refreshing;
    throw;
  }
  RefreshingDefs_ = refreshing;
}

void TTarnexTable::UpdateIndexDefs() {
  const bool refreshing = RefreshingDefs_;
  RefreshingDefs_ = true;
  try {
    // An open cursor is asked first. When the table is closed, a temporary cursor is used, and
    // only if the table exists. A missing table, a missing handle or an empty name leaves
    // IndexDefs_ unchanged and not marked updated.
    if (Cursor() != nullptr) {
      if (TTarnexIndexDefs* defs = Cursor()->GetIndexDefs()) CopyIndexDefs(*defs, IndexDefs_);
      IndexDefs_.SetUpdated(true);
    } else if (!TableName_.empty()) {
      TDatabaseUse use(*this, TTarnexDatabaseUse::IndexDefsRead);
      if (use.Database().Handle() != nullptr && use.Database().TableExists(TableName_)) {
        TTarnexLocalCursor cursor(use.Database().Handle());
        cursor.TableName = TableName_;
        cursor.InMemory = InMemory();
        cursor.Temporary = Temporary();
        if (TTarnexIndexDefs* defs = cursor.GetIndexDefs()) CopyIndexDefs(*defs, IndexDefs_);
        IndexDefs_.SetUpdated(true);
      }
    }
  } catch (...) {
    RefreshingDefs_ = refreshing;
    throw;
  }
  RefreshingDefs_ = refreshing;
}

// ---------------------------------------------------------------------------------------------
// Index switching

void TTarnexTable::SelectIndex() {
  TTarnexLocalCursor& cursor = *Cursor();
  std::string name;
  if (IndexByFields_) {
    const std::vector<std::string> wanted = SplitNames(IndexFieldNames_);
    if (!wanted.empty()) {
      // Takes the first index whose columns match the wanted names in count and in order. "A;B"
      // matches an index on A, B but not one on B, A or on A, B, C.
      for (int32_t i = 0; cursor.IndexDefs && i < cursor.IndexDefs->Count() && name.empty(); ++i) {
        const TTarnexIndexDef& index = *cursor.IndexDefs->Items(i);
        if (index.Columns.size() != wanted.size()) continue;
        bool same = true;
        for (size_t c = 0; c < wanted.size() && same; ++c) same = SameName(index.Columns[c].FieldName, wanted[c]);
        if (same) name = index.Name;
      }
      // No matching index throws 10325. An empty IndexFieldNames_ selects no search at all and
      // passes the empty name on.
      if (name.empty()) throw ETarnexException(10325, TarnexConsts::SCannotFindIndex, {IndexFieldNames_});
    }
  } else {
    name = IndexName_;
    // A named index must be in the cursor's list, otherwise 10325 is thrown. An empty name is
    // passed to the cursor unchecked.
    if (!name.empty() && (!cursor.IndexDefs || cursor.IndexDefs->FindByName(name) == nullptr))
      throw ETarnexException(10325, TarnexConsts::SCannotFindIndex, {name});
  }
  // The cached record set is invalidated before the order changes. RebuildKeyFields then makes
  // KeyFieldNos follow the new index.
  cursor.InvalidateRecordSet();
  cursor.SetIndexName(name);
  RebuildKeyFields();
}

void TTarnexTable::SetIndexName(const std::string& value) {
  if (Active()) CheckBrowseMode();
  // In by-fields mode even the same name goes through, because the switch also changes the mode.
  if (!IndexByFields_ && value == IndexName_) return;
  SelectIndex(value, std::string(), false);
}

void TTarnexTable::SetIndexFieldNames(const std::string& value) {
  if (Active()) CheckBrowseMode();
  if (IndexByFields_ && value == IndexFieldNames_) return;
  SelectIndex(std::string(), value, true);
}

// Stores the three properties. When inactive that is all it does. When active, a failing
// SwitchIndex puts all three old values back before the exception leaves.
void TTarnexTable::SelectIndex(const std::string& name, const std::string& fields, bool byFields) {
  const std::string oldName = IndexName_, oldFields = IndexFieldNames_;
  const bool oldByFields = IndexByFields_;
  IndexName_ = name;
  IndexFieldNames_ = fields;
  IndexByFields_ = byFields;
  if (!Active()) return;
  try {
    SwitchIndex();
  } catch (...) {
    IndexName_ = oldName;
    IndexFieldNames_ = oldFields;
    IndexByFields_ = oldByFields;
    throw;
  }
}

void TTarnexTable::SwitchIndex() {
  // The cursor stands on the current record, which stays current in the new order.
  if (!IsEmpty()) InternalGotoBookmark(ActiveBuffer() + Cursor()->RecordSize);
  else Cursor()->SetBOF();
  SelectIndex();
  // Range bounds are keys of the old index.
  Cursor()->CancelRange();
  ClearAppliedRange();
  // The master range is rebuilt with the new index's key fields after the old range has been
  // cleared.
  ApplyMasterRange(false);
  CursorPosChanged();
  Resync({});
}

// ---------------------------------------------------------------------------------------------
// Table operations

void TTarnexTable::CheckDatabaseWritable(TTarnexDatabase& database) {
  if (database.ReadOnly()) DatabaseError("Error - database is in read only mode", this);
}

void TTarnexTable::CreateTable() {
  CheckInactive();
  if (TableName_.empty()) DatabaseError("Missing TableName property", this);
  // Passing null makes CreateTableFrom use the component's own advanced field definitions.
  CreateTableFrom(nullptr, IndexDefs_, ForeignKeyDefs_);
}

void TTarnexTable::CreateTableFrom(const TTarnexAdvFieldDefs* advanced, const TIndexDefs& indexes,
                                   const TTarnexForeignKeyDefs& foreignKeys) {
  // The private cursor stays attached until the end of this function, so the database checked for
  // writability is the same one the table is created in.
  TPrivateCursor cursor(*this, 10919);
  CheckDatabaseWritable(cursor.Database());
  TTarnexAdvFieldDefs adv;
  if (advanced != nullptr && advanced->Count() > 0) adv.Assign(*advanced);
  else GetAdvFieldDefs(adv);
  std::unique_ptr<TTarnexFieldDefs> fields = BuildFieldDefs(&adv);
  std::unique_ptr<TTarnexIndexDefs> indexDefs = BuildIndexDefs(indexes);
  std::unique_ptr<TTarnexConstraintDefs> constraints = BuildConstraintDefs(adv, indexes, foreignKeys);
  cursor->CreateTable(fields.get(), indexDefs.get(), constraints.get());
  // The new table's indexes are read again when next needed.
  IndexDefs_.SetUpdated(false);
}

void TTarnexTable::DeleteTable(bool ignoreForeignKeys) {
  CheckInactive();
  if (TableName_.empty()) DatabaseError("Missing TableName property", this);
  TPrivateCursor cursor(*this, 10920);
  CheckDatabaseWritable(cursor.Database());
  // ignoreForeignKeys is passed straight to the cursor's delete.
  cursor->DeleteTable(ignoreForeignKeys);
  IndexDefs_.SetUpdated(false);
}

void TTarnexTable::EmptyTable() {
  CheckInactive();
  TPrivateCursor cursor(*this, 10921);
  CheckDatabaseWritable(cursor.Database());
  cursor->EmptyTable();
}

void TTarnexTable::RenameTable(const std::string& newName) {
  CheckInactive();
  TPrivateCursor cursor(*this, 10922);
  CheckDatabaseWritable(cursor.Database());
  cursor->RenameTable(newName);
  // TableName_ changes only after the engine rename returns, so a failed rename keeps the old
  // name.
  TableName_ = newName;
  IndexDefs_.SetUpdated(false);
}

void TTarnexTable::AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                            const std::string& descFields, const std::string& caseInsFields) {
  TIndexDefs single(nullptr);
  TIndexDef& def = single.Add(name, fields, options);
  def.SetDescFields(descFields);
  def.SetCaseInsFields(caseInsFields);
  // Running the single definition through BuildIndexDefs gives the same option handling that
  // creation uses. An empty field list, as with an expression index, leaves no columns and is
  // refused with 11434.
  std::unique_ptr<TTarnexIndexDefs> built = BuildIndexDefs(single);
  if (built->Items(0)->Columns.empty())
    throw ETarnexException(11434, TarnexConsts::SIndexWithoutFields, {TableName_, name});
  if (Active()) {
    CheckBrowseMode();
    // On an open table the index is added through the component's own cursor. The key fields, the
    // index list and the cursor position are then refreshed in that order.
    Cursor()->AddIndex(*built->Items(0));
    Cursor()->SetIndexName(Cursor()->IndexName);  // the current index's object ID again
    RebuildKeyFields();
    UpdateIndexDefs();
    CursorPosChanged();
    return;
  }
  // On a closed table an exclusive private cursor adds the index, and the index list is marked
  // stale.
  TPrivateCursor cursor(*this, 10919);
  cursor->AddIndex(*built->Items(0));
  IndexDefs_.SetUpdated(false);
}

void TTarnexTable::DeleteIndex(const std::string& name) {
  if (Active()) {
    CheckBrowseMode();
    // When the current index is deleted, the table first switches to the empty index name, so the
    // cursor no longer uses that index when it is dropped.
    if (SameName(Cursor()->IndexName, name)) {
      IndexName_.clear();
      IndexFieldNames_.clear();
      IndexByFields_ = false;
      SwitchIndex();
    }
    Cursor()->DeleteIndex(name);
    Cursor()->SetIndexName(Cursor()->IndexName);
    RebuildKeyFields();
    UpdateIndexDefs();
    CursorPosChanged();
    return;
  }
  TPrivateCursor cursor(*this, 10919);
  cursor->DeleteIndex(name);
  IndexDefs_.SetUpdated(false);
}

bool TTarnexTable::ImportTable(TDataSet& source, std::string& errorLog) {
  CheckInactive();
  std::string log;
  // All three definition lists are cleared, so the created table has only the imported fields and
  // no indexes.
  IndexDefs_.Clear();
  FieldDefs().Clear();
  AdvFieldDefs().Clear();
  if (auto* engineSource = dynamic_cast<TTarnexDataSet*>(&source)) {
    engineSource->GetAdvFieldDefs(AdvFieldDefs());
    for (int32_t i = 0; i < AdvFieldDefs().Count(); ++i) {
      TTarnexAdvFieldDef& def = AdvFieldDefs().Items(i);
      if (def.FieldType == TTarnexFieldType::WideChar || def.FieldType == TTarnexFieldType::WideVarchar)
        def.Size *= 2;
    }
  } else {
    // An active source's field definitions are refreshed first, so they match its open structure.
    if (source.Active()) source.FieldDefs().Update();
    for (int32_t i = 0; i < source.FieldDefs().Count(); ++i) {
      const TFieldDef& def = source.FieldDefs()[i];
      const int32_t size = def.DataType() == TFieldType::ftWideString ? def.Size() * 2 : def.Size();
      FieldDefs().Add(def.Name(), def.DataType(), size, def.Required());
    }
  }
  try {
    CreateTable();
  } catch (const std::exception& e) {
    // A failed create returns false at once, without trying to open or copy.
    errorLog += std::string("Error importing table. Cannot create table due to error: ") + e.what() + "\r\n";
    return false;
  }
  try {
    Open();
    std::string copyLog;
    TarnexBatchCopy(source, *this, false, copyLog, TTarnexTableOperation::tbopImport);
    log += copyLog;
  } catch (const std::exception& e) {
    log += std::string("Error importing table. Cannot copy data due to error: ") + e.what() + "\r\n";
  }
  try {
    // Close is attempted even after a failed copy, and its error goes to the same log.
    Close();
  } catch (const std::exception& e) {
    log += std::string("Error importing table. Cannot copy data due to error: ") + e.what() + "\r\n";
  }
  errorLog += log;
  // True only when nothing was logged, so any line in the copy log also counts as a failed import.
  return log.empty();
}

// ---------------------------------------------------------------------------------------------
// Restructuring

struct TTarnexTable::TRestructureTarget {
  TTarnexAdvFieldDefs Fields;         // owned; the fields of the work table
  TIndexDefs Indexes{nullptr};        // owned; its indexes (primary and unique keys among them)
  TTarnexForeignKeyDefs ForeignKeys;  // owned; its foreign keys
  // Each autoincrement field kept as it is, and its sequence's current value in the table.
  std::vector<std::pair<std::string, int64_t>> Sequences;
};

namespace {


// The sequence feeding autoincrement field `field` of table; nil when it has none.
TTarnexSequenceDef* SequenceOf(TTarnexTableData& table, const TTarnexFieldDef& field) {
  // Null for fields that are not autoincrement fields, or when no sequence carries the field's
  // SequenceID.
  if (!IsAutoIncFieldType(field.FieldType)) return nullptr;
  return table.SequenceManager().SequenceDefs().FindByObjectID(field.SequenceID);
}

// The current value of the sequence of every autoincrement field of an open cursor's table.
std::vector<std::pair<std::string, int64_t>> ReadSequenceValues(const TTarnexLocalCursor& cursor) {
  std::vector<std::pair<std::string, int64_t>> values;
  TTarnexTableData& table = *cursor.TableData;
  // The table lock is held for the whole read, so all values come from one state of the sequences.
  // The pairs follow field order.
  TTarnexCriticalSectionGuard guard(table.Lock());
  for (int32_t i = 0; i < table.FieldDefs().Count(); ++i) {
    const TTarnexFieldDef& field = *table.FieldDefs().Items(i);
    if (const TTarnexSequenceDef* sequence = SequenceOf(table, field))
      values.emplace_back(field.Name, sequence->CurrentValue);
  }
  return values;
}

// Sets the sequences of the named autoincrement fields of an open cursor's table.
void WriteSequenceValues(const TTarnexLocalCursor& cursor, const std::vector<std::pair<std::string, int64_t>>& values) {
  TTarnexTableData& table = *cursor.TableData;
  TTarnexCriticalSectionGuard guard(table.Lock());
  for (const auto& [name, value] : values) {
    const TTarnexFieldDef* field = table.FieldDefs().FindByName(name);
    // Names that no longer exist in the work table, or that are no longer autoincrement fields,
    // are skipped.
    if (field == nullptr) continue;
    if (TTarnexSequenceDef* sequence = SequenceOf(table, *field)) sequence->CurrentValue = value;
  }
}

// A cascading drop that raises nothing (whatever stops it is in the log already). Nothing refers
// to the tables a restructure drops (it refuses a referenced one), so their own foreign keys must
// not hold the drop back.
void DropQuietly(TTarnexTable& table) {
  try {
    // Catches every exception type, not just std::exception.
    table.DeleteTable(true);
  } catch (...) {
  }
}

// The log line of a restructuring step that failed ("create table", "copy data", ...).
std::string LogLine(const char* step, const std::exception& e) {
  // LogLine("create table", e) gives "Error restructuring table. Cannot create table due to error:
  // " followed by e.what() and "\r\n".
  return std::string("Error restructuring table. Cannot ") + step + " due to error: " + e.what() + "\r\n";
}

}  // namespace

void TTarnexTable::ReadRestructureTarget(TRestructureTarget& target) {
  {
    TPrivateCursor cursor(*this, 10919);
    cursor->OpenTable(nullptr, nullptr, nullptr);
    // A ForeignKeyAction constraint on the table means it is referenced, and that refuses the
    // restructure with 11492. The cursor is still released by its destructor.
    if (cursor->ConstraintDefs)
      for (int32_t i = 0; i < cursor->ConstraintDefs->Count(); ++i)
        if (cursor->ConstraintDefs->Items(i)->ConstraintType == TTarnexConstraintType::ForeignKeyAction)
          throw ETarnexException(11492,
                                 "Cannot restructure (ALTER) table '%s' - table is referenced by foreign key "
                                 "constraint(s)",
                                 {TableName_});
    // Explicit restructure definitions take priority over the table's own. Sequence values are
    // captured only when the fields are read from the table as they are.
    if (RestructureAdvFieldDefs_.Count() > 0) {
      target.Fields.Assign(RestructureAdvFieldDefs_);
    } else {
      ReadFieldSettings(*cursor, target.Fields);
      target.Sequences = ReadSequenceValues(*cursor);
    }
    if (RestructureForeignKeyDefs_.Count() > 0) target.ForeignKeys.Assign(RestructureForeignKeyDefs_);
    else if (!RestructureWithoutForeignKeys_) ReadForeignKeys(*cursor, target.ForeignKeys);
    cursor->CloseTable();
  }
  if (RestructureIndexDefs_.Count() > 0) {
    target.Indexes.Assign(RestructureIndexDefs_);
  } else if (!RestructureWithoutIndexes_) {
    UpdateIndexDefs();
    target.Indexes.Assign(IndexDefs_);
  }
}

void TTarnexTable::PlaceBeside(TTarnexTable& other, const std::string& tableName) const {
  other.SetSessionName(SessionName());
  other.SetTemporary(Temporary());
  other.SetDatabaseName(DatabaseName());
  other.SetMemoryTableAllocBy(MemoryTableAllocBy_);
  // A given name is used as it is. Otherwise random "TEMP_TABLE_" names are tried until Exists
  // reports one as free, and each try attaches the database once.
  if (!tableName.empty()) {
    other.SetTableName(tableName);
    return;
  }
  do {
    other.SetTableName(RandomName("TEMP_TABLE_"));
  } while (other.Exists());
}

void TTarnexTable::CopyEveryRecord(TTarnexTable& work, const TRestructureTarget& target, std::string& log) {
  // A component of its own reads the table: no filter, range, master link or index of this one.
  TTarnexTable source(nullptr);
  PlaceBeside(source, TableName_);
  // Progress from the source component is reported through this table's OnProgress, with this
  // table as the sender.
  source.OnProgress = [this](TComponent&, double percent, TTarnexTableOperation operation, bool& abort) {
    if (OnProgress) OnProgress(*this, percent, operation, abort);
  };
  try {
    source.Open();
    work.Open();
    std::string copyLog;
    TarnexBatchCopy(source, work, true, copyLog, TTarnexTableOperation::tbopRestructure);
    log += copyLog;
    // Runs only after the copy has succeeded, while the work table is still open, and sets its
    // sequences to the values read from the original.
    WriteSequenceValues(*work.Cursor(), target.Sequences);
  } catch (const std::exception& e) {
    log += LogLine("copy data", e);
  }
  // Both tables are closed even after a failed copy, and a failure to close goes to the log.
  try {
    source.Close();
    work.Close();
  } catch (const std::exception& e) {
    log += LogLine("copy data", e);
  }
}

void TTarnexTable::ReplaceByWorkTable(TTarnexTable& work, std::string& log) {
  // Any logged error drops the work table and leaves the original untouched.
  if (!log.empty()) {
    DropQuietly(work);
    return;
  }
  TTarnexTable original(nullptr);
  PlaceBeside(original, TableName_);
  TTarnexTable aside(nullptr);
  PlaceBeside(aside, std::string());
  try {
    original.RenameTable(aside.TableName());
  } catch (const std::exception& e) {
    log += LogLine("delete table", e);
    DropQuietly(work);
    return;
  }
  try {
    work.RenameTable(TableName_);
  } catch (const std::exception& e) {
    log += LogLine("rename table", e);
    try {
      // Renaming back restores the original under its own name before the work table is dropped.
      original.RenameTable(TableName_);
      DropQuietly(work);
    } catch (const std::exception& back) {
      // The records stay in both tables, the original under its temporary name.
      log += LogLine("rename table", back);
    }
    return;
  }
  try {
    // If this drop fails, the new table is already in place and the old records remain under the
    // set-aside name.
    original.DeleteTable(true);
  } catch (const std::exception& e) {
    log += LogLine("delete table", e);
  }
}

bool TTarnexTable::RestructureTable(std::string& errorLog) {
  CheckInactive();
  TRestructureTarget target;
  try {
    ReadRestructureTarget(target);
  } catch (...) {
    // Both "without" flags are reset whether or not reading succeeds, so they affect one
    // restructure only.
    RestructureWithoutIndexes_ = RestructureWithoutForeignKeys_ = false;
    throw;
  }
  RestructureWithoutIndexes_ = RestructureWithoutForeignKeys_ = false;
  TTarnexTable work(nullptr);
  PlaceBeside(work, std::string());
  try {
    // A failed create returns false before anything touches the original table.
    work.CreateTableFrom(&target.Fields, target.Indexes, target.ForeignKeys);
  } catch (const std::exception& e) {
    errorLog += LogLine("create table", e);
    return false;
  }
  std::string log;
  CopyEveryRecord(work, target, log);
  ReplaceByWorkTable(work, log);
  // The index list is marked stale whatever the outcome.
  IndexDefs_.SetUpdated(false);
  errorLog += log;
  return log.empty();
}

// ---------------------------------------------------------------------------------------------
// Key buffers, key search and ranges

uint8_t* TTarnexTable::KeyBuffer(TTarnexKeyIndex index) const {
  const std::unique_ptr<TTarnexScopedBlock>& buffer = KeyBuffers_[static_cast<size_t>(index)];
  // Null before the first open and after the buffers are freed.
  return buffer != nullptr ? buffer->Data() : nullptr;
}

void TTarnexTable::InitKeyBuffer(TTarnexKeyIndex index) {
  uint8_t* buffer = KeyBuffer(index);
  if (buffer == nullptr) return;
  // Zeroes the whole buffer, flags included, and then lets the cursor set up the record part.
  std::memset(buffer, 0, static_cast<size_t>(KeyBufferSize_));
  Cursor()->InitRecordBuffer(buffer, false);
}

namespace {
// The flag bytes after a key buffer's record part.
uint8_t* KeyFlags(uint8_t* buffer, int32_t recordBufferSize) { return buffer + recordBufferSize; }
}  // namespace

void TTarnexTable::BeginKeyBufferEdit(TTarnexKeyIndex index, bool clear) {
  CheckBrowseMode();
  // The buffer is first saved into Save, so PostKeyBuffer(false) can put it back.
  std::memcpy(KeyBuffer(TTarnexKeyIndex::Save), KeyBuffer(index), static_cast<size_t>(KeyBufferSize_));
  if (clear) InitKeyBuffer(index);
  // EditingKey_ tells SetFieldData, the key flag accessors and PostKeyBuffer which buffer is being
  // edited.
  EditingKey_ = index;
  BeginKeyEdit(KeyBuffer(index));
}

void TTarnexTable::SetKey() { BeginKeyBufferEdit(TTarnexKeyIndex::Lookup, true); }
void TTarnexTable::EditKey() { BeginKeyBufferEdit(TTarnexKeyIndex::Lookup, false); }
void TTarnexTable::SetRangeStart() { BeginKeyBufferEdit(TTarnexKeyIndex::RangeStart, true); }
void TTarnexTable::SetRangeEnd() { BeginKeyBufferEdit(TTarnexKeyIndex::RangeEnd, true); }
void TTarnexTable::EditRangeStart() { BeginKeyBufferEdit(TTarnexKeyIndex::RangeStart, false); }
void TTarnexTable::EditRangeEnd() { BeginKeyBufferEdit(TTarnexKeyIndex::RangeEnd, false); }

void TTarnexTable::PostKeyBuffer(bool commit) {
  if (!commit)
    std::memcpy(KeyBuffer(EditingKey_), KeyBuffer(TTarnexKeyIndex::Save), static_cast<size_t>(KeyBufferSize_));
  EndKeyEdit();
}

void TTarnexTable::SetFieldData(TField& field, const void* buffer) {
  TTarnexDataSet::SetFieldData(field, buffer);
  // Writing any field while in dsSetKey sets the modified byte. ApplyRangeToCursor uses a range
  // bound only when that byte is set.
  if (State() == TDataSetState::dsSetKey) KeyFlags(KeyBuffer(EditingKey_), Cursor()->RecordBufferSize)[0] = 1;
}

bool TTarnexTable::KeyExclusive() {
  CheckActive();
  // During a key edit this reads the buffer being edited; at any other time it reads the Lookup
  // buffer.
  const TTarnexKeyIndex index = State() == TDataSetState::dsSetKey ? EditingKey_ : TTarnexKeyIndex::Lookup;
  return KeyFlags(KeyBuffer(index), Cursor()->RecordBufferSize)[1] != 0;
}

void TTarnexTable::SetKeyExclusive(bool value) {
  CheckActive();
  const TTarnexKeyIndex index = State() == TDataSetState::dsSetKey ? EditingKey_ : TTarnexKeyIndex::Lookup;
  KeyFlags(KeyBuffer(index), Cursor()->RecordBufferSize)[1] = value ? 1 : 0;
}

int32_t TTarnexTable::KeyFieldCount() {
  CheckActive();
  const TTarnexKeyIndex index = State() == TDataSetState::dsSetKey ? EditingKey_ : TTarnexKeyIndex::Lookup;
  int32_t count;
  // memcpy is used because the count sits at an arbitrary offset, right after the record part, and
  // may be unaligned.
  std::memcpy(&count, KeyFlags(KeyBuffer(index), Cursor()->RecordBufferSize) + 2, sizeof count);
  return count;
}

void TTarnexTable::SetKeyFieldCount(int32_t value) {
  CheckActive();
  const TTarnexKeyIndex index = State() == TDataSetState::dsSetKey ? EditingKey_ : TTarnexKeyIndex::Lookup;
  std::memcpy(KeyFlags(KeyBuffer(index), Cursor()->RecordBufferSize) + 2, &value, sizeof value);
}

void TTarnexTable::AssignKeyValues(const std::vector<Variant>& values) {
  // More values than the index has key fields raises SFieldIndexError. Fewer values is a partial
  // key: FindKey({5}) on a two-field index stores a count of 1.
  if (values.size() > KeyFieldNos().size()) DatabaseError(DBConsts::SFieldIndexError, this);
  uint8_t* buffer = KeyBuffer(EditingKey_);
  for (size_t i = 0; i < values.size(); ++i) WriteVariant(buffer, KeyFieldNos()[i], values[i]);
  uint8_t* flags = KeyFlags(buffer, Cursor()->RecordBufferSize);
  flags[0] = 1;
  const int32_t count = static_cast<int32_t>(values.size());
  std::memcpy(flags + 2, &count, sizeof count);
}

bool TTarnexTable::KeySearch(bool nearest) {
  CheckBrowseMode();
  DoBeforeScroll();
  uint8_t* key = KeyBuffer(TTarnexKeyIndex::Lookup);
  int32_t count;
  std::memcpy(&count, KeyFlags(key, Cursor()->RecordBufferSize) + 2, sizeof count);
  Cursor()->KeyBuffer = key;
  // A stored count of 0 searches on every key field of the current index.
  Cursor()->KeyFieldCount = count > 0 ? count : static_cast<int32_t>(KeyFieldNos().size());
  CursorPosChanged();
  const bool found = Cursor()->FindKey(nearest ? TTarnexScanRelation::GreaterOrEqual : TTarnexScanRelation::Equal);
  // Resync and AfterScroll run only when a record was found. GotoNearest ignores the result.
  if (found) {
    Resync({TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
    DoAfterScroll();
  }
  return found;
}

bool TTarnexTable::GotoKey() { return KeySearch(false); }
void TTarnexTable::GotoNearest() { KeySearch(true); }

bool TTarnexTable::FindKey(const std::vector<Variant>& keyValues) {
  // Clears the Lookup buffer, writes the values with their count, leaves the key state through
  // Post, and then searches.
  SetKey();
  AssignKeyValues(keyValues);
  Post();
  return GotoKey();
}

void TTarnexTable::FindNearest(const std::vector<Variant>& keyValues) {
  SetKey();
  AssignKeyValues(keyValues);
  Post();
  GotoNearest();
}

bool TTarnexTable::ApplyRangeToCursor() {
  const size_t size = static_cast<size_t>(KeyBufferSize_);
  uint8_t* start = KeyBuffer(TTarnexKeyIndex::RangeStart);
  uint8_t* end = KeyBuffer(TTarnexKeyIndex::RangeEnd);
  uint8_t* appliedStart = KeyBuffer(TTarnexKeyIndex::AppliedRangeStart);
  uint8_t* appliedEnd = KeyBuffer(TTarnexKeyIndex::AppliedRangeEnd);
  // The comparison covers the whole buffers, flags included. When neither bound changed since the
  // last application, the cursor is left alone and false is returned.
  if (std::memcmp(start, appliedStart, size) == 0 && std::memcmp(end, appliedEnd, size) == 0) return false;
  std::memcpy(appliedStart, start, size);
  std::memcpy(appliedEnd, end, size);
  const int32_t recordBufferSize = Cursor()->RecordBufferSize;
  uint8_t* startFlags = KeyFlags(appliedStart, recordBufferSize);
  uint8_t* endFlags = KeyFlags(appliedEnd, recordBufferSize);
  int32_t startCount, endCount;
  std::memcpy(&startCount, startFlags + 2, sizeof startCount);
  std::memcpy(&endCount, endFlags + 2, sizeof endCount);
  // A count of 0 gives every key field of the index.
  const int32_t allFields = static_cast<int32_t>(KeyFieldNos().size());
  // An unmodified bound is passed as null, which leaves that end open. The cursor takes the end
  // bound's arguments before the start bound's.
  Cursor()->SetRange(startFlags[0] != 0 ? appliedStart : nullptr, endFlags[0] != 0 ? appliedEnd : nullptr,
                     endFlags[1] != 0, startFlags[1] != 0, endCount > 0 ? endCount : allFields,
                     startCount > 0 ? startCount : allFields);
  return true;
}

void TTarnexTable::ClearAppliedRange() {
  // All four buffers are reset the same way, so afterwards the pending and applied bounds compare
  // equal until one of them is edited.
  for (TTarnexKeyIndex index : {TTarnexKeyIndex::RangeStart, TTarnexKeyIndex::RangeEnd,
                                TTarnexKeyIndex::AppliedRangeStart, TTarnexKeyIndex::AppliedRangeEnd})
    InitKeyBuffer(index);
}

void TTarnexTable::ApplyRange() {
  CheckBrowseMode();
  ApplyRangeToCursor();
  // Moves to the first record even when the range was already applied.
  First();
}

void TTarnexTable::CancelRange() {
  CheckBrowseMode();
  Cursor()->CancelRange();
  ClearAppliedRange();
  First();
}

void TTarnexTable::SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues) {
  SetRangeStart();
  AssignKeyValues(startValues);
  SetRangeEnd();
  AssignKeyValues(endValues);
  ApplyRange();
}

// ---------------------------------------------------------------------------------------------
// Master-detail

void TTarnexTable::ApplyMasterRange(bool move) {
  const std::vector<TField*>& masterFields = MasterLink_.Fields();
  // Also runs while opening, when the cursor exists before the table counts as active.
  if (!Active() && Cursor() == nullptr) return;
  if (!MasterLink_.Active() || masterFields.empty() || KeyFieldNos().empty()) return;
  if (move) CheckBrowseMode();
  // Only as many fields as both lists share are used. Master ID on a detail index on CustID and
  // OrderNo gives a count of 1, and the range covers CustID = ID through ID.
  const size_t count = std::min(masterFields.size(), KeyFieldNos().size());
  for (TTarnexKeyIndex index : {TTarnexKeyIndex::RangeStart, TTarnexKeyIndex::RangeEnd}) {
    InitKeyBuffer(index);
    uint8_t* buffer = KeyBuffer(index);
    for (size_t i = 0; i < count; ++i) WriteVariant(buffer, KeyFieldNos()[i], masterFields[i]->AsVariant());
    uint8_t* flags = KeyFlags(buffer, Cursor()->RecordBufferSize);
    // Both bounds are marked modified with equal values and stay inclusive, because InitKeyBuffer
    // cleared the exclusive byte.
    flags[0] = 1;
    const int32_t fieldCount = static_cast<int32_t>(count);
    std::memcpy(flags + 2, &fieldCount, sizeof fieldCount);
  }
  ApplyRangeToCursor();
  if (move) First();
}

void TTarnexTable::MasterChanged() {
  if (Active()) ApplyMasterRange(true);
}

void TTarnexTable::MasterDisabled() {
  if (!Active()) return;
  // Removes the range entirely and clears all four range buffers, so the detail shows every
  // record.
  CheckBrowseMode();
  Cursor()->CancelRange();
  ClearAppliedRange();
  First();
}

void TTarnexTable::InternalInsert() {
  const std::vector<TField*>& masterFields = MasterLink_.Fields();
  if (!MasterLink_.Active() || masterFields.empty()) return;
  const size_t count = std::min(masterFields.size(), KeyFieldNos().size());
  // A new record's leading key fields are pre-filled with the current master values, up to the
  // shorter of the two field lists.
  for (size_t i = 0; i < count; ++i) WriteVariant(ActiveBuffer(), KeyFieldNos()[i], masterFields[i]->AsVariant());
}
