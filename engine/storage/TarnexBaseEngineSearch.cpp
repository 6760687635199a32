// The search planner's steps (TTarnexSearchPlan), TTarnexTableData::Search as their sequence,
// and the searches built on it: LocateRecord, FindKey and FindIndexForFields.
#include "engine/storage/TarnexBaseEngineSearch.h"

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
#include "engine/storage/TarnexBaseEngineSearchWalk.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexMemory.h"
#include "platform/rtl/Collation.h"

namespace {

// Search rejects a nil cursor before calling this, so there the result is always the cursor's own
// page session; only other callers could get -2.
int32_t SearchSessionID(const TTarnexCursor* cursor) { return cursor != nullptr ? cursor->SessionIDForPages() : -2; }

using R = TTarnexScanRelation;
using M = TTarnexKeyMerge;

// The rows of the merge table, one per relation of the accepted condition p. n, N: the smaller
// and the larger key field count.
M MergeWithEqual(R tq, int32_t b, int32_t pCount, int32_t N) {
  // An equality on fewer fields than a strict bound it meets on those fields leaves the bound's
  // further fields free: both stay.
  const M pIfFull = pCount == N ? M::KeepP : M::Both;
  // A strict bound that meets an equality exactly contradicts it only when both cover the same
  // fields: x = (5) with x < (5) is Empty, while x = (5) with x < (5,3) still admits (5,1), so
  // both stay.
  const M emptyIfFull = pCount == N ? M::Empty : M::Both;
  // b is p's key against q's key over the shorter field count (b < 0: P below Q). For example, p
  // "x = 7" and q "x < 9" give b < 0, and 7 < 9 already holds, so p alone is kept.
  switch (tq) {
    // Two equalities on the same prefix keep the one with more fields, since it implies the other.
    // Two equalities that differ can never both hold.
    case R::Equal: return b == 0 ? M::More : M::Empty;
    case R::Less: return b < 0 ? M::KeepP : b == 0 ? emptyIfFull : M::Empty;
    case R::Greater: return b > 0 ? M::KeepP : b == 0 ? emptyIfFull : M::Empty;
    case R::LessOrEqual: return b > 0 ? M::Empty : b < 0 ? M::KeepP : pIfFull;
    case R::GreaterOrEqual: return b < 0 ? M::Empty : b > 0 ? M::KeepP : pIfFull;
    default: return M::Both;
  }
}

// p is "x < P". For example, p "x < 9" and q "x = 7" give b > 0: the equality implies the bound,
// so q alone stays.
M MergeWithLess(R tq, int32_t b, int32_t pCount, int32_t qCount, int32_t n, int32_t N) {
  switch (tq) {
    // An equality on fewer fields than the bound, equal on that prefix, still admits keys below P
    // (x = (5) with x < (5,3) allows (5,1)).
    case R::Equal: return b > 0 ? M::KeepQ : b == 0 && qCount < N ? M::Both : M::Empty;
    // Between two upper bounds the smaller one wins. On an equal prefix the shorter one is
    // tighter: x < (5) excludes every (5, y), while x < (5,3) admits (5,1).
    case R::Less: return b < 0 ? M::KeepP : b == 0 ? M::Fewer : M::KeepQ;
    // Only P above Q leaves room for Q < x < P. With P = 3 and Q = 5 no key is both below 3 and
    // above 5.
    case R::Greater: return b > 0 ? M::Both : M::Empty;
    // With P <= Q, x < P already implies x <= Q.
    case R::LessOrEqual: return b <= 0 ? M::KeepP : M::KeepQ;
    case R::GreaterOrEqual:
      if (b < 0) return M::Empty;
      // x < P together with x >= Q on the same prefix is empty only when p covers no more fields
      // than q. P = (5,3) with Q = (5) still admits (5,1).
      if (b == 0) return pCount == n ? M::Empty : M::Both;
      return M::Both;
    default: return M::Both;
  }
}

// The mirror of MergeWithLess for p "x > P": lower bounds, in which the larger one wins.
M MergeWithGreater(R tq, int32_t b, int32_t pCount, int32_t qCount, int32_t n, int32_t N) {
  switch (tq) {
    case R::Equal: return b < 0 ? M::KeepQ : b == 0 && qCount < N ? M::Both : M::Empty;
    case R::Less: return b < 0 ? M::Both : M::Empty;
    case R::Greater: return b > 0 ? M::KeepP : b == 0 ? M::Fewer : M::KeepQ;
    case R::LessOrEqual:
      if (b > 0) return M::Empty;
      if (b == 0) return pCount == n ? M::Empty : M::Both;
      return M::Both;
    case R::GreaterOrEqual: return b >= 0 ? M::KeepP : M::KeepQ;
    default: return M::Both;
  }
}

// p is "x <= P". An equality below P implies the bound, and one above P contradicts it. At b == 0
// the equality is kept alone only when it covers at least as many fields.
M MergeWithLessOrEqual(R tq, int32_t b, int32_t qCount, int32_t n, int32_t N) {
  switch (tq) {
    case R::Equal: return b < 0 ? M::Empty : b > 0 ? M::KeepQ : qCount == N ? M::KeepQ : M::Both;
    case R::Less: return b < 0 ? M::KeepP : b > 0 ? M::KeepQ : M::Both;
    case R::Greater:
      if (b < 0) return M::Empty;
      if (b == 0) return qCount == n ? M::Empty : M::Both;
      return M::Both;
    // Between two inclusive upper bounds on an equal prefix, the longer one is tighter: x <= (5,3)
    // admits less than x <= (5), which admits every (5, y).
    case R::LessOrEqual: return b < 0 ? M::KeepP : b == 0 ? M::More : M::KeepQ;
    case R::GreaterOrEqual:
      if (b < 0) return M::Empty;
      // x <= P together with x >= P on the same field count leaves only x = P.
      // MergeIndexConditions then turns p into an equality.
      return b == 0 && n == N ? M::Equal : M::Both;
    default: return M::Both;
  }
}

// The mirror of MergeWithLessOrEqual for p "x >= P".
M MergeWithGreaterOrEqual(R tq, int32_t b, int32_t qCount, int32_t n, int32_t N) {
  switch (tq) {
    case R::Equal: return b > 0 ? M::Empty : b < 0 ? M::KeepQ : qCount == N ? M::KeepQ : M::Both;
    case R::Less:
      if (b > 0) return M::Empty;
      if (b == 0) return qCount == n ? M::Empty : M::Both;
      return M::Both;
    // With P <= Q, x > Q implies x >= P, so q is kept. Above that, p is the tighter bound.
    case R::Greater: return b <= 0 ? M::KeepQ : M::KeepP;
    case R::LessOrEqual:
      if (b > 0) return M::Empty;
      return b == 0 && n == N ? M::Equal : M::Both;
    case R::GreaterOrEqual: return b > 0 ? M::KeepP : b < 0 ? M::KeepQ : M::More;
    default: return M::Both;
  }
}

// The record's text field c against the condition key's column, as the index compares the
// record's key with it (-1, 0, 1), without building the record's key: the key column holds the
// field's null flag as its marker and the field's bytes after it.
int32_t CompareTextInPlace(const TTarnexBTreeKeyColumn& c, const uint8_t* record, const uint8_t* key) {
  // k is the key column: its first byte is the null marker and the text follows it, so the text
  // takes ColumnSize - 1 bytes.
  const uint8_t* k = key + c.KeyOffset;
  // The record's null flag is bit FieldNo of the flags at the start of the buffer. For example,
  // field 10 is bit 2 of byte 1.
  const bool nullA = ((record[c.FieldNo >> 3] >> (c.FieldNo & 7)) & 1) != 0;
  const bool nullB = k[0] != 0;
  int32_t r;
  if (nullA || nullB) {
    // A null sorts before every value and equal to another null, as in the index.
    r = (nullA && nullB) ? 0 : (nullA ? -1 : 1);
  } else {
    r = CompareStringAInField(c.CaseInsensitive ? SORT_STRINGSORT | NORM_IGNORECASE : SORT_STRINGSORT,
                              reinterpret_cast<const char*>(record + c.RecordOffset),
                              reinterpret_cast<const char*>(k + 1), c.ColumnSize - 1);
    // Any result outside the three comparison codes raises 30045 instead of being taken as an
    // order.
    if (r < CSTR_LESS_THAN || r > CSTR_GREATER_THAN) throw ETarnexException(30045, TarnexConsts::SUnknownReturnCode, {r});
    // CSTR_LESS_THAN, CSTR_EQUAL and CSTR_GREATER_THAN are consecutive, so subtracting CSTR_EQUAL
    // yields -1, 0 or 1.
    r -= CSTR_EQUAL;
  }
  // A descending column reverses the order, so the result matches the index's own comparison.
  return c.Descending ? -r : r;
}

// The range estimates of one plan's candidates (EstimateRangeCount of each), each bound searched
// once: a two-sided range shares its bounds with the one-sided ranges priced beside it. Places
// of keys are kept per key and direction, those of a tree's ends (and its emptiness) per index.
class TRangeEstimates {
public:
  // Keys_ is held by reference: the planned keys must stay unchanged while estimates run.
  // KeyPlaces_ holds one pair of cached places per key.
  TRangeEstimates(const std::vector<TTarnexPlannedKey>& keys, int32_t sessionID, int64_t records)
      : Keys_(keys), SessionID_(sessionID), Records_(records), KeyPlaces_(keys.size()) {}

  // Records in the range of condition a alone (b < 0; an equality bounds both sides) or of the
  // pair a, b.
  int64_t Estimate(int32_t a, int32_t b) {
    const TTarnexPlannedKey& first = Keys_[static_cast<size_t>(a)];
    // With no partner, an equality is its own upper and lower bound. Any other single condition
    // keeps b = -1, which makes the tree's end the far bound.
    const int32_t other = b < 0 && first.Condition.Relation == TTarnexScanRelation::Equal ? a : b;
    // As EstimateRangeCount: the lower bound is the key with ConditionDirection < 0, else the other.
    const int32_t lower = first.Index->ConditionDirection(&first.Condition) < 0 ? a : other;
    const int32_t upper = lower == a ? other : a;
    double low = 0, high = 0;
    // An empty index, or a bound with no entry in the tree, prices the range at zero records.
    if (EndsOf(first.Index).Empty || !BoundPlace(first.Index, lower, true, low) ||
        !BoundPlace(first.Index, upper, false, high))
      return 0;
    // EstimateBetween turns the two places into a record count out of Records_.
    return TTarnexBTreeIndex::EstimateBetween(low, high, Records_);
  }

private:
  struct TPlace {
    // The result of the first search is cached whether or not an entry was found, so a missing
    // bound is never searched twice.
    int8_t State = -1;  // -1 not searched yet, 0 no entry, 1 found
    double Value = 0;
  };
  struct TEnds {
    TTarnexBTreeIndex* Index = nullptr;
    bool Empty = false;
    // The tree's ends are indexed by direction like key places: a forward search from the start
    // finds the first entry, and a backward one finds the last.
    TPlace Place[2];  // [0] the last entry, [1] the first
  };

  // Each index is looked up by a linear scan. The index's emptiness is asked once, on its first
  // use.
  TEnds& EndsOf(TTarnexBTreeIndex* index) {
    for (TEnds& e : Ends_)
      if (e.Index == index) return e;
    TEnds& e = Ends_.emplace_back();
    e.Index = index;
    e.Empty = index->IsEmpty(SessionID_);
    return e;
  }
  // The place of key (Keys_ index; -1: the tree's end) searched forward or backward.
  bool BoundPlace(TTarnexBTreeIndex* index, int32_t key, bool forward, double& value) {
    // A lower bound is searched forward and an upper bound backward. A key used as both, in
    // different pairs, therefore fills both of its slots. Key -1 uses the index's ends.
    TPlace& p = key >= 0 ? KeyPlaces_[static_cast<size_t>(key)][forward ? 1 : 0] : EndsOf(index).Place[forward ? 1 : 0];
    if (p.State < 0) {
      const TTarnexPlannedKey* k = key >= 0 ? &Keys_[static_cast<size_t>(key)] : nullptr;
      // A nil condition and a nil key ask the index for its end in that direction.
      p.State = index->BoundPlace(SessionID_, k != nullptr ? &k->Condition : nullptr, k != nullptr ? k->Key.data() : nullptr,
                                  forward, p.Value)
                    ? 1 : 0;
    }
    value = p.Value;
    return p.State == 1;
  }

  const std::vector<TTarnexPlannedKey>& Keys_;
  int32_t SessionID_;
  int64_t Records_;
  std::vector<std::array<TPlace, 2>> KeyPlaces_;
  std::vector<TEnds> Ends_;
};

// Whether two key conditions of one index bound a range from opposite sides.
bool OppositeBounds(const TTarnexPlannedKey& a, const TTarnexPlannedKey& b) {
  // The conditions must be on the same index, and their directions must have opposite signs (their
  // product is negative).
  return a.Condition.IndexID == b.Condition.IndexID &&
         a.Index->ConditionDirection(&a.Condition) * a.Index->ConditionDirection(&b.Condition) < 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared helpers
// ---------------------------------------------------------------------------------------------

TTarnexKeyMerge MergeKeyConditions(TTarnexScanRelation tp, TTarnexScanRelation tq, int32_t b, int32_t pCount,
                                   int32_t qCount) {
  // n and N are the shorter and the longer field count. For example, counts 1 and 3 give n = 1 and
  // N = 3.
  const int32_t n = std::min(pCount, qCount);
  const int32_t N = std::max(pCount, qCount);
  // The table is split by p's relation. Relations that none of the rows handles fall back to Both,
  // keeping both conditions.
  switch (tp) {
    case R::Equal: return MergeWithEqual(tq, b, pCount, N);
    case R::Less: return MergeWithLess(tq, b, pCount, qCount, n, N);
    case R::Greater: return MergeWithGreater(tq, b, pCount, qCount, n, N);
    case R::LessOrEqual: return MergeWithLessOrEqual(tq, b, qCount, n, N);
    case R::GreaterOrEqual: return MergeWithGreaterOrEqual(tq, b, qCount, n, N);
    default: return M::Both;
  }
}

// Fills the bytes after the record. The record ID is written only when at least one byte is left
// after it, and the rest is zeroed. A buffer too short for that is only zeroed past recordSize.
void WriteCallbackTrailer(uint8_t* buffer, int32_t recordSize, int32_t size, const TTarnexRecordID& id) {
  if (size < recordSize + TTarnexRecordID::Size + 1) {
    if (size > recordSize) std::memset(buffer + recordSize, 0, static_cast<size_t>(size - recordSize));
    return;
  }
  id.WriteTo(buffer + recordSize);
  std::memset(buffer + recordSize + TTarnexRecordID::Size, 0,
              static_cast<size_t>(size - recordSize - TTarnexRecordID::Size));
}

void RaiseNoIndexPosition(TTarnexObjectID indexID, const TTarnexRecordID& id) {
  // The record ID is reported as its page number and its item number within the page.
  throw ETarnexException(10386, "Cannot find record position in index %d, RecordID = %d %d",
                         {indexID, id.PageNo, static_cast<int>(id.PageItemNo)});
}

// ---------------------------------------------------------------------------------------------
// TTarnexSearchPlan: the steps
// ---------------------------------------------------------------------------------------------

TTarnexSearchPlan::TTarnexSearchPlan(TTarnexTableData& table, TTarnexCursor& cursor) : Table_(table), Cursor_(cursor) {}

TTarnexSearchPlan::~TTarnexSearchPlan() {
  // Detaches every expression from record buffers that end with the search.
  for (TTarnexExpression* e : Expressions_) e->SetRecordBuffer(nullptr);
  // Puts back the comparisons that MoveComparisonsToKeys took out. A destructor must not throw, so
  // any failure is dropped.
  try {
    RestoreIndexConditions(Moved_);
  } catch (...) {
  }
}

// Order: the explicit key condition, then the given expression, the cursor's filter expression and
// its SQL filter. An expression with an overlong string equality makes the search report proved
// empty.
bool TTarnexSearchPlan::Gather(TTarnexExpression* expression, const TTarnexScanSearchCondition* keyCondition) {
  if (keyCondition != nullptr) Gathered_.AddCondition(*keyCondition);
  for (TTarnexExpression* e : {expression, Cursor_.FilterExpression.get(), Cursor_.SQLFilter})
    if (e != nullptr && !e->IsEmpty()) {
      if (e->HasOverlongStringEquality()) return false;
      Gathered_.AddExpression(e);
    }
  // The cursor's range bounds only apply to an ordered cursor.
  if (!Cursor_.HasIndex()) return true;
  TTarnexScanSearchCondition bound;
  bound.IndexID = Cursor_.IndexID;
  // The range start becomes a lower bound and the range end an upper one, each exclusive or
  // inclusive as the cursor says. bound is reused, and only the key, count and relation change
  // between them.
  if (Cursor_.RangeStart != nullptr) {
    bound.KeyBuffer = Cursor_.RangeStart;
    bound.KeyFieldCount = Cursor_.RangeStartFieldCount;
    bound.Relation = Cursor_.RangeStartExclusive ? TTarnexScanRelation::Greater : TTarnexScanRelation::GreaterOrEqual;
    Gathered_.AddCondition(bound);
  }
  if (Cursor_.RangeEnd != nullptr) {
    bound.KeyBuffer = Cursor_.RangeEnd;
    bound.KeyFieldCount = Cursor_.RangeEndFieldCount;
    bound.Relation = Cursor_.RangeEndExclusive ? TTarnexScanRelation::Less : TTarnexScanRelation::LessOrEqual;
    Gathered_.AddCondition(bound);
  }
  return true;
}

// ExtractIndexConditions records in Moved_ what it takes out, so the destructor can restore it
// even after an exception.
void TTarnexSearchPlan::MoveComparisonsToKeys() { ExtractIndexConditions(Gathered_, Table_.IndexDefs(), Moved_); }

void TTarnexSearchPlan::ListConditions() {
  Keys_.reserve(static_cast<size_t>(Gathered_.Count()));
  // Expressions and key conditions are separated here. A key condition naming an index the table
  // lacks raises 10382, with its position and the count.
  for (int32_t i = 0; i < Gathered_.Count(); ++i) {
    const TTarnexScanSearchCondition& c = Gathered_.Item(i);
    if (c.Expression != nullptr) {
      if (!c.Expression->IsEmpty()) AddExpression(c.Expression);
    } else if (!AddKey(c)) {
      throw ETarnexException(10382, TarnexConsts::SInvalidConditionNumber, {i, Gathered_.Count()});
    }
  }
}

bool TTarnexSearchPlan::AddKey(const TTarnexScanSearchCondition& condition) {
  TTarnexBTreeIndex* index = Table_.IndexManager().FindIndex(condition.IndexID);
  if (index == nullptr) return false;
  TTarnexPlannedKey key;
  key.Condition = condition;
  key.Index = index;
  // The key buffer has at least one byte even for a zero KeySize, so data() always points at
  // storage. A condition without a KeyBuffer gets no key made.
  key.Key.resize(static_cast<size_t>(std::max(index->KeyRef().KeySize, 1)));
  if (condition.KeyBuffer != nullptr) index->KeyRef().MakeKey(condition.KeyBuffer, key.Key.data());
  Keys_.push_back(std::move(key));
  return true;
}

void TTarnexSearchPlan::AddExpression(TTarnexExpression* expression) { Expressions_.push_back(expression); }

bool TTarnexSearchPlan::Simplify() {
  // Each index is taken once, in the order of its first condition, so the result keeps each
  // index's conditions together. PassesKeyTests relies on that grouping.
  std::vector<TTarnexObjectID> order;
  for (const TTarnexPlannedKey& k : Keys_)
    if (std::find(order.begin(), order.end(), k.Condition.IndexID) == order.end()) order.push_back(k.Condition.IndexID);
  std::vector<TTarnexPlannedKey> result;
  result.reserve(Keys_.size());
  for (TTarnexObjectID id : order) {
    std::vector<TTarnexPlannedKey> accepted;
    if (!MergeIndexConditions(id, accepted)) {
      Keys_.clear();  // some were moved out: none is left to test
      return false;
    }
    // Duplicates: same type, same count, keys equal over it.
    for (TTarnexPlannedKey& k : accepted) {
      // The duplicate check compares only the shared field count of equal counts, using the
      // index's own key comparison.
      const bool duplicate = std::any_of(result.begin(), result.end(), [&](const TTarnexPlannedKey& r) {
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

bool TTarnexSearchPlan::MergeIndexConditions(TTarnexObjectID id, std::vector<TTarnexPlannedKey>& accepted) {
  // Each condition q of index id is compared with every condition already accepted. The first rule
  // that does not keep both ends the comparisons for q.
  for (TTarnexPlannedKey& q : Keys_) {
    if (q.Condition.IndexID != id) continue;
    bool add = true;
    for (size_t i = 0; i < accepted.size() && add; ++i) {
      TTarnexPlannedKey& p = accepted[i];
      const int32_t columns = std::min(p.Condition.KeyFieldCount, q.Condition.KeyFieldCount);
      // b is the comparison over the shorter field count, the same one MergeKeyConditions expects.
      const int32_t b = p.Index->KeyRef().CompareKeys(p.Key.data(), q.Key.data(), columns);
      switch (MergeKeyConditions(p.Condition.Relation, q.Condition.Relation, b, p.Condition.KeyFieldCount,
                                 q.Condition.KeyFieldCount)) {
        case M::KeepP: add = false; break;
        // Keeping q overwrites p in place, so the accepted list never grows when one condition
        // replaces another.
        case M::KeepQ: p = std::move(q); add = false; break;
        case M::Fewer:
          if (q.Condition.KeyFieldCount < p.Condition.KeyFieldCount) p = std::move(q);
          add = false;
          break;
        case M::More:
          if (q.Condition.KeyFieldCount > p.Condition.KeyFieldCount) p = std::move(q);
          add = false;
          break;
        case M::Equal:
          // A pair of inclusive bounds on one key collapses into the equality x = P. p takes
          // Relation Equal and q is dropped.
          p.Condition.Relation = TTarnexScanRelation::Equal;
          add = false;
          break;
        // A contradiction means no record can match. Simplify then empties the plan, and Search
        // reports proved empty.
        case M::Empty: return false;
        case M::Both: break;
      }
    }
    // q is read no more (each key is met in its own index's pass only): moved, not copied.
    if (add) accepted.push_back(std::move(q));
  }
  return true;
}

void TTarnexSearchPlan::ChooseAccessPath(int32_t sessionID) {
  // A plan whose Start and End are both -1 walks the table without a driving index condition.
  Path_ = TTarnexAccessPath();
  const int32_t count = static_cast<int32_t>(Keys_.size());
  if (count == 0) return;
  // An equality on a unique, primary or autoincrement-led index drives the walk with no pricing,
  // since at most a few records can match.
  Path_.Start = UniqueEquality();
  if (Path_.Start >= 0) return;
  // A single condition on the cursor's own index drives the walk in that order, unpriced.
  if (count == 1 && Cursor_.HasIndex() && Keys_[0].Condition.IndexID == Cursor_.IndexID) {
    Path_.Start = 0;
    return;
  }
  Path_.Limit = RangeLimit(sessionID);
  PriceRanges(sessionID);
  if (Path_.Estimate < 0) {
    Path_.Start = 0;  // nothing priced: the first condition
    return;
  }
  // A range counts only when its estimate squared stays within the limit. For example, a limit of
  // 1000 accepts an estimate of 31 (961) but rejects 32 (1024), which leads to a full walk.
  if (Path_.Estimate * Path_.Estimate > Path_.Limit) {
    Path_.Start = Path_.End = -1;
    return;
  }
  // The lower bound of a pair starts a forward walk.
  const TTarnexPlannedKey& s = Keys_[static_cast<size_t>(Path_.Start)];
  // A single condition (End -1) is never swapped.
  if (Path_.End >= 0 && s.Index->ConditionDirection(&s.Condition) > 0) std::swap(Path_.Start, Path_.End);
}

int32_t TTarnexSearchPlan::UniqueEquality() const {
  const int32_t count = static_cast<int32_t>(Keys_.size());
  for (int32_t i = 0; i < count; ++i) {
    const TTarnexPlannedKey& k = Keys_[static_cast<size_t>(i)];
    if (k.Condition.Relation != TTarnexScanRelation::Equal) continue;
    const TTarnexIndexDef& def = k.Index->IndexDef();
    bool autoinc = false;
    if (def.ColumnCount() > 0) {
      // A first column whose field is not found (IndexOfName below 0) does not count as
      // autoincrement.
      const int32_t f = Table_.FieldDefs().IndexOfName(def.Columns[0].FieldName);
      autoinc = f >= 0 && IsAutoIncFieldType(Table_.FieldDefs().Items(f)->FieldType);
    }
    // The first qualifying equality in Keys_ order wins, even when a later one is on a tighter
    // index.
    if (def.Unique || def.Primary || autoinc) return i;
  }
  return -1;
}

int64_t TTarnexSearchPlan::RangeLimit(int32_t sessionID) const {
  const int64_t records = Table_.GetRecordCount();
  // An ordered cursor allows the whole record count.
  if (Cursor_.HasIndex()) return records;
  int64_t place = 0;
  // At Bof or Eof, or with no record manager, the place is 0.
  if (!Cursor_.Bof && !Cursor_.Eof && Table_.RecordManager() != nullptr)
    place = std::max<int64_t>(Table_.RecordManager()->ApproxRecNo(Cursor_.RecordID, sessionID), 0);
  // An unordered cursor allows a fifth of the records after its approximate place. For example,
  // 10000 records with the cursor at 4000 give (10000 - 4000) / 5 = 1200.
  return (records - place) / 5;
}

void TTarnexSearchPlan::PriceRanges(int32_t sessionID) {
  const int32_t count = static_cast<int32_t>(Keys_.size());
  TRangeEstimates estimates(Keys_, sessionID, Table_.GetRecordCount());
  // A strictly smaller estimate is needed to replace the best so far, so among equal estimates the
  // earlier candidate stays.
  auto consider = [&](int32_t a, int32_t b) {
    const int64_t estimate = estimates.Estimate(a, b);
    if (Path_.Estimate < 0 || estimate < Path_.Estimate) {
      Path_.Estimate = estimate;
      Path_.Start = a;
      Path_.End = b;
    }
  };
  for (int32_t i = 0; i < count; ++i) {
    consider(i, -1);
    // Only adjacent conditions are tried as a pair. Simplify keeps an index's conditions together,
    // which makes neighbours the likely bounds.
    if (i + 1 < count && OppositeBounds(Keys_[static_cast<size_t>(i)], Keys_[static_cast<size_t>(i + 1)]))
      consider(i, i + 1);
  }
}

void TTarnexSearchPlan::PrepareTests() {
  Fixed_.clear();
  Generic_.clear();
  GenericText_.clear();
  const int32_t count = static_cast<int32_t>(Keys_.size());
  for (int32_t i = 0; i < count; ++i) {
    // Start and End are enforced by the walk's range itself, so they are not tested again.
    if (i == Path_.Start || i == Path_.End) continue;
    const TTarnexPlannedKey& k = Keys_[static_cast<size_t>(i)];
    const TTarnexBTreeKeyRef& ref = k.Index->KeyRef();
    // A condition on one fixed-size integer column (Integer, Date, Time, LargeInt) is tested on
    // the record's field itself, as the index would compare it, without building a key.
    const int32_t columns = std::clamp(k.Condition.KeyFieldCount, 0, ref.ColumnCount());
    if (columns == 1 && ref.Columns[0].FixedInteger != 0) {
      AddFixedTest(ref.Columns[0], k);
    } else {
      Generic_.push_back(i);
      // A single narrow-text column is compared in place by CompareTextInPlace. Every other
      // generic test builds the record's key.
      GenericText_.push_back(columns == 1 && ref.Columns[0].NarrowText ? &ref.Columns[0] : nullptr);
    }
  }
  // A search is slow when any test needs more than the fixed integer ranges.
  Slow_ = !Generic_.empty() || !Expressions_.empty() || static_cast<bool>(Cursor_.FilterCallback);
  // From here on, PassesKeyTests runs only the generic tests. Before this, it ran every key
  // condition.
  Prepared_ = true;
}

// ---------------------------------------------------------------------------------------------
// TTarnexSearchPlan: the test of a record
// ---------------------------------------------------------------------------------------------

void TTarnexSearchPlan::AddFixedTest(const TTarnexBTreeKeyColumn& c, const TTarnexPlannedKey& k) {
  // The index compares a null before every value and equal to a null, a descending column the
  // other way round; each relation holds for one run of results, so for one run of values.
  const bool wide = c.FixedInteger == 8;
  // The key column's first byte is its null marker, and the integer follows it.
  const bool keyNull = k.Key[static_cast<size_t>(c.KeyOffset)] != 0;
  // FixedInteger 8 reads a 64-bit value, and any other width the narrower one.
  const int64_t key = ReadFixed(k.Key.data() + c.KeyOffset + 1, wide);
  const TTarnexScanRelation relation = k.Condition.Relation;
  // r is the record's value against the key: -1 below, 0 equal, 1 above.
  auto holds = [&](int32_t r) { return RelationHolds(relation, c.Descending ? -r : r); };
  bool nullPasses;
  int64_t low = std::numeric_limits<int64_t>::min(), high = std::numeric_limits<int64_t>::max();
  if (keyNull) {
    // A null record compares equal to a null key, so it passes when the relation holds for 0.
    nullPasses = holds(0);
    if (!holds(1)) low = 1, high = 0;  // every value compares after the null key
  } else {
    // A null record sorts before any non-null key.
    nullPasses = holds(-1);
    const bool below = holds(-1), equal = holds(0), above = holds(1);
    if (!below) {
      // For example, ascending "x > 10" gives below and equal false and above true, so low = 11.
      // Descending, the same relation gives high = 9 instead.
      if (equal) low = key;
      else if (above && key < std::numeric_limits<int64_t>::max()) low = key + 1;
      else low = 1, high = 0;
    }
    // Once the range is empty (low > high), the upper side is not computed.
    if (!above && low <= high) {
      if (equal) high = key;
      else if (below && key > std::numeric_limits<int64_t>::min()) high = key - 1;
      else low = 1, high = 0;
    }
  }
  // A second condition on the same field, at the same offset and width, narrows the existing test.
  // The ranges intersect, and a null passes only if it passes both.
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

// Inlined into PassesOthers, its one caller, which runs for every record a search tests.
[[gnu::always_inline]] inline bool TTarnexSearchPlan::PassesKeyTests(const uint8_t* record, uint8_t* keyScratch) const {
  // Each index's key of the record is built once (the key conditions are grouped by index).
  const TTarnexBTreeIndex* keyed = nullptr;  // the index whose key keyScratch holds
  // Before PrepareTests every key condition is tested this way. After it, only the generic ones
  // are tested, since fixed tests are done elsewhere.
  const int32_t count = Prepared_ ? static_cast<int32_t>(Generic_.size()) : static_cast<int32_t>(Keys_.size());
  for (int32_t n = 0; n < count; ++n) {
    const int32_t i = Prepared_ ? Generic_[static_cast<size_t>(n)] : n;
    if (i == Path_.Start || i == Path_.End) continue;
    const TTarnexPlannedKey& k = Keys_[static_cast<size_t>(i)];
    const TTarnexBTreeKeyColumn* text = Prepared_ ? GenericText_[static_cast<size_t>(n)] : nullptr;
    if (text != nullptr) {
      if (!RelationHolds(k.Condition.Relation, CompareTextInPlace(*text, record, k.Key.data()))) return false;
      continue;
    }
    const TTarnexBTreeKeyRef& ref = k.Index->KeyRef();
    // keyScratch must hold KeyScratchSize bytes. It is rebuilt only when the index changes, which
    // relies on Simplify's grouping of conditions by index.
    if (keyed != k.Index) {
      ref.MakeKey(record, keyScratch);
      keyed = k.Index;
    }
    // The comparison covers only the condition's field count, so a short key tests a prefix.
    if (!RelationHolds(k.Condition.Relation, ref.CompareKeys(keyScratch, k.Key.data(), k.Condition.KeyFieldCount)))
      return false;
  }
  return true;
}

bool TTarnexSearchPlan::PassesOthers(const uint8_t* record, const TTarnexRecordID& id, uint8_t* keyScratch) {
  // Order: key tests, then expressions, then the owner's filter callback, with the cheaper tests
  // first. The first failure stops the test.
  if (!PassesKeyTests(record, keyScratch)) return false;
  if (!Expressions_.empty()) {
    // Expressions are rebound only when the record's address changes. Bound_ remembers the last
    // address bound.
    if (record != Bound_) {
      for (TTarnexExpression* e : Expressions_) e->SetRecordBuffer(record);
      Bound_ = record;
    }
    for (TTarnexExpression* e : Expressions_)
      if (!e->IsTrue()) return false;
  }
  if (!Cursor_.FilterCallback) return true;
  // The owner's filter may write into what it is given: never the stored record itself. It
  // gets a whole cursor record buffer, the trailer naming the record tested.
  const uint8_t* tested = record;
  // Without a copy buffer the record is passed as it is. A record that already is the copy is not
  // copied onto itself.
  if (CallbackCopy_ != nullptr && record != CallbackCopy_) {
    std::memcpy(CallbackCopy_, record, static_cast<size_t>(CallbackRecordSize_));
    WriteCallbackTrailer(CallbackCopy_, CallbackRecordSize_, CallbackCopySize_, id);
    tested = CallbackCopy_;
  }
  return Cursor_.FilterCallback(Cursor_, tested);
}

// buffer belongs to the caller and must outlive the search. With size below recordSize plus the ID
// plus one byte, WriteCallbackTrailer writes no record ID.
void TTarnexSearchPlan::SetCallbackCopy(uint8_t* buffer, int32_t recordSize, int32_t size) {
  CallbackCopy_ = buffer;
  CallbackRecordSize_ = recordSize;
  CallbackCopySize_ = size;
}

int32_t TTarnexSearchPlan::KeyScratchSize(const TTarnexBTreeIndex* cursorIndex) const {
  // The scratch must hold the largest key among the cursor's index and every planned key, and at
  // least 1 byte.
  int32_t size = cursorIndex != nullptr ? cursorIndex->KeyRef().KeySize : 1;
  for (const TTarnexPlannedKey& k : Keys_) size = std::max(size, k.Index->KeyRef().KeySize);
  return std::max(size, 1);
}

// ---------------------------------------------------------------------------------------------
// TTarnexTableData: the searches
// ---------------------------------------------------------------------------------------------

bool TTarnexTableData::Search(TTarnexCursor* cursor, TTarnexExpression* expression, TTarnexRecordBitmap* recordSet,
                              const TTarnexScanSearchCondition* keyCondition, TTarnexRecordID& recordID) {
  // The table lock is held for the whole search, including the walk.
  TTarnexCriticalSectionGuard guard(Lock_);
  if (cursor == nullptr) throw ETarnexException(10018, TarnexConsts::SNilPointer);
  // Statistics are reset on each call, so an early return leaves them empty except for
  // ProvedEmpty.
  LastSearch_ = TTarnexSearchStatistics();
  // A table with no records returns false without building a plan.
  if (RecordManager_ == nullptr || RecordManager_->GetRecordCount() == 0) return false;
  const int32_t sessionID = SearchSessionID(cursor);

  TTarnexSearchPlan plan(*this, *cursor);
  if (!plan.Gather(expression, keyCondition)) {
    LastSearch_.ProvedEmpty = true;
    return false;
  }
  // The steps must run in this order: conditions are gathered, moved to keys, listed, merged, then
  // a path is chosen and checked before tests are prepared against it.
  plan.MoveComparisonsToKeys();
  plan.ListConditions();
  if (!plan.Simplify()) {
    LastSearch_.ProvedEmpty = true;
    return false;
  }
  plan.ChooseAccessPath(sessionID);
  NoteAccessPath(plan);
  plan.PrepareTests();

  TTarnexBTreeIndex* cursorIndex = CursorIndex(cursor);
  TTarnexScratchBytes keyScratch(plan.KeyScratchSize(cursorIndex), false);
  // The copy is sized to the larger of the table's record and the cursor's buffer, so the filter
  // always gets a whole cursor record buffer.
  const int32_t callbackCopySize = std::max(RecordSize(), cursor->RecordBufferSize);
  std::optional<TTarnexScopedBlock> callbackCopy;  // only for a filter callback
  if (cursor->FilterCallback) callbackCopy.emplace(callbackCopySize);
  plan.SetCallbackCopy(callbackCopy ? callbackCopy->Data() : nullptr, RecordSize(), callbackCopySize);
  // Without a work buffer, scratch slot 2 of RecordSize bytes is used.
  uint8_t* work = WorkBuffer() != nullptr ? WorkBuffer() : Scratch(2, RecordSize());
  TTarnexSearchWalk walk(*this, plan, cursorIndex, sessionID, work, keyScratch.Data(), LastSearch_);
  return walk.Run(recordSet, recordID);
}

void TTarnexTableData::NoteAccessPath(const TTarnexSearchPlan& plan) {
  const int32_t count = static_cast<int32_t>(plan.Keys().size());
  const TTarnexAccessPath& path = plan.Path();
  // A path position at or beyond the key count raises 10382. -1 passes this check, meaning no
  // condition.
  if (path.Start >= count || path.End >= count)
    throw ETarnexException(10382, TarnexConsts::SInvalidConditionNumber, {std::max(path.Start, path.End), count});
  LastSearch_.KeyConditions = count;
  // The driving index is noted only when the plan has a start key.
  if (const TTarnexPlannedKey* start = plan.StartKey()) LastSearch_.DrivingIndexID = start->Condition.IndexID;
}

bool TTarnexTableData::LocateRecord(TTarnexCursor* cursor, TTarnexExpression* expression) {
  TTarnexCriticalSectionGuard guard(Lock_);
  // The position is saved so it can be restored both on failure and on an exception.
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
      // A found record counts only if navigating to it as the current record also finds it.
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
  // A count of zero or less means every column of the cursor's index. An unknown index leaves the
  // count as given.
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
  // Search does not move the cursor, so a miss needs no restore here.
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
  // Returns the matching index's name, or an empty string when no index matches or its definition
  // is not found.
  return index != nullptr ? index->Name : std::string();
}
