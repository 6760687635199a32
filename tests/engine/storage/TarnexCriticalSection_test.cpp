#include "engine/storage/TarnexCriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// Whether another thread can enter the section now (leaving it again at once).
bool OtherThreadGetsIn(TTarnexCriticalSection& section) {
  bool gotIn = false;
  std::thread other([&] {
    gotIn = section.TryEnter();
    if (gotIn) section.Leave();
  });
  other.join();
  return gotIn;
}

TEST(TarnexCriticalSection, ReentrantAndHeldUntilEveryEntryIsLeft) {
  TTarnexCriticalSection section;
  {
    TTarnexCriticalSectionGuard outer(section);
    {
      TTarnexCriticalSectionGuard inner(section);  // the holder may enter again
      ASSERT_TRUE(section.TryEnter());             // and again without waiting
      section.Leave();
      EXPECT_FALSE(OtherThreadGetsIn(section));
    }
    EXPECT_FALSE(OtherThreadGetsIn(section));  // the outer entry still holds it
  }
  EXPECT_TRUE(OtherThreadGetsIn(section));
  // Another thread's entry does not make this thread an owner.
  EXPECT_TRUE(section.TryEnter());
  EXPECT_FALSE(OtherThreadGetsIn(section));
  section.Leave();
}

// Threads that wait for the section (each entering it twice) all get in, one at a time.
TEST(TarnexCriticalSection, WaitingThreadsSerialiseUpdates) {
  TTarnexCriticalSection section;
  int64_t counter = 0;
  int32_t inside = 0;
  std::atomic<int32_t> overlaps{0};
  constexpr int Threads = 4, Rounds = 20000;
  auto work = [&] {
    for (int i = 0; i < Rounds; ++i) {
      TTarnexCriticalSectionGuard guard(section);
      TTarnexCriticalSectionGuard again(section);
      if (++inside != 1) ++overlaps;
      counter = counter + 1;
      --inside;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, int64_t{Threads} * Rounds);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_TRUE(OtherThreadGetsIn(section));
}

}  // namespace
