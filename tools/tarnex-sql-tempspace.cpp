// tarnex-sql: .tempsize and the temporary space lines of .show.
#include "tools/tarnex-sql-tempspace.h"

#include <cctype>
#include <iostream>
#include <limits>

#include "engine/client/TarnexMainQuery.h"
#include "engine/client/TarnexMainSession.h"
#include "engine/storage/TarnexTempSpace.h"
#include "tools/tarnex-sql-shell.h"

namespace tarnex_sql {

namespace {

// The session the shell's statements run in.
TTarnexSession& ShellSession(TShell& shell) { return Sessions().GetSession(shell.Query().SessionName()); }

// A threshold of 0 or below is shown as the engine's default, as .tempsize MEMORY 0 sets it.
std::string MemoryText(int64_t threshold) {
  return threshold > 0 ? std::to_string(threshold) : std::string("default (a tenth of the free memory)");
}

}  // namespace

// Counts the leading digits, then takes the rest as the unit. A sign, a space or a fraction leaves
// either no digits or an unknown unit, so no size is returned. Example: "512M" gives 512 shifted
// by 20, which is 536870912.
std::optional<int64_t> ParseByteSize(const std::string& text) {
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  // Fifteen digits stay far below the int64 range, so stoll below cannot throw.
  if (digits == 0 || digits > 15) return std::nullopt;
  const std::string unit = text.substr(digits);
  int shift = 0;
  // Only these exact spellings count, so "Kb" or "mB" is refused.
  if (unit == "K" || unit == "k" || unit == "KB" || unit == "kb") shift = 10;
  else if (unit == "M" || unit == "m" || unit == "MB" || unit == "mb") shift = 20;
  else if (unit == "G" || unit == "g" || unit == "GB" || unit == "gb") shift = 30;
  else if (!unit.empty()) return std::nullopt;
  const int64_t number = std::stoll(text.substr(0, digits));
  // Refuses a number that the shift would overflow, checking before shifting: "999999999999999G"
  // is larger than the maximum shifted right by 30.
  if (number > (std::numeric_limits<int64_t>::max() >> shift)) return std::nullopt;
  return number << shift;
}

TDotOutcome TempSizeCommand(TShell& shell, const std::vector<std::string>& words) {
  TTarnexSession& session = ShellSession(shell);
  if (words.empty()) {
    shell.Out() << "limit " << session.TempSpaceLimit() << ", in use " << session.TempSpace().Used()
                << ", memory per temporary table " << MemoryText(session.TempSpace().MemoryThreshold()) << "\n";
    return TDotOutcome::Done;
  }
  const std::optional<int64_t> limit = ParseByteSize(words[0]);
  const std::optional<int64_t> memory = words.size() > 1 ? ParseByteSize(words[1]) : std::optional<int64_t>(0);
  // Both sizes are parsed before anything is set, so a bad MEMORY leaves the limit unchanged as
  // well. An absent MEMORY counts as valid, and the threshold is then left as it is.
  if (!limit || !memory) {
    std::cerr << "Error: sizes are bytes with an optional K, M or G, as 512M\n";
    return TDotOutcome::Failed;
  }
  session.SetTempSpaceLimit(*limit);
  if (words.size() > 1) session.TempSpace().SetMemoryThreshold(*memory);
  return TDotOutcome::Done;
}

void ShowTempSpace(TShell& shell, std::ostream& out) {
  TTarnexSession& session = ShellSession(shell);
  out << "    tempsize: " << session.TempSpaceLimit() << " (in use " << session.TempSpace().Used() << ")\n"
      << "  tempmemory: " << MemoryText(session.TempSpace().MemoryThreshold()) << "\n";
}

}  // namespace tarnex_sql
