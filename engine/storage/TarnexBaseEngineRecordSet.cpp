// The record sets of filtered cursors: building one with a collecting Search, the test of one
// record against a cursor's view, and keeping a set current through the cursor's own inserts,
// updates and deletes (the sets of the table's other cursors are emptied by them).
#include "engine/storage/TarnexBaseEngineRecordSet.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/access/TarnexBTree.h"
#include "engine/sql/TarnexExpressions.h"
#include "engine/storage/TarnexBaseEngineSearch.h"
#include "engine/storage/TarnexMemory.h"

namespace {

// The session given to index and record reads; a null cursor gives -2.
int32_t SearchSessionID(const TTarnexCursor* cursor) { return cursor != nullptr ? cursor->SessionIDForPages() : -2; }

}  // namespace

void TTarnexRecordSetKeeper::Build(TTarnexCursor* cursor) {
  // Created only when missing; a later build resets and refills the same set.
  if (cursor->RecordSet == nullptr)
    cursor->RecordSet =
        std::unique_ptr<TTarnexRecordBitmap, TTarnexRecordBitmapDeleter>(new TTarnexRecordBitmap(&Table_));
  const int64_t count = Table_.GetRecordCount();
  // Reset gets a tenth of the record count, capped to the int32 range; for example, 25,000 records
  // pass 2,500.
  cursor->RecordSet->Reset(static_cast<int32_t>(std::min<int64_t>(count / 10, INT32_MAX)));
  cursor->RecordSet->SetOrdered(cursor->HasIndex());
  if (count > 0) {
    // Search runs the cursor from BOF through a scratch block standing in for its record buffer.
    // The scratch block holds at least either size, so the cursor's own record is not overwritten.
    TTarnexScopedBlock scratch(std::max(Table_.RecordSize(), cursor->RecordBufferSize));
    uint8_t* own = cursor->RecordBuffer;
    const TTarnexRecordID position = cursor->RecordID;
    const bool bof = cursor->Bof, eof = cursor->Eof;
    cursor->RecordBuffer = scratch.Data();
    cursor->SetBOF();
    // Puts back the saved buffer, RecordID and BOF/EOF flags in its destructor, so the cursor
    // keeps its position even when Search throws.
    struct TRestore {
      TTarnexCursor* Cursor;
      uint8_t* Buffer;
      TTarnexRecordID ID;
      bool Bof, Eof;
      ~TRestore() {
        Cursor->RecordBuffer = Buffer;
        Cursor->RecordID = ID;
        Cursor->Bof = Bof;
        Cursor->Eof = Eof;
      }
    } restore{cursor, own, position, bof, eof};
    TTarnexRecordID first;
    Table_.Search(cursor, nullptr, cursor->RecordSet.get(), nullptr, first);
  }
  // Runs whether or not a search ran, so an empty table gives an active, empty set.
  cursor->RecordSet->SetActive(true);
}

bool TTarnexRecordSetKeeper::Passes(TTarnexCursor* cursor, const uint8_t* buffer, const TTarnexRecordID* id) {
  // The range is tested only when the cursor has one and an index is found for it.
  if (cursor->HasRange()) {
    TTarnexBTreeIndex* index = Table_.CursorIndex(cursor);
    if (index != nullptr) {
      const TTarnexBTreeKeyRef& ref = index->KeyRef();
      // At least one byte each, for a key size of zero.
      TTarnexScopedBlock key(std::max(ref.KeySize, 1)), bound(std::max(ref.KeySize, 1));
      ref.MakeKey(buffer, key.Data());
      if (cursor->RangeStart != nullptr) {
        ref.MakeKey(cursor->RangeStart, bound.Data());
        // Compares only the first RangeStartFieldCount key fields. An exclusive start also rejects
        // an equal key (c == 0); an inclusive start rejects only smaller keys.
        const int32_t c = ref.CompareKeys(key.Data(), bound.Data(), cursor->RangeStartFieldCount);
        if (cursor->RangeStartExclusive ? c <= 0 : c < 0) return false;
      }
      if (cursor->RangeEnd != nullptr) {
        ref.MakeKey(cursor->RangeEnd, bound.Data());
        const int32_t c = ref.CompareKeys(key.Data(), bound.Data(), cursor->RangeEndFieldCount);
        // The same rule at the top: an exclusive end rejects equal keys, an inclusive end only
        // larger ones.
        if (cursor->RangeEndExclusive ? c >= 0 : c > 0) return false;
      }
    }
  }
  // The cursor's own filter expression and the SQL filter must both hold; a null or empty one is
  // skipped.
  for (TTarnexExpression* e : {cursor->FilterExpression.get(), cursor->SQLFilter}) {
    if (e == nullptr || e->IsEmpty()) continue;
    e->SetRecordBuffer(buffer);
    bool ok;
    // The record buffer is detached again whether IsTrue returns or throws, so the expression
    // keeps no pointer to a scratch or stored image.
    try {
      ok = e->IsTrue();
    } catch (...) {
      e->SetRecordBuffer(nullptr);
      throw;
    }
    e->SetRecordBuffer(nullptr);
    if (!ok) return false;
  }
  // With no callback, passing the range and the filters is enough.
  if (!cursor->FilterCallback) return true;
  // The cursor's own buffer already has the full layout and is handed over as it is.
  if (buffer == cursor->RecordBuffer) return cursor->FilterCallback(*cursor, buffer);
  // A stored image of RecordSize bytes: the owner's filter reads a whole cursor record buffer.
  const int32_t size = std::max(Table_.RecordSize(), cursor->RecordBufferSize);
  TTarnexScopedBlock copy(size);
  std::memcpy(copy.Data(), buffer, static_cast<size_t>(Table_.RecordSize()));
  WriteCallbackTrailer(copy.Data(), Table_.RecordSize(), size, id != nullptr ? *id : TTarnexRecordID{});
  return cursor->FilterCallback(*cursor, copy.Data());
}

void TTarnexRecordSetKeeper::InvalidateOthers(const TTarnexCursor* cursor) {
  // Only active sets of other cursors are emptied; the calling cursor's set is left alone.
  for (TTarnexCursor* other : Table_.Cursors())
    if (other != cursor && other->RecordSet != nullptr && other->RecordSet->Active()) other->RecordSet->Invalidate();
}

void TTarnexRecordSetKeeper::PlaceInSet(TTarnexCursor* cursor, const TTarnexRecordID& id, const uint8_t* buffer) {
  TTarnexRecordBitmap& set = *cursor->RecordSet;
  TTarnexBTreeIndex* index = Table_.CursorIndex(cursor);
  // Without an index the new ID goes at the end of the set.
  if (index == nullptr) {
    set.Append(id);
    return;
  }
  // The next passing record in index order after the new one: the new ID goes before it.
  const int32_t sessionID = SearchSessionID(cursor);
  TTarnexKeyPath path;
  // The new record must have an entry in the index; without one RaiseNoIndexPosition is called.
  if (!index->LocateEntry(sessionID, id, path, buffer)) RaiseNoIndexPosition(cursor->IndexID, id);
  TTarnexScopedBlock scratch(Table_.RecordSize());
  TNavigationRequest read;
  read.SessionID = sessionID;
  read.Direction = TNavigationDirection::Current;
  read.Buffer = scratch.Data();
  // Walks the index entries after the new one, reading and testing each one. The first passing
  // entry that is already in the set gives the place. For example, with set [A, C] and new B
  // before C in the index, B goes in at C's place, giving [A, B, C].
  while (index->Next(sessionID, path)) {
    read.RecordID = index->PathRecordID(sessionID, path);
    Table_.RecordManager()->ReadRecord(read);
    if (read.Result != TNavigationResult::Found || !Passes(cursor, scratch.Data(), &read.RecordID)) continue;
    const int32_t at = set.IDs().Find(read.RecordID);
    if (at >= 0) {
      set.IDs().Insert(at, id);
      // After a positional insert the IDs need not be in sorted ID order.
      set.IDs().SetSorted(false);
      return;
    }
  }
  // No later member in the view, so the new ID goes last.
  set.Append(id);
}

void TTarnexRecordSetKeeper::MoveToNeighbour(TTarnexCursor* cursor, const TTarnexRecordID& id,
                                                const uint8_t* buffer) {
  // The record the cursor stands on left (or never entered) its view: it moves to the first
  // record of the view that follows it in the cursor's order, else to the last one.
  TTarnexRecordBitmap& set = *cursor->RecordSet;
  if (set.Count() == 0) {
    cursor->SetBOF();
    return;
  }
  // The fallback is the last member: IDAt(Count()) is the last one.
  TTarnexRecordID next = set.IDAt(set.Count());
  bool haveNext = false;
  if (TTarnexBTreeIndex* index = Table_.CursorIndex(cursor)) {
    const int32_t sessionID = SearchSessionID(cursor);
    TTarnexKeyPath path;
    // When the record has no index entry, no successor is searched and the cursor goes to the last
    // member.
    if (index->LocateEntry(sessionID, id, path, buffer))
      while (!haveNext && index->Next(sessionID, path)) {
        const TTarnexRecordID candidate = index->PathRecordID(sessionID, path);
        // Index entries that are not in the set are skipped.
        if (set.Contains(candidate)) {
          next = candidate;
          haveNext = true;
        }
      }
  } else {
    // Without an index, the first member in set order whose ID compares greater than id is taken.
    for (int32_t i = 0; i < set.Count() && !haveNext; ++i) {
      const TTarnexRecordID candidate = set.IDs().Item(i);
      if (Table_.CompareRecordIDs(candidate, id) > 0) {
        next = candidate;
        haveNext = true;
      }
    }
  }
  PlaceCursorOn(cursor, next);
}

void TTarnexRecordSetKeeper::PlaceCursorOn(TTarnexCursor* cursor, const TTarnexRecordID& id) {
  cursor->RecordID = id;
  cursor->Bof = false;
  cursor->Eof = false;
  // Direction is left at Current, so the record at id itself is read into the cursor's buffer.
  TNavigationRequest read;
  read.SessionID = SearchSessionID(cursor);
  read.RecordID = id;
  read.Buffer = cursor->RecordBuffer;
  Table_.RecordManager()->ReadRecord(read);
}

void TTarnexRecordSetKeeper::Inserted(TTarnexCursor* cursor) {
  if (cursor == nullptr) return;
  // Other cursors are emptied before this cursor's set is checked, so they are emptied even when
  // this cursor has no active set.
  InvalidateOthers(cursor);
  if (cursor->RecordSet == nullptr || !cursor->RecordSet->Active()) return;
  const TTarnexRecordID id = cursor->RecordID;
  TTarnexScopedBlock stored(Table_.RecordSize());
  // When the stored image cannot be read, the set is left as it is.
  if (!Table_.ReadStoredRecord(SearchSessionID(cursor), id, stored.Data())) return;
  // A new record outside the view is not added; the cursor moves off it to a neighbour.
  if (Passes(cursor, stored.Data(), &id)) PlaceInSet(cursor, id, stored.Data());
  else MoveToNeighbour(cursor, id, stored.Data());
}

void TTarnexRecordSetKeeper::Updated(TTarnexCursor* cursor, bool orderKeyChanged) {
  if (cursor == nullptr) return;
  InvalidateOthers(cursor);
  if (cursor->RecordSet == nullptr || !cursor->RecordSet->Active()) return;
  TTarnexRecordBitmap& set = *cursor->RecordSet;
  const TTarnexRecordID id = cursor->RecordID;
  TTarnexScopedBlock stored(Table_.RecordSize());
  if (!Table_.ReadStoredRecord(SearchSessionID(cursor), id, stored.Data())) return;
  const bool member = set.Contains(id);
  if (!Passes(cursor, stored.Data(), &id)) {
    if (!member) return;
    // Moves on: the next record of the view, else the prior one.
    const int64_t place = set.RecNoOf(id);
    set.Remove(id);
    if (set.Count() == 0) {
      cursor->SetBOF();
      return;
    }
    PlaceCursorOn(cursor, set.IDAt(std::min<int64_t>(place, set.Count())));
    return;
  }
  // Still passing with its order key unchanged, the record keeps its place.
  if (member && !orderKeyChanged) return;
  // Otherwise it is removed if present and placed again in order; a record that newly passes is
  // added.
  if (member) set.Remove(id);
  PlaceInSet(cursor, id, stored.Data());
}

void TTarnexRecordSetKeeper::Deleted(TTarnexCursor* cursor, const TTarnexRecordID& id) {
  if (cursor == nullptr) return;
  InvalidateOthers(cursor);
  if (cursor->RecordSet == nullptr || !cursor->RecordSet->Active()) return;
  // Only the ID is dropped; the cursor's position is not changed here.
  if (cursor->RecordSet->Contains(id)) cursor->RecordSet->Remove(id);
}
