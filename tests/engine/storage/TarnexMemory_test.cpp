/*
 * Tests a memory manager that puts a size, an allocator tag and a guard word before each block and
 * another guard word after it, and keeps a running total of data bytes that can be checked against
 * a limit. Most tests use a fixture that holds its own manager, so every total starts at zero. The
 * last tests use the process-wide instance and the owned-block wrappers, and compare its total
 * with a baseline taken when they start. Failures are checked through a helper that compares the
 * native code and the whole message, where a wrapped failure shows its inner message and code
 * inside the outer ones.
 */
#include "engine/storage/TarnexMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/TarnexExcept.h"

namespace {

// Runs `action`, expecting an engine error with this code and message.
template <class F>
void ExpectEngineError(F action, int32_t code, const std::string& message) {
  // If the action returns normally the failure is recorded and the test goes on; an exception of
  // any other type leaves the helper and fails the test.
  try {
    action();
    ADD_FAILURE() << "no error raised, expected " << code;
  } catch (const ETarnexException& e) {
    EXPECT_EQ(code, e.NativeErrorCode());
    EXPECT_EQ(message, e.Message());
  }
}

// Writes each byte high nibble first, in memory order: byte 0x3F becomes digits[3] then
// digits[15], giving "3F". A little-endian word therefore reads with its bytes reversed.
std::string Hex(const uint8_t* p, int n) {
  std::string s;
  const char* digits = "0123456789ABCDEF";
  for (int i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

class TarnexMemoryTest : public ::testing::Test {
protected:
  TTarnexMemoryManager mm;  // a manager of the test's own, so totals and limits are isolated
};

TEST_F(TarnexMemoryTest, BlockLayoutIsSizeTagHeaderDataTrailer) {
  // The sizes cover the smallest block, an odd size, one past a single byte's range and one past
  // 16 bits, so the stored size must keep all four bytes.
  for (int32_t size : {1, 3, 258, 70000}) {
    SCOPED_TRACE(size);
    void* p = mm.GetMem(size);
    const auto* d = static_cast<const uint8_t*>(p);
    int32_t stored = 0;
    // memcpy rather than a cast: p is 16-aligned, so d - 9 is an odd address and not fit for an
    // int32_t read.
    std::memcpy(&stored, d - 9, 4);
    EXPECT_EQ(size, stored);
    EXPECT_EQ(TTarnexMemoryManager::MallocTag, d[-5]);
    EXPECT_EQ("ACCCCAAC", Hex(d - 4, 4));     // 0xACCACCAC little-endian
    EXPECT_EQ("CEACCEAC", Hex(d + size, 4));  // 0xACCEACCE little-endian
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 16);  // as aligned as the heap's own blocks
    EXPECT_EQ(size, mm.GetBlockSize(p));
    // Only data bytes are counted; header and trailer are not, so the total equals size.
    EXPECT_EQ(size, mm.AllocatedTotal());
    mm.FreeAndNillMem(p);
    // FreeAndNillMem takes the variable by reference and sets it to null.
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(0, mm.AllocatedTotal());
  }
}

TEST_F(TarnexMemoryTest, AllocMemZeroesEveryDataByte) {
  for (int32_t size : {1, 13, 4096}) {
    SCOPED_TRACE(size);
    // Dirty a block first so a reused one would show stale bytes.
    void* dirty = mm.GetMem(size);
    std::memset(dirty, 0xA5, static_cast<size_t>(size));
    mm.FreeAndNillMem(dirty);
    // AllocMem zeroes the block; GetMem does not, so a reused block would still hold 0xA5.
    auto* p = static_cast<uint8_t*>(mm.AllocMem(size));
    EXPECT_EQ(std::vector<uint8_t>(static_cast<size_t>(size), 0), std::vector<uint8_t>(p, p + size));
    mm.FreeAndNillMem(p);
  }
}

TEST_F(TarnexMemoryTest, RefusedRequests) {
  // Both entry points refuse zero bytes with the same code.
  ExpectEngineError([&] { mm.GetMem(0); }, 30286, "Cannot alocate 0 bytes - Native error: 30286");
  ExpectEngineError([&] { mm.AllocMem(0); }, 30286, "Cannot alocate 0 bytes - Native error: 30286");
  // A negative size and one past MaxBlockSize share a code. The message is built from
  // EOutOfMemory's own text, so its wording is not fixed here.
  for (int32_t size : {-1, TTarnexMemoryManager::MaxBlockSize + 1}) {
    SCOPED_TRACE(size);
    ExpectEngineError([&] { mm.GetMem(size); }, 30015,
                      "GetMem error: " + EOutOfMemory().Message() + " - Native error: 30015");
  }
  // Refused requests leave the total unchanged.
  EXPECT_EQ(0, mm.AllocatedTotal());
}

TEST_F(TarnexMemoryTest, MemoryLimitRefusesPassingTheTotal) {
  mm.SetMemoryLimit(100);
  void* a = mm.GetMem(60);
  // The limit is raised as itself, by every way into GetMem; ReallocMem wraps it as it wraps
  // every failure, and keeps the old block.
  const std::string limitText = "Memory limit exceeded (Limit = 100 bytes) - Native error: 30004";
  // With 60 held, 41 more would make 101 and passes the limit of 100; 40 more makes exactly 100
  // and is allowed.
  ExpectEngineError([&] { mm.GetMem(41); }, 30004, limitText);
  ExpectEngineError([&] { mm.AllocMem(41); }, 30004, limitText);
  void* grown = a;
  ExpectEngineError([&] { mm.ReallocMem(grown, 101, false); }, 30014,
                    "ReallocMem error: " + limitText + " - Native error: 30014");
  // On failure ReallocMem leaves the caller's pointer on the old block.
  EXPECT_EQ(a, grown);
  EXPECT_EQ(60, mm.AllocatedTotal());
  void* b = mm.GetMem(40);  // exactly at the limit
  EXPECT_EQ(100, mm.AllocatedTotal());
  mm.FreeAndNillMem(a);
  mm.FreeAndNillMem(b);
  // A limit of 0 turns the limit off, so 1000 bytes are granted.
  mm.SetMemoryLimit(0);
  void* c = mm.GetMem(1000);
  EXPECT_EQ(1000, mm.GetBlockSize(c));
  mm.FreeAndNillMem(c);
}

TEST_F(TarnexMemoryTest, OverrunIsReportedAfterTheBlockIsReleased) {
  auto* p = static_cast<uint8_t*>(mm.GetMem(8));
  p[8] = 0;  // one byte past the end
  // The trailer guard at p[8] is checked when the block is freed, but the block is released and p
  // nulled before the error is raised.
  ExpectEngineError([&] { mm.FreeAndNillMem(p); }, 30137, "Memory overrun detected - Native error: 30137");
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(0, mm.AllocatedTotal());
}

TEST_F(TarnexMemoryTest, ForeignAddressesAreRefusedAndLeftAlone) {
  uint8_t local[64] = {};
  void* p = local + 32;  // the 9 bytes before it are inside the array, but hold no header
  // Each entry point has its own code for a bad pointer. ReallocMem shows the inner code 30002
  // inside its own 30014, and the caller's pointer is never changed.
  ExpectEngineError([&] { mm.FreeAndNillMem(p); }, 30001, "Invalid pointer - Native error: 30001");
  EXPECT_EQ(local + 32, p);
  ExpectEngineError([&] { mm.GetBlockSize(p); }, 30005, "Invalid pointer - Native error: 30005");
  ExpectEngineError([&] { mm.ReallocMem(p, 16, true); }, 30014,
                    "ReallocMem error: Invalid pointer - Native error: 30002 - Native error: 30014");
  EXPECT_EQ(local + 32, p);
  EXPECT_EQ(0, mm.AllocatedTotal());
}

TEST_F(TarnexMemoryTest, DamagedHeaderIsRefusedWithoutRelease) {
  // Offset -5 is the tag. Offset -6 is the top byte of the little-endian size at d-9..d-6, so size
  // 4 with that byte set to 0x80 reads as 0x80000004, which is -2147483644.
  struct Damage { const char* label; int offset; uint8_t byte; const char* inner; };
  const Damage cases[] = {
      {"tag", -5, 7, "Unknown allocator tag 7"},
      {"negative size", -6, 0x80, "Invalid block size -2147483644"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto* p = static_cast<uint8_t*>(mm.GetMem(4));
    uint8_t* const original = p;
    const uint8_t saved = p[c.offset];
    p[c.offset] = c.byte;
    // A damaged header is refused with a code other than a foreign pointer's, and the block is
    // neither freed nor nulled.
    ExpectEngineError([&] { mm.FreeAndNillMem(p); }, 30138,
                      std::string("FreeAndNillMem error: ") + c.inner + " - Native error: 30138");
    EXPECT_EQ(original, p);
    ExpectEngineError([&] { mm.ReallocMem(p, 8, false); }, 30014,
                      std::string("ReallocMem error: ") + c.inner + " - Native error: 30014");
    EXPECT_EQ(original, p);
    // Restoring the byte lets the block be released normally, so the total goes back to zero.
    p[c.offset] = saved;
    mm.FreeAndNillMem(p);
    EXPECT_EQ(0, mm.AllocatedTotal());
  }
}

TEST_F(TarnexMemoryTest, NilPointers) {
  void* p = nullptr;
  mm.FreeAndNillMem(p);  // a no-op
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(0, mm.GetBlockSize(nullptr));
  // From a null pointer ReallocMemZeroed acts as a zeroed allocation.
  mm.ReallocMemZeroed(p, 8);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(8, mm.GetBlockSize(p));
  EXPECT_EQ(std::vector<uint8_t>(8, 0), std::vector<uint8_t>(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + 8));
  mm.FreeAndNillMem(p);
}

TEST_F(TarnexMemoryTest, ReallocKeepsTheCommonPrefix) {
  struct Case { int32_t from, to; bool zero; };
  // The cases cover growing zeroed, shrinking, the same size, growing past 16 bits and growing
  // without zeroing, where only the kept prefix is checked.
  const Case cases[] = {{4, 10, true}, {10, 4, false}, {10, 4, true}, {5, 5, false}, {3, 100000, true},
                        {6, 9, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << "->" << c.to << (c.zero ? " zeroed" : ""));
    auto* p = static_cast<uint8_t*>(mm.GetMem(c.from));
    for (int32_t i = 0; i < c.from; ++i) p[i] = static_cast<uint8_t>(i + 1);
    mm.ReallocMem(p, c.to, c.zero);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(c.to, mm.GetBlockSize(p));
    // The old block no longer counts, so the total is just the new size.
    EXPECT_EQ(c.to, mm.AllocatedTotal());
    const int32_t kept = std::min(c.from, c.to);
    for (int32_t i = 0; i < kept; ++i) ASSERT_EQ(i + 1, p[i]) << i;
    if (c.zero) {
      for (int32_t i = kept; i < c.to; ++i) ASSERT_EQ(0, p[i]) << i;
    }
    p[c.to - 1] = 0xFF;  // the whole new block is writable without an overrun
    mm.FreeAndNillMem(p);
  }
  EXPECT_EQ(0, mm.AllocatedTotal());
}

TEST_F(TarnexMemoryTest, ReallocToZeroReportsTheInnerError) {
  auto* p = static_cast<uint8_t*>(mm.GetMem(4));
  uint8_t* const original = p;
  // Zero is refused by the inner allocation, which the outer error wraps; the block and its size
  // stay as they were.
  ExpectEngineError([&] { mm.ReallocMem(p, 0, false); }, 30014,
                    "ReallocMem error: Cannot alocate 0 bytes - Native error: 30286 - Native error: 30014");
  EXPECT_EQ(original, p);
  EXPECT_EQ(4, mm.GetBlockSize(p));
  mm.FreeAndNillMem(p);
}

TEST_F(TarnexMemoryTest, ReallocOfAnOverrunBlockKeepsTheDataInTheNewBlock) {
  auto* p = static_cast<uint8_t*>(mm.GetMem(4));
  std::memcpy(p, "abcd", 4);
  p[4] = 'e';  // overrun
  // The error is raised after the move has finished. p now holds a 6-byte block with "abcd" and
  // zeroes, and the overrun 'e' was not copied.
  ExpectEngineError([&] { mm.ReallocMem(p, 6, true); }, 30014,
                    "ReallocMem error: Memory overrun detected - Native error: 30137 - Native error: 30014");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(6, mm.GetBlockSize(p));
  EXPECT_EQ(0, std::memcmp(p, "abcd\0\0", 6));
  // The old block is gone from the total even though the call failed.
  EXPECT_EQ(6, mm.AllocatedTotal());
  mm.FreeAndNillMem(p);
}

TEST_F(TarnexMemoryTest, TypedPointerVariables) {
  // The raw calls accept a typed pointer variable such as int32_t* directly.
  int32_t* ints = static_cast<int32_t*>(mm.AllocMem(8));
  ints[1] = 42;
  mm.ReallocMemZeroed(ints, 16);
  EXPECT_EQ(42, ints[1]);
  // Bytes 4..7 (ints[1]) are kept; bytes 12..15 (ints[3]) are new and zeroed.
  EXPECT_EQ(0, ints[3]);
  mm.FreeAndNillMem(ints);
  EXPECT_EQ(nullptr, ints);
}

TEST_F(TarnexMemoryTest, ConcurrentUseKeepsTheTotal) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      std::vector<void*> blocks;
      // Sizes run from 1 to 503 across the four threads, and every even index is then resized to
      // 7.
      for (int i = 1; i <= 500; ++i) blocks.push_back(mm.GetMem(i + t));
      for (size_t i = 0; i < blocks.size(); i += 2) mm.ReallocMem(blocks[i], 7, false);
      for (void*& b : blocks) mm.FreeAndNillMem(b);
    });
  }
  for (auto& th : threads) th.join();
  // A zero total means no concurrent update to the total was lost.
  EXPECT_EQ(0, mm.AllocatedTotal());
}

TEST(TarnexMemoryManagerTest, ProcessWideInstanceAndAvailableMemory) {
  TTarnexMemoryManager& m = MemoryManager();
  // MemoryManager() returns the same object on every call.
  EXPECT_EQ(&m, &MemoryManager());
  const int64_t before = m.AllocatedTotal();
  void* p = m.GetMem(10);
  // Measured against the baseline, since the shared total need not be zero.
  EXPECT_EQ(before + 10, MemoryManager().AllocatedTotal());
  m.FreeAndNillMem(p);
  const int64_t available = m.GetAvailableMemory();
  EXPECT_GT(available, 0);
  // The available memory is positive and fits in an int32_t.
  EXPECT_LE(available, 2147483647);
}

// Owned blocks go back to the process-wide manager: its total tells what is still held.
TEST(TarnexOwnedBlockTest, OwnedBlocksReturnWhenTheirOwnerGoes) {
  TTarnexMemoryManager& m = MemoryManager();
  const int64_t before = m.AllocatedTotal();
  {
    TTarnexBlockPtr<uint8_t> a = m.AllocOwnedMem(24);
    // AllocOwnedMem zeroes, as AllocMem does.
    EXPECT_EQ(0, a.get()[23]);
    a.get()[0] = 7;
    m.ReallocMem(a, 48, true);  // the data moves with the block, the growth is zero
    EXPECT_EQ(7, a.get()[0]);
    EXPECT_EQ(0, a.get()[47]);
    // The total gains only 48: the 24-byte block was replaced, not added to.
    EXPECT_EQ(before + 48, m.AllocatedTotal());
    TTarnexBlockPtr<uint8_t> overrun = m.GetOwnedMem(8);
    overrun.get()[8] = 0;  // one byte past the end: released by the destructor without a word
  }
  // Leaving the scope released both owned blocks.
  EXPECT_EQ(before, m.AllocatedTotal());

  // The explicit release reports an overrun after the block is gone, as the raw form does.
  TTarnexBlockPtr<uint8_t> b = m.GetOwnedMem(8);
  b.get()[8] = 0;
  ExpectEngineError([&] { m.FreeAndNillMem(b); }, 30137, "Memory overrun detected - Native error: 30137");
  EXPECT_EQ(nullptr, b);
  EXPECT_EQ(before, m.AllocatedTotal());
  // A failed reallocation keeps the block.
  TTarnexBlockPtr<uint8_t> c = m.GetOwnedMem(8);
  uint8_t* const kept = c.get();
  // Resizing to zero throws and c keeps its block, which its destructor releases at the end of the
  // test.
  EXPECT_ANY_THROW(m.ReallocMem(c, 0, false));
  EXPECT_EQ(kept, c.get());
}

TEST(TarnexOwnedBlockTest, MaybeOwnedFreesOnlyItsOwnBlock) {
  TTarnexMemoryManager& m = MemoryManager();
  const int64_t before = m.AllocatedTotal();
  uint8_t borrowed[4] = {1, 2, 3, 4};
  {
    TTarnexMaybeOwnedBlock<uint8_t> holder;
    // Own takes over an owned block pointer.
    holder.Own(m.GetOwnedMem(16));
    EXPECT_TRUE(holder.Owns());
    holder.Borrow(borrowed);  // the own block goes, the borrowed bytes stay someone else's
    EXPECT_FALSE(holder.Owns());
    EXPECT_EQ(borrowed, holder.Get());
    // The total back at the baseline shows Borrow freed the 16-byte block.
    EXPECT_EQ(before, m.AllocatedTotal());
    EXPECT_EQ(nullptr, holder.Release());  // nothing of its own to hand over
    EXPECT_EQ(nullptr, holder.Get());

    holder.Own(m.GetOwnedMem(16));
    holder.Realloc(32, true);
    // Realloc through the holder replaced the 16-byte block with a 32-byte one.
    EXPECT_EQ(before + 32, m.AllocatedTotal());
    // Release hands ownership out; the handed block is freed when it leaves scope.
    TTarnexBlockPtr<uint8_t> handed = holder.Release();
    EXPECT_NE(nullptr, handed);
    EXPECT_EQ(nullptr, holder.Get());
    holder.Borrow(borrowed);  // goes out of scope borrowing: the stack bytes are left alone
  }
  EXPECT_EQ(before, m.AllocatedTotal());
  // The borrowed bytes were not freed or changed.
  EXPECT_EQ(4, borrowed[3]);

  // Free reports an overrun once the holder is already empty.
  TTarnexMaybeOwnedBlock<uint8_t> holder;
  holder.Own(m.GetOwnedMem(8));
  holder.Get()[8] = 0;
  // Free empties the holder before it reports the overrun, so afterwards nothing is owned and the
  // total is back at the baseline.
  ExpectEngineError([&] { holder.Free(); }, 30137, "Memory overrun detected - Native error: 30137");
  EXPECT_EQ(nullptr, holder.Get());
  EXPECT_FALSE(holder.Owns());
  EXPECT_EQ(before, m.AllocatedTotal());
}

}  // namespace
