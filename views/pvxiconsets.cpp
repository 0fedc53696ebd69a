#include "views/pvxiconsets.h"

#include <string>

#include "platform/pvcanvas.h"
#include "platform/pvimagelist.h"
#include "rtl/exceptions.h"

const TpvxContinuousHighlightIconSet& TpvxContinuousHighlightIconSets::Items(int32_t AIndex) const {
  if (!Valid(AIndex)) throw EListError("List index (" + std::to_string(AIndex) + ") out of bounds");
  return *FItems[static_cast<size_t>(AIndex)];
}

int32_t TpvxContinuousHighlightIconSets::Add(const std::vector<int32_t>& AImages) {
  auto set = std::make_unique<TpvxContinuousHighlightIconSet>();
  set->Images = AImages;
  FItems.push_back(std::move(set));
  return Count() - 1;
}

void TpvxContinuousHighlightIconSets::Delete(int32_t AIndex) {
  if (Valid(AIndex)) FItems.erase(FItems.begin() + AIndex);
}

TpvxContinuousHighlightIconSets* pvxRegisteredIconSets() {
  // Made on first use, so the rules find the sets whatever the order the
  // program's parts start in.
  static TpvxContinuousHighlightIconSets sets = [] {
    TpvxContinuousHighlightIconSets s;
    // Image indices into the icon strip, lowest values first.
    const std::vector<std::vector<int32_t>> builtIn = {
        {1, 2, 0},             // coloured arrows down, right, up
        {6, 7, 5},             // grey arrows down, right, up
        {36, 35, 34},          // red, yellow, green flags
        {30, 29, 28},          // red, yellow, green discs
        {39, 38, 37},          // red, yellow, green traffic lights
        {33, 32, 28},          // red diamond, yellow triangle, green disc
        {42, 41, 40},          // circled cross, exclamation mark, check mark
        {45, 44, 43},          // cross, exclamation mark, check mark
        {48, 47, 46},          // empty, half, full star
        {51, 50, 49},          // red triangle down, yellow dash, green triangle up
        {1, 4, 3, 0},          // coloured arrows down, down-right, up-right, up
        {6, 9, 8, 5},          // grey arrows down, down-right, up-right, up
        {13, 12, 11, 10},      // dark grey, light grey, pink, red discs
        {21, 20, 19, 18},      // one to four signal bars
        {31, 30, 29, 28},      // black, red, yellow, green discs
        {1, 4, 2, 3, 0},       // coloured arrows down .. up
        {6, 9, 7, 8, 5},       // grey arrows down .. up
        {22, 21, 20, 19, 18},  // none to four signal bars
        {17, 16, 15, 14, 13},  // empty to full disc by quarters
        {27, 26, 25, 24, 23},  // none to four filled squares
    };
    for (const auto& images : builtIn) s.Add(images);
    return s;
  }();
  return &sets;
}

int32_t pvxRegisterIconSet(std::initializer_list<int32_t> AIconSet) {
  return pvxRegisteredIconSets()->Add(std::vector<int32_t>(AIconSet));
}

TImageList* pvxIconSetImages() { return pvxImageResources()->GetContinuousHighlightsImages(); }

void pvxDrawIconSet(TCanvas* ACanvas, const TRect& ARect, int32_t AIconSet) {
  TImageList* images = pvxIconSetImages();
  TpvxContinuousHighlightIconSets* sets = pvxRegisteredIconSets();
  if (ACanvas == nullptr || images == nullptr || !sets->Valid(AIconSet)) return;
  const int32_t y = (ARect.Top + ARect.Bottom - images->Height()) / 2;
  int32_t x = ARect.Left + 5;
  for (int32_t index : sets->Items(AIconSet).Images) {
    images->Draw(ACanvas, x, y, index);
    x += images->Width() + 3;
  }
}
