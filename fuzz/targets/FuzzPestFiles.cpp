// The readers of the program's data files over arbitrary file content. The input's first byte
// chooses what reads the rest: bits 0-1 the reader (0 the inspection file, 1 the pest list file,
// 2 the eco type file, 3 the record reader and tokenizer alone, with 1 to 12 fields a record as
// the second byte says), bit 2 a write and a read back of what the reader stored. The rest is
// the file's bytes, written to one file in a directory of this process's own.
//
// What must hold: the text lines the readers see are the decoded file split at its line ends
// (the same from the file as from its bytes); the record reader always moves on and the
// tokenizer always shortens what it consumes; every field it yields comes back from what the
// field writer makes of it; no reader lets an error out; the inspection reader answers true
// exactly when it says no error, stores one record for each record of the file (each text field
// as the file has it, cut to the field's size), never more than the file's non-blank lines, and
// reports each one as it reads it; the pest list reader stores likewise; the eco types are the
// non-blank lines after the header; and what a reader stored is written by its writer and read
// back as it was, unless the file's format cannot carry it (see RoundTripLoses).
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/pestfiles.h"
#include "app/pestfilesText.h"
#include "app/worktables.h"
#include "engine/client/TarnexMain.h"
#include "fuzz/FuzzTarget.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/FormatSettings.h"

namespace {

using TRecords = std::vector<std::vector<std::string>>;

// A directory of this process's own, made on the first input under $TMPDIR, else under
// /dev/shm where there is one (in memory: the writers' fsync and the rewriting of one file for
// every input cost no disk), else under /tmp. Its files and itself are removed when the process
// ends.
class TScratchDir {
public:
  TScratchDir() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "";
    struct stat shm {};
    if (base.empty()) base = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/fuzzpestfiles.XXXXXX";
    FuzzCheck(::mkdtemp(pattern.data()) != nullptr);
    Dir_ = pattern;
  }
  ~TScratchDir() {
    for (const char* name : Names) ::unlink(Path(name).c_str());
    ::rmdir(Dir_.c_str());
  }
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;

  std::string Path(const char* name) const { return Dir_ + "/" + name; }
  // The file `name` := bytes.
  void Put(const char* name, std::string_view bytes) const {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    FuzzCheck(!out.fail());
  }
  std::string Get(const char* name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static constexpr const char* Input = "in.csv";     // the input's bytes
  static constexpr const char* Written = "out.csv";  // what a writer wrote
  static constexpr std::array<const char*, 2> Names = {Input, Written};

private:
  std::string Dir_;
};

// A working table on "MEMORY" with the fields and indexes the program gives it, created on the
// first input; Empty() takes out every record before the next one.
class TWorkTable : public TTarnexTable {
public:
  template <std::size_t N>
  TWorkTable(const char* tableName, const std::array<TWorkField, N>& fields, std::vector<const char*> indexed) {
    SetTableName(tableName);
    defineworkfields(*this, fields);
    IndexDefs().Clear();
    for (const char* name : indexed) defineworkindex(*this, name);
    if (Exists()) DeleteTable();
    CreateTable();
    Open();
  }
  ~TWorkTable() override {
    try {
      Close();
      DeleteTable();
    } catch (const std::exception&) {
    }
  }
  void Empty() {
    Close();
    EmptyTable();
    Open();
  }
  // Every record in natural order, each field as text.
  TRecords Rows() {
    TRecords rows;
    for (First(); !Eof(); Next()) {
      std::vector<std::string> row;
      for (int32_t i = 0; i < FieldCount(); ++i) row.push_back(Fields()[i].AsString());
      rows.push_back(std::move(row));
    }
    return rows;
  }
};

class TCountedProgress : public TPestFileProgress {
public:
  void reading() override { ++Reads; }
  int32_t Reads = 0;
};

// The tables of the run: what a reader fills and what the read-back fills. The readers' tables
// keep a few of the indexes the program gives them (a date, a short and the longest text, the
// pest list's eco type, cut to a shorter size): each index costs every stored record a key.
struct TTables {
  TWorkTable Pests{"fuzzpests", pestsfields, {"inspected", "common", "notes"}};
  TWorkTable PestsBack{"fuzzpestsback", pestsfields, {}};
  TWorkTable PestList{"fuzzpestlist", pestlistfields, {"common", "ecotype"}};
  TWorkTable PestListBack{"fuzzpestlistback", pestlistfields, {}};
};

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool IsBlankText(std::string_view text) {
  for (const char c : text)
    if (!IsBlank(c)) return false;
  return true;
}

// The lines after the header that hold more than blanks.
int32_t NonBlankLines(const TTextFileLines& lines) {
  int32_t count = 0;
  for (int32_t i = 1; i < lines.Count(); ++i)
    if (!IsBlankText(lines.Line(i))) ++count;
  return count;
}

// The lines as loaded from `bytes`, checked against the decoded text and against the same bytes
// read from `path`.
void CheckLines(const TTextFileLines& lines, std::string_view bytes, const std::string& path) {
  std::string joined;
  bool cut = false;
  for (int32_t i = 0; i < lines.Count(); ++i) {
    const std::string& text = lines.Line(i);
    const std::string& ending = lines.Ending(i);
    FuzzCheck(text.size() <= MaxTextLineLength);
    FuzzCheck(text.find('\n') == std::string::npos);
    FuzzCheck(ending == "\r\n" || ending == "\n" || (ending.empty() && i + 1 == lines.Count()));
    FuzzCheck(ending != "\n" || text.empty() || text.back() != '\r');
    cut = cut || text.size() == MaxTextLineLength;
    joined += text;
    joined += ending;
  }
  if (!cut) FuzzCheck(joined == DecodeTextFile(bytes));
  TTextFileLines fromFile;
  FuzzCheck(fromFile.Load(path));
  FuzzCheck(fromFile.Count() == lines.Count());
  for (int32_t i = 0; i < lines.Count(); ++i) {
    FuzzCheck(fromFile.Line(i) == lines.Line(i));
    FuzzCheck(fromFile.Ending(i) == lines.Ending(i));
  }
}

// `fieldcount` fields off curline; each call takes at least one character of a non-empty line.
std::vector<std::string> ParseFields(TPestFiles& files, int32_t fieldcount) {
  std::vector<std::string> fields(static_cast<std::size_t>(fieldcount));
  for (std::string& field : fields) {
    const std::size_t before = files.curline.size();
    files.parseit(field);
    FuzzCheck(before == 0 ? files.curline.empty() : files.curline.size() < before);
    FuzzCheck(field.size() <= before);
  }
  return fields;
}

// A record's fields written as the writer writes them and read back.
void CheckFieldsComeBack(const std::vector<std::string>& fields) {
  TPestFiles files;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) files.curline += ',';
    TPestFiles::appendcsv(files.curline, fields[i], i + 1 == fields.size());
  }
  for (const std::string& field : fields) FuzzCheck(files.parseit() == field);
  FuzzCheck(files.curline.empty());
}

// The records of `lines` after the header as the readers take them, `fieldcount` fields each.
TRecords ReadRecords(const TTextFileLines& lines, int32_t fieldcount) {
  TPestFiles files;
  TRecords records;
  int32_t lineno = 1;
  while (true) {
    const int32_t before = lineno;
    if (!files.readcsvrecord(lines, lineno, fieldcount)) {
      FuzzCheck(lineno >= lines.Count());
      break;
    }
    FuzzCheck(lineno > before && lineno <= lines.Count());
    FuzzCheck(!IsBlankText(files.curline));
    records.push_back(ParseFields(files, fieldcount));
    CheckFieldsComeBack(records.back());
  }
  FuzzCheck(static_cast<int32_t>(records.size()) <= NonBlankLines(lines));
  return records;
}

// Whether a record line as the writer writes it holds a line, after its first, with a whole
// record's separators inside a quoted field: the record reader takes such a line as a record of
// its own.
bool HasRecordInsideField(std::string_view line, std::size_t fieldcount) {
  bool quoted = false, continuation = false;
  std::size_t commas = 0;  // commas inside the quoted field on this line
  char previous = ',';
  for (const char c : line) {
    if (c == '\n') {
      continuation = true;
      commas = 0;
    } else if (c == '"') {
      quoted = !quoted;
      if (quoted && previous == ',') commas = 0;  // a field opens (not a doubled quote)
    } else if (c == ',' && quoted && continuation && ++commas + 1 >= fieldcount) {
      return true;
    }
    previous = c;
  }
  return false;
}

// Whether the records of a data file (fields in file order) cannot come back as they are from
// the file the writer makes of them: a record line longer than a line is read, a line break in a
// field followed by a whole record's separators (HasRecordInsideField), or a file that reads as
// UTF-8 (the writer writes Windows-1252 as it is).
bool RoundTripLoses(const TRecords& records, std::size_t fieldcount, const std::string& written) {
  std::string line;
  for (const std::vector<std::string>& record : records) {
    line.clear();
    for (std::size_t i = 0; i < record.size(); ++i) {
      if (i > 0) line += ',';
      TPestFiles::appendcsv(line, record[i], i + 1 == record.size());
    }
    if (line.size() > MaxTextLineLength || HasRecordInsideField(line, fieldcount)) return true;
  }
  return HasMultiByteUtf8(written);
}

// The records a reader stored against the records of the file: every text field holds its
// field's text cut to the field's size; a date field is empty where the file's text is.
template <std::size_t N>
void CheckStored(const TRecords& stored, const TRecords& records, const std::array<TWorkField, N>& fields) {
  FuzzCheck(stored.size() == records.size());
  for (std::size_t r = 0; r < stored.size(); ++r) {
    FuzzCheck(stored[r].size() == N && records[r].size() == N);
    for (std::size_t i = 0; i < N; ++i) {
      const std::string& text = records[r][i];
      if (fields[i].Kind == 'D') {
        FuzzCheck(!text.empty() || stored[r][i].empty());
      } else if (fields[i].Kind == 'S') {
        FuzzCheck(stored[r][i] == text.substr(0, static_cast<std::size_t>(fields[i].Size)));
      } else {
        FuzzCheck(stored[r][i] == text);
      }
    }
  }
}

void ReadInspections(TTables& tables, const TScratchDir& scratch, const TTextFileLines& lines, bool roundtrip) {
  const TRecords records = ReadRecords(lines, static_cast<int32_t>(pestsfields.size()));
  TWorkTable& pests = tables.Pests;
  pests.Empty();
  TPestFiles files;
  TCountedProgress progress;
  bool read = false;
  try {
    read = files.readpests(scratch.Path(TScratchDir::Input), pests, &progress);
  } catch (const std::exception&) {
    FuzzCheck(!"readpests let an error out");
  }
  FuzzCheck(read == files.lasterror().empty());
  FuzzCheck(read);  // the working table refuses nothing
  FuzzCheck(progress.Reads == static_cast<int32_t>(records.size()));
  FuzzCheck(pests.RecordCount() == static_cast<int32_t>(records.size()));
  const TRecords stored = pests.Rows();
  CheckStored(stored, records, pestsfields);
  if (!roundtrip) return;
  FuzzCheck(files.writepests(scratch.Path(TScratchDir::Written), pests));
  if (RoundTripLoses(stored, pestsfields.size(), scratch.Get(TScratchDir::Written))) return;
  tables.PestsBack.Empty();
  FuzzCheck(files.readpests(scratch.Path(TScratchDir::Written), tables.PestsBack));
  FuzzCheck(tables.PestsBack.Rows() == stored);
}

void ReadPestList(TTables& tables, const TScratchDir& scratch, const TTextFileLines& lines, bool roundtrip) {
  const TRecords records = ReadRecords(lines, static_cast<int32_t>(pestlistfields.size()));
  TWorkTable& pestlist = tables.PestList;
  pestlist.Empty();
  TPestFiles files;
  try {
    files.readpestlist(scratch.Path(TScratchDir::Input), pestlist);
  } catch (const std::exception&) {
    FuzzCheck(!"readpestlist let an error out");
  }
  FuzzCheck(pestlist.RecordCount() == static_cast<int32_t>(records.size()));
  const TRecords stored = pestlist.Rows();
  CheckStored(stored, records, pestlistfields);
  if (!roundtrip) return;
  FuzzCheck(files.writepestlist(scratch.Path(TScratchDir::Written), pestlist));
  if (RoundTripLoses(stored, pestlistfields.size(), scratch.Get(TScratchDir::Written))) return;
  tables.PestListBack.Empty();
  files.readpestlist(scratch.Path(TScratchDir::Written), tables.PestListBack);
  FuzzCheck(tables.PestListBack.Rows() == stored);
}

void ReadEcoTypes(const TScratchDir& scratch, const TTextFileLines& lines, bool roundtrip) {
  std::vector<std::string> ecotypes;
  try {
    ecotypes = TPestFiles::readecotypes(scratch.Path(TScratchDir::Input));
  } catch (const std::exception&) {
    FuzzCheck(!"readecotypes let an error out");
  }
  std::vector<std::string> expected;
  for (int32_t i = 1; i < lines.Count(); ++i)
    if (!IsBlankText(lines.Line(i))) expected.push_back(lines.Line(i));
  FuzzCheck(ecotypes == expected);
  if (!roundtrip) return;
  TPestFiles::writeecotypes(scratch.Path(TScratchDir::Written), ecotypes);
  if (HasMultiByteUtf8(scratch.Get(TScratchDir::Written))) return;
  FuzzCheck(TPestFiles::readecotypes(scratch.Path(TScratchDir::Written)) == ecotypes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The date and number formats of the files, set once for the whole run.
  static const bool formatsSet = (FormatSettings() = TFormatSettings::EnUS(), true);
  (void)formatsSet;
  static const TScratchDir scratch;  // made on the first input, removed at exit
  static TTables tables;             // created on the first input, emptied for each
  const uint8_t options = data[0];
  const bool roundtrip = (options & 4) != 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  int32_t fieldcount = 0;
  if ((options & 3) == 3) {
    if (bytes.empty()) return 0;
    fieldcount = 1 + static_cast<uint8_t>(bytes[0]) % 12;
    bytes.remove_prefix(1);
  }
  scratch.Put(TScratchDir::Input, bytes);
  TTextFileLines lines;
  lines.LoadBytes(bytes);
  CheckLines(lines, bytes, scratch.Path(TScratchDir::Input));
  switch (options & 3) {
    case 0: ReadInspections(tables, scratch, lines, roundtrip); break;
    case 1: ReadPestList(tables, scratch, lines, roundtrip); break;
    case 2: ReadEcoTypes(scratch, lines, roundtrip); break;
    default: ReadRecords(lines, fieldcount); break;
  }
  return 0;
}
