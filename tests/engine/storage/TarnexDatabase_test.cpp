// The two databases and the process-wide list, object IDs, the base session's named values and
// refusals, and the base cursor's non-virtual operations (index name, field access through the
// visible fields, values, positions, predicates).
#include "engine/storage/TarnexBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/access/TarnexVariant.h"
#include "engine/storage/TarnexMemEngine.h"
#include "engine/storage/TarnexMemory.h"
#include "engine/storage/TarnexTableTestSupport.h"
#include "engine/storage/TarnexTempEngine.h"
#include "platform/rtl/SysUtils.h"

using namespace tabletest;

namespace {

// Builds a table in db in one call: FindOrCreateTableData looks up or makes the table data by the
// creator cursor's name, then CreateTable receives the field and index definitions built by the
// tabletest helpers. Both definition lists (f and i) are destroyed when this function returns.
TTarnexTableData* MakeTable(TTarnexDatabaseData& db, const std::string& name, const std::vector<TField>& fields,
                            const std::vector<TIndex>& indexes = {}, TTarnexConstraintDefs* constraints = nullptr) {
  // The creator cursor only supplies the table name and its default settings. It goes out of scope
  // on return, so later tests must attach cursors of their own.
  TTestCursor creator(name);
  TTarnexTableData* table = db.FindOrCreateTableData(&creator);
  auto f = MakeFields(fields);
  auto i = MakeIndexes(indexes);
  table->CreateTable(&creator, f.get(), constraints, i.get());
  return table;
}

// ---------------------------------------------------------------------------------------------
// Databases
// ---------------------------------------------------------------------------------------------

TEST(Database, SessionsOfMemoryGetIDZeroAndOfTempKeepMinusOne) {
  // A database's kind decides the session IDs it hands out. Here two memory sessions both get 0,
  // while a temp session keeps the -1 a fresh session starts with.
  TTarnexMemoryDatabaseData memory;
  TTarnexTemporaryDatabaseData temp;
  EXPECT_EQ(memory.DatabaseName(), "MEMORY");
  EXPECT_EQ(temp.DatabaseName(), "TEMP");
  TTestSession a, b, c;
  memory.AddSession(&a);
  memory.AddSession(&b);
  temp.AddSession(&c);
  EXPECT_EQ(a.SessionID, 0);
  EXPECT_EQ(b.SessionID, 0);
  EXPECT_EQ(c.SessionID, -1);
  // Attached sessions keep the order they were added in.
  EXPECT_EQ(memory.AttachedSessions(), (std::vector<TTarnexBaseSession*>{&a, &b}));
  memory.RemoveSession(&a);
  // Removing a session that is no longer attached is expected to be harmless, and it leaves b
  // alone.
  memory.RemoveSession(&a);
  EXPECT_EQ(memory.AttachedSessions(), std::vector<TTarnexBaseSession*>{&b});
  EXPECT_EQ(memory.PageManager(), nullptr);
}

// Table names match without regard to case, but only as whole names, so "pests" does not match
// "PESTSTABLE".
TEST(Database, TablesAreFoundIgnoringCaseAndCreatedOnce) {
  TTarnexMemoryDatabaseData db;
  TTestCursor lower("peststable");
  TTestCursor upper("PESTSTABLE");
  EXPECT_EQ(db.FindTableData(&lower), nullptr);
  // The table keeps the spelling of the cursor that created it. GetTableNames later reports
  // "PESTSTABLE", not "peststable".
  TTarnexTableData* made = db.FindOrCreateTableData(&upper);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<TTarnexMemoryTableData*>(made), nullptr);
  // A second FindOrCreate under another casing returns the existing table, so TableCount stays at
  // 1.
  EXPECT_EQ(db.FindOrCreateTableData(&lower), made);
  EXPECT_EQ(db.FindTableData(&lower), made);
  EXPECT_EQ(db.TableCount(), 1);
  EXPECT_TRUE(db.TableExists("PestsTable"));
  EXPECT_FALSE(db.TableExists("pests"));
  TTestCursor second("eco");
  db.FindOrCreateTableData(&second);
  std::vector<std::string> names;
  db.GetTableNames(names);
  // Names come back in creation order rather than sorted, since "PESTSTABLE" precedes "eco".
  EXPECT_EQ(names, (std::vector<std::string>{"PESTSTABLE", "eco"}));
}

TEST(Database, CreatedTablesTakeTheCursorsSettings) {
  TTarnexMemoryDatabaseData memory;
  // The second argument is the cursor's allocation setting. The memory table's AllocBy is expected
  // to copy the 250.
  TTestCursor big("big", 250);
  auto* m = static_cast<TTarnexMemoryTableData*>(memory.CreateTableData(&big));
  EXPECT_EQ(m->AllocBy(), 250);
  EXPECT_TRUE(m->SlotIDs());
  TTarnexTemporaryDatabaseData temp;
  TTestCursor scratch("scratch");
  // With a default cursor, a temp table is expected to start with GrowBy 1000, a write buffer of
  // 10 and ordinal record IDs.
  auto* t = static_cast<TTarnexTemporaryTableData*>(temp.CreateTableData(&scratch));
  EXPECT_EQ(t->GrowBy(), 1000);
  EXPECT_EQ(t->WriteBufferCapacity(), 10);
  EXPECT_TRUE(t->OrdinalIDs());
  EXPECT_EQ(t->TableName(), "scratch");
}

// Every definition draws its object ID from one counter per database.
TEST(Database, ObjectIDsRiseAcrossTablesAndStayDistinct) {
  TTarnexMemoryDatabaseData db;
  auto nn = std::make_unique<TTarnexConstraintDefNotNull>();
  nn->Name = "nn";
  nn->Target.Name = "a";
  TTarnexConstraintDefs constraints;
  constraints.Add(std::move(nn));
  // Table one gets five IDs: two fields, one index and the not-null constraint make four. The
  // AutoIncInteger field brings a fifth, its sequence, so the set holds IDs 1 to 5.
  TTarnexTableData* first = MakeTable(db, "one", {{"a", FT::Integer}, {"id", FT::AutoIncInteger}},
                                      {{"byA", {"a"}}}, &constraints);
  EXPECT_EQ(first->FieldDefs().Items(0)->ObjectID, 1) << "the first definition of a fresh database";
  std::set<TTarnexObjectID> seen;
  auto collect = [&](TTarnexTableData* t) {
    // set::insert returns false for a repeat, so each EXPECT proves that an ID is not shared by
    // two definitions of any kind.
    for (int32_t i = 0; i < t->FieldDefs().Count(); ++i) EXPECT_TRUE(seen.insert(t->FieldDefs().Items(i)->ObjectID).second);
    for (int32_t i = 0; i < t->IndexDefs().Count(); ++i) EXPECT_TRUE(seen.insert(t->IndexDefs().Items(i)->ObjectID).second);
    for (int32_t i = 0; i < t->ConstraintDefs().Count(); ++i)
      EXPECT_TRUE(seen.insert(t->ConstraintDefs().Items(i)->ObjectID).second);
    auto& sequences = t->SequenceManager().SequenceDefs();
    for (int32_t i = 0; i < sequences.Count(); ++i) EXPECT_TRUE(seen.insert(sequences.Items(i)->ObjectID).second);
  };
  collect(first);
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(*seen.rbegin(), 5);
  // Dropping table one does not give its IDs back. The next field gets 6, and calling NextObjectID
  // then yields 7, which shows that each call advances the counter.
  first->DropTable(nullptr, false, false);
  TTarnexTableData* second = MakeTable(db, "two", {{"b", FT::Integer}});
  EXPECT_EQ(second->FieldDefs().Items(0)->ObjectID, 6) << "IDs go on rising after a drop";
  EXPECT_EQ(db.NextObjectID(), 7);
}

TEST(Database, ObjectIDsBeyondThe32BitRangeAreRefused) {
  TTarnexMemoryDatabaseData db;
  // Starting one below the int32 maximum gives exactly one valid step. 2147483646 + 1 = 2147483647
  // is returned, and the next step would pass the 32-bit range, so it raises ERangeError.
  db.ObjectIDSequence().CurrentValue = 2147483646;
  EXPECT_EQ(db.NextObjectID(), 2147483647);
  EXPECT_THROW(db.NextObjectID(), ERangeError);
}

TEST(Database, FileDatabaseOperationsGiveTheirFixedAnswers) {
  // On a temporary database, the file-oriented operations either refuse with code 10380 or return
  // constants. Table locks always succeed and are never recorded, so the session's lock list stays
  // empty.
  TTarnexTemporaryDatabaseData db;
  TTestSession s;
  ExpectEngineError([&] { db.FileDatabaseOperation1(&s); }, 10380, "Error - operation is not supported");
  EXPECT_EQ(db.FileDatabaseOperation2(&s), 0.0);
  EXPECT_EQ(db.FileDatabaseOperation3(&s), 0);
  EXPECT_EQ(db.FileDatabaseOperation4(&s), 0);
  EXPECT_FALSE(db.FileDatabaseOperation5(&s));
  EXPECT_TRUE(db.FileDatabaseOperation6(&s));
  EXPECT_TRUE(db.FileDatabaseOperation7(&s));
  EXPECT_FALSE(db.FileDatabaseOperation10(&s));
  EXPECT_TRUE(db.LockTable("t", 0, nullptr, "X"));
  EXPECT_TRUE(db.UnlockTable("t", 0, nullptr));
  std::vector<TTarnexTableLockItemForSession*> locks;
  db.GetSessionTableLocks(0, locks);
  EXPECT_TRUE(locks.empty());
}

TEST(Database, DatabasesLeaveTheProcessWideListWhenFreed) {
  TTarnexDatabaseList& list = DatabaseList();
  // The list is process-wide and other tests may have left entries in it, so counts are checked
  // relative to before.
  const int32_t before = list.Count();
  {
    auto memory = std::make_unique<TTarnexMemoryDatabaseData>();
    auto temp = std::make_unique<TTarnexTemporaryDatabaseData>();
    list.Add(memory.get());
    list.Add(temp.get());
    EXPECT_EQ(list.Count(), before + 2);
    EXPECT_EQ(list.Items(before), memory.get());
    // FindByName matches without regard to case, so "temp" finds the database named "TEMP".
    EXPECT_EQ(list.FindByName("temp"), temp.get());
    // Destroying a database is expected to remove it from the list itself. The count drops by one,
    // and "MEMORY" is no longer found.
    memory.reset();
    EXPECT_EQ(list.Count(), before + 1);
    EXPECT_EQ(list.FindByName("MEMORY"), nullptr);
  }
  EXPECT_EQ(list.Count(), before);
}

TEST(Database, FreeingTheMemoryDatabaseDropsItsTables) {
  auto db = std::make_unique<TTarnexMemoryDatabaseData>();
  TTarnexTableData* table = MakeTable(*db, "t", {{"a", FT::Varchar, 8}}, {{"byA", {"a"}}});
  TTestCursor c("t");
  // Attaching a cursor and inserting one indexed record makes the table hold allocated storage.
  // The freed memory can then show up in AllocatedTotal.
  c.Attach(table, false);
  c.InitRecordBuffer(c.RecordBuffer, false);
  PutText(c, 0, "x");
  ASSERT_TRUE(table->InsertRecord(&c));
  // c lives on past db.reset(), so it is detached before the database and its tables are freed.
  c.Detach();
  const int64_t before = MemoryManager().AllocatedTotal();
  db.reset();
  EXPECT_LT(MemoryManager().AllocatedTotal(), before);
}

// ---------------------------------------------------------------------------------------------
// Base session
// ---------------------------------------------------------------------------------------------

TEST(BaseSession, NamedValuesAreFoundByTheirExactName) {
  // Named values are keyed by exact spelling. "seq" and "SEQ" are two entries, and setting "seq"
  // again overwrites 5 with 9 without adding a third.
  TTestSession s;
  int64_t value = 0;
  EXPECT_FALSE(s.GetSequenceValue("seq", value));
  s.SetSequenceValue("seq", 5);
  s.SetSequenceValue("SEQ", 7);
  s.SetSequenceValue("seq", 9);
  ASSERT_TRUE(s.GetSequenceValue("seq", value));
  EXPECT_EQ(value, 9);
  ASSERT_TRUE(s.GetSequenceValue("SEQ", value));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(s.NamedObjects.size(), 2u);
}

// The base session's unsupported operations each raise their own code, 10888 to 10890. Operations
// 23 and 24 return quietly.
TEST(BaseSession, TheBaseOperationsRefuseOrDoNothing) {
  TTestSession s;
  EXPECT_EQ(s.SessionID, -1);
  ExpectEngineError([&] { s.CreateDatabase(); }, 10888, "Error - operation is not supported");
  ExpectEngineError([&] { s.UnnamedOperation4(); }, 10889, "Error - operation is not supported");
  ExpectEngineError([&] { s.UnnamedOperation5("x"); }, 10890, "Error - operation is not supported");
  EXPECT_NO_THROW(s.UnnamedOperation23(1, 2));
  EXPECT_NO_THROW(s.UnnamedOperation24());
}

// ---------------------------------------------------------------------------------------------
// Base cursor
// ---------------------------------------------------------------------------------------------

class BaseCursorTest : public ::testing::Test {
protected:
  // The fields are name (index 0, Varchar 10), n (1), notes (2, Memo) and w (3, WideVarchar 5).
  // The single index byName is on name.
  void SetUp() override {
    Table = MakeTable(Db, "t", {{"name", FT::Varchar, 10}, {"n", FT::Integer}, {"notes", FT::Memo}, {"w", FT::WideVarchar, 5}},
                      {{"byName", {"name"}}});
    C.Attach(Table, false);
  }
  // Db is declared first, so it is built before the cursor and destroyed after it.
  TTarnexMemoryDatabaseData Db;
  TTarnexTableData* Table = nullptr;
  TTestCursor C{"t"};
};

// SetIndexName finds "byName" without regard to case and sets IndexID to that index's object ID.
// An unknown name is still stored, but IndexID becomes -1 and HasIndex reports false.
TEST_F(BaseCursorTest, SetIndexNameFindsTheIndexIgnoringCaseOrFallsBackToTableOrder) {
  C.SetIndexName("BYNAME");
  EXPECT_EQ(C.IndexID, Table->IndexDefs().Items(0)->ObjectID);
  EXPECT_TRUE(C.HasIndex());
  C.SetIndexName("nothing");
  EXPECT_EQ(C.IndexName, "nothing");
  EXPECT_EQ(C.IndexID, -1);
  EXPECT_FALSE(C.HasIndex());
}

TEST_F(BaseCursorTest, FieldAccessGoesThroughTheVisibleFields) {
  // A projection showing n, then name.
  C.VisibleFieldDefs->Clear();
  // Visible field 0 is mapped onto FieldDefs field 1 (n), and visible field 1 onto field 0 (name).
  // The order is swapped on purpose to show which list each call indexes.
  for (int32_t source : {1, 0}) {
    auto* f = static_cast<TTarnexFieldDef*>(C.VisibleFieldDefs->AddNew());
    f->Assign(*C.FieldDefs->Items(source));
    f->FieldNo = source;
  }
  C.InitRecordBuffer(C.RecordBuffer, false);
  const int32_t n = 42;
  // SetFieldData and GetFieldData take visible-field numbers. Writing 42 through visible field 0
  // therefore lands in n.
  C.SetFieldData(0, &n, C.RecordBuffer);
  C.SetFieldData(1, "moth", C.RecordBuffer);
  int32_t readN = 0;
  // Eleven bytes hold the 10-character name plus a terminator.
  char name[11] = {};
  ASSERT_TRUE(C.GetFieldData(0, &readN, C.RecordBuffer));
  ASSERT_TRUE(C.GetFieldData(1, name, C.RecordBuffer));
  EXPECT_EQ(readN, 42);
  EXPECT_STREQ(name, "moth");
  EXPECT_EQ(Int(C, 1), 42) << "the same field counted in FieldDefs";
  // With two visible fields, 2 and -1 are both out of range and are reported against FieldCount 2.
  // Reads raise 10005 and writes raise 10006.
  ExpectEngineError([&] { C.GetFieldData(2, name, C.RecordBuffer); }, 10005,
                    "Invalid field number - FieldNo = 2, FieldCount = 2");
  ExpectEngineError([&] { C.SetFieldData(-1, name, C.RecordBuffer); }, 10006,
                    "Invalid field number - FieldNo = -1, FieldCount = 2");
  TTarnexVariant v;
  struct TCase {
    int32_t FieldNo;
    bool InFieldDefs;
    bool Set;
    int32_t Code;
    int32_t Count;
  };
  // InFieldDefs chooses which list the number is checked against: all four FieldDefs, so 4 is out
  // of range, or the two visible fields, so 2 is. Each combination of get or set with list has its
  // own code.
  for (const TCase& c : std::vector<TCase>{{4, true, false, 10317, 4}, {2, false, false, 10737, 2},
                                            {4, true, true, 10318, 4}, {2, false, true, 10738, 2}}) {
    ExpectEngineError(
        [&] {
          if (c.Set) C.SetFieldValue(v, c.FieldNo, nullptr, c.InFieldDefs);
          else C.GetFieldValue(v, c.FieldNo, false, c.InFieldDefs);
        },
        c.Code, "Invalid field number - FieldNo = " + std::to_string(c.FieldNo) + ", FieldCount = " + std::to_string(c.Count));
  }
  // A visible field that names no field of FieldDefs reports that number against FieldDefs.
  C.VisibleFieldDefs->Items(1)->FieldNo = 7;
  // A visible field whose FieldNo is 7 passes the visible-range check. The lookup in FieldDefs
  // then fails, and the error names 7 against FieldDefs' count of 4.
  ExpectEngineError([&] { C.GetFieldData(1, name, C.RecordBuffer); }, 10005,
                    "Invalid field number - FieldNo = 7, FieldCount = 4");
  ExpectEngineError([&] { C.SetFieldData(1, "moth", C.RecordBuffer); }, 10006,
                    "Invalid field number - FieldNo = 7, FieldCount = 4");
  ExpectEngineError([&] { C.GetFieldValue(v, 1, false, false); }, 10737,
                    "Invalid field number - FieldNo = 7, FieldCount = 4");
}

TEST_F(BaseCursorTest, ValuesConvertToTheFieldAndNullsAndEmptyTextsReadAsNull) {
  C.InitRecordBuffer(C.RecordBuffer, false);
  // A freshly initialised buffer reads every field as null.
  EXPECT_EQ(Text(C, 0), "<null>");
  TTarnexVariant number(DT::Varchar);
  // The text "17" is converted to the integer field's type on write.
  number.SetAsString("17");
  C.SetFieldValue(number, 1, nullptr, true);
  EXPECT_EQ(Int(C, 1), 17) << "text converted to the integer field";
  // Text longer than the field is cut to its declared size of 10 characters.
  PutText(C, 0, "a much longer name");
  EXPECT_EQ(Text(C, 0), "a much lon") << "cut to the field";
  TTarnexVariant wide(DT::WideVarchar);
  wide.SetAsWideString(u"abcdefg");
  // The wide field likewise keeps only its 5 characters: "abcdefg" reads back as "abcde".
  C.SetFieldValue(wide, 3, nullptr, true);
  TTarnexVariant back;
  C.GetFieldValue(back, 3, false, true);
  EXPECT_EQ(back.AsWideString(), u"abcde");
  PutNull(C, 1);
  EXPECT_EQ(Int(C, 1), -999);
  // An empty string is not stored as text. Writing it sets the field's null flag, so reading it
  // back gives a null variant.
  PutText(C, 0, "");
  TTarnexVariant empty;
  C.GetFieldValue(empty, 0, false, true);
  EXPECT_TRUE(empty.IsNull()) << "an empty text is null";
  EXPECT_TRUE(GetNullFlag(C.RecordBuffer, 0)) << "so writing one sets the field NULL";

  PutText(C, 0, "ref");
  TTarnexVariant reference;
  // Passing true borrows rather than copies. The variant points straight at the field's bytes, at
  // MemoryOffset inside RecordBuffer, so it is only valid while that buffer is unchanged.
  C.GetFieldValue(reference, 0, true, true);
  EXPECT_TRUE(reference.IsBorrowed());
  EXPECT_EQ(reference.Data(), C.RecordBuffer + C.FieldDefs->Items(0)->MemoryOffset);
  EXPECT_EQ(reference.AsString(), "ref");

  TTarnexVariant memo;
  C.GetFieldValue(memo, 2, false, true);
  // A memo with no content reads as null.
  EXPECT_TRUE(memo.IsNull()) << "an empty memo";
  ExpectEngineError(
      [&] {
        TTarnexVariant text(DT::Varchar);
        text.SetAsString("x");
        // Writing a memo into OldRecordBuffer is refused with 10739.
        C.SetFieldValue(text, 2, C.OldRecordBuffer, true);
      },
      10739, "Error - operation is not supported");
}

TEST_F(BaseCursorTest, SavedPositionsRestoreFlagsAndRecordIDButNotTheBuffer) {
  struct TCase {
    bool Bof, Eof;
    TTarnexRecordID ID;
  };
  // The cases cover at BOF, at EOF and in the middle, with record IDs up to {123456, 65535}.
  for (const TCase& c : std::vector<TCase>{{true, false, {-1, 0}}, {false, true, {7, 3}}, {false, false, {123456, 65535}}}) {
    C.Bof = c.Bof;
    C.Eof = c.Eof;
    C.RecordID = c.ID;
    C.InitRecordBuffer(C.RecordBuffer, false);
    PutText(C, 0, "before");
    // SavePosition captures Bof, Eof and RecordID only. The field written as "after" survives
    // RestorePosition, showing the record buffer is not part of the saved position.
    uint8_t* saved = C.SavePosition();
    C.SetEOF();
    C.RecordID = {99, 9};
    PutText(C, 0, "after");
    C.RestorePosition(saved);
    // FreePosition takes the pointer by reference and sets it to null.
    C.FreePosition(saved);
    EXPECT_EQ(saved, nullptr);
    EXPECT_EQ(C.Bof, c.Bof);
    EXPECT_EQ(C.Eof, c.Eof);
    EXPECT_EQ(C.RecordID, c.ID);
    EXPECT_EQ(Text(C, 0), "after");
  }
}

TEST_F(BaseCursorTest, PositionedRecordsAreZeroedAndAllNullAndPredicatesFollowTheState) {
  uint8_t* record = C.AllocPositionedRecord();
  // The buffer is first filled with 0xAB so that every byte the check sees must have been written
  // by InitPositionedRecord.
  std::memset(record, 0xAB, static_cast<size_t>(C.PositionedRecordSize));
  C.InitPositionedRecord(record);
  // After init every field's null flag is set, and every byte after the null-flags area is zero.
  for (int32_t i = 0; i < C.FieldDefs->Count(); ++i) EXPECT_TRUE(GetNullFlag(record, i));
  for (int32_t i = C.FieldDefs->NullFlagsSize(); i < C.PositionedRecordSize; ++i) EXPECT_EQ(record[i], 0) << i;
  C.FreeRecordBuffer(record);
  EXPECT_EQ(record, nullptr);

  // IsFiltered is true when either a filter callback or a range is set.
  EXPECT_FALSE(C.IsFiltered());
  C.FilterCallback = [](TTarnexCursor&, const uint8_t*) { return true; };
  EXPECT_TRUE(C.HasFilter());
  C.FilterCallback = nullptr;
  uint8_t key[8] = {};
  // Setting RangeEnd alone is enough for HasRange. With the callback cleared, IsFiltered stays
  // true while HasFilter turns false.
  C.RangeEnd = key;
  EXPECT_TRUE(C.HasRange());
  EXPECT_TRUE(C.IsFiltered());
  EXPECT_FALSE(C.HasFilter());
}

}  // namespace
