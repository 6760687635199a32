// The client unit's definitions: advanced field definitions and their list.
#include "engine/client/TarnexMainFieldDefs.h"

#include <memory>
#include <string>

#include "engine/access/TarnexLocalEngine.h"
#include "engine/access/TarnexVariant.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/rtl/Names.h"


TTarnexAdvFieldDef::TTarnexAdvFieldDef()
    : DefaultValue(std::make_unique<TTarnexVariant>()),
      MinValue(std::make_unique<TTarnexVariant>()),
      MaxValue(std::make_unique<TTarnexVariant>()),
      BlobBlockSize(DefaultFieldBlobBlockSize()) {}

TTarnexAdvFieldDef::~TTarnexAdvFieldDef() = default;

// Stores the declared type and size as given and takes DataType from FieldTypeToDataType, so the
// two types always agree after this call; Size is not checked against the type.
void TTarnexAdvFieldDef::SetFieldType(TTarnexFieldType fieldType, int32_t size) {
  FieldType = fieldType;
  DataType = FieldTypeToDataType(fieldType);
  Size = size;
}

// The self-check matters because the values are assigned into this definition's own variants,
// which stay in place (never nil) rather than being replaced. DataType is copied as it stands, not
// derived again from FieldType.
void TTarnexAdvFieldDef::Assign(const TTarnexAdvFieldDef& source) {
  if (&source == this) return;
  Name = source.Name;
  FieldType = source.FieldType;
  DataType = source.DataType;
  Size = source.Size;
  DefaultValue->Assign(*source.DefaultValue, true);
  MinValue->Assign(*source.MinValue, true);
  MaxValue->Assign(*source.MaxValue, true);
  Required = source.Required;
  AutoincInitialValue = source.AutoincInitialValue;
  AutoincIncrement = source.AutoincIncrement;
  AutoincMinValue = source.AutoincMinValue;
  AutoincMaxValue = source.AutoincMaxValue;
  AutoincCycled = source.AutoincCycled;
  BlobCompressionAlgorithm = source.BlobCompressionAlgorithm;
  BlobCompressionMode = source.BlobCompressionMode;
  BlobBlockSize = source.BlobBlockSize;
}

// The returned reference stays valid when the list grows, because each definition is held through
// its own pointer. Names are not checked for duplicates; a second "ID" is appended and lookups
// then find the first.
TTarnexAdvFieldDef& TTarnexAdvFieldDefs::Add(const std::string& name, TTarnexFieldType fieldType, int32_t size,
                                             bool required) {
  auto def = std::make_unique<TTarnexAdvFieldDef>();
  def->Name = name;
  def->SetFieldType(fieldType, size);
  def->Required = required;
  Items_.push_back(std::move(def));
  return *Items_.back();
}

// A linear scan with SameName (ignoring case), so "id" finds "ID"; with duplicate names the lowest
// index wins.
int32_t TTarnexAdvFieldDefs::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < Items_.size(); ++i)
    if (SameName(Items_[i]->Name, name)) return static_cast<int32_t>(i);
  return -1;
}

TTarnexAdvFieldDef* TTarnexAdvFieldDefs::Find(const std::string& name) const {
  const int32_t index = IndexOf(name);
  return index < 0 ? nullptr : Items_[static_cast<size_t>(index)].get();
}

// Only the first definition of that name is removed.
void TTarnexAdvFieldDefs::Delete(const std::string& name) {
  const int32_t index = IndexOf(name);
  if (index < 0) throw ETarnexException(30349, TarnexConsts::SFieldNotFound, {name});
  Items_.erase(Items_.begin() + index);
}

// The self-check is needed because clearing first would empty the source before it is copied.
// Every item becomes a new definition filled through TTarnexAdvFieldDef::Assign, so the two lists
// share no definitions or values.
void TTarnexAdvFieldDefs::Assign(const TTarnexAdvFieldDefs& source) {
  if (&source == this) return;
  Items_.clear();
  for (const auto& item : source.Items_) {
    auto copy = std::make_unique<TTarnexAdvFieldDef>();
    copy->Assign(*item);
    Items_.push_back(std::move(copy));
  }
}

// Required, MinValue and MaxValue keep their defaults (false, null, null) here; ReadFieldSettings
// fills them from the constraints afterwards.
TTarnexAdvFieldDef& TTarnexAdvFieldDefs::AddCopyOf(const TTarnexFieldDef& def) {
  TTarnexAdvFieldDef& copy = Add(def.Name, def.FieldType, def.Size);
  copy.DefaultValue->Assign(*def.DefaultValue, true);
  copy.AutoincInitialValue = def.AutoincInitialValue;
  copy.AutoincIncrement = def.AutoincIncrement;
  copy.AutoincMinValue = def.AutoincMinValue;
  copy.AutoincMaxValue = def.AutoincMaxValue;
  copy.AutoincCycled = def.AutoincCycled;
  copy.BlobCompressionAlgorithm = def.BlobCompressionAlgorithm;
  copy.BlobCompressionMode = def.BlobCompressionMode;
  copy.BlobBlockSize = def.BlobBlockSize;
  return copy;
}

// Appends without clearing fields, so a list that already holds definitions gets the cursor's
// fields after them. cursor.FieldDefs is dereferenced without a check and must be set;
// ConstraintDefs may be absent.
void ReadFieldSettings(const TTarnexLocalCursor& cursor, TTarnexAdvFieldDefs& fields) {
  const TTarnexFieldDefs& defs = *cursor.FieldDefs;
  for (int32_t i = 0; i < defs.Count(); ++i) fields.AddCopyOf(*defs.Items(i));
  if (!cursor.ConstraintDefs) return;
  for (int32_t i = 0; i < cursor.ConstraintDefs->Count(); ++i) {
    const TTarnexConstraintDef& constraint = *cursor.ConstraintDefs->Items(i);
    if (constraint.ConstraintType == TTarnexConstraintType::NotNull) {
      const auto& notNull = static_cast<const TTarnexConstraintDefNotNull&>(constraint);
      // A constraint naming a field absent from the list is ignored. When two check constraints
      // target one field, the later one's bounds replace the earlier one's.
      if (TTarnexAdvFieldDef* field = fields.Find(notNull.Target.Name)) field->Required = true;
    } else if (constraint.ConstraintType == TTarnexConstraintType::Check) {
      const auto& check = static_cast<const TTarnexConstraintDefCheck&>(constraint);
      if (TTarnexAdvFieldDef* field = fields.Find(check.Target.Name)) {
        field->MinValue->Assign(*check.MinValue, true);
        field->MaxValue->Assign(*check.MaxValue, true);
      }
    }
  }
}

// Appends without clearing; a cursor without constraint definitions adds nothing.
void ReadForeignKeys(const TTarnexLocalCursor& cursor, TTarnexForeignKeyDefs& foreignKeys) {
  if (!cursor.ConstraintDefs) return;
  for (int32_t i = 0; i < cursor.ConstraintDefs->Count(); ++i) {
    const TTarnexConstraintDef& constraint = *cursor.ConstraintDefs->Items(i);
    if (constraint.ConstraintType != TTarnexConstraintType::ForeignKey) continue;
    const auto& key = static_cast<const TTarnexConstraintDefForeignKey&>(constraint);
    TTarnexForeignKeyDef& def = foreignKeys.Add();
    def.Name = key.Name;
    def.ReferenceTableName = key.Table.Name;
    def.DeleteAction = key.DeleteAction;
    def.UpdateAction = key.UpdateAction;
    def.MatchType = key.MatchType;
    // The ';' goes only between names, so columns A and B give "A;B" and a single column gives
    // "A".
    for (const TTarnexNamedReference& column : key.Columns)
      def.FieldNames += (def.FieldNames.empty() ? "" : ";") + column.Name;
  }
}
