// The recovery journal file on its own: entries read back as written, a torn tail ignored at
// every cut, damage refused, the lock against a second program, failed writes kept pending,
// resuming after a torn tail, setting aside and discarding.
#include "app/recoveryjournal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds an encoded value list in argument order: each nullptr becomes a null entry through
// putnull and every other string a value through putvalue, so tests can compare journal entries
// against the exact same encoding.
std::string Values(const std::vector<const char*>& values) {
  std::string encoded;
  for (const char* v : values) {
    if (v == nullptr) {
      TRecoveryJournal::putnull(encoded);
    } else {
      TRecoveryJournal::putvalue(encoded, v);
    }
  }
  return encoded;
}

TDataFilesStamp SomeStamp() {
  TDataFilesStamp stamp;
  stamp.Size = {120, -1, 7};
  stamp.Crc = {0xDEADBEEFu, 0, 42};
  return stamp;
}

class JournalTest : public ::testing::Test {
protected:
  // Every path below is built inside this temporary directory, so the tests stop here if it could
  // not be created.
  void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

  // The trailing '/' matters because the journal and recoveryfilename are joined to this path by
  // plain concatenation.
  std::string DirPath() const { return QFile::encodeName(Dir.path()).toStdString() + "/"; }
  std::string JournalPath() const { return DirPath() + recoveryfilename; }
  std::string Bytes() const {
    QFile f(QString::fromStdString(JournalPath()));
    // A journal that cannot be opened yields the nine-character text "<missing>", which also keeps
    // a later equality check with real bytes from passing.
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
  }
  void SetBytes(const std::string& bytes) const {
    QFile f(QString::fromStdString(JournalPath()));
    // Truncate is needed so that writing a shorter cut replaces the whole file instead of
    // overwriting only its start.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  // Writes a journal with one entry of every kind; returns the file size after each entry
  // (the first: after the header and the first entry, written together).
  std::vector<std::size_t> WriteEveryKind() {
    std::vector<std::size_t> ends;
    TRecoveryJournal journal(DirPath());
    // Restart gives the journal its stamp before anything is appended; per the comment above, the
    // header reaches the file together with the first entry.
    journal.restart(SomeStamp());
    std::string error;
    // Each step appends one entry, syncs it to disk and records the file size, so ends[i] is the
    // offset where entry i ends.
    const auto step = [&](auto&& add) {
      add();
      EXPECT_TRUE(journal.sync(error)) << error;
      ends.push_back(Bytes().size());
    };
    journal.appendecotypes({"Pest"});
    EXPECT_TRUE(journal.sync(error)) << error;
    const std::size_t withfirst = Bytes().size();
    step([&] { journal.append(TRecoveryOp::Insert, TRecoveryTable::Pests, {}, Values({"1", nullptr, "x,y"})); });
    step([&] {
      journal.append(TRecoveryOp::Edit, TRecoveryTable::PestList, Values({"a", "b"}), Values({"a", ""}));
    });
    step([&] { journal.append(TRecoveryOp::Delete, TRecoveryTable::Pests, Values({"1", nullptr, "x,y"}), {}); });
    step([&] { journal.append(TRecoveryOp::Clear, TRecoveryTable::PestList, {}, {}); });
    step([&] { journal.appendecotypes({"Pest", "", "Predator"}); });
    step([&] { journal.appendsaved(TRecoveryTable::EcoTypes, 1234567890123, 0xFEEDC0DEu); });
    ends.insert(ends.begin(), withfirst);
    return ends;
  }

  QTemporaryDir Dir;
};

TEST(JournalFormat, ValuesAndChecksum) {
  std::vector<std::optional<std::string>> out;
  // Three values decode in order, with the empty string kept distinct from null.
  ASSERT_TRUE(TRecoveryJournal::decode(Values({"abc", nullptr, ""}), out));
  EXPECT_EQ(out, (std::vector<std::optional<std::string>>{"abc", std::nullopt, ""}));
  // A length past the end, or a flag that is neither null nor a value, is no value list.
  for (const std::string& bad : {std::string("\1\5\0\0\0ab", 7), std::string("\2", 1), std::string("\1\1\0", 3)}) {
    // Each malformed list must be rejected; the test does not check what is left in out
    // afterwards.
    EXPECT_FALSE(TRecoveryJournal::decode(bad, out));
  }
  // The zlib CRC-32 check value, also taken in two parts.
  EXPECT_EQ(TRecoveryJournal::crc32("123456789"), 0xCBF43926u);
  // The second argument carries the checksum so far, so continuing "12345" with "6789" must equal
  // the checksum of the whole string.
  EXPECT_EQ(TRecoveryJournal::crc32("6789", TRecoveryJournal::crc32("12345")), 0xCBF43926u);
}

TEST_F(JournalTest, EntriesReadBackAsWrittenAndNoFileWithoutChanges) {
  {
    TRecoveryJournal idle(DirPath());
    idle.restart(SomeStamp());
    std::string error;
    EXPECT_TRUE(idle.flush(error));
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(JournalPath())));

  WriteEveryKind();
  const TRecoveryLog log = TRecoveryJournal::read(JournalPath());
  ASSERT_EQ(log.State, TRecoveryLog::TState::Readable) << log.Reason;
  EXPECT_EQ(log.Stamp, SomeStamp());
  // With nothing torn, the valid size is the whole file length.
  EXPECT_EQ(log.ValidSize, static_cast<int64_t>(Bytes().size()));
  // Seven entries: the first eco-type list and the six written by step.
  ASSERT_EQ(log.Entries.size(), 7u);
  EXPECT_EQ(log.Entries[0].Op, TRecoveryOp::EcoTypes);
  EXPECT_EQ(log.Entries[0].EcoTypes, std::vector<std::string>{"Pest"});
  EXPECT_EQ(log.Entries[1].Op, TRecoveryOp::Insert);
  EXPECT_EQ(log.Entries[1].Table, TRecoveryTable::Pests);
  EXPECT_EQ(log.Entries[1].New, Values({"1", nullptr, "x,y"}));
  EXPECT_EQ(log.Entries[2].Op, TRecoveryOp::Edit);
  EXPECT_EQ(log.Entries[2].Table, TRecoveryTable::PestList);
  EXPECT_EQ(log.Entries[2].Old, Values({"a", "b"}));
  EXPECT_EQ(log.Entries[2].New, Values({"a", ""}));
  EXPECT_EQ(log.Entries[3].Op, TRecoveryOp::Delete);
  EXPECT_EQ(log.Entries[3].Old, Values({"1", nullptr, "x,y"}));
  EXPECT_EQ(log.Entries[4].Op, TRecoveryOp::Clear);
  EXPECT_EQ(log.Entries[4].Table, TRecoveryTable::PestList);
  EXPECT_EQ(log.Entries[5].EcoTypes, (std::vector<std::string>{"Pest", "", "Predator"}));
  EXPECT_EQ(log.Entries[6].Op, TRecoveryOp::Saved);
  EXPECT_EQ(log.Entries[6].Table, TRecoveryTable::EcoTypes);
  EXPECT_EQ(log.Entries[6].FileSize, 1234567890123);
  EXPECT_EQ(log.Entries[6].FileCrc, 0xFEEDC0DEu);
}

TEST_F(JournalTest, ATornTailIsIgnoredAtEveryCut) {
  const std::vector<std::size_t> ends = WriteEveryKind();
  const std::string whole = Bytes();
  // Every prefix is tried, from the empty file up to one byte short of the whole.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    SetBytes(whole.substr(0, cut));
    const TRecoveryLog log = TRecoveryJournal::read(JournalPath());
    // Whole entries: those that end at or before the cut.
    std::size_t complete = 0;
    while (complete < ends.size() && ends[complete] <= cut) ++complete;
    // Zero complete entries means the cut falls before ends[0], for example the empty file at cut
    // 0; such a file may be missing or empty but must never be called damaged.
    if (complete == 0) {
      // Not even the header with the first change is whole; a whole header alone is readable.
      ASSERT_NE(log.State, TRecoveryLog::TState::Unreadable);
      EXPECT_TRUE(log.Entries.empty());
      continue;
    }
    ASSERT_EQ(log.State, TRecoveryLog::TState::Readable);
    EXPECT_EQ(log.Entries.size(), complete);
    // For example, cutting at ends[2] + 1 counts three whole entries and expects ValidSize
    // ends[2], discarding the single extra byte.
    EXPECT_EQ(log.ValidSize, static_cast<int64_t>(ends[complete - 1]));
  }
  // Zeros after the last entry (a file extended by a write that never landed) are a torn tail too.
  SetBytes(whole + std::string(40, '\0'));
  const TRecoveryLog zeros = TRecoveryJournal::read(JournalPath());
  ASSERT_EQ(zeros.State, TRecoveryLog::TState::Readable);
  EXPECT_EQ(zeros.Entries.size(), 7u);
  EXPECT_EQ(zeros.ValidSize, static_cast<int64_t>(whole.size()));
}

TEST_F(JournalTest, DamageBeforeTheLastEntryOrAForeignFileIsUnreadable) {
  const std::vector<std::size_t> ends = WriteEveryKind();
  const std::string whole = Bytes();
  struct TCase {
    const char* Name;
    std::string Bytes;
  };
  std::string header_flipped = whole;
  header_flipped[16] ^= 0x20;  // inside the header's magic
  std::string middle_flipped = whole;
  // Entries follow the damaged one, so the damage cannot pass for a torn tail.
  middle_flipped[ends[2] + 10] ^= 0x01;  // inside the third change
  std::string length_garbled = whole;
  length_garbled[ends[3] + 3] = '\x7F';  // an absurd length with entries after it
  const std::vector<TCase> cases = {
      {"header damaged", header_flipped},
      {"a change in the middle damaged", middle_flipped},
      {"an absurd length", length_garbled},
      {"a text file", "trapnum,area\r\n1,Store\r\n2,Store\r\n3,Store\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetBytes(c.Bytes);
    const TRecoveryLog log = TRecoveryJournal::read(JournalPath());
    // Unlike a torn tail, each damaged file must be refused outright and must give a reason.
    EXPECT_EQ(log.State, TRecoveryLog::TState::Unreadable);
    EXPECT_FALSE(log.Reason.empty());
  }
}

TEST_F(JournalTest, ResumingCutsTheTornTailAndAppendsAfterTheWholeEntries) {
  const std::vector<std::size_t> ends = WriteEveryKind();
  // Keeps four whole entries plus five bytes of the fifth, the Clear entry.
  SetBytes(Bytes().substr(0, ends[3] + 5));
  TRecoveryJournal journal(DirPath());
  bool busy = true;
  const TRecoveryLog log = journal.open(busy);
  EXPECT_FALSE(busy);
  ASSERT_EQ(log.Entries.size(), 4u);
  // Resume is given the log so that the next append lands at its valid size, ends[3], overwriting
  // the five torn bytes; that is why there are five entries afterwards and the fourth is still the
  // Delete.
  journal.resume(log);
  journal.append(TRecoveryOp::Insert, TRecoveryTable::Pests, {}, Values({"new"}));
  std::string error;
  ASSERT_TRUE(journal.sync(error)) << error;
  const TRecoveryLog after = TRecoveryJournal::read(JournalPath());
  ASSERT_EQ(after.State, TRecoveryLog::TState::Readable);
  ASSERT_EQ(after.Entries.size(), 5u);
  EXPECT_EQ(after.Entries[3].Op, TRecoveryOp::Delete);
  EXPECT_EQ(after.Entries[4].New, Values({"new"}));
  // No torn bytes remain after the new entry: the valid size equals the file size.
  EXPECT_EQ(after.ValidSize, static_cast<int64_t>(Bytes().size()));
}

TEST_F(JournalTest, ASecondProgramFindsTheJournalBusyUntilItIsDiscarded) {
  TRecoveryJournal first(DirPath());
  first.restart(SomeStamp());
  first.append(TRecoveryOp::Clear, TRecoveryTable::Pests, {}, {});
  std::string error;
  ASSERT_TRUE(first.sync(error)) << error;
  {
    TRecoveryJournal second(DirPath());
    bool busy = false;
    // While the first journal holds the file, the second is told it is busy, gets a Missing log,
    // stays disabled and drops its appends, leaving nothing pending.
    const TRecoveryLog log = second.open(busy);
    EXPECT_TRUE(busy);
    EXPECT_EQ(log.State, TRecoveryLog::TState::Missing);
    EXPECT_FALSE(second.enabled());
    second.append(TRecoveryOp::Clear, TRecoveryTable::Pests, {}, {});
    EXPECT_EQ(second.pending(), 0u);
  }
  // The busy program left the file alone.
  EXPECT_EQ(TRecoveryJournal::read(JournalPath()).Entries.size(), 1u);
  // Discarding removes the file, after which a third journal opens without finding it busy.
  first.discard();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(JournalPath())));
  TRecoveryJournal third(DirPath());
  bool busy = true;
  EXPECT_EQ(third.open(busy).State, TRecoveryLog::TState::Missing);
  EXPECT_FALSE(busy);
}

TEST_F(JournalTest, AFailedWriteKeepsTheChangesForTheNextFlush) {
  const QString sub = Dir.filePath(QStringLiteral("later"));
  TRecoveryJournal journal(QFile::encodeName(sub).toStdString() + "/");
  journal.restart(SomeStamp());
  journal.append(TRecoveryOp::Insert, TRecoveryTable::Pests, {}, Values({"kept"}));
  std::string error;
  EXPECT_FALSE(journal.flush(error));
  EXPECT_FALSE(error.empty());
  EXPECT_GT(journal.pending(), 0u);
  ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("later")));
  EXPECT_TRUE(journal.sync(error)) << error;
  EXPECT_EQ(journal.pending(), 0u);
  const TRecoveryLog log = TRecoveryJournal::read(QFile::encodeName(sub).toStdString() + "/" + recoveryfilename);
  ASSERT_EQ(log.Entries.size(), 1u);
  EXPECT_EQ(log.Entries[0].New, Values({"kept"}));
}

TEST_F(JournalTest, SetAsideTakesTheFirstFreeNameAndKeepsTheBytes) {
  WriteEveryKind();
  const std::string bytes = Bytes();
  // An empty file under the first set-aside name makes setaside skip to the second.
  QFile taken(Dir.filePath(QStringLiteral("ostrelpests-setaside-1.rcv")));
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.close();
  TRecoveryJournal journal(DirPath());
  bool busy = false;
  ASSERT_EQ(journal.open(busy).State, TRecoveryLog::TState::Readable);
  EXPECT_EQ(journal.setaside(), "ostrelpests-setaside-2.rcv");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(JournalPath())));
  QFile aside(Dir.filePath(QStringLiteral("ostrelpests-setaside-2.rcv")));
  ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
  EXPECT_EQ(aside.readAll().toStdString(), bytes);
}

}  // namespace
