// The help window: caption, size, its five read-only pages in order, the CSV layout page,
// the close button.
#include "app/ColorButton.h"
#include "app/helpf.h"

#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>

#include "app/QtPrinters.h"
#include "app/WindowControls.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(HelpTest, CaptionSizeAndPagesInOrder) {
  Thelp window;
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Dovorur Pest Standard Help"));
  EXPECT_EQ(window.size(), QSize(823, 566));
  const std::vector<QString> titles = {"About Dovorur Dedi Dazadiravo", "Adding/Deleteing Records",
                                       "Reports and Graphs", "Export/Importing", "About OSTREL Software"};
  // The count is asserted before the loop so that titles can be indexed by i. Each tab must hold a
  // read-only QTextBrowser with more than 200 characters of text.
  ASSERT_EQ(Control<QTabWidget>(window, "PageControl1")->count(), static_cast<int>(titles.size()));
  for (int i = 0; i < Control<QTabWidget>(window, "PageControl1")->count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Control<QTabWidget>(window, "PageControl1")->tabText(i), titles[static_cast<std::size_t>(i)]);
    auto* page = qobject_cast<QTextBrowser*>(Control<QTabWidget>(window, "PageControl1")->widget(i));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isReadOnly());
    EXPECT_GT(page->toPlainText().size(), 200);
  }
  EXPECT_EQ(Control<TColorButton>(window, "closebut")->text(), QStringLiteral("&Close"));
}

// Processing events after show lets the layout run. The size must stay 823 x 566, and a minimum
// size hint wider than 823 would make the window grow.
TEST(HelpTest, KeepsItsSizeOnceShown) {
  Thelp window;
  window.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(window.size(), QSize(823, 566));
  EXPECT_LE(window.minimumSizeHint().width(), 823);
}

TEST(HelpTest, TheCsvPageShowsTheHeaderAndAWorkedExample) {
  Thelp window;
  const QString text = Control<QTextBrowser>(window, "RichEdit4")->toPlainText();
  // RichEdit4 is the CSV layout page, which must hold the header line and the same example line
  // that the data tests load.
  EXPECT_TRUE(text.contains(QStringLiteral("trapnum,area,location,inspected,common,latin,count,lifestage,ecotype,notes")));
  EXPECT_TRUE(text.contains(QStringLiteral(
      "19,\"North wall, near pump\",Middle Room (BE-7),4/4/2002,Psocid,Lepinotus inquilinus,1,Adult,Indicator,Trap damaged")));
}

TEST(HelpTest, CloseButtonEndsTheModalShowing) {
  Thelp window;
  bool shownModally = false;
  // ShowModal blocks, so this zero-delay timer runs inside its event loop: it records whether the
  // window is shown modally and then clicks close.
  QTimer::singleShot(0, &window, [&] {
    shownModally = window.isVisible() && window.Modal();
    Control<TColorButton>(window, "closebut")->click();
  });
  bool stuck = false;
  // If the close click does not end ShowModal, this timer ends it after three seconds by hiding
  // the window, so the test cannot hang; stuck then reports the failure.
  QTimer::singleShot(3000, &window, [&] {
    stuck = true;
    window.hide();
  });
  window.ShowModal();
  EXPECT_TRUE(shownModally);
  EXPECT_FALSE(stuck);
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
