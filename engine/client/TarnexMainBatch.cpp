// The batch-move component (settings only) and the record copy behind ImportTable and
// RestructureTable.
#include "engine/client/TarnexMainBatch.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/access/TarnexCompression.h"
#include "engine/access/TarnexLocalEngine.h"
#include "engine/storage/TarnexBaseEngineRecords.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/rtl/SysUtils.h"

// ---------------------------------------------------------------------------------------------
// TTarnexBatchMove

namespace {

// Allocated once and never freed, so a batch move destroyed during static teardown at process exit
// still finds a live mutex; every registry access below locks it.
std::mutex& BatchMovesLock() {
  static std::mutex* const lock = new std::mutex();  // lives for the process
  return *lock;
}
// Every live batch move, added by the constructor and removed by the destructor so Forget can
// reach them all; the vector deletes nothing.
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

// Called from the data set destructor: every registered move naming the dying data set as Source
// or Destination gets null there; the lock keeps the list still during the scan.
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

// Large integers go through the 64-bit accessors, bytes, var-bytes and BLOBs through their string
// form, every other type through a variant.
void CopyField(TField& from, TField& to) {
  if (from.DataType() == TFieldType::ftLargeint) {
    to.SetAsLargeInt(from.AsLargeInt());
  } else if (from.DataType() == TFieldType::ftBytes || from.DataType() == TFieldType::ftVarBytes || from.IsBlob()) {
    to.SetAsString(from.AsString());
  } else {
    to.SetAsVariant(from.AsVariant());
  }
}

// The source's data fields that the destination has, each with its counterpart.
using TFieldPairs = std::vector<std::pair<TField*, TField*>>;
// Calculated and lookup fields are skipped; a name must be both among the destination's
// definitions and an existing field. Example: source A (data), B (calculated), C (data, unknown to
// the destination) gives the single pair A to A.
TFieldPairs MatchFields(TDataSet& source, TTarnexTable& destination) {
  TFieldPairs pairs;
  for (int32_t i = 0; i < source.FieldCount(); ++i) {
    TField& from = source.Fields()[i];
    if (from.FieldKind() != TFieldKind::fkData) continue;
    if (destination.FieldDefs().IndexOf(from.FieldName()) < 0) continue;
    if (TField* to = destination.FindField(from.FieldName())) pairs.emplace_back(&from, to);
  }
  return pairs;
}

// Highest (lowest for a negative step) autoincrement value met in one field, for a repair.
struct TAutoinc {
  // The number in the cursor's full FieldDefs, not the visible ones, later passed to
  // SetLastAutoinc; Value means nothing until Seen is set.
  int32_t FieldNo;  // in the destination cursor's fields
  bool Descending;
  int64_t Value;
  bool Seen = false;
};
// The autoincrement fields among pairs (by pair number) whose values a repair carries over.
std::vector<std::pair<size_t, TAutoinc>> AutoincFields(TTarnexTable& destination, const TFieldPairs& pairs,
                                                       TTarnexTableOperation operation) {
  std::vector<std::pair<size_t, TAutoinc>> autoincs;
  // Only a repair with an open destination cursor carries values over; otherwise the list is empty
  // and the noting and final SetLastAutoinc loops do nothing.
  if (operation == TTarnexTableOperation::tbopRepair && destination.Cursor() != nullptr) {
    const TTarnexFieldDefs& defs = *destination.Cursor()->FieldDefs;
    for (size_t p = 0; p < pairs.size(); ++p) {
      const int32_t no = defs.IndexOfName(pairs[p].second->FieldName());
      if (no >= 0 && IsAutoIncFieldType(defs.Items(no)->FieldType))
        autoincs.push_back({p, {no, defs.Items(no)->AutoincIncrement < 0, 0}});
    }
  }
  return autoincs;
}

// The fields of one record into the appended destination record; a field that fails is left
// null and logged.
void CopyFields(const TFieldPairs& pairs, int32_t recordNo, TTarnexTableOperation operation, std::string& errorLog) {
  for (auto& [from, to] : pairs) {
    try {
      // A null source value is not copied, so the appended record keeps what Append gave the
      // field; only a restructure clears a non-null default back to null.
      if (from->IsNull()) {
        // A restructure keeps a null a null where the new record took the field's default.
        if (operation == TTarnexTableOperation::tbopRestructure && !to->IsNull()) to->Clear();
        continue;
      }
      CopyField(*from, *to);
    } catch (const std::exception& e) {
      // Only this field is cleared and the record is still posted; a failing Clear is swallowed so
      // the remaining fields still copy.
      errorLog += Format("Error copying table. Record #%d, field '%s' was copied with Null value due to error: %s\r\n",
                         {recordNo, from->FieldName(), Why(e)});
      try {
        to->Clear();
      } catch (...) {
      }
    }
  }
}

// The autoincrement values of the current source record noted.
void NoteAutoincs(const TFieldPairs& pairs, std::vector<std::pair<size_t, TAutoinc>>& autoincs) {
  for (auto& [pairNo, autoinc] : autoincs) {
    TField* from = pairs[pairNo].first;
    if (from->IsNull()) continue;
    const int64_t value = from->AsLargeInt();
    // The first value is taken whatever it is, later ones only when beyond it. Example: step +1
    // with 5, 9, 3 keeps 9; step -1 with -2, -7, -4 keeps -7.
    if (!autoinc.Seen || (autoinc.Descending ? value < autoinc.Value : value > autoinc.Value)) autoinc.Value = value;
    autoinc.Seen = true;
  }
}

}  // namespace

void TarnexBatchCopy(TDataSet& source, TTarnexTable& destination, bool callerIsSource, std::string& errorLog,
                     TTarnexTableOperation operation) {
  errorLog.clear();
  // With callerIsSource set and a source that is no TTarnexTable, the cast gives null: nothing is
  // reported and aborted never stops the copy.
  TTarnexTable* caller = callerIsSource ? dynamic_cast<TTarnexTable*>(&source) : &destination;
  const auto aborted = [&](double percent) {
    bool abort = false;
    if (caller != nullptr && caller->OnProgress) caller->OnProgress(*caller, percent, operation, abort);
    return abort;
  };
  source.CheckBrowseMode();
  const int32_t count = source.RecordCount();
  // A handler can stop the copy before anything is touched; the log is then set to the aborted
  // message, not appended to.
  if (aborted(0)) {
    errorLog = TarnexConsts::SOperationAborted;
    return;
  }
  const TBookmark position = source.GetBookmark();
  try {
    source.First();
  } catch (const std::exception&) {
    errorLog += "Cannot retrieve first record";
    return;
  }

  const TFieldPairs pairs = MatchFields(source, destination);
  std::vector<std::pair<size_t, TAutoinc>> autoincs = AutoincFields(destination, pairs, operation);

  // The last whole percent reported, so the handler is called at most once per whole percent,
  // besides the 0 and 100 reports.
  int32_t reported = 0;
  int32_t copied = 0;
  // recordNo counts every source record tried, copied or not, and numbers the log lines; copied
  // counts posted ones only.
  for (int32_t recordNo = 1; !source.Eof(); ++recordNo) {
    bool posted = false;
    try {
      destination.Append();
      CopyFields(pairs, recordNo, operation, errorLog);
      NoteAutoincs(pairs, autoincs);
      destination.Post();
      posted = true;
      ++copied;
    } catch (const std::exception& e) {
      errorLog += Format("Error copying table. Record #%d was not imported due to error: %s\r\n", {recordNo, Why(e)});
    }
    // An appended record that was not posted is cancelled; a failing Cancel is ignored and the
    // loop goes on.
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
    // Skipped when the count is zero or unknown, which also avoids dividing by zero. Example: 400
    // records report at records 4, 8, 12 and so on; 50 records report at every record, 2 percent
    // apart.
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
  // Runs after all records, and only for fields that met a non-null value.
  for (auto& [pairNo, autoinc] : autoincs)
    if (autoinc.Seen) destination.Cursor()->SetLastAutoinc(autoinc.FieldNo, autoinc.Value);
  if (!position.empty()) {
    try {
      source.GotoBookmark(position);
    } catch (...) {
      // the remembered record may be gone
    }
  }
  // The closing report also follows an abort; its answer is ignored.
  aborted(100);
}
