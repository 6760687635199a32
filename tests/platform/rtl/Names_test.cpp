#include "platform/rtl/Names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/rtl/Collation.h"

namespace {

class NamesTest : public ::testing::Test {
protected:
  void SetUp() override { SetCollationLocale("root"); }
  void TearDown() override { SetCollationLocale("root"); }
};

struct TNamePair {
  const char* A;
  const char* B;
  bool Same;
};

// Windows-1252 bytes: \xE9 e acute, \xC9 E acute, \xE4 a umlaut, \xC4 A umlaut, \xFF y umlaut,
// \x9F Y umlaut, \xDF sharp s (no one-character capital), \x9A / \x8A s caron.
const TNamePair NamePairs[] = {
    {"pests", "PESTS", true},
    {"Pests", "pestS", true},
    {"pests", "pest", false},               // shorter
    {"pest", "pests", false},               // longer
    {"", "", true},
    {"", "a", false},
    {"a_1", "A_1", true},
    {"a-1", "a_1", false},                  // punctuation is not folded
    {"caf\xE9", "CAF\xC9", true},           // accented letters and their capitals
    {"caf\xE9", "cafe", false},             // an accent is part of the name
    {"caf\xE9", "CAFE", false},
    {"\xE4rger", "\xC4RGER", true},
    {"m\xFF", "M\x9F", true},
    {"\x9Ale", "\x8ALE", true},
    {"stra\xDF" "e", "STRA\xDF" "E", true},   // sharp s stays itself
    {"stra\xDF" "e", "STRASSE", false},      // ... and never becomes two letters
    {"caf\xE9", "caf\xE9s", false},          // accented, different lengths
};

TEST_F(NamesTest, SameNameFollowsTheLocaleUpperCasing) {
  for (const TNamePair& c : NamePairs) {
    SCOPED_TRACE(std::string(c.A) + " / " + c.B);
    EXPECT_EQ(SameName(c.A, c.B), c.Same);
    EXPECT_EQ(SameName(c.B, c.A), c.Same);
    // The key form agrees with the comparison, and so does a list search.
    EXPECT_EQ(NameKey(c.A) == NameKey(c.B), c.Same);
    EXPECT_EQ(InNames({"other", c.A}, c.B), c.Same);
  }
}

TEST_F(NamesTest, SameNameFollowsTheLocale) {
  SetCollationLocale("tr");
  // Under Turkish rules the capital of i is the dotted capital I, which the code page lacks:
  // i stays itself and is not I.
  EXPECT_FALSE(SameName("id", "ID"));
  EXPECT_TRUE(SameName("caf\xE9", "CAF\xC9"));
  EXPECT_EQ(NameKey("id") == NameKey("ID"), SameName("id", "ID"));
}

TEST_F(NamesTest, UniqueNameNumbersTakenNamesIgnoringCase) {
  EXPECT_EQ(UniqueName("count", {}), "count");
  EXPECT_EQ(UniqueName("count", {"COUNT"}), "count_1");
  EXPECT_EQ(UniqueName("count", {"COUNT", "count_1", "Count_2"}), "count_3");
  EXPECT_EQ(UniqueName("caf\xE9", {"CAF\xC9"}), "caf\xE9_1");
}

TEST_F(NamesTest, RandomNamePrefixAndNumber) {
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    std::string name = RandomName("TEMPORARY_TABLE_");
    ASSERT_EQ(name.rfind("TEMPORARY_TABLE_", 0), 0u);
    std::string digits = name.substr(16);
    ASSERT_FALSE(digits.empty());
    EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }));
    EXPECT_LE(std::stoll(digits), 2147483646);
    names.insert(name);
  }
  EXPECT_GT(names.size(), 15u);
}

TEST_F(NamesTest, RandomNameIsDrawnAgainWhileTaken) {
  // With two possible numbers and one of them taken, every name drawn is the other one.
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(RandomName("N", [](const std::string& n) { return n == "N0"; }, 2), "N1");
  // FreeName keeps a free name and numbers a taken one.
  const std::vector<std::string> taken = {"FK_ACTION"};
  auto isTaken = [&](const std::string& n) { return InNames(taken, n); };
  EXPECT_EQ(FreeName("fk_other", "fk_", isTaken), "fk_other");
  const std::string numbered = FreeName("fk_Action", "fk_", isTaken, 10);
  EXPECT_EQ(numbered.rfind("fk_", 0), 0u);
  EXPECT_EQ(numbered.size(), 4u);
}

TEST_F(NamesTest, RandomNumberStaysInItsRange) {
  std::set<int32_t> seen;
  for (int i = 0; i < 200; ++i) {
    const int32_t n = RandomNumber(5);
    ASSERT_GE(n, 0);
    ASSERT_LT(n, 5);
    seen.insert(n);
  }
  EXPECT_EQ(seen.size(), 5u);
}

}  // namespace
