/*
 * Turns a form described as data into a dialog and reads the answers back. The constructor
 * measures the texts to find column widths, places the controls with one running position per
 * page, and sizes the window to the result. Each input is recorded under its name in the form, and
 * ReadInto finds it again by that name. ShowOptions runs the whole cycle: build, show, read on OK,
 * empty the password edits. The service is a single static object that is registered with the
 * exports.
 */
#include "editors/pvxexportdialogs.h"

#include <algorithm>

#include "editors/pvxeditordialog.h"
#include "foundation/pvxres.h"
#include "platform/pvbitmap.h"
#include "platform/pvcanvas.h"
#include "platform/pvdialogs.h"

namespace {

constexpr int32_t kMargin = 8;
// A step is the height plus the gap to the next control: 26 - 22 leaves 4 pixels after a check
// box, 30 - 24 leaves 6 after an edit.
constexpr int32_t kCheckHeight = 22, kCheckStep = 26;
constexpr int32_t kEditHeight = 24, kEditStep = 30;
constexpr int32_t kMemoHeight = 72;
constexpr int32_t kMinContentWidth = 300;
// What the page control takes around a page: its tabs and its frame.
constexpr int32_t kTabsHeight = 34, kFrameWidth = 6;

// Measures texts in the controls' font.
class TTextMeasure {
public:
  // The bitmap is never drawn on; one pixel is enough to get a canvas that measures text.
  TTextMeasure() : FBitmap(1, 1) {}
  int32_t Width(const std::string& S) { return FBitmap.Canvas()->TextWidth(S); }
  int32_t LineHeight() { return FBitmap.Canvas()->TextExtent("Ag").cy; }

private:
  TBitmap FBitmap;
};

// The page a control of the form stands on: 0 for the first page (also for
// an unknown page name), otherwise one past the further page's index.
int32_t PageIndex(const TpvxExportOptionsForm& AForm, const std::string& APage) {
  // The numbers must agree with the order in which the constructor adds pages: PageCaption first,
  // then Pages. With Pages holding "Security" alone, that name gives 1.
  if (APage.empty() || APage == AForm.PageCaption) return 0;
  for (size_t i = 0; i < AForm.Pages.size(); ++i)
    if (AForm.Pages[i] == APage) return static_cast<int32_t>(i) + 1;
  return 0;
}

}  // namespace

TpvxExportOptionsDialog::TpvxExportOptionsDialog(TComponent* AOwner, const TpvxExportOptionsForm& AForm)
    : TForm(AOwner) {
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  SetCaption(StringToControl(AForm.Caption));

  const bool paged = !AForm.PageCaption.empty() || !AForm.Pages.empty();
  // A form without pages still counts as one, so the arrays by page have an entry 0; two further
  // pages give 3.
  const int32_t pageCount = paged ? static_cast<int32_t>(AForm.Pages.size()) + 1 : 1;
  if (paged) {
    Pages = new TPageControl(this);
    Pages->SetParent(this);
    Pages->AddPage(StringToControl(AForm.PageCaption));
    for (const std::string& p : AForm.Pages) Pages->AddPage(StringToControl(p));
  }
  // Looks at Pages to choose the parent, so the page control has to exist before the first control
  // is placed.
  auto place = [this](TWinControl* AControl, int32_t APage) {
    if (Pages != nullptr)
      AControl->SetParent(Pages->Page(APage));
    else
      AControl->SetParent(this);
  };
  auto named = [](TWinControl* AControl, const std::string& AName) {
    if (!AName.empty()) AControl->SetName(AName);
    return AControl;
  };

  // The widths first: every page gets the width of the widest one.
  TTextMeasure measure;
  std::vector<int32_t> labelWidth(static_cast<size_t>(pageCount), 0);
  int32_t contentWidth = kMinContentWidth;
  // Choices stand on the first page, hence index 0. A label of 80 pixels makes a column of 92;
  // with items of 150 the row needs 92 + 150 + 48 = 290, and the minimum of 300 holds.
  for (const auto& c : AForm.Choices) {
    labelWidth[0] = std::max(labelWidth[0], measure.Width(c.Label) + 12);
    int32_t items = 0;
    for (const std::string& i : c.Items) items = std::max(items, measure.Width(i));
    contentWidth = std::max(contentWidth, labelWidth[0] + items + 48);
  }
  for (const auto& c : AForm.Checks) contentWidth = std::max(contentWidth, measure.Width(c.Caption) + 32);
  for (const auto& e : AForm.Edits) {
    size_t p = static_cast<size_t>(PageIndex(AForm, e.Page));
    labelWidth[p] = std::max(labelWidth[p], measure.Width(e.Label + ":") + 12);
  }
  // A separate pass, because a page's label column is final only after all its edits have been
  // measured. Each edit keeps at least 220 pixels beside it.
  for (const auto& e : AForm.Edits)
    contentWidth = std::max(contentWidth, labelWidth[static_cast<size_t>(PageIndex(AForm, e.Page))] + 220);
  bool hasHint = false;
  for (const auto& e : AForm.Edits) hasHint |= !e.Hint.empty();
  // An explanation reads best in lines of some length.
  if (hasHint) contentWidth = std::max(contentWidth, 380);

  // Then the controls, page by page from the top.
  std::vector<int32_t> y(static_cast<size_t>(pageCount), kMargin);
  for (const auto& c : AForm.Choices) {
    // A reference into y: adding to it moves down whatever is placed on this page later.
    int32_t& top = y[0];
    auto* l = new TLabel(this);
    // The list "cbXMLFormat" has the label "lblXMLFormat".
    place(named(l, "lbl" + (c.Name.rfind("cb", 0) == 0 ? c.Name.substr(2) : c.Name)), 0);
    l->SetCaption(StringToControl(c.Label));
    l->SetBounds(kMargin, top + 1, labelWidth[0], 22);
    auto* box = new TComboBox(this, csDropDownList);
    place(named(box, c.Name), 0);
    for (const std::string& i : c.Items) box->AddItem(StringToControl(i));
    // The items have to be in the list before one can be selected.
    box->SetItemIndex(c.ItemIndex);
    box->SetBounds(kMargin + labelWidth[0], top, contentWidth - labelWidth[0], kEditHeight);
    FCombos.push_back({c.Name, box});
    // The label is recorded under the list's name, so LabelOf expects "cbXMLFormat" and not
    // "lblXMLFormat".
    FLabels.push_back({c.Name, l});
    top += kEditStep;
  }
  // On the first page the check boxes continue below the choices, as both use y[0].
  for (const auto& c : AForm.Checks) {
    const int32_t p = PageIndex(AForm, c.Page);
    int32_t& top = y[static_cast<size_t>(p)];
    auto* box = new TCheckBox(this);
    place(named(box, c.Name), p);
    box->SetCaption(StringToControl(c.Caption));
    box->SetChecked(c.Checked);
    box->SetEnabled(c.Enabled);
    box->SetBounds(kMargin, top, contentWidth, kCheckHeight);
    FChecks.push_back({c.Name, box});
    top += kCheckStep;
  }
  for (const auto& e : AForm.Edits) {
    const int32_t p = PageIndex(AForm, e.Page);
    int32_t& top = y[static_cast<size_t>(p)];
    const int32_t lw = labelWidth[static_cast<size_t>(p)];
    auto* l = new TLabel(this);
    place(l, p);
    l->SetCaption(StringToControl(e.Label) + ":");
    l->SetBounds(kMargin, top + 1, lw, 22);
    FLabels.push_back({e.Name, l});
    if (e.Multiline) {
      auto* memo = new TMemo(this);
      place(named(memo, e.Name), p);
      memo->SetText(StringToControl(e.Text));
      memo->SetBounds(kMargin + lw, top, contentWidth - lw, kMemoHeight);
      FMemos.push_back({e.Name, memo});
      // 72 + 30 - 24 = 78, which keeps the same gap of 6 below a memo as below an edit.
      top += kMemoHeight + kEditStep - kEditHeight;
    } else {
      auto* edit = new TEdit(this);
      place(named(edit, e.Name), p);
      edit->SetPasswordMode(e.Password);
      edit->SetText(StringToControl(e.Text));
      edit->SetBounds(kMargin + lw, top, contentWidth - lw, kEditHeight);
      FEdits.push_back({e.Name, edit});
      // Remembered separately so that WipePasswords can empty these edits without the form's
      // description.
      if (e.Password) FPasswords.push_back(edit);
      top += kEditStep;
    }
  }
  // The explanations close their pages.
  const int32_t lineHeight = std::max(measure.LineHeight(), 14);
  // A loop of its own, so that the hints land below all edits of their page and not between them.
  for (const auto& e : AForm.Edits) {
    if (e.Hint.empty()) continue;
    const int32_t p = PageIndex(AForm, e.Page);
    int32_t& top = y[static_cast<size_t>(p)];
    // Wrapping breaks at words, so a line holds a little less than fits.
    const int32_t lines = (measure.Width(e.Hint) * 5 / 4) / contentWidth + 1;
    const int32_t height = lines * (lineHeight + 2) + 4;
    auto* l = new TLabel(this);
    place(l, p);
    l->SetWordWrap(true);
    l->SetCaption(StringToControl(e.Hint));
    l->SetBounds(kMargin, top + 4, contentWidth, height);
    FHints.push_back({e.Name, l});
    top += height + 4;
  }

  // All pages share one page control, so the tallest decides the height.
  FPagesHeight = *std::max_element(y.begin(), y.end()) + kMargin;
  const int32_t innerWidth = contentWidth + 2 * kMargin;
  const int32_t pagesWidth = paged ? innerWidth + kFrameWidth : innerWidth;
  const int32_t pagesHeight = paged ? FPagesHeight + kTabsHeight : FPagesHeight;
  // Without pages the controls already keep their margin to the window edge; a page control needs
  // one around itself. A content width of 300 gives a window of 316 unpaged, and 316 + 6 + 16 =
  // 338 paged.
  const int32_t outer = paged ? kMargin : 0;
  const int32_t width = pagesWidth + 2 * outer;
  // With FPagesHeight 200 this is 8 + 234 + 8 + 25 + 8 = 283 paged and 200 + 8 + 25 + 8 = 241
  // unpaged.
  const int32_t height = outer + pagesHeight + kMargin + kDialogButtonHeight + kMargin;
  if (Pages != nullptr) Pages->SetBounds(outer, outer, pagesWidth, pagesHeight);

  OkBtn = new TButton(this);
  OkBtn->SetParent(this);
  OkBtn->SetName("OkB");
  // A caption given by the filter wins; an empty one falls back to the common resource text.
  OkBtn->SetCaption(StringToControl(AForm.OkCaption.empty() ? pvxResources()->Get("sOkBtn") : AForm.OkCaption));
  OkBtn->ModalResult = mrOk;
  OkBtn->SetDefault(true);
  CancelBtn = new TButton(this);
  CancelBtn->SetParent(this);
  CancelBtn->SetName("CancelB");
  CancelBtn->SetCaption(
      StringToControl(AForm.CancelCaption.empty() ? pvxResources()->Get("sCancelBtn") : AForm.CancelCaption));
  CancelBtn->ModalResult = mrCancel;
  CancelBtn->SetCancel(true);
  SetClientSize(width, height);
  // The fitted size is also the smallest allowed, since Relayout moves only the buttons and the
  // other controls keep their places.
  SetMinSize(width, height);
  OnResize = [this](TObject*) { Relayout(); };
  Relayout();
  if (Pages != nullptr) Pages->SetActivePageIndex(0);
}

// This body runs before the TForm part is torn down, while the edits in FPasswords can still be
// reached. Emptying them a second time after ShowOptions changes nothing.
TpvxExportOptionsDialog::~TpvxExportOptionsDialog() { WipePasswords(); }

void TpvxExportOptionsDialog::Relayout() {
  // At a client width of 338 Cancel starts at 255 and OK at 174, which leaves 6 pixels between
  // them.
  const int32_t top = ClientHeight() - kMargin - kDialogButtonHeight;
  CancelBtn->SetBounds(ClientWidth() - kMargin - kDialogButtonWidth, top, kDialogButtonWidth, kDialogButtonHeight);
  OkBtn->SetBounds(ClientWidth() - kMargin - 2 * kDialogButtonWidth - 6, top, kDialogButtonWidth, kDialogButtonHeight);
}

// The first entry of that name wins.
TWinControl* TpvxExportOptionsDialog::Find(const std::vector<TNamed>& AList, std::string_view AName) const {
  for (const TNamed& n : AList)
    if (n.Name == AName) return n.Control;
  return nullptr;
}

// The casts here and in the methods below hold because each list receives controls of one type
// only; a new kind of control needs its own list.
TCheckBox* TpvxExportOptionsDialog::CheckBoxOf(std::string_view AName) const {
  return static_cast<TCheckBox*>(Find(FChecks, AName));
}
TComboBox* TpvxExportOptionsDialog::ComboBoxOf(std::string_view AName) const {
  return static_cast<TComboBox*>(Find(FCombos, AName));
}
TEdit* TpvxExportOptionsDialog::EditOf(std::string_view AName) const {
  return static_cast<TEdit*>(Find(FEdits, AName));
}
TMemo* TpvxExportOptionsDialog::MemoOf(std::string_view AName) const {
  return static_cast<TMemo*>(Find(FMemos, AName));
}
TLabel* TpvxExportOptionsDialog::LabelOf(std::string_view AName) const {
  return static_cast<TLabel*>(Find(FLabels, AName));
}
TLabel* TpvxExportOptionsDialog::HintOf(std::string_view AName) const {
  return static_cast<TLabel*>(Find(FHints, AName));
}

// Matches by name, so the order of entries does not matter, and an entry without a control keeps
// its value. An edit is looked for first and a memo only when there is none.
void TpvxExportOptionsDialog::ReadInto(TpvxExportOptionsForm& AForm) const {
  for (auto& c : AForm.Checks)
    if (TCheckBox* box = CheckBoxOf(c.Name)) c.Checked = box->Checked();
  for (auto& c : AForm.Choices)
    if (TComboBox* box = ComboBoxOf(c.Name)) c.ItemIndex = box->ItemIndex();
  for (auto& e : AForm.Edits) {
    if (TEdit* edit = EditOf(e.Name))
      e.Text = ControlToString(edit->Text());
    else if (TMemo* memo = MemoOf(e.Name))
      e.Text = ControlToString(memo->Text());
  }
}

void TpvxExportOptionsDialog::WipePasswords() {
  for (TEdit* e : FPasswords) e->SetText(std::string());
}

// ---------------------------------------------------------------- service

TModalResult TpvxExportDialogService::ShowOptions(TpvxExportOptionsForm& AForm) {
  TpvxExportOptionsDialog form(nullptr, AForm);
  // Whatever ends the form other than OK is reported as mrCancel, so callers have two results to
  // handle.
  const TModalResult result = form.ShowModal() == mrOk ? mrOk : mrCancel;
  // Has to come before the wipe, or the passwords would be read back empty. The copies in AForm
  // stay after it and are the caller's to handle.
  if (result == mrOk) form.ReadInto(AForm);
  form.WipePasswords();
  return result;
}

bool TpvxExportDialogService::ExecuteSave(TpvxSaveDialogSettings& ADialog) {
  TFileDialogOptions o;
  o.Filter = ADialog.Filter;
  o.DefaultExt = ADialog.DefaultExt;
  o.InitialDir = ADialog.InitialDir;
  o.FileName = ADialog.FileName;
  o.OverwritePrompt = ADialog.OverwritePrompt;
  // On cancel ADialog is left untouched; on success only the file name is copied back.
  if (!pvxDialogs()->SaveFile(o)) return false;
  ADialog.FileName = o.FileName;
  return true;
}

void TpvxExportDialogService::ShowError(const std::string& AMessage) {
  pvxDialogs()->MessageDlg(AMessage, mtError, mbOK);
}

TpvxExportDialogService* pvxExportDialogService() {
  // Created on the first call and kept until the program ends, so the pointer that
  // pvxInstallExportDialogs registers stays valid through the run.
  static TpvxExportDialogService service;
  return &service;
}

void pvxInstallExportDialogs() { pvxSetExportDialogs(pvxExportDialogService()); }
