// Stopping a long statement from outside: the caller of a processor hands it a progress object,
// which every statement, operator and nested subquery of the run asks between rows whether to
// go on. The shell answers from its Ctrl-C flag; a test or fuzzer can answer from a row budget.
#pragma once

#include <cstdint>

class TTarnexSQLProgress {
public:
  virtual ~TTarnexSQLProgress() = default;
  // Called once per row a statement reads, joins, groups or copies, from the thread running
  // the statement. true stops the statement with 30400 "Operation aborted"; the statement's
  // temporary tables are dropped as after any other error.
  virtual bool Abort() = 0;
};

// The native code of a statement stopped by its progress object.
inline constexpr int32_t SQLOperationAbortedCode = 30400;

// Raises 30400 "Operation aborted".
[[noreturn]] void RaiseSQLOperationAborted();

// Raises 30400 "Operation aborted" when `progress` (not owned; nil: never) asks to stop. Inline:
// it runs once per row, and without a progress object it is one test.
inline void CheckSQLProgress(TTarnexSQLProgress* progress) {
  if (progress != nullptr && progress->Abort()) RaiseSQLOperationAborted();
}
