// Any bytes read as a values section of a field (every data type), as a
// records section or as a field-definitions block must give the values or a
// clear error: never a crash, a read past a buffer, an entry left half made
// or an allocation sized by a count the bytes cannot hold.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "cube/pvxcubefields.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalues.h"
#include "rtl/streams.h"

namespace {

class TFuzzCube : public IpvxCube {
public:
  TFuzzCube() : Fields(std::make_unique<TpvxMasterFields>(this)) {}
  TpvxMasterFields* GetCubeFields() const override { return Fields.get(); }
  TpvxDefaultFormat* GetFormats() const override { return nullptr; }
  TpvxCubeTimeStat* GetTimeStat() const override { return nullptr; }
  TpvxCubeTimeStat* GetTimeStatStart() const override { return nullptr; }
  IpvxRecordFilter* GetSaveFilter() const override { return nullptr; }
  std::unique_ptr<TpvxMasterFields> Fields;
};

TpvxFieldProperties Props(const char* AName, TpvxDataType AType, bool ACaseSensitive) {
  TpvxFieldProperties p;
  p.CubeFieldName = AName;
  p.DataType = AType;
  p.CaseSensitive = ACaseSensitive;
  p.Saved = true;
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  // pvdt_Error fields have no dictionary.
  auto type = static_cast<TpvxDataType>(1 + Data[0] % 16);
  uint8_t mode = Data[1];
  TReadOnlyMemoryStream src(Data + 2, static_cast<int64_t>(Size - 2));
  TFuzzCube cube;
  try {
    if (mode % 3 == 2) {
      cube.Fields->LoadFieldsFromStream(&src);
      TMemoryStream again;
      cube.Fields->SaveFieldsToStream(&again);
      return 0;
    }
    cube.Fields->AddStreamField(Props("A", type, (mode & 8) != 0));
    cube.Fields->AddStreamField(Props("B", pvdt_Integer, true));
    TpvxBaseUniqueValues* a = static_cast<TpvxCommonUVField*>(cube.Fields->GetItem(0))->UniqueValues();
    TpvxBaseUniqueValues* b = static_cast<TpvxCommonUVField*>(cube.Fields->GetItem(1))->UniqueValues();
    if (mode % 3 == 0) {
      a->LoadFromStream(&src);
      b->LoadFromStream(&src);
      TpvxSourceHolder store(&cube);
      store.LoadFromStream(&src);
      for (int32_t r = 0; r < store.RecordsCount() && r < 256; ++r)
        store.GetUniqueValueCaption(r, cube.Fields->GetItem(0));
    } else {
      a->AppendFromStream(&src);
      a->AppendFromStream(&src);
    }
    for (int32_t i = 0; i < a->Count() && i < 256; ++i) a->GetCaption(i);
    TMemoryStream again;
    a->SaveToStream(&again);
  } catch (const std::exception&) {
  }
  return 0;
}
