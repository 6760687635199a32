// Compressed BLOB storage: block headers, the block list of a value, the compressed BLOB
// stream and the cursor's local BLOB stream.
#include "engine/access/TarnexCompression.h"

#include <algorithm>
#include <memory>
#include <cstring>

#include "engine/access/TarnexCompressionPPM.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexMemory.h"

namespace {

// Error code raised by both BLOB stream constructors below when the pointer they need is null.
constexpr int32_t NoUnderlyingCode = 10084;  // a BLOB stream created without an underlying stream

// Stores the lowest `bytes` bytes of value, least significant byte first, and drops the higher
// ones; for example 0x0102 with bytes 4 becomes 02 01 00 00.
void PutLE(uint8_t* dest, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) dest[i] = static_cast<uint8_t>(value >> (8 * i));
}
// Reverses PutLE: assembles `bytes` little-endian bytes into the low end of the result, with the
// higher bits left zero.
uint64_t GetLE(const uint8_t* src, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(src[i]) << (8 * i);
  return v;
}

// A block compressed and ready to be written: its header and its compressed bytes.
struct TCompressedBlock {
  TTarnexCompressedStreamBlockHeader Header;
  TTarnexManagedBlock Data;  // owned compressed bytes
};

// The header's CRC is taken over the uncompressed input, so a read can check the decompressed
// output. NextBlockOffset spans this header plus its data, so the next block's header starts right
// after the data; for example, 300 compressed bytes give an offset of 300 + Size. On failure it
// throws 10085 with the algorithm, the mode and both sizes, and the block is left unfilled.
void CompressBlock(const TTarnexCompressedBLOBStreamParams& params, const uint8_t* data,
                   int32_t length, TTarnexPPMCoder* coder, TCompressedBlock& block) {
  void* out = nullptr;
  int32_t outSize = 0;
  if (!CompressBuffer(params.Algorithm, params.Mode, data, length, out, outSize, coder)) {
    throw ETarnexException(10085,
                           "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
                           {static_cast<int>(params.Algorithm), static_cast<int>(params.Mode), length, outSize});
  }
  // Ownership passes to the block here, so the buffer is freed with it.
  block.Data.Adopt(out);
  block.Header.CompressedSize = outSize;
  block.Header.UncompressedSize = length;
  block.Header.Crc32 = TarnexCrc32(data, length);
  block.Header.NextBlockOffset = int64_t{outSize} + TTarnexCompressedStreamBlockHeader::Size;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TTarnexCompressedStreamBlockHeader

void TTarnexCompressedStreamBlockHeader::WriteTo(void* dest) const {
  // On-disk image: compressed size at 0, uncompressed size at 4, CRC at 8, each 4 bytes;
  // next-block offset at 12 as 8 bytes; all little-endian.
  auto* d = static_cast<uint8_t*>(dest);
  PutLE(d, static_cast<uint32_t>(CompressedSize), 4);
  PutLE(d + 4, static_cast<uint32_t>(UncompressedSize), 4);
  PutLE(d + 8, Crc32, 4);
  PutLE(d + 12, static_cast<uint64_t>(NextBlockOffset), 8);
}

TTarnexCompressedStreamBlockHeader TTarnexCompressedStreamBlockHeader::ReadFrom(const void* src) {
  auto* s = static_cast<const uint8_t*>(src);
  TTarnexCompressedStreamBlockHeader h;
  // The sizes are read as unsigned 32-bit values and then taken as signed, so a stored FFFFFFFF
  // becomes -1. OpenBlocks rejects such negative compressed sizes.
  h.CompressedSize = static_cast<int32_t>(static_cast<uint32_t>(GetLE(s, 4)));
  h.UncompressedSize = static_cast<int32_t>(static_cast<uint32_t>(GetLE(s + 4, 4)));
  h.Crc32 = static_cast<uint32_t>(GetLE(s + 8, 4));
  h.NextBlockOffset = static_cast<int64_t>(GetLE(s + 12, 8));
  return h;
}

// ---------------------------------------------------------------------------------------------
// TTarnexCompressedStreamBlockHeadersArray

TTarnexCompressedStreamBlockHeadersArray::TTarnexCompressedStreamBlockHeadersArray() { Reserve(10); }

TTarnexCompressedStreamBlockHeadersArray::~TTarnexCompressedStreamBlockHeadersArray() = default;

// Grows by at least 10 entries or by half the capacity, whichever is more. For example, capacity
// 10 with n 11 gives 20, and capacity 40 with n 41 gives 60. If that overshoots the memory
// manager's block limit it falls back to exactly n, and throws ERangeError if even n does not fit.
// Each entry is a header image followed by an 8-byte position.
void TTarnexCompressedStreamBlockHeadersArray::Reserve(int64_t n) {
  if (n <= Capacity_) return;
  int64_t capacity = std::max<int64_t>({n, Capacity_ + std::max<int64_t>(10, Capacity_ / 2)});
  if (capacity * EntrySize > TTarnexMemoryManager::MaxBlockSize) capacity = n;
  if (capacity * EntrySize > TTarnexMemoryManager::MaxBlockSize) throw ERangeError();
  Items_.Resize(static_cast<int32_t>(capacity * EntrySize), true);
  Capacity_ = capacity;
}

// New entries are zeroed. Shrinking only lowers the count and keeps the memory.
void TTarnexCompressedStreamBlockHeadersArray::SetCount(int64_t n) {
  if (n < 0) throw ERangeError();
  if (n > Count_) {
    Reserve(n);
    std::memset(Items_.Get() + Count_ * EntrySize, 0, static_cast<size_t>((n - Count_) * EntrySize));
  }
  Count_ = n;
}

// Returns the index of the new entry.
int64_t TTarnexCompressedStreamBlockHeadersArray::Append(const TTarnexCompressedStreamBlockHeader& header,
                                                         int64_t position) {
  SetCount(Count_ + 1);
  SetHeader(Count_ - 1, header, position);
  return Count_ - 1;
}

// Decodes the stored image on every call and returns a copy, so changing the result does not
// change the array.
TTarnexCompressedStreamBlockHeader TTarnexCompressedStreamBlockHeadersArray::Header(int64_t index) const {
  if (index < 0 || index >= Count_) throw ERangeError();
  return TTarnexCompressedStreamBlockHeader::ReadFrom(Items_.Get() + index * EntrySize);
}

// The position is stored right after the header image inside the entry.
int64_t TTarnexCompressedStreamBlockHeadersArray::HeaderPosition(int64_t index) const {
  if (index < 0 || index >= Count_) throw ERangeError();
  return static_cast<int64_t>(GetLE(Items_.Get() + index * EntrySize + TTarnexCompressedStreamBlockHeader::Size, 8));
}

void TTarnexCompressedStreamBlockHeadersArray::SetHeader(int64_t index,
                                                         const TTarnexCompressedStreamBlockHeader& header,
                                                         int64_t position) {
  if (index < 0 || index >= Count_) throw ERangeError();
  header.WriteTo(Items_.Get() + index * EntrySize);
  PutLE(Items_.Get() + index * EntrySize + TTarnexCompressedStreamBlockHeader::Size,
        static_cast<uint64_t>(position), 8);
}

// This binary search relies on positions rising with the index. That holds because blocks are only
// added in chain order, each at the previous position plus its offset, and the offset is at least
// the header size. Returns -1 when the position is absent or the array is empty.
int64_t TTarnexCompressedStreamBlockHeadersArray::FindByPosition(int64_t position) const {
  int64_t lo = 0, hi = Count_ - 1;
  while (lo <= hi) {
    int64_t mid = lo + (hi - lo) / 2;
    int64_t p = HeaderPosition(mid);
    if (p == position) return mid;
    if (p < position) lo = mid + 1; else hi = mid - 1;
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// TTarnexCompressedBLOBStream

TTarnexCompressedBLOBStream::TTarnexCompressedBLOBStream(TTarnexStream* underlying, bool lenient,
                                                         bool newValue,
                                                         const TTarnexCompressedBLOBStreamParams& params)
    : Underlying_(underlying), Lenient_(lenient), Params_(params) {
  SetBlockSize(StreamDefaults().CompressedStreamBlockSize);
  // Checked before anything touches the underlying stream.
  if (!Underlying_) throw ETarnexException(NoUnderlyingCode, TarnexConsts::SNilPointer);
  // OpenBlocks reads the headers one after another from this position.
  SeekExact(*Underlying_, Params_.StartPosition, 10103);
  if (Compressed()) {
    OpenBlocks(newValue);
  } else {
    // An uncompressed value is stored raw from StartPosition and has no blocks.
    Params_.BlockCount = 0;
    if (newValue) {
      Size_ = 0;
    } else {
      // The size is clamped to the bytes the stream really holds. For example, size 1000 at start
      // 100 in a 600-byte stream leaves 500 available: strict mode throws 10081 with {600, 1100},
      // lenient mode keeps 500.
      int64_t wanted = std::max<int64_t>(Params_.UncompressedSize, 0);
      int64_t available = std::max<int64_t>(Underlying_->Size() - Params_.StartPosition, 0);
      if (available < wanted && !Lenient_) {
        throw ETarnexException(10081, TarnexConsts::SStreamTooSmall,
                               {Underlying_->Size(), Params_.StartPosition + wanted});
      }
      Size_ = std::min(wanted, available);
    }
  }
  // Writes the final block count, size and ratio back into Params_.
  UpdateParams();
}

TTarnexCompressedBLOBStream::~TTarnexCompressedBLOBStream() = default;

// Walks the chain of BlockCount headers from StartPosition, each followed by its compressed data,
// and records each header with its position. It also sums the uncompressed and compressed sizes.
// In lenient mode a truncated stream ends the walk and keeps the blocks read so far, while
// malformed headers throw in both modes.
void TTarnexCompressedBLOBStream::OpenBlocks(bool newValue) {
  // A block size of zero or less is replaced by the default for the mode.
  if (Params_.BlockSize <= 0) Params_.BlockSize = DefaultBLOBBlockSize(Params_.Mode);
  // A new value ignores any stored block count and starts empty.
  if (newValue) Params_.BlockCount = 0;
  const int32_t blockSize = Params_.BlockSize;
  const int64_t underlyingSize = Underlying_->Size();
  int64_t position = Params_.StartPosition;
  Size_ = 0;
  CompressedTotal_ = 0;
  for (int64_t i = 0; i < Params_.BlockCount; ++i) {
    // Fewer bytes remain than one header needs.
    if (underlyingSize - position < TTarnexCompressedStreamBlockHeader::Size) {
      if (Lenient_) break;
      throw ETarnexException(10082, TarnexConsts::SStreamTooSmall,
                             {underlyingSize, position + TTarnexCompressedStreamBlockHeader::Size});
    }
    uint8_t image[TTarnexCompressedStreamBlockHeader::Size];
    ReadExact(image, TTarnexCompressedStreamBlockHeader::Size, *Underlying_, 10082);
    TTarnexCompressedStreamBlockHeader header = TTarnexCompressedStreamBlockHeader::ReadFrom(image);
    // Summed without sign: a damaged offset may be anything, even close to the largest value.
    const int64_t next =
        static_cast<int64_t>(static_cast<uint64_t>(position) + static_cast<uint64_t>(header.NextBlockOffset));
    // The offset must describe this very block, or the chain cannot be followed.
    if (header.CompressedSize < 0 ||
        header.NextBlockOffset != int64_t{header.CompressedSize} + TTarnexCompressedStreamBlockHeader::Size) {
      throw ETarnexException(10083, TarnexConsts::SCannotSeekStream,
                             {next, Underlying_->Position(), underlyingSize});
    }
    // A chain step past the end of the stream counts as truncation, not corruption.
    if (next > underlyingSize) {
      if (Lenient_) break;
      throw ETarnexException(10082, TarnexConsts::SStreamTooSmall, {underlyingSize, next});
    }
    // Reads find a block by position div BlockSize: every block but the last must be full.
    if (header.UncompressedSize <= 0 || header.UncompressedSize > blockSize) {
      throw ETarnexException(10088, TarnexConsts::SDecompressedSizeWrong, {blockSize, header.UncompressedSize});
    }
    // Only a block that has a successor must be full, so the last block may be short. With block
    // size 1000, blocks of 1000, 1000 and 100 pass, but 1000, 100, 100 fails at the third block.
    if (i > 0 && Headers_.Header(i - 1).UncompressedSize != blockSize) {
      throw ETarnexException(10088, TarnexConsts::SDecompressedSizeWrong,
                             {blockSize, Headers_.Header(i - 1).UncompressedSize});
    }
    Headers_.Append(header, position);
    Size_ += header.UncompressedSize;
    CompressedTotal_ += header.CompressedSize;
    // Leaves the underlying stream at the next header for the following iteration.
    SeekExact(*Underlying_, next, 10083);
    position = next;
  }
}

void TTarnexCompressedBLOBStream::UpdateParams() {
  Params_.BlockCount = Compressed() ? Headers_.Count() : 0;
  Params_.UncompressedSize = Size_;
  // Percent saved. Compressed 250 of 1000 gives 75.0, and compressed 1200 of 1000 gives -20.0.
  CompressionRatio_ = (Compressed() && Size_ > 0)
                          ? static_cast<float>((1.0 - static_cast<double>(CompressedTotal_) /
                                                          static_cast<double>(Size_)) * 100.0)
                          : 0.0f;
}

// Keeps one decompressed block cached; the returned pointer stays valid only until the cache is
// dropped or another block is decoded. The block is read from just after its header and
// decompressed to at most its recorded size, then checked for exact size and CRC. The cache is set
// only after every check passes, so after a failure it stays empty.
const uint8_t* TTarnexCompressedBLOBStream::DecompressedBlock(int64_t index, int32_t& length) {
  if (index == CachedIndex_ && Cached_) {
    length = CachedLength_;
    return Cached_.Get();
  }
  DropCachedBlock();
  const TTarnexCompressedStreamBlockHeader header = Headers_.Header(index);
  const int64_t dataPosition = Headers_.HeaderPosition(index) + TTarnexCompressedStreamBlockHeader::Size;
  // Rejected before any buffer is allocated or read.
  if (header.CompressedSize <= 0) {
    throw ETarnexException(10087, TarnexConsts::SDecompressFailed,
                           {static_cast<int>(Params_.Algorithm), header.CompressedSize, header.UncompressedSize});
  }
  TTarnexManagedBlock compressed(header.CompressedSize);
  SeekExact(*Underlying_, dataPosition, 10086);
  ReadExact(compressed.Get(), header.CompressedSize, *Underlying_, 10086);
  // The recorded size goes in as the expected size, which DecompressBufferAtMost also uses as the
  // ceiling when positive.
  int32_t outSize = header.UncompressedSize;
  void* out = nullptr;
  if (!DecompressBufferAtMost(Params_.Algorithm, compressed.Get(), header.CompressedSize, outSize, out, Coder())) {
    throw ETarnexException(10087, TarnexConsts::SDecompressFailed,
                           {static_cast<int>(Params_.Algorithm), header.CompressedSize, header.UncompressedSize});
  }
  TTarnexManagedBlock decompressed;
  // Adopted at once so the size and CRC throws below free the buffer.
  decompressed.Adopt(out);
  if (outSize != header.UncompressedSize) {
    throw ETarnexException(10088, TarnexConsts::SDecompressedSizeWrong, {outSize, header.UncompressedSize});
  }
  const uint32_t crc = TarnexCrc32(decompressed.Get(), outSize);
  if (crc != header.Crc32) {
    throw ETarnexException(10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d",
                           {static_cast<int32_t>(crc), static_cast<int32_t>(header.Crc32)});
  }
  Cached_ = std::move(decompressed);
  CachedIndex_ = index;
  CachedLength_ = outSize;
  length = outSize;
  return Cached_.Get();
}

// The buffer must hold the block's length, which is at most BlockSize. The cached copy stays in
// place.
int32_t TTarnexCompressedBLOBStream::ReadBlock(int64_t index, uint8_t* buffer) {
  int32_t length = 0;
  const uint8_t* data = DecompressedBlock(index, length);
  std::memcpy(buffer, data, static_cast<size_t>(length));
  return length;
}

void TTarnexCompressedBLOBStream::DropCachedBlock() {
  Cached_.Reset();
  CachedIndex_ = -1;
  CachedLength_ = 0;
}

// Only PPM uses a coder. A shared coder wins; otherwise one owned coder is created on first use
// and reused for later blocks.
TTarnexPPMCoder* TTarnexCompressedBLOBStream::Coder() {
  if (Params_.Algorithm != TTarnexCompressionAlgorithm::PPM) return nullptr;
  if (SharedCoder_ != nullptr) return SharedCoder_;
  if (!Coder_) Coder_ = std::make_unique<TTarnexPPMCoder>();
  return Coder_.get();
}

// Returns 0 at or past the end. Uncompressed values read straight from StartPosition + Position_,
// and a negative result is returned without moving. Compressed reads loop over blocks. With block
// size 1000, Position_ 2500, count 800 and Size_ 4000, the first pass takes 500 bytes from offset
// 500 of block 2, and the second takes 300 bytes from block 3.
int32_t TTarnexCompressedBLOBStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || Position_ >= Size_) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  if (!Compressed()) {
    int32_t wanted = static_cast<int32_t>(std::min<int64_t>(count, Size_ - Position_));
    SeekExact(*Underlying_, Params_.StartPosition + Position_, 10086);
    int32_t read = Underlying_->Read(out, wanted);
    Position_ += std::max(read, 0);
    return read;
  }
  const int32_t blockSize = Params_.BlockSize;
  int32_t done = 0;
  while (Position_ < Size_ && done < count) {
    const int64_t index = Position_ / blockSize;
    // Size_ claims more bytes than the blocks hold.
    if (index >= Headers_.Count()) {
      throw ETarnexException(10090, TarnexConsts::SCannotReadBlock, {0});
    }
    int32_t length = 0;
    const uint8_t* block = DecompressedBlock(index, length);  // kept for the next read
    const int32_t offset = static_cast<int32_t>(Position_ % blockSize);
    const int64_t n = std::min<int64_t>({int64_t{length} - offset, Size_ - Position_, int64_t{count} - done});
    // The block is shorter than the offset, so the headers and Size_ disagree.
    if (n <= 0) throw ETarnexException(10090, TarnexConsts::SCannotReadBlock, {n});
    std::memcpy(out + done, block + offset, static_cast<size_t>(n));
    Position_ += n;
    done += static_cast<int32_t>(n);
  }
  return done;
}

// A null data pointer appends zeros. The last block is topped up and rewritten in place, which
// works because no block follows it; the rest goes into new blocks. With block size 1000, Size_
// 2300 and count 1500, block 2 grows from 300 to 1000 bytes, and one new 800-byte block follows,
// for Size_ 3800.
void TTarnexCompressedBLOBStream::Append(const uint8_t* data, int64_t count) {
  if (count <= 0) return;
  const int32_t blockSize = Params_.BlockSize;
  TTarnexManagedBlock block(blockSize);
  int64_t taken = 0;  // bytes of data stored so far
  try {
    // Fill up the last block and rewrite it in place (nothing follows it).
    const int32_t used = static_cast<int32_t>(Size_ % blockSize);
    if (used != 0 && Headers_.Count() > 0) {
      const int64_t last = Headers_.Count() - 1;
      const TTarnexCompressedStreamBlockHeader old = Headers_.Header(last);
      const int64_t position = Headers_.HeaderPosition(last);
      ReadBlock(last, block.Get());
      // The cached copy would be stale once the block is rewritten.
      DropCachedBlock();  // the block is about to change
      const int32_t fill = static_cast<int32_t>(std::min<int64_t>(count, blockSize - used));
      if (data) std::memcpy(block.Get() + used, data, static_cast<size_t>(fill));
      else std::memset(block.Get() + used, 0, static_cast<size_t>(fill));
      TCompressedBlock compressed;
      CompressBlock(Params_, block.Get(), used + fill, Coder(), compressed);
      SeekExact(*Underlying_, position, 10099);
      uint8_t image[TTarnexCompressedStreamBlockHeader::Size];
      compressed.Header.WriteTo(image);
      WriteExact(image, TTarnexCompressedStreamBlockHeader::Size, *Underlying_, 10100);
      WriteExact(compressed.Data.Get(), compressed.Header.CompressedSize, *Underlying_, 10101);
      Headers_.SetHeader(last, compressed.Header, position);
      // Only the change in the block's compressed size is added.
      CompressedTotal_ += int64_t{compressed.Header.CompressedSize} - old.CompressedSize;
      Size_ += fill;
      taken = fill;
    }
    // The rest goes into new blocks after the last one.
    if (taken < count) {
      // New blocks start where the last block's chain points, or at StartPosition when there are
      // none.
      int64_t position = Params_.StartPosition;
      if (Headers_.Count() > 0) {
        const int64_t last = Headers_.Count() - 1;
        position = Headers_.HeaderPosition(last) + Headers_.Header(last).NextBlockOffset;
      }
      SeekExact(*Underlying_, position, 10102);
      // For zeros, one cleared buffer serves as the source of every new block.
      if (!data) std::memset(block.Get(), 0, static_cast<size_t>(blockSize));
      while (taken < count) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(count - taken, blockSize));
        TCompressedBlock compressed;
        CompressBlock(Params_, data ? data + taken : block.Get(), n, Coder(), compressed);
        SeekExact(*Underlying_, position, 10099);
        uint8_t image[TTarnexCompressedStreamBlockHeader::Size];
        compressed.Header.WriteTo(image);
        WriteExact(image, TTarnexCompressedStreamBlockHeader::Size, *Underlying_, 10100);
        WriteExact(compressed.Data.Get(), compressed.Header.CompressedSize, *Underlying_, 10101);
        Headers_.Append(compressed.Header, position);
        CompressedTotal_ += compressed.Header.CompressedSize;
        Size_ += n;
        taken += n;
        // Each new block follows the previous one directly, matching the chain OpenBlocks walks.
        position += compressed.Header.NextBlockOffset;
      }
    }
  } catch (...) {
    UpdateParams();  // the blocks written so far stay a consistent value
    throw;
  }
  UpdateParams();
}

// Uncompressed values are written in place. Compressed values only grow at their end: with Size_
// 5000 and Position_ 2000, writing 100 bytes first cuts the value to 2000 and then appends, giving
// 2100. With Position_ 6000, 1000 zero bytes are appended before the data.
int32_t TTarnexCompressedBLOBStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // Any write may change the bytes the cached block holds.
  DropCachedBlock();
  if (!Compressed()) {
    SeekExact(*Underlying_, Params_.StartPosition + Position_, 10099);
    int32_t written = Underlying_->Write(buffer, count);
    Position_ += std::max(written, 0);
    Size_ = std::max(Size_, Position_);
    UpdateParams();
    return written;
  }
  if (Position_ < Size_) {
    // Compressed values grow only at their end: cut at the write position first.
    SetSize(Position_);
    if (Size_ != Position_) {
      throw ETarnexException(10092, TarnexConsts::SInvalidStreamSize, {Size_, Position_});
    }
  }
  if (Position_ > Size_) Append(nullptr, Position_ - Size_);  // a gap reads as zeros
  Append(static_cast<const uint8_t*>(buffer), count);
  // Position_ always ends at the new end of a compressed value.
  Position_ = Size_;
  return count;
}

// Keeps the full blocks and recompresses the partial one. With block size 1000 and newSize 2300,
// blocks 0 and 1 stay, and block 2 is read, cut to 300 bytes and rewritten at its old header
// position. With newSize 2000 the stream is cut at block 2's header, and with no blocks at
// StartPosition. The partial block is read before the cut because its data lives in the region
// being cut.
void TTarnexCompressedBLOBStream::Shrink(int64_t newSize) {
  const int32_t blockSize = Params_.BlockSize;
  const int64_t kept = newSize / blockSize;
  const int32_t rest = static_cast<int32_t>(newSize % blockSize);
  int64_t cut;  // where the underlying stream now ends
  TCompressedBlock compressed;
  if (rest > 0) {
    TTarnexManagedBlock block(blockSize);
    ReadBlock(kept, block.Get());
    DropCachedBlock();
    CompressBlock(Params_, block.Get(), rest, Coder(), compressed);
    cut = Headers_.HeaderPosition(kept);
    // The entry is kept now and refilled by SetHeader once its new image is written.
    Headers_.SetCount(kept + 1);
  } else {
    cut = kept < Headers_.Count() ? Headers_.HeaderPosition(kept) : Params_.StartPosition;
    Headers_.SetCount(kept);
  }
  // Discards every byte of the underlying stream after cut.
  Underlying_->SetSize(cut);
  if (Underlying_->Size() != cut) {
    throw ETarnexException(10093, TarnexConsts::SInvalidStreamSize, {Underlying_->Size(), cut});
  }
  SeekExact(*Underlying_, cut, 10094);
  if (rest > 0) {
    uint8_t image[TTarnexCompressedStreamBlockHeader::Size];
    compressed.Header.WriteTo(image);
    if (Underlying_->Write(image, TTarnexCompressedStreamBlockHeader::Size) !=
        TTarnexCompressedStreamBlockHeader::Size) {
      throw ETarnexException(10095, TarnexConsts::SCannotWriteStream);
    }
    if (Underlying_->Write(compressed.Data.Get(), compressed.Header.CompressedSize) !=
        compressed.Header.CompressedSize) {
      throw ETarnexException(10096, TarnexConsts::SCannotWriteStream);
    }
    Headers_.SetHeader(kept, compressed.Header, cut);
  }
  // Recomputed from the remaining headers rather than adjusted.
  CompressedTotal_ = 0;
  for (int64_t i = 0; i < Headers_.Count(); ++i) CompressedTotal_ += Headers_.Header(i).CompressedSize;
  Size_ = newSize;
}

// Negative sizes become 0. Growing a compressed value appends zeros and leaves Position_ where it
// was. Shrinking goes through Shrink, and Params_ is refreshed even when it throws. Position_ is
// pulled back inside the new size.
void TTarnexCompressedBLOBStream::SetSize(int64_t newSize) {
  newSize = std::max<int64_t>(newSize, 0);
  DropCachedBlock();
  if (!Compressed()) {
    Underlying_->SetSize(Params_.StartPosition + newSize);
    Size_ = newSize;
  } else if (newSize > Size_) {
    const int64_t position = Position_;
    const int64_t oldSize = Size_;
    Append(nullptr, newSize - Size_);
    Position_ = position;
    // Append added fewer bytes than asked.
    if (Size_ != newSize) {
      throw ETarnexException(10097, TarnexConsts::SShortWrite,
                             {oldSize, Size_, Params_.BlockSize, Size_ - oldSize});
    }
  } else if (newSize < Size_) {
    try {
      Shrink(newSize);
    } catch (...) {
      UpdateParams();
      throw;
    }
  }
  if (Position_ > Size_) Position_ = Size_;
  UpdateParams();
}

// Targets below 0 become 0, and targets past the end are allowed, with a later write filling the
// gap with zeros. An uncompressed value takes its position from where the underlying seek really
// landed.
int64_t TTarnexCompressedBLOBStream::Seek(int64_t offset, TTarnexSeekOrigin origin) {
  int64_t base = origin == TTarnexSeekOrigin::Beginning ? 0
                 : origin == TTarnexSeekOrigin::Current ? Position_
                                                        : Size_;
  int64_t target = std::max<int64_t>(base + offset, 0);
  if (!Compressed()) {
    int64_t result = Underlying_->Seek(Params_.StartPosition + target, TTarnexSeekOrigin::Beginning);
    target = std::max<int64_t>(result - Params_.StartPosition, 0);
  }
  Position_ = target;
  return Position_;
}

// ---------------------------------------------------------------------------------------------
// TTarnexLocalBLOBStream

TTarnexLocalBLOBStream::TTarnexLocalBLOBStream(std::unique_ptr<TTarnexCompressedBLOBStream> inner,
                                               uint8_t mode, int32_t fieldNo, TTarnexCursor* cursor,
                                               std::unique_ptr<TTarnexStream> underlying)
    : OwnedUnderlying_(std::move(underlying)), Inner_(std::move(inner)), Mode_(mode),
      FieldNo_(fieldNo), Cursor_(cursor) {
  if (!Inner_) throw ETarnexException(NoUnderlyingCode, TarnexConsts::SNilPointer);
}

TTarnexLocalBLOBStream::~TTarnexLocalBLOBStream() = default;  // Inner first, then the underlying

int64_t TTarnexLocalBLOBStream::Size() { return Inner_->Size(); }

void TTarnexLocalBLOBStream::SetSize(int64_t newSize) {
  // Mode 1 refuses size changes with 10116 and writes with 10115; reads and seeks pass through in
  // every mode.
  if (Mode_ == 1) throw ETarnexException(10116, TarnexConsts::SReadOnlyStream);
  Inner_->SetSize(newSize);
}

int32_t TTarnexLocalBLOBStream::Read(void* buffer, int32_t count) { return Inner_->Read(buffer, count); }

int32_t TTarnexLocalBLOBStream::Write(const void* buffer, int32_t count) {
  if (Mode_ == 1) throw ETarnexException(10115, TarnexConsts::SReadOnlyStream);
  return Inner_->Write(buffer, count);
}

int64_t TTarnexLocalBLOBStream::Seek(int64_t offset, TTarnexSeekOrigin origin) {
  return Inner_->Seek(offset, origin);
}
