/*
 * Keeps one process-wide exception handler behind a mutex, and builds stream size, exact reads and
 * writes, and read-to-end on the virtual Read, Write and Seek, with a memory stream implementing
 * those over a growable byte buffer. SetApplicationExceptionHandler swaps a handler in and returns
 * the previous one; ApplicationHandleException copies the installed handler under the lock, then
 * calls it unlocked and swallows whatever it throws.
 */
#include "platform/db/Classes.h"

#include <algorithm>
#include <cstring>
#include <mutex>

TComponent::~TComponent() = default;

namespace {
std::mutex& HandlerLock() {
  static std::mutex lock;
  return lock;
}
TApplicationExceptionHandler& InstalledHandler() {
  static TApplicationExceptionHandler handler;
  return handler;
}
}  // namespace

TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler) {
  std::lock_guard<std::mutex> guard(HandlerLock());
  // The previous handler ends up in the parameter, so returning it lets a caller restore it later.
  std::swap(InstalledHandler(), handler);
  return handler;
}

void ApplicationHandleException(const TComponent* sender, std::exception_ptr error) noexcept {
  TApplicationExceptionHandler handler;
  try {
    {
      std::lock_guard<std::mutex> guard(HandlerLock());
      // Copying under the lock and calling after release lets the handler itself install another
      // handler without deadlocking on the non-recursive mutex.
      handler = InstalledHandler();
    }
    if (handler) handler(sender, error);
  } catch (...) {
  }
}

EReadError::EReadError() : EStreamError("Stream read error") {}
EWriteError::EWriteError() : EStreamError("Stream write error") {}

TStream::~TStream() = default;

int64_t TStream::Size() {
  // Saves the position, seeks to the end to learn the size, then returns to the saved position.
  const int64_t position = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  // A count of zero or less never throws; any short read throws EReadError.
  if (count > 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EWriteError();
}

std::string TStream::ReadRest() {
  std::string result;
  char chunk[4096];
  for (;;) {
    const int32_t got = Read(chunk, sizeof chunk);
    if (got <= 0) break;
    result.append(chunk, static_cast<size_t>(got));
  }
  return result;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  const int64_t size = Size();
  if (count <= 0 || Position_ >= size) return 0;
  // For example size 10, position 7, count 5: got is 3 and the position becomes 10.
  const int32_t got = static_cast<int32_t>(std::min<int64_t>(count, size - Position_));
  std::memcpy(buffer, Data_.data() + Position_, static_cast<size_t>(got));
  Position_ += got;
  return got;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const size_t end = static_cast<size_t>(Position_) + static_cast<size_t>(count);
  // Writing past the end grows the buffer, zero-filling any gap left by an earlier seek beyond the
  // end.
  if (end > Data_.size()) Data_.resize(end, '\0');
  std::memcpy(Data_.data() + Position_, buffer, static_cast<size_t>(count));
  Position_ = static_cast<int64_t>(end);
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = Position_;
  if (origin == TSeekOrigin::soEnd) base = Size();
  // A negative target leaves the position unchanged; a target beyond the end is kept as it is.
  if (base + offset >= 0) Position_ = base + offset;
  return Position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) return;
  Data_.resize(static_cast<size_t>(newSize), '\0');
  // Shrinking below the position pulls it back to the new end.
  if (Position_ > newSize) Position_ = newSize;
}
