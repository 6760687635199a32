// The data files without a window: the inspection file read into a table (dates, refused
// records, errors, progress) and written from one (order, filter, a record being inserted, a
// failed write), the pest list written in natural order, and the eco type file.
#include "app/pestfiles.h"

#include "app/TestFolder.h"
#include "engine/client/TarnexMain.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A working table on "MEMORY", created and opened from its definitions and dropped when the
// test ends.
class TWorkTable : public TTarnexTable {
public:
  // Defines the fields, clears the index definitions and then adds one index for each field whose
  // Kind is 'S', all before CreateTable and Open, so the table is built from these definitions.
  template <std::size_t N>
  TWorkTable(const char* tableName, const std::array<TWorkField, N>& fields) {
    SetName("work");
    SetTableName(tableName);
    defineworkfields(*this, fields);
    IndexDefs().Clear();
    for (const TWorkField& f : fields)
      if (f.Kind == 'S') defineworkindex(*this, f.Name);
    CreateTable();
    Open();
  }
  // Exceptions are swallowed so that a failing Close or DeleteTable cannot escape a destructor.
  // The Exists check skips dropping a table that is already gone.
  ~TWorkTable() override {
    try {
      Close();
      if (Exists()) DeleteTable();
    } catch (...) {
    }
  }
};

// Counts what a reader or writer reports.
class TCountedProgress : public TPestFileProgress {
public:
  // Keeps every count passed to begin, so a test can see both how often begin was called and with
  // what count.
  void begin(int32_t records) override { Begins.push_back(records); }
  void reading() override { ++Reads; }
  void writing() override { ++Writes; }
  std::vector<int32_t> Begins;
  int Reads = 0, Writes = 0;
};

class PestFilesTest : public ::testing::Test, protected TTestFolder {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    FormatSettings() = TFormatSettings::EnUS();
  }
  // Every record of `table` in its current order, each field as text.
  static std::vector<std::vector<std::string>> Rows(TTarnexTable& table) {
    std::vector<std::vector<std::string>> rows;
    // Starts from First so the rows follow the table's current index and filter.
    for (table.First(); !table.Eof(); table.Next()) {
      std::vector<std::string> row;
      for (int32_t i = 0; i < table.FieldCount(); ++i) row.push_back(table.Fields()[i].AsString());
      rows.push_back(row);
    }
    return rows;
  }

  TPestFiles Files;
};

const std::string ExampleLine =
    "19,\"North wall, near pump\",Middle Room (BE-7),4/4/2002,Psocid,Lepinotus inquilinus,1,Adult,Indicator,Trap damaged";

// The refused line throws in BeforePost, yet the records around it are still stored. The bad date
// 31/31/2002 is stored empty, and a line with too few fields gets empty fields. readpests answers
// false and keeps the exception's message in lasterror. Progress gets begin(-1) and one reading
// call for each of the four record lines.
TEST_F(PestFilesTest, TheInspectionReaderStoresWhatItCanAndSaysWhatItCouldNot) {
  TWorkTable pests("pestfilesreader", pestsfields);
  pests.BeforePost = [](TDataSet& set) {
    if (set.FieldByName("trapnum").AsString() == "refused") throw Exception("Refused by the table");
  };
  Put("in.csv", "any,header\r\n" + ExampleLine +
                    "\r\n"
                    "refused,a\r\n"
                    "2,Store,Shelf,31/31/2002,Spider\r\n"
                    "3,Store\r\n");
  TCountedProgress progress;
  EXPECT_FALSE(Files.readpests(PathOf("in.csv"), pests, &progress));
  EXPECT_EQ(Files.lasterror(), "Refused by the table");
  const std::vector<std::vector<std::string>> expected = {
      {"19", "North wall, near pump", "Middle Room (BE-7)", "4/4/2002", "Psocid", "Lepinotus inquilinus", "1", "Adult",
       "Indicator", "Trap damaged"},
      {"2", "Store", "Shelf", "", "Spider", "", "", "", "", ""},  // a date that is no date is stored empty
      {"3", "Store", "", "", "", "", "", "", "", ""},
  };
  EXPECT_EQ(Rows(pests), expected);
  EXPECT_EQ(progress.Begins, std::vector<int32_t>{-1});
  EXPECT_EQ(progress.Reads, 4);

  // A later read that goes through forgets the refusal; it ends on the first record.
  pests.BeforePost = nullptr;
  Put("more.csv", "header\r\n4,Gallery\r\n");
  // The cursor is moved to the end first, so Bof afterwards shows the reader moved to the first
  // record itself; 4 records are the three kept plus this one.
  pests.Last();
  EXPECT_TRUE(Files.readpests(PathOf("more.csv"), pests));
  EXPECT_EQ(Files.lasterror(), "");
  EXPECT_EQ(pests.RecordCount(), 4);
  EXPECT_TRUE(pests.Bof());
}

TEST_F(PestFilesTest, TheInspectionReaderAnswersFalseForAMissingFileOrAClosedTable) {
  TWorkTable pests("pestfilesmissing", pestsfields);
  EXPECT_FALSE(Files.readpests(PathOf("none.csv"), pests));
  // A missing file adds no records, and the message quotes the path.
  EXPECT_EQ(Files.lasterror(), "Cannot read file \"" + PathOf("none.csv") + "\"");
  EXPECT_EQ(pests.RecordCount(), 0);

  Put("in.csv", "header\r\n" + ExampleLine + "\r\n");
  // With the table closed, the read fails and lasterror carries the dataset's own message.
  pests.Close();
  EXPECT_FALSE(Files.readpests(PathOf("in.csv"), pests));
  EXPECT_NE(Files.lasterror().find("closed dataset"), std::string::npos) << Files.lasterror();
}

// The filter hides trap 3 (inspected 5/1/2002), and the trapnum index puts the rest in the order
// 0, 1, 2. The appended record, still being inserted, is posted by the writer, so it appears in
// the file. Its notes are quoted because of the leading blank and the comma.
TEST_F(PestFilesTest, TheInspectionWriterWritesTheRecordsOnViewAndPostsTheOneBeingInserted) {
  TWorkTable pests("pestfileswriter", pestsfields);
  Put("in.csv", std::string(pestsheader) + "\r\n" +
                    "2,Store,Shelf,4/1/2002,Spider,Araneae,10,Adult,Predator,\r\n"
                    "1,\"North wall, near pump\",Case,4/30/2002,Moth,Tineola,100,Larva,Pest,\r\n"
                    "3,Store,Door,5/1/2002,Psocid,Lepinotus,2,Nymph,Indicator,\r\n");
  ASSERT_TRUE(Files.readpests(PathOf("in.csv"), pests));
  pests.SetIndexName("trapnum");
  pests.SetFilter("inspected <= \"4/30/2002\"");
  pests.SetFiltered(true);
  pests.Append();
  pests.FieldByName("trapnum").SetAsString("0");
  pests.FieldByName("inspected").SetAsString("4/2/2002");
  pests.FieldByName("notes").SetAsString(" leading, and trailing ");
  TCountedProgress progress;
  ASSERT_TRUE(Files.writepests(PathOf("out.csv"), pests, &progress)) << Files.lasterror();
  EXPECT_EQ(Get("out.csv"), std::string(pestsheader) + "\r\n" +
                                "0,,,4/2/2002,,,,,,\" leading, and trailing \"\r\n"
                                "1,\"North wall, near pump\",Case,4/30/2002,Moth,Tineola,100,Larva,Pest,\r\n"
                                "2,Store,Shelf,4/1/2002,Spider,Araneae,10,Adult,Predator,\r\n");
  // The count is 2 because it is taken before the insert is posted, while Writes counts all three
  // written lines.
  EXPECT_EQ(progress.Begins, std::vector<int32_t>{2});  // the records on view before the insert was posted
  EXPECT_EQ(progress.Writes, 3);
  EXPECT_EQ(pests.State(), TDataSetState::dsBrowse);
}

TEST_F(PestFilesTest, AFailedWriteLeavesNoFileBehindAndSaysWhy) {
  TWorkTable pestlist("pestfilesfailed", pestlistfields);
  // A directory at the target path makes every write there fail. After both failures the folder
  // holds no files, not even hidden temporary ones.
  ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("list.csv")));  // a folder where the file goes
  EXPECT_FALSE(Files.writepestlist(PathOf("list.csv"), pestlist));
  EXPECT_NE(Files.lasterror().find(PathOf("list.csv")), std::string::npos) << Files.lasterror();
  // writeecotypes throws EInOutError, while writepestlist answers false and names the path in
  // lasterror.
  EXPECT_THROW(TPestFiles::writeecotypes(PathOf("list.csv"), {"Pest"}), EInOutError);
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Although the table uses the "common" index, which would order Ant, Moth, Spider, the file keeps
// insertion order, and the index name is empty afterwards.
TEST_F(PestFilesTest, ThePestListIsWrittenInNaturalOrderAndReadBack) {
  TWorkTable pestlist("pestfileslist", pestlistfields);
  const std::vector<std::vector<std::string>> records = {
      {"Spider", "Araneae", "Predator", "webs"}, {"Moth", "Tineola, sp.", "Pest", ""}, {"Ant", "", "", "two\r\nlines"}};
  for (const auto& r : records) {
    pestlist.Append();
    for (std::size_t i = 0; i < r.size(); ++i) pestlist.Fields()[static_cast<int32_t>(i)].SetAsString(r[i]);
    pestlist.Post();
  }
  pestlist.SetIndexName("common");
  ASSERT_TRUE(Files.writepestlist(PathOf("list.csv"), pestlist));
  EXPECT_EQ(pestlist.IndexName(), "");
  EXPECT_EQ(Get("list.csv"), "common,latin,ecotype,notes\r\n"
                             "Spider,Araneae,Predator,webs\r\n"
                             "Moth,\"Tineola, sp.\",Pest,\r\n"
                             "Ant,,,\"two\r\nlines\"\r\n");

  // Reading into a fresh table gives back every value, including the comma and the line break.
  // Reading a missing file afterwards leaves the three records as they were.
  TWorkTable copy("pestfileslistcopy", pestlistfields);
  Files.readpestlist(PathOf("list.csv"), copy);
  EXPECT_EQ(Rows(copy), records);
  Files.readpestlist(PathOf("none.csv"), copy);
  EXPECT_EQ(copy.RecordCount(), 3);
}

TEST_F(PestFilesTest, EcoTypesAreWholeLinesAfterTheHeader) {
  // The header and the blank or whitespace-only lines are dropped. Every other line is kept whole,
  // with its commas, quotes and surrounding blanks.
  Put("eco.csv", "anything\r\nPest\r\n\r\n  \r\nBeneficial, insect\n \"Odd\" one \r\n");
  EXPECT_EQ(TPestFiles::readecotypes(PathOf("eco.csv")),
            (std::vector<std::string>{"Pest", "Beneficial, insect", " \"Odd\" one "}));
  EXPECT_EQ(TPestFiles::readecotypes(PathOf("none.csv")), std::vector<std::string>{});
  // The writer puts the "ecotype" header first and ends each line with CR LF.
  TPestFiles::writeecotypes(PathOf("out.csv"), {"Pest", "Beneficial, insect"});
  EXPECT_EQ(Get("out.csv"), "ecotype\r\nPest\r\nBeneficial, insect\r\n");
}

}  // namespace
