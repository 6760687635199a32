// Crash recovery around the quit's save and in directories that refuse changes to their names.
// A child process makes changes to all three tables and quits with Yes; it is killed during the
// write of each data file and right after each one is renamed into place, and the next start
// must offer back exactly the changes no data file holds yet, each once, setting nothing aside.
// The system calls that create, rename and remove files are wrapped here, so that a test can
// kill the process at one of them or make one fail (the tests run as root, whom directory
// permissions do not stop).
#include "app/ProgramWindows.h"
#include "app/WindowControls.h"

#include "app/ColorButton.h"
#include "app/recovery.h"

#include <QAction>
#include <QDir>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the wrapped calls do besides their work; set by the test (or the child) in this process.
struct TFileFaults {
  // Kill the process at the KillWrite-th write into a new temporary file of KillFile, or right
  // after KillFile is renamed into place when KillWrite is 0. Empty: no kill.
  // The counts are read by the journal's writer thread too (its writes pass through here).
  std::string KillFile;
  std::atomic<int> KillWrite{0};
  std::atomic<int> KillTempHandle{-1};  // the temporary file of KillFile being written
  std::atomic<int> WritesSeen{0};       // writes into it so far
  // Creating a temporary file in this directory (with its final '/') fails with EACCES.
  std::string RefuseNewFilesIn;
  // Removing this file fails with EACCES.
  std::string RefuseRemoving;

  // Back to no kill and no failure.
  void Reset() {
    KillFile.clear();
    KillWrite = 0;
    KillTempHandle = -1;
    WritesSeen = 0;
    RefuseNewFilesIn.clear();
    RefuseRemoving.clear();
  }
};
TFileFaults& Faults() {
  static TFileFaults faults;
  return faults;
}

std::string BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

template <class F>
F Real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// The wrapped calls. The program's code is linked into this executable, so its calls land here.
extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  const int result = real(from, to);
  const TFileFaults& f = Faults();
  if (result == 0 && !f.KillFile.empty() && f.KillWrite == 0 && BaseName(to) == f.KillFile) ::raise(SIGKILL);
  return result;
}

extern "C" int mkostemp(char* pattern, int flags) {
  static const auto real = Real<int (*)(char*, int)>("mkostemp");
  TFileFaults& f = Faults();
  if (!f.RefuseNewFilesIn.empty() && std::string(pattern).rfind(f.RefuseNewFilesIn, 0) == 0 &&
      std::strchr(pattern + f.RefuseNewFilesIn.size(), '/') == nullptr) {
    errno = EACCES;
    return -1;
  }
  const int handle = real(pattern, flags);
  if (handle >= 0 && !f.KillFile.empty() && BaseName(pattern).rfind("." + f.KillFile + ".", 0) == 0) {
    f.KillTempHandle = handle;
    f.WritesSeen = 0;
  }
  return handle;
}

extern "C" ssize_t write(int handle, const void* bytes, size_t size) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  TFileFaults& f = Faults();
  if (f.KillWrite > 0 && handle == f.KillTempHandle && ++f.WritesSeen >= f.KillWrite) ::raise(SIGKILL);
  return real(handle, bytes, size);
}

extern "C" int unlink(const char* path) noexcept {
  static const auto real = Real<int (*)(const char*)>("unlink");
  if (!Faults().RefuseRemoving.empty() && Faults().RefuseRemoving == path) {
    errno = EACCES;
    return -1;
  }
  return real(path);
}

namespace {

const std::vector<std::string> Lines = {
    "1,Store,Shelf,3/31/2002,Silverfish,Lepisma saccharinum,9,Adult,Pest,",
    "2,Store,Shelf,4/1/2002,Spider,Araneae,10,Adult,Predator,",
    "3,Store,Door,4/15/2002,Psocid,Lepinotus inquilinus,2,Nymph,Indicator,",
    "4,Gallery,Case,,Webbing clothes moth,Tineola bisselliella,100,Larva,Pest,old note",
};
const std::string PestListFile =
    "common,latin,ecotype,notes\r\nPsocid,Lepinotus inquilinus,Indicator,damp\r\nSilverfish,Lepisma,Pest,\r\n";
const std::string EcoTypeFile = "ecotype\r\nIndicator\r\nPest\r\n";

// Inspections in the kill test's file beside Lines; OSTREL_RECOVERY_SAVE_RECORDS asks for more.
constexpr int DefaultRecords = 20000;
// The child of the kill test: its program directory and where it is killed ("file:write").
constexpr const char* ChildDirVariable = "OSTREL_RECOVERY_SAVE_DIR";
constexpr const char* ChildKillFileVariable = "OSTREL_RECOVERY_SAVE_KILL_FILE";
constexpr const char* ChildKillWriteVariable = "OSTREL_RECOVERY_SAVE_KILL_WRITE";

class RecoverySaveTest : public ProgramWindowsTest {
protected:
  void TearDown() override {
    Faults().Reset();
    ProgramWindowsTest::TearDown();
  }
  std::string DirPath() const { return QFile::encodeName(Dir.path()).toStdString() + "/"; }
  // The data files with `records` made-up inspections after Lines.
  void PutDataFiles(int records) {
    std::vector<std::string> lines = Lines;
    for (int r = 0; r < records; ++r)
      lines.push_back("g" + std::to_string(r) + ",Area " + std::to_string(r % 17) + ",Room " + std::to_string(r % 23) +
                      "," + std::to_string(1 + r % 12) + "/" + std::to_string(1 + r % 28) + "/" +
                      std::to_string(1998 + r % 25) + ",Moth,Tineola bisselliella," + std::to_string(r % 250) +
                      ",Adult,Pest,Note " + std::to_string(r));
    Put(QString::fromLatin1(pestsfilename), InspectionFile(lines));
    Put(QString::fromLatin1(pestlistfilename), PestListFile);
    Put(QString::fromLatin1(ecotypefilename), EcoTypeFile);
  }
  // Every file of the program directory but the data files and the probe file.
  QStringList OtherFiles() const {
    QStringList names = QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const char* keep : {pestsfilename, pestlistfilename, ecotypefilename, probefilename})
      names.removeAll(QString::fromLatin1(keep));
    return names;
  }
  bool Asked() const { return ShownStartingWith(recoverquestion) == 1; }
  // An insert, an edit and a delete in the inspections and in the pest list; an eco type added.
  void ChangeEverything() {
    TTarnexTable& pests = *Main->pests;
    pests.Append();
    SetFields(pests, {{"trapnum", "7"}, {"area", "Attic"}, {"inspected", "6/2/2003"}, {"common", "Moth"}});
    pests.Post();
    Find(pests, "trapnum", "3");
    pests.Edit();
    SetFields(pests, {{"inspected", ""}, {"notes", "moved, \"new\" trap"}});
    pests.Post();
    Find(pests, "trapnum", "2");
    pests.Delete();
    TTarnexTable& pestlist = *Main->pestlist;
    pestlist.Append();
    SetFields(pestlist, {{"common", "Spider"}, {"latin", "Araneae"}, {"ecotype", "Predator"}});
    pestlist.Post();
    Find(pestlist, "common", "Psocid");
    pestlist.Edit();
    SetFields(pestlist, {{"notes", "dry"}});
    pestlist.Post();
    Find(pestlist, "common", "Silverfish");
    pestlist.Delete();
    Ecotypes->ecotypelistbox->Add(QStringLiteral("Beneficial"));
  }
  struct TShown {
    std::vector<std::vector<std::string>> Pests, PestList;
    QStringList EcoTypes;
    bool operator==(const TShown&) const = default;
  };
  TShown Shown() const {
    // Read without the window's controls following every record.
    Main->pests->DisableControls();
    Main->pests->SetIndexName("trapnum");
    Main->pestlist->SetIndexName("common");
    TShown shown{Rows(*Main->pests), Rows(*Main->pestlist), Ecotypes->ecotypelistbox->Items()};
    Main->pests->EnableControls();
    return shown;
  }
  void Flush() {
    Main->recoveryflush();
    std::string error;
    ASSERT_NE(Main->recovery(), nullptr);
    Main->recovery()->sync(error);
  }
  void Restart(bool answer) {
    Close();
    DialogService().Clear();
    DialogService().Enqueue(answer ? TDialogAnswer::Yes() : TDialogAnswer::No());
    if (!answer) DialogService().Enqueue(TDialogAnswer::Yes());  // discard them for good
    Start();
  }
  // Quits answering `save` to "Save all changes ?" (answers still queued are dropped first).
  void Quit(bool save) {
    DialogService().Clear();
    DialogService().Enqueue(save ? TDialogAnswer::Yes() : TDialogAnswer::No());
    Control<TColorButton>(*Main, "quitbut")->click();
  }
};

// Not a test of its own: the child of the kill test. It starts the program in the directory it
// is given, makes the changes, makes them durable, and quits with Yes, to be killed at the
// point it is given.
using RecoverySaveChild = RecoverySaveTest;
TEST_F(RecoverySaveChild, DISABLED_ChangesAndQuitsWithYes) {
  const char* dir = std::getenv(ChildDirVariable);
  const char* file = std::getenv(ChildKillFileVariable);
  const char* write = std::getenv(ChildKillWriteVariable);
  ASSERT_TRUE(dir != nullptr && file != nullptr && write != nullptr);
  Application->SetExeName(QString::fromLocal8Bit(dir) + QStringLiteral("/ostrelpeststandard"));
  Start();
  ASSERT_TRUE(Main->recovery() != nullptr && Main->recovery()->recording());
  ChangeEverything();
  Flush();
  Faults().KillFile = file;
  Faults().KillWrite = std::atoi(write);
  Quit(true);
}

// Runs the child in `dir`, to be killed at the KillWrite-th write of `file`'s new temporary file
// (0: right after it is renamed into place); the child's wait status.
int RunChild(const std::string& dir, const std::string& file, int killwrite) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back(std::string(ChildDirVariable) + "=" + dir);
  env.push_back(std::string(ChildKillFileVariable) + "=" + file);
  env.push_back(std::string(ChildKillWriteVariable) + "=" + std::to_string(killwrite));
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = "/proc/self/exe", all = "--gtest_also_run_disabled_tests",
              filter = "--gtest_filter=RecoverySaveChild.DISABLED_ChangesAndQuitsWithYes";
  char* argv[] = {exe.data(), all.data(), filter.data(), nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execve(exe.c_str(), argv, envp.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST_F(RecoverySaveTest, KilledAtEachFileEventOfTheQuitsSaveEveryChangeComesBackOnce) {
  const char* asked = std::getenv("OSTREL_RECOVERY_SAVE_RECORDS");
  const int records = asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : DefaultRecords;
  // What the changes make of the data files, and the files themselves.
  PutDataFiles(records);
  const std::string pestsbytes = Get(QString::fromLatin1(pestsfilename));
  Start();
  ChangeEverything();
  const TShown changed = Shown();
  Quit(false);

  struct TCase {
    const char* File;
    int KillWrite;      // the write killed into the new file; 0: killed right after its rename
    bool Asked;         // some change is in no data file: offered back
  };
  // The write killed into the new inspection file: one about halfway (the writer writes 64 KiB at a time).
  const int halfway = std::max<int>(1, static_cast<int>(pestsbytes.size() / 65536 / 2));
  const std::vector<TCase> cases = {
      {pestsfilename, halfway, true},      {pestsfilename, 0, true},    {pestlistfilename, 1, true},
      {pestlistfilename, 0, true},   {ecotypefilename, 1, true},  {ecotypefilename, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.File) + (c.KillWrite > 0 ? " killed while written" : " killed right after its rename"));
    Close();
    for (const QString& name : OtherFiles()) ASSERT_TRUE(QFile::remove(Dir.filePath(name)));
    PutDataFiles(records);
    const int status = RunChild(QFile::encodeName(Dir.path()).toStdString(), c.File, c.KillWrite);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    // Where the kill came: the files before it written, the one killed while written not.
    const bool pestswritten = c.File != pestsfilename || c.KillWrite == 0;
    EXPECT_EQ(Get(QString::fromLatin1(pestsfilename)) != pestsbytes, pestswritten);

    Restart(true);
    EXPECT_EQ(Asked(), c.Asked);
    EXPECT_EQ(ShownTexts().size(), c.Asked ? 1u : 0u) << "something was set aside or refused";
    EXPECT_EQ(Shown(), changed);
    EXPECT_FALSE(OtherFiles().join(QLatin1Char(' ')).contains(QStringLiteral("setaside")));
    // And the next quit saves them, leaving nothing else behind.
    Quit(true);
    EXPECT_EQ(OtherFiles(), QStringList());
  }
}

// ---------------------------------------------------------------- two copies in one directory

constexpr const char* CopyChangesVariable = "OSTREL_RECOVERY_COPY_CHANGES";
constexpr const char* CopyReportVariable = "OSTREL_RECOVERY_COPY_REPORT";

// Not a test of its own: the first copy of the two-copies test. It starts the program in the
// directory it is given, makes the changes when asked, makes them durable, reports "ready" on
// the descriptor it is given and waits to be killed.
TEST_F(RecoverySaveChild, DISABLED_RunsUntilKilled) {
  const char* dir = std::getenv(ChildDirVariable);
  const char* changes = std::getenv(CopyChangesVariable);
  const char* report = std::getenv(CopyReportVariable);
  ASSERT_TRUE(dir != nullptr && changes != nullptr && report != nullptr);
  Application->SetExeName(QString::fromLocal8Bit(dir) + QStringLiteral("/ostrelpeststandard"));
  Start();
  ASSERT_TRUE(Main->recovery() != nullptr && Main->recovery()->recording());
  if (std::string(changes) == "1") {
    ChangeEverything();
    Flush();
  }
  ASSERT_EQ(::write(std::atoi(report), "ready\n", 6), 6);
  ::sleep(60);  // a parent that died never leaves it running for long
}

// A first copy running in `dir` (with the changes when `changes`), ready: its process id, or -1.
pid_t StartFirstCopy(const std::string& dir, bool changes) {
  int report[2];
  if (::pipe(report) != 0) return -1;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back(std::string(ChildDirVariable) + "=" + dir);
  env.push_back(std::string(CopyChangesVariable) + "=" + (changes ? "1" : "0"));
  env.push_back(std::string(CopyReportVariable) + "=" + std::to_string(report[1]));
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = "/proc/self/exe", all = "--gtest_also_run_disabled_tests",
              filter = "--gtest_filter=RecoverySaveChild.DISABLED_RunsUntilKilled";
  char* argv[] = {exe.data(), all.data(), filter.data(), nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execve(exe.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(report[1]);
  char ready[6] = {};
  const bool started = child > 0 && ::read(report[0], ready, sizeof ready) == 6;
  ::close(report[0]);
  if (started) return child;
  if (child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  return -1;
}

void KillCopy(pid_t copy) {
  ::kill(copy, SIGKILL);
  while (::waitpid(copy, nullptr, 0) < 0 && errno == EINTR) {
  }
}

TEST_F(RecoverySaveTest, ASecondCopyInTheDirectoryIsReadOnlySoTheFirstCopysChangesAlwaysComeBack) {
  const QString readonlytitle = QStringLiteral(" (read-only)");
  for (const bool firstchanges : {true, false}) {
    SCOPED_TRACE(firstchanges ? "the first copy made changes" : "both started before any change");
    Close();
    for (const QString& name : OtherFiles()) ASSERT_TRUE(QFile::remove(Dir.filePath(name)));
    PutDataFiles(0);
    const pid_t first = StartFirstCopy(QFile::encodeName(Dir.path()).toStdString(), firstchanges);
    ASSERT_GT(first, 0);

    // The second copy is told, shows the data and refuses changes; its quit saves nothing.
    Restart(true);
    ASSERT_EQ(ShownTexts().size(), 1u);
    EXPECT_TRUE(ShownTexts()[0].startsWith(QStringLiteral("Another copy of the program is running"))) <<
        ShownTexts()[0].toStdString();
    EXPECT_TRUE(Main->windowTitle().endsWith(readonlytitle));
    EXPECT_FALSE(Control<QAction>(*Main, "Clearcurrentpestdata1")->isEnabled());
    EXPECT_FALSE(Control<QAction>(*Main, "Recoverdiscarded1")->isEnabled());
    const TShown loaded = Shown();
    EXPECT_THROW(Main->pests->Append(), std::exception);
    EXPECT_THROW(Main->pestlist->Append(), std::exception);
    DialogService().Clear();
    Control<TColorButton>(*Main, "quitbut")->click();
    EXPECT_TRUE(ShownTexts().empty()) << "a read-only copy asked " << ShownTexts()[0].toStdString();
    EXPECT_EQ(Get(QString::fromLatin1(pestsfilename)), InspectionFile(Lines));
    Close();

    // The first copy is killed: its changes come back, and whatever comes next is recorded.
    KillCopy(first);
    Restart(true);
    EXPECT_EQ(Asked(), firstchanges);
    EXPECT_FALSE(Main->windowTitle().endsWith(readonlytitle));
    if (!firstchanges) {
      EXPECT_EQ(Shown(), loaded);
      ChangeEverything();
    }
    const TShown changed = Shown();
    EXPECT_NE(changed, loaded);
    Flush();
    Restart(true);
    EXPECT_TRUE(Asked());
    EXPECT_EQ(Shown(), changed);
  }
}

// ---------------------------------------------------------------- directories that refuse

TEST_F(RecoverySaveTest, ADirectoryThatTakesNoNewFileIsRefusedAtTheStartNotAtTheSave) {
  PutDataFiles(0);
  Put(QString::fromLatin1(probefilename), "1/1/2000\r\n");  // writable, as every file there
  Faults().RefuseNewFilesIn = DirPath();
  Start();
  EXPECT_EQ(ShownTexts(), std::vector<QString>{QString::fromLatin1(probefailedmessage)});
  EXPECT_EQ(Main->recovery(), nullptr);
  // Nothing of it is changed when the program ends.
  DialogService().Enqueue(TDialogAnswer::Yes());
  Control<TColorButton>(*Main, "quitbut")->click();
  EXPECT_EQ(Get(QString::fromLatin1(pestsfilename)), InspectionFile(Lines));
}

TEST_F(RecoverySaveTest, AQuitWithNoWhereTheRecoveryDataCannotBeRemovedLeavesNothingToOffer) {
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "quit with Yes" : "quit with No");
    PutDataFiles(0);
    Restart(true);
    EXPECT_TRUE(ShownTexts().empty());
    ChangeEverything();
    Flush();
    Faults().RefuseRemoving = DirPath() + recoveryfilename;
    Quit(save);
    Faults().RefuseRemoving.clear();
    ASSERT_TRUE(QFile::exists(Dir.filePath(QString::fromLatin1(recoveryfilename))));
    Restart(true);
    EXPECT_TRUE(ShownTexts().empty()) << ShownTexts()[0].toStdString();
  }
}

}  // namespace
