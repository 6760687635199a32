// The comma-separated format: the field writer's quoting, the tokenizer on plain, quoted and
// broken fields, records spanning lines, and every value surviving a write and a read.
#include "app/pestfiles.h"
#include "app/pestfilesText.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Fields(const std::string& line, int count) {
  TPestFiles files;
  files.curline = line;
  std::vector<std::string> fields;
  for (int i = 0; i < count; ++i) fields.push_back(files.parseit());
  return fields;
}

// The records of a file's bytes after its header, each read into `count` fields.
std::vector<std::vector<std::string>> Records(const std::string& bytes, int count) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("f.csv"));
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  f.close();
  TTextFileLines lines;
  EXPECT_TRUE(lines.Load(QFile::encodeName(path).toStdString()));
  std::vector<std::vector<std::string>> records;
  TPestFiles files;
  int32_t lineno = 1;
  while (files.readcsvrecord(lines, lineno, count)) {
    std::vector<std::string> fields;
    for (int i = 0; i < count; ++i) fields.push_back(files.parseit());
    records.push_back(fields);
  }
  return records;
}

TEST(CsvFormat, WriterQuotesOnlyWhatABareFieldWouldLose) {
  struct TCase {
    std::string Value;
    bool Last;
    std::string Written;
  };
  const std::vector<TCase> cases = {
      {"Psocid", false, "Psocid"},
      {"", false, ""},
      {"North wall, near pump", false, "\"North wall, near pump\""},
      {"5\" trap", false, "5\" trap"},          // a quote without a comma stays bare
      {"say \"hi\", then", false, "\"say \"\"hi\"\", then\""},
      {"\"Big\" moth", false, "\"\"\"Big\"\" moth\""},
      {"two\r\nlines", false, "\"two\r\nlines\""},
      {"lf\nonly", false, "\"lf\nonly\""},
      {"cr\ronly", false, "\"cr\ronly\""},
      {"caf\xC3\xA9 \xFF\x80", false, "caf\xC3\xA9 \xFF\x80"},                 // bytes above 127 stay bare
      {"\xE9t\xE9, \"\xFF\"", false, "\"\xE9t\xE9, \"\"\xFF\"\"\""},  // ... and are copied when quoted
      {" leading", false, "\" leading\""},
      {"trailing ", false, "trailing "},      // kept in front of its comma
      {"trailing ", true, "\"trailing \""},   // the end of the line is trimmed
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(TPestFiles::docsv(c.Value, c.Last), c.Written);
  }
}

TEST(CsvFormat, WriterFindsACommaBreakOrQuoteAtEveryPlaceOfLongerValues) {
  // Every length up to a little over two words, the one telling character at every place, on
  // fillers that differ from the telling characters in a single bit.
  const std::string fillers = "+-!#\xAC\x8D\x8A\xA2";
  for (const char filler : fillers) {
    for (std::size_t length = 1; length <= 19; ++length) {
      const std::string plain(length, filler);
      ASSERT_EQ(TPestFiles::docsv(plain, true), plain) << int(static_cast<unsigned char>(filler)) << " " << length;
      for (std::size_t at = 0; at < length; ++at) {
        SCOPED_TRACE(testing::Message() << int(static_cast<unsigned char>(filler)) << " " << length << " " << at);
        for (const char telling : {',', '\r', '\n'}) {
          std::string value = plain;
          value[at] = telling;
          EXPECT_EQ(TPestFiles::docsv(value, false), "\"" + value + "\"");
        }
        std::string quote = plain;
        quote[at] = '"';
        std::string doubled = plain;
        doubled.insert(at, 1, '"');
        doubled[at + 1] = '"';
        EXPECT_EQ(TPestFiles::docsv(quote, false), at == 0 ? "\"" + doubled + "\"" : quote);
        std::string both = quote;
        both[at == 0 ? length - 1 : 0] = ',';
        if (length > 1) {
          std::string written = "\"";
          for (const char c : both) written += c == '"' ? std::string(2, '"') : std::string(1, c);
          EXPECT_EQ(TPestFiles::docsv(both, false), written + "\"");
        }
      }
    }
  }
}

TEST(CsvFormat, TokenizerReadsPlainQuotedAndBrokenFields) {
  struct TCase {
    const char* Name;
    std::string Line;
    std::vector<std::string> Fields;
  };
  const std::vector<TCase> cases = {
      {"example line",
       "19,\"North wall, near pump\",Middle Room (BE-7),4/4/2002,Psocid,Lepinotus inquilinus,1,Adult,Indicator,Trap damaged",
       {"19", "North wall, near pump", "Middle Room (BE-7)", "4/4/2002", "Psocid", "Lepinotus inquilinus", "1", "Adult",
        "Indicator", "Trap damaged"}},
      {"blanks before a comma stay, leading ones go", "  a  ,  b\t", {"a  ", "b", ""}},
      {"doubled quotes", "\"say \"\"hi\"\", then\",x", {"say \"hi\", then", "x", ""}},
      {"missing fields come out empty", "a,b", {"a", "b", ""}},
      {"a quote inside a bare field", "5\" trap,x", {"5\" trap", "x", ""}},
      // Files written without doubling read as they always did.
      {"a closing quote in front of text", "\"a\"b,c\",d", {"a", "", "c\""}},
      {"a leading quote without a comma", "\"Big\" moth,x", {"Big", "moth", "x"}},
      {"no closing quote", "\"abc,d", {"", "bc", "d"}},
      {"no closing quote after doubled ones", "\"ab\"\"cd,e", {"ab", "cd", "e"}},
  };
  std::string reused = "a long leftover from another field";
  TPestFiles files;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Fields(c.Line, static_cast<int>(c.Fields.size())), c.Fields);
    // Read into one string kept from field to field, nothing of the one before stays.
    files.curline = c.Line;
    for (const std::string& expected : c.Fields) {
      files.parseit(reused);
      EXPECT_EQ(reused, expected);
    }
  }
}

TEST(CsvFormat, EveryValueSurvivesWritingAndReading) {
  const std::vector<std::vector<std::string>> records = {
      {"19", "North wall, near pump", "", "Psocid"},
      {"say \"hi\", then", "\"Big\" moth", "two\r\nlines, and\r\n\"more\"", "lf\nonly"},
      {" leading", "trailing ", "\"", "last blank "},
      {"", "", "", ""},
      {",", "\"\"", "\r\n", "x"},
  };
  std::string file = "a,b,c,d\r\n";
  for (const auto& r : records) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (i > 0) file += ',';
      file += TPestFiles::docsv(r[i], i + 1 == r.size());
    }
    file += "\r\n";
  }
  EXPECT_EQ(Records(file, 4), records);
}

TEST(CsvFormat, AStrayQuoteNeverSwallowsTheFollowingLines) {
  // The first record holds an opening quote that never closes; the lines after it are records
  // of their own, one of them with a quoted field.
  const std::string file =
      "header\r\n"
      "1,\"abc,x\r\n"
      "2,\"North wall, near pump\",y\r\n"
      "3,plain,z\r\n";
  const std::vector<std::vector<std::string>> expected = {
      {"1", "", "bc"}, {"2", "North wall, near pump", "y"}, {"3", "plain", "z"}};
  EXPECT_EQ(Records(file, 3), expected);
}

TEST(CsvFormat, LinesThatReadAsRecordsOfTheirOwnAreNeverJoined) {
  // Each file is read line by line, every line a record: a stray opening quote never takes the
  // lines after it into its field, whatever quote closes it later.
  struct TCase {
    const char* Name;
    std::vector<std::string> Lines;
  };
  const std::vector<TCase> cases = {
      {"a quote followed by a comma some lines later",
       {"1,\"abc,x", "2,Store,y", "3,Store,z", "4,Shelf 12\",w"}},
      {"a whole record between the opening and the closing line", {"1,\"abc", "2,Store,y", "z\",w"}},
      {"the closing line holds a whole record in front of its quote", {"1,2,\"abc", "7,Store,Shelf 12\""}},
      {"the joined text would have too many fields", {"1,\"abc", "x\",y,z"}},
      {"the joined text would have too few fields", {"\"abc", "x\",y"}},
      {"the quote closes in front of text", {"1,\"abc", "x\"y,z"}},
      {"a quote opening past the last field", {"1,2,3,\"abc", "x\",y"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string file = "a,b,c\r\n";
    std::vector<std::vector<std::string>> expected;
    for (const std::string& line : c.Lines) {
      file += line + "\r\n";
      expected.push_back(Fields(line, 3));
    }
    EXPECT_EQ(Records(file, 3), expected);
  }
}

TEST(CsvFormat, QuotedFieldsWithLineBreaksJoinTheirLines) {
  const std::string file =
      "a,b,c\r\n"
      "\"first\r\nfield\",b,c\r\n"
      "1,\"two\r\nlines, and\r\nmore\",\"and\nhere\"\r\n"
      "2,\"\r\n\r\n\",x\r\n";
  const std::vector<std::vector<std::string>> expected = {
      {"first\r\nfield", "b", "c"}, {"1", "two\r\nlines, and\r\nmore", "and\nhere"}, {"2", "\r\n\r\n", "x"}};
  EXPECT_EQ(Records(file, 3), expected);
}

TEST(CsvFormat, BlankLinesAreSkippedAndAQuoteOpenAtTheEndStaysOneLine) {
  const std::string file = "header\r\n\r\n   \r\na,b\r\n\r\nc,\"open";
  const std::vector<std::vector<std::string>> expected = {{"a", "b"}, {"c", ""}};
  EXPECT_EQ(Records(file, 2), expected);
}

}  // namespace
