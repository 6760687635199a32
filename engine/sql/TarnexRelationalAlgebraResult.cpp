// The result table of a relational operator.
#include "engine/sql/TarnexRelationalAlgebraResult.h"

#include <cstring>

#include "engine/access/TarnexLocalEngine.h"
#include "engine/access/TarnexTypesRoutines.h"
#include "engine/client/TarnexMain.h"
#include "engine/sql/TarnexRelationalAlgebra.h"
#include "engine/storage/TarnexBaseEngineRecords.h"
#include "engine/storage/TarnexExcept.h"
#include "platform/rtl/Names.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The column type a result field is created with: auto-increment types become the plain
// integer type of their width; an unknown type becomes Varchar.
TTarnexFieldType ResultFieldType(TTarnexFieldType type) {
  switch (type) {
    // Only the auto-increment kinds and Unknown change; AutoInc and AutoIncInteger both become
    // Integer.
    case TTarnexFieldType::AutoInc: return TTarnexFieldType::Integer;
    case TTarnexFieldType::AutoIncShortInt: return TTarnexFieldType::ShortInt;
    case TTarnexFieldType::AutoIncSmallInt: return TTarnexFieldType::SmallInt;
    case TTarnexFieldType::AutoIncInteger: return TTarnexFieldType::Integer;
    case TTarnexFieldType::AutoIncLargeInt: return TTarnexFieldType::LargeInt;
    case TTarnexFieldType::AutoIncByte: return TTarnexFieldType::Byte;
    case TTarnexFieldType::AutoIncWord: return TTarnexFieldType::Word;
    case TTarnexFieldType::AutoIncCardinal: return TTarnexFieldType::Cardinal;
    case TTarnexFieldType::Unknown: return TTarnexFieldType::Varchar;
    default: return type;
  }
}

// The size a result field is created with: a text or byte column without a size of its own
// (a computed value that reports none) gets 255.
int32_t ResultFieldSize(TTarnexFieldType type, int32_t size) {
  switch (type) {
    case TTarnexFieldType::Unknown:
    case TTarnexFieldType::Char:
    case TTarnexFieldType::Varchar:
    case TTarnexFieldType::WideChar:
    case TTarnexFieldType::WideVarchar:
    case TTarnexFieldType::Bytes:
    // Varchar of size 0 becomes 255 and Varchar 40 stays 40; the sizes of other types pass through
    // unchanged.
    case TTarnexFieldType::VarBytes: return size > 0 ? size : 255;
    default: return size;
  }
}

}  // namespace

TTarnexAOResult::TTarnexAOResult() = default;

TTarnexAOResult::~TTarnexAOResult() { Drop(); }

TTarnexLocalCursor* TTarnexAOResult::Cursor() const { return Table_ != nullptr ? Table_->Cursor() : nullptr; }

void TTarnexAOResult::Create(const std::string& sessionName, const std::vector<TTarnexAOResultField>& fields,
                             const std::vector<TTarnexAOResultSortField>& sort) {
  // Dropping first means a repeated Create leaves no earlier temporary table behind.
  Drop();
  auto table = std::make_unique<TTarnexTable>();
  table->SetSessionName(sessionName);
  table->SetTemporary(true);
  // The callback sets each candidate name on the table and reports whether a table of that name
  // already exists, so the name is chosen against existing tables.
  RandomName("TEMPORARY_TABLE_", [&](const std::string& name) {
    table->SetTableName(name);
    return table->Exists();
  });
  std::vector<std::string> names;
  for (const TTarnexAOResultField& field : fields) {
    // names serves both to make each name unique and to map the sort's field numbers to names, so
    // its order must follow fields.
    std::string name = UniqueName(field.Name, names);
    const TTarnexFieldType type = ResultFieldType(field.FieldType);
    table->AdvFieldDefs().Add(name, type, ResultFieldSize(type, field.Size));
    names.push_back(std::move(name));
  }
  std::string indexName;
  std::vector<int32_t> keyFieldNos;
  if (!sort.empty()) {
    std::string keyFields, descending, caseInsensitive;
    for (const TTarnexAOResultSortField& key : sort) {
      // FieldNo must lie in 0..fields.size()-1. With fields a, b, c, a sort on c descending and
      // then on a gives keyFields "c;a" and descending "c".
      const std::string& field = names[static_cast<size_t>(key.FieldNo)];
      keyFields += (keyFields.empty() ? "" : ";") + field;
      if (key.Descending) descending += (descending.empty() ? "" : ";") + field;
      if (key.CaseInsensitive) caseInsensitive += (caseInsensitive.empty() ? "" : ";") + field;
      keyFieldNos.push_back(key.FieldNo);
    }
    indexName = RandomName("TEMPORARY_TABLE_INDEX_");
    TIndexDef& index = table->IndexDefs().Add(indexName, keyFields, {});
    index.SetDescFields(descending);
    index.SetCaseInsFields(caseInsensitive);
  }
  // The members are set only after CreateTable succeeds. If CreateTable throws, the local table is
  // freed and this object stays empty. A failed Open drops the table created here.
  table->CreateTable();
  Table_ = std::move(table);
  FieldNames_ = std::move(names);
  SortIndexName_ = std::move(indexName);
  KeyFieldNos_ = std::move(keyFieldNos);
  SeenRows_.clear();
  try {
    Table_->Open();
    // KeyBuffer_ matches the record buffer's size, because HoldsKey copies whole records into it.
    KeyBuffer_ = std::make_unique<TTarnexScopedBlock>(Table_->Cursor()->RecordBufferSize, true);
  } catch (...) {
    Drop();
    throw;
  }
}

void TTarnexAOResult::DropTable(TTarnexTable& table, bool temporary) noexcept {
  try {
    // The cursor's KeyBuffer may point into KeyBuffer_, which Drop frees, so it is cleared before
    // closing.
    if (TTarnexLocalCursor* cursor = table.Cursor()) cursor->KeyBuffer = nullptr;
    table.Close();
    if (temporary && table.Exists()) table.DeleteTable();
  } catch (...) {
  }
}

void TTarnexAOResult::Drop() noexcept {
  if (Table_ != nullptr) DropTable(*Table_, true);
  Table_.reset();
  KeyBuffer_.reset();
  FieldNames_.clear();
  SortIndexName_.clear();
  KeyFieldNos_.clear();
  SeenRows_.clear();
}

std::unique_ptr<TTarnexTable> TTarnexAOResult::Release() {
  // Table_ is moved out before Drop, so Drop finds no table to delete and clears only the
  // bookkeeping.
  std::unique_ptr<TTarnexTable> table = std::move(Table_);
  if (table != nullptr && table->Cursor() != nullptr) table->Cursor()->KeyBuffer = nullptr;
  Drop();
  return table;
}

void TTarnexAOResult::SwitchToSortIndex(int32_t code) {
  TTarnexLocalCursor* cursor = Table_->Cursor();
  const int32_t count = cursor->IndexDefs != nullptr ? cursor->IndexDefs->Count() : 0;
  // A table with zero or two indexes raises code with that count.
  if (count != 1) throw ETarnexException(code, "Invalid index count = %d", {count});
  cursor->SetIndexName(cursor->IndexDefs->Items(0)->Name);
  cursor->InvalidateRecordSet();
}

bool TTarnexAOResult::HoldsKey() {
  TTarnexLocalCursor* cursor = Table_->Cursor();
  // A key whose bytes equal those of a row already copied is a repeat without a search; other
  // keys are searched in the index, which also finds keys that compare equal in other bytes.
  KeyImage_.clear();
  const TTarnexFieldDefs& fields = *cursor->FieldDefs;
  for (int32_t fieldNo : KeyFieldNos_) {
    const TTarnexFieldDef& field = *fields.Items(fieldNo);
    const bool null = GetNullFlag(cursor->RecordBuffer, fieldNo);
    // Each key field adds a flag byte, followed by its data bytes when it is not null, so a null
    // differs from a value of zero bytes. Two key fields, a null and a 4-byte integer 7, give
    // "\0", "\1" and then the integer's 4 bytes.
    KeyImage_.push_back(null ? '\0' : '\1');
    if (!null)
      KeyImage_.append(reinterpret_cast<const char*>(cursor->RecordBuffer) + field.MemoryOffset,
                       static_cast<size_t>(field.MemoryDataSize));
  }
  // SeenBefore also remembers the image, so a later row with the same bytes counts as a repeat
  // without a search.
  if (SeenBefore(KeyImage_)) return true;
  uint8_t* key = KeyBuffer_->Data();
  std::memcpy(key, cursor->RecordBuffer, static_cast<size_t>(cursor->RecordSize));
  cursor->KeyBuffer = key;
  cursor->KeyFieldCount = 0;
  const bool found = cursor->FindKey(TTarnexScanRelation::Equal);
  cursor->KeyBuffer = nullptr;
  // The search can change the record buffer, so a row that is not found is copied back for the
  // caller to post; after a hit the buffer is left as the search leaves it.
  if (!found) std::memcpy(cursor->RecordBuffer, key, static_cast<size_t>(cursor->RecordSize));
  return found;
}

void TTarnexAOResult::Post() {
  TTarnexLocalCursor* cursor = Table_->Cursor();
  cursor->PostRecord(true);
  // A nonzero status after the post is raised as an exception by RaiseCursorStatus.
  if (cursor->Status != 0) RaiseCursorStatus(*cursor);
}
