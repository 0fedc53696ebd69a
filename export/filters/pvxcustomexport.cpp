/*
 * Carries an export from the options dialog to a finished output and holds the parts that concrete
 * filters share. PerformExport may ask the user, then DoExport calls Start, Run and Finish in that
 * order. OpenOutput puts a buffered writer over the caller's stream or a new file, and CloseOutput
 * flushes and commits only when FRunSucceeded is set. A filter normally enters itself in a
 * process-wide registry, and it follows its cube and slice through free notifications so that it
 * drops its pointers when they go away.
 */
#include "export/filters/pvxcustomexport.h"

#include <exception>
#include <typeinfo>

#include "cube/pvxcube.h"
#include "export/filters/pvxexportslice.h"
#include "foundation/pvxres.h"
#include "foundation/pvxutils.h"
#include "rtl/dateutils.h"
#include "rtl/exceptions.h"
#include "slice/pvxslice.h"

// ---------------------------------------------------------------- dialogs

namespace {

// Not owned: whoever installs the object must reset the pointer before destroying it.
IpvxExportDialogs* gDialogs = nullptr;

}  // namespace

IpvxExportDialogs* pvxGetExportDialogs() { return gDialogs; }
void pvxSetExportDialogs(IpvxExportDialogs* ADialogs) { gDialogs = ADialogs; }

TpvxExportOptionsForm::TChoice* TpvxExportOptionsForm::Choice(std::string_view AName) {
  for (TChoice& c : Choices)
    if (c.Name == AName) return &c;
  return nullptr;
}

TpvxExportOptionsForm::TCheck* TpvxExportOptionsForm::Check(std::string_view AName) {
  for (TCheck& c : Checks)
    if (c.Name == AName) return &c;
  return nullptr;
}

TpvxExportOptionsForm::TEdit* TpvxExportOptionsForm::Edit(std::string_view AName) {
  for (TEdit& e : Edits)
    if (e.Name == AName) return &e;
  return nullptr;
}

void TpvxExportOptionsForm::WipePasswords() {
  for (TEdit& e : Edits)
    if (e.Password) {
      // clear() only resets the length and would leave the characters in memory. Writing through a
      // volatile pointer keeps the compiler from dropping the zeroing as a dead store.
      volatile char* p = e.Text.data();
      for (size_t i = 0; i < e.Text.size(); ++i) p[i] = 0;
      e.Text.clear();
    }
}

// ---------------------------------------------------------------- writer

TpvxExportWriter::TpvxExportWriter(TStream* ATarget, size_t ABlockSize)
    : FTarget(ATarget), FBlockSize(ABlockSize < 4096 ? 4096 : ABlockSize) {
  FBuffer.reserve(FBlockSize);
}

// Does not flush: bytes still buffered are dropped, so a successful run has to call Flush first.
TpvxExportWriter::~TpvxExportWriter() = default;

void TpvxExportWriter::Spill(size_t ANeed) {
  Flush();
  if (ANeed > FBlockSize) FBuffer.reserve(ANeed);
}

// Returns room for ACount bytes that already count as buffered, so the caller must fill all of it
// before the next call. With 4096-byte blocks and 4000 bytes held, a request for 200 flushes first
// and starts at offset 0; one for 10000 gets a larger buffer and still comes back in one piece.
char* TpvxExportWriter::Reserve(size_t ACount) {
  if (FBuffer.size() + ACount > FBlockSize) Spill(ACount);
  const size_t at = FBuffer.size();
  FBuffer.resize(at + ACount);
  return FBuffer.data() + at;
}

void TpvxExportWriter::Flush() {
  if (FBuffer.empty()) return;
  FTarget->WriteBuffer(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
  FWritten += static_cast<int64_t>(FBuffer.size());
  FBuffer.clear();
}

// ---------------------------------------------------------------- registry

namespace {

// Frees the registry when the process ends; filters destroyed after that
// find no registry.
struct TRegistryHolder {
  TpvxExportFilterCollection* Registry = nullptr;
  ~TRegistryHolder() {
    delete Registry;
    Registry = nullptr;
  }
};

TRegistryHolder& Holder() {
  static TRegistryHolder h;
  return h;
}

// Unlike pvxExportFilters this does not create the registry, so a filter destroyed after
// pvxFreeExportFilters does not bring it back.
TpvxExportFilterCollection* ExistingRegistry() { return Holder().Registry; }

}  // namespace

TpvxExportFilterCollection* pvxExportFilters() {
  TRegistryHolder& h = Holder();
  if (h.Registry == nullptr) h.Registry = new TpvxExportFilterCollection;
  return h.Registry;
}

void pvxFreeExportFilters() {
  TRegistryHolder& h = Holder();
  delete h.Registry;
  h.Registry = nullptr;
}

void TpvxExportFilterCollection::Register(TpvxCustomExportFilter* Filter) {
  if (Filter == nullptr) return;
  for (const auto& item : FItems)
    if (item->Filter() == Filter) return;
  FItems.push_back(std::make_unique<TpvxExportFilterItem>(Filter));
}

void TpvxExportFilterCollection::Unregister(TpvxCustomExportFilter* Filter) {
  for (size_t i = 0; i < FItems.size();) {
    // After an erase the next item has moved into slot i, so the index stays.
    if (FItems[i]->Filter() == Filter)
      FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
}

TpvxExportFilterItem* TpvxExportFilterCollection::GetExportFilterItem(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<size_t>(Index)].get();
}

// ---------------------------------------------------------------- filter

TpvxCustomExportFilter::TpvxCustomExportFilter(TComponent* AOwner) : TComponent(AOwner) { Construct(); }

TpvxCustomExportFilter::TpvxCustomExportFilter(TNoRegister) : TComponent(nullptr), FNoRegister(true) { Construct(); }

void TpvxCustomExportFilter::Construct() {
  if (!FNoRegister) pvxExportFilters()->Register(this);
  FShowDialog = true;
  FDefaultPath.clear();
  FShowProgress = true;
  FOverwritePrompt = false;
  FStyles = std::make_unique<TpvxCustomThemeStyles>(nullptr);
}

TpvxCustomExportFilter::~TpvxCustomExportFilter() {
  // The writer goes before the file whose stream it points to. The notifications are withdrawn
  // further down so that the cube and slice do not call a destroyed filter.
  FWriter.reset();
  FFile.reset();
  FStyles.reset();
  if (!FNoRegister)
    if (TpvxExportFilterCollection* r = ExistingRegistry()) r->Unregister(this);
  if (FCube != nullptr) FCube->RemoveFreeNotification(this);
  if (FSlice != nullptr) FSlice->RemoveFreeNotification(this);
}

void TpvxCustomExportFilter::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent != nullptr && AComponent == FCube) {
    FCube = nullptr;
    FCubeDataColumns.Clear();
  }
  if (Operation == opRemove && AComponent != nullptr && AComponent == FSlice) {
    // Compared before the reset: the filter's own source is dropped, while one set from outside
    // stays.
    if (FPivotSource == FSliceSource.get()) FPivotSource = nullptr;
    FSliceSource.reset();
    FSlice = nullptr;
  }
}

void TpvxCustomExportFilter::SetCube(TpvxCube* Value) {
  if (FCube != Value) {
    if (FCube != nullptr) FCube->RemoveFreeNotification(this);
    FCube = Value;
    if (FCube != nullptr) FCube->FreeNotification(this);
  }
  // Cleared even for the same cube, so setting it again discards columns gathered earlier.
  FCubeDataColumns.Clear();
}

void TpvxCustomExportFilter::SetPivotSource(IpvxExportPivotSource* Value) {
  FPivotSource = Value;
  SetCube(Value != nullptr ? Value->Cube() : nullptr);
}

// Wraps the slice in a source the filter owns. FPivotSource must be cleared before FSliceSource is
// replaced, or it would point to a freed object. With null, a source set from outside stays along
// with its cube; the cube is cleared only when no source is left.
void TpvxCustomExportFilter::SetSlice(TpvxSlice* Value) {
  if (FSlice != nullptr && FSlice != Value) FSlice->RemoveFreeNotification(this);
  FSlice = Value;
  if (FSlice != nullptr) FSlice->FreeNotification(this);
  if (FSliceSource != nullptr && FPivotSource == FSliceSource.get()) FPivotSource = nullptr;
  FSliceSource = Value != nullptr ? std::make_unique<TpvxExportSliceSource>(Value) : nullptr;
  if (Value != nullptr)
    SetPivotSource(FSliceSource.get());
  else if (FPivotSource == nullptr)
    SetCube(nullptr);
}

void TpvxCustomExportFilter::SetStyles(const TpvxCustomThemeStyles* Value) {
  if (Value == nullptr) return;
  const TpvxCustomThemeStyles& current = *FStyles;
  // Compares the dynamic types: styles of another class first replace the object, so Assign works
  // between objects of the same class.
  if (typeid(current) != typeid(*Value)) FStyles = Value->CreateSameKind();
  FStyles->Assign(const_cast<TpvxCustomThemeStyles*>(Value));
}

TModalResult TpvxCustomExportFilter::ShowModal() { return mrOk; }

// A cancelled dialog returns false before OnBeginExport fires. Calling DoExport directly skips the
// dialog and leaves the creation time as it was.
bool TpvxCustomExportFilter::PerformExport() {
  FCreationTime = Now();
  if (FShowDialog && ShowModal() != mrOk) return false;
  return DoExport();
}

void TpvxCustomExportFilter::ProgressEvent(int AKind, int32_t Progress) {
  if (!FShowProgress || FCube == nullptr) return;
  switch (AKind) {
    case 0: FCube->InternalOnProgressStart(pvxpExporting); break;
    case 1: FCube->InternalOnProgress(pvxpExporting, Progress); break;
    default: FCube->InternalOnProgressStop(pvxpExporting); break;
  }
}

bool TpvxCustomExportFilter::DoExport() {
  if (OnBeginExport) OnBeginExport(this);
  if (!Start()) return false;
  // CloseOutput reads this flag to decide whether to keep the output, so it must be settled before
  // Finish is called.
  FRunSucceeded = false;
  std::exception_ptr failure;
  try {
    ProgressEvent(0, 0);
    Run();
    FRunSucceeded = true;
  } catch (...) {
    failure = std::current_exception();
  }
  // Finish runs whatever Run did, so the output is always closed.
  try {
    ProgressEvent(2, 0);
  } catch (...) {
    // The first failure is the one rethrown. An exception from the stop event also clears the
    // flag, so CloseOutput will not commit even though Run had ended well.
    if (!failure) failure = std::current_exception();
    FRunSucceeded = false;
  }
  Finish();
  if (failure) std::rethrow_exception(failure);
  return true;
}

std::string TpvxCustomExportFilter::GetTitle(TpvxExportTitle AExportTitle) {
  std::string result;
  // A handler replaces the defaults entirely: if it leaves the string empty, the title is empty.
  if (OnGetTitle) {
    OnGetTitle(this, AExportTitle, result);
    return result;
  }
  const std::string caption = FCube != nullptr ? FCube->Caption() : std::string();
  switch (AExportTitle) {
    case rtReportHeader: return "Pivora Export";
    case rtWorksheet: return caption.empty() ? "Cube data" : caption;
    case rtDataHeader: return caption.empty() ? "Report Data" : caption;
  }
  return result;
}

void TpvxCustomExportFilter::PrepareSaveDialog(TpvxSaveDialogSettings& ADialog) const {
  if (FOverwritePrompt) ADialog.OverwritePrompt = true;
  ADialog.FileName = FName;
  ADialog.Filter = FFilterDesc;
  ADialog.DefaultExt = FDefaultExt;
}

int32_t TpvxCustomExportFilter::DoGetCubeRowCount() {
  int32_t value = FCube != nullptr ? FCube->RecordCount() : 0;
  if (OnGetCubeRowCount) OnGetCubeRowCount(this, value);
  return value;
}

int32_t TpvxCustomExportFilter::DoGetCubeRowIndex(int32_t ARow) {
  int32_t value = ARow;
  if (OnGetCubeRowIndex) OnGetCubeRowIndex(this, ARow, value);
  return value;
}

// Hands out the filter's own list, which a later call may refill. A handler wins over the cube;
// with neither, the list is returned as it stands.
TpvxCubeDataColumns* TpvxCustomExportFilter::DoGetCubeCols() {
  if (OnGetCubeColumns) {
    OnGetCubeColumns(this, &FCubeDataColumns);
    // A grid hands its own list (Assign shares it): the filter works on a
    // copy, so nothing it does changes the columns the grid shows.
    FCubeDataColumns.Unshare();
  } else if (FCube != nullptr) {
    FCubeDataColumns.Update(FCube);
  }
  return &FCubeDataColumns;
}

void TpvxCustomExportFilter::DoProgress(int32_t Progress) { ProgressEvent(1, Progress); }

void TpvxCustomExportFilter::ResolveFileName() {
  if (!FDefaultPath.empty() && FName.find('/') == std::string::npos) FName = FDefaultPath + "/" + FName;
}

// A caller's stream wins over a file name, and FFile then stays empty, which is how CloseOutput
// tells the two apart. False means neither was given.
bool TpvxCustomExportFilter::OpenOutput() {
  if (FName.empty() && FStream == nullptr) return false;
  FWriter.reset();
  FFile.reset();
  TStream* target = FStream;
  if (target == nullptr) {
    ResolveFileName();
    FFile = std::make_unique<TAtomicFile>(FName);
    target = FFile->Stream();
  }
  FWriter = std::make_unique<TpvxExportWriter>(target);
  return true;
}

bool TpvxCustomExportFilter::CloseOutput() {
  // Moved into locals so that the filter holds neither object after any exit, exceptions included.
  std::unique_ptr<TpvxExportWriter> writer = std::move(FWriter);
  std::unique_ptr<TAtomicFile> file = std::move(FFile);
  if (!FRunSucceeded || writer == nullptr) return false;  // the temporary file goes with `file`
  // The last block is still in the buffer and must reach the file before Commit. The result is
  // true only for a committed file, so a stream written in full also gives false.
  writer->Flush();
  if (file == nullptr) return false;
  file->Commit();
  return true;
}

void TpvxCustomExportFilter::FinishOutput() {
  // Only a file written whole reaches the desktop.
  if (CloseOutput() && FOpenAfterExport) OpenDocument(FName);
}

void TpvxCustomExportFilter::AddCheck(TpvxExportOptionsForm& AForm, const std::string& AName,
                                      const std::string& ACaption, bool AChecked, bool AEnabled) {
  TpvxExportOptionsForm::TCheck c;
  c.Name = AName;
  c.Caption = ACaption;
  c.Checked = AChecked;
  c.Enabled = AEnabled;
  AForm.Checks.push_back(std::move(c));
}

// Leaves AValue alone when the form has no such check, so the current setting survives.
void TpvxCustomExportFilter::ReadCheck(const TpvxExportOptionsForm& AForm, std::string_view AName, bool& AValue) {
  for (const auto& c : AForm.Checks)
    if (c.Name == AName) AValue = c.Checked;
}

void TpvxCustomExportFilter::BuildOptionsForm(TpvxExportOptionsForm&) {}
void TpvxCustomExportFilter::ApplyOptionsForm(const TpvxExportOptionsForm&) {}

// With a caller's stream no file name is needed, so the answer is mrOk without a dialog. With no
// dialogs installed, on the filter or globally, it is mrCancel.
TModalResult TpvxCustomExportFilter::ShowOptionsAndSaveDialog() {
  if (FStream != nullptr) return mrOk;
  IpvxExportDialogs* dialogs = FDialogs != nullptr ? FDialogs : pvxGetExportDialogs();
  if (dialogs == nullptr) return mrCancel;
  TpvxExportOptionsForm form;
  form.OkCaption = pvxResources()->Get("sOkBtn");
  form.CancelCaption = pvxResources()->Get("sCancelBtn");
  BuildOptionsForm(form);
  if (dialogs->ShowOptions(form) != mrOk) return mrCancel;
  // Applied before the save dialog, so the chosen options stay even if that one is cancelled.
  ApplyOptionsForm(form);
  TpvxSaveDialogSettings save;
  PrepareSaveDialog(save);
  if (!FDefaultPath.empty()) save.InitialDir = FDefaultPath;
  if (!dialogs->ExecuteSave(save)) return mrCancel;
  FName = save.FileName;
  return mrOk;
}
