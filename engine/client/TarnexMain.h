// The engine's client unit: the components through which the program reaches the engine. Sessions
// hold database components; a database component owns one engine local session while connected;
// data sets attach to a database component by name (an automatic one is made on first use).
// The data-set, table, query, BLOB stream and batch components follow the session layer below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/TarnexTypesRoutines.h"
#include "engine/storage/TarnexBaseDefs.h"
#include "platform/db/Classes.h"
#include "platform/db/DB.h"
#include "platform/db/DBSource.h"
#include "platform/rtl/SyncObjs.h"

class TTarnexLocalBLOBStream;
class TTarnexLocalCursor;
class TTarnexLocalSession;
class TTarnexSession;
class TTarnexDatabase;
class TTarnexVariant;

// =============================================================================================
// Sessions and databases
// =============================================================================================

using TTarnexSessionEvent = std::function<void(TTarnexSession& sender)>;

// The process's locked list of sessions. Every session enters itself on construction and leaves
// on destruction; the first session ever added is the default session. Sessions made by the
// client unit itself (the default session "Default") are owned by the list.
class TTarnexSessionList {
public:
  TTarnexSessionList() = default;
  ~TTarnexSessionList();  // FreeAllSessions
  TTarnexSessionList(const TTarnexSessionList&) = delete;
  TTarnexSessionList& operator=(const TTarnexSessionList&) = delete;

  // The session named name (ignoring case); an empty name gives the default session; nil when
  // there is none.
  TTarnexSession* FindSession(const std::string& name);
  // FindSession, or ETarnexException 20002 "Invalid session name '%s'".
  TTarnexSession& GetSession(const std::string& name);
  // The default session (the first one added); nil before it exists.
  TTarnexSession* DefaultSession();
  int32_t Count();
  TTarnexSession* Sessions(int32_t index);  // std::out_of_range outside 0..Count-1

  // Takes session over: the list frees it in FreeAllSessions. Returns session.
  TTarnexSession* AddOwned(std::unique_ptr<TTarnexSession> session);
  // Frees the sessions the list owns (the others stay listed until their owner frees them).
  void FreeAllSessions();

  // Automatic session numbers: takes the lowest free number (0, 1, ...) / gives one back.
  int32_t TakeAutoSessionNumber();
  void ReturnAutoSessionNumber(int32_t number);

  // Entry and exit of a constructed / destroyed session (called by TTarnexSession itself).
  void Add(TTarnexSession* session);
  void Remove(TTarnexSession* session);

private:
  TCriticalSection Lock_;                             // guards everything below
  std::vector<TTarnexSession*> Items_;                 // not owned: every living session, in order
  std::vector<std::unique_ptr<TTarnexSession>> Owned_; // owned: sessions handed to AddOwned
  TTarnexSession* Default_ = nullptr;                  // not owned: the first session ever added
  bool DefaultAssigned_ = false;                       // the default has been chosen once
  std::vector<bool> UsedAutoNumbers_;                  // bit set of taken automatic numbers
};

// A session: a named group of database components.
class TTarnexSession : public TComponent {
public:
  // Enters the process-wide session list (20007 before the client unit has started).
  explicit TTarnexSession(TComponent* owner = nullptr);
  // Deactivates (errors swallowed), frees its temporary database components, unbinds the
  // others and leaves the session list.
  ~TTarnexSession() override;

  // --- published properties ---
  bool Active() const { return Active_; }
  // Activation: OnStartup runs; an empty SessionName raises "Session name missing"; the default
  // session is activated first when this is another one. Deactivation disconnects every database
  // component (freeing the temporary ones).
  void SetActive(bool value);
  bool AutoSessionName() const { return AutoSessionName_; }
  // On: "Cannot enable AutoSessionName property with more than one session on a form or
  // data-module" when another session has the same owner; otherwise the session takes the first
  // free automatic number n, is named "<component name>_<n + 1>" and moves the disconnected
  // database components of its owner to that name. Off gives the number back.
  void SetAutoSessionName(bool value);
  bool KeepConnections() const { return KeepConnections_; }  // default true
  void SetKeepConnections(bool value) { KeepConnections_ = value; }
  const std::string& SessionName() const { return SessionName_; }
  // Refused with "Cannot modify SessionName while AutoSessionName is enabled", "Duplicate
  // session name '%s'" (another session has it, ignoring case) and "Cannot perform this operation
  // on an active session".
  void SetSessionName(const std::string& value);
  TTarnexSessionEvent OnStartup;  // runs at each activation

  // --- operations ---

  // The database component named name (ignoring case), preferring a temporary one owned by
  // owner when owner is given; nil.
  TTarnexDatabase* FindDatabase(const std::string& name, TComponent* owner = nullptr);
  // For a data set attaching: under the session lock, FindDatabase, else a new temporary
  // component (owned by this session) with that name and KeepConnections; connects it and
  // counts one use. Returns the component (not owned by the caller).
  TTarnexDatabase& OpenDatabase(const std::string& name, TComponent* owner = nullptr);
  // A data set detaching: one use less; at zero, unless its KeepConnection, a temporary
  // component is freed and a normal one disconnects.
  void CloseDatabase(TTarnexDatabase& database);
  // Nesting lock: the first level enters the process-wide session critical section and makes
  // this session the current one (activating it if needed); the last level restores the
  // previous current session and leaves the section.
  void Lock();
  void Unlock();

  int32_t DatabaseCount() const { return static_cast<int32_t>(Databases_.size()); }
  TTarnexDatabase* Databases(int32_t index) const { return Databases_.at(index); }
  bool IsDefault() const { return IsDefault_; }
  int32_t LockCount() const { return LockCount_; }

  // A database component joining / leaving this session (called by TTarnexDatabase).
  void AddDatabase(TTarnexDatabase* database);
  void RemoveDatabase(TTarnexDatabase* database);

private:
  friend class TTarnexSessionList;
  friend class TTarnexDatabase;
  void Deactivate();

  bool Active_ = false;
  bool AutoSessionName_ = false;
  bool KeepConnections_ = true;
  std::string SessionName_;
  bool IsDefault_ = false;                 // the first session ever added to the list
  int32_t AutoNumber_ = -1;                // the automatic number held, -1 none
  int32_t LockCount_ = 0;                  // nesting of Lock
  TTarnexSession* SavedCurrent_ = nullptr; // not owned: the current session before the first Lock
  std::vector<TTarnexDatabase*> Databases_;                         // not owned: every component
  std::vector<std::unique_ptr<TTarnexDatabase>> TemporaryDatabases_; // owned: the automatic ones
};

// The session that is current while a session holds its lock (the default session otherwise);
// nil before start-up.
TTarnexSession* CurrentSession();

// A database component: one connection of a session to an engine database ("MEMORY", "TEMP").
class TTarnexDatabase : public TComponent {
public:
  // Joins the default session; DatabaseName is "TarnexTableDB_" and a random number.
  explicit TTarnexDatabase(TComponent* owner = nullptr);
  ~TTarnexDatabase() override;  // disconnects (errors swallowed) and leaves its session

  // --- published properties, in order ---
  bool LocalDatabase() const { return LocalDatabase_; }  // default true
  void SetLocalDatabase(bool value) { LocalDatabase_ = value; }
  bool Connected() const { return Handle_ != nullptr; }
  void SetConnected(bool value);  // Open / Close
  const std::string& DatabaseFileName() const { return DatabaseFileName_; }
  void SetDatabaseFileName(const std::string& value) { DatabaseFileName_ = value; }
  const std::string& DatabaseName() const { return DatabaseName_; }
  // Refused while connected with "Cannot perform this operation on an open database".
  void SetDatabaseName(const std::string& value);
  bool Exclusive() const { return Exclusive_; }
  void SetExclusive(bool value) { Exclusive_ = value; }
  bool ReadOnly() const { return ReadOnly_; }  // default false; after connecting, the engine's
  void SetReadOnly(bool value) { ReadOnly_ = value; }
  bool HandleShared() const { return HandleShared_; }  // default false
  void SetHandleShared(bool value) { HandleShared_ = value; }
  bool KeepConnection() const { return KeepConnection_; }  // default true
  void SetKeepConnection(bool value) { KeepConnection_ = value; }
  const std::string& SessionName() const { return SessionName_; }
  // Refused while connected with "Cannot perform this operation on an open database"; the
  // component moves to the named session when it exists (else it binds when connecting).
  void SetSessionName(const std::string& value);

  // --- operations ---

  // Connecting: "Database name missing" for an empty name on a non-temporary component; binds
  // to the session named SessionName (20002 when none) and activates it; borrows the handle of a
  // connected component of the same name when HandleShared; else, under the session lock,
  // creates and connects an engine local session ("Database open error" when not
  // LocalDatabase). A failure frees the half-made engine session and propagates.
  void Open();
  // Closes every attached data set, disconnects the components borrowing this handle, then
  // frees the engine session unless it was borrowed.
  void Close();
  // Connects if needed, asks the engine session, restores the previous connection state.
  bool TableExists(const std::string& tableName);

  TTarnexSession* Session() const { return Session_; }
  TTarnexLocalSession* Handle() const { return Handle_; }  // not owned by the caller; nil closed
  bool IsHandleShared() const { return Shared_; }          // the handle is borrowed
  bool Temporary() const { return Temporary_; }            // created automatically
  void SetTemporary(bool value) { Temporary_ = value; }
  int32_t UseCount() const { return UseCount_; }
  void SetUseCount(int32_t value) { UseCount_ = value; }

  // Attached data sets (not owned).
  void AddDataSet(TDataSet* dataSet);
  void RemoveDataSet(TDataSet* dataSet);
  int32_t DataSetCount() const { return static_cast<int32_t>(DataSets_.size()); }
  TDataSet* DataSets(int32_t index) const { return DataSets_.at(index); }

private:
  friend class TTarnexSession;
  void Bind(TTarnexSession* session);  // leaves the old session, joins the new one (may be nil)

  bool LocalDatabase_ = true;
  std::string DatabaseFileName_;
  std::string DatabaseName_;
  bool Exclusive_ = false;
  bool ReadOnly_ = false;
  bool HandleShared_ = false;
  bool KeepConnection_ = true;
  std::string SessionName_;
  TTarnexSession* Session_ = nullptr;               // not owned: the session it belongs to
  std::unique_ptr<TTarnexLocalSession> OwnHandle_;  // owned: the engine session it made
  TTarnexLocalSession* Handle_ = nullptr;           // not owned: OwnHandle_ or a borrowed one
  bool Shared_ = false;                             // Handle_ is another component's
  bool Temporary_ = false;                          // made by a session for a data set
  int32_t UseCount_ = 0;                            // data-set attachments
  std::vector<TDataSet*> DataSets_;                 // not owned: attached data sets
};

// =============================================================================================
// Client unit start-up and shut-down
// =============================================================================================

// The process-wide locked list of data sets of the client unit (not owned).
class TTarnexDataSetList {
public:
  void Add(TDataSet* dataSet);
  void Remove(TDataSet* dataSet);  // absent: nothing
  int32_t Count();
  TDataSet* Items(int32_t index);  // std::out_of_range outside 0..Count-1

private:
  TCriticalSection Lock_;
  std::vector<TDataSet*> Items_;  // not owned
};

// The process-wide session list; ETarnexException 20007 "Database Engine is not initialized"
// before start-up or after shut-down.
TTarnexSessionList& Sessions();
// The process-wide data set list; 20007 as above.
TTarnexDataSetList& DataSetList();
// Whether the client unit is started.
bool TarnexClientInitialized();
// Start-up (runs once when the program loads; again after a shut-down): the data set list, the
// engine's "MEMORY" and "TEMP" databases in the process-wide database list, the session list
// and the default session "Default". Nothing when already started.
void TarnexClientStartup();
// Shut-down: the session list with all its sessions, then both databases, then the lists.
// Nothing when not started.
void TarnexClientShutdown();
// The names of a list separated by ';', blanks trimmed, empty entries dropped.
std::vector<std::string> SplitNames(const std::string& names);

// A decimal number from 0 to 2147483646 for generated names.
int32_t TarnexRandomNumber();

// =============================================================================================
// Definitions of the client unit
// =============================================================================================

// One engine-level field description: finer than a platform field definition (the engine's own
// column and storage types, defaults, bounds, autoincrement settings, BLOB storage).
class TTarnexAdvFieldDef {
public:
  TTarnexAdvFieldDef();  // the three values null; autoincrement increment 1, minimum -1, maximum 2147483647
  ~TTarnexAdvFieldDef();
  TTarnexAdvFieldDef(const TTarnexAdvFieldDef&) = delete;
  TTarnexAdvFieldDef& operator=(const TTarnexAdvFieldDef&) = delete;

  // Stores fieldType and size and takes DataType from the engine's type table.
  void SetFieldType(TTarnexFieldType fieldType, int32_t size);
  void Assign(const TTarnexAdvFieldDef& source);  // every member, the values copied

  std::string Name;
  TTarnexFieldType FieldType = TTarnexFieldType::Unknown;  // declared column type
  TTarnexDataType DataType = TTarnexDataType::Unknown;     // storage type
  int32_t Size = 0;                          // characters of text, bytes of byte kinds
  std::unique_ptr<TTarnexVariant> DefaultValue;  // owned, never nil; null = no default
  std::unique_ptr<TTarnexVariant> MinValue;      // owned, never nil; null = no lower bound
  std::unique_ptr<TTarnexVariant> MaxValue;      // owned, never nil; null = no upper bound
  bool Required = false;                         // not null
  int64_t AutoincInitialValue = 0;
  int64_t AutoincIncrement = 1;
  int64_t AutoincMinValue = -1;
  int64_t AutoincMaxValue = 2147483647;
  bool AutoincCycled = false;
  uint8_t BlobCompressionAlgorithm = 0;
  uint8_t BlobCompressionMode = 0;
  int32_t BlobBlockSize;                         // the engine's default block size
};

// An ordered list of advanced field definitions; owns them. Names compare ignoring case.
class TTarnexAdvFieldDefs {
public:
  TTarnexAdvFieldDefs() = default;
  TTarnexAdvFieldDefs(const TTarnexAdvFieldDefs&) = delete;
  TTarnexAdvFieldDefs& operator=(const TTarnexAdvFieldDefs&) = delete;

  int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
  TTarnexAdvFieldDef& Items(int32_t index) const { return *Items_.at(static_cast<size_t>(index)); }
  // Appends a definition of that column type and size.
  TTarnexAdvFieldDef& Add(const std::string& name, TTarnexFieldType fieldType, int32_t size = 0,
                          bool required = false);
  int32_t IndexOf(const std::string& name) const;  // -1 when absent
  TTarnexAdvFieldDef* Find(const std::string& name) const;  // nil when absent
  // ETarnexException 30349 "Field '%s' not found" for an unknown name.
  void Delete(const std::string& name);
  void Clear() { Items_.clear(); }
  void Assign(const TTarnexAdvFieldDefs& source);

private:
  std::vector<std::unique_ptr<TTarnexAdvFieldDef>> Items_;  // owned, in column order
};

// One foreign key of a table: its fields (separated by ';') referring to another table.
struct TTarnexForeignKeyDef {
  std::string Name;
  std::string FieldNames;          // the referencing fields, separated by ';'
  std::string ReferenceTableName;  // the referenced table
  TTarnexReferentialAction DeleteAction = TTarnexReferentialAction::Restrict;
  TTarnexReferentialAction UpdateAction = TTarnexReferentialAction::Restrict;
  TTarnexMatchType MatchType = TTarnexMatchType::Simple;
};

// The foreign keys a table is created with.
class TTarnexForeignKeyDefs {
public:
  int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
  TTarnexForeignKeyDef& Items(int32_t index) { return Items_.at(static_cast<size_t>(index)); }
  const TTarnexForeignKeyDef& Items(int32_t index) const { return Items_.at(static_cast<size_t>(index)); }
  TTarnexForeignKeyDef& Add() { return Items_.emplace_back(); }
  void Delete(int32_t index) { Items_.erase(Items_.begin() + index); }
  void Clear() { Items_.clear(); }
  void Assign(const TTarnexForeignKeyDefs& source) { Items_ = source.Items_; }

private:
  std::vector<TTarnexForeignKeyDef> Items_;
};

// What a long table operation reports progress of.
enum class TTarnexTableOperation : uint8_t {
  tbopImport, tbopExport, tbopCopy, tbopRestructure, tbopRepair, tbopBatchAppend, tbopBatchUpdate,
  tbopBatchAppendUpdate, tbopBatchCopy, tbopBatchDelete,
};
// Progress of a table operation: sender, percent done, the operation; abort (false on entry)
// set true stops it.
using TTarnexTableProgress =
    std::function<void(TComponent& sender, double percentDone, TTarnexTableOperation operation, bool& abort)>;

// =============================================================================================
// Data sets
// =============================================================================================

// Why a data set holds its database component; the first reason attaches the data set to the
// component (which lists it), the last one detaches it.
enum class TTarnexDatabaseUse : uint8_t { OpenCursor, TableOperation, FieldDefsRead, IndexDefsRead };

// The data-set base of the table and query components: the platform data set's record-buffer
// protocol carried out by one engine local cursor, reached through a database component of a
// session. A record buffer is the cursor's: the record data, then the 7-byte trailer (RecordID,
// bookmark flag); a bookmark is that trailer. Every engine refusal is an ETarnexException; the
// component's own refusals are EDatabaseErrors with the component as context.
class TTarnexDataSet : public TDataSet {
public:
  // Enters the client unit's list of data sets (20007 before start-up).
  explicit TTarnexDataSet(TComponent* owner = nullptr);
  // Closes without close events (Destroying), detaches and leaves the list of data sets.
  ~TTarnexDataSet() override;

  // --- published properties ---
  std::string CurrentVersion() const { return "3.00 "; }  // the engine's version text
  // Whether definitions are stored with the window; set whenever a definition changes.
  bool StoreDefs() const { return StoreDefs_; }
  void SetStoreDefs(bool value) { StoreDefs_ = value; }
  // Refuses every change. Forced on when the database is read-only; after opening, what the
  // cursor granted. Only while closed.
  bool ReadOnly() const { return ReadOnly_; }
  void SetReadOnly(bool value);

  // --- database and session ---
  // "MEMORY" by default ("TEMP" for a temporary table); any other name is a database of its own.
  // Only while closed; "Cannot perform this operation on an open database" while attached to a
  // connected database component.
  const std::string& DatabaseName() const { return DatabaseName_; }
  void SetDatabaseName(const std::string& value);
  // The session (empty = the default session). Only while closed.
  const std::string& SessionName() const { return SessionName_; }
  void SetSessionName(const std::string& value);
  // True exactly when DatabaseName is "MEMORY" (ignoring case).
  bool InMemory() const;
  // A temporary table lives in "TEMP": marking one sets DatabaseName to "TEMP" (unmarking
  // gives "MEMORY" back when it was "TEMP"). Only while closed.
  bool Temporary() const { return Temporary_; }
  void SetTemporary(bool value);
  // The database component while attached (not owned); nil otherwise.
  TTarnexDatabase* Database() const { return Database_; }
  // The engine cursor while open (owned by the data set); nil otherwise.
  TTarnexLocalCursor* Cursor() const { return Cursor_.get(); }

  // --- platform operations with the engine's effect ---
  // 10029 "Dataset is not opened", 10030 "Dataset is not in insert or edit mode", 10032
  // "Dataset is in read only mode"; in the set-key state the key is kept.
  void Post() override;
  // 10068 "Dataset is not opened", 10069 "Dataset is in read only mode"; a pending edit is
  // cancelled first.
  void Delete() override;
  // The cursor positions on the ordinal directly.
  void SetRecNo(int32_t value) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  // By the two records' places in the current order.
  int32_t CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) override;
  // The cursor's search from the start of the current order (partial and case-insensitive as
  // the options ask).
  bool Locate(const std::string& keyFields, const std::vector<Variant>& keyValues,
              TLocateOptions options) override;
  std::vector<Variant> Lookup(const std::string& keyFields, const std::vector<Variant>& keyValues,
                              const std::string& resultFields) override;
  // On an open data set the cursor's filter follows: Filter (case-insensitive and partial as
  // FilterOptions say; empty = none) and OnFilterRecord; then the first record.
  void SetFiltered(bool value) override;
  // A TTarnexBlobStream; writing on a read-only data set raises 10107 "Dataset is in read only mode".
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;

  // --- operations of the SQL statements ---
  // Goes to the first record and lets the cursor delete every record visible through it.
  // 11304 "Dataset is not opened", 11305 "Dataset is in read only mode".
  void DeleteAllRecords();
  // Goes to the first record and lets the cursor assign values (one per name, not owned) to
  // those fields in every visible record. 11463 "Dataset is not opened", 11464 "Dataset is in
  // read only mode".
  void UpdateAllRecords(const std::vector<std::string>& fieldNames, const std::vector<const TTarnexVariant*>& values);

  // --- definitions ---
  // The engine definitions of this data set's fields: from the open cursor, else the advanced
  // definitions when any were set, else converted from FieldDefs (with definitions added for
  // persistent data fields missing from them). definitions OUT: replaced.
  void GetAdvFieldDefs(TTarnexAdvFieldDefs& definitions);
  // The advanced field definitions set by the program (empty = FieldDefs decide).
  TTarnexAdvFieldDefs& AdvFieldDefs() { return AdvFieldDefs_; }

  // --- the database reference, counted by reason ---
  // The first reason attaches (the session finds or makes the database component and counts a
  // use; the component lists the data set); returns the component (not owned).
  TTarnexDatabase& AttachDatabase(TTarnexDatabaseUse reason);
  // The last reason detaches (the component may close or be freed). Nothing when not held.
  void DetachDatabase(TTarnexDatabaseUse reason);

protected:
  // --- what a derived data set supplies ---
  // Opens cursor (made over the attached database's engine session) on this data set's table or
  // result; afterwards the cursor's ReadOnly is what it granted.
  virtual void InternalOpenCursor(TTarnexLocalCursor& cursor) = 0;
  // After the cursor opened and before the fields are read (index selection, ranges).
  virtual void AfterCursorOpened();
  // After the cursor closed (also after a failed open).
  virtual void AfterCursorClosed();

  // --- the record-buffer protocol ---
  uint8_t* AllocRecordBuffer() override;
  void FreeRecordBuffer(uint8_t*& buffer) override;
  void GetBookmarkData(const uint8_t* buffer, void* data) override;
  void SetBookmarkData(uint8_t* buffer, const void* data) override;
  TBookmarkFlag GetBookmarkFlag(const uint8_t* buffer) override;
  void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag value) override;
  // An error where a record is demanded raises 10026 "Cannot retreive record".
  TGetResult GetRecord(uint8_t* buffer, TGetMode getMode, bool doCheck) override;
  void InternalAddRecord(const uint8_t* buffer, bool append) override;
  void InternalClose() override;
  void InternalDelete() override;
  void InternalFirst() override;
  void InternalGotoBookmark(const void* bookmark) override;
  void InternalInitFieldDefs() override;
  void InternalInitRecord(uint8_t* buffer) override;
  void InternalLast() override;
  // Steps 1-6 of opening: attach, make and open the cursor (20001 "Error creating table handle"
  // when no cursor can be made), fields, bookmark size 7, filter.
  void InternalOpen() override;
  void InternalPost() override;
  void InternalEdit() override;    // "Cannot update record in temporary mode" for status -9
  void InternalCancel() override;
  void InternalRefresh() override; // the filter re-applied with the current text
  bool IsCursorOpen() override { return Cursor_ != nullptr; }
  bool GetFieldData(TField& field, void* buffer) override;
  // In the set-key state only key fields of the current index: 20019 "Field %s is not in the
  // current index".
  void SetFieldData(TField& field, const void* buffer) override;
  bool GetCanModify() override { return !ReadOnly_; }
  int32_t GetRecordCount() override;
  int32_t GetRecNo() override;
  bool FindRecord(bool restart, bool goForward) override;  // with the filter, Filtered or not
  [[noreturn]] void NotEditingError() override;            // 10007 "Dataset not in edit or insert mode"
  void DefChanged(TDefCollection& sender) override;        // StoreDefs

  // --- services for the table and the query ---
  // The filter of Filter, FilterOptions and OnFilterRecord into the cursor / out of it.
  void ActivateFilter();
  void DeactivateFilter();
  // The cursor's record buffer takes the record in buffer (before an edit operation).
  void LoadCursorBuffer(const uint8_t* buffer);
  // Raises the cursor's StatusText (an engine error keeps its code).
  [[noreturn]] void RaiseStatus();
  // Writes a platform value into field fieldNo (visible, 0-based) of recordBuffer.
  void WriteVariant(uint8_t* recordBuffer, int32_t fieldNo, const Variant& value);
  // Visible numbers (0-based) of the current index's key fields, and their total size.
  const std::vector<int32_t>& KeyFieldNos() const { return KeyFieldNos_; }
  int32_t KeySize() const { return KeySize_; }
  // Rebuilds KeyFieldNos and KeySize from the cursor's current index.
  void RebuildKeyFields();
  // While set, definition changes do not mark StoreDefs (the data set refreshing them itself).
  bool RefreshingDefs_ = false;

private:
  friend class TTarnexBlobStream;
  // The engine field of a platform field (its visible definition).
  const TTarnexFieldDef& EngineField(const TField& field) const;
  // Find-next/prior while unfiltered: from the current record through the unfiltered view to
  // the first record the (activated) filter accepts; the cursor is left on it when found.
  bool FindUnfiltered(bool goForward);

  std::string DatabaseName_ = "MEMORY";
  std::string SessionName_;
  bool Temporary_ = false;
  bool ReadOnly_ = false;
  bool StoreDefs_ = false;
  TTarnexAdvFieldDefs AdvFieldDefs_;              // owned definitions; empty = FieldDefs decide
  TTarnexDatabase* Database_ = nullptr;           // not owned: the attached component
  TTarnexSession* AttachedSession_ = nullptr;     // not owned: the session it came from
  int32_t Uses_[4] = {};                          // per TTarnexDatabaseUse
  std::unique_ptr<TTarnexLocalCursor> Cursor_;    // owned while open
  std::vector<int32_t> KeyFieldNos_;              // the current index's key fields (visible, 0-based)
  int32_t KeySize_ = 0;                           // the sum of their sizes
};

// Key buffers of a table: the search key, the two range bounds, the two bounds applied to the
// cursor and a spare copy taken while one is being edited.
enum class TTarnexKeyIndex : uint8_t { Lookup, RangeStart, RangeEnd, AppliedRangeStart, AppliedRangeEnd, Save };

// A data set over one named table: definitions, table operations, index switching, key search,
// ranges and master-detail links. Table operations (CreateTable ... RestructureTable) need the
// table closed (the platform's open check) and run on a private cursor made for the call, which
// is freed, and the database reference released, on every path.
class TTarnexTable : public TTarnexDataSet {
public:
  // TableName "Table" and a random number.
  explicit TTarnexTable(TComponent* owner = nullptr);
  ~TTarnexTable() override;  // Destroying; clears this table from batch-move components

  // --- published properties ---
  TIndexDefs& IndexDefs() { return IndexDefs_; }
  // The current index by its key fields (separated by ';'); setting one clears IndexName.
  const std::string& IndexFieldNames() const { return IndexFieldNames_; }
  void SetIndexFieldNames(const std::string& value);
  // The current index by name (empty = the table's natural order); setting one clears
  // IndexFieldNames. On an open table: browse mode first, 10325 "Cannot find index %s" for an
  // unknown name; the current record stays current.
  const std::string& IndexName() const { return IndexName_; }
  void SetIndexName(const std::string& value);
  const std::string& TableName() const { return TableName_; }
  void SetTableName(const std::string& value);  // only while closed
  bool Exclusive() const { return Exclusive_; }
  void SetExclusive(bool value);  // only while closed
  // Whether the database holds a table of this name.
  bool Exists();
  // Master-detail: this table shows the records whose current index's leading key fields equal
  // the master's MasterFields (separated by ';'); "Circular datalinks are not allowed".
  const std::string& MasterFields() const { return MasterLink_.FieldNames(); }
  void SetMasterFields(const std::string& value);
  TDataSource* MasterSource() const { return MasterLink_.DataSource(); }
  void SetMasterSource(TDataSource* value);
  // Growth step, in records, of an in-memory table's storage.
  int32_t MemoryTableAllocBy() const { return MemoryTableAllocBy_; }
  void SetMemoryTableAllocBy(int32_t value) { MemoryTableAllocBy_ = value; }
  TTarnexTableProgress OnProgress;

  // --- table operations ---
  // Refusals before any cursor is made: "Missing TableName property" (CreateTable,
  // DeleteTable), "Error - database is in read only mode" (the first four). A private cursor
  // that cannot be made: "Error - cannot create cursor" (10919 ... 10922).
  void CreateTable();
  void DeleteTable(bool ignoreForeignKeys = false);
  void EmptyTable();
  void RenameTable(const std::string& newName);  // afterwards TableName is newName
  // descFields / caseInsFields: key fields sorting descending / comparing ignoring case.
  void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                const std::string& descFields = "", const std::string& caseInsFields = "");
  void DeleteIndex(const std::string& name);
  // Re-creates this table with source's fields and copies its records; errorLog OUT: every
  // problem, a line each. True when nothing was logged.
  bool ImportTable(TDataSet& source, std::string& errorLog);
  // Re-creates this table in the target shape (RestructureAdvFieldDefs, RestructureIndexDefs,
  // RestructureForeignKeyDefs; empty field definitions = the current fields) keeping the
  // records, field by field by name. True when nothing was logged.
  bool RestructureTable(std::string& errorLog);
  TTarnexForeignKeyDefs& ForeignKeyDefs() { return ForeignKeyDefs_; }
  TTarnexAdvFieldDefs& RestructureAdvFieldDefs() { return RestructureAdvFieldDefs_; }
  TIndexDefs& RestructureIndexDefs() { return RestructureIndexDefs_; }
  TTarnexForeignKeyDefs& RestructureForeignKeyDefs() { return RestructureForeignKeyDefs_; }

  // --- key search and ranges ---
  // Editing a key buffer (the set-key state): SetKey / SetRangeStart / SetRangeEnd start from an
  // empty buffer, the Edit... ones from the buffer as it is. Post keeps it, Cancel restores it.
  void SetKey();
  void EditKey();
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  // The buffer being edited (the search key outside the set-key state): the range bound is
  // exclusive; the number of key fields given (0 = all fields of the index).
  bool KeyExclusive();
  void SetKeyExclusive(bool value);
  int32_t KeyFieldCount();
  void SetKeyFieldCount(int32_t value);
  // Goes to the first record whose key equals the search key (GotoNearest: the first not
  // below it); true when found, otherwise nothing moves.
  bool GotoKey();
  void GotoNearest();
  // SetKey, the key fields from values in order (the count given), then GotoKey / GotoNearest.
  bool FindKey(const std::vector<Variant>& keyValues);
  void FindNearest(const std::vector<Variant>& keyValues);
  // Hands both bounds to the cursor when they differ from those applied, then the first record.
  void ApplyRange();
  // No bounds, then the first record.
  void CancelRange();
  // SetRangeStart, values, SetRangeEnd, values, ApplyRange.
  void SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues);

  TDataSource* GetDataSource() override { return MasterLink_.DataSource(); }
  // Re-reads IndexDefs from the open cursor, else from the table when it exists.
  void UpdateIndexDefs() override;

protected:
  void InternalOpen() override;  // "Missing TableName property" first
  void InternalOpenCursor(TTarnexLocalCursor& cursor) override;
  void AfterCursorOpened() override;
  void AfterCursorClosed() override;
  void SetFieldData(TField& field, const void* buffer) override;  // marks the key buffer modified
  void InternalInsert() override;  // a detail record takes the master's link values
  void PostKeyBuffer(bool commit) override;
  void DefChanged(TDefCollection& sender) override;

private:
  // A private cursor for a table operation (TarnexMainTable.cpp): the database attached for it
  // (reason TableOperation), the table's name and flags, read-write and exclusive access.
  class TPrivateCursor;
  // "Error - database is in read only mode" when the database is.
  void CheckDatabaseWritable(TTarnexDatabase& database);
  // The current record stays current in the order of the index now selected.
  void SwitchIndex();
  // Selects the order by index name (byFields false) or by field names; on an open table the
  // order switches at once, and a failed switch keeps the previous selection.
  void SelectIndex(const std::string& name, const std::string& fields, bool byFields);
  // Engine definitions for creating or opening the table.
  std::unique_ptr<TTarnexFieldDefs> BuildFieldDefs(const TTarnexAdvFieldDefs* advanced);
  std::unique_ptr<TTarnexIndexDefs> BuildIndexDefs(const TIndexDefs& source);
  std::unique_ptr<TTarnexConstraintDefs> BuildConstraintDefs(const TTarnexAdvFieldDefs& fields,
                                                             const TIndexDefs& indexes,
                                                             const TTarnexForeignKeyDefs& foreignKeys);
  // CreateTable from explicit definitions (RestructureTable's work table uses its own).
  void CreateTableFrom(const TTarnexAdvFieldDefs* advanced, const TIndexDefs& indexes,
                       const TTarnexForeignKeyDefs& foreignKeys);
  // Makes the index of IndexName / IndexFieldNames the cursor's current one (10325).
  void SelectIndex();
  // Key buffers: the record part of one, its flag bytes.
  uint8_t* KeyBuffer(TTarnexKeyIndex index) const;
  void InitKeyBuffer(TTarnexKeyIndex index);
  void BeginKeyBufferEdit(TTarnexKeyIndex index, bool clear);
  void AssignKeyValues(const std::vector<Variant>& values);
  bool KeySearch(bool nearest);
  // Hands the range bounds to the cursor when they differ from those applied.
  bool ApplyRangeToCursor();
  void ClearAppliedRange();
  // The master's link values as the range, applied (and the first record when move).
  void ApplyMasterRange(bool move);
  void MasterChanged();
  void MasterDisabled();
  void FreeKeyBuffers();

  TIndexDefs IndexDefs_{this};                   // owned
  TIndexDefs RestructureIndexDefs_{nullptr};     // owned; the target indexes of RestructureTable
  TTarnexAdvFieldDefs RestructureAdvFieldDefs_;  // owned; the target fields of RestructureTable
  TTarnexForeignKeyDefs ForeignKeyDefs_;
  TTarnexForeignKeyDefs RestructureForeignKeyDefs_;
  std::string IndexFieldNames_;
  std::string IndexName_;
  bool IndexByFields_ = false;   // IndexFieldNames selects the index
  std::string TableName_;
  bool Exclusive_ = false;
  int32_t MemoryTableAllocBy_ = 1000;
  TMasterDataLink MasterLink_{this};
  uint8_t* KeyBuffers_[6] = {};  // owned (memory manager) while open; record buffer + flags each
  int32_t KeyBufferSize_ = 0;    // bytes of each
  TTarnexKeyIndex EditingKey_ = TTarnexKeyIndex::Lookup;  // the buffer of the set-key state
};

// =============================================================================================
// BLOB stream, batch move, batch copy
// =============================================================================================

// A stream over one BLOB field of the current record of a TTarnexDataSet. Reading streams read
// the value as it is; a writing stream ("write" mode truncates at the current position) stores
// its content into the record when it is destroyed and then reports the field change.
class TTarnexBlobStream : public TStream {
public:
  // field: a BLOB field of a TTarnexDataSet (not owned). Writing on a read-only data set raises
  // 10106 "Dataset is in read only mode".
  TTarnexBlobStream(TField& field, TBlobStreamMode mode);
  ~TTarnexBlobStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t Size() override;

private:
  TField& Field_;                  // not owned
  TTarnexDataSet& DataSet_;        // not owned: the field's data set
  int32_t FieldNo_;                // the field's visible number in the cursor (0-based)
  TTarnexLocalBLOBStream* Stream_ = nullptr;  // not owned (the cursor's): a writing stream
  TMemoryStream Content_;          // a reading stream's copy of the value
  bool Modified_ = false;
};

enum class TTarnexBatchMode : uint8_t { batAppend, batUpdate, batAppendUpdate, batCopy, batDelete };

// The settings of a batch move (this build runs none). Source and Destination are cleared when
// those components are destroyed.
class TTarnexBatchMove : public TComponent {
public:
  explicit TTarnexBatchMove(TComponent* owner = nullptr);
  ~TTarnexBatchMove() override;

  bool AbortOnKeyViol = true;
  bool AbortOnProblem = true;
  std::string ChangedTableName;
  std::string KeyViolTableName;
  std::vector<std::string> Mappings;
  TTarnexBatchMode Mode = TTarnexBatchMode::batAppend;
  TTarnexTableProgress OnProgress;
  std::string ProblemTableName;
  int64_t RecordCount = 0;

  TTarnexTable* Destination() const { return Destination_; }
  void SetDestination(TTarnexTable* value) { Destination_ = value; }
  TTarnexDataSet* Source() const { return Source_; }
  void SetSource(TTarnexDataSet* value) { Source_ = value; }
  // A data set being destroyed leaves every batch move that names it.
  static void Forget(TDataSet* dataSet);

private:
  TTarnexTable* Destination_ = nullptr;  // not owned
  TTarnexDataSet* Source_ = nullptr;     // not owned
};

// Copies every record of source into destination (open), field by field by name. callerIsSource:
// whose OnProgress reports (source when true: it must then be a TTarnexTable). errorLog: cleared,
// then one line per problem; "Operation aborted" when a progress handler aborts. operation: the
// operation reported (tbopImport, tbopRestructure, tbopRepair ...).
void TarnexBatchCopy(TDataSet& source, TTarnexTable& destination, bool callerIsSource, std::string& errorLog,
                     TTarnexTableOperation operation);
