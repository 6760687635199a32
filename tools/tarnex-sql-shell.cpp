// tarnex-sql: scripts and the prompt.
#include "tools/tarnex-sql-shell.h"

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <editline/readline.h>

#include "engine/client/TarnexMainQuery.h"
#include "tools/tarnex-sql-dot.h"
#include "tools/tarnex-sql-result.h"

namespace tarnex_sql {

namespace {

// Set by the Ctrl-C handler, cleared before each command. A signal handler reaches nothing but
// process-wide objects; this lock-free flag is the one it writes.
std::atomic<bool> Interrupted{false};

extern "C" void OnInterrupt(int) { Interrupted.store(true); }

// Ctrl-C sets the flag instead of ending the process, for as long as the shell lives.
// SA_RESTART: a write to the terminal that Ctrl-C interrupts goes on instead of failing with
// EINTR, which would put the output stream in its failed state and silently drop everything
// the shell prints afterwards (the "(output cancelled)" notice and the next results). At the
// prompt Ctrl-C is a key, not a signal (BindInterruptKey); a SIGINT sent there from elsewhere
// still ends the read, as the line editor's own handler, installed without SA_RESTART for the
// length of the read, is the one that interrupts it.
class TInterruptGuard {
public:
  TInterruptGuard() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &Previous_);
  }
  ~TInterruptGuard() { sigaction(SIGINT, &Previous_, nullptr); }
  TInterruptGuard(const TInterruptGuard&) = delete;
  TInterruptGuard& operator=(const TInterruptGuard&) = delete;

private:
  struct sigaction Previous_ {};
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// The first character of line that is not a blank.
size_t FirstNonBlank(const std::string& line) { return line.find_first_not_of(" \t\r"); }

bool IsDotLine(const std::string& line) {
  const size_t at = FirstNonBlank(line);
  return at != std::string::npos && line[at] == '.';
}

std::string WithoutLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// The history file in the user's home directory; empty when there is no home.
std::string HistoryPath() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != '\0' ? std::string(home) + "/.tarnex_sql_history" : std::string();
}

// The engine's code for a column type it does not know; its error is followed by the names it
// knows.
constexpr int32_t kUnknownFieldType = 30232;

std::string TypeNamesHint() {
  return "  the type names are: CHAR(n), VARCHAR(n), WIDECHAR(n), WIDEVARCHAR(n), SHORTINT, SMALLINT,\n"
         "  INTEGER (INT), LARGEINT (BIGINT), BYTE, WORD, CARDINAL, AUTOINC, SINGLE, DOUBLE (FLOAT, REAL,\n"
         "  DOUBLE PRECISION, NUMERIC(p,s), DECIMAL(p,s)), EXTENDED, CURRENCY (MONEY), BOOLEAN, DATE, TIME,\n"
         "  DATETIME, TIMESTAMP, BYTES(n), VARBYTES(n), BLOB, GRAPHIC, MEMO (TEXT, CLOB), FORMATTEDMEMO, WIDEMEMO";
}

}  // namespace

void TStatementScanner::Feed(const std::string& line) {
  const size_t n = line.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = line[i];
    switch (State_) {
      case TState::Single: if (c == '\'') State_ = TState::Normal; continue;
      case TState::Double: if (c == '"') State_ = TState::Normal; continue;
      case TState::Bracket: if (c == ']') State_ = TState::Normal; continue;
      case TState::Block:
        if (c == '*' && i + 1 < n && line[i + 1] == '/') {
          State_ = TState::Normal;
          ++i;
        }
        continue;
      case TState::Normal: break;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '-' && i + 1 < n && line[i + 1] == '-') return;  // the rest of the line is a comment
    if (c == '/' && i + 1 < n && line[i + 1] == '*') {
      State_ = TState::Block;
      ++i;
      continue;
    }
    if (c == ';') {
      EndsInSemicolon_ = true;
      Significant_ = false;
      continue;
    }
    EndsInSemicolon_ = false;
    Significant_ = true;
    if (c == '\'') State_ = TState::Single;
    if (c == '"') State_ = TState::Double;
    if (c == '[') State_ = TState::Bracket;
  }
}

TShell::TShell(TTarnexQuery& query, const TOutputSettings& output, bool json)
    : Query_(query), Output_(output), Json_(json) {
  Query_.SetProgress(&Progress_);
}

TShell::~TShell() { Query_.SetProgress(nullptr); }

bool TShell::TInterruptProgress::Abort() { return Interrupted.load(std::memory_order_relaxed); }

const std::atomic<bool>& TShell::Cancel() const { return Interrupted; }

void TShell::ClearCancel() { Interrupted.store(false); }

bool TShell::SetOutputFile(const std::string& path) {
  if (path.empty()) {
    Stream_.reset();
    OutputPath_.clear();
    return true;
  }
  auto file = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
  if (!*file) return false;
  Stream_ = std::move(file);
  OutputPath_ = path;
  return true;
}

int32_t TShell::TerminalWidth() const {
  if (Stream_ || !isatty(STDOUT_FILENO)) return 0;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 0;
  return size.ws_col;
}

void TShell::PrintTimer(double wall, double user, double system) {
  char line[120];
  std::snprintf(line, sizeof line, "Run Time: real %.3f user %.6f sys %.6f\n", wall, user, system);
  Out() << line;
}

bool TShell::SetOnceFile(const std::string& path) {
  auto file = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
  if (!*file) return false;
  Once_ = std::move(file);
  return true;
}

bool TShell::RunCommand(const std::string& sql, const std::string& place) {
  TOutputSettings settings = Output_;
  if (Json_) settings.Mode = TOutputMode::Json;
  if (Once_ != nullptr) {
    const std::unique_ptr<std::ofstream> once = std::move(Once_);
    return RunCommandTo(sql, settings, *once, place, Json_);
  }
  settings.Width = TerminalWidth();
  return RunCommandTo(sql, settings, Out(), place, Json_);
}

bool TShell::RunCommandTo(const std::string& sql, const TOutputSettings& settings, std::ostream& out,
                          const std::string& place, bool json) {
  Interrupted.store(false);
  rusage before{};
  if (Timer) getrusage(RUSAGE_SELF, &before);  // a system call per command only when it is shown
  const auto start = std::chrono::steady_clock::now();

  std::unique_ptr<TResultWriter> writer = MakeWriter(settings, out, &Interrupted);
  const TOutcome outcome = RunScript(Query_, sql, writer.get());
  if (json && !outcome.HasResult) WriteJson(out, outcome);
  if (outcome.Failed && !json) {
    out.flush();
    std::cerr << "Error" << place << ": " << ShownError(outcome) << "\n";
    if (outcome.Code == kUnknownFieldType) std::cerr << TypeNamesHint() << "\n";
  }
  if (!outcome.Failed) TotalChanges += outcome.Affected;
  if (Changes && !outcome.Failed && !outcome.HasResult)
    Out() << "changes: " << outcome.Affected << "   total_changes: " << TotalChanges << "\n";

  if (Timer) {
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    PrintTimer(wall.count(), Seconds(after.ru_utime) - Seconds(before.ru_utime),
               Seconds(after.ru_stime) - Seconds(before.ru_stime));
  }
  out.flush();
  Out().flush();
  return !outcome.Failed;
}

bool TShell::RunScriptCommand(const std::string& sql, const std::string& place) {
  if (Echo) {
    const size_t end = sql.find_last_not_of(" \t\r\n");
    Out() << sql.substr(0, end == std::string::npos ? 0 : end + 1) << "\n";
  }
  return RunCommand(sql, place);
}

bool TShell::RunSegment(const std::string& text, const std::string& name, int32_t firstLine) {
  bool succeeded = true;
  for (const TCommandText& command : SplitCommands(text)) {
    const int32_t line = firstLine + command.Line - 1;
    const std::string place = name.empty() ? "" : " in " + name + " near line " + std::to_string(line);
    if (RunScriptCommand(command.Text, place)) continue;
    succeeded = false;
    if (Bail) break;
  }
  return succeeded;
}

int TShell::RunText(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  return RunStream(in, name);
}

int TShell::RunStream(std::istream& in, const std::string& name) {
  TStatementScanner scanner;
  std::string pending;     // the statement read so far
  int32_t pendingLine = 1;  // the line it starts on
  int32_t line = 0;
  bool failed = false;
  std::string current;
  while (!QuitRequested && !(failed && Bail) && std::getline(in, current)) {
    if (++line == 1 && current.rfind("\xEF\xBB\xBF", 0) == 0) current.erase(0, 3);
    if (scanner.Blank() && IsDotLine(current)) {
      if (!pending.empty() && !RunSegment(pending, name, pendingLine)) failed = true;
      pending.clear();
      if (Echo) Out() << WithoutLineEnd(current) << "\n";
      if (!(failed && Bail) && RunDotCommand(*this, WithoutLineEnd(current)) == TDotOutcome::Failed) failed = true;
      pendingLine = line + 1;
      continue;
    }
    if (pending.empty()) pendingLine = line;
    pending += current;
    pending += '\n';
    scanner.Feed(current + "\n");
    if (!scanner.Complete()) continue;
    if (!RunSegment(pending, name, pendingLine)) failed = true;
    pending.clear();
    scanner.Reset();
  }
  if (!QuitRequested && !(failed && Bail) && !pending.empty() && !RunSegment(pending, name, pendingLine))
    failed = true;
  return failed ? 1 : 0;
}

int TShell::RunFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "Error: cannot open " << path << "\n";
    return 1;
  }
  return RunStream(in, path);
}

namespace {

// The prompt's history, read from the user's home directory at the start and written back at
// the end.
class THistory {
public:
  THistory() : Path_(HistoryPath()) {
    using_history();
    stifle_history(1000);
    if (!Path_.empty()) read_history(Path_.c_str());
  }
  ~THistory() {
    if (!Path_.empty()) write_history(Path_.c_str());
  }
  THistory(const THistory&) = delete;
  THistory& operator=(const THistory&) = delete;

private:
  std::string Path_;
};

// Ctrl-C while a line is being edited. The line editor reads it as a key (see
// BindInterruptKey), so it cannot race with the editor drawing its prompt: a SIGINT that came
// between the prompt and the read would set the flag and leave the read waiting for a key.
int OnInterruptKey(int, int) {
  Interrupted.store(true);
  rl_done = 1;  // the read ends with no line, as at the end of input
  return 0;
}

// While a line is edited the terminal hands Ctrl-C to the line editor as a key instead of
// raising SIGINT; outside the editor (while a command runs) Ctrl-C still raises SIGINT.
// Ctrl-Z and Ctrl-\ at the prompt are plain keys as well.
void BindInterruptKey() {
  rl_parse_and_bind("setty -d -isig");
  rl_add_defun("tarnex-interrupt", OnInterruptKey, '\x03');
}

// Whether Ctrl-C on the terminal raises SIGINT. It does while a command runs, so that the
// output can be cancelled; it does not from the moment a prompt is about to be drawn, so that
// a Ctrl-C typed at the prompt waits in the input for the line editor to read as a key (the
// editor draws the prompt before it takes over the terminal). Put back as it was at the end.
class TTerminalSignals {
public:
  TTerminalSignals() : Known_(tcgetattr(STDIN_FILENO, &Original_) == 0) {}
  ~TTerminalSignals() { Raise((Original_.c_lflag & ISIG) != 0); }
  TTerminalSignals(const TTerminalSignals&) = delete;
  TTerminalSignals& operator=(const TTerminalSignals&) = delete;

  void Raise(bool on) {
    termios now{};
    if (!Known_ || tcgetattr(STDIN_FILENO, &now) != 0) return;
    now.c_lflag = on ? (now.c_lflag | ISIG) : (now.c_lflag & ~static_cast<tcflag_t>(ISIG));
    tcsetattr(STDIN_FILENO, TCSANOW, &now);
  }

private:
  bool Known_;        // false when the input is not a terminal
  termios Original_{};
};

// One line from the prompt; false at the end of input. Ctrl-C at the prompt gives an
// interrupted empty read: interrupted is set and the answer is true.
bool ReadLine(const char* prompt, TTerminalSignals& signals, std::string& line, bool& interrupted) {
  Interrupted.store(false);
  signals.Raise(false);
  char* raw = readline(prompt);
  signals.Raise(true);
  const bool read = raw != nullptr;
  interrupted = !read && Interrupted.load();
  line = read ? raw : "";
  std::free(raw);
  return read || interrupted;
}

}  // namespace

int TShell::Interactive() {
  TInterruptGuard interrupts;
  THistory history;
  BindInterruptKey();  // after the history, which starts the line editor
  TTerminalSignals signals;
  std::cout << "tarnex-sql: enter SQL statements ending in ';', or \".help\".\n";
  TStatementScanner scanner;
  std::string pending;
  std::string line;
  bool interrupted = false;
  int status = 0;
  while (!QuitRequested && ReadLine(pending.empty() ? "tarnex> " : "   ...> ", signals, line, interrupted)) {
    if (interrupted) {  // Ctrl-C drops the statement being typed
      std::cout << "\n";
      pending.clear();
      scanner.Reset();
    } else if (pending.empty() && IsDotLine(line)) {
      add_history(line.c_str());
      status = RunDotCommand(*this, line) == TDotOutcome::Failed ? 1 : 0;
    } else if (!pending.empty() || FirstNonBlank(line) != std::string::npos) {
      pending += line + "\n";
      scanner.Feed(line + "\n");
      if (!scanner.Complete()) continue;
      add_history(WithoutLineEnd(pending).c_str());
      status = RunSegment(pending, "", 1) ? 0 : 1;
      pending.clear();
      scanner.Reset();
    }
  }
  if (!QuitRequested) std::cout << "\n";
  // A statement left open at the end (an unterminated string or comment) still runs, so that
  // the engine says what is wrong with it.
  if (!pending.empty() && !scanner.Blank()) status = RunSegment(pending, "", 1) ? 0 : 1;
  return status;
}

}  // namespace tarnex_sql
