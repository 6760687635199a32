// The dialog service in scripted mode: answers by kind and order, refusals, the record.
#include "platform/ui/Dialogs.h"

#include "app/QtPrinters.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include <functional>
#include <vector>

namespace {

// Clears the service before and after every test, because DialogService() hands back the same
// service on each call. Without this, answers queued and dialogs recorded by one test would reach
// the next.
class DialogsTest : public ::testing::Test {
protected:
  void SetUp() override { DialogService().Clear(); }
  void TearDown() override { DialogService().Clear(); }
};

// What a question call returned, in a comparable form.
struct TOutcome {
  // The call's bool result. Text holds what the call left in its string, empty for Confirm, so a
  // refusal that keeps the default can be told apart from one that replaces it.
  bool Accepted;
  QString Text;
  // Defaulted equality lets EXPECT_EQ compare a whole vector of outcomes with Expected at once.
  bool operator==(const TOutcome&) const = default;
};

// One scripted run: Queue is enqueued in order, Calls run in order and their outcomes must equal
// Expected. Answered[i] is checked against the i-th entry of Shown(), and Left against
// PendingAnswers() at the end.
struct TScriptCase {
  const char* Name;
  std::vector<TDialogAnswer> Queue;
  std::vector<std::function<TOutcome()>> Calls;
  std::vector<TOutcome> Expected;
  std::vector<bool> Answered;  // per record
  std::size_t Left;            // answers still queued afterwards
};

TOutcome Confirm() { return {DialogService().Confirm(QStringLiteral("Go on ?")), {}}; }
// Starts from "default" so a case can see whether the service wrote into the value or left it
// untouched.
TOutcome Input() {
  QString value = QStringLiteral("default");
  const bool ok = DialogService().InputQuery(QStringLiteral("Caption"), QStringLiteral("Prompt: "), value);
  return {ok, value};
}
// Sets "before.csv" first, so a refused or cancelled save shows the file name unchanged.
TOutcome Save() {
  TSaveDialog dialog;
  dialog.SetFileName(QStringLiteral("before.csv"));
  const bool ok = dialog.Execute();
  return {ok, dialog.FileName()};
}

TEST_F(DialogsTest, QuestionsTakeTheNextAnswerOfTheirKind) {
  // In "wrong kind is not consumed", the Input answer stays queued while Confirm is refused
  // unanswered, and then Input takes it. In "save dialog takes the file", nothing asks for the
  // Yes, so one answer is left.
  const std::vector<TScriptCase> cases = {
      {"yes then no", {TDialogAnswer::Yes(), TDialogAnswer::No()}, {Confirm, Confirm},
       {{true, {}}, {false, {}}}, {true, true}, 0},
      {"empty queue refuses", {}, {Confirm, Input, Save},
       {{false, {}}, {false, QStringLiteral("default")}, {false, QStringLiteral("before.csv")}},
       {false, false, false}, 0},
      {"wrong kind is not consumed", {TDialogAnswer::Input(QStringLiteral("typed"))}, {Confirm, Input},
       {{false, {}}, {true, QStringLiteral("typed")}}, {false, true}, 0},
      {"cancelled input keeps the default", {TDialogAnswer::InputCancel()}, {Input},
       {{false, QStringLiteral("default")}}, {true}, 0},
      {"save dialog takes the file", {TDialogAnswer::SaveFile(QStringLiteral("/tmp/x.csv")), TDialogAnswer::Yes()},
       {Save}, {{true, QStringLiteral("/tmp/x.csv")}}, {true}, 1},
      {"cancelled save keeps the name", {TDialogAnswer::FileCancel(TDialogKind::SaveFile)}, {Save},
       {{false, QStringLiteral("before.csv")}}, {true}, 0},
  };
  for (const TScriptCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Cleared per case as well, since the fixture clears only once per test.
    DialogService().Clear();
    for (const TDialogAnswer& a : c.Queue) DialogService().Enqueue(a);
    std::vector<TOutcome> got;
    for (const auto& call : c.Calls) got.push_back(call());
    EXPECT_EQ(got, c.Expected);
    // ASSERT rather than EXPECT, so a wrong record count stops the case before the loop below
    // indexes Shown().
    ASSERT_EQ(DialogService().Shown().size(), c.Answered.size());
    for (std::size_t i = 0; i < c.Answered.size(); ++i) EXPECT_EQ(DialogService().Shown()[i].Answered, c.Answered[i]);
    EXPECT_EQ(DialogService().PendingAnswers(), c.Left);
  }
}

// The Yes queued first must survive both messages, with PendingAnswers still 1, and then answer
// ConfirmYesNo. This shows that messages are recorded without taking an answer.
TEST_F(DialogsTest, MessagesAreRecordedExactlyAndTakeNoAnswer) {
  DialogService().Enqueue(TDialogAnswer::Yes());
  // The bare CR checks that the text is recorded exactly as passed.
  const QString text = QStringLiteral("First line.\rSecond line.");
  ShowMessage(text);
  DialogService().ShowError(QStringLiteral("Something failed"));
  ASSERT_EQ(DialogService().Shown().size(), 2u);
  EXPECT_EQ(DialogService().Shown()[0].Kind, TDialogKind::Information);
  EXPECT_EQ(DialogService().Shown()[0].Text, text);
  EXPECT_EQ(DialogService().Shown()[1].Kind, TDialogKind::Error);
  EXPECT_EQ(DialogService().Shown()[1].Text, QStringLiteral("Something failed"));
  EXPECT_EQ(DialogService().PendingAnswers(), 1u);
  EXPECT_TRUE(ConfirmYesNo(QStringLiteral("Still there ?")));
}

TEST_F(DialogsTest, InputBoxGivesTheTextOrTheDefault) {
  struct TCase {
    TDialogAnswer Answer;
    QString Expected;
  };
  // An Input answer holding a null string gives a null string back, not the default; only
  // InputCancel yields "dflt".
  const std::vector<TCase> cases = {
      {TDialogAnswer::Input(QStringLiteral("Beneficial")), QStringLiteral("Beneficial")},
      {TDialogAnswer::Input(QString()), QString()},
      {TDialogAnswer::InputCancel(), QStringLiteral("dflt")},
  };
  for (const TCase& c : cases) {
    DialogService().Clear();
    DialogService().Enqueue(c.Answer);
    EXPECT_EQ(InputBox(QStringLiteral("Add a new ECO TYPE"), QStringLiteral("Eco type: "), QStringLiteral("dflt")),
              c.Expected);
    ASSERT_EQ(DialogService().Shown().size(), 1u);
    EXPECT_EQ(DialogService().Shown()[0].Caption, QStringLiteral("Add a new ECO TYPE"));
    EXPECT_EQ(DialogService().Shown()[0].Text, QStringLiteral("Eco type: "));
  }
}

TEST_F(DialogsTest, APreviewsPrintAndSaveAsPdfAreReachedFromTheKeyboard) {
  int painted = 0;
  const std::unique_ptr<QPrintPreviewDialog> preview(TDialogService::MakePreview(
      QStringLiteral("Pages"), [&painted](QPrinter& printer) {
        QPainter p(&printer);
        p.drawText(100, 100, QStringLiteral("page"));
        ++painted;
      },
      QSize(), 0, nullptr));
  // findChild searches the preview's children recursively by object name; the ASSERT_NEs stop
  // before a missing action is dereferenced.
  auto* print = preview->findChild<QAction*>(QStringLiteral("printpreview"));
  auto* save = preview->findChild<QAction*>(QStringLiteral("saveaspdf"));
  ASSERT_NE(print, nullptr);
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(print->text(), QStringLiteral("&Print"));
  EXPECT_EQ(save->text(), QStringLiteral("&Save as PDF\u2026"));
  EXPECT_TRUE(print->shortcuts().contains(QKeySequence(QKeySequence::Print)));
  EXPECT_TRUE(save->shortcuts().contains(QKeySequence(QKeySequence::Save)));

  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("pages.pdf"));
  // The save path asks the dialog service for its file, so the answer is queued before the key
  // press. It points into the temporary directory, which is removed along with dir.
  DialogService().Enqueue(TDialogAnswer::SaveFile(pdf));
  preview->show();
  // The shortcut only reaches an active window; the ASSERT ends the test if activation never
  // happens, instead of sending the key nowhere.
  QApplication::setActiveWindow(preview.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(preview.get()));
  // Ctrl+S must trigger Save as PDF: exactly one SaveFile dialog is recorded and the PDF appears
  // at the answered path.
  QTest::keyClick(preview.get(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(DialogService().Shown().size(), 1u);
  EXPECT_EQ(DialogService().Shown()[0].Kind, TDialogKind::SaveFile);
  EXPECT_TRUE(QFileInfo::exists(pdf));
}

}  // namespace
