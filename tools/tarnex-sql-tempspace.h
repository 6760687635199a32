// tarnex-sql: the session's temporary disk space seen from the shell: .tempsize shows or sets the
// limit on spill files (and how much a temporary table keeps in memory first); .show lists it
// among the shell's settings.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tools/tarnex-sql-dot.h"

namespace tarnex_sql {

class TShell;

// A size in bytes: digits with an optional K, M or G (KB, MB, GB of 1024); none for other text.
std::optional<int64_t> ParseByteSize(const std::string& text);

// .tempsize [LIMIT [MEMORY]]: without words, prints the limit, the bytes in use and the memory
// threshold; LIMIT sets the session's temporary space limit, MEMORY the bytes each temporary
// table keeps in memory before spilling (0: the engine's default).
TDotOutcome TempSizeCommand(TShell& shell, const std::vector<std::string>& words);
// The temporary space lines of .show ("    tempsize: LIMIT (in use N)", "  tempmemory: ...").
void ShowTempSpace(TShell& shell, std::ostream& out);

}  // namespace tarnex_sql
