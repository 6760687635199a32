// The B-tree's page object and its leaf and node controllers: the recursive descent of every
// tree operation, splits on insert, merges and separator repair on delete, relation searches
// and the integrity check.
#include "engine/access/TarnexBTreePages.h"

#include <algorithm>
#include <vector>

#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexMemory.h"
#include "engine/storage/TarnexPage.h"

namespace {

// Implements the pages of a B-tree index and the two controllers that act on them, over pages
// fetched from and released to the index's page manager. A TTarnexBTreePage holds at most one page
// at a time, makes its buffer private before any change and releases the page on refetch or
// destruction; Controller() hands each page to the leaf or node controller by its leaf flag. Every
// operation starts at a page and recurses: a node controller picks a child, records its page,
// position and entry count in op.Path through PushLevel, and calls the child's controller, so
// op.Path ends as the route from the root down. Results climb back through return values and op: a
// split returns true with op.Separator and op.NewPageNo for the parent to insert, and a delete
// returns an outcome that makes the parent drop the freed child's entry, repair separators held in
// ancestors and rebalance itself.
constexpr int32_t RIDSize = TTarnexRecordID::Size;

// Read and stored as the RecordID of node entries that carry no RecordID part (EntryExtra false)
// or are given none.
const uint8_t ZeroBytes[RIDSize] = {0, 0, 0, 0, 0, 0};

// Both raisers are [[noreturn]], so a failed check can end with them; the page and entry numbers
// fill the message's two %d fields.
[[noreturn]] void RaiseIntegrity(int32_t code, int32_t pageNo, int32_t entryNo) {
  throw ETarnexException(code, "Index integrity violated. PageNo=%d EntryNo=%d", {pageNo, entryNo});
}

[[noreturn]] void RaiseLinkIntegrity(int32_t code, int32_t pageNo, int32_t entryNo) {
  throw ETarnexException(code, "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d",
                         {pageNo, entryNo});
}

// Binary search of the entries lowest..count-1 of a page for one that compare(i) (the sought
// value against entry i: negative, 0, positive) finds equal: true with its position, else
// false with the position the value would be inserted at.
template <class TCompare>
bool FindEqualEntry(int32_t lowest, int32_t count, const TCompare& compare, int32_t& index) {
  // Example: entries 10, 20, 30 and sought value 25: mid 1 is below, so lo becomes 2; mid 2 is
  // above, so hi becomes 1; the loop ends with index 2, the insertion point before 30. Entries
  // below `lowest` are never compared.
  int32_t lo = lowest, hi = count - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const int32_t c = compare(mid);
    if (c < 0) hi = mid - 1;
    else if (c > 0) lo = mid + 1;
    else {
      index = mid;
      return true;
    }
  }
  index = lo;
  return false;
}

// A (key, RecordID) pair buffer for the span of one call.
class TPairBuffer {
public:
  // Sized for one key plus one RecordID, the layout CopyEntryPair writes and SetEntryPair reads.
  explicit TPairBuffer(int32_t keySize) : Bytes_(static_cast<size_t>(keySize) + RIDSize) {}
  uint8_t* Data() { return Bytes_.data(); }

private:
  std::vector<uint8_t> Bytes_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TTarnexBTreePage
// ---------------------------------------------------------------------------------------------

TTarnexBTreePage::TTarnexBTreePage(TTarnexBTreeIndex& index, int32_t sessionID)
    : Index_(index), SessionID_(sessionID) {}

// Only a page still held is released; Free and Release leave Page_ null, so a page freed during a
// merge is not handed back a second time here.
TTarnexBTreePage::~TTarnexBTreePage() {
  if (Page_ != nullptr) {
    try {
      Release();
    } catch (...) {
      // A release failing while an error unwinds must not replace that error.
    }
  }
}

// Any page already held is released first, so one object can move from page to page without
// keeping old handles.
void TTarnexBTreePage::Fetch(int32_t pageNo) {
  Release();
  Page_ = Index_.PageManager()->GetPage(SessionID_, pageNo);
}

void TTarnexBTreePage::Allocate() {
  Release();
  Page_ = Index_.PageManager()->AddNewPage(SessionID_);
}

// Page_ is cleared before ReleasePage, so even if that call throws, the destructor will not
// release the same page again.
void TTarnexBTreePage::Release() {
  if (Page_ == nullptr) return;
  TTarnexPage* page = Page_;
  Page_ = nullptr;
  Index_.PageManager()->ReleasePage(*page);
}

// The page number is read before Release because PageNo() needs Page_; the page is released before
// the store removes it.
void TTarnexBTreePage::Free() {
  if (Page_ == nullptr) return;
  const int32_t pageNo = PageNo();
  Release();
  Index_.PageManager()->RemovePage(SessionID_, pageNo);
}

int32_t TTarnexBTreePage::PageNo() const { return Page_->PageNo(); }
uint8_t* TTarnexBTreePage::Buffer() const { return Page_->Buffer(); }
int32_t TTarnexBTreePage::BufferSize() const {
  // A shared buffer is the store's page; an owned one may have grown past it.
  return Page_->OwnsBuffer() ? MemoryManager().GetBlockSize(Page_->Buffer()) : Page_->PageSize();
}

// Both sibling links become -1, the value SetSiblingLink and Rebalance treat as no neighbour;
// every other header byte and field written here is zeroed.
void TTarnexBTreePage::Reset() {
  uint8_t* b = Buffer();
  b[0] = 0;
  b[1] = 0;
  SetPrevPageNo(-1);
  SetNextPageNo(-1);
  b[10] = 0;
  b[11] = 0;
  WriteUInt16(12, 0);
  WriteUInt16(14, 0);
  WriteUInt16(16, 0);
}

// Turns a fresh page into a root that is also a leaf, with the index's key size written at offset
// 12, where CopyHeaderFrom also writes it.
void TTarnexBTreePage::SetupFirstRoot() {
  Reset();
  SetIsRoot(true);
  SetIsLeaf(true);
  Buffer()[10] = 1;
  WriteUInt16(12, Index_.KeyRef().KeySize);
}

// Leaf flag, entry-extra flag and key size are read before Reset, so the copy holds even when
// other is this page; all else is as Reset leaves it, and the caller sets links and entries.
void TTarnexBTreePage::CopyHeaderFrom(const TTarnexBTreePage& other) {
  const bool leaf = other.IsLeaf();
  const bool extra = other.EntryExtra();
  const int32_t keySize = other.KeySize();
  Reset();
  SetIsLeaf(leaf);
  SetEntryExtra(extra);
  WriteUInt16(12, keySize);
}

// Leaf entries are key then RecordID; node entries are key, a 4-byte child page number, then a
// RecordID only when EntryExtra is set, otherwise ZeroBytes is returned.
const uint8_t* TTarnexBTreePage::EntryRecordID(int32_t i) const {
  const uint8_t* e = Entry(i);
  if (IsLeaf()) return e + KeySize();
  return EntryExtra() ? e + KeySize() + 4 : ZeroBytes;
}

int32_t TTarnexBTreePage::ChildPageNo(int32_t i) const {
  if (IsLeaf()) throw ETarnexException(20020, TarnexConsts::SInternalIndexError);
  int32_t v;
  // memcpy reads the child number at whatever alignment the key size leaves it.
  std::memcpy(&v, Entry(i) + KeySize(), 4);
  return v;
}

// Entries and header may fill the page exactly.
bool TTarnexBTreePage::HasRoomForOne() const {
  return (EntryCount() + 1) * EntrySize() + HeaderSize() <= Index_.PageSize();
}

// Checked after an insert: the insert has already grown the private buffer past the page size if
// needed (BeginChange), and a true result sends the page to Split.
bool TTarnexBTreePage::Overflowed() const {
  return EntryCount() * EntrySize() + HeaderSize() > Index_.PageSize();
}

// The root is never underfilled. Example: page size 1024, 24 bytes of header overhead and 20-byte
// entries give a limit of 500, so 24 entries (480 bytes) are underfilled and 25 (500) are not.
bool TTarnexBTreePage::Underfilled() const {
  return !IsRoot() &&
         EntryCount() * EntrySize() < (Index_.PageSize() - HeaderExtra() - TTarnexBTreeIndex::HeaderSize) / 2;
}

// The combined entries must stay strictly below the page size, so a merge never fills a page
// exactly.
bool TTarnexBTreePage::FitsInto(const TTarnexBTreePage& neighbour) const {
  return (EntryCount() + neighbour.EntryCount()) * EntrySize() + HeaderSize() < Index_.PageSize();
}

// Must precede every write and every Entry() pointer taken for writing, because making the buffer
// private or growing it can move it. The buffer never shrinks: its size is the largest of the
// request, the page size and the current size.
void TTarnexBTreePage::BeginChange(int32_t minSize) {
  const int32_t size = std::max({minSize, Index_.PageSize(), BufferSize()});
  if (!Page_->OwnsBuffer() || BufferSize() < size) Page_->MakeBufferPrivate(size);
  Page_->SetDirty(true);
}

void TTarnexBTreePage::InsertLeafEntry(int32_t pos, const uint8_t* key, const uint8_t* recordID) {
  const int32_t count = EntryCount();
  const int32_t size = EntrySize();
  // BeginChange comes before Entry(pos) so the pointer lies in the enlarged buffer; pos may be
  // 0..count, and count - pos entries shift up one slot.
  BeginChange(HeaderSize() + (count + 1) * size);
  uint8_t* e = Entry(pos);
  std::memmove(e + size, e, static_cast<size_t>(count - pos) * size);
  const int32_t keySize = KeySize();
  std::memcpy(e, key, keySize);
  std::memcpy(e + keySize, recordID, RIDSize);
  SetEntryCount(count + 1);
}

void TTarnexBTreePage::InsertNodeEntry(int32_t pos, const uint8_t* key, int32_t childPageNo,
                                       const uint8_t* recordID) {
  const int32_t count = EntryCount();
  const int32_t size = EntrySize();
  BeginChange(HeaderSize() + (count + 1) * size);
  uint8_t* e = Entry(pos);
  std::memmove(e + size, e, static_cast<size_t>(count - pos) * size);
  const int32_t keySize = KeySize();
  // A null key writes zeros; Split uses this for a new root's first entry, whose key is never
  // compared.
  if (key != nullptr) std::memcpy(e, key, keySize);
  else std::memset(e, 0, keySize);
  std::memcpy(e + keySize, &childPageNo, 4);
  // Without EntryExtra the entry ends after the child number.
  if (EntryExtra()) std::memcpy(e + keySize + 4, recordID != nullptr ? recordID : ZeroBytes, RIDSize);
  SetEntryCount(count + 1);
}

void TTarnexBTreePage::RemoveEntry(int32_t pos) {
  const int32_t count = EntryCount();
  // pos must be below count; the entries after it shift down one slot.
  if (count == 0) throw ETarnexException(20025, TarnexConsts::SIndexErrorPageEmpty);
  BeginChange();
  const int32_t size = EntrySize();
  uint8_t* e = Entry(pos);
  std::memmove(e, e + size, static_cast<size_t>(count - pos - 1) * size);
  SetEntryCount(count - 1);
}

// Overwrites key and RecordID of an existing entry; a node entry keeps its child number, and
// without EntryExtra only its key changes.
void TTarnexBTreePage::SetEntryPair(int32_t i, const uint8_t* key, const uint8_t* recordID) {
  BeginChange();
  uint8_t* e = Entry(i);
  const int32_t keySize = KeySize();
  std::memmove(e, key, keySize);
  if (IsLeaf()) std::memmove(e + keySize, recordID, RIDSize);
  else if (EntryExtra()) std::memmove(e + keySize + 4, recordID, RIDSize);
}

// dest must hold keySize plus RIDSize bytes.
void TTarnexBTreePage::CopyEntryPair(int32_t i, uint8_t* dest) const {
  const int32_t keySize = KeySize();
  std::memcpy(dest, EntryKey(i), keySize);
  std::memcpy(dest + keySize, EntryRecordID(i), RIDSize);
}

// Compares only the first `columns` key columns, ignoring RecordIDs. which 0 finds any equal
// entry, negative the first, positive the last; when none is equal, index is the insertion point,
// the first entry above the key.
bool TTarnexBTreePage::SearchKey(const uint8_t* key, int32_t columns, int32_t lowest, int32_t which,
                                 int32_t& index) const {
  const int32_t count = EntryCount();
  if (count == 0) {
    index = 0;
    return false;
  }
  const TTarnexBTreeKeyRef& ref = Index_.KeyRef();
  const uint8_t* base = Buffer() + HeaderSize();
  const int32_t size = EntrySize();
  auto cmp = [&](int32_t i) { return ref.CompareKeys(key, base + static_cast<size_t>(i) * size, columns); };
  if (which == 0) return FindEqualEntry(lowest, count, cmp, index);
  // First equal: the lowest entry not below the key; last equal: the highest not above it.
  // Equivalent to stepping from any equal entry, with fewer comparisons on long runs.
  int32_t lo = lowest, hi = count;
  // Example: keys 1, 2, 2, 2, 3 and key 2: this loop ends at lo 1, the first 2; the loop below
  // ends at lo 4 and, since entry 3 is equal, returns index 3.
  if (which < 0) {
    while (lo < hi) {
      const int32_t mid = (lo + hi) / 2;
      if (cmp(mid) > 0) lo = mid + 1;
      else hi = mid;
    }
    index = lo;
    return lo < count && cmp(lo) == 0;
  }
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (cmp(mid) >= 0) lo = mid + 1;
    else hi = mid;
  }
  // lo is the first entry above the key, so the last equal one, if any, sits just before it; lo >
  // lowest keeps the check inside the searched range.
  if (lo > lowest && cmp(lo - 1) == 0) {
    index = lo - 1;
    return true;
  }
  index = lo;
  return false;
}

// Orders by key and RecordID together, the order every tree page keeps, so equal keys with
// different RecordIDs are told apart.
bool TTarnexBTreePage::SearchEntry(const uint8_t* key, const uint8_t* recordID, int32_t lowest,
                                   int32_t& index) const {
  const int32_t count = EntryCount();
  const TTarnexBTreeKeyRef& ref = Index_.KeyRef();
  auto cmp = [&](int32_t i) { return ref.CompareEntries(key, recordID, EntryKey(i), EntryRecordID(i)); };
  return FindEqualEntry(lowest, count, cmp, index);
}

// The leaf flag alone picks the controller, so a root that Split turns from leaf into node goes to
// the node controller from then on.
TTarnexBTreePageController& TTarnexBTreePage::Controller() const {
  if (IsLeaf()) return *Index_.LeafController_;
  return *Index_.NodeController_;
}

// ---------------------------------------------------------------------------------------------
// Shared controller work
// ---------------------------------------------------------------------------------------------

namespace {

// The (key, RecordID) pair that bounds the page at path level `level` from below: the nearest
// level above whose position is not 0 holds it. False for the leftmost page of its level.
bool LowerBoundAbove(TTarnexBTreeIndex& index, TTarnexBTreeOperation& op, int32_t level, uint8_t* dest) {
  for (int32_t a = level - 1; a >= 0; --a) {
    const TTarnexKeyPathLevel& l = op.Path->Levels[a];
    if (l.Position > 0) {
      TTarnexBTreePage page(index, op.SessionID);
      page.Fetch(l.PageNo);
      page.CopyEntryPair(l.Position, dest);
      return true;
    }
  }
  return false;
}

// Points one sibling link of page pageNo at linkTo, after a split or a merge changed its
// neighbour; nothing for pageNo -1 (no such neighbour).
enum class TSiblingLink { Prev, Next };
void SetSiblingLink(TTarnexBTreeIndex& index, int32_t sessionID, int32_t pageNo, TSiblingLink link,
                    int32_t linkTo) {
  // The neighbour is changed through BeginChange and released when `page` leaves scope.
  if (pageNo == -1) return;
  TTarnexBTreePage page(index, sessionID);
  page.Fetch(pageNo);
  page.BeginChange();
  if (link == TSiblingLink::Prev)
    page.SetPrevPageNo(linkTo);
  else
    page.SetNextPageNo(linkTo);
}

// The pair that bounds the right neighbour of the page at path level `level` from below: the
// entry after the position of the nearest level above whose position is not its page's last.
bool NextBoundAbove(TTarnexBTreeIndex& index, TTarnexBTreeOperation& op, int32_t level, uint8_t* dest) {
  for (int32_t a = level - 1; a >= 0; --a) {
    const TTarnexKeyPathLevel& l = op.Path->Levels[a];
    if (l.Position < l.Count - 1) {
      TTarnexBTreePage page(index, op.SessionID);
      page.Fetch(l.PageNo);
      page.CopyEntryPair(l.Position + 1, dest);
      return true;
    }
  }
  return false;
}

// Replaces the pair of entry `position` on the page at path level `level`.
void ReplacePairAt(TTarnexBTreeIndex& index, TTarnexBTreeOperation& op, int32_t level, int32_t position,
                   const uint8_t* pair) {
  TTarnexBTreePage page(index, op.SessionID);
  page.Fetch(op.Path->Levels[level].PageNo);
  page.SetEntryPair(position, pair, pair + page.KeySize());
}

}  // namespace

// Count is the page's entry count at push time, before the caller inserts or removes;
// NextBoundAbove and RemoveChildEntry compare positions against these counts. Level always names
// the deepest pushed level.
void TTarnexBTreePageController::PushLevel(TTarnexBTreeOperation& op, const TTarnexBTreePage& page,
                                           int32_t position) {
  TTarnexKeyPath& path = *op.Path;
  // Guards the fixed-size Levels array; a descent deeper than MaxDepth is raised as an internal
  // index error.
  if (path.Depth >= TTarnexKeyPath::MaxDepth) throw ETarnexException(20024, TarnexConsts::SInternalIndexError);
  TTarnexKeyPathLevel& l = path.Levels[path.Depth++];
  l.PageNo = page.PageNo();
  l.Position = position;
  l.Count = page.EntryCount();
  path.Level = path.Depth - 1;
}

// Halves an overflowed page at h = n / 2; with n 9 the lower part keeps 4 entries and the upper
// gets 5, whose first pair becomes op.Separator. Returns true only when the parent must insert
// that separator.
bool TTarnexBTreePageController::Split(TTarnexBTreePage& page, TTarnexBTreeOperation& op) {
  const int32_t n = page.EntryCount();
  const int32_t h = n / 2;
  const int32_t size = page.EntrySize();
  const int32_t keySize = page.KeySize();
  const int32_t header = page.HeaderSize();
  // The root keeps its page number: its entries move to two new pages and it becomes a node over
  // them, so the tree gains a level and nothing above changes, hence false.
  if (page.IsRoot()) {
    TTarnexBTreePage left(Index_, op.SessionID);
    TTarnexBTreePage right(Index_, op.SessionID);
    left.Allocate();
    right.Allocate();
    // Each new page's buffer is made private and large enough before its header and entries are
    // written.
    left.BeginChange(header + h * size);
    right.BeginChange(header + (n - h) * size);
    left.CopyHeaderFrom(page);
    right.CopyHeaderFrom(page);
    std::memcpy(left.Entry(0), page.Entry(0), static_cast<size_t>(h) * size);
    left.SetEntryCount(h);
    std::memcpy(right.Entry(0), page.Entry(h), static_cast<size_t>(n - h) * size);
    right.SetEntryCount(n - h);
    left.SetNextPageNo(right.PageNo());
    right.SetPrevPageNo(left.PageNo());
    right.CopyEntryPair(0, op.Separator);
    page.BeginChange();
    page.SetIsLeaf(false);
    // The new root's entries carry RecordIDs, so its separators order on key and RecordID like
    // leaf entries.
    page.SetEntryExtra(true);
    page.SetEntryCount(0);
    // Entry 0 gets a zero key since a node's first key is never compared; entry 1 holds the
    // separator for the right half.
    page.InsertNodeEntry(0, nullptr, left.PageNo(), nullptr);
    page.InsertNodeEntry(1, op.Separator, right.PageNo(), op.Separator + keySize);
    return false;
  }
  // Non-root split: the upper half moves to a fresh page linked between this page and its old
  // right neighbour, whose back link is repointed.
  TTarnexBTreePage fresh(Index_, op.SessionID);
  fresh.Allocate();
  fresh.BeginChange(header + (n - h) * size);
  fresh.CopyHeaderFrom(page);
  std::memcpy(fresh.Entry(0), page.Entry(h), static_cast<size_t>(n - h) * size);
  fresh.SetEntryCount(n - h);
  const int32_t oldNext = page.NextPageNo();
  fresh.SetNextPageNo(oldNext);
  fresh.SetPrevPageNo(page.PageNo());
  SetSiblingLink(Index_, op.SessionID, oldNext, TSiblingLink::Prev, fresh.PageNo());
  page.BeginChange();
  page.SetNextPageNo(fresh.PageNo());
  page.SetEntryCount(h);
  // op.Separator and op.NewPageNo are what the parent's InsertEntry inserts at idx + 1.
  fresh.CopyEntryPair(0, op.Separator);
  op.NewPageNo = fresh.PageNo();
  return true;
}

TTarnexBTreeDeleteOutcome TTarnexBTreePageController::Rebalance(TTarnexBTreePage& page,
                                                                TTarnexBTreeOperation& op, int32_t level) {
  // Only an underfilled non-root page is merged, and always whole: into its left neighbour if that
  // has room, else into its right one; when neither has room it stays underfilled.
  if (page.IsRoot() || !page.Underfilled()) return TTarnexBTreeDeleteOutcome::Kept;
  const int32_t size = page.EntrySize();
  const int32_t header = page.HeaderSize();
  const int32_t keySize = page.KeySize();
  const int32_t count = page.EntryCount();
  const int32_t prevNo = page.PrevPageNo();
  const int32_t nextNo = page.NextPageNo();

  if (prevNo != -1) {
    TTarnexBTreePage left(Index_, op.SessionID);
    left.Fetch(prevNo);
    // Neighbours come from the sibling links, so the left one may sit under another parent; this
    // page's entries go after its entries.
    if (page.FitsInto(left)) {
      // The right neighbour now links back past this page to the left one.
      SetSiblingLink(Index_, op.SessionID, nextNo, TSiblingLink::Prev, prevNo);
      // A node's first key was never compared; behind the left neighbour's entries it must
      // bound its child from below.
      TPairBuffer first(keySize);
      // The smallest pair under the first child is used, falling back to the bound from the path
      // when that subtree is empty; if both fail the entry is copied as is.
      bool fixFirst = false;
      if (!page.IsLeaf() && count > 0) {
        fixFirst = page.Controller().CopyFirstKey(page, first.Data()) ||
                   LowerBoundAbove(Index_, op, level, first.Data());
      }
      const int32_t leftCount = left.EntryCount();
      left.BeginChange(header + (leftCount + count) * size);
      std::memcpy(left.Entry(leftCount), page.Entry(0), static_cast<size_t>(count) * size);
      left.SetEntryCount(leftCount + count);
      if (fixFirst) left.SetEntryPair(leftCount, first.Data(), first.Data() + keySize);
      left.SetNextPageNo(nextNo);
      // The caller sees MergedLeft and removes this page's entry from its parent; Free also
      // releases the page, so its destructor does nothing.
      page.Free();
      return TTarnexBTreeDeleteOutcome::MergedLeft;
    }
  }
  if (nextNo != -1) {
    TTarnexBTreePage right(Index_, op.SessionID);
    right.Fetch(nextNo);
    // Here this page's entries are placed before the right neighbour's.
    if (page.FitsInto(right)) {
      SetSiblingLink(Index_, op.SessionID, prevNo, TSiblingLink::Next, nextNo);
      const int32_t rightCount = right.EntryCount();
      right.BeginChange(header + (rightCount + count) * size);
      // The right node's first entry will move inward, so its unused key is first replaced by the
      // smallest pair in its subtree or, failing that, the next bound above.
      if (!right.IsLeaf() && rightCount > 0) {
        TPairBuffer first(keySize);
        if (right.Controller().CopyFirstKey(right, first.Data()) ||
            NextBoundAbove(Index_, op, level, first.Data()))
          right.SetEntryPair(0, first.Data(), first.Data() + keySize);
      }
      std::memmove(right.Entry(count), right.Entry(0), static_cast<size_t>(rightCount) * size);
      std::memcpy(right.Entry(0), page.Entry(0), static_cast<size_t>(count) * size);
      right.SetEntryCount(rightCount + count);
      right.SetPrevPageNo(prevNo);
      // The merged page's new smallest pair goes up in op.Separator for RemoveChildEntry;
      // SeparatorValid is false when the whole merged subtree is empty.
      op.SeparatorValid = right.Controller().CopyFirstKey(right, op.Separator);
      page.Free();
      return TTarnexBTreeDeleteOutcome::MergedRight;
    }
  }
  return TTarnexBTreeDeleteOutcome::Kept;
}

// ---------------------------------------------------------------------------------------------
// Leaf controller
// ---------------------------------------------------------------------------------------------

bool TTarnexBTreeLeafController::InsertEntry(TTarnexBTreePage& page, TTarnexBTreeOperation& op) {
  // The search result is ignored: pos is the insertion point even when an equal pair exists, so an
  // equal pair goes just before the one found.
  int32_t pos;
  page.SearchEntry(op.Key, op.RecordID, 0, pos);
  // The level is pushed before the insert, so its Count excludes the new entry.
  PushLevel(op, page, pos);
  page.InsertLeafEntry(pos, op.Key, op.RecordID);
  if (page.Overflowed()) return Split(page, op);
  return false;
}

TTarnexBTreeDeleteOutcome TTarnexBTreeLeafController::DeleteEntry(TTarnexBTreePage& page,
                                                                  TTarnexBTreeOperation& op, int32_t level) {
  int32_t pos;
  // Only an exact key and RecordID match is deleted; otherwise NotFound climbs to the root with no
  // page changed.
  if (!page.SearchEntry(op.Key, op.RecordID, 0, pos)) return TTarnexBTreeDeleteOutcome::NotFound;
  PushLevel(op, page, pos);
  page.RemoveEntry(pos);
  // Rebalance yields the outcome the parent acts on: Kept, MergedLeft or MergedRight.
  return Rebalance(page, op, level);
}

void TTarnexBTreeLeafController::FreeSubtree(TTarnexBTreePage& page) { page.Free(); }

void TTarnexBTreeLeafController::CheckIntegrity(TTarnexBTreePage& page, TTarnexBTreeOperation& op) {
  (void)op;
  const TTarnexBTreeKeyRef& ref = Index_.KeyRef();
  const int32_t count = page.EntryCount();
  // Adjacent pairs must not descend; equal pairs pass.
  for (int32_t i = 0; i + 1 < count; ++i) {
    if (ref.CompareEntries(page.EntryKey(i), page.EntryRecordID(i), page.EntryKey(i + 1),
                           page.EntryRecordID(i + 1)) > 0)
      RaiseIntegrity(20028, page.PageNo(), i);
  }
}

// Succeeds only on an exact pair match, with the path ending at its position.
bool TTarnexBTreeLeafController::Locate(TTarnexBTreePage& page, TTarnexBTreeOperation& op) {
  int32_t pos;
  if (!page.SearchEntry(op.Key, op.RecordID, 0, pos)) return false;
  PushLevel(op, page, pos);
  return true;
}

bool TTarnexBTreeLeafController::GoToFirst(TTarnexBTreePage& page, TTarnexBTreeOperation& op) {
  PushLevel(op, page, 0);
  return page.EntryCount() > 0;
}

bool TTarnexBTreeLeafController::GoToLast(TTarnexBTreePage& page, TTarnexBTreeOperation& op) {
  // An empty page pushes position -1 and returns false.
  PushLevel(op, page, page.EntryCount() - 1);
  return page.EntryCount() > 0;
}

bool TTarnexBTreeLeafController::SearchByRelation(TTarnexBTreePage& page, TTarnexBTreeOperation& op) {
  const int32_t count = page.EntryCount();
  if (count == 0) return false;
  int32_t pos = -1;
  int32_t first = 0, last = 0;
  bool foundFirst = false, foundLast = false;
  auto firstEqual = [&]() {
    foundFirst = page.SearchKey(op.Key, op.Columns, 0, -1, first);
    return first;
  };
  auto lastEqual = [&]() {
    foundLast = page.SearchKey(op.Key, op.Columns, 0, +1, last);
    return last;
  };
  const TTarnexScanRelation rel = op.Relation;
  if (op.Forward) {
    switch (rel) {
      case TTarnexScanRelation::None:
        pos = 0;
        break;
      case TTarnexScanRelation::Equal:
        firstEqual();
        if (foundFirst) pos = first;
        break;
      case TTarnexScanRelation::Less:
        // Entry 0 is below the key exactly when the first entry not below it has index 1 or more.
        if (firstEqual() - 1 >= 0) pos = 0;
        break;
      case TTarnexScanRelation::LessOrEqual:
        if (Index_.KeyRef().CompareKeys(page.EntryKey(0), op.Key, op.Columns) <= 0) pos = 0;
        break;
      case TTarnexScanRelation::Greater: {
        lastEqual();
        // Example: keys 1, 2, 2, 3 and key 2: the last equal is index 2, so the scan starts at 3;
        // for keys 1, 3, 4 and key 2, not found, last is 1, already the first entry above.
        const int32_t p = foundLast ? last + 1 : last;
        if (p < count) pos = p;
        break;
      }
      case TTarnexScanRelation::GreaterOrEqual: {
        const int32_t p = firstEqual();
        if (p < count) pos = p;
        break;
      }
    }
  } else {
    switch (rel) {
      case TTarnexScanRelation::None:
        pos = count - 1;
        break;
      case TTarnexScanRelation::Equal:
        lastEqual();
        if (foundLast) pos = last;
        break;
      case TTarnexScanRelation::Less: {
        // The entry just before the first one not below the key is the last entry below it.
        const int32_t p = firstEqual() - 1;
        if (p >= 0) pos = p;
        break;
      }
      case TTarnexScanRelation::LessOrEqual: {
        lastEqual();
        // Without an equal entry, last is the first entry above the key, so the one before it is
        // the last not above it.
        const int32_t p = foundLast ? last : last - 1;
        if (p >= 0) pos = p;
        break;
      }
      case TTarnexScanRelation::Greater: {
        lastEqual();
        const int32_t p = foundLast ? last + 1 : last;
        // Backwards, matching entries all lie at the end, so the scan starts at the last entry
        // whenever any entry is above the key.
        if (p < count) pos = count - 1;
        break;
      }
      case TTarnexScanRelation::GreaterOrEqual: {
        int32_t any;
        // Found or not, `any` below count means some entry is not below the key, and the largest
        // of those is the last entry.
        page.SearchKey(op.Key, op.Columns, 0, 0, any);
        if (any < count) pos = count - 1;
        break;
      }
    }
  }
  if (pos < 0) return false;
  PushLevel(op, page, pos);
  return true;
}

// An empty leaf gives nothing, which lets the node version skip empty subtrees.
bool TTarnexBTreeLeafController::CopyFirstKey(TTarnexBTreePage& page, uint8_t* dest) {
  if (page.EntryCount() == 0) return false;
  page.CopyEntryPair(0, dest);
  return true;
}

bool TTarnexBTreeLeafController::CopyLastKey(TTarnexBTreePage& page, uint8_t* dest) {
  if (page.EntryCount() == 0) return false;
  page.CopyEntryPair(page.EntryCount() - 1, dest);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Node controller
// ---------------------------------------------------------------------------------------------

int32_t TTarnexBTreeNodeController::ChildIndexFor(const TTarnexBTreePage& page, const uint8_t* key,
                                                  const uint8_t* recordID) const {
  // Searching from 1 skips the node's first key. An exact match descends into that entry's child,
  // else into the one before the insertion point. Example with separators 50 and 80 at entries 1
  // and 2: 60 gives pos 2 and child 1, 10 gives pos 1 and child 0, and an exact 80 gives child 2.
  int32_t pos;
  if (page.SearchEntry(key, recordID, 1, pos)) return pos;
  return pos - 1;
}

bool TTarnexBTreeNodeController::InsertEntry(TTarnexBTreePage& page, TTarnexBTreeOperation& op) {
  // Every node reached must have a child to descend into.
  if (page.EntryCount() == 0) throw ETarnexException(20024, TarnexConsts::SInternalIndexError);
  const int32_t idx = ChildIndexFor(page, op.Key, op.RecordID);
  PushLevel(op, page, idx);
  bool split;
  {
    // The child is released at the end of this block, before this page changes.
    TTarnexBTreePage child(Index_, op.SessionID);
    child.Fetch(page.ChildPageNo(idx));
    split = child.Controller().InsertEntry(child, op);
  }
  if (!split) return false;
  // The split child's upper half becomes the next child, under the separator the split produced.
  page.InsertNodeEntry(idx + 1, op.Separator, op.NewPageNo, op.Separator + page.KeySize());
  // Overflow here carries the split one level further up.
  if (page.Overflowed()) return Split(page, op);
  return false;
}

TTarnexBTreeDeleteOutcome TTarnexBTreeNodeController::DeleteEntry(TTarnexBTreePage& page,
                                                                  TTarnexBTreeOperation& op, int32_t level) {
  if (page.EntryCount() == 0) return TTarnexBTreeDeleteOutcome::NotFound;
  const int32_t idx = ChildIndexFor(page, op.Key, op.RecordID);
  PushLevel(op, page, idx);
  TTarnexBTreeDeleteOutcome outcome;
  {
    TTarnexBTreePage child(Index_, op.SessionID);
    child.Fetch(page.ChildPageNo(idx));
    outcome = child.Controller().DeleteEntry(child, op, level + 1);
  }
  // Kept and NotFound need nothing from this page; a merge means the child page was freed and its
  // entry must go.
  if (outcome == TTarnexBTreeDeleteOutcome::NotFound || outcome == TTarnexBTreeDeleteOutcome::Kept)
    return outcome;
  // Separators are repaired and the entry removed first, so Rebalance sees the page at its final
  // count.
  RemoveChildEntry(page, idx, outcome, op, level);
  return Rebalance(page, op, level);
}

// Runs after the child at pos was merged away and freed. Before its entry goes, the separator that
// bounded the surviving neighbour from below is moved so the neighbour's range still starts at its
// smallest pair.
void TTarnexBTreeNodeController::RemoveChildEntry(TTarnexBTreePage& page, int32_t pos,
                                                  TTarnexBTreeDeleteOutcome how, TTarnexBTreeOperation& op,
                                                  int32_t level) {
  const int32_t count = page.EntryCount();
  if (count == 0) throw ETarnexException(20025, TarnexConsts::SIndexErrorPageEmpty);
  const int32_t keySize = page.KeySize();
  TPairBuffer pair(keySize);
  if (how == TTarnexBTreeDeleteOutcome::MergedLeft) {
    // The first child left for its left neighbour: the separator above that bounded it now
    // bounds the new first child.
    if (pos == 0 && count >= 2) {
      // Entry 1's pair is written to the nearest ancestor entry bounding this page from below;
      // when pos is above 0 the left neighbour is child pos - 1 here and removing the entry is
      // enough.
      page.CopyEntryPair(1, pair.Data());
      for (int32_t a = level - 1; a >= 0; --a) {
        const TTarnexKeyPathLevel& l = op.Path->Levels[a];
        if (l.Position > 0) {
          ReplacePairAt(Index_, op, a, l.Position, pair.Data());
          break;
        }
      }
    }
  } else {
    // The right neighbour took the child's entries: its separator comes down to its new
    // smallest entry (or, for an empty subtree, to the removed child's separator).
    if (op.SeparatorValid) std::memcpy(pair.Data(), op.Separator, static_cast<size_t>(keySize) + RIDSize);
    else page.CopyEntryPair(pos, pair.Data());
    // A right neighbour under this page is entry pos + 1; when pos is the last child it sits under
    // another parent, and the separator to update is at Position + 1 of the nearest path level not
    // at its last entry.
    if (pos < count - 1) {
      page.SetEntryPair(pos + 1, pair.Data(), pair.Data() + keySize);
    } else {
      for (int32_t a = level - 1; a >= 0; --a) {
        const TTarnexKeyPathLevel& l = op.Path->Levels[a];
        if (l.Position < l.Count - 1) {
          ReplacePairAt(Index_, op, a, l.Position + 1, pair.Data());
          break;
        }
      }
    }
  }
  // The freed child's entry goes last, after every read of pos above.
  page.RemoveEntry(pos);
}

// Children are freed before this page, so each child number is read while the page is still held.
void TTarnexBTreeNodeController::FreeSubtree(TTarnexBTreePage& page) {
  const int32_t count = page.EntryCount();
  for (int32_t i = 0; i < count; ++i) {
    TTarnexBTreePage child(Index_, page.SessionID());
    child.Fetch(page.ChildPageNo(i));
    child.Controller().FreeSubtree(child);
  }
  page.Free();
}

void TTarnexBTreeNodeController::CheckIntegrity(TTarnexBTreePage& page, TTarnexBTreeOperation& op) {
  const TTarnexBTreeKeyRef& ref = Index_.KeyRef();
  const int32_t count = page.EntryCount();
  const int32_t keySize = page.KeySize();
  const int32_t pageNo = page.PageNo();
  // Separators from entry 1 on must not descend; entry 0's key bounds nothing.
  for (int32_t i = 1; i + 1 < count; ++i) {
    if (ref.CompareEntries(page.EntryKey(i), page.EntryRecordID(i), page.EntryKey(i + 1),
                           page.EntryRecordID(i + 1)) > 0)
      RaiseIntegrity(20029, pageNo, i);
  }
  // A child that is this page or one above it would lead the walk in circles.
  for (int32_t i = 0; i < count; ++i) {
    const int32_t childNo = page.ChildPageNo(i);
    bool circular = childNo == pageNo;
    // op.Path holds only the ancestors, since each level is pushed just while its child is
    // checked.
    for (int32_t a = 0; a < op.Path->Depth && !circular; ++a) circular = op.Path->Levels[a].PageNo == childNo;
    if (circular)
      throw ETarnexException(20032, "Index integrity violated. Circular links. PageNo=%d EntryNo=%d",
                             {pageNo, i});
  }
  // previousLast keeps the last pair of the most recent non-empty child, because CopyLastKey fails
  // on empty subtrees.
  TPairBuffer previousLast(keySize);
  TPairBuffer bound(keySize);
  bool havePreviousLast = false;
  for (int32_t i = 0; i < count; ++i) {
    TTarnexBTreePage child(Index_, op.SessionID);
    child.Fetch(page.ChildPageNo(i));
    // Adjacent children must link to each other in both directions.
    if (i > 0 && child.PrevPageNo() != page.ChildPageNo(i - 1)) RaiseLinkIntegrity(20033, pageNo, i);
    if (i + 1 < count && child.NextPageNo() != page.ChildPageNo(i + 1)) RaiseLinkIntegrity(20034, pageNo, i);
    // Each child after the first needs a separator no smaller than everything before it and no
    // larger than its own first pair.
    if (i > 0) {
      if (havePreviousLast && ref.CompareEntries(previousLast.Data(), previousLast.Data() + keySize,
                                                 page.EntryKey(i), page.EntryRecordID(i)) > 0)
        RaiseIntegrity(20030, pageNo, i);
      if (child.Controller().CopyFirstKey(child, bound.Data()) &&
          ref.CompareEntries(page.EntryKey(i), page.EntryRecordID(i), bound.Data(), bound.Data() + keySize) > 0)
        RaiseIntegrity(20031, pageNo, i);
    }
    // The push serves the recursive check and its circularity test; the level is popped right
    // after.
    PushLevel(op, page, i);
    child.Controller().CheckIntegrity(child, op);
    --op.Path->Depth;
    if (child.Controller().CopyLastKey(child, bound.Data())) {
      std::memcpy(previousLast.Data(), bound.Data(), static_cast<size_t>(keySize) + RIDSize);
      havePreviousLast = true;
    }
  }
}

// Follows the one child whose range holds the pair; on failure this level is popped so the path is
// as before the call.
bool TTarnexBTreeNodeController::Locate(TTarnexBTreePage& page, TTarnexBTreeOperation& op) {
  if (page.EntryCount() == 0) return false;
  const int32_t idx = ChildIndexFor(page, op.Key, op.RecordID);
  PushLevel(op, page, idx);
  TTarnexBTreePage child(Index_, op.SessionID);
  child.Fetch(page.ChildPageNo(idx));
  if (child.Controller().Locate(child, op)) return true;
  --op.Path->Depth;
  return false;
}

bool TTarnexBTreeNodeController::GoToFirst(TTarnexBTreePage& page, TTarnexBTreeOperation& op) {
  // The level is pushed even for an empty node, with position 0.
  PushLevel(op, page, 0);
  if (page.EntryCount() == 0) return false;
  TTarnexBTreePage child(Index_, op.SessionID);
  child.Fetch(page.ChildPageNo(0));
  return child.Controller().GoToFirst(child, op);
}

bool TTarnexBTreeNodeController::GoToLast(TTarnexBTreePage& page, TTarnexBTreeOperation& op) {
  const int32_t count = page.EntryCount();
  // An empty node pushes position -1.
  PushLevel(op, page, count - 1);
  if (count == 0) return false;
  TTarnexBTreePage child(Index_, op.SessionID);
  child.Fetch(page.ChildPageNo(count - 1));
  return child.Controller().GoToLast(child, op);
}

// Narrows the children that may hold matches to first..last, then tries them in scan direction,
// stopping at the first child that finds one.
bool TTarnexBTreeNodeController::SearchByRelation(TTarnexBTreePage& page, TTarnexBTreeOperation& op) {
  const int32_t count = page.EntryCount();
  if (count == 0) return false;
  int32_t first = 0, last = count - 1;
  int32_t fe = 0, le = 0;
  bool foundFirst = false, foundLast = false;
  // Node searches start at index 1: the first entry's key bounds nothing.
  auto firstEqual = [&]() { foundFirst = page.SearchKey(op.Key, op.Columns, 1, -1, fe); };
  auto lastEqual = [&]() { foundLast = page.SearchKey(op.Key, op.Columns, 1, +1, le); };
  // Example with separators 10, 20, 30 at entries 1 to 3 and Equal on 20: fe and le are 2, so
  // children 1 and 2 are tried, as equal keys may begin in the child before the separator; with
  // 25, fe is 3 and only child 2 is tried.
  switch (op.Relation) {
    case TTarnexScanRelation::None:
      break;
    case TTarnexScanRelation::Equal:
      firstEqual();
      if (foundFirst) {
        lastEqual();
        first = std::max(fe - 1, 0);
        last = le;
      } else {
        first = fe - 1;
        last = first;
      }
      break;
    // Less and GreaterOrEqual split at the child before the first separator not below the key;
    // LessOrEqual and Greater at the last equal separator, or the one before the insertion point.
    case TTarnexScanRelation::Less:
      firstEqual();
      first = 0;
      last = fe - 1;
      break;
    case TTarnexScanRelation::LessOrEqual:
      lastEqual();
      first = 0;
      last = foundLast ? le : le - 1;
      break;
    case TTarnexScanRelation::Greater:
      lastEqual();
      first = foundLast ? le : le - 1;
      last = count - 1;
      break;
    case TTarnexScanRelation::GreaterOrEqual:
      firstEqual();
      first = fe - 1;
      last = count - 1;
      break;
  }
  // Clamping keeps both ends inside the page; an empty range means no child can match.
  first = std::max(first, 0);
  last = std::min(last, count - 1);
  if (first > last) return false;
  PushLevel(op, page, first);
  const int32_t myLevel = op.Path->Depth - 1;
  const int32_t step = op.Forward ? 1 : -1;
  for (int32_t i = op.Forward ? first : last; op.Forward ? i <= last : i >= first; i += step) {
    // Each try resets this level's position and drops levels a failed child left on the path.
    op.Path->Levels[myLevel].Position = i;
    op.Path->Depth = myLevel + 1;
    TTarnexBTreePage child(Index_, op.SessionID);
    child.Fetch(page.ChildPageNo(i));
    if (child.Controller().SearchByRelation(child, op)) return true;
  }
  // On failure this page's level is removed too.
  op.Path->Depth = myLevel;
  return false;
}

// Returns the first pair of the first non-empty child, descending to a leaf; false when the whole
// subtree is empty.
bool TTarnexBTreeNodeController::CopyFirstKey(TTarnexBTreePage& page, uint8_t* dest) {
  const int32_t count = page.EntryCount();
  for (int32_t i = 0; i < count; ++i) {
    TTarnexBTreePage child(Index_, page.SessionID());
    child.Fetch(page.ChildPageNo(i));
    if (child.Controller().CopyFirstKey(child, dest)) return true;
  }
  return false;
}

// Mirrors CopyFirstKey, from the last child backwards.
bool TTarnexBTreeNodeController::CopyLastKey(TTarnexBTreePage& page, uint8_t* dest) {
  for (int32_t i = page.EntryCount() - 1; i >= 0; --i) {
    TTarnexBTreePage child(Index_, page.SessionID());
    child.Fetch(page.ChildPageNo(i));
    if (child.Controller().CopyLastKey(child, dest)) return true;
  }
  return false;
}
