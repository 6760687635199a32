// The base of the table-defining statements (CREATE TABLE, DROP TABLE, ALTER TABLE, RENAME
// TABLE): the table's name and flags, and the column definitions and table constraints as
// parsed, with what turns them into the definitions of a table component.
//
//   column definition := name type [( size )] [autoinc options] {column option}
//   autoinc options   := ( { INCREMENT n | INITIALVALUE n | MINVALUE n | NOMINVALUE |
//                           MAXVALUE n | NOMAXVALUE | CYCLED | NOCYCLED | integer type } [,] )
//   column option     := NOT NULL | NULL | DEFAULT ( NULL | value ) | MINVALUE n | NOMINVALUE |
//                        MAXVALUE n | NOMAXVALUE | PRIMARY [KEY] {ASC | DESC | CASE | NOCASE} |
//                        UNIQUE | BLOBBLOCKSIZE n | BLOBCOMPRESSIONMODE n |
//                        BLOBCOMPRESSIONALGORITHM name
//   primary key       := PRIMARY [KEY] [name] ( column {ASC | DESC | CASE | NOCASE} {, ...} )
//   foreign key       := FOREIGN KEY [name] ( column {, column} ) REFERENCES table
//                        [MATCH (FULL | PARTIAL)] [ON (UPDATE | DELETE) action] [ON (...) action]
//   action            := CASCADE | SET NULL | SET DEFAULT | NO ACTION
//
// A column's NOT NULL and MINVALUE / MAXVALUE become the table's not-null and check constraints,
// so the engine refuses nulls and values out of range (30026, 30029, 30030).
//
// Parse errors (ETarnexException at the current token): 30232 "Unknown field type '%s' at line
// %d, column %d"; 30233 "'(' symbol expected, ..." (a text or byte type without its size);
// 30235 "Decimal constant expected, ..." (the size); 30234 "Token '%s' expected, ..." with ")";
// 30295 "Unsupported Autoinc DataType (%s) found at line %d, column %d"; 30294 "Unexpected
// token '%s' found at line %d, column %d" (autoinc options); 30236 "Integer expected, but '%s'
// found ..."; 2011 "'NULL' expected (for NOT NULL), but '%s' found ..."; 30299 "default value
// for column '%s' declared twice"; 30229 "')' or ',' symbol expected, ..." (after a column
// option); 30228 "Field name expected, ..."; 30237 / 30238 "Token '%s' expected, ..." with "("
// / ")" around a key's columns; 30239 with KEY after FOREIGN, 30240 with REFERENCES, 30241
// "Table name expected, ..." after REFERENCES, 30242 with "FULL or PARTIAL", 30243 with
// "UPDATE or DELETE", 30244 with "CASCADE or SET NULL or SET DEFAULT or NO ACTION", 30245 with "NULL or DEFAULT" after
// SET, 30227 with ACTION after NO; 30357 "Error parsing parameter '%s' at line %d, column %d"
// for a DEFAULT without a value; the value parser's errors for a DEFAULT value.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/access/TarnexTypesRoutines.h"
#include "engine/client/TarnexMain.h"
#include "engine/sql/TarnexSQLCommand.h"

class TTarnexVariant;  // TarnexVariant.h

// One parsed column definition: each clause kept with whether it was given.
struct TSQLFieldDef {
  TSQLFieldDef();
  ~TSQLFieldDef();
  TSQLFieldDef(TSQLFieldDef&&) noexcept;
  TSQLFieldDef& operator=(TSQLFieldDef&&) noexcept;

  // Copies the clauses given onto definition (the others stay as they are).
  void CopyTo(TTarnexAdvFieldDef& definition) const;

  std::string Name;
  std::optional<TTarnexFieldType> FieldType;
  std::optional<int32_t> Size;
  std::optional<bool> Required;                // NOT NULL / NULL
  std::unique_ptr<TTarnexVariant> DefaultValue;  // owned; nil = no DEFAULT; null = DEFAULT NULL
  std::optional<int64_t> AutoincIncrement;
  std::optional<int64_t> AutoincInitialValue;
  std::optional<int64_t> AutoincMinValue;
  std::optional<int64_t> AutoincMaxValue;
  std::optional<bool> AutoincCycled;
  std::unique_ptr<TTarnexVariant> MinValue;    // owned; nil = not given; null = NOMINVALUE
  std::unique_ptr<TTarnexVariant> MaxValue;    // owned; nil = not given; null = NOMAXVALUE
  std::optional<int32_t> BlobBlockSize;
  std::optional<uint8_t> BlobCompressionMode;
  std::optional<uint8_t> BlobCompressionAlgorithm;
  bool PrimaryKey = false;   // PRIMARY [KEY] was written
  bool PrimaryDescending = false;
  bool PrimaryCaseInsensitive = false;
  bool Unique = false;       // UNIQUE was written
};

using TSQLFieldDefs = std::vector<TSQLFieldDef>;

// One key column of a primary key or an index.
struct TSQLKeyColumn {
  std::string Name;
  bool Descending = false;
  bool CaseInsensitive = false;
};

class TTarnexDDLTableManipulation : public TTarnexSQLCommand {
public:
  TTarnexDDLTableManipulation(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);
  ~TTarnexDDLTableManipulation() override;

  std::string TableName;
  bool InMemory = false;                     // MEMORY was written
  TSQLFieldDefs FieldDefs;                   // the column definitions
  std::vector<TSQLKeyColumn> PrimaryKey;     // the primary key's columns (table constraint)
  std::string PrimaryKeyName;                // its name; empty = generated
  std::vector<TTarnexForeignKeyDef> ForeignKeys;
  bool Cascade = false;                      // CASCADE was written (DROP TABLE, DROP CONSTRAINT)

protected:
  // [MEMORY] name, into InMemory and TableName (tableCode: the "Table name expected" code).
  void ParseTableName(int32_t tableCode);
  // One column definition at the current token, appended to FieldDefs; typeRequired false
  // (ALTER COLUMN / MODIFY) lets the type be left out.
  void ParseFieldDef(bool typeRequired);
  // A table constraint at PRIMARY or FOREIGN.
  bool AtTableConstraint();
  void ParseTableConstraint();
  // ( column [ASC | DESC | CASE | NOCASE]... {, ...} ) with its codes for "(" and ")".
  std::vector<TSQLKeyColumn> ParseKeyColumns(int32_t openCode, int32_t closeCode);
  // A table component for this statement's table (MEMORY written, or the query's flag).
  std::unique_ptr<TTarnexTable> NewTable() const;
  // The key columns of PrimaryKey and of the columns declared PRIMARY, as a primary index in
  // indexes (named PrimaryKeyName, else "C_PK" + "$" + each column's name + a random number);
  // each UNIQUE column as a unique index ("C_Unique$" + the column's name + a random number).
  // Generated names are drawn again while indexes holds them.
  void AddKeyIndexes(TIndexDefs& indexes) const;

private:
  void ParseFieldSize(TSQLFieldDef& def);
  // "(p)" or "(p, s)" after NUMERIC or DECIMAL: read and left aside (the column is a DOUBLE).
  void SkipPrecisionAndScale();
  void ParseAutoincOptions(TSQLFieldDef& def);
  void ParseColumnOptions(TSQLFieldDef& def);
  void ParseDefault(TSQLFieldDef& def);
  void ParseForeignKey();
  TTarnexReferentialAction ParseAction();
  int64_t ParseInteger();
};
