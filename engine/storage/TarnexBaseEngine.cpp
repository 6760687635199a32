/*
 * Implements the base table engine that keeps one table's definitions, records and B-tree indexes
 * and serves cursors over them. TTarnexTableData owns a sequence, field, constraint and index
 * manager; BuildDefinitions validates new definitions, builds replacement managers aside and swaps
 * them in only when every step succeeds. Navigation goes through a filtered cursor's
 * TTarnexRecordBitmap, the cursor's index, or the record manager, in that order of preference.
 * Record edits check constraints, keep every index's keys in step (undoing partial work on
 * failure) and end by committing the session's pages. Most public methods hold Lock_; a statement
 * undo log can snapshot sequence values so a failed statement can put them back.
 */
#include "engine/storage/TarnexBaseEngine.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "engine/access/TarnexBTree.h"
#include "engine/access/TarnexCompression.h"
#include "engine/access/TarnexVariant.h"
#include "engine/storage/TarnexBaseEngineForeignKeys.h"
#include "engine/storage/TarnexBaseEngineRecordSet.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexMemory.h"
#include "engine/storage/TarnexPage.h"
#include "platform/rtl/Names.h"

// Deletes through std::default_delete; it is defined here, where TTarnexRecordBitmap is a complete
// type, so holders of a pointer with this deleter need only its declaration.
void TTarnexRecordBitmapDeleter::operator()(TTarnexRecordBitmap* recordSet) const {
  std::default_delete<TTarnexRecordBitmap>()(recordSet);
}

namespace {

// Generated constraint and sequence names that are taken get a number below this.
constexpr int32_t TakenNameNumberRange = 65535;

// A null cursor maps to session -2, the same ID this file passes to page commits and index work
// done with no session, such as in SetIndexDefs and ReleaseContents.
int32_t SessionIDOf(const TTarnexCursor* cursor) { return cursor != nullptr ? cursor->SessionIDForPages() : -2; }

// Both kinds refer to another table, so BuildDefinitions and RenameTable leave their table
// reference alone when they stamp a table's own name on its constraints.
bool IsForeignKeyKind(TTarnexConstraintType t) {
  return t == TTarnexConstraintType::ForeignKey || t == TTarnexConstraintType::ForeignKeyAction;
}

// Narrow text is read one byte per character and wide text two bytes per character, each ended by
// a zero terminator (see ReadFieldValue).
bool IsNarrowText(TTarnexDataType t) { return t == TTarnexDataType::Char || t == TTarnexDataType::Varchar; }
bool IsWideText(TTarnexDataType t) { return t == TTarnexDataType::WideChar || t == TTarnexDataType::WideVarchar; }

// Writes a navigation answer into the cursor's position.
void ApplyAnswer(TTarnexCursor& cursor, const TNavigationRequest& request) {
  // Only Found moves the cursor to a new record; BeforeFirst and AfterLast move it off the ends.
  switch (request.Result) {
    case TNavigationResult::Found:
      cursor.RecordID = request.RecordID;
      cursor.Bof = false;
      cursor.Eof = false;
      break;
    case TNavigationResult::BeforeFirst: cursor.SetBOF(); break;
    case TNavigationResult::AfterLast: cursor.SetEOF(); break;
    // NoRecord leaves RecordID, Bof and Eof exactly as they were, so the caller still sees the old
    // position.
    case TNavigationResult::NoRecord: break;
  }
}

// BuildDefinitions, step 1: the names of a new table's fields (returned as name keys), ...
std::set<std::string> ValidateFieldNames(const std::string& table, const TTarnexFieldDefs& fieldDefs) {
  // Mirrors the empty-definition check of BuildDefinitions with its own error code, so the
  // function also refuses an empty list when called alone.
  if (fieldDefs.Count() == 0)
    throw ETarnexException(11429, "Cannot create table '%s'. No fields were defined", {table});
  // Names are compared by NameKey, so two names with the same key are duplicates; the error
  // reports the key rather than the name as written. The set is returned for ValidateIndexes to
  // check key columns against.
  std::set<std::string> fieldNames;
  for (int32_t i = 0; i < fieldDefs.Count(); ++i) {
    const std::string& name = fieldDefs.Items(i)->Name;
    if (name.empty()) throw ETarnexException(11432, "Cannot create table '%s'. Unnamed fields are not allowed", {table});
    const std::string upper = NameKey(name);
    if (!fieldNames.insert(upper).second)
      throw ETarnexException(11430, "Cannot create table '%s'. Duplicate field name '%s'", {table, upper});
  }
  return fieldNames;
}

// ... its indexes (names, columns, one primary index, key columns naming fields) ...
void ValidateIndexes(const std::string& table, const TTarnexIndexDefs* indexDefs,
                     const std::set<std::string>& fieldNames) {
  // A null index list means the table has no indexes and passes with nothing to check.
  if (indexDefs != nullptr) {
    std::set<std::string> indexNames;
    // Counts primary indexes; the increment runs only for a primary one because of the short
    // circuit, so the second primary index is the one refused.
    int32_t primaries = 0;
    for (int32_t i = 0; i < indexDefs->Count(); ++i) {
      const TTarnexIndexDef& def = *indexDefs->Items(i);
      if (def.Name.empty())
        throw ETarnexException(11433, "Cannot create table '%s'. Unnamed indexes are not allowed", {table});
      if (def.ColumnCount() == 0)
        throw ETarnexException(11434, TarnexConsts::SIndexWithoutFields, {table, def.Name});
      // Index names are compared by NameKey, so two names with the same key clash even when
      // written differently.
      if (!indexNames.insert(NameKey(def.Name)).second)
        throw ETarnexException(11428, "Cannot create table '%s'. Duplicate index name '%s'", {table, def.Name});
      if (def.Primary && ++primaries > 1)
        throw ETarnexException(11427,
                               "Cannot create table '%s'. Error in indexes definition - multiple primary "
                               "indexes are not allowed",
                               {table});
      // A key column must name a field: refused here, before anything changes, rather than when
      // the first record is keyed.
      for (const TTarnexIndexColumn& column : def.Columns)
        if (fieldNames.count(NameKey(column.FieldName)) == 0)
          throw ETarnexException(20043, TarnexConsts::SCannotFindIndexField, {column.FieldName});
    }
  }

}

// ... and its constraint names.
void ValidateConstraintNames(const std::string& table, const TTarnexConstraintDefs* constraintDefs) {
  // A null constraint list passes unchecked.
  if (constraintDefs != nullptr) {
    std::set<std::string> constraintNames;
    for (int32_t i = 0; i < constraintDefs->Count(); ++i) {
      const std::string& name = constraintDefs->Items(i)->Name;
      // Unnamed constraints are left out of the duplicate check; NameUnnamedConstraints gives them
      // names later, after IDs and references are resolved.
      if (!name.empty() && !constraintNames.insert(NameKey(name)).second)
        throw ETarnexException(11431, "Cannot create table '%s'. Duplicate constraint name '%s'", {table, name});
    }
  }

}

// BuildDefinitions, step 4: every constraint's names resolved to the object IDs of the new
// indexes and fields.
void ResolveConstraintNames(TTarnexConstraintDefs& list, const TTarnexIndexDefs& indexes,
                            const TTarnexFieldDefs& fieldDefs) {
  // Resolves against the new definitions only: primary and unique constraints need their index and
  // every key column, a foreign key only its own columns, not null and check one field each; a
  // missing name throws, with a code that tells primary from unique.
  for (int32_t i = 0; i < list.Count(); ++i) {
    TTarnexConstraintDef& c = *list.Items(i);
    switch (c.ConstraintType) {
      case TTarnexConstraintType::PrimaryKey:
      case TTarnexConstraintType::Unique: {
        // The constraint type decides the static cast, so a definition whose type does not match
        // its class is not caught here.
        auto& u = static_cast<TTarnexConstraintDefUnique&>(c);
        const bool primary = c.ConstraintType == TTarnexConstraintType::PrimaryKey;
        const TTarnexIndexDef* index = indexes.FindByName(u.Target.Name);
        if (index == nullptr) throw ETarnexException(primary ? 30325 : 30326, TarnexConsts::SIndexNotFound, {u.Target.Name});
        u.Target.ObjectID = index->ObjectID;
        for (TTarnexNamedReference& column : u.Columns) {
          const TTarnexFieldDef* field = fieldDefs.FindByName(column.Name);
          if (field == nullptr) throw ETarnexException(primary ? 30331 : 30332, TarnexConsts::SFieldNotFound, {column.Name});
          column.ObjectID = field->ObjectID;
        }
        break;
      }
      // Only the referencing columns of this table are resolved; the referenced table and its
      // columns are left as given.
      case TTarnexConstraintType::ForeignKey: {
        auto& f = static_cast<TTarnexConstraintDefForeignKeyAction&>(c);
        for (TTarnexNamedReference& column : f.Columns) {
          const TTarnexFieldDef* field = fieldDefs.FindByName(column.Name);
          if (field == nullptr) throw ETarnexException(11419, TarnexConsts::SFieldNotFound, {column.Name});
          column.ObjectID = field->ObjectID;
        }
        break;
      }
      case TTarnexConstraintType::NotNull:
      case TTarnexConstraintType::Check: {
        TTarnexNamedReference& target = c.ConstraintType == TTarnexConstraintType::NotNull
                                            ? static_cast<TTarnexConstraintDefNotNull&>(c).Target
                                            : static_cast<TTarnexConstraintDefCheck&>(c).Target;
        const TTarnexFieldDef* field = fieldDefs.FindByName(target.Name);
        if (field == nullptr) throw ETarnexException(30027, TarnexConsts::SFieldNotFound, {target.Name});
        target.ObjectID = field->ObjectID;
        break;
      }
      // Foreign key actions pass unchanged.
      case TTarnexConstraintType::ForeignKeyAction: break;
      // Any other constraint type is refused, ending the whole BuildDefinitions call before
      // anything is swapped in.
      default: throw ETarnexException(30037, TarnexConsts::SNotImplementedYet);
    }
  }
}

// BuildDefinitions, step 5: a generated name for every unnamed constraint.
void NameUnnamedConstraints(TTarnexConstraintDefs& list, const std::string& table) {
  // Named constraints are kept as given; unnamed foreign keys get a random base, unnamed not null
  // and check constraints a base made from the table and field name, and any other unnamed kind,
  // primary key and unique included, is refused. For table ORDERS and field ID an unnamed not null
  // constraint gets the base "$C_NotNull$ORDERS$ID".
  for (int32_t i = 0; i < list.Count(); ++i) {
    TTarnexConstraintDef& c = *list.Items(i);
    if (!c.Name.empty()) continue;
    std::string base;
    switch (c.ConstraintType) {
      case TTarnexConstraintType::ForeignKey:
      case TTarnexConstraintType::ForeignKeyAction: base = RandomName("FOREIGN_KEY_"); break;
      case TTarnexConstraintType::NotNull:
        base = "$C_NotNull$" + table + "$" + static_cast<TTarnexConstraintDefNotNull&>(c).Target.Name;
        break;
      case TTarnexConstraintType::Check:
        base = "$C_Check$" + table + "$" + static_cast<TTarnexConstraintDefCheck&>(c).Target.Name;
        break;
      default: throw ETarnexException(30038, TarnexConsts::SNotImplementedYet);
    }
    // The taken test looks at the list as it is now, including names given earlier in this loop,
    // so two unnamed not null constraints on the same field end up with different names.
    c.Name = FreeName(base, base, [&](const std::string& n) { return list.IndexOfName(n) >= 0; },
                      TakenNameNumberRange);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TTarnexRecordBitmap
// ---------------------------------------------------------------------------------------------

TTarnexRecordBitmap::TTarnexRecordBitmap(const TTarnexTableData* table)
    : SlotIDs_(table != nullptr && table->SlotIDs()), OrdinalIDs_(table != nullptr && table->OrdinalIDs()) {
  // Both ID flags are copied from the table once here; Reset keeps them for every new array, and a
  // null table leaves both off.
  Reset(1000);
}

// The growth step is one hundredth of the capacity but at least 10: capacity 1000 gives step 10,
// capacity 5000 step 50, and zero or less falls back to 1000. The array is replaced, so the old
// IDs are dropped and the set stays inactive until whoever fills it turns it on.
void TTarnexRecordBitmap::Reset(int32_t capacity) {
  if (capacity < 1) capacity = 1000;
  const int32_t step = std::max(10, capacity / 100);
  IDs_ = std::make_unique<TTarnexRecordIDArray>(0, std::max(step, capacity), step);
  IDs_->SetSlotIDs(SlotIDs_);
  IDs_->SetOrdinalIDs(OrdinalIDs_);
  Active_ = false;
}

// Keeps the allocated array but empties it; an empty set counts as sorted, so Append starts
// checking order again from the first ID.
void TTarnexRecordBitmap::Invalidate() {
  IDs_->SetCount(0);
  IDs_->SetSorted(true);
  Active_ = false;
}

// Hint_ is written from this const method, so it must be a mutable field; every successful lookup,
// IDAt and Navigate updates it.
int32_t TTarnexRecordBitmap::PositionOf(const TTarnexRecordID& id) const {
  // A cursor steps through its set one place at a time, so the place last handed out (or one
  // beside it, after an insert or a removal before it) usually holds id already.
  const int32_t n = IDs_->Count();
  // Example: after IDAt(5) the hint is 4, so a Next from that record checks position 4 first and
  // finds it without a search.
  for (int32_t i : {Hint_, Hint_ + 1, Hint_ - 1}) {
    if (i >= 0 && i < n && IDs_->Item(i) == id) return Hint_ = i;
  }
  // Falls back to the array's own Find, which returns a negative value when the ID is absent; the
  // hint is left alone then.
  const int32_t i = IDs_->Find(id);
  if (i >= 0) Hint_ = i;
  return i;
}

// Numbers are 1-based: the ID at position 0 is record 1, and an ID not in the set gives -1.
int64_t TTarnexRecordBitmap::RecNoOf(const TTarnexRecordID& id) const {
  const int32_t i = PositionOf(id);
  return i < 0 ? -1 : static_cast<int64_t>(i) + 1;
}

// Valid numbers run from 1 to Count; the hint is set so the next PositionOf for this ID hits at
// once.
TTarnexRecordID TTarnexRecordBitmap::IDAt(int64_t recNo) const {
  if (recNo < 1 || recNo > IDs_->Count())
    throw ETarnexException(11326, TarnexConsts::SInvalidItemNumber, {static_cast<long long>(recNo), IDs_->Count()});
  Hint_ = static_cast<int32_t>(recNo - 1);
  return IDs_->Item(Hint_);
}

// Only the last ID is compared: while IDs arrive ascending the set stays sorted, an ID equal to
// the last one is refused, and a smaller one clears the sorted flag. Example: adding 3, 5 and then
// 4 leaves the set unsorted.
void TTarnexRecordBitmap::Append(const TTarnexRecordID& id) {
  const int32_t n = IDs_->Count();
  if (IDs_->Sorted() && n > 0) {
    const int32_t order = IDs_->Compare(id, IDs_->Item(n - 1));
    if (order == 0)
      throw ETarnexException(11328, "Error adding record to record map - duplicate record ID = %d %d",
                             {id.PageNo, static_cast<int>(id.PageItemNo)});
    if (order < 0) IDs_->SetSorted(false);
  }
  IDs_->Add(id);
}

// The new ID goes directly after the given one, so `after` must already be in the set; the sorted
// flag is always cleared since the new ID's order is not checked.
void TTarnexRecordBitmap::InsertAfter(const TTarnexRecordID& after, const TTarnexRecordID& id) {
  const int32_t i = PositionOf(after);
  if (i < 0)
    throw ETarnexException(11332, TarnexConsts::SRecordDoesNotExist,
                           {after.PageNo, static_cast<int>(after.PageItemNo)});
  IDs_->Insert(i + 1, id);
  IDs_->SetSorted(false);
}

// A set with one ID stays sorted; with more, the order is not checked and the flag is cleared.
void TTarnexRecordBitmap::InsertFirst(const TTarnexRecordID& id) {
  IDs_->Insert(0, id);
  if (IDs_->Count() > 1) IDs_->SetSorted(false);
}

// Removing an ID keeps the others in order, so the sorted flag is left as it was.
void TTarnexRecordBitmap::Remove(const TTarnexRecordID& id) {
  const int32_t i = PositionOf(id);
  if (i < 0)
    throw ETarnexException(11327, TarnexConsts::SRecordDoesNotExist, {id.PageNo, static_cast<int>(id.PageItemNo)});
  IDs_->Delete(i);
}

// An inactive set answers NoRecord so the caller can rebuild it; an empty active set answers
// AfterLast. The found helper clears GoFirst and GoLast, so a later request steps from the record
// found rather than from an end.
void TTarnexRecordBitmap::Navigate(TNavigationRequest& request) const {
  auto found = [&](int32_t i) {
    Hint_ = i;
    request.RecordID = IDs_->Item(i);
    request.GoFirst = false;
    request.GoLast = false;
    request.Result = TNavigationResult::Found;
  };
  const int32_t n = IDs_->Count();
  if (!Active_) {
    request.Result = TNavigationResult::NoRecord;
    return;
  }
  if (n == 0) {
    request.Result = TNavigationResult::AfterLast;
    return;
  }
  // From before the first or after the last record, a step answers at once; a re-read looks
  // the current ID up like any other.
  if (request.GoFirst && request.Direction != TNavigationDirection::Current) {
    if (request.Direction == TNavigationDirection::Next) found(0);
    else request.Result = TNavigationResult::BeforeFirst;
    return;
  }
  if (request.GoLast && request.Direction != TNavigationDirection::Current) {
    if (request.Direction == TNavigationDirection::Prior) found(n - 1);
    else request.Result = TNavigationResult::AfterLast;
    return;
  }
  // A current ID that is no longer in the set, for example after it was removed, gives NoRecord
  // and leaves the cursor where it was.
  const int32_t i = PositionOf(request.RecordID);
  if (i < 0) {
    request.Result = TNavigationResult::NoRecord;
    return;
  }
  switch (request.Direction) {
    case TNavigationDirection::Current: found(i); break;
    case TNavigationDirection::Next:
      if (i + 1 < n) found(i + 1);
      else request.Result = TNavigationResult::AfterLast;
      break;
    case TNavigationDirection::Prior:
      if (i > 0) found(i - 1);
      else request.Result = TNavigationResult::BeforeFirst;
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Managers
// ---------------------------------------------------------------------------------------------

TTarnexBaseSequenceManager::~TTarnexBaseSequenceManager() = default;

// Every caller passes its own error code, so a missing sequence reports which operation failed.
TTarnexSequenceDef* TTarnexBaseSequenceManager::Find(TTarnexObjectID id, int32_t code) {
  TTarnexSequenceDef* sequence = SequenceDefs_.FindByObjectID(id);
  if (sequence == nullptr) throw ETarnexException(code, "Sequence #%d not found", {id});
  return sequence;
}

TTarnexSequenceDef* TTarnexBaseSequenceManager::FindSequence(TTarnexObjectID id) { return Find(id, 30013); }

// The value drawn is also kept in the session under the sequence name, which is what LastValue
// reads later.
int64_t TTarnexBaseSequenceManager::NextValue(TTarnexBaseSession* session, TTarnexObjectID id) {
  TTarnexSequenceDef* sequence = Find(id, 30010);
  const int64_t value = sequence->NextValue();
  if (session != nullptr) session->SetSequenceValue(sequence->Name, value);
  return value;
}

// Only a value this session drew earlier with NextValue is returned; with no session, or none
// noted for this sequence, the call throws.
int64_t TTarnexBaseSequenceManager::LastValue(TTarnexBaseSession* session, TTarnexObjectID id) {
  TTarnexSequenceDef* sequence = Find(id, 30011);
  int64_t value = 0;
  if (session == nullptr || !session->GetSequenceValue(sequence->Name, value))
    throw ETarnexException(30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first",
                           {sequence->Name});
  return value;
}

// Example: linked false, table ORDERS and field ID give "$S_Autoinc$ORDERS$ID".
std::string TTarnexBaseSequenceManager::SequenceBaseName(bool linked, const std::string& tableName,
                                                         const std::string& fieldName) {
  return std::string("$") + (linked ? "S_Linked" : "S_Autoinc") + "$" + tableName + "$" + fieldName;
}

// The new sequence copies the field's autoincrement settings and starts at its initial value; the
// field gets the sequence's ObjectID, which is how ApplyDefaults later finds the sequence to draw
// from.
TTarnexSequenceDef* TTarnexBaseSequenceManager::CreateAutoincSequence(const std::string& tableName,
                                                                      TTarnexFieldDef& field) {
  const std::string base = SequenceBaseName(false, tableName, field.Name);
  const std::string name = FreeName(base, base, [&](const std::string& n) { return SequenceDefs_.IndexOfName(n) >= 0; },
                                    TakenNameNumberRange);
  auto sequence = std::make_unique<TTarnexSequenceDef>();
  sequence->Name = name;
  // Without a database the sequence gets InvalidObjectID, and the field then refers to that same
  // value.
  sequence->ObjectID = Database_ != nullptr ? Database_->NextObjectID() : InvalidObjectID;
  sequence->DataType = field.DataType;
  sequence->MinValue = field.AutoincMinValue;
  sequence->MaxValue = field.AutoincMaxValue;
  sequence->CurrentValue = field.AutoincInitialValue;
  sequence->Increment = field.AutoincIncrement;
  sequence->Cycled = field.AutoincCycled;
  field.SequenceID = sequence->ObjectID;
  TTarnexSequenceDef* added = sequence.get();
  SequenceDefs_.Add(std::move(sequence));
  return added;
}

TTarnexBaseFieldManager::~TTarnexBaseFieldManager() = default;

// Layout is recalculated after loading so field offsets and sizes match the definitions just read.
void TTarnexBaseFieldManager::LoadFromStream(TTarnexStream& stream) {
  FieldDefs_.LoadFromStream(stream);
  FieldDefs_.RecalcLayout();
}

void TTarnexBaseFieldManager::SaveToStream(TTarnexStream& stream) { FieldDefs_.SaveToStream(stream); }

// Autoincrement values are drawn through the sequence manager for the given session, so each one
// drawn is also noted as that session's last value.
void TTarnexBaseFieldManager::ApplyDefaults(TTarnexBaseSession* session, uint8_t* recordBuffer,
                                            bool generateAutoinc) {
  ::ApplyDefaults(FieldDefs_, recordBuffer, generateAutoinc,
                  [&](TTarnexObjectID id) { return SequenceManager_->NextValue(session, id); });
}

TTarnexBaseConstraintManager::~TTarnexBaseConstraintManager() = default;

// Index trees start unopened; Index(i) opens each on first use.
TTarnexBaseIndexManager::TTarnexBaseIndexManager(TTarnexTableData* table) : Table_(table) {}

// The trees are destroyed before the temporary page manager, since trees of temporary indexes were
// built on its pages.
TTarnexBaseIndexManager::~TTarnexBaseIndexManager() {
  Indexes_.clear();
  TempPageManager_.reset();
}

// Open trees are discarded and one empty slot is made per loaded definition, so Indexes_ and
// IndexDefs_ stay parallel.
void TTarnexBaseIndexManager::LoadFromStream(TTarnexStream& stream) {
  Indexes_.clear();
  IndexDefs_.LoadFromStream(stream);
  Indexes_.resize(static_cast<size_t>(IndexDefs_.Count()));
}

// Root page numbers are copied from the open trees first, so the definitions written match the
// trees as they now stand.
void TTarnexBaseIndexManager::SaveToStream(TTarnexStream& stream) {
  SyncRootPages();
  IndexDefs_.SaveToStream(stream);
}

// Created on first use, so a table with no temporary index never has one.
TTarnexPageManager* TTarnexBaseIndexManager::GetTempPageManager() {
  if (TempPageManager_ == nullptr) TempPageManager_ = std::make_unique<TTarnexTemporaryPageManager>();
  return TempPageManager_.get();
}

// The definitions are copied and every slot is left empty; trees open lazily against the new
// definitions.
void TTarnexBaseIndexManager::AssignDefs(const TTarnexIndexDefs& defs) {
  Indexes_.clear();
  IndexDefs_.Assign(defs);
  Indexes_.resize(static_cast<size_t>(IndexDefs_.Count()));
}

// Temporary indexes live on the temporary page manager, all others on the table's page manager.
std::unique_ptr<TTarnexBTreeIndex> TTarnexBaseIndexManager::OpenIndexObject(const TTarnexIndexDef& def) {
  TTarnexPageManager* pages = def.Temporary ? GetTempPageManager() : Table_->GetPageManager();
  auto index = std::make_unique<TTarnexBTreeIndex>(this, &Table_->FieldDefs(), pages, Table_->RecordManager());
  index->OpenIndex(def);
  return index;
}

// The slot list is resized first in case definitions were added or removed directly; at() throws
// for a number out of range, and a missing tree is opened here.
TTarnexBTreeIndex& TTarnexBaseIndexManager::Index(int32_t i) {
  if (Indexes_.size() != static_cast<size_t>(IndexDefs_.Count()))
    Indexes_.resize(static_cast<size_t>(IndexDefs_.Count()));
  auto& slot = Indexes_.at(static_cast<size_t>(i));
  if (slot == nullptr) slot = OpenIndexObject(*IndexDefs_.Items(i));
  return *slot;
}

// Unknown IDs give null, so callers must check the result.
TTarnexBTreeIndex* TTarnexBaseIndexManager::FindIndex(TTarnexObjectID id) {
  const int32_t i = IndexDefs_.IndexOfObjectID(id);
  return i < 0 ? nullptr : &Index(i);
}

// The definition is appended and its tree built at once; the slots are resized before the build so
// the new slot exists.
TTarnexBTreeIndex& TTarnexBaseIndexManager::AddIndex(std::unique_ptr<TTarnexIndexDef> definition,
                                                      int32_t sessionID) {
  const int32_t position = IndexDefs_.Add(std::move(definition));
  Indexes_.resize(static_cast<size_t>(IndexDefs_.Count()));
  TTarnexIndexDef* def = IndexDefs_.Items(position);
  TTarnexPageManager* pages = def->Temporary ? GetTempPageManager() : Table_->GetPageManager();
  auto index = std::make_unique<TTarnexBTreeIndex>(this, &Table_->FieldDefs(), pages, Table_->RecordManager());
  try {
    // On any failure, a tree that already holds a root page drops its pages, errors from that drop
    // are swallowed so the first error is the one rethrown, and slot and definition are both
    // removed so the two lists stay parallel.
    index->CreateIndex(*def, def, sessionID);
  } catch (...) {
    // Give back the pages of a tree built part of the way, then forget the definition.
    try {
      if (index->RootPageNo() != -1) index->DropIndex(sessionID);
    } catch (...) {
    }
    Indexes_.erase(Indexes_.begin() + position);
    IndexDefs_.Delete(position);
    throw;
  }
  Indexes_[static_cast<size_t>(position)] = std::move(index);
  return *Indexes_[static_cast<size_t>(position)];
}

// Root page -1 marks a definition with no tree pages; the tree object stays in its slot.
void TTarnexBaseIndexManager::DropIndexPages(int32_t i, int32_t sessionID) {
  Index(i).DropIndex(sessionID);
  IndexDefs_.Items(i)->RootPageNo = -1;
}

// Pages go first, while the tree is still reachable; then slot and definition are removed at the
// same position.
void TTarnexBaseIndexManager::DeleteIndex(int32_t i, int32_t sessionID) {
  DropIndexPages(i, sessionID);
  Indexes_.erase(Indexes_.begin() + i);
  IndexDefs_.Delete(i);
}

// Root pages are saved into the definitions before the trees close; the slots become empty and
// reopen on use.
void TTarnexBaseIndexManager::CloseAllIndexes() {
  SyncRootPages();
  Indexes_.clear();
  Indexes_.resize(static_cast<size_t>(IndexDefs_.Count()));
}

// Only open trees are looked at. The return value is true when a temporary index's root moved,
// which tells callers that temporary pages need committing.
bool TTarnexBaseIndexManager::SyncRootPages() {
  bool temporaryChanged = false;
  const size_t n = std::min(Indexes_.size(), static_cast<size_t>(IndexDefs_.Count()));
  for (size_t i = 0; i < n; ++i) {
    if (Indexes_[i] == nullptr) continue;
    TTarnexIndexDef* def = IndexDefs_.Items(static_cast<int32_t>(i));
    if (def->RootPageNo != Indexes_[i]->RootPageNo()) {
      def->RootPageNo = Indexes_[i]->RootPageNo();
      if (def->Temporary) temporaryChanged = true;
    }
  }
  return temporaryChanged;
}

// Nothing happens when no temporary index ever created the temporary page manager.
void TTarnexBaseIndexManager::CommitTempPages(int32_t sessionID) {
  if (TempPageManager_ != nullptr) TempPageManager_->CommitSession(sessionID);
}

// Scans the definitions, so indexes whose trees are not open count too.
bool TTarnexBaseIndexManager::HasTemporaryIndexes() const {
  for (int32_t i = 0; i < IndexDefs_.Count(); ++i)
    if (IndexDefs_.Items(i)->Temporary) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// TTarnexTableData: life cycle and definitions
// ---------------------------------------------------------------------------------------------

TTarnexTableData::TTarnexTableData(TTarnexDatabaseData* database, const std::string& tableName)
    : Database_(database),
      TableName_(tableName),
      SequenceManager_(std::make_unique<TTarnexBaseSequenceManager>(database)),
      FieldManager_(std::make_unique<TTarnexBaseFieldManager>(this, SequenceManager_.get())),
      ConstraintManager_(std::make_unique<TTarnexBaseConstraintManager>(this)),
      IndexManager_(std::make_unique<TTarnexBaseIndexManager>(this)) {}

// A table still enlisted in a statement undo asks that statement to forget it before it goes away.
TTarnexTableData::~TTarnexTableData() {
  if (UndoLog_.Statement() != nullptr) UndoLog_.Statement()->Forget(*this);
}

// Each slot keeps a block that only grows: Scratch(2, 100) and then Scratch(2, 80) return the same
// block, while Scratch(2, 200) replaces it. Size is at least 1.
uint8_t* TTarnexTableData::Scratch(int32_t slot, int32_t size) {
  size = std::max(size, 1);
  std::optional<TTarnexScopedBlock>& scratch = Scratch_[slot];
  if (ScratchSize_[slot] < size) {
    scratch.reset();
    // The size is zeroed before the new block is made, so if allocation throws the slot records no
    // block instead of a size that is no longer there.
    ScratchSize_[slot] = 0;
    scratch.emplace(size);
    ScratchSize_[slot] = size;
  }
  return scratch->Data();
}

int32_t TTarnexTableData::ReservedOperation2() { return -1; }

// The replacement manager is built first; when records exist the trees of the current indexes give
// back their pages under session -2 and those pages are committed, and only then is the new
// manager swapped in, destroying the old one.
void TTarnexTableData::SetIndexDefs(const TTarnexIndexDefs& indexDefs) {
  TTarnexCriticalSectionGuard guard(Lock_);
  auto manager = std::make_unique<TTarnexBaseIndexManager>(this);
  manager->AssignDefs(indexDefs);
  // The trees of the indexes being replaced give their pages back first.
  if (RecordManager_ != nullptr) {
    bool dropped = false;
    for (int32_t i = 0; i < IndexManager_->IndexCount(); ++i)
      if (IndexManager_->IndexDefs().Items(i)->RootPageNo != -1) {
        IndexManager_->DropIndexPages(i, -2);
        dropped = true;
      }
    if (dropped) {
      IndexManager_->CommitTempPages(-2);
      CommitPages(-2);
    }
  }
  IndexManager_ = std::move(manager);
}

// Fills the cursor's record sizes from the table's record size; the positioned size adds room for
// a record ID. The returned value is the size of the null flags.
int32_t TTarnexTableData::GetRecordSizes(TTarnexCursor* cursor) {
  const int32_t size = RecordSize();
  cursor->RecordSize = size;
  cursor->RecordBufferSize = size + 7;
  cursor->PositionedRecordSize = size + TTarnexRecordID::Size;
  return FieldDefs().NullFlagsSize();
}

// Works on the caller's lists: ObjectIDs are written into fieldDefs, indexDefs and constraintDefs
// before they are copied, so they keep the new IDs even when a later step throws.
void TTarnexTableData::BuildDefinitions(TTarnexFieldDefs* fieldDefs, TTarnexConstraintDefs* constraintDefs,
                                        TTarnexIndexDefs* indexDefs, int32_t noFieldsCode,
                                        int32_t blobBlockSizeCode, bool withSequences, bool foreignKeysAllowed) {
  const std::string& table = TableName_;
  if (fieldDefs == nullptr || fieldDefs->Count() == 0)
    throw ETarnexException(noFieldsCode, "Error creating table - no fields were specified");

  // 1. Validation: nothing changes when it fails.
  const std::set<std::string> fieldNames = ValidateFieldNames(table, *fieldDefs);
  ValidateIndexes(table, indexDefs, fieldNames);
  ValidateConstraintNames(table, constraintDefs);

  // 2. New managers, built aside and taken over only when every step succeeded: fields ...
  auto sequences = std::make_unique<TTarnexBaseSequenceManager>(Database_);
  auto fields = std::make_unique<TTarnexBaseFieldManager>(this, sequences.get());
  // IDs are set on the caller's definitions before Assign, so the copies held by the new field
  // manager carry them.
  for (int32_t i = 0; i < fieldDefs->Count(); ++i) fieldDefs->Items(i)->ObjectID = Database_->NextObjectID();
  fields->FieldDefs().Assign(*fieldDefs);
  fields->FieldDefs().RecalcLayout();
  bool hasBlobFields = false;
  for (int32_t i = 0; i < fields->FieldDefs().Count(); ++i) {
    const TTarnexFieldDef& field = *fields->FieldDefs().Items(i);
    // Each BLOB field must have a block size above zero; the error code comes from the caller.
    if (!IsBLOBDataType(field.DataType)) continue;
    hasBlobFields = true;
    if (field.BlobBlockSize == 0)
      throw ETarnexException(blobBlockSizeCode, "BLOB block size should be > 0 for field %s", {field.Name});
  }

  // ... indexes ...
  TTarnexIndexDefs emptyIndexes;
  // Without an index list an empty one is used, so SetIndexDefs later drops the table's old
  // indexes and installs none.
  TTarnexIndexDefs& indexes = indexDefs != nullptr ? *indexDefs : emptyIndexes;
  for (int32_t i = 0; i < indexes.Count(); ++i) indexes.Items(i)->ObjectID = Database_->NextObjectID();

  // ... and constraints (3), each with its table; then their names resolved (4) and given (5).
  auto constraints = std::make_unique<TTarnexBaseConstraintManager>(this);
  if (constraintDefs != nullptr) {
    for (int32_t i = 0; i < constraintDefs->Count(); ++i) {
      TTarnexConstraintDef& c = *constraintDefs->Items(i);
      c.ObjectID = Database_->NextObjectID();
      if (!IsForeignKeyKind(c.ConstraintType)) {
        // Foreign key kinds skip both the type range check and the table name; every other
        // constraint gets this table's name as its table reference.
        if (static_cast<uint8_t>(c.ConstraintType) > TarnexMaxConstraintType)
          throw ETarnexException(30040, TarnexConsts::SNotImplementedYet);
        if (TTarnexNamedReference* ref = c.TableReference()) ref->Name = table;
      }
    }
    constraints->ConstraintDefs().Assign(*constraintDefs);
  }
  TTarnexConstraintDefs& list = constraints->ConstraintDefs();
  // Resolution and naming work on the manager's copy, which already holds the new ObjectIDs given
  // above.
  ResolveConstraintNames(list, indexes, fields->FieldDefs());
  NameUnnamedConstraints(list, table);
  if (!foreignKeysAllowed && list.HasForeignKeys())
    throw ETarnexException(11426, "Foreign keys are not supported in temporary tables");

  // 6. The autoincrement sequences.
  if (withSequences)
    for (int32_t i = 0; i < fields->FieldDefs().Count(); ++i) {
      TTarnexFieldDef& field = *fields->FieldDefs().Items(i);
      // Sequences are made only for fields whose field type is autoincrement; each gets a free
      // generated name and its ID is stored in the field.
      if (IsAutoIncFieldType(field.FieldType)) sequences->CreateAutoincSequence(table, field);
    }

  // 7. Taken over; the old trees are dropped while the old fields still describe their keys.
  SetIndexDefs(indexes);
  SequenceManager_ = std::move(sequences);
  FieldManager_ = std::move(fields);
  ConstraintManager_ = std::move(constraints);
  HasBlobFields_ = hasBlobFields;
}

// With keepObject and cursors still open, indexes and foreign key ties are removed but the object
// and its records stay; otherwise open cursors refuse the drop. Foreign keys, either way, refuse
// it unless ignoreForeignKeys is set.
void TTarnexTableData::DropTable(TTarnexBaseSession* session, bool ignoreForeignKeys, bool keepObject) {
  bool freeObject;
  {
    TTarnexCriticalSectionGuard guard(Lock_);
    if (!keepObject && !Cursors_.empty())
      throw ETarnexException(20017, TarnexConsts::STableOpenElsewhere, {TableName_});
    if (!ignoreForeignKeys && (ConstraintDefs().HasForeignKeys() || ConstraintDefs().IsReferenced()))
      throw ETarnexException(11481, "Cannot delete table '%s' - foreign key constraint(s) violated", {TableName_});
    // Without a session the mirrors held by other tables are left in place; the flags below are
    // cleared either way.
    if (session != nullptr) TTarnexForeignKeyRules(*this).RemoveMirrors(session);
    ConstraintDefs().SetHasForeignKeys(false);
    ConstraintDefs().SetIsReferenced(false);
    if (IndexManager_->IndexCount() > 0) {
      const int32_t sessionID = session != nullptr ? session->SessionID : -2;
      // The session is noted on the table while indexes are deleted and reset to -2 afterwards.
      CurrentSessionID_ = sessionID;
      const bool temporary = IndexManager_->HasTemporaryIndexes();
      while (IndexManager_->IndexCount() > 0) IndexManager_->DeleteIndex(0, sessionID);
      if (temporary) IndexManager_->CommitTempPages(sessionID);
      CommitPages(sessionID);
      CurrentSessionID_ = -2;
    }
    // The object is freed unless it is kept and cursors still use it.
    freeObject = !(keepObject && !Cursors_.empty());
    if (freeObject) {
      ReleaseContents(-2);
      // The page managers check that everything was freed once the contents are released.
      GetPageManager()->CheckFree();
      if (IndexManager_->TempPageManager() != nullptr) IndexManager_->TempPageManager()->CheckFree();
    }
  }
  // Called after the guard's scope ends, so Lock_ is no longer held when the database is asked to
  // free this object.
  if (freeObject) FreeSelf();
}

void TTarnexTableData::FreeSelf() {
  if (Database_ != nullptr) Database_->FreeTableData(this);
}

// Index definitions are kept with root pages -1, and records are cleared; tree pages are dropped
// only when a record manager exists.
void TTarnexTableData::ReleaseContents(int32_t sessionID) {
  TTarnexCriticalSectionGuard guard(Lock_);
  if (RecordManager_ != nullptr) {
    for (int32_t i = 0; i < IndexManager_->IndexCount(); ++i)
      if (IndexManager_->IndexDefs().Items(i)->RootPageNo != -1) IndexManager_->DropIndexPages(i, sessionID);
    IndexManager_->CommitTempPages(sessionID);
    CommitPages(sessionID);
  }
  FreeAllBlobs();
  if (RecordManager_ != nullptr) RecordManager_->Clear(sessionID);
}

// Nothing to free at this level.
void TTarnexTableData::FreeAllBlobs() {}

void TTarnexTableData::StoreUpdatedRecordRefused() {
  throw ETarnexException(11301, TarnexConsts::SNotSupported);
}

// With except null any registered cursor counts; a table whose only cursor is except has no
// others.
bool TTarnexTableData::HasOtherCursors(const TTarnexCursor* except) const {
  for (const TTarnexCursor* cursor : Cursors_)
    if (cursor != except) return true;
  return false;
}

// Other tables' references are renamed first, then this table's own foreign keys that name the old
// table (a table referencing itself), then the table reference of its other constraints, and last
// the name.
void TTarnexTableData::RenameTable(TTarnexCursor* cursor, const std::string& newName) {
  TTarnexCriticalSectionGuard guard(Lock_);
  if (HasOtherCursors(cursor))
    throw ETarnexException(10150, "Cannot rename table '%s'. Table is open by another dataset", {TableName_});
  const std::string oldName = TableName_;
  if (ConstraintDefs().HasForeignKeys() || ConstraintDefs().IsReferenced())
    TTarnexForeignKeyRules(*this).RenameReferences(cursor, oldName, newName);
  RenameReferencedTable(cursor, oldName, newName);
  // The constraints of the table name their owning table.
  for (int32_t i = 0; i < ConstraintDefs().Count(); ++i) {
    TTarnexConstraintDef& c = *ConstraintDefs().Items(i);
    if (IsForeignKeyKind(c.ConstraintType)) continue;
    if (TTarnexNamedReference* ref = c.TableReference()) ref->Name = newName;
  }
  TableName_ = newName;
}

void TTarnexTableData::DropConstraint(TTarnexCursor* cursor, const std::string& name, bool ignoreForeignKeys,
                                      bool force) {
  TTarnexCriticalSectionGuard guard(Lock_);
  // Names are looked up with the constraint list's own matching.
  const int32_t i = ConstraintDefs().IndexOfName(name);
  if (i < 0)
    throw ETarnexException(11482, "Error - constraint '%s' does not exist in table '%s'", {name, TableName_});
  TTarnexConstraintDef& c = *ConstraintDefs().Items(i);
  if (c.ConstraintType != TTarnexConstraintType::PrimaryKey) {
    const bool foreignKeyKind = IsForeignKeyKind(c.ConstraintType);
    // Unless ignored, the counterpart held by the other table is dropped first.
    if (foreignKeyKind && !ignoreForeignKeys) TTarnexForeignKeyRules(*this).DropCounterpart(cursor, c);
    // Looked up again rather than reusing i, so the delete hits the named entry even if the list
    // changed during the call above.
    ConstraintDefs().Delete(ConstraintDefs().IndexOfName(name));
    // Foreign key flags are refreshed after the removal.
    if (foreignKeyKind) TTarnexForeignKeyRules(*this).RefreshFlags();
  } else {
    if (ConstraintDefs().IsReferenced() && !force)
      throw ETarnexException(11483,
                             "Cannot delete constraint primary key '%s' in table '%s' - foreign key(s) "
                             "referencing this table exists",
                             {name, TableName_});
    // Every foreign key action, the mirror of another table's foreign key on this one, is dropped,
    // with its counterparts, before the primary key goes. Walks backward, and re-checks the bound
    // since a recursive drop can remove more than one entry.
    for (int32_t k = ConstraintDefs().Count() - 1; k >= 0; --k) {
      if (k >= ConstraintDefs().Count()) continue;
      const TTarnexConstraintDef& action = *ConstraintDefs().Items(k);
      if (action.ConstraintType == TTarnexConstraintType::ForeignKeyAction)
        DropConstraint(cursor, std::string(action.Name), false, true);
    }
    const int32_t p = ConstraintDefs().IndexOfName(name);
    // The primary key's index is dropped through DropIndex, which also removes the constraint when
    // a cursor is given.
    const TTarnexObjectID indexID = static_cast<TTarnexConstraintDefPrimary&>(*ConstraintDefs().Items(p)).Target.ObjectID;
    DropIndex(indexID, cursor);
    // Without a cursor, or for an index already gone, the constraint is still to be removed.
    const int32_t left = ConstraintDefs().IndexOfName(name);
    if (left >= 0) ConstraintDefs().Delete(left);
  }
  // A null cursor commits under session -2.
  CommitPages(SessionIDOf(cursor));
}

// Only foreign key kinds are looked at; a reference to oldName becomes newName, compared with
// SameName.
void TTarnexTableData::RenameReferencedTable(TTarnexCursor*, const std::string& oldName,
                                             const std::string& newName) {
  TTarnexCriticalSectionGuard guard(Lock_);
  for (int32_t i = 0; i < ConstraintDefs().Count(); ++i) {
    TTarnexConstraintDef& c = *ConstraintDefs().Items(i);
    if (!IsForeignKeyKind(c.ConstraintType)) continue;
    auto& reference = static_cast<TTarnexConstraintDefForeignKeyAction&>(c).Table;
    if (SameName(reference.Name, oldName)) reference.Name = newName;
  }
}

// The base table refuses to load or save itself as a stream.
void TTarnexTableData::LoadFromStream(TTarnexStream&) {
  throw ETarnexException(10383, TarnexConsts::SNotSupported);
}

void TTarnexTableData::SaveToStream(TTarnexStream&) {
  throw ETarnexException(10383, TarnexConsts::SNotSupported);
}

// The work buffer is made with the first cursor, at least one byte long.
void TTarnexTableData::AddCursor(TTarnexCursor* cursor) {
  TTarnexCriticalSectionGuard guard(Lock_);
  Cursors_.push_back(cursor);
  if (!WorkBuffer_) WorkBuffer_.emplace(std::max(RecordSize(), 1));
}

// A cursor not registered is ignored; the work buffer goes with the last cursor.
void TTarnexTableData::RemoveCursor(TTarnexCursor* cursor, bool) {
  TTarnexCriticalSectionGuard guard(Lock_);
  auto it = std::find(Cursors_.begin(), Cursors_.end(), cursor);
  if (it != Cursors_.end()) Cursors_.erase(it);
  if (Cursors_.empty()) WorkBuffer_.reset();
}

// Renaming a field to its own name is allowed, since the other match is the field itself.
void TTarnexTableData::RenameField(TTarnexCursor*, const std::string& oldName, const std::string& newName) {
  TTarnexCriticalSectionGuard guard(Lock_);
  TTarnexFieldDef* field = FieldDefs().FindByName(oldName);
  if (field == nullptr) throw ETarnexException(30343, TarnexConsts::SFieldNotFound, {oldName});
  const TTarnexFieldDef* other = FieldDefs().FindByName(newName);
  if (other != nullptr && other != field)
    throw ETarnexException(30344, "Cannot rename field '%s'. Field '%s' already exists", {oldName, newName});
  // Any index column naming the field blocks the rename, as index definitions refer to fields by
  // name.
  for (int32_t i = 0; i < IndexDefs().Count(); ++i) {
    const TTarnexIndexDef& index = *IndexDefs().Items(i);
    for (const TTarnexIndexColumn& column : index.Columns)
      if (SameName(column.FieldName, field->Name))
        throw ETarnexException(11489, "Cannot rename field '%s' in table '%s' - index '%s' includes this field",
                               {oldName, TableName_, index.Name});
  }
  // Foreign key columns are matched by ObjectID; only ForeignKey entries count, not actions.
  if (ConstraintDefs().HasForeignKeys())
    for (int32_t i = 0; i < ConstraintDefs().Count(); ++i) {
      const TTarnexConstraintDef& c = *ConstraintDefs().Items(i);
      if (c.ConstraintType != TTarnexConstraintType::ForeignKey) continue;
      for (const TTarnexNamedReference& column : static_cast<const TTarnexConstraintDefForeignKey&>(c).Columns)
        if (column.ObjectID == field->ObjectID)
          throw ETarnexException(11488,
                                 "Cannot rename field '%s' in table '%s' - foreign key '%s' includes this field",
                                 {oldName, TableName_, c.Name});
    }
  // Constraints that name the field by name follow it.
  for (int32_t i = 0; i < ConstraintDefs().Count(); ++i) {
    // Not null and check targets are matched by ObjectID and take the new name, so later lookups
    // by name still find the field.
    TTarnexConstraintDef& c = *ConstraintDefs().Items(i);
    if (c.ConstraintType == TTarnexConstraintType::NotNull) {
      auto& target = static_cast<TTarnexConstraintDefNotNull&>(c).Target;
      if (target.ObjectID == field->ObjectID) target.Name = newName;
    } else if (c.ConstraintType == TTarnexConstraintType::Check) {
      auto& target = static_cast<TTarnexConstraintDefCheck&>(c).Target;
      if (target.ObjectID == field->ObjectID) target.Name = newName;
    }
  }
  field->Name = newName;
}

// The copy gets a fresh ObjectID and root -1, so a new tree is built rather than one reused; a
// name already in use is refused before anything changes.
void TTarnexTableData::AddIndex(const TTarnexIndexDef& definition, TTarnexCursor* cursor, bool internalChange) {
  TTarnexCriticalSectionGuard guard(Lock_);
  if (IndexDefs().IndexOfName(definition.Name) >= 0)
    throw ETarnexException(20022, TarnexConsts::SIndexExists, {definition.Name});
  const int32_t sessionID = SessionIDOf(cursor);
  auto copy = std::make_unique<TTarnexIndexDef>();
  copy->Assign(definition);
  copy->ObjectID = Database_->NextObjectID();
  copy->RootPageNo = -1;
  const bool temporaryIndex = copy->Temporary;
  TTarnexBTreeIndex* added = nullptr;
  try {
    added = &IndexManager_->AddIndex(std::move(copy), sessionID);
  } catch (...) {
    // The pages of the tree given up are returned for good.
    if (temporaryIndex) IndexManager_->CommitTempPages(sessionID);
    CommitPages(sessionID);
    throw;
  }
  const TTarnexIndexDef& built = added->IndexDef();
  // Duplicate keys are checked only for permanent primary or unique indexes; the new index was
  // appended, so it is the last one, and it is deleted before the throw.
  if (!built.Temporary && (built.Primary || built.Unique) && HasDuplicateKeys(*added, sessionID)) {
    const std::string name = built.Name;
    IndexManager_->DeleteIndex(IndexManager_->IndexCount() - 1, sessionID);
    if (temporaryIndex) IndexManager_->CommitTempPages(sessionID);
    CommitPages(sessionID);
    throw ETarnexException(30453, "Cannot create unique index '%s' - duplicate keys found in table '%s'",
                           {name, TableName_});
  }
  // Unless the change is internal, a permanent primary or unique index gets a matching constraint
  // named after the index; a key column whose field is not found keeps the default ObjectID.
  if (!built.Temporary && !internalChange && (built.Primary || built.Unique)) {
    std::unique_ptr<TTarnexConstraintDefUnique> constraint;
    if (built.Primary) constraint = std::make_unique<TTarnexConstraintDefPrimary>();
    else constraint = std::make_unique<TTarnexConstraintDefUnique>();
    constraint->Name = built.Name;
    constraint->Target.Name = built.Name;
    constraint->Target.ObjectID = built.ObjectID;
    constraint->Table.Name = TableName_;
    for (const TTarnexIndexColumn& column : built.Columns) {
      TTarnexNamedReference reference;
      reference.Name = column.FieldName;
      if (const TTarnexFieldDef* field = FieldDefs().FindByName(column.FieldName)) reference.ObjectID = field->ObjectID;
      constraint->Columns.push_back(reference);
    }
    constraint->ObjectID = Database_->NextObjectID();
    ConstraintDefs().Add(std::move(constraint));
  }
  if (built.Temporary) IndexManager_->CommitTempPages(sessionID);
  CommitPages(sessionID);
}

// Walks the record IDs in index order, so equal keys are neighbours and only adjacent records need
// comparing; the two buffers swap roles so the previous record is kept without copying. Example:
// keys 1, 2, 2 stop at the third record.
bool TTarnexTableData::HasDuplicateKeys(TTarnexBTreeIndex& index, int32_t sessionID) {
  const int32_t size = RecordSize();
  TTarnexScopedBlock first(size), second(size);
  uint8_t* previous = first.Data();
  uint8_t* current = second.Data();
  bool havePrevious = false, duplicate = false;
  const int32_t columns = index.KeyRef().ColumnCount();
  index.VisitRecordIDs(sessionID, [&](const TTarnexRecordID& id) {
    // Records that cannot be read are skipped, and previous stays as it was.
    if (!ReadStoredRecord(sessionID, id, current)) return true;
    if (havePrevious && index.CompareRecordKeys(previous, current, columns) == 0) {
      duplicate = true;
      // Returning false stops the walk at the first duplicate.
      return false;
    }
    std::swap(previous, current);
    havePrevious = true;
    return true;
  });
  return duplicate;
}

// An unknown ID does nothing.
void TTarnexTableData::DropIndex(TTarnexObjectID id, TTarnexCursor* cursor, bool internalChange) {
  TTarnexCriticalSectionGuard guard(Lock_);
  const int32_t i = IndexDefs().IndexOfObjectID(id);
  if (i < 0) return;
  const bool temporary = IndexDefs().Items(i)->Temporary;
  const int32_t sessionID = SessionIDOf(cursor);
  // The primary key of a referenced table goes only with its foreign keys (DropConstraint, forced).
  if (!internalChange && IndexDefs().Items(i)->Primary && ConstraintDefs().IsReferenced()) {
    std::string name = IndexDefs().Items(i)->Name;
    for (int32_t k = 0; k < ConstraintDefs().Count(); ++k) {
      const TTarnexConstraintDef& c = *ConstraintDefs().Items(k);
      if (c.ConstraintType == TTarnexConstraintType::PrimaryKey &&
          static_cast<const TTarnexConstraintDefUnique&>(c).Target.ObjectID == id)
        name = c.Name;
    }
    throw ETarnexException(11483,
                           "Cannot delete constraint primary key '%s' in table '%s' - foreign key(s) referencing "
                           "this table exists",
                           {name, TableName_});
  }
  // With a cursor, for a permanent index and an outside change, the first primary or unique
  // constraint on this index is removed with it.
  if (cursor != nullptr && !temporary && !internalChange)
    for (int32_t k = 0; k < ConstraintDefs().Count(); ++k) {
      const TTarnexConstraintDef& c = *ConstraintDefs().Items(k);
      if ((c.ConstraintType == TTarnexConstraintType::PrimaryKey || c.ConstraintType == TTarnexConstraintType::Unique) &&
          static_cast<const TTarnexConstraintDefUnique&>(c).Target.ObjectID == id) {
        ConstraintDefs().Delete(k);
        break;
      }
    }
  IndexManager_->DeleteIndex(i, sessionID);
  if (temporary) IndexManager_->CommitTempPages(sessionID);
  CommitPages(sessionID);
}

// The definition stays with root -1; only the tree's pages are dropped and committed.
void TTarnexTableData::DropIndexPages(TTarnexObjectID id, int32_t sessionID) {
  TTarnexCriticalSectionGuard guard(Lock_);
  const int32_t i = IndexDefs().IndexOfObjectID(id);
  if (i < 0) return;
  const bool temporary = IndexDefs().Items(i)->Temporary;
  IndexManager_->DropIndexPages(i, sessionID);
  if (temporary) IndexManager_->CommitTempPages(sessionID);
  CommitPages(sessionID);
}

// Always drops the first index, as each drop removes it; a refused drop stops the loop with the
// error.
void TTarnexTableData::DropAllIndexes(TTarnexCursor* cursor) {
  TTarnexCriticalSectionGuard guard(Lock_);
  while (IndexDefs().Count() > 0) DropIndex(IndexDefs().Items(0)->ObjectID, cursor);
}

// Every index's pages are dropped, then temporary and table pages are committed; the definitions
// remain.
void TTarnexTableData::ClearAllIndexes(int32_t sessionID) {
  TTarnexCriticalSectionGuard guard(Lock_);
  for (int32_t i = 0; i < IndexManager_->IndexCount(); ++i) IndexManager_->DropIndexPages(i, sessionID);
  IndexManager_->CommitTempPages(sessionID);
  CommitPages(sessionID);
}

void TTarnexTableData::ReservedOperation22() {}

// At this level the bound is the record count.
int64_t TTarnexTableData::GetRecordIDBound() { return GetRecordCount(); }

// False without a record manager; otherwise the record manager decides for the cursor's session.
bool TTarnexTableData::RecordExists(TTarnexCursor* cursor) {
  TTarnexCriticalSectionGuard guard(Lock_);
  return RecordManager_ != nullptr && RecordManager_->RecordExists(cursor->RecordID, SessionIDOf(cursor));
}

// ---------------------------------------------------------------------------------------------
// Navigation, counts and numbers
// ---------------------------------------------------------------------------------------------

TTarnexBTreeIndex* TTarnexTableData::CursorIndex(const TTarnexCursor* cursor) {
  // Null when the cursor has no index or its index ID is not found.
  return cursor->HasIndex() ? IndexManager_->FindIndex(cursor->IndexID) : nullptr;
}

// The scope object resets CurrentSessionID_ and NavigationMode_ on every way out, exceptions
// included.
TNavigationResult TTarnexTableData::Navigate(TTarnexCursor* cursor, TNavigationDirection direction) {
  TTarnexCriticalSectionGuard guard(Lock_);
  const int32_t sessionID = SessionIDOf(cursor);
  struct TNavigationScope {
    TTarnexTableData& Table;
    ~TNavigationScope() {
      Table.CurrentSessionID_ = -2;
      Table.NavigationMode_ = 0;
    }
  } scope{*this};
  CurrentSessionID_ = sessionID;
  NavigationMode_ = static_cast<uint8_t>(direction);

  TNavigationRequest request;
  request.SessionID = sessionID;
  request.Direction = direction;
  request.IndexID = cursor->IndexID;
  request.RecordID = cursor->RecordID;
  request.Buffer = cursor->RecordBuffer;
  request.GoFirst = cursor->Bof;
  request.GoLast = cursor->Eof;

  // No records means EOF, whatever the cursor held.
  if (RecordManager_ == nullptr || RecordManager_->GetRecordCount() == 0) {
    cursor->SetEOF();
    return TNavigationResult::AfterLast;
  }
  if (cursor->IsFiltered()) {
    // A filtered cursor's set is built when missing or inactive; a record found in the set is read
    // into the cursor buffer, and one that can no longer be read is reported as NoRecord.
    if (cursor->RecordSet == nullptr || !cursor->RecordSet->Active()) TTarnexRecordSetKeeper(*this).Build(cursor);
    cursor->RecordSet->Navigate(request);
    if (request.Result == TNavigationResult::Found) {
      TNavigationRequest read;
      read.SessionID = sessionID;
      read.Direction = TNavigationDirection::Current;
      read.RecordID = request.RecordID;
      read.Buffer = cursor->RecordBuffer;
      RecordManager_->ReadRecord(read);
      if (read.Result != TNavigationResult::Found) request.Result = TNavigationResult::NoRecord;
    }
    ApplyAnswer(*cursor, request);
    return request.Result;
  }
  // A re-read of the current record does not need the index, so it goes straight to the record
  // manager.
  TTarnexBTreeIndex* index = direction == TNavigationDirection::Current ? nullptr : CursorIndex(cursor);
  if (index != nullptr) {
    // Between the ends, the stored current record is read into the cursor buffer before the index
    // steps from it; if it is gone, that answer is applied instead.
    if (!request.GoFirst && !request.GoLast) {
      TNavigationRequest reread;
      reread.SessionID = sessionID;
      reread.Direction = TNavigationDirection::Current;
      reread.RecordID = request.RecordID;
      reread.Buffer = cursor->RecordBuffer;
      RecordManager_->ReadRecord(reread);
      if (reread.Result != TNavigationResult::Found) {
        ApplyAnswer(*cursor, reread);
        return reread.Result;
      }
    }
    index->GetRecord(sessionID, request);
  } else {
    RecordManager_->ReadRecord(request);
  }
  ApplyAnswer(*cursor, request);
  return request.Result;
}

// Filtered cursors count their set, built if needed; other cursors see the whole table.
int64_t TTarnexTableData::GetCursorRecordCount(TTarnexCursor* cursor) {
  TTarnexCriticalSectionGuard guard(Lock_);
  if (cursor->IsFiltered()) {
    if (cursor->RecordSet == nullptr || !cursor->RecordSet->Active()) TTarnexRecordSetKeeper(*this).Build(cursor);
    return cursor->RecordSet->Count();
  }
  return GetRecordCount();
}

void TTarnexTableData::SetRecNo(TTarnexCursor* cursor, int64_t recNo) {
  TTarnexCriticalSectionGuard guard(Lock_);
  const int64_t count = GetCursorRecordCount(cursor);
  if (count == 0) {
    cursor->SetEOF();
    return;
  }
  // Out-of-range numbers are pulled to the nearest end: with 10 records, 0 becomes 1 and 15
  // becomes 10.
  recNo = std::clamp<int64_t>(recNo, 1, count);
  TTarnexRecordID id;
  if (cursor->IsFiltered()) {
    id = cursor->RecordSet->IDAt(recNo);
  } else if (TTarnexBTreeIndex* index = CursorIndex(cursor)) {
    index->GetRecordAtRecNo(SessionIDOf(cursor), nullptr, id, recNo);
  } else {
    // Table order is handled by SetRecNoInTableOrder, which sets the cursor itself.
    SetRecNoInTableOrder(cursor, recNo);
    return;
  }
  cursor->RecordID = id;
  cursor->Bof = false;
  cursor->Eof = false;
}

int64_t TTarnexTableData::GetRecNo(TTarnexCursor* cursor) {
  TTarnexCriticalSectionGuard guard(Lock_);
  // -1 when off either end or when the cursor sees no records.
  if (cursor->Bof || cursor->Eof) return -1;
  if (GetCursorRecordCount(cursor) == 0) return -1;
  if (cursor->IsFiltered()) return cursor->RecordSet->RecNoOf(cursor->RecordID);
  if (TTarnexBTreeIndex* index = CursorIndex(cursor)) {
    const int32_t sessionID = SessionIDOf(cursor);
    // The stored record is read into scratch slot 2 for the index lookup; a record that cannot be
    // read gives -1.
    uint8_t* scratch = Scratch(2, RecordSize());
    if (!ReadStoredRecord(sessionID, cursor->RecordID, scratch)) return -1;
    return index->GetRecNo(sessionID, cursor->RecordID, nullptr, scratch);
  }
  return GetRecNoInTableOrder(cursor);
}

// ---------------------------------------------------------------------------------------------
// Constraints, defaults, edits
// ---------------------------------------------------------------------------------------------

void TTarnexTableData::ReadFieldValue(const TTarnexFieldDef& field, int32_t fieldNo, const uint8_t* buffer,
                                      TTarnexVariant& value) {
  // A null field leaves the value cleared to the field's type.
  value.Clear(field.DataType);
  if (GetNullFlag(buffer, fieldNo)) return;
  const uint8_t* slot = buffer + field.MemoryOffset;
  int32_t size = field.MemoryDataSize;
  if (IsNarrowText(field.DataType)) {
    // Length is capped at MemoryDataSize - 1 and the terminator added: MemoryDataSize 11 holding
    // "abc" gives size 4. An empty string returns with the value as Clear left it.
    size = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(slot), field.MemoryDataSize - 1)) + 1;
    if (size == 1) return;
  } else if (IsWideText(field.DataType)) {
    int32_t n = 0;
    while (n < field.MemoryDataSize / 2 - 1 && (slot[2 * n] != 0 || slot[2 * n + 1] != 0)) ++n;
    if (n == 0) return;
    size = (n + 1) * 2;
  }
  value.SetBuffer(slot, size, true, field.DataType);
  // The last byte, or last two bytes for wide text, of the value are set to zero so it ends with a
  // terminator even when the text filled its slot.
  if (IsNarrowText(field.DataType)) static_cast<uint8_t*>(value.Data())[size - 1] = 0;
  if (IsWideText(field.DataType)) {
    static_cast<uint8_t*>(value.Data())[size - 1] = 0;
    static_cast<uint8_t*>(value.Data())[size - 2] = 0;
  }
}

// Checks every constraint, skipping none by ID.
void TTarnexTableData::CheckConstraints(TTarnexCursor* cursor, TTarnexBaseSession* session, bool skipForeignKeys,
                                        const TTarnexRecordID& position, bool inserting,
                                        const uint8_t* oldRecordBuffer, const uint8_t* newRecordBuffer) {
  CheckConstraintList(cursor, session, skipForeignKeys, InvalidObjectID, position, inserting, oldRecordBuffer,
                      newRecordBuffer);
}

void TTarnexTableData::CheckConstraintList(TTarnexCursor* cursor, TTarnexBaseSession* session, bool skipForeignKeys,
                                           TTarnexObjectID skippedKeyID, const TTarnexRecordID& position,
                                           bool inserting, const uint8_t* oldRecordBuffer,
                                           const uint8_t* newRecordBuffer) {
  TTarnexCriticalSectionGuard guard(Lock_);
  // The session's ID wins; with no session the cursor's, or -2.
  const int32_t sessionID = session != nullptr ? session->SessionID : SessionIDOf(cursor);
  // Declared outside the lambda so the block it may hold stays alive while the index compares
  // against it.
  std::unique_ptr<TTarnexScopedBlock> stored;  // the stored record when no old buffer is given
  TTarnexFieldDefs& fields = FieldDefs();
  // A field is found by ObjectID first and by name when that fails, so references with no valid ID
  // still resolve.
  auto fieldNumber = [&](const TTarnexNamedReference& reference) {
    int32_t i = reference.ObjectID != InvalidObjectID ? fields.IndexOfObjectID(reference.ObjectID) : -1;
    if (i < 0) i = fields.IndexOfName(reference.Name);
    return i;
  };
  // An empty table is always unique. An insert checks the new key alone; an update checks it
  // against the old record, read from storage when no old buffer is given, and a stored record
  // that cannot be read is treated like an insert.
  auto uniqueKey = [&](const TTarnexConstraintDefUnique& c, bool primary) {
    if (GetRecordCount() == 0) return true;
    TTarnexBTreeIndex* index = IndexManager_->FindIndex(c.Target.ObjectID);
    if (index == nullptr) throw ETarnexException(primary ? 30325 : 30326, TarnexConsts::SIndexNotFound, {c.Target.Name});
    if (inserting) return index->IsKeyUnique(sessionID, newRecordBuffer);
    const uint8_t* old = oldRecordBuffer;
    if (old == nullptr) {
      stored = std::make_unique<TTarnexScopedBlock>(RecordSize());
      if (!ReadStoredRecord(sessionID, position, stored->Data())) return index->IsKeyUnique(sessionID, newRecordBuffer);
      old = stored->Data();
    }
    return index->IsKeyUniqueForUpdate(sessionID, old, newRecordBuffer);
  };

  TTarnexConstraintDefs& list = ConstraintDefs();
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TTarnexConstraintDef& c = *list.Items(i);
    switch (c.ConstraintType) {
      case TTarnexConstraintType::PrimaryKey: {
        const auto& u = static_cast<const TTarnexConstraintDefUnique&>(c);
        for (const TTarnexNamedReference& column : u.Columns) {
          const int32_t f = fieldNumber(column);
          // Key columns may not be null; this is checked before uniqueness.
          if (f >= 0 && GetNullFlag(newRecordBuffer, f))
            throw ETarnexException(30330, TarnexConsts::SConstraintNullValue, {c.Name, fields.Items(f)->Name});
        }
        if (!uniqueKey(u, true))
          throw ETarnexException(30319, "Primary Key constraint '%s' violated. Duplicate found.", {c.Name});
        break;
      }
      case TTarnexConstraintType::ForeignKey:
        // skippedKeyID lets a caller leave out one foreign key while checking all the rest.
        if (!skipForeignKeys && c.ObjectID != skippedKeyID)
          TTarnexForeignKeyRules(*this).CheckRow(cursor, session, static_cast<const TTarnexConstraintDefForeignKey&>(c),
                                                  newRecordBuffer);
        break;
      case TTarnexConstraintType::Unique:
        if (!uniqueKey(static_cast<const TTarnexConstraintDefUnique&>(c), false))
          throw ETarnexException(30320, "Constraint unique '%s' violated. Duplicate found.", {c.Name});
        break;
      case TTarnexConstraintType::NotNull: {
        const auto& n = static_cast<const TTarnexConstraintDefNotNull&>(c);
        // Not null targets are found only by ObjectID.
        const int32_t f = fields.IndexOfObjectID(n.Target.ObjectID);
        if (f < 0) throw ETarnexException(30024, TarnexConsts::SFieldNumberNotFound, {n.Target.ObjectID});
        if (GetNullFlag(newRecordBuffer, f))
          throw ETarnexException(30026, TarnexConsts::SConstraintNullValue, {c.Name, fields.Items(f)->Name});
        break;
      }
      case TTarnexConstraintType::Check: {
        const auto& k = static_cast<const TTarnexConstraintDefCheck&>(c);
        const int32_t f = fieldNumber(k.Target);
        if (f < 0) throw ETarnexException(30024, TarnexConsts::SFieldNumberNotFound, {k.Target.ObjectID});
        // Null values pass check constraints.
        if (GetNullFlag(newRecordBuffer, f)) break;
        const TTarnexFieldDef& field = *fields.Items(f);
        TTarnexVariant value(field.DataType);
        ReadFieldValue(field, f, newRecordBuffer, value);
        if (value.IsNull()) break;
        // Each bound applies only when set: with minimum 1 and maximum 10, a value of 0 fails the
        // first test and 11 the second.
        if (!k.MinValue->IsNull() && value.Compare(*k.MinValue, false, false, false) == TarnexCompareLess)
          throw ETarnexException(30029, "Constraint '%s' violated. Value in field '%s' cannot be lower then '%s'",
                                 {c.Name, field.Name, k.MinValue->AsString()});
        if (!k.MaxValue->IsNull() && value.Compare(*k.MaxValue, false, false, false) == TarnexCompareGreater)
          throw ETarnexException(30030, "Constraint '%s' violated. Value in field '%s' cannot be greater then '%s'",
                                 {c.Name, field.Name, k.MaxValue->AsString()});
        break;
      }
      case TTarnexConstraintType::ForeignKeyAction: break;
      default: throw ETarnexException(30036, TarnexConsts::SNotImplementedYet);
    }
  }
}

void TTarnexTableData::ApplyDefaults(TTarnexCursor* cursor, uint8_t* recordBuffer, bool generateAutoinc) {
  TTarnexCriticalSectionGuard guard(Lock_);
  // The sequences are noted before the statement draws from them.
  if (generateAutoinc && SequenceManager_ != nullptr && SequenceManager_->SequenceDefs().Count() > 0)
    JoinStatement(cursor);
  // The session comes from the cursor, so drawn autoincrement values are noted for that session.
  FieldManager_->ApplyDefaults(cursor != nullptr ? cursor->Session : nullptr, recordBuffer, generateAutoinc);
}

void TTarnexTableData::BeginEdit(TTarnexCursor*) {}

void TTarnexTableData::CancelEdit(TTarnexCursor* cursor) {
  TTarnexCriticalSectionGuard guard(Lock_);
  // Only tables with BLOB fields, and cursors with a record buffer, have anything to free.
  if (!HasBlobFields_ || cursor == nullptr || cursor->RecordBuffer == nullptr) return;
  for (int32_t i = 0; i < FieldDefs().Count(); ++i) {
    const TTarnexFieldDef& field = *FieldDefs().Items(i);
    if (!IsBLOBDataType(field.DataType) || GetNullFlag(cursor->RecordBuffer, i)) continue;
    // Only BLOBs this edit buffer owns, marked TarnexBlobOwnedMarker, are freed; non-null BLOB
    // fields with another marker are left alone.
    if (GetBlobMarker(cursor->RecordBuffer, field) == TarnexBlobOwnedMarker) FreeBlob(cursor->RecordBuffer, i);
  }
}

void TTarnexTableData::UpdateAllRecords(TTarnexCursor* cursor, const std::vector<std::string>& fieldNames,
                                        const std::vector<const TTarnexVariant*>& values) {
  TTarnexCriticalSectionGuard guard(Lock_);
  // Names and values pair by position, so the counts must match.
  if (values.size() != fieldNames.size())
    throw ETarnexException(11448, TarnexConsts::SInvalidItemNumber,
                           {static_cast<int>(values.size()), static_cast<int>(fieldNames.size())});
  std::vector<int32_t> numbers;
  for (const std::string& name : fieldNames) {
    // Names are resolved through the cursor's field definitions; without them every name fails.
    const int32_t i = cursor->FieldDefs != nullptr ? cursor->FieldDefs->IndexOfName(name) : -1;
    if (i < 0) throw ETarnexException(11447, TarnexConsts::SCannotFindFieldInTable, {name, TableName_});
    numbers.push_back(i);
  }
  UpdateScopeRecords(cursor, numbers, values, InvalidObjectID);
}

void TTarnexTableData::UpdateScopeRecords(TTarnexCursor* cursor, const std::vector<int32_t>& numbers,
                                          const std::vector<const TTarnexVariant*>& values,
                                          TTarnexObjectID skippedKeyID) {
  TTarnexCriticalSectionGuard guard(Lock_);
  const int32_t sessionID = SessionIDOf(cursor);
  // The scope is taken as a list of IDs before any change, so updates made in the loop cannot
  // change which records are visited.
  const std::vector<TTarnexRecordID> scope = RecordScope(cursor);
  const int32_t size = RecordSize();
  TTarnexScopedBlock old(size);
  std::unique_ptr<TTarnexScopedBlock> own;
  uint8_t* buffer = cursor->RecordBuffer;
  // The cursor buffer is used when it is big enough; otherwise a private block.
  if (buffer == nullptr || cursor->RecordBufferSize < size) {
    own = std::make_unique<TTarnexScopedBlock>(size);
    buffer = own->Data();
  }
  for (const TTarnexRecordID& id : scope) {
    if (!ReadStoredRecord(sessionID, id, old.Data()))
      throw ETarnexException(11449, TarnexConsts::SCannotLoadRecord,
                             {id.PageNo, static_cast<int>(id.PageItemNo), TableName_});
    std::memcpy(buffer, old.Data(), static_cast<size_t>(size));
    cursor->RecordID = id;
    // Each record starts as a copy of its stored form, then the given fields are set, constraints
    // checked against old and new, and foreign key rules run before the record is stored.
    for (size_t k = 0; k < numbers.size(); ++k) cursor->SetFieldValue(*values[k], numbers[k], buffer, true);
    CheckConstraintList(cursor, cursor->Session, false, skippedKeyID, id, false, old.Data(), buffer);
    TTarnexForeignKeyRules(*this).BeforeUpdate(cursor, id, old.Data(), buffer);
    if (!StoreUpdatedRecord(cursor, sessionID, id, old.Data(), buffer))
      throw ETarnexException(11449, TarnexConsts::SCannotLoadRecord,
                             {id.PageNo, static_cast<int>(id.PageItemNo), TableName_});
  }
  // Pages are committed once, after every record; the cursor is left before the first record.
  CommitPages(sessionID);
  cursor->SetBOF();
}

// The base table refuses every update through StoreUpdatedRecordRefused.
bool TTarnexTableData::StoreUpdatedRecord(TTarnexCursor*, int32_t, const TTarnexRecordID&, const uint8_t*,
                                          uint8_t*) {
  StoreUpdatedRecordRefused();
  return false;
}

// At this level there is no last autoincrement value to read or keep.
int64_t TTarnexTableData::GetLastAutoinc(const TTarnexFieldDef&, TTarnexBaseSession*) { return 0; }
void TTarnexTableData::SetLastAutoinc(const TTarnexFieldDef&, int64_t) {}

// The usage count changes under Lock_.
void TTarnexTableData::IncUsage() {
  TTarnexCriticalSectionGuard guard(Lock_);
  ++UsageCount_;
}

void TTarnexTableData::DecUsage() {
  TTarnexCriticalSectionGuard guard(Lock_);
  --UsageCount_;
}

// The base table grants every lock request at once and does no transaction work.
bool TTarnexTableData::LockShared(int32_t) { return true; }
bool TTarnexTableData::UnlockShared(int32_t) { return true; }
bool TTarnexTableData::LockIRW(int32_t) { return true; }
bool TTarnexTableData::UnlockIRW(int32_t) { return true; }
bool TTarnexTableData::LockRW(int32_t) { return true; }
bool TTarnexTableData::UnlockRW(int32_t) { return true; }
bool TTarnexTableData::TryLockShared(int32_t) { return true; }
bool TTarnexTableData::TryUnlockShared(int32_t) { return true; }
bool TTarnexTableData::TryLockIRW(int32_t) { return true; }
bool TTarnexTableData::TryUnlockIRW(int32_t) { return true; }
bool TTarnexTableData::TryLockRW(int32_t) { return true; }
bool TTarnexTableData::TryUnlockRW(int32_t) { return true; }
void TTarnexTableData::StartTransaction(int32_t) {}
void TTarnexTableData::CommitTransaction(int32_t) {}
void TTarnexTableData::RollbackTransaction(int32_t) {}
bool TTarnexTableData::ReservedOperationLast() { return false; }

// ---------------------------------------------------------------------------------------------
// Shared record and index work
// ---------------------------------------------------------------------------------------------

void TTarnexTableData::InsertIndexKeys(int32_t sessionID, const uint8_t* buffer, const TTarnexRecordID& id) {
  // Keys go into every index in turn; if one fails, keys already inserted are deleted again,
  // errors from that undo are swallowed, root pages are synced, and the first error is rethrown.
  // Example: 3 indexes failing at the third leave done 2, so indexes 0 and 1 are undone.
  const int32_t n = IndexManager_->IndexCount();
  int32_t done = 0;
  try {
    for (; done < n; ++done) IndexManager_->Index(done).InsertKey(sessionID, buffer, id);
  } catch (...) {
    for (int32_t i = 0; i < done; ++i) {
      try {
        IndexManager_->Index(i).DeleteKey(sessionID, buffer, id);
      } catch (...) {
      }
    }
    IndexManager_->SyncRootPages();
    throw;
  }
  // Temporary pages are committed when a temporary root moved or any temporary index exists.
  if (IndexManager_->SyncRootPages() || IndexManager_->HasTemporaryIndexes()) IndexManager_->CommitTempPages(sessionID);
}

void TTarnexTableData::DeleteIndexKeys(int32_t sessionID, const uint8_t* buffer, const TTarnexRecordID& id) {
  // The reverse of InsertIndexKeys: a failed delete puts back the keys already deleted, then
  // rethrows.
  const int32_t n = IndexManager_->IndexCount();
  int32_t done = 0;
  try {
    for (; done < n; ++done) IndexManager_->Index(done).DeleteKey(sessionID, buffer, id);
  } catch (...) {
    for (int32_t i = 0; i < done; ++i) {
      try {
        IndexManager_->Index(i).InsertKey(sessionID, buffer, id);
      } catch (...) {
      }
    }
    throw;
  }
  if (IndexManager_->HasTemporaryIndexes()) IndexManager_->CommitTempPages(sessionID);
}

bool TTarnexTableData::UpdateIndexKeys(int32_t sessionID, const uint8_t* oldBuffer, const uint8_t* newBuffer,
                                       const TTarnexRecordID& id, TTarnexObjectID orderIndexID) {
  // Returns whether the key of the index orderIndexID changed, compared over all its key columns
  // before the update; a failure undoes earlier indexes by updating from the new buffer back to
  // the old.
  const int32_t n = IndexManager_->IndexCount();
  bool orderKeyChanged = false;
  int32_t done = 0;
  try {
    for (; done < n; ++done) {
      TTarnexBTreeIndex& index = IndexManager_->Index(done);
      if (index.IndexDef().ObjectID == orderIndexID &&
          index.CompareRecordKeys(oldBuffer, newBuffer, index.KeyRef().ColumnCount()) != 0)
        orderKeyChanged = true;
      index.UpdateKey(sessionID, oldBuffer, newBuffer, id);
    }
  } catch (...) {
    for (int32_t i = 0; i < done; ++i) {
      try {
        IndexManager_->Index(i).UpdateKey(sessionID, newBuffer, oldBuffer, id);
      } catch (...) {
      }
    }
    throw;
  }
  if (IndexManager_->SyncRootPages() || IndexManager_->HasTemporaryIndexes()) IndexManager_->CommitTempPages(sessionID);
  return orderKeyChanged;
}

// Commits the session's pages on the table's page manager.
void TTarnexTableData::CommitPages(int32_t sessionID) { GetPageManager()->CommitSession(sessionID); }

bool TTarnexTableData::ReadStoredRecord(int32_t sessionID, const TTarnexRecordID& id, uint8_t* buffer) {
  // False without a record manager or when the record is not found.
  if (RecordManager_ == nullptr) return false;
  TNavigationRequest request;
  request.SessionID = sessionID;
  request.Direction = TNavigationDirection::Current;
  request.RecordID = id;
  request.Buffer = buffer;
  RecordManager_->ReadRecord(request);
  return request.Result == TNavigationResult::Found;
}

std::vector<TTarnexRecordID> TTarnexTableData::RecordScope(TTarnexCursor* cursor) {
  std::vector<TTarnexRecordID> ids;
  // An active record set gives its IDs in set order; otherwise the records are read forward from
  // the first until the answer is no longer Found.
  if (cursor != nullptr && cursor->RecordSet != nullptr && cursor->RecordSet->Active()) {
    const TTarnexRecordIDArray& set = cursor->RecordSet->IDs();
    ids.reserve(static_cast<size_t>(set.Count()));
    for (int32_t i = 0; i < set.Count(); ++i) ids.push_back(set.Item(i));
    return ids;
  }
  if (RecordManager_ == nullptr) return ids;
  ids.reserve(static_cast<size_t>(RecordManager_->GetRecordCount()));
  TTarnexScopedBlock buffer(RecordSize());
  TNavigationRequest request;
  request.SessionID = SessionIDOf(cursor);
  request.Direction = TNavigationDirection::Next;
  request.Buffer = buffer.Data();
  request.GoFirst = true;
  for (;;) {
    RecordManager_->ReadRecord(request);
    if (request.Result != TNavigationResult::Found) break;
    ids.push_back(request.RecordID);
  }
  return ids;
}

int32_t TTarnexTableData::TableFieldNo(const TTarnexCursor* cursor, int32_t fieldNo, int32_t code) const {
  // A cursor with visible fields maps its number to the table field; a negative FieldNo keeps the
  // number given. Example: visible field 0 with FieldNo 3 gives 3. The result must lie within the
  // table's fields.
  int32_t number = fieldNo;
  if (cursor != nullptr && cursor->VisibleFieldDefs != nullptr) {
    const int32_t visible = cursor->VisibleFieldDefs->Count();
    if (fieldNo < 0 || fieldNo >= visible)
      throw ETarnexException(code, TarnexConsts::SInvalidFieldNumber, {fieldNo, visible});
    const int32_t mapped = cursor->VisibleFieldDefs->Items(fieldNo)->FieldNo;
    if (mapped >= 0) number = mapped;
  }
  const int32_t count = FieldManager_->FieldDefs().Count();
  if (number < 0 || number >= count)
    throw ETarnexException(code, TarnexConsts::SInvalidFieldNumber, {number, count});
  return number;
}

// ---------------------------------------------------------------------------------------------
// BLOB streams
// ---------------------------------------------------------------------------------------------

TTarnexTableData::TBlobOpening TTarnexTableData::BeginOpenBlob(TTarnexCursor* cursor, bool newValue, uint8_t mode,
                                                               int32_t fieldNo) {
  TBlobOpening opening;
  // The error code 10110 is passed to TableFieldNo for a bad field number.
  const int32_t number = TableFieldNo(cursor, fieldNo, 10110);
  opening.Field = FieldDefs().Items(number);
  if (opening.Field->BlobBlockSize == 0) throw ETarnexException(10420, TarnexConsts::SZeroStreamBlockSize);
  opening.Buffer = cursor != nullptr ? cursor->RecordBuffer : nullptr;
  // Stored is true only when reading an existing value: not a new value, mode nonzero, a buffer
  // present and the field not null.
  opening.Stored = !newValue && mode != 0 && opening.Buffer != nullptr && !GetNullFlag(opening.Buffer, number);
  return opening;
}

std::unique_ptr<TTarnexLocalBLOBStream> TTarnexTableData::MakeLocalBlobStream(
    TTarnexCursor* cursor, const TTarnexFieldDef& field, bool newValue, uint8_t mode, int32_t fieldNo,
    std::unique_ptr<TTarnexStream> underlying, int32_t blockSize, int64_t blockCount, int64_t uncompressedSize) {
  TTarnexCompressedBLOBStreamParams params;
  // A new value starts with the field's block size and no blocks; an existing one uses the stored
  // size and counts.
  params.BlockSize = newValue ? field.BlobBlockSize : blockSize;
  params.BlockCount = newValue ? 0 : blockCount;
  params.UncompressedSize = newValue ? 0 : uncompressedSize;
  params.StartPosition = 0;
  params.Algorithm = static_cast<TTarnexCompressionAlgorithm>(field.BlobCompressionAlgorithm);
  params.Mode = field.BlobCompressionMode;
  auto inner = std::make_unique<TTarnexCompressedBLOBStream>(underlying.get(), false, newValue, params);
  // The local stream takes ownership of both the compressed stream and the underlying one, so the
  // raw pointer the compressed stream holds lives as long as it does.
  return std::make_unique<TTarnexLocalBLOBStream>(std::move(inner), mode, fieldNo, cursor, std::move(underlying));
}

// ---------------------------------------------------------------------------------------------
// Statement undo
// ---------------------------------------------------------------------------------------------

bool TTarnexTableData::KeepsUndoLog() const { return false; }

// Returns the table's log when it is already in this statement, and null when there is no
// statement, the table keeps no log, or it is joined to another statement. On joining, every
// sequence's current value and the session's last value for it are noted first.
TTarnexTableUndoLog* TTarnexTableData::JoinStatement(const TTarnexCursor* cursor) {
  TTarnexBaseSession* session = cursor != nullptr ? cursor->Session : nullptr;
  if (session == nullptr || session->StatementUndo == nullptr || !KeepsUndoLog()) return nullptr;
  TTarnexStatementUndo* statement = session->StatementUndo;
  if (UndoLog_.Statement() == statement) return &UndoLog_;
  if (UndoLog_.Statement() != nullptr) return nullptr;
  std::vector<TTarnexTableUndoLog::TSequenceState> sequences;
  if (SequenceManager_ != nullptr) {
    TTarnexSequenceDefs& defs = SequenceManager_->SequenceDefs();
    for (int32_t i = 0; i < defs.Count(); ++i) {
      TTarnexTableUndoLog::TSequenceState state;
      state.Sequence = defs.Items(i);
      state.CurrentValue = state.Sequence->CurrentValue;
      state.SessionHadValue = session->GetSequenceValue(state.Sequence->Name, state.SessionValue);
      sequences.push_back(state);
    }
  }
  // The table is enlisted with the statement before the snapshot is stored in the log.
  statement->Enlist(*this);
  UndoLog_.Sequences() = std::move(sequences);
  UndoLog_.SetStatement(statement);
  return &UndoLog_;
}

// Current values always go back; session values are restored, or removed when the session had
// none, and nothing here throws.
void TTarnexTableData::RestoreSequences(TTarnexBaseSession* session) noexcept {
  for (const TTarnexTableUndoLog::TSequenceState& state : UndoLog_.Sequences()) {
    state.Sequence->CurrentValue = state.CurrentValue;
    if (session == nullptr) continue;
    try {
      if (state.SessionHadValue)
        session->SetSequenceValue(state.Sequence->Name, state.SessionValue);
      else
        session->RemoveSequenceValue(state.Sequence->Name);
    } catch (...) {
      // Only the session's note of its last value is left as the statement made it.
    }
  }
}

// Keeps the statement's changes by dropping the snapshot and leaving the statement.
void TTarnexTableData::CommitUndoLog() {
  TTarnexCriticalSectionGuard guard(Lock_);
  UndoLog_.Clear();
  UndoLog_.SetStatement(nullptr);
}

// Puts sequences back from the snapshot, then drops it and leaves the statement like
// CommitUndoLog.
void TTarnexTableData::ReplayUndoLog(TTarnexBaseSession* session) noexcept {
  TTarnexCriticalSectionGuard guard(Lock_);
  RestoreSequences(session);
  UndoLog_.Clear();
  UndoLog_.SetStatement(nullptr);
}
