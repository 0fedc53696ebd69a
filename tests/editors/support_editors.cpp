/*
 * Puts the test process on the offscreen platform before the application object is created, then
 * readies scripting.
 */
#include "support_editors.h"

#include <QApplication>

#include "platform/pvapplication.h"
#include "scripting/bridge/pvxqsinterpreter.h"

void EnsureEditorsApp() {
  if (QApplication::instance() == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    pvxEnsurePlatform();
  }
  pvxInitScripting();
}
