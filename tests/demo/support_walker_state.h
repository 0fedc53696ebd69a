// What the parts of a walk share (support_walker.h describes the walker):
// the options, the window, the step's random choices and log, what the
// coverage counts, the walk's private folders and what the screen went
// through that a saved layout does not hold. Each part of the walker (its
// steps, the answers to forms, the drill-through, the checks of exports,
// cells, layouts and files) is a class of its own over this state.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/pvdemoform.h"
#include "platform/native/pvinputwidget.h"
#include "tests/demo/support_demo.h"
#include "tests/demo/support_walker.h"

class TpvxAxisField;

namespace walk {

// ------------------------------------------------------------ helpers

std::string Lower(std::string S);
class TWalkState;
// The example, records and fields a layout is saved or loaded over
// (support_walker_layout.cpp).
std::string WalkCubeKey(const TWalkState& W);
// The program's text of a name of its text table: what the walker looks
// for in a menu or a form is the entry the program made from that name.
std::string Res(const char* AName);
std::string Shorten(const std::string& S, size_t N = 60);
// A window title without its bracketed part ("Measure Editor [Sum]").
std::string DialogName(const std::string& ATitle);
// A form of the program by the text its title is made from (the part in
// brackets left out).
bool IsForm(const std::string& ATitle, const char* AName);
std::string ReadFileText(const std::string& APath);
int RunCommand(const std::string& ACommand, std::string& AOutput);
bool HaveCommand(const std::string& AName);
// Files of a folder, recursively, with their sizes.
std::map<std::string, uintmax_t> Listing(const std::string& AFolder, bool ARecursive);
int64_t NowMs();

// The shown and enabled widgets of a kind inside W.
template <class T>
std::vector<T*> Shown(QWidget* W) {
  std::vector<T*> r;
  for (T* c : W->findChildren<T*>())
    if (c->isVisible() && c->isEnabled()) r.push_back(c);
  return r;
}

// The platform controls of a form of one kind (image choosers, script
// editors), found under their widgets.
template <class T>
std::vector<T*> Controls(QWidget* W) {
  std::vector<T*> r;
  for (QWidget* c : W->findChildren<QWidget*>()) {
    if (!c->isVisible()) continue;
    const QPoint at = c->mapToGlobal(QPoint(c->width() / 2, c->height() / 2));
    if (auto* t = dynamic_cast<T*>(pvxinput::ControlAt({at.x(), at.y()})))
      if (std::find(r.begin(), r.end(), t) == r.end()) r.push_back(t);
  }
  return r;
}

class TWalkFailure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// ------------------------------------------------------------ the state

class TWalkState {
public:
  explicit TWalkState(const TWalkOptions& AOptions) : Options(AOptions) {}

  // ---- random: each step draws from its own generator (support_walker.h)
  int32_t Below(int32_t N) {
    if (N <= 0) return 0;
    return static_cast<int32_t>((*Cur)() % static_cast<uint64_t>(N));
  }
  bool Chance(double P) { return std::uniform_real_distribution<double>(0, 1)(*Cur) < P; }
  template <class T>
  const T& Pick(const std::vector<T>& V) {
    return V[static_cast<size_t>(Below(static_cast<int32_t>(V.size())))];
  }
  // Seeds both streams for the step AStep of the walk.
  void SeedStep(int32_t AStep);

  // ---- the step's log and its failures
  void Say(const std::string& S);
  [[noreturn]] void Fail(const std::string& AWhat) { throw TWalkFailure(AWhat); }
  // A failure found inside a step, where the event loop would report an
  // exception as a message: raised by the checks after the step.
  void Defer(const std::string& AWhat) {
    if (Deferred.empty()) Deferred = AWhat;
  }
  // A check not made, and why: counted for the coverage line.
  void LeftOut(const std::string& AWhy, int64_t AHowMany = 1) { LeftOutCounts[AWhy] += AHowMany; }
  // A check made against an outside truth, counted for the coverage line.
  void Checked(const std::string& AWhat, int64_t AHowMany = 1) { CheckedCounts[AWhat] += AHowMany; }
  // Whether the walk checks a fault's behaviour (mended, or asked for).
  bool FaultOn(TWalkFault AFault) const { return FaultsOn[static_cast<size_t>(AFault)]; }

  TWalkOptions Options;
  std::unique_ptr<TMainForm> Form;
  std::array<bool, static_cast<size_t>(TWalkFault::Count)> FaultsOn{};

  std::mt19937_64 Rng, RngLater, RngSteer;
  // The entries a replay's step turns to, in order (TWalkOptions::Steered).
  std::vector<std::string> Forced;
  std::mt19937_64* Cur = &Rng;
  int32_t Step = 0;
  std::ostringstream What;
  std::string Deferred;

  // The walk's private folder, the folder its files are saved to and the
  // temporary folder the program is given.
  std::unique_ptr<TTempFolder> Private;
  std::string Out, Tmp;
  // Files checked in the step and removed after it.
  std::vector<std::string> RemoveAfterCheck;

  // Messages shown in the step (checked after it), and every error text
  // shown in the walk.
  std::vector<std::string> Messages;
  std::set<std::string> ErrorsShown;
  // Entries hidden by hand since the example opened.
  bool HidByHand = false;
  // A node was expanded or collapsed from its header's menu since then.
  bool NodeStatesByHand = false;
  // The step sorted the rows (1) or the columns (2) by the focused cell's
  // column or row; 0 for neither.
  int FocusedSort = 0;
  // The step copied the pivot's selection to the clipboard; the text the
  // clipboard held just before (the walker's mark, put there then).
  bool PivotCopied = false;
  std::string ClipboardBefore;
  // Before a copy: the clipboard holds a mark of the walker's, so that the
  // copy's text is read once, after it.
  void MarkClipboard();
  // A sort entry of a field button's menu chosen in the step: the field
  // and whether "Descending" was chosen (nil when none was).
  const TpvxAxisField* SortClicked = nullptr;
  bool SortClickedDesc = false;
  // A layout file the step saved or opened ("" for none), and the screens
  // of the layouts saved, by file, with the cube they were saved over.
  std::string LayoutSaved, LayoutOpened;
  struct TSavedLayout {
    std::string Screen, Cube;
  };
  std::map<std::string, TSavedLayout> SavedLayouts;

  // The count a steered Top-N form is given, its others member ticked and
  // OK pressed; 0 when the form is not steered.
  int32_t SteerTopNCount = 0;
  // The records of the cell the drill-through window shows.
  int32_t DetailRecords = 0;
  // The entry of the drill-through window's toolbar the final phase steers
  // to ("" for none): the window's first press is that entry.
  std::string DetailTarget;

  // Entries chosen and offered in the menus, dialogs and drop-downs met.
  std::set<std::string> Chosen, Offered, Dialogs;
  // Entries a known fault keeps the walk from choosing: steering passes
  // them by.
  std::set<std::string> Blocked;
  // How often each menu entry was offered in the walk.
  std::map<std::string, int64_t> OfferCounts;
  std::map<std::string, int64_t> LeftOutCounts, CheckedCounts;
};

// The choices of the later kinds of work draw from a stream of their own,
// so the walks of a seed found before keep their steps.
class TLaterStream {
public:
  explicit TLaterStream(TWalkState& W) : FState(W), FOld(W.Cur) { W.Cur = &W.RngLater; }
  ~TLaterStream() { FState.Cur = FOld; }
  TLaterStream(const TLaterStream&) = delete;
  TLaterStream& operator=(const TLaterStream&) = delete;

private:
  TWalkState& FState;
  std::mt19937_64* FOld;
};

// A part of the walker: the state's choices, log and counts at hand.
class TWalkPart {
public:
  explicit TWalkPart(TWalkState& AState) : W(AState) {}
  TWalkPart(const TWalkPart&) = delete;
  TWalkPart& operator=(const TWalkPart&) = delete;

protected:
  int32_t Below(int32_t N) { return W.Below(N); }
  bool Chance(double P) { return W.Chance(P); }
  template <class T>
  const T& Pick(const std::vector<T>& V) {
    return W.Pick(V);
  }
  void Say(const std::string& S) { W.Say(S); }
  [[noreturn]] void Fail(const std::string& AWhat) { W.Fail(AWhat); }
  void Defer(const std::string& AWhat) { W.Defer(AWhat); }
  void LeftOut(const std::string& AWhy, int64_t AHowMany = 1) { W.LeftOut(AWhy, AHowMany); }
  void Checked(const std::string& AWhat, int64_t AHowMany = 1) { W.Checked(AWhat, AHowMany); }

  TWalkState& W;
};

}  // namespace walk
