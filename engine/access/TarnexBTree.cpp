// The B-tree index: key layout and key comparison, and the index operations over the page
// controllers (TarnexBTreePages.cpp).
#include "engine/access/TarnexBTree.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "engine/access/TarnexBTreePages.h"
#include "engine/access/TarnexVariant.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexMemory.h"
#include "engine/storage/TarnexPage.h"
#include "platform/rtl/Collation.h"

namespace {

// Six bytes, the width that RecordIDNumber packs into a 64-bit number and that every RecordID
// buffer in this file is sized to.
constexpr int32_t RIDSize = TTarnexRecordID::Size;


// The six RecordID bytes as a number (the order of entries with equal keys).
uint64_t RecordIDNumber(const uint8_t* p) {
  // Byte 0 is the lowest, so bytes 02 01 00 00 00 00 give 0x0102 = 258. This number breaks ties
  // between equal keys in CompareEntries and is the member key in TMemberSet and
  // RemoveDuplicateKeys.
  static_assert(RIDSize == 6, "a RecordID is six little-endian bytes");
  // Written out so the compiler reads the bytes in two loads rather than a loop.
  return static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 | static_cast<uint64_t>(p[2]) << 16 |
         static_cast<uint64_t>(p[3]) << 24 | static_cast<uint64_t>(p[4]) << 32 | static_cast<uint64_t>(p[5]) << 40;
}

// The members of a record set, for constant-time membership tests while walking leaves.
class TMemberSet {
public:
  // A null set leaves Active_ false, so Counts accepts every RecordID and callers can walk the
  // whole index with the same code. Reserving twice the member count keeps the hash table's load
  // low while it is filled.
  explicit TMemberSet(const TTarnexRecordIDArray* set) {
    if (set == nullptr) return;
    Active_ = true;
    Members_.reserve(static_cast<size_t>(set->Count()) * 2);
    for (int32_t i = 0; i < set->Count(); ++i) Members_.insert(set->Item(i).AsNumber());
  }
  // True for any entry when no set was given; otherwise only for entries whose RecordID number is
  // among the set's members.
  bool Counts(const uint8_t* recordID) const {
    return !Active_ || Members_.count(RecordIDNumber(recordID)) != 0;
  }

private:
  // False means no filter, not an empty filter: an empty but non-null set is active and accepts
  // nothing.
  bool Active_ = false;                 // a record set was given
  std::unordered_set<uint64_t> Members_;
};

// The working state of inserting or deleting one entry (key, RecordID): the RecordID's bytes,
// the separator buffer a split or merge hands upwards and the path of the descent, tied
// together in the operation the page controllers take. Not copyable: Op points into it.
class TEntryOperation {
public:
  // The separator buffer is one full key plus one RecordID wide, because a split or merge passes a
  // whole entry upwards. The operation's pointers are aimed at this object's own members.
  TEntryOperation(int32_t sessionID, const uint8_t* key, const TTarnexRecordID& recordID, int32_t keySize)
      : Separator_(keySize + RIDSize) {
    recordID.WriteTo(RecordID_);
    Op.SessionID = sessionID;
    Op.Key = key;
    Op.RecordID = RecordID_;
    Op.Path = &Path_;
    Op.Separator = Separator_.Data();
  }
  TEntryOperation(const TEntryOperation&) = delete;
  TEntryOperation& operator=(const TEntryOperation&) = delete;

  // The page controllers read Key, RecordID and SessionID from here and fill Path and Separator
  // while they descend and split or merge.
  TTarnexBTreeOperation Op;  // handed down the tree

private:
  uint8_t RecordID_[RIDSize];
  TTarnexScratchBytes Separator_;  // KeySize + RecordID bytes
  TTarnexKeyPath Path_;
};

// Narrows a key layout's CompareColumns for one search and restores it on every exit.
class TCompareColumnsGuard {
public:
  // SearchRelation relies on this guard: the controllers compare only CompareColumns columns, and
  // the destructor puts back the full count even when the search throws.
  TCompareColumnsGuard(TTarnexBTreeKeyRef& ref, int32_t columns) : Ref_(ref), Saved_(ref.CompareColumns) {
    ref.CompareColumns = columns;
  }
  ~TCompareColumnsGuard() { Ref_.CompareColumns = Saved_; }

private:
  TTarnexBTreeKeyRef& Ref_;
  int32_t Saved_;
};

// -1, 0 or +1: two little-endian signed integers of type T.
template <typename T>
int32_t CompareFixed(const uint8_t* a, const uint8_t* b) {
  // memcpy rather than a cast, because key columns sit at any byte offset and may be unaligned for
  // T.
  T x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x < y ? -1 : (y < x ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TTarnexBTreeKeyRef
// ---------------------------------------------------------------------------------------------

void TTarnexBTreeKeyRef::Build(const TTarnexIndexDef& indexDef, const TTarnexFieldDefs* fieldDefs) {
  // The field definitions give each key column its record offset, size and type, so a layout
  // cannot be built without them.
  if (fieldDefs == nullptr) throw ETarnexException(20045, TarnexConsts::SPointerNil);
  std::vector<TTarnexBTreeKeyColumn> columns;
  columns.reserve(indexDef.Columns.size());
  int32_t offset = 0;
  for (const TTarnexIndexColumn& c : indexDef.Columns) {
    const int32_t fieldNo = fieldDefs->IndexOfName(c.FieldName);
    // Every index column must name an existing field; a single unknown name rejects the whole
    // definition before anything is assigned.
    if (fieldNo < 0) throw ETarnexException(20043, TarnexConsts::SCannotFindIndexField, {c.FieldName});
    const TTarnexFieldDef* field = fieldDefs->Items(fieldNo);
    TTarnexBTreeKeyColumn k;
    k.KeyOffset = offset;
    k.RecordOffset = field->MemoryOffset;
    k.FieldNo = fieldNo;
    // Each key column is one null-flag byte followed by the field's in-memory bytes. For example,
    // a 40-byte text field followed by a 4-byte date gives columns at offsets 0 and 41 and a
    // KeySize of 46.
    k.ColumnSize = 1 + field->MemoryDataSize;
    k.DataType = field->DataType;
    k.Descending = c.Descending;
    k.CaseInsensitive = c.CaseInsensitive;
    // Char and Varchar take the in-place collation path in CompareKeyColumns; every other type
    // goes through the integer fast paths or the generic value comparison.
    k.NarrowText = field->DataType == TTarnexDataType::Char || field->DataType == TTarnexDataType::Varchar;
    const bool int32Kind = field->DataType == TTarnexDataType::Integer || field->DataType == TTarnexDataType::Date ||
                           field->DataType == TTarnexDataType::Time;
    // Only 4-byte Integer, Date and Time fields and 8-byte LargeInt fields get the direct integer
    // comparison. Any other size or type keeps the value it was constructed with and falls through
    // to CompareValuesSigned.
    if (int32Kind && field->MemoryDataSize == 4) k.FixedInteger = 4;
    if (field->DataType == TTarnexDataType::LargeInt && field->MemoryDataSize == 8) k.FixedInteger = 8;
    offset += k.ColumnSize;
    columns.push_back(k);
  }
  Columns = std::move(columns);
  KeySize = offset;
  // Rebuilding resets the compared width to every column, so a layout always starts out comparing
  // whole keys.
  CompareColumns = ColumnCount();
  // Positions in this index are RecordIDs, six bytes each.
  PositionSize = RIDSize;
}

// The record buffer starts with a null bitmap, one bit per field: field 10 is bit 2 of byte 1. A
// null column gets flag 1 and all-zero data, so two nulls produce identical key bytes.
void TTarnexBTreeKeyRef::MakeKey(const uint8_t* recordBuffer, uint8_t* key) const {
  for (const TTarnexBTreeKeyColumn& c : Columns) {
    uint8_t* k = key + c.KeyOffset;
    const bool isNull = (recordBuffer[c.FieldNo >> 3] >> (c.FieldNo & 7)) & 1;
    if (isNull) {
      k[0] = 1;
      std::memset(k + 1, 0, static_cast<size_t>(c.ColumnSize) - 1);
    } else {
      k[0] = 0;
      std::memcpy(k + 1, recordBuffer + c.RecordOffset, static_cast<size_t>(c.ColumnSize) - 1);
    }
  }
}

namespace {

// A text comparison answered with something other than less, equal or greater: out of line, so
// that the comparison below keeps a small frame.
[[noreturn, gnu::cold, gnu::noinline]] void RaiseUnknownReturnCode(int32_t code) {
  // Reached only when the collation returns something outside CSTR_LESS_THAN to CSTR_GREATER_THAN.
  throw ETarnexException(30045, TarnexConsts::SUnknownReturnCode, {code});
}

// -1, 0 or +1: the first n columns of key a against key b. Inlined into both callers: the
// entry comparison runs it once per probe of every search, many times per change.
inline int32_t CompareKeyColumns(const TTarnexBTreeKeyColumn* columns, int32_t n, const uint8_t* a,
                                 const uint8_t* b) {
  // Columns are compared in key order and the first one that differs decides the result; later
  // columns only break ties.
  for (int32_t i = 0; i < n; ++i) {
    const TTarnexBTreeKeyColumn& c = columns[i];
    const uint8_t* pa = a + c.KeyOffset;
    const uint8_t* pb = b + c.KeyOffset;
    const bool nullA = pa[0] != 0;
    const bool nullB = pb[0] != 0;
    int32_t r;
    // The null check comes before any data is read, because the data bytes of a null column are
    // zero-filled rather than a real value.
    if (nullA || nullB) r = (nullA && nullB) ? 0 : (nullA ? -1 : 1);  // a null first, null equals null
    else if (c.NarrowText) {
      // In place over the field's bytes: the collation's own one-pass comparison of two fields.
      r = CompareStringAInField(c.CaseInsensitive ? SORT_STRINGSORT | NORM_IGNORECASE : SORT_STRINGSORT,
                                reinterpret_cast<const char*>(pa + 1), reinterpret_cast<const char*>(pb + 1),
                                c.ColumnSize - 1);
      // The collation answers CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN (1, 2, 3), so
      // subtracting CSTR_EQUAL maps them to -1, 0 and +1.
      if (r < CSTR_LESS_THAN || r > CSTR_GREATER_THAN) RaiseUnknownReturnCode(r);
      r -= CSTR_EQUAL;
    }
    else if (c.FixedInteger == 4) r = CompareFixed<int32_t>(pa + 1, pb + 1);
    else if (c.FixedInteger == 8) r = CompareFixed<int64_t>(pa + 1, pb + 1);
    else r = CompareValuesSigned(pa + 1, pb + 1, c.DataType, TarnexDefaultLocale, c.CaseInsensitive, -1);
    // A descending column flips the sign, and that includes the null ordering, so nulls sort last
    // on such a column.
    if (r != 0) return c.Descending ? -r : r;
  }
  // All n columns are equal. When n is 0 any two keys are equal, which is how a zero-column search
  // matches everything.
  return 0;
}

}  // namespace

// Column counts outside the layout are clamped: -3 compares nothing and 99 compares every column.
int32_t TTarnexBTreeKeyRef::CompareKeys(const uint8_t* a, const uint8_t* b, int32_t columns) const {
  return CompareKeyColumns(Columns.data(), std::clamp(columns, 0, ColumnCount()), a, b);
}

int32_t TTarnexBTreeKeyRef::CompareEntries(const uint8_t* keyA, const uint8_t* recordIDA, const uint8_t* keyB,
                                           const uint8_t* recordIDB) const {
  // Every column is always compared here, whatever CompareColumns has been narrowed to.
  const int32_t r = CompareKeyColumns(Columns.data(), ColumnCount(), keyA, keyB);
  if (r != 0) return r;
  // Equal keys are ordered by RecordID number, so every entry, including duplicates, has one exact
  // place in the tree.
  const uint64_t na = RecordIDNumber(recordIDA);
  const uint64_t nb = RecordIDNumber(recordIDB);
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// TTarnexIndex
// ---------------------------------------------------------------------------------------------

TTarnexIndex::TTarnexIndex(TTarnexBaseIndexManager* indexManager) : IndexManager_(indexManager) {}

TTarnexIndex::~TTarnexIndex() = default;

void TTarnexIndex::AttachDefinition(const TTarnexIndexDef& definition) {
  // The guard skips copying a definition onto itself when a subclass passes IndexDef_ back in.
  if (&definition != &IndexDef_) IndexDef_.Assign(definition);
  IsTemporary_ = IndexDef_.Temporary;
}

void TTarnexIndex::CreateIndex(const TTarnexIndexDef& definition, TTarnexIndexDef* newDefinition,
                               int32_t sessionID) {
  (void)newDefinition;
  (void)sessionID;
  // The base class only stores the definition; the new definition and the session are left to
  // subclasses.
  AttachDefinition(definition);
}

void TTarnexIndex::OpenIndex(const TTarnexIndexDef& definition) { AttachDefinition(definition); }

// ---------------------------------------------------------------------------------------------
// TTarnexBTreeIndex: life cycle
// ---------------------------------------------------------------------------------------------

TTarnexBTreeIndex::TTarnexBTreeIndex(TTarnexBaseIndexManager* indexManager, const TTarnexFieldDefs* fieldDefs,
                                     TTarnexPageManager* pageManager, TTarnexBaseRecordManager* recordManager)
    : TTarnexIndex(indexManager),
      FieldDefs_(fieldDefs),
      PageManager_(pageManager),
      RecordManager_(recordManager),
      LeafController_(std::make_unique<TTarnexBTreeLeafController>(*this)),
      NodeController_(std::make_unique<TTarnexBTreeNodeController>(*this)) {}

TTarnexBTreeIndex::~TTarnexBTreeIndex() = default;

int32_t TTarnexBTreeIndex::PageSize() const { return PageManager_->PageSize(); }

// The change counter is bumped first so that any cached navigation step made before the new root
// existed is no longer trusted. The page is allocated and opened for change before the empty root
// is written, and its number becomes the definition's root.
void TTarnexBTreeIndex::InitRootPage(int32_t sessionID) {
  ++ChangeCount_;
  TTarnexBTreePage root(*this, sessionID);
  root.Allocate();
  root.BeginChange();
  root.SetupFirstRoot();
  IndexDef_.RootPageNo = root.PageNo();
}

void TTarnexBTreeIndex::CreateIndex(const TTarnexIndexDef& definition, TTarnexIndexDef* newDefinition,
                                    int32_t sessionID) {
  TTarnexIndex::CreateIndex(definition, newDefinition, sessionID);
  // The key layout has to exist before the existing records are turned into keys below.
  KeyRef_.Build(IndexDef_, FieldDefs_);
  if (RecordManager_ == nullptr) throw ETarnexException(20044, TarnexConsts::SPointerNil);
  InitRootPage(sessionID);
  // The caller's copy of the definition learns the root page that was just allocated.
  if (newDefinition != nullptr) newDefinition->RootPageNo = IndexDef_.RootPageNo;

  // One record-sized buffer is reused for every record read.
  TTarnexScopedBlock record(RecordManager_->RecordSize(), true);
  TNavigationRequest request;
  request.SessionID = sessionID;
  request.Direction = TNavigationDirection::Next;
  request.Buffer = record.Data();
  request.GoFirst = true;
  for (;;) {
    // The first read asks for the first record, and every later read steps on from the RecordID
    // left in the request. The loop ends at the first result that is not Found, so an empty table
    // adds no keys.
    RecordManager_->ReadRecord(request);
    if (request.Result != TNavigationResult::Found) break;
    InsertKey(sessionID, record.Data(), request.RecordID);
    request.GoFirst = false;
    // Both flags are cleared so that the following reads step on from the current record instead
    // of going back to an end.
    request.GoLast = false;
  }
}

void TTarnexBTreeIndex::DropIndex(int32_t sessionID) {
  // The counter is raised even when there is no tree, which drops any cached step in every case.
  ++ChangeCount_;
  if (IndexDef_.RootPageNo == -1) return;
  TTarnexBTreePage root(*this, sessionID);
  root.Fetch(IndexDef_.RootPageNo);
  root.Controller().FreeSubtree(root);
  // -1 is this file's marker for "no tree": every navigation and search checks it before fetching
  // a root.
  IndexDef_.RootPageNo = -1;
}

void TTarnexBTreeIndex::OpenIndex(const TTarnexIndexDef& definition) {
  ++ChangeCount_;
  TTarnexIndex::OpenIndex(definition);
  KeyRef_.Build(IndexDef_, FieldDefs_);
}

bool TTarnexBTreeIndex::IsEmpty(int32_t sessionID) {
  // Only the root is consulted: a root with no entries, or no root at all, counts as empty.
  if (IndexDef_.RootPageNo == -1) return true;
  TTarnexBTreePage root(*this, sessionID);
  root.Fetch(IndexDef_.RootPageNo);
  return root.EntryCount() == 0;
}

// ---------------------------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------------------------

void TTarnexBTreeIndex::InsertEntryKey(int32_t sessionID, const uint8_t* key, const TTarnexRecordID& recordID) {
  ++ChangeCount_;
  // The root is created lazily, so the first insert after a drop or into a fresh index still has a
  // tree to go into.
  if (IndexDef_.RootPageNo == -1) InitRootPage(sessionID);
  TEntryOperation entry(sessionID, key, recordID, KeyRef_.KeySize);
  TTarnexBTreePage root(*this, sessionID);
  root.Fetch(IndexDef_.RootPageNo);
  root.Controller().InsertEntry(root, entry.Op);
}

void TTarnexBTreeIndex::DeleteEntryKey(int32_t sessionID, const uint8_t* key, const TTarnexRecordID& recordID) {
  ++ChangeCount_;
  // Starting from NotFound makes a delete from an index with no tree report the same error as an
  // entry that is missing.
  TTarnexBTreeDeleteOutcome outcome = TTarnexBTreeDeleteOutcome::NotFound;
  if (IndexDef_.RootPageNo != -1) {
    TEntryOperation entry(sessionID, key, recordID, KeyRef_.KeySize);
    TTarnexBTreePage root(*this, sessionID);
    root.Fetch(IndexDef_.RootPageNo);
    outcome = root.Controller().DeleteEntry(root, entry.Op, 0);
  }
  // Deleting an entry that is not there is an error, not a silent no-op, so index and table cannot
  // drift apart unnoticed.
  if (outcome == TTarnexBTreeDeleteOutcome::NotFound)
    throw ETarnexException(20027, "Index error: cannot delete entry. Entry not found");
}

void TTarnexBTreeIndex::InsertKey(int32_t sessionID, const uint8_t* recordBuffer, const TTarnexRecordID& recordID) {
  TTarnexScratchBytes key(KeyRef_.KeySize, false);
  KeyRef_.MakeKey(recordBuffer, key.Data());
  InsertEntryKey(sessionID, key.Data(), recordID);
}

void TTarnexBTreeIndex::DeleteKey(int32_t sessionID, const uint8_t* recordBuffer, const TTarnexRecordID& recordID) {
  TTarnexScratchBytes key(KeyRef_.KeySize, false);
  KeyRef_.MakeKey(recordBuffer, key.Data());
  DeleteEntryKey(sessionID, key.Data(), recordID);
}

void TTarnexBTreeIndex::UpdateKey(int32_t sessionID, const uint8_t* oldRecordBuffer,
                                  const uint8_t* newRecordBuffer, const TTarnexRecordID& recordID) {
  TTarnexScratchBytes oldKey(KeyRef_.KeySize, false);
  TTarnexScratchBytes newKey(KeyRef_.KeySize, false);
  KeyRef_.MakeKey(oldRecordBuffer, oldKey.Data());
  KeyRef_.MakeKey(newRecordBuffer, newKey.Data());
  // When the old and new keys compare equal under the index's rules, the entry stays where it is.
  // A change of case only on a case-insensitive column counts as equal, and the stored key keeps
  // its old bytes.
  if (KeyRef_.CompareKeys(oldKey.Data(), newKey.Data(), KeyRef_.ColumnCount()) == 0) return;
  // The delete goes first, while the old key still finds the entry. The insert then places the
  // same RecordID at its new key.
  DeleteEntryKey(sessionID, oldKey.Data(), recordID);
  InsertEntryKey(sessionID, newKey.Data(), recordID);
}

// ---------------------------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------------------------

std::unique_ptr<TTarnexKeyPath> TTarnexBTreeIndex::CreatePath() { return std::make_unique<TTarnexKeyPath>(); }

// Releasing the path through the index matches CreatePath.
void TTarnexBTreeIndex::FreePath(std::unique_ptr<TTarnexKeyPath>& path) { path.reset(); }

bool TTarnexBTreeIndex::LocateKey(int32_t sessionID, const uint8_t* key, const TTarnexRecordID& recordID,
                                  TTarnexKeyPath& path) {
  // The path is cleared at once, so on every false return the caller sees depth 0 rather than a
  // partial descent.
  path.Clear();
  if (IndexDef_.RootPageNo == -1) return false;
  uint8_t rid[RIDSize];
  recordID.WriteTo(rid);
  TTarnexBTreeOperation op;
  op.SessionID = sessionID;
  op.Key = key;
  op.RecordID = rid;
  op.Path = &path;
  TTarnexBTreePage root(*this, sessionID);
  root.Fetch(IndexDef_.RootPageNo);
  // The exact key together with the RecordID identifies one entry, since CompareEntries ranks
  // duplicates by RecordID.
  if (root.Controller().Locate(root, op)) return true;
  path.Clear();
  return false;
}

bool TTarnexBTreeIndex::LocateEntry(int32_t sessionID, const TTarnexRecordID& recordID, TTarnexKeyPath& path,
                                    const uint8_t* recordBuffer) {
  TTarnexScratchBytes key(KeyRef_.KeySize, false);
  KeyRef_.MakeKey(recordBuffer, key.Data());
  return LocateKey(sessionID, key.Data(), recordID, path);
}

// Shared by First and Last: the controllers descend along the leftmost or rightmost edge and fill
// the path. Failure, for example an empty tree, leaves the path cleared.
bool TTarnexBTreeIndex::GoToEnd(int32_t sessionID, TTarnexKeyPath& path, bool last) {
  path.Clear();
  if (IndexDef_.RootPageNo == -1) return false;
  TTarnexBTreeOperation op;
  op.SessionID = sessionID;
  op.Path = &path;
  TTarnexBTreePage root(*this, sessionID);
  root.Fetch(IndexDef_.RootPageNo);
  if (last ? root.Controller().GoToLast(root, op) : root.Controller().GoToFirst(root, op)) return true;
  path.Clear();
  return false;
}

bool TTarnexBTreeIndex::First(int32_t sessionID, TTarnexKeyPath& path) { return GoToEnd(sessionID, path, false); }

bool TTarnexBTreeIndex::Last(int32_t sessionID, TTarnexKeyPath& path) { return GoToEnd(sessionID, path, true); }

// Next climbs from the leaf to the nearest level that still has an entry to its right, advances
// that level, and moves every level below it onto its next sibling at position 0. For example, at
// depth 2 with the leaf at 9 of 10 and the root at 1 of 4, the root moves to 2 and the leaf to
// position 0 of the next leaf.
bool TTarnexBTreeIndex::Next(int32_t sessionID, TTarnexKeyPath& path) {
  // A path with depth 0, such as a cleared one, has no current entry to step from.
  if (path.Depth == 0) throw ETarnexException(20069, TarnexConsts::SIndexErrorInvalidPosition);
  TTarnexBTreePage page(*this, sessionID);
  for (;;) {
    int32_t i = path.Depth - 1;
    while (i >= 0 && path.Levels[i].Position >= path.Levels[i].Count - 1) --i;
    // Every level is at its last position, so this was the last entry of the index.
    if (i < 0) return false;
    ++path.Levels[i].Position;
    for (int32_t j = i + 1; j < path.Depth; ++j) {
      TTarnexKeyPathLevel& l = path.Levels[j];
      page.Fetch(l.PageNo);
      const int32_t next = page.NextPageNo();
      // Each level below the one that advanced must have a right neighbour; a missing link means
      // the sibling chain and the upper level disagree.
      if (next == -1) throw ETarnexException(20070, TarnexConsts::SIndexErrorInvalidPage);
      page.Fetch(next);
      l.PageNo = next;
      l.Position = 0;
      l.Count = page.EntryCount();
    }
    // An empty leaf between others holds nothing to stop at.
    if (path.Levels[path.Depth - 1].Count > 0) return true;
  }
}

// Prior mirrors Next: it climbs to the nearest level with an entry to its left, steps that level
// back, and puts each lower level at the last position of its left neighbour.
bool TTarnexBTreeIndex::Prior(int32_t sessionID, TTarnexKeyPath& path) {
  if (path.Depth == 0) throw ETarnexException(20069, TarnexConsts::SIndexErrorInvalidPosition);
  TTarnexBTreePage page(*this, sessionID);
  for (;;) {
    int32_t i = path.Depth - 1;
    while (i >= 0 && path.Levels[i].Position <= 0) --i;
    if (i < 0) return false;
    --path.Levels[i].Position;
    for (int32_t j = i + 1; j < path.Depth; ++j) {
      TTarnexKeyPathLevel& l = path.Levels[j];
      page.Fetch(l.PageNo);
      const int32_t prev = page.PrevPageNo();
      if (prev == -1) throw ETarnexException(20071, TarnexConsts::SIndexErrorInvalidPage);
      page.Fetch(prev);
      l.PageNo = prev;
      l.Count = page.EntryCount();
      l.Position = l.Count - 1;
    }
    // An empty leaf gives Count 0 and position -1, so the loop steps back again past it.
    if (path.Levels[path.Depth - 1].Count > 0) return true;
  }
}

// The RecordID is read from the page itself, and the stored position is checked against the page's
// current entry count, so a path left stale by changes fails here instead of reading outside the
// entries.
TTarnexRecordID TTarnexBTreeIndex::PathRecordID(int32_t sessionID, const TTarnexKeyPath& path) {
  if (path.Depth == 0) throw ETarnexException(20068, TarnexConsts::SIndexErrorInvalidPosition);
  const TTarnexKeyPathLevel& l = path.Levels[path.Depth - 1];
  TTarnexBTreePage page(*this, sessionID);
  page.Fetch(l.PageNo);
  if (l.Position < 0 || l.Position >= page.EntryCount())
    throw ETarnexException(20068, TarnexConsts::SIndexErrorInvalidPosition);
  return TTarnexRecordID::ReadFrom(page.EntryRecordID(l.Position));
}

// Paths through the same tree share pages down to their first differing position, which decides
// the order. A page mismatch before that point means the two paths do not describe the same tree
// state.
int32_t TTarnexBTreeIndex::ComparePaths(const TTarnexKeyPath* a, const TTarnexKeyPath* b) {
  if (a == nullptr) throw ETarnexException(10384, TarnexConsts::SNilPointer);
  if (b == nullptr) throw ETarnexException(10385, TarnexConsts::SNilPointer);
  if (a->Depth != b->Depth) throw ETarnexException(20051, TarnexConsts::SInvalidIndexKeyPath);
  for (int32_t i = 0; i < a->Depth; ++i) {
    const TTarnexKeyPathLevel& la = a->Levels[i];
    const TTarnexKeyPathLevel& lb = b->Levels[i];
    if (la.PageNo != lb.PageNo) throw ETarnexException(20052, TarnexConsts::SInvalidIndexKeyPath);
    if (la.Position != lb.Position) return la.Position < lb.Position ? -1 : 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------------------------

void TTarnexBTreeIndex::GetRecord(int32_t sessionID, TNavigationRequest& request) {
  // Current is served by the record manager, not the index, so the index refuses it.
  if (request.Direction == TNavigationDirection::Current)
    throw ETarnexException(20053, "Invalid get record mode for index: grmCurrent");
  const bool next = request.Direction == TNavigationDirection::Next;
  // An empty index answers AfterLast in both directions, without any positioning.
  if (IsEmpty(sessionID)) {
    request.Result = TNavigationResult::AfterLast;
    return;
  }
  TTarnexKeyPath path;
  bool found;
  if (request.GoFirst || request.GoLast) {
    // Before the first record only a step forward finds one, after the last only a step back.
    if (request.GoFirst && !next) {
      request.Result = TNavigationResult::BeforeFirst;
      return;
    }
    if (request.GoLast && next) {
      request.Result = TNavigationResult::AfterLast;
      return;
    }
    // The First or Last entry itself is the answer here: no step is taken after positioning at an
    // end.
    if (!(request.GoFirst ? First(sessionID, path) : Last(sessionID, path))) {
      request.Result = TNavigationResult::NoRecord;
      return;
    }
    found = true;
  } else {
    // The cached last step is tried first, because it avoids rebuilding the key and descending.
    // Only when it is stale is the entry located again from the record buffer, which needs that
    // buffer.
    if (!TakeLastStep(sessionID, request.RecordID, path) &&
        (request.Buffer == nullptr || !LocateEntry(sessionID, request.RecordID, path, request.Buffer))) {
      request.Result = TNavigationResult::NoRecord;
      return;
    }
    found = next ? Next(sessionID, path) : Prior(sessionID, path);
  }
  if (!found) {
    if (next) {
      request.Result = TNavigationResult::AfterLast;
      // Falling off an end leaves the request flagged at that end. A later call in the opposite
      // direction then starts with Last or First, so AfterLast followed by Prior returns the last
      // record.
      request.GoLast = true;
    } else {
      request.Result = TNavigationResult::BeforeFirst;
      request.GoFirst = true;
    }
    return;
  }
  request.GoFirst = false;
  request.GoLast = false;
  request.RecordID = PathRecordID(sessionID, path);
  request.Result = TNavigationResult::Found;
  // The cache is tagged with the change count, so any insert, delete, drop or open after this
  // point invalidates it.
  LastStep_.Valid = true;
  LastStep_.ChangeCount = ChangeCount_;
  LastStep_.RecordID = request.RecordID;
  LastStep_.Path = path;
  if (RecordManager_ != nullptr && request.Buffer != nullptr) {
    TNavigationRequest read;
    read.SessionID = sessionID;
    read.Direction = TNavigationDirection::Current;
    read.IndexID = -1;
    read.RecordID = request.RecordID;
    read.Buffer = request.Buffer;
    RecordManager_->ReadRecord(read);
    // The record read's own result replaces Found, so a failure to read the record reaches the
    // caller.
    request.Result = read.Result;
  }
}

// A cached path is used only while nothing has changed since it was stored, and while its leaf is
// still a leaf with the same entry count. The entry at the cached position must also still hold
// the same RecordID.
bool TTarnexBTreeIndex::TakeLastStep(int32_t sessionID, const TTarnexRecordID& recordID, TTarnexKeyPath& path) {
  if (!LastStep_.Valid || LastStep_.ChangeCount != ChangeCount_ || !(LastStep_.RecordID == recordID) ||
      LastStep_.Path.Depth == 0)
    return false;
  const TTarnexKeyPathLevel& leaf = LastStep_.Path.Levels[LastStep_.Path.Depth - 1];
  TTarnexBTreePage page(*this, sessionID);
  page.Fetch(leaf.PageNo);
  if (!page.IsLeaf() || leaf.Position < 0 || leaf.Position >= page.EntryCount() ||
      leaf.Count != page.EntryCount() || !(TTarnexRecordID::ReadFrom(page.EntryRecordID(leaf.Position)) == recordID))
    return false;
  path = LastStep_.Path;
  return true;
}

// The walk follows child 0 from the root down to a leaf and returns -1 for no tree or for an empty
// interior node. The leaf-chain walks below start here and follow NextPageNo.
int32_t TTarnexBTreeIndex::LeftmostLeaf(int32_t sessionID) {
  if (IndexDef_.RootPageNo == -1) return -1;
  TTarnexBTreePage page(*this, sessionID);
  int32_t pageNo = IndexDef_.RootPageNo;
  page.Fetch(pageNo);
  while (!page.IsLeaf()) {
    if (page.EntryCount() == 0) return -1;
    pageNo = page.ChildPageNo(0);
    page.Fetch(pageNo);
  }
  return pageNo;
}

// The record number is 1-based: it counts the entries up to and including the located one on its
// leaf, plus every entry on the leaves to its left. With position 2 and earlier leaves holding 100
// and 50 entries, it is 3 + 150 = 153. The result is -1 when the entry is not found.
int64_t TTarnexBTreeIndex::GetRecNo(int32_t sessionID, const TTarnexRecordID& recordID,
                                    const TTarnexRecordIDArray* recordSet, const uint8_t* recordBuffer) {
  TTarnexKeyPath path;
  if (!LocateEntry(sessionID, recordID, path, recordBuffer)) return -1;
  const TMemberSet members(recordSet);
  const TTarnexKeyPathLevel& leaf = path.Levels[path.Depth - 1];
  TTarnexBTreePage page(*this, sessionID);
  page.Fetch(leaf.PageNo);
  int64_t count = 0;
  for (int32_t i = 0; i <= leaf.Position; ++i)
    if (members.Counts(page.EntryRecordID(i))) ++count;
  int32_t prev = page.PrevPageNo();
  while (prev != -1) {
    page.Fetch(prev);
    const int32_t n = page.EntryCount();
    // Without a record set, a whole leaf is added by its entry count, with no per-entry test.
    if (recordSet == nullptr) count += n;
    else
      for (int32_t i = 0; i < n; ++i)
        if (members.Counts(page.EntryRecordID(i))) ++count;
    prev = page.PrevPageNo();
  }
  return count;
}

void TTarnexBTreeIndex::GetRecordAtRecNo(int32_t sessionID, const TTarnexRecordIDArray* recordSet,
                                         TTarnexRecordID& recordID, int64_t recNo) {
  // The empty case is rejected before the walk, so that the error below means only "beyond the
  // last record".
  if (IsEmpty(sessionID)) throw ETarnexException(20074, "Cannot retreive record from empty index");
  const TMemberSet members(recordSet);
  // Any number below 1 is treated as 1, giving the first record.
  const int64_t wanted = std::max<int64_t>(recNo, 1);
  int64_t count = 0;
  int32_t pageNo = LeftmostLeaf(sessionID);
  TTarnexBTreePage page(*this, sessionID);
  while (pageNo != -1) {
    page.Fetch(pageNo);
    const int32_t n = page.EntryCount();
    // Without a record set, leaves that end before the wanted number are skipped by count. With
    // 100-entry leaves and 150 wanted, the first leaf brings the count to 100, and the second is
    // scanned until entry 49 makes it 150.
    if (recordSet == nullptr && count + n < wanted) {
      count += n;
    } else {
      for (int32_t i = 0; i < n; ++i) {
        if (!members.Counts(page.EntryRecordID(i))) continue;
        if (++count == wanted) {
          recordID = TTarnexRecordID::ReadFrom(page.EntryRecordID(i));
          return;
        }
      }
    }
    pageNo = page.NextPageNo();
  }
  throw ETarnexException(20075, "Cannot set RecNo greater than RecordCount");
}

// The RecordIDs are visited in key order, leaf by leaf. The walk stops as soon as visit returns
// false.
void TTarnexBTreeIndex::VisitRecordIDs(int32_t sessionID, const std::function<bool(const TTarnexRecordID&)>& visit) {
  int32_t pageNo = LeftmostLeaf(sessionID);
  TTarnexBTreePage page(*this, sessionID);
  while (pageNo != -1) {
    page.Fetch(pageNo);
    const int32_t n = page.EntryCount();
    for (int32_t i = 0; i < n; ++i)
      if (!visit(TTarnexRecordID::ReadFrom(page.EntryRecordID(i)))) return;
    pageNo = page.NextPageNo();
  }
}

// Among the members of the set, only the first entry met in key order is kept for each key. Later
// members with an equal key, under the index's comparison and so also case-insensitive where
// configured, are removed from the set. The remaining members keep their relative order.
void TTarnexBTreeIndex::RemoveDuplicateKeys(int32_t sessionID, TTarnexRecordIDArray* recordSet) {
  if (recordSet == nullptr) throw ETarnexException(20076, TarnexConsts::SPointerNil);
  if (recordSet->Count() == 0) return;
  const TMemberSet members(recordSet);
  std::unordered_set<uint64_t> dropped;
  TTarnexScopedBlock kept(KeyRef_.KeySize, true);
  bool haveKept = false;
  const int32_t columns = KeyRef_.ColumnCount();
  int32_t pageNo = LeftmostLeaf(sessionID);
  TTarnexBTreePage page(*this, sessionID);
  while (pageNo != -1) {
    page.Fetch(pageNo);
    const int32_t n = page.EntryCount();
    for (int32_t i = 0; i < n; ++i) {
      if (!members.Counts(page.EntryRecordID(i))) continue;
      // Comparing against the last kept key is enough because the index is sorted, so equal keys
      // among the members are adjacent once non-members are skipped.
      if (haveKept && KeyRef_.CompareKeys(page.EntryKey(i), kept.Data(), columns) == 0) {
        dropped.insert(RecordIDNumber(page.EntryRecordID(i)));
      } else {
        std::memcpy(kept.Data(), page.EntryKey(i), KeyRef_.KeySize);
        haveKept = true;
      }
    }
    pageNo = page.NextPageNo();
  }
  if (dropped.empty()) return;
  // The set is compacted in place by shifting each survivor down over the removed items, then
  // truncated.
  int32_t out = 0;
  const int32_t count = recordSet->Count();
  for (int32_t i = 0; i < count; ++i) {
    const TTarnexRecordID id = recordSet->Item(i);
    if (dropped.count(id.AsNumber()) != 0) continue;
    if (out != i) recordSet->SetItem(out, id);
    ++out;
  }
  recordSet->SetCount(out);
}

// ---------------------------------------------------------------------------------------------
// Searches and ranges
// ---------------------------------------------------------------------------------------------

bool TTarnexBTreeIndex::SearchRelation(int32_t sessionID, const uint8_t* key, int32_t columns,
                                       TTarnexScanRelation relation, bool forward, TTarnexKeyPath& path) {
  path.Clear();
  if (IndexDef_.RootPageNo == -1) return false;
  // Clamping makes a negative column count compare nothing and an oversized one compare every
  // column.
  const int32_t compared = std::clamp(columns, 0, KeyRef_.ColumnCount());
  // A bound open towards the end the search starts from (a lower bound searched backwards, an
  // upper bound forwards): the entries are sorted, so the search ends at that end's entry when
  // it satisfies the bound and finds nothing when it does not. Reached by one walk down the
  // tree's edge and one comparison instead of a search on every level. An empty edge leaf
  // (where the search would go on to its neighbour) takes the search below.
  const bool openEnd = !forward && (relation == TTarnexScanRelation::Greater ||
                                    relation == TTarnexScanRelation::GreaterOrEqual);
  const bool openStart = forward && (relation == TTarnexScanRelation::Less ||
                                     relation == TTarnexScanRelation::LessOrEqual);
  if ((openEnd || openStart) && GoToEnd(sessionID, path, openEnd)) {
    const TTarnexKeyPathLevel& edge = path.Levels[path.Depth - 1];
    TTarnexBTreePage leaf(*this, sessionID);
    leaf.Fetch(edge.PageNo);
    // The search key is on the left, so c > 0 means the edge entry is smaller. For Less on a
    // forward search with key "m", a first entry "a" holds and is returned, while a first entry
    // "z" means no entry is less and nothing is found.
    const int32_t c = KeyRef_.CompareKeys(key, leaf.EntryKey(edge.Position), compared);
    bool holds;
    switch (relation) {
      case TTarnexScanRelation::Greater: holds = c < 0; break;
      case TTarnexScanRelation::GreaterOrEqual: holds = c <= 0; break;
      case TTarnexScanRelation::Less: holds = c > 0; break;
      default: holds = c >= 0; break;
    }
    if (holds) return true;
    path.Clear();
    return false;
  }
  path.Clear();
  // The controllers compare only the clamped number of columns during this search; the guard
  // restores the full width when the function returns or throws.
  TCompareColumnsGuard narrow(KeyRef_, compared);
  TTarnexBTreeOperation op;
  op.SessionID = sessionID;
  op.Key = key;
  op.Columns = KeyRef_.CompareColumns;
  op.Relation = relation;
  op.Forward = forward;
  op.Path = &path;
  TTarnexBTreePage root(*this, sessionID);
  root.Fetch(IndexDef_.RootPageNo);
  if (root.Controller().SearchByRelation(root, op)) return true;
  path.Clear();
  return false;
}

bool TTarnexBTreeIndex::SearchCondition(int32_t sessionID, const TTarnexScanSearchCondition& condition,
                                        bool forward, TTarnexKeyPath& path) {
  path.Clear();
  // A condition with no key is accepted only with relation None. In that case an unfilled scratch
  // key is passed on and its columns are not used to decide the result.
  if (condition.KeyBuffer == nullptr && condition.Relation != TTarnexScanRelation::None) return false;
  TTarnexScratchBytes key(KeyRef_.KeySize);
  if (condition.KeyBuffer != nullptr) KeyRef_.MakeKey(condition.KeyBuffer, key.Data());
  return SearchRelation(sessionID, key.Data(), condition.KeyFieldCount, condition.Relation, forward, path);
}

// Lower bounds (Greater, GreaterOrEqual) give -1, upper bounds (Less, LessOrEqual) give +1, and a
// missing condition or any other relation gives 0.
int32_t TTarnexBTreeIndex::ConditionDirection(const TTarnexScanSearchCondition* condition) {
  if (condition == nullptr) return 0;
  switch (condition->Relation) {
    case TTarnexScanRelation::Greater:
    case TTarnexScanRelation::GreaterOrEqual:
      return -1;
    case TTarnexScanRelation::Less:
    case TTarnexScanRelation::LessOrEqual:
      return 1;
    default:
      return 0;
  }
}

// The result is the fraction of the index that lies before the path. At depth 2, with the root at
// 1 of 4 and the leaf at 5 of 10, the leaf step gives 0.5 and the root step gives (1 + 0.5) / 4 =
// 0.375. A Count of 0 is treated as 1 to avoid dividing by zero.
double TTarnexBTreeIndex::PathPlace(const TTarnexKeyPath& path) {
  // Σ Position[i] / (Count[0] × … × Count[i]), accumulated from the leaf up in fixed point.
  constexpr int64_t Scale = int64_t{1} << 40;
  int64_t acc = 0;
  for (int32_t i = path.Depth - 1; i >= 0; --i) {
    const int64_t count = std::max<int64_t>(path.Levels[i].Count, 1);
    acc = (static_cast<int64_t>(path.Levels[i].Position) * Scale + acc) / count;
  }
  return static_cast<double>(acc) / static_cast<double>(Scale);
}

// With no condition, the bound is the index's first entry (forward) or its last (backward). With
// no key, the condition's own key buffer is turned into a key. An explicit key is used directly,
// but only for a condition that has a key buffer or relation None.
bool TTarnexBTreeIndex::BoundPlace(int32_t sessionID, const TTarnexScanSearchCondition* condition,
                                   const uint8_t* key, bool forward, double& place) {
  TTarnexKeyPath path;
  bool found;
  if (condition == nullptr) {
    found = forward ? First(sessionID, path) : Last(sessionID, path);
  } else if (key == nullptr) {
    found = SearchCondition(sessionID, *condition, forward, path);
  } else {
    found = (condition->KeyBuffer != nullptr || condition->Relation == TTarnexScanRelation::None) &&
            SearchRelation(sessionID, key, condition->KeyFieldCount, condition->Relation, forward, path);
  }
  if (found) place = PathPlace(path);
  return found;
}

// The estimate is the difference of the two fractions scaled to the record count and clamped to 0
// and recordCount. For 0.2 and 0.5 with 1000 records it is 300; crossed bounds give 0.
int64_t TTarnexBTreeIndex::EstimateBetween(double first, double last, int64_t recordCount) {
  const double estimate = std::round((last - first) * static_cast<double>(recordCount));
  if (estimate < 0) return 0;
  if (estimate > static_cast<double>(recordCount)) return recordCount;
  return static_cast<int64_t>(estimate);
}

int64_t TTarnexBTreeIndex::EstimateRangeCount(int32_t sessionID, const TTarnexScanSearchCondition* condition1,
                                              const TTarnexScanSearchCondition* condition2, int64_t recordCount) {
  if (IsEmpty(sessionID)) return 0;
  // Condition 1 is the lower bound only when it is a Greater kind; otherwise condition 2 takes
  // that role, even when it is null.
  const TTarnexScanSearchCondition* lower = ConditionDirection(condition1) < 0 ? condition1 : condition2;
  const TTarnexScanSearchCondition* upper = lower == condition1 ? condition2 : condition1;
  double first = 0, last = 0;
  // The lower bound is searched forward and the upper bound backward, so each lands on the
  // outermost entry inside its bound. A bound that finds nothing makes the estimate 0.
  if (!BoundPlace(sessionID, lower, nullptr, true, first)) return 0;
  if (!BoundPlace(sessionID, upper, nullptr, false, last)) return 0;
  return EstimateBetween(first, last, recordCount);
}

std::unique_ptr<TTarnexScanPosition> TTarnexBTreeIndex::CreateScanPosition() {
  return std::make_unique<TTarnexScanPosition>();
}

void TTarnexBTreeIndex::FreeScanPosition(std::unique_ptr<TTarnexScanPosition>& position) { position.reset(); }

bool TTarnexBTreeIndex::ScanRange(int32_t sessionID, bool restart, TTarnexScanPosition* position,
                                  TTarnexRecordID& recordID, const uint8_t* currentRecordBuffer,
                                  const TTarnexScanSearchCondition* endCondition,
                                  const TTarnexScanSearchCondition* startCondition, bool forward) {
  if (position == nullptr) throw ETarnexException(20077, TarnexConsts::SPointerNil);
  // A restart is allowed only on a position that has not been used yet.
  if (restart && position->Started) throw ETarnexException(20078, "Index error: invalid params");
  TTarnexScanPosition& pos = *position;

  // First call: the start of the scan is fixed here, and later calls only step.
  if (restart || !pos.Started) {
    pos.BeforeStart = false;
    bool ok;
    if (startCondition != nullptr) {
      ok = SearchCondition(sessionID, *startCondition, forward, pos.Path);
      if (ok && !restart) {
        TTarnexKeyPath current;
        const bool located = currentRecordBuffer != nullptr &&
                             LocateEntry(sessionID, recordID, current, currentRecordBuffer);
        const int32_t c = located ? ComparePaths(&current, &pos.Path) : 0;
        // When the current record lies before the start bound in the scan direction, or cannot be
        // located, the scan begins at the start bound. BeforeStart makes the first step land on
        // that entry instead of skipping it.
        if (!located || (forward ? c < 0 : c > 0)) pos.BeforeStart = true;  // the next step lands on the start
        else pos.Path = current;
      }
    } else if (restart) {
      ok = forward ? First(sessionID, pos.Path) : Last(sessionID, pos.Path);
    } else {
      ok = currentRecordBuffer != nullptr && LocateEntry(sessionID, recordID, pos.Path, currentRecordBuffer);
    }
    if (!ok) return false;
    // The end of the range is worked out once, on the first call, and kept for every later step. A
    // start condition alone acts as the end bound too.
    if (!pos.Started && (startCondition != nullptr || endCondition != nullptr)) {
      // The last entry of the range: the end bound (or the start bound) searched backwards.
      const TTarnexScanSearchCondition* end = endCondition != nullptr ? endCondition : startCondition;
      auto endPath = std::make_unique<TTarnexKeyPath>();
      // Searching the bound backwards finds the last entry inside it; finding none means the range
      // is empty.
      if (!SearchCondition(sessionID, *end, !forward, *endPath)) return false;  // nothing in the range
      pos.EndPath = std::move(endPath);
    }
  }

  bool ok = true;
  // A restart returns the start entry itself; any other call steps one entry, except that a
  // pending BeforeStart is consumed instead of stepping.
  if (!restart) {
    if (pos.BeforeStart) pos.BeforeStart = false;
    else ok = forward ? Next(sessionID, pos.Path) : Prior(sessionID, pos.Path);
  }
  if (ok && pos.EndPath != nullptr) {
    // The scan stops once the position passes EndPath: forward while the position is at or before
    // it, backward while at or after it.
    const int32_t c = ComparePaths(&pos.Path, pos.EndPath.get());
    ok = forward ? c <= 0 : c >= 0;
  }
  if (!ok) return false;
  recordID = PathRecordID(sessionID, pos.Path);
  pos.Started = true;
  pos.Forward = forward;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Key tests
// ---------------------------------------------------------------------------------------------

bool TTarnexBTreeIndex::IsKeyUnique(int32_t sessionID, const uint8_t* recordBuffer) {
  // Only unique and primary indexes are checked, and an empty index trivially has no clash.
  if (!(IndexDef_.Unique || IndexDef_.Primary) || IsEmpty(sessionID)) return true;
  TTarnexScratchBytes key(KeyRef_.KeySize, false);
  KeyRef_.MakeKey(recordBuffer, key.Data());
  TTarnexKeyPath path;
  // The key is unique when no entry equals it on every column. On case-insensitive columns, keys
  // differing only in case clash.
  return !SearchRelation(sessionID, key.Data(), KeyRef_.ColumnCount(), TTarnexScanRelation::Equal, true, path);
}

bool TTarnexBTreeIndex::IsKeyUniqueForUpdate(int32_t sessionID, const uint8_t* oldRecordBuffer,
                                             const uint8_t* newRecordBuffer) {
  // An update that leaves the key unchanged passes without a search, since that search would find
  // the record's own entry.
  if (CompareRecordKeys(oldRecordBuffer, newRecordBuffer, KeyRef_.ColumnCount()) == 0) return true;
  return IsKeyUnique(sessionID, newRecordBuffer);
}

// Both records are turned into keys with this index's layout, so nulls, case and descending
// columns compare exactly as they do in the tree.
int32_t TTarnexBTreeIndex::CompareRecordKeys(const uint8_t* recordBufferA, const uint8_t* recordBufferB,
                                             int32_t columnCount) {
  TTarnexScratchBytes a(KeyRef_.KeySize, false);
  TTarnexScratchBytes b(KeyRef_.KeySize, false);
  KeyRef_.MakeKey(recordBufferA, a.Data());
  KeyRef_.MakeKey(recordBufferB, b.Data());
  return KeyRef_.CompareKeys(a.Data(), b.Data(), columnCount);
}

// ---------------------------------------------------------------------------------------------
// Integrity
// ---------------------------------------------------------------------------------------------

void TTarnexBTreeIndex::CheckIntegrity(int32_t sessionID) {
  // An index without a tree has nothing to check. Otherwise the whole check is left to the root's
  // controller, with a path for it to use.
  if (IndexDef_.RootPageNo == -1) return;
  TTarnexKeyPath path;
  TTarnexBTreeOperation op;
  op.SessionID = sessionID;
  op.Path = &path;
  TTarnexBTreePage root(*this, sessionID);
  root.Fetch(IndexDef_.RootPageNo);
  root.Controller().CheckIntegrity(root, op);
}
