// The engine's re-entrant lock: shared objects (databases, tables, page managers) each own
// one and enter it through a scoped guard, so every exit path unlocks.
//
// The page manager enters its lock on every page fetched and released, so the lock is built for
// the uncontended case: entering a free lock is one compare-and-swap, re-entering it a comparison
// with the owner, leaving it one exchange; a thread finding the lock held sleeps on the lock word
// (a futex through std::atomic::wait) until the holder leaves.
#pragma once

#include <atomic>
#include <cstdint>

class TTarnexCriticalSection {
public:
  TTarnexCriticalSection() = default;
  TTarnexCriticalSection(const TTarnexCriticalSection&) = delete;
  TTarnexCriticalSection& operator=(const TTarnexCriticalSection&) = delete;

  void Enter() {
    const uintptr_t me = ThreadToken();
    if (Owner_.load(std::memory_order_relaxed) == me) {
      ++Depth_;
      return;
    }
    uint32_t expected = Free;
    if (!State_.compare_exchange_strong(expected, Held, std::memory_order_acquire, std::memory_order_relaxed))
      WaitAndTake();
    Owner_.store(me, std::memory_order_relaxed);
    Depth_ = 1;
  }

  void Leave() {
    if (--Depth_ != 0) return;
    Owner_.store(0, std::memory_order_relaxed);
    if (State_.exchange(Free, std::memory_order_release) == Contended) State_.notify_one();
  }

  bool TryEnter() {
    const uintptr_t me = ThreadToken();
    if (Owner_.load(std::memory_order_relaxed) == me) {
      ++Depth_;
      return true;
    }
    uint32_t expected = Free;
    if (!State_.compare_exchange_strong(expected, Held, std::memory_order_acquire, std::memory_order_relaxed))
      return false;
    Owner_.store(me, std::memory_order_relaxed);
    Depth_ = 1;
    return true;
  }

private:
  static constexpr uint32_t Free = 0;       // nobody holds the lock
  static constexpr uint32_t Held = 1;       // held, nobody waits
  static constexpr uint32_t Contended = 2;  // held, and a thread may be waiting

  // Marks the lock contended and sleeps until it is free; leaves it held (and contended, so
  // that the leaving thread wakes the next waiter).
  void WaitAndTake() {
    while (State_.exchange(Contended, std::memory_order_acquire) != Free) State_.wait(Contended, std::memory_order_relaxed);
  }

  // A value unique to the calling thread while it lives, never 0.
  static uintptr_t ThreadToken() {
    static thread_local const char token = 0;
    return reinterpret_cast<uintptr_t>(&token);
  }

  std::atomic<uint32_t> State_{Free};
  std::atomic<uintptr_t> Owner_{0};  // ThreadToken of the holder, 0 when free
  int32_t Depth_ = 0;                // entries of the holder not yet left; only the holder touches it
};

class TTarnexCriticalSectionGuard {
public:
  explicit TTarnexCriticalSectionGuard(TTarnexCriticalSection& section) : Section_(section) { Section_.Enter(); }
  ~TTarnexCriticalSectionGuard() { Section_.Leave(); }
  TTarnexCriticalSectionGuard(const TTarnexCriticalSectionGuard&) = delete;
  TTarnexCriticalSectionGuard& operator=(const TTarnexCriticalSectionGuard&) = delete;

private:
  TTarnexCriticalSection& Section_;  // not owned
};
