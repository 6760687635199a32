// RepairTable of the local cursor for tables that are neither in-memory nor temporary: every
// readable record is copied into a new table, which then takes the old table's place.
#include <map>
#include <string>

#include "engine/access/TarnexLocalEngine.h"
#include "engine/access/TarnexVariant.h"
#include "engine/storage/TarnexBaseSession.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/rtl/Names.h"

namespace {

const char* const LineBreak = "\r\n";

}  // namespace

// The steps, in order:
//   1. the table reopened and its definitions copied (a failure closes it: false);
//   2. a new table under a free name "<table>_REPAIRED_<n>" with those definitions;
//   3. every record that can be read copied into it (copyRecord: field by field, an unreadable
//      large object left empty, the largest autoincrement value of each field noted), forward
//      from the first record, and when that walk breaks off, backward from the last record
//      until the records already copied are reached;
//   4. the autoincrement values carried over;
//   5. the old table deleted and the new one renamed to the old name.
bool TTarnexLocalCursor::RepairOtherTable(std::string& errorLog, TTarnexBaseSession* session) {
  if (!Exclusive) throw ETarnexException(11165, TarnexConsts::STableNotExclusive, {TableName});
  if (session == nullptr) session = Session;
  const std::string name = TableName;
  TTarnexFieldDefs fields;
  TTarnexIndexDefs indexes;
  TTarnexConstraintDefs constraints;
  // 1.
  try {
    CloseTable();
    OpenTable(nullptr, nullptr, nullptr);
    RefreshFieldDefs();
    fields.Assign(*FieldDefs);
    indexes.Assign(*IndexDefs);
    constraints.Assign(*ConstraintDefs);
  } catch (...) {
    CloseTable();
    return false;
  }

  // 2.
  const std::string newName = RandomName(
      name + "_REPAIRED_", [&](const std::string& n) { return session != nullptr && session->TableExists(n); });

  TTarnexLocalCursor target(Session);
  target.TableName = newName;
  target.InMemory = InMemory;
  target.Temporary = Temporary;
  target.Exclusive = true;
  target.AllocBy = AllocBy;
  try {
    target.CreateTable(&fields, &indexes, &constraints);
    target.OpenTable(nullptr, nullptr, nullptr);
  } catch (...) {
    errorLog += "Error - repair table failed. Cannot create new table: " + newName + LineBreak;
    CloseTable();
    return false;
  }

  // 3.
  std::map<int32_t, int64_t> largestAutoinc;  // field number -> largest value met
  auto copyRecord = [&]() {
    target.InitRecordBuffer(target.RecordBuffer, false);
    for (int32_t i = 0; i < FieldDefs->Count(); ++i) {
      const TTarnexFieldDef& field = *FieldDefs->Items(i);
      TTarnexVariant value(field.DataType);
      try {
        GetFieldValue(value, i, false, true);
      } catch (...) {
        if (!IsBLOBDataType(field.DataType)) throw;
        value.Clear(field.DataType);  // an unreadable large object becomes empty
      }
      target.SetFieldValue(value, i, nullptr, true);
      if (IsAutoIncFieldType(field.FieldType) && !field.AutoincCycled && !value.IsNull()) {
        const int64_t n = value.AsLargeInt();
        auto it = largestAutoinc.find(i);
        if (it == largestAutoinc.end() || n > it->second) largestAutoinc[i] = n;
      }
    }
    target.PostRecord(true);
    if (target.Status != 0)
      errorLog += "Error during table repairing. Cannot insert recird, table:" + name + LineBreak + target.StatusText +
                  LineBreak;
  };

  bool forwardFailed = false;
  bool copiedAny = false;
  TTarnexRecordID stoppedAt;
  SetBOF();
  while (true) {
    TNavigationResult result;
    try {
      result = GetRecord(TNavigationDirection::Next);
      if (result == TNavigationResult::NoRecord)
        throw ETarnexException(11167, TarnexConsts::SRepairCannotGetRecord + name,
                               {RecordID.PageNo, static_cast<int>(RecordID.PageItemNo)});
    } catch (const std::exception& e) {
      errorLog += "Error during table repairing. Cannot get records from first, table: " + name + LineBreak + e.what() +
                  LineBreak;
      forwardFailed = true;
      break;
    }
    if (result != TNavigationResult::Found) break;
    copyRecord();
    copiedAny = true;
    stoppedAt = RecordID;
  }
  if (forwardFailed) {
    SetEOF();
    while (true) {
      const TNavigationResult result = GetRecord(TNavigationDirection::Prior);
      if (result == TNavigationResult::NoRecord)
        throw ETarnexException(11168, TarnexConsts::SRepairCannotGetRecord + name,
                               {RecordID.PageNo, static_cast<int>(RecordID.PageItemNo)});
      if (result != TNavigationResult::Found || (copiedAny && RecordID == stoppedAt)) break;
      copyRecord();
    }
  }
  // 4.
  for (const auto& [fieldNo, value] : largestAutoinc) target.SetLastAutoinc(fieldNo, value);

  // 5.
  target.CloseTable();
  CloseTable();
  DeleteTable(false);
  target.RenameTable(name);
  return true;
}
