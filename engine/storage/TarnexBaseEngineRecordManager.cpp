/*
 * Default bodies for the record-manager base: a count getter, false or empty answers for the
 * optional operations, and a VisitRecords that walks the table through ReadRecord. Each step of
 * that walk reads Next from the RecordID left in the request by the step before.
 */
#include "engine/storage/TarnexBaseEngineRecordManager.h"

#include <vector>

#include <algorithm>

int64_t TTarnexBaseRecordManager::GetRecordCount() const { return RecordCount_; }

bool TTarnexBaseRecordManager::UpdateRecord(uint8_t*, const TTarnexRecordID&, int32_t) { return false; }

bool TTarnexBaseRecordManager::DeleteRecord(TTarnexRecordID&, int32_t) { return false; }

bool TTarnexBaseRecordManager::RestoreRecord(const uint8_t*, const TTarnexRecordID&) { return false; }

void TTarnexBaseRecordManager::LoadFromStream(TTarnexStream&) {}

void TTarnexBaseRecordManager::SaveToStream(TTarnexStream&) {}

void TTarnexBaseRecordManager::LoadNextRecord(uint8_t*, int64_t&) {}

bool TTarnexBaseRecordManager::RecordBlock(TRecordBlockView&) const { return false; }

void TTarnexBaseRecordManager::VisitRecords(int32_t sessionID, const TRecordVisitor& visit) {
  // At least one byte, so buffer.data() is a usable pointer even when RecordSize_ is zero.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(RecordSize_, 1)));
  TNavigationRequest request;
  request.SessionID = sessionID;
  request.Direction = TNavigationDirection::Next;
  request.Buffer = buffer.data();
  // The first read starts before the first record. Each later read steps on from the RecordID that
  // the previous read left in the request.
  request.GoFirst = true;
  for (;;) {
    ReadRecord(request);
    // AfterLast (the end, or any read of an empty table) and every other result except Found end
    // the walk.
    if (request.Result != TNavigationResult::Found) return;
    // The visitor stops the walk by returning false.
    if (!visit(request.RecordID, buffer.data())) return;
  }
}
