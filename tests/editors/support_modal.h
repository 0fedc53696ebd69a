// Answers the modal windows of a test as the user would, one after the
// other as they open: the export option forms (controls found by their
// names, then OK or Cancel pressed) and the platform's own save dialog (a
// file typed, then accepted or cancelled). A window no step expects is
// closed and fails the test, so no test waits for a window forever.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/pvdialogs.h"

namespace modaltest {

using TStep = std::function<void(QWidget* AWindow)>;

// The platform's real save dialog, with every other question logged (and
// answered from the script).
class TRecordingDialogs : public TScriptedDialogService {
public:
  explicit TRecordingDialogs(IpvxDialogService* AReal) : FReal(AReal) {}
  bool SaveFile(TFileDialogOptions& AOptions) override {
    ++Saves;
    return FReal->SaveFile(AOptions);
  }
  // The texts of the error boxes shown.
  std::vector<std::string> Errors() const {
    std::vector<std::string> r;
    for (const auto& q : Questions())
      if (q.Kind == "MessageDlg" && q.Type == mtError) r.push_back(q.Text);
    return r;
  }
  int Saves = 0;

private:
  IpvxDialogService* FReal;
};

class TModalAnswers {
public:
  TModalAnswers() {
    FTimer.setInterval(5);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    FTimer.start();
  }
  ~TModalAnswers() {
    FTimer.stop();
    EXPECT_TRUE(FSteps.empty()) << FSteps.size() << " window(s) expected but never shown";
  }
  TModalAnswers(const TModalAnswers&) = delete;
  TModalAnswers& operator=(const TModalAnswers&) = delete;

  TModalAnswers& Then(TStep AStep) {
    FSteps.push_back(std::move(AStep));
    return *this;
  }
  // The titles of the windows answered, in order.
  const std::vector<std::string>& Shown() const { return FShown; }

private:
  void Poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr || !w->isVisible() || w == FLast) return;
    FLast = w;
    FShown.push_back(qobject_cast<QFileDialog*>(w) != nullptr ? std::string("<save dialog>")
                                                              : w->windowTitle().toStdString());
    if (FSteps.empty()) {
      ADD_FAILURE() << "a window no step expects: " << FShown.back();
      w->close();
      return;
    }
    TStep step = std::move(FSteps.front());
    FSteps.pop_front();
    step(w);
  }

  QTimer FTimer;
  std::deque<TStep> FSteps;
  QPointer<QWidget> FLast;
  std::vector<std::string> FShown;
};

template <class T>
T* Child(QWidget* AWindow, const char* AName) {
  T* c = AWindow->findChild<T*>(QString::fromLatin1(AName));
  EXPECT_NE(c, nullptr) << AName;
  return c;
}

inline void Check(QWidget* W, const char* AName, bool AValue) {
  if (auto* c = Child<QCheckBox>(W, AName)) c->setChecked(AValue);
}
inline void Choose(QWidget* W, const char* AName, int AIndex) {
  if (auto* c = Child<QComboBox>(W, AName)) c->setCurrentIndex(AIndex);
}
inline void Type(QWidget* W, const char* AName, const std::string& AText) {
  if (auto* e = W->findChild<QLineEdit*>(QString::fromLatin1(AName)))
    e->setText(QString::fromStdString(AText));
  else if (auto* m = Child<QPlainTextEdit>(W, AName))
    m->setPlainText(QString::fromStdString(AText));
}
inline void Press(QWidget* W, const char* AName) {
  if (auto* b = Child<QPushButton>(W, AName)) b->click();
}

// An option form: AFill sets its controls, then OK (or Cancel) is pressed.
inline TStep Options(std::function<void(QWidget*)> AFill = nullptr, bool AOk = true) {
  return [AFill, AOk](QWidget* W) {
    EXPECT_EQ(qobject_cast<QFileDialog*>(W), nullptr) << "an option form was expected";
    if (AFill) AFill(W);
    Press(W, AOk ? "OkB" : "CancelB");
  };
}

// The save dialog: APath typed and accepted; an empty path cancels it.
// AFilter (when given) must be among the dialog's file types.
inline TStep SaveAs(const std::string& APath, const std::string& AFilter = {}) {
  return [APath, AFilter](QWidget* W) {
    auto* d = qobject_cast<QFileDialog*>(W);
    if (d == nullptr) {
      ADD_FAILURE() << "the save dialog was expected, not " << W->windowTitle().toStdString();
      W->close();
      return;
    }
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    if (!AFilter.empty()) {
      bool found = false;
      for (const QString& f : d->nameFilters()) found |= f.contains(QString::fromStdString(AFilter));
      EXPECT_TRUE(found) << AFilter << " among " << d->nameFilters().join(";;").toStdString();
    }
    if (APath.empty()) {
      d->reject();
      return;
    }
    d->selectFile(QString::fromStdString(APath));
    // As the Save button does (the dialog's own accept checks the name).
    static_cast<QDialog*>(d)->accept();
  };
}

}  // namespace modaltest
