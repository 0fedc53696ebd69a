// The program's small boxes through the platform's own dialogs, offscreen:
// the header menu's input boxes ("Create a new group", "Group rename") and
// the formula editor's Check result are wide enough for their titles, and
// the box of a failing script is the plain one: the program's title and no
// icon.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QInputDialog>
#include <QMessageBox>

#include <string>
#include <vector>

#include "cube/pvxgroups.h"
#include "editors/pvxqsformulaeditor.h"
#include "foundation/pvxservices.h"
#include "platform/pvapplication.h"
#include "platform/pvdialogs.h"
#include "platform/pvmenus.h"
#include "slice/pvxaxis.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "support_editors.h"
#include "support_modal.h"
#include "tests/slice/support_slice.h"
#include "views/pvxslicegrid.h"

using namespace modaltest;

namespace {

class MessageBoxes : public EditorsTest {
protected:
  void SetUp() override {
    OpenSalesCube(Cube);
    Slice.SetCube(&Cube);
    LayOutSales(Slice, false);
    Grid.SetBounds(0, 0, 600, 300);
    Grid.SetSlice(&Slice);
  }
  void TearDown() override {
    pvxSetMenuChooser(nullptr);
    pvxSetApplicationTitle("");
  }
  // A title bar shows the title whole when the window is as wide as the
  // title in bold and the bar's three buttons.
  static void ExpectTitleWhole(QWidget* W, const std::string& ATitle) {
    EXPECT_EQ(W->windowTitle().toStdString(), ATitle);
    QFont f = QApplication::font();
    f.setBold(true);
    EXPECT_GE(W->width(), QFontMetrics(f).horizontalAdvance(W->windowTitle()) + 3 * 32) << ATitle;
  }
  // Opens the row header menu on the cell showing AText and chooses APath.
  void Choose(const std::string& AText, std::vector<std::string> APath) {
    TpvxSliceYAxisZone* y = Grid.YAxisZone();
    y->EnsureLayout();
    TPoint at{-1, -1};
    for (int32_t i = 0; i < y->Cells().Count(); ++i)
      if (y->Cells().Items(i)->Data.Text == AText) {
        const TRect f = y->GetFrameRect(), r = y->Cells().Items(i)->BoundingRect();
        at = {f.Left + r.Left + 4, f.Top + r.Top + 4};
      }
    ASSERT_NE(at.X, -1) << AText;
    pvxSetMenuChooser([&](TPopupMenu* M) -> TMenuItem* {
      TMenuItem* item = M->Items();
      for (const std::string& s : APath) item = item ? item->Find(s) : nullptr;
      EXPECT_NE(item, nullptr);
      return item;
    });
    bool handled = false;
    y->ContextPopup(at.X, at.Y, handled);
    pvxSetMenuChooser(nullptr);
  }
  TpvxCube Cube;
  TpvxSlice Slice;
  TpvxSliceGrid Grid;
  TDialogServiceScope Scope{nullptr};
};

}  // namespace

TEST_F(MessageBoxes, TheGroupInputBoxesShowTheirTitlesWhole) {
  // An input box with its title, prompt and proposal; ATyped is typed and
  // accepted, or the box is cancelled when it is empty.
  auto input = [](const char* ATitle, const char* APrompt, const char* AProposed, std::string ATyped) -> TStep {
    return [=](QWidget* W) {
      ExpectTitleWhole(W, ATitle);
      auto* box = qobject_cast<QInputDialog*>(W);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->labelText().toStdString(), APrompt);
      EXPECT_EQ(box->textValue().toStdString(), AProposed);
      if (ATyped.empty()) return box->reject();
      box->setTextValue(QString::fromStdString(ATyped));
      box->accept();
    };
  };
  TModalAnswers answers;
  answers.Then(input("Create a new group", "Enter a new group name:", "New group", "Hot drinks"))
      .Then(input("Group rename", "Rename to:", "Hot drinks", "Drinks"))
      .Then(input("Group rename", "Rename to:", "Drinks", ""));
  Choose("Coffee", {"Move to group", "Create new..."});
  TpvxSliceField* product = SliceFieldOf(Slice, "Product");
  ASSERT_EQ(product->GetGroupCount(), 1);
  EXPECT_EQ(product->GetGroupCaption(0), "Hot drinks");
  Choose("Hot drinks", {"Rename group..."});
  EXPECT_EQ(product->GetGroupCaption(0), "Drinks");
  Choose("Drinks", {"Rename group..."});
  EXPECT_EQ(product->GetGroupCaption(0), "Drinks");
}

TEST_F(MessageBoxes, TheCheckResultShowsItsTitleWhole) {
  TpvxqsFormulaEditor editor;
  editor.SetScriptComponent(&Slice);
  editor.Prepare(-1);
  TModalAnswers answers;
  answers.Then([](QWidget* W) {
    ExpectTitleWhole(W, "Information");
    auto* box = qobject_cast<QMessageBox*>(W);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), "Errors not found");
    box->button(QMessageBox::Ok)->click();
  });
  editor.btnCheckScriptClick();
}

TEST_F(MessageBoxes, AScriptsMessageIsThePlainBoxWithTheProgramsTitle) {
  // Until the program names itself, the executable's name.
  EXPECT_EQ(pvxApplicationTitle(), QCoreApplication::applicationName().toStdString());
  pvxSetApplicationTitle("Pivora 2 demo");
  const std::string text = "Error during script calculation: Unknown identifier: Totl";
  TModalAnswers answers;
  for (int round = 0; round < 2; ++round)
    answers.Then([&](QWidget* W) {
      ExpectTitleWhole(W, "Pivora 2 demo");
      auto* box = qobject_cast<QMessageBox*>(W);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
      EXPECT_EQ(box->text().toStdString(), text);
      EXPECT_EQ(box->buttons().size(), 1);
      box->button(QMessageBox::Ok)->click();
    });
  // Through the service, and through the hook the lower layers use.
  pvxDialogs()->ShowMessage(text);
  pvxShowMessage(text);
}
