/*
 * Hands out fixed-size pages to sessions and tracks them until commit or rollback. TTarnexPage
 * holds a page's bytes, either its own block or the store's bytes. TTarnexPageManager keeps the
 * page objects in lists: each session's dirty list, the clean cache, evicted spares and pages
 * detached while in use. A page-number index points into those lists so pages are found without
 * walking them. The manager reaches the storage itself only through AllocatePageNo, FreePageNo,
 * ReadPage and WritePage. The memory store implements these with one buffer per number, and the
 * temporary store sends numbers below its limit to an inner memory store and the rest to a spill
 * file.
 */
#include "engine/storage/TarnexPage.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/access/TarnexCompression.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexMemory.h"
#include "engine/storage/TarnexTempSpace.h"

namespace {

// memcpy writes the value in host byte order at any address, so header fields need no alignment.
void WriteInt32(uint8_t* dest, int32_t value) { std::memcpy(dest, &value, sizeof(value)); }
void WriteInt16(uint8_t* dest, int16_t value) { std::memcpy(dest, &value, sizeof(value)); }

// Grows a bit array in steps so that it covers pageNo.
void CoverBit(TTarnexBitsArray& bits, int32_t pageNo, int32_t step) {
  // Steps are whole, so the count can pass pageNo: with 50 bits, pageNo 120 and step 50, the count
  // goes 50, 100, 150.
  if (pageNo < bits.BitCount()) return;
  int32_t count = bits.BitCount();
  while (count <= pageNo) count += step;
  bits.SetBitCount(count);
}

bool BitIsSet(const TTarnexBitsArray& bits, int32_t pageNo) {
  // Negative or out-of-range numbers read as unused instead of reaching GetBit.
  return pageNo >= 0 && pageNo < bits.BitCount() && bits.GetBit(pageNo);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TTarnexPage

TTarnexPage::TTarnexPage(TTarnexPageManager* manager, int32_t sessionID)
    : Manager_(manager),
      SessionID_(sessionID),
      PageSize_(manager != nullptr ? manager->PageSize() : static_cast<uint16_t>(TarnexPageSize)),
      HeaderSize_(manager != nullptr ? manager->HeaderSize() : 0) {}

TTarnexPage::~TTarnexPage() { FreeOwnBuffer(); }

void TTarnexPage::FreeOwnBuffer() noexcept { Buffer_.Reset(); }

// The size is checked against PageSize_, so a private buffer is never shorter than the page.
void TTarnexPage::MakeBufferPrivate(int32_t size) {
  if (Buffer_.Get() == nullptr) throw ETarnexException(20038, TarnexConsts::SPageBufferNil);
  if (size < PageSize_) throw ETarnexException(20039, "Invalid page modification");
  if (Buffer_.Owns()) {
    // Realloc runs only when the block size differs, so a page that is already private keeps its
    // bytes untouched.
    if (MemoryManager().GetBlockSize(Buffer_.Get()) != size) Buffer_.Realloc(size, true);
    return;
  }
  // Only the bytes past the page itself need zeroing; the page bytes are copied over.
  TTarnexBlockPtr<uint8_t> copy;
  // The spare pool holds only PageSize blocks, so it is asked only when exactly that size is
  // wanted.
  if (size == PageSize_ && Manager_ != nullptr) copy = Manager_->TakeSpareBuffer();
  if (copy == nullptr) copy = MemoryManager().GetOwnedMem(size);
  // PageSize_ bytes are copied, not size, because the shared store buffer is only one page long.
  std::memcpy(copy.get(), Buffer_.Get(), PageSize_);
  if (size > PageSize_) std::memset(copy.get() + PageSize_, 0, size - PageSize_);
  // Own replaces the borrowed pointer, and the store keeps its own bytes.
  Buffer_.Own(std::move(copy));
}

void TTarnexPage::ShareBuffer(uint8_t* storeBuffer) { Buffer_.Borrow(storeBuffer); }

void TTarnexPage::TakeBuffer(TTarnexBlockPtr<uint8_t> ownBuffer) { Buffer_.Own(std::move(ownBuffer)); }

TTarnexBlockPtr<uint8_t> TTarnexPage::GiveUpBuffer() { return Buffer_.Release(); }

// Fields sit at offsets 0, 4, 8, 10, 14, 18, 22, 26 and 30; the last is two bytes and ends at 32,
// which is InitialHeaderSize.
void TTarnexPage::InitialiseBuffer(uint8_t* buffer, int32_t pageSize) {
  std::memset(buffer, 0, pageSize);
  std::memcpy(buffer, "TNXP", 4);
  WriteInt32(buffer + 4, 0);
  WriteInt16(buffer + 8, 0);
  WriteInt32(buffer + 10, -1);
  WriteInt32(buffer + 14, 0);
  WriteInt32(buffer + 18, 0);  // four zero bytes
  WriteInt32(buffer + 22, -1);
  WriteInt32(buffer + 26, -1);
  WriteInt16(buffer + 30, 0);
}

// ---------------------------------------------------------------------------------------------
// TTarnexPageManager

TTarnexPageManager::TTarnexPageManager(std::string className, int32_t notReleasedCode)
    : ClassName_(std::move(className)), NotReleasedCode_(notReleasedCode) {}

TTarnexPageManager::~TTarnexPageManager() = default;

// Returns no block, so commit's KeepSpareBuffer receives nullptr and does nothing.
TTarnexBlockPtr<uint8_t> TTarnexPageManager::WritePageTakingBuffer(TTarnexPage& page) {
  WritePage(page);
  return nullptr;
}

TTarnexBlockPtr<uint8_t> TTarnexPageManager::TakeSpareBuffer() {
  TTarnexCriticalSectionGuard guard(Lock_);
  if (SpareBuffers_.empty()) return nullptr;
  // The pool is used last-in, first-out.
  TTarnexBlockPtr<uint8_t> block = std::move(SpareBuffers_.back());
  SpareBuffers_.pop_back();
  return block;
}

void TTarnexPageManager::KeepSpareBuffer(TTarnexBlockPtr<uint8_t> block) {
  if (block == nullptr) return;
  TTarnexCriticalSectionGuard guard(Lock_);
  // A block grown past PageSize by MakeBufferPrivate(size) fails the size test and is freed, so
  // every spare can serve as a PageSize copy.
  if (SpareBuffers_.size() < MaxSpareBuffers && MemoryManager().GetBlockSize(block.get()) == PageSize_) {
    SpareBuffers_.push_back(std::move(block));
    return;
  }
  MemoryManager().FreeAndNillMem(block);
}

int32_t TTarnexPageManager::GetPageCount() { return PageCount_; }
// Both versions are 0 here and pages start at version 0, so GetPage's version check never re-reads
// unless a store overrides these.
int64_t TTarnexPageManager::GetNewVersion() { return 0; }
int64_t TTarnexPageManager::GetCurrentVersion() { return 0; }
void TTarnexPageManager::LoadFromStream(TTarnexStream&) {}
void TTarnexPageManager::SaveToStream(TTarnexStream&) {}
void TTarnexPageManager::Flush() {}

TTarnexPageManager::TSessionPages& TTarnexPageManager::SessionPages(int32_t sessionID) {
  // The one-entry shortcut stays valid because map elements keep their addresses when others are
  // inserted.
  if (LastSession_ != nullptr && LastSessionID_ == sessionID) return *LastSession_;
  auto& entry = Sessions_[sessionID];
  if (!entry) entry = std::make_unique<TSessionPages>();
  LastSessionID_ = sessionID;
  LastSession_ = entry.get();
  return *entry;
}

// Unlike SessionPages, this neither creates an entry nor updates the shortcut, so read-only
// queries leave no trace.
TTarnexPageManager::TSessionPages* TTarnexPageManager::FindSessionPages(int32_t sessionID) const {
  if (LastSession_ != nullptr && LastSessionID_ == sessionID) return LastSession_;
  auto it = Sessions_.find(sessionID);
  return it == Sessions_.end() ? nullptr : it->second.get();
}

std::vector<TTarnexPage*>& TTarnexPageManager::Numbered(int32_t pageNo) {
  // Negative numbers, such as -1 on an unallocated page, and very large ones use the hash map.
  if (pageNo < 0 || pageNo >= DirectPageNos) return PagesByOtherNo_[pageNo];
  if (pageNo >= static_cast<int32_t>(PagesByNo_.size()))
    PagesByNo_.resize(std::max<size_t>(static_cast<size_t>(pageNo) + 1, PagesByNo_.size() * 2));
  return PagesByNo_[static_cast<size_t>(pageNo)];
}

const std::vector<TTarnexPage*>* TTarnexPageManager::FindNumbered(int32_t pageNo) const {
  if (pageNo >= 0 && pageNo < static_cast<int32_t>(PagesByNo_.size())) return &PagesByNo_[static_cast<size_t>(pageNo)];
  // A direct-range number beyond the vector was never indexed, because Numbered would have grown
  // the vector to hold it.
  if (pageNo >= 0 && pageNo < DirectPageNos) return nullptr;
  auto found = PagesByOtherNo_.find(pageNo);
  return found == PagesByOtherNo_.end() ? nullptr : &found->second;
}

// One index entry mixes pages of every list, so it is filtered by OwnerList_. Walking from the
// back returns the newest page of that list.
TTarnexPage* TTarnexPageManager::FindInList(const TTarnexPageList& list, int32_t pageNo) const {
  const std::vector<TTarnexPage*>* numbered = FindNumbered(pageNo);
  if (numbered == nullptr) return nullptr;
  const std::vector<TTarnexPage*>& pages = *numbered;
  for (auto it = pages.rbegin(); it != pages.rend(); ++it)
    if ((*it)->OwnerList_ == &list) return *it;
  return nullptr;
}

void TTarnexPageManager::Unregister(TTarnexPage& page) {
  // Numbered may create an empty entry for a number not yet indexed, and the lookup is a linear
  // scan of that number's pages.
  std::vector<TTarnexPage*>& pages = Numbered(page.PageNo_);
  auto it = std::find(pages.begin(), pages.end(), &page);
  if (it != pages.end()) pages.erase(it);
}

TTarnexPage* TTarnexPageManager::Append(TTarnexPageList& list, std::unique_ptr<TTarnexPage> page) {
  // The raw pointer is taken before the move, because page is empty afterwards.
  TTarnexPage* raw = page.get();
  list.push_back(std::move(page));
  raw->OwnerList_ = &list;
  // std::list iterators survive later splices, so Position_ stays usable however the page moves
  // between lists.
  raw->Position_ = std::prev(list.end());
  Numbered(raw->PageNo_).push_back(raw);
  return raw;
}

void TTarnexPageManager::MoveTo(TTarnexPage& page, TTarnexPageList& list) {
  // Already the newest of that list: its place among the list's pages of its number holds too.
  if (page.OwnerList_ == &list && std::next(page.Position_) == list.end()) return;
  // Splice relinks the existing node, so the page object and Position_ remain valid while
  // OwnerList_ is updated.
  list.splice(list.end(), *page.OwnerList_, page.Position_);
  page.OwnerList_ = &list;
  page.Position_ = std::prev(list.end());
  std::vector<TTarnexPage*>& pages = Numbered(page.PageNo_);
  if (pages.empty() || pages.back() != &page) {
    auto it = std::find(pages.begin(), pages.end(), &page);
    // Rotating moves the page to the end of its entry and keeps the others in order, so each
    // list's newest page stays last.
    if (it != pages.end()) std::rotate(it, it + 1, pages.end());
    else pages.push_back(&page);
  }
}

void TTarnexPageManager::Detach(TTarnexPage& page) {
  if (page.OwnerList_ == nullptr) return;
  if (page.UseCount_ > 0) {
    // Someone still holds the page: keep the object alive; its release will be refused.
    Unregister(page);
    // The page leaves the index but is kept alive in DetachedPages_ until the manager itself is
    // destroyed.
    DetachedPages_.splice(DetachedPages_.end(), *page.OwnerList_, page.Position_);
    page.OwnerList_ = nullptr;
    return;
  }
  Erase(page);
}

void TTarnexPageManager::Erase(TTarnexPage& page) {
  // The page is unregistered first, because erase destroys it and the index holds raw pointers.
  Unregister(page);
  page.OwnerList_->erase(page.Position_);  // destroys the page
}

void TTarnexPageManager::TrimCache() {
  // The walk starts at the oldest page. Pages in use are skipped, so the cache can stay above
  // capacity when every surplus page is held.
  auto it = CleanPages_.begin();
  while (static_cast<int32_t>(CleanPages_.size()) > CacheCapacity_ && it != CleanPages_.end()) {
    if ((*it)->UseCount_ > 0) {
      ++it;
    } else {
      // The iterator is advanced before the node is spliced or erased, since both take the node
      // out of CleanPages_.
      TTarnexPage& page = **it++;
      if (SparePages_.size() < SparePageLimit) {
        // Kept for the next page read into the cache: no buffer, in no index.
        Unregister(page);
        // The spare keeps no bytes: GetPage rebuilds the object and reads it again before any use.
        page.FreeOwnBuffer();
        SparePages_.splice(SparePages_.end(), CleanPages_, page.Position_);
        page.OwnerList_ = nullptr;
      } else {
        Erase(page);
      }
    }
  }
}

TTarnexPage* TTarnexPageManager::AddNewPage(int32_t sessionID) {
  TTarnexCriticalSectionGuard guard(Lock_);
  TSessionPages& session = SessionPages(sessionID);
  auto page = std::make_unique<TTarnexPage>(this, sessionID);
  // If AllocatePageNo raises, the unique_ptr destroys the page, so nothing reaches the session's
  // list.
  AllocatePageNo(*page);
  if (page->PageNo_ == -1) throw ETarnexException(20064, TarnexConsts::SInvalidPageNumber);
  page->UseCount_ = 1;
  page->Dirty_ = true;
  page->SessionID_ = sessionID;
  TTarnexPage* raw = Append(session.DirtyPages, std::move(page));
  session.AllocatedPageNos.Add(raw->PageNo_);
  return raw;
}

void TTarnexPageManager::ReadNewPage(TTarnexPage& page) {
  try {
    ReadPage(page);
  } catch (...) {
    // The page is unused here (UseCount_ 0), so Detach destroys it. GetPage rethrows before using
    // the pointer.
    Detach(page);
    throw;
  }
  page.Version_ = GetCurrentVersion();
}

TTarnexPage* TTarnexPageManager::GetPage(int32_t sessionID, int32_t pageNo,
                                         const TTarnexPageChangeTest& changeTest, TTarnexTableData* table) {
  TTarnexCriticalSectionGuard guard(Lock_);
  TSessionPages& session = SessionPages(sessionID);
  // The session's own dirty copy is searched first so it sees its uncommitted changes. Other
  // sessions' dirty lists are never searched.
  TTarnexPage* page = FindInList(session.DirtyPages, pageNo);
  if (page == nullptr) {
    page = FindInList(CleanPages_, pageNo);
    if (page != nullptr) {
      // Checked before any refresh: re-reading would overwrite the other session's bytes.
      if (page->UseCount_ >= 1 && page->SessionID_ != sessionID)
        throw ETarnexException(20090, "Page is used by other session");
      // An empty changeTest means every cached page is version-checked.
      if (CheckVersions_ && (!changeTest || changeTest(*page, table)) &&
          page->Version_ != GetCurrentVersion()) {
        ReadPage(*page);
        page->Version_ = GetCurrentVersion();
      }
    } else if (!SparePages_.empty()) {
      // An evicted page object, made new in place, and its list node.
      page = SparePages_.front().get();
      // The object's own destructor and constructor run in place, and the list node's unique_ptr
      // keeps owning the same storage.
      page->~TTarnexPage();
      new (page) TTarnexPage(this, sessionID);
      page->PageNo_ = pageNo;
      // The front spare node moves to the newest end of the cache without any allocation.
      CleanPages_.splice(CleanPages_.end(), SparePages_, SparePages_.begin());
      page->OwnerList_ = &CleanPages_;
      page->Position_ = std::prev(CleanPages_.end());
      Numbered(pageNo).push_back(page);
      ReadNewPage(*page);
    } else {
      auto fresh = std::make_unique<TTarnexPage>(this, sessionID);
      fresh->PageNo_ = pageNo;
      page = Append(CleanPages_, std::move(fresh));
      ReadNewPage(*page);
    }
  }
  // A cached page is taken over by the calling session even if another session read it last.
  page->SessionID_ = sessionID;
  ++page->UseCount_;
  return page;
}

void TTarnexPageManager::ReleasePage(TTarnexPage& page) {
  // The number is checked before the lock is taken, so a page that was never allocated raises
  // without waiting.
  if (page.PageNo_ == -1) throw ETarnexException(20065, TarnexConsts::SInvalidPageNumber);
  TTarnexCriticalSectionGuard guard(Lock_);
  if (page.OwnerList_ == nullptr) throw ETarnexException(20040, "Used page was released too early");
  if (page.UseCount_ - 1 < 0)
    throw ETarnexException(10665, "Error - invalid use count = %d, pageNo = %d",
                           {page.UseCount_ - 1, page.PageNo_});
  --page.UseCount_;
  // Only pages in the clean cache move. A page set Dirty there joins its session's dirty list, and
  // pages already in a dirty list stay put.
  if (page.UseCount_ == 0 && page.OwnerList_ == &CleanPages_) {
    if (page.Dirty_)
      MoveTo(page, SessionPages(page.SessionID_).DirtyPages);
    else
      MoveTo(page, CleanPages_);
  }
  TrimCache();
}

void TTarnexPageManager::RemovePage(int32_t sessionID, int32_t pageNo) {
  TTarnexCriticalSectionGuard guard(Lock_);
  // Only recorded here. The pageNo is not checked, and the store keeps the number in use until
  // commit.
  SessionPages(sessionID).FreedPageNos.Add(pageNo);
}

void TTarnexPageManager::CommitSession(int32_t sessionID) {
  TTarnexCriticalSectionGuard guard(Lock_);
  TSessionPages* session = FindSessionPages(sessionID);
  if (session == nullptr) return;
  // One version is taken for the whole commit, so every page written gets the same stamp.
  const int64_t version = GetNewVersion();
  // All pages are checked before the first write, so a failing check leaves the store and the
  // lists untouched.
  for (const auto& page : session->DirtyPages) {
    if (!page->Dirty_) throw ETarnexException(10822, TarnexConsts::SPageNotDirty, {page->PageNo_});
    if (page->UseCount_ > 0)
      throw ETarnexException(10823, TarnexConsts::SPageInUse, {page->PageNo_, page->UseCount_});
  }
  while (!session->DirtyPages.empty()) {
    // Each pass moves the front page into CleanPages_, so the loop ends once the list is empty.
    TTarnexPage& page = *session->DirtyPages.front();
    // Older unused copies of the same page in the cache hold superseded bytes.
    std::vector<TTarnexPage*>& copies = Numbered(page.PageNo_);
    for (size_t i = 0; i < copies.size();) {
      TTarnexPage* copy = copies[i];
      // Erase removes copies[i] from this same vector, so i advances only when nothing was erased.
      if (copy != &page && copy->OwnerList_ == &CleanPages_ && copy->UseCount_ == 0)
        Erase(*copy);  // removes copies[i]
      else
        ++i;
    }
    // With no other object of the number (one still in use shares the store's bytes) the store
    // may take the private buffer over instead of copying it back.
    bool alone = copies.size() == 1;
    // Detached pages are not in the index, so they are searched separately. One may still point at
    // the store's current bytes.
    for (const auto& detached : DetachedPages_) alone = alone && detached->PageNo_ != page.PageNo_;
    if (alone)
      KeepSpareBuffer(WritePageTakingBuffer(page));
    else
      WritePage(page);
    page.Dirty_ = false;
    page.Version_ = version;
    MoveTo(page, CleanPages_);
  }
  for (int32_t i = 0; i < session->FreedPageNos.Count(); ++i) {
    const int32_t pageNo = session->FreedPageNos.Item(i);
    // Every cached page of a freed number is dropped from the cache, whether in use or not. Detach
    // unregisters it, so the next FindInList finds the next one.
    FreePageNo(pageNo);
    while (TTarnexPage* page = FindInList(CleanPages_, pageNo)) Detach(*page);
  }
  // The dirty list is already empty here, so clearing the two arrays ends the session's record of
  // changes.
  session->AllocatedPageNos.SetCount(0);
  session->FreedPageNos.SetCount(0);
  TrimCache();
}

void TTarnexPageManager::RollbackSession(int32_t sessionID) {
  TTarnexCriticalSectionGuard guard(Lock_);
  TSessionPages* session = FindSessionPages(sessionID);
  if (session == nullptr) return;
  for (const auto& page : session->DirtyPages) {
    if (!page->Dirty_) throw ETarnexException(10820, TarnexConsts::SPageNotDirty, {page->PageNo_});
    if (page->UseCount_ > 0)
      throw ETarnexException(10821, TarnexConsts::SPageInUse, {page->PageNo_, page->UseCount_});
  }
  // Numbers the session freed are only dropped, so they stay in use in the store.
  for (int32_t i = 0; i < session->AllocatedPageNos.Count(); ++i) FreePageNo(session->AllocatedPageNos.Item(i));
  // The pages are unregistered before clear() destroys them, because the index holds raw pointers.
  for (const auto& page : session->DirtyPages) Unregister(*page);
  session->DirtyPages.clear();
  // Numbers given back here must not be given back again by a later rollback.
  session->AllocatedPageNos.SetCount(0);
  session->FreedPageNos.SetCount(0);
}

void TTarnexPageManager::CheckFree() const {
  // Sessions are checked before PageCount_, so uncommitted pages are reported first.
  for (const auto& [id, session] : Sessions_)
    if (!session->DirtyPages.empty())
      throw ETarnexException(20097, "Cannot free not commited pages, page manager classname = %s", {ClassName_});
  if (PageCount_ > 0) throw ETarnexException(NotReleasedCode_, "Index pages are not released");
}

int32_t TTarnexPageManager::CleanPageCount() const { return static_cast<int32_t>(CleanPages_.size()); }

int32_t TTarnexPageManager::DirtyPageCount(int32_t sessionID) const {
  TSessionPages* session = FindSessionPages(sessionID);
  return session == nullptr ? 0 : static_cast<int32_t>(session->DirtyPages.size());
}

int32_t TTarnexPageManager::AllocatedPageCount(int32_t sessionID) const {
  TSessionPages* session = FindSessionPages(sessionID);
  return session == nullptr ? 0 : session->AllocatedPageNos.Count();
}

int32_t TTarnexPageManager::FreedPageCount(int32_t sessionID) const {
  TSessionPages* session = FindSessionPages(sessionID);
  return session == nullptr ? 0 : session->FreedPageNos.Count();
}

// ---------------------------------------------------------------------------------------------
// TTarnexMemoryPageManager

TTarnexMemoryPageManager::TTarnexMemoryPageManager() : TTarnexPageManager("TTarnexMemoryPageManager", 20023) {}

TTarnexMemoryPageManager::~TTarnexMemoryPageManager() = default;

bool TTarnexMemoryPageManager::IsPageUsed(int32_t pageNo) const { return BitIsSet(UsedPages_, pageNo); }

const uint8_t* TTarnexMemoryPageManager::StoreBuffer(int32_t pageNo) const {
  // Numbers that have been freed still return their buffer, because buffers are kept for reuse.
  if (pageNo < 0 || pageNo >= static_cast<int32_t>(Pages_.size())) return nullptr;
  return Pages_[pageNo].get();
}

void TTarnexMemoryPageManager::AllocatePageNo(TTarnexPage& page) {
  TTarnexCriticalSectionGuard guard(Lock());
  // Takes the lowest clear bit. When none is clear, the next number after the highest is used.
  int32_t pageNo = UsedPages_.FindFirst(false);
  if (pageNo < 0) pageNo = MaxPageNo_ + 1;
  // pageNo is at most MaxPageNo_ + 1, which is at most Capacity_, so one step always covers it:
  // with 50 numbers in use it becomes 50 and the bits grow to 100.
  if (pageNo >= Capacity_) {
    UsedPages_.SetBitCount(Capacity_ + AllocStep_);
    Capacity_ += AllocStep_;
  }
  if (UsedPages_.GetBit(pageNo)) throw ETarnexException(20037, TarnexConsts::SPageNotReleased);
  if (pageNo >= static_cast<int32_t>(Pages_.size())) {
    // Buffers are added at least 50 at a time, each PageSize bytes, and are never given back while
    // the manager lives.
    const size_t length = std::max<size_t>(static_cast<size_t>(pageNo) + 1, Pages_.size() + 50);
    Pages_.reserve(length);
    while (Pages_.size() < length)
      Pages_.push_back(MemoryManager().AllocOwnedMem(PageSize()));
  }
  UsedPages_.SetBit(pageNo, true);
  ++PageCount_;
  if (pageNo > MaxPageNo_) MaxPageNo_ = pageNo;
  page.SetPageNo(pageNo);
  page.ShareBuffer(Pages_[pageNo].get());
}

// Freeing leaves MaxPageNo_ and the buffer as they are, and the number is handed out again later.
void TTarnexMemoryPageManager::FreePageNo(int32_t pageNo) {
  TTarnexCriticalSectionGuard guard(Lock());
  if (!IsPageUsed(pageNo)) return;
  --PageCount_;
  UsedPages_.SetBit(pageNo, false);
}

void TTarnexMemoryPageManager::ReadPage(TTarnexPage& page) {
  TTarnexCriticalSectionGuard guard(Lock());
  if (!IsPageUsed(page.PageNo())) throw ETarnexException(10392, TarnexConsts::SPageNotReleased);
  page.ShareBuffer(Pages_[page.PageNo()].get());
}

void TTarnexMemoryPageManager::WritePage(TTarnexPage& page) {
  TTarnexCriticalSectionGuard guard(Lock());
  if (!IsPageUsed(page.PageNo())) throw ETarnexException(10393, TarnexConsts::SPageNotReleased);
  // A shared buffer already is the store's bytes, so there is nothing to copy.
  if (page.OwnsBuffer() && page.Buffer() != nullptr)
    std::memcpy(Pages_[page.PageNo()].get(), page.Buffer(), PageSize());
}

TTarnexBlockPtr<uint8_t> TTarnexMemoryPageManager::WritePageTakingBuffer(TTarnexPage& page) {
  TTarnexCriticalSectionGuard guard(Lock());
  if (!IsPageUsed(page.PageNo())) throw ETarnexException(10393, TarnexConsts::SPageNotReleased);
  // The store keeps only PageSize blocks, so a missing, shared or enlarged buffer falls back to
  // copying.
  if (!page.OwnsBuffer() || page.Buffer() == nullptr || MemoryManager().GetBlockSize(page.Buffer()) != PageSize()) {
    WritePage(page);
    return nullptr;
  }
  // The page's block takes the store slot, and the store's old block goes back to commit's spare
  // pool.
  TTarnexBlockPtr<uint8_t> displaced = std::move(Pages_[page.PageNo()]);
  Pages_[page.PageNo()] = page.GiveUpBuffer();
  page.ShareBuffer(Pages_[page.PageNo()].get());
  return displaced;
}

// ---------------------------------------------------------------------------------------------
// TTarnexTemporaryPageManager

namespace {

// Pages that fit into space's TableMemory, or into a tenth of the available physical memory.
int32_t MemoryPagesFor(const TTarnexTempSpace* space) {
  const int64_t bytes = space != nullptr ? space->TableMemory() : MemoryManager().GetAvailableMemory() / 10;
  // Divides by TarnexPageSize rather than a manager's PageSize, and is clamped to fit int32_t.
  return static_cast<int32_t>(std::min<int64_t>(bytes / TarnexPageSize, INT32_MAX));
}

}  // namespace

TTarnexTemporaryPageManager::TTarnexTemporaryPageManager() : TTarnexTemporaryPageManager(MemoryPagesFor(nullptr)) {}

TTarnexTemporaryPageManager::TTarnexTemporaryPageManager(std::shared_ptr<TTarnexTempSpace> space)
    : TTarnexTemporaryPageManager(MemoryPagesFor(space.get()), space) {}

TTarnexTemporaryPageManager::TTarnexTemporaryPageManager(int32_t memoryPageLimit,
                                                         std::shared_ptr<TTarnexTempSpace> space)
    : TTarnexPageManager("TTarnexTemporaryPageManager", 20036),
      MemoryPageLimit_(memoryPageLimit < 0 ? 0 : memoryPageLimit),
      Inner_(std::make_unique<TTarnexMemoryPageManager>()),
      Space_(std::move(space)) {}

TTarnexTemporaryPageManager::~TTarnexTemporaryPageManager() = default;

bool TTarnexTemporaryPageManager::IsPageUsed(int32_t pageNo) const { return BitIsSet(UsedPages_, pageNo); }

int64_t TTarnexTemporaryPageManager::FileOffset(int32_t pageNo) const {
  // Page numbers below the limit are not in the file: with limit 100 and PageSize 4096, page 103
  // starts at 3 × 4096 = 12288.
  return (static_cast<int64_t>(pageNo) - MemoryPageLimit_) * PageSize();
}

void TTarnexTemporaryPageManager::EnsureFile() {
  if (!File_) File_ = std::make_unique<TTarnexSpillFile>(Space_);
}

void TTarnexTemporaryPageManager::MarkUsed(int32_t pageNo) {
  // The bits must cover pageNo before SetBit; they grow in steps of 50.
  CoverBit(UsedPages_, pageNo, 50);
  UsedPages_.SetBit(pageNo, true);
  ++PageCount_;
}

TTarnexBlockPtr<uint8_t> TTarnexTemporaryPageManager::NewInitialisedBuffer() const {
  TTarnexBlockPtr<uint8_t> buffer = MemoryManager().GetOwnedMem(PageSize());
  TTarnexPage::InitialiseBuffer(buffer.get(), PageSize());
  return buffer;
}

void TTarnexTemporaryPageManager::AllocatePageNo(TTarnexPage& page) {
  TTarnexCriticalSectionGuard guard(Lock());
  // Once PageTotal_ reaches the limit, every new number comes from the end of the file, even if
  // inner numbers have been freed.
  if (PageTotal_ < MemoryPageLimit_) {
    Inner_->AllocatePageNo(page);
    const int32_t pageNo = page.PageNo();
    // The inner store can reuse a lower number, so PageTotal_ only moves up.
    if (pageNo + 1 > PageTotal_) PageTotal_ = pageNo + 1;
    MarkUsed(pageNo);
    return;
  }
  const int32_t pageNo = PageTotal_;
  EnsureFile();
  // The file is grown before any counter or bit changes, so a refused growth leaves the store as
  // it was.
  File_->SetSize(FileOffset(pageNo + 1));
  TTarnexBlockPtr<uint8_t> buffer = NewInitialisedBuffer();
  ++PageTotal_;
  MarkUsed(pageNo);
  page.SetPageNo(pageNo);
  // The new page is not yet written: its bytes exist only in the page's own buffer until
  // WritePage.
  page.TakeBuffer(std::move(buffer));
}

void TTarnexTemporaryPageManager::FreePageNo(int32_t pageNo) {
  TTarnexCriticalSectionGuard guard(Lock());
  if (!IsPageUsed(pageNo)) return;
  --PageCount_;
  UsedPages_.SetBit(pageNo, false);
  // A file page only loses its bit, and its file space stays allocated.
  if (pageNo < MemoryPageLimit_) Inner_->FreePageNo(pageNo);
}

void TTarnexTemporaryPageManager::ReadPage(TTarnexPage& page) {
  TTarnexCriticalSectionGuard guard(Lock());
  const int32_t pageNo = page.PageNo();
  if (!IsPageUsed(pageNo)) throw ETarnexException(10396, TarnexConsts::SPageNotReleased);
  if (pageNo < MemoryPageLimit_) {
    Inner_->ReadPage(page);
    return;
  }
  EnsureFile();
  TTarnexBlockPtr<uint8_t> buffer = NewInitialisedBuffer();
  // The page is given the buffer only after the seek and read succeed, so a failure leaves the
  // page as it was.
  SeekExact(*File_, FileOffset(pageNo), 10406);
  ReadExact(buffer.get(), PageSize(), *File_, 10407);
  page.TakeBuffer(std::move(buffer));
}

void TTarnexTemporaryPageManager::WritePage(TTarnexPage& page) {
  TTarnexCriticalSectionGuard guard(Lock());
  const int32_t pageNo = page.PageNo();
  if (!IsPageUsed(pageNo)) throw ETarnexException(10397, TarnexConsts::SPageNotReleased);
  if (pageNo < MemoryPageLimit_) {
    Inner_->WritePage(page);
    return;
  }
  // File pages have no store buffer to share, so the page must carry the bytes to write.
  if (page.Buffer() == nullptr) throw ETarnexException(20038, TarnexConsts::SPageBufferNil);
  EnsureFile();
  SeekExact(*File_, FileOffset(pageNo), 10408);
  WriteExact(page.Buffer(), PageSize(), *File_, 10411);
}

TTarnexBlockPtr<uint8_t> TTarnexTemporaryPageManager::WritePageTakingBuffer(TTarnexPage& page) {
  TTarnexCriticalSectionGuard guard(Lock());
  const int32_t pageNo = page.PageNo();
  if (!IsPageUsed(pageNo)) throw ETarnexException(10397, TarnexConsts::SPageNotReleased);
  if (pageNo < MemoryPageLimit_) return Inner_->WritePageTakingBuffer(page);
  // File pages are always copied out, so the page keeps its own buffer and no block is returned.
  WritePage(page);
  return nullptr;
}
