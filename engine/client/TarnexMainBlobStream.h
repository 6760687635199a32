// The stream over one BLOB field of the current record of an engine data set: what a data set's
// CreateBlobStream hands out. It reads and writes through the cursor's BLOB access.
#pragma once

#include <cstdint>

#include "platform/db/Classes.h"
#include "platform/db/DB.h"

class TField;
class TTarnexDataSet;
class TTarnexLocalBLOBStream;

// A stream over one BLOB field of the current record of a TTarnexDataSet. Reading streams read
// the value as it is; a writing stream ("write" mode truncates at the current position) stores
// its content into the record when it is destroyed and then reports the field change.
class TTarnexBlobStream : public TStream {
public:
  // field: a BLOB field of a TTarnexDataSet (not owned). Writing on a read-only data set raises
  // 10106 "Dataset is in read only mode".
  TTarnexBlobStream(TField& field, TBlobStreamMode mode);
  ~TTarnexBlobStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t Size() override;

private:
  TField& Field_;                  // not owned
  TTarnexDataSet& DataSet_;        // not owned: the field's data set
  int32_t FieldNo_;                // the field's visible number in the cursor (0-based)
  TTarnexLocalBLOBStream* Stream_ = nullptr;  // not owned (the cursor's): a writing stream
  TMemoryStream Content_;          // a reading stream's copy of the value
  bool Modified_ = false;          // written to or resized: stored into the record at the end
};
