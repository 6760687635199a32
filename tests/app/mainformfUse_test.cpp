// The main window as its users meet it, headless, through the keys and clicks a person uses:
// the date field of a record without a date, dates typed with their separators and two-digit
// years, clearing and loading after a drop-down was used, the record kept by "&Keep" or Post,
// grid cells committed by Enter and Tab, the pest list editor's Post with a cell open, and the
// other rows while a new record is typed in the grid.
#include "app/ProgramWindows.h"
#include "app/WindowControls.h"

#include "app/ColorButton.h"
#include "app/getstartenddatef.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DateTimePicker.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

namespace {

// Three inspection records in trap number order 1, 2, 3, with values in the grid's column order
// (trap number, area, location, date, common, latin, count, stage, eco type, notes); the first has
// an empty date field, and the last, dated 4/30/2002, is the one the typing tests reach with Last.
const std::vector<std::string> Lines = {
    "1,Store,Shelf,,Spider,Araneae,2,Adult,Predator,no date",
    "2,Store,Door,4/15/2002,Psocid,Lepinotus inquilinus,3,Nymph,Indicator,",
    "3,Gallery,Case,4/30/2002,Silverfish,Lepisma saccharinum,1,Adult,Pest,",
};

// The pest list starts with two entries after its header line, so one record added in the pest
// list editor brings the count to 3.
const std::string PestListFile =
    "common,latin,ecotype,notes\r\n"
    "Psocid,Lepinotus inquilinus,Indicator,\r\n"
    "Spider,Araneae,Predator,\r\n";

// Each helper looks its control up by object name on every call, so a helper still finds the
// control after the window rebuilds or replaces it.
class UseTest : public ProgramWindowsTest {
protected:
  // Both data files are written before Start so the windows load them. The window is then shown
  // and made active, because key clicks only reach a widget in the active window. The dialog
  // record is cleared last, so a test sees only the dialogs its own steps cause.
  void StartShown() {
    Put(QString::fromLatin1(pestsfilename), InspectionFile(Lines));
    Put(QString::fromLatin1(pestlistfilename), PestListFile);
    Start();
    Main->show();
    QApplication::setActiveWindow(Main.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Main.get()));
    DialogService().Clear();
  }
  TDateTimePicker* Edate() { return Control<TDateTimePicker>(*Main, "edate"); }
  TwwDBGrid* Grid() { return Control<TwwDBGrid>(*Main, "dbgrid"); }
  // Linear search over the grid's columns for the one bound to `field`; -1 comes back when no
  // column shows it.
  int GridColumn(TwwDBGrid* grid, const char* field) {
    for (int c = 0; c < grid->columnCount(); ++c)
      if (grid->ColumnFieldName(c) == QLatin1String(field)) return c;
    return -1;
  }
  // The cell editor open in `grid` (nullptr when none).
  template <class T>
  static T* OpenEditor(QWidget* grid) {
    // Qt item views put a cell editor in the viewport, which is a child of the view, so an editor
    // whose grandparent is the grid is preferred; any visible descendant of the type is the
    // fallback.
    for (T* e : grid->findChildren<T*>())
      if (e->isVisible() && e->parentWidget() != nullptr && e->parentWidget()->parentWidget() == grid) return e;
    for (T* e : grid->findChildren<T*>())
      if (e->isVisible()) return e;
    return nullptr;
  }
  // Opens the editor of the current row's cell of `field` with F2, as a person does.
  void EditCell(TwwDBGrid* grid, const char* field) {
    // Focus first, so the F2 key event goes to the grid and not to the entry field that last had
    // focus.
    grid->setFocus();
    // The row is the one the grid's model holds as the data set's current record, so the cell
    // edited is that record's.
    const int row = grid->Model()->CurrentRow();
    grid->setCurrentIndex(grid->model()->index(row, GridColumn(grid, field)));
    // F2 is Qt's default edit key for item views and opens the editor on the current index.
    QTest::keyClick(grid, Qt::Key_F2);
  }
  std::string Current(const char* field) { return Main->pests->FieldByName(field).AsString(); }
  void Click(const char* navigatorButton) {
    auto* nav = Control<TwwDBNavigator>(*Main, "wwDBNavigator1");
    // Buttons are found by object name inside the navigator, e.g. "NextButton" or "PostButton".
    nav->findChild<QToolButton*>(QString::fromLatin1(navigatorButton))->click();
  }
};

// ---------------------------------------------------------------- the date field

TEST_F(UseTest, ADateFieldTheUserDidNotTypeIntoNeverChangesTheRecord) {
  // After StartShown the first record is trap 1 with no date; both preconditions are asserted so
  // the cases below start from a known state.
  StartShown();
  ASSERT_EQ(Current("trapnum"), "1");
  ASSERT_TRUE(Main->pests->FieldByName("inspected").IsNull());
  struct TCase {
    const char* Name;
    std::function<void()> Enter;
  };
  const TCase cases[] = {
      {"click", [&] { QTest::mouseClick(Edate(), Qt::LeftButton, {}, QPoint(10, Edate()->height() / 2)); }},
      {"tab", [&] {
         // The tab case gives focus to the button after the date field, then goes back with
         // Backtab, and finally sets focus with the tab reason, as a person tabbing into the field
         // would.
         Control<TColorButton>(*Main, "addbut")->setFocus();
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
         Edate()->setFocus(Qt::TabFocusReason);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts again on the undated record.
    Main->pests->First();
    c.Enter();
    // Entering the field must not fill the picker with a default date.
    EXPECT_TRUE(Edate()->IsEmpty());
    // Moving to the next record is when a pending edit would be posted, so this is the step that
    // would store an unwanted date.
    Click("NextButton");
    Main->pests->First();
    EXPECT_EQ(Current("trapnum"), "1");
    EXPECT_TRUE(Main->pests->FieldByName("inspected").IsNull());
    // Browse state shows that the entry left no edit open on the record.
    EXPECT_EQ(Main->pests->State(), TDataSetState::dsBrowse);
  }
  // Neither way of entering the field may raise any dialog, not even a confirmation.
  EXPECT_TRUE(DialogService().Shown().empty());
}

TEST_F(UseTest, DatesTypedWithTheirSeparatorsAndTwoDigitYearsInTheEntryField) {
  StartShown();
  const struct {
    const char* Typed;
    // Two-digit years are pinned both ways: 49 becomes 2049 and 50 becomes 1950. "7-4-1999" checks
    // that a dash is accepted as a separator, and "2/30/2024" checks that a day the month does not
    // have is refused like text.
    TDateTime Expected;  // 0: refused, the old date stays
  } cases[] = {
      {"3/14/2024", EncodeDate(2024, 3, 14)}, {"4/5/2024", EncodeDate(2024, 4, 5)},
      {"12/25/2023", EncodeDate(2023, 12, 25)}, {"3/14/49", EncodeDate(2049, 3, 14)},
      {"3/14/50", EncodeDate(1950, 3, 14)},     {"7-4-1999", EncodeDate(1999, 7, 4)},
      {"abc", 0},                                {"2/30/2024", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    // Cleared per case so ShownTexts holds only this case's message.
    DialogService().Clear();
    Main->pests->Last();  // 4/30/2002 (in trap number order)
    // Remembered so a refused entry can be shown to leave the stored date as it was.
    const TDateTime before = Main->pests->FieldByName("inspected").AsDateTime();
    Edate()->setFocus(Qt::TabFocusReason);
    // Ctrl+A selects the whole field, so the typed text replaces the old date instead of being
    // inserted into it.
    QTest::keyClick(Edate(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Edate(), QString::fromLatin1(c.Typed));
    // The typed text is judged when focus leaves the field, so Tab is what triggers the check.
    QTest::keyClick(Edate(), Qt::Key_Tab);
    if (c.Expected != 0) {
      EXPECT_EQ(Main->pests->FieldByName("inspected").AsDateTime(), c.Expected);
      EXPECT_TRUE(DialogService().Shown().empty());
    } else {
      EXPECT_EQ(Main->pests->FieldByName("inspected").AsDateTime(), before);
      // A refused entry brings exactly one message, which quotes the text as typed.
      EXPECT_EQ(ShownTexts(), std::vector<QString>{QStringLiteral("'") + QString::fromLatin1(c.Typed) +
                                                   QStringLiteral("' is not a valid date")});
      // The picker shows the record's old date again after the refusal.
      EXPECT_EQ(Edate()->date(), QDate(2002, 4, 30));
    }
    // Cancel drops any edit, so the next case starts again from the stored 4/30/2002.
    Main->pests->Cancel();
  }
}

TEST_F(UseTest, ADateTypedInTheDateDialogIsTheDateOfTheReport) {
  StartShown();
  const struct {
    const char* Typed;
    TDateTime Expected;
  } cases[] = {{"3/1/2025", EncodeDate(2025, 3, 1)}, {"3/1/49", EncodeDate(2049, 3, 1)}, {"12/31/50", EncodeDate(1950, 12, 31)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    // A fresh dialog for each case, so no typed text carries over between cases.
    Tgetstartenddate dialog;
    dialog.AfterConstruction();
    // The globals are set before the dialog is shown; the dialog is expected to write the start
    // field back to them on close.
    startdate = EncodeDate(2002, 4, 15);
    enddate = EncodeDate(2002, 4, 30);
    dialog.show();
    dialog.estartdate->setFocus(Qt::TabFocusReason);
    QTest::keyClick(dialog.estartdate, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dialog.estartdate, QString::fromLatin1(c.Typed));
    QTest::keyClick(dialog.estartdate, Qt::Key_Tab);
    // pickerdate reads the picker's date back as a TDateTime; it must match the typed date already
    // before the dialog closes.
    EXPECT_EQ(Tmainform::pickerdate(dialog.estartdate), c.Expected);
    dialog.close();
    // Closing stores the edited start field in startdate, while enddate keeps its value because
    // its field was never touched.
    EXPECT_EQ(startdate, c.Expected);
    EXPECT_EQ(enddate, EncodeDate(2002, 4, 30));
  }
}

TEST_F(UseTest, ADateTypedIntoAGridCellIsWrittenAndAnEmptyCellStaysEmptyUnlessTyped) {
  StartShown();
  TwwDBGrid* grid = Grid();
  // Trap 1, whose date is empty.
  Main->pests->First();  // no date
  EditCell(grid, "inspected");
  ASSERT_NE(OpenEditor<TDateTimePicker>(grid), nullptr);
  // The cell editor of an empty date must open empty, not on today's date.
  EXPECT_TRUE(OpenEditor<TDateTimePicker>(grid)->IsEmpty());
  // Escape closes the editor without committing, so the field must still be null afterwards.
  QTest::keyClick(OpenEditor<TDateTimePicker>(grid), Qt::Key_Escape);
  EXPECT_TRUE(Main->pests->FieldByName("inspected").IsNull());

  EditCell(grid, "inspected");
  // The editor is looked up again on each use, because it is found by visibility and not kept in a
  // variable.
  QTest::keyClicks(OpenEditor<TDateTimePicker>(grid), QStringLiteral("3/14/2024"));
  QTest::keyClick(OpenEditor<TDateTimePicker>(grid), Qt::Key_Return);
  // Return only asks the view to commit; the write into the record happens once pending events
  // run.
  QApplication::processEvents();
  EXPECT_EQ(Main->pests->FieldByName("inspected").AsDateTime(), EncodeDate(2024, 3, 14));
}

// ---------------------------------------------------------------- clearing after a drop-down

TEST_F(UseTest, ClearAndLoadWorkAfterALookupDropDownWasUsed) {
  // The sample file holds one record, trap 7, so a successful load leaves exactly that one row.
  Put(QString::fromLatin1(demofilename), InspectionFile({"7,Attic,Beam,5/5/2005,Moth,Tineola,4,Adult,Pest,"}));
  StartShown();
  // Each lookup field in turn has the focus when Clear and Load run, covering a drop-down that is
  // still open or attached to a record being cleared.
  for (const char* name : {"etrapnum", "etraparea", "etraplocation", "elatin", "elifestage", "ecommon"}) {
    SCOPED_TRACE(name);
    Control<QComboBox>(*Main, name)->setFocus();
    // The queued Yes answers the confirmation that Clear asks for.
    DialogService().Enqueue(TDialogAnswer::Yes());
    Control<QAction>(*Main, "Clearcurrentpestdata1")->trigger();
    EXPECT_TRUE(Main->pests->Active());
    // Clearing empties the table but keeps it open.
    EXPECT_EQ(Main->pests->RecordCount(), 0);
    Control<QComboBox>(*Main, name)->setFocus();
    DialogService().Enqueue(TDialogAnswer::Yes());
    Control<QAction>(*Main, "LoadSamplePestData1")->trigger();
    EXPECT_TRUE(Main->pests->Active());
    EXPECT_EQ(Column("trapnum"), std::vector<std::string>{"7"});
    // Focus leaves the drop-down before the next field is tried, so each case starts with a plain
    // button focused.
    Control<TColorButton>(*Main, "addbut")->setFocus();
  }
  // No case may have led to an error dialog; the text of any such dialog is printed to help
  // diagnosis.
  for (const TDialogRecord& r : DialogService().Shown()) EXPECT_NE(r.Kind, TDialogKind::Error) << r.Text.toStdString();
  // Yes to the save question on quit.
  DialogService().Enqueue(TDialogAnswer::Yes());
  Control<TColorButton>(*Main, "quitbut")->click();
  // Quitting with Yes writes the loaded sample record over the pests file, so the file ends up
  // equal to the sample.
  EXPECT_EQ(Get(QString::fromLatin1(pestsfilename)), InspectionFile({"7,Attic,Beam,5/5/2005,Moth,Tineola,4,Adult,Pest,"}));
}

TEST_F(UseTest, AClearThatFailsSaysWhyAndKeepsTheRecordsOnView) {
  StartShown();
  // Another data set holding the table open keeps it from being emptied.
  TTarnexTable other;
  // A second data set on the same table name; while it is open, clearing must fail.
  other.SetTableName(peststablename);
  other.Open();
  DialogService().Enqueue(TDialogAnswer::Yes());
  Control<QAction>(*Main, "Clearcurrentpestdata1")->trigger();
  ASSERT_FALSE(DialogService().Shown().empty());
  // The failure is reported as the last dialog, of error kind, carrying the reason text.
  EXPECT_EQ(DialogService().Shown().back().Kind, TDialogKind::Error);
  EXPECT_TRUE(DialogService().Shown().back().Text.contains(QStringLiteral("Table is open by another dataset")));
  EXPECT_TRUE(Main->pests->Active());
  // The three records loaded at start stay in the data set and in the grid's rows.
  EXPECT_EQ(Main->pests->RecordCount(), 3);
  EXPECT_EQ(Grid()->model()->rowCount(), 3);
}

// ---------------------------------------------------------------- the new record stays current

TEST_F(UseTest, TheNewRecordStaysCurrentAfterKeepAndAfterPost) {
  StartShown();
  struct TCase {
    const char* Name;
    std::function<void()> Keep;
  };
  TColorButton* addbut = Control<TColorButton>(*Main, "addbut");
  // Keep is a second click on the Add button, which saves the record; post uses the navigator's
  // Post instead.
  const TCase cases[] = {{"keep", [&] { addbut->click(); }}, {"post", [&] { Click("PostButton"); }}};
  // Trap numbers from 8 up do not clash with the three loaded records, and each case gets its own,
  // 8 then 9.
  int trap = 8;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    addbut->click();
    // The trap number is typed the way a person does, into the focused combo box.
    Control<QComboBox>(*Main, "etrapnum")->setFocus();
    QTest::keyClicks(Control<QComboBox>(*Main, "etrapnum"), QString::number(trap));
    // Focus moves on to the area field before the record is kept, as when a person tabs past the
    // trap number.
    Control<QComboBox>(*Main, "etraparea")->setFocus();
    c.Keep();
    EXPECT_EQ(Main->pests->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Current("trapnum"), std::to_string(trap));
    const int row = Grid()->Model()->CurrentRow();
    // Column 0 of the grid is the trap number column, and its current row must show the new
    // record.
    EXPECT_EQ(Grid()->model()->index(row, 0).data().toString(), QString::number(trap));
    // If the caption is not back to "&Add Item", one more click is made so that the next case
    // starts from the add state.
    if (addbut->text() != QStringLiteral("&Add Item")) addbut->click();
    ++trap;
  }
}

// ---------------------------------------------------------------- grid cells

TEST_F(UseTest, EnterAndTabCommitAGridCellAndEscapeCancelsIt) {
  StartShown();
  TwwDBGrid* grid = Grid();
  const struct {
    Qt::Key Key;
    const char* Typed;
    const char* Stored;  // the record's area afterwards
  } cases[] = {{Qt::Key_Return, "Attic", "Attic"}, {Qt::Key_Tab, "Cellar", "Cellar"}, {Qt::Key_Escape, "Roof", "Cellar"}};
  // Positioned once; every case edits the first record's area.
  Main->pests->First();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    EditCell(grid, "area");
    // The area cell edits through a combo box.
    QWidget* editor = OpenEditor<QComboBox>(grid);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QString::fromLatin1(c.Typed));
    QTest::keyClick(editor, c.Key);
    // Return and Tab commit here, while Escape only closes the editor.
    QApplication::processEvents();  // the view commits and closes the editor from its event loop
    // Posting any pending edit ensures that Current and the grid both read the stored value.
    if (Main->pests->State() != TDataSetState::dsBrowse) Main->pests->Post();
    Main->pests->First();
    EXPECT_EQ(Current("area"), c.Stored);
    // Row 0 of the grid must show the same area as the record.
    EXPECT_EQ(grid->model()->index(0, GridColumn(grid, "area")).data().toString(), QString::fromLatin1(c.Stored));
  }
  for (const TDialogRecord& r : DialogService().Shown()) EXPECT_NE(r.Kind, TDialogKind::Error) << r.Text.toStdString();
}

TEST_F(UseTest, OtherRowsShowTheirRecordsWhileANewOneIsTyped) {
  StartShown();
  TwwDBGrid* grid = Grid();
  struct TCase {
    const char* Name;
    // The Rows strings join trap number and area with a space, so a new record with no trap number
    // appears as " Attic".
    std::function<void()> Start;  // starts the new record and types its area
    QStringList Rows;             // trap number and area of each row
  };
  const TCase cases[] = {
      {"Add Item, typed in the entry field",
       [&] {
         // Add Item appends the new record, so it shows as the last row.
         Control<TColorButton>(*Main, "addbut")->click();
         Control<QComboBox>(*Main, "etraparea")->setFocus();
         QTest::keyClicks(Control<QComboBox>(*Main, "etraparea"), QStringLiteral("Attic"));
       },
       {"1 Store", "2 Store", "3 Gallery", " Attic"}},
      {"Insert on the second record, typed in the grid",
       [&] {
         // Insert on the second record puts the new row at index 1, in front of trap 2.
         Main->pests->First();
         Click("NextButton");
         Click("InsertButton");
         EditCell(grid, "area");
         QTest::keyClicks(OpenEditor<QComboBox>(grid), QStringLiteral("Attic"));
         // Tab commits the typed area into the new record without posting it, so the data set is
         // still in insert state when the rows are read.
         QTest::keyClick(OpenEditor<QComboBox>(grid), Qt::Key_Tab);
         QApplication::processEvents();
       },
       {"1 Store", " Attic", "2 Store", "3 Gallery"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Start();
    // The rows are read while the record is still being typed, i.e. in insert state.
    ASSERT_EQ(Main->pests->State(), TDataSetState::dsInsert);
    const QAbstractItemModel* m = grid->model();
    QStringList rows;
    // Every other row must still show its own record and not the one being typed.
    for (int r = 0; r < m->rowCount(); ++r)
      rows << m->index(r, GridColumn(grid, "trapnum")).data().toString() + " " +
                  m->index(r, GridColumn(grid, "area")).data().toString();
    EXPECT_EQ(rows, c.Rows);
    EXPECT_EQ(m->index(grid->Model()->CurrentRow(), GridColumn(grid, "area")).data().toString(), QStringLiteral("Attic"));
    // Cancel throws the new record away so the next case sees the three records again.
    Main->pests->Cancel();
    // The Add button's caption is put back directly, so the next case starts from the add state
    // whatever the first case did to it.
    Control<TColorButton>(*Main, "addbut")->setText(QStringLiteral("&Add Item"));
  }
}

// ---------------------------------------------------------------- counts the reports cannot add

TEST_F(UseTest, CountsTheReportsCannotAddAreMarkedInTheGridAndTheEntryField) {
  Put(QString::fromLatin1(pestsfilename), InspectionFile({
                                              "1,Store,Shelf,4/1/2002,Spider,Araneae,2,Adult,Predator,",
                                              "2,Store,Shelf,4/1/2002,Spider,Araneae,abc,Adult,Predator,",
                                              "3,Store,Shelf,4/1/2002,Spider,Araneae,2.5,Adult,Predator,",
                                              "4,Store,Shelf,4/1/2002,Spider,Araneae,,Adult,Predator,",
                                          }));
  // Start without showing the window; reading the grid's model and the spin edit does not need a
  // visible window.
  Start();
  TwwDBGrid* grid = Grid();
  const int count = GridColumn(grid, "count");
  auto* ecount = Control<TwwDBSpinEdit>(*Main, "ecount");
  // Only "2" is a whole number; "abc", "2.5" and an empty count are all marked.
  const bool marked[] = {false, true, true, true};
  Main->pests->First();
  // First and then Next keep the data set's record in step with the grid row being checked.
  for (int row = 0; row < 4; ++row, Main->pests->Next()) {
    SCOPED_TRACE(row);
    const QModelIndex cell = grid->model()->index(row, count);
    // A marked cell carries the mark colour as its background and a non-empty tooltip.
    EXPECT_EQ(cell.data(Qt::BackgroundRole) == QVariant(MarkColor()), marked[row]);
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString().isEmpty(), !marked[row]);
    EXPECT_EQ(ecount->NotInteger(), marked[row]);
    // The entry field shows the same mark through its base colour.
    EXPECT_EQ(ecount->palette().color(QPalette::Base) == MarkColor(), marked[row]);
  }
  // A count set in the field is a number again.
  Main->pests->Last();
  // The last record has an empty count; one Up step from it gives 1, and the field is then no
  // longer marked.
  ecount->setFocus();
  QTest::keyClick(ecount, Qt::Key_Up);
  EXPECT_EQ(Current("count"), "1");
  EXPECT_FALSE(ecount->NotInteger());
}

// ---------------------------------------------------------------- the pest list editor

TEST_F(UseTest, ThePestListEditorsPostCommitsTheOpenCellFirst) {
  StartShown();
  // FormActivate is called directly after show, so the editor sets itself up without waiting for
  // window activation.
  PestList->show();
  PestList->FormActivate();
  TwwDBGrid* grid = PestList->plegrid;
  // The editor has its own navigator with the same object name as the main window's one, so it is
  // searched for inside the editor.
  auto* nav = PestList->findChild<TwwDBNavigator*>(QStringLiteral("wwDBNavigator1"));
  ASSERT_NE(nav, nullptr);
  nav->findChild<QToolButton*>(QStringLiteral("InsertButton"))->click();
  // The editor's navigator acts on the main window's pestlist table, so its insert shows in that
  // table's state.
  ASSERT_EQ(Main->pestlist->State(), TDataSetState::dsInsert);
  grid->setFocus();
  grid->setCurrentIndex(grid->model()->index(grid->Model()->CurrentRow(), GridColumn(grid, "common")));
  QTest::keyClick(grid, Qt::Key_F2);
  // The editor for the common name is a plain line edit.
  QLineEdit* editor = OpenEditor<QLineEdit>(grid);
  ASSERT_NE(editor, nullptr);
  // The typed name stays in the open editor; nothing is committed before Post is clicked.
  QTest::keyClicks(editor, QStringLiteral("Carpet beetle"));
  // Post must first take the open cell's text into the record and then post it; otherwise the new
  // record would be posted without its name.
  nav->findChild<QToolButton*>(QStringLiteral("PostButton"))->click();
  EXPECT_EQ(Main->pestlist->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Main->pestlist->FieldByName("common").AsString(), "Carpet beetle");
  // Two entries from the file plus the one posted.
  EXPECT_EQ(Main->pestlist->RecordCount(), 3);
}

}  // namespace
