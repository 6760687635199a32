// The pest list editor and its report: natural order from the first record on every
// activation, the eco type cut to ten characters in the pest list (fifteen in the inspections),
// saving to a chosen file, and the printed list with its empty NOTES column.
#include "app/ProgramWindows.h"
#include "app/QtPrinters.h"
#include "app/WindowControls.h"

#include "app/ColorButton.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/Reports.h"

#include <functional>

namespace {

using PestListEditTest = ProgramWindowsTest;

// A header row, then three records. The second record's note is quoted because it holds a comma.
// The save test compares the written file with these exact bytes, CRLF line ends included.
const std::string PestListFile =
    "common,latin,ecotype,notes\r\n"
    "Webbing clothes moth,Tineola bisselliella,Pest,wool\r\n"
    "Booklice,Liposcelis sp.,Indicator,\"damp, mould\"\r\n"
    "Spider,Araneae,Predator,\r\n";

// Each round first moves the table to the "latin" index and to its last record, so the activation
// has to undo both. Running two rounds checks that a repeat activation does this too.
TEST_F(PestListEditTest, EveryActivationShowsNaturalOrderFromTheFirstRecord) {
  Put(QString::fromLatin1(pestlistfilename), PestListFile);
  Start();
  TTarnexTable& list = *Main->pestlist;
  // Start-up leaves the pest list ordered by its "common" index.
  EXPECT_EQ(list.IndexName(), "common");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    list.SetIndexName("latin");
    list.Last();
    PestList->FormActivate();
    // An empty index name means natural order, which is the order of the file's lines. The current
    // record is therefore the file's first record.
    EXPECT_EQ(list.IndexName(), "");
    EXPECT_EQ(list.FieldByName("common").AsString(), "Webbing clothes moth");
    EXPECT_EQ(Control<TColorButton>(*PestList, "ColorButton1")->BackColor(), QColor(0xE4, 0xE6, 0xAE));
  }
  // The second round also ends on the first record, so its notes field holds the file's "wool".
  EXPECT_EQ(list.FieldByName("notes").AsString(), "wool");
  // The grid's data source is the main window's pest list source, so edits in this window change
  // Main->pestlist itself.
  EXPECT_EQ(PestList->plegrid->DataSource(), Main->pestlistsource.get());
}

// The same 17-character value goes into both tables. Posting keeps 10 characters in the pest list
// ("Beneficial") and 15 in the inspections ("Beneficial inse").
TEST_F(PestListEditTest, AnEcoTypeIsCutToTenInThePestListAndFifteenInTheInspections) {
  Start();
  Main->pestlist->Append();
  Main->pestlist->FieldByName("ecotype").SetAsString("Beneficial insect");
  Main->pestlist->Post();
  EXPECT_EQ(Main->pestlist->FieldByName("ecotype").AsString(), "Beneficial");
  Main->pests->Append();
  Main->pests->FieldByName("ecotype").SetAsString("Beneficial insect");
  Main->pests->Post();
  EXPECT_EQ(Main->pests->FieldByName("ecotype").AsString(), "Beneficial inse");
}

TEST_F(PestListEditTest, SaveWritesThePestListToTheChosenFile) {
  Put(QString::fromLatin1(pestlistfilename), PestListFile);
  Start();
  // The filter is written as "description|pattern". The default extension is given without its
  // dot.
  EXPECT_EQ(PestList->SaveDialog1.Filter(), QStringLiteral("Comma Separated Values|*.csv"));
  EXPECT_EQ(PestList->SaveDialog1.DefaultExt(), QStringLiteral("csv"));
  Main->pestlist->Last();
  // With the dialog cancelled, nothing is written. Even so, the table ends on Booklice, the first
  // record in "common" order, rather than on the last record it was moved to.
  DialogService().Enqueue(TDialogAnswer::FileCancel(TDialogKind::SaveFile));
  Control<TColorButton>(*PestList, "ColorButton3")->click();
  EXPECT_EQ(Main->pestlist->FieldByName("common").AsString(), "Booklice");  // first in "common" order
  // The table is moved to the last record again so that the checks below show where the completed
  // save leaves it.
  Main->pestlist->Last();
  DialogService().Enqueue(TDialogAnswer::SaveFile(Dir.filePath(QStringLiteral("pests.csv"))));
  Control<TColorButton>(*PestList, "ColorButton3")->click();
  // The written file matches the loaded one byte for byte, so the quoted "damp, mould" and the
  // CRLF line ends come back unchanged.
  EXPECT_EQ(Get(QStringLiteral("pests.csv")), PestListFile);
  // After a completed save, the table is in natural order on its first record, unlike after the
  // cancelled save, which kept the "common" index.
  EXPECT_EQ(Main->pestlist->IndexName(), "");
  EXPECT_EQ(Main->pestlist->FieldByName("common").AsString(), "Webbing clothes moth");
}

TEST_F(PestListEditTest, ThePrintedListHasItsColumnsAndAnEmptyNotesColumn) {
  Put(QString::fromLatin1(pestlistfilename), PestListFile);
  Start();
  PestList->FormActivate();
  // Clearing the dialog record makes the preview the only dialog counted below.
  DialogService().Clear();
  Control<TColorButton>(*PestList, "ColorButton2")->click();
  ASSERT_EQ(DialogService().Shown().size(), 1u);
  EXPECT_EQ(DialogService().Shown()[0].Kind, TDialogKind::Preview);
  EXPECT_EQ(DialogService().Shown()[0].Caption, QStringLiteral("Pest List"));

  const TQuickRep& report = Print->QuickRep1;
  ASSERT_EQ(report.PageCount(), 1);
  const TQRPage& page = report.Pages()[0];
  // Item positions are made relative to the left margin so they compare directly with the
  // Tpestprint column offsets.
  const double left = Print->QuickRep1.Page().LeftMargin;
  // The texts printed in the bands of one kind, each band's from left to right.
  const auto texts = [&](TQRBandType type, const std::function<bool(const TQRDrawItem&)>& where) {
    // For every band of the given type, each text item whose centre falls inside that band's
    // rectangle and passes `where` is collected. The results are grouped band by band, in band
    // order.
    QStringList found;
    for (const TQRPrintedBand& band : page.Bands) {
      if (band.Band->BandType != type) continue;
      for (const TQRDrawItem& item : page.Items)
        if (item.Kind == TQRDrawItem::TKind::Text && band.Rect.contains(item.Rect.center()) && where(item))
          found << item.Text;
    }
    return found;
  };
  const auto any = [](const TQRDrawItem&) { return true; };
  const auto column = [&](double from, double to) {
    // The range is half-open, from `from` up to but not including `to`. Passing 1e9 as `to` takes
    // everything right of `from`.
    return [=](const TQRDrawItem& item) { return item.Rect.left() - left >= from && item.Rect.left() - left < to; };
  };
  EXPECT_EQ(texts(TQRBandType::rbColumnHeader, any), (QStringList{"COMMON NAME", "LATIN NAME", "ECHO TYPE", "NOTES"}));
  // Detail rows follow the file's order because the activation above put the table in natural
  // order.
  EXPECT_EQ(texts(TQRBandType::rbDetail, column(Tpestprint::CommonLeft, Tpestprint::LatinLeft)),
            (QStringList{"Webbing clothes moth", "Booklice", "Spider"}));
  EXPECT_EQ(texts(TQRBandType::rbDetail, column(Tpestprint::EcotypeLeft, Tpestprint::NotesLeft)),
            (QStringList{"Pest", "Indicator", "Predator"}));
  // This loop also passes if the notes column prints no text items at all.
  for (const QString& note : texts(TQRBandType::rbDetail, column(Tpestprint::NotesLeft, 1e9))) EXPECT_EQ(note, QString());
  EXPECT_EQ(texts(TQRBandType::rbTitle, column(0, 1e9)).first(), QStringLiteral("Pest List"));
}

}  // namespace
