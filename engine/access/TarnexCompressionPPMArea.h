// The memory of a PPM model: one area in which the text seen so far, the contexts and their
// symbol lists live. The low eighth holds the text; the rest is cut into units of 12 bytes,
// contexts from the top down and symbol lists from the bottom up, with free lists by block size
// and a merge of adjacent free blocks when allocation runs dry. References are 32-bit offsets
// from the area's start; 0 means none.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// One symbol of a context: 6 bytes, 2-byte aligned inside the area (may alias the area's bytes).
struct __attribute__((may_alias)) TTarnexPPMState {
  uint8_t Symbol;
  uint8_t Freq;
  uint16_t SuccessorLow;   // the successor, split so that 2-byte alignment suffices
  uint16_t SuccessorHigh;
};
static_assert(sizeof(TTarnexPPMState) == 6);

// One context: a unit of 12 bytes. A binary context (one symbol) keeps that symbol in place of
// SummFreq and Stats.
struct __attribute__((may_alias)) TTarnexPPMContext {
  uint16_t NumStats;  // symbols
  uint16_t SummFreq;  // sum of their frequencies plus the escape frequency
  uint32_t Stats;     // offset of the symbol list (NumStats > 1)
  uint32_t Suffix;    // offset of the context one order shorter; 0 for the root
};

namespace TarnexPPMArea {

constexpr uint32_t UnitSize = 12;
static_assert(sizeof(TTarnexPPMContext) == UnitSize);
constexpr int IndexCount = 38;  // block sizes: 1-4 units, 6-12 by 2, 15-24 by 3, 28-128 by 4

// A successor is a context (its offset), a text position marked with RawBit (no context built
// yet for what follows it), or 0 (none).
constexpr uint32_t RawBit = 0x80000000u;
constexpr bool IsContextRef(uint32_t successor) { return successor != 0 && (successor & RawBit) == 0; }
constexpr bool IsRawRef(uint32_t successor) { return (successor & RawBit) != 0; }

inline uint32_t SuccessorOf(const TTarnexPPMState* s) {
  return s->SuccessorLow | (static_cast<uint32_t>(s->SuccessorHigh) << 16);
}
inline void SetSuccessor(TTarnexPPMState* s, uint32_t v) {
  s->SuccessorLow = static_cast<uint16_t>(v);
  s->SuccessorHigh = static_cast<uint16_t>(v >> 16);
}
inline TTarnexPPMState* OneState(TTarnexPPMContext* c) { return reinterpret_cast<TTarnexPPMState*>(&c->SummFreq); }

struct TUnitTables {
  uint8_t Indx2Units[IndexCount] = {};  // units of each block size
  uint8_t Units2Indx[128] = {};         // smallest block size holding n + 1 units

  constexpr TUnitTables() {
    int units = 0;
    for (int i = 0; i < IndexCount; ++i) {
      units += i < 4 ? 1 : i < 8 ? 2 : i < 12 ? 3 : 4;
      Indx2Units[i] = static_cast<uint8_t>(units);
    }
    for (int n = 1, i = 0; n <= 128; ++n) {
      if (Indx2Units[i] < n) ++i;
      Units2Indx[n - 1] = static_cast<uint8_t>(i);
    }
  }
};
inline constexpr TUnitTables UnitTables;

constexpr uint32_t UnitBytes(uint32_t units) { return units * UnitSize; }

}  // namespace TarnexPPMArea

class TTarnexPPMArea {
public:
  TTarnexPPMArea() = default;
  TTarnexPPMArea(const TTarnexPPMArea&) = delete;
  TTarnexPPMArea& operator=(const TTarnexPPMArea&) = delete;

  // Works in `size` bytes at `base` (not owned; below 2 GB) from now on, empty.
  void Start(uint8_t* base, uint32_t size) {
    Base_ = base;
    Size_ = size - size % TarnexPPMArea::UnitSize;
    Clear();
  }
  // Forgets everything: no text, every unit free.
  void Clear();

  uint8_t* Base() const { return Base_; }
  TTarnexPPMContext* Ctx(uint32_t ref) const { return reinterpret_cast<TTarnexPPMContext*>(Base_ + ref); }
  TTarnexPPMState* St(uint32_t ref) const { return reinterpret_cast<TTarnexPPMState*>(Base_ + ref); }
  uint32_t Ref(const void* p) const { return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - Base_); }

  // --- text
  uint32_t Text() const { return Text_; }              // bytes of text so far (next position)
  uint32_t UnitsStart() const { return UnitsStart_; }  // the text must stay below this
  uint8_t TextAt(uint32_t position) const { return Base_[position]; }  // position < UnitsStart
  // Appends a byte; false when the text has reached the units (the model must start again).
  bool AppendText(uint8_t symbol) {
    Base_[Text_++] = symbol;
    return Text_ < UnitsStart_;
  }
  void DropLastText() { --Text_; }

  // --- units: every allocation returns an offset, or 0 when the area is full
  // One unit, from the top.
  uint32_t AllocContext() {
    if (HiUnit_ != LoUnit_) return HiUnit_ -= TarnexPPMArea::UnitSize;
    if (FreeList_[0] != 0) return RemoveNode(0);
    return AllocUnitsRare(0);
  }
  // 1-128 units, from the bottom.
  uint32_t AllocUnits(uint32_t units) {
    const int index = TarnexPPMArea::UnitTables.Units2Indx[units - 1];
    if (FreeList_[index] != 0) return RemoveNode(index);
    const uint32_t bytes = TarnexPPMArea::UnitBytes(TarnexPPMArea::UnitTables.Indx2Units[index]);
    if (HiUnit_ - LoUnit_ >= bytes) {
      const uint32_t ref = LoUnit_;
      LoUnit_ += bytes;
      return ref;
    }
    return AllocUnitsRare(index);
  }
  // Moves a list of oldUnits units into oldUnits + 1 when its block is full; returns its new
  // offset (0 when full: the old list is then still in place).
  uint32_t ExpandUnits(uint32_t ref, uint32_t oldUnits);
  // Shrinks a list to newUnits (< oldUnits); returns its offset, which may change.
  uint32_t ShrinkUnits(uint32_t ref, uint32_t oldUnits, uint32_t newUnits);
  void FreeUnits(uint32_t ref, uint32_t units);

private:
  uint32_t NextFree(uint32_t ref) const {
    uint32_t v;
    std::memcpy(&v, Base_ + ref, 4);
    return v;
  }
  void InsertNode(uint32_t ref, int index) {
    std::memcpy(Base_ + ref, &FreeList_[index], 4);
    FreeList_[index] = ref;
  }
  uint32_t RemoveNode(int index) {
    const uint32_t ref = FreeList_[index];
    FreeList_[index] = NextFree(ref);
    return ref;
  }
  void InsertFree(uint32_t ref, uint32_t units);  // any number of units
  void SplitBlock(uint32_t ref, int oldIndex, int newIndex);
  void GlueFreeBlocks();
  uint32_t AllocUnitsRare(int index);

  uint8_t* Base_ = nullptr;   // not owned: the coder's memory
  uint32_t Size_ = 0;         // usable bytes from Base_ (a multiple of UnitSize)
  uint32_t Text_ = 0;         // next free byte of the text
  uint32_t UnitsStart_ = 0;   // first byte of the units; moves down when units run out
  uint32_t LoUnit_ = 0;       // symbol lists grow up from here
  uint32_t HiUnit_ = 0;       // contexts grow down from here
  int GlueCount_ = 0;         // allocations left before free blocks are merged again
  uint32_t FreeList_[TarnexPPMArea::IndexCount] = {};  // first free block of each size, or 0
  std::vector<std::pair<uint32_t, uint32_t>> GlueScratch_;  // (offset, units) while merging
};
