// The main window's data: the working tables, the start-up work, the data files and their
// menu items, and browsing (order, search, date filter, record keys, delete, count, clear).
#include "app/mainformf.h"

#include "app/ColorButton.h"
#include "app/ecotypeeditf.h"
#include "app/mainformfText.h"
#include "app/pestlisteditf.h"
#include "engine/client/TarnexMain.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TempFiles.h"
#include "platform/ui/DBControls.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>

#include <QFile>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The table and its fields, in the order of the inspection file.
constexpr int32_t PestsFieldCount = static_cast<int32_t>(pestsfields.size());
constexpr int32_t PestListFieldCount = static_cast<int32_t>(pestlistfields.size());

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

TFieldType FieldTypeOf(const TWorkField& f) {
  switch (f.Kind) {
    case 'D': return TFieldType::ftDate;
    case 'M': return TFieldType::ftMemo;
    case 'F': return TFieldType::ftFloat;
    default: return TFieldType::ftString;
  }
}

template <std::size_t N>
void DefineFields(TTarnexTable& table, const std::array<TWorkField, N>& fields) {
  table.FieldDefs().Clear();
  for (const TWorkField& f : fields) table.FieldDefs().Add(f.Name, FieldTypeOf(f), f.Size, false);
}

void DefineIndex(TTarnexTable& table, const char* name) {
  table.IndexDefs().Add(name, name, TIndexOptions{TIndexOption::ixCaseInsensitive});
}

// The text of an inspection field as the inspection file holds it, into `text` (OUT), which keeps
// its storage from one field to the next: a date as short date text. A string or date field
// reads as empty text when it holds nothing, so its value is read once.
void FileText(TField& field, std::string& text) {
  const TFieldType type = field.DataType();
  if (type != TFieldType::ftString && type != TFieldType::ftDate && field.IsNull()) text.clear();
  else field.AsStringInto(text);
}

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
  DefineFields(*rtab, rtabfields);
  rtab->IndexDefs().Clear();
  DefineIndex(*rtab, "count");
  DefineIndex(*rtab, "common");

  pests->SetTableName(peststablename);
  DefineFields(*pests, pestsfields);
  pests->IndexDefs().Clear();
  for (const TWorkField& f : pestsfields) DefineIndex(*pests, f.Name);
  pests->SetMemoryTableAllocBy(1000);
  pests->CreateTable();
  pests->Open();

  loadpestfile(programdir + pestsfilename);

  pestlist->SetTableName(pestlisttablename);
  DefineFields(*pestlist, pestlistfields);
  pestlist->IndexDefs().Clear();
  for (const char* name : {"common", "latin", "ecotype"}) DefineIndex(*pestlist, name);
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
  progbar1->SetVisible(false);
  applystartupstyle();
  // Without a writable program directory the tables were never set up: the window opens with
  // its eco types and no records (so no date range), and nothing more is read.
  if (!TablesReady_) {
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
  pestlist->SetIndexName("common");
  pests->SetIndexName("inspected");

  // The date filter's range: the earliest and the latest inspection date.
  setpickerdate(egstart, firstdatefrom(true));
  setpickerdate(egend, firstdatefrom(false));

  pests->SetIndexName("trapnum");
  pests->First();
  sortby1->RefreshList();
}

void Tmainform::saveworkingdata() {
  // Tables that were never set up hold nothing of the files: writing them would empty the files.
  if (!TablesReady_) return;
  const std::string pestsfile = programdir + pestsfilename;
  if (!savepests(pestsfile)) throw EInOutError(lastfileerror);
  if (!savepestlist(programdir + pestlistfilename)) throw EInOutError(lastfileerror);
  saveecotypelist(programdir + ecotypefilename);
}

QStringList Tmainform::ecotypelist() const {
  return ecotypeedit != nullptr ? ecotypeedit->ecotypelistbox->Items() : Ecotypechoices_;
}

void Tmainform::setecotypechoices(const QStringList& items) {
  Ecotypechoices_ = items;
  const QString typed = eecotype->currentText();
  eecotype->clear();
  eecotype->addItems(items);
  eecotype->setCurrentText(typed);
  dbgrid->SetColumnItems(QStringLiteral("ecotype"), items);
  if (pestlistedit != nullptr) pestlistedit->plegrid->SetColumnItems(QStringLiteral("ecotype"), items);
}

// ---------------------------------------------------------------- progress

void Tmainform::startprogress(int maximum) {
  progbar1->SetMin(0);
  progbar1->SetPosition(0);
  progbar1->SetMax(maximum);
  progbar1->SetVisible(true);
}

void Tmainform::stepprogress() { progbar1->SetPosition(progbar1->Position() + 1); }

void Tmainform::endprogress() { progbar1->SetVisible(false); }

void Tmainform::progbar1Change() {
  if (Application != nullptr) Application->ProcessMessages();
}

// ---------------------------------------------------------------- data files

bool Tmainform::loadpestfile(const std::string& path) {
  lastfileerror.clear();
  startprogress(100);
  pests->DisableControls();
  TFinally restore([this] {
    endprogress();
    pests->EnableControls();
  });
  try {
    TTextFileLines lines;
    if (!lines.Load(path)) {
      lastfileerror = "Cannot read file \"" + path + "\"";
      return false;
    }
    pests->CheckActive();
    std::vector<TField*> fields;  // the columns in file order, looked up once
    for (const TWorkField& f : pestsfields) fields.push_back(&pests->FieldByName(f.Name));
    std::string text;
    int32_t lineno = 1;  // the header line is not read
    while (readcsvrecord(lines, lineno, PestsFieldCount)) {
      if (progbar1->Position() >= progbar1->Max()) progbar1->SetPosition(progbar1->Min());
      if (progbar1->Position() % 10 == 0 && Application != nullptr) Application->ProcessMessages();
      stepprogress();
      // A record that cannot be stored is left out; the others still come in.
      try {
        pests->Append();
        for (std::size_t i = 0; i < pestsfields.size(); ++i) {
          parseit(text);
          TField& field = *fields[i];
          if (pestsfields[i].Kind == 'D') {
            TDateTime date = 0;
            if (!text.empty() && TryStrToDate(text, date, FormatSettings())) {
              field.SetAsDateTime(date);
            } else {
              field.Clear();
            }
          } else {
            field.SetAsString(text);
          }
        }
        pests->Post();
      } catch (const std::exception& error) {
        if (lastfileerror.empty()) lastfileerror = error.what();
        if (pests->State() == TDataSetState::dsInsert) pests->Cancel();
      }
    }
    pests->First();
    return lastfileerror.empty();
  } catch (const std::exception& error) {
    lastfileerror = error.what();
    return false;
  }
}

bool Tmainform::sendtofile(const std::string& path) {
  lastfileerror.clear();
  TBusyCursor busy;
  bool disabled = false;
  TFinally restore([this, &disabled] {
    if (disabled) pests->EnableControls();
    endprogress();
  });
  try {
    startprogress(pests->RecordCount() + 1);
    if (pests->State() == TDataSetState::dsEdit || pests->State() == TDataSetState::dsInsert) pests->Post();
    TTextFileWriter out(path);
    out.WriteLine(pestsheader);
    pests->DisableControls();
    disabled = true;
    std::vector<TField*> fields;  // the columns in file order, looked up once
    for (int32_t i = 0; i < PestsFieldCount; ++i)
      fields.push_back(&pests->FieldByName(pestsfields[static_cast<std::size_t>(i)].Name));
    std::string line, text;
    pests->First();
    while (!pests->Eof()) {
      stepprogress();
      if (Application != nullptr) Application->ProcessMessages();
      line.clear();
      for (int32_t i = 0; i < PestsFieldCount; ++i) {
        if (i > 0) line += ',';
        FileText(*fields[static_cast<std::size_t>(i)], text);
        appendcsv(line, text, i + 1 == PestsFieldCount);
      }
      out.WriteLine(line);
      pests->Next();
    }
    out.Commit();
    return true;
  } catch (const std::exception& error) {
    lastfileerror = error.what();
    return false;
  }
}

bool Tmainform::savepests(const std::string& path) {
  // The working file keeps every record: a date filter on view is lifted for the write and put
  // back afterwards, on the record that was current.
  if (!pests->Active() || !pests->Filtered()) return sendtofile(path);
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
  lastfileerror.clear();
  TBusyCursor busy;
  TFinally restore([this] { endprogress(); });
  try {
    startprogress(pestlist->RecordCount() + 1);
    if (pestlist->State() == TDataSetState::dsEdit || pestlist->State() == TDataSetState::dsInsert) pestlist->Post();
    TTextFileWriter out(path);
    out.WriteLine(pestlistheader);
    pestlist->SetIndexName("");
    pestlist->First();
    while (!pestlist->Eof()) {
      stepprogress();
      if (Application != nullptr) Application->ProcessMessages();
      std::string line;
      for (int32_t i = 0; i < PestListFieldCount; ++i) {
        if (i > 0) line += ',';
        appendcsv(line, pestlist->FieldByName(pestlistfields[static_cast<std::size_t>(i)].Name).AsString(),
                      i + 1 == PestListFieldCount);
      }
      out.WriteLine(line);
      pestlist->Next();
    }
    out.Commit();
    return true;
  } catch (const std::exception& error) {
    lastfileerror = error.what();
    return false;
  }
}

void Tmainform::saveecotypelist(const std::string& path) {
  TTextFileWriter out(path);
  out.WriteLine(ecotypeheader);
  for (const QString& entry : ecotypelist()) out.WriteLine(QStringToField(entry));
  out.Commit();
}

void Tmainform::loadpestlist(const std::string& path) {
  TTextFileLines lines;
  if (!lines.Load(path)) return;
  int32_t lineno = 1;
  while (readcsvrecord(lines, lineno, PestListFieldCount)) {
    // A record that cannot be stored is left out; the others still come in, and the start-up
    // goes on whatever the file holds.
    try {
      pestlist->Append();
      for (const TWorkField& f : pestlistfields) pestlist->FieldByName(f.Name).SetAsString(parseit());
      pestlist->Post();
    } catch (const std::exception&) {
      try {
        if (pestlist->State() == TDataSetState::dsInsert) pestlist->Cancel();
      } catch (const std::exception&) {
        return;  // the table itself refuses: nothing more can come in
      }
    }
  }
}

void Tmainform::loadecotypelist(const std::string& path) {
  QStringList entries;
  TTextFileLines lines;
  if (lines.Load(path)) {
    for (int32_t i = 1; i < lines.Count(); ++i)
      if (!Trim(lines.Line(i)).empty()) entries << FieldToQString(lines.Line(i));
  }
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
      pests->Close();
      pests->EmptyTable();
      pests->Open();
    }
    TBusyCursor busy;
    loadpestfile(path);
  }
  pests->First();
}

void Tmainform::LoadSamplePestData1Click() {
  if (!ConfirmYesNo(QStringLiteral("Doing this will load a TESTING pest database, is this what you want to do ?"))) return;
  pests->Close();
  pests->EmptyTable();
  pests->Open();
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

std::string Tmainform::datefiltertext(TDateTime start, TDateTime end) {
  return std::string(datefilterstart) + DateToStr(start) + datefiltermiddle + DateToStr(end) + datefilterend;
}

void Tmainform::datefilterbutClick() {
  if (datefilterbut->text() == QLatin1String(applydatefiltercaption)) {
    pests->SetFiltered(false);
    pests->SetFilter(datefiltertext(pickerdate(egstart), pickerdate(egend)));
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
  pests->Close();
  pests->EmptyTable();
  pests->Open();
}
