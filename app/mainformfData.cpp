// The main window's data: the working tables, the start-up work, the data files and their
// menu items, and browsing (order, search, date filter, record keys, delete, count, clear).
#include "app/mainformf.h"

#include "app/ColorButton.h"
#include "app/ecotypeeditf.h"
#include "app/pestlisteditf.h"
#include "app/recovery.h"
#include "app/reporttotals.h"
#include "app/splashf.h"
#include "engine/client/TarnexMain.h"
#include "engine/client/TarnexMainQuery.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TempFiles.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DateTimePicker.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QTimer>

#include <QFile>

#include <functional>
#include <utility>
#include <vector>

namespace {

// The hourglass while it lives.
class TBusyCursor {
public:
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Runs `done` when it goes, however the scope is left.
template <class F>
class TFinally {
public:
  explicit TFinally(F done) : Done_(std::move(done)) {}
  ~TFinally() { Done_(); }
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;

private:
  F Done_;
};

// The progress bar of the main window following a reader or writer of the data files, letting
// the event loop run as it goes.
class TProgressBarSteps : public TPestFileProgress {
public:
  // What a writer's report that its new file is about to replace the old one calls.
  using TReplacing = std::function<void(int64_t size, uint32_t crc)>;
  explicit TProgressBarSteps(TfcProgressBar& bar, TReplacing replacing = {})
      : Bar_(bar), Replacing_(std::move(replacing)) {}

  void begin(int32_t records) override {
    // Reading, the bar runs to 100 and starts again: the number of lines is not known.
    Bar_.SetMin(0);
    Bar_.SetPosition(0);
    Bar_.SetMax(records < 0 ? 100 : records + 1);
    Bar_.SetVisible(true);
  }
  void reading() override {
    if (Bar_.Position() >= Bar_.Max()) Bar_.SetPosition(Bar_.Min());
    if (Bar_.Position() % 10 == 0) ProcessMessages();
    Bar_.SetPosition(Bar_.Position() + 1);
  }
  void writing() override {
    Bar_.SetPosition(Bar_.Position() + 1);
    ProcessMessages();
  }
  void replacing(int64_t size, uint32_t crc) override {
    if (Replacing_) Replacing_(size, crc);
  }

private:
  static void ProcessMessages() {
    if (Application != nullptr) Application->ProcessMessages();
  }

  TfcProgressBar& Bar_;  // the window's bar; not owned
  TReplacing Replacing_; // see replacing; may be empty
};

QDate PickerEmptyDate() { return QDate(1899, 12, 30); }

// A file name of a dialog as a path for the file routines.
std::string QStringToPath(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

}  // namespace

// ---------------------------------------------------------------- working tables

void Tmainform::createtables() {
  pests = std::make_unique<TTarnexTable>();
  pests->SetName("pests");
  pestlist = std::make_unique<TTarnexTable>();
  pestlist->SetName("pestlist");
  rtab = std::make_unique<TTarnexTable>();
  rtab->SetName("rtab");
  rtab->SetTableName(rtabtablename);
  pestssource = std::make_unique<TDataSource>();
  pestssource->SetDataSet(pests.get());
  pestlistsource = std::make_unique<TDataSource>();
  pestlistsource->SetDataSet(pestlist.get());
  rtabsource = std::make_unique<TDataSource>();
  rtabsource->SetDataSet(rtab.get());

  // The fields the grids show, with their titles and widths; the pest list's eco type is read
  // and written through a field shorter than its column.
  const auto persistent = [](TTarnexTable& table, const TWorkField& f, const TGridColumn* column, int size) {
    std::unique_ptr<TField> field;
    if (f.Kind == 'D') {
      field = std::make_unique<TDateField>();
    } else if (f.Kind == 'M') {
      field = std::make_unique<TMemoField>();
    } else {
      field = std::make_unique<TStringField>();
      field->SetSize(size);
    }
    field->SetFieldName(f.Name);
    if (column != nullptr) {
      field->SetDisplayLabel(column->DisplayLabel);
      field->SetDisplayWidth(column->DisplayWidth);
    }
    table.Fields().Add(std::move(field));
  };
  for (std::size_t i = 0; i < pestsfields.size(); ++i) persistent(*pests, pestsfields[i], &dbgridcolumns[i], pestsfields[i].Size);
  for (const TWorkField& f : pestlistfields) {
    const TGridColumn* column = nullptr;
    for (const TGridColumn& c : pestlistgridcolumns)
      if (std::string_view(c.FieldName) == f.Name) column = &c;
    persistent(*pestlist, f, column, std::string_view(f.Name) == "ecotype" ? pestlistecotypesize : f.Size);
  }
}

void Tmainform::dropworkingtables() {
  for (TTarnexTable* table : {pests.get(), pestlist.get(), rtab.get()}) {
    if (table == nullptr) continue;
    try {
      table->Close();
      if (table->Exists()) table->DeleteTable();
    } catch (const std::exception&) {
      // The window is going; its tables go with it whatever they say.
    }
  }
}

void Tmainform::setuptables() {
  rtab->FieldDefs().Clear();
  defineworkfields(*rtab, rtabfields);
  rtab->IndexDefs().Clear();
  defineworkindex(*rtab, "count");
  defineworkindex(*rtab, "common");

  pests->SetTableName(peststablename);
  defineworkfields(*pests, pestsfields);
  pests->IndexDefs().Clear();
  for (const TWorkField& f : pestsfields) defineworkindex(*pests, f.Name);
  pests->SetMemoryTableAllocBy(1000);
  pests->CreateTable();
  pests->Open();

  loadpestfile(programdir + pestsfilename);

  pestlist->SetTableName(pestlisttablename);
  defineworkfields(*pestlist, pestlistfields);
  pestlist->IndexDefs().Clear();
  for (const char* name : {"common", "latin", "ecotype"}) defineworkindex(*pestlist, name);
  pestlist->CreateTable();
  pestlist->Open();

  sortby1->RefreshList();
  TablesReady_ = true;
}

TDateTime Tmainform::firstdatefrom(bool forward) {
  TField& inspected = pests->FieldByName("inspected");
  if (forward) {
    pests->First();
  } else {
    pests->Last();
  }
  // Records without a date stand at the start of the date order; they hold no date to show.
  while (!pests->IsEmpty() && inspected.IsNull()) {
    if (forward) {
      pests->Next();
      if (pests->Eof()) break;
    } else {
      pests->Prior();
      if (pests->Bof()) break;
    }
  }
  return pests->IsEmpty() || inspected.IsNull() ? 0 : inspected.AsDateTime();
}

void Tmainform::dostartupstuff() {
  // Eco types: the file's, else the five of a first start.
  const std::string ecotypefile = programdir + ecotypefilename;
  if (FileExists(ecotypefile)) {
    loadecotypelist(ecotypefile);
  } else {
    QStringList defaults;
    for (const char* e : defaultecotypes) defaults << QString::fromLatin1(e);
    if (ecotypeedit != nullptr) {
      for (const QString& e : defaults) ecotypeedit->ecotypelistbox->Add(e);
    } else {
      defaults.sort(Qt::CaseInsensitive);
      Ecotypechoices_ = defaults;
    }
  }
  setecotypechoices(ecotypelist());
  // Without a writable program directory the tables were never set up: the window opens with
  // its eco types and no records (so no date range), and nothing more is read.
  if (!TablesReady_) {
    progbar1->SetVisible(false);
    applystartupstyle();
    setpickerdate(egstart, 0);
    setpickerdate(egend, 0);
    return;
  }

  const std::string pestlistfile = programdir + pestlistfilename;
  if (FileExists(pestlistfile)) {
    loadpestlist(pestlistfile);
  } else {
    ShowMessage(QString::fromLatin1(nopestlistmessage));
  }
  startrecovery();
  pestlist->SetIndexName("common");
  pests->SetIndexName("inspected");
  progbar1->SetVisible(false);
  applystartupstyle();

  // The date filter's range: the earliest and the latest inspection date.
  setpickerdate(egstart, firstdatefrom(true));
  setpickerdate(egend, firstdatefrom(false));

  pests->SetIndexName("trapnum");
  pests->First();
  sortby1->RefreshList();
}

void Tmainform::saveworkingdata() {
  // Tables that were never set up hold nothing of the files: writing them would empty the files.
  // A copy opened read-only changed nothing and must not overwrite another copy's files.
  if (!TablesReady_ || Readonly_) return;
  // The recovery data first takes every change made so far, the eco type list's included: a
  // crash during the save then loses nothing.
  if (Recovery_) {
    std::string ignored;
    Recovery_->flush(ecotypetexts(), ignored);
  }
  const std::string pestsfile = programdir + pestsfilename;
  if (!savepests(pestsfile)) throw EInOutError(lastfileerror());
  if (!savepestlist(programdir + pestlistfilename)) throw EInOutError(lastfileerror());
  saveecotypelist(programdir + ecotypefilename);
  markrecovered(false);
}

// ---------------------------------------------------------------- crash recovery

void Tmainform::startrecovery() {
  Recovery_ = std::make_unique<TRecovery>(programdir, *pests, *pestlist);
  std::vector<std::string> ecotypes = ecotypetexts();
  switch (Recovery_->start(ecotypes)) {
    case TRecoveryFound::Changes: {
      // Asked over this window, not behind the opening screen.
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* splash = qobject_cast<Tsplash*>(w);
        if (splash != nullptr && splash->isVisible() && !splash->isModal()) splash->closebutClick();
      }
      activateWindow();
      raise();
      if (DialogService().Ask(QString::fromLatin1(Recovery_->question()), true) ||
          !DialogService().Ask(QString::fromLatin1(discardquestion), false)) {
        Recovery_->recover(ecotypes);
        setecotypes(ecotypes);
        ecotypes = ecotypetexts();
        markrecovered(true);
      } else {
        Recovery_->decline();
      }
      break;
    }
    case TRecoveryFound::SetAside:
      ShowMessage(QString::fromStdString(Recovery_->message()));
      break;
    case TRecoveryFound::Busy:
      ShowMessage(QString::fromStdString(Recovery_->message()));
      openreadonly();
      break;
    case TRecoveryFound::Nothing:
      break;
  }
  Recovery_->watch(ecotypes);
  if (!Recovery_->recording()) return;
  Recoverytimer_ = new QTimer(this);
  Recoverytimer_->setInterval(1000);
  connect(Recoverytimer_, &QTimer::timeout, this, [this] { CallHandler([this] { recoveryflush(); }); });
  Recoverytimer_->start();
}

void Tmainform::setecotypes(const std::vector<std::string>& ecotypes) {
  QStringList entries;
  for (const std::string& ecotype : ecotypes) entries << FieldToQString(ecotype);
  if (ecotypeedit != nullptr) {
    ecotypeedit->ecotypelistbox->SetItems(entries);
  } else {
    Ecotypechoices_ = entries;
  }
  setecotypechoices(ecotypelist());
}

void Tmainform::markrecovered(bool recovered) {
  const QString suffix = QString::fromLatin1(recoveredtitle);
  QString title = windowTitle();
  if (title.endsWith(suffix)) title.chop(suffix.size());
  setWindowTitle(recovered ? title + suffix : title);
}

void Tmainform::Recoverdiscarded1Click() {
  const std::string name = Recovery_ && !Readonly_ ? Recovery_->discardedcopy() : std::string();
  if (name.empty()) {
    ShowMessage(QStringLiteral("There are no discarded changes to recover."));
    return;
  }
  // A record being edited is posted first: the plan finds records as they are stored.
  pests->CheckBrowseMode();
  pestlist->CheckBrowseMode();
  TRecoverySummary summary;
  if (!Recovery_->plandiscarded(name, summary)) {
    ShowMessage(QString::fromStdString("The discarded changes kept in \"" + name + "\" cannot be read."));
    return;
  }
  std::string text = "Changes kept from an earlier run: " + describerecovery(summary);
  if (summary.Missed > 0)
    text += "\r" + std::to_string(summary.Missed) + " of them change records that have changed since and would be left out.";
  if (!DialogService().Ask(QString::fromLatin1(text + "\rRecover them?"), true)) return;
  std::vector<std::string> ecotypes = ecotypetexts();
  Recovery_->recoverdiscarded(ecotypes);
  setecotypes(ecotypes);
  markrecovered(true);
}

void Tmainform::openreadonly() {
  Readonly_ = true;
  for (TTarnexTable* table : {pests.get(), pestlist.get()}) {
    table->Close();
    table->SetReadOnly(true);
    table->Open();
  }
  for (QAction* changing :
       {ImportfromCSF1, EditpestECOTYPElist1, LoadSamplePestData1, Clearcurrentpestdata1, Recoverdiscarded1})
    changing->setEnabled(false);
  setWindowTitle(windowTitle() + QStringLiteral(" (read-only)"));
}

void Tmainform::recoveryflush() {
  if (!Recovery_) return;
  std::string error;
  const bool written = Recovery_->flush(ecotypetexts(), error);
  const std::string notice = Recovery_->takeflushnotice();
  if (!notice.empty()) ShowMessage(QString::fromStdString(notice));
  if (written) {
    Recoveryfailing_ = false;
    return;
  }
  if (Recoveryfailing_) return;
  Recoveryfailing_ = true;  // before the message: the timer goes on while it is shown
  ShowMessage(QString::fromStdString("The recovery data cannot be written (" + error +
                                     "). Changes made now cannot be recovered after a crash until it can be "
                                     "written again; quitting with Yes still saves them."));
}

void Tmainform::endrecovery() {
  if (Recoverytimer_ != nullptr) Recoverytimer_->stop();
  if (Recovery_) Recovery_->discard();
}

void Tmainform::recoverysaved(const std::string& path, const char* datafile, TRecoveryTable table, int64_t size,
                              uint32_t crc) {
  if (Recovery_ && path == programdir + datafile) Recovery_->filesaved(table, size, crc);
}

void Tmainform::pestscleared() {
  if (Recovery_) Recovery_->tablecleared(*pests);
}

std::vector<std::string> Tmainform::ecotypetexts() const {
  std::vector<std::string> texts;
  for (const QString& entry : ecotypelist()) texts.push_back(QStringToField(entry));
  return texts;
}

QStringList Tmainform::ecotypelist() const {
  return ecotypeedit != nullptr ? ecotypeedit->ecotypelistbox->Items() : Ecotypechoices_;
}

void Tmainform::setecotypechoices(const QStringList& items) {
  Ecotypechoices_ = items;
  // The field follows its record: a new list must not edit it.
  static_cast<TwwDBComboBox*>(eecotype)->SetItems(items);
  dbgrid->SetColumnItems(QStringLiteral("ecotype"), items);
  if (pestlistedit != nullptr) pestlistedit->plegrid->SetColumnItems(QStringLiteral("ecotype"), items);
}

// ---------------------------------------------------------------- progress

void Tmainform::progbar1Change() {
  if (Application != nullptr) Application->ProcessMessages();
}

// ---------------------------------------------------------------- data files

bool Tmainform::loadpestfile(const std::string& path) {
  TProgressBarSteps progress(*progbar1);
  pests->DisableControls();
  TFinally restore([this] {
    progbar1->SetVisible(false);
    pests->EnableControls();
  });
  return Pestfiles_.readpests(path, *pests, &progress);
}

bool Tmainform::sendtofile(const std::string& path) {
  TBusyCursor busy;
  TProgressBarSteps progress(*progbar1, [this, &path](int64_t size, uint32_t crc) {
    recoverysaved(path, pestsfilename, TRecoveryTable::Pests, size, crc);
  });
  pests->DisableControls();
  TFinally restore([this] {
    pests->EnableControls();
    progbar1->SetVisible(false);
  });
  return Pestfiles_.writepests(path, *pests, &progress);
}

bool Tmainform::savepests(const std::string& path) {
  // The working file keeps every record: a date filter on view is lifted for the write and put
  // back afterwards, on the record that was current.
  if (!pests->Active() || !pests->Filtered()) {
    return sendtofile(path);
  }
  if (pests->State() == TDataSetState::dsEdit || pests->State() == TDataSetState::dsInsert) pests->Post();
  const TBookmark current = pests->GetBookmark();
  pests->DisableControls();
  pests->SetFiltered(false);
  const bool written = sendtofile(path);  // catches every error of its own
  pests->SetFiltered(true);
  if (!current.empty() && pests->BookmarkValid(current)) pests->GotoBookmark(current);
  pests->EnableControls();
  return written;
}

bool Tmainform::savepestlist(const std::string& path) {
  TBusyCursor busy;
  TProgressBarSteps progress(*progbar1, [this, &path](int64_t size, uint32_t crc) {
    recoverysaved(path, pestlistfilename, TRecoveryTable::PestList, size, crc);
  });
  TFinally restore([this] { progbar1->SetVisible(false); });
  return Pestfiles_.writepestlist(path, *pestlist, &progress);
}

void Tmainform::saveecotypelist(const std::string& path) {
  std::vector<std::string> ecotypes;
  for (const QString& entry : ecotypelist()) ecotypes.push_back(QStringToField(entry));
  TProgressBarSteps progress(*progbar1, [this, &path](int64_t size, uint32_t crc) {
    recoverysaved(path, ecotypefilename, TRecoveryTable::EcoTypes, size, crc);
  });
  TPestFiles::writeecotypes(path, ecotypes, &progress);
}

void Tmainform::loadpestlist(const std::string& path) { Pestfiles_.readpestlist(path, *pestlist); }

void Tmainform::loadecotypelist(const std::string& path) {
  QStringList entries;
  for (const std::string& ecotype : TPestFiles::readecotypes(path)) entries << FieldToQString(ecotype);
  if (ecotypeedit != nullptr) {
    ecotypeedit->ecotypelistbox->SetItems(entries);
  } else {
    Ecotypechoices_ = entries;
  }
}

void Tmainform::ExporttoCommaSeparatedFile1Click() {
  if (SaveDialog1.Execute()) sendtofile(QStringToPath(SaveDialog1.FileName()));
}

void Tmainform::ImportfromCSF1Click() {
  if (ConfirmYesNo(QStringLiteral("Is this CSV import file have the proper layout as described in the HELP file ?")) &&
      OpenDialog1.Execute()) {
    const std::string path = QStringToPath(OpenDialog1.FileName());
    if (!ConfirmYesNo(QStringLiteral("Do you want to APPEND this to the existing data ?"))) {
      TBusyCursor busy;
      emptypests();
    }
    TBusyCursor busy;
    loadpestfile(path);
  }
  pests->First();
}

void Tmainform::LoadSamplePestData1Click() {
  if (!ConfirmYesNo(QStringLiteral("Doing this will load a TESTING pest database, is this what you want to do ?"))) return;
  emptypests();
  loadpestfile(programdir + demofilename);
  pests->First();
}

// ---------------------------------------------------------------- browsing

void Tmainform::dbgridTitleButtonClick(const QString& fieldName) {
  for (const TWorkField& f : pestsfields) {
    if (fieldName == QLatin1String(f.Name)) {
      pests->SetIndexName(f.Name);
      sortby1->RefreshList();
      return;
    }
  }
}

void Tmainform::sortby1Change() {
  incsearch1->clear();
  incsearch1->setFocus();
}

void Tmainform::datefilterbutClick() {
  if (datefilterbut->text() == QLatin1String(applydatefiltercaption)) {
    pests->SetFiltered(false);
    pests->SetFilter(TReportTotals::rangefilter(pickerdate(egstart), pickerdate(egend)));
    pests->SetFiltered(true);
    datefilterbut->setText(QString::fromLatin1(releasefiltercaption));
  } else {
    pests->SetFiltered(false);
    pests->SetFilter("");
    datefilterbut->setText(QString::fromLatin1(applydatefiltercaption));
  }
  pests->Refresh();
}

TDateTime Tmainform::pickerdate(const QDateEdit* picker) {
  const QDate date = picker->date();
  return date == PickerEmptyDate() ? 0 : static_cast<TDateTime>(PickerEmptyDate().daysTo(date));
}

void Tmainform::setpickerdate(QDateEdit* picker, TDateTime value) {
  picker->setDate(PickerEmptyDate().addDays(static_cast<qint64>(value)));
}

void Tmainform::edateKeyDown(int& key) {
  if (key == Qt::Key_Down) {
    pests->Next();
    key = 0;
  } else if (key == Qt::Key_Up) {
    pests->Prior();
    key = 0;
  }
}

bool Tmainform::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == edate || watched == wwDBEdit1)) {
    int key = static_cast<QKeyEvent*>(event)->key();
    // A date being typed is read before the record moves.
    if (watched == edate && (key == Qt::Key_Up || key == Qt::Key_Down) &&
        !static_cast<TDateTimePicker*>(edate)->CommitTyped())
      return true;
    bool consumed = false;
    CallHandler([&] {
      edateKeyDown(key);
      consumed = key == 0;
    });
    if (consumed) return true;
  }
  return TForm::eventFilter(watched, event);
}

void Tmainform::RemoveItem1Click() {
  if (ConfirmYesNo(QStringLiteral("Really delete this item?"))) pests->Delete();
}

void Tmainform::HowmanyrecordsdoIhave1Click() {
  ShowMessage(QString::fromStdString("There are " + IntToStr(pests->RecordCount()) + " records."));
}

void Tmainform::Clearcurrentpestdata1Click() {
  if (!ConfirmYesNo(QStringLiteral("This will COMPLETELY CLEAR the current pest file, OK?"))) return;
  emptypests();
}

void Tmainform::emptypests() {
  // No query of the window may hold the table open while it is emptied.
  for (TTarnexQuery* query : {traplu.get(), traparealu.get(), traplocationlu.get(), latinlu.get(), lifestagelu.get(),
                              commonlu.get(), pestlistlu.get(), mq1.get()})
    query->Close();
  pests->Close();
  try {
    pests->EmptyTable();
  } catch (...) {
    // The records stay; the grid goes back to them and the error says why.
    pests->Open();
    throw;
  }
  pestscleared();
  pests->Open();
}
