// The owner of one memory-manager block used by the streams and the compressors: a stream's
// bytes, a block list, a decompressed block kept for further reads, a coder's model memory.
// The block goes back to the memory manager when its holder goes, on every path.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/storage/TarnexMemory.h"

class TTarnexManagedBlock {
public:
  TTarnexManagedBlock() = default;
  // Allocates `size` bytes (contents undefined); 0 or less holds no block.
  explicit TTarnexManagedBlock(int32_t size) { Allocate(size); }
  ~TTarnexManagedBlock() { Reset(); }
  TTarnexManagedBlock(const TTarnexManagedBlock&) = delete;
  TTarnexManagedBlock& operator=(const TTarnexManagedBlock&) = delete;
  TTarnexManagedBlock(TTarnexManagedBlock&& other) noexcept : P_(other.P_) { other.P_ = nullptr; }
  TTarnexManagedBlock& operator=(TTarnexManagedBlock&& other) noexcept {
    if (this != &other) {
      Reset();
      P_ = std::exchange(other.P_, nullptr);
    }
    return *this;
  }

  uint8_t* Get() const { return P_; }
  explicit operator bool() const { return P_ != nullptr; }

  // Frees the block held, then holds a new one of `size` bytes (none for 0 or less). The
  // memory manager's errors pass through; the holder is then empty.
  void Allocate(int32_t size) {
    Reset();
    if (size > 0) P_ = static_cast<uint8_t*>(MemoryManager().GetMem(size));
  }
  // Moves the data into a block of exactly `size` bytes (zeroGrowth: new bytes are 0); 0 or
  // less frees it. On an error the old block is still held.
  void Resize(int32_t size, bool zeroGrowth) {
    if (size <= 0) {
      Reset();
      return;
    }
    MemoryManager().ReallocMem(P_, size, zeroGrowth);
  }
  // Takes over `block` (from the memory manager, or nullptr), freeing the one held.
  void Adopt(void* block) {
    Reset();
    P_ = static_cast<uint8_t*>(block);
  }
  // Hands the block to the caller, who frees it; the holder is empty afterwards.
  void* Release() { return std::exchange(P_, nullptr); }
  // Frees the block held (errors on release are swallowed: there is nobody to report them to).
  void Reset() {
    if (P_) {
      try {
        MemoryManager().FreeAndNillMem(P_);
      } catch (...) {
        P_ = nullptr;
      }
    }
  }

private:
  uint8_t* P_ = nullptr;  // owned memory-manager block, or nullptr
};
