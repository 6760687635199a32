// Temporary tables (query results and other scratch tables), their record store and the
// temporary database "TEMP". The store keeps append-only rows in memory up to a limit and beyond
// it in a nameless spill file charged to the session's temporary space (TarnexTempSpace.h). A
// row's RecordID holds its 0-based ordinal in the six bytes, low bytes first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/TarnexBaseEngine.h"
#include "engine/storage/TarnexBaseEngineRecordManager.h"
#include "engine/storage/TarnexMemory.h"

class TTarnexSpillFile;
class TTarnexTempSpace;

// ---------------------------------------------------------------------------------------------
// Temporary record manager
// ---------------------------------------------------------------------------------------------

class TTarnexTemporaryRecordManager : public TTarnexBaseRecordManager {
public:
  // recordSize: bytes per row, below 1 raises 10124 "Invalid record size = %d".
  // growBy: rows added to the memory rows each time they are full (values below 1 add one row).
  // writeBufferCapacity: rows the write buffer holds (0 becomes 1).
  // The memory limit is (available physical memory / 10) / recordSize rows.
  TTarnexTemporaryRecordManager(int32_t recordSize, int32_t growBy, int32_t writeBufferCapacity);
  // As above with an explicit memory limit in rows (0: every row goes to the spill file) and the
  // account the spill file charges (shared; nil: no limit, never stopped).
  TTarnexTemporaryRecordManager(int32_t recordSize, int32_t growBy, int32_t writeBufferCapacity,
                                int32_t memoryLimit, std::shared_ptr<TTarnexTempSpace> space = nullptr);
  // The rows of recordSize bytes that fit into space's TableMemory (a tenth of the available
  // physical memory without an account).
  static int32_t MemoryLimitFor(int32_t recordSize, const TTarnexTempSpace* space);
  // Closes the spill file (the system removes it).
  ~TTarnexTemporaryRecordManager() override;

  // Empties the manager: frees the memory block, closes the spill file (crediting its account).
  void Clear(int32_t sessionID) override;
  // Appends buffer as row RecordCount: into the memory block while it has room or may still grow
  // up to the memory limit, else into the spill file through the write buffer (created on first
  // need). recordID OUT: the row's ordinal. False on any failure but a refusal of the account
  // (ETarnexTempSpaceRefusal: its limit or a stop), which propagates; the row is not added then.
  bool AddRecord(const uint8_t* buffer, TTarnexRecordID& recordID, int32_t sessionID) override;
  // True for an ordinal from 0 to RecordCount - 1.
  bool RecordExists(const TTarnexRecordID& recordID, int32_t sessionID) override;
  // Table order is ordinal order. Rows from the spill file are read after the write buffer has
  // been written out: 10129 (seek), 10130 (short read), 10127 "Error retreiving record" for any
  // other failure (a nil Buffer); writing out the buffer raises 10126, 10128 or 10125.
  void ReadRecord(TNavigationRequest& request) override;
  // Ordinal + 1 for an existing row, else -1.
  int64_t ApproxRecNo(const TTarnexRecordID& recordID, int32_t sessionID) override;
  // Copies row slot (an ordinal; negative starts at 0); slot OUT: the next ordinal, or -1.
  void LoadNextRecord(uint8_t* buffer, int64_t& slot) override;

  int32_t MemoryCapacity() const { return MemoryCapacity_; }
  int32_t MemoryRecordCount() const { return MemoryRecordCount_; }
  int32_t MemoryLimit() const { return MemoryLimit_; }
  int32_t GrowBy() const { return GrowBy_; }
  int32_t WriteBufferCapacity() const { return WriteBufferCapacity_; }
  int32_t WriteBufferCount() const { return WriteBufferCount_; }
  // The spill file (not owned by the caller); nil while no row has spilled.
  const TTarnexSpillFile* SpillFile() const { return TempFile_.get(); }

private:
  void CreateTempFile();
  void CloseTempFile() noexcept;  // closes the spill file, if any
  // Writes the rows waiting in the write buffer to their place in the spill file.
  void FlushWriteBuffer();
  // Copies row `ordinal` (below RecordCount) into request.Buffer and answers Found.
  void CopyOut(int64_t ordinal, TNavigationRequest& request);
  void CopyRow(int64_t ordinal, uint8_t* buffer);

  // Adds a chunk of up to ChunkRows_ rows (never beyond the memory limit) to the memory rows;
  // when none fits, the limit becomes the capacity and rows spill from then on.
  void GrowMemory();
  // Where row `ordinal` (below MemoryCapacity) lives in memory.
  uint8_t* MemoryRow(int64_t ordinal) const {
    return MemoryChunks_[static_cast<size_t>(ordinal / ChunkRows_)].get() + (ordinal % ChunkRows_) * RecordSize_;
  }

  // The memory rows: owned chunks of ChunkRows_ rows back to back (the last may be shorter),
  // never moved once written, so growing never copies the rows already held.
  std::vector<TTarnexBlockPtr<uint8_t>> MemoryChunks_;
  int32_t MemoryCapacity_ = 0;      // rows allocated in MemoryChunks_
  int32_t MemoryRecordCount_ = 0;   // rows held in memory: ordinals 0..MemoryRecordCount-1
  int32_t MemoryLimit_;             // most rows ever held in memory
  int32_t GrowBy_;                  // memory growth step in rows
  int32_t ChunkRows_;               // rows per chunk: GrowBy, or fewer when they exceed one block (0: none fit)
  TTarnexBlockPtr<uint8_t> WriteBuffer_;  // owned: WriteBufferCapacity rows
  int32_t WriteBufferCapacity_;     // rows WriteBuffer_ holds
  int32_t WriteBufferCount_ = 0;    // rows waiting in WriteBuffer_ (the newest spilled ordinals)
  std::unique_ptr<TTarnexSpillFile> TempFile_;  // owned spill file: row o at (o - MemoryRecordCount) x RecordSize
  std::shared_ptr<TTarnexTempSpace> Space_;     // shared account the spill file charges; nil: none
};

// ---------------------------------------------------------------------------------------------
// Temporary tables and the temporary database
// ---------------------------------------------------------------------------------------------

class TTarnexTemporaryPageManager;

// A table of the temporary database: append-only rows in a temporary record manager, index pages
// in a temporary page manager, BLOB values appended to a temporary file (BlobFile); the files are
// nameless spill files charged to the account of the session that created the table. A BLOB field's
// 8-byte slot holds the file position of its value: a 20-byte header (int32 uncompressed size,
// int32 block size, int32 block count, int64 compressed length) followed by the compressed bytes.
// Rows are never updated or deleted one by one; the table drops itself when its last cursor
// closes unless that cursor keeps it.
class TTarnexTemporaryTableData : public TTarnexTableData {
public:
  // space: the temporary space account its spill files charge (shared; nil: no limit), whose
  // TableMemory also sets how much of the rows and of the index pages stays in memory.
  TTarnexTemporaryTableData(TTarnexDatabaseData* database, const std::string& tableName, int32_t growBy,
                            int32_t writeBufferCapacity, std::shared_ptr<TTarnexTempSpace> space = nullptr);
  ~TTarnexTemporaryTableData() override;  // drops the trees, closes its files

  TTarnexPageManager* GetPageManager() override;
  void CreateRecordManager() override;  // RecordSize, GrowBy, WriteBufferCapacity
  // As the memory table's validations, with 10132 for no fields and 11333 for a BLOB field with
  // BlobBlockSize 0; 11426 "Foreign keys are not supported in temporary tables". No sequences.
  void CreateTable(TTarnexCursor* cursor, TTarnexFieldDefs* fieldDefs, TTarnexConstraintDefs* constraintDefs,
                   TTarnexIndexDefs* indexDefs) override;
  // The base drop; when it fails part-way for a table no cursor holds (trees left half-changed
  // by a write the temporary space refused), the table is freed all the same, with its files.
  void DropTable(TTarnexBaseSession* session, bool ignoreForeignKeys, bool keepObject) override;
  // 10072 while other cursors are open; then the BLOB file is closed and every row removed.
  void EmptyTable(TTarnexCursor* cursor) override;
  // The last cursor leaving without keepTable drops the table (DropTable, freeing it).
  void RemoveCursor(TTarnexCursor* cursor, bool keepTable = false) override;
  int64_t RecordIDToInt64(const TTarnexRecordID& id) override;  // the six bytes as a number
  TTarnexRecordID Int64ToRecordID(int64_t value) override;
  int32_t CompareRecordIDs(const TTarnexRecordID& a, const TTarnexRecordID& b) override;
  // New value, write-only, no buffer or NULL field: an empty value; otherwise the value at the
  // slot's position (10141 seek, 10142 short read).
  std::unique_ptr<TTarnexLocalBLOBStream> OpenBlobStream(TTarnexCursor* cursor, bool newValue, uint8_t mode,
                                                         int32_t fieldNo) override;
  // Appends the value to BlobFile (10145 on a short write) and stores its position; an empty
  // stream sets the field NULL.
  void WriteBlob(TTarnexCursor* cursor, int32_t fieldNo, TTarnexLocalBLOBStream& stream) override;
  void FreeBlob(uint8_t* recordBuffer, int32_t fieldNo) override;  // nothing: the file only grows
  // 10010 without record manager, 10018 without cursor buffer; a refusal of the account
  // (ETarnexTempSpaceRefusal) propagates, any other failure to store the row gives false.
  bool InsertRecord(TTarnexCursor* cursor) override;
  bool DeleteRecord(TTarnexCursor* cursor) override;  // false
  bool UpdateRecord(TTarnexCursor* cursor) override;  // false
  // 11301 "Error - operation is not supported".
  void DeleteAllRecords(TTarnexCursor* cursor) override;
  void SetRecNoInTableOrder(TTarnexCursor* cursor, int64_t recNo) override;  // ordinal recNo - 1
  int64_t GetRecNoInTableOrder(TTarnexCursor* cursor) override;              // ordinal + 1
  int64_t GetRecordCount() override;

  int32_t GrowBy() const { return GrowBy_; }
  int32_t WriteBufferCapacity() const { return WriteBufferCapacity_; }
  // The BLOB file (not owned by the caller); nil while there is none.
  const TTarnexSpillFile* BlobFile() const { return BlobFile_.get(); }
  // The account its files charge (shared; nil: none).
  const std::shared_ptr<TTarnexTempSpace>& TempSpace() const { return Space_; }

private:
  void OpenBlobFile();
  void CloseBlobFile() noexcept;  // closes BlobFile, if any

  std::shared_ptr<TTarnexTempSpace> Space_;                   // shared account; nil: none
  std::unique_ptr<TTarnexTemporaryPageManager> PageManager_;  // owned: pages of the table's trees
  std::unique_ptr<TTarnexSpillFile> BlobFile_;                // owned; created with BLOB fields
  int32_t GrowBy_;
  int32_t WriteBufferCapacity_;
};

// The temporary database "TEMP": the owner of the scratch tables of queries. Its sessions keep
// SessionID -1.
class TTarnexTemporaryDatabaseData : public TTarnexDatabaseData {
public:
  TTarnexTemporaryDatabaseData();
  ~TTarnexTemporaryDatabaseData() override;  // frees its tables without dropping them

  // A new TTarnexTemporaryTableData named cursor->TableName (growth 1000 rows, write buffer 10)
  // charging the temporary space account of the cursor's session (TTarnexBaseSession::TempSpace).
  TTarnexTableData* CreateTableData(TTarnexCursor* cursor) override;
};
