// The base of every export filter and the process-wide registry of the
// filters that exist. A grid hands a filter what it shows (the flat cube
// grid its cube with three row and column callbacks, the pivot grid its
// slice) and its cell styles and calls PerformExport; the filter then runs
// its steps in a fixed order: options dialog, begin event, Start, progress
// start, Run, progress stop, Finish.
//
// Dialogs reach the filters through IpvxExportDialogs, so the filters build
// and run without any GUI. A file is written to a temporary file beside the
// target and takes the target's name only when the whole export succeeded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cube/pvxcubedatacolumns.h"
#include "export/filters/pvxexportpivot.h"
#include "export/styles/pvxthemestyles.h"
#include "rtl/classes.h"
#include "rtl/streams.h"
#include "rtl/types.h"

class TpvxCube;
class TpvxSlice;
class TAtomicFile;
class TpvxExportSliceSource;


enum TpvxExportTitle : uint8_t { rtReportHeader, rtWorksheet, rtDataHeader };

using TpvxExportTitleEvent = std::function<void(TObject* Sender, TpvxExportTitle ExportTitle, std::string& Value)>;
using TpvxExportGetCubeRowCountEvent = std::function<void(TObject* Sender, int32_t& Value)>;
using TpvxExportGetCubeRowIndexEvent = std::function<void(TObject* Sender, int32_t ARow, int32_t& Value)>;
using TpvxExportGetCubeColumnsEvent = std::function<void(TObject* Sender, TpvxCubeDataColumns* Value)>;

// ---- dialogs

// A filter's option form as data: drop-down lists and check boxes by name.
struct TpvxExportOptionsForm {
  struct TChoice {
    std::string Name;  // the control's name, e.g. "cbXMLFormat"
    std::string Label;
    std::vector<std::string> Items;
    int32_t ItemIndex = -1;
  };
  struct TCheck {
    std::string Name;  // e.g. "OpenCB"
    std::string Caption;
    bool Checked = false;
    bool Enabled = true;
    std::string Page;  // empty: the form's first page
  };
  // A text edit; a password edit hides what is typed, and the form's user
  // wipes its text once it has been read.
  struct TEdit {
    std::string Name;  // e.g. "edTitle"
    std::string Label;
    std::string Text;
    std::string Page;
    std::string Hint;  // an explanation shown with the edit
    bool Password = false;
    bool Multiline = false;
  };
  std::string Caption;
  std::string PageCaption;
  std::string OkCaption;
  std::string CancelCaption;
  std::vector<TChoice> Choices;
  std::vector<TCheck> Checks;
  std::vector<TEdit> Edits;
  std::vector<std::string> Pages;  // the captions of further pages

  TChoice* Choice(std::string_view AName);
  TCheck* Check(std::string_view AName);
  TEdit* Edit(std::string_view AName);
  // Overwrites the texts of the password edits.
  void WipePasswords();
};

struct TpvxSaveDialogSettings {
  std::string FileName;
  std::string Filter;      // "Description|*.ext|..."
  std::string DefaultExt;  // with its dot
  std::string InitialDir;  // empty: the dialog's own choice
  bool OverwritePrompt = false;
};

// Shows the option forms and the save dialog; the platform layer implements
// it. ShowOptions answers mrOk or mrCancel and leaves the user's choices in
// AForm; ExecuteSave answers False when the user cancelled.
class IpvxExportDialogs {
public:
  virtual ~IpvxExportDialogs() = default;
  virtual TModalResult ShowOptions(TpvxExportOptionsForm& AForm) = 0;
  virtual bool ExecuteSave(TpvxSaveDialogSettings& ADialog) = 0;
  // An error box with an OK button.
  virtual void ShowError(const std::string& AMessage) { (void)AMessage; }
};

// The dialogs every filter uses unless it is given its own; none by
// default (an export that asks for its dialog is then cancelled). The
// caller keeps ownership.
IpvxExportDialogs* pvxGetExportDialogs();
void pvxSetExportDialogs(IpvxExportDialogs* ADialogs);

// ---- buffered output

// Collects the text of a document in large blocks before writing them to
// the target stream; a writer appends through this one object.
class TpvxExportWriter {
public:
  explicit TpvxExportWriter(TStream* ATarget, size_t ABlockSize = 1 << 20);
  ~TpvxExportWriter();  // does not flush: a failed export drops its rest

  void Append(std::string_view S) {
    if (FBuffer.size() + S.size() > FBlockSize) Spill(S.size());
    FBuffer.append(S);
  }
  void Append(char C) {
    if (FBuffer.size() + 1 > FBlockSize) Spill(1);
    FBuffer.push_back(C);
  }
  // Room for ACount more bytes at the end, to be filled by the caller.
  char* Reserve(size_t ACount);
  void Flush();
  int64_t Written() const { return FWritten + static_cast<int64_t>(FBuffer.size()); }

private:
  void Spill(size_t ANeed);
  TStream* FTarget;
  size_t FBlockSize;
  std::string FBuffer;
  int64_t FWritten = 0;
};

// ---- the filter base

class TpvxCustomExportFilter : public TComponent {
public:
  explicit TpvxCustomExportFilter(TComponent* AOwner = nullptr);
  ~TpvxCustomExportFilter() override;

  // A filter that never enters the registry: construct with this tag.
  struct TNoRegister {};
  explicit TpvxCustomExportFilter(TNoRegister);

  // The caption for menus.
  virtual std::string GetDescription() const { return {}; }
  virtual TModalResult ShowModal();
  virtual bool Start() { return true; }
  virtual void Run() {}
  virtual void Finish() {}

  // Runs one export. True when the export ran; False when a dialog was
  // cancelled or Start declined. Errors pass to the caller.
  bool PerformExport();

  // The pivot grid's slice; nil for an export of cube rows. Setting it
  // makes the slice the pivot source and its cube the filter's cube.
  TpvxSlice* Slice() const { return FSlice; }
  void SetSlice(TpvxSlice* Value);
  // The pivot table to export (not owned); nil for an export of cube rows.
  // Setting it also sets the cube to the table's cube.
  IpvxExportPivotSource* PivotSource() const { return FPivotSource; }
  void SetPivotSource(IpvxExportPivotSource* Value);
  TpvxCube* Cube() const { return FCube; }
  // Stores the cube and clears the cube columns.
  void SetCube(TpvxCube* Value);
  TpvxCustomThemeStyles* Styles() const { return FStyles.get(); }
  // Copies Value's styles into the filter's own set (of Value's class).
  void SetStyles(const TpvxCustomThemeStyles* Value);

  std::string GetTitle(TpvxExportTitle AExportTitle);
  void PrepareSaveDialog(TpvxSaveDialogSettings& ADialog) const;

  int32_t DoGetCubeRowCount();
  int32_t DoGetCubeRowIndex(int32_t ARow);
  TpvxCubeDataColumns* DoGetCubeCols();
  void DoProgress(int32_t Progress);

  // ---- properties
  bool ShowDialog() const { return FShowDialog; }
  void SetShowDialog(bool Value) { FShowDialog = Value; }
  const std::string& FileName() const { return FName; }
  void SetFileName(const std::string& Value) { FName = Value; }
  const std::string& DefaultPath() const { return FDefaultPath; }
  void SetDefaultPath(const std::string& Value) { FDefaultPath = Value; }
  bool ShowProgress() const { return FShowProgress; }
  void SetShowProgress(bool Value) { FShowProgress = Value; }
  bool OverwritePrompt() const { return FOverwritePrompt; }
  void SetOverwritePrompt(bool Value) { FOverwritePrompt = Value; }
  TDateTime CreationTime() const { return FCreationTime; }
  void SetCreationTime(TDateTime Value) { FCreationTime = Value; }
  // When set, the document goes to this stream (not owned) and no file is
  // written.
  TStream* Stream() const { return FStream; }
  void SetStream(TStream* Value) { FStream = Value; }
  const std::string& DefaultExt() const { return FDefaultExt; }
  void SetDefaultExt(const std::string& Value) { FDefaultExt = Value; }
  const std::string& FilterDesc() const { return FFilterDesc; }
  void SetFilterDesc(const std::string& Value) { FFilterDesc = Value; }
  bool NoRegister() const { return FNoRegister; }
  // Hand the written file to the desktop's default application.
  bool OpenAfterExport() const { return FOpenAfterExport; }
  void SetOpenAfterExport(bool Value) { FOpenAfterExport = Value; }
  // The dialogs of this filter; nil: the process-wide ones.
  IpvxExportDialogs* Dialogs() const { return FDialogs; }
  void SetDialogs(IpvxExportDialogs* Value) { FDialogs = Value; }

  TNotifyEvent OnBeginExport;
  TpvxExportTitleEvent OnGetTitle;
  TpvxExportGetCubeRowCountEvent OnGetCubeRowCount;
  TpvxExportGetCubeRowIndexEvent OnGetCubeRowIndex;
  TpvxExportGetCubeColumnsEvent OnGetCubeColumns;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // The target name: a FileName without a folder part goes into
  // DefaultPath when that is set. The result stays in FileName.
  void ResolveFileName();
  // Start of a filter that writes its document as it runs: declines
  // without a file name and a stream; otherwise resolves the name and
  // opens the output (a temporary file beside the target, or Stream).
  bool OpenOutput();
  TpvxExportWriter* Out() const { return FWriter.get(); }
  // Finish: the output is flushed and the temporary file renamed over the
  // target when the run succeeded, otherwise dropped. Returns True when a
  // file was written, so the caller may hand it to the desktop.
  bool CloseOutput();
  // Whether the last Run returned normally.
  bool RunSucceeded() const { return FRunSucceeded; }
  // Finish of those filters: CloseOutput, then the written file goes to
  // the desktop's default application when OpenAfterExport is set.
  void FinishOutput();
  // Whether a filter's own option form opens the file after the export.
  bool FOpenAfterExport = false;

  // The options dialog of the filters that have one: with a Stream the
  // answer is mrOk at once; otherwise the form built by BuildOptionsForm
  // is shown, its choices taken back by ApplyOptionsForm, and the save
  // dialog asks for the file name.
  TModalResult ShowOptionsAndSaveDialog();
  virtual void BuildOptionsForm(TpvxExportOptionsForm& AForm);
  virtual void ApplyOptionsForm(const TpvxExportOptionsForm& AForm);
  // The form's check boxes: one added, one read back by name.
  static void AddCheck(TpvxExportOptionsForm& AForm, const std::string& AName, const std::string& ACaption,
                       bool AChecked, bool AEnabled = true);
  static void ReadCheck(const TpvxExportOptionsForm& AForm, std::string_view AName, bool& AValue);

  TpvxSlice* FSlice = nullptr;
  TpvxCube* FCube = nullptr;
  IpvxExportPivotSource* FPivotSource = nullptr;
  std::unique_ptr<TpvxExportSliceSource> FSliceSource;  // the pivot source of FSlice

private:
  void Construct();
  bool DoExport();
  void ProgressEvent(int AKind, int32_t Progress);

  std::unique_ptr<TpvxCustomThemeStyles> FStyles;
  std::string FName;
  bool FNoRegister = false;
  bool FShowDialog = true;
  TStream* FStream = nullptr;
  std::string FDefaultPath;
  bool FShowProgress = true;
  std::string FDefaultExt;
  std::string FFilterDesc;
  bool FOverwritePrompt = false;
  TDateTime FCreationTime = 0;
  TpvxCubeDataColumns FCubeDataColumns;
  IpvxExportDialogs* FDialogs = nullptr;
  bool FRunSucceeded = false;
  std::unique_ptr<TAtomicFile> FFile;
  std::unique_ptr<TpvxExportWriter> FWriter;
};

// ---- the registry

class TpvxExportFilterItem {
public:
  explicit TpvxExportFilterItem(TpvxCustomExportFilter* AFilter) : FFilter(AFilter) {}
  TpvxCustomExportFilter* Filter() const { return FFilter; }

private:
  TpvxCustomExportFilter* FFilter;  // not owned
};

// The filters in the order they registered (the order of creation).
class TpvxExportFilterCollection : public TObject {
public:
  // Nil and an already registered filter are ignored.
  void Register(TpvxCustomExportFilter* Filter);
  void Unregister(TpvxCustomExportFilter* Filter);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Raises EListError for an index out of range.
  TpvxExportFilterItem* GetExportFilterItem(int32_t Index) const;

private:
  std::vector<std::unique_ptr<TpvxExportFilterItem>> FItems;
};

// The registry, created on the first call.
TpvxExportFilterCollection* pvxExportFilters();
// Frees the registry (as at the end of the process); filters destroyed
// afterwards find none and leave nothing.
void pvxFreeExportFilters();
