/*
 * Edits a continuous highlight rule: a color scale of two or three points, a bar chart, or an icon
 * set with a threshold per icon. A change of a control goes straight into the rule through its
 * setters. The rule's change notice then brings DoHighlightChange, which reads the rule back into
 * the controls by way of KindHandler, so the rule is the single source of what is shown.
 * KindHandler picks the visible controls, fills them through ShowScaleOrBar or ShowIconSet, and
 * lets Relayout close the gaps. DoLocalize has to fill the lists before a refresh can show
 * anything.
 */
#include "editors/pvxcontinuoushighlightframe.h"

#include <algorithm>

#include "editors/pvxstyleeditorframe.h"
#include "foundation/pvxres.h"
#include "platform/pvbitmap.h"
#include "platform/pvcanvas.h"
#include "rtl/sysutils.h"
#include "views/pvxiconsets.h"
#include "views/pvximagespopup.h"

namespace {

// The value types from chvNumber on, in order.
const char* const kCommonTypes[] = {"sNumber", "sPercentByRow", "sPercentByCol", "sPercentileByRow",
                                    "sPercentileByCol"};
// The distance between type and index in lists without the bound entries: index 0 is chvNumber,
// index 2 is chvNumber + 2. The lists of the lowest and highest point put two bound entries first
// and use the type itself as index, so they need chvNumber to be 2.
constexpr int32_t kCommonFirst = chvNumber;

constexpr int32_t kLabelH = 16;
// The three point columns; wide enough for the longest type text in the
// platform's font.
constexpr int32_t kColW = 160;
// The columns start at 96, 263 and 430. Labels start at 6 and are 88 wide, so they end at 94, just
// before the first column.
constexpr int32_t kCol1 = 96;
constexpr int32_t kCol2 = kCol1 + kColW + 7;
constexpr int32_t kCol3 = kCol2 + kColW + 7;
constexpr int32_t kLabelW = kCol1 - 8;
constexpr int32_t kControlH = 22;
constexpr int32_t kPreviewH = 25;
// The rounds one change of the rule may take before the frame stops
// following it (each round writes only what differs, so two suffice).
constexpr int kMaxRefreshRounds = 4;

// Evaluated as an argument of the base constructor, hence before the base can create the rule from
// the name.
const char* RuleClass() {
  // The frame's working rule is made by name: the class must be known.
  pvxRegisterViewHighlights();
  return "TpvxContinuousHighlight";
}

bool IsBound(TpvxContinuousHighlightValue T) { return T == chvBoundByRow || T == chvBoundByCol; }

// Shows a number unless the edit already reads it (so a refresh never
// rewrites what the user is typing).
void ShowNumber(TEdit* AEdit, double AValue) {
  // Compares numbers and not texts: "05" stays as typed while the rule holds 5. An empty edit also
  // reads as 0, so it needs its own test to get a number shown.
  if (StrToFloatDef(AEdit->Text(), 0) != AValue || AEdit->Text().empty()) AEdit->SetText(FloatToStr(AValue));
}

// Without ARowText the two bound entries are left out and AColText is not read. "sNumber" then has
// index 0, otherwise index 2. Callers converting an index must know which form the list has.
void FillTypes(TComboBox* ABox, const char* ARowText, const char* AColText) {
  TpvxResources* res = pvxResources();
  ABox->Clear();
  if (ARowText != nullptr) {
    ABox->AddItem(res->Get(ARowText));
    ABox->AddItem(res->Get(AColText));
  }
  for (const char* t : kCommonTypes) ABox->AddItem(res->Get(t));
}

// Gives -1 for a sender that is no component; the handlers refuse negative indexes.
int32_t TagOf(TObject* Sender) {
  auto* c = dynamic_cast<TComponent*>(Sender);
  return c != nullptr ? static_cast<int32_t>(c->Tag()) : -1;
}

// Takes the pointer by reference to null it, because BuildIconRows and FillIconRows read null as
// "no such control". Calling it on null does nothing.
template <class T>
void Free(T*& AControl) {
  delete AControl;
  AControl = nullptr;
}

}  // namespace

TpvxContinuousHighlightEditorFrame::TpvxContinuousHighlightEditorFrame(TComponent* AOwner)
    : TpvxCustomHighlightEditorFrame(AOwner, RuleClass()) {
  auto label = [this](int32_t X, int32_t Y, int32_t W) {
    auto* l = new TLabel(this);
    l->SetParent(this);
    l->SetBounds(X, Y, W, kLabelH);
    return l;
  };
  auto combo = [this](int32_t X, int32_t Y, int32_t W) {
    auto* c = new TComboBox(this, csDropDownList);
    c->SetParent(this);
    c->SetBounds(X, Y, W, kControlH);
    return c;
  };
  auto edit = [this](int32_t X, int32_t Y) {
    auto* e = new TEdit(this);
    e->SetParent(this);
    e->SetBounds(X, Y, kColW, kControlH);
    return e;
  };
  auto colors = [this](int32_t X, int32_t Y) {
    auto* c = new TColorBox(this);
    c->SetParent(this);
    c->SetBounds(X, Y, kColW, kControlH);
    c->SetStyle(pvxStyleColorBoxStyle);
    return c;
  };
  // The dialog's smaller font, so the texts fit their places.
  Font().SetSize(8);
  FontChanged();
  lblHighlightKind = label(6, 10, kLabelW);
  cbHighlightKind = combo(kCol1, 6, kColW);
  lblType = label(6, 54, kLabelW);
  lblValue = label(6, 78, kLabelW);
  lblColor = label(6, 102, kLabelW);
  cbMinValueType = combo(kCol1, 48, kColW);
  cbMidValueType = combo(kCol2, 48, kColW);
  cbMaxValueType = combo(kCol3, 48, kColW);
  lblMinValue = label(kCol1, 32, kColW);
  lblMidValue = label(kCol2, 32, kColW);
  lblMaxValue = label(kCol3, 32, kColW);
  edMinValue = edit(kCol1, 72);
  edMidValue = edit(kCol2, 72);
  edMaxValue = edit(kCol3, 72);
  cbMinValueColor = colors(kCol1, 96);
  cbMidValueColor = colors(kCol2, 96);
  cbMaxValueColor = colors(kCol3, 96);
  pbScale = new TPaintBox(this);
  pbScale->SetParentWidget(Widget());
  pbScale->SetBounds(kCol1, 156, kColW, kPreviewH);
  pbScale->SetColor(clBtnFace);
  lblExample = label(6, 162, kLabelW);
  cbShowCellValue = new TCheckBox(this);
  cbShowCellValue->SetParent(this);
  cbShowCellValue->SetBounds(kCol2, 8, 200, 20);
  // Shares its place with cbMidValueColor, as cbIconSet does with lblMinValue. KindHandler shows
  // one of each pair at a time.
  cbGradientDraw = new TCheckBox(this);
  cbGradientDraw->SetParent(this);
  cbGradientDraw->SetBounds(kCol2, 99, 200, 20);
  lblFrameColor = label(6, 126, kLabelW);
  cbFrameColor = colors(kCol1, 120);
  lblIconSet = label(6, 32, kLabelW);
  cbIconSet = combo(kCol1, 30, kColW);
  // The same height as the pictures FillIconSetImages draws.
  cbIconSet->SetItemHeight(16);
  btnReverseOrder = new TButton(this);
  btnReverseOrder->SetParent(this);
  btnReverseOrder->SetBounds(kCol2, 30, kColW, kControlH);

  // The handlers keep this pointer, so the rule must stay the same object for as long as the
  // controls live.
  TpvxContinuousHighlight* r = Rule();
  cbHighlightKind->OnChange = [this](TObject* S) {
    // DoLocalize raises this flag, but a refresh does not: handlers raised by a refresh still
    // reach the rule.
    if (FFilling) return;
    cbHighlightKindChange(S);
  };
  cbMinValueType->OnChange = [this](TObject* S) {
    if (FFilling) return;
    cbMinValueTypeChange(S);
  };
  cbMidValueType->OnChange = [this](TObject* S) {
    if (FFilling) return;
    cbMidValueTypeChange(S);
  };
  cbMaxValueType->OnChange = [this](TObject* S) {
    if (FFilling) return;
    cbMaxValueTypeChange(S);
  };
  // A number that is not one stores 0.
  auto number = [this, r](TEdit* AEdit, void (TpvxContinuousHighlight::*ASet)(double)) {
    // Everything is captured by value, since the handler runs long after the parameters of this
    // lambda are gone.
    AEdit->OnChange = [this, r, AEdit, ASet](TObject*) {
      if (!FFilling) (r->*ASet)(StrToFloatDef(AEdit->Text(), 0));
    };
  };
  number(edMinValue, &TpvxContinuousHighlight::SetMinValue);
  number(edMidValue, &TpvxContinuousHighlight::SetMidValue);
  number(edMaxValue, &TpvxContinuousHighlight::SetMaxValue);
  auto color = [this, r](TColorBox* ABox, void (TpvxContinuousHighlight::*ASet)(TColor)) {
    ABox->OnChange = [this, r, ABox, ASet](TObject*) {
      if (!FFilling) (r->*ASet)(ABox->Selected());
    };
  };
  color(cbMinValueColor, &TpvxContinuousHighlight::SetMinValueColor);
  color(cbMidValueColor, &TpvxContinuousHighlight::SetMidValueColor);
  color(cbMaxValueColor, &TpvxContinuousHighlight::SetMaxValueColor);
  color(cbFrameColor, &TpvxContinuousHighlight::SetFrameColor);
  cbShowCellValue->OnClick = [this, r](TObject*) {
    if (!FFilling) r->SetShowCellValue(cbShowCellValue->Checked());
  };
  cbGradientDraw->OnClick = [this, r](TObject*) {
    if (!FFilling) r->SetGradientDraw(cbGradientDraw->Checked());
  };
  cbIconSet->OnChange = [this](TObject* S) {
    if (FFilling) return;
    cbIconSetChange(S);
  };
  btnReverseOrder->OnClick = [this](TObject* S) {
    if (FFilling) return;
    btnReverseOrderClick(S);
  };
  pbScale->OnPaint = [this](TControl*, TCanvas* C) { pbScalePaint(C); };
  // A first size of 596 by 187, with room for all three columns; Relayout replaces it once a kind
  // is shown.
  SetFrameSize(kCol3 + kColW + 6, 187);
}

TpvxContinuousHighlightEditorFrame::~TpvxContinuousHighlightEditorFrame() {
  // No refresh may reach the controls while they go.
  Rule()->OnChange = nullptr;
  // Frees the controls here, while the members their handlers use still exist. In the base
  // destructor those members would already be gone.
  DestroyComponents();
}

// Clearing the lists loses their selections, and nothing here restores them: DoHighlightChange
// selects again from the rule.
void TpvxContinuousHighlightEditorFrame::DoLocalize() {
  // Filling a list selects its first item: that is no choice of the user.
  FFilling = true;
  TpvxResources* res = pvxResources();
  auto caption = [res](const char* AName) { return res->Get(AName) + ":"; };
  lblHighlightKind->SetCaption(caption("sHighlightKind"));
  cbHighlightKind->Clear();
  // The index is cast to the kind, so KindToStr has to follow the order of
  // TpvxContinuousHighlightKind.
  for (const char* k : KindToStr) cbHighlightKind->AddItem(res->Get(k));
  lblType->SetCaption(caption("sType"));
  lblValue->SetCaption(caption("sValue"));
  lblColor->SetCaption(caption("sColor"));
  FillTypes(cbMinValueType, "sMinValueByRow", "sMinValueByCol");
  FillTypes(cbMidValueType, nullptr, nullptr);
  FillTypes(cbMaxValueType, "sMaxValueByRow", "sMaxValueByCol");
  lblMinValue->SetCaption(caption("sMinValue"));
  lblMidValue->SetCaption(caption("sMidValue"));
  lblMaxValue->SetCaption(caption("sMaxValue"));
  lblExample->SetCaption(caption("sExample"));
  cbShowCellValue->SetCaption(res->Get("sShowCellValue"));
  cbGradientDraw->SetCaption(res->Get("sGradientDraw"));
  lblFrameColor->SetCaption(caption("sFrameColor"));
  lblIconSet->SetCaption(caption("sIconSet"));
  btnReverseOrder->SetCaption(res->Get("sReverseOrder"));
  cbIconSet->Clear();
  // One empty entry per registered set, so the item index is the set index. The picture stands in
  // for a text.
  for (int32_t i = 0; i < pvxRegisteredIconSets()->Count(); ++i) cbIconSet->AddItem("");
  FillIconSetImages();
  FFilling = false;
}

void TpvxContinuousHighlightEditorFrame::FillIconSetImages() {
  // The closed list shows its item's picture too, so every item carries
  // the drawing of its set.
  for (int32_t i = 0; i < cbIconSet->Count(); ++i) {
    const int32_t n = pvxRegisteredIconSets()->Items(i).Count();
    // The width grows with the number of icons: a set of 3 gives a bitmap 62 wide, a set of 5 one
    // 100 wide.
    TBitmap bmp(5 + n * 19, 16);
    // Set before drawing, because cbIconSetDrawItem clears the area with whatever brush the canvas
    // has.
    bmp.Canvas()->Brush().Color = clWindow;
    cbIconSetDrawItem(i, TRect(0, 0, bmp.Width(), bmp.Height()), bmp.Canvas());
    cbIconSet->SetItemBitmap(i, &bmp);
  }
}

void TpvxContinuousHighlightEditorFrame::Prepare() { TpvxCustomHighlightEditorFrame::Prepare(); }

// Showing the rule can itself write to the rule and raise a notice inside this call. Such a nested
// call just asks for another round, so KindHandler is not entered again from here while it is half
// done.
void TpvxContinuousHighlightEditorFrame::DoHighlightChange(TObject*) {
  // Nothing to show into before the texts and lists are filled.
  if (cbHighlightKind->Count() == 0) return;
  if (FRefreshing) {
    FRefreshAgain = true;
    return;
  }
  FRefreshing = true;
  int rounds = 0;
  // At least one round runs and at most four: after the fourth, rounds reaches 4 and the loop ends
  // even if another notice came in.
  do {
    // Cleared before the round, so a notice raised during it is not lost.
    FRefreshAgain = false;
    cbHighlightKind->SetItemIndex(static_cast<int32_t>(Rule()->Kind()));
    KindHandler();
  } while (FRefreshAgain && ++rounds < kMaxRefreshRounds);
  FRefreshing = false;
  // Repainted after the last round, when the rule and the layout have settled.
  if (pbScale->Visible()) pbScale->Invalidate();
}

void TpvxContinuousHighlightEditorFrame::cbHighlightKindChange(TObject*) {
  const int32_t k = cbHighlightKind->ItemIndex();
  if (k < 0) return;
  Rule()->SetKind(static_cast<TpvxContinuousHighlightKind>(k));
  // Reads the kind back from the rule, so the controls follow what the rule took and not what the
  // list says.
  KindHandler();
}

// The order matters: the controls must be filled before Relayout, which measures the icon rows
// that ShowIconSet creates.
void TpvxContinuousHighlightEditorFrame::KindHandler() {
  const TpvxContinuousHighlightKind K = Rule()->Kind();
  const bool icons = K == chkIconSet;
  for (TWinControl* c :
       std::initializer_list<TWinControl*>{lblMinValue, cbMinValueType, edMinValue, cbMinValueColor, lblMaxValue,
                                           cbMaxValueType, edMaxValue, lblType, lblValue, lblColor})
    c->SetVisible(!icons);
  for (TWinControl* c : std::initializer_list<TWinControl*>{lblMidValue, cbMidValueType, edMidValue, cbMidValueColor})
    c->SetVisible(K == chkThreeColorScale);
  // A bar has one color and it is edited in cbMinValueColor, so the color of the highest point is
  // left out for bars.
  cbMaxValueColor->SetVisible(K == chkTwoColorScale || K == chkThreeColorScale);
  for (TWinControl* c : std::initializer_list<TWinControl*>{lblFrameColor, cbFrameColor, cbGradientDraw})
    c->SetVisible(K == chkBarChart);
  cbShowCellValue->SetVisible(K == chkBarChart || icons);
  for (TWinControl* c : std::initializer_list<TWinControl*>{lblIconSet, cbIconSet, btnReverseOrder})
    c->SetVisible(icons);

  if (icons)
    ShowIconSet();
  else
    ShowScaleOrBar(K);
  Relayout(K);
}

void TpvxContinuousHighlightEditorFrame::ShowScaleOrBar(TpvxContinuousHighlightKind K) {
  TpvxResources* res = pvxResources();
  TpvxContinuousHighlight* r = Rule();
  const bool bar = K == chkBarChart;
  // The icon rows are in none of KindHandler's visibility lists; they leave the screen by being
  // deleted.
  FreeIconRows();
  lblColor->SetCaption(res->Get(bar ? "sBarColor" : "sColor") + ":");
  lblMinValue->SetCaption(res->Get(bar ? "sTheShortestBar" : "sMinValue") + ":");
  lblMaxValue->SetCaption(res->Get(bar ? "sTheLongestBar" : "sMaxValue") + ":");
  // This list has the bound entries, so the type is the index. The handler is then called directly
  // to bring the edit in line.
  cbMinValueType->SetItemIndex(static_cast<int32_t>(r->MinValueType()));
  cbMinValueTypeChange();
  if (!bar) {
    // This list starts at chvNumber, so the offset comes off: chvNumber becomes index 0.
    cbMidValueType->SetItemIndex(static_cast<int32_t>(r->MidValueType()) - kCommonFirst);
    cbMidValueTypeChange();
  }
  cbMaxValueType->SetItemIndex(static_cast<int32_t>(r->MaxValueType()));
  cbMaxValueTypeChange();
  cbMinValueColor->SetSelected(r->MinValueColor());
  if (bar) {
    cbFrameColor->SetSelected(r->FrameColor());
    cbShowCellValue->SetChecked(r->ShowCellValue());
    cbGradientDraw->SetChecked(r->GradientDraw());
  } else {
    cbMidValueColor->SetSelected(r->MidValueColor());
    cbMaxValueColor->SetSelected(r->MaxValueColor());
  }
}

// The direct call to cbIconSetChange creates and fills the rows, also when the selection did not
// change.
void TpvxContinuousHighlightEditorFrame::ShowIconSet() {
  cbShowCellValue->SetChecked(Rule()->ShowCellValue());
  cbIconSet->SetItemIndex(Rule()->IconSet());
  cbIconSetChange();
}

namespace {

// A point's edit: disabled with the point's name for a bound type, else
// the number.
void ShowPoint(TEdit* AEdit, TpvxContinuousHighlightValue AType, double AValue, const char* ABoundText) {
  // The text is replaced only when it differs, because replacing it raises the edit's handler and
  // so another write to the rule.
  if (IsBound(AType)) {
    AEdit->SetEnabled(false);
    const std::string text = pvxResources()->Get(ABoundText);
    // The edit's own handler then stores 0: a bound type uses no number.
    if (AEdit->Text() != text) AEdit->SetText(text);
  } else {
    AEdit->SetEnabled(true);
    ShowNumber(AEdit, AValue);
  }
}

using TTypeSetter = void (TpvxContinuousHighlight::*)(TpvxContinuousHighlightValue);
using TTypeGetter = TpvxContinuousHighlightValue (TpvxContinuousHighlight::*)() const;
using TNumberGetter = double (TpvxContinuousHighlight::*)() const;

// The lowest or highest point's type list changed: the type into the rule,
// then its edit follows.
void PointTypeChanged(TpvxContinuousHighlight* ARule, TComboBox* ABox, TEdit* AEdit, TTypeSetter ASet,
                      TTypeGetter AType, TNumberGetter ANumber, const char* ABoundText) {
  const int32_t i = ABox->ItemIndex();
  if (i < 0) return;
  (ARule->*ASet)(static_cast<TpvxContinuousHighlightValue>(i));
  // The type and number come back from the rule, so the edit shows what was stored even if the
  // setter adjusted it.
  ShowPoint(AEdit, (ARule->*AType)(), (ARule->*ANumber)(), ABoundText);
}

}  // namespace

// Serves the user's choice and the refresh alike. ShowScaleOrBar calls it just after selecting the
// rule's own type, so the write then repeats the stored value.
void TpvxContinuousHighlightEditorFrame::cbMinValueTypeChange(TObject*) {
  PointTypeChanged(Rule(), cbMinValueType, edMinValue, &TpvxContinuousHighlight::SetMinValueType,
                   &TpvxContinuousHighlight::MinValueType, &TpvxContinuousHighlight::MinValue, "sMinValue");
}

// Unlike the outer points, the middle one offers no bound type, so its edit is never disabled and
// simply shows the number.
void TpvxContinuousHighlightEditorFrame::cbMidValueTypeChange(TObject*) {
  const int32_t i = cbMidValueType->ItemIndex();
  // A bound middle point (only from a stored layout) has no entry.
  if (i >= 0) Rule()->SetMidValueType(static_cast<TpvxContinuousHighlightValue>(i + kCommonFirst));
  ShowNumber(edMidValue, Rule()->MidValue());
}

void TpvxContinuousHighlightEditorFrame::cbMaxValueTypeChange(TObject*) {
  PointTypeChanged(Rule(), cbMaxValueType, edMaxValue, &TpvxContinuousHighlight::SetMaxValueType,
                   &TpvxContinuousHighlight::MaxValueType, &TpvxContinuousHighlight::MaxValue, "sMaxValue");
}

// ------------------------------------------------------------ icon set

void TpvxContinuousHighlightEditorFrame::cbIconSetChange(TObject*) {
  const int32_t i = cbIconSet->ItemIndex();
  if (i >= 0 && pvxRegisteredIconSets()->Valid(i)) Rule()->SetIconSet(i);
  // Counted after the set is stored, so the rows fit the new set. Without a valid selection they
  // follow the set the rule already has.
  BuildIconRows(Rule()->GetImageCount());
  FillIconRows();
}

void TpvxContinuousHighlightEditorFrame::FillIconRows() {
  TpvxContinuousHighlight* r = Rule();
  // The smaller of the two counts keeps both the rule's icons and the rows within range.
  const int32_t n = std::min<int32_t>(r->GetImageCount(), static_cast<int32_t>(FIconRules.Rows.size()));
  for (int32_t i = 0; i < n; ++i) {
    TpvxIconRuleControl& row = FIconRules.Rows[static_cast<size_t>(i)];
    row.Icon->SetImageIndex(r->GetImageIndex(i));
    row.Info->SetCaption(r->GetImageInfo(i));
    // Row 0, the lowest icon, has no condition controls to fill.
    if (row.Rule == nullptr) continue;
    // Index 0 is ">=" and index 1 is ">", the order in which BuildIconRows adds them.
    row.Rule->SetItemIndex(r->GetImageValueGE(i) ? 0 : 1);
    ShowNumber(row.Value, r->GetImageValue(i));
    // A bound threshold (only from a stored layout) has no entry: none
    // is selected and the stored type stays.
    const int32_t t = static_cast<int32_t>(r->GetImageValueType(i)) - kCommonFirst;
    row.ValueType->SetItemIndex(t >= 0 ? t : -1);
  }
}

namespace {

void FreeRow(TpvxIconRuleControl& ARow) {
  Free(ARow.Icon);
  Free(ARow.Info);
  Free(ARow.Rule);
  Free(ARow.Value);
  Free(ARow.ValueType);
}

}  // namespace

// The headings are nulled as well, which makes the next BuildIconRows create them anew.
void TpvxContinuousHighlightEditorFrame::FreeIconRows() {
  for (TpvxIconRuleControl& row : FIconRules.Rows) FreeRow(row);
  FIconRules.Rows.clear();
  Free(FIconRules.LblIcon);
  Free(FIconRules.LblValue);
  Free(FIconRules.LblValueType);
}

// Brings the rows to ACount and reuses what exists. Going from 3 to 5 puts two empty rows in
// front: the old rows 0, 1 and 2 become 2, 3 and 4, and the old row 0 now gets its condition
// controls. Since indexes shift like this, tags and bounds are set on every pass and the handlers
// read the tag instead of capturing an index.
void TpvxContinuousHighlightEditorFrame::BuildIconRows(int32_t ACount) {
  const size_t n = static_cast<size_t>(std::max(0, ACount));
  auto& rows = FIconRules.Rows;
  // Rows beyond the count go (the highest first); missing rows come in
  // at the front, so the rows kept stay on the screen where they were.
  while (rows.size() > n) {
    FreeRow(rows.back());
    rows.pop_back();
  }
  if (rows.size() < n) rows.insert(rows.begin(), n - rows.size(), TpvxIconRuleControl{});

  TpvxResources* res = pvxResources();
  int32_t y = cbIconSet->BoundsRect().Bottom + 6;
  if (FIconRules.LblIcon == nullptr) {
    auto header = [&](const char* AName) {
      auto* l = new TLabel(this);
      l->SetParent(this);
      l->SetCaption(res->Get(AName) + ":");
      // All three headings start at the left edge; the second and third move over their columns
      // once the rows are placed.
      l->SetBounds(6, y, 100, kLabelH);
      return l;
    };
    FIconRules.LblIcon = header("sIcon");
    FIconRules.LblValue = header("sValue");
    FIconRules.LblValueType = header("sType");
  }
  // With cbIconSet ending at 52, the headings stand at 58 and the top row at 77; each further row
  // is 28 lower.
  y += kLabelH + 3;
  TpvxContinuousHighlight* r = Rule();
  // Runs from the highest index down, so the highest icon is on top and row 0 at the bottom.
  for (int32_t i = static_cast<int32_t>(n) - 1; i >= 0; --i) {
    TpvxIconRuleControl& row = rows[static_cast<size_t>(i)];
    if (row.Icon == nullptr) {
      row.Icon = new TpvxImageCombo(this);
      row.Icon->SetParentWidget(Widget());
      row.Icon->SetImages(TpvxContinuousHighlight::GetImageList());
      row.Icon->SetNoImageText(res->Get("sNoIcon"));
      row.Icon->OnChange = [r](TObject* S) {
        const int32_t icon = TagOf(S);
        // The rule's count may already have changed while the old row still exists, so the tag is
        // checked against the count of the moment.
        if (icon >= 0 && icon < r->GetImageCount())
          r->SetImageIndex(icon, static_cast<TpvxImageCombo*>(S)->ImageIndex());
      };
    }
    row.Icon->SetTag(i);
    row.Icon->SetBounds(6, y, 100, kControlH);
    const TRect icon = row.Icon->BoundsRect();
    if (row.Info == nullptr) {
      row.Info = new TLabel(this);
      row.Info->SetParent(this);
      // Holds the place until FillIconRows puts in the rule's own text for the icon.
      row.Info->SetCaption("if value");
    }
    row.Info->SetTag(i);
    row.Info->SetBounds(icon.Right + 6, y + (kControlH - kLabelH) / 2, 100, kLabelH);
    // The null pointers left here are what FillIconRows goes by when it skips the condition.
    if (i == 0) {
      Free(row.Rule);
      Free(row.Value);
      Free(row.ValueType);
    } else {
      if (row.Rule == nullptr) {
        row.Rule = new TComboBox(this, csDropDownList);
        row.Rule->SetParent(this);
        row.Rule->AddItem(">=");
        row.Rule->AddItem(">");
        row.Rule->OnChange = [r](TObject* S) {
          const int32_t imageIndex = TagOf(S);
          const int32_t k = static_cast<TComboBox*>(S)->ItemIndex();
          if (k >= 0 && imageIndex >= 0 && imageIndex < r->GetImageCount()) r->SetImageValueGE(imageIndex, k == 0);
        };
      }
      row.Rule->SetTag(i);
      row.Rule->SetBounds(icon.Right + 106, y, 50, kControlH);
      if (row.Value == nullptr) {
        row.Value = new TEdit(this);
        row.Value->SetParent(this);
        row.Value->OnChange = [r](TObject* S) {
          const int32_t imageIndex = TagOf(S);
          if (imageIndex >= 0 && imageIndex < r->GetImageCount())
            r->SetImageValue(imageIndex, StrToFloatDef(static_cast<TEdit*>(S)->Text(), 0));
        };
      }
      row.Value->SetTag(i);
      row.Value->SetBounds(row.Rule->BoundsRect().Right + 6, y, 100, kControlH);
      if (row.ValueType == nullptr) {
        row.ValueType = new TComboBox(this, csDropDownList);
        row.ValueType->SetParent(this);
        FillTypes(row.ValueType, nullptr, nullptr);
        row.ValueType->OnChange = [r](TObject* S) {
          const int32_t imageIndex = TagOf(S);
          const int32_t k = static_cast<TComboBox*>(S)->ItemIndex();
          if (k >= 0 && imageIndex >= 0 && imageIndex < r->GetImageCount())
            r->SetImageValueType(imageIndex, static_cast<TpvxContinuousHighlightValue>(k + kCommonFirst));
        };
      }
      row.ValueType->SetTag(i);
      row.ValueType->SetBounds(row.Value->BoundsRect().Right + 6, y, kColW, kControlH);
    }
    y += kControlH + 6;
  }
  // Row 1 is the first with condition controls, so its columns place the headings. With a single
  // row there is nothing to align to.
  if (rows.size() > 1) {
    const TRect value = rows[1].Value->BoundsRect();
    const TRect type = rows[1].ValueType->BoundsRect();
    FIconRules.LblValue->SetBounds(value.Left, FIconRules.LblValue->BoundsRect().Top, value.Width(), kLabelH);
    FIconRules.LblValueType->SetBounds(type.Left, FIconRules.LblValueType->BoundsRect().Top, type.Width(), kLabelH);
  }
}

void TpvxContinuousHighlightEditorFrame::btnReverseOrderClick(TObject*) {
  TpvxContinuousHighlight* r = Rule();
  const int32_t n = r->GetImageCount() - 1;
  // One notice, one refresh: only the pictures change places.
  r->BeginUpdate();
  // Swaps from both ends towards the middle. With 3 icons, 0 and 2 change places and the loop
  // stops at 1, its own partner; with 4, the pairs are 0 and 3, then 1 and 2. The thresholds stay
  // where they are.
  for (int32_t i = 0; i <= n / 2 && n - i != i; ++i) {
    const int32_t low = r->GetImageIndex(i);
    r->SetImageIndex(i, r->GetImageIndex(n - i));
    r->SetImageIndex(n - i, low);
  }
  r->EndUpdate();
}

// ------------------------------------------------------------ layout

void TpvxContinuousHighlightEditorFrame::Relayout(TpvxContinuousHighlightKind K) {
  auto moveLeft = [](TWinControl* C, int32_t ALeft) {
    const TRect b = C->BoundsRect();
    C->SetBounds(ALeft, b.Top, b.Width(), b.Height());
  };
  int32_t previewTop = 0;
  int32_t width = 0;
  if (K == chkIconSet) {
    const auto& rows = FIconRules.Rows;
    // Row 0 is the bottom row on the screen, so the preview goes below it.
    previewTop = rows.empty() ? cbIconSet->BoundsRect().Bottom + 6 : rows[0].Icon->BoundsRect().Bottom + 6;
    // Row 1 stands for the full width, since row 0 ends before the type column.
    width = rows.size() > 1 ? rows[1].ValueType->BoundsRect().Right + 6 : btnReverseOrder->BoundsRect().Right + 6;
  } else {
    // The highest point moves into the middle column when there is no middle point. With the
    // constructor's places its left edge is 429 for three colors and 263 otherwise.
    const int32_t maxLeft =
        K == chkThreeColorScale ? cbMidValueType->BoundsRect().Right + 6 : lblMidValue->BoundsRect().Left;
    for (TWinControl* c : std::initializer_list<TWinControl*>{lblMaxValue, cbMaxValueType, edMaxValue, cbMaxValueColor})
      moveLeft(c, maxLeft);
    // Bars have the frame color row below the color row, so their preview starts at 148 and not at
    // 124.
    previewTop = (K == chkBarChart ? cbFrameColor : cbMinValueColor)->BoundsRect().Bottom + 6;
    width = cbMaxValueType->BoundsRect().Right + 6;
  }
  const TRect p = pbScale->BoundsRect();
  // Centers the label on the preview: for a preview from 124 to 149 the label starts at (248 + 25
  // - 16) / 2 = 128.
  const int32_t labelTop = (2 * previewTop + p.Height() - kLabelH) / 2;
  lblExample->SetBounds(lblExample->BoundsRect().Left, labelTop, lblExample->BoundsRect().Width(), kLabelH);
  const int32_t height = previewTop + p.Height() + 6;
  SetFrameSize(width, height);
  // Stretches the preview to the right margin: in a frame 429 wide it starts at 96 and is 327
  // wide.
  pbScale->SetBounds(p.Left, previewTop, width - p.Left - 6, p.Height());
}

// ------------------------------------------------------------ drawing

void TpvxContinuousHighlightEditorFrame::pbScalePaint(TCanvas* ACanvas) {
  if (ACanvas == nullptr) return;
  TRect r = pbScale->ClientRect();
  ACanvas->Brush().Color = pbScale->Color();
  ACanvas->Rectangle(r);
  // Moves the example 2 pixels inwards, so it does not paint over the border just drawn.
  InflateRect(r, -2, -2);
  Rule()->DrawExample(ACanvas, r);
}

// Also draws onto the bitmaps of FillIconSetImages, so it must rely on nothing but the canvas and
// rectangle it is given.
void TpvxContinuousHighlightEditorFrame::cbIconSetDrawItem(int32_t AIndex, const TRect& ARect, TCanvas* ACanvas) {
  if (ACanvas == nullptr) return;
  ACanvas->FillRect(ARect);
  // The closed list without a selection shows the rule's own set.
  const int32_t set = AIndex < 0 ? Rule()->IconSet() : AIndex;
  TpvxContinuousHighlight::DrawIconSet(ACanvas, ARect, set);
}

// The name has to equal the one RuleClass returns, as it ties the rule class to this frame. The
// owner passed to the factory owns the new frame.
void pvxRegisterContinuousHighlightFrame() {
  pvxRegisterHighlightEditorFrame("TpvxContinuousHighlight",
                                  [](TComponent* AOwner) { return new TpvxContinuousHighlightEditorFrame(AOwner); });
}
