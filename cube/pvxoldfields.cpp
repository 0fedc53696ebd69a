// The field list of the older cube layouts ("MDCube "): binary field
// records whose layout grew from version to version. Each record becomes a
// plain stream field that keeps what the old values and date-part readers
// need (the values' variant type, the date or time part it held).
#include "cube/pvxcubefields.h"
#include "foundation/pvxformats.h"
#include "foundation/pvxres.h"
#include "foundation/pvxstreams.h"
#include "rtl/dataset.h"

namespace {

// The data type and stored variant type of a dataset field type.
struct TOldType {
  TpvxDataType DataType;
  int32_t VarType;
};

TOldType OldTypeOf(uint8_t AFieldType) {
  const auto t = static_cast<TFieldType>(AFieldType);
  if (t == dbft::String || t == dbft::FixedChar) return {pvdt_String, 256};
  if (t == dbft::Memo || t == dbft::FmtMemo) return {pvdt_String, 10};
  if (t == dbft::Smallint) return {pvdt_SmallInteger, 2};
  if (t == dbft::Integer || t == dbft::AutoInc) return {pvdt_Integer, 3};
  if (t == dbft::Word) return {pvdt_Word, 3};
  if (t == dbft::Boolean) return {pvdt_Boolean, 11};
  if (t == dbft::Float) return {pvdt_Double, 5};
  if (t == dbft::Currency) return {pvdt_Currency, 6};
  if (t == dbft::BCD || t == dbft::FMTBcd) return {pvdt_BCD, 5};
  if (t == dbft::Date) return {pvdt_Date, 7};
  if (t == dbft::Time) return {pvdt_Time, 7};
  if (t == dbft::DateTime || t == dbft::TimeStamp) return {pvdt_DateTime, 7};
  if (t == dbft::WideString) return {pvdt_WideString, 8};
  if (t == dbft::Largeint) return {pvdt_LargeInteger, 20};
  if (t == dbft::Unknown) return {pvdt_NotImplemented, 13};
  if (t == dbft::Variant || AFieldType == 38 /* fixed wide char */ || t == dbft::WideMemo)
    return {pvdt_NotImplemented, 256};
  return {pvdt_NotImplemented, 10};
}

// An ordinal byte of an enumeration; an unknown one reads as its first
// member, so a damaged record cannot make an invalid value.
template <class E>
E ReadEnumByte(TStream* S) {
  const int v = ReadByte(S);
  return EnumIsValid<E>(v) ? static_cast<E>(v) : static_cast<E>(0);
}

}  // namespace

TpvxOldSavedCubeField TpvxCommonField::ReadOldFieldBaseProps(TStream* ACubeStream, int32_t AMajorVersion,
                                                             int32_t AMinorVersion) {
  const int32_t ma = AMajorVersion, mi = AMinorVersion;
  TpvxOldSavedCubeField r;
  r.FormatKind = fkText;
  r.FieldName = ReadOldString(ACubeStream);
  r.Caption = ReadOldString(ACubeStream);
  if (ma > 1 || mi >= 5)
    r.Precision = static_cast<int16_t>(ReadInteger(ACubeStream) & 0xFFFF);
  else
    ReadOldString(ACubeStream);  // in place of the precision; not used
  r.DataType = ReadByte(ACubeStream);
  if (ma == 1 && mi <= 5) ReadByte(ACubeStream);
  r.DateType = ReadEnumByte<TpvxDateType>(ACubeStream);
  if (ma > 3 || (ma == 3 && mi > 2)) r.TimeType = ReadEnumByte<TpvxTimeType>(ACubeStream);
  if ((ma == 1 && mi > 1) || (ma == 2 && mi < 1)) ReadOldString(ACubeStream);
  if (ma > 2 || (ma == 2 && mi > 1)) r.DataSize = ReadInteger(ACubeStream);
  if (ma > 3 || (ma == 3 && mi > 3)) r.IndexInDataset = ReadInteger(ACubeStream);
  if (ma > 3 || (ma == 3 && mi > 0)) {
    r.FormatStr = ReadOldString(ACubeStream);
    r.UseFormatStr = true;
  }
  if (ma > 3 || (ma == 3 && mi > 1)) {
    r.FormatKind = ReadEnumByte<TpvxFormatKind>(ACubeStream);
    r.DecSeparator = ReadOldString(ACubeStream);
    r.UseDefaultFormat = false;
  }
  return r;
}

void TpvxMasterFields::LoadFromOldStream(TStream* ACubeStream, int32_t AMajorVersion, int32_t AMinorVersion) {
  const int32_t n = ReadInteger(ACubeStream);
  // Every record holds at least its two string lengths and its type bytes.
  if (n < 0 || n > (ACubeStream->Size() - ACubeStream->Position()) / 6) throw EReadError("Invalid field count");
  for (int32_t i = 0; i < n; ++i) LoadFieldFromOldStream(ACubeStream, AMajorVersion, AMinorVersion);
}

int32_t TpvxMasterFields::LoadFieldFromOldStream(TStream* ACubeStream, int32_t AMajorVersion, int32_t AMinorVersion) {
  const TpvxOldSavedCubeField r = TpvxCommonField::ReadOldFieldBaseProps(ACubeStream, AMajorVersion, AMinorVersion);
  const TOldType type = OldTypeOf(r.DataType);
  TpvxFieldProperties p;
  p.CubeFieldName = r.FieldName;
  p.CubeFieldDisplayLabel = r.Caption;
  p.DataType = type.DataType;
  p.CaseSensitive = false;
  p.NullStr = pvxResources()->Get("sNULL");
  p.Saved = true;
  p.CalculateAfterAll = false;
  const int32_t i = AddStreamField(p);
  TpvxCommonField* f = GetItem(i);
  delete f->OldSavedCubeField;
  f->OldSavedCubeField = new TpvxOldSavedCubeFieldPropeties{type.VarType, r.DateType, r.TimeType};
  if (!r.UseDefaultFormat || r.UseFormatStr) {
    if (TpvxFormat* current = f->GetDisplayFormat()) {
      TpvxFormat format;
      format.Assign(current);
      TpvxTypeFormat* tf = format.TypeFormat();
      if (!r.UseDefaultFormat) {
        tf->SetKind(r.FormatKind);
        tf->SetFormatStr(r.FormatStr);
        tf->SetDecSeparator(r.DecSeparator);
      } else {
        tf->SetFormatStr(r.FormatStr);
      }
      f->SetDisplayFormat(&format);
    }
  }
  return i;
}
