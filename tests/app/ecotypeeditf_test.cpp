// The eco type editor: sorted adding (empty refused, duplicates kept), deleting after the
// question, and "&Quit" handing the list to the drop-downs, which reaches the eco type file.
#include "app/ProgramWindows.h"
#include "app/QtPrinters.h"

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
    DialogService().Clear();
    DialogService().Enqueue(c.Answer);
    Ecotypes->addbut->click();
    EXPECT_EQ(Ecotypes->ecotypelistbox->Items(), c.Expected);
    ASSERT_EQ(DialogService().Shown().size(), 1u);
    EXPECT_EQ(DialogService().Shown()[0].Caption, QStringLiteral("Add a new ECO TYPE"));
    EXPECT_EQ(DialogService().Shown()[0].Text, QStringLiteral("Eco type: "));
  }
  // The drop-downs keep the old list until "&Quit".
  EXPECT_EQ(ComboItems(*Main->eecotype), defaults);
}

TEST_F(EcotypeEditTest, DeleteRemovesTheSelectedEntryOnYes) {
  Start();
  DialogService().Clear();
  TSortedListBox& list = *Ecotypes->ecotypelistbox;
  DialogService().Enqueue(TDialogAnswer::Yes());
  Ecotypes->deletebut->click();  // nothing selected
  EXPECT_EQ(list.count(), 5);
  list.setCurrentRow(3);  // "Pest"
  DialogService().Enqueue(TDialogAnswer::No());
  Ecotypes->deletebut->click();
  EXPECT_EQ(list.count(), 5);
  DialogService().Enqueue(TDialogAnswer::Yes());
  Ecotypes->deletebut->click();
  EXPECT_EQ(list.Items(), (QStringList{"Incidental", "Indicator", "Nuisance", "Predator"}));
  for (const TDialogRecord& r : DialogService().Shown()) EXPECT_EQ(r.Text, QStringLiteral("Remove this item ?"));
}

TEST_F(EcotypeEditTest, QuitHandsTheListToTheDropDownsAndTheFile) {
  Start();
  DialogService().Enqueue(TDialogAnswer::Input(QStringLiteral("Beneficial")));
  Ecotypes->addbut->click();
  Ecotypes->show();
  Ecotypes->ColorButton1->click();
  EXPECT_FALSE(Ecotypes->isVisible());
  const QStringList expected = {"Beneficial", "Incidental", "Indicator", "Nuisance", "Pest", "Predator"};
  EXPECT_EQ(ComboItems(*Main->eecotype), expected);
  EXPECT_EQ(Main->dbgrid->horizontalHeaderItem(8)->Items, expected);
  EXPECT_EQ(PestList->plegrid->horizontalHeaderItem(1)->Items, expected);

  DialogService().Enqueue(TDialogAnswer::Yes());
  Main->quitbut->click();
  EXPECT_EQ(Get(QString::fromLatin1(ecotypefilename)),
            "ecotype\r\nBeneficial\r\nIncidental\r\nIndicator\r\nNuisance\r\nPest\r\nPredator\r\n");
  // The next start reads them back in the same order.
  Close();
  Start();
  EXPECT_EQ(Ecotypes->ecotypelistbox->Items(), expected);
}

}  // namespace
