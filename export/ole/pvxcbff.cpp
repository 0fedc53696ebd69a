/*
 * Builds an OLE compound file from a tree of named storages and streams. Callers hang entries
 * under Root with Add and give them data through Stream or a reader; nothing is laid out until
 * Flush. Flush numbers the entries, sorts their data into a mini store or the main store, adds the
 * directory and allocation tables, then writes header, large streams, main store, SAT and master
 * SAT in that order. Sector ids follow from this order, so the reserving and the writing must stay
 * in step.
 */
#include "export/ole/pvxcbff.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "export/pvxbytes.h"
#include "foundation/pvxstreams.h"
#include "rtl/unicode.h"

namespace {

// Parent before children, so Root gets index 0 and earlier siblings get lower numbers than later
// ones. Flush uses these positions as directory ids.
void ListEntries(TCbffDir* Dir, std::vector<TCbffDir*>& Out) {
  Out.push_back(Dir);
  for (int k = 0; k < Dir->ChildCount(); ++k) ListEntries(Dir->Child(k), Out);
}

constexpr int kEntrySize = 128;
// Ids that fit in the header itself: 76 + 4 * 109 = 512 bytes.
constexpr int kHeaderMSAT = 109;

}  // namespace

// ---------------------------------------------------------------- TCbffDir

TCbffDir::TCbffDir(const std::string& AName, TCbffDir* AParent)
    : Name(AName), Stream(new TBlockStream(9)), Parent(AParent) {}

TCbffDir::~TCbffDir() { delete Stream; }

// A reader takes precedence over Stream. It is kept and called only during a flush, so whatever it
// captures must live until then; an empty reader switches the entry back to Stream.
void TCbffDir::SetSource(TReader AReader, uint64_t ASize) {
  Source = std::move(AReader);
  SourceSize = Source ? ASize : 0;
}

int64_t TCbffDir::DataSize() const { return Source ? static_cast<int64_t>(SourceSize) : Stream->Size(); }

TCbffDir* TCbffDir::Add(const std::string& AName) {
  auto* d = new TCbffDir(AName, this);
  // Right links the previous sibling to the new one; Flush turns it into the newer entry's LeftID.
  if (ChildCount() > 0) Child(ChildCount() - 1)->Right = d;
  Childs.Add(d);
  return d;
}

uint8_t TCbffDir::EntryType() const {
  if (Parent == nullptr) return 5;
  if (ChildCount() > 0) return 1;
  // An empty stream is still a stream: writing it as an unused entry would
  // leave a sibling or parent link pointing at a free slot.
  return 2;
}

void TCbffDir::Flush(TStream* Out) {
  uint8_t e[kEntrySize] = {};
  std::u16string name = UTF8ToUTF16(Name);
  // Leaves room for the terminating zero in the 64-byte name field. The length at offset 64 is in
  // bytes and counts that zero: "Root Entry" gives 22.
  if (name.size() > 31) name.resize(31);
  for (size_t k = 0; k < name.size(); ++k) PutLE16(e + 2 * k, static_cast<uint16_t>(name[k]));
  PutLE16(e + 64, static_cast<uint16_t>((name.size() + 1) * 2));
  e[66] = EntryType();
  e[67] = IsBlack ? 1 : 0;
  PutLE32(e + 68, LeftID);
  PutLE32(e + 72, RightID);
  PutLE32(e + 76, ChildID);
  PutLE32(e + 116, SecID);
  PutLE32(e + 120, StreamSize);
  Out->WriteBuffer(e, kEntrySize);
}

// ---------------------------------------------------------------- TCbffStream

int32_t TCbffStream::WriteStream(const void* Data, int64_t Size) {
  Stream.Seek(0, soEnd);
  Stream.WriteBuffer(Data, Size);
  Stream.EndBlock(0xFF);
  // Takes the unpadded size, since ReserveStream rounds up to whole sectors itself, matching the
  // block just filled with 0xFF.
  return ReserveStream(Size);
}

// Chains sectors without storing data, so the caller must later output the bytes at that place.
// With 512-byte sectors, 1200 bytes starting at sector 5 add the entries 6, 7 and end of chain.
int32_t TCbffStream::ReserveStream(int64_t Size) {
  const int32_t start = static_cast<int32_t>(SectorCount());
  const int64_t n = (Size + Stream.BlockSize() - 1) / Stream.BlockSize();
  SAT.Seek(0, soEnd);
  for (int64_t k = 0; k < n; ++k) WriteInteger(&SAT, k + 1 < n ? static_cast<int32_t>(start + k + 1) : CBFF_ENDOFCHAIN);
  return start;
}

// ---------------------------------------------------------------- TCbffDocument

TCbffDocument::TCbffDocument() : Root(new TCbffDir("Root Entry")) {}

TCbffDocument::~TCbffDocument() { delete Root; }

void TCbffDocument::Flush(TStream* Out) {
  const int64_t secSize = int64_t(1) << SecShift;
  const int64_t idsPerSec = secSize / 4;
  TCbffStream main(SecShift), mini(ShortSecShift);
  TBlockStream dir(SecShift);

  // Number the entries depth first and chain siblings to the left.
  std::vector<TCbffDir*> list;
  ListEntries(Root, list);
  for (size_t k = 0; k < list.size(); ++k) {
    list[k]->SelfID = static_cast<int32_t>(k);
    list[k]->LeftID = list[k]->RightID = list[k]->ChildID = -1;
  }
  for (TCbffDir* d : list) {
    d->IsBlack = true;
    if (d->Right) d->Right->LeftID = d->SelfID;
    // The last child wins, as the list runs in order. Children 1, 2 and 3 give ChildID 3, whose
    // LeftID is 2, whose LeftID is 1; RightID stays -1.
    if (d->Parent) d->Parent->ChildID = d->SelfID;
  }

  // Stream data: small streams to the mini store; the large ones come
  // first in the main one, where only their sectors are chained now.
  std::vector<TCbffDir*> large;
  for (TCbffDir* d : list) {
    if (d == Root) continue;
    const int64_t size = d->DataSize();
    if (size > 0xFFFFFFFFLL) throw EWriteError("Stream \"" + d->Name + "\" is too large for a compound file");
    d->StreamSize = static_cast<uint32_t>(size);
    if (size == 0) {
      // A storage has no chain (0); an empty stream's chain ends at once.
      d->SecID = d->ChildCount() > 0 ? 0 : CBFF_ENDOFCHAIN;
      continue;
    }
    // The header records this same limit, by which a reader decides which store a stream's start
    // sector refers to.
    if (size >= MinStreamSize) {
      d->SecID = main.ReserveStream(size);
      large.push_back(d);
    } else if (d->Source) {
      std::vector<uint8_t> small(static_cast<size_t>(size));
      d->Source(0, small.data(), small.size());
      d->SecID = mini.WriteStream(small.data(), size);
    } else {
      d->SecID = mini.WriteStream(d->Stream->Memory(), size);
    }
  }
  const int64_t largeSectors = main.SectorCount();
  if (mini.Stream.Size() > 0) {
    // The mini store is itself a stream of the main store, owned by the root entry, so it can be
    // written only after the loop has filled it.
    Root->SecID = main.WriteStream(mini.Stream.Memory(), mini.Stream.Size());
    Root->StreamSize = static_cast<uint32_t>(mini.Stream.Size());
  } else {
    Root->SecID = CBFF_ENDOFCHAIN;
    Root->StreamSize = 0;
  }

  // Directory, padded to whole sectors with unused entries.
  for (TCbffDir* d : list) d->Flush(&dir);
  // Five entries of 128 bytes make 640, so with 512-byte sectors three unused ones bring the
  // directory to 1024.
  while (dir.Size() % secSize != 0) {
    uint8_t e[kEntrySize] = {};
    PutLE32(e + 68, -1);
    PutLE32(e + 72, -1);
    PutLE32(e + 76, -1);
    dir.WriteBuffer(e, kEntrySize);
  }
  const int32_t dirStart = main.WriteStream(dir.Memory(), dir.Size());

  int32_t miniSatStart = CBFF_ENDOFCHAIN;
  uint32_t miniSatCount = 0;
  if (mini.SAT.Size() > 0) {
    miniSatStart = main.WriteStream(mini.SAT.Memory(), mini.SAT.Size());
    miniSatCount = static_cast<uint32_t>((mini.SAT.Size() + secSize - 1) / secSize);
  }

  // The SAT covers every sector, its own and the master SAT's included.
  const int64_t used = main.SectorCount();
  // Master SAT sectors needed for S SAT sectors, rounded up; each gives one slot to the link to
  // the next. With 128 ids per sector, S = 109 needs 0, 110 needs 1 and 237 needs 2.
  auto msatFor = [&](int64_t S) { return S > kHeaderMSAT ? (S - kHeaderMSAT + idsPerSec - 2) / (idsPerSec - 1) : 0; };
  int64_t S = 1;
  while (S * idsPerSec < used + S + msatFor(S)) ++S;
  const int64_t M = msatFor(S);
  if (used + S + M > 0x7FFFFFF0LL) throw EWriteError("Compound file too large");
  main.SAT.Seek(0, soEnd);
  // These marks take the ids from used onwards, SAT sectors first, which is what satStart and
  // msatStart rely on.
  for (int64_t k = 0; k < S; ++k) WriteInteger(&main.SAT, CBFF_SATSECT);
  for (int64_t k = 0; k < M; ++k) WriteInteger(&main.SAT, CBFF_MSATSECT);
  const int32_t satStart = static_cast<int32_t>(used);
  // The SAT follows the main store's sectors as it stands (it is written
  // from where it is: a copy would double what a large file's SAT takes),
  // its last sector filled with free entries.
  main.SAT.Seek(0, soEnd);
  // S is the smallest count that fits, so filling up the last sector gives exactly S sectors.
  if (const int64_t pad = (secSize - main.SAT.Size() % secSize) % secSize; pad > 0) main.SAT.Fill(0xFF, pad);

  // Master SAT sectors for the SAT sector ids beyond the header's 109.
  const int32_t msatStart = static_cast<int32_t>(used + S);
  TBlockStream msat(SecShift);
  if (M > 0) {
    int64_t next = kHeaderMSAT;
    for (int64_t m = 0; m < M; ++m) {
      for (int64_t k = 0; k < idsPerSec - 1; ++k) {
        WriteInteger(&msat, next < S ? static_cast<int32_t>(satStart + next) : CBFF_FREESECT);
        ++next;
      }
      WriteInteger(&msat, m + 1 < M ? static_cast<int32_t>(msatStart + m + 1) : CBFF_ENDOFCHAIN);
    }
  }

  // Start sectors and sizes into the directory copy in the main store.
  uint8_t* dirBytes = main.Stream.Memory() + (int64_t(dirStart) - largeSectors) * secSize;
  // dirStart counts the reserved sectors of the large streams, but main.Stream does not hold them,
  // hence the subtraction of largeSectors. SelfID is also the entry's slot, because the directory
  // was written in list order.
  for (TCbffDir* d : list) {
    PutLE32(dirBytes + d->SelfID * kEntrySize + 116, d->SecID);
    PutLE32(dirBytes + d->SelfID * kEntrySize + 120, d->StreamSize);
  }

  uint8_t h[512] = {};
  static const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(h, sig, 8);
  PutLE16(h + 24, 0x003E);
  PutLE16(h + 26, 3);
  PutLE16(h + 28, 0xFFFE);
  PutLE16(h + 30, static_cast<uint16_t>(SecShift));
  PutLE16(h + 32, static_cast<uint16_t>(ShortSecShift));
  PutLE32(h + 44, static_cast<uint32_t>(S));
  PutLE32(h + 48, dirStart);
  PutLE32(h + 56, MinStreamSize);
  PutLE32(h + 60, miniSatStart);
  PutLE32(h + 64, miniSatCount);
  PutLE32(h + 68, M > 0 ? msatStart : CBFF_ENDOFCHAIN);
  PutLE32(h + 72, static_cast<uint32_t>(M));
  for (int k = 0; k < kHeaderMSAT; ++k)
    PutLE32(h + 76 + 4 * k, k < S ? static_cast<int32_t>(satStart + k) : CBFF_FREESECT);
  Out->WriteBuffer(h, 512);
  std::vector<uint8_t> piece;
  // Must keep the order in which the chains were reserved, as the start sectors already depend on
  // it.
  for (TCbffDir* d : large) {
    const int64_t size = d->DataSize();
    if (!d->Source) {
      Out->WriteBuffer(d->Stream->Memory(), size);
    } else {
      // Reads at most 1 MiB at a time, so a large sourced stream is never held in memory whole.
      piece.resize(static_cast<size_t>(std::min<int64_t>(size, int64_t(1) << 20)));
      for (int64_t at = 0; at < size;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(size - at, static_cast<int64_t>(piece.size())));
        d->Source(static_cast<uint64_t>(at), piece.data(), n);
        Out->WriteBuffer(piece.data(), static_cast<int64_t>(n));
        at += static_cast<int64_t>(n);
      }
    }
    // Fills the last sector; otherwise everything after this stream would be shifted from its
    // sector id.
    const int64_t pad = (secSize - size % secSize) % secSize;
    if (pad > 0) {
      piece.assign(static_cast<size_t>(pad), 0xFF);
      Out->WriteBuffer(piece.data(), pad);
    }
  }
  // The first byte here belongs to sector largeSectors, directly after the padded large streams.
  Out->WriteBuffer(main.Stream.Memory(), main.Stream.Size());
  Out->WriteBuffer(main.SAT.Memory(), main.SAT.Size());
  if (msat.Size() > 0) Out->WriteBuffer(msat.Memory(), msat.Size());
}

void TCbffDocument::SaveToFile(const std::string& FileName) {
  SaveFileAtomically(FileName, [this](TStream* Out) { Flush(Out); });
}
