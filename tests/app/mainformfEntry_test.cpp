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
#include <QTableView>
#include <QTest>

namespace {

// Three pest names in an order that is not alphabetical, one of them with an apostrophe. The
// drop-down tests expect them sorted, and the lookup tests use the apostrophe to check that quotes
// are handled.
const std::string PestListFile =
    "common,latin,ecotype,notes\r\n"
    "Psocid,Lepinotus inquilinus,Indicator,\r\n"
    "O'Neil's beetle,Beetlus oneili,Pest,\r\n"
    "Webbing clothes moth,Tineola bisselliella,Pest,\r\n";

// Each test starts the main window on one inspection record (Spider in Store) and on the pest list
// above.
class EntryTest : public ProgramWindowsTest {
protected:
  // The files are put in place before Start so the window opens on them. The window is shown and
  // made active so that focus changes reach the fields' enter and leave handlers. The dialog
  // record is cleared so a test counts only its own dialogs.
  void StartEntry() {
    Put(QString::fromLatin1(pestsfilename),
        InspectionFile({"1,Store,Shelf,4/1/2002,Spider,Araneae,2,Adult,Predator,"}));
    Put(QString::fromLatin1(pestlistfilename), PestListFile);
    Start();
    Main->show();
    QApplication::setActiveWindow(Main.get());
    // A failed ASSERT in this void helper returns only from StartEntry, not from the calling test.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Main.get()));
    DialogService().Clear();
  }
  QComboBox* Combo(const char* name) { return Control<QComboBox>(*Main, name); }
  // Collects the texts in list order, blank entries included, so the expectations also pin down a
  // leading empty item.
  static QStringList Items(QComboBox* c) {
    QStringList items;
    for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
    return items;
  }
  // Types `text` into the combo box as a user would (replacing what it shows).
  static void Type(QComboBox* c, const QString& text) {
    // Focus comes first so that entering the field runs its refresh before any key is typed.
    c->setFocus();
    // Selecting all makes the typed keys replace the shown text instead of appending to it.
    c->lineEdit()->selectAll();
    QTest::keyClicks(c->lineEdit(), text);
  }
};

// The first click switches the button to "&Keep" and the data set to insert. The second click
// posts, so the count goes from 1 to 2. Two more clicks add a third, untyped record.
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
  // The values in use come sorted and once each, after a blank entry: the new "Attic" and the
  // original "Store".
  EXPECT_EQ(Items(Combo("etraparea")), (QStringList{"", "Attic", "Store"}));
  Combo("elatin")->setFocus();  // entering by the focus refreshes as well
  EXPECT_EQ(Items(Combo("elatin")), (QStringList{"", "Araneae"}));
}

// The common field lists the pest list's names, sorted, and not the "Spider" already in use.
TEST_F(EntryTest, CommonDropDownListsThePestList) {
  StartEntry();
  Combo("ecommon")->setFocus();
  EXPECT_EQ(Items(Combo("ecommon")), (QStringList{"O'Neil's beetle", "Psocid", "Webbing clothes moth"}));
}

// Surrounding spaces and a different case still match a pest list name. The quote-laden text
// matches nothing, so both fields stay empty.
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
    // Each round is Add, type, leave the field by focusing ecount, check the filled fields, then
    // Keep.
    Control<TColorButton>(*Main, "addbut")->click();
    Type(Combo("ecommon"), QString::fromLatin1(c.Typed));
    Control<QSpinBox>(*Main, "ecount")->setFocus();
    EXPECT_EQ(Main->pests->FieldByName("latin").AsString(), c.Latin) << c.Typed;
    EXPECT_EQ(Main->pests->FieldByName("ecotype").AsString(), c.Ecotype) << c.Typed;
    Control<TColorButton>(*Main, "addbut")->click();
  }
  // No error: only the offers of the list's spelling (unanswered, so declined).
  for (const TDialogRecord& r : DialogService().Shown()) EXPECT_EQ(r.Kind, TDialogKind::Confirmation) << r.Text.toStdString();
}

// A trimmed or case-folded match asks once: Yes stores the list's spelling, and No keeps the typed
// text with its spaces (" Psocid"). An exact match or a name not on the list asks nothing.
TEST_F(EntryTest, ANameSpelledOtherwiseIsOfferedThePestListsSpelling) {
  StartEntry();
  const struct {
    const char* Typed;
    bool Accept;
    const char* Stored;
    int Questions;
  } cases[] = {
      {"  psocid ", true, "Psocid", 1},
      {" Psocid", false, " Psocid", 1},
      {"Psocid", true, "Psocid", 0},  // the list's own spelling asks nothing
      {"Psocids", true, "Psocids", 0},  // not on the list
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    DialogService().Clear();
    // Exactly one answer is queued per case, whether or not a question comes.
    DialogService().Enqueue(c.Accept ? TDialogAnswer::Yes() : TDialogAnswer::No());
    Control<TColorButton>(*Main, "addbut")->click();
    Type(Combo("ecommon"), QString::fromLatin1(c.Typed));
    Control<QSpinBox>(*Main, "ecount")->setFocus();
    EXPECT_EQ(Main->pests->FieldByName("common").AsString(), c.Stored);
    // ASSERT stops the test on a wrong count, so the Shown()[0] read below never runs on an empty
    // record.
    ASSERT_EQ(static_cast<int>(DialogService().Shown().size()), c.Questions);
    if (c.Questions == 1) {
      // The expected text is built by the same spellingquestion function from the typed text, so
      // this checks what is passed in rather than the wording.
      EXPECT_EQ(DialogService().Shown()[0].Text,
                Tmainform::spellingquestion(QStringToField(QString::fromLatin1(c.Typed)), "Psocid"));
    }
    Control<TColorButton>(*Main, "addbut")->click();
  }
}

// The latin name is typed before the common name. Leaving the common field then overwrites neither
// that latin name nor the empty eco type.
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
  // Finds the grid column by its field name and returns its header's item list. The "<no such
  // column>" entry makes a missing column fail visibly instead of matching.
  const auto listof = [grid](const QString& field) {
    for (int c = 0; c < grid->columnCount(); ++c)
      if (grid->ColumnFieldName(c) == field) return grid->horizontalHeaderItem(c)->ItemsProvider();
    return QStringList{QStringLiteral("<no such column>")};
  };
  // A record is appended and posted directly, without the entry form. The area list then shows
  // "Attic" and "Store" with no blank, while lifestage keeps its blank.
  Main->pests->Append();
  Main->pests->FieldByName("area").SetAsString("Attic");
  Main->pests->Post();
  EXPECT_EQ(listof(QStringLiteral("area")), (QStringList{"Attic", "Store"}));
  EXPECT_EQ(listof(QStringLiteral("lifestage")), (QStringList{"", "Adult"}));
  EXPECT_EQ(listof(QStringLiteral("common")), (QStringList{"O'Neil's beetle", "Psocid", "Webbing clothes moth"}));
}

// The four pest list columns under their titles, one row per name, in the field and in the grid.
void ExpectPestListLookup(QComboBox* combo) {
  // This is shared by the field check and the grid check. Its ASSERTs return only from this
  // helper.
  ASSERT_NE(combo, nullptr);
  auto* view = qobject_cast<QTableView*>(combo->view());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->windowTitle(), QStringLiteral("Lookup"));
  // The drop-down's height is capped at 209.
  EXPECT_LE(view->maximumHeight(), 209);
  const QAbstractItemModel* m = combo->model();
  ASSERT_EQ(m->columnCount(), 4);
  QStringList titles;
  for (int c = 0; c < 4; ++c) titles << m->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(titles, (QStringList{"COMMON", "ECO TYPE", "LATIN", "NOTES"}));
  EXPECT_GT(view->columnWidth(3), view->columnWidth(0));  // 100 characters against 20
  // The file in the test below has four pest rows but only three are listed: the second "Psocid"
  // is dropped.
  ASSERT_EQ(m->rowCount(), 3);
  QStringList psocid;
  for (int c = 0; c < 4; ++c) psocid << m->index(1, c).data().toString();
  // Row 1 is Psocid in sorted order, and it carries the first Psocid entry's values and notes.
  EXPECT_EQ(psocid, (QStringList{"Psocid", "Indicator", "Lepinotus inquilinus", "First seen 2001"}));
  // Row 0 is "O'Neil's beetle", whose eco type is "Pest".
  EXPECT_EQ(m->index(0, 1).data().toString(), QStringLiteral("Pest"));
}

TEST_F(EntryTest, CommonLookupShowsTheFourPestListColumnsInTheFieldAndTheGrid) {
  // This test sets up its own files rather than calling StartEntry, because it needs notes text
  // and a duplicate name.
  Put(QString::fromLatin1(pestsfilename), InspectionFile({"1,Store,Shelf,4/1/2002,Spider,Araneae,2,Adult,Predator,"}));
  Put(QString::fromLatin1(pestlistfilename),
      "common,latin,ecotype,notes\r\n"
      "Psocid,Lepinotus inquilinus,Indicator,First seen 2001\r\n"
      "O'Neil's beetle,Beetlus oneili,Pest,\r\n"
      "Webbing clothes moth,Tineola bisselliella,Pest,\r\n"
      "Psocid,Liposcelis,Pest,a second entry of a name is not listed\r\n");
  Start();
  Main->show();
  QApplication::setActiveWindow(Main.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(Main.get()));
  Combo("ecommon")->setFocus();
  ExpectPestListLookup(Combo("ecommon"));
  EXPECT_EQ(Combo("ecommon")->currentText(), QStringLiteral("Spider"));  // the record's name stays
  // Opening the lookup does not put the record into editing.
  EXPECT_EQ(Main->pests->State(), TDataSetState::dsBrowse);

  auto* grid = Control<TwwDBGrid>(*Main, "dbgrid");
  // The search has no bound: the grid must have a "common" column.
  int column = 0;
  while (grid->ColumnFieldName(column) != QStringLiteral("common")) ++column;
  grid->setFocus();
  grid->edit(grid->model()->index(0, column));
  QComboBox* editor = nullptr;
  // The grid's editor is taken to be the visible QComboBox child; if several are visible, the last
  // one found wins.
  for (QComboBox* c : grid->findChildren<QComboBox*>())
    if (c->isVisible()) editor = c;
  ExpectPestListLookup(editor);
}

// The statement trims the name, upper-cases it and doubles each single quote, so the apostrophes
// stay inside the string literal.
TEST(EntryStatement, PestListLookupDoublesQuotesAndTrims) {
  EXPECT_EQ(Tmainform::pestlistlookup("pestlisttable", "  o'neil's beetle "),
            "select * from pestlisttable where upper(common) = 'O''NEIL''S BEETLE'");
}

}  // namespace
