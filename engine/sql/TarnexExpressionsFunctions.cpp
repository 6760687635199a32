// The function library of expressions: string functions, date functions, TOBLOB, CAST,
// LASTAUTOINC and the aggregates, with the in-memory set of used values for DISTINCT.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "engine/sql/TarnexExpressions.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateUtils.h"

namespace {

using DT = TTarnexDataType;
using FT = TTarnexFieldType;
using OP = TTarnexExprOperator;

bool IsWideText(DT t) { return t == DT::WideChar || t == DT::WideVarchar || t == DT::WideMemo; }

// The text data type a string function's result keeps: the argument's when it is text, else Varchar.
DT TextResultType(const TTarnexVariant& argument) { return argument.IsText() ? argument.DataType() : DT::Varchar; }

// Sets value to text of type (an 8-bit text type); empty text is null.
void SetNarrowText(TTarnexVariant& value, const std::string& text, DT type) {
  // Clearing to type first means an empty result is a null that still carries the requested text
  // type.
  value.Clear(type);
  // The size counts the terminating zero, so "abc" is stored as 4 bytes.
  if (!text.empty()) value.SetBuffer(text.c_str(), static_cast<int32_t>(text.size()) + 1, true, type);
}

// Sets value to wide text of type (a 16-bit text type); empty text is null.
void SetWideText(TTarnexVariant& value, const std::u16string& text, DT type) {
  value.Clear(type);
  // Wide sizes are in bytes including the 16-bit terminator: "ab" takes (2 + 1) * 2 = 6.
  if (!text.empty()) value.SetBuffer(text.c_str(), static_cast<int32_t>(text.size() + 1) * 2, true, type);
}

// The 8-bit text of a non-null value (text as it is, wide text and other values converted).
std::string NarrowTextOf(const TTarnexVariant& v) {
  // An 8-bit text value's size includes its terminator, so the text is Size() - 1 bytes; the
  // Size() >= 1 test keeps that subtraction from going below zero, and anything else goes through
  // AsString.
  if (v.IsText() && !v.IsWideText() && v.Size() >= 1)
    return std::string(static_cast<const char*>(v.Data()), static_cast<size_t>(v.Size() - 1));
  return v.AsString();
}

std::u16string WideTextOf(const TTarnexVariant& v) { return v.AsWideString(); }

// Sets value to n as an Integer, in its own buffer when it already has one (no allocation per row).
void SetInteger(TTarnexVariant& value, int32_t n) {
  // The value is cleared only when it holds another type or a borrowed buffer, so SetAsInteger
  // always writes into storage of the value's own; a repeated call on an Integer value writes in
  // place.
  if (value.DataType() != DT::Integer || value.IsBorrowed()) value.Clear(DT::Integer);
  value.SetAsInteger(n);
}

// Same reuse rule as SetInteger, for 64-bit integers.
void SetLargeInt(TTarnexVariant& value, int64_t n) {
  if (value.DataType() != DT::LargeInt || value.IsBorrowed()) value.Clear(DT::LargeInt);
  value.SetAsLargeInt(n);
}

// Same reuse rule as SetInteger, for doubles.
void SetDouble(TTarnexVariant& value, double n) {
  if (value.DataType() != DT::Double || value.IsBorrowed()) value.Clear(DT::Double);
  value.SetAsDouble(n);
}

// Strips every character with code 32 or below (space and control characters) from the chosen
// ends: "  ab\t" trimmed on both sides gives "ab".
template <class S> S Trimmed(const S& text, bool left, bool right) {
  size_t begin = 0, end = text.size();
  if (left)
    while (begin < end && static_cast<uint32_t>(text[begin]) <= 32) ++begin;
  if (right)
    while (end > begin && static_cast<uint32_t>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

// The characters of text from 1-based start on, at most length of them (length < 0: all).
template <class S> S Substring(const S& text, int64_t start, int64_t length) {
  // Starts below 1 are moved to 1 without shortening the length: SUBSTRING('abc', 0, 2) gives
  // 'ab'.
  if (start < 1) start = 1;
  const size_t from = static_cast<size_t>(start - 1);
  // A start past the end or a zero length gives empty text, which the setters turn into null.
  if (from >= text.size() || length == 0) return S();
  // npos takes the rest, and substr clamps an overlong count: Substring("hello", 2, 3) takes from
  // index 1, giving "ell".
  const size_t count = length < 0 ? S::npos : static_cast<size_t>(length);
  return text.substr(from, count);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// String functions
// ---------------------------------------------------------------------------------------------

namespace {

// The first argument fixes the result's type; each later argument is appended with Add, in order.
void Concatenate(TTarnexExprNode& node) {
  TTarnexVariant& value = node.Value;
  TTarnexVariant& first = node.Child(0)->GetValue();
  // A text first argument is copied as it is; a null that is not text becomes a Varchar null.
  if (first.IsText() || first.IsNull()) {
    CopyExprValue(value, first);
    if (!first.IsText()) value.Clear(DT::Varchar);
  } else {
    // A non-text first argument is converted to its string form as Varchar.
    SetNarrowText(value, first.AsString(), DT::Varchar);
  }
  for (int32_t i = 1; i < node.ChildCount(); ++i) value.Add(node.Child(i)->GetValue());
}

// UPPER, LOWER, TRIM, LTRIM, RTRIM of a non-null argument into value.
void Recase(TTarnexVariant& value, const TTarnexVariant& argument, OP op) {
  // Non-text arguments give Varchar results, so UPPER(12) yields the narrow text '12'.
  const DT type = TextResultType(argument);
  if (IsWideText(type)) {
    std::u16string text = WideTextOf(argument);
    switch (op) {
      // Wide text is recased through the Cp1252 code page and converted back to UTF-16.
      case OP::Upper: text = Cp1252ToUtf16(AnsiUpperCase(Utf16ToCp1252(text))); break;
      case OP::Lower: text = Cp1252ToUtf16(AnsiLowerCase(Utf16ToCp1252(text))); break;
      // The default branch serves TRIM, LTRIM and RTRIM: the left end is trimmed unless the
      // operator is RTRIM, and the right end unless it is LTRIM.
      default: text = Trimmed(text, op != OP::RTrim, op != OP::LTrim); break;
    }
    SetWideText(value, text, type);
    return;
  }
  std::string text = NarrowTextOf(argument);
  switch (op) {
    case OP::Upper: text = AnsiUpperCase(text); break;
    case OP::Lower: text = AnsiLowerCase(text); break;
    default: text = Trimmed(text, op != OP::RTrim, op != OP::LTrim); break;
  }
  SetNarrowText(value, text, type);
}

// SUBSTRING(s, start [, length]); null when any argument is null.
void SubstringOf(TTarnexExprNode& node) {
  TTarnexVariant& value = node.Value;
  TTarnexVariant& text = node.Child(0)->GetValue();
  const DT type = TextResultType(text);
  // A null text gives a null of the result type before the other arguments are evaluated.
  if (text.IsNull()) {
    value.Clear(type);
    return;
  }
  const bool wide = IsWideText(type);
  std::string narrow;
  std::u16string wideText;
  if (wide) wideText = WideTextOf(text);
  else narrow = NarrowTextOf(text);  // kept before the other arguments may overwrite a borrowed buffer
  TTarnexVariant& startValue = node.Child(1)->GetValue();
  if (startValue.IsNull()) {
    value.Clear(type);
    return;
  }
  // Start and length are read as 64-bit values, so large numbers are not truncated before
  // clamping.
  const int64_t start = startValue.AsLargeInt();
  // -1 means "to the end" when no length argument is given.
  int64_t length = -1;
  if (node.ChildCount() > 2) {
    TTarnexVariant& lengthValue = node.Child(2)->GetValue();
    if (lengthValue.IsNull()) {
      value.Clear(type);
      return;
    }
    // Negative lengths become 0, which yields empty text and so a null result.
    length = std::max<int64_t>(lengthValue.AsLargeInt(), 0);
  }
  if (wide) SetWideText(value, Substring(wideText, start, length), type);
  else SetNarrowText(value, Substring(narrow, start, length), type);
}

// POS(sub, s): 1-based position of sub in s, 0 when absent or either is null.
int32_t PositionOf(TTarnexExprNode& node) {
  TTarnexVariant& sub = node.Child(0)->GetValue();
  if (sub.IsNull()) return 0;
  const bool subWide = sub.IsWideText();
  std::u16string subWideText;
  std::string subNarrow;
  // The substring's text is copied before the second argument is evaluated, the same precaution as
  // in SubstringOf.
  if (subWide) subWideText = WideTextOf(sub);
  else subNarrow = NarrowTextOf(sub);
  TTarnexVariant& text = node.Child(1)->GetValue();
  if (text.IsNull()) return 0;
  size_t at;
  if (text.IsWideText()) {
    // When the widths differ, the substring is converted to the searched text's width: to UTF-16
    // for wide text, to Cp1252 otherwise.
    if (!subWide) subWideText = Cp1252ToUtf16(subNarrow);
    at = WideTextOf(text).find(subWideText);
  } else {
    if (subWide) subNarrow = Utf16ToCp1252(subWideText);
    at = NarrowTextOf(text).find(subNarrow);
  }
  // find is 0-based, so POS('lo', 'hello') finds index 3 and returns 4.
  return at == std::string::npos ? 0 : static_cast<int32_t>(at) + 1;
}

}  // namespace

TTarnexVariant& TTarnexExprNodeStringFunction::GetValue() {
  // A function node without arguments falls back to the base evaluation.
  if (Children.empty()) return TTarnexExprNode::GetValue();
  switch (Operator) {
    case OP::Concat: Concatenate(*this); return Value;
    case OP::Upper: case OP::Lower: case OP::Trim: case OP::LTrim: case OP::RTrim: {
      TTarnexVariant& argument = Child(0)->GetValue();
      // A null argument gives a null of its own text type, or a Varchar null when it is not text.
      if (argument.IsNull()) Value.Clear(TextResultType(argument));
      else Recase(Value, argument, Operator);
      return Value;
    }
    case OP::Substring:
      // SUBSTRING needs text and a start; with fewer arguments it falls to the base evaluation.
      if (Children.size() < 2) break;
      SubstringOf(*this);
      return Value;
    case OP::Length: {
      TTarnexVariant& argument = Child(0)->GetValue();
      int32_t length = 0;
      // A null argument counts as length 0, not null; non-text values are measured in their string
      // form, so LENGTH(123) is 3.
      if (!argument.IsNull()) length = argument.IsText() ? argument.TextLength() : static_cast<int32_t>(argument.AsString().size());
      SetInteger(Value, length);
      return Value;
    }
    case OP::Pos: {
      if (Children.size() < 2) break;
      SetInteger(Value, PositionOf(*this));
      return Value;
    }
    default: break;
  }
  return TTarnexExprNode::GetValue();
}

TTarnexFieldType TTarnexExprNodeStringFunction::GetDataType() {
  switch (Operator) {
    case OP::Length: case OP::Pos: return FT::Integer;
    case OP::Concat: return TTarnexExprNode::GetDataType();
    default:
      // Every other function takes its type from the first argument, so one without arguments
      // cannot be typed.
      if (Children.empty()) throw ETarnexException(30283, TarnexConsts::SCannotDetermineExpressionType);
      return Child(0)->GetDataType();
  }
}

int32_t TTarnexExprNodeStringFunction::GetDataSize() {
  switch (Operator) {
    case OP::Concat: return TTarnexExprNode::GetDataSize();
    case OP::Upper: case OP::Lower: case OP::Trim: case OP::LTrim: case OP::RTrim: case OP::Substring:
      // Case and trim functions and SUBSTRING report the first argument's declared size; LENGTH
      // and POS report 0.
      return Children.empty() ? 0 : Child(0)->GetDataSize();
    default: return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Date functions
// ---------------------------------------------------------------------------------------------

void TTarnexExprNodeDateFunction::SetDateFormat(const std::string& format) {
  DateFormat = format;
  // The formatter is rebuilt for each new format; TO_DATE and TO_STRING fall back to the base
  // evaluation until one exists.
  Formater = std::make_unique<TDateFormater>(format);
}

TTarnexVariant& TTarnexExprNodeDateFunction::GetValue() {
  switch (Operator) {
    case OP::SysDate:
      // Each call reads the clock again, so SYSDATE and its kin can differ between rows.
      Value.Clear(DT::DateTime);
      Value.SetAsDateTime(Now());
      return Value;
    case OP::CurrentDate:
      Value.Clear(DT::Date);
      Value.SetAsDate(Date());
      return Value;
    case OP::CurrentTime:
      Value.Clear(DT::Time);
      Value.SetAsTime(Time());
      return Value;
    case OP::ToDate: {
      if (Children.empty() || !Formater) break;
      TTarnexVariant& text = Child(0)->GetValue();
      if (text.IsNull()) {
        Value.Clear(DT::DateTime);
        return Value;
      }
      // The scanned value's integer part is the day and its fraction the time of day.
      const TDateTime when = Formater->ScanDate(NarrowTextOf(text));
      const double day = std::trunc(when);
      DT type = DT::DateTime;
      // A day of 0 marks a time alone, and no fraction marks a date alone; 0.5 becomes Time,
      // 45000.0 Date, and 0.0 Date, because the second test overrides the first.
      if (day == 0) type = DT::Time;
      if (when - day == 0) type = DT::Date;
      Value.Clear(type);
      if (type == DT::Time) Value.SetAsTime(when);
      else if (type == DT::Date) Value.SetAsDate(when);
      else Value.SetAsDateTime(when);
      return Value;
    }
    case OP::ToString: {
      if (Children.empty() || !Formater) break;
      TTarnexVariant& when = Child(0)->GetValue();
      if (when.IsNull()) {
        Value.Clear(DT::Varchar);
        return Value;
      }
      SetNarrowText(Value, Formater->FormatDate(when.AsDateTime()), DT::Varchar);
      return Value;
    }
    default: break;
  }
  return TTarnexExprNode::GetValue();
}

TTarnexFieldType TTarnexExprNodeDateFunction::GetDataType() {
  // Non-TO_STRING functions declare DateTime even when TO_DATE yields a Date or Time value.
  return Operator == OP::ToString ? FT::Varchar : FT::DateTime;
}

int32_t TTarnexExprNodeDateFunction::GetDataSize() {
  // The declared size is the formatter's longest possible output, or 0 when there is none.
  return Operator == OP::ToString && Formater ? Formater->MaxFormattedLength() : 0;
}

// ---------------------------------------------------------------------------------------------
// TOBLOB and CAST
// ---------------------------------------------------------------------------------------------

void TTarnexExprNodeBLOBFunction::Decode(const std::string& text, uint8_t format) {
  Text = text;
  Format = format;
  std::string bytes;
  // Format 1 decodes hexadecimal; any other format decodes Base64.
  const bool decoded = format == 1 ? DecodeHex(text, bytes) : DecodeBase64(text, bytes);
  // Text that fails to decode raises 11344 with the text and format; Text and Format have already
  // been stored by then.
  if (!decoded)
    throw ETarnexException(11344, "Error - cannot convert BLOB value \"%s\", format = %d",
                           {text, static_cast<int32_t>(format)});
  Value.Clear(DT::BLOB);
  // Empty decoded bytes leave a null BLOB; otherwise the buffer holds the bytes plus one more.
  if (!bytes.empty()) Value.SetBuffer(bytes.c_str(), static_cast<int32_t>(bytes.size()) + 1, true, DT::BLOB);
}

TTarnexVariant& TTarnexExprNodeCast::GetValue() {
  if (Children.empty()) return TTarnexExprNode::GetValue();
  const DT target = FieldTypeToDataType(TargetType);
  TTarnexVariant& source = Child(0)->GetValue();
  // A null source gives a null of the target type without conversion.
  if (source.IsNull()) {
    Value.Clear(target);
    return Value;
  }
  // The common numeric targets are converted straight into the node's own buffer.
  if (source.DataType() != target) {
    switch (target) {
      case DT::Integer: SetInteger(Value, source.AsInteger()); return Value;
      case DT::LargeInt: SetLargeInt(Value, source.AsLargeInt()); return Value;
      case DT::Double: SetDouble(Value, source.AsDouble()); return Value;
      default: break;
    }
  }
  CopyExprValue(Value, source);
  Value.ConvertTo(target);
  return Value;
}

// ---------------------------------------------------------------------------------------------
// LASTAUTOINC
// ---------------------------------------------------------------------------------------------

void TTarnexExprNodeSystem::Open(TTarnexExprQueryContext* context, const std::string& databaseName,
                                 const std::string& sessionName, bool inMemory) {
  // LASTAUTOINC needs a query context; without one the node cannot be opened and raises 30087.
  if (context == nullptr) throw ETarnexException(30087, TarnexConsts::SNotSupported);
  // The column is opened in memory when either the caller or the node asks for it; GetValue and
  // GetDataType raise errors until this has run.
  Reader = context->OpenAutoIncColumn(databaseName, sessionName, inMemory || InMemory, TableName, ColumnName);
}

TTarnexVariant& TTarnexExprNodeSystem::GetValue() {
  if (!Reader) throw ETarnexException(30087, TarnexConsts::SNotSupported);
  Reader->GetLastAutoInc(Value);
  return Value;
}

TTarnexFieldType TTarnexExprNodeSystem::GetDataType() {
  if (!Reader) throw ETarnexException(30283, TarnexConsts::SCannotDetermineExpressionType);
  return Reader->FieldType();
}

// ---------------------------------------------------------------------------------------------
// Aggregates
// ---------------------------------------------------------------------------------------------

namespace {

// Copies of the values used, ordered by the value comparison (text case-sensitively).
class TMemoryDistinctValues : public TTarnexExprDistinctValues {
public:
  bool Add(const TTarnexVariant& value) override {
    // The copy is made before the lookup, so a duplicate copy is simply destroyed when the
    // unique_ptr leaves scope.
    auto copy = std::make_unique<TTarnexVariant>();
    copy->Assign(value, true);
    // The set holds pointers but compares the values they point at, so a value equal to one
    // already stored is rejected and Add returns false.
    if (!Values_.insert(copy.get()).second) return false;
    Owned_.push_back(std::move(copy));
    return true;
  }

private:
  struct TLess {
    bool operator()(const TTarnexVariant* a, const TTarnexVariant* b) const {
      // Values that are neither less nor greater under this comparison count as the same distinct
      // value.
      return a->Compare(*b, true, false, false) == TarnexCompareLess;
    }
  };
  std::set<const TTarnexVariant*, TLess> Values_;      // not owned: the entries of Owned_, ordered
  // Owning the copies here keeps every pointer in Values_ valid as the vector grows, since moving
  // a unique_ptr does not move its pointee.
  std::vector<std::unique_ptr<TTarnexVariant>> Owned_;  // owned: the copies
};

}  // namespace

// This store serves aggregates that have no operator source to supply one.
std::unique_ptr<TTarnexExprDistinctValues> MakeMemoryDistinctValues() {
  return std::make_unique<TMemoryDistinctValues>();
}

void TTarnexExprNodeAggregated::MarkArgumentColumns() {
  // An iterative walk over this node and every descendant marks each column reference inside the
  // aggregate, so Matches resolves it among the operator's input columns.
  std::vector<TTarnexExprNode*> pending{this};
  while (!pending.empty()) {
    TTarnexExprNode* node = pending.back();
    pending.pop_back();
    if (auto* field = dynamic_cast<TTarnexExprNodeField*>(node)) field->InAggregate = true;
    for (auto& child : node->Children) pending.push_back(child.get());
  }
}

void TTarnexExprNodeAggregated::BindToOperator(TTarnexExprOperatorSource* op) {
  // The operator is recorded first so InitAggregates can ask it for a distinct-value store;
  // marking precedes the base binding so the argument columns bind as input columns.
  OperatorSource = op;
  MarkArgumentColumns();
  TTarnexExprNode::BindToOperator(op);
}

bool TTarnexExprNodeAggregated::IsApplicable(TTarnexExprOperatorSource* op) {
  // Marking here as well makes the placement test look up the argument columns among input columns
  // too.
  MarkArgumentColumns();
  return TTarnexExprNode::IsApplicable(op);
}

void TTarnexExprNodeAggregated::InitAggregates() {
  Count = 0;
  Sum.Clear(DT::Double);
  Value.Clear(FieldTypeToDataType(GetDataType()));
  Used.reset();
  // MIN and MAX never get a distinct store, because repeated values cannot change their result.
  if (Distinct && !Children.empty() && Operator != OP::Min && Operator != OP::Max) {
    const FT type = Child(0)->GetDataType();
    const int32_t size = Child(0)->GetDataSize();
    // A bound operator supplies the store, sized from the argument's type and size; otherwise the
    // in-memory set is used.
    Used = OperatorSource != nullptr ? OperatorSource->CreateDistinctValues(type, size) : MakeMemoryDistinctValues();
  }
}

void TTarnexExprNodeAggregated::AccumulateAggregates() {
  // COUNT(*) counts every row, nulls included, and never evaluates an argument.
  if (Operator == OP::CountAll) {
    ++Count;
    return;
  }
  if (Children.empty()) return;
  AccumulateValue(Child(0)->GetValue());
}

void TTarnexExprNodeAggregated::AccumulateValue(const TTarnexVariant& v) {
  // The type test comes before the null test, so even a null of a non-numeric type raises 30132
  // (SUM) or 30133 (AVG); an Unknown type passes.
  if ((Operator == OP::Sum || Operator == OP::Avg) && v.DataType() != DT::Unknown && !IsNumericDataType(v.DataType()))
    throw ETarnexException(Operator == OP::Sum ? 30132 : 30133, TarnexConsts::SNotNumericArgument,
                           {std::string(OperatorName(Operator))});
  // Nulls are skipped by every aggregate, so COUNT(x) does not count them.
  if (v.IsNull()) return;
  // A value the distinct store has already seen is skipped; nulls never reach the store.
  if (Used && !Used->Add(v)) return;
  switch (Operator) {
    case OP::Sum: {
      // The first value is copied and converted to the SUM type, and later ones are added and
      // converted back when Add changed the type: Integer inputs accumulate as LargeInt.
      const DT type = FieldTypeToDataType(GetDataType());
      if (Value.IsNull()) {
        CopyExprValue(Value, v);
        Value.ConvertTo(type);
      } else {
        Value.Add(v);
        if (Value.DataType() != type) Value.ConvertTo(type);
      }
      break;
    }
    case OP::Avg:
      // AVG keeps its running total as a double and counts only the non-null values it has added.
      SetDouble(Sum, Sum.IsNull() ? v.AsDouble() : Sum.AsDouble() + v.AsDouble());
      ++Count;
      break;
    case OP::Min: case OP::Max: {
      if (Value.IsNull()) {
        CopyExprValue(Value, v);
        break;
      }
      // Ties keep the value already held, so the first of equal extremes stays.
      const int32_t order = v.Compare(Value, true, false, true);
      if ((Operator == OP::Min && order == TarnexCompareLess) || (Operator == OP::Max && order == TarnexCompareGreater))
        CopyExprValue(Value, v);
      break;
    }
    case OP::Count: ++Count; break;
    default: break;
  }
}

TTarnexVariant& TTarnexExprNodeAggregated::GetValue() {
  switch (Operator) {
    case OP::Count: case OP::CountAll:
      SetInteger(Value, static_cast<int32_t>(Count));
      return Value;
    case OP::Avg:
      // AVG over no values is null; for 2, 3 and 7 the total is 12 and the count 3, giving 4.0.
      if (Count > 0) SetDouble(Value, Sum.AsDouble() / static_cast<double>(Count));
      else Value.Clear(DT::Double);
      return Value;
    // These aggregates accumulate directly into Value, so it is returned as it stands.
    case OP::Sum: case OP::Min: case OP::Max: return Value;
    default: return TTarnexExprNode::GetValue();
  }
}

TTarnexFieldType TTarnexExprNodeAggregated::GetDataType() {
  switch (Operator) {
    case OP::Count: case OP::CountAll: return FT::Integer;
    case OP::Avg: return FT::Double;
    case OP::Sum: {
      const FT t = Children.empty() ? FT::Unknown : Child(0)->GetDataType();
      // SUM keeps floating-point and Currency argument types; integer, other and missing types all
      // sum as LargeInt.
      if (t == FT::Single || t == FT::Double || t == FT::Extended || t == FT::Currency) return t;
      return FT::LargeInt;
    }
    default: return TTarnexExprNode::GetDataType();
  }
}

int32_t TTarnexExprNodeAggregated::GetDataSize() {
  if ((Operator == OP::Min || Operator == OP::Max) && !Children.empty()) return Child(0)->GetDataSize();
  return 0;
}
