// The data-set base shared by the table and query components: the platform data set's record-buffer
// protocol carried out by one engine local cursor, reached through a database component. Field
// values cross between the platform's field buffers and the cursor's record buffer here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/client/TarnexMainFieldDefs.h"
#include "platform/db/DB.h"

class TTarnexDatabase;
class TTarnexFieldDef;
class TTarnexLocalCursor;
class TTarnexSession;
class TTarnexVariant;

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
  // Whether the field holds 16-bit text in the engine: a WIDEMEMO column, which the field
  // shows as a memo whose bytes are UTF-16 (little-endian). False while closed.
  bool IsWideMemoField(const TField& field) const;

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

  // Values of the properties of the same names.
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
