// The compressed BLOB block reader over arbitrary stored bytes. The input starts with a
// 10-byte preamble standing for what the table definition and record hold:
//   byte 0      the algorithm (index into Algorithms, modulo its length)
//   byte 1      bit 0: lenient open
//   bytes 2-3   block size - 1 (little-endian)
//   bytes 4-5   block count
//   bytes 6-9   uncompressed size (for uncompressed values)
// and the rest is the underlying stream. Opening and reading either work or raise an engine
// error; the bytes read add up to the size the stream reports. Each block's payload is also
// handed straight to the decompressor.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/access/TarnexCompression.h"
#include "engine/access/TarnexCompressionPPM.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexMemory.h"
#include "fuzz/FuzzTarget.h"

namespace {

using A = TTarnexCompressionAlgorithm;

// The algorithms the reader is fuzzed with; a new one joins by its entry here.
constexpr A Algorithms[] = {A::None, A::ZLIB, A::BZIP, A::PPM};
constexpr size_t Preamble = 10;

uint32_t Little(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Reads the whole value (a few bytes, then the rest in large pieces: every read decompresses
// the blocks it touches), then once more from its middle.
void ReadAll(TTarnexCompressedBLOBStream& blob) {
  std::vector<uint8_t> buffer(70000);
  int64_t total = 0;
  for (int32_t piece = 7;; piece = static_cast<int32_t>(buffer.size())) {
    const int32_t n = blob.Read(buffer.data(), piece);
    if (n <= 0) break;
    total += n;
  }
  FuzzCheck(total == blob.Size());
  blob.Seek(blob.Size() / 2, TTarnexSeekOrigin::Beginning);
  const int32_t rest = blob.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
  FuzzCheck(rest >= 0 && rest <= blob.Size() - blob.Size() / 2);
}

// Hands the first block's payload to the decompressor directly (no checksum in the way),
// bounded by the block size as the stream bounds it.
void DecompressFirstPayload(A algorithm, const uint8_t* stored, size_t size, int32_t blockSize,
                            TTarnexPPMCoder& coder) {
  if (algorithm == A::None || size <= TTarnexCompressedStreamBlockHeader::Size) return;
  const uint8_t* payload = stored + TTarnexCompressedStreamBlockHeader::Size;
  const int32_t payloadSize = static_cast<int32_t>(size - TTarnexCompressedStreamBlockHeader::Size);
  int32_t outSize = blockSize;
  void* out = nullptr;
  const bool done = DecompressBufferAtMost(algorithm, payload, payloadSize, outSize, out, &coder);
  const TTarnexBlockPtr<uint8_t> owned(static_cast<uint8_t*>(out));
  FuzzCheck(done ? (out != nullptr && outSize > 0 && outSize <= blockSize) : out == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < Preamble || size > (1u << 20)) return 0;
  TTarnexCompressedBLOBStreamParams params;
  params.Algorithm = Algorithms[data[0] % std::size(Algorithms)];
  const bool lenient = (data[1] & 1) != 0;
  params.BlockSize = static_cast<int32_t>(Little(data + 2, 2)) + 1;
  params.BlockCount = Little(data + 4, 2);
  params.UncompressedSize = static_cast<int32_t>(Little(data + 6, 4));
  const uint8_t* stored = data + Preamble;
  const size_t storedSize = size - Preamble;

  // One PPM coder for the whole run: its model memory (up to 100 MB) is taken once, not per input.
  static TTarnexPPMCoder coder;
  TTarnexMemoryStream underlying;
  if (storedSize > 0) underlying.Write(stored, static_cast<int32_t>(storedSize));
  underlying.SetPosition(0);
  try {
    TTarnexCompressedBLOBStream blob(&underlying, lenient, false, params);
    blob.ShareCoder(&coder);
    FuzzCheck(blob.Size() >= 0);
    ReadAll(blob);
  } catch (const ETarnexException&) {
  }
  DecompressFirstPayload(params.Algorithm, stored, storedSize, params.BlockSize, coder);
  return 0;
}
