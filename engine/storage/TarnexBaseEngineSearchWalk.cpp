/*
 * Runs a prepared search plan over one table and hands back the passing records in the cursor's
 * order. Run picks one of six strategies by two facts: whether the plan has a driving key range,
 * and whether the cursor has an index (and whether that index is the one that drives). Records
 * come either from the record manager's walk of stored records or from an index range walk read
 * into Work_. Each is tested by Plan_.Passes and then given to a visitor lambda, which either
 * stops at the first match or appends to the record set. Results that arrive in the wrong order
 * are put right afterwards, by key sort, bit marks, RecordID sort or cursor-index paths.
 */
#include "engine/storage/TarnexBaseEngineSearchWalk.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "engine/access/TarnexBTree.h"
#include "engine/storage/TarnexBaseEngine.h"

namespace {

// Walks the stored records with `visit` inlined, in a function of its own: the walk's loop gets
// the registers to itself instead of sharing them with the whole search.
template <class TVisit>
[[gnu::noinline]] void WalkStoredRecords(TTarnexBaseRecordManager& records, int32_t sessionID, TVisit&& visit) {
  records.ForEachRecord(sessionID, visit);
}

// A count kept apart from its total (added when the walk ends, even by an error) so that a
// walk's loop holds it in a register.
struct TCounted {
  int64_t& Total;
  int64_t Visited = 0;
  ~TCounted() { Total += Visited; }
};

// The passing records of a scan, to be put in the order of the cursor's index: while they are
// few, their IDs and keys (for a sort as the index orders its entries: key, then RecordID); past
// SortLimit, only a mark per RecordID number (for a walk of the index's entries).
class TPassingRecords {
public:
  // ref.KeySize is raised to at least 1 so every sorted entry has its own key slot. With 1600
  // records, SortLimit_ is 100: the 101st passing record ends sorting.
  TPassingRecords(TTarnexTableData& table, const TTarnexBTreeKeyRef& ref)
      : Table_(table), Ref_(ref), KeySize_(static_cast<size_t>(std::max(ref.KeySize, 1))),
        SortLimit_(table.GetRecordCount() / 16) {}

  void Add(const TTarnexRecordID& id, const uint8_t* record) {
    const uint64_t n = static_cast<uint64_t>(Table_.RecordIDToInt64(id));
    // The mark array grows to twice the words needed. For n = 200 (word 3) it becomes 8 words, 512
    // bits, so growth is amortized.
    if (n / 64 >= Marks_.size()) Marks_.resize(static_cast<size_t>(n / 64 + 1) * 2, 0);
    Marks_[n / 64] |= uint64_t{1} << (n % 64);
    ++Marked_;
    // Marks are set even while sorting, so switching to marking needs no rescan. The swaps free
    // the memory held for sorting.
    if (Sorting_ && Marked_ > SortLimit_) {
      Sorting_ = false;
      std::vector<TTarnexRecordID>().swap(IDs_);
      std::vector<uint8_t>().swap(Keys_);
    }
    if (Sorting_) {
      IDs_.push_back(id);
      Keys_.resize(Keys_.size() + KeySize_);
      // The key goes into the slot just appended, so key i always sits at i * KeySize_, beside
      // IDs_[i].
      Ref_.MakeKey(record, Keys_.data() + Keys_.size() - KeySize_);
    }
  }
  bool Empty() const { return Marked_ == 0; }

  // Appends the records to recordSet in index's order.
  void AppendInIndexOrder(TTarnexRecordBitmap& recordSet, TTarnexBTreeIndex& index, int32_t sessionID) {
    if (Sorting_) AppendSortedByKey(recordSet);
    else AppendMarked(recordSet, index, sessionID);
  }

private:
  // A permutation of indexes is sorted, not the keys themselves. Ties on the key fall back to the
  // RecordID number, as the index orders equal keys.
  void AppendSortedByKey(TTarnexRecordBitmap& recordSet) {
    std::vector<int32_t> order(IDs_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
    const int32_t columns = Ref_.ColumnCount();
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      const int32_t c = Ref_.CompareKeys(Keys_.data() + static_cast<size_t>(a) * KeySize_,
                                         Keys_.data() + static_cast<size_t>(b) * KeySize_, columns);
      if (c != 0) return c < 0;
      return IDs_[static_cast<size_t>(a)].AsNumber() < IDs_[static_cast<size_t>(b)].AsNumber();
    });
    for (int32_t i : order) recordSet.Append(IDs_[static_cast<size_t>(i)]);
  }
  void AppendMarked(TTarnexRecordBitmap& recordSet, TTarnexBTreeIndex& index, int32_t sessionID) {
    // The count of marks still to find. The index walk stops as soon as all of them have been
    // appended, so the rest of the index is not visited.
    int64_t left = Marked_;
    index.VisitRecordIDs(sessionID, [&](const TTarnexRecordID& id) {
      const uint64_t n = static_cast<uint64_t>(Table_.RecordIDToInt64(id));
      // A number past the end of Marks_ was never marked.
      if (n / 64 < Marks_.size() && (Marks_[n / 64] & (uint64_t{1} << (n % 64))) != 0) {
        recordSet.Append(id);
        --left;
      }
      return left > 0;
    });
  }

  TTarnexTableData& Table_;
  const TTarnexBTreeKeyRef& Ref_;  // the cursor index's key layout
  size_t KeySize_;
  int64_t SortLimit_;              // more passing records than this are marked, not sorted
  bool Sorting_ = true;
  std::vector<TTarnexRecordID> IDs_;  // while sorting: the passing records
  std::vector<uint8_t> Keys_;         // while sorting: their keys, KeySize_ bytes each
  std::vector<uint64_t> Marks_;       // a bit per RecordID number
  int64_t Marked_ = 0;
};

}  // namespace

TTarnexSearchWalk::TTarnexSearchWalk(TTarnexTableData& table, TTarnexSearchPlan& plan, TTarnexBTreeIndex* cursorIndex,
                                     int32_t sessionID, uint8_t* work, uint8_t* keyScratch,
                                     TTarnexSearchStatistics& statistics)
    : Table_(table), Records_(*table.RecordManager()), Plan_(plan), CursorIndex_(cursorIndex), SessionID_(sessionID),
      Work_(work), KeyScratch_(keyScratch), Statistics_(statistics) {}

bool TTarnexSearchWalk::Run(TTarnexRecordBitmap* recordSet, TTarnexRecordID& recordID) {
  const TTarnexPlannedKey* driver = Plan_.StartKey();
  if (driver == nullptr) {
    // No driving range and no cursor index: a plain scan, whose order is already the cursor's.
    if (CursorIndex_ == nullptr) return ScanInTableOrder(recordSet, recordID);
    Statistics_.ScannedCursorIndex = true;
    // A collecting search scans the stored records and reorders the passing ones afterwards. A
    // single-result search walks the cursor's index from its start, so the first record that
    // passes is the answer.
    return recordSet != nullptr ? CollectScanInCursorIndexOrder(*recordSet) : FirstInCursorIndexOrder(recordID);
  }
  // The driving range is on the cursor's index, so its records already come in the cursor's order.
  if (driver->Index == CursorIndex_) return WalkRangeInCursorIndexOrder(recordSet, recordID);
  if (CursorIndex_ == nullptr) return WalkRangeIntoTableOrder(recordSet, recordID);
  return WalkRangeIntoCursorIndexOrder(recordSet, recordID);
}

template <class TVisit>
void TTarnexSearchWalk::WalkIndex(TTarnexBTreeIndex& index, const TTarnexScanSearchCondition* start,
                                  const TTarnexScanSearchCondition* end, TVisit&& visit) {
  std::unique_ptr<TTarnexScanPosition> position = index.CreateScanPosition();
  TTarnexRecordID id;
  TNavigationRequest read;
  read.SessionID = SessionID_;
  read.Direction = TNavigationDirection::Current;
  read.Buffer = Work_;
  // The first call (true) opens the range without a record buffer; the calls in the loop pass
  // Work_. The loop ends when ScanRange returns false.
  bool more = index.ScanRange(SessionID_, true, position.get(), id, nullptr, end, start, true);
  while (more) {
    read.RecordID = id;
    Records_.ReadRecord(read);
    // Every record read counts in RecordsRead, including those not found or failing the test.
    ++Statistics_.RecordsRead;
    // A record not Found is skipped without calling visit.
    if (read.Result == TNavigationResult::Found && Plan_.Passes(Work_, id, KeyScratch_))
      if (!visit(id)) break;
    more = index.ScanRange(SessionID_, false, position.get(), id, Work_, end, start, true);
  }
}

template <class TVisit>
void TTarnexSearchWalk::WalkDrivingRange(TVisit&& visit) {
  const TTarnexPlannedKey& start = *Plan_.StartKey();
  const TTarnexPlannedKey* end = Plan_.EndKey();
  WalkIndex(*start.Index, &start.Condition, end != nullptr ? &end->Condition : nullptr, visit);
}

bool TTarnexSearchWalk::FirstInCursorIndexOrder(TTarnexRecordID& recordID) {
  bool found = false;
  // No bounds: the whole index is walked, and the lambda stops it at the first passing record.
  WalkIndex(*CursorIndex_, nullptr, nullptr, [&](const TTarnexRecordID& id) {
    found = true;
    recordID = id;
    return false;
  });
  return found;
}

bool TTarnexSearchWalk::CollectScanInCursorIndexOrder(TTarnexRecordBitmap& recordSet) {
  TPassingRecords passing(Table_, CursorIndex_->KeyRef());
  {
    // The block's end runs TCounted's destructor, so RecordsRead holds the scan's count before the
    // passing records are ordered.
    TCounted counted{Statistics_.RecordsRead};
    int64_t& visited = counted.Visited;
    WalkStoredRecords(Records_, SessionID_, [&](const TTarnexRecordID& id, const uint8_t* record) {
      ++visited;
      if (Plan_.Passes(record, id, KeyScratch_)) passing.Add(id, record);
      return true;
    });
  }
  // With nothing passing, recordSet is left as it was.
  if (passing.Empty()) return false;
  passing.AppendInIndexOrder(recordSet, *CursorIndex_, SessionID_);
  return true;
}

bool TTarnexSearchWalk::ScanInTableOrder(TTarnexRecordBitmap* recordSet, TTarnexRecordID& recordID) {
  // Table order is RecordID order.
  bool found = false;
  TCounted counted{Statistics_.RecordsRead};
  int64_t& visited = counted.Visited;
  WalkStoredRecords(Records_, SessionID_, [&](const TTarnexRecordID& id, const uint8_t* record) {
    ++visited;
    if (!Plan_.Passes(record, id, KeyScratch_)) return true;
    found = true;
    // In table order the first passing record has the smallest RecordID, so a single-result search
    // stops here.
    if (recordSet == nullptr) {
      recordID = id;
      return false;
    }
    recordSet->Append(id);
    return true;
  });
  return found;
}

bool TTarnexSearchWalk::WalkRangeInCursorIndexOrder(TTarnexRecordBitmap* recordSet, TTarnexRecordID& recordID) {
  bool found = false;
  WalkDrivingRange([&](const TTarnexRecordID& id) {
    found = true;
    if (recordSet != nullptr) {
      recordSet->Append(id);
      return true;
    }
    recordID = id;
    return false;
  });
  return found;
}

bool TTarnexSearchWalk::WalkRangeIntoTableOrder(TTarnexRecordBitmap* recordSet, TTarnexRecordID& recordID) {
  bool found = false;
  WalkDrivingRange([&](const TTarnexRecordID& id) {
    if (recordSet != nullptr) {
      recordSet->Append(id);
    } else if (!found || Table_.CompareRecordIDs(id, recordID) < 0) {
      recordID = id;
    }
    found = true;
    return true;
  });
  // Sorting is skipped when the set already reports itself sorted.
  if (recordSet != nullptr && found && !recordSet->IDs().Sorted()) SortByRecordID(*recordSet);
  return found;
}

void TTarnexSearchWalk::SortByRecordID(TTarnexRecordBitmap& recordSet) {
  // Sorted by their numbers, which follow the table's RecordID order.
  const int32_t count = recordSet.Count();
  std::vector<int64_t> numbers(static_cast<size_t>(count));
  // IDs become their numbers, are sorted, and are written back over the same items; the set is
  // then marked sorted.
  for (int32_t i = 0; i < count; ++i) numbers[static_cast<size_t>(i)] = Table_.RecordIDToInt64(recordSet.IDs().Item(i));
  std::sort(numbers.begin(), numbers.end());
  for (int32_t i = 0; i < count; ++i) recordSet.IDs().SetItem(i, Table_.Int64ToRecordID(numbers[static_cast<size_t>(i)]));
  recordSet.IDs().SetSorted(true);
}

bool TTarnexSearchWalk::WalkRangeIntoCursorIndexOrder(TTarnexRecordBitmap* recordSet, TTarnexRecordID& recordID) {
  struct TPlaced {
    std::unique_ptr<TTarnexKeyPath> Path;  // the record's entry in the cursor's index
    TTarnexRecordID ID;
  };
  std::vector<TPlaced> placed;
  TPlaced best;
  bool found = false;
  WalkDrivingRange([&](const TTarnexRecordID& id) {
    auto path = CursorIndex_->CreatePath();
    // Each passing record must have an entry in the cursor's index; when it has none, 10386 is
    // raised and the walk ends.
    if (!CursorIndex_->LocateEntry(SessionID_, id, *path, Work_)) RaiseNoIndexPosition(CursorIndex_->IndexDef().ObjectID, id);
    if (recordSet != nullptr) {
      // A collecting search keeps every path to sort once the range is done, which holds one path
      // per passing record.
      placed.push_back({std::move(path), id});
    } else if (!found || CursorIndex_->ComparePaths(path.get(), best.Path.get()) < 0) {
      best.Path = std::move(path);
      best.ID = id;
    }
    found = true;
    return true;
  });
  if (!found) return false;
  if (recordSet == nullptr) {
    recordID = best.ID;
    return true;
  }
  // ComparePaths orders the entries as the cursor's index does, so the set is appended in the
  // cursor's order.
  std::sort(placed.begin(), placed.end(), [&](const TPlaced& a, const TPlaced& b) {
    return CursorIndex_->ComparePaths(a.Path.get(), b.Path.get()) < 0;
  });
  for (const TPlaced& p : placed) recordSet->Append(p.ID);
  return true;
}
