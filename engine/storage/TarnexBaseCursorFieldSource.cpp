// The cursor's fields and record buffer as a field source of expressions.
#include "engine/storage/TarnexBaseCursorFieldSource.h"

#include "engine/storage/TarnexBaseCursor.h"

namespace {

const TTarnexFieldDefs& NoFields() {
  static const TTarnexFieldDefs none;
  return none;
}

}  // namespace

const TTarnexFieldDefs& TTarnexCursorFieldSource::FieldDefs() const {
  return Cursor_ != nullptr && Cursor_->FieldDefs ? *Cursor_->FieldDefs : NoFields();
}

const TTarnexFieldDefs& TTarnexCursorFieldSource::VisibleFieldDefs() const {
  return Cursor_ != nullptr && Cursor_->VisibleFieldDefs ? *Cursor_->VisibleFieldDefs : FieldDefs();
}

const uint8_t* TTarnexCursorFieldSource::CurrentRecordBuffer() const {
  return Cursor_ != nullptr ? Cursor_->RecordBuffer : nullptr;
}

void TTarnexCursorFieldSource::GetBlobValue(TTarnexVariant& value, int32_t fieldNo, const uint8_t* recordBuffer) {
  uint8_t* own = Cursor_->RecordBuffer;
  if (recordBuffer == own) {
    Cursor_->GetFieldValue(value, fieldNo, false, true);
    return;
  }
  // The cursor reads BLOBs of its RecordBuffer: the other buffer stands in for the read.
  struct TRestore {
    TTarnexCursor* Cursor;
    uint8_t* Buffer;
    ~TRestore() { Cursor->RecordBuffer = Buffer; }
  } restore{Cursor_, own};
  Cursor_->RecordBuffer = const_cast<uint8_t*>(recordBuffer);
  Cursor_->GetFieldValue(value, fieldNo, false, true);
}
