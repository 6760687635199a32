// The table's search planner: the plan of one TTarnexTableData::Search, built in steps (gather
// the conditions of the call and the cursor, move comparisons with constants into key
// conditions, list the conditions, simplify the key conditions of each index, choose the access
// path by the indexes' range estimates, ready the record tests) and the test every candidate
// record must pass. TarnexBaseEngineSearchWalk.h runs a finished plan in the cursor's order.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/access/TarnexTypes.h"
#include "engine/storage/TarnexConst.h"

class TTarnexBTreeIndex;
struct TTarnexBTreeKeyColumn;
class TTarnexCursor;
class TTarnexExpression;
class TTarnexTableData;

// What the last Search of a table did: how the planner served it.
struct TTarnexSearchStatistics {
  int32_t KeyConditions = 0;       // key conditions left after simplification
  bool ProvedEmpty = false;        // the conditions contradict each other (nothing was read)
  TTarnexObjectID DrivingIndexID = InvalidObjectID;  // the index whose range was walked, -1 for a scan
  bool ScannedCursorIndex = false; // no range was chosen and the cursor's index gave the order
  int64_t RecordsRead = 0;         // records read and tested
};

// A key condition of a plan, its key built once in its index's key layout.
struct TTarnexPlannedKey {
  TTarnexScanSearchCondition Condition;  // a copy; its KeyBuffer is not owned (the caller's)
  TTarnexBTreeIndex* Index = nullptr;    // not owned: the index the condition names
  std::vector<uint8_t> Key;              // the condition's key (at least one byte)
};

// What simplification makes of an accepted key condition p and a new one q on the same index.
enum class TTarnexKeyMerge {
  KeepP,  // p alone holds both
  KeepQ,  // q alone holds both: q replaces p
  Fewer,  // the one with the fewer key fields holds both
  More,   // the one with the more key fields holds both
  Empty,  // no key satisfies both
  Both,   // both stay
  Equal,  // p becomes an equality on its key (two inclusive bounds meeting on all fields)
};

// The merge table of two key conditions in index order. tp, tq: their relations; b: p's key
// against q's over the smaller of their key field counts (< 0: p's key first); pCount, qCount:
// their key field counts. An equality and a strict bound that meet on their shared fields
// contradict each other only when the equality covers every field of the bound.
TTarnexKeyMerge MergeKeyConditions(TTarnexScanRelation tp, TTarnexScanRelation tq, int32_t b, int32_t pCount,
                                   int32_t qCount);

// Whether a key comparing c (-1, 0, 1: the record's key against the condition's, index order)
// satisfies relation.
inline bool RelationHolds(TTarnexScanRelation relation, int32_t c) {
  switch (relation) {
    case TTarnexScanRelation::Equal: return c == 0;
    case TTarnexScanRelation::Less: return c < 0;
    case TTarnexScanRelation::Greater: return c > 0;
    case TTarnexScanRelation::LessOrEqual: return c <= 0;
    case TTarnexScanRelation::GreaterOrEqual: return c >= 0;
    default: return true;
  }
}

// The access path of a plan: the key conditions that drive the walk.
struct TTarnexAccessPath {
  int32_t Start = -1;     // Keys() index of the condition the walk starts from; -1: no range
  int32_t End = -1;       // Keys() index of the other bound of a driving pair; -1: none
  int64_t Estimate = -1;  // estimated records of the cheapest range priced; -1: none priced
  int64_t Limit = 0;      // a priced range is walked only when its estimate squared is within this
};

// The plan of one search over one table for one cursor. Steps run in the order declared; each
// may be skipped by a caller that builds a plan by hand (AddKey, AddExpression). The plan
// borrows the table, the cursor and every expression; the destructor unbinds the expressions
// and puts back the comparisons MoveComparisonsToKeys took out, whatever the outcome.
class TTarnexSearchPlan {
public:
  // Neither is owned; both outlive the plan.
  TTarnexSearchPlan(TTarnexTableData& table, TTarnexCursor& cursor);
  ~TTarnexSearchPlan();  // never raises
  TTarnexSearchPlan(const TTarnexSearchPlan&) = delete;
  TTarnexSearchPlan& operator=(const TTarnexSearchPlan&) = delete;

  // --- the steps of a search, in order ---

  // 1. Gathers the extra key condition (nil: none), the extra expression (nil: none), the
  // cursor's filter expression and SQL filter, and the cursor's range bounds as key conditions
  // on its index (start: Greater when exclusive, else GreaterOrEqual; end: Less or
  // LessOrEqual). False when an expression can never be true (an equality with a text longer
  // than its field): nothing can match.
  bool Gather(TTarnexExpression* expression, const TTarnexScanSearchCondition* keyCondition);
  // 2. Moves every comparison of an indexed field with a constant out of the gathered
  // expressions into key conditions (the expression layer decides which).
  void MoveComparisonsToKeys();
  // 3. Builds the key of every gathered key condition and lists the non-empty expressions.
  // 10382 "Invalid condition number = %d, count = %d" for a key condition naming no index.
  void ListConditions();
  // 4. Merges the key conditions of each index (MergeKeyConditions, in gathering order) and
  // drops duplicates (same index, relation, field count, keys equal over it). False when no
  // record can match (no key condition is left). The key conditions keep the order of their
  // indexes' first conditions.
  bool Simplify();
  // 5. Chooses the driving conditions: a unique index's (or autoincrement-led index's)
  // equality; else the only condition when it is on the cursor's index; else the cheapest
  // condition or adjacent opposite pair by the index's range estimate, when its estimate
  // squared is within Path().Limit (the record count for a cursor with an index, else the
  // records after the cursor's position divided by 5); else none. A driving pair is ordered so
  // that its lower bound starts the walk. sessionID: the pages the estimates read.
  void ChooseAccessPath(int32_t sessionID);
  // 6. Readies the tests of the conditions that do not drive the walk (after the path is
  // chosen; a plan that chose none tests every condition).
  void PrepareTests();

  // --- building by hand ---

  // Adds a key condition with its key built from condition.KeyBuffer; false when the table has
  // no index condition.IndexID.
  bool AddKey(const TTarnexScanSearchCondition& condition);
  void AddExpression(TTarnexExpression* expression);  // not owned

  // --- the test of a record ---

  // Whether the record (RecordSize bytes) passes every condition that does not drive the walk
  // and the cursor's filter callback. id: the record's ID, for the callback's copy. keyScratch:
  // KeyScratchSize bytes the record's keys are built in.
  bool Passes(const uint8_t* record, const TTarnexRecordID& id, uint8_t* keyScratch) {
    for (const TFixedTest& t : Fixed_) {
      if ((record[t.FieldNo >> 3] >> (t.FieldNo & 7)) & 1) {
        if (!t.NullPasses) return false;
      } else {
        const int64_t v = ReadFixed(record + t.RecordOffset, t.Wide);
        if (v < t.Low || v > t.High) return false;
      }
    }
    return !Slow_ || PassesOthers(record, id, keyScratch);
  }
  // The buffer (size bytes, at least recordSize) a record of recordSize bytes is copied into,
  // with a trailer naming it, before the cursor's filter callback sees it. Not owned.
  void SetCallbackCopy(uint8_t* buffer, int32_t recordSize, int32_t size);
  // Bytes of the largest key of the plan's indexes and of cursorIndex (nil: none), at least 1.
  int32_t KeyScratchSize(const TTarnexBTreeIndex* cursorIndex) const;

  // --- the plan ---

  const std::vector<TTarnexPlannedKey>& Keys() const { return Keys_; }
  const std::vector<TTarnexExpression*>& Expressions() const { return Expressions_; }
  const TTarnexAccessPath& Path() const { return Path_; }
  // The condition the walk starts from, and the other bound of a pair (nil: none).
  const TTarnexPlannedKey* StartKey() const { return KeyAt(Path_.Start); }
  const TTarnexPlannedKey* EndKey() const { return KeyAt(Path_.End); }

private:
  // Conditions on one fixed-size integer field, as the values that pass them: a null field
  // passes when NullPasses, a value when it lies in Low..High.
  struct TFixedTest {
    int32_t RecordOffset = 0;
    int32_t FieldNo = 0;
    bool Wide = false;  // 8 bytes, else 4
    bool NullPasses = true;
    int64_t Low = std::numeric_limits<int64_t>::min();
    int64_t High = std::numeric_limits<int64_t>::max();
  };

  const TTarnexPlannedKey* KeyAt(int32_t i) const {
    return i >= 0 && i < static_cast<int32_t>(Keys_.size()) ? &Keys_[static_cast<size_t>(i)] : nullptr;
  }
  // Simplify: the conditions of index id merged (the conditions taken from Keys_).
  bool MergeIndexConditions(TTarnexObjectID id, std::vector<TTarnexPlannedKey>& accepted);
  // ChooseAccessPath, rule by rule: an equality on a unique or autoincrement-led index (-1:
  // none); the largest squared estimate a range may have; the cheapest range priced.
  int32_t UniqueEquality() const;
  int64_t RangeLimit(int32_t sessionID) const;
  void PriceRanges(int32_t sessionID);
  // Passes past the tests on fixed-size fields.
  bool PassesOthers(const uint8_t* record, const TTarnexRecordID& id, uint8_t* keyScratch);
  // Whether the record passes the key conditions tested on their keys.
  bool PassesKeyTests(const uint8_t* record, uint8_t* keyScratch) const;
  // Adds condition k on key column c (its only compared column) to the test of c's field.
  void AddFixedTest(const TTarnexBTreeKeyColumn& c, const TTarnexPlannedKey& k);
  static int64_t ReadFixed(const uint8_t* p, bool wide) {
    if (wide) {
      int64_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }

  TTarnexTableData& Table_;                  // not owned
  TTarnexCursor& Cursor_;                    // not owned
  TTarnexScanSearchConditionArray Gathered_;  // the conditions gathered (step 1) and moved (step 2)
  TTarnexIndexConditionUndoList Moved_;      // the comparisons moved, put back by the destructor
  std::vector<TTarnexPlannedKey> Keys_;      // the key conditions
  std::vector<TTarnexExpression*> Expressions_;  // not owned: the expression conditions
  TTarnexAccessPath Path_;
  bool Prepared_ = false;                    // PrepareTests ran: Fixed_ and Generic_ hold the tests
  bool Slow_ = true;                         // something besides Fixed_ is tested
  std::vector<TFixedTest> Fixed_;            // conditions tested on the record's field
  std::vector<int32_t> Generic_;             // the other non-driving conditions (Keys_ indexes)
  std::vector<const TTarnexBTreeKeyColumn*> GenericText_;  // per Generic_ entry: its one narrow text
                                                           // column, compared in place; else nil
  const uint8_t* Bound_ = nullptr;           // not owned: the record the expressions are bound to
  uint8_t* CallbackCopy_ = nullptr;          // not owned: see SetCallbackCopy
  int32_t CallbackRecordSize_ = 0;
  int32_t CallbackCopySize_ = 0;
};

// Writes the cursor trailer after a record of recordSize bytes in a buffer of size bytes: the
// record's ID and the flag of a current record (0); a buffer too short for it gets zeros.
void WriteCallbackTrailer(uint8_t* buffer, int32_t recordSize, int32_t size, const TTarnexRecordID& id);

// 10386 "Cannot find record position in index %d, RecordID = %d %d".
[[noreturn]] void RaiseNoIndexPosition(TTarnexObjectID indexID, const TTarnexRecordID& id);
