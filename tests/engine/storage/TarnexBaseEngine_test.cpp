// The table object over memory and temporary tables: creation and its validations, constraints,
// inserts, updates and deletes kept in step with every index, neighbour positioning, emptying,
// dropping, renaming, BLOB storage, record numbers, autoincrement sequences, and a randomized run
// checked against a model.
#include "engine/storage/TarnexBaseEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/access/TarnexBTree.h"
#include "engine/access/TarnexCompression.h"
#include "engine/access/TarnexVariant.h"
#include "engine/storage/TarnexMemEngine.h"
#include "engine/storage/TarnexMemory.h"
#include "engine/storage/TarnexPage.h"
#include "engine/storage/TarnexTableTestSupport.h"
#include "engine/storage/TarnexTempEngine.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/TempFiles.h"
#include "engine/storage/TarnexTempSpace.h"
#include "TarnexTempFilesSupport.h"

using namespace tabletest;

namespace {

// A memory database with one table made by Create and one registered cursor on it.
class MemoryTableTest : public ::testing::Test {
protected:
  // Registers the session with the database before any table or cursor exists. Open later points
  // each cursor's Session at this same object.
  void SetUp() override { Db.AddSession(&Session); }

  // Builds the table through a throwaway cursor that only carries its name. The field and index
  // definition objects live only for this call. The returned table belongs to Db, and a test still
  // needs Open to get a working cursor on it.
  TTarnexMemoryTableData* Create(const std::string& name, const std::vector<TField>& fields,
                                 const std::vector<TIndex>& indexes = {}, TTarnexConstraintDefs* constraints = nullptr) {
    TTestCursor creator(name);
    auto* table = static_cast<TTarnexMemoryTableData*>(Db.CreateTableData(&creator));
    auto f = MakeFields(fields);
    auto i = MakeIndexes(indexes);
    table->CreateTable(&creator, f.get(), constraints, i.get());
    return table;
  }
  // Keeps the table in Table and replaces Cursor with a fresh cursor named after it, bound to the
  // fixture session and then attached. Tests that need the table free of cursors reset Cursor
  // first.
  void Open(TTarnexMemoryTableData* table) {
    Table = table;
    Cursor = std::make_unique<TTestCursor>(table->TableName());
    Cursor->Session = &Session;
    Cursor->Attach(table);
  }
  // Fills a new record with (name, n) and inserts it; returns its slot.
  int32_t Insert(const std::string& name, int32_t n) {
    // Passing true lets an autoincrement field draw its next sequence value into the buffer, as
    // the autoincrement test shows.
    Cursor->InitRecordBuffer(Cursor->RecordBuffer, true);
    PutText(*Cursor, 0, name);
    PutInt(*Cursor, 1, n);
    // EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions returning
    // void. After a failed insert the helper still returns whatever RecordID the cursor holds.
    EXPECT_TRUE(Table->InsertRecord(Cursor.get()));
    // For memory tables the record's slot is held in RecordID.PageNo. The second part of the ID
    // stays 0 throughout these tests.
    return Cursor->RecordID.PageNo;
  }
  // Places the cursor on slot and reads it.
  void Go(int32_t slot) {
    // Clearing Bof and Eof makes the cursor a positioned one, so Current re-reads exactly this
    // slot. The ASSERT ends Go if the slot no longer holds a record.
    Cursor->RecordID = {slot, 0};
    Cursor->Bof = Cursor->Eof = false;
    ASSERT_EQ(Table->Navigate(Cursor.get(), TNavigationDirection::Current), TNavigationResult::Found);
  }
  // Resolves the index by name in the definitions, then by that definition's ObjectID in the index
  // manager. Neither lookup is checked, so the name must exist.
  TTarnexBTreeIndex& TreeOf(const std::string& indexName) {
    return *Table->IndexManager().FindIndex(Table->IndexDefs().FindByName(indexName)->ObjectID);
  }

  // Members are destroyed in reverse order: Cursor goes first, then Session, and Db last. Db holds
  // every table made by Create.
  TTarnexMemoryDatabaseData Db;
  TTestSession Session;
  // Points into Db's tables and must not be used after DropTable has removed that table.
  TTarnexMemoryTableData* Table = nullptr;
  std::unique_ptr<TTestCursor> Cursor;  // destroyed before the database
};

// Field 0 is a 20-character varchar and field 1 an integer, the positions that Insert writes.
const std::vector<TField> NameAndCount = {{"name", FT::Varchar, 20}, {"n", FT::Integer}};

// ---------------------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------------------

struct TCreateCase {
  const char* Label;
  // Spoil damages a fresh copy of otherwise valid definitions in exactly one way. Code and Text
  // are the engine error that the CreateTable attempt must raise.
  std::function<void(TTarnexFieldDefs&, TTarnexIndexDefs&, TTarnexConstraintDefs&)> Spoil;
  int32_t Code;
  const char* Text;
};

// The table is first created validly with one index and one record, and every refused case must
// leave that state untouched.
TEST_F(MemoryTableTest, CreateTableRefusesBadDefinitionsAndLeavesTheTableAsItWas) {
  Open(Create("T", NameAndCount, {{"byName", {"name"}}}));
  Insert("kept", 1);
  // Names are compared without regard to case. So 'Name' clashes with 'name', 'BYNAME' with
  // 'byName' and 'NN' with 'nn'. The field message shows the clashing field name upper-cased.
  const std::vector<TCreateCase> cases = {
      {"no fields", [](auto& f, auto&, auto&) { f.Clear(); }, 10025, "Error creating table - no fields were specified"},
      {"unnamed field", [](auto& f, auto&, auto&) { f.Items(1)->Name = ""; }, 11432,
       "Cannot create table 'T'. Unnamed fields are not allowed"},
      {"names differing in case", [](auto& f, auto&, auto&) { f.Items(1)->Name = "Name"; }, 11430,
       "Cannot create table 'T'. Duplicate field name 'NAME'"},
      {"unnamed index", [](auto&, auto& i, auto&) { AddIndexDef(i, {"", {"n"}}); }, 11433,
       "Cannot create table 'T'. Unnamed indexes are not allowed"},
      {"index without columns", [](auto&, auto& i, auto&) { AddIndexDef(i, {"empty", {}}); }, 11434,
       "Cannot create table 'T'. No fields defined in index 'empty'"},
      {"duplicate index", [](auto&, auto& i, auto&) { AddIndexDef(i, {"BYNAME", {"n"}}); }, 11428,
       "Cannot create table 'T'. Duplicate index name 'BYNAME'"},
      {"two primary indexes",
       [](auto&, auto& i, auto&) {
         // The fifth flag of the index entry marks it primary, so two such entries make two
         // primary indexes.
         AddIndexDef(i, {"p1", {"n"}, false, false, true});
         AddIndexDef(i, {"p2", {"name"}, false, false, true});
       },
       11427, "Cannot create table 'T'. Error in indexes definition - multiple primary indexes are not allowed"},
      {"index on a missing field", [](auto&, auto& i, auto&) { AddIndexDef(i, {"bad", {"nope"}}); }, 20043,
       "Cannot find index field 'nope'"},
      {"duplicate constraint",
       [](auto&, auto&, auto& c) {
         // Two not-null constraints on the same field, named 'nn' and 'NN'. The second is refused
         // because constraint names ignore case.
         for (int k = 0; k < 2; ++k) {
           auto nn = std::make_unique<TTarnexConstraintDefNotNull>();
           nn->Name = k == 0 ? "nn" : "NN";
           nn->Target.Name = "n";
           c.Add(std::move(nn));
         }
       },
       11431, "Cannot create table 'T'. Duplicate constraint name 'NN'"},
      {"BLOB block size 0",
       [](auto& f, auto&, auto&) {
         // AddNew hands back the base definition type, hence the cast. It adds a third field, a
         // memo whose BLOB block size is forced to 0, and the message must name that field.
         auto* memo = static_cast<TTarnexFieldDef*>(f.AddNew());
         memo->Name = "notes";
         memo->SetFieldType(FT::Memo, 0);
         memo->BlobBlockSize = 0;
       },
       10421, "BLOB block size should be > 0 for field notes"},
      {"primary key on a missing index",
       [](auto&, auto&, auto& c) {
         // A primary key constraint targets an index by name, and 'nope' matches no index.
         auto pk = std::make_unique<TTarnexConstraintDefPrimary>();
         pk->Name = "pk";
         pk->Target.Name = "nope";
         c.Add(std::move(pk));
       },
       30325, "Index 'nope' not found"},
      {"unique on a missing field",
       [](auto&, auto&, auto& c) {
         // The constraint targets the existing index byName but lists a column that is no field,
         // so the column lookup is what fails.
         auto u = std::make_unique<TTarnexConstraintDefUnique>();
         u->Name = "u";
         u->Target.Name = "byName";
         u->Columns.push_back({"nope", -1});
         c.Add(std::move(u));
       },
       30332, "Field 'nope' not found"},
      {"not null on a missing field",
       [](auto&, auto&, auto& c) {
         // Left unnamed, which not-null constraints allow because they get generated names (see
         // the test below). The only fault is therefore the missing field 'gone'.
         auto nn = std::make_unique<TTarnexConstraintDefNotNull>();
         nn->Target.Name = "gone";
         c.Add(std::move(nn));
       },
       30027, "Field 'gone' not found"},
      {"unnamed unique constraint",
       [](auto&, auto&, auto& c) {
         // An unnamed unique constraint on an existing index is not given a generated name. It is
         // refused with the not-implemented error instead.
         auto u = std::make_unique<TTarnexConstraintDefUnique>();
         u->Target.Name = "byName";
         c.Add(std::move(u));
       },
       30038, "Not implemented yet"},
  };
  for (const TCreateCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // Fresh definitions for each case, so one case's damage never carries into the next.
    auto fields = MakeFields(NameAndCount);
    auto indexes = MakeIndexes({{"byName", {"name"}}});
    TTarnexConstraintDefs constraints;
    c.Spoil(*fields, *indexes, constraints);
    TTestCursor creator("T");
    // The same table object is created again with the damaged definitions. The refusal has to
    // happen before anything of the old table changes.
    ExpectEngineError([&] { Table->CreateTable(&creator, fields.get(), &constraints, indexes.get()); }, c.Code,
                      c.Text);
    // The old layout and data survive: two fields, one index, one record, and 'kept' is still
    // reachable through byName.
    EXPECT_EQ(Table->FieldDefs().Count(), 2);
    EXPECT_EQ(Table->IndexDefs().Count(), 1);
    EXPECT_EQ(Table->GetRecordCount(), 1);
    EXPECT_EQ(Walk(Table, "byName", 0), std::vector<std::string>{"kept"});
  }
}

// Recreating a table that holds 500 records in two trees must discard both. The page count falling
// to zero shows that every old index page was released. The new single-field index must work right
// away.
TEST_F(MemoryTableTest, CreatingAnExistingTableAgainReplacesItsRecordsAndTrees) {
  Open(Create("Again", NameAndCount, {{"byName", {"name"}}, {"byN", {"n"}}}));
  for (int r = 0; r < 500; ++r) Insert("r" + std::to_string(r), r);
  // Drops the fixture cursor before the layout changes, since its sizes were set for the old
  // two-field record.
  Cursor.reset();
  auto fields = MakeFields({{"title", FT::Varchar, 8}});
  auto indexes = MakeIndexes({{"byTitle", {"title"}}});
  TTestCursor creator("Again");
  Table->CreateTable(&creator, fields.get(), nullptr, indexes.get());
  EXPECT_EQ(Table->GetRecordCount(), 0);
  EXPECT_EQ(Table->GetPageManager()->GetPageCount(), 0) << "the old trees gave their pages back";
  Open(Table);
  // false starts from an empty buffer, so the new record carries only the title.
  Cursor->InitRecordBuffer(Cursor->RecordBuffer, false);
  PutText(*Cursor, 0, "new");
  ASSERT_TRUE(Table->InsertRecord(Cursor.get()));
  EXPECT_EQ(Walk(Table, "byTitle", 0), std::vector<std::string>{"new"});
}

TEST_F(MemoryTableTest, CreateTableLaysOutRecordsAndTellsTheCursorItsSizes) {
  TTestCursor creator("Sized");
  auto* table = Db.CreateTableData(&creator);
  auto fields = MakeFields({{"a", FT::Varchar, 10}, {"b", FT::Integer}, {"c", FT::Date}});
  const int32_t firstField = 1;  // three fields: one byte of null flags
  table->CreateTable(&creator, fields.get(), nullptr, nullptr);
  // Traced: one byte of null flags, 11 bytes for the 10-character varchar a, 4 for integer b and 4
  // for date c, giving 1 + 11 + 4 + 4 = 20. The buffer is 7 bytes larger than the record and the
  // positioned record 6 bytes larger.
  EXPECT_EQ(creator.RecordSize, firstField + 11 + 4 + 4);
  EXPECT_EQ(creator.RecordBufferSize, creator.RecordSize + 7);
  EXPECT_EQ(creator.PositionedRecordSize, creator.RecordSize + 6);
  // GetRecordSizes answers the offset where field data begins, just after the null-flag byte.
  EXPECT_EQ(table->GetRecordSizes(&creator), firstField);
  // Field b starts after the null byte and a's 11 bytes: 1 + 11 = 12.
  EXPECT_EQ(table->FieldDefs().Items(1)->MemoryOffset, firstField + 11);
}

// A temporary database rejects the same definition faults as a memory table but with codes of its
// own, and it refuses any foreign key. After the three refusals the table has no fields at all.
TEST_F(MemoryTableTest, TemporaryTablesUseTheirOwnCodesAndRefuseForeignKeys) {
  TTarnexTemporaryDatabaseData temp;
  TTestCursor creator("scratch");
  auto* table = temp.CreateTableData(&creator);
  // A null field list counts as no fields.
  ExpectEngineError([&] { table->CreateTable(&creator, nullptr, nullptr, nullptr); }, 10132,
                    "Error creating table - no fields were specified");
  auto memo = MakeFields({{"notes", FT::Memo}});
  memo->Items(0)->BlobBlockSize = 0;
  ExpectEngineError([&] { table->CreateTable(&creator, memo.get(), nullptr, nullptr); }, 11333,
                    "BLOB block size should be > 0 for field notes");
  auto fields = MakeFields(NameAndCount);
  TTarnexConstraintDefs constraints;
  // The foreign key carries only a name and one column. The message blames the table kind.
  auto fk = std::make_unique<TTarnexConstraintDefForeignKey>();
  fk->Name = "fk";
  fk->Columns.push_back({"n", -1});
  constraints.Add(std::move(fk));
  ExpectEngineError([&] { table->CreateTable(&creator, fields.get(), &constraints, nullptr); }, 11426,
                    "Foreign keys are not supported in temporary tables");
  EXPECT_EQ(table->FieldDefs().Count(), 0);
}

// Unnamed constraints are named $C_<kind>$<table>$<field>. Here that gives '$C_NotNull$Gen$n' and
// '$C_Check$Gen$name'. The second not-null on n, whose plain name is already taken, gets digits
// appended.
TEST_F(MemoryTableTest, UnnamedConstraintsGetGeneratedNamesThatStayUnique) {
  TTarnexConstraintDefs constraints;
  for (int k = 0; k < 2; ++k) {
    auto nn = std::make_unique<TTarnexConstraintDefNotNull>();
    nn->Target.Name = "n";
    constraints.Add(std::move(nn));
  }
  auto check = std::make_unique<TTarnexConstraintDefCheck>();
  check->Target.Name = "name";
  constraints.Add(std::move(check));
  auto* table = Create("Gen", NameAndCount, {}, &constraints);
  const TTarnexConstraintDefs& made = table->ConstraintDefs();
  ASSERT_EQ(made.Count(), 3);
  EXPECT_EQ(made.Items(0)->Name, "$C_NotNull$Gen$n");
  const std::string second = made.Items(1)->Name;
  // rfind starting at position 0 is a prefix test.
  EXPECT_EQ(second.rfind("$C_NotNull$Gen$n", 0), 0u);
  EXPECT_GT(second.size(), made.Items(0)->Name.size());
  // Offset 16 is the length of '$C_NotNull$Gen$n', so everything after that prefix must be digits.
  EXPECT_TRUE(std::all_of(second.begin() + 16, second.end(), ::isdigit)) << second;
  EXPECT_EQ(made.Items(2)->Name, "$C_Check$Gen$name");
  // Creation also fills in the constraint's table name and resolves its target field name to that
  // field's ObjectID.
  EXPECT_EQ(static_cast<TTarnexConstraintDefNotNull*>(made.Items(0))->Table.Name, "Gen");
  EXPECT_EQ(static_cast<TTarnexConstraintDefNotNull*>(made.Items(0))->Target.ObjectID,
            table->FieldDefs().FindByName("n")->ObjectID);
}

// ---------------------------------------------------------------------------------------------
// Constraints
// ---------------------------------------------------------------------------------------------

TEST_F(MemoryTableTest, PrimaryIndexGetsItsConstraintOnlyWhenAdded) {
  // A primary flag in the creation index list makes no constraint. AddIndex of a unique index
  // records a unique constraint named after the index, with the index and its columns resolved to
  // ObjectIDs.
  Open(Create("P", NameAndCount, {{"pk", {"n"}, false, false, true}}));
  EXPECT_EQ(Table->ConstraintDefs().Count(), 0) << "a primary index of the definition makes no constraint";

  TTarnexIndexDef unique;
  unique.Name = "uname";
  // The third flag of the column entry makes comparisons ignore case, the same entry the
  // ConstraintTest fixture uses.
  unique.Columns.push_back({"name", false, true});
  unique.Unique = true;
  Table->AddIndex(unique, Cursor.get());
  ASSERT_EQ(Table->ConstraintDefs().Count(), 1);
  const auto* made = static_cast<const TTarnexConstraintDefUnique*>(Table->ConstraintDefs().Items(0));
  EXPECT_EQ(made->ConstraintType, TTarnexConstraintType::Unique);
  EXPECT_EQ(made->Name, "uname");
  EXPECT_EQ(made->Target.ObjectID, Table->IndexDefs().FindByName("uname")->ObjectID);
  ASSERT_EQ(made->Columns.size(), 1u);
  EXPECT_EQ(made->Columns[0].ObjectID, Table->FieldDefs().FindByName("name")->ObjectID);

  TTarnexIndexDef internal;
  internal.Name = "quiet";
  internal.Columns.push_back({"n", false, false});
  internal.Unique = true;
  // The third argument true marks an internal change, which adds the index but records no
  // constraint.
  Table->AddIndex(internal, Cursor.get(), true);
  EXPECT_EQ(Table->ConstraintDefs().Count(), 1) << "an internal change makes no constraint";

  // Dropping the index also removes its unique constraint and its definition. The internal index
  // 'quiet' remains, so adding it again through the normal path fails as a duplicate.
  Table->DropIndex(Table->IndexDefs().FindByName("uname")->ObjectID, Cursor.get());
  EXPECT_EQ(Table->ConstraintDefs().Count(), 0);
  EXPECT_EQ(Table->IndexDefs().IndexOfName("uname"), -1);
  ExpectEngineError([&] { Table->AddIndex(internal, Cursor.get()); }, 20022,
                    "Cannot create index 'quiet'. Index already exists");
}

// AddIndex fills the new tree from the existing records, ignoring case: Apple, fig, pear. It also
// gives the index a root page.
TEST_F(MemoryTableTest, AddIndexBuildsOverExistingRecordsAndRemovesTheDefinitionOnFailure) {
  Open(Create("B", NameAndCount));
  for (const char* name : {"pear", "Apple", "fig"}) Insert(name, 1);
  TTarnexIndexDef byName;
  byName.Name = "byName";
  byName.Columns.push_back({"name", false, true});
  Table->AddIndex(byName, Cursor.get());
  EXPECT_EQ(Walk(Table, "byName", 0), (std::vector<std::string>{"Apple", "fig", "pear"}));
  EXPECT_NE(Table->IndexDefs().FindByName("byName")->RootPageNo, -1);

  TTarnexIndexDef broken;
  broken.Name = "broken";
  broken.Columns.push_back({"missing", false, false});
  // The page count is taken before the failing AddIndex. This shows that the failure leaves no new
  // pages, and no dirty or freed pages pending for this session.
  const int32_t pages = Table->GetPageManager()->GetPageCount();
  ExpectEngineError([&] { Table->AddIndex(broken, Cursor.get()); }, 20043, "Cannot find index field 'missing'");
  EXPECT_EQ(Table->IndexDefs().Count(), 1);
  EXPECT_EQ(Table->GetPageManager()->GetPageCount(), pages);
  EXPECT_EQ(Table->GetPageManager()->DirtyPageCount(Session.SessionID), 0) << "nothing left uncommitted";
  EXPECT_EQ(Table->GetPageManager()->FreedPageCount(Session.SessionID), 0);
}

// A table (id, name, qty) with a primary key on id and a case-insensitive unique key on name.
class ConstraintTest : public MemoryTableTest {
protected:
  // At creation the table gets a check capping qty at 10 and a not-null on qty. The primary key
  // and the unique name key are added afterwards through AddIndex, so that each records its
  // constraint. A primary flag at creation would record none.
  void SetUp() override {
    MemoryTableTest::SetUp();
    auto check = std::make_unique<TTarnexConstraintDefCheck>();
    check->Name = "qtyMax";
    check->Target.Name = "qty";
    check->MaxValue->SetAsInteger(10);
    auto nn = std::make_unique<TTarnexConstraintDefNotNull>();
    nn->Name = "qtyNeeded";
    nn->Target.Name = "qty";
    TTarnexConstraintDefs constraints;
    constraints.Add(std::move(check));
    constraints.Add(std::move(nn));
    Open(Create("C", {{"id", FT::Integer}, {"name", FT::Varchar, 20}, {"qty", FT::Integer}}, {}, &constraints));
    TTarnexIndexDef pk;
    pk.Name = "pk";
    pk.Primary = true;
    pk.Columns.push_back({"id", false, false});
    Table->AddIndex(pk, Cursor.get());
    TTarnexIndexDef uname;
    uname.Name = "uname";
    uname.Unique = true;
    uname.Columns.push_back({"name", false, true});
    Table->AddIndex(uname, Cursor.get());
    Cursor->Refresh();
  }
  // Fills the buffer; a negative id or qty means NULL.
  void Fill(int32_t id, const std::string& name, int32_t qty) {
    // false leaves unset fields NULL, which the negative-value convention relies on: a skipped id
    // or qty is NULL.
    Cursor->InitRecordBuffer(Cursor->RecordBuffer, false);
    if (id >= 0) PutInt(*Cursor, 0, id);
    PutText(*Cursor, 1, name);
    if (qty >= 0) PutInt(*Cursor, 2, qty);
  }
  void CheckInsert() {
    // The true before the null old buffer marks an insert. The update test passes false together
    // with the old image.
    Table->CheckConstraints(Cursor.get(), &Session, false, Cursor->RecordID, true, nullptr, Cursor->RecordBuffer);
  }
  void Post(int32_t id, const std::string& name, int32_t qty) {
    // Constraints are checked explicitly before storing the row. A failed ASSERT only leaves this
    // helper, and the calling test carries on.
    Fill(id, name, qty);
    CheckInsert();
    ASSERT_TRUE(Table->InsertRecord(Cursor.get()));
  }
};

// With an empty table every rule passes. After (1, moth, 3) each case breaks exactly one rule: a
// NULL key, a repeated id, a name equal ignoring case, a NULL qty, or a qty above the cap. The
// last check shows that the cap itself, 10, is allowed.
TEST_F(ConstraintTest, EmptyTablePassesUniquenessAndEveryRuleRefusesItsViolation) {
  Fill(1, "moth", 3);
  EXPECT_NO_THROW(CheckInsert());
  Post(1, "moth", 3);
  struct TCase {
    int32_t Id;
    const char* Name;
    int32_t Qty;
    int32_t Code;
    const char* Text;
  };
  // Each row differs from the stored one in id and name except where the rule under test needs a
  // clash, so only that rule can fire.
  const std::vector<TCase> cases = {
      {-1, "beetle", 1, 30330, "Constraint 'pk' violated. Value in field 'id' cannot be null"},
      {1, "beetle", 1, 30319, "Primary Key constraint 'pk' violated. Duplicate found."},
      {2, "MOTH", 1, 30320, "Constraint unique 'uname' violated. Duplicate found."},
      {2, "beetle", -1, 30026, "Constraint 'qtyNeeded' violated. Value in field 'qty' cannot be null"},
      {2, "beetle", 11, 30030, "Constraint 'qtyMax' violated. Value in field 'qty' cannot be greater then '10'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    Fill(c.Id, c.Name, c.Qty);
    ExpectEngineError([&] { CheckInsert(); }, c.Code, c.Text);
  }
  Fill(2, "beetle", 10);
  EXPECT_NO_THROW(CheckInsert()) << "the maximum itself is allowed";
}

// An update is checked against the record it replaces. Keeping its own id and name, even in
// another letter case, is no duplicate. Taking another record's id or name is.
TEST_F(ConstraintTest, UpdateKeepingItsKeyPassesAndTakingAnothersFails) {
  Post(1, "moth", 3);
  const TTarnexRecordID first = Cursor->RecordID;
  Post(2, "beetle", 4);
  const TTarnexRecordID second = Cursor->RecordID;
  // Reads the stored record, copies it as the old image, then changes id and name. The check runs
  // as an update (false) with the record's own ID and both buffers.
  auto checkUpdate = [&](const TTarnexRecordID& id, int32_t newId, const std::string& newName) {
    Cursor->RecordID = id;
    Cursor->Bof = Cursor->Eof = false;
    ASSERT_EQ(Table->Navigate(Cursor.get(), TNavigationDirection::Current), TNavigationResult::Found);
    std::memcpy(Cursor->OldRecordBuffer, Cursor->RecordBuffer, static_cast<size_t>(Cursor->RecordSize));
    PutInt(*Cursor, 0, newId);
    PutText(*Cursor, 1, newName);
    Table->CheckConstraints(Cursor.get(), &Session, false, id, false, Cursor->OldRecordBuffer, Cursor->RecordBuffer);
  };
  EXPECT_NO_THROW(checkUpdate(first, 1, "Moth")) << "same keys, other letter case";
  ExpectEngineError([&] { checkUpdate(second, 1, "beetle"); }, 30319,
                    "Primary Key constraint 'pk' violated. Duplicate found.");
  ExpectEngineError([&] { checkUpdate(second, 2, "MOTH"); }, 30320,
                    "Constraint unique 'uname' violated. Duplicate found.");
  // Without an old buffer the stored record stands for it.
  Cursor->RecordID = second;
  // Bof and Eof are still clear from the last checkUpdate call, so Current re-reads the second
  // record.
  ASSERT_EQ(Table->Navigate(Cursor.get(), TNavigationDirection::Current), TNavigationResult::Found);
  // Unchanged keys checked against their own stored record pass.
  EXPECT_NO_THROW(Table->CheckConstraints(Cursor.get(), &Session, false, second, false, nullptr, Cursor->RecordBuffer));
}

TEST_F(ConstraintTest, CheckWithALowerBoundRefusesSmallerValues) {
  // Edits the stored check definition in place. Clearing the maximum and setting a minimum of 2
  // turns qtyMax into a lower bound, still reported under its own name.
  auto* check = static_cast<TTarnexConstraintDefCheck*>(Table->ConstraintDefs().FindByName("qtyMax"));
  check->MaxValue->SetNull();
  check->MinValue->SetAsInteger(2);
  Fill(5, "ant", 2);
  // The minimum itself is allowed, as the maximum was.
  EXPECT_NO_THROW(CheckInsert());
  Fill(5, "ant", 1);
  ExpectEngineError([&] { CheckInsert(); }, 30029, "Constraint 'qtyMax' violated. Value in field 'qty' cannot be lower then '2'");
}

// ---------------------------------------------------------------------------------------------
// Records and indexes
// ---------------------------------------------------------------------------------------------

TEST_F(MemoryTableTest, InsertUpdateAndDeleteKeepEveryIndexInStep) {
  // byName ignores case and byN is descending. So the rows read Apple, fig, pear by name, and
  // pear(3), fig(2), Apple(1) by n.
  Open(Create("I", NameAndCount, {{"byName", {"name"}, true}, {"byN", {"n"}, false, false, false, true}}));
  const int32_t pear = Insert("pear", 3);
  Insert("Apple", 1);
  const int32_t fig = Insert("fig", 2);
  EXPECT_EQ(Walk(Table, "byName", 0), (std::vector<std::string>{"Apple", "fig", "pear"}));
  EXPECT_EQ(Walk(Table, "byN", 0), (std::vector<std::string>{"pear", "fig", "Apple"})) << "descending";
  // The fourth argument true walks byName from its end.
  EXPECT_EQ(Walk(Table, "byName", 0, true), (std::vector<std::string>{"pear", "fig", "Apple"}));

  // Updating fig to (zucchini, 9) has to move it in both trees: last by name and first in the
  // descending byN.
  Go(fig);
  PutText(*Cursor, 0, "zucchini");
  PutInt(*Cursor, 1, 9);
  ASSERT_TRUE(Table->UpdateRecord(Cursor.get()));
  EXPECT_EQ(Walk(Table, "byName", 0), (std::vector<std::string>{"Apple", "pear", "zucchini"}));
  EXPECT_EQ(Walk(Table, "byN", 0), (std::vector<std::string>{"zucchini", "pear", "Apple"}));

  // After pear is deleted, byName and table order (an empty index name) both give Apple, zucchini.
  // Both trees must still pass their integrity checks.
  Go(pear);
  ASSERT_TRUE(Table->DeleteRecord(Cursor.get()));
  EXPECT_EQ(Walk(Table, "byName", 0), (std::vector<std::string>{"Apple", "zucchini"}));
  EXPECT_EQ(Walk(Table, "", 0), (std::vector<std::string>{"Apple", "zucchini"}));
  for (const char* index : {"byName", "byN"}) TreeOf(index).CheckIntegrity(Session.SessionID);

  // Pear's old slot is used without navigating. Delete and update both answer false for a slot
  // that holds no record, and the count stays at 2.
  Cursor->RecordID = {pear, 0};
  EXPECT_FALSE(Table->DeleteRecord(Cursor.get())) << "a deleted record cannot be deleted again";
  EXPECT_FALSE(Table->UpdateRecord(Cursor.get()));
  EXPECT_EQ(Table->GetRecordCount(), 2);
}

// After a delete the cursor moves to the next record in its own order. It moves to the prior
// record when the deleted one was last, and it is set to Bof once the table is empty.
TEST_F(MemoryTableTest, DeleteLeavesTheCursorOnItsNeighbourInItsOwnOrder) {
  Open(Create("N", NameAndCount, {{"byName", {"name"}, true}}));
  const int32_t c = Insert("c", 0);
  const int32_t a = Insert("a", 0);
  const int32_t b = Insert("b", 0);
  // Order by name: a b c; table order: c a b.
  Cursor->SetIndexName("byName");
  // In name order a b c, deleting b leaves the cursor on c, although b was last in table order (c
  // a b).
  Go(b);
  ASSERT_TRUE(Table->DeleteRecord(Cursor.get()));
  EXPECT_EQ(Cursor->RecordID.PageNo, c) << "next in index order";
  // c is now last by name (a c), so the cursor falls back to a and is at neither end.
  Go(c);
  ASSERT_TRUE(Table->DeleteRecord(Cursor.get()));
  EXPECT_EQ(Cursor->RecordID.PageNo, a) << "the last one goes to the prior record";
  EXPECT_FALSE(Cursor->Bof || Cursor->Eof);
  Go(a);
  ASSERT_TRUE(Table->DeleteRecord(Cursor.get()));
  EXPECT_TRUE(Cursor->Bof) << "nothing left";

  // Once the table was empty, slots start again from 0: x takes slot 0 and w slot 1.
  const int32_t x = Insert("x", 0);
  const int32_t w = Insert("w", 0);
  EXPECT_EQ(x, 0) << "numbering restarts once the table was empty";
  // An empty index name selects table order, where w follows x.
  Cursor->SetIndexName("");
  Go(x);
  ASSERT_TRUE(Table->DeleteRecord(Cursor.get()));
  EXPECT_EQ(Cursor->RecordID.PageNo, w) << "next in table order";
}

// On an empty table Next reports AfterLast and sets Eof. With one record, Prior from Bof stays
// BeforeFirst and Next finds it. Next again passes the end and sets Eof, and Prior from there
// finds it once more.
TEST_F(MemoryTableTest, NavigationAnswersBofEofAndEmptyTables) {
  Open(Create("Nav", NameAndCount, {{"byName", {"name"}}}));
  Cursor->SetIndexName("byName");
  EXPECT_EQ(Table->Navigate(Cursor.get(), TNavigationDirection::Next), TNavigationResult::AfterLast);
  EXPECT_TRUE(Cursor->Eof);
  Insert("only", 1);
  Cursor->SetBOF();
  EXPECT_EQ(Table->Navigate(Cursor.get(), TNavigationDirection::Prior), TNavigationResult::BeforeFirst);
  EXPECT_EQ(Table->Navigate(Cursor.get(), TNavigationDirection::Next), TNavigationResult::Found);
  EXPECT_EQ(Text(*Cursor, 0), "only");
  EXPECT_EQ(Table->Navigate(Cursor.get(), TNavigationDirection::Next), TNavigationResult::AfterLast);
  EXPECT_TRUE(Cursor->Eof);
  EXPECT_EQ(Table->Navigate(Cursor.get(), TNavigationDirection::Prior), TNavigationResult::Found);
  EXPECT_EQ(Text(*Cursor, 0), "only");
}

TEST_F(MemoryTableTest, RecordNumbersFollowTheCursorsOrder) {
  Open(Create("R", NameAndCount, {{"byName", {"name"}}}));
  // The names go into slots 0 to 4 in this order, so slot 2 holds e.
  for (const char* name : {"d", "b", "e", "a", "c"}) Insert(name, 0);
  Go(2);  // "e"
  ASSERT_TRUE(Table->DeleteRecord(Cursor.get()));
  // Table order: d b a c (slots 0 1 3 4); index order: a b c d.
  struct TCase {
    const char* Index;
    int64_t RecNo;
    const char* Name;
  };
  // Record numbers count from 1 in the cursor's order. In table order 1, 3 and 4 give d, a and c,
  // and 99 is clamped to the last record, c. In name order 0 is clamped to the first record, a.
  const std::vector<TCase> cases = {{"", 1, "d"},  {"", 3, "a"},       {"", 4, "c"},      {"", 99, "c"},
                                    {"byName", 1, "a"}, {"byName", 3, "c"}, {"byName", 4, "d"}, {"byName", 0, "a"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Index) + " " + std::to_string(c.RecNo));
    Cursor->SetIndexName(c.Index);
    Table->SetRecNo(Cursor.get(), c.RecNo);
    ASSERT_EQ(Table->Navigate(Cursor.get(), TNavigationDirection::Current), TNavigationResult::Found);
    EXPECT_EQ(Text(*Cursor, 0), c.Name);
    // GetRecNo reports the clamped number: 99 reads back as 4 and 0 as 1.
    EXPECT_EQ(Table->GetRecNo(Cursor.get()), std::clamp<int64_t>(c.RecNo, 1, 4));
  }
  Cursor->SetBOF();
  // Before the first record the number is -1. The record count seen through this cursor is the
  // four live rows.
  EXPECT_EQ(Table->GetRecNo(Cursor.get()), -1);
  EXPECT_EQ(Table->GetCursorRecordCount(Cursor.get()), 4);
}

TEST_F(MemoryTableTest, EmptyingTenThousandRecordsWithTenIndexesFreesEveryPage) {
  std::vector<TField> fields;
  std::vector<TIndex> indexes;
  // Ten 12-character varchar fields, each with its own case-insensitive index.
  for (int k = 0; k < 10; ++k) {
    fields.push_back({"f" + std::to_string(k), FT::Varchar, 12});
    indexes.push_back({"i" + std::to_string(k), {"f" + std::to_string(k)}, true});
  }
  Open(Create("Big", fields, indexes));
  for (int r = 0; r < 10000; ++r) {
    Cursor->InitRecordBuffer(Cursor->RecordBuffer, false);
    // Field k holds r*(k+3) mod 997. For example, r = 400 and k = 0 give 1200 mod 997 = 203.
    // Values repeat, so each tree holds many equal keys.
    for (int k = 0; k < 10; ++k) PutText(*Cursor, k, "v" + std::to_string((r * (k + 3)) % 997));
    ASSERT_TRUE(Table->InsertRecord(Cursor.get()));
  }
  const auto* pages = static_cast<TTarnexMemoryPageManager*>(Table->GetPageManager());
  EXPECT_GT(const_cast<TTarnexMemoryPageManager*>(pages)->GetPageCount(), 10);
  // A second attached cursor makes EmptyTable refuse, and all 10,000 rows must stay.
  TTestCursor other("Big");
  other.Attach(Table);
  ExpectEngineError([&] { Table->EmptyTable(Cursor.get()); }, 10072,
                    "Cannot delete table 'Big'. Table is open by another dataset");
  EXPECT_EQ(Table->GetRecordCount(), 10000);
  other.Detach();

  // With only the fixture cursor left, emptying releases every tree. All ten roots return to -1,
  // no pages remain and CheckFree finds nothing still held.
  Table->EmptyTable(Cursor.get());
  EXPECT_EQ(Table->GetRecordCount(), 0);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(Table->IndexDefs().Items(k)->RootPageNo, -1);
  EXPECT_EQ(const_cast<TTarnexMemoryPageManager*>(pages)->GetPageCount(), 0);
  EXPECT_NO_THROW(Table->GetPageManager()->CheckFree());
  // The emptied table accepts inserts again, and slot numbering restarts at 0.
  Cursor->InitRecordBuffer(Cursor->RecordBuffer, false);
  PutText(*Cursor, 0, "again");
  ASSERT_TRUE(Table->InsertRecord(Cursor.get()));
  EXPECT_EQ(Cursor->RecordID.PageNo, 0);
  EXPECT_EQ(Walk(Table, "i0", 0), std::vector<std::string>{"again"});
}

TEST_F(MemoryTableTest, DeleteAllRecordsAndUpdateAllRecordsCoverTheWholeTable) {
  // byN is a plain index. The entry for uname sets its first two flags, the first being
  // ignore-case as on byName.
  Open(Create("All", NameAndCount, {{"byN", {"n"}}, {"uname", {"name"}, true, true}}));
  for (int r = 0; r < 5; ++r) Insert("r" + std::to_string(r), r);
  TTarnexVariant seven(DT::Integer);
  seven.SetAsInteger(7);
  // Field names are matched ignoring case, so 'N' finds n. Every row gets 7.
  Table->UpdateAllRecords(Cursor.get(), {"N"}, {&seven});
  for (const std::string& n : Walk(Table, "byN", 1)) EXPECT_EQ(n, "7");
  // With all keys equal, byN orders rows by RecordID, which here is insertion order r0 to r4.
  EXPECT_EQ(Walk(Table, "byN", 0), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"})) << "equal keys by RecordID";
  // Two field names with a single value fail on item 1 of 2. An unknown field name is reported by
  // name along with the table.
  ExpectEngineError([&] { Table->UpdateAllRecords(Cursor.get(), {"n", "name"}, {&seven}); }, 11448,
                    "Invalid item number - ItemNo = 1, ItemCount = 2");
  ExpectEngineError([&] { Table->UpdateAllRecords(Cursor.get(), {"nope"}, {&seven}); }, 11447,
                    "Cannot find field nope in table All");

  // Removes every row, leaves the cursor at Bof, empties the tree and frees all pages.
  Table->DeleteAllRecords(Cursor.get());
  EXPECT_EQ(Table->GetRecordCount(), 0);
  EXPECT_TRUE(Cursor->Bof);
  EXPECT_TRUE(Walk(Table, "byN", 0).empty());
  EXPECT_NO_THROW(Table->GetPageManager()->CheckFree());
}

TEST_F(MemoryTableTest, DropRefusesWhileAnotherCursorIsOpenThenLeavesTheCatalog) {
  auto* table = Create("Drop", NameAndCount, {{"byName", {"name"}}});
  Open(table);
  Insert("x", 1);
  // DropTable with only a session refuses while any cursor, here the fixture's own, is attached.
  // Both the catalog entry and the data stay.
  ExpectEngineError([&] { table->DropTable(&Session, false, false); }, 20017,
                    "Cannot delete table 'Drop'. Table is open by another dataset");
  EXPECT_EQ(Db.TableCount(), 1);
  EXPECT_EQ(Walk(table, "byName", 0), std::vector<std::string>{"x"});
  Cursor.reset();
  // With the cursor gone the drop succeeds and removes the table from Db.
  table->DropTable(&Session, false, false);
  EXPECT_EQ(Db.TableCount(), 0);
  TTestCursor probe("DROP");
  // Lookup by the upper-cased name finds nothing, so no table answers to that name any more.
  EXPECT_EQ(Db.FindTableData(&probe), nullptr);
}

// Buffers taken from the memory manager must all be given back. That covers the table's work
// buffer while a cursor is attached, and the scratch space used by update, record numbering and
// delete. The release comes once the last cursor leaves and the table is dropped.
TEST_F(MemoryTableTest, TheWorkAndScratchBuffersGoBackToTheMemoryManager) {
  const int64_t before = MemoryManager().AllocatedTotal();
  auto* table = Create("Buffers", NameAndCount, {{"byName", {"name"}}});
  Open(table);
  ASSERT_NE(table->WorkBuffer(), nullptr);
  const int32_t first = Insert("b", 1);
  Insert("a", 2);
  Go(first);
  PutInt(*Cursor, 1, 5);
  ASSERT_TRUE(table->UpdateRecord(Cursor.get()));  // the stored image's scratch
  Cursor->SetIndexName("byName");
  EXPECT_EQ(table->GetRecNo(Cursor.get()), 2);      // the record numbers' scratch
  ASSERT_TRUE(table->DeleteRecord(Cursor.get()));  // the neighbour search's scratch
  Cursor.reset();
  EXPECT_EQ(table->WorkBuffer(), nullptr) << "the last cursor left";
  table->DropTable(&Session, false, false);
  // The manager's total must return exactly to its value before the table existed.
  EXPECT_EQ(MemoryManager().AllocatedTotal(), before);
}

TEST_F(MemoryTableTest, RenameTableRefusesTakenNamesAndOpenCursors) {
  Create("Other", NameAndCount);
  Open(Create("Mine", NameAndCount));
  // The new name is compared ignoring case against other tables, so 'OTHER' is taken.
  ExpectEngineError([&] { Table->RenameTable(nullptr, "OTHER"); }, 11491,
                    "Cannot rename table 'Mine' to 'OTHER' - table with such name already exists");
  // The fixture cursor is attached, so renaming without naming it as the caller counts it as
  // another dataset. Naming it lets the rename through.
  ExpectEngineError([&] { Table->RenameTable(nullptr, "Fresh"); }, 10150,
                    "Cannot rename table 'Mine'. Table is open by another dataset");
  EXPECT_EQ(Table->TableName(), "Mine");
  Table->RenameTable(Cursor.get(), "Fresh");
  EXPECT_EQ(Table->TableName(), "Fresh");
  TTestCursor probe("fresh");
  // Found under the new name written in lower case.
  EXPECT_EQ(Db.FindTableData(&probe), Table);
}

TEST_F(MemoryTableTest, RenameFieldChecksNamesAndIndexes) {
  TTarnexConstraintDefs constraints;
  auto nn = std::make_unique<TTarnexConstraintDefNotNull>();
  nn->Name = "nn";
  nn->Target.Name = "n";
  constraints.Add(std::move(nn));
  Open(Create("F", {{"name", FT::Varchar, 10}, {"n", FT::Integer}, {"x", FT::Integer}}, {{"byName", {"name"}}},
              &constraints));
  // Rename checks in turn that the source field exists and that no other field has the target name
  // ignoring case ('X' clashes with x). It then checks that no index uses the field.
  ExpectEngineError([&] { Table->RenameField(Cursor.get(), "nope", "y"); }, 30343, "Field 'nope' not found");
  ExpectEngineError([&] { Table->RenameField(Cursor.get(), "n", "X"); }, 30344,
                    "Cannot rename field 'n'. Field 'X' already exists");
  ExpectEngineError([&] { Table->RenameField(Cursor.get(), "name", "title"); }, 11489,
                    "Cannot rename field 'name' in table 'F' - index 'byName' includes this field");
  Table->RenameField(Cursor.get(), "n", "count");
  EXPECT_EQ(Table->FieldDefs().Items(1)->Name, "count");
  // The not-null constraint's target name follows the rename of its field.
  EXPECT_EQ(static_cast<TTarnexConstraintDefNotNull*>(Table->ConstraintDefs().Items(0))->Target.Name, "count");
}

TEST_F(MemoryTableTest, DropConstraintOfAPrimaryKeyDropsItsIndex) {
  Open(Create("K", NameAndCount));
  TTarnexIndexDef pk;
  pk.Name = "pk";
  pk.Primary = true;
  pk.Columns.push_back({"n", false, false});
  // A primary index added through AddIndex records a constraint named after it.
  Table->AddIndex(pk, Cursor.get());
  ExpectEngineError([&] { Table->DropConstraint(Cursor.get(), "missing", false, false); }, 11482,
                    "Error - constraint 'missing' does not exist in table 'K'");
  // Constraint names ignore case, so 'PK' finds pk. Dropping the constraint also drops its index
  // and frees the tree's pages.
  Table->DropConstraint(Cursor.get(), "PK", false, false);
  EXPECT_EQ(Table->ConstraintDefs().Count(), 0);
  EXPECT_EQ(Table->IndexDefs().Count(), 0);
  EXPECT_NO_THROW(Table->GetPageManager()->CheckFree());
}

// ---------------------------------------------------------------------------------------------
// Autoincrement sequences
// ---------------------------------------------------------------------------------------------

TEST_F(MemoryTableTest, AutoincrementFieldsDrawFromTheirSequenceAndRememberTheLastValue) {
  // An autoincrement field gets a sequence named $S_Autoinc$<table>$<field>. Its last value is
  // kept per session and is unknown until a value has been drawn.
  Open(Create("Auto", {{"id", FT::AutoIncInteger}, {"name", FT::Varchar, 8}}));
  const TTarnexFieldDef& id = *Table->FieldDefs().Items(0);
  const TTarnexSequenceDef* sequence = Table->SequenceManager().SequenceDefs().FindByObjectID(id.SequenceID);
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(sequence->Name, "$S_Autoinc$Auto$id");
  ExpectEngineError([&] { Table->GetLastAutoinc(id, &Session); }, 30012,
                    "No SequenceLastValue in session for sequence '$S_Autoinc$Auto$id'. Call GetNextVal first");
  std::vector<int32_t> ids;
  for (int r = 0; r < 3; ++r) {
    // true makes InitRecordBuffer draw the next value into id, so the three records get 1, 2 and
    // 3.
    Cursor->InitRecordBuffer(Cursor->RecordBuffer, true);
    ids.push_back(Int(*Cursor, 0));
    ASSERT_TRUE(Table->InsertRecord(Cursor.get()));
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Table->GetLastAutoinc(id, &Session), 3);
  // Setting the last value to 40 makes the next draw 41.
  Table->SetLastAutoinc(id, 40);
  Cursor->InitRecordBuffer(Cursor->RecordBuffer, true);
  EXPECT_EQ(Int(*Cursor, 0), 41);
  // An unknown sequence number raises different codes from NextValue and from FindSequence.
  ExpectEngineError([&] { Table->SequenceManager().NextValue(&Session, 12345); }, 30010, "Sequence #12345 not found");
  ExpectEngineError([&] { Table->SequenceManager().FindSequence(12345); }, 30013, "Sequence #12345 not found");
}

// ---------------------------------------------------------------------------------------------
// BLOBs
// ---------------------------------------------------------------------------------------------

class BlobTest : public MemoryTableTest {
protected:
  void SetUp() override {
    MemoryTableTest::SetUp();
    // Field 1 is a memo and field 2 a wide memo, after a varchar at field 0.
    Open(Create("Blobs", {{"name", FT::Varchar, 10}, {"notes", FT::Memo}, {"wide", FT::WideMemo}}));
  }
  // Opens a write stream on field 1 and ends it with CloseBlob. An empty string writes nothing,
  // which leaves the field NULL, as the first BLOB test shows.
  void WriteNotes(const std::string& text) {
    TTarnexLocalBLOBStream* stream = Cursor->OpenBlob(true, 1, 2);
    if (!text.empty()) WriteExact(text.data(), static_cast<int32_t>(text.size()), *stream, 1);
    Cursor->CloseBlob(1);
  }
  // A NULL field reads as '<null>'. Otherwise Size counts a terminating zero byte, hence Size() -
  // 1.
  std::string ReadNotes() {
    TTarnexVariant v;
    Cursor->GetFieldValue(v, 1, false, true);
    if (v.IsNull()) return "<null>";
    return std::string(static_cast<const char*>(v.Data()), static_cast<size_t>(v.Size() - 1));
  }
  TTarnexMemoryTableData& Memory() { return *Table; }
};

TEST_F(BlobTest, ValuesRoundTripAndAnEmptyWriteMakesTheFieldNull) {
  Cursor->InitRecordBuffer(Cursor->RecordBuffer, false);
  PutText(*Cursor, 0, "a");
  WriteNotes("abc");
  TTarnexVariant memo;
  Cursor->GetFieldValue(memo, 1, false, true);
  // 'abc' reads back as 4 bytes, the last of them the terminating zero.
  ASSERT_EQ(memo.Size(), 4);
  EXPECT_EQ(static_cast<const uint8_t*>(memo.Data())[3], 0);
  TTarnexVariant wide(DT::WideVarchar);
  wide.SetAsWideString(u"xyz");
  Cursor->SetFieldValue(wide, 2, nullptr, true);
  TTarnexVariant readWide;
  Cursor->GetFieldValue(readWide, 2, false, true);
  // Three UTF-16 characters plus a 2-byte terminator make 8 bytes, compared including the
  // terminator.
  ASSERT_EQ(readWide.Size(), 8);
  EXPECT_EQ(std::memcmp(readWide.Data(), u"xyz", 8), 0);
  ASSERT_TRUE(Table->InsertRecord(Cursor.get()));
  const int32_t slot = Cursor->RecordID.PageNo;
  Go(slot);
  EXPECT_EQ(ReadNotes(), "abc");
  // One block each for notes and wide after the insert.
  EXPECT_EQ(Memory().BlobBlockCount(), 2);

  // Writing nothing makes notes NULL. After the update the block that held 'abc' is freed, leaving
  // only wide's.
  WriteNotes("");
  EXPECT_EQ(ReadNotes(), "<null>");
  ASSERT_TRUE(Table->UpdateRecord(Cursor.get()));
  EXPECT_EQ(Memory().BlobBlockCount(), 1) << "the replaced block is freed";
  Go(slot);
  EXPECT_EQ(ReadNotes(), "<null>");
}

TEST_F(BlobTest, UpdateDeleteAndCancelFreeExactlyTheBlocksTheyReplace) {
  Cursor->InitRecordBuffer(Cursor->RecordBuffer, false);
  WriteNotes("first");
  ASSERT_TRUE(Table->InsertRecord(Cursor.get()));
  const int32_t slot = Cursor->RecordID.PageNo;
  // After the insert only notes holds a block; the wide memo was never written.
  EXPECT_EQ(Memory().BlobBlockCount(), 1);

  Go(slot);
  // While editing, the stored value and the edited one each hold a block.
  WriteNotes("second");
  EXPECT_EQ(Memory().BlobBlockCount(), 2) << "stored and edited value";
  // Cancelling frees the edited block, and re-reading shows the stored 'first'.
  Table->CancelEdit(Cursor.get());
  EXPECT_EQ(Memory().BlobBlockCount(), 1);
  Go(slot);
  EXPECT_EQ(ReadNotes(), "first");

  // A second write during the same edit replaces the edit's own block rather than adding a third.
  // The update then frees the stored block.
  WriteNotes("third");
  WriteNotes("fourth");
  EXPECT_EQ(Memory().BlobBlockCount(), 2) << "a second write replaces the buffer's own block";
  ASSERT_TRUE(Table->UpdateRecord(Cursor.get()));
  EXPECT_EQ(Memory().BlobBlockCount(), 1);
  Go(slot);
  EXPECT_EQ(ReadNotes(), "fourth");

  // A copy of a stored record posted as a new one gets its own block.
  ASSERT_TRUE(Table->InsertRecord(Cursor.get()));
  const int32_t copy = Cursor->RecordID.PageNo;
  EXPECT_EQ(Memory().BlobBlockCount(), 2);
  // Deleting the original frees only its block, and the copy still reads 'fourth'.
  Go(slot);
  ASSERT_TRUE(Table->DeleteRecord(Cursor.get()));
  EXPECT_EQ(Memory().BlobBlockCount(), 1);
  Go(copy);
  EXPECT_EQ(ReadNotes(), "fourth");
  // DeleteAllRecords frees the last block.
  Table->DeleteAllRecords(Cursor.get());
  EXPECT_EQ(Memory().BlobBlockCount(), 0);
}

TEST_F(BlobTest, CompressedValuesSpanningSeveralBlocksRoundTrip) {
  // For each algorithm, a fresh table with one compressed memo field and 4096-byte BLOB blocks.
  for (TTarnexCompressionAlgorithm algorithm : {TTarnexCompressionAlgorithm::ZLIB, TTarnexCompressionAlgorithm::BZIP}) {
    SCOPED_TRACE(AlgorithmName(algorithm));
    auto fields = MakeFields({{"notes", FT::Memo}});
    fields->Items(0)->BlobCompressionAlgorithm = static_cast<uint8_t>(algorithm);
    fields->Items(0)->BlobCompressionMode = algorithm == TTarnexCompressionAlgorithm::ZLIB ? 6 : 9;
    fields->Items(0)->BlobBlockSize = 4096;
    TTestCursor creator("Packed" + AlgorithmName(algorithm));
    auto* table = Db.CreateTableData(&creator);
    table->CreateTable(&creator, fields.get(), nullptr, nullptr);
    TTestCursor c(creator.TableName);
    c.Attach(table);
    std::string text;
    // 3000 lines whose numbers are i*7919 mod 1000, e.g. 919 for i = 1. The text must read back
    // byte for byte, and one BLOB block is counted for it.
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
    c.InitRecordBuffer(c.RecordBuffer, false);
    TTarnexVariant v(DT::Varchar);
    v.SetAsString(text);
    c.SetFieldValue(v, 0, nullptr, true);
    ASSERT_TRUE(table->InsertRecord(&c));
    // Clear Bof and Eof so Current re-reads the inserted record.
    c.Bof = c.Eof = false;
    ASSERT_EQ(table->Navigate(&c, TNavigationDirection::Current), TNavigationResult::Found);
    TTarnexVariant back;
    c.GetFieldValue(back, 0, false, true);
    EXPECT_EQ(back.AsString(), text);
    EXPECT_EQ(static_cast<TTarnexMemoryTableData*>(table)->BlobBlockCount(), 1);
  }
}

// A temporary table keeps BLOBs in a nameless file and numbers records by ordinal. It refuses
// single-row delete and update and DeleteAllRecords. It drops itself, closing that file, when its
// last cursor is removed.
TEST(TemporaryTable, RowsBlobsAndSelfDrop) {
  TTarnexTemporaryDatabaseData temp;
  TTestCursor creator("scratch");
  auto* table = temp.CreateTableData(&creator);
  auto fields = MakeFields({{"name", FT::Varchar, 10}, {"notes", FT::Memo}});
  auto indexes = MakeIndexes({{"byName", {"name"}, true}});
  table->CreateTable(&creator, fields.get(), nullptr, indexes.get());
  auto* tempTable = static_cast<TTarnexTemporaryTableData*>(table);
  // The count of open nameless files now includes the BLOB file, so it can be seen closed at the
  // end.
  const int openWithBlobFile = CountOpenNamelessFiles();
  ASSERT_NE(nullptr, tempTable->BlobFile());
  EXPECT_TRUE(IsNamelessFile(tempTable->BlobFile()->Handle()));
  {
    TTestCursor c("scratch");
    c.Attach(table);
    for (const char* name : {"b", "c", "a"}) {
      c.InitRecordBuffer(c.RecordBuffer, false);
      PutText(c, 0, name);
      TTarnexVariant memo(DT::Varchar);
      memo.SetAsString(std::string("memo of ") + name);
      c.SetFieldValue(memo, 1, nullptr, true);
      ASSERT_TRUE(table->InsertRecord(&c));
    }
    // The third insert has ordinal 2, so ordinals start at 0.
    EXPECT_EQ(c.RecordID.AsNumber(), 2u) << "ordinals";
    EXPECT_EQ(Walk(table, "byName", 0), (std::vector<std::string>{"a", "b", "c"}));
    // Ordinal 0 is the first insert, 'b', with its memo.
    c.RecordID = TTarnexRecordID::FromNumber(0);
    c.Bof = c.Eof = false;
    ASSERT_EQ(table->Navigate(&c, TNavigationDirection::Current), TNavigationResult::Found);
    TTarnexVariant memo;
    c.GetFieldValue(memo, 1, false, true);
    EXPECT_EQ(memo.AsString(), "memo of b");
    // Delete and update of a single record answer false.
    EXPECT_FALSE(table->DeleteRecord(&c));
    EXPECT_FALSE(table->UpdateRecord(&c));
    ExpectEngineError([&] { table->DeleteAllRecords(&c); }, 11301, "Error - operation is not supported");
    // Record number 3 in table order reads back as 3.
    table->SetRecNoInTableOrder(&c, 3);
    EXPECT_EQ(table->GetRecNoInTableOrder(&c), 3);
    c.Registered = false;
    // With the cursor marked unregistered, removing it with true leaves the table in the database.
    // Adding the cursor back and removing it the plain way drops the table.
    table->RemoveCursor(&c, true);
    EXPECT_EQ(temp.TableCount(), 1) << "kept by its last cursor";
    table->AddCursor(&c);
    table->RemoveCursor(&c);
  }
  EXPECT_EQ(temp.TableCount(), 0) << "the last cursor leaving drops the table";
  EXPECT_EQ(CountOpenNamelessFiles(), openWithBlobFile - 1) << "and closes its BLOB file";
}

// ---------------------------------------------------------------------------------------------
// Record sets
// ---------------------------------------------------------------------------------------------

TEST(RecordBitmap, NavigationAndUpkeep) {
  // Navigation answers NoRecord while the set is inactive and AfterLast once it is active but
  // empty.
  TTarnexRecordBitmap set(nullptr);
  TNavigationRequest r;
  r.Direction = TNavigationDirection::Next;
  r.GoFirst = true;
  set.Navigate(r);
  EXPECT_EQ(r.Result, TNavigationResult::NoRecord) << "inactive";
  set.SetActive(true);
  set.Navigate(r);
  EXPECT_EQ(r.Result, TNavigationResult::AfterLast) << "empty";
  // IDs keep the order they are given in, so this set is not sorted. After InsertAfter and
  // InsertFirst the list reads 1 4 9 7 2.
  for (int32_t id : {4, 9, 2}) set.Append({id, 0});
  EXPECT_FALSE(set.IDs().Sorted());
  set.InsertAfter({9, 0}, {7, 0});
  set.InsertFirst({1, 0});
  // 1 4 9 7 2
  struct TCase {
    TNavigationDirection Direction;
    bool GoFirst, GoLast;
    int32_t From;
    TNavigationResult Result;
    int32_t To;
  };
  // GoFirst or GoLast start from an end whatever From holds: Next from the start gives 1 and Prior
  // from the end gives 2. From an ID, the neighbours come in list order, and Current on an absent
  // ID is NoRecord.
  const std::vector<TCase> cases = {
      {TNavigationDirection::Next, true, false, 0, TNavigationResult::Found, 1},
      {TNavigationDirection::Prior, true, false, 0, TNavigationResult::BeforeFirst, 0},
      {TNavigationDirection::Prior, false, true, 0, TNavigationResult::Found, 2},
      {TNavigationDirection::Next, false, true, 0, TNavigationResult::AfterLast, 0},
      {TNavigationDirection::Next, false, false, 9, TNavigationResult::Found, 7},
      {TNavigationDirection::Prior, false, false, 9, TNavigationResult::Found, 4},
      {TNavigationDirection::Next, false, false, 2, TNavigationResult::AfterLast, 0},
      {TNavigationDirection::Prior, false, false, 1, TNavigationResult::BeforeFirst, 0},
      {TNavigationDirection::Current, false, false, 7, TNavigationResult::Found, 7},
      {TNavigationDirection::Current, false, false, 5, TNavigationResult::NoRecord, 0},
      // A re-read from before the first or after the last record looks the current ID up.
      {TNavigationDirection::Current, true, false, 9, TNavigationResult::Found, 9},
      {TNavigationDirection::Current, false, true, 2, TNavigationResult::Found, 2},
      {TNavigationDirection::Current, true, false, 5, TNavigationResult::NoRecord, 0},
  };
  for (const TCase& c : cases) {
    TNavigationRequest q;
    q.Direction = c.Direction;
    q.GoFirst = c.GoFirst;
    q.GoLast = c.GoLast;
    q.RecordID = {c.From, 0};
    set.Navigate(q);
    EXPECT_EQ(q.Result, c.Result) << c.From;
    if (c.Result == TNavigationResult::Found) {
      EXPECT_EQ(q.RecordID.PageNo, c.To);
      // A found record clears both end flags in the request.
      EXPECT_FALSE(q.GoFirst || q.GoLast);
    }
  }
  // Record numbers are 1-based positions: 9 is third and position 4 holds 7.
  EXPECT_EQ(set.RecNoOf({9, 0}), 3);
  EXPECT_EQ(set.IDAt(4).PageNo, 7);
  // Position 6 lies past the five entries.
  ExpectEngineError([&] { set.IDAt(6); }, 11326, "Invalid item number - ItemNo = 6, ItemCount = 5");
  set.Remove({9, 0});
  // Removing 9 a second time, or inserting after it, reports it missing.
  ExpectEngineError([&] { set.Remove({9, 0}); }, 11327, "Record does not exist, ID = 9, 0");
  ExpectEngineError([&] { set.InsertAfter({9, 0}, {3, 0}); }, 11332, "Record does not exist, ID = 9, 0");
  TTarnexRecordBitmap ordered(nullptr);
  ordered.Append({1, 0});
  // Appending an ID already present is refused.
  ExpectEngineError([&] { ordered.Append({1, 0}); }, 11328,
                    "Error adding record to record map - duplicate record ID = 1 0");
}

TEST(RecordBitmap, LookupsAfterStepsAndChangesAgreeWithTheList) {
  // Places found from the last place used must be those of the list itself, whatever was
  // inserted or removed in between, in ordered and unordered sets.
  for (bool shuffled : {false, true}) {
    SCOPED_TRACE(shuffled);
    TTarnexRecordBitmap set(nullptr);
    set.SetActive(true);
    std::vector<int32_t> model;
    // model holds the expected order: 1 to 200, shuffled with a fixed seed in the second pass so
    // that runs repeat.
    for (int32_t id = 1; id <= 200; ++id) model.push_back(id);
    if (shuffled) std::shuffle(model.begin(), model.end(), std::mt19937(7));
    for (int32_t id : model) set.Append({id, 0});
    std::mt19937 random(11);
    int32_t nextID = 1000;
    for (int step = 0; step < 3000; ++step) {
      ASSERT_FALSE(model.empty());
      const size_t at = random() % model.size();
      const int32_t id = model[at];
      // Cases 0 to 3 are a step, an insert after id, a remove and a position lookup. Cases 4 and 5
      // both fall to default, the RecNoOf checks.
      switch (random() % 6) {
        case 0: {  // a step either way from id
          TNavigationRequest q;
          q.Direction = random() % 2 ? TNavigationDirection::Next : TNavigationDirection::Prior;
          q.RecordID = {id, 0};
          set.Navigate(q);
          const bool next = q.Direction == TNavigationDirection::Next;
          if (next ? at + 1 < model.size() : at > 0) {
            ASSERT_EQ(q.Result, TNavigationResult::Found);
            ASSERT_EQ(q.RecordID.PageNo, model[next ? at + 1 : at - 1]);
          } else {
            ASSERT_EQ(q.Result, next ? TNavigationResult::AfterLast : TNavigationResult::BeforeFirst);
          }
          break;
        }
        case 1:
          // New IDs start at 1000 and only grow, so they never clash with 1 to 200 or with each
          // other.
          set.InsertAfter({id, 0}, {nextID, 0});
          model.insert(model.begin() + static_cast<std::ptrdiff_t>(at) + 1, nextID++);
          break;
        case 2:
          // At least one entry always remains, so the next step has an id to pick.
          if (model.size() > 1) {
            set.Remove({id, 0});
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
          }
          break;
        case 3:
          ASSERT_EQ(set.IDAt(static_cast<int64_t>(at) + 1).PageNo, id);
          break;
        default:
          ASSERT_EQ(set.RecNoOf({id, 0}), static_cast<int64_t>(at) + 1);
          // id + 5000 is at least 5001. That exceeds every ID used, since fewer than 3000 inserts
          // start from 1000, so it must be absent.
          ASSERT_EQ(set.RecNoOf({id + 5000, 0}), -1);
          break;
      }
    }
    // A full pass confirms that every remaining ID sits at its model position.
    for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(set.RecNoOf({model[i], 0}), static_cast<int64_t>(i) + 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Randomized run against a model
// ---------------------------------------------------------------------------------------------

TEST_F(MemoryTableTest, RandomizedChangesKeepEveryIndexEqualToASortedModel) {
  // byWord ignores case, byN is plain and byTagDesc is descending.
  Open(Create("Rnd", {{"word", FT::Varchar, 12}, {"n", FT::Integer}, {"tag", FT::Varchar, 4}},
              {{"byWord", {"word"}, true}, {"byN", {"n"}}, {"byTagDesc", {"tag"}, false, false, false, true}}));
  // Words repeat in other letter cases, so byWord gets many keys that are equal ignoring case.
  const std::vector<std::string> words = {"moth", "MOTH", "Moth", "beetle", "ant", "Ant", "silverfish", "wasp", "fly"};
  const std::vector<std::string> tags = {"a", "b", "c", "d", "e"};
  struct TRow {
    std::string Word;
    int32_t N;
    std::string Tag;
  };
  // Keyed by slot, so map order is slot order, which the expected orders use to break ties.
  std::map<int32_t, TRow> model;  // slot -> row
  // The table is not emptied between seeds, so each later seed starts from the rows the earlier
  // ones left.
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    for (int batch = 0; batch < 6; ++batch) {
      for (int step = 0; step < 400; ++step) {
        // Actions 0 to 4 insert, 5 to 7 update and 8 to 9 delete. An empty model always inserts.
        const int action = static_cast<int>(random() % 10);
        if (model.empty() || action < 5) {
          TRow row{words[random() % words.size()], static_cast<int32_t>(random() % 50), tags[random() % tags.size()]};
          Cursor->InitRecordBuffer(Cursor->RecordBuffer, false);
          PutText(*Cursor, 0, row.Word);
          PutInt(*Cursor, 1, row.N);
          PutText(*Cursor, 2, row.Tag);
          ASSERT_TRUE(Table->InsertRecord(Cursor.get()));
          model[Cursor->RecordID.PageNo] = row;
          continue;
        }
        // Picks a random live slot and reads it.
        auto it = model.begin();
        std::advance(it, static_cast<long>(random() % model.size()));
        Go(it->first);
        if (action < 8) {
          // Only N and Word change; the tag stays, so byTagDesc must keep this row's place among
          // equal tags.
          TRow& row = it->second;
          row.N = static_cast<int32_t>(random() % 50);
          row.Word = words[random() % words.size()];
          PutInt(*Cursor, 1, row.N);
          PutText(*Cursor, 0, row.Word);
          ASSERT_TRUE(Table->UpdateRecord(Cursor.get()));
        } else {
          ASSERT_TRUE(Table->DeleteRecord(Cursor.get()));
          model.erase(it);
        }
      }
      // Expected orders: by key (collation, ignoring case for byWord), then by slot.
      std::vector<std::pair<int32_t, TRow>> rows(model.begin(), model.end());
      // stable_sort keeps slot order among equal keys. This matches the trees' tie-break by
      // RecordID seen in the UpdateAllRecords test.
      auto expect = [&](const std::string& index, int32_t field, auto less) {
        auto sorted = rows;
        std::stable_sort(sorted.begin(), sorted.end(), less);
        std::vector<std::string> want;
        for (const auto& [slot, row] : sorted) want.push_back(field == 0 ? row.Word : field == 1 ? std::to_string(row.N) : row.Tag);
        EXPECT_EQ(Walk(Table, index, field), want) << index;
        TreeOf(index).CheckIntegrity(Session.SessionID);
      };
      // AnsiCompareText ignores case for byWord, and AnsiCompareStr with > gives the descending
      // tag order.
      expect("byWord", 0, [](const auto& a, const auto& b) { return AnsiCompareText(a.second.Word, b.second.Word) < 0; });
      expect("byN", 1, [](const auto& a, const auto& b) { return a.second.N < b.second.N; });
      expect("byTagDesc", 2, [](const auto& a, const auto& b) { return AnsiCompareStr(a.second.Tag, b.second.Tag) > 0; });
      // The table's count must equal the model's after every batch.
      EXPECT_EQ(Table->GetRecordCount(), static_cast<int64_t>(model.size()));
    }
  }
}

}  // namespace
