// The quick ranges of the date-range dialog.
#include "app/quickrange.h"

namespace {

// Adds 23:59:59.999 to the day, so a range ends on the last millisecond of its last day.
TDateTime endofday(TDateTime day) { return day + EncodeTime(23, 59, 59, 999); }

}  // namespace

void quickrange(TQuickRange which, TDateTime now, TDateTime& start, TDateTime& end) {
  int year = 0, month = 0, day = 0;
  DecodeDate(now, year, month, day);
  switch (which) {
    case TQuickRange::LastMonth:
      // In January the decrement gives 0, so it wraps to 12 of the year before: a `now` in January
      // 2026 gives December 2025.
      if (--month == 0) {
        month = 12;
        --year;
      }
      [[fallthrough]];
    case TQuickRange::ThisMonth:
      start = EncodeDate(year, month, 1);
      end = endofday(EncodeDate(year, month, DaysInMonth(year, month)));
      return;
    case TQuickRange::LastYear:
      --year;
      [[fallthrough]];
    case TQuickRange::ThisYear:
      start = EncodeDate(year, 1, 1);
      end = endofday(EncodeDate(year, 12, 31));
      return;
  }
}
