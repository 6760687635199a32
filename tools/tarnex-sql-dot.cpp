// tarnex-sql: the dot-commands.
#include "tools/tarnex-sql-dot.h"

#include <cctype>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "tools/tarnex-sql-csv.h"
#include "tools/tarnex-sql-dump.h"
#include "tools/tarnex-sql-shell.h"
#include "tools/tarnex-sql-tempspace.h"

namespace tarnex_sql {

namespace {

using TArgs = std::vector<std::string>;

// The words of a dot-command line: blanks separate them, single or double quotes group them.
TArgs Words(const std::string& line) {
  TArgs words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"' || line[i] == '\'') {
      const char quote = line[i++];
      while (i < line.size() && line[i] != quote) word += line[i++];
      ++i;
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

TDotOutcome Fail(const std::string& message) {
  std::cerr << "Error: " << message << "\n";
  return TDotOutcome::Failed;
}

// "on"/"off" (also yes/no, 1/0).
bool ParseSwitch(const std::string& word, bool& value) {
  if (word == "on" || word == "yes" || word == "1") value = true;
  else if (word == "off" || word == "no" || word == "0") value = false;
  else return false;
  return true;
}

struct TCommand {
  const char* Name;
  const char* Usage;
  const char* Help;
  size_t MinArgs;
  size_t MaxArgs;
  TDotOutcome (*Run)(TShell& shell, const TArgs& args, const std::string& line);
};

extern const std::vector<TCommand> Commands;

TDotOutcome Help(TShell& shell, const TArgs&, const std::string&) {
  for (const TCommand& command : Commands) {
    std::string usage = command.Usage;
    usage.resize(std::max<size_t>(usage.size(), 26), ' ');
    shell.Out() << usage << command.Help << "\n";
  }
  return TDotOutcome::Done;
}

TDotOutcome Quit(TShell& shell, const TArgs&, const std::string&) {
  shell.QuitRequested = true;
  return TDotOutcome::Done;
}

TDotOutcome Tables(TShell& shell, const TArgs& args, const std::string&) {
  for (const std::string& name : TableNames())
    if (args.empty() || MatchesPattern(name, args[0])) shell.Out() << name << "\n";
  return TDotOutcome::Done;
}

TDotOutcome Schema(TShell& shell, const TArgs& args, const std::string&) {
  const std::vector<std::string> tables = args.empty() ? TableNames() : args;
  for (const std::string& table : tables) shell.Out() << TableScript(table, false);
  return TDotOutcome::Done;
}

TDotOutcome Indexes(TShell& shell, const TArgs& args, const std::string&) {
  for (const std::string& name : IndexNames(args[0])) shell.Out() << name << "\n";
  return TDotOutcome::Done;
}

TDotOutcome Dump(TShell& shell, const TArgs& args, const std::string&) {
  WriteDump(shell.Out(), args);
  return TDotOutcome::Done;
}

TDotOutcome Read(TShell& shell, const TArgs& args, const std::string&) {
  constexpr int32_t kDeepestRead = 16;
  if (shell.ReadDepth >= kDeepestRead) return Fail(".read nested more than 16 deep");
  ++shell.ReadDepth;
  const int status = shell.RunFile(args[0]);
  --shell.ReadDepth;
  return status == 0 ? TDotOutcome::Done : TDotOutcome::Failed;
}

TDotOutcome Import(TShell& shell, const TArgs& args, const std::string&) {
  const TImportReport report = ImportCsv(shell.Query(), args[0], args[1]);
  shell.Out() << (report.Created ? "created " + args[1] + "; " : std::string()) << report.Read << " rows read, "
              << report.Imported << " imported, " << report.Refused << " refused\n";
  for (const std::string& problem : report.Problems) std::cerr << "  " << problem << "\n";
  return TDotOutcome::Done;
}

bool IsName(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') return false;
  return true;
}

// .export TABLE|QUERY FILE: the last word is the file, the text before it a table or a query.
TDotOutcome Export(TShell& shell, const TArgs& args, const std::string& line) {
  const std::string& file = args.back();
  std::string source = line.substr(line.find_first_of(" \t"));
  source = source.substr(0, source.rfind(file));
  while (!source.empty() && (std::isspace(static_cast<unsigned char>(source.back())) || source.back() == '"' ||
                             source.back() == '\''))
    source.pop_back();
  source.erase(0, source.find_first_not_of(" \t"));
  const std::string sql = IsName(source) ? "SELECT * FROM \"" + source + "\"" : source;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return Fail("cannot write " + file);
  TOutputSettings csv;
  csv.Mode = TOutputMode::Csv;
  csv.Headers = true;
  csv.NullValue = "";
  if (!shell.RunCommandTo(sql, csv, out, "", false)) return TDotOutcome::Failed;
  out.close();
  return out ? TDotOutcome::Done : Fail("cannot write " + file);
}

TDotOutcome Timer(TShell& shell, const TArgs& args, const std::string&) {
  if (!ParseSwitch(args[0], shell.Timer)) return Fail("say .timer on or .timer off");
  return TDotOutcome::Done;
}

TDotOutcome Headers(TShell& shell, const TArgs& args, const std::string&) {
  if (!ParseSwitch(args[0], shell.Output().Headers)) return Fail("say .headers on or .headers off");
  return TDotOutcome::Done;
}

TDotOutcome Mode(TShell& shell, const TArgs& args, const std::string&) {
  if (args.empty()) {
    shell.Out() << "current output mode: " << OutputModeName(shell.Output().Mode) << "\n";
    return TDotOutcome::Done;
  }
  const std::optional<TOutputMode> mode = ParseOutputMode(args[0]);
  if (!mode) return Fail("unknown mode \"" + args[0] + "\"; the modes are box, csv, json, line, list");
  shell.Output().Mode = *mode;
  return TDotOutcome::Done;
}

TDotOutcome NullValue(TShell& shell, const TArgs& args, const std::string&) {
  shell.Output().NullValue = args[0];
  return TDotOutcome::Done;
}

TDotOutcome Output(TShell& shell, const TArgs& args, const std::string&) {
  const std::string path = args.empty() || args[0] == "stdout" ? std::string() : args[0];
  if (!shell.SetOutputFile(path)) return Fail("cannot write " + path);
  return TDotOutcome::Done;
}

const std::vector<TCommand> Commands = {
    {".dump", ".dump [TABLE ...]", "a script that rebuilds the tables and their data", 0, 64, Dump},
    {".exit", ".exit", "leave the shell", 0, 0, Quit},
    {".export", ".export TABLE|QUERY FILE", "write a table or a query's result to FILE as CSV", 2, 4096, Export},
    {".headers", ".headers on|off", "column names above results", 1, 1, Headers},
    {".help", ".help", "this list", 0, 0, Help},
    {".import", ".import FILE TABLE", "append CSV records (header row first), creating TABLE", 2, 2, Import},
    {".indexes", ".indexes TABLE", "the indexes of TABLE", 1, 1, Indexes},
    {".mode", ".mode box|csv|json|line|list", "how results are shown", 0, 1, Mode},
    {".nullvalue", ".nullvalue TEXT", "the text shown for NULL", 1, 1, NullValue},
    {".output", ".output [FILE|stdout]", "send results to FILE, or back to standard output", 0, 1, Output},
    {".quit", ".quit", "leave the shell", 0, 0, Quit},
    {".read", ".read FILE", "run the statements and dot-commands of FILE", 1, 1, Read},
    {".schema", ".schema [TABLE ...]", "the SQL that creates the tables and their indexes", 0, 64, Schema},
    {".show", ".show", "the current settings", 0, 0, [](TShell& shell, const TArgs&, const std::string&) { return ShowCommand(shell); }},
    {".tables", ".tables [PATTERN]", "the tables, or those matching PATTERN (% and _)", 0, 1, Tables},
    {".tempsize", ".tempsize [LIMIT [MEMORY]]", "show or set the temporary disk space limit (bytes, K, M, G)", 0, 2,
     [](TShell& shell, const TArgs& args, const std::string&) { return TempSizeCommand(shell, args); }},
    {".timer", ".timer on|off", "wall and CPU time of each command", 1, 1, Timer},
};

}  // namespace

TDotOutcome RunDotCommand(TShell& shell, const std::string& line) {
  const std::string text = line.substr(line.find('.'));
  TArgs words = Words(text);
  const std::string name = words.empty() ? std::string(".") : words.front();
  if (!words.empty()) words.erase(words.begin());
  for (const TCommand& command : Commands) {
    if (name != command.Name) continue;
    if (words.size() < command.MinArgs || words.size() > command.MaxArgs)
      return Fail("usage: " + std::string(command.Usage));
    try {
      return command.Run(shell, words, text);
    } catch (const std::exception& error) {
      return Fail(Cp1252ToUtf8(error.what()));
    }
  }
  return Fail("unknown command \"" + name + "\"; \".help\" lists the commands");
}

}  // namespace tarnex_sql
