// Tdetail1.
#include "app/detail1f.h"

#include "app/reporttotals.h"
#include "platform/db/DB.h"

// Stays null until the instance is made, so any code that reaches the report through this pointer
// must run after that.
Tdetail1* detail1 = nullptr;

Tdetail1::Tdetail1(QWidget* owner) : TForm(owner) {
  setObjectName(QStringLiteral("detail1"));
  setWindowTitle(QStringLiteral("Ostrelpests Quick Report"));
  resize(816, 600);

  QuickRep1.ReportTitle = QStringLiteral("Ostrelpests Quick Report");
  QuickRep1.Page().Zoom = 100;
  // The printable width is the paper width less both margins, and every full-width label and rule
  // uses it; the column constants fit inside it, since the last column ends at DateLeft 412 +
  // DateWidth 128 = 540.
  const double width = QuickRep1.Page().PaperWidth - QuickRep1.Page().LeftMargin - QuickRep1.Page().RightMargin;

  TQRBand& title = QuickRep1.AddBand(TQRBandType::rbTitle, 64);
  auto& caption = title.Add<TQRLabel>(0, 0, width, 20);
  caption.Caption = QStringLiteral("Ostrelpests Quick Report");
  caption.Font = ReportFont(14, true);
  caption.Alignment = TQRAlignment::taCenter;
  // The range label gets no caption here, so it prints empty until its caption is set from outside
  // the constructor.
  startenddate = &title.Add<TQRLabel>(0, 24, width, 14);
  startenddate->Font = ReportFont(10);
  startenddate->Alignment = TQRAlignment::taCenter;
  // This field has no caption; what it prints is decided by TQRSysData itself.
  auto& printed = title.Add<TQRSysData>(0, 42, width, 16);
  printed.Font = ReportFont(12);
  printed.Alignment = TQRAlignment::taCenter;

  // "PEST" over the group names, the column titles under it over the records.
  TQRBand& header = QuickRep1.AddBand(TQRBandType::rbColumnHeader, 36);
  // Bold headings sit at the top of the 36-high band (top 2) and plain ones at top 18, which gives
  // two rows: "PEST" above the column titles, with the rule at 34 under both.
  const auto heading = [&](double left, double w, const char* text, bool bold, TQRAlignment align) {
    auto& label = header.Add<TQRLabel>(left, bold ? 2 : 18, w, 14);
    label.Caption = QString::fromLatin1(text);
    label.Font = ReportFont(10, bold);
    label.Alignment = align;
  };
  heading(0, 120, "PEST", true, TQRAlignment::taLeftJustify);
  heading(CountLeft, CountWidth, "COUNT", false, TQRAlignment::taRightJustify);
  heading(TrapLeft, TrapWidth, "Trap #", false, TQRAlignment::taLeftJustify);
  heading(AreaLeft, AreaWidth, "Trap Area", false, TQRAlignment::taLeftJustify);
  heading(LocationLeft, LocationWidth, "Trap Location", false, TQRAlignment::taLeftJustify);
  heading(DateLeft, DateWidth, "Inspection Date", false, TQRAlignment::taLeftJustify);
  // A shape of height 0 with a pen width draws a horizontal rule across the page.
  header.Add<TQRShape>(0, 34, width, 0).PenWidth = 1;

  // The footer is built before the group because AddGroup below takes its address as the group's
  // footer band.
  auto& footer = QuickRep1.AddBand(TQRBandType::rbGroupFooter, 26);
  footer.Name = "footerband";
  footer.Add<TQRShape>(0, 1, width, 0).PenWidth = 0.5;
  esubtotal = &footer.Add<TQRLabel>(CountLeft, 6, CountWidth, 14);
  esubtotal->Alignment = TQRAlignment::taRightJustify;
  esubtotal->Font = ReportFont(10, true);
  // Items().back() is the item that Add just appended, so the following line sets the font of this
  // label.
  footer.Add<TQRLabel>(TrapLeft, 6, 90, 14).Caption = QStringLiteral("total counted");
  footer.Items().back()->Font = ReportFont(10, true);
  // The right edge is LocationLeft - 10 = 256, so the right-justified number ends just before
  // "inspection dates" at 266; QRGroup1 is read only at print time, after it is assigned below.
  auto& inspections = footer.Add<TQRExpr>(LocationLeft - 50, 6, 40, 14);
  inspections.Alignment = TQRAlignment::taRightJustify;
  inspections.Expression = [this] { return QString::number(QRGroup1->DetailCount()); };
  footer.Add<TQRLabel>(LocationLeft, 6, 120, 14).Caption = QStringLiteral("inspection dates");
  footer.Items().back()->Font = ReportFont(10, true);
  footer.Add<TQRShape>(0, 24, width, 0).PenWidth = 0.5;
  footer.BeforePrint = [this](TQRBand& b, bool& p) { footerbandBeforePrint(b, p); };

  // Each record is keyed by its "common" field as text, and the group band is 22 high with the
  // footer above attached.
  QRGroup1 = &QuickRep1.AddGroup(22, [](TDataSet& d) { return QString::fromStdString(d.FieldByName("common").AsString()); },
                                 &footer);
  QRGroup1->Name = "QRGroup1";
  auto& name = QRGroup1->Add<TQRDBText>(0, 4, width, 14);
  name.DataField = "common";
  name.Font = ReportFont(10, true);
  QRGroup1->Add<TQRShape>(0, 20, 200, 0).PenWidth = 0.5;
  // A group header starts the count of its group at 0, so no count can carry over from the
  // previous group.
  QRGroup1->BeforePrint = [this](TQRBand& b, bool& p) { QRGroup1BeforePrint(b, p); };

  // The total of all groups after the last one.
  auto& summary = QuickRep1.AddBand(TQRBandType::rbSummary, 42);
  summary.Name = "summaryband";
  egrandtotal = &summary.Add<TQRLabel>(CountLeft, 6, CountWidth, 14);
  egrandtotal->Alignment = TQRAlignment::taRightJustify;
  egrandtotal->Font = ReportFont(10, true);
  summary.Add<TQRLabel>(TrapLeft, 6, 200, 14).Caption = QString::fromLatin1(grandtotalcaption);
  summary.Items().back()->Font = ReportFont(10, true);
  summary.Add<TQRShape>(0, 22, width, 0).PenWidth = 1;
  // This label spans from TrapLeft to the right edge, width - TrapLeft = 480 points; its caption
  // is not set here.
  enotcounted = &summary.Add<TQRLabel>(TrapLeft, 26, width - TrapLeft, 14);
  // The summary band prints after the last group footer, so Grandtotal_ then holds the sum of
  // every subtotal.
  summary.BeforePrint = [this](TQRBand&, bool&) { egrandtotal->Caption = QString::number(Grandtotal_); };

  TQRBand& detail = QuickRep1.AddBand(TQRBandType::rbDetail, 16);
  detail.Name = "DetailBand1";
  // Each data column is a database text bound to one field, placed under its heading with the same
  // left and width constants.
  const auto column = [&](double left, double w, const char* field, TQRAlignment align) {
    auto& text = detail.Add<TQRDBText>(left, 1, w, 14);
    text.DataField = field;
    text.Alignment = align;
  };
  column(CountLeft, CountWidth, "count", TQRAlignment::taRightJustify);
  column(TrapLeft, TrapWidth, "trapnum", TQRAlignment::taLeftJustify);
  column(AreaLeft, AreaWidth, "area", TQRAlignment::taLeftJustify);
  column(LocationLeft, LocationWidth, "location", TQRAlignment::taLeftJustify);
  column(DateLeft, DateWidth, "inspected", TQRAlignment::taLeftJustify);
  detail.BeforePrint = [this](TQRBand& b, bool& p) { DetailBand1BeforePrint(b, p); };
}

// Both totals are zeroed on each activation, so a new preview does not add onto the sums of an
// earlier one.
void Tdetail1::FormActivate() {
  Runningtotal_ = 0;
  Grandtotal_ = 0;
}

void Tdetail1::QRGroup1BeforePrint(TQRBand&, bool&) { Runningtotal_ = 0; }

// With no data set there is no count to read, so the band adds nothing; otherwise the record's
// "count" text is converted by TReportTotals::countvalue. For example, a group with counts 3 and 4
// reaches 7.
void Tdetail1::DetailBand1BeforePrint(TQRBand&, bool&) {
  if (QuickRep1.DataSet() == nullptr) return;
  Runningtotal_ += TReportTotals::countvalue(QuickRep1.DataSet()->FieldByName("count").AsString());
}

// The subtotal is shown, added to the grand total and then cleared. For groups with 3+4 and 2, the
// footers show 7 and 2, Grandtotal_ goes 7 then 9, and the summary shows 9.
void Tdetail1::footerbandBeforePrint(TQRBand&, bool&) {
  esubtotal->Caption = QString::number(Runningtotal_);
  Grandtotal_ += Runningtotal_;
  Runningtotal_ = 0;
}
