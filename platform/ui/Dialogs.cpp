// The dialog service: real Qt dialogs, or scripted answers and a record of what was shown.
#include "platform/ui/Dialogs.h"

#include "platform/ui/Forms.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QToolBar>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QStringList>

#include <memory>

namespace {

// A "Save as PDF..." action on the preview's tool bar (Alt+S, Ctrl+S), and the tool bar's print
// action reached from the keyboard too (Alt+P, Ctrl+P).
void AddKeyboardActions(QPrintPreviewDialog& dialog, const std::function<void(QPrinter& printer)>& paint) {
  // The preview's tool bar is found among the dialog's children; a dialog without one gets neither
  // the renamed print action nor the save action.
  auto* bar = dialog.findChild<QToolBar*>();
  if (bar == nullptr) return;
  for (QAction* action : bar->actions()) {
    // Actions are matched by their text with mnemonic ampersands removed, against the print
    // dialog's own translated "Print", so "&Print" and "Print" both match; other actions are left
    // as they are.
    if (action->text().remove(QLatin1Char('&')) != QPrintPreviewDialog::tr("Print")) continue;
    action->setObjectName(QStringLiteral("printpreview"));
    action->setText(QStringLiteral("&Print"));
    action->setShortcuts({QKeySequence::Print, QKeySequence(Qt::ALT | Qt::Key_P)});
  }
  QAction* save = bar->addAction(QStringLiteral("&Save as PDF\u2026"));
  save->setObjectName(QStringLiteral("saveaspdf"));
  save->setShortcuts({QKeySequence::Save, QKeySequence(Qt::ALT | Qt::Key_S)});
  // The lambda holds its own copy of the painter, so the save action can repaint after the
  // caller's function is gone; with the dialog as context, the connection ends when the dialog is
  // destroyed.
  QObject::connect(save, &QAction::triggered, &dialog, [paint] { DialogService().SaveAsPdf(paint); });
}

// Message texts use a carriage return alone as a line break; Qt wants a line feed.
QString DisplayText(const QString& text) {
  QString result = text;
  // The CR-LF pairs are replaced first, so "a\r\nb" becomes "a\nb" and not "a\n\nb".
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return result;
}

QString ProgramTitle() {
  // Without an application object, or when its title is empty, the Qt application name is used.
  if (Application != nullptr && !Application->Title().isEmpty()) return Application->Title();
  return QCoreApplication::applicationName();
}

// This may be null when no window of the program is active; the dialogs then open without a
// parent.
QWidget* DialogParent() { return QApplication::activeWindow(); }

// "Comma Separated Values|*.csv|All files|*.*" -> "Comma Separated Values (*.csv);;All files (*.*)".
QString QtFilter(const QString& filter) {
  // Parts are taken in pairs of description and patterns, and an odd last part is dropped. For
  // example, "Text|*.txt;*.log" gives "Text (*.txt *.log)". An empty filter gives one empty part,
  // so the result is empty.
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList result;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    result << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return result.join(QStringLiteral(";;"));
}

// Only these kinds take a scripted answer; information, error and preview dialogs are just
// recorded.
bool IsQuestion(TDialogKind kind) {
  return kind == TDialogKind::Confirmation || kind == TDialogKind::Input || kind == TDialogKind::OpenFile ||
         kind == TDialogKind::SaveFile || kind == TDialogKind::PrintSetup;
}

}  // namespace

TDialogService& TDialogService::Instance() {
  // A function-local static, made on the first call and shared by every caller.
  static TDialogService service;
  return service;
}

void TDialogService::Clear() {
  Answers_.clear();
  Shown_.clear();
  // Clear also drops the painter kept from the last scripted preview.
  LastPreview_ = nullptr;
}

TDialogAnswer TDialogService::Script(TDialogKind kind, const QString& caption, const QString& text) {
  // A dialog that asks nothing is recorded as answered and accepted, and returns an accepting
  // answer with empty text.
  TDialogRecord record{kind, caption, text, true, true};
  TDialogAnswer answer{kind, true, {}};
  if (IsQuestion(kind)) {
    // Only the front answer is used, and only when its kind matches. With [Input] queued, a
    // confirmation is declined and marked unanswered, and the Input answer stays queued.
    if (!Answers_.empty() && Answers_.front().Kind == kind) {
      answer = Answers_.front();
      Answers_.pop_front();
    } else {
      record.Answered = false;
      answer.Accept = false;
    }
    record.Accepted = answer.Accept;
  }
  Shown_.push_back(record);
  return answer;
}

bool TDialogService::Confirm(const QString& text) {
  const QString caption = QStringLiteral("Confirm");
  // Confirm always uses the caption "Confirm", while Ask uses the program title.
  if (Scripted_) return Script(TDialogKind::Confirmation, caption, text).Accept;
  QMessageBox box(QMessageBox::Question, caption, DisplayText(text), QMessageBox::Yes | QMessageBox::No,
                  DialogParent());
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

bool TDialogService::Ask(const QString& text, bool yesdefault) {
  const QString caption = ProgramTitle();
  if (Scripted_) {
    const bool yes = Script(TDialogKind::Confirmation, caption, text).Accept;
    // Script has just pushed this dialog's record, so back() is it.
    Shown_.back().NoDefault = !yesdefault;
    return yes;
  }
  QMessageBox box(QMessageBox::Question, caption, DisplayText(text), QMessageBox::Yes | QMessageBox::No,
                  DialogParent());
  box.setDefaultButton(yesdefault ? QMessageBox::Yes : QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void TDialogService::ShowMessage(const QString& text) {
  if (Scripted_) {
    Script(TDialogKind::Information, ProgramTitle(), text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, ProgramTitle(), DisplayText(text), QMessageBox::Ok, DialogParent());
  box.exec();
}

void TDialogService::ShowError(const QString& text) {
  if (Scripted_) {
    Script(TDialogKind::Error, ProgramTitle(), text);
    return;
  }
  QMessageBox box(QMessageBox::Critical, ProgramTitle(), DisplayText(text), QMessageBox::Ok, DialogParent());
  box.exec();
}

bool TDialogService::InputQuery(const QString& caption, const QString& prompt, QString& value) {
  if (Scripted_) {
    const TDialogAnswer answer = Script(TDialogKind::Input, caption, prompt);
    // On a decline, value keeps what the caller passed in.
    if (answer.Accept) value = answer.Text;
    return answer.Accept;
  }
  QInputDialog box(DialogParent());
  box.setWindowTitle(caption);
  box.setLabelText(prompt);
  box.setTextValue(value);
  if (box.exec() != QDialog::Accepted) return false;
  value = box.textValue();
  return true;
}

bool TDialogService::ExecuteFileDialog(TDialogKind kind, const TFileDialogOptions& options, QString& fileName) {
  if (Scripted_) {
    // Scripted, the suggested file name is recorded as the dialog's text, and the answer's text
    // becomes the chosen name.
    const TDialogAnswer answer = Script(kind, options.Title, options.FileName);
    if (answer.Accept) fileName = answer.Text;
    return answer.Accept;
  }
  QFileDialog box(DialogParent(), options.Title);
  box.setAcceptMode(kind == TDialogKind::SaveFile ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving accepts any name, while opening takes only an existing file.
  box.setFileMode(kind == TDialogKind::SaveFile ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!options.Filter.isEmpty()) box.setNameFilter(QtFilter(options.Filter));
  if (!options.DefaultExt.isEmpty()) box.setDefaultSuffix(options.DefaultExt);
  if (!options.FileName.isEmpty()) box.selectFile(options.FileName);
  if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return false;
  fileName = box.selectedFiles().front();
  return true;
}

QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText) {
  QString value = defaultText;
  // Cancelling returns the default text, so a caller cannot tell a cancel from accepting the text
  // unchanged.
  if (!DialogService().InputQuery(caption, prompt, value)) return defaultText;
  return value;
}

void TDialogService::ShowPreview(const QString& caption, const QString& text,
                                 std::function<void(QPrinter& printer)> paint, const QSize& size, int zoom) {
  if (Scripted_) {
    Script(TDialogKind::Preview, caption, text);
    // Each scripted preview replaces the kept painter, so only the latest one can be painted
    // again.
    LastPreview_ = std::move(paint);
    return;
  }
  // Over a modal window the preview must be modal too, or it would get no input; otherwise it
  // stays open beside the main window, which goes on taking input.
  QWidget* modal = QApplication::activeModalWidget();
  QPrintPreviewDialog* dialog = MakePreview(caption, std::move(paint), size, zoom, modal != nullptr ? modal : DialogParent());
  if (modal != nullptr) {
    // The unique_ptr deletes the modal dialog once exec returns; the modeless one below deletes
    // itself when closed.
    const std::unique_ptr<QPrintPreviewDialog> owned(dialog);
    dialog->exec();
    return;
  }
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
}

QPrintPreviewDialog* TDialogService::MakePreview(const QString& caption, std::function<void(QPrinter& printer)> paint,
                                                 const QSize& size, int zoom, QWidget* parent) {
  // The printer is shared because the dialog takes only a raw pointer. Letter, portrait and full
  // page match WritePdf, so the saved PDF lays out like the preview.
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  printer->setPageSize(QPageSize(QPageSize::Letter));
  printer->setPageOrientation(QPageLayout::Portrait);
  printer->setFullPage(true);
  auto* dialog = new QPrintPreviewDialog(printer.get(), parent);
  dialog->setWindowTitle(caption);
  if (!size.isEmpty()) dialog->resize(size);
  // The connection keeps the printer and the pages' painter as long as the window lives.
  QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog,
                   [printer, paint](QPrinter* target) { paint(*target); });
  if (zoom > 0) {
    // The zoom is a percentage: 150 becomes a factor of 1.5. Zero or less keeps the widget's own
    // zoom.
    if (auto* pages = dialog->findChild<QPrintPreviewWidget*>()) pages->setZoomFactor(zoom / 100.0);
  }
  AddKeyboardActions(*dialog, paint);
  return dialog;
}

bool TDialogService::WritePdf(const QString& fileName, const std::function<void(QPrinter& printer)>& paint) {
  // A partial file never takes the place of a good one.
  const QString part = fileName + QStringLiteral(".part");
  {
    QFile probe(part);
    // Opening the part file for writing checks that it can be made there before any painting is
    // done.
    if (!probe.open(QIODevice::WriteOnly)) return false;
  }
  {
    // The printer sits in its own scope so that it is destroyed, which finishes the PDF, before
    // the file's size is read.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(part);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setFullPage(true);
    paint(printer);
  }
  // An empty file means nothing was written; it is removed and the save fails.
  if (QFileInfo(part).size() == 0) {
    QFile::remove(part);
    return false;
  }
  // QFile::rename does not replace an existing file, so the old one is removed first. If that
  // fails, the part file goes and the old file stays.
  if (QFile::exists(fileName) && !QFile::remove(fileName)) {
    QFile::remove(part);
    return false;
  }
  return QFile::rename(part, fileName);
}

bool TDialogService::PrintSetup(QPrinter& printer) {
  if (Scripted_) {
    // Scripted, the answer's text becomes a PDF output file, so printing writes there instead of
    // to a printer.
    const TDialogAnswer answer = Script(TDialogKind::PrintSetup, QStringLiteral("Print"), QString());
    if (!answer.Accept) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(answer.Text);
    return true;
  }
  QPrintDialog dialog(&printer, DialogParent());
  return dialog.exec() == QDialog::Accepted;
}

bool TDialogService::SaveAsPdf(const std::function<void(QPrinter& printer)>& paint) {
  TFileDialogOptions options;
  options.Title = QStringLiteral("Save as PDF");
  options.Filter = QStringLiteral("PDF files|*.pdf");
  options.DefaultExt = QStringLiteral("pdf");
  QString fileName;
  // A cancelled file dialog returns false without a message; only a failed write shows an error.
  if (!ExecuteFileDialog(TDialogKind::SaveFile, options, fileName)) return false;
  if (WritePdf(fileName, paint)) return true;
  ShowError(QStringLiteral("The PDF file could not be written: ") + fileName);
  return false;
}

bool TOpenDialog::Execute() {
  QString chosen;
  // The options keep their file name when the dialog is declined; Kind() chooses between open and
  // save.
  if (!DialogService().ExecuteFileDialog(Kind(), Options_, chosen)) return false;
  Options_.FileName = chosen;
  return true;
}
