// A filters document comes from a file: any bytes must load (wholly or
// not at all) or be refused, never crash, and what loads must save again.
// The cube behind it has a text, an integer, a float and a date field.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "cube/pvxcubefields.h"
#include "cube/pvxcubeintf.h"
#include "cube/pvxfilters.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxalerts.h"
#include "foundation/pvxcomponents.h"
#include "rtl/streams.h"

namespace {

// Stands in for an opened cube: the constructor builds four fields and three records in memory,
// and the filter manager reaches them through the FilterCube methods.
class TFuzzFilterCube : public TpvxComponent, public IpvxCube, public IpvxFilterCube {
public:
  TFuzzFilterCube() : TpvxComponent(nullptr), FFields(std::make_unique<TpvxMasterFields>(this)) {
    const TpvxDataType types[] = {pvdt_String, pvdt_Integer, pvdt_Double, pvdt_Date};
    const char* names[] = {"T", "N", "D", "W"};
    for (int i = 0; i < 4; ++i) {
      TpvxFieldProperties p;
      p.CubeFieldName = names[i];
      p.CubeFieldDisplayLabel = names[i];
      p.DataType = types[i];
      p.CaseSensitive = true;
      p.Saved = true;
      FFields->AddStreamField(p);
    }
    FHolder = std::make_unique<TpvxSourceHolder>(this);
    // Columns follow the order of names: T, N, D, W. An empty Variant is a null, so T has one in
    // the second record and W in the third.
    const std::vector<std::vector<Variant>> rows = {
        {Variant("x"), Variant(1), Variant::FromDouble(1.5), Variant::FromDate(45000)},
        {Variant(), Variant(-7), Variant::FromDouble(2.25), Variant::FromDate(45100)},
        {Variant("y"), Variant(30), Variant::FromDouble(-3.0), Variant()},
    };
    for (const auto& row : rows) {
      FHolder->AddRecord();
      for (size_t j = 0; j < row.size(); ++j) {
        PpvxCommonUV uv = nullptr;
        // The value goes into the field's dictionary and uv comes back as its entry; the record
        // keeps that pointer, not the value. For the second record, -7 enters N's dictionary and
        // slot 1 points at it.
        Field(static_cast<int32_t>(j))->UniqueValues()->AddNewVarValue(row[j], uv);
        FHolder->GetSourceRec(FHolder->RecordsCount() - 1)[j] = uv;
      }
    }
    // Runs once all rows are in, so each index covers every value of its field.
    for (int32_t j = 0; j < FFields->Count(); ++j) Field(j)->UniqueValues()->EnsureIndexed();
    FActive = true;
    DoChange(new TpvxCubeChangeAlert(ccht_All, {chc_AfterOpen}));
  }
  ~TFuzzFilterCube() override {
    // Records point at entries in the fields' dictionaries, so the holder goes before the fields.
    FHolder.reset();
    FFields.reset();
  }
  TpvxMasterFields* GetCubeFields() const override { return FFields.get(); }
  TpvxDefaultFormat* GetFormats() const override { return nullptr; }
  TpvxCubeTimeStat* GetTimeStat() const override { return nullptr; }
  TpvxCubeTimeStat* GetTimeStatStart() const override { return nullptr; }
  IpvxRecordFilter* GetSaveFilter() const override { return nullptr; }
  bool FilterCubeActive() const override { return FActive; }
  TpvxSourceHolder* FilterCubeSourceHolder() const override { return FHolder.get(); }
  TpvxMasterFields* FilterCubeFields() const override { return FFields.get(); }

private:
  // The cast is unchecked: i must be 0 to 3, the fields added above.
  TpvxCommonUVField* Field(int32_t i) const { return static_cast<TpvxCommonUVField*>(FFields->GetItem(i)); }
  std::unique_ptr<TpvxMasterFields> FFields;
  std::unique_ptr<TpvxSourceHolder> FHolder;
  bool FActive = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Declared before the manager, so it is destroyed after it. A fresh cube per input keeps one
  // document's filters from reaching the next.
  TFuzzFilterCube cube;
  TpvxFilterManager fm;
  fm.SetCube(&cube);
  try {
    TReadOnlyMemoryStream in(Data, static_cast<int64_t>(Size));
    if (!fm.LoadFromStream(&in)) return 0;
  } catch (const std::exception&) {
    return 0;
  }
  (void)fm.GoodRecCount();
  // Outside the try: an exception while saving a loaded document ends the run as a failure.
  TMemoryStream out;
  fm.SaveToStream(&out);
  return 0;
}
