// The local cursor: finding its table object, the table operations under the database's lock,
// opening and closing, record buffers and their trailer, navigation, editing with its status
// values, projections, filters, ranges, key searches, BLOB streams, autoincrement access, locks
// and the saved position. GetSQLScript is in TarnexLocalEngineScript.cpp.
#include "engine/access/TarnexLocalEngine.h"

#include <algorithm>
#include <cstring>

#include "engine/access/TarnexCompression.h"
#include "engine/access/TarnexVariant.h"
#include "engine/storage/TarnexBaseDatabase.h"
#include "engine/storage/TarnexBaseEngine.h"
#include "engine/storage/TarnexCriticalSection.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexMemory.h"
#include "engine/sql/TarnexExpressions.h"
#include "platform/rtl/Names.h"

// The cursor as the expression layer sees it.
class TTarnexLocalCursorFieldSource : public TTarnexExprFieldSource {
public:
  explicit TTarnexLocalCursorFieldSource(TTarnexLocalCursor& cursor) : Cursor_(cursor) {}

  // Returns a function-local static empty list when the cursor has no field definitions, for
  // example while it is closed, so the expression layer always gets a valid reference.
  const TTarnexFieldDefs& FieldDefs() const override {
    return Cursor_.FieldDefs != nullptr ? *Cursor_.FieldDefs : Empty();
  }
  // Falls back to the full field list, which in turn falls back to the empty list, when no visible
  // list has been built yet.
  const TTarnexFieldDefs& VisibleFieldDefs() const override {
    return Cursor_.VisibleFieldDefs != nullptr ? *Cursor_.VisibleFieldDefs : FieldDefs();
  }
  // Reads the cursor's pointer on every call, so a buffer reallocated by RefreshFieldDefs is seen
  // at once. It is null while the cursor's buffers are freed.
  const uint8_t* CurrentRecordBuffer() const override { return Cursor_.RecordBuffer; }
  // Reads through the cursor's BLOB streams with recordBuffer standing in for its buffer.
  void GetBlobValue(TTarnexVariant& value, int32_t fieldNo, const uint8_t* recordBuffer) override {
    // Keeps the cursor's own buffer pointer. The TPutBack destructor writes it back when this
    // method returns or raises, so the cursor never keeps pointing at the caller's buffer.
    uint8_t* own = Cursor_.RecordBuffer;
    struct TPutBack {
      TTarnexLocalCursor& Cursor;
      uint8_t* Buffer;
      ~TPutBack() { Cursor.RecordBuffer = Buffer; }
    } putBack{Cursor_, own};
    // A null recordBuffer leaves the cursor's buffer in place, so the value is read from the
    // current record.
    if (recordBuffer != nullptr) Cursor_.RecordBuffer = const_cast<uint8_t*>(recordBuffer);
    Cursor_.GetFieldValue(value, fieldNo, false, true);
  }

private:
  // Built once on first use and shared by every field source; being static, it outlives any
  // reference handed out by FieldDefs.
  static const TTarnexFieldDefs& Empty() {
    static const TTarnexFieldDefs empty;
    return empty;
  }
  // A reference, so the field source must not outlive the cursor; ExpressionSource keeps it in the
  // cursor's own FieldSource_.
  TTarnexLocalCursor& Cursor_;  // not owned: the cursor that owns this object
};

namespace {

// Marked noreturn so callers can write a plain if without a following return. Each operation
// passes its own code, so the exception tells which operation failed, together with the table
// name.
[[noreturn]] void RaiseTableNotFound(int32_t code, const std::string& tableName) {
  throw ETarnexException(code, TarnexConsts::STableNotFound, {tableName});
}

// Raised by record, filter and key operations when the cursor has no table data, field definitions
// or key buffer.
[[noreturn]] void RaiseNotOpen() { throw ETarnexException(11396, TarnexConsts::SNilPointer); }

// Mode values 0 and 2 count as writing and every other value as read-only. This decides the
// one-writer check in OpenBlob, what CloseBlob writes back and what FreeBlobStreams(true) removes.
bool IsWritableMode(uint8_t mode) { return mode == 0 || mode == 2; }

// Keeps TableData and DatabaseData for the duration of one table operation on a closed cursor.
class TTableCall {
public:
  // Only a closed cursor gets the pointers. An open cursor keeps its own pointers, which this
  // object never touches.
  TTableCall(TTarnexLocalCursor& cursor, TTarnexDatabaseData* database, TTarnexTableData* table)
      : Cursor_(cursor), WasOpen_(cursor.Opened) {
    if (!WasOpen_) {
      Cursor_.TableData = table;
      Cursor_.DatabaseData = database;
    }
  }
  // Clears only when the cursor was closed at construction and is still closed; pointers belonging
  // to a cursor opened meanwhile are kept. The destructor also runs during unwinding, so a raising
  // table call leaves no borrowed pointers behind.
  ~TTableCall() {
    if (!WasOpen_ && !Cursor_.Opened) {
      Cursor_.TableData = nullptr;
      Cursor_.DatabaseData = nullptr;
    }
  }
  // Not copyable, so the pointers are set and cleared exactly once per call.
  TTableCall(const TTableCall&) = delete;
  TTableCall& operator=(const TTableCall&) = delete;

private:
  TTarnexLocalCursor& Cursor_;
  // The cursor's Opened flag as seen at construction.
  bool WasOpen_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction, lookups, helpers
// ---------------------------------------------------------------------------------------------

TTarnexLocalCursor::TTarnexLocalCursor(TTarnexBaseSession* session) { Session = session; }

// CloseTable can raise from the table's RemoveCursor or DropTable. The exception is swallowed so
// that the saved position and the record buffers are still released below.
TTarnexLocalCursor::~TTarnexLocalCursor() {
  try {
    CloseTable();
  } catch (...) {
    // A destructor must not raise; what could be freed has been freed.
  }
  ForgetCursorPosition();
  FreeBuffers();
}

// Only a TTarnexLocalSession carries a database. A null session, any other session type, or a
// session without a database all raise table-not-found with the caller's code and TableName.
TTarnexDatabaseData& TTarnexLocalCursor::SessionDatabase(int32_t notFoundCode) {
  auto* session = dynamic_cast<TTarnexLocalSession*>(Session);
  TTarnexDatabaseData* database = session != nullptr ? session->Database : nullptr;
  if (database == nullptr) RaiseTableNotFound(notFoundCode, TableName);
  return *database;
}

// Looks the table up by this cursor and may return null; every caller holds the database lock
// section around the call.
TTarnexTableData* TTarnexLocalCursor::FindTable(TTarnexDatabaseData& database) {
  return database.FindTableData(this);
}

// A cursor without a session counts as outside any transaction.
bool TTarnexLocalCursor::SessionInTransaction() { return Session != nullptr && Session->InTransaction(); }

// A transactionCode of 0 turns the transaction check off, and in-memory and temporary tables are
// exempt from it. For example, DeleteTable passes 10838, so dropping a disk table inside a
// transaction raises that code, while EmptyTable passes 0 and is allowed.
TTarnexTableData& TTarnexLocalCursor::RequireTable(TTarnexDatabaseData& database, int32_t notFoundCode,
                                                   int32_t transactionCode) {
  if (transactionCode != 0 && !InMemory && !Temporary && SessionInTransaction())
    throw ETarnexException(transactionCode, "Cannot perform this operation inside a transaction");
  TTarnexTableData* table = FindTable(database);
  if (table == nullptr) RaiseTableNotFound(notFoundCode, TableName);
  return *table;
}

// Used by record-level operations, which need an open table; it raises rather than returning null.
TTarnexTableData& TTarnexLocalCursor::OpenTableData() const {
  if (TableData == nullptr) RaiseNotOpen();
  return *TableData;
}

// An open cursor runs f on its own table without taking the database lock. A closed cursor locks
// the database, finds its table and lends it to itself through TTableCall. The guard is declared
// before the call object, so the pointers are cleared before the lock is released.
template <class F>
void TTarnexLocalCursor::WithTable(int32_t notFoundCode, F f) {
  if (TableData != nullptr) {
    f(*TableData);
    return;
  }
  TTarnexDatabaseData& database = SessionDatabase(notFoundCode);
  TTarnexCriticalSectionGuard guard(database.LockSection());
  TTarnexTableData& table = RequireTable(database, notFoundCode, 0);
  TTableCall call(*this, &database, &table);
  f(table);
}

// The trailer follows the RecordSize record bytes: the record ID, then one flag byte at RecordSize
// + TTarnexRecordID::Size. With RecordSize 100, the ID starts at byte 100. Nothing is written when
// the buffer is null or has no room for a trailer.
void TTarnexLocalCursor::WriteTrailer(uint8_t* buffer, const TTarnexRecordID& id, uint8_t flag) const {
  if (buffer == nullptr || RecordBufferSize < RecordSize + TrailerSize) return;
  id.WriteTo(buffer + RecordSize);
  buffer[RecordSize + TTarnexRecordID::Size] = flag;
}

// Reads the ID from the same offset WriteTrailer uses. When there is no room for a trailer it
// returns the cursor's current RecordID instead.
TTarnexRecordID TTarnexLocalCursor::TrailerRecordID(const uint8_t* buffer) const {
  if (buffer == nullptr || RecordBufferSize < RecordSize + TrailerSize) return RecordID;
  return TTarnexRecordID::ReadFrom(buffer + RecordSize);
}

// Both buffers are released together; RefreshFieldDefs allocates them again as a pair of equal
// size.
void TTarnexLocalCursor::FreeBuffers() {
  MemoryManager().FreeAndNillMem(RecordBuffer);
  MemoryManager().FreeAndNillMem(OldRecordBuffer);
}

// Copies under the table's lock. The constraint list is built first but installed only after
// CopyIndexDefs returns, so a failure there leaves the previous constraint list in place.
void TTarnexLocalCursor::CopyIndexAndConstraintDefs(TTarnexTableData& table) {
  TTarnexCriticalSectionGuard guard(table.Lock());
  auto constraints = std::make_unique<TTarnexConstraintDefs>();
  constraints->Assign(table.ConstraintDefs());
  CopyIndexDefs(table);
  ConstraintDefs = std::move(constraints);
}

// The old list is destroyed when the new one is moved in. On an open cursor, IndexName is applied
// again so the current index is looked up in the new list.
void TTarnexLocalCursor::CopyIndexDefs(TTarnexTableData& table) {
  TTarnexCriticalSectionGuard guard(table.Lock());
  auto indexes = std::make_unique<TTarnexIndexDefs>();
  indexes->Assign(table.IndexDefs());
  IndexDefs = std::move(indexes);
  if (Opened) SetIndexName(IndexName);
}

// Callers have already set Opened and the table pointers. On any failure CloseTable unregisters
// the cursor and releases whatever was built, and then the exception is raised again.
void TTarnexLocalCursor::SetUpOpened(TTarnexTableData& table) {
  try {
    SetBOF();
    RecordID = TTarnexRecordID();
    CopyIndexDefs(table);  // the constraint list comes with the field definitions below
    BlobStreams = std::make_unique<TTarnexBlobStreamList>();
    // Created with its own deleter and bound to this table; CloseTable resets it.
    RecordSet = std::unique_ptr<TTarnexRecordBitmap, TTarnexRecordBitmapDeleter>(new TTarnexRecordBitmap(&table));
    Opened = true;
    DesignMode = EngineDesignMode();
    SetIndexName(IndexName);
    // TableData is already set, so WithTable runs the refresh directly and does not take the
    // database lock that OpenTable already holds.
    RefreshFieldDefs();
  } catch (...) {
    CloseTable();
    throw;
  }
}

// ---------------------------------------------------------------------------------------------
// Table operations
// ---------------------------------------------------------------------------------------------

void TTarnexLocalCursor::CreateTable(TTarnexFieldDefs* fieldDefs, TTarnexIndexDefs* indexDefs,
                                     TTarnexConstraintDefs* constraintDefs) {
  // The cursor is closed first, so the operation always runs through a borrowed table and never
  // through an open one.
  CloseTable();
  auto* session = dynamic_cast<TTarnexLocalSession*>(Session);
  TTarnexDatabaseData* database = session != nullptr ? session->Database : nullptr;
  if (database == nullptr) throw ETarnexException(10523, TarnexConsts::SNilPointer);
  TTarnexCriticalSectionGuard guard(database->LockSection());
  // Only in-memory or temporary cursors drop an existing table of their own and create it again;
  // for any other cursor CreateTableData is called directly.
  if ((InMemory || Temporary) && FindTable(*database) != nullptr) DeleteTable(false);
  TTarnexTableData* table = database->CreateTableData(this);
  if (table == nullptr) throw ETarnexException(10523, TarnexConsts::SNilPointer);
  // RootPageNo is set to -1 on the caller's own index definitions before creation, so those
  // objects change; OpenTable does the same.
  if (indexDefs != nullptr)
    for (int32_t i = 0; i < indexDefs->Count(); ++i) indexDefs->Items(i)->RootPageNo = -1;
  // The lent pointers let the table code reach the table through this cursor. If creation raises,
  // the table data is freed and the exception is raised again.
  TTableCall call(*this, database, table);
  try {
    table->CreateTable(this, fieldDefs, constraintDefs, indexDefs);
  } catch (...) {
    database->FreeTableData(table);
    throw;
  }
}

// Closes the cursor, then finds the table under the database lock. A disk table is refused inside
// a transaction, under code 10838.
void TTarnexLocalCursor::DeleteTable(bool keepObject) {
  CloseTable();
  TTarnexDatabaseData& database = SessionDatabase(10027);
  TTarnexCriticalSectionGuard guard(database.LockSection());
  TTarnexTableData& table = RequireTable(database, 10027, 10838);
  TTableCall call(*this, &database, &table);
  // The flag asks for a cascading drop: the table ignores foreign keys and frees itself.
  table.DropTable(Session, keepObject, false);
}

// Allowed inside a transaction, because the transaction code passed is 0.
void TTarnexLocalCursor::EmptyTable() {
  CloseTable();
  TTarnexDatabaseData& database = SessionDatabase(10073);
  TTarnexCriticalSectionGuard guard(database.LockSection());
  TTarnexTableData& table = RequireTable(database, 10073, 0);
  TTableCall call(*this, &database, &table);
  table.EmptyTable(this);
}

// TableName changes only after the table rename returns, so a failed rename keeps the old name for
// later lookups.
void TTarnexLocalCursor::RenameTable(const std::string& newName) {
  CloseTable();
  TTarnexDatabaseData& database = SessionDatabase(10151);
  TTarnexCriticalSectionGuard guard(database.LockSection());
  TTarnexTableData& table = RequireTable(database, 10151, 10839);
  TTableCall call(*this, &database, &table);
  table.RenameTable(this, newName);
  TableName = newName;
}

// The closed cursor is registered with the table only for the rename. It is removed on both the
// failing and the normal path, with the same arguments.
void TTarnexLocalCursor::RenameField(const std::string& oldName, const std::string& newName) {
  CloseTable();
  TTarnexDatabaseData& database = SessionDatabase(11166);
  TTarnexCriticalSectionGuard guard(database.LockSection());
  TTarnexTableData& table = RequireTable(database, 11166, 11165);
  TTableCall call(*this, &database, &table);
  table.AddCursor(this);
  try {
    table.RenameField(this, oldName, newName);
  } catch (...) {
    table.RemoveCursor(this, true);
    throw;
  }
  table.RemoveCursor(this, true);
}

// In-memory and temporary tables report success without any check.
bool TTarnexLocalCursor::RepairTable(std::string& errorLog, TTarnexBaseSession* session) {
  if (InMemory || Temporary) return true;
  return RepairOtherTable(errorLog, session);
}

// Needs an open cursor with exclusive access. Afterwards the index, constraint and field copies
// are reloaded, because the table's definitions have changed.
void TTarnexLocalCursor::DropConstraint(const std::string& name, bool force, bool ignoreForeignKeys) {
  if (!Opened || TableData == nullptr) RaiseTableNotFound(11484, TableName);
  if (!Exclusive) throw ETarnexException(11486, TarnexConsts::STableNotExclusive, {TableName});
  TableData->DropConstraint(this, name, ignoreForeignKeys, force);
  RefreshIndexDefs();
}

// Always raises; the stream is not read.
void TTarnexLocalCursor::LoadTableFromStream(TTarnexStream&) {
  throw ETarnexException(11397, TarnexConsts::SNotSupported);
}

// The integer argument is ignored. The cursor is closed first and the table is written while it is
// borrowed under the database lock.
void TTarnexLocalCursor::SaveTableToStream(TTarnexStream& stream, int32_t) {
  CloseTable();
  TTarnexDatabaseData& database = SessionDatabase(10154);
  TTarnexCriticalSectionGuard guard(database.LockSection());
  TTarnexTableData& table = RequireTable(database, 10154, 0);
  TTableCall call(*this, &database, &table);
  table.SaveToStream(stream);
}

// ---------------------------------------------------------------------------------------------
// Definitions, opening and closing
// ---------------------------------------------------------------------------------------------

void TTarnexLocalCursor::RefreshFieldDefs() {
  // The definitions are copied under the table's lock. Record sizes and buffers are handled after
  // that lock is released.
  WithTable(10028, [this](TTarnexTableData& table) {
    {
      TTarnexCriticalSectionGuard guard(table.Lock());
      auto fields = std::make_unique<TTarnexFieldDefs>();
      fields->Assign(table.FieldDefs());
      auto constraints = std::make_unique<TTarnexConstraintDefs>();
      constraints->Assign(table.ConstraintDefs());
      FieldDefs = std::move(fields);
      ParsedFilter_ = nullptr;  // a filter set again binds to the new fields
      ConstraintDefs = std::move(constraints);
      // A projection set by SetProjection is kept. Otherwise every field becomes visible with
      // FieldNo equal to its position, so three fields get FieldNo 0, 1 and 2.
      if (!ProjectionSet || VisibleFieldDefs == nullptr) {
        auto visible = std::make_unique<TTarnexFieldDefs>();
        visible->Assign(*FieldDefs);
        for (int32_t i = 0; i < visible->Count(); ++i) visible->Items(i)->FieldNo = i;
        VisibleFieldDefs = std::move(visible);
      }
    }
    // GetRecordSizes sets the cursor's size fields; the old buffer size is kept to see whether the
    // buffers still fit.
    const int32_t oldBufferSize = RecordBufferSize;
    table.GetRecordSizes(this);
    // The buffers are reallocated only when one is missing or the size changed. Open BLOB streams
    // are dropped first, and both new buffers start with every field null and no defaults.
    if (RecordBuffer == nullptr || OldRecordBuffer == nullptr || oldBufferSize != RecordBufferSize) {
      FreeBlobStreams(false);
      FreeBuffers();
      // At least one byte is requested, so a zero RecordBufferSize never asks for an empty block.
      RecordBuffer = static_cast<uint8_t*>(MemoryManager().AllocMem(std::max(RecordBufferSize, 1)));
      OldRecordBuffer = static_cast<uint8_t*>(MemoryManager().AllocMem(std::max(RecordBufferSize, 1)));
      InitRecordBuffer(RecordBuffer, false);
      InitRecordBuffer(OldRecordBuffer, false);
    }
  });
}

// The saved position is forgotten even when the cursor is already open and the call does nothing
// else.
void TTarnexLocalCursor::OpenTable(TTarnexFieldDefs* fieldDefs, TTarnexIndexDefs* indexDefs,
                                   TTarnexConstraintDefs* constraintDefs) {
  ForgetCursorPosition();
  if (Opened) return;
  TTarnexDatabaseData& database = SessionDatabase(10028);
  TTarnexCriticalSectionGuard guard(database.LockSection());
  TTarnexTableData* table = FindTable(database);
  if (table == nullptr) {
    // Only an in-memory cursor creates a missing table; any other cursor raises table-not-found.
    if (!InMemory) RaiseTableNotFound(10028, TableName);
    table = database.CreateTableData(this);
    if (table == nullptr) throw ETarnexException(10523, TarnexConsts::SNilPointer);
    if (indexDefs != nullptr)
      for (int32_t i = 0; i < indexDefs->Count(); ++i) indexDefs->Items(i)->RootPageNo = -1;
    try {
      // The pointers are lent only while the table is created; the catch frees the new table data
      // if creation raises.
      TTableCall call(*this, &database, table);
      table->CreateTable(this, fieldDefs, constraintDefs, indexDefs);
    } catch (...) {
      database.FreeTableData(table);
      throw;
    }
  }
  // Registering the cursor and clearing BorrowedTable make CloseTable call RemoveCursor later.
  table->AddCursor(this);
  TableData = table;
  DatabaseData = &database;
  BorrowedTable = false;
  Opened = true;  // from here on CloseTable unregisters the cursor
  SetUpOpened(*table);
}

// Attaches to a table given by the caller, without the database lock and without AddCursor. With
// BorrowedTable set, CloseTable only releases the cursor's own state and leaves the table alone.
void TTarnexLocalCursor::AttachToTable(TTarnexTableData* table) {
  ForgetCursorPosition();
  if (Opened) return;
  if (table == nullptr) throw ETarnexException(11396, TarnexConsts::SNilPointer);
  TableData = table;
  DatabaseData = table->Database();
  BorrowedTable = true;
  Opened = true;
  SetUpOpened(*table);
}

// Does nothing on a closed cursor.
void TTarnexLocalCursor::RefreshIndexDefs() {
  if (!Opened || TableData == nullptr) return;
  CopyIndexAndConstraintDefs(*TableData);
  RefreshFieldDefs();
}

// The table, borrowed flag and design flag are captured before TRelease is built, so its resets
// cannot change them. TRelease runs on the normal return, on the early return and when leaving the
// table raises.
void TTarnexLocalCursor::CloseTable() {
  ForgetCursorPosition();
  TTarnexTableData* table = Opened ? TableData : nullptr;
  const bool borrowed = BorrowedTable;
  const bool dropInDesign = DesignMode && InMemory;
  // Everything below runs whatever leaving the table raises.
  struct TRelease {
    TTarnexLocalCursor& C;
    ~TRelease() {
      C.RecordSet.reset();
      C.FilterExpression.reset();
      C.ParsedFilter_ = nullptr;
      C.SQLFilter = nullptr;
      C.FieldDefs.reset();
      // A projection survives closing, so the next open keeps the visible fields the caller chose.
      if (!C.ProjectionSet) C.VisibleFieldDefs.reset();
      C.IndexDefs.reset();
      C.BlobStreams.reset();
      C.ConstraintDefs.reset();
      try {
        C.FreeBuffers();
      } catch (...) {
      }
      C.Opened = false;
      C.BorrowedTable = false;
      C.TableData = nullptr;
      C.DatabaseData = nullptr;
      C.SetBOF();
    }
  } release{*this};
  // Open BLOB streams are dropped before the cursor leaves the table.
  if (BlobStreams != nullptr) BlobStreams->clear();
  // A closed or borrowed cursor only releases its own state.
  if (table == nullptr || borrowed) return;
  // Cleared before RemoveCursor, so the cursor holds no pointer to a table that frees itself
  // there.
  TableData = nullptr;
  table->RemoveCursor(this);  // a temporary table may free itself here
  // In design mode an in-memory table is dropped once this cursor has left it.
  if (dropInDesign) table->DropTable(Session, true, true);
}

// Only the RecordSize record bytes are zeroed, not the trailer; then every field is marked null.
// Defaults are applied only when asked, on a non-temporary cursor with table data.
void TTarnexLocalCursor::InitRecordBuffer(uint8_t* buffer, bool applyDefaults) {
  if (buffer == nullptr) return;
  if (RecordSize > 0) std::memset(buffer, 0, static_cast<size_t>(RecordSize));
  const int32_t count = FieldDefs != nullptr ? FieldDefs->Count() : 0;
  for (int32_t i = 0; i < count; ++i) SetNullFlag(buffer, i, true);
  if (applyDefaults && !Temporary && TableData != nullptr) TableData->ApplyDefaults(this, buffer, true);
}

// Returns a pointer owned by the cursor. The next copy of the definitions destroys that list, so
// callers must not keep the pointer.
TTarnexIndexDefs* TTarnexLocalCursor::GetIndexDefs() {
  WithTable(10028, [this](TTarnexTableData& table) { CopyIndexAndConstraintDefs(table); });
  return IndexDefs.get();
}

// The duplicate-name check holds the table lock, which is released before AddIndex runs. The
// cursor's copies of the definitions are then refreshed.
void TTarnexLocalCursor::AddIndex(const TTarnexIndexDef& definition) {
  WithTable(10028, [&](TTarnexTableData& table) {
    {
      TTarnexCriticalSectionGuard guard(table.Lock());
      if (table.IndexDefs().FindByName(definition.Name) != nullptr)
        throw ETarnexException(20022, TarnexConsts::SIndexExists, {definition.Name});
    }
    table.AddIndex(definition, this);
    CopyIndexAndConstraintDefs(table);
  });
}

// The index's ObjectID is read under the table lock and the index is dropped by that ID after the
// lock is released.
void TTarnexLocalCursor::DeleteIndex(const std::string& name) {
  WithTable(10028, [&](TTarnexTableData& table) {
    TTarnexObjectID id = InvalidObjectID;
    {
      TTarnexCriticalSectionGuard guard(table.Lock());
      const TTarnexIndexDef* def = table.IndexDefs().FindByName(name);
      if (def == nullptr) throw ETarnexException(20021, "Cannot delete index '%s'. Index not found", {name});
      id = def->ObjectID;
    }
    table.DropIndex(id, this);
    CopyIndexAndConstraintDefs(table);
  });
}

// After dropping, the cursor's index and constraint copies are replaced with the table's current
// lists.
void TTarnexLocalCursor::DeleteAllIndexes() {
  WithTable(10028, [this](TTarnexTableData& table) {
    table.DropAllIndexes(this);
    CopyIndexAndConstraintDefs(table);
  });
}

// Returns the first index whose column count equals the number of field names and whose columns
// match the names in order. Directions and case modes are optional for each column: lists shorter
// than the field list leave later columns unchecked, and a value other than ASC/DESC or
// CASE/NO_CASE matches either setting.
void TTarnexLocalCursor::FindIndexByFields(TTarnexBaseSession*, const std::vector<std::string>& fieldNames,
                                           const std::vector<std::string>& directions,
                                           const std::vector<std::string>& caseModes, std::string& indexName) {
  indexName.clear();
  if (fieldNames.empty()) return;
  WithTable(10028, [&](TTarnexTableData& table) {
    TTarnexCriticalSectionGuard guard(table.Lock());
    const TTarnexIndexDefs& defs = table.IndexDefs();
    for (int32_t i = 0; i < defs.Count(); ++i) {
      const TTarnexIndexDef& def = *defs.Items(i);
      // Example: for fields {"A","B"} and directions {"DESC"}, an index (A descending, B
      // ascending) matches, while (A ascending, B ascending) is skipped.
      if (def.ColumnCount() != static_cast<int32_t>(fieldNames.size())) continue;
      bool match = true;
      for (int32_t c = 0; c < def.ColumnCount() && match; ++c) {
        const TTarnexIndexColumn& column = def.Columns[static_cast<size_t>(c)];
        if (!SameName(column.FieldName, fieldNames[static_cast<size_t>(c)])) match = false;
        if (match && static_cast<size_t>(c) < directions.size()) {
          const std::string d = UpperCase(directions[static_cast<size_t>(c)]);
          if ((d == "ASC" && column.Descending) || (d == "DESC" && !column.Descending)) match = false;
        }
        if (match && static_cast<size_t>(c) < caseModes.size()) {
          const std::string m = UpperCase(caseModes[static_cast<size_t>(c)]);
          if ((m == "CASE" && column.CaseInsensitive) || (m == "NO_CASE" && !column.CaseInsensitive)) match = false;
        }
      }
      if (match) {
        indexName = def.Name;
        return;
      }
    }
  });
}

// Always raises not-supported.
void TTarnexLocalCursor::UnnamedOperation21() { throw ETarnexException(11394, TarnexConsts::SNotSupported); }

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

bool TTarnexLocalCursor::RecordExists() { return OpenTableData().RecordExists(this); }

int64_t TTarnexLocalCursor::GetRecordCount() { return OpenTableData().GetCursorRecordCount(this); }

// When a record is found, the trailer is stamped with its ID and BookmarkCurrent; PostRecord and
// DeleteRecord later take the ID from that trailer.
TNavigationResult TTarnexLocalCursor::GetRecord(TNavigationDirection mode) {
  TTarnexTableData& table = OpenTableData();
  const TNavigationResult result = table.Navigate(this, mode);
  if (result == TNavigationResult::Found) WriteTrailer(RecordBuffer, RecordID, BookmarkCurrent);
  return result;
}

void TTarnexLocalCursor::SetRecNo(int64_t recNo) { OpenTableData().SetRecNo(this, recNo); }

int64_t TTarnexLocalCursor::GetRecNo() { return OpenTableData().GetRecNo(this); }

// Does nothing.
void TTarnexLocalCursor::UnnamedOperation27() {}

// Status is reset on every call. A temporary cursor gets -9 and the table is not touched.
// Otherwise the current buffer is copied to OldRecordBuffer, which PostRecord passes as the
// previous values.
void TTarnexLocalCursor::BeginEdit() {
  Status = 0;
  StatusText.clear();
  if (Temporary) {
    Status = -9;
    return;
  }
  TTarnexTableData& table = OpenTableData();
  if (RecordBuffer != nullptr && OldRecordBuffer != nullptr)
    std::memcpy(OldRecordBuffer, RecordBuffer, static_cast<size_t>(RecordBufferSize));
  table.BeginEdit(this);
}

// A temporary cursor gets -11. Otherwise writable BLOB streams are discarded before the table
// cancels the edit.
void TTarnexLocalCursor::CancelEdit(bool) {
  Status = 0;
  StatusText.clear();
  if (Temporary) {
    Status = -11;
    return;
  }
  TTarnexTableData& table = OpenTableData();
  FreeBlobStreams(true);
  table.CancelEdit(this);
}

// A constraint failure is reported through Status -8 and StatusText, not by raising, and nothing
// is written to the table.
void TTarnexLocalCursor::PostRecord(bool inserting) {
  Status = 0;
  StatusText.clear();
  TTarnexTableData& table = OpenTableData();
  try {
    table.CheckConstraints(this, Session, false, RecordID, inserting, OldRecordBuffer, RecordBuffer);
  } catch (const std::exception& e) {
    Status = -8;
    StatusText = e.what();
    return;
  } catch (...) {
    Status = -8;
    StatusText = "Constraint check failed";
    return;
  }
  FreeBlobStreams(true);
  if (inserting) {
    // A record the view (filter, range) refuses is not added to it: the cursor moves on to a
    // neighbour, or before the first record when the view is empty, and the buffer then holds
    // that record, not the inserted one.
    const bool viewed = RecordSet != nullptr && RecordSet->Active();
    // The view's count before the insert, compared afterwards to see whether the new record joined
    // the view.
    const int32_t viewedBefore = viewed ? RecordSet->Count() : 0;
    if (table.InsertRecord(this)) {
      // The cursor is on the inserted record when there is no view, the insert turned the view
      // off, or the view grew. Example: an active filter with 5 rows refuses the new row, the
      // count stays 5, and the flag becomes BookmarkBeforeFirst if Bof is set, otherwise
      // BookmarkCurrent.
      const bool onInserted = !viewed || !RecordSet->Active() || RecordSet->Count() > viewedBefore;
      WriteTrailer(RecordBuffer, RecordID,
                   onInserted ? BookmarkInserted : (Bof ? BookmarkBeforeFirst : BookmarkCurrent));
    } else {
      Status = -1;
      StatusText = "Error adding record";
    }
    return;
  }
  // Updates target the record whose ID is in the buffer's trailer, the one the buffer was read
  // from.
  RecordID = TrailerRecordID(RecordBuffer);
  if (!table.UpdateRecord(this)) {
    Status = -2;
    StatusText = "Error updating record";
  }
}

// A temporary cursor gets -10; otherwise the ID comes from the trailer, as in PostRecord.
void TTarnexLocalCursor::DeleteRecord() {
  Status = 0;
  StatusText.clear();
  if (Temporary) {
    Status = -10;
    return;
  }
  TTarnexTableData& table = OpenTableData();
  RecordID = TrailerRecordID(RecordBuffer);
  if (!table.DeleteRecord(this)) {
    Status = -3;
    StatusText = "Error deleting record";
  }
}

void TTarnexLocalCursor::DeleteAllRecords() { OpenTableData().DeleteAllRecords(this); }

void TTarnexLocalCursor::UpdateAllRecords(const std::vector<std::string>& fieldNames,
                                          const std::vector<const TTarnexVariant*>& values) {
  // Copies the vector of pointers, not the values they point to.
  const std::vector<const TTarnexVariant*> copy(values);
  OpenTableData().UpdateAllRecords(this, fieldNames, copy);
}

// Does nothing when no record set exists, for example on a closed cursor.
void TTarnexLocalCursor::InvalidateRecordSet() {
  if (RecordSet != nullptr) RecordSet->Invalidate();
}

void TTarnexLocalCursor::UnnamedOperation35() { throw ETarnexException(11393, TarnexConsts::SNotSupported); }

// The lists must have equal, non-zero length and the cursor must have field definitions. Every
// name is checked before VisibleFieldDefs is replaced, so a failure keeps the previous projection.
void TTarnexLocalCursor::SetProjection(const std::vector<std::string>& fieldNames,
                                       const std::vector<std::string>& displayNames) {
  if (fieldNames.size() != displayNames.size())
    throw ETarnexException(10321, TarnexConsts::SDifferentListsLength,
                           {static_cast<int>(fieldNames.size()), static_cast<int>(displayNames.size())});
  if (fieldNames.empty()) throw ETarnexException(10322, "No fields were specified while setting projection");
  if (FieldDefs == nullptr) RaiseNotOpen();
  auto visible = std::make_unique<TTarnexFieldDefs>();
  for (size_t i = 0; i < fieldNames.size(); ++i) {
    const int32_t number = FieldDefs->IndexOfName(fieldNames[i]);
    if (number < 0) throw ETarnexException(10323, TarnexConsts::SCannotFindField, {fieldNames[i]});
    auto copy = std::make_unique<TTarnexFieldDef>();
    copy->Assign(*FieldDefs->Items(number));
    // FieldNo points into the full field list. With fields A, B, C and names {"C","A"}, the
    // visible fields get FieldNo 2 and 0.
    copy->FieldNo = number;
    // An empty display name keeps the field's own name; any other is cut to TarnexMaxNameLength
    // characters.
    if (!displayNames[i].empty()) copy->Name = displayNames[i].substr(0, TarnexMaxNameLength);
    visible->Add(std::move(copy));
  }
  VisibleFieldDefs = std::move(visible);
  ProjectionSet = true;
  ParsedFilter_ = nullptr;  // a filter set again binds through the new projection
}

// ---------------------------------------------------------------------------------------------
// Filters, ranges and searches
// ---------------------------------------------------------------------------------------------

TTarnexExprFieldSource* TTarnexLocalCursor::ExpressionSource() {
  // Created on first use and kept for the cursor's lifetime, so expressions bound to it stay
  // valid.
  if (FieldSource_ == nullptr) FieldSource_ = std::make_unique<TTarnexLocalCursorFieldSource>(*this);
  return FieldSource_.get();
}

// Reuse needs ParsedFilter_ to still equal the current expression. RefreshFieldDefs,
// SetProjection, ClearFilter and CloseTable clear it, which forces a new parse.
void TTarnexLocalCursor::SetFilter(const std::string& text, bool partialCompare, bool caseInsensitive) {
  if (FieldDefs == nullptr) RaiseNotOpen();
  // The same text and options over the same fields parse and bind to the same tree: kept.
  if (FilterExpression != nullptr && FilterExpression.get() == ParsedFilter_ && partialCompare == ParsedFilterPartial_ &&
      caseInsensitive == ParsedFilterCaseInsensitive_ && text == ParsedFilterText_) {
    InvalidateRecordSet();
    return;
  }
  std::unique_ptr<TTarnexExpression, TTarnexExpressionDeleter> expression(new TTarnexExpression());
  // The expression is parsed into a local object first, so a parse error leaves the previous
  // filter and its saved options untouched.
  expression->ParseFilter(ExpressionSource(), text, caseInsensitive, partialCompare);
  ParsedFilter_ = nullptr;
  ParsedFilterText_ = text;
  ParsedFilterPartial_ = partialCompare;
  ParsedFilterCaseInsensitive_ = caseInsensitive;
  FilterExpression = std::move(expression);
  ParsedFilter_ = FilterExpression.get();
  InvalidateRecordSet();
}

// Clearing ParsedFilter_ as well keeps a later SetFilter with the old text from taking the reuse
// path.
void TTarnexLocalCursor::ClearFilter() {
  ParsedFilter_ = nullptr;
  FilterExpression.reset();
  InvalidateRecordSet();
}

// The field names are joined with ';', so {"A","B"} becomes "A;B". The condition is a local object
// that lives only for this call.
bool TTarnexLocalCursor::Locate(const std::vector<std::string>& fieldNames,
                                const std::vector<const TTarnexVariant*>& values, bool caseInsensitive,
                                bool partialKey) {
  TTarnexTableData& table = OpenTableData();
  if (FieldDefs == nullptr) RaiseNotOpen();
  std::string names;
  for (size_t i = 0; i < fieldNames.size(); ++i) {
    if (i > 0) names += ";";
    names += fieldNames[i];
  }
  // The keys keep their engine types: a date or time compares with its column as stored.
  TTarnexExpression condition;
  condition.BuildLocateCondition(ExpressionSource(), names, values, caseInsensitive, partialKey);

  if (!table.LocateRecord(this, &condition)) return false;
  // Read again through the cursor, so the buffer's trailer names the record found.
  return GetRecord(TNavigationDirection::Current) == TNavigationResult::Found;
}

// Needs the cursor's key buffer; the search itself is done by the table.
bool TTarnexLocalCursor::FindKey(TTarnexScanRelation relation) {
  TTarnexTableData& table = OpenTableData();
  if (KeyBuffer == nullptr) RaiseNotOpen();
  return table.FindKey(this, relation);
}

// Only the key pointers are forgotten; the record set is then marked for rebuilding.
void TTarnexLocalCursor::CancelRange() {
  RangeStart = nullptr;
  RangeEnd = nullptr;
  InvalidateRecordSet();
}

// Stores the caller's key pointers, not copies, so the keys must stay valid while the range is
// set. End parameters come before start parameters.
void TTarnexLocalCursor::SetRange(uint8_t* startKey, uint8_t* endKey, bool endExclusive, bool startExclusive,
                                  int32_t endFieldCount, int32_t startFieldCount) {
  RangeStart = startKey;
  RangeEnd = endKey;
  RangeEndExclusive = endExclusive;
  RangeStartExclusive = startExclusive;
  RangeEndFieldCount = endFieldCount;
  RangeStartFieldCount = startFieldCount;
  InvalidateRecordSet();
}

// Binds the expression to this cursor's field source. The cursor keeps only a raw pointer, and
// CloseTable clears it without deleting the expression.
void TTarnexLocalCursor::SetSQLFilter(TTarnexExpression* expression) {
  if (expression != nullptr) expression->BindToCursor(ExpressionSource());
  SQLFilter = expression;
  InvalidateRecordSet();
}

// ---------------------------------------------------------------------------------------------
// BLOB streams
// ---------------------------------------------------------------------------------------------

TTarnexLocalBLOBStream* TTarnexLocalCursor::OpenBlob(bool newValue, int32_t fieldNo, uint8_t mode) {
  // fieldNo is checked against the visible fields. A field may have only one writable stream open
  // at a time, while read-only streams are not limited.
  if (VisibleFieldDefs == nullptr) throw ETarnexException(10113, TarnexConsts::SNilPointer);
  if (fieldNo < 0 || fieldNo >= VisibleFieldDefs->Count())
    throw ETarnexException(10110, TarnexConsts::SInvalidFieldNumber, {fieldNo, VisibleFieldDefs->Count()});
  if (BlobStreams == nullptr) throw ETarnexException(10113, TarnexConsts::SNilPointer);
  if (IsWritableMode(mode))
    for (const auto& stream : *BlobStreams)
      if (stream != nullptr && stream->FieldNo() == fieldNo && IsWritableMode(stream->Mode()))
        throw ETarnexException(10115, "BLOB field already opened. FieldNo = %d, FieldName = %s",
                               {fieldNo, VisibleFieldDefs->Items(fieldNo)->Name});
  // The list owns the stream; the returned pointer stays valid until CloseBlob or FreeBlobStreams
  // removes it.
  std::unique_ptr<TTarnexLocalBLOBStream> stream = OpenTableData().OpenBlobStream(this, newValue, mode, fieldNo);
  if (stream == nullptr) throw ETarnexException(10113, TarnexConsts::SNilPointer);
  BlobStreams->push_back(std::move(stream));
  return BlobStreams->back().get();
}

// Removes every stream open on the field. Writable ones are written back in list order, each after
// its entry has been erased. i advances only past streams on other fields.
void TTarnexLocalCursor::CloseBlob(int32_t fieldNo) {
  if (BlobStreams == nullptr || VisibleFieldDefs == nullptr) throw ETarnexException(10119, TarnexConsts::SNilPointer);
  if (fieldNo < 0 || fieldNo >= VisibleFieldDefs->Count())
    throw ETarnexException(10118, TarnexConsts::SInvalidFieldNumber, {fieldNo, VisibleFieldDefs->Count()});
  for (size_t i = 0; i < BlobStreams->size();) {
    std::unique_ptr<TTarnexLocalBLOBStream>& entry = (*BlobStreams)[i];
    if (entry == nullptr) throw ETarnexException(10120, TarnexConsts::SNilPointer);
    if (entry->FieldNo() != fieldNo) {
      ++i;
      continue;
    }
    std::unique_ptr<TTarnexLocalBLOBStream> stream = std::move(entry);
    BlobStreams->erase(BlobStreams->begin() + static_cast<std::ptrdiff_t>(i));
    if (IsWritableMode(stream->Mode())) OpenTableData().WriteBlob(this, fieldNo, *stream);
  }
}

// All entries are checked for null before anything is erased. With onlyWritable false every stream
// is removed.
void TTarnexLocalCursor::FreeBlobStreams(bool onlyWritable) {
  if (BlobStreams == nullptr) return;
  for (const auto& stream : *BlobStreams)
    if (stream == nullptr) throw ETarnexException(10121, TarnexConsts::SNilPointer);
  BlobStreams->erase(std::remove_if(BlobStreams->begin(), BlobStreams->end(),
                                    [onlyWritable](const std::unique_ptr<TTarnexLocalBLOBStream>& stream) {
                                      return !onlyWritable || IsWritableMode(stream->Mode());
                                    }),
                     BlobStreams->end());
}

// ---------------------------------------------------------------------------------------------
// Autoincrement values, usage, locks
// ---------------------------------------------------------------------------------------------

int64_t TTarnexLocalCursor::GetLastAutoinc(int32_t fieldNo) {
  // fieldNo indexes the full field list, not the visible one, and is not range-checked here.
  TTarnexTableData& table = OpenTableData();
  if (FieldDefs == nullptr) RaiseNotOpen();
  return table.GetLastAutoinc(*FieldDefs->Items(fieldNo), Session);
}

void TTarnexLocalCursor::SetLastAutoinc(int32_t fieldNo, int64_t value) {
  TTarnexTableData& table = OpenTableData();
  if (FieldDefs == nullptr) RaiseNotOpen();
  table.SetLastAutoinc(*FieldDefs->Items(fieldNo), value);
}

void TTarnexLocalCursor::IncUsage() { OpenTableData().IncUsage(); }

void TTarnexLocalCursor::DecUsage() { OpenTableData().DecUsage(); }

// Does nothing when granted. Otherwise it raises with the mode text and table name, using the
// unlock message or the lock message.
void TTarnexLocalCursor::CheckLock(bool granted, bool unlock, const char* mode, int32_t errorCode) const {
  if (granted) return;
  throw ETarnexException(errorCode,
                         unlock ? "Error - cannot unlock table in '%s' mode, table name = '%s'"
                                : TarnexConsts::SCannotLockTable,
                         {std::string(mode), TableName});
}

// Inside a transaction the call returns at once without touching the table lock. A cursor without
// table data counts as not granted and raises.
void TTarnexLocalCursor::LockShared(int32_t errorCode) {
  if (SessionInTransaction()) return;
  CheckLock(TableData != nullptr && TableData->LockShared(SessionIDForPages()), false, "S", errorCode);
}

void TTarnexLocalCursor::UnlockShared(int32_t errorCode) {
  if (SessionInTransaction()) return;
  CheckLock(TableData != nullptr && TableData->UnlockShared(SessionIDForPages()), true, "S", errorCode);
}

void TTarnexLocalCursor::LockIRW(int32_t errorCode) {
  if (SessionInTransaction()) return;
  CheckLock(TableData != nullptr && TableData->LockIRW(SessionIDForPages()), false, "IRW", errorCode);
}

void TTarnexLocalCursor::UnlockIRW(int32_t errorCode) {
  if (SessionInTransaction()) return;
  CheckLock(TableData != nullptr && TableData->UnlockIRW(SessionIDForPages()), true, "IRW", errorCode);
}

void TTarnexLocalCursor::LockRW(int32_t errorCode) {
  if (SessionInTransaction()) return;
  CheckLock(TableData != nullptr && TableData->LockRW(SessionIDForPages()), false, "RW", errorCode);
}

void TTarnexLocalCursor::UnlockRW(int32_t errorCode) {
  if (SessionInTransaction()) return;
  CheckLock(TableData != nullptr && TableData->UnlockRW(SessionIDForPages()), true, "RW", errorCode);
}

// Returns true inside a transaction without touching the table, and false when the cursor has no
// table data.
bool TTarnexLocalCursor::TryLockShared() {
  return SessionInTransaction() || (TableData != nullptr && TableData->TryLockShared(SessionIDForPages()));
}

bool TTarnexLocalCursor::TryUnlockShared() {
  return SessionInTransaction() || (TableData != nullptr && TableData->TryUnlockShared(SessionIDForPages()));
}

bool TTarnexLocalCursor::TryLockIRW() {
  return SessionInTransaction() || (TableData != nullptr && TableData->TryLockIRW(SessionIDForPages()));
}

bool TTarnexLocalCursor::TryUnlockIRW() {
  return SessionInTransaction() || (TableData != nullptr && TableData->TryUnlockIRW(SessionIDForPages()));
}

bool TTarnexLocalCursor::TryLockRW() {
  return SessionInTransaction() || (TableData != nullptr && TableData->TryLockRW(SessionIDForPages()));
}

bool TTarnexLocalCursor::TryUnlockRW() {
  return SessionInTransaction() || (TableData != nullptr && TableData->TryUnlockRW(SessionIDForPages()));
}

// ---------------------------------------------------------------------------------------------
// Saved position
// ---------------------------------------------------------------------------------------------

void TTarnexLocalCursor::SaveCursorPosition() {
  // There is one saved slot, so a new save replaces the previous one. The whole buffer is copied,
  // trailer included.
  ForgetCursorPosition();
  auto saved = std::make_unique<TTarnexSavedCursorPosition>();
  saved->Bof = Bof;
  saved->Eof = Eof;
  saved->RecordID = RecordID;
  if (RecordBuffer != nullptr && RecordBufferSize > 0) {
    SavedRecord = MemoryManager().GetOwnedMem(RecordBufferSize);
    std::memcpy(SavedRecord.get(), RecordBuffer, static_cast<size_t>(RecordBufferSize));
    SavedRecordSize = RecordBufferSize;
  }
  SavedPosition = std::move(saved);
}

// Only the overlapping prefix is copied back, so a buffer resized since the save gets min(old,
// new) bytes. The slot is then cleared, so each save allows one restore.
void TTarnexLocalCursor::RestoreCursorPosition() {
  if (SavedPosition == nullptr) return;
  Bof = SavedPosition->Bof;
  Eof = SavedPosition->Eof;
  RecordID = SavedPosition->RecordID;
  if (SavedRecord != nullptr && RecordBuffer != nullptr)
    std::memcpy(RecordBuffer, SavedRecord.get(), static_cast<size_t>(std::min(SavedRecordSize, RecordBufferSize)));
  ForgetCursorPosition();
}

// Called by open, close, save and restore, so no saved buffer outlives them.
void TTarnexLocalCursor::ForgetCursorPosition() {
  SavedPosition.reset();
  MemoryManager().FreeAndNillMem(SavedRecord);
  SavedRecordSize = 0;
}
