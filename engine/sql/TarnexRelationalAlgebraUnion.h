// The union operator: UNION, INTERSECT or EXCEPT of two inputs, [ALL], [CORRESPONDING [BY]].
// Columns are paired by position or by name; UNION reads all rows of the left input and then
// of the right one; INTERSECT and EXCEPT iterate one input and look each row up in the other,
// whose result table carries an index over its columns. Without ALL the rows are distinct.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/TarnexRelationalAlgebra.h"

class TTarnexFieldDef;  // TarnexBaseDefs.h

enum class TTarnexAOUnionKind : uint8_t { Union, Intersect, Except };

class TTarnexAOUnion : public TTarnexAO {
public:
  // left, right: owned from now on. correspondingBy: the CORRESPONDING BY names (used only when
  // hasCorrespondingBy; an empty list is 10337 "Empty field list, item count = %d" when the
  // union executes). distinct: no ALL was written.
  TTarnexAOUnion(std::unique_ptr<TTarnexAO> left, std::unique_ptr<TTarnexAO> right, TTarnexAOUnionKind kind,
                 bool corresponding, bool hasCorrespondingBy, const std::vector<std::string>& correspondingBy,
                 bool distinct);

  void First() override;
  void Next() override;
  bool Eof() override;
  int64_t RecordCount() override;
  // Roles, then both inputs used and executed (not top level), the columns paired (10339
  // "Empty field list, item count = %d" when no pair is left), then the base steps.
  void Execute(bool topLevel) override;
  // The union's columns are its own (the inputs are executed before they exist).
  int32_t FindColumns(const std::string& name, const std::string& qualifier, bool mark,
                      std::vector<int32_t>& columnNos) override;

private:
  // One column pair: field numbers (FieldDefs) in the two inputs' output tables.
  struct TPair {
    int32_t LeftFieldNo;
    int32_t RightFieldNo;
  };
  void PairColumns();
  // Appends a union column for the pair of visible fields left / right when their types allow.
  void AddPair(const TTarnexFieldDef& left, const TTarnexFieldDef& right, int32_t leftVisibleNo);
  // INTERSECT / EXCEPT: from the iterated input's current row on, the first row to produce.
  void Seek();
  // Whether the looked-up input holds the iterated input's current row (paired values).
  bool LookUp();
  void SwitchToRight();

  TTarnexAOUnionKind Kind_;
  bool Corresponding_;
  bool HasCorrespondingBy_;
  std::vector<std::string> CorrespondingBy_;
  bool DistinctRows_;
  std::vector<TPair> Pairs_;      // one per union column
  bool IterateLeft_ = true;       // INTERSECT / EXCEPT: the left input is the iterated one
  bool ReadingRight_ = false;     // UNION: the left input is exhausted
  bool Eof_ = true;
  std::vector<std::string> LookUpNames_;  // the looked-up table's field names of the pairs
  std::vector<std::unique_ptr<TTarnexVariant>> LookUpValues_;  // owned: the key values of one look-up
};
