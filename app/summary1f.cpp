// Tsummary1.
#include "app/summary1f.h"

#include "app/reporttotals.h"
#include "platform/db/DB.h"

#include <cmath>

Tsummary1* summary1 = nullptr;

Tsummary1::Tsummary1(QWidget* owner) : TForm(owner) {
  setObjectName(QStringLiteral("summary1"));
  setWindowTitle(QStringLiteral("Ostrelpests Quick Report - SUMMARY"));
  resize(816, 600);

  QuickRep1.ReportTitle = QStringLiteral("Ostrelpests Quick Report - SUMMARY");
  QuickRep1.Page().Zoom = 120;
  // The printable width, paper width less both margins; the three title lines span all of it, so
  // their centred text is centred between the margins.
  const double width = QuickRep1.Page().PaperWidth - QuickRep1.Page().LeftMargin - QuickRep1.Page().RightMargin;

  TQRBand& title = QuickRep1.AddBand(TQRBandType::rbTitle, 60);
  auto& caption = title.Add<TQRLabel>(0, 0, width, 20);
  caption.Caption = QStringLiteral("Ostrelpests Quick Report - SUMMARY");
  caption.Font = ReportFont(14, true);
  caption.Alignment = TQRAlignment::taCenter;
  auto& printed = title.Add<TQRSysData>(0, 24, width, 14);
  printed.Text = QStringLiteral("printed: ");
  printed.Alignment = TQRAlignment::taCenter;
  startenddate = &title.Add<TQRLabel>(0, 40, width, 14);
  startenddate->Font = ReportFont(10, true);
  startenddate->Alignment = TQRAlignment::taCenter;

  TQRBand& header = QuickRep1.AddBand(TQRBandType::rbColumnHeader, 22);
  header.Add<TQRLabel>(0, 2, NameWidth, 14).Caption = QStringLiteral("pest name");
  auto& countheading = header.Add<TQRLabel>(CountLeft, 2, CountWidth, 14);
  countheading.Caption = QStringLiteral("pest count");
  countheading.Alignment = TQRAlignment::taRightJustify;
  // The rule under the headings runs from 0 to CountLeft + CountWidth (310 + 80 = 390), the right
  // edge of the count column; the footer and summary rules use the same span.
  header.Add<TQRShape>(0, 19, CountLeft + CountWidth, 0).PenWidth = 2;

  auto& footer = QuickRep1.AddBand(TQRBandType::rbGroupFooter, 18);
  footer.Name = "footerband";
  auto& name = footer.Add<TQRDBText>(0, 2, NameWidth, 14);
  name.DataField = "common";
  esubtotal = &footer.Add<TQRLabel>(CountLeft, 2, CountWidth, 14);
  esubtotal->Alignment = TQRAlignment::taRightJustify;
  footer.Add<TQRShape>(0, 17, CountLeft + CountWidth, 0).PenWidth = 0.5;
  footer.BeforePrint = [this](TQRBand& b, bool& p) { footerbandBeforePrint(b, p); };

  // The total of all names after the last one.
  auto& summary = QuickRep1.AddBand(TQRBandType::rbSummary, 40);
  summary.Name = "summaryband";
  summary.Add<TQRShape>(0, 1, CountLeft + CountWidth, 0).PenWidth = 2;
  summary.Add<TQRLabel>(0, 5, NameWidth, 14).Caption = QString::fromLatin1(grandtotalcaption);
  summary.Items().back()->Font = ReportFont(10, true);
  egrandtotal = &summary.Add<TQRLabel>(CountLeft, 5, CountWidth, 14);
  egrandtotal->Alignment = TQRAlignment::taRightJustify;
  egrandtotal->Font = ReportFont(10, true);
  enotcounted = &summary.Add<TQRLabel>(0, 22, CountLeft + CountWidth, 14);
  // The grand total is written only when the summary band prints, after every footer has added its
  // name's total to Grandtotal_.
  summary.BeforePrint = [this](TQRBand&, bool&) { egrandtotal->Caption = QString::number(Grandtotal_); };

  // The group breaks on the text of the common field, and `footer` is passed as its footer band.
  QRGroup1 = &QuickRep1.AddGroup(0, [](TDataSet& d) { return QString::fromStdString(d.FieldByName("common").AsString()); },
                                 &footer);
  QRGroup1->Name = "QRGroup1";
  QRGroup1->BeforePrint = [this](TQRBand& b, bool& p) { QRGroup1BeforePrint(b, p); };

  // The detail band has no controls and a height of 0. It is there for its handler, which adds
  // each row's count to the name's total.
  TQRBand& detail = QuickRep1.AddBand(TQRBandType::rbDetail, 0);
  detail.Name = "DetailBand1";
  detail.BeforePrint = [this](TQRBand& b, bool& p) { DetailBand1BeforePrint(b, p); };
}

void Tsummary1::FormActivate() {
  // Both totals start from 0 on each activation, so a second showing does not add onto the grand
  // total of an earlier run.
  Runningtotal_ = 0;
  Grandtotal_ = 0;
}

void Tsummary1::QRGroup1BeforePrint(TQRBand&, bool&) { Runningtotal_ = 0; }

void Tsummary1::DetailBand1BeforePrint(TQRBand&, bool&) {
  if (QuickRep1.DataSet() == nullptr) return;
  // The totals table keeps each sum as a floating-point number. A NaN or infinite value is passed
  // over, and a finite one is truncated to an integer (12.0 adds 12).
  const double count = QuickRep1.DataSet()->FieldByName("count").AsFloat();
  if (std::isfinite(count)) Runningtotal_ += static_cast<int64_t>(count);
}

void Tsummary1::footerbandBeforePrint(TQRBand&, bool&) {
  esubtotal->Caption = QString::number(Runningtotal_);
  // Zeroing here as well as in the group handler keeps the next name from starting with this
  // name's total.
  Grandtotal_ += Runningtotal_;
  Runningtotal_ = 0;
}
