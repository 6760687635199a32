// A tiny relational operator for expression tests: named columns of a table (or the columns of
// two inputs for a join), rows of text values converted to the column types, a current row.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/TarnexExpressions.h"
#include "engine/sql/TarnexExpressionsOperator.h"
#include "platform/rtl/Collation.h"

class TTestOperator : public TTarnexExprOperatorSource {
public:
  struct TColumn {
    std::string Table;  // qualifier
    std::string Name;
    TTarnexFieldType Type;
    int32_t Size;
    bool Marked = false;  // made visible by a marking search
  };

  TTestOperator() = default;
  // A join of left and right (not owned): its columns are theirs, left ones first.
  TTestOperator(TTestOperator* left, TTestOperator* right, TTarnexExprJoinKind kind)
      : Left(left), Right(right), Kind(kind) {}

  void AddColumn(const std::string& table, const std::string& name, TTarnexFieldType type, int32_t size = 0) {
    Columns.push_back({table, name, type, size});
  }
  // A row of texts, one per column ("" is null).
  void AddRow(std::vector<std::string> values) { Rows.push_back(std::move(values)); }

  int32_t FindColumns(const std::string& name, const std::string& qualifier, bool mark,
                      std::vector<int32_t>& columnNos) override {
    ++Searches;
    columnNos.clear();
    if (Left != nullptr) {
      // A join: its columns are its inputs' columns, numbered left first.
      std::vector<int32_t> found;
      Left->FindColumns(name, qualifier, mark, found);
      columnNos = found;
      Right->FindColumns(name, qualifier, mark, found);
      for (int32_t no : found) columnNos.push_back(no + static_cast<int32_t>(Left->Columns.size()));
      return static_cast<int32_t>(columnNos.size());
    }
    for (size_t i = 0; i < Columns.size(); ++i) {
      TColumn& c = Columns[i];
      if ((name == "*" || AnsiSameText(c.Name, name)) && (qualifier.empty() || AnsiSameText(c.Table, qualifier))) {
        columnNos.push_back(static_cast<int32_t>(i));
        if (mark) c.Marked = true;
      }
    }
    return static_cast<int32_t>(columnNos.size());
  }

  void GetColumnValue(TTarnexVariant& value, int32_t columnNo) override {
    if (Left != nullptr) {
      const int32_t leftCount = static_cast<int32_t>(Left->Columns.size());
      if (columnNo < leftCount) Left->GetColumnValue(value, columnNo);
      else Right->GetColumnValue(value, columnNo - leftCount);
      return;
    }
    const TColumn& c = Columns.at(static_cast<size_t>(columnNo));
    value.Clear(FieldTypeToDataType(c.Type));
    const std::string& text = Rows.at(Current).at(static_cast<size_t>(columnNo));
    if (!text.empty()) value.SetAsString(text);
  }

  void GetColumnInfo(int32_t columnNo, TTarnexExprColumnInfo& info) override {
    if (Left != nullptr) {
      const int32_t leftCount = static_cast<int32_t>(Left->Columns.size());
      if (columnNo < leftCount) Left->GetColumnInfo(columnNo, info);
      else Right->GetColumnInfo(columnNo - leftCount, info);
      return;
    }
    const TColumn& c = Columns.at(static_cast<size_t>(columnNo));
    info.Name = c.Name;
    info.FieldType = c.Type;
    info.DataType = FieldTypeToDataType(c.Type);
    info.Size = c.Size;
    info.Precision = 0;
  }

  TTarnexExprOperatorSource* LeftInput() override { return Left; }
  TTarnexExprOperatorSource* RightInput() override { return Right; }
  TTarnexExprJoinKind JoinKind() override { return Kind; }
  TTarnexExpression* Filter() override { return Filter_.get(); }
  void SetFilter(std::unique_ptr<TTarnexExpression> filter) override { Filter_ = std::move(filter); }

  std::unique_ptr<TTarnexExprDistinctValues> CreateDistinctValues(TTarnexFieldType fieldType, int32_t size) override {
    DistinctSets.push_back({fieldType, size});
    return MakeMemoryDistinctValues();
  }

  std::vector<TColumn> Columns;                 // a table's columns (empty for a join)
  std::vector<std::vector<std::string>> Rows;   // a table's rows
  size_t Current = 0;                           // the current row
  TTestOperator* Left = nullptr;                // not owned
  TTestOperator* Right = nullptr;               // not owned
  TTarnexExprJoinKind Kind = TTarnexExprJoinKind::None;
  std::unique_ptr<TTarnexExpression> Filter_;   // owned
  std::vector<std::pair<TTarnexFieldType, int32_t>> DistinctSets;  // type and size of each set asked for
  int32_t Searches = 0;                         // FindColumns calls
};
