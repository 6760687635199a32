// The system's one rule for names (of databases, tables, fields, indexes, constraints, sequences,
// sessions and parameters): they compare ignoring case by the locale's upper-casing of
// Windows-1252 (AnsiUpperCase), and generated names are made unique by a number.
// Every function here may be called from several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Whether a and b are the same name: equal after AnsiUpperCase, byte by byte. Upper-casing maps
// one byte to one byte, so names of different lengths always differ; an accented name matches
// its other case exactly when the locale upper-cases its letters to each other.
bool SameName(const std::string& a, const std::string& b);
// Whether names holds name (SameName).
bool InNames(const std::vector<std::string>& names, const std::string& name);
// The form under which two names are equal exactly when SameName holds (AnsiUpperCase): the key
// of a set or map of names, and the upper-case name some messages show.
std::string NameKey(const std::string& name);

// name, or when taken holds it, name + "_1", "_2", ...: the first that taken does not hold.
std::string UniqueName(const std::string& name, const std::vector<std::string>& taken);

// A random number from 0 to range - 1 (range > 0): the one source of the numbers that make
// generated names unique.
int32_t RandomNumber(int32_t range);
// The range of the number a generated object name takes: 0 to 2147483646.
constexpr int32_t NameNumberRange = 2147483647;
// prefix followed by a random number from 0 to range - 1, drawn again while taken(name) holds.
template <typename TTaken>
std::string RandomName(const std::string& prefix, TTaken&& taken, int32_t range = NameNumberRange) {
  std::string name;
  do {
    name = prefix + std::to_string(RandomNumber(range));
  } while (taken(name));
  return name;
}
// prefix followed by a random number from 0 to 2147483646, not checked against other names.
inline std::string RandomName(const std::string& prefix) {
  return RandomName(prefix, [](const std::string&) { return false; });
}
// name itself when taken(name) does not hold, else RandomName(suffixBase, taken, range).
template <typename TTaken>
std::string FreeName(const std::string& name, const std::string& suffixBase, TTaken&& taken,
                     int32_t range = NameNumberRange) {
  return taken(name) ? RandomName(suffixBase, taken, range) : name;
}
