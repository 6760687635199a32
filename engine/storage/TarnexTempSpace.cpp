/*
 * Implements the temporary-space account and the spill file that charges it. The account keeps its
 * limit, memory threshold, bytes used and stop check under one lock, which every accessor takes. A
 * spill file charges growth through Reserve before the underlying write or resize, so a refusal
 * throws before the file changes. Charged_ holds the largest size since the last cut, so rewrites
 * below it charge nothing, and the destructor credits all of it back.
 */
#include "engine/storage/TarnexTempSpace.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexMemory.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TempFiles.h"

int64_t DefaultTempSpaceLimit() {
  struct statvfs info {};
  // When the temporary directory cannot be queried, the limit falls back to 1 GB.
  if (statvfs(GetTempDirectory().c_str(), &info) != 0) return int64_t{1} << 30;
  const int64_t free = static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
  // Available blocks times fragment size; for example 100 GB free gives 25 GB, while 200 GB free
  // is held to the 32 GB cap.
  return std::min(free / 4, TempSpaceDefaultCap);
}

// ---------------------------------------------------------------------------------------------
// TTarnexTempSpace

TTarnexTempSpace::TTarnexTempSpace(int64_t limit) : Limit_(std::max<int64_t>(limit, 0)) {}

int64_t TTarnexTempSpace::Limit() const {
  TTarnexCriticalSectionGuard guard(Lock_);
  return Limit_;
}

void TTarnexTempSpace::SetLimit(int64_t bytes) {
  TTarnexCriticalSectionGuard guard(Lock_);
  Limit_ = std::max<int64_t>(bytes, 0);
}

int64_t TTarnexTempSpace::MemoryThreshold() const {
  TTarnexCriticalSectionGuard guard(Lock_);
  return MemoryThreshold_;
}

void TTarnexTempSpace::SetMemoryThreshold(int64_t bytes) {
  TTarnexCriticalSectionGuard guard(Lock_);
  MemoryThreshold_ = std::max<int64_t>(bytes, 0);
}

int64_t TTarnexTempSpace::TableMemory() const {
  const int64_t threshold = MemoryThreshold();
  // The lock is taken only inside MemoryThreshold; the available-memory query runs outside it.
  return threshold > 0 ? threshold : MemoryManager().GetAvailableMemory() / 10;
}

int64_t TTarnexTempSpace::Used() const {
  TTarnexCriticalSectionGuard guard(Lock_);
  return Used_;
}

void TTarnexTempSpace::Charge(int64_t bytes) {
  TTarnexCriticalSectionGuard guard(Lock_);
  // The stop check comes before the size test, so a stop refuses even a charge that would fit.
  if (Stop_ != nullptr && Stop_->StopRequested()) throw ETarnexTempSpaceRefusal(TempSpaceStopCode, TarnexConsts::SOperationAborted);
  if (bytes <= 0) return;
  // With Limit 100, Used 90 and bytes 20, 20 exceeds the 10 left and nothing is charged; a limit
  // lowered below Used leaves a negative remainder and refuses every growth.
  if (bytes > Limit_ - Used_)
    throw ETarnexTempSpaceRefusal(TempSpaceLimitCode,
                                  "Temporary disk space limit exceeded. Limit = %d, In use = %d, Requested = %d",
                                  {Limit_, Used_, bytes});
  Used_ += bytes;
}

void TTarnexTempSpace::Credit(int64_t bytes) noexcept {
  TTarnexCriticalSectionGuard guard(Lock_);
  // Negative amounts credit nothing, and Used never drops below 0.
  Used_ = std::max<int64_t>(Used_ - std::max<int64_t>(bytes, 0), 0);
}

TTarnexTempSpaceStop* TTarnexTempSpace::SetStopCheck(TTarnexTempSpaceStop* check) {
  TTarnexCriticalSectionGuard guard(Lock_);
  TTarnexTempSpaceStop* previous = Stop_;
  Stop_ = check;
  return previous;
}

// ---------------------------------------------------------------------------------------------
// TTarnexSpillFile

TTarnexSpillFile::TTarnexSpillFile(std::shared_ptr<TTarnexTempSpace> space)
    : TTarnexFileStream(OpenNamelessHandle(), GetTempDirectory()), Space_(std::move(space)) {}

TTarnexSpillFile::~TTarnexSpillFile() {
  if (Space_ != nullptr) Space_->Credit(Charged_);
}

void TTarnexSpillFile::Reserve(int64_t end) {
  // Rewrites inside the file are not stopped: dropping a table writes its freed pages back.
  if (end <= Charged_) return;
  if (Space_ != nullptr) Space_->Charge(end - Charged_);
  Charged_ = end;
}

int32_t TTarnexSpillFile::Write(const void* buffer, int32_t count) {
  // At position 4096 writing 512 bytes reserves up to 4608, charging only the part past Charged_.
  if (count > 0) Reserve(Seek(0, TTarnexSeekOrigin::Current) + count);
  return TTarnexFileStream::Write(buffer, count);
}

void TTarnexSpillFile::SetSize(int64_t newSize) {
  if (newSize < 0) return;
  Reserve(newSize);
  TTarnexFileStream::SetSize(newSize);
  // Credits only when the cut really happened; Charged 8000 cut to 3000 gives back 5000.
  if (newSize < Charged_ && Size() == newSize) {  // a cut frees disk space: give it back
    if (Space_ != nullptr) Space_->Credit(Charged_ - newSize);
    Charged_ = newSize;
  }
}
