/*
 * Finds slices by walking the cube's listeners and their listeners, and writes or restores layouts
 * in the order of that walk. Loading has two stages: SetStoredData parks the bytes with their
 * version numbers, and LoadFromStream later applies them once and drops them. A layout is matched
 * to its slice by position alone, so slices have to be registered in the same order when saving
 * and when loading.
 */
#include "cube/pvxslicesmanager.h"

#include "cube/pvxcubefile.h"
#include "foundation/pvxstreams.h"
#include "foundation/pvxxml.h"

// AVisit returns false to end the walk. A slice listening directly to the cube is passed over, as
// is a component without a listeners manager; slices are taken one level below the cube's own
// listeners.
template <class F>
void TpvxSlicesManager::ForEachSlice(F AVisit) const {
  TpvxListnersManager* cubeListners = FCube ? FCube->ListnersManager() : nullptr;
  if (!cubeListners) return;
  for (int32_t i = 0; i < cubeListners->GetCount(); ++i) {
    auto* mediator = dynamic_cast<TpvxComponent*>(cubeListners->GetListner(i));
    if (!mediator || dynamic_cast<TpvxAbstractSlice*>(mediator) || !mediator->ListnersManager()) continue;
    TpvxListnersManager* lm = mediator->ListnersManager();
    for (int32_t j = 0; j < lm->GetCount(); ++j)
      if (auto* s = dynamic_cast<TpvxAbstractSlice*>(lm->GetListner(j)))
        if (!AVisit(s)) return;
  }
}

int32_t TpvxSlicesManager::GetCount() const {
  int32_t n = 0;
  ForEachSlice([&](TpvxAbstractSlice*) {
    ++n;
    return true;
  });
  return n;
}

TpvxAbstractSlice* TpvxSlicesManager::GetSlice(int32_t AIndex) const {
  TpvxAbstractSlice* found = nullptr;
  int32_t i = 0;
  ForEachSlice([&](TpvxAbstractSlice* s) {
    if (i++ == AIndex) {
      found = s;
      return false;
    }
    return true;
  });
  return found;
}

void TpvxSlicesManager::NeedSlice(int32_t AIndex) {
  if (OnNeedSlice) OnNeedSlice(this, AIndex);
}

void TpvxSlicesManager::SaveToStream(TStream* AStream, TpvxItemsForStoreWithSlice AStoreItems) {
  const int32_t n = GetCount();
  WriteInteger(AStream, n);
  for (int32_t i = 0; i < n; ++i) {
    TMemoryStream block;
    GetSlice(i)->SaveToStream(&block, AStoreItems);
    block.SetPosition(0);
    WriteStream(AStream, &block);
  }
}

void TpvxSlicesManager::SetStoredData(std::unique_ptr<TMemoryStream> AData, int32_t AMajorVersion,
                                      int32_t AMinorVersion, bool AOldVersion, int64_t APayloadBefore) {
  FStreamFromCube = std::move(AData);
  FPayloadBefore = APayloadBefore;
  if (FStreamFromCube) FStreamFromCube->SetPosition(0);
  FMajorVersion = AMajorVersion;
  FMinorVersion = AMinorVersion;
  FOldVersion = AOldVersion;
}

void TpvxSlicesManager::LoadBlocks(int32_t ACount, bool ACounted) {
  TStream* src = FStreamFromCube.get();
  for (int32_t i = 0; i < ACount; ++i) {
    TpvxAbstractSlice* slice = GetSlice(i);
    if (!slice) break;
    if (!ACounted) {
      // Uncounted layouts follow each other directly, so each slice has to stop exactly at the end
      // of its own for the next one to be read correctly.
      slice->LoadFromStream(src);
      continue;
    }
    // Each layout is read where it stands, in a window of its own size.
    const int32_t size = pvxReadCount(src, 1, "slice layout");
    const int64_t start = src->Position();
    {
      TpvxStreamWindow block(src, size);
      slice->LoadFromStream(&block);
    }
    // The next block is found from the stored size, not from where the slice stopped: a 40-byte
    // layout starting at position 8 leaves the stream at 48 even if the slice read 30.
    src->SetPosition(start + size);
  }
}

void TpvxSlicesManager::LoadFromStream() {
  if (!FStreamFromCube) return;
  // The stored data is consumed exactly once, whatever the slices do with it.
  struct TRelease {
    std::unique_ptr<TMemoryStream>& P;
    ~TRelease() { P.reset(); }
  } release{FStreamFromCube};

  // The layouts are a section of the cube's payload: the documents read
  // from them stay under its limit, beside the bytes they are read from.
  TXMLReadCap cap(pvxXMLSectionCap(FStreamFromCube.get(), FPayloadBefore));
  try {
    LoadLayouts();
  } catch (const TpvxXMLTooLargeException& E) {
    pvxCubeFileError("slice layout larger than the memory limit of " + std::to_string(E.Limit()) + " bytes");
  }
}

void TpvxSlicesManager::LoadLayouts() {
  TStream* src = FStreamFromCube.get();
  int32_t c = GetCount();
  // Old data before version 2 is a single layout without a count. Its selection comes from
  // SetOldSelection, so that has to be set before loading.
  if (FOldVersion && FMajorVersion < 2) {
    if (c == 0) {
      NeedSlice(1);
      c = GetCount();
    }
    if (c >= 1) {
      TpvxAbstractSlice* slice = GetSlice(0);
      slice->InternalSetSelected(FSm, FSc, FSr, -1, -1);
      slice->LoadFromStream(src);
    }
    return;
  }
  // Data that ends before the count holds no layouts.
  const int32_t n = pvxBytesLeft(src) >= 4 ? ReadInteger(src) : 0;
  if (n <= 0) return;
  if (n > c) {
    NeedSlice(n);
    c = GetCount();
  }
  // All or nothing: with 3 stored layouts and 2 slices after the request, none is applied; with 5
  // slices, the first three receive them.
  if (c < n) return;
  LoadBlocks(n, !(FOldVersion && FMajorVersion == 2));
}
