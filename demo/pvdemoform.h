// The demo's main window: the examples tree with the description of the
// chosen example, and four pages: the pivot grid with its toolbar and the
// button rows of the append examples, the chart, the flat cube grid, and
// the notes. One cube and one slice feed all of them; choosing a node of
// the tree fills the cube from a cube file, a slice layout, a folder
// listing or a calendar, and "File > Open data file…" from a user's own CSV
// file or SQLite table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "cube/pvxdatasource.h"
#include "demo/pvdemoconfig.h"
#include "demo/pvdemodatasets.h"
#include "demo/pvdemoimport.h"
#include "platform/pvbitmap.h"
#include "platform/pvforms.h"
#include "platform/pvimagelist.h"
#include "platform/pvmenus.h"
#include "platform/pvwidgets.h"
#include "slice/pvxslice.h"
#include "views/pvxcharttoolbar.h"
#include "views/pvxchartview.h"
#include "views/pvxcubegrid.h"
#include "views/pvxcubegridtoolbar.h"
#include "views/pvxslicegrid.h"
#include "views/pvxslicegridtoolbar.h"

class TpvxCustomExportFilter;
class TTreeNode;

// What a node of the examples tree stands for.
struct TTreeNodeValue {
  std::string FileName;
  std::string Description;
  int32_t StateIndex = -1;
  TTreeNodeKind NodeKind = tnkGroup;
};

// The data folder: "data" beside the folder that holds the executable,
// with a trailing "/".
std::string pvDemoDataPath();
// The folder that holds the executable, with a trailing "/".
std::string pvDemoProgramFolder();

// Everything the process needs before the main window: the platform, the
// script languages, the highlight kinds and the editors' dialogs. Safe to
// call more than once.
void pvDemoStartUp();

// The about box: our logo, the product's name, version, notice and web
// address; it has no behaviour of its own.
class TDemoAboutBox : public TButtonDialog {
public:
  TDemoAboutBox();

private:
  TPaintBox Logo;
  TBitmap Picture;
  std::vector<std::unique_ptr<TLabel>> Labels;
};

class TMainForm : public TForm {
public:
  // ADataPath: the data folder with its trailing "/" (tests use their own).
  explicit TMainForm(const std::string& ADataPath = pvDemoDataPath());
  ~TMainForm() override;

  // The create and show steps: reads the tree, then opens the first
  // example.
  void FormCreate();
  void FormShow();

  const std::string& GetDataPath() const { return FDataPath; }
  std::string CubePath() const { return FDataPath + "cubes/"; }
  void LoadExamplesTree();
  // Lines of the configuration that were dropped as faulty.
  const std::vector<std::string>& SkippedConfigLines() const { return FSkipped; }

  // ---- the tree
  void TreeChange(TTreeNode* ANode);
  static TTreeNodeValue* NodeValue(TTreeNode* ANode);
  // The first node (depth first) whose caption is ACaption; nil when none.
  TTreeNode* FindNode(const std::string& ACaption) const;
  // The first node of example AId; nil when none.
  TTreeNode* FindExample(int32_t AId) const;
  // Chooses a node as the user does (the tree's change handler runs).
  void SelectNode(TTreeNode* ANode);

  // ---- opening examples
  void OpenExample(TTreeNode* ANode, bool AClearCaption);
  void SetActiveCube(TTreeNode* AValue);
  TTreeNode* ActiveCube() const { return FActiveCube; }
  // Loads a cube file of the cube folder; a failure is reported.
  bool OpenSampleCube(const std::string& AFileCube);
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  // The calendar's year (0: this year), for tests of leap years.
  TDemoCalendarRows& CalendarRows() { return FCalendarRows; }

  // ---- grid events and menus
  void SetPaintStyle(TpvxPaintStyle Value);
  TpvxPaintStyle GetPaintStyle() const { return MDGrid->PaintStyle(); }
  void PaintStyleClick(TObject* Sender);
  void Editstyles1Click();
  void About1Click();
  bool UserPaint() const { return FUserPaint; }
  void DoGetCellImageIndex(const TpvxMeasureCell& ACell, int32_t& AImageIndex);
  void MDGridGetDataCellText(const TpvxMeasureCell& ACell, std::string& AText);
  void DoGetCellStyle(const TpvxMeasureCell& ACell, TpvxThemeCellStates AStates, TpvxCustomThemeStyle& AStyle);
  void DoGetAxisCellStyle(const TpvxCellInfo& AInfo, TpvxCustomThemeStyle& AStyle);
  void MDGridGetAxisCellImageIndex(TpvxSliceCustomAxisZone* AZone, const TpvxCellInfo& AInfo, int32_t& AImageIndex);

  // ---- data files
  // "Open data file…": the file chosen through the dialog service, then
  // OpenDataFile.
  void OpenDataFile1Click();
  // Checks a CSV file or an SQLite database (its table chosen from a list),
  // shows the preview and, when it is accepted, loads the cube from it. Bad
  // input is reported and leaves the cube as it was; a failed or cancelled
  // load reopens the example shown before and says why. True when the cube
  // holds the file's rows.
  bool OpenDataFile(const std::string& AFileName);
  // The import the cube was last loaded from (nil before the first).
  const TDemoImport* Import() const { return FImport.get(); }

  // ---- the components (owned; data first, so the views go first)
  // Before the cube: its rows' dataset outlives it.
  std::unique_ptr<TDemoImport> FImport;
  TpvxCube MDCube;
  TpvxSlice MDSlice;
  TpvxUserDataSet DirDataset;
  TpvxUserDataSet CalendarDataset;
  TpvxDataSource pvDataSource1;
  TpvxDataSource CalendarDataSource;
  // A data file's rows: the import's dataset wrapped for the data source.
  TpvxDBDataSet ImportDataset;
  TpvxDataSource ImportSource;
  std::vector<std::unique_ptr<TpvxCustomExportFilter>> Exports;
  std::unique_ptr<TImageList> ImageList1, AxisImages, CellImages;
  std::unique_ptr<TMainMenu> MainMenu1;
  TMenuItem* File1 = nullptr;
  TMenuItem* OpenDataFile1 = nullptr;
  TMenuItem* SliceGrid1 = nullptr;
  TMenuItem* Editstyles1 = nullptr;
  TMenuItem* PaintStyleMenu = nullptr;
  TMenuItem* About1 = nullptr;
  std::unique_ptr<TSplitter> Splitter2;
  std::unique_ptr<TSplitter> Splitter1;
  std::unique_ptr<TTreeView> Tree;
  std::unique_ptr<TMemo> CubeDescr;
  std::unique_ptr<TPageControl> Pages;
  std::unique_ptr<TpvxSliceGridToolbar> pvSliceGridToolbar1;
  std::unique_ptr<TPanel> Panel1, Panel3, Panel4;
  std::unique_ptr<TButton> Button1, Button2, Button3, Button4, Button5, Button6, Button7, Button8;
  std::unique_ptr<TpvxSliceGrid> MDGrid;
  std::unique_ptr<TpvxChart> pvxChart1;
  std::unique_ptr<TpvxChartToolBar> pvxChartToolBar1;
  std::unique_ptr<TpvxCubeGridToolbar> pvxCubeGridToolbar1;
  std::unique_ptr<TpvxCubeGrid> CubeGrid;
  std::unique_ptr<TMemo> NewInDemo;

private:
  void BuildLayout();
  // The first node, depth first, that AWanted accepts; nil when none.
  TTreeNode* FindFirst(const std::function<bool(TTreeNode*)>& AWanted) const;
  void BuildMenu();
  void SetGridStyles();
  void OpenDirectoryCube(TTreeNode* ANode);
  void OpenCalendarCube(TTreeNode* ANode);
  // The folder to list, through the dialog service; the program's own
  // folder when the user chooses none.
  void ChooseDirectory();
  void ConnectDirectory();
  // The directory dimension and measures; only those still missing.
  void ArrangeDirectory();
  // Loads or appends a file of the cube folder, keeping the slice layout.
  void KeepLayoutAround(bool AAppend, const std::string& AFile);
  // The first (0) or second (1) append button of the active example.
  void AppendStep(int32_t AStep);
  bool ResolveOrReport(const std::string& AName, std::string& APath);
  void LoadLayout(const std::string& AName);
  void ReportError(const std::string& AText);
  // The first pass over a data file (a table chosen for a database), with
  // its progress; nil when it was cancelled or refused (then reported).
  std::unique_ptr<TDemoImport> ScanDataFile(const std::string& AFileName, const TCSVOptions& AOptions,
                                            const std::string& ATable, std::string& AWhy);
  bool LoadImport(std::unique_ptr<TDemoImport> AImport);
  // Runs a handler; an error it raises is reported, never lost.
  template <class F>
  void Guarded(F&& ABody);

  std::string FDataPath;
  // Cleared when the window goes: queued calls then do nothing.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  int32_t FCurrentStyle = -1;
  bool FUserPaint = false;
  TDemoDirectoryRows FDirRows;
  TDemoCalendarRows FCalendarRows;
  TTreeNode* FActiveCube = nullptr;
  bool FSkipADOExamples = false;
  std::vector<std::unique_ptr<TTreeNodeValue>> FNodeValues;
  std::vector<std::string> FSkipped;
};

// The program's window: a main form over ADataPath becomes the
// application's main form and shows, then the event loop runs until it
// closes. Returns the loop's exit code (0 when the window was closed).
// AShown runs once the form shows, before the loop (tests drive it there).
int pvDemoRunMainForm(const std::string& ADataPath, const std::function<void(TMainForm&)>& AShown = nullptr);
