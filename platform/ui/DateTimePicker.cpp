// TDateTimePicker: typed dates, the empty date, the calendar of an empty picker.
#include "platform/ui/DateTimePicker.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

#include <string>
#include <vector>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/Dialogs.h"

namespace {

// The longest text a typed date may grow to.
constexpr int TypedDateMaxLength = 24;

// The numbers of a typed text, each with the count of its digits, in order.
std::vector<int> NumberLengths(const QString& text) {
  std::vector<int> lengths;
  int run = 0;
  for (const QChar c : text) {
    if (c.isDigit()) {
      ++run;
    } else if (run > 0) {
      lengths.push_back(run);
      run = 0;
    }
  }
  if (run > 0) lengths.push_back(run);
  return lengths;
}

// Where the year stands among day, month and year in the short date format (0, 1 or 2).
int YearPlace(const std::string& shortDateFormat) {
  int place = 0;
  char last = 0;
  for (const char c : shortDateFormat) {
    const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    if (lower != 'd' && lower != 'm' && lower != 'y') continue;
    if (lower == last) continue;
    if (lower == 'y') return place;
    last = lower;
    ++place;
  }
  return 2;
}

bool TypingKey(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      return true;
    default:
      break;
  }
  if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const QString text = event.text();
  return text.size() == 1 && text[0].isPrint();
}

}  // namespace

TDateTimePicker::TDateTimePicker(QWidget* parent) : QDateEdit(parent) {
  setMinimumDate(EmptyDate());
  setSpecialValueText(QStringLiteral(" "));
  setCalendarPopup(true);
  setDisplayFormat(QtDateFormat(FormatSettings().ShortDateFormat));
  // The date changes when the typing ends, not at every character.
  setKeyboardTracking(false);
}

bool TDateTimePicker::ReadTypedDate(const QString& text, QDate& date) {
  const QString trimmed = text.trimmed();
  TDateTime value = 0;
  if (trimmed.isEmpty() || !TryStrToDate(QStringToField(trimmed), value, FormatSettings())) return false;
  int y = 0, m = 0, d = 0;
  DecodeDate(value, y, m, d);
  const std::vector<int> numbers = NumberLengths(trimmed);
  const int yearPlace = YearPlace(FormatSettings().ShortDateFormat);
  if (numbers.size() == 3 && numbers[static_cast<std::size_t>(yearPlace)] <= 2) {
    const int twodigits = y % 100;
    y = twodigits < 50 ? 2000 + twodigits : 1900 + twodigits;
  }
  date = QDate(y, m, d);
  return date.isValid();
}

bool TDateTimePicker::CommitTyped() {
  if (!Typing_) return true;
  Typing_ = false;
  const QString typed = lineEdit()->text();
  QDate typedDate;
  if (typed.trimmed().isEmpty()) {
    typedDate = EmptyDate();
  } else if (!ReadTypedDate(typed, typedDate) || typedDate < minimumDate() || typedDate > maximumDate()) {
    CancelTyped();
    ShowMessage(QStringLiteral("'") + typed.trimmed() + QStringLiteral("' is not a valid date"));
    return false;
  }
  setDate(typedDate);
  return true;
}

void TDateTimePicker::CancelTyped() {
  Typing_ = false;
  setDate(date());  // writes the text of the date again
}

void TDateTimePicker::keyPressEvent(QKeyEvent* event) {
  if (TypingKey(*event) || (Typing_ && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right ||
                                        event->key() == Qt::Key_Home || event->key() == Qt::Key_End))) {
    QLineEdit* line = lineEdit();
    // The picker's own section editing does not see the typing: the text is read when it ends.
    const QSignalBlocker quiet(line);
    if (!Typing_) {
      Typing_ = true;
      // Typing over a selection, or into a blank picker, starts a new date.
      if (line->hasSelectedText() || IsEmpty()) line->clear();
    }
    QCoreApplication::sendEvent(line, event);
    event->accept();
    return;
  }
  if (Typing_) {
    if (event->key() == Qt::Key_Escape) {
      CancelTyped();
      event->accept();
      return;
    }
    if (!CommitTyped()) {
      event->accept();
      return;
    }
  }
  QDateEdit::keyPressEvent(event);
  if ((event->key() == Qt::Key_F4 || (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier))))
    ShowTodayInEmptyCalendar();
}

bool TDateTimePicker::focusNextPrevChild(bool next) {
  // Tab after a typed date goes on to the next control (not to the next part of the date),
  // unless the text is refused.
  if (Typing_) return CommitTyped() ? QWidget::focusNextPrevChild(next) : true;
  return QDateEdit::focusNextPrevChild(next);
}

void TDateTimePicker::focusOutEvent(QFocusEvent* event) {
  CommitTyped();
  QDateEdit::focusOutEvent(event);
}

void TDateTimePicker::mousePressEvent(QMouseEvent* event) {
  CommitTyped();
  QDateEdit::mousePressEvent(event);
  ShowTodayInEmptyCalendar();
}

void TDateTimePicker::ShowTodayInEmptyCalendar() {
  QCalendarWidget* calendar = calendarWidget();
  if (!IsEmpty() || calendar == nullptr) return;
  // Quietly: the pop-up takes a selection it is told of as the picker's new date.
  const QSignalBlocker quiet(calendar);
  calendar->setSelectedDate(QDate::currentDate());
}

QValidator::State TDateTimePicker::validate(QString& input, int& pos) const {
  if (!Typing_) return QDateEdit::validate(input, pos);
  // Any text may be typed; whether it is a date is told when the typing ends.
  return input.size() > TypedDateMaxLength ? QValidator::Invalid : QValidator::Intermediate;
}

