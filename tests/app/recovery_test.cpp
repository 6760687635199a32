// Crash recovery through the main window: changes of all three tables come back after the
// window is destroyed without quitting and the next start is answered Yes; No and every quit
// leave no recovery data; a torn last entry is ignored; unusable recovery data is set aside and
// the user told; and a child process entering records is killed at random moments.
#include "app/ProgramWindows.h"
#include "app/WindowControls.h"

#include "app/ColorButton.h"

#include "app/ostrelpeststandard.h"
#include "app/recovery.h"
#include "app/splashf.h"
#include "platform/rtl/DateUtils.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <ctime>

#include <fcntl.h>
#include <utime.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

class RecoveryTest : public ProgramWindowsTest {
protected:
  void PutDataFiles() {
    Put(QString::fromLatin1(pestsfilename), InspectionFile(Lines));
    Put(QString::fromLatin1(pestlistfilename), PestListFile);
    Put(QString::fromLatin1(ecotypefilename), EcoTypeFile);
  }
  bool JournalExists() const { return QFile::exists(Dir.filePath(QString::fromLatin1(recoveryfilename))); }
  // Every file of the program directory whose name says recovery data.
  QStringList RecoveryFiles() const {
    return QDir(Dir.path()).entryList(QStringList{QStringLiteral("*.rcv")}, QDir::Files, QDir::Name);
  }
  bool Asked() const { return ShownStartingWith(recoverquestion) == 1; }
  // An insert, an edit (a date emptied, a note written) and a delete in the inspections; an
  // insert, an edit and a delete in the pest list; an eco type added.
  void ChangeEverything() {
    TTarnexTable& pests = *Main->pests;
    pests.Append();
    SetFields(pests, {{"trapnum", "7"}, {"area", "Attic"}, {"inspected", "6/2/2003"}, {"common", "Moth"}, {"count", "3"}});
    pests.Post();
    Find(pests, "trapnum", "3");
    pests.Edit();
    SetFields(pests, {{"inspected", ""}, {"notes", "moved, \"new\" trap"}});
    pests.Post();
    Find(pests, "trapnum", "2");
    pests.Delete();
    TTarnexTable& pestlist = *Main->pestlist;
    pestlist.Append();
    SetFields(pestlist, {{"common", "Spider"}, {"latin", "Araneae"}, {"ecotype", "Predator"}, {"notes", "webs"}});
    pestlist.Post();
    Find(pestlist, "common", "Psocid");
    pestlist.Edit();
    SetFields(pestlist, {{"notes", "dry"}});
    pestlist.Post();
    Find(pestlist, "common", "Silverfish");
    pestlist.Delete();
    Ecotypes->ecotypelistbox->Add(QStringLiteral("Beneficial"));
  }
  // What the window shows: the tables in their start-up orders and the eco type list.
  struct TShown {
    std::vector<std::vector<std::string>> Pests, PestList;
    QStringList EcoTypes;
    bool operator==(const TShown&) const = default;
  };
  TShown Shown() const {
    Main->pests->SetIndexName("trapnum");
    Main->pestlist->SetIndexName("common");
    return {Rows(*Main->pests), Rows(*Main->pestlist), Ecotypes->ecotypelistbox->Items()};
  }
  // What the recovery timer does, waiting until the changes are on disk.
  void Flush() {
    Main->recoveryflush();
    std::string error;
    ASSERT_NE(Main->recovery(), nullptr);
    Main->recovery()->sync(error);
  }
  // Starts again with `answer` queued for the recovery question (No: and Yes to discarding the
  // changes for good).
  void Restart(bool answer) {
    Close();
    DialogService().Clear();
    DialogService().Enqueue(answer ? TDialogAnswer::Yes() : TDialogAnswer::No());
    if (!answer) DialogService().Enqueue(TDialogAnswer::Yes());  // discard them for good
    Start();
  }
};

TEST_F(RecoveryTest, AfterACrashYesRestoresEveryChangeAndNoDiscardsThem) {
  PutDataFiles();
  Start();
  const TShown loaded = Shown();
  ChangeEverything();
  Flush();
  const TShown changed = Shown();
  ASSERT_NE(changed, loaded);

  // Destroyed without quitting, as in a crash: the next start offers the changes back.
  Restart(true);
  EXPECT_TRUE(Asked());
  EXPECT_EQ(Shown(), changed);
  EXPECT_EQ(Main->ecotypechoices(), changed.EcoTypes);
  // The data files themselves are untouched until a quit with Yes.
  EXPECT_EQ(Get(QString::fromLatin1(pestsfilename)), InspectionFile(Lines));

  // Recovered changes and the ones made after them survive a second crash together.
  Main->pests->Append();
  SetFields(*Main->pests, {{"trapnum", "8"}});
  Main->pests->Post();
  const TShown more = Shown();
  Restart(true);
  EXPECT_EQ(Shown(), more);

  // No throws them away: the data files as they are, and nothing is offered again.
  Restart(false);
  EXPECT_TRUE(Asked());
  EXPECT_EQ(Shown(), loaded);
  Restart(true);
  EXPECT_FALSE(Asked());
  EXPECT_EQ(Shown(), loaded);
}

TEST_F(RecoveryTest, EveryQuitLeavesNoRecoveryDataAndAStartWithoutOneAsksNothing) {
  for (const bool save : {true, false}) {
    SCOPED_TRACE(save ? "quit with Yes" : "quit with No");
    PutDataFiles();
    Restart(true);
    EXPECT_FALSE(Asked());
    ChangeEverything();
    Flush();
    EXPECT_TRUE(JournalExists());
    DialogService().Enqueue(save ? TDialogAnswer::Yes() : TDialogAnswer::No());
    Control<TColorButton>(*Main, "quitbut")->click();
    EXPECT_EQ(RecoveryFiles(), QStringList());
    Restart(true);
    EXPECT_FALSE(Asked());
  }
}

TEST_F(RecoveryTest, AQuitWhoseSaveFailsHalfwayLeavesEverythingRecoverable) {
  Put(QString::fromLatin1(pestsfilename), InspectionFile(Lines));
  Put(QString::fromLatin1(pestlistfilename), PestListFile);
  // The eco type file cannot be written: the inspection and pest list files are, then the quit stops.
  ASSERT_TRUE(QDir(Dir.path()).mkdir(QString::fromLatin1(ecotypefilename)));
  Start();
  ChangeEverything();
  Flush();
  const TShown changed = Shown();
  DialogService().Clear();
  DialogService().Enqueue(TDialogAnswer::Yes());
  Control<TColorButton>(*Main, "quitbut")->click();
  ASSERT_EQ(DialogService().Shown().back().Kind, TDialogKind::Error);
  ASSERT_NE(Get(QString::fromLatin1(pestsfilename)), InspectionFile(Lines));

  // A crash now: the two files written hold their changes, the eco type list's come back.
  Restart(true);
  EXPECT_TRUE(Asked());
  EXPECT_EQ(RecoveryFiles(), QStringList{QString::fromLatin1(recoveryfilename)});
  EXPECT_EQ(Shown(), changed);
}

TEST_F(RecoveryTest, ATornLastEntryIsIgnored) {
  PutDataFiles();
  Start();
  Main->pests->Append();
  SetFields(*Main->pests, {{"trapnum", "kept"}});
  Main->pests->Post();
  Flush();
  const qint64 whole = QFileInfo(Dir.filePath(QString::fromLatin1(recoveryfilename))).size();
  Main->pests->Append();
  SetFields(*Main->pests, {{"trapnum", "torn"}});
  Main->pests->Post();
  Flush();
  Close();
  QFile journal(Dir.filePath(QString::fromLatin1(recoveryfilename)));
  ASSERT_TRUE(journal.resize(whole + (journal.size() - whole) / 2));

  Restart(true);
  EXPECT_TRUE(Asked());
  const std::vector<std::string> traps = Column("trapnum");
  EXPECT_EQ(std::count(traps.begin(), traps.end(), "kept"), 1);
  EXPECT_EQ(std::count(traps.begin(), traps.end(), "torn"), 0);
  EXPECT_EQ(traps.size(), Lines.size() + 1);
}

TEST_F(RecoveryTest, UnusableRecoveryDataIsSetAsideAndTheUserTold) {
  const QString journalname = QString::fromLatin1(recoveryfilename);
  const std::string dir = QFile::encodeName(Dir.path()).toStdString() + "/";
  // Writes the journal's changes again over the data files as they now are.
  const auto restamp = [&] {
    const TRecoveryLog log = TRecoveryJournal::read(dir + recoveryfilename);
    ASSERT_EQ(log.State, TRecoveryLog::TState::Readable);
    QFile::remove(Dir.filePath(journalname));
    TRecoveryJournal rewritten(dir);
    rewritten.restart(TDataFilesStamp::Of(dir));
    for (const TRecoveryEntry& e : log.Entries) {
      if (e.Op == TRecoveryOp::EcoTypes) {
        rewritten.appendecotypes(e.EcoTypes);
      } else {
        rewritten.append(e.Op, e.Table, e.Old, e.New);
      }
    }
    std::string error;
    ASSERT_TRUE(rewritten.flush(error)) << error;
  };
  struct TCase {
    const char* Name;
    std::function<void()> Spoil;  // what befalls the recovery data or the data files after the crash
    const char* Told = "";        // what the message says was not brought back; empty: no message
  };
  const char* const everything = "\rinspections: 1 added, 1 changed, 1 deleted\rpest list: 3 changes\reco types: 1 change.";
  const std::vector<TCase> cases = {
      {"a change in the middle damaged",
       [&] {
         QFile f(Dir.filePath(journalname));
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         QByteArray bytes = f.readAll();
         const qsizetype at = bytes.indexOf("moved, ");
         ASSERT_GT(at, 0);
         bytes[at] = 'M';
         f.seek(0);
         f.write(bytes);
       },
       "because an entry in the middle of it is damaged: at least 1 change\rinspections: 1 added.\r"},
      {"data files saved after it", [&] { Put(QString::fromLatin1(pestsfilename), InspectionFile({Lines[0]})); },
       everything},
      {"a change the data files cannot take",
       [&] {
         // The record the journal deletes is gone from the inspection file.
         Put(QString::fromLatin1(pestsfilename), InspectionFile({Lines[0], Lines[2], Lines[3]}));
         restamp();
       },
       everything},
      {"not recovery data", [&] { Put(journalname, InspectionFile(Lines)); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const QString& old : RecoveryFiles()) QFile::remove(Dir.filePath(old));
    PutDataFiles();
    Restart(true);
    ChangeEverything();
    Flush();
    Close();
    c.Spoil();
    const std::string before = Get(journalname);
    const std::string inspections = Get(QString::fromLatin1(pestsfilename));

    Restart(true);
    EXPECT_FALSE(Asked());
    // Set aside under a new name with its bytes unchanged, and the user told where.
    ASSERT_EQ(RecoveryFiles(), QStringList{QStringLiteral("ostrelpests-setaside-1.rcv")});
    EXPECT_EQ(Get(QStringLiteral("ostrelpests-setaside-1.rcv")), before);
    // Told what could not be brought back and where it is, unless nothing of this program's was lost.
    const std::vector<QString> shown = ShownTexts();
    if (*c.Told == '\0') {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_TRUE(shown[0].startsWith(QStringLiteral("The changes of the last run could not be brought back")));
      EXPECT_TRUE(shown[0].contains(QString::fromLatin1(c.Told))) << shown[0].toStdString();
      EXPECT_TRUE(shown[0].contains(QStringLiteral("\"ostrelpests-setaside-1.rcv\""))) << shown[0].toStdString();
    }
    // Nothing of it was applied: the tables hold the data files.
    const std::vector<std::string> traps = Column("trapnum");
    EXPECT_EQ(std::count(traps.begin(), traps.end(), "7"), 0);
    EXPECT_EQ(static_cast<std::ptrdiff_t>(traps.size()),
              std::count(inspections.begin(), inspections.end(), '\n') - 1);
    EXPECT_EQ(Get(QString::fromLatin1(pestsfilename)), inspections);
    EXPECT_EQ(Ecotypes->ecotypelistbox->Items(), (QStringList{"Indicator", "Pest"}));
  }
}

TEST_F(RecoveryTest, EmptyingTheInspectionsIsRecoveredWithWhatFollowed) {
  PutDataFiles();
  Start();
  DialogService().Enqueue(TDialogAnswer::Yes());
  Control<QAction>(*Main, "Clearcurrentpestdata1")->trigger();
  Main->pests->Append();
  SetFields(*Main->pests, {{"trapnum", "after"}});
  Main->pests->Post();
  Flush();
  Restart(true);
  EXPECT_TRUE(Asked());
  EXPECT_EQ(Column("trapnum"), std::vector<std::string>{"after"});
}

TEST_F(RecoveryTest, AFailedWriteProbeLeavesRecoveryOffAndItsDataAlone) {
  PutDataFiles();
  Start();
  ChangeEverything();
  Flush();
  Close();
  const std::string journal = Get(QString::fromLatin1(recoveryfilename));
  ASSERT_TRUE(QFile::remove(Dir.filePath(QString::fromLatin1(probefilename))));
  ASSERT_TRUE(QDir(Dir.path()).mkdir(QString::fromLatin1(probefilename)));
  Restart(true);
  EXPECT_EQ(ShownTexts(), std::vector<QString>{QString::fromLatin1(probefailedmessage)});
  EXPECT_EQ(Main->recovery(), nullptr);
  EXPECT_EQ(Get(QString::fromLatin1(recoveryfilename)), journal);
}

TEST_F(RecoveryTest, AJournalThatCannotBeWrittenIsToldOnceAndCatchesUpLater) {
  PutDataFiles();
  // Something in the journal's place: every write fails until it goes.
  ASSERT_TRUE(QDir(Dir.path()).mkdir(QString::fromLatin1(recoveryfilename)));
  Start();
  DialogService().Clear();
  ChangeEverything();
  const TShown changed = Shown();
  Main->recoveryflush();
  Main->recoveryflush();
  const std::vector<QString> shown = ShownTexts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].startsWith(QStringLiteral("The recovery data cannot be written"))) << shown[0].toStdString();
  ASSERT_TRUE(QDir(Dir.path()).rmdir(QString::fromLatin1(recoveryfilename)));
  Flush();
  EXPECT_EQ(ShownTexts().size(), 1u);
  Restart(true);
  EXPECT_TRUE(Asked());
  EXPECT_EQ(Shown(), changed);
}

TEST_F(RecoveryTest, ASecondProgramInTheDirectoryRecordsNothingAndSaysSo) {
  PutDataFiles();
  Start();
  ChangeEverything();
  Flush();
  const TShown changed = Shown();
  TRecovery second(QFile::encodeName(Dir.path()).toStdString() + "/", *Main->pests, *Main->pestlist);
  EXPECT_EQ(second.start(), TRecoveryFound::Busy);
  EXPECT_TRUE(second.message().find("Another copy of the program") == 0) << second.message();
  second.watch({});
  EXPECT_FALSE(second.recording());
  // The first program's recovery data is whole and goes on.
  Main->pests->Append();
  SetFields(*Main->pests, {{"trapnum", "9"}});
  Main->pests->Post();
  Flush();
  const TShown more = Shown();
  ASSERT_NE(more, changed);
  Restart(true);
  EXPECT_EQ(Shown(), more);
}

// The question's record among the dialogs shown, or nullptr.
const TDialogRecord* Shownrecord(const QString& opening) {
  for (const TDialogRecord& r : DialogService().Shown())
    if (r.Text.startsWith(opening)) return &r;
  return nullptr;
}

TEST_F(RecoveryTest, TheQuestionSaysWhatWouldComeBackAndADeclinedCopyComesBackFromTheFileMenu) {
  const QString savedtitle = Application->Title();
  Application->SetTitle(QString::fromLatin1(programtitle));
  PutDataFiles();
  Start();
  const TShown loaded = Shown();
  const QString title = Main->windowTitle();
  ChangeEverything();
  Flush();
  Main->pests->Append();
  SetFields(*Main->pests, {{"trapnum", "8"}});
  Main->pests->Post();
  Flush();
  const TShown changed = Shown();
  Close();
  // The journal's time marks made known: one at 9:02, the last at 9:41.
  const std::string dir = QFile::encodeName(Dir.path()).toStdString() + "/";
  TRecoveryLog log = TRecoveryJournal::read(dir + recoveryfilename);
  ASSERT_EQ(log.State, TRecoveryLog::TState::Readable);
  std::vector<double*> marks;
  for (TRecoveryEntry& e : log.Entries)
    if (e.Op == TRecoveryOp::Time) marks.push_back(&e.When);
  ASSERT_EQ(marks.size(), 2u);
  *marks[0] = EncodeDate(2026, 12, 13) + EncodeTime(9, 2, 30, 0);
  *marks[1] = EncodeDate(2026, 12, 13) + EncodeTime(9, 41, 0, 0);
  ASSERT_TRUE(QFile::remove(Dir.filePath(QString::fromLatin1(recoveryfilename))));
  ASSERT_TRUE(TRecoveryJournal::writecopy(dir + recoveryfilename, log.Stamp, log.Entries));

  // Asked under the program's name with Recover the default; declining asks once more, with No
  // the default.
  Restart(false);
  const QString question = QString::fromLatin1(recoverquestion) +
                           " 8 changes made on 12/13/2026 between 9:02 and 9:41\r"
                           "inspections: 2 added, 1 changed, 1 deleted\rpest list: 3 changes\reco types: 1 change\r"
                           "Recover them?";
  const TDialogRecord* asked = Shownrecord(QString::fromLatin1(recoverquestion));
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->Text, question);
  EXPECT_EQ(asked->Caption, QString::fromLatin1(programtitle));
  EXPECT_FALSE(asked->NoDefault);
  const TDialogRecord* discard = Shownrecord(QString::fromLatin1(discardquestion));
  ASSERT_NE(discard, nullptr);
  EXPECT_EQ(discard->Text, QString::fromLatin1(discardquestion));
  EXPECT_TRUE(discard->NoDefault);
  EXPECT_EQ(Shown(), loaded);
  EXPECT_EQ(Main->windowTitle(), title);
  EXPECT_EQ(RecoveryFiles().filter(QStringLiteral("discarded")), QStringList{QStringLiteral("ostrelpests-discarded-1.rcv")});

  // A start after that asks nothing; the File menu brings the discarded changes back, as
  // changes of this run: a crash after that offers them again, and the title says they are
  // not saved until a save.
  Restart(true);
  EXPECT_TRUE(ShownTexts().empty());
  DialogService().Enqueue(TDialogAnswer::Yes());
  Control<QAction>(*Main, "Recoverdiscarded1")->trigger();
  ASSERT_EQ(ShownTexts().size(), 1u);
  EXPECT_EQ(ShownTexts()[0], QStringLiteral("Changes kept from an earlier run: 8 changes made on 12/13/2026 "
                                            "between 9:02 and 9:41\rinspections: 2 added, 1 changed, 1 deleted\r"
                                            "pest list: 3 changes\reco types: 1 change\rRecover them?"));
  EXPECT_EQ(Shown(), changed);
  EXPECT_EQ(Main->windowTitle(), title + QString::fromLatin1(recoveredtitle));
  Flush();
  EXPECT_EQ(RecoveryFiles(), QStringList{QString::fromLatin1(recoveryfilename)});
  Restart(true);
  EXPECT_TRUE(Asked());
  EXPECT_EQ(Shown(), changed);
  EXPECT_EQ(Main->windowTitle(), title + QString::fromLatin1(recoveredtitle));
  DialogService().Enqueue(TDialogAnswer::Yes());
  Control<TColorButton>(*Main, "quitbut")->click();
  EXPECT_EQ(Main->windowTitle(), title);
  DialogService().Clear();
  Control<QAction>(*Main, "Recoverdiscarded1")->trigger();
  EXPECT_EQ(ShownTexts(), std::vector<QString>{QStringLiteral("There are no discarded changes to recover.")});
  Application->SetTitle(savedtitle);
}

TEST_F(RecoveryTest, ASetAsideJournalBringsBackFromTheFileMenuWhatStillFits) {
  PutDataFiles();
  Start();
  ChangeEverything();
  Flush();
  Close();
  // Saved elsewhere after the crash: trap 1 alone, so the edit of trap 3 and the delete of
  // trap 2 no longer fit.
  Put(QString::fromLatin1(pestsfilename), InspectionFile({Lines[0]}));
  Restart(true);
  ASSERT_EQ(RecoveryFiles(), QStringList{QStringLiteral("ostrelpests-setaside-1.rcv")});
  DialogService().Clear();
  DialogService().Enqueue(TDialogAnswer::Yes());
  Control<QAction>(*Main, "Recoverdiscarded1")->trigger();
  ASSERT_EQ(ShownTexts().size(), 1u);
  EXPECT_TRUE(ShownTexts()[0].contains(QStringLiteral("\rinspections: 1 added\rpest list: 3 changes\reco types: 1 change\r"
                                                      "2 of them change records that have changed since and would "
                                                      "be left out.\rRecover them?")))
      << ShownTexts()[0].toStdString();
  EXPECT_EQ(Column("trapnum"), (std::vector<std::string>{"1", "7"}));
  EXPECT_EQ(Ecotypes->ecotypelistbox->Items(), (QStringList{"Beneficial", "Indicator", "Pest"}));
  EXPECT_EQ(RecoveryFiles().filter(QStringLiteral("setaside")), QStringList());
}

TEST_F(RecoveryTest, DiscardedCopiesAndSetAsideJournalsAreKeptForAWeek) {
  PutDataFiles();
  const auto age = [&](const char* name, int days) {
    Put(QString::fromLatin1(name), "kept from an earlier run\r\n");
    const std::string path = QFile::encodeName(Dir.filePath(QString::fromLatin1(name))).toStdString();
    const time_t when = std::time(nullptr) - static_cast<time_t>(days) * 24 * 60 * 60 - 60;
    const struct utimbuf times{when, when};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
  };
  age("ostrelpests-discarded-1.rcv", 8);
  age("ostrelpests-discarded-2.rcv", 6);
  age("ostrelpests-setaside-1.rcv", 8);
  age("ostrelpests-setaside-2.rcv", 1);
  // A journal last written long ago, set aside at this start: its week starts now.
  age(recoveryfilename, 10);
  Restart(true);
  const QStringList kept = {QStringLiteral("ostrelpests-discarded-2.rcv"), QStringLiteral("ostrelpests-setaside-1.rcv"),
                            QStringLiteral("ostrelpests-setaside-2.rcv")};
  EXPECT_EQ(RecoveryFiles(), kept);
  EXPECT_EQ(Get(QStringLiteral("ostrelpests-setaside-1.rcv")), "kept from an earlier run\r\n");
  Restart(true);
  EXPECT_EQ(RecoveryFiles(), kept);
}

TEST_F(RecoveryTest, TheQuestionComesAfterTheOpeningScreenHasClosed) {
  PutDataFiles();
  Start();
  ChangeEverything();
  Flush();
  Close();
  DialogService().Clear();
  DialogService().Enqueue(TDialogAnswer::Yes());
  // The opening screen as the program shows it at start, noting how many dialogs came before
  // it went.
  Tsplash opening;
  opening.AfterConstruction();
  opening.show();
  std::size_t shownbefore = 99;
  struct THideWatch : QObject {
    std::size_t* Count;
    explicit THideWatch(std::size_t* count) : Count(count) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Hide) *Count = DialogService().Shown().size();
      return false;
    }
  } watch(&shownbefore);
  opening.installEventFilter(&watch);
  Start();
  opening.removeEventFilter(&watch);
  EXPECT_TRUE(Asked());
  EXPECT_FALSE(opening.isVisible());
  EXPECT_EQ(shownbefore, 0u);
}

// ---------------------------------------------------------------- killed at random moments

// The environment of the child that enters records: its program directory, the descriptor it
// reports each posted record on, and the round (the prefix of its trap numbers).
constexpr const char* ChildDirVariable = "OSTREL_RECOVERY_CHILD_DIR";
constexpr const char* ChildReportVariable = "OSTREL_RECOVERY_CHILD_REPORT";
constexpr const char* ChildRoundVariable = "OSTREL_RECOVERY_CHILD_ROUND";
// Rounds of the kill test; OSTREL_RECOVERY_KILL_ROUNDS asks for more.
constexpr int DefaultKillRounds = 4;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Not a test of its own: the child of the kill test, run by it in a process of its own. It
// starts the program in the directory it is given (answering Yes to recovery) and appends an
// inspection every few milliseconds, reporting each one once it is posted, until it is killed.
using RecoveryChild = ProgramWindowsTest;
TEST_F(RecoveryChild, DISABLED_EntersRecordsUntilKilled) {
  const char* dir = std::getenv(ChildDirVariable);
  const char* report = std::getenv(ChildReportVariable);
  const char* round = std::getenv(ChildRoundVariable);
  ASSERT_TRUE(dir != nullptr && report != nullptr && round != nullptr);
  const int out = std::atoi(report);
  Application->SetExeName(QString::fromLocal8Bit(dir) + QStringLiteral("/ostrelpeststandard"));
  DialogService().Enqueue(TDialogAnswer::Yes());
  Start();
  ASSERT_TRUE(Main->recovery() != nullptr && Main->recovery()->recording());

  QEventLoop loop;
  QTimer entry;
  entry.setInterval(5);
  int seq = 0;
  QObject::connect(&entry, &QTimer::timeout, [&] {
    const std::string trap = std::string(round) + "-" + std::to_string(seq++);
    Main->pests->Append();
    Main->pests->FieldByName("trapnum").SetAsString(trap);
    Main->pests->Post();
    const std::string line = trap + " " + std::to_string(NowNs()) + "\n";
    if (::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) loop.quit();
  });
  entry.start();
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);  // a parent that died never leaves it running
  loop.exec();
}

// A child entering records, killed with SIGKILL a random 2.2 to 3.2 seconds after its first
// record; returns each reported record's trap number with the time it was posted.
struct TChildRun {
  std::vector<std::pair<std::string, int64_t>> Posted;
  int64_t KilledAt = 0;
  std::string Failure;  // why the run did not go as planned; empty when it did
};

TChildRun RunAndKillChild(const std::string& dir, int round, int killafterms) {
  TChildRun run;
  int report[2];
  if (::pipe(report) != 0) {
    run.Failure = "no pipe";
    return run;
  }
  ::fcntl(report[0], F_SETFD, FD_CLOEXEC);
  // Everything the child needs is made before fork: after it only exec-safe calls.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back(std::string(ChildDirVariable) + "=" + dir);
  env.push_back(std::string(ChildReportVariable) + "=" + std::to_string(report[1]));
  env.push_back(std::string(ChildRoundVariable) + "=" + std::to_string(round));
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = "/proc/self/exe", all = "--gtest_also_run_disabled_tests",
              filter = "--gtest_filter=RecoveryChild.DISABLED_EntersRecordsUntilKilled";
  char* argv[] = {exe.data(), all.data(), filter.data(), nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execve(exe.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(report[1]);
  std::string pending;
  int64_t deadline = NowNs() + 30'000'000'000;  // until the first record: the child's start
  bool started = false;
  const auto take = [&](bool block) {
    pollfd p{report[0], POLLIN, 0};
    if (::poll(&p, 1, block ? 10 : 0) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::read(report[0], chunk, sizeof chunk);
    if (n <= 0) return false;
    pending.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      std::istringstream line(pending.substr(0, end));
      std::string trap;
      int64_t at = 0;
      line >> trap >> at;
      run.Posted.emplace_back(trap, at);
      if (!started) {
        started = true;
        deadline = at + int64_t{killafterms} * 1'000'000;
      }
    }
    return true;
  };
  while (NowNs() < deadline) {
    if (!take(true) && ::waitpid(child, nullptr, WNOHANG) == child) {
      run.Failure = "the child ended by itself";
      ::close(report[0]);
      return run;
    }
  }
  ::kill(child, SIGKILL);
  run.KilledAt = NowNs();
  while (take(true)) {
  }
  ::waitpid(child, nullptr, 0);
  ::close(report[0]);
  if (!started) run.Failure = "the child posted nothing";
  return run;
}

TEST_F(RecoveryTest, KilledAtRandomMomentsEveryRecordPostedTwoSecondsBeforeComesBack) {
  const char* asked = std::getenv("OSTREL_RECOVERY_KILL_ROUNDS");
  const int rounds = asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : DefaultKillRounds;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> killafter(2200, 3200);
  const std::string dir = QFile::encodeName(Dir.path()).toStdString();

  std::map<std::string, int64_t> mustsurvive;  // trap number -> post time, posted 2 s before a kill
  std::set<std::string> reported;              // every record a child reported posted
  int64_t lost = 0;
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const TChildRun run = RunAndKillChild(dir, round, killafter(random));
    ASSERT_EQ(run.Failure, "");
    for (const auto& [trap, at] : run.Posted) {
      reported.insert(trap);
      if (at < run.KilledAt - 2'000'000'000) mustsurvive.emplace(trap, at);
    }
    // One record may have been posted and not yet reported when the kill came.
    reported.insert(std::to_string(round) + "-" + std::to_string(run.Posted.size()));

    Restart(true);
    const std::vector<std::string> traps = Column("trapnum");
    const std::set<std::string> present(traps.begin(), traps.end());
    EXPECT_EQ(present.size(), traps.size()) << "a record came back twice";
    for (const auto& [trap, at] : mustsurvive) lost += present.count(trap) == 0 ? 1 : 0;
    EXPECT_EQ(lost, 0);
    for (const std::string& trap : present) EXPECT_EQ(reported.count(trap), 1u) << trap << " was never posted";
    Close();  // without quitting: the next child goes on from the same recovery data
  }
  EXPECT_GT(mustsurvive.size(), 0u);
}

}  // namespace
