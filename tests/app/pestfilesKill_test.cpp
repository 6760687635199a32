// Saves of the inspection file killed at every moment: the file is always either the complete
// old file or the complete new one, and what a killed save leaves behind neither stops the next
// save nor piles up. Each save runs in a forked child that the test kills with SIGKILL.
#include "app/pestfiles.h"
#include "app/pestfilesText.h"
#include "app/worktables.h"
#include "engine/client/TarnexMain.h"
#include "platform/rtl/FormatSettings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int KillCount = 200;
constexpr int OldRecords = 300;
constexpr int NewRecords = 20000;
// Kills land from the fork up to this many times the measured length of a whole save, so that
// a good share comes after the save has ended.
constexpr double KillSpread = 1.7;
// A whole unkilled save is timed again after every so many kills; the delays follow the median
// of the last few timings, so that a machine growing busier or quieter still gets every phase.
constexpr int RetimeEvery = 20;
constexpr std::size_t TimingsKept = 5;
// Saves made in the test itself right after a kill that left a temporary file behind.
constexpr int SavesAfterLeftovers = 10;

int64_t NowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void SleepUntilNs(int64_t when) {
  const timespec at{static_cast<time_t>(when / 1'000'000'000), static_cast<long>(when % 1'000'000'000)};
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

// An inspection table on "MEMORY" without indexes, holding `count` made-up records whose text
// carries `tag`; dropped when the test ends.
class TInspections : public TTarnexTable {
public:
  TInspections(const char* tableName, int count, const std::string& tag) {
    SetName("work");
    SetTableName(tableName);
    defineworkfields(*this, pestsfields);
    IndexDefs().Clear();
    CreateTable();
    Open();
    static constexpr std::array<const char*, 4> Stages = {"Adult", "Larva", "Nymph", "Egg"};
    for (int r = 0; r < count; ++r) {
      const std::array<std::string, 10> values = {
          std::to_string(r % 997),
          "Area " + std::to_string(r % 17),
          r % 5 == 0 ? "Case " + std::to_string(r % 41) + ", lower shelf" : "Room " + std::to_string(r % 23),
          std::to_string(1 + r % 12) + "/" + std::to_string(1 + r % 28) + "/" + std::to_string(1998 + r % 25),
          "Moth " + tag,
          "Tineola bisselliella",
          std::to_string(r % 250),
          Stages[static_cast<std::size_t>(r) % Stages.size()],
          "Pest",
          "Note " + std::to_string(r) + " " + tag + ": trap checked and replaced"};
      Append();
      for (std::size_t i = 0; i < values.size(); ++i) Fields()[static_cast<int32_t>(i)].SetAsString(values[i]);
      Post();
    }
  }
  ~TInspections() override {
    try {
      Close();
      if (Exists()) DeleteTable();
    } catch (...) {
    }
  }
};

std::string ReadFile(const std::string& path) {
  std::string bytes;
  const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return "<missing>";
  char chunk[65536];
  ssize_t n = 0;
  while ((n = ::read(handle, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(n));
  ::close(handle);
  return bytes;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  const int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (handle < 0) return false;
  const bool written = ::write(handle, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(handle) == 0 && written;
}

// Every file in `dir` but `keep`, by name, with its inode number.
std::map<std::string, ino_t> OtherFiles(const std::string& dir, const std::string& keep) {
  std::map<std::string, ino_t> found;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), &::closedir);
  if (listing == nullptr) return found;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != keep) found.emplace(name, entry->d_ino);
  }
  return found;
}

// How one save in a child ended: the wait status and the nanoseconds from fork to its end.
struct TChildSave {
  int Status = 0;
  int64_t Ns = 0;
};

// Saves `table` to `path` in a forked child, killed `killafterns` after the fork (never when
// negative). Nothing is started in the child but the save.
TChildSave SaveInChild(const std::string& path, TTarnexTable& table, int64_t killafterns) {
  TChildSave run;
  const int64_t start = NowNs();
  const pid_t child = ::fork();
  if (child == 0) {
    TPestFiles files;
    ::_exit(files.writepests(path, table) ? 0 : 1);
  }
  if (child < 0) {
    run.Status = -1;
    return run;
  }
  if (killafterns >= 0) {
    SleepUntilNs(start + killafterns);
    ::kill(child, SIGKILL);
  }
  while (::waitpid(child, &run.Status, 0) < 0 && errno == EINTR) {
  }
  run.Ns = NowNs() - start;
  return run;
}

class PestFilesKillTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    FormatSettings() = TFormatSettings::EnUS();
    DirPath = QFile::encodeName(Dir.path()).toStdString();
    Target = DirPath + "/" + pestsfilename;
  }

  QTemporaryDir Dir;
  std::string DirPath;  // the directory the inspection file is in
  std::string Target;   // the inspection file
  TPestFiles Files;
};

// What the file and the directory held after a killed save.
enum TPhase { Early, MidWrite, Done, PhaseCount };
constexpr std::array<const char*, PhaseCount> PhaseNames = {
    "old file, no temporary file", "old file and a temporary file", "new file"};

double Median(std::vector<int64_t> values) {
  std::sort(values.begin(), values.end());
  return static_cast<double>(values[values.size() / 2]);
}

TEST_F(PestFilesKillTest, AKilledSaveLeavesTheOldFileOrTheNewOneWholeAndTheNextSaveGoesThrough) {
  TInspections before("pestskillold", OldRecords, "old");
  TInspections after("pestskillnew", NewRecords, "new");
  ASSERT_TRUE(Files.writepests(Target, after)) << Files.lasterror();
  const std::string newbytes = ReadFile(Target);
  ASSERT_TRUE(Files.writepests(Target, before)) << Files.lasterror();
  const std::string oldbytes = ReadFile(Target);
  ASSERT_NE(oldbytes, newbytes);
  ASSERT_GT(newbytes.size(), 10 * oldbytes.size());

  // The time a whole save takes in a child, fork to end.
  std::vector<int64_t> timings;
  const auto timewholesave = [&] {
    const TChildSave run = SaveInChild(Target, after, -1);
    EXPECT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << "status " << run.Status;
    EXPECT_TRUE(ReadFile(Target) == newbytes) << "an unkilled save did not write the new file";
    timings.push_back(run.Ns);
    if (timings.size() > TimingsKept) timings.erase(timings.begin());
    return WriteFile(Target, oldbytes);
  };
  for (std::size_t i = 0; i < TimingsKept; ++i) ASSERT_TRUE(timewholesave());
  const double firstsave = Median(timings);

  std::array<int, PhaseCount> phases{};
  int savesafterleftovers = 0;
  for (int k = 0; k < KillCount; ++k) {
    if (k > 0 && k % RetimeEvery == 0) {
      ASSERT_TRUE(timewholesave());
    }
    // 83 is prime to KillCount: the kill moments come in a scattered order over the whole range.
    const double share = ((k * 83) % KillCount + 0.5) / KillCount;
    const auto killafter = static_cast<int64_t>(share * KillSpread * Median(timings));
    SCOPED_TRACE("kill " + std::to_string(k) + " after " + std::to_string(killafter / 1000) + " us");

    const std::map<std::string, ino_t> leftbefore = OtherFiles(DirPath, pestsfilename);
    const TChildSave run = SaveInChild(Target, after, killafter);
    const bool killed = WIFSIGNALED(run.Status) && WTERMSIG(run.Status) == SIGKILL;
    ASSERT_TRUE(killed || (WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0)) << "status " << run.Status;

    const std::string bytes = ReadFile(Target);
    const std::map<std::string, ino_t> left = OtherFiles(DirPath, pestsfilename);
    // A killed save removes what earlier ones left before it makes its own temporary file.
    ASSERT_LE(left.size(), 1u) << "temporary files pile up";
    std::vector<std::string> madenow;
    for (const auto& [name, inode] : left) {
      const auto was = leftbefore.find(name);
      if (was == leftbefore.end() || was->second != inode) madenow.push_back(name);
    }
    TPhase phase = Early;
    if (bytes == newbytes) {
      phase = Done;
      ASSERT_TRUE(madenow.empty()) << "the new file is in place but its temporary file " << madenow[0] << " is left";
    } else {
      ASSERT_TRUE(bytes == oldbytes) << "the file is neither the old nor the new one: " << bytes.size() << " bytes";
      ASSERT_TRUE(killed) << "a save that ended by itself left the old file";
      if (!madenow.empty()) {
        phase = MidWrite;
        const std::string partial = ReadFile(DirPath + "/" + madenow[0]);
        ASSERT_TRUE(partial.size() <= newbytes.size() && newbytes.compare(0, partial.size(), partial) == 0)
            << madenow[0] << " is not the beginning of the new file";
      }
    }
    ++phases[phase];

    if (phase == MidWrite && savesafterleftovers < SavesAfterLeftovers) {
      ++savesafterleftovers;
      ASSERT_TRUE(Files.writepests(Target, after)) << Files.lasterror();
      ASSERT_TRUE(ReadFile(Target) == newbytes) << "a save after a killed one did not write the new file";
      ASSERT_TRUE(OtherFiles(DirPath, pestsfilename).empty()) << "the killed save's temporary file is still there";
    }
    ASSERT_TRUE(WriteFile(Target, oldbytes));
  }

  std::printf("[ measured ] one save of %d records (%zu bytes): %.1f ms at first, %.1f ms at last\n", NewRecords,
              newbytes.size(), firstsave / 1e6, Median(timings) / 1e6);
  for (int p = 0; p < PhaseCount; ++p) std::printf("[ measured ] %s: %d of %d\n", PhaseNames[p], phases[p], KillCount);
  // Kills always too early or always too late would prove nothing.
  EXPECT_GE(phases[MidWrite], KillCount / 10);
  EXPECT_GE(phases[Done], KillCount / 10);
  EXPECT_EQ(savesafterleftovers, SavesAfterLeftovers);
}

// A writer removes the temporary files of its target that no writer holds, and only those: not
// the one of a save still going on, not other files whose names merely look alike.
TEST_F(PestFilesKillTest, AWriterRemovesAbandonedTemporaryFilesButNotThoseOfALiveSave) {
  const std::string stale = "." + std::string(pestsfilename) + ".aB3xY9";
  const std::vector<std::string> unrelated = {"." + std::string(pestsfilename) + ".aB3xY",
                                              "." + std::string(pestsfilename) + ".aB3xY9z",
                                              "." + std::string(pestsfilename) + ".aB3x-9", "ostrelpestlist.csv"};
  ASSERT_TRUE(WriteFile(Target, "old\r\n"));
  ASSERT_TRUE(WriteFile(DirPath + "/" + stale, "half a file"));
  for (const std::string& name : unrelated) ASSERT_TRUE(WriteFile(DirPath + "/" + name, name));

  TTextFileWriter live(Target);
  live.WriteLine("live");
  std::map<std::string, ino_t> files = OtherFiles(DirPath, pestsfilename);
  EXPECT_EQ(files.count(stale), 0u);
  ASSERT_EQ(files.size(), unrelated.size() + 1);  // and the live writer's own
  {
    TTextFileWriter second(Target);
    second.WriteLine("second");
    second.Commit();
  }
  EXPECT_EQ(ReadFile(Target), "second\r\n");
  EXPECT_EQ(OtherFiles(DirPath, pestsfilename), files);  // the live writer's file is still there
  live.Commit();
  EXPECT_EQ(ReadFile(Target), "live\r\n");
  files = OtherFiles(DirPath, pestsfilename);
  ASSERT_EQ(files.size(), unrelated.size());
  for (const std::string& name : unrelated) EXPECT_EQ(ReadFile(DirPath + "/" + name), name);
}

}  // namespace
