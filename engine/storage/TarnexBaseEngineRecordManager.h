// The record-manager contract of the table engine: how a table object stores its fixed-length
// record buffers and reads them back by record identity. Memory tables and temporary tables
// implement it (TarnexMemEngine, TarnexTempEngine); the table object is the only caller and
// holds its own lock around every call, so record managers do no locking of their own.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/storage/TarnexConst.h"

class TTarnexStream;

// Which record a navigation request asks for, relative to its RecordID.
enum class TNavigationDirection : uint8_t {
  Current = 0,  // the record at RecordID
  Next = 1,     // the record after RecordID
  Prior = 2,    // the record before RecordID
};

// How a navigation request was answered.
enum class TNavigationResult : uint8_t {
  Found = 0,        // RecordID and Buffer hold the record
  BeforeFirst = 1,  // BOF: no record before the position
  AfterLast = 2,    // EOF: no record after the position (also every read of an empty table)
  NoRecord = 3,     // the asked-for record does not exist
};

// One read, filled by the caller (a cursor) and answered by a record manager, an index or a
// record set.
struct TNavigationRequest {
  int32_t SessionID = 0;                                      // IN: the asking session
  TNavigationDirection Direction = TNavigationDirection::Current;  // IN
  int32_t IndexID = -1;          // IN: ObjectID of the index giving the order, -1 table order
  TTarnexRecordID RecordID;      // IN: the current position; OUT: the record found
  uint8_t* Buffer = nullptr;     // OUT: receives the record (RecordSize bytes); not owned
  bool GoFirst = false;          // IN: start before the first record; cleared when found
  bool GoLast = false;           // IN: start after the last record; cleared when found
  TNavigationResult Result = TNavigationResult::Found;  // OUT
};

// Base of the record managers: the record size, the live record count and the operations in
// their fixed slot order. Add, update and delete report failure by their result, never by
// raising; ReadRecord reports through the request's Result.
class TTarnexBaseRecordManager {
public:
  explicit TTarnexBaseRecordManager(int32_t recordSize) : RecordSize_(recordSize) {}
  virtual ~TTarnexBaseRecordManager() = default;
  TTarnexBaseRecordManager(const TTarnexBaseRecordManager&) = delete;
  TTarnexBaseRecordManager& operator=(const TTarnexBaseRecordManager&) = delete;

  int32_t RecordSize() const { return RecordSize_; }  // bytes per record buffer

  // Live records (RecordCount).
  virtual int64_t GetRecordCount() const;
  // Returns the manager to the empty state and frees its storage.
  virtual void Clear(int32_t sessionID) = 0;
  // Stores a copy of buffer (RecordSize bytes) as a new record.
  //   recordID  OUT: the new record's identity.
  // Returns false when the record could not be stored.
  virtual bool AddRecord(const uint8_t* buffer, TTarnexRecordID& recordID, int32_t sessionID) = 0;
  // Replaces the record at recordID with buffer. Base: false. The buffer may be adjusted
  // (BLOB ownership markers) before it is stored.
  virtual bool UpdateRecord(uint8_t* buffer, const TTarnexRecordID& recordID, int32_t sessionID);
  // Removes the record at recordID. Base: false.
  //   recordID  IN/OUT: a manager may move it to a neighbouring position.
  virtual bool DeleteRecord(TTarnexRecordID& recordID, int32_t sessionID);
  // Writes image (RecordSize bytes) at recordID as it is, live or deleted, BLOB markers
  // included: how an undone statement puts back a record it deleted or changed. recordID must
  // be a position the manager handed out. Base: false.
  virtual bool RestoreRecord(const uint8_t* image, const TTarnexRecordID& recordID);
  // True when a live record sits at recordID.
  virtual bool RecordExists(const TTarnexRecordID& recordID, int32_t sessionID) = 0;
  // Answers one navigation request in table order (see TNavigationRequest).
  virtual void ReadRecord(TNavigationRequest& request) = 0;
  // An estimate of the 1-based record number of recordID in table order (exact while no record
  // was deleted); -1 when there is no such position.
  virtual int64_t ApproxRecNo(const TTarnexRecordID& recordID, int32_t sessionID) = 0;
  // Binary stream form of all records. Base: nothing.
  virtual void LoadFromStream(TTarnexStream& stream);
  virtual void SaveToStream(TTarnexStream& stream);
  // Walks the stored records in table order without a navigation request. Base: nothing.
  //   buffer  OUT: receives the first live record at or after slot (RecordSize bytes).
  //   slot    IN: where to start (a slot or an ordinal); OUT: one past the record copied,
  //           or -1 when no record is left.
  virtual void LoadNextRecord(uint8_t* buffer, int64_t& slot);

  // --- not in the slot table ---

  // Calls visit(recordID, record) for every live record in table order until it returns false.
  // record is the stored image (RecordSize bytes), valid only during the call and never to be
  // written. Base: each record read into a buffer through ReadRecord.
  using TRecordVisitor = std::function<bool(const TTarnexRecordID& recordID, const uint8_t* record)>;
  virtual void VisitRecords(int32_t sessionID, const TRecordVisitor& visit);

  // The stored records as one block in slot order, for a walk with the visitor inlined.
  struct TRecordBlockView {
    const uint8_t* Records = nullptr;        // slot 0's record
    const uint8_t* DeletedBitmap = nullptr;  // bit slot % 8 of byte slot / 8 set: deleted; nullptr: none deleted
    int32_t First = 0;                       // the live records lie in slots First..Last
    int32_t Last = -1;
  };
  // Fills view and returns true when the records lie in one block; base: false.
  virtual bool RecordBlock(TRecordBlockView& view) const;

  // VisitRecords with the visitor called directly (no std::function per record) when the
  // records lie in one block: the same records in the same order, the same stop.
  template <class TVisit>
  void ForEachRecord(int32_t sessionID, TVisit&& visit) {
    TRecordBlockView view;
    if (!RecordBlock(view)) {
      VisitRecords(sessionID, [&](const TTarnexRecordID& id, const uint8_t* record) { return visit(id, record); });
      return;
    }
    TTarnexRecordID id;
    const size_t size = static_cast<size_t>(RecordSize_);
    const uint8_t* record = view.Records + static_cast<size_t>(view.First) * size;
    for (int32_t slot = view.First; slot <= view.Last; ++slot, record += size) {
      if (view.DeletedBitmap != nullptr && ((view.DeletedBitmap[slot >> 3] >> (slot & 7)) & 1) != 0) continue;
      id.PageNo = slot;
      if (!visit(id, record)) return;
    }
  }

protected:
  // The part of ReadRecord every store answers alike, before it moves from a position: any read
  // of an empty store is AfterLast; from before the first record (GoFirst) Next finds the
  // record at `first` and clears GoFirst, Prior is BeforeFirst and Current NoRecord; from after
  // the last record (GoLast) Prior finds the record at `last` and clears GoLast, Next is
  // AfterLast and Current NoRecord. copyOut(position, request) copies the record at a store
  // position into the request and answers Found. True when the request was answered here.
  template <class TCopyOut>
  bool ReadFromEnd(TNavigationRequest& request, int64_t first, int64_t last, TCopyOut&& copyOut) {
    if (RecordCount_ == 0) {
      request.Result = TNavigationResult::AfterLast;
      return true;
    }
    if (!request.GoFirst && !request.GoLast) return false;
    const bool fromStart = request.GoFirst;  // GoFirst wins when both are set
    // From an end only the step into the store finds a record.
    const TNavigationDirection inward = fromStart ? TNavigationDirection::Next : TNavigationDirection::Prior;
    if (request.Direction == inward) {
      copyOut(fromStart ? first : last, request);
      (fromStart ? request.GoFirst : request.GoLast) = false;
    } else if (request.Direction == TNavigationDirection::Current) {
      request.Result = TNavigationResult::NoRecord;
    } else {
      request.Result = fromStart ? TNavigationResult::BeforeFirst : TNavigationResult::AfterLast;
    }
    return true;
  }

  int32_t RecordSize_;       // bytes per record buffer, fixed at creation
  int64_t RecordCount_ = 0;  // live records
};
