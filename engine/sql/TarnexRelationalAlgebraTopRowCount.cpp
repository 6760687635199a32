// The top-row-count operator.
#include "engine/sql/TarnexRelationalAlgebraTopRowCount.h"

// Owns the input. These methods only forward navigation, so rows, order and count are the input's.
TTarnexAOSQLTopRowCount::TTarnexAOSQLTopRowCount(std::unique_ptr<TTarnexAO> input) {
  TakeInput(std::move(input));
}

void TTarnexAOSQLTopRowCount::First() { LeftInput_->GoFirst(); }
void TTarnexAOSQLTopRowCount::Next() { LeftInput_->GoNext(); }
bool TTarnexAOSQLTopRowCount::Eof() { return LeftInput_->IsEof(); }
int64_t TTarnexAOSQLTopRowCount::RecordCount() { return LeftInput_->GetRecordCount(); }
