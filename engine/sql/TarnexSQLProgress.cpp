/*
 * Defines the out-of-line raise that CheckSQLProgress calls when a progress object asks to stop.
 */
#include "engine/sql/TarnexSQLProgress.h"

#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"

void RaiseSQLOperationAborted() { throw ETarnexException(SQLOperationAbortedCode, TarnexConsts::SOperationAborted); }
