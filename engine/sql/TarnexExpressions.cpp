// Expression nodes and their evaluation, binding to a cursor, the built conditions (locate,
// key) and the moving of comparisons into key conditions. The grammar is in
// TarnexExpressionsParser.cpp.
#include "engine/sql/TarnexExpressions.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/TarnexBaseDefs.h"
#include "engine/storage/TarnexBaseEngineRecords.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "engine/storage/TarnexMemory.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Names.h"

namespace {

using DT = TTarnexDataType;
using OP = TTarnexExprOperator;

// Throws the not-supported error under the given code. Being [[noreturn]], it lets callers such as
// TTarnexExprQueryContext::OpenSubQuery end without a return statement.
[[noreturn]] void NotSupported(int32_t code) { throw ETarnexException(code, TarnexConsts::SNotSupported); }

// Memo and WideMemo are counted as text here. When a field is read, the BLOB check runs before
// these tests.
bool IsNarrowTextType(DT t) { return t == DT::Char || t == DT::Varchar || t == DT::Memo; }
bool IsWideTextType(DT t) { return t == DT::WideChar || t == DT::WideVarchar || t == DT::WideMemo; }

// A Boolean child result: -1 unknown (null), 0 false, 1 true.
int BooleanOf(TTarnexExprNode& node) {
  // The child is evaluated again on every call, so the caller sees its current value.
  TTarnexVariant& v = node.GetValue();
  if (v.IsNull()) return -1;
  // A Boolean with at least two bytes of data is read as a raw 16-bit word, and any nonzero word
  // counts as true. Every other type goes through the AsBoolean conversion.
  if (v.DataType() == DT::Boolean && v.Size() >= 2) {
    int16_t raw = 0;
    std::memcpy(&raw, v.Data(), 2);
    return raw != 0 ? 1 : 0;
  }
  return v.AsBoolean() ? 1 : 0;
}

// A negative result becomes a null. If the value held another type, it is first cleared to Boolean
// so the null carries the Boolean type; results 0 and 1 set false and true.
void SetBooleanResult(TTarnexVariant& value, int result) {
  if (result < 0) {
    if (value.DataType() != DT::Boolean) value.Clear(DT::Boolean);
    value.SetNull();
  } else {
    value.SetAsBoolean(result != 0);
  }
}

// Equality of two values in the SQL-null sense used by IN: false when either is null.
bool EqualIgnoringCase(const TTarnexVariant& a, const TTarnexVariant& b) {
  // Compares whole values (not partial) while ignoring case. Only TarnexCompareEqual counts as
  // equal; every null outcome code counts as unequal.
  return a.Compare(b, true, false, true) == TarnexCompareEqual;
}

}  // namespace

// A null source leaves the target as a null of the source's type. A borrowed target is cleared
// first, so the owned copy made by SetBuffer (copy flag true) never writes into storage the target
// only borrows.
void CopyExprValue(TTarnexVariant& target, const TTarnexVariant& source) {
  if (source.IsNull()) {
    target.Clear(source.DataType());
    return;
  }
  if (target.IsBorrowed()) target.Clear(source.DataType());
  target.SetBuffer(source.Data(), source.Size(), true, source.DataType());
}

// Gives the SQL spelling used in error messages, for example by the base GetValue. None, and any
// value not listed, give "".
const char* OperatorName(TTarnexExprOperator op) {
  switch (op) {
    case OP::None: return "";
    case OP::Equal: return "=";
    case OP::NotEqual: return "<>";
    case OP::Greater: return ">";
    case OP::Less: return "<";
    case OP::GreaterOrEqual: return ">=";
    case OP::LessOrEqual: return "<=";
    case OP::Not: return "NOT";
    case OP::And: return "AND";
    case OP::Or: return "OR";
    case OP::In: return "IN";
    case OP::NotIn: return "NOT IN";
    case OP::Between: return "BETWEEN";
    case OP::NotBetween: return "NOT BETWEEN";
    case OP::Like: return "LIKE";
    case OP::NotLike: return "NOT LIKE";
    case OP::IsNull: return "IS NULL";
    case OP::IsNotNull: return "IS NOT NULL";
    case OP::Add: return "+";
    case OP::Negate: return "-";
    case OP::Multiply: return "*";
    case OP::Divide: return "/";
    case OP::Concat: return "||";
    case OP::Upper: return "UPPER";
    case OP::Lower: return "LOWER";
    case OP::Trim: return "TRIM";
    case OP::LTrim: return "LTRIM";
    case OP::RTrim: return "RTRIM";
    case OP::Length: return "LENGTH";
    case OP::Pos: return "POS";
    case OP::Substring: return "SUBSTRING";
    case OP::Sum: return "SUM";
    case OP::Avg: return "AVG";
    case OP::Min: return "MIN";
    case OP::Max: return "MAX";
    case OP::Count: return "COUNT";
    case OP::CountAll: return "COUNT(*)";
    case OP::SysDate: return "SYSDATE";
    case OP::CurrentDate: return "CURRENT_DATE";
    case OP::CurrentTime: return "CURRENT_TIME";
    case OP::ToDate: return "TODATE";
    case OP::ToString: return "TOSTRING";
    case OP::Cast: return "CAST";
    case OP::LastAutoInc: return "LASTAUTOINC";
    case OP::ToBlob: return "TOBLOB";
  }
  return "";
}

// ---------------------------------------------------------------------------------------------
// Base node
// ---------------------------------------------------------------------------------------------

TTarnexExprNode::TTarnexExprNode(TTarnexExprOperator op) : Operator(op) {}
TTarnexExprNode::~TTarnexExprNode() {
  // Frees the subtree without recursing through it: children are detached onto a local list
  // before each is destroyed, so a tree of any depth is freed in constant stack.
  if (Children.empty()) return;
  std::vector<std::unique_ptr<TTarnexExprNode>> pending = std::move(Children);
  Children.clear();
  while (!pending.empty()) {
    // Each popped node has its children moved onto the list and its own list cleared before it
    // goes out of scope. Its destructor then finds Children empty and returns at once instead of
    // recursing.
    std::unique_ptr<TTarnexExprNode> node = std::move(pending.back());
    pending.pop_back();
    if (node == nullptr) continue;
    for (auto& child : node->Children) pending.push_back(std::move(child));
    node->Children.clear();
  }
}

// Walks the tree with an explicit stack rather than recursion. The root has depth 1, a null root
// gives 0, and null children are skipped. Example: AND(A = 1, B = 2) has depth 3, since field and
// constant leaves sit under each comparison.
int32_t TTarnexExprNode::TreeDepth(const TTarnexExprNode* root) {
  if (root == nullptr) return 0;
  int32_t deepest = 0;
  std::vector<std::pair<const TTarnexExprNode*, int32_t>> pending{{root, 1}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    for (const auto& child : node->Children)
      if (child != nullptr) pending.emplace_back(child.get(), depth + 1);
  }
  return deepest;
}

// By default a node prepares its children depth first. Nodes with work of their own, such as
// comparisons, call this before doing it.
void TTarnexExprNode::Prepare() {
  for (auto& child : Children) child->Prepare();
}

// Any node that is asked for a value it does not compute ends here and throws 30121 naming its
// operator. Subclasses fall back to this for operators they do not handle.
TTarnexVariant& TTarnexExprNode::GetValue() {
  throw ETarnexException(30121, "Unknown operator: '%s'", {std::string(OperatorName(Operator))});
}

// True as soon as any descendant reports an aggregate; a leaf with no children gives false.
bool TTarnexExprNode::IsAggregated() {
  for (auto& child : Children)
    if (child->IsAggregated()) return true;
  return false;
}

void TTarnexExprNode::InitAggregates() {
  for (auto& child : Children) child->InitAggregates();
}

void TTarnexExprNode::AccumulateAggregates() {
  for (auto& child : Children) child->AccumulateAggregates();
}

// Binding to an operator source and to a cursor, like record buffers, is handed down the whole
// subtree; leaves override what they need.
void TTarnexExprNode::BindToOperator(TTarnexExprOperatorSource* op) {
  for (auto& child : Children) child->BindToOperator(op);
}

void TTarnexExprNode::BindToCursor(TTarnexExprFieldSource* source) {
  for (auto& child : Children) child->BindToCursor(source);
}

void TTarnexExprNode::SetRecordBuffer(const uint8_t* buffer) {
  for (auto& child : Children) child->SetRecordBuffer(buffer);
}

// Folds the children's types left to right with CommonFieldType. An Unknown result stops the fold
// and raises 30283, and so does a node with no children, because its type stays Unknown.
TTarnexFieldType TTarnexExprNode::GetDataType() {
  TTarnexFieldType type = TTarnexFieldType::Unknown;
  for (size_t i = 0; i < Children.size(); ++i) {
    TTarnexFieldType t = Children[i]->GetDataType();
    type = i == 0 ? t : CommonFieldType(type, t);
    if (type == TTarnexFieldType::Unknown) break;
  }
  if (type == TTarnexFieldType::Unknown) throw ETarnexException(30283, TarnexConsts::SCannotDetermineExpressionType);
  return type;
}

// Only Add, Concat and Cast of a text type report a size. It is the sum of the children's sizes,
// with each unknown size (zero or less) counted as 255. Example: concatenating a field of size 10
// and a child reporting 0 gives 265. Every other node gives 0.
int32_t TTarnexExprNode::GetDataSize() {
  if (Operator != OP::Add && Operator != OP::Concat && Operator != OP::Cast) return 0;
  if (!IsTextDataType(FieldTypeToDataType(GetDataType()))) return 0;
  int32_t size = 0;
  for (auto& child : Children) {
    int32_t s = child->GetDataSize();
    size += s <= 0 ? 255 : s;
  }
  return size;
}

int32_t TTarnexExprNode::GetPrecision() { return 0; }

// Applicable only when every child is; a node with no children is applicable.
bool TTarnexExprNode::IsApplicable(TTarnexExprOperatorSource* op) {
  for (auto& child : Children)
    if (!child->IsApplicable(op)) return false;
  return true;
}

// The base node never forms a join condition.
bool TTarnexExprNode::IsJoinCondition(TTarnexExprOperatorSource*, TTarnexExprOperatorSource*) { return false; }

void TTarnexExprNode::ReplacePseudonyms(const std::vector<TTarnexExprPseudonym>& selectList) {
  for (auto& child : Children) child->ReplacePseudonyms(selectList);
}

// ---------------------------------------------------------------------------------------------
// Constants and column references
// ---------------------------------------------------------------------------------------------

TTarnexFieldType TTarnexExprNodeConst::GetDataType() {
  // A constant whose variant has no data type yet is reported as Integer, not as an error.
  if (Value.DataType() == DT::Unknown) return TTarnexFieldType::Integer;
  TTarnexFieldType t = DataTypeToFieldType(Value.DataType());
  if (t == TTarnexFieldType::Unknown) throw ETarnexException(30283, TarnexConsts::SCannotDetermineExpressionType);
  return t;
}

// A negative text length is reported as 0.
int32_t TTarnexExprNodeConst::GetDataSize() { return std::max(Value.TextLength(), 0); }

TTarnexExprNodeField::TTarnexExprNodeField(std::string qualifier, std::string fieldName)
    : Qualifier(std::move(qualifier)), FieldName(std::move(fieldName)) {}

// Looks the name up in FieldDefs first. When it is not found there, it looks in VisibleFieldDefs
// and maps the hit to its FieldNo. A name found nowhere, or a mapped number outside FieldDefs,
// raises 30115.
void TTarnexExprNodeField::BindToCursor(TTarnexExprFieldSource* source) {
  if (source == nullptr) throw ETarnexException(30202, TarnexConsts::SValueNull);
  const TTarnexFieldDefs& fields = source->FieldDefs();
  int32_t no = fields.IndexOfName(FieldName);
  if (no < 0) {
    const TTarnexFieldDefs& visible = source->VisibleFieldDefs();
    int32_t v = visible.IndexOfName(FieldName);
    if (v >= 0) no = visible.Items(v)->FieldNo;
    if (no < 0 || no >= fields.Count()) throw ETarnexException(30115, TarnexConsts::SFieldNotFound, {FieldName});
  }
  const TTarnexFieldDef* field = fields.Items(no);
  // The field's layout is copied here, so that GetValue reads the record bytes directly. Clearing
  // OperatorSource makes every later read go through this cursor.
  FieldNo = no;
  FieldType = field->FieldType;
  DataType = field->DataType;
  Size = field->Size;
  MemoryOffset = field->MemoryOffset;
  MemoryDataSize = field->MemoryDataSize;
  Source = source;
  OperatorSource = nullptr;
  FieldDefs = &fields;
  // Until the first read, the value is a null of the field's type.
  Value.Clear(DataType);
}

// An operator source, when set, supplies the column value. Otherwise a buffer given by
// SetRecordBuffer takes precedence over the cursor's current record.
TTarnexVariant& TTarnexExprNodeField::GetValue() {
  if (OperatorSource != nullptr) {
    OperatorSource->GetColumnValue(Value, FieldNo);
    return Value;
  }
  if (Source == nullptr) throw ETarnexException(30196, "Dataset and AO not assigned");
  const uint8_t* record = RecordBuffer != nullptr ? RecordBuffer : Source->CurrentRecordBuffer();
  // A missing record and a set null flag both give a null of the field's type.
  if (record == nullptr || GetNullFlag(record, FieldNo)) {
    Value.Clear(DataType);
    return Value;
  }
  if (IsBLOBDataType(DataType)) {
    Source->GetBlobValue(Value, FieldNo, record);
    return Value;
  }
  const uint8_t* slot = record + MemoryOffset;
  if (IsNarrowTextType(DataType)) {
    // The scan for the terminator stops at the slot size. An empty string is returned as a null,
    // not as "".
    size_t length = strnlen(reinterpret_cast<const char*>(slot), static_cast<size_t>(MemoryDataSize));
    if (length == 0) {
      Value.Clear(DataType);
    } else if (length < static_cast<size_t>(MemoryDataSize)) {
      // When the text ends inside the slot, the value borrows the slot, terminator included (copy
      // flag false). Example: a 10-byte slot holding "ABC" gives a length of 3 and borrows 4
      // bytes.
      Value.SetBuffer(slot, static_cast<int32_t>(length) + 1, false, DataType);
    } else {  // no terminator in the slot: an owned, terminated copy
      std::string text(reinterpret_cast<const char*>(slot), length);
      // The value is cleared before the owned copy is made, dropping any buffer borrowed from the
      // record by an earlier read.
      Value.Clear(DataType);
      Value.SetBuffer(text.c_str(), static_cast<int32_t>(length) + 1, true, DataType);
    }
    return Value;
  }
  if (IsWideTextType(DataType)) {
    // Counts 16-bit units up to the first zero unit, testing both bytes so the slot needs no
    // alignment. Example: an 8-byte slot holding "AB" gives 4 units, a length of 2, and a borrowed
    // buffer of 6 bytes.
    int32_t units = MemoryDataSize / 2, length = 0;
    while (length < units && (slot[2 * length] | slot[2 * length + 1]) != 0) ++length;
    if (length == 0) {
      Value.Clear(DataType);
    } else if (length < units) {
      // The borrowed wide buffer includes its two-byte terminator.
      Value.SetBuffer(slot, (length + 1) * 2, false, DataType);
    } else {
      // A wide text that fills the whole slot is copied and given a terminator of two zero bytes.
      std::vector<uint8_t> text(slot, slot + length * 2);
      text.push_back(0);
      text.push_back(0);
      Value.Clear(DataType);
      Value.SetBuffer(text.data(), static_cast<int32_t>(text.size()), true, DataType);
    }
    return Value;
  }
  // Other fixed-size types borrow exactly MemoryDataSize bytes from the slot (copy flag false).
  Value.SetBuffer(slot, MemoryDataSize, false, DataType);
  return Value;
}

TTarnexFieldType TTarnexExprNodeField::GetDataType() {
  // An unbound field has no type yet, so asking for one raises 30283.
  if (!IsBound()) throw ETarnexException(30283, TarnexConsts::SCannotDetermineExpressionType);
  return FieldType;
}

// ---------------------------------------------------------------------------------------------
// Comparison
// ---------------------------------------------------------------------------------------------

void TTarnexExprNodeComparison::Prepare() {
  // The children are prepared first. Only then is the constant of a two-child comparison adjusted.
  TTarnexExprNode::Prepare();
  if (Children.size() != 2) return;
  // The field may stand on either side. fieldLeft records which, because CommonDataType takes its
  // arguments in written order.
  auto* field = dynamic_cast<TTarnexExprNodeField*>(Children[0].get());
  auto* constant = dynamic_cast<TTarnexExprNodeConst*>(Children[1].get());
  bool fieldLeft = true;
  if (field == nullptr || constant == nullptr) {
    field = dynamic_cast<TTarnexExprNodeField*>(Children[1].get());
    constant = dynamic_cast<TTarnexExprNodeConst*>(Children[0].get());
    fieldLeft = false;
  }
  // Nothing is converted unless the field is bound, since only then is its type known.
  if (field == nullptr || constant == nullptr || !field->IsBound()) return;
  TTarnexVariant& value = constant->Value;
  const DT f = field->DataType, c = value.DataType();
  // No conversion is needed or possible for a null constant, equal types, an untyped constant or a
  // BLOB field.
  if (value.IsNull() || f == c || c == DT::Unknown || IsBLOBDataType(f)) return;
  const DT common = fieldLeft ? CommonDataType(f, c) : CommonDataType(c, f);
  // The constant is converted to the field's type once, here, instead of on every record. This
  // happens when the common type is the field's own, when both are in the same text family, when
  // the field is narrow text and the constant wide, or when both are integers.
  bool convert = common == f || (IsNarrowTextType(f) && IsNarrowTextType(c)) ||
                 (IsWideTextType(f) && IsWideTextType(c)) || (IsNarrowTextType(f) && IsWideTextType(c)) ||
                 (IsIntegerDataType(f) && IsIntegerDataType(c));
  if (!convert) return;
  TTarnexVariant converted;
  // The conversion is done on a scratch copy, so a failure leaves the constant as written.
  try {
    converted.Assign(value, true);
    converted.ConvertTo(f);
  } catch (const Exception&) {
    return;  // evaluation reports the failure where it occurs
  }
  value.Assign(converted, true);
}

TTarnexVariant& TTarnexExprNodeComparison::GetValue() {
  if (Children.size() != 2) return TTarnexExprNode::GetValue();
  TTarnexVariant& left = Children[0]->GetValue();
  TTarnexVariant& right = Children[1]->GetValue();
  // Comparison codes from TarnexCompareFirstNull upward are the null outcomes. In SQLNull mode, a
  // null on either side makes the result true for "<>" and false for every other operator; the
  // result is a Boolean, never a null.
  int32_t code = left.Compare(right, true, Partial, CaseInsensitive);
  if (code >= TarnexCompareFirstNull && NullMode == TTarnexNullMode::SQLNull) {
    Value.SetAsBoolean(Operator == OP::NotEqual);
    return Value;
  }
  int32_t order;  // -1, 0, +1
  // In ordered-null mode, two nulls are equal and a null on the left sorts below anything.
  // Example: NULL < 5 is true. Every other code, including a null on the right, counts as greater.
  switch (code) {
    case TarnexCompareEqual: case TarnexCompareBothNull: order = 0; break;
    case TarnexCompareLess: case TarnexCompareFirstNull: order = -1; break;
    default: order = 1; break;
  }
  bool result;
  switch (Operator) {
    case OP::Equal: result = order == 0; break;
    case OP::NotEqual: result = order != 0; break;
    case OP::Greater: result = order > 0; break;
    case OP::Less: result = order < 0; break;
    case OP::GreaterOrEqual: result = order >= 0; break;
    case OP::LessOrEqual: result = order <= 0; break;
    default: return TTarnexExprNode::GetValue();
  }
  Value.SetAsBoolean(result);
  return Value;
}

// ---------------------------------------------------------------------------------------------
// Boolean operators
// ---------------------------------------------------------------------------------------------

namespace {

// LIKE of two non-null values with a common text type.
bool LikeValues(const TTarnexVariant& text, const TTarnexVariant& pattern) {
  // The two values must share a text type, else 30120. The match runs as UTF-16 when that type is
  // wide and as narrow text otherwise.
  DT common = CommonDataType(text.DataType(), pattern.DataType());
  if (!IsTextDataType(common)) throw ETarnexException(30120, "Not string argument in function '%s'", {"LIKE"});
  if (IsWideTextType(common)) {
    auto view = [](const TTarnexVariant& v, std::u16string& store) -> std::u16string_view {
      // A wide value's size includes its two-byte terminator, so Size/2 - 1 units are copied.
      // Values of other types are converted with AsWideString.
      if (IsWideTextType(v.DataType()) && v.Size() >= 2) {
        store.assign(static_cast<size_t>(v.Size() / 2 - 1), u'\0');
        std::memcpy(store.data(), v.Data(), store.size() * 2);
      } else {
        store = v.AsWideString();
      }
      return store;
    };
    std::u16string a, b;
    return LikeMatchW(view(text, a), view(pattern, b), false);
  }
  auto view = [](const TTarnexVariant& v, std::string& store) -> std::string_view {
    // Narrow text is viewed in place, minus its terminator byte. Any other type is converted into
    // the caller's store, which outlives the view because a and b are declared before the call.
    if (IsNarrowTextType(v.DataType()) && v.Size() >= 1)
      return std::string_view(static_cast<const char*>(v.Data()), static_cast<size_t>(v.Size() - 1));
    store = v.AsString();
    return store;
  };
  std::string a, b;
  return LikeMatch(view(text, a), view(pattern, b), false);
}

}  // namespace

// Three-valued logic, using BooleanOf's -1/0/1. The result is stored by SetBooleanResult, so
// unknown comes out as a null Boolean.
TTarnexVariant& TTarnexExprNodeBoolean::GetValue() {
  int result = 0;
  switch (Operator) {
    case OP::Not: {
      int v = BooleanOf(*Child(0));
      // NOT keeps unknown as unknown and swaps 0 and 1.
      result = v < 0 ? -1 : 1 - v;
      break;
    }
    case OP::And: {
      // AND stops at the first false child. An unknown child makes the result unknown unless a
      // false follows. Example: TRUE AND NULL AND FALSE gives 0, while TRUE AND NULL gives -1.
      result = 1;
      for (auto& child : Children) {
        int v = BooleanOf(*child);
        if (v == 0) {
          result = 0;
          break;
        }
        if (v < 0) result = -1;
      }
      break;
    }
    case OP::Or: {
      // OR mirrors AND: it stops at the first true child, and an unknown child leaves the result
      // unknown unless a true follows.
      result = 0;
      for (auto& child : Children) {
        int v = BooleanOf(*child);
        if (v == 1) {
          result = 1;
          break;
        }
        if (v < 0) result = -1;
      }
      break;
    }
    case OP::In: case OP::NotIn: {
      TTarnexVariant& tested = Child(0)->GetValue();
      // A null tested value makes both IN and NOT IN unknown.
      if (tested.IsNull()) {
        result = -1;
        break;
      }
      result = 0;
      // The list is compared item by item, ignoring case, until the first match. A null item
      // counts as unequal, so it never makes the result unknown.
      for (size_t i = 1; i < Children.size() && result == 0; ++i)
        if (EqualIgnoringCase(tested, Children[i]->GetValue())) result = 1;
      if (Operator == OP::NotIn) result = 1 - result;
      break;
    }
    case OP::Between: case OP::NotBetween: {
      TTarnexVariant& v = Child(0)->GetValue();
      TTarnexVariant& low = Child(1)->GetValue();
      TTarnexVariant& high = Child(2)->GetValue();
      if (v.IsNull() || low.IsNull() || high.IsNull()) {
        result = -1;
        break;
      }
      // Both bounds are inclusive and compared ignoring case. Example: 5 BETWEEN 1 AND 5 is true,
      // because the compare with 5 gives Equal, not Greater.
      result = v.Compare(low, true, false, true) != TarnexCompareLess &&
               v.Compare(high, true, false, true) != TarnexCompareGreater;
      if (Operator == OP::NotBetween) result = 1 - result;
      break;
    }
    case OP::Like: case OP::NotLike: {
      TTarnexVariant& text = Child(0)->GetValue();
      TTarnexVariant& pattern = Child(1)->GetValue();
      // A null text or a null pattern makes LIKE and NOT LIKE unknown.
      if (text.IsNull() || pattern.IsNull()) {
        result = -1;
        break;
      }
      result = LikeValues(text, pattern) ? 1 : 0;
      if (Operator == OP::NotLike) result = 1 - result;
      break;
    }
    // IS NULL and IS NOT NULL are never unknown.
    case OP::IsNull: result = Child(0)->GetValue().IsNull() ? 1 : 0; break;
    case OP::IsNotNull: result = Child(0)->GetValue().IsNull() ? 0 : 1; break;
    default: return TTarnexExprNode::GetValue();
  }
  SetBooleanResult(Value, result);
  return Value;
}

// ---------------------------------------------------------------------------------------------
// Arithmetic and strings
// ---------------------------------------------------------------------------------------------

TTarnexVariant& TTarnexExprNodeArithmetic::GetValue() {
  // A node without children falls to the base GetValue, which throws.
  if (Children.empty()) return TTarnexExprNode::GetValue();
  switch (Operator) {
    case OP::Add:
      // The first child is copied into this node's own value, and the remaining children are added
      // to it in place. The children's values are therefore left unchanged.
      CopyExprValue(Value, Child(0)->GetValue());
      for (size_t i = 1; i < Children.size(); ++i) Value.Add(Children[i]->GetValue());
      return Value;
    case OP::Negate:
      CopyExprValue(Value, Child(0)->GetValue());
      Value.Negate();
      return Value;
    case OP::Multiply: case OP::Divide:
      // Multiply and Divide need exactly two children. Any other count falls through to the base
      // error.
      if (Children.size() != 2) break;
      CopyExprValue(Value, Child(0)->GetValue());
      if (Operator == OP::Multiply) Value.Multiply(Child(1)->GetValue());
      else Value.Divide(Child(1)->GetValue());
      return Value;
    default: break;
  }
  return TTarnexExprNode::GetValue();
}

TTarnexFieldType TTarnexExprNodeArithmetic::GetDataType() {
  // Negation keeps its single child's type. Other arithmetic uses the common type of all children.
  if (Operator == OP::Negate && Children.size() == 1) return Child(0)->GetDataType();
  return TTarnexExprNode::GetDataType();
}

TTarnexExprNodeSubQuery::TTarnexExprNodeSubQuery(std::string sqlText, TTarnexExprOperator op)
    : TTarnexExprNode(op), SQLText(std::move(sqlText)) {}

TTarnexExprNodeSubQuery::~TTarnexExprNodeSubQuery() = default;

// The subquery is opened on first use and kept until reset. Without a query context this raises
// 30088. The first column's type is cached as the node's result type.
TTarnexExprSubQueryResult& TTarnexExprNodeSubQuery::OpenResult() {
  if (!Result) {
    if (QueryContext == nullptr) NotSupported(30088);
    Result = QueryContext->OpenSubQuery(SQLText, DatabaseName, SessionName, InMemory, Params);
    ResultType = Result->FirstColumnType();
  }
  return *Result;
}

// A scalar subquery is run once per node: zero rows raise 10848, more than one raise 10849. After
// its single value is read the result is freed, and later calls return the cached value.
TTarnexVariant& TTarnexExprNodeSubQuery::GetValue() {
  if (Evaluated) return Value;
  TTarnexExprSubQueryResult& result = OpenResult();
  const int64_t rows = result.RecordCount();
  if (rows == 0) throw ETarnexException(10848, TarnexConsts::SSubqueryReturnsNoRows);
  if (rows > 1) throw ETarnexException(10849, "Subquery returns multiple rows");
  result.GetFirstValue(Value);
  Result.reset();
  Evaluated = true;
  return Value;
}

TTarnexFieldType TTarnexExprNodeSubQuery::GetDataType() {
  // The type is known only once the result has been opened. After evaluation it is not reopened,
  // so an Unknown type stays Unknown.
  if (ResultType == TTarnexFieldType::Unknown && !Evaluated) OpenResult();
  return ResultType;
}

TTarnexVariant& TTarnexExprNodeSubQueryIN::GetValue() {
  const TTarnexVariant& tested = Child(0)->GetValue();
  TTarnexExprSubQueryResult& result = OpenResult();
  // No row: IN is false and NOT IN true, whatever the tested value.
  if (Empty_ < 0) Empty_ = result.RecordCount() == 0 ? 1 : 0;
  if (Empty_ == 1) {
    Value.SetAsBoolean(Operator == OP::NotIn);
    return Value;
  }
  // A null, or a value not found among rows one of which is null, may equal some row or
  // none: unknown.
  bool found = false;
  if (tested.IsNull() || (!(found = result.Locate(tested)) && ResultHoldsNull(result))) {
    Value.Clear(TTarnexDataType::Boolean);
    return Value;
  }
  // Here the tested value is non-null and either found, or not found in a result without nulls. IN
  // gives found, and NOT IN its opposite. The result stays open, because each row needs a Locate.
  Value.SetAsBoolean(Operator == OP::NotIn ? !found : found);
  return Value;
}

bool TTarnexExprNodeSubQueryIN::ResultHoldsNull(TTarnexExprSubQueryResult& result) {
  // The search for a null is done once, with a null of the first column's type, and the outcome is
  // cached in HoldsNull_.
  if (HoldsNull_ < 0) {
    TTarnexVariant null;
    null.Clear(FieldTypeToDataType(result.FirstColumnType()));
    HoldsNull_ = result.Locate(null) ? 1 : 0;
  }
  return HoldsNull_ == 1;
}

TTarnexVariant& TTarnexExprNodeSubQueryExists::GetValue() {
  // EXISTS is true when the subquery has at least one row. It is computed once, and the result is
  // freed right away.
  if (!Evaluated) {
    const bool any = OpenResult().RecordCount() > 0;
    Result.reset();
    Value.SetAsBoolean(any);
    Evaluated = true;
  }
  return Value;
}

std::unique_ptr<TTarnexExprSubQueryResult> TTarnexExprQueryContext::OpenSubQuery(const std::string&,
                                                                                const std::string&,
                                                                                const std::string&, bool,
                                                                                TTarnexSQLParams*) {
  // The base context refuses every subquery with 30088. A context that supports subqueries
  // overrides this.
  NotSupported(30088);
}

// ---------------------------------------------------------------------------------------------
// Expression
// ---------------------------------------------------------------------------------------------

TTarnexExpression::TTarnexExpression() = default;

TTarnexExpression::~TTarnexExpression() {
  // Comparisons moved into key conditions are owned here until they are restored, so they are
  // freed with the expression.
  for (auto& moved : Moved_) FreeMoved(moved);
}

void TTarnexExpression::FreeMoved(TMovedComparison& moved) {
  // A moved comparison owns both the key buffer its scan condition points into and, when it was
  // detached, the comparison node itself.
  moved.KeyBuffer.reset();
  moved.Detached.reset();
}

void TTarnexExpression::PrepareIfBound() {
  // Preparing converts constants to their field's type, so it waits until the fields are bound to
  // a cursor.
  if (Root_ && Cursor_ != nullptr) Root_->Prepare();
}

// Lifts the children of nested Boolean AND nodes into the root AND. Lifted children are appended
// at the end, and the index is not advanced after an erase, so ANDs at any depth end up flat.
// Example: AND(a, AND(b, AND(c, d))) becomes AND(a, b, c, d).
void TTarnexExpression::FlattenRootAnd() {
  if (!Root_ || Root_->Operator != OP::And || dynamic_cast<TTarnexExprNodeBoolean*>(Root_.get()) == nullptr) return;
  auto& children = Root_->Children;
  for (size_t i = 0; i < children.size();) {
    TTarnexExprNode* child = children[i].get();
    if (child->Operator == OP::And && dynamic_cast<TTarnexExprNodeBoolean*>(child) != nullptr) {
      std::unique_ptr<TTarnexExprNode> inner = std::move(children[i]);
      children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
      for (auto& grandChild : inner->Children) children.push_back(std::move(grandChild));
    } else {
      ++i;
    }
  }
}

TTarnexVariant& TTarnexExpression::GetValue(bool nullAllowed) {
  if (!Root_) throw ETarnexException(30110, TarnexConsts::SValueNull);
  TTarnexVariant& value = Root_->GetValue();
  // When a null is not allowed, the root's own value is overwritten with Boolean false, not with a
  // copy.
  if (value.IsNull() && !nullAllowed) {
    value.Clear(DT::Boolean);
    value.SetAsBoolean(false);
  }
  return value;
}

bool TTarnexExpression::IsTrue() {
  if (!Root_) throw ETarnexException(30110, TarnexConsts::SValueNull);
  // Only true counts; unknown is treated like false.
  return BooleanOf(*Root_) == 1;
}

bool TTarnexExpression::IsAggregated() { return Root_ && Root_->IsAggregated(); }

void TTarnexExpression::InitAggregates() {
  if (Root_) Root_->InitAggregates();
}

void TTarnexExpression::AccumulateAggregates() {
  if (Root_) Root_->AccumulateAggregates();
}


void TTarnexExpression::BindToCursor(TTarnexExprFieldSource* cursor) {
  try {
    // Comparisons held back by key conditions are bound too, so that RestoreComparison can put
    // them back working against the same cursor.
    if (Root_) Root_->BindToCursor(cursor);
    for (auto& moved : Moved_)
      if (moved.Detached) moved.Detached->BindToCursor(cursor);
  } catch (...) {
    // Part of the tree may point at the new cursor and part at the old one: nothing of it is kept.
    Root_.reset();
    for (auto& moved : Moved_) FreeMoved(moved);
    Moved_.clear();
    Cursor_ = nullptr;
    throw;
  }
  // Binding to a cursor replaces any binding to an operator source, and the tree is then prepared.
  Cursor_ = cursor;
  Operator_ = nullptr;
  PrepareIfBound();
}

void TTarnexExpression::SetRecordBuffer(const uint8_t* buffer) {
  // The buffer is remembered so that a comparison restored later can be given it. Comparisons
  // detached right now do not receive it here.
  RecordBuffer_ = buffer;
  if (Root_) Root_->SetRecordBuffer(buffer);
}

// An empty expression reports type Unknown, size 0 and precision 0.
TTarnexFieldType TTarnexExpression::GetDataType() { return Root_ ? Root_->GetDataType() : TTarnexFieldType::Unknown; }
int32_t TTarnexExpression::GetDataSize() { return Root_ ? Root_->GetDataSize() : 0; }
int32_t TTarnexExpression::GetPrecision() { return Root_ ? Root_->GetPrecision() : 0; }

// True only when the root itself is a field reference, not when a field sits deeper in the tree.
bool TTarnexExpression::IsFieldReference() const {
  return dynamic_cast<const TTarnexExprNodeField*>(Root_.get()) != nullptr;
}

void TTarnexExpression::GetFieldName(std::string& qualifier, std::string& column) const {
  const auto* field = dynamic_cast<const TTarnexExprNodeField*>(Root_.get());
  // Raises 30198 unless the root is a field node.
  if (field == nullptr) throw ETarnexException(30198, "Node is not field");
  qualifier = field->Qualifier;
  column = field->FieldName;
}

// The first comparison becomes the root. After that, a root that is not a Boolean AND is wrapped
// in one and each new node is appended. Example: adding A = 1, then B = 2, then C = 3 gives AND(A
// = 1, B = 2, C = 3).
void TTarnexExpression::AddComparison(std::unique_ptr<TTarnexExprNode> node) {
  if (!node) return;
  if (!Root_) {
    Root_ = std::move(node);
    return;
  }
  if (Root_->Operator != OP::And || dynamic_cast<TTarnexExprNodeBoolean*>(Root_.get()) == nullptr) {
    auto root = std::make_unique<TTarnexExprNodeBoolean>(OP::And);
    root->AddChild(std::move(Root_));
    Root_ = std::move(root);
  }
  Root_->AddChild(std::move(node));
}

// ---------------------------------------------------------------------------------------------
// Built conditions
// ---------------------------------------------------------------------------------------------

namespace {

// An unqualified "field = constant" in ordered-null mode. A null key value therefore matches a
// null field, because both nulls compare as equal.
std::unique_ptr<TTarnexExprNode> MakeComparison(const std::string& fieldName, std::unique_ptr<TTarnexExprNodeConst> value,
                                                bool caseInsensitive, bool partial) {
  auto comparison = std::make_unique<TTarnexExprNodeComparison>(OP::Equal);
  comparison->CaseInsensitive = caseInsensitive;
  comparison->Partial = partial;
  comparison->NullMode = TTarnexNullMode::OrderedNull;
  comparison->AddChild(std::make_unique<TTarnexExprNodeField>("", fieldName));
  comparison->AddChild(std::move(value));
  return comparison;
}

// The locate field names: separated by ';', trimmed and upper-cased, one per key value.
std::vector<std::string> LocateNames(const std::string& fieldNames, size_t valueCount) {
  // Empty parts are kept, so "A;;B" gives three names, and an empty string gives one. Example:
  // "A;B" with three key values raises 30112 reporting 2 and 3.
  std::vector<std::string> names;
  size_t start = 0;
  while (true) {
    size_t end = fieldNames.find(';', start);
    // When no ';' follows, the length passed to substr is npos, which takes the rest of the
    // string.
    names.push_back(NameKey(Trim(fieldNames.substr(start, end == std::string::npos ? end : end - start))));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (names.size() != valueCount)
    throw ETarnexException(30112, "Count of FieldNames (%d) not equal counts of KeyValues (%d)",
                           {static_cast<int32_t>(names.size()), static_cast<int32_t>(valueCount)});
  return names;
}

}  // namespace

// Replaces any earlier tree. A single name makes its comparison the root, and several are joined
// by AddComparison into one AND. setValue fills the constant of name i. Binding at the end also
// prepares the tree, converting each constant to its field's type.
void TTarnexExpression::BuildLocateCondition(TTarnexExprFieldSource* cursor, const std::vector<std::string>& names,
                                             const std::function<void(size_t, TTarnexVariant&)>& setValue,
                                             bool caseInsensitive, bool partial) {
  CaseInsensitive_ = caseInsensitive;
  Partial_ = partial;
  NullMode_ = TTarnexNullMode::OrderedNull;
  Root_.reset();
  for (size_t i = 0; i < names.size(); ++i) {
    auto value = std::make_unique<TTarnexExprNodeConst>();
    setValue(i, value->Value);
    auto comparison = MakeComparison(names[i], std::move(value), caseInsensitive, partial);
    if (names.size() > 1) AddComparison(std::move(comparison));
    else Root_ = std::move(comparison);
  }
  BindToCursor(cursor);
}

void TTarnexExpression::BuildLocateCondition(TTarnexExprFieldSource* cursor, const std::string& fieldNames,
                                             const std::vector<Variant>& keyValues, bool caseInsensitive,
                                             bool partial) {
  // Each Variant key value is set on the constant of the same position.
  BuildLocateCondition(
      cursor, LocateNames(fieldNames, keyValues.size()),
      [&](size_t i, TTarnexVariant& value) { value.SetAsVariant(keyValues[i]); }, caseInsensitive, partial);
}

void TTarnexExpression::BuildLocateCondition(TTarnexExprFieldSource* cursor, const std::string& fieldNames,
                                             const std::vector<const TTarnexVariant*>& keyValues,
                                             bool caseInsensitive, bool partial) {
  BuildLocateCondition(
      cursor, LocateNames(fieldNames, keyValues.size()),
      [&](size_t i, TTarnexVariant& value) {
        // A null pointer gives a null Integer constant, which in ordered-null mode matches only
        // null fields.
        if (keyValues[i] != nullptr) value.Assign(*keyValues[i], true);
        else value.Clear(TTarnexDataType::Integer);
      },
      caseInsensitive, partial);
}

void TTarnexExpression::BuildKeyCondition(TTarnexExprFieldSource* cursor, TTarnexExprFieldSource* sourceCursor,
                                          const TTarnexIndexDef& index, const std::vector<std::string>& sourceFields,
                                          bool partialKey) {
  // Builds an AND with one equality for each index column. Each value is read from sourceCursor's
  // current record and matched against the index column's field in this cursor.
  NullMode_ = TTarnexNullMode::OrderedNull;
  Root_ = std::make_unique<TTarnexExprNodeBoolean>(OP::And);
  for (int32_t i = 0; i < index.ColumnCount(); ++i) {
    const std::string& target = index.Columns[static_cast<size_t>(i)].FieldName;
    // When sourceFields is shorter than the index, the source field takes the index column's own
    // name.
    const std::string& source = static_cast<size_t>(i) < sourceFields.size() ? sourceFields[static_cast<size_t>(i)] : target;
    // A local reader bound to the source cursor reads the source value from its current record.
    TTarnexExprNodeField reader("", source);
    reader.BindToCursor(sourceCursor);
    TTarnexVariant& read = reader.GetValue();
    // A null source value drops that column, unless partialKey is set. The root stays an AND even
    // with one child or none.
    if (read.IsNull() && !partialKey) continue;
    auto value = std::make_unique<TTarnexExprNodeConst>();
    value->Value.Assign(read, true);
    Root_->AddChild(MakeComparison(target, std::move(value), false, false));
  }
  BindToCursor(cursor);
}

// ---------------------------------------------------------------------------------------------
// Key conditions
// ---------------------------------------------------------------------------------------------

namespace {

// Only equality and the four ordering operators can become key conditions. "<>" and all others map
// to None.
TTarnexScanRelation RelationOf(TTarnexExprOperator op) {
  switch (op) {
    case OP::Equal: return TTarnexScanRelation::Equal;
    case OP::Greater: return TTarnexScanRelation::Greater;
    case OP::Less: return TTarnexScanRelation::Less;
    case OP::GreaterOrEqual: return TTarnexScanRelation::GreaterOrEqual;
    case OP::LessOrEqual: return TTarnexScanRelation::LessOrEqual;
    default: return TTarnexScanRelation::None;
  }
}

// Reverses the direction for a constant written on the left, or for a descending key column;
// equality is unchanged.
TTarnexScanRelation Mirrored(TTarnexScanRelation r) {
  switch (r) {
    case TTarnexScanRelation::Greater: return TTarnexScanRelation::Less;
    case TTarnexScanRelation::Less: return TTarnexScanRelation::Greater;
    case TTarnexScanRelation::GreaterOrEqual: return TTarnexScanRelation::LessOrEqual;
    case TTarnexScanRelation::LessOrEqual: return TTarnexScanRelation::GreaterOrEqual;
    default: return r;
  }
}

// The column and the constant of a comparison "column op constant" or "constant op column".
struct TColumnComparison {
  TTarnexExprNodeComparison* Comparison = nullptr;
  TTarnexExprNodeField* Field = nullptr;
  TTarnexExprNodeConst* Constant = nullptr;
  bool FieldOnRight = false;
};

// Accepts a column and a constant on either side. The field must be bound and have its
// definitions, because the key buffer is laid out from them.
bool AsColumnComparison(TTarnexExprNode* node, TColumnComparison& out) {
  auto* comparison = dynamic_cast<TTarnexExprNodeComparison*>(node);
  if (comparison == nullptr || comparison->Children.size() != 2) return false;
  out.Comparison = comparison;
  out.Field = dynamic_cast<TTarnexExprNodeField*>(comparison->Child(0));
  out.Constant = dynamic_cast<TTarnexExprNodeConst*>(comparison->Child(1));
  out.FieldOnRight = false;
  if (out.Field == nullptr || out.Constant == nullptr) {
    out.Field = dynamic_cast<TTarnexExprNodeField*>(comparison->Child(1));
    out.Constant = dynamic_cast<TTarnexExprNodeConst*>(comparison->Child(0));
    out.FieldOnRight = true;
  }
  return out.Field != nullptr && out.Constant != nullptr && out.Field->IsBound() && out.Field->FieldDefs != nullptr;
}

// A record buffer of fields holding `value` as field fieldNo, every other field null; nil when
// the value cannot be held exactly as the field's type in the field's order.
std::unique_ptr<TTarnexScopedBlock> MakeKeyBuffer(const TTarnexExprNodeField& field, const TTarnexVariant& value,
                                                  bool fieldOnRight, bool caseInsensitive) {
  // The constant must have the field's type, convert to it as the common type, or be an integer
  // for an integer field.
  const DT f = field.DataType, c = value.DataType();
  const DT common = fieldOnRight ? CommonDataType(c, f) : CommonDataType(f, c);
  if (c != f && common != f && !(IsIntegerDataType(f) && IsIntegerDataType(c))) return nullptr;
  TTarnexVariant key;
  try {
    key.Assign(value, true);
    key.ConvertTo(f);
    // Conversion must round-trip. A converted value that no longer compares equal to the original,
    // or that becomes null, gives no key.
    if (key.IsNull() || key.Compare(value, true, false, caseInsensitive) != TarnexCompareEqual) return nullptr;
  } catch (const Exception&) {
    return nullptr;
  }
  // Text longer than the field's declared size cannot be stored in the key, so no key is made.
  if (IsPlainTextDataType(f) && key.TextLength() > field.Size) return nullptr;
  const TTarnexFieldDefs& fields = *field.FieldDefs;
  // The key is a full record of the cursor's layout, at least one byte long. All null flag bytes
  // are set first; writing the field then marks that one field as present.
  auto block = std::make_unique<TTarnexScopedBlock>(std::max(fields.RecordSize(), 1), true);
  uint8_t* buffer = block->Data();
  std::memset(buffer, 0xFF, static_cast<size_t>(fields.NullFlagsSize()));
  // A wide text is passed as the address of its char16_t pointer. Every other type is passed as
  // its data.
  if (IsWideTextType(f)) {
    const auto* text = static_cast<const char16_t*>(key.Data());
    SetFieldData(field.FieldNo, fields, &text, buffer);
  } else {
    SetFieldData(field.FieldNo, fields, key.Data(), buffer);
  }
  return block;
}

}  // namespace

// Only a root that is a Boolean AND, or a single comparison, is searched. Each candidate must be a
// "column op constant" whose column is the first column of an index. It becomes a one-field key
// condition on that index and is detached from the tree unless it must also stay.
void TTarnexExpression::ExtractIndexConditions(const TTarnexIndexDefs& indexDefs,
                                               TTarnexScanSearchConditionArray& conditions,
                                               TTarnexIndexConditionUndoList& undo) {
  if (!Root_) return;
  const bool rootIsAnd = Root_->Operator == OP::And && dynamic_cast<TTarnexExprNodeBoolean*>(Root_.get()) != nullptr;
  const bool rootIsComparison = dynamic_cast<TTarnexExprNodeComparison*>(Root_.get()) != nullptr;
  if (!rootIsAnd && !rootIsComparison) return;

  // Tries one candidate; on success the key condition is added and the move recorded.
  auto tryMove = [&](TTarnexExprNode* node, int32_t position) -> bool {
    TColumnComparison cc;
    if (!AsColumnComparison(node, cc)) return false;
    TTarnexExprNodeComparison& comparison = *cc.Comparison;
    TTarnexScanRelation relation = RelationOf(comparison.Operator);
    if (relation == TTarnexScanRelation::None || cc.Constant->Value.IsNull() || IsBLOBDataType(cc.Field->DataType))
      return false;
    // A partial text equality matches the values that begin with the constant and those the
    // constant begins with: all of them sort at or after its first character, a lower bound
    // that lets a search start there. The comparison itself stays in the tree.
    TTarnexVariant prefix;
    const bool partialBound = comparison.Partial;
    if (partialBound) {
      if (relation != TTarnexScanRelation::Equal || !IsTextDataType(cc.Field->DataType) ||
          !IsTextDataType(cc.Constant->Value.DataType()))
        return false;
      if (IsWideTextType(cc.Constant->Value.DataType())) {
        const std::u16string text = cc.Constant->Value.AsWideString();
        if (text.empty()) return false;
        // A leading UTF-16 high surrogate (D800 to DBFF) is taken together with the unit after it,
        // so the prefix never ends in half a character.
        const size_t length = text[0] >= 0xD800 && text[0] < 0xDC00 && text.size() > 1 ? 2 : 1;
        prefix.SetAsWideString(text.substr(0, length));
      } else {
        const std::string text = cc.Constant->Value.AsString();
        if (text.empty()) return false;
        prefix.SetAsString(text.substr(0, 1));
      }
      // An equality on a prefix becomes a lower bound, since every match sorts at or after the
      // prefix.
      relation = TTarnexScanRelation::GreaterOrEqual;
    }
    const TTarnexVariant& bound = partialBound ? prefix : cc.Constant->Value;
    const TTarnexFieldDef* fieldDef = cc.Field->FieldDefs->Items(cc.Field->FieldNo);
    for (int32_t i = 0; i < indexDefs.Count(); ++i) {
      const TTarnexIndexDef* index = indexDefs.Items(i);
      if (index == nullptr || index->ColumnCount() == 0) continue;
      const TTarnexIndexColumn& column = index->Columns[0];
      if (!SameName(column.FieldName, fieldDef->Name)) continue;
      // A text column is used only when its case sensitivity matches the comparison's.
      if (IsTextDataType(cc.Field->DataType) && column.CaseInsensitive != comparison.CaseInsensitive) continue;
      if (partialBound && column.Descending) continue;
      std::unique_ptr<TTarnexScopedBlock> key = MakeKeyBuffer(*cc.Field, bound, cc.FieldOnRight, comparison.CaseInsensitive);
      // The key depends only on the field and the value, not on the index. Once it cannot be
      // built, no other index would do, so the search ends.
      if (key == nullptr) return false;
      // For a constant written on the left, the relation is mirrored to read from the column.
      // Example: 10 >= Age becomes Age <= 10, and on a descending column the key relation is then
      // >=. A partial bound is not mirrored, because it came from a symmetric equality.
      TTarnexScanRelation valueRelation = cc.FieldOnRight && !partialBound ? Mirrored(relation) : relation;
      TTarnexScanRelation keyRelation = column.Descending ? Mirrored(valueRelation) : valueRelation;
      TMovedComparison moved;
      moved.Node = node;
      moved.Position = position;
      moved.KeyBuffer = std::move(key);
      // A SQL-null "column < c" range also holds the null keys: the comparison stays to refuse them.
      const bool keep = partialBound || (comparison.NullMode == TTarnexNullMode::SQLNull &&
                                         (valueRelation == TTarnexScanRelation::Less ||
                                          valueRelation == TTarnexScanRelation::LessOrEqual));
      TTarnexScanSearchCondition condition;
      condition.Relation = keyRelation;
      // The scan condition points into the key buffer owned by the moved entry. That buffer stays
      // alive until RestoreComparison or the destructor frees it.
      condition.KeyBuffer = moved.KeyBuffer->Data();
      condition.KeyFieldCount = 1;
      condition.IndexID = index->ObjectID;
      try {
        conditions.AddCondition(condition);
      } catch (...) {
        // When the condition cannot be added, the key buffer is freed before the error continues,
        // and the tree is left untouched.
        FreeMoved(moved);
        throw;
      }
      if (!keep) {
        if (position < 0) {
          // Position -1 means the root comparison itself; detaching it leaves the expression with
          // no root.
          moved.Detached = std::move(Root_);
        } else {
          auto& children = Root_->Children;
          moved.Detached = std::move(children[static_cast<size_t>(position)]);
          // Erasing the child shifts the next one into this position. This is why a true return
          // leaves the loop index where it is.
          children.erase(children.begin() + position);
        }
      }
      Moved_.push_back(std::move(moved));
      // An undo entry is recorded even for a kept comparison, so that restoring it also frees its
      // key buffer.
      undo.push_back(TTarnexIndexConditionUndoEntry{true, node, this});
      return !keep;
    }
    return false;
  };

  if (rootIsComparison) {
    tryMove(Root_.get(), -1);
    return;
  }
  // Example: for AND(a > 1, b = 'x', c <> 2) with an index on a, the comparison a > 1 is moved and
  // the loop retries index 0, which now holds b = 'x'.
  for (int32_t i = 0; Root_ && i < Root_->ChildCount();) {
    if (!tryMove(Root_->Child(i), i)) ++i;
  }
  if (Root_ && Root_->ChildCount() == 0) {
    // The emptied AND leaves the tree; it is rebuilt when the comparisons come back.
    Root_.reset();
  }
}

// Searches from the latest move backwards and handles only the first entry for this node. Returns
// false when none is held.
bool TTarnexExpression::RestoreComparison(TTarnexExprNode* comparison) {
  for (size_t i = Moved_.size(); i-- > 0;) {
    TMovedComparison& moved = Moved_[i];
    if (moved.Node != comparison) continue;
    if (moved.Detached) {
      // A detached node missed the record buffers set while it was out of the tree, so it gets the
      // current one.
      moved.Detached->SetRecordBuffer(RecordBuffer_);
      if (moved.Position < 0) {
        // A former root is joined by AND to whatever root exists now, or becomes the root again.
        if (Root_) AddComparison(std::move(moved.Detached));
        else Root_ = std::move(moved.Detached);
      } else {
        // When the emptied AND was dropped, a new one is made. The node goes back to its old
        // position, limited to the children present now.
        if (!Root_) Root_ = std::make_unique<TTarnexExprNodeBoolean>(OP::And);
        auto& children = Root_->Children;
        size_t at = std::min(static_cast<size_t>(moved.Position), children.size());
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved.Detached));
      }
    }
    // A kept comparison has nothing detached, so only its key buffer is freed.
    FreeMoved(moved);
    Moved_.erase(Moved_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

void ExtractIndexConditions(TTarnexScanSearchConditionArray& conditions, const TTarnexIndexDefs& indexDefs,
                            TTarnexIndexConditionUndoList& undo) {
  // Only the conditions present now: the key conditions appended on the way carry no expression.
  const int32_t count = conditions.Count();
  for (int32_t i = 0; i < count; ++i) {
    TTarnexExpression* expression = conditions.Item(i).Expression;
    if (expression != nullptr) expression->ExtractIndexConditions(indexDefs, conditions, undo);
  }
}

void RestoreIndexConditions(TTarnexIndexConditionUndoList& undo) {
  // Every entry is checked before any is restored, so an incomplete entry raises 20060 to 20062
  // with nothing changed.
  for (const auto& entry : undo) {
    if (!entry.Expression) throw ETarnexException(20060, TarnexConsts::SPointerNil);
    if (!entry.Comparison) throw ETarnexException(20061, TarnexConsts::SPointerNil);
    if (!entry.Moved) throw ETarnexException(20062, TarnexConsts::SPointerNil);
  }
  // Latest move first, so every comparison goes back to the place it left.
  for (auto entry = undo.rbegin(); entry != undo.rend(); ++entry) entry->Expression->RestoreComparison(entry->Comparison);
  undo.clear();
}

// True when the root, or a direct child of a root AND, is a whole-value equality between a plain
// text field and a text constant longer than the field's size. MakeKeyBuffer refuses to build a
// key for such a constant.
bool TTarnexExpression::HasOverlongStringEquality() const {
  auto overlong = [](TTarnexExprNode* node) {
    TColumnComparison cc;
    if (!AsColumnComparison(node, cc) || cc.Comparison->Operator != OP::Equal || cc.Comparison->Partial) return false;
    const TTarnexVariant& value = cc.Constant->Value;
    return IsPlainTextDataType(cc.Field->DataType) && value.IsText() && value.TextLength() > cc.Field->Size;
  };
  if (!Root_) return false;
  if (Root_->Operator == OP::And && dynamic_cast<TTarnexExprNodeBoolean*>(Root_.get()) != nullptr) {
    for (auto& child : Root_->Children)
      if (overlong(child.get())) return true;
    return false;
  }
  return overlong(Root_.get());
}
