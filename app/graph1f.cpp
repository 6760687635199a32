// Tgraph1.
#include "app/graph1f.h"

#include "app/ColorButton.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QPrinter>
#include <QShortcut>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

Tgraph1* graph1 = nullptr;

namespace {

// Each button gets its caption, its object name and a minimum height of 30.
TColorButton* Button(QWidget* parent, const QString& caption, const char* name) {
  auto* b = new TColorButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setMinimumHeight(30);
  return b;
}

// A red square: the mark of each point.
QImage SquareMarker() {
  QImage marker(10, 10, QImage::Format_ARGB32);
  // A solid 10 x 10 image matches the marker size of 10 set on the series.
  marker.fill(Qt::red);
  return marker;
}

}  // namespace

Tgraph1::Tgraph1(QWidget* owner) : TForm(owner) {
  setObjectName(QStringLiteral("graph1"));
  setWindowTitle(QStringLiteral("Dovorur Dizu Rividuri"));
  resize(846, 640);

  // The chart is created without a parent; the view made below takes it over.
  Chart_ = new QChart;
  Chart_->legend()->hide();
  Series1 = new QLineSeries;
  Series1->setObjectName(QStringLiteral("Series1"));
  Series1->setColor(Qt::red);
  Series1->setMarkerSize(10);
  Series1->setLightMarker(SquareMarker());
  Series1->setPointLabelsVisible(true);
  // "@yPoint" prints each point's Y value, and clipping is off so the value above the highest
  // point is not cut; the Y range also leaves room for it.
  Series1->setPointLabelsFormat(QStringLiteral("@yPoint"));
  Series1->setPointLabelsClipping(false);
  Chart_->addSeries(Series1);
  Names_ = new QCategoryAxis;
  // Each label is placed at its category's end value, which refreshaxes sets to the point's X, so
  // the name sits right under its point.
  Names_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  Counts_ = new QValueAxis;
  Counts_->setLabelFormat(QStringLiteral("%d"));
  Chart_->addAxis(Names_, Qt::AlignBottom);
  Chart_->addAxis(Counts_, Qt::AlignLeft);
  Series1->attachAxis(Names_);
  Series1->attachAxis(Counts_);
  Chart1 = new QChartView(Chart_, this);
  Chart1->setObjectName(QStringLiteral("Chart1"));
  Chart1->setRenderHint(QPainter::Antialiasing);
  // A right click on the chart shows the view's actions, which here is only the print action.
  Chart1->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* printthisgraph = new QAction(QStringLiteral("Print this graph"), Chart1);
  printthisgraph->setObjectName(QStringLiteral("Printthisgraph1"));
  Chart1->addAction(printthisgraph);
  connect(printthisgraph, &QAction::triggered, this, [this] { CallHandler([this] { Printthisgraph1Click(); }); });

  closebut = Button(this, QStringLiteral("&Close"), "closebut");
  printbut = Button(this, QStringLiteral("&Print"), "printbut");
  saveaspdfbut = Button(this, QStringLiteral("&Save as PDF\u2026"), "saveaspdfbut");
  // Ctrl+P and Ctrl+S as in the previews.
  for (const auto& [keys, handler] : {std::pair{QKeySequence(QKeySequence::Print), &Tgraph1::Printthisgraph1Click},
                                      std::pair{QKeySequence(QKeySequence::Save), &Tgraph1::saveaspdfbutClick}}) {
    // Ctrl+P prints and Ctrl+S saves as PDF through the same handlers as the buttons.
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, [this, h = handler] { CallHandler([this, h] { (this->*h)(); }); });
  }
  connect(closebut, &QPushButton::clicked, this, [this] { CallHandler([this] { closebutClick(); }); });
  connect(printbut, &QPushButton::clicked, this, [this] { CallHandler([this] { Printthisgraph1Click(); }); });
  connect(saveaspdfbut, &QPushButton::clicked, this, [this] { CallHandler([this] { saveaspdfbutClick(); }); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (TColorButton* b : {printbut, saveaspdfbut, closebut}) buttons->addWidget(b);
  auto* form = new QVBoxLayout(this);
  form->addWidget(Chart1, 1);
  form->addLayout(buttons);
}

void Tgraph1::closebutClick() { close(); }

void Tgraph1::Printthisgraph1Click() {
  QPrinter printer(QPrinter::HighResolution);
  // If the print setup dialog does not confirm, nothing is printed.
  if (!DialogService().PrintSetup(printer)) return;
  paintchart(printer);
}

void Tgraph1::saveaspdfbutClick() {
  DialogService().SaveAsPdf([this](QPrinter& printer) { paintchart(printer); });
}

void Tgraph1::paintchart(QPrinter& printer) {
  QPainter painter;
  // If the painter cannot start on the printer, nothing is drawn.
  if (!painter.begin(&printer)) return;
  const QRectF page = printer.pageRect(QPrinter::DevicePixel);
  // The target rectangle is inset by 10 % of the page on each side; a 1000 x 1400 page gives a
  // target from (100, 140) to (900, 1260).
  const QRectF target = page.adjusted(page.width() * 0.1, page.height() * 0.1, -page.width() * 0.1,
                                      -page.height() * 0.1);
  Chart1->render(&painter, target);
  painter.end();
}

void Tgraph1::clearseries() {
  Series1->clear();
  Points_.clear();
  refreshaxes();
}

void Tgraph1::addpoint(int32_t value, const QString& label) {
  // The point's X is the count of points before it, so the points land at 0, 1, 2 and so on; the
  // axes are rebuilt after each one.
  Series1->append(static_cast<qreal>(Points_.size()), value);
  Points_.emplace_back(label, value);
  refreshaxes();
}

void Tgraph1::refreshaxes() {
  // Every old category is removed first, because refreshaxes rebuilds the labels from Points_ on
  // each call.
  for (const QString& l : Names_->categoriesLabels()) Names_->remove(l);
  // Each label names one point; a repeated text would be one category, so each is kept apart.
  for (std::size_t i = 0; i < Points_.size(); ++i) {
    QString label = pointlabel(Points_[i].first);
    while (Names_->categoriesLabels().contains(label)) label += QLatin1Char(' ');
    Names_->append(label, static_cast<qreal>(i));
  }
  // Half a unit is left on each side of the points: 5 points give -0.5 to 4.5, and no points give
  // -0.5 to 1.5.
  const qreal last = Points_.empty() ? 1 : static_cast<qreal>(Points_.size() - 1);
  Names_->setRange(-0.5, last + 0.5);
  Names_->setStartValue(-0.5);
  // Both bounds start at 0, so the Y axis always includes 0.
  int32_t top = 0, bottom = 0;
  for (const auto& p : Points_) {
    top = std::max(top, p.second);
    bottom = std::min(bottom, p.second);
  }
  // Room above the highest point for its value mark.
  Counts_->setRange(bottom, top + std::max<int32_t>(1, top / 8));
  Counts_->applyNiceNumbers();
}

QString Tgraph1::pointlabel(const QString& name) {
  // A name of several words goes on two lines, split at the blank nearest its middle, so that
  // it fits under its point whole instead of being cut short.
  const QString text = name.trimmed();
  if (text.size() <= WrapLength) return text.toHtmlEscaped();
  int split = -1;
  // The blank closest to the middle wins, and the strict comparison keeps the first of two equally
  // close blanks. For "Webbing clothes moth" (20 characters, middle 10), the blanks are at 7 and
  // 15, so the split at 7 gives "Webbing<br>clothes moth".
  for (int i = 0; i < text.size(); ++i)
    if (text[i] == QLatin1Char(' ') && (split < 0 || std::abs(i - text.size() / 2) < std::abs(split - text.size() / 2)))
      split = i;
  if (split < 0) return text.toHtmlEscaped();
  // Each part is HTML-escaped so that characters such as & or < in a name show as text instead of
  // markup.
  return text.left(split).toHtmlEscaped() + QStringLiteral("<br>") + text.mid(split + 1).trimmed().toHtmlEscaped();
}

void Tgraph1::cleartitle() {
  Titlelines_.clear();
  // The stored lines are cleared together with the shown title, so the next addtitleline starts a
  // new title.
  Chart_->setTitle(QString());
}

void Tgraph1::settitlefontsize(int points) {
  QFont f = Chart_->titleFont();
  f.setPointSize(points);
  // The title font is always made bold, whatever size is given.
  f.setBold(true);
  Chart_->setTitleFont(f);
}

void Tgraph1::addtitleline(const QString& line) {
  Titlelines_ << line;
  // The whole title is rebuilt from all the stored lines, joined by "<br>".
  Chart_->setTitle(Titlelines_.join(QStringLiteral("<br>")));
}
