/*
 * Keeps lists of same-sized Qt images, draws them enabled or greyed, and fills them by cutting
 * bitmaps into cells. Pictures with a mask have the masked pixels cleared, then go through
 * AddImage, which fits them to the list's size, drops the greyed copies and reports the change.
 * Changes between BeginUpdate and EndUpdate merge into one report, sent to the list's own handler
 * and then to its links. List and link point at each other, and whichever is destroyed first
 * undoes the tie. The program's glyph lists belong to one process-wide object that loads them on
 * request.
 */
#include "platform/pvimagelist.h"
#include "platform/native/pvnative.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

#include "platform/native/pvqtcanvas.h"
#include "platform/pvbitmap.h"
#include "platform/pvrecordingcanvas.h"
#include "rtl/streams.h"

// The two vectors share their indexes. Disabled is either empty or as long as Items, and a null
// entry in it means the grey copy has not been made yet. Code that changes Items must clear
// Disabled, or a disabled image would show the wrong picture.
struct TImageList::TImages {
  std::vector<TNativeImage> Items;
  mutable std::vector<TNativeImage> Disabled;  // made on first use
};

namespace {

// qRgb sets the alpha byte to 0xFF; the mask takes it off again, so the result compares directly
// with the low 24 bits of a pixel.
QRgb Key(TColor C) {
  TColor rgb = ColorToRGB(C);
  return qRgb(Red(rgb), Green(rgb), Blue(rgb)) & 0xFFFFFF;
}

// The image at the list's size: cut or padded with clear pixels.
QImage Fit(const QImage& Src, int32_t W, int32_t H) {
  QImage img = Src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (img.width() == W && img.height() == H) return img;
  QImage out(W, H, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory, so it is cleared before painting. A 24 x 10 image put
  // into a 16 x 16 list loses its 8 right columns and gets 6 clear rows at the bottom.
  out.fill(Qt::transparent);
  QPainter p(&out);
  // Source mode copies the pixels with their alpha instead of blending them.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(0, 0, img);
  return out;
}

}  // namespace

TImageList::TImageList(int32_t AWidth, int32_t AHeight)
    : FImages(std::make_unique<TImages>()), FWidth(std::max(1, AWidth)), FHeight(std::max(1, AHeight)) {}

TImageList::~TImageList() {
  // Each holder hears of the end before the list goes; a handler may
  // unregister other links meanwhile.
  while (!FLinks.empty()) {
    // The link is taken off the list and its FSender cleared before OnFree runs, so the handler
    // may even destroy the link: its destructor then finds no sender and does not call back into
    // this list.
    TChangeLink* l = FLinks.back();
    FLinks.pop_back();
    l->FSender = nullptr;
    if (l->OnFree) l->OnFree(this);
  }
}

TChangeLink::~TChangeLink() {
  if (FSender != nullptr) FSender->UnRegisterChanges(this);
}

void TChangeLink::Link(TImageList* AList) {
  if (AList != nullptr)
    AList->RegisterChanges(this);
  else if (FSender != nullptr)
    FSender->UnRegisterChanges(this);
}

int32_t TImageList::Count() const { return static_cast<int32_t>(FImages->Items.size()); }

void TImageList::SetSize(int32_t AWidth, int32_t AHeight) {
  AWidth = std::max(1, AWidth);
  AHeight = std::max(1, AHeight);
  // Setting the present size again keeps the images and reports nothing. With a new size they must
  // go, since they were fitted to the old one.
  if (AWidth == FWidth && AHeight == FHeight) return;
  FWidth = AWidth;
  FHeight = AHeight;
  FImages->Items.clear();
  FImages->Disabled.clear();
  Changed();
}

void TImageList::Changed() {
  // Inside an update the change is only noted; EndUpdate sends the report later.
  if (FUpdateCount > 0) {
    FChangedInUpdate = true;
    return;
  }
  if (OnChange) OnChange(this);
  // A link may unregister itself from its handler.
  std::vector<TChangeLink*> links = FLinks;
  // The loop runs over a copy because handlers may alter FLinks. Each pointer is looked up in
  // FLinks again before it is used, so a link that was destroyed by an earlier handler is skipped
  // without being touched.
  for (TChangeLink* l : links)
    if (std::find(FLinks.begin(), FLinks.end(), l) != FLinks.end() && l->OnChange) l->OnChange(this);
}

void TImageList::EndUpdate() {
  // Updates nest, and the outermost end sends the report: three images added between BeginUpdate
  // and EndUpdate give one OnChange. An EndUpdate without a BeginUpdate does nothing, and the
  // count never falls below zero.
  if (FUpdateCount > 0 && --FUpdateCount == 0 && FChangedInUpdate) {
    // Reset before the call, so that a handler which starts its own update begins with a clear
    // flag.
    FChangedInUpdate = false;
    Changed();
  }
}

void TImageList::RegisterChanges(TChangeLink* ALink) {
  // Registering twice with the same list is ignored, so a link is told once per change.
  if (ALink == nullptr || ALink->FSender == this) return;
  if (ALink->FSender != nullptr) ALink->FSender->UnRegisterChanges(ALink);
  FLinks.push_back(ALink);
  ALink->FSender = this;
}

void TImageList::UnRegisterChanges(TChangeLink* ALink) {
  if (ALink == nullptr) return;
  FLinks.erase(std::remove(FLinks.begin(), FLinks.end(), ALink), FLinks.end());
  // A link that belongs to another list keeps its sender.
  if (ALink->FSender == this) ALink->FSender = nullptr;
}

int32_t TImageList::AddImage(const TNativeImage& AImage) {
  // Items therefore always have the list's size and the premultiplied format, which the drawing
  // code and Disabled rely on.
  FImages->Items.push_back(Fit(AImage, FWidth, FHeight));
  FImages->Disabled.clear();
  Changed();
  return Count() - 1;
}

int32_t TImageList::Add(TBitmap* AImage, TBitmap* AMask) {
  if (AImage == nullptr) return -1;
  QImage img = AImage->Image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (AMask != nullptr && !AMask->Empty()) {
    const QImage& m = AMask->Image();
    // The loops stop at the smaller of both sizes: an 8 x 8 mask on a 16 x 16 image leaves the
    // pixels outside the mask as they were.
    for (int y = 0; y < std::min(img.height(), m.height()); ++y) {
      auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < std::min(img.width(), m.width()); ++x)
        if (qGray(m.pixel(x, y)) >= 128) line[x] = 0;
    }
  }
  return AddImage(img);
}

int32_t TImageList::AddMasked(TBitmap* AImage, TColor AMaskColor) {
  if (AImage == nullptr) return -1;
  // The colour is read from the bitmap itself, before the conversion and before any pixel is
  // cleared.
  if (AMaskColor == clNone) AMaskColor = AImage->Pixel(0, AImage->Height() - 1);
  QImage img = AImage->Image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QRgb k = Key(AMaskColor);
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    // The comparison sees premultiplied values. Opaque magenta is 0xFF00FF and matches a magenta
    // key, but at alpha 128 it is stored as 0x800080 and stays. Clear pixels are written as 0
    // because a premultiplied pixel with alpha 0 has no colour left.
    for (int x = 0; x < img.width(); ++x)
      if ((line[x] & 0xFFFFFF) == k) line[x] = 0;
  }
  return AddImage(img);
}

void TImageList::Delete(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return;
  // Later images move down by one, so indexes kept elsewhere beyond AIndex must be adjusted.
  FImages->Items.erase(FImages->Items.begin() + AIndex);
  FImages->Disabled.clear();
  Changed();
}

void TImageList::Clear() {
  if (FImages->Items.empty()) return;
  FImages->Items.clear();
  FImages->Disabled.clear();
  Changed();
}

const TNativeImage& TImageList::Image(int32_t AIndex) const {
  // An index out of range gives this shared null image. A reference to a real item holds until the
  // list next changes, as the vector may then move or drop its elements.
  static const TNativeImage none;
  return AIndex >= 0 && AIndex < Count() ? FImages->Items[static_cast<size_t>(AIndex)] : none;
}

// Makes the grey copy when it is first asked for and keeps it. AIndex is not checked here; Draw
// and StretchDraw do that before calling.
const TNativeImage& TImageList::Disabled(int32_t AIndex) const {
  auto& d = FImages->Disabled;
  if (d.size() != FImages->Items.size()) d.assign(FImages->Items.size(), TNativeImage());
  TNativeImage& out = d[static_cast<size_t>(AIndex)];
  if (out.isNull()) {
    // Grey, lighter and half clear: the look of a control that is off.
    out = FImages->Items[static_cast<size_t>(AIndex)].convertToFormat(QImage::Format_ARGB32);
    // The copy is in plain ARGB32 here, so the grey value comes from the true colours and not from
    // ones scaled by alpha.
    for (int y = 0; y < out.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < out.width(); ++x) {
        int a = qAlpha(line[x]);
        if (a == 0) continue;
        // Grey values land in the upper half of the range: black gives 128, a grey of 100 gives
        // 178 and white gives 255. An opaque pixel ends with alpha 127.
        int g = 128 + qGray(line[x]) / 2;
        line[x] = qRgba(g, g, g, a / 2);
      }
    }
    out = out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  return out;
}

void TImageList::Draw(TCanvas* ACanvas, int32_t X, int32_t Y, int32_t AIndex, bool AEnabled) {
  if (ACanvas == nullptr || AIndex < 0 || AIndex >= Count()) return;
  // A recording canvas stores the call, with the image index in Kind and the enabled state in
  // Flags, and gets no pixels.
  if (auto* rec = dynamic_cast<TRecordingCanvas*>(ACanvas)) {
    TCanvasCall& c = rec->Record("DrawImage", Bounds(X, Y, FWidth, FHeight));
    c.Kind = static_cast<uint32_t>(AIndex);
    c.Flags = AEnabled ? 1 : 0;
    return;
  }
  if (auto* qc = dynamic_cast<TQtCanvas*>(ACanvas))
    qc->DrawNativeImage(X, Y, AEnabled ? Image(AIndex) : Disabled(AIndex));
}

void TImageList::StretchDraw(TCanvas* ACanvas, const TRect& R, int32_t AIndex, bool AEnabled) {
  // Equal sizes need no scaling, so Draw takes over and makes its own checks of canvas and index.
  // R cannot be empty here, because width and height of the list are at least 1.
  if (R.Width() == FWidth && R.Height() == FHeight) {
    Draw(ACanvas, R.Left, R.Top, AIndex, AEnabled);
    return;
  }
  if (ACanvas == nullptr || AIndex < 0 || AIndex >= Count() || R.IsEmpty()) return;
  if (auto* rec = dynamic_cast<TRecordingCanvas*>(ACanvas)) {
    TCanvasCall& c = rec->Record("StretchImage", R);
    c.Kind = static_cast<uint32_t>(AIndex);
    c.Flags = AEnabled ? 1 : 0;
    return;
  }
  if (auto* qc = dynamic_cast<TQtCanvas*>(ACanvas))
    qc->StretchNativeImage(R, AEnabled ? Image(AIndex) : Disabled(AIndex), true);
}

bool TImageList::GetBitmap(int32_t AIndex, TBitmap* ABitmap) const {
  if (ABitmap == nullptr || AIndex < 0 || AIndex >= Count()) return false;
  // The bitmap gets its own pixels, so painting on it leaves the list untouched. They are written
  // through a reference, and Changed follows once image and flag are both set.
  ABitmap->MutableImage() = Image(AIndex).copy();
  ABitmap->SetTransparent(true);
  ABitmap->Changed();
  return true;
}

// ------------------------------------------------------------------ strips

TBitmap* LoadBitmap(const std::string& ResourceName) {
  auto* b = new TBitmap();
  // The result is ignored on purpose of the contract: the caller gets a bitmap to delete even when
  // the load fails, and tests it with Empty.
  LoadBitmap(b, ResourceName);
  b->SetTransparentColor(clStripMask);
  b->SetTransparent(true);
  return b;
}

bool LoadBitmap(TBitmap* ABitmap, const std::string& ResourceName) {
  return ABitmap != nullptr && ABitmap->LoadFromResourceName(ResourceName);
}

void LoadImageList(TImageList* IL, const std::string& ImageName, TColor MaskColor, int32_t NumAsOne) {
  if (IL == nullptr) return;
  std::unique_ptr<TBitmap> strip(LoadBitmap(ImageName));
  // Leaving here also keeps the division by the strip's height below from dividing by zero.
  if (strip->Empty()) return;
  NumAsOne = std::max(1, NumAsOne);
  const int32_t h = strip->Height();
  if (IL->Count() == 0) IL->SetSize(h * NumAsOne, h);
  if (MaskColor == clNone) MaskColor = strip->Pixel(0, 0);
  const QRgb k = Key(MaskColor);
  const QImage& img = strip->Image();
  // A 400 x 16 strip with NumAsOne 1 gives 400 / 16 = 25 cells. With NumAsOne 2 the cells are 32
  // wide and 200 / 16 = 12 of them fit; the 16 columns left over are ignored.
  const int32_t cells = (strip->Width() / NumAsOne) / h;
  IL->BeginUpdate();
  for (int32_t i = 0; i < cells; ++i) {
    QImage cell =
        img.copy(IL->Width() * i, 0, IL->Width(), IL->Height()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < cell.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(cell.scanLine(y));
      for (int x = 0; x < cell.width(); ++x)
        if ((line[x] & 0xFFFFFF) == k) line[x] = 0;
    }
    IL->AddImage(cell);
  }
  IL->EndUpdate();
}

void LoadHiResImages(TImageList* IL, int32_t /*Size*/, const std::string& ResName, TColor MaskColor, int32_t NumAsOne) {
  LoadImageList(IL, ResName, MaskColor, NumAsOne);
}

void tbxAssignImages(TBitmap* ABitmap, int32_t DX, int32_t DY, TImageList* IL1, TImageList* IL2) {
  if (ABitmap == nullptr || IL1 == nullptr || DX <= 0 || DY <= 0) return;
  const QImage& img = ABitmap->Image();
  // Without a fixed transparent colour the bottom-left pixel of a cell is.
  auto add = [&](TImageList* IL, int32_t x, int32_t y) {
    // The cell is a copy, so clearing its key colour does not alter ABitmap.
    TBitmap cell(img.copy(x, y, DX, DY));
    TColor key = ABitmap->TransparentMode() == tmFixed ? ABitmap->TransparentColor() : cell.Pixel(0, DY - 1);
    IL->AddMasked(&cell, key);
  };
  // Both lists are held in an update, so a whole grid leads to one report per list.
  IL1->BeginUpdate();
  if (IL2 != nullptr) IL2->BeginUpdate();
  // With two lists, a 64 x 16 image cut at 16 x 16 sends x = 0 and 32 to IL1 and x = 16 and 48 to
  // IL2. Both cells of a pair thus get the same index when the lists start out equally long.
  for (int32_t y = 0, x = 0; y < img.height();) {
    add(IL1, x, y);
    if (IL2 != nullptr) {
      x += DX;
      add(IL2, x, y);
    }
    x += DX;
    if (x >= img.width()) {
      x = 0;
      y += DY;
    }
  }
  if (IL2 != nullptr) IL2->EndUpdate();
  IL1->EndUpdate();
}

void CorrectFpcBitmap(TBitmap* ABitmap) {
  if (ABitmap == nullptr || ABitmap->Empty()) return;
  TMemoryStream ms;
  ABitmap->SaveToStream(&ms);
  // Saving leaves the position at the end of the data, so it goes back to the start before
  // reading.
  ms.SetPosition(0);
  ABitmap->LoadFromStream(&ms);
}

// --------------------------------------------------------- glyph resources

TpvxImageResources::TpvxImageResources()
    : FDisabledButtonImages(std::make_unique<TImageList>()), FMainButtonImages(std::make_unique<TImageList>()) {}

// Defined here because std::unique_ptr needs the complete TBitmap to delete it, and the header
// only declares that class.
TpvxImageResources::~TpvxImageResources() = default;

TImageList* TpvxImageResources::Fill(std::unique_ptr<TImageList>& AList, const char* AResName, int32_t ASize) {
  if (!AList) AList = std::make_unique<TImageList>();
  // The test is on the count, so a list that stayed empty after a failed load is tried again at
  // the next call. The returned pointer stays owned by this object.
  if (AList->Count() == 0) LoadHiResImages(AList.get(), ASize, AResName, clStripMask, 1);
  return AList.get();
}

TImageList* TpvxImageResources::GetToolImages() { return Fill(FToolmages, "PVXGRID", 16); }
TImageList* TpvxImageResources::GetChartImages() { return Fill(FChartImages, "PVXCHART", 16); }
TImageList* TpvxImageResources::GetPopupUtilImages() { return Fill(FPopupUtilImages, "pvxPopupUtils", 12); }
TImageList* TpvxImageResources::GetTbImages() { return Fill(FTbImages, "PVXTBIMAGES", 16); }
TImageList* TpvxImageResources::GetFieldsImages() { return Fill(FFieldsImages, "PVXFIELDS", 16); }
TImageList* TpvxImageResources::GetHighlightsImages() { return Fill(FHighlightsImages, "PVXHIGHLIGHTS", 16); }
TImageList* TpvxImageResources::GetContinuousHighlightsImages() {
  return Fill(FContinuousHighlightsImages, "PVXIMAGEHIGHLIGHT", 16);
}

TImageList* TpvxImageResources::GetMainButtonImages() {
  // Fills the normal and the disabled list together. DisabledButtonImages does not load anything,
  // so it stays empty until this method or SetButtonImages has run. Images set earlier by
  // SetButtonImages keep the built-in strip from being loaded.
  if (FMainButtonImages->Count() == 0) {
    TBitmap b;
    if (b.LoadFromResourceName("PVXBUTTONS")) SetButtonImages(&b, false);
  }
  return FMainButtonImages.get();
}

void TpvxImageResources::SetButtonImages(TBitmap* AImages, bool AClear) {
  // Without AClear the new pairs are added behind the present ones.
  if (AClear) {
    FMainButtonImages->Clear();
    FDisabledButtonImages->Clear();
  }
  tbxAssignImages(AImages, 16, 16, FMainButtonImages.get(), FDisabledButtonImages.get());
}

TBitmap* TpvxImageResources::GetTbBitmap(int32_t BitmapIndex) {
  if (BitmapIndex < 0 || BitmapIndex >= static_cast<int32_t>(FTbBitmaps.size())) return nullptr;
  auto& b = FTbBitmaps[static_cast<size_t>(BitmapIndex)];
  if (!b) {
    b = std::make_unique<TBitmap>();
    GetTbImages()->GetBitmap(BitmapIndex, b.get());
  }
  return b.get();
}

void TpvxImageResources::SetObjectImages(TBitmap* AImages, bool AClear) {
  // Until the first call there is no object list, and ObjectImages returns null.
  if (!FObjectImages) FObjectImages = std::make_unique<TImageList>();
  if (AClear) FObjectImages->Clear();
  tbxAssignImages(AImages, 16, 16, FObjectImages.get(), nullptr);
}

namespace {
std::unique_ptr<TpvxImageResources>& ImageResources() {
  static std::unique_ptr<TpvxImageResources> res;
  return res;
}
}  // namespace

TpvxImageResources* pvxImageResources() {
  auto& r = ImageResources();
  if (!r) r = std::make_unique<TpvxImageResources>();
  return r.get();
}

// Pointers to the object, its lists and its bitmaps are invalid after this. Links registered with
// the lists get their OnFree while the lists are destroyed.
void pvxFreeImageResources() { ImageResources().reset(); }
