// Writes and reads one 10 MB BLOB value (inspection-like text, then binary record images)
// through the compressed BLOB stream with no compression, zlib, bzip2 and PPM, over a
// temporary stream as a memory table keeps it, whole and in 4 KB pieces, and prints the times
// beside a plain memory copy of the same bytes and, when built with SQLite, an in-memory SQLite
// BLOB of the same bytes. Then the PPM coder alone on each whole 10 MB buffer beside 7-Zip's
// PPMd (the `7z` command, when installed) at the same model order and memory: sizes, and wall
// and CPU times (the machine may be shared: CPU time is the steadier measure).
#include <sys/resource.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/access/TarnexCompression.h"
#include "engine/access/TarnexCompressionPPM.h"
#include "engine/storage/TarnexMemory.h"

#ifdef TARNEX_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t ValueSize = 10 * 1024 * 1024;
constexpr int Runs = 3;

Bytes InspectionText(size_t n) {
  static const char* pests[] = {"Webbing clothes moth,Tineola bisselliella", "Silverfish,Lepisma saccharina",
                                "Varied carpet beetle,Anthrenus verbasci", "Cigarette beetle,Lasioderma serricorne",
                                "Booklouse,Liposcelis bostrychophila", "German cockroach,Blattella germanica"};
  static const char* areas[] = {"Textile store", "Library stack 2", "Gallery 4", "Loading bay", "Archive B"};
  static const char* stages[] = {"adult", "larva", "nymph", "case", "exuviae"};
  std::mt19937 rng(2024);
  auto g = [&rng] { return static_cast<unsigned>(rng()); };
  std::string text;
  char line[256];
  while (text.size() < n) {
    std::snprintf(line, sizeof(line), "%u,%s,%s shelf %u,%u/%u/20%02u,%s,%u,%s,%s\r\n", g() % 400 + 1,
                  areas[g() % 5], areas[g() % 5], g() % 30, g() % 12 + 1, g() % 28 + 1, g() % 25,
                  pests[g() % 6], g() % 40, stages[g() % 5], (g() % 4 == 0) ? "near window, damp" : "");
    text += line;
  }
  return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

// Images of fixed-length inspection records as a table keeps them: null flags, trap number,
// day number, count, a double, and a short text padded with zeros.
Bytes RecordImages(size_t n) {
  static const char* names[] = {"Tineola", "Lepisma", "Anthrenus", "Lasioderma", "Liposcelis", "Blattella"};
  std::mt19937 rng(77);
  Bytes out;
  out.reserve(n + 64);
  uint32_t day = 730000;
  while (out.size() < n) {
    uint8_t record[48] = {};
    const uint32_t trap = rng() % 400 + 1, count = rng() % 40;
    day += rng() % 3;
    const double ratio = static_cast<double>(count) / 40.0;
    record[0] = (rng() % 8 == 0) ? 0x04 : 0x00;
    std::memcpy(record + 1, &trap, 4);
    std::memcpy(record + 5, &day, 4);
    std::memcpy(record + 9, &count, 4);
    std::memcpy(record + 13, &ratio, 8);
    const char* name = names[rng() % 6];
    std::memcpy(record + 21, name, std::strlen(name));
    out.insert(out.end(), record, record + sizeof(record));
  }
  out.resize(n);
  return out;
}

double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double ChildCpuMs() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return (static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)) * 1e3 +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

struct TTimes {
  double Wall = 1e300;
  double Cpu = 1e300;
};

// Best wall and CPU times of Runs runs; `childCpu` measures finished child processes instead.
TTimes Best(const std::function<void()>& work, bool childCpu = false) {
  TTimes best;
  for (int i = 0; i < Runs; ++i) {
    const double c0 = childCpu ? ChildCpuMs() : CpuMs();
    auto t0 = std::chrono::steady_clock::now();
    work();
    auto t1 = std::chrono::steady_clock::now();
    const double c1 = childCpu ? ChildCpuMs() : CpuMs();
    best.Wall = std::min(best.Wall, std::chrono::duration<double, std::milli>(t1 - t0).count());
    best.Cpu = std::min(best.Cpu, c1 - c0);
  }
  return best;
}

double BestMs(const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < Runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    work();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

volatile uint8_t Sink;  // keeps the copies from being optimised away

void Report(const char* name, double writeMs, double readMs, double smallReadMs, int64_t stored,
            double baseWrite, double baseRead) {
  std::printf("%-22s write %9.2f ms (x%7.1f)  read %9.2f ms (x%7.1f)", name, writeMs, writeMs / baseWrite,
              readMs, readMs / baseRead);
  if (smallReadMs >= 0) std::printf("  4K-reads %9.2f ms (x%4.2f of read)", smallReadMs, smallReadMs / readMs);
  std::printf("  stored %9lld bytes (%5.1f%% saved)\n", static_cast<long long>(stored),
              (1.0 - static_cast<double>(stored) / ValueSize) * 100.0);
}

#ifdef TARNEX_HAVE_SQLITE
// The same value as an in-memory SQLite BLOB, written whole and read in 102400-byte pieces.
bool SQLiteRow(const Bytes& value, double baseWrite, double baseRead) {
  Bytes back(value.size());
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "create table t (id integer primary key, v blob)", nullptr, nullptr, nullptr);
  const double sqlWrite = BestMs([&] {
    sqlite3_exec(db, "delete from t", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "insert into t values (1, ?)", -1, &st, nullptr);
    sqlite3_bind_blob(st, 1, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_finalize(st);
  });
  const double sqlRead = BestMs([&] {
    sqlite3_blob* blob = nullptr;
    sqlite3_blob_open(db, "main", "t", "v", 1, 0, &blob);
    for (size_t off = 0; off < back.size(); off += 102400) {
      int n = static_cast<int>(std::min<size_t>(102400, back.size() - off));
      sqlite3_blob_read(blob, back.data() + off, n, static_cast<int>(off));
    }
    sqlite3_blob_close(blob);
  });
  if (back != value) {
    std::printf("SQLite: value read back differs\n");
    return false;
  }
  Report("SQLite :memory: blob", sqlWrite, sqlRead, -1, static_cast<int64_t>(value.size()), baseWrite, baseRead);
  sqlite3_close(db);
  return true;
}
#endif

// One sample through every algorithm of the BLOB stream; false when a value reads back wrong.
bool StreamTable(const char* title, const Bytes& value) {
  std::printf("\nBLOB value: %zu bytes of %s, block size 102400, best of %d runs\n", value.size(), title, Runs);
  // Baseline: the same bytes copied into and out of a vector.
  Bytes copy;
  Bytes back(value.size());
  const double baseWrite = BestMs([&] {
    copy.assign(value.size(), 0);
    std::memcpy(copy.data(), value.data(), value.size());
    Sink = copy[12345];
  });
  const double baseRead = BestMs([&] {
    std::memcpy(back.data(), copy.data(), copy.size());
    Sink = back[54321];
  });
  Report("memcpy/std::vector", baseWrite, baseRead, -1, static_cast<int64_t>(value.size()), baseWrite, baseRead);

  struct Case { const char* name; TTarnexCompressionAlgorithm alg; uint8_t mode; };
  const Case cases[] = {{"Tarnex NONE", TTarnexCompressionAlgorithm::None, 0},
                        {"Tarnex ZLIB level 1", TTarnexCompressionAlgorithm::ZLIB, 1},
                        {"Tarnex ZLIB level 6", TTarnexCompressionAlgorithm::ZLIB, 6},
                        {"Tarnex BZIP 9", TTarnexCompressionAlgorithm::BZIP, 9},
                        {"Tarnex PPM mode 2", TTarnexCompressionAlgorithm::PPM, 2},
                        {"Tarnex PPM mode 4", TTarnexCompressionAlgorithm::PPM, 4},
                        {"Tarnex PPM mode 6", TTarnexCompressionAlgorithm::PPM, 6}};
  for (const Case& c : cases) {
    TTarnexCompressedBLOBStreamParams params;
    params.Algorithm = c.alg;
    params.Mode = c.mode;
    params.BlockSize = 102400;  // the fields' default BLOB block size
    std::unique_ptr<TTarnexTemporaryStream> underlying;
    TTarnexCompressedBLOBStreamParams written;
    const double writeMs = BestMs([&] {
      underlying = std::make_unique<TTarnexTemporaryStream>();
      TTarnexCompressedBLOBStream s(underlying.get(), false, true, params);
      WriteExact(value.data(), static_cast<int32_t>(value.size()), s, 1);
      written = s.Params();
    });
    const double readMs = BestMs([&] {
      TTarnexCompressedBLOBStream s(underlying.get(), false, false, written);
      for (size_t off = 0; off < back.size(); off += 102400) {
        int32_t n = static_cast<int32_t>(std::min<size_t>(102400, back.size() - off));
        ReadExact(back.data() + off, n, s, 2);
      }
    });
    if (back != value) {
      std::printf("%s: value read back differs\n", c.name);
      return false;
    }
    // Reads of 4 KB: each block is decompressed once and kept for the reads inside it.
    std::fill(back.begin(), back.end(), 0);
    const double smallMs = BestMs([&] {
      TTarnexCompressedBLOBStream s(underlying.get(), false, false, written);
      int32_t n;
      size_t off = 0;
      while ((n = s.Read(back.data() + off, static_cast<int32_t>(std::min<size_t>(4096, back.size() - off)))) > 0) {
        off += static_cast<size_t>(n);
      }
    });
    if (back != value) {
      std::printf("%s: value read back in pieces differs\n", c.name);
      return false;
    }
    Report(c.name, writeMs, readMs, smallMs, underlying->Size(), baseWrite, baseRead);
  }
#ifdef TARNEX_HAVE_SQLITE
  if (!SQLiteRow(value, baseWrite, baseRead)) return false;
#endif
  return true;
}

// Runs a shell command quietly; true on exit status 0.
bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The "Packed Size" 7-Zip lists for the one file of an archive; -1 when it cannot be read.
int64_t PackedSize(const std::string& archive) {
  FILE* p = popen(("7z l -slt '" + archive + "' 2>/dev/null").c_str(), "r");
  if (!p) return -1;
  char line[512];
  int64_t size = -1;
  while (std::fgets(line, sizeof(line), p)) {
    long long v = 0;
    if (std::sscanf(line, "Packed Size = %lld", &v) == 1) size = v;
  }
  pclose(p);
  return size;
}

// The PPM coder on the whole sample beside 7-Zip's PPMd at the same order and memory.
bool CoderTable(const char* title, const Bytes& value, bool haveSevenZip) {
  namespace fs = std::filesystem;
  std::printf("\nPPM coder on the whole %s (%zu bytes) vs 7-Zip PPMd, best of %d runs; ms wall / ms CPU\n",
              title, value.size(), Runs);
  const fs::path dir = fs::temp_directory_path() / ("tarnex_ppm_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string input = (dir / "sample.bin").string(), archive = (dir / "sample.7z").string();
  if (FILE* f = std::fopen(input.c_str(), "wb")) {
    std::fwrite(value.data(), 1, value.size(), f);
    std::fclose(f);
  }
  bool ok = true;
  for (uint8_t mode : {2, 4, 6}) {
    const int32_t order = TTarnexPPMCoder::ModelOrder(mode), megabytes = TTarnexPPMCoder::ModelMemory(mode) >> 20;
    TTarnexPPMCoder coder;
    Bytes packed(static_cast<size_t>(TTarnexPPMCoder::OutputBound(static_cast<int32_t>(value.size()))));
    Bytes back(value.size());
    int32_t size = 0;
    const TTimes comp = Best([&] {
      size = coder.Compress(mode, value.data(), static_cast<int32_t>(value.size()), packed.data(),
                            static_cast<int32_t>(packed.size()));
    });
    const TTimes dec = Best([&] {
      ok = ok && coder.Decompress(packed.data(), size, back.data(), static_cast<int32_t>(back.size()));
    });
    if (size <= 0 || !ok || back != value) {
      std::printf("mode %d: round trip failed\n", mode);
      ok = false;
      break;
    }
    std::printf("mode %d (order %2d, %3d MB)  Tarnex %9d bytes  comp %7.0f / %7.0f  dec %7.0f / %7.0f\n", mode,
                order, megabytes, size, comp.Wall, comp.Cpu, dec.Wall, dec.Cpu);
    if (!haveSevenZip) continue;
    const std::string add = "7z a -m0=PPMd:o=" + std::to_string(order) + ":mem=" + std::to_string(megabytes) +
                            "m '" + archive + "' '" + input + "'";
    bool ran = true;
    const TTimes zcomp = Best([&] {
      fs::remove(archive);
      ran = ran && Run(add);
    }, true);
    const int64_t zsize = PackedSize(archive);
    const TTimes zdec = Best([&] { ran = ran && Run("7z e -so '" + archive + "'"); }, true);
    if (!ran || zsize <= 0) {
      std::printf("  7-Zip did not run\n");
      continue;
    }
    std::printf("%-33s  7-Zip  %9lld bytes  comp %7.0f / %7.0f  dec %7.0f / %7.0f\n", "", static_cast<long long>(zsize),
                zcomp.Wall, zcomp.Cpu, zdec.Wall, zdec.Cpu);
    std::printf("%-33s  ratio  size %.4f  comp CPU %.2f  dec CPU %.2f  (Tarnex / 7-Zip; 7-Zip's times include its"
                " process and file I/O)\n", "", static_cast<double>(size) / static_cast<double>(zsize),
                comp.Cpu / zcomp.Cpu, dec.Cpu / zdec.Cpu);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return ok;
}

}  // namespace

int main() {
  const Bytes text = InspectionText(ValueSize);
  const Bytes records = RecordImages(ValueSize);
  if (!StreamTable("inspection text", text) || !StreamTable("binary record images", records)) return 1;

  const bool haveSevenZip = Run("7z i");
  if (!haveSevenZip) std::printf("\n7-Zip (7z) not found: the PPM coder is timed alone\n");
  if (!CoderTable("inspection text", text, haveSevenZip) || !CoderTable("binary record images", records, haveSevenZip))
    return 1;
  return 0;
}