/*
 * Exercises the Tarnex access layer's stream and compression primitives under GoogleTest: a
 * chainable CRC-32, exact-transfer helpers that raise the caller's error code, memory, file and
 * spilling temporary streams, whole-buffer compression for several algorithms, and a
 * block-compressed BLOB stream with a local wrapper. Seeded generators give repeatable text-like
 * or random bytes, and ReadAll/WriteAll move whole contents through the exact helpers. BLOB tests
 * write a value through a stream opened to create it, keep the parameters it reports, then reopen
 * the same underlying stream with those parameters to read, append, resize or damage it. Failures
 * are checked by the code or message that MessageOf and CodeOf capture.
 */
#include "engine/access/TarnexCompression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexMemory.h"
#include "platform/rtl/TempFiles.h"
#include "TarnexTempFilesSupport.h"
#include "TarnexTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Alg = TTarnexCompressionAlgorithm;

// Appends words chosen by a seeded generator until at least n bytes exist, then cuts to n. The
// same seed always gives the same word sequence, so TextBytes(20) equals the first 20 bytes of
// TextBytes(100), which the file stream test relies on.
Bytes TextBytes(size_t n, uint32_t seed = 1) {
  static const char* words[] = {"trap ", "moth ", "silverfish ", "gallery ", "12 ", "adult\r\n",
                                "carpet beetle ", "webbing clothes ", "larva ", "shelf "};
  std::mt19937 g(seed);
  Bytes out;
  while (out.size() < n) {
    const char* w = words[g() % 10];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(n);
  return out;
}

// Takes the low 8 bits of each generator output, giving data that compresses poorly; the seed
// makes it repeatable.
Bytes RandomBytes(size_t n, uint32_t seed = 7) {
  std::mt19937 g(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(g());
  return out;
}

// Sizes the buffer from Size() before rewinding, so the whole content is returned whatever the
// current position, and the stream is left at its end. An empty stream skips ReadExact entirely.
Bytes ReadAll(TTarnexStream& s) {
  Bytes out(static_cast<size_t>(s.Size()));
  s.SetPosition(0);
  if (!out.empty()) ReadExact(out.data(), static_cast<int32_t>(out.size()), s, 1);
  return out;
}

// Writes at the current position rather than appending, so callers set the position first when
// they mean to overwrite.
void WriteAll(TTarnexStream& s, const Bytes& data) {
  WriteExact(data.data(), static_cast<int32_t>(data.size()), s, 2);
}

// Frees a memory-manager block at scope end.
struct TBlock {
  // Filled through the out parameters of CompressBuffer and DecompressBuffer; null means nothing
  // to free.
  void* P = nullptr;
  ~TBlock() { if (P) MemoryManager().FreeAndNillMem(P); }
};

// A memory stream that counts its reads.
class TCountingStream : public TTarnexMemoryStream {
public:
  // Counts calls, not bytes, so the BLOB tests can tell how many times compressed data was
  // fetched.
  int32_t Read(void* buffer, int32_t count) override {
    ++Reads;
    return TTarnexMemoryStream::Read(buffer, count);
  }
  int Reads = 0;
};

// A memory stream that tells when it is freed.
class TWatchedStream : public TTarnexMemoryStream {
public:
  // The flag is held by reference and must outlive the stream; the destructor sets it so ownership
  // tests can see when the stream is destroyed.
  explicit TWatchedStream(bool& freed) : Freed_(freed) {}
  ~TWatchedStream() override { Freed_ = true; }

private:
  bool& Freed_;
};

}  // namespace

// ------------------------------------------------------------------------------ checksum

TEST(TarnexCrc32, RegisterFromZeroWithoutInversion) {
  // The register starts at zero and is not inverted, so empty input returns the starting value 0.
  EXPECT_EQ(TarnexCrc32("abc", 3), 0xCA6598D0u);
  EXPECT_EQ(TarnexCrc32("", 0), 0u);
  // Same table and shift as the common CRC-32: started at all ones and inverted, it agrees.
  for (size_t n : {1u, 7u, 8u, 9u, 16u, 17u, 4096u, 4099u}) {
    Bytes data = RandomBytes(n, static_cast<uint32_t>(n));
    uint32_t common = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(n)));
    EXPECT_EQ(TarnexCrc32(data.data(), static_cast<int32_t>(n), 0xFFFFFFFFu) ^ 0xFFFFFFFFu, common) << n;
  }
  // Chained over two halves equals one pass.
  Bytes data = TextBytes(1000);
  // The third argument is the running register: the CRC of the first 400 bytes seeds the pass over
  // the remaining 600.
  EXPECT_EQ(TarnexCrc32(data.data() + 400, 600, TarnexCrc32(data.data(), 400)), TarnexCrc32(data.data(), 1000));
}

// ------------------------------------------------------------------------------ exact helpers

TEST(TarnexStreamExact, ShortTransfersRaiseTheCallersCode) {
  TTarnexMemoryStream s;
  WriteAll(s, Bytes{1, 2, 3, 4});
  s.SetPosition(2);
  uint8_t buf[8];
  // Reading 5 from position 2 of a 4-byte stream gets only 2 bytes, and the message reports all
  // four figures plus the caller's code.
  EXPECT_EQ(MessageOf([&] { ReadExact(buf, 5, s, 12345); }),
            "Cannot read from stream. Position = 2, Stream size = 4, Block size = 5, Bytes Read = 2"
            " - Native error: 12345");
  // The partial read above advanced the position from 2 to 4, which is why the seek message
  // reports Position = 4.
  EXPECT_EQ(MessageOf([&] { SeekExact(s, -3, 777); }),
            "Cannot set stream position to -3. Position = 4, Size = 4 - Native error:   777");
  // Opening read-only succeeds and the message below reports size 0, so the temporary name refers
  // to an existing empty file; the name is kept to delete it afterwards.
  TTarnexFileStream ro(GetTempFileName("Tarnex"), TarnexFileMode::OpenRead);
  std::string name = ro.FileName();
  EXPECT_EQ(MessageOf([&] { WriteExact(buf, 3, ro, 10147); }),
            "Cannot write to stream. Position = 0, Stream size = 0, Block size = 3, Bytes Write = 0"
            " - Native error: 10147");
  DeleteFile(name);
  s.SetPosition(0);
  ReadExact(buf, 4, s, 1);  // exact transfers pass silently
  EXPECT_EQ(buf[3], 4);
}

// ------------------------------------------------------------------------------ memory stream

TEST(TarnexMemoryStream, GrowsExactlyAndZeroFillsGaps) {
  TTarnexMemoryStream s;
  // Seeking past the end is accepted; the following write at 5 makes the size 7 and leaves bytes 0
  // to 4 as zero.
  EXPECT_EQ(s.Seek(5, TTarnexSeekOrigin::Beginning), 5);  // beyond the end is allowed
  WriteAll(s, Bytes{9, 9});
  EXPECT_EQ(s.Size(), 7);
  // The block holds exactly the 7 bytes used, with no spare capacity.
  EXPECT_EQ(MemoryManager().GetBlockSize(s.Memory()), 7);
  EXPECT_EQ(ReadAll(s), (Bytes{0, 0, 0, 0, 0, 9, 9}));
  uint8_t buf[4];
  s.SetPosition(5);
  // From position 5 only 7 - 5 = 2 bytes remain; a further read and a zero-length read both return
  // 0.
  EXPECT_EQ(s.Read(buf, 4), 2);
  EXPECT_EQ(s.Read(buf, 4), 0);
  EXPECT_EQ(s.Read(buf, 0), 0);
  // Position 7 minus 100 would be negative, so the seek is refused and returns the unchanged
  // position.
  EXPECT_EQ(s.Seek(-100, TTarnexSeekOrigin::Current), 7);  // refused: stays
  EXPECT_EQ(s.Seek(-2, TTarnexSeekOrigin::End), 5);
  // Shrinking below the position pulls it back: position 5 becomes 3.
  s.SetSize(3);
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(ReadAll(s), (Bytes{0, 0, 0}));
  // Size 0 releases the block entirely rather than keeping an empty allocation.
  s.SetSize(0);
  EXPECT_EQ(s.Memory(), nullptr);
}

TEST(TarnexMemoryStream, AdoptsABlock) {
  // A negative size or one above the block's 6 bytes falls back to the whole block; 3 exposes only
  // "abc". The block is not freed here, as the stream takes it over.
  for (int32_t given : {-1, 3, 100}) {
    void* block = MemoryManager().GetMem(6);
    std::memcpy(block, "abcdef", 6);
    TTarnexMemoryStream s(block, given);
    int32_t expected = given < 0 || given > 6 ? 6 : given;
    EXPECT_EQ(s.Size(), expected) << given;
    Bytes all = ReadAll(s);
    EXPECT_EQ(std::string(all.begin(), all.end()), std::string("abcdef", static_cast<size_t>(expected)));
  }
}

// ------------------------------------------------------------------------------ copies

TEST(TarnexStreamCopy, SaveAndLoadInChunksWithProgress) {
  TTarnexMemoryStream source;
  Bytes data = TextBytes(10);
  WriteAll(source, data);
  source.SetPosition(3);
  // Block size sets the chunk size for copies, and progress callbacks fire around each chunk.
  source.SetBlockSize(4);
  std::vector<double> seen;
  source.SetOnProgress([&](TTarnexStream&, bool&, double p) { seen.push_back(p); });
  TTarnexMemoryStream dest;
  WriteAll(dest, Bytes{7, 7});
  // The whole source is copied from its start, not from position 3, into dest at its position 2,
  // and both positions are restored afterwards. Progress is the source position as a percentage of
  // its size: chunks of 4, 4 and 2 of 10 bytes give 40, 80, 100, then one more 100 at the end.
  source.SaveToStream(dest);
  EXPECT_EQ(seen, (std::vector<double>{0, 40, 80, 100, 100}));
  EXPECT_EQ(source.Position(), 3);
  EXPECT_EQ(dest.Position(), 2);
  Bytes expected(2 + data.size(), 7);
  std::copy(data.begin(), data.end(), expected.begin() + 2);
  EXPECT_EQ(ReadAll(dest), expected);

  TTarnexMemoryStream copy;
  copy.SetBlockSize(3);
  WriteAll(copy, Bytes(50, 1));
  seen.clear();
  copy.SetOnProgress([&](TTarnexStream&, bool&, double p) { seen.push_back(p); });
  source.SetPosition(6);
  // Replaces the 50 ones with 5 source bytes from offset 2. Progress again follows the source
  // position: 3 bytes take it from 2 to 5 (50), 2 more to 7 (70), then 100; the copy's block size
  // of 3 sets the chunking.
  copy.CopyFrom(source, 5, 2);
  EXPECT_EQ(ReadAll(copy), Bytes(data.begin() + 2, data.begin() + 7));
  EXPECT_EQ(seen, (std::vector<double>{0, 50, 70, 100}));
  EXPECT_EQ(source.Position(), 6);
  // Loads the whole source, replacing the 5 bytes from CopyFrom.
  copy.LoadFromStream(source);
  EXPECT_EQ(ReadAll(copy), data);
}

TEST(TarnexStreamCopy, CancelStopsAfterTheChunkAndZeroBlockSizeIsRefused) {
  TTarnexMemoryStream source;
  WriteAll(source, TextBytes(10));
  source.SetBlockSize(4);
  std::vector<double> seen;
  // Sets cancel on the first report after the initial 0, so only the first 4-byte chunk is copied.
  source.SetOnProgress([&](TTarnexStream&, bool& cancel, double p) {
    seen.push_back(p);
    cancel = p > 0;
  });
  TTarnexMemoryStream dest;
  source.SaveToStream(dest);
  EXPECT_EQ(dest.Size(), 4);
  EXPECT_EQ(source.Cancelled(), 1);
  EXPECT_EQ(seen, (std::vector<double>{0, 40}));

  // A zero block size is refused before copying, with distinct codes for save and load.
  source.SetBlockSize(0);
  EXPECT_EQ(CodeOf([&] { source.SaveToStream(dest); }), 10418);
  dest.SetBlockSize(0);
  EXPECT_EQ(CodeOf([&] { dest.LoadFromStream(source); }), 10419);
  dest.SetBlockSize(4);
  // Asks for 20 bytes from a 10-byte source, which is refused with its own code.
  EXPECT_EQ(CodeOf([&] { dest.CopyFrom(source, 20, 0); }), 10148);
}

// ------------------------------------------------------------------------------ file stream

TEST(TarnexFileStream, CreateWriteTruncateReopen) {
  std::string name = GetTempFileName("Tarnex");
  {
    TTarnexFileStream f(name, TarnexFileMode::Create);
    WriteAll(f, TextBytes(100));
    f.SetPosition(40);
    // Shrinking to 60 keeps position 40; shrinking to 20 below it pulls the position to 20.
    f.SetSize(60);
    EXPECT_EQ(f.Size(), 60);
    EXPECT_EQ(f.Position(), 40);
    f.SetSize(20);
    EXPECT_EQ(f.Position(), 20);
  }
  {
    // Reopened read-only, the content is the first 20 bytes, and a write returns 0 instead of
    // raising.
    TTarnexFileStream f(name, TarnexFileMode::OpenRead | TarnexFileMode::ShareDenyWrite);
    EXPECT_EQ(ReadAll(f), TextBytes(20));
    uint8_t b = 0;
    EXPECT_EQ(f.Write(&b, 1), 0);
  }
  DeleteFile(name);
  // The file was deleted, so opening an existing file fails; the message includes the mode value
  // as printed.
  EXPECT_EQ(MessageOf([&] { TTarnexFileStream f(name, TarnexFileMode::OpenReadWrite); }),
            "Cannot open file. FileName = " + name + ", Mode = 2 - Native error: 10105");
  // The path goes through a regular file used as a directory, so creation fails.
  std::string bad = name + "/none/x";
  EXPECT_EQ(MessageOf([&] { TTarnexFileStream f(bad, TarnexFileMode::Create); }),
            "Cannot create file. FileName = " + bad + " - Native error: 10104");
}

// ------------------------------------------------------------------------------ temporary stream

TEST(TarnexTemporaryStream, StaysInMemoryUpToTheSpillSizeInclusive) {
  struct Case { int32_t lastPiece; bool inMemory; };
  // 1048 pieces of 1000 bytes, then one more piece.
  for (Case c : {Case{576, true}, Case{577, false}, Case{1000, false}}) {
    Bytes data = TextBytes(1048000 + static_cast<size_t>(c.lastPiece), 3);
    // Nameless open files are counted before and after so the test can see the spill file appear
    // and then close with the stream.
    const int openBefore = CountOpenNamelessFiles();
    {
      TTarnexTemporaryStream s;
      EXPECT_EQ(s.SpillSize(), 1048576);
      for (size_t off = 0; off < 1048000; off += 1000) {
        WriteExact(data.data() + off, 1000, s, 1);
        ASSERT_TRUE(s.InMemory());
      }
      WriteExact(data.data() + 1048000, c.lastPiece, s, 1);
      EXPECT_EQ(s.InMemory(), c.inMemory) << c.lastPiece;
      EXPECT_EQ(s.MemoryPart() != nullptr, c.inMemory);
      EXPECT_EQ(s.FilePart() != nullptr, !c.inMemory);
      // After spilling, content and position carry over intact into the file part.
      EXPECT_EQ(s.Position(), static_cast<int64_t>(data.size()));
      EXPECT_EQ(ReadAll(s), data);
      if (!c.inMemory) {
        EXPECT_TRUE(IsNamelessFile(s.FilePart()->Handle()));  // removed by the system, however the process ends
        EXPECT_EQ(openBefore + 1, CountOpenNamelessFiles());
        s.SetPosition(5);
        WriteAll(s, Bytes{1, 2});  // later writes go to the file
        data[5] = 1;
        data[6] = 2;
        EXPECT_EQ(ReadAll(s), data);
      }
    }
    EXPECT_EQ(openBefore, CountOpenNamelessFiles());
  }
}

TEST(TarnexTemporaryStream, FailedSpillKeepsTheMemoryContent) {
  TTarnexTemporaryStream s;
  // Spill size 10 with 8 bytes held: the next 4-byte write would reach 12 and triggers the spill.
  s.SetSpillSize(10);
  WriteAll(s, Bytes(8, 4));
  s.SetBlockSize(0);  // the copy into the file is refused
  uint8_t more[4] = {1, 2, 3, 4};
  // The copy into the file fails with the same code as a zero-block-size load, and the write
  // raises before any of the 4 bytes land.
  EXPECT_EQ(CodeOf([&] { s.Write(more, 4); }), 10419);
  // The failed spill leaves the stream in memory with no file part and the original 8 bytes.
  EXPECT_TRUE(s.InMemory());
  EXPECT_EQ(nullptr, s.FilePart());
  EXPECT_EQ(ReadAll(s), Bytes(8, 4));
}

// ------------------------------------------------------------------------------ buffers

TEST(TarnexCompressBuffer, AlgorithmNames) {
  struct Case { Alg alg; const char* name; };
  for (Case c : {Case{Alg::None, "NONE"}, Case{Alg::ZLIB, "ZLIB"}, Case{Alg::BZIP, "BZIP"}, Case{Alg::PPM, "PPM"}}) {
    EXPECT_EQ(AlgorithmName(c.alg), c.name);
    std::string lower = c.name;
    // Lower-cases each name to show that lookup by name ignores case.
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(AlgorithmByName(lower), c.alg);
  }
  // An unknown name maps to None, and an out-of-range algorithm value has an empty name.
  EXPECT_EQ(AlgorithmByName("LZMA"), Alg::None);
  EXPECT_EQ(AlgorithmName(static_cast<Alg>(9)), "");
}

TEST(TarnexCompressBuffer, RoundTrips) {
  struct Case { Alg alg; uint8_t mode; };
  // Inputs cover compressible text, random bytes, a single byte and a long run of zeros.
  const std::vector<Bytes> inputs = {TextBytes(200000), RandomBytes(5000), Bytes{42}, Bytes(70000, 0)};
  for (Case c : {Case{Alg::ZLIB, 6}, Case{Alg::ZLIB, 0}, Case{Alg::ZLIB, 9}, Case{Alg::BZIP, 1}, Case{Alg::BZIP, 9}}) {
    for (const Bytes& in : inputs) {
      TBlock packed;
      int32_t packedSize = 0;
      ASSERT_TRUE(CompressBuffer(c.alg, c.mode, in.data(), static_cast<int32_t>(in.size()), packed.P, packedSize));
      ASSERT_GT(packedSize, 0);
      // The returned block may be larger than the compressed length reported in packedSize.
      EXPECT_LE(packedSize, MemoryManager().GetBlockSize(packed.P));
      // With the exact expected size, with none, and with one that is too small.
      for (int32_t expected : {static_cast<int32_t>(in.size()), 0, 1000}) {
        TBlock unpacked;
        int32_t outSize = expected;
        ASSERT_TRUE(DecompressBuffer(c.alg, packed.P, packedSize, outSize, unpacked.P))
            << static_cast<int>(c.alg) << " " << int(c.mode) << " " << expected;
        ASSERT_EQ(outSize, static_cast<int32_t>(in.size()));
        EXPECT_EQ(std::memcmp(unpacked.P, in.data(), in.size()), 0);
      }
    }
  }
}

TEST(TarnexCompressBuffer, RefusalsReturnFalseCleanly) {
  Bytes in = TextBytes(1000);
  struct Case { Alg alg; uint8_t mode; int32_t size; };
  // Refused cases: None, PPM modes 0 and 10, zero-length input for PPM and ZLIB, an unknown
  // algorithm, ZLIB mode 10 and BZIP modes 0 and 10. ZLIB mode 0 succeeds in the round-trip test.
  for (Case c : {Case{Alg::None, 1, 1000}, Case{Alg::PPM, 0, 1000}, Case{Alg::PPM, 10, 1000},
                 Case{Alg::PPM, 4, 0}, Case{static_cast<Alg>(7), 1, 1000}, Case{Alg::ZLIB, 6, 0},
                 Case{Alg::ZLIB, 10, 1000}, Case{Alg::BZIP, 0, 1000}, Case{Alg::BZIP, 10, 1000}}) {
    // Out parameters start as non-null and -1 to show a refusal resets them to null and 0.
    void* out = reinterpret_cast<void*>(1);
    int32_t outSize = -1;
    EXPECT_FALSE(CompressBuffer(c.alg, c.mode, in.data(), c.size, out, outSize));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outSize, 0);
  }
  struct DCase { Alg alg; int32_t expected; };
  // Decompression refuses None and rejects 100 bytes of text given as PPM input, with or without
  // an expected size.
  for (DCase c : {DCase{Alg::None, 1000}, DCase{Alg::PPM, 1000}, DCase{Alg::PPM, 0}}) {
    void* out = nullptr;
    int32_t size = c.expected;
    EXPECT_FALSE(DecompressBuffer(c.alg, in.data(), 100, size, out));  // text, not a PPM stream
    EXPECT_EQ(out, nullptr);
  }
}

// A caller that knows the size bounds the output by it: data that goes on past it is refused
// without being produced, and an unknown size (0) still grows as far as the data goes.
TEST(TarnexCompressBuffer, AtMostStopsAtTheExpectedSize) {
  const Bytes zeros(8 << 20, 0);  // about a thousand times smaller compressed
  const int32_t n = static_cast<int32_t>(zeros.size());
  for (Alg alg : {Alg::ZLIB, Alg::BZIP}) {
    TBlock packed;
    int32_t packedSize = 0;
    ASSERT_TRUE(CompressBuffer(alg, 9, zeros.data(), n, packed.P, packedSize));
    struct Case { int32_t expected; bool ok; int32_t produced; };
    // Only an expected size equal to the real size or 0 succeeds; n - 1 and 1000 fail with outSize
    // reset to 0 and no block handed back.
    for (Case c : {Case{n, true, n}, Case{0, true, n}, Case{n - 1, false, 0}, Case{1000, false, 0}}) {
      TBlock unpacked;
      int32_t outSize = c.expected;
      EXPECT_EQ(DecompressBufferAtMost(alg, packed.P, packedSize, outSize, unpacked.P, nullptr), c.ok)
          << static_cast<int>(alg) << " " << c.expected;
      EXPECT_EQ(outSize, c.produced);
      EXPECT_EQ(unpacked.P != nullptr, c.ok);
    }
  }
}

TEST(TarnexCompressBuffer, CorruptOrTruncatedInputFails) {
  Bytes in = TextBytes(50000);
  for (Alg alg : {Alg::ZLIB, Alg::BZIP}) {
    TBlock packed;
    int32_t n = 0;
    ASSERT_TRUE(CompressBuffer(alg, 6, in.data(), static_cast<int32_t>(in.size()), packed.P, n));
    Bytes bytes(static_cast<uint8_t*>(packed.P), static_cast<uint8_t*>(packed.P) + n);
    Bytes flipped = bytes;
    flipped[static_cast<size_t>(n) / 2] ^= 0x10;
    struct Case { const Bytes* data; int32_t size; };
    // Half the data, all but its last byte, and a mid-stream bit flip must each fail; the equality
    // check also catches a decoder that reported success with the original bytes.
    for (Case c : {Case{&bytes, n / 2}, Case{&bytes, n - 1}, Case{&flipped, n}}) {
      void* out = nullptr;
      int32_t outSize = static_cast<int32_t>(in.size());
      bool ok = DecompressBuffer(alg, c.data->data(), c.size, outSize, out);
      bool same = ok && outSize == static_cast<int32_t>(in.size()) && std::memcmp(out, in.data(), in.size()) == 0;
      // The output is freed whether or not decompression claimed success, since a failing call may
      // still have set it.
      if (out) MemoryManager().FreeAndNillMem(out);
      EXPECT_FALSE(ok) << static_cast<int>(alg) << " size " << c.size;
      EXPECT_FALSE(same);
    }
  }
}

// ------------------------------------------------------------------------------ BLOB stream

namespace {

// Defaults are mode 6, 102400-byte blocks and a value starting at offset 0 of the underlying
// stream.
TTarnexCompressedBLOBStreamParams Params(Alg alg, uint8_t mode = 6, int32_t blockSize = 102400,
                                         int64_t start = 0) {
  TTarnexCompressedBLOBStreamParams p;
  p.Algorithm = alg;
  p.Mode = mode;
  p.BlockSize = blockSize;
  p.StartPosition = start;
  return p;
}

// An underlying memory stream and a value written into it.
struct TStoredValue {
  TTarnexMemoryStream Underlying;
  TTarnexCompressedBLOBStreamParams Params;
  Bytes Data;

  TStoredValue(Alg alg, const Bytes& data, int64_t start = 0, uint8_t mode = 6) : Data(data) {
    // Filler bytes place the value at offset start, so header positions are checked against a
    // non-zero origin.
    WriteAll(Underlying, Bytes(static_cast<size_t>(start), 0xEE));  // bytes before the value
    TTarnexCompressedBLOBStream s(&Underlying, false, true, ::Params(alg, mode, 102400, start));
    WriteAll(s, data);
    // Read while the writing stream is still open; BlockCount and UncompressedSize now describe
    // what was written.
    Params = s.Params();
  }
  Bytes Raw() { return ReadAll(Underlying); }
  // Replaces the whole underlying content so a test can reopen a damaged or truncated image.
  void SetRaw(const Bytes& raw) {
    Underlying.SetSize(0);
    Underlying.SetPosition(0);
    WriteAll(Underlying, raw);
  }
};

// Copies 4 bytes at the offset in host byte order.
int32_t HeaderInt32(const Bytes& raw, int64_t at) {
  int32_t v;
  std::memcpy(&v, raw.data() + at, 4);
  return v;
}

}  // namespace

class TarnexCompressedBLOBStreamTest : public ::testing::TestWithParam<Alg> {};

TEST_P(TarnexCompressedBLOBStreamTest, StoresBlocksAndReadsBack) {
  Bytes data = TextBytes(250000);
  // 250000 bytes at offset 16 with 102400-byte blocks split into 102400 + 102400 + 45200.
  TStoredValue v(GetParam(), data, 16);
  EXPECT_EQ(v.Params.BlockCount, 3);
  EXPECT_EQ(v.Params.UncompressedSize, 250000);
  TTarnexCompressedBLOBStream s(&v.Underlying, false, false, v.Params);
  ASSERT_EQ(s.Headers().Count(), 3);
  const int32_t lengths[] = {102400, 102400, 45200};
  int64_t expectedPosition = 16;
  Bytes raw = v.Raw();
  int64_t total = 0;
  for (int64_t i = 0; i < 3; ++i) {
    TTarnexCompressedStreamBlockHeader h = s.Headers().Header(i);
    EXPECT_EQ(s.Headers().HeaderPosition(i), expectedPosition);
    EXPECT_EQ(s.Headers().FindByPosition(expectedPosition), i);
    EXPECT_EQ(h.UncompressedSize, lengths[i]);
    // Each header takes 20 bytes before its compressed data, so the next header lies 20 +
    // CompressedSize further on.
    EXPECT_EQ(h.NextBlockOffset, 20 + h.CompressedSize);
    // Each block's checksum covers its uncompressed bytes, computed from a zero register.
    EXPECT_EQ(h.Crc32, TarnexCrc32(data.data() + i * 102400, lengths[i]));
    // The header image on the stream is little-endian at the recorded position.
    EXPECT_EQ(HeaderInt32(raw, expectedPosition), h.CompressedSize);
    EXPECT_EQ(HeaderInt32(raw, expectedPosition + 4), h.UncompressedSize);
    expectedPosition += h.NextBlockOffset;
    total += h.CompressedSize;
  }
  // Lookup matches only exact header positions, so 17, one byte into the first header, gives -1.
  EXPECT_EQ(s.Headers().FindByPosition(17), -1);
  // The underlying stream ends right after the last block, with no trailing bytes.
  EXPECT_EQ(static_cast<int64_t>(raw.size()), expectedPosition);
  EXPECT_EQ(s.CompressedTotal(), total);
  EXPECT_GT(s.CompressionRatio(), 0.0f);
  // The ratio counts compressed data only, not headers: (1 - total / 250000) * 100.
  EXPECT_FLOAT_EQ(s.CompressionRatio(), static_cast<float>((1.0 - double(total) / 250000.0) * 100.0));
  EXPECT_EQ(s.Size(), 250000);
  EXPECT_EQ(ReadAll(s), data);
  // Odd-sized reads crossing block boundaries.
  s.SetPosition(0);
  Bytes pieces;
  uint8_t buf[7777];
  int32_t n;
  while ((n = s.Read(buf, sizeof(buf))) > 0) pieces.insert(pieces.end(), buf, buf + n);
  EXPECT_EQ(pieces, data);
  // Unlike the memory stream, a negative target here clamps to 0 rather than keeping the position.
  EXPECT_EQ(s.Seek(-5, TTarnexSeekOrigin::Beginning), 0);
  // From 249990 only 10 bytes remain, so the 100-byte read returns 10.
  EXPECT_EQ(s.Seek(-10, TTarnexSeekOrigin::End), 249990);
  EXPECT_EQ(s.Read(buf, 100), 10);
}

TEST_P(TarnexCompressedBLOBStreamTest, AppendRewritesOnlyTheLastBlock) {
  Bytes data = TextBytes(251000);
  // Writing 250000 bytes leaves a third block of 45200; appending 1000 fills it to 46200 in place.
  TStoredValue v(GetParam(), Bytes(data.begin(), data.begin() + 250000));
  Bytes before = v.Raw();
  TTarnexCompressedBLOBStream s(&v.Underlying, false, false, v.Params);
  const int64_t thirdAt = s.Headers().HeaderPosition(2);
  auto first = s.Headers().Header(0), second = s.Headers().Header(1);
  s.Seek(0, TTarnexSeekOrigin::End);
  WriteExact(data.data() + 250000, 1000, s, 1);
  EXPECT_EQ(s.Params().BlockCount, 3);
  EXPECT_EQ(s.Params().UncompressedSize, 251000);
  EXPECT_EQ(s.Headers().Header(2).UncompressedSize, 46200);
  EXPECT_EQ(s.Headers().HeaderPosition(2), thirdAt);
  EXPECT_EQ(s.Headers().Header(0).Crc32, first.Crc32);
  EXPECT_EQ(s.Headers().Header(1).Crc32, second.Crc32);
  Bytes after = v.Raw();
  ASSERT_GE(after.size(), static_cast<size_t>(thirdAt));
  // Bytes before the third header stay as they were, so only the last block was rewritten.
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + thirdAt, after.begin()));  // blocks 1, 2 untouched
  EXPECT_EQ(ReadAll(s), data);
  // Appending past a full block starts new blocks.
  TStoredValue w(GetParam(), Bytes(data.begin(), data.begin() + 204800));
  TTarnexCompressedBLOBStream t(&w.Underlying, false, false, w.Params);
  t.Seek(0, TTarnexSeekOrigin::End);
  WriteExact(data.data() + 204800, 46200, t, 1);
  EXPECT_EQ(t.Params().BlockCount, 3);
  EXPECT_EQ(ReadAll(t), Bytes(data.begin(), data.begin() + 251000));
}

TEST_P(TarnexCompressedBLOBStreamTest, WritingInsideCutsAtThePosition) {
  Bytes data = TextBytes(1000);
  TStoredValue v(GetParam(), data);
  TTarnexCompressedBLOBStream s(&v.Underlying, false, false, v.Params);
  s.SetPosition(10);
  // Writing at 10 cuts the value after the written bytes: the size becomes 13, not 1000.
  WriteAll(s, Bytes{1, 2, 3});
  EXPECT_EQ(s.Size(), 13);
  Bytes expected(data.begin(), data.begin() + 10);
  expected.insert(expected.end(), {1, 2, 3});
  EXPECT_EQ(ReadAll(s), expected);
  // Writing beyond the end leaves zeros in the gap.
  s.SetPosition(20);
  WriteAll(s, Bytes{9});
  expected.resize(20, 0);
  expected.push_back(9);
  EXPECT_EQ(ReadAll(s), expected);
}

TEST_P(TarnexCompressedBLOBStreamTest, SetSizeShrinksAndGrows) {
  Bytes data = TextBytes(250000);
  TStoredValue v(GetParam(), data);
  TTarnexCompressedBLOBStream s(&v.Underlying, false, false, v.Params);
  auto first = s.Headers().Header(0);
  s.SetPosition(200000);
  // Shrinking to 150000 pulls position 200000 back to 150000 and leaves two blocks: the first
  // untouched, the second 150000 - 102400 = 47600 bytes.
  s.SetSize(150000);
  EXPECT_EQ(s.Position(), 150000);
  EXPECT_EQ(s.Params().BlockCount, 2);
  EXPECT_EQ(s.Params().UncompressedSize, 150000);
  EXPECT_EQ(s.Headers().Header(0).CompressedSize, first.CompressedSize);
  EXPECT_EQ(s.Headers().Header(0).Crc32, first.Crc32);
  auto second = s.Headers().Header(1);
  EXPECT_EQ(second.UncompressedSize, 47600);
  // The underlying stream is cut right after the new last block.
  EXPECT_EQ(v.Underlying.Size(), s.Headers().HeaderPosition(1) + second.NextBlockOffset);
  EXPECT_EQ(s.CompressedTotal(), int64_t{first.CompressedSize} + second.CompressedSize);
  EXPECT_EQ(ReadAll(s), Bytes(data.begin(), data.begin() + 150000));
  // Reopened from the parameters read back, the value is the same.
  {
    TTarnexCompressedBLOBStream again(&v.Underlying, false, false, s.Params());
    EXPECT_EQ(ReadAll(again), Bytes(data.begin(), data.begin() + 150000));
  }
  s.SetPosition(7);
  // Growing to 204805 keeps position 7 and needs three blocks (102400 + 102400 + 5), the new bytes
  // from 150000 on being zeros.
  s.SetSize(204800 + 5);
  EXPECT_EQ(s.Position(), 7);
  EXPECT_EQ(s.Params().BlockCount, 3);
  Bytes grown(data.begin(), data.begin() + 150000);
  grown.resize(204805, 0);
  EXPECT_EQ(ReadAll(s), grown);
  s.SetSize(102400);
  EXPECT_EQ(s.Params().BlockCount, 1);
  // With start 0 the first header is at offset 0, so one block ends at its NextBlockOffset.
  EXPECT_EQ(v.Underlying.Size(), s.Headers().Header(0).NextBlockOffset);
  s.SetSize(0);
  EXPECT_EQ(s.Params().BlockCount, 0);
  EXPECT_EQ(v.Underlying.Size(), 0);
  // No blocks left: the underlying stream is empty and the ratio falls to 0.
  EXPECT_FLOAT_EQ(s.CompressionRatio(), 0.0f);
}

TEST_P(TarnexCompressedBLOBStreamTest, CorruptBlocksAreRefused) {
  Bytes data = TextBytes(250000);
  TStoredValue v(GetParam(), data);
  const Bytes good = v.Raw();
  int64_t secondAt, thirdAt;
  {
    TTarnexCompressedBLOBStream s(&v.Underlying, false, false, v.Params);
    secondAt = s.Headers().HeaderPosition(1);
    thirdAt = s.Headers().HeaderPosition(2);
  }
  uint8_t buf[16];
  // A flipped bit in block 2's data: block 1 still reads, block 2 is refused.
  Bytes raw = good;
  // Skips block 2's 20-byte header and flips a bit 100 bytes into its compressed data.
  raw[static_cast<size_t>(secondAt + 20 + 100)] ^= 0x04;
  v.SetRaw(raw);
  {
    TTarnexCompressedBLOBStream s(&v.Underlying, false, false, v.Params);
    EXPECT_EQ(s.Read(buf, 16), 16);
    s.SetPosition(102400 + 5);
    int32_t code = CodeOf([&] { s.Read(buf, 16); });
    // The damage is caught either by the decompressor or by the checksum, each giving its own
    // code.
    EXPECT_TRUE(code == 10087 || code == 10089) << code;
  }
  // A wrong checksum in the header.
  raw = good;
  // The value starts at 0, so byte 8 lies in the first header's checksum field; the data
  // decompresses but fails the check.
  raw[static_cast<size_t>(8)] ^= 0x01;
  v.SetRaw(raw);
  {
    TTarnexCompressedBLOBStream s(&v.Underlying, false, false, v.Params);
    EXPECT_EQ(CodeOf([&] { s.Read(buf, 16); }), 10089);
  }
  // A next-block offset close to the largest 64-bit value: refused, the sum with the block's
  // position never overflowing.
  raw = good;
  // Overwrites block 2's 8-byte next-block offset low byte first, the top byte 0x7F keeping the
  // value positive; opening refuses it.
  for (int i = 0; i < 8; ++i) raw[static_cast<size_t>(secondAt + 12 + i)] = i == 7 ? 0x7F : 0xFF;
  v.SetRaw(raw);
  EXPECT_EQ(CodeOf([&] { TTarnexCompressedBLOBStream s(&v.Underlying, false, false, v.Params); }), 10083);
  // Header fields that do not fit: next-block offset, block length.
  struct Case { int64_t at; int32_t code; };
  // Flipping block 2's compressed size or its offset breaks the rule that the offset is 20 plus
  // the compressed size. Flipping byte 4 turns block 1's 102400 (0x19000) into 102401, and byte 6
  // of block 3's header turns 45200 into 110736; both exceed the 102400 block size. Opening
  // leniently does not accept either kind.
  for (Case c : {Case{secondAt + 0, 10083}, Case{secondAt + 12, 10083}, Case{4, 10088}, Case{thirdAt + 6, 10088}}) {
    raw = good;
    raw[static_cast<size_t>(c.at)] ^= 0x01;
    v.SetRaw(raw);
    EXPECT_EQ(CodeOf([&] { TTarnexCompressedBLOBStream s(&v.Underlying, true, false, v.Params); }), c.code)
        << c.at;
  }
  // A last block whose stated length is one more than its data: refused when read (the PPM
  // coder decodes exactly the stated length and rejects the data itself).
  raw = good;
  // Flips the low bit of the last block's stated length: 45200 becomes 45201.
  raw[static_cast<size_t>(thirdAt + 4)] ^= 0x01;
  v.SetRaw(raw);
  {
    TTarnexCompressedBLOBStream s(&v.Underlying, false, false, v.Params);
    s.SetPosition(204800);
    EXPECT_EQ(CodeOf([&] { s.Read(buf, 16); }), GetParam() == Alg::PPM ? 10087 : 10088);
  }
  // A last block whose stated length is one less than its data: refused when read, every
  // decompressor stopping at the stated length.
  raw = good;
  const size_t lengthAt = static_cast<size_t>(thirdAt + 4);
  const uint32_t stated = uint32_t{raw[lengthAt]} | uint32_t{raw[lengthAt + 1]} << 8 |
                          uint32_t{raw[lengthAt + 2]} << 16 | uint32_t{raw[lengthAt + 3]} << 24;
  // Writes the stated length minus one back low byte first: 45200 becomes 45199.
  for (int i = 0; i < 4; ++i) raw[lengthAt + static_cast<size_t>(i)] = static_cast<uint8_t>((stated - 1) >> (8 * i));
  v.SetRaw(raw);
  {
    TTarnexCompressedBLOBStream s(&v.Underlying, false, false, v.Params);
    s.SetPosition(204800);
    EXPECT_EQ(CodeOf([&] { s.Read(buf, 16); }), 10087);
  }
  // Truncated in a block's data and in a header: refused, or cut when lenient.
  for (int64_t end : {thirdAt + 30, thirdAt + 10}) {
    v.SetRaw(Bytes(good.begin(), good.begin() + end));
    EXPECT_EQ(CodeOf([&] { TTarnexCompressedBLOBStream s(&v.Underlying, false, false, v.Params); }), 10082);
    // Opened leniently, the value is cut to its two complete blocks, 204800 bytes.
    TTarnexCompressedBLOBStream s(&v.Underlying, true, false, v.Params);
    EXPECT_EQ(s.Params().BlockCount, 2);
    EXPECT_EQ(ReadAll(s), Bytes(data.begin(), data.begin() + 204800));
  }
  // The underlying stream shrinking behind an open value: a short block read.
  v.SetRaw(good);
  TTarnexCompressedBLOBStream s(&v.Underlying, false, false, v.Params);
  // Cut 25 bytes past block 3's header after opening, so the damage is only met when that block is
  // read.
  v.Underlying.SetSize(thirdAt + 25);
  s.SetPosition(204800);
  EXPECT_EQ(CodeOf([&] { s.Read(buf, 16); }), 10086);
}

// Small reads inside one block decompress it once; any write or size change drops the kept
// block, so the next read sees the value as it is now.
TEST_P(TarnexCompressedBLOBStreamTest, SmallReadsDecompressEachBlockOnce) {
  Bytes data = TextBytes(250000);
  TStoredValue v(GetParam(), data);
  TCountingStream counted;
  WriteAll(counted, v.Raw());
  // The value is copied into a counting stream so each fetch of compressed data is counted.
  TTarnexCompressedBLOBStream s(&counted, false, false, v.Params);
  // Opening reads the headers, so the counter is reset to count only data reads.
  counted.Reads = 0;
  Bytes pieces;
  uint8_t buf[4096];
  int32_t n;
  while ((n = s.Read(buf, sizeof(buf))) > 0) pieces.insert(pieces.end(), buf, buf + n);
  EXPECT_EQ(pieces, data);
  EXPECT_EQ(counted.Reads, 3);  // one read of compressed bytes per block
  // 204810 lies in block 3, which was the last one decompressed, so no fetch is needed.
  s.SetPosition(204800 + 10);   // still the kept block
  ReadExact(buf, 16, s, 1);
  EXPECT_EQ(counted.Reads, 3);
  s.SetPosition(10);            // another block
  ReadExact(buf, 16, s, 1);
  EXPECT_EQ(counted.Reads, 4);

  // Changes to the kept block: append, write inside, shrink, grow.
  Bytes expected = data;
  s.Seek(0, TTarnexSeekOrigin::End);
  s.SetPosition(204800);
  // Reading here makes block 3 the kept block before each change below.
  ReadExact(buf, 16, s, 1);  // keep the last block
  s.Seek(0, TTarnexSeekOrigin::End);
  WriteAll(s, Bytes(100, 'z'));
  expected.insert(expected.end(), 100, 'z');
  EXPECT_EQ(ReadAll(s), expected);
  s.SetPosition(204900);
  ReadExact(buf, 16, s, 1);
  s.SetPosition(204810);
  // Writing inside block 3 cuts the value to 204813; the read below must see the new bytes, not
  // the kept ones.
  WriteAll(s, Bytes{1, 2, 3});
  expected.resize(204810);
  expected.insert(expected.end(), {1, 2, 3});
  s.SetPosition(204800);
  Bytes tail(13);
  ReadExact(tail.data(), 13, s, 1);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), expected.begin() + 204800));
  // Shrinking inside the kept block leaves 5 bytes past 204800, and the read returns only those.
  s.SetSize(204805);
  expected.resize(204805);
  s.SetPosition(204800);
  EXPECT_EQ(s.Read(buf, sizeof(buf)), 5);
  EXPECT_TRUE(std::equal(buf, buf + 5, expected.begin() + 204800));
  // Growing again adds zeros, not the bytes cut off earlier.
  s.SetSize(204900);
  expected.resize(204900, 0);
  EXPECT_EQ(ReadAll(s), expected);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, TarnexCompressedBLOBStreamTest,
                         ::testing::Values(Alg::ZLIB, Alg::BZIP, Alg::PPM));

TEST(TarnexCompressedBLOBStream, DefaultBlockSizeByMode) {
  struct Case { uint8_t mode; int32_t size; };
  // The tested modes give 102400 for 0, 524288 for 1 and 3, 1048576 for 4 and 6, and 1572864 for 7
  // and 9.
  for (Case c : {Case{0, 102400}, Case{1, 524288}, Case{3, 524288}, Case{4, 1048576}, Case{6, 1048576},
                 Case{7, 1572864}, Case{9, 1572864}}) {
    EXPECT_EQ(DefaultBLOBBlockSize(c.mode), c.size);
    TTarnexMemoryStream u;
    // A block size of 0 in the parameters takes the mode's default.
    TTarnexCompressedBLOBStream s(&u, false, true, Params(Alg::BZIP, c.mode, 0));
    EXPECT_EQ(s.Params().BlockSize, c.size);
    EXPECT_EQ(s.Params().BlockCount, 0);
  }
}

TEST(TarnexCompressedBLOBStream, UncompressedValueIsTheBytesThemselves) {
  Bytes data = RandomBytes(3000);
  // With no algorithm there are no blocks or headers; the bytes are stored as they are after the 5
  // filler bytes.
  TStoredValue v(Alg::None, data, 5);
  EXPECT_EQ(v.Params.BlockCount, 0);
  EXPECT_EQ(v.Params.UncompressedSize, 3000);
  Bytes raw = v.Raw();
  EXPECT_EQ(Bytes(raw.begin() + 5, raw.end()), data);
  TTarnexCompressedBLOBStream s(&v.Underlying, false, false, v.Params);
  EXPECT_FLOAT_EQ(s.CompressionRatio(), 0.0f);
  EXPECT_EQ(ReadAll(s), data);
  EXPECT_EQ(s.Seek(-1, TTarnexSeekOrigin::End), 2999);
  // The underlying stream is cut to start + size = 105, and position 2999 falls back to 100.
  s.SetSize(100);
  EXPECT_EQ(v.Underlying.Size(), 105);
  EXPECT_EQ(s.Position(), 100);
  // An existing value longer than its stream.
  TTarnexCompressedBLOBStreamParams p = v.Params;
  // Claims 200 bytes while only 105 - 5 = 100 follow the start, so a strict open needs at least
  // 205.
  p.UncompressedSize = 200;
  EXPECT_EQ(MessageOf([&] { TTarnexCompressedBLOBStream t(&v.Underlying, false, false, p); }),
            "Stream size = 105 too small. Should be at least = 205 - Native error: 10081");
  TTarnexCompressedBLOBStream lenient(&v.Underlying, true, false, p);
  // Opened leniently, the size is clamped to the 100 bytes available.
  EXPECT_EQ(lenient.Size(), 100);
}

TEST(TarnexCompressedBLOBStream, UnavailableCompressorAndBadStartAreRefused) {
  TTarnexMemoryStream u;
  // PPM mode 10 is accepted when the stream is created; the failure only shows when the first
  // block is compressed, and nothing is stored.
  TTarnexCompressedBLOBStream s(&u, false, true, Params(Alg::PPM, 10));
  uint8_t b[10] = {};
  EXPECT_EQ(MessageOf([&] { s.Write(b, 10); }),
            "Compress buffer failed. CompAlg = 3, CompMode = 10, InSize = 10, OutSize = 0 - Native error: 10085");
  EXPECT_EQ(s.Size(), 0);
  // A negative start position and a null underlying stream are each refused on construction.
  EXPECT_EQ(CodeOf([&] { TTarnexCompressedBLOBStream t(&u, false, true, Params(Alg::ZLIB, 6, 0, -4)); }), 10103);
  EXPECT_EQ(CodeOf([&] { TTarnexCompressedBLOBStream t(nullptr, false, true, Params(Alg::ZLIB)); }), 10084);
}

TEST(TarnexCompressedBLOBStream, OverATemporaryStreamThatSpills) {
  // ZLIB at mode 1 cannot shrink random data, so 1200000 bytes plus headers pass the default
  // 1048576 spill size.
  Bytes data = RandomBytes(1200000, 11);  // incompressible: the blocks pass the spill size
  TTarnexTemporaryStream u;
  TTarnexCompressedBLOBStreamParams p;
  {
    TTarnexCompressedBLOBStream s(&u, false, true, Params(Alg::ZLIB, 1));
    WriteAll(s, data);
    p = s.Params();
  }
  EXPECT_FALSE(u.InMemory());
  TTarnexCompressedBLOBStream s(&u, false, false, p);
  EXPECT_EQ(ReadAll(s), data);
}

// ------------------------------------------------------------------------------ local BLOB stream

TEST(TarnexLocalBLOBStream, ReadOnlyModeAndOwnership) {
  bool freed = false;
  auto underlying = std::make_unique<TWatchedStream>(freed);
  // The inner stream points at the underlying one through a raw pointer; both are then handed to
  // the local stream, which keeps the pointer valid for its whole life.
  auto inner = std::make_unique<TTarnexCompressedBLOBStream>(underlying.get(), false, true, Params(Alg::ZLIB));
  WriteAll(*inner, TextBytes(500));
  inner->SetPosition(0);
  {
    // Mode 1 makes the local stream read-only, and passing the underlying stream makes the local
    // stream its owner, so KeepUnderlying is false.
    TTarnexLocalBLOBStream local(std::move(inner), 1, 3, nullptr, std::move(underlying));
    EXPECT_FALSE(local.KeepUnderlying());
    EXPECT_EQ(local.FieldNo(), 3);
    EXPECT_EQ(local.Size(), 500);
    EXPECT_EQ(ReadAll(local), TextBytes(500));
    uint8_t b = 0;
    // Writes and size changes are refused with separate codes and leave the value at 500 bytes.
    EXPECT_EQ(MessageOf([&] { local.Write(&b, 1); }), "Cannot write to read only stream - Native error: 10115");
    EXPECT_EQ(MessageOf([&] { local.SetSize(0); }), "Cannot write to read only stream - Native error: 10116");
    EXPECT_EQ(local.Size(), 500);
    EXPECT_FALSE(freed);
  }
  // Destroying the local stream destroyed the underlying stream it owned.
  EXPECT_TRUE(freed);

  // Kept underlying stream: writable modes pass everything to the inner stream.
  bool keptFreed = false;
  TWatchedStream kept(keptFreed);
  // Modes 0 and 2 are writable; with no underlying stream handed over, the caller's stream is kept
  // and survives each local stream.
  for (uint8_t mode : {0, 2}) {
    {
      TTarnexLocalBLOBStream local(
          std::make_unique<TTarnexCompressedBLOBStream>(&kept, false, true, Params(Alg::BZIP, 9)), mode, 0,
          nullptr, nullptr);
      EXPECT_TRUE(local.KeepUnderlying());
      local.SetSize(0);
      WriteAll(local, Bytes{1, 2, 3});
      local.SetSize(2);
      EXPECT_EQ(ReadAll(local), (Bytes{1, 2}));
      EXPECT_EQ(local.Inner()->Params().UncompressedSize, 2);
    }
    EXPECT_FALSE(keptFreed);
  }
}
