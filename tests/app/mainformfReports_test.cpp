// The quick report and the quick graph from the main window, headless: the SUMMARY question, the
// date dialog and its defaults, the detail and summary reports' lines and totals, the graph's
// points and title, cancelling, records without a date, and saving and printing as PDF.
#include "app/ProgramWindows.h"
#include "app/WindowControls.h"

#include "app/ColorButton.h"
#include "app/detail1f.h"
#include "app/getstartenddatef.h"
#include "app/graph1f.h"
#include "app/summary1f.h"
#include "platform/ui/DBControls.h"
#include "engine/client/TarnexMainQuery.h"

#include <QDateEdit>
#include <QTest>
#include <QChartView>
#include <QGraphicsScene>
#include <QGraphicsTextItem>

#include "platform/ui/DateTimePicker.h"
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

// What a run over April says of its two counts that are no whole number ("abc", "2.5").
const std::string NotCounted2 = "2 inspections have a count that is not a whole number; not counted.";

// Five April records with counts 1, 2, 3, "abc" and "2.5". Psocid counts 1 + 3 = 4 and Spider
// counts 2, while the two other counts go to NotCounted2. The dates are not in order (4/30 comes
// before 4/10), yet the default range is still 4/1 to 4/30.
const std::vector<std::string> AprilLines = {
    "1,Store,Shelf,4/1/2002,Psocid,Lepinotus inquilinus,1,Adult,Indicator,",
    "2,Store,Shelf,4/2/2002,Spider,Araneae,2,Adult,Predator,",
    "3,Store,Door,4/30/2002,Psocid,Lepinotus inquilinus,3,Nymph,Indicator,",
    "4,Store,Door,4/10/2002,Psocid,Lepinotus inquilinus,abc,Nymph,Indicator,",
    "5,Store,Door,4/11/2002,Spider,Araneae,2.5,Adult,Predator,",
};

// Builds the date dialog, both report forms and the graph form, and points the program's global
// form pointers at them.
class ReportsFlowTest : public ProgramWindowsTest {
protected:
  // Timers are stopped first so that no pending timeout reaches a form being destroyed. The global
  // pointers are nulled before the forms are freed, and the base teardown runs last.
  void TearDown() override {
    for (auto& t : Timers) t->stop();
    Timers.clear();
    getstartenddate = nullptr;
    detail1 = nullptr;
    summary1 = nullptr;
    graph1 = nullptr;
    Graph.reset();
    Summary.reset();
    Detail.reset();
    Dates.reset();
    ProgramWindowsTest::TearDown();
  }
  void StartWith(const std::vector<std::string>& lines) {
    Put(QString::fromLatin1(pestsfilename), InspectionFile(lines));
    // The pest list has only its header row, so it offers no names.
    Put(QString::fromLatin1(pestlistfilename), "common,latin,ecotype,notes\r\n");
    Start();
    Dates = std::make_unique<Tgetstartenddate>();
    Detail = std::make_unique<Tdetail1>();
    Summary = std::make_unique<Tsummary1>();
    Graph = std::make_unique<Tgraph1>();
    getstartenddate = Dates.get();
    detail1 = Detail.get();
    summary1 = Summary.get();
    graph1 = Graph.get();
    // AfterConstruction runs only once every global pointer is set, so each form can already reach
    // the others.
    for (TForm* f : std::vector<TForm*>{Dates.get(), Detail.get(), Summary.get(), Graph.get()}) f->AfterConstruction();
    DialogService().Clear();
  }
  // Runs `act` once `form` is shown modally, inside its modal loop.
  void WhenModal(TForm& form, std::function<void()> act) {
    // The timer must be armed before the click that opens the form, because that click blocks
    // inside the modal loop. It polls every 5 ms.
    auto timer = std::make_unique<QTimer>();
    QTimer* t = timer.get();
    t->setInterval(5);
    QObject::connect(t, &QTimer::timeout, [t, &form, act] {
      // Acts only once the form is both modal and visible.
      if (!form.Modal() || !form.isVisible()) return;
      // The timer stops before act so that act runs once, even if act spins the event loop itself.
      t->stop();
      act();
    });
    t->start();
    // The timer is owned by Timers until TearDown, because the lambda holds a raw pointer to it.
    Timers.push_back(std::move(timer));
  }
  // Answers the date dialog: the range start .. end (0: keep the default), then OK or Cancel.
  void AnswerDates(TDateTime start, TDateTime end, bool ok = true) {
    WhenModal(*Dates, [this, start, end, ok] {
      // A date of 0 leaves that picker at the default the dialog opened with.
      if (start != 0) Tmainform::setpickerdate(Dates->estartdate, start);
      if (end != 0) Tmainform::setpickerdate(Dates->eenddate, end);
      (ok ? Dates->okbut : Dates->cancelbut)->click();
    });
  }
  void CloseGraph() {
    WhenModal(*Graph, [this] { Graph->closebut->click(); });
  }
  void Click(const char* button) { Control<TColorButton>(*Main, button)->click(); }

  // "band:text|text|" for every group, detail and footer band printed with a text, over all pages.
  static std::vector<std::string> Printed(const TQuickRep& report) {
    std::vector<std::string> out;
    for (const TQRPage& page : report.Pages()) {
      // A page's items form one flat list across its bands. item advances by each band's item
      // count, empty texts included, so it stays aligned with the band being read.
      size_t item = 0;
      for (const TQRPrintedBand& b : page.Bands) {
        std::string line = b.Band->Name + ":";
        for (size_t i = 0; i < b.Band->Items().size(); ++i, ++item)
          if (!page.Items[item].Text.isEmpty()) line += page.Items[item].Text.toStdString() + "|";
        const bool heading = b.Band->BandType == TQRBandType::rbTitle || b.Band->BandType == TQRBandType::rbColumnHeader;
        // Title and column-header bands, and bands with no text, are left out. A kept band reads
        // like "footerband:Psocid|4|".
        if (!heading && line.back() != ':') out.push_back(line);
      }
    }
    return out;
  }
  static bool IsPdf(const QString& path) {
    QFile f(path);
    // Requires the PDF header and more than 500 bytes, so an empty or stub file does not pass.
    return f.open(QIODevice::ReadOnly) && f.read(5) == "%PDF-" && f.size() > 500;
  }

  std::unique_ptr<Tgetstartenddate> Dates;
  std::unique_ptr<Tdetail1> Detail;
  std::unique_ptr<Tsummary1> Summary;
  std::unique_ptr<Tgraph1> Graph;
  std::vector<std::unique_ptr<QTimer>> Timers;
};

TEST_F(ReportsFlowTest, SummaryTotalsTheRangeHighestFirstAndCleansUp) {
  StartWith(AprilLines);
  // Yes answers the SUMMARY question; the dates are answered by the timer inside the modal loop.
  DialogService().Enqueue(TDialogAnswer::Yes());
  AnswerDates(0, 0);
  Click("quickreportbut");
  // The two dialogs are the question and the preview.
  ASSERT_EQ(DialogService().Shown().size(), 2u);
  EXPECT_EQ(DialogService().Shown()[0].Text, QStringLiteral("Do you want the SUMMARY report ?"));
  EXPECT_EQ(DialogService().Shown()[1].Kind, TDialogKind::Preview);
  // The default range: the first and the last date on view.
  EXPECT_EQ(startdate, EncodeDate(2002, 4, 1));
  EXPECT_EQ(enddate, EncodeDate(2002, 4, 30));
  EXPECT_EQ(Summary->startenddate->Caption, QStringLiteral("For the date range: 4/1/2002 to 4/30/2002"));
  // Totals come highest first: Psocid 4, Spider 2, and a grand total of 6 followed by the note on
  // the two uncounted records.
  EXPECT_EQ(Printed(Summary->QuickRep1),
            (std::vector<std::string>{"footerband:Psocid|4|", "footerband:Spider|2|", "summaryband:GRAND TOTAL|6|" + NotCounted2 + "|"}));
  // The window shows what it did before the run: the order the user had, no filter.
  EXPECT_EQ(Main->pests->IndexName(), "trapnum");
  EXPECT_EQ(Control<TwwKeyCombo>(*Main, "sortby1")->currentText(), QStringLiteral("trapnum"));
  EXPECT_FALSE(Main->pests->Filtered());
  EXPECT_EQ(Main->pests->RecordCount(), 5);
  // After the run the report query is closed and the report table is empty.
  EXPECT_FALSE(Main->rq1->Active());
  Main->rtab->Open();
  EXPECT_EQ(Main->rtab->RecordCount(), 0);
}

TEST_F(ReportsFlowTest, DetailListsOnlyTheRangeWithSubtotalsThatMatchTheSummary) {
  std::vector<std::string> lines = AprilLines;
  // Record 6 lies in March and record 7 has no date. Neither is counted, so the grand total is
  // still 6.
  lines.push_back("6,Hall,Wall,3/15/2002,Psocid,Lepinotus inquilinus,50,Adult,Indicator,");
  lines.push_back("7,Hall,Wall,,Spider,Araneae,70,Adult,Predator,no date");
  StartWith(lines);
  DialogService().Enqueue(TDialogAnswer::No());
  AnswerDates(EncodeDate(2002, 4, 1), EncodeDate(2002, 4, 30));
  Click("quickreportbut");
  std::vector<std::string> printed = Printed(Detail->QuickRep1);
  // Ten lines: 2 group headers, 5 details, 2 footers and 1 summary.
  ASSERT_EQ(printed.size(), 10u);
  // The records of one name come in the order the query gives equal names: compared as sets.
  std::sort(printed.begin() + 1, printed.begin() + 4);
  std::sort(printed.begin() + 6, printed.begin() + 8);
  // Each footer shows the group's counted total and its number of inspection dates. The Psocid
  // footer shows 3 dates because the "abc" record still counts as an inspection.
  const std::vector<std::string> expected = {
      "QRGroup1:Psocid|",
      "DetailBand1:1|1|Store|Shelf|4/1/2002|",
      "DetailBand1:3|3|Store|Door|4/30/2002|",
      "DetailBand1:abc|4|Store|Door|4/10/2002|",
      "footerband:4|total counted|3|inspection dates|",
      "QRGroup1:Spider|",
      "DetailBand1:2.5|5|Store|Door|4/11/2002|",
      "DetailBand1:2|2|Store|Shelf|4/2/2002|",
      "footerband:2|total counted|2|inspection dates|",
      "summaryband:6|GRAND TOTAL|" + NotCounted2 + "|",
  };
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(Detail->startenddate->Caption, QStringLiteral("For the date range: 4/1/2002 to 4/30/2002"));
}

TEST_F(ReportsFlowTest, GraphShowsTheFiveHighestTotalsInDescendingOrder) {
  // The totals are Ant 3 + 4 = 7, Bee 9, Cricket 1, Dragonfly 7, Earwig 5, Fly 8 and Gnat 2.
  // Cricket and Gnat fall outside the top five.
  StartWith({
      "1,A,A,5/1/2002,Ant,,3,,,",      "2,A,A,5/1/2002,Bee,,9,,,",     "3,A,A,5/2/2002,Cricket,,1,,,",
      "4,A,A,5/2/2002,Dragonfly,,7,,,", "5,A,A,5/3/2002,Earwig,,5,,,", "6,A,A,5/3/2002,Fly,,8,,,",
      "7,A,A,5/3/2002,Gnat,,2,,,",     "8,A,A,5/4/2002,Ant,,4,,,",
  });
  AnswerDates(0, 0);
  // Both modal answers are armed before the click, which blocks until the graph is closed.
  CloseGraph();
  Click("quickgraphbut");
  const std::vector<std::pair<QString, int32_t>> expected = {
      {"Bee", 9}, {"Fly", 8}, {"Ant", 7}, {"Dragonfly", 7}, {"Earwig", 5}};
  ASSERT_EQ(Graph->points().size(), 5u);
  EXPECT_EQ(Graph->points()[0], expected[0]);
  EXPECT_EQ(Graph->points()[1], expected[1]);
  EXPECT_EQ(Graph->points()[4], expected[4]);
  // Ant and Dragonfly tie at 7, and their order is not fixed, so only the values are checked for
  // these two points.
  EXPECT_EQ(Graph->points()[2].second, 7);
  EXPECT_EQ(Graph->points()[3].second, 7);
  EXPECT_EQ(Graph->titlelines(),
            (QStringList{"TOP 5 PEST COUNT", "For the date range: 5/1/2002 to 5/4/2002"}));
  EXPECT_TRUE(DialogService().Shown().empty());  // no question for the graph
}

TEST_F(ReportsFlowTest, GraphShowsLongPestNamesWholeUnderTheirPoints) {
  const QStringList names = {"Webbing clothes moth", "Varied carpet beetle", "Common furniture beetle",
                             "Brown house moth", "Silverfish"};
  std::vector<std::string> lines;
  for (int i = 0; i < names.size(); ++i)
    lines.push_back(std::to_string(i) + ",A,A,5/1/2002," + names[i].toStdString() + ",," + std::to_string(10 - i) + ",,,");
  StartWith(lines);
  AnswerDates(0, 0);
  QStringList shown;
  WhenModal(*Graph, [&] {
    // Lets the chart lay out before its scene is read.
    QApplication::processEvents();
    for (QGraphicsItem* item : Graph->findChild<QChartView*>()->scene()->items())
      if (auto* text = dynamic_cast<QGraphicsTextItem*>(item)) {
        QString plain = text->toPlainText();
        // Wrapped labels use a line separator or a newline; both become spaces so each label
        // compares as the whole name.
        plain.replace(QChar(0x2028), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        shown << plain;
      }
    Graph->closebut->click();
  });
  Click("quickgraphbut");
  for (const QString& name : names) EXPECT_TRUE(shown.contains(name)) << name.toStdString() << " in " << shown.join(" | ").toStdString();
  for (const QString& text : shown) EXPECT_FALSE(text.contains(QStringLiteral("...")) || text.contains(QChar(0x2026))) << text.toStdString();
  // The first space becomes a "<br>" line break; a one-word name is left as it is.
  EXPECT_EQ(Tgraph1::pointlabel(QStringLiteral("Webbing clothes moth")), QStringLiteral("Webbing<br>clothes moth"));
  EXPECT_EQ(Tgraph1::pointlabel(QStringLiteral("Silverfish")), QStringLiteral("Silverfish"));
}

TEST_F(ReportsFlowTest, GraphOfTwoNamesHasTwoPoints) {
  StartWith(AprilLines);
  AnswerDates(0, 0);
  CloseGraph();
  // Goes through the menu action instead of the button.
  Control<QAction>(*Main, "quickgraph")->trigger();
  ASSERT_EQ(Graph->points().size(), 2u);
  EXPECT_EQ(Graph->points()[0], (std::pair<QString, int32_t>{"Psocid", 4}));
  EXPECT_EQ(Graph->points()[1], (std::pair<QString, int32_t>{"Spider", 2}));
  EXPECT_EQ(Graph->titlelines().back(), QString::fromStdString(NotCounted2));
}

TEST_F(ReportsFlowTest, TheUsersDateFilterOrderAndRecordAreBackAfterARun) {
  StartWith(AprilLines);
  // The user's own state: a date filter from 4/2 to 4/30, a sort by count, and the last record as
  // current.
  Tmainform::setpickerdate(Control<QDateEdit>(*Main, "egstart"), EncodeDate(2002, 4, 2));
  Tmainform::setpickerdate(Control<QDateEdit>(*Main, "egend"), EncodeDate(2002, 4, 30));
  Click("datefilterbut");
  const std::string filter = Main->pests->Filter();
  const int32_t onview = Main->pests->RecordCount();
  Main->dbgridTitleButtonClick(QStringLiteral("count"));
  Main->pests->Last();
  const std::vector<std::string> current = Pests().back();
  // Last is called again so that the record compared after each run is the current one before the
  // runs.
  Main->pests->Last();
  for (const bool summary : {true, false}) {
    SCOPED_TRACE(summary);
    DialogService().Enqueue(summary ? TDialogAnswer::Yes() : TDialogAnswer::No());
    AnswerDates(EncodeDate(2002, 4, 1), EncodeDate(2002, 4, 30));
    Click("quickreportbut");
    EXPECT_TRUE(Main->pests->Filtered());
    EXPECT_EQ(Main->pests->Filter(), filter);
    EXPECT_EQ(Main->pests->RecordCount(), onview);
    EXPECT_EQ(Main->pests->IndexName(), "count");
    EXPECT_EQ(Control<TwwKeyCombo>(*Main, "sortby1")->currentText(), QStringLiteral("count"));
    EXPECT_EQ(Control<TColorButton>(*Main, "datefilterbut")->text(), QStringLiteral("Release Filter"));
    std::vector<std::string> row;
    for (int32_t i = 0; i < Main->pests->FieldCount(); ++i) row.push_back(Main->pests->Fields()[i].AsString());
    EXPECT_EQ(row, current);
  }
}

TEST_F(ReportsFlowTest, CancellingTheDatesChangesNothing) {
  StartWith(AprilLines);
  const auto before = Pests();
  // The filter leaves records 2 and 5 on view.
  Main->pests->SetFilter("common = 'Spider'");
  Main->pests->SetFiltered(true);
  DialogService().Enqueue(TDialogAnswer::Yes());
  // The question is answered Yes, but the date dialog is cancelled.
  AnswerDates(0, 0, false);
  Click("quickreportbut");
  EXPECT_EQ(Main->pests->IndexName(), "trapnum");
  EXPECT_EQ(Control<TwwKeyCombo>(*Main, "sortby1")->currentText(), QStringLiteral("trapnum"));
  EXPECT_TRUE(Main->pests->Filtered());
  EXPECT_EQ(Main->pests->RecordCount(), 2);
  EXPECT_EQ(DialogService().Shown().size(), 1u);  // the question, no preview
  Main->pests->SetFiltered(false);
  Main->pests->SetIndexName("trapnum");
  // With the filter released and the order reset, the data match the data from before.
  EXPECT_EQ(Pests(), before);
}

TEST_F(ReportsFlowTest, NoRecordOnViewDoesNothing) {
  // No inspection on view: neither button asks a question or opens the date dialog.
  StartWith({});
  Click("quickreportbut");
  Click("quickgraphbut");
  EXPECT_TRUE(DialogService().Shown().empty());
  EXPECT_FALSE(Dates->isVisible());
}

TEST_F(ReportsFlowTest, DateDialogQuickButtonsFillThePickers) {
  StartWith(AprilLines);
  Dates->show();
  // ColorButton3 sets this year, from 1 January to 31 December.
  Dates->ColorButton3->click();
  int year = 0, month = 0, day = 0;
  DecodeDate(Date(), year, month, day);
  EXPECT_EQ(Tmainform::pickerdate(Dates->estartdate), EncodeDate(year, 1, 1));
  EXPECT_EQ(Tmainform::pickerdate(Dates->eenddate), EncodeDate(year, 12, 31));
  // ColorButton4 sets the previous year.
  Dates->ColorButton4->click();
  EXPECT_EQ(Tmainform::pickerdate(Dates->estartdate), EncodeDate(year - 1, 1, 1));
  // Closing in any way writes the pickers back.
  Dates->close();
  EXPECT_EQ(startdate, EncodeDate(year - 1, 1, 1));
  EXPECT_EQ(enddate, EncodeDate(year - 1, 12, 31));
}

TEST_F(ReportsFlowTest, EachReportAndTheGraphSaveAsPdf) {
  StartWith(AprilLines);
  // Each report is previewed, and the preview is then saved through a queued file answer.
  for (const bool summary : {true, false}) {
    DialogService().Enqueue(summary ? TDialogAnswer::Yes() : TDialogAnswer::No());
    AnswerDates(0, 0);
    Click("quickreportbut");
    ASSERT_TRUE(DialogService().LastPreview());
    const QString pdf = Dir.filePath(summary ? "summary.pdf" : "detail.pdf");
    DialogService().Enqueue(TDialogAnswer::SaveFile(pdf));
    EXPECT_TRUE(DialogService().SaveAsPdf(DialogService().LastPreview()));
    EXPECT_TRUE(IsPdf(pdf)) << pdf.toStdString();
  }
  const QString graphpdf = Dir.filePath("graph.pdf");
  const QString printed = Dir.filePath("printed.pdf");
  AnswerDates(0, 0);
  const QString keyedpdf = Dir.filePath("keyed.pdf");
  const QString keyedprint = Dir.filePath("keyedprint.pdf");
  // Saves and prints the graph from its buttons, then from Ctrl+S and Ctrl+P. The print answers
  // name a file, so every result can be checked as a PDF.
  WhenModal(*Graph, [&] {
    DialogService().Enqueue(TDialogAnswer::SaveFile(graphpdf));
    Graph->saveaspdfbut->click();
    DialogService().Enqueue(TDialogAnswer::Print(printed));
    Graph->printbut->click();
    // The same from the keyboard.
    QApplication::setActiveWindow(Graph.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(Graph.get()));
    DialogService().Enqueue(TDialogAnswer::SaveFile(keyedpdf));
    QTest::keyClick(Graph.get(), Qt::Key_S, Qt::ControlModifier);
    DialogService().Enqueue(TDialogAnswer::Print(keyedprint));
    QTest::keyClick(Graph.get(), Qt::Key_P, Qt::ControlModifier);
    Graph->closebut->click();
  });
  Click("quickgraphbut");
  EXPECT_TRUE(IsPdf(graphpdf));
  EXPECT_TRUE(IsPdf(printed));
  EXPECT_TRUE(IsPdf(keyedpdf));
  EXPECT_TRUE(IsPdf(keyedprint));
  // The button captions are unchanged after the keyboard shortcuts.
  EXPECT_EQ(Graph->printbut->text(), QStringLiteral("&Print"));
  EXPECT_EQ(Graph->saveaspdfbut->text(), QStringLiteral("&Save as PDF\u2026"));
}

TEST_F(ReportsFlowTest, AFailedPdfSaysSoAndKeepsTheOldFile) {
  StartWith(AprilLines);
  DialogService().Enqueue(TDialogAnswer::Yes());
  AnswerDates(0, 0);
  Click("quickreportbut");
  // The folder does not exist, so the save must fail.
  const QString missing = Dir.filePath("no such folder/summary.pdf");
  DialogService().Enqueue(TDialogAnswer::SaveFile(missing));
  // A failed save returns false and shows an error that names the path.
  EXPECT_FALSE(DialogService().SaveAsPdf(DialogService().LastPreview()));
  EXPECT_EQ(DialogService().Shown().back().Kind, TDialogKind::Error);
  EXPECT_TRUE(DialogService().Shown().back().Text.contains(missing));
  // A page function that paints nothing leaves an existing file alone.
  Put(QStringLiteral("kept.pdf"), "old");
  EXPECT_FALSE(TDialogService::WritePdf(Dir.filePath("kept.pdf"), [](QPrinter&) {}));
  EXPECT_EQ(Get(QStringLiteral("kept.pdf")), "old");
}

}  // namespace
