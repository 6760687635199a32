// Tpestlistedit: the pest list editor: the pest list in a grid with a navigator, its sort order,
// printing and saving it to a file. Shown modally from the main window's "Edit Pest List"; it
// edits the main window's pest list table in place.
#pragma once

#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

class TColorButton;
class TwwDBGrid;
class TwwDBNavigator;
class TwwKeyCombo;

class Tpestlistedit : public TForm {
  Q_OBJECT

public:
  explicit Tpestlistedit(QWidget* owner = nullptr);  // owner: optional parent window (not owning)

  // Window events.
  void FormCreate() override;    // binds the controls to the main window's pest list
  // On every activation the pest list shows in its natural order from the first record; the
  // first one also gives the buttons their colour.
  void FormActivate() override;

  // Handlers.
  virtual void ColorButton1Click();  // "&Close"
  virtual void ColorButton2Click();  // "Print Pest List": the report's preview
  virtual void ColorButton3Click();  // "Save Pest List": to a file the user chooses

  // Binds grid, navigator and sort drop-down to the main window's pest list, when there is a
  // main window and they are not bound yet.
  void bindpestlist();

  // The pest list; the eco type cell offers the eco types, which the main window gives it.
  // Owned by the window (Qt parent).
  TwwDBGrid* plegrid = nullptr;
  TSaveDialog SaveDialog1;                    // "Comma Separated Values" (*.csv), default extension "csv"

private:
  // The other controls, each with its component name as object name (tests reach them by it);
  // owned by the window (Qt parent).
  TwwDBNavigator* wwDBNavigator1 = nullptr;   // on the pest list
  TwwKeyCombo* wwKeyCombo1 = nullptr;         // the pest list's sort order
  TColorButton* ColorButton2 = nullptr;       // "Print Pest List"
  TColorButton* ColorButton3 = nullptr;       // "Save Pest List"
  TColorButton* ColorButton1 = nullptr;       // "&Close"

  bool Activated_ = false;  // the first activation has been
  bool Bound_ = false;      // the controls follow the main window's pest list
};

// The one instance, created at start by the program body (not owned here).
extern Tpestlistedit* pestlistedit;
