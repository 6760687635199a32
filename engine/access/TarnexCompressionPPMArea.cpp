// The PPM model's memory area: allocation of units and the text.
#include "engine/access/TarnexCompressionPPMArea.h"

#include <algorithm>

using TarnexPPMArea::IndexCount;
using TarnexPPMArea::UnitSize;

namespace {

constexpr const uint8_t* Indx2Units = TarnexPPMArea::UnitTables.Indx2Units;
constexpr const uint8_t* Units2Indx = TarnexPPMArea::UnitTables.Units2Indx;
using TarnexPPMArea::UnitBytes;

}  // namespace

// Example: with Size_ 1200, the units get 1200 / 8 / 12 * 7 = 84 units (1008 bytes), so the text
// gets bytes 0-191; the rounding leaves the text a little more than an eighth.
void TTarnexPPMArea::Clear() {
  std::memset(FreeList_, 0, sizeof(FreeList_));
  Text_ = 0;
  HiUnit_ = Size_;
  const uint32_t unitsBytes = UnitSize * (Size_ / 8 / UnitSize * 7);
  LoUnit_ = UnitsStart_ = HiUnit_ - unitsBytes;
  GlueCount_ = 0;
}

void TTarnexPPMArea::InsertFree(uint32_t ref, uint32_t units) {
  while (units > 128) {
    InsertNode(ref, IndexCount - 1);
    ref += UnitBytes(128);
    units -= 128;
  }
  // A run that is no block size is split into the next smaller size plus a remainder. Because
  // sizes differ by at most 4 units, the remainder is always 1-3 units, which are exact sizes.
  // Example: 5 units become 4 + 1.
  int index = Units2Indx[units - 1];
  if (Indx2Units[index] != units) {
    --index;
    InsertNode(ref, index);
    ref += UnitBytes(Indx2Units[index]);
    units -= Indx2Units[index];
    index = Units2Indx[units - 1];
  }
  InsertNode(ref, index);
}

void TTarnexPPMArea::SplitBlock(uint32_t ref, int oldIndex, int newIndex) {
  const uint32_t rest = Indx2Units[oldIndex] - Indx2Units[newIndex];
  InsertFree(ref + UnitBytes(Indx2Units[newIndex]), rest);
}

// Merges free blocks that lie next to each other, so that larger requests can be served.
void TTarnexPPMArea::GlueFreeBlocks() {
  // Every free block is taken off its list and sorted by offset, so neighbours come out next to
  // each other.
  GlueScratch_.clear();
  for (int i = 0; i < IndexCount; ++i) {
    for (uint32_t ref = FreeList_[i]; ref != 0; ref = NextFree(ref)) {
      GlueScratch_.emplace_back(ref, Indx2Units[i]);
    }
    FreeList_[i] = 0;
  }
  std::sort(GlueScratch_.begin(), GlueScratch_.end());
  size_t i = 0;
  while (i < GlueScratch_.size()) {
    const uint32_t start = GlueScratch_[i].first;
    uint32_t units = GlueScratch_[i].second;
    size_t j = i + 1;
    // A block joins the run only when it starts exactly where the run ends; InsertFree then cuts
    // the run back into block sizes.
    while (j < GlueScratch_.size() && GlueScratch_[j].first == start + UnitBytes(units)) {
      units += GlueScratch_[j].second;
      ++j;
    }
    InsertFree(start, units);
    i = j;
  }
}

uint32_t TTarnexPPMArea::AllocUnitsRare(int index) {
  // Merging is costly, so it runs only after 255 allocations from the text side; Clear sets the
  // count to 0, so the first rare allocation merges.
  if (GlueCount_ == 0) {
    GlueCount_ = 255;
    GlueFreeBlocks();
    if (FreeList_[index] != 0) return RemoveNode(index);
  }
  int i = index;
  do {
    if (++i == IndexCount) {
      // Nothing free large enough: take the units from the top of the text area.
      --GlueCount_;
      const uint32_t bytes = UnitBytes(Indx2Units[index]);
      // The strict comparison keeps at least one byte between the text and the units.
      if (UnitsStart_ - Text_ > bytes) return UnitsStart_ -= bytes;
      return 0;
    }
  } while (FreeList_[i] == 0);
  const uint32_t ref = RemoveNode(i);
  SplitBlock(ref, i, index);
  return ref;
}

uint32_t TTarnexPPMArea::ExpandUnits(uint32_t ref, uint32_t oldUnits) {
  const int i0 = Units2Indx[oldUnits - 1];
  const int i1 = Units2Indx[oldUnits];
  // Both unit counts use the same block size, so the block already has room in place.
  if (i0 == i1) return ref;
  const uint32_t moved = AllocUnits(oldUnits + 1);
  if (moved != 0) {
    std::memcpy(Base_ + moved, Base_ + ref, UnitBytes(oldUnits));
    InsertNode(ref, i0);
  }
  return moved;
}

void TTarnexPPMArea::FreeUnits(uint32_t ref, uint32_t units) { InsertNode(ref, Units2Indx[units - 1]); }

// Example: 5 units (a 6-unit block) shrunk to 2 go to a free 2-unit block if there is one;
// otherwise the last 4 units are freed in place.
uint32_t TTarnexPPMArea::ShrinkUnits(uint32_t ref, uint32_t oldUnits, uint32_t newUnits) {
  const int i0 = Units2Indx[oldUnits - 1];
  const int i1 = Units2Indx[newUnits - 1];
  if (i0 == i1) return ref;
  if (FreeList_[i1] != 0) {
    const uint32_t moved = RemoveNode(i1);
    std::memcpy(Base_ + moved, Base_ + ref, UnitBytes(newUnits));
    InsertNode(ref, i0);
    return moved;
  }
  SplitBlock(ref, i0, i1);
  return ref;
}
