// The recovery journal: an append-only file in the program directory that holds every change
// made to the working data since the data files were read, so that a run that ended without
// quitting (a crash, a killed process, a power cut) can be brought back at the next start.
//
// File layout: a sequence of entries, each a 4-byte payload length, the CRC-32 of the payload
// and the payload (all numbers little-endian). The first entry is the header: the journal's
// magic text and the stamp of the data files it was started on. Every further entry is one
// change: a record inserted, edited or deleted, a table emptied, or the eco type list replaced.
// Entries are only ever appended, by a writer thread of the journal's own, so that the caller
// never waits for the disk; a write cut short leaves a torn last entry, which reading
// detects by its length or checksum and ignores. A bad entry followed by more data is damage,
// not a torn write: the whole file is then unreadable.
//
// Records are held as encoded value lists (see putnull/putvalue): the same record always
// encodes to the same bytes, so a record of the journal is found in a table by comparing them.
//
// One program directory belongs to one running program: open locks the directory itself (and
// the journal file while it is open), from the start of a run to its end, changes or not, so a
// second program started in the same directory finds it busy. The file is created only when the
// first change is flushed, so a run without changes leaves nothing behind.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// The journal, in the program directory, and the stem and extension of the names a journal that
// cannot be used is set aside under ("ostrelpests-setaside-1.rcv", ...).
inline constexpr const char* recoveryfilename = "ostrelpests.rcv";
inline constexpr const char* recoverysetasidestem = "ostrelpests-setaside-";
inline constexpr const char* recoverysetasideext = ".rcv";

// The tables a change entry names; a Saved entry names the data file of one of them (EcoTypes:
// the eco type file).
enum class TRecoveryTable : uint8_t { None = 0, Pests = 1, PestList = 2, EcoTypes = 3 };

// The identity of the three data files (inspections, pest list, eco types) as they were read:
// the size of each (-1 when it does not exist) and the CRC-32 of its bytes.
struct TDataFilesStamp {
  std::array<int64_t, 3> Size{-1, -1, -1};
  std::array<uint32_t, 3> Crc{0, 0, 0};
  bool operator==(const TDataFilesStamp&) const = default;

  // The stamp of the data files in `programdir` (with its trailing separator) as they are now.
  static TDataFilesStamp Of(const std::string& programdir);
  // The place in Size and Crc of the data file of `table` (Pests, PestList, EcoTypes).
  static std::size_t Place(TRecoveryTable table);
  // The stamp of the data file of `table` in `programdir`, into Size and Crc at its place.
  void Take(const std::string& programdir, TRecoveryTable table);
};

// What a change entry does.
enum class TRecoveryOp : uint8_t {
  Insert = 'I',    // New: the record added
  Edit = 'E',      // Old: the record as it was; New: as it became
  Delete = 'D',    // Old: the record removed
  Clear = 'C',     // the table emptied
  EcoTypes = 'T',  // EcoTypes: the whole eco type list as it became
  Time = 'M',      // When: the time by which the changes before it were made (one a flush)
  Saved = 'S',     // the table's data file is being replaced by one written from it: FileSize
                   // and FileCrc stamp the new file, which holds every change before this entry
                   // (recorded before the new file takes the old one's place)
};

// One change read back from a journal.
struct TRecoveryEntry {
  TRecoveryOp Op = TRecoveryOp::Clear;
  TRecoveryTable Table = TRecoveryTable::None;  // None for EcoTypes
  std::string Old;                              // encoded values (Edit, Delete)
  std::string New;                              // encoded values (Insert, Edit)
  std::vector<std::string> EcoTypes;            // EcoTypes only
  int64_t FileSize = -1;                        // Saved: the file's size (-1: it does not exist)
  uint32_t FileCrc = 0;                         // Saved: the CRC-32 of its bytes
  double When = 0;                              // Time: the local date and time (TDateTime)
};

// What reading a journal file found.
struct TRecoveryLog {
  enum class TState : uint8_t {
    Missing,     // no journal file
    Empty,       // a file without a complete header: nothing was ever recorded in it
    Readable,    // header and entries read (a torn last entry ignored)
    Unreadable,  // damaged or not a journal; Reason says why
  };
  TState State = TState::Missing;
  std::string Reason;                  // Unreadable: what is wrong, for the user
  bool Foreign = false;                // Unreadable: the file is no journal of this program
  TDataFilesStamp Stamp;               // Readable: the data files the journal was started on
  std::vector<TRecoveryEntry> Entries; // Readable: the changes in order
  int64_t ValidSize = 0;               // bytes of whole entries; anything after is a torn tail
};

class TRecoveryJournal {
public:
  // The journal of the program directory `programdir` (with its trailing separator). Nothing
  // is opened until open or the first flush.
  explicit TRecoveryJournal(std::string programdir);
  // Flushes what is pending (errors ignored) and releases the file, which stays: a journal
  // left behind is what the next start recovers from.
  ~TRecoveryJournal();
  TRecoveryJournal(const TRecoveryJournal&) = delete;
  TRecoveryJournal& operator=(const TRecoveryJournal&) = delete;

  // ---- Start. Exactly one of resume, restart or setaside follows a Readable open; restart
  // follows the others (and Busy leaves the journal disabled for good).

  // Locks the program directory for this run, then looks for a journal left by an earlier run
  // and, when there is one, locks and reads it. Returns what was found; busy (OUT) is true when
  // another running program holds the directory or the journal (the log is then Missing and
  // this journal is disabled: appends and flushes do nothing). A directory that cannot be
  // locked at all (a file system without locks) is used unlocked.
  TRecoveryLog open(bool& busy);
  // Goes on with the journal read by open: its torn tail (after log.ValidSize) is cut off and
  // new entries follow the old ones.
  void resume(const TRecoveryLog& log);
  // Starts afresh on the data files of `stamp`: an old journal is emptied, and the header is
  // written with the first flush.
  void restart(const TDataFilesStamp& stamp);
  // Renames the journal read by open to the first free name recoverysetasidestem + N +
  // recoverysetasideext and releases it; returns that name (without directory). Raises
  // EInOutError when it cannot be renamed (the file then stays where it was). restart follows.
  std::string setaside();

  // ---- Recording. Appends go to memory; flush makes them durable.

  // Appends a record change: old and new are encoded value lists (empty when the op has none).
  void append(TRecoveryOp op, TRecoveryTable table, std::string_view oldvalues, std::string_view newvalues);
  // Appends the eco type list as it now is.
  void appendecotypes(const std::vector<std::string>& ecotypes);
  // Appends the time `when` (TDateTime) by which the changes appended so far were made.
  void appendtime(double when);
  // Whether entries were appended and not yet handed to the writer by flush.
  bool unflushed() const { return !Buffer_.empty(); }
  // Appends that the data file of `table` was written from it and now has `size` and `crc`.
  void appendsaved(TRecoveryTable table, int64_t size, uint32_t crc);
  // Hands the pending entries to the journal's writer thread, which writes them to the file
  // and syncs it; returns at once. The file is created here when it does not exist yet (header
  // first). false with `error` (OUT) when the file cannot be created, or when the last write
  // failed: the file is then cut back to its last whole entry and the entries that failed are
  // tried again by this call. true otherwise (also when nothing was pending, or the journal is
  // disabled).
  bool flush(std::string& error);
  // flush, then waits until the writer has written (or failed to write) everything handed to
  // it; the result is that write's.
  bool sync(std::string& error);
  // Whether anything was recorded since the journal was started afresh (restart), or it goes
  // on from an earlier run (resume).
  bool recorded() const { return !NeedHeader_ || !Buffer_.empty(); }
  // Bytes appended and not yet on disk.
  std::size_t pending() const;
  // Whether appends are recorded (false after discard, or when another program holds the file).
  bool enabled() const { return Enabled_; }
  // The name a flush set a journal of another run aside under (found where this journal was to
  // be created); empty when none. Cleared by taking it.
  std::string takesetasidename() { return std::exchange(SetAsideName_, std::string()); }
  // Stops recording and releases the file, which stays as it is (a journal that could not be
  // set aside is never overwritten).
  void disable();
  // Removes the journal file, stops recording and releases the directory: the working data was
  // saved or thrown away. A file that cannot be removed is emptied, which a later open reads
  // as nothing recorded.
  void discard();

  // ---- The file format, for readers and tests.

  // Writes a journal of its own at `path` (a new file; an existing one is not touched): the
  // header of `stamp`, then `entries`. false when it cannot be written (nothing then stays).
  static bool writecopy(const std::string& path, const TDataFilesStamp& stamp,
                        const std::vector<TRecoveryEntry>& entries);

  // Reads the journal at `path` without locking it.
  static TRecoveryLog read(const std::string& path);
  // Appends one value to an encoded value list: null, or the bytes of `value`.
  static void putnull(std::string& values);
  static void putvalue(std::string& values, std::string_view value);
  // The values of an encoded list, nullopt for a null; false when `values` is not a valid list.
  static bool decode(std::string_view values, std::vector<std::optional<std::string>>& out);
  // CRC-32 (the zlib polynomial) of `bytes`, continuing from `crc`.
  static uint32_t crc32(std::string_view bytes, uint32_t crc = 0);
  // One framed entry (length, checksum, payload) appended to `out`.
  static void frame(std::string& out, std::string_view payload);

private:
  // Opens and locks the journal file (creating it when `create`); -1 and busy or an errno
  // reason when that fails.
  int openlocked(bool create, bool& busy, std::string& error);
  // Creates and locks the file for the first write; a journal of another run found in its
  // place is set aside first. false with `error` when that fails.
  bool openforwriting(std::string& error);
  // Closes the file, which releases the lock.
  void closefile();
  // Takes the lock of the program directory (see open); false when another program holds it.
  bool lockdirectory();
  // The last write's result, as flush reports it.
  bool lastwrite(std::string& error);
  // The writer thread: writes what is handed to it until told to stop.
  void writerloop();
  // Appends `bytes` after the whole entries of the file and syncs it (writer thread).
  bool writeout(const std::string& bytes, std::string& error);
  // Ends the writer thread, after it wrote what it holds when `write` (else that is dropped).
  void stopwriter(bool write);

  std::string Path_;          // programdir + recoveryfilename
  std::string Dir_;           // programdir
  int Handle_ = -1;           // the locked journal file; owned (closed by closefile); written by the writer
  int DirHandle_ = -1;        // the program directory, locked for this run; owned (closed by discard or the end)
  bool Enabled_ = true;       // false once discarded or found busy
  bool NeedHeader_ = true;    // no header was handed to the writer yet: the next hand-over starts with it
  TDataFilesStamp Stamp_;     // data files the journal is based on (written in the header)
  std::string Buffer_;        // framed entries not yet handed to the writer
  int64_t FileSize_ = 0;      // bytes of whole entries in the file (the writer's while it runs)
  std::string SetAsideName_;  // see takesetasidename

  // Shared with the writer thread, under Lock_.
  mutable std::mutex Lock_;
  std::condition_variable Wake_;  // the writer has work, or is to stop
  std::condition_variable Done_;  // the writer finished a write
  std::string Handed_;            // framed entries handed to the writer, not yet on disk
  std::string Failure_;           // why the last write failed; empty after a success
  bool Retry_ = true;             // the writer may write (false after a failure, until the next flush)
  bool Writing_ = false;          // the writer is writing
  bool Stop_ = false;             // the writer is to end once it wrote what it can
  std::thread Writer_;            // the writer; joined by stopwriter
};
