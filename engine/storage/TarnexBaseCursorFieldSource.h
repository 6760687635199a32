// The side of an engine cursor that expressions read: its fields and its current record, as a
// field source for filters, locates and key conditions bound to the cursor.
#pragma once

#include <cstdint>

#include "engine/sql/TarnexExpressions.h"

class TTarnexCursor;  // TarnexBaseCursor.h

// The field source of an engine cursor: its FieldDefs and VisibleFieldDefs (an empty list while
// the cursor has none), its RecordBuffer, and BLOB values read whole through the cursor's
// GetFieldValue. A BLOB of another record buffer (a work buffer the search planner binds) is
// read with that buffer standing in for RecordBuffer for the length of the read.
class TTarnexCursorFieldSource : public TTarnexExprFieldSource {
public:
  explicit TTarnexCursorFieldSource(TTarnexCursor* cursor) : Cursor_(cursor) {}

  const TTarnexFieldDefs& FieldDefs() const override;
  const TTarnexFieldDefs& VisibleFieldDefs() const override;
  const uint8_t* CurrentRecordBuffer() const override;
  void GetBlobValue(TTarnexVariant& value, int32_t fieldNo, const uint8_t* recordBuffer) override;

  TTarnexCursor* Cursor() const { return Cursor_; }

private:
  TTarnexCursor* Cursor_;  // not owned
};
