// The SQL processor over an arbitrary script, run whole against the in-memory database: every
// statement runs or is refused with an engine error, which ends the script. The result of the
// last statement is read to its end. Each input starts from an empty "MEMORY" and must leave
// "TEMP" empty once its processor is gone (no result table outlives its statement).
//
// Bounds, so that a slow or greedy script is refused rather than a hang: the script is at most
// MaxScript bytes, the whole input may read, join, group or copy at most RowBudget rows (the
// processor's progress object stops it with 30400), and the engine's memory manager refuses
// blocks beyond MemoryLimit (30004).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/access/TarnexLocalEngine.h"
#include "engine/access/TarnexVariant.h"
#include "engine/client/TarnexMain.h"
#include "engine/sql/TarnexSQLProcessor.h"
#include "engine/sql/TarnexSQLProgress.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexMemory.h"
#include "fuzz/FuzzTarget.h"
#include "platform/rtl/FormatSettings.h"

namespace {

constexpr size_t MaxScript = 4096;
constexpr int64_t RowBudget = 20000;
constexpr int64_t MemoryLimit = int64_t{256} << 20;

// Stops the input's statements once they have visited RowBudget rows between them.
class TRowBudget : public TTarnexSQLProgress {
public:
  bool Abort() override { return ++Rows_ > RowBudget; }

private:
  int64_t Rows_ = 0;
};

// The names of the tables database `name` holds.
std::vector<std::string> TableNames(const std::string& name) {
  TTarnexLocalSession session;
  session.DatabaseName = name;
  session.SetConnected(true);
  std::vector<std::string> names;
  session.GetTableNames(names);
  return names;
}

// Drops every table of "MEMORY", whatever refers to it.
void EmptyMemoryDatabase() {
  for (const std::string& name : TableNames("MEMORY")) {
    TTarnexTable table;
    table.SetTableName(name);
    table.DeleteTable(true);
  }
}

// Reads every row and column of the result, as a caller showing it would.
void ReadResult(TTarnexLocalCursor& cursor) {
  TTarnexVariant value;
  const int32_t columns = cursor.VisibleFieldDefs->Count();
  cursor.SetBOF();
  while (cursor.GetRecord(TNavigationDirection::Next) == TNavigationResult::Found) {
    for (int32_t i = 0; i < columns; ++i) {
      cursor.GetFieldValue(value, i, false, false);
      try {
        if (!value.IsNull()) (void)value.AsString();
      } catch (const ETarnexException&) {
        // a value without a text form (a byte column) is refused, as the caller would be
      }
    }
  }
}

// Runs the script; an engine error (or another error of the platform's kind) ends it.
void RunScript(const std::string& script) {
  TRowBudget budget;
  TTarnexLocalSQLProcessor processor;
  processor.SetProgress(&budget);
  processor.SetSQLText(script);
  TTarnexSQLParam* param = processor.Params().AddParam();
  param->Name = "p1";
  param->SetAsInteger(42);
  try {
    if (TTarnexLocalCursor* result = processor.Execute()) ReadResult(*result);
  } catch (const Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > MaxScript) return 0;
  // Settings of the whole run, made once.
  static const bool settingsMade = [] {
    FormatSettings() = TFormatSettings::EnUS();
    MemoryManager().SetMemoryLimit(MemoryLimit);
    return true;
  }();
  (void)settingsMade;
  const std::string script(reinterpret_cast<const char*>(data), size);
  RunScript(script);
  FuzzCheck(TableNames("TEMP").empty());
  EmptyMemoryDatabase();
  return 0;
}
