// The "Export to ..." button of every toolbar after an export chosen from
// its menu: with the pointer gone elsewhere meanwhile, the button is no
// longer drawn hot; with the pointer still on it, it stays so. The export
// runs through the real menu, option form and save dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <string>

#include "editors/pvxdetailgrid.h"
#include "editors/pvxexportdialogs.h"
#include "export/filters/pvxexporthtml.h"
#include "platform/native/pvnative.h"
#include "platform/pvapplication.h"
#include "platform/pvforms.h"
#include "platform/pvmenus.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "support_editors.h"
#include "support_modal.h"
#include "tests/export/support_kittools.h"
#include "tests/slice/support_slice.h"
#include "views/pvxcubegrid.h"
#include "views/pvxcubegridtoolbar.h"
#include "views/pvxslicegrid.h"
#include "views/pvxslicegridtoolbar.h"

using namespace modaltest;

namespace {

class ToolbarHover : public EditorsTest {
protected:
  void SetUp() override {
    OpenSalesCube(Cube);
    Slice.SetCube(&Cube);
    LayOutSales(Slice, false);
    OldExportDialogs = pvxGetExportDialogs();
    pvxInstallExportDialogs();
  }
  void TearDown() override { pvxSetExportDialogs(OldExportDialogs); }

  // Drawn hot: what the platform's style reads from the button.
  static bool Hot(QToolButton* AButton) {
    QStyleOption o;
    o.initFrom(AButton);
    return (o.state & QStyle::State_MouseOver) != 0;
  }
  // Exports through the button's menu into AFile. The pointer was on the
  // button when it was pressed, and ends over APointer (global) while the
  // menu and the export's windows have the mouse: the platform sees it
  // arrive nowhere. Answers whether the button is drawn hot afterwards.
  bool ExportWithPointerAt(TToolButton* AButton, const std::string& AFile,
                           std::function<QPoint(QToolButton*)> APointer) {
    auto* b = pvxQt<QToolButton>(AButton->Native());
    EXPECT_NE(b->menu(), nullptr);
    if (b->menu() == nullptr) return true;
    b->setAttribute(Qt::WA_UnderMouse, true);
    EXPECT_TRUE(Hot(b));
    QCursor::setPos(APointer(b));
    emit b->menu()->aboutToShow();
    QAction* html = nullptr;
    for (QAction* a : b->menu()->actions())
      if (a->text().toStdString() == Html.GetDescription() + "...") html = a;
    EXPECT_NE(html, nullptr);
    if (html == nullptr) return true;
    {
      TModalAnswers answers;
      answers.Then(Options()).Then(SaveAs(AFile));
      html->trigger();
    }
    EXPECT_TRUE(std::filesystem::exists(AFile)) << AFile;
    return Hot(b);
  }
  // Away: far right of and below the button; on it: its middle.
  static QPoint Away(QToolButton* B) { return B->mapToGlobal(QPoint(B->width() + 300, B->height() + 200)); }
  static QPoint OnIt(QToolButton* B) { return B->mapToGlobal(B->rect().center()); }
  // Twice away (the second export after the first), then with the pointer
  // left on the button.
  void ExpectDrawnUpOnlyWhenThePointerLeft(TToolButton* AButton, const std::string& AName) {
    SCOPED_TRACE(AName);
    EXPECT_FALSE(ExportWithPointerAt(AButton, Dir.File(AName + "1.html"), Away));
    EXPECT_FALSE(ExportWithPointerAt(AButton, Dir.File(AName + "2.html"), Away));
    EXPECT_TRUE(ExportWithPointerAt(AButton, Dir.File(AName + "3.html"), OnIt));
  }

  // A toolbar above its grid in a window on screen.
  static void PutOnScreen(TForm& AHost, TControl* ABar, TControl* AGrid) {
    AHost.SetClientSize(600, 400);
    ABar->SetParentWidget(AHost.Widget());
    ABar->SetBounds(0, 0, 600, 30);
    AGrid->SetParentWidget(AHost.Widget());
    AGrid->SetBounds(0, 30, 600, 370);
    AHost.Show();
    pvxProcessEvents();
  }

  TpvxCube Cube;
  TpvxSlice Slice;
  TpvxHTMLExport Html;
  kittest::TempDir Dir;
  TDialogServiceScope Scope{nullptr};
  IpvxExportDialogs* OldExportDialogs = nullptr;
};

}  // namespace

TEST_F(ToolbarHover, ThePivotGridsExportButtonIsDrawnUpOnceThePointerLeft) {
  TForm host;
  auto* bar = new TpvxSliceGridToolbar(&host);
  auto* grid = new TpvxSliceGrid(&host);
  grid->SetSlice(&Slice);
  bar->SetSliceGrid(grid);
  PutOnScreen(host, bar, grid);
  ExpectDrawnUpOnlyWhenThePointerLeft(bar->ButtonOf(pvxToolbarItemClass<TpvxExportToSliceToolbarItem>()), "pivot");
  bar->SetSliceGrid(nullptr);
  grid->SetSlice(nullptr);
  host.Hide();
}

TEST_F(ToolbarHover, TheSourcesTablesExportButtonIsDrawnUpOnceThePointerLeft) {
  TForm host;
  auto* bar = new TpvxCubeGridToolbar(&host);
  auto* grid = new TpvxCubeGrid(&host);
  grid->SetCube(&Cube);
  bar->SetCubeGrid(grid);
  PutOnScreen(host, bar, grid);
  ExpectDrawnUpOnlyWhenThePointerLeft(bar->ButtonOf(pvxToolbarItemClass<TpvxExportToCubeToolbarItem>()), "sources");
  bar->SetCubeGrid(nullptr);
  grid->SetCube(nullptr);
  host.Hide();
}

TEST_F(ToolbarHover, TheDrillThroughWindowsExportButtonIsDrawnUpOnceThePointerLeft) {
  bool shown = false;
  ShowDetails(&Slice, psStandard, TPoint{1, 0}, [&](TForm& F, TpvxCubeGridToolbar& B, TpvxDetailGrid&) {
    F.Show();
    pvxProcessEvents();
    shown = true;
    ExpectDrawnUpOnlyWhenThePointerLeft(B.ButtonOf(pvxToolbarItemClass<TpvxExportToCubeToolbarItem>()), "details");
    F.Hide();
  });
  EXPECT_TRUE(shown);
}
