// The two older forms of the slice layout, read but never written: the XML
// document of version 1 and the byte layout that came before XML. Both turn
// the old calculated measures and measure filters into procedures of the
// slice script. The byte form carries no signature, so its reader checks
// every count, text length, ordinal and record number against the stream
// and the cube, and stops with an error at the first that does not fit.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "cube/pvxfilters.h"
#include "foundation/pvxformats.h"
#include "foundation/pvxstreams.h"
#include "foundation/pvxxml.h"
#include "rtl/locale_compare.h"
#include "rtl/stringlist.h"
#include "rtl/sysutils.h"
#include "rtl/unicode.h"
#include "slice/pvxchartsmanager.h"
#include "slice/pvxhighlights.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"

namespace {

// Compared with its exact case, and only after no slice field of that name was found.
const char* const kMeasuresFieldName = "#MEASURES";
// The old forms' stand-ins for a missing range bound.
constexpr double kNoLowBound = -1.7e308;
constexpr double kNoHighBound = 1.7e308;
// The colour of a range that stored none (the platform's default colour).
constexpr int32_t kDefaultFillColor = 0x1FFFFFFF;
// The newest byte layout known.
constexpr uint16_t kNewestByteLayout = 12;

// The body of an old script: the main block's closing "end." becomes the
// "end;" of a procedure; an empty text becomes an empty block.
std::string ProcedureBody(const std::string& AScript) {
  // The empty block still gives the procedure heading something to head.
  if (AScript.empty()) return "begin end;";
  const std::string lower = LowerCase(AScript);
  // The search runs on the lower-case copy and the replacement on the original, so LowerCase must
  // keep byte positions. "Begin Result := 1; END." becomes "Begin Result := 1; end;", and whatever
  // follows the match stays.
  const size_t at = lower.find("end.");
  if (at == std::string::npos) return AScript;
  std::string body = AScript;
  body.replace(at, 4, "end;");
  return body;
}

// Puts a procedure in front of the slice script: its heading on the first
// line and its body on the second. The old scripts were PascalScript.
void InsertProcedure(TStrings* AScript, const std::string& AName, const std::string& ABody) {
  if (!AScript) return;
  // Both lines go in at 0, so the body must be inserted first for the heading to end up above it.
  // Each new procedure likewise lands ahead of those inserted before.
  AScript->Insert(0, ABody);
  AScript->Insert(0, "procedure " + AName + "(var Result: Variant);");
}

// A value-range rule of the views' range class, made through its own
// document form so the slice needs no knowledge of the class; nil when no
// such class is registered.
std::unique_ptr<TpvxCustomHighlight> MakeRangeRule(double ALow, double AHigh, int32_t AFillColor, int32_t ATextColor) {
  std::unique_ptr<TpvxCustomHighlight> rule = pvxCreateHighlight("TpvxRangeHighlight");
  if (!rule) return rule;
  TpvxXMLItem item;
  // Saving the fresh rule first fills the item with the class's own properties, so only the bounds
  // and colours are replaced below before it is loaded back.
  rule->SaveToXml(&item);
  item.SetFloatProp("LowRange", ALow == kNoLowBound ? -std::numeric_limits<double>::infinity() : ALow);
  item.SetFloatProp("HighRange", AHigh == kNoHighBound ? std::numeric_limits<double>::infinity() : AHigh);
  // The colours are set only where the rule's saved form has a style and a font to hold them;
  // otherwise the rule keeps its own.
  if (TpvxXMLItem* style = item.FindItem("STYLE")) {
    style->SetIntProp("FillColor", AFillColor);
    if (TpvxXMLItem* font = style->FindItem("FONT")) font->SetIntProp("Color", ATextColor);
  }
  rule->LoadFromXml(&item);
  return rule;
}

// The first child whose name equals AName without regard to case.
TpvxXMLItem* ChildNoCase(TpvxXMLItem* AItem, const char* AName) {
  for (int i = 0; i < AItem->Count(); ++i)
    if (SameText(AItem->GetItems(i)->Name(), AName)) return AItem->GetItems(i);
  return nullptr;
}

// Adds a region entry: the measures band at APosition, or the slice field
// of that name at the end of the region. Answers the field added, nil when
// the entry adds none.
TpvxAxisField* AddRegionEntry(TpvxSlice* ASlice, TpvxFieldsContainer* ARegion, int32_t APosition,
                              const std::string& AFieldName, const std::string& AName, const std::string& ACaption) {
  // The field lookup comes first, so the band's name is tried only when no slice field bears it.
  TpvxSliceField* sf = ASlice->GetSliceFieldByName(AFieldName);
  if (!sf) {
    // The band has no axis field settings to apply, so nil is answered even when it was inserted,
    // and callers skip the settings step.
    if (AFieldName == kMeasuresFieldName && ASlice->CubeActive())
      ARegion->InsertMeasuresField(static_cast<int16_t>(APosition));
    return nullptr;
  }
  // A field listed twice in one region keeps its first place.
  if (ARegion->Fields()->FindSliceField(sf) >= 0) return nullptr;
  // Fields go to the end rather than to APosition, so skipped entries leave no gap: in an empty
  // region the list A, unknown, B puts B at index 1, not 2. An empty name takes the caption.
  ARegion->InsertField(sf, static_cast<int16_t>(ARegion->FieldCount()), AName.empty() ? ACaption : AName, ACaption,
                       true);
  // The field is looked up again instead of being assumed last, so an insertion that did not
  // happen answers nil.
  const int32_t at = ARegion->Fields()->FindSliceField(sf);
  return at >= 0 ? ARegion->Fields()->GetItem(at) : nullptr;
}

// Applies the settings both old forms share. Only order 1 sorts ascending; 0, -1 and any other
// number sort descending. The collapsed state goes through StoreCollapsed, which
// CheckLevelCollapsedReal uses where only the flag should follow, not the nodes.
void SetAxisFieldSettings(TpvxAxisField* AField, bool AMakeTotal, int32_t AOrder, bool AExpanded,
                          TAlignment AAlignment) {
  AField->SetSortDirection(AOrder == 1 ? pvsd_Asc : pvsd_Desc);
  AField->SetTotalPosition(AMakeTotal ? pvtp_After : pvtp_Hide);
  if (TpvxSliceField* sf = AField->SliceField()) sf->StoreCollapsed(!AExpanded);
  AField->SetAlignment(AAlignment);
}

// An old calculated measure or measure filter of measure AIndex as
// procedures of the slice script, with the measure's script settings.
void ConvertScripts(TpvxSlice* ASlice, TpvxMeasureField* AMeasure, int32_t AIndex, bool ACalculated,
                    const std::string& AFormula, int32_t ACalcOrder, TpvxAgrFunc AAggregate,
                    const std::string& AFilter) {
  if (ACalculated) {
    // AIndex is the measure's place in the container, so names do not clash between measures, and
    // the "f" keeps a filter apart from a formula: measure 2 can own both func_2 and func_f2.
    const std::string name = "func_" + std::to_string(AIndex);
    AMeasure->SetScriptFunction(name);
    AMeasure->SetScriptOrder(ACalcOrder);
    // Callers add a calculated measure with af_Formula, so the aggregate the old form stored
    // survives only here, as the function for totals. A stored af_Formula needs no separate
    // setting.
    if (AAggregate != af_Formula) {
      AMeasure->SetUseDifferentAggForTotals(true);
      AMeasure->SetAgrFuncForTotals(AAggregate);
    }
    InsertProcedure(ASlice->GetScript(), name, ProcedureBody(AFormula));
  }
  // Plain measures can carry a filter too, so this does not depend on ACalculated.
  if (!AFilter.empty()) {
    const std::string name = "func_f" + std::to_string(AIndex);
    AMeasure->SetFilterScriptFunction(name);
    InsertProcedure(ASlice->GetScript(), name, ProcedureBody(AFilter));
  }
}

// ----------------------------------------------------- byte layout reading

class TByteLayoutReader {
public:
  // The stream is borrowed and must outlive the reader. Reading starts at its current position and
  // only moves forward.
  TByteLayoutReader(TStream* AStream, uint16_t AVersion) : FStream(AStream), V(AVersion) {}

  // Never returns, so callers can use it as the last word of a check without a fallback value.
  [[noreturn]] static void Fail(const std::string& AWhat) { throw EReadError("The slice layout is damaged: " + AWhat); }
  int64_t Left() const { return FStream->Size() - FStream->Position(); }
  // Runs before every read, so a short stream ends in an error naming the item instead of a
  // partial value. It consumes nothing.
  void Need(int64_t ABytes, const char* AWhat) const {
    if (ABytes < 0 || Left() < ABytes) Fail(std::string(AWhat) + " runs past the end");
  }
  void Skip(int64_t ABytes, const char* AWhat) {
    Need(ABytes, AWhat);
    FStream->Seek(ABytes, soCurrent);
  }
  int32_t Int(const char* AWhat) {
    Need(4, AWhat);
    return ReadInteger(FStream);
  }
  uint8_t Byte(const char* AWhat) {
    Need(1, AWhat);
    return ReadByte(FStream);
  }
  // Any non-zero byte counts as true, so a flag is never out of range.
  bool Bool(const char* AWhat) { return Byte(AWhat) != 0; }
  double Double(const char* AWhat) {
    Need(8, AWhat);
    return ReadDouble(FStream);
  }
  // A count of entries that take at least AMinSize bytes each.
  int32_t Count(const char* AWhat, int64_t AMinSize) {
    const int32_t n = Int(AWhat);
    if (n < 0) Fail(std::string(AWhat) + " is negative");
    // The product is taken in 64 bits: 2,000,000,000 entries of 24 bytes would overflow 32 bits.
    // The check bounds the caller's loop by the bytes that are really left, before anything is
    // allocated for the entries.
    Need(static_cast<int64_t>(n) * AMinSize, AWhat);
    return n;
  }
  // An 8-bit text: a 16-bit byte count and the bytes up to a first zero;
  // bytes that are not UTF-8 are taken as Latin-1.
  std::string Text(const char* AWhat) {
    Need(2, AWhat);
    const uint16_t n = ReadWord(FStream);
    Need(n, AWhat);
    std::string s(n, '\0');
    if (n > 0) FStream->ReadBuffer(s.data(), n);
    // All n bytes have been consumed by now, so cutting at the zero does not shift later reads: a
    // count of 5 with "ab", a zero and "cd" yields "ab" and still moves five bytes.
    const size_t zero = s.find('\0');
    if (zero != std::string::npos) s.resize(zero);
    if (IsValidUTF8(s)) return s;
    std::string utf8;
    // A Latin-1 byte equals its code point, so 0xE9 becomes the two bytes C3 A9. The unsigned type
    // keeps bytes from 0x80 up from turning negative.
    for (unsigned char c : s) AppendUTF8(utf8, c);
    return utf8;
  }
  // Reads an enumeration stored as one byte. The range is checked before the cast, so the result
  // is always between 0 and EnumCount - 1.
  template <class E>
  E Ordinal(const char* AWhat) {
    const uint8_t b = Byte(AWhat);
    if (b >= EnumCount<E>()) Fail(std::string(AWhat) + " out of range");
    return static_cast<E>(b);
  }

  TStream* FStream;
  const uint16_t V;
};

// The smallest sizes of the byte layout's records, for the counts' checks.
constexpr int64_t kTextMin = 2;
// Two empty texts, the total flag, the sort order and the expanded flag: 4 + 1 + 4 + 1 = 10 bytes.
// The alignment byte is left out because layouts before 7 lack it, and a minimum that is too high
// would reject good streams.
constexpr int64_t kAxisRecordMin = 2 * kTextMin + 1 + 4 + 1;

// Holds a measure's ranges until the measure exists, since the rest of its record has to be read
// first. The text colour precedes the fill here, as in the stream, while MakeRangeRule takes the
// fill first.
struct TOldRange {
  double Low, High;
  int32_t Text, Fill;
};

}  // namespace

// ----------------------------------------------------------- version-1 XML

void TpvxSlice::ReadVersion1Layout(TpvxXMLItem* ARoot) {
  // Sections are applied in the order the document lists them, and those with an unknown name are
  // passed over. Missing fields are skipped one by one rather than ending the load.
  TpvxMeasuresContainer* measures = MeasuresContainer();
  for (int i = 0; i < ARoot->Count(); ++i) {
    TpvxXMLItem* child = ARoot->GetItems(i);
    const std::string& name = child->Name();
    if (name == "selection") {
      ReadSelection(child);
    } else if (name == "page_fields") {
      for (int k = 0; k < child->Count(); ++k) {
        TpvxXMLItem* e = child->GetItems(k);
        AddRegionEntry(this, FPageContainer.get(), k, e->GetProp("field_name"), e->GetProp("rfname"),
                       e->GetProp("caption"));
      }
    } else if (name == "xaxis_fields" || name == "yaxis_fields") {
      TpvxAxisContainer* axis = name == "xaxis_fields" ? FXAxisContainer.get() : FYAxisContainer.get();
      for (int k = 0; k < child->Count(); ++k) {
        TpvxXMLItem* e = child->GetItems(k);
        TpvxAxisField* f =
            AddRegionEntry(this, axis, k, e->GetProp("field_name"), e->GetProp("rfname"), e->GetProp("caption"));
        // Nil stands for the measures band, an unknown field or a repeated one; none of them has
        // settings to take.
        if (!f) continue;
        SetAxisFieldSettings(f, e->GetBoolProp("make_total"), e->GetIntProp("order"), e->GetBoolProp("expanded"),
                             pvxEnumPropOr<TAlignment>(e, "alignment", f->Alignment()));
      }
      // Neither setting is read from this form, so both are set to their plain values for the axis
      // instead of keeping what an earlier layout left.
      axis->SetAxisType(at_Standard);
      axis->SetAdditionalGrandTotalFunctions(TpvxSetAgrFunc());
    } else if (name == "measure_fields") {
      for (int k = 0; k < child->Count(); ++k) {
        TpvxXMLItem* e = child->GetItems(k);
        // An aggregate the document does not name takes the plain sum.
        const TpvxAgrFunc aggregate = pvxEnumPropOr<TpvxAgrFunc>(e, "aggregate", af_Sum);
        const bool calculated = e->GetBoolProp("calculated");
        const std::string caption = e->GetProp("caption");
        const std::string rfname = e->GetProp("rfname");
        // A calculated measure is added with af_Formula whatever aggregate is named; the named one
        // goes to ConvertScripts for the totals. An empty rfname takes the caption.
        const int32_t n =
            measures->AddMeasure(GetSliceFieldByName(e->GetProp("field_name")), rfname.empty() ? caption : rfname,
                                 caption, calculated ? af_Formula : aggregate);
        if (n < 0 || n >= measures->GetCount()) continue;
        TpvxMeasureField* m = measures->GetMeasure(n);
        ConvertScripts(this, m, n, calculated, e->GetProp("formula"), e->GetIntProp("calculation_order"), aggregate,
                       e->GetProp("filter"));
        m->SetDisplayAs(pvxEnumPropOr<TpvxDisplayAs>(e, "display", m->DisplayAs()));
        // A document that does not say keeps the measure shown.
        if (e->PropExists("visible")) m->SetVisible(e->GetBoolProp("visible"));
        m->SetAlignment(pvxEnumPropOr<TAlignment>(e, "alignment", m->Alignment()));
        if (TpvxXMLItem* df = ChildNoCase(e, "display_format")) {
          TpvxFormat format;
          format.FromXML(df);
          m->SetDisplayFormat(&format);
        }
        if (TpvxXMLItem* ranges = ChildNoCase(e, "ranges"))
          for (int r = 0; r < ranges->Count(); ++r) {
            TpvxXMLItem* re = ranges->GetItems(r);
            // Without a registered range class the rule is nil: the range is dropped and the
            // measure stays.
            if (auto rule = MakeRangeRule(re->GetFloatProp("low"), re->GetFloatProp("high"),
                                          re->GetIntProp("fill_color"), re->GetIntProp("text_color")))
              m->Highlights()->Add(std::move(rule));
          }
      }
    } else if (name == "fields") {
      for (int k = 0; k < child->Count(); ++k) {
        TpvxXMLItem* e = child->GetItems(k);
        if (e->Name() != "field") continue;
        const std::string fieldName = e->GetProp("name");
        TpvxSliceField* sf = fieldName.empty() ? nullptr : GetSliceFieldByName(fieldName);
        if (!sf) continue;
        sf->SetCaption(e->GetProp("caption"));
        // Sizes and popup settings are touched only when present, so the field keeps its current
        // ones otherwise.
        if (e->PropExists("Width")) sf->SetWidth(static_cast<int16_t>(e->GetIntProp("Width")));
        if (e->PropExists("Height")) sf->SetHeight(static_cast<int16_t>(e->GetIntProp("Height")));
        if (e->PropExists("PopupWidth")) sf->SetPopupWidth(static_cast<int16_t>(e->GetIntProp("PopupWidth")));
        if (e->PropExists("PopupShowAvailable")) sf->SetPopupShowAvailable(e->GetBoolProp("PopupShowAvailable"));
        // The state each listed value receives. When it is true the filter is inverted before the
        // list is applied; doing that afterwards would turn over the listed values as well.
        const bool enabled = e->GetBoolProp("SaveFiltersEnabledValues");
        if (e->GetBoolProp("SaveFiltersByValue")) {
          const TpvxVarType type = pvxEnumPropOr<TpvxVarType>(e, "pvVarType", pvvtString);
          if (enabled) sf->InverseFilter();
          for (int v = 0; v < e->Count(); ++v) {
            TpvxXMLItem* ve = e->GetItems(v);
            Variant value;
            // The value is rebuilt in the type the document names, because it is looked up by
            // value; without a type name it is taken as text.
            switch (type) {
              case pvvtOrdinal: value = Variant(ve->GetIntProp("value")); break;
              case pvvtFloat: value = Variant(ve->GetFloatProp("value")); break;
              case pvvtDate: value = Variant::FromDate(ve->GetDateProp("value")); break;
              default: value = Variant(ve->GetProp("value")); break;
            }
            sf->SetUVFilterOfValue(value, enabled);
          }
        } else {
          sf->BeginUpdateFieldFilter();
          if (enabled) sf->InverseFilter();
          for (int v = 0; v < e->Count(); ++v) {
            const int32_t id = e->GetItems(v)->GetIntProp("id");
            // Ids that do not fit the present cube are ignored, not treated as damage: a field
            // with 5 values accepts 0 to 4.
            if (id >= 0 && id < sf->GetUVCount()) sf->SetUVFilterOf(id, enabled);
          }
          sf->EndUpdateFieldFilter();
        }
      }
    } else if (name == "options") {
      // A sort type that is absent or unknown leaves the axis at its current one.
      FXAxisContainer->SetDefaultTypeSort(
          pvxEnumPropOr<TpvxTypeSortAxis>(child, "sort_x", FXAxisContainer->DefaultTypeSort()));
      FYAxisContainer->SetDefaultTypeSort(
          pvxEnumPropOr<TpvxTypeSortAxis>(child, "sort_y", FYAxisContainer->DefaultTypeSort()));
      SetHideColZeros(child->GetBoolProp("hide_col_zeros"));
      SetHideRowZeros(child->GetBoolProp("hide_row_zeros"));
    } else if (name == "charts") {
      FChartsManager->LoadFromXMLItem(child);
    }
  }
}

// ------------------------------------------------------------- byte layout

void TpvxSlice::ReadByteLayout(TStream* AStream, uint16_t AVersion) {
  // The stream has no section marks, so every item must be read in this exact order, even when its
  // value is not used. Without a cube the records are still read to the end and only their effects
  // are left out.
  TByteLayoutReader r(AStream, AVersion);
  const uint16_t V = AVersion;
  // Checked before the filters are reset, so an unknown version leaves the slice as it was.
  if (V < 1 || V > kNewestByteLayout) TByteLayoutReader::Fail("unknown version " + std::to_string(V));
  // This form lists only excluded values, so whatever was filtered before must be cleared first or
  // it would mix with the list.
  if (FFilterManager) FFilterManager->ResetAllFilters();
  const bool haveCube = FCube != nullptr;
  TpvxMeasuresContainer* measures = MeasuresContainer();

  r.Skip(8, "save date");
  // Layouts up to 6 hold no selection, and the slice keeps its own. The additional totals are not
  // stored in any of them, hence -1.
  if (V > 6) {
    FSelectedMeasure = r.Int("selected measure");
    FSelectedCol = r.Int("selected column");
    FSelectedRow = r.Int("selected row");
    FSelectedColAdditionalTotal = -1;
    FSelectedRowAdditionalTotal = -1;
  }

  const int32_t pages = r.Count("page field count", 2 * kTextMin);
  for (int32_t i = 0; i < pages; ++i) {
    const std::string name = r.Text("page field name");
    const std::string caption = r.Text("page field caption");
    // Tested only after both texts are read, which keeps the next record aligned.
    if (!haveCube || name.empty()) continue;
    // Page records hold no settings, so fixed ones are passed; the order of -1 means descending.
    if (TpvxAxisField* f = AddRegionEntry(this, FPageContainer.get(), i, name, name, caption))
      SetAxisFieldSettings(f, true, -1, true, taLeftJustify);
  }

  // The column axis is stored first, then the row axis, each with its own count.
  for (TpvxAxisContainer* axis : {FXAxisContainer.get(), FYAxisContainer.get()}) {
    const int32_t n = r.Count("axis field count", kAxisRecordMin);
    for (int32_t i = 0; i < n; ++i) {
      const std::string name = r.Text("axis field name");
      const std::string caption = r.Text("axis field caption");
      const bool makeTotal = r.Bool("make total");
      const int32_t order = r.Int("sort order");
      const bool expanded = r.Bool("expanded");
      // The byte exists from layout 7 on; reading it in an older stream would take the first byte
      // of the next record.
      const TAlignment alignment = V >= 7 ? r.Ordinal<TAlignment>("axis field alignment") : taLeftJustify;
      if (!haveCube || name.empty()) continue;
      if (TpvxAxisField* f = AddRegionEntry(this, axis, i, name, name, caption))
        SetAxisFieldSettings(f, makeTotal, order, expanded, alignment);
    }
  }

  // Two empty texts and one byte each for aggregate, display mode and visibility make 7 bytes. The
  // parts that depend on the version are not counted.
  const int32_t measureCount = r.Count("measure count", 2 * kTextMin + 3);
  for (int32_t i = 0; i < measureCount; ++i) {
    const bool calculated = V >= 9 ? r.Bool("calculated flag") : false;
    const std::string fieldName = r.Text("measure field name");
    const std::string caption = r.Text("measure caption");
    // Layouts 3 and 4 hold a text here, layouts 5 and later a 4-byte number. Both are read only to
    // move past them.
    if (V >= 3 && V < 5) r.Text("measure reserved text");
    if (V >= 5) r.Int("measure reserved number");
    const TpvxAgrFunc aggregate = r.Ordinal<TpvxAgrFunc>("aggregate function");
    const TpvxDisplayAs display = r.Ordinal<TpvxDisplayAs>("display mode");
    const bool visible = r.Bool("visible flag");
    std::vector<TOldRange> ranges;
    if (V >= 4) {
      // Two 8-byte bounds and one 4-byte colour make 20; layout 10 added the fill colour for 24.
      // Three ranges in layout 12 thus need 72 bytes left.
      const int64_t size = V < 10 ? 20 : 24;
      const int32_t count = r.Count("range count", size);
      for (int32_t k = 0; k < count; ++k) {
        TOldRange range;
        range.Low = r.Double("range low bound");
        range.High = r.Double("range high bound");
        range.Text = r.Int("range text colour");
        range.Fill = V >= 10 ? r.Int("range fill colour") : kDefaultFillColor;
        ranges.push_back(range);
      }
    }
    const TAlignment alignment = V >= 7 ? r.Ordinal<TAlignment>("measure alignment") : taRightJustify;
    std::string formula;
    int32_t calcOrder = 0;
    if (calculated) {
      formula = r.Text("formula");
      calcOrder = r.Int("calculation order");
    }
    std::string filter;
    // A measure that is neither calculated nor bound to a field has no filter text in the stream,
    // so the condition must match that or later records would be misread.
    if (V >= 12 && (calculated || !fieldName.empty())) filter = r.Text("filter script");

    // The whole record has been read by this point, so skipping is harmless to the position.
    if (!haveCube) continue;
    int32_t n = -1;
    if (calculated) {
      n = measures->AddMeasure(nullptr, caption, caption, af_Formula);
    } else if (fieldName.empty()) {
      // A measure without a field counts records; the aggregate read from the stream plays no part
      // in it.
      n = measures->AddMeasure(nullptr, caption, caption, af_Count);
    } else if (TpvxSliceField* sf = GetSliceFieldByName(fieldName)) {
      n = measures->AddMeasure(sf, caption, caption, aggregate);
    }
    // Also catches a field the slice does not know: n is still -1 and the measure is dropped.
    if (n < 0 || n >= measures->GetCount()) continue;
    TpvxMeasureField* m = measures->GetMeasure(n);
    ConvertScripts(this, m, n, calculated, formula, calcOrder, aggregate, filter);
    m->SetCaption(caption);
    m->SetDisplayAs(display);
    m->SetVisible(visible);
    m->SetAlignment(alignment);
    TpvxCustomHighlights rules;
    for (const TOldRange& range : ranges)
      if (auto rule = MakeRangeRule(range.Low, range.High, range.Fill, range.Text)) rules.Add(std::move(rule));
    if (rules.Count() > 0) m->SetHighlights(&rules);
  }

  TpvxCubeFieldFilters* fieldFilters =
      FFilterManager && FFilterManager->GetUVFilter() ? FFilterManager->GetUVFilter()->CubeFieldFilters() : nullptr;
  const int32_t filterCount = r.Count("field filter count", 4);
  // Filters are matched to cube fields by position, so there may be fewer than the cube has but
  // not more: with 5 fields, 0 to 5 pass. Without a filter manager only 0 passes.
  if (filterCount > (fieldFilters ? fieldFilters->Count() : 0))
    TByteLayoutReader::Fail("more field filters than the cube has fields");
  // Layouts 6, 8 and later name excluded values by index; layouts 1 to 5 and 7 name them by text.
  const bool byIndex = V > 7 || V == 6;
  for (int32_t i = 0; i < filterCount; ++i) {
    TpvxCubeFieldFilter* ff = fieldFilters->GetItem(i);
    const int32_t k = r.Count("excluded value count", byIndex ? 4 : kTextMin);
    if (k == 0) continue;
    ff->BeginUpdateField();
    // A half-read field keeps the filter it had.
    TScopeExit rollback([&] { ff->RollbackField(); });
    for (int32_t j = 0; j < k; ++j) {
      if (byIndex) {
        const int32_t index = r.Int("excluded value");
        // An index outside the field's values is passed over, unlike a list that is cut short,
        // which raises an error and rolls the field back.
        if (index >= 0 && index < ff->GetUVCount()) ff->SetFilter(index, false);
      } else {
        ff->SetFilterByValue(Variant(r.Text("excluded value")), false);
      }
    }
    // Every read of the field has succeeded, so the rollback is called off before the update is
    // closed. Fields finished earlier keep their new filters even if a later one fails.
    rollback.Dismiss();
    ff->EndUpdateField();
  }

  // Both flags are read before either is applied, so a stream ending between them changes neither.
  const bool hideColZeros = r.Bool("hide zero columns");
  const bool hideRowZeros = r.Bool("hide zero rows");
  SetHideColZeros(hideColZeros);
  SetHideRowZeros(hideRowZeros);
  // Layout 1 ends before the sort types, and the axes then keep their own.
  if (V >= 2) {
    FXAxisContainer->SetDefaultTypeSort(r.Ordinal<TpvxTypeSortAxis>("column axis sort"));
    FYAxisContainer->SetDefaultTypeSort(r.Ordinal<TpvxTypeSortAxis>("row axis sort"));
  }
  // The byte form stores neither setting, so both axes get the plain values whatever the layout's
  // version.
  for (TpvxAxisContainer* axis : {FXAxisContainer.get(), FYAxisContainer.get()}) {
    axis->SetAxisType(at_Standard);
    axis->SetAdditionalGrandTotalFunctions(TpvxSetAgrFunc());
  }
}
