// tarnex-sql: the dot-commands.
#include "tools/tarnex-sql-dot.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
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
  // Splits on whitespace; a word that opens with ' or " runs to the matching quote, or to the end
  // of the line if that quote never closes. For example, .print "a b" c gives .print, a b and c.
  // An empty pair of quotes gives an empty word, and text right after a closing quote starts a new
  // word.
  TArgs words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"' || line[i] == '\'') {
      const char quote = line[i++];
      while (i < line.size() && line[i] != quote) word += line[i++];
      // Steps past the closing quote. After an unclosed quote, i passes the end and the outer loop
      // stops.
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
  // The match is case-sensitive. On an unknown word, value is left as it was and false is
  // returned, so each caller keeps its old setting when it reports the error.
  if (word == "on" || word == "yes" || word == "1") value = true;
  else if (word == "off" || word == "no" || word == "0") value = false;
  else return false;
  return true;
}

// MinArgs and MaxArgs bound the count of words after the command name, and RunDotCommand checks
// them before calling Run. That is why handlers index args[0] or args[1] without checking. Run
// also gets the raw line from its first '.'.
struct TCommand {
  const char* Name;
  const char* Usage;
  const char* Help;
  size_t MinArgs;
  size_t MaxArgs;
  TDotOutcome (*Run)(TShell& shell, const TArgs& args, const std::string& line);
};

// Declared ahead so Help can walk the table, which is defined after all the handlers.
extern const std::vector<TCommand> Commands;

TDotOutcome Help(TShell& shell, const TArgs&, const std::string&) {
  size_t width = 0;
  // The widest usage sets the column. For example, the 26-character .tempsize usage makes every
  // usage padded to 28 characters, so all help texts start in one column.
  for (const TCommand& command : Commands) width = std::max(width, std::string(command.Usage).size());
  for (const TCommand& command : Commands) {
    std::string usage = command.Usage;
    usage.resize(width + 2, ' ');
    shell.Out() << usage << command.Help << "\n";
  }
  return TDotOutcome::Done;
}

TDotOutcome Quit(TShell& shell, const TArgs&, const std::string&) {
  // Only raises the flag; the shell decides when to stop.
  shell.QuitRequested = true;
  return TDotOutcome::Done;
}

TDotOutcome Tables(TShell& shell, const TArgs& args, const std::string&) {
  for (const std::string& name : TableNames())
    if (args.empty() || MatchesPattern(name, args[0])) shell.Out() << name << "\n";
  return TDotOutcome::Done;
}

TDotOutcome Schema(TShell& shell, const TArgs& args, const std::string&) {
  // Named tables are printed in the order given; with none, every table of the database is
  // printed.
  const std::vector<std::string> tables = args.empty() ? TableNames() : args;
  for (const std::string& table : tables) shell.Out() << SchemaScript(table);
  return TDotOutcome::Done;
}

TDotOutcome Indexes(TShell& shell, const TArgs& args, const std::string&) {
  const std::vector<std::string> tables = args.empty() ? TableNames() : args;
  for (const std::string& table : tables)
    for (const std::string& name : IndexNames(table)) shell.Out() << name << "\n";
  return TDotOutcome::Done;
}

TDotOutcome Dump(TShell& shell, const TArgs& args, const std::string&) {
  // Clears a cancel left over from an earlier command, so a new dump does not abort at its first
  // record. WriteDump returns false once the flag is set.
  shell.ClearCancel();
  if (!WriteDump(shell.Out(), args, &shell.Cancel())) return Fail("Operation aborted");
  return TDotOutcome::Done;
}

TDotOutcome Read(TShell& shell, const TArgs& args, const std::string&) {
  // The cap stops a file that reads itself, directly or through others, from recursing without
  // end.
  constexpr int32_t kDeepestRead = 16;
  if (shell.ReadDepth >= kDeepestRead) return Fail(".read nested more than 16 deep");
  ++shell.ReadDepth;
  const int status = shell.RunFile(args[0]);
  --shell.ReadDepth;
  // RunFile reports success as 0.
  return status == 0 ? TDotOutcome::Done : TDotOutcome::Failed;
}

TDotOutcome Import(TShell& shell, const TArgs& args, const std::string&) {
  // args[0] is the CSV file and args[1] the table.
  const TImportReport report = ImportCsv(shell.Query(), args[0], args[1]);
  // The report is for the person at the shell, not part of the results: it never goes into an
  // .output file.
  std::cout << (report.Created ? "created " + args[1] + "; " : std::string()) << report.Read << " rows read, "
            << report.Imported << " imported, " << report.Refused << " refused\n";
  for (const std::string& problem : report.Problems) std::cerr << "  " << problem << "\n";
  return TDotOutcome::Done;
}

// Letters, digits, _ and $ only; Export uses this to tell a bare table name from a query.
bool IsName(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') return false;
  return true;
}

// .export TABLE|QUERY FILE: the last word is the file, the text before it a table or a query,
// written as it is or in quotes.
TDotOutcome Export(TShell& shell, const TArgs& args, const std::string& line) {
  // The file is always the last word.
  const std::string& file = args.back();
  std::string source;
  if (args.size() == 2) {
    source = args[0];  // one word, or one quoted text with its quotes taken off
  } else {
    // With more than two words, the source is cut from the raw line, so a query keeps its spacing
    // and quotes. The text starts after the command name, is cut at the last occurrence of the
    // file name, and has trailing blanks and quotes trimmed. For example, .export select a from t
    // out.csv gives select a from t.
    source = line.substr(line.find_first_of(" \t"));
    source = source.substr(0, source.rfind(file));
    while (!source.empty() && (std::isspace(static_cast<unsigned char>(source.back())) || source.back() == '"' ||
                               source.back() == '\''))
      source.pop_back();
    source.erase(0, source.find_first_not_of(" \t"));
  }
  // A bare name t becomes SELECT * FROM "t"; anything else is run as SQL as it stands.
  const std::string sql = IsName(source) ? "SELECT * FROM \"" + source + "\"" : source;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return Fail("cannot write " + file);
  // Fixed CSV settings with headers and NULL as an empty field, independent of the shell's current
  // mode.
  TOutputSettings csv;
  csv.Mode = TOutputMode::Csv;
  csv.Headers = true;
  csv.NullValue = "";
  // A failing query returns Failed here without the "cannot write" message.
  if (!shell.RunCommandTo(sql, csv, out, "", false)) return TDotOutcome::Failed;
  // Closing flushes the file, so the check after it also catches a write that fails on flush.
  out.close();
  return out ? TDotOutcome::Done : Fail("cannot write " + file);
}

TDotOutcome Timer(TShell& shell, const TArgs& args, const std::string&) {
  // On a bad word the setting stays as it was.
  if (!ParseSwitch(args[0], shell.Timer)) return Fail("say .timer on or .timer off");
  return TDotOutcome::Done;
}

TDotOutcome Headers(TShell& shell, const TArgs& args, const std::string&) {
  if (!ParseSwitch(args[0], shell.Output().Headers)) return Fail("say .headers on or .headers off");
  return TDotOutcome::Done;
}

TDotOutcome Mode(TShell& shell, const TArgs& args, const std::string&) {
  // With no argument the mode is only reported, not changed.
  if (args.empty()) {
    shell.Out() << "current output mode: " << OutputModeName(shell.Output().Mode) << "\n";
    return TDotOutcome::Done;
  }
  const std::optional<TOutputMode> mode = ParseOutputMode(args[0]);
  if (!mode)
    return Fail("unknown mode \"" + args[0] + "\"; the modes are box, column, csv, json, line, list, markdown, table");
  shell.Output().Mode = *mode;
  return TDotOutcome::Done;
}

TDotOutcome NullValue(TShell& shell, const TArgs& args, const std::string&) {
  shell.Output().NullValue = args[0];
  return TDotOutcome::Done;
}

TDotOutcome Output(TShell& shell, const TArgs& args, const std::string&) {
  // No argument or the word stdout becomes an empty path, which .show prints as stdout.
  const std::string path = args.empty() || args[0] == "stdout" ? std::string() : args[0];
  if (!shell.SetOutputFile(path)) return Fail("cannot write " + path);
  return TDotOutcome::Done;
}

TDotOutcome BailCommand(TShell& shell, const TArgs& args, const std::string&) {
  if (!ParseSwitch(args[0], shell.Bail)) return Fail("say .bail on or .bail off");
  return TDotOutcome::Done;
}

TDotOutcome ChangesCommand(TShell& shell, const TArgs& args, const std::string&) {
  if (!ParseSwitch(args[0], shell.Changes)) return Fail("say .changes on or .changes off");
  return TDotOutcome::Done;
}

TDotOutcome Once(TShell& shell, const TArgs& args, const std::string&) {
  if (!shell.SetOnceFile(args[0])) return Fail("cannot write " + args[0]);
  return TDotOutcome::Done;
}

TDotOutcome Print(TShell& shell, const TArgs& args, const std::string&) {
  // Words are joined by single blanks, so runs of blanks between unquoted words collapse. Quoting
  // keeps them.
  for (size_t i = 0; i < args.size(); ++i) shell.Out() << (i ? " " : "") << args[i];
  shell.Out() << "\n";
  return TDotOutcome::Done;
}

// A separator as typed, with the escapes \t, \n, \r and \\ read.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

// The reverse of Unescaped, so .show prints a tab separator as \t, the way it would be typed.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

TDotOutcome Separator(TShell& shell, const TArgs& args, const std::string&) {
  shell.Output().ColumnSeparator = Unescaped(args[0]);
  // The row separator changes only when a second word is given.
  if (args.size() > 1) shell.Output().RowSeparator = Unescaped(args[1]);
  return TDotOutcome::Done;
}

TDotOutcome Width(TShell& shell, const TArgs& args, const std::string&) {
  // No arguments store an empty list, which clears every width.
  std::vector<int32_t> widths;
  for (const std::string& word : args) {
    char* end = nullptr;
    const long width = std::strtol(word.c_str(), &end, 10);
    // Each word must be a whole base-10 number from 0 to 100000; 12abc fails because end stops at
    // 'a'. One bad word rejects them all and leaves the old widths in place.
    if (word.empty() || *end != '\0' || width < 0 || width > 100000) return Fail("usage: .width [N ...]");
    widths.push_back(static_cast<int32_t>(width));
  }
  shell.Output().Widths = widths;
  return TDotOutcome::Done;
}

TDotOutcome Show(TShell& shell, const TArgs&, const std::string&) {
  const TOutputSettings& output = shell.Output();
  const auto onOff = [](bool on) { return on ? "on" : "off"; };
  std::string widths;
  // Widths are joined by single blanks; the line is empty when none are set.
  for (int32_t width : output.Widths) widths += (widths.empty() ? "" : " ") + std::to_string(width);
  std::ostream& out = shell.Out();
  out << "        echo: " << onOff(shell.Echo) << "\n"
      << "        bail: " << onOff(shell.Bail) << "\n"
      << "     headers: " << onOff(output.Headers) << "\n"
      << "        mode: " << OutputModeName(output.Mode) << "\n"
      << "   nullvalue: \"" << output.NullValue.value_or("") << "\"\n"
      << "      output: " << (shell.OutputPath().empty() ? "stdout" : shell.OutputPath()) << "\n"
      << "colseparator: \"" << Escaped(output.ColumnSeparator) << "\"\n"
      << "rowseparator: \"" << Escaped(output.RowSeparator) << "\"\n"
      << "     changes: " << onOff(shell.Changes) << "\n"
      << "       timer: " << onOff(shell.Timer) << "\n"
      << "       width: " << widths << "\n";
  // Adds the temporary-space lines after the output settings.
  ShowTempSpace(shell, out);
  return TDotOutcome::Done;
}

// Lookup is by exact, case-sensitive name. .help prints in this order, and MaxArgs values of 64 or
// 4096 just cap long argument lists.
const std::vector<TCommand> Commands = {
    {".bail", ".bail on|off", "stop a script at its first failing command", 1, 1, BailCommand},
    {".changes", ".changes on|off", "print the rows each command changed", 1, 1, ChangesCommand},
    {".dump", ".dump [TABLE ...]", "a script that rebuilds the tables and their data", 0, 64, Dump},
    {".exit", ".exit", "leave the shell", 0, 0, Quit},
    {".export", ".export TABLE|QUERY FILE", "write a table or a query's result to FILE as CSV", 2, 4096, Export},
    {".headers", ".headers on|off", "column names above results", 1, 1, Headers},
    {".help", ".help", "this list", 0, 0, Help},
    {".import", ".import FILE TABLE", "append CSV records (header row first), creating TABLE", 2, 2, Import},
    {".indexes", ".indexes [TABLE ...]", "the indexes of the tables (all when none is named)", 0, 64, Indexes},
    {".mode", ".mode MODE", "how results are shown: box column csv json line list markdown table", 0, 1, Mode},
    {".nullvalue", ".nullvalue TEXT", "the text shown for NULL", 1, 1, NullValue},
    {".once", ".once FILE", "send the next command's result to FILE", 1, 1, Once},
    {".output", ".output [FILE|stdout]", "send results to FILE, or back to standard output", 0, 1, Output},
    {".print", ".print TEXT ...", "print the words of TEXT", 0, 4096, Print},
    {".quit", ".quit", "leave the shell", 0, 0, Quit},
    {".read", ".read FILE", "run the statements and dot-commands of FILE", 1, 1, Read},
    {".schema", ".schema [TABLE ...]", "the SQL that creates the tables, as .dump writes it", 0, 64, Schema},
    {".separator", ".separator COL [ROW]", "the separators of list mode (\\t, \\n, \\r read as such)", 1, 2, Separator},
    {".show", ".show", "the current settings", 0, 0, Show},
    {".tables", ".tables [PATTERN]", "the tables, or those matching PATTERN (% and _)", 0, 1, Tables},
    {".tempsize", ".tempsize [LIMIT [MEMORY]]", "show or set the temporary disk space limit (bytes, K, M, G)", 0, 2,
     [](TShell& shell, const TArgs& args, const std::string&) { return TempSizeCommand(shell, args); }},
    {".timer", ".timer on|off", "wall and CPU time of each command", 1, 1, Timer},
    {".width", ".width [N ...]", "the widths of the columns in the aligned modes (0: measured)", 0, 4096, Width},
};

}  // namespace

TDotOutcome RunDotCommand(TShell& shell, const std::string& line) {
  // The text starts at the first '.', so leading blanks are dropped. This text is also what Export
  // reads its source from.
  const std::string text = line.substr(line.find('.'));
  TArgs words = Words(text);
  // A line with only "." gets the name ".", which matches no command and is reported as unknown.
  const std::string name = words.empty() ? std::string(".") : words.front();
  if (!words.empty()) words.erase(words.begin());
  for (const TCommand& command : Commands) {
    if (name != command.Name) continue;
    // The argument count is checked here, before Run, for every command.
    if (words.size() < command.MinArgs || words.size() > command.MaxArgs)
      return Fail("usage: " + std::string(command.Usage));
    try {
      return command.Run(shell, words, text);
    } catch (const std::exception& error) {
      // Messages of std::exception are taken as Windows-1252, the engine's text, and converted to
      // UTF-8 for the terminal.
      return Fail(Cp1252ToUtf8(error.what()));
    }
  }
  return Fail("unknown command \"" + name + "\"; \".help\" lists the commands");
}

}  // namespace tarnex_sql
