/*
 * Turns a cube into one payload and rebuilds it from one. Saving writes the header, caption and
 * description, field definitions, dictionaries, records, groups and slice layouts; loading reads
 * the sections back in that order, and since there is no table of sections, a step that leaves the
 * stream at the wrong byte breaks those after it. The signature decides whether the current or the
 * old layout is read. TpvxCubeStreamContent carries the cube, its record holder and the optional
 * slices and callbacks through the steps. The remaining functions exchange groups with XML and
 * deal with file names and whole-file writing.
 */
#include "cube/pvxcubestream.h"

#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <memory>
#include <vector>

#include "cube/pvxcubefields.h"
#include "cube/pvxloaders.h"
#include "cube/pvxslicesmanager.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxerrors.h"
#include "foundation/pvxstreams.h"
#include "foundation/pvxxml.h"
#include "rtl/dateutils.h"
#include "rtl/sysutils.h"

namespace {

// Calls F(true) at once and F(false) when the scope ends, also when a load error is thrown through
// it. An empty function is allowed. F is held by reference, so it must outlive the guard.
struct TSemaphoreGuard {
  const std::function<void(bool)>& F;
  explicit TSemaphoreGuard(const std::function<void(bool)>& AF) : F(AF) {
    if (F) F(true);
  }
  ~TSemaphoreGuard() {
    if (F) F(false);
  }
};

// Re-sorts the text dictionaries that a file written under another
// collation stores in an order this system does not search by.
void RestoreTextOrder(TpvxFields* AFields) {
  // A null list is accepted here, which lets the recursion pass Fields() on without a test.
  for (int32_t i = 0; AFields && i < AFields->Count(); ++i) {
    TpvxCommonField* f = AFields->GetItem(i);
    if (TpvxBaseUniqueValues* d = f->Dictionary()) d->RestoreOrderAfterLoad();
    if (auto* uf = dynamic_cast<TpvxCommonUVField*>(f)) RestoreTextOrder(uf->Fields());
  }
}

bool AnyNotSaved(TpvxFields* AFields) { return AFields && AFields->ExistsNotSaved(false); }

// Computes the values of the top-level fields that are not saved, in one
// pass over the records (fields computed after all others in a second).
void FillUnsavedTopLevel(TpvxCubeStreamContent& C, bool ACalculateAfterAll) {
  TpvxMasterFields* fields = C.Cube->GetCubeFields();
  std::vector<TpvxFieldLoad> loads;
  for (int32_t i = 0; i < fields->Count(); ++i) {
    auto* f = dynamic_cast<TpvxCommonUVField*>(fields->GetItem(i));
    // The flag splits the unsaved fields between the two calls, so a field is filled in only one
    // of them.
    if (!f || f->Saved() || f->CalculateAfterAll() != ACalculateAfterAll) continue;
    TpvxDataLoader* l = pvxDataLoaderOf(f);
    if (!l) continue;
    // CreateUVs has to come before the test below: a field is left out only if it still has no
    // value store afterwards.
    l->CreateUVs();
    if (!f->UniqueValues()) continue;
    loads.push_back({i, l, f->UniqueValues()});
  }
  if (loads.empty()) return;
  for (TpvxFieldLoad& l : loads) l.UV->SetLoading(true);
  // One source record serves the whole pass; only its RecNo moves on.
  TpvxSourceRecord sr(C.Cube, C.Holder, fields->Count());
  for (int32_t r = 0; r < C.Holder->RecordsCount(); ++r) {
    sr.RecNo = r;
    PpvxCUVArray rec = C.Holder->GetSourceRec(r);
    for (TpvxFieldLoad& l : loads) l.Loader->AddValue(rec[l.Slot], &sr);
  }
  // The loaders were handed the record slots directly, so the holder is told once, after the last
  // record.
  C.Holder->SlotsChanged();
  for (TpvxFieldLoad& l : loads) {
    l.UV->Sort(true);
    l.UV->SetIndex();
    l.UV->SetLoading(false);
    l.UV->SetCaptionAndGroupCapacity();
    l.UV->Recapacity();
  }
}

}  // namespace

// The order of the writes is the file format: a change here needs the same change in
// pvxLoadCubePayload, and a version test there to keep existing files readable.
void pvxSaveCubePayload(TStream* APayload, TpvxCubeStreamContent& C) {
  TpvxMasterFields* fields = C.Cube->GetCubeFields();
  pvxWriteCubeStreamHeader(APayload);
  WritePvString(APayload, C.Caption);
  WritePvString(APayload, C.Description);
  fields->SaveFieldsToStream(APayload);
  fields->SaveUVsToStream(APayload);
  C.Holder->SaveToStream(APayload);

  TpvxXMLDocument doc;
  doc.SetAutoIndent(false);
  pvxSaveGroupsToXMLItem(fields, doc.Root(), true);
  // The root's name and properties do not count as children, so a count of 0 means that no
  // dictionary had groups to add. The single 0 byte then tells the loader that no document
  // follows.
  if (doc.Root()->Count() == 0) {
    WriteByte(APayload, 0);
  } else {
    WriteByte(APayload, 1);
    // The loader expects a byte count ahead of the document, and the length is known only once the
    // document has been written out, hence the buffer.
    TMemoryStream buf;
    doc.SaveToStream(&buf);
    buf.SetPosition(0);
    WriteStream(APayload, &buf);
  }

  if (C.Slices)
    C.Slices->SaveToStream(APayload, TpvxItemsForStoreWithSlice{});
  else
    WriteInteger(APayload, 0);
}

namespace {

// Fields of the old layout named "#<part>_<base>" held a date or time part
// of the field <base>: they become date and time path sub-fields of it.
// True when a field was converted.
bool ConvertOldPathFields(TpvxCubeStreamContent& C) {
  TpvxMasterFields* fields = C.Cube->GetCubeFields();
  bool converted = false;
  // Runs backwards because DeleteField(i) moves the later fields down; the positions still to be
  // visited stay valid.
  for (int32_t i = fields->Count() - 1; i >= 0; --i) {
    TpvxCommonField* old = fields->GetItem(i);
    const std::string& name = old->CubeFieldName();
    // The first underscore parts the name, so the base name may hold more of them: "#Y_Order_Date"
    // gives "Order_Date".
    const size_t bar = name.find('_');
    if (name.empty() || name[0] != '#' || bar == std::string::npos || !old->OldSavedCubeField) continue;
    auto* base = dynamic_cast<TpvxCommonUVField*>(fields->GetItemAtName(name.substr(bar + 1)));
    // Without a base field that has a dictionary of its own, the old field stays as an ordinary
    // field.
    if (!base || base == old || !base->UniqueValues()) continue;
    TpvxSplitManager* sm = base->UniqueValues()->SplitManager();
    // The path sub-field takes over the old field's name and label, so this must run before the
    // old field is deleted below. A negative index means there is no path to rename.
    auto rename = [&](int32_t AAt) {
      if (AAt < 0) return;
      TpvxCommonField* path = base->Fields()->GetItem(AAt);
      path->SetCubeFieldName(name);
      path->SetCubeFieldDisplayLabel(old->CubeFieldDisplayLabel());
    };
    const TpvxOldSavedCubeFieldPropeties saved = *old->OldSavedCubeField;
    try {
      if (saved.DateType != odt_None) {
        sm->SetUseDateSplit(true);
        // The switch is read back after being set: where the split did not turn on, no path is
        // added.
        if (sm->UseDateSplit()) rename(sm->GetDatePathsManager()->AddDatePath(saved.DateType));
      }
      if (saved.TimeType != ott_None) {
        sm->SetUseTimeSplit(true);
        if (sm->UseTimeSplit()) rename(sm->GetTimePathsManager()->AddTimePath(saved.TimeType));
      }
    } catch (const EpvError&) {
      // A base field of a type without date or time parts keeps none.
    }
    TSemaphoreGuard g(C.Semaphore);
    // A field's position is also its record slot, so the holder's column and the field must go
    // together, with the same index.
    C.Holder->DeleteField(i);
    fields->DeleteField(i);
    converted = true;
  }
  return converted;
}

// What is left of the payload belongs to the slice layouts: copied out of
// it for the slices, unless it passes their cap.
std::unique_ptr<TMemoryStream> StoredLayouts(TStream* APayload) {
  // The cap grows with the bytes already read: at position 10 MB four times that is 40 MB, so the
  // floor of 256 MB holds; at 100 MB the cap is 400 MB.
  const int64_t left = pvxBytesLeft(APayload), cap = pvxCubeDocumentCap(APayload->Position());
  if (left > cap)
    pvxCubeFileError("slice layouts of " + std::to_string(left) + " bytes, more than the limit of " +
                     std::to_string(cap) + " bytes");
  auto rest = std::make_unique<TMemoryStream>();
  if (left > 0) rest->CopyFrom(APayload, left);
  rest->SetPosition(0);
  return rest;
}

// The oldest layout ("MDCube "): caption and description by version, an
// old field list, the old values sections, the records, then the old
// single slice.
void LoadOldPayload(TStream* APayload, TpvxCubeStreamContent& C, const TpvxCubeStreamVersion& V) {
  const int32_t ma = V.Major, mi = V.Minor;
  C.Caption.clear();
  C.Description.clear();
  // With 0 refused, the major version is at least 1, which lets the next test mean "1.4 or later".
  if (ma == 0) pvxCubeFileError("version 0 of the old layout");
  if (ma > 1 || mi >= 4) C.Caption = ReadOldString(APayload);
  // The sections came in step by step: version 2.3 has a caption and the integer checked below but
  // no description, 2.4 has all three.
  if (ma > 2 || (ma == 2 && mi >= 4)) C.Description = ReadOldString(APayload);
  // This byte and the next are read only to move past them.
  if (ma > 3 || (ma == 3 && mi >= 5)) ReadByte(APayload);
  if (ma > 3 || (ma == 3 && mi >= 6)) ReadByte(APayload);
  if (ma > 2 || (ma == 2 && mi >= 3)) {
    // The content of such a section could not be skipped, as its length is unknown here, so
    // anything above 0 ends the load.
    if (ReadInteger(APayload) > 0) pvxCubeFileError("old layout with a section this reader does not know");
  }
  TpvxMasterFields* fields = C.Cube->GetCubeFields();
  fields->LoadFromOldStream(APayload, ma, mi);
  // An unprepared holder gets one slot per field. One that already has slots must match the field
  // list exactly, because records are addressed by field position.
  if (C.Holder->BaseFieldsCount() == 0) C.Holder->AddFields(fields->Count());
  if (C.Holder->BaseFieldsCount() != fields->Count()) pvxCubeFileError("record slots");
  {
    TSemaphoreGuard g(C.Semaphore);
    for (int32_t i = 0; i < fields->Count(); ++i)
      if (TpvxBaseUniqueValues* d = fields->GetItem(i)->Dictionary()) d->LoadFromOldStream(APayload, ma, mi);
  }
  C.Holder->LoadFromStream(APayload);
  RestoreTextOrder(fields);
  if (ConvertOldPathFields(C))
    for (int32_t i = 0; i < fields->Count(); ++i)
      if (TpvxBaseUniqueValues* d = fields->GetItem(i)->Dictionary()) d->LoadAttributes(false);
  if (ma == 1 && mi > 2) {
    // Three 32-bit integers make the 12 bytes. The declaration below evaluates its parts from left
    // to right, so they are read in stream order.
    if (pvxBytesLeft(APayload) < 12) pvxCubeFileError("old slice selection");
    const int32_t sm = ReadInteger(APayload), sc = ReadInteger(APayload), sr = ReadInteger(APayload);
    if (C.Slices) C.Slices->SetOldSelection(sm, sc, sr);
  }
  // Taken before the call because StoredLayouts moves the position and the order in which
  // arguments are evaluated is not fixed.
  const int64_t before = APayload->Position();
  if (C.Slices) C.Slices->SetStoredData(StoredLayouts(APayload), ma, mi, true, before);
  C.Holder->Recapacity();
  fields->DeleteLoaders();
}

}  // namespace

TpvxCubeStreamVersion pvxLoadCubePayload(TStream* APayload, TpvxCubeStreamContent& C) {
  const TpvxCubeStreamVersion v = pvxReadCubeStreamHeader(APayload);
  if (v.OldLayout) {
    LoadOldPayload(APayload, C, v);
    return v;
  }
  C.Caption = ReadPvString(APayload);
  C.Description = ReadPvString(APayload);
  TpvxMasterFields* fields = C.Cube->GetCubeFields();
  {
    // The document lives only in this block, so its tree is freed before the dictionaries and
    // records take their memory.
    TpvxXMLDocument doc;
    pvxReadXMLSection(APayload, doc, "field definitions");
    if (doc.Root()->Name() != "CubeFields") pvxCubeFileError("field definitions");
    // A cube without fields writes a document without a field list.
    if (doc.Root()->Count() > 0) fields->LoadFromXMLDoc(&doc);
  }
  if (C.Holder->BaseFieldsCount() == 0) C.Holder->AddFields(fields->Count());
  if (C.Holder->BaseFieldsCount() != fields->Count()) pvxCubeFileError("record slots");
  {
    TSemaphoreGuard g(C.Semaphore);
    fields->LoadUVsFromStream(APayload);
  }
  C.Holder->LoadFromStream(APayload);
  RestoreTextOrder(fields);

  if (AnyNotSaved(fields)) {
    TSemaphoreGuard g(C.Semaphore);
    // Three steps in a fixed order: ordinary unsaved top-level fields, then what the dictionaries
    // compute themselves, then the fields marked to be calculated after all others, which find the
    // earlier values in place.
    FillUnsavedTopLevel(C, false);
    for (int32_t i = 0; i < fields->Count(); ++i)
      if (TpvxBaseUniqueValues* d = fields->GetItem(i)->Dictionary()) d->FillNonSavedUVs();
    FillUnsavedTopLevel(C, true);
  }

  // Minor versions 0 and 1 have no groups byte; reading one there would swallow the first byte of
  // the slice layouts.
  if (v.Minor >= 2) {
    if (pvxBytesLeft(APayload) < 1) pvxCubeFileError("groups section");
    if (ReadByte(APayload) != 0) {
      TpvxXMLDocument doc;
      pvxReadXMLSection(APayload, doc, "groups section");
      // ApplyGroups replaces the default loading, which adds the groups without clearing existing
      // ones. The tree dies with doc at the end of this block, so the callback must be done with
      // it when it returns.
      if (C.ApplyGroups)
        C.ApplyGroups(doc.Root());
      else
        pvxLoadGroupsFromXMLItem(fields, doc.Root(), false);
    }
  }

  const int64_t before = APayload->Position();
  if (C.Slices) C.Slices->SetStoredData(StoredLayouts(APayload), v.Major, v.Minor, false, before);
  C.Holder->Recapacity();
  // Loaders go last, since filling the unsaved fields above works through them.
  fields->DeleteLoaders();
  return v;
}

void pvxSaveCubeToStream(TStream* ACubeStream, TCompressionLevel ALevel, TpvxCubeStreamContent& AContent) {
  pvxWriteCubeFrame(ACubeStream, ALevel, [&](TStream* P) { pvxSaveCubePayload(P, AContent); });
}

bool pvxLoadCubeFromStream(TStream* ACubeStream, TpvxCubeStreamContent& AContent) {
  // False means the signature did not match, and AContent is still untouched. Later damage raises
  // instead, and nothing here rolls back what was loaded by then.
  if (!pvxReadCubeFileSignature(ACubeStream)) return false;
  // The payload may point into ACubeStream's own memory. It can end with this function because the
  // slice layouts are handed over as a copy.
  std::unique_ptr<TStream> payload = pvxOpenCubePayload(ACubeStream);
  if (payload->Size() == 0) pvxCubeFileError("no payload");
  pvxLoadCubePayload(payload.get(), AContent);
  return true;
}

void pvxWriteFileWhole(const std::string& AFileName, TMemoryStream& ABytes) {
  SaveFileAtomically(AFileName, [&](TStream* Out) {
    if (ABytes.Size() > 0) Out->WriteBuffer(ABytes.Memory(), ABytes.Size());
  });
}

std::string pvxResolveCubeFileName(const std::string& AFileName) {
  namespace fs = std::filesystem;
  const fs::path p(AFileName);
  const fs::path dir = p.parent_path();
  // Only a relative name with a directory part is resolved, against the program's directory: for a
  // program in /opt/app, "data/../cubes/a.mdc" becomes "/opt/app/cubes/a.mdc", while "a.mdc" and
  // "/data/a.mdc" come back unchanged.
  if (dir.empty() || dir.is_absolute()) return AFileName;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return AFileName;
  return (exe.parent_path() / p).lexically_normal().string();
}

void pvxSaveGroupsToXMLItem(TpvxMasterFields* AFields, TpvxXMLItem* AItem, bool AOnlyForNotSavedFields) {
  AItem->SetName("groups");
  // Version and timestamp are properties, not child items: pvxSaveCubePayload takes a root without
  // children as "no groups".
  AItem->SetIntProp("version", 2);
  AItem->SetProp("timestamp", DateTimeToStr(Now()));
  for (int32_t i = 0; i < AFields->Count(); ++i)
    if (TpvxBaseUniqueValues* d = AFields->GetItem(i)->Dictionary()) d->SaveGroupsToXML(AItem, AOnlyForNotSavedFields);
}

bool pvxLoadGroupsFromXMLItem(TpvxMasterFields* AFields, TpvxXMLItem* AItem, bool AClearGroups) {
  // Tested before anything is cleared, so a wrong element leaves the existing groups alone.
  if (AItem->Name() != "groups") return false;
  if (AClearGroups)
    for (int32_t i = 0; i < AFields->Count(); ++i)
      if (TpvxBaseUniqueValues* d = AFields->GetItem(i)->Dictionary()) d->ClearGroups();
  for (int i = 0; i < AItem->Count(); ++i) {
    TpvxXMLItem* child = AItem->GetItems(i);
    const int32_t fi = AFields->FieldIndex(child->GetProp("name"));
    // Groups of a field this cube does not have are skipped, and the rest still load.
    if (fi < 0) continue;
    if (TpvxBaseUniqueValues* d = AFields->GetItem(fi)->Dictionary()) d->LoadGroupsFromXML(child);
  }
  return true;
}
