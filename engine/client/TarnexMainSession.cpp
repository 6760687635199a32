// Sessions, database components and the client unit's start-up and shut-down.
#include "engine/client/TarnexMainSession.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/access/TarnexLocalEngine.h"
#include "engine/client/TarnexMainDataSet.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexMemEngine.h"
#include "engine/storage/TarnexTempEngine.h"
#include "engine/storage/TarnexTempSpace.h"
#include "platform/db/DB.h"
#include "platform/rtl/SysUtils.h"
#include "platform/db/DBCommon.h"
#include "platform/rtl/Names.h"

namespace {

// The client unit's process-wide objects; nil while the unit is not started.
std::unique_ptr<TTarnexDataSetList> DataSetList_;          // owned
std::unique_ptr<TTarnexMemoryDatabaseData> MemoryDatabase_; // owned: "MEMORY"
std::unique_ptr<TTarnexTemporaryDatabaseData> TempDatabase_; // owned: "TEMP"
std::unique_ptr<TTarnexSessionList> SessionList_;          // owned

// Entered on the first nesting level of any session's lock.
TCriticalSection& SessionSwitchSection() {
  // It is made on the heap and never destroyed, so it stays usable during static destruction, when
  // TarnexClientShutdown frees sessions that may still call Unlock.
  static TCriticalSection* const section = new TCriticalSection();  // lives for the process
  return *section;
}
// CurrentSession answers this while set. Each session's SavedCurrent_ keeps the value it replaced,
// so nested locks of different sessions restore one another in reverse order.
TTarnexSession* LockedCurrent_ = nullptr;  // not owned: the session holding the switch section

[[noreturn]] void RaiseNotInitialized() { throw ETarnexException(20007, "Database Engine is not initialized"); }

// Holds a session's nesting lock for a scope.
class TSessionLockGuard {
public:
  // If Lock throws, the guard is never fully constructed and its destructor does not run, so no
  // Unlock follows a failed Lock.
  explicit TSessionLockGuard(TTarnexSession& session) : Session_(session) { Session_.Lock(); }
  ~TSessionLockGuard() { Session_.Unlock(); }
  TSessionLockGuard(const TSessionLockGuard&) = delete;
  TSessionLockGuard& operator=(const TSessionLockGuard&) = delete;

private:
  TTarnexSession& Session_;  // not owned
};

// Starts the client unit when the program loads and shuts it down when it ends.
struct TClientUnitLifetime {
  // Runs during static initialisation of this unit, so the default session exists before ordinary
  // code runs. The destructor runs at static destruction.
  TClientUnitLifetime() { TarnexClientStartup(); }
  ~TClientUnitLifetime() { TarnexClientShutdown(); }
} ClientUnitLifetime;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TTarnexSessionList

TTarnexSessionList::~TTarnexSessionList() { FreeAllSessions(); }

// An empty name returns Default_ even when that is nil, for example after the default session was
// removed.
TTarnexSession* TTarnexSessionList::FindSession(const std::string& name) {
  TCriticalSectionGuard guard(Lock_);
  if (name.empty()) return Default_;
  for (TTarnexSession* session : Items_)
    if (SameName(session->SessionName(), name)) return session;
  return nullptr;
}

TTarnexSession& TTarnexSessionList::GetSession(const std::string& name) {
  TTarnexSession* session = FindSession(name);
  // A nil result comes either from an unknown name or from an empty name with no default session;
  // both give 20002.
  if (session == nullptr) throw ETarnexException(20002, "Invalid session name '%s'", {name});
  return *session;
}

TTarnexSession* TTarnexSessionList::DefaultSession() {
  TCriticalSectionGuard guard(Lock_);
  return Default_;
}

int32_t TTarnexSessionList::Count() {
  TCriticalSectionGuard guard(Lock_);
  return static_cast<int32_t>(Items_.size());
}

TTarnexSession* TTarnexSessionList::Sessions(int32_t index) {
  TCriticalSectionGuard guard(Lock_);
  // at() throws std::out_of_range outside 0..Count-1.
  return Items_.at(index);
}

// The session has already entered Items_ through its constructor; this adds only ownership.
TTarnexSession* TTarnexSessionList::AddOwned(std::unique_ptr<TTarnexSession> session) {
  TCriticalSectionGuard guard(Lock_);
  Owned_.push_back(std::move(session));
  return Owned_.back().get();
}

// Owned_ is emptied under the lock, but the sessions are freed after the guard is released. Each
// destructor calls Remove and ReturnAutoSessionNumber, which take Lock_ again.
void TTarnexSessionList::FreeAllSessions() {
  std::vector<std::unique_ptr<TTarnexSession>> owned;
  {
    TCriticalSectionGuard guard(Lock_);
    owned.swap(Owned_);
  }
  // The default session last: the others fall back on it while they close.
  std::stable_partition(owned.begin(), owned.end(), [](const auto& s) { return !s->IsDefault(); });
  for (auto& session : owned) session.reset();
}

// The lowest free number is reused first. For taken flags [true, false, true] it returns 1; with
// all three taken it appends one and returns 3.
int32_t TTarnexSessionList::TakeAutoSessionNumber() {
  TCriticalSectionGuard guard(Lock_);
  for (size_t n = 0; n < UsedAutoNumbers_.size(); ++n)
    if (!UsedAutoNumbers_[n]) {
      UsedAutoNumbers_[n] = true;
      return static_cast<int32_t>(n);
    }
  UsedAutoNumbers_.push_back(true);
  return static_cast<int32_t>(UsedAutoNumbers_.size() - 1);
}

void TTarnexSessionList::ReturnAutoSessionNumber(int32_t number) {
  TCriticalSectionGuard guard(Lock_);
  // Numbers never handed out, including -1, are ignored.
  if (number >= 0 && static_cast<size_t>(number) < UsedAutoNumbers_.size()) UsedAutoNumbers_[number] = false;
}

void TTarnexSessionList::Add(TTarnexSession* session) {
  TCriticalSectionGuard guard(Lock_);
  Items_.push_back(session);
  // DefaultAssigned_ lets the default be chosen only once. After Remove clears Default_, no later
  // session becomes the default.
  if (!DefaultAssigned_) {
    DefaultAssigned_ = true;
    Default_ = session;
    session->IsDefault_ = true;
  }
}

void TTarnexSessionList::Remove(TTarnexSession* session) {
  TCriticalSectionGuard guard(Lock_);
  Items_.erase(std::remove(Items_.begin(), Items_.end(), session), Items_.end());
  if (Default_ == session) Default_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// TTarnexSession

TTarnexSession* CurrentSession() {
  // Inside any session's Lock, that session wins. Otherwise it is the default session, or nil when
  // the unit is not started.
  if (LockedCurrent_ != nullptr) return LockedCurrent_;
  return SessionList_ ? SessionList_->DefaultSession() : nullptr;
}

TTarnexSession::TTarnexSession(TComponent* owner)
    : TComponent(owner), TempSpace_(std::make_shared<TTarnexTempSpace>(DefaultTempSpaceLimit())) {
  // Sessions() throws 20007 before start-up. The already-built TempSpace_ is then released with
  // the half-made object.
  Sessions().Add(this);
}

int64_t TTarnexSession::TempSpaceLimit() const { return TempSpace_->Limit(); }

void TTarnexSession::SetTempSpaceLimit(int64_t bytes) { TempSpace_->SetLimit(bytes); }

TTarnexSession::~TTarnexSession() {
  while (LockCount_ > 0) Unlock();  // never leave the switch section held by a freed session
  try {
    Deactivate();
  } catch (...) {
  }
  // The temporary components are freed while this session still exists, because their destructors
  // call RemoveDatabase on it.
  TemporaryDatabases_.clear();
  // Session_ is cleared directly rather than through Bind. Bind would call RemoveDatabase and
  // erase from Databases_ during this loop.
  for (TTarnexDatabase* database : Databases_) database->Session_ = nullptr;
  Databases_.clear();
  // Sessions freed after TarnexClientShutdown reset the list skip it here.
  if (SessionList_) {
    if (AutoNumber_ >= 0) SessionList_->ReturnAutoSessionNumber(AutoNumber_);
    SessionList_->Remove(this);
  }
}

void TTarnexSession::SetActive(bool value) {
  if (value == Active_) return;
  if (!value) {
    Deactivate();
    return;
  }
  // OnStartup runs before the name check, so a handler may still set SessionName.
  if (OnStartup) OnStartup(*this);
  if (SessionName_.empty()) DatabaseError("Session name missing", this);
  if (!IsDefault_) {
    TTarnexSession* defaultSession = Sessions().DefaultSession();
    if (defaultSession != nullptr && defaultSession != this) defaultSession->SetActive(true);
  }
  // Active_ is set only after the default session has activated, so a failure there leaves this
  // session inactive.
  Active_ = true;
}

void TTarnexSession::Deactivate() {
  if (!Active_) return;
  // Iterates a copy, so components that leave the session while their data sets close do not
  // disturb the loop.
  std::vector<TTarnexDatabase*> databases = Databases_;
  for (TTarnexDatabase* database : databases)
    if (!database->Temporary()) database->Close();
  std::vector<std::unique_ptr<TTarnexDatabase>> temporary;
  // Swapped out first, so any lookups made while they are freed see an empty TemporaryDatabases_.
  // Their destructors close them.
  temporary.swap(TemporaryDatabases_);
  temporary.clear();
  Active_ = false;
}

void TTarnexSession::SetAutoSessionName(bool value) {
  if (value == AutoSessionName_) return;
  if (value) {
    TTarnexSessionList& list = Sessions();
    if (Owner() != nullptr)
      for (int32_t i = 0; i < list.Count(); ++i) {
        TTarnexSession* other = list.Sessions(i);
        if (other != this && other->Owner() == Owner())
          DatabaseError("Cannot enable AutoSessionName property with more than one session on a form or data-module",
                        this);
      }
    if (Active_) DatabaseError(TarnexConsts::SSessionActive, this);
    AutoNumber_ = list.TakeAutoSessionNumber();
    // For example, Name "Session1" with number 0 gives "Session1_1". The name is assigned
    // directly, bypassing the duplicate check in SetSessionName.
    SessionName_ = Format("%s_%d", {Name(), AutoNumber_ + 1});
    AutoSessionName_ = true;
    // The data sets and database components of the same form follow the session (those in
    // use stay with the session they are using).
    if (Owner() != nullptr) {
      for (int32_t i = 0; i < list.Count(); ++i) {
        // A copy, because SetSessionName may Bind the component to this session and change another
        // session's Databases_.
        std::vector<TTarnexDatabase*> databases = list.Sessions(i)->Databases_;
        for (TTarnexDatabase* database : databases)
          if (database->Owner() == Owner() && !database->Connected()) database->SetSessionName(SessionName_);
      }
      TTarnexDataSetList& dataSets = DataSetList();
      for (int32_t i = 0; i < dataSets.Count(); ++i) {
        auto* dataSet = dynamic_cast<TTarnexDataSet*>(dataSets.Items(i));
        if (dataSet != nullptr && dataSet->Owner() == Owner() && !dataSet->Active())
          dataSet->SetSessionName(SessionName_);
      }
    }
  } else {
    // The number goes back to the list only while the list exists; the session keeps its current
    // SessionName.
    if (SessionList_ && AutoNumber_ >= 0) SessionList_->ReturnAutoSessionNumber(AutoNumber_);
    AutoNumber_ = -1;
    AutoSessionName_ = false;
  }
}

void TTarnexSession::SetSessionName(const std::string& value) {
  if (AutoSessionName_) DatabaseError("Cannot modify SessionName while AutoSessionName is enabled", this);
  // An empty value skips the lookup, because FindSession("") would return the default session.
  TTarnexSession* other = value.empty() ? nullptr : Sessions().FindSession(value);
  if (other != nullptr && other != this) DatabaseErrorFmt("Duplicate session name '%s'", {value}, this);
  if (Active_) DatabaseError(TarnexConsts::SSessionActive, this);
  SessionName_ = value;
}

// With components "DB" (normal) and "db" (temporary, owned by owner) in that order, owner picks
// the second. Without owner, the first listed wins.
TTarnexDatabase* TTarnexSession::FindDatabase(const std::string& name, TComponent* owner) {
  TTarnexDatabase* found = nullptr;
  for (TTarnexDatabase* database : Databases_) {
    if (!SameName(database->DatabaseName(), name)) continue;
    if (owner != nullptr && database->Temporary() && database->Owner() == owner) return database;
    if (found == nullptr) found = database;
  }
  return found;
}

TTarnexDatabase& TTarnexSession::OpenDatabase(const std::string& name, TComponent* owner) {
  TSessionLockGuard guard(*this);
  TTarnexDatabase* database = FindDatabase(name, owner);
  if (database == nullptr) {
    auto made = std::make_unique<TTarnexDatabase>(this);
    made->DatabaseName_ = name;
    made->SessionName_ = SessionName_;
    // Bind enters the component into Databases_, so FindDatabase sees it from now on.
    made->Bind(this);
    made->KeepConnection_ = KeepConnections_;
    made->Temporary_ = true;
    database = made.get();
    TemporaryDatabases_.push_back(std::move(made));
    try {
      database->Open();
    } catch (...) {
      // Freeing it runs its destructor, which unbinds it from this session. A failed open leaves
      // no component behind.
      TemporaryDatabases_.pop_back();
      throw;
    }
  } else if (!database->Connected()) {
    database->Open();
  }
  // Counted only after a successful connect, so a failed OpenDatabase needs no CloseDatabase.
  ++database->UseCount_;
  return *database;
}

void TTarnexSession::CloseDatabase(TTarnexDatabase& database) {
  TSessionLockGuard guard(*this);
  // Never goes below 0. From 2 the count drops to 1 and the component stays connected.
  if (database.UseCount_ > 0) --database.UseCount_;
  if (database.UseCount_ > 0 || database.KeepConnection_) return;
  if (database.Temporary_) {
    auto it = std::find_if(TemporaryDatabases_.begin(), TemporaryDatabases_.end(),
                           [&](const auto& owned) { return owned.get() == &database; });
    if (it != TemporaryDatabases_.end()) {
      // Moved out before erase and freed when the function returns, so its destructor runs after
      // it has left the vector.
      std::unique_ptr<TTarnexDatabase> freed = std::move(*it);
      TemporaryDatabases_.erase(it);
      return;  // freed here: its destructor disconnects it
    }
  }
  database.Close();
}

void TTarnexSession::Lock() {
  if (LockCount_ == 0) {
    SessionSwitchSection().Enter();
    SavedCurrent_ = LockedCurrent_;
    LockedCurrent_ = this;
    try {
      // When activation fails, the current session and the section are restored and LockCount_
      // stays 0.
      if (!Active_) SetActive(true);
    } catch (...) {
      LockedCurrent_ = SavedCurrent_;
      SessionSwitchSection().Leave();
      throw;
    }
  }
  ++LockCount_;
}

void TTarnexSession::Unlock() {
  // An Unlock without a matching Lock is ignored.
  if (LockCount_ == 0) return;
  if (--LockCount_ == 0) {
    LockedCurrent_ = SavedCurrent_;
    SavedCurrent_ = nullptr;
    SessionSwitchSection().Leave();
  }
}

void TTarnexSession::AddDatabase(TTarnexDatabase* database) {
  // Adding the same component twice keeps one entry.
  if (std::find(Databases_.begin(), Databases_.end(), database) == Databases_.end())
    Databases_.push_back(database);
}

void TTarnexSession::RemoveDatabase(TTarnexDatabase* database) {
  Databases_.erase(std::remove(Databases_.begin(), Databases_.end(), database), Databases_.end());
}

// ---------------------------------------------------------------------------------------------
// TTarnexDatabase

TTarnexDatabase::TTarnexDatabase(TComponent* owner)
    : TComponent(owner), DatabaseName_(RandomName("TarnexTableDB_")) {
  // Before start-up no session is bound; Open binds later by SessionName.
  if (SessionList_) Bind(SessionList_->DefaultSession());
}

TTarnexDatabase::~TTarnexDatabase() {
  try {
    Close();
  } catch (...) {
  }
  // Leaving the session after Close, so Close can still reach its sibling components through
  // Session_.
  Bind(nullptr);
}

void TTarnexDatabase::Bind(TTarnexSession* session) {
  if (session == Session_) return;
  if (Session_ != nullptr) Session_->RemoveDatabase(this);
  Session_ = session;
  if (Session_ != nullptr) Session_->AddDatabase(this);
}

void TTarnexDatabase::SetConnected(bool value) {
  if (value)
    Open();
  else
    Close();
}

void TTarnexDatabase::SetDatabaseName(const std::string& value) {
  if (Connected()) DatabaseError(TarnexConsts::SDatabaseOpen, this);
  const std::string old = DatabaseName_;
  DatabaseName_ = value;
  // No propagation for a first name, an unchanged name, or before start-up.
  if (old.empty() || old == value || !TarnexClientInitialized()) return;
  // The data sets of this session that named the database by its old name follow it.
  const std::string session = SessionName_.empty() ? std::string("Default") : SessionName_;
  TTarnexDataSetList& dataSets = DataSetList();
  for (int32_t i = 0; i < dataSets.Count(); ++i) {
    auto* dataSet = dynamic_cast<TTarnexDataSet*>(dataSets.Items(i));
    if (dataSet == nullptr || dataSet->Active() || !SameName(dataSet->DatabaseName(), old)) continue;
    const std::string& its = dataSet->SessionName();
    if (SameName(its.empty() ? std::string("Default") : its, session)) dataSet->SetDatabaseName(value);
  }
}

void TTarnexDatabase::SetSessionName(const std::string& value) {
  if (Connected()) DatabaseError(TarnexConsts::SDatabaseOpen, this);
  SessionName_ = value;
  // An empty value finds the default session. An unknown name leaves the old binding until Open
  // fails with 20002.
  if (SessionList_)
    if (TTarnexSession* session = SessionList_->FindSession(value)) Bind(session);
}

void TTarnexDatabase::Open() {
  if (Connected()) return;
  if (DatabaseName_.empty() && !Temporary_) DatabaseError("Database name missing", this);
  TTarnexSession& session = Sessions().GetSession(SessionName_);
  Bind(&session);
  session.SetActive(true);
  // A borrowed handle returns before the lock and makes no engine session; LocalDatabase is not
  // checked on this path.
  if (HandleShared_)
    for (TTarnexDatabase* other : session.Databases_)
      if (other != this && other->Connected() && SameName(other->DatabaseName_, DatabaseName_)) {
        Handle_ = other->Handle_;
        Shared_ = true;
        return;
      }
  TSessionLockGuard guard(session);
  if (!LocalDatabase_) DatabaseError("Database open error", this);
  auto handle = std::make_unique<TTarnexLocalSession>();
  handle->DatabaseName = DatabaseName_;
  handle->DatabaseFileName = DatabaseFileName_;
  handle->ReadOnly = ReadOnly_;
  handle->Exclusive = Exclusive_;
  handle->TempSpace = session.TempSpace_;
  handle->SetConnected(true);  // a failure frees the half-made handle on the way out
  // The engine may decide read-only itself; the property reports its verdict.
  ReadOnly_ = handle->ReadOnly;
  OwnHandle_ = std::move(handle);
  // Handle_ is set last, so Connected() stays false unless every step succeeded.
  Handle_ = OwnHandle_.get();
  Shared_ = false;
}

void TTarnexDatabase::Close() {
  if (!Connected()) return;
  // A data set detaching while it closes must not free this component under its own Close: the
  // extra use keeps the session from doing so.
  ++UseCount_;
  std::vector<TDataSet*> dataSets = DataSets_;
  try {
    for (TDataSet* dataSet : dataSets) dataSet->Close();
  } catch (...) {
    --UseCount_;
    throw;
  }
  --UseCount_;
  // Components borrowing this handle cannot outlive it.
  if (!Shared_ && Session_ != nullptr) {
    std::vector<TTarnexDatabase*> databases = Session_->Databases_;
    for (TTarnexDatabase* other : databases)
      if (other != this && other->Shared_ && other->Handle_ == Handle_) other->Close();
  }
  // Cleared before the disconnect, so Connected() is already false if SetConnected(false) throws.
  // The moved-out handle is freed either way.
  Handle_ = nullptr;
  Shared_ = false;
  std::unique_ptr<TTarnexLocalSession> handle = std::move(OwnHandle_);
  if (handle && handle->GetConnected()) handle->SetConnected(false);
}

bool TTarnexDatabase::TableExists(const std::string& tableName) {
  // A temporary connection is closed again on both success and error.
  const bool wasConnected = Connected();
  if (!wasConnected) Open();
  bool exists = false;
  try {
    exists = Handle_->TableExists(tableName);
  } catch (...) {
    if (!wasConnected) Close();
    throw;
  }
  if (!wasConnected) Close();
  return exists;
}

void TTarnexDatabase::AddDataSet(TDataSet* dataSet) {
  if (std::find(DataSets_.begin(), DataSets_.end(), dataSet) == DataSets_.end()) DataSets_.push_back(dataSet);
}

void TTarnexDatabase::RemoveDataSet(TDataSet* dataSet) {
  DataSets_.erase(std::remove(DataSets_.begin(), DataSets_.end(), dataSet), DataSets_.end());
}

// ---------------------------------------------------------------------------------------------
// Process-wide lists, start-up and shut-down

void TTarnexDataSetList::Add(TDataSet* dataSet) {
  TCriticalSectionGuard guard(Lock_);
  Items_.push_back(dataSet);
}

void TTarnexDataSetList::Remove(TDataSet* dataSet) {
  TCriticalSectionGuard guard(Lock_);
  Items_.erase(std::remove(Items_.begin(), Items_.end(), dataSet), Items_.end());
}

int32_t TTarnexDataSetList::Count() {
  TCriticalSectionGuard guard(Lock_);
  return static_cast<int32_t>(Items_.size());
}

TDataSet* TTarnexDataSetList::Items(int32_t index) {
  TCriticalSectionGuard guard(Lock_);
  return Items_.at(index);
}

TTarnexSessionList& Sessions() {
  // Throws after shut-down as well, because TarnexClientShutdown resets SessionList_.
  if (!SessionList_) RaiseNotInitialized();
  return *SessionList_;
}

TTarnexDataSetList& DataSetList() {
  if (!DataSetList_) RaiseNotInitialized();
  return *DataSetList_;
}

bool TarnexClientInitialized() { return SessionList_ != nullptr; }

void TarnexClientStartup() {
  if (SessionList_) return;
  // The session list is created before the session, whose constructor calls Sessions().Add; being
  // first added, it becomes the default.
  DataSetList_ = std::make_unique<TTarnexDataSetList>();
  MemoryDatabase_ = std::make_unique<TTarnexMemoryDatabaseData>();
  DatabaseList().Add(MemoryDatabase_.get());
  TempDatabase_ = std::make_unique<TTarnexTemporaryDatabaseData>();
  DatabaseList().Add(TempDatabase_.get());
  SessionList_ = std::make_unique<TTarnexSessionList>();
  auto session = std::make_unique<TTarnexSession>();
  // Named after construction; the session is still inactive, so SetSessionName accepts it.
  session->SetSessionName("Default");
  SessionList_->AddOwned(std::move(session));
}

void TarnexClientShutdown() {
  if (!SessionList_) return;
  // Sessions not owned by the list stay alive; their destructors find SessionList_ nil and skip
  // it.
  SessionList_->FreeAllSessions();
  SessionList_.reset();
  TempDatabase_.reset();    // each database leaves the process-wide list as it is freed
  MemoryDatabase_.reset();
  DataSetList_.reset();
}

std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> result;
  size_t start = 0;
  // The <= handles the text after the last ';'. For "a; ;b;" it yields {"a","b"}, and an empty
  // string yields nothing.
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    std::string name = Trim(names.substr(start, end - start));
    if (!name.empty()) result.push_back(std::move(name));
    start = end + 1;
  }
  return result;
}
