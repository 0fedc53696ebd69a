// The chart view: a chart control linked to a slice that deletes its series
// and builds them again from the slice's chart data after every change of
// the slice or of its cube. Its only state is its settings and the series
// it last built; the settings are stored as a "chart" XML document (in
// slice layouts and template files) and read from the older byte form too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/pvxalerts.h"
#include "foundation/pvxcomponents.h"
#include "foundation/pvxtypes.h"
#include "platform/pvchart.h"
#include "rtl/exceptions.h"
#include "slice/pvxchartdata.h"
#include "views/documents/pvxchartsettings.h"

class TPopupMenu;
class TpvxSlice;
class TpvxXMLDocument;
class TStream;

// ------------------------------------------------------------ series kinds

// The series the chart makes. A point series is a line series with lines
// off and markers on; a horizontal bar series lays its bars along the
// value axis.
class TBarSeries : public TChartSeries {
public:
  TBarSeries() : TChartSeries(skBar) {}

protected:
  explicit TBarSeries(TChartSeriesKind AKind) : TChartSeries(AKind) {}
};

class TLineSeries : public TChartSeries {
public:
  TLineSeries() : TChartSeries(skLine) {}

protected:
  explicit TLineSeries(TChartSeriesKind AKind) : TChartSeries(AKind) {}
};

class TPointSeries : public TLineSeries {
public:
  TPointSeries() : TLineSeries(skPoint) {}
};

class TAreaSeries : public TChartSeries {
public:
  TAreaSeries() : TChartSeries(skArea) {}
};

class TPieSeries : public TChartSeries {
public:
  TPieSeries() : TChartSeries(skPie) {}
};

class THorizBarSeries : public TBarSeries {
public:
  THorizBarSeries() : TBarSeries(skHorizBar) {}
  // Adds the next category (the largest X + 1, 1 for the first) with the
  // value AX along the value axis; returns the point's index.
  int32_t AddX(double AX, const std::string& ALabel = {}, TColor AColor = clDefault);
};

// A series class: the name chart documents store, whether it has a colour
// of its own (pies colour each slice), and how one is made.
struct TpvxSeriesClassInfo {
  const char* ClassName;
  bool HasSeriesColor;
  TChartSeries* (*Create)();
};
using TpvxSeriesClass = const TpvxSeriesClassInfo*;

extern const TpvxSeriesClassInfo TBarSeriesClass;
extern const TpvxSeriesClassInfo TLineSeriesClass;
extern const TpvxSeriesClassInfo TPointSeriesClass;
extern const TpvxSeriesClassInfo TAreaSeriesClass;
extern const TpvxSeriesClassInfo TPieSeriesClass;
extern const TpvxSeriesClassInfo THorizBarSeriesClass;

PVX_ENUM(TpvxSeriesType, stTBarSeries, stTLineSeries, stTPointSeries, stTAreaSeries, stTPieSeries, stTHorizBarSeries)
// How the category texts are placed on the category axis.
PVX_ENUM(TpvxAxisDataType, adtString, adtNumeric, adtDateTime)

// The series class of each series type.
TpvxSeriesClass pvxChartSeries(TpvxSeriesType AType);
// The type whose class is exactly ASeriesClass; stTBarSeries for any other.
TpvxSeriesType pvxGetSeriesTypeBySeriesClass(TpvxSeriesClass ASeriesClass);
// The class of the table with that class name (compared without case, as
// class names are); nil when none.
TpvxSeriesClass pvxFindSeriesClass(const std::string& AClassName);

// The series colour of series number AIndex: the fixed table for the first
// twenty, then colours spread around the colour wheel, the same for the
// same number in every build.
TColor pvxChartSeriesColor(int32_t AIndex);

// ------------------------------------------------------------------ chart

class TpvxCustomChart;

// Handed to the chart's listeners after each rebuild and settings load.
class TpvxChartAction : public TpvxAction {
public:
  explicit TpvxChartAction(TComponent* AOwner) : TpvxAction(AOwner) {}
};

using TpvxChartGetSeriesClassEvent = std::function<void(
    TpvxCustomChart* Sender, int32_t ASeriesIndex, const std::string& ASeriesTitle, TpvxSeriesClass& ASeriesClass)>;
using TpvxChartSeriesCreatedEvent = std::function<void(TpvxCustomChart* Sender, TChartSeries* AChartSeries)>;
using TpvxChartFilledEvent = std::function<void(TpvxCustomChart* Sender)>;
using TpvxChartNotifyEvent = std::function<void(TpvxCustomChart* Sender)>;

class TpvxCustomChart : public TChart, public IpvxChart, public IpvxListnerHost {
public:
  explicit TpvxCustomChart(TComponent* AOwner = nullptr);
  ~TpvxCustomChart() override;

  // ---- settings
  TpvxSlice* Slice() const { return FSlice; }
  void SetSlice(TpvxSlice* Value);
  bool Active() const { return FActive; }
  void SetActive(bool Value);
  TpvxTypeChartData TypeChartData() const { return FTypeChartData; }
  void SetTypeChartData(TpvxTypeChartData Value);
  TpvxAxisRegion CategoriesAxis() const { return FCategoriesAxis; }
  void SetCategoriesAxis(TpvxAxisRegion Value);
  TpvxAxisRegion SeriesAxis() const { return FSeriesAxis; }
  void SetSeriesAxis(TpvxAxisRegion Value);
  int32_t CategoriesFieldCount() const { return FCategoriesFieldCount; }
  void SetCategoriesFieldCount(int32_t Value);
  int32_t SeriesFieldCount() const { return FSeriesFieldCount; }
  void SetSeriesFieldCount(int32_t Value);
  int32_t MeasureFieldIndex() const { return FMeasureFieldIndex; }
  void SetMeasureFieldIndex(int32_t Value);
  TpvxSeriesType pvSeriesType() const { return FpvSeriesType; }
  void SetpvSeriesType(TpvxSeriesType Value);
  TpvxSeriesClass SeriesType() const { return FSeriesClass; }
  void SetSeriesType(TpvxSeriesClass Value);
  // Stored and saved; nothing draws a logarithmic scale.
  TpvxChartLogType LogType() const { return FLogType; }
  void SetLogType(TpvxChartLogType Value) { FLogType = Value; }
  TpvxMarksShowStyle MarksShowStyle() const { return FMarksShowStyle; }
  void SetMarksShowStyle(TpvxMarksShowStyle Value);
  TSeriesMarksStyle AllSeriesMarksStyle() const { return FAllSeriesMarksStyle; }
  void SetAllSeriesMarksStyle(TSeriesMarksStyle Value);
  bool SkipNullPoints() const { return FSkipNullPoints; }
  void SetSkipNullPoints(bool Value);
  TpvxAxisDataType BaseAxisDataType() const { return FBaseAxisDataType; }
  void SetBaseAxisDataType(TpvxAxisDataType Value);
  bool Frozen() const { return FFrozen; }
  void SetFrozen(bool Value);
  const std::string& DefaultTemplatePath() const { return FDefaultTemplatePath; }
  void SetDefaultTemplatePath(const std::string& Value) { FDefaultTemplatePath = Value; }

  // ---- building
  // Rebuilds unless updating, then tells the listeners.
  void FullUpdate();
  void BeginUpdate() { FUpdating = true; }
  void EndUpdate();
  // The end of reading the chart from a layout: one rebuild.
  void Updated();
  void SliceChanged(TpvxChangeAlert* AChangeAlert);
  // The slice's data callback.
  void DoChartData(TpvxSlice* Sender, TpvxTypeChartData ATypeChartData, const std::vector<std::string>& AData1,
                   const std::vector<std::string>& AData2, const std::vector<Variant>& AValues, int32_t ASerIndex);
  TChartSeries* MakeNewSeries(int32_t IFact, const std::string& ATitle);
  void DeleteSeries();
  // The base axis data type the last build ended with.
  TpvxAxisDataType RealBaseAxisDataType() const { return FRealBaseAxisDataType; }

  // ---- listeners
  void AddListner(TComponent* Obj);
  void RemoveListner(TComponent* Obj);
  TpvxListnersManager* ListnersManager() const { return FListners.get(); }
  TComponent* ListnerHostComponent() override { return this; }
  bool AllowAddListner(TComponent* AComponent) override { return AComponent != nullptr; }
  void ListnerAdded(TComponent*) override {}
  void ListnerRemoved(TComponent*) override {}
  bool ExecuteAction(TBasicAction* Action) override;

  // ---- the chart document and templates
  void SaveToXMLItem(TpvxXMLItem* AItem) override;
  bool LoadFromXMLItem(TpvxXMLItem* AItem) override;
  void SaveToXML(TpvxXMLDocument* AXmlDoc);
  bool LoadFromXML(TpvxXMLDocument* AXmlDoc);
  void SaveToStream(TStream* Stream);
  // The XML text form or the older byte form; False for a stream of fewer
  // than two bytes. A byte form that cannot be read whole raises and
  // changes nothing.
  bool LoadFromStream(TStream* Stream);
  void SaveToFile(const std::string& AFileName);
  bool LoadFromFile(const std::string& AFileName);
  void SaveTemplate(const std::string& DefaultDirectory);
  void LoadTemplate(const std::string& DefaultDirectory);

  // The legend position menu (offered by the application if it wants).
  TPopupMenu* LegendMenu() const { return FLegendMenu; }

  TNotifyEvent OnChangeChart;
  TpvxChartGetSeriesClassEvent OnGetSeriesClass;
  TpvxChartSeriesCreatedEvent OnSeriesCreated;
  TpvxChartFilledEvent OnChartFilled;
  TNotifyEvent OnSaveTemplate;
  TNotifyEvent OnLoadTemplate;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // The legend menu's handlers.
  virtual void ButtonClick(TObject* Sender);
  virtual void MenuPopup(TObject* Sender);

private:
  // The settings the documents carry, copied whole so a reader can fill a
  // scratch copy and store it only once it was read without fault.
  TpvxChartDocSettings GetSettings() const;
  // Stores settings read whole, with the series class their name found.
  void StoreSettings(const TpvxChartDocSettings& S, TpvxSeriesClass AClass);
  void ReadProperties(TpvxXMLItem* AItem);
  bool LoadFromByteStream(TStream* Stream, uint16_t AVersion);

  void CreateDataStructure();
  void ChartChange();
  // One value as a point of ASeries; ACategory the category text, ASingle
  // whether the category is one text that may be placed by number.
  void AddPoint(TChartSeries* ASeries, const Variant& AValue, const std::string& ACategory, bool ASingle);
  // Tries the category text as the real base axis type asks; on failure the
  // rest of the build takes text categories.
  bool PlaceCategory(const std::string& AText, double& AX);
  void ApplyMarks();
  void ApplyPointers();

  TpvxSlice* FSlice = nullptr;
  bool FActive = false;
  TpvxTypeChartData FTypeChartData = tcd_ByAxisMeasures;
  TpvxAxisRegion FCategoriesAxis = ar_RowAxis;
  TpvxAxisRegion FSeriesAxis = ar_ColAxis;
  int32_t FCategoriesFieldCount = 1;
  int32_t FSeriesFieldCount = 1;
  int32_t FMeasureFieldIndex = 0;
  TpvxSeriesType FpvSeriesType = stTBarSeries;
  TpvxSeriesClass FSeriesClass = &TBarSeriesClass;
  TpvxChartLogType FLogType = ltSimple;
  TpvxMarksShowStyle FMarksShowStyle = ssNone;
  TSeriesMarksStyle FAllSeriesMarksStyle = smsLabelValue;
  bool FSkipNullPoints = false;
  TpvxAxisDataType FBaseAxisDataType = adtString;
  TpvxAxisDataType FRealBaseAxisDataType = adtString;
  bool FFrozen = false;
  bool FUpdating = false;
  bool FInSliceAlert = false;  // a change alert of the slice is being handled
  std::string FDefaultTemplatePath;
  std::unique_ptr<TpvxListnersManagerControl> FListners;
  TPopupMenu* FLegendMenu = nullptr;
};

// The chart with every setting offered; it adds nothing of its own.
class TpvxChart : public TpvxCustomChart {
public:
  using TpvxCustomChart::TpvxCustomChart;
};
