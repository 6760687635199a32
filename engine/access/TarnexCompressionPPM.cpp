// The PPM coder: a PPMII model of order 2-16 in a fixed memory area (TarnexCompressionPPMArea)
// and a range coder (TarnexCompressionPPMRangeCoder). When the area is used up the model starts
// again from scratch; the decoder follows the same steps, so it stays in step with the encoder.
//
// A context with one symbol (binary context) codes that symbol as one bit whose probability
// comes from a table indexed by the symbol's frequency and the recent history. Other contexts
// code by frequency; after an escape the symbols already excluded are masked in the shorter
// contexts, whose escape frequency comes from adaptive secondary estimation tables.
#include "engine/access/TarnexCompressionPPM.h"
#include "engine/access/TarnexCompressionPPMArea.h"
#include "engine/access/TarnexCompressionPPMRangeCoder.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr int MaxOrderLimit = 64;   // deepest chain of contexts built in one step
constexpr int PeriodBits = 7;       // adaptation speed of the escape estimates
constexpr int TotalBits = 14;       // binary probabilities are out of 1 << 14
constexpr uint32_t Interval = 1u << 7;
constexpr uint32_t BinScale = 1u << TotalBits;
constexpr int MaxFreq = 124;        // a symbol frequency above this halves the context's

struct TTables {
  uint8_t NS2BSIndx[256] = {};  // binary probability column by the shorter context's symbols
  uint8_t NS2Indx[256] = {};    // escape estimate row by the count of unmasked symbols
  uint8_t HB2Flag[256] = {};    // 8 for byte values from 0x40 up

  constexpr TTables() {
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

// The symbol after the last byte: an escape from the root, which no byte value needs.
constexpr int EndOfData = -2;

using TState = TTarnexPPMState;
using TContext = TTarnexPPMContext;
using TarnexPPMArea::IsContextRef;
using TarnexPPMArea::IsRawRef;
using TarnexPPMArea::OneState;
using TarnexPPMArea::RawBit;
using TarnexPPMArea::SetSuccessor;
using TarnexPPMArea::SuccessorOf;
using TarnexPPMArea::UnitSize;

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

}  // namespace

// ------------------------------------------------------------------------------ the model

class TTarnexPPMCoder::TModel {
public:
  // Starts a fresh model of `maxOrder` over `size` bytes at `base` (not owned).
  void Start(uint8_t* base, uint32_t size, int maxOrder) {
    Area_.Start(base, size);
    MaxOrder_ = maxOrder;
    Restart();
    Restarts_ = 0;
  }
  int32_t Restarts() const { return Restarts_; }

  // Codes one byte value, or EndOfData as an escape from every context down to past the root.
  // False only when the model cannot code it (never for a model in order).
  bool EncodeSymbol(TTarnexPPMRangeEncoder& rc, int symbol);
  // Decodes one byte value, EndOfData, or -1 for data no encoder wrote.
  int DecodeSymbol(TTarnexPPMRangeDecoder& rc);

private:
  // --- area access
  TContext* Ctx(uint32_t ref) const { return Area_.Ctx(ref); }
  TState* St(uint32_t ref) const { return Area_.St(ref); }
  uint32_t Ref(const void* p) const { return Area_.Ref(p); }
  // Starts loading the context that follows a state while the coder works on the symbol.
  void PrefetchSuccessor(const TState* s) const {
    __builtin_prefetch(Area_.Base() + (SuccessorOf(s) & ~RawBit));
  }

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
  TState* RaiseInSuffix(const TState& fs);
  bool AddToLongerContexts(const TState& fs, uint32_t successor);
  void UpdateModel();
  void AfterSymbol();

  // --- coding steps of each direction
  bool EncodeInContext(TTarnexPPMRangeEncoder& rc, int symbol);
  void EncodeBinary(TTarnexPPMRangeEncoder& rc, int symbol);
  void EncodeMasked(TTarnexPPMRangeEncoder& rc, int symbol);
  bool DecodeInContext(TTarnexPPMRangeDecoder& rc);
  void DecodeBinary(TTarnexPPMRangeDecoder& rc);
  bool DecodeMasked(TTarnexPPMRangeDecoder& rc);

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

  TTarnexPPMArea Area_;  // contexts, symbol lists and text, in the coder's memory
  int MaxOrder_ = 0;
  int32_t Restarts_ = 0;  // since Start: how often the memory ran out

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

// ------------------------------------------------------------------------------ model upkeep

void TTarnexPPMCoder::TModel::Restart() {
  Area_.Clear();
  InitRL_ = -std::min(MaxOrder_, 12) - 1;
  RunLength_ = InitRL_;
  PrevSuccess_ = 0;
  InitEsc_ = 0;
  HiBitsFlag_ = 0;
  OrderFall_ = MaxOrder_;

  TContext* root = Ctx(Area_.AllocContext());
  root->Suffix = 0;
  root->NumStats = 256;
  root->SummFreq = 256 + 1;
  root->Stats = Area_.AllocUnits(256 / 2);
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
      Area_.FreeUnits(mc->Stats, (oldNS + 1) >> 1);
      *(FoundState_ = OneState(mc)) = tmp;
      return;
    }
  }
  escFreq -= escFreq >> 1;
  mc->SummFreq = static_cast<uint16_t>(summ + escFreq);
  const uint32_t n0 = (oldNS + 1) >> 1, n1 = (mc->NumStats + 1) >> 1;
  if (n0 != n1) mc->Stats = Area_.ShrinkUnits(mc->Stats, n0, n1);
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
  if (!IsRawRef(upBranch) || textAt >= Area_.UnitsStart()) return nullptr;  // must point into the text

  TState up;
  up.Symbol = Area_.TextAt(textAt);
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
    const uint32_t ref = Area_.AllocContext();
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
// The found symbol gains a little in the next shorter context too; returns its state there
// (nullptr when it is not raised).
[[gnu::always_inline]] inline TState* TTarnexPPMCoder::TModel::RaiseInSuffix(const TState& fs) {
  if (fs.Freq >= MaxFreq / 4 || MinContext_->Suffix == 0) return nullptr;
  TContext* pc = Ctx(MinContext_->Suffix);
  if (pc->NumStats == 1) {
    TState* p = OneState(pc);
    if (p->Symbol != fs.Symbol) return nullptr;
    p->Freq = static_cast<uint8_t>(p->Freq + (p->Freq < 32));
    return p;
  }
  TState* p = St(pc->Stats);
  if (p->Symbol != fs.Symbol) {
    p = FindState(pc, fs.Symbol);
    if (!p) return nullptr;
    if (p[0].Freq >= p[-1].Freq) {
      std::swap(p[0], p[-1]);
      --p;
    }
  }
  if (p->Freq < MaxFreq - 9) {
    p->Freq = static_cast<uint8_t>(p->Freq + 2);
    pc->SummFreq = static_cast<uint16_t>(pc->SummFreq + 2);
  }
  return p;
}

// Adds the found symbol, followed by `successor`, to every context from the longest one down
// to the one it was found in (exclusive), with a frequency estimated from both; false when the
// memory is full.
[[gnu::always_inline]] inline bool TTarnexPPMCoder::TModel::AddToLongerContexts(const TState& fs, uint32_t successor) {
  const uint32_t ns = MinContext_->NumStats;
  const uint32_t s0 = MinContext_->SummFreq - ns - (fs.Freq - 1u);
  for (TContext* pc = MaxContext_; pc != MinContext_; pc = Ctx(pc->Suffix)) {
    uint32_t ns1 = pc->NumStats;
    if (ns1 != 1) {
      if ((ns1 & 1) == 0) {
        const uint32_t grown = Area_.ExpandUnits(pc->Stats, ns1 >> 1);
        if (grown == 0) return false;
        pc->Stats = grown;
      }
      pc->SummFreq = static_cast<uint16_t>(pc->SummFreq + (2 * ns1 < ns) +
                                           2 * ((4 * ns1 <= ns) & (pc->SummFreq <= 8 * ns1)));
    } else {
      const uint32_t ref = Area_.AllocUnits(1);
      if (ref == 0) return false;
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
  return true;
}

// After a symbol: raises it in the shorter context, builds the contexts that follow it, adds it
// to the longer contexts it escaped from, and moves to the context that follows it. Starts the
// model again when the memory is full.
void TTarnexPPMCoder::TModel::UpdateModel() {
  const TState fs = *FoundState_;
  TState* inSuffix = RaiseInSuffix(fs);

  if (OrderFall_ == 0) {
    TContext* next = CreateSuccessors(true, inSuffix);
    if (!next) {
      RestartWhenFull();
      return;
    }
    SetSuccessor(FoundState_, Ref(next));
    MinContext_ = MaxContext_ = next;
    return;
  }

  const bool roomLeft = Area_.AppendText(fs.Symbol);
  uint32_t successor = Area_.Text() | RawBit;
  if (!roomLeft) {
    RestartWhenFull();
    return;
  }
  uint32_t fsSuccessor = SuccessorOf(&fs);
  if (fsSuccessor != 0) {
    if (IsRawRef(fsSuccessor)) {
      TContext* built = CreateSuccessors(false, inSuffix);
      if (!built) {
        RestartWhenFull();
        return;
      }
      fsSuccessor = Ref(built);
    }
    if (--OrderFall_ == 0) {
      successor = fsSuccessor;
      if (MaxContext_ != MinContext_) Area_.DropLastText();
    }
  } else {
    SetSuccessor(FoundState_, successor);
    fsSuccessor = Ref(MinContext_);
  }
  if (!AddToLongerContexts(fs, successor)) {
    RestartWhenFull();
    return;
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

// Codes the symbol in a context of several symbols: its own interval, or the escape (which
// masks them all); false when the context's total does not hold the interval to code.
[[gnu::always_inline]] inline bool TTarnexPPMCoder::TModel::EncodeInContext(TTarnexPPMRangeEncoder& rc, int symbol) {
  TContext* mc = MinContext_;
  TState* p = St(mc->Stats);
  if (p->Symbol == symbol) {
    PrefetchSuccessor(p);
    rc.Encode(0, p->Freq, mc->SummFreq);
    FirstHit(p);
    return true;
  }
  PrevSuccess_ = 0;
  uint32_t low = p->Freq;
  for (int i = 1; i < mc->NumStats; ++i) {
    ++p;
    if (p->Symbol == symbol) {
      if (low + p->Freq > mc->SummFreq) return false;  // a model out of order: refuse, never miscode
      PrefetchSuccessor(p);
      rc.Encode(low, p->Freq, mc->SummFreq);
      Update1(p);
      return true;
    }
    low += p->Freq;
  }
  if (low >= mc->SummFreq) return false;
  HiBitsFlag_ = Tables.HB2Flag[FoundState_->Symbol];
  rc.Encode(low, mc->SummFreq - low, mc->SummFreq);
  ClearMask();
  MaskAll(mc);
  return true;
}

[[gnu::always_inline]] inline void TTarnexPPMCoder::TModel::EncodeBinary(TTarnexPPMRangeEncoder& rc, int symbol) {
  uint16_t& prob = BinProbability();
  TState* rs = OneState(MinContext_);
  if (rs->Symbol == symbol) {
    PrefetchSuccessor(rs);
    rc.EncodeBit(prob, 0);
    BinHit(prob);
  } else {
    rc.EncodeBit(prob, 1);
    BinMiss(prob);
  }
}

// Codes the symbol among the unmasked symbols of a shorter context, or the escape from it.
[[gnu::always_inline]] inline void TTarnexPPMCoder::TModel::EncodeMasked(TTarnexPPMRangeEncoder& rc, int symbol) {
  TContext* mc = MinContext_;
  uint32_t escFreq;
  TSee2* see = EscapeEstimate(mc->NumStats - NumMasked_, escFreq);
  TState* s = St(mc->Stats);
  const TState* end = s + mc->NumStats;
  uint32_t sum = 0;
  for (; s != end && s->Symbol != symbol; ++s) sum += s->Freq & CharMask_[s->Symbol];
  if (s != end) {
    TState* found = s;
    PrefetchSuccessor(found);
    const uint32_t low = sum;
    for (; s != end; ++s) sum += s->Freq & CharMask_[s->Symbol];
    rc.Encode(low, found->Freq, sum + escFreq);
    see->Update();
    Update2(found);
    return;
  }
  if (sum > 0) {
    rc.Encode(sum, escFreq, sum + escFreq);
    see->Summ = static_cast<uint16_t>(see->Summ + sum + escFreq);
    MaskAll(mc);
  }
  NumMasked_ = mc->NumStats;
}

bool TTarnexPPMCoder::TModel::EncodeSymbol(TTarnexPPMRangeEncoder& rc, int symbol) {
  if (MinContext_->NumStats != 1) {
    if (!EncodeInContext(rc, symbol)) return false;
  } else {
    EncodeBinary(rc, symbol);
  }
  while (!FoundState_) {
    if (!EscapeToSuffix()) return symbol == EndOfData;
    EncodeMasked(rc, symbol);
  }
  AfterSymbol();
  return true;
}

// Decodes in a context of several symbols; false for a count no encoder produced.
[[gnu::always_inline]] inline bool TTarnexPPMCoder::TModel::DecodeInContext(TTarnexPPMRangeDecoder& rc) {
  TContext* mc = MinContext_;
  TState* p = St(mc->Stats);
  const uint32_t total = mc->SummFreq;
  const uint32_t count = rc.Threshold(total);
  if (count >= total) return false;
  uint32_t high = p->Freq;
  if (count < high) {
    PrefetchSuccessor(p);
    rc.Decode(0, high);
    FirstHit(p);
    return true;
  }
  PrevSuccess_ = 0;
  for (int i = 1; i < mc->NumStats; ++i) {
    ++p;
    const uint32_t low = high;
    high += p->Freq;
    if (count < high) {
      PrefetchSuccessor(p);
      rc.Decode(low, p->Freq);
      Update1(p);
      return true;
    }
  }
  HiBitsFlag_ = Tables.HB2Flag[FoundState_->Symbol];
  rc.Decode(high, total - high);
  ClearMask();
  MaskAll(mc);
  return true;
}

[[gnu::always_inline]] inline void TTarnexPPMCoder::TModel::DecodeBinary(TTarnexPPMRangeDecoder& rc) {
  uint16_t& prob = BinProbability();
  if (rc.DecodeBit(prob) == 0) {
    PrefetchSuccessor(OneState(MinContext_));
    BinHit(prob);
  } else {
    BinMiss(prob);
  }
}

// Decodes among the unmasked symbols of a shorter context; false for a count no encoder
// produced. FoundState_ stays nullptr after an escape.
[[gnu::always_inline]] inline bool TTarnexPPMCoder::TModel::DecodeMasked(TTarnexPPMRangeDecoder& rc) {
  TContext* mc = MinContext_;
  uint32_t escFreq;
  TSee2* see = EscapeEstimate(mc->NumStats - NumMasked_, escFreq);
  const uint32_t sum = UnmaskedSum();
  if (sum > 0) {
    const uint32_t total = sum + escFreq;
    const uint32_t count = rc.Threshold(total);
    if (count >= total) return false;
    if (count < sum) {
      uint32_t low = 0;
      TState* p = UnmaskedAt(count, low);
      PrefetchSuccessor(p);
      rc.Decode(low, p->Freq);
      see->Update();
      Update2(p);
      return true;
    }
    rc.Decode(sum, escFreq);
    see->Summ = static_cast<uint16_t>(see->Summ + total);
    MaskAll(mc);
  }
  NumMasked_ = mc->NumStats;
  return true;
}

int TTarnexPPMCoder::TModel::DecodeSymbol(TTarnexPPMRangeDecoder& rc) {
  if (MinContext_->NumStats != 1) {
    if (!DecodeInContext(rc)) return -1;
  } else {
    DecodeBinary(rc);
  }
  while (!FoundState_) {
    if (!EscapeToSuffix()) return EndOfData;
    if (!DecodeMasked(rc)) return -1;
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

// The model touches its memory at random: for a long input, large pages cost far fewer page
// faults and address-translation misses (a hint to the system, for the whole pages inside the
// block). A short input touches little of the memory, and there clearing large pages would cost
// more than it saves.
constexpr int32_t LargePagesFrom = 4 << 20;  // input bytes

void AdviseLargePages(uint8_t* block, int32_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t Page = 4096;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + Page - 1) & ~(Page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + static_cast<uintptr_t>(size)) & ~(Page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

}  // namespace

bool TTarnexPPMCoder::ReserveMemory(int32_t size, int32_t inputSize) {
  try {
    if (!Model_) Model_ = std::make_unique<TModel>();
    if (MemorySize_ < size) {
      Memory_.Reset();
      MemorySize_ = 0;
      LargePages_ = false;
      Memory_.Allocate(size);
      MemorySize_ = size;
    }
    if (inputSize >= LargePagesFrom && !LargePages_) {
      AdviseLargePages(Memory_.Get(), MemorySize_);
      LargePages_ = true;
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
  if (!ReserveMemory(memory, inputSize)) return 0;
  Model_->Start(Memory_.Get(), static_cast<uint32_t>(memory), ModelOrder(mode));
  output[0] = mode;
  TTarnexPPMRangeEncoder rc(output + 1, capacity - 1);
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
  if (memory == 0 || !ReserveMemory(memory, outputSize)) return false;
  Model_->Start(Memory_.Get(), static_cast<uint32_t>(memory), ModelOrder(mode));
  TTarnexPPMRangeDecoder rc(input + 1, inputSize - 1);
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
