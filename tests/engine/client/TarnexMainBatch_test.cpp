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
#include "engine/access/TarnexVariant.h"
#include "engine/client/TarnexMain.h"
#include "platform/db/TestDataSet.h"
#include "platform/rtl/DateUtils.h"

namespace {

// A table on "MEMORY" dropped again when the test ends.
class TScratchTable : public TTarnexTable {
public:
  explicit TScratchTable(const std::string& tableName) {
    SetName("scratch");
    SetTableName(tableName);
  }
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
  for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(log.substr(start, end - start));
  if (start < log.size()) lines.push_back(log.substr(start));
  return lines;
}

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
    source->AddRow({dbtest::Str("n" + std::to_string(i)), Stamp(2002, bad ? 13 : 4, static_cast<uint16_t>(i % 28 + 1))});
  }
  source->Open();
  return source;
}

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
    expected.replace(expected.find("%d"), 2, std::to_string(2 * i + 2));
    EXPECT_EQ(lines[static_cast<size_t>(i) + 1].substr(0, expected.size()), expected);
    EXPECT_GT(lines[static_cast<size_t>(i) + 1].size(), expected.size());  // the reason follows
  }
  EXPECT_EQ(source->FieldByName("name").AsString(), "n3");
  EXPECT_FALSE(target.Active());
  target.Open();
  ASSERT_EQ(target.FieldDefs().Count(), 2);
  EXPECT_EQ(target.FieldDefs()[1].DataType(), TFieldType::ftTimeStamp);
  EXPECT_EQ(Texts(target, "name"), (std::vector<std::string>{"n1", "n2", "n3", "n4"}));
  const std::vector<std::string> stamps = Texts(target, "stamp");
  EXPECT_EQ(stamps[1], "<null>");
  EXPECT_EQ(stamps[3], "<null>");
  target.First();
  EXPECT_EQ(target.FieldByName("stamp").AsDateTime(), EncodeDate(2002, 4, 2));
}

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
  struct TCase {
    double AbortAt;
    size_t Copied;
    const char* Log;
  };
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
    target.Open();
    EXPECT_EQ(static_cast<size_t>(target.RecordCount()), c.Copied) << c.AbortAt;
    target.Close();
    target.DeleteTable();
  }
  // Without an abort the progress runs from 0 to 100 once per percent gained.
  auto source = StampSource(4);
  TScratchTable target("TB_PROGRESS");
  std::vector<double> reported;
  target.OnProgress = [&](TComponent&, double percent, TTarnexTableOperation, bool&) { reported.push_back(percent); };
  std::string log;
  EXPECT_TRUE(target.ImportTable(*source, log));
  EXPECT_EQ(reported, (std::vector<double>{0, 25, 50, 75, 100, 100}));
}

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
  EXPECT_EQ(DatabaseErrorTextOf([&] { table.Open(); table.RestructureTable(log); }),
            "scratch: Cannot perform this operation on an open dataset");
}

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

TEST(TarnexClientDefinitions, AdvancedFieldAndForeignKeyDefinitions) {
  TTarnexAdvFieldDefs defs;
  TTarnexAdvFieldDef& counter = defs.Add("Counter", TTarnexFieldType::AutoInc);
  EXPECT_EQ(counter.DataType, TTarnexDataType::Integer);
  EXPECT_EQ(counter.AutoincIncrement, 1);
  EXPECT_EQ(counter.AutoincMinValue, -1);
  EXPECT_EQ(counter.AutoincMaxValue, 2147483647);
  EXPECT_TRUE(counter.DefaultValue->IsNull());
  EXPECT_EQ(defs.Find("COUNTER"), &counter);
  ExpectEngineError([&] { defs.Delete("missing"); }, 30349, "Field 'missing' not found");
  TTarnexAdvFieldDefs copy;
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
  move.SetSource(source.get());
  move.SetDestination(destination.get());
  source.reset();
  EXPECT_EQ(move.Source(), nullptr);
  EXPECT_EQ(move.Destination(), destination.get());
  destination.reset();
  EXPECT_EQ(move.Destination(), nullptr);
}

}  // namespace
