// The temporary disk space of a session: an account that every spill file of the session's
// temporary tables charges as it grows and credits when it closes, with a limit past which a
// write is refused, and the files themselves, nameless so that nothing outlives the process.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/access/TarnexCompression.h"
#include "engine/storage/TarnexCriticalSection.h"
#include "engine/storage/TarnexExcept.h"

// The native code of a write refused because the session's temporary disk space would pass its
// limit: "Temporary disk space limit exceeded. Limit = %d, In use = %d, Requested = %d".
inline constexpr int32_t TempSpaceLimitCode = 11950;
// The native code of a statement stopped while it spills: the code of a statement stopped
// between rows, "Operation aborted".
inline constexpr int32_t TempSpaceStopCode = 30400;
// The most the default limit grants, whatever the free space: 32 GB.
inline constexpr int64_t TempSpaceDefaultCap = int64_t{32} << 30;

// A refusal by the temporary space account (limit or stop). Record managers, which report other
// failures as a false result, let this one pass so that the statement fails with its message.
class ETarnexTempSpaceRefusal : public ETarnexException {
public:
  using ETarnexException::ETarnexException;
};

// Asked at every spill write whether the running statement should stop; implemented by whoever
// runs statements (the SQL processor over its progress object) and handed to the account for
// the run.
class TTarnexTempSpaceStop {
public:
  virtual ~TTarnexTempSpaceStop() = default;
  virtual bool StopRequested() = 0;  // true: the spilling write fails with 30400
};

// A quarter of the free space of the temporary directory (GetTempDirectory) now, at most
// TempSpaceDefaultCap; 1 GB when the free space cannot be read.
int64_t DefaultTempSpaceLimit();

// The account. Shared (std::shared_ptr) by the client session that made it, the engine sessions
// of its database components and the temporary tables they create, so that a table outliving
// its session still credits a live account. Safe for several threads.
class TTarnexTempSpace {
public:
  explicit TTarnexTempSpace(int64_t limit);
  TTarnexTempSpace(const TTarnexTempSpace&) = delete;
  TTarnexTempSpace& operator=(const TTarnexTempSpace&) = delete;

  // Bytes of spill files the session may hold at once; a negative value is taken as 0 (every
  // spill refused). Lowering it below Used refuses the next growth, not the files already held.
  int64_t Limit() const;
  void SetLimit(int64_t bytes);
  // Bytes each temporary table keeps in memory before it spills (rows and index pages each);
  // 0, the default, means a tenth of the available physical memory.
  int64_t MemoryThreshold() const;
  void SetMemoryThreshold(int64_t bytes);
  // MemoryThreshold, or a tenth of the available physical memory when it is 0.
  int64_t TableMemory() const;
  int64_t Used() const;  // bytes charged by the spill files open now

  // Charges `bytes` (> 0) for a file about to grow. Refuses with ETarnexTempSpaceRefusal 30400
  // "Operation aborted" when the stop check asks to stop, else with 11950 when Used + bytes
  // would pass Limit; nothing is charged then.
  void Charge(int64_t bytes);
  void Credit(int64_t bytes) noexcept;  // gives back bytes charged earlier

  // The stop check of the running statement (not owned; nil: never stopped). Returns the
  // previous one, which the runner puts back when its run ends (runs nest).
  TTarnexTempSpaceStop* SetStopCheck(TTarnexTempSpaceStop* check);

private:
  mutable TTarnexCriticalSection Lock_;  // guards everything below
  int64_t Limit_;
  int64_t MemoryThreshold_ = 0;
  int64_t Used_ = 0;
  TTarnexTempSpaceStop* Stop_ = nullptr;  // not owned; see SetStopCheck
};

// A spill file: a nameless temporary file (OpenNamelessTempFile) that charges its account for
// every byte it grows beyond its largest size so far and credits them all when it is freed.
// The system removes the file when it is freed or the process ends, however it ends.
class TTarnexSpillFile : public TTarnexFileStream {
public:
  // space: the account charged (shared; nil: no limit, never stopped). 10104 "Cannot create
  // file. FileName = %s" with the temporary directory when no file can be made there.
  explicit TTarnexSpillFile(std::shared_ptr<TTarnexTempSpace> space);
  ~TTarnexSpillFile() override;  // credits every byte charged

  // Charge the growth first: an ETarnexTempSpaceRefusal leaves the file as it was. Only growth
  // asks the stop check (a drop rewrites pages in place and must not be stopped). A cut credits
  // the bytes cut off.
  int32_t Write(const void* buffer, int32_t count) override;
  void SetSize(int64_t newSize) override;

  int64_t Charged() const { return Charged_; }  // bytes charged: the file's largest size since the last cut

private:
  void Reserve(int64_t end);  // charges the bytes from Charged_ up to end

  std::shared_ptr<TTarnexTempSpace> Space_;  // shared account; nil: none
  int64_t Charged_ = 0;
};
