// The date picker of the program's windows: a date edit with a calendar pop-up that also takes
// a whole date typed in the short date format, separators and all, and that can hold no date
// (shown blank). The grid's date cells and the bound date field are built on it.
#pragma once

#include <QDate>
#include <QDateEdit>
#include <QString>

class TDateTimePicker : public QDateEdit {
  Q_OBJECT

public:
  explicit TDateTimePicker(QWidget* parent = nullptr);  // parent: owning widget

  // The date that stands for "no date": the earliest the picker takes, shown blank.
  static QDate EmptyDate() { return QDate(1899, 12, 30); }
  bool IsEmpty() const { return date() == EmptyDate(); }

  // Reads `text` as a date typed in the short date format (any of its separator, '/', '-' or
  // '.' between the parts; two numbers are day and month of this year). A year of one or two
  // digits falls in 1950-2049. OUT date; false when the text is no date.
  static bool ReadTypedDate(const QString& text, QDate& date);

  // True while the user is typing a date that has not been read yet.
  bool Typing() const { return Typing_; }
  // Ends the typing: the typed text becomes the date (blank text: no date). Text that is no
  // date is refused with the message "'<text>' is not a valid date" and the date shown before
  // stays. True unless the text was refused.
  bool CommitTyped();
  // Ends the typing and shows the date as it was.
  void CancelTyped();

protected:
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  QValidator::State validate(QString& input, int& pos) const override;

private:
  // A picker holding no date opens its calendar on today, without taking today as its date.
  void ShowTodayInEmptyCalendar();

  bool Typing_ = false;  // the line shows typed text that is not the date yet
};
