// A groups document comes from a file: any bytes must load as groups of the
// field's values (members that match no value are skipped) or be refused,
// never crash, and what loads must save again. The first byte picks the
// field's data type.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "cube/pvxuniquevalues.h"
#include "cube/pvxuvsgroups.h"
#include "foundation/pvxxml.h"
#include "rtl/streams.h"

namespace {

void Fill(TpvxBaseUniqueValues& D, TpvxDataType AType) {
  D.SetLoading(true);
  for (int i = 0; i < 6; ++i) {
    Variant v;
    switch (AType) {
      case pvdt_String: v = Variant(std::string(1, static_cast<char>('a' + i))); break;
      case pvdt_Double: v = Variant::FromDouble(i * 1.5); break;
      case pvdt_Date: v = Variant::FromDate(45000 + i); break;
      default: v = Variant(i * 10); break;
    }
    if (i == 5) v = Variant();  // the null value
    PpvxCommonUV uv = nullptr;
    D.AddNewVarValue(v, uv);
  }
  D.Sort(true);
  D.SetIndex();
  D.SetLoading(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const TpvxDataType types[] = {pvdt_String, pvdt_Integer, pvdt_Double, pvdt_Date};
  const TpvxDataType type = types[Data[0] % 4];
  TpvxXMLDocument doc;
  try {
    TReadOnlyMemoryStream in(Data + 1, static_cast<int64_t>(Size - 1));
    doc.LoadFromStream(&in);
  } catch (const std::exception&) {
    return 0;
  }
  TpvxBaseUniqueValues values(nullptr, false, nullptr, type);
  Fill(values, type);
  TpvxUVSGroupManager groups(&values);
  try {
    groups.LoadGroupsFromXml(doc.Root());
  } catch (const std::exception&) {
    return 0;
  }
  for (int32_t g = 0; g < groups.GroupCount(); ++g)
    for (int32_t i = 0; i < groups.GetCountInGroup(g); ++i) groups.GetCaptionInGroup(g, i);
  TpvxXMLItem saved;
  groups.SaveGroupsToXml(&saved);
  return 0;
}
