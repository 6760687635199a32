// The data files read into the working tables and written from them.
#include "app/pestfiles.h"

#include "app/pestfilesText.h"
#include "engine/client/TarnexMain.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

#include <exception>

namespace {

// The fields of `table` named by `fields`, in that order, looked up once.
template <std::size_t N>
std::vector<TField*> FieldsOf(TTarnexTable& table, const std::array<TWorkField, N>& fields) {
  std::vector<TField*> found;
  found.reserve(N);
  for (const TWorkField& f : fields) found.push_back(&table.FieldByName(f.Name));
  return found;
}

bool IsBeingChanged(TTarnexTable& table) {
  return table.State() == TDataSetState::dsEdit || table.State() == TDataSetState::dsInsert;
}

// The text of `field` as a file holds it, into `text` (OUT), which keeps its storage from one
// field to the next: a date as short date text. A string or date field reads as empty text
// when it holds nothing, so its value is read once.
void FileText(TField& field, std::string& text) {
  const TFieldType type = field.DataType();
  if (type != TFieldType::ftString && type != TFieldType::ftDate && field.IsNull()) text.clear();
  else field.AsStringInto(text);
}

// Stores `text` into `field` as the inspection file means it: a date field takes short date
// text and is left empty by text that is no date.
void StoreText(TField& field, const TWorkField& definition, const std::string& text) {
  if (definition.Kind != 'D') {
    field.SetAsString(text);
    return;
  }
  TDateTime date = 0;
  if (!text.empty() && TryStrToDate(text, date, FormatSettings())) {
    field.SetAsDateTime(date);
  } else {
    field.Clear();
  }
}

// What a writer's Commit reports to `progress` (none without one).
TTextFileWriter::TBeforeReplace ReplacingReport(TPestFileProgress* progress) {
  if (progress == nullptr) return {};
  return [progress](int64_t size, uint32_t crc) { progress->replacing(size, crc); };
}

// Writes `header`, then each record of `table` from its first on as a line of the fields
// `fields` in order, to `path`; raises on any failure (the old file then stays). A record being
// changed is posted first; naturalorder: the table's index is cleared after the header.
template <std::size_t N>
void WriteTable(const std::string& path, TTarnexTable& table, const char* header, const std::array<TWorkField, N>& fields,
                TPestFileProgress* progress, bool naturalorder) {
  if (progress != nullptr) progress->begin(table.RecordCount());
  if (IsBeingChanged(table)) table.Post();
  TTextFileWriter out(path);
  out.WriteLine(header);
  if (naturalorder) table.SetIndexName("");
  const std::vector<TField*> columns = FieldsOf(table, fields);
  std::string line, text;
  table.First();
  while (!table.Eof()) {
    if (progress != nullptr) progress->writing();
    line.clear();
    for (std::size_t i = 0; i < N; ++i) {
      if (i > 0) line += ',';
      FileText(*columns[i], text);
      TPestFiles::appendcsv(line, text, i + 1 == N);
    }
    out.WriteLine(line);
    table.Next();
  }
  out.Commit(ReplacingReport(progress));
}

}  // namespace

bool TPestFiles::readpests(const std::string& path, TTarnexTable& pests, TPestFileProgress* progress) {
  Lasterror_.clear();
  if (progress != nullptr) progress->begin(-1);
  try {
    TTextFileLines lines;
    if (!lines.Load(path)) {
      Lasterror_ = "Cannot read file \"" + path + "\"";
      return false;
    }
    pests.CheckActive();
    const std::vector<TField*> fields = FieldsOf(pests, pestsfields);
    std::string text;
    int32_t lineno = 1;  // the header line is not read
    while (readcsvrecord(lines, lineno, static_cast<int32_t>(pestsfields.size()))) {
      if (progress != nullptr) progress->reading();
      // A record that cannot be stored is left out; the others still come in.
      try {
        pests.Append();
        for (std::size_t i = 0; i < pestsfields.size(); ++i) {
          parseit(text);
          StoreText(*fields[i], pestsfields[i], text);
        }
        pests.Post();
      } catch (const std::exception& error) {
        if (Lasterror_.empty()) Lasterror_ = error.what();
        if (pests.State() == TDataSetState::dsInsert) pests.Cancel();
      }
    }
    pests.First();
    return Lasterror_.empty();
  } catch (const std::exception& error) {
    Lasterror_ = error.what();
    return false;
  }
}

bool TPestFiles::writepests(const std::string& path, TTarnexTable& pests, TPestFileProgress* progress) {
  Lasterror_.clear();
  try {
    WriteTable(path, pests, pestsheader, pestsfields, progress, false);
    return true;
  } catch (const std::exception& error) {
    Lasterror_ = error.what();
    return false;
  }
}

void TPestFiles::readpestlist(const std::string& path, TTarnexTable& pestlist) {
  TTextFileLines lines;
  if (!lines.Load(path)) return;
  int32_t lineno = 1;  // the header line is not read
  while (readcsvrecord(lines, lineno, static_cast<int32_t>(pestlistfields.size()))) {
    // A record that cannot be stored is left out; the others still come in, and the caller
    // goes on whatever the file holds.
    try {
      pestlist.Append();
      for (const TWorkField& f : pestlistfields) pestlist.FieldByName(f.Name).SetAsString(parseit());
      pestlist.Post();
    } catch (const std::exception&) {
      try {
        if (pestlist.State() == TDataSetState::dsInsert) pestlist.Cancel();
      } catch (const std::exception&) {
        return;  // the table itself refuses: nothing more can come in
      }
    }
  }
}

bool TPestFiles::writepestlist(const std::string& path, TTarnexTable& pestlist, TPestFileProgress* progress) {
  Lasterror_.clear();
  try {
    WriteTable(path, pestlist, pestlistheader, pestlistfields, progress, true);
    return true;
  } catch (const std::exception& error) {
    Lasterror_ = error.what();
    return false;
  }
}

std::vector<std::string> TPestFiles::readecotypes(const std::string& path) {
  std::vector<std::string> ecotypes;
  TTextFileLines lines;
  if (!lines.Load(path)) return ecotypes;
  for (int32_t i = 1; i < lines.Count(); ++i)
    if (!Trim(lines.Line(i)).empty()) ecotypes.push_back(lines.Line(i));
  return ecotypes;
}

void TPestFiles::writeecotypes(const std::string& path, const std::vector<std::string>& ecotypes,
                               TPestFileProgress* progress) {
  TTextFileWriter out(path);
  out.WriteLine(ecotypeheader);
  for (const std::string& ecotype : ecotypes) out.WriteLine(ecotype);
  out.Commit(ReplacingReport(progress));
}
