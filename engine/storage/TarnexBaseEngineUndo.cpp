// The per-table undo log and the statement scope that commits or replays the logs.
#include "engine/storage/TarnexBaseEngineUndo.h"

#include <algorithm>

#include "engine/storage/TarnexBaseEngine.h"
#include "engine/storage/TarnexBaseSession.h"

namespace {

// Images are kept in chunks of at least this size, so that a statement changing many small
// records allocates rarely.
constexpr int32_t UndoChunkSize = 64 * 1024;

// Room for `more` items beyond those held, growing by doubling (a reserve of exactly size + 1
// would move the whole vector on every change).
template <class T> void MakeRoom(std::vector<T>& items, size_t more) {
  const size_t needed = items.size() + more;
  if (needed > items.capacity()) items.reserve(std::max(needed, std::max<size_t>(16, items.capacity() * 2)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TTarnexTableUndoLog
// ---------------------------------------------------------------------------------------------

void TTarnexTableUndoLog::Reserve(int32_t imageSize, int32_t blobCount) {
  MakeRoom(Entries_, 1);
  if (blobCount > 0) MakeRoom(DeferredBlobs_, static_cast<size_t>(blobCount));
  if (imageSize <= 0) return;
  if (!Chunks_.empty() && Chunks_.back().Size - Chunks_.back().Used >= imageSize) return;
  MakeRoom(Chunks_, 1);
  TChunk chunk;
  chunk.Size = std::max(imageSize, UndoChunkSize);
  chunk.Block = MemoryManager().GetOwnedMem(chunk.Size);
  Chunks_.push_back(std::move(chunk));
}

void TTarnexTableUndoLog::Log(TChange change, const TTarnexRecordID& id, const uint8_t* image,
                              int32_t imageSize) noexcept {
  TEntry entry;
  entry.Change = change;
  entry.ID = id;
  if (image != nullptr && imageSize > 0) {
    TChunk& chunk = Chunks_.back();
    uint8_t* copy = chunk.Block.get() + chunk.Used;
    std::memcpy(copy, image, static_cast<size_t>(imageSize));
    chunk.Used += imageSize;
    entry.Image = copy;
  }
  Entries_.push_back(entry);
}

void TTarnexTableUndoLog::LogCleared(std::unique_ptr<TTarnexBaseRecordManager>& records) {
  MakeRoom(Entries_, 1);
  MakeRoom(Detached_, 1);
  TEntry entry;
  entry.Change = TChange::Cleared;
  entry.ID.PageNo = static_cast<int32_t>(Detached_.size());
  entry.ID.PageItemNo = 0;
  Detached_.push_back(std::move(records));
  Entries_.push_back(entry);
}

void TTarnexTableUndoLog::Clear() {
  Detached_.clear();
  Entries_.clear();
  DeferredBlobs_.clear();
  Sequences_.clear();
  if (Chunks_.size() > 1) Chunks_.resize(1);
  if (!Chunks_.empty()) Chunks_.front().Used = 0;
}

// ---------------------------------------------------------------------------------------------
// TTarnexStatementUndo
// ---------------------------------------------------------------------------------------------

TTarnexStatementUndo::TTarnexStatementUndo(TTarnexBaseSession* session) : Session_(session) {
  if (Session_ != nullptr && Session_->StatementUndo == nullptr) {
    Session_->StatementUndo = this;
    Outermost_ = true;
  }
}

TTarnexStatementUndo::~TTarnexStatementUndo() {
  if (Outermost_ && !Finished_) Rollback();
  if (Outermost_ && Session_->StatementUndo == this) Session_->StatementUndo = nullptr;
}

void TTarnexStatementUndo::Commit() {
  if (!Outermost_ || Finished_) return;
  Finished_ = true;
  Session_->StatementUndo = nullptr;
  // Freeing what the logs defer cannot make the statement fail any more: each table drops its
  // log whatever happens to the others.
  for (TTarnexTableData* table : Tables_) table->CommitUndoLog();
  Tables_.clear();
}

void TTarnexStatementUndo::Rollback() noexcept {
  if (!Outermost_ || Finished_) return;
  Finished_ = true;
  Session_->StatementUndo = nullptr;
  for (auto table = Tables_.rbegin(); table != Tables_.rend(); ++table) (*table)->ReplayUndoLog(Session_);
  Tables_.clear();
}

void TTarnexStatementUndo::Enlist(TTarnexTableData& table) {
  MakeRoom(Tables_, 1);
  Tables_.push_back(&table);
}

void TTarnexStatementUndo::Forget(TTarnexTableData& table) {
  Tables_.erase(std::remove(Tables_.begin(), Tables_.end(), &table), Tables_.end());
}
