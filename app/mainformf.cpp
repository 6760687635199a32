// The main window: controls, menu, creation, activation and quit.
#include "app/mainformf.h"

#include "app/ColorButton.h"
#include "app/UVersionInfo.h"
#include "app/ecotypeeditf.h"
#include "app/helpf.h"
#include "app/pestfilesText.h"
#include "app/pestlisteditf.h"
#include "app/recovery.h"
#include "app/splashf.h"
#include "engine/client/TarnexMain.h"
#include "engine/client/TarnexMainQuery.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DateTimePicker.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>


// writeprobe appends probefilename straight onto this string, so the trailing '/' that
// ProgramDirOf adds must be there before the probe runs.
std::string programdir;
// FormActivate clears this before the start-up work runs, not after it, so a start-up that fails
// or shows a message box still counts as the one run.
bool firsttime = true;
TDateTime startdate = 0;
TDateTime enddate = 0;
// The destructor resets this only while it still points at the window being destroyed.
Tmainform* mainform = nullptr;

namespace {

const QColor FormColor(0xFC, 0xFF, 0xD2);
const QColor PanelColor(0xD7, 0xD7, 0xD7);
const QColor ButtonColor(0xE4, 0xE6, 0xAE);      // every colour button after start-up
const QColor FilterButtonColor(0xFF, 0xFF, 0x80);
const QColor AlternateRowColor(0xEF, 0xFE, 0xED);
const QColor CurrentRowColor(0xFF, 0x80, 0x80);
// The shared height of the entry fields; applystartupstyle sets it again on the lookup, eco type
// and count fields.
constexpr int EntryHeight = 28;

// A palette's window colour is painted only when auto-fill is on; without setAutoFillBackground
// the widget would still show its parent's background.
void SetBackground(QWidget* w, const QColor& color) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, color);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

// Sets the object name that tests find controls by and returns the same pointer, so a control can
// be created and named in one expression.
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Editable with NoInsert: the user may type free text, but pressing Enter does not add it to the
// choices. maxLength caps what can be typed, e.g. 10 for trap numbers and 30 for names.
QComboBox* LookupCombo(QWidget* parent, const char* name, int maxLength) {
  auto* c = Named(new TwwDBComboBox(parent), name);
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  c->lineEdit()->setMaxLength(maxLength);
  c->setFixedHeight(EntryHeight);
  return c;
}

// bound: the entry field's picker, which follows its field. A picker showing no date shows
// blank and opens its calendar on today.
QDateEdit* DatePicker(QWidget* parent, const char* name, bool bound = false) {
  // A bound picker is left unset here so that it shows its field's date; only the free filter
  // pickers start on today.
  QDateEdit* d = bound ? new TwwDBDateTimePicker(parent) : new TDateTimePicker(parent);
  Named(d, name);
  if (!bound) d->setDate(QDate::currentDate());
  d->setFixedHeight(EntryHeight);
  return d;
}

// Whether the reports add a count text (the integer rule of TReportTotals::countvalue).
bool countable(const QString& text) {
  // The check is TryStrToInt into a 32-bit int: "12" counts; "12.5" or "3000000000" (past the
  // int32 range) does not, and the grid marks those.
  int32_t value = 0;
  return TryStrToInt(QStringToField(text), value);
}

// The program directory of a program file: its absolute directory with a trailing '/'.
std::string ProgramDirOf(const QString& exeName) {
  // absolutePath gives no trailing '/' except for a root such as "/", so the slash is added only
  // when it is missing; encodeName then turns the path into the local 8-bit file name encoding.
  QString dir = QFileInfo(exeName).absolutePath();
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return QFile::encodeName(dir).toStdString();
}

}  // namespace

// Order matters: the controls and menu exist before the tables and queries, the entry fields are
// bound after createqueries, and only then do the grid, navigator, search box and sort box get the
// inspection table's data source and index host.
Tmainform::Tmainform(QWidget* owner) : TForm(owner) {
  setObjectName(QStringLiteral("mainform"));
  setWindowTitle(QString::fromLatin1(mainformcaption));
  resize(782, 575);
  SetBackground(this, FormColor);
  SaveDialog1.SetDefaultExt(QStringLiteral("csv"));
  createcontrols();
  // createmenu calls layout(), which is the QVBoxLayout that createcontrols put on the window, so
  // it must run after it.
  createmenu();
  VersionInfo1 = std::make_unique<TVersionInfo>();
  createtables();
  createqueries();
  wireentryfields();
  dbgrid->SetDataSource(pestssource.get());
  wwDBNavigator1->SetDataSource(pestssource.get());
  incsearch1->SetDataSource(pestssource.get());
  incsearch1->SetIndexHost(MakeIndexHost(*pests));
  sortby1->SetIndexHost(MakeIndexHost(*pests));
  progbar1->OnChange = [this](TfcProgressBar&) { progbar1Change(); };
  // Key presses in the date and notes fields go through eventFilter, which turns Up and Down into
  // moves to the next and prior record.
  edate->installEventFilter(this);
  wwDBEdit1->installEventFilter(this);
}

Tmainform::~Tmainform() {
  if (mainform == this) mainform = nullptr;
  // What was recorded stays on disk for the next start, as after a crash: only a quit settles it.
  Recovery_.reset();
  // The controls let go of the tables before the tables go.
  releaseentryfields();
  // The grid, navigator, search box and sort box drop their data source and index host before
  // dropworkingtables closes the tables they point at.
  dbgrid->SetDataSource(nullptr);
  wwDBNavigator1->SetDataSource(nullptr);
  incsearch1->SetDataSource(nullptr);
  incsearch1->SetIndexHost({});
  sortby1->SetIndexHost({});
  dropworkingtables();
}

void Tmainform::createcontrols() {
  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);
  form->addWidget(createtoppanel());
  createentryarea(*form);
  createnavigatorrow(*form);
  // Stretch 1 gives the grid all spare height, while the panel, entry rows and navigator row keep
  // their natural height.
  form->addWidget(creategrid(), 1);
  // wirecontrols runs last because it connects the buttons, the sort box and the grid, which the
  // steps above create.
  wirecontrols();
}

QWidget* Tmainform::createtoppanel() {
  // The main buttons, sort order and search on the left, the date filter on the right.
  Panel1 = Named(new QFrame(this), "Panel1");
  Panel1->setFrameShape(QFrame::StyledPanel);
  Panel1->setFrameShadow(QFrame::Raised);
  SetBackground(Panel1, PanelColor);
  auto* panel = new QHBoxLayout(Panel1);
  panel->setContentsMargins(8, 6, 8, 6);
  panel->setSpacing(10);

  auto* left = new QVBoxLayout;
  left->setSpacing(8);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  // Every main button is a child of Panel1 with the same height and minimum width; the buttons are
  // added left to right in the order listed below, then a stretch pushes them to the left.
  const auto colorbutton = [this](const char* caption, const char* name) {
    auto* b = Named(new TColorButton(QString::fromLatin1(caption), Panel1), name);
    b->setFixedHeight(30);
    b->setMinimumWidth(88);
    return b;
  };
  quitbut = colorbutton("&Quit ", "quitbut");
  addbut = colorbutton("&Add Item", "addbut");
  quickreportbut = colorbutton("&Quick Report", "quickreportbut");
  quickgraphbut = colorbutton("Quick Graph", "quickgraphbut");
  ColorButton1 = colorbutton("Edit Pest List", "ColorButton1");
  for (TColorButton* b : {quitbut, addbut, quickreportbut, quickgraphbut, ColorButton1}) buttons->addWidget(b);
  buttons->addStretch(1);
  left->addLayout(buttons);

  // Sort order and search, one under the other, labels right-aligned against their fields.
  auto* find = new QGridLayout;
  find->setHorizontalSpacing(6);
  find->setVerticalSpacing(6);
  sortbylabel = Named(new QLabel(QStringLiteral("Sort data by:"), Panel1), "sortbylabel");
  sortby1 = Named(new TwwKeyCombo(Panel1), "sortby1");
  sortby1->setFixedHeight(26);
  searchlabel = Named(new QLabel(QStringLiteral("Search for:"), Panel1), "searchlabel");
  incsearch1 = Named(new TwwIncrementalSearch(Panel1), "incsearch1");
  incsearch1->setFixedHeight(26);
  sortbylabel->setBuddy(sortby1);
  searchlabel->setBuddy(incsearch1);
  sortbylabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  searchlabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  find->addWidget(sortbylabel, 0, 0);
  find->addWidget(sortby1, 0, 1);
  find->addWidget(searchlabel, 1, 0);
  find->addWidget(incsearch1, 1, 1);
  // Column 2 holds no widget; stretching it as much as the field column keeps the sort box and
  // search field to about half the spare width.
  find->setColumnStretch(1, 1);
  find->setColumnStretch(2, 1);
  left->addLayout(find);
  panel->addLayout(left, 1);
  // Alignment stays at its top, and stretch 0 keeps the date filter box at its own width while the
  // left side takes the rest.
  panel->addWidget(createdatefilter(), 0, Qt::AlignTop);
  return Panel1;
}

QWidget* Tmainform::createdatefilter() {
  GroupBox1 = Named(new QGroupBox(QStringLiteral(" Filter date range of displayed records "), Panel1), "GroupBox1");
  auto* filter = new QGridLayout(GroupBox1);
  filter->setContentsMargins(8, 4, 8, 6);
  filter->setHorizontalSpacing(6);
  filter->setVerticalSpacing(4);
  egstartlabel = Named(new QLabel(QStringLiteral("Filter by: Start"), GroupBox1), "egstartlabel");
  egstart = DatePicker(GroupBox1, "egstart");
  egendlabel = Named(new QLabel(QStringLiteral("End"), GroupBox1), "egendlabel");
  egend = DatePicker(GroupBox1, "egend");
  egstart->setFixedHeight(26);
  egend->setFixedHeight(26);
  egstartlabel->setBuddy(egstart);
  egendlabel->setBuddy(egend);
  datefilterbut = Named(new TColorButton(QString::fromLatin1(applydatefiltercaption), GroupBox1), "datefilterbut");
  datefilterbut->SetBackColor(FilterButtonColor);
  datefilterbut->SetHoverColor(FormColor);
  datefilterbut->setFixedHeight(28);
  egstartlabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  egendlabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  filter->addWidget(egstartlabel, 0, 0);
  filter->addWidget(egstart, 0, 1);
  filter->addWidget(egendlabel, 1, 0);
  filter->addWidget(egend, 1, 1);
  // The filter button spans both columns under the two pickers.
  filter->addWidget(datefilterbut, 2, 0, 1, 2);
  return GroupBox1;
}

void Tmainform::createentryarea(QVBoxLayout& form) {
  // Labels over their fields, two rows of five.
  edate = DatePicker(this, "edate", true);
  etrapnum = LookupCombo(this, "etrapnum", 10);
  etraparea = LookupCombo(this, "etraparea", 30);
  etraplocation = LookupCombo(this, "etraplocation", 30);
  ecommon = LookupCombo(this, "ecommon", 30);
  elatin = LookupCombo(this, "elatin", 30);
  ecount = Named(new TwwDBSpinEdit(this), "ecount");
  ecount->setRange(0, 99999999);
  ecount->setSingleStep(1);
  ecount->setFixedHeight(EntryHeight);
  elifestage = LookupCombo(this, "elifestage", 10);
  eecotype = LookupCombo(this, "eecotype", 15);
  wwDBEdit1 = Named(new TwwDBEdit(this), "wwDBEdit1");
  wwDBEdit1->setMaxLength(100);
  wwDBEdit1->setFixedHeight(EntryHeight);

  static const char* const Captions[10] = {"Inspection Date", "Trap #:", "Trap Area", "Trap Location",
                                           "Common name", "Latin name", "Count", "Life Stage", "Eco Type", "Notes"};
  const std::array<QWidget*, 10> fields = {edate, etrapnum, etraparea, etraplocation, ecommon,
                                           elatin, ecount, elifestage, eecotype, wwDBEdit1};
  // Each row is a grid of its own, so that the names and the notes get the room in both.
  static const int Stretch[10] = {2, 2, 4, 4, 4, 4, 1, 2, 3, 6};
  for (int rowno = 0; rowno < 2; ++rowno) {
    auto* entry = new QGridLayout;
    entry->setContentsMargins(8, rowno == 0 ? 6 : 2, 8, rowno == 0 ? 2 : 6);
    entry->setHorizontalSpacing(8);
    entry->setVerticalSpacing(1);
    for (int column = 0; column < 5; ++column) {
      // The field index is row * 5 + column: the second row's third column is 1 * 5 + 2 = 7, the
      // life stage.
      const auto i = static_cast<std::size_t>(rowno * 5 + column);
      auto* label = new QLabel(QString::fromLatin1(Captions[i]), this);
      // Label names count from 1, entrylabel1 to entrylabel10, while the array index counts from
      // 0.
      label->setObjectName(QStringLiteral("entrylabel%1").arg(i + 1));
      label->setBuddy(fields[i]);
      entrylabels[i] = label;
      entry->addWidget(label, 0, column);
      entry->addWidget(fields[i], 1, column);
      entry->setColumnStretch(column, Stretch[i]);
    }
    form.addLayout(entry);
  }
  // Nine calls chain the ten fields, so Tab walks both rows in caption order.
  for (int i = 0; i + 1 < 10; ++i) {
    setTabOrder(fields[static_cast<std::size_t>(i)], fields[static_cast<std::size_t>(i) + 1]);
  }
}

void Tmainform::createnavigatorrow(QVBoxLayout& form) {
  // Navigator, hint and progress bar.
  auto* navrow = new QHBoxLayout;
  navrow->setContentsMargins(8, 2, 8, 4);
  navrow->setSpacing(10);
  wwDBNavigator1 = Named(new TwwDBNavigator(this), "wwDBNavigator1");
  hintlabel = Named(new QLabel(QStringLiteral("Click on the headings to change the sorting order."), this), "hintlabel");
  QFont hintfont = hintlabel->font();
  hintfont.setItalic(true);
  hintlabel->setFont(hintfont);
  progbar1 = Named(new TfcProgressBar(this), "progbar1");
  progbar1->setRange(0, 100);
  progbar1->SetPosition(0);
  progbar1->setTextVisible(false);
  progbar1->setFixedHeight(16);
  // The hidden bar keeps its room in the row, so showing it during a file read or write does not
  // shift the navigator and hint.
  QSizePolicy keep = progbar1->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  progbar1->setSizePolicy(keep);
  progbar1->hide();
  navrow->addWidget(wwDBNavigator1);
  navrow->addWidget(hintlabel);
  navrow->addWidget(progbar1, 1);
  form.addLayout(navrow);
}

TwwDBGrid* Tmainform::creategrid() {
  // The inspection records along the bottom.
  dbgrid = Named(new TwwDBGrid(this), "dbgrid");
  // One grid column per dbgridcolumns entry, in that order, with its title and character width.
  for (const TGridColumn& c : dbgridcolumns) {
    dbgrid->AddColumn(QString::fromLatin1(c.FieldName), QString::fromLatin1(c.DisplayLabel), c.DisplayWidth);
  }
  // The date is picked, the eco type chosen from the eco type list or typed.
  dbgrid->SetColumnEditor(QStringLiteral("inspected"), TGridEditorKind::geDate);
  dbgrid->SetColumnEditor(QStringLiteral("ecotype"), TGridEditorKind::geDropDown);
  // Counts the reports cannot add are marked.
  dbgrid->SetColumnMark(
      QStringLiteral("count"), [](const QString& text) { return !countable(text); },
      QStringLiteral("Not a whole number: the reports do not count it"));
  dbgrid->SetTitleButtons(true);
  dbgrid->SetAlternatingRowColor(AlternateRowColor);
  dbgrid->SetCurrentRowColor(CurrentRowColor);
  return dbgrid;
}

void Tmainform::wirecontrols() {
  // Each handler runs inside CallHandler rather than straight from the signal; the member pointer
  // is captured by value, so it is still there after wire returns.
  const auto wire = [this](TColorButton* b, auto handler) {
    connect(b, &QPushButton::clicked, this, [this, handler] { CallHandler([this, handler] { (this->*handler)(); }); });
  };
  wire(quitbut, &Tmainform::quitbutClick);
  wire(addbut, &Tmainform::addbutClick);
  wire(ColorButton1, &Tmainform::ColorButton1Click);
  wire(datefilterbut, &Tmainform::datefilterbutClick);
  // Both report buttons share quickreportbutClick, which tells them apart by the button passed as
  // sender; the Reports menu items pass the same two buttons.
  for (TColorButton* b : {quickreportbut, quickgraphbut}) {
    connect(b, &QPushButton::clicked, this, [this, b] { CallHandler([this, b] { quickreportbutClick(b); }); });
  }
  connect(sortby1, &QComboBox::activated, this, [this] { CallHandler([this] { sortby1Change(); }); });
  connect(dbgrid, &TwwDBGrid::TitleButtonClick, this,
          [this](const QString& field) { CallHandler([this, &field] { dbgridTitleButtonClick(field); }); });
}

void Tmainform::createmenu() {
  MainMenu1 = Named(new QMenuBar(this), "MainMenu1");
  // Placed through the window's layout as its menu bar, above the top panel, instead of being
  // added as a row.
  layout()->setMenuBar(MainMenu1);
  const auto menu = [this](const char* title, const char* name) {
    QMenu* m = MainMenu1->addMenu(QString::fromLatin1(title));
    m->setObjectName(QString::fromLatin1(name));
    return m;
  };
  const auto item = [this](QMenu* m, const char* caption, const char* name, void (Tmainform::*handler)()) {
    QAction* a = m->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, [this, handler] { CallHandler([this, handler] { (this->*handler)(); }); });
    return a;
  };
  File1 = menu("&File", "File1");
  Recoverdiscarded1 =
      item(File1, "&Recover discarded changes...", "Recoverdiscarded1", &Tmainform::Recoverdiscarded1Click);
  // Exit shares the quit handler, so it asks the same save question and sets Quitting_.
  Exit1 = item(File1, "E&xit", "Exit1", &Tmainform::quitbutClick);
  Reports1 = menu("&Reports", "Reports1");
  quickreport = item(Reports1, "Quick Report", "quickreport", &Tmainform::quickreportClick);
  quickgraph = item(Reports1, "Quck Graph", "quickgraph", &Tmainform::quickgraphClick);
  Utilities1 = menu("&Utilities", "Utilities1");
  ExporttoCommaSeparatedFile1 =
      item(Utilities1, "E&xport to CSV", "ExporttoCommaSeparatedFile1", &Tmainform::ExporttoCommaSeparatedFile1Click);
  ImportfromCSF1 = item(Utilities1, "&Import from CSV", "ImportfromCSF1", &Tmainform::ImportfromCSF1Click);
  RemoveItem1 = item(Utilities1, "Remove Item", "RemoveItem1", &Tmainform::RemoveItem1Click);
  HowmanyrecordsdoIhave1 = item(Utilities1, "&How many records do I have?", "HowmanyrecordsdoIhave1",
                                &Tmainform::HowmanyrecordsdoIhave1Click);
  EditpestECOTYPElist1 =
      item(Utilities1, "Edit pest ECO TYPEs", "EditpestECOTYPElist1", &Tmainform::EditpestECOTYPElist1Click);
  LoadSamplePestData1 =
      item(Utilities1, "Load sample pest file", "LoadSamplePestData1", &Tmainform::LoadSamplePestData1Click);
  Clearcurrentpestdata1 =
      item(Utilities1, "Clear current pest data", "Clearcurrentpestdata1", &Tmainform::Clearcurrentpestdata1Click);
  Help1 = menu("&Help", "Help1");
  Howtousethisprogram1 =
      item(Help1, "&How to use this program.", "Howtousethisprogram1", &Tmainform::Howtousethisprogram1Click);
  OpeningScreen1 = item(Help1, "&Opening Screen", "OpeningScreen1", &Tmainform::OpeningScreen1Click);
}

// ---------------------------------------------------------------- creation, activation, quit

void Tmainform::FormCreate() {
  // Without an Application the file name is empty.
  programdir = ProgramDirOf(Application != nullptr ? Application->ExeName() : QString());
  // The year window is set before any table is loaded, so every date read afterwards uses it.
  FormatSettings().TwoDigitYearCenturyWindow = 50;
  // When the probe fails the message is shown and setuptables is skipped; the title then gets no
  // version text either.
  if (!writeprobe()) {
    ShowMessage(QString::fromLatin1(probefailedmessage));
    return;
  }
  setuptables();
  setWindowTitle(windowTitle() + VersionInfo1->FileVersion());
}

bool Tmainform::writeprobe() {
  // Written the way a save writes the data files (a new file beside the old one, renamed over
  // it): a directory whose files are writable but that takes no new file fails here, at the
  // start, not at the quit with the user's work.
  try {
    TTextFileWriter probe(programdir + probefilename);
    probe.WriteLine(DateToStr(Date()));
    // The probe counts as written only after Commit; an exception from opening, writing or
    // committing ends in false.
    probe.Commit();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void Tmainform::FormActivate() {
  // A nested activation while dostartupstuff runs (for instance after one of its message boxes
  // closes) returns at once and leaves the grid as it is.
  if (Startingup_) return;  // the start-up work is still running (a message box of it closed)
  // The grid stays disabled through the start-up work and is enabled again only after focus goes
  // to the add button.
  dbgrid->setEnabled(false);
  if (firsttime) {
    // The start-up work runs once, however it ends: a message box of a failure closing must not
    // start it again.
    firsttime = false;
    Startingup_ = true;
    // The guard's destructor clears Startingup_ when the block ends, also when dostartupstuff
    // throws, so later activations are not locked out.
    struct TStartGuard {
      bool& Flag;
      ~TStartGuard() { Flag = false; }
    } guard{Startingup_};
    dostartupstuff();
  }
  addbut->setFocus();
  dbgrid->setEnabled(true);
}

void Tmainform::quitbutClick() {
  // A read-only copy has nothing of its own to save.
  if (!Readonly_ && ConfirmYesNo(QString::fromLatin1(savechangesquestion))) saveworkingdata();
  // Reached after Yes, No or a read-only copy: recovery is settled, the table closed and the
  // window closed in every case.
  endrecovery();
  pests->Close();
  // Set before close() so that FormCloseQuery, reached by this close, returns at once instead of
  // asking the save question again.
  Quitting_ = true;
  close();
}

void Tmainform::FormCloseQuery(bool& canClose) {
  // The close is never refused; the question only decides whether the data is saved first.
  canClose = true;
  if (Quitting_) return;
  // Closing by the close box must not throw away the user's work silently: the same question.
  if (!Readonly_ && ConfirmYesNo(QString::fromLatin1(savechangesquestion))) saveworkingdata();
  endrecovery();
}

void Tmainform::applystartupstyle() {
  // Every colour button in the start-up colour, the plain lookup fields and the eco type and
  // count fields 28 pixels high.
  for (TColorButton* b : findChildren<TColorButton*>()) b->SetBackColor(ButtonColor);
  for (QWidget* w : std::initializer_list<QWidget*>{etrapnum, etraparea, etraplocation, elatin, elifestage,
                                                    eecotype, ecount}) {
    w->setFixedHeight(EntryHeight);
  }
}


// ---------------------------------------------------------------- windows reached from here

void Tmainform::ColorButton1Click() {
  // Nothing happens when the pest list editor instance does not exist; the same holds for the eco
  // type editor and help window below.
  if (pestlistedit != nullptr) pestlistedit->ShowModal();
}

void Tmainform::EditpestECOTYPElist1Click() {
  if (ecotypeedit != nullptr) ecotypeedit->ShowModal();
}

void Tmainform::Howtousethisprogram1Click() {
  if (help != nullptr) help->ShowModal();
}

void Tmainform::OpeningScreen1Click() {
  // A new splash window of its own: Timer1 is stopped after AfterConstruction and before
  // ShowModal, so it does not run while the window is shown.
  Tsplash opening;
  opening.AfterConstruction();
  opening.Timer1->stop();
  opening.CenterOnScreen();
  opening.ShowModal();
}

// The menu items pass the matching button as sender, so quickreportbutClick treats them as clicks
// on it.
void Tmainform::quickreportClick() { quickreportbutClick(quickreportbut); }

void Tmainform::quickgraphClick() { quickreportbutClick(quickgraphbut); }

