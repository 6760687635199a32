// Definitions of the client unit: the engine-level field descriptions a table component is created
// from (finer than the platform's field definitions) and the foreign keys it is created with. A
// table component converts them to the engine's schema definitions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/TarnexTypesRoutines.h"
#include "engine/storage/TarnexBaseDefs.h"

class TTarnexVariant;

// One engine-level field description: finer than a platform field definition (the engine's own
// column and storage types, defaults, bounds, autoincrement settings, BLOB storage).
class TTarnexAdvFieldDef {
public:
  TTarnexAdvFieldDef();  // the three values null; autoincrement increment 1, minimum -1, maximum 2147483647
  ~TTarnexAdvFieldDef();
  TTarnexAdvFieldDef(const TTarnexAdvFieldDef&) = delete;
  TTarnexAdvFieldDef& operator=(const TTarnexAdvFieldDef&) = delete;

  // Stores fieldType and size and takes DataType from the engine's type table.
  void SetFieldType(TTarnexFieldType fieldType, int32_t size);
  void Assign(const TTarnexAdvFieldDef& source);  // every member, the values copied

  std::string Name;                                        // the column's name
  TTarnexFieldType FieldType = TTarnexFieldType::Unknown;  // declared column type
  TTarnexDataType DataType = TTarnexDataType::Unknown;     // storage type
  int32_t Size = 0;                          // characters of text, bytes of byte kinds
  std::unique_ptr<TTarnexVariant> DefaultValue;  // owned, never nil; null = no default
  std::unique_ptr<TTarnexVariant> MinValue;      // owned, never nil; null = no lower bound
  std::unique_ptr<TTarnexVariant> MaxValue;      // owned, never nil; null = no upper bound
  bool Required = false;                         // not null
  // The sequence of an autoincrement column: its first value, step, restart value, highest
  // value, and whether it restarts after the highest.
  int64_t AutoincInitialValue = 0;
  int64_t AutoincIncrement = 1;
  int64_t AutoincMinValue = -1;
  int64_t AutoincMaxValue = 2147483647;
  bool AutoincCycled = false;
  uint8_t BlobCompressionAlgorithm = 0;          // compression of a BLOB column's data
  uint8_t BlobCompressionMode = 0;               // its compression level
  int32_t BlobBlockSize;                         // the engine's default block size
};

// An ordered list of advanced field definitions; owns them. Names compare ignoring case.
class TTarnexAdvFieldDefs {
public:
  TTarnexAdvFieldDefs() = default;
  TTarnexAdvFieldDefs(const TTarnexAdvFieldDefs&) = delete;
  TTarnexAdvFieldDefs& operator=(const TTarnexAdvFieldDefs&) = delete;

  int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
  TTarnexAdvFieldDef& Items(int32_t index) const { return *Items_.at(static_cast<size_t>(index)); }
  // Appends a definition of that column type and size.
  TTarnexAdvFieldDef& Add(const std::string& name, TTarnexFieldType fieldType, int32_t size = 0,
                          bool required = false);
  // Appends a definition with every setting of an engine field definition: type, size, default,
  // auto-increment settings and BLOB settings (Required and bounds are the caller's).
  TTarnexAdvFieldDef& AddCopyOf(const TTarnexFieldDef& def);
  int32_t IndexOf(const std::string& name) const;  // -1 when absent
  TTarnexAdvFieldDef* Find(const std::string& name) const;  // nil when absent
  // ETarnexException 30349 "Field '%s' not found" for an unknown name.
  void Delete(const std::string& name);
  void Clear() { Items_.clear(); }
  void Assign(const TTarnexAdvFieldDefs& source);

private:
  std::vector<std::unique_ptr<TTarnexAdvFieldDef>> Items_;  // owned, in column order
};

// One foreign key of a table: its fields (separated by ';') referring to another table.
struct TTarnexForeignKeyDef {
  std::string Name;                // the constraint's name
  std::string FieldNames;          // the referencing fields, separated by ';'
  std::string ReferenceTableName;  // the referenced table
  // What deleting / updating a referenced record does, and how null key parts match.
  TTarnexReferentialAction DeleteAction = TTarnexReferentialAction::Restrict;
  TTarnexReferentialAction UpdateAction = TTarnexReferentialAction::Restrict;
  TTarnexMatchType MatchType = TTarnexMatchType::Simple;
};

// The foreign keys a table is created with.
class TTarnexForeignKeyDefs {
public:
  int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
  TTarnexForeignKeyDef& Items(int32_t index) { return Items_.at(static_cast<size_t>(index)); }
  const TTarnexForeignKeyDef& Items(int32_t index) const { return Items_.at(static_cast<size_t>(index)); }
  TTarnexForeignKeyDef& Add() { return Items_.emplace_back(); }
  void Delete(int32_t index) { Items_.erase(Items_.begin() + index); }
  void Clear() { Items_.clear(); }
  void Assign(const TTarnexForeignKeyDefs& source) { Items_ = source.Items_; }

private:
  std::vector<TTarnexForeignKeyDef> Items_;  // owned, in creation order
};

class TTarnexLocalCursor;  // engine/access/TarnexLocalEngine.h

// The definitions an open cursor's table is built from, as restructuring and ALTER TABLE start
// from them. Every field with all its settings, the table's not-null and check constraints
// becoming the fields' Required flags and bounds; appended to `fields` (OUT).
void ReadFieldSettings(const TTarnexLocalCursor& cursor, TTarnexAdvFieldDefs& fields);
// The table's own foreign keys (name, fields joined by ';', referenced table, actions, match
// type), appended to `foreignKeys` (OUT).
void ReadForeignKeys(const TTarnexLocalCursor& cursor, TTarnexForeignKeyDefs& foreignKeys);
