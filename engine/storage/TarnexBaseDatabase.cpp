/*
 * Keeps one database's table catalog, the sessions attached to it and its object-ID sequence, and
 * registers databases in a process-wide list that is searched by name. Tables_ owns each table
 * data object and hands out raw pointers, which stay valid until FreeTableData or FreeTables
 * destroys that object. Lock_ guards both the catalog and the session list, while ObjectIDLock_
 * guards only the sequence. The numbered file-database operations and table locking return fixed
 * results and leave all state untouched. The destructor frees the tables first and then removes
 * the database from DatabaseList.
 */
#include "engine/storage/TarnexBaseDatabase.h"

#include <algorithm>

#include "engine/storage/TarnexBaseCursor.h"
#include "engine/storage/TarnexBaseEngine.h"
#include "engine/storage/TarnexBaseSession.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/rtl/Names.h"

// ---------------------------------------------------------------------------------------------
// TTarnexDatabaseData
// ---------------------------------------------------------------------------------------------

TTarnexDatabaseData::TTarnexDatabaseData(std::string databaseName)
    : DatabaseName_(std::move(databaseName)), ObjectIDSequence_(std::make_unique<TTarnexSequenceDef>()) {}

TTarnexDatabaseData::~TTarnexDatabaseData() {
  FreeTables();
  DatabaseList().Remove(this);
}

// Swapping first leaves Tables_ empty while each table's destructor runs. Clearing the local
// vector then destroys the tables in catalog order.
void TTarnexDatabaseData::FreeTables() noexcept {
  // Take the catalog out first: a table being freed must not find itself in a list that is
  // being torn down.
  std::vector<std::unique_ptr<TTarnexTableData>> tables;
  tables.swap(Tables_);
  tables.clear();
}

// There is no duplicate check, so a session added twice is listed twice. RemoveSession erases only
// the first match it finds.
void TTarnexDatabaseData::AddSession(TTarnexBaseSession* session) {
  TTarnexCriticalSectionGuard guard(Lock_);
  AttachedSessions_.push_back(session);
}

void TTarnexDatabaseData::RemoveSession(TTarnexBaseSession* session) {
  TTarnexCriticalSectionGuard guard(Lock_);
  auto it = std::find(AttachedSessions_.begin(), AttachedSessions_.end(), session);
  if (it != AttachedSessions_.end()) AttachedSessions_.erase(it);
}

void TTarnexDatabaseData::Release() {}

// Appends to names and never clears it, so entries the caller already put there stay in front.
void TTarnexDatabaseData::GetTableNames(std::vector<std::string>& names) {
  TTarnexCriticalSectionGuard guard(Lock_);
  for (const auto& table : Tables_) names.push_back(table->TableName());
}

// Works from a snapshot of the names, and Lock_ is released before InNames runs.
bool TTarnexDatabaseData::TableExists(const std::string& name) {
  std::vector<std::string> names;
  GetTableNames(names);
  return InNames(names, name);
}

void TTarnexDatabaseData::CreateDatabase(TTarnexBaseSession*) {}

// FindOrCreateTableData calls this while it already holds Lock_, so the lock is taken a second
// time here. Returns the first catalog entry whose name matches cursor->TableName, or nullptr.
TTarnexTableData* TTarnexDatabaseData::FindTableData(TTarnexCursor* cursor) {
  TTarnexCriticalSectionGuard guard(Lock_);
  for (const auto& table : Tables_)
    if (SameName(table->TableName(), cursor->TableName)) return table.get();
  return nullptr;
}

// The lookup and the creation run under one hold of Lock_, so no other holder of the lock can add
// the same table between the two steps.
TTarnexTableData* TTarnexDatabaseData::FindOrCreateTableData(TTarnexCursor* cursor) {
  TTarnexCriticalSectionGuard guard(Lock_);
  if (TTarnexTableData* table = FindTableData(cursor)) return table;
  return CreateTableData(cursor);
}

// This operation raises 10380. The operations below return constants and never use the session.
int32_t TTarnexDatabaseData::FileDatabaseOperation1(TTarnexBaseSession*) {
  throw ETarnexException(10380, TarnexConsts::SNotSupported);
}
double TTarnexDatabaseData::FileDatabaseOperation2(TTarnexBaseSession*) { return 0.0; }
int32_t TTarnexDatabaseData::FileDatabaseOperation3(TTarnexBaseSession*) { return 0; }
int32_t TTarnexDatabaseData::FileDatabaseOperation4(TTarnexBaseSession*) { return 0; }
bool TTarnexDatabaseData::FileDatabaseOperation5(TTarnexBaseSession*) { return false; }
bool TTarnexDatabaseData::FileDatabaseOperation6(TTarnexBaseSession*) { return true; }
bool TTarnexDatabaseData::FileDatabaseOperation7(TTarnexBaseSession*) { return true; }
void TTarnexDatabaseData::FileDatabaseOperation8(TTarnexBaseSession*, const std::string&, const std::string&) {}
void TTarnexDatabaseData::FileDatabaseOperation9(TTarnexBaseSession*) {}
bool TTarnexDatabaseData::FileDatabaseOperation10(TTarnexBaseSession*) { return false; }

// Leaves the list as it is, and LockTable and UnlockTable both report success.
void TTarnexDatabaseData::GetSessionTableLocks(int32_t, std::vector<TTarnexTableLockItemForSession*>&) {}

bool TTarnexDatabaseData::LockTable(const std::string&, int32_t, TTarnexTableLockItemForSession*,
                                    const std::string&) {
  return true;
}

bool TTarnexDatabaseData::UnlockTable(const std::string&, int32_t, TTarnexTableLockItemForSession*) {
  return true;
}

// NextValue may raise 30009 itself, before it changes CurrentValue. A value that does not fit in
// int32_t is undone, so the failed call uses up nothing. Example: CurrentValue 2147483647 with
// Increment 1 gives 2147483648, so CurrentValue goes back to 2147483647 and ERangeError is raised.
int32_t TTarnexDatabaseData::NextObjectID() {
  TTarnexCriticalSectionGuard guard(ObjectIDLock_);
  const int64_t before = ObjectIDSequence_->CurrentValue;
  const int64_t value = ObjectIDSequence_->NextValue();
  if (value > INT32_MAX || value < INT32_MIN) {
    ObjectIDSequence_->CurrentValue = before;
    throw ERangeError();
  }
  return static_cast<int32_t>(value);
}

// Takes ownership of the table and returns the pointer it now keeps in the catalog.
TTarnexTableData* TTarnexDatabaseData::AddTableData(std::unique_ptr<TTarnexTableData> table) {
  TTarnexCriticalSectionGuard guard(Lock_);
  Tables_.push_back(std::move(table));
  return Tables_.back().get();
}

// The table is moved out under the lock but destroyed only after the guard ends, so its destructor
// runs without Lock_ held. A pointer that is not in the catalog changes nothing.
void TTarnexDatabaseData::FreeTableData(TTarnexTableData* table) {
  std::unique_ptr<TTarnexTableData> leaving;
  {
    TTarnexCriticalSectionGuard guard(Lock_);
    for (auto it = Tables_.begin(); it != Tables_.end(); ++it)
      if (it->get() == table) {
        leaving = std::move(*it);
        Tables_.erase(it);
        break;
      }
  }
  leaving.reset();
}

// ---------------------------------------------------------------------------------------------
// TTarnexDatabaseList
// ---------------------------------------------------------------------------------------------

void TTarnexDatabaseList::Add(TTarnexDatabaseData* database) {
  TTarnexCriticalSectionGuard guard(Lock_);
  Items_.push_back(database);
}

void TTarnexDatabaseList::Remove(TTarnexDatabaseData* database) {
  TTarnexCriticalSectionGuard guard(Lock_);
  auto it = std::find(Items_.begin(), Items_.end(), database);
  if (it != Items_.end()) Items_.erase(it);
}

int32_t TTarnexDatabaseList::Count() {
  TTarnexCriticalSectionGuard guard(Lock_);
  return static_cast<int32_t>(Items_.size());
}

// at() raises std::out_of_range for an index outside 0..Count()-1. Count and Items each take the
// lock separately, so the list can change between the two calls.
TTarnexDatabaseData* TTarnexDatabaseList::Items(int32_t index) {
  TTarnexCriticalSectionGuard guard(Lock_);
  return Items_.at(static_cast<size_t>(index));
}

// Returns the first registered database whose name matches, or nullptr.
TTarnexDatabaseData* TTarnexDatabaseList::FindByName(const std::string& name) {
  TTarnexCriticalSectionGuard guard(Lock_);
  for (TTarnexDatabaseData* database : Items_)
    if (SameName(database->DatabaseName(), name)) return database;
  return nullptr;
}

// The list is created on the heap and never deleted, so it still exists while other static objects
// are destroyed, including any database whose destructor calls Remove.
TTarnexDatabaseList& DatabaseList() {
  static TTarnexDatabaseList* list = new TTarnexDatabaseList();
  return *list;
}
