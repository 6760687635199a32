// Tpestprint.
#include "app/pestprintf.h"

#include "app/mainformf.h"
#include "engine/client/TarnexMain.h"

// Lays out the pest list report in the constructor: a title band with a centred caption and the
// print date and time, a column header band with four headings over a rule, a detail band with
// three pest list fields and an empty notes box, and a ruled page footer. FormCreate then attaches
// the main window's pest list as the report's data set, when there is one.
Tpestprint* pestprint = nullptr;

Tpestprint::Tpestprint(QWidget* owner) : TForm(owner) {
  setObjectName(QStringLiteral("pestprint"));
  setWindowTitle(QStringLiteral("Pest Print"));
  resize(816, 600);

  QuickRep1.ReportTitle = QStringLiteral("Pest List");
  QuickRep1.Page().Zoom = 100;
  // The printable width between the margins; the rules span all of it, and the date box, 200 wide
  // at width - 200, ends exactly at the right margin.
  const double width = QuickRep1.Page().PaperWidth - QuickRep1.Page().LeftMargin - QuickRep1.Page().RightMargin;

  const QFont titlefont = ReportFont(16, true);
  const QFont headerfont = ReportFont(10, true);

  TQRBand& title = QuickRep1.AddBand(TQRBandType::rbTitle, 40);
  auto& caption = title.Add<TQRLabel>(0, 4, width, 24);
  caption.Caption = QStringLiteral("Pest List");
  caption.Font = titlefont;
  caption.Alignment = TQRAlignment::taCenter;
  auto& printed = title.Add<TQRSysData>(width - 200, 26, 200, 12);
  printed.Data = TQRSysDataType::qrsDateTime;
  printed.Alignment = TQRAlignment::taRightJustify;

  TQRBand& header = QuickRep1.AddBand(TQRBandType::rbColumnHeader, 20);
  const auto heading = [&](double left, double w, const char* text) {
    auto& label = header.Add<TQRLabel>(left, 2, w, 14);
    label.Caption = QString::fromLatin1(text);
    label.Font = headerfont;
  };
  heading(CommonLeft, CommonWidth, "COMMON NAME");
  heading(LatinLeft, LatinWidth, "LATIN NAME");
  heading(EcotypeLeft, EcotypeWidth, "ECHO TYPE");
  heading(NotesLeft, NotesWidth, "NOTES");
  // A shape of zero height spanning the printable width; at 18 in a 20-high band it sits just
  // below the 14-high headings that start at 2.
  auto& underline = header.Add<TQRShape>(0, 18, width, 0);
  underline.PenWidth = 1;

  TQRBand& detail = QuickRep1.AddBand(TQRBandType::rbDetail, 20);
  const auto column = [&](double left, double w, const char* field) {
    auto& text = detail.Add<TQRDBText>(left, 2, w, 14);
    text.DataField = field;
  };
  column(CommonLeft, CommonWidth, "common");
  column(LatinLeft, LatinWidth, "latin");
  column(EcotypeLeft, EcotypeWidth, "ecotype");
  // Room for notes by hand: a text box bound to no field, so it prints empty.
  auto& notes = detail.Add<TQRLabel>(NotesLeft, 2, NotesWidth, 14);
  notes.WordWrap = true;
  notes.AutoStretch = true;
  auto& line = detail.Add<TQRShape>(0, 18, width, 0);
  line.PenWidth = 0.5;

  TQRBand& footer = QuickRep1.AddBand(TQRBandType::rbPageFooter, 12);
  auto& footerline = footer.Add<TQRShape>(0, 4, width, 0);
  footerline.PenWidth = 1;
}

void Tpestprint::FormCreate() {
  if (mainform != nullptr && mainform->pestlist != nullptr) QuickRep1.SetDataSet(mainform->pestlist.get());
}
