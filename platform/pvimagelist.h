// Image lists and bitmap strips: lists of same-sized small images drawn
// enabled or greyed, at their size or smoothly stretched; strips of square
// cells on a magenta background cut into lists; and the program's own
// glyph lists (tool, chart, popup, field, highlight and button images),
// filled on first use.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pvgraphics.h"
#include "rtl/classes.h"

class TNativeImage;
class TBitmap;
class TCanvas;

class TImageList;

// Told of every change of the list it is registered with, and of the
// list's destruction, so that a holder never draws through a freed list.
// A link leaves its list when it is destroyed itself.
class TChangeLink {
public:
  TChangeLink() = default;
  TChangeLink(const TChangeLink&) = delete;
  TChangeLink& operator=(const TChangeLink&) = delete;
  ~TChangeLink();
  // The list the link is registered with; nil when none (and once that
  // list is freed), so a holder that keeps its list here never holds a
  // freed one.
  TImageList* Sender() const { return FSender; }
  // Registers with AList, leaving the list before; nil leaves it only.
  void Link(TImageList* AList);
  TNotifyEvent OnChange;
  // The list is being freed: the link is no longer registered, and the
  // handler clears the holder's reference.
  TNotifyEvent OnFree;

private:
  friend class TImageList;
  TImageList* FSender = nullptr;
};

class TImageList : public TObject {
public:
  TImageList(int32_t AWidth = 16, int32_t AHeight = 16);
  ~TImageList() override;

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  // A new size empties the list.
  void SetSize(int32_t AWidth, int32_t AHeight);
  int32_t Count() const;

  // Adds the image; white pixels of the monochrome mask (when given) are
  // transparent. Images of another size are cut or padded to the list's
  // size. Returns the new index.
  int32_t Add(TBitmap* AImage, TBitmap* AMask);
  // Adds the image with every pixel of AMaskColor transparent; clNone
  // takes the colour of the image's bottom-left pixel.
  int32_t AddMasked(TBitmap* AImage, TColor AMaskColor);
  int32_t AddImage(const TNativeImage& AImage);
  void Delete(int32_t AIndex);
  void Clear();

  // Draws image AIndex with its top left at (X, Y); disabled images are
  // greyed and faded. An index out of range draws nothing.
  void Draw(TCanvas* ACanvas, int32_t X, int32_t Y, int32_t AIndex, bool AEnabled = true);
  // Draws image AIndex into R, smoothly stretched when R has another size.
  void StretchDraw(TCanvas* ACanvas, const TRect& R, int32_t AIndex, bool AEnabled = true);
  // A copy of image AIndex in ABitmap (transparent where the image is).
  bool GetBitmap(int32_t AIndex, TBitmap* ABitmap) const;
  const TNativeImage& Image(int32_t AIndex) const;

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  // A link registered with another list leaves that one first.
  void RegisterChanges(TChangeLink* ALink);
  void UnRegisterChanges(TChangeLink* ALink);
  TNotifyEvent OnChange;

private:
  void Changed();
  const TNativeImage& Disabled(int32_t AIndex) const;

  struct TImages;
  std::unique_ptr<TImages> FImages;
  int32_t FWidth;
  int32_t FHeight;
  int32_t FUpdateCount = 0;
  bool FChangedInUpdate = false;
  std::vector<TChangeLink*> FLinks;
};

// ------------------------------------------------------------------ strips

constexpr TColor clStripMask = 0xFF00FF;  // magenta

// A new bitmap of the program's image ResourceName (names match without
// case) with magenta as its transparent colour; empty when there is none.
// The caller owns it.
TBitmap* LoadBitmap(const std::string& ResourceName);
bool LoadBitmap(TBitmap* ABitmap, const std::string& ResourceName);
// Fills IL from a strip of square cells (the strip's height times
// NumAsOne wide); an empty list takes that size, a list that holds images
// keeps its size. MaskColor clNone takes the strip's top-left pixel.
void LoadImageList(TImageList* IL, const std::string& ImageName, TColor MaskColor, int32_t NumAsOne);
// The same; Size is what the callers ask for and is not used: the strip's
// height decides.
void LoadHiResImages(TImageList* IL, int32_t Size, const std::string& ResName, TColor MaskColor, int32_t NumAsOne);
// Cuts a grid of DX by DY cells row by row into IL1, or pairwise into IL1
// and IL2 when IL2 is given (each cell and its right neighbour).
void tbxAssignImages(TBitmap* ABitmap, int32_t DX, int32_t DY, TImageList* IL1, TImageList* IL2);
// Writes the bitmap into memory and reads it back.
void CorrectFpcBitmap(TBitmap* ABitmap);

// The program's glyph lists, each filled from its strip on first use.
class TpvxImageResources : public TObject {
public:
  TpvxImageResources();
  ~TpvxImageResources() override;

  TImageList* GetToolImages();                  // PVXGRID: 25 of 16 x 16
  TImageList* GetChartImages();                 // PVXCHART: 15 of 16 x 16
  TImageList* GetPopupUtilImages();             // pvxPopupUtils: 8 of 12 x 12
  TImageList* GetTbImages();                    // PVXTBIMAGES: 4 of 16 x 16
  TImageList* GetFieldsImages();                // PVXFIELDS: 3 of 16 x 16
  TImageList* GetHighlightsImages();            // PVXHIGHLIGHTS: 5 of 16 x 16
  TImageList* GetContinuousHighlightsImages();  // PVXIMAGEHIGHLIGHT: 52 of 16 x 16
  // PVXBUTTONS: 100 images, each with its disabled variant.
  TImageList* GetMainButtonImages();
  TImageList* DisabledButtonImages() const { return FDisabledButtonImages.get(); }
  void SetButtonImages(TBitmap* AImages, bool AClear);
  // Image BitmapIndex (0 to 3) of the TB list as a transparent bitmap,
  // made once; owned here.
  TBitmap* GetTbBitmap(int32_t BitmapIndex);
  // Cuts AImages into 16 x 16 cells into the object list.
  void SetObjectImages(TBitmap* AImages, bool AClear);
  TImageList* ObjectImages() const { return FObjectImages.get(); }

private:
  TImageList* Fill(std::unique_ptr<TImageList>& AList, const char* AResName, int32_t ASize);

  std::unique_ptr<TImageList> FDisabledButtonImages;
  std::unique_ptr<TImageList> FMainButtonImages;
  std::unique_ptr<TImageList> FToolmages;
  std::unique_ptr<TImageList> FChartImages;
  std::unique_ptr<TImageList> FPopupUtilImages;
  std::unique_ptr<TImageList> FTbImages;
  std::unique_ptr<TImageList> FFieldsImages;
  std::unique_ptr<TImageList> FHighlightsImages;
  std::unique_ptr<TImageList> FContinuousHighlightsImages;
  std::unique_ptr<TImageList> FObjectImages;
  std::array<std::unique_ptr<TBitmap>, 4> FTbBitmaps;
};

// The process-wide object, made on first use; freeing it lets the next
// use make a new one.
TpvxImageResources* pvxImageResources();
void pvxFreeImageResources();
