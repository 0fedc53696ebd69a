#include "export/filters/pvxexportrows.h"

#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxsourceholder.h"
#include "export/filters/pvxcustomexport.h"
#include "rtl/exceptions.h"

TpvxExportCubeRows::TpvxExportCubeRows(TpvxCustomExportFilter* AFilter) : FFilter(AFilter) {
  TpvxCube* cube = AFilter->Cube();
  if (cube != nullptr) {
    FHolder = cube->SourceHolder();
    FRecords = FHolder->RecordsCount();
  }
  TpvxCubeDataColumns* cols = AFilter->DoGetCubeCols();
  const int32_t n = cols->GetVisibleCount();
  FCols.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    PpvxCubeDataColumn c = cols->GetVisItem(i);
    if (c == nullptr || c->Field == nullptr) continue;
    TCol col;
    col.Field = c->Field;
    col.DataType = c->Field->DataType();
    FCols.push_back(std::move(col));
  }
  const int32_t rows = AFilter->DoGetCubeRowCount();
  FRowCount = rows > 0 ? rows : 0;
}

int32_t TpvxExportCubeRows::Record(int32_t ARow) {
  const int32_t rec = FFilter->DoGetCubeRowIndex(ARow);
  if (rec < 0 || rec >= FRecords)
    throw EListError("Export row " + std::to_string(ARow) + " maps to record " + std::to_string(rec) +
                     ", which the cube does not hold");
  return rec;
}

int32_t TpvxExportCubeRows::ValueIndex(int32_t ARecord, int32_t ACol) const {
  return FHolder->GetUniqueValueIndex(ARecord, FCols[static_cast<size_t>(ACol)].Field);
}

const Variant& TpvxExportCubeRows::Value(int32_t ACol, int32_t AIndex) {
  if (AIndex < 0) return FEmpty;
  TCol& c = FCols[static_cast<size_t>(ACol)];
  const size_t i = static_cast<size_t>(AIndex);
  if (i >= c.HasValue.size()) {
    c.HasValue.resize(i + 1 + i / 2, 0);
    c.Values.resize(c.HasValue.size());
  }
  if (!c.HasValue[i]) {
    c.Values[i] = c.Field->GetValueAsVariantAtIndex(AIndex);
    c.HasValue[i] = 1;
  }
  return c.Values[i];
}

const std::string& TpvxExportCubeRows::Caption(int32_t ACol, int32_t AIndex) {
  if (AIndex < 0) return FNoText;
  TCol& c = FCols[static_cast<size_t>(ACol)];
  const size_t i = static_cast<size_t>(AIndex);
  if (i >= c.HasCaption.size()) {
    c.HasCaption.resize(i + 1 + i / 2, 0);
    c.Captions.resize(c.HasCaption.size());
  }
  if (!c.HasCaption[i]) {
    c.Captions[i] = c.Field->GetCaptionValueAtIndex(AIndex);
    c.HasCaption[i] = 1;
  }
  return c.Captions[i];
}

const std::string* TpvxExportCubeRows::Text(int32_t ACol, int32_t AIndex) {
  TCol& c = FCols[static_cast<size_t>(ACol)];
  const size_t i = static_cast<size_t>(AIndex + 1);
  if (i >= c.TextState.size()) {
    c.TextState.resize(i + 1 + i / 2, 0);
    c.Texts.resize(c.TextState.size());
  }
  if (c.TextState[i] == 0) c.TextState[i] = FMaker && FMaker(ACol, AIndex, c.Texts[i]) ? 1 : 2;
  return c.TextState[i] == 1 ? &c.Texts[i] : nullptr;
}

bool pvxIsNumericVarType(TVarType AType) {
  switch (AType) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return true;
    default:
      return false;
  }
}

size_t pvUtf8Prefix(std::string_view S, size_t AMax) {
  if (S.size() <= AMax) return S.size();
  size_t n = AMax;
  // Step back over continuation bytes to the start of the cut character.
  while (n > 0 && (static_cast<uint8_t>(S[n]) & 0xC0) == 0x80) --n;
  return n;
}
