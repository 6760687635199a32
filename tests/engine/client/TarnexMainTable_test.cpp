// The table component over in-memory tables: creation on open, definitions, orders, filters,
// searches, keys, ranges, master-detail, bookmarks, editing with its refusals, table operations
// and the working pattern of the pest program.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TarnexTestSupport.h"
#include "engine/access/TarnexLocalEngine.h"
#include "engine/access/TarnexVariant.h"
#include "engine/client/TarnexMain.h"
#include "platform/db/DBCommon.h"
#include "platform/db/DBSource.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FormatSettings.h"

namespace {

// The EDatabaseError message `f` raises; empty when it raises none.
std::string DatabaseErrorOf(const std::function<void()>& f) {
  // Catches only EDatabaseError; other exception types pass through to the test.
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "";
}

// A table on "MEMORY" that is dropped again when the test ends.
class TScratchTable : public TTarnexTable {
public:
  explicit TScratchTable(const std::string& tableName) {
    // The component name "scratch" is the prefix that the data set's own error messages carry,
    // such as "scratch: Cannot modify a read-only dataset".
    SetName("scratch");
    SetTableName(tableName);
  }
  // A throwing destructor would end the program during stack unwinding, so every failure here is
  // swallowed. The table is dropped only when it exists, so tables never created or already
  // deleted are skipped.
  ~TScratchTable() override {
    try {
      Close();
      if (Exists()) DeleteTable();
    } catch (...) {
    }
  }
  // id integer, name string(20), city string(20); indexes on name (case-insensitive) and id.
  void DefinePeople() {
    // Both lists are cleared first, so calling this again after DeleteTable, as the
    // expression-index test does, replaces the definitions instead of adding duplicates.
    FieldDefs().Clear();
    FieldDefs().Add("id", TFieldType::ftInteger);
    FieldDefs().Add("name", TFieldType::ftString, 20);
    FieldDefs().Add("city", TFieldType::ftString, 20);
    IndexDefs().Clear();
    IndexDefs().Add("byname", "name", {TIndexOption::ixCaseInsensitive});
    // The unique "byid" index makes posting a second record with an existing id fail; the refusals
    // test relies on this.
    IndexDefs().Add("byid", "id", {TIndexOption::ixUnique});
    IndexDefs().Add("bycityname", "city;name", {TIndexOption::ixCaseInsensitive});
  }
  void AddPerson(int32_t id, const std::string& name, const std::string& city = "") {
    Append();
    FieldByName("id").SetAsInteger(id);
    FieldByName("name").SetAsString(name);
    // An empty city is never written, so the field stays null instead of holding an empty string.
    if (!city.empty()) FieldByName("city").SetAsString(city);
    Post();
  }
  // The raw value of `field` in the current record, as the data set hands it to its fields.
  bool ReadField(TField& field, void* buffer) { return GetFieldData(field, buffer); }
  // The ids in the current order and view, walked from the first record.
  std::vector<int32_t> Ids() {
    std::vector<int32_t> ids;
    // Leaves the data set at Eof, so a caller that needs a position must set it again afterwards.
    First();
    while (!Eof()) {
      ids.push_back(FieldByName("id").AsInteger());
      Next();
    }
    return ids;
  }
};

// Five people in natural (insertion) order: ids 1..5.
void FillPeople(TScratchTable& t) {
  // The names mix cases, so the case-insensitive "byname" order (Ant 3, beetle 2, cricket 4, moth
  // 5, Psocid 1) differs from a plain byte order, which would put "Ant" and "Psocid" before the
  // lowercase names.
  t.AddPerson(1, "Psocid", "Oslo");
  t.AddPerson(2, "beetle", "Bergen");
  t.AddPerson(3, "Ant", "Oslo");
  t.AddPerson(4, "cricket", "Bergen");
  t.AddPerson(5, "moth", "Oslo");
}

TEST(TarnexTable, DefaultsOfANewTable) {
  TTarnexTable table;
  // A generated name is "Table" plus at least one more character, as the size check requires.
  EXPECT_EQ(table.TableName().rfind("Table", 0), 0u);
  EXPECT_GT(table.TableName().size(), 5u);
  EXPECT_EQ(table.DatabaseName(), "MEMORY");
  EXPECT_TRUE(table.InMemory());
  EXPECT_EQ(table.CurrentVersion(), "3.00 ");
  EXPECT_FALSE(table.StoreDefs());
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.RecordCount(), 0);
  table.FieldDefs().Add("x", TFieldType::ftInteger);
  // StoreDefs turns true as soon as a field definition is added.
  EXPECT_TRUE(table.StoreDefs());  // a definition changed
  // Temporary switches the database between "TEMP" and "MEMORY", and InMemory follows it.
  table.SetTemporary(true);
  EXPECT_EQ(table.DatabaseName(), "TEMP");
  EXPECT_FALSE(table.InMemory());
  table.SetTemporary(false);
  EXPECT_EQ(table.DatabaseName(), "MEMORY");
}

TEST(TarnexTable, OpeningCreatesTheInMemoryTableAndEmptyTableKeepsItsDefinitions) {
  TScratchTable t("TM_CREATED");
  t.DefinePeople();
  EXPECT_FALSE(t.Exists());
  // Opening a table that does not exist yet creates it from the definitions, as Exists before and
  // after shows.
  t.Open();
  EXPECT_TRUE(t.Exists());
  ASSERT_EQ(t.FieldCount(), 3);
  EXPECT_EQ(t.FieldByName("name").Size(), 20);
  FillPeople(t);
  EXPECT_EQ(t.RecordCount(), 5);
  t.Close();
  // EmptyTable works on the closed table. Both definition lists are then cleared, so the reopen
  // has to read fields and indexes back from the stored table, in their original order and with
  // their options.
  t.EmptyTable();
  t.FieldDefs().Clear();
  t.IndexDefs().Clear();
  t.Open();
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_TRUE(t.Eof());
  ASSERT_EQ(t.FieldDefs().Count(), 3);
  EXPECT_EQ(t.FieldDefs()[2].Name(), "city");
  ASSERT_EQ(t.IndexDefs().Count(), 3);
  EXPECT_EQ(t.IndexDefs()[0].Name(), "byname");
  EXPECT_EQ(t.IndexDefs()[0].Fields(), "name");
  EXPECT_TRUE(t.IndexDefs()[0].Options().Contains(TIndexOption::ixCaseInsensitive));
  EXPECT_TRUE(t.IndexDefs()[1].Options().Contains(TIndexOption::ixUnique));
  EXPECT_EQ(t.IndexDefs()[2].Fields(), "city;name");
}

TEST(TarnexTable, IndexNameOrdersTheRecordsAndEmptyGivesNaturalOrder) {
  TScratchTable t("TM_ORDER");
  t.DefinePeople();
  t.Open();
  FillPeople(t);
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  t.SetIndexName("byname");
  // "byname" ignores case: Ant, beetle, cricket, moth, Psocid, so ids 3, 2, 4, 5, 1.
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{3, 2, 4, 5, 1}));  // ignoring case
  t.SetIndexFieldNames("city;name");
  EXPECT_EQ(t.IndexName(), "");
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{2, 4, 3, 5, 1}));
  t.SetIndexName("");
  EXPECT_EQ(t.IndexFieldNames(), "");
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // A failed selection keeps the previous (natural) order.
  ExpectEngineError([&] { t.SetIndexName("nosuch"); }, 10325, "Cannot find index nosuch");
  EXPECT_EQ(t.IndexName(), "");
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // IndexFieldNames needs an index on exactly these fields in this order; none is on "name;id".
  ExpectEngineError([&] { t.SetIndexFieldNames("name;id"); }, 10325, "Cannot find index name;id");
  // Selected while closed, the index applies on opening.
  t.Close();
  t.SetIndexName("byid");
  t.Open();
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  t.Close();
  // An unknown index chosen while closed only fails at Open, and the table then stays closed.
  t.SetIndexName("nosuch");
  ExpectEngineError([&] { t.Open(); }, 10325, "Cannot find index nosuch");
  EXPECT_FALSE(t.Active());
}

TEST(TarnexTable, BookmarksSurviveIndexSwitchesAndCompareInTheCurrentOrder) {
  TScratchTable t("TM_BOOKMARKS");
  t.DefinePeople();
  t.Open();
  FillPeople(t);
  t.First();
  t.Next();  // id 2, "beetle"
  const TBookmark beetle = t.GetBookmark();
  // Bookmarks are 7 bytes long here.
  ASSERT_EQ(beetle.size(), 7u);
  t.SetIndexName("byname");
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 2);  // the current record stays current
  // After the switch to "byname", RecNo gives the position in the new order: beetle is second by
  // name.
  EXPECT_EQ(t.RecNo(), 2);
  t.Last();
  const TBookmark psocid = t.GetBookmark();
  t.GotoBookmark(beetle);
  EXPECT_EQ(t.FieldByName("name").AsString(), "beetle");
  t.Next();
  EXPECT_EQ(t.FieldByName("name").AsString(), "cricket");
  EXPECT_TRUE(t.BookmarkValid(psocid));
  // CompareBookmarks follows the current order: by name beetle comes before Psocid, while in
  // natural order id 2 comes after id 1.
  EXPECT_LT(t.CompareBookmarks(beetle, psocid), 0);
  t.SetIndexName("");
  EXPECT_EQ(t.FieldByName("name").AsString(), "cricket");
  EXPECT_GT(t.CompareBookmarks(beetle, psocid), 0);  // natural order: 2 after 1
  EXPECT_EQ(t.CompareBookmarks(beetle, beetle), 0);
  t.GotoBookmark(psocid);
  t.Delete();
  // A bookmark to a deleted record is no longer valid.
  EXPECT_FALSE(t.BookmarkValid(psocid));
}

TEST(TarnexTable, RecNoReadsAndPositions) {
  TScratchTable t("TM_RECNO");
  t.DefinePeople();
  t.Open();
  FillPeople(t);
  t.SetIndexName("byname");
  // In "byname" order, the fourth record is moth.
  t.SetRecNo(4);
  EXPECT_EQ(t.FieldByName("name").AsString(), "moth");
  EXPECT_EQ(t.RecNo(), 4);
  t.Append();
  // A record being appended has no number yet, so RecNo is -1.
  EXPECT_EQ(t.RecNo(), -1);
  t.Cancel();
  EXPECT_EQ(t.RecordCount(), 5);
}

TEST(TarnexTable, FilterTextWaitsForAToggleOrRefreshAndCountsVisibleRecords) {
  TScratchTable t("TM_FILTER");
  t.DefinePeople();
  t.Open();
  FillPeople(t);
  // A new filter text takes effect only when Filtered is switched on or the data set is refreshed.
  t.SetFilter("city = 'Oslo'");
  EXPECT_EQ(t.RecordCount(), 5);  // not filtered yet
  t.SetFiltered(true);
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{1, 3, 5}));
  EXPECT_EQ(t.RecordCount(), 3);
  t.SetFilter("city = 'Bergen'");
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{1, 3, 5}));  // the old text still applies
  t.Refresh();
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{2, 4}));
  t.SetFilter("id > 3");
  t.SetFiltered(false);
  EXPECT_EQ(t.RecordCount(), 5);
  t.SetFiltered(true);
  // Text set while unfiltered is applied by the switch back on: id > 3 keeps ids 4 and 5.
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{4, 5}));
  // Case-insensitive comparison through the filter options.
  t.SetFilter("name = 'ANT'");
  // With foCaseInsensitive, 'ANT' matches "Ant"; the options, like the text, take effect on
  // Refresh.
  t.SetFilterOptions({TFilterOption::foCaseInsensitive});
  t.Refresh();
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{3}));
  // Filtered before opening: the cursor gets the filter as the table opens.
  t.Close();
  // Filtered, the filter text and its options all survive Close and Open, so only id 3 is visible
  // at once.
  t.Open();
  EXPECT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 3);
  // A handler restricts the view too.
  t.SetFiltered(false);
  // The handler keeps even ids. It works with an empty filter text, once Filtered is on.
  t.OnFilterRecord = [](TDataSet& dataSet, bool& accept) { accept = dataSet.FieldByName("id").AsInteger() % 2 == 0; };
  t.SetFilter("");
  t.SetFiltered(true);
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{2, 4}));
}

TEST(TarnexTable, FindSearchesUseTheFilterWhileUnfiltered) {
  TScratchTable t("TM_FIND");
  t.DefinePeople();
  t.Open();
  FillPeople(t);
  t.SetFilter("city = 'Bergen'");
  ASSERT_FALSE(t.Filtered());
  // The Find methods search with the filter text even though Filtered is off. They only move the
  // position, so RecordCount stays 5.
  ASSERT_TRUE(t.FindFirst());
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 2);
  ASSERT_TRUE(t.FindNext());
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 4);
  // When no further match exists, FindNext returns false and the position stays on id 4.
  EXPECT_FALSE(t.FindNext());
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 4);
  ASSERT_TRUE(t.FindPrior());
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 2);
  ASSERT_TRUE(t.FindLast());
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 4);
  EXPECT_EQ(t.RecordCount(), 5);  // the view itself stays unfiltered
}

TEST(TarnexTable, FindNextAndPriorStartFromARecordTheFilterRejects) {
  TScratchTable t("TM_FIND_OUTSIDE");
  t.DefinePeople();
  t.Open();
  FillPeople(t);  // Bergen: ids 2 and 4; by name: Ant 3, beetle 2, cricket 4, moth 5, Psocid 1
  t.SetFilter("city = 'Bergen'");
  struct Case {
    std::string IndexName;
    int32_t From;
    bool Forward;
    bool Found;
    int32_t Current;  // the current id afterwards
  };
  // Each case starts from a record the filter rejects. For example, in "byname" order, from Ant
  // (3) forward the next Bergen record is beetle (2). From Psocid (1), last by name, backward it
  // is cricket (4). From moth (5) forward only Psocid follows and is rejected, so nothing is found
  // and the position stays on 5.
  const std::vector<Case> cases = {
      {"", 3, true, true, 4},       {"", 3, false, true, 2},     {"", 1, true, true, 2},
      {"", 5, false, true, 4},      {"", 5, true, false, 5},     {"", 1, false, false, 1},
      {"byname", 3, true, true, 2}, {"byname", 5, false, true, 4}, {"byname", 1, false, true, 4},
      {"byname", 5, true, false, 5},
  };
  for (const Case& c : cases) {
    t.SetIndexName(c.IndexName);
    ASSERT_TRUE(t.Locate("id", {Variant::FromInteger(c.From)}, {}));
    const bool found = c.Forward ? t.FindNext() : t.FindPrior();
    EXPECT_EQ(found, c.Found) << c.IndexName << " " << c.From << " " << c.Forward;
    EXPECT_EQ(t.FieldByName("id").AsInteger(), c.Current) << c.IndexName << " " << c.From << " " << c.Forward;
    EXPECT_FALSE(t.Filtered());
    EXPECT_EQ(t.RecordCount(), 5);
  }
  // The filter handler alone decides as well.
  t.SetIndexName("");
  t.SetFilter("");
  // With an empty filter text, the handler alone decides what FindNext accepts: from id 2 the next
  // record named moth is id 5.
  t.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("name").AsString() == "moth"; };
  ASSERT_TRUE(t.Locate("id", {Variant::FromInteger(2)}, {}));
  ASSERT_TRUE(t.FindNext());
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 5);
}

TEST(TarnexTable, SettingFilteredToItsCurrentValueChangesNothing) {
  TScratchTable t("TM_FILTER_SAME");
  t.DefinePeople();
  t.Open();
  FillPeople(t);
  ASSERT_TRUE(t.Locate("id", {Variant::FromInteger(3)}, {}));
  // Setting Filtered to its current value does nothing, so the position is kept.
  t.SetFiltered(false);  // already unfiltered: stays on id 3
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 3);
  t.SetFilter("city = 'Oslo'");
  t.SetFiltered(true);
  t.SetFilter("city = 'Bergen'");  // (moves to the first record)
  ASSERT_TRUE(t.Locate("id", {Variant::FromInteger(5)}, {}));
  t.SetFiltered(true);  // already filtered: the old text stays, and so does the position
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 5);
  EXPECT_EQ(t.RecordCount(), 3);
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{1, 3, 5}));
  t.Refresh();
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{2, 4}));
}

TEST(TarnexTable, LocateMatchesPartiallyAndIgnoringCaseAndLookupDoesNotMove) {
  TScratchTable t("TM_LOCATE");
  t.DefinePeople();
  t.Open();
  FillPeople(t);
  t.SetIndexName("byname");
  t.First();
  // Without options Locate matches whole values and respects case, so "ps" finds nothing and the
  // position is kept.
  EXPECT_FALSE(t.Locate("name", {Variant::FromString("ps")}, {}));
  EXPECT_EQ(t.FieldByName("name").AsString(), "Ant");  // nothing moved
  ASSERT_TRUE(t.Locate("name", {Variant::FromString("ps")},
                       {TLocateOption::loPartialKey, TLocateOption::loCaseInsensitive}));
  EXPECT_EQ(t.FieldByName("name").AsString(), "Psocid");
  // Several fields are matched in the order given, by a list of values in the same order.
  ASSERT_TRUE(t.Locate("city;name", {Variant::FromString("Oslo"), Variant::FromString("moth")}, {}));
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 5);
  const std::vector<Variant> found = t.Lookup("id", {Variant::FromInteger(4)}, "name;city");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].AsString(), "cricket");
  EXPECT_EQ(found[1].AsString(), "Bergen");
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 5);
  t.Next();  // from where Locate left the data set, not where Lookup left the cursor
  EXPECT_EQ(t.FieldByName("name").AsString(), "Psocid");
  EXPECT_TRUE(t.Lookup("id", {Variant::FromInteger(9)}, "name")[0].IsNull());
}

TEST(TarnexTable, KeySearchAcceptsOnlyKeyFieldsOfTheCurrentIndex) {
  TScratchTable t("TM_KEYS");
  t.DefinePeople();
  t.Open();
  FillPeople(t);
  t.SetIndexName("byname");
  // In dsSetKey, only fields of the current index take values: "city" is refused with 20019.
  t.SetKey();
  EXPECT_EQ(t.State(), TDataSetState::dsSetKey);
  ExpectEngineError([&] { t.FieldByName("city").SetAsString("Oslo"); }, 20019, "Field city is not in the current index");
  t.FieldByName("name").SetAsString("cricket");
  ASSERT_TRUE(t.GotoKey());
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 4);
  // A failed FindKey keeps the position on id 4.
  EXPECT_FALSE(t.FindKey({Variant::FromString("wasp")}));
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 4);
  ASSERT_TRUE(t.FindKey({Variant::FromString("ANT")}));  // the index ignores case
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 3);
  // FindNearest goes to the first key at or after "c" in the case-insensitive order, which is
  // cricket.
  t.FindNearest({Variant::FromString("c")});
  EXPECT_EQ(t.FieldByName("name").AsString(), "cricket");
  // Cancel restores the key as it was before editing.
  ASSERT_TRUE(t.FindKey({Variant::FromString("beetle")}));
  t.EditKey();
  t.FieldByName("name").SetAsString("moth");
  t.Cancel();
  EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
  t.Last();
  ASSERT_TRUE(t.GotoKey());
  EXPECT_EQ(t.FieldByName("name").AsString(), "beetle");
  // Outside the edit states fields refuse values.
  ExpectEngineError([&] { t.FieldByName("name").SetAsString("x"); }, 10007, "Dataset not in edit or insert mode");
}

TEST(TarnexTable, RangesRestrictTheViewByKey) {
  TScratchTable t("TM_RANGES");
  t.DefinePeople();
  t.Open();
  for (int32_t id = 1; id <= 10; ++id) t.AddPerson(id, "p" + std::to_string(id));
  t.SetIndexName("byid");
  t.SetRangeStart();
  t.FieldByName("id").SetAsInteger(5);
  // The exclusive flag is set while the start key is being edited, and only the lower bound turns
  // exclusive: 5 is dropped and 9 kept, giving 6 to 9.
  t.SetKeyExclusive(true);
  t.SetRangeEnd();
  t.FieldByName("id").SetAsInteger(9);
  t.ApplyRange();
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{6, 7, 8, 9}));
  EXPECT_EQ(t.RecordCount(), 4);
  // SetRange gives both bounds at once and includes both, so 2 and 3 are visible.
  t.SetRange({Variant::FromInteger(2)}, {Variant::FromInteger(3)});
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{2, 3}));
  t.SetRangeStart();  // only a lower bound: the end bound cleared and left empty
  t.FieldByName("id").SetAsInteger(8);
  t.SetRangeEnd();
  t.ApplyRange();
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{8, 9, 10}));
  t.CancelRange();
  EXPECT_EQ(t.RecordCount(), 10);
}

// The detail is ordered by "bycityname", so each city's people come by name, and MasterFields
// links its "city" to the master's "city".
TEST(TarnexTable, DetailFollowsTheMasterRecord) {
  TScratchTable cities("TM_CITIES");
  cities.FieldDefs().Add("city", TFieldType::ftString, 20);
  cities.Open();
  for (const char* city : {"Bergen", "Oslo", "Tromso"}) {
    cities.Append();
    cities.FieldByName("city").SetAsString(city);
    cities.Post();
  }
  TDataSource source;
  source.SetDataSet(&cities);
  TScratchTable people("TM_PEOPLE");
  people.DefinePeople();
  people.SetIndexName("bycityname");
  people.SetMasterFields("city");
  people.SetMasterSource(&source);
  people.Open();
  FillPeople(people);  // appended under the first master record, but their own cities kept
  cities.First();
  EXPECT_EQ(people.Ids(), (std::vector<int32_t>{2, 4}));
  cities.Next();
  // Under Oslo, the people come by name: Ant 3, moth 5, Psocid 1.
  EXPECT_EQ(people.Ids(), (std::vector<int32_t>{3, 5, 1}));
  cities.Next();
  EXPECT_EQ(people.RecordCount(), 0);
  // A new detail record takes the master's link value.
  people.Append();
  EXPECT_EQ(people.FieldByName("city").AsString(), "Tromso");
  people.FieldByName("id").SetAsInteger(6);
  people.FieldByName("name").SetAsString("wasp");
  people.Post();
  EXPECT_EQ(people.Ids(), (std::vector<int32_t>{6}));
  TDataSource own;
  own.SetDataSet(&people);
  // Closing the master while a detail is attached and has its own data source raises no
  // EDatabaseError.
  EXPECT_EQ(DatabaseErrorOf([&] { cities.Close(); }), "");
  cities.Open();
  TScratchTable loop("TM_LOOP");
  loop.SetMasterSource(&own);
  TDataSource back;
  back.SetDataSet(&loop);
  // `loop` already takes `people` as its master through `own`, so making `people` follow `loop`
  // through `back` would close a cycle and is refused.
  EXPECT_EQ(DatabaseErrorOf([&] { people.SetMasterSource(&back); }), "scratch: Circular datalinks are not allowed");
}

TEST(TarnexTable, EditingRefusalsCarryTheirCodes) {
  TScratchTable t("TM_REFUSALS");
  t.DefinePeople();
  // The same "not opened" message carries a different code for each operation: 10029, 10068, 11304
  // and 11463.
  ExpectEngineError([&] { t.Post(); }, 10029, "Dataset is not opened");
  ExpectEngineError([&] { t.Delete(); }, 10068, "Dataset is not opened");
  ExpectEngineError([&] { t.DeleteAllRecords(); }, 11304, "Dataset is not opened");
  ExpectEngineError([&] { t.UpdateAllRecords({}, {}); }, 11463, "Dataset is not opened");
  t.Open();
  FillPeople(t);
  ExpectEngineError([&] { t.Post(); }, 10030, "Dataset is not in insert or edit mode");
  // A key violation leaves the insert state to cancel from, nothing stored.
  t.Append();
  t.FieldByName("id").SetAsInteger(3);
  t.FieldByName("name").SetAsString("duplicate");
  EXPECT_NE(CodeOf([&] { t.Post(); }), 0);
  EXPECT_EQ(t.State(), TDataSetState::dsInsert);
  t.Cancel();
  EXPECT_EQ(t.RecordCount(), 5);
  // An edit that fails keeps the stored record.
  t.First();
  // Changing id 1 to the existing 2 fails the same way. The data set stays in dsEdit, and Cancel
  // brings back id 1.
  t.Edit();
  t.FieldByName("id").SetAsInteger(2);
  EXPECT_NE(CodeOf([&] { t.Post(); }), 0);
  EXPECT_EQ(t.State(), TDataSetState::dsEdit);
  t.Cancel();
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 1);
  t.Edit();
  t.FieldByName("name").SetAsString("booklouse");
  t.Post();
  t.Close();
  // ReadOnly is set while closed and takes effect on the next Open. The posted "booklouse" is read
  // back first.
  t.SetReadOnly(true);
  t.Open();
  EXPECT_EQ(t.FieldByName("name").AsString(), "booklouse");
  ExpectEngineError([&] { t.Delete(); }, 10069, "Dataset is in read only mode");
  ExpectEngineError([&] { t.DeleteAllRecords(); }, 11305, "Dataset is in read only mode");
  ExpectEngineError([&] { t.UpdateAllRecords({}, {}); }, 11464, "Dataset is in read only mode");
  EXPECT_EQ(DatabaseErrorOf([&] { t.Edit(); }), "scratch: Cannot modify a read-only dataset");
  t.Close();
  t.SetReadOnly(false);
  t.Open();
  t.Last();
  t.Edit();
  t.Delete();  // cancels the edit, then deletes
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{1, 2, 3, 4}));
  t.DeleteAllRecords();
  EXPECT_EQ(t.RecordCount(), 0);
}

TEST(TarnexTable, TableOperationsAndTheirRefusals) {
  TScratchTable t("TM_OPERATIONS");
  t.DefinePeople();
  t.CreateTable();
  EXPECT_TRUE(t.Exists());
  t.Open();
  EXPECT_EQ(DatabaseErrorOf([&] { t.CreateTable(); }), "scratch: Cannot perform this operation on an open dataset");
  EXPECT_EQ(DatabaseErrorOf([&] { t.EmptyTable(); }), "scratch: Cannot perform this operation on an open dataset");
  FillPeople(t);
  // AddIndex works on the open table. "bycity" orders by city alone, and Bergen comes before Oslo,
  // so a Bergen id (2) is first.
  t.AddIndex("bycity", "city", {});
  t.SetIndexName("bycity");
  EXPECT_EQ(t.Ids().front(), 2);
  t.Close();
  // RenameTable changes TableName, and the old name no longer exists, as `old` shows.
  t.RenameTable("TM_RENAMED");
  EXPECT_EQ(t.TableName(), "TM_RENAMED");
  TScratchTable old("TM_OPERATIONS");
  EXPECT_FALSE(old.Exists());
  t.DeleteIndex("bycity");
  // The index name is cleared before the next Open, because an Open naming a missing index fails,
  // as in IndexNameOrdersTheRecordsAndEmptyGivesNaturalOrder.
  t.SetIndexName("");
  // UpdateIndexDefs reads the definitions back from the table, so the deleted index is gone from
  // IndexDefs.
  t.UpdateIndexDefs();
  EXPECT_EQ(t.IndexDefs().IndexOf("bycity"), -1);
  ExpectEngineError([&] { t.DeleteIndex("bycity"); }, 20021, "Cannot delete index 'bycity'. Index not found");
  t.Open();
  EXPECT_EQ(t.RecordCount(), 5);
  t.Close();
  t.DeleteTable();
  EXPECT_FALSE(t.Exists());
  TTarnexTable unnamed;
  unnamed.SetName("unnamed");
  unnamed.SetTableName("");
  // All three operations check for an empty TableName first, each with the same message.
  EXPECT_EQ(DatabaseErrorOf([&] { unnamed.CreateTable(); }), "unnamed: Missing TableName property");
  EXPECT_EQ(DatabaseErrorOf([&] { unnamed.DeleteTable(); }), "unnamed: Missing TableName property");
  EXPECT_EQ(DatabaseErrorOf([&] { unnamed.Open(); }), "unnamed: Missing TableName property");
  // A read-only database refuses the table operations; nothing stays attached.
  TTarnexDatabase readOnly;
  readOnly.SetDatabaseName("TM_RODB");
  // "TM_RODB" is a read-only alias of the engine's MEMORY database.
  readOnly.SetDatabaseFileName("MEMORY");
  readOnly.SetReadOnly(true);
  readOnly.Open();
  TScratchTable guarded("TM_GUARDED");
  guarded.DefinePeople();
  guarded.SetDatabaseName("TM_RODB");
  // Each operation is refused with the same message and leaves `guarded` attached to no database
  // and the component holding no data sets.
  for (const auto& operation : std::vector<std::function<void()>>{
           [&] { guarded.CreateTable(); }, [&] { guarded.DeleteTable(); }, [&] { guarded.EmptyTable(); },
           [&] { guarded.RenameTable("x"); }}) {
    EXPECT_EQ(DatabaseErrorOf(operation), "scratch: Error - database is in read only mode");
    EXPECT_EQ(guarded.Database(), nullptr);
    EXPECT_EQ(readOnly.DataSetCount(), 0);
  }
  readOnly.Close();
}

TEST(TarnexTable, IndexesWithoutKeyFieldsAreRefused) {
  TScratchTable t("TM_NO_KEY_FIELDS");
  t.DefinePeople();
  t.CreateTable();
  const std::string expression = "Cannot create table 'TM_NO_KEY_FIELDS'. No fields defined in index 'byexpr'";
  const std::string empty = "Cannot create table 'TM_NO_KEY_FIELDS'. No fields defined in index 'nofields'";
  // The same refusals are checked on the closed table and then on the open one. AddIndex keeps the
  // open or closed state, and both refusals carry the "Cannot create table" wording with code
  // 11434.
  for (bool open : {false, true}) {
    if (open) t.Open();
    ExpectEngineError([&] { t.AddIndex("byexpr", "UPPER(name)", {TIndexOption::ixExpression}); }, 11434, expression);
    ExpectEngineError([&] { t.AddIndex("nofields", "", {}); }, 11434, empty);
    EXPECT_EQ(t.Active(), open);
    t.Close();
    t.UpdateIndexDefs();
    EXPECT_EQ(t.IndexDefs().IndexOf("byexpr"), -1);
    EXPECT_EQ(t.IndexDefs().IndexOf("nofields"), -1);
    EXPECT_EQ(t.Database(), nullptr);
  }
  // Creating a table with one: the table's own check.
  t.DeleteTable();
  t.DefinePeople();
  t.IndexDefs().Add("byexpr", "UPPER(name)", {TIndexOption::ixExpression});
  ExpectEngineError([&] { t.CreateTable(); }, 11434, expression);
  EXPECT_FALSE(t.Exists());
}

TEST(TarnexTable, AFailingTableOperationFreesItsCursorAndReleasesTheDatabase) {
  TScratchTable t("TM_HELD");
  t.DefinePeople();
  t.CreateTable();
  TScratchTable reader("TM_HELD");
  // While `reader` holds the table open, the engine refuses all three operations. Each failure
  // must leave `t` detached and `reader` the only data set on its database.
  reader.Open();  // another data set holds the table open: the engine refuses the operations
  const std::vector<std::function<void()>> operations = {
      [&] { t.EmptyTable(); }, [&] { t.DeleteTable(); }, [&] { t.RenameTable("TM_HELD_RENAMED"); }};
  for (size_t i = 0; i < operations.size(); ++i) {
    EXPECT_NE(CodeOf(operations[i]), 0) << i;
    EXPECT_EQ(t.Database(), nullptr) << i;
    ASSERT_NE(reader.Database(), nullptr);
    EXPECT_EQ(reader.Database()->DataSetCount(), 1) << i;  // only the reader stays attached
  }
  // The refused rename keeps the old table name.
  EXPECT_EQ(t.TableName(), "TM_HELD");
  reader.Close();
  // No private cursor was left behind holding the table: it can now be emptied and dropped.
  t.EmptyTable();
  t.DeleteTable();
  EXPECT_FALSE(t.Exists());
  // A table that is not there: the engine's error, and again nothing stays attached.
  for (const auto& operation : {std::function<void()>([&] { t.EmptyTable(); }), std::function<void()>([&] { t.DeleteTable(); })}) {
    EXPECT_NE(CodeOf(operation), 0);
    EXPECT_EQ(t.Database(), nullptr);
  }
}

TEST(TarnexTable, UpdateAllRecordsAssignsTheValuesInEveryVisibleRecord) {
  TScratchTable t("TM_UPDATE_ALL");
  t.DefinePeople();
  t.Open();
  FillPeople(t);
  t.SetFilter("city = 'Oslo'");
  t.SetFiltered(true);
  TTarnexVariant city, name;
  city.SetAsString("Tromso");
  name.SetAsString("seen");
  // Names and values pair by position, and only records visible through the filter change: the
  // three Oslo records, ids 1, 3 and 5.
  t.UpdateAllRecords({"city", "name"}, {&city, &name});
  t.SetFiltered(false);
  std::vector<std::string> rows;
  t.First();
  while (!t.Eof()) {
    rows.push_back(t.FieldByName("city").AsString() + "/" + t.FieldByName("name").AsString());
    t.Next();
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"Tromso/seen", "Bergen/beetle", "Tromso/seen", "Bergen/cricket",
                                            "Tromso/seen"}));
  t.Close();
  t.Open();  // stored, not only shown
  ASSERT_TRUE(t.Locate("id", {Variant::FromInteger(3)}, {}));
  EXPECT_EQ(t.FieldByName("city").AsString(), "Tromso");
}

TEST(TarnexTable, TwoTablesShareOneAutomaticDatabaseComponent) {
  for (bool keep : {true, false}) {
    TTarnexSession session;
    session.SetSessionName(keep ? "TableKeeping" : "TableDropping");
    session.SetKeepConnections(keep);
    TScratchTable first("TM_SHARED_A"), second("TM_SHARED_B");
    for (TScratchTable* t : {&first, &second}) {
      // Both tables reach the session by its name, so the session opens one automatic MEMORY
      // component for them, holding two data sets.
      t->SetSessionName(session.SessionName());
      t->FieldDefs().Add("x", TFieldType::ftInteger);
      t->Open();
    }
    ASSERT_NE(first.Database(), nullptr);
    EXPECT_EQ(first.Database(), second.Database());
    TTarnexDatabase* database = first.Database();
    EXPECT_TRUE(database->Temporary());
    EXPECT_EQ(database->DataSetCount(), 2);
    EXPECT_EQ(session.DatabaseCount(), 1);
    first.Close();
    second.Close();
    EXPECT_EQ(first.Database(), nullptr);
    // As with OpenDatabase, a keeping session leaves the component connected with no data sets,
    // and otherwise it is freed. In that case the Open below gets a new component.
    if (keep) {
      ASSERT_EQ(session.FindDatabase("MEMORY"), database);
      EXPECT_TRUE(database->Connected());
      EXPECT_EQ(database->DataSetCount(), 0);
    } else {
      EXPECT_EQ(session.FindDatabase("MEMORY"), nullptr);
    }
    // Disconnecting the component closes its open data sets.
    first.Open();
    ASSERT_NE(first.Database(), nullptr);
    first.Database()->Close();
    EXPECT_FALSE(first.Active());
  }
}

TEST(TarnexTable, StringFieldsReadBackToTheirTerminatorAndNoFurther) {
  TScratchTable t("TM_TEXT");
  t.FieldDefs().Add("id", TFieldType::ftInteger);
  // With a size of 5, the buffer below holds 10 bytes. "abcde" fills the field, and its terminator
  // goes to byte 5, so reading needs Size plus one bytes.
  t.FieldDefs().Add("name", TFieldType::ftString, 5);
  t.Open();
  // Empty, short, exactly the size, longer than the size (cut), and no value at all.
  const std::vector<std::string> written = {"", "ab", "abcde", "abcdefgh"};
  // The extra pass, at i equal to the list's size, posts a record without a name, so the field
  // stays null.
  for (std::size_t i = 0; i <= written.size(); ++i) {
    t.Append();
    t.FieldByName("id").SetAsInteger(static_cast<int32_t>(i));
    if (i < written.size()) t.FieldByName("name").SetAsString(written[i]);
    t.Post();
  }
  // "abcdefgh" was cut to the field size, so it reads back as "abcde".
  const std::vector<std::string> read = {"", "ab", "abcde", "abcde"};
  TField& name = t.FieldByName("name");
  t.First();
  for (std::size_t i = 0; i <= written.size(); ++i, t.Next()) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(t.Eof());
    // Filling with 0xAA shows how many bytes a read writes: the text, one zero byte, and nothing
    // beyond.
    std::vector<uint8_t> buffer(static_cast<std::size_t>(name.Size()) + 5, 0xAA);
    if (i == written.size()) {
      EXPECT_TRUE(name.IsNull());
      EXPECT_FALSE(t.ReadField(name, buffer.data()));
      EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0xAA));  // nothing written
      EXPECT_EQ(name.AsString(), "");
      continue;
    }
    EXPECT_FALSE(name.IsNull());
    ASSERT_TRUE(t.ReadField(name, buffer.data()));
    const std::string& text = read[i];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), text.size()), text);
    EXPECT_EQ(buffer[text.size()], 0);
    for (std::size_t b = text.size() + 1; b < buffer.size(); ++b) EXPECT_EQ(buffer[b], 0xAA) << b;
    EXPECT_EQ(name.AsString(), text);
  }
}

TEST(TarnexTable, AVisibleFieldNamingNoStoredFieldRaisesOnReadAndWrite) {
  TScratchTable t("TM_BADFIELD");
  t.DefinePeople();
  t.Open();
  t.AddPerson(1, "Psocid", "Oslo");
  TField& name = t.FieldByName("name");
  // The cursor's visible "name" now names a field past the stored ones.
  t.Cursor()->VisibleFieldDefs->Items(1)->FieldNo = 7;
  const std::string message = "Invalid field number - FieldNo = 7, FieldCount = 3";
  char buffer[32] = {};
  ExpectEngineError([&] { t.ReadField(name, buffer); }, 10005, message);
  ExpectEngineError([&] { t.ReadField(name, nullptr); }, 10005, message);
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 1);  // the other fields still read
  t.Edit();
  ExpectEngineError([&] { name.SetAsString("moth"); }, 10006, message);
  ExpectEngineError([&] { name.Clear(); }, 10006, message);
  // FieldNo is set to 1 before Cancel, and the read after it gets the stored "Psocid" again.
  t.Cursor()->VisibleFieldDefs->Items(1)->FieldNo = 1;
  t.Cancel();
  EXPECT_EQ(name.AsString(), "Psocid");
}

TEST(TarnexTable, MemoFieldsWriteAndReadThroughTheirBlobStreams) {
  TScratchTable t("TM_MEMO");
  t.FieldDefs().Add("id", TFieldType::ftInteger);
  // The size 10 does not limit the memo: the 3000-character text is stored and read back whole.
  t.FieldDefs().Add("notes", TFieldType::ftMemo, 10);
  t.Open();
  const std::string longText(3000, 'n');
  for (const std::string& text : {std::string("Trap damaged"), longText}) {
    t.Append();
    t.FieldByName("id").SetAsInteger(static_cast<int32_t>(text.size()));
    t.FieldByName("notes").SetAsString(text);
    t.Post();
  }
  t.First();
  EXPECT_EQ(t.FieldByName("notes").AsString(), "Trap damaged");
  t.Next();
  EXPECT_EQ(t.FieldByName("notes").AsString(), longText);
  t.Edit();
  t.FieldByName("notes").SetAsString("changed");
  // Cancel discards a change written to the memo; only a Post, followed by a reopen, keeps it.
  t.Cancel();
  EXPECT_EQ(t.FieldByName("notes").AsString(), longText);
  t.Edit();
  t.FieldByName("notes").SetAsString("changed");
  t.Post();
  t.Close();
  t.Open();
  t.Last();
  EXPECT_EQ(t.FieldByName("notes").AsString(), "changed");
  t.Close();
  t.SetReadOnly(true);
  t.Open();
  // On a read-only table, asking for a write stream raises 10107.
  ExpectEngineError([&] { t.CreateBlobStream(t.FieldByName("notes"), TBlobStreamMode::bmWrite); }, 10107,
                    "Dataset is in read only mode");
}

TEST(TarnexTable, AFailedFieldChangeNotificationOfABlobStreamReachesTheApplicationHandler) {
  TScratchTable t("TM_MEMO_NOTIFY");
  t.FieldDefs().Add("notes", TFieldType::ftMemo, 10);
  t.Open();
  t.Append();
  TField& notes = t.FieldByName("notes");
  // The OnChange handler throws while the stream writes. The test expects the failure to reach the
  // application exception handler, with the table as sender, instead of leaving WriteBuffer.
  notes.OnChange = [](TField&) { throw std::runtime_error("display refused the change"); };
  std::vector<std::string> handled;
  const TComponent* sender = nullptr;
  TApplicationExceptionHandler previous =
      SetApplicationExceptionHandler([&](const TComponent* from, std::exception_ptr error) {
        sender = from;
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          handled.push_back(e.what());
        }
      });
  {
    std::unique_ptr<TStream> stream = t.CreateBlobStream(notes, TBlobStreamMode::bmWrite);
    stream->WriteBuffer("written", 7);
  }
  SetApplicationExceptionHandler(previous);
  EXPECT_EQ(handled, (std::vector<std::string>{"display refused the change"}));
  EXPECT_EQ(sender, &t);
  notes.OnChange = nullptr;
  EXPECT_EQ(notes.AsString(), "written");  // the value itself arrived
  t.Post();
  t.First();
  EXPECT_EQ(t.FieldByName("notes").AsString(), "written");
}

// The inspection table of the pest program: ten fields, one case-insensitive index per field.
TEST(TarnexTable, InspectionTablePattern) {
  // US settings read the filter dates as month/day/year, so '4/30/2002' can only be April 30.
  FormatSettings() = TFormatSettings::EnUS();
  TScratchTable pests("TM_PESTS");
  pests.SetMemoryTableAllocBy(1000);
  pests.FieldDefs().Clear();
  const std::vector<std::pair<std::string, int32_t>> strings = {
      {"trapnum", 10}, {"area", 30}, {"location", 30}, {"inspected", 0}, {"common", 30},
      {"latin", 30},   {"count", 8}, {"lifestage", 10}, {"ecotype", 15},  {"notes", 100}};
  for (const auto& [name, size] : strings) {
    // "inspected" is the only date field, and its size of 0 is never used.
    if (name == "inspected") pests.FieldDefs().Add(name, TFieldType::ftDate);
    else pests.FieldDefs().Add(name, TFieldType::ftString, size);
  }
  pests.IndexDefs().Clear();
  for (const auto& [name, size] : strings) pests.IndexDefs().Add(name, name, {TIndexOption::ixCaseInsensitive});
  pests.CreateTable();
  pests.Open();
  const char* commons[] = {"psocid", "Silverfish", "carpet beetle", "Moth", "ant"};
  // Controls are disabled around the thousand appends and enabled again right after.
  pests.DisableControls();
  for (int32_t i = 0; i < 1000; ++i) {
    pests.Append();
    pests.FieldByName("trapnum").SetAsString(std::to_string(1000 - i));
    // Months cycle through 1 to 12 and days through 1 to 28, so every April date falls inside the
    // filter's range of April 1 to 30.
    pests.FieldByName("inspected").SetAsDateTime(EncodeDate(2002, 1 + i % 12, 1 + i % 28));
    pests.FieldByName("common").SetAsString(commons[i % 5]);
    pests.FieldByName("count").SetAsString(std::to_string(i % 13));
    pests.Post();
  }
  pests.EnableControls();
  EXPECT_EQ(pests.RecordCount(), 1000);
  for (const char* index : {"common", "inspected", "trapnum", "count"}) {
    pests.SetIndexName(index);
    pests.First();
    std::string previous = pests.FieldByName(index).AsString();
    TDateTime previousDate = pests.FieldByName("inspected").AsDateTime();
    int32_t walked = 1;
    for (pests.Next(); !pests.Eof(); pests.Next(), ++walked) {
      const std::string value = pests.FieldByName(index).AsString();
      // Dates are compared as dates, because their string form does not sort. Trap numbers and
      // counts are strings, so "10" sorts before "9" and the check uses the case-insensitive text
      // comparison.
      if (std::string(index) == "inspected") {
        EXPECT_LE(previousDate, pests.FieldByName("inspected").AsDateTime());
        previousDate = pests.FieldByName("inspected").AsDateTime();
      } else {
        EXPECT_LE(AnsiCompareText(previous, value), 0) << index << ": " << previous << " / " << value;
      }
      previous = value;
    }
    EXPECT_EQ(walked, 1000) << index;
  }
  pests.SetFilter("(inspected >= '4/1/2002') and (inspected <= '4/30/2002')");
  pests.SetFiltered(true);
  int32_t april = 0;
  // April is i % 12 == 3, so i = 3, 15, … 999 gives 84 records.
  for (int32_t i = 0; i < 1000; ++i) april += (1 + i % 12) == 4 ? 1 : 0;
  EXPECT_EQ(pests.RecordCount(), april);
  int32_t seen = 0;
  for (pests.First(); !pests.Eof(); pests.Next(), ++seen) {
    const TDateTime date = pests.FieldByName("inspected").AsDateTime();
    EXPECT_GE(date, EncodeDate(2002, 4, 1));
    EXPECT_LE(date, EncodeDate(2002, 4, 30));
  }
  EXPECT_EQ(seen, april);
  pests.SetFiltered(false);
  // Double-quoted date literals filter the same 84 records as single-quoted ones.
  pests.SetFilter("(inspected >= \"4/1/2002\") and (inspected <=\"4/30/2002\")");
  pests.SetFiltered(true);
  EXPECT_EQ(pests.RecordCount(), april);
  pests.SetFiltered(false);
  pests.SetIndexName("common");
  ASSERT_TRUE(pests.Locate("common", {Variant::FromString("ps")},
                           {TLocateOption::loPartialKey, TLocateOption::loCaseInsensitive}));
  EXPECT_EQ(pests.FieldByName("common").AsString(), "psocid");
}

}  // namespace

TEST(TarnexTable, RestructureRefusesAReferencedTableAndKeepsAReferencingOneChecked) {
  TScratchTable parent("TM_FK_PARENT");
  parent.FieldDefs().Add("id", TFieldType::ftInteger);
  parent.IndexDefs().Add("pk_tm", "id", {TIndexOption::ixPrimary});
  parent.CreateTable();
  TScratchTable child("TM_FK_CHILD");
  child.FieldDefs().Add("id", TFieldType::ftInteger);
  child.FieldDefs().Add("pid", TFieldType::ftInteger);
  TTarnexForeignKeyDef& key = child.ForeignKeyDefs().Add();
  key.Name = "fk_tm";
  key.FieldNames = "pid";
  key.ReferenceTableName = "TM_FK_PARENT";
  child.CreateTable();
  std::string log;
  // The referenced parent cannot be restructured: the error is 11492, and nothing is written to
  // the log.
  ExpectEngineError([&] { parent.RestructureTable(log); }, 11492,
                    "Cannot restructure (ALTER) table 'TM_FK_PARENT' - table is referenced by foreign key "
                    "constraint(s)");
  EXPECT_EQ(log, "");
  // The referencing table is rebuilt with its key, still checked against the referenced table.
  EXPECT_TRUE(child.RestructureTable(log)) << log;
  child.Open();
  child.Append();
  child.FieldByName("id").SetAsInteger(1);
  child.FieldByName("pid").SetAsInteger(9);
  EXPECT_EQ(CodeOf([&] { child.Post(); }), 11420);
  child.Cancel();
  child.Close();
  // Its mirror followed the rebuilt table: dropping it frees the referenced table.
  child.DeleteTable(true);
  parent.DeleteTable();
  EXPECT_FALSE(parent.Exists());
}

namespace {

// A control that asks for the record number whenever the data set's state changes.
class TRecNoReader : public TDataLink {
public:
  std::vector<int32_t> Seen;  // the numbers read, in order
protected:
  // The reader asks for RecNo each time the editing state changes, including inside Post, while
  // the new record is still being placed.
  void EditingChanged() override { Seen.push_back(DataSet()->RecNo()); }
};

TEST(TarnexTable, APostedNewRecordStaysCurrentWhenAControlReadsTheRecordNumber) {
  TScratchTable t("TM_POST_RECNO");
  t.DefinePeople();
  t.SetIndexName("byname");
  t.Open();
  FillPeople(t);
  TDataSource source;
  source.SetDataSet(&t);
  TRecNoReader reader;
  reader.SetDataSource(&source);
  // In "byname" order, Mona goes between existing names, Aaron first and Zed last. After each
  // Post, the new record must still be current.
  for (const char* name : {"Mona", "Aaron", "Zed"}) {
    SCOPED_TRACE(name);
    t.Append();
    // The ids are 15, 16 and 17, because RecordCount grows by one with each posted record, so the
    // unique "byid" index never refuses them.
    t.FieldByName("id").SetAsInteger(static_cast<int32_t>(t.RecordCount()) + 10);
    t.FieldByName("name").SetAsString(name);
    t.Post();
    EXPECT_EQ(t.FieldByName("name").AsString(), name);
  }
  EXPECT_FALSE(reader.Seen.empty());
  reader.SetDataSource(nullptr);
}

}  // namespace
