// The program's inspection file beside SQLite in memory: the main window (headless) loads a CSV
// file of inspection records into its ten-index inspection table (loadpestfile) and writes the
// table back (sendtofile); SQLite parses the same file and inserts it into the same ten-index
// table in one transaction, then writes the CSV from a SELECT. Both written files must equal the
// file read, byte for byte. Prints the best of three runs (the two alternating) per step and the
// ratio engine / SQLite. Usage: PestFile_bench [records [engine|both [step]]]: 100000 records by
// default; "engine" leaves SQLite out; step runs only the steps whose name contains it.
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/mainformf.h"
#include "bench/PestRecordsBench.h"
#include "engine/client/TarnexMain.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

using namespace inspection_bench;

namespace {

const char* const Header = "trapnum,area,location,inspected,common,latin,count,lifestage,ecotype,notes";

// Days from 1970-01-01 to a proleptic Gregorian date, and back.
int32_t DaysFromCivil(int32_t y, int32_t m, int32_t d) {
  y -= m <= 2;
  const int32_t era = (y >= 0 ? y : y - 399) / 400;
  const int32_t yoe = y - era * 400;
  const int32_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
void CivilFromDays(int32_t z, int32_t& y, int32_t& m, int32_t& d) {
  z += 719468;
  const int32_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int32_t doe = z - era * 146097;
  const int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int32_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}
// The engine's day number of 1970-01-01.
constexpr int32_t DayOfUnixEpoch = 719163;

// M/d/yyyy of an engine day number (the en-US short date).
void AppendDate(std::string& out, int32_t day) {
  int32_t y, m, d;
  CivilFromDays(day - DayOfUnixEpoch, y, m, d);
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%d/%d/%d", m, d, y);
  out.append(text, static_cast<size_t>(n));
}
// The engine day number of M/d/yyyy text; 0 when it is not such a date.
int32_t ParseDate(const char* text, size_t size) {
  int32_t parts[3] = {0, 0, 0};
  int part = 0;
  for (size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (c == '/') {
      if (++part > 2) return 0;
    } else if (c >= '0' && c <= '9') {
      parts[part] = parts[part] * 10 + (c - '0');
    } else {
      return 0;
    }
  }
  if (part != 2 || parts[0] < 1 || parts[0] > 12 || parts[1] < 1 || parts[1] > 31) return 0;
  return DaysFromCivil(parts[2], parts[0], parts[1]) + DayOfUnixEpoch;
}

// A field as the file holds it: in double quotes when it holds a comma.
void AppendField(std::string& out, const char* text, size_t size) {
  const bool quoted = std::string_view(text, size).find(',') != std::string_view::npos;
  if (quoted) out += '"';
  out.append(text, size);
  if (quoted) out += '"';
}

// The inspection file of rows: the header, then one CRLF line per record.
std::string InspectionFile(const std::vector<TInspection>& rows) {
  std::string file = std::string(Header) + "\r\n";
  for (const TInspection& r : rows) {
    for (int c = 0; c < ColumnCount; ++c) {
      if (c > 0) file += ',';
      if (c == DateColumn) AppendDate(file, r.Day);
      else AppendField(file, r.Text[c].data(), r.Text[c].size());
    }
    file += "\r\n";
  }
  return file;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Expect(static_cast<bool>(out), "writing " + path);
}

struct TWork {
  int64_t Records;
  std::string Input;        // path of the file read
  std::string InputBytes;   // its content
  std::string EngineOutput;  // path sendtofile writes
  std::string SQLiteOutput;  // path the SQLite writer writes
  std::string StrayQuoteInput;  // the records with a never-closed quote in front of each note
};

// --- the engine: the main window's own reader and writer ---

void RunEngine(const TWork& work, TBestTimes& times) {
  firsttime = true;
  auto form = std::make_unique<Tmainform>();
  mainform = form.get();
  form->AfterConstruction();
  Expect(form->pests != nullptr && form->pests->Active() && form->pests->RecordCount() == 0,
         "the main window starts with an empty inspection table");
  TimeStep(times, "loadpestfile", [&] { Expect(form->loadpestfile(work.Input), "loadpestfile: " + form->lastfileerror()); },
           true);
  Expect(form->pests->RecordCount() == work.Records, "records after loadpestfile");
  bool written = false;
  TimeStep(times, "sendtofile", [&] {
    Expect(form->sendtofile(work.EngineOutput), "sendtofile: " + form->lastfileerror());
    written = true;
  });
  if (written) Expect(ReadFile(work.EngineOutput) == work.InputBytes, "sendtofile writes the file it read");
  // The same number of lines, each with a quote opening its notes that never closes: every
  // line must still be read once, as the record it is.
  if (!work.StrayQuoteInput.empty()) {
    form->pests->Close();
    form->pests->EmptyTable();
    form->pests->Open();
    bool loaded = false;
    TimeStep(times, "loadpestfile, stray quotes", [&] {
      form->loadpestfile(work.StrayQuoteInput);
      loaded = true;
    });
    if (loaded) Expect(form->pests->RecordCount() == work.Records, "every line with a stray quote is a record");
  }
  mainform = nullptr;
  form.reset();
}

// --- SQLite ---

#ifdef TARNEX_HAVE_SQLITE
// Reads the inspection file the way the program's tokenizer does for these values: a field in
// double quotes runs to the next quote, any other to the next comma; leading blanks dropped.
void LoadIntoSQLite(sqlite3* db, const std::string& path) {
  const std::string file = ReadFile(path);
  Expect(!file.empty(), "SQLite side reads " + path);
  Exec(db, "BEGIN");
  TStatement insert(db, "INSERT INTO inspections VALUES (?,?,?,?,?,?,?,?,?,?)");
  size_t at = file.find('\n');  // the header is skipped
  at = at == std::string::npos ? file.size() : at + 1;
  while (at < file.size()) {
    size_t end = file.find('\n', at);
    if (end == std::string::npos) end = file.size();
    size_t lineEnd = end > at && file[end - 1] == '\r' ? end - 1 : end;
    size_t p = at;
    for (int c = 0; c < ColumnCount; ++c) {
      while (p < lineEnd && (file[p] == ' ' || file[p] == '\t')) ++p;
      size_t from = p, to;
      if (p < lineEnd && file[p] == '"') {
        from = p + 1;
        to = file.find('"', from);
        if (to == std::string::npos || to > lineEnd) to = lineEnd;
        p = std::min(to + 2, lineEnd);
      } else {
        to = file.find(',', p);
        if (to == std::string::npos || to > lineEnd) to = lineEnd;
        p = std::min(to + 1, lineEnd);
      }
      if (c == DateColumn) {
        const int32_t day = ParseDate(file.data() + from, to - from);
        if (day == 0) sqlite3_bind_null(insert.Get(), c + 1);
        else sqlite3_bind_int(insert.Get(), c + 1, day);
      } else {
        sqlite3_bind_text(insert.Get(), c + 1, file.data() + from, static_cast<int>(to - from), SQLITE_STATIC);
      }
    }
    insert.Step();
    insert.Reset();
    at = end + 1;
  }
  Exec(db, "COMMIT");
}

// Writes the table in rowid order as the program's file.
void WriteFromSQLite(sqlite3* db, const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  Expect(out != nullptr, "SQLite side creates " + path);
  std::string line = std::string(Header) + "\r\n";
  std::fwrite(line.data(), 1, line.size(), out);
  TStatement select(db, "SELECT * FROM inspections ORDER BY rowid");
  while (select.Step()) {
    line.clear();
    for (int c = 0; c < ColumnCount; ++c) {
      if (c > 0) line += ',';
      if (c == DateColumn) {
        if (sqlite3_column_type(select.Get(), c) != SQLITE_NULL) AppendDate(line, sqlite3_column_int(select.Get(), c));
      } else {
        AppendField(line, reinterpret_cast<const char*>(sqlite3_column_text(select.Get(), c)),
                    static_cast<size_t>(sqlite3_column_bytes(select.Get(), c)));
      }
    }
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), out);
  }
  Expect(std::fclose(out) == 0, "SQLite side closes " + path);
}

void RunSQLite(const TWork& work, TBestTimes& times) {
  sqlite3* db = OpenInspectionDatabase();
  TimeStep(times, "loadpestfile", [&] { LoadIntoSQLite(db, work.Input); }, true);
  {
    TStatement count(db, "SELECT COUNT(*) FROM inspections");
    Expect(count.Step() && sqlite3_column_int64(count.Get(), 0) == work.Records, "SQLite records after the load");
  }
  bool written = false;
  TimeStep(times, "sendtofile", [&] {
    WriteFromSQLite(db, work.SQLiteOutput);
    written = true;
  });
  if (written) Expect(ReadFile(work.SQLiteOutput) == work.InputBytes, "the SQLite writer writes the file read");
  sqlite3_close(db);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const TBenchArguments arguments = ParseArguments(argc, argv);
  const int32_t count = arguments.Count;
  const bool withSQLite = arguments.WithSQLite;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  TApplication application(qtArgc, argv);
  DialogService().SetScripted(true);
  QTemporaryDir dir;
  Expect(dir.isValid(), "a temporary program directory");
  // The program directory is a fresh one: no data files, so the window starts empty.
  Application->SetExeName(dir.filePath(QStringLiteral("ostrelpeststandard")));
  FormatSettings() = TFormatSettings::EnUS();

  TWork work;
  work.Records = count;
  work.Input = dir.filePath(QStringLiteral("inspections.csv")).toStdString();
  work.EngineOutput = dir.filePath(QStringLiteral("engine-out.csv")).toStdString();
  work.SQLiteOutput = dir.filePath(QStringLiteral("sqlite-out.csv")).toStdString();
  work.InputBytes = InspectionFile(MakeInspections(count));
  WriteFile(work.Input, work.InputBytes);
  {
    // Each record line gets a note of its own that opens a quote and never closes it.
    std::string stray;
    std::size_t at = 0;
    bool header = true;
    while (at < work.InputBytes.size()) {
      std::size_t end = work.InputBytes.find("\r\n", at);
      if (end == std::string::npos) end = work.InputBytes.size();
      std::string line = work.InputBytes.substr(at, end - at);
      if (!header) line = line.substr(0, line.rfind(',') + 1) + "\"open note";
      header = false;
      stray += line + "\r\n";
      at = end + 2;
    }
    work.StrayQuoteInput = dir.filePath(QStringLiteral("stray-quotes.csv")).toStdString();
    WriteFile(work.StrayQuoteInput, stray);
  }

  TBestTimes engine, sqlite;
  constexpr int Runs = 3;
  for (int run = 0; run < Runs; ++run) {
    RunEngine(work, engine);
#ifdef TARNEX_HAVE_SQLITE
    if (withSQLite) RunSQLite(work, sqlite);
#endif
  }
  (void)withSQLite;
  std::printf("%d inspection records, a %zu-byte file, ten case-insensitive indexes; best of %d runs\n", count,
              work.InputBytes.size(), Runs);
  PrintTable("inspection file through the main window beside SQLite", engine, sqlite);
  return 0;
}
