// The quick report's work without a window: the integer rule of counts, the default range, the
// per-name totals of a date range, the detail rows of that range, and the cleanup of a run.
#include "app/reporttotals.h"
#include "app/worktables.h"
#include "engine/client/TarnexMain.h"
#include "engine/client/TarnexMainQuery.h"
#include "platform/rtl/FormatSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Each case pairs a text with the value countvalue must give it; text that is empty, holds a
// fraction, an exponent or trailing letters, or is too large for int32_t (99999999999) counts as
// 0.
TEST(ReportTotals, OnlyIntegerTextCounts) {
  const struct {
    const char* Text;
    int32_t Value;
  } cases[] = {{"1", 1}, {"42", 42}, {"-3", -3}, {"", 0}, {"abc", 0}, {"2.5", 0}, {"1e3", 0}, {"7x", 0},
               {"99999999999", 0}};
  for (const auto& c : cases) EXPECT_EQ(TReportTotals::countvalue(c.Text), c.Value) << c.Text;
}

class ReportTotalsTest : public ::testing::Test {
protected:
  // The en-US format settings make short dates such as "4/1/2002" parse as month/day/year, which
  // Add and Aggregate both rely on.
  void SetUp() override {
    FormatSettings() = TFormatSettings::EnUS();
    Pests.SetTableName("reporttotals_pests");
    defineworkfields(Pests, pestsfields);
    // Every inspection field gets an index, so the report code can switch the table between name
    // order and date order, as the later checks of IndexName show.
    for (const TWorkField& f : pestsfields) defineworkindex(Pests, f.Name);
    Pests.CreateTable();
    Pests.Open();
    // The totals work table is only defined here and not created; TearDown deletes it only if it
    // exists.
    Rtab.SetTableName("reporttotals_rtab");
    defineworkfields(Rtab, rtabfields);
    defineworkindex(Rtab, "count");
    defineworkindex(Rtab, "common");
  }
  void TearDown() override {
    // All four data sets are closed before either table is deleted.
    for (TTarnexDataSet* d : std::vector<TTarnexDataSet*>{&Mq1, &Rq1, &Pests, &Rtab}) d->Close();
    Pests.DeleteTable();
    if (Rtab.Exists()) Rtab.DeleteTable();
  }

  // date: short date text, empty for none.
  void Add(const std::string& date, const std::string& common, const std::string& count) {
    // An empty date leaves "inspected" unassigned, so that record falls in no date range.
    Pests.Append();
    if (!date.empty()) Pests.FieldByName("inspected").SetAsString(date);
    Pests.FieldByName("common").SetAsString(common);
    Pests.FieldByName("count").SetAsString(count);
    Pests.Post();
  }
  // "name=total" of the totals query, highest first.
  std::vector<std::string> Totals() {
    // The totals query is reopened on the work table on each call, so it reflects the latest
    // aggregate.
    TReportTotals::opentotals(Rq1, Rtab);
    std::vector<std::string> rows;
    for (Rq1.First(); !Rq1.Eof(); Rq1.Next())
      rows.push_back(Rq1.FieldByName("common").AsString() + "=" + Rq1.FieldByName("count").AsString());
    return rows;
  }
  // Aggregates the range; the number of inspections it could not count.
  int32_t Aggregate(const char* start, const char* end) {
    // The dates are parsed with the en-US settings from SetUp.
    return TReportTotals::aggregate(Pests, Rtab, StrToDate(start), StrToDate(end));
  }

  TTarnexTable Pests, Rtab;
  TTarnexQuery Mq1, Rq1;
};

TEST_F(ReportTotalsTest, TotalsPerNameInTheRangeHighestFirst) {
  Add("4/1/2002", "Psocid", "1");
  Add("4/2/2002", "Spider", "2");
  Add("4/30/2002", "Psocid", "3");
  Add("4/10/2002", "Psocid", "abc");
  Add("4/11/2002", "Spider", "2.5");
  Add("3/31/2002", "Spider", "100");  // outside
  Add("5/1/2002", "Psocid", "100");   // outside
  Add("", "Psocid", "100");           // no date: in no range
  EXPECT_EQ(Aggregate("4/1/2002", "4/30/2002"), 2);  // "abc" and "2.5"; the outside ones are not asked
  // Psocid is 1 + 3 = 4 because the end date 4/30 is inclusive, and Spider is only 2 because the
  // "2.5" inspection is not counted.
  EXPECT_EQ(Totals(), (std::vector<std::string>{"Psocid=4", "Spider=2"}));
  EXPECT_EQ(TReportTotals::notcountedtext(2), "2 inspections have a count that is not a whole number; not counted.");
  EXPECT_EQ(TReportTotals::notcountedtext(1), "1 inspection has a count that is not a whole number; not counted.");
  EXPECT_EQ(TReportTotals::notcountedtext(0), "");
  // The inspection table is left on the range in name order.
  EXPECT_EQ(Pests.IndexName(), "common");
  // Five inspections fall on 4/1 through 4/30: the four counted or uncounted ones listed above,
  // plus the one dated 4/10.
  EXPECT_EQ(Pests.RecordCount(), 5);
}

TEST_F(ReportTotalsTest, NamesThatDifferInCaseOrHoldQuotesCommasAndAccentsAreTheirOwnRows) {
  Add("4/1/2002", "psocid", "1");
  Add("4/1/2002", "Psocid", "5");
  Add("4/1/2002", "psocid", "2");
  Add("4/1/2002", "O'Neil's beetle", "7");
  Add("4/1/2002", "Moth, clothes", "6");
  Add("4/1/2002", "K\xE4" "fer", "4");  // Käfer in the single-byte code page
  Aggregate("4/1/2002", "4/1/2002");
  const std::vector<std::string> totals = Totals();
  // There are five rows because "psocid" and "Psocid" stay two names beside the other three.
  ASSERT_EQ(totals.size(), 5u);
  EXPECT_EQ(totals[0], "O'Neil's beetle=7");
  EXPECT_EQ(totals[1], "Moth, clothes=6");
  // psocid 1 + 2 and Psocid 5 are separate names; the order between equal totals is the index's.
  EXPECT_NE(std::find(totals.begin(), totals.end(), "Psocid=5"), totals.end());
  EXPECT_NE(std::find(totals.begin(), totals.end(), "K\xE4" "fer=4"), totals.end());
  EXPECT_EQ(totals[4], "psocid=3");
}

TEST_F(ReportTotalsTest, DefaultRangePassesOverRecordsWithoutADateAndFollowsTheFilter) {
  Add("", "Spider", "1");
  Add("4/15/2002", "Spider", "1");
  Add("3/1/2002", "Psocid", "1");
  Add("6/1/2002", "Psocid", "1");
  // defaultrange sets start and end to the earliest and latest dated inspection, here 3/1 and 6/1;
  // the undated record is skipped.
  TDateTime start = 0, end = 0;
  TReportTotals::defaultrange(Pests, start, end);
  EXPECT_EQ(Pests.IndexName(), "inspected");
  EXPECT_EQ(start, EncodeDate(2002, 3, 1));
  EXPECT_EQ(end, EncodeDate(2002, 6, 1));

  // With the filter on, only the Spider records are seen, and the undated one is still passed
  // over, so both ends are 4/15.
  Pests.SetFilter("common = 'Spider'");
  Pests.SetFiltered(true);
  TReportTotals::defaultrange(Pests, start, end);
  EXPECT_EQ(start, EncodeDate(2002, 4, 15));
  EXPECT_EQ(end, EncodeDate(2002, 4, 15));
}

TEST_F(ReportTotalsTest, DefaultRangeWithoutADatedRecordIsToday) {
  Add("", "Spider", "1");
  // Both ends start at -1 so the test shows they are overwritten with today's date.
  TDateTime start = -1, end = -1;
  TReportTotals::defaultrange(Pests, start, end);
  EXPECT_EQ(start, Date());
  EXPECT_EQ(end, Date());
}

TEST_F(ReportTotalsTest, DetailListsTheRangeInNameOrder) {
  Add("4/2/2002", "Spider", "2");
  Add("4/1/2002", "Psocid", "1");
  Add("3/31/2002", "Ant", "9");
  Add("", "Bee", "9");
  // The 3/31 record is before the range and the undated one is in no range; the two that remain
  // come back by name, not by date.
  TReportTotals::opendetail(Mq1, Pests, StrToDate("4/1/2002"), StrToDate("4/30/2002"));
  std::vector<std::string> names;
  for (Mq1.First(); !Mq1.Eof(); Mq1.Next()) names.push_back(Mq1.FieldByName("common").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"Psocid", "Spider"}));
}

TEST_F(ReportTotalsTest, CleanupEmptiesTheWorkTableAndDropsTheFilters) {
  Add("4/1/2002", "Psocid", "1");
  Aggregate("4/1/2002", "4/1/2002");
  TReportTotals::opentotals(Rq1, Rtab);
  // cleanup takes both tables and both queries; afterwards the queries and the work table are
  // closed and the inspection filter is gone.
  TReportTotals::cleanup(Pests, Rtab, Mq1, Rq1);
  EXPECT_FALSE(Rq1.Active());
  EXPECT_FALSE(Rtab.Active());
  EXPECT_FALSE(Pests.Filtered());
  EXPECT_EQ(Pests.Filter(), "");
  Rtab.Open();
  // The work table still exists but holds no rows.
  EXPECT_EQ(Rtab.RecordCount(), 0);
}

TEST_F(ReportTotalsTest, ARunAfterAFailedOneStartsClean) {
  Add("4/1/2002", "Psocid", "1");
  Aggregate("4/1/2002", "4/1/2002");  // a run that never reached its cleanup
  // A row is appended by hand to stand for output left behind by the earlier, interrupted run.
  Rtab.Append();
  Rtab.FieldByName("common").SetAsString("Left over");
  Rtab.FieldByName("count").SetAsFloat(99);
  Rtab.Post();
  Aggregate("4/1/2002", "4/1/2002");
  // aggregate must clear the work table itself before it adds, so neither the earlier Psocid row
  // nor the "Left over" row survives.
  EXPECT_EQ(Totals(), (std::vector<std::string>{"Psocid=1"}));
}

}  // namespace
