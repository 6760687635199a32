// Runs a finished search plan (TarnexBaseEngineSearch.h) in the cursor's order: one strategy per
// pair of access path and cursor order. A single-result search answers the first passing record
// in the cursor's order (RecordID order in table order, the index's order otherwise); a
// collecting search appends every passing record to a record set in that order.
#pragma once

#include <cstdint>

#include "engine/storage/TarnexBaseEngineSearch.h"

class TTarnexBaseRecordManager;
class TTarnexBTreeIndex;
class TTarnexRecordBitmap;

class TTarnexSearchWalk {
public:
  // plan: prepared (PrepareTests ran). cursorIndex: the index ordering the cursor, nil in table
  // order. work: RecordSize bytes the records of an index walk are read into. keyScratch:
  // plan.KeyScratchSize(cursorIndex) bytes. statistics: RecordsRead and ScannedCursorIndex are
  // added to. None is owned; all outlive the walk.
  TTarnexSearchWalk(TTarnexTableData& table, TTarnexSearchPlan& plan, TTarnexBTreeIndex* cursorIndex,
                    int32_t sessionID, uint8_t* work, uint8_t* keyScratch, TTarnexSearchStatistics& statistics);
  TTarnexSearchWalk(const TTarnexSearchWalk&) = delete;
  TTarnexSearchWalk& operator=(const TTarnexSearchWalk&) = delete;

  // Runs the plan. Without recordSet: true and recordID (OUT) the first passing record in the
  // cursor's order. With recordSet: every passing record appended in the cursor's order; true
  // when one passed. A record passing that the cursor's index cannot place raises 10386.
  bool Run(TTarnexRecordBitmap* recordSet, TTarnexRecordID& recordID);

private:
  // --- no driving range ---
  // The cursor's index walked whole; the first passing record.
  bool FirstInCursorIndexOrder(TTarnexRecordID& recordID);
  // The stored records scanned, the passing ones put in the cursor's index order: a few sorted
  // by their keys (key, then RecordID, as the index orders its entries), more marked and
  // collected by walking the index's entries. No record is read twice.
  bool CollectScanInCursorIndexOrder(TTarnexRecordBitmap& recordSet);
  // The stored records scanned in table order (RecordID order).
  bool ScanInTableOrder(TTarnexRecordBitmap* recordSet, TTarnexRecordID& recordID);

  // --- a driving range ---
  // The range is on the cursor's index: the walk is already in the cursor's order.
  bool WalkRangeInCursorIndexOrder(TTarnexRecordBitmap* recordSet, TTarnexRecordID& recordID);
  // The cursor is in table order: the smallest RecordID, or the set sorted by RecordID.
  bool WalkRangeIntoTableOrder(TTarnexRecordBitmap* recordSet, TTarnexRecordID& recordID);
  // Another index drives: each passing record is placed in the cursor's index.
  bool WalkRangeIntoCursorIndexOrder(TTarnexRecordBitmap* recordSet, TTarnexRecordID& recordID);

  // Walks index from start to end (nil: that end of the index) in index order, calling
  // visit(id) for each passing record read into work_; visit returns false to stop.
  template <class TVisit>
  void WalkIndex(TTarnexBTreeIndex& index, const TTarnexScanSearchCondition* start,
                 const TTarnexScanSearchCondition* end, TVisit&& visit);
  // The driving range of the plan walked with visit.
  template <class TVisit>
  void WalkDrivingRange(TVisit&& visit);
  // Sorts a set filled in another order by RecordID (the table's order).
  void SortByRecordID(TTarnexRecordBitmap& recordSet);

  TTarnexTableData& Table_;            // not owned
  TTarnexBaseRecordManager& Records_;  // not owned: the table's record manager
  TTarnexSearchPlan& Plan_;            // not owned
  TTarnexBTreeIndex* CursorIndex_;     // not owned; nil in table order
  int32_t SessionID_;
  uint8_t* Work_;                      // not owned: RecordSize bytes
  uint8_t* KeyScratch_;                // not owned
  TTarnexSearchStatistics& Statistics_;  // not owned
};
