// TReportTotals.
#include "app/reporttotals.h"

#include "engine/client/TarnexMain.h"
#include "engine/client/TarnexMainQuery.h"
#include "platform/rtl/SysUtils.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The first date on view from the first record (forward) or from the last; false when no
// record on view has one.
bool firstdate(TTarnexTable& pests, bool forward, TDateTime& value) {
  TField& inspected = pests.FieldByName("inspected");
  if (forward) {
    pests.First();
  } else {
    pests.Last();
  }
  while (!pests.IsEmpty() && !(forward ? pests.Eof() : pests.Bof())) {
    if (!inspected.IsNull()) {
      value = inspected.AsDateTime();
      return true;
    }
    if (forward) {
      pests.Next();
    } else {
      pests.Prior();
    }
  }
  return false;
}

// Opens the work table in count order, empty: rows a failed run may have left go, so that they
// never show as totals of their own.
void resetworktable(TTarnexTable& rtab) {
  rtab.Close();
  rtab.SetFiltered(false);
  rtab.SetFilter("");
  rtab.SetIndexName("count");
  if (rtab.Exists()) {
    rtab.EmptyTable();
  } else {
    rtab.CreateTable();
  }
  rtab.Open();
}

// One row per name (exact comparison) in the order the names are first met. The walk is in the
// index's case-insensitive order, where names differing only in case may interleave; each is
// still one row with its whole total.
int32_t sumbyname(TTarnexTable& pests, TTarnexTable& rtab) {
  int32_t uncounted = 0;
  TField& common = pests.FieldByName("common");
  TField& count = pests.FieldByName("count");
  std::vector<std::pair<std::string, int64_t>> totals;
  std::unordered_map<std::string, std::size_t> rowof;  // name -> its place in totals
  for (; !pests.Eof(); pests.Next()) {
    const std::string key = common.AsString();
    auto [it, added] = rowof.try_emplace(key, totals.size());
    if (added) totals.emplace_back(key, 0);
    const std::string text = count.AsString();
    int32_t value = 0;
    if (TryStrToInt(text, value)) totals[it->second].second += value;
    else ++uncounted;
  }
  for (const auto& [name, total] : totals) {
    rtab.Append();
    rtab.FieldByName("common").SetAsString(name);
    rtab.FieldByName("count").SetAsFloat(static_cast<double>(total));
    rtab.Post();
  }
  return uncounted;
}

// Keeps a data set's controls disabled while a scope runs, however it ends.
struct TControlsDisabled {
  explicit TControlsDisabled(TDataSet& dataSet) : DataSet(dataSet) { DataSet.DisableControls(); }
  ~TControlsDisabled() { DataSet.EnableControls(); }
  TControlsDisabled(const TControlsDisabled&) = delete;
  TControlsDisabled& operator=(const TControlsDisabled&) = delete;
  TDataSet& DataSet;
};

}  // namespace

int32_t TReportTotals::countvalue(const std::string& text) {
  int32_t value = 0;
  return TryStrToInt(text, value) ? value : 0;
}

void TReportTotals::defaultrange(TTarnexTable& pests, TDateTime& start, TDateTime& end) {
  pests.SetIndexName("inspected");
  TDateTime first = 0, last = 0;
  if (!firstdate(pests, true, first) || !firstdate(pests, false, last)) first = last = Date();
  start = first;
  end = last;
}

std::string TReportTotals::rangefilter(TDateTime start, TDateTime end) {
  return "(inspected >= \"" + DateToStr(start) + "\") and (inspected <=\"" + DateToStr(end) + "\")";
}

void TReportTotals::opendetail(TTarnexQuery& mq1, TTarnexTable& pests, TDateTime start, TDateTime end) {
  mq1.Close();
  mq1.SetFiltered(false);
  mq1.SetSQL({});
  mq1.AddSQL("select * from " + pests.TableName() + " " + " order by common");
  // The report lists the range its title states: the same filter as the totals.
  mq1.SetFilter(rangefilter(start, end));
  mq1.SetFiltered(true);
  mq1.Open();
}

std::string TReportTotals::notcountedtext(int32_t uncounted) {
  if (uncounted <= 0) return {};
  return IntToStr(uncounted) + (uncounted == 1 ? " inspection has" : " inspections have") +
         " a count that is not a whole number; not counted.";
}

int32_t TReportTotals::aggregate(TTarnexTable& pests, TTarnexTable& rtab, TDateTime start, TDateTime end) {
  resetworktable(rtab);
  pests.SetFiltered(false);
  pests.SetFilter(rangefilter(start, end));
  pests.SetFiltered(true);
  pests.SetIndexName("common");
  pests.First();
  int32_t uncounted = 0;
  {
    TControlsDisabled suspended(pests);
    uncounted = sumbyname(pests, rtab);
  }
  rtab.Refresh();
  return uncounted;
}

void TReportTotals::opentotals(TTarnexQuery& rq1, TTarnexTable& rtab) {
  rq1.Close();
  rq1.SetSQL({});
  rq1.AddSQL("select * from " + rtab.TableName() + " order by count desc");
  rq1.Open();
}

void TReportTotals::cleanup(TTarnexTable& pests, TTarnexTable& rtab, TTarnexQuery& mq1, TTarnexQuery& rq1) {
  rq1.Close();
  mq1.Close();
  rtab.Close();
  rtab.SetFiltered(false);
  rtab.SetFilter("");
  if (rtab.Exists()) rtab.EmptyTable();
  pests.SetFiltered(false);
  pests.SetFilter("");
}
