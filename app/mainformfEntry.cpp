// Tmainform: record entry: the entry fields bound to the inspection table, the drop-downs of the
// values in use, the pest list fill-in of the common name, and adding a record.
#include "app/mainformf.h"

#include "app/ColorButton.h"

#include "engine/client/TarnexMain.h"
#include "engine/client/TarnexMainQuery.h"
#include "platform/ui/DBControls.h"

#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QSpinBox>

#include <functional>
#include <map>
#include <vector>

namespace {

// Runs a handler when the focus leaves its widget for another control of the window.
class TFocusOutWatcher : public QObject {
public:
  TFocusOutWatcher(QWidget* widget, std::function<void()> handler) : QObject(widget), Handler_(std::move(handler)) {
    setObjectName(widget->objectName() + QStringLiteral("ExitWatcher"));
    widget->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Leaving means going to another control of the window: not the field's own drop-down
    // opening, nor the window losing the activation (or going away).
    if (event->type() == QEvent::FocusOut) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) CallHandler(Handler_);
    }
    return QObject::eventFilter(watched, event);
  }

private:
  std::function<void()> Handler_;  // the Exit handler
};

// Without leading and trailing blanks and control characters.
std::string Trimmed(const std::string& text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::size_t first = 0, last = text.size();
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Upper case of field text (single-byte); a letter whose capital the code page lacks stays.
std::string Upper(const std::string& text) {
  QString result = FieldToQString(text);
  for (QChar& c : result) {
    const QChar upper = c.toUpper();
    if (QStringToField(QString(upper)) != "?" || upper == QLatin1Char('?')) c = upper;
  }
  return QStringToField(result);
}

// The columns of the common name's lookup list: those of the pest list.
std::vector<TLookupColumn> pestlistlookupcolumns() {
  std::vector<TLookupColumn> columns;
  for (const TGridColumn& c : pestlistgridcolumns)
    columns.push_back({QString::fromLatin1(c.DisplayLabel), c.DisplayWidth});
  return columns;
}

}  // namespace

void Tmainform::wireentryfields() {
  static_cast<TwwDBDateTimePicker*>(edate)->SetDataSource(pestssource.get());
  static_cast<TwwDBDateTimePicker*>(edate)->SetDataField("inspected");
  const std::pair<QComboBox*, const char*> combos[] = {
      {etrapnum, "trapnum"}, {etraparea, "area"}, {etraplocation, "location"}, {ecommon, "common"},
      {elatin, "latin"},     {elifestage, "lifestage"}, {eecotype, "ecotype"},
  };
  for (const auto& [combo, field] : combos) {
    auto* bound = static_cast<TwwDBComboBox*>(combo);
    bound->SetDataSource(pestssource.get());
    bound->SetDataField(field);
  }
  static_cast<TwwDBSpinEdit*>(ecount)->SetDataSource(pestssource.get());
  static_cast<TwwDBSpinEdit*>(ecount)->SetDataField("count");
  static_cast<TwwDBEdit*>(wwDBEdit1)->SetDataSource(pestssource.get());
  static_cast<TwwDBEdit*>(wwDBEdit1)->SetDataField("notes");

  const std::pair<QComboBox*, void (Tmainform::*)()> enters[] = {
      {etrapnum, &Tmainform::etrapnumEnter},       {etraparea, &Tmainform::etrapareaEnter},
      {etraplocation, &Tmainform::etraplocationEnter}, {ecommon, &Tmainform::ecommonEnter},
      {elatin, &Tmainform::elatinEnter},           {elifestage, &Tmainform::elifestageEnter},
  };
  for (const auto& [combo, handler] : enters) {
    connect(static_cast<TwwDBComboBox*>(combo), &TwwDBComboBox::EnterField, this,
            [this, h = handler] { CallHandler([this, h] { (this->*h)(); }); });
  }
  new TFocusOutWatcher(ecommon, [this] { ecommonExit(); });

  // The grid's cell editors offer the same lists, refreshed as each editor opens.
  const auto gridlookup = [this](const char* field, TTarnexQuery* query, bool fromPestList) {
    dbgrid->SetColumnEditor(QString::fromLatin1(field), TGridEditorKind::geDropDown, {}, [this, field, query, fromPestList] {
      QStringList items;
      CallHandler([&] {
        const std::string table = (fromPestList ? pestlist : pests)->TableName();
        items = refreshlookup(*query, "select distinct " + std::string(field) + " from " + table + " order by " + field,
                              nullptr);
      });
      return items;
    });
  };
  gridlookup("area", traparealu.get(), false);
  gridlookup("location", traplocationlu.get(), false);
  gridlookup("latin", latinlu.get(), false);
  gridlookup("lifestage", lifestagelu.get(), false);
  gridlookup("common", commonlu.get(), true);
  dbgrid->SetColumnLookup(QStringLiteral("common"), pestlistlookupcolumns(), [this] {
    std::vector<QStringList> rows;
    CallHandler([&] { rows = commonlookuprows(); });
    return rows;
  });
}

void Tmainform::releaseentryfields() {
  if (QObject* watcher = ecommon->findChild<QObject*>(QStringLiteral("ecommonExitWatcher"), Qt::FindDirectChildrenOnly))
    ecommon->removeEventFilter(watcher);
  static_cast<TwwDBDateTimePicker*>(edate)->SetDataSource(nullptr);
  for (QComboBox* combo : {etrapnum, etraparea, etraplocation, ecommon, elatin, elifestage, eecotype})
    static_cast<TwwDBComboBox*>(combo)->SetDataSource(nullptr);
  static_cast<TwwDBSpinEdit*>(ecount)->SetDataSource(nullptr);
  static_cast<TwwDBEdit*>(wwDBEdit1)->SetDataSource(nullptr);
}

QStringList Tmainform::refreshlookup(TTarnexQuery& query, const std::string& statement, QComboBox* combo) {
  query.Close();
  query.SetSQLText(statement);
  query.Open();
  QStringList items;
  TField& field = query.Fields()[0];
  for (query.First(); !query.Eof(); query.Next()) items << FieldToQString(field.AsString());
  // The list is filled: the query lets go of the table it read, which may then be emptied.
  query.Close();
  if (combo != nullptr) static_cast<TwwDBComboBox*>(combo)->SetItems(items);
  return items;
}

void Tmainform::etrapnumEnter() {
  refreshlookup(*traplu, "select distinct trapnum from " + pests->TableName() + " order by trapnum", etrapnum);
}

void Tmainform::etrapareaEnter() {
  refreshlookup(*traparealu, "select distinct area from " + pests->TableName() + " order by area", etraparea);
}

void Tmainform::etraplocationEnter() {
  refreshlookup(*traplocationlu, "select distinct location from " + pests->TableName() + " order by location",
                etraplocation);
}

void Tmainform::elatinEnter() {
  refreshlookup(*latinlu, "select distinct latin from " + pests->TableName() + " order by latin", elatin);
}

void Tmainform::elifestageEnter() {
  refreshlookup(*lifestagelu, "select distinct lifestage from " + pests->TableName() + " order by lifestage",
                elifestage);
}

void Tmainform::ecommonEnter() {
  static_cast<TwwDBComboBox*>(ecommon)->SetLookupRows(pestlistlookupcolumns(), commonlookuprows());
}

std::vector<QStringList> Tmainform::commonlookuprows() {
  const QStringList names =
      refreshlookup(*commonlu, "select distinct common from " + pestlist->TableName() + " order by common", nullptr);
  // The other columns from the pest list, read apart so that neither `pestlist` nor a named
  // query moves; the first entry of a name wins.
  TTarnexQuery entries;
  entries.SetSQLText("select * from " + pestlist->TableName());
  entries.Open();
  std::map<QString, QStringList> details;
  for (entries.First(); !entries.Eof(); entries.Next()) {
    const QString common = FieldToQString(entries.FieldByName("common").AsString());
    if (details.count(common) != 0) continue;
    QStringList row{common};
    for (const char* field : {"ecotype", "latin", "notes"}) row << FieldToQString(entries.FieldByName(field).AsString());
    details.emplace(common, row);
  }
  std::vector<QStringList> rows;
  for (const QString& name : names) {
    const auto found = details.find(name);
    rows.push_back(found != details.end() ? found->second : QStringList{name});
  }
  return rows;
}

std::string Tmainform::pestlistlookup(const std::string& tablename, const std::string& common) {
  std::string key;
  for (const char c : Trimmed(Upper(common))) {
    key += c;
    if (c == '\'') key += '\'';  // a quote ends no statement text
  }
  return "select * from " + tablename + " where upper(common) = '" + key + "'";
}

void Tmainform::ecommonExit() {
  if (!isActiveWindow()) return;
  // Leaving the field of a record that is only being browsed changes nothing.
  if (pests->State() != TDataSetState::dsEdit && pests->State() != TDataSetState::dsInsert) return;
  const std::string common = pests->FieldByName("common").AsString();
  const bool fill = pests->FieldByName("latin").AsString().empty();
  if (Trimmed(common).empty()) return;
  pestlistlu->Close();
  pestlistlu->SetSQLText(pestlistlookup(pestlist->TableName(), common));
  pestlistlu->Open();
  struct TCloser {
    TTarnexQuery& Query;
    ~TCloser() { Query.Close(); }
  } closer{*pestlistlu};
  if (pestlistlu->IsEmpty()) return;
  // A name that differs from the list's only in letter case or blanks is offered its spelling,
  // so that one pest does not count under two names.
  const std::string listed = pestlistlu->FieldByName("common").AsString();
  if (listed != common && ConfirmYesNo(spellingquestion(common, listed)))
    pests->FieldByName("common").SetAsString(listed);
  if (!fill) return;
  pests->FieldByName("latin").SetAsString(pestlistlu->FieldByName("latin").AsString());
  pests->FieldByName("ecotype").SetAsString(pestlistlu->FieldByName("ecotype").AsString());
}

QString Tmainform::spellingquestion(const std::string& typed, const std::string& listed) {
  return QStringLiteral("The pest list spells \"") + FieldToQString(typed) + QStringLiteral("\" as \"") +
         FieldToQString(listed) + QStringLiteral("\". Use the pest list's spelling ?");
}

void Tmainform::addbutClick() {
  if (addbut->text() == QStringLiteral("&Add Item")) {
    pests->Append();
    edate->setFocus();
    addbut->setText(QStringLiteral("&Keep"));
    return;
  }
  addbut->setText(QStringLiteral("&Add Item"));
  if (pests->State() == TDataSetState::dsEdit || pests->State() == TDataSetState::dsInsert) pests->Post();
}
