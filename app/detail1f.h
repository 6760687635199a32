// Tdetail1: the detail report: the inspections of a date range grouped by common name with a
// subtotal per group (the integer counts of the group), shown in a preview.
// The window exists from start-up to the end of the program; the main window gives the report
// its data and range before showing it.
#pragma once

#include "platform/ui/Forms.h"
#include "platform/ui/Reports.h"

#include <cstdint>

class TQRLabel;

class Tdetail1 : public TForm {
  Q_OBJECT

public:
  explicit Tdetail1(QWidget* owner = nullptr);  // owner: optional parent window (not owning)

  void FormActivate() override;  // resets the running and grand totals
  // Band handlers.
  void QRGroup1BeforePrint(TQRBand& sender, bool& printBand);    // a group starts: total := 0
  void DetailBand1BeforePrint(TQRBand& sender, bool& printBand); // adds the record's count
  void footerbandBeforePrint(TQRBand& sender, bool& printBand);  // shows the total, then 0

  // Where the columns start (points from the left margin) and how wide they are.
  static constexpr double CountLeft = 0, CountWidth = 48;
  static constexpr double TrapLeft = 60, TrapWidth = 54;
  static constexpr double AreaLeft = 120, AreaWidth = 140;
  static constexpr double LocationLeft = 266, LocationWidth = 140;
  static constexpr double DateLeft = 412, DateWidth = 128;

  TQuickRep QuickRep1;           // the report
  TQRLabel* startenddate = nullptr;  // the range label of the title band; owned by its band
  TQRLabel* egrandtotal = nullptr;   // the total of all groups in the summary band; owned by its band
  TQRLabel* enotcounted = nullptr;   // under the total: the inspections not counted; owned by its band
  TQRLabel* esubtotal = nullptr;     // the group's total in its footer; owned by its band
  TQRGroup* QRGroup1 = nullptr;      // the common-name group; owned by the report

private:
  int64_t Runningtotal_ = 0;  // the integer counts of the group printed so far
  int64_t Grandtotal_ = 0;    // the totals printed so far
};

// The one instance, created at start by the program body (not owned here).
extern Tdetail1* detail1;
