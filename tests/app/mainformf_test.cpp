// The main window: caption and version, the write probe, quit and the close box, the start-up
// work of the first activation, menu items and buttons reaching their handlers, the windows it
// opens, and its controls, texts, colours and layout.
#include "app/ColorButton.h"
#include "app/ecotypeeditf.h"
#include "app/helpf.h"
#include "app/mainformf.h"
#include "app/pestlisteditf.h"
#include "app/splashf.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/DBControls.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/QtPrinters.h"
#include "app/WindowControls.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The caption the window has before the program's version is added; the version text follows its
// trailing space.
const QString DesignCaption = QStringLiteral("DOVORUR Dizu Rividuri - Pre-Release Version ");
// The confirmation asked once on every way of quitting.
const QString SaveQuestion = QStringLiteral("Save all changes ?");
// The message lines are separated by a bare carriage return.
const QString ProbeMessage = QStringLiteral(
    "UNABLE TO CONTINUE - the program must be run from a writeable directory.\r"
    "Please check with your systems admistrator.");

// Records every handler reached from a menu item, a button or a column title; runs none of them.
class Trecordingmainform : public Tmainform {
public:
  // Handler names in the order they were reached.
  std::vector<std::string> Calls;
  // The last sender passed to quickreportbutClick; nullptr when it was not reached.
  QObject* Sender = nullptr;
  void quitbutClick() override { Calls.push_back("quitbutClick"); }
  void addbutClick() override { Calls.push_back("addbutClick"); }
  void quickreportbutClick(QObject* sender) override {
    Calls.push_back("quickreportbutClick");
    Sender = sender;
  }
  // The base handler runs too, so the test sees that the menu's Quick Report goes on to
  // quickreportbutClick, passing along the button as sender.
  void quickreportClick() override {
    Calls.push_back("quickreportClick");
    Tmainform::quickreportClick();
  }
  void quickgraphClick() override {
    Calls.push_back("quickgraphClick");
    Tmainform::quickgraphClick();
  }
  void ColorButton1Click() override { Calls.push_back("ColorButton1Click"); }
  void datefilterbutClick() override { Calls.push_back("datefilterbutClick"); }
  void sortby1Change() override { Calls.push_back("sortby1Change"); }
  void dbgridTitleButtonClick(const QString& f) override { Calls.push_back("dbgridTitleButtonClick " + f.toStdString()); }
  void ExporttoCommaSeparatedFile1Click() override { Calls.push_back("ExporttoCommaSeparatedFile1Click"); }
  void Recoverdiscarded1Click() override { Calls.push_back("Recoverdiscarded1Click"); }
  void ImportfromCSF1Click() override { Calls.push_back("ImportfromCSF1Click"); }
  void RemoveItem1Click() override { Calls.push_back("RemoveItem1Click"); }
  void HowmanyrecordsdoIhave1Click() override { Calls.push_back("HowmanyrecordsdoIhave1Click"); }
  void EditpestECOTYPElist1Click() override { Calls.push_back("EditpestECOTYPElist1Click"); }
  void LoadSamplePestData1Click() override { Calls.push_back("LoadSamplePestData1Click"); }
  void Clearcurrentpestdata1Click() override { Calls.push_back("Clearcurrentpestdata1Click"); }
  void Howtousethisprogram1Click() override { Calls.push_back("Howtousethisprogram1Click"); }
  void OpeningScreen1Click() override { Calls.push_back("OpeningScreen1Click"); }
};

// Counts the routines of creation, start-up and saving and runs them; saving can be made to fail.
class Tobservedmainform : public Tmainform {
public:
  // How often the table set-up, the start-up work and saving ran.
  int Setups = 0, Startups = 0, Saves = 0;
  bool FailSave = false;
  // When set, the start-up work calls FormActivate from inside itself, to check that the start-up
  // work is not started a second time.
  bool ReactivateDuringStartup = false;
  // Records whether the grid was enabled when the start-up work began; it starts true, so false
  // can only come from the start-up work having run with the grid disabled.
  bool GridEnabledDuringStartup = true;
  void setuptables() override {
    ++Setups;
    Tmainform::setuptables();
  }
  void dostartupstuff() override {
    ++Startups;
    GridEnabledDuringStartup = Control<TwwDBGrid>(*this, "dbgrid")->isEnabled();
    if (ReactivateDuringStartup) FormActivate();
    Tmainform::dostartupstuff();
  }
  void saveworkingdata() override {
    ++Saves;
    // The save is counted before it fails, and the exception's message is what the error dialog is
    // expected to show.
    if (FailSave) throw Exception("Cannot create file");
    Tmainform::saveworkingdata();
  }
};

class MainformTest : public ::testing::Test {
protected:
  // m/d/y dates come from the EnUS format settings. firsttime is set back to true so that every
  // window starts with its first activation. The program file placed by default has no version
  // block.
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    RunningProgram = Application->ExeName();
    FormatSettings() = TFormatSettings::EnUS();
    firsttime = true;
    DialogService().Clear();
    PlaceProgram(false);
  }
  void TearDown() override {
    // The real program name is restored so that later tests do not read the placed file.
    Application->SetExeName(RunningProgram);
    DialogService().Clear();
  }

  // Puts the program file into the test directory: a copy of the running program (with its
  // version block) or a small file without one.
  void PlaceProgram(bool withVersion) {
    const QString path = Dir.filePath(QStringLiteral("ostrelpeststandard"));
    // QFile::copy does not overwrite an existing file, so the earlier copy is removed first.
    QFile::remove(path);
    if (withVersion) {
      ASSERT_TRUE(QFile::copy(RunningProgram, path));
    } else {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      // A short script has no version block to read.
      f.write("#!/bin/sh\n");
    }
    // The window takes its program directory and version from this name.
    Application->SetExeName(path);
  }

  QStringList Files() const {
    // Sorted names of the files and folders in the test directory, so two listings can be compared
    // before and after quitting.
    return QDir(Dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  }
  QByteArray Probe() const {
    QFile f(Dir.filePath(QStringLiteral("ostrelpests.tst")));
    // Empty when the probe cannot be opened.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  std::vector<QString> ShownTexts() const {
    std::vector<QString> texts;
    for (const TDialogRecord& r : DialogService().Shown()) texts.push_back(r.Text);
    return texts;
  }

  QTemporaryDir Dir;
  QString RunningProgram;
};

void Activate(QWidget& w) {
  w.show();
  w.activateWindow();
  // A failed wait ends only this helper, not the test that called it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

// ---------------------------------------------------------------- creation

TEST_F(MainformTest, CaptionEndsInTheProgramFilesVersion) {
  struct TCase {
    const char* Name;
    bool ProgramHasVersion;
    QString Expected;
  };
  const std::vector<TCase> cases = {
      {"embedded version", true, DesignCaption + QStringLiteral(OSTREL_EXPECTED_FILE_VERSION)},
      {"program without version texts", false, DesignCaption},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    PlaceProgram(c.ProgramHasVersion);
    Tmainform w;
    // Construction alone does not add the version; AfterConstruction does.
    EXPECT_EQ(w.windowTitle(), DesignCaption);
    w.AfterConstruction();
    // Without a version block the caption stays the design caption unchanged.
    EXPECT_EQ(w.windowTitle(), c.Expected);
  }
}

TEST_F(MainformTest, CreationSetsProgramDirYearWindowAndWritesTodayIntoTheProbe) {
  struct TCase {
    const char* Name;
    QByteArray Before;  // probe file content before the start; empty = no file
  };
  // The second case checks that the probe is rewritten and not appended to.
  const std::vector<TCase> cases = {{"first start", QByteArray()}, {"probe of an earlier day", "1/1/1999\r\nmore\r\n"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(Dir.filePath(QStringLiteral("ostrelpests.tst")));
    if (!c.Before.isEmpty()) {
      QFile f(Dir.filePath(QStringLiteral("ostrelpests.tst")));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.Before);
    }
    // Zeroed first, so the 50 checked below must come from the window's creation.
    FormatSettings().TwoDigitYearCenturyWindow = 0;
    Tobservedmainform w;
    w.AfterConstruction();
    // The program directory is the placed program's folder with a trailing slash.
    EXPECT_EQ(QString::fromStdString(programdir), Dir.path() + QLatin1Char('/'));
    EXPECT_EQ(FormatSettings().TwoDigitYearCenturyWindow, 50);
    // Only today's date and CRLF remain in the probe; the old lines are gone.
    EXPECT_EQ(Probe(), QByteArray::fromStdString(DateToStr(Date()) + "\r\n"));
    EXPECT_EQ(w.Setups, 1);
    EXPECT_TRUE(DialogService().Shown().empty());
  }
}

TEST_F(MainformTest, UnwritableDirectoryShowsTheMessageAndSkipsTablesAndCaption) {
  PlaceProgram(true);
  // A directory in the probe file's place makes the probe fail, whoever runs the test.
  ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("ostrelpests.tst")));
  Tobservedmainform w;
  w.AfterConstruction();
  EXPECT_EQ(ShownTexts(), std::vector<QString>{ProbeMessage});
  // The probe failure is shown as information, not as an error.
  EXPECT_EQ(DialogService().Shown()[0].Kind, TDialogKind::Information);
  // The tables are not set up and the version is not added after a failed probe.
  EXPECT_EQ(w.Setups, 0);
  EXPECT_EQ(w.windowTitle(), DesignCaption);
  w.show();
  // The window can still be shown.
  EXPECT_TRUE(w.isVisible());
  w.hide();
}

TEST_F(MainformTest, AfterAFailedProbeTheWindowOpensOnceAndQuitLeavesTheFilesAlone) {
  ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("ostrelpests.tst")));
  const QByteArray records = "trapnum,area,location,inspected,common,latin,count,lifestage,ecotype,notes\r\n"
                             "1,Store,Shelf,4/1/2002,Spider,Araneae,1,Adult,Predator,\r\n";
  {
    QFile f(Dir.filePath(QStringLiteral("ostrelpests.csv")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(records);
  }
  Tobservedmainform w;
  w.AfterConstruction();
  Activate(w);
  // Only the probe's message: the start-up work on the tables that were never set up shows
  // nothing, and going away and coming back does not start it again.
  TForm other;
  // Switching to another window and back would run the start-up work again if firsttime were still
  // set.
  Activate(other);
  Activate(w);
  EXPECT_EQ(w.Startups, 1);
  EXPECT_FALSE(firsttime);
  EXPECT_EQ(ShownTexts(), std::vector<QString>{ProbeMessage});
  // The eco type list still gets its five entries even though the tables were never set up.
  EXPECT_EQ(Control<QComboBox>(w, "eecotype")->count(), 5);
  EXPECT_TRUE(Control<TwwDBGrid>(w, "dbgrid")->isEnabled());
  EXPECT_TRUE(Control<TColorButton>(w, "addbut")->hasFocus());
  // The start date of the filter stays empty, which pickerdate reads as 0.
  EXPECT_EQ(Tmainform::pickerdate(Control<QDateEdit>(w, "egstart")), 0);
  other.hide();
  // Yes to the question closes the window and leaves the records of the file as they were.
  DialogService().Enqueue(TDialogAnswer::Yes());
  Control<TColorButton>(w, "quitbut")->click();
  EXPECT_FALSE(w.isVisible());
  // The save runs once, yet the records file keeps its bytes and no eco type file appears.
  EXPECT_EQ(w.Saves, 1);
  QFile f(Dir.filePath(QStringLiteral("ostrelpests.csv")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), records);
  EXPECT_FALSE(QFile::exists(Dir.filePath(QStringLiteral("ostrelecotype.csv"))));
  // The save question is the only dialog that follows the probe message.
  EXPECT_EQ(ShownTexts(), (std::vector<QString>{ProbeMessage, SaveQuestion}));
}

// ---------------------------------------------------------------- activation

TEST_F(MainformTest, FirstActivationRunsTheStartupWorkOnceThenFocusesAddItem) {
  struct TCase {
    const char* Name;
    bool Reactivate;  // the start-up work itself leads to another activation
  };
  for (const TCase& c : {TCase{"plain", false}, TCase{"activation during the start-up work", true}}) {
    SCOPED_TRACE(c.Name);
    // Reset for each case, since the window of the previous case cleared it.
    firsttime = true;
    Tobservedmainform w;
    w.ReactivateDuringStartup = c.Reactivate;
    w.AfterConstruction();
    Activate(w);
    EXPECT_EQ(w.Startups, 1);
    // The grid is disabled while the start-up work runs and enabled again after it.
    EXPECT_FALSE(w.GridEnabledDuringStartup);
    EXPECT_FALSE(firsttime);
    EXPECT_TRUE(Control<TColorButton>(w, "addbut")->hasFocus());
    EXPECT_TRUE(Control<TwwDBGrid>(w, "dbgrid")->isEnabled());

    // Another window takes the focus; coming back runs the activation again, not the start-up.
    TForm other;
    Activate(other);
    // Focus is moved away inside the main window, so the check below shows that activation itself
    // puts it back on Add Item.
    Control<QDateEdit>(w, "egstart")->setFocus();
    Activate(w);
    // The second activation does not repeat the start-up work.
    EXPECT_EQ(w.Startups, 1);
    EXPECT_TRUE(Control<TColorButton>(w, "addbut")->hasFocus());
    other.hide();
    w.hide();
  }
}

TEST_F(MainformTest, StartupWorkGivesTheColourButtonsTheStartupColour) {
  Tmainform w;
  w.AfterConstruction();
  // Before activation the date filter button has its own colours.
  EXPECT_EQ(Control<TColorButton>(w, "datefilterbut")->BackColor(), QColor(0xFF, 0xFF, 0x80));
  EXPECT_EQ(Control<TColorButton>(w, "datefilterbut")->HoverColor(), QColor(0xFC, 0xFF, 0xD2));
  Activate(w);
  const auto buttons = w.findChildren<TColorButton*>();
  // The start-up work recolours every colour button in the window, and six are expected.
  ASSERT_EQ(buttons.size(), 6);
  for (TColorButton* b : buttons) {
    SCOPED_TRACE(b->objectName().toStdString());
    EXPECT_EQ(b->BackColor(), QColor(0xE4, 0xE6, 0xAE));
  }
  // The hover colour of the date filter button is left as it was.
  EXPECT_EQ(Control<TColorButton>(w, "datefilterbut")->HoverColor(), QColor(0xFC, 0xFF, 0xD2));
  for (QWidget* field : std::vector<QWidget*>{Control<QComboBox>(w, "etrapnum"), Control<QComboBox>(w, "etraparea"),
                                              Control<QComboBox>(w, "etraplocation"), Control<QComboBox>(w, "elatin"),
                                              Control<QComboBox>(w, "elifestage"), Control<QComboBox>(w, "eecotype"),
                                              Control<QSpinBox>(w, "ecount")}) {
    // All entry fields get the same height.
    EXPECT_EQ(field->height(), 28) << field->objectName().toStdString();
  }
  w.hide();
}

// ---------------------------------------------------------------- quit

TEST_F(MainformTest, QuitAndCloseBoxAskOnceAndOnlyYesSaves) {
  struct TCase {
    const char* Name;
    std::function<void(Tmainform&)> Close;
    bool Yes;
  };
  const std::vector<TCase> cases = {
      {"quit button, No", [](Tmainform& w) { Control<TColorButton>(w, "quitbut")->click(); }, false},
      {"quit button, Yes", [](Tmainform& w) { Control<TColorButton>(w, "quitbut")->click(); }, true},
      {"Exit menu item, No", [](Tmainform& w) { Control<QAction>(w, "Exit1")->trigger(); }, false},
      {"close box, No", [](Tmainform& w) { w.close(); }, false},
      {"close box, Yes", [](Tmainform& w) { w.close(); }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    DialogService().Clear();
    Tobservedmainform w;
    w.AfterConstruction();
    // Taken before the close, so a No can be shown to leave the directory untouched.
    const QStringList before = Files();
    w.show();
    // One answer is queued per case; Answered below shows that it was used.
    DialogService().Enqueue(c.Yes ? TDialogAnswer::Yes() : TDialogAnswer::No());
    c.Close(w);
    // Exactly one question, however the window is closed.
    EXPECT_EQ(ShownTexts(), std::vector<QString>{SaveQuestion});
    EXPECT_EQ(DialogService().Shown()[0].Kind, TDialogKind::Confirmation);
    EXPECT_TRUE(DialogService().Shown()[0].Answered);
    EXPECT_EQ(w.Saves, c.Yes ? 1 : 0);
    // The window closes on No as well as on Yes; only Yes saves.
    EXPECT_FALSE(w.isVisible());
    if (!c.Yes) {
      EXPECT_EQ(Files(), before);
    }
  }
}

TEST_F(MainformTest, AFailedSaveShowsTheErrorAndKeepsTheWindowOpen) {
  const std::vector<std::pair<const char*, std::function<void(Tmainform&)>>> cases = {
      {"quit button", [](Tmainform& w) { Control<TColorButton>(w, "quitbut")->click(); }},
      {"close box", [](Tmainform& w) { w.close(); }},
  };
  for (const auto& [name, closeit] : cases) {
    SCOPED_TRACE(name);
    DialogService().Clear();
    Tobservedmainform w;
    w.AfterConstruction();
    // Set after AfterConstruction, so only the save on quitting fails.
    w.FailSave = true;
    w.show();
    DialogService().Enqueue(TDialogAnswer::Yes());
    closeit(w);
    // The failed save keeps the window open so nothing is lost.
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(ShownTexts(), (std::vector<QString>{SaveQuestion, QStringLiteral("Cannot create file")}));
    // The exception's message follows the question as an error dialog.
    EXPECT_EQ(DialogService().Shown()[1].Kind, TDialogKind::Error);
    // Asked again, the next answer decides afresh.
    w.FailSave = false;
    DialogService().Enqueue(TDialogAnswer::No());
    closeit(w);
    EXPECT_FALSE(w.isVisible());
    // The failed attempt is the only counted save; the No closes without saving.
    EXPECT_EQ(w.Saves, 1);
  }
}

// ---------------------------------------------------------------- menu and buttons

TEST_F(MainformTest, MenuItemsInOrderReachTheirHandlers) {
  struct TItem {
    const char* Menu;
    const char* Item;
    std::vector<std::string> Calls;
    const char* Sender;  // object name of the sender quickreportbutClick gets; empty if not called
  };
  const std::vector<TItem> items = {
      {"&File", "&Recover discarded changes...", {"Recoverdiscarded1Click"}, ""},
      {"&File", "E&xit", {"quitbutClick"}, ""},
      {"&Reports", "Quick Report", {"quickreportClick", "quickreportbutClick"}, "quickreportbut"},
      {"&Reports", "Quck Graph", {"quickgraphClick", "quickreportbutClick"}, "quickgraphbut"},
      {"&Utilities", "E&xport to CSV", {"ExporttoCommaSeparatedFile1Click"}, ""},
      {"&Utilities", "&Import from CSV", {"ImportfromCSF1Click"}, ""},
      {"&Utilities", "Remove Item", {"RemoveItem1Click"}, ""},
      {"&Utilities", "&How many records do I have?", {"HowmanyrecordsdoIhave1Click"}, ""},
      {"&Utilities", "Edit pest ECO TYPEs", {"EditpestECOTYPElist1Click"}, ""},
      {"&Utilities", "Load sample pest file", {"LoadSamplePestData1Click"}, ""},
      {"&Utilities", "Clear current pest data", {"Clearcurrentpestdata1Click"}, ""},
      {"&Help", "&How to use this program.", {"Howtousethisprogram1Click"}, ""},
      {"&Help", "&Opening Screen", {"OpeningScreen1Click"}, ""},
  };
  Trecordingmainform w;
  w.AfterConstruction();
  std::vector<std::pair<QString, QString>> found;
  std::vector<QAction*> actions;
  // Every top-level menu bar entry must own a drop-down; its items are collected in display order
  // together with the menu's title.
  for (QAction* m : Control<QMenuBar>(w, "MainMenu1")->actions()) {
    ASSERT_NE(m->menu(), nullptr);
    for (QAction* a : m->menu()->actions()) {
      found.emplace_back(m->text(), a->text());
      actions.push_back(a);
    }
  }
  // Extra or missing items fail here, before the pairs are compared in order.
  ASSERT_EQ(found.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TItem& item = items[i];
    SCOPED_TRACE(item.Item);
    EXPECT_EQ(found[i].first, QString::fromLatin1(item.Menu));
    EXPECT_EQ(found[i].second, QString::fromLatin1(item.Item));
    w.Calls.clear();
    w.Sender = nullptr;
    // Triggering runs the item's handler chain with the recorded handlers in place of the real
    // ones.
    actions[i]->trigger();
    EXPECT_EQ(w.Calls, item.Calls);
    EXPECT_EQ(w.Sender == nullptr ? QString() : w.Sender->objectName(), QString::fromLatin1(item.Sender));
  }
}

TEST_F(MainformTest, ButtonsAndTitlesReachTheirHandlers) {
  Trecordingmainform w;
  w.AfterConstruction();
  struct TCase {
    const char* Name;
    std::function<void()> Act;
    std::vector<std::string> Calls;
    // The sender quickreportbutClick is expected to receive; nullptr for all other handlers.
    QObject* Sender;
  };
  const std::vector<TCase> cases = {
      {"quit", [&] { Control<TColorButton>(w, "quitbut")->click(); }, {"quitbutClick"}, nullptr},
      {"add", [&] { Control<TColorButton>(w, "addbut")->click(); }, {"addbutClick"}, nullptr},
      {"quick report",
       [&] { Control<TColorButton>(w, "quickreportbut")->click(); },
       {"quickreportbutClick"},
       Control<TColorButton>(w, "quickreportbut")},
      {"quick graph",
       [&] { Control<TColorButton>(w, "quickgraphbut")->click(); },
       {"quickreportbutClick"},
       Control<TColorButton>(w, "quickgraphbut")},
      {"edit pest list", [&] { Control<TColorButton>(w, "ColorButton1")->click(); }, {"ColorButton1Click"}, nullptr},
      {"date filter", [&] { Control<TColorButton>(w, "datefilterbut")->click(); }, {"datefilterbutClick"}, nullptr},
      {"sort choice", [&] { emit Control<TwwKeyCombo>(w, "sortby1")->activated(0); }, {"sortby1Change"}, nullptr},
      {"CNT title",
       [&] { emit Control<TwwDBGrid>(w, "dbgrid")->horizontalHeader()->sectionClicked(6); },
       {"dbgridTitleButtonClick count"},
       nullptr},
      {"DATE title",
       [&] { emit Control<TwwDBGrid>(w, "dbgrid")->horizontalHeader()->sectionClicked(3); },
       {"dbgridTitleButtonClick inspected"},
       nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    w.Calls.clear();
    w.Sender = nullptr;
    c.Act();
    EXPECT_EQ(w.Calls, c.Calls);
    EXPECT_EQ(w.Sender, c.Sender);
  }
}

// Runs `open`, which should show a window of class T modally; checks that it does, then closes it.
template <class T>
void ExpectModalWindow(const std::function<void()>& open, const std::function<void(T&)>& closeit,
                       const std::function<void(T&)>& inspect = {}) {
  // Set to null on its own if the window is destroyed, so the checks after open() do not touch a
  // deleted window.
  QPointer<T> seen;
  bool wasModal = false;
  bool stuck = false;
  // A zero timer fires once the event loop runs, which is inside the modal loop that open()
  // starts, so the window is already visible then.
  QTimer::singleShot(0, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* t = qobject_cast<T*>(top); t != nullptr && t->isVisible()) seen = t;
    }
    if (seen.isNull()) return;
    // Read while the window is still showing; after close the flag could no longer be checked.
    wasModal = seen->Modal();
    if (inspect) inspect(*seen);
    closeit(*seen);
  });
  // After five seconds a window still open is hidden, which ends the modal loop, and the case is
  // marked as stuck.
  QTimer::singleShot(5000, [&] {
    if (seen.isNull() || !seen->isVisible()) return;
    stuck = true;
    seen->hide();
  });
  // Returns only when the modal window is closed.
  open();
  EXPECT_FALSE(seen.isNull());
  EXPECT_FALSE(stuck);
  EXPECT_TRUE(wasModal);
}

TEST_F(MainformTest, WindowsReachedFromTheMainWindowAreShownModally) {
  Tmainform w;
  w.AfterConstruction();
  Thelp helpwindow;
  Tpestlistedit pestlistwindow;
  Tecotypeedit ecotypewindow;
  // The main window reaches these windows through globals, which point at stack objects here and
  // are reset below before those objects go away.
  help = &helpwindow;
  pestlistedit = &pestlistwindow;
  ecotypeedit = &ecotypewindow;
  ExpectModalWindow<Thelp>([&] { Control<QAction>(w, "Howtousethisprogram1")->trigger(); },
                           [](Thelp& h) { Control<TColorButton>(h, "closebut")->click(); });
  EXPECT_FALSE(helpwindow.isVisible());
  ExpectModalWindow<Tpestlistedit>([&] { Control<TColorButton>(w, "ColorButton1")->click(); },
                                   [](Tpestlistedit& p) { p.close(); });
  ExpectModalWindow<Tecotypeedit>([&] { Control<QAction>(w, "EditpestECOTYPElist1")->trigger(); },
                                  [](Tecotypeedit& e) { e.close(); });
  help = nullptr;
  pestlistedit = nullptr;
  ecotypeedit = nullptr;
}

TEST_F(MainformTest, OpeningScreenFromTheMenuStaysUntilClosedAndIsThenDestroyed) {
  Tmainform w;
  w.AfterConstruction();
  QPointer<Tsplash> opened;
  bool timerRunning = true;
  bool stillOpenLater = false;
  // Runs inside the splash's modal loop, once the splash is on screen.
  QTimer::singleShot(0, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* s = qobject_cast<Tsplash*>(top); s != nullptr && s->isVisible()) opened = s;
    }
    if (opened.isNull()) return;
    // Opened from the menu, the splash must not start the timer that would close it on its own.
    timerRunning = opened->Timer1->isActive();
    // The splash is the timer's context, so the timer is dropped if the splash is destroyed first;
    // after 300 ms it must still be visible and modal.
    QTimer::singleShot(300, opened, [&] {
      stillOpenLater = opened->isVisible() && opened->Modal();
      Control<TColorButton>(*opened, "closebut")->click();
    });
  });
  // Hides a splash still open after five seconds, so the test cannot hang.
  QTimer::singleShot(5000, [&] {
    if (!opened.isNull()) opened->hide();
  });
  Control<QAction>(w, "OpeningScreen1")->trigger();
  EXPECT_FALSE(timerRunning);
  EXPECT_TRUE(stillOpenLater);
  // Runs pending deleteLater calls, so a splash deleted on close is gone once this returns.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(opened.isNull());
}

// ---------------------------------------------------------------- controls

TEST_F(MainformTest, ControlsCarryTheirTextsAndSitWhereTheyBelong) {
  Tmainform w;
  w.AfterConstruction();
  // The design size; the layout test below checks that the layout does not enlarge it.
  EXPECT_EQ(w.size(), QSize(782, 575));
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(0xFC, 0xFF, 0xD2));
  EXPECT_EQ(Control<QFrame>(w, "Panel1")->palette().color(QPalette::Window), QColor(0xD7, 0xD7, 0xD7));

  struct TButton {
    TColorButton* Button;
    const char* Name;
    const char* Caption;
  };
  for (const TButton& b :
       std::vector<TButton>{{Control<TColorButton>(w, "quitbut"), "quitbut", "&Quit "},
                            {Control<TColorButton>(w, "addbut"), "addbut", "&Add Item"},
                            {Control<TColorButton>(w, "quickreportbut"), "quickreportbut", "&Quick Report"},
                            {Control<TColorButton>(w, "quickgraphbut"), "quickgraphbut", "Quick Graph"},
                            {Control<TColorButton>(w, "ColorButton1"), "ColorButton1", "Edit Pest List"},
                            {Control<TColorButton>(w, "datefilterbut"), "datefilterbut", "Apply Date Filter"}}) {
    EXPECT_EQ(b.Button->objectName(), QString::fromLatin1(b.Name));
    EXPECT_EQ(b.Button->text(), QString::fromLatin1(b.Caption));
    // All six buttons sit on Panel1.
    EXPECT_TRUE(Control<QFrame>(w, "Panel1")->isAncestorOf(b.Button)) << b.Name;
  }
  EXPECT_EQ(Control<QGroupBox>(w, "GroupBox1")->title(), QStringLiteral(" Filter date range of displayed records "));
  for (QWidget* inGroup : std::vector<QWidget*>{Control<QDateEdit>(w, "egstart"), Control<QDateEdit>(w, "egend"),
                                                Control<TColorButton>(w, "datefilterbut")}) {
    EXPECT_TRUE(Control<QGroupBox>(w, "GroupBox1")->isAncestorOf(inGroup)) << inGroup->objectName().toStdString();
  }
  for (QWidget* inPanel :
       std::vector<QWidget*>{Control<TwwKeyCombo>(w, "sortby1"), Control<TwwIncrementalSearch>(w, "incsearch1"),
                             Control<QGroupBox>(w, "GroupBox1")}) {
    EXPECT_TRUE(Control<QFrame>(w, "Panel1")->isAncestorOf(inPanel)) << inPanel->objectName().toStdString();
  }

  // Every label names the control it stands for.
  struct TLabelled {
    const char* Label;
    QWidget* Field;
    const char* FieldName;
  };
  const std::vector<TLabelled> labelled = {
      {"Sort data by:", Control<TwwKeyCombo>(w, "sortby1"), "sortby1"},
      {"Search for:", Control<TwwIncrementalSearch>(w, "incsearch1"), "incsearch1"},
      {"Filter by: Start", Control<QDateEdit>(w, "egstart"), "egstart"},
      {"End", Control<QDateEdit>(w, "egend"), "egend"},
      {"Inspection Date", Control<QDateEdit>(w, "edate"), "edate"},
      {"Trap #:", Control<QComboBox>(w, "etrapnum"), "etrapnum"},
      {"Trap Area", Control<QComboBox>(w, "etraparea"), "etraparea"},
      {"Trap Location", Control<QComboBox>(w, "etraplocation"), "etraplocation"},
      {"Common name", Control<QComboBox>(w, "ecommon"), "ecommon"},
      {"Latin name", Control<QComboBox>(w, "elatin"), "elatin"},
      {"Count", Control<QSpinBox>(w, "ecount"), "ecount"},
      {"Life Stage", Control<QComboBox>(w, "elifestage"), "elifestage"},
      {"Eco Type", Control<QComboBox>(w, "eecotype"), "eecotype"},
      {"Notes", Control<QLineEdit>(w, "wwDBEdit1"), "wwDBEdit1"},
  };
  // If more than one label carries the same text, the last one found is checked.
  const auto labels = w.findChildren<QLabel*>();
  for (const TLabelled& l : labelled) {
    SCOPED_TRACE(l.Label);
    QLabel* found = nullptr;
    for (QLabel* candidate : labels) {
      if (candidate->text() == QString::fromLatin1(l.Label)) found = candidate;
    }
    ASSERT_NE(found, nullptr);
    // Each label's buddy is the field it names, so the label's shortcut moves focus to that field.
    EXPECT_EQ(found->buddy(), l.Field);
    EXPECT_EQ(l.Field->objectName(), QString::fromLatin1(l.FieldName));
  }
  EXPECT_EQ(Control<QLabel>(w, "hintlabel")->text(),
            QStringLiteral("Click on the headings to change the sorting order."));
  EXPECT_EQ(w.SaveDialog1.DefaultExt(), QStringLiteral("csv"));
  EXPECT_EQ(Control<QSpinBox>(w, "ecount")->singleStep(), 1);
  EXPECT_TRUE(Control<QDateEdit>(w, "edate")->calendarPopup());
}

TEST_F(MainformTest, EntryFieldsFollowTheTabOrder) {
  Tmainform w;
  w.AfterConstruction();
  const std::vector<QWidget*> order = {Control<QDateEdit>(w, "edate"),     Control<QComboBox>(w, "etrapnum"),
                                       Control<QComboBox>(w, "etraparea"), Control<QComboBox>(w, "etraplocation"),
                                       Control<QComboBox>(w, "ecommon"),   Control<QComboBox>(w, "elatin"),
                                       Control<QSpinBox>(w, "ecount"),     Control<QComboBox>(w, "elifestage"),
                                       Control<QComboBox>(w, "eecotype"),  Control<QLineEdit>(w, "wwDBEdit1")};
  // Maps a widget to the entry field it belongs to, so the inner line edit of a combo box counts
  // as the combo itself.
  const auto fieldOf = [&](QWidget* widget) -> QWidget* {
    for (QWidget* f : order) {
      if (widget == f || f->isAncestorOf(widget)) return f;
    }
    return nullptr;
  };
  std::vector<QWidget*> chain;
  QWidget* at = Control<QDateEdit>(w, "edate");
  // The focus chain is circular; the guard of 500 steps ends the walk if the fields are never all
  // reached.
  for (int guard = 0; guard < 500 && chain.size() < order.size(); ++guard, at = at->nextInFocusChain()) {
    QWidget* field = fieldOf(at);
    // Widgets that Tab skips are left out, and so are repeated widgets of the same field, e.g. a
    // combo followed by its own line edit.
    if (field != nullptr && (at->focusPolicy() & Qt::TabFocus) && (chain.empty() || chain.back() != field)) {
      chain.push_back(field);
    }
  }
  EXPECT_EQ(chain, order);
}

TEST_F(MainformTest, NavigatorHasItsFourteenButtonsWithHints) {
  Tmainform w;
  w.AfterConstruction();
  const std::vector<QString> hints = {
      "Move to first record", "Move backward 10 records", "Move to prior record", "Move to next record",
      "Move forward 10 records", "Move to last record", "Insert new record", "Delete current record",
      "Edit current record", "Post changes of current record", "Cancel changes made to current record",
      "Refresh the contents of the dataset", "Bookmark current record", "Go back to saved bookmark"};
  const auto buttons = Control<TwwDBNavigator>(w, "wwDBNavigator1")->findChildren<QToolButton*>();
  ASSERT_EQ(buttons.size(), static_cast<qsizetype>(hints.size()));
  // Unbound, every button reports its click (bound, they follow the table's state).
  Control<TwwDBNavigator>(w, "wwDBNavigator1")->SetDataSource(nullptr);
  std::vector<TNavigateBtn> clicked;
  QObject::connect(Control<TwwDBNavigator>(w, "wwDBNavigator1"), &TwwDBNavigator::Click,
                   [&](TNavigateBtn b) { clicked.push_back(b); });
  // The enum order of the buttons matches the order of the hints.
  for (int i = 0; i < NavigateBtnCount; ++i) {
    const auto which = static_cast<TNavigateBtn>(i);
    EXPECT_EQ(Control<TwwDBNavigator>(w, "wwDBNavigator1")->Button(which)->toolTip(),
              hints[static_cast<std::size_t>(i)]);
    Control<TwwDBNavigator>(w, "wwDBNavigator1")->Button(which)->click();
    ASSERT_EQ(clicked.size(), static_cast<std::size_t>(i + 1));
    EXPECT_EQ(clicked.back(), which);
  }
  // Ten records per page, as the hints for moving backward and forward state.
  EXPECT_EQ(TwwDBNavigator::PageSize, 10);
}

TEST_F(MainformTest, GridHasItsColumnsTitleButtonsAndRowColours) {
  Tmainform w;
  w.AfterConstruction();
  struct TColumn {
    const char* Field;
    const char* Title;
    int Width;
  };
  // Widths are in characters; DisplayWidthToPixels turns them into pixels using the grid's font.
  const std::vector<TColumn> columns = {{"trapnum", "TRAP #", 8},   {"area", "AREA", 18},   {"location", "LOCATION", 18},
                                        {"inspected", "DATE", 10},  {"common", "COMMON", 15}, {"latin", "LATIN", 15},
                                        {"count", "CNT", 6},        {"lifestage", "STAGE", 10}, {"ecotype", "ECO TYPE", 10},
                                        {"notes", "NOTES", 100}};
  ASSERT_EQ(Control<TwwDBGrid>(w, "dbgrid")->columnCount(), static_cast<int>(columns.size()));
  for (int i = 0; i < Control<TwwDBGrid>(w, "dbgrid")->columnCount(); ++i) {
    const TColumn& c = columns[static_cast<std::size_t>(i)];
    SCOPED_TRACE(c.Field);
    EXPECT_EQ(Control<TwwDBGrid>(w, "dbgrid")->ColumnFieldName(i), QString::fromLatin1(c.Field));
    EXPECT_EQ(Control<TwwDBGrid>(w, "dbgrid")->horizontalHeaderItem(i)->text(), QString::fromLatin1(c.Title));
    EXPECT_EQ(Control<TwwDBGrid>(w, "dbgrid")->columnWidth(i),
              DisplayWidthToPixels(Control<TwwDBGrid>(w, "dbgrid")->fontMetrics(), c.Width));
  }
  EXPECT_TRUE(Control<TwwDBGrid>(w, "dbgrid")->TitleButtons());
  EXPECT_TRUE(Control<TwwDBGrid>(w, "dbgrid")->alternatingRowColors());
  // Alternating rows and the current row each get their own colour.
  EXPECT_EQ(Control<TwwDBGrid>(w, "dbgrid")->AlternatingRowColor(), QColor(0xEF, 0xFE, 0xED));
  EXPECT_EQ(Control<TwwDBGrid>(w, "dbgrid")->CurrentRowColor(), QColor(0xFF, 0x80, 0x80));
}

TEST_F(MainformTest, LayoutFitsTheWindowWithoutOverlaps) {
  Tmainform w;
  w.AfterConstruction();
  Activate(w);
  // The layout needs no more room than the window's design size.
  EXPECT_EQ(w.size(), QSize(782, 575)) << "minimum " << w.minimumSizeHint().width() << "x"
                                       << w.minimumSizeHint().height() << ", panel "
                                       << Control<QFrame>(w, "Panel1")->minimumSizeHint().width() << ", group "
                                       << Control<QGroupBox>(w, "GroupBox1")->minimumSizeHint().width();
  // The progress bar is hidden and so is left out of the overlap check.
  EXPECT_FALSE(Control<TfcProgressBar>(w, "progbar1")->isVisible());
  std::vector<QWidget*> controls = {Control<TColorButton>(w, "quitbut"),
                                    Control<TColorButton>(w, "addbut"),
                                    Control<TColorButton>(w, "quickreportbut"),
                                    Control<TColorButton>(w, "quickgraphbut"),
                                    Control<TColorButton>(w, "ColorButton1"),
                                    Control<TwwKeyCombo>(w, "sortby1"),
                                    Control<TwwIncrementalSearch>(w, "incsearch1"),
                                    Control<QDateEdit>(w, "egstart"),
                                    Control<QDateEdit>(w, "egend"),
                                    Control<TColorButton>(w, "datefilterbut"),
                                    Control<QDateEdit>(w, "edate"),
                                    Control<QComboBox>(w, "etrapnum"),
                                    Control<QComboBox>(w, "etraparea"),
                                    Control<QComboBox>(w, "etraplocation"),
                                    Control<QComboBox>(w, "ecommon"),
                                    Control<QComboBox>(w, "elatin"),
                                    Control<QSpinBox>(w, "ecount"),
                                    Control<QComboBox>(w, "elifestage"),
                                    Control<QComboBox>(w, "eecotype"),
                                    Control<QLineEdit>(w, "wwDBEdit1"),
                                    Control<TwwDBNavigator>(w, "wwDBNavigator1"),
                                    Control<QLabel>(w, "hintlabel"),
                                    Control<TwwDBGrid>(w, "dbgrid")};
  for (QLabel* label : w.findChildren<QLabel*>()) {
    // The hint label is already in the list; adding it again would make it overlap itself.
    if (label->isVisible() && label != Control<QLabel>(w, "hintlabel")) controls.push_back(label);
  }
  const QRect window = w.rect();
  std::vector<QRect> rects;
  for (QWidget* c : controls) {
    // The control's rectangle in the window's coordinates.
    const QRect r(c->mapTo(&w, QPoint(0, 0)), c->size());
    EXPECT_TRUE(window.contains(r)) << c->objectName().toStdString();
    rects.push_back(r);
    // Texts fit their controls.
    QString text;
    // The ampersand marks a shortcut and is not drawn, so it is removed before measuring.
    if (auto* b = qobject_cast<QPushButton*>(c)) text = b->text().remove(QLatin1Char('&'));
    if (auto* l = qobject_cast<QLabel*>(c)) text = l->text();
    if (!text.isEmpty()) {
      EXPECT_GE(c->width(), c->fontMetrics().horizontalAdvance(text)) << text.toStdString();
    }
  }
  // Every pair of controls is compared once.
  for (std::size_t i = 0; i < rects.size(); ++i) {
    for (std::size_t j = i + 1; j < rects.size(); ++j) {
      EXPECT_FALSE(rects[i].intersects(rects[j]))
          << controls[i]->objectName().toStdString() << " overlaps " << controls[j]->objectName().toStdString();
    }
  }
  // Whatever room is left goes to the grid, which must keep at least 150 pixels of height.
  EXPECT_GE(Control<TwwDBGrid>(w, "dbgrid")->height(), 150);
  w.hide();
}

}  // namespace
