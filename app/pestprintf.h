// Tpestprint: the printed pest list: a report over the pest list table, one line per pest with
// its common and latin names, its eco type and an empty column for handwritten notes, shown in
// a preview from the pest list editor.
#pragma once

#include "platform/ui/Forms.h"
#include "platform/ui/Reports.h"

class TDataSet;

class Tpestprint : public TForm {
  Q_OBJECT

public:
  explicit Tpestprint(QWidget* owner = nullptr);  // owner: optional parent window (not owning)

  void FormCreate() override;  // the report runs over the main window's pest list

  // Where the columns start on the page (points from the left margin) and how wide they are.
  static constexpr double CommonLeft = 0, CommonWidth = 150;
  static constexpr double LatinLeft = 156, LatinWidth = 150;
  static constexpr double EcotypeLeft = 312, EcotypeWidth = 72;
  static constexpr double NotesLeft = 390, NotesWidth = 150;

  TQuickRep QuickRep1;  // the report: title, column headers, a detail band per record, footer
};

// The one instance, created at start by the program body (not owned here).
extern Tpestprint* pestprint;
