/*
 * Edits a display format through a private copy. SetFormat copies the caller's format and fills
 * the controls, the click handlers keep the lists and edits in step, and GetFormat writes the
 * controls into the copy and hands it out. The category's row number doubles as the TpvxFormatKind
 * ordinal throughout. A click on a format only fills the edits, and it is their text that gets
 * stored.
 */
#include "editors/pvxdisplayformatframe.h"

#include "foundation/pvxcustomformat.h"
#include "foundation/pvxres.h"
#include "platform/pvcanvas.h"
#include "rtl/sysutils.h"

#include <algorithm>

namespace {

// The resource keys of the categories, by format kind.
const char* const CATEGORYNAMES[] = {"fkText", "fkNumber", "fkDateTime", "fkBoolean", "fkCustom"};
// Both constants are positions in CATEGORYNAMES and have to move along with its entries.
constexpr int32_t kCustomCategory = 4;
constexpr int32_t kNumberCategory = 1;

}  // namespace

// The frame owns the controls but is no widget itself: they stand directly on AParent. FFormat
// exists from here on, so GetFormat has an object to return even before SetFormat.
TpvxFormatEditorFrame::TpvxFormatEditorFrame(TComponent* AOwner, TNativeWidget* AParent)
    : TComponent(AOwner), FFormat(std::make_unique<TpvxFormat>()) {
  CategoryL = new TGroupBox(this);
  CategoryL->SetParent(AParent);
  CategoryL->SetCaption(pvxGet(4501));
  CategoryLB = new TListBox(this, true);
  CategoryLB->SetParent(CategoryL);
  CategoryLB->SetItemHeight(16);
  CategoryLB->OnClick = [this](TObject* S) { CategoryLBClick(S); };

  FormatL = new TGroupBox(this);
  FormatL->SetParent(AParent);
  FormatL->SetCaption(pvxGet(4502));
  FormatLB = new TListBox(this, true);
  FormatLB->SetParent(FormatL);
  FormatLB->SetItemHeight(16);
  FormatLB->OnClick = [this](TObject* S) { FormatLBClick(S); };
  FormatLB->OnDrawItem = [this](TObject* Ctl, int32_t I, const TRect& R, uint32_t St, TCanvas* C) {
    FormatLBDrawItem(Ctl, I, R, St, C);
  };

  GroupBox1 = new TGroupBox(this);
  GroupBox1->SetParent(AParent);
  FormatStrL = new TLabel(this);
  FormatStrL->SetParent(GroupBox1);
  FormatStrL->SetCaption(pvxGet(4503));
  FormatE = new TEdit(this);
  FormatE->SetParent(GroupBox1);
  SeparatorL = new TLabel(this);
  SeparatorL->SetParent(GroupBox1);
  SeparatorL->SetCaption(pvxGet(4504));
  SeparatorE = new TEdit(this);
  SeparatorE->SetParent(GroupBox1);
  SetBounds(0, 0, 380, 330);
}

TpvxFormatEditorFrame::~TpvxFormatEditorFrame() = default;

void TpvxFormatEditorFrame::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // The category box 177 pixels wide, the format box the rest; the string
  // box 79 pixels high under both.
  const int32_t stringH = 79;
  // With 366 by 308 the lists get 308 - 79 - 4 = 225 pixels, the category box 177 and the format
  // box 366 - 177 - 4 = 185; the string box starts at 229 and ends at 308. Below a height of 143
  // the lists stay at 60 and the string box runs past the given height.
  const int32_t listsH = std::max(60, AHeight - stringH - 4);
  const int32_t catW = std::min(177, AWidth / 2);
  CategoryL->SetBounds(ALeft, ATop, catW, listsH);
  CategoryLB->SetBounds(8, 22, catW - 16, listsH - 30);
  FormatL->SetBounds(ALeft + catW + 4, ATop, AWidth - catW - 4, listsH);
  FormatLB->SetBounds(8, 22, AWidth - catW - 4 - 16, listsH - 30);
  GroupBox1->SetBounds(ALeft, ATop + listsH + 4, AWidth, stringH);
  FormatStrL->SetBounds(10, 14, 140, 22);
  FormatE->SetBounds(150, 12, AWidth - 160, 24);
  SeparatorL->SetBounds(10, 44, 140, 22);
  SeparatorE->SetBounds(150, 42, 25, 24);
}

int32_t TpvxFormatEditorFrame::Category() const { return CategoryLB->ItemIndex(); }

std::string TpvxFormatEditorFrame::SampleOf(const std::string& AEntry) {
  size_t p = AEntry.find(';');
  return p == std::string::npos ? AEntry : AEntry.substr(0, p);
}

std::string TpvxFormatEditorFrame::FormatOf(const std::string& AEntry) {
  // Only the first ";" splits, so the format may hold more of them: "-5;0;-0" gives "0;-0". An
  // entry without one is sample and format at once.
  size_t p = AEntry.find(';');
  std::string s = p == std::string::npos ? AEntry : AEntry.substr(p + 1);
  // The limit counts bytes, not characters.
  if (s.size() > 255) s.resize(255);
  return s;
}

void TpvxFormatEditorFrame::SetFormat(const TpvxFormat* Value) {
  // Null keeps the present copy and merely shows it again.
  if (Value != nullptr) FFormat->Assign(const_cast<TpvxFormat*>(Value));
  CategoryLB->Clear();
  for (const char* key : CATEGORYNAMES) CategoryLB->AddItem(pvxResources()->Get(key));
  CategoryLB->SetItemIndex(static_cast<int32_t>(FFormat->TypeFormat()->Kind()));
  // The text has to be in the edit before CategoryLBClick runs, because that method searches the
  // format list for it.
  FormatE->SetText(FFormat->TypeFormat()->FormatStr());
  SeparatorE->SetText(FFormat->TypeFormat()->DecSeparator());
  CategoryLBClick();
}

void TpvxFormatEditorFrame::CategoryLBClick(TObject*) {
  const int32_t n = Category();
  FormatLB->Clear();
  const bool sep = n == kNumberCategory || n == kCustomCategory;
  SeparatorE->SetEnabled(sep);
  SeparatorL->SetEnabled(sep);
  FormatE->SetReadOnly(false);
  // Row 0 (text) has no predefined formats and -1 is no category; both leave the list empty. The
  // test also keeps n inside CATEGORYNAMES below.
  if (n <= 0 || n > kCustomCategory) return;
  const std::string text = FormatE->Text();
  // The rows show captions while the edit holds the format's name, which is why it is read-only
  // here. Rows keep the order of the registered formats, so FormatLBClick can use the row number
  // as their index.
  if (n == kCustomCategory) {
    TpvxCustomFormats* formats = pvCustomFormats();
    for (int32_t i = 0; i < formats->GetCount(); ++i) FormatLB->AddItem(formats->GetFormat(i)->Caption());
    FormatE->SetReadOnly(true);
    FormatLB->SetItemIndex(formats->FindFormat(text));
    return;
  }
  // For numbers the keys run from fkNumber1 to fkNumber10, and a gap only shortens the list. A
  // real entry must not contain "fk", or it is taken for a missing one.
  for (int32_t i = 1; i <= 10; ++i) {
    // A missing entry comes back as its own name and is left out.
    std::string entry = pvxResources()->Get(std::string(CATEGORYNAMES[n]) + std::to_string(i));
    if (entry.find("fk") == std::string::npos) FormatLB->AddItem(entry);
  }
  // Without a match the row stays at -1 and the typed format remains in the edit; among equal
  // formats the last row wins.
  int32_t found = -1;
  for (int32_t i = 0; i < FormatLB->Count(); ++i) {
    const std::string entry = FormatLB->Item(i);
    if (entry.find(';') != std::string::npos && FormatOf(entry) == text) found = i;
  }
  FormatLB->SetItemIndex(found);
}

void TpvxFormatEditorFrame::FormatLBClick(TObject*) {
  const int32_t i = FormatLB->ItemIndex();
  if (i < 0) return;
  // A custom format brings its own separator along; a predefined one changes only the format
  // string.
  if (Category() == kCustomCategory) {
    TpvxCustomFormat* f = pvCustomFormats()->GetFormat(i);
    if (f == nullptr) return;
    FormatE->SetText(f->Name());
    SeparatorE->SetText(f->DecSeparator());
    return;
  }
  FormatE->SetText(FormatOf(FormatLB->Item(i)));
}

// The items keep the whole entry, which FormatLBClick needs for the format string, so the part
// after ";" is cut off only while drawing.
void TpvxFormatEditorFrame::FormatLBDrawItem(TObject*, int32_t Index, const TRect& R, uint32_t, TCanvas* C) {
  C->FillRect(R);
  const std::string text = Index < FormatLB->Count() ? FormatLB->Item(Index) : std::string();
  C->TextOut(R.Left + 2, R.Top + 1, SampleOf(text));
}

TpvxFormat* TpvxFormatEditorFrame::GetFormat() {
  const int32_t n = Category();
  // Custom without a chosen row names no format, so the copy is returned as it was, with its
  // former kind and string.
  if (n == kCustomCategory && FormatLB->ItemIndex() < 0) return FFormat.get();
  TpvxTypeFormat* tf = FFormat->TypeFormat();
  // The kind is set first because the separator rule below asks tf for the new one.
  if (n >= 0 && n <= kCustomCategory) tf->SetKind(static_cast<TpvxFormatKind>(n));
  tf->SetFormatStr(FormatE->Text());
  std::string s = SeparatorE->Text();
  // An empty separator becomes the one of the format settings, except for custom, where it stays
  // empty.
  if (s.empty() && tf->Kind() != fkCustom) s = std::string(1, FormatSettings().DecimalSeparator);
  // The first character, whole even when it takes several bytes.
  size_t len = 0;
  // The lead byte of UTF-8 tells the length: 0x2C (a comma) gives 1, 0xD9 gives 2. A stray
  // continuation byte counts as 1, and the min below covers a sequence that ends early.
  if (!s.empty()) {
    const auto lead = static_cast<unsigned char>(s[0]);
    len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  }
  tf->SetDecSeparator(s.substr(0, std::min(len, s.size())));
  return FFormat.get();
}
