// The recovery journal file: framing, locking, durable appends and reading back.
#include "app/recoveryjournal.h"

#include "app/pestfiles.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TempFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// The header's first bytes: what the file is and the version of its layout.
constexpr std::string_view JournalMagic = "OSTREL RECOVERY JOURNAL 1";
constexpr char HeaderOp = 'H';
// An entry's frame: payload length and checksum.
constexpr std::size_t FrameSize = 8;
// No entry is larger: a longer length field is damage.
constexpr uint32_t MaxPayload = 64u << 20;

// Writes `v` least significant byte first: 0x01020304 becomes the bytes 04 03 02 01.
// TPayloadReader::U32 reads this order back.
void PutU32(std::string& out, uint32_t v) {
  const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                         static_cast<char>(v >> 24)};
  out.append(bytes, 4);
}

// The low half goes first and the high half second, the order TPayloadReader::U64 reassembles.
void PutU64(std::string& out, uint64_t v) {
  PutU32(out, static_cast<uint32_t>(v));
  PutU32(out, static_cast<uint32_t>(v >> 32));
}

// A 4-byte length and then the bytes themselves. TPayloadReader::Bytes reads this back.
void PutBytes(std::string& out, std::string_view bytes) {
  PutU32(out, static_cast<uint32_t>(bytes.size()));
  out.append(bytes);
}

// Reads the parts of a payload front to back; every read says whether the bytes were there.
class TPayloadReader {
public:
  // Only a view is kept, so the caller's bytes must outlive the reader.
  explicit TPayloadReader(std::string_view bytes) : Rest_(bytes) {}

  bool U8(uint8_t& v) {
    if (Rest_.empty()) return false;
    v = static_cast<uint8_t>(Rest_[0]);
    Rest_.remove_prefix(1);
    return true;
  }
  bool U32(uint32_t& v) {
    if (Rest_.size() < 4) return false;
    v = 0;
    // Builds the value from the highest byte down, so the bytes 04 03 02 01 give 0x01020304.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(Rest_[static_cast<std::size_t>(i)]);
    Rest_.remove_prefix(4);
    return true;
  }
  bool U64(uint64_t& v) {
    uint32_t low = 0, high = 0;
    if (!U32(low) || !U32(high)) return false;
    v = (static_cast<uint64_t>(high) << 32) | low;
    return true;
  }
  // When the length is read but fewer bytes follow, the length has already been consumed. Every
  // caller then gives up on the whole payload rather than reading on.
  bool Bytes(std::string_view& v) {
    uint32_t n = 0;
    if (!U32(n) || Rest_.size() < n) return false;
    v = Rest_.substr(0, n);
    Rest_.remove_prefix(n);
    return true;
  }
  bool AtEnd() const { return Rest_.empty(); }

private:
  std::string_view Rest_;  // the bytes not yet read (of the caller's payload)
};

// The header payload: the magic and the stamp of the data files.
std::string HeaderPayload(const TDataFilesStamp& stamp) {
  // The layout is 'H', the length-prefixed magic, then for each of the three data files an 8-byte
  // size and a 4-byte CRC. A size of -1 is stored as all ones and casts back to -1.
  std::string payload(1, HeaderOp);
  PutBytes(payload, JournalMagic);
  for (std::size_t i = 0; i < stamp.Size.size(); ++i) {
    PutU64(payload, static_cast<uint64_t>(stamp.Size[i]));
    PutU32(payload, stamp.Crc[i]);
  }
  return payload;
}

bool ParseHeader(std::string_view payload, TDataFilesStamp& stamp) {
  TPayloadReader in(payload);
  uint8_t op = 0;
  std::string_view magic;
  // A different magic, such as another layout version, makes the payload no header of this
  // program.
  if (!in.U8(op) || op != HeaderOp || !in.Bytes(magic) || magic != JournalMagic) return false;
  for (std::size_t i = 0; i < stamp.Size.size(); ++i) {
    uint64_t size = 0;
    if (!in.U64(size) || !in.U32(stamp.Crc[i])) return false;
    stamp.Size[i] = static_cast<int64_t>(size);
  }
  // Trailing bytes after the three stamps also reject the header.
  return in.AtEnd();
}

bool ParseChange(std::string_view payload, TRecoveryEntry& entry) {
  TPayloadReader in(payload);
  uint8_t op = 0, table = 0;
  if (!in.U8(op) || !in.U8(table)) return false;
  // The op and table bytes are cast unchecked. An unknown op falls to the default case, and each
  // case checks the table it allows.
  entry.Op = static_cast<TRecoveryOp>(op);
  entry.Table = static_cast<TRecoveryTable>(table);
  std::vector<std::optional<std::string>> values;
  // A record must also decode as a valid value list. `values` is only scratch: the raw encoded
  // bytes are kept, so records compare byte for byte.
  const auto record = [&](std::string& out) {
    std::string_view bytes;
    if (!in.Bytes(bytes) || !TRecoveryJournal::decode(bytes, values)) return false;
    out.assign(bytes);
    return true;
  };
  // Record ops and Clear need Pests or PestList. Saved also allows EcoTypes, and Time and EcoTypes
  // need None.
  const bool table_named = entry.Table == TRecoveryTable::Pests || entry.Table == TRecoveryTable::PestList;
  switch (entry.Op) {
    case TRecoveryOp::Insert:
      if (!table_named || !record(entry.New)) return false;
      break;
    case TRecoveryOp::Edit:
      if (!table_named || !record(entry.Old) || !record(entry.New)) return false;
      break;
    case TRecoveryOp::Delete:
      if (!table_named || !record(entry.Old)) return false;
      break;
    case TRecoveryOp::Clear:
      if (!table_named) return false;
      break;
    case TRecoveryOp::Saved: {
      uint64_t size = 0;
      if (!(table_named || entry.Table == TRecoveryTable::EcoTypes) || !in.U64(size) || !in.U32(entry.FileCrc))
        return false;
      entry.FileSize = static_cast<int64_t>(size);
      break;
    }
    case TRecoveryOp::Time: {
      uint64_t bits = 0;
      if (entry.Table != TRecoveryTable::None || !in.U64(bits)) return false;
      // Copies the bit pattern back into the double, the reverse of appendtime.
      std::memcpy(&entry.When, &bits, sizeof bits);
      break;
    }
    case TRecoveryOp::EcoTypes: {
      uint32_t count = 0;
      if (entry.Table != TRecoveryTable::None || !in.U32(count)) return false;
      // A count larger than the entries present fails at the first missing string, so a damaged
      // count cannot run past the payload.
      for (uint32_t i = 0; i < count; ++i) {
        std::string_view ecotype;
        if (!in.Bytes(ecotype)) return false;
        entry.EcoTypes.emplace_back(ecotype);
      }
      break;
    }
    default:
      return false;
  }
  // Any byte left over means the entry is not one this program writes.
  return in.AtEnd();
}

std::string ReadWholeFile(int handle, bool& ok) {
  std::string bytes;
  char chunk[65536];
  ok = true;
  for (;;) {
    // Reads in 64 KiB chunks until end of file and retries on EINTR. On an error the partial bytes
    // are returned with ok false, and callers discard them.
    const ssize_t n = ::read(handle, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      return bytes;
    }
    if (n == 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

bool WriteAll(int handle, const char* data, std::size_t size, std::string& error) {
  while (size > 0) {
    // write may accept fewer bytes than asked, so the loop goes on from where it stopped.
    const ssize_t n = ::write(handle, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Whether every byte of `bytes` is zero (what a file extended by a write that never landed holds).
bool AllZero(std::string_view bytes) {
  // An empty view counts as all zero, so a bad entry at the very end of the file is taken as torn.
  for (char c : bytes)
    if (c != 0) return false;
  return true;
}

// Splits the bytes of a journal into entries, filling `log`.
void ParseJournal(std::string_view bytes, TRecoveryLog& log) {
  // `at` is the offset of the next frame. Fewer than 8 bytes left fail `framed` and end the loop
  // as a torn tail.
  std::size_t at = 0;
  bool header = false;
  while (at < bytes.size()) {
    const std::string_view rest = bytes.substr(at);
    TPayloadReader frame(rest);
    uint32_t length = 0, crc = 0;
    const bool framed = frame.U32(length) && frame.U32(crc);
    // A write cut short: the entry runs past the end of the file, or it is bad and nothing but
    // zeros follows it (a file extended by a write that never landed).
    if (!framed || (length > 0 && length <= MaxPayload && rest.size() - FrameSize < length)) break;
    // A length of 0 or over 64 MiB cannot be trusted, so no payload is taken from it.
    const bool sized = length > 0 && length <= MaxPayload;
    const std::string_view payload = sized ? rest.substr(FrameSize, length) : std::string_view();
    if (!sized || TRecoveryJournal::crc32(payload) != crc) {
      // Checks what follows the bad entry: its payload end when the length was plausible,
      // otherwise everything after the frame. For example, a last entry with a wrong CRC leaves an
      // empty tail and is ignored as torn.
      if (AllZero(rest.substr(sized ? FrameSize + length : FrameSize))) break;
      log.State = TRecoveryLog::TState::Unreadable;
      // Without a header of this program's the file is another's (or was never one).
      log.Foreign = !header;
      log.Reason = header ? "an entry in the middle of it is damaged" : "it is not recovery data of this program";
      return;
    }
    // The first whole entry must be the header; every later one is a change.
    if (!header) {
      if (!ParseHeader(payload, log.Stamp)) {
        log.State = TRecoveryLog::TState::Unreadable;
        log.Reason = "it is not recovery data of this program";
        log.Foreign = true;
        return;
      }
      header = true;
    } else {
      TRecoveryEntry entry;
      if (!ParseChange(payload, entry)) {
        log.State = TRecoveryLog::TState::Unreadable;
        log.Reason = "it holds an entry this program does not know";
        return;
      }
      log.Entries.push_back(std::move(entry));
    }
    // ValidSize moves only past whole, checked entries, so after a break it marks the end of the
    // last good one. resume cuts the file there.
    at += FrameSize + length;
    log.ValidSize = static_cast<int64_t>(at);
  }
  // A file with no complete header, such as one of only zeros or a torn header, is Empty.
  log.State = header ? TRecoveryLog::TState::Readable : TRecoveryLog::TState::Empty;
  if (!header) log.ValidSize = 0;
}

// The payload of a change entry as the append functions write it.
std::string EntryPayload(const TRecoveryEntry& e) {
  // Writes the same bytes as append, appendecotypes, appendtime and appendsaved, so writecopy
  // files read back like journals. Clear carries only the op and table.
  std::string payload;
  payload.push_back(static_cast<char>(e.Op));
  payload.push_back(static_cast<char>(e.Table));
  switch (e.Op) {
    case TRecoveryOp::Insert:
      PutBytes(payload, e.New);
      break;
    case TRecoveryOp::Edit:
      PutBytes(payload, e.Old);
      PutBytes(payload, e.New);
      break;
    case TRecoveryOp::Delete:
      PutBytes(payload, e.Old);
      break;
    case TRecoveryOp::EcoTypes:
      PutU32(payload, static_cast<uint32_t>(e.EcoTypes.size()));
      for (const std::string& ecotype : e.EcoTypes) PutBytes(payload, ecotype);
      break;
    case TRecoveryOp::Time: {
      uint64_t bits = 0;
      std::memcpy(&bits, &e.When, sizeof bits);
      PutU64(payload, bits);
      break;
    }
    case TRecoveryOp::Saved:
      PutU64(payload, static_cast<uint64_t>(e.FileSize));
      PutU32(payload, e.FileCrc);
      break;
    default:
      break;
  }
  return payload;
}

// The stamp of one file: its size and checksum, or -1 when it cannot be read.
void StampFile(const std::string& path, int64_t& size, uint32_t& crc) {
  // An unopenable or unreadable file gets size -1 and CRC 0, the same values a default stamp holds
  // for a missing file.
  size = -1;
  crc = 0;
  const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return;
  bool ok = false;
  const std::string bytes = ReadWholeFile(handle, ok);
  ::close(handle);
  if (!ok) return;
  size = static_cast<int64_t>(bytes.size());
  crc = TRecoveryJournal::crc32(bytes);
}

}  // namespace

TDataFilesStamp TDataFilesStamp::Of(const std::string& programdir) {
  TDataFilesStamp stamp;
  // Fills the stamp in Place order: 0, 1, 2.
  for (TRecoveryTable table : {TRecoveryTable::Pests, TRecoveryTable::PestList, TRecoveryTable::EcoTypes})
    stamp.Take(programdir, table);
  return stamp;
}

std::size_t TDataFilesStamp::Place(TRecoveryTable table) {
  // Any table other than Pests or PestList, None included, maps to place 2.
  return table == TRecoveryTable::Pests ? 0 : table == TRecoveryTable::PestList ? 1 : 2;
}

void TDataFilesStamp::Take(const std::string& programdir, TRecoveryTable table) {
  // The names are joined directly onto `programdir`, which must therefore end with a separator.
  const char* const names[3] = {pestsfilename, pestlistfilename, ecotypefilename};
  const std::size_t place = Place(table);
  StampFile(programdir + names[place], Size[place], Crc[place]);
}

// ---------------------------------------------------------------- format

uint32_t TRecoveryJournal::crc32(std::string_view bytes, uint32_t crc) {
  // zlib's, in pieces its length type holds.
  while (!bytes.empty()) {
    // zlib takes a uInt length, so the bytes go in pieces of at most 1 GiB. Each piece continues
    // the CRC, giving the same result as a single pass.
    const std::size_t piece = std::min<std::size_t>(bytes.size(), 1u << 30);
    crc = static_cast<uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(piece)));
    bytes.remove_prefix(piece);
  }
  return crc;
}

// Frame layout: the length in bytes 0-3, the CRC in 4-7, then the payload. append builds the same
// layout in place.
void TRecoveryJournal::frame(std::string& out, std::string_view payload) {
  PutU32(out, static_cast<uint32_t>(payload.size()));
  PutU32(out, crc32(payload));
  out.append(payload);
}

// Flag 0 marks a null. For example, null followed by "ab" encodes as 00 01 02 00 00 00 61 62.
void TRecoveryJournal::putnull(std::string& values) { values.push_back('\0'); }

void TRecoveryJournal::putvalue(std::string& values, std::string_view value) {
  values.push_back('\1');
  PutBytes(values, value);
}

bool TRecoveryJournal::decode(std::string_view values, std::vector<std::optional<std::string>>& out) {
  out.clear();
  TPayloadReader in(values);
  while (!in.AtEnd()) {
    uint8_t flag = 0;
    // This cannot fail, because the loop runs only while bytes remain.
    in.U8(flag);
    if (flag == 0) {
      out.emplace_back(std::nullopt);
      continue;
    }
    std::string_view value;
    // Any flag other than 0 or 1, or a value cut short, makes the list invalid. An empty list
    // decodes to no values.
    if (flag != 1 || !in.Bytes(value)) return false;
    out.emplace_back(std::string(value));
  }
  return true;
}

bool TRecoveryJournal::writecopy(const std::string& path, const TDataFilesStamp& stamp,
                                 const std::vector<TRecoveryEntry>& entries) {
  std::string bytes;
  frame(bytes, HeaderPayload(stamp));
  for (const TRecoveryEntry& e : entries) frame(bytes, EntryPayload(e));
  // O_EXCL makes an existing file fail the open, so it is never touched. The file is synced before
  // it is closed.
  const int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (handle < 0) return false;
  std::string error;
  const bool written = WriteAll(handle, bytes.data(), bytes.size(), error) && ::fdatasync(handle) == 0;
  ::close(handle);
  // Only a file this call created is removed.
  if (!written) ::unlink(path.c_str());
  return written;
}

TRecoveryLog TRecoveryJournal::read(const std::string& path) {
  TRecoveryLog log;
  const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Any open failure, not only a missing file, is reported as Missing.
  if (handle < 0) return log;
  bool ok = false;
  const std::string bytes = ReadWholeFile(handle, ok);
  ::close(handle);
  if (!ok) {
    log.State = TRecoveryLog::TState::Unreadable;
    log.Reason = "it cannot be read";
    return log;
  }
  ParseJournal(bytes, log);
  return log;
}

// ---------------------------------------------------------------- life of the file

TRecoveryJournal::TRecoveryJournal(std::string programdir)
    : Path_(programdir + recoveryfilename), Dir_(std::move(programdir)) {}

TRecoveryJournal::~TRecoveryJournal() {
  std::string ignored;
  // The pending entries are handed over first. stopwriter(true) then lets the writer finish them
  // before the join, and closing the handles releases both locks.
  if (Enabled_ && !Buffer_.empty()) flush(ignored);
  stopwriter(true);
  closefile();
  if (DirHandle_ >= 0) ::close(DirHandle_);
}

bool TRecoveryJournal::lockdirectory() {
  if (DirHandle_ >= 0) return true;
  // The lock is held through an open handle of the directory itself and lasts until DirHandle_ is
  // closed.
  const int handle = ::open(Dir_.empty() ? "." : Dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return true;  // opening the journal will say what is wrong
  if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    ::close(handle);
    // Only EWOULDBLOCK means another program holds the directory. Any other failure, such as a
    // file system without flock, lets the run go on unlocked.
    return !busy;
  }
  DirHandle_ = handle;
  return true;
}

int TRecoveryJournal::openlocked(bool create, bool& busy, std::string& error) {
  busy = false;
  // The file can be removed by the program holding it between the open and the lock: then
  // the lock is on a file nobody will see again, and the open is done once more.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // `create` false in open, so looking for a journal never makes one.
    const int handle = ::open(Path_.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (handle < 0) {
      error = std::strerror(errno);
      return -1;
    }
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
      const int reason = errno;
      ::close(handle);
      busy = reason == EWOULDBLOCK;
      error = std::strerror(reason);
      return -1;
    }
    struct stat held{}, named{};
    // After locking, the handle must still be the file under Path_. A differing inode or device
    // means it was unlinked or replaced in between, and the open is tried again.
    if (::fstat(handle, &held) == 0 && ::stat(Path_.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      return handle;
    }
    ::close(handle);
    // Without `create`, a file that vanished is reported as not found rather than made anew.
    if (!create) {
      error = std::strerror(ENOENT);
      return -1;
    }
  }
  error = "the file keeps being replaced";
  return -1;
}

void TRecoveryJournal::closefile() {
  if (Handle_ >= 0) ::close(Handle_);
  Handle_ = -1;
}

TRecoveryLog TRecoveryJournal::open(bool& busy) {
  TRecoveryLog log;
  busy = false;
  // Another program holds the directory: the run records nothing, and the log stays Missing.
  if (!lockdirectory()) {
    busy = true;
    Enabled_ = false;
    return log;
  }
  std::string error;
  const int handle = openlocked(false, busy, error);
  if (handle < 0) {
    // Busy disables the journal. A file that exists but cannot be opened is Unreadable, and
    // anything else is Missing.
    if (busy) {
      Enabled_ = false;
    } else if (FileExists(Path_)) {
      log.State = TRecoveryLog::TState::Unreadable;
      log.Reason = "it cannot be opened: " + error;
    }
    return log;
  }
  // The handle and its lock are kept for resume, restart or setaside, which follow.
  Handle_ = handle;
  bool ok = false;
  const std::string bytes = ReadWholeFile(Handle_, ok);
  if (!ok) {
    log.State = TRecoveryLog::TState::Unreadable;
    log.Reason = "it cannot be read";
    return log;
  }
  ParseJournal(bytes, log);
  return log;
}

void TRecoveryJournal::resume(const TRecoveryLog& log) {
  Stamp_ = log.Stamp;
  NeedHeader_ = false;
  FileSize_ = log.ValidSize;
  if (Handle_ >= 0) {
    // For example, with a 1000-byte file and ValidSize 960, the last 40 bytes go and writing goes
    // on at 960.
    if (::ftruncate(Handle_, FileSize_) != 0 || ::lseek(Handle_, FileSize_, SEEK_SET) < 0) {
      // The torn tail cannot be cut: start a new file rather than append after it.
      closefile();
      // A fresh file is made by the next flush, header first, through openforwriting.
      FileSize_ = 0;
      NeedHeader_ = true;
      ::unlink(Path_.c_str());
    }
  }
}

void TRecoveryJournal::restart(const TDataFilesStamp& stamp) {
  Stamp_ = stamp;
  NeedHeader_ = true;
  FileSize_ = 0;
  // Entries appended before restart are dropped, since they belong to no header yet.
  Buffer_.clear();
  // An open old journal is emptied and kept locked. When emptying fails it is unlinked instead, so
  // the next flush creates a new file.
  if (Handle_ >= 0 && (::ftruncate(Handle_, 0) != 0 || ::lseek(Handle_, 0, SEEK_SET) < 0)) {
    closefile();
    ::unlink(Path_.c_str());
  }
}

std::string TRecoveryJournal::setaside() {
  for (int n = 1;; ++n) {
    // The rename keeps the open handle on the renamed file, so its lock lasts until closefile.
    const std::string name = recoverysetasidestem + IntToStr(n) + recoverysetasideext;
    const std::string target = Dir_ + name;
    // Numbers are tried from 1 upward; the first name not in use is taken.
    if (FileExists(target)) continue;
    if (::rename(Path_.c_str(), target.c_str()) != 0) {
      throw EInOutError("Cannot rename file \"" + Path_ + "\": " + std::strerror(errno));
    }
    closefile();
    return name;
  }
}

void TRecoveryJournal::disable() {
  Enabled_ = false;
  Buffer_.clear();
  // Entries already handed to the writer are dropped unwritten. The directory lock stays, as
  // DirHandle_ is left open.
  stopwriter(false);
  closefile();
}

void TRecoveryJournal::discard() {
  Enabled_ = false;
  Buffer_.clear();
  stopwriter(false);
  // The data files just written must be in place on disk before the journal goes.
  const int dir = ::open(Dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  // A journal that cannot be removed (a directory that takes no changes to its names) is
  // emptied instead: an empty journal brings nothing back.
  if (Handle_ >= 0 && ::unlink(Path_.c_str()) != 0 && ::ftruncate(Handle_, 0) == 0) ::fdatasync(Handle_);
  closefile();
  // Closing the directory handle releases the lock taken by lockdirectory.
  if (DirHandle_ >= 0) ::close(DirHandle_);
  DirHandle_ = -1;
}

// ---------------------------------------------------------------- recording

void TRecoveryJournal::append(TRecoveryOp op, TRecoveryTable table, std::string_view oldvalues,
                              std::string_view newvalues) {
  if (!Enabled_) return;
  // The frame is written around the payload in place: length and checksum first as zeros.
  const std::size_t start = Buffer_.size();
  // Eight zero bytes hold the place of the length and CRC until the payload is complete.
  Buffer_.append(FrameSize, '\0');
  Buffer_.push_back(static_cast<char>(op));
  Buffer_.push_back(static_cast<char>(table));
  // Edit and Delete carry the old record, Edit and Insert the new one; Clear carries neither.
  if (op == TRecoveryOp::Edit || op == TRecoveryOp::Delete) PutBytes(Buffer_, oldvalues);
  if (op == TRecoveryOp::Edit || op == TRecoveryOp::Insert) PutBytes(Buffer_, newvalues);
  // The view is taken only after the last append to Buffer_, so no reallocation can move the bytes
  // under it.
  const std::string_view payload = std::string_view(Buffer_).substr(start + FrameSize);
  const uint32_t frame[2] = {static_cast<uint32_t>(payload.size()), crc32(payload)};
  // Bytes 0-3 take the length and bytes 4-7 the CRC, each little-endian. For example, i=5 writes
  // frame[1] >> 8, the CRC's second byte.
  for (std::size_t i = 0; i < FrameSize; ++i) Buffer_[start + i] = static_cast<char>(frame[i / 4] >> (8 * (i % 4)));
}

void TRecoveryJournal::appendecotypes(const std::vector<std::string>& ecotypes) {
  if (!Enabled_) return;
  std::string payload;
  payload.push_back(static_cast<char>(TRecoveryOp::EcoTypes));
  payload.push_back(static_cast<char>(TRecoveryTable::None));
  PutU32(payload, static_cast<uint32_t>(ecotypes.size()));
  for (const std::string& e : ecotypes) PutBytes(payload, e);
  frame(Buffer_, payload);
}

void TRecoveryJournal::appendtime(double when) {
  if (!Enabled_) return;
  std::string payload;
  payload.push_back(static_cast<char>(TRecoveryOp::Time));
  payload.push_back(static_cast<char>(TRecoveryTable::None));
  uint64_t bits = 0;
  // The double's bit pattern is stored as it is; ParseChange copies it back.
  std::memcpy(&bits, &when, sizeof bits);
  PutU64(payload, bits);
  frame(Buffer_, payload);
}

void TRecoveryJournal::appendsaved(TRecoveryTable table, int64_t size, uint32_t crc) {
  if (!Enabled_) return;
  std::string payload;
  payload.push_back(static_cast<char>(TRecoveryOp::Saved));
  payload.push_back(static_cast<char>(table));
  PutU64(payload, static_cast<uint64_t>(size));
  PutU32(payload, crc);
  frame(Buffer_, payload);
}

bool TRecoveryJournal::openforwriting(std::string& error) {
  bool busy = false;
  Handle_ = openlocked(true, busy, error);
  if (Handle_ < 0) {
    // Another program holds the file, so this run stops recording and drops what it buffered.
    if (busy) {
      Enabled_ = false;
      Buffer_.clear();
      error = "another copy of the program is using it";
    }
    return false;
  }
  struct stat held{};
  // Reached only while no file is held. A non-empty file here is a journal created by another run
  // after this one's open.
  if (::fstat(Handle_, &held) == 0 && held.st_size > 0) {
    // Left by another run that ended after this one started: kept under a name of its own.
    try {
      SetAsideName_ = setaside();
    } catch (const std::exception& failure) {
      closefile();
      error = failure.what();
      return false;
    }
    // Tries again on the now free path; a new non-empty file found there is set aside in turn.
    return openforwriting(error);
  }
  // The new file starts with the header, which flush inserts ahead of the buffered entries.
  NeedHeader_ = true;
  FileSize_ = 0;
  return true;
}

bool TRecoveryJournal::flush(std::string& error) {
  error.clear();
  if (!Enabled_) return true;
  if (!Buffer_.empty()) {
    // The file is made with the first change: a run without changes leaves none.
    if (Handle_ < 0 && !openforwriting(error)) return false;
    if (NeedHeader_) {
      std::string header;
      frame(header, HeaderPayload(Stamp_));
      // Inserted once, before the entries already buffered, so the header is always the file's
      // first entry.
      Buffer_.insert(0, header);
      NeedHeader_ = false;
    }
    // Handed over without copying when the writer holds nothing (the usual case).
    std::lock_guard<std::mutex> guard(Lock_);
    // Appending after what the writer still holds keeps the entries in order.
    if (Handed_.empty()) {
      Handed_.swap(Buffer_);
    } else {
      Handed_ += Buffer_;
    }
    Buffer_.clear();
  }
  {
    // A write that failed is tried again now.
    std::lock_guard<std::mutex> guard(Lock_);
    // Lets the writer go on after a failed write: its kept bytes are retried together with the new
    // ones.
    Retry_ = true;
  }
  // The writer is started at the first flush and again after stopwriter ended it.
  if (!Writer_.joinable()) Writer_ = std::thread([this] { writerloop(); });
  Wake_.notify_all();
  // The writer runs on its own, so this reports the previous write, not the one just handed over.
  return lastwrite(error);
}

bool TRecoveryJournal::sync(std::string& error) {
  // A flush that failed while the file is open still waits, so the retried write decides the
  // result.
  if (!flush(error) && Handle_ < 0) return false;
  std::unique_lock<std::mutex> lock(Lock_);
  // Waits until the writer is idle and either everything is written or a failure stopped it.
  Done_.wait(lock, [this] { return !Writing_ && (Handed_.empty() || !Retry_); });
  error = Failure_;
  return Failure_.empty();
}

bool TRecoveryJournal::lastwrite(std::string& error) {
  std::lock_guard<std::mutex> guard(Lock_);
  error = Failure_;
  return Failure_.empty();
}

std::size_t TRecoveryJournal::pending() const {
  std::lock_guard<std::mutex> guard(Lock_);
  return Buffer_.size() + Handed_.size();
}

void TRecoveryJournal::writerloop() {
  std::unique_lock<std::mutex> lock(Lock_);
  for (;;) {
    // Sleeps until there is work it may do, or until it is told to stop.
    Wake_.wait(lock, [this] { return Stop_ || (Retry_ && !Handed_.empty()); });
    // On Stop_ with work still allowed, the writer finishes it first and returns only once nothing
    // is left or a write failed.
    if (!Retry_ || Handed_.empty()) return;  // stopping, with nothing (more) it can write
    std::string chunk;
    // Takes everything handed so far. Later flushes collect in Handed_ while the lock is released
    // for the disk write.
    chunk.swap(Handed_);
    Writing_ = true;
    lock.unlock();
    std::string error;
    const bool written = writeout(chunk, error);
    lock.lock();
    Writing_ = false;
    if (written) {
      Failure_.clear();
    } else {
      // Kept, in order, for the next flush to try again.
      chunk += Handed_;
      Handed_.swap(chunk);
      Failure_ = error;
      // The writer then waits for the next flush instead of retrying at once.
      Retry_ = false;
    }
    Done_.notify_all();
  }
}

bool TRecoveryJournal::writeout(const std::string& bytes, std::string& error) {
  // Every write cuts the file back to FileSize_ and seeks there first, so a torn tail from an
  // earlier failure is overwritten.
  const bool written = ::ftruncate(Handle_, FileSize_) == 0 && ::lseek(Handle_, FileSize_, SEEK_SET) >= 0 &&
                       WriteAll(Handle_, bytes.data(), bytes.size(), error) && ::fdatasync(Handle_) == 0;
  if (!written) {
    // When WriteAll set no reason, errno comes from the ftruncate, lseek or fdatasync that failed.
    if (error.empty()) error = std::strerror(errno);
    // Nothing half-written stays: the next write starts after the last whole entry. Should
    // the cut fail too, reading stops at the torn entry and the next write cuts it again.
    if (::ftruncate(Handle_, FileSize_) != 0) error += "; the file could not be cut back";
    return false;
  }
  // For example, with FileSize_ at 960 and a 100-byte chunk synced, it becomes 1060. A failed
  // chunk is retried at 960.
  FileSize_ += static_cast<int64_t>(bytes.size());
  return true;
}

void TRecoveryJournal::stopwriter(bool write) {
  {
    std::lock_guard<std::mutex> guard(Lock_);
    // Without `write`, whatever the writer has not taken yet is dropped.
    if (!write) Handed_.clear();
    Stop_ = true;
  }
  Wake_.notify_all();
  if (Writer_.joinable()) Writer_.join();
  std::lock_guard<std::mutex> guard(Lock_);
  // Reset so that a later flush can start a new writer.
  Stop_ = false;
}
