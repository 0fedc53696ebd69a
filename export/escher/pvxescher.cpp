/*
 * Turns pictures, shapes and sheet drawings into record trees that a caller's root then writes
 * out. The storage and group Flush methods only add records below the root they are given; the
 * lengths are summed from the finished tree when that root is itself flushed. Children come out in
 * the order they were added, and shapes name their pictures by position in the store, so both
 * orders matter.
 */
#include "export/escher/pvxescher.h"

#include <cstring>

#include "export/crypto/pvxcrypto.h"
#include "export/pvxbytes.h"

namespace {

void PutVal(TStream* S, uint32_t Value, int Size) {
  uint8_t b[4];
  PutLE32(b, Value);
  S->WriteBuffer(b, Size);
}

// Copies the whole memory stream to Out.
void CopyAll(TMemoryStream& From, TStream* Out) {
  if (From.Size() > 0) Out->WriteBuffer(From.Memory(), From.Size());
}

}  // namespace

// ---------------------------------------------------------------- records

TEscherRec* TEscherStream::Add() {
  FRecords.push_back(std::make_unique<TEscherRec>());
  return FRecords.back().get();
}

TEscherRec* TEscherStream::Add(uint8_t Version, uint16_t Instance, uint16_t Kind) {
  TEscherRec* r = Add();
  r->Version = Version;
  r->Instance = Instance;
  r->Kind = Kind;
  return r;
}

void TEscherStream::WriteVal(uint32_t Value, int Size) {
  if (Size < 1 || Size > 4) throw EEscherError("Value size " + std::to_string(Size) + " is not 1 to 4");
  Seek(0, soEnd);
  PutVal(this, Value, Size);
}

void TEscherStream::FlushChildren(TStream* Stream) {
  for (auto& r : FRecords) r->Flush(Stream);
}

void TEscherStream::Flush(TStream* Stream) { FlushChildren(Stream); }

// Sums the whole subtree in 64 bits, so an overflow is seen rather than wrapped. The limit is
// 0xFFFFFFFF less 8, so a parent can add this record's header and still fit. A container with two
// childless records of 8 body bytes returns 2 * (8 + 8) = 32.
uint32_t TEscherRec::GetESize() {
  uint64_t n = static_cast<uint64_t>(Size());
  for (auto& r : FRecords) n += uint64_t(r->GetESize()) + 8;
  if (n > 0xFFFFFFF7u) throw EEscherError("Drawing record is too large");
  return static_cast<uint32_t>(n);
}

void TEscherRec::Flush(TStream* Stream) {
  uint8_t h[8];
  // Version takes the low 4 bits and Instance the bits above: Instance 75 with Version 2 gives
  // 0x04B2.
  PutLE16(h, static_cast<uint32_t>((Instance << 4) | (Version & 0xF)));
  PutLE16(h + 2, Kind);
  PutLE32(h + 4, GetESize());
  Stream->WriteBuffer(h, 8);
  CopyAll(*this, Stream);
  FlushChildren(Stream);
}

std::vector<uint8_t> EscherRootBytes(TEscherStream& Root) {
  TMemoryStream m;
  Root.Flush(&m);
  return std::vector<uint8_t>(m.Memory(), m.Memory() + m.Size());
}

// ---------------------------------------------------------------- pictures

uint32_t TEscherBitmap::GetESize() { return static_cast<uint32_t>(Size()) + 1; }

void TEscherBitmap::Flush(TStream* Stream) {
  const uint8_t tag = 0xFF;
  Stream->WriteBuffer(&tag, 1);
  CopyAll(*this, Stream);
}

// 34 is what Flush writes before the data: 4 + 6 * 4 + 4 + 2. The two must change together.
uint32_t TEscherMetafile::GetESize() { return static_cast<uint32_t>(Size()) + 34; }

void TEscherMetafile::Flush(TStream* Stream) {
  const auto n = static_cast<uint32_t>(Size());
  PutVal(Stream, n, 4);
  for (int32_t v : {Bounds.Left, Bounds.Top, Bounds.Right, Bounds.Bottom, MFSize.X, MFSize.Y})
    PutVal(Stream, static_cast<uint32_t>(v), 4);
  PutVal(Stream, n, 4);
  PutVal(Stream, 0xFEFE, 2);  // compression and filter: none
  CopyAll(*this, Stream);
}

void EscherGetBlipHash(uint8_t* Hash, TEscherPicture* Picture) {
  TCryptoHash::Hash("MD5", Hash, 16, Picture->Memory(), Picture->Size());
}

uint16_t EscherGetBlipSign(uint8_t Kind) {
  switch (Kind) {
    case 2: return 0x03D4;
    case 3: return 0x0216;
    case 5: return 0x046A;
    case 6: return 0x06E0;
    case 7: return 0x07A8;
    case 8: return 0x06E4;
    default: return 0;
  }
}

// The digest is taken once, here, so the picture must not be null and its data must be complete
// when handed over.
TEscherBlip::TEscherBlip(std::unique_ptr<TEscherPicture> Picture) : Pict(std::move(Picture)) {
  EscherGetBlipHash(Hash, Pict.get());
}

void TEscherBlip::Flush(TEscherStream* Store) {
  const uint8_t kind = Pict->Kind;
  // The BLIP record that follows: its header, the digest and the picture.
  const uint64_t blipSize = uint64_t(Pict->GetESize()) + 24;
  // blipSize counts 8 header bytes, 16 digest bytes and the picture: a PNG of 100 bytes gives 101
  // + 24 = 125. The limit leaves room for the 36 fixed bytes of the store entry around it.
  if (blipSize > 0xFFFFFF00u) throw EEscherError("Picture is too large");
  TEscherRec* bse = Store->Add(2, kind, 0xF007);
  uint8_t h[36] = {};
  h[0] = kind;  // Win32
  h[1] = kind;  // MacOS
  std::memcpy(h + 2, Hash, 16);
  PutLE32(h + 20, static_cast<uint32_t>(blipSize));
  PutLE32(h + 24, RefCount);
  bse->WriteBuffer(h, 36);
  TEscherRec* blip = bse->Add(0, EscherGetBlipSign(kind), static_cast<uint16_t>(0xF018 + kind));
  blip->WriteBuffer(Hash, 16);
  Pict->Flush(blip);
}

// ---------------------------------------------------------------- properties

TEscherProp* TEscherPropList::Add(uint16_t Id) {
  // Finds the place after the last id not greater than Id, so equal ids are both kept, in the
  // order they were added.
  size_t i = 0;
  while (i < FItems.size() && FItems[i]->Id <= Id) ++i;
  FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(i), std::make_unique<TEscherProp>(Id));
  return FItems[i].get();
}

void TEscherPropList::Flush(TEscherStream* Parent) const {
  if (FItems.empty()) return;
  TEscherRec* opt = Parent->Add(3, static_cast<uint16_t>(FItems.size()), 0xF00B);
  for (auto& p : FItems) {
    // Bits 0 to 13 hold the id, bit 14 Blip and bit 15 Complex: id 260 with Blip becomes 0x0104 |
    // 0x4000 = 0x4104.
    opt->WriteVal((p->Id & 0x3FFFu) | (p->Blip ? 0x4000u : 0u) | (p->Complex ? 0x8000u : 0u), 2);
    opt->WriteVal(p->Value, 4);
  }
}

// ---------------------------------------------------------------- shapes

void TEscherShapePos::Flush(TEscherStream* Parent) const {
  TEscherRec* a = Parent->Add(0, 0, 0xF010);
  a->WriteVal(0, 2);
  for (int32_t v : {Left, LeftOffset, Top, TopOffset, Right, RightOffset, Bottom, BottomOffset})
    a->WriteVal(static_cast<uint32_t>(v), 2);
}

void TEscherShape::Flush(TEscherStream* Container) const {
  TEscherRec* sp = Container->AddCont(0, 0xF004);
  TEscherRec* rec = sp->Add(2, 75, 0xF00A);
  rec->WriteVal(static_cast<uint32_t>(Id), 4);
  rec->WriteVal(Flags, 4);
  TEscherPropList props;
  TEscherProp* pib = props.Add(260);
  pib->Blip = true;
  // The property counts pictures from 1 while Image counts from 0, so the first stored picture is
  // written as 1.
  pib->Value = static_cast<uint32_t>(Image) + 1;
  props.Flush(sp);
  Pos.Flush(sp);
  // The client data that the shape's OBJ record belongs to.
  sp->Add(0, 0, 0xF011);
}

TEscherShape* TEscherGroup::Add() {
  FShapes.push_back(std::make_unique<TEscherShape>());
  // The group's Id must be set before this: with Id 1 and a fresh SID the shapes get 1025, 1026
  // and so on.
  FShapes.back()->Id = GetSID();
  return FShapes.back().get();
}

TEscherShape* TEscherGroup::GetShape(int I) const {
  return I >= 0 && I < Count() ? FShapes[static_cast<size_t>(I)].get() : nullptr;
}

void TEscherGroup::Flush(TEscherStream* Root) const {
  TEscherRec* dg = Root->AddCont(0, 0xF002);
  TEscherRec* d = dg->Add(0, static_cast<uint16_t>(Id), 0xF008);
  // The count includes the group shape, whose id is GetRID. Group 1 with two shapes writes 3 and
  // then 1026, the last id given out; without shapes it writes 1 and 1024.
  d->WriteVal(static_cast<uint32_t>(Count() + 1), 4);
  d->WriteVal(static_cast<uint32_t>(FShapes.empty() ? GetRID() : FShapes.back()->Id), 4);
  TEscherRec* spgr = dg->AddCont(0, 0xF003);
  TEscherRec* first = spgr->AddCont(0, 0xF004);
  first->Add(1, 0, 0xF009)->WriteBuffer("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
  TEscherRec* sp = first->Add(2, 0, 0xF00A);
  sp->WriteVal(static_cast<uint32_t>(GetRID()), 4);
  sp->WriteVal(5, 4);
  for (auto& s : FShapes) s->Flush(spgr);
}

// Reads sizes back from the tree by position, so it depends on the order in which Flush adds the
// records. The group shape ends at byte 80 and a picture shape takes 72, so two shapes give the
// ends 152 and 224, the latter being the full length. Without shapes ShapeEnds is empty although
// bytes are returned.
std::vector<uint8_t> TEscherGroup::FlushBytes(std::vector<size_t>& ShapeEnds) const {
  TEscherStream root;
  Flush(&root);
  ShapeEnds.clear();
  TEscherRec* dg = root.Record(0);
  TEscherRec* spgr = dg->Record(1);
  // Past the drawing container's header, its drawing record and the group
  // container's header come the group shape and then one container per
  // picture shape.
  size_t at = 8 + 8 + dg->Record(0)->GetESize() + 8 + 8 + spgr->Record(0)->GetESize();
  for (int i = 1; i < spgr->RecordCount(); ++i) {
    at += 8 + spgr->Record(i)->GetESize();
    ShapeEnds.push_back(at);
  }
  return EscherRootBytes(root);
}

// ---------------------------------------------------------------- storage

TEscherStorage::TEscherStorage() {
  Props.Add(191)->Value = 0x00080008;
  Props.Add(385)->Value = 0x08000041;
  Props.Add(448)->Value = 0x08000040;
}

TEscherGroup* TEscherStorage::AddGroup() {
  FGroups.push_back(std::make_unique<TEscherGroup>());
  FGroups.back()->Id = static_cast<int32_t>(FGroups.size());
  return FGroups.back().get();
}

TEscherBlip* TEscherStorage::AddImage(std::unique_ptr<TEscherPicture> Picture) {
  // Built before the search because the constructor computes the digest. On a match this new blip
  // is freed on return.
  auto blip = std::make_unique<TEscherBlip>(std::move(Picture));
  for (auto& b : FImages)
    if (std::memcmp(b->Hash, blip->Hash, 16) == 0) return b.get();
  blip->Index = static_cast<int32_t>(FImages.size());
  FImages.push_back(std::move(blip));
  return FImages.back().get();
}

TEscherGroup* TEscherStorage::GetGroup(int I) const {
  return I >= 0 && I < GroupCount() ? FGroups[static_cast<size_t>(I)].get() : nullptr;
}

TEscherBlip* TEscherStorage::GetImage(int I) const {
  return I >= 0 && I < ImageCount() ? FImages[static_cast<size_t>(I)].get() : nullptr;
}

void TEscherStorage::Flush(TEscherStream* Root) const {
  const auto g = static_cast<uint32_t>(FGroups.size());
  TEscherRec* dgg = Root->AddCont(0, 0xF000);
  TEscherRec* head = dgg->Add(0, 0, 0xF006);
  uint32_t saved = 0;
  for (auto& grp : FGroups) saved += static_cast<uint32_t>(grp->Count()) + 1;
  // Two groups with 1 and 2 shapes give the totals 3073, 3, 5 and 2, then the pairs 1, 2 and 2, 3.
  // A group counts one more than its shapes, for the group shape.
  head->WriteVal(g * 1024 + 1025, 4);
  head->WriteVal(g + 1, 4);
  head->WriteVal(saved, 4);
  head->WriteVal(g, 4);
  for (auto& grp : FGroups) {
    head->WriteVal(static_cast<uint32_t>(grp->Id), 4);
    head->WriteVal(static_cast<uint32_t>(grp->Count()) + 1, 4);
  }
  // The store follows the order of FImages, on which the picture numbers in the shapes rest. It is
  // written even when there are no pictures.
  TEscherRec* store = dgg->AddCont(static_cast<uint16_t>(FImages.size()), 0xF001);
  for (auto& b : FImages) b->Flush(store);
  Props.Flush(dgg);
  TEscherRec* colours = dgg->Add(0, 4, 0xF11E);
  for (uint32_t c : {0x0800000Du, 0x0800000Cu, 0x08000017u, 0x100000F7u}) colours->WriteVal(c, 4);
}
