#include "support_cube.h"

TpvxFieldProperties FieldProps(const std::string& AName, TpvxDataType AType, bool ACaseSensitive) {
  TpvxFieldProperties p;
  p.CubeFieldName = AName;
  p.CubeFieldDisplayLabel = AName + " label";
  p.DataType = AType;
  p.CaseSensitive = ACaseSensitive;
  p.NullStr = "(none)";
  p.Saved = true;
  return p;
}

TpvxUVField* TTestCube::AddField(const std::string& AName, TpvxDataType AType, bool ACaseSensitive) {
  int32_t i = Fields->AddStreamField(FieldProps(AName, AType, ACaseSensitive));
  return static_cast<TpvxUVField*>(Fields->GetItem(i));
}

std::string StreamBytes(TStream* S) {
  int64_t pos = S->Position();
  std::string out(static_cast<size_t>(S->Size()), '\0');
  S->SetPosition(0);
  if (!out.empty()) S->ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  S->SetPosition(pos);
  return out;
}

void LoadValues(TpvxBaseUniqueValues* D, const std::vector<Variant>& AValues, std::vector<PpvxCommonUV>* AEntries) {
  D->SetLoading(true);
  for (const Variant& v : AValues) {
    PpvxCommonUV uv = nullptr;
    D->AddNewVarValue(v, uv);
    if (AEntries) AEntries->push_back(uv);
  }
  D->Sort(true);
  D->SetIndex();
  D->SetLoading(false);
  D->Recapacity();
}
