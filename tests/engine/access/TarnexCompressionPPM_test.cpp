// The PPM coder: modes, round trips of every mode through the buffer functions and BLOB
// streams, model restarts, reuse of the model memory, damaged data, and a PPM memo column of
// a table component.
#include "engine/access/TarnexCompressionPPM.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TarnexTestSupport.h"
#include "engine/access/TarnexCompression.h"
#include "engine/client/TarnexMain.h"
#include "engine/storage/TarnexMemory.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Alg = TTarnexCompressionAlgorithm;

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

Bytes RandomBytes(size_t n, uint32_t seed = 7) {
  std::mt19937 g(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(g());
  return out;
}

// Fixed-length records: a rising id, a small count, a date, a code and padding.
Bytes RecordBytes(size_t n) {
  std::mt19937 g(3);
  Bytes out;
  for (uint32_t id = 1; out.size() < n; ++id) {
    uint8_t record[24] = {};
    const uint32_t count = g() % 50, day = 738000 + g() % 400;
    std::memcpy(record, &id, 4);
    std::memcpy(record + 4, &count, 4);
    std::memcpy(record + 8, &day, 4);
    record[12] = static_cast<uint8_t>('A' + g() % 6);
    out.insert(out.end(), record, record + sizeof(record));
  }
  out.resize(n);
  return out;
}

Bytes Compress(TTarnexPPMCoder& coder, uint8_t mode, const Bytes& in) {
  Bytes out(static_cast<size_t>(TTarnexPPMCoder::OutputBound(static_cast<int32_t>(in.size()))));
  const int32_t n = coder.Compress(mode, in.data(), static_cast<int32_t>(in.size()), out.data(),
                                   static_cast<int32_t>(out.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Decompresses into exactly `size` bytes; `ok` receives whether the coder accepted the data.
Bytes Decompress(TTarnexPPMCoder& coder, const Bytes& packed, size_t size, bool& ok) {
  Bytes out(size);
  ok = coder.Decompress(packed.data(), static_cast<int32_t>(packed.size()), out.data(), static_cast<int32_t>(size));
  return out;
}

struct TBlock {
  void* P = nullptr;
  ~TBlock() { if (P) MemoryManager().FreeAndNillMem(P); }
};

}  // namespace

TEST(TarnexPPMCoder, OrderAndMemoryOfEachMode) {
  const int32_t orders[] = {2, 3, 4, 5, 7, 8, 10, 13, 16};
  const int32_t megabytes[] = {2, 3, 7, 16, 30, 30, 45, 100, 100};
  for (uint8_t mode = 1; mode <= 9; ++mode) {
    EXPECT_EQ(TTarnexPPMCoder::ModelOrder(mode), orders[mode - 1]);
    EXPECT_EQ(TTarnexPPMCoder::ModelMemory(mode), megabytes[mode - 1] << 20);
  }
  for (uint8_t mode : {0, 10, 255}) {
    EXPECT_EQ(TTarnexPPMCoder::ModelOrder(mode), 0);
    EXPECT_EQ(TTarnexPPMCoder::ModelMemory(mode), 0);
    TTarnexPPMCoder coder;
    uint8_t in = 'a', out[64];
    EXPECT_EQ(coder.Compress(mode, &in, 1, out, sizeof(out)), 0);
    EXPECT_EQ(coder.MemoryHeld(), 0);
  }
}

// Every mode through CompressBuffer / DecompressBuffer, one coder for all calls: its memory is
// taken once per larger mode and kept.
TEST(TarnexPPMCoder, RoundTripsInEveryModeReusingTheModelMemory) {
  const std::vector<Bytes> inputs = {Bytes{42}, TextBytes(20000), RecordBytes(30000), RandomBytes(3000),
                                     Bytes(70000, 0)};
  TTarnexPPMCoder coder;
  int32_t held = 0;
  for (uint8_t mode = 1; mode <= 9; ++mode) {
    for (size_t k = 0; k < inputs.size(); ++k) {
      const Bytes& in = inputs[k];
      const int32_t n = static_cast<int32_t>(in.size());
      TBlock packed;
      int32_t packedSize = 0;
      ASSERT_TRUE(CompressBuffer(Alg::PPM, mode, in.data(), n, packed.P, packedSize, &coder)) << int(mode) << " " << k;
      EXPECT_LE(packedSize, n + n / 20 + 50);
      if (k == 1 || k == 4) {
        EXPECT_LT(packedSize, n / 4) << int(mode) << " " << k;  // text, zeros
      }
      const Bytes stored(static_cast<uint8_t*>(packed.P), static_cast<uint8_t*>(packed.P) + packedSize);
      TBlock unpacked;
      int32_t outSize = n;
      ASSERT_TRUE(DecompressBuffer(Alg::PPM, packed.P, packedSize, outSize, unpacked.P, &coder)) << int(mode) << " " << k;
      ASSERT_EQ(outSize, n);
      EXPECT_EQ(std::memcmp(unpacked.P, in.data(), in.size()), 0) << int(mode) << " " << k;
      // A call with a coder of its own codes the same bytes.
      TBlock again;
      int32_t againSize = 0;
      ASSERT_TRUE(CompressBuffer(Alg::PPM, mode, in.data(), n, again.P, againSize));
      ASSERT_EQ(againSize, packedSize);
      EXPECT_EQ(std::memcmp(again.P, stored.data(), stored.size()), 0);
    }
    held = std::max(held, TTarnexPPMCoder::ModelMemory(mode));
    EXPECT_EQ(coder.MemoryHeld(), held) << int(mode);
  }
  // A smaller mode afterwards uses the memory already held.
  Bytes packed = Compress(coder, 1, inputs[1]);
  EXPECT_EQ(coder.MemoryHeld(), held);
  bool ok = false;
  EXPECT_EQ(Decompress(coder, packed, inputs[1].size(), ok), inputs[1]);
  EXPECT_TRUE(ok);
}

TEST(TarnexPPMCoder, HigherOrdersFindLongerRepeats) {
  const Bytes text = TextBytes(200000, 9);
  TTarnexPPMCoder coder;
  const size_t order2 = Compress(coder, 1, text).size();
  const size_t order5 = Compress(coder, 4, text).size();
  EXPECT_GT(order2, 0u);
  EXPECT_LT(order5, order2 * 9 / 10);
}

TEST(TarnexPPMCoder, ModelStartsAgainWhenItsMemoryIsFull) {
  TTarnexPPMCoder coder;
  // Mode 1 has 2 MB: 1.5 MB of records and noise cannot fit in one model.
  Bytes big = RecordBytes(3 << 19);
  const Bytes noise = RandomBytes(1 << 19, 5);
  std::copy(noise.begin(), noise.end(), big.begin() + (1 << 19));
  const Bytes packed = Compress(coder, 1, big);
  ASSERT_FALSE(packed.empty());
  const int32_t restarts = coder.LastRestarts();
  EXPECT_GT(restarts, 0);
  bool ok = false;
  EXPECT_EQ(Decompress(coder, packed, big.size(), ok), big);
  EXPECT_TRUE(ok);
  EXPECT_EQ(coder.LastRestarts(), restarts);
  // The same data in 100 MB needs no restart.
  const Bytes roomy = Compress(coder, 9, big);
  EXPECT_EQ(coder.LastRestarts(), 0);
  EXPECT_EQ(Decompress(coder, roomy, big.size(), ok), big);
  EXPECT_TRUE(ok);
}

TEST(TarnexPPMCoder, OutputThatDoesNotFitIsRefused) {
  const Bytes noise = RandomBytes(100000, 2);
  TTarnexPPMCoder coder;
  Bytes out(50000);
  EXPECT_EQ(coder.Compress(2, noise.data(), 100000, out.data(), static_cast<int32_t>(out.size())), 0);
  Bytes fits = Compress(coder, 2, noise);
  EXPECT_GT(fits.size(), 100000u);  // noise grows a little ...
  EXPECT_LE(fits.size(), 100000u + 100000u / 20 + 50);  // ... within the bound
}

// Truncated data, data with bytes left over, a wrong expected size, no valid mode, and bits
// changed anywhere: refused or, when a change hit a bit the decoder never needs, the original.
TEST(TarnexPPMCoder, DamagedDataIsRefusedWithoutHarm) {
  const Bytes text = TextBytes(6000, 4);
  TTarnexPPMCoder coder;
  const Bytes packed = Compress(coder, 3, text);
  ASSERT_GT(packed.size(), 20u);
  bool ok = true;
  for (size_t cut = 0; cut < packed.size(); ++cut) {
    Decompress(coder, Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut)), text.size(), ok);
    EXPECT_FALSE(ok) << "cut to " << cut;
  }
  Bytes longer = packed;
  longer.push_back(0);
  Decompress(coder, longer, text.size(), ok);
  EXPECT_FALSE(ok);
  for (size_t size : {size_t{1}, text.size() - 1, text.size() + 1, text.size() * 2}) {
    Decompress(coder, packed, size, ok);
    EXPECT_FALSE(ok) << "expected " << size;
  }
  for (uint8_t mode : {0, 10, 200}) {
    Bytes other = packed;
    other[0] = mode;
    Decompress(coder, other, text.size(), ok);
    EXPECT_FALSE(ok) << int(mode);
  }
  std::mt19937 g(11);
  int refused = 0;
  for (int i = 0; i < 1500; ++i) {
    Bytes damaged = packed;
    const size_t at = 1 + g() % (damaged.size() - 1);
    switch (i % 3) {
      case 0: damaged[at] ^= static_cast<uint8_t>(1u << (g() % 8)); break;
      case 1: damaged[at] = static_cast<uint8_t>(g()); break;
      default: for (size_t j = at; j < damaged.size(); ++j) damaged[j] = static_cast<uint8_t>(g()); break;
    }
    const Bytes out = Decompress(coder, damaged, text.size(), ok);
    if (ok) {
      EXPECT_EQ(out, text) << i;
    }
    refused += ok ? 0 : 1;
  }
  EXPECT_GT(refused, 1400);
  // Random bytes behind every valid mode.
  for (uint8_t mode = 1; mode <= 9; ++mode) {
    for (uint32_t seed = 0; seed < 20; ++seed) {
      Bytes noise = RandomBytes(50 + seed * 37, seed);
      noise[0] = mode;
      noise[1] = 0;
      Decompress(coder, noise, 3000, ok);
      EXPECT_FALSE(ok) << int(mode) << " " << seed;
    }
  }
}

// ------------------------------------------------------------------------------ BLOB streams

namespace {

TTarnexCompressedBLOBStreamParams PPMParams(uint8_t mode, int32_t blockSize) {
  TTarnexCompressedBLOBStreamParams p;
  p.Algorithm = Alg::PPM;
  p.Mode = mode;
  p.BlockSize = blockSize;
  return p;
}

Bytes ReadAll(TTarnexStream& s) {
  Bytes out(static_cast<size_t>(s.Size()));
  s.SetPosition(0);
  if (!out.empty()) ReadExact(out.data(), static_cast<int32_t>(out.size()), s, 1);
  return out;
}

}  // namespace

// Sizes around the block size in every mode, written, reopened, appended to and shrunk.
TEST(TarnexPPMBLOBStream, EveryModeRoundTripsAroundBlockBoundaries) {
  constexpr int32_t BlockSize = 4096;
  const Bytes data = TextBytes(3 * BlockSize + 100, 8);
  for (uint8_t mode = 1; mode <= 9; ++mode) {
    for (size_t size : {size_t{1}, size_t{BlockSize - 1}, size_t{BlockSize}, size_t{BlockSize + 1},
                        size_t{3 * BlockSize + 100}}) {
      const Bytes value(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
      TTarnexMemoryStream underlying;
      TTarnexCompressedBLOBStreamParams params;
      {
        TTarnexCompressedBLOBStream s(&underlying, false, true, PPMParams(mode, BlockSize));
        WriteExact(value.data(), static_cast<int32_t>(value.size()), s, 1);
        params = s.Params();
      }
      EXPECT_EQ(params.BlockCount, static_cast<int64_t>((size + BlockSize - 1) / BlockSize));
      TTarnexCompressedBLOBStream s(&underlying, false, false, params);
      ASSERT_EQ(ReadAll(s), value) << int(mode) << " " << size;
      // Append up to the whole data, then shrink to one byte past a block.
      s.Seek(0, TTarnexSeekOrigin::End);
      WriteExact(data.data() + size, static_cast<int32_t>(data.size() - size), s, 1);
      EXPECT_EQ(ReadAll(s), data) << int(mode) << " " << size;
      s.SetSize(BlockSize + 1);
      EXPECT_EQ(ReadAll(s), Bytes(data.begin(), data.begin() + BlockSize + 1)) << int(mode) << " " << size;
    }
  }
}

// Values written and read through one shared coder: each round-trips, in any mix of modes, and
// the streams take no model memory of their own (the shared coder holds the largest mode's).
TEST(TarnexPPMBLOBStream, StreamsSharingACoderRoundTripTheirValues) {
  constexpr int32_t BlockSize = 4096;
  TTarnexPPMCoder shared;
  struct TValue {
    uint8_t Mode;
    Bytes Data;
    TTarnexMemoryStream Underlying;
    TTarnexCompressedBLOBStreamParams Params;
  };
  TValue values[] = {{4, TextBytes(2 * BlockSize + 7, 3), {}, {}},
                     {2, TextBytes(BlockSize - 1, 5), {}, {}},
                     {6, TextBytes(3 * BlockSize, 9), {}, {}}};
  for (TValue& v : values) {
    TTarnexCompressedBLOBStream s(&v.Underlying, false, true, PPMParams(v.Mode, BlockSize));
    s.ShareCoder(&shared);
    WriteExact(v.Data.data(), static_cast<int32_t>(v.Data.size()), s, 1);
    v.Params = s.Params();
  }
  EXPECT_EQ(shared.MemoryHeld(), TTarnexPPMCoder::ModelMemory(6));
  for (int round = 0; round < 2; ++round) {
    for (TValue& v : values) {
      TTarnexCompressedBLOBStream s(&v.Underlying, false, false, v.Params);
      s.ShareCoder(&shared);
      EXPECT_EQ(ReadAll(s), v.Data) << int(v.Mode);
      // Read back without sharing: the same bytes, so the shared model left nothing behind.
      TTarnexCompressedBLOBStream own(&v.Underlying, false, false, v.Params);
      EXPECT_EQ(ReadAll(own), v.Data) << int(v.Mode);
    }
  }
}

// Damaged compressed bytes of one block: the read fails with 10087 or 10089, or gives the
// original bytes when the change hit a bit the decoder never needs; never other data.
TEST(TarnexPPMBLOBStream, DamagedBlocksFailWithTheCorruptionCodes) {
  constexpr int32_t BlockSize = 8192;
  const Bytes value = TextBytes(2 * BlockSize + 500, 12);
  TTarnexMemoryStream underlying;
  TTarnexCompressedBLOBStreamParams params;
  {
    TTarnexCompressedBLOBStream s(&underlying, false, true, PPMParams(2, BlockSize));
    WriteExact(value.data(), static_cast<int32_t>(value.size()), s, 1);
    params = s.Params();
  }
  const Bytes good = ReadAll(underlying);
  int64_t dataAt = 0, dataSize = 0;
  {
    TTarnexCompressedBLOBStream s(&underlying, false, false, params);
    dataAt = s.Headers().HeaderPosition(1) + 20;
    dataSize = s.Headers().Header(1).CompressedSize;
  }
  std::mt19937 g(5);
  int failures = 0;
  for (int i = 0; i < 400; ++i) {
    Bytes raw = good;
    const size_t at = static_cast<size_t>(dataAt + static_cast<int64_t>(g() % dataSize));
    switch (i % 4) {
      case 0: raw[at] ^= static_cast<uint8_t>(1u << (g() % 8)); break;
      case 1: raw[at] = static_cast<uint8_t>(g()); break;
      case 2: for (int64_t j = 0; j < dataSize; ++j) raw[static_cast<size_t>(dataAt + j)] = static_cast<uint8_t>(g()); break;
      default: raw[static_cast<size_t>(dataAt)] = static_cast<uint8_t>(g() % 12); break;  // the mode byte
    }
    underlying.SetSize(0);
    underlying.SetPosition(0);
    WriteExact(raw.data(), static_cast<int32_t>(raw.size()), underlying, 1);
    TTarnexCompressedBLOBStream s(&underlying, false, false, params);
    Bytes block(BlockSize);
    s.SetPosition(BlockSize);
    int32_t code = 0;
    try {
      ReadExact(block.data(), BlockSize, s, 1);
    } catch (const ETarnexException& e) {
      code = e.NativeErrorCode();
    }
    if (code == 0) {
      EXPECT_TRUE(std::equal(block.begin(), block.end(), value.begin() + BlockSize)) << i;
    } else {
      EXPECT_TRUE(code == 10087 || code == 10089) << i << " " << code;
      ++failures;
    }
    // The blocks around it still read.
    s.SetPosition(0);
    ReadExact(block.data(), 100, s, 1);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 100, value.begin())) << i;
  }
  EXPECT_GT(failures, 350);
  // The last block's header states a length one short or one long: the coder refuses it.
  int64_t lastAt = 0;
  {
    TTarnexCompressedBLOBStream s(&underlying, false, false, params);
    lastAt = s.Headers().HeaderPosition(2);
  }
  for (int32_t lying : {499, 501}) {
    Bytes raw = good;
    std::memcpy(raw.data() + lastAt + 4, &lying, 4);
    underlying.SetSize(0);
    underlying.SetPosition(0);
    WriteExact(raw.data(), static_cast<int32_t>(raw.size()), underlying, 1);
    TTarnexCompressedBLOBStreamParams lied = params;
    lied.UncompressedSize += lying - 500;
    TTarnexCompressedBLOBStream s(&underlying, false, false, lied);
    s.SetPosition(2 * BlockSize);
    uint8_t b[16];
    EXPECT_EQ(CodeOf([&] { s.Read(b, sizeof(b)); }), 10087) << lying;
  }
}

// ------------------------------------------------------------------------------ table component

TEST(TarnexPPMMemoColumn, TableComponentStoresAndReadsPPMMemos) {
  TTarnexTable t;
  t.SetName("ppmnotes");
  t.SetTableName("TC_PPM_NOTES");
  TTarnexAdvFieldDefs& fields = t.AdvFieldDefs();
  fields.Add("id", TTarnexFieldType::Integer);
  TTarnexAdvFieldDef& notes = fields.Add("notes", TTarnexFieldType::Memo);
  notes.BlobCompressionAlgorithm = static_cast<uint8_t>(Alg::PPM);
  notes.BlobCompressionMode = 4;
  notes.BlobBlockSize = 10000;
  t.Open();
  const Bytes longText = TextBytes(45000, 21);
  const std::vector<std::string> texts = {"Trap 12 damaged", std::string(longText.begin(), longText.end()), "x"};
  for (size_t i = 0; i < texts.size(); ++i) {
    t.Append();
    t.FieldByName("id").SetAsInteger(static_cast<int32_t>(i));
    t.FieldByName("notes").SetAsString(texts[i]);
    t.Post();
  }
  t.Close();
  t.Open();
  TTarnexAdvFieldDefs stored;
  t.GetAdvFieldDefs(stored);
  ASSERT_NE(stored.Find("notes"), nullptr);
  EXPECT_EQ(stored.Find("notes")->BlobCompressionAlgorithm, static_cast<uint8_t>(Alg::PPM));
  EXPECT_EQ(stored.Find("notes")->BlobCompressionMode, 4);
  t.First();
  for (const std::string& text : texts) {
    EXPECT_EQ(t.FieldByName("notes").AsString(), text);
    t.Next();
  }
  t.First();
  t.Next();
  t.Edit();
  t.FieldByName("notes").SetAsString(texts[1].substr(0, 12345) + "!");
  t.Post();
  EXPECT_EQ(t.FieldByName("notes").AsString(), texts[1].substr(0, 12345) + "!");
  t.Close();
  t.DeleteTable();
}
