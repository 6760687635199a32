/*
 * Stores rows for temporary tables: each table keeps its first rows in memory blocks up to a row
 * budget, and later rows go to a spill file. Every row's ID is its zero-based insertion number, so
 * lookups, record numbers and ID comparisons are simple arithmetic. The table class adds rows
 * through its record manager and then updates its indexes. It supports inserting but not updating
 * or deleting single rows. Blob values are appended to a separate spill file as a header followed
 * by the compressed bytes, and the row keeps only that entry's file position. The database class
 * builds these tables, passing in the temp space of the cursor's session when it has one.
 */
#include "engine/storage/TarnexTempEngine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/access/TarnexCompression.h"
#include "engine/storage/TarnexBaseEngineRecordSet.h"
#include "engine/storage/TarnexBaseSession.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexMemory.h"
#include "engine/storage/TarnexPage.h"
#include "engine/storage/TarnexTempSpace.h"

// Converts a byte budget into a row count: the temp space's table memory or, without a space, a
// tenth of available memory, divided by the record size and capped at INT32_MAX. For example, a
// 10,000,000-byte budget with 100-byte records allows 100,000 rows in memory.
int32_t TTarnexTemporaryRecordManager::MemoryLimitFor(int32_t recordSize, const TTarnexTempSpace* space) {
  if (recordSize < 1) return 0;
  const int64_t bytes = space != nullptr ? space->TableMemory() : MemoryManager().GetAvailableMemory() / 10;
  return static_cast<int32_t>(std::min<int64_t>(bytes / recordSize, INT32_MAX));
}

TTarnexTemporaryRecordManager::TTarnexTemporaryRecordManager(int32_t recordSize, int32_t growBy,
                                                             int32_t writeBufferCapacity)
    : TTarnexTemporaryRecordManager(recordSize, growBy, writeBufferCapacity,
                                    MemoryLimitFor(recordSize, nullptr)) {}

// Negative limits are raised to zero, and growth and buffer sizes below one are raised to one,
// before the record size is checked.
TTarnexTemporaryRecordManager::TTarnexTemporaryRecordManager(int32_t recordSize, int32_t growBy,
                                                             int32_t writeBufferCapacity,
                                                             int32_t memoryLimit,
                                                             std::shared_ptr<TTarnexTempSpace> space)
    : TTarnexBaseRecordManager(recordSize),
      MemoryLimit_(memoryLimit < 0 ? 0 : memoryLimit),
      GrowBy_(growBy < 1 ? 1 : growBy),
      WriteBufferCapacity_(writeBufferCapacity < 1 ? 1 : writeBufferCapacity),
      Space_(std::move(space)) {
  if (recordSize < 1) throw ETarnexException(10124, TarnexConsts::SInvalidRecordSize, {recordSize});
  // Each memory block holds at most GrowBy_ rows, and fewer if that many would exceed the largest
  // block the memory manager hands out.
  ChunkRows_ = static_cast<int32_t>(std::min<int64_t>(GrowBy_, TTarnexMemoryManager::MaxBlockSize / RecordSize_));
  // A write buffer too large for one block shrinks to a single row rather than failing.
  if (static_cast<int64_t>(WriteBufferCapacity_) * RecordSize_ > TTarnexMemoryManager::MaxBlockSize)
    WriteBufferCapacity_ = 1;
  WriteBuffer_ =
      MemoryManager().GetOwnedMem(static_cast<int32_t>(static_cast<int64_t>(WriteBufferCapacity_) * RecordSize_));
}

TTarnexTemporaryRecordManager::~TTarnexTemporaryRecordManager() { CloseTempFile(); }

void TTarnexTemporaryRecordManager::CreateTempFile() { TempFile_ = std::make_unique<TTarnexSpillFile>(Space_); }

void TTarnexTemporaryRecordManager::CloseTempFile() noexcept { TempFile_.reset(); }

// Drops the spill file together with all of its rows, and frees every memory block, so the next
// AddRecord starts again with ID 0 and a fresh memory budget.
void TTarnexTemporaryRecordManager::Clear(int32_t) {
  CloseTempFile();
  WriteBufferCount_ = 0;
  RecordCount_ = 0;
  MemoryRecordCount_ = 0;
  MemoryCapacity_ = 0;
  MemoryChunks_.clear();
}

// Writes the buffered rows to the spill file at the position that follows the rows already there.
// A count above capacity would mean the buffer had overrun, so it is reported instead of being
// written.
void TTarnexTemporaryRecordManager::FlushWriteBuffer() {
  if (WriteBufferCount_ == 0) return;
  if (WriteBufferCount_ > WriteBufferCapacity_)
    throw ETarnexException(10126, TarnexConsts::SInvalidRecordCount, {WriteBufferCount_, WriteBufferCapacity_});
  // The buffered rows are the newest spilled ones, so they start right after those on file.
  const int64_t onFile = RecordCount_ - MemoryRecordCount_ - WriteBufferCount_;
  // For example, with 1000 rows in total, 600 in memory and 3 buffered, 397 rows are on file, so
  // writing starts at byte 397 * RecordSize_.
  SeekExact(*TempFile_, onFile * RecordSize_, 10128);
  const int32_t bytes = WriteBufferCount_ * RecordSize_;
  if (TempFile_->Write(WriteBuffer_.get(), bytes) != bytes) throw ETarnexException(10125, TarnexConsts::SCannotWriteStream);
  WriteBufferCount_ = 0;
}

// Adds one memory block of up to ChunkRows_ rows, trimmed to what the limit still allows. For
// example, with 1000-row chunks, a 2500-row limit and 2000 rows of capacity, the last block gets
// 500 rows.
void TTarnexTemporaryRecordManager::GrowMemory() {
  const int32_t rows = std::min(ChunkRows_, MemoryLimit_ - MemoryCapacity_);
  if (rows < 1) {
    MemoryLimit_ = MemoryCapacity_;  // not one more row fits into a block: spill from here on
    return;
  }
  // The vector slot is reserved before the block is taken, so push_back cannot fail on
  // reallocation after the memory is owned.
  MemoryChunks_.reserve(MemoryChunks_.size() + 1);
  MemoryChunks_.push_back(MemoryManager().GetOwnedMem(rows * RecordSize_));
  MemoryCapacity_ += rows;
}

// Rows fill memory first. Once capacity cannot grow any further, every later row is spilled, so
// memory always holds the lowest IDs. The new row's ID is the row count taken before the insert.
bool TTarnexTemporaryRecordManager::AddRecord(const uint8_t* buffer, TTarnexRecordID& recordID, int32_t) {
  if (buffer == nullptr) return false;
  try {
    const int64_t ordinal = RecordCount_;
    if (MemoryRecordCount_ >= MemoryCapacity_ && MemoryCapacity_ < MemoryLimit_) GrowMemory();
    if (MemoryRecordCount_ < MemoryCapacity_) {
      std::memcpy(MemoryRow(MemoryRecordCount_), buffer, RecordSize_);
      ++MemoryRecordCount_;
    } else {
      // The spill file is created lazily on the first spilled row. Anything already buffered is
      // flushed before the new row is copied into the buffer.
      if (!TempFile_) CreateTempFile();
      FlushWriteBuffer();
      std::memcpy(WriteBuffer_.get() + static_cast<int64_t>(WriteBufferCount_) * RecordSize_, buffer, RecordSize_);
      ++WriteBufferCount_;
    }
    ++RecordCount_;
    recordID = TTarnexRecordID::FromNumber(static_cast<uint64_t>(ordinal));
    return true;
  } catch (const ETarnexTempSpaceRefusal&) {
    throw;
  } catch (...) {
    return false;
  }
}

bool TTarnexTemporaryRecordManager::RecordExists(const TTarnexRecordID& recordID, int32_t) {
  return recordID.AsNumber() < static_cast<uint64_t>(RecordCount_);
}

// Rows numbered below MemoryRecordCount_ are read from memory. Any other row sits in the file at
// (ordinal - MemoryRecordCount_) * RecordSize_, so with 600 rows in memory, row 700 is read from
// byte 100 * RecordSize_.
void TTarnexTemporaryRecordManager::CopyRow(int64_t ordinal, uint8_t* buffer) {
  if (buffer == nullptr) throw ETarnexException(10127, TarnexConsts::SErrorRetreivingRecord);
  if (ordinal < MemoryRecordCount_) {
    std::memcpy(buffer, MemoryRow(ordinal), RecordSize_);
    return;
  }
  try {
    // Buffered rows are flushed first so that the file read sees them.
    FlushWriteBuffer();
    SeekExact(*TempFile_, (ordinal - MemoryRecordCount_) * RecordSize_, 10129);
    ReadExact(buffer, RecordSize_, *TempFile_, 10130);
  } catch (const ETarnexException&) {
    throw;
  } catch (...) {
    throw ETarnexException(10127, TarnexConsts::SErrorRetreivingRecord);
  }
}

void TTarnexTemporaryRecordManager::CopyOut(int64_t ordinal, TNavigationRequest& request) {
  CopyRow(ordinal, request.Buffer);
  request.RecordID = TTarnexRecordID::FromNumber(static_cast<uint64_t>(ordinal));
  request.Result = TNavigationResult::Found;
}

// Requests that ReadFromEnd answers return at once. The others use the request's record ID as a
// row number, relative to the current row count.
void TTarnexTemporaryRecordManager::ReadRecord(TNavigationRequest& request) {
  const auto copyRow = [this](int64_t ordinal, TNavigationRequest& r) { CopyOut(ordinal, r); };
  if (ReadFromEnd(request, 0, RecordCount_ - 1, copyRow)) return;
  const uint64_t ordinal = request.RecordID.AsNumber();
  const uint64_t count = static_cast<uint64_t>(RecordCount_);
  switch (request.Direction) {
    case TNavigationDirection::Current:
      if (ordinal < count)
        CopyOut(static_cast<int64_t>(ordinal), request);
      else
        request.Result = TNavigationResult::NoRecord;
      return;
    // A row that is already the last one, or is past it, gives AfterLast instead of a read.
    case TNavigationDirection::Next:
      if (ordinal >= count - 1)
        request.Result = TNavigationResult::AfterLast;
      else
        CopyOut(static_cast<int64_t>(ordinal) + 1, request);
      return;
    case TNavigationDirection::Prior:
      if (ordinal == 0)
        request.Result = TNavigationResult::BeforeFirst;
      else  // a position past the end steps back to the last row, never beyond the store
        CopyOut(static_cast<int64_t>(ordinal - 1 < count ? ordinal - 1 : count - 1), request);
      return;
  }
  // Any direction that none of the cases handles gives NoRecord.
  request.Result = TNavigationResult::NoRecord;
}

// Record numbers are one-based: ID 0 is record 1, and IDs at or beyond the row count give -1.
int64_t TTarnexTemporaryRecordManager::ApproxRecNo(const TTarnexRecordID& recordID, int32_t) {
  const uint64_t ordinal = recordID.AsNumber();
  if (ordinal >= static_cast<uint64_t>(RecordCount_)) return -1;
  return static_cast<int64_t>(ordinal) + 1;
}

// The slot acts as a scan cursor: a negative slot starts at row 0, each call stores the next row's
// number, and -1 marks the end. For example, slot -1 reads row 0 and leaves the slot at 1.
void TTarnexTemporaryRecordManager::LoadNextRecord(uint8_t* buffer, int64_t& slot) {
  const int64_t ordinal = slot < 0 ? 0 : slot;
  if (ordinal >= RecordCount_) {
    slot = -1;
    return;
  }
  CopyRow(ordinal, buffer);
  slot = ordinal + 1;
}

// ---------------------------------------------------------------------------------------------
// TTarnexTemporaryTableData
// ---------------------------------------------------------------------------------------------

namespace {

// The three 4-byte fields are at offsets 0, 4 and 8, and the 8-byte compressed length is at offset
// 12.
constexpr int32_t TempBlobHeaderSize = 20;  // uncompressed size, block size, block count, compressed length

}  // namespace

TTarnexTemporaryTableData::TTarnexTemporaryTableData(TTarnexDatabaseData* database, const std::string& tableName,
                                                     int32_t growBy, int32_t writeBufferCapacity,
                                                     std::shared_ptr<TTarnexTempSpace> space)
    : TTarnexTableData(database, tableName),
      Space_(std::move(space)),
      PageManager_(std::make_unique<TTarnexTemporaryPageManager>(Space_)),
      GrowBy_(growBy),
      WriteBufferCapacity_(writeBufferCapacity) {
  // Set together with the ID conversions below, which treat record IDs as plain row numbers.
  OrdinalIDs_ = true;
}

TTarnexTemporaryTableData::~TTarnexTemporaryTableData() {
  try {
    ReleaseContents(-2);
  } catch (...) {
    // A destructor cannot report; the files are deleted regardless.
  }
  CloseBlobFile();
}

TTarnexPageManager* TTarnexTemporaryTableData::GetPageManager() { return PageManager_.get(); }

// The new manager is built before the indexes are closed and the old one is replaced. If
// construction throws, for example on an invalid record size, the table keeps its previous manager
// and indexes.
void TTarnexTemporaryTableData::CreateRecordManager() {
  TTarnexCriticalSectionGuard guard(Lock_);
  auto manager = std::make_unique<TTarnexTemporaryRecordManager>(
      RecordSize(), GrowBy_, WriteBufferCapacity_,
      TTarnexTemporaryRecordManager::MemoryLimitFor(RecordSize(), Space_.get()), Space_);
  IndexManager_->CloseAllIndexes();
  RecordManager_ = std::move(manager);
}

void TTarnexTemporaryTableData::OpenBlobFile() {
  if (BlobFile_ == nullptr) BlobFile_ = std::make_unique<TTarnexSpillFile>(Space_);
}

void TTarnexTemporaryTableData::CloseBlobFile() noexcept { BlobFile_.reset(); }

void TTarnexTemporaryTableData::CreateTable(TTarnexCursor* cursor, TTarnexFieldDefs* fieldDefs,
                                            TTarnexConstraintDefs* constraintDefs, TTarnexIndexDefs* indexDefs) {
  TTarnexCriticalSectionGuard guard(Lock_);
  // Builds the definitions and then closes the old blob file, because blob positions from earlier
  // rows would not match a new file. A fresh record manager follows. The blob file is reopened
  // only if the new definitions contain blob fields.
  if (cursor != nullptr) TableName_ = cursor->TableName;
  BuildDefinitions(fieldDefs, constraintDefs, indexDefs, 10132, 11333, false, false);
  CloseBlobFile();
  CreateRecordManager();
  if (cursor != nullptr) GetRecordSizes(cursor);
  if (HasBlobFields_) OpenBlobFile();
}

// If the base drop fails while no cursor holds the table and the object is not to be kept, the
// table frees itself instead of rethrowing. In every other case the error is passed on.
void TTarnexTemporaryTableData::DropTable(TTarnexBaseSession* session, bool ignoreForeignKeys, bool keepObject) {
  try {
    TTarnexTableData::DropTable(session, ignoreForeignKeys, keepObject);
  } catch (...) {
    bool unheld;
    {
      TTarnexCriticalSectionGuard guard(Lock_);
      unheld = !keepObject && Cursors_.empty();
    }
    if (!unheld) throw;
    FreeSelf();  // the destructor frees what is left; the files close and credit their account
  }
}

// Only the calling cursor may have the table open. The blob file is closed because the cleared
// rows held its positions. Without a cursor, -2 is used as the session ID.
void TTarnexTemporaryTableData::EmptyTable(TTarnexCursor* cursor) {
  TTarnexCriticalSectionGuard guard(Lock_);
  if (HasOtherCursors(cursor))
    throw ETarnexException(10072, TarnexConsts::STableOpenElsewhere, {TableName_});
  CloseBlobFile();
  const int32_t sessionID = cursor != nullptr ? cursor->SessionIDForPages() : -2;
  ClearAllIndexes(sessionID);
  if (RecordManager_ != nullptr) RecordManager_->Clear(sessionID);
  CommitPages(sessionID);
}

// The decision is taken under the lock, but the drop runs after it is released, because DropTable
// may end in FreeSelf.
void TTarnexTemporaryTableData::RemoveCursor(TTarnexCursor* cursor, bool keepTable) {
  bool dropSelf;
  {
    TTarnexCriticalSectionGuard guard(Lock_);
    TTarnexTableData::RemoveCursor(cursor, keepTable);
    dropSelf = Cursors_.empty() && !keepTable;
  }
  if (dropSelf) DropTable(nullptr, true, false);
}

int64_t TTarnexTemporaryTableData::RecordIDToInt64(const TTarnexRecordID& id) {
  return static_cast<int64_t>(id.AsNumber());
}

TTarnexRecordID TTarnexTemporaryTableData::Int64ToRecordID(int64_t value) {
  return TTarnexRecordID::FromNumber(static_cast<uint64_t>(value));
}

int32_t TTarnexTemporaryTableData::CompareRecordIDs(const TTarnexRecordID& a, const TTarnexRecordID& b) {
  const uint64_t x = a.AsNumber();
  const uint64_t y = b.AsNumber();
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The blob's file position is read from the 8 bytes at the field's offset in the row. The header
// and then the compressed bytes are copied from that position into a temporary stream. If the
// field holds no stored value, or there is no blob file, an empty stream is returned instead.
std::unique_ptr<TTarnexLocalBLOBStream> TTarnexTemporaryTableData::OpenBlobStream(TTarnexCursor* cursor,
                                                                                 bool newValue, uint8_t mode,
                                                                                 int32_t fieldNo) {
  TTarnexCriticalSectionGuard guard(Lock_);
  const TBlobOpening opening = BeginOpenBlob(cursor, newValue, mode, fieldNo);
  const TTarnexFieldDef& field = *opening.Field;
  auto underlying = std::make_unique<TTarnexTemporaryStream>();
  if (!opening.Stored || BlobFile_ == nullptr)
    return MakeLocalBlobStream(cursor, field, true, mode, fieldNo, std::move(underlying), 0, 0, 0);
  int64_t position;
  std::memcpy(&position, opening.Buffer + field.MemoryOffset, sizeof(position));
  SeekExact(*BlobFile_, position, 10141);
  uint8_t header[TempBlobHeaderSize];
  ReadExact(header, TempBlobHeaderSize, *BlobFile_, 10142);
  int32_t uncompressed, blockSize, blockCount;
  int64_t compressed;
  std::memcpy(&uncompressed, header, 4);
  std::memcpy(&blockSize, header + 4, 4);
  std::memcpy(&blockCount, header + 8, 4);
  std::memcpy(&compressed, header + 12, 8);
  // Copying uses chunks of at most 1 MiB, and a chunk has at least one byte so the vector is never
  // empty. For example, 3,000,000 compressed bytes are copied as 1,048,576, 1,048,576 and 902,848
  // bytes, and a length of zero copies nothing.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(compressed, 1), 1 << 20)));
  for (int64_t left = compressed; left > 0;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(chunk.size())));
    ReadExact(chunk.data(), n, *BlobFile_, 10142);
    WriteExact(chunk.data(), n, *underlying, 10145);
    left -= n;
  }
  return MakeLocalBlobStream(cursor, field, false, mode, fieldNo, std::move(underlying), blockSize, blockCount,
                             uncompressed);
}

// An empty stream stores position 0 and marks the field null. Any other value is appended at the
// end of the blob file. Because FreeBlob does nothing, earlier values stay in the file until it is
// closed.
void TTarnexTemporaryTableData::WriteBlob(TTarnexCursor* cursor, int32_t fieldNo, TTarnexLocalBLOBStream& stream) {
  TTarnexCriticalSectionGuard guard(Lock_);
  if (cursor == nullptr || cursor->RecordBuffer == nullptr) return;
  const int32_t number = TableFieldNo(cursor, fieldNo, 10118);
  const TTarnexFieldDef& field = *FieldDefs().Items(number);
  uint8_t* buffer = cursor->RecordBuffer;
  if (stream.Size() == 0) {
    std::memset(buffer + field.MemoryOffset, 0, 8);
    SetNullFlag(buffer, number, true);
    return;
  }
  OpenBlobFile();
  TTarnexCompressedBLOBStream& inner = *stream.Inner();
  TTarnexStream& underlying = *inner.Underlying();
  const int64_t compressed = underlying.Size();
  // The uncompressed size is capped to fit its 4-byte header slot.
  const int32_t uncompressed = static_cast<int32_t>(std::min<int64_t>(inner.Size(), INT32_MAX));
  const int32_t blockSize = inner.Params().BlockSize;
  const int32_t blockCount = static_cast<int32_t>(inner.Params().BlockCount);
  uint8_t header[TempBlobHeaderSize];
  std::memcpy(header, &uncompressed, 4);
  std::memcpy(header + 4, &blockSize, 4);
  std::memcpy(header + 8, &blockCount, 4);
  std::memcpy(header + 12, &compressed, 8);
  const int64_t position = BlobFile_->Seek(0, TTarnexSeekOrigin::End);
  WriteExact(header, TempBlobHeaderSize, *BlobFile_, 10145);
  // The caller's stream position is saved, and restored once the copy is done, because the copy
  // rewinds the stream to offset 0.
  const int64_t from = underlying.Position();
  underlying.SetPosition(0);
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(compressed, 1), 1 << 20)));
  for (int64_t left = compressed; left > 0;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(chunk.size())));
    ReadExact(chunk.data(), n, underlying, 10142);
    WriteExact(chunk.data(), n, *BlobFile_, 10145);
    left -= n;
  }
  underlying.SetPosition(from);
  std::memcpy(buffer + field.MemoryOffset, &position, sizeof(position));
  SetNullFlag(buffer, number, false);
}

void TTarnexTemporaryTableData::FreeBlob(uint8_t*, int32_t) {}

// A temp-space refusal is passed on, and any other failure from AddRecord makes the insert return
// false before any index or cursor is changed.
bool TTarnexTemporaryTableData::InsertRecord(TTarnexCursor* cursor) {
  TTarnexCriticalSectionGuard guard(Lock_);
  if (RecordManager_ == nullptr) throw ETarnexException(10010, TarnexConsts::SNilPointer);
  if (cursor == nullptr || cursor->RecordBuffer == nullptr) throw ETarnexException(10018, TarnexConsts::SNilPointer);
  const int32_t sessionID = cursor->SessionIDForPages();
  TTarnexRecordID id;
  bool added;
  try {
    added = RecordManager_->AddRecord(cursor->RecordBuffer, id, sessionID);
  } catch (const ETarnexTempSpaceRefusal&) {
    throw;
  } catch (...) {
    added = false;
  }
  if (!added) return false;
  cursor->RecordID = id;
  InsertIndexKeys(sessionID, cursor->RecordBuffer, id);
  // Pages are committed only when index keys could have changed them.
  if (IndexManager_->IndexCount() > 0) CommitPages(sessionID);
  cursor->Bof = false;
  cursor->Eof = false;
  TTarnexRecordSetKeeper(*this).Inserted(cursor);
  return true;
}

// Rows can only be appended, so deleting or updating a single row always reports failure.
bool TTarnexTemporaryTableData::DeleteRecord(TTarnexCursor*) { return false; }

bool TTarnexTemporaryTableData::UpdateRecord(TTarnexCursor*) { return false; }

void TTarnexTemporaryTableData::DeleteAllRecords(TTarnexCursor*) {
  throw ETarnexException(11301, TarnexConsts::SNotSupported);
}

// Takes a one-based record number: 5 becomes ID 4, and any value below 2, including 0 and negative
// numbers, becomes ID 0.
void TTarnexTemporaryTableData::SetRecNoInTableOrder(TTarnexCursor* cursor, int64_t recNo) {
  TTarnexCriticalSectionGuard guard(Lock_);
  cursor->RecordID = Int64ToRecordID(recNo < 2 ? 0 : recNo - 1);
  cursor->Bof = false;
  cursor->Eof = false;
}

int64_t TTarnexTemporaryTableData::GetRecNoInTableOrder(TTarnexCursor* cursor) {
  return RecordIDToInt64(cursor->RecordID) + 1;
}

int64_t TTarnexTemporaryTableData::GetRecordCount() {
  return RecordManager_ != nullptr ? RecordManager_->GetRecordCount() : 0;
}

// ---------------------------------------------------------------------------------------------
// TTarnexTemporaryDatabaseData
// ---------------------------------------------------------------------------------------------

TTarnexTemporaryDatabaseData::TTarnexTemporaryDatabaseData() : TTarnexDatabaseData("TEMP") {}

TTarnexTemporaryDatabaseData::~TTarnexTemporaryDatabaseData() { FreeTables(); }

// The cursor must not be null, because its table name is read. A cursor without a session gives a
// null space, and MemoryLimitFor then falls back to a tenth of available memory.
TTarnexTableData* TTarnexTemporaryDatabaseData::CreateTableData(TTarnexCursor* cursor) {
  std::shared_ptr<TTarnexTempSpace> space = cursor->Session != nullptr ? cursor->Session->TempSpace : nullptr;
  return AddTableData(std::make_unique<TTarnexTemporaryTableData>(this, cursor->TableName, 1000, 10, std::move(space)));
}
