// The range coder under the PPM model: intervals of a frequency total, or binary decisions of a
// 14-bit probability, coded with a 64-bit low end and a carry resolved through a cached byte
// (the first byte written is always 0).
#pragma once

#include <cstdint>

namespace TarnexPPMRange {
constexpr uint32_t TopValue = 1u << 24;  // the range is kept at or above this
constexpr int BitTotalBits = 14;            // a binary decision's probabilities sum to 1 << 14
}  // namespace TarnexPPMRange

// Writes the code of a sequence of intervals into a buffer of fixed capacity; nothing is
// written past it (Overflowed tells).
class TTarnexPPMRangeEncoder {
public:
  TTarnexPPMRangeEncoder(uint8_t* out, int32_t capacity) : Out_(out), Capacity_(capacity) {}

  // Codes the interval [start, start + size) of 0..total (total < 65536, size > 0).
  void Encode(uint32_t start, uint32_t size, uint32_t total) {
    Range_ /= total;
    Low_ += static_cast<uint64_t>(start) * Range_;
    Range_ *= size;
    Normalize();
  }
  // Codes a binary decision whose 0 has probability size0 / (1 << BitTotalBits).
  void EncodeBit(uint32_t size0, int bit) {
    const uint32_t bound = (Range_ >> TarnexPPMRange::BitTotalBits) * size0;
    if (bit == 0) {
      Range_ = bound;
    } else {
      Low_ += bound;
      Range_ -= bound;
    }
    Normalize();
  }
  // Writes the last bytes; the code is complete afterwards.
  void Flush() {
    for (int i = 0; i < 5; ++i) ShiftLow();
  }
  int32_t Written() const { return Pos_; }
  bool Overflowed() const { return Overflow_; }

private:
  void Normalize() {
    while (Range_ < TarnexPPMRange::TopValue) {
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

  uint8_t* Out_;             // not owned: the output buffer
  int32_t Capacity_;         // its size
  int32_t Pos_ = 0;          // bytes written
  bool Overflow_ = false;    // a byte did not fit
  uint64_t Low_ = 0;         // low end of the interval; bit 32 is a pending carry
  uint32_t Range_ = 0xFFFFFFFFu;
  uint8_t Cache_ = 0;        // the last byte not yet written (a carry may still change it)
  uint64_t CacheSize_ = 1;   // that byte plus the 0xFF bytes held behind it
};

// Reads the code back; bytes wanted past the end of the input read as 0 and are noted, so a
// truncated input is detected at the end instead of read beyond.
class TTarnexPPMRangeDecoder {
public:
  TTarnexPPMRangeDecoder(const uint8_t* in, int32_t size) : In_(in), Size_(size) {}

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
  // Consumes the interval the threshold fell in (the total is the one Threshold was given).
  void Decode(uint32_t start, uint32_t size) {
    Code_ -= start * Range_;
    Range_ *= size;
    Normalize();
  }
  int DecodeBit(uint32_t size0) {
    const uint32_t bound = (Range_ >> TarnexPPMRange::BitTotalBits) * size0;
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
    while (Range_ < TarnexPPMRange::TopValue) {
      Code_ = (Code_ << 8) | Next();
      Range_ <<= 8;
    }
  }
  uint32_t Next() {
    if (Pos_ < Size_) return In_[Pos_++];
    Overrun_ = true;
    return 0;
  }

  const uint8_t* In_;      // not owned: the input
  int32_t Size_;           // its size
  int32_t Pos_ = 0;        // bytes read
  bool Overrun_ = false;   // a byte past the end was wanted
  uint32_t Range_ = 0xFFFFFFFFu;
  uint32_t Code_ = 0;
};
