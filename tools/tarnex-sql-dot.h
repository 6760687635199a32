// tarnex-sql: the shell's dot-commands (".help" lists them).
#pragma once

#include <string>

namespace tarnex_sql {

class TShell;

enum class TDotOutcome { Done, Failed };

// Runs one dot-command line (its leading '.' included) against the shell; a failure's message
// has been printed. .quit and .exit set the shell's QuitRequested.
TDotOutcome RunDotCommand(TShell& shell, const std::string& line);

}  // namespace tarnex_sql
