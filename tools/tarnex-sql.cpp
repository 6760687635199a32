// tarnex-sql: the engine's command-line SQL tool. Every script runs through one query component
// over one in-memory database that lives as long as the process.
//
//   tarnex-sql [--json] -c TEXT [-c TEXT ...]   each TEXT one script, its outcome printed
//   tarnex-sql [--json] [FILE ...]              files (or standard input when it is not a
//                                               terminal) run command by command; a failing
//                                               command ends its file, as it ends a script
//   tarnex-sql --test FILE                      an SQL behaviour test file (tarnex-sql-test.h)
// Exit status: 0, 1 when any script or command failed, 2 for bad arguments.
#include <unistd.h>

#include <clocale>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/client/TarnexMain.h"
#include "engine/client/TarnexMainQuery.h"
#include "tools/tarnex-sql-result.h"
#include "tools/tarnex-sql-test.h"

namespace {

using namespace tarnex_sql;

struct TOptions {
  bool Json = false;
  std::vector<std::string> Scripts;  // -c texts
  std::vector<std::string> Files;
  std::string TestFile;              // --test
};

void PrintUsage() {
  std::cerr << "usage: tarnex-sql [--json] -c TEXT [-c TEXT ...]\n"
               "       tarnex-sql [--json] [FILE ...]    (standard input when no file is given)\n"
               "       tarnex-sql --test FILE\n";
}

// False for arguments the tool does not take.
bool ParseArguments(int argc, char** argv, TOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--json") {
      options.Json = true;
    } else if (arg == "-c" || arg == "--test") {
      if (i + 1 >= argc) return false;
      (arg == "-c" ? options.Scripts.emplace_back() : options.TestFile) = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return false;
    } else {
      options.Files.push_back(arg);
    }
  }
  const bool testMode = !options.TestFile.empty();
  if (testMode && (options.Json || !options.Scripts.empty() || !options.Files.empty())) return false;
  return options.Scripts.empty() || options.Files.empty();
}

void PrintError(const TOutcome& outcome, const std::string& place) {
  std::cerr << "Error" << place << ": " << outcome.Error << "\n";
}

int RunScripts(const TOptions& options, TTarnexQuery& query) {
  int status = 0;
  for (const std::string& script : options.Scripts) {
    const TOutcome outcome = RunScript(query, script);
    if (outcome.Failed) status = 1;
    if (options.Json) {
      WriteJson(std::cout, outcome);
    } else if (outcome.Failed) {
      PrintError(outcome, "");
    } else {
      WriteTable(std::cout, outcome);
    }
  }
  return status;
}

// One file's commands, each printed as it runs; a failure stops that file. A UTF-8 byte order
// mark at the start is passed over.
int RunText(const std::string& text, const std::string& name, bool json, TTarnexQuery& query) {
  const bool bom = text.rfind("\xEF\xBB\xBF", 0) == 0;
  for (const TCommandText& command : SplitCommands(bom ? text.substr(3) : text)) {
    const TOutcome outcome = RunScript(query, command.Text);
    if (json) WriteJson(std::cout, outcome);
    if (outcome.Failed) {
      if (!json) PrintError(outcome, " in " + name + " near line " + std::to_string(command.Line));
      return 1;
    }
    if (!json && outcome.HasResult) WriteTable(std::cout, outcome);
  }
  return 0;
}

int RunFiles(const TOptions& options, TTarnexQuery& query) {
  if (options.Files.empty()) {
    if (isatty(STDIN_FILENO)) {
      PrintUsage();
      return 2;
    }
    const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    return RunText(text, "standard input", options.Json, query);
  }
  int status = 0;
  for (const std::string& file : options.Files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::cerr << "Error: cannot open " << file << "\n";
      status = 1;
      continue;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (RunText(text.str(), file, options.Json, query) != 0) status = 1;
  }
  return status;
}

// Starts the engine's client unit for the life of the process.
class TClient {
public:
  TClient() { TarnexClientStartup(); }
  ~TClient() { TarnexClientShutdown(); }
  TClient(const TClient&) = delete;
  TClient& operator=(const TClient&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  TOptions options;
  if (!ParseArguments(argc, argv, options)) {
    PrintUsage();
    return 2;
  }
  try {
    TClient client;
    if (!options.TestFile.empty()) return RunTestFile(options.TestFile);
    TTarnexQuery query;
    return options.Scripts.empty() ? RunFiles(options, query) : RunScripts(options, query);
  } catch (const std::exception& error) {
    std::cerr << "Error: " << error.what() << "\n";
    return 1;
  }
}
