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
#include "rtl/sysutils.h"
#include "views/pvxchartview.h"

namespace {

TpvxSeriesClass SeriesClassByName(const std::string& AName) {
  TpvxSeriesClass c = pvxFindSeriesClass(AName);
  if (c == nullptr) throw EClassNotFound("Class " + AName + " not found");
  return c;
}

}  // namespace

TpvxChartDocSettings TpvxCustomChart::GetSettings() const {
  TpvxChartDocSettings s;
  s.SeriesClassName = FSeriesClass ? FSeriesClass->ClassName : "";
  s.TypeChartData = FTypeChartData;
  s.CategoriesAxis = FCategoriesAxis;
  s.SeriesAxis = FSeriesAxis;
  s.CategoriesFieldCount = FCategoriesFieldCount;
  s.SeriesFieldCount = FSeriesFieldCount;
  s.MeasureFieldIndex = FMeasureFieldIndex;
  s.LogType = FLogType;
  s.MarksShowStyle = FMarksShowStyle;
  s.AllSeriesMarksStyle = FAllSeriesMarksStyle;
  s.SkipNullPoints = FSkipNullPoints;
  s.LegendVisible = LegendVisible();
  return s;
}

void TpvxCustomChart::StoreSettings(const TpvxChartDocSettings& S, TpvxSeriesClass AClass) {
  FSeriesClass = AClass;
  FpvSeriesType = pvxGetSeriesTypeBySeriesClass(AClass);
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
  CreateDataStructure();
  SetLegendVisible(S.LegendVisible);
}

// ---------------------------------------------------------------- XML form

void TpvxCustomChart::SaveToXMLItem(TpvxXMLItem* AItem) { pvxWriteChartDocument(AItem, GetSettings()); }

void TpvxCustomChart::ReadProperties(TpvxXMLItem* AItem) {
  TpvxChartDocSettings s = GetSettings();
  TpvxSeriesClass cls = nullptr;
  pvxReadChartProperties(AItem, s, [&](const std::string& AName) { cls = SeriesClassByName(AName); });
  StoreSettings(s, cls);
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
  TpvxChartDocSettings s = GetSettings();
  TpvxSeriesClass cls = nullptr;
  pvxReadChartByteTemplate(Stream, AVersion, s, [&](const std::string& AName) { cls = SeriesClassByName(AName); });
  StoreSettings(s, cls);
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
