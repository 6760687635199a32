// The table's search planner and the upkeep of cursors' record sets: gathering a cursor's
// conditions, moving comparisons into key conditions, simplifying them, choosing between an
// index range and a scan, and running the walk; LocateRecord, FindKey and FindIndexForFields.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "engine/access/TarnexBTree.h"
#include "engine/access/TarnexTypes.h"
#include "engine/access/TarnexTypesRoutines.h"
#include "engine/sql/TarnexExpressions.h"
#include "engine/storage/TarnexBaseEngine.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexMemory.h"
#include "platform/rtl/Collation.h"

namespace {

// The cursor trailer after a record of recordSize bytes in a buffer of size bytes: the
// record's ID and the flag of a current record (0).
void WriteCallbackTrailer(uint8_t* buffer, int32_t recordSize, int32_t size, const TTarnexRecordID& id) {
  if (size < recordSize + TTarnexRecordID::Size + 1) {
    if (size > recordSize) std::memset(buffer + recordSize, 0, static_cast<size_t>(size - recordSize));
    return;
  }
  id.WriteTo(buffer + recordSize);
  std::memset(buffer + recordSize + TTarnexRecordID::Size, 0,
              static_cast<size_t>(size - recordSize - TTarnexRecordID::Size));
}

int32_t SearchSessionID(const TTarnexCursor* cursor) { return cursor != nullptr ? cursor->SessionIDForPages() : -2; }


// Whether a record's key, compared with a condition key (c = record key against condition key
// in index order), satisfies the condition's relation.
bool RelationHolds(TTarnexScanRelation relation, int32_t c) {
  switch (relation) {
    case TTarnexScanRelation::Equal: return c == 0;
    case TTarnexScanRelation::Less: return c < 0;
    case TTarnexScanRelation::Greater: return c > 0;
    case TTarnexScanRelation::LessOrEqual: return c <= 0;
    case TTarnexScanRelation::GreaterOrEqual: return c >= 0;
    default: return true;
  }
}

// What the simplification does with an accepted condition p and a new one q of the same index.
enum class TCombine { KeepP, KeepQ, Few, Many, Empty, Both, Equal };

// The combination table. b: p's key against q's over the shorter key field count; pCount,
// qCount: their key field counts.
TCombine Combine(TTarnexScanRelation tp, TTarnexScanRelation tq, int32_t b, int32_t pCount, int32_t qCount) {
  using R = TTarnexScanRelation;
  const int32_t n = std::min(pCount, qCount);
  const int32_t N = std::max(pCount, qCount);
  const TCombine pIfFull = pCount == N ? TCombine::KeepP : TCombine::Both;
  const TCombine qIfFull = qCount == N ? TCombine::KeepQ : TCombine::Both;
  switch (tp) {
    case R::Equal:
      switch (tq) {
        case R::Equal: return b == 0 ? TCombine::Many : TCombine::Empty;
        case R::Less: return b < 0 ? TCombine::KeepP : TCombine::Empty;
        case R::Greater: return b > 0 ? TCombine::KeepP : TCombine::Empty;
        case R::LessOrEqual: return b > 0 ? TCombine::Empty : b < 0 ? TCombine::KeepP : pIfFull;
        case R::GreaterOrEqual: return b < 0 ? TCombine::Empty : b > 0 ? TCombine::KeepP : pIfFull;
        default: break;
      }
      break;
    case R::Less:
      switch (tq) {
        case R::Equal: return b > 0 ? TCombine::KeepQ : TCombine::Empty;
        case R::Less: return b < 0 ? TCombine::KeepP : b == 0 ? TCombine::Few : TCombine::KeepQ;
        case R::Greater: return b > 0 ? TCombine::Both : TCombine::Empty;
        case R::LessOrEqual: return b <= 0 ? TCombine::KeepP : TCombine::KeepQ;
        case R::GreaterOrEqual:
          if (b < 0) return TCombine::Empty;
          if (b == 0) return pCount == n ? TCombine::Empty : TCombine::Both;
          return TCombine::Both;
        default: break;
      }
      break;
    case R::Greater:
      switch (tq) {
        case R::Equal: return b < 0 ? TCombine::KeepQ : TCombine::Empty;
        case R::Less: return b < 0 ? TCombine::Both : TCombine::Empty;
        case R::Greater: return b > 0 ? TCombine::KeepP : b == 0 ? TCombine::Few : TCombine::KeepQ;
        case R::LessOrEqual:
          if (b > 0) return TCombine::Empty;
          if (b == 0) return pCount == n ? TCombine::Empty : TCombine::Both;
          return TCombine::Both;
        case R::GreaterOrEqual: return b >= 0 ? TCombine::KeepP : TCombine::KeepQ;
        default: break;
      }
      break;
    case R::LessOrEqual:
      switch (tq) {
        case R::Equal: return b < 0 ? TCombine::Empty : b > 0 ? TCombine::KeepQ : qIfFull;
        case R::Less: return b < 0 ? TCombine::KeepP : b > 0 ? TCombine::KeepQ : TCombine::Both;
        case R::Greater:
          if (b < 0) return TCombine::Empty;
          if (b == 0) return qCount == n ? TCombine::Empty : TCombine::Both;
          return TCombine::Both;
        case R::LessOrEqual: return b < 0 ? TCombine::KeepP : b == 0 ? TCombine::Many : TCombine::KeepQ;
        case R::GreaterOrEqual:
          if (b < 0) return TCombine::Empty;
          return b == 0 && n == N ? TCombine::Equal : TCombine::Both;
        default: break;
      }
      break;
    case R::GreaterOrEqual:
      switch (tq) {
        case R::Equal: return b > 0 ? TCombine::Empty : b < 0 ? TCombine::KeepQ : qIfFull;
        case R::Less:
          if (b > 0) return TCombine::Empty;
          if (b == 0) return qCount == n ? TCombine::Empty : TCombine::Both;
          return TCombine::Both;
        case R::Greater: return b <= 0 ? TCombine::KeepQ : TCombine::KeepP;
        case R::LessOrEqual:
          if (b > 0) return TCombine::Empty;
          return b == 0 && n == N ? TCombine::Equal : TCombine::Both;
        case R::GreaterOrEqual: return b > 0 ? TCombine::KeepP : b < 0 ? TCombine::KeepQ : TCombine::Many;
        default: break;
      }
      break;
    default: break;
  }
  return TCombine::Both;
}

// Walks the stored records with `visit` inlined, in a function of its own: the walk's loop gets
// the registers to itself instead of sharing them with the whole search.
template <class TVisit>
[[gnu::noinline]] void WalkStoredRecords(TTarnexBaseRecordManager& records, int32_t sessionID, TVisit&& visit) {
  records.ForEachRecord(sessionID, visit);
}

// A key condition being planned, with its key built once.
struct TKeyTest {
  TTarnexScanSearchCondition Condition;
  TTarnexBTreeIndex* Index = nullptr;  // not owned: the condition's index
  std::vector<uint8_t> Key;            // the condition key in the index's layout
};

// The conditions of one search after gathering and simplification, and the test of a record.
class TSearchPlan {
public:
  TSearchPlan(TTarnexTableData& table, TTarnexCursor* cursor) : Table_(table), Cursor_(cursor) {}

  // Adds a key condition; false when its index does not exist.
  bool AddKey(const TTarnexScanSearchCondition& condition) {
    TTarnexBTreeIndex* index = Table_.IndexManager().FindIndex(condition.IndexID);
    if (index == nullptr) return false;
    TKeyTest test;
    test.Condition = condition;
    test.Index = index;
    test.Key.resize(static_cast<size_t>(std::max(index->KeyRef().KeySize, 1)));
    if (condition.KeyBuffer != nullptr) index->KeyRef().MakeKey(condition.KeyBuffer, test.Key.data());
    Keys_.push_back(std::move(test));
    return true;
  }
  void AddExpression(TTarnexExpression* expression) { Expressions_.push_back(expression); }
  void Reserve(int32_t conditions) { Keys_.reserve(static_cast<size_t>(std::max(conditions, 0))); }

  // Groups the key conditions by index and combines each group (the combination table);
  // false when no record can match.
  bool Simplify() {
    std::vector<TKeyTest> result;
    result.reserve(Keys_.size());
    std::vector<TTarnexObjectID> order;
    for (const TKeyTest& k : Keys_)
      if (std::find(order.begin(), order.end(), k.Condition.IndexID) == order.end()) order.push_back(k.Condition.IndexID);
    for (TTarnexObjectID id : order) {
      std::vector<TKeyTest> accepted;
      for (TKeyTest& q : Keys_) {
        if (q.Condition.IndexID != id) continue;
        bool add = true;
        for (size_t i = 0; i < accepted.size() && add; ++i) {
          TKeyTest& p = accepted[i];
          const int32_t columns = std::min(p.Condition.KeyFieldCount, q.Condition.KeyFieldCount);
          const int32_t b = p.Index->KeyRef().CompareKeys(p.Key.data(), q.Key.data(), columns);
          switch (Combine(p.Condition.Relation, q.Condition.Relation, b, p.Condition.KeyFieldCount,
                          q.Condition.KeyFieldCount)) {
            case TCombine::KeepP: add = false; break;
            case TCombine::KeepQ: p = std::move(q); add = false; break;
            case TCombine::Few:
              if (q.Condition.KeyFieldCount < p.Condition.KeyFieldCount) p = std::move(q);
              add = false;
              break;
            case TCombine::Many:
              if (q.Condition.KeyFieldCount > p.Condition.KeyFieldCount) p = std::move(q);
              add = false;
              break;
            case TCombine::Equal:
              p.Condition.Relation = TTarnexScanRelation::Equal;
              add = false;
              break;
            case TCombine::Empty: return false;
            case TCombine::Both: break;
          }
        }
        // q is read no more (each key is met in its own index's pass only): moved, not copied.
        if (add) accepted.push_back(std::move(q));
      }
      // Duplicates: same type, same count, keys equal over it.
      for (TKeyTest& k : accepted) {
        const bool duplicate = std::any_of(result.begin(), result.end(), [&](const TKeyTest& r) {
          return r.Condition.IndexID == k.Condition.IndexID && r.Condition.Relation == k.Condition.Relation &&
                 r.Condition.KeyFieldCount == k.Condition.KeyFieldCount &&
                 r.Index->KeyRef().CompareKeys(r.Key.data(), k.Key.data(), k.Condition.KeyFieldCount) == 0;
        });
        if (!duplicate) result.push_back(std::move(k));
      }
    }
    Keys_ = std::move(result);
    return true;
  }

  // Chooses the driving condition(s): sets Start_ and End_ (indexes into Keys_, -1 for none).
  void ChooseAccessPath(int32_t sessionID) {
    Start_ = End_ = -1;
    if (Keys_.empty()) return;
    const int32_t count = static_cast<int32_t>(Keys_.size());
    for (int32_t i = 0; i < count; ++i) {
      const TKeyTest& k = Keys_[static_cast<size_t>(i)];
      if (k.Condition.Relation != TTarnexScanRelation::Equal) continue;
      const TTarnexIndexDef& def = k.Index->IndexDef();
      bool autoinc = false;
      if (def.ColumnCount() > 0) {
        const int32_t f = Table_.FieldDefs().IndexOfName(def.Columns[0].FieldName);
        autoinc = f >= 0 && IsAutoIncFieldType(Table_.FieldDefs().Items(f)->FieldType);
      }
      if (def.Unique || def.Primary || autoinc) {
        Start_ = i;
        return;
      }
    }
    if (count == 1 && Cursor_->HasIndex() && Keys_[0].Condition.IndexID == Cursor_->IndexID) {
      Start_ = 0;
      return;
    }
    const int64_t records = Table_.GetRecordCount();
    int64_t limit;
    if (Cursor_->HasIndex()) {
      limit = records;
    } else {
      int64_t place = 0;
      if (!Cursor_->Bof && !Cursor_->Eof && Table_.RecordManager() != nullptr)
        place = std::max<int64_t>(Table_.RecordManager()->ApproxRecNo(Cursor_->RecordID, sessionID), 0);
      limit = (records - place) / 5;
    }
    int64_t best = -1;
    int32_t bestStart = -1, bestEnd = -1;
    // EstimateRangeCount of each candidate range, with each bound searched once: a two-sided
    // range shares its bounds with the one-sided ranges priced beside it. Places of keys are
    // kept per key and direction, those of the tree's ends (and its emptiness) per index.
    struct TPlace {
      int8_t State = -1;  // -1 not searched yet, 0 no entry, 1 found
      double Value = 0;
    };
    struct TEnds {
      TTarnexBTreeIndex* Index = nullptr;
      bool Empty = false;
      TPlace Place[2];  // [0] the last entry, [1] the first
    };
    std::vector<std::array<TPlace, 2>> keyPlaces(static_cast<size_t>(count));
    std::vector<TEnds> ends;
    auto endsOf = [&](TTarnexBTreeIndex* index) -> TEnds& {
      for (TEnds& e : ends)
        if (e.Index == index) return e;
      TEnds& e = ends.emplace_back();
      e.Index = index;
      e.Empty = index->IsEmpty(sessionID);
      return e;
    };
    auto boundPlace = [&](TTarnexBTreeIndex* index, int32_t key, bool forward, double& value) {
      TPlace& p = key >= 0 ? keyPlaces[static_cast<size_t>(key)][forward ? 1 : 0] : endsOf(index).Place[forward ? 1 : 0];
      if (p.State < 0) {
        const TKeyTest* k = key >= 0 ? &Keys_[static_cast<size_t>(key)] : nullptr;
        p.State = index->BoundPlace(sessionID, k != nullptr ? &k->Condition : nullptr,
                                    k != nullptr ? k->Key.data() : nullptr, forward, p.Value)
                      ? 1 : 0;
      }
      value = p.Value;
      return p.State == 1;
    };
    auto price = [&](int32_t a, int32_t b) {
      const TKeyTest& first = Keys_[static_cast<size_t>(a)];
      // An equality bounds the range on both sides.
      const int32_t other = b < 0 && first.Condition.Relation == TTarnexScanRelation::Equal ? a : b;
      // As EstimateRangeCount: the lower bound is the key with ConditionDirection < 0, else the other.
      const int32_t lower = first.Index->ConditionDirection(&first.Condition) < 0 ? a : other;
      const int32_t upper = lower == a ? other : a;
      double low = 0, high = 0;
      const int64_t estimate =
          endsOf(first.Index).Empty || !boundPlace(first.Index, lower, true, low) ||
                  !boundPlace(first.Index, upper, false, high)
              ? 0
              : TTarnexBTreeIndex::EstimateBetween(low, high, records);
      if (best < 0 || estimate < best) {
        best = estimate;
        bestStart = a;
        bestEnd = b;
      }
    };
    for (int32_t i = 0; i < count; ++i) {
      price(i, -1);
      if (i + 1 < count) {
        const TKeyTest& a = Keys_[static_cast<size_t>(i)];
        const TKeyTest& b = Keys_[static_cast<size_t>(i + 1)];
        if (a.Condition.IndexID == b.Condition.IndexID &&
            a.Index->ConditionDirection(&a.Condition) * a.Index->ConditionDirection(&b.Condition) < 0)
          price(i, i + 1);
      }
    }
    if (best < 0) {
      Start_ = 0;
      return;
    }
    if (best * best > limit) return;
    Start_ = bestStart;
    End_ = bestEnd;
    if (End_ >= 0) {
      // The lower bound starts a forward walk.
      const TKeyTest& s = Keys_[static_cast<size_t>(Start_)];
      if (s.Index->ConditionDirection(&s.Condition) > 0) std::swap(Start_, End_);
    }
  }

  // Whether the record in buffer passes every condition that does not drive the walk. Each
  // index's key of the record is built once (the key conditions are grouped by index).
  // Readies the tests of the conditions that do not drive the walk, once the path is chosen: a
  // condition on one fixed-size integer column (Integer, Date, Time, LargeInt) is tested on the
  // record's field itself, as the index would compare it, without building the record's key.
  void PrepareTests() {
    Fixed_.clear();
    Generic_.clear();
    GenericText_.clear();
    const int32_t count = static_cast<int32_t>(Keys_.size());
    for (int32_t i = 0; i < count; ++i) {
      if (i == Start_ || i == End_) continue;
      const TKeyTest& k = Keys_[static_cast<size_t>(i)];
      const TTarnexBTreeKeyRef& ref = k.Index->KeyRef();
      const int32_t columns = std::clamp(k.Condition.KeyFieldCount, 0, ref.ColumnCount());
      if (columns == 1 && ref.Columns[0].FixedInteger != 0) {
        AddFixedTest(ref.Columns[0], k);
      } else {
        Generic_.push_back(i);
        GenericText_.push_back(columns == 1 && ref.Columns[0].NarrowText ? &ref.Columns[0] : nullptr);
      }
    }
    Slow_ = !Generic_.empty() || !Expressions_.empty() || static_cast<bool>(Cursor_->FilterCallback);
    Prepared_ = true;
  }

  // Whether the record in buffer passes every condition that does not drive the walk.
  bool Passes(const uint8_t* buffer, const TTarnexRecordID& id, uint8_t* keyScratch) {
    for (const TFixedTest& t : Fixed_) {
      if ((buffer[t.FieldNo >> 3] >> (t.FieldNo & 7)) & 1) {
        if (!t.NullPasses) return false;
      } else {
        const int64_t v = ReadFixed(buffer + t.RecordOffset, t.Wide);
        if (v < t.Low || v > t.High) return false;
      }
    }
    return !Slow_ || PassesOthers(buffer, id, keyScratch);
  }

  // Passes without the tests on fixed-size fields (all of them before PrepareTests).
  bool PassesOthers(const uint8_t* buffer, const TTarnexRecordID& id, uint8_t* keyScratch) {
    const TTarnexBTreeIndex* keyed = nullptr;  // the index whose key keyScratch holds
    const int32_t count = Prepared_ ? static_cast<int32_t>(Generic_.size()) : static_cast<int32_t>(Keys_.size());
    for (int32_t n = 0; n < count; ++n) {
      const int32_t i = Prepared_ ? Generic_[static_cast<size_t>(n)] : n;
      if (i == Start_ || i == End_) continue;
      const TKeyTest& k = Keys_[static_cast<size_t>(i)];
      const TTarnexBTreeKeyColumn* text = Prepared_ ? GenericText_[static_cast<size_t>(n)] : nullptr;
      if (text != nullptr) {
        if (!RelationHolds(k.Condition.Relation, CompareTextInPlace(*text, buffer, k.Key.data()))) return false;
        continue;
      }
      const TTarnexBTreeKeyRef& ref = k.Index->KeyRef();
      if (keyed != k.Index) {
        ref.MakeKey(buffer, keyScratch);
        keyed = k.Index;
      }
      if (!RelationHolds(k.Condition.Relation, ref.CompareKeys(keyScratch, k.Key.data(), k.Condition.KeyFieldCount)))
        return false;
    }
    if (!Expressions_.empty()) {
      if (buffer != Bound_) {
        for (TTarnexExpression* e : Expressions_) e->SetRecordBuffer(buffer);
        Bound_ = buffer;
      }
      for (TTarnexExpression* e : Expressions_)
        if (!e->IsTrue()) return false;
    }
    if (Cursor_->FilterCallback) {
      // The owner's filter may write into what it is given: never the stored record itself.
      // It gets a whole cursor record buffer, the trailer naming the record tested.
      const uint8_t* tested = buffer;
      if (CallbackCopy_ != nullptr && buffer != CallbackCopy_) {
        std::memcpy(CallbackCopy_, buffer, static_cast<size_t>(CallbackRecordSize_));
        WriteCallbackTrailer(CallbackCopy_, CallbackRecordSize_, CallbackCopySize_, id);
        tested = CallbackCopy_;
      }
      if (!Cursor_->FilterCallback(*Cursor_, tested)) return false;
    }
    return true;
  }

  // The buffer (size bytes, at least recordSize) a record of recordSize bytes is copied into
  // before the filter callback sees it.
  void SetCallbackCopy(uint8_t* buffer, int32_t recordSize, int32_t size) {
    CallbackCopy_ = buffer;
    CallbackRecordSize_ = recordSize;
    CallbackCopySize_ = size;
  }

  // Bytes of the largest key of the plan's indexes and of the cursor's index.
  int32_t KeyScratchSize(TTarnexBTreeIndex* cursorIndex) const {
    int32_t size = cursorIndex != nullptr ? cursorIndex->KeyRef().KeySize : 1;
    for (const TKeyTest& k : Keys_) size = std::max(size, k.Index->KeyRef().KeySize);
    return std::max(size, 1);
  }

  void ReleaseBuffers() {
    for (TTarnexExpression* e : Expressions_) e->SetRecordBuffer(nullptr);
    Bound_ = nullptr;
  }

  std::vector<TKeyTest>& Keys() { return Keys_; }
  int32_t Start() const { return Start_; }
  int32_t End() const { return End_; }

private:
  // The key conditions on one fixed-size integer field, as the values that pass them: a null
  // field passes when NullPasses, a value when it lies in Low..High.
  struct TFixedTest {
    int32_t RecordOffset = 0;
    int32_t FieldNo = 0;
    bool Wide = false;  // 8 bytes, else 4
    bool NullPasses = true;
    int64_t Low = std::numeric_limits<int64_t>::min();
    int64_t High = std::numeric_limits<int64_t>::max();
  };

  // Adds condition k on key column c (its only compared column) to the test of c's field. The
  // index compares a null before every value and equal to a null, a descending column the
  // other way round; each relation holds for one run of results, so for one run of values.
  void AddFixedTest(const TTarnexBTreeKeyColumn& c, const TKeyTest& k) {
    const bool wide = c.FixedInteger == 8;
    const bool keyNull = k.Key[static_cast<size_t>(c.KeyOffset)] != 0;
    const int64_t key = ReadFixed(k.Key.data() + c.KeyOffset + 1, wide);
    const TTarnexScanRelation relation = k.Condition.Relation;
    auto holds = [&](int32_t r) { return RelationHolds(relation, c.Descending ? -r : r); };
    bool nullPasses;
    int64_t low = std::numeric_limits<int64_t>::min(), high = std::numeric_limits<int64_t>::max();
    if (keyNull) {
      nullPasses = holds(0);
      if (!holds(1)) low = 1, high = 0;  // every value compares after the null key
    } else {
      nullPasses = holds(-1);
      const bool below = holds(-1), equal = holds(0), above = holds(1);
      if (!below) {
        if (equal) low = key;
        else if (above && key < std::numeric_limits<int64_t>::max()) low = key + 1;
        else low = 1, high = 0;
      }
      if (!above && low <= high) {
        if (equal) high = key;
        else if (below && key > std::numeric_limits<int64_t>::min()) high = key - 1;
        else low = 1, high = 0;
      }
    }
    for (TFixedTest& t : Fixed_) {
      if (t.FieldNo != c.FieldNo || t.RecordOffset != c.RecordOffset || t.Wide != wide) continue;
      t.NullPasses = t.NullPasses && nullPasses;
      t.Low = std::max(t.Low, low);
      t.High = std::min(t.High, high);
      return;
    }
    TFixedTest t;
    t.RecordOffset = c.RecordOffset;
    t.FieldNo = c.FieldNo;
    t.Wide = wide;
    t.NullPasses = nullPasses;
    t.Low = low;
    t.High = high;
    Fixed_.push_back(t);
  }
  // The record's text field c against the condition key's column, as the index compares the
  // record's key with it (-1, 0, 1), without building the record's key: the key column holds the
  // field's null flag as its marker and the field's bytes after it.
  static int32_t CompareTextInPlace(const TTarnexBTreeKeyColumn& c, const uint8_t* record, const uint8_t* key) {
    const uint8_t* k = key + c.KeyOffset;
    const bool nullA = ((record[c.FieldNo >> 3] >> (c.FieldNo & 7)) & 1) != 0;
    const bool nullB = k[0] != 0;
    int32_t r;
    if (nullA || nullB) {
      r = (nullA && nullB) ? 0 : (nullA ? -1 : 1);
    } else {
      r = CompareStringAInField(c.CaseInsensitive ? SORT_STRINGSORT | NORM_IGNORECASE : SORT_STRINGSORT,
                                reinterpret_cast<const char*>(record + c.RecordOffset),
                                reinterpret_cast<const char*>(k + 1), c.ColumnSize - 1);
      if (r < CSTR_LESS_THAN || r > CSTR_GREATER_THAN) throw ETarnexException(30045, "Unknown return code: %d", {r});
      r -= CSTR_EQUAL;
    }
    return c.Descending ? -r : r;
  }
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

  TTarnexTableData& Table_;
  TTarnexCursor* Cursor_;                    // not owned
  bool Prepared_ = false;                    // PrepareTests ran: Fixed_ and Generic_ hold the tests
  bool Slow_ = true;                         // something besides Fixed_ is tested
  std::vector<TFixedTest> Fixed_;            // conditions tested on the record's field
  std::vector<int32_t> Generic_;             // the other non-driving conditions (Keys_ indexes)
  std::vector<const TTarnexBTreeKeyColumn*> GenericText_;  // per Generic_ entry: its one narrow text
                                                           // column, compared in place; else nullptr
  std::vector<TKeyTest> Keys_;               // the key conditions
  std::vector<TTarnexExpression*> Expressions_;  // not owned: the expression conditions left
  int32_t Start_ = -1;                       // the driving condition, -1 for a scan
  int32_t End_ = -1;                         // the second bound of a driving pair, -1 for none
  const uint8_t* Bound_ = nullptr;           // not owned: the record the expressions are bound to
  uint8_t* CallbackCopy_ = nullptr;          // not owned: see SetCallbackCopy
  int32_t CallbackRecordSize_ = 0;
  int32_t CallbackCopySize_ = 0;
};

// Puts moved comparisons back when the search ends, whatever its outcome.
class TRestoreMoved {
public:
  TRestoreMoved(TTarnexScanSearchConditionArray& conditions, TTarnexIndexConditionUndoList& undo)
      : Conditions_(conditions), Undo_(undo) {}
  ~TRestoreMoved() {
    try {
      Conditions_.RestoreExpressions(Undo_);
    } catch (...) {
    }
  }
  TRestoreMoved(const TRestoreMoved&) = delete;
  TRestoreMoved& operator=(const TRestoreMoved&) = delete;

private:
  TTarnexScanSearchConditionArray& Conditions_;
  TTarnexIndexConditionUndoList& Undo_;
};

[[noreturn]] void RaiseNoIndexPosition(TTarnexObjectID indexID, const TTarnexRecordID& id) {
  throw ETarnexException(10386, "Cannot find record position in index %d, RecordID = %d %d",
                         {indexID, id.PageNo, static_cast<int>(id.PageItemNo)});
}

}  // namespace

bool TTarnexTableData::Search(TTarnexCursor* cursor, TTarnexExpression* expression, TTarnexRecordBitmap* recordSet,
                              const TTarnexScanSearchCondition* keyCondition, TTarnexRecordID& recordID) {
  TTarnexCriticalSectionGuard guard(Lock_);
  if (cursor == nullptr) throw ETarnexException(10018, "Nil pointer occured");
  LastSearch_ = TTarnexSearchStatistics();
  if (RecordManager_ == nullptr || RecordManager_->GetRecordCount() == 0) return false;
  const int32_t sessionID = SearchSessionID(cursor);
  int64_t& recordsRead = LastSearch_.RecordsRead;

  // Gathering.
  TTarnexScanSearchConditionArray gathered;
  if (keyCondition != nullptr) gathered.AddCondition(*keyCondition);
  for (TTarnexExpression* e : {expression, cursor->FilterExpression.get(), cursor->SQLFilter})
    if (e != nullptr && !e->IsEmpty()) {
      if (e->HasOverlongStringEquality()) {
        LastSearch_.ProvedEmpty = true;
        return false;
      }
      gathered.AddExpression(e);
    }
  if (cursor->HasIndex()) {
    TTarnexScanSearchCondition bound;
    bound.IndexID = cursor->IndexID;
    if (cursor->RangeStart != nullptr) {
      bound.KeyBuffer = cursor->RangeStart;
      bound.KeyFieldCount = cursor->RangeStartFieldCount;
      bound.Relation = cursor->RangeStartExclusive ? TTarnexScanRelation::Greater : TTarnexScanRelation::GreaterOrEqual;
      gathered.AddCondition(bound);
    }
    if (cursor->RangeEnd != nullptr) {
      bound.KeyBuffer = cursor->RangeEnd;
      bound.KeyFieldCount = cursor->RangeEndFieldCount;
      bound.Relation = cursor->RangeEndExclusive ? TTarnexScanRelation::Less : TTarnexScanRelation::LessOrEqual;
      gathered.AddCondition(bound);
    }
  }

  // Comparisons with constants become key conditions until the search ends.
  TTarnexIndexConditionUndoList undo;
  TRestoreMoved restore(gathered, undo);
  gathered.ExtractIndexConditions(IndexDefs(), undo);

  TSearchPlan plan(*this, cursor);
  struct TReleaseBuffers {
    TSearchPlan& Plan;
    ~TReleaseBuffers() { Plan.ReleaseBuffers(); }
  } release{plan};
  plan.Reserve(gathered.Count());
  for (int32_t i = 0; i < gathered.Count(); ++i) {
    const TTarnexScanSearchCondition& c = gathered.Item(i);
    if (c.Expression != nullptr) {
      if (!c.Expression->IsEmpty()) plan.AddExpression(c.Expression);
    } else if (!plan.AddKey(c)) {
      throw ETarnexException(10382, "Invalid condition number = %d, count = %d", {i, gathered.Count()});
    }
  }
  if (!plan.Simplify()) {
    LastSearch_.ProvedEmpty = true;
    return false;
  }
  plan.ChooseAccessPath(sessionID);
  LastSearch_.KeyConditions = static_cast<int32_t>(plan.Keys().size());
  if (plan.Start() >= 0 && plan.Start() < LastSearch_.KeyConditions)
    LastSearch_.DrivingIndexID = plan.Keys()[static_cast<size_t>(plan.Start())].Condition.IndexID;

  const int32_t conditionCount = static_cast<int32_t>(plan.Keys().size());
  if (plan.Start() >= conditionCount || plan.End() >= conditionCount)
    throw ETarnexException(10382, "Invalid condition number = %d, count = %d",
                           {std::max(plan.Start(), plan.End()), conditionCount});

  plan.PrepareTests();
  TTarnexBTreeIndex* cursorIndex = CursorIndex(cursor);
  TTarnexScratchBytes keyScratchBlock(plan.KeyScratchSize(cursorIndex), false);
  uint8_t* const keyScratch = keyScratchBlock.Data();
  uint8_t* work = WorkBuffer_ != nullptr ? WorkBuffer_ : Scratch(2, RecordSize());
  const int32_t callbackCopySize = std::max(RecordSize(), cursor->RecordBufferSize);
  std::optional<TTarnexScopedBlock> callbackCopy;  // only for a filter callback
  if (cursor->FilterCallback) callbackCopy.emplace(callbackCopySize);
  plan.SetCallbackCopy(callbackCopy ? callbackCopy->Data() : nullptr, RecordSize(), callbackCopySize);
  const bool collecting = recordSet != nullptr;
  bool found = false;

  // Walks an index range (the driving conditions; none: the whole index) in index order,
  // calling visit(id) for each passing record read into `work`; visit returns false to stop.
  auto walkIndex = [&](TTarnexBTreeIndex* index, const TTarnexScanSearchCondition* start,
                       const TTarnexScanSearchCondition* end, auto&& visit) {
    std::unique_ptr<TTarnexScanPosition> position = index->CreateScanPosition();
    TTarnexRecordID id;
    TNavigationRequest read;
    read.SessionID = sessionID;
    read.Direction = TNavigationDirection::Current;
    read.Buffer = work;
    bool more = index->ScanRange(sessionID, true, position.get(), id, nullptr, end, start, true);
    while (more) {
      read.RecordID = id;
      RecordManager_->ReadRecord(read);
      ++recordsRead;
      if (read.Result == TNavigationResult::Found && plan.Passes(work, id, keyScratch))
        if (!visit(id)) break;
      more = index->ScanRange(sessionID, false, position.get(), id, work, end, start, true);
    }
  };

  if (plan.Start() < 0) {
    if (cursorIndex != nullptr && !collecting) {
      // No driving condition, a cursor in index order: its index gives the order.
      LastSearch_.ScannedCursorIndex = true;
      walkIndex(cursorIndex, nullptr, nullptr, [&](const TTarnexRecordID& id) {
        found = true;
        recordID = id;
        return false;
      });
    } else if (cursorIndex != nullptr) {
      // The passing records are found in a scan of the stored records, then put in the order of
      // the cursor's index (no record is read twice): a few are sorted as the index orders its
      // entries (key, then RecordID), from keys made while they were read; more are marked and
      // collected by walking the index's entries.
      LastSearch_.ScannedCursorIndex = true;
      const TTarnexBTreeKeyRef& ref = cursorIndex->KeyRef();
      const size_t keySize = static_cast<size_t>(std::max(ref.KeySize, 1));
      const int64_t sortLimit = GetRecordCount() / 16;
      bool sorting = true;
      std::vector<TTarnexRecordID> passing;
      std::vector<uint8_t> keys;
      std::vector<uint64_t> marks;
      int64_t marked = 0;
      WalkStoredRecords(*RecordManager_, sessionID, [&](const TTarnexRecordID& id, const uint8_t* record) {
        ++recordsRead;
        if (plan.Passes(record, id, keyScratch)) {
          const uint64_t n = static_cast<uint64_t>(RecordIDToInt64(id));
          if (n / 64 >= marks.size()) marks.resize(static_cast<size_t>(n / 64 + 1) * 2, 0);
          marks[n / 64] |= uint64_t{1} << (n % 64);
          ++marked;
          if (sorting && marked > sortLimit) {
            sorting = false;
            std::vector<TTarnexRecordID>().swap(passing);
            std::vector<uint8_t>().swap(keys);
          }
          if (sorting) {
            passing.push_back(id);
            keys.resize(keys.size() + keySize);
            ref.MakeKey(record, keys.data() + keys.size() - keySize);
          }
        }
        return true;
      });
      if (marked == 0) return false;
      if (sorting) {
        std::vector<int32_t> order(passing.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
        const int32_t columns = ref.ColumnCount();
        std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
          const int32_t c = ref.CompareKeys(keys.data() + static_cast<size_t>(a) * keySize,
                                            keys.data() + static_cast<size_t>(b) * keySize, columns);
          if (c != 0) return c < 0;
          return passing[static_cast<size_t>(a)].AsNumber() < passing[static_cast<size_t>(b)].AsNumber();
        });
        for (int32_t i : order) recordSet->Append(passing[static_cast<size_t>(i)]);
        return true;
      }
      cursorIndex->VisitRecordIDs(sessionID, [&](const TTarnexRecordID& id) {
        const uint64_t n = static_cast<uint64_t>(RecordIDToInt64(id));
        if (n / 64 < marks.size() && (marks[n / 64] & (uint64_t{1} << (n % 64))) != 0) {
          recordSet->Append(id);
          --marked;
        }
        return marked > 0;
      });
      found = true;
    } else {
      // Table order is RecordID order.
      // Counted apart from recordsRead (added when the walk ends, even by an error) so that the
      // loop holds the count in a register.
      struct TCounted {
        int64_t& Total;
        int64_t Visited = 0;
        ~TCounted() { Total += Visited; }
      } counted{recordsRead};
      int64_t& visited = counted.Visited;
      WalkStoredRecords(*RecordManager_, sessionID, [&](const TTarnexRecordID& id, const uint8_t* record) {
        ++visited;
        if (!plan.Passes(record, id, keyScratch)) return true;
        found = true;
        if (!collecting) {
          recordID = id;
          return false;
        }
        recordSet->Append(id);
        return true;
      });
    }
    return found;
  }

  TKeyTest& driver = plan.Keys()[static_cast<size_t>(plan.Start())];
  const TTarnexScanSearchCondition* start = &driver.Condition;
  const TTarnexScanSearchCondition* end = plan.End() >= 0 ? &plan.Keys()[static_cast<size_t>(plan.End())].Condition : nullptr;
  TTarnexBTreeIndex* index = driver.Index;

  if (cursorIndex == index) {
    walkIndex(index, start, end, [&](const TTarnexRecordID& id) {
      found = true;
      if (collecting) {
        recordSet->Append(id);
        return true;
      }
      recordID = id;
      return false;
    });
    return found;
  }

  if (cursorIndex == nullptr) {
    // Table order: the smallest RecordID, or the set sorted by RecordID.
    walkIndex(index, start, end, [&](const TTarnexRecordID& id) {
      if (collecting) {
        recordSet->Append(id);
      } else if (!found || CompareRecordIDs(id, recordID) < 0) {
        recordID = id;
      }
      found = true;
      return true;
    });
    if (collecting && found && !recordSet->IDs().Sorted()) {
      // Sorted by their numbers, which follow the table's RecordID order.
      std::vector<int64_t> numbers(static_cast<size_t>(recordSet->Count()));
      for (int32_t i = 0; i < recordSet->Count(); ++i) numbers[static_cast<size_t>(i)] = RecordIDToInt64(recordSet->IDs().Item(i));
      std::sort(numbers.begin(), numbers.end());
      for (int32_t i = 0; i < recordSet->Count(); ++i) recordSet->IDs().SetItem(i, Int64ToRecordID(numbers[static_cast<size_t>(i)]));
      recordSet->IDs().SetSorted(true);
    }
    return found;
  }

  // Another index drives: each passing record is placed in the cursor's index.
  struct TPlaced {
    std::unique_ptr<TTarnexKeyPath> Path;
    TTarnexRecordID ID;
  };
  std::vector<TPlaced> placed;
  TPlaced best;
  walkIndex(index, start, end, [&](const TTarnexRecordID& id) {
    auto path = cursorIndex->CreatePath();
    if (!cursorIndex->LocateEntry(sessionID, id, *path, work)) RaiseNoIndexPosition(cursor->IndexID, id);
    if (collecting) {
      placed.push_back({std::move(path), id});
    } else if (!found || cursorIndex->ComparePaths(path.get(), best.Path.get()) < 0) {
      best.Path = std::move(path);
      best.ID = id;
    }
    found = true;
    return true;
  });
  if (!found) return false;
  if (!collecting) {
    recordID = best.ID;
    return true;
  }
  std::sort(placed.begin(), placed.end(), [&](const TPlaced& a, const TPlaced& b) {
    return cursorIndex->ComparePaths(a.Path.get(), b.Path.get()) < 0;
  });
  for (const TPlaced& p : placed) recordSet->Append(p.ID);
  return true;
}

bool TTarnexTableData::LocateRecord(TTarnexCursor* cursor, TTarnexExpression* expression) {
  TTarnexCriticalSectionGuard guard(Lock_);
  const bool bof = cursor->Bof, eof = cursor->Eof;
  const TTarnexRecordID saved = cursor->RecordID;
  TTarnexRecordID found;
  bool ok = false;
  try {
    ok = Search(cursor, expression, nullptr, nullptr, found);
    if (ok) {
      cursor->RecordID = found;
      cursor->Bof = false;
      cursor->Eof = false;
      ok = Navigate(cursor, TNavigationDirection::Current) == TNavigationResult::Found;
    }
  } catch (...) {
    cursor->Bof = bof;
    cursor->Eof = eof;
    cursor->RecordID = saved;
    throw;
  }
  if (!ok) {
    cursor->Bof = bof;
    cursor->Eof = eof;
    cursor->RecordID = saved;
  }
  return ok;
}

bool TTarnexTableData::FindKey(TTarnexCursor* cursor, TTarnexScanRelation relation) {
  TTarnexCriticalSectionGuard guard(Lock_);
  TTarnexScanSearchCondition condition;
  condition.Relation = relation;
  condition.KeyBuffer = cursor->KeyBuffer;
  condition.IndexID = cursor->IndexID;
  condition.KeyFieldCount = cursor->KeyFieldCount;
  if (condition.KeyFieldCount <= 0)
    if (const TTarnexIndexDef* index = IndexDefs().FindByObjectID(cursor->IndexID))
      condition.KeyFieldCount = index->ColumnCount();
  const bool bof = cursor->Bof, eof = cursor->Eof;
  const TTarnexRecordID saved = cursor->RecordID;
  TTarnexRecordID found;
  bool ok;
  try {
    ok = Search(cursor, nullptr, nullptr, &condition, found);
  } catch (...) {
    cursor->Bof = bof;
    cursor->Eof = eof;
    cursor->RecordID = saved;
    throw;
  }
  if (!ok) return false;  // the position is untouched
  cursor->RecordID = found;
  cursor->Bof = false;
  cursor->Eof = false;
  return true;
}

std::string TTarnexTableData::FindIndexForFields(TTarnexCursor*, const std::vector<std::string>& fieldNames,
                                                 const std::vector<std::string>& directions,
                                                 const std::vector<std::string>& caseModes) {
  TTarnexCriticalSectionGuard guard(Lock_);
  const TTarnexObjectID id = IndexDefs().FindIndexByFields(&fieldNames, &directions, &caseModes);
  const TTarnexIndexDef* index = id != InvalidObjectID ? IndexDefs().FindByObjectID(id) : nullptr;
  return index != nullptr ? index->Name : std::string();
}

// ---------------------------------------------------------------------------------------------
// Record sets
// ---------------------------------------------------------------------------------------------

void TTarnexTableData::BuildRecordSet(TTarnexCursor* cursor) {
  if (cursor->RecordSet == nullptr)
    cursor->RecordSet = std::unique_ptr<TTarnexRecordBitmap, TTarnexRecordBitmapDeleter>(new TTarnexRecordBitmap(this));
  const int64_t count = GetRecordCount();
  cursor->RecordSet->Reset(static_cast<int32_t>(std::min<int64_t>(count / 10, INT32_MAX)));
  cursor->RecordSet->SetOrdered(cursor->HasIndex());
  if (count > 0) {
    TTarnexScopedBlock scratch(std::max(RecordSize(), cursor->RecordBufferSize));
    uint8_t* own = cursor->RecordBuffer;
    const TTarnexRecordID position = cursor->RecordID;
    const bool bof = cursor->Bof, eof = cursor->Eof;
    cursor->RecordBuffer = scratch.Data();
    cursor->SetBOF();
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
    Search(cursor, nullptr, cursor->RecordSet.get(), nullptr, first);
  }
  cursor->RecordSet->SetActive(true);
}

bool TTarnexTableData::CursorRecordPasses(TTarnexCursor* cursor, const uint8_t* buffer, const TTarnexRecordID* id) {
  if (cursor->HasRange()) {
    TTarnexBTreeIndex* index = CursorIndex(cursor);
    if (index != nullptr) {
      const TTarnexBTreeKeyRef& ref = index->KeyRef();
      TTarnexScopedBlock key(std::max(ref.KeySize, 1)), bound(std::max(ref.KeySize, 1));
      ref.MakeKey(buffer, key.Data());
      if (cursor->RangeStart != nullptr) {
        ref.MakeKey(cursor->RangeStart, bound.Data());
        const int32_t c = ref.CompareKeys(key.Data(), bound.Data(), cursor->RangeStartFieldCount);
        if (cursor->RangeStartExclusive ? c <= 0 : c < 0) return false;
      }
      if (cursor->RangeEnd != nullptr) {
        ref.MakeKey(cursor->RangeEnd, bound.Data());
        const int32_t c = ref.CompareKeys(key.Data(), bound.Data(), cursor->RangeEndFieldCount);
        if (cursor->RangeEndExclusive ? c >= 0 : c > 0) return false;
      }
    }
  }
  for (TTarnexExpression* e : {cursor->FilterExpression.get(), cursor->SQLFilter}) {
    if (e == nullptr || e->IsEmpty()) continue;
    e->SetRecordBuffer(buffer);
    bool ok;
    try {
      ok = e->IsTrue();
    } catch (...) {
      e->SetRecordBuffer(nullptr);
      throw;
    }
    e->SetRecordBuffer(nullptr);
    if (!ok) return false;
  }
  if (!cursor->FilterCallback) return true;
  if (buffer == cursor->RecordBuffer) return cursor->FilterCallback(*cursor, buffer);
  // A stored image of RecordSize bytes: the owner's filter reads a whole cursor record buffer.
  const int32_t size = std::max(RecordSize(), cursor->RecordBufferSize);
  TTarnexScopedBlock copy(size);
  std::memcpy(copy.Data(), buffer, static_cast<size_t>(RecordSize()));
  WriteCallbackTrailer(copy.Data(), RecordSize(), size, id != nullptr ? *id : TTarnexRecordID{});
  return cursor->FilterCallback(*cursor, copy.Data());
}

void TTarnexTableData::InvalidateOtherRecordSets(const TTarnexCursor* cursor) {
  for (TTarnexCursor* other : Cursors_)
    if (other != cursor && other->RecordSet != nullptr && other->RecordSet->Active()) other->RecordSet->Invalidate();
}

void TTarnexTableData::PlaceInRecordSet(TTarnexCursor* cursor, const TTarnexRecordID& id, const uint8_t* buffer) {
  TTarnexRecordBitmap& set = *cursor->RecordSet;
  TTarnexBTreeIndex* index = CursorIndex(cursor);
  if (index == nullptr) {
    set.Append(id);
    return;
  }
  // The next passing record in index order after the new one: the new ID goes before it.
  const int32_t sessionID = SearchSessionID(cursor);
  TTarnexKeyPath path;
  if (!index->LocateEntry(sessionID, id, path, buffer)) RaiseNoIndexPosition(cursor->IndexID, id);
  TTarnexScopedBlock scratch(RecordSize());
  TNavigationRequest read;
  read.SessionID = sessionID;
  read.Direction = TNavigationDirection::Current;
  read.Buffer = scratch.Data();
  while (index->Next(sessionID, path)) {
    read.RecordID = index->PathRecordID(sessionID, path);
    RecordManager_->ReadRecord(read);
    if (read.Result != TNavigationResult::Found || !CursorRecordPasses(cursor, scratch.Data(), &read.RecordID)) continue;
    const int32_t at = set.IDs().Find(read.RecordID);
    if (at >= 0) {
      set.IDs().Insert(at, id);
      set.IDs().SetSorted(false);
      return;
    }
  }
  set.Append(id);
}

void TTarnexTableData::MoveToRecordSetNeighbour(TTarnexCursor* cursor, const TTarnexRecordID& id,
                                                const uint8_t* buffer) {
  // The record the cursor stands on left (or never entered) its view: it moves to the first
  // record of the view that follows it in the cursor's order, else to the last one.
  TTarnexRecordBitmap& set = *cursor->RecordSet;
  if (set.Count() == 0) {
    cursor->SetBOF();
    return;
  }
  TTarnexRecordID next = set.IDAt(set.Count());
  bool haveNext = false;
  if (TTarnexBTreeIndex* index = CursorIndex(cursor)) {
    const int32_t sessionID = SearchSessionID(cursor);
    TTarnexKeyPath path;
    if (index->LocateEntry(sessionID, id, path, buffer))
      while (!haveNext && index->Next(sessionID, path)) {
        const TTarnexRecordID candidate = index->PathRecordID(sessionID, path);
        if (set.Contains(candidate)) {
          next = candidate;
          haveNext = true;
        }
      }
  } else {
    for (int32_t i = 0; i < set.Count() && !haveNext; ++i) {
      const TTarnexRecordID candidate = set.IDs().Item(i);
      if (CompareRecordIDs(candidate, id) > 0) {
        next = candidate;
        haveNext = true;
      }
    }
  }
  PlaceCursorOn(cursor, next);
}

void TTarnexTableData::PlaceCursorOn(TTarnexCursor* cursor, const TTarnexRecordID& id) {
  cursor->RecordID = id;
  cursor->Bof = false;
  cursor->Eof = false;
  TNavigationRequest read;
  read.SessionID = SearchSessionID(cursor);
  read.RecordID = id;
  read.Buffer = cursor->RecordBuffer;
  RecordManager_->ReadRecord(read);
}

void TTarnexTableData::RecordSetInserted(TTarnexCursor* cursor) {
  if (cursor == nullptr) return;
  InvalidateOtherRecordSets(cursor);
  if (cursor->RecordSet == nullptr || !cursor->RecordSet->Active()) return;
  const TTarnexRecordID id = cursor->RecordID;
  TTarnexScopedBlock stored(RecordSize());
  if (!ReadStoredRecord(SearchSessionID(cursor), id, stored.Data())) return;
  if (CursorRecordPasses(cursor, stored.Data(), &id)) PlaceInRecordSet(cursor, id, stored.Data());
  else MoveToRecordSetNeighbour(cursor, id, stored.Data());
}

void TTarnexTableData::RecordSetUpdated(TTarnexCursor* cursor, bool orderKeyChanged) {
  if (cursor == nullptr) return;
  InvalidateOtherRecordSets(cursor);
  if (cursor->RecordSet == nullptr || !cursor->RecordSet->Active()) return;
  TTarnexRecordBitmap& set = *cursor->RecordSet;
  const TTarnexRecordID id = cursor->RecordID;
  TTarnexScopedBlock stored(RecordSize());
  if (!ReadStoredRecord(SearchSessionID(cursor), id, stored.Data())) return;
  const bool member = set.Contains(id);
  if (!CursorRecordPasses(cursor, stored.Data(), &id)) {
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
  if (member && !orderKeyChanged) return;
  if (member) set.Remove(id);
  PlaceInRecordSet(cursor, id, stored.Data());
}

void TTarnexTableData::RecordSetDeleted(TTarnexCursor* cursor, const TTarnexRecordID& id) {
  if (cursor == nullptr) return;
  InvalidateOtherRecordSets(cursor);
  if (cursor->RecordSet == nullptr || !cursor->RecordSet->Active()) return;
  if (cursor->RecordSet->Contains(id)) cursor->RecordSet->Remove(id);
}
