/*
 * Tests the date and time routines. A date is a count of days with the time of day as a fraction.
 * The tests cover the encoding and decoding of that value, calendar rules, range checks and their
 * EConvertError messages, and values before day 0. They also cover the clock, pattern formatting
 * and parsing under TFormatSettings, the two-digit year window, and settings built from locale
 * names or LC_ALL. The fixture resets the global FormatSettings() to en-US before each test,
 * because calls without a settings argument read it. ThisYear reads the local clock, so
 * expectations for missing or two-digit years follow the current year.
 */
#include "platform/rtl/DateUtils.h"

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace {

class DateUtilsTest : public ::testing::Test {
protected:
  // The global settings are reset here, so each test starts from en-US whatever an earlier test
  // left behind.
  void SetUp() override { FormatSettings() = TFormatSettings::EnUS(); }

  // Returns the local calendar year. Tests use it to work out which year a text with no year, or
  // with a two-digit year, should get.
  static int ThisYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
  }
};

struct YMD {
  int Year, Month, Day;
};

TEST_F(DateUtilsTest, DatesCountDaysFromTheEpoch) {
  // Day numbers as the calendar gives them: 1899-12-30 is day 0.
  const std::vector<std::pair<YMD, double>> known = {
      {{1899, 12, 30}, 0},      {{1899, 12, 29}, -1},       {{1900, 1, 1}, 2},      {{2000, 1, 1}, 36526},
      {{2011, 5, 6}, 40669},    {{1, 1, 1}, -693593},       {{9999, 12, 31}, 2958465},
  };
  // Each fixed point must encode to its day number and decode back. The y*10000 + m*100 + d key
  // compares all three parts in one expectation.
  for (const auto& [d, days] : known) {
    EXPECT_EQ(EncodeDate(d.Year, d.Month, d.Day), days) << d.Year << "-" << d.Month << "-" << d.Day;
    int y, m, dd;
    DecodeDate(days, y, m, dd);
    EXPECT_EQ(y * 10000 + m * 100 + dd, d.Year * 10000 + d.Month * 100 + d.Day);
  }
  // Every day of the range decodes to a valid date one after the previous, and back.
  int prevY, prevM, prevD;
  DecodeDate(-693593, prevY, prevM, prevD);
  // Every day from 1/1/1 to 9999-12-31 is visited, which is 3652058 steps. Each must decode to the
  // day after the previous one, and every 1009th day is also re-encoded.
  for (int days = -693592; days <= 2958465; ++days) {
    int y, m, d;
    DecodeDate(days, y, m, d);
    // The next day is either the following day of the same month, or the 1st after the last day of
    // a month, rolling over the month or the year. For example, day 0 is 1899-12-30, day 1 is
    // 12-31, and day 2 rolls over to 1900-01-01.
    const bool next = (d == prevD + 1 && m == prevM && y == prevY) ||
                      (d == 1 && prevD == DaysInMonth(prevY, prevM) &&
                       ((m == prevM + 1 && y == prevY) || (m == 1 && prevM == 12 && y == prevY + 1)));
    ASSERT_TRUE(next) << days;
    if (days % 1009 == 0) {
      ASSERT_EQ(EncodeDate(y, m, d), days);
    }
    prevY = y, prevM = m, prevD = d;
  }
  // Weekdays are numbered from Sunday as 1, so Friday is 6.
  EXPECT_EQ(DayOfWeek(EncodeDate(2011, 5, 6)), 6);   // a Friday
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);      // a Monday
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 24)), 1); // a Sunday, before the epoch
  // A time fraction does not change the weekday.
  EXPECT_EQ(DayOfWeek(EncodeDate(2011, 5, 6) + 0.75), 6);
}

TEST_F(DateUtilsTest, CalendarRules) {
  // Years divisible by 4 are leap years, except centuries not divisible by 400, so 1900 is not a
  // leap year and 2000 is.
  for (const auto& [year, leap] : std::vector<std::pair<int, bool>>{{1900, false}, {2000, true}, {2024, true}, {2023, false}, {4, true}})
    EXPECT_EQ(IsLeapYear(year), leap) << year;
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 4), 30);
  EXPECT_EQ(DaysInMonth(2023, 12), 31);
}

TEST_F(DateUtilsTest, EncodingRefusesOutOfRangeParts) {
  // The bad dates are years 0 and 10000, month 0 and month 13, day 0, February 29 in a non-leap
  // year, and April 31.
  const std::vector<YMD> badDates = {{0, 1, 1}, {10000, 1, 1}, {2011, 0, 1}, {2011, 13, 1}, {2011, 1, 0}, {2011, 2, 29}, {2011, 4, 31}};
  for (const auto& d : badDates) {
    TDateTime v = 123;
    EXPECT_FALSE(TryEncodeDate(d.Year, d.Month, d.Day, v));
    // On refusal the Try form returns false and leaves its output untouched.
    EXPECT_EQ(v, 123);
    try {
      EncodeDate(d.Year, d.Month, d.Day);
      ADD_FAILURE() << d.Year << "-" << d.Month << "-" << d.Day;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid argument to date encode");
    }
  }
  // The bad times are hour 24, a negative hour, minute or second 60, and millisecond 1000.
  const std::vector<std::array<int, 4>> badTimes = {{24, 0, 0, 0}, {-1, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}};
  for (const auto& t : badTimes) {
    TDateTime v;
    EXPECT_FALSE(TryEncodeTime(t[0], t[1], t[2], t[3], v));
    try {
      EncodeTime(t[0], t[1], t[2], t[3]);
      ADD_FAILURE() << t[0] << ":" << t[1];
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid argument to time encode");
    }
  }
}

TEST_F(DateUtilsTest, TimesDecodeAlsoBeforeTheEpoch) {
  struct Case {
    TDateTime Value;
    YMD Date;
    std::array<int, 4> Time;
  };
  // Before day 0 the integer part gives the date and the fraction's absolute value gives the time.
  // So -1.25 is 1899-12-29 at 06:00. Less than half a millisecond past 23:59:59.999 keeps that
  // moment. 0.99999999999 of a day is 86399999.9991 ms, which is within a millisecond of midnight,
  // so it decodes as the next day at 0:00.
  const std::vector<Case> cases = {
      {EncodeDate(2011, 5, 6) + EncodeTime(13, 45, 30, 250), {2011, 5, 6}, {13, 45, 30, 250}},
      {-1.25, {1899, 12, 29}, {6, 0, 0, 0}},
      {ComposeDateTime(EncodeDate(1800, 3, 1), EncodeTime(18, 0, 0, 0)), {1800, 3, 1}, {18, 0, 0, 0}},
      {EncodeDate(2011, 5, 6) + EncodeTime(23, 59, 59, 999) + 0.4 / 86400000.0, {2011, 5, 6}, {23, 59, 59, 999}},
      {EncodeDate(2011, 5, 6) + 0.99999999999, {2011, 5, 7}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    int y, m, d, h, n, s, z;
    DecodeDate(c.Value, y, m, d);
    DecodeTime(c.Value, h, n, s, z);
    EXPECT_EQ((std::array<int, 3>{y, m, d}), (std::array<int, 3>{c.Date.Year, c.Date.Month, c.Date.Day})) << c.Value;
    EXPECT_EQ((std::array<int, 4>{h, n, s, z}), c.Time) << c.Value;
  }
  EXPECT_EQ(ComposeDateTime(EncodeDate(2011, 5, 6), 0.5), EncodeDate(2011, 5, 6) + 0.5);
  // Composing adds the time to a non-negative date and subtracts it from a negative one.
  EXPECT_EQ(ComposeDateTime(-1, 0.25), -1.25);
}

TEST_F(DateUtilsTest, ClockFollowsTheSystemClock) {
  const std::time_t before = std::time(nullptr);
  const TDateTime now = Now();
  std::tm local{};
  localtime_r(&before, &local);
  // The expected value is built from time() read before Now(), and a tolerance of 5/86400 allows
  // five seconds between the two readings.
  const TDateTime expected = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
                             EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, 0);
  EXPECT_NEAR(now, expected, 5.0 / 86400.0);
  const TDateTime date = Date();
  // Date() has no fraction. Allowing one day of difference from trunc(now) covers a run that
  // crosses midnight.
  EXPECT_EQ(date, std::trunc(date));
  EXPECT_NEAR(date, std::trunc(now), 1.0);
  const TDateTime time = Time();
  EXPECT_GE(time, 0.0);
  EXPECT_LT(time, 1.0);
}

TEST_F(DateUtilsTest, FormatDateTimePatterns) {
  const TDateTime value = EncodeDate(2011, 5, 6) + EncodeTime(14, 7, 9, 45);
  const TDateTime morning = EncodeDate(2011, 5, 6) + EncodeTime(0, 30, 0, 0);
  // Pattern letters ignore case. m means minutes right after h or hh, and month elsewhere. AM/PM
  // keeps the case written, a/p gives one letter, and AMPM uses the settings' strings. Midnight
  // shows as 12 in 12-hour form. ddddd, dddddd, t, tt and c expand to the settings' formats, and c
  // leaves out a zero time. Quoted text and unknown characters are copied as they stand.
  const std::vector<std::tuple<std::string, TDateTime, std::string>> cases = {
      {"d/m/yy", value, "6/5/11"},
      {"dd/mm/yyyy", value, "06/05/2011"},
      {"DD/MM/YYYY", value, "06/05/2011"},
      {"yyyy-mm-dd", value, "2011-05-06"},
      {"ddd dddd", value, "Fri Friday"},
      {"mmm mmmm", value, "May May"},
      {"M", value, "5"},
      {"h:nn:ss.zzz", value, "14:07:09.045"},
      {"z", value, "45"},
      {"hh:mm", value, "14:07"},
      {"h:mm AM/PM", value, "2:07 PM"},
      {"h:mm am/pm", value, "2:07 pm"},
      {"h a/p", value, "2 p"},
      {"h AMPM", value, "2 PM"},
      {"h AMPM", morning, "12 AM"},
      {"hh:nn", morning, "00:30"},
      {"ddddd", value, "5/6/2011"},
      {"dddddd", value, "Friday, May 6, 2011"},
      {"t", value, "2:07 PM"},
      {"tt", value, "2:07:09 PM"},
      {"c", value, "5/6/2011 2:07:09 PM"},
      {"c", EncodeDate(2011, 5, 6), "5/6/2011"},
      {"'day' d \"of\" m", value, "day 6 of 5"},
      {"d x! m", value, "6 x! 5"},
      {"dd/mm/yyyy", EncodeDate(1750, 2, 3) - 0.5, "03/02/1750"},
      {"yyyy yy d/m", EncodeDate(5, 1, 2), "0005 05 2/1"},      // zeros fill the short numbers
      {"yyyy zzz", EncodeDate(9999, 12, 31), "9999 000"},
  };
  for (const auto& [format, v, expected] : cases) EXPECT_EQ(FormatDateTime(format, v), expected) << format;

  // '/' and ':' in a pattern print as the settings' DateSeparator and TimeSeparator. DateToStr
  // uses ShortDateFormat and TimeToStr uses LongTimeFormat. DateTimeToStr joins the two with a
  // space and leaves out a zero time.
  TFormatSettings other = TFormatSettings::EnUS();
  other.DateSeparator = '-';
  other.TimeSeparator = '.';
  other.ShortDateFormat = "dd/MM/yyyy";
  other.LongTimeFormat = "hh:nn:ss";
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", value, other), "06-05-2011 14.07");
  EXPECT_EQ(DateToStr(value, other), "06-05-2011");
  EXPECT_EQ(TimeToStr(value, other), "14.07.09");
  EXPECT_EQ(DateTimeToStr(value, other), "06-05-2011 14.07.09");
  EXPECT_EQ(DateToStr(value), "5/6/2011");
  EXPECT_EQ(TimeToStr(value), "2:07:09 PM");
  EXPECT_EQ(DateTimeToStr(value), "5/6/2011 2:07:09 PM");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2011, 5, 6)), "5/6/2011");
}

struct ReadCase {
  std::string Text;
  // This field holds the value the text must read as.
  std::optional<TDateTime> Value;  // nullopt: refused
};

// An accepted text must give the expected value within 1e-9 days through both the Try form and the
// throwing form. For a refused text the Try form returns false and the throwing form throws
// EConvertError. The error message quotes the text and ends with what.
void ExpectReads(const std::vector<ReadCase>& cases, const TFormatSettings& settings,
                 bool (*tryRead)(const std::string&, TDateTime&, const TFormatSettings&),
                 TDateTime (*read)(const std::string&, const TFormatSettings&), const std::string& what) {
  for (const auto& c : cases) {
    TDateTime v = -7;
    EXPECT_EQ(tryRead(c.Text, v, settings), c.Value.has_value()) << "'" << c.Text << "'";
    if (c.Value) {
      EXPECT_NEAR(v, *c.Value, 1e-9) << c.Text;
      EXPECT_NEAR(read(c.Text, settings), *c.Value, 1e-9) << c.Text;
    } else {
      try {
        read(c.Text, settings);
        ADD_FAILURE() << "'" << c.Text << "' was read";
      } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + c.Text + "' is not a valid " + what);
      }
    }
  }
}

TEST_F(DateUtilsTest, StrToDateFollowsTheShortDateOrder) {
  const TDateTime may6 = EncodeDate(2011, 5, 6);
  // The field order comes from ShortDateFormat. '/', '-' and '.' are all read as separators, with
  // spaces allowed around them. A missing year means this year, and a three-digit year is taken as
  // written. Refused texts include an impossible day, an empty field, extra text, a five-digit
  // year and a trailing time.
  const std::vector<ReadCase> mdy = {
      {"5/6/2011", may6},   {"05/06/2011", may6}, {" 5/6/2011 ", may6}, {"5-6-2011", may6},
      {"5.6.2011", may6},   {"5 / 6 / 2011", may6}, {"5/6/11", may6},   {"5/6", EncodeDate(ThisYear(), 5, 6)},
      {"1/1/999", EncodeDate(999, 1, 1)}, {"2/29/2011", std::nullopt}, {"13/1/2011", std::nullopt},
      {"abc", std::nullopt}, {"", std::nullopt},      {"5/6/2011x", std::nullopt}, {"5//6", std::nullopt},
      {"5/6/20111", std::nullopt}, {"5/6/2011 10:00", std::nullopt}, {"5", std::nullopt}, {"5/6/", std::nullopt},
  };
  ExpectReads(mdy, FormatSettings(), TryStrToDate, StrToDate, "date");
  EXPECT_EQ(StrToDate("5/6/2011"), may6);

  TFormatSettings dmy = TFormatSettings::EnUS();
  dmy.ShortDateFormat = "dd/MM/yyyy";
  dmy.DateSeparator = '.';
  // Day-first settings read both the '.' separator and '/'. A two-part text is still read as day
  // and month.
  ExpectReads({{"6.5.2011", may6}, {"06/05/2011", may6}, {"6/5", EncodeDate(ThisYear(), 5, 6)}, {"31.4.2011", std::nullopt}},
              dmy, TryStrToDate, StrToDate, "date");
  TFormatSettings ymd = TFormatSettings::EnUS();
  ymd.ShortDateFormat = "yyyy/MM/dd";
  ymd.DateSeparator = '-';
  // Year-first settings read a two-digit year first. Two parts are read as month and day.
  ExpectReads({{"2011-05-06", may6}, {"11-5-6", may6}, {"5-6", EncodeDate(ThisYear(), 5, 6)}}, ymd, TryStrToDate, StrToDate, "date");
}

TEST_F(DateUtilsTest, TwoDigitYearsFallIntoTheWindow) {
  const int current = ThisYear();
  for (int yy = 0; yy < 100; ++yy) {
    // For each yy, the expected year is the one year in [current - 50, current + 49] whose last
    // two digits are yy. The window therefore always contains exactly one match.
    int expected = -1;  // the one year of [current - 50, current + 49] ending in yy
    for (int y = current - 50; y <= current + 49; ++y)
      if (y % 100 == yy) expected = y;
    const std::string text = "1/2/" + std::string(yy < 10 ? "0" : "") + std::to_string(yy);
    int y, m, d;
    DecodeDate(StrToDate(text), y, m, d);
    EXPECT_EQ(y, expected) << text;
  }
  TFormatSettings noWindow = TFormatSettings::EnUS();
  // A window of 0 keeps a two-digit year in the current century. Four digits, as in "0099", are
  // always read literally.
  noWindow.TwoDigitYearCenturyWindow = 0;
  int y, m, d;
  DecodeDate(StrToDate("1/2/99", noWindow), y, m, d);
  EXPECT_EQ(y, current / 100 * 100 + 99);
  DecodeDate(StrToDate("1/2/0099"), y, m, d);
  EXPECT_EQ(y, 99);
}

TEST_F(DateUtilsTest, StrToTimeReadsHoursMinutesAndMarkers) {
  // The AM/PM marker may come before or after the time, with or without a space. 12 AM is 0. 13 PM
  // and 0 AM are refused, and seconds and milliseconds are optional.
  const std::vector<ReadCase> cases = {
      {"14:07", EncodeTime(14, 7, 0, 0)},      {"2:07 PM", EncodeTime(14, 7, 0, 0)},
      {"2:07pm", EncodeTime(14, 7, 0, 0)},     {"PM 2:07", EncodeTime(14, 7, 0, 0)},
      {"12:00 AM", 0.0},                       {"12:30 PM", EncodeTime(12, 30, 0, 0)},
      {" 14:07:09 ", EncodeTime(14, 7, 9, 0)}, {"14:07:09.045", EncodeTime(14, 7, 9, 45)},
      {"13:00 PM", std::nullopt},              {"0:00 AM", std::nullopt},
      {"24:00", std::nullopt},                 {"14", std::nullopt},
      {"14:60", std::nullopt},                 {"14:07 x", std::nullopt},
      {"14:07:", std::nullopt},                {"", std::nullopt},
  };
  ExpectReads(cases, FormatSettings(), TryStrToTime, StrToTime, "time");
  TFormatSettings dots = TFormatSettings::EnUS();
  dots.TimeSeparator = '.';
  dots.TimeAMString = "vorm.";
  dots.TimePMString = "nachm.";
  // Custom separators and markers are read, and ':' and the English PM are still accepted
  // alongside them.
  ExpectReads({{"14.07", EncodeTime(14, 7, 0, 0)}, {"2.07 nachm.", EncodeTime(14, 7, 0, 0)}, {"2:07 PM", EncodeTime(14, 7, 0, 0)}},
              dots, TryStrToTime, StrToTime, "time");
  TFormatSettings noMarkers = TFormatSettings::EnUS();
  noMarkers.TimeAMString.clear();
  noMarkers.TimePMString.clear();
  // PM is still read when the settings' marker strings are empty.
  ExpectReads({{"14:07", EncodeTime(14, 7, 0, 0)}, {"2:07 PM", EncodeTime(14, 7, 0, 0)}}, noMarkers, TryStrToTime, StrToTime, "time");
}

TEST_F(DateUtilsTest, StrToDateTimeReadsDateTimeOrBoth) {
  const TDateTime may6 = EncodeDate(2011, 5, 6);
  // A lone time reads as a fraction of day 0. 12/29/1899 at 6:00 gives -1.25, the same
  // negative-date rule as in decoding.
  const std::vector<ReadCase> cases = {
      {"5/6/2011 14:07:09", may6 + EncodeTime(14, 7, 9, 0)},
      {"5/6/2011 2:07 PM", may6 + EncodeTime(14, 7, 0, 0)},
      {"5/6/2011", may6},
      {"14:07", EncodeTime(14, 7, 0, 0)},
      {"12/29/1899 6:00", -1.25},
      {"5/6/2011 x", std::nullopt},
      {"5/6/2011 25:00", std::nullopt},
      {"x", std::nullopt},
  };
  ExpectReads(cases, FormatSettings(), TryStrToDateTime, StrToDateTime, "date and time");
  // The ISO form reads the same under every locale's order and separators.
  TFormatSettings german = TFormatSettings::EnUS();
  german.ShortDateFormat = "dd.MM.yyyy";
  german.DateSeparator = '.';
  german.DecimalSeparator = ',';
  // The ISO texts must read alike under en-US and under settings with '.' dates and a ',' decimal
  // separator. In the 1850 case the time is subtracted because that date is negative.
  const std::vector<ReadCase> iso = {
      {"2011-05-06", may6},
      {"2011-05-06 14:07:09.045", may6 + EncodeTime(14, 7, 9, 45)},
      {"1899-12-29 06:00:00.000", -1.25},
      {"1850-06-01 18:00:00.001", EncodeDate(1850, 6, 1) - EncodeTime(18, 0, 0, 1)},
      {"2011-13-06", std::nullopt},
  };
  ExpectReads(iso, FormatSettings(), TryStrToDateTime, StrToDateTime, "date and time");
  ExpectReads(iso, german, TryStrToDateTime, StrToDateTime, "date and time");
  const TDateTime value = may6 + EncodeTime(14, 7, 9, 0);
  // Formatting and then reading back with the same global settings must return the original value.
  EXPECT_EQ(StrToDateTime(DateTimeToStr(value)), value);
  EXPECT_EQ(StrToTime(TimeToStr(value)), EncodeTime(14, 7, 9, 0));
  EXPECT_EQ(StrToDate(DateToStr(value)), may6);
}

TEST_F(DateUtilsTest, SettingsComeFromTheLocale) {
  const TFormatSettings us = TFormatSettings::EnUS();
  EXPECT_EQ(us.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(us.LongMonthNames[11], "December");
  EXPECT_EQ(us.ShortDayNames[0], "Sun");
  EXPECT_EQ(us.TwoDigitYearCenturyWindow, 50);

  const TFormatSettings de = TFormatSettings::FromLocaleName("de_DE");
  // The pattern keeps '/' while DateSeparator is '.'. DateToStr substitutes the separator, giving
  // "06.05.2011". Names and the currency string are code-page bytes.
  EXPECT_EQ(de.ShortDateFormat, "dd/MM/yyyy");
  EXPECT_EQ(de.DateSeparator, '.');
  EXPECT_EQ(de.DecimalSeparator, ',');
  EXPECT_EQ(de.ThousandSeparator, '.');
  EXPECT_EQ(de.CurrencyString, "\x80");
  EXPECT_EQ(de.LongMonthNames[2], "M\xE4rz");
  EXPECT_EQ(de.LongDayNames[1], "Montag");
  EXPECT_EQ(DateToStr(EncodeDate(2011, 5, 6), de), "06.05.2011");
  EXPECT_EQ(FormatDateTime("tt", EncodeTime(14, 7, 9, 0), de), "14:07:09");
  EXPECT_EQ(StrToDate("6.5.2011", de), EncodeDate(2011, 5, 6));

  const TFormatSettings sv = TFormatSettings::FromLocaleName("sv_SE");
  EXPECT_EQ(DateToStr(EncodeDate(2011, 5, 6), sv), "2011-05-06");
  EXPECT_EQ(StrToDate("2011-05-06", sv), EncodeDate(2011, 5, 6));

  // An empty or unknown locale name falls back to the en-US formats and names.
  for (const std::string name : {"", "xx_YY"}) {
    const TFormatSettings s = TFormatSettings::FromLocaleName(name);
    EXPECT_EQ(s.ShortDateFormat, us.ShortDateFormat) << name;
    EXPECT_EQ(s.LongMonthNames, us.LongMonthNames) << name;
  }

  // A program that never chose a locale takes the user's from the environment.
  const char* saved = std::getenv("LC_ALL");
  const std::string savedValue = saved ? saved : "";
  for (const std::string c : {"C", "POSIX", "C.UTF-8"}) {
    setenv("LC_ALL", c.c_str(), 1);
    EXPECT_EQ(TFormatSettings::FromLocale().ShortDateFormat, "M/d/yyyy") << c;
    EXPECT_EQ(TFormatSettings::FromLocale().DecimalSeparator, '.') << c;
  }
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(TFormatSettings::FromLocale().ShortDateFormat, "dd/MM/yyyy");
  EXPECT_EQ(TFormatSettings::FromLocale().DecimalSeparator, ',');
  if (saved) setenv("LC_ALL", savedValue.c_str(), 1);
  else unsetenv("LC_ALL");
}

}  // namespace
