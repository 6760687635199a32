// Record navigator, grid model and view, index drop-down, incremental search, bound editors,
// progress bar, date pattern conversion.
#include "platform/ui/DBControls.h"

#include <QApplication>
#include <QDate>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

#include "platform/db/DB.h"
#include "platform/db/DBFields.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/ui/Forms.h"

namespace {

constexpr int GlyphSize = 16;

// Draws the glyph of one navigator button: triangles and bars for moving, signs for editing.
QPixmap NavigatorGlyph(TNavigateBtn button, const QColor& ink) {
  QPixmap pixmap(GlyphSize, GlyphSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  // left(x) fills a left-pointing triangle with its tip at x and its base at x + 5, spanning y 3
  // to 13; right(x) mirrors it. nbPriorPage's left(2) and left(8) give two triangles over x 2-7
  // and 8-13.
  const auto left = [&p](qreal x) { p.drawPolygon(QPolygonF({{x + 5, 3}, {x + 5, 13}, {x, 8}})); };
  const auto right = [&p](qreal x) { p.drawPolygon(QPolygonF({{x, 3}, {x, 13}, {x + 5, 8}})); };
  // Stroked glyphs (post, cancel, refresh) switch to this 2-pixel pen; filled glyphs keep NoPen
  // and the ink brush set above.
  QPen line(ink, 2.0);
  switch (button) {
    case TNavigateBtn::nbFirst: p.drawRect(QRectF(3, 3, 2, 10)); left(6); break;
    case TNavigateBtn::nbPriorPage: left(2); left(8); break;
    case TNavigateBtn::nbPrior: left(5); break;
    case TNavigateBtn::nbNext: right(6); break;
    case TNavigateBtn::nbNextPage: right(3); right(9); break;
    case TNavigateBtn::nbLast: right(5); p.drawRect(QRectF(11, 3, 2, 10)); break;
    case TNavigateBtn::nbInsert: p.drawRect(QRectF(7, 3, 2, 10)); p.drawRect(QRectF(3, 7, 10, 2)); break;
    case TNavigateBtn::nbDelete: p.drawRect(QRectF(3, 7, 10, 2)); break;
    case TNavigateBtn::nbEdit: p.drawPolygon(QPolygonF({{3, 12}, {13, 12}, {8, 4}})); break;
    case TNavigateBtn::nbPost:
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(QPolygonF({{3, 8}, {6.5, 12}, {13, 4}}));
      break;
    case TNavigateBtn::nbCancel:
      p.setPen(line);
      p.drawLine(QPointF(4, 4), QPointF(12, 12));
      p.drawLine(QPointF(12, 4), QPointF(4, 12));
      break;
    case TNavigateBtn::nbRefresh:
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      // Arc angles are in sixteenths of a degree: the arc starts at the top and sweeps 270 degrees
      // counter-clockwise, leaving the top-right quarter open where the arrowhead polygon below is
      // drawn.
      p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      p.drawPolygon(QPolygonF({{8, 0.5}, {8, 6}, {12, 3}}));
      break;
    case TNavigateBtn::nbSaveBookmark: p.drawPolygon(QPolygonF({{4, 2}, {12, 2}, {12, 14}, {8, 10}, {4, 14}})); break;
    case TNavigateBtn::nbRestoreBookmark:
      p.drawPolygon(QPolygonF({{6, 2}, {13, 2}, {13, 14}, {9.5, 10}, {6, 14}}));
      p.drawPolygon(QPolygonF({{5, 5}, {5, 11}, {1, 8}}));
      break;
  }
  return pixmap;
}

QString ButtonName(TNavigateBtn button) {
  // Indexed by the enum's value, so the entries must stay in TNavigateBtn order; Hint's table
  // follows the same order.
  static const char* const Names[NavigateBtnCount] = {
      "FirstButton", "PriorPageButton", "PriorButton", "NextButton", "NextPageButton", "LastButton",
      "InsertButton", "DeleteButton", "EditButton", "PostButton", "CancelButton", "RefreshButton",
      "SaveBookmarkButton", "RestoreBookmarkButton"};
  return QString::fromLatin1(Names[static_cast<int>(button)]);
}

}  // namespace
QString FieldToQString(const std::string& text) {
  // Field text is Windows-1252 bytes; Qt needs UTF-16, so every text shown from a field goes
  // through this conversion and QStringToField reverses it.
  const std::u16string wide = Cp1252ToUtf16(text);
  return QString::fromStdU16String(wide);
}

std::string QStringToField(const QString& text) { return Utf16ToCp1252(text.toStdU16String()); }

namespace {

// The text a grid cell shows: a memo's text itself (its first line), every other field's display text.
std::string CellText(TField& field) {
  const TFieldType type = field.DataType();
  if (type == TFieldType::ftMemo || type == TFieldType::ftFmtMemo) {
    const std::string text = field.AsString();
    // Memos show only up to their first CR or LF; with neither, find_first_of gives npos and
    // substr keeps the whole text. "ab\r\ncd" shows as "ab".
    return text.substr(0, text.find_first_of("\r\n"));
  }
  return field.DisplayText();
}

// The date a field holds: its value for date kinds, its text read as a short date otherwise.
bool FieldDate(TField& field, QDate& date) {
  // A null field has no date; date is left untouched and false returned.
  if (field.IsNull()) return false;
  TDateTime value = 0;
  const TFieldType type = field.DataType();
  if (type == TFieldType::ftDate || type == TFieldType::ftDateTime || type == TFieldType::ftTimeStamp) {
    value = field.AsDateTime();
  } else if (!TryStrToDate(field.AsString(), value, FormatSettings())) {
    return false;
  }
  int y = 0, m = 0, d = 0;
  DecodeDate(value, y, m, d);
  date = QDate(y, m, d);
  // The decoded year, month and day are checked as a QDate, so a value outside QDate's calendar
  // also reports no date.
  return date.isValid();
}

void SetFieldDate(TField& field, const QDate& date) {
  const TDateTime value = EncodeDate(date.year(), date.month(), date.day());
  const TFieldType type = field.DataType();
  // Date kinds take the TDateTime; every other kind takes DateToStr text with the same settings
  // FieldDate reads back with.
  if (type == TFieldType::ftDate || type == TFieldType::ftDateTime || type == TFieldType::ftTimeStamp)
    field.SetAsDateTime(value);
  else
    field.SetAsString(DateToStr(value, FormatSettings()));
}

// Whether a field may take a value from a control now: after asking the source to edit.
TField* EditableField(TFieldDataLink& link) {
  TField* field = link.Field();
  // The read-only check comes first, so a read-only field never starts an edit of its data set.
  if (field == nullptr || field->ReadOnly()) return nullptr;
  // EditFromControl puts the data set into edit mode; when it refuses, the control must not write.
  if (!link.EditFromControl()) return nullptr;
  return field;
}

}  // namespace

// ---------------------------------------------------------------- TFieldDataLink

void TFieldDataLink::SetFieldName(const std::string& value) {
  FieldName_ = value;
  // Changing the field name reloads the control at once through OnDataChange.
  if (OnDataChange) OnDataChange();
}

TField* TFieldDataLink::Field() const {
  TDataSet* ds = DataSet();
  // No field while the link is inactive, unbound or nameless; FindField may also find none.
  if (!Active() || ds == nullptr || FieldName_.empty()) return nullptr;
  return ds->FindField(FieldName_);
}

bool TFieldDataLink::EditFromControl() {
  // Modifying_ stays set while Edit() runs, so the record notifications raised by entering edit
  // mode do not reload the control over what the user just typed; it is reset on both the normal
  // and the exception path.
  Modifying_ = true;
  try {
    const bool editing = Edit();
    Modifying_ = false;
    return editing;
  } catch (...) {
    Modifying_ = false;
    throw;
  }
}

void TFieldDataLink::ActiveChanged() {
  if (OnActiveChange) OnActiveChange();
  // Activation also reloads the data, so the control shows the field's value, or empty when the
  // link goes inactive.
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::RecordChanged(TField* field) {
  // A notification naming another field is ignored; a null field means the whole record changed
  // and always reloads.
  if (Modifying_ || (field != nullptr && field != Field())) return;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::UpdateData() {
  if (OnUpdateData) OnUpdateData();
}

// ---------------------------------------------------------------- TwwDBNavigator

class TwwDBNavigator::TNavLink : public TDataLink {
public:
  explicit TNavLink(TwwDBNavigator& owner) : Owner_(owner) {}

protected:
  // Every change of activation, data or edit state re-derives which buttons are enabled.
  void ActiveChanged() override { Owner_.UpdateButtons(); }
  void DataSetChanged() override { Owner_.UpdateButtons(); }
  void EditingChanged() override { Owner_.UpdateButtons(); }

private:
  TwwDBNavigator& Owner_;
};

// Link_ exists before the buttons; the closing UpdateButtons sets their first enabled states.
TwwDBNavigator::TwwDBNavigator(QWidget* parent) : QWidget(parent), Link_(std::make_unique<TNavLink>(*this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // Glyphs are painted once with the palette's button text colour at construction; later palette
  // changes do not repaint them.
  const QColor ink = palette().color(QPalette::ButtonText);
  for (int i = 0; i < NavigateBtnCount; ++i) {
    const auto which = static_cast<TNavigateBtn>(i);
    auto* b = new QToolButton(this);
    b->setObjectName(ButtonName(which));
    b->setToolTip(Hint(which));
    b->setIcon(QIcon(NavigatorGlyph(which, ink)));
    b->setIconSize(QSize(GlyphSize, GlyphSize));
    b->setFixedSize(25, 25);
    b->setAutoRaise(false);
    b->setFocusPolicy(Qt::NoFocus);
    // The click runs BtnClick inside CallHandler and then emits Click once CallHandler returns, so
    // listeners see the data set after the move.
    connect(b, &QToolButton::clicked, this, [this, which] {
      CallHandler([this, which] { BtnClick(which); });
      emit Click(which);
    });
    row->addWidget(b);
    // Buttons_ is indexed by the enum's value, in the same order as the enabled table in
    // UpdateButtons.
    Buttons_[i] = b;
  }
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  UpdateButtons();
}

TwwDBNavigator::~TwwDBNavigator() = default;

QString TwwDBNavigator::Hint(TNavigateBtn button) {
  static const char* const Hints[NavigateBtnCount] = {
      "Move to first record", "Move backward 10 records", "Move to prior record", "Move to next record",
      "Move forward 10 records", "Move to last record", "Insert new record", "Delete current record",
      "Edit current record", "Post changes of current record", "Cancel changes made to current record",
      "Refresh the contents of the dataset", "Bookmark current record", "Go back to saved bookmark"};
  // Indexed by the enum's value, in TNavigateBtn order.
  return QString::fromLatin1(Hints[static_cast<int>(button)]);
}

TDataSource* TwwDBNavigator::DataSource() const { return Link_->DataSource(); }

void TwwDBNavigator::SetDataSource(TDataSource* value) {
  Link_->SetDataSource(value);
  // A bookmark of the previous data set has no meaning for the new one; clearing it disables the
  // restore button.
  Bookmark_.clear();
  UpdateButtons();
}

void TwwDBNavigator::BtnClick(TNavigateBtn button) {
  TDataSet* ds = Link_->DataSet();
  // An unbound or inactive bar does nothing here; the constructor's handler still emits Click.
  if (ds == nullptr || !Link_->Active()) return;
  switch (button) {
    case TNavigateBtn::nbFirst: ds->First(); break;
    case TNavigateBtn::nbPriorPage: ds->MoveBy(-PageSize); break;
    case TNavigateBtn::nbPrior: ds->Prior(); break;
    case TNavigateBtn::nbNext: ds->Next(); break;
    case TNavigateBtn::nbNextPage: ds->MoveBy(PageSize); break;
    case TNavigateBtn::nbLast: ds->Last(); break;
    case TNavigateBtn::nbInsert: ds->Insert(); break;
    case TNavigateBtn::nbDelete: ds->Delete(); break;
    case TNavigateBtn::nbEdit: ds->Edit(); break;
    case TNavigateBtn::nbPost: ds->Post(); break;
    case TNavigateBtn::nbCancel: ds->Cancel(); break;
    case TNavigateBtn::nbRefresh: ds->Refresh(); break;
    // The bookmark is kept by the navigator, so restoring returns to the record saved through this
    // bar only.
    case TNavigateBtn::nbSaveBookmark: Bookmark_ = ds->GetBookmark(); break;
    case TNavigateBtn::nbRestoreBookmark: ds->GotoBookmark(Bookmark_); break;
  }
  // Enabled states are derived again after each action, since Insert, Edit, Post and Cancel change
  // the edit state.
  UpdateButtons();
}

void TwwDBNavigator::UpdateButtons() {
  if (Link_->DataSource() == nullptr) {
    // An unbound bar only reports its clicks.
    for (QToolButton* b : Buttons_) b->setEnabled(true);
    return;
  }
  TDataSet* ds = Link_->DataSet();
  const bool active = ds != nullptr && Link_->Active();
  const bool editing = active && Link_->Editing();
  const bool canModify = active && !Link_->ReadOnly() && ds->CanModify();
  // Moving up is offered unless the data set is at Bof, moving down unless it is at Eof.
  const bool up = active && !ds->Bof();
  const bool down = active && !ds->Eof();
  const bool browse = active && !editing;
  const bool hasRecord = active && !ds->IsEmpty();
  // One entry per button in TNavigateBtn order: the three up moves, the three down moves, then the
  // edit buttons. Browsing a modifiable non-empty data set at its first record: first, prior page
  // and prior are off; insert, delete, edit, refresh and bookmark are on; post and cancel are off;
  // restore is on only once a bookmark was saved.
  const std::array<bool, NavigateBtnCount> enabled = {
      up, up, up, down, down, down,
      canModify && !editing,                         // insert
      canModify && hasRecord,                        // delete
      canModify && !editing && hasRecord,            // edit
      canModify && editing,                          // post
      canModify && editing,                          // cancel
      browse,                                        // refresh
      browse && hasRecord,                           // bookmark
      browse && !Bookmark_.empty(),                  // back to bookmark
  };
  // The size_t cast is only for indexing std::array.
  for (int i = 0; i < NavigateBtnCount; ++i) Buttons_[i]->setEnabled(enabled[static_cast<size_t>(i)]);
}

// ---------------------------------------------------------------- TwwGridModel

class TwwGridModel::TGridLink : public TDataLink {
public:
  explicit TGridLink(TwwGridModel& owner) : Owner_(owner) {}

protected:
  // Activation, data set and layout changes rebuild every row; scrolls move only the current row,
  // record changes re-read it, and UpdateData asks the grid to commit its open cell.
  void ActiveChanged() override { Owner_.DataChanged(); }
  void DataSetChanged() override { Owner_.DataChanged(); }
  void DataSetScrolled(int32_t) override { Owner_.Scrolled(); }
  void EditingChanged() override { Owner_.EditingChanged(); }
  void LayoutChanged() override { Owner_.DataChanged(); }
  void RecordChanged(TField*) override { Owner_.RecordChanged(); }
  void UpdateData() override {
    if (Owner_.OnUpdateData) Owner_.OnUpdateData();
  }

private:
  TwwGridModel& Owner_;
};

TwwGridModel::TwwGridModel(QObject* parent) : QAbstractTableModel(parent), Link_(std::make_unique<TGridLink>(*this)) {}

TwwGridModel::~TwwGridModel() = default;

void TwwGridModel::AddColumn(const TwwGridColumn& column) {
  const int at = static_cast<int>(Columns_.size());
  beginInsertColumns(QModelIndex(), at, at);
  Columns_.push_back(column);
  // Each cached row holds one text per column, so every cached row is stale once a column is
  // added.
  Cache_.clear();
  endInsertColumns();
}

TDataSource* TwwGridModel::DataSource() const { return Link_->DataSource(); }

void TwwGridModel::SetDataSource(TDataSource* value) {
  Link_->SetDataSource(value);
  Reload();
}

// Every read of the model goes through here, so an inactive link reads as no data set at all.
TDataSet* TwwGridModel::DataSet() const { return Link_->Active() ? Link_->DataSet() : nullptr; }

int TwwGridModel::ReadCurrentRow() const {
  TDataSet* ds = DataSet();
  // No data set or no records: no current row (-1).
  if (ds == nullptr || ds->IsEmpty()) return -1;
  if (ds->State() == TDataSetState::dsInsert) {
    // An appended record (the data set stands at its end) takes the last row; an inserted one
    // the row of the record it was inserted at, which moves down one.
    if (ds->Eof()) return RowCount_ - 1;
    // A CurrentRow_ out of range falls back to the first row.
    return CurrentRow_ >= 0 && CurrentRow_ < RowCount_ ? CurrentRow_ : 0;
  }
  // RecNo is 1-based, so record 5 is row 4; a RecNo of 0 or less (position unknown) maps to row 0.
  const int32_t recNo = ds->RecNo();
  return recNo > 0 ? recNo - 1 : 0;
}

void TwwGridModel::Reload() {
  // While Fetch moves the data set itself, the notifications it causes must not reset the model.
  if (Internal_) return;
  const int previous = CurrentRow_;
  beginResetModel();
  Cache_.clear();
  CacheStart_ = 0;
  TDataSet* ds = DataSet();
  RowCount_ = 0;
  if (ds != nullptr && !ds->IsEmpty()) {
    // A negative RecordCount means the count is unknown; the grid then counts at most FetchSize_
    // records from the current one and uses the number ReadRecords returns.
    const int32_t count = ds->RecordCount();
    // Without a record count the grid shows the current record and a screen after it.
    RowCount_ = count >= 0 ? count : ds->ReadRecords(0, FetchSize_, [](int32_t) {});
    // One extra row is added for the record being inserted.
    if (ds->State() == TDataSetState::dsInsert) ++RowCount_;
  }
  // Remembered so EditingChanged can tell when an insert begins or ends.
  Inserting_ = ds != nullptr && ds->State() == TDataSetState::dsInsert;
  CurrentRow_ = ReadCurrentRow();
  endResetModel();
  // Emitted after the reset so the grid can reselect the current row; previous may equal the new
  // row.
  emit CurrentRowChanged(previous, CurrentRow_);
}

void TwwGridModel::DataChanged() { Reload(); }

void TwwGridModel::EditingChanged() {
  TDataSet* ds = DataSet();
  // Beginning or ending an insert changes the row count and needs a full reload; a plain edit,
  // post or cancel only re-reads the current row.
  const bool inserting = ds != nullptr && ds->State() == TDataSetState::dsInsert;
  // Entering or leaving an edit keeps the rows: an open cell editor stays open.
  if (inserting != Inserting_) Reload();
  else RecordChanged();
}

void TwwGridModel::Scrolled() {
  // Moves made by Fetch are temporary and return to the same record, so they are ignored.
  if (Internal_) return;
  const int previous = CurrentRow_;
  CurrentRow_ = ReadCurrentRow();
  // Both the old and the new row are repainted, as the current-row colour moves between them;
  // previous may be -1 or beyond a shrunken row count.
  if (previous >= 0 && previous < RowCount_)
    emit dataChanged(index(previous, 0), index(previous, columnCount() - 1));
  if (CurrentRow_ >= 0)
    emit dataChanged(index(CurrentRow_, 0), index(CurrentRow_, columnCount() - 1));
  emit CurrentRowChanged(previous, CurrentRow_);
}

void TwwGridModel::RecordChanged() {
  if (Internal_ || CurrentRow_ < 0) return;
  // The current record's texts are read again.
  const int at = CurrentRow_ - CacheStart_;
  // Only the current row's cache entry is emptied; data() sees the empty entry and fetches again
  // on the next paint.
  if (at >= 0 && at < static_cast<int>(Cache_.size())) Cache_[static_cast<size_t>(at)].clear();
  emit dataChanged(index(CurrentRow_, 0), index(CurrentRow_, columnCount() - 1));
}

void TwwGridModel::SetCurrentRow(int row) {
  TDataSet* ds = DataSet();
  if (ds == nullptr || row < 0 || row >= RowCount_ || row == CurrentRow_) return;
  // A far jump with a known RecNo goes straight there with SetRecNo; otherwise the data set steps
  // relatively. From row 3 to row 500 with a FetchSize_ below 497, SetRecNo(501) is called.
  // CurrentRow_ itself changes only when the move comes back through Scrolled.
  if (ds->RecNo() > 0 && std::abs(row - CurrentRow_) > FetchSize_) ds->SetRecNo(row + 1);
  else ds->MoveBy(row - CurrentRow_);
}

void TwwGridModel::Fetch(int row) const {
  TDataSet* ds = DataSet();
  // The cache is emptied first, so a failed read leaves no stale rows behind.
  Cache_.clear();
  if (ds == nullptr || CurrentRow_ < 0) return;
  // The window starts a quarter of FetchSize_ before row and never runs past the last row or below
  // 0. With FetchSize_ 40 and 1000 rows, row 500 fetches rows 490-529 and row 990 fetches rows
  // 960-999; with fewer rows than FetchSize_ the start is 0.
  const int start = std::max(0, std::min(row - FetchSize_ / 4, RowCount_ - FetchSize_));
  const int count = std::min(FetchSize_, RowCount_ - start);
  std::vector<TField*> fields;
  // Fields are looked up once per fetch; a column without a matching field shows empty text.
  for (const TwwGridColumn& c : Columns_) fields.push_back(ds->FindField(QStringToField(c.FieldName)));
  CacheStart_ = start;
  Cache_.assign(static_cast<size_t>(count), {});
  // fill(base) builds the ReadRecords callback: distance counts from the record the read is
  // relative to, which sits at row base, so its row is base + distance, stored at that row minus
  // start. Rows outside the window are dropped.
  const auto fill = [&](int base) {
    return [&, base](int32_t distance) {
      const int at = base + distance - start;
      if (at < 0 || at >= count) return;
      std::vector<QString>& texts = Cache_[static_cast<size_t>(at)];
      texts.clear();
      for (TField* f : fields) texts.push_back(f == nullptr ? QString() : FieldToQString(CellText(*f)));
    };
  };
  const bool browsing = ds->State() == TDataSetState::dsBrowse;
  // Far means more than two windows away from the current row.
  const bool far = std::abs(start - CurrentRow_) > 2 * FetchSize_;
  // Near rows, a data set that is not browsing (an edit must not be moved off) or an unknown RecNo
  // are read relative to the current record without moving it.
  if (!far || !browsing || ds->RecNo() <= 0) {
    ds->ReadRecords(start - CurrentRow_, count, fill(CurrentRow_));
    return;
  }
  // Far from the current record: stand on the first row wanted, read, and come back.
  Internal_ = true;
  ds->DisableControls();
  try {
    const TBookmark back = ds->GetBookmark();
    ds->SetRecNo(start + 1);
    // SetRecNo may land somewhere other than start, so the offset is computed from the row
    // actually reached.
    const int32_t at = ds->RecNo() - 1;
    ds->ReadRecords(start - at, count, fill(at));
    // Returning to the bookmark restores the current record; both paths re-enable controls and
    // clear Internal_, and the exception path rethrows.
    ds->GotoBookmark(back);
  } catch (...) {
    ds->EnableControls();
    Internal_ = false;
    throw;
  }
  ds->EnableControls();
  Internal_ = false;
}

int TwwGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RowCount_; }

int TwwGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(Columns_.size());
}

QVariant TwwGridModel::data(const QModelIndex& index, int role) const {
  // Indexes beyond the rows or columns give no data.
  if (!index.isValid() || index.row() >= RowCount_ || index.column() >= columnCount()) return {};
  const int row = index.row();
  const TwwGridColumn& column = Columns_[static_cast<size_t>(index.column())];
  if (role == Qt::BackgroundRole || role == Qt::ToolTipRole) {
    // The column's Marked predicate judges the cell's display text, read through this same method.
    const bool marked = column.Marked && column.Marked(data(index, Qt::DisplayRole).toString());
    if (role == Qt::ToolTipRole) return marked ? QVariant(column.MarkHint) : QVariant();
    // A marked cell keeps its mark colour even on the current row.
    if (marked) return MarkColor();
    if (row == CurrentRow_ && CurrentRowColor.isValid()) return CurrentRowColor;
    return {};
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  int at = row - CacheStart_;
  // A miss or an emptied entry fetches the whole window around row; a read failure derived from
  // std::exception leaves an empty cache and an empty cell.
  if (at < 0 || at >= static_cast<int>(Cache_.size()) || Cache_[static_cast<size_t>(at)].empty()) {
    try {
      Fetch(row);
    } catch (const std::exception&) {
      Cache_.clear();
      return {};
    }
    at = row - CacheStart_;
    if (at < 0 || at >= static_cast<int>(Cache_.size())) return {};
  }
  const std::vector<QString>& texts = Cache_[static_cast<size_t>(at)];
  // A row the read did not deliver keeps an empty entry and shows empty text.
  if (texts.empty()) return QString();
  return texts[static_cast<size_t>(index.column())];
}

QVariant TwwGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
    return Columns_[static_cast<size_t>(section)].Title;
  // Vertical header sections show no text.
  if (orientation == Qt::Vertical && role == Qt::DisplayRole) return QString();
  return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TwwGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // A cell is editable only when the grid is not ReadOnly, the data set can be modified and the
  // column's field exists and is not read-only.
  if (!index.isValid() || ReadOnly) return f;
  TDataSet* ds = DataSet();
  if (ds == nullptr || !ds->CanModify()) return f;
  TField* field = ds->FindField(QStringToField(Columns_[static_cast<size_t>(index.column())].FieldName));
  if (field != nullptr && !field->ReadOnly()) f |= Qt::ItemIsEditable;
  return f;
}

bool TwwGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || ReadOnly) return false;
  TDataSet* ds = DataSet();
  if (ds == nullptr) return false;
  // Moves the data set to the edited row before editing, then writes only if the link enters edit
  // mode. An invalid QDate, sent by the delegate for an emptied picker, clears the field; other
  // dates go through SetFieldDate, everything else as text. The result is what CallHandler
  // reports.
  const bool ok = CallHandler([&] {
    if (index.row() != CurrentRow_) SetCurrentRow(index.row());
    TField& field = ds->FieldByName(QStringToField(Columns_[static_cast<size_t>(index.column())].FieldName));
    if (!Link_->Edit()) return;
    if (value.typeId() == QMetaType::QDate && !value.toDate().isValid()) field.Clear();
    else if (value.typeId() == QMetaType::QDate) SetFieldDate(field, value.toDate());
    else field.SetAsString(QStringToField(value.toString()));
  });
  return ok;
}

// ---------------------------------------------------------------- TwwDBGrid

namespace {

// The date a cell's text shows; false when it shows none.
bool CellDate(const QString& text, QDate& date) {
  TDateTime value = 0;
  // Blank text or text that does not parse as a short date means no date.
  if (text.trimmed().isEmpty() || !TryStrToDate(QStringToField(text), value, FormatSettings())) return false;
  int y = 0, m = 0, d = 0;
  DecodeDate(value, y, m, d);
  date = QDate(y, m, d);
  return date.isValid();
}

}  // namespace

// The cell editors of a grid, chosen by the column's editor kind; it knows the editor open.
class TwwDBGrid::TGridDelegate : public QStyledItemDelegate {
public:
  // Parented to the grid, so the delegate goes with it.
  explicit TGridDelegate(TwwDBGrid& grid) : QStyledItemDelegate(&grid), Grid_(grid) {}

  // The cell editor open now (nullptr when none).
  QWidget* OpenEditor() const { return Open_.data(); }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Open_ is a QPointer, so it becomes null by itself if the view deletes the editor.
    Open_ = MakeEditor(parent, option, index);
    return Open_.data();
  }

  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    // Clears only when the editor going away is the one being tracked.
    if (editor == Open_.data()) Open_.clear();
    QStyledItemDelegate::destroyEditor(editor, index);
  }

  QWidget* MakeEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const TwwGridColumn* c = Grid_.horizontalHeaderItem(index.column());
    if (c == nullptr) return QStyledItemDelegate::createEditor(parent, option, index);
    // EditorEnter is announced before the editor is built; createEditor is const, hence the
    // const_cast to emit.
    emit const_cast<TwwDBGrid&>(Grid_).EditorEnter(c->FieldName);
    switch (c->Editor) {
      case TGridEditorKind::geDate: return new TDateTimePicker(parent);
      case TGridEditorKind::geDropDown: {
        auto* e = new QComboBox(parent);
        e->setEditable(true);
        e->setInsertPolicy(QComboBox::NoInsert);
        // Lookup columns with a row provider get the multi-column list; otherwise ItemsProvider,
        // called each time the editor opens, wins over the static Items.
        if (!c->LookupColumns.empty() && c->RowsProvider) FillLookupList(*e, c->LookupColumns, c->RowsProvider());
        else e->addItems(c->ItemsProvider ? c->ItemsProvider() : c->Items);
        return e;
      }
      case TGridEditorKind::geText: break;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    const QString text = index.data(Qt::EditRole).toString();
    if (auto* d = qobject_cast<TDateTimePicker*>(editor)) {
      // A cell without a date opens blank: only a date the user picks or types is written.
      QDate date;
      d->setDate(CellDate(text, date) ? date : TDateTimePicker::EmptyDate());
    } else if (auto* c = qobject_cast<QComboBox*>(editor)) {
      c->setCurrentText(text);
    } else {
      QStyledItemDelegate::setEditorData(editor, index);
    }
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* d = qobject_cast<TDateTimePicker*>(editor)) {
      // When the picker reports false from CommitTyped, the cell is left unchanged.
      if (!d->CommitTyped()) return;
      // An unchanged date leaves the record alone; the empty date clears the field.
      QDate before;
      const bool dated = CellDate(index.data(Qt::EditRole).toString(), before);
      // Nothing is written when an empty picker meets a cell without a date, or when the picked
      // date equals the cell's date.
      if (d->IsEmpty() ? !dated : (dated && before == d->date())) return;
      model->setData(index, d->IsEmpty() ? QVariant(QDate()) : QVariant(d->date()), Qt::EditRole);
    } else if (auto* c = qobject_cast<QComboBox*>(editor)) model->setData(index, c->currentText(), Qt::EditRole);
    else QStyledItemDelegate::setModelData(editor, model, index);
  }

private:
  TwwDBGrid& Grid_;
  mutable QPointer<QWidget> Open_;  // the open editor; owned by the view
};

// The model is parented to the grid and lives as long as it does.
TwwDBGrid::TwwDBGrid(QWidget* parent) : QTableView(parent), Model_(new TwwGridModel(this)) {
  setModel(Model_);
  Delegate_ = new TGridDelegate(*this);
  setItemDelegate(Delegate_);
  // Posting the record (the navigator's Post, a move) first takes what an open cell holds.
  Model_->OnUpdateData = [this] { CommitOpenEditor(); };
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAlternatingRowColors(true);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Row height is the font height plus 6 pixels.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->setFixedWidth(14);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    // Title clicks are reported only while title buttons are on.
    if (TitleButtons_) emit TitleButtonClick(ColumnFieldName(column));
  });
  // When the data set moves, the view's selection follows it.
  connect(Model_, &TwwGridModel::CurrentRowChanged, this, [this](int, int current) { FollowDataSet(current); });
  // A reset of the rows moves the view's current row by itself: the data set must not follow it.
  connect(Model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { Following_ = true; });
  connect(Model_, &QAbstractItemModel::modelReset, this, [this] {
    // After the reset the view is put back on the model's current row.
    Following_ = false;
    FollowDataSet(Model_->CurrentRow());
  });
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) {
            // Following_ stops a selection change made by FollowDataSet or a reset from moving the
            // data set again.
            if (Following_ || !current.isValid()) return;
            CallHandler([this, &current] { Model_->SetCurrentRow(current.row()); });
          });
}

TwwDBGrid::~TwwDBGrid() {
  // The model's link leaves its data source before the view goes.
  Model_->OnUpdateData = nullptr;
  Model_->SetDataSource(nullptr);
}

void TwwDBGrid::CommitOpenEditor() {
  QWidget* editor = Delegate_ != nullptr ? Delegate_->OpenEditor() : nullptr;
  // commitData hands the editor's value to the delegate's setModelData, only while the view is
  // actually editing.
  if (editor != nullptr && state() == QAbstractItemView::EditingState) commitData(editor);
}

void TwwDBGrid::FollowDataSet(int current) {
  if (current < 0 || current >= Model_->rowCount()) return;
  Following_ = true;
  // The view keeps its current column, or column 0 when it has none.
  const QModelIndex at = Model_->index(current, std::max(0, currentIndex().column()));
  selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(at);
  Following_ = false;
}

void TwwDBGrid::AddColumn(const QString& fieldName, const QString& displayLabel, int displayWidth) {
  TwwGridColumn c;
  c.FieldName = fieldName;
  c.Title = displayLabel;
  c.DisplayWidth = displayWidth;
  Model_->AddColumn(c);
  // The new column's width comes from its display width in characters.
  setColumnWidth(Model_->columnCount() - 1, DisplayWidthToPixels(fontMetrics(), displayWidth));
}

QString TwwDBGrid::ColumnFieldName(int column) const {
  const TwwGridColumn* c = horizontalHeaderItem(column);
  return c == nullptr ? QString() : c->FieldName;
}

int TwwDBGrid::columnCount() const { return Model_->columnCount(); }

const TwwGridColumn* TwwDBGrid::horizontalHeaderItem(int column) const {
  if (column < 0 || column >= Model_->columnCount()) return nullptr;
  // Points into the model's column vector; a later AddColumn can reallocate it, so the pointer
  // must not be kept.
  return &Model_->Columns()[static_cast<size_t>(column)];
}

void TwwDBGrid::SetColumnEditor(const QString& fieldName, TGridEditorKind kind, const QStringList& items,
                                std::function<QStringList()> provider) {
  for (TwwGridColumn& c : Model_->Columns()) {
    // Names match ignoring case; only the first matching column changes.
    if (c.FieldName.compare(fieldName, Qt::CaseInsensitive) != 0) continue;
    c.Editor = kind;
    c.Items = items;
    // A provider set here takes precedence over items when the editor opens.
    c.ItemsProvider = std::move(provider);
    return;
  }
}

void TwwDBGrid::SetColumnLookup(const QString& fieldName, std::vector<TLookupColumn> columns,
                                std::function<std::vector<QStringList>()> provider) {
  for (TwwGridColumn& c : Model_->Columns()) {
    if (c.FieldName.compare(fieldName, Qt::CaseInsensitive) != 0) continue;
    c.Editor = TGridEditorKind::geDropDown;
    c.LookupColumns = std::move(columns);
    c.RowsProvider = std::move(provider);
    return;
  }
}

void TwwDBGrid::SetColumnMark(const QString& fieldName, std::function<bool(const QString& text)> marked,
                              const QString& hint) {
  for (TwwGridColumn& c : Model_->Columns()) {
    // Unlike the editor settings, every matching column takes the mark.
    if (c.FieldName.compare(fieldName, Qt::CaseInsensitive) != 0) continue;
    c.Marked = std::move(marked);
    c.MarkHint = hint;
  }
}

void TwwDBGrid::SetColumnItems(const QString& fieldName, const QStringList& items) {
  for (TwwGridColumn& c : Model_->Columns())
    if (c.FieldName.compare(fieldName, Qt::CaseInsensitive) == 0) c.Items = items;
}

void TwwDBGrid::SetTitleButtons(bool value) {
  TitleButtons_ = value;
  // Header sections are clickable only while title buttons are on.
  horizontalHeader()->setSectionsClickable(value);
}

QColor TwwDBGrid::AlternatingRowColor() const { return palette().color(QPalette::AlternateBase); }

void TwwDBGrid::SetAlternatingRowColor(const QColor& value) {
  QPalette pal = palette();
  pal.setColor(QPalette::AlternateBase, value);
  setPalette(pal);
}

QColor TwwDBGrid::CurrentRowColor() const { return palette().color(QPalette::Active, QPalette::Highlight); }

void TwwDBGrid::SetCurrentRowColor(const QColor& value) {
  QPalette pal = palette();
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(group, QPalette::Highlight, value);
    // Selected text keeps the normal text colour, so it stays readable on the chosen colour; the
    // model keeps the colour for its current-row background too.
    pal.setColor(group, QPalette::HighlightedText, pal.color(group, QPalette::Text));
  }
  setPalette(pal);
  Model_->CurrentRowColor = value;
}

// ---------------------------------------------------------------- TwwKeyCombo

TwwKeyCombo::TwwKeyCombo(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  connect(this, &QComboBox::activated, this, [this](int at) {
    // activated fires only on a user's choice; the name goes to the host as Windows-1252 text.
    if (!Host_.SetIndexName || at < 0) return;
    const std::string name = QStringToField(itemText(at));
    CallHandler([this, &name] { Host_.SetIndexName(name); });
  });
}

void TwwKeyCombo::SetIndexHost(TIndexHost value) {
  Host_ = std::move(value);
  RefreshList();
}

void TwwKeyCombo::RefreshList() {
  QStringList names;
  if (Host_.IndexNames)
    for (const std::string& n : Host_.IndexNames()) if (!n.empty()) names << FieldToQString(n);
  // Case-insensitive order, with ties broken case-sensitively so the order is fixed: "ABC" comes
  // before "abc".
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
  // No change signals reach listeners while the list is refilled.
  const QSignalBlocker quiet(this);
  clear();
  addItems(names);
  const QString current = Host_.IndexName ? FieldToQString(Host_.IndexName()) : QString();
  // MatchFixedString compares ignoring case; no current index name selects nothing (-1).
  setCurrentIndex(current.isEmpty() ? -1 : findText(current, Qt::MatchFixedString));
}

// ---------------------------------------------------------------- TwwIncrementalSearch

TwwIncrementalSearch::TwwIncrementalSearch(QWidget* parent)
    : QLineEdit(parent), Link_(std::make_unique<TDataLink>()) {
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
    // textEdited fires for typing only, not for the setText in Search.
    CallHandler([this, &text] { Search(text); });
  });
}

TwwIncrementalSearch::~TwwIncrementalSearch() = default;

void TwwIncrementalSearch::SetDataSource(TDataSource* value) { Link_->SetDataSource(value); }

TField* TwwIncrementalSearch::SearchField() const {
  TDataSet* ds = Link_->Active() ? Link_->DataSet() : nullptr;
  if (ds == nullptr || ds->FieldCount() == 0) return nullptr;
  if (Host_.IndexFieldNames) {
    const std::string fields = Host_.IndexFieldNames();
    // Only the first of the semicolon-separated index fields is searched: "NAME;CITY" searches
    // NAME. Without index fields, or when that field is missing, the first field is used.
    const std::string first = fields.substr(0, fields.find(';'));
    if (!first.empty())
      if (TField* f = ds->FindField(first)) return f;
  }
  return &ds->Fields()[0];
}

bool TwwIncrementalSearch::Search(const QString& typed) {
  TDataSet* ds = Link_->Active() ? Link_->DataSet() : nullptr;
  TField* field = SearchField();
  if (ds == nullptr || field == nullptr) return false;
  if (typed.isEmpty()) {
    // Clearing the text returns to the first record; the result tells whether there is one.
    ds->First();
    return !ds->IsEmpty();
  }
  const std::vector<Variant> values = {Variant::FromString(QStringToField(typed))};
  // Partial, case-insensitive locate; when nothing matches, the typed text stays and false is
  // returned.
  if (!ds->Locate(field->FieldName(), values, TLocateOptions{TLocateOption::loPartialKey, TLocateOption::loCaseInsensitive}))
    return false;
  const QString shown = FieldToQString(field->AsString());
  const QSignalBlocker quiet(this);
  setText(shown);
  // The found value replaces the text with its untyped rest selected, so the next keystroke
  // overwrites it: typing "Sm" that finds "Smith" selects "ith".
  setSelection(static_cast<int>(typed.size()), static_cast<int>(shown.size() - typed.size()));
  return true;
}

// ---------------------------------------------------------------- bound editors

TwwDBEdit::TwwDBEdit(QWidget* parent) : QLineEdit(parent), Link_(std::make_unique<TFieldDataLink>()) {
  Link_->OnDataChange = [this] {
    // Loading_ marks the load while the field's text is placed.
    Loading_ = true;
    TField* f = Link_->Field();
    setText(f == nullptr ? QString() : FieldToQString(f->Text()));
    // Loaded text is not the user's change, so OnUpdateData will not write it back.
    setModified(false);
    Loading_ = false;
  };
  Link_->OnUpdateData = [this] {
    // Only a text the user changed is written to the field.
    if (!isModified()) return;
    if (TField* f = Link_->Field()) f->SetAsString(QStringToField(text()));
    setModified(false);
  };
  connect(this, &QLineEdit::textEdited, this, [this] {
    // The first keystroke puts the data set into edit mode.
    if (!Loading_) CallHandler([this] { Link_->EditFromControl(); });
  });
  connect(this, &QLineEdit::editingFinished, this, [this] {
    CallHandler([this] {
      // On Enter or focus loss the link is asked to update the record, but only while it is
      // editing.
      if (Link_->Editing()) Link_->UpdateRecord();
    });
  });
}

TwwDBEdit::~TwwDBEdit() = default;

TwwDBComboBox::TwwDBComboBox(QWidget* parent) : QComboBox(parent), Link_(std::make_unique<TFieldDataLink>()) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  Link_->OnDataChange = [this] { Load(); };
  Link_->OnUpdateData = [this] {
    // The field is written only when the text differs from what it already shows.
    if (TField* f = Link_->Field())
      if (FieldToQString(f->Text()) != currentText()) f->SetAsString(QStringToField(currentText()));
  };
  connect(this, &QComboBox::currentTextChanged, this, [this] {
    if (Loading_) return;
    CallHandler([this] {
      TField* f = Link_->Field();
      // Any text change by the user, typed or chosen, is written at once when it differs and the
      // data set accepts an edit.
      if (f != nullptr && FieldToQString(f->Text()) != currentText() && EditableField(*Link_) != nullptr)
        Link_->UpdateRecord();
    });
  });
}

TwwDBComboBox::~TwwDBComboBox() = default;

void TwwDBComboBox::Load() {
  Loading_ = true;
  TField* f = Link_->Field();
  // Loading_ keeps the resulting currentTextChanged from writing the loaded text back.
  setCurrentText(f == nullptr ? QString() : FieldToQString(f->Text()));
  Loading_ = false;
}

void TwwDBComboBox::SetItems(const QStringList& items) {
  Loading_ = true;
  // clear() empties the edit text, so it is saved and put back around the refill.
  const QString text = currentText();
  clear();
  addItems(items);
  setCurrentText(text);
  Loading_ = false;
}

void TwwDBComboBox::SetLookupRows(const std::vector<TLookupColumn>& columns, const std::vector<QStringList>& rows) {
  Loading_ = true;
  FillLookupList(*this, columns, rows);
  Loading_ = false;
}

namespace {

// The table view a lookup list shows in its pop-up: titles on, row numbers off, whole rows chosen.
QTableView& LookupView(QComboBox& combo) {
  // The table view is made once and reused on later fills.
  if (auto* view = qobject_cast<QTableView*>(combo.view())) return *view;
  auto* view = new QTableView(&combo);
  view->setObjectName(QString::fromLatin1(LookupListCaption));
  view->setWindowTitle(QString::fromLatin1(LookupListCaption));
  view->verticalHeader()->hide();
  view->verticalHeader()->setDefaultSectionSize(combo.fontMetrics().height() + 4);
  view->horizontalHeader()->setStretchLastSection(false);
  // Titles at the left of their columns: a wide last column's title stays in sight.
  view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  combo.setView(view);  // the combo owns the view from here
  return *view;
}

}  // namespace

void FillLookupList(QComboBox& combo, const std::vector<TLookupColumn>& columns, const std::vector<QStringList>& rows) {
  const QString text = combo.currentText();
  QTableView& view = LookupView(combo);
  auto* model = qobject_cast<QStandardItemModel*>(combo.model());
  // Only a standard item model parented to this combo is reused; any other model is replaced.
  if (model == nullptr || model->parent() != &combo) {
    model = new QStandardItemModel(&combo);
    combo.setModel(model);  // replaces (and frees) the combo's own model
  }
  // clear() also drops the header labels, so the column count and titles are set again.
  model->clear();
  model->setColumnCount(static_cast<int>(columns.size()));
  QStringList titles;
  for (const TLookupColumn& c : columns) titles << c.Title;
  model->setHorizontalHeaderLabels(titles);
  for (const QStringList& row : rows) {
    QList<QStandardItem*> cells;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
      // Rows shorter than the column list get empty cells; extra values are dropped.
      auto* cell = new QStandardItem(i < row.size() ? row[i] : QString());
      cell->setEditable(false);
      cells << cell;  // the model owns its items
    }
    model->appendRow(cells);
  }
  // Column 0 is the text the combo shows and gives when a row is chosen.
  combo.setModelColumn(0);
  int width = 0;
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    const int w = DisplayWidthToPixels(combo.fontMetrics(), columns[static_cast<size_t>(i)].DisplayWidth);
    view.setColumnWidth(i, w);
    width += w;
  }
  // The pop-up shows the first columns whole (as far as a screen-wide list allows) and scrolls the rest.
  view.setMinimumWidth(std::min(width, 760) + view.verticalScrollBar()->sizeHint().width() + 2);
  const int rowHeight = view.verticalHeader()->defaultSectionSize();
  const int headerHeight = view.horizontalHeader()->sizeHint().height();
  // Visible rows are what fits below the header within LookupListMaxHeight, less 4 pixels, and
  // never fewer than 1: 300 pixels with a 24-pixel header and 20-pixel rows allow 13.
  combo.setMaxVisibleItems(std::max(1, (LookupListMaxHeight - headerHeight - 4) / std::max(1, rowHeight)));
  view.setMaximumHeight(LookupListMaxHeight);
  // Replacing the model can reset the edit text, so the saved text is restored.
  combo.setCurrentText(text);
}

void TwwDBComboBox::focusInEvent(QFocusEvent* event) {
  emit EnterField();
  // EnterField is emitted first, then items are taken again from the provider on each focus entry.
  if (ItemsProvider) SetItems(ItemsProvider());
  QComboBox::focusInEvent(event);
}

TwwDBSpinEdit::TwwDBSpinEdit(QWidget* parent) : QSpinBox(parent), Link_(std::make_unique<TFieldDataLink>()) {
  setSingleStep(1);
  // The whole int range except its lowest value.
  setRange(-2147483647, 2147483647);
  Link_->OnDataChange = [this] {
    Loading_ = true;
    TField* f = Link_->Field();
    bool ok = false;
    const QString text = f == nullptr ? QString() : FieldToQString(f->Text());
    // The field's text, trimmed, must parse as an int; otherwise the box shows 0.
    const int v = f == nullptr ? 0 : text.trimmed().toInt(&ok);
    setValue(ok ? v : 0);
    // Marked when a field is bound but its text did not parse, so the 0 shown is not taken for the
    // value.
    ShowMark(f != nullptr && !ok, text);
    Loading_ = false;
  };
  connect(this, &QSpinBox::valueChanged, this, [this](int v) {
    if (Loading_) return;
    CallHandler([this, v] {
      // The value is written as decimal text, only once EditableField has put the data set into
      // edit mode.
      if (TField* f = EditableField(*Link_)) f->SetAsString(std::to_string(v));
    });
  });
}

TwwDBSpinEdit::~TwwDBSpinEdit() = default;

void TwwDBSpinEdit::ShowMark(bool marked, const QString& text) {
  NotInteger_ = marked;
  QPalette colours = palette();
  // A marked box gets MarkColor as background; unmarked, the application's base colour for this
  // widget.
  colours.setColor(QPalette::Base, marked ? MarkColor() : QApplication::palette(this).color(QPalette::Base));
  setPalette(colours);
  setToolTip(marked ? QStringLiteral("\"") + text + QStringLiteral("\" is not a whole number") : QString());
}

TwwDBDateTimePicker::TwwDBDateTimePicker(QWidget* parent)
    : TDateTimePicker(parent), Link_(std::make_unique<TFieldDataLink>()) {
  Link_->OnDataChange = [this] {
    Loading_ = true;
    QDate d;
    TField* f = Link_->Field();
    // A half-typed date is dropped so the loaded date replaces it.
    if (Typing()) CancelTyped();
    // A field without a date shows EmptyDate.
    setDate(f != nullptr && FieldDate(*f, d) ? d : EmptyDate());
    Loading_ = false;
  };
  connect(this, &QDateEdit::dateChanged, this, [this](const QDate& d) {
    if (Loading_) return;
    CallHandler([this, d] {
      TField* f = EditableField(*Link_);
      if (f == nullptr) return;
      // Picking the empty date clears the field.
      if (d == EmptyDate()) f->Clear();
      else SetFieldDate(*f, d);
    });
  });
}

TwwDBDateTimePicker::~TwwDBDateTimePicker() = default;

// ---------------------------------------------------------------- TfcProgressBar

TfcProgressBar::TfcProgressBar(QWidget* parent) : QProgressBar(parent) { Position_ = QProgressBar::value(); }

void TfcProgressBar::SetPosition(int value) {
  // Out-of-range or unchanged positions are ignored.
  if (value < minimum() || value > maximum() || value == Position_) return;
  Position_ = value;
  // 64-bit arithmetic keeps maximum() - minimum() from overflowing over the full int range.
  const int64_t range = static_cast<int64_t>(maximum()) - minimum();
  const int64_t step = std::max<int64_t>(range / 1000, 1);
  const int64_t shown = QProgressBar::value();
  // The bar repaints only for a change of at least a thousandth of the range (at least 1), at
  // either end, or when it shows no value (below minimum, as after reset). For 0-100000 the step
  // is 100: with 50000 shown, 50050 is not drawn and 50100 is; Position_ and OnChange see every
  // accepted value.
  if (value == minimum() || value == maximum() || shown < minimum() || std::llabs(value - shown) >= step) setValue(value);
  if (OnChange) OnChange(*this);
}

void TfcProgressBar::initStyleOption(QStyleOptionProgressBar* option) const {
  if (option == nullptr) return;
  if (isTextVisible()) {
    QProgressBar::initStyleOption(option);
    return;
  }
  // With the text hidden the option is built without any text, so the style draws no label.
  option->initFrom(this);
  if (orientation() == Qt::Horizontal) option->state |= QStyle::State_Horizontal;
  option->minimum = minimum();
  option->maximum = maximum();
  option->progress = value();
  option->textAlignment = alignment();
  option->textVisible = false;
  option->text.clear();
  option->invertedAppearance = invertedAppearance();
  option->bottomToTop = textDirection() == QProgressBar::BottomToTop;
}

// ---------------------------------------------------------------- helpers

int DisplayWidthToPixels(const QFontMetrics& metrics, int characters) {
  // Width of that many '0' characters plus 8 pixels: 10 characters at 7 pixels each give 78.
  return characters * metrics.horizontalAdvance(QLatin1Char('0')) + 8;
}

QString QtDateFormat(const std::string& shortDateFormat) {
  QString result;
  const std::size_t n = shortDateFormat.size();
  for (std::size_t i = 0; i < n;) {
    const char c = shortDateFormat[i];
    const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    // Runs of d, m or y in either case map to Qt codes, capped at four letters: "dd/mm/yyyy" gives
    // "dd/MM/yyyy", months become M because Qt's m means minutes, and one or two y's become "yy",
    // three or more "yyyy".
    if (lower == 'd' || lower == 'm' || lower == 'y') {
      std::size_t run = 1;
      while (i + run < n) {
        const char d = shortDateFormat[i + run];
        if (static_cast<char>(d >= 'A' && d <= 'Z' ? d + ('a' - 'A') : d) != lower) break;
        ++run;
      }
      const int count = static_cast<int>(std::min<std::size_t>(run, 4));
      if (lower == 'd') result += QString(count, QLatin1Char('d'));
      else if (lower == 'm') result += QString(count, QLatin1Char('M'));
      else result += QString(count <= 2 ? 2 : 4, QLatin1Char('y'));
      i += run;
    } else if (c == '"' || c == '\'') {
      // Quoted text is copied as a Qt literal in single quotes; a quote with no closing mark runs
      // to the end of the pattern.
      const std::size_t close = shortDateFormat.find(c, i + 1);
      const std::size_t end = close == std::string::npos ? n : close;
      result += QLatin1Char('\'') + QString::fromLatin1(shortDateFormat.substr(i + 1, end - i - 1)) + QLatin1Char('\'');
      // The closing quote is skipped; an unclosed quote ends the scan.
      i = end == n ? n : end + 1;
    } else if ((lower >= 'a' && lower <= 'z')) {
      // Any other letter is quoted, so Qt shows it as itself rather than reading it as a code.
      result += QStringLiteral("'") + QLatin1Char(c) + QLatin1Char('\'');
      ++i;
    } else {
      result += QLatin1Char(c);
      ++i;
    }
  }
  return result;
}
