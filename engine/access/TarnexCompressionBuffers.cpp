// The block checksum and one-shot buffer compression with zlib and bzip2.
#include "engine/access/TarnexCompression.h"

#include <bzlib.h>
#include <zlib.h>

#include <array>
#include <cstring>

#include "engine/access/TarnexCompressionPPM.h"
#include "engine/storage/TarnexMemory.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Table k gives the register change of a byte followed by k zero bytes, so eight bytes are
// folded in per step (the same checksum as one byte at a time through table 0).
using TCrcTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr TCrcTables MakeCrcTables() {
  TCrcTables tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
    tables[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n) {
    for (int k = 1; k < 8; ++k) tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFFu];
  }
  return tables;
}
constexpr TCrcTables CrcTables = MakeCrcTables();

constexpr int64_t Granule = 256;  // compression output buffers are multiples of this

int64_t RoundUp(int64_t n) { return (n + Granule - 1) / Granule * Granule; }

// A growing output buffer from the memory manager; freed unless handed over with Release.
class TOutput {
public:
  // Makes room for `capacity` bytes in all; false when that is beyond a block's limit.
  bool Grow(int64_t capacity) {
    if (capacity <= Capacity_) return true;
    if (capacity > TTarnexMemoryManager::MaxBlockSize) return false;
    Block_.Resize(static_cast<int32_t>(capacity), false);
    Capacity_ = capacity;
    return true;
  }
  // Makes room for at least `needed` bytes, growing by `step` or by the whole capacity,
  // whichever is more, so a long output is moved a logarithmic number of times, not once per
  // step; false when `needed` is beyond a block's limit.
  bool GrowAtLeast(int64_t needed, int64_t step) {
    if (needed > TTarnexMemoryManager::MaxBlockSize) return false;
    const int64_t roomy = Capacity_ + std::max(step, Capacity_);
    return Grow(std::max(needed, std::min<int64_t>(roomy, TTarnexMemoryManager::MaxBlockSize)));
  }
  uint8_t* Get() const { return Block_.Get(); }
  int64_t Capacity() const { return Capacity_; }
  void* Release() {
    Capacity_ = 0;
    return Block_.Release();
  }

private:
  TTarnexManagedBlock Block_;  // owned until Release
  int64_t Capacity_ = 0;
};

bool ZlibCompress(uint8_t level, const uint8_t* input, int32_t size, TOutput& out, int64_t& produced) {
  if (level > 9) return false;
  if (!out.Grow(std::min<int64_t>(RoundUp(int64_t{size} + size / 10 + 12),
                                  TTarnexMemoryManager::MaxBlockSize)))
    return false;
  z_stream zs{};
  if (deflateInit(&zs, level) != Z_OK) return false;
  bool ok = false;
  try {
    zs.next_in = const_cast<Bytef*>(input);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = out.Get();
    zs.avail_out = static_cast<uInt>(out.Capacity());
    for (;;) {
      int r = deflate(&zs, Z_FINISH);
      if (r == Z_STREAM_END) {
        ok = true;
        break;
      }
      if (r != Z_OK && r != Z_BUF_ERROR) break;
      if (zs.avail_out != 0) {
        if (r == Z_BUF_ERROR) break;  // no progress possible
        continue;
      }
      int64_t used = static_cast<int64_t>(zs.total_out);
      if (!out.Grow(out.Capacity() + Granule)) break;
      zs.next_out = out.Get() + used;
      zs.avail_out = static_cast<uInt>(out.Capacity() - used);
    }
  } catch (...) {
    ok = false;
  }
  produced = static_cast<int64_t>(zs.total_out);
  deflateEnd(&zs);
  return ok;
}

bool BzipCompress(uint8_t blockSize, const uint8_t* input, int32_t size, TOutput& out, int64_t& produced) {
  if (blockSize < 1 || blockSize > 9) return false;
  if (!out.Grow(std::min<int64_t>(RoundUp(int64_t{size} + size / 10), TTarnexMemoryManager::MaxBlockSize)))
    return false;
  bz_stream bs{};
  if (BZ2_bzCompressInit(&bs, blockSize, 0, 0) != BZ_OK) return false;
  bool ok = false;
  auto total = [&bs] {
    return static_cast<int64_t>((static_cast<uint64_t>(bs.total_out_hi32) << 32) | bs.total_out_lo32);
  };
  try {
    bs.next_in = const_cast<char*>(reinterpret_cast<const char*>(input));
    bs.avail_in = static_cast<unsigned>(size);
    bs.next_out = reinterpret_cast<char*>(out.Get());
    bs.avail_out = static_cast<unsigned>(out.Capacity());
    for (;;) {
      int r = BZ2_bzCompress(&bs, BZ_FINISH);
      if (r == BZ_STREAM_END) {
        ok = true;
        break;
      }
      if (r != BZ_FINISH_OK) break;
      if (bs.avail_out != 0) continue;
      int64_t used = total();
      if (!out.Grow(out.Capacity() + Granule)) break;
      bs.next_out = reinterpret_cast<char*>(out.Get() + used);
      bs.avail_out = static_cast<unsigned>(out.Capacity() - used);
    }
  } catch (...) {
    ok = false;
  }
  produced = total();
  BZ2_bzCompressEnd(&bs);
  return ok;
}

// What the decompression loop asks of a streaming decompressor. Each adapter owns its
// library's stream state for one call; Step runs the library once over the input and output
// windows set with SetOutput.
enum class TInflateStep {
  Ended,     // the data ended: success
  Going,     // progress made or more room wanted
  Stuck,     // the library saw no way on (zlib's Z_BUF_ERROR): with room left, truncated data
  Corrupt    // the library refused the data
};

class TZlibInflater {
public:
  TZlibInflater(const uint8_t* input, int32_t size) {
    Stream_.next_in = const_cast<Bytef*>(input);
    Stream_.avail_in = static_cast<uInt>(size);
    Started_ = inflateInit(&Stream_) == Z_OK;
  }
  ~TZlibInflater() {
    if (Started_) inflateEnd(&Stream_);
  }
  TZlibInflater(const TZlibInflater&) = delete;
  TZlibInflater& operator=(const TZlibInflater&) = delete;

  bool Started() const { return Started_; }
  void SetOutput(uint8_t* at, int64_t room) {
    Stream_.next_out = at;
    Stream_.avail_out = static_cast<uInt>(room);
  }
  int64_t OutputRoom() const { return Stream_.avail_out; }
  int64_t InputLeft() const { return Stream_.avail_in; }
  int64_t TotalOut() const { return static_cast<int64_t>(Stream_.total_out); }
  TInflateStep Step() {
    const int r = inflate(&Stream_, Z_NO_FLUSH);
    if (r == Z_STREAM_END) return TInflateStep::Ended;
    if (r == Z_BUF_ERROR) return TInflateStep::Stuck;
    return r == Z_OK ? TInflateStep::Going : TInflateStep::Corrupt;
  }

private:
  z_stream Stream_{};     // the library's state; ended by the destructor once started
  bool Started_ = false;
};

class TBzipInflater {
public:
  TBzipInflater(const uint8_t* input, int32_t size) {
    Stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(input));
    Stream_.avail_in = static_cast<unsigned>(size);
    Started_ = BZ2_bzDecompressInit(&Stream_, 0, 0) == BZ_OK;
  }
  ~TBzipInflater() {
    if (Started_) BZ2_bzDecompressEnd(&Stream_);
  }
  TBzipInflater(const TBzipInflater&) = delete;
  TBzipInflater& operator=(const TBzipInflater&) = delete;

  bool Started() const { return Started_; }
  void SetOutput(uint8_t* at, int64_t room) {
    Stream_.next_out = reinterpret_cast<char*>(at);
    Stream_.avail_out = static_cast<unsigned>(room);
  }
  int64_t OutputRoom() const { return Stream_.avail_out; }
  int64_t InputLeft() const { return Stream_.avail_in; }
  int64_t TotalOut() const {
    return static_cast<int64_t>((static_cast<uint64_t>(Stream_.total_out_hi32) << 32) | Stream_.total_out_lo32);
  }
  TInflateStep Step() {
    const int r = BZ2_bzDecompress(&Stream_);
    if (r == BZ_STREAM_END) return TInflateStep::Ended;
    return r == BZ_OK ? TInflateStep::Going : TInflateStep::Corrupt;
  }

private:
  bz_stream Stream_{};    // the library's state; ended by the destructor once started
  bool Started_ = false;
};

// The one decompression loop. It fills a buffer of `step` bytes and grows it by `step` only
// when the data really continues: a full buffer is first probed with a few bytes of scratch
// space, so an exact expected size never costs a second buffer. Data that goes on past `limit`
// bytes is refused as soon as the probe sees it, so a damaged stream that would expand far (a
// few kilobytes of bzip2 can stand for gigabytes) never grows the buffer.
template <typename TInflater>
bool Inflate(TInflater& inflater, int64_t step, int64_t limit, TOutput& out, int64_t& produced) {
  if (!inflater.Started() || !out.Grow(step)) return false;
  inflater.SetOutput(out.Get(), out.Capacity());
  uint8_t scratch[64];
  bool ok = false;
  for (;;) {
    const bool probing = inflater.OutputRoom() == 0;
    if (probing) inflater.SetOutput(scratch, sizeof(scratch));
    const TInflateStep r = inflater.Step();
    const int64_t left = inflater.OutputRoom();  // room left in the window just given
    if (probing) {
      const int64_t extra = static_cast<int64_t>(sizeof(scratch)) - left;
      if (extra > 0) {
        const int64_t used = inflater.TotalOut() - extra;
        if (used + extra > limit || !out.GrowAtLeast(used + extra, step)) break;
        std::memcpy(out.Get() + used, scratch, static_cast<size_t>(extra));
        inflater.SetOutput(out.Get() + used + extra, out.Capacity() - used - extra);
      } else {
        inflater.SetOutput(out.Get(), 0);
      }
    }
    if (r == TInflateStep::Ended) {
      ok = true;
      break;
    }
    if (r == TInflateStep::Corrupt) break;
    if (left != 0 && (inflater.InputLeft() == 0 || r == TInflateStep::Stuck)) break;  // truncated data
  }
  produced = inflater.TotalOut();
  return ok;
}

bool ZlibDecompress(const uint8_t* input, int32_t size, int64_t step, int64_t limit, TOutput& out,
                    int64_t& produced) {
  TZlibInflater inflater(input, size);
  return Inflate(inflater, step, limit, out, produced);
}

bool BzipDecompress(const uint8_t* input, int32_t size, int64_t step, int64_t limit, TOutput& out,
                    int64_t& produced) {
  TBzipInflater inflater(input, size);
  return Inflate(inflater, step, limit, out, produced);
}

// PPM: one output buffer of n + n/20 + 50 bytes; the coder's memory is the caller's when given.
bool PPMCompress(uint8_t mode, const uint8_t* input, int32_t size, TTarnexPPMCoder* coder, TOutput& out,
                 int64_t& produced) {
  if (TTarnexPPMCoder::ModelOrder(mode) == 0) return false;
  if (!out.Grow(std::min<int64_t>(TTarnexPPMCoder::OutputBound(size), TTarnexMemoryManager::MaxBlockSize)))
    return false;
  std::unique_ptr<TTarnexPPMCoder> own;
  if (!coder) {
    own = std::make_unique<TTarnexPPMCoder>();
    coder = own.get();
  }
  produced = coder->Compress(mode, input, size, out.Get(), static_cast<int32_t>(out.Capacity()));
  return produced > 0;
}

// PPM decompresses into exactly the expected size, which must be known.
bool PPMDecompress(const uint8_t* input, int32_t size, int32_t expected, TTarnexPPMCoder* coder, TOutput& out,
                   int64_t& produced) {
  if (expected <= 0 || !out.Grow(expected)) return false;
  std::unique_ptr<TTarnexPPMCoder> own;
  if (!coder) {
    own = std::make_unique<TTarnexPPMCoder>();
    coder = own.get();
  }
  if (!coder->Decompress(input, size, out.Get(), expected)) return false;
  produced = expected;
  return true;
}

// Runs one coder call, `code(out, produced)`, an exception counting as failure, and hands its
// output over: true with output and outSize set when it produced 1 to MaxBlockSize bytes.
template <typename Code>
bool RunCoder(Code&& code, void*& output, int32_t& outSize) {
  TOutput out;
  int64_t produced = 0;
  bool ok = false;
  try {
    ok = code(out, produced);
  } catch (...) {
    ok = false;
  }
  if (!ok || produced <= 0 || produced > TTarnexMemoryManager::MaxBlockSize) return false;
  outSize = static_cast<int32_t>(produced);
  output = out.Release();
  return true;
}

// The body of both decompression entry points; `bounded` makes the expected size the most
// the call produces.
bool Decompress(TTarnexCompressionAlgorithm algorithm, const void* input, int32_t inputSize, int32_t& outSize,
                void*& output, TTarnexPPMCoder* coder, bool bounded) {
  output = nullptr;
  const int32_t expected = outSize;
  const int64_t step = expected > 0 ? expected : RoundUp(std::max(inputSize, 1));
  const int64_t limit = bounded ? expected : TTarnexMemoryManager::MaxBlockSize;
  outSize = 0;
  if (inputSize <= 0 || input == nullptr) return false;
  const auto* in = static_cast<const uint8_t*>(input);
  return RunCoder([&](TOutput& out, int64_t& produced) {
    switch (algorithm) {
      case TTarnexCompressionAlgorithm::ZLIB: return ZlibDecompress(in, inputSize, step, limit, out, produced);
      case TTarnexCompressionAlgorithm::BZIP: return BzipDecompress(in, inputSize, step, limit, out, produced);
      case TTarnexCompressionAlgorithm::PPM: return PPMDecompress(in, inputSize, expected, coder, out, produced);
      default: return false;  // none, unknown
    }
  }, output, outSize);
}

}  // namespace

uint32_t TarnexCrc32(const void* data, int32_t size, uint32_t crc) {
  const auto* p = static_cast<const uint8_t*>(data);
  const auto& t = CrcTables;
  int32_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint32_t lo = crc ^ (uint32_t{p[i]} | uint32_t{p[i + 1]} << 8 | uint32_t{p[i + 2]} << 16 |
                               uint32_t{p[i + 3]} << 24);
    crc = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^
          t[3][p[i + 4]] ^ t[2][p[i + 5]] ^ t[1][p[i + 6]] ^ t[0][p[i + 7]];
  }
  for (; i < size; ++i) crc = (crc >> 8) ^ t[0][(crc ^ p[i]) & 0xFFu];
  return crc;
}

std::string AlgorithmName(TTarnexCompressionAlgorithm algorithm) {
  switch (algorithm) {
    case TTarnexCompressionAlgorithm::None: return "NONE";
    case TTarnexCompressionAlgorithm::ZLIB: return "ZLIB";
    case TTarnexCompressionAlgorithm::BZIP: return "BZIP";
    case TTarnexCompressionAlgorithm::PPM: return "PPM";
  }
  return "";
}

TTarnexCompressionAlgorithm AlgorithmByName(const std::string& name) {
  std::string upper = UpperCase(name);
  for (auto a : {TTarnexCompressionAlgorithm::ZLIB, TTarnexCompressionAlgorithm::BZIP,
                 TTarnexCompressionAlgorithm::PPM}) {
    if (upper == AlgorithmName(a)) return a;
  }
  return TTarnexCompressionAlgorithm::None;
}

bool CompressBuffer(TTarnexCompressionAlgorithm algorithm, uint8_t mode, const void* input,
                    int32_t inputSize, void*& output, int32_t& outSize) {
  return CompressBuffer(algorithm, mode, input, inputSize, output, outSize, nullptr);
}

bool CompressBuffer(TTarnexCompressionAlgorithm algorithm, uint8_t mode, const void* input,
                    int32_t inputSize, void*& output, int32_t& outSize, TTarnexPPMCoder* coder) {
  output = nullptr;
  outSize = 0;
  if (inputSize <= 0 || input == nullptr) return false;
  const auto* in = static_cast<const uint8_t*>(input);
  return RunCoder([&](TOutput& out, int64_t& produced) {
    switch (algorithm) {
      case TTarnexCompressionAlgorithm::ZLIB: return ZlibCompress(mode, in, inputSize, out, produced);
      case TTarnexCompressionAlgorithm::BZIP: return BzipCompress(mode, in, inputSize, out, produced);
      case TTarnexCompressionAlgorithm::PPM: return PPMCompress(mode, in, inputSize, coder, out, produced);
      default: return false;  // none, unknown
    }
  }, output, outSize);
}

bool DecompressBuffer(TTarnexCompressionAlgorithm algorithm, const void* input, int32_t inputSize,
                      int32_t& outSize, void*& output) {
  return DecompressBuffer(algorithm, input, inputSize, outSize, output, nullptr);
}

bool DecompressBuffer(TTarnexCompressionAlgorithm algorithm, const void* input, int32_t inputSize,
                      int32_t& outSize, void*& output, TTarnexPPMCoder* coder) {
  return Decompress(algorithm, input, inputSize, outSize, output, coder, false);
}

bool DecompressBufferAtMost(TTarnexCompressionAlgorithm algorithm, const void* input, int32_t inputSize,
                            int32_t& outSize, void*& output, TTarnexPPMCoder* coder) {
  return Decompress(algorithm, input, inputSize, outSize, output, coder, outSize > 0);
}
