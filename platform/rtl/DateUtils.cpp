// TDateTime encoding, decoding and text conversions.
#include "platform/rtl/DateUtils.h"

#include <charconv>

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace {

// Milliseconds per day. ToTimeStamp multiplies a value by this to get whole milliseconds.
// TryEncodeTime divides by it to turn a time into a fraction of a day.
constexpr int64_t kMSecsPerDay = 86400000;
constexpr int32_t kDateDelta = 693594;  // days from 0001-01-01 (day 1) to 1899-12-30
// Row 0 holds a common year and row 1 a leap year, chosen by IsLeapYear. A month's entry is at
// month - 1.
constexpr int kDaysInMonth[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                     {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// A value as a day number (1 = 0001-01-01) and milliseconds of the day.
struct TTimeStamp {
  int64_t Date = 0;
  int64_t Time = 0;
};

// Rounds to the nearest millisecond, then splits the result. Integer division truncates toward
// zero, so the integral part names the day and the fraction counts forward from that day's
// midnight whatever the sign. For example, -1.25 gives day 693593 (1899-12-29) and 21600000 ms
// (06:00). Values that are not finite or lie beyond ±3.0e6 days give the zero stamp, which
// DecodeDays turns into 0/0/0.
TTimeStamp ToTimeStamp(TDateTime value) {
  TTimeStamp t;
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return t;
  const auto ms = static_cast<int64_t>(std::llround(value * static_cast<double>(kMSecsPerDay)));
  t.Date = kDateDelta + ms / kMSecsPerDay;
  t.Time = (ms < 0 ? -ms : ms) % kMSecsPerDay;
  return t;
}

// Peels whole cycles off the zero-based day: 400 years (146097 days), 100 years (36524), 4 years
// (1461) and 1 year (365). The last day of a cycle would give a quotient of 4, so it is folded
// back into the third period as the leap day. For example, days 146097 gives t 146096, then i 4
// becomes 3 and d becomes 36524, ending at 0400-12-31. Days out of range leave all three fields 0.
void DecodeDays(int64_t days, int& year, int& month, int& day) {
  year = month = day = 0;
  if (days <= 0 || days > 3652059) return;  // outside 0001-01-01 .. 9999-12-31
  int64_t t = days - 1;
  int64_t y = 1 + 400 * (t / 146097);
  t %= 146097;
  int64_t i = t / 36524, d = t % 36524;
  if (i == 4) { --i; d += 36524; }
  y += i * 100;
  y += 4 * (d / 1461);
  d %= 1461;
  i = d / 365;
  d %= 365;
  if (i == 4) { --i; d += 365; }
  y += i;
  year = static_cast<int>(y);
  const int* table = kDaysInMonth[IsLeapYear(year) ? 1 : 0];
  // d is smaller than the year's length here, so m never passes the twelfth month.
  int m = 0;
  while (d >= table[m]) d -= table[m++];
  month = m + 1;
  day = static_cast<int>(d) + 1;
}

// The year of today's local date, used by the two-digit year window and by dates given without a
// year.
int CurrentYear() {
  int y, m, d;
  DecodeDate(Date(), y, m, d);
  return y;
}

// Only a..z change, so every comparison built on this ignores ASCII case only.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Case-insensitive "does text at pos start with word".
bool StartsWithText(const std::string& text, size_t pos, const std::string& word) {
  // An empty word never matches, so an empty am/pm setting cannot match at every position.
  if (word.empty() || pos + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (UpperAscii(text[pos + i]) != UpperAscii(word[i])) return false;
  return true;
}

// Appends `value` in decimal, zeros in front up to `digits` characters.
void AppendNumber(std::string& out, int value, int digits) {
  // Sixteen bytes hold any int. Padding never truncates: 2024 with 2 digits stays 2024, and 5 with
  // 2 digits becomes 05.
  char text[16];
  const auto result = std::to_chars(text, text + sizeof text, value);
  const int length = static_cast<int>(result.ptr - text);
  if (length < digits) out.append(static_cast<size_t>(digits - length), '0');
  out.append(text, static_cast<size_t>(length));
}

// Writes `format` for `value`; nested formats (ddddd, c, t) go at most two levels deep.
class TDateTimeWriter {
public:
  TDateTimeWriter(TDateTime value, const TFormatSettings& settings) : Value_(value), Settings_(settings) {
    DecodeDate(value, Year_, Month_, Day_);
    DecodeTime(value, Hour_, Minute_, Second_, MSec_);
  }

  std::string Write(const std::string& format) {
    std::string out;
    WriteTo(out, format, 0);
    return out;
  }

private:
  // Appends `format` for the value to `out`; nested formats are written straight into it.
  void WriteTo(std::string& out, const std::string& format, int level) {
    // Beyond two nested levels a format writes nothing, so a setting that names itself, such as a
    // ShortDateFormat of ddddd, ends instead of recursing.
    if (level >= 3) return;
    // lastToken is the last letter run seen. An m run directly after an h run means minutes, so
    // hh:mm is hour and minute while mm alone is the month. Any letter in between, such as s in
    // hh:ss mm, makes m the month again.
    char lastToken = ' ';
    bool use12Hour = false;
    size_t i = 0;
    while (i < format.size()) {
      const char starter = format[i];
      char token = UpperAscii(starter);
      if (token >= 'A' && token <= 'Z') {
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      const size_t start = i++;
      // Consumes the rest of the run of the same character and returns the run's length. The match
      // is case-sensitive, so Dd is two runs. Cases that never call it handle one character at a
      // time.
      auto count = [&]() {
        while (i < format.size() && format[i] == starter) ++i;
        return static_cast<int>(i - start);
      };
      switch (token) {
        case 'Y': {
          const int n = count();
          // y and yy both give the last two digits, so 2005 gives 05. Three or more give the full
          // year padded to four.
          if (n <= 2) AppendNumber(out, Year_ % 100, 2);
          else AppendNumber(out, Year_, 4);
          break;
        }
        case 'M': WriteMonth(out, count()); break;
        case 'D': WriteDay(out, count(), level); break;
        case 'H': {
          const int n = count();
          // Once an am/pm marker is found after an hour field, later hour fields in this format
          // also use the 12-hour clock. There 0 shows as 12 and 13..23 as 1..11.
          use12Hour = use12Hour || AmPmMarkerFollows(format, i);
          int h = Hour_;
          if (use12Hour) h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
          AppendNumber(out, h, std::min(n, 2));
          break;
        }
        case 'N': AppendNumber(out, Minute_, std::min(count(), 2)); break;
        case 'S': AppendNumber(out, Second_, std::min(count(), 2)); break;
        // z gives the milliseconds unpadded; zz or longer pads to three digits, so 5 becomes 005.
        case 'Z': AppendNumber(out, MSec_, count() == 1 ? 1 : 3); break;
        case 'T':
          // t writes the short time format and tt or longer the long one, one nesting level down.
          WriteTo(out, count() == 1 ? Settings_.ShortTimeFormat : Settings_.LongTimeFormat, level + 1);
          break;
        case 'C':
          // The run is consumed only to skip it. c writes the short date, then a space and the
          // long time unless the time is exactly midnight.
          count();
          WriteTo(out, Settings_.ShortDateFormat, level + 1);
          if (Hour_ != 0 || Minute_ != 0 || Second_ != 0 || MSec_ != 0) {
            out += ' ';
            WriteTo(out, Settings_.LongTimeFormat, level + 1);
          }
          break;
        case 'A': i = WriteAmPm(out, format, start); break;
        case '/': out += Settings_.DateSeparator; break;
        case ':': out += Settings_.TimeSeparator; break;
        // Quoted text is copied uninterpreted up to the next quote of the same kind. An unclosed
        // quote copies the rest of the format.
        case '\'':
        case '"': {
          const size_t close = format.find(starter, i);
          const size_t end = close == std::string::npos ? format.size() : close;
          out += format.substr(i, end - i);
          i = close == std::string::npos ? end : end + 1;
          break;
        }
        // Any other character, unhandled letters included, is copied one at a time.
        default: out += starter; break;
      }
    }
  }

  // m, mm: the month's number; mmm, mmmm: its short or long name.
  void WriteMonth(std::string& out, int n) {
    // Month_ is 0 when the value could not be decoded, and then no name is written. Four or more m
    // give the long name.
    if (n <= 2) AppendNumber(out, Month_, n);
    else if (Month_ >= 1) out += n == 3 ? Settings_.ShortMonthNames[static_cast<size_t>(Month_ - 1)]
                                        : Settings_.LongMonthNames[static_cast<size_t>(Month_ - 1)];
  }

  // d, dd: the day's number; ddd, dddd: the weekday's short or long name; ddddd, dddddd: the
  // short or long date format.
  void WriteDay(std::string& out, int n, int level) {
    // DayOfWeek always returns 1..7, so the name index stays in range. Five d give the short date
    // format and six or more the long one.
    if (n <= 2) AppendNumber(out, Day_, n);
    else if (n == 3) out += Settings_.ShortDayNames[static_cast<size_t>(DayOfWeek(Value_) - 1)];
    else if (n == 4) out += Settings_.LongDayNames[static_cast<size_t>(DayOfWeek(Value_) - 1)];
    else if (n == 5) WriteTo(out, Settings_.ShortDateFormat, level + 1);
    else WriteTo(out, Settings_.LongDateFormat, level + 1);
  }

  // Whether an am/pm marker follows position `from` of format (outside quotes) before the next
  // hour field: the hour then counts on a 12-hour clock.
  static bool AmPmMarkerFollows(const std::string& format, size_t from) {
    // Both quote kinds toggle the same flag. The first a or A outside quotes decides the answer,
    // and reaching an hour field first means the 24-hour clock. So hh:mm AM/PM is 12-hour and
    // hh:mm is not.
    bool quoted = false;
    for (size_t p = from; p < format.size(); ++p) {
      const char c = format[p];
      if (c == '\'' || c == '"') quoted = !quoted;
      if (quoted) continue;
      if (c == 'A' || c == 'a')
        return StartsWithText(format, p, "AM/PM") || StartsWithText(format, p, "A/P") ||
               StartsWithText(format, p, "AMPM");
      if (c == 'H' || c == 'h') return false;
    }
    return false;
  }

  // The am/pm marker at `start` (am/pm, a/p in the format's own case, ampm from the settings),
  // or the letter itself; returns the position after what was read.
  size_t WriteAmPm(std::string& out, const std::string& format, size_t start) {
    // Copies the marker's own letters, so lower-case am/pm writes am or pm. The second half starts
    // 3 characters in for AM/PM and 2 for A/P, so hour 15 with A/P writes P.
    if (StartsWithText(format, start, "AM/PM")) {
      out += format.substr(start + (Hour_ >= 12 ? 3 : 0), 2);
      return start + 5;
    }
    if (StartsWithText(format, start, "A/P")) {
      out += format.substr(start + (Hour_ >= 12 ? 2 : 0), 1);
      return start + 3;
    }
    if (StartsWithText(format, start, "AMPM")) {
      // AMPM uses the settings' strings. Any other run starting with a is written as that single
      // letter.
      out += Hour_ < 12 ? Settings_.TimeAMString : Settings_.TimePMString;
      return start + 4;
    }
    out += format[start];
    return start + 1;
  }

  TDateTime Value_;
  const TFormatSettings& Settings_;  // names, separators and nested formats, not owned
  int Year_ = 0, Month_ = 0, Day_ = 0, Hour_ = 0, Minute_ = 0, Second_ = 0, MSec_ = 0;
};

// Reads dates and times the way the run-time does.
class TDateTimeReader {
public:
  // Holds references to the text and the settings, so both must outlive the reader. Each Read call
  // advances Pos_ over what it consumes, skipping spaces (only spaces) before each piece.
  TDateTimeReader(const std::string& text, const TFormatSettings& settings) : Text_(text), Settings_(settings) {}

  // Trailing spaces count as the end of the text.
  bool AtEnd() {
    SkipBlanks();
    return Pos_ >= Text_.size();
  }
  size_t Pos() const { return Pos_; }
  void SetPos(size_t pos) { Pos_ = pos; }

  bool ReadDate(TDateTime& value) {
    int n1, n2, n3, len1, len2, len3;
    if (!ReadNumber(n1, len1) || !ReadDateSeparator() || !ReadNumber(n2, len2)) return false;
    int year, month, day, yearLength;
    // A first number of four digits is a year whatever the locale's order: the ISO form
    // yyyy-mm-dd reads the same under every locale.
    const TDateOrder order = len1 == 4 ? TDateOrder::YMD : OrderOf(Settings_.ShortDateFormat);
    // Saved so that a failed third number also gives back the separator read before it. 12/31/
    // then leaves its trailing / unread, and AtEnd fails.
    const size_t beforeThird = Pos_;
    if (ReadDateSeparator() && ReadNumber(n3, len3)) {
      switch (order) {
        case TDateOrder::MDY: month = n1; day = n2; year = n3; yearLength = len3; break;
        case TDateOrder::DMY: day = n1; month = n2; year = n3; yearLength = len3; break;
        default: year = n1; yearLength = len1; month = n2; day = n3; break;
      }
      // Only a year written with one or two digits is windowed; 024 means the year 24.
      if (yearLength <= 2) year = WindowYear(year);
    } else {
      Pos_ = beforeThird;
      // With two numbers, they are month and day (day first under DMY) in the current year.
      year = CurrentYear();
      if (order == TDateOrder::DMY) { day = n1; month = n2; }
      else { month = n1; day = n2; }
    }
    return TryEncodeDate(year, month, day, value);
  }

  bool ReadTime(TDateTime& value) {
    int baseHour = ReadAmPm();
    int hour, minute, second = 0, msec = 0, len;
    if (!ReadNumber(hour, len) || !ReadTimeSeparator() || !ReadNumber(minute, len)) return false;
    if (ReadTimeSeparator()) {
      if (!ReadNumber(second, len)) return false;
      SkipBlanks();
      // The digits after the separator are read as a whole number of milliseconds. So .5 gives 5
      // ms, and .1234 fails in TryEncodeTime.
      if (Pos_ < Text_.size() && (Text_[Pos_] == Settings_.DecimalSeparator || Text_[Pos_] == '.')) {
        ++Pos_;
        if (!ReadNumber(msec, len)) return false;
      }
    }
    // The am/pm marker may come before the hour or after the whole time.
    if (baseHour < 0) baseHour = ReadAmPm();
    if (baseHour >= 0) {
      // With a marker the hour must be 1..12: 12 AM becomes 0, 12 PM becomes 12 and 3 PM becomes
      // 15.
      if (hour == 0 || hour > 12) return false;
      hour = hour % 12 + baseHour;
    }
    return TryEncodeTime(hour, minute, second, msec, value);
  }

private:
  enum class TDateOrder { MDY, DMY, YMD };

  // The first of d, y or m in the short date format decides the order. A format with none of them
  // reads month first.
  static TDateOrder OrderOf(const std::string& format) {
    for (char c : format) {
      const char u = UpperAscii(c);
      if (u == 'D') return TDateOrder::DMY;
      if (u == 'Y') return TDateOrder::YMD;
      if (u == 'M') return TDateOrder::MDY;
    }
    return TDateOrder::MDY;
  }

  // A window of 0 or less puts the year in the current century. Otherwise the year lands in the
  // hundred years starting window years back. In 2024 with a window of 50 the threshold is 1974,
  // so 24 becomes 2024 and 80 becomes 1980.
  int WindowYear(int year) const {
    const int window = Settings_.TwoDigitYearCenturyWindow;
    const int current = CurrentYear();
    if (window <= 0) return year + current / 100 * 100;
    const int threshold = current - window;
    year += threshold / 100 * 100;
    if (year < threshold) year += 100;
    return year;
  }

  void SkipBlanks() {
    while (Pos_ < Text_.size() && Text_[Pos_] == ' ') ++Pos_;
  }

  // Reads at most four digits; a fifth digit fails the read, which also keeps value small. length
  // reports the digits read, which lets ReadDate recognise a four-digit year.
  bool ReadNumber(int& value, int& length) {
    SkipBlanks();
    value = 0;
    length = 0;
    while (Pos_ < Text_.size() && Text_[Pos_] >= '0' && Text_[Pos_] <= '9') {
      if (length == 4) return false;
      value = value * 10 + (Text_[Pos_++] - '0');
      ++length;
    }
    return length > 0;
  }

  bool ReadDateSeparator() {
    SkipBlanks();
    if (Pos_ >= Text_.size()) return false;
    const char c = Text_[Pos_];
    // The setting's separator and /, - and . are all accepted.
    if (c != Settings_.DateSeparator && c != '/' && c != '-' && c != '.') return false;
    ++Pos_;
    return true;
  }

  bool ReadTimeSeparator() {
    SkipBlanks();
    if (Pos_ >= Text_.size() || (Text_[Pos_] != Settings_.TimeSeparator && Text_[Pos_] != ':')) return false;
    ++Pos_;
    return true;
  }

  // 0 after an AM marker, 12 after a PM marker, -1 when there is none.
  int ReadAmPm() {
    SkipBlanks();
    // The settings' markers are tried first, then the literal AM and PM. Every match ignores ASCII
    // case.
    for (const auto& [word, base] : {std::pair<const std::string&, int>{Settings_.TimeAMString, 0},
                                     {Settings_.TimePMString, 12}}) {
      if (StartsWithText(Text_, Pos_, word)) { Pos_ += word.size(); return base; }
    }
    if (StartsWithText(Text_, Pos_, "AM")) { Pos_ += 2; return 0; }
    if (StartsWithText(Text_, Pos_, "PM")) { Pos_ += 2; return 12; }
    return -1;
  }

  const std::string& Text_;         // the text read, not owned
  const TFormatSettings& Settings_;  // order, separators, markers and window, not owned
  size_t Pos_ = 0;                   // the next character to read
};

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  return kDaysInMonth[IsLeapYear(year) ? 1 : 0][month - 1];
}

// Sums the day of the month, the days of the earlier months, and 365 per full year plus the leap
// days before this year. For 1899-12-30 that is 364 + 693230 = 693594, which gives value 0.
bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  const int* table = kDaysInMonth[IsLeapYear(year) ? 1 : 0];
  int64_t days = day;
  for (int m = 0; m < month - 1; ++m) days += table[m];
  const int64_t y = year - 1;
  days += y * 365 + y / 4 - y / 100 + y / 400;
  value = static_cast<double>(days - kDateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime v;
  if (!TryEncodeDate(year, month, day, v)) throw EConvertError("Invalid argument to date encode");
  return v;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
  // The largest time, 23:59:59.999, is 86399999 ms, which fits in an int before the division.
  value = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / static_cast<double>(kMSecsPerDay);
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime v;
  if (!TryEncodeTime(hour, min, sec, msec, v)) throw EConvertError("Invalid argument to time encode");
  return v;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  DecodeDays(ToTimeStamp(value).Date, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  // Time is milliseconds past midnight and never negative, so every field stays in range.
  int64_t t = ToTimeStamp(value).Time;
  msec = static_cast<int>(t % 1000);
  t /= 1000;
  sec = static_cast<int>(t % 60);
  t /= 60;
  min = static_cast<int>(t % 60);
  hour = static_cast<int>(t / 60);
}

// Joins the date's integral part with the time's fraction, its sign dropped, so the fraction
// counts forward from midnight as ToTimeStamp reads it. Date -1 with time 0.25 gives -1.25, which
// is 06:00 on 1899-12-29.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  const double d = std::trunc(date);
  const double t = std::fabs(time - std::trunc(time));
  return d < 0 ? d - t : d + t;
}

int DayOfWeek(TDateTime value) {
  const int64_t days = ToTimeStamp(value).Date;
  // Day 1 (0001-01-01) gives 2, so 1 is Sunday, and 1899-12-30 (day 693594) gives 7. Adding 7
  // keeps negative day numbers in range.
  return static_cast<int>(((days % 7) + 7) % 7) + 1;
}

TDateTime Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Milliseconds past the whole second, which to_time_t drops.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  // A leap second (tm_sec 60) is clamped to 59 so that EncodeTime does not throw.
  return ComposeDateTime(EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                         EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(ms)));
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  const TDateTime now = Now();
  return now - std::trunc(now);
}

std::string FormatDateTime(const std::string& format, TDateTime value, const TFormatSettings& settings) {
  // An empty format means c, the date and time.
  return TDateTimeWriter(value, settings).Write(format.empty() ? "c" : format);
}

std::string FormatDateTime(const std::string& format, TDateTime value) {
  return FormatDateTime(format, value, FormatSettings());
}

// ddddd is the short date format, tt the long time format and c both.
std::string DateToStr(TDateTime value, const TFormatSettings& settings) { return FormatDateTime("ddddd", value, settings); }
std::string DateToStr(TDateTime value) { return DateToStr(value, FormatSettings()); }
std::string TimeToStr(TDateTime value, const TFormatSettings& settings) { return FormatDateTime("tt", value, settings); }
std::string TimeToStr(TDateTime value) { return TimeToStr(value, FormatSettings()); }
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) { return FormatDateTime("c", value, settings); }
std::string DateTimeToStr(TDateTime value) { return DateTimeToStr(value, FormatSettings()); }

bool TryStrToDate(const std::string& s, TDateTime& value, const TFormatSettings& settings) {
  TDateTimeReader reader(s, settings);
  TDateTime v;
  // value is left unchanged on failure. The whole text must be consumed apart from trailing
  // spaces.
  if (!reader.ReadDate(v) || !reader.AtEnd()) return false;
  value = v;
  return true;
}

bool TryStrToTime(const std::string& s, TDateTime& value, const TFormatSettings& settings) {
  TDateTimeReader reader(s, settings);
  TDateTime v;
  if (!reader.ReadTime(v) || !reader.AtEnd()) return false;
  value = v;
  return true;
}

bool TryStrToDateTime(const std::string& s, TDateTime& value, const TFormatSettings& settings) {
  TDateTimeReader reader(s, settings);
  TDateTime date, time = 0;
  // Accepts a date alone or a date followed by a time. Otherwise the whole text is read again as a
  // time alone, giving a value below 1; for example, 14:30 fails as a date because : is not a date
  // separator.
  if (reader.ReadDate(date) && (reader.AtEnd() || (reader.ReadTime(time) && reader.AtEnd()))) {
    value = ComposeDateTime(date, time);
    return true;
  }
  return TryStrToTime(s, value, settings);
}

namespace {

template <typename F>
TDateTime ReadOrRaise(const std::string& s, const TFormatSettings& settings, F read, const char* what) {
  TDateTime v;
  // The message quotes the text and names what it failed to be read as.
  if (!read(s, v, settings)) throw EConvertError("'" + s + "' is not a valid " + what);
  return v;
}

}  // namespace

TDateTime StrToDate(const std::string& s, const TFormatSettings& settings) {
  return ReadOrRaise(s, settings, TryStrToDate, "date");
}
TDateTime StrToDate(const std::string& s) { return StrToDate(s, FormatSettings()); }
TDateTime StrToTime(const std::string& s, const TFormatSettings& settings) {
  return ReadOrRaise(s, settings, TryStrToTime, "time");
}
TDateTime StrToTime(const std::string& s) { return StrToTime(s, FormatSettings()); }
TDateTime StrToDateTime(const std::string& s, const TFormatSettings& settings) {
  return ReadOrRaise(s, settings, TryStrToDateTime, "date and time");
}
TDateTime StrToDateTime(const std::string& s) { return StrToDateTime(s, FormatSettings()); }
