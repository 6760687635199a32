// Application object and window base over Qt Widgets.
#include "platform/ui/Forms.h"

#include "platform/rtl/CodePage.h"
#include "platform/ui/Dialogs.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QScreen>

// Set by the TApplication constructor and cleared by its destructor only while it still points at
// that object; CallHandler and closeEvent test it for null, so handler errors raised with no
// application object are dropped.
TApplication* Application = nullptr;

// ---------------------------------------------------------------- TForm

TForm::TForm(QWidget* owner) : QWidget(owner, Qt::Window) {}

TForm::~TForm() {
  // A window destroyed while ShowModal runs ends that modal loop.
  if (ModalLoop_ != nullptr) ModalLoop_->exit();
}

void TForm::AfterConstruction() {
  CallHandler([this] { FormCreate(); });
}

TModalResult TForm::ShowModal() {
  // A nested call returns None without touching the running showing.
  if (ModalLoop_ != nullptr) return TModalResult::None;  // already modal: one showing at a time
  ModalResult_ = TModalResult::None;
  setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  ModalLoop_ = &loop;
  show();
  raise();
  activateWindow();
  // If the window is already hidden after show() (for instance because a handler closed it), no
  // hide event would end the loop, so it is not entered.
  if (isVisible()) loop.exec(QEventLoop::DialogExec);
  ModalLoop_ = nullptr;
  setWindowModality(Qt::NonModal);
  // A window closed without a modal result, through its close box or by being hidden, reports
  // Cancel.
  if (ModalResult_ == TModalResult::None) ModalResult_ = TModalResult::Cancel;
  return ModalResult_;
}

void TForm::SetModalResult(TModalResult value) {
  ModalResult_ = value;
  // Closing goes through closeEvent, so FormCloseQuery can still refuse; the hide that follows an
  // accepted close ends the loop. Outside ShowModal the value is only stored.
  if (value != TModalResult::None && ModalLoop_ != nullptr) close();
}

void TForm::CenterOnScreen() {
  QScreen* s = screen();
  if (s == nullptr) s = QGuiApplication::primaryScreen();
  if (s == nullptr) return;
  const QRect area = s->availableGeometry();
  // Integer halves: an area at x 0 that is 1920 wide and a window 800 wide give x 560.
  move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

void TForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Only gaining activation runs FormActivate; losing it does not.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    CallHandler([this] { FormActivate(); });
  }
}

void TForm::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  // A FormCloseQuery that throws counts as a refusal, after its error has been shown.
  if (!CallHandler([this, &canClose] { FormCloseQuery(canClose); })) canClose = false;
  if (!canClose) {
    // The refused result is cleared, so a later close by other means reports Cancel rather than
    // the refused result.
    if (ModalLoop_ != nullptr) ModalResult_ = TModalResult::None;
    event->ignore();
    return;
  }
  CallHandler([this] { FormClose(); });
  event->accept();
  // With quit-on-last-window off, this is the only place here that ends the event loop when a
  // window closes.
  if (Application != nullptr && Application->MainForm() == this) Application->Terminate();
}

void TForm::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Hiding for any reason, not only closing, ends a running ShowModal.
  if (ModalLoop_ != nullptr) ModalLoop_->exit();
}

// ---------------------------------------------------------------- TApplication

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  ExeName_ = QCoreApplication::applicationFilePath();
  // The program ends when its main window closes, whatever other windows are still open.
  setQuitOnLastWindowClosed(false);
  Application = this;
}

TApplication::~TApplication() {
  // Components go first, then the forms from the back, so the last form created is destroyed
  // first.
  Components_.clear();
  while (!Forms_.empty()) Forms_.pop_back();
  MainForm_ = nullptr;
  if (Application == this) Application = nullptr;
}

void TApplication::AddComponent(std::unique_ptr<QWidget> component) {
  Components_.push_back(std::move(component));
}

std::vector<TForm*> TApplication::Forms() const {
  std::vector<TForm*> result;
  result.reserve(Forms_.size());
  for (const auto& f : Forms_) result.push_back(f.get());
  return result;
}

int TApplication::Run() {
  // Without a main form no event loop runs and the exit code is 0.
  if (MainForm_ == nullptr) return 0;
  MainForm_->show();
  MainForm_->activateWindow();
  // Windows that stay on top stay above the main window too, with or without a window manager.
  for (QWidget* top : topLevelWidgets()) {
    if (top->isVisible() && top->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) top->raise();
  }
  return exec();
}

void TApplication::Terminate() { quit(); }

void TApplication::ProcessMessages() {
  // The first call always processes because the timer is not yet valid; with later calls at 3, 7
  // and 12 ms, only the one at 12 ms processes again.
  if (LastPass_.isValid() && LastPass_.elapsed() < ProcessInterval) return;
  processEvents();
  LastPass_.start();
}

void TApplication::HandleException(const std::exception& error) {
  // Messages of the run-time and the engine are Windows-1252 bytes.
  HandleException(QString::fromStdU16String(Cp1252ToUtf16(error.what())));
}

void TApplication::HandleException(const QString& message) { DialogService().ShowError(message); }
