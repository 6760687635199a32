/*
 * Checks ReplayCorpus, which walks the named files or directories, feeds each file's bytes to a
 * fuzz entry point, logs the paths and returns how many inputs it fed. A fixture makes a fresh
 * corpus directory for each test and records every input the entry point sees.
 */
#include "fuzz/FuzzReplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A scratch corpus directory, removed afterwards.
class FuzzReplay : public ::testing::Test {
protected:
  void SetUp() override {
    // The directory is named after the current test, so each test gets its own. Any leftover from
    // an earlier run is removed first.
    Dir = fs::temp_directory_path() /
          ("tarnex_replay_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(Dir);
    fs::create_directories(Dir / "nested");
  }
  void TearDown() override { fs::remove_all(Dir); }

  void Write(const fs::path& relative, const std::string& bytes) {
    std::ofstream(Dir / relative, std::ios::binary) << bytes;
  }

  fs::path Dir;
  std::vector<std::string> Seen;
  // Copies each input by pointer and size, so embedded zero bytes and empty files arrive intact.
  // Returning 0 accepts the input.
  TFuzzEntry Record = [this](const uint8_t* data, size_t size) {
    EXPECT_NE(data, nullptr);
    Seen.emplace_back(reinterpret_cast<const char*>(data), size);
    return 0;
  };
};

TEST_F(FuzzReplay, FeedsEveryFileOnceInPathOrderWithItsExactBytes) {
  Write("b", std::string("x\0y", 3));
  Write("a", "");
  Write("nested/c", "deep");
  std::ostringstream log;
  EXPECT_EQ(ReplayCorpus({Dir.string()}, Record, log), 3u);
  // Files arrive in path order a, b, nested/c, and the empty file still produces an empty input.
  EXPECT_EQ(Seen, (std::vector<std::string>{"", std::string("x\0y", 3), "deep"}));
  EXPECT_NE(log.str().find((Dir / "nested" / "c").string()), std::string::npos);
  // A single file named directly is fed as well.
  Seen.clear();
  EXPECT_EQ(ReplayCorpus({(Dir / "nested" / "c").string()}, Record, log), 1u);
  EXPECT_EQ(Seen, (std::vector<std::string>{"deep"}));
}

TEST_F(FuzzReplay, MissingCorpusAndRefusedInputAreErrors) {
  std::ostringstream log;
  EXPECT_THROW(ReplayCorpus({(Dir / "absent").string()}, Record, log), std::runtime_error);
  Write("one", "1");
  // An entry point that returns nonzero makes the replay throw.
  EXPECT_THROW(ReplayCorpus({Dir.string()}, [](const uint8_t*, size_t) { return -1; }, log),
               std::runtime_error);
  // An empty directory feeds nothing; the replay program treats that as a failure.
  fs::remove_all(Dir);
  fs::create_directories(Dir);
  EXPECT_EQ(ReplayCorpus({Dir.string()}, Record, log), 0u);
  EXPECT_TRUE(Seen.empty());
}

}  // namespace
