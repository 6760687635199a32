// Tecotypeedit.
#include "app/ecotypeeditf.h"

#include "app/ColorButton.h"
#include "app/mainformf.h"
#include "platform/rtl/Collation.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/Dialogs.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <memory>

Tecotypeedit* ecotypeedit = nullptr;

TSortedListBox::TSortedListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
}

// The scan finds the first entry that the new key sorts before and inserts there. An equal entry
// compares as 0, so the new one lands after its equals; when no entry is greater, row stays
// count() and the entry is appended, which also covers an empty list.
int TSortedListBox::Add(const QString& entry) {
  const std::string key = QStringToField(entry);
  int row = count();
  for (int i = 0; i < count(); ++i) {
    if (AnsiCompareText(key, QStringToField(item(i)->text())) < 0) {
      row = i;
      break;
    }
  }
  insertItem(row, entry);
  return row;
}

QStringList TSortedListBox::Items() const {
  QStringList entries;
  for (int i = 0; i < count(); ++i) entries << item(i)->text();
  return entries;
}

// Each entry goes through Add, so an unsorted list comes out sorted; the cost is quadratic in the
// number of entries.
void TSortedListBox::SetItems(const QStringList& entries) {
  clear();
  for (const QString& e : entries) Add(e);
}

Tecotypeedit::Tecotypeedit(QWidget* owner) : TForm(owner) {
  setObjectName(QStringLiteral("ecotypeedit"));
  setWindowTitle(QStringLiteral("ECO TYPE EDIT"));
  resize(289, 420);

  auto* layout = new QVBoxLayout(this);
  ecotypelistbox = new TSortedListBox(this);
  ecotypelistbox->setObjectName(QStringLiteral("ecotypelistbox"));
  layout->addWidget(ecotypelistbox, 1);
  auto* buttons = new QHBoxLayout;
  const auto button = [this, buttons](const char* caption, const char* name) {
    auto* b = new TColorButton(QString::fromLatin1(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedHeight(30);
    buttons->addWidget(b);
    return b;
  };
  addbut = button("Add Item", "addbut");
  deletebut = button("Delete Item", "deletebut");
  ColorButton1 = button("&Quit", "ColorButton1");
  layout->addLayout(buttons);

  // Each button's click is routed through CallHandler, which invokes the member function pointer
  // given for that button.
  const auto wire = [this](TColorButton* b, void (Tecotypeedit::*handler)()) {
    connect(b, &QPushButton::clicked, this, [this, handler] { CallHandler([this, handler] { (this->*handler)(); }); });
  };
  wire(addbut, &Tecotypeedit::addbutClick);
  wire(deletebut, &Tecotypeedit::deletebutClick);
  wire(ColorButton1, &Tecotypeedit::ColorButton1Click);
}

void Tecotypeedit::addbutClick() {
  const QString entry = InputBox(QStringLiteral("Add a new ECO TYPE"), QStringLiteral("Eco type: "), QString());
  // An empty answer adds nothing; otherwise the new entry becomes the current row wherever it
  // sorted to.
  if (!entry.isEmpty()) ecotypelistbox->setCurrentRow(ecotypelistbox->Add(entry));
}

void Tecotypeedit::deletebutClick() {
  if (!ConfirmYesNo(QStringLiteral("Remove this item ?"))) return;
  const int row = ecotypelistbox->currentRow();
  // takeItem removes the row and hands its item over, and the unique_ptr deletes it at the end of
  // the statement; nothing is removed unless the current row is also selected.
  if (row >= 0 && ecotypelistbox->item(row)->isSelected()) std::unique_ptr<QListWidgetItem> gone(ecotypelistbox->takeItem(row));
}

void Tecotypeedit::ColorButton1Click() {
  // The list is copied to the main window before closing; with no main window the editor just
  // closes.
  if (mainform != nullptr) mainform->setecotypechoices(ecotypelistbox->Items());
  close();
}
