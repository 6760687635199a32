// The main window's data: start-up with and without data files, loading the inspection file
// (also a malformed one), export and import, the quit save and its failure, the sample file,
// and browsing: sort by title, incremental search, the date filter, the record count, clearing.
#include "app/FileSizeLimit.h"
#include "app/ProgramWindows.h"
#include "app/QtPrinters.h"
#include "app/WindowControls.h"

#include "app/ColorButton.h"
#include "app/reporttotals.h"
#include "platform/ui/DBControls.h"

#include <algorithm>

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

namespace {

using namespace std::string_literals;

// The second field is quoted because it holds a comma; this is also the example line shown on the
// help window's CSV page.
const std::string ExampleLine =
    "19,\"North wall, near pump\",Middle Room (BE-7),4/4/2002,Psocid,Lepinotus inquilinus,1,Adult,Indicator,Trap damaged";

// Inspections of March to May 2002, with both ends of April.
const std::vector<std::string> SpringLines = {
    "1,Store,Shelf,3/31/2002,Silverfish,Lepisma saccharinum,9,Adult,Pest,",
    "2,Store,Shelf,4/1/2002,Spider,Araneae,10,Adult,Predator,",
    "3,Store,Door,4/15/2002,Psocid,Lepinotus inquilinus,2,Nymph,Indicator,",
    "4,Gallery,Case,4/30/2002,Webbing clothes moth,Tineola bisselliella,100,Larva,Pest,",
    "5,Gallery,Case,5/1/2002,Booklice,Liposcelis sp.,1,Adult,Indicator,",
};

using DataTest = ProgramWindowsTest;

// The quoted field keeps its comma and loses its quotes, and the date text must read as April 4
// under the en-US settings chosen in SetUp.
TEST_F(DataTest, TheExampleLineLoadsFieldByField) {
  Put(QString::fromLatin1(pestsfilename), InspectionFile({ExampleLine}));
  Start();
  const std::vector<std::vector<std::string>> expected = {{"19", "North wall, near pump", "Middle Room (BE-7)", "4/4/2002",
                                                           "Psocid", "Lepinotus inquilinus", "1", "Adult", "Indicator",
                                                           "Trap damaged"}};
  EXPECT_EQ(Pests(), expected);
  EXPECT_EQ(Main->pests->FieldByName("inspected").AsDateTime(), EncodeDate(2002, 4, 4));
}

// With no data files the only dialog shown is nopestlistmessage. The eco types fall back to the
// five defaults, both date pickers read 0 and show no text, and the progress bar stays hidden.
TEST_F(DataTest, FirstStartWithoutFiles) {
  Start();
  EXPECT_EQ(ShownTexts(), std::vector<QString>{QString::fromLatin1(nopestlistmessage)});
  EXPECT_EQ(Main->pests->RecordCount(), 0);
  EXPECT_EQ(Ecotypes->ecotypelistbox->Items(),
            (QStringList{"Incidental", "Indicator", "Nuisance", "Pest", "Predator"}));
  EXPECT_EQ(Main->ecotypechoices(), Ecotypes->ecotypelistbox->Items());
  EXPECT_EQ(Tmainform::pickerdate(Control<QDateEdit>(*Main, "egstart")), 0);
  EXPECT_EQ(Tmainform::pickerdate(Control<QDateEdit>(*Main, "egend")), 0);
  EXPECT_EQ(Control<QDateEdit>(*Main, "egstart")->text().trimmed(), QString());
  EXPECT_FALSE(Control<TfcProgressBar>(*Main, "progbar1")->isVisible());
}

// The extra record has trap number "0" and no date. After start-up it must be the current record,
// first in trap order. The date range still spans 3/31/2002 to 5/1/2002, so the empty date plays
// no part in it. The eco type file's entries Pest and Beneficial come back sorted.
TEST_F(DataTest, StartShowsTrapOrderOnTheFirstRecordAndTheDateRange) {
  std::vector<std::string> lines = SpringLines;
  lines.push_back("0,Store,Shelf,,Spider,Araneae,1,Adult,Predator,no date");
  Put(QString::fromLatin1(pestsfilename), InspectionFile(lines));
  Put(QString::fromLatin1(pestlistfilename), "common,latin,ecotype,notes\r\nSpider,Araneae,Predator,\r\n");
  Put(QString::fromLatin1(ecotypefilename), "ecotype\r\nPest\r\nBeneficial\r\n");
  Start();
  EXPECT_TRUE(DialogService().Shown().empty());
  EXPECT_EQ(Main->pests->IndexName(), "trapnum");
  EXPECT_EQ(Main->pests->FieldByName("trapnum").AsString(), "0");
  EXPECT_EQ(Control<TwwKeyCombo>(*Main, "sortby1")->currentText(), QStringLiteral("trapnum"));
  EXPECT_EQ(Main->pestlist->IndexName(), "common");
  EXPECT_EQ(Main->pestlist->RecordCount(), 1);
  EXPECT_EQ(Tmainform::pickerdate(Control<QDateEdit>(*Main, "egstart")), EncodeDate(2002, 3, 31));
  EXPECT_EQ(Tmainform::pickerdate(Control<QDateEdit>(*Main, "egend")), EncodeDate(2002, 5, 1));
  EXPECT_EQ(Ecotypes->ecotypelistbox->Items(), (QStringList{"Beneficial", "Pest"}));
}

TEST_F(DataTest, AMalformedFileLoadsEveryRecordItCan) {
  // Seven lines yield six records, because the blank line gives none. The fifth line is built with
  // an explicit length of 32 so that its NUL byte and the "der" after it stay in the text.
  std::string file = InspectionFile({
      "1,Store",                                      // missing fields
      "",                                             // blank
      "2,\"Store,Shelf,4/1/2002,Spider",              // unterminated quote
      "3,Store,Shelf,31/31/2002,Spider,Araneae,1,Adult,Pest,bad date",
      "4," + std::string(200, 'A') + ",Shelf,4/2/2002,Spider,Araneae,123456789,Adult,Beneficial insect,x",
      std::string("5,St\x01or\xFF\x80,Shelf,4/3/2002,Spi\0der", 32),
      "6," + std::string(100000, 'x'),                // overlong
  });
  Put(QString::fromLatin1(pestsfilename), file);
  Start();
  // Sorting by trap number fixes the order of the rows that are compared below.
  Main->pests->SetIndexName("trapnum");
  const auto rows = Pests();
  ASSERT_EQ(rows.size(), 6u);
  // A line with missing fields leaves the remaining fields empty.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "Store", "", "", "", "", "", "", "", ""}));
  EXPECT_EQ(rows[1][0], "2");
  EXPECT_EQ(rows[2][3], "");                       // the date that does not parse
  EXPECT_EQ(rows[2][9], "bad date");
  // Over-long values are cut to their field sizes: 200 letters become 30, "123456789" becomes 8
  // digits, and "Beneficial insect" becomes its first 15 characters.
  EXPECT_EQ(rows[3][1], std::string(30, 'A'));     // cut to the field sizes
  EXPECT_EQ(rows[3][6], "12345678");
  EXPECT_EQ(rows[3][8], "Beneficial inse");
  // Bytes that are not text are stored as they are, while the NUL is left out of "Spider".
  EXPECT_EQ(rows[4][1], "St\x01or\xFF\x80");
  EXPECT_EQ(rows[4][4], "Spider");
  EXPECT_EQ(rows[5][1], std::string(30, 'x'));
}

TEST_F(DataTest, AMalformedPestListLoadsEveryRecordItCanAndTheStartGoesOn) {
  Put(QString::fromLatin1(pestsfilename), InspectionFile(SpringLines));
  Put(QString::fromLatin1(pestlistfilename),
      "common,latin,ecotype,notes\r\n"
      "Spider\r\n"                                              // missing fields
      "\r\n"                                                    // blank
      "\"Moth,Tineola,Pest,open quote\r\n"                      // unterminated quote
      "Silverfish,Lepisma saccharinum,Beneficial insect,x\r\n"  // eco type over 10
      "Bee\x01tle\xFF,\x80,Pest,\0z\r\n"s +                    // bytes that are not text, a NUL among them
          "Psocid," + std::string(100000, 'L') + ",Indicator,long\r\n");
  // Start(false) creates the windows without running the first activation, so the BeforePost
  // handler and the longer file are both in place before FormActivate loads the pest list.
  Start(false);
  // A record the table refuses to store is left out; the ones after it still come in.
  Main->pestlist->BeforePost = [](TDataSet& set) {
    // Throwing from BeforePost makes the table refuse this one record while it is being loaded.
    if (set.FieldByName("common").AsString() == "Refused") throw Exception("Refused by the table");
  };
  Put(QString::fromLatin1(pestlistfilename), Get(QString::fromLatin1(pestlistfilename)) + "Refused,x,Pest,\r\nLast,y,Pest,\r\n");
  Main->FormActivate();
  // Removing the handler after the load keeps it from refusing any later posts.
  Main->pestlist->BeforePost = nullptr;
  ASSERT_EQ(Main->pestlist->IndexName(), "common");
  std::vector<std::vector<std::string>> rows = Rows(*Main->pestlist);
  // The rows are sorted so the comparison does not depend on the order the table shows them in.
  // Silverfish's eco type is cut to 10 characters, and the NUL before "z" is left out.
  std::sort(rows.begin(), rows.end());
  const std::vector<std::vector<std::string>> expected = {
      {"", "oth", "Tineola", "Pest"},
      {"Bee\x01tle\xFF", "\x80", "Pest", "z"},
      {"Last", "y", "Pest", ""},
      {"Psocid", std::string(30, 'L'), "", ""},  // the line is cut at the longest line read
      {"Silverfish", "Lepisma saccharinum", "Beneficial", "x"},
      {"Spider", "", "", ""},
  };
  EXPECT_EQ(rows, expected);
  // The rest of the start-up ran: trap order on the first record, the date range.
  EXPECT_TRUE(DialogService().Shown().empty());
  EXPECT_EQ(Main->pests->IndexName(), "trapnum");
  EXPECT_EQ(Tmainform::pickerdate(Control<QDateEdit>(*Main, "egstart")), EncodeDate(2002, 3, 31));
}

// These records hold commas, embedded quotes, a CRLF inside the notes, leading and trailing spaces
// and an empty date, all of which must survive the export and the re-import unchanged.
TEST_F(DataTest, ExportThenImportWithoutAppendGivesTheSameRecords) {
  Start();
  TTarnexTable& t = *Main->pests;
  const std::vector<std::vector<std::string>> records = {
      {"1", "North wall, near pump", "Middle Room (BE-7)", "4/4/2002", "Psocid", "Lepinotus inquilinus", "1", "Adult",
       "Indicator", "Trap damaged"},
      {"2", "say \"hi\", then", "\"Big\" room", "", "Moth", "Tineola", "3", "Larva", "Pest", "two\r\nlines, \"quoted\""},
      {"3", " leading", "5\" trap", "12/31/1999", "", "", "", "", "", "trailing "},
  };
  for (const auto& r : records) {
    t.Append();
    for (std::size_t i = 0; i < r.size(); ++i) t.Fields()[static_cast<int32_t>(i)].SetAsString(r[i]);
    t.Post();
  }
  t.SetIndexName("trapnum");
  const QString file = Dir.filePath(QStringLiteral("export.csv"));
  DialogService().Enqueue(TDialogAnswer::SaveFile(file));
  Control<QAction>(*Main, "ExporttoCommaSeparatedFile1")->trigger();
  // Only the header line of the export is checked here; the round trip through the import checks
  // the rest.
  EXPECT_EQ(Get(QStringLiteral("export.csv")).substr(0, std::string(pestsheader).size() + 2), std::string(pestsheader) + "\r\n");

  // The answers go, in order, to the layout question, the file dialog and the append question. No
  // to appending makes the import replace the existing records instead of adding to them.
  DialogService().Enqueue(TDialogAnswer::Yes());
  DialogService().Enqueue(TDialogAnswer::OpenFile(file));
  DialogService().Enqueue(TDialogAnswer::No());
  Control<QAction>(*Main, "ImportfromCSF1")->trigger();
  std::vector<QString> questions;
  // The file dialog is not a confirmation, so only the two questions are collected.
  for (const TDialogRecord& r : DialogService().Shown())
    if (r.Kind == TDialogKind::Confirmation) questions.push_back(r.Text);
  EXPECT_EQ(questions, (std::vector<QString>{
                           QStringLiteral("Is this CSV import file have the proper layout as described in the HELP file ?"),
                           QStringLiteral("Do you want to APPEND this to the existing data ?")}));
  EXPECT_EQ(Pests(), records);
  t.Locate("trapnum", {Variant::FromString("2")}, TLocateOptions{});
  // Record 2's empty date must come back as a null field, not as a date.
  EXPECT_TRUE(t.FieldByName("inspected").IsNull());
}

TEST_F(DataTest, ImportAppendsUnlessToldNotToAndSkipsAnyHeader) {
  Put(QString::fromLatin1(pestsfilename), InspectionFile({SpringLines[0]}));
  Start();
  // The file's first line is a header with names of its own, which the import skips.
  Put(QStringLiteral("other.csv"), "TRAP,WHERE,PLACE,WHEN\r\n" + SpringLines[1] + "\r\n" + SpringLines[2] + "\r\n");
  DialogService().Enqueue(TDialogAnswer::Yes());
  DialogService().Enqueue(TDialogAnswer::OpenFile(Dir.filePath(QStringLiteral("other.csv"))));
  DialogService().Enqueue(TDialogAnswer::Yes());
  Control<QAction>(*Main, "ImportfromCSF1")->trigger();
  EXPECT_EQ(Column("trapnum"), (std::vector<std::string>{"1", "2", "3"}));
  // Not the proper layout: nothing is read.
  DialogService().Enqueue(TDialogAnswer::No());
  Control<QAction>(*Main, "ImportfromCSF1")->trigger();
  EXPECT_EQ(Main->pests->RecordCount(), 3);
  // Answering No to the layout question ends the import: nothing is read and no further dialog
  // takes an answer, so the queue is empty.
  EXPECT_EQ(DialogService().PendingAnswers(), 0u);
}

// Under the April filter only records 2, 3 and 4 are on view. Ordered by common name they are
// Psocid, Spider and Webbing clothes moth, and the export writes them in exactly that order.
TEST_F(DataTest, ExportWritesTheFilteredRecordsInTheOrderOnView) {
  Put(QString::fromLatin1(pestsfilename), InspectionFile(SpringLines));
  Start();
  Tmainform::setpickerdate(Control<QDateEdit>(*Main, "egstart"), EncodeDate(2002, 4, 1));
  Tmainform::setpickerdate(Control<QDateEdit>(*Main, "egend"), EncodeDate(2002, 4, 30));
  Control<TColorButton>(*Main, "datefilterbut")->click();
  Main->pests->SetIndexName("common");
  DialogService().Enqueue(TDialogAnswer::SaveFile(Dir.filePath(QStringLiteral("april.csv"))));
  Control<QAction>(*Main, "ExporttoCommaSeparatedFile1")->trigger();
  EXPECT_EQ(Get(QStringLiteral("april.csv")), InspectionFile({SpringLines[2], SpringLines[1], SpringLines[3]}));
}

TEST_F(DataTest, TheAprilFilterKeepsExactlyAprilAndTheCountFollowsIt) {
  Put(QString::fromLatin1(pestsfilename), InspectionFile(SpringLines));
  Start();
  // Both ends of the range are inclusive, so 4/1 and 4/30 pass while 3/31 and 5/1 are left out.
  EXPECT_EQ(TReportTotals::rangefilter(EncodeDate(2002, 4, 1), EncodeDate(2002, 4, 30)),
            "(inspected >= \"4/1/2002\") and (inspected <=\"4/30/2002\")");
  Tmainform::setpickerdate(Control<QDateEdit>(*Main, "egstart"), EncodeDate(2002, 4, 1));
  Tmainform::setpickerdate(Control<QDateEdit>(*Main, "egend"), EncodeDate(2002, 4, 30));
  Control<TColorButton>(*Main, "datefilterbut")->click();
  EXPECT_EQ(Control<TColorButton>(*Main, "datefilterbut")->text(), QStringLiteral("Release Filter"));
  EXPECT_EQ(Column("trapnum"), (std::vector<std::string>{"2", "3", "4"}));
  // The clear leaves only the two record count messages in ShownTexts: 3 under the filter and 5
  // after it is released.
  DialogService().Clear();
  Control<QAction>(*Main, "HowmanyrecordsdoIhave1")->trigger();
  Control<TColorButton>(*Main, "datefilterbut")->click();
  EXPECT_EQ(Control<TColorButton>(*Main, "datefilterbut")->text(), QStringLiteral("Apply Date Filter"));
  EXPECT_EQ(Main->pests->Filter(), "");
  Control<QAction>(*Main, "HowmanyrecordsdoIhave1")->trigger();
  EXPECT_EQ(ShownTexts(), (std::vector<QString>{QStringLiteral("There are 3 records."), QStringLiteral("There are 5 records.")}));
}

TEST_F(DataTest, TitlesSortAndTheSearchFindsInTheCurrentOrder) {
  Put(QString::fromLatin1(pestsfilename), InspectionFile(SpringLines));
  Start();
  emit Control<TwwDBGrid>(*Main, "dbgrid")->TitleButtonClick(QStringLiteral("count"));
  EXPECT_EQ(Main->pests->IndexName(), "count");
  // The count field sorts as text, so "10" and "100" come before "2".
  EXPECT_EQ(Column("count"), (std::vector<std::string>{"1", "10", "100", "2", "9"}));
  EXPECT_EQ(Control<TwwKeyCombo>(*Main, "sortby1")->currentText(), QStringLiteral("count"));
  // The signal carries a field name; "CNT" is the column's title text, not a field name, so the
  // order stays as it was.
  emit Control<TwwDBGrid>(*Main, "dbgrid")->TitleButtonClick(QStringLiteral("CNT"));  // not a field name: no change
  EXPECT_EQ(Main->pests->IndexName(), "count");

  emit Control<TwwDBGrid>(*Main, "dbgrid")->TitleButtonClick(QStringLiteral("common"));
  Control<TwwIncrementalSearch>(*Main, "incsearch1")->setText(QStringLiteral("x"));
  // Changing the sort order must empty the search box.
  Main->sortby1Change();
  EXPECT_EQ(Control<TwwIncrementalSearch>(*Main, "incsearch1")->text(), QString());
  // Typing "ps" in common-name order finds "Psocid" regardless of letter case. The box fills in
  // the whole name and selects the untyped rest, "ocid", so the next keystroke replaces that part.
  QTest::keyClicks(Control<TwwIncrementalSearch>(*Main, "incsearch1"), QStringLiteral("ps"));
  EXPECT_EQ(Main->pests->FieldByName("common").AsString(), "Psocid");
  EXPECT_EQ(Control<TwwIncrementalSearch>(*Main, "incsearch1")->text(), QStringLiteral("Psocid"));
  EXPECT_EQ(Control<TwwIncrementalSearch>(*Main, "incsearch1")->selectedText(), QStringLiteral("ocid"));
}

TEST_F(DataTest, ArrowKeysInTheDateAndNotesFieldsMoveBetweenRecords) {
  Put(QString::fromLatin1(pestsfilename), InspectionFile(SpringLines));
  Start();
  TTarnexTable& t = *Main->pests;
  for (QWidget* field :
       std::vector<QWidget*>{Control<QDateEdit>(*Main, "edate"), Control<QLineEdit>(*Main, "wwDBEdit1")}) {
    SCOPED_TRACE(field->objectName().toStdString());
    // Each field starts from the first record, so Down must reach trap 2 and Up must come back to
    // trap 1.
    t.First();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(field, &down);
    EXPECT_EQ(t.FieldByName("trapnum").AsString(), "2");
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(field, &up);
    EXPECT_EQ(t.FieldByName("trapnum").AsString(), "1");
  }
}

TEST_F(DataTest, RemoveAndClearAskFirst) {
  Put(QString::fromLatin1(pestsfilename), InspectionFile(SpringLines));
  Start();
  const std::string before = Get(QString::fromLatin1(pestsfilename));
  DialogService().Enqueue(TDialogAnswer::No());
  // No keeps all five records, and Yes removes the current record, trap 1, which is first in trap
  // order.
  Control<QAction>(*Main, "RemoveItem1")->trigger();
  EXPECT_EQ(Main->pests->RecordCount(), 5);
  DialogService().Enqueue(TDialogAnswer::Yes());
  Control<QAction>(*Main, "RemoveItem1")->trigger();
  EXPECT_EQ(Column("trapnum"), (std::vector<std::string>{"2", "3", "4", "5"}));

  DialogService().Enqueue(TDialogAnswer::Yes());
  Control<QAction>(*Main, "Clearcurrentpestdata1")->trigger();
  EXPECT_EQ(Main->pests->RecordCount(), 0);
  // Clearing empties the table but leaves it open.
  EXPECT_TRUE(Main->pests->Active());
  // Quitting with No leaves the file as it was, and the next start shows the old records.
  DialogService().Enqueue(TDialogAnswer::No());
  Control<TColorButton>(*Main, "quitbut")->click();
  EXPECT_EQ(Get(QString::fromLatin1(pestsfilename)), before);
  Close();
  Start();
  EXPECT_EQ(Main->pests->RecordCount(), 5);
}

TEST_F(DataTest, QuitWithYesWritesTheThreeFiles) {
  Put(QString::fromLatin1(pestsfilename), InspectionFile({ExampleLine, SpringLines[0]}));
  Put(QString::fromLatin1(pestlistfilename), "common,latin,ecotype,notes\r\nPsocid,\"Lepinotus, sp.\",Indicator,damp\r\n");
  Start();
  Main->show();
  DialogService().Enqueue(TDialogAnswer::Yes());
  Control<TColorButton>(*Main, "quitbut")->click();
  EXPECT_FALSE(Main->isVisible());
  EXPECT_FALSE(Main->pests->Active());
  // The saved file lists trap 1 before trap 19, in the trap order set at start-up. The pest list
  // line is written back with its comma field quoted, and the eco type file holds the five
  // defaults because no such file existed before.
  EXPECT_EQ(Get(QString::fromLatin1(pestsfilename)), InspectionFile({SpringLines[0], ExampleLine}));
  EXPECT_EQ(Get(QString::fromLatin1(pestlistfilename)), "common,latin,ecotype,notes\r\nPsocid,\"Lepinotus, sp.\",Indicator,damp\r\n");
  EXPECT_EQ(Get(QString::fromLatin1(ecotypefilename)), "ecotype\r\nIncidental\r\nIndicator\r\nNuisance\r\nPest\r\nPredator\r\n");
}

TEST_F(DataTest, AFailedSaveKeepsTheOldFileAndTheWindow) {
  std::vector<std::string> lines;
  // The fifty records, forty-nine after one is deleted, need far more than the 1000 bytes the
  // limit below allows, so writing the inspection file must fail.
  for (int i = 0; i < 50; ++i) lines.push_back(SpringLines[static_cast<std::size_t>(i % 5)]);
  Put(QString::fromLatin1(pestsfilename), InspectionFile(lines));
  Start();
  const std::string before = Get(QString::fromLatin1(pestsfilename));
  Main->pests->First();
  Main->pests->Delete();
  Main->show();
  DialogService().Clear();
  {
    // The block ends the limit before the checks run, so reading the files back works again.
    TFileSizeLimit limit(1000);
    DialogService().Enqueue(TDialogAnswer::Yes());
    Control<TColorButton>(*Main, "quitbut")->click();
  }
  EXPECT_TRUE(Main->isVisible());
  EXPECT_TRUE(Main->pests->Active());
  EXPECT_EQ(Main->pests->RecordCount(), 49);
  EXPECT_EQ(Get(QString::fromLatin1(pestsfilename)), before);
  // The first dialog is the quit question and the second is the error that names the inspection
  // file. Afterwards no hidden file whose name contains ".ostrel" may be left in the folder.
  ASSERT_EQ(DialogService().Shown().size(), 2u);
  EXPECT_EQ(DialogService().Shown()[1].Kind, TDialogKind::Error);
  EXPECT_TRUE(DialogService().Shown()[1].Text.contains(QString::fromLatin1(pestsfilename)));
  EXPECT_FALSE(Control<TfcProgressBar>(*Main, "progbar1")->isVisible());
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".ostrel")), QStringList());
  Main->hide();
}

TEST_F(DataTest, QuitWritesEveryRecordUnderTheDateFilterAndAnUnwritableEcoTypeFileKeepsTheWindow) {
  Put(QString::fromLatin1(pestsfilename), InspectionFile(SpringLines));
  // A folder with the eco type file's name stops that file from being written.
  ASSERT_TRUE(QDir(Dir.path()).mkdir(QString::fromLatin1(ecotypefilename)));  // a folder where the file goes
  Start();
  Tmainform::setpickerdate(Control<QDateEdit>(*Main, "egstart"), EncodeDate(2002, 4, 1));
  Tmainform::setpickerdate(Control<QDateEdit>(*Main, "egend"), EncodeDate(2002, 4, 30));
  Control<TColorButton>(*Main, "datefilterbut")->click();
  TTarnexTable& t = *Main->pests;
  ASSERT_TRUE(t.Locate("trapnum", {Variant::FromString("3")}, TLocateOptions{}));
  Main->show();
  DialogService().Clear();
  DialogService().Enqueue(TDialogAnswer::Yes());
  Control<TColorButton>(*Main, "quitbut")->click();
  // The inspection file holds all five records, the filtered-out ones too.
  EXPECT_EQ(Get(QString::fromLatin1(pestsfilename)), InspectionFile(SpringLines));
  // No pest list file existed, so only its header line is written.
  EXPECT_EQ(Get(QString::fromLatin1(pestlistfilename)), "common,latin,ecotype,notes\r\n");
  // The eco type file cannot be written: the error is shown and the window stays, with the
  // filter and the current record as they were.
  EXPECT_TRUE(Main->isVisible());
  EXPECT_TRUE(t.Active());
  ASSERT_EQ(DialogService().Shown().size(), 2u);
  EXPECT_EQ(DialogService().Shown()[1].Kind, TDialogKind::Error);
  EXPECT_TRUE(DialogService().Shown()[1].Text.contains(QString::fromLatin1(ecotypefilename)));
  EXPECT_EQ(t.FieldByName("trapnum").AsString(), "3");
  EXPECT_TRUE(t.Filtered());
  EXPECT_EQ(Column("trapnum"), (std::vector<std::string>{"2", "3", "4"}));
  Main->hide();
}

TEST_F(DataTest, ClickingTheCountTitleSortsTheGridTextually) {
  Put(QString::fromLatin1(pestsfilename), InspectionFile(SpringLines));
  Start();
  Main->show();
  TwwDBGrid& grid = *Control<TwwDBGrid>(*Main, "dbgrid");
  int column = -1;
  for (int i = 0; i < grid.columnCount(); ++i)
    if (grid.horizontalHeaderItem(i)->text() == QStringLiteral("CNT")) column = i;
  ASSERT_GE(column, 0);
  // Scrolling the column into view puts its header section inside the viewport, so the click at
  // its centre lands on the title.
  grid.scrollTo(grid.model()->index(0, column));
  QHeaderView& header = *grid.horizontalHeader();
  const QPoint title(header.sectionViewportPosition(column) + header.sectionSize(column) / 2, header.height() / 2);
  QTest::mouseClick(header.viewport(), Qt::LeftButton, Qt::NoModifier, title);
  EXPECT_EQ(Main->pests->IndexName(), "count");
  EXPECT_EQ(Control<TwwKeyCombo>(*Main, "sortby1")->currentText(), QStringLiteral("count"));
  std::vector<QString> shown;
  // The cells shown by the grid must follow the textual order of the count field.
  for (int row = 0; row < grid.model()->rowCount(); ++row) shown.push_back(grid.model()->index(row, column).data().toString());
  EXPECT_EQ(shown, (std::vector<QString>{"1", "10", "100", "2", "9"}));
  Main->hide();
}

TEST_F(DataTest, TheSampleFileReplacesTheRecords) {
  Put(QString::fromLatin1(pestsfilename), InspectionFile({ExampleLine}));
  Put(QString::fromLatin1(demofilename), InspectionFile(SpringLines));
  Start();
  DialogService().Enqueue(TDialogAnswer::No());
  Control<QAction>(*Main, "LoadSamplePestData1")->trigger();
  // No leaves the one loaded record, while Yes replaces it with the sample file's five records.
  EXPECT_EQ(Main->pests->RecordCount(), 1);
  DialogService().Enqueue(TDialogAnswer::Yes());
  Control<QAction>(*Main, "LoadSamplePestData1")->trigger();
  EXPECT_EQ(Column("trapnum"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST_F(DataTest, TheShippedSampleFileLoadsCompletely) {
  QFile shipped(QStringLiteral(OSTREL_SOURCE_DIR "/data/ostrelpestdemolist.csv"));
  ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
  const QByteArray bytes = shipped.readAll();
  Put(QString::fromLatin1(pestsfilename), bytes.toStdString());
  Start();
  // Every line but the header must give one record; this relies on each line of the shipped file
  // ending in a newline.
  EXPECT_EQ(Main->pests->RecordCount(), bytes.count('\n') - 1);
  EXPECT_TRUE(Main->lastfileerror().empty());
  // Every record has its date, and the dates cover two years.
  EXPECT_GT(Tmainform::pickerdate(Control<QDateEdit>(*Main, "egend")) -
                Tmainform::pickerdate(Control<QDateEdit>(*Main, "egstart")),
            700);
  for (const std::string& d : Column("inspected")) EXPECT_FALSE(d.empty());
}

}  // namespace
