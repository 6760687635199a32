// The engine's allocator for record, key and value buffers, pages and record stores. Every
// block carries a guard word before and after its data, so misuse (foreign pointers, writes
// past the end, zero-sized requests) becomes an engine error instead of heap damage.
//
// Block layout (little-endian): [0] int32 data size, [4] uint8 allocator tag,
// [5] uint32 0xACCACCAC, [9] data, [9+size] uint32 0xACCEACCE. Callers get the data address.
// One system allocation per block; nothing is listed or searched per block. Data addresses are
// 16-byte aligned (the block starts 7 bytes into its allocation). Safe to call from any thread
// at the same time.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

// Returns a block to the process-wide memory manager: the deleter of every owned engine buffer.
// Errors on release are swallowed (an overrun is found only after the block is gone, and an
// owner's destructor cannot pass it on); owners that must report them use FreeAndNillMem.
struct TTarnexBlockDeleter {
  void operator()(void* block) const noexcept;
};

// An owned memory-manager block (nullptr = none), returned to the manager when it goes.
template <class T = uint8_t>
using TTarnexBlockPtr = std::unique_ptr<T, TTarnexBlockDeleter>;

class TTarnexMemoryManager {
public:
  static constexpr int32_t MaxBlockSize = 0x7FFFFFF6;   // largest data size accepted
  static constexpr uint32_t HeaderSignature = 0xACCACCACu;
  static constexpr uint32_t TrailerSignature = 0xACCEACCEu;
  static constexpr int32_t BlockOverhead = 13;          // header (9) + trailer (4)
  static constexpr int32_t HeaderSize = 9;              // bytes before the data address
  static constexpr uint8_t MallocTag = 0;               // allocator tag: the C heap (malloc/free),
                                                        // block 7 bytes into the allocation

  TTarnexMemoryManager() = default;
  TTarnexMemoryManager(const TTarnexMemoryManager&) = delete;
  TTarnexMemoryManager& operator=(const TTarnexMemoryManager&) = delete;

  // Data address of a new block of `size` bytes, contents undefined. 30286 "Cannot alocate 0
  // bytes" for size 0; 30004 "Memory limit exceeded (Limit = %d bytes)" when the memory limit
  // would be passed; 30015 "GetMem error: %s" when the system allocation fails or the size is
  // negative or above MaxBlockSize.
  void* GetMem(int32_t size);
  // As GetMem, data bytes zeroed.
  void* AllocMem(int32_t size);
  // Releases the block `p` points at and sets p to nullptr; a nullptr p is left alone. 30001
  // "Invalid pointer" for a foreign pointer (p unchanged, nothing released); 30137 "Memory
  // overrun detected" after releasing a block whose trailer was overwritten (p already nil);
  // 30138 "FreeAndNillMem error: %s" for a damaged header (size or tag out of range; p unchanged).
  void FreeAndNillMem(void*& p);
  template <class T> void FreeAndNillMem(T*& p) {
    void* v = p;
    try { FreeAndNillMem(v); } catch (...) { p = static_cast<T*>(v); throw; }
    p = static_cast<T*>(v);
  }
  // Moves p's data into a block of newSize bytes (zeroGrowth: new bytes zeroed); every failure
  // is reported as 30014 "ReallocMem error: %s" around the inner error (30002 "Invalid pointer"
  // for a foreign p, 30286 for newSize 0, 30015 when the new block cannot be had; p unchanged).
  // A nil p simply gets a new block. When the old block's trailer turns out overwritten, the
  // data is already in the new block: p receives it, then 30014 (around 30137) is raised.
  void ReallocMem(void*& p, int32_t newSize, bool zeroGrowth);
  template <class T> void ReallocMem(T*& p, int32_t newSize, bool zeroGrowth) {
    void* v = p;
    try { ReallocMem(v, newSize, zeroGrowth); } catch (...) { p = static_cast<T*>(v); throw; }
    p = static_cast<T*>(v);
  }
  void ReallocMemZeroed(void*& p, int32_t newSize) { ReallocMem(p, newSize, true); }
  template <class T> void ReallocMemZeroed(T*& p, int32_t newSize) { ReallocMem(p, newSize, true); }

  // The same operations on owned blocks, with the same results and errors. GetOwnedMem and
  // AllocOwnedMem give the new block owned; FreeAndNillMem leaves `block` empty exactly when
  // the raw form sets its variable to nil; ReallocMem leaves in `block` what the raw form
  // leaves in its variable.
  template <class T = uint8_t> TTarnexBlockPtr<T> GetOwnedMem(int32_t size) {
    return TTarnexBlockPtr<T>(static_cast<T*>(GetMem(size)));
  }
  template <class T = uint8_t> TTarnexBlockPtr<T> AllocOwnedMem(int32_t size) {
    return TTarnexBlockPtr<T>(static_cast<T*>(AllocMem(size)));
  }
  template <class T> void FreeAndNillMem(TTarnexBlockPtr<T>& block) {
    T* p = block.release();
    try { FreeAndNillMem(p); } catch (...) { block.reset(p); throw; }
  }
  template <class T> void ReallocMem(TTarnexBlockPtr<T>& block, int32_t newSize, bool zeroGrowth) {
    T* p = block.release();
    try { ReallocMem(p, newSize, zeroGrowth); } catch (...) { block.reset(p); throw; }
    block.reset(p);
  }
  template <class T> void ReallocMemZeroed(TTarnexBlockPtr<T>& block, int32_t newSize) {
    ReallocMem(block, newSize, true);
  }
  // The data size stored in the block's header; 0 for nullptr; 30005 "Invalid pointer" for a
  // foreign pointer.
  int32_t GetBlockSize(const void* p) const;
  // Physical memory the operating system reports as available, capped at 2147483647.
  int64_t GetAvailableMemory() const;

  // Optional ceiling on the engine's allocated total (0 = none): a GetMem that would pass it
  // fails with 30004 "Memory limit exceeded (Limit = %d bytes)" (inside ReallocMem, wrapped in
  // 30014 as every failure there).
  int64_t MemoryLimit() const { return MemoryLimit_.load(std::memory_order_relaxed); }
  void SetMemoryLimit(int64_t limit) { MemoryLimit_.store(limit, std::memory_order_relaxed); }
  int64_t AllocatedTotal() const;  // data bytes of the blocks currently handed out

private:
  std::atomic<int64_t> MemoryLimit_{0};     // 0 = no limit
  std::atomic<int64_t> AllocatedTotal_{0};  // sum of the data sizes of live blocks
};

// The one process-wide instance, alive before and after every other engine object (it is
// never destroyed).
TTarnexMemoryManager& MemoryManager();

// A block of the memory manager for the span of one operation (a scratch record, a key): at
// least one byte, freed when the object goes (errors on release are swallowed).
class TTarnexScopedBlock {
public:
  // zeroed: the bytes start at 0 (AllocMem), else undefined (GetMem).
  explicit TTarnexScopedBlock(int32_t size, bool zeroed = false)
      : Data_(zeroed ? MemoryManager().AllocOwnedMem(size > 0 ? size : 1)
                     : MemoryManager().GetOwnedMem(size > 0 ? size : 1)) {}
  TTarnexScopedBlock(const TTarnexScopedBlock&) = delete;
  TTarnexScopedBlock& operator=(const TTarnexScopedBlock&) = delete;
  uint8_t* Data() const { return Data_.get(); }

private:
  TTarnexBlockPtr<uint8_t> Data_;  // owned
};

// A buffer that either owns its memory-manager block or borrows bytes someone else keeps: an
// owned block is returned to the manager when the holder goes or takes other bytes; borrowed
// bytes are never freed here. Holders whose buffer is sometimes their own and sometimes shared
// (a value pointing into a record, a page sharing its store's bytes) keep it in one of these.
template <class T>
class TTarnexMaybeOwnedBlock {
public:
  TTarnexMaybeOwnedBlock() = default;
  ~TTarnexMaybeOwnedBlock() { Reset(); }
  TTarnexMaybeOwnedBlock(const TTarnexMaybeOwnedBlock&) = delete;
  TTarnexMaybeOwnedBlock& operator=(const TTarnexMaybeOwnedBlock&) = delete;

  T* Get() const { return Ptr_; }
  bool Owns() const { return Owns_; }

  // Takes `block` over (none: the holder is empty). A previous own block is freed, errors
  // swallowed.
  void Own(TTarnexBlockPtr<T> block) noexcept {
    Reset();
    Ptr_ = block.release();
    Owns_ = Ptr_ != nullptr;
  }
  // Points at `bytes`, not owned. A previous own block is freed, errors swallowed.
  void Borrow(T* bytes) noexcept {
    Reset();
    Ptr_ = bytes;
  }
  // The own block handed to the caller (none when the bytes are borrowed); the holder is left
  // empty either way.
  TTarnexBlockPtr<T> Release() noexcept {
    TTarnexBlockPtr<T> block(Owns_ ? Ptr_ : nullptr);
    Ptr_ = nullptr;
    Owns_ = false;
    return block;
  }
  // Empty; an own block is freed, errors swallowed.
  void Reset() noexcept { Release(); }
  // Empty; an own block is freed through FreeAndNillMem, whose errors (an overrun found after
  // the release, a damaged header) are raised once the holder is already empty.
  void Free() {
    T* p = Owns_ ? Ptr_ : nullptr;
    Ptr_ = nullptr;
    Owns_ = false;
    MemoryManager().FreeAndNillMem(p);
  }
  // An own block resized through ReallocMem (errors as there; the holder keeps what ReallocMem
  // leaves). Only for a holder that owns its block.
  void Realloc(int32_t newSize, bool zeroGrowth) { MemoryManager().ReallocMem(Ptr_, newSize, zeroGrowth); }

private:
  T* Ptr_ = nullptr;   // the bytes: owned (memory manager) when Owns_, else someone else's
  bool Owns_ = false;  // Ptr_ is this holder's block
};

// Scratch bytes for one operation (a key, a separator, a record's key during a search): on the
// stack when they fit, which is the common case on hot paths, else a memory-manager block.
class TTarnexScratchBytes {
public:
  // zeroed: the stack bytes start at 0, else undefined (for a buffer the caller fills at once);
  // a block for a larger size always starts at 0.
  explicit TTarnexScratchBytes(int32_t size, bool zeroed = true) {
    const int32_t n = size > 0 ? size : 1;
    if (n <= static_cast<int32_t>(sizeof(Small_))) {
      if (zeroed) std::memset(Small_, 0, static_cast<size_t>(n));
      Data_ = Small_;
    } else {
      Block_ = std::make_unique<TTarnexScopedBlock>(n, true);
      Data_ = Block_->Data();
    }
  }
  TTarnexScratchBytes(const TTarnexScratchBytes&) = delete;
  TTarnexScratchBytes& operator=(const TTarnexScratchBytes&) = delete;
  uint8_t* Data() const { return Data_; }

private:
  alignas(8) uint8_t Small_[512];
  std::unique_ptr<TTarnexScopedBlock> Block_;  // owned: only for sizes over the stack part
  uint8_t* Data_ = nullptr;                    // Small_ or the block's bytes
};
