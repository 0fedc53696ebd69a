// Appending records to an open cube: further rows of its data source, or
// the records of another cube file or stream with the same field
// definitions. New values are merged into the dictionaries, new records go
// to the end of the record store, and one chc_AppendedData alert follows.
//
// An append either completes or leaves the cube as it was: the payload's
// header and field definitions are checked before anything is merged, and
// a failure after merging began closes the cube (with its alerts) rather
// than leave it half-merged. Every slot of an appended record is filled:
// calculated fields are computed, and a field with nothing to give it gets
// its null value.
#include <memory>
#include <vector>

#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxcubefile.h"
#include "cube/pvxcubestream.h"
#include "cube/pvxdatasource.h"
#include "cube/pvxloaders.h"
#include "cube/pvxsourcefields.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxservices.h"
#include "foundation/pvxstreams.h"
#include "foundation/pvxxml.h"
#include "rtl/scopeguard.h"

// ------------------------------------------------------------ entry points

bool TpvxCube::AppendData() {
  if (FCubeState != pvst_Active || FCubeSource == pvcs_None) return false;
  switch (FCubeSource) {
    case pvcs_DataSource: return InternalAppendDataFromDataSource();
    case pvcs_CubeFile: return InternalAppendCubeFromFile(FCubeFile);
    case pvcs_CubeStream: {
      TStream* s = FCubeStream ? FCubeStream : GetCubeStream();
      return s ? InternalAppendCubeFromStream(s) : false;
    }
    default: return false;
  }
}

bool TpvxCube::AppendFromFile(const std::string& ACubeFileName) {
  return WithSource(pvcs_CubeFile, &ACubeFileName, nullptr, [&] { return AppendData(); });
}

bool TpvxCube::AppendFromStream(TStream* ACubeStream) {
  return WithSource(pvcs_CubeStream, nullptr, ACubeStream, [&] { return AppendData(); });
}

// ------------------------------------------------------- common endings

void TpvxCube::AppendFailedAfterMerge() {
  // Part of the data may be merged: the cube is closed properly (its
  // listeners hear it) instead of being left half-merged.
  FFields->DeleteLoaders();
  FCubeState = pvst_Active;
  try {
    Close();
  } catch (...) {
    FCubeState = pvst_NotActive;
  }
}

void TpvxCube::FinishAppend(bool ASucceeded) {
  FTimeStat->FullTime += pvxLoadTicks() - FTimeStatStart->FullTime;
  if (ASucceeded && FCubeState == pvst_Active) {
    TpvxChangesInCube set{chc_AppendedData};
    DoChange(new TpvxCubeChangeAlert(CubeChangeTypeOfChanges(set), set, -1));
  }
}

void TpvxCube::FillAppendedSlots(int32_t AFirstRecord) {
  // Calculated fields: the pass of the others first, then the fields
  // computed after all.
  for (bool afterAll : {false, true}) {
    std::vector<TpvxFieldLoad> loads;
    for (int32_t i = 0; i < FFields->Count(); ++i) {
      auto* f = dynamic_cast<TpvxCommonUVField*>(FFields->GetItem(i));
      if (!f || f->CalculateAfterAll() != afterAll) continue;
      auto* cf = dynamic_cast<TpvxCalcField*>(f);
      if (!cf && f->Saved()) continue;
      if (cf && !pvxDataLoaderOf(f)) f->SetDataLoaderType(dlt_Calculation);
      TpvxDataLoader* l = pvxDataLoaderOf(f);
      if (!l || dynamic_cast<TpvxDSDataLoader*>(l) || dynamic_cast<TpvxStreamDataLoader*>(l)) continue;
      l->CreateUVs();
      if (f->UniqueValues()) loads.push_back({i, l, f->UniqueValues()});
    }
    if (loads.empty()) continue;
    TpvxSourceRecord sr(this, FSourceHolder.get(), FFields->Count());
    for (int32_t r = AFirstRecord; r < FSourceHolder->RecordsCount(); ++r) {
      sr.RecNo = r;
      PpvxCUVArray rec = FSourceHolder->GetSourceRec(r);
      for (TpvxFieldLoad& l : loads)
        if (!rec[l.Slot]) l.Loader->AddValue(rec[l.Slot], &sr);
    }
    FSourceHolder->SlotsChanged();
  }
  // Whatever is still empty holds the field's null value, so no record is
  // read through an empty slot.
  for (int32_t i = 0; i < FFields->Count(); ++i) {
    auto* f = dynamic_cast<TpvxCommonUVField*>(FFields->GetItem(i));
    if (!f || !f->UniqueValues()) continue;
    PpvxCommonUV nullEntry = nullptr;
    for (int32_t r = AFirstRecord; r < FSourceHolder->RecordsCount(); ++r) {
      PpvxCUVArray rec = FSourceHolder->GetSourceRec(r);
      if (rec[i]) continue;
      if (!nullEntry) f->UniqueValues()->AddNewValue(nullptr, nullEntry);
      rec[i] = nullEntry;
    }
  }
  FSourceHolder->SlotsChanged();
}

// --------------------------------------------------------- from a data source

bool TpvxCube::LinkFields() {
  bool linked = false;
  TpvxSourceFields* sf = FDataSource->Fields();
  for (int32_t i = 0; i < sf->Count(); ++i) {
    TpvxSourceField* s = sf->GetField(i);
    TpvxDataField* df = s->GetDataField();
    if (!df || !df->Initialized()) continue;
    if (CubeFields()->LinkDataSourceField(s) >= 0) linked = true;
  }
  return linked;
}

void TpvxCube::LoadAppendingData() {
  std::vector<TpvxFieldLoad> rowFields;
  for (int32_t i = 0; i < FFields->Count(); ++i) {
    auto* f = dynamic_cast<TpvxCommonUVField*>(FFields->GetItem(i));
    if (!f || f->CalculateAfterAll() || !f->UniqueValues()) continue;
    auto* l = dynamic_cast<TpvxDSDataLoader*>(pvxDataLoaderOf(f));
    if (l) rowFields.push_back({i, l, f->UniqueValues()});
  }
  const int32_t first = FSourceHolder->RecordsCount();
  pvxLoadRows(FDataSource->DataSet(), FSourceHolder.get(), rowFields, FTimeStat.get(), FTimeStatStart.get());
  FillAppendedSlots(first);
  for (int32_t i = 0; i < FFields->Count(); ++i) {
    auto* f = dynamic_cast<TpvxCommonUVField*>(FFields->GetItem(i));
    if (!f || f->CalculateAfterAll() || !f->UniqueValues()) continue;
    f->UniqueValues()->AppendAttributes(false);
    if (f->UniqueValues()->Sort(false)) f->UniqueValues()->SetIndex();
    f->UniqueValues()->EnsureIndexed();
  }
  FSourceHolder->Recapacity();
  FCubeState = pvst_Active;
}

bool TpvxCube::InternalAppendDataFromDataSource() {
  FTimeStat->Clear();
  FTimeStatStart->FullTime = pvxLoadTicks();
  bool ok = false;
  if (!FDataSource) {
    FinishAppend(false);
    return false;
  }
  FCubeState = pvst_AppendingData;
  bool merging = false;
  // The append finishes on every way out; a failure first takes back what
  // it had begun.
  TScopeExit finish([&] { FinishAppend(ok); });
  TScopeExit undo([&] {
    ok = false;
    if (merging) {
      AppendFailedAfterMerge();
    } else {
      FFields->DeleteLoaders();
      FCubeState = pvst_Active;  // nothing was merged: the cube keeps its data
    }
  });
  FLastError.clear();
  try {
    if (OpenSource()) {
      try {
        if (TestSource() && LinkFields()) {
          merging = true;
          LoadAppendingData();
          ok = true;
        }
      } catch (...) {
        CloseSourceAfterFailure();
        throw;
      }
      FFields->DeleteLoaders();
      CloseSource();
    }
  } catch (const std::exception& E) {
    FLastError = E.what();
    throw;
  }
  undo.Dismiss();
  // Nothing was merged when the source did not open, failed its test or
  // had no field to link: the cube stays as it was.
  if (!ok) FCubeState = pvst_Active;
  return ok;
}

// ------------------------------------------------------- from a cube file

bool TpvxCube::InternalAppendCubeFromFile(const std::string& AFileName) {
  try {
    TFileStream f(pvxResolveCubeFileName(AFileName), fmOpenRead | fmShareDenyWrite);
    return InternalAppendCubeFromStream(&f);
  } catch (const std::exception& E) {
    // A file that cannot be read is reported only as the result.
    FLastError = E.what();
    return false;
  }
}

bool TpvxCube::InternalAppendCubeFromStream(TStream* ACubeStream) {
  FTimeStat->Clear();
  FTimeStatStart->FullTime = pvxLoadTicks();
  FLastError.clear();
  std::unique_ptr<TStream> payload;
  try {
    // A stream may start with the file signature or right at the payload.
    int64_t start = ACubeStream->Position();
    if (!pvxReadCubeFileSignature(ACubeStream)) ACubeStream->SetPosition(start);
    if (ACubeStream->Position() >= ACubeStream->Size()) {
      FLastError = "Not a cube file";
      FinishAppend(false);
      return false;
    }
    payload = pvxOpenCubePayload(ACubeStream);
  } catch (const std::exception& E) {
    FLastError = E.what();
    FinishAppend(false);
    return false;
  }
  return InternalAppendCubeFromDecompStream(payload.get());
}

bool TpvxCube::InternalAppendCubeFromDecompStream(TStream* ACubeStream) {
  // ---- checks: nothing is merged before they all pass
  try {
    TpvxCubeStreamVersion v = pvxReadCubeStreamHeader(ACubeStream);
    if (v.OldLayout) {
      FLastError = "Cube files of the \"MDCube \" layout cannot be appended";
      FinishAppend(false);
      return false;
    }
    ReadPvString(ACubeStream);  // caption and description: the cube keeps its own
    ReadPvString(ACubeStream);
    TpvxXMLDocument doc;
    pvxReadXMLSection(ACubeStream, doc, "field definitions");
    if (doc.Root()->Name() != "CubeFields" || !FFields->CheckFromXMLDoc(&doc)) {
      FFields->DeleteLoaders();
      FLastError = "The field definitions do not match";
      FinishAppend(false);
      return false;
    }
  } catch (const std::exception& E) {
    FFields->DeleteLoaders();
    FLastError = E.what();
    FinishAppend(false);
    return false;
  }

  // ---- merging
  FCubeState = pvst_AppendingData;
  try {
    {
      RaiseChangeSemaphore();
      TScopeExit lower([&] { LowerChangeSemaphore(); });
      FFields->AppendUVsFromStream(ACubeStream);
    }
    const int32_t first = FSourceHolder->RecordsCount();
    FSourceHolder->AppendFromStream(ACubeStream);
    for (int32_t i = 0; i < FFields->Count(); ++i) {
      auto* f = dynamic_cast<TpvxCommonUVField*>(FFields->GetItem(i));
      if (!f || f->CalculateAfterAll() || !f->UniqueValues()) continue;
      if (f->UniqueValues()->Sort(false)) f->UniqueValues()->SetIndex();
    }
    {
      RaiseChangeSemaphore();
      TScopeExit lower([&] { LowerChangeSemaphore(); });
      FillAppendedSlots(first);
    }
    for (int32_t i = 0; i < FFields->Count(); ++i)
      if (TpvxBaseUniqueValues* d = FFields->GetItem(i)->Dictionary()) d->EnsureIndexed();
    FFields->DeleteLoaders();
    FSourceHolder->Recapacity();
    FCubeState = pvst_Active;
  } catch (const std::exception& E) {
    FLastError = E.what();
    AppendFailedAfterMerge();
    FinishAppend(false);
    return false;
  }
  FinishAppend(true);
  return true;
}
