// Tgetstartenddate.
#include "app/getstartenddatef.h"

#include "app/ColorButton.h"
#include "app/mainformf.h"
#include "platform/ui/DateTimePicker.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

Tgetstartenddate* getstartenddate = nullptr;

namespace {

TDateTimePicker* Picker(QWidget* parent, const char* name) {
  // The short date format, as the reports write dates; a date may be typed with its separators.
  auto* d = new TDateTimePicker(parent);
  d->setObjectName(QString::fromLatin1(name));
  // Every picker gets the same fixed height of 28.
  d->setFixedHeight(28);
  return d;
}

TColorButton* Button(QWidget* parent, const char* caption, const char* name) {
  auto* b = new TColorButton(QString::fromLatin1(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setMinimumHeight(30);
  return b;
}

}  // namespace

Tgetstartenddate::Tgetstartenddate(QWidget* owner) : TForm(owner) {
  setObjectName(QStringLiteral("getstartenddate"));
  setWindowTitle(QStringLiteral("Get START & END Dates"));
  resize(420, 260);

  estartdate = Picker(this, "estartdate");
  eenddate = Picker(this, "eenddate");
  auto* dates = new QGridLayout;
  dates->addWidget(new QLabel(QStringLiteral("START DATE"), this), 0, 0);
  dates->addWidget(new QLabel(QStringLiteral("END DATE"), this), 0, 1);
  dates->addWidget(estartdate, 1, 0);
  dates->addWidget(eenddate, 1, 1);

  ColorButton1 = Button(this, "This MONTH", "ColorButton1");
  ColorButton2 = Button(this, "Last MONTH", "ColorButton2");
  ColorButton3 = Button(this, "This YEAR", "ColorButton3");
  ColorButton4 = Button(this, "Last YEAR", "ColorButton4");
  auto* quick = new QHBoxLayout;
  // Each quick button is paired with its handler, and the loop adds the button to the row and
  // connects it. The handler is copied into the lambda because the structured binding cannot be
  // captured past the loop.
  const std::pair<TColorButton*, void (Tgetstartenddate::*)()> handlers[] = {
      {ColorButton1, &Tgetstartenddate::ColorButton1Click},
      {ColorButton2, &Tgetstartenddate::ColorButton2Click},
      {ColorButton3, &Tgetstartenddate::ColorButton3Click},
      {ColorButton4, &Tgetstartenddate::ColorButton4Click},
  };
  for (const auto& [button, handler] : handlers) {
    quick->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, h = handler] { CallHandler([this, h] { (this->*h)(); }); });
  }

  okbut = Button(this, "&OK", "okbut");
  // OK and Cancel both close the modal dialog with their result, and FormClose writes the pickers
  // back in either case.
  okbut->SetModalResult(TModalResult::OK);
  okbut->SetDefault(true);
  cancelbut = Button(this, "Cancel", "cancelbut");
  cancelbut->SetModalResult(TModalResult::Cancel);
  cancelbut->SetCancel(true);
  auto* ends = new QHBoxLayout;
  ends->addStretch();
  ends->addWidget(okbut);
  ends->addWidget(cancelbut);

  auto* form = new QVBoxLayout(this);
  form->addLayout(dates);
  form->addLayout(quick);
  form->addStretch();
  form->addLayout(ends);
}

// The dialog takes the main window's Window colour; with no main window it keeps its own palette.
void Tgetstartenddate::FormCreate() {
  if (mainform == nullptr) return;
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, mainform->palette().color(QPalette::Window));
  setPalette(colours);
}

// Clearing Filled_ before FormActivate means the first activation of each showing fills the
// pickers, while later activations in the same showing leave them alone.
void Tgetstartenddate::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  Filled_ = false;
  CallHandler([this] { FormActivate(); });
}

void Tgetstartenddate::FormActivate() {
  if (Filled_) return;
  Filled_ = true;
  Tmainform::setpickerdate(estartdate, startdate);
  Tmainform::setpickerdate(eenddate, enddate);
}

void Tgetstartenddate::FormClose() {
  // A date still being typed counts as entered.
  estartdate->CommitTyped();
  eenddate->CommitTyped();
  startdate = Tmainform::pickerdate(estartdate);
  enddate = Tmainform::pickerdate(eenddate);
}

// quickrange computes start and end from the current time; both start at 0 before the call.
void Tgetstartenddate::showrange(TQuickRange which) {
  TDateTime start = 0, end = 0;
  quickrange(which, Now(), start, end);
  Tmainform::setpickerdate(estartdate, start);
  Tmainform::setpickerdate(eenddate, end);
}
