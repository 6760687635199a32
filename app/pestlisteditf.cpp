// Tpestlistedit.
#include "app/pestlisteditf.h"

#include "app/ColorButton.h"
#include "app/mainformf.h"
#include "app/pestprintf.h"
#include "engine/client/TarnexMain.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/Reports.h"

#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

// Builds the pest list editor and ties it to the main window's pest list. The constructor lays out
// the navigator, sort drop-down, grid and buttons. bindpestlist runs from both FormCreate and
// FormActivate and attaches them once a main window with a pest list exists. Each activation
// resets the list to its natural order at the first record.
Tpestlistedit* pestlistedit = nullptr;

namespace {

const QColor ButtonColor(0xE4, 0xE6, 0xAE);  // the buttons after the first activation

}  // namespace

Tpestlistedit::Tpestlistedit(QWidget* owner) : TForm(owner) {
  setObjectName(QStringLiteral("pestlistedit"));
  setWindowTitle(QStringLiteral("Pest List Editor"));
  resize(668, 493);
  SaveDialog1.SetFilter(QStringLiteral("Comma Separated Values|*.csv"));
  SaveDialog1.SetDefaultExt(QStringLiteral("csv"));

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  wwDBNavigator1 = new TwwDBNavigator(this);
  wwDBNavigator1->setObjectName(QStringLiteral("wwDBNavigator1"));
  top->addWidget(wwDBNavigator1);
  top->addStretch(1);
  auto* sortlabel = new QLabel(QStringLiteral("Sort by:"), this);
  wwKeyCombo1 = new TwwKeyCombo(this);
  wwKeyCombo1->setObjectName(QStringLiteral("wwKeyCombo1"));
  wwKeyCombo1->setMinimumWidth(110);
  sortlabel->setBuddy(wwKeyCombo1);
  top->addWidget(sortlabel);
  top->addWidget(wwKeyCombo1);
  layout->addLayout(top);

  plegrid = new TwwDBGrid(this);
  plegrid->setObjectName(QStringLiteral("plegrid"));
  for (const TGridColumn& c : pestlistgridcolumns)
    plegrid->AddColumn(QString::fromLatin1(c.FieldName), QString::fromLatin1(c.DisplayLabel), c.DisplayWidth);
  plegrid->SetColumnEditor(QStringLiteral("ecotype"), TGridEditorKind::geDropDown);
  layout->addWidget(plegrid, 1);

  auto* buttons = new QHBoxLayout;
  // Makes one button of the bottom row; its click runs the member handler through CallHandler, and
  // because the handlers are virtual, a derived window's override is the one called.
  const auto button = [this, buttons](const char* caption, const char* name, void (Tpestlistedit::*handler)()) {
    auto* b = new TColorButton(QString::fromLatin1(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedHeight(30);
    b->setMinimumWidth(110);
    buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, handler] { CallHandler([this, handler] { (this->*handler)(); }); });
    return b;
  };
  ColorButton2 = button("Print Pest List", "ColorButton2", &Tpestlistedit::ColorButton2Click);
  ColorButton3 = button("Save Pest List", "ColorButton3", &Tpestlistedit::ColorButton3Click);
  buttons->addStretch(1);
  ColorButton1 = button("&Close", "ColorButton1", &Tpestlistedit::ColorButton1Click);
  layout->addLayout(buttons);
}

void Tpestlistedit::FormCreate() { bindpestlist(); }

void Tpestlistedit::bindpestlist() {
  // Returns early until there is a main window with a pest list, so a window created before it
  // binds on a later activation instead; Bound_ keeps a second call from rebinding.
  if (Bound_ || mainform == nullptr || mainform->pestlist == nullptr) return;
  plegrid->SetDataSource(mainform->pestlistsource.get());
  wwDBNavigator1->SetDataSource(mainform->pestlistsource.get());
  wwKeyCombo1->SetIndexHost(MakeIndexHost(*mainform->pestlist));
  plegrid->SetColumnItems(QStringLiteral("ecotype"), mainform->ecotypechoices());
  Bound_ = true;
}

void Tpestlistedit::FormActivate() {
  bindpestlist();
  if (!Activated_) {
    for (TColorButton* b : findChildren<TColorButton*>()) b->SetBackColor(ButtonColor);
    Activated_ = true;
  }
  if (mainform == nullptr) return;
  // An empty index name drops any sort order chosen in the drop-down; the combo is refreshed after
  // the move to the first record.
  mainform->pestlist->SetIndexName("");
  mainform->pestlist->First();
  wwKeyCombo1->RefreshList();
}

void Tpestlistedit::ColorButton1Click() { close(); }

void Tpestlistedit::ColorButton2Click() {
  if (pestprint == nullptr) return;
  // The preview takes the primary screen's size when there is one; otherwise the report keeps
  // whatever preview size it had.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) pestprint->QuickRep1.PreviewSize = screen->size();
  pestprint->QuickRep1.Preview();
}

void Tpestlistedit::ColorButton3Click() {
  if (mainform == nullptr) return;
  // The chosen name is converted to the local file-name encoding before the main window writes the
  // list; the table returns to its first record whether or not the dialog was accepted.
  if (SaveDialog1.Execute()) mainform->savepestlist(QFile::encodeName(SaveDialog1.FileName()).toStdString());
  mainform->pestlist->First();
}
