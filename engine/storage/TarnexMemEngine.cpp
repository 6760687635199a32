/*
 * Keeps a table entirely in memory. TTarnexMemoryRecordManager stores fixed-size records in one
 * growing block addressed by slot, with a deleted bitmap and the lowest and highest live slots
 * (MinID_, MaxID_); a record ID's PageNo is its slot. TTarnexMemoryTableData keeps BLOB values in
 * separate memory blocks reached through a handle and generation pair written into the record, and
 * runs each insert, delete and update through the record manager, the index keys and, when the
 * statement logs changes, the undo log: Reserve before the change, Log after it, BLOB frees
 * deferred to commit. ReplayUndoLog undoes logged entries newest first. TTarnexMemoryDatabaseData
 * creates these tables for the MEMORY database.
 */
#include "engine/storage/TarnexMemEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/access/TarnexCompression.h"
#include "engine/storage/TarnexBaseEngineForeignKeys.h"
#include "engine/storage/TarnexBaseEngineRecordSet.h"
#include "engine/storage/TarnexBaseEngineRecords.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexMemory.h"
#include "engine/storage/TarnexPage.h"

namespace {

// For each byte value of the deleted bitmap, the number of live slots it stands for (its zero
// bits): 8 for 0x00, 0 for 0xFF. Lets the record-number conversions skip eight slots per step.
constexpr std::array<uint8_t, 256> MakeLiveBitsTable() {
  std::array<uint8_t, 256> table{};
  for (int value = 0; value < 256; ++value) {
    int zeros = 0;
    for (int bit = 0; bit < 8; ++bit)
      if ((value & (1 << bit)) == 0) ++zeros;
    table[value] = static_cast<uint8_t>(zeros);
  }
  return table;
}
// Built at compile time; for example 0x0F, slots 0 to 3 deleted, counts 4 live slots.
constexpr std::array<uint8_t, 256> LiveBitsTable = MakeLiveBitsTable();

// Null flag of field fieldNo: bit fieldNo of the record's leading bytes, 1 = NULL.
bool IsNullFlagSet(const uint8_t* record, int32_t fieldNo) {
  // Example: fieldNo 10 tests bit 2 of byte 1.
  return (record[fieldNo / 8] & (1u << (fieldNo % 8))) != 0;
}

// The two-byte marker at TarnexBlobMarkerOffset tells whether a BLOB field's block belongs to the
// buffer (TarnexBlobOwnedMarker) or to the stored record (TarnexBlobStoredMarker); memcpy reads it
// at any alignment.
uint16_t ReadMarker(const uint8_t* record, const TTarnexRecordBlobField& field) {
  uint16_t marker;
  std::memcpy(&marker, record + field.MemoryOffset + TarnexBlobMarkerOffset, sizeof(marker));
  return marker;
}

void WriteMarker(uint8_t* record, const TTarnexRecordBlobField& field, uint16_t marker) {
  std::memcpy(record + field.MemoryOffset + TarnexBlobMarkerOffset, &marker, sizeof(marker));
}

}  // namespace

// A zero or negative allocBy becomes 1, the number of slots each Grow adds; a record size below 1
// raises 10011.
TTarnexMemoryRecordManager::TTarnexMemoryRecordManager(int32_t recordSize, int32_t allocBy)
    : TTarnexBaseRecordManager(recordSize), AllocBy_(allocBy < 1 ? 1 : allocBy) {
  if (recordSize < 1) throw ETarnexException(10011, TarnexConsts::SInvalidRecordSize, {recordSize});
}

TTarnexMemoryRecordManager::~TTarnexMemoryRecordManager() = default;

bool TTarnexMemoryRecordManager::IsSlotDeleted(int32_t slot) const {
  // Slots outside the capacity read as not deleted and the bitmap is not touched for them.
  if (slot < 0 || slot >= Capacity_) return false;
  return (DeletedBitmap_.get()[slot / 8] & (1u << (slot % 8))) != 0;
}

bool TTarnexMemoryRecordManager::IsLive(int32_t slot) const {
  // Live means inside MinID_..MaxID_ with a clear bit; slots outside the bounds count as free
  // whatever the bitmap holds, so bits left set there do no harm.
  return RecordCount_ > 0 && slot >= MinID_ && slot <= MaxID_ &&
         (DeletedBitmap_.get()[slot / 8] & (1u << (slot % 8))) == 0;
}

void TTarnexMemoryRecordManager::SetDeleted(int32_t slot, bool deleted) {
  // No range check: callers pass slots below Capacity_.
  const uint8_t mask = static_cast<uint8_t>(1u << (slot % 8));
  if (deleted)
    DeletedBitmap_.get()[slot / 8] |= mask;
  else
    DeletedBitmap_.get()[slot / 8] &= static_cast<uint8_t>(~mask);
}

void TTarnexMemoryRecordManager::Grow() {
  // Capacity_ counts addressable slots and grows by AllocBy_; BlockSlots_ counts slots the block
  // holds. Example: AllocBy_ 10 with both at 40 gives newCapacity 50, the block grows to max(50,
  // 80) = 80 slots (capped at one memory block) with a 10-byte bitmap, and the next three Grow
  // calls reallocate nothing.
  const int64_t newCapacity = static_cast<int64_t>(Capacity_) + AllocBy_;
  const int64_t mostSlots = TTarnexMemoryManager::MaxBlockSize / RecordSize_;
  // EOutOfMemory when the capacity would pass an int32 slot number or one memory block; AddRecord
  // turns it into a false result.
  if (newCapacity > INT32_MAX || newCapacity > mostSlots) throw EOutOfMemory();
  if (newCapacity > BlockSlots_) {
    // The memory manager moves a block on every reallocation, so the reserve doubles each
    // time: filling a table copies each record a bounded number of times, not once per step.
    int64_t slots = std::max<int64_t>(newCapacity, static_cast<int64_t>(BlockSlots_) * 2);
    slots = std::min(slots, mostSlots);
    MemoryManager().ReallocMem(RecordBlock_, static_cast<int32_t>(slots * RecordSize_), false);
    MemoryManager().ReallocMemZeroed(DeletedBitmap_, static_cast<int32_t>((slots + 7) / 8));
    BlockSlots_ = static_cast<int32_t>(slots);
  }
  Capacity_ = static_cast<int32_t>(newCapacity);
}

void TTarnexMemoryRecordManager::Clear(int32_t) {
  // Gives both blocks back and empties the manager; the session ID is not used.
  MemoryManager().FreeAndNillMem(RecordBlock_);
  MemoryManager().FreeAndNillMem(DeletedBitmap_);
  Capacity_ = 0;
  BlockSlots_ = 0;
  RecordCount_ = 0;
  MinID_ = 0;
  MaxID_ = 0;
}

bool TTarnexMemoryRecordManager::AddRecord(const uint8_t* buffer, TTarnexRecordID& recordID, int32_t) {
  // Appends right after MaxID_, or at slot 0 when empty, so slots freed below MaxID_ are not
  // reused until the store empties or a deletion at the top lowers MaxID_. False for a null
  // buffer, a full slot range or a failed Grow, with no record added.
  if (buffer == nullptr) return false;
  if (RecordCount_ > 0 && MaxID_ == INT32_MAX) return false;
  const int32_t slot = RecordCount_ > 0 ? MaxID_ + 1 : 0;
  try {
    if (slot >= Capacity_) Grow();
  } catch (...) {
    return false;
  }
  std::memcpy(RecordBlock_.get() + static_cast<int64_t>(slot) * RecordSize_, buffer, RecordSize_);
  SetDeleted(slot, false);
  if (RecordCount_ == 0) {
    MinID_ = slot;
    MaxID_ = slot;
  } else {
    if (slot < MinID_) MinID_ = slot;
    if (slot > MaxID_) MaxID_ = slot;
  }
  ++RecordCount_;
  recordID.PageNo = slot;
  recordID.PageItemNo = 0;
  return true;
}

bool TTarnexMemoryRecordManager::UpdateRecord(uint8_t* buffer, const TTarnexRecordID& recordID, int32_t) {
  // Stored BLOB blocks the new buffer no longer uses, because its field became null or carries a
  // block of its own (Owned marker), go to FreeBlob_ before the overwrite; a field still marked
  // Stored keeps its block. Every marker is then set to Stored, as after the copy the stored
  // record owns each block the buffer names. False for a null buffer, a slot not live, or a
  // callback that raised.
  const int32_t slot = recordID.PageNo;
  if (buffer == nullptr || !IsLive(slot)) return false;
  uint8_t* stored = RecordBlock_.get() + static_cast<int64_t>(slot) * RecordSize_;
  try {
    for (const TTarnexRecordBlobField& field : BlobFields_) {
      if (IsNullFlagSet(stored, field.FieldNo)) continue;
      if (IsNullFlagSet(buffer, field.FieldNo) || ReadMarker(buffer, field) == TarnexBlobOwnedMarker) {
        if (FreeBlob_) FreeBlob_(stored, field.FieldNo);
      }
    }
  } catch (...) {
    return false;
  }
  for (const TTarnexRecordBlobField& field : BlobFields_) WriteMarker(buffer, field, TarnexBlobStoredMarker);
  std::memcpy(stored, buffer, RecordSize_);
  return true;
}

bool TTarnexMemoryRecordManager::DeleteRecord(TTarnexRecordID& recordID, int32_t) {
  // Marks the slot deleted and clears NoDeletedRecords_, turning off the paths that assume every
  // slot in range is live. A deleted bound moves to the nearest live slot; moving MaxID_ also
  // rewrites recordID, so callers pass a copy. Example: live 2, 3 and 7, deleting 7 sets MaxID_
  // and recordID.PageNo to 3.
  const int32_t slot = recordID.PageNo;
  if (!IsLive(slot)) return false;
  SetDeleted(slot, true);
  --RecordCount_;
  NoDeletedRecords_ = false;
  // The last record gone: the bounds reset, so the next AddRecord starts at slot 0.
  if (RecordCount_ == 0) {
    MinID_ = 0;
    MaxID_ = 0;
    return true;
  }
  if (slot == MinID_) {
    int32_t next = slot + 1;
    while (IsSlotDeleted(next)) ++next;
    MinID_ = next;
  }
  if (slot == MaxID_) {
    int32_t prior = slot - 1;
    while (IsSlotDeleted(prior)) --prior;
    MaxID_ = prior;
    recordID.PageNo = MaxID_;
    recordID.PageItemNo = 0;
  }
  return true;
}

bool TTarnexMemoryRecordManager::RestoreRecord(const uint8_t* image, const TTarnexRecordID& recordID) {
  // Undo's way back in: unlike AddRecord it can fill any slot below Capacity_, even below MaxID_
  // or already live. A live slot only gets the image's bytes (an undone update); otherwise the
  // slot is revived and the bounds widen to it. Markers and the BLOB callback are left alone, as
  // the image names blocks the log kept allocated.
  const int32_t slot = recordID.PageNo;
  if (image == nullptr || slot < 0 || slot >= Capacity_) return false;
  std::memcpy(RecordBlock_.get() + static_cast<int64_t>(slot) * RecordSize_, image, RecordSize_);
  if (IsLive(slot)) return true;
  SetDeleted(slot, false);
  if (RecordCount_ == 0) {
    MinID_ = slot;
    MaxID_ = slot;
  } else {
    MinID_ = std::min(MinID_, slot);
    MaxID_ = std::max(MaxID_, slot);
  }
  ++RecordCount_;
  return true;
}

bool TTarnexMemoryRecordManager::RecordExists(const TTarnexRecordID& recordID, int32_t) {
  return IsLive(recordID.PageNo);
}

void TTarnexMemoryRecordManager::CopyOut(int32_t slot, TNavigationRequest& request) const {
  // Raises 10019 when the request carries no buffer.
  if (request.Buffer == nullptr) throw ETarnexException(10019, TarnexConsts::SErrorRetreivingRecord);
  std::memcpy(request.Buffer, RecordBlock_.get() + static_cast<int64_t>(slot) * RecordSize_, RecordSize_);
  request.RecordID.PageNo = slot;
  request.RecordID.PageItemNo = 0;
  request.Result = TNavigationResult::Found;
}

void TTarnexMemoryRecordManager::ReadRecord(TNavigationRequest& request) {
  const auto copySlot = [this](int64_t slot, TNavigationRequest& r) { CopyOut(static_cast<int32_t>(slot), r); };
  // Requests ReadFromEnd settles return at once; Current, Next and Prior then step from
  // request.RecordID.PageNo to the nearest live slot within MinID_..MaxID_.
  if (ReadFromEnd(request, MinID_, MaxID_, copySlot)) return;
  const int32_t slot = request.RecordID.PageNo;
  switch (request.Direction) {
    case TNavigationDirection::Current:
      if (IsLive(slot))
        CopyOut(slot, request);
      else
        request.Result = TNavigationResult::NoRecord;
      return;
    case TNavigationDirection::Next: {
      if (slot >= Capacity_ - 1) {
        request.Result = TNavigationResult::AfterLast;
        return;
      }
      // Slots below MinID are all deleted; start the walk there at the latest.
      int32_t next = slot + 1 < MinID_ ? MinID_ : slot + 1;
      while (next <= MaxID_ && IsSlotDeleted(next)) ++next;
      if (next > MaxID_)
        request.Result = TNavigationResult::AfterLast;
      else
        CopyOut(next, request);
      return;
    }
    case TNavigationDirection::Prior: {
      if (slot < 1) {
        request.Result = TNavigationResult::BeforeFirst;
        return;
      }
      // A position past MaxID (a record deleted since) steps back to MaxID, never outside the block.
      int32_t prior = slot - 1 > MaxID_ ? MaxID_ : slot - 1;
      while (prior >= MinID_ && IsSlotDeleted(prior)) --prior;
      if (prior < MinID_)
        request.Result = TNavigationResult::BeforeFirst;
      else
        CopyOut(prior, request);
      return;
    }
  }
  request.Result = TNavigationResult::NoRecord;
}

int64_t TTarnexMemoryRecordManager::ApproxRecNo(const TTarnexRecordID& recordID, int32_t) {
  // Estimates a 1-based position by interpolating over MinID_..MaxID_; -1 outside the bounds.
  // Example: MinID_ 0, MaxID_ 100, 51 records, slot 50: share 0.5, llround(0.5 * 50) + 1 = 26.
  const int32_t slot = recordID.PageNo;
  if (RecordCount_ == 0 || slot < MinID_ || slot > MaxID_) return -1;
  if (RecordCount_ == 1 || MaxID_ == MinID_) return 1;
  // Live records spread evenly over MinID..MaxID: exact when none was deleted.
  const double share = static_cast<double>(slot - MinID_) / static_cast<double>(MaxID_ - MinID_);
  return std::llround(share * static_cast<double>(RecordCount_ - 1)) + 1;
}

void TTarnexMemoryRecordManager::VisitRecords(int32_t, const TRecordVisitor& visit) {
  // Walks MinID_..MaxID_ in slot order, testing the bitmap only once some record was deleted; the
  // visitor gets a pointer into the block and stops the walk by returning false. The session ID is
  // not used.
  if (RecordCount_ == 0) return;
  TTarnexRecordID id;
  for (int32_t slot = MinID_; slot <= MaxID_; ++slot) {
    if (!NoDeletedRecords_ && IsSlotDeleted(slot)) continue;
    id.PageNo = slot;
    if (!visit(id, RecordBlock_.get() + static_cast<size_t>(slot) * static_cast<size_t>(RecordSize_))) return;
  }
}

bool TTarnexMemoryRecordManager::RecordBlock(TRecordBlockView& view) const {
  // Exposes the raw block: Last is MinID_ - 1 on an empty store, so First > Last, and the bitmap
  // is nil while NoDeletedRecords_ holds, when every slot in range is live.
  view.Records = RecordBlock_.get();
  view.DeletedBitmap = NoDeletedRecords_ ? nullptr : DeletedBitmap_.get();
  view.First = MinID_;
  view.Last = RecordCount_ == 0 ? MinID_ - 1 : MaxID_;
  return true;
}

void TTarnexMemoryRecordManager::LoadNextRecord(uint8_t* buffer, int64_t& slot) {
  // slot is an iteration position: the next live record at or after it is copied and slot becomes
  // its successor; -1 marks the end. Example: live 4 and 6, slot 5 copies 6 and sets 7, and the
  // next call gives -1. Raises 10019 only when there is a record and no buffer.
  if (RecordCount_ == 0 || slot > MaxID_) {
    slot = -1;
    return;
  }
  int32_t current = slot < MinID_ ? MinID_ : static_cast<int32_t>(slot);
  while (current <= MaxID_ && IsSlotDeleted(current)) ++current;
  if (current > MaxID_) {
    slot = -1;
    return;
  }
  if (buffer == nullptr) throw ETarnexException(10019, TarnexConsts::SErrorRetreivingRecord);
  std::memcpy(buffer, RecordBlock_.get() + static_cast<int64_t>(current) * RecordSize_, RecordSize_);
  slot = static_cast<int64_t>(current) + 1;
}

int64_t TTarnexMemoryRecordManager::SlotToRecordNumber(int32_t slot) const {
  // 1-based count of live slots up to and including this one, -1 outside the capacity; a deleted
  // slot gets the number of the last live slot before it. Example: byte 0 is 0x02 (slot 1
  // deleted), slot 3: bits 0, 2 and 3 are clear, giving 3.
  if (slot < 0 || slot >= Capacity_) return -1;
  if (NoDeletedRecords_) return static_cast<int64_t>(slot) + 1;
  int64_t live = 0;
  const int32_t wholeBytes = slot / 8;
  for (int32_t i = 0; i < wholeBytes; ++i) live += LiveBitsTable[DeletedBitmap_.get()[i]];
  const int32_t bitsInLastByte = slot % 8 + 1;  // up to and including the slot's bit
  const uint8_t lastByte = DeletedBitmap_.get()[wholeBytes];
  for (int32_t bit = 0; bit < bitsInLastByte; ++bit)
    if ((lastByte & (1u << bit)) == 0) ++live;
  return live;
}

int32_t TTarnexMemoryRecordManager::RecordNumberToSlot(int64_t n) const {
  // Inverse of SlotToRecordNumber for a 0-based n: whole bytes are skipped while the n-th live
  // slot still lies beyond them, then the last byte is scanned bit by bit. Example: byte 0 is 0x02
  // (seven live) and n = 7: byte 0 is skipped with live = 7, and slot 8 is returned. -1 when n is
  // not below the record count.
  if (n < 0 || n >= RecordCount_) return -1;
  if (NoDeletedRecords_) return static_cast<int32_t>(n);
  const int32_t byteCount = (Capacity_ + 7) / 8;
  int64_t live = 0;
  int32_t i = 0;
  while (i < byteCount && live + LiveBitsTable[DeletedBitmap_.get()[i]] <= n) {
    live += LiveBitsTable[DeletedBitmap_.get()[i]];
    ++i;
  }
  for (int32_t bit = 0; bit < 8; ++bit) {
    const int32_t slot = i * 8 + bit;
    // Stops the scan from counting bitmap bits that lie beyond Capacity_, raising 10457 with the
    // slot and the capacity.
    if (slot >= Capacity_)
      throw ETarnexException(10457, TarnexConsts::SInvalidBitNo, {slot, Capacity_});
    if ((DeletedBitmap_.get()[i] & (1u << bit)) == 0) {
      if (live == n) return slot;
      ++live;
    }
  }
  throw ETarnexException(10457, TarnexConsts::SInvalidBitNo, {i * 8 + 8, Capacity_});
}

void TTarnexMemoryRecordManager::SetBlobFields(std::vector<TTarnexRecordBlobField> fields,
                                               TTarnexFreeStoredBlobProc freeBlob) {
  BlobFields_ = std::move(fields);
  FreeBlob_ = std::move(freeBlob);
}

// ---------------------------------------------------------------------------------------------
// TTarnexMemoryTableData
// ---------------------------------------------------------------------------------------------

namespace {

// WriteBlob puts these three int32 values in that order ahead of the compressed bytes.
constexpr int32_t BlobHeaderSize = 12;  // uncompressed size, block size, block count

// A BLOB field holds a 4-byte handle at its offset and a 2-byte generation right after it; handle
// 0 means no block, handle n names BlobBlocks_[n - 1].
uint32_t ReadHandle(const uint8_t* buffer, const TTarnexFieldDef& field) {
  uint32_t handle;
  std::memcpy(&handle, buffer + field.MemoryOffset, sizeof(handle));
  return handle;
}

uint16_t ReadGeneration(const uint8_t* buffer, const TTarnexFieldDef& field) {
  uint16_t generation;
  std::memcpy(&generation, buffer + field.MemoryOffset + 4, sizeof(generation));
  return generation;
}

void WriteHandle(uint8_t* buffer, const TTarnexFieldDef& field, uint32_t handle, uint16_t generation) {
  std::memcpy(buffer + field.MemoryOffset, &handle, sizeof(handle));
  std::memcpy(buffer + field.MemoryOffset + 4, &generation, sizeof(generation));
}


}  // namespace

TTarnexMemoryTableData::TTarnexMemoryTableData(TTarnexDatabaseData* database, const std::string& tableName,
                                               int32_t allocBy)
    : TTarnexTableData(database, tableName),
      AllocBy_(allocBy),
      PageManager_(std::make_unique<TTarnexMemoryPageManager>()) {
  SlotIDs_ = true;
}

TTarnexMemoryTableData::~TTarnexMemoryTableData() {
  try {
    // -2 is the session ID this file uses wherever no cursor or session supplies one.
    ReleaseContents(-2);
  } catch (...) {
    // A destructor cannot report; the page manager and the blocks are released regardless.
  }
  try {
    FreeAllBlobs();
  } catch (...) {
  }
}

TTarnexPageManager* TTarnexMemoryTableData::GetPageManager() { return PageManager_.get(); }

TTarnexMemoryRecordManager* TTarnexMemoryTableData::MemoryRecordManager() const {
  return static_cast<TTarnexMemoryRecordManager*>(RecordManager_.get());
}

void TTarnexMemoryTableData::CreateRecordManager() {
  // Builds an empty store for the current definitions with the BLOB field list and a callback that
  // routes stored-block releases through ReleaseStoredBlob, so a logged update can defer them.
  // Indexes are closed before the swap since they read records through the manager; the old store
  // is destroyed by the assignment unless a caller moved it out first, as DetachAllRecords does.
  TTarnexCriticalSectionGuard guard(Lock_);
  auto manager = std::make_unique<TTarnexMemoryRecordManager>(RecordSize(), AllocBy_);
  std::vector<TTarnexRecordBlobField> blobFields;
  for (int32_t i = 0; i < FieldDefs().Count(); ++i) {
    const TTarnexFieldDef& field = *FieldDefs().Items(i);
    if (IsBLOBDataType(field.DataType)) blobFields.push_back({i, field.MemoryOffset});
  }
  manager->SetBlobFields(std::move(blobFields),
                         [this](uint8_t* storedRecord, int32_t fieldNo) { ReleaseStoredBlob(storedRecord, fieldNo); });
  IndexManager_->CloseAllIndexes();  // the index objects read records through the manager
  RecordManager_ = std::move(manager);
}

void TTarnexMemoryTableData::CreateTable(TTarnexCursor* cursor, TTarnexFieldDefs* fieldDefs,
                                         TTarnexConstraintDefs* constraintDefs, TTarnexIndexDefs* indexDefs) {
  // Definitions first, then the foreign key check on the new table; BLOB blocks of earlier
  // contents are freed before the new empty store replaces the old.
  TTarnexCriticalSectionGuard guard(Lock_);
  if (cursor != nullptr) TableName_ = cursor->TableName;
  BuildDefinitions(fieldDefs, constraintDefs, indexDefs, 10025, 10421, true, true);
  TTarnexForeignKeyRules(*this).ValidateNewTable(cursor);
  FreeAllBlobs();
  CreateRecordManager();
  if (cursor != nullptr) GetRecordSizes(cursor);
}

void TTarnexMemoryTableData::EmptyTable(TTarnexCursor* cursor) {
  // Refuses with 11494 when any of this table's constraints is a foreign key action with a delete
  // action other than NoAction, and with 10072 when another cursor has the table open. Indexes,
  // BLOB blocks and records then go with no undo entry, and pages are committed for -2 and the
  // cursor's session.
  TTarnexCriticalSectionGuard guard(Lock_);
  for (int32_t i = 0; i < ConstraintDefs().Count(); ++i) {
    const TTarnexConstraintDef& c = *ConstraintDefs().Items(i);
    if (c.ConstraintType == TTarnexConstraintType::ForeignKeyAction &&
        static_cast<const TTarnexConstraintDefForeignKeyAction&>(c).DeleteAction != TTarnexReferentialAction::NoAction)
      throw ETarnexException(11494,
                             "Cannot empty table '%s' - foreign key(s) with delete action referencing this table "
                             "exists",
                             {TableName_});
  }
  if (HasOtherCursors(cursor))
    throw ETarnexException(10072, TarnexConsts::STableOpenElsewhere, {TableName_});
  const int32_t sessionID = cursor != nullptr ? cursor->SessionIDForPages() : -2;
  ClearAllIndexes(sessionID);
  FreeAllBlobs();
  if (RecordManager_ != nullptr) RecordManager_->Clear(sessionID);
  CommitPages(-2);
  if (sessionID != -2) CommitPages(sessionID);
}

void TTarnexMemoryTableData::RenameTable(TTarnexCursor* cursor, const std::string& newName) {
  // Asked before the table lock is taken: the database lock comes first in the lock order.
  if (Database_ != nullptr && Database_->TableExists(newName))
    throw ETarnexException(11491, "Cannot rename table '%s' to '%s' - table with such name already exists",
                           {TableName_, newName});
  TTarnexTableData::RenameTable(cursor, newName);
}

void TTarnexMemoryTableData::AddCursor(TTarnexCursor* cursor) {
  TTarnexCriticalSectionGuard guard(Lock_);
  TableName_ = cursor->TableName;
  TTarnexTableData::AddCursor(cursor);
}

int64_t TTarnexMemoryTableData::GetRecordIDBound() {
  // One past the highest slot; with no manager, or an empty one whose MaxID_ is 0, it is 1.
  const TTarnexMemoryRecordManager* manager = MemoryRecordManager();
  return manager != nullptr ? static_cast<int64_t>(manager->MaxID()) + 1 : 1;
}

// PageNo is the slot, so the int64 form is the slot number; Int64ToRecordID sets PageItemNo to 0.
int64_t TTarnexMemoryTableData::RecordIDToInt64(const TTarnexRecordID& id) { return id.PageNo; }

TTarnexRecordID TTarnexMemoryTableData::Int64ToRecordID(int64_t value) {
  TTarnexRecordID id;
  id.PageNo = static_cast<int32_t>(value);
  id.PageItemNo = 0;
  return id;
}

int32_t TTarnexMemoryTableData::CompareRecordIDs(const TTarnexRecordID& a, const TTarnexRecordID& b) {
  // Slot order is record ID order.
  return a.PageNo < b.PageNo ? -1 : (a.PageNo > b.PageNo ? 1 : 0);
}

// --- BLOB registry ---

uint8_t* TTarnexMemoryTableData::BlobBlockOf(const uint8_t* recordBuffer, const TTarnexFieldDef& field) const {
  // Nil for handle 0, a handle past the registry, a freed entry or a generation that no longer
  // matches. Example: a record naming handle 3 with generation 1, after the block was released and
  // the entry's generation went to 2, gets nil even when handle 3 holds another block.
  const uint32_t handle = ReadHandle(recordBuffer, field);
  if (handle == 0 || handle > BlobBlocks_.size()) return nullptr;
  const TBlobEntry& entry = BlobBlocks_[handle - 1];
  if (entry.Block == nullptr || entry.Generation != ReadGeneration(recordBuffer, field)) return nullptr;
  return entry.Block.get();
}

void TTarnexMemoryTableData::StoreBlobBlock(uint8_t* recordBuffer, const TTarnexFieldDef& field,
                                            TTarnexBlockPtr<uint8_t> block) {
  // Takes ownership of block, reusing the most recently freed handle before growing the registry,
  // and writes the handle with the entry's current generation into the field; the marker is left
  // to the caller.
  uint32_t handle;
  if (!FreeBlobHandles_.empty()) {
    handle = FreeBlobHandles_.back();
    FreeBlobHandles_.pop_back();
  } else {
    if (BlobBlocks_.size() >= UINT32_MAX) throw EOutOfMemory();
    BlobBlocks_.emplace_back();
    handle = static_cast<uint32_t>(BlobBlocks_.size());
  }
  TBlobEntry& entry = BlobBlocks_[handle - 1];
  entry.Block = std::move(block);
  ++BlobBlockCount_;
  WriteHandle(recordBuffer, field, handle, entry.Generation);
}

bool TTarnexMemoryTableData::ReleaseBlobBlock(uint8_t* recordBuffer, const TTarnexFieldDef& field) {
  // False, touching nothing, when the field does not resolve. Otherwise the block is freed and the
  // generation raised, so every other copy of this handle and generation (undo images, deferred
  // tokens, other buffers) stops resolving, and the field is set to handle 0.
  if (BlobBlockOf(recordBuffer, field) == nullptr) return false;
  const uint32_t handle = ReadHandle(recordBuffer, field);
  TBlobEntry& entry = BlobBlocks_[handle - 1];
  MemoryManager().FreeAndNillMem(entry.Block);
  ++entry.Generation;
  FreeBlobHandles_.push_back(handle);
  --BlobBlockCount_;
  WriteHandle(recordBuffer, field, 0, 0);
  return true;
}

void TTarnexMemoryTableData::FreeAllBlobs() {
  // Drops the whole registry, generations included, so handles restart at 1.
  for (TBlobEntry& entry : BlobBlocks_)
    if (entry.Block != nullptr) MemoryManager().FreeAndNillMem(entry.Block);
  BlobBlocks_.clear();
  FreeBlobHandles_.clear();
  BlobBlockCount_ = 0;
}

void TTarnexMemoryTableData::AdoptForeignBlobs(uint8_t* buffer, const uint8_t* stored) {
  // Makes each non-null BLOB field of buffer name a block the record can own. A field stays as it
  // is when its block is already the buffer's own (Owned marker) or is the stored record's own
  // block (same six handle and generation bytes, an unchanged value in an update). Any other
  // resolving block is copied under a new handle and marked Owned, so the two records do not share
  // it; a non-null field that does not resolve raises 10118.
  if (!HasBlobFields_) return;
  for (int32_t i = 0; i < FieldDefs().Count(); ++i) {
    const TTarnexFieldDef& field = *FieldDefs().Items(i);
    if (!IsBLOBDataType(field.DataType) || GetNullFlag(buffer, i)) continue;
    uint8_t* block = BlobBlockOf(buffer, field);
    if (block != nullptr && GetBlobMarker(buffer, field) == TarnexBlobOwnedMarker) continue;
    if (block != nullptr && stored != nullptr && !GetNullFlag(stored, i) &&
        std::memcmp(buffer + field.MemoryOffset, stored + field.MemoryOffset, 6) == 0)
      continue;
    if (block == nullptr) throw ETarnexException(10118, TarnexConsts::SNilPointer);
    const int32_t size = MemoryManager().GetBlockSize(block);
    TTarnexBlockPtr<uint8_t> copy = MemoryManager().GetOwnedMem(size);
    std::memcpy(copy.get(), block, static_cast<size_t>(size));
    StoreBlobBlock(buffer, field, std::move(copy));
    SetBlobMarker(buffer, field, TarnexBlobOwnedMarker);
  }
}

void TTarnexMemoryTableData::FreeRecordBlobs(uint8_t* stored) {
  // Frees each non-null BLOB field's block; fields whose handle no longer resolves are passed
  // over.
  if (!HasBlobFields_) return;
  for (int32_t i = 0; i < FieldDefs().Count(); ++i) {
    const TTarnexFieldDef& field = *FieldDefs().Items(i);
    if (IsBLOBDataType(field.DataType) && !GetNullFlag(stored, i)) ReleaseBlobBlock(stored, field);
  }
}

std::unique_ptr<TTarnexLocalBLOBStream> TTarnexMemoryTableData::OpenBlobStream(TTarnexCursor* cursor, bool newValue,
                                                                              uint8_t mode, int32_t fieldNo) {
  // A value BeginOpenBlob reports as not stored opens over an empty temporary stream. A stored
  // value's compressed bytes after the 12-byte header are copied into the stream, and the header's
  // block size, block count and uncompressed size are passed on in that order; raises 10118 when
  // the field does not resolve.
  TTarnexCriticalSectionGuard guard(Lock_);
  const TBlobOpening opening = BeginOpenBlob(cursor, newValue, mode, fieldNo);
  const TTarnexFieldDef& field = *opening.Field;
  auto underlying = std::make_unique<TTarnexTemporaryStream>();
  if (!opening.Stored) return MakeLocalBlobStream(cursor, field, true, mode, fieldNo, std::move(underlying), 0, 0, 0);
  const uint8_t* block = BlobBlockOf(opening.Buffer, field);
  if (block == nullptr) throw ETarnexException(10118, TarnexConsts::SNilPointer);
  int32_t header[3];
  std::memcpy(header, block, sizeof(header));
  const int32_t compressed = MemoryManager().GetBlockSize(block) - BlobHeaderSize;
  if (compressed > 0) WriteExact(block + BlobHeaderSize, compressed, *underlying, 10147);
  return MakeLocalBlobStream(cursor, field, false, mode, fieldNo, std::move(underlying), header[1], header[2],
                             header[0]);
}

void TTarnexMemoryTableData::WriteBlob(TTarnexCursor* cursor, int32_t fieldNo, TTarnexLocalBLOBStream& stream) {
  // An empty stream makes the field null, freeing the block only when the buffer owns it.
  // Otherwise the compressed bytes are copied into a new block behind the header, keeping the
  // underlying stream's position. The buffer's old block is released only once the new block is
  // filled, so a failed allocation or read leaves the field as it was; a Stored block is kept,
  // since UpdateRecord lets it go when the update is stored.
  TTarnexCriticalSectionGuard guard(Lock_);
  if (cursor == nullptr || cursor->RecordBuffer == nullptr) return;
  const int32_t number = TableFieldNo(cursor, fieldNo, 10118);
  const TTarnexFieldDef& field = *FieldDefs().Items(number);
  uint8_t* buffer = cursor->RecordBuffer;
  const bool owned = !GetNullFlag(buffer, number) && GetBlobMarker(buffer, field) == TarnexBlobOwnedMarker &&
                     BlobBlockOf(buffer, field) != nullptr;
  if (stream.Size() == 0) {
    if (owned) ReleaseBlobBlock(buffer, field);
    WriteHandle(buffer, field, 0, 0);
    SetNullFlag(buffer, number, true);
    return;
  }
  TTarnexCompressedBLOBStream& inner = *stream.Inner();
  TTarnexStream& underlying = *inner.Underlying();
  const int64_t compressed = underlying.Size();
  // EOutOfMemory when the compressed bytes plus header pass one memory block or the uncompressed
  // size does not fit the header's int32.
  if (compressed > TTarnexMemoryManager::MaxBlockSize - BlobHeaderSize || inner.Size() > INT32_MAX) throw EOutOfMemory();
  TTarnexBlockPtr<uint8_t> block = MemoryManager().GetOwnedMem(static_cast<int32_t>(compressed) + BlobHeaderSize);
  const int32_t header[3] = {static_cast<int32_t>(inner.Size()), inner.Params().BlockSize,
                             static_cast<int32_t>(inner.Params().BlockCount)};
  std::memcpy(block.get(), header, sizeof(header));
  const int64_t position = underlying.Position();
  underlying.SetPosition(0);
  if (compressed > 0) ReadExact(block.get() + BlobHeaderSize, static_cast<int32_t>(compressed), underlying, 10117);
  underlying.SetPosition(position);
  if (owned) ReleaseBlobBlock(buffer, field);
  StoreBlobBlock(buffer, field, std::move(block));
  SetBlobMarker(buffer, field, TarnexBlobOwnedMarker);
  SetNullFlag(buffer, number, false);
}

void TTarnexMemoryTableData::FreeBlob(uint8_t* recordBuffer, int32_t fieldNo) {
  // Nothing happens for a table without BLOBs, a field number out of range, a non-BLOB field or a
  // null value; a non-null value that does not resolve raises 10118. The field ends null.
  TTarnexCriticalSectionGuard guard(Lock_);
  if (!HasBlobFields_ || fieldNo < 0 || fieldNo >= FieldDefs().Count()) return;
  const TTarnexFieldDef& field = *FieldDefs().Items(fieldNo);
  if (!IsBLOBDataType(field.DataType) || GetNullFlag(recordBuffer, fieldNo)) return;
  if (!ReleaseBlobBlock(recordBuffer, field)) throw ETarnexException(10118, TarnexConsts::SNilPointer);
  SetNullFlag(recordBuffer, fieldNo, true);
}

// --- records ---

bool TTarnexMemoryTableData::InsertRecord(TTarnexCursor* cursor) {
  // The undo entry is reserved before anything changes, since Reserve may raise at the memory
  // limit, and Log, which cannot raise, runs only once the record and its keys are in; an Inserted
  // entry carries no image, as replay reads the record back.
  TTarnexCriticalSectionGuard guard(Lock_);
  if (RecordManager_ == nullptr) throw ETarnexException(10010, TarnexConsts::SNilPointer);
  if (cursor == nullptr || cursor->RecordBuffer == nullptr) throw ETarnexException(10018, TarnexConsts::SNilPointer);
  const int32_t sessionID = cursor->SessionIDForPages();
  uint8_t* buffer = cursor->RecordBuffer;
  // Every BLOB block of the buffer now belongs to the stored record (back to the buffer's on
  // failure).
  auto markBlobs = [&](uint16_t marker) {
    if (!HasBlobFields_) return;
    for (int32_t i = 0; i < FieldDefs().Count(); ++i) {
      const TTarnexFieldDef& field = *FieldDefs().Items(i);
      if (IsBLOBDataType(field.DataType) && !GetNullFlag(buffer, i)) SetBlobMarker(buffer, field, marker);
    }
  };
  // Nil when the change is not logged; every logging step below is then skipped.
  TTarnexTableUndoLog* undo = JoinStatement(cursor);
  if (undo != nullptr) undo->Reserve(0, 0);
  AdoptForeignBlobs(buffer, nullptr);
  markBlobs(TarnexBlobStoredMarker);
  TTarnexRecordID id;
  if (!RecordManager_->AddRecord(buffer, id, sessionID)) {
    markBlobs(TarnexBlobOwnedMarker);
    return false;
  }
  try {
    InsertIndexKeys(sessionID, buffer, id);
  } catch (...) {
    // Key insertion failed: the record comes out again and the blocks go back to the buffer before
    // the error passes on.
    TTarnexRecordID undo = id;
    RecordManager_->DeleteRecord(undo, sessionID);
    markBlobs(TarnexBlobOwnedMarker);
    throw;
  }
  if (undo != nullptr) undo->Log(TTarnexTableUndoLog::TChange::Inserted, id, nullptr, 0);
  cursor->RecordID = id;
  cursor->Bof = false;
  cursor->Eof = false;
  TTarnexRecordSetKeeper(*this).Inserted(cursor);
  if (IndexManager_->IndexCount() > 0) CommitPages(sessionID);
  return true;
}

bool TTarnexMemoryTableData::DeleteRecord(TTarnexCursor* cursor) {
  TTarnexCriticalSectionGuard guard(Lock_);
  // A record gone since the cursor read it returns false before any referential rule runs.
  if (RecordManager_ == nullptr) throw ETarnexException(10010, TarnexConsts::SNilPointer);
  if (cursor == nullptr) throw ETarnexException(10018, TarnexConsts::SNilPointer);
  const int32_t sessionID = cursor->SessionIDForPages();
  const TTarnexRecordID id = cursor->RecordID;
  if (!RecordManager_->RecordExists(id, sessionID)) return false;
  // The referential rules come first: they may work on this table too.
  TTarnexForeignKeyRules(*this).BeforeDelete(cursor, cursor->RecordBuffer, id);
  // Scratch buffer 0 gets the stored record: its keys are removed with it, and its bytes become
  // the undo image or have their blocks freed.
  uint8_t* stored = Scratch(0, RecordSize());
  if (!ReadStoredRecord(sessionID, id, stored)) return false;
  // The position being deleted, put back after the neighbour search.
  const bool savedBof = cursor->Bof;
  const bool savedEof = cursor->Eof;
  auto restore = [&](uint8_t* own) {
    cursor->RecordBuffer = own;
    cursor->RecordID = id;
    cursor->Bof = savedBof;
    cursor->Eof = savedEof;
  };

  // The neighbour in the cursor's own order: the next record, else the prior one.
  bool haveNeighbour = false;
  TTarnexRecordID neighbour;
  {
    uint8_t* own = cursor->RecordBuffer;
    // The search reads into scratch buffer 1, sized for either record form, so the cursor's own
    // buffer keeps its contents; restore puts back buffer and position whether the search succeeds
    // or raises.
    cursor->RecordBuffer = Scratch(1, std::max(RecordSize(), cursor->RecordBufferSize));
    try {
      for (TNavigationDirection direction : {TNavigationDirection::Next, TNavigationDirection::Prior}) {
        cursor->RecordID = id;
        cursor->Bof = false;
        cursor->Eof = false;
        if (Navigate(cursor, direction) == TNavigationResult::Found) {
          neighbour = cursor->RecordID;
          haveNeighbour = true;
          break;
        }
      }
    } catch (...) {
      restore(own);
      throw;
    }
    restore(own);
  }

  TTarnexTableUndoLog* undo = JoinStatement(cursor);
  // Room for the image and one deferred token per BLOB field is reserved before the keys go, so
  // the logging afterwards cannot fail.
  if (undo != nullptr) undo->Reserve(RecordSize(), BlobFieldCount());
  DeleteIndexKeys(sessionID, stored, id);
  TTarnexRecordID removed = id;
  if (!RecordManager_->DeleteRecord(removed, sessionID)) {
    // The record manager refused: the keys are put back and nothing else has changed.
    InsertIndexKeys(sessionID, stored, id);
    return false;
  }
  if (undo != nullptr) {
    // With a log the blocks are only deferred: replay puts the image back and its handles must
    // still resolve; commit frees them.
    undo->Log(TTarnexTableUndoLog::TChange::Deleted, id, stored, RecordSize());
    DeferRecordBlobs(*undo, stored);
  } else {
    FreeRecordBlobs(stored);
  }
  TTarnexRecordSetKeeper(*this).Deleted(cursor, id);
  // The cursor moves to the neighbour found earlier, or to BOF when there was none.
  if (haveNeighbour) {
    cursor->RecordID = neighbour;
    cursor->Bof = false;
    cursor->Eof = false;
  } else {
    cursor->SetBOF();
  }
  if (IndexManager_->IndexCount() > 0) CommitPages(sessionID);
  return true;
}

bool TTarnexMemoryTableData::UpdateRecord(TTarnexCursor* cursor) {
  TTarnexCriticalSectionGuard guard(Lock_);
  if (RecordManager_ == nullptr) throw ETarnexException(10010, TarnexConsts::SNilPointer);
  if (cursor == nullptr || cursor->RecordBuffer == nullptr) throw ETarnexException(10018, TarnexConsts::SNilPointer);
  const int32_t sessionID = cursor->SessionIDForPages();
  const TTarnexRecordID id = cursor->RecordID;
  if (!RecordManager_->RecordExists(id, sessionID)) return false;
  // The referential rules come first: they may work on this table too.
  TTarnexForeignKeyRules(*this).BeforeUpdate(cursor);
  // Read after the rules, which may have changed this record.
  uint8_t* stored = Scratch(0, RecordSize());
  if (!ReadStoredRecord(sessionID, id, stored)) return false;
  return StoreUpdatedRecord(cursor, sessionID, id, stored, cursor->RecordBuffer);
}

bool TTarnexMemoryTableData::StoreUpdatedRecord(TTarnexCursor* cursor, int32_t sessionID, const TTarnexRecordID& id,
                                                const uint8_t* oldStored, uint8_t* newBuffer) {
  // Reserve first, then BLOB adoption against the old stored record, then the keys;
  // UpdateIndexKeys reports whether the key of the cursor's index changed, which the record set
  // keeper needs. LoggingUpdate_ is set only around the record manager's update, so the
  // stored-block releases it triggers are deferred into this log by ReleaseStoredBlob instead of
  // freed.
  TTarnexTableUndoLog* undo = JoinStatement(cursor);
  if (undo != nullptr) undo->Reserve(RecordSize(), BlobFieldCount());
  AdoptForeignBlobs(newBuffer, oldStored);
  const bool orderKeyChanged =
      UpdateIndexKeys(sessionID, oldStored, newBuffer, id, cursor != nullptr ? cursor->IndexID : InvalidObjectID);
  LoggingUpdate_ = undo;
  const bool stored = RecordManager_->UpdateRecord(newBuffer, id, sessionID);
  LoggingUpdate_ = nullptr;
  if (!stored) {
    // The store refused: the keys move back from the new values to the old.
    UpdateIndexKeys(sessionID, newBuffer, oldStored, id, InvalidObjectID);
    return false;
  }
  // The image is the old stored form, which replay writes back.
  if (undo != nullptr) undo->Log(TTarnexTableUndoLog::TChange::Updated, id, oldStored, RecordSize());
  if (IndexManager_->IndexCount() > 0) CommitPages(sessionID);
  TTarnexRecordSetKeeper(*this).Updated(cursor, orderKeyChanged);
  return true;
}

void TTarnexMemoryTableData::DeleteAllRecords(TTarnexCursor* cursor) {
  // Three paths. A whole-table delete on a table no foreign key references moves the entire store
  // into the log when logging (one Cleared entry) and clears it outright when not. Deleting a
  // record set's members, or any delete on a referenced table, goes record by record through the
  // referential rules, each logged as a Deleted entry. Raises 11311 when the record set lists more
  // records than the table holds.
  TTarnexCriticalSectionGuard guard(Lock_);
  if (RecordManager_ == nullptr) throw ETarnexException(10010, TarnexConsts::SNilPointer);
  const int32_t sessionID = cursor != nullptr ? cursor->SessionIDForPages() : -2;
  const bool ofRecordSet = cursor != nullptr && cursor->RecordSet != nullptr && cursor->RecordSet->Active();
  if (ofRecordSet && cursor->RecordSet->Count() > GetRecordCount())
    throw ETarnexException(11311, TarnexConsts::SInvalidRecordCount,
                           {cursor->RecordSet->Count(), static_cast<long long>(GetRecordCount())});
  TTarnexTableUndoLog* undo = JoinStatement(cursor);
  if (!ofRecordSet && !ConstraintDefs().IsReferenced() && undo != nullptr) {
    DetachAllRecords(*undo, sessionID);
  } else if (!ofRecordSet && !ConstraintDefs().IsReferenced()) {
    ClearAllIndexes(sessionID);
    FreeAllBlobs();
    RecordManager_->Clear(sessionID);
    CommitPages(sessionID);
  } else {
    // The IDs are gathered before any deletion, as the loop below changes the store.
    const std::vector<TTarnexRecordID> scope = RecordScope(cursor);
    // Its own buffer: the referential rules may delete rows of this table meanwhile.
    TTarnexScopedBlock image(RecordSize());
    uint8_t* stored = image.Data();
    for (const TTarnexRecordID& id : scope) {
      if (!ReadStoredRecord(sessionID, id, stored)) {
        // The referential rules of an earlier record of the scope may have removed this one.
        if (ConstraintDefs().IsReferenced() && !RecordManager_->RecordExists(id, sessionID)) continue;
        throw ETarnexException(11466, TarnexConsts::SCannotLoadRecord,
                               {id.PageNo, static_cast<int>(id.PageItemNo), TableName_});
      }
      TTarnexForeignKeyRules(*this).BeforeDelete(cursor, stored, id);
      if (undo != nullptr) undo->Reserve(RecordSize(), BlobFieldCount());
      DeleteIndexKeys(sessionID, stored, id);
      TTarnexRecordID removed = id;
      RecordManager_->DeleteRecord(removed, sessionID);
      if (undo != nullptr) {
        undo->Log(TTarnexTableUndoLog::TChange::Deleted, id, stored, RecordSize());
        DeferRecordBlobs(*undo, stored);
      } else {
        FreeRecordBlobs(stored);
      }
    }
    CommitPages(sessionID);
    // Every member of the scope is gone: the cursor's view is empty (and stays active).
    if (ofRecordSet) {
      const bool ordered = cursor->RecordSet->Ordered();
      cursor->RecordSet->Reset(0);
      cursor->RecordSet->SetOrdered(ordered);
      cursor->RecordSet->SetActive(true);
    }
  }
  TTarnexRecordSetKeeper(*this).InvalidateOthers(cursor);
  if (cursor != nullptr) cursor->SetBOF();
}

void TTarnexMemoryTableData::SetRecNoInTableOrder(TTarnexCursor* cursor, int64_t recNo) {
  TTarnexCriticalSectionGuard guard(Lock_);
  const TTarnexMemoryRecordManager* manager = MemoryRecordManager();
  // recNo is 1-based and RecordNumberToSlot takes it 0-based, so recNo 1 is the lowest live slot;
  // out of range, or with no store, the cursor goes to EOF.
  const int32_t slot = manager != nullptr ? manager->RecordNumberToSlot(recNo - 1) : -1;
  if (slot < 0) {
    cursor->SetEOF();
    return;
  }
  cursor->RecordID = Int64ToRecordID(slot);
  cursor->Bof = false;
  cursor->Eof = false;
}

int64_t TTarnexMemoryTableData::GetRecNoInTableOrder(TTarnexCursor* cursor) {
  TTarnexCriticalSectionGuard guard(Lock_);
  const TTarnexMemoryRecordManager* manager = MemoryRecordManager();
  // 1-based number of the cursor's slot among live slots; -1 with no store or outside the
  // capacity.
  return manager != nullptr ? manager->SlotToRecordNumber(cursor->RecordID.PageNo) : -1;
}

int64_t TTarnexMemoryTableData::GetRecordCount() {
  return RecordManager_ != nullptr ? RecordManager_->GetRecordCount() : 0;
}

int64_t TTarnexMemoryTableData::GetLastAutoinc(const TTarnexFieldDef& field, TTarnexBaseSession* session) {
  TTarnexCriticalSectionGuard guard(Lock_);
  return SequenceManager_->LastValue(session, field.SequenceID);
}

void TTarnexMemoryTableData::SetLastAutoinc(const TTarnexFieldDef& field, int64_t value) {
  TTarnexCriticalSectionGuard guard(Lock_);
  SequenceManager_->FindSequence(field.SequenceID)->CurrentValue = value;
}

// --- statement undo ---

bool TTarnexMemoryTableData::KeepsUndoLog() const { return true; }

int32_t TTarnexMemoryTableData::BlobFieldCount() {
  // Sizes the deferred-token room in each Reserve: a deleted or updated record defers at most one
  // block per BLOB field.
  if (!HasBlobFields_) return 0;
  int32_t count = 0;
  for (int32_t i = 0; i < FieldDefs().Count(); ++i)
    if (IsBLOBDataType(FieldDefs().Items(i)->DataType)) ++count;
  return count;
}

uint64_t TTarnexMemoryTableData::BlobToken(const uint8_t* record, const TTarnexFieldDef& field) {
  // The handle fills the low 32 bits and the generation the next 16, so a token names one block at
  // one generation. Example: handle 5, generation 2 gives 2 << 32 | 5.
  return static_cast<uint64_t>(ReadHandle(record, field)) |
         (static_cast<uint64_t>(ReadGeneration(record, field)) << 32);
}

void TTarnexMemoryTableData::ReleaseBlobToken(uint64_t token) {
  // Frees the named block unless it is gone or its handle has moved to a later generation, so a
  // stale or repeated token does nothing; unlike ReleaseBlobBlock there is no record field to
  // clear.
  const uint32_t handle = static_cast<uint32_t>(token & 0xFFFFFFFFu);
  const uint16_t generation = static_cast<uint16_t>(token >> 32);
  if (handle == 0 || handle > BlobBlocks_.size()) return;
  TBlobEntry& entry = BlobBlocks_[handle - 1];
  if (entry.Block == nullptr || entry.Generation != generation) return;
  MemoryManager().FreeAndNillMem(entry.Block);
  ++entry.Generation;
  FreeBlobHandles_.push_back(handle);
  --BlobBlockCount_;
}

void TTarnexMemoryTableData::DeferRecordBlobs(TTarnexTableUndoLog& log, const uint8_t* stored) {
  // One token per non-null BLOB field of the removed record; the blocks stay allocated until
  // commit.
  if (!HasBlobFields_) return;
  for (int32_t i = 0; i < FieldDefs().Count(); ++i) {
    const TTarnexFieldDef& field = *FieldDefs().Items(i);
    if (IsBLOBDataType(field.DataType) && !GetNullFlag(stored, i)) log.DeferBlob(BlobToken(stored, field));
  }
}

void TTarnexMemoryTableData::ReleaseStoredBlob(uint8_t* stored, int32_t fieldNo) {
  // The record manager's release callback. Outside a logged update the block is freed now and the
  // field made null; during one the block must outlive the update for a replay, so its token is
  // deferred, and an unresolvable handle raises 10118 as FreeBlob would.
  if (LoggingUpdate_ == nullptr) {
    FreeBlob(stored, fieldNo);
    return;
  }
  const TTarnexFieldDef& field = *FieldDefs().Items(fieldNo);
  if (BlobBlockOf(stored, field) == nullptr) throw ETarnexException(10118, "Nil pointer occured");
  LoggingUpdate_->DeferBlob(BlobToken(stored, field));
}

void TTarnexMemoryTableData::FreeBlobsNotIn(uint8_t* current, const uint8_t* image) {
  // Replay helper: frees each block current names that image does not name with the same token, so
  // blocks the statement brought in go while those the restored image needs stay; a nil image
  // frees them all, as for an undone insert.
  if (!HasBlobFields_) return;
  for (int32_t i = 0; i < FieldDefs().Count(); ++i) {
    const TTarnexFieldDef& field = *FieldDefs().Items(i);
    if (!IsBLOBDataType(field.DataType) || GetNullFlag(current, i)) continue;
    if (image != nullptr && !GetNullFlag(image, i) && BlobToken(current, field) == BlobToken(image, field)) continue;
    ReleaseBlobBlock(current, field);
  }
}

void TTarnexMemoryTableData::DetachAllRecords(TTarnexTableUndoLog& log, int32_t sessionID) {
  // The old store is moved out before the new one is made; if making it or logging fails, the old
  // store goes back and the indexes are closed again to read through it. Its BLOB blocks stay in
  // the registry, named by its records, until commit frees them or replay puts the store back.
  // Index contents are cleared only once the store is in the log.
  std::unique_ptr<TTarnexBaseRecordManager> records = std::move(RecordManager_);
  try {
    CreateRecordManager();
    log.LogCleared(records);
  } catch (...) {
    RecordManager_ = std::move(records);
    IndexManager_->CloseAllIndexes();
    throw;
  }
  ClearAllIndexes(sessionID);
}

void TTarnexMemoryTableData::RebuildIndexes(int32_t sessionID) {
  // Empties every index and refills it from the records now in the store, read one at a time into
  // a block of its own.
  ClearAllIndexes(sessionID);
  TTarnexScopedBlock image(RecordSize());
  for (const TTarnexRecordID& id : RecordScope(nullptr))
    if (ReadStoredRecord(sessionID, id, image.Data())) InsertIndexKeys(sessionID, image.Data(), id);
}

void TTarnexMemoryTableData::CommitUndoLog() {
  TTarnexCriticalSectionGuard guard(Lock_);
  // Blocks still named by the records of detached stores are freed token by token, then the
  // deferred ones; a token already freed is ignored. The base class's commit runs last.
  for (std::unique_ptr<TTarnexBaseRecordManager>& records : UndoLog_.DetachedStores()) {
    if (records == nullptr || !HasBlobFields_) continue;
    records->VisitRecords(-2, [this](const TTarnexRecordID&, const uint8_t* record) {
      for (int32_t i = 0; i < FieldDefs().Count(); ++i) {
        const TTarnexFieldDef& field = *FieldDefs().Items(i);
        if (IsBLOBDataType(field.DataType) && !GetNullFlag(record, i)) ReleaseBlobToken(BlobToken(record, field));
      }
      return true;
    });
  }
  for (uint64_t token : UndoLog_.DeferredBlobs()) ReleaseBlobToken(token);
  TTarnexTableData::CommitUndoLog();
}

void TTarnexMemoryTableData::ReplayEntry(const TTarnexTableUndoLog::TEntry& entry, int32_t sessionID,
                                         uint8_t* current) {
  using TChange = TTarnexTableUndoLog::TChange;
  // Entries arrive newest first, so when a Cleared entry is reached everything logged after the
  // clear is already undone.
  if (entry.Change == TChange::Cleared) {
    // A store already taken back (nil) is skipped; otherwise it replaces the current one, which is
    // destroyed, and the indexes, cleared at detach time, are rebuilt over it.
    std::unique_ptr<TTarnexBaseRecordManager>& records = UndoLog_.Detached(entry);
    if (records == nullptr) return;
    RecordManager_ = std::move(records);
    IndexManager_->CloseAllIndexes();  // the index objects read records through the manager
    RebuildIndexes(sessionID);
    return;
  }
  if (entry.Change == TChange::Deleted) {
    // The deleted image goes back into its own slot with its keys; its BLOB blocks were only
    // deferred, so the image's handles still resolve.
    if (!RecordManager_->RestoreRecord(entry.Image, entry.ID)) return;
    InsertIndexKeys(sessionID, entry.Image, entry.ID);
    return;
  }
  // Inserted and Updated need the record as it is now; a record already gone leaves nothing to
  // undo.
  if (!ReadStoredRecord(sessionID, entry.ID, current)) return;
  if (entry.Change == TChange::Inserted) {
    DeleteIndexKeys(sessionID, current, entry.ID);
    TTarnexRecordID removed = entry.ID;
    RecordManager_->DeleteRecord(removed, sessionID);
    FreeBlobsNotIn(current, nullptr);
    return;
  }
  // Keys move from the current values to the image's, blocks the update brought in are freed, and
  // the image overwrites the live slot.
  UpdateIndexKeys(sessionID, current, entry.Image, entry.ID, InvalidObjectID);
  FreeBlobsNotIn(current, entry.Image);
  RecordManager_->RestoreRecord(entry.Image, entry.ID);
}

void TTarnexMemoryTableData::ReplayUndoLog(TTarnexBaseSession* session) noexcept {
  // Never raises: each entry is undone under its own catch so one failure does not stop the rest,
  // and a failure outside the loop only skips the page commit. Other cursors' record sets are
  // invalidated whenever entries were replayed, and the base class's replay runs in every case.
  TTarnexCriticalSectionGuard guard(Lock_);
  const int32_t sessionID = session != nullptr ? session->SessionID : -2;
  const std::vector<TTarnexTableUndoLog::TEntry>& entries = UndoLog_.Entries();
  if (RecordManager_ != nullptr && !entries.empty()) {
    try {
      uint8_t* current = Scratch(0, RecordSize());
      for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        try {
          ReplayEntry(*entry, sessionID, current);
        } catch (...) {
          // Only exhausted memory stops an index from taking back a key it held before.
        }
      }
      CommitPages(sessionID);
    } catch (...) {
    }
    TTarnexRecordSetKeeper(*this).InvalidateOthers(nullptr);
  }
  TTarnexTableData::ReplayUndoLog(session);
}

// ---------------------------------------------------------------------------------------------
// TTarnexMemoryDatabaseData
// ---------------------------------------------------------------------------------------------

TTarnexMemoryDatabaseData::TTarnexMemoryDatabaseData() : TTarnexDatabaseData("MEMORY") {}

TTarnexMemoryDatabaseData::~TTarnexMemoryDatabaseData() {
  // Drops tables from the front; a table still first after its drop, whether refused or raising,
  // is handed to FreeTableData.
  while (!Tables_.empty()) {
    TTarnexTableData* table = Tables_.front().get();
    try {
      table->DropTable(nullptr, true, false);
    } catch (...) {
      // A table that refuses (a cursor still open, pages not given back) leaves anyway.
    }
    if (!Tables_.empty() && Tables_.front().get() == table) FreeTableData(table);
  }
}

void TTarnexMemoryDatabaseData::AddSession(TTarnexBaseSession* session) {
  // Every session of the MEMORY database gets ID 0 before the base registers it.
  session->SessionID = 0;
  TTarnexDatabaseData::AddSession(session);
}

TTarnexTableData* TTarnexMemoryDatabaseData::CreateTableData(TTarnexCursor* cursor) {
  // The new table takes its name and slot growth step (AllocBy) from the cursor.
  return AddTableData(std::make_unique<TTarnexMemoryTableData>(this, cursor->TableName, cursor->AllocBy));
}
