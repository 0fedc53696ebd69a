// A slice stand-in for the scripting bridge's tests and benchmark: a
// script-owning component with a common script, the four script variables,
// and a small cell matrix that answers the value accessors the
// script-visible objects read. Records (year, region, product, sales) are
// generated; the column axis shows the years (one level), the row axis the
// regions (one level, or region / city with a sub-group), the page area
// the product. Measure 0 "Sales" sums the records' sales; further measures
// are calculated: their cells are whatever the computation stored.
//
// Compute() follows the slice's protocol with the interpreter: compile
// once per pass, empty the item caches, look each procedure up once per
// pass, call it per cell with Null, and on an exception mark the measure
// failed for the rest of the pass and record one message.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/pvxcomponents.h"
#include "foundation/pvxinterpreter.h"
#include "rtl/locale_compare.h"
#include "rtl/sysutils.h"
#include "scripting/bridge/pvxscriptslice.h"

// Answers an interpreter's questions about a slice from generated records, and drives the calls
// into script procedures. The interpreter and the item objects are created with this object as
// their slice, and scripts read cells and fields back through the Get accessors. A caller runs
// PreparePass first, then ComputeMeasure or ComputeFilter. A cell is a column level b with index i
// and a row level s with index j, where level -1 is the total. Calculated values land in Stored
// and errors in Messages, while Row ties the filter loop to the accessors of the current record.
class TSliceDouble : public TpvxComponent, public IpvxScriptSlice {
public:
  struct TRecord {
    int32_t Year;
    std::string Region;
    std::string Product;
    double Sales;
  };

  explicit TSliceDouble(int32_t ARecordCount = 60, int32_t AYears = 3) {
    const char* regions[] = {"East", "North", "West"};
    const char* products[] = {"Tea", "Coffee"};
    for (int32_t i = 0; i < AYears; ++i) Years.push_back(2020 + i);
    Regions = {"East", "North", "West"};
    // Year turns fastest, then region, then product every nine records, so the data are the same
    // on every run. With three years, record 10 is 2021, East, Coffee, 171. AYears must not be 0
    // when there are records, since it divides.
    for (int32_t i = 0; i < ARecordCount; ++i)
      Records.push_back({2020 + i % AYears, regions[(i / AYears) % 3], products[(i / 9) % 2],
                         static_cast<double>((i * 37) % 200 + 1)});
    CommonScript.Add("begin");
    CommonScript.Add("end.");
    // InitInterpreter works through this reference and hands out the addresses of the three
    // objects made below, so it may run only once all four are set.
    Interpreter = CreateInterpreter(this);
    Measures.reset(CreateMeasures(this));
    Dimensions.reset(CreateDimensions(this));
    CustomObject.reset(CreateCustomObject(this));
    MeasureNames = {"Sales"};
    MeasureCaptions = {"Sum of sales"};
  }
  ~TSliceDouble() override {
    // The interpreter holds plain addresses of the other three objects, so it goes first. Left to
    // the members' own destruction, which runs in reverse order of declaration, it would go last.
    Interpreter.reset();
    Dimensions.reset();
    Measures.reset();
    CustomObject.reset();
  }

  // ---- what the interpreter asks of its owner
  TStrings* GetCommonScript() override { return HasCommonScript ? &CommonScript : nullptr; }
  std::string GetCommonScriptLanguage() override { return CommonLanguage; }
  uint32_t GetCommonScriptChangedTick() override { return CommonScript.ChangedTick(); }
  void InitInterpreter() override {
    ++InitCount;
    Interpreter->AddVariable("Dimensions", "TDimensions", Address(Dimensions.get()));
    Interpreter->AddVariable("Measures", "TMeasures", Address(Measures.get()));
    // The double itself is passed here; no separate object is made for the fields.
    Interpreter->AddVariable("SliceFields", "TpvxSliceFields", Address(this));
    Interpreter->AddVariable("CustomObject", "TpvxCustomObject", Address(CustomObject.get()));
  }
  // Carries a pointer as a 64-bit number without passing on ownership; the object must outlive
  // every use of the value.
  static Variant Address(void* P) { return Variant::FromUInt64(reinterpret_cast<uintptr_t>(P)); }

  // ---- a calculation pass
  int32_t AddCalculated(const std::string& AName) {
    // Names and captions share one index, so both grow together. The constructor put "Sales" at 0,
    // so the first call returns 1.
    MeasureNames.push_back(AName);
    MeasureCaptions.push_back(AName);
    return static_cast<int32_t>(MeasureNames.size()) - 1;
  }

  // Stored is not emptied here: a cell keeps its value from an earlier pass until ComputeMeasure
  // writes it again, and a script reading ahead sees that older value.
  void PreparePass() {
    Measures->ClearItems();
    Dimensions->ClearItems();
    CustomObject->FValue = nullptr;
    Interpreter->Compile();
  }

  // Every cell of measure AMeasure from the procedure AFunc, every level
  // pair, grand totals first; the messages of this pass go to Messages.
  void ComputeMeasure(int32_t AMeasure, const std::string& AFunc) {
    // The lookup stands outside the try block, so an exception from it goes to the caller instead
    // of into Messages.
    void* proc = Interpreter->GetFunctionPointer(AFunc);
    bool failed = false;
    // With three years and three regions this visits 4 x 4 = 16 cells; with cities the rows are 1
    // + 3 + 6, which makes 40.
    for (int16_t b = -1; b <= 0; ++b)
      for (int16_t s = -1; s < YLevelCount(); ++s)
        for (int32_t i = 0; i < LevelSize(true, b); ++i)
          for (int32_t j = 0; j < LevelSize(false, s); ++j) {
            Variant v;
            if (!failed) {
              // Both objects keep a current cell of their own, so both must move before the call,
              // or the script would mix two cells.
              Measures->SetCurrentCell(true, 1, YLevelCount(), b, s, i, j);
              Dimensions->SetCurrentCell(true, 1, YLevelCount(), b, s, i, j);
              try {
                v = Interpreter->CallFunction(proc, Null());
              } catch (const std::exception& e) {
                failed = true;
                v = Unassigned();
                const std::string msg = Interpreter->GetErrorMsg();
                Messages.push_back("Error during script calculation: " + (msg.empty() ? std::string(e.what()) : msg));
              }
            }
            // Runs after a failure too: the failing cell and those after it are overwritten with
            // an empty value, so none shows a result of an earlier pass.
            Stored[Key(AMeasure, b, s, i, j)] = v;
          }
  }

  // The records that pass the filter procedure AFunc, in record order.
  std::vector<int32_t> ComputeFilter(const std::string& AFunc) {
    std::vector<int32_t> passed;
    void* proc = nullptr;
    bool failed = false;
    // The first failure ends the loop, and the records that passed before it are still returned.
    for (int32_t r = 0; r < static_cast<int32_t>(Records.size()) && !failed; ++r) {
      Row = r;
      try {
        // Looked up inside the try block, so a failing lookup becomes a message; with no records
        // it is not looked up at all.
        if (proc == nullptr) proc = Interpreter->GetFunctionPointer(AFunc);
        if (Interpreter->CallFunction(proc, Null()).AsBoolean()) passed.push_back(r);
      } catch (const std::exception& e) {
        failed = true;
        const std::string msg = Interpreter->GetErrorMsg();
        Messages.push_back("Error during filter calculation: " + (msg.empty() ? std::string(e.what()) : msg));
      }
    }
    // Outside the loop there is no current record, and the accessors of the current field give
    // empty answers again.
    Row = -1;
    return passed;
  }

  Variant Cell(int32_t AMeasure, int16_t b, int16_t s, int32_t i, int32_t j) {
    return GetMeasureValueBS(b, s, i, j, AMeasure, -1, -1);
  }

  // ---- layout: X = years (base axis), Y = regions (or region / city)
  int16_t YLevelCount() { return WithCities ? 2 : 1; }
  // A total level has one member, index 0. The city level has two members for each region, so
  // three regions give six.
  int32_t LevelSize(bool AXAxis, int16_t ALevel) {
    if (ALevel < 0) return 1;
    if (AXAxis) return static_cast<int32_t>(Years.size());
    return ALevel == 0 ? static_cast<int32_t>(Regions.size()) : static_cast<int32_t>(Regions.size()) * 2;
  }
  // A level of -1 sets no condition. Records have no city: rows 4 and 5 both map to region 2,
  // West, and take the same records. The indexes are not checked here, so callers ask CellExists
  // first.
  bool InCell(const TRecord& R, int16_t b, int16_t s, int32_t i, int32_t j) {
    if (b == 0 && R.Year != Years[static_cast<size_t>(i)]) return false;
    if (s == 0 && R.Region != Regions[static_cast<size_t>(j)]) return false;
    if (s == 1 && R.Region != Regions[static_cast<size_t>(j / 2)]) return false;
    return true;
  }
  bool CellExists(int16_t b, int16_t s, int32_t i, int32_t j) {
    return b >= -1 && b <= 0 && s >= -1 && s < YLevelCount() && i >= 0 && i < LevelSize(true, b) && j >= 0 &&
           j < LevelSize(false, s);
  }

  bool BaseAxisIsX() override { return true; }
  int16_t GetAxisLevelCount(bool AXAxis) override { return AXAxis ? 1 : YLevelCount(); }
  // Both row levels answer "Region", because the city is a sub-group of that field and not a field
  // of its own.
  std::string GetAxisLevelFieldName(bool AXAxis, int16_t ALevel) override {
    if (ALevel < 0 || ALevel >= GetAxisLevelCount(AXAxis)) return {};
    return AXAxis ? "Year" : "Region";
  }
  std::string GetAxisLevelFieldCaption(bool AXAxis, int16_t ALevel) override {
    if (ALevel < 0 || ALevel >= GetAxisLevelCount(AXAxis)) return {};
    return AXAxis ? "Order year" : "Sales region";
  }
  bool AxisLevelHasSubGroup(bool AXAxis, int16_t ALevel) override { return !AXAxis && WithCities && ALevel == 0; }
  int32_t GetPageFieldCount() override { return WithPage ? 1 : 0; }
  std::string GetPageFieldName(int32_t AIndex) override { return AIndex == 0 ? "Product" : ""; }
  std::string GetPageFieldCaption(int32_t AIndex) override { return AIndex == 0 ? "Product line" : ""; }
  int32_t GetMeasureCount() override { return static_cast<int32_t>(MeasureNames.size()); }
  std::string GetMeasureName(int32_t AIndex) override { return MeasureNames.at(static_cast<size_t>(AIndex)); }
  std::string GetMeasureCaption(int32_t AIndex) override { return MeasureCaptions.at(static_cast<size_t>(AIndex)); }

  Variant GetMeasureValueBS(int16_t b, int16_t s, int32_t i, int32_t j, int32_t m, int16_t kb, int16_t ks) override {
    // Counts refused reads too, and those that arrive through the caption, offset and total
    // accessors once they get this far.
    ++ValueReads;
    // Only kb and ks given together are refused; one alone has no effect on the value.
    if ((kb >= 0 && ks >= 0) || !CellExists(b, s, i, j) || m < 0 || m >= GetMeasureCount()) return Unassigned();
    if (m > 0) {
      // Uses find so that reading a cell not yet calculated adds no entry to the map.
      auto it = Stored.find(Key(m, b, s, i, j));
      return it == Stored.end() ? Unassigned() : it->second;
    }
    double sum = 0;
    // Tells a cell without records from one whose sum is 0. With only three records all are East,
    // so West is empty. With the default 60, year 2020 in East takes records 0, 9, 18 up to 54 and
    // gives 800.
    bool any = false;
    for (const TRecord& r : Records)
      if (InCell(r, b, s, i, j)) {
        sum += r.Sales;
        any = true;
      }
    return any ? Variant(sum) : Unassigned();
  }
  std::string GetMeasureValueCaptionBS(int16_t b, int16_t s, int32_t i, int32_t j, int32_t m, int16_t kb,
                                       int16_t ks) override {
    Variant v = GetMeasureValueBS(b, s, i, j, m, kb, ks);
    return v.IsEmptyOrNull() ? std::string() : "$" + v.AsString();
  }
  Variant GetMeasureValueBSWOffset(int16_t b, int16_t s, int32_t i, int32_t j, int32_t m, int16_t kb, int16_t ks,
                                   int16_t ob, int16_t os, int32_t db, int32_t ds) override {
    // One level per axis here: a move stays among the level's members.
    if ((db != 0 && (ob != b || b < 0)) || (ds != 0 && (os != s || s < 0))) return Unassigned();
    // A move does not wrap: from the last of three years, index 2, a step of 1 gives 3 and so an
    // empty value.
    if (i + db < 0 || i + db >= LevelSize(true, b) || j + ds < 0 || j + ds >= LevelSize(false, s)) return Unassigned();
    return GetMeasureValueBS(b, s, i + db, j + ds, m, kb, ks);
  }
  Variant GetMeasureValueBSWOffsetOnValue(int16_t b, int16_t s, int32_t i, int32_t j, int32_t m, int16_t kb, int16_t ks,
                                          int16_t, int16_t, const Variant& vb, const Variant& vs) override {
    // A given value replaces the index, while an empty one leaves it. Years are compared as text,
    // so the number 2021 and the text "2021" both match. The search runs only on level 0; on a
    // total level the index stays -1 and the answer is empty.
    if (!vb.IsEmpty()) {
      i = -1;
      for (size_t k = 0; b == 0 && k < Years.size(); ++k)
        if (Variant(Years[k]).AsString() == vb.AsString()) i = static_cast<int32_t>(k);
      if (i < 0) return Unassigned();
    }
    if (!vs.IsEmpty()) {
      j = -1;
      // The same holds for rows, so a value given on the city level finds nothing.
      for (size_t k = 0; s == 0 && k < Regions.size(); ++k)
        if (Regions[k] == vs.AsString()) j = static_cast<int32_t>(k);
      if (j < 0) return Unassigned();
    }
    return GetMeasureValueBS(b, s, i, j, m, kb, ks);
  }
  Variant GetMeasureTotalValueForDimsBS(int16_t b, int16_t s, int32_t i, int32_t j, int32_t m, int16_t kb, int16_t ks,
                                        const std::string& ADimNames) override {
    if (kb >= 0 || ks >= 0) return Unassigned();
    int16_t tb = -1, ts = -1;
    TStringList names;
    names.SetCommaText(ADimNames);
    for (int k = 0; k < names.Count(); ++k) {
      // Names other than these two are passed over; if neither occurs, the result is the grand
      // total.
      const std::string n(TrimmedView(names[k]));
      if (n == "Year") tb = 0;
      if (n == "Region") ts = 0;
    }
    // A total is never finer than the cell it is asked from. From city row 5 with "Region" alone,
    // ts is 0 and the row becomes 5 / 2 = 2, West, over all years.
    tb = std::min(tb, b);
    ts = std::min(ts, s);
    return GetMeasureValueBS(tb, ts, tb < 0 ? 0 : i, ts < 0 ? 0 : (s == 1 ? j / 2 : j), m, -1, -1);
  }
  Variant GetAxisDimValueLI(bool AXAxis, int16_t ALevel, int32_t AIndex, int16_t ADim) override {
    // A member has values only for its own depth and those above. City row 5 gives "West" for ADim
    // 0 and "West-1" for ADim 1.
    if (ALevel < ADim || ADim < 0) return Unassigned();
    if (AXAxis) return Variant(Years.at(static_cast<size_t>(AIndex)));
    if (ADim == 0) return Variant(Regions.at(static_cast<size_t>(ALevel == 1 ? AIndex / 2 : AIndex)));
    return Variant(Regions.at(static_cast<size_t>(AIndex / 2)) + "-" + std::to_string(AIndex % 2));
  }
  std::string GetAxisDimCaptionLI(bool AXAxis, int16_t ALevel, int32_t AIndex, int16_t ADim) override {
    Variant v = GetAxisDimValueLI(AXAxis, ALevel, AIndex, ADim);
    return v.IsEmpty() ? std::string() : "<" + v.AsString() + ">";
  }
  int32_t GetDetailRecordsCount(int16_t b, int16_t s, int32_t i, int32_t j) override {
    if (!CellExists(b, s, i, j)) return 0;
    int32_t n = 0;
    for (const TRecord& r : Records) n += InCell(r, b, s, i, j) ? 1 : 0;
    return n;
  }
  int32_t GetDetailRecord(int16_t b, int16_t s, int32_t i, int32_t j, int32_t AN) override {
    if (!CellExists(b, s, i, j)) return -1;
    // AN counts from 0 and goes down only on records of the cell, since InCell is tested first.
    // Too large an AN ends in -1.
    for (size_t k = 0; k < Records.size(); ++k)
      if (InCell(Records[k], b, s, i, j) && AN-- == 0) return static_cast<int32_t>(k);
    return -1;
  }
  int32_t GetSliceFieldCount() override { return 4; }
  std::string GetSliceFieldName(int32_t AIndex) override {
    static const char* names[] = {"Year", "Region", "Product", "Sales"};
    // AIndex must lie in 0 to 3, the range GetSliceFieldCount announces.
    return names[AIndex];
  }
  std::string GetSliceFieldCaption(int32_t AIndex) override {
    static const char* captions[] = {"Order year", "Sales region", "Product line", "Amount"};
    return captions[AIndex];
  }
  Variant GetSliceFieldValueInRecord(int32_t AIndex, int32_t ARecord) override {
    const TRecord& r = Records.at(static_cast<size_t>(ARecord));
    switch (AIndex) {
      case 0: return Variant(r.Year);
      case 1: return Variant(r.Region);
      case 2: return Variant(r.Product);
      default: return Variant(r.Sales);
    }
  }
  Variant GetSliceFieldCurrentValue(int32_t AIndex) override {
    return Row < 0 ? Unassigned() : GetSliceFieldValueInRecord(AIndex, Row);
  }
  std::string GetSliceFieldCurrentCaption(int32_t AIndex) override {
    return Row < 0 ? std::string() : GetSliceFieldValueInRecord(AIndex, Row).AsString();
  }
  int32_t GetSliceFieldFilteredCount(int32_t AIndex) override { return AIndex == 1 ? RegionFiltered : 0; }

  // The separators keep indexes apart: without them 1 and 12 would read the same as 11 and 2.
  static std::string Key(int32_t m, int16_t b, int16_t s, int32_t i, int32_t j) {
    return std::to_string(m) + "/" + std::to_string(b) + "/" + std::to_string(s) + "/" + std::to_string(i) + "/" +
           std::to_string(j);
  }

  std::vector<TRecord> Records;
  std::vector<int32_t> Years;
  std::vector<std::string> Regions;
  std::vector<std::string> MeasureNames;
  std::vector<std::string> MeasureCaptions;
  std::map<std::string, Variant> Stored;
  std::vector<std::string> Messages;
  TpvxScriptStringList CommonScript;
  std::string CommonLanguage = "PascalScript";
  // When false, the script is reported as null, while its language and changed tick are still
  // answered.
  bool HasCommonScript = true;
  // Adds the second row level; its calculated cells stay empty until ComputeMeasure has run with
  // it set.
  bool WithCities = false;
  bool WithPage = true;
  int32_t RegionFiltered = 0;
  int32_t Row = -1;
  int32_t InitCount = 0;
  int64_t ValueReads = 0;
  IpvInterpreterRef Interpreter;
  std::unique_ptr<TCommonScriptItems> Measures;
  std::unique_ptr<TCommonScriptItems> Dimensions;
  std::unique_ptr<TpvxCustomObject> CustomObject;
};
