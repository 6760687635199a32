// The quick ranges of the date-range dialog: this or last month, this or last year, counted
// from a given moment. A range starts at 00:00 of its first day and ends at 23:59:59.999 of its
// last day (leap years included); last month in January is December of the year before.
#pragma once

#include "platform/rtl/DateUtils.h"

#include <cstdint>

enum class TQuickRange : uint8_t { ThisMonth, LastMonth, ThisYear, LastYear };

// start, end (OUT): the range `which` as seen at `now`.
void quickrange(TQuickRange which, TDateTime now, TDateTime& start, TDateTime& end);
