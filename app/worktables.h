// The working tables of the program: the inspection table, the pest list and the report work
// table, as names and fields in column order. The inspection and pest list files hold a column
// per field in this order; the main window creates all three tables from these definitions.
#pragma once

#include <array>
#include <cstddef>

class TTarnexTable;

inline constexpr const char* peststablename = "peststable";
inline constexpr const char* pestlisttablename = "pestlisttable";
inline constexpr const char* rtabtablename = "Table1307279792";

// One field of a working table.
struct TWorkField {
  const char* Name;
  char Kind;  // 'S' string, 'D' date, 'M' memo, 'F' floating-point number
  int Size;   // characters of a string or memo; 0 otherwise
};

// Every field of the inspection table, and the first three of the pest list, have an index of
// their own name.
inline constexpr std::array<TWorkField, 10> pestsfields = {{
    {"trapnum", 'S', 10}, {"area", 'S', 30},   {"location", 'S', 30}, {"inspected", 'D', 0}, {"common", 'S', 30},
    {"latin", 'S', 30},   {"count", 'S', 8},   {"lifestage", 'S', 10}, {"ecotype", 'S', 15},  {"notes", 'S', 100},
}};
inline constexpr std::array<TWorkField, 4> pestlistfields = {{
    {"common", 'S', 30}, {"latin", 'S', 30}, {"ecotype", 'S', 15}, {"notes", 'M', 10},
}};
inline constexpr std::array<TWorkField, 2> rtabfields = {{{"common", 'S', 40}, {"count", 'F', 0}}};
// The pest list's eco type is read and written through a field of this size.
inline constexpr int pestlistecotypesize = 10;

// Replaces the field definitions of `table` (closed) by `fields` (count of them), in order.
void defineworkfields(TTarnexTable& table, const TWorkField* fields, std::size_t count);
template <std::size_t N>
void defineworkfields(TTarnexTable& table, const std::array<TWorkField, N>& fields) {
  defineworkfields(table, fields.data(), N);
}
// Adds to `table` the index `name` over the field of that name, ignoring case.
void defineworkindex(TTarnexTable& table, const char* name);
