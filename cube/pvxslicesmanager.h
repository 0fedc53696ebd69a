// Keeps the layouts of the slices attached to a cube in its cube file: the
// writer stores one layout per attached slice, the reader keeps the stored
// layouts until the cube has opened and then hands them to the slices
// attached at that moment. Slices are found through the cube's listeners:
// the components listening to the cube (its filter managers) in
// registration order, and the slices listening to each of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/pvxcomponents.h"
#include "foundation/pvxtypes.h"
#include "rtl/classes.h"
#include "rtl/streams.h"

// AIndex: the number of slices needed.
using TpvxSlicesManagerOnNeedSlice = std::function<void(TObject* Sender, int32_t AIndex)>;

class TpvxSlicesManager : public TObject {
public:
  explicit TpvxSlicesManager(TpvxComponent* ACube) : FCube(ACube) {}
  ~TpvxSlicesManager() override = default;

  TpvxComponent* Cube() const { return FCube; }
  TpvxSlicesManagerOnNeedSlice OnNeedSlice;

  int32_t GetCount() const;
  TpvxAbstractSlice* GetSlice(int32_t AIndex) const;
  void NeedSlice(int32_t AIndex);

  // The slices section: count, then per slice a counted block.
  void SaveToStream(TStream* AStream, TpvxItemsForStoreWithSlice AStoreItems);
  // Applies the stored layouts to the attached slices and drops them.
  void LoadFromStream();

  // The reader of a cube file hands over what is left of the payload, and
  // the payload's bytes before it (pvxCubeDocumentCap).
  void SetStoredData(std::unique_ptr<TMemoryStream> AData, int32_t AMajorVersion, int32_t AMinorVersion,
                     bool AOldVersion, int64_t APayloadBefore = 0);
  bool HasStoredData() const { return FStreamFromCube != nullptr; }
  void ClearStoredData() { FStreamFromCube.reset(); }
  void SetOldSelection(int32_t ASm, int32_t ASc, int32_t ASr) {
    FSm = ASm;
    FSc = ASc;
    FSr = ASr;
  }
  int32_t MajorVersion() const { return FMajorVersion; }
  int32_t MinorVersion() const { return FMinorVersion; }
  bool OldVersion() const { return FOldVersion; }

private:
  template <class F>
  void ForEachSlice(F AVisit) const;
  void LoadLayouts();
  void LoadBlocks(int32_t ACount, bool ACounted);

  TpvxComponent* FCube;
  std::unique_ptr<TMemoryStream> FStreamFromCube;
  int64_t FPayloadBefore = 0;
  int32_t FMajorVersion = 0;
  int32_t FMinorVersion = 0;
  int32_t FSm = 0;
  int32_t FSc = 0;
  int32_t FSr = 0;
  bool FOldVersion = false;
};
