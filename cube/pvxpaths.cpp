/*
 * Holds one path value per master entry for a single date or time part, the sorted distinct
 * members, and the groups made over them. A bulk pass runs from StartBulkPass, which opens a
 * presence bitmap, through AddPathValue, which marks values in it, to CreatePathUVsArray, which
 * turns it into the member array; after that InsertPathValue places single values in order.
 * Whether the bitmap is allocated decides which filling method does the work, so each forwards to
 * the other. Lookups, the stream section and the group manager rely on the members rising, with
 * the null marker first.
 */
#include "cube/pvxpaths.h"

#include <algorithm>
#include <cstring>

#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxcubefile.h"
#include "cube/pvxdatedecode.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxerrors.h"
#include "foundation/pvxformats.h"
#include "foundation/pvxstreams.h"
#include "foundation/pvxxml.h"

// ------------------------------------------------------------ the kinds

int32_t pvDatePathWidth(TpvxDateType ADateType) { return ADateType == odt_Year || ADateType == odt_DayOfYear ? 2 : 1; }

// One bit stands for each value from 0 up, so eight times the byte count is also the limit that
// InRange applies. For odt_Day, 4 bytes cover 0 to 31; for odt_DayOfYear, 46 bytes give 368 bits,
// enough for day 366.
int32_t pvDatePathBitmapBytes(TpvxDateType ADateType) {
  switch (ADateType) {
    case odt_Year: return 1250;  // 0 .. 9999
    case odt_Month: return 2;
    case odt_Day: return 4;
    case odt_DayOfWeek: return 1;
    case odt_Quarter: return 1;
    case odt_WeekNumber: return 26;
    case odt_DayOfYear: return 46;
    default: return 1;
  }
}

// Milliseconds reach 999 and need two bytes. Hours, minutes and seconds fit in one even though it
// is signed, which leaves -1 free to mean null.
int32_t pvTimePathWidth(TpvxTimeType ATimeType) { return ATimeType == ott_Millisecond ? 2 : 1; }

int32_t pvTimePathBitmapBytes(TpvxTimeType ATimeType) {
  switch (ATimeType) {
    case ott_Hour: return 4;
    case ott_Minute: return 8;
    case ott_Second: return 8;
    case ott_Millisecond: return 125;
    default: return 1;
  }
}

// ------------------------------------------------------- common processor

TpvxCommonStdPathDTP::TpvxCommonStdPathDTP(TObject* AOwner, TpvxBaseUniqueValues* AMaster, int32_t AWidth, bool ASigned,
                                           int32_t ANullMarker, int32_t ABitmapBytes)
    : TpvxCommonDataTypeProcessor(AOwner), FMaster(AMaster), FSize(AWidth), FSigned(ASigned), FNullMarker(ANullMarker) {
  // FHashBucketSize outlives the bitmap: InRange needs it for its limit and StartBulkPass for a
  // new allocation. As the bitmap is allocated here, a new processor is already in a bulk pass.
  FHashBucketSize = static_cast<uint16_t>(ABitmapBytes);
  FHashTable.Assign(static_cast<size_t>(ABitmapBytes), 0);
}

TpvxCommonStdPathDTP::~TpvxCommonStdPathDTP() { std::free(FUValues); }

TpvxFormat* TpvxCommonStdPathDTP::GetDefaultDisplayFormat() {
  return pvxDefaultFormatsOf(FMaster)->DefaultFormatByType(pvdt_Word);
}

// Sign extension matters for time parts: the null marker -1 is stored as 0xFF or 0xFFFF and must
// come back as -1, not as 255 or 65535. Date parts are read unsigned, so a one-byte 200 stays 200.
// The index is not checked here.
int32_t TpvxCommonStdPathDTP::Get(const uint8_t* ABase, int32_t AIndex) const {
  const uint8_t* p = ABase + static_cast<size_t>(AIndex) * FSize;
  if (FSize == 1) return FSigned ? static_cast<int32_t>(static_cast<int8_t>(p[0])) : p[0];
  uint16_t w;
  std::memcpy(&w, p, 2);
  return FSigned ? static_cast<int32_t>(static_cast<int16_t>(w)) : w;
}

void TpvxCommonStdPathDTP::Put(uint8_t* ABase, int32_t AIndex, int32_t AValue) const {
  uint8_t* p = ABase + static_cast<size_t>(AIndex) * FSize;
  if (FSize == 1) {
    p[0] = static_cast<uint8_t>(AValue);
  } else {
    const uint16_t w = static_cast<uint16_t>(AValue);
    std::memcpy(p, &w, 2);
  }
}

int32_t TpvxCommonStdPathDTP::MasterCount() const { return FMaster ? FMaster->Count() : 0; }

int32_t TpvxCommonStdPathDTP::MasterCapacity() const {
  return FMaster ? std::max(FMaster->Capacity(), FMaster->Count()) : 0;
}

// The null marker is tested on its own because for times it is -1, below the bitmap. Hours have 4
// bitmap bytes, so -1 and 0 to 31 are accepted and 32 is not.
bool TpvxCommonStdPathDTP::InRange(int32_t AValue) const {
  return AValue == FNullMarker || (AValue >= 0 && AValue < static_cast<int32_t>(FHashBucketSize) * 8);
}

// Binary search that sets AIndex even on a miss, to the place where the value would keep the
// order. With members -1, 5, 9 a search for 7 starts at lo 1, ends at lo 2 and returns false, so
// InsertPathValue puts 7 between 5 and 9. The null marker is settled before the search, as it can
// only stand at position 0.
bool TpvxCommonStdPathDTP::FindIndexAtValue(int32_t AValue, int32_t& AIndex) const {
  AIndex = 0;
  if (FCount == 0) return false;
  const bool nullFirst = Get(FUValues, 0) == FNullMarker;
  if (AValue == FNullMarker) return nullFirst;
  int32_t lo = nullFirst ? 1 : 0;
  int32_t hi = FCount - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t v = Get(FUValues, mid);
    if (v < AValue)
      lo = mid + 1;
    else if (v > AValue)
      hi = mid - 1;
    else {
      AIndex = mid;
      return true;
    }
  }
  AIndex = lo;
  return false;
}

Variant TpvxCommonStdPathDTP::AsVariant(int32_t AValue) const {
  if (AValue == FNullMarker) return Unassigned();
  return Variant(static_cast<int>(AValue));
}

int32_t TpvxCommonStdPathDTP::GetUVIndex(const Variant& AUVVarValue) const {
  int32_t v = FNullMarker;
  if (!AUVVarValue.IsEmpty()) {
    try {
      const int64_t i = AUVVarValue.AsInt64();
      // The limits take in both the signed and the unsigned 16-bit range. Checking the 64-bit
      // number before the cast keeps a large one from being cut down to some member's value.
      if (i < -32768 || i > 65535) return -1;
      v = static_cast<int32_t>(i);
    } catch (const Exception&) {
      return -1;
    }
  }
  int32_t at;
  return FindIndexAtValue(v, at) ? at : -1;
}

// --------------------------------------------------- the per-entry array

void TpvxCommonStdPathDTP::CreatePathValuesArray() {
  FPathValues.assign(static_cast<size_t>(MasterCapacity()) * FSize, 0);
}

// The fresh bitmap is what makes AddPathValue mark bits again instead of inserting. FCount has to
// restart with it, because AddPathValue counts a value when its bit is first set.
void TpvxCommonStdPathDTP::StartBulkPass() {
  std::free(FUValues);
  FUValues = nullptr;
  FCount = 0;
  FHasNull = false;
  FMinNotNull = -1;
  FHashTable.Assign(static_cast<size_t>(FHashBucketSize), 0);
}

void TpvxCommonStdPathDTP::SetCapacity(bool ASetAllToNil) {
  FPathValues.resize(static_cast<size_t>(MasterCapacity()) * FSize, 0);
  if (ASetAllToNil)
    std::fill(FPathValues.begin(), FPathValues.begin() + static_cast<ptrdiff_t>(MasterCount()) * FSize, 0);
}

void TpvxCommonStdPathDTP::Recapacity() {
  FPathValues.resize(static_cast<size_t>(MasterCount()) * FSize);
  FPathValues.shrink_to_fit();
}

// With 5 entries after the master grew and AUVIndex 2, the old values at 2 and 3 move to 3 and 4.
// Slot 2 then holds the null marker until the real value is stored. Without the shift the later
// entries would show their neighbours' parts.
void TpvxCommonStdPathDTP::InsertValue(int32_t AUVIndex) {
  const int32_t n = MasterCount();
  if (FPathValues.size() < static_cast<size_t>(n) * FSize)
    FPathValues.resize(static_cast<size_t>(MasterCapacity()) * FSize, 0);
  if (AUVIndex < 0 || AUVIndex >= n) return;
  uint8_t* b = FPathValues.data();
  std::memmove(b + static_cast<size_t>(AUVIndex + 1) * FSize, b + static_cast<size_t>(AUVIndex) * FSize,
               static_cast<size_t>(n - 1 - AUVIndex) * FSize);
  Put(b, AUVIndex, FNullMarker);
}

// Must run while the master still counts the entry: with 5 entries and AUVIndex 1, the three
// values at 2 to 4 move down by one. The last slot keeps its old bytes, which lie past the end
// once the count drops.
void TpvxCommonStdPathDTP::DeleteValue(int32_t AUVIndex) {
  const int32_t n = MasterCount();
  if (AUVIndex < 0 || AUVIndex >= n || FPathValues.size() < static_cast<size_t>(n) * FSize) return;
  uint8_t* b = FPathValues.data();
  std::memmove(b + static_cast<size_t>(AUVIndex) * FSize, b + static_cast<size_t>(AUVIndex + 1) * FSize,
               static_cast<size_t>(n - 1 - AUVIndex) * FSize);
}

// ------------------------------------------------------------- filling

void TpvxCommonStdPathDTP::AddPathValue(int32_t AValue, int32_t AUVIndex) {
  // A part the bitmap cannot hold is recorded as null: the year bitmap ends at 9999, so a year of
  // 10000 becomes 0.
  if (!InRange(AValue)) AValue = FNullMarker;
  if (FHashTable.Empty()) {
    InsertPathValue(AValue, AUVIndex);
    return;
  }
  // For times the marker is -1 and has no bit, so FHasNull alone remembers it. For dates the
  // marker 0 owns bit 0 and passes through the bitmap below, which sets FHasNull there.
  if (AValue == FNullMarker && !IsDate()) {
    if (!FHasNull) {
      ++FCount;
      FHasNull = true;
    }
  } else {
    // In range here: a null marker below zero took the branch above.
    const size_t bit = static_cast<size_t>(AValue);
    if (!FHashTable.Test(bit)) {
      ++FCount;
      FHashTable.Set(bit);
      if (AValue == FNullMarker)
        FHasNull = true;
      else if (FMinNotNull < 0 || AValue < FMinNotNull)
        FMinNotNull = AValue;
    }
  }
  if (FPathValues.size() < static_cast<size_t>(AUVIndex + 1) * FSize)
    FPathValues.resize(static_cast<size_t>(std::max(AUVIndex + 1, MasterCapacity())) * FSize, 0);
  Put(FPathValues.data(), AUVIndex, AValue);
}

void TpvxCommonStdPathDTP::CreatePathUVsArray() {
  if (FHashTable.Empty()) return;
  std::free(FUValues);
  // At least one element is requested, because malloc of zero bytes may return null, which would
  // be taken for a lack of memory.
  FUValues = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(std::max(FCount, 1)) * FSize));
  if (!FUValues) throw EOutOfMemory("Out of memory");
  int32_t placed = 0;
  if (FHasNull) Put(FUValues, placed++, FNullMarker);
  if (FMinNotNull >= 0) {
    const int32_t bits = static_cast<int32_t>(FHashTable.BitCount());
    // The scan starts at the byte that holds the smallest value, so 2021 begins at 2016, and ends
    // once FCount members are placed. For months 3, 0, 12, 3 FCount is 3, the null marker 0 is
    // already in place, and the scan adds 3 and 12.
    for (int32_t v = (FMinNotNull / 8) * 8; v < bits && placed < FCount; ++v)
      if (v != FNullMarker && FHashTable.Test(static_cast<size_t>(v))) Put(FUValues, placed++, v);
  }
  FCount = placed;
  // Releasing the bitmap ends the bulk pass; later calls to AddPathValue insert in order instead.
  FHashTable.Release();
}

void TpvxCommonStdPathDTP::InsertPathValue(int32_t AValue, int32_t AUVIndex) {
  if (!FHashTable.Empty()) {
    AddPathValue(AValue, AUVIndex);
    return;
  }
  if (!InRange(AValue)) AValue = FNullMarker;
  if (FPathValues.size() < static_cast<size_t>(AUVIndex + 1) * FSize)
    FPathValues.resize(static_cast<size_t>(std::max(AUVIndex + 1, MasterCapacity())) * FSize, 0);
  Put(FPathValues.data(), AUVIndex, AValue);
  int32_t at;
  if (FindIndexAtValue(AValue, at)) return;
  // The result goes to p first: when realloc fails, the old block is still valid and FUValues
  // still owns it.
  auto* p = static_cast<uint8_t*>(std::realloc(FUValues, static_cast<size_t>(FCount + 1) * FSize));
  if (!p) throw EOutOfMemory("Out of memory");
  FUValues = p;
  std::memmove(FUValues + static_cast<size_t>(at + 1) * FSize, FUValues + static_cast<size_t>(at) * FSize,
               static_cast<size_t>(FCount - at) * FSize);
  Put(FUValues, at, AValue);
  ++FCount;
  if (AValue == FNullMarker) FHasNull = true;
  // The group manager hears of the new member only after the array and FCount are updated, because
  // its overrides read both through the processor. Members from the old position at onward have
  // moved up by one.
  if (FPathUniqueValues && FPathUniqueValues->WithGroup()) FPathUniqueValues->GetGroupManager()->Insert(at);
}

// --------------------------------------------------------- the section

void TpvxCommonStdPathDTP::SaveToStream(TStream* AStream) {
  // A path without members is written as its count alone, with no entry values and no groups flag;
  // LoadFromStream stops at the same point.
  WriteInteger(AStream, FCount);
  if (FCount < 1) return;
  AStream->WriteBuffer(FUValues, static_cast<int64_t>(FCount) * FSize);
  // The number of entry values is not stored. The reader takes it from its own master, so the
  // master dictionary has to be loaded before this section.
  const int32_t n = MasterCount();
  if (n > 0) {
    if (FPathValues.size() < static_cast<size_t>(n) * FSize) FPathValues.resize(static_cast<size_t>(n) * FSize, 0);
    AStream->WriteBuffer(FPathValues.data(), static_cast<int64_t>(n) * FSize);
  }
  const bool groups =
      FPathUniqueValues && FPathUniqueValues->WithGroup() && FPathUniqueValues->GetGroupManager()->GroupCount() > 0;
  WriteByte(AStream, groups ? 1 : 0);
  if (groups) FPathUniqueValues->GetGroupManager()->SaveToStream(AStream);
}

std::vector<int32_t> TpvxCommonStdPathDTP::ReadMembers(TStream* AStream, int32_t ACount) const {
  std::vector<uint8_t> raw(static_cast<size_t>(ACount) * FSize);
  AStream->ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
  std::vector<int32_t> out(static_cast<size_t>(ACount));
  for (int32_t i = 0; i < ACount; ++i) {
    const int32_t v = Get(raw.data(), i);
    if (!InRange(v)) pvxCubeFileError("path member out of range");
    // Members must rise strictly, and the null marker may stand only at index 0. For dates 0, 3,
    // 12 passes, while 3, 3 and 3, 0 are refused. The binary search depends on this order.
    if (v == FNullMarker ? i != 0 : (i > 0 && out[i - 1] != FNullMarker && out[i - 1] >= v))
      pvxCubeFileError("path members out of order");
    out[static_cast<size_t>(i)] = v;
  }
  return out;
}

TpvxCommonGroupManager* TpvxCommonStdPathDTP::ReadGroupsFlag(TStream* AStream) {
  if (pvxBytesLeft(AStream) < 1) pvxCubeFileError("path groups flag");
  const uint8_t flag = ReadByte(AStream);
  if (flag > 1) pvxCubeFileError("path groups flag");
  if (flag == 0) return nullptr;
  if (!FPathUniqueValues) pvxCubeFileError("path groups without a path dictionary");
  // Groups are switched on before the manager is fetched, since GetGroupManager raises an error
  // while they are off.
  FPathUniqueValues->SetWithGroup(true);
  return FPathUniqueValues->GetGroupManager();
}

void TpvxCommonStdPathDTP::LoadFromStream(TStream* AStream) {
  const int32_t count = pvxReadCount(AStream, FSize, "path members");
  // With the bitmap gone, values that arrive after loading are inserted in order instead of being
  // marked for a bulk pass.
  FHashTable.Release();
  std::free(FUValues);
  FUValues = nullptr;
  FCount = 0;
  FHasNull = false;
  if (count < 1) return;
  const std::vector<int32_t> members = ReadMembers(AStream, count);
  FUValues = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(count) * FSize));
  if (!FUValues) throw EOutOfMemory("Out of memory");
  for (int32_t i = 0; i < count; ++i) Put(FUValues, i, members[static_cast<size_t>(i)]);
  FCount = count;
  FHasNull = members[0] == FNullMarker;
  const int32_t n = MasterCount();
  if (n > 0) {
    pvxCheckCount(AStream, n, FSize, "path entry values");
    FPathValues.resize(static_cast<size_t>(MasterCapacity()) * FSize, 0);
    AStream->ReadBuffer(FPathValues.data(), static_cast<int64_t>(n) * FSize);
    // Every entry must name a member: path positions are derived from it.
    int32_t at;
    for (int32_t j = 0; j < n; ++j)
      if (!FindIndexAtValue(GetValueAtBaseUVIndex(j), at)) pvxCubeFileError("path entry value is no member");
  }
  if (TpvxCommonGroupManager* groups = ReadGroupsFlag(AStream)) groups->LoadFromStream(AStream);
}

void TpvxCommonStdPathDTP::AppendFromStream(TStream* AStream) {
  const int32_t count = pvxReadCount(AStream, FSize, "path members");
  FAppendedMembers.clear();
  if (count < 1) return;
  // These members are kept apart from FUValues, because the appended groups refer to positions in
  // this list; AppendedIndexToIndex translates them.
  FAppendedMembers = ReadMembers(AStream, count);
  // The appended entries' path values are computed from the master's new
  // entries; the stored ones are passed over.
  const int32_t n = FMaster ? FMaster->TempCount() : 0;
  if (n > 0) {
    pvxCheckCount(AStream, n, FSize, "path entry values");
    AStream->Seek(static_cast<int64_t>(n) * FSize, soCurrent);
  }
  if (TpvxCommonGroupManager* groups = ReadGroupsFlag(AStream)) groups->AppendFromStream(AStream);
}

// --------------------------------------------------------- date, time

namespace {

TpvxDateTimeConsts ConstsOf(TpvxBaseUniqueValues* AMaster) {
  if (AMaster && AMaster->Field())
    if (auto* cube = dynamic_cast<TpvxCube*>(AMaster->Field()->Cube())) return cube->DateTimeConsts();
  return TpvxDateTimeConsts{true, true};
}

// A nil owner fails the cast too and gets the processor's own caption.
std::string NullCaptionOf(TObject* AOwner, TpvxCommonDataTypeProcessor* AProcessor) {
  if (auto* f = dynamic_cast<TpvxCommonField*>(AOwner)) return f->NullStr();
  return AProcessor->GetNullCaption();
}

}  // namespace

// Date parts are unsigned with 0 as the null marker. Width and bitmap size are taken from
// ADateType because FDateType is not yet set while the base is being built.
TpvxCommonDatePathDTP::TpvxCommonDatePathDTP(TObject* AOwner, TpvxBaseUniqueValues* AMaster, TpvxDateType ADateType)
    : TpvxCommonStdPathDTP(AOwner, AMaster, pvDatePathWidth(ADateType), false, 0, pvDatePathBitmapBytes(ADateType)),
      FDateType(ADateType) {}

std::string TpvxCommonDatePathDTP::GetCaption(int32_t AValue) {
  if (AValue == 0) return NullCaptionOf(FOwner, this);
  return GetDisplayFormat()->FormatDatePath(static_cast<uint16_t>(AValue), FDateType, ConstsOf(FMaster));
}

// An hour, minute, second or millisecond can be 0, so null needs a value outside them: -1, which
// is why these are stored signed.
TpvxCommonTimePathDTP::TpvxCommonTimePathDTP(TObject* AOwner, TpvxBaseUniqueValues* AMaster, TpvxTimeType ATimeType)
    : TpvxCommonStdPathDTP(AOwner, AMaster, pvTimePathWidth(ATimeType), true, -1, pvTimePathBitmapBytes(ATimeType)),
      FTimeType(ATimeType) {}

std::string TpvxCommonTimePathDTP::GetCaption(int32_t AValue) {
  if (AValue == -1) return NullCaptionOf(FOwner, this);
  return GetDisplayFormat()->FormatTimePath(static_cast<uint16_t>(AValue), FTimeType);
}

// ------------------------------------------------------ path groups

TpvxPathGroupManager::TpvxPathGroupManager(TpvxCommonStdPathDTP* AProcessor)
    : TpvxCommonGroupManager(AProcessor->Master()), FProcessor(AProcessor) {
  Initialize();
}

// The entry is the path value itself packed into the pointer type, so it must not be dereferenced.
// A value stays the same when new members shift the indexes, and -1 survives the round trip
// through intptr_t.
TpvxGroupEntry TpvxPathGroupManager::EntryAt(int32_t AIndex) const {
  return reinterpret_cast<TpvxGroupEntry>(static_cast<intptr_t>(FProcessor->GetValueAtIndex(AIndex)));
}

// For a value that is no member this gives its insert position, not -1, so the entry has to be an
// existing member.
int32_t TpvxPathGroupManager::GetIndexFromUV(TpvxGroupEntry AUV) const {
  return FProcessor->GetIndexAtValue(static_cast<int32_t>(reinterpret_cast<intptr_t>(AUV)));
}

void TpvxPathGroupManager::SaveMemberToXml(TpvxXMLItem* AMember, TpvxGroupEntry AUV) const {
  AMember->SetIntProp("value", static_cast<int32_t>(reinterpret_cast<intptr_t>(AUV)));
}

int32_t TpvxPathGroupManager::IndexOfMemberXml(TpvxXMLItem* AMember, TpvxVarType) const {
  int32_t v = FProcessor->NullMarker();
  // The null member can be named in two ways: by a nullvalue property, or by a value equal to the
  // marker, which is how SaveMemberToXml writes it.
  if (!AMember->PropExists("nullvalue")) {
    if (!AMember->PropExists("value")) return -1;
    const std::string s = AMember->GetProp("value");
    char* end = nullptr;
    const long i = std::strtol(s.c_str(), &end, 10);
    // An empty text would otherwise read as 0 and 12x as 12. Numbers too large for long are
    // clamped by strtol and then fail the range check.
    if (s.empty() || *end != '\0' || i < -32768 || i > 65535) return -1;
    v = static_cast<int32_t>(i);
  }
  int32_t at;
  return FProcessor->FindIndexAtValue(v, at) ? at : -1;
}

// Translates by value: if the appended section had 5 at position 0 and the members are now 3, 5,
// the result is 1. The appended values must have been inserted by then, otherwise the answer is
// -1.
int32_t TpvxPathGroupManager::AppendedIndexToIndex(int32_t AIndex) const {
  const std::vector<int32_t>& m = FProcessor->AppendedMembers();
  if (AIndex < 0 || AIndex >= static_cast<int32_t>(m.size())) return -1;
  int32_t at;
  return FProcessor->FindIndexAtValue(m[static_cast<size_t>(AIndex)], at) ? at : -1;
}

void TpvxPathGroupManager::StartChange() {
  TpvxBaseUniqueValues* d = FProcessor->Master();
  if (d && d->Field() && d->Field()->Cube()) d->Field()->Cube()->CubeStartChange();
}

void TpvxPathGroupManager::StopChange(const TpvxChangesInCube& AChanges, int32_t AIndex) {
  TpvxBaseUniqueValues* d = FProcessor->Master();
  // An AIndex of -2 is replaced by the master field's own index; other numbers are passed on
  // unchanged.
  if (d && d->Field() && d->Field()->Cube())
    d->Field()->Cube()->CubeStopChange(AChanges, AIndex == -2 ? d->Field()->Index() : AIndex);
}

// ---------------------------------------------------- path dictionary

TpvxStandardPathUniqueValues::TpvxStandardPathUniqueValues(TObject* AFCField, TpvxCommonStdPathDTP* AProcessor)
    : FFCField(AFCField), FDataTypeProcessor(AProcessor) {
  FDataTypeProcessor->SetPathUniqueValues(this);
}

TpvxStandardPathUniqueValues::~TpvxStandardPathUniqueValues() {
  // The group manager points to the processor, so it goes first.
  delete FGroupManager;
  delete FDataTypeProcessor;
}

// FGroupManager is set exactly while FWithGroup is true, which the other methods rely on.
// Switching off discards the groups; asking for the current state changes nothing.
void TpvxStandardPathUniqueValues::SetWithGroup(bool Value) {
  if (Value == FWithGroup) return;
  if (Value) {
    FGroupManager = new TpvxPathGroupManager(FDataTypeProcessor);
  } else {
    delete FGroupManager;
    FGroupManager = nullptr;
  }
  FWithGroup = Value;
}

TpvxCommonGroupManager* TpvxStandardPathUniqueValues::GetGroupManager() const {
  if (!FWithGroup) RaisePvError(expvGroupNotSupported);
  return FGroupManager;
}

int32_t TpvxStandardPathUniqueValues::GetGroupIndexOfUV(int32_t AUVIndex) const {
  return FWithGroup ? FGroupManager->GetGroupIndexOfUV(AUVIndex) : -1;
}

bool TpvxStandardPathUniqueValues::GetUVInGroup(int32_t AUVIndex) const {
  return FWithGroup && FGroupManager->GetUVInGroup(AUVIndex);
}

void TpvxStandardPathUniqueValues::SaveGroupsToXML(TpvxXMLItem* AItem, const char* AKindAttribute,
                                                   const std::string& AKindName) {
  if (FDataTypeProcessor->CountUV() == 0 || !FWithGroup || FGroupManager->GroupCount() == 0) return;
  TpvxXMLItem* item = AItem->Add();
  item->SetName("field");
  if (auto* f = dynamic_cast<TpvxCommonField*>(FFCField)) item->SetProp("name", f->CubeFieldName());
  item->SetProp(AKindAttribute, AKindName);
  FGroupManager->SaveGroupsToXml(item);
}

void TpvxStandardPathUniqueValues::LoadGroupsFromXML(TpvxXMLItem* AItem) {
  SetWithGroup(true);
  FGroupManager->LoadGroupsFromXml(AItem);
}

void TpvxStandardPathUniqueValues::ClearGroups() {
  // The manager stays: groups loaded or made next need its value table.
  if (FWithGroup) FGroupManager->Reset();
}

// The new processor is handed to the base, whose destructor deletes it.
TpvxDatePathUniqueValues::TpvxDatePathUniqueValues(TObject* AFCField, TpvxBaseUniqueValues* AMaster,
                                                   TpvxDateType ADateType)
    : TpvxStandardPathUniqueValues(AFCField, new TpvxCommonDatePathDTP(AFCField, AMaster, ADateType)),
      FDateType(ADateType) {}

TpvxTimePathUniqueValues::TpvxTimePathUniqueValues(TObject* AFCField, TpvxBaseUniqueValues* AMaster,
                                                   TpvxTimeType ATimeType)
    : TpvxStandardPathUniqueValues(AFCField, new TpvxCommonTimePathDTP(AFCField, AMaster, ATimeType)),
      FTimeType(ATimeType) {}

// ------------------------------------------------- decoding master entries

void pvxAddDatePathValues(TpvxBaseUniqueValues* AMaster, int32_t AUVIndex, TpvxCommonDatePathDTP* const APaths[8],
                          bool AInsert, const TpvxDateTimeConsts& AConsts) {
  bool any = false;
  for (int k = odt_Year; k <= odt_DayOfYear; ++k) any = any || APaths[k];
  if (!any) return;
  TpvxDatePaths parts;
  const bool isNull = AMaster->GetIsNull(AUVIndex);
  if (!isNull) {
    const TDateTime d = AMaster->GetValueAsVariantByIndex(AUVIndex).AsDateTime();
    // One decode serves all the date paths of this entry.
    pvDeCodeDate(d, APaths[odt_WeekNumber] != nullptr, parts, AConsts);
  }
  for (int k = odt_Year; k <= odt_DayOfYear; ++k) {
    TpvxCommonDatePathDTP* p = APaths[k];
    if (!p) continue;
    // For a null entry nothing was decoded, so the marker is chosen without reading parts.
    const int32_t v = isNull ? 0 : pvDatePathValue(parts, static_cast<TpvxDateType>(k));
    if (AInsert)
      p->InsertPathValue(v, AUVIndex);
    else
      p->AddPathValue(v, AUVIndex);
  }
}

void pvxAddTimePathValues(TpvxBaseUniqueValues* AMaster, int32_t AUVIndex, TpvxCommonTimePathDTP* const APaths[5],
                          bool AInsert) {
  bool any = false;
  for (int k = ott_Hour; k <= ott_Millisecond; ++k) any = any || APaths[k];
  if (!any) return;
  TpvxTimePaths parts;
  const bool isNull = AMaster->GetIsNull(AUVIndex);
  // A null entry is not converted to a time; the loop below gives it -1 in each path.
  if (!isNull) pvDeCodeTime(AMaster->GetValueAsVariantByIndex(AUVIndex).AsDateTime(), parts);
  for (int k = ott_Hour; k <= ott_Millisecond; ++k) {
    TpvxCommonTimePathDTP* p = APaths[k];
    if (!p) continue;
    const int32_t v = isNull ? -1 : pvTimePathValue(parts, static_cast<TpvxTimeType>(k));
    if (AInsert)
      p->InsertPathValue(v, AUVIndex);
    else
      p->AddPathValue(v, AUVIndex);
  }
}
