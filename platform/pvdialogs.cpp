#include "platform/pvdialogs.h"
#include "platform/native/pvnative.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <filesystem>

#include "foundation/pvxservices.h"
#include "platform/pvapplication.h"
#include "platform/pvcanvas.h"
#include "platform/pvgraphics.h"

namespace {


const char* TypeCaption(TMsgDlgType T) {
  switch (T) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirmation";
    default: return "";
  }
}

// What the title bar holds beside the title: the window's icon and its
// buttons.
constexpr int kTitleBarRoom = 120;

// The width a window needs to show its title whole.
int TitleWidth(const QString& ATitle) {
  QFont f = QApplication::font();
  f.setBold(true);
  return QFontMetrics(f).horizontalAdvance(ATitle) + kTitleBarRoom;
}

// The message and input boxes make themselves as wide as their texts and
// buttons need, which cuts a longer title: a spacer as wide as the title,
// added last to the box's layout, keeps it whole.
void KeepTitleWhole(QDialog& ABox) {
  ABox.sizeHint();  // an input box lays itself out on first need
  auto* spacer = new QSpacerItem(TitleWidth(ABox.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
  if (auto* grid = qobject_cast<QGridLayout*>(ABox.layout()))
    grid->addItem(spacer, grid->rowCount(), 0, 1, grid->columnCount());
  else if (ABox.layout() != nullptr)
    ABox.layout()->addItem(spacer);
  else
    delete spacer;
}

// The text of a message box: plain text, never read as markup; a word too
// long for a line wraps where it must (one 4,000-character word showed as
// one cut line); it can be selected, with the mouse or the keys, and
// copied. As wide as its longest line up to a bound, as high as its lines
// up to another, then with a scroll bar.
class TMessageText : public QPlainTextEdit {
public:
  TMessageText(const QString& AText, QWidget* AParent) : QPlainTextEdit(AParent) {
    setObjectName("pv_message_text");
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::ClickFocus);
    QPalette p = palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    setPalette(p);
    setPlainText(AText);
    document()->setDocumentMargin(0);
    Measure();
  }
  QSize sizeHint() const override { return FSize; }
  QSize minimumSizeHint() const override { return FSize; }

private:
  static constexpr int kWidthMax = 480;
  // The lines of the text at a width, as the view breaks them.
  int LinesAt(int AWidth) const {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    int lines = 0;
    for (const QString& paragraph : toPlainText().split(u'\n')) {
      QTextLayout layout(paragraph, font());
      layout.setTextOption(option);
      layout.beginLayout();
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(AWidth);
        ++lines;
      }
      layout.endLayout();
      lines = std::max(lines, 1);
    }
    return lines;
  }
  void Measure() {
    const QFontMetrics m(font());
    int widest = 0;
    for (const QString& paragraph : toPlainText().split(u'\n'))
      widest = std::max(widest, m.horizontalAdvance(paragraph));
    // The view's own margins around the text.
    const int margins = 2 * frameWidth() + 2 * static_cast<int>(document()->documentMargin()) + 8;
    // A pixel or two over the text's own width, which has fractions.
    const int width = std::clamp(widest + margins + 2, 60, kWidthMax);
    const int lines = LinesAt(width - margins);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int heightMax = screen != nullptr ? screen->availableGeometry().height() * 3 / 5 : 400;
    const int height = lines * m.lineSpacing() + margins;
    FSize =
        QSize(width + (height > heightMax ? verticalScrollBar()->sizeHint().width() : 0), std::min(height, heightMax));
  }
  QSize FSize;
};

// The box's own label gives way to the text above (the label keeps the
// text, which is what the box's text() reads).
void ShowPlainText(QMessageBox& ABox) {
  ABox.setTextFormat(Qt::PlainText);
  auto* label = ABox.findChild<QLabel*>("qt_msgbox_label");
  if (label == nullptr || ABox.layout() == nullptr) return;
  auto* text = new TMessageText(ABox.text(), &ABox);
  // The label's layout item comes back to us; the label stays the box's.
  QLayoutItem* old = ABox.layout()->replaceWidget(label, text);
  if (old == nullptr) {
    delete text;
    return;
  }
  delete old;
  label->hide();
}

class TQtDialogService : public IpvxDialogService {
public:
  bool InputQuery(const std::string& ACaption, const std::string& APrompt, std::string& AValue) override {
    QInputDialog box(QApplication::activeWindow());
    box.setInputMode(QInputDialog::TextInput);
    box.setWindowTitle(pvxQtTitle(ACaption));
    box.setLabelText(pvxQString(APrompt));
    for (QLabel* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    box.setTextValue(pvxQString(AValue));
    KeepTitleWhole(box);
    if (box.exec() != QDialog::Accepted) return false;
    AValue = box.textValue().toStdString();
    return true;
  }

  int32_t MessageDlg(const std::string& AMessage, TMsgDlgType AType, uint32_t AButtons) override {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(TypeCaption(AType));
    box.setText(pvxQString(pvxMessageText(AMessage)));
    switch (AType) {
      case mtWarning: box.setIcon(QMessageBox::Warning); break;
      case mtError: box.setIcon(QMessageBox::Critical); break;
      case mtInformation: box.setIcon(QMessageBox::Information); break;
      case mtConfirmation: box.setIcon(QMessageBox::Question); break;
      default: break;
    }
    struct TMap {
      uint32_t Button;
      QMessageBox::StandardButton Qt;
      int32_t Result;
    };
    static constexpr TMap kMap[] = {
        {mbYes, QMessageBox::Yes, mrYes},
        {mbNo, QMessageBox::No, mrNo},
        {mbOK, QMessageBox::Ok, mrOk},
        {mbCancel, QMessageBox::Cancel, mrCancel},
        {mbAbort, QMessageBox::Abort, mrAbort},
        {mbRetry, QMessageBox::Retry, mrRetry},
        {mbIgnore, QMessageBox::Ignore, mrIgnore},
    };
    QMessageBox::StandardButtons buttons;
    for (const TMap& m : kMap)
      if (AButtons & m.Button) buttons |= m.Qt;
    if (buttons == QMessageBox::NoButton) buttons = QMessageBox::Ok;
    box.setStandardButtons(buttons);
    // Last: the box lays itself out anew when its icon is set.
    ShowPlainText(box);
    KeepTitleWhole(box);
    int r = box.exec();
    for (const TMap& m : kMap)
      if (r == m.Qt) return m.Result;
    return mrCancel;
  }

  // The plain box: the program's title, no icon, an OK button.
  void ShowMessage(const std::string& AMessage) override {
    QMessageBox box(QMessageBox::NoIcon, pvxQtTitle(pvxApplicationTitle()), pvxQString(pvxMessageText(AMessage)),
                    QMessageBox::Ok, QApplication::activeWindow());
    ShowPlainText(box);
    KeepTitleWhole(box);
    box.exec();
  }

  bool SelectDirectory(const std::string& ACaption, const std::string& ARoot, std::string& ADirectory) override {
    QString d = QFileDialog::getExistingDirectory(QApplication::activeWindow(), pvxQtTitle(ACaption),
                                                  pvxQString(ADirectory.empty() ? ARoot : ADirectory));
    if (d.isEmpty()) return false;
    ADirectory = d.toStdString();
    return true;
  }

  bool OpenFile(TFileDialogOptions& AOptions) override {
    const QStringList filters = FilterList(AOptions);
    QString sel = SelectedFilter(filters, AOptions.FilterIndex);
    QString f = QFileDialog::getOpenFileName(QApplication::activeWindow(), pvxQtTitle(AOptions.Title),
                                             StartPath(AOptions), filters.join(";;"), &sel);
    if (f.isEmpty()) return false;
    AOptions.FileName = f.toStdString();
    StoreFilterIndex(filters, sel, AOptions);
    return true;
  }

  bool SaveFile(TFileDialogOptions& AOptions) override {
    // The overwrite question is ours, after the default extension is added.
    const QStringList filters = FilterList(AOptions);
    QString sel = SelectedFilter(filters, AOptions.FilterIndex);
    QString f =
        QFileDialog::getSaveFileName(QApplication::activeWindow(), pvxQtTitle(AOptions.Title), StartPath(AOptions),
                                     filters.join(";;"), &sel, QFileDialog::DontConfirmOverwrite);
    if (f.isEmpty()) return false;
    AOptions.FileName = f.toStdString();
    StoreFilterIndex(filters, sel, AOptions);
    return pvxFinishSaveFileName(this, AOptions);
  }

  bool ChooseColor(TColor& AColor) override {
    TColor rgb = ColorToRGB(AColor);
    QColor c = QColorDialog::getColor(QColor(Red(rgb), Green(rgb), Blue(rgb)), QApplication::activeWindow());
    if (!c.isValid()) return false;
    AColor = RGBToColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
    return true;
  }

private:
  static QStringList FilterList(const TFileDialogOptions& O) {
    const QString all = pvxQString(pvxQtFileFilter(O.Filter));
    return all.isEmpty() ? QStringList() : all.split(";;");
  }
  // The filter the dialog opens with: the caller's, counted from 1.
  static QString SelectedFilter(const QStringList& AFilters, int32_t AIndex) {
    return AIndex >= 1 && AIndex <= AFilters.size() ? AFilters[AIndex - 1] : QString();
  }
  // The caller acts by the filter the user left chosen.
  static void StoreFilterIndex(const QStringList& AFilters, const QString& ASelected, TFileDialogOptions& O) {
    const qsizetype i = AFilters.indexOf(ASelected);
    if (i >= 0) O.FilterIndex = static_cast<int32_t>(i) + 1;
  }
  static QString StartPath(const TFileDialogOptions& O) {
    if (O.InitialDir.empty()) return pvxQString(O.FileName);
    return pvxQString((std::filesystem::path(O.InitialDir) / O.FileName).string());
  }
};

TQtDialogService gQtDialogs;
IpvxDialogService* gDialogs = nullptr;

}  // namespace

IpvxDialogService* pvxDialogs() { return gDialogs != nullptr ? gDialogs : &gQtDialogs; }
void pvxSetDialogService(IpvxDialogService* AService) { gDialogs = AService; }

bool pvxFinishSaveFileName(IpvxDialogService* AService, TFileDialogOptions& AOptions) {
  if (AOptions.FileName.empty()) return false;
  std::filesystem::path p(AOptions.FileName);
  std::string ext = AOptions.DefaultExt;
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  if (!ext.empty() && p.extension().empty()) {
    AOptions.FileName += "." + ext;
    p = AOptions.FileName;
  }
  std::error_code ec;
  if (AOptions.OverwritePrompt && std::filesystem::exists(p, ec)) {
    std::string msg = AOptions.FileName + " already exists.\nDo you want to replace it?";
    if (AService->MessageDlg(msg, mtConfirmation, mbYesNo) != mrYes) return false;
  }
  return true;
}

std::string pvxQtFileFilter(const std::string& AFilter) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = AFilter.find('|', start);
    parts.push_back(AFilter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::string out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns = parts[i + 1];
    for (char& c : patterns)
      if (c == ';') c = ' ';
    if (!out.empty()) out += ";;";
    out += parts[i] + " (" + patterns + ")";
  }
  return out;
}

std::string pvxMessageText(std::string_view AText) { return pvCutText(AText, cMessageTextMax); }

void pvxRouteMessagesToDialogs() {
  pvxSetShowMessageProc([](const std::string& AMessage) { pvxDialogs()->ShowMessage(pvxMessageText(AMessage)); });
}

// ------------------------------------------------------------ scripted

TScriptedDialogService::TAnswer TScriptedDialogService::Next(TQuestion Q) {
  FQuestions.push_back(std::move(Q));
  if (FAnswers.empty()) return TAnswer{false, mrCancel, {}};
  TAnswer a = std::move(FAnswers.front());
  FAnswers.pop_front();
  return a;
}

bool TScriptedDialogService::InputQuery(const std::string& ACaption, const std::string& APrompt, std::string& AValue) {
  TAnswer a = Next({"InputQuery", ACaption + ": " + APrompt, 0, mtCustom});
  if (a.Accept) AValue = a.Text;
  return a.Accept;
}

int32_t TScriptedDialogService::MessageDlg(const std::string& AMessage, TMsgDlgType AType, uint32_t AButtons) {
  TAnswer a = Next({"MessageDlg", AMessage, AButtons, AType});
  return a.Accept ? a.Result : mrCancel;
}

void TScriptedDialogService::ShowMessage(const std::string& AMessage) {
  // A plain message needs no answer, so it takes none from the script.
  FQuestions.push_back({"ShowMessage", AMessage, mbOK, mtCustom});
}

bool TScriptedDialogService::SelectDirectory(const std::string& ACaption, const std::string&, std::string& ADirectory) {
  TAnswer a = Next({"SelectDirectory", ACaption, 0, mtCustom});
  if (a.Accept) ADirectory = a.Text;
  return a.Accept;
}

bool TScriptedDialogService::OpenFile(TFileDialogOptions& AOptions) {
  TAnswer a = Next({"OpenFile", AOptions.Title, 0, mtCustom});
  if (!a.Accept) return false;
  AOptions.FileName = a.Text;
  if (a.FilterIndex > 0) AOptions.FilterIndex = a.FilterIndex;
  return true;
}

bool TScriptedDialogService::SaveFile(TFileDialogOptions& AOptions) {
  TAnswer a = Next({"SaveFile", AOptions.Title, 0, mtCustom});
  if (!a.Accept) return false;
  AOptions.FileName = a.Text;
  if (a.FilterIndex > 0) AOptions.FilterIndex = a.FilterIndex;
  return pvxFinishSaveFileName(this, AOptions);
}

bool TScriptedDialogService::ChooseColor(TColor& AColor) {
  TAnswer a = Next({"ChooseColor", {}, 0, mtCustom});
  if (a.Accept) AColor = a.Color;
  return a.Accept;
}
