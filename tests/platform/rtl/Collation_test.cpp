/*
 * Tests the comparison functions CompareStringA and CompareStringW, the Ansi and Wide comparison
 * and case helpers, and the fixed-field comparison. Results are checked against hand-written
 * orders, against each other and against the collator reached through rtl_detail. The fixture
 * resets the collation locale to root before and after each test, because SetCollationLocale
 * changes state that every later comparison reads. The helpers Narrow and Wide pass the same
 * code-page text to the narrow API and, after widening, to the wide one. Random pairs, pairwise
 * ordering properties and a threaded run extend the coverage beyond the fixed tables.
 */
#include "platform/rtl/Collation.h"

#include "platform/rtl/CodePage.h"
#include "platform/rtl/CollationDetail.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

class CollationTest : public ::testing::Test {
protected:
  // The reset runs in both SetUp and TearDown, so a test that changes the locale, or fails midway,
  // cannot pass its tailoring on to the next test.
  void SetUp() override { SetCollationLocale("root"); }
  void TearDown() override { SetCollationLocale("root"); }

  // A count of -1 makes the comparison read up to the terminating NUL, which c_str supplies.
  static int Narrow(const std::string& a, const std::string& b, uint32_t flags) {
    return CompareStringA(LOCALE_USER_DEFAULT, flags, a.c_str(), -1, b.c_str(), -1);
  }
  static int Wide(const std::string& a, const std::string& b, uint32_t flags) {
    // Widening with Cp1252ToUtf16 gives the wide API the same characters the narrow API sees, so
    // the two results can be required to be equal.
    const std::u16string wa = Cp1252ToUtf16(a), wb = Cp1252ToUtf16(b);
    return CompareStringW(LOCALE_USER_DEFAULT, flags, wa.c_str(), -1, wb.c_str(), -1);
  }
};

constexpr int LT = CSTR_LESS_THAN, EQ = CSTR_EQUAL, GT = CSTR_GREATER_THAN;

struct OrderCase {
  std::string A, B;
  int CaseSensitive;  // result without flags
  int IgnoreCase;     // result with NORM_IGNORECASE
};

// Each row is checked four ways: narrow and wide, with and without NORM_IGNORECASE.
TEST_F(CollationTest, RootOrderIsAlphabeticWithPunctuationSignificant) {
  const std::vector<OrderCase> cases = {
      {"a", "B", LT, LT},                  // not ASCII order
      {"B", "a", GT, GT},
      {"abc", "ABC", LT, EQ},              // lower case first at tertiary strength
      {"ABC", "abc", GT, EQ},
      {"abc", "abd", LT, LT},
      {"e", "\xE9", LT, LT},               // accents differ even ignoring case
      {"\xC9", "\xE9", GT, EQ},
      {"a-b", "ab", LT, LT},               // punctuation is not ignored
      {"ab", "a-b", GT, GT},
      {"a b", "ab", LT, LT},
      {"a", "a ", LT, LT},                 // a prefix sorts first
      {"", "", EQ, EQ},
      {"", "a", LT, LT},
      {"10", "9", LT, LT},                 // digits compare as text
      {"Stra\xDF" "e", "Strasse", GT, GT}, // sharp s sorts after ss, also ignoring case
      {"Stra\xDF" "e", "Strasze", LT, LT},
      {"\xE4", "z", LT, LT},
      {"co-op", "coop", LT, LT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Narrow(c.A, c.B, 0), c.CaseSensitive) << c.A << " / " << c.B;
    EXPECT_EQ(Narrow(c.A, c.B, NORM_IGNORECASE), c.IgnoreCase) << c.A << " / " << c.B;
    EXPECT_EQ(Wide(c.A, c.B, 0), c.CaseSensitive) << c.A << " / " << c.B;
    EXPECT_EQ(Wide(c.A, c.B, NORM_IGNORECASE), c.IgnoreCase) << c.A << " / " << c.B;
  }
}

TEST_F(CollationTest, OrderIsConsistentAndNarrowAgreesWithWide) {
  // The 44 words mix case twins, high-range bytes, punctuation, spaces, digits and prefixes, so
  // the pairwise checks meet many kinds of near-tie.
  const std::vector<std::string> words = {
      "",     "a",     "A",      "ab",     "aB",     "Ab",   "AB",     "a-b",   "a b",   "a_b",  "b",
      "B",    "\xE9",  "\xC9",   "e",      "E",      "\x80", "\x9F",   "\xFF",  "y",     "Y",    "z",
      "1",    "10",    "9",      "!",      "~",      "\xDF", "ss",     "SS",    "\xE4",  "\xC4", "ae",
      "\x8A", "s",     "\x9A",   "abc",    "ABC",    "abC",  "a\xE9",  "\xB5",  "\xA0",  " ",    "  ",
  };
  // For each flag setting the test checks 44*44 pairs, and for each pair all 44 third words, which
  // makes 85184 triples per setting.
  for (uint32_t flags : {0u, NORM_IGNORECASE}) {
    for (const auto& a : words) {
      for (const auto& b : words) {
        const int ab = Narrow(a, b, flags);
        ASSERT_EQ(ab, Wide(a, b, flags)) << a << " / " << b;
        // Swapping the arguments must reverse the result. 2*EQ - r turns LESS into GREATER and
        // keeps EQUAL, which relies on EQUAL lying midway between the other two values.
        ASSERT_EQ(ab, CSTR_EQUAL * 2 - Narrow(b, a, flags)) << a << " / " << b;  // antisymmetric
        // Without flags, only identical texts may compare equal.
        if (flags == 0 && ab == CSTR_EQUAL) {
          ASSERT_EQ(a, b);
        }
        for (const auto& c : words) {
          // If a is not greater than b and b is not greater than c, then a must not be greater
          // than c. This makes "not greater" transitive.
          if (ab != CSTR_GREATER_THAN && Narrow(b, c, flags) != CSTR_GREATER_THAN) {
            ASSERT_NE(Narrow(a, c, flags), CSTR_GREATER_THAN) << a << " / " << b << " / " << c;
          }
        }
      }
      // Ignoring case only merges what the case-sensitive order keeps apart.
      for (const auto& b : words) {
        // Two words that tie when compared case-sensitively must also tie when case is ignored.
        if (Narrow(a, b, 0) == CSTR_EQUAL) {
          ASSERT_EQ(Narrow(a, b, NORM_IGNORECASE), CSTR_EQUAL);
        }
      }
    }
  }
}

TEST_F(CollationTest, CountsLimitTheTextButNeverPassANul) {
  // The buffers hold "ab", a NUL and "zz". With a count of 5 the comparison must still stop at the
  // NUL, so the buffer equals "ab" and sorts before "abz".
  const char buffer[] = "ab\0zz";
  const char16_t wideBuffer[] = u"ab\0zz";
  struct Case {
    const char* S1;
    int Count1;
    const char* S2;
    int Count2;
    int Expected;
  };
  // A count limits the text to its first characters, and a count of 0 makes the text empty. A
  // negative count reads to the NUL, the same as -1. A null pointer compares as empty whether its
  // count is 0 or -1. With counts of 1, "b" is compared with "a", so the result is GREATER.
  const std::vector<Case> cases = {
      {"abcdef", 3, "abc", -1, EQ}, {"abcdef", 3, "abd", -1, LT}, {"abc", 2, "ab", -1, EQ},
      {"abc", 0, "", -1, EQ},       {"abc", 0, "x", 0, EQ},        {buffer, 5, "ab", -1, EQ},
      {buffer, 5, "abz", -1, LT},   {"abc", -2, "abc", -1, EQ},    {nullptr, 0, "", -1, EQ},
      {nullptr, -1, "a", -1, LT},   {"b", 1, "abc", 1, GT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, c.S1, c.Count1, c.S2, c.Count2), c.Expected)
        << (c.S1 ? c.S1 : "(null)") << " " << c.Count1 << " / " << c.S2 << " " << c.Count2;
    // The wide copy of the buffer keeps all five characters, including those after the NUL, so the
    // wide path must also stop at the NUL. Other texts are copied up to strlen.
    const std::u16string w1 = c.S1 ? Cp1252ToUtf16(std::string(c.S1, c.S1 == buffer ? 5 : std::strlen(c.S1))) : u"";
    const std::u16string w2 = Cp1252ToUtf16(c.S2);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, c.S1 ? w1.c_str() : nullptr, c.Count1, w2.c_str(), c.Count2),
              c.Expected);
  }
  // The same rule holds for a char16_t buffer whose count reaches past its NUL.
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, wideBuffer, 5, u"ab", 2), EQ);
}

TEST_F(CollationTest, LocalesTailorTheOrder) {
  struct Case {
    std::string Locale, A, B;
    int Expected;
  };
  // Each row sets the locale, checks that CollationLocale returns the same name, and expects one
  // result at both strengths. Under sv, "\xE4" sorts after z, and "a" before "B" holds in every
  // locale tried.
  const std::vector<Case> cases = {
      {"root", "\xE4", "z", LT}, {"de", "\xE4", "z", LT}, {"sv", "\xE4", "z", GT},
      {"sv", "\xE5", "\xE4", LT}, {"de", "a", "B", LT},   {"sv", "a", "B", LT},
  };
  for (const auto& c : cases) {
    SetCollationLocale(c.Locale);
    EXPECT_EQ(CollationLocale(), c.Locale);
    EXPECT_EQ(Narrow(c.A, c.B, 0), c.Expected) << c.Locale << ": " << c.A << " / " << c.B;
    EXPECT_EQ(Narrow(c.A, c.B, NORM_IGNORECASE), c.Expected) << c.Locale << ": " << c.A << " / " << c.B;
  }
}

TEST_F(CollationTest, ProcessLocaleWithoutNationalRulesUsesRoot) {
  // LC_ALL is saved and restored because setenv changes it for the whole process.
  const char* saved = std::getenv("LC_ALL");
  const std::string savedValue = saved ? saved : "";
  for (const std::string name : {"C", "POSIX", "C.UTF-8"}) {
    setenv("LC_ALL", name.c_str(), 1);
    // An empty name takes the locale from the environment. C, POSIX and C.UTF-8 resolve to root.
    SetCollationLocale("");
    EXPECT_EQ(CollationLocale(), "root") << name;
    EXPECT_EQ(Narrow("a", "B", 0), LT) << name;  // en_US_POSIX would put B first
  }
  setenv("LC_ALL", "sv_SE.UTF-8", 1);
  SetCollationLocale("");
  // The codeset suffix is dropped, and Swedish tailoring then applies.
  EXPECT_EQ(CollationLocale(), "sv_SE");
  EXPECT_EQ(Narrow("\xE4", "z", 0), GT);
  if (saved) setenv("LC_ALL", savedValue.c_str(), 1);
  else unsetenv("LC_ALL");
}

TEST_F(CollationTest, ConvenienceFunctionsGiveSigns) {
  // The wrappers return -1, 0 or 1 rather than the CSTR values. The Str forms compare
  // case-sensitively and the Text forms ignore case.
  EXPECT_EQ(AnsiCompareStr("a", "B"), -1);
  EXPECT_EQ(AnsiCompareStr("abc", "ABC"), -1);
  EXPECT_EQ(AnsiCompareText("abc", "ABC"), 0);
  EXPECT_EQ(AnsiCompareText("b", "A"), 1);
  EXPECT_TRUE(AnsiSameText("Stra\xDF" "e", "STRA\xDF" "E"));
  EXPECT_TRUE(AnsiSameText("\xE4\xF6", "\xC4\xD6"));
  EXPECT_FALSE(AnsiSameText("e", "\xE9"));
  EXPECT_EQ(WideCompareStr(u"x", u"X"), -1);
  EXPECT_EQ(WideCompareText(u"x", u"X"), 0);
  EXPECT_EQ(WideCompareText(u"\u00E9", u"f"), -1);
  // Even a std::string holding a NUL is compared only up to that NUL, so the differing bytes after
  // it do not count.
  EXPECT_EQ(AnsiCompareStr(std::string("a\0b", 3), std::string("a\0c", 3)), 0);  // stops at the NUL
}

TEST_F(CollationTest, CaseMappingStaysInTheCodePage) {
  // Narrow case mapping changes a byte only when the mapped character is also in the code page.
  // The example is "\xDF", which stays as it is in AnsiUpperCase. The wide forms may change the
  // length: sharp s upper-cases to "SS", and U+0130 lowers to two units.
  EXPECT_EQ(AnsiUpperCase("abc\xE4\xFF\xDF\x9A\xB5 1-"), "ABC\xC4\x9F\xDF\x8A\xB5 1-");
  EXPECT_EQ(AnsiLowerCase("ABC\xC4\x9F\x8A\xD0 1-"), "abc\xE4\xFF\x9A\xF0 1-");
  EXPECT_EQ(WideUpperCase(u"stra\u00DFe \u0101"), u"STRASSE \u0100");
  EXPECT_EQ(WideLowerCase(u"\u00C0B\u0130"), u"\u00E0bi\u0307");
  // The tr locale changes the i/I mapping. The narrow forms leave these letters unchanged because
  // the Turkish results fall outside the page.
  SetCollationLocale("tr");
  EXPECT_EQ(AnsiUpperCase("i"), "i");  // dotted capital I is not in the code page
  EXPECT_EQ(AnsiLowerCase("I"), "I");  // nor is dotless small i
  EXPECT_EQ(WideUpperCase(u"i"), u"\u0130");
  EXPECT_EQ(WideLowerCase(u"I"), u"\u0131");
}

TEST_F(CollationTest, ThreadsCompareConcurrently) {
  std::vector<std::string> words;
  // Nine characters give 81 two-character words and 6561 ordered pairs.
  for (char a : std::string("aAbB-e\xE9 z"))
    for (char b : std::string("aAbB-e\xE9 z")) words.push_back(std::string(1, a) + b);
  std::vector<int> expected;
  for (const auto& a : words)
    for (const auto& b : words) expected.push_back(Narrow(a, b, (a[0] & 1) ? NORM_IGNORECASE : 0));
  // The counter is atomic so that increments from the four threads are not lost.
  std::atomic<int> mismatches{0};
  auto work = [&] {
    for (int round = 0; round < 20; ++round) {
      size_t k = 0;
      for (const auto& a : words)
        for (const auto& b : words)
          if (Narrow(a, b, (a[0] & 1) ? NORM_IGNORECASE : 0) != expected[k++]) ++mismatches;
    }
  };
  std::vector<std::thread> threads;
  // Four threads each repeat all 6561 comparisons 20 times against the single-threaded results.
  for (int i = 0; i < 4; ++i) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// Pairs of printable-ASCII texts of the kinds that stress a per-character comparison.
std::vector<std::pair<std::string, std::string>> RandomPairs(unsigned seed, int count) {
  // A fixed seed makes the pairs, and so any failure, the same on every run.
  std::mt19937 random(seed);
  const std::string pool = "aAbBeEsSzZvVwW019 -_.,;'\"!?~()[]{}@#$%&*+=<>/\\|^`";
  // Returns a value in [0, n).
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto randomChar = [&]() -> char {
    // One character in three is any printable ASCII, since 0x20 + [0, 95) covers 0x20..0x7E. The
    // rest come from the pool of letters and punctuation.
    return pick(3) == 0 ? static_cast<char>(0x20 + pick(95)) : pool[static_cast<size_t>(pick(static_cast<int>(pool.size())))];
  };
  auto randomText = [&](int maxLength) {
    std::string s;
    // The length is drawn from [0, maxLength], so empty texts occur.
    for (int i = pick(maxLength + 1); i > 0; --i) s += randomChar();
    return s;
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  while (static_cast<int>(pairs.size()) < count) {
    std::string a = randomText(10), b;
    // There are seven kinds of pair: an unrelated text, and six derived from a. In the derived
    // pairs any prefix length, including 0 and the full length, or any insertion point, including
    // the end, can be chosen.
    switch (pick(7)) {
      case 0: b = randomText(10); break;
      case 1: b = a; break;                                                     // equal
      case 2:                                                                   // case twin
        b = a;
        // XOR with 0x20 flips the case of an ASCII letter. Each letter is flipped with probability
        // one half.
        for (char& c : b) if (std::isalpha(static_cast<unsigned char>(c)) && pick(2)) c ^= 0x20;
        break;
      case 3: b = a.substr(0, static_cast<size_t>(pick(static_cast<int>(a.size()) + 1))); break;  // prefix
      case 4: b = a + randomChar(); break;                                      // extension
      case 5:                                                                   // one character inserted
        b = a;
        b.insert(static_cast<size_t>(pick(static_cast<int>(a.size()) + 1)), 1, " -'."[pick(4)]);
        break;
      default:                                                                  // one character changed
        b = a;
        if (!b.empty()) b[static_cast<size_t>(pick(static_cast<int>(b.size())))] = randomChar();
        break;
    }
    pairs.emplace_back(a, b);
  }
  return pairs;
}

// For each locale, the test first checks whether the printable-ASCII shortcut is enabled. Then
// both APIs must agree with CompareWithCollator on 30000 random pairs at both strengths. Only the
// first five mismatches are reported in detail, but all of them are counted.
TEST_F(CollationTest, FastPathAgreesWithTheCollator) {
  struct Case {
    std::string Locale;
    bool Fast;  // whether printable ASCII may use the rank tables
  };
  // Czech, Hungarian and Danish contract letter pairs ("ch", "cs", "aa"), Canadian French
  // weighs accents backwards: those leave everything to ICU.
  const std::vector<Case> cases = {{"root", true}, {"de", true}, {"sv", true}, {"en_US", true}, {"es", true},
                                   {"da", false}, {"cs", false}, {"hu", false}, {"fr_CA", false}};
  const auto pairs = RandomPairs(20240611, 30000);
  for (const auto& c : cases) {
    SetCollationLocale(c.Locale);
    EXPECT_EQ(rtl_detail::CollationFastPathEnabled(), c.Fast) << c.Locale;
    int differences = 0;
    for (const auto& [a, b] : pairs) {
      const std::u16string wa = Cp1252ToUtf16(a), wb = Cp1252ToUtf16(b);
      for (uint32_t flags : {0u, NORM_IGNORECASE}) {
        const int expected = rtl_detail::CompareWithCollator(flags, wa.c_str(), -1, wb.c_str(), -1);
        const int narrow = Narrow(a, b, flags), wide = Wide(a, b, flags);
        if (narrow != expected || wide != expected) {
          if (++differences <= 5) ADD_FAILURE() << c.Locale << " flags " << flags << ": '" << a << "' / '" << b << "'";
        }
      }
    }
    EXPECT_EQ(differences, 0) << c.Locale;
  }
}

TEST_F(CollationTest, FastPathHandsOtherCharactersToTheCollator) {
  // Texts that are printable ASCII except for one character, where only ICU knows the answer.
  const std::vector<OrderCase> cases = {
      {"ab\x01", "ab", EQ, EQ},        // a control character is ignorable
      {"a\xE4", "az", LT, LT},          // root: a-umlaut sorts with a
      {"abc\x7F", "abc", EQ, EQ},
      {"\xC4" "b", "Ab", GT, GT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Narrow(c.A, c.B, 0), c.CaseSensitive) << c.A << " / " << c.B;
    EXPECT_EQ(Narrow(c.A, c.B, NORM_IGNORECASE), c.IgnoreCase) << c.A << " / " << c.B;
  }
  // The wide API must treat a plus a combining diaeresis like the precomposed letter. Under sv it
  // therefore sorts after z and ties with U+00E4.
  const std::u16string combining = u"a\u0308";  // a + combining diaeresis
  SetCollationLocale("sv");
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, combining.c_str(), -1, u"z", -1), GT);
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, combining.c_str(), -1, u"\u00E4", -1), EQ);
}

TEST_F(CollationTest, PrintableCheckFindsAnyOtherCharacterAtAnyPosition) {
  const std::vector<char16_t> outside = {0x00, 0x01, 0x1F, 0x7F, 0x80, 0xA0, 0xFF, 0x100, 0x2020, 0x7F20, 0xFF20, 0xFFFF};
  // Texts of every length from 0 to 19 are checked, and every position within each text is
  // replaced in turn by each non-printable unit.
  for (int length = 0; length <= 19; ++length) {
    std::u16string wide(static_cast<size_t>(length), u'~');
    // 37 and 95 share no factor, so 0x20 + (i*37) % 95 visits printable characters without
    // repeating for 95 steps. For example, i = 3 gives 0x20 + 111 % 95 = 0x30.
    for (int i = 0; i < length; ++i) wide[static_cast<size_t>(i)] = static_cast<char16_t>(0x20 + (i * 37) % 95);
    const std::string narrow = Utf16ToCp1252(wide);
    ASSERT_TRUE(rtl_detail::AllPrintableAscii(wide.data(), length)) << length;
    ASSERT_TRUE(rtl_detail::AllPrintableAscii(narrow.data(), length)) << length;
    for (int pos = 0; pos < length; ++pos) {
      for (char16_t c : outside) {
        std::u16string w = wide;
        w[static_cast<size_t>(pos)] = c;
        EXPECT_FALSE(rtl_detail::AllPrintableAscii(w.data(), length)) << length << " " << pos << " " << int(c);
        // Only units below 0x100 fit in a narrow byte, so only those are also tried in the narrow
        // copy.
        if (c < 0x100) {
          std::string n = narrow;
          n[static_cast<size_t>(pos)] = static_cast<char>(c);
          EXPECT_FALSE(rtl_detail::AllPrintableAscii(n.data(), length)) << length << " " << pos << " " << int(c);
        }
      }
    }
  }
  // Long texts with an ignorable control character: only ICU knows they are equal.
  const std::string longText = "abcdefghijklmnopqrstuvwxyz";
  // The control character comes after twelve printable characters in the narrow text and after
  // nine in the wide one, so it is met only after an all-printable prefix.
  EXPECT_EQ(Narrow(longText.substr(0, 12) + "\x01" + longText.substr(12), longText, 0), EQ);
  const std::u16string wideText = Cp1252ToUtf16(longText), wideWithControl = wideText.substr(0, 9) + u"\x01" + wideText.substr(9);
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, wideWithControl.c_str(), -1, wideText.c_str(), -1), EQ);
}

TEST_F(CollationTest, FieldComparisonAgreesWithCountedComparison) {
  // Texts in fixed-size fields: ending at a NUL or filling the field, with bytes after the NUL
  // that must not count, and with characters outside printable ASCII before, at and after the
  // first difference. The wider field puts a shared prefix first, so that differences, NULs
  // and other characters also fall in later eight-byte words.
  const std::vector<std::string> extras = {"", "\xE4", "\x01", "\xC4x", "a\x7F"};
  const auto pairs = RandomPairs(77, 6000);
  for (const int fieldSize : {12, 37}) {
    // The shared prefix is 17 characters long, so the texts start to differ only in the third
    // eight-byte word of the wider field.
    const std::string shared = fieldSize > 12 ? "Shared prefix 17." : "";
    // A text is never longer than its field: at most 11 characters for 12, and 28 for 37. Every
    // field therefore starts with a NUL at or after the text. Variant 0 keeps the NUL padding.
    // Variant 1 fills everything after the first NUL with 'Q'. Variant 2 replaces every NUL with
    // 'k', so the field's end stops the text.
    auto field = [&](std::string text, int variant) {
      text.resize(static_cast<size_t>(fieldSize), '\0');
      if (variant % 3 == 1)
        for (size_t k = text.find('\0'); k != std::string::npos && k + 1 < text.size(); ++k) text[k + 1] = 'Q';
      if (variant % 3 == 2) for (char& c : text) if (c == '\0') c = 'k';  // no NUL: the field's end stops it
      return text;
    };
    for (const std::string locale : {"root", "cs"}) {
      SetCollationLocale(locale);
      int differences = 0, n = 0;
      for (const auto& [a, b] : pairs) {
        ++n;
        const std::string& extra = extras[static_cast<size_t>(n) % extras.size()];
        std::string ta = shared + a.substr(0, 9), tb = shared + b.substr(0, 9);
        if (n % 2 == 0) ta.insert(ta.size() / 2, extra); else tb += extra;
        // Every seventh a uses variant 2, and b uses n/3. The two fields' variants therefore vary
        // independently.
        const std::string fa = field(ta, n % 7 == 0 ? 2 : n), fb = field(tb, n / 3);
        for (uint32_t flags : {0u, NORM_IGNORECASE}) {
          // The counted comparison stops at the first NUL or at the field size, whichever comes
          // first, and serves as the reference. Running under cs, where the shortcut is off,
          // covers the collator path too.
          const int expected = CompareStringA(LOCALE_USER_DEFAULT, flags, fa.data(), fieldSize, fb.data(), fieldSize);
          const int inField = CompareStringAInField(flags, fa.data(), fb.data(), fieldSize);
          if (inField != expected && ++differences <= 5)
            ADD_FAILURE() << locale << " size " << fieldSize << " flags " << flags << ": '" << ta << "' / '" << tb << "'";
        }
      }
      EXPECT_EQ(differences, 0) << locale << " " << fieldSize;
    }
  }
  // The result itself, not only agreement: a prefix first, case only at tertiary strength, a
  // full field without NUL read to its end and no further.
  SetCollationLocale("root");
  // "ab" sorts before "abc" as a prefix. The bytes after each NUL are ignored.
  EXPECT_EQ(CompareStringAInField(0, "ab\0zz", "abc\0\0", 5), LT);
  EXPECT_EQ(CompareStringAInField(NORM_IGNORECASE, "aB\0xx", "Ab\0yy", 5), EQ);
  EXPECT_EQ(CompareStringAInField(0, "aB\0xx", "Ab\0yy", 5), LT);  // lower case first
  // A size of 3 stops before X and Y, so the fields tie.
  EXPECT_EQ(CompareStringAInField(0, "abcX", "abcY", 3), EQ);
  EXPECT_EQ(CompareStringAInField(0, "a\xE4\0", "az\0", 3), LT);
}

}  // namespace
