// The record sets of filtered cursors. TTarnexRecordSetKeeper holds the rules one table keeps
// for them: a cursor's set is built once by a collecting Search and kept current by the cursor's
// own inserts, updates and deletes; any change empties the active sets of the table's other
// cursors, which are built again when next read.
#pragma once

#include <cstdint>

#include "engine/storage/TarnexBaseEngine.h"

class TTarnexRecordSetKeeper {
public:
  // A view on table (not owned); it reaches the table's record reading and index choice as a friend.
  explicit TTarnexRecordSetKeeper(TTarnexTableData& table) : Table_(table) {}

  // Fills the cursor's record set (Search); it becomes Active. The cursor keeps its position.
  void Build(TTarnexCursor* cursor);
  // Whether the record in buffer (the cursor's record buffer, or a stored image of RecordSize
  // bytes) is in the cursor's view: its range, filter expressions and filter callback. The
  // callback always reads a whole cursor record buffer: a stored image is copied into one whose
  // trailer names id (a null ID when id is nil).
  bool Passes(TTarnexCursor* cursor, const uint8_t* buffer, const TTarnexRecordID* id = nullptr);

  // Upkeep after the cursor inserted, updated or deleted a record (a nil cursor: nothing). The
  // cursor's active set takes the change: a record that leaves the view moves the cursor to its
  // neighbour in the view.
  void Inserted(TTarnexCursor* cursor);
  void Updated(TTarnexCursor* cursor, bool orderKeyChanged);
  void Deleted(TTarnexCursor* cursor, const TTarnexRecordID& id);
  // Empties the active record sets of every cursor but `cursor` (the table changed under them).
  void InvalidateOthers(const TTarnexCursor* cursor);

private:
  // Inserts id (stored image buffer) into the cursor's active set at its place in the cursor's order.
  void PlaceInSet(TTarnexCursor* cursor, const TTarnexRecordID& id, const uint8_t* buffer);
  // Moves the cursor from id, which is not in its view, to the next record of the view in its
  // order, else the last one (BOF in an empty view), reading it into its buffer.
  void MoveToNeighbour(TTarnexCursor* cursor, const TTarnexRecordID& id, const uint8_t* buffer);
  // Makes id the cursor's record (flags cleared) and reads it into the cursor's buffer.
  void PlaceCursorOn(TTarnexCursor* cursor, const TTarnexRecordID& id);

  TTarnexTableData& Table_;  // not owned: the table whose cursors' sets are kept
};
