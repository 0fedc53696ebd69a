// Texts of data, files, scripts and the user wherever the platform shows
// them: labels, captions, window titles, tips, menus, list entries, the
// message and input boxes and the chart's title, axes, legend, marks and
// foot. Each shows literally, as it was given (a text the platform would
// take for markup, a shortcut mark or a title's modified mark included),
// and nothing a text names is ever opened: a FIFO that would block whoever
// opens it for reading tells, and the processor time stays bounded. The
// message box's text wraps a long word and can be selected and copied.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/pvxservices.h"
#include "platform/native/pvnative.h"
#include "platform/pvapplication.h"
#include "platform/pvbitmap.h"
#include "platform/pvchart.h"
#include "platform/pvdialogs.h"
#include "platform/pvforms.h"
#include "platform/pvmenus.h"
#include "platform/pvrecordingcanvas.h"
#include "platform/pvwidgets.h"
#include "support_platform.h"

namespace {

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A FIFO that a reader would block on: a second thread sees any reader
// (its opening for writing without waiting succeeds only then), notes it
// and lets it go with an end of file.
class TFifoWatch {
public:
  TFifoWatch()
      : FPath((std::filesystem::temp_directory_path() / ("pv_plaintexts_" + std::to_string(getpid()))).string()) {
    ::unlink(FPath.c_str());
    FMade = ::mkfifo(FPath.c_str(), 0600) == 0;
    FThread = std::thread([this] {
      while (!FStop) {
        const int fd = ::open(FPath.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          FOpened = true;
          ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~TFifoWatch() {
    FStop = true;
    FThread.join();
    ::unlink(FPath.c_str());
  }
  const std::string& Path() const { return FPath; }
  bool Made() const { return FMade; }
  bool Opened() const { return FOpened; }

private:
  std::string FPath;
  bool FMade = false;
  std::atomic<bool> FStop{false}, FOpened{false};
  std::thread FThread;
};

std::string NestedTables(int ADepth) {
  std::string s;
  for (int i = 0; i < ADepth; ++i) s += "<table><tr><td>";
  s += "x";
  for (int i = 0; i < ADepth; ++i) s += "</td></tr></table>";
  return s;
}

std::vector<std::string> HostileTexts(const std::string& AFifo) {
  return {
      "<img src=\"/dev/zero\">", "<img src=\"" + AFifo + "\">", NestedTables(15), "<b>bold</b>",
      "&amp; &lt;i&gt; &#65;",   "Fish & Chips [*] 2  blanks",  "&File",
  };
}

// What a caption of a widget with shortcut marks shows: "&&" an '&', a lone
// '&' nothing.
std::string WithoutMarks(const QString& S) {
  QString out;
  for (qsizetype i = 0; i < S.size(); ++i) {
    if (S[i] == u'&' && i + 1 < S.size()) ++i;
    out += S[i];
  }
  return out.toStdString();
}

// What a text of a widget that reads markup where a text looks like it
// shows (the document's plain text: an image is one object character).
std::string Shown(const QString& AText, Qt::TextFormat AFormat) {
  const bool markup = AFormat == Qt::RichText || (AFormat == Qt::AutoText && Qt::mightBeRichText(AText));
  if (!markup) return AText.toStdString();
  QTextDocument doc;
  doc.setHtml(AText);
  return doc.toPlainText().toStdString();
}

// The tip a widget shows, as shown.
std::string ShownTip(QWidget* AWidget, const QString& ATip) {
  QToolTip::showText(AWidget->mapToGlobal(QPoint(2, 2)), ATip, AWidget);
  std::string out = "<no tip>";
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* tip = qobject_cast<QLabel*>(w); tip != nullptr && w->isVisible() && w->inherits("QTipLabel")) {
      tip->grab();  // laid out and drawn, as on the screen
      out = Shown(tip->text(), tip->textFormat());
    }
  QToolTip::hideText();
  return out;
}

// A chart's texts as its scene holds them, the chart drawn first: those
// in sight, or all (a label the axis has no room for is hidden).
std::vector<std::string> ChartTexts(TChart& AChart, bool AHiddenToo = false) {
  TBitmap b;
  AChart.PaintTo(&b, 900, 600);
  std::vector<std::string> out;
  for (QGraphicsItem* item : pvxQt(AChart.NativeChart())->scene()->items())
    if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text != nullptr && (AHiddenToo || text->isVisible()))
      out.push_back(text->toPlainText().toStdString());
  return out;
}

// The text, or a start of it cut with an ellipsis where the chart had no
// room for all of it.
bool ShowsAsItIs(const std::string& AShown, const std::string& AText) {
  if (AShown == AText) return true;
  for (const std::string dots : {"...", "\u2026"})
    if (AShown.size() > dots.size() && AShown.compare(AShown.size() - dots.size(), dots.size(), dots) == 0) {
      const std::string start = AShown.substr(0, AShown.size() - dots.size());
      if (!start.empty() && AText.compare(0, start.size(), start) == 0) return true;
    }
  return false;
}

bool ShownIn(const std::vector<std::string>& AShown, const std::string& AText) {
  for (const std::string& s : AShown)
    if (ShowsAsItIs(s, AText)) return true;
  return false;
}

// Every text but numbers and "plain" is AText, or a start of it.
void ExpectOnlyTheText(const std::vector<std::string>& AShown, const std::string& AText) {
  for (const std::string& s : AShown) {
    if (s.empty() || s == "plain" || s.find_first_not_of("0123456789.-") == std::string::npos) continue;
    EXPECT_TRUE(ShowsAsItIs(s, AText)) << s;
  }
}

// Answers the next modal box with AAnswer once it shows; a box AAnswer
// left open (a failed check returns early) is cancelled.
void WhenModal(std::function<void(QWidget*)> AAnswer) {
  QTimer::singleShot(0, [AAnswer] {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr) {
      WhenModal(AAnswer);
      return;
    }
    AAnswer(w);
    if (auto* d = qobject_cast<QDialog*>(w); d != nullptr && d->isVisible()) d->reject();
  });
}

// The text of a message box's text view.
QPlainTextEdit* MessageText(QWidget* ABox) { return ABox->findChild<QPlainTextEdit*>("pv_message_text"); }

class PlainTexts : public PlatformTest {
protected:
  void SetUp() override { pvxSetDialogService(nullptr); }
};

// Every place over the table of texts; a place gives what it shows of a
// text, or asks for it to be found among what it shows.
struct TPlace {
  const char* Name;
  std::function<std::string(const std::string&)> Show;
};

std::vector<TPlace> WidgetPlaces() {
  return {
      {"label",
       [](const std::string& T) {
         TLabel l;
         l.SetCaption(T);
         auto* q = pvxQt<QLabel>(l.Widget());
         q->grab();
         return Shown(q->text(), q->textFormat());
       }},
      {"button",
       [](const std::string& T) {
         TButton b;
         b.SetCaption(T);
         EXPECT_EQ(b.Caption(), T);
         return WithoutMarks(pvxQt<QPushButton>(b.Widget())->text());
       }},
      {"check box",
       [](const std::string& T) {
         TCheckBox b;
         b.SetCaption(T);
         return WithoutMarks(pvxQt<QAbstractButton>(b.Widget())->text());
       }},
      {"radio button",
       [](const std::string& T) {
         TRadioButton b;
         b.SetCaption(T);
         EXPECT_EQ(b.Caption(), T);
         return WithoutMarks(pvxQt<QAbstractButton>(b.Widget())->text());
       }},
      {"group box",
       [](const std::string& T) {
         TGroupBox g;
         g.SetCaption(T);
         return WithoutMarks(pvxQt<QGroupBox>(g.Widget())->title());
       }},
      {"radio group entry",
       [](const std::string& T) {
         TRadioGroup g;
         g.AddItem(T);
         return WithoutMarks(pvxQt(g.Widget())->findChild<QRadioButton*>()->text());
       }},
      {"tab",
       [](const std::string& T) {
         TPageControl p;
         p.AddPage(T);
         return WithoutMarks(pvxQt<QTabWidget>(p.Widget())->tabText(0));
       }},
      {"drop-down entry",
       [](const std::string& T) {
         TComboBox c;
         c.AddItem(T);
         return pvxQt<QComboBox>(c.Widget())->itemText(0).toStdString();
       }},
      {"list entry",
       [](const std::string& T) {
         TListBox l;
         l.AddItem(T);
         return pvxQt<QListWidget>(l.Widget())->item(0)->text().toStdString();
       }},
      {"tree node",
       [](const std::string& T) {
         TTreeView v;
         TTreeNode* n = v.AddNode(nullptr, T);
         pvxQt(v.Widget())->grab();
         return pvxQt(n)->text(0).toStdString();
       }},
      {"window title",
       [](const std::string& T) {
         TForm f;
         f.SetCaption(T);
         f.Show();
         EXPECT_EQ(f.Caption(), T);
         const std::string shown = pvxQt(f.Widget())->windowHandle()->title().toStdString();
         f.Hide();
         return shown;
       }},
      {"hint",
       [](const std::string& T) {
         TButton b;
         b.SetHint(T);
         pvxQt(b.Widget())->show();
         return ShownTip(pvxQt(b.Widget()), pvxQt(b.Widget())->toolTip());
       }},
      {"tool button hint",
       [](const std::string& T) {
         TToolBar bar;
         TToolButton* b = bar.AddButton(tbsButton, -1, T);
         pvxQt(bar.Widget())->show();
         auto* q = pvxQt<QToolButton>(b->Native());
         return ShownTip(q, q->toolTip());
       }},
      {"menu entry and its hint",
       [](const std::string& T) {
         TForm f;
         TMainMenu m;
         auto* top = new TMenuItem(nullptr);
         top->SetCaption(T);
         auto* entry = new TMenuItem(nullptr);
         entry->SetCaption(T);
         entry->Hint = T;
         top->Add(entry);
         m.Items()->Add(top);
         m.Attach(f.Widget());
         auto* bar = pvxQt(f.Widget())->findChild<QMenuBar*>();
         QAction* menu = bar->actions().value(0);
         QAction* a = menu->menu()->actions().value(0);
         EXPECT_EQ(WithoutMarks(menu->text()), T);
         EXPECT_EQ(ShownTip(menu->menu(), a->toolTip()), T);
         menu->menu()->grab();
         return WithoutMarks(a->text());
       }},
  };
}

TEST_F(PlainTexts, EveryWidgetShowsTheTextAsItIsAndOpensNothing) {
  TFifoWatch fifo;
  ASSERT_TRUE(fifo.Made());
  const double start = ProcessSeconds();
  for (const TPlace& place : WidgetPlaces())
    for (const std::string& text : HostileTexts(fifo.Path())) {
      SCOPED_TRACE(std::string(place.Name) + ": " + text);
      EXPECT_EQ(place.Show(text), text);
    }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fifo.Opened()) << "a text made the platform open the file it names";
  // The nested tables alone took 40 s read as markup.
  EXPECT_LT(ProcessSeconds() - start, 20.0);
}

TEST_F(PlainTexts, TheChartShowsTheTextAsItIsAndOpensNothing) {
  TFifoWatch fifo;
  ASSERT_TRUE(fifo.Made());
  const double start = ProcessSeconds();
  for (const std::string& text : HostileTexts(fifo.Path())) {
    SCOPED_TRACE(text);
    // Title, axis titles, a bar series' name and category, marks, foot.
    TChart bars;
    bars.SetTitle(text);
    bars.SetAxisTitles(text, text);
    bars.SetFoot(text);
    auto* s = new TChartSeries(skBar);
    s->SetTitle(text);
    s->SetMarksVisible(true);
    s->SetMarksStyle(smsLabel);
    s->AddXY(1, 5, text);
    s->AddXY(2, 7, "plain");
    bars.AddSeries(s);
    const std::vector<std::string> shown = ChartTexts(bars);
    // The title, the two axis titles and the legend entry in sight (and the
    // category, where the axis has room for it); no text of the chart
    // other than the numbers and the other category shows anything else.
    EXPECT_GE(std::count_if(shown.begin(), shown.end(), [&](const std::string& t) { return ShowsAsItIs(t, text); }), 4)
        << ::testing::PrintToString(shown);
    ExpectOnlyTheText(ChartTexts(bars, true), text);
    TRecordingCanvas rc(900, 600);
    bars.DrawMarks(&rc);
    std::vector<std::string> drawn;
    for (const TCanvasCall* c : rc.Find("TextRun")) drawn.push_back(c->Text);
    EXPECT_TRUE(ShownIn(drawn, text)) << "the mark and the foot: " << ::testing::PrintToString(drawn);
    // A line's legend entry and label axis; a pie slice's legend entry.
    TChart lines;
    auto* l = new TChartSeries(skLine);
    l->SetTitle(text);
    l->AddXY(1, 1, text);
    l->AddXY(2, 3, "plain");
    lines.AddSeries(l);
    EXPECT_TRUE(ShownIn(ChartTexts(lines), text));
    ExpectOnlyTheText(ChartTexts(lines, true), text);
    TChart pie;
    auto* p = new TChartSeries(skPie);
    p->SetTitle(text);
    p->AddXY(1, 1, text);
    p->AddXY(2, 3, "plain");
    pie.AddSeries(p);
    EXPECT_TRUE(ShownIn(ChartTexts(pie), text));
    ExpectOnlyTheText(ChartTexts(pie, true), text);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fifo.Opened()) << "a text made the chart open the file it names";
  EXPECT_LT(ProcessSeconds() - start, 30.0);
}

TEST_F(PlainTexts, MessageAndInputBoxesShowTheTextAsItIsAndOpenNothing) {
  TFifoWatch fifo;
  ASSERT_TRUE(fifo.Made());
  const double start = ProcessSeconds();
  for (const std::string& text : HostileTexts(fifo.Path())) {
    SCOPED_TRACE(text);
    std::vector<std::string> shown;
    auto message = [&](QWidget* W) {
      W->grab();
      QPlainTextEdit* view = MessageText(W);
      shown.push_back(view != nullptr ? view->toPlainText().toStdString() : "<no text view>");
      // Laid out in the box, as large as it asks.
      if (view != nullptr) {
        EXPECT_GE(view->width(), view->sizeHint().width());
        EXPECT_GE(view->height(), view->sizeHint().height());
      }
      static_cast<QDialog*>(W)->reject();
    };
    WhenModal(message);
    pvxDialogs()->MessageDlg(text, mtError, mbOK);
    WhenModal(message);
    pvxDialogs()->ShowMessage(text);
    // The stop message of a script quotes a caption: the route of the
    // lower layers' messages.
    pvxRouteMessagesToDialogs();
    WhenModal(message);
    pvxShowMessage(text);
    EXPECT_EQ(shown, std::vector<std::string>(3, text));
    WhenModal([&](QWidget* W) {
      auto* box = qobject_cast<QInputDialog*>(W);
      ASSERT_NE(box, nullptr);
      W->grab();
      EXPECT_EQ(W->windowHandle()->title().toStdString(), text);
      for (QLabel* label : W->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        EXPECT_EQ(Shown(label->text(), label->textFormat()), text);
      }
      EXPECT_EQ(box->textValue().toStdString(), text);
      box->reject();
    });
    std::string value = text;
    EXPECT_FALSE(pvxDialogs()->InputQuery(text, text, value));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fifo.Opened()) << "a text made a box open the file it names";
  EXPECT_LT(ProcessSeconds() - start, 20.0);
}

// A message of one word of a megabyte: the box shows its first 3,999
// characters and an ellipsis (the bound of a message's length), wrapped
// within the box's width, and the text selected whole and copied is the
// text shown.
TEST_F(PlainTexts, AMessageOfOneLongWordWrapsAndCopies) {
  const std::string word(1 << 20, 'w');
  const std::string cut = pvxMessageText(word);
  ASSERT_EQ(cut, std::string(cMessageTextMax - 1, 'w') + "\u2026");
  const double start = ProcessSeconds();
  bool seen = false;
  WhenModal([&](QWidget* W) {
    seen = true;
    auto* box = qobject_cast<QMessageBox*>(W);
    ASSERT_NE(box, nullptr);
    QPlainTextEdit* view = MessageText(W);
    ASSERT_NE(view, nullptr);
    W->grab();
    EXPECT_EQ(view->toPlainText().toStdString(), cut);
    EXPECT_EQ(box->text().toStdString(), cut) << "the box's own text, which others read";
    // Many lines, each within the view's width, and the box within the
    // screen.
    const QTextBlock block = view->document()->firstBlock();
    ASSERT_NE(block.layout(), nullptr);
    EXPECT_GT(block.layout()->lineCount(), 20);
    for (int i = 0; i < block.layout()->lineCount(); ++i)
      EXPECT_LE(block.layout()->lineAt(i).naturalTextWidth(), view->viewport()->width()) << i;
    EXPECT_GE(view->height(), 10 * view->fontMetrics().lineSpacing()) << "laid out in the box, many lines high";
    EXPECT_LE(W->width(), W->screen()->availableGeometry().width());
    EXPECT_LE(W->height(), W->screen()->availableGeometry().height());
    EXPECT_TRUE(view->isVisible());
    // Selected with the keys and copied.
    QApplication::clipboard()->clear();
    view->setFocus();
    view->selectAll();
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), cut);
    box->button(QMessageBox::Ok)->click();
  });
  pvxDialogs()->ShowMessage(word);
  EXPECT_TRUE(seen);
  EXPECT_LT(ProcessSeconds() - start, 10.0);
}

}  // namespace
