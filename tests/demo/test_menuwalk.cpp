// Every entry of every menu and toolbar the demo window shows, driven on
// the real window offscreen with the platform's own dialogs: forms and
// file dialogs are answered as they open. A table holds each entry's
// effect; an entry missing from it, one that does nothing, and one that is
// disabled where no rule disables it all fail. PV_WALK_PRINT=1 prints what
// each entry did in the table's form; PV_WALK_ONLY=text walks only the
// menus whose name holds the text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "cube/pvxgroups.h"
#include "demo/pvdemoform.h"
#include "editors/pvxdetailgrid.h"
#include "editors/pvxmeasureeditor.h"
#include "platform/native/pvnative.h"
#include "platform/pvapplication.h"
#include "platform/pvdialogs.h"
#include "platform/pvrecordingcanvas.h"
#include "slice/pvxaxis.h"
#include "slice/pvxhighlights.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxregions.h"
#include "slice/pvxslicefields.h"
#include "tests/demo/support_demo.h"
#include "views/pvxfilterpopup.h"
#include "views/pvxgriddialogs.h"
#include "views/pvxsliceitems.h"
#include "views/pvxslicestatus.h"

namespace fs = std::filesystem;

namespace {

// What choosing an entry must do.
enum TEffect {
  efForm,     // a dialog opens; Detail: text in its caption
  efWindow,   // a window or drop-down opens without a modal run
  efFile,     // a file is written
  efChange,   // the slice, cube or grid change
  // Run also accepts a changed state for this effect. A choice that is already set, such as "Right
  // justify" in the data menu, changes no state and is recognised by its check mark alone.
  efMark,     // the entry's own check mark follows the choice
  efCopy,     // the clipboard takes the selection
  efMenu,     // the button's own menu opens
  // Run compares this effect with the entry's enabled state and nothing else: a disabled entry
  // passes with it, an enabled one fails with it. No row of kExpected uses it at present, so as
  // the table stands any disabled entry fails.
  efRuleOff,  // disabled, as the rule in Detail says
  efNone,     // nothing, as the rule in Detail says (a drop-down's main part)
};

// One row's expectation. How Detail is read depends on Effect: for efForm it must occur in the
// caption of one of the dialogs that opened, while for efNone it is a reason for the reader and is
// not compared. Run also appends it to the file name it hands to the driver, so for a file effect
// it can carry an extension.
struct TExpect {
  TEffect Effect;
  std::string Detail;
};

// ---------------------------------------------------------------- dialogs

// Answers whatever modal window opens: file dialogs get a file of the walk
// folder with the filter the entry wants, input boxes a text, message
// boxes their first button, forms Cancel (or what the entry asks for).
class TModalDriver {
public:
  // The timer runs for as long as the driver lives. A modal dialog blocks the code that opened it
  // but runs its own event loop, and the timer keeps firing in that loop; this is how a dialog
  // gets answered while the call that opened it has not yet returned. The lambda holds this, which
  // is fine because FTimer is a member and dies with the driver.
  TModalDriver() {
    FTimer.setInterval(5);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
    FTimer.start();
  }
  // Captions of the modal windows met, in the order they opened, one per window. The list is not
  // emptied between entries: Run notes its size before the choice and takes what was added after
  // it.
  std::vector<std::string> Seen;
  // The next file dialog: the name (in the walk folder) and the filter.
  std::string FileName;
  // The file an open dialog chooses.
  std::string OpenName;
  // Counts from 1, as the position in the dialog's filter list; 0 leaves the filter the dialog
  // came with, and so does a number beyond the list.
  int32_t FilterIndex = 0;
  // Acts on a form instead of Cancel; True when it closed the form.
  std::function<bool(QDialog*)> OnForm;

private:
  // One window is handled per tick, the topmost modal one, so a chain such as an options form
  // followed by a save dialog is answered step by step. With no visible modal window the tick does
  // nothing.
  void Tick() {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr || !w->isVisible()) return;
    // A window that is still open after its answer is closed.
    const int tries = w->property("pvWalkTries").toInt();
    // The count is kept on the widget itself, so each new dialog starts at 0 without the driver
    // having to remember or forget pointers. The first tick that sees the window answers it, the
    // second and third (tries 1 and 2) give it time to close, and from the fourth on (tries 3) it
    // is rejected.
    w->setProperty("pvWalkTries", tries + 1);
    if (tries > 0) {
      // Without this a dialog that refuses its answer, for instance because its input does not
      // validate, would stay modal and the test would hang in its event loop.
      if (tries > 2)
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
      return;
    }
    // Reached on the first tick for a window, since later ones returned above; that keeps the list
    // at one caption per window. The caption is taken before the answer, as the answer may close
    // the window.
    Seen.push_back(w->windowTitle().toStdString());
    // The file dialog, the input box and the message box are all QDialog classes too, so they have
    // to be tried before the general form handling further down, which would cancel them.
    if (auto* fd = qobject_cast<QFileDialog*>(w)) {
      const QStringList filters = fd->nameFilters();
      // FilterIndex 2 selects filters[1]. The filter is set before the name, so that the name is
      // given to a dialog already in its final mode.
      if (FilterIndex >= 1 && FilterIndex <= filters.size()) fd->selectNameFilter(filters[FilterIndex - 1]);
      const bool open = fd->acceptMode() == QFileDialog::AcceptOpen;
      fd->selectFile(QString::fromStdString(open ? OpenName : FileName));
      // QFileDialog declares accept() protected while it is public in QDialog, hence the cast. The
      // call is virtual, so the file dialog's own accept still runs.
      static_cast<QDialog*>(fd)->accept();
      return;
    }
    if (auto* in = qobject_cast<QInputDialog*>(w)) {
      // A fixed text that differs from the captions the demo starts with, so a rename shows up as
      // a change. The next Reset opens the example again.
      in->setTextValue("Walked");
      in->accept();
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      // The button is clicked rather than the box closed, so the code that opened it receives a
      // real button as its result.
      if (!box->buttons().isEmpty()) box->buttons().front()->click();
      return;
    }
    // A modal window that is no QDialog has its caption recorded but gets no answer here.
    auto* dlg = qobject_cast<QDialog*>(w);
    if (dlg == nullptr) return;
    // When OnForm returns false the form is still open and falls through to the buttons below.
    // PressOk does that for a form without an OK button.
    if (OnForm && OnForm(dlg)) return;
    // The captions are tried in this order over all buttons, so a form that has both Cancel and OK
    // is cancelled and leaves the slice as it was. The text must match exactly, and hidden buttons
    // are passed over. A form with none of the three is rejected.
    for (const char* caption : {"Cancel", "OK", "Close"})
      for (QPushButton* b : dlg->findChildren<QPushButton*>())
        if (b->text() == caption && b->isVisible()) {
          b->click();
          return;
        }
    dlg->reject();
  }
  QTimer FTimer;
};

// Presses a form's OK button; False when it has none.
bool PressOk(QDialog* ADialog) {
  // The search goes through nested children as well, since findChildren is recursive by default.
  // Visibility is not asked for here, unlike in the driver's own button search.
  for (QPushButton* b : ADialog->findChildren<QPushButton*>())
    if (b->text() == "OK") {
      b->click();
      return true;
    }
  return false;
}

// Builds the readable form used in the table's keys: {"Alignment", "Center"} becomes "Alignment >
// Center". Changing the separator means changing the keys of kExpected with it. An empty path
// gives an empty text.
std::string Join(const std::vector<std::string>& APath) {
  std::string r;
  for (const std::string& s : APath) r += (r.empty() ? "" : " > ") + s;
  return r;
}

// Follows the captions one level at a time from ARoot, whose own caption is not part of the path.
// Hidden items are skipped, and of several visible items with the same caption the first is taken.
// The result is null as soon as one step is not found, and ARoot itself for an empty path.
TMenuItem* FindPath(TMenuItem* ARoot, const std::vector<std::string>& APath) {
  TMenuItem* at = ARoot;
  for (const std::string& caption : APath) {
    TMenuItem* next = nullptr;
    for (int32_t i = 0; i < at->Count() && next == nullptr; ++i)
      if (at->Items(i)->Caption() == caption && at->Items(i)->Visible) next = at->Items(i);
    if (next == nullptr) return nullptr;
    at = next;
  }
  return at;
}

// A leaf of a menu, remembered by captions instead of by item pointer. The menu is opened again
// for each entry, and the captions are looked up anew in whatever items it then has. Enabled is
// false when the leaf or one of the submenus leading to it is disabled.
struct TEntry {
  std::vector<std::string> Path;
  bool Enabled = true;
};

// Collects depth first and in menu order. Submenus add no entry of their own: a visible item with
// children contributes its caption to the path and its enabled state to AEnabled. For example, a
// disabled "Sort" with an enabled child "Ascending" yields {"Sort", "Ascending"} with Enabled
// false. APath is passed by value, so siblings do not see each other's captions.
void Leaves(TMenuItem* AItem, std::vector<std::string> APath, std::vector<TEntry>& AOut, bool AEnabled) {
  for (int32_t i = 0; i < AItem->Count(); ++i) {
    TMenuItem* it = AItem->Items(i);
    if (!it->Visible || it->IsSeparator()) continue;
    std::vector<std::string> p = APath;
    p.push_back(it->Caption());
    if (it->Count() > 0)
      Leaves(it, p, AOut, AEnabled && it->Enabled);
    else
      AOut.push_back({p, AEnabled && it->Enabled});
  }
}

}  // namespace

// ------------------------------------------------------------------ walk

class MenuWalk : public ::testing::Test {
protected:
  // Runs once, before the first fixture object is built. That order matters because the fixture's
  // Driver member starts a QTimer in its constructor, and Qt timers need the application to exist.
  static void SetUpTestSuite() {
    EnsureDemoApp();
    GeneratedDataPath();
  }
  void SetUp() override {
    // Has to come before the form is created and used: TModalDriver can answer only dialogs that
    // really open as modal Qt windows.
    pvxSetDialogService(nullptr);  // the platform's own dialogs
    Folder = std::make_unique<TTempFolder>("walk");
    Form = std::make_unique<TMainForm>(GeneratedDataPath());
    Form->FormCreate();
    Form->SetClientSize(1100, 700);
    Form->Show();
    Form->FormShow();
    Example = Form->FindNode("Several aggregates");
    // A fatal failure in SetUp makes gtest skip the test body, so Reset and the walks may rely on
    // Example being there.
    ASSERT_NE(Example, nullptr);
    // Opens the example before the two files below are saved, so that they hold its layout and its
    // cube.
    Reset();
    // A layout and a cube file to open through the dialogs.
    Form->MDSlice.SaveToFile(Folder->Path() + "given.mds", {pvxiss_Groups, pvxiss_Filters, pvxiss_Charts});
    // Both given files are written during SetUp, before any Run compares folder listings, so they
    // do not count as files an entry wrote.
    Form->MDCube.SaveToFile(Folder->Path() + "given.mdc", nullptr);
    pvxSetMenuChooser([this](TPopupMenu* M) -> TMenuItem* {
      // The chooser stands in for the user whenever a popup menu opens. It records the menu, then
      // names the item to choose; with an empty Pick, or a path the menu does not have, it returns
      // null and nothing is chosen. Opening a menu just to look at it and opening it to choose are
      // therefore the same call with a different Pick.
      LastMenu = M;
      return Pick.empty() ? nullptr : FindPath(M->Items(), Pick);
    });
  }
  // The chooser goes first because its lambda captures this fixture. The form is destroyed before
  // the folder, so that no window is left working with files in it, and the events still pending
  // are handled last.
  void TearDown() override {
    pvxSetMenuChooser(nullptr);
    Form.reset();
    Folder.reset();
    pvxProcessEvents();
  }

  // The example as it opens, the grid at 100 % with its first cell chosen.
  void Reset() {
    // Order counts here: drop-downs are closed, the cube is dropped and opened again, and only
    // then are scale, selection and page set, because opening the example comes with its own
    // layout. Needs the Form that SetUp made, as Example is a node of that form's tree.
    TMainForm& f = *Form;
    // Drop-downs left open close first.
    for (TpvxSliceCustomItemsZone* z : {static_cast<TpvxSliceCustomItemsZone*>(f.MDGrid->YDimsZone()),
                                        static_cast<TpvxSliceCustomItemsZone*>(f.MDGrid->XDimsZone()),
                                        static_cast<TpvxSliceCustomItemsZone*>(f.MDGrid->PageDimsZone()),
                                        static_cast<TpvxSliceCustomItemsZone*>(f.MDGrid->FieldsZone())})
      if (z->PopupWindow() != nullptr) z->PopupWindow()->CloseUp(true);
    pvxProcessEvents();
    // The cube file again: filters, groups and hidden nodes of the last
    // entry go with it.
    f.SetActiveCube(nullptr);
    f.OpenExample(Example, true);
    // Scale, selection and active page are part of State(), and entries of earlier steps change
    // them. The chosen cell also gives entries such as "Sort by focused row" and "Copy" a known
    // cell to act on.
    f.MDGrid->SetScale(100);
    f.MDGrid->DataZone()->SelectCell(0, 0, false);
    f.Pages->SetActivePageIndex(0);
    pvxProcessEvents();
  }

  // Everything an entry may change, as one text.
  std::string State() {
    // The text is only ever compared with another State() of the same window, so its format is
    // free, but two calls with nothing changed in between must give the same text. A value that
    // varies by itself would make each entry look as if it had an effect. An entry whose effect is
    // missing here is reported as having changed nothing, so a new kind of effect needs its value
    // added.
    TMainForm& f = *Form;
    std::ostringstream s;
    TMemoryStream m;
    f.MDSlice.SaveToStream(&m, {pvxiss_Groups, pvxiss_Filters, pvxiss_Charts});
    // The layout is taken as raw bytes with an explicit length, so zero bytes inside it do not cut
    // the text short.
    s << std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
    s << "|records " << f.MDCube.RecordCount() << "|caption " << f.MDCube.Caption();
    s << "|scale " << f.MDGrid->Scale() << "|paint " << static_cast<int>(f.MDGrid->PaintStyle());
    // Selecting a row, a column or everything changes no layout, so the "Select" entries are
    // recognised by this rectangle.
    const TpvxGridSelection& sel = f.MDGrid->DataZone()->Selection();
    s << "|selection " << sel.Rect.Left << "," << sel.Rect.Top << "," << sel.Rect.Right << "," << sel.Rect.Bottom;
    s << "|page " << f.Pages->ActivePageIndex();
    s << "|legend " << static_cast<int>(f.pvxChart1->LegendAlignment());
    s << "|status " << f.MDGrid->StatusZone()->HasScale() << f.MDGrid->StatusZone()->HasScaleSlider();
    // Both axes are written in a fixed order. These values cover the "Axis type" and "Grand total"
    // entries of the header menus, including which additional total functions are on.
    for (TpvxAxisContainer* a : {f.MDSlice.XAxisContainer(), f.MDSlice.YAxisContainer()}) {
      s << "|axis " << a->GetVisibleNodeCount() << " " << static_cast<int>(a->AxisType()) << " "
        << static_cast<int>(a->GrandTotalPosition()) << " " << a->CountAdditionalGrandTotalFunctions();
      // Writes one 0 or 1 for each function from af_Sum to af_FormulaDetail. A function added
      // outside that range would not be noticed by the comparison.
      for (int32_t fn = af_Sum; fn <= af_FormulaDetail; ++fn)
        s << a->AdditionalGrandTotalFunctions().Contains(static_cast<TpvxAgrFunc>(fn));
    }
    s << "|cells " << f.MDGrid->DataZone()->GetColCount() << "x" << f.MDGrid->DataZone()->GetRowCount();
    // What the layout does not keep of the fields.
    for (TpvxFieldsContainer* c : {static_cast<TpvxFieldsContainer*>(f.MDSlice.XAxisContainer()),
                                   static_cast<TpvxFieldsContainer*>(f.MDSlice.YAxisContainer())})
      for (int32_t i = 0; i < c->Fields()->Count(); ++i) {
        // Alignment, sort direction and the collapsed flag of each field on the two axes. Fields
        // in the page area are not visited here; moving a field there still shows, as it leaves
        // its axis.
        TpvxAxisField* a = c->Fields()->GetItem(i);
        s << "|field " << a->Caption() << static_cast<int>(a->Alignment()) << static_cast<int>(a->SortDirection())
          << a->SliceField()->Collapsed();
      }
    s << "|chart " << static_cast<int>(f.pvxChart1->pvSeriesType()) << f.pvxChart1->Frozen();
    return s.str();
  }
  // Names only, without size or content, and without descending into subfolders. Overwriting an
  // existing file would therefore go unnoticed, which is why Run gives each entry a new file name.
  std::set<std::string> Files() const {
    std::set<std::string> r;
    for (const auto& e : fs::directory_iterator(Folder->Path())) r.insert(e.path().filename().string());
    return r;
  }
  // The address after the title keeps apart two windows with the same caption, so a second window
  // of the same kind still makes the set differ. Hidden windows are left out; a window hidden
  // after one entry counts as opened if a later entry shows it again.
  std::set<std::string> Windows() const {
    std::set<std::string> r;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && !w->property("pvWalkKnown").toBool())
        r.insert(w->windowTitle().toStdString() + "#" + std::to_string(reinterpret_cast<uintptr_t>(w)));
    return r;
  }
  void HideNewWindows() {
    // Hides every visible top-level window except the main one, whether it is new or not. The
    // windows are neither closed nor deleted, since they belong to the code that opened them;
    // Reset closes the grid's drop-downs properly later.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w != pvxQt(Form->Widget())) w->hide();
  }

  // Opens a menu (AOpen makes it pop up), lists its entries and chooses
  // each in turn on a fresh window, checking the table.
  void WalkMenu(const std::string& ASource, const std::function<void()>& AOpen,
                const std::function<void()>& APrepare = nullptr, bool AReset = true) {
    // The text is searched for in the menu's name, case-sensitively. The filter sits in WalkMenu,
    // so what goes straight to Run, such as the main menu and the toolbar buttons themselves, is
    // walked in any case.
    if (const char* only = std::getenv("PV_WALK_ONLY"); only != nullptr && ASource.find(only) == std::string::npos)
      return;
    // Preparation comes after the reset because it builds on the fresh layout and the reset would
    // undo it: the group made for "header menu on a group" is gone after each reset and has to be
    // made again.
    if (AReset) Reset();
    if (APrepare) APrepare();
    // With nothing picked, this first opening only shows the menu, so its entries can be listed
    // without choosing one.
    Pick.clear();
    LastMenu = nullptr;
    AOpen();
    // Leaves this menu's walk only; the caller goes on with the next menu. Clearing LastMenu
    // beforehand makes sure that a menu from an earlier walk does not pass for this one.
    ASSERT_NE(LastMenu, nullptr) << ASource << ": no menu opened";
    std::vector<TEntry> entries;
    // The whole list is taken before the first choice, because choices change the window and with
    // it what the menu would offer.
    Leaves(LastMenu->Items(), {}, entries, true);
    EXPECT_FALSE(entries.empty()) << ASource;
    for (const TEntry& e : entries) {
      const std::string key = ASource + " / " + Join(e.Path);
      if (AReset) Reset();
      if (APrepare) APrepare();
      Pick.clear();
      AOpen();  // prepared as the user would see it
      // Looked up again by path, since the reset and the new opening may have rebuilt the items.
      // The item can be missing, and then it counts as unchecked before.
      TMenuItem* item = FindPath(LastMenu->Items(), e.Path);
      const bool checkedBefore = item != nullptr && item->Checked();
      // From here to the end of Run the opening of the menu belongs to the way the entry is
      // chosen, so it must not be taken for an efMenu effect.
      InMenu = true;
      Run(
          key, e.Enabled,
          [&] {
            // The path is set for this one opening and cleared straight after, so that the later
            // opening that looks for the check mark does not choose the entry a second time.
            Pick = e.Path;
            AOpen();
            Pick.clear();
          },
          [&] {
            // Opens the menu once more to read the mark after the choice.
            AOpen();
            TMenuItem* again = FindPath(LastMenu->Items(), e.Path);
            // True unless the entry was unchecked before and is unchecked now. "Right justify",
            // checked before and after, counts as marked; so does a toggle like "Calc for
            // selection > Sum" whose mark goes from on to off.
            return again != nullptr && (again->Checked() || again->Checked() != checkedBefore);
          });
      InMenu = false;
    }
  }

  // Chooses one entry and compares what happened with the table.
  void Run(const std::string& AKey, bool AEnabled, const std::function<void()>& AChoose,
           const std::function<bool()>& AMarked = nullptr) {
    // Noted before any check, so disabled and failing entries also count as met when the test
    // finally compares the table with what was walked.
    Walked.insert(AKey);
    auto it = Expected().find(AKey);
    const bool known = it != Expected().end();
    // A disabled entry is not chosen at all. It passes if its row says efRuleOff, and fails if it
    // has another effect or no row.
    if (!AEnabled) {
      EXPECT_TRUE(known && it->second.Effect == efRuleOff) << AKey << ": disabled, and no rule disables it";
      if (Print()) std::printf("    {\"%s\", {efRuleOff, \"\"}},\n", AKey.c_str());
      return;
    }
    // The snapshots are taken right before the choice, after reset and preparation, so that
    // neither of those counts as the entry's effect.
    const std::string before = State();
    const std::set<std::string> files = Files(), windows = Windows();
    const size_t seen = Driver.Seen.size();
    const std::string clip = pvxClipboardText();
    // A known mark on the clipboard: anything else found there afterwards was put there by the
    // entry. Comparing with the earlier content would miss a copy that yields the same text again.
    pvxClipboardSetText("-");
    LastMenu = nullptr;
    // The counter gives each enabled entry a name of its own, "out1", "out2" and so on, with the
    // row's Detail behind it. A repeated name would overwrite a file, and Files(), which compares
    // names, would see no difference.
    Driver.FileName = Folder->Path() + "out" + std::to_string(++FileCount) + (known ? it->second.Detail : "");
    // The driver keeps its settings from one entry to the next, so each of them is set anew here;
    // 0 leaves a dialog's own filter alone.
    Driver.FilterIndex = 0;
    if (known && it->second.Effect == efFile && it->second.Detail == ".mds") Driver.FilterIndex = 2;
    if (known && it->second.Effect == efFile && it->second.Detail == ".mdc") Driver.FilterIndex = 1;
    Driver.OpenName = Folder->Path() + (known && it->second.Detail == "open given.mdc" ? "given.mdc" : "given.mds");
    // An export's option form is accepted as it comes; its save dialog
    // then takes the file of the walk folder.
    if (known && it->second.Effect == efFile && AKey.find("Export to") != std::string::npos) Driver.OnForm = PressOk;
    // Returns once the modal dialogs that the entry opened are closed; the driver answers them
    // from its timer during this call.
    AChoose();
    // Back to cancelling forms, so the acceptance meant for an export does not reach the next
    // entry's dialog.
    Driver.OnForm = nullptr;
    // Read now, because AMarked below may open the menu again and set LastMenu.
    const bool menu = LastMenu != nullptr;
    // Lets work the entry posted to the event queue finish before the comparisons, such as a
    // window that is shown a little later.
    pvxProcessEvents();
    // Just the dialogs of this entry: what was added to Seen since its size was noted.
    std::vector<std::string> forms(Driver.Seen.begin() + static_cast<std::ptrdiff_t>(seen), Driver.Seen.end());
    // All four comparisons are made before windows are hidden and the menu is opened again for its
    // mark, since both of these would disturb what is being compared.
    const bool changed = State() != before;
    const bool wrote = Files() != files;
    const bool opened = Windows() != windows;
    const bool copied = pvxClipboardText() != "-";
    HideNewWindows();
    // The choice may have removed the very header the menu is opened on, as "Hide node" does.
    // HeaderAt then returns a point outside the grid, and with Quiet set it does not report that
    // as a failure.
    Quiet = true;
    const bool marked = AMarked && AMarked();
    Quiet = false;
    std::string seenText = forms.empty() ? "" : forms.front();
    if (Print()) {
      // Prints a single effect, the first that applies in this order, even when several do. An
      // export entry opens its options form and writes a file, so it is printed as efForm with the
      // form's caption although its row says efFile. "NOTHING" is not a name of the enum; such a
      // row needs efNone and a reason.
      const char* kind = !forms.empty()    ? "efForm"
                         : wrote           ? "efFile"
                         : changed         ? "efChange"
                         : copied          ? "efCopy"
                         : opened          ? "efWindow"
                         : marked          ? "efMark"
                         : menu && !InMenu ? "efMenu"
                                           : "NOTHING";
      std::printf("    {\"%s\", {%s, \"%s\"}},\n", AKey.c_str(), kind, seenText.c_str());
    }
    // Checked after printing, so that print mode also shows a row for an entry the table does not
    // have yet.
    if (!known) {
      ADD_FAILURE() << AKey << ": not in the table";
      return;
    }
    const TExpect& x = it->second;
    // Only the effect named by the row is tested. An entry may do more besides: a form entry that
    // also changes the slice passes as long as its form was seen.
    switch (x.Effect) {
      case efForm: {
        bool found = false;
        // Any of the entry's dialogs may carry the caption, not just the first; the failure
        // message names the first one seen.
        for (const std::string& f : forms) found |= f.find(x.Detail) != std::string::npos;
        EXPECT_TRUE(found) << AKey << ": no form \"" << x.Detail << "\" (saw " << seenText << ")";
        break;
      }
      case efWindow: EXPECT_TRUE(opened) << AKey << ": no window opened"; break;
      case efFile:
        EXPECT_TRUE(wrote) << AKey << ": no file written";
        // An export must have shown at least two dialogs, the options form and the save dialog. A
        // file written without asking for options fails here.
        if (AKey.find("Export to") != std::string::npos) {
          EXPECT_GE(forms.size(), 2u) << AKey << ": options, then the file";
        }
        break;
      case efChange: EXPECT_TRUE(changed) << AKey << ": nothing changed"; break;
      // Either sign will do: a toggle may alter something in State(), while choosing what is
      // already set leaves just the mark.
      case efMark: EXPECT_TRUE(marked || changed) << AKey << ": the choice left no mark"; break;
      case efCopy: EXPECT_TRUE(copied) << AKey << ": nothing copied"; break;
      // Counts only for a button, where the menu is the result of the click. Within WalkMenu the
      // menu was opened by the walk itself.
      case efMenu: EXPECT_TRUE(menu && !InMenu) << AKey << ": no menu opened"; break;
      // Nothing is compared for these rows, not even that the state stayed the same; the row's
      // reason is what explains them.
      case efNone: break;
      case efRuleOff: ADD_FAILURE() << AKey << ": enabled, but its rule disables it"; break;
    }
    (void)clip;
  }

  // Every button of a toolbar: the button itself, and its drop-down's
  // entries.
  void WalkToolbar(const std::string& ASource, TpvxCustomToolbar* ABar, const std::function<void()>& APrepare = nullptr,
                   bool AReset = true) {
    // Each button may be walked twice: first the entries of its drop-down through WalkMenu, then
    // the button's main part through Run. The hint serves as its name in the key, so two buttons
    // of one toolbar with the same hint would share a row.
    for (int32_t i = 0; i < ABar->ButtonCount(); ++i) {
      TToolButton* b = ABar->Buttons(i);
      if (b->Style() == tbsDivider || b->Style() == tbsSeparator) continue;
      const std::string key = ASource + " / " + b->Hint();
      if (AReset) Reset();
      if (APrepare) APrepare();
      // Brings the buttons' enabled and pressed states in line with the window as it has just been
      // prepared, before Down() is read.
      ABar->UpdateState();
      const bool down = b->Down();
      // The button's key becomes the menu's name, which gives keys of three parts such as "pivot
      // toolbar / Export to ... / HTML file...".
      if (b->Style() == tbsDropDown && b->DropdownMenu != nullptr)
        WalkMenu(
            key, [b] { b->DropDown(); }, APrepare, AReset);
      // The drop-down's walk leaves the effect of its last entry behind, so the main part starts
      // again from a fresh window.
      if (AReset) Reset();
      if (APrepare) APrepare();
      ABar->UpdateState();
      // A button has no check mark; its pressed state differing from the one read before stands
      // for it.
      Run(
          key, b->Enabled(), [b] { b->Click(); }, [b, down] { return b->Down() != down; });
    }
  }

  // A point of the grid inside the first header cell that AWanted takes,
  // on either axis.
  TPoint HeaderAt(const std::function<bool(TpvxSliceCustomAxisZone*, const TpvxCellInfo*)>& AWanted) {
    for (TpvxSliceCustomAxisZone* z : {static_cast<TpvxSliceCustomAxisZone*>(Form->MDGrid->YAxisZone()),
                                       static_cast<TpvxSliceCustomAxisZone*>(Form->MDGrid->XAxisZone())}) {
      // The cells are read from the zone's laid-out list, which may be out of date after the
      // layout has changed.
      z->EnsureLayout();
      for (int32_t i = 0; i < z->Cells().Count(); ++i) {
        const TpvxCellInfo* c = z->Cells().Items(i);
        if (!AWanted(z, c)) continue;
        // Cell rectangles count from the zone's client area, while ContextPopup expects a point of
        // the grid. With a client area starting at x 100 and a cell at 20 the result is 124, the 4
        // pixels moving the point off the cell's border.
        const TRect cb = z->GetClientBounds();
        return {cb.Left + c->BoundingRect().Left + 4, cb.Top + c->BoundingRect().Top + 4};
      }
    }
    // Silent while Run only looks for a mark, where a missing header can be the entry's own
    // effect. In all other cases it means the walk is aiming at something that is not there.
    if (!Quiet) ADD_FAILURE() << "no such header";
    return {-1, -1};
  }
  // The text must match the whole cell. The row axis is searched before the column axis, so a text
  // such as "Grand total" that can stand on both is found on the rows first.
  TPoint HeaderAt(const std::string& AText) {
    return HeaderAt([&](TpvxSliceCustomAxisZone*, const TpvxCellInfo* C) { return C->Data.Text == AText; });
  }
  // The field button of the first item of a region that AWanted takes.
  TPoint ButtonAt(const std::function<bool(TObject*)>& AWanted, TpvxSliceItemsZone** AZone = nullptr,
                  int32_t* AIndex = nullptr) {
    // Searches the row, column and page areas in this order, so for a field it is normally the
    // first row field that gets the menu. AZone and AIndex are optional; when nothing matches they
    // keep their old values and a failure is recorded, whether Quiet is set or not.
    TpvxSliceGrid* g = Form->MDGrid.get();
    for (TpvxSliceItemsZone* z : {g->YDimsZone(), g->XDimsZone(), g->PageDimsZone()})
      for (int32_t i = 0; i < z->GetItemCount(); ++i)
        if (AWanted(z->GetItem(i))) {
          if (AZone) *AZone = z;
          if (AIndex) *AIndex = i;
          return ItemAt(z, i);
        }
    ADD_FAILURE() << "no such field button";
    return {-1, -1};
  }
  // P is in grid coordinates. Whether the grid handled the call is not looked at; what matters is
  // whether a menu reached the chooser, which shows in LastMenu.
  void ContextAt(TPoint P) {
    bool handled = false;
    Form->MDGrid->ContextPopup(P, handled);
  }
  // Turns an item's rectangle, which counts from the zone's client area, into a point of the grid
  // 5 pixels inside the item's top left corner.
  TPoint ItemAt(TpvxSliceCustomItemsZone* AZone, int32_t AIndex) {
    const TRect r = AZone->GetItemRect(AIndex);
    const TRect cb = AZone->GetClientBounds();
    return {cb.Left + r.Left + 5, cb.Top + r.Top + 5};
  }

  // It is enough that the variable is set; its value is not read, so 0 turns printing on as well.
  static bool Print() { return std::getenv("PV_WALK_PRINT") != nullptr; }
  static const std::map<std::string, TExpect>& Expected();
  // Parts of the walk: the main menu and the three toolbars; the header
  // menus on a plain value, a group, a total and a measure.
  void WalkMainMenuAndToolbars();
  void WalkHeaderMenus();

  std::unique_ptr<TTempFolder> Folder;
  // Destroyed in TearDown before Folder. A test may replace it with a new window, but Example is
  // then no longer valid.
  std::unique_ptr<TMainForm> Form;
  // Points into the tree of the Form made in SetUp and is not owned here. Reset uses it, so Reset
  // must not be called once Form has been replaced.
  TTreeNode* Example = nullptr;
  // Built with the fixture, so it already answers dialogs while SetUp runs.
  TModalDriver Driver;
  // The captions of the entry the chooser picks at the next opening of a menu. Empty means open
  // and choose nothing, which is the normal state between choices.
  std::vector<std::string> Pick;
  // The menu the chooser was last called with, not owned. It is set to null before a step whose
  // opening of a menu is to be noticed.
  TPopupMenu* LastMenu = nullptr;
  // Keys of all entries met, compared with the table at the end of the walk to find rows that no
  // longer belong to an entry.
  std::set<std::string> Walked;
  // Numbers the file names given to save dialogs; it only grows within one test.
  int32_t FileCount = 0;
  bool Quiet = false;
  // Choosing a menu entry opens its menu: that is no effect of the entry.
  bool InMenu = false;
};

namespace {

// Every entry of the walk with what choosing it is expected to do.
const std::map<std::string, TExpect> kExpected = {
    {"caption menu / Rename", {efForm, "Change cube caption"}},
    {"chart legend menu / Bottom", {efChange, ""}},
    {"chart legend menu / Left", {efChange, ""}},
    {"chart legend menu / Right", {efChange, ""}},
    {"chart legend menu / Top", {efChange, ""}},
    {"chart toolbar / Chart properties", {efForm, "Chart properties"}},
    {"chart toolbar / Chart style / Area style", {efChange, ""}},
    {"chart toolbar / Chart style / Bar style", {efMark, ""}},
    {"chart toolbar / Chart style / Horiz Bar style", {efChange, ""}},
    {"chart toolbar / Chart style / Line style", {efChange, ""}},
    {"chart toolbar / Chart style / Pie style", {efChange, ""}},
    {"chart toolbar / Chart style / Point style", {efChange, ""}},
    {"chart toolbar / Chart style", {efMenu, ""}},
    {"chart toolbar / Copy", {efCopy, ""}},
    {"chart toolbar / Data managment", {efForm, "Data Management"}},
    {"chart toolbar / Frozen chart", {efChange, ""}},
    {"chart toolbar / Legend", {efChange, ""}},
    {"chart toolbar / Marks", {efChange, ""}},
    {"chart toolbar / Open chart template", {efForm, "Open chart template"}},
    {"chart toolbar / Save chart template", {efForm, "Save chart template"}},
    {"data menu / Alignment > Center", {efChange, ""}},
    {"data menu / Alignment > Left justify", {efChange, ""}},
    {"data menu / Alignment > Right justify", {efMark, ""}},
    {"data menu / Copy", {efCopy, ""}},
    {"data menu / Delete measure", {efChange, ""}},
    {"data menu / Display as > Grand total percent", {efChange, ""}},
    {"data menu / Display as > Group percent by column", {efChange, ""}},
    {"data menu / Display as > Group percent by row", {efChange, ""}},
    {"data menu / Display as > Original value", {efMark, ""}},
    {"data menu / Display as > Rank by column", {efChange, ""}},
    {"data menu / Display as > Rank by row", {efChange, ""}},
    {"data menu / Display as > Total percent by column", {efChange, ""}},
    {"data menu / Display as > Total percent by row", {efChange, ""}},
    {"data menu / Properties...", {efForm, "Measure Editor [Sum]"}},
    {"data menu / Select > Select all", {efChange, ""}},
    {"data menu / Select > Select column", {efChange, ""}},
    {"data menu / Select > Select row", {efChange, ""}},
    {"data menu / Sort by focused column", {efChange, ""}},
    {"data menu / Sort by focused row", {efChange, ""}},
    {"detail window toolbar / Export to ... / Excel 97/2000/XP file...", {efFile, ""}},
    {"detail window toolbar / Export to ... / HTML file...", {efFile, ""}},
    {"detail window toolbar / Export to ... / Open Document Spreadsheet...", {efFile, ""}},
    {"detail window toolbar / Export to ... / XML Export...", {efFile, ""}},
    {"detail window toolbar / Export to ...",
     {efNone, "the main part of an export drop-down does nothing; its entries export"}},
    {"double click on a data cell", {efForm, "Cell details"}},
    {"field list button", {efWindow, ""}},
    {"field menu on a field / Alignment > Center", {efChange, ""}},
    {"field menu on a field / Alignment > Left justify", {efMark, ""}},
    {"field menu on a field / Alignment > Right justify", {efChange, ""}},
    {"field menu on a field / Clear filter",
     {efNone, "nothing is filtered on a fresh layout; chosen again after a filter"}},
    {"field menu on a field / Clear filter, after a filter", {efChange, ""}},
    {"field menu on a field / Collapse",
     {efNone, "the field's level is the last of its axis: nothing below it to close"}},
    {"field menu on a field / Create <other> group...", {efForm, "Create <other> group..."}},
    {"field menu on a field / Create new group...", {efForm, "Create a new group"}},
    {"field menu on a field / Custom filter...", {efForm, "Range editor"}},
    {"field menu on a field / Expand", {efNone, "the level is open on a fresh layout; chosen again after Collapse"}},
    {"field menu on a field / Move to page", {efChange, ""}},
    {"field menu on a field / Properties...", {efForm, "Dimension Editor [Region]"}},
    {"field menu on a field / Rename...", {efForm, "Change field caption"}},
    {"field menu on a field / Show Top N...", {efForm, "Show Top N..."}},
    {"field menu on a field / Sort > Ascending", {efMark, ""}},
    {"field menu on a field / Sort > Descending", {efChange, ""}},
    {"field menu on a field / Totals > After", {efChange, ""}},
    {"field menu on a field / Totals > Average", {efChange, ""}},
    {"field menu on a field / Totals > Before", {efMark, ""}},
    {"field menu on a field / Totals > Calculation (detail)", {efChange, ""}},
    {"field menu on a field / Totals > Calculation", {efChange, ""}},
    {"field menu on a field / Totals > Count unique", {efChange, ""}},
    {"field menu on a field / Totals > Count", {efChange, ""}},
    {"field menu on a field / Totals > First value", {efChange, ""}},
    {"field menu on a field / Totals > From measure", {efChange, ""}},
    {"field menu on a field / Totals > Hide", {efChange, ""}},
    {"field menu on a field / Totals > Last value", {efChange, ""}},
    {"field menu on a field / Totals > List unique", {efChange, ""}},
    {"field menu on a field / Totals > Maximum", {efChange, ""}},
    {"field menu on a field / Totals > Minimum", {efChange, ""}},
    {"field menu on a field / Totals > Multiplication ", {efChange, ""}},
    {"field menu on a field / Totals > Std Dev", {efChange, ""}},
    {"field menu on a field / Totals > Std DevS", {efChange, ""}},
    {"field menu on a field / Totals > Sum", {efChange, ""}},
    {"field menu on a field / Totals > Variance", {efChange, ""}},
    {"field menu on a field / Totals > VarianceS", {efChange, ""}},
    {"field menu on the measures / Add new measure...", {efForm, "Measure Editor []"}},
    {"field menu on the measures / Alignment > Center",
     {efNone, "the field menu does nothing with this entry for the measures"}},
    {"field menu on the measures / Alignment > Left justify",
     {efNone, "the field menu does nothing with this entry for the measures"}},
    {"field menu on the measures / Alignment > Right justify",
     {efNone, "the field menu does nothing with this entry for the measures"}},
    {"field menu on the measures / Clear filter",
     {efNone, "nothing is filtered on a fresh layout; chosen again after a filter"}},
    {"field menu on the measures / Clear filter, after a hidden measure", {efChange, ""}},
    {"field menu on the measures / Collapse", {efChange, ""}},
    {"field menu on the measures / Custom filter...",
     {efNone, "the field menu does nothing with this entry for the measures"}},
    {"field menu on the measures / Expand",
     {efNone, "the level is open on a fresh layout; chosen again after Collapse"}},
    {"field menu on the measures / Expand, after Collapse", {efChange, ""}},
    {"field menu on the measures / Move to page", {efChange, ""}},
    {"field menu on the measures / Rename...", {efForm, "Change field caption"}},
    {"field menu on the measures / Sort > Ascending",
     {efNone, "the field menu does nothing with this entry for the measures"}},
    {"field menu on the measures / Sort > Descending",
     {efNone, "the field menu does nothing with this entry for the measures"}},
    {"filter popup of a field", {efWindow, ""}},
    {"header menu on a group / Axis type > Standard", {efMark, ""}},
    {"header menu on a group / Axis type > Tree like", {efChange, ""}},
    {"header menu on a group / Delete group", {efChange, ""}},
    {"header menu on a group / Filter out all other items", {efChange, ""}},
    {"header menu on a group / Filter out this item", {efChange, ""}},
    {"header menu on a group / Grand total > After", {efChange, ""}},
    {"header menu on a group / Grand total > Average", {efChange, ""}},
    {"header menu on a group / Grand total > Before", {efMark, ""}},
    {"header menu on a group / Grand total > Calculation (detail)", {efChange, ""}},
    {"header menu on a group / Grand total > Calculation", {efChange, ""}},
    {"header menu on a group / Grand total > Count unique", {efChange, ""}},
    {"header menu on a group / Grand total > Count", {efChange, ""}},
    {"header menu on a group / Grand total > First value", {efChange, ""}},
    {"header menu on a group / Grand total > Hide", {efChange, ""}},
    {"header menu on a group / Grand total > Last value", {efChange, ""}},
    {"header menu on a group / Grand total > List unique", {efChange, ""}},
    {"header menu on a group / Grand total > Maximum", {efChange, ""}},
    {"header menu on a group / Grand total > Minimum", {efChange, ""}},
    {"header menu on a group / Grand total > Multiplication ", {efChange, ""}},
    {"header menu on a group / Grand total > Std Dev", {efChange, ""}},
    {"header menu on a group / Grand total > Std DevS", {efChange, ""}},
    {"header menu on a group / Grand total > Sum", {efChange, ""}},
    {"header menu on a group / Grand total > Variance", {efChange, ""}},
    {"header menu on a group / Grand total > VarianceS", {efChange, ""}},
    {"header menu on a group / Hide node", {efChange, ""}},
    {"header menu on a group / Properties...", {efForm, "Dimension Editor [Region]"}},
    {"header menu on a group / Rename group...", {efForm, "Group rename"}},
    {"header menu on a group / Show hidden nodes",
     {efNone, "nothing is hidden on a fresh layout; chosen again after Hide node"}},
    {"header menu on a measure / Axis type > Standard", {efMark, ""}},
    {"header menu on a measure / Axis type > Tree like", {efChange, ""}},
    {"header menu on a measure / Collapse all", {efChange, ""}},
    {"header menu on a measure / Collapse", {efChange, ""}},
    {"header menu on a measure / Expand all",
     {efNone, "the level is open on a fresh layout; Collapse all shows the pair acts"}},
    {"header menu on a measure / Filter out all other items", {efChange, ""}},
    {"header menu on a measure / Filter out this item", {efChange, ""}},
    {"header menu on a measure / Grand total > After", {efChange, ""}},
    {"header menu on a measure / Grand total > Average", {efChange, ""}},
    {"header menu on a measure / Grand total > Before", {efMark, ""}},
    {"header menu on a measure / Grand total > Calculation (detail)", {efChange, ""}},
    {"header menu on a measure / Grand total > Calculation", {efChange, ""}},
    {"header menu on a measure / Grand total > Count unique", {efChange, ""}},
    {"header menu on a measure / Grand total > Count", {efChange, ""}},
    {"header menu on a measure / Grand total > First value", {efChange, ""}},
    {"header menu on a measure / Grand total > Hide", {efChange, ""}},
    {"header menu on a measure / Grand total > Last value", {efChange, ""}},
    {"header menu on a measure / Grand total > List unique", {efChange, ""}},
    {"header menu on a measure / Grand total > Maximum", {efChange, ""}},
    {"header menu on a measure / Grand total > Minimum", {efChange, ""}},
    {"header menu on a measure / Grand total > Multiplication ", {efChange, ""}},
    {"header menu on a measure / Grand total > Std Dev", {efChange, ""}},
    {"header menu on a measure / Grand total > Std DevS", {efChange, ""}},
    {"header menu on a measure / Grand total > Sum", {efChange, ""}},
    {"header menu on a measure / Grand total > Variance", {efChange, ""}},
    {"header menu on a measure / Grand total > VarianceS", {efChange, ""}},
    {"header menu on a measure / Hide node", {efChange, ""}},
    {"header menu on a measure / Properties...", {efForm, "Measure Editor [Sum]"}},
    {"header menu on a measure / Show hidden nodes",
     {efNone, "nothing is hidden on a fresh layout; chosen again after Hide node"}},
    {"header menu on a total / Axis type > Standard", {efMark, ""}},
    {"header menu on a total / Axis type > Tree like", {efChange, ""}},
    {"header menu on a total / Grand total > After", {efChange, ""}},
    {"header menu on a total / Grand total > Average", {efChange, ""}},
    {"header menu on a total / Grand total > Before", {efMark, ""}},
    {"header menu on a total / Grand total > Calculation (detail)", {efChange, ""}},
    {"header menu on a total / Grand total > Calculation", {efChange, ""}},
    {"header menu on a total / Grand total > Count unique", {efChange, ""}},
    {"header menu on a total / Grand total > Count", {efChange, ""}},
    {"header menu on a total / Grand total > First value", {efChange, ""}},
    {"header menu on a total / Grand total > Hide", {efChange, ""}},
    {"header menu on a total / Grand total > Last value", {efChange, ""}},
    {"header menu on a total / Grand total > List unique", {efChange, ""}},
    {"header menu on a total / Grand total > Maximum", {efChange, ""}},
    {"header menu on a total / Grand total > Minimum", {efChange, ""}},
    {"header menu on a total / Grand total > Multiplication ", {efChange, ""}},
    {"header menu on a total / Grand total > Std Dev", {efChange, ""}},
    {"header menu on a total / Grand total > Std DevS", {efChange, ""}},
    {"header menu on a total / Grand total > Sum", {efChange, ""}},
    {"header menu on a total / Grand total > Variance", {efChange, ""}},
    {"header menu on a total / Grand total > VarianceS", {efChange, ""}},
    {"header menu on a total / Hide node", {efChange, ""}},
    {"header menu on a total / Properties...", {efForm, "Dimension Editor [Region]"}},
    {"header menu on a total / Show hidden nodes",
     {efNone, "nothing is hidden on a fresh layout; chosen again after Hide node"}},
    {"header menu on a total / Show hidden nodes, after Hide node", {efChange, ""}},
    {"header menu on a value / Axis type > Standard", {efMark, ""}},
    {"header menu on a value / Axis type > Tree like", {efChange, ""}},
    {"header menu on a value / Filter out all other items", {efChange, ""}},
    {"header menu on a value / Filter out this item", {efChange, ""}},
    {"header menu on a value / Grand total > After", {efChange, ""}},
    {"header menu on a value / Grand total > Average", {efChange, ""}},
    {"header menu on a value / Grand total > Before", {efMark, ""}},
    {"header menu on a value / Grand total > Calculation (detail)", {efChange, ""}},
    {"header menu on a value / Grand total > Calculation", {efChange, ""}},
    {"header menu on a value / Grand total > Count unique", {efChange, ""}},
    {"header menu on a value / Grand total > Count", {efChange, ""}},
    {"header menu on a value / Grand total > First value", {efChange, ""}},
    {"header menu on a value / Grand total > Hide", {efChange, ""}},
    {"header menu on a value / Grand total > Last value", {efChange, ""}},
    {"header menu on a value / Grand total > List unique", {efChange, ""}},
    {"header menu on a value / Grand total > Maximum", {efChange, ""}},
    {"header menu on a value / Grand total > Minimum", {efChange, ""}},
    {"header menu on a value / Grand total > Multiplication ", {efChange, ""}},
    {"header menu on a value / Grand total > Std Dev", {efChange, ""}},
    {"header menu on a value / Grand total > Std DevS", {efChange, ""}},
    {"header menu on a value / Grand total > Sum", {efChange, ""}},
    {"header menu on a value / Grand total > Variance", {efChange, ""}},
    {"header menu on a value / Grand total > VarianceS", {efChange, ""}},
    {"header menu on a value / Hide node", {efChange, ""}},
    {"header menu on a value / Move to group > Create new...", {efForm, "Create a new group"}},
    {"header menu on a value / Properties...", {efForm, "Dimension Editor [Region]"}},
    {"header menu on a value / Show hidden nodes",
     {efNone, "nothing is hidden on a fresh layout; chosen again after Hide node"}},
    {"main menu / Cross table > Edit styles...", {efForm, "Styles Editor"}},
    {"main menu / Cross table > Paint style > psDefault", {efChange, ""}},
    {"main menu / Cross table > Paint style > psFlat", {efChange, ""}},
    {"main menu / Cross table > Paint style > psStandard", {efChange, ""}},
    {"main menu / Cross table > Paint style > psXP", {efChange, ""}},
    {"main menu / File > Open data file\u2026", {efForm, "Open data file"}},
    {"main menu / Help > About ...", {efForm, "About Pivora demo"}},
    {"measure popup menu / Alignment > Center", {efChange, ""}},
    {"measure popup menu / Alignment > Left justify", {efChange, ""}},
    {"measure popup menu / Alignment > Right justify", {efMark, ""}},
    {"measure popup menu / Delete measure", {efChange, ""}},
    {"measure popup menu / Display as > Grand total percent", {efChange, ""}},
    {"measure popup menu / Display as > Group percent by column", {efChange, ""}},
    {"measure popup menu / Display as > Group percent by row", {efChange, ""}},
    {"measure popup menu / Display as > Original value", {efMark, ""}},
    {"measure popup menu / Display as > Rank by column", {efChange, ""}},
    {"measure popup menu / Display as > Rank by row", {efChange, ""}},
    {"measure popup menu / Display as > Total percent by column", {efChange, ""}},
    {"measure popup menu / Display as > Total percent by row", {efChange, ""}},
    {"measure popup menu / Properties...", {efForm, "Measure Editor"}},
    {"measure popup", {efWindow, ""}},
    {"measure popup: double click on a measure", {efForm, "Measure Editor [Average]"}},
    {"pivot toolbar / Clear grid", {efChange, ""}},
    {"pivot toolbar / Column sort type / Sort by axis values", {efMark, ""}},
    {"pivot toolbar / Column sort type / Sort by focused row", {efChange, ""}},
    {"pivot toolbar / Column sort type / Sort by measure totals", {efChange, ""}},
    {"pivot toolbar / Column sort type", {efNone, "the main part of a sort drop-down does nothing; its entries sort"}},
    {"pivot toolbar / Data marker", {efForm, "Measure Editor [Sum]"}},
    {"pivot toolbar / Display Format", {efForm, "Measure Editor [Sum]"}},
    {"pivot toolbar / Edit Measures", {efForm, "Measure Editor [Sum]"}},
    {"pivot toolbar / Export to ... / Excel 97/2000/XP file...", {efFile, ""}},
    {"pivot toolbar / Export to ... / HTML file...", {efFile, ""}},
    {"pivot toolbar / Export to ... / Open Document Spreadsheet...", {efFile, ""}},
    {"pivot toolbar / Export to ... / XML Export...", {efFile, ""}},
    {"pivot toolbar / Export to ...",
     {efNone, "the main part of an export drop-down does nothing; its entries export"}},
    {"pivot toolbar / Field list", {efWindow, ""}},
    {"pivot toolbar / Hide column zeros", {efChange, ""}},
    {"pivot toolbar / Hide row zeros", {efChange, ""}},
    {"pivot toolbar / Information", {efForm, "Cube information"}},
    {"pivot toolbar / Load / Load additional cube", {efForm, "Open"}},
    {"pivot toolbar / Load / Load cube", {efForm, "Open"}},
    {"pivot toolbar / Load / Load schema", {efForm, "Open"}},
    {"pivot toolbar / Load", {efForm, "Open"}},
    {"pivot toolbar / Row sort type / Sort by axis values", {efMark, ""}},
    {"pivot toolbar / Row sort type / Sort by focused column", {efChange, ""}},
    {"pivot toolbar / Row sort type / Sort by measure totals", {efChange, ""}},
    {"pivot toolbar / Row sort type", {efNone, "the main part of a sort drop-down does nothing; its entries sort"}},
    {"pivot toolbar / Save", {efForm, "Save As"}},
    {"pivot toolbar / Transpose", {efChange, ""}},
    {"sources table menu / Copy", {efCopy, ""}},
    {"sources toolbar / Export to ... / Excel 97/2000/XP file...", {efFile, ""}},
    {"sources toolbar / Export to ... / HTML file...", {efFile, ""}},
    {"sources toolbar / Export to ... / Open Document Spreadsheet...", {efFile, ""}},
    {"sources toolbar / Export to ... / XML Export...", {efFile, ""}},
    {"sources toolbar / Export to ...",
     {efNone, "the main part of an export drop-down does nothing; its entries export"}},
    {"status bar menu / Calc for selection > Average", {efMark, ""}},
    {"status bar menu / Calc for selection > Count", {efMark, ""}},
    {"status bar menu / Calc for selection > Maximum", {efMark, ""}},
    {"status bar menu / Calc for selection > Minimum", {efMark, ""}},
    {"status bar menu / Calc for selection > Sum", {efMark, ""}},
    {"status bar menu / Scale slider", {efChange, ""}},
    {"status bar menu / Scale", {efChange, ""}},
};

}  // namespace

// Defined down here because the table follows the class, which needs no more than the declaration.
const std::map<std::string, TExpect>& MenuWalk::Expected() { return kExpected; }

void MenuWalk::WalkMainMenuAndToolbars() {
  TMainForm& f = *Form;
  // Main menu items are clicked directly and not through a popup, so the chooser and Pick play no
  // part. There is also no reset between them: each entry starts from the state the one before it
  // left, which matters for choices such as the paint styles, where choosing the current one
  // changes nothing.
  for (int32_t i = 0; i < f.MainMenu1->Items()->Count(); ++i) {
    TMenuItem* top = f.MainMenu1->Items()->Items(i);
    std::vector<TEntry> entries;
    // The top item's caption is put in front of the paths, so that they can be followed from the
    // root of the menu and read like "main menu / File > ...".
    Leaves(top, {top->Caption()}, entries, true);
    for (const TEntry& e : entries)
      Run(
          "main menu / " + Join(e.Path), e.Enabled, [&] { FindPath(f.MainMenu1->Items(), e.Path)->Click(); },
          [&] { return FindPath(f.MainMenu1->Items(), e.Path)->Checked(); });
  }

  // The pivot grid's toolbar, the sources table's and the chart's.
  WalkToolbar("pivot toolbar", f.pvSliceGridToolbar1.get());
  WalkToolbar("sources toolbar", f.pvxCubeGridToolbar1.get());
  // Reset returns to page 0, so the chart's page has to be shown again in the preparation of each
  // step.
  WalkToolbar("chart toolbar", f.pvxChartToolBar1.get(), [&] { f.Pages->SetActivePageIndex(1); });
}

void MenuWalk::WalkHeaderMenus() {
  TMainForm& f = *Form;
  // The point is looked up at each opening and not once in advance, because resets and choices lay
  // the headers out anew.
  WalkMenu("header menu on a value", [&] { ContextAt(HeaderAt("Europe")); });
  // Puts "Europe" and "Asia" into a new group of the first row field. Reset opens the cube afresh,
  // which drops earlier groups, so the new one has index 0 and the two additions can name it by
  // that number. Grouping is switched on first.
  const auto makeGroup = [&] {
    TpvxSliceField* region = f.MDSlice.YAxisContainer()->Fields()->GetItem(0)->SliceField();
    region->SetCanGroup(true);
    region->GetGroupManager()->CreateGroup("Old world");
    region->GetGroupManager()->AddUVValueInGroup(Variant("Europe"), 0);
    region->GetGroupManager()->AddUVValueInGroup(Variant("Asia"), 0);
  };
  WalkMenu(
      "header menu on a group", [&] { ContextAt(HeaderAt("Old world")); }, makeGroup);
  WalkMenu("header menu on a total", [&] { ContextAt(HeaderAt("Grand total")); });
  // Recognised by its level and not by its text: the first header cell whose axis level holds the
  // measures.
  WalkMenu("header menu on a measure", [&] {
    ContextAt(HeaderAt([](TpvxSliceCustomAxisZone* Z, const TpvxCellInfo* C) {
      return Z->GetAxisContainer()->GetLevelInfo(C->Data.TreeRect.Level).IsMeasure;
    }));
  });
}

TEST_F(MenuWalk, EveryEntryDoesWhatItOffers) {
  TMainForm& f = *Form;
  // Stays valid through the whole test, since Reset opens the example again in the same window and
  // does not create a new one.
  TpvxSliceGrid* g = f.MDGrid.get();

  // The main menu and the toolbars, then the header menus.
  WalkMainMenuAndToolbars();
  WalkHeaderMenus();

  // The data menu on a cell, the caption's, the status bar's.
  WalkMenu("data menu", [&] {
    // Aims 3 pixels inside cell (1, 1). The cell's rectangle counts from the data zone's client
    // area, so the area's offset is added to get a point of the grid.
    TpvxSliceDataZone* d = g->DataZone();
    const TRect r = d->DataPointToRect(DataPoint(1, 1));
    const TRect cb = d->GetClientBounds();
    ContextAt({cb.Left + r.Left + 3, cb.Top + r.Top + 3});
  });
  // A fixed point near the grid's top left corner, in the caption line.
  WalkMenu("caption menu", [&] { ContextAt({20, 5}); });
  WalkMenu("status bar menu", [&] {
    // Unlike the cell rectangles, the status zone's bounding rectangle is used as a grid position
    // without adding an offset.
    const TRect r = g->StatusZone()->BoundingRect();
    ContextAt({r.Left + 30, r.Top + 5});
  });

  // The field menus: a row field, a column field, the measures button.
  const auto isField = [](TObject* O) { return dynamic_cast<TpvxAxisField*>(O) != nullptr; };
  // The measures share the areas with ordinary fields but are another class, so the item's type
  // tells the two kinds of button apart.
  const auto isMeasures = [](TObject* O) { return dynamic_cast<TpvxMeasuresContainer*>(O) != nullptr; };
  WalkMenu("field menu on a field", [&] { ContextAt(ButtonAt(isField)); });
  WalkMenu("field menu on the measures", [&] { ContextAt(ButtonAt(isMeasures)); });

  // The drop-downs: the field list button, a field's filter and the
  // measures' list, with the menu of the measures list.
  Reset();
  // Goes to Run directly, since a drop-down window opens here and no menu is involved.
  Run("field list button", true, [&] { g->FieldsZone()->DropDown(0); });
  // Run has hidden the window but not closed it, so the zone still holds it. The Reset that
  // follows closes it properly.
  EXPECT_NE(g->FieldsZone()->PopupWindow(), nullptr);
  Reset();
  // Filled by ButtonAt inside the lambdas below and shared among them: the later steps on the
  // measures' drop-down reach its window through this zone.
  TpvxSliceItemsZone* zone = nullptr;
  int32_t index = -1;
  Run("filter popup of a field", true, [&] {
    ButtonAt(isField, &zone, &index);
    zone->DropDown(index);
  });
  Reset();
  Run("measure popup", true, [&] {
    ButtonAt(isMeasures, &zone, &index);
    zone->DropDown(index);
  });
  // Its menu, and a double click on a measure, which opens the measure's
  // properties.
  WalkMenu(
      "measure popup menu",
      [&] {
        // The window hangs on the zone that the preparation has filled in. The assertion leaves
        // this lambda only; WalkMenu then finds that no menu was opened and stops there.
        auto* popup = dynamic_cast<TpvxMeasurePopup*>(zone->PopupWindow());
        ASSERT_NE(popup, nullptr);
        // The menu of the row under the mouse: the second measure's.
        popup->PreparePopupMenuFor(popup->DataProvider()->GetVisibleByIndex(1));
        // The position is of no importance, as the chooser answers in place of the user.
        popup->Menu()->Popup(0, 0);
      },
      [&] {
        // Reset closes the measures' drop-down, so it is opened again before each entry of its
        // menu.
        ButtonAt(isMeasures, &zone, &index);
        zone->DropDown(index);
      });
  Reset();
  // Opened outside Run on purpose: the drop-down is then part of the snapshot taken before the
  // choice, and what counts is the form opened by the double click.
  ButtonAt(isMeasures, &zone, &index);
  zone->DropDown(index);
  Run("measure popup: double click on a measure", true, [&] {
    auto* popup = dynamic_cast<TpvxMeasurePopup*>(zone->PopupWindow());
    ASSERT_NE(popup, nullptr);
    // Calls the action of a double click on the row directly, without sending a mouse event. Index
    // 1 is the second visible measure, whose editor carries "Average" in its caption.
    popup->DataProvider()->PerformDefaultNodeAction(popup->DataProvider()->GetVisibleByIndex(1));
  });
  pvxProcessEvents();

  // The chart's legend menu.
  WalkMenu(
      "chart legend menu", [&] { f.pvxChart1->LegendMenu()->Popup(0, 0); }, [&] { f.Pages->SetActivePageIndex(1); });

  // The sources table's menu.
  WalkMenu("sources table menu", [&] {
    // Showing the page and choosing a cell happen in the opening itself, so they are repeated
    // whenever the menu is opened. The chosen cell gives "Copy" something to take.
    f.Pages->SetActivePageIndex(2);
    TpvxCubeDataZone* d = f.CubeGrid->DataZone();
    d->SelectCell(0, 0, false);
    const TRect cb = d->GetClientBounds();
    bool handled = false;
    f.CubeGrid->ContextPopup({cb.Left + 40, cb.Top + 30}, handled);
  });

  // The detail window that a double click on a cell opens, and its toolbar.
  Reset();
  Run("double click on a data cell", true, [&] {
    TpvxSliceDataZone* d = g->DataZone();
    const TRect r = d->DataPointToRect(DataPoint(1, 1));
    const TRect cb = d->GetClientBounds();
    // DblClick takes coordinates of the zone, whereas ContextPopup takes those of the grid, so the
    // zone's own position is subtracted again. With a zone at x 80, its client area at 81 and the
    // cell at 60, the call gets 81 + 60 + 3 - 80 = 64.
    d->DblClick(cb.Left + r.Left + 3 - d->Left(), cb.Top + r.Top + 3 - d->Top());
  });
  Reset();
  // The toolbar exists only while the detail window does, so its walk takes place inside the
  // callback. Resetting is turned off because Reset drops the cube whose records this window
  // shows.
  ShowDetails(&f.MDSlice, g->PaintStyle(), TPoint{1, 1}, [&](TForm&, TpvxCubeGridToolbar& ABar, TpvxDetailGrid&) {
    WalkToolbar("detail window toolbar", &ABar, nullptr, false);
  });

  // Entries whose state is the fresh layout's, after their opposite.
  const auto choose = [&](const std::function<void()>& AOpen, const std::vector<std::string>& APath) {
    // Chooses one entry without checking its effect. Used alone it sets up a state; inside Run it
    // is the choice being tested.
    Pick = APath;
    AOpen();
    Pick.clear();
  };
  const auto onEurope = [&] { ContextAt(HeaderAt("Europe")); };
  const auto onTotal = [&] { ContextAt(HeaderAt("Grand total")); };
  const auto onMeasures = [&] { ContextAt(ButtonAt(isMeasures)); };
  const auto onField = [&] { ContextAt(ButtonAt(isField)); };
  // The first choice is made before Run takes its snapshot, so the hidden node belongs to the
  // state before and showing it again has to change something. The pairs below work the same way.
  Reset();
  choose(onEurope, {"Hide node"});
  Run("header menu on a total / Show hidden nodes, after Hide node", true,
      [&] { choose(onTotal, {"Show hidden nodes"}); });
  Reset();
  choose(onMeasures, {"Collapse"});
  Run("field menu on the measures / Expand, after Collapse", true, [&] { choose(onMeasures, {"Expand"}); });
  Reset();
  // The filter is set from a header of the first row field and cleared from that field's button,
  // which is the one ButtonAt finds first.
  choose(onEurope, {"Filter out this item"});
  Run("field menu on a field / Clear filter, after a filter", true, [&] { choose(onField, {"Clear filter"}); });
  Reset();
  // Hidden through the measure itself and not through a menu; the menu's "Clear filter" has to
  // bring it back.
  f.MDSlice.MeasuresContainer()->GetMeasure(0)->SetVisible(false);
  Run("field menu on the measures / Clear filter, after a hidden measure", true,
      [&] { choose(onMeasures, {"Clear filter"}); });

  // Every entry of the table was met.
  for (const auto& [key, expect] : Expected()) EXPECT_TRUE(Walked.count(key)) << key << ": listed but never shown";
}

// The toolbar's Save with the second filter writes the layout (a name
// typed with ".mdc" is saved with ".mds"); a fresh window opening it
// through the toolbar shows the same cells.
TEST_F(MenuWalk, ALayoutSavedFromTheToolbarReopensWithTheSameCells) {
  TMainForm& f = *Form;
  // Something of the user's own: a group and a collapsed level.
  TpvxSliceField* region = f.MDSlice.YAxisContainer()->Fields()->GetItem(0)->SliceField();
  // A group is part of what the layout must carry: its caption is looked for in the reopened
  // window at the end.
  region->SetCanGroup(true);
  region->GetGroupManager()->CreateGroup("Old world");
  region->GetGroupManager()->AddUVValueInGroup(Variant("Europe"), 0);
  // One text per row over all columns, so two windows are compared by what their cells show and
  // not by how their layouts are stored.
  const auto cells = [](TMainForm& F) {
    std::vector<std::string> r;
    TpvxSlice& s = F.MDSlice;
    for (int32_t row = 0; row < s.GetRowCount(); ++row)
      r.push_back(s.GetAsPlainText(row, row, 0, s.GetColCount() - 1, true));
    return r;
  };
  const std::vector<std::string> before = cells(f);
  // Keeps the comparison meaningful: with an empty or nearly empty grid, equal cells would prove
  // little.
  ASSERT_GT(before.size(), 3u);
  TToolButton* save = nullptr;
  TToolButton* load = nullptr;
  // Buttons are found by their hint, as their position in the toolbar may change.
  for (int32_t i = 0; i < f.pvSliceGridToolbar1->ButtonCount(); ++i) {
    TToolButton* b = f.pvSliceGridToolbar1->Buttons(i);
    if (b->Hint() == "Save") save = b;
    if (b->Hint() == "Load") load = b;
  }
  ASSERT_TRUE(save && load);
  (void)load;
  // The name asks for a cube while the chosen filter asks for a layout; the filter has to win,
  // which the two checks on the files confirm.
  Driver.FileName = Folder->Path() + "mine.mdc";
  Driver.FilterIndex = 2;
  // Returns after the driver has accepted the save dialog, so the file can be looked for straight
  // away.
  save->Click();
  pvxProcessEvents();
  ASSERT_TRUE(fs::exists(Folder->Path() + "mine.mds"));
  EXPECT_FALSE(fs::exists(Folder->Path() + "mine.mdc")) << "the cube was written instead";

  // A fresh program: the example's cube, then the layout through Load.
  Form.reset();
  // The old window is gone before the new one is built, so nothing of the group can survive in
  // memory and whatever comes back must come from the file. Example belonged to the old window, so
  // the node is looked up in the new one.
  Form = std::make_unique<TMainForm>(GeneratedDataPath());
  Form->FormCreate();
  Form->Show();
  Form->OpenExample(Form->FindNode("Orders 2019-2024"), true);
  // The start must differ from the saved cells; otherwise the equality after loading would hold
  // even if loading did nothing.
  EXPECT_NE(cells(*Form), before);
  Driver.OpenName = Folder->Path() + "mine.mds";
  // The main part of the Load button opens the file dialog, and the driver picks OpenName there.
  for (int32_t i = 0; i < Form->pvSliceGridToolbar1->ButtonCount(); ++i)
    if (Form->pvSliceGridToolbar1->Buttons(i)->Hint() == "Load") Form->pvSliceGridToolbar1->Buttons(i)->Click();
  pvxProcessEvents();
  EXPECT_EQ(cells(*Form), before);
  TpvxSliceField* again = Form->MDSlice.YAxisContainer()->Fields()->GetItem(0)->SliceField();
  // Stops the test before the caption of group 0 is asked for when there is no group.
  ASSERT_TRUE(again->GetHasGroups());
  EXPECT_EQ(again->GetGroupCaption(0), "Old world");
}

// The measure editor of the program offers Add (the rule dialog is
// installed); a rule added through the real dialog paints the cells.
TEST_F(MenuWalk, ARuleAddedThroughTheRuleDialogPaints) {
  TMainForm& f = *Form;
  auto* measures = f.MDSlice.MeasuresContainer();
  TpvxMeasureField* m = measures->GetMeasure(0);
  // The test counts rules from zero and compares with a painting without any, so the measure must
  // start with none.
  ASSERT_EQ(m->Highlights()->Count(), 0);
  // Paints the grid onto a canvas that records the drawing calls and returns them as text, which
  // makes two paintings comparable without images.
  const auto paint = [&] {
    TRecordingCanvas c(f.MDGrid->Width(), f.MDGrid->Height());
    f.MDGrid->PaintWindow(&c);
    return c.Dump();
  };
  const std::string plain = paint();
  // The editor is created directly and not shown modally, so its actions can be called one after
  // another and its state read in between.
  TpvxMeasureEditorForm form(nullptr);
  form.Setup(&f.MDSlice, m, 3);
  EXPECT_TRUE(form.actAdd->Enabled());
  EXPECT_FALSE(form.actEdit->Enabled()) << "no rule chosen yet";
  // Without this the driver would cancel the rule dialog and no rule would be added.
  Driver.OnForm = PressOk;
  const size_t seen = Driver.Seen.size();
  // Opens the rule dialog and returns when the driver has pressed its OK button.
  form.actAddExecute();
  Driver.OnForm = nullptr;
  ASSERT_GT(Driver.Seen.size(), seen) << "no rule dialog";
  // The rule is looked for first in the editor's own list and, after Apply, in the measure's. With
  // a rule there, Edit has to be enabled as well.
  ASSERT_EQ(form.HighlightRules()->Count(), 1);
  EXPECT_TRUE(form.actEdit->Enabled());
  form.Apply();
  ASSERT_EQ(m->Highlights()->Count(), 1);
  // Compares the whole recording with the one made before the rule, so a rule that is stored but
  // does not reach the painting fails here.
  EXPECT_NE(paint(), plain) << "the rule changed no cell";
}
