/*
 * Tests for TTarnexMemoryRecordManager, an in-memory record store that addresses each record by a
 * slot held in TTarnexRecordID::PageNo, with PageItemNo left at 0. Records are appended above the
 * highest slot in use and deleted by marking. Reads go through TNavigationRequest, and record
 * numbers map to slots and back. The fixture and most tests build records with MakeRecord so any
 * slot's contents can be checked against its tag. Other tests cover growth by the allocation step,
 * blocks returned to MemoryManager, BLOB blocks released on update, error codes, and agreement
 * between three ways of walking the records.
 */
#include "engine/storage/TarnexMemEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexMemory.h"

namespace {

// Record size in bytes used by the fixture and most tests; Read and the comparisons with
// MakeRecord assume it.
constexpr int32_t RecSize = 24;

// Raises fn, expecting an engine error with exactly this code and full message.
void ExpectTarnexError(const std::function<void()>& fn, int32_t code, const std::string& message) {
  // If fn returns normally the test fails here; an exception of any other type escapes and fails
  // the test too.
  try {
    fn();
    ADD_FAILURE() << "no exception, expected code " << code;
  } catch (const ETarnexException& e) {
    EXPECT_EQ(code, e.NativeErrorCode());
    EXPECT_EQ(message, e.Message());
  }
}

// A record whose every byte derives from `tag`, so two records with different tags differ.
std::vector<uint8_t> MakeRecord(int32_t tag, int32_t size = RecSize) {
  std::vector<uint8_t> r(size);
  // Each byte is truncated to eight bits, e.g. tag 10, i 0 gives 311, stored as 55.
  for (int32_t i = 0; i < size; ++i) r[i] = static_cast<uint8_t>(tag * 31 + i * 7 + 1);
  return r;
}

class MemoryRecordManagerTest : public ::testing::Test {
protected:
  // Record size RecSize, second argument 1000; GrowsByAllocBy shows capacity growing from 0 in
  // steps of 1000.
  TTarnexMemoryRecordManager rm{RecSize, 1000};

  // Returns the slot the manager chose, which it reports in PageNo.
  int32_t Add(int32_t tag) {
    auto r = MakeRecord(tag);
    TTarnexRecordID id;
    EXPECT_TRUE(rm.AddRecord(r.data(), id, 1));
    EXPECT_EQ(0, id.PageItemNo);
    return id.PageNo;
  }
  bool Delete(int32_t slot) {
    TTarnexRecordID id{slot, 0};
    return rm.DeleteRecord(id, 1);
  }
  // Tag-bearing contents of the record at slot, read through a navigation request.
  std::vector<uint8_t> Read(int32_t slot) {
    std::vector<uint8_t> buffer(RecSize, 0);
    TNavigationRequest request;
    request.Direction = TNavigationDirection::Current;
    request.RecordID = {slot, 0};
    request.Buffer = buffer.data();
    // Direction Current reads the record at RecordID itself into Buffer, so Read fails the test if
    // the slot is deleted or out of range.
    rm.ReadRecord(request);
    EXPECT_EQ(TNavigationResult::Found, request.Result);
    return buffer;
  }
};

TEST_F(MemoryRecordManagerTest, SlotsAfterDeletesAndNumbering) {
  EXPECT_EQ(0, Add(10));
  EXPECT_EQ(1, Add(11));
  EXPECT_EQ(2, Add(12));
  ASSERT_TRUE(Delete(1));
  // Appending uses MaxID + 1, here 2 + 1, even though slot 1 is free.
  EXPECT_EQ(3, Add(13));  // deleted slots below MaxID are not reused
  EXPECT_EQ(3, rm.GetRecordCount());
  EXPECT_FALSE(rm.NoDeletedRecords());
  const int32_t slots[] = {0, 2, 3};
  const int32_t tags[] = {10, 12, 13};
  for (int32_t number = 1; number <= 3; ++number) {
    const int32_t slot = slots[number - 1];
    // RecordNumberToSlot takes a zero-based number while SlotToRecordNumber returns a one-based
    // one, hence number - 1 in one call and number in the other.
    EXPECT_EQ(slot, rm.RecordNumberToSlot(number - 1));
    EXPECT_EQ(number, rm.SlotToRecordNumber(slot));
    EXPECT_EQ(MakeRecord(tags[number - 1]), Read(slot));
  }
  EXPECT_EQ(1, rm.SlotToRecordNumber(1));  // a deleted slot counts the live ones before it
  EXPECT_EQ(0, rm.MinID());
  // MaxID is the highest live slot and MinID the lowest, here 3 and 0.
  EXPECT_EQ(3, rm.MaxID());
}

TEST_F(MemoryRecordManagerTest, DeletingMaxIDLowersItAndTheSlotIsReused) {
  for (int32_t i = 0; i < 5; ++i) Add(i);
  ASSERT_TRUE(Delete(3));
  TTarnexRecordID last{4, 0};
  ASSERT_TRUE(rm.DeleteRecord(last, 1));
  // After slot 4 goes, the new MaxID is found by stepping down past deleted slots: 4 is gone, 3 is
  // deleted, so 2.
  EXPECT_EQ(2, rm.MaxID());  // slot 3 was deleted before, so MaxID skips it
  EXPECT_EQ(2, last.PageNo);  // the caller's position moves to the new MaxID
  // Appending at MaxID + 1 = 3 now reuses the deleted slot.
  EXPECT_EQ(3, Add(50));
  EXPECT_EQ(MakeRecord(50), Read(3));
  ASSERT_TRUE(Delete(0));
  // Deleting the lowest live slot raises MinID to the next live one.
  EXPECT_EQ(1, rm.MinID());
}

TEST_F(MemoryRecordManagerTest, DeletingEveryRecordRestartsAtSlotZero) {
  for (int32_t i = 0; i < 4; ++i) Add(i);
  // Slot 3 is deleted while 2 is already gone, so MaxID drops to 1; deleting slot 1 last empties
  // the table.
  for (int32_t slot : {2, 0, 3, 1}) ASSERT_TRUE(Delete(slot));
  EXPECT_EQ(0, rm.GetRecordCount());
  EXPECT_EQ(0, rm.MinID());
  EXPECT_EQ(0, rm.MaxID());
  // With no live records left, appending restarts at slot 0.
  EXPECT_EQ(0, Add(7));
  EXPECT_EQ(1, Add(8));
  EXPECT_EQ(1, rm.RecordNumberToSlot(1));
  EXPECT_EQ(2, rm.SlotToRecordNumber(1));
  // Only two records exist, so zero-based number 2 has no slot and the answer is -1.
  EXPECT_EQ(-1, rm.RecordNumberToSlot(2));
}

// These calls report refusal through a false result rather than an exception.
TEST_F(MemoryRecordManagerTest, RefusalsByResult) {
  TTarnexRecordID id{0, 0};
  auto r = MakeRecord(1);
  EXPECT_FALSE(rm.DeleteRecord(id, 1));            // empty table
  EXPECT_FALSE(rm.UpdateRecord(r.data(), id, 1));  // empty table, slot 0 "in range"
  EXPECT_FALSE(rm.RecordExists(id, 1));
  EXPECT_FALSE(rm.AddRecord(nullptr, id, 1));
  for (int32_t i = 0; i < 4; ++i) Add(i);
  ASSERT_TRUE(Delete(1));
  struct Case { int32_t slot; bool exists; };
  // Slot 4 is past MaxID 3 but inside capacity 1000, 999 is the last slot in capacity and 5000 is
  // beyond it; all of them, the negative slot and the deleted slot 1 are refused alike.
  const Case cases[] = {{-1, false}, {0, true}, {1, false}, {2, true}, {3, true}, {4, false}, {999, false}, {5000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    TTarnexRecordID at{c.slot, 0};
    EXPECT_EQ(c.exists, rm.RecordExists(at, 1));
    auto update = MakeRecord(100 + c.slot);
    EXPECT_EQ(c.exists, rm.UpdateRecord(update.data(), at, 1));
    if (c.exists) {
      // A successful update is visible through the next read of that slot.
      EXPECT_EQ(update, Read(c.slot));
    }
  }
  EXPECT_FALSE(Delete(1));  // already deleted
  EXPECT_FALSE(Delete(9));
  // Four added, one deleted; the refused deletes left the count unchanged.
  EXPECT_EQ(3, rm.GetRecordCount());
}

// Capacity starts at 0; the first add allocates one step of 1000 slots, and the add at slot 1000
// adds a second step.
TEST_F(MemoryRecordManagerTest, GrowsByAllocBy) {
  EXPECT_EQ(0, rm.Capacity());
  Add(0);
  EXPECT_EQ(1000, rm.Capacity());
  for (int32_t i = 1; i < 1000; ++i) Add(i);
  EXPECT_EQ(1000, rm.Capacity());
  EXPECT_EQ(1000, Add(1000));
  EXPECT_EQ(2000, rm.Capacity());
  for (int32_t slot : {0, 500, 999, 1000}) EXPECT_EQ(MakeRecord(slot), Read(slot));  // contents survive growth
  // Clear gives back the whole block, so capacity returns to 0 and numbering restarts at slot 0.
  rm.Clear(1);
  EXPECT_EQ(0, rm.Capacity());
  EXPECT_EQ(0, rm.GetRecordCount());
  EXPECT_EQ(0, Add(5));
  EXPECT_EQ(MakeRecord(5), Read(0));
}

// With a step of 4, ten adds need capacity 12, reached in allocations of 4, 8 and 12 slots.
TEST(MemoryRecordManager, ItsBlocksReturnWithClearAndWithTheManager) {
  const int64_t before = MemoryManager().AllocatedTotal();
  {
    TTarnexMemoryRecordManager rm(RecSize, 4);
    TTarnexRecordID id;
    for (int32_t i = 0; i < 10; ++i) ASSERT_TRUE(rm.AddRecord(MakeRecord(i).data(), id, 1));  // grown three times
    TTarnexRecordID third{2, 0};
    ASSERT_TRUE(rm.DeleteRecord(third, 1));
    EXPECT_GT(MemoryManager().AllocatedTotal(), before);
    rm.Clear(1);
    EXPECT_EQ(MemoryManager().AllocatedTotal(), before);  // records and deleted bitmap
    // This add allocates again after Clear, so the check after the scope shows the destructor also
    // returns blocks.
    ASSERT_TRUE(rm.AddRecord(MakeRecord(1).data(), id, 1));
  }
  EXPECT_EQ(MemoryManager().AllocatedTotal(), before);
}

// On Found the request's RecordID moves to the found slot and GoFirst and GoLast are cleared;
// otherwise both flags stay as given.
TEST(MemoryRecordManager, NavigationInSlotOrder) {
  using D = TNavigationDirection;
  using R = TNavigationResult;
  struct Case {
    const char* label;
    bool goFirst, goLast;
    D direction;
    int32_t from;
    R result;
    int32_t slot;  // found slot, ignored otherwise
  };
  // Slots 0..6 stored, 0, 3 and 6 deleted: live 1, 2, 4, 5; capacity 8.
  const Case cases[] = {
      {"first", true, false, D::Next, 0, R::Found, 1},
      {"prior before first", true, false, D::Prior, 0, R::BeforeFirst, 0},
      {"current with GoFirst", true, false, D::Current, 2, R::NoRecord, 0},
      {"last", false, true, D::Prior, 0, R::Found, 5},
      {"next after last", false, true, D::Next, 0, R::AfterLast, 0},
      {"current with GoLast", false, true, D::Current, 2, R::NoRecord, 0},
      {"current live", false, false, D::Current, 4, R::Found, 4},
      {"current deleted", false, false, D::Current, 3, R::NoRecord, 0},
      {"current past MaxID", false, false, D::Current, 6, R::NoRecord, 0},
      {"current negative", false, false, D::Current, -1, R::NoRecord, 0},
      {"next skips deleted", false, false, D::Next, 2, R::Found, 4},
      {"next from last live", false, false, D::Next, 5, R::AfterLast, 0},
      {"next from below MinID", false, false, D::Next, -1, R::Found, 1},
      {"next from capacity - 1", false, false, D::Next, 7, R::AfterLast, 0},
      {"next far beyond", false, false, D::Next, 100000, R::AfterLast, 0},
      {"prior skips deleted", false, false, D::Prior, 4, R::Found, 2},
      {"prior from first live", false, false, D::Prior, 1, R::BeforeFirst, 0},
      {"prior from slot 0", false, false, D::Prior, 0, R::BeforeFirst, 0},
      {"prior from past MaxID", false, false, D::Prior, 7, R::Found, 5},
      {"prior far beyond the block", false, false, D::Prior, 100000, R::Found, 5},
  };
  // Seven records with a step of 8 leave capacity 8, which the next-from-capacity-minus-one case
  // relies on.
  TTarnexMemoryRecordManager rm(RecSize, 8);
  for (int32_t i = 0; i < 7; ++i) {
    auto r = MakeRecord(i);
    TTarnexRecordID id;
    ASSERT_TRUE(rm.AddRecord(r.data(), id, 1));
  }
  for (int32_t slot : {0, 3, 6}) {
    TTarnexRecordID id{slot, 0};
    ASSERT_TRUE(rm.DeleteRecord(id, 1));
  }
  // Current combined with GoFirst or GoLast answers NoRecord even when RecordID, slot 2, is live;
  // Next from -1 finds MinID 1, and Prior from any slot above MaxID, even far past capacity, finds
  // the last live slot 5.
  ASSERT_EQ(8, rm.Capacity());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> buffer(RecSize, 0);
    TNavigationRequest request;
    request.GoFirst = c.goFirst;
    request.GoLast = c.goLast;
    request.Direction = c.direction;
    request.RecordID = {c.from, 0};
    request.Buffer = buffer.data();
    rm.ReadRecord(request);
    EXPECT_EQ(c.result, request.Result);
    if (c.result == R::Found) {
      EXPECT_EQ(c.slot, request.RecordID.PageNo);
      EXPECT_EQ(MakeRecord(c.slot), buffer);
      EXPECT_FALSE(request.GoFirst);
      EXPECT_FALSE(request.GoLast);
    } else {
      EXPECT_EQ(c.goFirst, request.GoFirst);
      EXPECT_EQ(c.goLast, request.GoLast);
    }
  }
}

// Even Prior with GoLast, which otherwise answers BeforeFirst, gets AfterLast from an empty table;
// no Buffer is set because nothing is read.
TEST(MemoryRecordManager, EmptyTableAnswersEofToEveryRead) {
  TTarnexMemoryRecordManager rm(RecSize, 10);
  for (bool goFirst : {false, true})
    for (bool goLast : {false, true})
      for (auto direction : {TNavigationDirection::Current, TNavigationDirection::Next, TNavigationDirection::Prior}) {
        TNavigationRequest request;
        request.GoFirst = goFirst;
        request.GoLast = goLast;
        request.Direction = direction;
        request.RecordID = {0, 0};
        rm.ReadRecord(request);
        EXPECT_EQ(TNavigationResult::AfterLast, request.Result);
      }
}

// Slots 0 to 99 are stored with a step of 16, then every multiple of 3 or 7 is deleted, leaving
// live slots such as 1, 2, 4, 5, 8.
TEST(MemoryRecordManager, WalkingTheTableBothWays) {
  TTarnexMemoryRecordManager rm(RecSize, 16);
  std::vector<int32_t> live;
  for (int32_t i = 0; i < 100; ++i) {
    auto r = MakeRecord(i);
    TTarnexRecordID id;
    ASSERT_TRUE(rm.AddRecord(r.data(), id, 1));
  }
  for (int32_t i = 0; i < 100; ++i) {
    TTarnexRecordID id{i, 0};
    if (i % 3 == 0 || i % 7 == 0)
      ASSERT_TRUE(rm.DeleteRecord(id, 1));
    else
      live.push_back(i);
  }
  std::vector<uint8_t> buffer(RecSize);
  // The same request is fed back each time, so the RecordID of the last found record is where the
  // next Next or Prior starts.
  auto walk = [&](bool forward) {
    std::vector<int32_t> seen;
    TNavigationRequest request;
    request.Buffer = buffer.data();
    request.Direction = forward ? TNavigationDirection::Next : TNavigationDirection::Prior;
    request.GoFirst = forward;
    request.GoLast = !forward;
    for (rm.ReadRecord(request); request.Result == TNavigationResult::Found; rm.ReadRecord(request)) {
      seen.push_back(request.RecordID.PageNo);
      EXPECT_EQ(MakeRecord(request.RecordID.PageNo), buffer);
    }
    EXPECT_EQ(forward ? TNavigationResult::AfterLast : TNavigationResult::BeforeFirst, request.Result);
    return seen;
  };
  EXPECT_EQ(live, walk(true));
  std::vector<int32_t> backwards(live.rbegin(), live.rend());
  EXPECT_EQ(backwards, walk(false));
  std::vector<int32_t> loaded;
  // LoadNextRecord uses slot as a cursor: from 0 it skips deleted slot 0, loads slot 1 and leaves
  // 2; after the last live record it leaves -1.
  for (int64_t slot = 0; slot != -1;) {
    std::fill(buffer.begin(), buffer.end(), 0);
    rm.LoadNextRecord(buffer.data(), slot);
    if (slot != -1) {
      // The cursor is one past the loaded slot, so the loaded slot is slot - 1.
      loaded.push_back(static_cast<int32_t>(slot - 1));
      EXPECT_EQ(MakeRecord(static_cast<int32_t>(slot - 1)), buffer);
    }
  }
  EXPECT_EQ(live, loaded);
}

TEST(MemoryRecordManager, RecordNumbersAndSlotsWithManyDeletedRecords) {
  constexpr int32_t Count = 20000;
  TTarnexMemoryRecordManager rm(8, 1000);
  std::vector<uint8_t> r(8, 0);
  for (int32_t i = 0; i < Count; ++i) {
    TTarnexRecordID id;
    ASSERT_TRUE(rm.AddRecord(r.data(), id, 1));
  }
  EXPECT_EQ(Count, rm.Capacity());  // twenty steps of AllocBy
  for (int32_t slot = 0; slot < Count; ++slot) {  // while nothing is deleted the number is slot + 1
    ASSERT_EQ(slot + 1, rm.SlotToRecordNumber(slot));
    ASSERT_EQ(slot, rm.RecordNumberToSlot(slot));
    TTarnexRecordID id{slot, 0};
    // With nothing deleted, ApproxRecNo gives the exact one-based record number, slot + 1.
    ASSERT_EQ(slot + 1, rm.ApproxRecNo(id, 1));
  }
  // Whole deleted bytes, scattered slots and runs across byte boundaries.
  uint32_t seed = 12345;
  std::vector<bool> deleted(Count, false);
  for (int32_t slot = 0; slot < Count; ++slot) {
    // A linear congruential sequence; keeping (seed >> 16) % 5 below 2 deletes about two slots in
    // five.
    seed = seed * 1103515245u + 12345u;
    // The run starts on a bitmap byte boundary, 800 = 100 × 8, and ends inside one, 1637 = 204 × 8
    // + 5, so it covers whole bytes and a partial one.
    const bool inRun = slot >= 800 && slot < 1637;
    // Slot 0 is always deleted, so the first live record is never at slot 0.
    if (inRun || slot == 0 || (seed >> 16) % 5 < 2) {
      deleted[slot] = true;
      TTarnexRecordID id{slot, 0};
      ASSERT_TRUE(rm.DeleteRecord(id, 1));
    }
  }
  int64_t number = 0;
  for (int32_t slot = 0; slot < Count; ++slot) {
    if (deleted[slot]) continue;
    ++number;
    ASSERT_EQ(number, rm.SlotToRecordNumber(slot)) << slot;
    ASSERT_EQ(slot, rm.RecordNumberToSlot(number - 1)) << number;
  }
  EXPECT_EQ(number, rm.GetRecordCount());
  // Number equals the live count, one past the last zero-based record number, so no slot matches.
  EXPECT_EQ(-1, rm.RecordNumberToSlot(number));
  EXPECT_EQ(-1, rm.RecordNumberToSlot(-1));
  EXPECT_EQ(-1, rm.SlotToRecordNumber(-1));
  // Capacity, here 20000, is the first slot outside the block.
  EXPECT_EQ(-1, rm.SlotToRecordNumber(rm.Capacity()));
}

TEST(MemoryRecordManager, ApproxRecNoBounds) {
  TTarnexMemoryRecordManager rm(RecSize, 10);
  TTarnexRecordID id{0, 0};
  // An empty table has no record number to give.
  EXPECT_EQ(-1, rm.ApproxRecNo(id, 1));
  auto r = MakeRecord(0);
  ASSERT_TRUE(rm.AddRecord(r.data(), id, 1));
  EXPECT_EQ(1, rm.ApproxRecNo(id, 1));
  for (int32_t i = 0; i < 9; ++i) ASSERT_TRUE(rm.AddRecord(r.data(), id, 1));
  TTarnexRecordID first{0, 0};
  ASSERT_TRUE(rm.DeleteRecord(first, 1));
  // After slot 0 is deleted, slot 0, slot 10 past MaxID 9 and a negative slot all answer -1.
  for (int32_t slot : {0, 10, -5}) {
    TTarnexRecordID at{slot, 0};
    EXPECT_EQ(-1, rm.ApproxRecNo(at, 1));
  }
  TTarnexRecordID minID{1, 0}, maxID{9, 0};
  // With slots 1 to 9 live, MinID and MaxID give their exact record numbers 1 and 9.
  EXPECT_EQ(1, rm.ApproxRecNo(minID, 1));
  EXPECT_EQ(9, rm.ApproxRecNo(maxID, 1));
}

TEST(MemoryRecordManager, UpdateHandsReplacedBlobBlocksToTheTable) {
  // Layout: 1 null-flag byte, field 0 an int32 at 1, field 1 a BLOB slot at 5 (8 bytes).
  constexpr int32_t Size = 13;
  const TTarnexRecordBlobField blob{1, 5};
  // Bit 0x02 of byte 0 marks field 1 NULL; the handle sits in bytes 5 to 8 and the marker in bytes
  // 11 and 12 of the 8-byte BLOB slot.
  auto makeBlobRecord = [&](bool isNull, uint32_t handle, uint16_t marker) {
    std::vector<uint8_t> r(Size, 0);
    if (isNull) r[0] |= 0x02;
    std::memcpy(&r[5], &handle, 4);
    std::memcpy(&r[11], &marker, 2);
    return r;
  };
  struct Case {
    const char* label;
    bool storedNull;
    bool newNull;
    uint16_t newMarker;
    bool freed;
  };
  // Freeing follows the marker: same marker with a different handle keeps the stored block, while
  // a different marker or a NULL new value frees it; a stored NULL field never frees.
  const Case cases[] = {
      {"new block replaces stored", false, false, 0x0F0F, true},
      {"set NULL frees stored", false, true, 0xF0F0, true},
      {"same block kept", false, false, 0xF0F0, false},
      {"stored NULL, new block", true, false, 0x0F0F, false},
      {"both NULL", true, true, 0x0F0F, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TTarnexMemoryRecordManager rm(Size, 4);
    std::vector<std::pair<uint32_t, int32_t>> freedBlocks;  // (handle in the stored record, field)
    // The callback receives the stored record and the field number, so the handle it reads is the
    // one being released.
    rm.SetBlobFields({blob}, [&](uint8_t* stored, int32_t fieldNo) {
      uint32_t handle;
      std::memcpy(&handle, stored + 5, 4);
      freedBlocks.emplace_back(handle, fieldNo);
    });
    auto stored = makeBlobRecord(c.storedNull, 0xAAAA, 0xF0F0);
    TTarnexRecordID id;
    ASSERT_TRUE(rm.AddRecord(stored.data(), id, 1));
    auto update = makeBlobRecord(c.newNull, 0xBBBB, c.newMarker);
    ASSERT_TRUE(rm.UpdateRecord(update.data(), id, 1));
    if (c.freed) {
      ASSERT_EQ(1u, freedBlocks.size());
      EXPECT_EQ(0xAAAAu, freedBlocks[0].first);
      EXPECT_EQ(1, freedBlocks[0].second);
    } else {
      EXPECT_TRUE(freedBlocks.empty());
    }
    // In every case bytes 11 and 12 of the caller's buffer end up holding the stored record's
    // marker 0xF0F0, while the handle bytes keep 0xBBBB.
    auto expected = makeBlobRecord(c.newNull, 0xBBBB, 0xF0F0);
    EXPECT_EQ(expected, update);  // the caller's buffer now refers to the stored record's block
    std::vector<uint8_t> read(Size);
    TNavigationRequest request;
    request.RecordID = id;
    request.Buffer = read.data();
    rm.ReadRecord(request);
    EXPECT_EQ(expected, read);
  }
}

TEST(MemoryRecordManager, UpdateFailsWhenFreeingTheBlobFails) {
  TTarnexMemoryRecordManager rm(13, 4);
  // The release callback always throws, standing for a failed release.
  rm.SetBlobFields({{1, 5}}, [](uint8_t*, int32_t) { throw ETarnexException(10118, "Nil pointer occured"); });
  std::vector<uint8_t> r(13, 0), update(13, 0);
  update[0] = 0x02;  // field 1 NULL: the stored block would be freed
  TTarnexRecordID id;
  ASSERT_TRUE(rm.AddRecord(r.data(), id, 1));
  // The exception from the callback is turned into a false result instead of escaping
  // UpdateRecord.
  EXPECT_FALSE(rm.UpdateRecord(update.data(), id, 1));
}

TEST(MemoryRecordManager, Errors) {
  // A record size of 0 is rejected in the constructor with code 10011.
  ExpectTarnexError([] { TTarnexMemoryRecordManager rm(0, 10); }, 10011,
                    "Invalid record size = 0 - Native error: 10011");
  TTarnexMemoryRecordManager rm(RecSize, 10);
  auto r = MakeRecord(1);
  TTarnexRecordID id;
  ASSERT_TRUE(rm.AddRecord(r.data(), id, 1));
  // Buffer is left unset, so ReadRecord has nowhere to copy the found record and throws code
  // 10019.
  TNavigationRequest request;
  request.RecordID = id;
  ExpectTarnexError([&] { rm.ReadRecord(request); }, 10019, "Error retreiving record - Native error: 10019");
}

}  // namespace

// The inline walk over the record block, the manager's VisitRecords and the navigation walk of
// the base class see the same records in the same order, with the same contents, and stop alike.
TEST(MemoryRecordManager, InlineWalkAgreesWithNavigation) {
  struct Case {
    const char* label;
    int32_t stored;
    std::vector<int32_t> deleted;
  };
  const Case cases[] = {
      {"empty", 0, {}},
      {"none deleted", 20, {}},
      {"across bitmap bytes", 20, {0, 7, 8, 9, 15, 16}},
      {"MaxID deleted", 20, {19, 18}},
      {"all but one", 3, {0, 2}},
      {"all deleted", 4, {0, 1, 2, 3}},
  };
  using TSeen = std::vector<std::pair<int32_t, std::vector<uint8_t>>>;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TTarnexMemoryRecordManager rm(RecSize, 8);
    for (int32_t i = 0; i < c.stored; ++i) {
      auto r = MakeRecord(i);
      TTarnexRecordID id;
      ASSERT_TRUE(rm.AddRecord(r.data(), id, 1));
    }
    for (int32_t slot : c.deleted) {
      TTarnexRecordID id{slot, 0};
      ASSERT_TRUE(rm.DeleteRecord(id, 1));
    }
    // Limits of 1 and 5 stop walks early; 1000 exceeds every case, so walks run to the end.
    for (size_t limit : {size_t{1}, size_t{5}, size_t{1000}}) {
      auto collect = [&](TSeen& seen) {
        return [&seen, limit](const TTarnexRecordID& id, const uint8_t* record) {
          seen.emplace_back(id.PageNo, std::vector<uint8_t>(record, record + RecSize));
          // Returning false after recording the record stops the walk, so each walk collects
          // min(live, limit) records.
          return seen.size() < limit;
        };
      };
      TSeen inlined, visited, navigated;
      rm.ForEachRecord(1, collect(inlined));
      rm.VisitRecords(1, collect(visited));
      // The qualified call bypasses the manager's own VisitRecords and runs the base class walk,
      // which serves as the reference order.
      rm.TTarnexBaseRecordManager::VisitRecords(1, collect(navigated));
      EXPECT_EQ(navigated, inlined);
      EXPECT_EQ(navigated, visited);
      const size_t live = static_cast<size_t>(c.stored) - c.deleted.size();
      ASSERT_EQ(std::min(live, limit), inlined.size());
      for (const auto& [slot, contents] : inlined) EXPECT_EQ(MakeRecord(slot), contents);
    }
  }
}
