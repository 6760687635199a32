#include "engine/sql/TarnexSQLProgress.h"

#include "engine/storage/TarnexExcept.h"

void RaiseSQLOperationAborted() { throw ETarnexException(SQLOperationAbortedCode, "Operation aborted"); }
