// Importing and restructuring tables through the batch copy, its log, progress and abort; the
// advanced field and foreign key definitions; the batch-move component's settings.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TarnexTestSupport.h"
#include "engine/access/TarnexLocalEngine.h"
#include "engine/access/TarnexVariant.h"
#include "engine/client/TarnexMain.h"
#include "platform/db/TestDataSet.h"
#include "platform/rtl/DateUtils.h"

namespace {

// A table on "MEMORY" dropped again when the test ends.
class TScratchTable : public TTarnexTable {
public:
  // The component name "scratch" is the prefix the engine puts on its error texts, as the expected
  // message at the end of the first restructure test shows.
  explicit TScratchTable(const std::string& tableName) {
    SetName("scratch");
    SetTableName(tableName);
  }
  // The table is closed before it is dropped, and every exception is swallowed, because an
  // exception escaping a destructor during stack unwinding would terminate the test run.
  ~TScratchTable() override {
    try {
      Close();
      if (Exists()) DeleteTable();
    } catch (...) {
    }
  }
};

// The EDatabaseError message `f` raises; empty when it raises none.
std::string DatabaseErrorTextOf(const std::function<void()>& f) {
  // Only EDatabaseError is caught, so any other exception `f` throws still reaches the test and
  // fails it.
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "";
}

// The text of `fieldName` in every record ("<null>" for null), walked from the first.
std::vector<std::string> Texts(TDataSet& dataSet, const std::string& fieldName) {
  std::vector<std::string> texts;
  // The walk leaves the data set at Eof, so a caller that reads a field afterwards must position
  // the cursor again first.
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    TField& field = dataSet.FieldByName(fieldName);
    texts.push_back(field.IsNull() ? "<null>" : field.AsString());
  }
  return texts;
}

// The lines of a log (each ended by "\r\n").
std::vector<std::string> Lines(const std::string& log) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A trailing "\r\n" adds no empty last line because `start` then equals the size: "a\r\nb" gives
  // {"a", "b"} and "a\r\n" gives {"a"}; an empty log gives no lines.
  for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(log.substr(start, end - start));
  if (start < log.size()) lines.push_back(log.substr(start));
  return lines;
}

// Only year, month and day are set, and the cell value is the raw bytes of the TSQLTimeStamp
// struct.
dbtest::TValue Stamp(uint16_t year, uint16_t month, uint16_t day) {
  TSQLTimeStamp stamp;
  stamp.Year = static_cast<int16_t>(year);
  stamp.Month = month;
  stamp.Day = day;
  std::string bytes(sizeof stamp, '\0');
  std::memcpy(bytes.data(), &stamp, sizeof stamp);
  return bytes;
}

// A platform data set of `count` rows: name "n<i>" and a time stamp.
std::unique_ptr<dbtest::TTestDataSet> StampSource(int32_t count, const std::vector<int32_t>& badRows = {}) {
  auto source = std::make_unique<dbtest::TTestDataSet>("source");
  source->Columns = {{"name", TFieldType::ftString, 10}, {"stamp", TFieldType::ftTimeStamp}};
  for (int32_t i = 1; i <= count; ++i) {
    const bool bad = std::find(badRows.begin(), badRows.end(), i) != badRows.end();
    // A bad row gets month 13, which no date can have, so its stamp cannot be converted. Day is i
    // % 28 + 1, so row 1 falls on the 2nd.
    source->AddRow({dbtest::Str("n" + std::to_string(i)), Stamp(2002, bad ? 13 : 4, static_cast<uint16_t>(i % 28 + 1))});
  }
  source->Open();
  return source;
}

// Rows 2 and 4 carry the impossible month. Every record is still copied with a null stamp, yet
// ImportTable reports false. The log is appended to, not replaced, and the source's position is
// restored afterwards.
TEST(TarnexImportTable, LogsEachFieldThatCannotBeConvertedAndCopiesTheRest) {
  auto source = StampSource(4, {2, 4});
  source->First();
  source->Next();
  source->Next();  // the copy comes back here
  TScratchTable target("TB_IMPORTED");
  std::string log = "kept\r\n";
  EXPECT_FALSE(target.ImportTable(*source, log));
  const std::vector<std::string> lines = Lines(log);
  ASSERT_EQ(lines.size(), 3u) << log;
  EXPECT_EQ(lines[0], "kept");
  const std::string prefix = "Error copying table. Record #%d, field 'stamp' was copied with Null value due to error: ";
  for (int32_t i = 0; i < 2; ++i) {
    std::string expected = prefix;
    // The placeholder becomes the record number: i = 0 gives 2 and i = 1 gives 4, the two bad
    // rows.
    expected.replace(expected.find("%d"), 2, std::to_string(2 * i + 2));
    EXPECT_EQ(lines[static_cast<size_t>(i) + 1].substr(0, expected.size()), expected);
    EXPECT_GT(lines[static_cast<size_t>(i) + 1].size(), expected.size());  // the reason follows
  }
  EXPECT_EQ(source->FieldByName("name").AsString(), "n3");
  // The import leaves the target closed, so it is opened before its definitions are read.
  EXPECT_FALSE(target.Active());
  target.Open();
  ASSERT_EQ(target.FieldDefs().Count(), 2);
  EXPECT_EQ(target.FieldDefs()[1].DataType(), TFieldType::ftTimeStamp);
  EXPECT_EQ(Texts(target, "name"), (std::vector<std::string>{"n1", "n2", "n3", "n4"}));
  const std::vector<std::string> stamps = Texts(target, "stamp");
  EXPECT_EQ(stamps[1], "<null>");
  EXPECT_EQ(stamps[3], "<null>");
  target.First();
  // Record 1 has day 1 % 28 + 1 = 2 and the good month 4.
  EXPECT_EQ(target.FieldByName("stamp").AsDateTime(), EncodeDate(2002, 4, 2));
}

// When one engine table is copied from another, engine-only types such as ShortInt, Single and
// Char are kept, which a platform data set could not carry.
TEST(TarnexImportTable, CopiesAnEngineTableWithItsOwnTypes) {
  TScratchTable source("TB_SOURCE");
  TTarnexAdvFieldDefs& adv = source.AdvFieldDefs();
  adv.Add("small", TTarnexFieldType::ShortInt);
  adv.Add("ratio", TTarnexFieldType::Single);
  adv.Add("label", TTarnexFieldType::Char, 6);
  source.Open();
  const float ratios[] = {0.1f, 2.5f};
  for (int32_t i = 0; i < 2; ++i) {
    source.Append();
    source.FieldByName("small").SetAsInteger(-5 * (i + 1));
    source.FieldByName("ratio").SetAsFloat(ratios[i]);
    source.FieldByName("label").SetAsString("row" + std::to_string(i));
    source.Post();
  }
  EXPECT_DOUBLE_EQ(source.FieldByName("ratio").AsFloat(), 2.5);
  source.First();
  EXPECT_DOUBLE_EQ(source.FieldByName("ratio").AsFloat(), 0.1);  // through the shortest text

  TScratchTable target("TB_TARGET");
  std::string log;
  // A clean copy returns true and writes nothing to the log.
  ASSERT_TRUE(target.ImportTable(source, log)) << log;
  EXPECT_TRUE(log.empty());
  target.Open();
  TTarnexAdvFieldDefs copied;
  target.GetAdvFieldDefs(copied);
  ASSERT_EQ(copied.Count(), 3);
  EXPECT_EQ(copied.Items(0).FieldType, TTarnexFieldType::ShortInt);
  EXPECT_EQ(copied.Items(1).FieldType, TTarnexFieldType::Single);
  EXPECT_EQ(copied.Items(2).FieldType, TTarnexFieldType::Char);
  EXPECT_EQ(Texts(target, "small"), (std::vector<std::string>{"-5", "-10"}));
  EXPECT_EQ(Texts(target, "label"), (std::vector<std::string>{"row0", "row1"}));
  target.First();
  EXPECT_DOUBLE_EQ(target.FieldByName("ratio").AsFloat(), 0.1);
}

TEST(TarnexImportTable, AProgressHandlerAbortsTheCopy) {
  // AbortAt is the percent at which the handler sets abort. Copied is the record count expected in
  // the target afterwards, and Log is the exact log text expected.
  struct TCase {
    double AbortAt;
    size_t Copied;
    const char* Log;
  };
  // With 10 rows each record adds 10 percent, so an abort at 50 keeps 5 records. An abort at 0
  // fires on the very first report, before any record. Only in the later abort does the message
  // follow a line break.
  for (const TCase& c : {TCase{50, 5, "\r\nOperation aborted"}, TCase{0, 0, "Operation aborted"}}) {
    auto source = StampSource(10);
    TScratchTable target("TB_ABORTED");
    std::vector<double> reported;
    target.OnProgress = [&](TComponent& sender, double percent, TTarnexTableOperation operation, bool& abort) {
      EXPECT_EQ(&sender, &target);
      EXPECT_EQ(operation, TTarnexTableOperation::tbopImport);
      reported.push_back(percent);
      if (percent >= c.AbortAt) abort = true;
    };
    std::string log;
    EXPECT_FALSE(target.ImportTable(*source, log));
    EXPECT_EQ(log, c.Log);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.front(), 0);
    // Even an abort at 0 leaves an empty target table that can be opened, so the table is created
    // before the first record is copied.
    target.Open();
    EXPECT_EQ(static_cast<size_t>(target.RecordCount()), c.Copied) << c.AbortAt;
    target.Close();
    // The table is dropped here so that the next case, which reuses the name "TB_ABORTED", starts
    // from nothing.
    target.DeleteTable();
  }
  // Without an abort the progress runs from 0 to 100 once per percent gained.
  auto source = StampSource(4);
  TScratchTable target("TB_PROGRESS");
  std::vector<double> reported;
  target.OnProgress = [&](TComponent&, double percent, TTarnexTableOperation, bool&) { reported.push_back(percent); };
  std::string log;
  EXPECT_TRUE(target.ImportTable(*source, log));
  // With 4 rows each record adds 25 percent. The final 100 is reported twice: once after the last
  // record and once when the copy ends.
  EXPECT_EQ(reported, (std::vector<double>{0, 25, 50, 75, 100, 100}));
}

// Target definitions are matched to the old fields by name, so their order (name, id, added)
// becomes the new field order. Id widens to LargeInt, and the new field "added" stays null in
// every kept record.
TEST(TarnexRestructureTable, RebuildsTheTableInItsTargetShapeKeepingTheRecords) {
  TScratchTable table("TB_RESTRUCTURED");
  table.FieldDefs().Add("id", TFieldType::ftInteger);
  table.FieldDefs().Add("name", TFieldType::ftString, 20);
  table.Open();
  for (int32_t id = 1; id <= 3; ++id) {
    table.Append();
    table.FieldByName("id").SetAsInteger(id);
    table.FieldByName("name").SetAsString("name" + std::to_string(id));
    table.Post();
  }
  table.Close();
  std::vector<TTarnexTableOperation> operations;
  table.OnProgress = [&](TComponent&, double, TTarnexTableOperation operation, bool&) { operations.push_back(operation); };
  // A Varchar of 5 holds "name1" to "name3" exactly, so no value is cut.
  table.RestructureAdvFieldDefs().Add("name", TTarnexFieldType::Varchar, 5);
  table.RestructureAdvFieldDefs().Add("id", TTarnexFieldType::LargeInt);
  table.RestructureAdvFieldDefs().Add("added", TTarnexFieldType::Integer);
  table.RestructureIndexDefs().Add("byid", "id", {TIndexOption::ixDescending});
  std::string log;
  ASSERT_TRUE(table.RestructureTable(log)) << log;
  EXPECT_TRUE(log.empty());
  ASSERT_FALSE(operations.empty());
  EXPECT_EQ(operations.front(), TTarnexTableOperation::tbopRestructure);
  table.SetIndexName("byid");
  table.Open();
  ASSERT_EQ(table.FieldCount(), 3);
  EXPECT_EQ(table.FieldDefs()[0].Name(), "name");
  EXPECT_EQ(table.FieldDefs()[1].DataType(), TFieldType::ftLargeint);
  EXPECT_EQ(Texts(table, "id"), (std::vector<std::string>{"3", "2", "1"}));
  EXPECT_EQ(Texts(table, "name"), (std::vector<std::string>{"name3", "name2", "name1"}));
  EXPECT_EQ(Texts(table, "added"), (std::vector<std::string>{"<null>", "<null>", "<null>"}));
  table.Close();
  // The table is opened inside the lambda so that RestructureTable meets an active data set and
  // raises instead of running.
  EXPECT_EQ(DatabaseErrorTextOf([&] { table.Open(); table.RestructureTable(log); }),
            "scratch: Cannot perform this operation on an open dataset");
}

// An index on a field that does not exist makes the new table fail to be created. The log then
// holds that one error line, and the old table and its record 7 are kept.
TEST(TarnexRestructureTable, AFailedCreationLogsAndKeepsTheTable) {
  TScratchTable table("TB_KEPT");
  table.FieldDefs().Add("id", TFieldType::ftInteger);
  table.Open();
  table.Append();
  table.FieldByName("id").SetAsInteger(7);
  table.Post();
  table.Close();
  table.RestructureAdvFieldDefs().Add("id", TTarnexFieldType::Integer);
  table.RestructureIndexDefs().Add("bad", "nosuchfield", {});
  std::string log;
  EXPECT_FALSE(table.RestructureTable(log));
  const std::string prefix = "Error restructuring table. Cannot create table due to error: ";
  EXPECT_EQ(log.substr(0, prefix.size()), prefix);
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  table.Open();
  EXPECT_EQ(Texts(table, "id"), (std::vector<std::string>{"7"}));
}

// Appends a record of id, group and name to an open table.
void AddMember(TTarnexTable& table, int32_t id, int32_t group, const std::string& name) {
  table.Append();
  table.FieldByName("id").SetAsInteger(id);
  table.FieldByName("grp").SetAsInteger(group);
  table.FieldByName("name").SetAsString(name);
  table.Post();
}

// The number of records of the table named tableName, read through a component of its own.
int32_t RecordsOf(const std::string& tableName) {
  // A separate component counts the whole table, free of any filter, range or master link the
  // tested component carries.
  TTarnexTable reader;
  reader.SetTableName(tableName);
  reader.Open();
  return reader.RecordCount();
}

// The master table holds one record with grp 1, so the master link, like the filter and the range,
// shows ids 1 and 2.
TEST(TarnexRestructureTable, CopiesEveryRecordWhateverTheComponentShowsAndKeepsItsView) {
  // Six records, ids 1..6; ids 1 and 2 are in group 1. Each case narrows what the component
  // shows to those two, then restructures it closed.
  TScratchTable master("TB_MASTER");
  master.FieldDefs().Add("grp", TFieldType::ftInteger);
  master.Open();
  master.Append();
  master.FieldByName("grp").SetAsInteger(1);
  master.Post();
  TDataSource masterSource;
  masterSource.SetDataSet(&master);
  struct TCase {
    const char* Name;
    std::function<void(TTarnexTable&)> Narrow;
    // The filter and the master link still apply after reopening, so they show 2 records; the
    // range is gone, so all 6 show.
    int32_t ShownAfterReopening;  // a range ends with the Close before the restructure
  };
  const TCase cases[] = {
      {"filter",
       [](TTarnexTable& t) {
         t.SetFilter("id <= 2");
         t.SetFiltered(true);
         t.Open();
       },
       2},
      {"range",
       [](TTarnexTable& t) {
         t.SetIndexName("byid");
         t.Open();
         t.SetRange({Variant::FromInteger(1)}, {Variant::FromInteger(2)});
       },
       6},
      {"master link",
       [&](TTarnexTable& t) {
         t.SetIndexName("bygroup");
         t.SetMasterFields("grp");
         t.SetMasterSource(&masterSource);
         t.Open();
       },
       2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratchTable table("TB_NARROWED");
    table.FieldDefs().Add("id", TFieldType::ftInteger);
    table.FieldDefs().Add("grp", TFieldType::ftInteger);
    table.FieldDefs().Add("name", TFieldType::ftString, 10);
    table.IndexDefs().Add("byid", "id", {TIndexOption::ixUnique});
    table.IndexDefs().Add("bygroup", "grp", {});
    table.Open();
    for (int32_t id = 1; id <= 6; ++id) AddMember(table, id, id <= 2 ? 1 : 2, "m" + std::to_string(id));
    table.Close();
    c.Narrow(table);
    ASSERT_EQ(table.RecordCount(), 2);
    table.Close();
    // These view settings are saved here so they can be compared after the restructure, which must
    // put each one back.
    const std::string filter = table.Filter(), indexName = table.IndexName(), masterFields = table.MasterFields();
    const bool filtered = table.Filtered();
    TDataSource* const linkedTo = table.MasterSource();

    // The handler checks that the sender is this component, the one whose RestructureTable was
    // called.
    std::vector<double> reported;  // by this component, as it is the one called
    table.OnProgress = [&](TComponent& sender, double percent, TTarnexTableOperation, bool&) {
      EXPECT_EQ(&sender, &table);
      reported.push_back(percent);
    };
    std::string log;
    // No target definitions are given, so the table is rebuilt in its own shape.
    EXPECT_TRUE(table.RestructureTable(log)) << log;
    EXPECT_EQ(log, "");
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 100);
    // All 6 records are copied, not only the 2 the narrowed component showed.
    EXPECT_EQ(RecordsOf("TB_NARROWED"), 6);
    EXPECT_EQ(table.Filter(), filter);
    EXPECT_EQ(table.Filtered(), filtered);
    EXPECT_EQ(table.IndexName(), indexName);
    EXPECT_EQ(table.MasterFields(), masterFields);
    EXPECT_EQ(table.MasterSource(), linkedTo);
    table.Open();
    EXPECT_EQ(table.RecordCount(), c.ShownAfterReopening);
  }
}

TEST(TarnexRestructureTable, WithoutTargetDefinitionsEveryFieldSettingAndConstraintSurvives) {
  TScratchTable table("TB_SETTINGS");
  TTarnexAdvFieldDefs& adv = table.AdvFieldDefs();
  // With initial value 100 and increment 5, the records a, b and c get ids 105, 110 and 115.
  TTarnexAdvFieldDef& id = adv.Add("id", TTarnexFieldType::AutoInc);
  id.AutoincInitialValue = 100;
  id.AutoincIncrement = 5;
  id.AutoincMinValue = 50;
  id.AutoincMaxValue = 1000;
  id.AutoincCycled = true;
  adv.Add("name", TTarnexFieldType::Varchar, 10, true);
  TTarnexAdvFieldDef& qty = adv.Add("qty", TTarnexFieldType::Integer);
  qty.DefaultValue->SetAsInteger(7);
  qty.MinValue->SetAsInteger(0);
  qty.MaxValue->SetAsInteger(10);
  TTarnexAdvFieldDef& notes = adv.Add("notes", TTarnexFieldType::Memo);
  notes.BlobCompressionAlgorithm = 1;
  notes.BlobCompressionMode = 5;
  notes.BlobBlockSize = 4096;
  table.IndexDefs().Add("byname", "name", {TIndexOption::ixUnique});
  table.Open();
  for (const char* name : {"a", "b", "c"}) {
    table.Append();
    table.FieldByName("name").SetAsString(name);
    table.Post();
  }
  table.Last();
  // Last is record c here, because no index is set and records stay in the order they were
  // appended.
  table.Delete();  // the sequence stays at 115 with 110 the highest id left
  table.Close();

  std::string log;
  // No target definitions are given, so the autoinc settings, blob settings, required flag,
  // default, bounds and unique index must all come through the rebuild.
  ASSERT_TRUE(table.RestructureTable(log)) << log;
  table.Open();
  const TTarnexFieldDefs& fields = *table.Cursor()->FieldDefs;
  ASSERT_EQ(fields.Count(), 4);
  const TTarnexFieldDef& idField = *fields.FindByName("id");
  EXPECT_EQ(idField.FieldType, TTarnexFieldType::AutoInc);
  EXPECT_EQ(idField.AutoincInitialValue, 100);
  EXPECT_EQ(idField.AutoincIncrement, 5);
  EXPECT_EQ(idField.AutoincMinValue, 50);
  EXPECT_EQ(idField.AutoincMaxValue, 1000);
  EXPECT_TRUE(idField.AutoincCycled);
  const TTarnexFieldDef& notesField = *fields.FindByName("notes");
  EXPECT_EQ(notesField.BlobCompressionAlgorithm, 1);
  EXPECT_EQ(notesField.BlobCompressionMode, 5);
  EXPECT_EQ(notesField.BlobBlockSize, 4096);
  EXPECT_EQ(Texts(table, "id"), (std::vector<std::string>{"105", "110"}));

  // The sequence goes on where it stood; the default fills a new record.
  table.Append();
  table.FieldByName("name").SetAsString("d");
  table.Post();
  // The sequence stood at 115, so the new id is 115 + 5 = 120, not 110 + 5 from the highest id
  // left.
  EXPECT_EQ(table.FieldByName("id").AsInteger(), 120);
  EXPECT_EQ(table.FieldByName("qty").AsInteger(), 7);
  // Required, the check bounds and the unique key still refuse.
  const auto refused = [&](const std::function<void()>& fill) {
    // Cancel drops the record left pending when Post refuses it, so the next attempt starts from a
    // fresh append.
    table.Append();
    fill();
    bool raised = false;
    try {
      table.Post();
    } catch (const std::exception&) {
      raised = true;
    }
    table.Cancel();
    return raised;
  };
  // An empty record is refused because name is required.
  EXPECT_TRUE(refused([] {}));
  // A qty of 11 is above the MaxValue of 10.
  EXPECT_TRUE(refused([&] {
    table.FieldByName("name").SetAsString("e");
    table.FieldByName("qty").SetAsInteger(11);
  }));
  // The name "a" is already taken under the unique index byname.
  EXPECT_TRUE(refused([&] { table.FieldByName("name").SetAsString("a"); }));
  EXPECT_FALSE(refused([&] { table.FieldByName("name").SetAsString("e"); }));
  // The four records are 105, 110, the new d with id 120, and e.
  EXPECT_EQ(table.RecordCount(), 4);
}

// Restructuring the child without target definitions must carry the foreign key over, with its
// name, referenced table, column and cascade action.
TEST(TarnexRestructureTable, WithoutTargetDefinitionsTheForeignKeysStay) {
  TScratchTable parent("TB_PARENT");
  parent.FieldDefs().Add("id", TFieldType::ftInteger, 0, true);
  parent.IndexDefs().Add("pk", "id", {TIndexOption::ixPrimary});
  parent.CreateTable();
  TScratchTable child("TB_CHILD");
  child.FieldDefs().Add("id", TFieldType::ftInteger);
  child.FieldDefs().Add("parent", TFieldType::ftInteger);
  TTarnexForeignKeyDef& key = child.ForeignKeyDefs().Add();
  key.Name = "fk_parent";
  key.FieldNames = "parent";
  key.ReferenceTableName = "TB_PARENT";
  key.DeleteAction = TTarnexReferentialAction::Cascade;
  child.CreateTable();
  std::string log;
  ASSERT_TRUE(child.RestructureTable(log)) << log;
  child.Open();
  const TTarnexConstraintDefs& constraints = *child.Cursor()->ConstraintDefs;
  const auto* kept = dynamic_cast<const TTarnexConstraintDefForeignKey*>(constraints.FindByName("fk_parent"));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->Table.Name, "TB_PARENT");
  ASSERT_EQ(kept->Columns.size(), 1u);
  EXPECT_EQ(kept->Columns[0].Name, "parent");
  EXPECT_EQ(kept->DeleteAction, TTarnexReferentialAction::Cascade);
  child.Close();
  child.DeleteTable(true);  // a table with foreign keys goes only by a cascading drop
}

TEST(TarnexRestructureTable, KeepsBlobsAndNullsAsTheyWere) {
  TScratchTable table("TB_BLOBS");
  TTarnexAdvFieldDefs& adv = table.AdvFieldDefs();
  adv.Add("id", TTarnexFieldType::Integer);
  adv.Add("notes", TTarnexFieldType::Memo);
  adv.Add("image", TTarnexFieldType::BLOB);
  adv.Add("qty", TTarnexFieldType::Integer).DefaultValue->SetAsInteger(7);
  table.Open();
  // The explicit length keeps the embedded zero bytes. Built from the literal alone, the string
  // would end at the first "\x00" and be empty.
  const std::string bytes("\x00\x01\xff\x00zz", 6);
  const std::string longText(70000, 'x');
  struct TRow {
    const char* Notes;  // nullptr: null
    bool Image;
    bool QtyNull;
  };
  const TRow rows[] = {{"first", true, false}, {nullptr, false, true}, {"", true, true}, {nullptr, true, false}};
  int32_t id = 0;
  for (const TRow& row : rows) {
    table.Append();
    table.FieldByName("id").SetAsInteger(++id);
    if (row.Notes != nullptr) table.FieldByName("notes").SetAsString(id == 3 ? longText : row.Notes);
    if (row.Image) table.FieldByName("image").SetAsString(bytes);
    if (row.QtyNull) table.FieldByName("qty").Clear();
    table.Post();
  }
  table.Close();
  // Every value of the three columns, a long one by its length and hash.
  const auto snapshot = [&] {
    table.Open();
    std::vector<std::string> all;
    // The snapshot lists the 4 notes, then the 4 images, then the 4 qty values. Any text longer
    // than 64 characters becomes its length, "#", and its hash.
    for (const char* column : {"notes", "image", "qty"})
      for (const std::string& text : Texts(table, column))
        all.push_back(text.size() <= 64 ? text
                                        : std::to_string(text.size()) + "#" +
                                              std::to_string(std::hash<std::string>{}(text)));
    table.Close();
    return all;
  };
  const std::vector<std::string> before = snapshot();
  ASSERT_EQ(before[4 + 1], "<null>");  // no image in the second record
  ASSERT_EQ(before[8 + 1], "<null>");  // qty cleared despite its default
  // Index 2 is the third record's notes, the long text, so it must begin with "70000#".
  ASSERT_EQ(before[2].rfind(std::to_string(longText.size()) + "#", 0), 0u);
  std::string log;
  ASSERT_TRUE(table.RestructureTable(log)) << log;
  EXPECT_EQ(snapshot(), before);
}

// Restructuring a table with no records keeps its fields, the string size of 8, and the index
// byname, which can be used as soon as the table opens.
TEST(TarnexRestructureTable, AnEmptyTableStaysEmptyWithItsFieldsAndIndexes) {
  TScratchTable table("TB_EMPTY");
  table.FieldDefs().Add("id", TFieldType::ftInteger);
  table.FieldDefs().Add("name", TFieldType::ftString, 8);
  table.IndexDefs().Add("byname", "name", {});
  table.CreateTable();
  std::string log;
  ASSERT_TRUE(table.RestructureTable(log)) << log;
  table.SetIndexName("byname");
  table.Open();
  EXPECT_EQ(table.RecordCount(), 0);
  ASSERT_EQ(table.FieldCount(), 2);
  EXPECT_EQ(table.FieldDefs()[1].Size(), 8);
}

TEST(TarnexRestructureTable, ARecordThatCannotBeCopiedLeavesTheWholeOriginal) {
  TScratchTable table("TB_WHOLE");
  table.FieldDefs().Add("id", TFieldType::ftInteger);
  table.FieldDefs().Add("name", TFieldType::ftString, 8);
  table.Open();
  for (int32_t id = 1; id <= 3; ++id) {
    table.Append();
    table.FieldByName("id").SetAsInteger(id);
    // Record 2 gets no name, so it cannot go into a target where name is required.
    if (id != 2) table.FieldByName("name").SetAsString("n" + std::to_string(id));
    table.Post();
  }
  table.Close();
  // The filter shows only id 1, but the restructure copies every record, so record 2 still makes
  // it fail.
  table.SetFilter("id = 1");
  table.SetFiltered(true);
  table.RestructureAdvFieldDefs().Add("id", TTarnexFieldType::Integer);
  table.RestructureAdvFieldDefs().Add("name", TTarnexFieldType::Varchar, 8, true);
  std::string log;
  EXPECT_FALSE(table.RestructureTable(log));
  EXPECT_EQ(Lines(log).size(), 1u) << log;
  // A single refused record fails the whole restructure, and the log holds one line naming record
  // 2.
  EXPECT_EQ(log.rfind("Error copying table. Record #2 was not imported due to error: ", 0), 0u) << log;
  table.SetFiltered(false);
  table.Open();
  EXPECT_EQ(Texts(table, "name"), (std::vector<std::string>{"n1", "<null>", "n3"}));
  // The field is still ftString, not the Varchar asked for, which shows the original table was
  // kept whole.
  EXPECT_EQ(table.FieldDefs()[1].DataType(), TFieldType::ftString);
}

// The tables of the "MEMORY" database.
std::vector<std::string> MemoryTableNames() {
  // The database is opened through the default session and closed again. The names are sorted so
  // that two lists can be compared directly.
  TTarnexDatabase& database = Sessions().DefaultSession()->OpenDatabase("MEMORY");
  std::vector<std::string> names;
  database.Handle()->GetTableNames(names);
  Sessions().DefaultSession()->CloseDatabase(database);
  std::sort(names.begin(), names.end());
  return names;
}

// The holder keeps TB_HELD open, so the original cannot be deleted. The restructure must then
// leave the data unchanged and leave no extra table in the database.
TEST(TarnexRestructureTable, ATableOpenElsewhereStaysWholeAndNoWorkTableIsLeft) {
  TScratchTable table("TB_HELD");
  table.FieldDefs().Add("id", TFieldType::ftInteger);
  table.Open();
  for (int32_t id = 1; id <= 3; ++id) {
    table.Append();
    table.FieldByName("id").SetAsInteger(id);
    table.Post();
  }
  table.Close();
  const std::vector<std::string> tablesBefore = MemoryTableNames();
  TTarnexTable holder;
  holder.SetTableName("TB_HELD");
  holder.Open();
  table.RestructureAdvFieldDefs().Add("id", TTarnexFieldType::LargeInt);
  std::string log;
  EXPECT_FALSE(table.RestructureTable(log));
  const std::string prefix = "Error restructuring table. Cannot delete table due to error: ";
  EXPECT_EQ(log.rfind(prefix, 0), 0u) << log;
  EXPECT_EQ(Lines(log).size(), 1u) << log;
  EXPECT_EQ(MemoryTableNames(), tablesBefore);
  holder.Close();
  table.Open();
  EXPECT_EQ(Texts(table, "id"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(table.FieldDefs()[0].DataType(), TFieldType::ftInteger);
}

TEST(TarnexClientDefinitions, AdvancedFieldAndForeignKeyDefinitions) {
  TTarnexAdvFieldDefs defs;
  TTarnexAdvFieldDef& counter = defs.Add("Counter", TTarnexFieldType::AutoInc);
  // A new AutoInc definition gets these defaults: Integer data, increment 1, minimum -1, maximum
  // 2147483647, and a null default.
  EXPECT_EQ(counter.DataType, TTarnexDataType::Integer);
  EXPECT_EQ(counter.AutoincIncrement, 1);
  EXPECT_EQ(counter.AutoincMinValue, -1);
  EXPECT_EQ(counter.AutoincMaxValue, 2147483647);
  EXPECT_TRUE(counter.DefaultValue->IsNull());
  EXPECT_EQ(defs.Find("COUNTER"), &counter);
  ExpectEngineError([&] { defs.Delete("missing"); }, 30349, "Field 'missing' not found");
  TTarnexAdvFieldDefs copy;
  // Assign copies the definitions, so deleting from `defs` afterwards leaves `copy` with its one
  // AutoInc entry.
  copy.Assign(defs);
  defs.Delete("counter");
  EXPECT_EQ(defs.Count(), 0);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.Items(0).FieldType, TTarnexFieldType::AutoInc);

  TScratchTable table("TB_FOREIGN");
  table.FieldDefs().Add("owner", TFieldType::ftInteger);
  TTarnexForeignKeyDef& key = table.ForeignKeyDefs().Add();
  key.Name = "FK_OWNER";
  key.ReferenceTableName = "owners";
  // A foreign key with no FieldNames makes CreateTable fail with engine error 11418. No table is
  // left behind afterwards.
  ExpectEngineError([&] { table.CreateTable(); }, 11418,
                    "Error - no columns specified in foreign key definition, key name = FK_OWNER, reference table "
                    "name = owners");
  EXPECT_FALSE(table.Exists());
  EXPECT_EQ(table.Database(), nullptr);  // the private cursor's reference went with it
}

TEST(TarnexBatchMove, HoldsItsSettingsAndForgetsDestroyedDataSets) {
  TTarnexBatchMove move;
  EXPECT_TRUE(move.AbortOnKeyViol);
  EXPECT_TRUE(move.AbortOnProblem);
  EXPECT_EQ(move.Mode, TTarnexBatchMode::batAppend);
  EXPECT_EQ(move.RecordCount, 0);
  auto source = std::make_unique<TTarnexTable>();
  auto destination = std::make_unique<TTarnexTable>();
  // The move is told when a linked data set is destroyed. Resetting the source clears only Source,
  // and Destination stays until its own table is destroyed.
  move.SetSource(source.get());
  move.SetDestination(destination.get());
  source.reset();
  EXPECT_EQ(move.Source(), nullptr);
  EXPECT_EQ(move.Destination(), destination.get());
  destination.reset();
  EXPECT_EQ(move.Destination(), nullptr);
}

}  // namespace
