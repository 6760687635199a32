// PPM compression of one buffer: a PPMII model (PPMd variant H: binary contexts with adaptive
// escape tables, masked-context coding with secondary escape estimation, information
// inheritance for new contexts, a model restart when its memory is used up) driving a range
// coder. The compressed form starts with one byte, the mode, followed by the range coder's
// bytes, which end with an end-of-data mark; only this coder reads it.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/access/TarnexCompressionMemory.h"

class TTarnexPPMCoder {
public:
  static constexpr uint8_t MinMode = 1;
  static constexpr uint8_t MaxMode = 9;
  // Model order and model memory (bytes) of a mode 1-9; 0 outside that range.
  static int32_t ModelOrder(uint8_t mode);
  static int32_t ModelMemory(uint8_t mode);
  // Worst-case output for n input bytes that Compress is asked to fit: n + n/20 + 50.
  static int64_t OutputBound(int32_t n) { return int64_t{n} + n / 20 + 50; }

  TTarnexPPMCoder();  // no model memory yet: the first call takes it from the memory manager
  ~TTarnexPPMCoder();
  TTarnexPPMCoder(const TTarnexPPMCoder&) = delete;
  TTarnexPPMCoder& operator=(const TTarnexPPMCoder&) = delete;

  // Compresses inputSize (> 0) bytes of input into output (capacity bytes) with the order and
  // memory of `mode`. Returns the bytes written, or 0 when the mode is outside 1-9, the model
  // memory cannot be had (the memory manager's error is swallowed) or the result does not fit.
  int32_t Compress(uint8_t mode, const uint8_t* input, int32_t inputSize, uint8_t* output,
                   int32_t capacity);
  // Decompresses inputSize bytes of input into exactly outputSize (> 0) bytes of output. False
  // when the data is corrupt or truncated, has bytes left over, names no valid mode, or the
  // model memory cannot be had; output may then hold partial bytes. Never reads or writes
  // outside the two buffers and always ends: the work is bounded by outputSize.
  bool Decompress(const uint8_t* input, int32_t inputSize, uint8_t* output, int32_t outputSize);

  // Bytes of model memory held now (kept between calls, grown for a larger mode).
  int32_t MemoryHeld() const { return MemorySize_; }
  // How often the model ran out of memory and started again during the last call.
  int32_t LastRestarts() const { return LastRestarts_; }

private:
  class TModel;
  // Makes sure the model memory holds at least `size` bytes, on large pages when inputSize is
  // long; false when it cannot be had.
  bool ReserveMemory(int32_t size, int32_t inputSize);

  TTarnexManagedBlock Memory_;     // owned: the model's contexts, states and text
  int32_t MemorySize_ = 0;         // bytes of Memory_ usable by the model
  bool LargePages_ = false;        // Memory_ was offered for large pages
  int32_t LastRestarts_ = 0;       // model restarts of the last call
  std::unique_ptr<TModel> Model_;  // owned: the model's tables; works inside Memory_
};
