// Foreign keys of the table object, defined through the table component on "MEMORY": validation
// and the mirror in the referenced table, the check of a referencing row by match type, the
// actions on delete and on update (only when the key changes), self-references and cycles, the
// lookup of a referenced key across types, and the drop and rename rules.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TarnexTestSupport.h"
#include "engine/access/TarnexLocalEngine.h"
#include "engine/access/TarnexVariant.h"
#include "engine/client/TarnexMain.h"
#include "engine/storage/TarnexBaseEngine.h"

namespace {

using TAction = TTarnexReferentialAction;
using TMatch = TTarnexMatchType;
using TPid = std::optional<int32_t>;  // a nullable integer column

// A table on "MEMORY", dropped (ignoring its foreign keys) when the test ends.
class TFkTable : public TTarnexTable {
public:
  // Every instance gets the component name "fk"; the table name selects the stored table.
  explicit TFkTable(const std::string& tableName) {
    SetName("fk");
    SetTableName(tableName);
  }
  // Drops the table with DeleteTable(true), which goes ahead where the plain call is refused with
  // 11481 for a table that has keys. Errors are swallowed so the destructor never throws.
  ~TFkTable() override {
    try {
      Close();
      if (Exists()) DeleteTable(true);
    } catch (...) {
    }
  }
  // Returns the new definition so a caller can set more of it, as MakeChild does with the default
  // of pid.
  TTarnexAdvFieldDef& Field(const std::string& name, TTarnexFieldType type, int32_t size = 0) {
    return AdvFieldDefs().Add(name, type, size);
  }
  void PrimaryKey(const std::string& fields) {
    // The index is named "pk_" plus the table name, e.g. pk_FK_PARENT, which is the name
    // DroppingKeysDropsTheirCounterparts drops.
    IndexDefs().Add("pk_" + TableName(), fields, {TIndexOption::ixPrimary});
  }
  // fields lists the referencing columns separated by ';', as in "a;b". The key is returned so a
  // test can set its actions or match type.
  TTarnexForeignKeyDef& ForeignKey(const std::string& name, const std::string& fields, const std::string& table) {
    TTarnexForeignKeyDef& key = ForeignKeyDefs().Add();
    key.Name = name;
    key.FieldNames = fields;
    key.ReferenceTableName = table;
    return key;
  }
  // Appends a record of integer columns (nullopt: null, even over a default).
  void Insert(const std::vector<std::pair<std::string, TPid>>& values) {
    Append();
    for (const auto& [name, value] : values) {
      // Clear stores null even where the column has a default, so pid of row 13 stays null instead
      // of taking 2.
      if (value) FieldByName(name).SetAsInteger(*value);
      else FieldByName(name).Clear();
    }
    // Post is where the foreign key checks run. A refused post leaves the append pending, and
    // callers cancel it.
    Post();
  }
  // The values of column `name` in table order, from the first record.
  std::vector<TPid> Column(const std::string& name) {
    std::vector<TPid> values;
    // The values come in record order. An id changed in place keeps its position, so ids 1, 2, 3
    // with 1 changed to 5 read 5, 2, 3.
    First();
    while (!Eof()) {
      TField& field = FieldByName(name);
      values.push_back(field.IsNull() ? TPid() : TPid(field.AsInteger()));
      Next();
    }
    return values;
  }
  // Sets integer column `name` of the record whose id is `id`, posting it; the code raised (0).
  int32_t Update(int32_t id, const std::string& name, TPid value) {
    // Returns -1 when no record has that id, a value no engine code takes.
    if (!Locate("id", {Variant::FromInteger(id)}, {})) return -1;
    Edit();
    if (value) FieldByName(name).SetAsInteger(*value);
    else FieldByName(name).Clear();
    const int32_t code = CodeOf([&] { Post(); });
    // A refused post is cancelled, so the table leaves edit state and the record keeps its old
    // value.
    if (code != 0) Cancel();
    return code;
  }
  int32_t Remove(int32_t id) {
    if (!Locate("id", {Variant::FromInteger(id)}, {})) return -1;
    // Unlike Update, nothing is cancelled after a refused delete.
    return CodeOf([&] { Delete(); });
  }
};

// The table object of a table of "MEMORY".
TTarnexTableData& TableObject(const std::string& name) {
  // Looks only in the "MEMORY" database. A missing database or table raises std::runtime_error.
  TTarnexDatabaseData* database = DatabaseList().FindByName("MEMORY");
  for (int32_t i = 0; database != nullptr && i < database->TableCount(); ++i)
    if (database->Tables(i)->TableName() == name) return *database->Tables(i);
  throw std::runtime_error("no table " + name);
}

// Collects one table's constraints of one type. Foreign keys and their mirrors are both read
// through TTarnexConstraintDefForeignKeyAction, whose Key, Table and Columns the tests inspect.
std::vector<const TTarnexConstraintDefForeignKeyAction*> Constraints(const std::string& table,
                                                                   TTarnexConstraintType type) {
  std::vector<const TTarnexConstraintDefForeignKeyAction*> found;
  TTarnexConstraintDefs& list = TableObject(table).ConstraintDefs();
  for (int32_t i = 0; i < list.Count(); ++i)
    if (list.Items(i)->ConstraintType == type)
      found.push_back(static_cast<const TTarnexConstraintDefForeignKeyAction*>(list.Items(i)));
  return found;
}

// FK_PARENT (id primary key, name) with ids 1, 2, 3.
void MakeParent(TFkTable& parent) {
  parent.Field("id", TTarnexFieldType::Integer);
  parent.Field("name", TTarnexFieldType::Varchar, 20);
  parent.PrimaryKey("id");
  parent.CreateTable();
  parent.Open();
  // Only id is set, so name stays null.
  for (int32_t id : {1, 2, 3}) parent.Insert({{"id", id}});
}

// FK_CHILD (id primary key, pid defaulting to 2) whose foreign key fk_pid refers to FK_PARENT,
// with rows 10 and 11 under parent 1, 12 under parent 2 and 13 under none.
void MakeChild(TFkTable& child, TAction onDelete, TAction onUpdate) {
  child.Field("id", TTarnexFieldType::Integer);
  // pid defaults to 2, the value that SetDefault actions write.
  child.Field("pid", TTarnexFieldType::Integer).DefaultValue->SetAsInteger(2);
  child.PrimaryKey("id");
  TTarnexForeignKeyDef& key = child.ForeignKey("fk_pid", "pid", "FK_PARENT");
  key.DeleteAction = onDelete;
  key.UpdateAction = onUpdate;
  child.CreateTable();
  child.Open();
  child.Insert({{"id", 10}, {"pid", 1}});
  child.Insert({{"id", 11}, {"pid", 1}});
  child.Insert({{"id", 12}, {"pid", 2}});
  // Row 13 references nothing, so no action ever touches it.
  child.Insert({{"id", 13}, {"pid", TPid()}});
}

}  // namespace

TEST(TarnexForeignKeys, CreationMirrorsTheKeyInTheReferencedTable) {
  TFkTable parent("FK_PARENT"), child("FK_CHILD");
  MakeParent(parent);
  MakeChild(child, TAction::Cascade, TAction::SetNull);
  // The key and its mirror point at each other: each one's Key carries the other's name and
  // ObjectID.
  const auto keys = Constraints("FK_CHILD", TTarnexConstraintType::ForeignKey);
  const auto mirrors = Constraints("FK_PARENT", TTarnexConstraintType::ForeignKeyAction);
  ASSERT_EQ(keys.size(), 1u);
  ASSERT_EQ(mirrors.size(), 1u);
  // The mirror is named after the key with "_Action" appended.
  EXPECT_EQ(mirrors[0]->Name, "fk_pid_Action");
  EXPECT_EQ(mirrors[0]->Table.Name, "FK_CHILD");
  EXPECT_EQ(mirrors[0]->Key.Name, "fk_pid");
  EXPECT_EQ(mirrors[0]->Key.ObjectID, keys[0]->ObjectID);
  EXPECT_EQ(keys[0]->Key.Name, "fk_pid_Action");
  EXPECT_EQ(keys[0]->Key.ObjectID, mirrors[0]->ObjectID);
  EXPECT_EQ(mirrors[0]->DeleteAction, TAction::Cascade);
  EXPECT_EQ(mirrors[0]->UpdateAction, TAction::SetNull);
  ASSERT_EQ(mirrors[0]->Columns.size(), 1u);
  EXPECT_EQ(mirrors[0]->Columns[0].Name, "pid");
  // IsReferenced marks the table that others refer to, and HasForeignKeys marks the table that
  // refers.
  EXPECT_TRUE(TableObject("FK_PARENT").ConstraintDefs().IsReferenced());
  EXPECT_TRUE(TableObject("FK_CHILD").ConstraintDefs().HasForeignKeys());
  // A second key from another table gets the next free mirror name.
  TFkTable other("FK_OTHER");
  other.Field("pid", TTarnexFieldType::Integer);
  // Same key name as in FK_CHILD, so the name "fk_pid_Action" is already taken in FK_PARENT.
  other.ForeignKey("fk_pid", "pid", "FK_PARENT");
  other.CreateTable();
  const auto both = Constraints("FK_PARENT", TTarnexConstraintType::ForeignKeyAction);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1]->Name.rfind("fk_pid_", 0), 0u);
  EXPECT_NE(both[1]->Name, "fk_pid_Action");
  EXPECT_EQ(both[1]->Table.Name, "FK_OTHER");
}

TEST(TarnexForeignKeys, InvalidDefinitionsAreRefusedAndLeaveNoTableAndNoMirror) {
  // FK_KEYLESS has a column but no primary key, so no foreign key can refer to it.
  TFkTable parent("FK_PARENT"), keyless("FK_KEYLESS");
  MakeParent(parent);
  keyless.Field("id", TTarnexFieldType::Integer);
  keyless.CreateTable();
  struct TCase {
    const char* Fields;
    const char* Table;
    TTarnexFieldType PidType;
    int32_t Code;
    const char* Message;
  } cases[] = {
      {"pid", "FK_NOSUCH", TTarnexFieldType::Integer, 11435,
       "Invalid foreign key 'fk_bad' definition in table 'FK_BAD' - referenced table 'FK_NOSUCH' does not exist"},
      {"pid", "FK_KEYLESS", TTarnexFieldType::Integer, 11442,
       "Invalid foreign key 'fk_bad' definition in table 'FK_BAD' - referenced table 'FK_KEYLESS' has no primary key"},
      {"pid;id", "FK_PARENT", TTarnexFieldType::Integer, 11443,
       "Invalid foreign key 'fk_bad' definition in table 'FK_BAD' - referenced table 'FK_PARENT' has primary key "
       "that does not correspond foreign key by number of fields"},
      {"pid", "FK_PARENT", TTarnexFieldType::Memo, 11446,
       "Invalid foreign key 'fk_bad' definition in table 'FK_BAD' - types of foreign key field 'pid' and primary "
       "key field 'id' of the referenced table 'FK_PARENT' mismatches"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    // Each case gets a fresh FK_BAD that never comes into being, and FK_PARENT must keep no mirror
    // from any of them.
    TFkTable bad("FK_BAD");
    bad.Field("id", TTarnexFieldType::Integer);
    bad.Field("pid", c.PidType);
    bad.ForeignKey("fk_bad", c.Fields, c.Table);
    ExpectEngineError([&] { bad.CreateTable(); }, c.Code, c.Message);
    EXPECT_FALSE(bad.Exists());
    EXPECT_TRUE(Constraints("FK_PARENT", TTarnexConstraintType::ForeignKeyAction).empty());
  }
}

TEST(TarnexForeignKeys, ALaterInvalidKeyTakesBackTheMirrorsOfTheEarlierOnes) {
  TFkTable parent("FK_PARENT"), keyless("FK_KEYLESS"), bad("FK_BAD");
  MakeParent(parent);
  keyless.Field("id", TTarnexFieldType::Integer);
  keyless.CreateTable();
  bad.Field("id", TTarnexFieldType::Integer);
  bad.Field("pid", TTarnexFieldType::Integer);
  bad.ForeignKey("fk_good", "pid", "FK_PARENT");
  bad.ForeignKey("fk_bad", "id", "FK_KEYLESS");
  // fk_good is valid and mirrored in FK_PARENT; fk_bad then fails with 11442, the code of a
  // referenced table with no primary key.
  EXPECT_EQ(CodeOf([&] { bad.CreateTable(); }), 11442);
  EXPECT_FALSE(bad.Exists());
  EXPECT_TRUE(Constraints("FK_PARENT", TTarnexConstraintType::ForeignKeyAction).empty());
  EXPECT_FALSE(TableObject("FK_PARENT").ConstraintDefs().IsReferenced());
  // The referenced table is edited and emptied as if the failed table had never been tried.
  EXPECT_EQ(parent.Update(1, "id", 7), 0);
  EXPECT_EQ(parent.Remove(2), 0);
  EXPECT_EQ(parent.Column("id"), (std::vector<TPid>{7, 3}));
}

// FK_PAIR holds the single key (1, 10). Simple accepts a pair with any null part. Full accepts
// only all nulls or a complete match. Partial compares only the non-null parts, so (null, 10)
// finds (1, 10) but (null, 11) does not.
TEST(TarnexForeignKeys, ReferencingRowsAreCheckedByMatchType) {
  TFkTable pair("FK_PAIR");
  pair.Field("x", TTarnexFieldType::Integer);
  pair.Field("y", TTarnexFieldType::Integer);
  pair.PrimaryKey("x;y");
  pair.CreateTable();
  pair.Open();
  pair.Insert({{"x", 1}, {"y", 10}});
  struct TCase {
    TMatch Match;
    TPid A, B;
    bool Accepted;
  } cases[] = {
      {TMatch::Simple, 1, 10, true},      {TMatch::Simple, 2, 10, false},   {TMatch::Simple, 2, TPid(), true},
      {TMatch::Simple, TPid(), TPid(), true},
      {TMatch::Full, 1, 10, true},        {TMatch::Full, 1, TPid(), false}, {TMatch::Full, TPid(), TPid(), true},
      {TMatch::Full, 1, 11, false},
      {TMatch::Partial, 1, TPid(), true}, {TMatch::Partial, 2, TPid(), false},
      {TMatch::Partial, TPid(), 10, true}, {TMatch::Partial, TPid(), 11, false},
      {TMatch::Partial, TPid(), TPid(), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.Match) << " " << c.A.value_or(-1) << " "
                                    << c.B.value_or(-1));
    // Each case builds its own child table, so inserts from earlier cases do not count.
    TFkTable child("FK_PAIRCHILD");
    child.Field("id", TTarnexFieldType::Integer);
    child.Field("a", TTarnexFieldType::Integer);
    child.Field("b", TTarnexFieldType::Integer);
    child.ForeignKey("fk_pair", "a;b", "FK_PAIR").MatchType = c.Match;
    child.CreateTable();
    child.Open();
    const int32_t code = CodeOf([&] { child.Insert({{"id", 1}, {"a", c.A}, {"b", c.B}}); });
    // A refused insert is cancelled, so RecordCount counts only posted rows.
    if (code != 0) child.Cancel();
    EXPECT_EQ(code, c.Accepted ? 0 : 11420);
    EXPECT_EQ(child.RecordCount(), c.Accepted ? 1 : 0);
  }
}

TEST(TarnexForeignKeys, AReferencedKeyIsFoundAcrossTypesAndCaseModes) {
  TFkTable parent("FK_NAMES"), child("FK_NAMECHILD");
  parent.Field("code", TTarnexFieldType::Varchar, 6);
  // The parent's primary index is case-insensitive, and the parent holds 'Abc'.
  parent.IndexDefs().Add("pk_names", "code", {TIndexOption::ixPrimary, TIndexOption::ixCaseInsensitive});
  parent.CreateTable();
  parent.Open();
  parent.Append();
  parent.FieldByName("code").SetAsString("Abc");
  parent.Post();
  child.Field("id", TTarnexFieldType::LargeInt);
  child.Field("code", TTarnexFieldType::Varchar, 20);
  child.ForeignKey("fk_code", "code", "FK_NAMES");
  child.CreateTable();
  child.Open();
  // A case-insensitive key is still matched by an exact equality; a longer text matches nothing.
  for (const auto& [text, accepted] : std::vector<std::pair<std::string, bool>>{
           {"Abc", true}, {"abc", false}, {"Abcdefghij", false}}) {
    SCOPED_TRACE(text);
    child.Append();
    child.FieldByName("code").SetAsString(text);
    // 'Abc' passes. 'abc' and the ten-character text, longer than the six-character key column,
    // are both refused with 11420.
    const int32_t code = CodeOf([&] { child.Post(); });
    if (code != 0) child.Cancel();
    EXPECT_EQ(code, accepted ? 0 : 11420);
  }
  // An integer key referenced by a wider integer and by text.
  TFkTable numbers("FK_NUMBERS"), wide("FK_WIDE");
  numbers.Field("id", TTarnexFieldType::Integer);
  numbers.PrimaryKey("id");
  numbers.CreateTable();
  numbers.Open();
  numbers.Insert({{"id", 5}});
  wide.Field("big", TTarnexFieldType::LargeInt);
  wide.ForeignKey("fk_big", "big", "FK_NUMBERS");
  wide.CreateTable();
  wide.Open();
  for (const auto& [value, accepted] : std::vector<std::pair<int64_t, bool>>{
           {5, true}, {6, false}, {(int64_t{1} << 32) + 5, false}}) {
    SCOPED_TRACE(value);
    wide.Append();
    wide.FieldByName("big").SetAsLargeInt(value);
    const int32_t code = CodeOf([&] { wide.Post(); });
    if (code != 0) wide.Cancel();
    EXPECT_EQ(code, accepted ? 0 : 11420);
  }
}

// Parent 1, referenced by rows 10 and 11, is deleted under each action. Restrict refuses with
// 11455 and changes nothing. NoAction deletes it and leaves 10 and 11 pointing at 1. Cascade
// removes 10 and 11. SetNull nulls their pid. SetDefault writes the default 2, a parent that
// exists.
TEST(TarnexForeignKeys, DeleteActions) {
  struct TCase {
    TAction Action;
    int32_t Code;
    std::vector<TPid> Parents;
    std::vector<TPid> ChildIds;
    std::vector<TPid> ChildPids;
  } cases[] = {
      {TAction::Restrict, 11455, {1, 2, 3}, {10, 11, 12, 13}, {1, 1, 2, TPid()}},
      {TAction::NoAction, 0, {2, 3}, {10, 11, 12, 13}, {1, 1, 2, TPid()}},
      {TAction::Cascade, 0, {2, 3}, {12, 13}, {2, TPid()}},
      {TAction::SetNull, 0, {2, 3}, {10, 11, 12, 13}, {TPid(), TPid(), 2, TPid()}},
      {TAction::SetDefault, 0, {2, 3}, {10, 11, 12, 13}, {2, 2, 2, TPid()}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Action));
    TFkTable parent("FK_PARENT"), child("FK_CHILD");
    MakeParent(parent);
    MakeChild(child, c.Action, TAction::Restrict);
    ASSERT_TRUE(parent.Locate("id", {Variant::FromInteger(1)}, {}));
    if (c.Code != 0)
      ExpectEngineError([&] { parent.Delete(); }, c.Code,
                        "Cannot delete record(s) in table 'FK_PARENT' - constraint foreign key 'fk_pid' in table "
                        "'FK_CHILD' violated");
    else
      parent.Delete();
    EXPECT_EQ(parent.Column("id"), c.Parents);
    // Refresh rereads the child table so the changes made by the delete action show in its
    // component.
    child.Refresh();
    EXPECT_EQ(child.Column("id"), c.ChildIds);
    EXPECT_EQ(child.Column("pid"), c.ChildPids);
    // A parent without referencing rows goes under every action.
    EXPECT_EQ(parent.Remove(3), 0);
  }
}

// Parent 1 becomes 5 under each update action. Cascade carries 5 into rows 10 and 11, SetNull and
// SetDefault write null and 2, and NoAction leaves them at 1.
TEST(TarnexForeignKeys, UpdateActionsRunOnlyWhenTheReferencedKeyChanges) {
  struct TCase {
    TAction Action;
    int32_t Code;
    std::vector<TPid> ChildPids;  // after parent 1 became 5
  } cases[] = {
      {TAction::Restrict, 11454, {1, 1, 2, TPid()}},
      {TAction::NoAction, 0, {1, 1, 2, TPid()}},
      {TAction::Cascade, 0, {5, 5, 2, TPid()}},
      {TAction::SetNull, 0, {TPid(), TPid(), 2, TPid()}},
      {TAction::SetDefault, 0, {2, 2, 2, TPid()}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Action));
    TFkTable parent("FK_PARENT"), child("FK_CHILD");
    MakeParent(parent);
    // The delete action is Restrict; nothing is deleted in this test.
    MakeChild(child, TAction::Restrict, c.Action);
    // A column outside the key changes freely and leaves the referencing rows alone.
    ASSERT_TRUE(parent.Locate("id", {Variant::FromInteger(1)}, {}));
    parent.Edit();
    parent.FieldByName("name").SetAsString("renamed");
    EXPECT_EQ(CodeOf([&] { parent.Post(); }), 0);
    child.Refresh();
    EXPECT_EQ(child.Column("pid"), (std::vector<TPid>{1, 1, 2, TPid()}));
    // Changing the key runs the action.
    EXPECT_EQ(parent.Update(1, "id", 5), c.Code);
    EXPECT_EQ(parent.Column("id"), (std::vector<TPid>{c.Code == 0 ? 5 : 1, 2, 3}));
    child.Refresh();
    EXPECT_EQ(child.Column("pid"), c.ChildPids);
  }
}

TEST(TarnexForeignKeys, ASelfReferenceIsValidatedAgainstItsOwnTableAndCascadesThroughCycles) {
  TFkTable tree("FK_TREE");
  tree.Field("id", TTarnexFieldType::Integer);
  tree.Field("parent", TTarnexFieldType::Integer);
  tree.PrimaryKey("id");
  // The referenced table is given as 'fk_tree', yet the mirror lands in FK_TREE, so the name is
  // matched regardless of case.
  tree.ForeignKey("fk_tree", "parent", "fk_tree").DeleteAction = TAction::Cascade;
  tree.CreateTable();
  const auto mirrors = Constraints("FK_TREE", TTarnexConstraintType::ForeignKeyAction);
  ASSERT_EQ(mirrors.size(), 1u);
  EXPECT_EQ(mirrors[0]->Key.Name, "fk_tree");
  tree.Open();
  // The tree: 1 has children 2 and 4, 3 sits under 2, and 5 stands alone.
  tree.Insert({{"id", 1}});
  tree.Insert({{"id", 2}, {"parent", 1}});
  tree.Insert({{"id", 3}, {"parent", 2}});
  tree.Insert({{"id", 4}, {"parent", 1}});
  tree.Insert({{"id", 5}});
  // Parent 99 is looked up in the table itself and not found, so the insert is refused with 11420;
  // Cancel drops the pending append.
  EXPECT_EQ(CodeOf([&] { tree.Insert({{"id", 6}, {"parent", 99}}); }), 11420);
  tree.Cancel();
  // Deleting 1 cascades to 2 and 4, and from 2 on to 3.
  EXPECT_EQ(tree.Remove(1), 0);
  EXPECT_EQ(tree.Column("id"), (std::vector<TPid>{5}));
  // Two rows referring to each other go together, and the delete comes to an end.
  tree.Insert({{"id", 7}});
  tree.Insert({{"id", 8}, {"parent", 7}});
  // 7 and 8 now reference each other.
  EXPECT_EQ(tree.Update(7, "parent", 8), 0);
  // Deleting 8 cascades to 7, whose own cascade meets 8, already being deleted, and stops.
  EXPECT_EQ(tree.Remove(8), 0);
  EXPECT_EQ(tree.Column("id"), (std::vector<TPid>{5}));
  // Deleting every record meets records the cascades of earlier ones have taken already.
  tree.Insert({{"id", 9}, {"parent", 5}});
  tree.Insert({{"id", 10}, {"parent", 9}});
  tree.Insert({{"id", 11}});
  // Deleting 5 cascades to 9 and from 9 to 10, so the sweep later finds those records gone
  // already. 11 has no parent.
  tree.DeleteAllRecords();
  EXPECT_EQ(tree.RecordCount(), 0);
}

TEST(TarnexForeignKeys, RenamingATableRenamesItsReferencesInTheOtherTable) {
  TFkTable parent("FK_PARENT"), child("FK_CHILD");
  MakeParent(parent);
  MakeChild(child, TAction::Restrict, TAction::Restrict);
  parent.Close();
  child.Close();
  // Both tables are closed first. Renaming FK_PARENT rewrites the referenced table in FK_CHILD's
  // key.
  parent.RenameTable("FK_PARENT2");
  ASSERT_EQ(Constraints("FK_CHILD", TTarnexConstraintType::ForeignKey).size(), 1u);
  EXPECT_EQ(Constraints("FK_CHILD", TTarnexConstraintType::ForeignKey)[0]->Table.Name, "FK_PARENT2");
  // Renaming the child rewrites the table named in the parent's mirror.
  child.RenameTable("FK_CHILD2");
  EXPECT_EQ(Constraints("FK_PARENT2", TTarnexConstraintType::ForeignKeyAction)[0]->Table.Name, "FK_CHILD2");
  // The rules follow the new names.
  child.Open();
  // pid 3 exists in FK_PARENT2, while pid 9 does not.
  EXPECT_EQ(CodeOf([&] { child.Insert({{"id", 20}, {"pid", 3}}); }), 0);
  EXPECT_EQ(CodeOf([&] { child.Insert({{"id", 21}, {"pid", 9}}); }), 11420);
  child.Cancel();
  parent.Open();
  // Row 20 now references 3, so the Restrict delete action refuses with 11455.
  EXPECT_EQ(parent.Remove(3), 11455);
}

TEST(TarnexForeignKeys, DroppingATableDropsTheCounterpartsOfItsKeys) {
  TFkTable parent("FK_PARENT");
  MakeParent(parent);
  parent.Close();
  {
    TFkTable child("FK_CHILD");
    MakeChild(child, TAction::Restrict, TAction::Restrict);
    child.Close();
    // While a key joins them, both tables are protected: dropping the referenced table (11481),
    // emptying it (11494) and dropping the referencing table (11481) are all refused.
    EXPECT_EQ(CodeOf([&] { parent.DeleteTable(); }), 11481);
    EXPECT_EQ(CodeOf([&] { parent.EmptyTable(); }), 11494);
    EXPECT_EQ(CodeOf([&] { child.DeleteTable(); }), 11481);
    // The forced drop of the child also takes its mirror out of FK_PARENT.
    child.DeleteTable(true);
  }
  EXPECT_TRUE(Constraints("FK_PARENT", TTarnexConstraintType::ForeignKeyAction).empty());
  EXPECT_FALSE(TableObject("FK_PARENT").ConstraintDefs().IsReferenced());
  // With no references left, the parent can be emptied, then refilled with 1, 2, 3 for the next
  // child.
  parent.EmptyTable();
  parent.Open();
  for (int32_t id : {1, 2, 3}) parent.Insert({{"id", id}});
  parent.Close();
  // A referenced table dropped with its keys ignored takes the foreign keys of the others along.
  TFkTable child("FK_CHILD");
  MakeChild(child, TAction::Restrict, TAction::Restrict);
  child.Close();
  // The child table survives without its key, so pid 99 is accepted below and a plain DeleteTable
  // succeeds.
  parent.DeleteTable(true);
  EXPECT_TRUE(Constraints("FK_CHILD", TTarnexConstraintType::ForeignKey).empty());
  EXPECT_FALSE(TableObject("FK_CHILD").ConstraintDefs().HasForeignKeys());
  child.Open();
  EXPECT_EQ(CodeOf([&] { child.Insert({{"id", 30}, {"pid", 99}}); }), 0);
  child.Close();
  child.DeleteTable();
}

TEST(TarnexForeignKeys, DroppingKeysDropsTheirCounterparts) {
  TFkTable parent("FK_PARENT"), child("FK_CHILD");
  MakeParent(parent);
  MakeChild(child, TAction::Restrict, TAction::Restrict);
  // A foreign key takes its mirror along.
  child.Close();
  // The child is reopened in exclusive mode before its constraint is dropped through the cursor.
  child.SetExclusive(true);
  child.Open();
  // With both flags false, this is a plain drop of a foreign key by name.
  child.Cursor()->DropConstraint("fk_pid", false, false);
  EXPECT_TRUE(Constraints("FK_PARENT", TTarnexConstraintType::ForeignKeyAction).empty());
  EXPECT_FALSE(TableObject("FK_PARENT").ConstraintDefs().IsReferenced());
  EXPECT_FALSE(TableObject("FK_CHILD").ConstraintDefs().HasForeignKeys());
  // A referenced primary key goes only by force, and takes the foreign keys of the others along.
  TFkTable other("FK_OTHER");
  other.Field("pid", TTarnexFieldType::Integer);
  other.ForeignKey("fk_other", "pid", "FK_PARENT");
  other.CreateTable();
  parent.Close();
  parent.SetExclusive(true);
  parent.Open();
  // Without force, dropping a primary key that FK_OTHER refers to is refused with 11483.
  ExpectEngineError([&] { parent.Cursor()->DropConstraint("pk_FK_PARENT", false, false); }, 11483,
                    "Cannot delete constraint primary key 'pk_FK_PARENT' in table 'FK_PARENT' - foreign key(s) "
                    "referencing this table exists");
  // The second argument set to true forces the drop.
  parent.Cursor()->DropConstraint("pk_FK_PARENT", true, false);
  EXPECT_TRUE(Constraints("FK_OTHER", TTarnexConstraintType::ForeignKey).empty());
  EXPECT_TRUE(Constraints("FK_PARENT", TTarnexConstraintType::ForeignKeyAction).empty());
  other.Open();
  // With its key gone, FK_OTHER accepts pid 99.
  EXPECT_EQ(CodeOf([&] { other.Insert({{"pid", 99}}); }), 0);
}

TEST(TarnexForeignKeys, ACascadeTooDeepIsRefusedBeforeAnyRowGoes) {
  TFkTable chain("FK_CHAIN");
  chain.Field("id", TTarnexFieldType::Integer);
  chain.Field("parent", TTarnexFieldType::Integer);
  chain.PrimaryKey("id");
  // Each record's parent is the one before it, so a delete cascades down the whole chain from the
  // record deleted.
  chain.ForeignKey("fk_chain", "parent", "FK_CHAIN").DeleteAction = TAction::Cascade;
  chain.CreateTable();
  chain.Open();
  chain.Insert({{"id", 1}, {"parent", TPid()}});
  for (int32_t id = 2; id <= 300; ++id) chain.Insert({{"id", id}, {"parent", id - 1}});
  ASSERT_TRUE(chain.Locate("id", {Variant::FromInteger(1)}, {}));
  // Deleting 1 would cascade through the other 299 records in one nested chain. The engine refuses
  // with 11463 and the count stays 300.
  ExpectEngineError([&] { chain.Delete(); }, 11463,
                    "Error - foreign key actions nested too deeply in table 'FK_CHAIN'");
  EXPECT_EQ(chain.RecordCount(), 300);
  // Deleting 100 cascades through 101 to 300, 200 nested levels, which is accepted: 300 - 201 = 99
  // records remain.
  EXPECT_EQ(chain.Remove(100), 0);
  EXPECT_EQ(chain.RecordCount(), 99);
}
