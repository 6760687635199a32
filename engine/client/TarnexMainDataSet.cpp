// The data-set base of the client unit: the record-buffer protocol over one local cursor, field
// values between the platform's field buffers and the engine's record buffers, filters, locate,
// bookmarks and the database reference.
#include "engine/client/TarnexMainDataSet.h"
#include "engine/client/TarnexMainBatch.h"
#include "engine/client/TarnexMainBlobStream.h"
#include "engine/client/TarnexMainSession.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cfloat>

#include "engine/access/TarnexLocalEngine.h"
#include "engine/access/TarnexVariant.h"
#include "engine/sql/TarnexExpressions.h"
#include "engine/storage/TarnexBaseEngine.h"
#include "engine/storage/TarnexBaseEngineRecords.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexMemory.h"
#include "platform/db/DBConsts.h"
#include "platform/rtl/Names.h"

// Extended values move with a 10-byte memcpy into and out of a long double, which matches only
// where long double is the x87 80-bit format with its 64-bit mantissa.
static_assert(LDBL_MANT_DIG == 64, "Extended values are x87 80-bit numbers");

namespace {

using DT = TTarnexDataType;

// Shared text of the not-active errors raised by Post, Delete, DeleteAllRecords and
// UpdateAllRecords, each with its own code.
constexpr const char* SNotOpened = "Dataset is not opened";


// A double through its shortest decimal text as a float, and back.
float RoundToSingle(double value) {
  // to_chars writes the shortest text that reads back as the same double, and from_chars reads it
  // as the nearest float; infinities and NaN are cast directly.
  if (!std::isfinite(value)) return static_cast<float>(value);
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  float result = 0;
  std::from_chars(text, end, result);
  return result;
}
// The reverse path: a plain cast of 0.1f gives 0.100000001490116..., while the float's shortest
// text is 0.1, which reads back as the double 0.1.
double WidenSingle(float value) {
  if (!std::isfinite(value)) return value;
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  double result = 0;
  std::from_chars(text, end, result);
  return result;
}

// memcpy lets values be read and written at any record offset, whatever its alignment, without
// breaking aliasing rules.
template <class T> T Load(const void* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}
template <class T> void Store(void* p, T value) { std::memcpy(p, &value, sizeof value); }

// 24 * 60 * 60 * 1000; the platform's ftDateTime buffer holds days times this plus the
// milliseconds of the day.
constexpr double MsPerDay = 86400000.0;

// The platform's form of a number: int64 or double, by the field kind.
void StoreNumber(TFieldType type, void* out, int64_t whole, double real, bool isReal) {
  switch (type) {
    case TFieldType::ftSmallint: Store<int16_t>(out, static_cast<int16_t>(isReal ? std::llround(real) : whole)); break;
    case TFieldType::ftWord: Store<uint16_t>(out, static_cast<uint16_t>(isReal ? std::llround(real) : whole)); break;
    case TFieldType::ftBoolean: Store<int16_t>(out, (isReal ? real != 0 : whole != 0) ? -1 : 0); break;
    case TFieldType::ftLargeint: Store<int64_t>(out, isReal ? std::llround(real) : whole); break;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency: Store<double>(out, isReal ? real : static_cast<double>(whole)); break;
    default: Store<int32_t>(out, static_cast<int32_t>(isReal ? std::llround(real) : whole)); break;
  }
}

// A number read from a platform field buffer.
void LoadNumber(TFieldType type, const void* in, int64_t& whole, double& real, bool& isReal) {
  // Both forms come back filled: an ftFloat 7.6 gives real 7.6 and whole 8, an ftSmallint 7 gives
  // whole 7 and real 7.0; isReal tells which one was read.
  isReal = false;
  switch (type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftBoolean: whole = Load<int16_t>(in); break;
    case TFieldType::ftWord: whole = Load<uint16_t>(in); break;
    case TFieldType::ftLargeint: whole = Load<int64_t>(in); break;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
      real = Load<double>(in);
      isReal = true;
      break;
    default: whole = Load<int32_t>(in); break;
  }
  if (!isReal) real = static_cast<double>(whole);
  else whole = std::llround(real);
}

// Signed types sign-extend and unsigned ones zero-extend into the 64-bit result; unlisted types
// read as 0.
int64_t LoadEngineInteger(DT type, const void* p) {
  switch (type) {
    case DT::ShortInt: return Load<int8_t>(p);
    case DT::SmallInt: return Load<int16_t>(p);
    case DT::Integer: return Load<int32_t>(p);
    case DT::LargeInt: return Load<int64_t>(p);
    case DT::Byte: return Load<uint8_t>(p);
    case DT::Word: return Load<uint16_t>(p);
    case DT::Cardinal: return Load<uint32_t>(p);
    default: return 0;
  }
}

// Keeps only the low bytes the type holds: 300 into a Byte stores 44, -1 into a Word stores 65535;
// unlisted types store nothing.
void StoreEngineInteger(DT type, void* p, int64_t value) {
  switch (type) {
    case DT::ShortInt: Store<int8_t>(p, static_cast<int8_t>(value)); break;
    case DT::SmallInt: Store<int16_t>(p, static_cast<int16_t>(value)); break;
    case DT::Integer: Store<int32_t>(p, static_cast<int32_t>(value)); break;
    case DT::LargeInt: Store<int64_t>(p, value); break;
    case DT::Byte: Store<uint8_t>(p, static_cast<uint8_t>(value)); break;
    case DT::Word: Store<uint16_t>(p, static_cast<uint16_t>(value)); break;
    case DT::Cardinal: Store<uint32_t>(p, static_cast<uint32_t>(value)); break;
    default: break;
  }
}

// A platform date-time form (ftDate, ftTime, ftDateTime, ftTimeStamp) to day and milliseconds.
void LoadDayAndTime(TFieldType type, const void* in, int32_t& day, int32_t& ms) {
  switch (type) {
    case TFieldType::ftDate:
      day = Load<int32_t>(in);
      ms = 0;
      break;
    case TFieldType::ftTime:
      // A time alone has no date: the day is DateDelta, the same day GetFieldData uses for engine
      // Time values.
      day = DateDelta;
      ms = Load<int32_t>(in);
      break;
    case TFieldType::ftDateTime: {
      const double total = Load<double>(in);
      // floor keeps the milliseconds positive for totals before day zero: -1000 ms gives day -1
      // and 86,399,000 ms.
      day = static_cast<int32_t>(std::floor(total / MsPerDay));
      ms = static_cast<int32_t>(std::llround(total - day * MsPerDay));
      break;
    }
    default: {
      const TDateTime value = NativeToDateTime(type, in);
      day = DateTimeToDayNumber(value);
      // Before day zero the fractional part is negative; its milliseconds are taken as positive.
      ms = DateTimeToMilliseconds(value - std::trunc(value)) ;
      if (ms < 0) ms = -ms;
      break;
    }
  }
}

// The inverse of LoadDayAndTime: ftDate takes only the day, ftTime only the milliseconds,
// ftDateTime day * MsPerDay + ms, and other kinds go through a TDateTime.
void StoreDayAndTime(TFieldType type, void* out, int32_t day, int32_t ms) {
  switch (type) {
    case TFieldType::ftDate: Store<int32_t>(out, day); break;
    case TFieldType::ftTime: Store<int32_t>(out, ms); break;
    case TFieldType::ftDateTime: Store<double>(out, day * MsPerDay + ms); break;
    default: DateTimeToNative(type, DayNumberToDateTime(day, ms), out); break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TTarnexDataSet: life and the database reference

TTarnexDataSet::TTarnexDataSet(TComponent* owner) : TDataSet(owner) { DataSetList().Add(this); }

// Each DetachDatabase call drops one use, so every reason is emptied one by one until the last use
// unregisters the data set and closes its database.
TTarnexDataSet::~TTarnexDataSet() {
  Destroying();
  for (int32_t reason = 0; reason < 4; ++reason)
    while (Uses_[reason] > 0) DetachDatabase(static_cast<TTarnexDatabaseUse>(reason));
  // Batch moves that name this data set lose the pointer before it is gone.
  TTarnexBatchMove::Forget(this);
  // The list is touched only while the client unit reports itself initialized.
  if (TarnexClientInitialized()) DataSetList().Remove(this);
}

// Changes only while closed; InternalOpen also turns it on when the database or the cursor is
// read-only.
void TTarnexDataSet::SetReadOnly(bool value) {
  CheckInactive();
  ReadOnly_ = value;
}

// The result is handed to the cursor as its InMemory flag on open.
bool TTarnexDataSet::InMemory() const { return SameName(DatabaseName_, "MEMORY"); }

void TTarnexDataSet::SetDatabaseName(const std::string& value) {
  // A connected database keeps its name; this error comes before the inactive check.
  if (Database_ != nullptr && Database_->Connected())
    DatabaseError(TarnexConsts::SDatabaseOpen, this);
  CheckInactive();
  DatabaseName_ = value;
}

void TTarnexDataSet::SetSessionName(const std::string& value) {
  CheckInactive();
  SessionName_ = value;
}

// Turning on moves the data set to TEMP; turning off returns it to MEMORY only if it was temporary
// and still names TEMP, so a name set by hand is kept. SetDatabaseName runs before Temporary_
// changes.
void TTarnexDataSet::SetTemporary(bool value) {
  CheckInactive();
  if (value) {
    SetDatabaseName("TEMP");
  } else if (Temporary_ && SameName(DatabaseName_, "TEMP")) {
    SetDatabaseName("MEMORY");
  }
  Temporary_ = value;
}

// Uses are counted per reason; only the first use across all reasons, or a lost database, opens
// the database through the session and registers the data set. Example: OpenCursor then a second
// reason open it once, leaving counts 1 and 1.
TTarnexDatabase& TTarnexDataSet::AttachDatabase(TTarnexDatabaseUse reason) {
  int32_t total = 0;
  for (int32_t uses : Uses_) total += uses;
  if (total == 0 || Database_ == nullptr) {
    TTarnexSession& session = Sessions().GetSession(SessionName_);
    TTarnexDatabase& database = session.OpenDatabase(DatabaseName_, Owner());
    database.AddDataSet(this);
    Database_ = &database;
    AttachedSession_ = &session;
  }
  ++Uses_[static_cast<int>(reason)];
  return *Database_;
}

// A reason with no uses is ignored. Once every count is zero, the pointers are cleared first, then
// the data set is unregistered and the database closed through the session that opened it.
void TTarnexDataSet::DetachDatabase(TTarnexDatabaseUse reason) {
  int32_t& uses = Uses_[static_cast<int>(reason)];
  if (uses == 0) return;
  --uses;
  for (int32_t other : Uses_)
    if (other > 0) return;
  TTarnexDatabase* database = Database_;
  TTarnexSession* session = AttachedSession_;
  Database_ = nullptr;
  AttachedSession_ = nullptr;
  if (database == nullptr) return;
  database->RemoveDataSet(this);
  if (session != nullptr) session->CloseDatabase(*database);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TTarnexDataSet::AfterCursorOpened() {}
void TTarnexDataSet::AfterCursorClosed() {}

// The read-only flag is handed to the cursor and read back, since opening may set it; key fields,
// field definitions, the bookmark size and the filter all read the open cursor, so they follow it.
void TTarnexDataSet::InternalOpen() {
  TTarnexDatabase& database = AttachDatabase(TTarnexDatabaseUse::OpenCursor);
  try {
    if (database.ReadOnly()) ReadOnly_ = true;
    if (database.Handle() == nullptr) throw ETarnexException(20001, TarnexConsts::SCannotCreateTableHandle);
    auto cursor = std::make_unique<TTarnexLocalCursor>(database.Handle());
    cursor->ReadOnly = ReadOnly_;
    cursor->InMemory = InMemory();
    cursor->Temporary = Temporary_;
    cursor->DesignMode = EngineDesignMode();
    InternalOpenCursor(*cursor);
    ReadOnly_ = cursor->ReadOnly;
    Cursor_ = std::move(cursor);
    RebuildKeyFields();
    AfterCursorOpened();
    InternalInitFieldDefs();
    SetBookmarkSize(TTarnexLocalCursor::TrailerSize);
    if (Filtered()) ActivateFilter(); else DeactivateFilter();
  } catch (...) {
    Cursor_.reset();
    KeyFieldNos_.clear();
    AfterCursorClosed();
    DetachDatabase(TTarnexDatabaseUse::OpenCursor);
    throw;
  }
}

void TTarnexDataSet::InternalClose() {
  // The cursor is destroyed before DetachDatabase, which may close the database it used.
  std::unique_ptr<TTarnexLocalCursor> cursor = std::move(Cursor_);
  cursor.reset();  // the engine cursor lets its table go
  KeyFieldNos_.clear();
  KeySize_ = 0;
  AfterCursorClosed();
  DetachDatabase(TTarnexDatabaseUse::OpenCursor);
}

void TTarnexDataSet::InternalInitFieldDefs() {
  if (!Cursor_ || !Cursor_->VisibleFieldDefs) return;
  // RefreshingDefs_ keeps DefChanged from setting StoreDefs_ while the definitions are rebuilt
  // from the cursor; the earlier value comes back on both exits, so a nested rebuild stays
  // covered.
  const bool refreshing = RefreshingDefs_;
  RefreshingDefs_ = true;
  try {
    FieldDefs().Clear();
    const TTarnexFieldDefs& defs = *Cursor_->VisibleFieldDefs;
    for (int32_t i = 0; i < defs.Count(); ++i) {
      const TTarnexFieldDef& def = *defs.Items(i);
      const TFieldType type = FieldTypeToVCLFieldType(def.FieldType);
      bool required = false;
      if (Cursor_->ConstraintDefs)
        for (int32_t c = 0; c < Cursor_->ConstraintDefs->Count(); ++c) {
          const TTarnexConstraintDef& constraint = *Cursor_->ConstraintDefs->Items(c);
          // A field is required when any NotNull constraint targets its name, compared by
          // SameName.
          if (constraint.ConstraintType == TTarnexConstraintType::NotNull &&
              SameName(static_cast<const TTarnexConstraintDefNotNull&>(constraint).Target.Name, def.Name))
            required = true;
        }
      // Only types that carry a size take one from the engine definition; the others pass 0.
      FieldDefs().Add(def.Name, type, FieldTypeHasSize(type) ? def.Size : 0, required);
    }
    FieldDefs().SetUpdated(true);
  } catch (...) {
    RefreshingDefs_ = refreshing;
    throw;
  }
  RefreshingDefs_ = refreshing;
}

// The current index's columns as visible field numbers, which SetFieldData checks in dsSetKey;
// columns with no visible field are skipped, and KeySize_ sums the memory sizes of the kept ones.
void TTarnexDataSet::RebuildKeyFields() {
  KeyFieldNos_.clear();
  KeySize_ = 0;
  if (!Cursor_ || !Cursor_->IndexDefs || !Cursor_->VisibleFieldDefs || Cursor_->IndexName.empty()) return;
  const TTarnexIndexDef* index = Cursor_->IndexDefs->FindByName(Cursor_->IndexName);
  if (index == nullptr) return;
  for (const TTarnexIndexColumn& column : index->Columns) {
    const int32_t no = Cursor_->VisibleFieldDefs->IndexOfName(column.FieldName);
    if (no < 0) continue;
    KeyFieldNos_.push_back(no);
    KeySize_ += Cursor_->VisibleFieldDefs->Items(no)->MemoryDataSize;
  }
}

void TTarnexDataSet::DefChanged(TDefCollection&) {
  // Changes made while the cursor's definitions load don't mark the definitions for storing.
  if (!RefreshingDefs_) StoreDefs_ = true;
}

// The first source available wins: an open cursor's visible definitions with Required taken from
// the platform's, then the stored AdvFieldDefs_, then the platform's definitions plus any data
// field not yet named.
void TTarnexDataSet::GetAdvFieldDefs(TTarnexAdvFieldDefs& definitions) {
  definitions.Clear();
  if (Cursor_ && Cursor_->FieldDefs) {
    const TTarnexFieldDefs& defs = *Cursor_->VisibleFieldDefs;
    for (int32_t i = 0; i < defs.Count(); ++i) {
      const TTarnexFieldDef& def = *defs.Items(i);
      TTarnexAdvFieldDef& copy = definitions.AddCopyOf(def);
      const int32_t platformNo = FieldDefs().IndexOf(def.Name);
      copy.Required = platformNo >= 0 && FieldDefs()[platformNo].Required();
    }
    return;
  }
  if (AdvFieldDefs_.Count() > 0) {
    definitions.Assign(AdvFieldDefs_);
    return;
  }
  for (int32_t i = 0; i < FieldDefs().Count(); ++i) {
    const TFieldDef& def = FieldDefs()[i];
    definitions.Add(def.Name(), VCLFieldTypeToFieldType(def.DataType()), def.Size(), def.Required());
  }
  for (int32_t i = 0; i < Fields().Count(); ++i) {
    TField& field = Fields()[i];
    if (field.FieldKind() != TFieldKind::fkData || definitions.IndexOf(field.FieldName()) >= 0) continue;
    definitions.Add(field.FieldName(), VCLFieldTypeToFieldType(field.DataType()), field.Size(), field.Required());
  }
}

// ---------------------------------------------------------------------------------------------
// Record buffers and bookmarks

uint8_t* TTarnexDataSet::AllocRecordBuffer() {
  // A closed data set gets a buffer of just the trailer size; when open, the buffer holds the
  // record followed by the trailer the bookmark methods read at RecordSize.
  const int32_t size = Cursor_ ? Cursor_->RecordBufferSize : TTarnexLocalCursor::TrailerSize;
  return static_cast<uint8_t*>(MemoryManager().AllocMem(size));
}

void TTarnexDataSet::FreeRecordBuffer(uint8_t*& buffer) { MemoryManager().FreeAndNillMem(buffer); }

void TTarnexDataSet::GetBookmarkData(const uint8_t* buffer, void* data) {
  // A bookmark is the whole trailer, TrailerSize bytes from RecordSize: the record id and what
  // follows it.
  std::memcpy(data, buffer + Cursor_->RecordSize, TTarnexLocalCursor::TrailerSize);
}

void TTarnexDataSet::SetBookmarkData(uint8_t* buffer, const void* data) {
  std::memcpy(buffer + Cursor_->RecordSize, data, TTarnexLocalCursor::TrailerSize);
}

TBookmarkFlag TTarnexDataSet::GetBookmarkFlag(const uint8_t* buffer) {
  // The flag byte sits right after the record id; a byte above 3 reads as bfCurrent.
  const uint8_t flag = buffer[Cursor_->RecordSize + TTarnexRecordID::Size];
  return flag <= 3 ? static_cast<TBookmarkFlag>(flag) : TBookmarkFlag::bfCurrent;
}

void TTarnexDataSet::SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag value) {
  buffer[Cursor_->RecordSize + TTarnexRecordID::Size] = static_cast<uint8_t>(value);
}

void TTarnexDataSet::LoadCursorBuffer(const uint8_t* buffer) {
  // The whole buffer goes across, trailer included, so the cursor also gets this record's id.
  std::memcpy(Cursor_->RecordBuffer, buffer, static_cast<size_t>(Cursor_->RecordBufferSize));
}

TGetResult TTarnexDataSet::GetRecord(uint8_t* buffer, TGetMode getMode, bool doCheck) {
  // gmCurrent and any other mode read the cursor's current record.
  const TNavigationDirection direction = getMode == TGetMode::gmNext    ? TNavigationDirection::Next
                                         : getMode == TGetMode::gmPrior ? TNavigationDirection::Prior
                                                                        : TNavigationDirection::Current;
  switch (Cursor_->GetRecord(direction)) {
    case TNavigationResult::Found:
      std::memcpy(buffer, Cursor_->RecordBuffer, static_cast<size_t>(Cursor_->RecordBufferSize));
      SetBookmarkFlag(buffer, TBookmarkFlag::bfCurrent);
      return TGetResult::grOK;
    case TNavigationResult::BeforeFirst: return TGetResult::grBOF;
    case TNavigationResult::AfterLast: return TGetResult::grEOF;
    default:
      // Other results raise 10026 only when doCheck is set; otherwise grError.
      if (doCheck) throw ETarnexException(10026, TarnexConsts::SCannotRetreiveRecord);
      return TGetResult::grError;
  }
}

// These only place the cursor before the first or after the last record; the next GetRecord with
// Next or Prior reaches a record.
void TTarnexDataSet::InternalFirst() { Cursor_->SetBOF(); }
void TTarnexDataSet::InternalLast() { Cursor_->SetEOF(); }

void TTarnexDataSet::InternalGotoBookmark(const void* bookmark) {
  // Bof and Eof are cleared so that a GetRecord with Current reads the record of this id.
  Cursor_->RecordID = TTarnexRecordID::ReadFrom(bookmark);
  Cursor_->Bof = Cursor_->Eof = false;
}

void TTarnexDataSet::InternalInitRecord(uint8_t* buffer) {
  // The buffer is zeroed, trailer included, before the cursor's own initialization.
  std::memset(buffer, 0, static_cast<size_t>(Cursor_->RecordBufferSize));
  Cursor_->InitRecordBuffer(buffer, true);
}

bool TTarnexDataSet::BookmarkValid(const TBookmark& bookmark) {
  // A bookmark of the wrong size is invalid without touching the cursor; otherwise the position is
  // saved and restored around the check, and an error counts as missing.
  if (!Cursor_ || bookmark.size() != static_cast<size_t>(TTarnexLocalCursor::TrailerSize)) return false;
  uint8_t* saved = Cursor_->SavePosition();
  InternalGotoBookmark(bookmark.data());
  bool exists = false;
  try {
    exists = Cursor_->RecordExists();
  } catch (...) {
  }
  Cursor_->RestorePosition(saved);
  Cursor_->FreePosition(saved);
  return exists;
}

int32_t TTarnexDataSet::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) {
  // An empty bookmark orders before a non-empty one; two empty ones are equal.
  if (bookmark1.empty() || bookmark2.empty()) {
    if (bookmark1.empty() && bookmark2.empty()) return 0;
    return bookmark1.empty() ? -1 : 1;
  }
  const TTarnexRecordID a = TTarnexRecordID::ReadFrom(bookmark1.data());
  const TTarnexRecordID b = TTarnexRecordID::ReadFrom(bookmark2.data());
  if (a == b) return 0;
  // Without table data only the record ids are compared.
  if (!Cursor_ || Cursor_->TableData == nullptr) return a < b ? -1 : 1;
  // The places in the current order; records outside the view fall back on table order.
  uint8_t* saved = Cursor_->SavePosition();
  int64_t numberA = -1, numberB = -1;
  try {
    InternalGotoBookmark(bookmark1.data());
    numberA = Cursor_->GetRecNo();
    InternalGotoBookmark(bookmark2.data());
    numberB = Cursor_->GetRecNo();
  } catch (...) {
    numberA = numberB = -1;
  }
  Cursor_->RestorePosition(saved);
  Cursor_->FreePosition(saved);
  // Both numbers must be positive; a record outside the view or an error leaves -1, and the
  // table's order of ids decides.
  if (numberA > 0 && numberB > 0) return numberA < numberB ? -1 : (numberA > numberB ? 1 : 0);
  const int32_t order = Cursor_->TableData->CompareRecordIDs(a, b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Editing

void TTarnexDataSet::RaiseStatus() {
  // A text ending in the marker and digits becomes an exception with that number and the text
  // before the marker: text, marker, 123 gives code 123. Otherwise, digits followed by more text
  // included, the whole text raises, or Error when it is empty.
  const std::string text = Cursor_->StatusText;
  const std::string marker = TarnexConsts::SNativeErrorMarker;
  const size_t at = text.rfind(marker);
  if (at != std::string::npos) {
    int32_t code = 0;
    const char* digits = text.data() + at + marker.size();
    const auto parsed = std::from_chars(digits, text.data() + text.size(), code);
    if (parsed.ec == std::errc() && parsed.ptr == text.data() + text.size())
      throw ETarnexException(code, text.substr(0, at));
  }
  DatabaseError(text.empty() ? std::string("Error") : text, this);
}

void TTarnexDataSet::Post() {
  if (!Active()) throw ETarnexException(10029, SNotOpened);
  // In dsSetKey a post skips the edit-state and read-only checks.
  if (State() != TDataSetState::dsSetKey) {
    if (State() != TDataSetState::dsEdit && State() != TDataSetState::dsInsert)
      throw ETarnexException(10030, "Dataset is not in insert or edit mode");
    if (ReadOnly_) throw ETarnexException(10032, TarnexConsts::SDataSetReadOnly);
  }
  TDataSet::Post();
}

void TTarnexDataSet::Delete() {
  if (!Active()) throw ETarnexException(10068, SNotOpened);
  if (ReadOnly_) throw ETarnexException(10069, TarnexConsts::SDataSetReadOnly);
  // An edit in progress is cancelled first, so the stored record is the one deleted.
  if (State() == TDataSetState::dsEdit) Cancel();
  TDataSet::Delete();
}

void TTarnexDataSet::InternalEdit() {
  // On a read-only data set the edit starts without touching the cursor.
  if (ReadOnly_) return;
  // The record as stored now is the one edited (and the copy kept for the update).
  InternalGotoBookmark(ActiveBuffer() + Cursor_->RecordSize);
  // The record is reread by its bookmark, so the edit starts from the stored values, not the
  // buffer's copy.
  if (Cursor_->GetRecord(TNavigationDirection::Current) != TNavigationResult::Found)
    throw ETarnexException(10026, TarnexConsts::SCannotRetreiveRecord);
  std::memcpy(ActiveBuffer(), Cursor_->RecordBuffer, static_cast<size_t>(Cursor_->RecordBufferSize));
  Cursor_->BeginEdit();
  // Status -9 gets its own message; any other non-zero status goes through RaiseStatus.
  if (Cursor_->Status == -9) DatabaseError("Cannot update record in temporary mode", this);
  if (Cursor_->Status != 0) RaiseStatus();
}

void TTarnexDataSet::InternalAddRecord(const uint8_t* buffer, bool) {
  LoadCursorBuffer(buffer);
  // Always posted as a new record; the append flag is not used.
  Cursor_->PostRecord(true);
  if (Cursor_->Status != 0) RaiseStatus();
}

void TTarnexDataSet::InternalPost() {
  LoadCursorBuffer(ActiveBuffer());
  // dsInsert posts a new record; any other state updates the edited one.
  Cursor_->PostRecord(State() == TDataSetState::dsInsert);
  if (Cursor_->Status != 0) RaiseStatus();
}

void TTarnexDataSet::InternalCancel() {
  // BLOB values written during the edit belong to the buffer and go with it.
  LoadCursorBuffer(ActiveBuffer());
  Cursor_->CancelEdit(false);
}

void TTarnexDataSet::InternalDelete() {
  LoadCursorBuffer(ActiveBuffer());
  Cursor_->DeleteRecord();
  // Status -10 and -3 get their own messages; any other non-zero value goes through RaiseStatus.
  switch (Cursor_->Status) {
    case 0: return;
    case -10: DatabaseError("Cannot delete record in temporary mode", this);
    case -3: DatabaseError("Error deleting record", this);
    default: RaiseStatus();
  }
}

void TTarnexDataSet::InternalRefresh() {
  // The filter is rebuilt from the current Filter text, so a Filter changed while filtered takes
  // effect here.
  DeactivateFilter();
  if (Filtered()) ActivateFilter();
  Cursor_->InvalidateRecordSet();
}

// Also raised by the BLOB stream when a writing stream finds no active record.
void TTarnexDataSet::NotEditingError() { throw ETarnexException(10007, "Dataset not in edit or insert mode"); }

// ---------------------------------------------------------------------------------------------
// Field values

const TTarnexFieldDef& TTarnexDataSet::EngineField(const TField& field) const {
  // A field outside the visible definitions raises 10005 with the number and the count.
  const int32_t no = field.FieldNo() - 1;
  if (!Cursor_ || !Cursor_->VisibleFieldDefs || no < 0 || no >= Cursor_->VisibleFieldDefs->Count())
    throw ETarnexException(10005, TarnexConsts::SInvalidFieldNumber,
                           {no, Cursor_ && Cursor_->VisibleFieldDefs ? Cursor_->VisibleFieldDefs->Count() : 0});
  return *Cursor_->VisibleFieldDefs->Items(no);
}

bool TTarnexDataSet::GetFieldData(TField& field, void* buffer) {
  const uint8_t* record = GetActiveRecordBuffer();
  // Without an active record or an open cursor the field reads as null.
  if (record == nullptr || !Cursor_) return false;
  const TTarnexFieldDef& def = EngineField(field);
  // Text comes as it is stored: up to and including its terminator, the very bytes a copy
  // through a scratch buffer would give.
  if (buffer != nullptr && (def.DataType == DT::Char || def.DataType == DT::Varchar))
    return Cursor_->GetVisibleFieldData(def, buffer, record);
  // A null buffer, or any BLOB field, is answered without copying a value.
  if (buffer == nullptr || IsBLOBDataType(def.DataType)) return Cursor_->GetVisibleFieldData(def, nullptr, record);
  const TFieldType type = field.DataType();
  if (def.DataType == DT::WideChar || def.DataType == DT::WideVarchar) {
    const char16_t* text = nullptr;
    if (!Cursor_->GetVisibleFieldData(def, &text, record)) return false;
    // The text may sit at an odd offset of the record: read it as bytes.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    // Counts 16-bit units up to the first pair of zero bytes, and the copy includes that
    // terminator: "ab" copies 6 bytes.
    size_t length = 0;
    while (bytes[2 * length] != 0 || bytes[2 * length + 1] != 0) ++length;
    std::memcpy(buffer, bytes, (length + 1) * sizeof(char16_t));
    return true;
  }
  // Two spare bytes past the field's memory size; the value is converted from here into the
  // platform's form.
  TFieldScratch raw(static_cast<size_t>(def.MemoryDataSize) + 2);
  if (!Cursor_->GetVisibleFieldData(def, raw.data(), record)) return false;
  switch (def.DataType) {
    case DT::ShortInt:
    case DT::SmallInt:
    case DT::Integer:
    case DT::LargeInt:
    case DT::Byte:
    case DT::Word:
    case DT::Cardinal: StoreNumber(type, buffer, LoadEngineInteger(def.DataType, raw.data()), 0, false); break;
    case DT::Single: StoreNumber(type, buffer, 0, WidenSingle(Load<float>(raw.data())), true); break;
    case DT::Double:
    case DT::Currency: StoreNumber(type, buffer, 0, Load<double>(raw.data()), true); break;
    case DT::Extended: {
      long double value = 0;
      // The engine keeps 10 bytes of x87 extended; the platform gets it as a double.
      std::memcpy(&value, raw.data(), 10);
      StoreNumber(type, buffer, 0, static_cast<double>(value), true);
      break;
    }
    // Any non-zero engine Boolean reads as true (-1).
    case DT::Boolean: StoreNumber(type, buffer, Load<int16_t>(raw.data()) != 0 ? -1 : 0, 0, false); break;
    case DT::Date: StoreDayAndTime(type, buffer, Load<int32_t>(raw.data()), 0); break;
    case DT::Time: StoreDayAndTime(type, buffer, DateDelta, Load<int32_t>(raw.data())); break;
    // An engine DateTime holds the day in its first 4 bytes and the milliseconds in the next 4.
    case DT::DateTime: StoreDayAndTime(type, buffer, Load<int32_t>(raw.data()), Load<int32_t>(raw.data() + 4)); break;
    case DT::Bytes: std::memcpy(buffer, raw.data(), static_cast<size_t>(def.MemoryDataSize)); break;
    case DT::VarBytes: {
      // The length in front is always the field's full memory size: a 20-byte field reads as
      // length 20 followed by its 20 bytes.
      const uint16_t length = static_cast<uint16_t>(def.MemoryDataSize);
      Store<uint16_t>(buffer, length);
      std::memcpy(static_cast<uint8_t*>(buffer) + 2, raw.data(), length);
      break;
    }
    default: return false;
  }
  return true;
}

void TTarnexDataSet::SetFieldData(TField& field, const void* buffer) {
  uint8_t* record = GetActiveRecordBuffer();
  if (record == nullptr) NotEditingError();
  const TTarnexFieldDef& def = EngineField(field);
  const int32_t no = field.FieldNo() - 1;
  // While keys are set only fields of the current index take values; others raise 20019.
  if (State() == TDataSetState::dsSetKey &&
      std::find(KeyFieldNos_.begin(), KeyFieldNos_.end(), no) == KeyFieldNos_.end())
    throw ETarnexException(20019, "Field %s is not in the current index", {field.DisplayName()});
  // A null buffer makes the field null.
  if (buffer == nullptr) {
    Cursor_->SetVisibleFieldData(def, nullptr, record);
    return;
  }
  const TFieldType type = field.DataType();
  if (def.DataType == DT::WideChar || def.DataType == DT::WideVarchar) {
    const char16_t* text = static_cast<const char16_t*>(buffer);
    // Wide text goes to the cursor as the address of a pointer to it, the same form GetFieldData
    // asks for.
    Cursor_->SetVisibleFieldData(def, &text, record);
    return;
  }
  if (def.DataType == DT::Char || def.DataType == DT::Varchar) {
    Cursor_->SetVisibleFieldData(def, buffer, record);
    return;
  }
  TFieldScratch raw(static_cast<size_t>(def.MemoryDataSize) + 2);
  int64_t whole = 0;
  double real = 0;
  bool isReal = false;
  switch (def.DataType) {
    case DT::ShortInt:
    case DT::SmallInt:
    case DT::Integer:
    case DT::LargeInt:
    case DT::Byte:
    case DT::Word:
    case DT::Cardinal:
      LoadNumber(type, buffer, whole, real, isReal);
      StoreEngineInteger(def.DataType, raw.data(), whole);
      break;
    case DT::Single:
      LoadNumber(type, buffer, whole, real, isReal);
      // Rounded through its shortest text, so a value given as 0.1 is stored as the float nearest
      // 0.1.
      Store<float>(raw.data(), RoundToSingle(real));
      break;
    case DT::Double:
    case DT::Currency:
      LoadNumber(type, buffer, whole, real, isReal);
      Store<double>(raw.data(), real);
      break;
    case DT::Extended: {
      LoadNumber(type, buffer, whole, real, isReal);
      const long double value = real;
      std::memcpy(raw.data(), &value, 10);
      break;
    }
    case DT::Boolean:
      LoadNumber(type, buffer, whole, real, isReal);
      // Stored as -1 or 0 whatever non-zero value came in; a real is judged after llround, so 0.4
      // stores false.
      Store<int16_t>(raw.data(), whole != 0 ? -1 : 0);
      break;
    case DT::Date:
    case DT::Time:
    case DT::DateTime: {
      int32_t day = 0, ms = 0;
      // The platform value is split into day and milliseconds; a Date field keeps the day, a Time
      // field the milliseconds.
      LoadDayAndTime(type, buffer, day, ms);
      if (def.DataType == DT::Date) Store<int32_t>(raw.data(), day);
      else if (def.DataType == DT::Time) Store<int32_t>(raw.data(), ms);
      else {
        Store<int32_t>(raw.data(), day);
        Store<int32_t>(raw.data() + 4, ms);
      }
      break;
    }
    case DT::Bytes: std::memcpy(raw.data(), buffer, static_cast<size_t>(def.MemoryDataSize)); break;
    case DT::VarBytes: {
      // At most the field's memory size is copied: a 30-byte value into a 20-byte field keeps its
      // first 20 bytes.
      const uint16_t length = Load<uint16_t>(buffer);
      std::memcpy(raw.data(), static_cast<const uint8_t*>(buffer) + 2,
                  std::min<size_t>(length, static_cast<size_t>(def.MemoryDataSize)));
      break;
    }
    default: return;  // large objects travel through their BLOB streams
  }
  Cursor_->SetVisibleFieldData(def, raw.data(), record);
}

void TTarnexDataSet::WriteVariant(uint8_t* recordBuffer, int32_t fieldNo, const Variant& value) {
  TTarnexVariant engineValue;
  // A null or empty variant is passed on as an engine value left null.
  if (!value.IsNull() && !value.IsEmpty()) engineValue.SetAsVariant(value);
  Cursor_->SetFieldValue(engineValue, fieldNo, recordBuffer, false);
}

// ---------------------------------------------------------------------------------------------
// Counts, numbers, searching and filtering

int32_t TTarnexDataSet::GetRecordCount() {
  if (!Cursor_) return 0;
  return static_cast<int32_t>(Cursor_->GetRecordCount());
}

int32_t TTarnexDataSet::GetRecNo() {
  // -1 when there is no record or a new one is being inserted.
  if (!Cursor_ || IsEmpty() || State() == TDataSetState::dsInsert) return -1;
  // Reading the number leaves the cursor where it was: a control asking while a post reports
  // its new state must not move the cursor off the record just inserted, which the post then
  // reads back as its current record.
  const TTarnexRecordID position = Cursor_->RecordID;
  const bool bof = Cursor_->Bof, eof = Cursor_->Eof;
  InternalGotoBookmark(ActiveBuffer() + Cursor_->RecordSize);
  const int64_t recNo = Cursor_->GetRecNo();
  Cursor_->RecordID = position;
  Cursor_->Bof = bof;
  Cursor_->Eof = eof;
  return static_cast<int32_t>(recNo);
}

void TTarnexDataSet::SetRecNo(int32_t value) {
  CheckBrowseMode();
  // Numbers below 1 and an empty data set are ignored, with no scroll events.
  if (value < 1 || RecordCount() == 0) return;
  DoBeforeScroll();
  Cursor_->SetRecNo(value);
  CursorPosChanged();
  Resync({TResyncModeItem::rmExact});
  DoAfterScroll();
}

bool TTarnexDataSet::Locate(const std::string& keyFields, const std::vector<Variant>& keyValues,
                            TLocateOptions options) {
  CheckBrowseMode();
  const std::vector<std::string> names = SplitNames(keyFields);
  // Each key value is wrapped in an engine variant these unique_ptrs keep alive while the cursor
  // reads them through plain pointers; null and empty values stay null.
  std::vector<std::unique_ptr<TTarnexVariant>> values;
  std::vector<const TTarnexVariant*> pointers;
  for (const Variant& value : keyValues) {
    values.push_back(std::make_unique<TTarnexVariant>());
    if (!value.IsNull() && !value.IsEmpty()) values.back()->SetAsVariant(value);
    pointers.push_back(values.back().get());
  }
  DoBeforeScroll();
  CursorPosChanged();
  const bool found = Cursor_->Locate(names, pointers, options.Contains(TLocateOption::loCaseInsensitive),
                                     options.Contains(TLocateOption::loPartialKey));
  // Only a found record resyncs and fires the after-scroll event; the before-scroll event has
  // fired either way.
  if (found) {
    Resync({TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
    DoAfterScroll();
  }
  return found;
}

std::vector<Variant> TTarnexDataSet::Lookup(const std::string& keyFields, const std::vector<Variant>& keyValues,
                                            const std::string& resultFields) {
  CheckBrowseMode();
  const std::vector<std::string> names = SplitNames(keyFields);
  const std::vector<std::string> results = SplitNames(resultFields);
  std::vector<std::unique_ptr<TTarnexVariant>> values;
  std::vector<const TTarnexVariant*> pointers;
  for (const Variant& value : keyValues) {
    values.push_back(std::make_unique<TTarnexVariant>());
    if (!value.IsNull() && !value.IsEmpty()) values.back()->SetAsVariant(value);
    pointers.push_back(values.back().get());
  }
  // Every result starts as Null, which is all a failed search returns.
  std::vector<Variant> answer(results.size(), Variant::Null());
  CursorPosChanged();
  // Exact and case-sensitive; the displayed record is not resynced.
  if (!Cursor_->Locate(names, pointers, false, false)) return answer;
  for (size_t i = 0; i < results.size(); ++i) {
    const int32_t no = Cursor_->VisibleFieldDefs->IndexOfName(results[i]);
    if (no < 0) DatabaseErrorFmt(DBConsts::SFieldNotFound, {results[i]}, this);
    TTarnexVariant value;
    Cursor_->GetFieldValue(value, no, false, false);
    if (value.IsNull()) continue;
    // BLOB values come back as strings, others as variants; null values stay Null.
    answer[i] = IsBLOBDataType(value.DataType()) ? Variant::FromString(value.AsString()) : value.AsVariant();
  }
  return answer;
}

void TTarnexDataSet::ActivateFilter() {
  if (!Cursor_) return;
  // Partial compare is on unless foNoPartialCompare is set; foCaseInsensitive turns case off.
  if (!Filter().empty())
    Cursor_->SetFilter(Filter(), !FilterOptions().Contains(TFilterOption::foNoPartialCompare),
                       FilterOptions().Contains(TFilterOption::foCaseInsensitive));
  else
    Cursor_->ClearFilter();
  // With OnFilterRecord assigned, each record the cursor tests also passes through RecordFilter;
  // the record set is invalidated after either change.
  if (OnFilterRecord)
    Cursor_->FilterCallback = [this](TTarnexCursor&, const uint8_t* recordBuffer) {
      return RecordFilter(const_cast<uint8_t*>(recordBuffer));
    };
  else
    Cursor_->FilterCallback = nullptr;
  Cursor_->InvalidateRecordSet();
}

void TTarnexDataSet::DeactivateFilter() {
  if (!Cursor_) return;
  Cursor_->ClearFilter();
  Cursor_->FilterCallback = nullptr;
  Cursor_->InvalidateRecordSet();
}

void TTarnexDataSet::SetFiltered(bool value) {
  // Only a toggle reaches the cursor: re-setting the current value leaves the filter text the
  // cursor holds (a changed Filter waits for a toggle or Refresh) and the position alone.
  if (Active() && value != Filtered()) {
    CheckBrowseMode();
    if (value) ActivateFilter(); else DeactivateFilter();
  }
  TDataSet::SetFiltered(value);
}

bool TTarnexDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  // A search uses the Filter text even when not Filtered: the filter is switched on here and off
  // again on both exits.
  const bool filtered = Filtered();
  const TNavigationDirection direction = goForward ? TNavigationDirection::Next : TNavigationDirection::Prior;
  bool found = false;
  TTarnexRecordID id;
  // Outside the filtered view the current record may itself fail the filter, and the cursor's
  // filtered navigation knows no neighbours for such a record: step through the unfiltered view
  // from it instead and test each record against the filter.
  const bool stepUnfiltered = !filtered && !restart && !IsEmpty();
  if (!filtered) ActivateFilter();
  try {
    if (stepUnfiltered) {
      found = FindUnfiltered(goForward);
    } else {
      // A restart starts from the end matching the direction; otherwise from the current record,
      // or from that end when empty.
      if (restart) {
        if (goForward) Cursor_->SetBOF(); else Cursor_->SetEOF();
      } else if (!IsEmpty()) {
        InternalGotoBookmark(ActiveBuffer() + Cursor_->RecordSize);
      } else if (goForward) {
        Cursor_->SetBOF();
      } else {
        Cursor_->SetEOF();
      }
      found = Cursor_->GetRecord(direction) == TNavigationResult::Found;
    }
    // The found id is kept across the filter switch and CursorPosChanged and written back before
    // Resync.
    id = Cursor_->RecordID;
  } catch (...) {
    if (!filtered) DeactivateFilter();
    CursorPosChanged();
    throw;
  }
  if (!filtered) DeactivateFilter();
  CursorPosChanged();
  if (found) {
    Cursor_->RecordID = id;
    Cursor_->Bof = Cursor_->Eof = false;
    Resync({TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
  }
  // SetFound records the result either way; the after-scroll event fires only on success.
  SetFound(found);
  if (found) DoAfterScroll();
  return found;
}

bool TTarnexDataSet::FindUnfiltered(bool goForward) {
  const TNavigationDirection direction = goForward ? TNavigationDirection::Next : TNavigationDirection::Prior;
  // The filter stays parsed and set aside while the cursor walks without it (a range, if any,
  // still limits the walk); each record the walk reaches is tested against it here.
  struct TSetAside {
    TTarnexCursor* Cursor;
    std::unique_ptr<TTarnexExpression, TTarnexExpressionDeleter> Expression;
    TTarnexRecordFilterEvent Callback;
    // Moves the filter expression and callback off the cursor and puts them back in the
    // destructor, so they return on every exit, exceptions included.
    explicit TSetAside(TTarnexCursor* cursor)
        : Cursor(cursor), Expression(std::move(cursor->FilterExpression)), Callback(std::move(cursor->FilterCallback)) {
      Cursor->FilterExpression.reset();
      Cursor->FilterCallback = nullptr;
      Cursor->InvalidateRecordSet();
    }
    ~TSetAside() {
      Cursor->FilterExpression = std::move(Expression);
      Cursor->FilterCallback = std::move(Callback);
      Cursor->InvalidateRecordSet();
    }
  } aside(Cursor_.get());
  // The walk first reads the neighbour of the current record in the search direction, so the
  // current record itself is never the match.
  InternalGotoBookmark(ActiveBuffer() + Cursor_->RecordSize);
  while (Cursor_->GetRecord(direction) == TNavigationResult::Found) {
    const uint8_t* record = Cursor_->RecordBuffer;
    bool passes = true;
    // An empty expression lets every record pass; the expression lets go of the record buffer
    // after the test, also when it throws.
    if (aside.Expression != nullptr && !aside.Expression->IsEmpty()) {
      aside.Expression->SetRecordBuffer(record);
      try {
        passes = aside.Expression->IsTrue();
      } catch (...) {
        aside.Expression->SetRecordBuffer(nullptr);
        throw;
      }
      aside.Expression->SetRecordBuffer(nullptr);
    }
    // The callback is asked only about records the expression passed.
    if (passes && aside.Callback) passes = aside.Callback(*Cursor_, record);
    if (passes) return true;
  }
  return false;
}

std::unique_ptr<TStream> TTarnexDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  // A read-only data set refuses writing streams here with 10107, before the stream's own 10106
  // check.
  if (mode != TBlobStreamMode::bmRead && ReadOnly_) throw ETarnexException(10107, TarnexConsts::SDataSetReadOnly);
  return std::make_unique<TTarnexBlobStream>(field, mode);
}

void TTarnexDataSet::DeleteAllRecords() {
  if (!Active()) throw ETarnexException(11304, SNotOpened);
  if (ReadOnly_) throw ETarnexException(11305, TarnexConsts::SDataSetReadOnly);
  // First runs before and after the cursor's bulk delete, so the data set is positioned at the
  // start both times.
  First();
  Cursor_->DeleteAllRecords();
  First();
}

void TTarnexDataSet::UpdateAllRecords(const std::vector<std::string>& fieldNames,
                                      const std::vector<const TTarnexVariant*>& values) {
  if (!Active()) throw ETarnexException(11463, SNotOpened);
  if (ReadOnly_) throw ETarnexException(11464, TarnexConsts::SDataSetReadOnly);
  First();
  // As for DeleteAllRecords, the data set is moved to the start before and after the bulk update.
  Cursor_->UpdateAllRecords(fieldNames, values);
  First();
}

bool TTarnexDataSet::IsWideMemoField(const TField& field) const {
  // The name is looked up in the cursor's full field definitions, not the visible ones; a closed
  // data set has none and answers false.
  if (Cursor_ == nullptr || Cursor_->FieldDefs == nullptr) return false;
  const int32_t i = Cursor_->FieldDefs->IndexOfName(field.FieldName());
  return i >= 0 && Cursor_->FieldDefs->Items(i)->DataType == TTarnexDataType::WideMemo;
}
