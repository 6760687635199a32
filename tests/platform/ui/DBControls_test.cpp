// The data controls over a data set: the grid model's screen-sized fetches, following the
// current record both ways, title clicks, cell edits, the navigator's actions and enabled
// buttons, the index drop-down, the incremental search and the progress bar's change event.
#include "platform/ui/DBControls.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QStyleOptionProgressBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/db/TestDataSet.h"

using dbtest::Int;
using dbtest::Str;
using dbtest::TTestDataSet;

namespace {

// Value of the name column for row i, for example 7 gives "name7".
std::string NameOf(int i) { return "name" + std::to_string(i); }

// A data set of `rows` records "name<i>", i, with a data source.
struct TFixture {
  TTestDataSet Set;
  TDataSource Source;
  // When names are given, rows is ignored and each name gets its position as num, so {"Ant",
  // "booklouse"} gives Ant 0 and booklouse 1.
  explicit TFixture(int rows, std::vector<std::string> names = {}) {
    Set.Columns = {{"name", TFieldType::ftString, 20}, {"num", TFieldType::ftInteger}};
    if (names.empty())
      for (int i = 0; i < rows; ++i) names.push_back(NameOf(i));
    for (size_t i = 0; i < names.size(); ++i) Set.AddRow({Str(names[i]), Int(static_cast<int32_t>(i))});
    Source.SetDataSet(&Set);
    Set.Open();
  }
};

TEST(GridModel, FetchesAScreenOfRowsWithoutWalkingTheTable) {
  constexpr int Rows = 100000;
  TFixture f(Rows);
  TwwDBGrid grid;
  grid.AddColumn("name", "NAME", 10);
  grid.AddColumn("num", "NUM", 6);
  grid.SetDataSource(&f.Source);
  TwwGridModel& model = *grid.Model();
  ASSERT_EQ(model.rowCount(), Rows);
  // Upper bound on GetRecord calls for a single read: with a fetch size of 50 it allows 108 calls,
  // far fewer than walking 100000 rows would need.
  const int limit = 2 * model.FetchSize() + 8;  // GetRecord calls one fetch may cost
  struct TCase {
    int Row;
  };
  // The rows cover both ends and the middle, and also jump back (Rows - 40 after Rows - 1, then
  // 7), so each far row needs a fetch of its own.
  for (const TCase c : {TCase{0}, TCase{30}, TCase{Rows / 2}, TCase{Rows - 1}, TCase{Rows - 40}, TCase{7}}) {
    SCOPED_TRACE(c.Row);
    f.Set.GetRecordCalls = 0;
    EXPECT_EQ(model.data(model.index(c.Row, 0)).toString(), QString::fromStdString(NameOf(c.Row)));
    EXPECT_EQ(model.data(model.index(c.Row, 1)).toString(), QString::number(c.Row));
    EXPECT_LE(f.Set.GetRecordCalls, limit);
    // Neighbouring rows come from the same fetch.
    const int next = c.Row + 1 < Rows ? c.Row + 1 : c.Row - 1;
    f.Set.GetRecordCalls = 0;
    EXPECT_EQ(model.data(model.index(next, 0)).toString(), QString::fromStdString(NameOf(next)));
    EXPECT_EQ(f.Set.GetRecordCalls, 0);
    // Reading never moves the current record.
    EXPECT_EQ(f.Set.RecNo(), 1);
    EXPECT_EQ(f.Set.State(), TDataSetState::dsBrowse);
  }
}

TEST(GridModel, FollowsTheCurrentRecordBothWays) {
  TFixture f(200);
  TwwDBGrid grid;
  grid.AddColumn("name", "NAME", 10);
  grid.SetDataSource(&f.Source);
  grid.SetCurrentRowColor(QColor(0xFF, 0x80, 0x80));
  TwwGridModel& model = *grid.Model();
  struct TMove {
    std::function<void()> Action;
    int Row;
  };
  const std::vector<TMove> moves = {
      {[&] { f.Set.MoveBy(5); }, 5},
      {[&] { f.Set.Last(); }, 199},
      {[&] { f.Set.First(); }, 0},
      {[&] { grid.selectionModel()->setCurrentIndex(model.index(20, 0), QItemSelectionModel::ClearAndSelect); }, 20},
      {[&] { grid.selectionModel()->setCurrentIndex(model.index(150, 0), QItemSelectionModel::ClearAndSelect); }, 150},
      {[&] { grid.selectionModel()->setCurrentIndex(model.index(149, 0), QItemSelectionModel::ClearAndSelect); }, 149},
  };
  for (size_t i = 0; i < moves.size(); ++i) {
    SCOPED_TRACE(i);
    moves[i].Action();
    // RecNo counts from 1, hence Row + 1. Moves started from the data set and moves started from
    // the view must both update the data set, the model, the view and the field value.
    EXPECT_EQ(f.Set.RecNo(), moves[i].Row + 1);
    EXPECT_EQ(model.CurrentRow(), moves[i].Row);
    EXPECT_EQ(grid.currentIndex().row(), moves[i].Row);
    EXPECT_EQ(f.Set.FieldByName("name").AsString(), NameOf(moves[i].Row));
    // Only the current row gets the configured colour; any other row has no background value. Row
    // 1 is checked when row 0 is current.
    EXPECT_EQ(model.data(model.index(moves[i].Row, 0), Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0x80, 0x80));
    EXPECT_FALSE(model.data(model.index(moves[i].Row == 0 ? 1 : 0, 0), Qt::BackgroundRole).isValid());
  }
  // A deleted record disappears from the rows.
  f.Set.Delete();
  // Delete removes the current record, row 149, so the later rows shift up one and row 149 now
  // shows name150.
  EXPECT_EQ(model.rowCount(), 199);
  EXPECT_EQ(model.data(model.index(149, 0)).toString(), QString::fromStdString(NameOf(150)));
}

TEST(GridModel, CellEditsWriteTheRecordThatIsPostedOnLeavingIt) {
  TFixture f(10);
  TwwDBGrid grid;
  grid.AddColumn("name", "NAME", 10);
  grid.SetDataSource(&f.Source);
  TwwGridModel& model = *grid.Model();
  EXPECT_TRUE(model.flags(model.index(3, 0)) & Qt::ItemIsEditable);
  // The UTF-8 bytes for "Café". Setting the cell puts the data set in edit on that row, which is
  // RecNo 4 for row 3.
  ASSERT_TRUE(model.setData(model.index(3, 0), QString::fromUtf8("Caf\xc3\xa9"), Qt::EditRole));
  EXPECT_EQ(f.Set.State(), TDataSetState::dsEdit);
  EXPECT_EQ(f.Set.RecNo(), 4);
  EXPECT_EQ(model.data(model.index(3, 0)).toString(), QString::fromUtf8("Caf\xc3\xa9"));
  // Moving to another row posts the pending edit.
  model.SetCurrentRow(6);
  EXPECT_EQ(f.Set.State(), TDataSetState::dsBrowse);
  // The stored value is single-byte: é is the one byte 0xE9 and a zero byte follows the name.
  EXPECT_EQ(f.Set.Rows[3].Values[0]->substr(0, 5), std::string("Caf\xe9", 4) + '\0');
  // With ReadOnly set, the cell loses its editable flag and setData is refused.
  model.ReadOnly = true;
  EXPECT_FALSE(model.flags(model.index(3, 0)) & Qt::ItemIsEditable);
  EXPECT_FALSE(model.setData(model.index(3, 0), QString("x"), Qt::EditRole));
}

TEST(Grid, TitleClicksReportTheFieldNameWhenTitlesAreButtons) {
  TwwDBGrid grid;
  grid.AddColumn("trapnum", "TRAP #", 8);
  grid.AddColumn("count", "CNT", 6);
  EXPECT_EQ(grid.columnCount(), 2);
  EXPECT_EQ(grid.horizontalHeaderItem(1)->text(), QString("CNT"));
  EXPECT_EQ(grid.Model()->headerData(0, Qt::Horizontal).toString(), QString("TRAP #"));
  // There are only two columns, so index 2 has no header item.
  EXPECT_EQ(grid.horizontalHeaderItem(2), nullptr);
  struct TCase {
    bool Buttons;
    int Column;
    QStringList Expected;
  };
  // With title buttons on, a click emits the column's field name rather than its title; with them
  // off, nothing is emitted.
  for (const TCase& c : {TCase{true, 1, {"count"}}, TCase{true, 0, {"trapnum"}}, TCase{false, 1, {}}}) {
    grid.SetTitleButtons(c.Buttons);
    // A new spy for each case, so it records only that case's click.
    QSignalSpy spy(&grid, &TwwDBGrid::TitleButtonClick);
    emit grid.horizontalHeader()->sectionClicked(c.Column);
    QStringList got;
    for (const auto& args : spy) got << args.at(0).toString();
    EXPECT_EQ(got, c.Expected);
  }
}

TEST(Navigator, ActionsMoveAndEditTheDataSet) {
  TFixture f(35);
  TwwDBNavigator nav;
  nav.SetDataSource(&f.Source);
  using B = TNavigateBtn;
  struct TStep {
    B Button;
    int RecNo;  // -1: not checked (inserting)
    TDataSetState State;
  };
  // Pages are ten records: from 1, NextPage gives 11 and then 21. The bookmark saved at 22 is
  // restored after Last. The posted insert is at record 1.
  const std::vector<TStep> steps = {
      {B::nbNextPage, 11, TDataSetState::dsBrowse},    {B::nbNextPage, 21, TDataSetState::dsBrowse},
      {B::nbNext, 22, TDataSetState::dsBrowse},        {B::nbSaveBookmark, 22, TDataSetState::dsBrowse},
      {B::nbPriorPage, 12, TDataSetState::dsBrowse},   {B::nbPrior, 11, TDataSetState::dsBrowse},
      {B::nbLast, 35, TDataSetState::dsBrowse},
      {B::nbRestoreBookmark, 22, TDataSetState::dsBrowse}, {B::nbFirst, 1, TDataSetState::dsBrowse},
      {B::nbEdit, 1, TDataSetState::dsEdit},
      {B::nbCancel, 1, TDataSetState::dsBrowse},       {B::nbInsert, -1, TDataSetState::dsInsert},
      {B::nbPost, 1, TDataSetState::dsBrowse},         {B::nbRefresh, 1, TDataSetState::dsBrowse},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    if (steps[i].Button == B::nbRestoreBookmark) {
      // At the last record there is no next page.
      EXPECT_FALSE(nav.Button(B::nbNextPage)->isEnabled());  // after Last
    }
    // ASSERT stops the walk at a disabled button instead of clicking it and checking a meaningless
    // state.
    ASSERT_TRUE(nav.Button(steps[i].Button)->isEnabled());
    nav.Button(steps[i].Button)->click();
    EXPECT_EQ(f.Set.State(), steps[i].State);
    if (steps[i].RecNo > 0) {
      EXPECT_EQ(f.Set.RecNo(), steps[i].RecNo);
    }
  }
  // The original 35 records plus the posted insert.
  EXPECT_EQ(f.Set.RecordCount(), 36);
  nav.Button(B::nbDelete)->click();
  EXPECT_EQ(f.Set.RecordCount(), 35);
  // Deleting the inserted record leaves name0 as the current record.
  EXPECT_EQ(f.Set.FieldByName("name").AsString(), NameOf(0));
}

TEST(Navigator, ButtonsAreEnabledAsTheStateAllows) {
  TFixture f(3);
  TwwDBNavigator nav;
  using B = TNavigateBtn;
  // One '0' or '1' per button in enum order, so a whole state can be compared with a single
  // string.
  const auto enabled = [&] {
    std::string s;
    for (int i = 0; i < NavigateBtnCount; ++i) s += nav.Button(static_cast<B>(i))->isEnabled() ? '1' : '0';
    return s;
  };
  //                       F P p n N L I D E P C R b B
  EXPECT_EQ(enabled(), "11111111111111");  // unbound: the bar only reports clicks
  nav.SetDataSource(&f.Source);
  struct TCase {
    std::function<void()> Action;
    const char* Enabled;
  };
  // The actions build on one another. At the first record the first three buttons are off, and the
  // last button comes on only once a bookmark has been saved. A closed data set or a disabled
  // source turns every button off.
  const std::vector<TCase> cases = {
      {[] {}, "00011111100110"},
      {[&] { f.Set.Next(); }, "11111111100110"},
      {[&] { f.Set.Last(); f.Set.Next(); }, "11100011100110"},
      {[&] { nav.BtnClick(B::nbSaveBookmark); }, "11100011100111"},
      {[&] { f.Set.Edit(); }, "11100001011000"},
      {[&] { f.Set.Cancel(); f.Set.Close(); }, "00000000000000"},
      {[&] { f.Set.Open(); f.Source.SetEnabled(false); }, "00000000000000"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    cases[i].Action();
    EXPECT_EQ(enabled(), cases[i].Enabled);
  }
}

// These names are sorted ignoring case, so "Common" falls between "area" and "inspected"; plain
// byte order would put it first.
TEST(KeyCombo, ListsIndexNamesSortedAndSetsTheChosenOne) {
  std::vector<std::string> names = {"trapnum", "area", "Common", "inspected"};
  std::string current = "inspected";
  TIndexHost host;
  host.IndexNames = [&] { return names; };
  host.IndexName = [&] { return current; };
  host.SetIndexName = [&](const std::string& n) { current = n; };
  TwwKeyCombo combo;
  combo.SetIndexHost(host);
  QStringList shown;
  for (int i = 0; i < combo.count(); ++i) shown << combo.itemText(i);
  EXPECT_EQ(shown, (QStringList{"area", "Common", "inspected", "trapnum"}));
  EXPECT_EQ(combo.currentText(), QString("inspected"));
  // Activating item 1 hands "Common" to the host through SetIndexName.
  emit combo.activated(1);
  EXPECT_EQ(current, "Common");
}

TEST(IncrementalSearch, MovesToThePartialMatchAndSelectsTheUntypedPart) {
  TFixture f(0, {"Ant", "booklouse", "Psocid", "psyllid", "Spider"});
  TIndexHost host;
  // The search field is the first of the semicolon-separated index fields, here name.
  host.IndexFieldNames = [] { return std::string("name;num"); };
  TwwIncrementalSearch box;
  box.SetDataSource(&f.Source);
  box.SetIndexHost(host);
  ASSERT_EQ(box.SearchField(), f.Set.FindField("name"));
  struct TCase {
    const char* Typed;
    bool Found;
    int RecNo;
    const char* Shown;
    const char* Selected;
  };
  // "ps" ignores case and finds Psocid (record 3), filling in the full value with the untyped
  // "ocid" selected. "zz" finds nothing, so the record stays at 5 and only the typed text remains.
  // An empty search succeeds and goes to record 1.
  const std::vector<TCase> cases = {
      {"ps", true, 3, "Psocid", "ocid"},  {"psy", true, 4, "psyllid", "llid"}, {"SP", true, 5, "Spider", "ider"},
      {"zz", false, 5, "zz", ""},         {"", true, 1, "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    box.clear();
    // Key clicks cannot type an empty string, so Search is called directly.
    if (c.Typed[0] != '\0') QTest::keyClicks(&box, QString::fromLatin1(c.Typed));
    else EXPECT_EQ(box.Search(QString()), c.Found);
    EXPECT_EQ(f.Set.RecNo(), c.RecNo);
    EXPECT_EQ(box.text(), QString::fromLatin1(c.Shown));
    EXPECT_EQ(box.selectedText(), QString::fromLatin1(c.Selected));
  }
  // Typing over the selection keeps searching from what is typed.
  box.clear();
  QTest::keyClicks(&box, "p");
  EXPECT_EQ(box.text(), QString("Psocid"));
  // "sy" types over the selected "socid", so the search text becomes "psy" and finds psyllid, with
  // the selection starting after the three typed characters.
  QTest::keyClicks(&box, "sy");
  EXPECT_EQ(box.text(), QString("psyllid"));
  EXPECT_EQ(box.selectionStart(), 3);
}

TEST(BoundEditors, ShowTheFieldAndWriteItBack) {
  TFixture f(3);
  TwwDBEdit edit;
  edit.SetDataSource(&f.Source);
  edit.SetDataField("name");
  TwwDBSpinEdit spin;
  spin.SetDataSource(&f.Source);
  spin.SetDataField("num");
  EXPECT_EQ(edit.text(), QString("name0"));
  f.Set.Next();
  // The editors follow the current record as it moves.
  EXPECT_EQ(edit.text(), QString("name1"));
  EXPECT_EQ(spin.value(), 1);
  edit.selectAll();
  QTest::keyClicks(&edit, "Moth");
  // Typing into the bound edit puts the data set in edit.
  EXPECT_EQ(f.Set.State(), TDataSetState::dsEdit);
  f.Set.Post();
  EXPECT_EQ(f.Set.FieldByName("name").AsString(), "Moth");
  spin.setValue(7);
  EXPECT_EQ(f.Set.FieldByName("num").AsInteger(), 7);
  // Cancel discards the unposted 7, and the spin box shows the field's value again.
  f.Set.Cancel();
  EXPECT_EQ(spin.value(), 1);
}

TEST(ProgressBar, ChangeEventRunsOnEveryNewPosition) {
  TfcProgressBar bar;
  bar.SetMin(0);
  bar.SetMax(100);
  std::vector<int> seen;
  bar.OnChange = [&](TfcProgressBar& b) { seen.push_back(b.Position()); };
  // Setting the same position twice (10, 10) raises only one change.
  for (int p : {10, 10, 20, 100, 0}) bar.SetPosition(p);
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 100, 0}));
  // 101 is above the maximum, so the position stays 0 and no change is raised.
  bar.SetPosition(101);  // outside the range: ignored
  EXPECT_EQ(bar.Position(), 0);

  // Stepped once per record, the bar shows every thousandth and both ends.
  bar.SetMax(100000);
  int changes = 0, shown = 0;
  // value() is what the Qt bar draws. It may trail Position by at most 100, and it catches up at
  // the last step, so it is 100000 at the end.
  bar.OnChange = [&](TfcProgressBar& b) {
    ++changes;
    shown = std::max(shown, b.value());
    EXPECT_LE(b.Position() - b.value(), 100);
  };
  for (int p = 1; p <= 100000; ++p) bar.SetPosition(p);
  EXPECT_EQ(changes, 100000);
  EXPECT_EQ(bar.Position(), 100000);
  EXPECT_EQ(bar.value(), 100000);
}

// The bar's style option, both as the bar makes it and as the plain Qt bar would.
class TOptionProbe : public TfcProgressBar {
public:
  // Own goes through the bar's override, while Qts calls QProgressBar::initStyleOption directly to
  // get the base result.
  QStyleOptionProgressBar Own() const {
    QStyleOptionProgressBar o;
    initStyleOption(&o);
    return o;
  }
  QStyleOptionProgressBar Qts() const {
    QStyleOptionProgressBar o;
    QProgressBar::initStyleOption(&o);
    return o;
  }
};

TEST(ProgressBar, StyleOptionIsQtsLessAHiddenText) {
  TOptionProbe bar;
  bar.SetMin(5);
  bar.SetMax(250);
  bar.SetPosition(120);
  struct TCase {
    bool TextVisible;
    Qt::Orientation Orientation;
    bool Inverted;
    QProgressBar::Direction Direction;
    Qt::Alignment Alignment;
  };
  // The cases switch text visibility on and off across different orientations, inversions, text
  // directions and alignments, so only the text field may differ from Qt's option.
  const std::vector<TCase> cases = {
      {true, Qt::Horizontal, false, QProgressBar::TopToBottom, Qt::AlignLeft},
      {false, Qt::Horizontal, false, QProgressBar::TopToBottom, Qt::AlignLeft},
      {false, Qt::Vertical, true, QProgressBar::BottomToTop, Qt::AlignCenter},
      {true, Qt::Vertical, true, QProgressBar::BottomToTop, Qt::AlignRight},
  };
  for (const TCase& c : cases) {
    bar.setTextVisible(c.TextVisible);
    bar.setOrientation(c.Orientation);
    bar.setInvertedAppearance(c.Inverted);
    bar.setTextDirection(c.Direction);
    bar.setAlignment(c.Alignment);
    const QStyleOptionProgressBar own = bar.Own(), qts = bar.Qts();
    EXPECT_EQ(own.state, qts.state);
    EXPECT_EQ(own.rect, qts.rect);
    EXPECT_EQ(own.direction, qts.direction);
    EXPECT_EQ(own.palette, qts.palette);
    EXPECT_EQ(own.minimum, 5);
    EXPECT_EQ(own.maximum, 250);
    EXPECT_EQ(own.progress, 120);
    EXPECT_EQ(own.minimum, qts.minimum);
    EXPECT_EQ(own.maximum, qts.maximum);
    EXPECT_EQ(own.progress, qts.progress);
    EXPECT_EQ(own.textAlignment, qts.textAlignment);
    EXPECT_EQ(own.textVisible, c.TextVisible);
    EXPECT_EQ(own.textVisible, qts.textVisible);
    EXPECT_EQ(own.invertedAppearance, qts.invertedAppearance);
    EXPECT_EQ(own.bottomToTop, qts.bottomToTop);
    // The text is there only when it shows.
    EXPECT_EQ(own.text, c.TextVisible ? qts.text : QString());
    // This stops the equality above from passing when both texts are empty.
    if (c.TextVisible) {
      EXPECT_FALSE(own.text.isEmpty());
    }
  }
}

}  // namespace
