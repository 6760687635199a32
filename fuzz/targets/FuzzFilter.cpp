// The filter parser and evaluator over an arbitrary filter text, bound to a small fixed table
// of five records (numbers, text, a date, wide text, a memo; the last record all null). The
// input's first byte chooses the case-insensitive and partial options, the rest is the text.
// The text parses or is refused with an engine error; a parsed filter evaluates on every
// record to a value or an error of the value layer.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/sql/TarnexExpressions.h"
#include "engine/storage/TarnexBaseDefs.h"
#include "engine/storage/TarnexBaseEngineRecords.h"
#include "engine/storage/TarnexExcept.h"
#include "fuzz/FuzzTarget.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

namespace {

using FT = TTarnexFieldType;

// The records filters read: built once, never changed afterwards.
class TFixedTable {
public:
  TFixedTable() {
    AddField("num", FT::Integer);
    AddField("count", FT::Integer);
    AddField("name", FT::Varchar, 10);
    AddField("inspected", FT::Date);
    AddField("wname", FT::WideVarchar, 8);
    AddField("note", FT::Memo);
    AddField("amount", FT::Double);
    AddField("done", FT::Boolean);
    const char* rows[][7] = {
        {"5", "abc", "01/15/2003", "abc", "a pest here", "1.5", "True"},
        {"7", "ABC", "02/20/2003", "", "", "-2", "False"},
        {"2", "a", "03/31/2003", "x y", "", "0", ""},
        {"10", "b", "12/31/1899", "", "", "1e300", "True"},
        {"", "", "", "", "", "", ""},
    };
    for (const auto& r : rows) {
      const size_t row = AddRow();
      Set(row, "num", r[0]);
      Set(row, "count", row < 4 ? std::to_string(row) : "");
      Set(row, "name", r[1]);
      Set(row, "inspected", r[2]);
      Set(row, "wname", r[3]);
      Set(row, "note", r[4]);
      Set(row, "amount", r[5]);
      Set(row, "done", r[6]);
    }
  }

  size_t RowCount() const { return Rows_.size(); }
  const TTarnexFieldDefs& Fields() const { return Fields_; }
  const TTarnexFieldDefs& Visible() const { return Visible_; }
  const uint8_t* Row(size_t row) const { return Rows_[row].data(); }
  void GetBlobValue(TTarnexVariant& value, int32_t fieldNo, const uint8_t* recordBuffer) const {
    value.Clear(Fields_.Items(fieldNo)->DataType);
    for (size_t r = 0; r < Rows_.size(); ++r) {
      auto found = Blobs_.find({r, fieldNo});
      if (Rows_[r].data() == recordBuffer && found != Blobs_.end()) value.SetAsString(found->second);
    }
  }

private:
  void AddField(const std::string& name, FT type, int32_t size = 0) {
    auto* field = static_cast<TTarnexFieldDef*>(Fields_.AddNew());
    field->Name = name;
    field->SetFieldType(type, size);
    Fields_.RecalcLayout();
    Visible_.Assign(Fields_);
    for (int32_t i = 0; i < Visible_.Count(); ++i) Visible_.Items(i)->FieldNo = i;
  }
  size_t AddRow() {
    Rows_.emplace_back(static_cast<size_t>(Fields_.RecordSize()), 0);
    for (int32_t i = 0; i < Fields_.Count(); ++i) SetNullFlag(Rows_.back().data(), i, true);
    return Rows_.size() - 1;
  }
  // Field `name` of record `row` := text converted to the field's type ("" leaves it null).
  void Set(size_t row, const std::string& name, const std::string& text) {
    if (text.empty()) return;
    const int32_t no = Fields_.IndexOfName(name);
    const TTarnexFieldDef* field = Fields_.Items(no);
    if (IsBLOBDataType(field->DataType)) {
      Blobs_[{row, no}] = text;
      SetNullFlag(Rows_[row].data(), no, false);
      return;
    }
    TTarnexVariant v(field->DataType);
    v.SetAsString(text);
    if (IsWideTextDataType(field->DataType)) {
      const auto* p = static_cast<const char16_t*>(v.Data());
      SetFieldData(no, Fields_, &p, Rows_[row].data());
    } else {
      SetFieldData(no, Fields_, v.Data(), Rows_[row].data());
    }
  }

  TTarnexFieldDefs Fields_, Visible_;
  std::vector<std::vector<uint8_t>> Rows_;
  std::map<std::pair<size_t, int32_t>, std::string> Blobs_;
};

// One input's view of the fixed table: what a filter binds to, the current record by number.
class TTableView : public TTarnexExprFieldSource {
public:
  explicit TTableView(const TFixedTable& table) : Table_(table) {}
  void SetCurrent(size_t row) { Current_ = row; }

  const TTarnexFieldDefs& FieldDefs() const override { return Table_.Fields(); }
  const TTarnexFieldDefs& VisibleFieldDefs() const override { return Table_.Visible(); }
  const uint8_t* CurrentRecordBuffer() const override { return Table_.Row(Current_); }
  void GetBlobValue(TTarnexVariant& value, int32_t fieldNo, const uint8_t* recordBuffer) override {
    Table_.GetBlobValue(value, fieldNo, recordBuffer);
  }

private:
  const TFixedTable& Table_;
  size_t Current_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The date and number formats the inputs are written in, set once for the whole run.
  static const bool formatsSet = (FormatSettings() = TFormatSettings::EnUS(), true);
  (void)formatsSet;
  const bool caseInsensitive = (data[0] & 1) != 0;
  const bool partial = (data[0] & 2) != 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  static const TFixedTable table;  // built on the first input, read only from then on
  TTableView view(table);
  TTarnexExpression filter;
  try {
    filter.ParseFilter(&view, text, caseInsensitive, partial);
  } catch (const ETarnexException&) {
    FuzzCheck(filter.IsEmpty());
    return 0;
  }
  for (size_t row = 0; row < table.RowCount(); ++row) {
    view.SetCurrent(row);
    try {
      filter.IsTrue();
    } catch (const Exception&) {
    }
  }
  return 0;
}
