// tarnex-sql: the runner of SQL behaviour test files.
#include "tools/tarnex-sql-test.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "engine/client/TarnexMainQuery.h"
#include "tools/tarnex-sql-result.h"

namespace tarnex_sql {

namespace {

// One block of the file, filled line by line by ParseBlocks.
struct TBlock {
  int32_t Line = 0;                    // the header's line in the file
  std::string Header;
  std::string Script;
  bool HasExpected = false;            // a "----" line was met
  std::vector<std::string> Expected;   // the lines after it
};

bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Dropping a trailing carriage return lets files with CRLF endings compare equal to the
    // newline-joined table text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return true;
}

// block is null between blocks. A blank line closes the open block, and a '#' line is skipped only
// then, so inside a block it is script or expected text. The first line of a block is its header,
// the lines up to "----" are its script, and every later line is an expected row, a second "----"
// included.
std::vector<TBlock> ParseBlocks(const std::vector<std::string>& lines) {
  std::vector<TBlock> blocks;
  TBlock* block = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty()) {
      block = nullptr;
      continue;
    }
    if (block == nullptr) {
      if (line[0] == '#') continue;
      block = &blocks.emplace_back();
      block->Line = static_cast<int32_t>(i + 1);
      block->Header = line;
    } else if (block->HasExpected) {
      block->Expected.push_back(line);
    } else if (line == "----") {
      block->HasExpected = true;
    } else {
      // Script lines are joined by newlines, with none at the end.
      block->Script += (block->Script.empty() ? "" : "\n") + line;
    }
  }
  return blocks;
}

std::string Describe(const TOutcome& outcome) {
  std::ostringstream text;
  if (outcome.Failed)
    text << "error " << (outcome.Code ? std::to_string(*outcome.Code) : std::string("null")) << " " << outcome.Error
         << "\n";
  else
    WriteTable(text, outcome);
  return text.str();
}

// The error message before its " - Native error: " part.
std::string MessageText(const std::string& error) {
  const size_t at = error.rfind(" - Native error: ");
  return at == std::string::npos ? error : error.substr(0, at);
}

bool CheckError(const TBlock& block, const TOutcome& outcome) {
  // Only called for headers that begin "error ", so skipping five characters leaves " CODE
  // MESSAGE": "error 1205 no such table" gives code "1205" and message "no such table".
  std::istringstream header(block.Header.substr(5));
  std::string code;
  header >> code;
  std::string message;
  std::getline(header, message);
  if (!message.empty() && message[0] == ' ') message.erase(0, 1);
  if (!outcome.Failed) return false;
  const std::string actualCode = outcome.Code ? std::to_string(*outcome.Code) : std::string("null");
  // An empty message matches any error text with the right code.
  return actualCode == code && (message.empty() || MessageText(outcome.Error) == message);
}

bool CheckQuery(const TBlock& block, const TOutcome& outcome) {
  if (outcome.Failed || !outcome.HasResult) return false;
  std::ostringstream table;
  // The result is rendered as WriteTable text and compared whole with the expected lines, each
  // followed by a newline.
  WriteTable(table, outcome);
  std::string expected;
  for (const std::string& line : block.Expected) expected += line + "\n";
  return table.str() == expected;
}

// Whether the block's outcome is the expected one; -1 for a malformed header.
int32_t Check(const TBlock& block, const TOutcome& outcome) {
  const std::string& h = block.Header;
  // The boolean results become 1 for a pass and 0 for a fail, which leaves negative values for
  // malformed headers.
  if (h == "statement ok") return !outcome.Failed;
  if (h.rfind("affected ", 0) == 0)
    return !outcome.Failed && !outcome.HasResult && std::to_string(outcome.Affected) == h.substr(9);
  if (h.rfind("error ", 0) == 0) return CheckError(block, outcome);
  if (h == "query") return block.HasExpected ? CheckQuery(block, outcome) : -1;
  return -1;
}

}  // namespace

int RunTestFile(const std::string& path) {
  std::vector<std::string> lines;
  if (!ReadLines(path, lines)) {
    std::cerr << path << ": cannot read the file\n";
    return 2;
  }
  // One query serves every block, so tables made by one block are seen by the later ones.
  TTarnexQuery query;
  int failures = 0, blocks = 0;
  for (const TBlock& block : ParseBlocks(lines)) {
    ++blocks;
    const TOutcome outcome = RunScript(query, block.Script);
    const int32_t verdict = Check(block, outcome);
    if (verdict == 1) continue;
    // A malformed block ends the run at once, without the summary line.
    if (verdict < 0) {
      std::cerr << path << ":" << block.Line << ": malformed block '" << block.Header << "'\n";
      return 2;
    }
    ++failures;
    std::cerr << path << ":" << block.Line << ": " << block.Header << "\n" << block.Script << "\ngot:\n"
              << Describe(outcome);
    if (block.HasExpected) {
      std::cerr << "expected:\n";
      for (const std::string& line : block.Expected) std::cerr << line << "\n";
    }
  }
  std::cout << path << ": " << blocks - failures << " of " << blocks << " blocks passed\n";
  return failures == 0 ? 0 : 1;
}

}  // namespace tarnex_sql
