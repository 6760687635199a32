// Tecotypeedit: the eco type editor: the sorted list of eco types with add, delete and quit. Shown
// modally from the menu item "Edit pest ECO TYPEs". Its list box is the master copy of the eco
// types; "&Quit" copies it into the eco type drop-downs of the main window and the pest list editor.
#pragma once

#include "platform/ui/Forms.h"

#include <QListWidget>
#include <QStringList>

class TColorButton;

// A list box that keeps its entries in ascending order, ignoring case as the locale compares
// text; equal entries stay in the order they were added. Duplicates are allowed.
class TSortedListBox : public QListWidget {
  Q_OBJECT

public:
  explicit TSortedListBox(QWidget* parent = nullptr);  // parent: owning widget
  // Adds `entry` in its sorted place; returns its row.
  int Add(const QString& entry);
  // Every entry, in list order.
  QStringList Items() const;
  // Replaces every entry by `entries` (each in its sorted place).
  void SetItems(const QStringList& entries);
};

class Tecotypeedit : public TForm {
  Q_OBJECT

public:
  explicit Tecotypeedit(QWidget* owner = nullptr);  // owner: optional parent window (not owning)

  // Handlers.
  virtual void addbutClick();         // "Add Item": asks for a new eco type
  virtual void deletebutClick();      // "Delete Item": removes the selected one after asking
  virtual void ColorButton1Click();   // "&Quit": hands the list to the drop-downs and closes

  // The eco types; owned by the window (Qt parent). The main window fills it at start-up.
  TSortedListBox* ecotypelistbox = nullptr;

private:
  // The buttons, each with its component name as object name (tests reach them by it); owned by
  // the window (Qt parent).
  TColorButton* addbut = nullptr;            // "Add Item"
  TColorButton* deletebut = nullptr;         // "Delete Item"
  TColorButton* ColorButton1 = nullptr;      // "&Quit"
};

// The one instance, created at start by the program body (not owned here).
extern Tecotypeedit* ecotypeedit;
