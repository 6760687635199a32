// The band report engine: bands in order with group headers and footers, pagination with the
// column header on every page and the page footer at the bottom, before-print suppression and
// changes, the quiet walk of the data set, PDF output, painting and the scripted preview.
#include "platform/ui/Reports.h"

#include <QApplication>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTimer>
#include <QWidget>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/db/TestDataSet.h"
#include "platform/ui/Dialogs.h"

using dbtest::Int;
using dbtest::Str;
using dbtest::TTestDataSet;

namespace {

// Counts what the controls hear while the report runs.
class TCountingLink : public TDataLink {
public:
  // Incremented by the data set's scroll and change notifications; the test judges how quiet the
  // walk was from these counts.
  int Scrolls = 0, Changes = 0;

protected:
  void DataSetScrolled(int32_t) override { ++Scrolls; }
  void DataSetChanged() override { ++Changes; }
};

// Builds a set with a string "name" and an integer "num" equal to the row index, plus a source
// over it. The report gets title, column header, a group keyed on name with its footer, detail and
// page footer bands.
struct TReportFixture {
  TTestDataSet Set;
  TDataSource Source;
  TQuickRep Report;
  TQRBand* Title = nullptr;
  TQRBand* Header = nullptr;
  TQRGroup* Group = nullptr;
  TQRBand* Footer = nullptr;
  TQRBand* Detail = nullptr;
  TQRBand* PageFooter = nullptr;

  explicit TReportFixture(const std::vector<std::string>& names) {
    Set.Columns = {{"name", TFieldType::ftString, 20}, {"num", TFieldType::ftInteger}};
    for (size_t i = 0; i < names.size(); ++i) Set.AddRow({Str(names[i]), Int(static_cast<int32_t>(i))});
    // The source lets a TDataLink attached in a test hear the set while the report walks it.
    Source.SetDataSet(&Set);
    Set.Open();
    Report.SetDataSet(&Set);
    Title = &Report.AddBand(TQRBandType::rbTitle, 40);
    Title->Name = "title";
    Title->Add<TQRLabel>(0, 0, 300, 20).Caption = "Report Title";
    Header = &Report.AddBand(TQRBandType::rbColumnHeader, 20);
    Header->Name = "header";
    Header->Add<TQRLabel>(0, 0, 100, 14).Caption = "NAME";
    Header->Add<TQRShape>(0, 16, 540, 2);
    // The footer band is made before the group because AddGroup takes it as the group's footer.
    Footer = &Report.AddBand(TQRBandType::rbGroupFooter, 20);
    Footer->Name = "footer";
    Group = &Report.AddGroup(20, [](TDataSet& ds) { return QString::fromStdString(ds.FieldByName("name").AsString()); }, Footer);
    Group->Name = "group";
    Group->Add<TQRDBText>(0, 0, 200, 14).DataField = "name";
    TQRGroup* group = Group;
    Footer->Add<TQRDBText>(0, 0, 200, 14).DataField = "name";
    // Evaluated at print time through the captured group pointer, printing DetailCount, e.g. "2"
    // after the two Ant rows.
    Footer->Add<TQRExpr>(300, 0, 100, 14).Expression = [group] { return QString::number(group->DetailCount()); };
    Detail = &Report.AddBand(TQRBandType::rbDetail, 14);
    Detail->Name = "detail";
    Detail->Add<TQRDBText>(0, 0, 100, 14).DataField = "num";
    PageFooter = &Report.AddBand(TQRBandType::rbPageFooter, 20);
    PageFooter->Name = "pagefooter";
    // Prints "Page " followed by the page number, as in "Page 1".
    auto& page = PageFooter->Add<TQRSysData>(0, 0, 100, 14);
    page.Data = TQRSysDataType::qrsPageNumber;
    page.Text = "Page ";
  }

  // "name:text|text" for every band printed, over all pages.
  std::vector<std::string> Printed() const {
    std::vector<std::string> out;
    for (const TQRPage& page : Report.Pages()) {
      // page.Items is one flat list for the page, in band order, with Items().size() entries per
      // band, so item keeps counting across bands. Empty texts, such as the shape's, are skipped.
      size_t item = 0;
      for (const TQRPrintedBand& b : page.Bands) {
        std::string line = b.Band->Name + ":";
        for (size_t i = 0; i < b.Band->Items().size(); ++i, ++item)
          if (!page.Items[item].Text.isEmpty()) line += page.Items[item].Text.toStdString() + "|";
        out.push_back(line);
      }
    }
    return out;
  }
};

TEST(Reports, BandsPrintInOrderWithGroupHeadersAndFootersOverAQuietWalk) {
  TReportFixture f({"Ant", "Ant", "Moth", "Spider", "Spider", "Spider"});
  // Attached before Prepare to count what data-aware controls would hear during the walk.
  TCountingLink link;
  link.SetDataSource(&f.Source);
  f.Report.Prepare();
  const std::vector<std::string> expected = {
      "title:Report Title|", "header:NAME|",
      "group:Ant|", "detail:0|", "detail:1|", "footer:Ant|2|",
      "group:Moth|", "detail:2|", "footer:Moth|1|",
      "group:Spider|", "detail:3|", "detail:4|", "detail:5|", "footer:Spider|3|",
      "pagefooter:Page 1|"};
  EXPECT_EQ(f.Printed(), expected);
  // The walk sends no scroll notices and at most one change. It leaves the set on record 6, the
  // last one, with controls enabled again.
  EXPECT_EQ(link.Scrolls, 0);
  EXPECT_LE(link.Changes, 1);
  EXPECT_EQ(f.Set.RecNo(), 6);
  EXPECT_FALSE(f.Set.ControlsDisabled());
}

TEST(Reports, EmptyDataSetPrintsTitleHeaderAndPageFooterOnly) {
  // With no records, no group, detail or group footer band is printed.
  TReportFixture f({});
  f.Report.Prepare();
  EXPECT_EQ(f.Printed(), (std::vector<std::string>{"title:Report Title|", "header:NAME|", "pagefooter:Page 1|"}));
}

TEST(Reports, PagesBreakBeforeTheFooterWithTheColumnHeaderOnEveryPage) {
  std::vector<std::string> names;
  // i / 7 + 10 gives seven rows per name, "pest10" for rows 0 to 6. The 150 rows therefore make 22
  // groups, the last of three rows.
  for (int i = 0; i < 150; ++i) names.push_back("pest" + std::to_string(i / 7 + 10));
  TReportFixture f(names);
  f.Report.Prepare();
  const TQRPageSetup& setup = f.Report.Page();
  ASSERT_GT(f.Report.PageCount(), 2);
  int details = 0;
  for (int p = 0; p < f.Report.PageCount(); ++p) {
    SCOPED_TRACE(p);
    const TQRPage& page = f.Report.Pages()[static_cast<size_t>(p)];
    ASSERT_GE(page.Bands.size(), 3u);
    // The column header comes right after the title on page one and opens every later page.
    EXPECT_EQ(page.Bands[p == 0 ? 1 : 0].Band, f.Header);
    EXPECT_DOUBLE_EQ(page.Bands.front().Rect.top(), setup.TopMargin);
    const TQRPrintedBand& last = page.Bands.back();
    EXPECT_EQ(last.Band, f.PageFooter);
    // The page footer is pinned to the bottom margin, not placed after the last band.
    EXPECT_DOUBLE_EQ(last.Rect.bottom(), setup.PaperHeight - setup.BottomMargin);
    for (size_t b = 0; b + 1 < page.Bands.size(); ++b) {
      // The 1e-9 allows for rounding in floating-point positions.
      EXPECT_LE(page.Bands[b].Rect.bottom(), last.Rect.top() + 1e-9);
      if (b > 0) {
        // Each band starts where the one before it ends, so bands are stacked without gaps.
        EXPECT_DOUBLE_EQ(page.Bands[b].Rect.top(), page.Bands[b - 1].Rect.bottom());
      }
      if (page.Bands[b].Band == f.Detail) ++details;
    }
    EXPECT_EQ(page.Items.back().Text, QString("Page %1").arg(p + 1));
    // The page is full: the next band would not have fitted.
    if (p + 1 < f.Report.PageCount()) {
      // The band above the footer ends less than 20 above the footer's top, the height of a group
      // header or footer band.
      EXPECT_GT(page.Bands[page.Bands.size() - 2].Rect.bottom() + 20, last.Rect.top());
    }
  }
  // Counting over all pages shows that no detail was lost or repeated at a page break.
  EXPECT_EQ(details, 150);
}

TEST(Reports, BeforePrintSuppressesOrChangesBands) {
  TReportFixture f({"Ant", "Ant", "Ant", "Moth", "Moth"});
  int total = 0;
  // Added after the footer's name text and count expression, so its caption prints third.
  auto& subtotal = f.Footer->Add<TQRLabel>(400, 0, 60, 14);
  f.Group->BeforePrint = [&](TQRBand&, bool&) { total = 0; };
  // Prints only even num values and sums them: Ant rows 0, 1 and 2 print 0 and 2 for a total of 2,
  // and Moth rows 3 and 4 print 4.
  f.Detail->BeforePrint = [&](TQRBand&, bool& print) {
    const int32_t n = f.Set.FieldByName("num").AsInteger();
    print = n % 2 == 0;
    if (print) total += n;
  };
  f.Footer->BeforePrint = [&](TQRBand&, bool&) { subtotal.Caption = QString::number(total); };
  f.Title->BeforePrint = [](TQRBand&, bool& print) { print = false; };
  f.Report.Prepare();
  const std::vector<std::string> expected = {
      "header:NAME|", "group:Ant|", "detail:0|", "detail:2|", "footer:Ant|3|2|",
      "group:Moth|", "detail:4|", "footer:Moth|2|4|", "pagefooter:Page 1|"};
  // The footer's count still includes suppressed details: Ant shows 3 records beside a total of 2.
  EXPECT_EQ(f.Printed(), expected);
  // A suppressed band takes no room.
  EXPECT_DOUBLE_EQ(f.Report.Pages()[0].Bands[0].Rect.top(), f.Report.Page().TopMargin);
}

TEST(Reports, PdfHasOnePagePerPreparedPageAndPaintingMarksThePage) {
  // 120 rows in one group, enough to span several pages.
  std::vector<std::string> names(120, "Silverfish");
  TReportFixture f(names);
  QTemporaryDir dir;
  const QString file = dir.filePath("report.pdf");
  ASSERT_TRUE(f.Report.ExportToPdf(file));
  QFile pdf(file);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  const QByteArray bytes = pdf.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  // "/Type /Page" is counted only when followed by a delimiter, so "/Type /Pages" is left out.
  const int pages = static_cast<int>(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") +
                                     bytes.count("/Type /Page ") + bytes.count("/Type /Page/") +
                                     bytes.count("/Type /Page>"));
  ASSERT_GT(f.Report.PageCount(), 1);
  EXPECT_EQ(pages, f.Report.PageCount());
  // Exporting into a directory that does not exist returns false.
  EXPECT_FALSE(f.Report.ExportToPdf(dir.filePath("missing/dir/report.pdf")));

  // Ink inside the header line's box, none in the left margin.
  QImage image(612, 792, QImage::Format_RGB32);
  QPainter painter(&image);
  // Paints page 0 over the whole image; inked then looks for any pixel that is not pure white.
  f.Report.PaintPage(painter, 0, QRectF(0, 0, 612, 792));
  painter.end();
  const auto inked = [&](const QRect& r) {
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (image.pixel(x, y) != qRgb(255, 255, 255)) return true;
    return false;
  };
  const QRectF line = f.Report.Pages()[0].Bands[1].Rect;  // the column header band
  // The header shape sits 16 below the band top and is 2 high, so rows top+15 to top+18 cover it.
  EXPECT_TRUE(inked(QRect(60, static_cast<int>(line.top()) + 15, 400, 4)));
  EXPECT_TRUE(inked(QRect(36, 36, 200, 20)));  // title text
  EXPECT_FALSE(inked(QRect(0, 0, 30, 792)));
}

TEST(Reports, PreviewGoesThroughTheDialogService) {
  TReportFixture f({"Ant"});
  f.Report.ReportTitle = "Pest List";
  DialogService().Clear();
  // In scripted mode, Preview opens no window. It records one Preview entry with the report title
  // as caption and the page count as text.
  f.Report.Preview();
  ASSERT_EQ(DialogService().Shown().size(), 1u);
  EXPECT_EQ(DialogService().Shown()[0].Kind, TDialogKind::Preview);
  EXPECT_EQ(DialogService().Shown()[0].Caption, QString("Pest List"));
  EXPECT_EQ(DialogService().Shown()[0].Text, QString::number(f.Report.PageCount()));
  DialogService().Clear();
}

TEST(Reports, ThePreviewIsModalOverTheModalWindowAndShowsThePageZoom) {
  TReportFixture f({"Ant", "Bee"});
  f.Report.ReportTitle = "Pest List";
  QWidget editor;
  editor.setWindowModality(Qt::ApplicationModal);
  editor.show();
  // The editor is the application-modal window that the preview must be parented to.
  ASSERT_EQ(QApplication::activeModalWidget(), &editor);
  struct TSeen {
    QWidget* Parent = nullptr;
    bool Modal = false;
    QString Title;
    double Zoom = 0;
    QPrintPreviewWidget::ZoomMode Mode = QPrintPreviewWidget::FitToWidth;
    int Pages = 0;
  };
  for (const int zoom : {150, 75}) {
    SCOPED_TRACE(zoom);
    f.Report.Page().Zoom = zoom;
    TSeen seen;
    // Unscripted, Preview opens a real dialog and blocks; the zero timer runs inside its loop,
    // reads the dialog and rejects it.
    DialogService().SetScripted(false);
    QTimer::singleShot(0, [&seen] {
      auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
      // If no preview is the active modal widget, seen keeps its defaults and the checks below
      // fail.
      if (dialog == nullptr) return;
      seen.Parent = dialog->parentWidget();
      seen.Modal = dialog->isModal();
      seen.Title = dialog->windowTitle();
      if (auto* pages = dialog->findChild<QPrintPreviewWidget*>()) {
        seen.Zoom = pages->zoomFactor();
        seen.Mode = pages->zoomMode();
        seen.Pages = pages->pageCount();
      }
      dialog->reject();
    });
    f.Report.Preview();  // returns when the preview is closed
    // Scripted mode is restored at once, so later tests open no real windows.
    DialogService().SetScripted(true);
    EXPECT_EQ(seen.Parent, &editor);
    EXPECT_TRUE(seen.Modal);
    EXPECT_EQ(seen.Title, QStringLiteral("Pest List"));
    EXPECT_EQ(seen.Mode, QPrintPreviewWidget::CustomZoom);
    // The Zoom percent becomes a custom zoom factor: 150 gives 1.5 and 75 gives 0.75.
    EXPECT_DOUBLE_EQ(seen.Zoom, zoom / 100.0);
    EXPECT_EQ(seen.Pages, f.Report.PageCount());
  }
  editor.hide();
}

}  // namespace

namespace {

TEST(Reports, ProgressIsReportedEveryStepOfRecordsWhilePreparing) {
  TReportFixture f(std::vector<std::string>(1234, "a"));
  std::vector<int32_t> seen;
  // OnProgress receives the running record count; 1234 records give exactly two calls, at one and
  // at two times ProgressStep.
  f.Report.OnProgress = [&seen](int32_t records) { seen.push_back(records); };
  f.Report.Prepare();
  EXPECT_EQ(seen, (std::vector<int32_t>{TQuickRep::ProgressStep, 2 * TQuickRep::ProgressStep}));
  EXPECT_GT(f.Report.PageCount(), 1);
}

}  // namespace
