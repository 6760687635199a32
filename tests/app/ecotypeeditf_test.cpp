// The eco type editor: sorted adding (empty refused, duplicates kept), deleting after the
// question, and "&Quit" handing the list to the drop-downs, which reaches the eco type file.
#include "app/ProgramWindows.h"
#include "app/QtPrinters.h"
#include "app/WindowControls.h"

#include "app/ColorButton.h"
#include "platform/ui/DBControls.h"

#include <QComboBox>

namespace {

using EcotypeEditTest = ProgramWindowsTest;

QStringList ComboItems(const QComboBox& c) {
  QStringList items;
  for (int i = 0; i < c.count(); ++i) items << c.itemText(i);
  return items;
}

// The cases run in order on one editor, so each expected list starts from the previous case's
// result. Only the first and last answers change the list: an empty text and a cancelled input add
// nothing, and the lower-case "pest" is kept as a second entry, sorted after "Pest" and before
// "Predator".
TEST_F(EcotypeEditTest, AddedEntriesTakeTheirSortedPlace) {
  Start();
  const QStringList defaults = {"Incidental", "Indicator", "Nuisance", "Pest", "Predator"};
  struct TCase {
    TDialogAnswer Answer;
    QStringList Expected;
  };
  const std::vector<TCase> cases = {
      {TDialogAnswer::Input(QStringLiteral("Beneficial")), QStringList{"Beneficial"} + defaults},
      {TDialogAnswer::Input(QString()), QStringList{"Beneficial"} + defaults},
      {TDialogAnswer::InputCancel(), QStringList{"Beneficial"} + defaults},
      {TDialogAnswer::Input(QStringLiteral("pest")),
       QStringList{"Beneficial", "Incidental", "Indicator", "Nuisance", "Pest", "pest", "Predator"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Answer.Text.toStdString());
    // Clearing before each click leaves only that click's dialogs in Shown(), so the size check
    // proves that an empty or cancelled answer brings up no further message after the input
    // dialog.
    DialogService().Clear();
    DialogService().Enqueue(c.Answer);
    Control<TColorButton>(*Ecotypes, "addbut")->click();
    EXPECT_EQ(Ecotypes->ecotypelistbox->Items(), c.Expected);
    ASSERT_EQ(DialogService().Shown().size(), 1u);
    EXPECT_EQ(DialogService().Shown()[0].Caption, QStringLiteral("Add a new ECO TYPE"));
    EXPECT_EQ(DialogService().Shown()[0].Text, QStringLiteral("Eco type: "));
  }
  // The drop-downs keep the old list until "&Quit".
  EXPECT_EQ(ComboItems(*Control<QComboBox>(*Main, "eecotype")), defaults);
}

// The last loop checks that every question shown, whichever click brought it up, is the removal
// question. The first click happens while no row is selected and must leave all five entries in
// place.
TEST_F(EcotypeEditTest, DeleteRemovesTheSelectedEntryOnYes) {
  Start();
  DialogService().Clear();
  TSortedListBox& list = *Ecotypes->ecotypelistbox;
  DialogService().Enqueue(TDialogAnswer::Yes());
  Control<TColorButton>(*Ecotypes, "deletebut")->click();  // nothing selected
  EXPECT_EQ(list.count(), 5);
  // Row 3 of the default sorted list Incidental, Indicator, Nuisance, Pest, Predator.
  list.setCurrentRow(3);  // "Pest"
  DialogService().Enqueue(TDialogAnswer::No());
  Control<TColorButton>(*Ecotypes, "deletebut")->click();
  EXPECT_EQ(list.count(), 5);
  DialogService().Enqueue(TDialogAnswer::Yes());
  Control<TColorButton>(*Ecotypes, "deletebut")->click();
  EXPECT_EQ(list.Items(), (QStringList{"Incidental", "Indicator", "Nuisance", "Predator"}));
  for (const TDialogRecord& r : DialogService().Shown()) EXPECT_EQ(r.Text, QStringLiteral("Remove this item ?"));
}

TEST_F(EcotypeEditTest, QuitHandsTheListToTheDropDownsAndTheFile) {
  Start();
  DialogService().Enqueue(TDialogAnswer::Input(QStringLiteral("Beneficial")));
  Control<TColorButton>(*Ecotypes, "addbut")->click();
  Ecotypes->show();
  // ColorButton1 must hide the editor and push its six entries to the main window's eco type combo
  // box, to the header items of column 8 of the main grid and to those of column 1 of the pest
  // list grid.
  Control<TColorButton>(*Ecotypes, "ColorButton1")->click();
  EXPECT_FALSE(Ecotypes->isVisible());
  const QStringList expected = {"Beneficial", "Incidental", "Indicator", "Nuisance", "Pest", "Predator"};
  EXPECT_EQ(ComboItems(*Control<QComboBox>(*Main, "eecotype")), expected);
  EXPECT_EQ(Control<TwwDBGrid>(*Main, "dbgrid")->horizontalHeaderItem(8)->Items, expected);
  EXPECT_EQ(PestList->plegrid->horizontalHeaderItem(1)->Items, expected);
  // The cell editors of both grids' eco type columns offer the new list and take typed text.
  Main->pests->Append();
  Main->pests->FieldByName("trapnum").SetAsString("7");
  Main->pests->Post();
  Main->show();
  PestList->show();
  for (TwwDBGrid* grid : {Control<TwwDBGrid>(*Main, "dbgrid"), PestList->plegrid}) {
    SCOPED_TRACE(grid->objectName().toStdString());
    int column = -1;
    for (int i = 0; i < grid->columnCount(); ++i)
      if (grid->ColumnFieldName(i) == QStringLiteral("ecotype")) column = i;
    ASSERT_GE(column, 0);
    // The pest list grid shows mainform->pestlist, which is still empty at this point, so that
    // grid gets its own record.
    if (grid == PestList->plegrid) {
      mainform->pestlist->Append();
      mainform->pestlist->FieldByName("common").SetAsString("Spider");
      mainform->pestlist->Post();
    }
    // The editor opened on row 0 must be an editable combo box offering the new list. Writing its
    // text back through the delegate and then destroying it commits the edit the way the view
    // does, so the field value can be checked before Post.
    const QModelIndex cell = grid->model()->index(0, column);
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    auto* editor = grid->viewport()->findChild<QComboBox*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isEditable());
    EXPECT_EQ(ComboItems(*editor), expected);
    editor->setCurrentText(QStringLiteral("Beneficial"));
    grid->itemDelegate()->setModelData(editor, grid->model(), cell);
    grid->itemDelegate()->destroyEditor(editor, cell);
    EXPECT_EQ(grid->DataSource()->DataSet()->FieldByName("ecotype").AsString(), "Beneficial");
    grid->DataSource()->DataSet()->Post();
  }
  // The clear leaves only the quit question in Shown() when the main window is quitted next.
  PestList->hide();
  DialogService().Clear();

  DialogService().Enqueue(TDialogAnswer::Yes());
  Control<TColorButton>(*Main, "quitbut")->click();
  // Answering Yes to the quit question writes the eco type file: a header line "ecotype", then the
  // entries in sorted order, each ending in CRLF.
  EXPECT_EQ(Get(QString::fromLatin1(ecotypefilename)),
            "ecotype\r\nBeneficial\r\nIncidental\r\nIndicator\r\nNuisance\r\nPest\r\nPredator\r\n");
  // The next start reads them back in the same order.
  Close();
  // SetUp pointed the program's file into Dir, so the new windows read the file that the quit just
  // wrote.
  Start();
  EXPECT_EQ(Ecotypes->ecotypelistbox->Items(), expected);
}

}  // namespace
