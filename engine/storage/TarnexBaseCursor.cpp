/*
 * Cursor field access: field numbers in the visible list or in FieldDefs are mapped to
 * definitions, and a number out of range raises an invalid-field-number error with the number and
 * the count. GetFieldValue and SetFieldValue move values between a record buffer and a variant.
 * Text is cut at its terminator, fixed-size data is copied or zero-filled, and BLOBs go through a
 * stream opened and closed within the same call, which needs the field's visible number. Record
 * buffers and saved positions are blocks from the memory manager that the caller frees with the
 * matching Free method.
 */
#include "engine/storage/TarnexBaseCursor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/access/TarnexCompression.h"
#include "engine/access/TarnexVariant.h"
#include "engine/storage/TarnexBaseEngineRecords.h"
#include "engine/storage/TarnexBaseSession.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexMemory.h"
#include "platform/rtl/Collation.h"

#if __has_include("engine/sql/TarnexExpressions.h")
#include "engine/sql/TarnexExpressions.h"
// std::default_delete needs the complete TTarnexExpression type, which this definition has through
// the included header.
void TTarnexExpressionDeleter::operator()(TTarnexExpression* expression) const {
  std::default_delete<TTarnexExpression>()(expression);
}
#else
// Without the expression layer no expression object can exist, so there is never one to free.
void TTarnexExpressionDeleter::operator()(TTarnexExpression*) const {}
#endif

// A function-local static gives one flag for the whole process, and callers change it through the
// returned reference.
bool& EngineDesignMode() {
  static bool designMode = false;
  return designMode;
}

namespace {

bool IsNarrowText(TTarnexDataType t) { return t == TTarnexDataType::Char || t == TTarnexDataType::Varchar; }
bool IsWideText(TTarnexDataType t) { return t == TTarnexDataType::WideChar || t == TTarnexDataType::WideVarchar; }

// Characters before the terminator of the wide text at p, at most `limit` characters.
int32_t WideLength(const uint8_t* p, int32_t limit) {
  // Each character takes two bytes and ends only where both are zero. With limit 9, a slot without
  // a terminator counts 9 characters.
  int32_t n = 0;
  while (n < limit && (p[2 * n] != 0 || p[2 * n + 1] != 0)) ++n;
  return n;
}

}  // namespace

TTarnexCursor::TTarnexCursor() = default;

TTarnexCursor::~TTarnexCursor() = default;

void TTarnexCursor::SetIndexName(const std::string& name) {
  IndexName = name;
  // The ID is reset first, so it stays invalid when there are no index definitions or no index of
  // that name.
  IndexID = InvalidObjectID;
  if (IndexDefs == nullptr) return;
  if (const TTarnexIndexDef* def = IndexDefs->FindByName(name)) IndexID = def->ObjectID;
}

// With countInFieldDefs the number is taken as a FieldDefs index. Otherwise it is a visible index
// mapped through its FieldNo: visible FieldNos {3, 0} turn fieldNo 1 into 0.
int32_t TTarnexCursor::CheckedFieldNo(int32_t fieldNo, bool countInFieldDefs, int32_t fieldDefsCode,
                                      int32_t visibleCode) const {
  if (countInFieldDefs) {
    const int32_t count = FieldDefs != nullptr ? FieldDefs->Count() : 0;
    if (fieldNo < 0 || fieldNo >= count) RaiseFieldNo(fieldDefsCode, fieldNo, count);
    return fieldNo;
  }
  int32_t number;
  CheckedFieldDef(fieldNo, visibleCode, number);
  return number;
}

const TTarnexFieldDef& TTarnexCursor::CheckedFieldDef(int32_t fieldNo, int32_t code, int32_t& number) const {
  const TTarnexFieldDefs* visible = VisibleFieldDefs.get();
  const int32_t count = visible != nullptr ? visible->Count() : 0;
  // A missing visible list gives a count of 0, so every number raises here before visible is
  // dereferenced.
  if (fieldNo < 0 || fieldNo >= count) RaiseFieldNo(code, fieldNo, count);
  number = visible->Items(fieldNo)->FieldNo;
  return CheckedDefOf(*visible->Items(fieldNo), code);
}

const TTarnexFieldDef& TTarnexCursor::CheckedDefOf(const TTarnexFieldDef& visible, int32_t code) const {
  const int32_t number = visible.FieldNo;
  const int32_t fieldCount = FieldDefs != nullptr ? FieldDefs->Count() : 0;
  // A visible definition can name a number that FieldDefs does not have, so its FieldNo is checked
  // again against FieldDefs.
  if (number < 0 || number >= fieldCount) RaiseFieldNo(code, number, fieldCount);
  return *FieldDefs->Items(number);
}

void TTarnexCursor::RaiseFieldNo(int32_t code, int32_t fieldNo, int32_t count) {
  throw ETarnexException(code, TarnexConsts::SInvalidFieldNumber, {fieldNo, count});
}

// Linear search. Returns -1 when there is no visible list or the field is not visible.
int32_t TTarnexCursor::VisibleNumberOf(int32_t fieldDefsNo) const {
  if (VisibleFieldDefs == nullptr) return -1;
  for (int32_t i = 0; i < VisibleFieldDefs->Count(); ++i)
    if (VisibleFieldDefs->Items(i)->FieldNo == fieldDefsNo) return i;
  return -1;
}

bool TTarnexCursor::GetFieldData(int32_t fieldNo, void* destination, const uint8_t* recordBuffer) const {
  // One check: the number found in VisibleFieldDefs is already known to lie in FieldDefs.
  int32_t number;
  const TTarnexFieldDef& field = CheckedFieldDef(fieldNo, 10005, number);
  return GetFieldDataOf(field, number, destination, recordBuffer);
}

void TTarnexCursor::SetFieldData(int32_t fieldNo, const void* source, uint8_t* recordBuffer) {
  int32_t number;
  const TTarnexFieldDef& field = CheckedFieldDef(fieldNo, 10006, number);
  SetFieldDataOf(field, number, source, recordBuffer);
}

bool TTarnexCursor::GetVisibleFieldData(const TTarnexFieldDef& visible, void* destination,
                                        const uint8_t* recordBuffer) const {
  return GetFieldDataOf(CheckedDefOf(visible, 10005), visible.FieldNo, destination, recordBuffer);
}

void TTarnexCursor::SetVisibleFieldData(const TTarnexFieldDef& visible, const void* source, uint8_t* recordBuffer) {
  SetFieldDataOf(CheckedDefOf(visible, 10006), visible.FieldNo, source, recordBuffer);
}

void TTarnexCursor::GetFieldValue(TTarnexVariant& value, int32_t fieldNo, bool byReference, bool countInFieldDefs) {
  const int32_t number = CheckedFieldNo(fieldNo, countInFieldDefs, 10317, 10737);
  const TTarnexFieldDef& field = *FieldDefs->Items(number);
  if (RecordBuffer == nullptr || GetNullFlag(RecordBuffer, number)) {
    value.Clear(field.DataType);
    return;
  }
  if (IsBLOBDataType(field.DataType)) {
    value.Clear(field.DataType);
    // OpenBlob takes visible numbering, so a FieldDefs number must be visible, or 10317 is raised.
    const int32_t visible = countInFieldDefs ? VisibleNumberOf(number) : fieldNo;
    if (visible < 0)
      throw ETarnexException(10317, TarnexConsts::SInvalidFieldNumber,
                             {fieldNo, VisibleFieldDefs != nullptr ? VisibleFieldDefs->Count() : 0});
    try {
      TTarnexLocalBLOBStream* stream = OpenBlob(false, visible, 1);
      const int64_t size = stream->Size();
      if (size > 0) {
        // WideMemo ends with two zero bytes and Memo with one. The size check keeps n plus the
        // terminator within one memory block, which also keeps n in int32 range.
        const int32_t terminator = field.DataType == TTarnexDataType::WideMemo ? 2 : 1;
        if (size > TTarnexMemoryManager::MaxBlockSize - terminator) throw EOutOfMemory();
        const int32_t n = static_cast<int32_t>(size);
        value.Resize(n + terminator);
        stream->SetPosition(0);
        ReadExact(value.Data(), n, *stream, 10086);
        std::memset(static_cast<uint8_t*>(value.Data()) + n, 0, terminator);
      }
    } catch (...) {
      // The stream is closed on both the failure and the normal path.
      CloseBlob(visible);
      throw;
    }
    CloseBlob(visible);
    return;
  }
  const uint8_t* slot = RecordBuffer + field.MemoryOffset;
  int32_t size = field.MemoryDataSize;
  if (IsNarrowText(field.DataType)) {
    // The search stops one byte short of the slot, and one is added for the terminator. An 11-byte
    // slot holding "abc" gives size 4. Empty text (size 1) comes back cleared, like a null.
    size = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(slot), field.MemoryDataSize - 1)) + 1;
    if (size == 1) {
      value.Clear(field.DataType);
      return;
    }
  } else if (IsWideText(field.DataType)) {
    // A 20-byte slot allows at most 9 characters. "ab" gives (2 + 1) * 2 = 6, and empty text (size
    // 2) is cleared.
    size = (WideLength(slot, field.MemoryDataSize / 2 - 1) + 1) * 2;
    if (size == 2) {
      value.Clear(field.DataType);
      return;
    }
  }
  // The reference path writes no terminator, so the record's bytes are left as they are.
  if (byReference) {
    value.SetBuffer(slot, size, false, field.DataType);
    return;
  }
  value.SetBuffer(slot, size, true, field.DataType);
  // A text cut at the slot's end carries no terminator in the record; the copy gets one.
  if (IsNarrowText(field.DataType)) static_cast<uint8_t*>(value.Data())[size - 1] = 0;
  if (IsWideText(field.DataType)) {
    static_cast<uint8_t*>(value.Data())[size - 1] = 0;
    static_cast<uint8_t*>(value.Data())[size - 2] = 0;
  }
}

void TTarnexCursor::SetFieldValue(const TTarnexVariant& value, int32_t fieldNo, uint8_t* recordBuffer,
                                  bool countInFieldDefs) {
  // A null buffer means the cursor's own record buffer.
  if (recordBuffer == nullptr) recordBuffer = RecordBuffer;
  const int32_t number = CheckedFieldNo(fieldNo, countInFieldDefs, 10318, 10738);
  const TTarnexFieldDef& field = *FieldDefs->Items(number);
  if (IsBLOBDataType(field.DataType)) {
    // BLOB data goes through a stream opened on the cursor, not through a given buffer, so only
    // the cursor's own buffer is accepted.
    if (recordBuffer != RecordBuffer) throw ETarnexException(10739, TarnexConsts::SNotSupported);
    const int32_t visible = countInFieldDefs ? VisibleNumberOf(number) : fieldNo;
    if (visible < 0)
      throw ETarnexException(10318, TarnexConsts::SInvalidFieldNumber,
                             {fieldNo, VisibleFieldDefs != nullptr ? VisibleFieldDefs->Count() : 0});
    TTarnexVariant converted(field.DataType);
    if (!value.IsNull()) {
      converted.Assign(value, false);
      converted.ConvertTo(field.DataType);
    }
    try {
      TTarnexLocalBLOBStream* stream = OpenBlob(true, visible, 0);
      if (!converted.IsNull()) {
        const int32_t terminator = field.DataType == TTarnexDataType::WideMemo ? 2 : 1;
        // The terminator is not written to the stream. A converted value no larger than the
        // terminator writes nothing.
        const int32_t n = std::max(0, converted.Size() - terminator);
        if (n > 0) WriteExact(converted.Data(), n, *stream, 10097);
      }
    } catch (...) {
      CloseBlob(visible);
      throw;
    }
    CloseBlob(visible);
    return;
  }
  if (value.IsNull()) {
    SetNullFlag(recordBuffer, number, true);
    return;
  }
  const TTarnexVariant* source = &value;
  TTarnexVariant converted(field.DataType);
  // Conversion happens only when the types differ, and it may produce a null, which the next check
  // stores as a null flag.
  if (value.DataType() != field.DataType) {
    converted.Assign(value, false);
    converted.ConvertTo(field.DataType);
    source = &converted;
  }
  if (source->IsNull()) {
    SetNullFlag(recordBuffer, number, true);
    return;
  }
  if (IsNarrowText(field.DataType)) {
    std::string text(static_cast<const char*>(source->Data()),
                     strnlen(static_cast<const char*>(source->Data()), source->Size()));
    ::SetFieldData(number, *FieldDefs, text.c_str(), recordBuffer);
    return;
  }
  if (IsWideText(field.DataType)) {
    const int32_t length = WideLength(static_cast<const uint8_t*>(source->Data()), source->Size() / 2);
    // The copy ends at the first wide zero, and the u16string adds its own terminator. The address
    // of that pointer is what gets passed.
    std::u16string text(static_cast<size_t>(length), u'\0');
    std::memcpy(text.data(), source->Data(), static_cast<size_t>(length) * 2);
    const char16_t* address = text.c_str();
    ::SetFieldData(number, *FieldDefs, &address, recordBuffer);
    return;
  }
  SetNullFlag(recordBuffer, number, false);
  uint8_t* slot = recordBuffer + field.MemoryOffset;
  // A 4-byte source in an 8-byte slot copies 4 bytes and zeroes the other 4. A longer source is
  // cut to the slot's size.
  const int32_t n = std::min(source->Size(), field.MemoryDataSize);
  std::memcpy(slot, source->Data(), static_cast<size_t>(n));
  if (n < field.MemoryDataSize) std::memset(slot + n, 0, static_cast<size_t>(field.MemoryDataSize - n));
}

uint8_t* TTarnexCursor::AllocRecordBuffer() const {
  return static_cast<uint8_t*>(MemoryManager().GetMem(RecordBufferSize));
}

void TTarnexCursor::FreeRecordBuffer(uint8_t*& buffer) const { MemoryManager().FreeAndNillMem(buffer); }

uint8_t* TTarnexCursor::AllocPositionedRecord() const {
  return static_cast<uint8_t*>(MemoryManager().GetMem(PositionedRecordSize));
}

void TTarnexCursor::InitPositionedRecord(uint8_t* buffer) {
  // The whole positioned record is zeroed before InitRecordBuffer works on it.
  std::memset(buffer, 0, static_cast<size_t>(PositionedRecordSize));
  InitRecordBuffer(buffer, false);
}

uint8_t* TTarnexCursor::SavePosition() const {
  // An 8-byte block: byte 0 is Bof, byte 1 is Eof, and the six bytes from offset 2 go to
  // RecordID.WriteTo. RestorePosition reads the same layout, and FreePosition frees the block.
  auto* block = static_cast<uint8_t*>(MemoryManager().GetMem(8));
  block[0] = Bof ? 1 : 0;
  block[1] = Eof ? 1 : 0;
  RecordID.WriteTo(block + 2);
  return block;
}

void TTarnexCursor::RestorePosition(const uint8_t* position) {
  Bof = position[0] != 0;
  Eof = position[1] != 0;
  RecordID = TTarnexRecordID::ReadFrom(position + 2);
}

void TTarnexCursor::FreePosition(uint8_t*& position) const {
  // A null position is accepted and does nothing.
  if (position != nullptr) MemoryManager().FreeAndNillMem(position);
}

// -2 stands in for a missing session.
int32_t TTarnexCursor::SessionIDForPages() const { return Session != nullptr ? Session->SessionID : -2; }
