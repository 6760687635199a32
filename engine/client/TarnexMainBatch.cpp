// The small classes of the client unit: the BLOB stream of a field, the batch-move component
// (settings only) and the record copy behind ImportTable and RestructureTable.
#include "engine/client/TarnexMain.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/access/TarnexCompression.h"
#include "engine/access/TarnexLocalEngine.h"
#include "engine/storage/TarnexBaseEngineRecords.h"
#include "engine/storage/TarnexExcept.h"
#include "platform/rtl/SysUtils.h"

// ---------------------------------------------------------------------------------------------
// TTarnexBlobStream

namespace {

TTarnexDataSet& EngineDataSetOf(TField& field) {
  auto* dataSet = dynamic_cast<TTarnexDataSet*>(field.DataSet());
  if (dataSet == nullptr || dataSet->Cursor() == nullptr) throw ETarnexException(10113, "Nil pointer occured");
  return *dataSet;
}

TTarnexSeekOrigin EngineOrigin(TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: return TTarnexSeekOrigin::Beginning;
    case TSeekOrigin::soCurrent: return TTarnexSeekOrigin::Current;
    default: return TTarnexSeekOrigin::End;
  }
}

}  // namespace

TTarnexBlobStream::TTarnexBlobStream(TField& field, TBlobStreamMode mode)
    : Field_(field), DataSet_(EngineDataSetOf(field)), FieldNo_(field.FieldNo() - 1) {
  if (mode != TBlobStreamMode::bmRead && DataSet_.ReadOnly()) throw ETarnexException(10106, "Dataset is in read only mode");
  TTarnexLocalCursor& cursor = *DataSet_.Cursor();
  const uint8_t* record = DataSet_.GetActiveRecordBuffer();
  if (record == nullptr) {
    if (mode == TBlobStreamMode::bmRead) return;  // no record: an empty value
    DataSet_.NotEditingError();
  }
  DataSet_.LoadCursorBuffer(record);
  if (mode == TBlobStreamMode::bmRead) {
    // The value is read whole; the cursor's stream goes straight back.
    TTarnexLocalBLOBStream* stream = cursor.OpenBlob(false, FieldNo_, 1);
    std::string bytes;
    try {
      bytes.resize(static_cast<size_t>(stream->Size()));
      if (!bytes.empty()) bytes.resize(static_cast<size_t>(stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()))));
    } catch (...) {
      bytes.clear();
    }
    auto& streams = *cursor.BlobStreams;
    streams.erase(std::remove_if(streams.begin(), streams.end(),
                                 [stream](const auto& owned) { return owned.get() == stream; }),
                  streams.end());
    if (!bytes.empty()) Content_.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    Content_.SetPosition(0);
    return;
  }
  Stream_ = cursor.OpenBlob(false, FieldNo_, mode == TBlobStreamMode::bmWrite ? 0 : 2);
  if (mode == TBlobStreamMode::bmWrite) {
    Stream_->SetSize(Stream_->Position());
    Modified_ = true;
  }
}

TTarnexBlobStream::~TTarnexBlobStream() {
  if (Stream_ == nullptr) return;
  try {
    TTarnexLocalCursor* cursor = DataSet_.Cursor();
    if (cursor == nullptr) return;
    cursor->CloseBlob(FieldNo_);  // the content goes into the cursor's record buffer
    uint8_t* record = DataSet_.GetActiveRecordBuffer();
    if (record == nullptr) return;
    const TTarnexFieldDef& visible = *cursor->VisibleFieldDefs->Items(FieldNo_);
    const int32_t fieldNo = visible.FieldNo >= 0 ? visible.FieldNo : FieldNo_;
    const TTarnexFieldDef& stored = *cursor->FieldDefs->Items(fieldNo);
    std::memcpy(record + stored.MemoryOffset, cursor->RecordBuffer + stored.MemoryOffset,
                static_cast<size_t>(stored.MemoryDataSize));
    SetNullFlag(record, fieldNo, GetNullFlag(cursor->RecordBuffer, fieldNo));
    if (Modified_) DataSet_.DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(&Field_));
  } catch (...) {
    // A destructor cannot raise: the error goes to the application's handler.
    ApplicationHandleException(&DataSet_, std::current_exception());
  }
}

int32_t TTarnexBlobStream::Read(void* buffer, int32_t count) {
  if (Stream_ != nullptr) return Stream_->Read(buffer, count);
  return Content_.Read(buffer, count);
}

int32_t TTarnexBlobStream::Write(const void* buffer, int32_t count) {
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

// ---------------------------------------------------------------------------------------------
// TTarnexBatchMove

namespace {

std::mutex& BatchMovesLock() {
  static std::mutex* const lock = new std::mutex();  // lives for the process
  return *lock;
}
std::vector<TTarnexBatchMove*>& BatchMoves() {
  static auto* const moves = new std::vector<TTarnexBatchMove*>();  // not owned entries
  return *moves;
}

}  // namespace

TTarnexBatchMove::TTarnexBatchMove(TComponent* owner) : TComponent(owner) {
  std::lock_guard<std::mutex> guard(BatchMovesLock());
  BatchMoves().push_back(this);
}

TTarnexBatchMove::~TTarnexBatchMove() {
  std::lock_guard<std::mutex> guard(BatchMovesLock());
  auto& moves = BatchMoves();
  moves.erase(std::remove(moves.begin(), moves.end(), this), moves.end());
}

void TTarnexBatchMove::Forget(TDataSet* dataSet) {
  std::lock_guard<std::mutex> guard(BatchMovesLock());
  for (TTarnexBatchMove* move : BatchMoves()) {
    if (move->Source_ == dataSet) move->Source_ = nullptr;
    if (move->Destination_ == dataSet) move->Destination_ = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Batch copy

namespace {

std::string Why(const std::exception& e) { return e.what(); }

void CopyField(TField& from, TField& to) {
  if (from.DataType() == TFieldType::ftLargeint) {
    to.SetAsLargeInt(from.AsLargeInt());
  } else if (from.DataType() == TFieldType::ftBytes || from.DataType() == TFieldType::ftVarBytes || from.IsBlob()) {
    to.SetAsString(from.AsString());
  } else {
    to.SetAsVariant(from.AsVariant());
  }
}

}  // namespace

void TarnexBatchCopy(TDataSet& source, TTarnexTable& destination, bool callerIsSource, std::string& errorLog,
                     TTarnexTableOperation operation) {
  errorLog.clear();
  TTarnexTable* caller = callerIsSource ? dynamic_cast<TTarnexTable*>(&source) : &destination;
  const auto aborted = [&](double percent) {
    bool abort = false;
    if (caller != nullptr && caller->OnProgress) caller->OnProgress(*caller, percent, operation, abort);
    return abort;
  };
  source.CheckBrowseMode();
  const int32_t count = source.RecordCount();
  if (aborted(0)) {
    errorLog = "Operation aborted";
    return;
  }
  const TBookmark position = source.GetBookmark();
  try {
    source.First();
  } catch (const std::exception&) {
    errorLog += "Cannot retrieve first record";
    return;
  }

  // The source fields that the destination has, and their counterparts.
  std::vector<std::pair<TField*, TField*>> pairs;
  for (int32_t i = 0; i < source.FieldCount(); ++i) {
    TField& from = source.Fields()[i];
    if (from.FieldKind() != TFieldKind::fkData) continue;
    if (destination.FieldDefs().IndexOf(from.FieldName()) < 0) continue;
    if (TField* to = destination.FindField(from.FieldName())) pairs.emplace_back(&from, to);
  }
  // Highest (lowest for a negative step) autoincrement values met, for a repair.
  struct TAutoinc {
    int32_t FieldNo;  // in the destination cursor's fields
    bool Descending;
    int64_t Value;
    bool Seen = false;
  };
  std::vector<std::pair<size_t, TAutoinc>> autoincs;
  if (operation == TTarnexTableOperation::tbopRepair && destination.Cursor() != nullptr) {
    const TTarnexFieldDefs& defs = *destination.Cursor()->FieldDefs;
    for (size_t p = 0; p < pairs.size(); ++p) {
      const int32_t no = defs.IndexOfName(pairs[p].second->FieldName());
      if (no >= 0 && IsAutoIncFieldType(defs.Items(no)->FieldType))
        autoincs.push_back({p, {no, defs.Items(no)->AutoincIncrement < 0, 0}});
    }
  }

  int32_t reported = 0;
  int32_t copied = 0;
  for (int32_t recordNo = 1; !source.Eof(); ++recordNo) {
    bool posted = false;
    try {
      destination.Append();
      for (auto& [from, to] : pairs) {
        try {
          if (from->IsNull()) continue;
          CopyField(*from, *to);
        } catch (const std::exception& e) {
          errorLog += Format("Error copying table. Record #%d, field '%s' was copied with Null value due to error: %s\r\n",
                             {recordNo, from->FieldName(), Why(e)});
          try {
            to->Clear();
          } catch (...) {
          }
        }
      }
      for (auto& [pairNo, autoinc] : autoincs) {
        TField* from = pairs[pairNo].first;
        if (from->IsNull()) continue;
        const int64_t value = from->AsLargeInt();
        if (!autoinc.Seen || (autoinc.Descending ? value < autoinc.Value : value > autoinc.Value)) autoinc.Value = value;
        autoinc.Seen = true;
      }
      destination.Post();
      posted = true;
      ++copied;
    } catch (const std::exception& e) {
      errorLog += Format("Error copying table. Record #%d was not imported due to error: %s\r\n", {recordNo, Why(e)});
    }
    if (!posted) {
      try {
        destination.Cancel();
      } catch (...) {
      }
    }
    try {
      source.Next();
    } catch (const std::exception&) {
      errorLog += "\r\n" + Format("Cannot retieve record #%d, operation aborted. %d records were successfully copied\r\n",
                                  {recordNo + 1, copied});
      break;
    }
    if (count > 0) {
      const double percent = recordNo * 100.0 / count;
      if (static_cast<int32_t>(percent) > reported) {
        reported = static_cast<int32_t>(percent);
        if (aborted(percent)) {
          errorLog += "\r\nOperation aborted";
          break;
        }
      }
    }
  }
  for (auto& [pairNo, autoinc] : autoincs)
    if (autoinc.Seen) destination.Cursor()->SetLastAutoinc(autoinc.FieldNo, autoinc.Value);
  if (!position.empty()) {
    try {
      source.GotoBookmark(position);
    } catch (...) {
      // the remembered record may be gone
    }
  }
  aborted(100);
}
