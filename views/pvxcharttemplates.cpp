// The chart's settings as a "chart" XML document (in slice layouts and
// template files), the older byte form of templates, and the template
// dialogs. Readers fill a scratch copy of the settings and store it only
// once it was read whole, so a bad document or stream changes nothing.
#include <cstring>
#include <string_view>

#include "foundation/pvxres.h"
#include "foundation/pvxstreams.h"
#include "foundation/pvxxml.h"
#include "platform/pvdialogs.h"
#include "rtl/dateutils.h"
#include "rtl/sysutils.h"
#include "views/pvxchartview.h"

namespace {

// An enumerated attribute by its name; an absent or unknown name keeps the
// value the chart has.
template <class E>
void ReadEnum(TpvxXMLItem* AItem, std::string_view AName, E& AValue) {
  if (!AItem->PropExists(AName)) return;
  const int v = NameToEnum<E>(AItem->GetProp(AName));
  if (v >= 0) AValue = static_cast<E>(v);
}

// A byte of the older form that holds an ordinal of E.
template <class E>
E CheckedOrdinal(int32_t AOrdinal) {
  if (!EnumIsValid<E>(AOrdinal)) throw EReadError("Invalid file format");
  return static_cast<E>(AOrdinal);
}

TpvxSeriesClass SeriesClassByName(const std::string& AName) {
  TpvxSeriesClass c = pvxFindSeriesClass(AName);
  if (c == nullptr) throw EClassNotFound("Class " + AName + " not found");
  return c;
}

}  // namespace

TpvxCustomChart::TSettings TpvxCustomChart::GetSettings() const {
  return TSettings{FSeriesClass,       FTypeChartData, FCategoriesAxis,       FSeriesAxis,
                   FCategoriesFieldCount, FSeriesFieldCount, FMeasureFieldIndex, FLogType,
                   FMarksShowStyle,    FAllSeriesMarksStyle, FSkipNullPoints};
}

void TpvxCustomChart::StoreSettings(const TSettings& S) {
  FSeriesClass = S.SeriesClass;
  FpvSeriesType = pvxGetSeriesTypeBySeriesClass(S.SeriesClass);
  FTypeChartData = S.TypeChartData;
  FCategoriesAxis = S.CategoriesAxis;
  FSeriesAxis = S.SeriesAxis;
  FCategoriesFieldCount = S.CategoriesFieldCount;
  FSeriesFieldCount = S.SeriesFieldCount;
  FMeasureFieldIndex = S.MeasureFieldIndex;
  FLogType = S.LogType;
  FMarksShowStyle = S.MarksShowStyle;
  FAllSeriesMarksStyle = S.AllSeriesMarksStyle;
  FSkipNullPoints = S.SkipNullPoints;
}

// ---------------------------------------------------------------- XML form

void TpvxCustomChart::SaveToXMLItem(TpvxXMLItem* AItem) {
  AItem->SetName("chart");
  AItem->SetProp("timestamp", DateTimeToStr(Now()));
  TpvxXMLItem* p = AItem->Add("chart_properties");
  p->SetProp("SeriesType", FSeriesClass->ClassName);
  p->SetProp("TypeChartData", EnumToName(FTypeChartData));
  p->SetProp("CategoriesAxis", EnumToName(FCategoriesAxis));
  p->SetProp("SeriesAxis", EnumToName(FSeriesAxis));
  p->SetIntProp("CategoriesFieldCount", FCategoriesFieldCount);
  p->SetIntProp("SeriesFieldCount", FSeriesFieldCount);
  p->SetIntProp("MeasureFieldIndex", FMeasureFieldIndex);
  p->SetProp("LogType", EnumToName(FLogType));
  p->SetProp("MarksShowStyle", EnumToName(FMarksShowStyle));
  p->SetBoolProp("SkipNullPoints", FSkipNullPoints);
  p->SetProp("AllSeriesMarksStyle", EnumToName(FAllSeriesMarksStyle));
  p->SetBoolProp("Legend_Visible", LegendVisible());
}

void TpvxCustomChart::ReadProperties(TpvxXMLItem* AItem) {
  TSettings s = GetSettings();
  // The class first: an unknown one stops the reading before anything is
  // stored.
  s.SeriesClass = SeriesClassByName(AItem->GetProp("SeriesType"));
  ReadEnum(AItem, "TypeChartData", s.TypeChartData);
  ReadEnum(AItem, "CategoriesAxis", s.CategoriesAxis);
  ReadEnum(AItem, "SeriesAxis", s.SeriesAxis);
  s.CategoriesFieldCount = AItem->GetIntProp("CategoriesFieldCount");
  s.SeriesFieldCount = AItem->GetIntProp("SeriesFieldCount");
  s.MeasureFieldIndex = AItem->GetIntProp("MeasureFieldIndex");
  ReadEnum(AItem, "LogType", s.LogType);
  ReadEnum(AItem, "MarksShowStyle", s.MarksShowStyle);
  s.SkipNullPoints = AItem->PropExists("SkipNullPoints") && AItem->GetBoolProp("SkipNullPoints");
  ReadEnum(AItem, "AllSeriesMarksStyle", s.AllSeriesMarksStyle);
  StoreSettings(s);
  CreateDataStructure();
  SetLegendVisible(AItem->GetBoolProp("Legend_Visible"));
}

bool TpvxCustomChart::LoadFromXMLItem(TpvxXMLItem* AItem) {
  if (AItem == nullptr) return false;
  for (int i = 0; i < AItem->Count(); ++i) {
    TpvxXMLItem* child = AItem->GetItems(i);
    // Names of elements are compared with case; "View3DProperties" and
    // anything else is passed over.
    if (child->Name() == "chart_properties") ReadProperties(child);
  }
  ChartChange();
  return true;
}

void TpvxCustomChart::SaveToXML(TpvxXMLDocument* AXmlDoc) { SaveToXMLItem(AXmlDoc->Root()); }

bool TpvxCustomChart::LoadFromXML(TpvxXMLDocument* AXmlDoc) { return LoadFromXMLItem(AXmlDoc->Root()); }

// ---------------------------------------------------------------- streams

void TpvxCustomChart::SaveToStream(TStream* Stream) {
  TpvxXMLDocument doc;
  SaveToXML(&doc);
  doc.SaveToStream(Stream);
}

bool TpvxCustomChart::LoadFromStream(TStream* Stream) {
  const int64_t start = Stream->Position();
  uint8_t head[2] = {0, 0};
  if (Stream->Read(head, 2) < 2) {
    Stream->SetPosition(start);
    return false;
  }
  bool xml = head[0] == '<' && head[1] == '?';
  if (xml) {
    Stream->SetPosition(start);
  } else if (head[0] == 0xEF && head[1] == 0xBB) {
    // A byte-order mark: a template saved again by a text editor, not a
    // byte form of version 0xBBEF.
    uint8_t third = 0;
    xml = Stream->Read(&third, 1) == 1 && third == 0xBF;
    if (!xml) Stream->SetPosition(start + 2);
  }
  if (xml) {
    TpvxXMLDocument doc;
    doc.LoadFromStream(Stream);
    LoadFromXML(&doc);
    return true;
  }
  return LoadFromByteStream(Stream, static_cast<uint16_t>(head[0] | (head[1] << 8)));
}

bool TpvxCustomChart::LoadFromByteStream(TStream* Stream, uint16_t AVersion) {
  // Every field is read and checked before one setting changes.
  TSettings s = GetSettings();
  s.SeriesClass = SeriesClassByName(ReadString(Stream));
  if (AVersion < 4) {
    ReadByte(Stream);
  } else {
    s.TypeChartData = CheckedOrdinal<TpvxTypeChartData>(ReadByte(Stream));
    s.CategoriesAxis = CheckedOrdinal<TpvxAxisRegion>(ReadByte(Stream));
    s.SeriesAxis = CheckedOrdinal<TpvxAxisRegion>(ReadByte(Stream));
    s.CategoriesFieldCount = ReadInteger(Stream);
    s.SeriesFieldCount = ReadInteger(Stream);
    s.MeasureFieldIndex = ReadInteger(Stream);
  }
  s.LogType = CheckedOrdinal<TpvxChartLogType>(ReadByte(Stream));
  s.MarksShowStyle = CheckedOrdinal<TpvxMarksShowStyle>(ReadByte(Stream));
  s.AllSeriesMarksStyle = CheckedOrdinal<TSeriesMarksStyle>(ReadInteger(Stream));
  if (AVersion < 4) ReadInteger(Stream);
  if (AVersion >= 2 && ReadByte(Stream) != 0) {
    // Two integers, a Boolean and six integers of a block no longer used.
    uint8_t block[33];
    Stream->ReadBuffer(block, sizeof block);
  }
  bool legend = LegendVisible();
  if (AVersion >= 3) legend = ReadBoolean(Stream);
  StoreSettings(s);
  CreateDataStructure();
  SetLegendVisible(legend);
  ChartChange();
  return true;
}

// ---------------------------------------------------------------- files

void TpvxCustomChart::SaveToFile(const std::string& AFileName) {
  TpvxXMLDocument doc;
  SaveToXML(&doc);
  // Written beside the file and renamed over it: a failure leaves the old
  // file as it was.
  doc.SaveToFile(AFileName);
}

bool TpvxCustomChart::LoadFromFile(const std::string& AFileName) {
  TFileStream f(AFileName, fmOpenRead | fmShareDenyWrite);
  return LoadFromStream(&f);
}

namespace {

TFileDialogOptions TemplateDialog(const std::string& ATitle, const std::string& APath,
                                  const std::string& ADefaultDirectory) {
  TFileDialogOptions o;
  o.Title = pvxResources()->Get(ATitle);
  o.Filter = pvxResources()->Get("sChartTemplateFilter");
  o.DefaultExt = ".mdt";
  o.InitialDir = !APath.empty() ? APath : !ADefaultDirectory.empty() ? ADefaultDirectory : GetAppPath();
  return o;
}

}  // namespace

void TpvxCustomChart::SaveTemplate(const std::string& DefaultDirectory) {
  if (OnSaveTemplate) {
    OnSaveTemplate(this);
    return;
  }
  TFileDialogOptions o = TemplateDialog("sChartSaveTemplate", FDefaultTemplatePath, DefaultDirectory);
  o.FileName = "Chart.mdt";
  o.OverwritePrompt = true;
  if (pvxDialogs()->SaveFile(o)) SaveToFile(o.FileName);
}

void TpvxCustomChart::LoadTemplate(const std::string& DefaultDirectory) {
  if (OnLoadTemplate) {
    OnLoadTemplate(this);
    return;
  }
  TFileDialogOptions o = TemplateDialog("sChartOpenTemplate", FDefaultTemplatePath, DefaultDirectory);
  if (pvxDialogs()->OpenFile(o)) LoadFromFile(o.FileName);
}
