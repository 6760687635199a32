// Crash recovery of the working data: TRecovery keeps a recovery journal (recoveryjournal.h)
// current with every change to the inspection table, the pest list and the eco type list, and
// at the next start brings back the changes of a run that ended without quitting.
//
// The journal starts from the data files as they were read, or as this program last wrote them
// (filesaved: the changes before are then in the file); each change is recorded as the
// record's values before and after, so that replaying it finds the record again by its values
// (identical records are interchangeable). Replaying is checked whole before anything changes:
// a journal that does not fit the loaded data is set aside, never applied in part.
//
// Life of a run: the data files are loaded; start() looks at what an earlier run left; the
// caller asks the user and calls recover() or decline() when there are changes; watch() starts
// recording; flush() runs about once a second; discard() at quit (saved or thrown away). The
// window owning it shows the questions and messages; this class shows nothing.
#pragma once

#include "app/recoveryjournal.h"
#include "platform/db/DBCommon.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TDataSet;
class TField;
class TTarnexTable;

// What start() found.
enum class TRecoveryFound : uint8_t {
  Nothing,   // nothing to bring back: recording starts afresh
  Changes,   // changes of an unfinished run that fit the loaded data: recover() or decline()
  SetAside,  // recovery data that cannot be used was set aside; message() says why and where
  Busy,      // another running program owns this directory: nothing is recorded here, and the
             // caller is to change and save nothing (a save would overwrite the files that
             // program's recovery data builds on)
};

// The question asked when there are changes to bring back.
inline constexpr const char* recoverquestion =
    "The program did not close normally last time. Recover the changes made then?";

class TRecovery {
public:
  // Records the changes of `pests` and `pestlist` (open, with the fields of pestsfields and
  // pestlistfields; not owned, they outlive this) in the journal of `programdir`.
  TRecovery(const std::string& programdir, TTarnexTable& pests, TTarnexTable& pestlist);
  // Takes the hooks off the tables; the journal stays on disk with everything recorded.
  ~TRecovery();
  TRecovery(const TRecovery&) = delete;
  TRecovery& operator=(const TRecovery&) = delete;

  // Call once, after the data files were read into the tables: stamps the data files and
  // looks at the journal an earlier run left. Unusable data is set aside here.
  TRecoveryFound start();
  // What the user is to be told after start() (SetAside, Busy), empty otherwise.
  const std::string& message() const { return Message_; }
  // After Changes: applies them to the tables. ecotypes: IN the list as loaded, OUT the list
  // as the unfinished run left it. Recording goes on in the same journal.
  void recover(std::vector<std::string>& ecotypes);
  // After Changes: drops them; recording starts afresh from the loaded data.
  void decline();

  // Starts recording: every post and delete of the two tables from now on, and `ecotypes` as
  // the eco type list the changes start from.
  void watch(const std::vector<std::string>& ecotypes);
  // `table` (one of the two) was emptied outside its post and delete events (EmptyTable).
  void tablecleared(const TTarnexTable& table);
  // Hands the recorded changes to the journal's writer, which makes them durable, with the eco
  // type list first when it differs from the one last recorded; returns at once. false with
  // `error` (OUT) when the journal cannot be written (known from the write before); the
  // changes stay pending and are tried again by the next call.
  bool flush(const std::vector<std::string>& ecotypes, std::string& error);
  // The data file of `table` (Pests, PestList, EcoTypes) is about to be replaced by a file of
  // `size` bytes with CRC-32 `crc`, written from it as it is now: that file holds the changes
  // recorded so far. Recorded and synced before it returns, so that after a crash at any moment
  // of a save each data file is known as the old one or the new one. Nothing is recorded while
  // the journal holds nothing (there is nothing a crash could lose).
  void filesaved(TRecoveryTable table, int64_t size, uint32_t crc);
  // Waits until the changes handed over by flush are on disk (or their write failed); the
  // result is that write's.
  bool sync(std::string& error);
  // A message about what the last flush did beside writing (it found another run's journal in
  // its way and set it aside), empty when nothing. Cleared by taking it.
  std::string takeflushnotice();
  // Removes the recovery data and stops recording: the working data was saved, or the user
  // threw the changes away.
  void discard();
  // Whether changes are being recorded.
  bool recording() const;

private:
  // One watched table: its fields in file order and the record images of the change under way.
  struct TWatch {
    TTarnexTable* Table = nullptr;       // not owned
    TRecoveryTable Id = TRecoveryTable::None;
    std::vector<TField*> Fields;         // in the order of the table's file; not owned
    std::vector<bool> IsDate;            // per field: a date, held as its 8-byte value
    std::string Old;                     // the record as it was (BeforeEdit, BeforeDelete)
    std::string New;                     // the record being posted (BeforePost)
    std::optional<TRecoveryOp> Posting;  // set by BeforePost, recorded by AfterPost
    bool Deleting = false;               // set by BeforeDelete, recorded by AfterDelete
    std::string Text;                    // scratch text of one field (keeps its storage)
  };
  // One record of a table while the journal is replayed in memory.
  struct TRow {
    TBookmark Mark;      // the table's record; empty for a record the journal adds
    std::string Values;  // encoded values as the journal leaves them
    bool Alive = true;   // false: deleted by the journal
    bool Changed = false;
  };
  // The outcome of replaying the journal over one table.
  struct TTablePlan {
    std::vector<TRow> Rows;  // the table's records in order, then the added ones
    bool Cleared = false;    // the journal empties the table at some point
  };
  struct TPlan {
    std::array<TTablePlan, 2> Tables;                   // pests, pest list
    std::optional<std::vector<std::string>> EcoTypes;  // the list as last recorded
    int64_t Changes = 0;                                // changes not yet in the data files
  };

  TWatch& watchof(TRecoveryTable id) { return Watches_[id == TRecoveryTable::Pests ? 0 : 1]; }
  // The values of the current record of `w`'s table into `out`.
  static void encode(TWatch& w, std::string& out);
  // For each data file (in TDataFilesStamp order), the place in log.Entries from which the
  // changes of its table are not in the file as it was loaded: after the last entry whose file
  // (the header's, or a Saved entry's) it is. false when it is none of those files.
  static bool firstunsaved(const TRecoveryLog& log, const TDataFilesStamp& loaded, std::array<std::size_t, 3>& first);
  // Replays `log` from `first` (see firstunsaved) over the tables in memory; false and the
  // reason when it does not fit them.
  bool plan(const TRecoveryLog& log, const std::array<std::size_t, 3>& first, std::string& reason);
  // One table's part of plan, from entry `first`; changes (IN/OUT) counts the changes it replays.
  bool plantable(TWatch& w, const TRecoveryLog& log, std::size_t first, TTablePlan& table, int64_t& changes,
                 std::string& reason);
  // Applies a checked plan to `w`'s table.
  static void apply(TWatch& w, const TTablePlan& table);
  static void store(TWatch& w, const std::string& values);
  // Sets the journal aside with `reason` and prepares the message; recording starts afresh
  // (or stays off when it cannot be set aside).
  TRecoveryFound setaside(const std::string& reason);
  void hook(TWatch& w);
  void unhook(TWatch& w);

  TRecoveryJournal Journal_;          // the journal file; owned
  std::string Dir_;                   // the program directory
  TDataFilesStamp Stamp_;             // the data files as loaded (start)
  std::array<TWatch, 2> Watches_;     // pests, pest list
  std::unique_ptr<TPlan> Plan_;       // start's replay, until recover or decline
  TRecoveryLog Log_;                  // start's journal, until recover or decline
  std::vector<std::string> EcoTypes_; // the eco type list as last recorded
  std::string Message_;               // see message()
  bool Watching_ = false;             // the tables' events are hooked
};
