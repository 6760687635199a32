// The data files' text: decoding Windows-1252, UTF-8 and UTF-16 files into lines with their
// line ends, and writing through a temporary file that replaces the old file only when complete.
#include "app/pestfilesText.h"

#include "app/FileSizeLimit.h"
#include "app/TestFolder.h"
#include "platform/rtl/SysUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TextFileTest : public ::testing::Test, protected TTestFolder {
protected:
  QStringList Files() const { return QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); }
};

TEST_F(TextFileTest, EveryEncodingComesOutAsWindows1252) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::string Text;
  };
  const std::vector<TCase> cases = {
      {"Windows-1252", "Caf\xE9 \x80", "Caf\xE9 \x80"},
      {"UTF-8 without mark", "Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xE9 \x80"},
      {"UTF-8 with mark", "\xEF\xBB\xBF" "Caf\xC3\xA9", "Caf\xE9"},
      {"UTF-8 outside the code page", "\xEF\xBB\xBF\xE2\x98\x83!", "?!"},
      {"UTF-16 little-endian", std::string("\xFF\xFE" "C\0\xE9\0\xAC\x20", 8), "C\xE9\x80"},
      {"UTF-16 big-endian", std::string("\xFE\xFF\0C\0\xE9", 6), "C\xE9"},
      {"NUL bytes", std::string("a\0b", 3), "ab"},
      // A lone byte above 0x7F is no UTF-8: the file stays as it is.
      {"Windows-1252 that is no UTF-8", "\xC3(", "\xC3("},
      // Long runs of ASCII on either side of the one character that decides.
      {"UTF-8 after a long ASCII run", "North wall near pump, " "Caf\xC3\xA9", "North wall near pump, Caf\xE9"},
      {"Windows-1252 after a long ASCII run", "North wall near pump, trap 17 \xE9", "North wall near pump, trap 17 \xE9"},
      {"UTF-8 cut at the end of a long run", "Middle Room (BE-7) \xC3\xA9\xC3", "Middle Room (BE-7) \xC3\xA9\xC3"},
      {"NUL bytes in a long ASCII run", std::string("Lepinotus\0 inquilinus\0", 22), "Lepinotus inquilinus"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DecodeTextFile(c.Bytes), c.Text);
    // A file of these bytes reads as the same one line, and so do the bytes themselves.
    Put("encoded.txt", c.Bytes);
    TTextFileLines lines;
    ASSERT_TRUE(lines.Load(PathOf("encoded.txt")));
    ASSERT_EQ(lines.Count(), 1);
    EXPECT_EQ(lines.Line(0), c.Text);
    EXPECT_EQ(lines.Ending(0), "");
    TTextFileLines fromBytes;
    fromBytes.LoadBytes(c.Bytes);
    ASSERT_EQ(fromBytes.Count(), 1);
    EXPECT_EQ(fromBytes.Line(0), c.Text);
  }
}

TEST_F(TextFileTest, LinesKeepTheirLineEnds) {
  const std::string longline(MaxTextLineLength + 10, 'x');
  const std::string bytes = "one\r\ntwo\nthree\r\n\r\n" + longline + "\nlast";
  Put("lines.csv", bytes);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"one", "\r\n"}, {"two", "\n"}, {"three", "\r\n"}, {"", "\r\n"}, {std::string(MaxTextLineLength, 'x'), "\n"}, {"last", ""}};
  // From the file, and from its bytes into lines that held another file's.
  TTextFileLines fromFile, fromBytes;
  ASSERT_TRUE(fromFile.Load(PathOf("lines.csv")));
  fromBytes.LoadBytes("old\r\nlines\r\nhere\r\nand\r\nmore\r\nstill\r\nseven");
  fromBytes.LoadBytes(bytes);
  for (const TTextFileLines* lines : {&fromFile, &fromBytes}) {
    ASSERT_EQ(lines->Count(), static_cast<int32_t>(expected.size()));
    for (int32_t i = 0; i < lines->Count(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(lines->Line(i), expected[static_cast<std::size_t>(i)].first);
      EXPECT_EQ(lines->Ending(i), expected[static_cast<std::size_t>(i)].second);
    }
  }
}

TEST_F(TextFileTest, AMissingFileHasNoLines) {
  TTextFileLines lines;
  Put("old.csv", "a\r\n");
  ASSERT_TRUE(lines.Load(PathOf("old.csv")));
  EXPECT_FALSE(lines.Load(PathOf("missing.csv")));
  EXPECT_EQ(lines.Count(), 0);
}

TEST_F(TextFileTest, TheWriterReplacesTheFileOnlyOnCommit) {
  Put("data.csv", "old\r\n");
  {
    TTextFileWriter out(PathOf("data.csv"));
    out.WriteLine("new \xE9");
    out.WriteLine("");
    EXPECT_EQ(Get("data.csv"), "old\r\n");
    out.Commit();
  }
  EXPECT_EQ(Get("data.csv"), "new \xE9\r\n\r\n");
  {
    TTextFileWriter out(PathOf("data.csv"));
    out.WriteLine("abandoned");
  }
  EXPECT_EQ(Get("data.csv"), "new \xE9\r\n\r\n");
  EXPECT_EQ(Files(), QStringList{QStringLiteral("data.csv")});
}

TEST_F(TextFileTest, AFailedWriteKeepsTheOldFile) {
  Put("data.csv", "old contents\r\n");
  {
    TFileSizeLimit limit(64);
    TTextFileWriter out(PathOf("data.csv"));
    EXPECT_THROW(
        {
          for (int i = 0; i < 100; ++i) out.WriteLine("a line of the new file");
          out.Commit();
        },
        EInOutError);
  }
  EXPECT_EQ(Get("data.csv"), "old contents\r\n");
  EXPECT_EQ(Files(), QStringList{QStringLiteral("data.csv")});
  // A directory that does not exist cannot take a file.
  EXPECT_THROW(TTextFileWriter(PathOf("nodir/data.csv")), EInOutError);
}

}  // namespace
