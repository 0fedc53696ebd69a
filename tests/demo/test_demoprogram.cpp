// The program as a whole: its window's event loop ends when the main
// window closes as a user closes it (and only then), and the program
// writes its data where no display is.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "demo/pvdemoform.h"
#include "foundation/pvxres.h"
#include "foundation/pvxservices.h"
#include "platform/native/pvnative.h"
#include "platform/pvapplication.h"
#include "platform/pvdialogs.h"
#include "tests/demo/support_demo.h"
#include "views/pvxgriddialogs.h"

namespace fs = std::filesystem;

namespace {

// Runs AProc from the event loop, after what is pending now.
void Later(std::function<void()> AProc) { QMetaObject::invokeMethod(qApp, std::move(AProc), Qt::QueuedConnection); }

// The close event that the title-bar box and Alt+F4 make: the window
// system closes the window, and Qt hands its widget a spontaneous close
// event.
void CloseAsTheTitleBarDoes(QWidget* AWindow) {
  ASSERT_NE(AWindow, nullptr);
  ASSERT_NE(AWindow->windowHandle(), nullptr);
  QCloseEvent e;
  QApplication::sendEvent(AWindow->windowHandle(), &e);
}

// The shown top-level windows other than AMain, by title.
std::vector<std::string> OtherWindows(QWidget* AMain) {
  std::vector<std::string> r;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != AMain && w->isVisible() && w->windowType() != Qt::Popup) r.push_back(w->windowTitle().toStdString());
  return r;
}

class DemoProgram : public DemoAppTest {
protected:
  void SetUp() override {
    DemoAppTest::SetUp();
    OldMessage = pvxSetShowMessageProc([](const std::string&) {});
    Guard.setSingleShot(true);
    QObject::connect(&Guard, &QTimer::timeout, [] { pvxExitEventLoop(99); });
    Guard.start(120000);
  }
  void TearDown() override {
    pvxSetShowMessageProc(OldMessage);
    DemoAppTest::TearDown();
  }

  TpvxShowMessageProc OldMessage;
  // Ends a loop that a failing test would leave running.
  QTimer Guard;
};

}  // namespace

TEST_F(DemoProgram, ClosingTheMainWindowEndsTheLoopWithStatus0) {
  bool shown = false;
  const int code = pvDemoRunMainForm(GeneratedDataPath(), [&](TMainForm& F) {
    shown = F.Visible();
    Later([&F] { CloseAsTheTitleBarDoes(pvxQt(F.Widget())); });
  });
  EXPECT_TRUE(shown);
  EXPECT_EQ(code, 0);
}

TEST_F(DemoProgram, SecondaryWindowsCloseAndTheLoopRunsOn) {
  std::vector<std::string> seen;
  const std::string details = pvxResources()->Get("sDetailGridCaption");
  const int code = pvDemoRunMainForm(GeneratedDataPath(), [&](TMainForm& F) {
    QWidget* main = pvxQt(F.Widget());
    auto closeModal = [&seen] {
      Later([&seen] {
        QWidget* w = QApplication::activeModalWidget();
        seen.push_back(w != nullptr ? "modal " + w->windowTitle().toStdString() : "no modal");
        CloseAsTheTitleBarDoes(w);
      });
    };
    Later([&, main, closeModal] {
      // The drill-through window of the first data cell.
      closeModal();
      pvxSliceGridDialogs().ShowDetails(F.MDGrid.get(), 0, 0);
      seen.push_back(main->isVisible() ? "main shown" : "main hidden");
      Later([&, main, closeModal] {
        // An editor (the grid's styles), through the window's menu.
        closeModal();
        F.Editstyles1->Click();
        seen.push_back(main->isVisible() ? "main shown" : "main hidden");
        Later([&, main] {
          // The field list, a window that stays while the user works on.
          pvxSliceGridDialogs().ShowFieldList(F.MDGrid.get());
          const std::vector<std::string> open = OtherWindows(main);
          seen.push_back(open.size() == 1 ? "list " + open[0] : "windows " + std::to_string(open.size()));
          for (QWidget* w : QApplication::topLevelWidgets())
            if (w != main && w->isVisible() && w->windowType() != Qt::Popup) CloseAsTheTitleBarDoes(w);
          seen.push_back("others " + std::to_string(OtherWindows(main).size()));
          Later([&, main] {
            // A main form that refuses to close stays open.
            F.OnCloseQuery = [](TObject*, bool& Can) { Can = false; };
            CloseAsTheTitleBarDoes(main);
            seen.push_back(main->isVisible() ? "main kept" : "main hidden");
            Later([&, main] {
              F.OnCloseQuery = nullptr;
              // Closed twice, as by a second click before the window goes.
              CloseAsTheTitleBarDoes(main);
              CloseAsTheTitleBarDoes(main);
              seen.push_back("main closed");
            });
          });
        });
      });
    });
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "modal " + details, "main shown", "modal " + pvxResources()->Get("sStylesEditor"), "main shown",
                      "list " + pvxResources()->Get("sFieldFormCaption"), "others 0", "main kept", "main closed"}));
}

TEST_F(DemoProgram, GenerateWritesTheDataWithNoDisplay) {
  TTempFolder tmp("nodisplay");
  const std::string dir = tmp.Path() + "data";
  // No DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM: nothing of a window
  // system is there to connect to.
  const std::string cmd = "env -i PATH=/usr/bin:/bin HOME='" + tmp.Path() + "' '" PV_DEMO_PROGRAM "' --generate '" +
                          dir + "' 2>'" + tmp.Path() + "errors'";
  std::vector<std::string> listed;
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[4096];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    listed.push_back(s);
  }
  const int status = ::pclose(p);
  EXPECT_EQ(status, 0) << std::ifstream(tmp.Path() + "errors").rdbuf();
  ASSERT_FALSE(listed.empty());
  for (const std::string& f : listed) EXPECT_GT(fs::file_size(dir + "/" + f), 0u) << f;
  EXPECT_TRUE(fs::exists(dir + "/democonfen.txt"));

  // The chart layout written without a chart window opens as the chart
  // that the "Chart" example shows.
  TMainForm form(dir + "/");
  form.FormCreate();
  TTreeNode* chart = form.FindNode("Chart");
  ASSERT_NE(chart, nullptr);
  form.SelectNode(chart);
  EXPECT_EQ(form.pvxChart1->pvSeriesType(), stTLineSeries);
  EXPECT_EQ(form.pvxChart1->TypeChartData(), tcd_ByAxisAxis);
  EXPECT_GT(form.pvxChart1->SeriesCount(), 1);
}
