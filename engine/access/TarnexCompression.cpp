// Engine streams: the base stream's block copies, the exact transfer helpers, and the memory
// and file streams.
#include "engine/access/TarnexCompression.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexMemory.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TempFiles.h"

namespace {

// Native code of CopyFrom placing its source (the message has no code of its own there).
constexpr int32_t CopySourceSeekCode = 10080;

// Puts a stream back at a position when the scope ends, also after an error.
class TPositionRestorer {
public:
  TPositionRestorer(TTarnexStream& stream, int64_t position) : Stream_(stream), Position_(position) {}
  ~TPositionRestorer() {
    // The destructor swallows every exception from SetPosition, so an error that is already
    // unwinding out of a copy is not replaced by a second one from the restore.
    try { Stream_.SetPosition(Position_); } catch (...) {}
  }
  TPositionRestorer(const TPositionRestorer&) = delete;
  TPositionRestorer& operator=(const TPositionRestorer&) = delete;

private:
  TTarnexStream& Stream_;  // not owned
  int64_t Position_;
};

// Gives the base position a relative seek adds its offset to. For example, End with size 100 and
// offset -10 gives 90.
int64_t SeekBase(TTarnexSeekOrigin origin, int64_t position, int64_t size) {
  switch (origin) {
    case TTarnexSeekOrigin::Beginning: return 0;
    case TTarnexSeekOrigin::Current: return position;
    case TTarnexSeekOrigin::End: return size;
  }
  // Reached only for an origin value outside the three enumerators; such a seek is treated as from
  // the beginning.
  return 0;
}

}  // namespace

// A function-local static that is created on the first call. Streams copy their block size from it
// in their constructors, so a change affects only streams created afterwards.
TTarnexStreamDefaults& StreamDefaults() {
  static TTarnexStreamDefaults defaults;
  return defaults;
}

int32_t DefaultBLOBBlockSize(uint8_t mode) {
  if (mode == 0) return 102400;
  if (mode <= 3) return 524288;
  if (mode <= 6) return 1048576;
  return 1572864;
}

// ---------------------------------------------------------------------------------------------
// TTarnexStream

TTarnexStream::TTarnexStream() : BlockSize_(StreamDefaults().MemoryStreamBlockSize) {}

TTarnexStream::~TTarnexStream() = default;

// Uses three seeks and puts the position back before returning, so callers such as SaveToStream
// can ask for the size without moving the stream.
int64_t TTarnexStream::Size() {
  int64_t position = Seek(0, TTarnexSeekOrigin::Current);
  int64_t size = Seek(0, TTarnexSeekOrigin::End);
  Seek(position, TTarnexSeekOrigin::Beginning);
  return size;
}

void TTarnexStream::Lock() { Section_.Enter(); }

void TTarnexStream::Unlock() { Section_.Leave(); }

// With no handler the result is false, so a copy without a handler can never be cancelled.
bool TTarnexStream::ReportProgress(double percent) {
  if (!OnProgress_) return false;
  bool cancel = false;
  OnProgress_(*this, cancel, percent);
  return cancel;
}

void TTarnexStream::CopyChunks(TTarnexStream& source, TTarnexStream& destination, int64_t count,
                               bool save) {
  const int32_t readCode = save ? 10146 : 10148;
  const int32_t writeCode = save ? 10147 : 10149;
  // Cleared at the start so that a flag from an earlier, cancelled copy does not carry over.
  Cancelled_ = 0;
  if (ReportProgress(0)) {
    Cancelled_ = 1;
    return;
  }
  // The buffer is min(BlockSize, count) bytes, so small copies do not allocate a whole block. For
  // example, BlockSize 102400 and count 5000 give a 5000-byte buffer; a negative count gives 0.
  TTarnexManagedBlock buffer(static_cast<int32_t>(std::min<int64_t>(BlockSize_, std::max<int64_t>(count, 0))));
  int64_t done = 0;
  while (done < count) {
    // Each chunk is at most both BlockSize and the bytes still to copy, so it always fits in the
    // buffer sized above.
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(BlockSize_, count - done));
    ReadExact(buffer.Get(), chunk, source, readCode);
    WriteExact(buffer.Get(), chunk, destination, writeCode);
    done += chunk;
    double percent;
    // The division is by count, which is above 0 whenever the loop runs.
    if (save) {
      percent = static_cast<double>(done) / static_cast<double>(count) * 100.0;
    } else {
      // Measures the source position against the whole source. For example, a source of 2000 bytes
      // copied from 500 with BlockSize 400 reports 45% after the first chunk (position 900).
      int64_t sourceSize = source.Size();
      percent = sourceSize > 0
                    ? static_cast<double>(source.Position()) / static_cast<double>(sourceSize) * 100.0
                    : 100.0;
    }
    // A cancel leaves the destination holding only the chunks copied so far; the callers'
    // restorers still put the positions back.
    if (ReportProgress(percent)) {
      Cancelled_ = 1;
      return;
    }
  }
  // Also reached for count 0. The handler's answer to this last report is ignored.
  ReportProgress(100);
}

void TTarnexStream::SaveToStream(TTarnexStream& destination) {
  // Checked before any restorer is built, so this error moves no position.
  if (BlockSize_ <= 0) throw ETarnexException(10418, TarnexConsts::SZeroStreamBlockSize);
  TPositionRestorer restoreSelf(*this, Position());
  TPositionRestorer restoreDestination(destination, destination.Position());
  SetPosition(0);
  // Size() is read after the seek to 0; the base implementation returns the stream to 0 before the
  // copy starts.
  CopyChunks(*this, destination, Size(), true);
}

void TTarnexStream::LoadFromStream(TTarnexStream& source) { CopyFrom(source, source.Size(), 0); }

void TTarnexStream::CopyFrom(TTarnexStream& source, int64_t count, int64_t sourcePosition) {
  if (BlockSize_ <= 0) throw ETarnexException(10419, TarnexConsts::SZeroStreamBlockSize);
  // This stream is emptied before the source is placed, so a failing SeekExact or copy leaves it
  // empty or partly filled.
  SetSize(0);
  SetPosition(0);
  TPositionRestorer restoreSelf(*this, 0);
  TPositionRestorer restoreSource(source, source.Position());
  SeekExact(source, sourcePosition, CopySourceSeekCode);
  CopyChunks(source, *this, std::max<int64_t>(count, 0), false);
}

// ---------------------------------------------------------------------------------------------
// Exact transfers

void ReadExact(void* buffer, int32_t count, TTarnexStream& stream, int32_t code) {
  // A count of 0 or less makes no call to the stream at all.
  if (count <= 0) return;
  // Taken before the read because the read moves the position that the message reports.
  int64_t position = stream.Position();
  int32_t read = stream.Read(buffer, count);
  // Any shortfall throws, including reaching the end of the stream early. A file stream's
  // operating-system error returns 0 and is reported here as 0 bytes read.
  if (read != count) {
    throw ETarnexException(code, TarnexConsts::SShortRead, {position, stream.Size(), count, read});
  }
}

void WriteExact(const void* buffer, int32_t count, TTarnexStream& stream, int32_t code) {
  if (count <= 0) return;
  int64_t position = stream.Position();
  int32_t written = stream.Write(buffer, count);
  if (written != count) {
    throw ETarnexException(code, TarnexConsts::SShortWrite, {position, stream.Size(), count, written});
  }
}

void SeekExact(TTarnexStream& stream, int64_t position, int32_t code) {
  // Both stream classes here return the old or current position when they refuse a seek, which is
  // what lets this comparison detect the failure.
  int64_t result = stream.Seek(position, TTarnexSeekOrigin::Beginning);
  if (result != position) {
    throw ETarnexException(code, TarnexConsts::SCannotSeekStream, {position, result, stream.Size()});
  }
}

// ---------------------------------------------------------------------------------------------
// TTarnexMemoryStream

TTarnexMemoryStream::TTarnexMemoryStream() {
  SetBlockSize(StreamDefaults().MemoryStreamBlockSize);
}

TTarnexMemoryStream::TTarnexMemoryStream(void* block, int32_t size)
{
  Memory_.Adopt(block);
  SetBlockSize(StreamDefaults().MemoryStreamBlockSize);
  // The clamp reads the allocated size from the memory manager. For example, with a 4096-byte
  // block, a size of -1 or 5000 gives 4096, and 100 stays 100.
  int32_t allocated = MemoryManager().GetBlockSize(block);
  // Never more than the block holds, so reads stay inside it.
  Size_ = (size < 0 || size > allocated) ? allocated : size;
}

TTarnexMemoryStream::~TTarnexMemoryStream() = default;

void TTarnexMemoryStream::SetSize(int64_t newSize) {
  // An out-of-range size, or one equal to the current size, returns without touching the block.
  if (newSize < 0 || newSize > TTarnexMemoryManager::MaxBlockSize || newSize == Size_) return;
  Memory_.Resize(static_cast<int32_t>(newSize), true);
  Size_ = static_cast<int32_t>(newSize);
  // Keeps a position that was beyond the new end at the end. For example, position 80 becomes 50
  // after SetSize(50).
  if (Position_ > Size_) Position_ = Size_;
}

int32_t TTarnexMemoryStream::Read(void* buffer, int32_t count) {
  // The position may lie beyond the end after a Seek, which also gives 0.
  if (count < 1 || Position_ >= Size_) return 0;
  // For example, size 100, position 90 and count 50 copy 10 bytes.
  int32_t n = std::min(count, Size_ - Position_);
  std::memcpy(buffer, Memory_.Get() + Position_, static_cast<size_t>(n));
  Position_ += n;
  return n;
}

int32_t TTarnexMemoryStream::Write(const void* buffer, int32_t count) {
  if (count < 1) return 0;
  // The sum is computed in 64 bits, so a large position plus count cannot overflow before the
  // MaxBlockSize check.
  int64_t end = static_cast<int64_t>(Position_) + count;
  // A write that would pass MaxBlockSize is refused whole: nothing is written and 0 is returned.
  if (end > TTarnexMemoryManager::MaxBlockSize) return 0;
  if (end > Size_) {
    // Exactly to the new end; the bytes between the old end and the position become zero.
    Memory_.Resize(static_cast<int32_t>(end), true);
    Size_ = static_cast<int32_t>(end);
  }
  std::memcpy(Memory_.Get() + Position_, buffer, static_cast<size_t>(count));
  Position_ = static_cast<int32_t>(end);
  return count;
}

int64_t TTarnexMemoryStream::Seek(int64_t offset, TTarnexSeekOrigin origin) {
  // For example, position 10 with Current and offset -20 gives -10; the seek is refused and 10 is
  // returned.
  int64_t target = SeekBase(origin, Position_, Size_) + offset;
  if (target >= 0 && target <= TTarnexMemoryManager::MaxBlockSize) {
    Position_ = static_cast<int32_t>(target);
  }
  return Position_;
}

// ---------------------------------------------------------------------------------------------
// TTarnexFileStream

TTarnexFileStream::TTarnexFileStream(const std::string& fileName, uint16_t mode)
    : FileName_(fileName), Mode_(mode) {
  SetBlockSize(StreamDefaults().FileStreamBlockSize);
  // Create is tested before masking, because 0xFFFF & 3 would otherwise select read-write without
  // creation.
  if (mode == TarnexFileMode::Create) {
    Handle_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Handle_ < 0) {
      throw ETarnexException(10104, TarnexConsts::SCannotCreateFile, {fileName});
    }
  } else {
    // Only the two low bits count. For example, ShareDenyWrite | OpenRead (0x20) opens read-only,
    // and an access value of 3 opens read-write.
    int access = mode & 3;
    int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    Handle_ = ::open(fileName.c_str(), flags | O_CLOEXEC);
    if (Handle_ < 0) {
      throw ETarnexException(10105, "Cannot open file. FileName = %s, Mode = %d",
                             {fileName, static_cast<int>(mode)});
    }
  }
}

TTarnexFileStream::TTarnexFileStream(int handle, const std::string& name)
    : Handle_(handle), FileName_(name), Mode_(TarnexFileMode::Create) {
  SetBlockSize(StreamDefaults().FileStreamBlockSize);
}

int TTarnexFileStream::OpenNamelessHandle() {
  try {
    return OpenNamelessTempFile("Tarnex");
  } catch (const EInOutError&) {
    // The library's I/O error becomes the engine's 10104, naming the temporary directory because
    // the file has no name.
    throw ETarnexException(10104, TarnexConsts::SCannotCreateFile, {GetTempDirectory()});
  }
}

std::unique_ptr<TTarnexFileStream> TTarnexFileStream::CreateNameless() {
  // Built with new because the adopting constructor is protected, which std::make_unique cannot
  // reach.
  return std::unique_ptr<TTarnexFileStream>(new TTarnexFileStream(OpenNamelessHandle(), GetTempDirectory()));
}

TTarnexFileStream::~TTarnexFileStream() {
  // Guards against a negative descriptor handed to the adopting constructor.
  if (Handle_ >= 0) ::close(Handle_);
}

int64_t TTarnexFileStream::Size() {
  struct stat info;
  // A failing fstat reports size 0 rather than throwing.
  if (::fstat(Handle_, &info) != 0) return 0;
  return static_cast<int64_t>(info.st_size);
}

void TTarnexFileStream::SetSize(int64_t newSize) {
  if (newSize < 0) return;
  // The offset is read before truncating so that only a position beyond the new size is moved
  // back. A failing ftruncate leaves both the size and the position unchanged.
  int64_t position = ::lseek(Handle_, 0, SEEK_CUR);
  if (::ftruncate(Handle_, static_cast<off_t>(newSize)) != 0) return;
  if (position > newSize) ::lseek(Handle_, static_cast<off_t>(newSize), SEEK_SET);
}

int32_t TTarnexFileStream::Read(void* buffer, int32_t count) {
  if (count < 1) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    // Loops because read may return fewer bytes than asked. EINTR retries; 0 marks end of file and
    // returns the bytes gathered so far.
    ssize_t n = ::read(Handle_, out + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Returns 0 even when earlier iterations of this call had already read bytes.
      return 0;
    }
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t TTarnexFileStream::Write(const void* buffer, int32_t count) {
  if (count < 1) return 0;
  auto* in = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    // Mirrors Read: partial writes loop, EINTR retries, and 0 stops with the count written so far.
    ssize_t n = ::write(Handle_, in + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t TTarnexFileStream::Seek(int64_t offset, TTarnexSeekOrigin origin) {
  int whence = origin == TTarnexSeekOrigin::Beginning ? SEEK_SET
               : origin == TTarnexSeekOrigin::Current ? SEEK_CUR
                                                      : SEEK_END;
  off_t result = ::lseek(Handle_, static_cast<off_t>(offset), whence);
  // A failed lseek leaves the offset unchanged, so returning the current position lets SeekExact
  // see the mismatch.
  if (result < 0) return ::lseek(Handle_, 0, SEEK_CUR);
  return static_cast<int64_t>(result);
}
