// The batch-move component (its settings only) and the batch copy: the record-by-record copy
// between data sets behind a table component's ImportTable and RestructureTable, with its error
// log, progress reports and abort.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/client/TarnexMainTable.h"
#include "platform/db/Classes.h"

class TDataSet;
class TTarnexDataSet;

enum class TTarnexBatchMode : uint8_t { batAppend, batUpdate, batAppendUpdate, batCopy, batDelete };

// The settings of a batch move (this build runs none). Source and Destination are cleared when
// those components are destroyed.
class TTarnexBatchMove : public TComponent {
public:
  explicit TTarnexBatchMove(TComponent* owner = nullptr);
  ~TTarnexBatchMove() override;

  // The settings of the move, kept for whoever runs one.
  bool AbortOnKeyViol = true;
  bool AbortOnProblem = true;
  std::string ChangedTableName;
  std::string KeyViolTableName;
  std::vector<std::string> Mappings;
  TTarnexBatchMode Mode = TTarnexBatchMode::batAppend;
  TTarnexTableProgress OnProgress;
  std::string ProblemTableName;
  int64_t RecordCount = 0;

  TTarnexTable* Destination() const { return Destination_; }
  void SetDestination(TTarnexTable* value) { Destination_ = value; }
  TTarnexDataSet* Source() const { return Source_; }
  void SetSource(TTarnexDataSet* value) { Source_ = value; }
  // A data set being destroyed leaves every batch move that names it.
  static void Forget(TDataSet* dataSet);

private:
  TTarnexTable* Destination_ = nullptr;  // not owned
  TTarnexDataSet* Source_ = nullptr;     // not owned
};

// Copies every record of source into destination (open), field by field by name. callerIsSource:
// whose OnProgress reports (source when true: it must then be a TTarnexTable). errorLog: cleared,
// then one line per problem; "Operation aborted" when a progress handler aborts. operation: the
// operation reported (tbopImport, tbopRestructure, tbopRepair ...).
void TarnexBatchCopy(TDataSet& source, TTarnexTable& destination, bool callerIsSource, std::string& errorLog,
                     TTarnexTableOperation operation);
