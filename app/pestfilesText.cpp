// Reading and writing the data files' text.
#include "app/pestfilesText.h"

#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

std::u16string Utf16Units(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    units += static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
  }
  return units;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Bytes DecodeTextFile takes as they are: no byte order mark and no multi-byte UTF-8.
bool IsSingleByteText(std::string_view bytes) {
  return !StartsWith(bytes, "\xEF\xBB\xBF") && !StartsWith(bytes, "\xFF\xFE") && !StartsWith(bytes, "\xFE\xFF") &&
         !HasMultiByteUtf8(bytes);
}

// Whether `handle` is the regular file that `path` names.
bool IsFileAt(int handle, const std::string& path) {
  struct stat opened {}, named {};
  return ::fstat(handle, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Whether `entry` is a name mkostemp makes from `prefix` followed by "XXXXXX".
bool IsTemporaryName(std::string_view entry, std::string_view prefix) {
  return entry.size() == prefix.size() + 6 && StartsWith(entry, prefix) &&
         std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Creates a temporary file from `pattern` (IN the name ending in "XXXXXX", OUT the file's name)
// and holds an exclusive lock on it until it is closed. Answers the descriptor, or -1 with errno
// set. Another writer may remove the file before it is locked; a new one is then made. Where the
// file system has no locks the file stays unlocked, and no other writer can lock it either.
int CreateLockedTemporary(std::string& pattern) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = pattern;
    const int handle = ::mkostemp(name.data(), O_CLOEXEC);
    if (handle < 0) return -1;
    int locked = 0;
    while ((locked = ::flock(handle, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0 || IsFileAt(handle, name)) {
      pattern = name;
      return handle;
    }
    ::close(handle);  // removed as abandoned between its creation and the lock
  }
  errno = EEXIST;
  return -1;
}

// Removes the temporary files beside the target that no writer holds locked: those of writers
// that ended before they could finish or clean up (a killed program). Without this every killed
// save would leave one more file behind for good. dir: the target's directory with its final
// '/', or empty for the current one; prefix: the temporary names' beginning.
void RemoveAbandonedTemporaries(const std::string& dir, std::string_view prefix) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.empty() ? "." : dir.c_str()), &::closedir);
  if (listing == nullptr) return;  // creating the temporary file will say what is wrong
  while (const dirent* entry = ::readdir(listing.get())) {
    if (!IsTemporaryName(entry->d_name, prefix)) continue;
    const std::string name = dir + entry->d_name;
    const int handle = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) continue;
    // Once locked here, a name that still leads to the same file cannot be a live writer's:
    // writers lock before they write and rename before they unlock.
    if (::flock(handle, LOCK_EX | LOCK_NB) == 0 && IsFileAt(handle, name)) ::unlink(name.c_str());
    ::close(handle);
  }
}

// The directory part of `path` with its final '/', or empty for a bare file name.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Writes the entries of directory `dir` (as DirectoryOf gives it) to disk, so that after a
// power cut a renamed file's name leads to the new file, not the old one. Best effort: the file
// itself is already safe, and some file systems refuse to sync a directory.
void SyncDirectory(const std::string& dir) {
  const int handle = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return;
  ::fsync(handle);
  ::close(handle);
}

}  // namespace

std::string DecodeTextFile(std::string_view bytes) {
  std::string text;
  if (StartsWith(bytes, "\xEF\xBB\xBF")) {
    text = Utf8ToCp1252(bytes.substr(3));
  } else if (StartsWith(bytes, "\xFF\xFE")) {
    text = Utf16ToCp1252(Utf16Units(bytes.substr(2), false));
  } else if (StartsWith(bytes, "\xFE\xFF")) {
    text = Utf16ToCp1252(Utf16Units(bytes.substr(2), true));
  } else if (HasMultiByteUtf8(bytes)) {
    text = Utf8ToCp1252(bytes);
  } else {
    text.assign(bytes);
  }
  std::erase(text, '\0');
  return text;
}

bool TTextFileLines::Load(const std::string& path) {
  Lines_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes;
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (!in) break;
  }
  if (in.bad()) return false;
  Split(std::move(bytes));
  return true;
}

void TTextFileLines::LoadBytes(std::string_view bytes) {
  Lines_.clear();
  Split(std::string(bytes));
}

void TTextFileLines::Split(std::string bytes) {
  std::string text;
  if (IsSingleByteText(bytes)) {
    text = std::move(bytes);  // the common case: the bytes are the text, less any NUL
    if (text.find('\0') != std::string::npos) std::erase(text, '\0');
  } else {
    text = DecodeTextFile(bytes);
  }
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lf = text.find('\n', at);
    TLine line;
    std::size_t end = lf == std::string::npos ? text.size() : lf;
    if (lf != std::string::npos) {
      line.Ending = "\n";
      if (end > at && text[end - 1] == '\r') {
        --end;
        line.Ending = "\r\n";
      }
    }
    line.Text = text.substr(at, std::min(end - at, MaxTextLineLength));
    Lines_.push_back(std::move(line));
    at = lf == std::string::npos ? text.size() : lf + 1;
  }
}

TTextFileWriter::TTextFileWriter(const std::string& path) : Path_(path) {
  const std::string dir = DirectoryOf(path);
  const std::string prefix = "." + path.substr(dir.size()) + ".";
  RemoveAbandonedTemporaries(dir, prefix);
  TempPath_ = dir + prefix + "XXXXXX";
  Handle_ = CreateLockedTemporary(TempPath_);
  if (Handle_ < 0) {
    const int error = errno;
    TempPath_.clear();
    Fail(std::strerror(error));
  }
  // The new file gets the old one's permissions, or those of any new file.
  struct stat old {};
  mode_t mode = 0;
  if (::stat(path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(Handle_, mode) != 0) Fail(std::strerror(errno));
}

TTextFileWriter::~TTextFileWriter() { Discard(); }

void TTextFileWriter::WriteLine(std::string_view text) {
  Buffer_.append(text);
  Buffer_ += "\r\n";
  if (Buffer_.size() >= 65536) Flush();
}

void TTextFileWriter::Flush() {
  Crc_ = static_cast<uint32_t>(
      ::crc32(Crc_, reinterpret_cast<const Bytef*>(Buffer_.data()), static_cast<uInt>(Buffer_.size())));
  Size_ += static_cast<int64_t>(Buffer_.size());
  std::size_t done = 0;
  while (done < Buffer_.size()) {
    const ssize_t n = ::write(Handle_, Buffer_.data() + done, Buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(std::strerror(n < 0 ? errno : ENOSPC));
    done += static_cast<std::size_t>(n);
  }
  Buffer_.clear();
}

void TTextFileWriter::Commit(const TBeforeReplace& beforereplace) {
  Flush();
  if (::fsync(Handle_) != 0) Fail(std::strerror(errno));
  if (beforereplace) {
    try {
      beforereplace(Size_, Crc_);
    } catch (...) {
      Discard();
      throw;
    }
  }
  // Renamed while still open and locked, so that no other writer takes it for abandoned; once
  // fsync has succeeded closing cannot lose what was written.
  if (::rename(TempPath_.c_str(), Path_.c_str()) != 0) Fail(std::strerror(errno));
  TempPath_.clear();
  ::close(Handle_);
  Handle_ = -1;
  SyncDirectory(DirectoryOf(Path_));
}

void TTextFileWriter::Discard() {
  // The name goes before the lock, so it never stands unlocked.
  if (!TempPath_.empty()) ::unlink(TempPath_.c_str());
  TempPath_.clear();
  if (Handle_ >= 0) ::close(Handle_);
  Handle_ = -1;
}

void TTextFileWriter::Fail(const std::string& reason) {
  Discard();
  // File names and system messages are UTF-8; the message is Windows-1252 like every text here.
  throw EInOutError(Utf8ToCp1252("Cannot write file \"" + Path_ + "\": " + reason));
}
