/*
 * Tests the temporary-file helpers: the directory taken from TMPDIR, named empty files created in
 * it, deleting them, the error for a missing directory, and a file opened with no directory entry.
 * The fixture points TMPDIR at a fresh mkdtemp directory for each test and puts the previous value
 * back afterwards, so every path is checked against Dir_. TearDown removes that directory with
 * rmdir, which succeeds only when it is empty, so the tests delete what they create.
 */
#include "platform/rtl/TempFiles.h"

#include "platform/rtl/SysUtils.h"
#include "TarnexTempFilesSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <fcntl.h>
#include <set>
#include <vector>
#include <sys/stat.h>

namespace {

// Points TMPDIR at a directory of the test's own and restores it afterwards.
class TempFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char* saved = std::getenv("TMPDIR");
    HadTmpDir_ = saved != nullptr;
    if (saved) Saved_ = saved;
    // mkdtemp replaces the six X characters in place, so after the call pattern holds the new
    // directory's path.
    char pattern[] = "/tmp/rtl_tempfiles_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir_ = pattern;
    setenv("TMPDIR", Dir_.c_str(), 1);
  }
  void TearDown() override {
    // A TMPDIR that was unset is removed again rather than restored as an empty value.
    if (HadTmpDir_) setenv("TMPDIR", Saved_.c_str(), 1);
    else unsetenv("TMPDIR");
    rmdir(Dir_.c_str());
  }

  std::string Dir_;
  std::string Saved_;
  bool HadTmpDir_ = false;
};

TEST_F(TempFilesTest, DirectoryComesFromTmpDirWithATrailingSeparator) {
  // With or without a trailing slash on TMPDIR the result ends in exactly one separator, and an
  // empty or unset TMPDIR falls back to /tmp/.
  EXPECT_EQ(GetTempDirectory(), Dir_ + "/");
  setenv("TMPDIR", (Dir_ + "/").c_str(), 1);
  EXPECT_EQ(GetTempDirectory(), Dir_ + "/");
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(GetTempDirectory(), "/tmp/");
  unsetenv("TMPDIR");
  EXPECT_EQ(GetTempDirectory(), "/tmp/");
}

TEST_F(TempFilesTest, EachNameIsANewEmptyFile) {
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    const std::string path = GetTempFileName("Tarnex");
    EXPECT_EQ(path.rfind(Dir_ + "/Tarnex", 0), 0u) << path;
    // Directory, one separator, the six characters of "Tarnex", then six more characters; a
    // 20-character Dir_ gives a 33-character path.
    EXPECT_EQ(path.size(), Dir_.size() + 1 + 6 + 6);
    EXPECT_TRUE(FileExists(path));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_TRUE(names.insert(path).second) << path;
  }
  for (const std::string& path : names) {
    EXPECT_TRUE(DeleteFile(path));
    EXPECT_FALSE(FileExists(path));
    // Deleting a path that is already gone reports false.
    EXPECT_FALSE(DeleteFile(path));
  }
  EXPECT_FALSE(FileExists(Dir_));  // a directory is not a file
}

TEST_F(TempFilesTest, UnwritableDirectoryRaisesInOutError) {
  setenv("TMPDIR", (Dir_ + "/missing").c_str(), 1);
  EXPECT_THROW(GetTempFileName("x"), EInOutError);
  EXPECT_THROW(OpenNamelessTempFile("x"), EInOutError);
}

TEST_F(TempFilesTest, NamelessFileLivesInTheTemporaryDirectoryWithoutAnEntry) {
  const int fd = OpenNamelessTempFile("Tarnex");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "abcdef", 6), 6);
  char back[6] = {};
  EXPECT_EQ(pread(fd, back, 6, 0), 6);
  EXPECT_EQ(std::string(back, 6), "abcdef");
  struct stat file {}, dir {};
  ASSERT_EQ(fstat(fd, &file), 0);
  ASSERT_EQ(stat(Dir_.c_str(), &dir), 0);
  // A link count of 0 means the open file has no name, and an equal device number means it lives
  // on TMPDIR's file system.
  EXPECT_EQ(file.st_nlink, 0u);         // no name anywhere
  EXPECT_EQ(file.st_dev, dir.st_dev);   // on the file system of TMPDIR
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  // The directory stays empty both while the descriptor is open and after it is closed.
  EXPECT_TRUE(DirectoryEntries(Dir_).empty());
  close(fd);
  EXPECT_TRUE(DirectoryEntries(Dir_).empty());
}

}  // namespace
