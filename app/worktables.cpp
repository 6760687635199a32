// Field and index definitions of the working tables.
#include "app/worktables.h"

#include "engine/client/TarnexMain.h"

namespace {

// 'S' and any other letter give a string field.
TFieldType FieldTypeOf(const TWorkField& f) {
  switch (f.Kind) {
    case 'D': return TFieldType::ftDate;
    case 'M': return TFieldType::ftMemo;
    case 'F': return TFieldType::ftFloat;
    default: return TFieldType::ftString;
  }
}

}  // namespace

void defineworkfields(TTarnexTable& table, const TWorkField* fields, std::size_t count) {
  // The old definitions are cleared first, so calling this again replaces the fields rather than
  // appending to them.
  table.FieldDefs().Clear();
  for (std::size_t i = 0; i < count; ++i) table.FieldDefs().Add(fields[i].Name, FieldTypeOf(fields[i]), fields[i].Size, false);
}

void defineworkindex(TTarnexTable& table, const char* name) {
  // Both the index and its field are given `name`. Because case is ignored, names that differ only
  // in case sort together in a walk in index order.
  table.IndexDefs().Add(name, name, TIndexOptions{TIndexOption::ixCaseInsensitive});
}
