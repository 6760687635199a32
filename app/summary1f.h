// Tsummary1: the summary report: the total count per common name over a date range, highest first,
// shown in a preview: one line per row of the totals query.
// The window exists from start-up to the end of the program; the main window gives the report
// its data and range before showing it.
#pragma once

#include "platform/ui/Forms.h"
#include "platform/ui/Reports.h"

#include <cstdint>

class Tsummary1 : public TForm {
  Q_OBJECT

public:
  explicit Tsummary1(QWidget* owner = nullptr);  // owner: optional parent window (not owning)

  void FormActivate() override;  // resets the running and grand totals
  // Band handlers.
  void QRGroup1BeforePrint(TQRBand& sender, bool& printBand);    // a name starts: total := 0
  void DetailBand1BeforePrint(TQRBand& sender, bool& printBand); // adds the row's count
  void footerbandBeforePrint(TQRBand& sender, bool& printBand);  // shows the total, then 0

  static constexpr double NameWidth = 300, CountLeft = 310, CountWidth = 80;

  TQuickRep QuickRep1;                // the report
  TQRLabel* startenddate = nullptr;   // the range label of the title band; owned by its band
  TQRLabel* egrandtotal = nullptr;   // the total of all names in the summary band; owned by its band
  TQRLabel* enotcounted = nullptr;   // under the total: the inspections not counted; owned by its band
  TQRLabel* esubtotal = nullptr;      // the name's total in its footer; owned by its band
  TQRGroup* QRGroup1 = nullptr;       // the common-name group; owned by the report

private:
  int64_t Runningtotal_ = 0;  // the counts of the name printed so far
  int64_t Grandtotal_ = 0;    // the totals printed so far
};

// The one instance, created at start by the program body (not owned here).
extern Tsummary1* summary1;
