// Crash recovery of the working data: TRecovery keeps a recovery journal (recoveryjournal.h)
// current with every change to the inspection table, the pest list and the eco type list, and
// at the next start brings back the changes of a run that ended without quitting.
//
// The journal starts from the data files as they were read; a save records each new data file
// (filesaved) before it takes the old one's place, so at the next start each file is known as
// one the journal names, and only the changes after that point are replayed over it: a crash
// between the files of a save loses nothing and brings nothing back twice. Each change is
// recorded as the record's values before and after, so that replaying it finds the record
// again by its values (identical records are interchangeable). Replaying is checked whole
// before anything changes: a journal that does not fit the loaded data is set aside, never
// applied in part; what it held can still be brought back, as far as it fits, from the File
// menu, like changes the user declined at a start (kept recoverydeclineddays days).
//
// One program directory, one running program: a second copy finds the directory busy and is
// to show the data read-only (start() answers Busy).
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
  SetAside,  // recovery data that cannot be used was set aside; message() says why, what could
             // not be brought back and where it is kept (a journal that held nothing unsaved is
             // removed instead, and a file that is no journal set aside silently: Nothing)
  Busy,      // another running program owns this directory: nothing is recorded here, and the
             // caller is to change and save nothing (a save would overwrite the files that
             // program's recovery data builds on)
};

// The question asked when there are changes to bring back opens with this sentence; the rest
// says what would come back (TRecovery::question).
inline constexpr const char* recoverquestion = "The program did not close normally last time.";
// Asked when the user declines them.
inline constexpr const char* discardquestion = "Discard these changes for good?";
// Changes declined at a start are kept under recoverydeclinedstem + N + recoverysetasideext for
// this many days, to be brought back from the File menu.
inline constexpr const char* recoverydeclinedstem = "ostrelpests-discarded-";
inline constexpr int recoverydeclineddays = 7;

// What a journal would bring back: counts against the data as loaded, and when.
struct TRecoverySummary {
  int64_t Changes = 0;                // recorded changes not in the data files
  std::array<int64_t, 3> Pests{};     // inspections added, changed, deleted
  int64_t PestList = 0;               // pest list records added, changed or deleted
  int64_t EcoTypes = 0;               // eco types added or removed
  int64_t Missed = 0;                 // changes that no longer fit the data (left out)
  double First = 0;                   // when the first of them was recorded (TDateTime; 0: not known)
  double Last = 0;                    // when the last of them was recorded
};
// "12 changes made on 12/13/2026 between 9:02 and 9:41" followed by one line per table with
// changes ("inspections: 3 added, 2 changed, 1 deleted", "pest list: 2 changes", "eco types:
// 1 change"), lines separated by "\r".
// Without a known time the first part is only "12 changes".
std::string describerecovery(const TRecoverySummary& summary);

class TRecovery {
public:
  // Records the changes of `pests` and `pestlist` (open, with the fields of pestsfields and
  // pestlistfields; not owned, they outlive this) in the journal of `programdir`.
  TRecovery(const std::string& programdir, TTarnexTable& pests, TTarnexTable& pestlist);
  // Takes the hooks off the tables; the journal stays on disk with everything recorded.
  ~TRecovery();
  TRecovery(const TRecovery&) = delete;
  TRecovery& operator=(const TRecovery&) = delete;

  // Call once, after the data files were read into the tables (ecotypes: the eco type list as
  // loaded): stamps the data files and looks at the journal an earlier run left. Unusable data
  // is set aside here; discarded copies older than recoverydeclineddays are removed.
  TRecoveryFound start(const std::vector<std::string>& ecotypes = {});
  // What the user is to be told after start() (SetAside, Busy), empty otherwise.
  const std::string& message() const { return Message_; }
  // After Changes: what would come back.
  const TRecoverySummary& summary() const { return Summary_; }
  // After Changes: the question to ask (recoverquestion, what would come back, "Recover them?").
  std::string question() const;
  // After Changes: applies them to the tables. ecotypes: IN the list as loaded, OUT the list
  // as the unfinished run left it. Recording goes on in the same journal.
  void recover(std::vector<std::string>& ecotypes);
  // After Changes: drops them from the working data, keeping a copy of the changes under the
  // next free name recoverydeclinedstem + N (see discardedcopy); recording starts afresh from
  // the loaded data. The copy is best effort: one that cannot be written is not kept.
  void decline();

  // The newest readable discarded copy or set-aside journal in the program directory (file
  // name), empty when there is none.
  std::string discardedcopy() const;
  // Reads discarded copy `name` and replays it over the tables as they are now, leaving out the
  // changes that no longer fit (records since changed or deleted); false when it cannot be read.
  // `summary` (OUT) says what would come back.
  bool plandiscarded(const std::string& name, TRecoverySummary& summary);
  // Applies what plandiscarded planned, as changes of this run (recorded like the user's own),
  // and removes the copy. ecotypes: IN the list as it is, OUT with the copy's list.
  void recoverdiscarded(std::vector<std::string>& ecotypes);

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
  };

  TWatch& watchof(TRecoveryTable id) { return Watches_[id == TRecoveryTable::Pests ? 0 : 1]; }
  // The values of the current record of `w`'s table into `out`.
  static void encode(TWatch& w, std::string& out);
  // For each data file (in TDataFilesStamp order), the place in log.Entries from which the
  // changes of its table are not in the file as it was loaded: after the last entry whose file
  // (the header's, or a Saved entry's) it is. false when it is none of those files.
  static bool firstunsaved(const TRecoveryLog& log, const TDataFilesStamp& loaded, std::array<std::size_t, 3>& first);
  // Replays `log` from `first` (see firstunsaved) over the tables in memory into Plan_ and
  // Summary_ (eco types against `ecotypes`); false and the reason when it does not fit them.
  // lenient: changes that do not fit are left out and counted (Missed) instead.
  bool plan(const TRecoveryLog& log, const std::array<std::size_t, 3>& first, const std::vector<std::string>& ecotypes,
            bool lenient, std::string& reason);
  // Counts into `summary` (IN/OUT) what `plan` changes: records added, changed and deleted,
  // and eco types added or removed against `ecotypes`.
  static void tally(const TPlan& plan, const std::vector<std::string>& ecotypes, TRecoverySummary& summary);
  // One table's part of plan, from entry `first`; summary (IN/OUT) counts what it replays.
  bool plantable(TWatch& w, const TRecoveryLog& log, std::size_t first, bool lenient, TTablePlan& table,
                 TRecoverySummary& summary, std::string& reason);
  // Writes the changes of Log_ that no data file holds (from First_) as a journal of their own
  // over the data files as loaded, under the next free discarded name.
  void keepdiscarded();
  // Removes discarded copies and set-aside journals older than recoverydeclineddays.
  void prunediscarded();
  // The changes of `log` that no data file holds (those after the last Saved entry of their
  // table), counted by their entries.
  static TRecoverySummary unsaved(const TRecoveryLog& log);
  // Applies a checked plan to `w`'s table.
  static void apply(TWatch& w, const TTablePlan& table);
  static void store(TWatch& w, const std::string& values);
  // Sets the journal aside with `reason` and prepares the message; recording starts afresh
  // (or stays off when it cannot be set aside).
  TRecoveryFound setaside(const std::string& why);
  void hook(TWatch& w);
  void unhook(TWatch& w);

  TRecoveryJournal Journal_;          // the journal file; owned
  std::string Dir_;                   // the program directory
  TDataFilesStamp Stamp_;             // the data files as loaded (start)
  std::array<TWatch, 2> Watches_;     // pests, pest list
  std::unique_ptr<TPlan> Plan_;       // start's replay, until recover or decline (or plandiscarded's)
  TRecoveryLog Log_;                  // start's journal, until recover or decline
  std::array<std::size_t, 3> First_{};// per data file, the first entry of Log_ it does not hold
  TRecoverySummary Summary_;          // what Plan_ brings back
  std::string Discarded_;             // the discarded copy plandiscarded read
  std::vector<std::string> EcoTypes_; // the eco type list as last recorded
  std::string Message_;               // see message()
  bool Watching_ = false;             // the tables' events are hooked
};
