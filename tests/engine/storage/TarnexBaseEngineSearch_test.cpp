// The table's search planner through filtered views of the local cursor: how it serves filters,
// ranges, Locate and FindKey, record counts and numbers, how a view follows the cursor's own
// changes, and how it merges the key conditions of one index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "engine/access/TarnexBTree.h"
#include "engine/storage/TarnexBaseEngine.h"
#include "engine/storage/TarnexBaseEngineSearch.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateUtils.h"
#include "tests/engine/access/TarnexLocalCursorTestSupport.h"

namespace {

// People 1..n named "n<id>" in reverse (so name order is not id order), count = id % 10.
struct TSearchTable : TMemoryTable {
  explicit TSearchTable(const std::string& name, int32_t n) : TMemoryTable(name) {
    OpenPeople();
    for (int32_t id = 1; id <= n; ++id) Insert(id, "n" + std::to_string(100000 - id), id % 10);
  }
  TTarnexTableData& Table() { return *Cursor->TableData; }
  const TTarnexSearchStatistics& Last() { return Table().LastSearch(); }
  TTarnexObjectID IndexID(const char* name) { return Cursor->IndexDefs->FindByName(name)->ObjectID; }
  void Filter(const std::string& text) {
    Cursor->SetFilter(text, false, false);
    Cursor->SetBOF();
  }
  int64_t Count() { return Cursor->GetRecordCount(); }
  // A record buffer holding id, as a key of byid.
  uint8_t* IdKey(std::vector<uint8_t>& buffer, int32_t id) {
    buffer.assign(static_cast<size_t>(Cursor->RecordBufferSize), 0);
    Cursor->InitRecordBuffer(buffer.data(), true);
    TTarnexVariant value;
    value.SetAsInteger(id);
    Cursor->SetFieldValue(value, 0, buffer.data(), false);
    return buffer.data();
  }
};

TEST(TarnexTableSearch, EqualityWithTheSameRangeReducesToOneCondition) {
  TSearchTable t("SR_REDUCE", 50);
  t.Cursor->SetIndexName("byid");
  std::vector<uint8_t> low, high;
  t.Cursor->SetRange(t.IdKey(low, 7), t.IdKey(high, 7), false, false, 1, 1);
  t.Filter("id = 7");
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{7}));
  EXPECT_EQ(t.Last().KeyConditions, 1);
  EXPECT_EQ(t.Last().DrivingIndexID, t.IndexID("byid"));
  EXPECT_EQ(t.Last().RecordsRead, 1);
}

TEST(TarnexTableSearch, ContradictionsReadNoRecord) {
  TSearchTable t("SR_EMPTY", 30);
  for (const char* filter : {"(id = 5) and (id = 6)", "(id > 10) and (id < 3)",
                             "name = '123456789012345678901'",  // longer than the field (20)
                             "(id >= 4) and (id < 4)"}) {
    t.Filter(filter);
    EXPECT_EQ(t.Count(), 0) << filter;
    EXPECT_TRUE(t.Last().ProvedEmpty) << filter;
    EXPECT_EQ(t.Last().RecordsRead, 0) << filter;
    EXPECT_EQ(t.Cursor->GetRecNo(), -1) << filter;
  }
  t.Filter("(id >= 4) and (id <= 4)");  // the two bounds meet: one record
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{4}));
  EXPECT_FALSE(t.Last().ProvedEmpty);
}

TEST(TarnexTableSearch, SmallRangesWalkTheirIndexAndLargerOnesScan) {
  TSearchTable t("SR_PATH", 10000);
  t.Cursor->SetIndexName("byname");
  // Find upper bounds whose range byid estimates at exactly 100 and 101 records.
  TTarnexBTreeIndex* byid = t.Table().IndexManager().FindIndex(t.IndexID("byid"));
  ASSERT_NE(byid, nullptr);
  std::vector<uint8_t> low, high;
  TTarnexScanSearchCondition from{TTarnexScanRelation::GreaterOrEqual, t.IdKey(low, 1), 1, t.IndexID("byid"), nullptr};
  int32_t at100 = 0, at101 = 0;
  for (int32_t hi = 80; hi <= 130 && (at100 == 0 || at101 == 0); ++hi) {
    TTarnexScanSearchCondition to{TTarnexScanRelation::LessOrEqual, t.IdKey(high, hi), 1, t.IndexID("byid"), nullptr};
    const int64_t estimate = byid->EstimateRangeCount(t.Cursor->SessionIDForPages(), &from, &to, 10000);
    if (estimate == 100 && at100 == 0) at100 = hi;
    if (estimate == 101 && at101 == 0) at101 = hi;
  }
  ASSERT_GT(at100, 0);
  ASSERT_GT(at101, 0);

  t.Filter("(id >= 1) and (id <= " + std::to_string(at100) + ")");
  EXPECT_EQ(t.Count(), at100);
  EXPECT_EQ(t.Last().DrivingIndexID, t.IndexID("byid"));
  EXPECT_EQ(t.Last().RecordsRead, at100);

  t.Filter("(id >= 1) and (id <= " + std::to_string(at101) + ")");
  EXPECT_EQ(t.Count(), at101);
  EXPECT_EQ(t.Last().DrivingIndexID, InvalidObjectID);
  EXPECT_TRUE(t.Last().ScannedCursorIndex);
  EXPECT_EQ(t.Last().RecordsRead, 10000);

  // A unique equality always uses its index.
  t.Filter("id = 9000");
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{9000}));
  EXPECT_EQ(t.Last().DrivingIndexID, t.IndexID("byid"));
}

TEST(TarnexTableSearch, ResultsFollowTheCursorsOrderWhateverDrivesTheWalk) {
  TSearchTable t("SR_ORDER", 2000);
  // Table order: RecordID order, by a scan and by a walk of byid.
  t.Filter("[count] = 3");
  std::vector<int32_t> ids = t.Ids();
  ASSERT_EQ(ids.size(), 200u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  t.Filter("(id > 1990) and (name >= 'n0')");
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{1991, 1992, 1993, 1994, 1995, 1996, 1997, 1998, 1999, 2000}));
  EXPECT_EQ(t.Last().DrivingIndexID, t.IndexID("byid"));

  // Name order (descending ids): byid drives, the set is sorted by byname.
  t.Cursor->SetIndexName("byname");
  t.Filter("id > 1995");
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{2000, 1999, 1998, 1997, 1996}));
  EXPECT_EQ(t.Last().DrivingIndexID, t.IndexID("byid"));
  EXPECT_EQ(t.Ids(false), (std::vector<int32_t>{1996, 1997, 1998, 1999, 2000}));
  // No range: the cursor's index gives the order.
  t.Filter("[count] = 7");
  ids = t.Ids();
  ASSERT_EQ(ids.size(), 200u);
  EXPECT_TRUE(std::is_sorted(ids.rbegin(), ids.rend()));

  // A filter callback narrows the view too.
  t.Cursor->ClearFilter();
  t.Cursor->FilterCallback = [&](TTarnexCursor& cursor, const uint8_t* buffer) {
    int32_t id;  // read from the record under test, not from the cursor's buffer
    std::memcpy(&id, buffer + cursor.FieldDefs->Items(0)->MemoryOffset, sizeof id);
    return id <= 3;
  };
  t.Cursor->InvalidateRecordSet();
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{3, 2, 1}));
  t.Cursor->FilterCallback = nullptr;
}

TEST(TarnexTableSearch, AFilterCallbackWritingItsRecordChangesNoStoredRecord) {
  TSearchTable t("SR_CALLBACK", 20);
  for (const char* order : {"", "byname"}) {
    t.Cursor->SetIndexName(order);
    t.Cursor->FilterCallback = [&](TTarnexCursor& cursor, const uint8_t* buffer) {
      int32_t id;
      std::memcpy(&id, buffer + cursor.FieldDefs->Items(0)->MemoryOffset, sizeof id);
      const int32_t scribble = -1;
      std::memcpy(const_cast<uint8_t*>(buffer) + cursor.FieldDefs->Items(0)->MemoryOffset, &scribble, sizeof scribble);
      return id % 2 == 0;
    };
    t.Cursor->InvalidateRecordSet();
    EXPECT_EQ(t.Count(), 10) << order;
    t.Cursor->FilterCallback = nullptr;
    t.Cursor->InvalidateRecordSet();
    std::vector<int32_t> ids = t.Ids();
    std::sort(ids.begin(), ids.end());
    ASSERT_EQ(ids.size(), 20u) << order;
    EXPECT_EQ(ids.front(), 1) << order;
    EXPECT_EQ(ids.back(), 20) << order;
  }
}

TEST(TarnexTableSearch, FilteredRecordNumbersAndCounts) {
  TSearchTable t("SR_RECNO", 100);
  t.Cursor->SetIndexName("byname");
  t.Filter("[count] = 0");  // ids 100, 90, ..., 10 in name order
  EXPECT_EQ(t.Count(), 10);
  EXPECT_EQ(t.Cursor->GetRecNo(), -1);  // at BOF
  t.Cursor->SetRecNo(3);
  ASSERT_EQ(t.Cursor->GetRecord(TNavigationDirection::Current), TNavigationResult::Found);
  EXPECT_EQ(t.IntField(0), 80);
  EXPECT_EQ(t.Cursor->GetRecNo(), 3);
  t.Cursor->SetRecNo(500);  // above the count: the last record
  ASSERT_EQ(t.Cursor->GetRecord(TNavigationDirection::Current), TNavigationResult::Found);
  EXPECT_EQ(t.IntField(0), 10);
  EXPECT_EQ(t.Cursor->GetRecNo(), 10);
  t.Filter("[count] = 11");
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.Cursor->GetRecNo(), -1);
  EXPECT_EQ(t.Cursor->GetRecord(TNavigationDirection::Next), TNavigationResult::AfterLast);
}

TEST(TarnexTableSearch, RangesHonourExclusiveBoundsAndFieldCounts) {
  TSearchTable t("SR_RANGE", 20);
  t.Cursor->SetIndexName("byid");
  std::vector<uint8_t> low, high;
  struct TCase {
    bool StartExclusive, EndExclusive;
    std::vector<int32_t> Expected;
  };
  const TCase cases[] = {{false, false, {5, 6, 7, 8}}, {true, false, {6, 7, 8}}, {false, true, {5, 6, 7}},
                         {true, true, {6, 7}}};
  for (const TCase& c : cases) {
    t.Cursor->SetRange(t.IdKey(low, 5), t.IdKey(high, 8), c.EndExclusive, c.StartExclusive, 1, 1);
    EXPECT_EQ(t.Ids(), c.Expected) << c.StartExclusive << c.EndExclusive;
    EXPECT_EQ(t.Count(), static_cast<int64_t>(c.Expected.size()));
  }
  t.Cursor->SetRange(t.IdKey(low, 18), nullptr, false, true, 0, 1);  // open end
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{19, 20}));
  t.Cursor->CancelRange();
  EXPECT_EQ(t.Count(), 20);
}

TEST(TarnexTableSearch, FindKeyAndLocateRestoreThePositionWhenNothingMatches) {
  TSearchTable t("SR_FIND", 30);
  t.Cursor->SetIndexName("byid");
  t.Cursor->SetRecNo(12);
  ASSERT_EQ(t.Cursor->GetRecord(TNavigationDirection::Current), TNavigationResult::Found);
  const TTarnexRecordID before = t.Cursor->RecordID;
  std::vector<uint8_t> key;
  t.Cursor->KeyBuffer = t.IdKey(key, 99);
  EXPECT_FALSE(t.Cursor->FindKey(TTarnexScanRelation::Equal));
  EXPECT_EQ(t.Cursor->RecordID, before);
  EXPECT_FALSE(t.Cursor->Bof);
  EXPECT_TRUE(t.Cursor->FindKey(TTarnexScanRelation::LessOrEqual));  // the first key at or before 99
  ASSERT_EQ(t.Cursor->GetRecord(TNavigationDirection::Current), TNavigationResult::Found);
  EXPECT_EQ(t.IntField(0), 1);
  t.Cursor->KeyBuffer = t.IdKey(key, 20);
  EXPECT_TRUE(t.Cursor->FindKey(TTarnexScanRelation::Greater));
  ASSERT_EQ(t.Cursor->GetRecord(TNavigationDirection::Current), TNavigationResult::Found);
  EXPECT_EQ(t.IntField(0), 21);
  t.Cursor->KeyBuffer = nullptr;

  // Locate: partial and case-insensitive, in the cursor's order; a miss keeps the position.
  t.Insert(31, "Psocid");
  t.Insert(32, "psyllid");
  t.Cursor->SetIndexName("byname");
  TTarnexVariant ps;
  ps.SetAsString("PS");
  EXPECT_TRUE(t.Cursor->Locate({"name"}, {&ps}, true, true));
  EXPECT_EQ(t.IntField(0), 31);
  EXPECT_FALSE(t.Cursor->Locate({"name"}, {&ps}, false, true));  // case matters now
  EXPECT_EQ(t.IntField(0), 31);
  ps.SetAsString("psy");
  EXPECT_TRUE(t.Cursor->Locate({"name"}, {&ps}, false, true));
  EXPECT_EQ(t.IntField(0), 32);
  // The walk starts at the first name from "p" on: only "Psocid" is read before the match.
  EXPECT_EQ(t.Last().DrivingIndexID, t.IndexID("byname"));
  EXPECT_EQ(t.Last().RecordsRead, 2);
  EXPECT_FALSE(t.Cursor->Locate({"name"}, {&ps}, false, false));  // whole value needed
  EXPECT_EQ(t.IntField(0), 32);
}

TEST(TarnexTableSearch, TheViewFollowsTheCursorsOwnChanges) {
  TSearchTable t("SR_KEEP", 40);
  t.Cursor->SetIndexName("byname");
  t.Filter("[count] = 5");  // ids 35, 25, 15, 5 in name order
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{35, 25, 15, 5}));
  ASSERT_TRUE(t.Cursor->RecordSet->Active());

  // A passing insert takes its place in name order; the set is kept, not rebuilt.
  t.Insert(41, "n99980", 5);  // between 25 ("n99975") and 15 ("n99985")
  EXPECT_TRUE(t.Cursor->RecordSet->Active());
  EXPECT_EQ(t.Count(), 5);
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{35, 25, 41, 15, 5}));
  // A failing insert is not added; the cursor stands on a record of the view.
  t.Insert(42, "n99970", 4);
  EXPECT_EQ(t.Count(), 5);
  EXPECT_TRUE(t.Cursor->RecordSet->Contains(t.Cursor->RecordID));

  // An update that changes the order key moves the record; one that fails the filter drops it.
  auto update = [&](int32_t id, const std::string& name, int32_t count) {
    TTarnexVariant v;
    v.SetAsInteger(id);
    ASSERT_TRUE(t.Cursor->Locate({"id"}, {&v}, false, false));
    TTarnexVariant text;
    text.SetAsString(name);
    t.Cursor->SetFieldValue(text, 1, nullptr, false);
    TTarnexVariant n;
    n.SetAsInteger(count);
    t.Cursor->SetFieldValue(n, 2, nullptr, false);
    t.Cursor->PostRecord(false);
    ASSERT_EQ(t.Cursor->Status, 0) << t.Cursor->StatusText;
  };
  update(5, "a", 5);
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{5, 35, 25, 41, 15}));
  update(25, "n99975", 6);
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{5, 35, 41, 15}));
  EXPECT_TRUE(t.Cursor->RecordSet->Active());

  // Deleting removes the record from the view.
  TTarnexVariant v;
  v.SetAsInteger(41);
  ASSERT_TRUE(t.Cursor->Locate({"id"}, {&v}, false, false));
  t.Cursor->DeleteRecord();
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{5, 35, 15}));
  // Deleting the view empties it and leaves the other records.
  t.Cursor->DeleteAllRecords();
  EXPECT_EQ(t.Count(), 0);
  t.Cursor->ClearFilter();
  EXPECT_EQ(t.Count(), 38);  // 42 records, 4 deleted
  // A new view scans past the deleted slots, in name order and in table order.
  t.Filter("[count] >= 0");
  EXPECT_EQ(t.Count(), 38);
  t.Cursor->SetIndexName("");
  t.Filter("[count] >= 0");
  const std::vector<int32_t> ids = t.Ids();
  EXPECT_EQ(ids.size(), 38u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 5), 0);
}

TEST(TarnexTableSearch, AnotherCursorsChangesRefreshTheView) {
  TSearchTable t("SR_OTHER", 10);
  t.Filter("[count] >= 8");
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{8, 9}));
  TTarnexLocalCursor other(t.Session.get());
  other.TableName = "SR_OTHER";
  other.InMemory = true;
  other.OpenTable(nullptr, nullptr, nullptr);
  other.InitRecordBuffer(other.RecordBuffer, true);
  TTarnexVariant value;
  value.SetAsInteger(11);
  other.SetFieldValue(value, 0, nullptr, false);
  value.SetAsInteger(9);
  other.SetFieldValue(value, 2, nullptr, false);
  other.PostRecord(true);
  ASSERT_EQ(other.Status, 0) << other.StatusText;
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{8, 9, 11}));
}

}  // namespace

TEST(TarnexTableSearch, LocateMatchesDateTimeAndDateTimeKeys) {
  // Keys keep their engine types: a date, time or date-time key finds its record, alone or
  // with another field, in table order and in the order of an index on the date.
  TMemoryTable t("SR_LOCATE_DATES");
  auto fields = Fields({{"id", TTarnexFieldType::Integer, 0},
                        {"day", TTarnexFieldType::Date, 0},
                        {"at", TTarnexFieldType::Time, 0},
                        {"stamp", TTarnexFieldType::DateTime, 0}});
  TTarnexIndexDefs indexes;
  AddIndexDef(indexes, "byday", {"day"});
  t.Cursor->OpenTable(fields.get(), &indexes, nullptr);
  auto day = [](int i) { return EncodeDate(2003, 3, 1 + i); };
  auto at = [](int i) { return EncodeTime(8 + i, 30, 15, 0); };
  for (int i = 0; i < 5; ++i) {
    TTarnexLocalCursor& c = *t.Cursor;
    c.InitRecordBuffer(c.RecordBuffer, true);
    TTarnexVariant id, d, tm, dt;
    id.SetAsInteger(i);
    c.SetFieldValue(id, 0, nullptr, false);
    d.SetAsDate(day(i));
    c.SetFieldValue(d, 1, nullptr, false);
    tm.SetAsTime(at(i));
    c.SetFieldValue(tm, 2, nullptr, false);
    dt.SetAsDateTime(day(i) + at(i));
    c.SetFieldValue(dt, 3, nullptr, false);
    c.PostRecord(true);
    ASSERT_EQ(c.Status, 0) << c.StatusText;
  }
  for (const char* index : {"", "byday"}) {
    t.Cursor->SetIndexName(index);
    for (int i : {3, 0, 4}) {
      TTarnexVariant d, tm, dt, id;
      d.SetAsDate(day(i));
      tm.SetAsTime(at(i));
      dt.SetAsDateTime(day(i) + at(i));
      id.SetAsInteger(i);
      EXPECT_TRUE(t.Cursor->Locate({"day"}, {&d}, false, false)) << index << i;
      EXPECT_EQ(t.IntField(0), i);
      t.Cursor->SetBOF();
      EXPECT_TRUE(t.Cursor->Locate({"at"}, {&tm}, false, false)) << index << i;
      EXPECT_EQ(t.IntField(0), i);
      t.Cursor->SetBOF();
      EXPECT_TRUE(t.Cursor->Locate({"stamp"}, {&dt}, false, false)) << index << i;
      EXPECT_EQ(t.IntField(0), i);
      t.Cursor->SetBOF();
      EXPECT_TRUE(t.Cursor->Locate({"id", "day", "at"}, {&id, &d, &tm}, false, false)) << index << i;
      EXPECT_EQ(t.IntField(0), i);
    }
    TTarnexVariant missing;
    missing.SetAsDate(day(9));
    EXPECT_FALSE(t.Cursor->Locate({"day"}, {&missing}, false, false)) << index;
  }
}

TEST(TarnexTableSearch, TheTableCarriesTheNavigatingCursorsModeForTheNavigation) {
  TSearchTable t("SR_MODE", 5);
  std::vector<int> seen;
  t.Cursor->FilterCallback = [&](TTarnexCursor& cursor, const uint8_t*) {
    seen.push_back(static_cast<TTarnexLocalCursor&>(cursor).TableData->NavigationMode());
    return true;
  };
  const struct {
    TNavigationDirection Direction;
    bool FromEnd;
  } steps[] = {{TNavigationDirection::Next, false}, {TNavigationDirection::Prior, true},
               {TNavigationDirection::Current, false}};
  for (const auto& step : steps) {
    seen.clear();
    t.Cursor->InvalidateRecordSet();
    if (step.FromEnd) t.Cursor->SetEOF();
    else if (step.Direction == TNavigationDirection::Next) t.Cursor->SetBOF();
    t.Cursor->GetRecord(step.Direction);
    ASSERT_EQ(seen.size(), 5u);
    for (int mode : seen) EXPECT_EQ(mode, static_cast<int>(step.Direction));
    EXPECT_EQ(t.Table().NavigationMode(), 0) << "cleared afterwards";
  }
}

TEST(TarnexTableSearch, TheFilterCallbackReadsAWholeRecordBufferNamingItsRecord) {
  // The owner's filter copies a whole record buffer (record and trailer) from what it is
  // given, as the dataset does before reading a large object: the trailer names the record
  // tested, while the set is built and while it follows the cursor's own insert and update.
  TSearchTable t("SR_CALLBACK", 30);
  TTarnexLocalCursor& c = *t.Cursor;
  std::map<int32_t, TTarnexRecordID> seen;  // id field -> trailer
  c.FilterCallback = [&](TTarnexCursor& cursor, const uint8_t* buffer) {
    std::vector<uint8_t> copy(buffer, buffer + cursor.RecordBufferSize);
    int32_t id = 0;
    EXPECT_TRUE(cursor.GetFieldData(0, &id, copy.data()));
    seen[id] = TTarnexRecordID::ReadFrom(copy.data() + cursor.RecordBufferSize - 7);
    EXPECT_EQ(copy.back(), 0) << "flag of a current record";
    return id % 3 == 0;
  };
  for (const char* index : {"", "byname", "byid"}) {
    seen.clear();
    c.SetIndexName(index);
    c.InvalidateRecordSet();
    const std::vector<int32_t> ids = t.Ids();
    ASSERT_EQ(ids.size(), 10u) << index;
    ASSERT_EQ(seen.size(), 30u) << index;
    c.SetBOF();
    while (c.GetRecord(TNavigationDirection::Next) == TNavigationResult::Found) {
      const TTarnexRecordID& trailer = seen[t.IntField(0)];
      EXPECT_EQ(trailer.PageNo, c.RecordID.PageNo) << index;
      EXPECT_EQ(trailer.PageItemNo, c.RecordID.PageItemNo) << index;
    }
  }
  seen.clear();
  t.Insert(33, "n-new");
  ASSERT_TRUE(seen.count(33));
  EXPECT_EQ(seen[33].PageNo, c.RecordID.PageNo);
  EXPECT_EQ(t.Count(), 11);
}

TEST(TarnexTableSearch, ConditionsTestedOnIntegerAndDateFieldsDuringAScanMatchTheModel) {
  // Key conditions that do not drive the walk are tested on the record's own field: every
  // relation, both directions of index, nulls, and bounds that meet or cross, in every order.
  TMemoryTable t("SR_FIXED");
  auto fields = Fields({{"id", TTarnexFieldType::Integer, 0},
                        {"n", TTarnexFieldType::LargeInt, 0},
                        {"seen", TTarnexFieldType::Date, 0}});
  TTarnexIndexDefs indexes;
  AddIndexDef(indexes, "byn", {"n"});
  AddIndexDef(indexes, "byseen", {"seen"}).Columns[0].Descending = true;
  t.Cursor->OpenTable(fields.get(), &indexes, nullptr);
  std::vector<std::pair<int64_t, int32_t>> model;  // n, day offset; -1 n: null fields
  const TDateTime first = EncodeDate(2003, 1, 1);
  for (int32_t id = 0; id < 400; ++id) {
    TTarnexLocalCursor& c = *t.Cursor;
    c.InitRecordBuffer(c.RecordBuffer, true);
    TTarnexVariant vid, n, seen;
    vid.SetAsInteger(id);
    c.SetFieldValue(vid, 0, nullptr, false);
    const bool null = id % 37 == 0;
    const int64_t value = (id * 7919) % 200 - 100;
    if (!null) {
      n.SetAsLargeInt(value);
      c.SetFieldValue(n, 1, nullptr, false);
      seen.SetAsDate(first + value + 100);
      c.SetFieldValue(seen, 2, nullptr, false);
    }
    c.PostRecord(true);
    ASSERT_EQ(c.Status, 0) << c.StatusText;
    model.emplace_back(null ? -1000 : value, id);
  }
  struct Case { const char* filter; bool (*match)(int64_t); };
  const Case cases[] = {
      {"(n >= -50) and (n <= 60)", [](int64_t v) { return v >= -50 && v <= 60; }},
      {"(n > -50) and (n < 60)", [](int64_t v) { return v > -50 && v < 60; }},
      {"(n < 99) and (n > -99) and (n <> 0)", [](int64_t v) { return v < 99 && v > -99 && v != 0; }},
      {"(n >= 5) and (n <= 5) and (id >= 0)", [](int64_t v) { return v == 5; }},
      {"(n > 5) and (n < 6)", [](int64_t) { return false; }},
      {"(-80 < n) and (90 >= n)", [](int64_t v) { return v > -80 && v <= 90; }},
      {"(seen >= '01/01/2003') and (seen < '06/01/2003')", [](int64_t v) { return v + 100 < 151; }},
      {"(seen > '02/01/2003') and (seen <= '05/15/2003')", [](int64_t v) { return v + 100 > 31 && v + 100 <= 134; }},
      {"(n > -100) and (seen <= '03/01/2003')", [](int64_t v) { return v > -100 && v + 100 <= 59; }},
  };
  for (const char* index : {"", "byn", "byseen"}) {
    t.Cursor->SetIndexName(index);
    for (const Case& c : cases) {
      t.Cursor->SetFilter(c.filter, false, false);
      std::vector<int32_t> expected;
      for (const auto& [value, id] : model)
        if (value != -1000 && c.match(value)) expected.push_back(id);
      std::vector<int32_t> ids = t.Ids();
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(ids, expected) << index << ": " << c.filter;
    }
  }
  // A range whose start is a null key: the nulls and every value are at or after it; with
  // the filter on top, the conditions on the index's field still hold.
  t.Cursor->SetIndexName("byn");
  t.Cursor->SetFilter("(n >= -100) and (n <= 100)", false, false);
  std::vector<uint8_t> low(static_cast<size_t>(t.Cursor->RecordBufferSize), 0);
  t.Cursor->InitRecordBuffer(low.data(), true);
  t.Cursor->SetRange(low.data(), nullptr, false, false, 0, 1);
  EXPECT_EQ(t.Ids().size(), 400u - 11u);
  t.Cursor->CancelRange();
}

TEST(TarnexTableSearch, AScannedViewFollowsItsIndexOrderHoweverManyRecordsPass) {
  // A filter no index serves, on a cursor in the order of an index with many equal keys: the
  // view is the index's own order (key, then record) restricted to the passing records, when
  // few pass and when most do.
  TMemoryTable t("SR_SCAN_ORDER");
  t.OpenPeople();
  const char* names[] = {"moth", "Ant", "beetle", "ant", "wasp", "Moth", "fly", "silverfish"};
  for (int32_t id = 1; id <= 800; ++id) t.Insert(id, names[(id * 7) % 8], id % 50);
  t.Cursor->SetIndexName("byname");
  const std::vector<int32_t> all = t.Ids();
  ASSERT_EQ(all.size(), 800u);
  struct Case { const char* filter; bool (*passes)(int32_t); };
  const Case cases[] = {
      {"[count] = 3", [](int32_t id) { return id % 50 == 3; }},
      {"([count] = 3) or ([count] = 17)", [](int32_t id) { return id % 50 == 3 || id % 50 == 17; }},
      {"[count] < 40", [](int32_t id) { return id % 50 < 40; }},
      {"[count] >= 0", [](int32_t) { return true; }},
  };
  for (const Case& c : cases) {
    t.Cursor->SetFilter(c.filter, false, false);
    std::vector<int32_t> expected;
    for (int32_t id : all)
      if (c.passes(id)) expected.push_back(id);
    EXPECT_EQ(t.Ids(), expected) << c.filter;
    EXPECT_TRUE(t.Cursor->TableData->LastSearch().ScannedCursorIndex) << c.filter;
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(t.Ids(false), expected) << c.filter;
  }
}

namespace {

TEST(TarnexTableSearch, ConditionsTestedOnTextFieldsDuringAScanMatchTheModel) {
  // Key conditions on one text column that do not drive the walk are tested on the record's own
  // field: both case modes, a descending index, nulls, and every relation.
  TMemoryTable t("SR_TEXT");
  auto fields = Fields({{"id", TTarnexFieldType::Integer, 0}, {"name", TTarnexFieldType::Varchar, 12}});
  TTarnexIndexDefs indexes;
  AddIndexDef(indexes, "byname", {"name"}).Columns[0].CaseInsensitive = true;
  AddIndexDef(indexes, "bynamecs", {"name"}).Columns[0].Descending = true;
  t.Cursor->OpenTable(fields.get(), &indexes, nullptr);
  const char* const names[] = {"apple", "Apple", "APPLE", "banana", "Banana", "m", "M", "mango", "Mango", "zeta",
                               "Zulu", "", "a b", "a-b", "twelve chars", "ma", "MB", "b"};
  std::vector<std::pair<std::string, int32_t>> model;  // name ("\x01" for null), id
  for (int32_t id = 0; id < 300; ++id) {
    TTarnexLocalCursor& c = *t.Cursor;
    c.InitRecordBuffer(c.RecordBuffer, true);
    TTarnexVariant vid, name;
    vid.SetAsInteger(id);
    c.SetFieldValue(vid, 0, nullptr, false);
    const bool null = id % 29 == 0;
    const std::string text = names[(id * 7) % (sizeof(names) / sizeof(names[0]))];
    if (!null) {
      name.SetAsString(text);
      c.SetFieldValue(name, 1, nullptr, false);
    }
    c.PostRecord(true);
    ASSERT_EQ(c.Status, 0) << c.StatusText;
    model.emplace_back(null ? std::string("\x01") : text, id);
  }
  struct Case {
    const char* filter;
    const char* low;   // name > low (or >= with lowEqual); nullptr: no lower bound
    bool lowEqual;
    const char* high;  // name < high (or <= with highEqual); nullptr: no upper bound
    bool highEqual;
  };
  const Case cases[] = {
      {"(name >= 'apple') and (name <= 'mango')", "apple", true, "mango", true},
      {"(name > 'apple') and (name < 'mango')", "apple", false, "mango", false},
      {"(name > 'm') and (name < 'zeta')", "m", false, "zeta", false},
      {"(name >= 'M') and (name <= 'm')", "M", true, "m", true},
      {"(name >= 'a') and (name < 'b')", "a", true, "b", false},
      {"(name > 'a b') and (name <= 'twelve chars')", "a b", false, "twelve chars", true},
      {"(name < 'zzz') and (name > 'a')", "a", false, "zzz", false},
  };
  for (bool caseInsensitive : {true, false}) {
    auto compare = [&](const std::string& a, const char* b) {
      return caseInsensitive ? AnsiCompareText(a, b) : AnsiCompareStr(a, b);
    };
    for (const char* index : {"", "byname", "bynamecs"}) {
      t.Cursor->SetIndexName(index);
      for (const Case& c : cases) {
        t.Cursor->SetFilter(c.filter, false, caseInsensitive);
        std::vector<int32_t> expected;
        for (const auto& [name, id] : model) {
          if (name == "\x01") continue;
          if (c.low != nullptr && !(c.lowEqual ? compare(name, c.low) >= 0 : compare(name, c.low) > 0)) continue;
          if (c.high != nullptr && !(c.highEqual ? compare(name, c.high) <= 0 : compare(name, c.high) < 0)) continue;
          expected.push_back(id);
        }
        std::vector<int32_t> ids = t.Ids();
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, expected) << (caseInsensitive ? "ci " : "cs ") << index << ": " << c.filter;
      }
    }
  }
}

}  // namespace

namespace {

// Records (a, d) on a table whose indexes all lead with a: "byad" over (a, d) and "byadd" over
// (a, d) with d descending. Keys are record buffers of the cursor.
struct TPairTable : TMemoryTable {
  explicit TPairTable(const std::string& name, const std::vector<std::pair<int32_t, int32_t>>& rows)
      : TMemoryTable(name) {
    auto fields = Fields({{"a", TTarnexFieldType::Integer, 0}, {"d", TTarnexFieldType::Integer, 0}});
    TTarnexIndexDefs indexes;
    AddIndexDef(indexes, "byad", {"a", "d"});
    AddIndexDef(indexes, "byadd", {"a", "d"}).Columns[1].Descending = true;
    Cursor->OpenTable(fields.get(), &indexes, nullptr);
    for (const auto& [a, d] : rows) {
      Cursor->InitRecordBuffer(Cursor->RecordBuffer, true);
      Set(Cursor->RecordBuffer, a, d);
      Cursor->PostRecord(true);
      EXPECT_EQ(Cursor->Status, 0) << Cursor->StatusText;
    }
  }
  void Set(uint8_t* buffer, int32_t a, int32_t d) {
    TTarnexVariant value;
    value.SetAsInteger(a);
    Cursor->SetFieldValue(value, 0, buffer, false);
    value.SetAsInteger(d);
    Cursor->SetFieldValue(value, 1, buffer, false);
  }
  // A key buffer holding (a, d), kept alive by the table.
  uint8_t* Key(int32_t a, int32_t d) {
    Keys.emplace_back(static_cast<size_t>(Cursor->RecordBufferSize), 0);
    uint8_t* buffer = Keys.back().data();
    Cursor->InitRecordBuffer(buffer, true);
    Set(buffer, a, d);
    return buffer;
  }
  void Filter(const std::string& text) {
    Cursor->SetFilter(text, false, false);
    Cursor->SetBOF();
  }
  std::pair<int32_t, int32_t> Current() { return {IntField(0), IntField(1)}; }
  std::vector<std::pair<int32_t, int32_t>> View() {
    std::vector<std::pair<int32_t, int32_t>> rows;
    Cursor->SetBOF();
    while (Cursor->GetRecord(TNavigationDirection::Next) == TNavigationResult::Found) rows.push_back(Current());
    return rows;
  }
  std::list<std::vector<uint8_t>> Keys;  // stable addresses
};

using TRows = std::vector<std::pair<int32_t, int32_t>>;

TEST(TarnexTableSearch, AnEqualityOnTheFirstColumnMeetsAnExclusiveTwoColumnBound) {
  // a = 11 with (a, d) > (11, 63) or (a, d) < (11, 63): equal on a, yet (11, 70) and (11, 10)
  // satisfy both. Reached by a range with a filter, by Locate and by FindKey.
  TPairTable t("SR_PAIR_BOUND", {{11, 10}, {11, 70}, {12, 5}, {10, 99}});
  t.Cursor->SetIndexName("byad");
  uint8_t* bound = t.Key(11, 63);
  struct TCase {
    bool Start;  // the exclusive bound starts the range, else ends it
    std::pair<int32_t, int32_t> Expected;
  };
  for (const TCase& c : {TCase{true, {11, 70}}, TCase{false, {11, 10}}}) {
    SCOPED_TRACE(c.Start ? "start" : "end");
    t.Cursor->SetRange(c.Start ? bound : nullptr, c.Start ? nullptr : bound, true, true, 2, 2);
    t.Filter("a = 11");
    EXPECT_EQ(t.View(), (TRows{c.Expected}));
    EXPECT_FALSE(t.Cursor->TableData->LastSearch().ProvedEmpty);
    t.Cursor->ClearFilter();
    TTarnexVariant eleven;
    eleven.SetAsInteger(11);
    t.Cursor->SetBOF();
    ASSERT_TRUE(t.Cursor->Locate({"a"}, {&eleven}, false, false));
    EXPECT_EQ(t.Current(), c.Expected);
    // FindKey for a = 11 (one field) inside the range.
    t.Cursor->KeyBuffer = t.Key(11, 0);
    t.Cursor->KeyFieldCount = 1;
    t.Cursor->SetBOF();
    ASSERT_TRUE(t.Cursor->FindKey(TTarnexScanRelation::Equal));
    ASSERT_EQ(t.Cursor->GetRecord(TNavigationDirection::Current), TNavigationResult::Found);
    EXPECT_EQ(t.Current(), c.Expected);
    t.Cursor->CancelRange();
  }
  // FindKey after or before (11, 63) over both fields, with the filter a = 11.
  t.Filter("a = 11");
  t.Cursor->KeyBuffer = bound;
  t.Cursor->KeyFieldCount = 2;
  const std::pair<TTarnexScanRelation, std::pair<int32_t, int32_t>> finds[] = {
      {TTarnexScanRelation::Greater, {11, 70}}, {TTarnexScanRelation::Less, {11, 10}}};
  for (const auto& [relation, expected] : finds) {
    t.Cursor->SetBOF();
    ASSERT_TRUE(t.Cursor->FindKey(relation)) << static_cast<int>(relation);
    ASSERT_EQ(t.Cursor->GetRecord(TNavigationDirection::Current), TNavigationResult::Found);
    EXPECT_EQ(t.Current(), expected) << static_cast<int>(relation);
  }
  t.Cursor->KeyBuffer = nullptr;
}

TEST(TarnexTableSearch, SimplifiedKeyConditionsPassTheRecordsBothConditionsPass) {
  // Every cell of the merge table: two key conditions p and q of every relation, over one or
  // two fields each, with keys before, equal to and after each other, on an ascending and a
  // partly descending index. The simplified plan passes exactly the records a brute-force test
  // of both conditions passes, and proves nothing empty that is not.
  const int32_t values[][2] = {{10, 10}, {10, 63}, {10, 70}, {11, 10}, {11, 63}, {11, 70}, {12, 10}, {12, 63}, {12, 70}};
  TRows rows;
  for (const auto& v : values) rows.emplace_back(v[0], v[1]);
  TPairTable t("SR_PAIR_CELLS", rows);
  std::vector<uint8_t*> records;
  for (const auto& [a, d] : rows) records.push_back(t.Key(a, d));
  using Rel = TTarnexScanRelation;
  const Rel relations[] = {Rel::Equal, Rel::Less, Rel::Greater, Rel::LessOrEqual, Rel::GreaterOrEqual};
  for (const char* indexName : {"byad", "byadd"}) {
    const bool descending = std::string(indexName) == "byadd";
    const TTarnexObjectID index = t.Cursor->IndexDefs->FindByName(indexName)->ObjectID;
    // The brute-force test: row r against key k over `count` fields, in the index's order.
    auto holds = [&](size_t r, Rel relation, int32_t count, size_t k) {
      int32_t c = (rows[r].first > rows[k].first) - (rows[r].first < rows[k].first);
      if (c == 0 && count == 2) c = ((rows[r].second > rows[k].second) - (rows[r].second < rows[k].second)) * (descending ? -1 : 1);
      return RelationHolds(relation, c);
    };
    int failures = 0;
    for (Rel tp : relations)
      for (Rel tq : relations)
        for (int32_t pCount : {1, 2})
          for (int32_t qCount : {1, 2})
            for (size_t pk = 0; pk < rows.size(); ++pk)
              for (size_t qk = 0; qk < rows.size(); ++qk) {
                TTarnexSearchPlan plan(*t.Cursor->TableData, *t.Cursor);
                ASSERT_TRUE(plan.AddKey({tp, records[pk], pCount, index, nullptr}));
                ASSERT_TRUE(plan.AddKey({tq, records[qk], qCount, index, nullptr}));
                const bool possible = plan.Simplify();
                if (possible) plan.PrepareTests();
                std::vector<uint8_t> scratch(static_cast<size_t>(plan.KeyScratchSize(nullptr)));
                std::vector<size_t> expected, passed;
                for (size_t r = 0; r < rows.size(); ++r) {
                  if (holds(r, tp, pCount, pk) && holds(r, tq, qCount, qk)) expected.push_back(r);
                  if (possible && plan.Passes(records[r], TTarnexRecordID{}, scratch.data())) passed.push_back(r);
                }
                if (passed != expected && ++failures <= 5)
                  ADD_FAILURE() << indexName << " p " << static_cast<int>(tp) << "/" << pCount << " (" << rows[pk].first
                                << "," << rows[pk].second << ") q " << static_cast<int>(tq) << "/" << qCount << " ("
                                << rows[qk].first << "," << rows[qk].second << "): " << passed.size() << " passed, "
                                << expected.size() << " expected" << (possible ? "" : " (proved empty)");
              }
    EXPECT_EQ(failures, 0) << indexName;
  }
}

}  // namespace
