// Name rules the relational operators share: names compare ignoring case (the locale's
// upper-casing), result columns get unique names, and only some column types can key an index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/access/TarnexTypesRoutines.h"
#include "platform/rtl/Collation.h"

// Whether a and b are the same name ignoring case.
inline bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && AnsiUpperCase(a) == AnsiUpperCase(b);
}

// Whether names holds name (ignoring case).
inline bool InNames(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (SameName(n, name)) return true;
  return false;
}

// name, or name followed by "_1", "_2", ... : the first that taken does not hold.
inline std::string UniqueName(const std::string& name, const std::vector<std::string>& taken) {
  std::string candidate = name;
  for (int32_t n = 1; InNames(taken, candidate); ++n) candidate = name + "_" + std::to_string(n);
  return candidate;
}

// Column types an index can key: every type but the byte and large-object kinds (codes 1 to 28).
inline bool IsKeyFieldType(TTarnexFieldType type) {
  const int32_t code = static_cast<int32_t>(type);
  return code >= 1 && code <= 28;
}

// Column types INTERSECT, EXCEPT and UNION ALL keep: Char to AutoInc and Single to TimeStamp
// (codes 1 to 12 and 20 to 28).
inline bool IsUnionComparableType(TTarnexFieldType type) {
  const int32_t code = static_cast<int32_t>(type);
  return (code >= 1 && code <= 12) || (code >= 20 && code <= 28);
}
