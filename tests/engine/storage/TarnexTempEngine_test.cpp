/*
 * Exercises the temporary record manager, which keeps the first rows of a table in a memory block
 * and spills later rows to a nameless file. It is driven through add, read, navigate, clear and
 * refusal paths. Helpers build a 40-byte row from a tag, add it and read one back by ordinal, so
 * every test compares bytes against MakeRecord of the expected tag. The constructor takes the row
 * size, the growth step, the write buffer size and the memory limit in rows, in that order, plus
 * an optional temp space account that spill file growth is charged to.
 */
#include "engine/storage/TarnexTempEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexMemory.h"
#include "engine/storage/TarnexTempSpace.h"
#include "platform/rtl/TempFiles.h"
#include "TarnexTempFilesSupport.h"

namespace {

constexpr int32_t RecSize = 40;

// Passes only if fn throws ETarnexException carrying both the given native code and the exact
// message. A normal return is reported as a failure, and any other exception type escapes to
// gtest.
void ExpectTarnexError(const std::function<void()>& fn, int32_t code, const std::string& message) {
  try {
    fn();
    ADD_FAILURE() << "no exception, expected code " << code;
  } catch (const ETarnexException& e) {
    EXPECT_EQ(code, e.NativeErrorCode());
    EXPECT_EQ(message, e.Message());
  }
}

// Each byte is tag*13 + i*5 + (tag>>8) cut to 8 bits; for example, tag 100 and byte 0 give 1300
// mod 256 = 20. The tag>>8 term keeps tags 256 apart distinct: 13*256 is a multiple of 256, so
// without it those tags would produce the same bytes, and the 300-row test reaches such pairs.
std::vector<uint8_t> MakeRecord(int64_t tag) {
  std::vector<uint8_t> r(RecSize);
  for (int32_t i = 0; i < RecSize; ++i) r[i] = static_cast<uint8_t>(tag * 13 + i * 5 + (tag >> 8));
  return r;
}

// Adds one row and returns the ordinal the manager assigned, which the tests expect to count up
// from 0 in add order.
int64_t Add(TTarnexTemporaryRecordManager& rm, int64_t tag) {
  auto r = MakeRecord(tag);
  TTarnexRecordID id;
  EXPECT_TRUE(rm.AddRecord(r.data(), id, 1));
  return static_cast<int64_t>(id.AsNumber());
}

// Reads the row at ordinal in Current direction into a freshly zeroed buffer and returns the
// request, so the caller can inspect Result and the ID left in it.
TNavigationRequest Read(TTarnexTemporaryRecordManager& rm, int64_t ordinal, std::vector<uint8_t>& buffer) {
  buffer.assign(RecSize, 0);
  TNavigationRequest request;
  request.Direction = TNavigationDirection::Current;
  request.RecordID = TTarnexRecordID::FromNumber(static_cast<uint64_t>(ordinal));
  request.Buffer = buffer.data();
  rm.ReadRecord(request);
  return request;
}

TEST(TemporaryRecordManager, SpillsPastAMemoryLimitOfTwoRecords) {
  TTempDirScope tmp;
  // The growth step of 1000 is larger than the limit, so MemoryCapacity stays clamped to 2 and the
  // third add, ordinal 2, is the first to open the spill file.
  TTarnexTemporaryRecordManager rm(RecSize, 1000, 10, 2);
  EXPECT_EQ(0, Add(rm, 100));
  EXPECT_EQ(1, Add(rm, 101));
  EXPECT_EQ(nullptr, rm.SpillFile());
  EXPECT_EQ(2, Add(rm, 102));
  EXPECT_EQ(2, rm.MemoryRecordCount());
  EXPECT_EQ(2, rm.MemoryCapacity());
  ASSERT_NE(nullptr, rm.SpillFile());
  // The spill file has no name: nothing in the temporary directory, nothing left by a kill.
  EXPECT_TRUE(IsNamelessFile(rm.SpillFile()->Handle()));
  EXPECT_TRUE(DirectoryEntries(tmp.Dir()).empty());
  EXPECT_EQ(3, rm.GetRecordCount());
  std::vector<uint8_t> buffer;
  // Ordinals 0 and 1 come from memory and ordinal 2 from the file, yet each reads back the tag it
  // was added with.
  for (int64_t ordinal = 0; ordinal < 3; ++ordinal) {
    auto request = Read(rm, ordinal, buffer);
    EXPECT_EQ(TNavigationResult::Found, request.Result);
    EXPECT_EQ(MakeRecord(100 + ordinal), buffer);
  }
  TTarnexRecordID first = TTarnexRecordID::FromNumber(0);
  EXPECT_TRUE(rm.RecordExists(first, 1));
}

TEST(TemporaryRecordManager, DataIdenticalAfterSpillingWithReadsBetweenAdds) {
  struct Case { int32_t limit, growBy, writeBuffer; };
  // Limit 0 spills every row, limit 64 spills most of them and limit 1000 keeps all 300 in memory.
  // A write buffer of 0 must still end with a capacity of at least one.
  const Case cases[] = {{0, 1, 1}, {5, 2, 3}, {64, 1000, 10}, {1000, 7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << " growBy " << c.growBy);
    TTarnexTemporaryRecordManager rm(RecSize, c.growBy, c.writeBuffer, c.limit);
    EXPECT_GE(rm.WriteBufferCapacity(), 1);
    std::vector<uint8_t> buffer;
    constexpr int64_t Count = 300;
    for (int64_t i = 0; i < Count; ++i) {
      ASSERT_EQ(i, Add(rm, i));
      if (i % 17 == 0) {  // a read from the file between adds writes the buffer out first
        // Reading ordinal i/2 reaches back to rows added earlier, which for small limits lie in
        // the file.
        auto request = Read(rm, i / 2, buffer);
        ASSERT_EQ(TNavigationResult::Found, request.Result);
        ASSERT_EQ(MakeRecord(i / 2), buffer);
      }
      // The block never outgrows the limit, whatever the growth step.
      ASSERT_LE(rm.MemoryCapacity(), c.limit);
    }
    // With Count 300, limit 64 leaves 64 rows in memory and limit 1000 leaves all 300.
    EXPECT_EQ(std::min<int64_t>(c.limit, Count), rm.MemoryRecordCount());
    // Walk forward and backward through the whole table.
    TNavigationRequest request;
    request.Buffer = buffer.data();
    request.Direction = TNavigationDirection::Next;
    // GoFirst makes the first Next land on ordinal 0. Later calls go on from the RecordID the
    // previous call left in the request.
    request.GoFirst = true;
    int64_t expected = 0;
    for (rm.ReadRecord(request); request.Result == TNavigationResult::Found; rm.ReadRecord(request)) {
      ASSERT_EQ(static_cast<uint64_t>(expected), request.RecordID.AsNumber());
      ASSERT_EQ(MakeRecord(expected), buffer);
      ++expected;
    }
    EXPECT_EQ(TNavigationResult::AfterLast, request.Result);
    EXPECT_EQ(Count, expected);
    request.Direction = TNavigationDirection::Prior;
    // GoLast starts at ordinal 299, and Prior then walks down until BeforeFirst, bringing expected
    // back to 0.
    request.GoLast = true;
    for (rm.ReadRecord(request); request.Result == TNavigationResult::Found; rm.ReadRecord(request)) {
      --expected;
      ASSERT_EQ(static_cast<uint64_t>(expected), request.RecordID.AsNumber());
      ASSERT_EQ(MakeRecord(expected), buffer);
    }
    EXPECT_EQ(TNavigationResult::BeforeFirst, request.Result);
    EXPECT_EQ(0, expected);
    // LoadNextRecord is a separate sequential read: it fills the buffer with the row at slot and
    // advances slot by one, so after row i slot is i+1. Past the last row it sets slot to -1.
    int64_t slot = 0;
    for (int64_t i = 0; i < Count; ++i) {
      rm.LoadNextRecord(buffer.data(), slot);
      ASSERT_EQ(i + 1, slot);
      ASSERT_EQ(MakeRecord(i), buffer);
    }
    rm.LoadNextRecord(buffer.data(), slot);
    EXPECT_EQ(-1, slot);
  }
}

TEST(TemporaryRecordManager, MemoryBlockGrowsByGrowByUpToTheLimit) {
  TTarnexTemporaryRecordManager rm(RecSize, 2, 10, 5);
  // With growth step 2 and limit 5, the block grows to 2 on the first add and to 4 when the third
  // row arrives. It grows only to 5 on the fifth add, because 6 would pass the limit, and later
  // rows spill.
  const int32_t capacities[] = {2, 2, 4, 4, 5, 5, 5};
  for (int32_t i = 0; i < 7; ++i) {
    Add(rm, i);
    EXPECT_EQ(capacities[i], rm.MemoryCapacity()) << i;
  }
  EXPECT_EQ(5, rm.MemoryRecordCount());
}

TEST(TemporaryRecordManager, ClearAndFreeCloseTheSpillFileAndCreditTheAccount) {
  // Snapshots of allocated memory and of open nameless files, compared at the end to show the
  // manager releases both when destroyed.
  const int64_t before = MemoryManager().AllocatedTotal();
  const int openBefore = CountOpenNamelessFiles();
  auto space = std::make_shared<TTarnexTempSpace>(int64_t{1} << 20);
  {
    // Limit 1 keeps only row 0 in memory, so rows 1 to 4 go toward the spill file, charged to
    // space.
    TTarnexTemporaryRecordManager rm(RecSize, 10, 2, 1, space);
    for (int i = 0; i < 5; ++i) Add(rm, i);
    ASSERT_NE(nullptr, rm.SpillFile());
    EXPECT_EQ(openBefore + 1, CountOpenNamelessFiles());
    EXPECT_EQ(3 * RecSize, space->Used());  // rows 1 to 3 written; row 4 waits in the buffer
    // Clear closes the spill file, credits everything it was charged and drops the memory block to
    // capacity 0.
    rm.Clear(1);
    EXPECT_EQ(openBefore, CountOpenNamelessFiles());
    EXPECT_EQ(0, space->Used());
    EXPECT_EQ(nullptr, rm.SpillFile());
    EXPECT_EQ(0, rm.GetRecordCount());
    EXPECT_EQ(0, rm.MemoryRecordCount());
    EXPECT_EQ(0, rm.MemoryCapacity());
    std::vector<uint8_t> buffer;
    // After Clear even ordinal 0 is gone, reported as AfterLast.
    EXPECT_EQ(TNavigationResult::AfterLast, Read(rm, 0, buffer).Result);
    // Filled again after Clear, spilling into a new file.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(i, Add(rm, 50 + i));
    ASSERT_NE(nullptr, rm.SpillFile());
    for (int i = 0; i < 4; ++i) {
      // Rows 1 to 3 of the refill lie on file. After these reads all three are written, so the
      // charge is again 3 * 40 = 120 bytes.
      ASSERT_EQ(TNavigationResult::Found, Read(rm, i, buffer).Result);
      EXPECT_EQ(MakeRecord(50 + i), buffer);
    }
    EXPECT_EQ(3 * RecSize, space->Used());
  }
  // Leaving the scope destroys rm, which closes the second spill file and returns its charge.
  EXPECT_EQ(openBefore, CountOpenNamelessFiles());
  EXPECT_EQ(0, space->Used());
  EXPECT_EQ(MemoryManager().AllocatedTotal(), before);  // memory block and write buffer
}

TEST(TemporaryRecordManager, NavigationByOrdinal) {
  using D = TNavigationDirection;
  using R = TNavigationResult;
  struct Case {
    const char* label;
    bool goFirst, goLast;
    D direction;
    uint64_t from;
    R result;
    int64_t ordinal;
  };
  // GoFirst and GoLast replace the starting RecordID for Next and Prior, but with Current they
  // give NoRecord. Prior from an ordinal past the end lands on the last row, 3, instead of
  // failing.
  const Case cases[] = {
      {"first", true, false, D::Next, 2, R::Found, 0},
      {"prior with GoFirst", true, false, D::Prior, 2, R::BeforeFirst, 0},
      {"current with GoFirst", true, false, D::Current, 1, R::NoRecord, 0},
      {"last", false, true, D::Prior, 0, R::Found, 3},
      {"next with GoLast", false, true, D::Next, 0, R::AfterLast, 0},
      {"current with GoLast", false, true, D::Current, 1, R::NoRecord, 0},
      {"current", false, false, D::Current, 2, R::Found, 2},
      {"current beyond", false, false, D::Current, 4, R::NoRecord, 0},
      {"next", false, false, D::Next, 1, R::Found, 2},
      {"next from last", false, false, D::Next, 3, R::AfterLast, 0},
      {"prior", false, false, D::Prior, 3, R::Found, 2},
      {"prior from 0", false, false, D::Prior, 0, R::BeforeFirst, 0},
      {"prior from beyond the end", false, false, D::Prior, 1000, R::Found, 3},
  };
  // Every case runs against the same four rows, so navigation crosses from the memory block into
  // the file.
  TTarnexTemporaryRecordManager rm(RecSize, 1, 1, 2);  // ordinals 2 and 3 on file
  for (int i = 0; i < 4; ++i) Add(rm, i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> buffer(RecSize, 0);
    TNavigationRequest request;
    request.GoFirst = c.goFirst;
    request.GoLast = c.goLast;
    request.Direction = c.direction;
    request.RecordID = TTarnexRecordID::FromNumber(c.from);
    request.Buffer = buffer.data();
    rm.ReadRecord(request);
    EXPECT_EQ(c.result, request.Result);
    if (c.result == R::Found) {
      EXPECT_EQ(static_cast<uint64_t>(c.ordinal), request.RecordID.AsNumber());
      EXPECT_EQ(MakeRecord(c.ordinal), buffer);
      // A found row clears both jump flags, so a following call steps on from the row just
      // returned.
      EXPECT_FALSE(request.GoFirst || request.GoLast);
    }
  }
  // A manager with no rows answers Next with AfterLast whether or not GoFirst is set.
  TTarnexTemporaryRecordManager empty(RecSize, 1, 1, 2);
  for (bool goFirst : {false, true}) {
    TNavigationRequest request;
    request.GoFirst = goFirst;
    request.Direction = D::Next;
    empty.ReadRecord(request);
    EXPECT_EQ(R::AfterLast, request.Result);
  }
}

TEST(TemporaryRecordManager, ExistenceNumbersAndRefusals) {
  TTarnexTemporaryRecordManager rm(RecSize, 10, 10, 100);
  for (int i = 0; i < 3; ++i) Add(rm, i);
  struct Case { uint64_t ordinal; bool exists; int64_t recNo; };
  // ApproxRecNo is the ordinal plus one for rows that exist, so ordinal 2 gives 3. Any ordinal not
  // yet added gives -1, including a very large one.
  const Case cases[] = {{0, true, 1}, {2, true, 3}, {3, false, -1}, {0xFFFFFFFFull, false, -1}};
  for (const Case& c : cases) {
    TTarnexRecordID id = TTarnexRecordID::FromNumber(c.ordinal);
    EXPECT_EQ(c.exists, rm.RecordExists(id, 1)) << c.ordinal;
    EXPECT_EQ(c.recNo, rm.ApproxRecNo(id, 1)) << c.ordinal;
  }
  auto r = MakeRecord(9);
  TTarnexRecordID id = TTarnexRecordID::FromNumber(1);
  // Rows here can only be appended. Update and delete report false, as does an add without data,
  // and none of them changes the count.
  EXPECT_FALSE(rm.UpdateRecord(r.data(), id, 1));
  EXPECT_FALSE(rm.DeleteRecord(id, 1));
  EXPECT_FALSE(rm.AddRecord(nullptr, id, 1));
  EXPECT_EQ(3, rm.GetRecordCount());
}

TEST(TemporaryRecordManager, Errors) {
  // A record size of 0 is refused in the constructor with code 10124.
  ExpectTarnexError([] { TTarnexTemporaryRecordManager rm(0, 1000, 10); }, 10124,
                    "Invalid record size = 0 - Native error: 10124");
  for (int64_t ordinal : {0, 1}) {  // from memory and from the spill file
    TTarnexTemporaryRecordManager rm(RecSize, 1, 1, 1);
    Add(rm, 0);
    Add(rm, 1);
    // Only the RecordID is set, so every other field of the request keeps its default. The read
    // fails with code 10127 in both cases.
    TNavigationRequest request;
    request.RecordID = TTarnexRecordID::FromNumber(static_cast<uint64_t>(ordinal));
    ExpectTarnexError([&] { rm.ReadRecord(request); }, 10127, "Error retreiving record - Native error: 10127");
  }
}

}  // namespace
