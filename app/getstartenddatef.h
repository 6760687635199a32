// Tgetstartenddate: the date-range dialog of the reports and the graph: a start and an end date, four quick
// ranges, OK and Cancel. Shown modally; it shows startdate and enddate when it activates and
// writes the pickers back into them however it closes.
// The window exists from start-up to the end of the program.
#pragma once

#include "app/quickrange.h"
#include "platform/ui/Forms.h"

class TDateTimePicker;
class TColorButton;

class Tgetstartenddate : public TForm {
  Q_OBJECT

public:
  explicit Tgetstartenddate(QWidget* owner = nullptr);  // owner: optional parent window (not owning)

  void FormCreate() override;    // the main window's background colour
  // pickers := startdate, enddate, once per showing: the calendar pop-up closing activates the
  // window again and must not undo a quick button.
  void FormActivate() override;
  void FormClose() override;     // startdate, enddate := pickers

  // The quick buttons "This MONTH", "Last MONTH", "This YEAR", "Last YEAR".
  virtual void ColorButton1Click() { showrange(TQuickRange::ThisMonth); }
  virtual void ColorButton2Click() { showrange(TQuickRange::LastMonth); }
  virtual void ColorButton3Click() { showrange(TQuickRange::ThisYear); }
  virtual void ColorButton4Click() { showrange(TQuickRange::LastYear); }

  // Puts the quick range `which`, as seen now, into the pickers.
  void showrange(TQuickRange which);

  // The controls, named as their components (owned by the window, Qt parent).
  TDateTimePicker* estartdate = nullptr;  // "START DATE"
  TDateTimePicker* eenddate = nullptr;    // "END DATE"
  TColorButton* ColorButton1 = nullptr;
  TColorButton* ColorButton2 = nullptr;
  TColorButton* ColorButton3 = nullptr;
  TColorButton* ColorButton4 = nullptr;
  TColorButton* okbut = nullptr;      // "&OK", modal result OK, default
  TColorButton* cancelbut = nullptr;  // "Cancel", modal result Cancel, cancel key

protected:
  void showEvent(QShowEvent* event) override;  // a new showing: the pickers are filled again

private:
  bool Filled_ = false;  // the pickers show this showing's range
};

// The one instance, created at start by the program body (not owned here).
extern Tgetstartenddate* getstartenddate;
