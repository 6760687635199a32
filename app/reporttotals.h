// The work behind the quick report and the quick graph, apart from any window: the default date
// range from the records on view, the per-name totals of the inspections in a range written into
// the report work table, the detail and totals queries, and the cleanup that ends a run. Counts
// follow one integer rule everywhere: only integer text counts.
#pragma once

#include "platform/rtl/DateUtils.h"

#include <cstdint>
#include <string>

class TTarnexQuery;
class TTarnexTable;

// The caption of the line that ends both reports with the total of all names.
inline constexpr const char* grandtotalcaption = "GRAND TOTAL";

class TReportTotals {
public:
  // The value a count text adds to a total: its integer value, 0 for any text that is not an
  // integer ("", "2.5", "abc", out of range).
  static int32_t countvalue(const std::string& text);

  // The default range of a run: `pests` (open; its filter in force) is put in inspection-date
  // order and start / end (OUT) get the first and the last date on view. Records without a date
  // are passed over; with no dated record on view both are today.
  static void defaultrange(TTarnexTable& pests, TDateTime& start, TDateTime& end);

  // The date filter over start .. end (inclusive, dates only, in the short date format): the
  // main window's date filter and the filter of a run.
  static std::string rangefilter(TDateTime start, TDateTime end);

  // Opens `mq1` on every inspection of the range start .. end in common-name order.
  static void opendetail(TTarnexQuery& mq1, TTarnexTable& pests, TDateTime start, TDateTime end);

  // Fills `rtab` (the report work table, created on first use) with one row per common name of
  // the inspections of `pests` in start .. end: the name and the sum of its integer counts.
  // Names that differ in case are separate rows, each with its whole total. `pests` is left
  // filtered on the range in common-name order. Returns how many inspections of the range have a
  // count the integer rule cannot add (they add nothing).
  static int32_t aggregate(TTarnexTable& pests, TTarnexTable& rtab, TDateTime start, TDateTime end);

  // What a run says of `uncounted` inspections whose count it could not add; empty for none.
  static std::string notcountedtext(int32_t uncounted);

  // Opens `rq1` on the rows of `rtab`, highest count first.
  static void opentotals(TTarnexQuery& rq1, TTarnexTable& rtab);

  // Ends a run: closes the queries and the work table, empties it and drops every filter.
  static void cleanup(TTarnexTable& pests, TTarnexTable& rtab, TTarnexQuery& mq1, TTarnexQuery& rq1);
};
