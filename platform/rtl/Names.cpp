// The name rule and the generated-name numbers.
#include "platform/rtl/Names.h"

#include <random>

#include "platform/rtl/Collation.h"

bool SameName(const std::string& a, const std::string& b) { return AnsiSameUpperCase(a, b); }

bool InNames(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (SameName(n, name)) return true;
  return false;
}

std::string NameKey(const std::string& name) { return AnsiUpperCase(name); }

std::string UniqueName(const std::string& name, const std::vector<std::string>& taken) {
  std::string candidate = name;
  for (int32_t n = 1; InNames(taken, candidate); ++n) candidate = name + "_" + std::to_string(n);
  return candidate;
}

int32_t RandomNumber(int32_t range) {
  // One generator per thread: no lock, and no thread sees another's sequence.
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int32_t>(0, range - 1)(generator);
}
