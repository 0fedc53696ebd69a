/*
 * Runs the life of a cube: opening it from a data source, file or stream, closing it, saving it
 * and editing its fields, groups and date or time paths while telling listeners. Open picks a
 * loader by FCubeSource, the loader rebuilds FFields and FSourceHolder from empty, and FCubeState
 * decides whether the after-open steps run. Edits go between StartChange and StopChange, where
 * nested changes collect in FChanges and leave as one alert. Record slots share their numbering
 * with the field list, so both structures must grow and shrink together, and records must be freed
 * before the dictionaries they point into.
 */
#include "cube/pvxcube.h"

#include <memory>

#include "cube/pvxcubestream.h"
#include "cube/pvxslicesmanager.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxcodeutils.h"
#include "foundation/pvxres.h"
#include "foundation/pvxservices.h"
#include "foundation/pvxxml.h"
#include "rtl/exceptions.h"
#include "rtl/scopeguard.h"

namespace {
// Members "others present" must be checked against, in the order the
// detail of a closing bracket is chosen.
bool OthersPresent(TpvxChangesInCube AChanges, TpvxChangeInCube AMember) { return !AChanges.Exclude(AMember).Empty(); }
}  // namespace

TpvxCube::TpvxCube(TComponent* AOwner) : TpvxComponent(AOwner) {
  pvxRegisterDataLoaders();
  FFormat = std::make_unique<TpvxDefaultFormat>();
  // FFormat has to exist by now, or the default format would not be copied into it. The call is
  // made from a constructor, so a derived class's override of SetDefaults is not reached.
  SetDefaults();
  FCommonScript = std::make_unique<TpvxScriptStringList>();
  pvxEmptyCode(FCommonScript.get(), FScriptLanguage);
  FTimeStat = std::make_unique<TpvxCubeTimeStat>();
  FTimeStatStart = std::make_unique<TpvxCubeTimeStat>();
  FFields = std::make_unique<TpvxCubeMasterFields>(this);
  FSourceHolder = std::make_unique<TpvxSourceHolder>(this);
  FSlicesManager = std::make_unique<TpvxSlicesManager>(this);
}

TpvxCube::~TpvxCube() {
  // Listeners and linked components hear of the removal while the cube's
  // parts still exist.
  BeginDestroy();
  // The records before the fields whose dictionaries they point into.
  FSlicesManager.reset();
  // Left to the automatic member order, FFormat and the time statistics, declared later in the
  // class, would be destroyed before the records and fields. The explicit resets keep them alive
  // until both are gone.
  FSourceHolder.reset();
  FFields.reset();
}

void TpvxCube::SetDefaults() {
  TpvxComponent::SetDefaults();
  if (FFormat) FFormat->Assign(pvDefaultSettingsStore()->Format());
}

// The cube refers to the data source without owning it, and the free notification is what lets
// Notification clear the pointer when the source is destroyed. Changing the source leaves loaded
// fields and records alone; the new one is read at the next open.
void TpvxCube::SetDataSource(TpvxDataSource* Value) {
  if (Value == FDataSource) return;
  if (FDataSource) FDataSource->RemoveFreeNotification(this);
  FDataSource = Value;
  if (Value) Value->FreeNotification(this);
}

void TpvxCube::Notification(TComponent* AComponent, TOperation Operation) {
  TpvxComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && FDataSource && static_cast<TComponent*>(FDataSource) == AComponent)
    FDataSource = nullptr;
}

void TpvxCube::SetCaption(const std::string& Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  SendDirect(chc_Caption);
}

// While the component is being loaded the request is only stored in FLoadActive, because the other
// properties may not be set yet; Loaded replays it. Otherwise a change of value goes to Open or
// Close, and setting the present value does nothing.
void TpvxCube::SetActive(bool Value) {
  if (IsLoading()) {
    FLoadActive = Value;
    return;
  }
  if (Value == Active()) return;
  if (Value)
    Open();
  else
    Close();
}

void TpvxCube::Loaded() {
  // The loading flag must go first, or SetActive would merely store the value again and the cube
  // would stay closed.
  SetComponentState(ComponentState() & ~csLoading);
  SetActive(FLoadActive);
}

// ------------------------------------------------------------ alerts

void TpvxCube::SendDirect(TpvxChangeInCube AChange) {
  TpvxChangesInCube set{AChange};
  DoChange(new TpvxCubeChangeAlert(CubeChangeTypeOfChanges(set), set, -1));
}

void TpvxCube::DoAfterOpen() {
  SendDirect(chc_AfterOpen);
  if (AfterOpen) AfterOpen(this);
}

void TpvxCube::DoAfterClose() {
  SendDirect(chc_AfterClose);
  if (AfterClose) AfterClose(this);
}

// Merges AChanges into the pending set and, once LeaveChangeBracket returns true, sends a single
// alert for all of them. A detail such as the field index survives only when the set holds one
// kind of change; a mixture is widened with chc_FieldsList. The index, master and split index come
// from the closing call, not from nested ones. For example, chc_DeletedField alone with AIndex 3
// is sent with index 3, but together with chc_GroupsChanged it is sent with chc_FieldsList added
// and index -1.
void TpvxCube::StopChange(TpvxChangesInCube AChanges, int32_t AIndex, TpvxCommonUVField* AMasterField,
                          int32_t ASplitFieldIndex) {
  // Under a raised semaphore the changes are dropped, not kept for later, and LeaveChangeBracket
  // is not called either.
  if (FChangeSemaphore > 0) return;
  FChanges = FChanges + AChanges;
  if (!LeaveChangeBracket()) return;
  FChangeCount = 0;
  int32_t fieldIndex = -1;
  TpvxCommonUVField* master = nullptr;
  int32_t splitIndex = -1;
  TpvxChangesInCube& c = FChanges;
  // A change of the whole list already covers the rest, so the set stays as it is and no detail is
  // given.
  if (c.Contains(chc_FieldsList)) {
  } else if (c.Contains(chc_AddedFields)) {
    if (OthersPresent(c, chc_AddedFields)) c.Include(chc_FieldsList);
  } else if (c.Contains(chc_DeletedField)) {
    if (OthersPresent(c, chc_DeletedField))
      c.Include(chc_FieldsList);
    else
      fieldIndex = AIndex;
  } else if (c.Contains(chc_ChangedSplits)) {
    if (OthersPresent(c, chc_ChangedSplits)) {
      c.Include(chc_FieldsList);
    } else {
      fieldIndex = AIndex;
      master = AMasterField;
    }
  } else if (c.Contains(chc_GroupsChanged)) {
    if (OthersPresent(c, chc_GroupsChanged))
      c.Include(chc_FieldsList);
    else
      fieldIndex = AIndex;
  } else {
    // At most one of the three is handled. With chc_AddedOneSplit and chc_DeletedOneSplit both
    // pending, the first is found, the second counts as another change, and the set is widened to
    // chc_FieldsList.
    for (TpvxChangeInCube m : {chc_AddedOneSplit, chc_DeletedOneSplit, chc_DeletingOneSplit}) {
      if (!c.Contains(m)) continue;
      if (OthersPresent(c, m)) {
        c.Include(chc_FieldsList);
      } else {
        fieldIndex = AIndex;
        master = AMasterField;
        splitIndex = ASplitFieldIndex;
      }
      break;
    }
  }
  const TpvxChangesInCube splitsOnly{chc_ChangedSplits, chc_AddedOneSplit, chc_DeletingOneSplit, chc_DeletedOneSplit};
  // c refers to FChanges itself, so the set is copied before it is cleared. Clearing comes before
  // DoChange so that a listener which makes changes of its own starts from an empty set.
  TpvxChangesInCube sent = c;
  FChanges = TpvxChangesInCube();
  // Only a set made of nothing but split changes uses the splits alert, which carries the master
  // field and split index. A widened set contains chc_FieldsList and therefore takes the other
  // branch.
  if ((sent - splitsOnly).Empty())
    DoChange(new TpvxCubeSplitsChangeAlert(CubeChangeTypeOfChanges(sent), sent, fieldIndex, master, splitIndex));
  else
    DoChange(new TpvxCubeChangeAlert(CubeChangeTypeOfChanges(sent), sent, fieldIndex));
  NotifyStopChange();
}

// --------------------------------------------------------- open / close

void TpvxCube::ResetFieldsAndRecords() {
  // Both replacements are made before anything is freed, so a failure
  // leaves the cube as it was. The old records go before the old fields
  // whose dictionaries they point into.
  auto fields = std::make_unique<TpvxCubeMasterFields>(this);
  auto holder = std::make_unique<TpvxSourceHolder>(this, 0);
  FSourceHolder = std::move(holder);
  FFields = std::move(fields);
}

// Does nothing unless the cube is inactive and has a source, so a call made while data is loading
// or being appended is ignored. The loaders report success through FCubeState, not a result. An
// error raised by the data source or stream loader passes through here, and neither AfterOpen nor
// the stored slices are reached.
void TpvxCube::Open() {
  if (FCubeState != pvst_NotActive || FCubeSource == pvcs_None) return;
  if (BeforeOpen) BeforeOpen(this);
  switch (FCubeSource) {
    case pvcs_DataSource: InternalLoadFromDataSource(); break;
    case pvcs_CubeFile: InternalLoadFromFile(FCubeFile); break;
    case pvcs_CubeStream: {
      // A stream set on the cube wins over the one a derived class supplies through GetCubeStream.
      // With neither, the cube stays inactive without an error.
      TStream* s = FCubeStream ? FCubeStream : GetCubeStream();
      if (s) InternalLoadFromStream(s);
      break;
    }
    default: break;
  }
  if (Active()) {
    // Listeners and AfterOpen run before the stored slice layouts are applied, so a handler sees
    // the loaded fields and records but not yet those layouts.
    DoAfterOpen();
    ApplyStoredSlices();
  }
}

void TpvxCube::Close() {
  if (!Active()) return;
  {
    // Declared before the event so that the state ends inactive even when BeforeClose or the reset
    // raises. During BeforeClose the cube still counts as active and its data can be read; by
    // DoAfterClose it is inactive and empty.
    TScopeExit inactive([&] { FCubeState = pvst_NotActive; });
    if (BeforeClose) BeforeClose(this);
    ResetFieldsAndRecords();
  }
  DoAfterClose();
}

// Closes the cube, then opens it with the file as a temporary source. WithSource puts the former
// source settings back afterwards, while the data read from the file stays in the cube. The result
// tells whether the cube became active.
bool TpvxCube::LoadFromFile(const std::string& ACubeFileName) {
  SetActive(false);
  return WithSource(pvcs_CubeFile, &ACubeFileName, nullptr, [&] {
    SetActive(true);
    return Active();
  });
}

bool TpvxCube::LoadFromStream(TStream* ACubeStream) {
  SetActive(false);
  return WithSource(pvcs_CubeStream, nullptr, ACubeStream, [&] {
    SetActive(true);
    return Active();
  });
}

void TpvxCube::Refresh(bool) {
  if (!Active()) return;
  // The slice layouts are carried over by the slices manager once slices
  // are stored with cubes.
  Close();
  Open();
}

// ------------------------------------------------------------ cube files

TpvxCubeStreamContent TpvxCube::MakeStreamContent() {
  // Serves both reading and saving. Holder is a plain pointer to the current record store, so
  // content made before ResetFieldsAndRecords would point to a freed one. The callbacks capture
  // the cube, which must outlive the content.
  TpvxCubeStreamContent c;
  c.Cube = this;
  c.Holder = FSourceHolder.get();
  c.Slices = FSlicesManager.get();
  c.Caption = FCaption;
  c.Description = FDescription;
  // Groups read with a cube are added without clearing, unlike LoadGroupsFromXML, which drops the
  // existing ones.
  c.ApplyGroups = [this](TpvxXMLItem* AItem) { LoadGroupsFromXMLItem(AItem, false); };
  c.Semaphore = [this](bool ARaise) {
    if (ARaise)
      RaiseChangeSemaphore();
    else
      LowerChangeSemaphore();
  };
  return c;
}

// Empties the cube and fills it from the stream, ending either active or inactive. A false result
// from the reader is recorded in FLastError without raising, while an exception empties the cube
// again and is passed on. In both cases the time spent is added to FullTime.
void TpvxCube::InternalLoadCubeStream(TStream* ACubeStream) {
  FTimeStat->Clear();
  FTimeStatStart->FullTime = pvxLoadTicks();
  FCubeState = pvst_LoadingData;
  FLastError.clear();
  TScopeExit timed([&] { FTimeStat->FullTime += pvxLoadTicks() - FTimeStatStart->FullTime; });
  try {
    ResetFieldsAndRecords();
    // Must follow the reset, since it takes the address of the new record store.
    TpvxCubeStreamContent c = MakeStreamContent();
    if (pvxLoadCubeFromStream(ACubeStream, c)) {
      // Caption and description are taken over only on success, so a failed load keeps the old
      // ones. They are assigned directly, without the chc_Caption alert that SetCaption sends.
      FCaption = c.Caption;
      FDescription = c.Description;
      FCubeState = pvst_Active;
    } else {
      FLastError = "Not a cube file";
    }
  } catch (const std::exception& E) {
    // The reason is kept for the caller; nothing half-read stays behind.
    FLastError = E.what();
    FCubeState = pvst_NotActive;
    ResetFieldsAndRecords();
    // The slices manager is not replaced by ResetFieldsAndRecords, so layouts already read from
    // the failed stream have to be cleared separately.
    FSlicesManager->ClearStoredData();
    throw;
  }
  // Reached in the loading state only when the reader returned false.
  if (FCubeState == pvst_LoadingData) FCubeState = pvst_NotActive;
}

void TpvxCube::InternalLoadFromFile(const std::string& ACubeFileName) {
  // A file that cannot be read leaves the cube inactive without a message;
  // only a sound frame with an unknown payload is reported.
  try {
    TFileStream f(pvxResolveCubeFileName(ACubeFileName), fmOpenRead | fmShareDenyWrite);
    InternalLoadCubeStream(&f);
  } catch (const EpvxUnknownCubeFormat&) {
    pvxShowMessage(pvxResources()->Get("sUnknownCubeFormat"));
  } catch (const std::exception& E) {
    if (FLastError.empty()) FLastError = E.what();
  }
  FCubeState = FCubeState == pvst_Active ? pvst_Active : pvst_NotActive;
}

// Reports an unknown payload by message, as the file version does, but lets other errors reach the
// caller of Open.
void TpvxCube::InternalLoadFromStream(TStream* ACubeStream) {
  try {
    InternalLoadCubeStream(ACubeStream);
  } catch (const EpvxUnknownCubeFormat&) {
    pvxShowMessage(pvxResources()->Get("sUnknownCubeFormat"));
  }
}

void TpvxCube::ApplyStoredSlices() { FSlicesManager->LoadFromStream(); }

void TpvxCube::SaveToFile(const std::string& ACubeFileName, IpvxRecordFilter* AFilter) {
  // Written in memory first, so a failure leaves no partly written file.
  TMemoryStream m;
  SaveToStream(&m, FCubeFileCompressionLevel, AFilter);
  pvxWriteFileWhole(ACubeFileName, m);
}

void TpvxCube::SaveToStream(TStream* ACubeStream, IpvxRecordFilter* AFilter) {
  SaveToStream(ACubeStream, FCubeFileCompressionLevel, AFilter);
}

void TpvxCube::SaveToStream(TStream* ACubeStream, TCompressionLevel ACompressionLevel, IpvxRecordFilter* AFilter) {
  // The lock and filter hold for this one save. The filter is reachable through GetSaveFilter
  // meanwhile, and the scope guard clears both even when writing fails, so a later save cannot
  // pick up a stale filter.
  FCubeLock = true;
  FSaveFilter = AFilter;
  TScopeExit unlock([&] {
    FCubeLock = false;
    FSaveFilter = nullptr;
  });
  TpvxCubeStreamContent c = MakeStreamContent();
  pvxSaveCubeToStream(ACubeStream, ACompressionLevel, c);
}

// Appending is in pvxcubeappend.cpp.

// ------------------------------------------------------- groups documents

void TpvxCube::SaveGroupsToXMLItem(TpvxXMLItem* AItem, bool AOnlyForNotSavedFields) {
  pvxSaveGroupsToXMLItem(FFields.get(), AItem, AOnlyForNotSavedFields);
}

// Writes the groups of all fields first and then deletes the elements whose name is not listed.
// Names are compared exactly, including case, and an empty list keeps everything.
void TpvxCube::SaveGroupsToXMLItem(TpvxXMLItem* AItem, const std::vector<std::string>& AFieldNames) {
  pvxSaveGroupsToXMLItem(FFields.get(), AItem, false);
  if (AFieldNames.empty()) return;
  // Runs backwards so that a deleted element does not shift those still to be checked. With A, B,
  // C and only B wanted, C goes at 2, B stays at 1 and A goes at 0.
  for (int i = AItem->Count() - 1; i >= 0; --i) {
    const std::string name = AItem->GetItems(i)->GetProp("name");
    bool keep = false;
    for (const std::string& n : AFieldNames)
      if (n == name) keep = true;
    if (!keep) delete AItem->GetItems(i);
  }
}

bool TpvxCube::LoadGroupsFromXMLItem(TpvxXMLItem* AItem, bool AClear) {
  if (AItem->Name() != "groups") return false;
  const int32_t noSplit = -1;
  // A groups change, not a new cube: the record filter and the slices'
  // layouts stay, the slices only rebuild the axes that show groups.
  InBracket(TpvxChangesInCube{chc_GroupsChanged}, -1, nullptr, noSplit,
            [&] { pvxLoadGroupsFromXMLItem(FFields.get(), AItem, AClear); });
  return true;
}

void TpvxCube::SaveGroupsToXML(TpvxXMLDocument* AXMLDoc) { SaveGroupsToXMLItem(AXMLDoc->Root(), false); }

void TpvxCube::SaveGroupsToStream(TStream* AStream) {
  TpvxXMLDocument doc;
  doc.SetAutoIndent(true);
  SaveGroupsToXML(&doc);
  doc.SaveToStream(AStream);
}

void TpvxCube::SaveGroupsToFile(const std::string& AGroupsFileName) {
  TMemoryStream m;
  SaveGroupsToStream(&m);
  pvxWriteFileWhole(AGroupsFileName, m);
}

bool TpvxCube::LoadGroupsFromXML(TpvxXMLDocument* AXMLDoc) { return LoadGroupsFromXMLItem(AXMLDoc->Root(), true); }

// Accepts only text that starts with the two characters "<?", then steps back so the parser sees
// the whole document; the stream must therefore be seekable. On a refusal the bytes already read
// are not given back.
bool TpvxCube::LoadGroupsFromStream(TStream* AStream) {
  char two[2];
  if (AStream->Read(two, 2) != 2 || two[0] != '<' || two[1] != '?') return false;
  AStream->Seek(-2, soCurrent);
  TpvxXMLDocument doc;
  doc.LoadFromStream(AStream);
  return LoadGroupsFromXML(&doc);
}

bool TpvxCube::LoadGroupsFromFile(const std::string& AGroupsFileName) {
  TFileStream f(AGroupsFileName, fmOpenRead | fmShareDenyWrite);
  return LoadGroupsFromStream(&f);
}

// ------------------------------------------------ loading from a data source

bool TpvxCube::OpenSource() {
  bool ok = false;
  {
    TScopeExit timed([&] {
      FTimeStat->DBOpenTime += FDataSource->DBOpenTime();
      FTimeStat->OpenTime += FDataSource->OpenTime();
    });
    ok = FDataSource->Open();
  }
  if (!ok) {
    // The data source keeps the reason; the user hears it once.
    std::string reason = FDataSource->LastOpenError();
    FDataSource->Close();
    FTimeStat->DBCloseTime += FDataSource->DBCloseTime();
    FLastError = reason;
    if (!reason.empty()) pvxShowMessage(reason);
  }
  return ok;
}

void TpvxCube::CloseSource() {
  FTimeStatStart->DBCloseTime = pvxLoadTicks();
  FDataSource->Close();
  FTimeStat->DBCloseTime += pvxLoadTicks() - FTimeStatStart->DBCloseTime;
}

// Needs an opened source. A failed test returns false rather than raising, so the caller still
// closes the source in the normal way. Fields are added automatically only when the source lists
// none, which preserves a list set up beforehand.
bool TpvxCube::TestSource() {
  std::string message;
  if (!FDataSource->Test(message, FSkipFieldsWithError)) {
    FLastError = message;
    pvxShowMessage(message);
    return false;
  }
  if (FDataSource->Fields()->Count() == 0) FDataSource->AddFields();
  FDataSource->InitFields(false);
  return true;
}

void TpvxCube::CloseSourceAfterFailure() {
  // A failed load holds no dataset (and no database file) open; the
  // load's error is the one the caller hears of.
  try {
    CloseSource();
  } catch (...) {
  }
}

// Source fields whose data field is not initialized get no cube field. The record store receives
// its slots only after the list is complete, one for each cube field, which is why a field's index
// can serve as its slot number.
void TpvxCube::CreateFields() {
  TpvxSourceFields* sf = FDataSource->Fields();
  for (int32_t i = 0; i < sf->Count(); ++i) {
    TpvxSourceField* f = sf->GetField(i);
    if (f->GetDataField()->Initialized()) CubeFields()->AddDataSourceField(f);
  }
  FSourceHolder->AddFields(FFields->Count());
}

// Loads in two passes. Ordinary fields are filled while the rows are read, then their dictionaries
// are finished; fields marked CalculateAfterAll are computed afterwards from the stored records,
// so they can draw on complete data. The cube becomes active only at the end.
void TpvxCube::LoadData() {
  std::vector<TpvxFieldLoad> rowFields, afterAll;
  for (int32_t i = 0; i < FFields->Count(); ++i) {
    auto* f = dynamic_cast<TpvxCommonUVField*>(FFields->GetItem(i));
    if (!f || !f->UniqueValues()) continue;
    TpvxDataLoader* l = pvxDataLoaderOf(f);
    if (!l) continue;
    (f->CalculateAfterAll() ? afterAll : rowFields).push_back({i, l, f->UniqueValues()});
  }
  for (TpvxFieldLoad& l : rowFields) l.UV->SetLoading(true);
  pvxLoadRows(FDataSource->DataSet(), FSourceHolder.get(), rowFields, FTimeStat.get(), FTimeStatStart.get());

  pvxFinishLoads(rowFields, [](TpvxBaseUniqueValues* uv) {
    uv->Sort(true);
    uv->SetIndex();
    uv->SetLoading(false);
    uv->SetCaptionAndGroupCapacity();
    uv->LoadAttributes(false);
    uv->Recapacity();
    // The index is set again only if this second sort returns true, since the earlier SetIndex
    // then no longer matches the order.
    if (uv->Sort(false)) uv->SetIndex();
  });

  if (!afterAll.empty()) {
    for (TpvxFieldLoad& l : afterAll) l.UV->SetLoading(true);
    TpvxSourceRecord sr(this, FSourceHolder.get(), FFields->Count());
    for (int32_t r = 0; r < FSourceHolder->RecordsCount(); ++r) {
      sr.RecNo = r;
      PpvxCUVArray rec = FSourceHolder->GetSourceRec(r);
      for (TpvxFieldLoad& l : afterAll) l.Loader->AddValue(rec[l.Slot], &sr);
    }
    // The loaders wrote straight into the record slots through rec, so the store has to be told
    // that its contents changed.
    FSourceHolder->SlotsChanged();
    for (TpvxFieldLoad& l : afterAll) {
      l.UV->Sort(true);
      l.UV->SetIndex();
      l.UV->SetLoading(false);
      l.UV->SetCaptionAndGroupCapacity();
      l.UV->Recapacity();
    }
  }
  FSourceHolder->Recapacity();
  // The loader pointers kept in rowFields and afterAll must not be used after this.
  FFields->DeleteLoaders();
  FCubeState = pvst_Active;
}

// Opens, tests, reads and closes the data source, with the cube emptied first. An exception
// empties it again, records the reason and travels on. A source that fails to open or fails its
// test raises nothing: the cube just ends inactive, with the message left in FLastError.
void TpvxCube::InternalLoadFromDataSource() {
  FTimeStat->Clear();
  FTimeStatStart->FullTime = pvxLoadTicks();
  FCubeState = pvst_LoadingData;
  FLastError.clear();
  TScopeExit timed([&] { FTimeStat->FullTime += pvxLoadTicks() - FTimeStatStart->FullTime; });
  // A failed load leaves no half-filled cube behind.
  TScopeExit undo([&] {
    FCubeState = pvst_NotActive;
    ResetFieldsAndRecords();
  });
  try {
    ResetFieldsAndRecords();
    if (FDataSource && OpenSource()) {
      try {
        if (TestSource()) {
          CreateFields();
          LoadData();
        }
      } catch (...) {
        CloseSourceAfterFailure();
        throw;
      }
      // Outside the inner try, so a failing close is not attempted a second time. The undo guard
      // is still armed here, so an error from closing also discards the loaded data.
      CloseSource();
    }
  } catch (const std::exception& E) {
    // The error passes on to the caller; the reason stays for it too.
    FLastError = E.what();
    throw;
  }
  undo.Dismiss();
  if (FCubeState == pvst_LoadingData) FCubeState = pvst_NotActive;
}

// ------------------------------------------------------------- fields

TpvxCalcValueFunc TpvxCube::CalcEvent() {
  return [this](TpvxCalcField* AField, TpvxSourceRecord* ASourceRecord, Variant& AValue) {
    if (!OnGetCalcValue) return false;
    AValue = Variant();
    return OnGetCalcValue(this, AField->CubeFieldName(), ASourceRecord, AValue);
  };
}

// Adds calculated fields to a cube that may already hold records: creates the fields, gives each
// record matching slots, computes the new values record by record and then finishes the new
// dictionaries. Existing fields are not reloaded.
void TpvxCube::AddCFields(const std::vector<TpvxCFieldProperties>& ACFieldsProperties) {
  if (ACFieldsProperties.empty()) return;
  StartChange();
  std::vector<int32_t> added;
  // Declared before undo and so run after it: a failure is rolled back inside the bracket, and
  // listeners are told only once the field list is consistent again.
  TScopeExit stop([&] { StopChange(TpvxChangesInCube{chc_AddedFields}); });
  // A failure takes the half-added fields out again, last first.
  TScopeExit undo([&] {
    for (auto it = added.rbegin(); it != added.rend(); ++it) {
      // The record store may not have received the new slots yet. If five fields exist and the
      // second of two additions raises, added holds only 5; the store still has slots 0 to 4, so
      // only the field itself is removed. Going from last to first keeps the remaining indexes
      // valid.
      if (*it < FSourceHolder->BaseFieldsCount()) FSourceHolder->DeleteField(*it);
      FFields->DeleteField(*it);
    }
  });
  for (const TpvxCFieldProperties& p : ACFieldsProperties) added.push_back(CubeFields()->AddCField(p, CalcEvent()));
  FSourceHolder->AddFields(static_cast<int32_t>(added.size()));
  std::vector<TpvxDataLoader*> loaders;
  for (int32_t i : added) {
    TpvxDataLoader* l = pvxDataLoaderOf(FFields->GetItem(i));
    l->CreateUVs();
    if (auto* f = dynamic_cast<TpvxCommonUVField*>(FFields->GetItem(i)))
      if (f->UniqueValues()) f->UniqueValues()->SetLoading(true);
    loaders.push_back(l);
  }
  TpvxSourceRecord sr(this, FSourceHolder.get(), FFields->Count());
  for (int32_t r = 0; r < FSourceHolder->RecordsCount(); ++r) {
    sr.RecNo = r;
    PpvxCUVArray rec = FSourceHolder->GetSourceRec(r);
    for (size_t k = 0; k < added.size(); ++k) loaders[k]->AddValue(rec[added[k]], &sr);
  }
  FSourceHolder->SlotsChanged();
  for (int32_t i : added) {
    auto* f = dynamic_cast<TpvxCommonUVField*>(FFields->GetItem(i));
    if (!f || !f->UniqueValues()) continue;
    TpvxBaseUniqueValues* uv = f->UniqueValues();
    uv->Sort(true);
    uv->SetIndex();
    uv->SetLoading(false);
    uv->SetCaptionAndGroupCapacity();
    uv->Recapacity();
    f->SetDataLoaderType(dlt_None);
  }
  undo.Dismiss();
}

void TpvxCube::DeleteField(const std::string& AFieldName) { DeleteFieldAt(FFields->FieldIndex(AFieldName)); }

// An index outside the list is ignored, which also covers a name DeleteField could not resolve to
// a valid index. The records lose their slot before the field goes, because the slot points into
// that field's dictionary.
void TpvxCube::DeleteFieldAt(int32_t AFieldIndex) {
  if (AFieldIndex < 0 || AFieldIndex >= FFields->Count()) return;
  const int32_t none = -1;
  InBracket(TpvxChangesInCube{chc_DeletedField}, AFieldIndex, nullptr, none, [&] {
    FSourceHolder->DeleteField(AFieldIndex);
    FFields->DeleteField(AFieldIndex);
  });
}

namespace {

// Gives null for a null field or one without unique values, so callers need a single check.
TpvxSplitManager* SplitOf(TpvxCommonUVField* AField) {
  return AField && AField->UniqueValues() ? AField->UniqueValues()->SplitManager() : nullptr;
}

}  // namespace

void TpvxCube::AddDatePath(TpvxCommonUVField* AField, TpvxDateType ADatePath) {
  TpvxSplitManager* sm = SplitOf(AField);
  if (!sm || !sm->UseDateSplit() || sm->GetDatePathsManager()->GetUseDatePath(ADatePath)) return;
  // InBracket takes this by reference and reads it on closing. If AddDatePath returns 2, the alert
  // can name split 2; if it returns a negative value, no values are loaded and that negative index
  // is passed on.
  int32_t at = -1;
  InBracket(TpvxChangesInCube{chc_AddedOneSplit}, AField->Index(), AField, at, [&] {
    at = sm->GetDatePathsManager()->AddDatePath(ADatePath);
    // Loads values for the new path alone, whereas SetDatePaths reloads the add-ons as a whole.
    if (at >= 0) AField->UniqueValues()->LoadAddons({}, TpvxDateTypes{ADatePath}, TpvxTimeTypes());
  });
}

void TpvxCube::AddTimePath(TpvxCommonUVField* AField, TpvxTimeType ATimePath) {
  TpvxSplitManager* sm = SplitOf(AField);
  if (!sm || !sm->UseTimeSplit() || sm->GetTimePathsManager()->GetUseTimePath(ATimePath)) return;
  int32_t at = -1;
  InBracket(TpvxChangesInCube{chc_AddedOneSplit}, AField->Index(), AField, at, [&] {
    at = sm->GetTimePathsManager()->AddTimePath(ATimePath);
    if (at >= 0) AField->UniqueValues()->LoadAddons({}, TpvxDateTypes(), TpvxTimeTypes{ATimePath});
  });
}

void TpvxCube::RemoveSplitField(TpvxCommonUVField* AField, int32_t ASplitIndex, const std::function<void()>& ARemove) {
  // Listeners let go of the sub-field in the first bracket, before it is
  // freed in the second.
  StartChange();
  // When this runs inside an outer bracket, both changes are merged instead of being sent one
  // after the other, and listeners get a single alert widened with chc_FieldsList.
  StopChange(TpvxChangesInCube{chc_DeletingOneSplit}, AField->Index(), AField, ASplitIndex);
  InBracket(TpvxChangesInCube{chc_DeletedOneSplit}, AField->Index(), AField, ASplitIndex, ARemove);
}

void TpvxCube::RemoveDatePath(TpvxCommonUVField* AField, TpvxDateType ADatePath) {
  TpvxSplitManager* sm = SplitOf(AField);
  if (!sm || !sm->UseDateSplit()) return;
  TpvxCommonDatePathField* path = sm->GetDatePathsManager()->GetDatePathField(ADatePath);
  if (!path) return;
  // The index is read while the path still exists; the removal itself happens later, in the second
  // bracket.
  RemoveSplitField(AField, path->Index(), [&] { sm->GetDatePathsManager()->RemoveDatePath(ADatePath); });
}

void TpvxCube::RemoveTimePath(TpvxCommonUVField* AField, TpvxTimeType ATimePath) {
  TpvxSplitManager* sm = SplitOf(AField);
  if (!sm || !sm->UseTimeSplit()) return;
  TpvxCommonTimePathField* path = sm->GetTimePathsManager()->GetTimePathField(ATimePath);
  if (!path) return;
  RemoveSplitField(AField, path->Index(), [&] { sm->GetTimePathsManager()->RemoveTimePath(ATimePath); });
}

void TpvxCube::SetDatePaths(int32_t AFieldIndex, TpvxDateTypes ADatePaths) {
  if (AFieldIndex < 0 || AFieldIndex >= FFields->Count()) return;
  auto* f = dynamic_cast<TpvxCommonUVField*>(FFields->GetItem(AFieldIndex));
  TpvxSplitManager* sm = SplitOf(f);
  if (!sm || !sm->UseDateSplit()) return;
  const int32_t noSplit = -1;
  // The whole set of paths is replaced, so the alert names the field but no master field or single
  // split.
  InBracket(TpvxChangesInCube{chc_ChangedSplits}, AFieldIndex, nullptr, noSplit, [&] {
    sm->GetDatePathsManager()->SetDatePaths(ADatePaths);
    f->UniqueValues()->LoadAddons();
  });
}

void TpvxCube::SetTimePaths(int32_t AFieldIndex, TpvxTimeTypes ATimePaths) {
  if (AFieldIndex < 0 || AFieldIndex >= FFields->Count()) return;
  auto* f = dynamic_cast<TpvxCommonUVField*>(FFields->GetItem(AFieldIndex));
  TpvxSplitManager* sm = SplitOf(f);
  if (!sm || !sm->UseTimeSplit()) return;
  const int32_t noSplit = -1;
  InBracket(TpvxChangesInCube{chc_ChangedSplits}, AFieldIndex, nullptr, noSplit, [&] {
    sm->GetTimePathsManager()->SetTimePaths(ATimePaths);
    f->UniqueValues()->LoadAddons();
  });
}

void TpvxCube::AddAttribute(TpvxCommonUVField* AField, const TpvxFieldProperties& AFieldProperties) {
  if (!AField || !AField->UniqueValues()) return;
  TpvxAttributesManager* am = AField->UniqueValues()->SplitManager()->AttributesManager();
  if (am && am->FindAttribute(AFieldProperties.CubeFieldName) >= 0) return;
  StartChange();
  StopChange(TpvxChangesInCube{chc_AddedOneSplit}, AField->Index());
}

void TpvxCube::RemoveAttribute(TpvxCommonUVField* AField, const std::string& ACustomPathName) {
  if (!AField || !AField->UniqueValues()) return;
  TpvxAttributesManager* am = AField->UniqueValues()->SplitManager()->AttributesManager();
  if (!am) return;
  RemoveAttribute(AField, am->FindAttribute(ACustomPathName));
}

void TpvxCube::RemoveAttribute(TpvxCommonUVField* AField, int32_t AAttributeIndex) {
  if (!AField || !AField->UniqueValues()) return;
  TpvxAttributesManager* am = AField->UniqueValues()->SplitManager()->AttributesManager();
  if (!am || AAttributeIndex < 0 || AAttributeIndex >= am->AttributesCount()) return;
  StartChange();
  StopChange(TpvxChangesInCube{chc_ChangedSplits}, AField->Index(), AField, AAttributeIndex);
}

void TpvxCube::ClearGroups() {
  for (int32_t i = 0; i < FFields->Count(); ++i)
    if (auto* f = dynamic_cast<TpvxCommonUVField*>(FFields->GetItem(i)))
      if (f->UniqueValues()) f->UniqueValues()->ClearGroups();
}

bool TpvxCube::GetCustomAttributeValue(const std::string& AMasterFieldName, const std::string& AAttributeName,
                                       const Variant& AMasterValue, Variant& AAttributeValue) {
  // The data source is asked first, and the event is a fallback used only when there is no source
  // or it has no answer. False means that neither supplied a value.
  if (FDataSource &&
      FDataSource->GetCustomAttributeValue(AMasterFieldName, AAttributeName, AMasterValue, AAttributeValue))
    return true;
  if (OnGetCustomAttributeValue)
    return OnGetCustomAttributeValue(this, AMasterFieldName, AAttributeName, AMasterValue, AAttributeValue);
  return false;
}

// ------------------------------------------------------------- progress

void TpvxCube::InternalOnProgressStart(TpvxProgressType ProgressType) {
  if (OnProgressStart) OnProgressStart(this, ProgressType, 0);
}
void TpvxCube::InternalOnProgress(TpvxProgressType ProgressType, int Progress) {
  if (OnProgress) OnProgress(this, ProgressType, Progress);
}
void TpvxCube::InternalOnProgressStop(TpvxProgressType ProgressType) {
  if (OnProgressStop) OnProgressStop(this, ProgressType, 0);
}
