// tarnex-sql: the engine's command-line SQL tool. Every script runs through one query component
// over one in-memory database that lives as long as the process.
//
//   tarnex-sql [--json] -c TEXT [-c TEXT ...]   each TEXT one script, its outcome printed
//   tarnex-sql [OPTIONS] [FILE ...]             files (or standard input when it is not a
//                                               terminal) run command by command; a failing
//                                               command is reported and the file goes on
//                                               (-bail: it ends the file)
//   tarnex-sql [OPTIONS]                        on a terminal: the interactive shell
//   tarnex-sql --test FILE                      an SQL behaviour test file (tarnex-sql-test.h)
// OPTIONS: --json, --mode MODE, --headers on|off, --init FILE and the sqlite3-style switches
// (-cmd, -header, -noheader, -csv, -json, -box, -line, -bail, -echo, --). The usage text beside this file
// (tarnex-sql.txt) describes them. Exit status: 0, 1 when any script or command failed, 2 for
// bad arguments.
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/client/TarnexMain.h"
#include "engine/client/TarnexMainQuery.h"
#include "tools/tarnex-sql-result.h"
#include "tools/tarnex-sql-shell.h"
#include "tools/tarnex-sql-test.h"

namespace {

using namespace tarnex_sql;

struct TOptions {
  bool Json = false;
  std::vector<std::string> Scripts;  // -c texts
  std::vector<std::string> Files;
  std::string TestFile;              // --test
  std::string InitFile;              // --init
  std::optional<TOutputMode> Mode;   // --mode
  std::optional<bool> Headers;       // --headers, -header, -noheader
  std::vector<std::string> Commands;  // -cmd texts, run before the files or the prompt
  bool Bail = false;                 // -bail
  bool Echo = false;                 // -echo
  bool Help = false;
  bool Version = false;
};

const char* const Usage =
    "usage: tarnex-sql [--json] -c TEXT [-c TEXT ...]\n"
    "       tarnex-sql [OPTIONS] [FILE ...]    (standard input when no file is given;\n"
    "                                          the interactive shell on a terminal)\n"
    "       tarnex-sql --test FILE\n"
    "       tarnex-sql --help | --version\n"
    "options: --json                 every command's outcome as a JSON object\n"
    "         --mode MODE            how results are shown: box column csv json line list markdown table\n"
    "         --headers on|off       column names above results\n"
    "         --init FILE            a script run before the files or the prompt\n"
    "         -cmd COMMAND           run COMMAND (SQL or a dot-command) before the files\n"
    "         -header, -noheader     column names above results, or not\n"
    "         -box -column -csv -json -line -list -markdown -table   the output mode\n"
    "         -bail                  stop at the first failing command\n"
    "         -echo                  print each command before it runs\n"
    "         --                     the end of the options: every later argument is a file\n";

void PrintUsage() { std::cerr << Usage; }

// The value of an option that takes one (false when missing or not understood).
bool ParseValueOption(const std::string& arg, const std::string& value, TOptions& options) {
  if (arg == "--mode") {
    options.Mode = ParseOutputMode(value);
    return options.Mode.has_value();
  }
  if (arg == "--headers") {
    if (value != "on" && value != "off") return false;
    options.Headers = value == "on";
    return true;
  }
  if (arg == "-c") options.Scripts.push_back(value);
  if (arg == "-cmd" || arg == "--cmd") options.Commands.push_back(value);
  if (arg == "--test") options.TestFile = value;
  if (arg == "--init") options.InitFile = value;
  return true;
}

// The switches sqlite3 users know, with one dash or two. False for another argument.
bool ParseSwitch(const std::string& arg, TOptions& options) {
  const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(2) : arg.substr(1);
  if (name == "header" || name == "noheader") {
    options.Headers = name == "header";
    return true;
  }
  if (name == "bail" || name == "echo") {
    (name == "bail" ? options.Bail : options.Echo) = true;
    return true;
  }
  if (arg.rfind("--", 0) == 0 && name == "json") return false;  // --json: outcomes as objects
  const std::optional<TOutputMode> mode = ParseOutputMode(name);
  if (!mode) return false;
  options.Mode = mode;
  return true;
}

bool TakesValue(const std::string& arg) {
  return arg == "-c" || arg == "--test" || arg == "--mode" || arg == "--headers" || arg == "--init" ||
         arg == "-cmd" || arg == "--cmd";
}

// False for arguments the tool does not take.
bool ParseArguments(int argc, char** argv, TOptions& options) {
  bool filesOnly = false;  // after "--"
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (filesOnly) {
      options.Files.push_back(arg);
    } else if (arg == "--") {
      filesOnly = true;
    } else if (arg == "--json") {
      options.Json = true;
    } else if (arg == "--help" || arg == "-h") {
      options.Help = true;
    } else if (arg == "--version") {
      options.Version = true;
    } else if (TakesValue(arg)) {
      if (i + 1 >= argc || !ParseValueOption(arg, argv[i + 1], options)) return false;
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-') {
      if (!ParseSwitch(arg, options)) return false;
    } else {
      options.Files.push_back(arg);
    }
  }
  const bool testMode = !options.TestFile.empty();
  if (testMode && (options.Json || !options.Scripts.empty() || !options.Files.empty())) return false;
  const bool shellOptions = options.Mode || options.Headers || !options.InitFile.empty() ||
                            !options.Commands.empty() || options.Bail || options.Echo;
  if (shellOptions && (testMode || !options.Scripts.empty())) return false;
  return options.Scripts.empty() || options.Files.empty();
}

void PrintError(const TOutcome& outcome, const std::string& place) {
  std::cerr << "Error" << place << ": " << ShownError(outcome) << "\n";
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

// The files in order (standard input when none is given and it is not a terminal), or the
// prompt on a terminal; --init first.
int RunShell(const TOptions& options, TTarnexQuery& query) {
  const bool interactive = options.Files.empty() && isatty(STDIN_FILENO);
  TOutputSettings output;
  output.Mode = options.Mode.value_or(interactive && isatty(STDOUT_FILENO) ? TOutputMode::Box : TOutputMode::List);
  output.Headers = options.Headers.value_or(true);
  TShell shell(query, output, options.Json);
  shell.Bail = options.Bail;
  shell.Echo = options.Echo;
  int status = 0;
  if (!options.InitFile.empty() && shell.RunFile(options.InitFile) != 0) status = 1;
  for (const std::string& command : options.Commands) {
    if (shell.QuitRequested || (status != 0 && shell.Bail)) return status;
    if (shell.RunText(command, "") != 0) status = 1;
  }
  if (shell.QuitRequested || (status != 0 && shell.Bail)) return status;
  if (interactive) return std::max(status, shell.Interactive());
  if (options.Files.empty()) return std::max(status, shell.RunStream(std::cin, "standard input"));
  for (const std::string& file : options.Files) {
    if (shell.RunFile(file) != 0) status = 1;
    if (shell.QuitRequested || (status != 0 && shell.Bail)) break;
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
  if (options.Help) {
    std::cout << Usage;
    return 0;
  }
  if (options.Version) {
    std::cout << "tarnex-sql 3.00\n";
    return 0;
  }
  try {
    TClient client;
    if (!options.TestFile.empty()) return RunTestFile(options.TestFile);
    TTarnexQuery query;
    return options.Scripts.empty() ? RunShell(options, query) : RunScripts(options, query);
  } catch (const std::exception& error) {
    std::cerr << "Error: " << error.what() << "\n";
    return 1;
  }
}
