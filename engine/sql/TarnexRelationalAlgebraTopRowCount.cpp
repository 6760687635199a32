// The top-row-count operator.
#include "engine/sql/TarnexRelationalAlgebraTopRowCount.h"

TTarnexAOSQLTopRowCount::TTarnexAOSQLTopRowCount(std::unique_ptr<TTarnexAO> input) {
  LeftInput_ = std::move(input);
  SessionName_ = LeftInput_->SessionName();
  Columns.reserve(LeftInput_->Columns.size());
  for (int32_t i = 0; i < LeftInput_->ColumnCount(); ++i) {
    TTarnexFieldLink link = LeftInput_->Columns[static_cast<size_t>(i)].CopyWithoutExpression();
    link.SourceName = link.Name;
    link.DisplayName.clear();
    link.SourceOperator = LeftInput_.get();
    link.SourceDataSet = nullptr;
    link.SourceColumnNo = i;
    link.Hidden = true;
    Columns.push_back(std::move(link));
  }
}

void TTarnexAOSQLTopRowCount::First() { LeftInput_->GoFirst(); }
void TTarnexAOSQLTopRowCount::Next() { LeftInput_->GoNext(); }
bool TTarnexAOSQLTopRowCount::Eof() { return LeftInput_->IsEof(); }
int64_t TTarnexAOSQLTopRowCount::RecordCount() { return LeftInput_->GetRecordCount(); }
