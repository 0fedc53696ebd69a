// The icon sets of the continuous highlight rules: a process-wide list of
// sets, each a row of icons from the icon image list, lowest values first.
// A set is named by its place in the list; the twenty built-in sets are
// there from the first use on.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/pvgraphics.h"

class TCanvas;
class TImageList;

// The number of icons in the icon image list and the built-in sets.
constexpr int32_t pvxIconImageCount = 52;
constexpr int32_t pvxBuiltInIconSetCount = 20;

// One registered set: the image indices of its icons, lowest values first.
struct TpvxContinuousHighlightIconSet {
  std::vector<int32_t> Images;
  int32_t Count() const { return static_cast<int32_t>(Images.size()); }
};

class TpvxContinuousHighlightIconSets {
public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Raises the list error "List index (N) out of bounds" outside the list.
  const TpvxContinuousHighlightIconSet& Items(int32_t AIndex) const;
  bool Valid(int32_t AIndex) const { return AIndex >= 0 && AIndex < Count(); }
  // Appends a copy of the image indices; returns the set's index.
  int32_t Add(const std::vector<int32_t>& AImages);
  // Removes a set (and frees it); an index outside the list does nothing.
  void Delete(int32_t AIndex);

private:
  std::vector<std::unique_ptr<TpvxContinuousHighlightIconSet>> FItems;
};

// The process-wide list, made with the built-in sets on first use.
TpvxContinuousHighlightIconSets* pvxRegisteredIconSets();
// Appends a set of these image indices; returns its index.
int32_t pvxRegisterIconSet(std::initializer_list<int32_t> AIconSet);

// The image list the icons are drawn from (16 x 16 pixels each).
TImageList* pvxIconSetImages();
// Paints the icons of registered set AIconSet in a row inside ARect: the
// first 5 pixels in, each next one its width and 3 pixels further, all
// centred on the height. A set that is not registered paints nothing.
void pvxDrawIconSet(TCanvas* ACanvas, const TRect& ARect, int32_t AIconSet);
