// The benchmarks' cubes: each is filled in memory and then opened from its
// own cube stream, as a cube file would be, so that a benchmark measures
// the structures a loaded cube has.
#pragma once

#include <cstdio>
#include <functional>
#include <vector>

#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxcubestream.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalues.h"
#include "rtl/streams.h"

namespace pvbench {

// Opens ACube from the cube stream of a cube that AFill fills; a cube that
// cannot be opened is said on the error output.
inline void OpenFilled(TpvxCube& ACube, const std::function<void(TpvxCube& ASource)>& AFill) {
  TMemoryStream bytes;
  {
    TpvxCube source;
    AFill(source);
    TpvxCubeStreamContent content;
    content.Cube = &source;
    content.Holder = source.SourceHolder();
    pvxSaveCubeToStream(&bytes, TCompressionLevel::clNone, content);
  }
  bytes.SetPosition(0);
  if (!ACube.LoadFromStream(&bytes)) std::fprintf(stderr, "cube not opened: %s\n", ACube.LastError().c_str());
}

// A stored integer field whose values are First, First + 1, ... (Count of
// them).
struct TIntegerField {
  const char* Name;
  int32_t First;
  int32_t Count;
};

// Adds the integer fields with all their values to an empty cube, and
// ARecords records with no values for the caller to fill; the values come
// back one dictionary a field, in value order.
inline std::vector<TpvxBaseUniqueValues*> AddIntegerFields(TpvxCube& ACube, const std::vector<TIntegerField>& AFields,
                                                           int32_t ARecords) {
  TpvxMasterFields* fields = ACube.Fields();
  std::vector<TpvxBaseUniqueValues*> dicts;
  for (const TIntegerField& d : AFields) {
    TpvxFieldProperties p;
    p.CubeFieldName = d.Name;
    p.CubeFieldDisplayLabel = d.Name;
    p.DataType = pvdt_Integer;
    p.Saved = true;
    auto* f = static_cast<TpvxUVField*>(fields->GetItem(fields->AddStreamField(p)));
    f->CreateUVs();
    dicts.push_back(f->UniqueValues());
  }
  PpvxCommonUV uv;
  for (size_t i = 0; i < AFields.size(); ++i)
    for (int32_t v = 0; v < AFields[i].Count; ++v)
      dicts[i]->AddNewVarValue(Variant::FromInteger(AFields[i].First + v), uv);
  for (auto* d : dicts) d->EnsureIndexed();
  TpvxSourceHolder* h = ACube.SourceHolder();
  h->AddFields(static_cast<int32_t>(AFields.size()));
  h->AddRecords(ARecords);
  return dicts;
}

// The benchmarks' pseudo-random sequence (a linear congruential one from
// 12345): the same records on every machine and every run.
class TLcg {
public:
  uint32_t Next() { return FX = FX * 1103515245u + 12345u; }

private:
  uint32_t FX = 12345;
};

}  // namespace pvbench
