// tarnex-sql: the shell. It runs scripts (files, standard input, .read) command by command and,
// on a terminal, reads statements at a prompt with line editing and a history kept between runs.
// SQL commands and dot-commands (tarnex-sql-dot.h) mix: a line starting with '.' where no
// statement is pending is a dot-command.
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>

#include "engine/sql/TarnexSQLProgress.h"
#include "tools/tarnex-sql-output.h"

class TTarnexQuery;

namespace tarnex_sql {

// Where a statement stands as its lines arrive: inside a quote, a bracketed name or a block
// comment, and whether it ends in ';'. Quotes, brackets and comments are those the command
// splitter of tarnex-sql-result.h knows.
class TStatementScanner {
public:
  // Takes one line (its line break included or not).
  void Feed(const std::string& line);
  // The text so far ends in ';' outside quotes and comments.
  bool Complete() const { return State_ == TState::Normal && EndsInSemicolon_; }
  // Nothing but blanks and comments since the last ';' (or the start).
  bool Blank() const { return State_ == TState::Normal && !Significant_; }
  void Reset() { *this = TStatementScanner{}; }

private:
  enum class TState { Normal, Single, Double, Bracket, Block };
  TState State_ = TState::Normal;
  bool EndsInSemicolon_ = false;  // the last significant character was ';'
  bool Significant_ = false;      // a significant character since the last ';'
};

class TShell {
public:
  // query (not owned) runs every command; json: every command's outcome as its JSON object
  // (the --json form) instead of output by mode.
  TShell(TTarnexQuery& query, const TOutputSettings& output, bool json);
  ~TShell();
  TShell(const TShell&) = delete;
  TShell& operator=(const TShell&) = delete;

  // A script's commands in order. A failing command is reported (its message names name and
  // the line) and the script goes on, unless Bail is set: then the failure ends it. Returns 0,
  // or 1 when any command failed.
  int RunText(const std::string& text, const std::string& name);
  // The same for the lines of in, each command run as soon as its last line has been read (a
  // statement piped in is answered at once).
  int RunStream(std::istream& in, const std::string& name);
  // The file's lines through RunStream; 1 with a message for a file that cannot be read.
  int RunFile(const std::string& path);
  // The prompt until .quit, .exit or end of input (Ctrl-D). Returns 0, or 1 when the last
  // command failed.
  int Interactive();

  // One SQL command (text of one or more statements run as one script); its result printed in
  // the current mode. False after printing the error (place: " in FILE near line N" or "").
  bool RunCommand(const std::string& sql, const std::string& place);
  // The same with a result written by settings to out; json: outcomes without a result (rows
  // affected, errors) as JSON objects on out too, else errors on standard error. The timer's
  // line goes to the shell's output.
  bool RunCommandTo(const std::string& sql, const TOutputSettings& settings, std::ostream& out,
                    const std::string& place, bool json);

  // --- what the dot-commands change ---
  TTarnexQuery& Query() { return Query_; }
  TOutputSettings& Output() { return Output_; }
  std::ostream& Out() { return Stream_ ? *Stream_ : std::cout; }
  // Output to the file at path (nullptr-free: an empty path is standard output). False when the
  // file cannot be opened (output unchanged).
  bool SetOutputFile(const std::string& path);
  const std::string& OutputPath() const { return OutputPath_; }  // empty: standard output
  // The next command's result goes to the file at path (".once"); false when it cannot be
  // written.
  bool SetOnceFile(const std::string& path);
  bool Timer = false;
  bool Bail = false;       // a failing command ends the script (-bail, .bail on)
  bool Echo = false;       // each command is printed before it runs (-echo)
  bool Changes = false;    // the rows a command changed are printed after it (.changes on)
  int64_t TotalChanges = 0;  // rows changed by every command so far
  bool QuitRequested = false;
  int32_t ReadDepth = 0;  // nesting of .read
  // True once Ctrl-C was pressed; the writers stop on it.
  const std::atomic<bool>& Cancel() const;
  // Forgets an earlier Ctrl-C, before work that Cancel() stops.
  void ClearCancel();

private:
  // The commands of text, whose first line is firstLine of the script name. False when one
  // failed (with Bail, the first failure ends the segment).
  bool RunSegment(const std::string& text, const std::string& name, int32_t firstLine);
  // One command with the place its errors name.
  bool RunScriptCommand(const std::string& sql, const std::string& place);
  void PrintTimer(double wall, double user, double system);
  // The terminal's width when the output is the terminal, else 0.
  int32_t TerminalWidth() const;

  // The running statement stops (30400) once Ctrl-C was pressed.
  class TInterruptProgress : public TTarnexSQLProgress {
  public:
    bool Abort() override;
  };

  TTarnexQuery& Query_;                   // not owned
  TInterruptProgress Progress_;           // handed to Query_ for the shell's life
  TOutputSettings Output_;
  bool Json_;
  std::unique_ptr<std::ofstream> Stream_;  // owned: the .output file, nil for standard output
  std::string OutputPath_;                 // the .output file's path, empty for standard output
  std::unique_ptr<std::ofstream> Once_;    // owned: the .once file for the next command, or nil
};

}  // namespace tarnex_sql
