// Statement atomicity: while a data-changing statement runs, every table it changes (directly or
// through the referential actions it sets off) writes an undo log of its changes as it makes
// them. When the statement succeeds the logs are dropped; when it fails each table replays its
// log backwards, so every table is exactly as before the statement. Replaying works below the
// rules: it runs no constraint check and no referential action.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/TarnexBaseEngineRecordManager.h"
#include "engine/storage/TarnexConst.h"
#include "engine/storage/TarnexMemory.h"

class TTarnexBaseSession;
class TTarnexSequenceDef;
class TTarnexTableData;
class TTarnexStatementUndo;

// The undo log of one table for the statement running: what each change did, in the order the
// changes were made, with the record images an undo needs. Images come from the engine's memory
// manager, so a statement that passes the memory limit while logging fails before its change.
class TTarnexTableUndoLog {
public:
  enum class TChange : uint8_t {
    Inserted,  // a record was added at ID: undo removes it and its keys
    Deleted,   // the record Image was removed from ID: undo puts it and its keys back
    Updated,   // the record at ID was Image before: undo writes Image back and moves its keys
    Cleared,   // every record went at once: undo puts back the detached record store and
               // rebuilds the index trees over it
  };
  struct TEntry {
    TChange Change = TChange::Inserted;
    TTarnexRecordID ID;
    const uint8_t* Image = nullptr;  // RecordSize bytes in the log's arena; nil for Inserted
  };
  // A sequence of the table as it was when the table joined the statement.
  struct TSequenceState {
    TTarnexSequenceDef* Sequence = nullptr;  // not owned: the table's definition
    int64_t CurrentValue = 0;
    bool SessionHadValue = false;  // the session kept a last value under the sequence's name
    int64_t SessionValue = 0;
  };

  TTarnexTableUndoLog() = default;
  TTarnexTableUndoLog(const TTarnexTableUndoLog&) = delete;
  TTarnexTableUndoLog& operator=(const TTarnexTableUndoLog&) = delete;

  // Makes room for one more entry (with a record image of imageSize bytes when imageSize > 0)
  // and blobCount deferred BLOB blocks, so that the Log call after the change cannot fail.
  // Raises the memory manager's errors (30004 past the memory limit).
  void Reserve(int32_t imageSize, int32_t blobCount);
  // Appends an entry; image (imageSize bytes, nil for Inserted) is copied. Never raises after a
  // Reserve for it.
  void Log(TChange change, const TTarnexRecordID& id, const uint8_t* image, int32_t imageSize) noexcept;
  // Appends a Cleared entry taking over the table's former record store. Raises before taking
  // it only (then the caller still holds it).
  void LogCleared(std::unique_ptr<TTarnexBaseRecordManager>& records);
  // The record store a Cleared entry holds (taken back by an undo); nil once taken.
  std::unique_ptr<TTarnexBaseRecordManager>& Detached(const TEntry& entry) {
    return Detached_[static_cast<size_t>(entry.ID.PageNo)];
  }
  std::vector<std::unique_ptr<TTarnexBaseRecordManager>>& DetachedStores() { return Detached_; }
  // A stored BLOB block the statement released: it is freed when the statement succeeds and
  // belongs to a restored record again when it fails. Never raises after a Reserve for it.
  void DeferBlob(uint64_t block) noexcept { DeferredBlobs_.push_back(block); }

  const std::vector<TEntry>& Entries() const { return Entries_; }
  const std::vector<uint64_t>& DeferredBlobs() const { return DeferredBlobs_; }
  std::vector<TSequenceState>& Sequences() { return Sequences_; }
  // Forgets every entry, deferred block and sequence state; keeps the first image chunk.
  void Clear();

  // The statement the table has joined; nil between statements.
  TTarnexStatementUndo* Statement() const { return Statement_; }
  void SetStatement(TTarnexStatementUndo* statement) { Statement_ = statement; }
  bool Active() const { return Statement_ != nullptr; }

private:
  struct TChunk {
    TTarnexBlockPtr<uint8_t> Block;  // owned: Size bytes
    int32_t Size = 0;
    int32_t Used = 0;
  };
  std::vector<TEntry> Entries_;         // in the order the changes were made
  std::vector<TChunk> Chunks_;          // owned image storage, filled in order
  std::vector<uint64_t> DeferredBlobs_; // tokens of released stored BLOB blocks (the table's form)
  std::vector<TSequenceState> Sequences_;  // the table's sequences before the statement
  // Owned: the record stores of Cleared entries (an entry's ID.PageNo is its place here).
  std::vector<std::unique_ptr<TTarnexBaseRecordManager>> Detached_;
  TTarnexStatementUndo* Statement_ = nullptr;  // not owned
};

// One data-changing statement's scope. Created on the stack by the statement around its
// changes, on the session its cursors use; the tables that change join it on their first
// change. Commit drops every table's log; leaving without Commit (an error) replays them.
// A scope opened while another is active on the session joins that one: only the outermost
// commits or rolls back.
class TTarnexStatementUndo {
public:
  // session: not owned; nil makes a scope that logs nothing.
  explicit TTarnexStatementUndo(TTarnexBaseSession* session);
  ~TTarnexStatementUndo();  // rolls back unless committed; never raises
  TTarnexStatementUndo(const TTarnexStatementUndo&) = delete;
  TTarnexStatementUndo& operator=(const TTarnexStatementUndo&) = delete;

  // The statement succeeded: every table frees what its log defers and drops its log.
  void Commit();
  // Every joined table replays its log backwards (latest table first) and drops it. Errors while
  // replaying are swallowed: the statement's own error is the one reported.
  void Rollback() noexcept;

  // Called by a table on its first logged change (and before its first sequence value).
  void Enlist(TTarnexTableData& table);
  // Called by a table that is freed while joined.
  void Forget(TTarnexTableData& table);
  TTarnexBaseSession* Session() const { return Session_; }
  // Whether this scope is the session's outermost one (it commits or rolls back).
  bool Outermost() const { return Outermost_; }

private:
  TTarnexBaseSession* Session_;            // not owned; nil: logs nothing
  std::vector<TTarnexTableData*> Tables_;  // not owned: the joined tables, in joining order
  bool Outermost_ = false;
  bool Finished_ = false;
};
