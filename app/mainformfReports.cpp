// Tmainform: the quick report and the quick graph, and the queries they read.
#include "app/mainformf.h"

#include "app/ColorButton.h"

#include "app/detail1f.h"
#include "app/getstartenddatef.h"
#include "app/graph1f.h"
#include "app/reporttotals.h"
#include "app/summary1f.h"
#include "engine/client/TarnexMain.h"
#include "engine/client/TarnexMainQuery.h"
#include "platform/db/DBSource.h"
#include "platform/ui/DBControls.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

enum class TOutput { Detail, Summary, Graph };

inline constexpr const char* summaryquestion = "Do you want the SUMMARY report ?";
inline constexpr int graphpoints = 5;

QString RangeCaption() {
  return QStringLiteral("For the date range: ") + QString::fromStdString(DateToStr(startdate)) +
         QStringLiteral(" to ") + QString::fromStdString(DateToStr(enddate));
}

QSize ScreenSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->size() : QSize();
}

// Puts the inspection table's order, filter and current record back as they were when it was
// made, however the scope ends; "Sort data by:" then shows the order.
class TViewKept {
public:
  TViewKept(TTarnexTable& pests, TwwKeyCombo& sortby)
      : Pests_(pests), Sortby_(sortby), Index_(pests.IndexName()), Filter_(pests.Filter()),
        Filtered_(pests.Filtered()), Current_(pests.GetBookmark()) {}
  ~TViewKept() {
    try {
      Pests_.SetFiltered(false);
      Pests_.SetFilter(Filter_);
      Pests_.SetIndexName(Index_);
      Pests_.SetFiltered(Filtered_);
      if (!Current_.empty() && Pests_.BookmarkValid(Current_)) Pests_.GotoBookmark(Current_);
    } catch (const std::exception&) {
      // The run's own error (if any) is the one the user sees.
    }
    Sortby_.RefreshList();
  }
  TViewKept(const TViewKept&) = delete;
  TViewKept& operator=(const TViewKept&) = delete;

private:
  TTarnexTable& Pests_;   // the inspection table; not owned
  TwwKeyCombo& Sortby_;   // the window's "Sort data by:"; not owned
  std::string Index_;     // the order, the filter text and whether it was on
  std::string Filter_;
  bool Filtered_;
  TBookmark Current_;     // the current record (empty when there was none)
};

// Ends a run however it ends, so that the next one starts clean.
struct TRunCleanup {
  Tmainform& Form;
  std::function<void()> Restore;  // puts the window back as it was before the pages were made
  ~TRunCleanup() {
    if (Restore) Restore();
    try {
      TReportTotals::cleanup(*Form.pests, *Form.rtab, *Form.mq1, *Form.rq1);
    } catch (const std::exception&) {
      // The run's own error (if any) is the one the user sees.
    }
  }
};

void ShowReport(TQuickRep& report, TQRLabel& range, TQRLabel& notcounted, int32_t uncounted, TDataSet& data,
                std::function<void(int32_t)> progress) {
  notcounted.Caption = QString::fromStdString(TReportTotals::notcountedtext(uncounted));
  report.SetDataSet(&data);
  report.OnProgress = std::move(progress);
  report.PreviewSize = ScreenSize();
  range.Caption = RangeCaption();
  report.Preview();
}

void ShowGraph(Tgraph1& graph, TTarnexQuery& totals, int32_t uncounted) {
  graph.clearseries();
  totals.First();
  for (int n = 0; n < graphpoints && !totals.Eof(); ++n, totals.Next()) {
    const double count = totals.FieldByName("count").AsFloat();
    graph.addpoint(std::isfinite(count) ? static_cast<int32_t>(count) : 0,
                   QString::fromStdString(totals.FieldByName("common").AsString()));
  }
  graph.cleartitle();
  graph.settitlefontsize(14);
  graph.addtitleline(QStringLiteral("TOP 5 PEST COUNT"));
  graph.addtitleline(RangeCaption());
  if (uncounted > 0) graph.addtitleline(QString::fromStdString(TReportTotals::notcountedtext(uncounted)));
  graph.ShowModal();
}

}  // namespace

void Tmainform::createqueries() {
  const auto query = [](std::unique_ptr<TTarnexQuery>& q, std::unique_ptr<TDataSource>& source, const char* name) {
    q = std::make_unique<TTarnexQuery>();
    q->SetName(name);
    source = std::make_unique<TDataSource>();
    source->SetDataSet(q.get());
  };
  query(mq1, mq1source, "mq1");
  query(rq1, rq1source, "rq1");
  query(traplu, traplusource, "traplu");
  query(traparealu, traparealusource, "traparealu");
  query(traplocationlu, traplocationlusource, "traplocationlu");
  query(latinlu, latinlusource, "latinlu");
  query(lifestagelu, lifestagelusource, "lifestagelu");
  query(commonlu, commonlusource, "commonlu");
  query(pestlistlu, pestlistlusource, "pestlistlu");
  rq1->SetDataSource(rtabsource.get());
  mbatch1 = std::make_unique<TTarnexBatchMove>();
  mbatch1->SetName("mbatch1");
}

void Tmainform::quickreportbutClick(QObject* sender) {
  if (!pests->Active() || pests->RecordCount() == 0) return;
  TOutput output = TOutput::Graph;
  if (sender != quickgraphbut) {
    output = ConfirmYesNo(QString::fromLatin1(summaryquestion)) ? TOutput::Summary : TOutput::Detail;
  }
  // The run works in orders and filters of its own: afterwards the window shows what it did
  // before (the user's order, date filter and record), however the run ends.
  TViewKept kept(*pests, *sortby1);
  TReportTotals::defaultrange(*pests, startdate, enddate);
  if (getstartenddate == nullptr || getstartenddate->ShowModal() != TModalResult::OK) return;

  // Pages of a long report take a while: the progress bar follows them and the window takes no
  // input until the run ends.
  const auto progress = [this](int32_t records) {
    if (!progbar1->Visible()) {
      setEnabled(false);
      progbar1->SetMin(0);
      progbar1->SetMax(std::max<int32_t>(1, pests->RecordCount()));
      progbar1->SetVisible(true);
    }
    progbar1->SetPosition(std::min(records, progbar1->Max()));
    if (Application != nullptr) Application->ProcessMessages();
  };
  TRunCleanup cleanup{*this, [this] {
                        progbar1->SetVisible(false);
                        setEnabled(true);
                      }};
  if (output == TOutput::Detail) TReportTotals::opendetail(*mq1, *pests, startdate, enddate);
  const int32_t uncounted = TReportTotals::aggregate(*pests, *rtab, startdate, enddate);
  TReportTotals::opentotals(*rq1, *rtab);
  switch (output) {
    case TOutput::Detail:
      if (detail1 == nullptr) return;
      detail1->FormActivate();
      ShowReport(detail1->QuickRep1, *detail1->startenddate, *detail1->enotcounted, uncounted, *mq1, progress);
      break;
    case TOutput::Summary:
      if (summary1 == nullptr) return;
      summary1->FormActivate();
      ShowReport(summary1->QuickRep1, *summary1->startenddate, *summary1->enotcounted, uncounted, *rq1, progress);
      break;
    case TOutput::Graph:
      if (graph1 != nullptr) ShowGraph(*graph1, *rq1, uncounted);
      break;
  }
}
