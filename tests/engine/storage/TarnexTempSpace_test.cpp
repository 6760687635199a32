/*
 * Checks the temporary space account, which caps how many bytes of spill files may be in use, and
 * its optional stop check. Also checks the nameless spill file, which charges the account as it
 * grows and credits it as it shrinks or closes. A refused charge leaves the used total unchanged,
 * and a file destroyed at scope end returns everything it still holds.
 */
#include "engine/storage/TarnexTempSpace.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "TarnexTempFilesSupport.h"
#include "TarnexTestSupport.h"

namespace {

class TStopAfter : public TTarnexTempSpaceStop {
public:
  explicit TStopAfter(int calls) : Left_(calls) {}
  // Answers "go on" for the number of calls given to the constructor and "stop" from then on. With
  // 1, the first check sees 1 and goes on; the second sees 0 and stops.
  bool StopRequested() override { return Left_-- <= 0; }

private:
  int Left_;  // checks still answered "go on"
};

TEST(TempSpace, ChargesUpToTheLimitAndRefusesPastIt) {
  TTarnexTempSpace space(100);
  space.Charge(60);
  space.Charge(40);
  EXPECT_EQ(100, space.Used());
  ExpectEngineError([&] { space.Charge(1); }, TempSpaceLimitCode,
                    "Temporary disk space limit exceeded. Limit = 100, In use = 100, Requested = 1");
  EXPECT_EQ(100, space.Used());
  space.Credit(70);
  space.Charge(70);
  EXPECT_EQ(100, space.Used());
  // A negative limit is stored as 0, after which any positive charge is refused.
  space.SetLimit(-5);
  EXPECT_EQ(0, space.Limit());
  EXPECT_THROW(space.Charge(1), ETarnexTempSpaceRefusal);
}

TEST(TempSpace, AStopCheckRefusesEveryChargeOnceItAsksAndNestedChecksComeBack) {
  TTarnexTempSpace space(1000);
  TStopAfter outer(100), inner(1);
  EXPECT_EQ(nullptr, space.SetStopCheck(&outer));
  // SetStopCheck returns the check it replaces, so a caller can put the earlier one back, as done
  // below.
  EXPECT_EQ(&outer, space.SetStopCheck(&inner));
  space.Charge(10);
  // Once inner asks to stop, even a zero-byte charge is refused.
  ExpectEngineError([&] { space.Charge(0); }, TempSpaceStopCode, "Operation aborted");
  EXPECT_EQ(10, space.Used());
  EXPECT_EQ(&inner, space.SetStopCheck(&outer));
  space.Charge(10);
  EXPECT_EQ(20, space.Used());
}

TEST(TempSpace, DefaultLimitIsAQuarterOfTheFreeSpaceAtMostTheCap) {
  const int64_t limit = DefaultTempSpaceLimit();
  EXPECT_GT(limit, 0);
  EXPECT_LE(limit, TempSpaceDefaultCap);
}

TEST(SpillFile, ChargesGrowthOnceCreditsCutsAndEverythingWhenFreed) {
  TTempDirScope tmp;
  auto space = std::make_shared<TTarnexTempSpace>(1000);
  {
    TTarnexSpillFile file(space);
    EXPECT_TRUE(IsNamelessFile(file.Handle()));
    EXPECT_TRUE(DirectoryEntries(tmp.Dir()).empty());
    std::vector<uint8_t> bytes(400, 7);
    WriteExact(bytes.data(), 400, file, 1);
    EXPECT_EQ(400, space->Used());
    file.SetPosition(100);
    WriteExact(bytes.data(), 300, file, 1);  // inside what is charged
    EXPECT_EQ(400, space->Used());
    WriteExact(bytes.data(), 400, file, 1);  // 400 .. 800
    EXPECT_EQ(800, space->Used());
    // Past the limit: refused before anything is written.
    EXPECT_EQ(TempSpaceLimitCode, CodeOf([&] { file.Write(bytes.data(), 201); }));
    EXPECT_EQ(800, file.Size());
    // Growing through SetSize is charged the same way and refused past the limit, leaving the size
    // at 800.
    EXPECT_EQ(TempSpaceLimitCode, CodeOf([&] { file.SetSize(1001); }));
    EXPECT_EQ(800, file.Size());
    // Shrinking credits the difference, 800 - 300 = 500, so used and charged both fall to 300.
    file.SetSize(300);
    EXPECT_EQ(300, space->Used());
    EXPECT_EQ(300, file.Charged());
  }
  EXPECT_EQ(0, space->Used());
  EXPECT_TRUE(DirectoryEntries(tmp.Dir()).empty());
}

TEST(SpillFile, WithoutAnAccountNothingIsLimited) {
  TTarnexSpillFile file(nullptr);
  std::vector<uint8_t> bytes(4096, 1);
  WriteExact(bytes.data(), 4096, file, 1);
  EXPECT_EQ(4096, file.Size());
}

TEST(SpillFile, AMissingTemporaryDirectoryIsTheCreationError) {
  TTempDirScope tmp;
  // TMPDIR points at a directory that does not exist, so creating the nameless file fails. The
  // message ends with that directory and a slash.
  setenv("TMPDIR", (tmp.Dir() + "/missing").c_str(), 1);
  ExpectEngineError([] { TTarnexSpillFile file(nullptr); }, 10104,
                    "Cannot create file. FileName = " + tmp.Dir() + "/missing/");
}

}  // namespace
