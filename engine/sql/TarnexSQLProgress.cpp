#include "engine/sql/TarnexSQLProgress.h"

#include "engine/storage/TarnexExcept.h"

void CheckSQLProgress(TTarnexSQLProgress* progress) {
  if (progress != nullptr && progress->Abort()) throw ETarnexException(SQLOperationAbortedCode, "Operation aborted");
}
