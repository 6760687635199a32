// Tsplash: the opening screen. Shown without waiting at start, on top of every window, it
// closes itself after twenty seconds; the menu's "&Opening Screen" shows a copy modally, with
// its timer stopped, until the user closes it.
#pragma once

#include "platform/ui/Forms.h"

class QTextBrowser;
class QTimer;
class TColorButton;

class Tsplash : public TForm {
  Q_OBJECT

public:
  explicit Tsplash(QWidget* owner = nullptr);  // owner: optional parent window (not owning)

  // Timer and button both stop the timer and close the window.
  virtual void Timer1Timer();
  virtual void closebutClick();

  // 20000 ms, running from creation; the menu's copy stops it. Owned by the window (Qt parent).
  QTimer* Timer1 = nullptr;

private:
  // The controls, each with its component name as object name (tests reach them by it); owned
  // by the window (Qt parent).
  QTextBrowser* RichEdit1 = nullptr;  // the welcome text, read-only
  TColorButton* closebut = nullptr;   // "&CLOSE THIS WINDOW"
};
