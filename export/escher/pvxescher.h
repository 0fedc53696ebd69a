// Office Drawing records for a workbook: the drawing group (shared pictures
// in a BLIP store and default properties) written into MSODRAWINGGROUP, and
// each sheet's drawing (a group of picture shapes anchored to cells) written
// into MSODRAWING. Records are built as a tree and written depth-first,
// little-endian, each behind an 8-byte header whose length covers its body
// and all its descendants.
//
//   TBiffWorkbook wb; TBiffSheet* sh = wb.NewSheet("Chart");
//   int blip = wb.AddBitmap(ESCHER_BLIP_PNG, &pngStream);
//   TEscherShape* s = sh->AddDrawing();
//   s->Image = blip;
//   s->Pos = {1, 1, 5, 10, 0, 0, 0, 0};   // columns 1..5, rows 1..10
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rtl/exceptions.h"
#include "rtl/streams.h"

// Picture kinds of the BLIP store.
constexpr uint8_t ESCHER_BLIP_EMF = 2;
constexpr uint8_t ESCHER_BLIP_WMF = 3;
constexpr uint8_t ESCHER_BLIP_JPEG = 5;
constexpr uint8_t ESCHER_BLIP_PNG = 6;
constexpr uint8_t ESCHER_BLIP_DIB = 7;
constexpr uint8_t ESCHER_BLIP_TIFF = 8;

class TEscherRec;

// A record body with its child records. A bare TEscherStream is the root of
// a tree: it has no header, and Flush writes its children only.
class TEscherStream : public TMemoryStream {
public:
  TEscherRec* Add();
  TEscherRec* Add(uint8_t Version, uint16_t Instance, uint16_t Kind);
  TEscherRec* AddCont(uint16_t Instance, uint16_t Kind) { return Add(15, Instance, Kind); }
  // Appends the low Size (1..4) bytes of Value to the body.
  void WriteVal(uint32_t Value, int Size);
  virtual void Flush(TStream* Stream);
  int RecordCount() const { return static_cast<int>(FRecords.size()); }
  TEscherRec* Record(int I) const { return FRecords.at(static_cast<size_t>(I)).get(); }

protected:
  void FlushChildren(TStream* Stream);
  std::vector<std::unique_ptr<TEscherRec>> FRecords;
};

class TEscherRec : public TEscherStream {
public:
  uint8_t Version = 0;
  uint16_t Instance = 0;
  uint16_t Kind = 0;
  // The header's length: the body plus every child with its header. Raises
  // EEscherError when that does not fit 32 bits.
  uint32_t GetESize();
  void Flush(TStream* Stream) override;
};

PV_DECLARE_EXCEPTION(EEscherError, Exception)

// Picture data with the way it is written into its BLIP record.
class TEscherPicture : public TMemoryStream {
public:
  explicit TEscherPicture(uint8_t AKind) : Kind(AKind) {}
  uint8_t Kind;
  virtual uint32_t GetESize() = 0;
  virtual void Flush(TStream* Stream) = 0;
};

// A bitmap (PNG, JPEG, DIB, TIFF): a tag byte 0xFF and the data.
class TEscherBitmap : public TEscherPicture {
public:
  using TEscherPicture::TEscherPicture;
  uint32_t GetESize() override;
  void Flush(TStream* Stream) override;
};

struct TEscherRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
struct TEscherPoint {
  int32_t X = 0, Y = 0;
};

// A metafile (EMF, WMF): a 34-byte header and the data.
class TEscherMetafile : public TEscherPicture {
public:
  using TEscherPicture::TEscherPicture;
  TEscherRect Bounds;
  TEscherPoint MFSize;
  uint32_t GetESize() override;
  void Flush(TStream* Stream) override;
};

// One stored picture, found again by the MD5 digest of its data.
class TEscherBlip : public TObject {
public:
  explicit TEscherBlip(std::unique_ptr<TEscherPicture> Picture);
  uint8_t Hash[16];
  uint32_t RefCount = 0;
  std::unique_ptr<TEscherPicture> Pict;
  int32_t Index = 0;
  void Flush(TEscherStream* Store);
};

// The MD5 digest of the whole picture data.
void EscherGetBlipHash(uint8_t* Hash, TEscherPicture* Picture);
uint16_t EscherGetBlipSign(uint8_t Kind);

class TEscherProp {
public:
  explicit TEscherProp(uint16_t AId) : Id(AId) {}
  uint16_t Id;
  bool Blip = false;
  bool Complex = false;
  uint32_t Value = 0;
};

// Properties in ascending order of their ids.
class TEscherPropList {
public:
  TEscherProp* Add(uint16_t Id);
  int Count() const { return static_cast<int>(FItems.size()); }
  TEscherProp* Get(int I) const { return FItems.at(static_cast<size_t>(I)).get(); }
  // An OPT record into Parent; nothing without properties.
  void Flush(TEscherStream* Parent) const;

private:
  std::vector<std::unique_ptr<TEscherProp>> FItems;
};

// The cell anchor of a shape: first and last column and row, and the
// offsets inside those cells.
struct TEscherShapePos {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t LeftOffset = 0, TopOffset = 0, RightOffset = 0, BottomOffset = 0;
  void Flush(TEscherStream* Parent) const;
};

class TEscherShape {
public:
  int32_t Id = 0;
  uint32_t Flags = 0x800;
  int32_t Image = 0;  // index of its blip
  TEscherShapePos Pos;
  void Flush(TEscherStream* Container) const;
};

// One sheet's drawing.
class TEscherGroup {
public:
  int32_t SID = 1;
  int32_t Id = 0;
  TEscherShape* Add();
  int Count() const { return static_cast<int>(FShapes.size()); }
  TEscherShape* GetShape(int I) const;
  int32_t GetSID() { return SID++ + Id * 1024; }
  int32_t GetMaxSID() const { return SID + Id * 1024; }
  int32_t GetRID() const { return Id * 1024; }
  void Flush(TEscherStream* Root) const;
  // The drawing's bytes, and in ShapeEnds the offset just past each picture
  // shape's container: a sheet cuts its MSODRAWING records there and puts
  // each shape's OBJ record right after its own shape.
  std::vector<uint8_t> FlushBytes(std::vector<size_t>& ShapeEnds) const;

private:
  std::vector<std::unique_ptr<TEscherShape>> FShapes;
};

// The workbook's drawing group.
class TEscherStorage {
public:
  TEscherStorage();
  TEscherGroup* AddGroup();
  // Stores the picture, or frees it and returns the stored blip with the
  // same digest.
  TEscherBlip* AddImage(std::unique_ptr<TEscherPicture> Picture);
  TEscherGroup* GetGroup(int I) const;
  TEscherBlip* GetImage(int I) const;
  int GroupCount() const { return static_cast<int>(FGroups.size()); }
  int ImageCount() const { return static_cast<int>(FImages.size()); }
  // No drawing at all: nothing to write, even when pictures were added.
  bool Empty() const { return FGroups.empty(); }
  void Flush(TEscherStream* Root) const;
  TEscherPropList Props;

private:
  std::vector<std::unique_ptr<TEscherGroup>> FGroups;
  std::vector<std::unique_ptr<TEscherBlip>> FImages;
};

// Flushes a record tree's root into a byte string (the body of one BIFF
// record).
std::vector<uint8_t> EscherRootBytes(TEscherStream& Root);
