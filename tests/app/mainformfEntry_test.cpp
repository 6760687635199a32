// Record entry, headless: the drop-downs list the values in use when their field is entered,
// the common name offers the pest list, leaving it fills latin name and eco type from the pest
// list, and "&Add Item" / "&Keep" add exactly one record.
#include "app/ProgramWindows.h"
#include "app/WindowControls.h"

#include "app/ColorButton.h"
#include "platform/ui/DBControls.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

namespace {

const std::string PestListFile =
    "common,latin,ecotype,notes\r\n"
    "Psocid,Lepinotus inquilinus,Indicator,\r\n"
    "O'Neil's beetle,Beetlus oneili,Pest,\r\n"
    "Webbing clothes moth,Tineola bisselliella,Pest,\r\n";

class EntryTest : public ProgramWindowsTest {
protected:
  void StartEntry() {
    Put(QString::fromLatin1(pestsfilename),
        InspectionFile({"1,Store,Shelf,4/1/2002,Spider,Araneae,2,Adult,Predator,"}));
    Put(QString::fromLatin1(pestlistfilename), PestListFile);
    Start();
    Main->show();
    QApplication::setActiveWindow(Main.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Main.get()));
    DialogService().Clear();
  }
  QComboBox* Combo(const char* name) { return Control<QComboBox>(*Main, name); }
  static QStringList Items(QComboBox* c) {
    QStringList items;
    for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
    return items;
  }
  // Types `text` into the combo box as a user would (replacing what it shows).
  static void Type(QComboBox* c, const QString& text) {
    c->setFocus();
    c->lineEdit()->selectAll();
    QTest::keyClicks(c->lineEdit(), text);
  }
};

TEST_F(EntryTest, AddKeepAddsExactlyOneRecordAndANewAreaIsListedOnTheNextEntry) {
  StartEntry();
  TColorButton* addbut = Control<TColorButton>(*Main, "addbut");
  addbut->click();
  EXPECT_EQ(addbut->text(), QStringLiteral("&Keep"));
  EXPECT_EQ(Main->pests->State(), TDataSetState::dsInsert);
  Type(Combo("etraparea"), QStringLiteral("Attic"));
  Type(Combo("etrapnum"), QStringLiteral("9"));
  addbut->click();
  EXPECT_EQ(addbut->text(), QStringLiteral("&Add Item"));
  EXPECT_EQ(Main->pests->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Main->pests->RecordCount(), 2);
  addbut->click();  // a second round without typing adds an empty record only when kept
  addbut->click();
  EXPECT_EQ(Main->pests->RecordCount(), 3);

  Main->etrapareaEnter();
  EXPECT_EQ(Items(Combo("etraparea")), (QStringList{"", "Attic", "Store"}));
  Combo("elatin")->setFocus();  // entering by the focus refreshes as well
  EXPECT_EQ(Items(Combo("elatin")), (QStringList{"", "Araneae"}));
}

TEST_F(EntryTest, CommonDropDownListsThePestList) {
  StartEntry();
  Combo("ecommon")->setFocus();
  EXPECT_EQ(Items(Combo("ecommon")), (QStringList{"O'Neil's beetle", "Psocid", "Webbing clothes moth"}));
}

TEST_F(EntryTest, LeavingTheCommonNameFillsLatinAndEcoTypeFromThePestList) {
  StartEntry();
  const struct {
    const char* Typed;
    const char* Latin;
    const char* Ecotype;
  } cases[] = {
      {"  psocid ", "Lepinotus inquilinus", "Indicator"},
      {"o'neil's BEETLE", "Beetlus oneili", "Pest"},
      {"x' or 'a'='a", "", ""},  // a quote typed changes no statement
  };
  for (const auto& c : cases) {
    Control<TColorButton>(*Main, "addbut")->click();
    Type(Combo("ecommon"), QString::fromLatin1(c.Typed));
    Control<QSpinBox>(*Main, "ecount")->setFocus();
    EXPECT_EQ(Main->pests->FieldByName("latin").AsString(), c.Latin) << c.Typed;
    EXPECT_EQ(Main->pests->FieldByName("ecotype").AsString(), c.Ecotype) << c.Typed;
    Control<TColorButton>(*Main, "addbut")->click();
  }
  EXPECT_TRUE(DialogService().Shown().empty());
}

TEST_F(EntryTest, AFilledLatinNameIsKept) {
  StartEntry();
  Control<TColorButton>(*Main, "addbut")->click();
  Type(Combo("elatin"), QStringLiteral("Own latin"));
  Type(Combo("ecommon"), QStringLiteral("Psocid"));
  Combo("etraparea")->setFocus();
  EXPECT_EQ(Main->pests->FieldByName("latin").AsString(), "Own latin");
  EXPECT_EQ(Main->pests->FieldByName("ecotype").AsString(), "");
}

TEST_F(EntryTest, GridEditorsListTheValuesInUseAndThePestList) {
  StartEntry();
  auto* grid = Control<TwwDBGrid>(*Main, "dbgrid");
  const auto listof = [grid](const QString& field) {
    for (int c = 0; c < grid->columnCount(); ++c)
      if (grid->ColumnFieldName(c) == field) return grid->horizontalHeaderItem(c)->ItemsProvider();
    return QStringList{QStringLiteral("<no such column>")};
  };
  Main->pests->Append();
  Main->pests->FieldByName("area").SetAsString("Attic");
  Main->pests->Post();
  EXPECT_EQ(listof(QStringLiteral("area")), (QStringList{"Attic", "Store"}));
  EXPECT_EQ(listof(QStringLiteral("lifestage")), (QStringList{"", "Adult"}));
  EXPECT_EQ(listof(QStringLiteral("common")), (QStringList{"O'Neil's beetle", "Psocid", "Webbing clothes moth"}));
}

TEST(EntryStatement, PestListLookupDoublesQuotesAndTrims) {
  EXPECT_EQ(Tmainform::pestlistlookup("pestlisttable", "  o'neil's beetle "),
            "select * from pestlisttable where upper(common) = 'O''NEIL''S BEETLE'");
}

}  // namespace
