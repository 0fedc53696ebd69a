/*
 * Runs the demo's main window: a tree of examples drives one cube and one slice, which the grids
 * and the chart show. Choosing a node leads through TreeChange to OpenExample, where SetActiveCube
 * loads the cube and LoadLayout applies a slice layout on top. FActiveCube remembers the loaded
 * cube node and decides the visible buttons, the files they append and the special painting. A
 * data file takes another path: it is scanned, previewed and fed to the same cube by LoadImport,
 * which goes back to the example when it fails.
 */
#include "demo/pvdemoform.h"
#include "demo/pvdemoimportforms.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "demo/pvdemodata.h"
#include "demo/pvdemoimages.h"
#include "editors/pvxchartdialogs.h"
#include "editors/pvxexportdialogs.h"
#include "editors/pvxmeasureeditor.h"
#include "editors/pvxqsformulaeditor.h"
#include "editors/pvxscriptmessages.h"
#include "editors/pvxslicegriddialogs.h"
#include "editors/pvxstyleseditor.h"
#include "export/filters/pvxexportbiff.h"
#include "export/filters/pvxexporthtml.h"
#include "export/filters/pvxexportodf.h"
#include "export/filters/pvxexportxml.h"
#include "foundation/pvxdefaultsettings.h"
#include "foundation/pvxres.h"
#include "foundation/pvxservices.h"
#include "platform/pvapplication.h"
#include "platform/pvbitmap.h"
#include "platform/pvdialogs.h"
#include "platform/pvgraphics.h"
#include "rtl/classes.h"
#include "rtl/exceptions.h"
#include "rtl/scopeguard.h"
#include "rtl/sysutils.h"
#include "scripting/bridge/pvxqsinterpreter.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxregions.h"
#include "slice/pvxslicefields.h"
#include "views/pvxhighlight.h"
#include "views/pvxsliceitems.h"

namespace fs = std::filesystem;

namespace {
// The main window's caption and the title of the program's plain messages.
const char* const kTitle = "Pivora 2 demo";

// Follows the link /proc/self/exe to the real program file; where it cannot be read, a program in
// the current folder is assumed.
fs::path ProgramPath() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::current_path() / "pivora_demo";
  return exe;
}
}  // namespace

// Goes two levels up from the program file: /opt/demo/bin/pivora_demo gives /opt/demo/data/. The
// closing slash lets callers add a file name directly.
std::string pvDemoDataPath() { return (ProgramPath().parent_path().parent_path() / "data").string() + "/"; }

std::string pvDemoProgramFolder() { return ProgramPath().parent_path().string() + "/"; }

void pvDemoStartUp() {
  pvxEnsurePlatform();
  pvxSetApplicationTitle(kTitle);
  pvxInitScripting();
  pvxRegisterViewHighlights();
  // Every dialog a menu, toolbar or popup of the window opens: the grid's,
  // the measure editor with its highlight rule dialog and frames, the
  // formula editor, the chart's and the exports'.
  pvxInstallEditorDialogs();
  pvxInstallFormulaEditor();
  pvxInstallChartDialogs();
  pvxInstallExportDialogs();
  pvxInstallScriptMessages();
}

namespace {

// Example ids from the configuration that SetActiveCube and the button handlers treat specially;
// other ids simply load their cube file. A number changed here must change in the configuration as
// well.
constexpr int32_t kIdTimed = 1, kIdReport = 3, kIdPages = 4, kIdPaint = 5, kIdFolder = 6, kIdCalendar = 7,
                  kIdFolderAppend = 16, kIdBatches = 22, kIdYears = 23;

std::string ReadText(const std::string& APath) { return pvDemoReadConfigFile(APath); }

// Works from the node down through its whole branch; a null node is ignored.
void ExpandAll(TTreeView* ATree, TTreeNode* ANode, bool AExpand) {
  if (ANode == nullptr) return;
  ATree->SetExpanded(ANode, AExpand);
  for (int32_t i = 0; i < TTreeView::ChildCount(ANode); ++i) ExpandAll(ATree, TTreeView::Child(ANode, i), AExpand);
}

// The returned pointer owns the button, so the caller has to keep it for as long as the button
// should exist. The click function is moved into the event and called without the sender.
std::unique_ptr<TButton> MakeButton(TPanel* AParent, const std::string& ACaption, int32_t ALeft, int32_t AWidth,
                                    std::function<void()> AClick) {
  auto b = std::make_unique<TButton>();
  b->SetParent(AParent);
  b->SetCaption(ACaption);
  b->SetBounds(ALeft, 1, AWidth, 23);
  b->OnClick = [AClick = std::move(AClick)](TObject*) { AClick(); };
  return b;
}

// A panel starts hidden; SetActiveCube shows the one whose buttons belong to the loaded example.
std::unique_ptr<TPanel> MakePanel(TNativeWidget* APage) {
  auto p = std::make_unique<TPanel>();
  p->SetParent(APage);
  p->SetFixedHeight(25);
  pvxAlignTop(p->Widget());
  p->SetVisible(false);
  return p;
}

}  // namespace

// Runs a handler's body and turns a standard exception into a message, so it does not leave the
// handler and reach the event loop. Exceptions of other types pass through.
template <class F>
void TMainForm::Guarded(F&& ABody) {
  try {
    ABody();
  } catch (const std::exception& E) {
    ReportError(E.what());
  }
}

// The order matters: the image lists exist before BuildLayout hands them to the tree and the axes,
// and both grids and the paint style menu exist before SetPaintStyle uses them.
TMainForm::TMainForm(const std::string& ADataPath) : TForm(nullptr), FDataPath(ADataPath) {
  // File names are appended to the path as plain text, so it has to end in a slash; an empty path
  // stays empty.
  if (!FDataPath.empty() && FDataPath.back() != '/') FDataPath += '/';
  SetCaption(kTitle);
  SetClientSize(1107, 526);
  Font().SetName("Tahoma");
  Font().SetHeight(-11);
  FontChanged();
  // Named as the window names them: the formula editor captions the
  // slice's script page with its name.
  MDCube.SetName("MDCube");
  MDSlice.SetName("MDSlice");
  Position = poScreenCenter;
  MDCube.SetSkipFieldsWithError(false);
  MDCube.SetCubeFileCompressionLevel(TCompressionLevel::clNone);
  MDSlice.SetCube(&MDCube);
  // The row objects answer the datasets' events from here on, before a cube is connected to either
  // dataset.
  FDirRows.Attach(&DirDataset);
  FCalendarRows.Attach(&CalendarDataset);
  pvDataSource1.SetDataSet(&DirDataset);
  CalendarDataSource.SetDataSet(&CalendarDataset);
  CalendarDataSource.SetDefaultDateSplitPaths({odt_Year, odt_Month, odt_Day, odt_DayOfWeek, odt_WeekNumber});

  // The four export filters, in the order their menus list them.
  Exports.push_back(std::make_unique<TpvxXMLExport>());
  auto ods = std::make_unique<TpvxODSExport>();
  ods->SetCreator("Tabulor");
  ods->SetLanguage("en");
  Exports.push_back(std::move(ods));
  Exports.push_back(std::make_unique<TpvxBIFFExport>());
  auto html = std::make_unique<TpvxHTMLExport>();
  html->SetHTMLFormat(hfHTML);
  html->SetRepeatValues(false);
  Exports.push_back(std::move(html));
  for (auto& e : Exports) {
    e->SetShowProgress(true);
    e->SetOverwritePrompt(false);
    e->SetCreationTime(0);
  }

  ImageList1 = std::make_unique<TImageList>();
  AxisImages = std::make_unique<TImageList>();
  CellImages = std::make_unique<TImageList>();
  pvDemoFillTreeImages(ImageList1.get());
  pvDemoFillAxisImages(AxisImages.get());
  pvDemoFillCellImages(CellImages.get());

  BuildLayout();
  BuildMenu();
  Pages->SetActivePageIndex(0);
  SetPaintStyle(psFlat);
  MDGrid->DataZone()->SetImages(CellImages.get());
  MDCube.Formats()->Assign(pvDefaultSettingsStore()->Format());
}

// The flag shared with queued calls is cleared before anything is taken down, so that it tells a
// call still waiting that the window is gone. The chart's toolbar then goes before the chart it
// refers to.
TMainForm::~TMainForm() {
  *FAlive = false;
  // The views let go of the slice and the cube before these go.
  pvxChartToolBar1.reset();
  pvxChart1.reset();
  CubeGrid.reset();
  MDGrid.reset();
  MDSlice.SetCube(nullptr);
}

// On the pages with a toolbar, it and the button panels are aligned to the top before the grid or
// chart takes the remaining area. The event lambdas capture the form, which owns the widgets they
// are attached to.
void TMainForm::BuildLayout() {
  Splitter2 = std::make_unique<TSplitter>();
  Splitter2->SetParent(this);
  pvxAlignClient(Splitter2->Widget());
  // The two widths add up to the client width set in the constructor: 241 + 866 = 1107.
  Splitter2->SetSizes(241, 866);

  // The left side: the tree above the example's description.
  Splitter1 = std::make_unique<TSplitter>(nullptr, true);
  Splitter1->SetParent(Splitter2->Pane(0));
  pvxAlignClient(Splitter1->Widget());
  Tree = std::make_unique<TTreeView>();
  Tree->Images = ImageList1.get();
  Tree->SetParent(Splitter1->Pane(0));
  pvxAlignClient(Tree->Widget());
  Tree->OnChange = [this](TObject*) { TreeChange(Tree->Selected()); };
  // The tree is navigated with the mouse only: every key is swallowed.
  Tree->OnKeyDown = [](TObject*, uint16_t& AKey, TShiftState) { AKey = 0; };
  CubeDescr = std::make_unique<TMemo>();
  CubeDescr->SetReadOnly(true);
  CubeDescr->SetWordWrap(true);
  CubeDescr->SetParent(Splitter1->Pane(1));
  pvxAlignClient(CubeDescr->Widget());
  // The heights add up to the client height: 455 + 71 = 526.
  Splitter1->SetSizes(455, 71);

  Pages = std::make_unique<TPageControl>();
  Pages->SetParent(Splitter2->Pane(1));
  pvxAlignClient(Pages->Widget());
  // The pages take their localized captions as they are made.
  TNativeWidget* gridPage = Pages->AddPage(pvxResources()->Get("dmCrossTbl"));
  TNativeWidget* chartPage = Pages->AddPage(pvxResources()->Get("dmChart"));
  TNativeWidget* cubePage = Pages->AddPage(pvxResources()->Get("dmSourceTbl"));
  TNativeWidget* notesPage = Pages->AddPage("Notes");

  // The grid object is made first because the toolbar needs its address, but it gets its place on
  // the page after the toolbar and the panels.
  MDGrid = std::make_unique<TpvxSliceGrid>();
  pvSliceGridToolbar1 = std::make_unique<TpvxSliceGridToolbar>();
  pvSliceGridToolbar1->SetParentWidget(gridPage);
  pvxAlignTop(pvSliceGridToolbar1->Widget());
  pvSliceGridToolbar1->SetShowHint(true);
  pvSliceGridToolbar1->SetSliceGrid(MDGrid.get());
  Panel1 = MakePanel(gridPage);
  Panel3 = MakePanel(gridPage);
  Panel4 = MakePanel(gridPage);
  Button1 = MakeButton(Panel1.get(), "Load new", 4, 120, [this] { Guarded([this] { Button1Click(); }); });
  Button2 =
      MakeButton(Panel1.get(), "Append to current cube", 128, 180, [this] { Guarded([this] { Button2Click(); }); });
  Button3 = MakeButton(Panel3.get(), "Load orders below 1100", 4, 180, [this] { Guarded([this] { Button3Click(); }); });
  Button4 =
      MakeButton(Panel3.get(), "Append orders 1100-1599", 188, 180, [this] { Guarded([this] { Button4Click(); }); });
  Button5 =
      MakeButton(Panel3.get(), "Append orders 1600-2099", 372, 180, [this] { Guarded([this] { Button5Click(); }); });
  // These three share the handlers of the order buttons: Button3Click and AppendStep tell the two
  // examples apart by the id of the active cube.
  Button6 = MakeButton(Panel4.get(), "Load 2004", 4, 120, [this] { Guarded([this] { Button3Click(); }); });
  Button7 = MakeButton(Panel4.get(), "Append 2005", 128, 120, [this] { Guarded([this] { Button4Click(); }); });
  Button8 = MakeButton(Panel4.get(), "Append 2006", 252, 120, [this] { Guarded([this] { Button5Click(); }); });

  MDGrid->SetParentWidget(gridPage);
  pvxAlignClient(MDGrid->Widget());
  MDGrid->SetSlice(&MDSlice);
  MDGrid->XAxisZone()->SetImages(AxisImages.get());
  MDGrid->YAxisZone()->SetImages(AxisImages.get());
  // The cell handlers return without a change unless FUserPaint is set; the axis image handler
  // instead looks for a chosen folder example.
  MDGrid->OnGetDataCellImageIndex = [this](TpvxSliceDataZone*, const TpvxMeasureCell& C, int32_t& I) {
    DoGetCellImageIndex(C, I);
  };
  MDGrid->OnGetDataCellText = [this](TpvxSliceDataZone*, const TpvxMeasureCell& C, std::string& T) {
    MDGridGetDataCellText(C, T);
  };
  MDGrid->OnGetDataCellStyle = [this](TpvxSliceDataZone*, const TpvxMeasureCell& C, TpvxThemeCellStates S,
                                      TpvxCustomThemeStyle& St) { DoGetCellStyle(C, S, St); };
  MDGrid->OnGetAxisCellStyle = [this](TpvxSliceCustomAxisZone*, const TpvxCellInfo& I, TpvxThemeState,
                                      TpvxCustomThemeStyle& St) { DoGetAxisCellStyle(I, St); };
  MDGrid->OnGetAxisCellImageIndex = [this](TpvxSliceCustomAxisZone* Z, const TpvxCellInfo& I, int32_t& Idx) {
    MDGridGetAxisCellImageIndex(Z, I, Idx);
  };
  SetGridStyles();

  pvxChart1 = std::make_unique<TpvxChart>();
  pvxChartToolBar1 = std::make_unique<TpvxChartToolBar>();
  pvxChartToolBar1->SetParentWidget(chartPage);
  pvxAlignTop(pvxChartToolBar1->Widget());
  pvxChartToolBar1->SetShowHint(true);
  pvxChartToolBar1->SetChart(pvxChart1.get());
  pvxChart1->SetParent(chartPage);
  pvxAlignClient(pvxChart1->Widget());
  // The settings up to EndUpdate are made as one change, so the chart need not be rebuilt after
  // each.
  pvxChart1->BeginUpdate();
  pvxChart1->SetSlice(&MDSlice);
  pvxChart1->SetpvSeriesType(stTBarSeries);
  pvxChart1->SetLogType(ltSimple);
  pvxChart1->SetMarksShowStyle(ssNone);
  pvxChart1->SetSkipNullPoints(false);
  pvxChart1->SetAllSeriesMarksStyle(smsLabelValue);
  pvxChart1->SetActive(true);
  pvxChart1->EndUpdate();

  CubeGrid = std::make_unique<TpvxCubeGrid>();
  pvxCubeGridToolbar1 = std::make_unique<TpvxCubeGridToolbar>();
  pvxCubeGridToolbar1->SetParentWidget(cubePage);
  pvxAlignTop(pvxCubeGridToolbar1->Widget());
  pvxCubeGridToolbar1->SetCubeGrid(CubeGrid.get());
  CubeGrid->SetParentWidget(cubePage);
  pvxAlignClient(CubeGrid->Widget());
  CubeGrid->SetCube(&MDCube);
  // Copies the slice grid's styles by index, so SetGridStyles has to run before this. Styles above
  // gsStatusArea would not be copied.
  for (int32_t i = 0; i <= gsStatusArea; ++i) CubeGrid->Style(i).Assign(&MDGrid->Style(i));

  NewInDemo = std::make_unique<TMemo>();
  NewInDemo->SetReadOnly(true);
  NewInDemo->SetColor(clBtnFace);
  NewInDemo->SetParent(notesPage);
  pvxAlignClient(NewInDemo->Widget());
}

void TMainForm::SetGridStyles() {
  struct TRow {
    int32_t Index;
    TColor Text, Fill, Gradient;
    TpvxThemeGradientDirection Direction;
  };
  const TRow rows[] = {
      {gsCaptionArea, clBlack, 0xEBFFFF, clWhite, tgdHorizontal},
      {gsHeaderArea, clBlack, clBtnFace, pvclNone, tgdNone},
      {gsHeaderCells, clBlack, clBtnFace, pvclNone, tgdNone},
      {gsHeaderCellsSelected, clBtnText, clBtnShadow, pvclNone, tgdNone},
      {gsDataArea, clGray, clWhite, pvclNone, tgdNone},
      {gsDataCells, clBlack, clWhite, pvclNone, tgdNone},
      {gsDataCellsSelected, clHighlightText, clHighlight, pvclNone, tgdNone},
      {gsActiveDimension, clCaptionText, clActiveCaption, clGradientActiveCaption, tgdHorizontal},
      {gsInactiveDimension, clInactiveCaptionText, clInactiveCaption, clGradientInactiveCaption, tgdHorizontal},
      {gsMeasure, clCaptionText, clGreen, clMoneyGreen, tgdHorizontal},
      {gsDataCellsTotals, clBlack, 0xEBFFFF, clWhite, tgdNone},
      {gsFieldsItem, clCaptionText, clMoneyGreen, pvclNone, tgdNone},
      {gsStatusArea, clBlack, clBtnFace, pvclNone, tgdNone},
  };
  for (const TRow& r : rows) {
    TpvxCustomThemeStyle& st = MDGrid->Style(r.Index);
    // Update takes the colours as fill, gradient, text, while the table lists the text colour
    // first.
    st.Update(r.Fill, r.Gradient, r.Text, r.Direction, false);
    st.FontRef().SetName("Tahoma");
    st.FontRef().SetHeight(-11);
    st.FontRef().SetColor(clWindowText);
  }
  MDGrid->Invalidate();
}

void TMainForm::BuildMenu() {
  MainMenu1 = std::make_unique<TMainMenu>();
  File1 = new TMenuItem();
  File1->SetCaption("File");
  MainMenu1->Items()->Add(File1);
  OpenDataFile1 = new TMenuItem();
  OpenDataFile1->SetCaption("Open data file\u2026");
  OpenDataFile1->OnClick = [this](TObject*) { Guarded([this] { OpenDataFile1Click(); }); };
  File1->Add(OpenDataFile1);
  SliceGrid1 = new TMenuItem();
  SliceGrid1->SetCaption("Slice Grid");
  MainMenu1->Items()->Add(SliceGrid1);
  Editstyles1 = new TMenuItem();
  Editstyles1->SetCaption("Edit styles...");
  Editstyles1->OnClick = [this](TObject*) { Guarded([this] { Editstyles1Click(); }); };
  SliceGrid1->Add(Editstyles1);
  PaintStyleMenu = new TMenuItem();
  PaintStyleMenu->SetCaption("Paint style");
  SliceGrid1->Add(PaintStyleMenu);
  // The captions must stand in the order of TpvxPaintStyle, because PaintStyleClick turns an
  // item's position into a style and SetPaintStyle turns a style into a position.
  for (const char* s : {"psDefault", "psStandard", "psFlat", "psXP"}) {
    auto* item = new TMenuItem();
    item->SetCaption(s);
    item->RadioItem = true;
    item->OnClick = [this](TObject* Sender) { PaintStyleClick(Sender); };
    PaintStyleMenu->Add(item);
  }
  auto* help = new TMenuItem();
  help->SetCaption("Help");
  MainMenu1->Items()->Add(help);
  About1 = new TMenuItem();
  About1->SetCaption("About ...");
  About1->OnClick = [this](TObject*) { About1Click(); };
  help->Add(About1);
}

// The skip flag is set before the tree is loaded because the parser receives it. A standard
// exception while loading becomes a message, and the window still starts.
void TMainForm::FormCreate() {
  FSkipADOExamples = true;
  Guarded([this] { LoadExamplesTree(); });
  Pages->SetActivePageIndex(0);
  SliceGrid1->SetCaption(pvxResources()->Get("dmCrossTbl"));
  MainMenu1->Attach(Widget());
}

// Selecting the node is enough to open the example, as the selection runs TreeChange. With no
// group, or a first group without children, nothing is selected.
void TMainForm::FormShow() {
  TTreeNode* first = Tree->TopNode(0);
  if (first != nullptr && TTreeView::ChildCount(first) > 0) SelectNode(TTreeView::Child(first, 0));
}

// ------------------------------------------------------------------ tree

void TMainForm::LoadExamplesTree() {
  NewInDemo->SetText("");
  // The nodes hold bare pointers to the values, so the tree is emptied before the values are
  // freed. FActiveCube points to one of those nodes and is forgotten too.
  Tree->Clear();
  FNodeValues.clear();
  FActiveCube = nullptr;
  const TDemoConfig cfg = pvDemoParseConfig(ReadText(FDataPath + pvDemoConfigFileName()), FSkipADOExamples);
  FSkipped = cfg.Skipped;
  TTreeNode* lastGroup = nullptr;
  TTreeNode* lastCube = nullptr;
  for (const TDemoConfigNode& n : cfg.Nodes) {
    auto v = std::make_unique<TTreeNodeValue>();
    v->FileName = n.FileName;
    v->Description = n.Description;
    // The value -1 marks a group for TreeChange, whatever id the configuration gives it.
    v->StateIndex = n.Kind == tnkGroup ? -1 : n.Id;
    v->NodeKind = n.Kind;
    // The list is flat and its order makes the tree: with group, cube, layout, layout, cube, both
    // layouts go under the first cube and the second cube goes under the same group.
    TTreeNode* parent = n.Kind == tnkGroup ? nullptr : n.Kind == tnkCube ? lastGroup : lastCube;
    // The node gets the bare pointer; moving the unique pointer into FNodeValues afterwards leaves
    // the object where it is.
    TTreeNode* node = Tree->AddNode(parent, n.Caption, v.get(), static_cast<int32_t>(n.Kind));
    FNodeValues.push_back(std::move(v));
    if (n.Kind == tnkGroup) lastGroup = node;
    if (n.Kind == tnkCube) lastCube = node;
  }
  std::string notes;
  for (size_t i = 0; i < cfg.Notes.size(); ++i) notes += (i ? "\n" : "") + cfg.Notes[i];
  NewInDemo->SetText(notes);
  // Nodes with children are drawn in bold.
  std::function<void(TTreeNode*)> bold = [&](TTreeNode* N) {
    TTreeView::SetNodeBold(N, TTreeView::ChildCount(N) > 0);
    for (int32_t i = 0; i < TTreeView::ChildCount(N); ++i) bold(TTreeView::Child(N, i));
  };
  for (int32_t i = 0; i < Tree->TopCount(); ++i) bold(Tree->TopNode(i));
}

// Gives null for a null node, so callers can test the result alone. FNodeValues owns the value.
TTreeNodeValue* TMainForm::NodeValue(TTreeNode* ANode) {
  return ANode != nullptr ? static_cast<TTreeNodeValue*>(TTreeView::NodeData(ANode)) : nullptr;
}

// Searches depth first, a node before its children and siblings in order, and stops at the first
// match; the result is null when nothing matches. The inner function is a std::function because a
// lambda cannot call itself by name.
TTreeNode* TMainForm::FindFirst(const std::function<bool(TTreeNode*)>& AWanted) const {
  std::function<TTreeNode*(TTreeNode*)> find = [&](TTreeNode* N) -> TTreeNode* {
    if (AWanted(N)) return N;
    for (int32_t i = 0; i < TTreeView::ChildCount(N); ++i)
      if (TTreeNode* f = find(TTreeView::Child(N, i))) return f;
    return nullptr;
  };
  for (int32_t i = 0; i < Tree->TopCount(); ++i)
    if (TTreeNode* f = find(Tree->TopNode(i))) return f;
  return nullptr;
}

// With repeated captions, the first one in tree order is found.
TTreeNode* TMainForm::FindNode(const std::string& ACaption) const {
  return FindFirst([&](TTreeNode* N) { return TTreeView::NodeText(N) == ACaption; });
}

// Groups are left out by kind, so asking for -1 does not return one.
TTreeNode* TMainForm::FindExample(int32_t AId) const {
  return FindFirst([&](TTreeNode* N) {
    const TTreeNodeValue* v = NodeValue(N);
    return v != nullptr && v->NodeKind != tnkGroup && v->StateIndex == AId;
  });
}

void TMainForm::SelectNode(TTreeNode* ANode) { Tree->SetSelected(ANode); }

// Handles a new selection: a group passes it on to its first child, while other nodes show their
// description and open. Nodes without a value are ignored.
void TMainForm::TreeChange(TTreeNode* ANode) {
  TTreeNodeValue* v = NodeValue(ANode);
  if (v == nullptr) return;
  if (v->StateIndex == -1) {
    // A group opens its first example, once the click that chose the group
    // has been handled: inside it the tree would take the choice back.
    if (TTreeView::ChildCount(ANode) == 0) return;
    pvxQueueCall(FAlive, [this, ANode] {
      // The selection may have moved on before this call runs; then the newer choice stands.
      if (Tree->Selected() != ANode) return;
      // The branches are folded first so that just the chosen example ends up unfolded. Selecting
      // the child runs TreeChange again, which opens it.
      for (int32_t i = 0; i < Tree->TopCount(); ++i) ExpandAll(Tree.get(), Tree->TopNode(i), false);
      TTreeNode* child = TTreeView::Child(ANode, 0);
      Tree->SetSelected(child);
      ExpandAll(Tree.get(), child, true);
    });
    return;
  }
  CubeDescr->SetText(StringToControl(v->Description));
  ExpandAll(Tree.get(), ANode, true);
  Guarded([&] { OpenExample(ANode, true); });
}

// ------------------------------------------------------------- examples

void TMainForm::ReportError(const std::string& AText) { pvxDialogs()->MessageDlg(AText, mtError, mbOK); }

// APath may be used after a true result; on false the reason has already been shown, so callers
// just stop.
bool TMainForm::ResolveOrReport(const std::string& AName, std::string& APath) {
  std::string error;
  if (pvDemoResolveExampleFile(CubePath(), AName, APath, error)) return true;
  ReportError(error);
  return false;
}

// A name that cannot be resolved closes the cube, so the data of the previous example does not
// stay under the new node. True means that the file is loaded.
bool TMainForm::OpenSampleCube(const std::string& AFileCube) {
  std::string path;
  if (!ResolveOrReport(AFileCube, path)) {
    MDCube.Close();
    return false;
  }
  if (MDCube.LoadFromFile(path)) return true;
  // The cube's own error text is preferred; the fixed text stands in when there is none.
  const std::string why = MDCube.LastError().empty() ? std::string("the file cannot be read") : MDCube.LastError();
  ReportError("The cube file \"" + AFileCube + "\" could not be loaded: " + why);
  return false;
}

// Reports its own failures and returns nothing, so the caller goes on with the slice as it is.
void TMainForm::LoadLayout(const std::string& AName) {
  std::string path;
  if (!ResolveOrReport(AName, path)) return;
  if (!MDSlice.LoadFromFile(path)) ReportError("The slice layout \"" + AName + "\" could not be read");
}

// Opens a cube node by making it active, and a layout node by making its parent cube active and
// then loading the layout. A layout's description becomes the cube's caption once the layout has
// been tried.
void TMainForm::OpenExample(TTreeNode* ANode, bool AClearCaption) {
  TTreeNodeValue* v = NodeValue(ANode);
  if (v == nullptr || v->NodeKind == tnkGroup) return;
  if (AClearCaption) MDCube.SetCaption(std::string());
  Pages->SetActivePageIndex(0);
  if (v->NodeKind == tnkCube) {
    SetActiveCube(ANode);
    return;
  }
  TTreeNode* parent = TTreeView::ParentNode(ANode);
  TTreeNodeValue* pv = NodeValue(parent);
  SetActiveCube(parent);
  // A data source still connected from a folder, calendar or data file load is dropped here and
  // the parent's file is read, so the layout is applied to the file's data. Otherwise the cube
  // stays loaded and its groups are cleared before the next layout.
  if (MDCube.CubeSource() != pvcs_None) {
    MDCube.SetCubeSource(pvcs_None);
    if (pv == nullptr || !OpenSampleCube(pv->FileName)) return;
  } else {
    MDCube.ClearGroups();
  }
  if (!MDCube.Active()) return;
  LoadLayout(v->FileName);
  MDCube.SetCaption(v->Description);
}

// Loads a cube node unless it is the active one already, so moving between the layouts of one cube
// does not reload it here. Passing null forgets the active cube, hides the button panels and loads
// nothing, after which the same node can be opened afresh.
void TMainForm::SetActiveCube(TTreeNode* AValue) {
  if (AValue == FActiveCube) return;
  FActiveCube = AValue;
  TTreeNodeValue* v = NodeValue(AValue);
  const int32_t id = v != nullptr ? v->StateIndex : -1;
  // The flag and the panels follow the id before the cube is loaded, so a message shown during the
  // load finds the window in its new state.
  FUserPaint = id == kIdPaint;
  Panel1->SetVisible(id == kIdFolderAppend);
  Panel3->SetVisible(id == kIdBatches);
  Panel4->SetVisible(id == kIdYears);
  MDGrid->Invalidate();
  if (v == nullptr) return;
  switch (id) {
    case kIdTimed: {
      const uint64_t start = GetTickCount64();
      if (OpenSampleCube(v->FileName)) {
        char text[64];
        // The time includes finding the file. It is taken before the message opens, so waiting for
        // the user does not count.
        std::snprintf(text, sizeof text, "Cube was loaded with %d msecs", static_cast<int>(GetTickCount64() - start));
        pvxDialogs()->MessageDlg(text, mtInformation, mbOK);
      }
      break;
    }
    case kIdReport: break;
    case kIdPages:
      if (OpenSampleCube(v->FileName)) {
        TpvxPageContainer* page = MDSlice.PageContainer();
        TpvxAxisFields* fields = page->Fields();
        // Each page field is switched to choosing a single value, and then the list of the first
        // one is dropped down. Without page fields neither step does anything.
        for (int32_t i = 0; i < fields->Count(); ++i) fields->GetItem(i)->SliceField()->SetUVFilterType(uvft_Single);
        if (fields->Count() > 0) MDGrid->PageDimsZone()->DropDown(0);
      }
      break;
    // Both folder examples open the same way; the difference is the button panel shown above.
    case kIdFolder:
    case kIdFolderAppend: OpenDirectoryCube(AValue); break;
    case kIdCalendar: OpenCalendarCube(AValue); break;
    default: OpenSampleCube(v->FileName); break;
  }
}

void TMainForm::ChooseDirectory() {
  std::string dir;
  // Without a choice the program's own folder is listed.
  if (!pvxDialogs()->SelectDirectory("Select directory", "", dir) || dir.empty()) dir = pvDemoProgramFolder();
  // This stores the name; the folder is read when the dataset goes to its first row.
  FDirRows.SetFolder(dir);
}

// Stop comes first so that the old listing is gone and the dataset counts as inactive. The cube is
// closed before its source changes, and Open then reads the new folder from the beginning.
void TMainForm::ConnectDirectory() {
  FDirRows.Stop();
  MDCube.Close();
  pvDataSource1.SetDataSet(&DirDataset);
  MDCube.SetDataSource(&pvDataSource1);
  MDCube.SetCubeSource(pvcs_DataSource);
  MDCube.Open();
}

// Expects a node with a value, which SetActiveCube has checked before calling.
void TMainForm::OpenDirectoryCube(TTreeNode* ANode) {
  ChooseDirectory();
  ConnectDirectory();
  MDCube.SetCaption(NodeValue(ANode)->Description);
  ArrangeDirectory();
}

// Can be called repeatedly: the Name dimension and the three measures are added when they are
// missing, so calls after a reload or an append make no duplicates. A field absent from the slice
// is passed over.
void TMainForm::ArrangeDirectory() {
  if (!MDCube.Active()) return;
  TpvxSliceFields* f = MDSlice.SliceFields();
  auto* measures = MDSlice.MeasuresContainer();
  MDSlice.BeginUpdate();
  TpvxAxisContainer* rows = MDSlice.YAxisContainer();
  bool hasName = false;
  for (int32_t i = 0; i < rows->Fields()->Count(); ++i) hasName |= rows->Fields()->GetItem(i)->Name() == "Name";
  if (!hasName && f->GetItemByName("Name") != nullptr)
    rows->AddDimension(f->GetItemByName("Name"), "Name", "File Name");
  const struct {
    const char* Field;
    const char* Caption;
  } wanted[] = {{"Size", "File Size"}, {"Attr", "File Attr"}, {"Time", "File Time"}};
  for (const auto& m : wanted)
    if (measures->MeasureFields()->GetIndexByName(m.Field) < 0 && f->GetItemByName(m.Field) != nullptr)
      measures->AddMeasure(f->GetItemByName(m.Field), m.Field, m.Caption, af_FirstValue);
  // The measures go to the first place of the column axis, beside the file names on the rows.
  measures->SetContainer(MDSlice.XAxisContainer());
  measures->SetPosition(0);
  MDSlice.EndUpdate();
  // File names want more room than the default header width.
  MDGrid->SetLevelSize(false, 0, 200);
}

void TMainForm::OpenCalendarCube(TTreeNode* ANode) {
  MDCube.Close();
  MDCube.SetDataSource(&CalendarDataSource);
  MDCube.SetCubeSource(pvcs_DataSource);
  MDCube.Open();
  MDCube.SetCaption(NodeValue(ANode)->Description);
  if (!MDCube.Active()) return;
  // The caption set above from the node's description picks the layout: exactly "Calendar" takes
  // calendar_en.mds, other texts take calendar.mds. The caption therefore has to be set before
  // this line.
  LoadLayout(MDCube.Caption() == "Calendar" ? "calendar_en.mds" : "calendar.mds");
}

// The caption is read before the reconnect closes the cube, and is set again once the new folder
// is open.
void TMainForm::Button1Click() {
  const std::string caption = MDCube.Caption();
  ChooseDirectory();
  ConnectDirectory();
  MDCube.SetCaption(caption);
  ArrangeDirectory();
}

void TMainForm::Button2Click() {
  if (!MDCube.Active()) return;
  ChooseDirectory();
  // Dropping the listing makes the append read the newly chosen folder instead of the one held in
  // memory.
  FDirRows.Stop();
  if (!MDCube.AppendData()) ReportError("The folder \"" + FDirRows.Folder() + "\" could not be appended");
  ArrangeDirectory();
}

// Saves the slice layout, loads or appends the file, and then loads the layout back, so the user's
// arrangement survives the change of data. If the file is not found or fails, the saved layout is
// not loaded.
void TMainForm::KeepLayoutAround(bool AAppend, const std::string& AFile) {
  TMemoryStream layout;
  MDSlice.SaveToStream(&layout, {});
  // Saving leaves the stream at its end; reading back has to start at 0.
  layout.SetPosition(0);
  std::string path;
  if (!ResolveOrReport(AFile, path)) return;
  const bool ok = AAppend ? MDCube.AppendFromFile(path) : MDCube.LoadFromFile(path);
  if (!ok) {
    const std::string why = MDCube.LastError().empty() ? std::string("the file cannot be read") : MDCube.LastError();
    ReportError("The cube file \"" + AFile + "\" could not be " + (AAppend ? "appended: " : "loaded: ") + why);
    return;
  }
  if (MDCube.Active() && layout.Size() > 0) MDSlice.LoadFromStream(&layout);
}

// Loads the first batch of the active example and gives its append buttons back, as the new cube
// holds none of the later batches. The buttons follow MDCube.Active(), so they are disabled when
// no cube is open.
void TMainForm::Button3Click() {
  TTreeNodeValue* v = NodeValue(FActiveCube);
  if (v == nullptr) return;
  if (v->StateIndex == kIdBatches) {
    KeepLayoutAround(false, "2_0_orders_1100.mdc");
    Button4->SetEnabled(MDCube.Active());
    Button5->SetEnabled(MDCube.Active());
  } else if (v->StateIndex == kIdYears) {
    KeepLayoutAround(false, "2_0_Year_2004.mdc");
    Button7->SetEnabled(MDCube.Active());
    Button8->SetEnabled(MDCube.Active());
  }
}

// AStep must be 0 or 1: it indexes the buttons and files of the active example's row. Step 1 in
// the orders example is Button5 with 2_0_append_3.mdc.
void TMainForm::AppendStep(int32_t AStep) {
  // Used before the load button, an append adds to the example's cube.
  TTreeNodeValue* v = NodeValue(FActiveCube);
  if (v == nullptr) return;
  const struct {
    int32_t Id;
    TButton* Buttons[2];
    const char* Files[2];
  } rows[] = {{kIdBatches, {Button4.get(), Button5.get()}, {"2_0_append_2.mdc", "2_0_append_3.mdc"}},
              {kIdYears, {Button7.get(), Button8.get()}, {"2_0_Year_2005.mdc", "2_0_Year_2006.mdc"}}};
  for (const auto& r : rows)
    // A disabled button appends nothing, also when called from code.
    if (r.Id == v->StateIndex && r.Buttons[AStep]->Enabled()) {
      // Disabled before the append starts, so a second click does not add the same batch again. It
      // stays disabled when the append fails; Button3Click enables it after a load.
      r.Buttons[AStep]->SetEnabled(false);
      KeepLayoutAround(true, r.Files[AStep]);
    }
}

void TMainForm::Button4Click() { AppendStep(0); }

void TMainForm::Button5Click() { AppendStep(1); }

// ------------------------------------------------------ painting, menus

void TMainForm::DoGetCellImageIndex(const TpvxMeasureCell& ACell, int32_t& AImageIndex) {
  if (!FUserPaint) return;
  // The grand total is tested first, so a cell flagged as both counts as the grand total. The
  // numbers index CellImages.
  AImageIndex = ACell.IsGrandTotal ? 2 : ACell.IsTotal ? 1 : 0;
}

void TMainForm::MDGridGetDataCellText(const TpvxMeasureCell& ACell, std::string& AText) {
  if (!FUserPaint || !(ACell.IsGrandTotal || ACell.IsTotal)) return;
  // For a total cell showing 125 the result is the localized word in brackets, a space, and then
  // 125.
  AText = "(" + pvxResources()->Get(ACell.IsGrandTotal ? "sGrandTotal" : "sTotal") + ") " + AText;
}

void TMainForm::DoGetCellStyle(const TpvxMeasureCell& ACell, TpvxThemeCellStates AStates,
                               TpvxCustomThemeStyle& AStyle) {
  // Cells in some state, such as selected ones, keep the style they came with, so the state stays
  // visible.
  if (!FUserPaint || !AStates.Empty()) return;
  // Measures count from 1 here, so the first has a part in all three components: m = 1 yields
  // (140, 60, 80). Larger values wrap at 256, as for m = 4: (260 % 256, 240, 320 % 256) = (4, 240,
  // 64).
  const int32_t m = ACell.MeasureIndex + 1;
  const TColor fill = RGBToColor(static_cast<uint8_t>((40 * m + 100) % 256), static_cast<uint8_t>((60 * m) % 256),
                                 static_cast<uint8_t>((80 * m) % 256));
  AStyle.SetGradientDirection(tgdVertical);
  AStyle.SetFillColor(fill);
  AStyle.SetGradientColor(GetHighlightColor(fill, 19));
  AStyle.FontRef().SetStyle(fsBold);
}

void TMainForm::DoGetAxisCellStyle(const TpvxCellInfo&, TpvxCustomThemeStyle& AStyle) {
  // pvclNone stands for no fill, so there is no colour to lighten or darken.
  if (!FUserPaint || AStyle.FillColor() == pvclNone) return;
  // System colours such as clBtnFace are turned into plain RGB first, because shading works on the
  // components.
  const TColor c = ColorToRGB(AStyle.FillColor());
  AStyle.SetGradientDirection(tgdHorizontal);
  AStyle.SetFillColor(GetHighlightColor(c, 19));
  AStyle.SetGradientColor(GetShadowColor(c, -50));
}

// Gives file name headers a folder or file image. It goes by the node selected in the tree, and
// leaves the index as it came for other examples, total cells and levels other than Name.
void TMainForm::MDGridGetAxisCellImageIndex(TpvxSliceCustomAxisZone* AZone, const TpvxCellInfo& AInfo,
                                            int32_t& AImageIndex) {
  TTreeNodeValue* v = NodeValue(Tree->Selected());
  if (v == nullptr || (v->StateIndex != kIdFolder && v->StateIndex != kIdFolderAppend)) return;
  const TpvxPropertiesOfCellAxis& props = AInfo.Data.CellProperties;
  if (props.Contains(pca_GrandTotal) || props.Contains(pca_StartTotal)) return;
  TpvxAxisContainer* axis = AZone->GetAxisContainer();
  if (axis == nullptr) return;
  const TpvxAxisLevelInfo level = axis->GetLevelInfo(AInfo.Data.TreeRect.Level);
  if (level.RegionField == nullptr || level.RegionField->Name() != "Name") return;
  auto* measures = MDSlice.MeasuresContainer();
  const int32_t attr = measures->MeasureFields()->GetIndexByName("Attr");
  Variant value;
  // Reads the Attr measure for the header being drawn. If the slice has no such measure, value
  // stays empty and the index becomes -1 below.
  if (attr >= 0) value = MDSlice.GetMeasureValueXY(-1, AInfo.Data.NodeLevel, 0, AInfo.Data.NodeIndex, attr, -1, -1);
  // A folder's 0x10 & 0x10 is not 0 and picks image 0, while a file's 0x20 & 0x10 is 0 and picks
  // image 1. A value that is not an integer gives -1.
  if (value.VType() == varInteger)
    AImageIndex = (value.AsInteger() & kDemoDirectoryAttr) != 0 ? 0 : 1;
  else
    AImageIndex = -1;
}

// Keeps both grids, the radio mark in the menu and FCurrentStyle in step. A style with no menu
// item is still applied, but no mark moves.
void TMainForm::SetPaintStyle(TpvxPaintStyle Value) {
  MDGrid->SetPaintStyle(Value);
  CubeGrid->SetPaintStyle(Value);
  const int32_t i = static_cast<int32_t>(Value);
  if (i >= 0 && i < PaintStyleMenu->Count()) PaintStyleMenu->Items(i)->SetChecked(true);
  FCurrentStyle = i;
}

// The cast gives null for a sender that is no menu item; that and a negative position are ignored.
void TMainForm::PaintStyleClick(TObject* Sender) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (item != nullptr && item->MenuIndex() >= 0) SetPaintStyle(static_cast<TpvxPaintStyle>(item->MenuIndex()));
}

void TMainForm::Editstyles1Click() { pvxEditGridStyles(MDGrid.get()); }

// The logo is drawn once into Picture, and the paint event just copies it. The lambda refers to
// the box itself, so Picture has to live as long as Logo can be painted.
TDemoAboutBox::TDemoAboutBox() : TButtonDialog(nullptr, "About Pivora demo", 460, 130) {
  Position = poOwnerFormCenter;
  Logo.SetParentWidget(Content());
  Logo.SetBounds(12, 12, 72, 72);
  pvDemoDrawLogo(&Picture, 72);
  Logo.OnPaint = [this](TControl*, TCanvas* C) { C->Draw(0, 0, &Picture); };
  const char* lines[] = {"Pivora 2 demo", "Version 2.0", "OLAP components, scripting and export in C++20.",
                         "Copyright (c) the Pivora developers.", "https://pivora.example.org"};
  // Five lines at a step of 22 start at 10, 32, 54, 76 and 98; the last ends at 118, within the
  // height of 130.
  int32_t y = 10;
  for (const char* l : lines) {
    auto label = std::make_unique<TLabel>();
    label->SetParent(Content());
    label->SetCaption(l);
    label->SetBounds(100, y, 350, 20);
    // The first label made is the title line and is set in bold.
    if (Labels.empty()) {
      label->Font().SetStyle(fsBold);
      label->FontChanged();
    }
    y += 22;
    Labels.push_back(std::move(label));
  }
}

void TMainForm::About1Click() {
  TDemoAboutBox box;
  box.ShowModal();
}

// The form lives on this stack frame for as long as the event loop runs. FormCreate fills the tree
// before the window appears, and FormShow then opens the first example. AShown may be empty.
int pvDemoRunMainForm(const std::string& ADataPath, const std::function<void(TMainForm&)>& AShown) {
  TMainForm form(ADataPath);
  pvxSetMainForm(&form);
  form.FormCreate();
  form.Show();
  form.FormShow();
  if (AShown) AShown(form);
  return pvxRunEventLoop();
}

// ------------------------------------------------------------ data files

void TMainForm::OpenDataFile1Click() {
  TFileDialogOptions o;
  o.Title = "Open data file";
  o.Filter =
      "Data files (*.csv *.tsv *.txt *.sqlite *.db)|*.csv;*.tsv;*.txt;*.sqlite;*.sqlite3;*.db|CSV files "
      "(*.csv)|*.csv|TSV files (*.tsv)|*.tsv|SQLite databases (*.sqlite *.db)|*.sqlite;*.sqlite3;*.db|All files|*";
  // Cancelling is no error and ends without a message.
  if (!pvxDialogs()->OpenFile(o) || o.FileName.empty()) return;
  OpenDataFile(o.FileName);
}

// Has three outcomes: an import, null with AWhy filled after an error, or null with AWhy untouched
// after a cancel. OpenDataFile relies on that difference to stay silent on a cancel. An empty
// ATable means a text file; otherwise that table of the database is scanned.
std::unique_ptr<TDemoImport> TMainForm::ScanDataFile(const std::string& AFileName, const TCSVOptions& AOptions,
                                                     const std::string& ATable, std::string& AWhy) {
  const std::string name = std::filesystem::path(AFileName).filename().string();
  std::unique_ptr<TDemoImport> import;
  TDemoProgressForm progress("Open data file", "Checking " + name + "\u2026");
  try {
    if (!progress.Run([&](const TCSVProgress& AProgress) {
          import = ATable.empty() ? TDemoImport::ScanCSV(AFileName, AOptions, AProgress)
                                  : TDemoImport::ScanSQLite(AFileName, ATable, AProgress);
        }))
      return nullptr;
  } catch (const std::exception& E) {
    AWhy = E.what();
    return nullptr;
  }
  return import;
}

// Asks for a table when the file is a database, scans the file, shows the preview and hands the
// import to LoadImport. False covers both a cancel and a reported error; until LoadImport starts,
// the open cube is not touched here.
bool TMainForm::OpenDataFile(const std::string& AFileName) {
  const std::string name = std::filesystem::path(AFileName).filename().string();
  std::string table, why;
  try {
    if (IsSQLiteFile(AFileName)) {
      const std::vector<std::string> tables = SQLiteImportTables(AFileName);
      if (tables.empty()) {
        ReportError("The database \"" + name + "\" has no tables or views to open");
        return false;
      }
      TDemoTableChooser chooser(AFileName, tables);
      if (chooser.ShowModal() != mrOk || chooser.Table().empty()) return false;
      table = chooser.Table();
    }
  } catch (const std::exception& E) {
    ReportError("The file \"" + name + "\" cannot be opened: " + std::string(E.what()));
    return false;
  }
  std::unique_ptr<TDemoImport> import = ScanDataFile(AFileName, {}, table, why);
  if (!import) {
    if (!why.empty()) ReportError("The file \"" + name + "\" cannot be opened: " + why);
    return false;
  }
  // Through this callback the preview can scan again with other options, while the table chosen
  // above stays the same. The lambda refers to local variables, so it must not be used after this
  // function returns.
  TDemoImportPreview preview(import, [&](const TCSVOptions& AOptions, std::string& AWhy) {
    return ScanDataFile(AFileName, AOptions, table, AWhy);
  });
  if (preview.ShowModal() != mrOk) return false;
  return LoadImport(std::move(import));
}

// Replaces the current example with the import. The load runs inside a block of its own, so the
// progress window is gone before the formats or an error message follow.
bool TMainForm::LoadImport(std::unique_ptr<TDemoImport> AImport) {
  TTreeNode* shown = Tree->Selected();
  // Copied now, because AImport is moved away inside the load and can no longer be asked
  // afterwards.
  const std::string caption = AImport->Caption();
  std::string why;
  bool done = false;
  {
    TDemoProgressForm progress("Open data file", "Loading " + caption + "\u2026");
    try {
      done = progress.Run([&](const TCSVProgress& AProgress) {
        // From here the cube is closed: a failure reopens the example.
        MDCube.Close();
        MDCube.SetCubeSource(pvcs_None);
        // Forgetting the active cube also lets OpenExample load the old example again after a
        // failure; otherwise SetActiveCube would see the same node and return.
        SetActiveCube(nullptr);
        // A second file never reuses the first one's fields or layout.
        MDSlice.Clear();
        ImportSource.DeleteFields();
        // The wrapper lets go of its dataset before the next line destroys the previous import.
        ImportDataset.SetDataSet(nullptr);
        FImport = std::move(AImport);
        ImportDataset.SetDataSet(FImport->MakeDataSet(AProgress));
        ImportSource.SetDataSet(&ImportDataset);
        MDCube.SetDataSource(&ImportSource);
        MDCube.SetCubeSource(pvcs_DataSource);
        // What the cube would tell the user of a failed open goes into the
        // one message below.
        std::string told;
        const TpvxShowMessageProc old =
            pvxSetShowMessageProc([&](const std::string& AText) { told += (told.empty() ? "" : "; ") + AText; });
        // Puts the old handler back on a throw as well. Declared after told, it runs before told
        // is destroyed, so the temporary handler does not outlive the text it writes to.
        TScopeExit restore([&] { pvxSetShowMessageProc(old); });
        MDCube.Open();
        // Open may fail without an exception, so an inactive cube is turned into one here. The
        // collected messages are preferred, then the cube's last error, then a fixed text.
        if (!MDCube.Active())
          throw EDatabaseError(!told.empty()                 ? told
                               : !MDCube.LastError().empty() ? MDCube.LastError()
                                                             : std::string("the cube could not be made"));
      });
      // A cancel brings no exception; giving it a text sends it the same way back as a failure.
      if (!done) why = "the load was cancelled";
    } catch (const std::exception& E) {
      why = E.what();
    }
  }
  // An empty text means success. Otherwise the cube is closed and the import's dataset and fields
  // are detached before the example returns, so that it does not start from a half-loaded source.
  if (!why.empty()) {
    MDCube.Close();
    MDCube.SetCubeSource(pvcs_None);
    ImportDataset.SetDataSet(nullptr);
    ImportSource.DeleteFields();
    // Guarded on its own, so a failure to reopen is reported and the message about the data file
    // still follows.
    if (shown != nullptr) Guarded([&] { OpenExample(shown, true); });
    ReportError("The data file \"" + caption + "\" could not be loaded: " + why +
                ". The example shown before is open again.");
    return false;
  }
  FImport->ApplyFormats(MDCube);
  MDCube.SetCaption(caption);
  CubeDescr->SetText(StringToControl("Data file " + caption + ": " + std::to_string(MDCube.RecordCount()) +
                                     " rows. Drag its fields from the field list onto the grid."));
  Pages->SetActivePageIndex(0);
  return true;
}
