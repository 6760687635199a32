// The PPM coder: a PPMII model of order 2-16 in a fixed memory area, and a range coder.
//
// Memory area: the low eighth holds the text seen so far (raw successors point into it until a
// context is built for them); units of 12 bytes are cut from the rest, contexts from the top
// down and symbol lists from the bottom up, with free lists by size and a merge of adjacent
// free blocks when allocation runs dry. Every reference inside the area is a 32-bit offset;
// offset 0 means none. When the area is used up the model starts again from scratch.
//
// A context with one symbol (binary context) codes that symbol as one bit whose probability
// comes from a table indexed by the symbol's frequency and the recent history. Other contexts
// code by frequency; after an escape the symbols already excluded are masked in the shorter
// contexts, whose escape frequency comes from adaptive secondary estimation tables.
#include "engine/access/TarnexCompressionPPM.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <sys/mman.h>
#include <utility>
#include <vector>

namespace {

constexpr int MaxOrderLimit = 64;
constexpr uint32_t UnitSize = 12;
constexpr int PeriodBits = 7;
constexpr int TotalBits = 14;
constexpr uint32_t Interval = 1u << 7;
constexpr uint32_t BinScale = 1u << TotalBits;
constexpr int MaxFreq = 124;
constexpr int IndexCount = 38;  // sizes of free blocks: 1-4, 6-12 by 2, 15-24 by 3, 28-128 by 4

struct TTables {
  uint8_t Indx2Units[IndexCount] = {};
  uint8_t Units2Indx[128] = {};
  uint8_t NS2BSIndx[256] = {};
  uint8_t NS2Indx[256] = {};
  uint8_t HB2Flag[256] = {};

  constexpr TTables() {
    int units = 0;
    for (int i = 0; i < IndexCount; ++i) {
      units += i < 4 ? 1 : i < 8 ? 2 : i < 12 ? 3 : 4;
      Indx2Units[i] = static_cast<uint8_t>(units);
    }
    for (int n = 1, i = 0; n <= 128; ++n) {
      if (Indx2Units[i] < n) ++i;
      Units2Indx[n - 1] = static_cast<uint8_t>(i);
    }
    NS2BSIndx[0] = 0;
    NS2BSIndx[1] = 2;
    for (int i = 2; i < 11; ++i) NS2BSIndx[i] = 4;
    for (int i = 11; i < 256; ++i) NS2BSIndx[i] = 6;
    for (int i = 0; i < 3; ++i) NS2Indx[i] = static_cast<uint8_t>(i);
    for (int i = 3, m = 3, k = 1, step = 1; i < 256; ++i) {
      NS2Indx[i] = static_cast<uint8_t>(m);
      if (--k == 0) {
        k = ++step;
        ++m;
      }
    }
    for (int i = 0; i < 256; ++i) HB2Flag[i] = i < 0x40 ? 0 : 0x08;
  }
};
constexpr TTables Tables;

constexpr uint8_t ExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
constexpr uint16_t InitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

constexpr uint32_t UnitBytes(uint32_t units) { return units * UnitSize; }

// The symbol after the last byte: an escape from the root, which no byte value needs.
constexpr int EndOfData = -2;

// A successor is a context (its offset), a position in the text marked with RawBit (no
// context built yet for what follows), or 0 (none).
constexpr uint32_t RawBit = 0x80000000u;
constexpr bool IsContextRef(uint32_t successor) { return successor != 0 && (successor & RawBit) == 0; }
constexpr bool IsRawRef(uint32_t successor) { return (successor & RawBit) != 0; }

// One symbol of a context: 6 bytes, 2-byte aligned inside the area.
struct __attribute__((may_alias)) TState {
  uint8_t Symbol;
  uint8_t Freq;
  uint16_t SuccessorLow;
  uint16_t SuccessorHigh;
};
static_assert(sizeof(TState) == 6);

// One context: 12 bytes (a unit). A binary context keeps its one symbol in place of SummFreq
// and Stats.
struct __attribute__((may_alias)) TContext {
  uint16_t NumStats;  // symbols
  uint16_t SummFreq;  // sum of their frequencies plus the escape frequency
  uint32_t Stats;     // offset of the symbol list (NumStats > 1)
  uint32_t Suffix;    // offset of the context one order shorter; 0 for the root
};
static_assert(sizeof(TContext) == UnitSize);

inline uint32_t SuccessorOf(const TState* s) {
  return s->SuccessorLow | (static_cast<uint32_t>(s->SuccessorHigh) << 16);
}
inline void SetSuccessor(TState* s, uint32_t v) {
  s->SuccessorLow = static_cast<uint16_t>(v);
  s->SuccessorHigh = static_cast<uint16_t>(v >> 16);
}
inline TState* OneState(TContext* c) { return reinterpret_cast<TState*>(&c->SummFreq); }

// Secondary escape estimation for masked contexts.
struct TSee2 {
  uint16_t Summ;
  uint8_t Shift;
  uint8_t Count;

  void Init(int initial) {
    Shift = PeriodBits - 4;
    Summ = static_cast<uint16_t>(initial << Shift);
    Count = 4;
  }
  uint32_t Mean() {
    uint32_t r = static_cast<uint32_t>(Summ >> Shift);
    Summ = static_cast<uint16_t>(Summ - r);
    return r + (r == 0);
  }
  void Update() {
    if (Shift < PeriodBits && --Count == 0) {
      Summ = static_cast<uint16_t>(Summ + Summ);
      Count = static_cast<uint8_t>(3 << Shift++);
    }
  }
};

// ------------------------------------------------------------------------------ range coder

constexpr uint32_t TopValue = 1u << 24;

class TRangeEncoder {
public:
  TRangeEncoder(uint8_t* out, int32_t capacity) : Out_(out), Capacity_(capacity) {}

  void Encode(uint32_t start, uint32_t size, uint32_t total) {
    Range_ /= total;
    Low_ += static_cast<uint64_t>(start) * Range_;
    Range_ *= size;
    Normalize();
  }
  void EncodeBit(uint32_t size0, int bit) {
    const uint32_t bound = (Range_ >> TotalBits) * size0;
    if (bit == 0) {
      Range_ = bound;
    } else {
      Low_ += bound;
      Range_ -= bound;
    }
    Normalize();
  }
  void Flush() {
    for (int i = 0; i < 5; ++i) ShiftLow();
  }
  int32_t Written() const { return Pos_; }
  bool Overflowed() const { return Overflow_; }

private:
  void Normalize() {
    while (Range_ < TopValue) {
      Range_ <<= 8;
      ShiftLow();
    }
  }
  void ShiftLow() {
    if (static_cast<uint32_t>(Low_) < 0xFF000000u || (Low_ >> 32) != 0) {
      uint8_t temp = Cache_;
      do {
        Put(static_cast<uint8_t>(temp + static_cast<uint8_t>(Low_ >> 32)));
        temp = 0xFF;
      } while (--CacheSize_ != 0);
      Cache_ = static_cast<uint8_t>(static_cast<uint32_t>(Low_) >> 24);
    }
    ++CacheSize_;
    Low_ = static_cast<uint32_t>(static_cast<uint32_t>(Low_) << 8);
  }
  void Put(uint8_t b) {
    if (Pos_ < Capacity_) Out_[Pos_++] = b;
    else Overflow_ = true;
  }

  uint8_t* Out_;       // not owned
  int32_t Capacity_;
  int32_t Pos_ = 0;
  bool Overflow_ = false;
  uint64_t Low_ = 0;
  uint32_t Range_ = 0xFFFFFFFFu;
  uint8_t Cache_ = 0;
  uint64_t CacheSize_ = 1;
};

class TRangeDecoder {
public:
  TRangeDecoder(const uint8_t* in, int32_t size) : In_(in), Size_(size) {}

  // The encoder's first byte is always 0 and the code starts below the range.
  bool Init() {
    if (Next() != 0) return false;
    for (int i = 0; i < 4; ++i) Code_ = (Code_ << 8) | Next();
    return !Overrun_ && Code_ < Range_;
  }
  // The count the next symbol falls on, scaled to `total`; a valid stream gives less than total.
  uint32_t Threshold(uint32_t total) {
    Range_ /= total;
    return Code_ / Range_;
  }
  void Decode(uint32_t start, uint32_t size) {
    Code_ -= start * Range_;
    Range_ *= size;
    Normalize();
  }
  int DecodeBit(uint32_t size0) {
    const uint32_t bound = (Range_ >> TotalBits) * size0;
    int bit;
    if (Code_ < bound) {
      Range_ = bound;
      bit = 0;
    } else {
      Code_ -= bound;
      Range_ -= bound;
      bit = 1;
    }
    Normalize();
    return bit;
  }
  // Every byte read, none missing: a stream exactly as the encoder left it.
  bool ConsumedExactly() const { return !Overrun_ && Pos_ == Size_; }

private:
  void Normalize() {
    while (Range_ < TopValue) {
      Code_ = (Code_ << 8) | Next();
      Range_ <<= 8;
    }
  }
  uint32_t Next() {
    if (Pos_ < Size_) return In_[Pos_++];
    Overrun_ = true;
    return 0;
  }

  const uint8_t* In_;  // not owned
  int32_t Size_;
  int32_t Pos_ = 0;
  bool Overrun_ = false;
  uint32_t Range_ = 0xFFFFFFFFu;
  uint32_t Code_ = 0;
};

}  // namespace

// ------------------------------------------------------------------------------ the model

class TTarnexPPMCoder::TModel {
public:
  // Starts a fresh model of `maxOrder` over `size` bytes at `base` (not owned).
  void Start(uint8_t* base, uint32_t size, int maxOrder) {
    Base_ = base;
    Size_ = size - size % UnitSize;
    MaxOrder_ = maxOrder;
    Restart();
    Restarts_ = 0;
  }
  int32_t Restarts() const { return Restarts_; }

  // Codes one byte value, or EndOfData as an escape from every context down to past the root.
  // False only when the model cannot code it (never for a model in order).
  bool EncodeSymbol(TRangeEncoder& rc, int symbol);
  // Decodes one byte value, EndOfData, or -1 for data no encoder wrote.
  int DecodeSymbol(TRangeDecoder& rc);

private:
  // --- area access
  TContext* Ctx(uint32_t ref) const { return reinterpret_cast<TContext*>(Base_ + ref); }
  TState* St(uint32_t ref) const { return reinterpret_cast<TState*>(Base_ + ref); }
  uint32_t Ref(const void* p) const { return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - Base_); }
  // Starts loading the context that follows a state while the coder works on the symbol.
  void PrefetchSuccessor(const TState* s) const { __builtin_prefetch(Base_ + (SuccessorOf(s) & ~RawBit)); }
  uint32_t NextFree(uint32_t ref) const {
    uint32_t v;
    std::memcpy(&v, Base_ + ref, 4);
    return v;
  }

  // --- allocation of units
  void InitAllocator();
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
  uint32_t AllocUnits(uint32_t units);
  uint32_t AllocContext();
  uint32_t ExpandUnits(uint32_t ref, uint32_t oldUnits);
  uint32_t ShrinkUnits(uint32_t ref, uint32_t oldUnits, uint32_t newUnits);
  void FreeUnits(uint32_t ref, uint32_t units) { InsertNode(ref, Tables.Units2Indx[units - 1]); }

  // --- model upkeep
  void Restart();
  void RestartWhenFull() {
    ++Restarts_;
    Restart();
  }
  // Starts the exclusions of a new symbol: every byte value unmasked.
  void ClearMask() { std::memset(CharMask_, 0xFF, sizeof(CharMask_)); }
  TState* FindState(TContext* c, int symbol) const;
  void Rescale();
  TContext* CreateSuccessors(bool skip, TState* p1);
  void UpdateModel();
  void AfterSymbol();

  // --- coding steps shared by both directions
  uint16_t& BinProbability();
  void BinHit(uint16_t& prob);
  void BinMiss(uint16_t& prob);
  void FirstHit(TState* p);
  void Update1(TState* p);
  void Update2(TState* p);
  void MaskAll(TContext* c);
  // Moves MinContext_ to the next shorter context that can hold an unmasked symbol; false
  // past the root.
  bool EscapeToSuffix();
  // Sum of the unmasked frequencies of MinContext_.
  uint32_t UnmaskedSum() const;
  // The unmasked symbol whose range holds count (< the unmasked sum); low receives its start.
  TState* UnmaskedAt(uint32_t count, uint32_t& low) const;
  TSee2* EscapeEstimate(int diff, uint32_t& escFreq);

  uint8_t* Base_ = nullptr;  // not owned: the coder's memory
  uint32_t Size_ = 0;
  int MaxOrder_ = 0;
  int32_t Restarts_ = 0;  // since Start: how often the memory ran out

  uint32_t Text_ = 0;        // next free byte of the text area
  uint32_t UnitsStart_ = 0;  // first byte of the units area
  uint32_t LoUnit_ = 0;      // symbol lists grow up from here
  uint32_t HiUnit_ = 0;      // contexts grow down from here
  int GlueCount_ = 0;
  uint32_t FreeList_[IndexCount] = {};
  std::vector<std::pair<uint32_t, uint32_t>> GlueScratch_;  // (offset, units) while merging

  TContext* MinContext_ = nullptr;
  TContext* MaxContext_ = nullptr;
  TState* FoundState_ = nullptr;
  int OrderFall_ = 0;
  int InitEsc_ = 0;
  int RunLength_ = 0;
  int InitRL_ = 0;
  int PrevSuccess_ = 0;
  int HiBitsFlag_ = 0;
  int NumMasked_ = 0;  // symbols masked so far: those of the last context escaped from
  uint8_t CharMask_[256] = {};  // 0xFF: may still be coded; 0: excluded by a longer context
  uint16_t BinSumm_[128][64] = {};
  TSee2 See2_[25][16] = {};
  TSee2 DummySee2_ = {};
};

// ------------------------------------------------------------------------------ allocation

void TTarnexPPMCoder::TModel::InitAllocator() {
  std::memset(FreeList_, 0, sizeof(FreeList_));
  Text_ = 0;
  HiUnit_ = Size_;
  const uint32_t unitsBytes = UnitSize * (Size_ / 8 / UnitSize * 7);
  LoUnit_ = UnitsStart_ = HiUnit_ - unitsBytes;
  GlueCount_ = 0;
}

void TTarnexPPMCoder::TModel::InsertFree(uint32_t ref, uint32_t units) {
  while (units > 128) {
    InsertNode(ref, IndexCount - 1);
    ref += UnitBytes(128);
    units -= 128;
  }
  int index = Tables.Units2Indx[units - 1];
  if (Tables.Indx2Units[index] != units) {
    --index;
    InsertNode(ref, index);
    ref += UnitBytes(Tables.Indx2Units[index]);
    units -= Tables.Indx2Units[index];
    index = Tables.Units2Indx[units - 1];
  }
  InsertNode(ref, index);
}

void TTarnexPPMCoder::TModel::SplitBlock(uint32_t ref, int oldIndex, int newIndex) {
  const uint32_t rest = Tables.Indx2Units[oldIndex] - Tables.Indx2Units[newIndex];
  InsertFree(ref + UnitBytes(Tables.Indx2Units[newIndex]), rest);
}

// Merges free blocks that lie next to each other, so that larger requests can be served.
void TTarnexPPMCoder::TModel::GlueFreeBlocks() {
  GlueScratch_.clear();
  for (int i = 0; i < IndexCount; ++i) {
    for (uint32_t ref = FreeList_[i]; ref != 0; ref = NextFree(ref)) {
      GlueScratch_.emplace_back(ref, Tables.Indx2Units[i]);
    }
    FreeList_[i] = 0;
  }
  std::sort(GlueScratch_.begin(), GlueScratch_.end());
  size_t i = 0;
  while (i < GlueScratch_.size()) {
    const uint32_t start = GlueScratch_[i].first;
    uint32_t units = GlueScratch_[i].second;
    size_t j = i + 1;
    while (j < GlueScratch_.size() && GlueScratch_[j].first == start + UnitBytes(units)) {
      units += GlueScratch_[j].second;
      ++j;
    }
    InsertFree(start, units);
    i = j;
  }
}

uint32_t TTarnexPPMCoder::TModel::AllocUnitsRare(int index) {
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
      const uint32_t bytes = UnitBytes(Tables.Indx2Units[index]);
      if (UnitsStart_ - Text_ > bytes) return UnitsStart_ -= bytes;
      return 0;
    }
  } while (FreeList_[i] == 0);
  const uint32_t ref = RemoveNode(i);
  SplitBlock(ref, i, index);
  return ref;
}

uint32_t TTarnexPPMCoder::TModel::AllocUnits(uint32_t units) {
  const int index = Tables.Units2Indx[units - 1];
  if (FreeList_[index] != 0) return RemoveNode(index);
  const uint32_t bytes = UnitBytes(Tables.Indx2Units[index]);
  if (HiUnit_ - LoUnit_ >= bytes) {
    const uint32_t ref = LoUnit_;
    LoUnit_ += bytes;
    return ref;
  }
  return AllocUnitsRare(index);
}

uint32_t TTarnexPPMCoder::TModel::AllocContext() {
  if (HiUnit_ != LoUnit_) return HiUnit_ -= UnitSize;
  if (FreeList_[0] != 0) return RemoveNode(0);
  return AllocUnitsRare(0);
}

uint32_t TTarnexPPMCoder::TModel::ExpandUnits(uint32_t ref, uint32_t oldUnits) {
  const int i0 = Tables.Units2Indx[oldUnits - 1];
  const int i1 = Tables.Units2Indx[oldUnits];
  if (i0 == i1) return ref;
  const uint32_t moved = AllocUnits(oldUnits + 1);
  if (moved != 0) {
    std::memcpy(Base_ + moved, Base_ + ref, UnitBytes(oldUnits));
    InsertNode(ref, i0);
  }
  return moved;
}

uint32_t TTarnexPPMCoder::TModel::ShrinkUnits(uint32_t ref, uint32_t oldUnits, uint32_t newUnits) {
  const int i0 = Tables.Units2Indx[oldUnits - 1];
  const int i1 = Tables.Units2Indx[newUnits - 1];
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

// ------------------------------------------------------------------------------ model upkeep

void TTarnexPPMCoder::TModel::Restart() {
  InitAllocator();
  InitRL_ = -std::min(MaxOrder_, 12) - 1;
  RunLength_ = InitRL_;
  PrevSuccess_ = 0;
  InitEsc_ = 0;
  HiBitsFlag_ = 0;
  OrderFall_ = MaxOrder_;

  TContext* root = Ctx(AllocContext());
  root->Suffix = 0;
  root->NumStats = 256;
  root->SummFreq = 256 + 1;
  root->Stats = AllocUnits(256 / 2);
  TState* s = St(root->Stats);
  for (int i = 0; i < 256; ++i) {
    s[i].Symbol = static_cast<uint8_t>(i);
    s[i].Freq = 1;
    SetSuccessor(&s[i], 0);
  }
  MinContext_ = MaxContext_ = root;
  FoundState_ = s;

  for (int i = 0; i < 128; ++i) {
    for (int k = 0; k < 8; ++k) {
      for (int m = 0; m < 64; m += 8) {
        BinSumm_[i][k + m] = static_cast<uint16_t>(BinScale - InitBinEsc[k] / (i + 2));
      }
    }
  }
  for (int i = 0; i < 25; ++i) {
    for (int k = 0; k < 16; ++k) See2_[i][k].Init(5 * i + 10);
  }
  DummySee2_.Summ = 0;
  DummySee2_.Shift = PeriodBits;
  DummySee2_.Count = 64;
}

TState* TTarnexPPMCoder::TModel::FindState(TContext* c, int symbol) const {
  if (c->NumStats == 1) {
    TState* s = OneState(c);
    return s->Symbol == symbol ? s : nullptr;
  }
  TState* s = St(c->Stats);
  for (int i = 0; i < c->NumStats; ++i, ++s) {
    if (s->Symbol == symbol) return s;
  }
  return nullptr;
}

// Halves the frequencies of the current context (the found symbol first), dropping symbols
// that fall to 0 except in the root, which keeps every byte value.
void TTarnexPPMCoder::TModel::Rescale() {
  TContext* mc = MinContext_;
  TState* stats = St(mc->Stats);
  const int oldNS = mc->NumStats;
  int i = oldNS - 1;
  TState* p = FoundState_;
  for (; p != stats; --p) std::swap(p[0], p[-1]);
  stats->Freq = static_cast<uint8_t>(stats->Freq + 4);
  mc->SummFreq = static_cast<uint16_t>(mc->SummFreq + 4);
  int escFreq = mc->SummFreq - p->Freq;
  const int adder = (OrderFall_ != 0 || mc->Suffix == 0) ? 1 : 0;
  p->Freq = static_cast<uint8_t>((p->Freq + adder) >> 1);
  int summ = p->Freq;
  do {
    escFreq -= (++p)->Freq;
    p->Freq = static_cast<uint8_t>((p->Freq + adder) >> 1);
    summ += p->Freq;
    if (p[0].Freq > p[-1].Freq) {
      const TState tmp = *p;
      TState* q = p;
      do {
        q[0] = q[-1];
      } while (--q != stats && tmp.Freq > q[-1].Freq);
      *q = tmp;
    }
  } while (--i);
  if (p->Freq == 0) {
    do {
      ++i;
    } while ((--p)->Freq == 0);
    escFreq += i;
    mc->NumStats = static_cast<uint16_t>(mc->NumStats - i);
    if (mc->NumStats == 1) {
      TState tmp = *stats;
      do {
        tmp.Freq = static_cast<uint8_t>(tmp.Freq - (tmp.Freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      FreeUnits(mc->Stats, (oldNS + 1) >> 1);
      *(FoundState_ = OneState(mc)) = tmp;
      return;
    }
  }
  escFreq -= escFreq >> 1;
  mc->SummFreq = static_cast<uint16_t>(summ + escFreq);
  const uint32_t n0 = (oldNS + 1) >> 1, n1 = (mc->NumStats + 1) >> 1;
  if (n0 != n1) mc->Stats = ShrinkUnits(mc->Stats, n0, n1);
  FoundState_ = St(mc->Stats);
}

// Builds the contexts that follow the found symbol up from the longest existing one, each a
// binary context whose one symbol inherits its frequency from the shorter context.
TContext* TTarnexPPMCoder::TModel::CreateSuccessors(bool skip, TState* p1) {
  TContext* pc = MinContext_;
  const uint32_t upBranch = SuccessorOf(FoundState_);
  const int symbol = FoundState_->Symbol;
  TState* ps[MaxOrderLimit + 1];
  int n = 0;
  if (!skip) ps[n++] = FoundState_;
  bool first = true;
  while (pc->Suffix != 0) {
    pc = Ctx(pc->Suffix);
    TState* p = (first && p1) ? p1 : FindState(pc, symbol);
    first = false;
    if (!p) return nullptr;
    if (SuccessorOf(p) != upBranch) {
      const uint32_t next = SuccessorOf(p);
      if (!IsContextRef(next)) return nullptr;  // not a context: start again rather than guess
      pc = Ctx(next);
      break;
    }
    if (n > MaxOrderLimit) return nullptr;
    ps[n++] = p;
  }
  if (n == 0) return pc;
  const uint32_t textAt = upBranch & ~RawBit;
  if (!IsRawRef(upBranch) || textAt >= UnitsStart_) return nullptr;  // must point into the text

  TState up;
  up.Symbol = Base_[textAt];
  SetSuccessor(&up, (textAt + 1) | RawBit);
  if (pc->NumStats != 1) {
    TState* p = FindState(pc, up.Symbol);
    if (!p) return nullptr;
    const uint32_t cf = p->Freq - 1u;
    const uint32_t s0 = pc->SummFreq - pc->NumStats - cf;
    uint32_t freq;
    if (2 * cf <= s0) freq = (5 * cf > s0) ? 1 : 0;
    else freq = (2 * cf + 3 * s0 - 1) / (2 * s0);
    up.Freq = static_cast<uint8_t>(1 + std::min<uint32_t>(freq, 127));
  } else {
    up.Freq = OneState(pc)->Freq;
  }
  do {
    const uint32_t ref = AllocContext();
    if (ref == 0) return nullptr;
    TContext* child = Ctx(ref);
    child->NumStats = 1;
    *OneState(child) = up;
    child->Suffix = Ref(pc);
    SetSuccessor(ps[--n], ref);
    pc = child;
  } while (n != 0);
  return pc;
}

// Adds the found symbol to every context between the longest one and the one it was found
// in, with a frequency estimated from both, and moves to the context that follows it.
void TTarnexPPMCoder::TModel::UpdateModel() {
  const TState fs = *FoundState_;
  TState* p = nullptr;
  if (fs.Freq < MaxFreq / 4 && MinContext_->Suffix != 0) {
    TContext* pc = Ctx(MinContext_->Suffix);
    if (pc->NumStats != 1) {
      p = St(pc->Stats);
      if (p->Symbol != fs.Symbol) {
        p = FindState(pc, fs.Symbol);
        if (p && p[0].Freq >= p[-1].Freq) {
          std::swap(p[0], p[-1]);
          --p;
        }
      }
      if (p && p->Freq < MaxFreq - 9) {
        p->Freq = static_cast<uint8_t>(p->Freq + 2);
        pc->SummFreq = static_cast<uint16_t>(pc->SummFreq + 2);
      }
    } else {
      p = OneState(pc);
      if (p->Symbol != fs.Symbol) p = nullptr;
      else p->Freq = static_cast<uint8_t>(p->Freq + (p->Freq < 32));
    }
  }

  if (OrderFall_ == 0) {
    TContext* next = CreateSuccessors(true, p);
    if (!next) {
      RestartWhenFull();
      return;
    }
    SetSuccessor(FoundState_, Ref(next));
    MinContext_ = MaxContext_ = next;
    return;
  }

  Base_[Text_++] = fs.Symbol;
  uint32_t successor = Text_ | RawBit;
  if (Text_ >= UnitsStart_) {
    RestartWhenFull();
    return;
  }
  uint32_t fsSuccessor = SuccessorOf(&fs);
  if (fsSuccessor != 0) {
    if (IsRawRef(fsSuccessor)) {
      TContext* built = CreateSuccessors(false, p);
      if (!built) {
        RestartWhenFull();
        return;
      }
      fsSuccessor = Ref(built);
    }
    if (--OrderFall_ == 0) {
      successor = fsSuccessor;
      Text_ -= (MaxContext_ != MinContext_);
    }
  } else {
    SetSuccessor(FoundState_, successor);
    fsSuccessor = Ref(MinContext_);
  }

  const uint32_t ns = MinContext_->NumStats;
  const uint32_t s0 = MinContext_->SummFreq - ns - (fs.Freq - 1u);
  for (TContext* pc = MaxContext_; pc != MinContext_; pc = Ctx(pc->Suffix)) {
    uint32_t ns1 = pc->NumStats;
    if (ns1 != 1) {
      if ((ns1 & 1) == 0) {
        const uint32_t grown = ExpandUnits(pc->Stats, ns1 >> 1);
        if (grown == 0) {
          RestartWhenFull();
          return;
        }
        pc->Stats = grown;
      }
      pc->SummFreq = static_cast<uint16_t>(pc->SummFreq + (2 * ns1 < ns) +
                                           2 * ((4 * ns1 <= ns) & (pc->SummFreq <= 8 * ns1)));
    } else {
      const uint32_t ref = AllocUnits(1);
      if (ref == 0) {
        RestartWhenFull();
        return;
      }
      TState* s = St(ref);
      *s = *OneState(pc);
      pc->Stats = ref;
      if (s->Freq < MaxFreq / 4 - 1) s->Freq = static_cast<uint8_t>(s->Freq * 2);
      else s->Freq = MaxFreq - 4;
      pc->SummFreq = static_cast<uint16_t>(s->Freq + InitEsc_ + (ns > 3));
    }
    uint32_t cf = 2 * fs.Freq * (pc->SummFreq + 6u);
    const uint32_t sf = s0 + pc->SummFreq;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      pc->SummFreq = static_cast<uint16_t>(pc->SummFreq + 3);
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      pc->SummFreq = static_cast<uint16_t>(pc->SummFreq + cf);
    }
    TState* added = St(pc->Stats) + ns1;
    SetSuccessor(added, successor);
    added->Symbol = fs.Symbol;
    added->Freq = static_cast<uint8_t>(cf);
    pc->NumStats = static_cast<uint16_t>(++ns1);
    if (pc->Suffix == 0) break;  // never walk past the root
  }
  MaxContext_ = MinContext_ = Ctx(fsSuccessor);
}

[[gnu::always_inline]] inline void TTarnexPPMCoder::TModel::AfterSymbol() {
  const uint32_t next = SuccessorOf(FoundState_);
  if (OrderFall_ == 0 && IsContextRef(next)) {
    MinContext_ = MaxContext_ = Ctx(next);
  } else {
    UpdateModel();
  }
}

// ------------------------------------------------------------------------------ coding steps

[[gnu::always_inline]] inline uint16_t& TTarnexPPMCoder::TModel::BinProbability() {
  TState* rs = OneState(MinContext_);
  HiBitsFlag_ = Tables.HB2Flag[FoundState_->Symbol];
  const int suffixStats = MinContext_->Suffix != 0 ? Ctx(MinContext_->Suffix)->NumStats : 1;
  return BinSumm_[rs->Freq - 1][PrevSuccess_ + Tables.NS2BSIndx[suffixStats - 1] + HiBitsFlag_ +
                                2 * Tables.HB2Flag[rs->Symbol] + ((RunLength_ >> 26) & 0x20)];
}

[[gnu::always_inline]] inline void TTarnexPPMCoder::TModel::BinHit(uint16_t& prob) {
  TState* rs = OneState(MinContext_);
  FoundState_ = rs;
  rs->Freq = static_cast<uint8_t>(rs->Freq + (rs->Freq < 128));
  prob = static_cast<uint16_t>(prob + Interval - ((prob + (1 << (PeriodBits - 2))) >> PeriodBits));
  PrevSuccess_ = 1;
  ++RunLength_;
}

[[gnu::always_inline]] inline void TTarnexPPMCoder::TModel::BinMiss(uint16_t& prob) {
  TState* rs = OneState(MinContext_);
  prob = static_cast<uint16_t>(prob - ((prob + (1 << (PeriodBits - 2))) >> PeriodBits));
  InitEsc_ = ExpEscape[prob >> 10];
  ClearMask();
  CharMask_[rs->Symbol] = 0;
  NumMasked_ = 1;
  PrevSuccess_ = 0;
  FoundState_ = nullptr;
}

[[gnu::always_inline]] inline void TTarnexPPMCoder::TModel::FirstHit(TState* p) {
  PrevSuccess_ = (2 * p->Freq > MinContext_->SummFreq) ? 1 : 0;
  RunLength_ += PrevSuccess_;
  FoundState_ = p;
  p->Freq = static_cast<uint8_t>(p->Freq + 4);
  MinContext_->SummFreq = static_cast<uint16_t>(MinContext_->SummFreq + 4);
  if (p->Freq > MaxFreq) Rescale();
}

[[gnu::always_inline]] inline void TTarnexPPMCoder::TModel::Update1(TState* p) {
  FoundState_ = p;
  p->Freq = static_cast<uint8_t>(p->Freq + 4);
  MinContext_->SummFreq = static_cast<uint16_t>(MinContext_->SummFreq + 4);
  if (p[0].Freq > p[-1].Freq) {
    std::swap(p[0], p[-1]);
    FoundState_ = --p;
    if (p->Freq > MaxFreq) Rescale();
  }
}

void TTarnexPPMCoder::TModel::Update2(TState* p) {
  FoundState_ = p;
  p->Freq = static_cast<uint8_t>(p->Freq + 4);
  MinContext_->SummFreq = static_cast<uint16_t>(MinContext_->SummFreq + 4);
  if (p->Freq > MaxFreq) Rescale();
  RunLength_ = InitRL_;
}

void TTarnexPPMCoder::TModel::MaskAll(TContext* c) {
  const TState* s = St(c->Stats);
  for (int i = 0; i < c->NumStats; ++i) CharMask_[s[i].Symbol] = 0;
  NumMasked_ = c->NumStats;
  FoundState_ = nullptr;
}

bool TTarnexPPMCoder::TModel::EscapeToSuffix() {
  do {
    ++OrderFall_;
    if (MinContext_->Suffix == 0) return false;
    MinContext_ = Ctx(MinContext_->Suffix);
  } while (MinContext_->NumStats <= NumMasked_);
  return true;
}

uint32_t TTarnexPPMCoder::TModel::UnmaskedSum() const {
  const TState* s = St(MinContext_->Stats);
  const TState* end = s + MinContext_->NumStats;
  uint32_t sum = 0;
  for (; s != end; ++s) sum += s->Freq & CharMask_[s->Symbol];
  return sum;
}

TState* TTarnexPPMCoder::TModel::UnmaskedAt(uint32_t count, uint32_t& low) const {
  TState* s = St(MinContext_->Stats);
  uint32_t high = 0;
  for (;; ++s) {
    high += s->Freq & CharMask_[s->Symbol];
    if (high > count) break;
  }
  low = high - s->Freq;
  return s;
}

[[gnu::always_inline]] inline TSee2* TTarnexPPMCoder::TModel::EscapeEstimate(int diff, uint32_t& escFreq) {
  TContext* mc = MinContext_;
  if (mc->NumStats != 256 && mc->Suffix != 0) {
    const int masked = NumMasked_;
    const int suffixStats = Ctx(mc->Suffix)->NumStats;
    TSee2* see = &See2_[Tables.NS2Indx[diff - 1]]
                       [(diff < suffixStats - mc->NumStats) + 2 * (mc->SummFreq < 11 * mc->NumStats) +
                        4 * (masked > diff) + HiBitsFlag_];
    escFreq = see->Mean();
    return see;
  }
  escFreq = 1;
  return &DummySee2_;
}

bool TTarnexPPMCoder::TModel::EncodeSymbol(TRangeEncoder& rc, int symbol) {
  TContext* mc = MinContext_;
  if (mc->NumStats != 1) {
    TState* p = St(mc->Stats);
    if (p->Symbol == symbol) {
      PrefetchSuccessor(p);
      rc.Encode(0, p->Freq, mc->SummFreq);
      FirstHit(p);
    } else {
      PrevSuccess_ = 0;
      uint32_t low = p->Freq;
      bool found = false;
      for (int i = 1; i < mc->NumStats; ++i) {
        ++p;
        if (p->Symbol == symbol) {
          PrefetchSuccessor(p);
          rc.Encode(low, p->Freq, mc->SummFreq);
          Update1(p);
          found = true;
          break;
        }
        low += p->Freq;
      }
      if (!found) {
        if (low >= mc->SummFreq) return false;
        HiBitsFlag_ = Tables.HB2Flag[FoundState_->Symbol];
        rc.Encode(low, mc->SummFreq - low, mc->SummFreq);
        ClearMask();
        MaskAll(mc);
      }
    }
  } else {
    uint16_t& prob = BinProbability();
    if (OneState(mc)->Symbol == symbol) {
      PrefetchSuccessor(OneState(mc));
      rc.EncodeBit(prob, 0);
      BinHit(prob);
    } else {
      rc.EncodeBit(prob, 1);
      BinMiss(prob);
    }
  }
  while (!FoundState_) {
    if (!EscapeToSuffix()) return symbol == EndOfData;
    TContext* mc = MinContext_;
    uint32_t escFreq;
    TSee2* see = EscapeEstimate(mc->NumStats - NumMasked_, escFreq);
    // Up to the symbol, each one is masked on the way (harmless when the symbol is found:
    // the next symbol starts with a clear mask).
    TState* s = St(mc->Stats);
    const TState* end = s + mc->NumStats;
    uint32_t sum = 0;
    for (; s != end && s->Symbol != symbol; ++s) {
      sum += s->Freq & CharMask_[s->Symbol];
      CharMask_[s->Symbol] = 0;
    }
    if (s != end) {
      TState* found = s;
      PrefetchSuccessor(found);
      const uint32_t low = sum;
      for (; s != end; ++s) sum += s->Freq & CharMask_[s->Symbol];
      rc.Encode(low, found->Freq, sum + escFreq);
      see->Update();
      Update2(found);
    } else {
      if (sum > 0) {
        rc.Encode(sum, escFreq, sum + escFreq);
        see->Summ = static_cast<uint16_t>(see->Summ + sum + escFreq);
      }
      NumMasked_ = mc->NumStats;
    }
  }
  AfterSymbol();
  return true;
}

int TTarnexPPMCoder::TModel::DecodeSymbol(TRangeDecoder& rc) {
  TContext* mc = MinContext_;
  if (mc->NumStats != 1) {
    TState* p = St(mc->Stats);
    const uint32_t total = mc->SummFreq;
    const uint32_t count = rc.Threshold(total);
    if (count >= total) return -1;
    uint32_t high = p->Freq;
    if (count < high) {
      PrefetchSuccessor(p);
      rc.Decode(0, high);
      FirstHit(p);
    } else {
      PrevSuccess_ = 0;
      bool found = false;
      for (int i = 1; i < mc->NumStats; ++i) {
        ++p;
        const uint32_t low = high;
        high += p->Freq;
        if (count < high) {
          PrefetchSuccessor(p);
          rc.Decode(low, p->Freq);
          Update1(p);
          found = true;
          break;
        }
      }
      if (!found) {
        HiBitsFlag_ = Tables.HB2Flag[FoundState_->Symbol];
        rc.Decode(high, total - high);
        ClearMask();
        MaskAll(mc);
      }
    }
  } else {
    uint16_t& prob = BinProbability();
    if (rc.DecodeBit(prob) == 0) BinHit(prob);
    else BinMiss(prob);
  }
  while (!FoundState_) {
    if (!EscapeToSuffix()) return EndOfData;
    TContext* mc = MinContext_;
    uint32_t escFreq;
    TSee2* see = EscapeEstimate(mc->NumStats - NumMasked_, escFreq);
    const uint32_t sum = UnmaskedSum();
    if (sum > 0) {
      const uint32_t total = sum + escFreq;
      const uint32_t count = rc.Threshold(total);
      if (count >= total) return -1;
      if (count < sum) {
        uint32_t low = 0;
        TState* p = UnmaskedAt(count, low);
        PrefetchSuccessor(p);
        rc.Decode(low, p->Freq);
        see->Update();
        Update2(p);
        break;
      }
      rc.Decode(sum, escFreq);
      see->Summ = static_cast<uint16_t>(see->Summ + total);
      MaskAll(mc);
    }
    NumMasked_ = mc->NumStats;
  }
  const int symbol = FoundState_->Symbol;
  AfterSymbol();
  return symbol;
}

// ------------------------------------------------------------------------------ the coder

namespace {

struct TModeSetting {
  int32_t Order;
  int32_t MemoryMB;
};
constexpr TModeSetting ModeSettings[9] = {{2, 2}, {3, 3}, {4, 7}, {5, 16}, {7, 30},
                                          {8, 30}, {10, 45}, {13, 100}, {16, 100}};

}  // namespace

int32_t TTarnexPPMCoder::ModelOrder(uint8_t mode) {
  return (mode >= MinMode && mode <= MaxMode) ? ModeSettings[mode - 1].Order : 0;
}

int32_t TTarnexPPMCoder::ModelMemory(uint8_t mode) {
  return (mode >= MinMode && mode <= MaxMode) ? ModeSettings[mode - 1].MemoryMB << 20 : 0;
}

TTarnexPPMCoder::TTarnexPPMCoder() = default;
TTarnexPPMCoder::~TTarnexPPMCoder() = default;

namespace {

// The model touches its memory at random: on large pages that costs far fewer page faults and
// address-translation misses. The area starts on a large-page boundary inside its block.
constexpr uintptr_t LargePage = uintptr_t{2} << 20;

uint8_t* LargePageStart(uint8_t* block) {
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + LargePage - 1) & ~(LargePage - 1));
}

}  // namespace

bool TTarnexPPMCoder::ReserveMemory(int32_t size) {
  try {
    if (!Model_) Model_ = std::make_unique<TModel>();
    if (MemorySize_ < size) {
      Memory_.Reset();
      MemorySize_ = 0;
      Memory_.Allocate(size + static_cast<int32_t>(LargePage));
      MemorySize_ = size;
#ifdef MADV_HUGEPAGE
      madvise(LargePageStart(Memory_.Get()), static_cast<size_t>(size), MADV_HUGEPAGE);  // a hint only
#endif
    }
    return true;
  } catch (...) {
    return false;
  }
}

int32_t TTarnexPPMCoder::Compress(uint8_t mode, const uint8_t* input, int32_t inputSize,
                                  uint8_t* output, int32_t capacity) {
  LastRestarts_ = 0;
  const int32_t memory = ModelMemory(mode);
  if (memory == 0 || input == nullptr || inputSize <= 0 || output == nullptr || capacity < 2) return 0;
  if (!ReserveMemory(memory)) return 0;
  Model_->Start(LargePageStart(Memory_.Get()), static_cast<uint32_t>(memory), ModelOrder(mode));
  output[0] = mode;
  TRangeEncoder rc(output + 1, capacity - 1);
  TModel& model = *Model_;
  for (int32_t i = 0; i < inputSize; ++i) {
    if (!model.EncodeSymbol(rc, input[i])) return 0;
    if ((i & 0xFFFF) == 0 && rc.Overflowed()) return 0;  // the coder writes nothing past the end
  }
  if (!model.EncodeSymbol(rc, EndOfData)) return 0;
  rc.Flush();
  if (rc.Overflowed()) return 0;
  LastRestarts_ = model.Restarts();
  return rc.Written() + 1;
}

bool TTarnexPPMCoder::Decompress(const uint8_t* input, int32_t inputSize, uint8_t* output,
                                 int32_t outputSize) {
  LastRestarts_ = 0;
  if (input == nullptr || inputSize < 2 || output == nullptr || outputSize <= 0) return false;
  const uint8_t mode = input[0];
  const int32_t memory = ModelMemory(mode);
  if (memory == 0 || !ReserveMemory(memory)) return false;
  Model_->Start(LargePageStart(Memory_.Get()), static_cast<uint32_t>(memory), ModelOrder(mode));
  TRangeDecoder rc(input + 1, inputSize - 1);
  if (!rc.Init()) return false;
  TModel& model = *Model_;
  for (int32_t i = 0; i < outputSize; ++i) {
    const int symbol = model.DecodeSymbol(rc);
    if (symbol < 0) return false;
    output[i] = static_cast<uint8_t>(symbol);
  }
  LastRestarts_ = model.Restarts();
  return model.DecodeSymbol(rc) == EndOfData && rc.ConsumedExactly();
}
