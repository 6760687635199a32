// The program's data files: the inspection file, the pest list file and the eco type file, and
// the comma-separated format the first two share. TPestFiles reads them into the working tables
// and writes them from there. It knows no window: a caller that shows progress, or must keep an
// event loop running during a long file, passes a TPestFileProgress.
//
// Inspection file: the header line pestsheader, then one line per record with the ten fields of
// pestsfields in that order, the date as short date text. Pest list file: the header
// pestlistheader, then the four fields of pestlistfields a line. Eco type file: the header
// ecotypeheader, then one eco type a line, taken whole. Headers are not checked on reading.
// Lines end in CRLF; the text is Windows-1252 (see pestfilesText.h for what is read).
#pragma once

#include "app/worktables.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TTarnexTable;
class TTextFileLines;

// The data files, in the program directory.
inline constexpr const char* pestsfilename = "ostrelpests.csv";
inline constexpr const char* pestlistfilename = "ostrelpestlist.csv";
inline constexpr const char* ecotypefilename = "ostrelecotype.csv";
inline constexpr const char* demofilename = "ostrelpestdemolist.csv";  // sample inspections, read only
// Header lines of the inspection, pest list and eco type files.
inline constexpr const char* pestsheader = "trapnum,area,location,inspected,common,latin,count,lifestage,ecotype,notes";
inline constexpr const char* pestlistheader = "common,latin,ecotype,notes";
inline constexpr const char* ecotypeheader = "ecotype";

// What the readers and writers report as they go. Every report has an empty default.
class TPestFileProgress {
public:
  virtual ~TPestFileProgress() = default;
  // A reader or writer begins, before it touches the file; records: how many records a writer
  // is about to write (the table's record count), -1 for a reader (not known in advance).
  virtual void begin([[maybe_unused]] int32_t records) {}
  // A record of the inspection file is about to be read (once per record, before it is stored).
  virtual void reading() {}
  // A record is about to be written (once per record of the inspection or pest list file).
  virtual void writing() {}
  // A writer's new file is complete and on disk and is about to replace the old one: its size
  // in bytes and the CRC-32 of its bytes. Nothing is in the file's place yet; an exception
  // thrown here stops the write and leaves the old file.
  virtual void replacing([[maybe_unused]] int64_t size, [[maybe_unused]] uint32_t crc) {}
};

class TPestFiles {
public:
  // ---- The comma-separated format.

  // The text the tokenizer is consuming: a record's line, put here by the caller (or by
  // readcsvrecord); parseit takes its fields off the front one at a time.
  std::string curline;

  // A value as it is written into a line: in double quotes, with quotes doubled, when it holds a
  // comma, a line break, a leading quote or blanks that reading would lose (trailing ones only
  // when `lastfield`: the value ends its line); otherwise as it is.
  static std::string docsv(const std::string& value, bool lastfield = false);
  // Appends what docsv returns for `value` to `line`.
  static void appendcsv(std::string& line, std::string_view value, bool lastfield);
  // Takes the next field off curline: blanks and control characters at both ends of curline go
  // first; a field in double quotes runs to its closing quote (a doubled quote stands for one)
  // and the character after it is dropped (a quote that never closes a field ends at the next
  // quote, or gives an empty field); any other field runs to the next comma, which is dropped. Once no comma is left the rest is the field and curline is emptied, so missing
  // fields at the end of a line come out empty.
  std::string parseit();
  // parseit into `field` (OUT), which keeps its storage from one field to the next.
  void parseit(std::string& field);
  // Puts the record that starts at line `lineno` of `lines` into curline, skipping blank lines.
  // lineno: IN the line to start at, OUT the line after the record. A quoted field holding line
  // breaks takes the following lines along, but only when the joined text then reads as one
  // record of exactly `fieldcount` fields and no line taken in reads as a record of its own;
  // otherwise the line stands alone. false, curline untouched, when no record is left.
  bool readcsvrecord(const TTextFileLines& lines, int32_t& lineno, int32_t fieldcount);

  // ---- The files. The readers append what they can read; the writers replace a file only once
  // it is completely written. readpests, writepests and writepestlist catch every error and
  // answer false, lasterror() then saying why.

  // Appends the records of the inspection file at `path` to `pests` (open, with the fields of
  // pestsfields). A date that does not read as short date text is stored empty; a record the
  // table refuses is left out and the ones after it still come in (the answer is then false,
  // lasterror() naming the first refusal). Ends on the table's first record.
  bool readpests(const std::string& path, TTarnexTable& pests, TPestFileProgress* progress = nullptr);
  // Writes the records of `pests` in its current order, honouring its filter, to `path` as an
  // inspection file; a record being edited or inserted is posted first. Ends past the last record.
  bool writepests(const std::string& path, TTarnexTable& pests, TPestFileProgress* progress = nullptr);
  // Appends the records of the pest list file at `path` to `pestlist` (open, with the fields of
  // pestlistfields). A file that cannot be read adds nothing; a record the table refuses is left
  // out, and reading stops only when the table refuses to cancel it.
  void readpestlist(const std::string& path, TTarnexTable& pestlist);
  // Writes `pestlist` in its natural order to `path` as a pest list file: a record being edited
  // or inserted is posted first, then the table's current index is cleared (and stays so).
  bool writepestlist(const std::string& path, TTarnexTable& pestlist, TPestFileProgress* progress = nullptr);
  // The eco types of the eco type file at `path`: every line after the header that holds more
  // than blanks, in file order; none when the file cannot be read.
  static std::vector<std::string> readecotypes(const std::string& path);
  // Writes `ecotypes` to `path` as an eco type file; raises EInOutError (naming the file) when it
  // cannot be written, the old file then staying as it was. progress hears only of replacing.
  static void writeecotypes(const std::string& path, const std::vector<std::string>& ecotypes,
                            TPestFileProgress* progress = nullptr);

  // Why the last readpests, writepests or writepestlist answered false; empty after success.
  const std::string& lasterror() const { return Lasterror_; }

private:
  std::string Lasterror_;  // why the last failed readpests, writepests or writepestlist failed
};
