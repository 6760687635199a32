// Tgraph1: the graph window: the five common names with the highest total counts over a date range,
// as a red line with square markers and the value at each point, with Close, Print and Save as
// PDF. The chart's pop-up menu has "Print this graph".
// The window exists from start-up to the end of the program; the main window fills the chart
// and shows it modally.
#pragma once

#include "platform/ui/Forms.h"

#include <QStringList>

#include <cstdint>
#include <vector>

class QChart;
class QChartView;
class QLineSeries;
class QCategoryAxis;
class QValueAxis;
class QPrinter;
class TColorButton;

class Tgraph1 : public TForm {
  Q_OBJECT

public:
  explicit Tgraph1(QWidget* owner = nullptr);  // owner: optional parent window (not owning)

  virtual void closebutClick();         // "&Close"
  virtual void Printthisgraph1Click();  // "Print" and the pop-up "Print this graph"
  virtual void saveaspdfbutClick();     // "Save as PDF..."

  // The series: clear it, add points in order (X = 0, 1, ...), read them back.
  void clearseries();
  void addpoint(int32_t value, const QString& label);
  const std::vector<std::pair<QString, int32_t>>& points() const { return Points_; }
  // The label under the point of the pest `name`: the whole name, on two lines when it is
  // longer than WrapLength characters and has a blank (rich text: "<br>" between the lines).
  static QString pointlabel(const QString& name);
  static constexpr int WrapLength = 12;
  // The chart title: cleared, its font size, its lines.
  void cleartitle();
  void settitlefontsize(int points);
  void addtitleline(const QString& line);
  const QStringList& titlelines() const { return Titlelines_; }

  // Paints the chart onto a printer's page inside margins of 10 % on all four sides.
  void paintchart(QPrinter& printer);

  // The chart, its series and its axes; owned by the window (Qt parent) or by the chart.
  QChartView* Chart1 = nullptr;
  QLineSeries* Series1 = nullptr;
  TColorButton* closebut = nullptr;       // "&Close"
  TColorButton* printbut = nullptr;       // "Print"
  TColorButton* saveaspdfbut = nullptr;   // "Save as PDF..."

private:
  void refreshaxes();

  QChart* Chart_ = nullptr;            // owned by Chart1
  QCategoryAxis* Names_ = nullptr;     // the X axis: a name under each point; owned by the chart
  QValueAxis* Counts_ = nullptr;       // the Y axis; owned by the chart
  std::vector<std::pair<QString, int32_t>> Points_;  // name and value of each point, in X order
  QStringList Titlelines_;             // the title's lines
};

// The one instance, created at start by the program body (not owned here).
extern Tgraph1* graph1;
