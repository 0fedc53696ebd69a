/*
 * Turns the data of a slice into chart series and keeps them current. Most setters store a value
 * and call FullUpdate, which drops all series, asks the slice for data and then notifies the
 * chart's own listeners. The slice answers through DoChartData, which creates series with
 * MakeNewSeries and fills them with AddPoint or directly. Changes in the slice or its cube arrive
 * in ExecuteAction and lead to the same rebuild. Loading, freezing and the FUpdating flag each
 * hold the rebuild back, but FullUpdate still notifies.
 */
#include "views/pvxchartview.h"

#include <cmath>
#include <limits>

#include "cube/pvxcube.h"
#include "foundation/pvxres.h"
#include "platform/pvmenus.h"
#include "rtl/scopeguard.h"
#include "rtl/sysutils.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"

// ------------------------------------------------------------ series kinds

int32_t THorizBarSeries::AddX(double AX, const std::string& ALabel, TColor AColor) {
  // The position goes first and the value second, as for the other kinds. Each bar lands one past
  // the largest position so far: after 3 comes 4.
  return AddXY(MaxXValue() + 1, AX, ALabel, AColor);
}

namespace {

// Gives each series class a plain function of one signature, which TpvxSeriesClassInfo can hold as
// its Create pointer.
template <class T>
TChartSeries* MakeSeries() {
  return new T();
}

// Marks a gap: PointValue returns it only for a missing value while nulls are skipped.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The series colours of the first twenty series.
constexpr TColor kSeriesColors[20] = {clRed,  clGreen, clYellow, clBlue,   clWhite,  clGray,   clFuchsia,
                                      clTeal, clNavy,  clMaroon, clLime,   clOlive,  clPurple, clSilver,
                                      clAqua, clBlack, 0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0xA4A0A0};

// Makes one label of several field values: "2020" and "Q1" give "2020, Q1", and an empty list
// gives an empty text.
std::string Join(const std::vector<std::string>& ATexts) {
  std::string s;
  for (size_t i = 0; i < ATexts.size(); ++i) {
    if (i > 0) s += ", ";
    s += ATexts[i];
  }
  return s;
}

}  // namespace

const TpvxSeriesClassInfo TBarSeriesClass{"TBarSeries", true, &MakeSeries<TBarSeries>};
const TpvxSeriesClassInfo TLineSeriesClass{"TLineSeries", true, &MakeSeries<TLineSeries>};
const TpvxSeriesClassInfo TPointSeriesClass{"TPointSeries", true, &MakeSeries<TPointSeries>};
const TpvxSeriesClassInfo TAreaSeriesClass{"TAreaSeries", true, &MakeSeries<TAreaSeries>};
// The flag is false for the pie alone, so MakeNewSeries gives it no single series colour.
const TpvxSeriesClassInfo TPieSeriesClass{"TPieSeries", false, &MakeSeries<TPieSeries>};
const TpvxSeriesClassInfo THorizBarSeriesClass{"THorizBarSeries", true, &MakeSeries<THorizBarSeries>};

namespace {
// Indexed by TpvxSeriesType. The toolbar's kStyles table relies on the same order.
const TpvxSeriesClass kChartSeries[] = {&TBarSeriesClass,  &TLineSeriesClass, &TPointSeriesClass,
                                        &TAreaSeriesClass, &TPieSeriesClass,  &THorizBarSeriesClass};
}  // namespace

TpvxSeriesClass pvxChartSeries(TpvxSeriesType AType) {
  return AType < std::size(kChartSeries) ? kChartSeries[AType] : &TBarSeriesClass;
}

// A class outside the table is reported as the bar kind, so the kind alone does not always
// identify the class.
TpvxSeriesType pvxGetSeriesTypeBySeriesClass(TpvxSeriesClass ASeriesClass) {
  for (size_t i = 0; i < std::size(kChartSeries); ++i)
    if (kChartSeries[i] == ASeriesClass) return static_cast<TpvxSeriesType>(i);
  return stTBarSeries;
}

// Returns null for an unknown name instead of falling back to bars, so the caller can tell the
// difference.
TpvxSeriesClass pvxFindSeriesClass(const std::string& AClassName) {
  for (TpvxSeriesClass c : kChartSeries)
    if (pvxSameIdentifier(c->ClassName, AClassName)) return c;
  return nullptr;
}

TColor pvxChartSeriesColor(int32_t AIndex) {
  if (AIndex >= 0 && AIndex < 20) return kSeriesColors[AIndex];
  // Beyond the table: hues a golden angle apart, in three bands of
  // lightness, so neighbouring series stay apart and a rebuild repeats them.
  const double hue = std::fmod(static_cast<double>(AIndex) * 137.50776405, 360.0) / 60.0;
  // Lightness runs through 0.95, 0.75 and 0.55. Index 20 has hue 230.2 degrees, sector 3, and the
  // darkest band, which comes out as red 35, green 52, blue 140.
  const double v = 0.95 - 0.2 * static_cast<double>(AIndex % 3);
  const double s = 0.75;
  const double c = v * s;
  const double x = c * (1 - std::fabs(std::fmod(hue, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  // Each case is a 60 degree sector of the colour wheel: c is the strongest channel, x the middle
  // one, and the third stays 0.
  switch (static_cast<int>(hue)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
  }
  // Added to all three channels, it lifts the strongest one to exactly v and the weakest to v - c.
  const double m = v - c;
  auto byte = [m](double d) { return static_cast<TColor>(std::lround((d + m) * 255.0)) & 0xFF; };
  // TColor keeps red in the lowest byte and blue in the highest of the three.
  return byte(r) | (byte(g) << 8) | (byte(b) << 16);
}

// ------------------------------------------------------------------ chart

TpvxCustomChart::TpvxCustomChart(TComponent* AOwner)
    : TChart(AOwner), FListners(std::make_unique<TpvxListnersManagerControl>(this)) {
  SetTitle("");
  // The colour table holds white and yellow: on the face colour they stay
  // visible.
  SetBackColor(clBtnFace);
  FLegendMenu = new TPopupMenu(this);
  // The position becomes the item's tag, which ButtonClick casts to TLegendAlignment, so this
  // order must follow that enum.
  const char* names[] = {"sChartLegendLeft", "sChartLegendRight", "sChartLegendTop", "sChartLegendBottom"};
  for (int32_t i = 0; i < 4; ++i) {
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(pvxResources()->Get(names[i]));
    item->RadioItem = true;
    item->SetTag(i);
    item->OnClick = [this](TObject* Sender) { ButtonClick(Sender); };
    FLegendMenu->Items()->Add(item);
  }
  FLegendMenu->OnPopup = [this](TObject* Sender) { MenuPopup(Sender); };
}

TpvxCustomChart::~TpvxCustomChart() {
  // Listeners (and the slice and cube that hold the chart as theirs) learn
  // of the end while the chart is still whole.
  BeginDestroy();
  // From here on AddListner, RemoveListner and ChartChange find no manager and skip it.
  FListners.reset();
  FSlice = nullptr;
  ClearSeries();
}

void TpvxCustomChart::ButtonClick(TObject* Sender) {
  if (auto* item = dynamic_cast<TMenuItem*>(Sender))
    if (item->Tag() >= laLeft && item->Tag() <= laBottom)
      SetLegendAlignment(static_cast<TLegendAlignment>(item->Tag()));
}

void TpvxCustomChart::MenuPopup(TObject*) {
  for (int32_t i = 0; i < FLegendMenu->Items()->Count(); ++i) {
    TMenuItem* item = FLegendMenu->Items()->Items(i);
    item->SetChecked(item->Tag() == LegendAlignment());
  }
}

// ---- settings

void TpvxCustomChart::SetSlice(TpvxSlice* Value) {
  if (Value == FSlice) return;
  if (FSlice != nullptr) {
    FSlice->ListnersManager()->RemoveListner(this);
    FSlice->RemoveFreeNotification(this);
    if (FSlice->Cube() != nullptr) FSlice->Cube()->ListnersManager()->RemoveListner(this);
  }
  FSlice = Value;
  FullUpdate();
  if (FSlice != nullptr) {
    FSlice->FreeNotification(this);
    FSlice->ListnersManager()->AddListner(this);
    // The cube is joined separately because ExecuteAction answers actions owned by either of the
    // two.
    if (FSlice->Cube() != nullptr) FSlice->Cube()->ListnersManager()->AddListner(this);
  }
}

void TpvxCustomChart::SetActive(bool Value) {
  if (Value == FActive) return;
  FActive = Value;
  FullUpdate();
}

// There is no test for an equal value here or in the next five setters, so setting the same value
// again still rebuilds the chart.
void TpvxCustomChart::SetTypeChartData(TpvxTypeChartData Value) {
  if (!EnumIsValid<TpvxTypeChartData>(Value)) return;
  FTypeChartData = Value;
  FullUpdate();
}

void TpvxCustomChart::SetCategoriesAxis(TpvxAxisRegion Value) {
  if (!EnumIsValid<TpvxAxisRegion>(Value)) return;
  FCategoriesAxis = Value;
  FullUpdate();
}

void TpvxCustomChart::SetSeriesAxis(TpvxAxisRegion Value) {
  if (!EnumIsValid<TpvxAxisRegion>(Value)) return;
  FSeriesAxis = Value;
  FullUpdate();
}

void TpvxCustomChart::SetCategoriesFieldCount(int32_t Value) {
  FCategoriesFieldCount = Value;
  FullUpdate();
}

void TpvxCustomChart::SetSeriesFieldCount(int32_t Value) {
  FSeriesFieldCount = Value;
  FullUpdate();
}

void TpvxCustomChart::SetMeasureFieldIndex(int32_t Value) {
  FMeasureFieldIndex = Value;
  FullUpdate();
}

// Sets the kind and the class together; SetSeriesType does the same from the class side, so the
// two fields must change in both places.
void TpvxCustomChart::SetpvSeriesType(TpvxSeriesType Value) {
  if (Value == FpvSeriesType || !EnumIsValid<TpvxSeriesType>(Value)) return;
  FpvSeriesType = Value;
  FSeriesClass = pvxChartSeries(Value);
  FullUpdate();
}

// Null means bars. A class outside the table is kept in FSeriesClass, while the kind reads as
// stTBarSeries.
void TpvxCustomChart::SetSeriesType(TpvxSeriesClass Value) {
  if (Value == nullptr) Value = &TBarSeriesClass;
  if (Value == FSeriesClass) return;
  FSeriesClass = Value;
  FpvSeriesType = pvxGetSeriesTypeBySeriesClass(Value);
  FullUpdate();
}

// Marks are changed on the existing series, with no rebuild and no ChartChange.
void TpvxCustomChart::SetMarksShowStyle(TpvxMarksShowStyle Value) {
  if (Value == FMarksShowStyle || !EnumIsValid<TpvxMarksShowStyle>(Value)) return;
  FMarksShowStyle = Value;
  ApplyMarks();
}

void TpvxCustomChart::SetAllSeriesMarksStyle(TSeriesMarksStyle Value) {
  if (Value == FAllSeriesMarksStyle || !EnumIsValid<TSeriesMarksStyle>(Value)) return;
  FAllSeriesMarksStyle = Value;
  ApplyMarks();
}

void TpvxCustomChart::ApplyMarks() {
  for (int32_t i = 0; i < SeriesCount(); ++i) {
    Series(i)->SetMarksVisible(FMarksShowStyle == ssAlways);
    Series(i)->SetMarksStyle(FAllSeriesMarksStyle);
  }
}

void TpvxCustomChart::SetSkipNullPoints(bool Value) {
  if (Value == FSkipNullPoints) return;
  FSkipNullPoints = Value;
  // Needed when FullUpdate does not rebuild, as in a frozen chart: the existing line series must
  // still change. Rebuilt series get the setting in MakeNewSeries.
  ApplyPointers();
  FullUpdate();
}

// With gaps in a line, a value between two gaps has no segment on either side, so its pointer is
// what makes it visible.
void TpvxCustomChart::ApplyPointers() {
  for (int32_t i = 0; i < SeriesCount(); ++i)
    if (dynamic_cast<TLineSeries*>(Series(i)) != nullptr) Series(i)->SetPointerVisible(FSkipNullPoints);
}

void TpvxCustomChart::SetBaseAxisDataType(TpvxAxisDataType Value) {
  if (Value == FBaseAxisDataType || !EnumIsValid<TpvxAxisDataType>(Value)) return;
  FBaseAxisDataType = Value;
  FullUpdate();
}

// Freezing keeps the present series and only notifies. Unfreezing rebuilds, to catch up with the
// changes ignored meanwhile.
void TpvxCustomChart::SetFrozen(bool Value) {
  if (Value == FFrozen) return;
  FFrozen = Value;
  if (FFrozen)
    ChartChange();
  else
    FullUpdate();
}

// ---- building

void TpvxCustomChart::FullUpdate() {
  if (!FUpdating) CreateDataStructure();
  ChartChange();
}

// The flag is a plain bool and not a counter, so one call ends the update however often it was
// begun.
void TpvxCustomChart::EndUpdate() {
  FUpdating = false;
  FullUpdate();
}

void TpvxCustomChart::Updated() {
  // Must come before FullUpdate, because CreateDataStructure returns at once while the chart is
  // loading.
  SetComponentState(ComponentState() & ~csLoading);
  FullUpdate();
}

void TpvxCustomChart::SliceChanged(TpvxChangeAlert*) {
  if (FSlice == nullptr) return;
  // The old value is restored on leaving, by exception too, so a nested alert does not clear the
  // flag for the outer one. The flag lets CreateDataStructure run while the slice still reports
  // Loading.
  const bool outer = FInSliceAlert;
  FInSliceAlert = true;
  TScopeExit restore([this, outer] { FInSliceAlert = outer; });
  FullUpdate();
}

void TpvxCustomChart::DeleteSeries() {
  while (SeriesCount() > 0) TChart::DeleteSeries(SeriesCount() - 1);
}

void TpvxCustomChart::CreateDataStructure() {
  // This return keeps the old series on screen. The returns further down come after DeleteSeries
  // and leave the chart empty.
  if (IsLoading() || FFrozen) return;
  DeleteSeries();
  SetTitle("");
  // PlaceCategory may lower the working type to text during a build, so each build starts again
  // from the chosen one.
  FRealBaseAxisDataType = FBaseAxisDataType;
  if (FSlice == nullptr || !FActive) return;
  // A slice reading its layout (and this chart's settings in it) is not
  // whole yet; the alert that ends the load brings the chart up to date.
  if (FSlice->Loading() && !FInSliceAlert) return;
  TpvxChartParam param;
  param.TypeChartData = FTypeChartData;
  param.SeriesAxis = FSeriesAxis;
  param.SeriesFieldCount = FSeriesFieldCount;
  param.CategoriesAxis = FCategoriesAxis;
  param.CategoriesFieldCount = FCategoriesFieldCount;
  param.MeasureFieldIndex = FMeasureFieldIndex;
  // A pie has no axes to show.
  SetAxisVisible(FSeriesClass != &TPieSeriesClass);
  FSlice->GetChartData(param,
                       [this](TpvxSlice* Sender, TpvxTypeChartData AType, const std::vector<std::string>& AData1,
                              const std::vector<std::string>& AData2, const std::vector<Variant>& AValues,
                              int32_t ASerIndex) { DoChartData(Sender, AType, AData1, AData2, AValues, ASerIndex); });
  // The callback has filled the series by the time GetChartData returns. None at all means these
  // settings gave no data, and the title says so.
  if (SeriesCount() == 0) {
    SetTitle(pvxResources()->Get("sChartPropsAreNotCorrect"));
  } else if (FTypeChartData == tcd_ByAxisAxis) {
    // The measure whose values the series show: the one the request named
    // among the visible measures.
    const TpvxMeasuresContainer* measures = FSlice->MeasuresContainer();
    if (FMeasureFieldIndex >= 0 && FMeasureFieldIndex < measures->GetVisibleCount())
      if (TpvxMeasureField* m = measures->GetVisibleMeasures(FMeasureFieldIndex)) SetTitle(m->GetCaption());
  }
  // Reached only when data was asked for, even if no series came of it; the early returns do not
  // raise it.
  if (OnChartFilled) OnChartFilled(this);
}

void TpvxCustomChart::ChartChange() {
  if (FListners != nullptr) {
    // The action lives on the stack, so a listener may use it only during SendAction. The chart
    // toolbar recognises its chart by the action's owner.
    TpvxChartAction action(this);
    FListners->SendAction(&action);
  }
  if (OnChangeChart) OnChangeChart(this);
}

// IFact is only passed on to OnGetSeriesClass, which may choose another class for this one series;
// a missing class or Create function falls back to bars.
TChartSeries* TpvxCustomChart::MakeNewSeries(int32_t IFact, const std::string& ATitle) {
  TpvxSeriesClass cls = FSeriesClass;
  if (OnGetSeriesClass) OnGetSeriesClass(this, IFact, ATitle, cls);
  if (cls == nullptr || cls->Create == nullptr) cls = &TBarSeriesClass;
  TChartSeries* series = cls->Create();
  // Done before AddSeries, while SeriesCount() is still the new series' index: the first series
  // gets colour 0, red.
  if (cls->HasSeriesColor) series->SetSeriesColor(pvxChartSeriesColor(SeriesCount()));
  AddSeries(series);
  series->SetMarksVisible(FMarksShowStyle == ssAlways);
  series->SetMarksStyle(FAllSeriesMarksStyle);
  series->SetTitle(ATitle);
  if (dynamic_cast<TLineSeries*>(series) != nullptr) series->SetPointerVisible(FSkipNullPoints);
  // Comes after all settings, so a handler can override them; the series has no points yet.
  if (OnSeriesCreated) OnSeriesCreated(this, series);
  return series;
}

// Tries to read a category as a number or date for its place on the axis. The first one that fails
// switches the rest of the build to text. With numeric "10", "20", "n/a", "30" in one series, the
// first two stand at 10 and 20, then "n/a" goes to 21 and "30" to 22.
bool TpvxCustomChart::PlaceCategory(const std::string& AText, double& AX) {
  if (FRealBaseAxisDataType == adtString) return false;
  bool ok = false;
  if (FRealBaseAxisDataType == adtNumeric) {
    ok = TryStrToFloat(AText, AX);
  } else {
    TDateTime d = 0;
    ok = TryStrToDateTime(AText, d);
    AX = d;
  }
  // A text can parse to an infinity or to no number, which has no place on an axis.
  ok = ok && std::isfinite(AX);
  if (!ok) FRealBaseAxisDataType = adtString;
  return ok;
}

namespace {

// A value as a point's Y: texts count 0; no value counts 0 unless nulls are
// skipped (then a gap, not a number).
double PointValue(const Variant& AValue, bool ASkipNulls) {
  if (AValue.IsEmptyOrNull()) return ASkipNulls ? kNaN : 0.0;
  // Texts are not parsed, so even "12" counts 0.
  if (VarTypeIsStr(AValue.VType())) return 0.0;
  try {
    double d = AValue.AsDouble();
    // Infinities and NaN become 0, which keeps NaN free to mean a gap only.
    return std::isfinite(d) ? d : 0.0;
  } catch (const EVariantError&) {
    return 0.0;  // no number form (an array, an object)
  }
}

}  // namespace

void TpvxCustomChart::AddPoint(TChartSeries* ASeries, const Variant& AValue, const std::string& ACategory,
                               bool ASingle) {
  double x = 0;
  // ASingle is tested first, so that a label joined from several fields never reaches
  // PlaceCategory and cannot switch the axis to text.
  const bool placed = ASingle && PlaceCategory(ACategory, x);
  double y = PointValue(AValue, FSkipNullPoints);
  if (placed) {
    // By number or date: the category is where it falls; no gap there.
    if (std::isnan(y)) y = 0;
    ASeries->AddXY(x, y, ACategory, clDefault);
    return;
  }
  // Text categories are numbered in call order. A gap keeps its place, so
  // the series' later points stay under their own categories.
  // (The kind first: a cast per point costs more than the point.)
  auto* h = ASeries->Kind() == skHorizBar ? dynamic_cast<THorizBarSeries*>(ASeries) : nullptr;
  if (h != nullptr)
    h->AddX(y, ACategory, clDefault);
  else
    ASeries->AddXY(ASeries->MaxXValue() + 1, y, ACategory, clDefault);
}

void TpvxCustomChart::DoChartData(TpvxSlice*, TpvxTypeChartData ATypeChartData, const std::vector<std::string>& AData1,
                                  const std::vector<std::string>& AData2, const std::vector<Variant>& AValues,
                                  int32_t ASerIndex) {
  switch (ATypeChartData) {
    case tcd_ByAxisAxis: {
      // An index of -1 announces a series titled from AData2. Later calls each bring one point for
      // the series at ASerIndex; those with an unknown index or no value are ignored.
      if (ASerIndex == -1) {
        MakeNewSeries(SeriesCount(), Join(AData2));
        return;
      }
      if (ASerIndex < 0 || ASerIndex >= SeriesCount() || AValues.empty()) return;
      AddPoint(Series(ASerIndex), AValues[0], Join(AData1), AData1.size() == 1);
      return;
    }
    case tcd_ByAxisMeasures: {
      // Each call is one category with a value per measure. The first call creates the series, one
      // per title in AData2, and later calls add to them.
      if (SeriesCount() == 0)
        for (size_t i = 0; i < AData2.size(); ++i) MakeNewSeries(static_cast<int32_t>(i), AData2[i]);
      // The category is tried by number once for all the call's points.
      std::string joined;
      // Both branches yield an existing string, so a single field is not copied; joined is
      // declared outside to outlive the reference.
      const std::string& category = AData1.size() == 1 ? AData1[0] : (joined = Join(AData1));
      double x = 0;
      const bool placed = AData1.size() == 1 && PlaceCategory(category, x);
      // Values without a matching series are dropped.
      const size_t n = std::min(AValues.size(), static_cast<size_t>(SeriesCount()));
      for (size_t i = 0; i < n; ++i) {
        TChartSeries* s = Series(static_cast<int32_t>(i));
        if (placed) {
          double y = PointValue(AValues[i], FSkipNullPoints);
          s->AddXY(x, std::isnan(y) ? 0.0 : y, category, clDefault);
        } else {
          // False because the category was already tried above, so AddPoint only numbers it as
          // text.
          AddPoint(s, AValues[i], category, false);
        }
      }
      return;
    }
    case tcd_ByMeasuresAxis: {
      // Each call is a whole series: AData2 gives its title, and each text in AData1 is a category
      // of its own, paired with the value at the same index. Surplus texts or values are dropped.
      TChartSeries* s = MakeNewSeries(SeriesCount(), Join(AData2));
      const size_t n = std::min(AValues.size(), AData1.size());
      for (size_t i = 0; i < n; ++i) AddPoint(s, AValues[i], AData1[i], true);
      return;
    }
    default: return;
  }
}

// ---- listeners

void TpvxCustomChart::AddListner(TComponent* Obj) {
  if (FListners != nullptr) FListners->AddListner(Obj);
}

void TpvxCustomChart::RemoveListner(TComponent* Obj) {
  if (FListners != nullptr) FListners->RemoveListner(Obj);
}

bool TpvxCustomChart::ExecuteAction(TBasicAction* Action) {
  auto* a = dynamic_cast<TpvxAction*>(Action);
  // Only actions from the chart's own slice or that slice's cube cause a rebuild; anything else
  // goes to the base class.
  if (a != nullptr && FSlice != nullptr && (a->Owner() == FSlice || a->Owner() == FSlice->Cube())) {
    SliceChanged(a->ChangeAlert());
    return true;
  }
  return TChart::ExecuteAction(Action);
}

void TpvxCustomChart::Notification(TComponent* AComponent, TOperation Operation) {
  TChart::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent != nullptr && AComponent == FSlice) {
    // The slice is going: leave it without touching its listeners.
    FSlice = nullptr;
    // Empties the chart, since FSlice is null by now. A chart that is itself being destroyed must
    // not rebuild.
    if (!IsDestroying()) FullUpdate();
  }
}
