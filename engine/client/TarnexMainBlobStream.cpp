// The BLOB stream of a field of an engine data set, over the cursor's BLOB access.
#include "engine/client/TarnexMainBlobStream.h"

#include <algorithm>
#include <string>

#include "engine/access/TarnexCompression.h"
#include "engine/access/TarnexLocalEngine.h"
#include "engine/client/TarnexMainDataSet.h"
#include "engine/storage/TarnexBaseEngineRecords.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"

namespace {

// Only a TTarnexDataSet with an open cursor can back the stream; anything else raises 10113.
TTarnexDataSet& EngineDataSetOf(TField& field) {
  auto* dataSet = dynamic_cast<TTarnexDataSet*>(field.DataSet());
  if (dataSet == nullptr || dataSet->Cursor() == nullptr) throw ETarnexException(10113, TarnexConsts::SNilPointer);
  return *dataSet;
}

// soEnd and any other origin map to the engine's End.
TTarnexSeekOrigin EngineOrigin(TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: return TTarnexSeekOrigin::Beginning;
    case TSeekOrigin::soCurrent: return TTarnexSeekOrigin::Current;
    default: return TTarnexSeekOrigin::End;
  }
}

}  // namespace

// FieldNo_ turns the platform's 1-based field number into the cursor's 0-based visible number.
TTarnexBlobStream::TTarnexBlobStream(TField& field, TBlobStreamMode mode)
    : Field_(field), DataSet_(EngineDataSetOf(field)), FieldNo_(field.FieldNo() - 1) {
  if (mode != TBlobStreamMode::bmRead && DataSet_.ReadOnly()) throw ETarnexException(10106, TarnexConsts::SDataSetReadOnly);
  TTarnexLocalCursor& cursor = *DataSet_.Cursor();
  const uint8_t* record = DataSet_.GetActiveRecordBuffer();
  // Without an active record a reading stream stays empty, while a writing mode raises through
  // NotEditingError.
  if (record == nullptr) {
    if (mode == TBlobStreamMode::bmRead) return;  // no record: an empty value
    DataSet_.NotEditingError();
  }
  // This record is copied into the cursor's buffer before OpenBlob, the same buffer CloseBlob
  // later fills.
  DataSet_.LoadCursorBuffer(record);
  if (mode == TBlobStreamMode::bmRead) {
    // The value is read whole; the cursor's stream goes straight back.
    TTarnexLocalBLOBStream* stream = cursor.OpenBlob(false, FieldNo_, 1);
    std::string bytes;
    // A failure while reading leaves the copy empty rather than raising.
    try {
      bytes.resize(static_cast<size_t>(stream->Size()));
      if (!bytes.empty()) bytes.resize(static_cast<size_t>(stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()))));
    } catch (...) {
      bytes.clear();
    }
    // Dropping the cursor's owning entry lets the engine stream go; Stream_ stays null, so reads
    // use Content_ and the destructor stores nothing.
    auto& streams = *cursor.BlobStreams;
    streams.erase(std::remove_if(streams.begin(), streams.end(),
                                 [stream](const auto& owned) { return owned.get() == stream; }),
                  streams.end());
    if (!bytes.empty()) Content_.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    Content_.SetPosition(0);
    return;
  }
  Stream_ = cursor.OpenBlob(false, FieldNo_, mode == TBlobStreamMode::bmWrite ? 0 : 2);
  // Write mode truncates at the engine stream's position and counts as a change even when nothing
  // is written, so the emptied value is stored and announced.
  if (mode == TBlobStreamMode::bmWrite) {
    Stream_->SetSize(Stream_->Position());
    Modified_ = true;
  }
}

TTarnexBlobStream::~TTarnexBlobStream() {
  // Only writing streams store anything; a closed cursor or a missing record buffer ends the store
  // quietly.
  if (Stream_ == nullptr) return;
  try {
    TTarnexLocalCursor* cursor = DataSet_.Cursor();
    if (cursor == nullptr) return;
    cursor->CloseBlob(FieldNo_);  // the content goes into the cursor's record buffer
    uint8_t* record = DataSet_.GetActiveRecordBuffer();
    if (record == nullptr) return;
    const TTarnexFieldDef& visible = *cursor->VisibleFieldDefs->Items(FieldNo_);
    // A visible field's FieldNo gives its stored number; a negative one means both numberings
    // agree.
    const int32_t fieldNo = visible.FieldNo >= 0 ? visible.FieldNo : FieldNo_;
    const TTarnexFieldDef& stored = *cursor->FieldDefs->Items(fieldNo);
    // The stored field's bytes and null flag go from the cursor's buffer into the data set's
    // active buffer, the one the fields read.
    std::memcpy(record + stored.MemoryOffset, cursor->RecordBuffer + stored.MemoryOffset,
                static_cast<size_t>(stored.MemoryDataSize));
    SetNullFlag(record, fieldNo, GetNullFlag(cursor->RecordBuffer, fieldNo));
    if (Modified_) DataSet_.DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(&Field_));
  } catch (...) {
    // A destructor cannot raise: the error goes to the application's handler.
    ApplicationHandleException(&DataSet_, std::current_exception());
  }
}

// A writing stream reads, seeks and sizes through the engine stream; a reading one uses its
// in-memory copy.
int32_t TTarnexBlobStream::Read(void* buffer, int32_t count) {
  if (Stream_ != nullptr) return Stream_->Read(buffer, count);
  return Content_.Read(buffer, count);
}

int32_t TTarnexBlobStream::Write(const void* buffer, int32_t count) {
  // Reading streams can neither write nor resize: both raise EWriteError.
  if (Stream_ == nullptr) throw EWriteError();
  Modified_ = true;
  return Stream_->Write(buffer, count);
}

int64_t TTarnexBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (Stream_ != nullptr) return Stream_->Seek(offset, EngineOrigin(origin));
  return Content_.Seek(offset, origin);
}

void TTarnexBlobStream::SetSize(int64_t newSize) {
  if (Stream_ == nullptr) throw EWriteError();
  Modified_ = true;
  Stream_->SetSize(newSize);
}

int64_t TTarnexBlobStream::Size() {
  if (Stream_ != nullptr) return Stream_->Size();
  return Content_.Size();
}
