/*
 * Moves fields between the page, the column axis, the row axis and back, and saves and loads each
 * region. InsertField carries the moves: it finds where the slice field stands, reorders its list
 * or takes the field over, then corrects the band position kept by the slice's measures container.
 * Positions come in two kinds, list indexes and visible positions that count the band. Changes run
 * inside a StartChange/StopChange bracket of the slice, which closes with the flags of the regions
 * touched. Fields reach slice and region through their owner list, so that pointer must be right
 * before a setter runs.
 */
#include "slice/pvxregions.h"

#include "foundation/pvxformats.h"
#include "foundation/pvxxml.h"
#include "slice/pvxaxis.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxtopn.h"

// The last element serves rf_None: a field outside a list then closes its bracket with no flags
// instead of reading past the array.
const TpvxChangesInSlice REGIONTOCHANGETYPEMAP[5] = {{chs_Page}, {chs_CapXAxis}, {chs_CapYAxis}, {chs_CapMeasures}, {}};
const TpvxChangeInSlice RegionChangedMap[5] = {chs_Page, chs_XAxis, chs_YAxis, chs_Fact, chs_None};
const TpvxChangeInSlice RegionGeneralChangedMap[5] = {chs_CapPage, chs_CapXAxis, chs_CapYAxis, chs_CapMeasures,
                                                      chs_None};
// The measures region has no caption width flag, so a width or alignment change there reports
// chs_None.
const TpvxChangeInSlice RegionCaptionWidthMap[5] = {chs_CapPageWidth, chs_CapXWidth, chs_CapYWidth, chs_None, chs_None};

TpvxAgrFunc pvxAgrFuncAt(const TpvxSetAgrFunc& ASet, int32_t AIndex) {
  int32_t n = 0;
  // The counter advances just on members, since the && skips it for the others. With two members,
  // index 0 gives the lower one, index 1 the higher, and index 2 or a negative index runs through
  // to af_None. As af_None can be a member itself, test the index against the count rather than
  // the result.
  for (int f = af_None; f <= af_FormulaDetail; ++f)
    if (ASet.Contains(static_cast<TpvxAgrFunc>(f)) && n++ == AIndex) return static_cast<TpvxAgrFunc>(f);
  return af_None;
}

namespace {

// The same range that pvxAgrFuncAt walks; the two must stay equal for counts and positions to
// agree.
const TpvxSetAgrFunc AllAgrFuncs = TpvxSetAgrFunc::Range(af_None, af_FormulaDetail);
const char* const RegionItemNames[4] = {"page_fields", "xaxis_fields", "yaxis_fields", "measure_fields"};

}  // namespace

// ------------------------------------------------------------ containers

void TpvxSliceContainer::SaveToXML(TpvxXMLItem* AItem) {
  // rf_None has no name in the array, so the item keeps the name it came with.
  if (FRegion < rf_None) AItem->SetName(RegionItemNames[FRegion]);
}

TpvxFieldsContainer::TpvxFieldsContainer(TpvxSlice* ASlice, TpvxRegionOfField ARegion)
    : TpvxSliceContainer(ASlice, ARegion), FFields(new TpvxAxisFields(this)) {}

// The list owns its fields, so they are freed here with it.
TpvxFieldsContainer::~TpvxFieldsContainer() { delete FFields; }

int32_t TpvxFieldsContainer::FieldCount() const { return FFields->GetCount(); }

bool TpvxFieldsContainer::HoldsBand() const { return FSlice->MeasuresContainer()->Container() == this; }

// Unlike BandPosition, this resolves a stored -1 to the end and keeps -1 for a band standing in
// another region. With 3 fields, stored positions -1 and 5 both give 3.
int16_t TpvxFieldsContainer::GetMeasuresPosition() const {
  if (!HoldsBand()) return -1;
  const int16_t p = FSlice->MeasuresContainer()->Position();
  const int16_t n = FFields->GetCount();
  return (p == -1 || p > n) ? n : p;
}

int16_t TpvxFieldsContainer::GetLevelCount() const { return FFields->GetCount(); }

// A stored -1 passes through unchanged. Callers test for it and leave it alone, so a band without
// a fixed place does not get one by a field move.
int16_t TpvxFieldsContainer::BandPosition() const {
  // A position kept past the last field (fields left the region since it
  // was stored) stands for the end, as the band is shown.
  const int16_t p = FSlice->MeasuresContainer()->Position();
  const int16_t n = FFields->GetCount();
  return p > n ? n : p;
}

// AIndexInList is the index the field has once it is in place, with its own removal already
// counted. ABeforeMeasures matters when that index equals the band position, where the field could
// stand on either side of the band.
void TpvxFieldsContainer::InsertField(TpvxSliceField* ASliceField, int16_t AIndexInList, const std::string& AName,
                                      const std::string& ACaption, bool ABeforeMeasures) {
  TpvxMeasuresContainer* mc = FSlice->MeasuresContainer();
  const int32_t own = FFields->FindSliceField(ASliceField);
  // Checked before anything moves, so a bad index leaves every region as
  // it was (a field taken from another region is never lost).
  if (AIndexInList < 0 || AIndexInList > FFields->GetCount())
    TpvxList::Error("List index (%d) out of bounds", AIndexInList);
  // The count means the end for a field of this region too: it moves to
  // the last place, as a field from elsewhere would land there.
  if (own >= 0 && AIndexInList == FFields->GetCount()) --AIndexInList;

  FSlice->StartChange();
  TpvxChangesInSlice changes = REGIONTOCHANGETYPEMAP[FRegion];
  // The lambda holds changes by reference, so the bracket closes with whatever the branches below
  // have made of it, also when an exception leaves the method.
  TScopeExit stop([&] { FSlice->StopChange(changes); });
  if (own >= 0) {
    int16_t p = BandPosition();
    if (AIndexInList == own) {
      // Only the band can move around the field.
      if (ReportsBand()) {
        // With A, B, C and the band at 1, B stands right behind the band. Dropping B at index 1
        // before the measures puts the band at 2: A, B, band, C. The other case is the mirror
        // image.
        if (p == AIndexInList && ABeforeMeasures)
          InsertMeasuresField(static_cast<int16_t>(p + 1));
        else if (p - 1 == AIndexInList && !ABeforeMeasures)
          InsertMeasuresField(static_cast<int16_t>(p - 1));
      }
      // No field has changed its place, so this bracket adds no region flag.
      changes = TpvxChangesInSlice();
    } else {
      FFields->Move(static_cast<int16_t>(own), AIndexInList);
      // With A, B, C and the band at 2, moving A to index 2 first lowers the band to 1 and leaves
      // it there: B, band, C, A. Moving C to index 0 raises it to 3: C, A, B, band.
      if (ReportsBand() && p != -1) {
        // As a removal at the old index and an insertion at the new one:
        // the band keeps the fields in front of it and the field lands on
        // the side of the band that the drop chose.
        if (own < p) --p;
        if (AIndexInList < p || (AIndexInList == p && ABeforeMeasures)) ++p;
        mc->StorePosition(p);
      }
    }
  } else {
    // The field object is looked for in the other regions first, because it carries settings such
    // as sorting, totals and its ranking condition that a new object would lack.
    TpvxCommonFieldOfRegion* moved = nullptr;
    for (TpvxFieldsContainer* c : {static_cast<TpvxFieldsContainer*>(FSlice->PageContainer()),
                                   static_cast<TpvxFieldsContainer*>(FSlice->XAxisContainer()),
                                   static_cast<TpvxFieldsContainer*>(FSlice->YAxisContainer())}) {
      if (c == this) continue;
      const int32_t at = c->Fields()->FindSliceField(ASliceField);
      if (at < 0) continue;
      moved = c->Fields()->Extract(static_cast<int16_t>(at));
      // The region left behind closes the gap: a band that stood behind the field moves one place
      // forward. A stored -1 is not above any index and stays.
      if (mc->Container() == c && mc->Position() > at) mc->StorePosition(static_cast<int16_t>(mc->Position() - 1));
      changes += REGIONTOCHANGETYPEMAP[c->Region()];
      break;
    }
    // Read after the field has left its old region, and before the insertion, since the clamp
    // depends on the current field count.
    const int16_t band = BandPosition();
    TpvxAxisField* field;
    if (moved) {
      field = static_cast<TpvxAxisField*>(moved);
      // Slice() and Region() go through the owner. With the old list still set, later changes
      // would be flagged for the region the field came from.
      field->SetOwner(FFields);
      TpvxTopNProcessor* topN = field->TopNProcessor();
      // The filter area has no level to rank: a filtering condition left on
      // there would go on dropping the records its last ranking marked,
      // which other records take the places of once the filters change.
      // One with others drops no record and ranks again back on an axis.
      if (topN && topN->Active() &&
          ((FRegion == rf_Page && !topN->CreateOthers()) || FSlice->TopNs()->ActiveCount() > 1))
        topN->SetActive(false);
    } else {
      field = new TpvxAxisField(FFields, ASliceField, AName.empty() ? ASliceField->FieldName() : AName,
                                ACaption.empty() ? ASliceField->Caption() : ACaption);
    }
    FFields->Insert(field, AIndexInList);
    if (ReportsBand() && band != -1) {
      // With the band at 1, a field inserted at 0, or at 1 before the measures, pushes the band to
      // 2. Inserted at 1 behind the measures, it leaves the band at 1 and follows it.
      const bool shifted = (band == AIndexInList && ABeforeMeasures) || band > AIndexInList;
      const auto p = static_cast<int16_t>(shifted ? band + 1 : band);
      // Compared with the stored position, not the clamped one, so a position left beyond the
      // fields is replaced by the real one here.
      if (p != mc->Position()) mc->StorePosition(p);
    }
  }
}

int32_t TpvxFieldsContainer::AppendField(TpvxSliceField* ASliceField, const std::string& AName,
                                         const std::string& ACaption) {
  // The field's index once in place: the count before the call for a new
  // one, the last index for one that moves to the end.
  const int32_t n = FFields->GetCount() - (FFields->FindSliceField(ASliceField) >= 0 ? 1 : 0);
  InsertField(ASliceField, static_cast<int16_t>(FFields->GetCount()), AName, ACaption, true);
  return n;
}

// The position is a gap in the present display. With A, band, B, C, dropping A at 3 gives index 2,
// which becomes 1 once A is taken out: band, B, A, C.
void TpvxFieldsContainer::InsertFieldInPosition(TpvxSliceField* ASliceField, int16_t AVisPosition,
                                                const std::string& AName, const std::string& ACaption) {
  bool before = true;
  const int32_t i = VisiblePositionInRegionToIndex(AVisPosition, before);
  const int32_t own = FFields->FindSliceField(ASliceField);
  // The field's own removal shifts a target behind it.
  const int32_t target = (own >= 0 && own < i) ? i - 1 : i;
  InsertField(ASliceField, static_cast<int16_t>(target), AName, ACaption, before);
}

// Maps a place among fields and band to a list index, and tells the side of the band. With the
// band at 1, position 0 gives 0 and 1 gives 1, both before it; position 2 gives 1 and 3 gives 2,
// both behind it. Where no band is reported, the two countings are the same.
int32_t TpvxFieldsContainer::VisiblePositionInRegionToIndex(int16_t AVisPosition, bool& ABeforeMeasures) const {
  ABeforeMeasures = true;
  if (!ReportsBand()) return AVisPosition;
  const int16_t p = BandPosition();
  if (p != -1 && p >= AVisPosition) return AVisPosition;
  ABeforeMeasures = false;
  return AVisPosition - 1;
}

void TpvxFieldsContainer::RemoveField(TpvxSliceField* ASliceField) {
  const int32_t i = FFields->FindSliceField(ASliceField);
  if (i >= 0) RemoveFieldByIndex(static_cast<int16_t>(i));
}

// An index at or beyond the count is ignored, while a negative one is reported as an error before
// the bracket opens.
void TpvxFieldsContainer::RemoveFieldByIndex(int16_t AIndexInList) {
  if (AIndexInList >= FFields->GetCount()) return;
  if (AIndexInList < 0) TpvxList::Error("List index (%d) out of bounds", AIndexInList);
  // A condition that goes with its field leaves the records it ranked out
  // or gathered as others: both axes are built again from every record.
  TpvxChangesInSlice changes = REGIONTOCHANGETYPEMAP[FRegion];
  // Looked at before the deletion, because the processor belongs to the field and is freed with
  // it.
  const TpvxTopNProcessor* topN = FFields->GetItem(AIndexInList)->TopNProcessor();
  if (topN && topN->Active()) changes += chs_TopNChanged;
  FSlice->InBracket(changes, [&] {
    FFields->Delete(AIndexInList);
    TpvxMeasuresContainer* mc = FSlice->MeasuresContainer();
    // With the band at 2, removing field 0 moves it to 1 and removing field 2 leaves it. A stored
    // -1 stays as it is.
    if (HoldsBand() && mc->Position() > AIndexInList) mc->StorePosition(static_cast<int16_t>(mc->Position() - 1));
  });
}

// Brings the band into this region if it stands elsewhere, then gives it the index. A band stored
// at -1 changes its region but gets no index, and the result is then 0.
int32_t TpvxFieldsContainer::InsertMeasuresField(int16_t AIndex) {
  TpvxMeasuresContainer* mc = FSlice->MeasuresContainer();
  FSlice->InBracket(TpvxChangesInSlice(), [&] {
    if (!HoldsBand()) {
      mc->SetContainer(this);
    } else if (mc->Position() != -1 && mc->Position() == AIndex) {
      // Leaves just the lambda; the bracket still closes and the method returns the unchanged
      // position.
      return;
    }
    if (mc->Position() != -1) mc->SetPosition(AIndex);
  });
  return mc->Position() == -1 ? 0 : mc->Position();
}

// The side of the band is of no use when the band itself moves, so it is dropped. With A, band, B,
// C, position 3 gives index 2: A, B, band, C.
void TpvxFieldsContainer::InsertMeasuresFieldInPosition(int16_t AVisPosition) {
  bool before = true;
  InsertMeasuresField(static_cast<int16_t>(VisiblePositionInRegionToIndex(AVisPosition, before)));
}

int32_t TpvxFieldsContainer::AddMeasuresField() { return InsertMeasuresField(FFields->GetCount()); }

// The band is not taken out of the slice: on an axis it is sent to index 0, and in other regions
// the call does nothing.
void TpvxFieldsContainer::DeleteMeasuresField() {
  if (FRegion == rf_CapXAx || FRegion == rf_CapYAx) InsertMeasuresField(0);
}

void TpvxFieldsContainer::SaveToXML(TpvxXMLItem* AItem) {
  TpvxSliceContainer::SaveToXML(AItem);
  TpvxXMLItem* fields = AItem->Add("fields");
  // Fields are written in list order, which is the order LoadFromXML adds them in.
  for (int16_t i = 0; i < FFields->GetCount(); ++i) FFields->GetItem(i)->SaveToXML(fields->Add());
}

void TpvxFieldsContainer::LoadFromXML(TpvxXMLItem* AItem) {
  // The present fields are freed before the item is searched, so an item without a "fields" child
  // leaves the region empty.
  FFields->Clear();
  TpvxXMLItem* fields = nullptr;
  for (int i = 0; i < AItem->Count() && !fields; ++i)
    if (AItem->GetItems(i)->Name() == "fields") fields = AItem->GetItems(i);
  if (!fields) return;
  for (int i = 0; i < fields->Count(); ++i) {
    // The owner is given at once, since the field needs the slice to look up its slice field while
    // loading. The unique_ptr frees it if it is skipped or loading throws; release comes after the
    // list has taken it.
    auto field = std::make_unique<TpvxAxisField>(FFields);
    field->LoadFromXML(fields->GetItems(i));
    // A field whose slice field is not found by name in this slice is dropped.
    if (!field->SliceField()) continue;
    FFields->Add(field.get());
    field.release();
  }
}

int32_t TpvxPageContainer::AddFilterField(TpvxSliceField* ASliceField, const std::string& AName,
                                          const std::string& ACaption) {
  return AppendField(ASliceField, AName, ACaption);
}

void TpvxPageContainer::InsertFilterField(TpvxSliceField* ASliceField, int32_t AIndex, const std::string& AName,
                                          const std::string& ACaption) {
  InsertField(ASliceField, static_cast<int16_t>(AIndex), AName, ACaption, true);
}

int16_t TpvxPageContainer::GetMeasuresLevel() const {
  if (!HoldsBand()) return -1;
  const int16_t p = FSlice->MeasuresContainer()->Position();
  // Reported as 0 rather than -1, because -1 would make ReportsBand deny a band that stands here.
  if (p == -1) return 0;
  return std::min(p, FFields->GetCount());
}

// ------------------------------------------------------ lists of fields

TpvxCommonFieldsOfRegion::TpvxCommonFieldsOfRegion(TpvxSliceContainer* AContainer) : FContainer(AContainer) {
  FFields.SetAutoFree(true);
}

TpvxCommonFieldsOfRegion::~TpvxCommonFieldsOfRegion() { FFields.Clear(); }

int16_t TpvxCommonFieldsOfRegion::Add(TpvxCommonFieldOfRegion* AField) {
  return static_cast<int16_t>(FFields.Add(AField));
}

void TpvxCommonFieldsOfRegion::Insert(TpvxCommonFieldOfRegion* AField, int16_t AIndex) {
  FFields.Insert(AIndex, AField);
}

void TpvxCommonFieldsOfRegion::Delete(int16_t AIndex) { FFields.Delete(AIndex); }

TpvxCommonFieldOfRegion* TpvxCommonFieldsOfRegion::Extract(int16_t AIndex) {
  TpvxCommonFieldOfRegion* f = static_cast<TpvxCommonFieldOfRegion*>(FFields.Get(AIndex));
  // Delete frees the object while AutoFree is on, so it is switched off for this one call. The
  // caller then owns the field, whose owner pointer still names this list until SetOwner is
  // called.
  FFields.SetAutoFree(false);
  FFields.Delete(AIndex);
  FFields.SetAutoFree(true);
  return f;
}

void TpvxCommonFieldsOfRegion::Clear() { FFields.Clear(); }

// The comparison is exact, and of several fields with one name the first is found.
int16_t TpvxCommonFieldsOfRegion::GetIndexByName(const std::string& AFieldName) const {
  for (int16_t i = 0; i < GetCount(); ++i)
    if (GetItem(i)->Name() == AFieldName) return i;
  return -1;
}

int32_t TpvxAxisFields::FindSliceField(const TpvxSliceField* ASliceField) const {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetItem(i)->SliceField() == ASliceField) return i;
  return -1;
}

// ------------------------------------------------------- fields of regions

TpvxCommonFieldOfRegion::TpvxCommonFieldOfRegion(TpvxCommonFieldsOfRegion* AOwner) : FOwner(AOwner) {}

TpvxCommonFieldOfRegion::TpvxCommonFieldOfRegion(TpvxCommonFieldsOfRegion* AOwner, const std::string& AName,
                                                 const std::string& ACaption)
    : FOwner(AOwner), FCaption(ACaption), FName(AName) {}

TpvxCommonFieldOfRegion::~TpvxCommonFieldOfRegion() { delete FFormat; }

TpvxSlice* TpvxCommonFieldOfRegion::Slice() const {
  return FOwner && FOwner->Container() ? FOwner->Container()->Slice() : nullptr;
}

// Asked anew each time, so a field follows at once when its container's region is exchanged or its
// owner changes.
TpvxRegionOfField TpvxCommonFieldOfRegion::Region() const {
  return FOwner && FOwner->Container() ? FOwner->Container()->Region() : rf_None;
}

// Setters store their value first and call this afterwards; the empty bracket just hands the flags
// to the slice.
void TpvxCommonFieldOfRegion::SliceBracket(const TpvxChangesInSlice& AChanges) const {
  if (TpvxSlice* s = Slice()) {
    s->StartChange();
    s->StopChange(AChanges);
  }
}

std::string TpvxCommonFieldOfRegion::GetCaption() const { return FCaption.empty() ? FName : FCaption; }

// A stored 0 stands for the slice's default width.
int16_t TpvxCommonFieldOfRegion::GetCaptionWidth() const {
  if (FCaptionWidth != 0) return FCaptionWidth;
  TpvxSlice* s = Slice();
  return static_cast<int16_t>(s ? s->DefaultColWidth() : 0);
}

void TpvxCommonFieldOfRegion::SetCaption(const std::string& Value) {
  // Compares the stored caption, not the shown one: a caption equal to the name is still stored
  // when none was set, and then no longer follows the name.
  if (Value == FCaption) return;
  FCaption = Value;
  Changed();
}

void TpvxCommonFieldOfRegion::SetCaptionWidth(int16_t Value) {
  TpvxSlice* s = Slice();
  // The default is stored as 0 so that the field keeps following it. With a default of 100,
  // setting 100 stores 0, and a later default of 120 shows as 120.
  const int16_t v = (s && Value == s->DefaultColWidth()) ? int16_t(0) : Value;
  if (v == FCaptionWidth) return;
  FCaptionWidth = v;
  SliceBracket({RegionCaptionWidthMap[Region()]});
}

void TpvxCommonFieldOfRegion::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  SliceBracket({RegionCaptionWidthMap[Region()]});
}

void TpvxCommonFieldOfRegion::Changed() { SliceBracket({RegionChangedMap[Region()]}); }

void TpvxCommonFieldOfRegion::GeneralChanged() { SliceBracket({RegionGeneralChangedMap[Region()]}); }

// Each call needs a matching EndUpdate, which closes the bracket without flags of its own.
void TpvxCommonFieldOfRegion::BeginUpdate() {
  if (TpvxSlice* s = Slice()) s->StartChange();
}

void TpvxCommonFieldOfRegion::EndUpdate() {
  if (TpvxSlice* s = Slice()) s->StopChange(TpvxChangesInSlice());
}

int32_t TpvxCommonFieldOfRegion::GetIndex() const { return FOwner ? FOwner->GetIndexOf(this) : -1; }

void TpvxCommonFieldOfRegion::SaveToXML(TpvxXMLItem* AItem) {
  AItem->SetName("field");
  AItem->SetProp("name", FName);
  // Caption and width are written as shown, fallbacks included. On loading, a width equal to the
  // slice's default turns into 0 again.
  AItem->SetProp("caption", GetCaption());
  AItem->SetProp("alignment", EnumToName(FAlignment));
  AItem->SetIntProp("captionwidth", GetCaptionWidth());
  // FFormat is tested first so that a field without a format of its own writes none, even where
  // GetDisplayFormat returns another object's, as an axis field does with its slice field's.
  if (FFormat)
    if (TpvxFormat* f = GetDisplayFormat()) f->ToXML(AItem->Add("display_format"));
}

void TpvxCommonFieldOfRegion::LoadFromXML(TpvxXMLItem* AItem) {
  if (AItem->Name() != "field") return;
  SetName(AItem->GetProp("name"));
  SetCaption(AItem->GetProp("caption"));
  // GetCaption returns the loaded caption here, as the name is empty; a field saved without a name
  // is thus known by its caption.
  if (FName.empty()) SetName(GetCaption());
  // An absent or unknown alignment keeps the one the field has.
  if (const auto a = pvxEnumProp<TAlignment>(AItem, "alignment")) SetAlignment(*a);
  SetCaptionWidth(static_cast<int16_t>(AItem->GetIntProp("captionwidth")));
  pvxReadDisplayFormats(AItem, [this](TpvxFormat* AFormat) { SetDisplayFormat(AFormat); });
}

// ------------------------------------------------------------ axis field

TpvxAxisField::TpvxAxisField(TpvxCommonFieldsOfRegion* AOwner)
    : TpvxCommonFieldOfRegion(AOwner), FTopNProcessor(std::make_unique<TpvxTopNProcessor>(this)) {}

TpvxAxisField::TpvxAxisField(TpvxCommonFieldsOfRegion* AOwner, TpvxSliceField* ASliceField, const std::string& AName,
                             const std::string& ACaption)
    : TpvxCommonFieldOfRegion(AOwner, AName, ACaption),
      FSliceField(ASliceField),
      FTopNProcessor(std::make_unique<TpvxTopNProcessor>(this)) {}

// Defined here because unique_ptr needs the complete TpvxTopNProcessor to delete it, and the
// header does not include its definition.
TpvxAxisField::~TpvxAxisField() = default;

TpvxFormat* TpvxAxisField::GetDisplayFormat() const { return FSliceField ? FSliceField->GetDisplayFormat() : nullptr; }

// The format belongs to the slice field, so setting it here sets it there; without a slice field
// the value is ignored.
void TpvxAxisField::SetDisplayFormat(TpvxFormat* Value) {
  if (FSliceField) FSliceField->SetDisplayFormat(Value);
}

// The value is stored in any region, but the page has no flag for these settings and reports
// chs_None.
template <class T>
void TpvxAxisField::SetWithFlags(T& AField, const T& Value, TpvxChangeInSlice AX, TpvxChangeInSlice AY) {
  if (AField == Value) return;
  AField = Value;
  const TpvxRegionOfField r = Region();
  SliceBracket({r == rf_CapXAx ? AX : r == rf_CapYAx ? AY : chs_None});
}

void TpvxAxisField::SetSortDirection(TpvxSortDirection Value) {
  SetWithFlags(FSortDirection, Value, chs_XSortDirection, chs_YSortDirection);
}

void TpvxAxisField::SetTotalPosition(TpvxTotalPosition Value) {
  SetWithFlags(FTotalPosition, Value, chs_XTotalPosition, chs_YTotalPosition);
}

void TpvxAxisField::SetUseTotalPositionFromMeasure(bool Value) {
  SetWithFlags(FUseTotalPositionFromMeasure, Value, chs_XTotalPosition, chs_YTotalPosition);
}

void TpvxAxisField::SetAdditionalTotalFunctions(const TpvxSetAgrFunc& Value) {
  if (Value == FAdditionalTotalFunctions) return;
  FAdditionalTotalFunctions = Value;
  // Restricted to the range pvxAgrFuncAt walks, so that each index below this count finds a
  // member.
  FCountAdditionalTotalFunctions = static_cast<int16_t>((Value * AllAgrFuncs).Count());
  const TpvxRegionOfField r = Region();
  SliceBracket({chs_CapMeasures, r == rf_CapXAx ? chs_CapXAxis : r == rf_CapYAx ? chs_CapYAxis : chs_None});
}

bool TpvxAxisField::GetCanGroup() const { return FSliceField && FSliceField->GetCanGroup(); }
bool TpvxAxisField::GetHasGroups() const { return FSliceField && FSliceField->GetHasGroups(); }
int32_t TpvxAxisField::GetGroupCount() const { return FSliceField ? FSliceField->GetGroupCount() : 0; }
std::string TpvxAxisField::GetGroupCaption(int32_t AGroupIndex) const {
  return FSliceField ? FSliceField->GetGroupCaption(AGroupIndex) : std::string();
}

TpvxAgrFunc TpvxAxisField::GetAdditionalTotalFunction(int16_t AAdditionalTotalIndex) const {
  return pvxAgrFuncAt(FAdditionalTotalFunctions, AAdditionalTotalIndex);
}

void TpvxAxisField::SaveToXML(TpvxXMLItem* AItem) {
  TpvxCommonFieldOfRegion::SaveToXML(AItem);
  AItem->SetProp("field_name", FSliceField ? FSliceField->FieldName() : std::string());
  AItem->SetProp("SortDirection", EnumToName(FSortDirection));
  AItem->SetProp("TotalPosition", EnumToName(FTotalPosition));
  AItem->SetBoolProp("UseTotalPositionFromMeasure", FUseTotalPositionFromMeasure);
  // Written even when no function is set: on loading, an empty item clears the set, while an
  // absent one keeps it.
  TpvxXMLItem* totals = AItem->Add("AdditionalTotals");
  for (int f = af_None; f <= af_FormulaDetail; ++f)
    if (FAdditionalTotalFunctions.Contains(static_cast<TpvxAgrFunc>(f)))
      totals->Add("Total")->SetProp("AgrFunc", EnumToName(static_cast<TpvxAgrFunc>(f)));
}

void TpvxAxisField::LoadFromXML(TpvxXMLItem* AItem) {
  TpvxSlice* s = Slice();
  // Must come before the inherited loading, which passes display formats to SetDisplayFormat, and
  // that needs the slice field.
  FSliceField = s ? s->SliceFields()->GetItemByName(AItem->GetProp("field_name")) : nullptr;
  TpvxCommonFieldOfRegion::LoadFromXML(AItem);
  // Unknown names keep the setting the field has.
  FSortDirection = pvxEnumPropOr(AItem, "SortDirection", FSortDirection);
  FTotalPosition = pvxEnumPropOr(AItem, "TotalPosition", FTotalPosition);
  FUseTotalPositionFromMeasure = AItem->GetBoolProp("UseTotalPositionFromMeasure");
  for (int i = 0; i < AItem->Count(); ++i) {
    TpvxXMLItem* totals = AItem->GetItems(i);
    if (totals->Name() != "AdditionalTotals") continue;
    TpvxSetAgrFunc set;
    for (int j = 0; j < totals->Count(); ++j) {
      // Functions with unknown names are left out, and the others are still taken.
      if (const std::optional<TpvxAgrFunc> f = pvxEnumProp<TpvxAgrFunc>(totals->GetItems(j), "AgrFunc")) set += *f;
    }
    SetAdditionalTotalFunctions(set);
    break;
  }
}

// Shares the owner list and slice field of its parent, so it reports the same region, but it is
// not added to the list here. The parent is held by plain pointer and must outlive it.
TpvxAxisGroupMemberField::TpvxAxisGroupMemberField(TpvxAxisField* AAxisField, const std::string& AName,
                                                   const std::string& ACaption)
    : TpvxAxisField(AAxisField->Owner(), AAxisField->SliceField(), AName, ACaption), FParentAxisField(AAxisField) {
  FGroupMemberField = true;
}
