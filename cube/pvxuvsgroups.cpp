/*
 * Answers the common group manager's questions from a field's dictionary of unique values: how
 * many entries there are, where each stands, its caption, and which entry a value belongs to.
 * Members go to XML and back through SaveMemberToXml and IndexOfMemberXml, which must work with
 * the same variable type, the one XmlVarType picks. The methods here read everything from the
 * dictionary given to the constructor; change notices reach the cube through the dictionary's
 * field, when it has one.
 */
#include "cube/pvxuvsgroups.h"

#include "cube/pvxcubefields.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxxml.h"
#include "rtl/sysutils.h"

namespace {

TpvxVarType VarTypeOfDataType(TpvxDataType T) {
  switch (T) {
    case pvdt_Integer:
    case pvdt_Byte:
    case pvdt_Word:
    case pvdt_SmallInteger:
    case pvdt_LargeInteger:
    case pvdt_Boolean: return pvvtOrdinal;
    case pvdt_Double:
    case pvdt_BCD:
    case pvdt_Currency: return pvvtFloat;
    case pvdt_DateTime:
    case pvdt_Date:
    case pvdt_Time:
    case pvdt_TimeStamp: return pvvtDate;
    default: return pvvtString;
  }
}

}  // namespace

TpvxUVSGroupManager::TpvxUVSGroupManager(TpvxBaseUniqueValues* AUniqueValues) : TpvxCommonGroupManager(AUniqueValues) {
  Initialize();
}

int32_t TpvxUVSGroupManager::UVSCount() const { return UniqueValues()->Count(); }
int32_t TpvxUVSGroupManager::UVSCapacity() const { return UniqueValues()->Capacity(); }

TpvxGroupEntry TpvxUVSGroupManager::EntryAt(int32_t AIndex) const { return UniqueValues()->List()[AIndex]; }

int32_t TpvxUVSGroupManager::GetIndexFromUV(TpvxGroupEntry AUV) const {
  // The dictionary is indexed first, since the position kept in the entry counts only after that.
  UniqueValues()->EnsureIndexed();
  return static_cast<PpvxCommonUV>(AUV)->Index;
}

std::string TpvxUVSGroupManager::CaptionAt(int32_t AIndex) const { return UniqueValues()->GetCaption(AIndex); }

int32_t TpvxUVSGroupManager::IndexOfValue(const Variant& AValue) const {
  // An empty Variant is looked up as Null, so an unset value is treated like a null one.
  return UniqueValues()->GetUVIndex(AValue.IsEmpty() ? Null() : AValue);
}

TpvxVarType TpvxUVSGroupManager::XmlVarType() const {
  TpvxCommonUVField* f = UniqueValues()->Field();
  return f ? f->GetPvxVarType() : VarTypeOfDataType(UniqueValues()->DataType());
}

void TpvxUVSGroupManager::SaveMemberToXml(TpvxXMLItem* AMember, TpvxGroupEntry AUV) const {
  auto* uv = static_cast<PpvxCommonUV>(AUV);
  TpvxBaseUniqueValues* d = UniqueValues();
  // The null member is marked by the mere presence of the property, which is what IndexOfMemberXml
  // tests; its text stays empty.
  if (d->HasNull() && uv == d->NullValue()) {
    AMember->SetProp("nullvalue", "");
    return;
  }
  Variant v = d->GetValueAsVariant(uv);
  try {
    switch (XmlVarType()) {
      case pvvtOrdinal: AMember->SetProp("value", IntToStr(v.AsInt64())); break;
      case pvvtFloat: AMember->SetFloatProp("value", v.AsDouble()); break;
      case pvvtDate: AMember->SetDateProp("value", v.AsDateTime()); break;
      default: AMember->SetProp("value", v.AsString()); break;
    }
  } catch (const Exception&) {
    // A value that does not convert to the field's type is kept as plain text instead of ending
    // the save.
    AMember->SetProp("value", VarToStr(v));
  }
}

int32_t TpvxUVSGroupManager::IndexOfMemberXml(TpvxXMLItem* AMember, TpvxVarType AVarType) const {
  if (AMember->PropExists("nullvalue")) return IndexOfValue(Null());
  std::string text = AMember->GetProp("value");
  switch (AVarType) {
    case pvvtOrdinal: {
      int64_t i = 0;
      // Text that is no whole number, such as "12a", matches no member and gives -1.
      if (!TryStrToInt64(text, i)) return -1;
      return IndexOfValue(Variant(static_cast<long long>(i)));
    }
    case pvvtFloat: return IndexOfValue(Variant(AMember->GetFloatProp("value")));
    case pvvtDate: return IndexOfValue(VarFromDateTime(AMember->GetDateProp("value")));
    default: return IndexOfValue(Variant(text));
  }
}

int32_t TpvxUVSGroupManager::AppendedIndexToIndex(int32_t AIndex) const {
  TpvxBaseUniqueValues* d = UniqueValues();
  // With a TempCount of 3, positions 0 to 2 are in range; 3, a negative one or an empty slot gives
  // -1.
  if (AIndex < 0 || AIndex >= d->TempCount() || !d->TempList()[AIndex]) return -1;
  d->EnsureIndexed();
  return d->TempList()[AIndex]->Index;
}

void TpvxUVSGroupManager::StartChange() {
  TpvxCommonUVField* f = UniqueValues()->Field();
  if (f && f->Cube()) f->Cube()->CubeStartChange();
}

void TpvxUVSGroupManager::StopChange(const TpvxChangesInCube& AChanges, int32_t AIndex) {
  TpvxCommonUVField* f = UniqueValues()->Field();
  // -2 stands for the dictionary's own field; other values go to the cube as given.
  if (f && f->Cube()) f->Cube()->CubeStopChange(AChanges, AIndex == -2 ? f->Index() : AIndex);
}
