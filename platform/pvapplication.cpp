#include "platform/pvapplication.h"
#include "platform/native/pvnative.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontDatabase>
#include <QStyleFactory>
#include <QUrl>

#include <memory>
#include <new>

#include "foundation/pvxres.h"
#include "foundation/pvxservices.h"
#include "foundation/pvxutils.h"
#include "platform/pvcontrols.h"
#include "platform/pvdialogs.h"
#include "platform/pvfont.h"
#include "platform/pvforms.h"
#include "platform/pvgraphics.h"

namespace {

class TDesktopOpener : public IpvFileOpener {
public:
  bool OpenDocument(const std::string& DocumentPath) override { return pvxOpenDocumentOnDesktop(DocumentPath); }
};

TDesktopOpener gOpener;

// The event loop's handler of errors: an error that a user's action raises
// and nothing on its way caught is reported in an error box, and the
// program goes on with its next event, instead of the error unwinding
// through the toolkit and ending the process. An error of a paint is
// reported once the paint is over: a box opened inside it would be painted
// inside the paint.
class TReportingApplication : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject* AReceiver, QEvent* AEvent) override {
    try {
      return QApplication::notify(AReceiver, AEvent);
    } catch (const std::exception& E) {
      if (AEvent->type() == QEvent::Paint)
        pvxReportActionErrorLater(E);
      else
        pvxReportActionError(E);
      return false;
    }
  }
};
// Made here when the program has none; never destroyed, since the
// process's static objects (fonts, styles) outlive main.
QApplication* gOwnApp = nullptr;
int gArgc = 1;
char gArg0[] = "pivora";
char* gArgv[] = {gArg0, nullptr};
std::string gTitle;

}  // namespace

std::string pvxApplicationTitle() {
  if (!gTitle.empty()) return gTitle;
  return QCoreApplication::instance() != nullptr ? QCoreApplication::applicationName().toStdString() : std::string();
}

void pvxSetApplicationTitle(const std::string& ATitle) { gTitle = ATitle; }

bool pvxOpenDocumentOnDesktop(const std::string& APath) {
  if (APath.empty()) return false;
  QFileInfo fi(QString::fromStdString(APath));
  if (!fi.exists() || !fi.isFile()) return false;
  // A local-file URL goes to the desktop's handler for the file type; the
  // path is never part of a command line.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(fi.absoluteFilePath()));
}

void pvxSetupPlatform() {
  if (QApplication::instance() == nullptr) return;
  // One widget style everywhere, so offscreen pictures look like the desktop.
  if (QStyle* s = QStyleFactory::create("Fusion")) QApplication::setStyle(s);
  // DejaVu Sans is what every Debian desktop has; it keeps text readable
  // offscreen, where no desktop font settings exist.
  const QStringList families = QFontDatabase::families();
  std::string family = families.contains("DejaVu Sans") ? "DejaVu Sans" : QApplication::font().family().toStdString();
  pvxSetDefaultFontName(family);
  QFont f(QString::fromStdString(family));
  f.setPixelSize(12);
  QApplication::setFont(f);
  pvxInstallPaletteColors();
  pvxSetFileOpener(&gOpener);
  pvxRouteMessagesToDialogs();
}

void pvxTeardownPlatformHooks() {
  pvxUninstallPaletteColors();
  if (pvxGetFileOpener() == &gOpener) pvxSetFileOpener(nullptr);
  pvxSetShowMessageProc(nullptr);
}

void pvxStartPlatform(int& argc, char** argv) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
    gOwnApp = new TReportingApplication(argc, argv);
  pvxSetupPlatform();
}

namespace {

// The text of an error for its box: a failed allocation says so in the
// program's words (its own text names the library's type).
std::string ErrorText(const std::exception& E) {
  if (dynamic_cast<const std::bad_alloc*>(&E) != nullptr) return pvxResText("sOutOfMemory");
  const std::string text = E.what();
  return text.empty() ? std::string("Error") : text;
}

void ReportText(const std::string& AText) {
  // A second error while the box of the first is open is not stacked.
  static bool reporting = false;
  if (reporting) return;
  reporting = true;
  try {
    pvxDialogs()->MessageDlg(AText, mtError, mbOK);
  } catch (...) {
  }
  reporting = false;
}

}  // namespace

void pvxReportActionError(const std::exception& E) { ReportText(ErrorText(E)); }

void pvxReportActionErrorLater(const std::exception& E) {
  static const auto alive = std::make_shared<bool>(true);
  pvxQueueCall(alive, [text = ErrorText(E)] { ReportText(text); });
}

void pvxEnsurePlatform() { pvxStartPlatform(gArgc, gArgv); }

namespace {
int gLoopDepth = 0;
}  // namespace

int pvxRunEventLoop() {
  if (pvxMainFormClosed()) return 0;
  // With a main form only its closing ends the program; a secondary window
  // closed while the main form is out of sight does not.
  const bool quitOnLast = QApplication::quitOnLastWindowClosed();
  QApplication::setQuitOnLastWindowClosed(pvxMainForm() == nullptr);
  ++gLoopDepth;
  const int code = QApplication::exec();
  --gLoopDepth;
  QApplication::setQuitOnLastWindowClosed(quitOnLast);
  return code;
}

void pvxExitEventLoop(int ACode) {
  // Outside the loop Qt would keep the request and end the next modal run
  // at once.
  if (gLoopDepth > 0) QCoreApplication::exit(ACode);
}

void pvxProcessEvents() {
  QCoreApplication::processEvents();
  pvxProcessQueuedCalls();
}
