// The schema statements end to end: tables, keys, constraints and indexes as the engine holds
// them after CREATE, ALTER, RENAME and DROP; the grammar's errors with their codes.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TarnexSQLStatementRun.h"
#include "TarnexTestSupport.h"
#include "engine/storage/TarnexBaseDefs.h"
#include "platform/rtl/Collation.h"

using namespace sql_test;

namespace {

using Rows_t = std::vector<std::string>;

// The table of "MEMORY" named name, open (it must exist).
class TOpenTable {
public:
  // Opens at once, so every member below works on an open table.
  explicit TOpenTable(const std::string& name) {
    Table.SetTableName(name);
    Table.Open();
  }
  TTarnexLocalCursor& Cursor() { return *Table.Cursor(); }
  // Returns null when no index has that name; the drop-index test relies on this.
  const TTarnexIndexDef* Index(const std::string& name) { return Cursor().IndexDefs->FindByName(name); }
  // The index names, in the table's order.
  std::vector<std::string> IndexNames() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < Cursor().IndexDefs->Count(); ++i) names.push_back(Cursor().IndexDefs->Items(i)->Name);
    return names;
  }
  // The SQL that makes the table again with its records.
  std::string Script() {
    // WithData adds the records to the script, so running it again restores the rows as well as
    // the shape.
    TTarnexSQLScriptOptions options;
    options.WithData = true;
    return Cursor().GetSQLScript(options);
  }

  TTarnexTable Table;
};

// Only asks whether the table exists; it never opens it.
bool TableExists(const std::string& name) {
  TTarnexTable table;
  table.SetTableName(name);
  return table.Exists();
}

class SQLDDL : public ::testing::Test {
protected:
  // The list names every table a test here may leave behind, including the rename target drenamed.
  TDropTables Tables{{"dchild", "dt", "dt2", "dparent", "drenamed"}};
};

TEST_F(SQLDDL, CreateTableMakesTheKeyIndexesWithGeneratedNames) {
  EXPECT_EQ(Exec("create table dt (id autoinc(integer, increment 2), name varchar(20) not null default 'x', "
                 "code char(4) unique, primary key (id))"),
            0);
  {
    TOpenTable table("dt");
    const std::vector<std::string> names = table.IndexNames();
    ASSERT_EQ(names.size(), 2u);
    // A generated name joins a prefix, a dollar sign, the column name and a number, such as
    // C_PK$id followed by digits.
    EXPECT_TRUE(std::regex_match(names[0], std::regex("C_PK\\$id[0-9]+"))) << names[0];
    EXPECT_TRUE(std::regex_match(names[1], std::regex("C_Unique\\$code[0-9]+"))) << names[1];
    EXPECT_TRUE(table.Index(names[0])->Primary);
    EXPECT_TRUE(table.Index(names[1])->Unique && !table.Index(names[1])->Primary);
  }
  // The default fills name; the sequence steps by 2; the unique column refuses a duplicate.
  Exec("insert into dt (code) values ('a'); insert into dt (code) values ('b')");
  const Rows_t rows = Rows("select id, name, code from dt order by id");
  ASSERT_EQ(rows.size(), 2u);
  // With increment 2, two inserts give ids that differ by exactly 2, whatever the first value is.
  EXPECT_EQ(std::stoi(rows[1]) - std::stoi(rows[0]), 2);
  // Cutting at the first bar drops the generated id, leaving the default x and the code a.
  EXPECT_EQ(rows[0].substr(rows[0].find('|')), "|x|a");
  // A second a in the unique column gives 30320, the code for a unique index duplicate.
  EXPECT_EQ(CodeOf([] { Exec("insert into dt (code) values ('a')"); }), 30320);
}

TEST_F(SQLDDL, ColumnClausesReachTheFieldDefinitions) {
  Exec("create table dt (big autoinc(largeint, increment -3 initialvalue 100, minvalue -50, nomaxvalue cycled), "
       "small autoinc(byte), doc blob blobblocksize 4096 blobcompressionmode 9 blobcompressionalgorithm zlib, "
       "memo1 memo blobcompressionalgorithm nosuch, w widevarchar(7) null default 'abc')");
  TOpenTable table("dt");
  const TTarnexFieldDefs& fields = *table.Cursor().FieldDefs;
  const TTarnexFieldDef& big = *fields.FindByName("big");
  EXPECT_EQ(big.FieldType, TTarnexFieldType::AutoIncLargeInt);
  EXPECT_EQ(big.AutoincIncrement, -3);
  EXPECT_EQ(big.AutoincInitialValue, 100);
  EXPECT_EQ(big.AutoincMinValue, -50);
  // nomaxvalue stores the largest 64-bit value as the maximum.
  EXPECT_EQ(big.AutoincMaxValue, INT64_MAX);
  EXPECT_TRUE(big.AutoincCycled);
  EXPECT_EQ(fields.FindByName("small")->FieldType, TTarnexFieldType::AutoIncByte);
  const TTarnexFieldDef& doc = *fields.FindByName("doc");
  EXPECT_EQ(doc.BlobBlockSize, 4096);
  EXPECT_EQ(doc.BlobCompressionMode, 9);
  // zlib is stored as 1, while the unknown name nosuch is accepted without error and stored as 0.
  EXPECT_EQ(doc.BlobCompressionAlgorithm, 1);
  EXPECT_EQ(fields.FindByName("memo1")->BlobCompressionAlgorithm, 0);
  const TTarnexFieldDef& w = *fields.FindByName("w");
  EXPECT_EQ(w.FieldType, TTarnexFieldType::WideVarchar);
  EXPECT_EQ(w.Size, 7);
  // The default takes the column's wide type, not a plain string type.
  EXPECT_EQ(w.DefaultValue->DataType(), TTarnexDataType::WideVarchar);
  EXPECT_EQ(w.DefaultValue->AsString(), "abc");
}

TEST_F(SQLDDL, PrimaryKeyColumnsKeepTheirDirectionAndCaseMode) {
  Exec("create table dt (a integer, b varchar(10), primary key pk_dt (a desc, b nocase))");
  TOpenTable table("dt");
  const TTarnexIndexDef* index = table.Index("pk_dt");
  ASSERT_NE(index, nullptr);
  ASSERT_EQ(index->ColumnCount(), 2);
  EXPECT_TRUE(index->Columns[0].Descending && !index->Columns[0].CaseInsensitive);
  EXPECT_TRUE(!index->Columns[1].Descending && index->Columns[1].CaseInsensitive);
  // A column declared PRIMARY joins the key the same way.
  Exec("create table dt2 (k varchar(5) primary key nocase desc)");
  TOpenTable other("dt2");
  // A column-level PRIMARY gets a generated name, so the key is found as the table's only index.
  const TTarnexIndexDef* key = other.Index(other.IndexNames().at(0));
  EXPECT_TRUE(key->Primary && key->Columns[0].Descending && key->Columns[0].CaseInsensitive);
}

TEST_F(SQLDDL, NotNullAndValueBoundsAreEnforcedAndWrittenBack) {
  Exec("create table dt (id integer, qty integer not null minvalue 0 maxvalue 100, note varchar(5))");
  ExpectErrors({
      {"insert into dt (id, note) values (1, 'n')", 30026,
       "Constraint '$C_NotNull$dt$qty' violated. Value in field 'qty' cannot be null"},
      {"insert into dt values (1, -1, 'n')", 30029,
       "Constraint '$C_Check$dt$qty' violated. Value in field 'qty' cannot be lower then '0'"},
      {"insert into dt values (1, 101, 'n')", 30030,
       "Constraint '$C_Check$dt$qty' violated. Value in field 'qty' cannot be greater then '100'"},
  });
  // Exec returns the rows affected by all its statements together, here 1 plus 1.
  EXPECT_EQ(Exec("insert into dt values (1, 100, 'n'); insert into dt values (2, 0, null)"), 2);
  // qty + 1 would take row 1 from 100 to 101. The whole update is refused, and the select below
  // shows neither row changed.
  EXPECT_EQ(CodeOf([] { Exec("update dt set qty = qty + 1"); }), 30030);
  EXPECT_EQ(CodeOf([] { Exec("update dt set qty = 500"); }), 30030);
  EXPECT_EQ(CodeOf([] { Exec("update dt set qty = null where id = 2"); }), 30026);
  EXPECT_EQ(Rows("select qty from dt order by id"), (Rows_t{"100", "0"}));
  // The script writes the column's constraints in the same words the CREATE used.
  const std::string script = TOpenTable("dt").Script();
  EXPECT_NE(script.find("NOT NULL MINVALUE 0 MAXVALUE 100"), std::string::npos) << script;
  // The script makes the same table again, constraints and all.
  Exec("drop table dt");
  // Running the script rebuilds the table with its records.
  Exec(script);
  EXPECT_EQ(Rows("select id, qty, note from dt order by id"), (Rows_t{"1|100|n", "2|0|NULL"}));
  EXPECT_EQ(CodeOf([] { Exec("insert into dt values (3, 101, 'n')"); }), 30030);
  EXPECT_EQ(CodeOf([] { Exec("insert into dt (id) values (3)"); }), 30026);
  // An ALTER keeps the constraints of the columns it does not touch.
  Exec("alter table dt add column (extra integer)");
  EXPECT_EQ(CodeOf([] { Exec("insert into dt (id, qty) values (3, 200)"); }), 30030);
  EXPECT_EQ(CodeOf([] { Exec("insert into dt (id) values (3)"); }), 30026);
}

TEST_F(SQLDDL, FailedCreationsLeaveNoTable) {
  Exec("create table dt (a integer)");
  ExpectErrors({
      {"create table dt (b integer)", 30247, "Cannot create table. Table 'dt' already exists"},
  });
  // A primary key over an unknown column fails with 30248, and no dt2 is left behind.
  EXPECT_EQ(CodeOf([] { Exec("create table dt2 (a integer, primary key (nosuch))"); }), 30248);
  EXPECT_FALSE(TableExists("dt2"));
}

TEST_F(SQLDDL, DropTableRemovesItAndIgnoresAMissingOne) {
  Exec("create table dt (a integer); insert into dt values (1)");
  // A missing table is skipped without error. The memory qualifier and RESTRICT are accepted, and
  // neither statement counts any rows.
  EXPECT_EQ(Exec("drop table nosuchtable; drop table memory dt restrict"), 0);
  EXPECT_FALSE(TableExists("dt"));
}

TEST_F(SQLDDL, AlterTableChangesTheShapeAndKeepsTheRecords) {
  Exec("create table dt (id integer, name varchar(5), old integer, primary key (id));"
       "insert into dt values (1, 'ab', 7); insert into dt values (2, 'cd', 8)");
  Exec("alter table dt add (score integer default 3, tag char(2))");
  Exec("alter table dt modify (name varchar(12))");
  Exec("alter table dt drop column old");
  Exec("alter table dt rename column name to title");
  // The records kept take the new column's default.
  EXPECT_EQ(Rows("select * from dt order by id"), (Rows_t{"1|ab|3|NULL", "2|cd|3|NULL"}));
  // twelve chars is exactly 12 characters, so it fits only because the column was widened to
  // varchar(12).
  Exec("update dt set title = 'twelve chars' where id = 1; insert into dt (id, tag) values (3, 'q')");
  // The row inserted after the ALTER also takes score 3 from the default.
  EXPECT_EQ(Rows("select title, score from dt where id > 0 order by id"), (Rows_t{"twelve chars|3", "cd|3", "NULL|3"}));
  // Each ALTER failure comes out as 30265, with the native code and text wrapped inside the
  // message.
  ExpectErrors({
      {"alter table dt add (score integer)", 30265,
       "Error altering teble: 'Field by name 'score' already exists - Native error: 30351'"},
      {"alter table dt alter column (nosuch integer)", 30265,
       "Error altering teble: 'Field 'nosuch' not found - Native error: 30259'"},
      {"alter table nosuchtable drop x", 30265,
       "Error altering teble: 'Table not found, table name = nosuchtable - Native error: 10027'"},
  });
  // Both forms of renaming work: ALTER ... RENAME TO and RENAME TABLE.
  Exec("alter table dt rename to drenamed");
  EXPECT_FALSE(TableExists("dt"));
  EXPECT_EQ(Rows("select count(*) from drenamed"), Rows_t{"3"});
  Exec("rename table drenamed to dt");
  EXPECT_EQ(Rows("select count(*) from dt"), Rows_t{"3"});
}

TEST_F(SQLDDL, DroppingAColumnDropsTheIndexesOverIt) {
  Exec("create table dt (a integer, b integer, c integer); create index ix_c on dt (c);"
       "create index ix_bc on dt (b, c); insert into dt values (1, 2, 3)");
  // Dropping c drops ix_c and also the two-column ix_bc that includes it.
  Exec("alter table dt drop (c)");
  EXPECT_TRUE(TOpenTable("dt").IndexNames().empty());
  EXPECT_EQ(Rows("select * from dt"), Rows_t{"1|2"});
  // Only indexes over the dropped column go; ix_a on a is kept.
  Exec("create index ix_a on dt (a); create index ix_b on dt (b); alter table dt drop column b");
  EXPECT_EQ(TOpenTable("dt").IndexNames(), std::vector<std::string>{"ix_a"});
}

TEST_F(SQLDDL, AlterTableAddsAndDropsKeys) {
  Exec("create table dt (id integer, v integer); insert into dt values (1, 1); insert into dt values (1, 2)");
  // The rebuild refuses the duplicate key and the table stays as it was.
  EXPECT_EQ(CodeOf([] { Exec("alter table dt add primary key pk_dt (id)"); }), 30265);
  EXPECT_EQ(Rows("select count(*) from dt"), Rows_t{"2"});
  Exec("delete from dt where v = 2; alter table dt add primary key pk_dt (id)");
  // A duplicate primary key gives 30319, while a duplicate in a unique index gives 30320, as
  // below.
  EXPECT_EQ(CodeOf([] { Exec("insert into dt values (1, 5)"); }), 30319);
  // A column added UNIQUE gets its unique index.
  Exec("alter table dt add column tag char(2) unique; update dt set tag = 'q'");
  EXPECT_EQ(CodeOf([] { Exec("insert into dt (id, tag) values (2, 'q')"); }), 30320);
  Exec("alter table dt drop constraint pk_dt");
  // Once pk_dt is dropped, a second id 1 goes in again.
  EXPECT_EQ(Exec("insert into dt values (1, 5)"), 1);
}

TEST_F(SQLDDL, IndexesAreMadeAndDroppedByName) {
  Exec("create table dt (a integer, b varchar(10))");
  // The PASSWORD clause is accepted between index columns. Because ix_ab already exists, the IF
  // NOT EXISTS statement does nothing, so ix_ab keeps its first definition.
  Exec("create unique index ix_ab on dt (a desc, password 'pw', b nocase);"
       "create index if not exists ix_ab on dt (b)");
  {
    TOpenTable table("dt");
    const TTarnexIndexDef* index = table.Index("ix_ab");
    ASSERT_NE(index, nullptr);
    EXPECT_TRUE(index->Unique);
    ASSERT_EQ(index->ColumnCount(), 2);
    EXPECT_TRUE(index->Columns[0].Descending && index->Columns[1].CaseInsensitive);
  }
  // Without IF NOT EXISTS, a second index with the same name fails with 20022.
  EXPECT_EQ(CodeOf([] { Exec("create index ix_ab on dt (b)"); }), 20022);
  // After the first drop, IF EXISTS turns the second drop into a no-op instead of an error.
  Exec("drop index dt.ix_ab; drop index if exists memory dt.ix_ab");
  EXPECT_EQ(TOpenTable("dt").Index("ix_ab"), nullptr);
  EXPECT_NE(CodeOf([] { Exec("drop index dt.ix_ab"); }), 0);
}

TEST_F(SQLDDL, ForeignKeysReachTheTableDefinition) {
  Exec("create table dparent (id integer, primary key (id));"
       "create table dchild (id integer, pid integer, foreign key fk_parent (pid) references dparent "
       "match full on delete set null on update cascade)");
  TOpenTable child("dchild");
  const TTarnexConstraintDef* constraint = child.Cursor().ConstraintDefs->FindByName("fk_parent");
  ASSERT_NE(constraint, nullptr);
  ASSERT_EQ(constraint->ConstraintType, TTarnexConstraintType::ForeignKey);
  const auto& key = static_cast<const TTarnexConstraintDefForeignKey&>(*constraint);
  // The names are upper-cased before comparing, so the check does not depend on how the stored
  // name is cased.
  EXPECT_EQ(AnsiUpperCase(key.Table.Name), "DPARENT");
  EXPECT_EQ(key.DeleteAction, TTarnexReferentialAction::SetNull);
  EXPECT_EQ(key.UpdateAction, TTarnexReferentialAction::Cascade);
  EXPECT_EQ(key.MatchType, TTarnexMatchType::Full);
  ASSERT_EQ(key.Columns.size(), 1u);
  EXPECT_EQ(AnsiUpperCase(key.Columns[0].Name), "PID");
}

TEST_F(SQLDDL, TransactionStatementsChangeNothing) {
  Exec("create table dt (a integer); insert into dt values (1)");
  // The count is 1, from the insert alone. The ROLLBACK does not take the insert back, as the
  // select below shows.
  EXPECT_EQ(Exec("start transaction; insert into dt values (2); rollback; commit; commit noflush"), 1);
  EXPECT_EQ(Rows("select a from dt order by a"), (Rows_t{"1", "2"}));
}

TEST_F(SQLDDL, GrammarErrorsNameTheTokenAndPlace) {
  // Columns count characters from 1, at the start of the offending token; numberish starts at the
  // 20th character of its statement.
  ExpectErrors({
      {"create table dt (a numberish)", 30232, "Unknown field type 'numberish' at line 1, column 20"},
      {"create table dt (a varchar)", 30233, "'(' symbol expected, but ')' found at line 1, column 27"},
      {"create table dt (a varchar(x))", 30235, "Decimal constant expected, but 'x' found at line 1, column 28"},
      {"create table dt (a autoinc(double))", 30295, "Unsupported Autoinc DataType (double) found at line 1, column 28"},
      {"create table dt (a autoinc(increment x))", 30236, "Integer expected, but 'x' found at line 1, column 38"},
      {"create table dt (a autoinc(foo))", 30294, "Unexpected token 'foo' found at line 1, column 28"},
      {"create table dt (a integer not 5)", 2011, "'NULL' expected (for NOT NULL), but '5' found at line 1, column 32"},
      {"create table dt (a integer default)", 30357, "Error parsing parameter ')' at line 1, column 35"},
      {"create table dt (a integer default 1 default 2)", 30299, "default value for column 'a' declared twice"},
      {"create table dt (a integer sometimes)", 30229,
       "')' or ',' symbol expected, but 'sometimes' found at line 1, column 28"},
      {"create table dt (a integer) extra", 30246, "Unexpected token 'extra' found at line 1, column 29"},
      {"create table dt (a integer, foreign key (a) references p match some)", 30242,
       "Token 'FULL or PARTIAL' expected, but 'some' found at line 1, column 64"},
      {"create table dt (a integer, foreign key (a) references p on insert cascade)", 30243,
       "Token 'UPDATE or DELETE' expected, but 'insert' found at line 1, column 61"},
      {"create table dt (a integer, foreign key (a) references p on delete drop)", 30244,
       "Token 'CASCADE or SET NULL or SET DEFAULT or NO ACTION' expected, but 'drop' found at line 1, column 68"},
      {"alter table dt drop constraint ,", 11495, "Constraint name expected, but ',' found at line 1, column 32"},
      {"alter table dt grant x", 30252, "ADD, DROP or ALTER keyword expected, but 'grant' found at line 1, column 16"},
      {"alter table dt 5", 30253, "ADD, DROP or ALTER keyword expected, but '5' found at line 1, column 16"},
      {"alter table dt rename a b", 30352, "Token 'TO' expected, but 'b' found at line 1, column 25"},
      {"rename table dt as dt2", 30355, "Token 'TO' expected, but 'as' found at line 1, column 17"},
      {"create unique dt", 30270, "'INDEX' keyword expected, but 'dt' found at line 1, column 15"},
      {"create index if exists i on dt (a)", 30271, "'NOT' keyword expected, but 'exists' found at line 1, column 17"},
      {"create index if not i on dt (a)", 30272, "'EXISTS' keyword expected, but 'i' found at line 1, column 21"},
      {"create index (a)", 30273, "index name expected, but '(' found at line 1, column 14"},
      {"create index i at dt (a)", 30274, "'ON' keyword expected, but 'at' found at line 1, column 16"},
      {"drop index dt i", 30280, "Token '.' expected, but 'i' found at line 1, column 15"},
  });
  // No statement in the list left a dt table behind.
  EXPECT_FALSE(TableExists("dt"));
}

}  // namespace
