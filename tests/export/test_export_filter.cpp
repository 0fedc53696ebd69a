// The export filter base and registry, and the cell styles the filters copy
// from the grids: the fixed order of an export, its failures, the target
// file, titles, cube callbacks and the registry's order and duplicates.
#include <gtest/gtest.h>

#include <stdexcept>

#include "cube/pvxcubefields.h"
#include "export/filters/pvxexportdbf.h"
#include "export/filters/pvxexporthtml.h"
#include "export/filters/pvxexportxml.h"
#include "export/styles/pvxthemestyles.h"
#include "foundation/pvxxml.h"
#include "support_exportcube.h"

using namespace exporttest;

namespace {

// ------------------------------------------------------------------ styles

TEST(ThemeStyles, ChangesFireOnlyForNewValues) {
  TpvxCustomThemeStyle s;
  int changes = 0;
  s.OnChange = [&](TObject*) { ++changes; };
  // A fresh style already has pvclNone as its fill, so this setter finds no difference and must
  // not call OnChange.
  s.SetFillColor(pvclNone);
  EXPECT_EQ(changes, 0);
  s.SetFillColor(0x123456);
  EXPECT_EQ(changes, 1);
  TpvxFont f = s.Font();
  f.SetColor(0xFF);
  s.SetFont(f);  // only the colour differs: nothing
  EXPECT_EQ(changes, 1);
  TpvxCustomThemeStyle empty;
  // Merging takes over only what the other style sets. An untouched style sets nothing, so the
  // target keeps its values and reports no change.
  s.MergeWith(&empty);
  EXPECT_EQ(changes, 1);
  TpvxCustomThemeStyle bold;
  TpvxFont b;
  b.SetStyle(fsBold);
  // FontRef gives access to the style's own font, so this assignment does not go through SetFont.
  // The counter is not involved either way, because the handler hangs on s and not on bold.
  bold.FontRef() = b;
  s.MergeWith(&bold);
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(s.Font().HasStyle(fsBold));
  // The merge brought in the bold font but not the fill: bold never had one set, and an unset fill
  // does not overwrite 0x123456.
  EXPECT_EQ(s.FillColor(), 0x123456);
}

TEST(ThemeStyles, XmlFormAndItsReader) {
  TpvxCustomThemeStyle s;
  TpvxXMLItem item;
  s.SaveToXML(&item);
  EXPECT_EQ(item.Name(), "STYLE");
  EXPECT_EQ(item.GetProp("TextColor"), "536870911");
  // Colours are written as decimal integers. A fresh style's fill is pvclNone, so this number is
  // the text form of pvclNone.
  EXPECT_EQ(item.GetProp("FillColor"), "536870911");
  EXPECT_EQ(item.GetProp("GradientColor"), "536870911");
  EXPECT_EQ(item.GetProp("GradientDirection"), "0");
  ASSERT_EQ(item.GetCount(), 1);
  EXPECT_EQ(item.GetItems(0)->Name(), "FONT");

  TpvxCustomThemeStyle t;
  t.SetFillColor(pvclBtnFace);
  TpvxFont f;
  f.SetName("Serif");
  f.SetSize(12);
  f.SetStyle(fsItalic | fsStrikeOut);
  t.SetFont(f);
  t.SetGradientDirection(tgdCorner2);
  TpvxXMLItem saved;
  t.SaveToXML(&saved);
  // The number is signed: pvclBtnFace is 0x8000000F, which as a 32-bit integer is -2147483648 + 15
  // = -2147483633. A reader that took only unsigned values would lose such colours.
  EXPECT_EQ(saved.GetProp("FillColor"), "-2147483633");
  TpvxCustomThemeStyle back;
  back.LoadFromXML(&saved);
  EXPECT_TRUE(back.SameStyle(&t));

  // Missing attributes read as 0; a lower-case element is not read; a
  // missing FONT child is added to the element read.
  TpvxXMLItem bare;
  bare.SetName("STYLE");
  TpvxCustomThemeStyle fromBare;
  fromBare.LoadFromXML(&bare);
  EXPECT_EQ(fromBare.TextColor(), 0);
  // The 0 replaces the pvclNone a fresh style starts with, so an attribute left out of a document
  // is not the same as a style left at its defaults.
  EXPECT_EQ(fromBare.FillColor(), 0);
  EXPECT_EQ(fromBare.GradientDirection(), tgdNone);
  EXPECT_EQ(bare.GetCount(), 1);
  EXPECT_EQ(fromBare.Font().Name(), "");
  TpvxXMLItem lower;
  lower.SetName("style");
  lower.SetIntProp("FillColor", 5);
  TpvxCustomThemeStyle unread;
  unread.LoadFromXML(&lower);
  // The element name is compared by case, and on a mismatch the style is not touched at all: it
  // keeps pvclNone, neither taking the 5 nor falling to 0.
  EXPECT_EQ(unread.FillColor(), pvclNone);
}

// Sizes and heights from a document at the edges of the integers (whose
// conversion to the other once overflowed) are cut to the largest font;
// ordinary ones keep their value.
TEST(ThemeStyles, FontSizesFromADocumentAreCutToTheLargestFont) {
  // One row of the table. Exactly one of Size and Height is given, and the other is what the font
  // must work out from it.
  struct TCase {
    const char* Size;  // nullptr: no attribute
    const char* Height;
    int32_t WantSize;
    int32_t WantHeight;
  };
  // Height runs against size in sign and is 4/3 of it for ordinary fonts: size 9 gives 9 * 4 / 3 =
  // 12, stored as -12, and height -16 gives size 12. The value -2147483648 matters most, since its
  // negation does not fit 32 bits.
  const TCase cases[] = {
      {"1610612736", nullptr, TpvxFont::MaxSize, -TpvxFont::MaxHeight},
      {"-2147483648", nullptr, -TpvxFont::MaxSize, TpvxFont::MaxHeight},
      {"2147483647", nullptr, TpvxFont::MaxSize, -TpvxFont::MaxHeight},
      {nullptr, "-2147483648", TpvxFont::MaxSize, -TpvxFont::MaxHeight},
      {nullptr, "2147483647", TpvxFont::MaxSize, TpvxFont::MaxHeight},
      {"9", nullptr, 9, -12},
      {nullptr, "-16", 12, -16},
      {"0", nullptr, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Size ? c.Size : "-") + " / " + (c.Height ? c.Height : "-"));
    TpvxXMLItem style;
    style.SetName("STYLE");
    TpvxXMLItem* font = style.Add("FONT");
    font->SetProp("Name", "Sans");
    if (c.Height) font->SetProp("Height", c.Height);
    // Without a Size attribute the size reads as 0 and would undo the height.
    if (c.Size) font->SetProp("Size", c.Size);
    TpvxCustomThemeStyle s;
    s.LoadFromXML(&style);
    // For a height row the load above is only run, with nothing asserted on its result. The wanted
    // values are checked on a font set directly below.
    if (c.Size) {
      EXPECT_EQ(s.Font().Size(), c.WantSize);
      EXPECT_EQ(s.Font().Height(), c.WantHeight);
    }
    TpvxFont f;
    if (c.Height) {
      // The text is parsed as a 64-bit integer first. Both edge values still fit int32_t, so the
      // cast keeps them as they are.
      f.SetHeight(static_cast<int32_t>(std::stoll(c.Height)));
      EXPECT_EQ(f.Size(), c.WantSize);
      EXPECT_EQ(f.Height(), c.WantHeight);
    }
  }
}

TEST(ThemeStyles, GridSetsDefaultsNamesAndCopies) {
  TpvxSliceGridStyles a;
  // The last index is inclusive, so 12 means thirteen styles, numbered 0 to 12. The loop below
  // relies on this with its <= 12.
  EXPECT_EQ(a.GetLastStyleIndex(), 12);
  EXPECT_EQ(a.GetStyle(gsDataCellsTotals)->FillColor(), 0xEBFFFF);
  EXPECT_EQ(a.GetStyle(gsDataCellsTotals)->GradientColor(), pvclWhite);
  EXPECT_EQ(a.GetStyle(gsFieldsItem)->FillColor(), pvclMoneyGreen);
  EXPECT_EQ(a.GetStyle(gsFieldsItem)->GradientColor(), pvclNone);
  EXPECT_EQ(a.GetStyleName(12), "Fields item");
  EXPECT_EQ(a.GetStyle(5)->Index(), 5);
  // An index past the end gives nullptr and does not throw, unlike the filter registry's
  // GetExportFilterItem, so callers have to test the result.
  EXPECT_EQ(a.GetStyle(13), nullptr);

  TpvxSliceGridStyles b;
  int changes = 0;
  for (int i = 0; i <= 12; ++i) b.GetStyle(i)->OnChange = [&](TObject*) { ++changes; };
  a.GetStyle(3)->SetTextColor(0x0000FF);
  TpvxCustomThemeStyle* keep = b.GetStyle(3);
  b.Assign(&a);
  // Assign reports 13 changes although only style 3 differs in value. The single setters stay
  // silent for equal values; Assign does not.
  EXPECT_EQ(changes, 13);
  // Assign copies values into the existing style objects, so pointers to them, and the handlers
  // set on them, stay good.
  EXPECT_EQ(b.GetStyle(3), keep);
  EXPECT_EQ(b.GetStyle(3)->TextColor(), 0x0000FF);

  TpvxCustomThemeStyles none;
  EXPECT_EQ(none.GetStyle(0), nullptr);
}

// ------------------------------------------------------------------ filter

// A filter that records the order of its steps.
class TRecordingFilter : public TpvxCustomExportFilter {
public:
  // The TNoRegister tag keeps the filter out of the global registry; the constructor below, which
  // takes an owner, enters it there even when the owner is nullptr.
  TRecordingFilter() : TpvxCustomExportFilter(TNoRegister{}) {}
  explicit TRecordingFilter(TComponent* AOwner) : TpvxCustomExportFilter(AOwner) {}
  TModalResult ShowModal() override {
    Log += "dialog ";
    return DialogResult;
  }
  bool Start() override {
    Log += "start ";
    return StartResult;
  }
  void Run() override {
    Log += "run ";
    if (Fail) throw std::runtime_error("run failed");
  }
  // Finish asks RunSucceeded, so the outcome of Run has to be settled before Finish is called,
  // also when Run has thrown.
  void Finish() override { Log += std::string("finish(") + (RunSucceeded() ? "ok" : "failed") + ") "; }
  std::string Log;
  // The three switches below each end an export at a different stage: the dialog, Start or Run.
  TModalResult DialogResult = mrOk;
  bool StartResult = true;
  bool Fail = false;
};

TEST(ExportFilter, StepsRunInTheirOrder) {
  TpvxCube cube;
  TRecordingFilter f;
  f.SetCube(&cube);
  // The progress events belong to the cube and not to the filter, so the filter needs its cube set
  // for them to appear in the log.
  cube.OnProgressStart = [&](TpvxCube*, TpvxProgressType, int) { f.Log += "progress-start "; };
  cube.OnProgressStop = [&](TpvxCube*, TpvxProgressType, int) { f.Log += "progress-stop "; };
  f.OnBeginExport = [&](TObject*) { f.Log += "begin "; };
  EXPECT_TRUE(f.PerformExport());
  EXPECT_EQ(f.Log, "dialog begin start progress-start run progress-stop finish(ok) ");

  f.Log.clear();
  f.Fail = true;
  EXPECT_THROW(f.PerformExport(), std::runtime_error);
  // The exception reaches the caller only after progress was stopped and Finish was called, so
  // both can be relied on for cleaning up after a failed Run.
  EXPECT_EQ(f.Log, "dialog begin start progress-start run progress-stop finish(failed) ");

  f.Log.clear();
  f.Fail = false;
  f.StartResult = false;
  EXPECT_FALSE(f.PerformExport()) << "a declined start is no export";
  // Finish is missing here: it is paired with Run, not with Start. A Start that declines must
  // release whatever it has already taken.
  EXPECT_EQ(f.Log, "dialog begin start ");

  f.Log.clear();
  // StartResult is still false, but the log shows that a cancelled dialog ends the export before
  // OnBeginExport, so Start is never asked.
  f.DialogResult = mrCancel;
  EXPECT_FALSE(f.PerformExport());
  EXPECT_EQ(f.Log, "dialog ");

  f.Log.clear();
  // DialogResult is still mrCancel from the step before. The export succeeds all the same, which
  // shows that the dialog is skipped and not merely answered.
  f.SetShowDialog(false);
  f.StartResult = true;
  EXPECT_TRUE(f.PerformExport());
  EXPECT_EQ(f.Log, "begin start progress-start run progress-stop finish(ok) ");
}

TEST(ExportFilter, TitlesAndCubeCallbacks) {
  TpvxCube cube;
  FillCube(cube, {{"A", pvdt_Integer, ""}, {"B", pvdt_String, ""}},
           {{Variant(1), Variant("x")}, {Variant(2), Variant("y")}}, "");
  TRecordingFilter f;
  f.SetCube(&cube);
  EXPECT_EQ(f.GetTitle(rtReportHeader), "Pivora Export");
  EXPECT_EQ(f.GetTitle(rtWorksheet), "Cube data");
  EXPECT_EQ(f.GetTitle(rtDataHeader), "Report Data");
  // The title is worked out on each call, so a caption set after SetCube still counts.
  cube.SetCaption("Orders");
  EXPECT_EQ(f.GetTitle(rtWorksheet), "Orders");
  f.OnGetTitle = [](TObject*, TpvxExportTitle, std::string& V) { V.clear(); };
  // What the handler leaves in V is final: an emptied title stays empty and the default does not
  // come back.
  EXPECT_EQ(f.GetTitle(rtReportHeader), "");

  EXPECT_EQ(f.DoGetCubeRowCount(), 2);
  // Without a handler an export row is the cube record of the same number.
  EXPECT_EQ(f.DoGetCubeRowIndex(1), 1);
  EXPECT_EQ(f.DoGetCubeCols()->GetVisibleCount(), 2);
  f.OnGetCubeRowCount = [](TObject*, int32_t& V) { V = 1; };
  // For two rows, 1 - ARow swaps them: row 0 reads record 1 and row 1 reads record 0.
  f.OnGetCubeRowIndex = [](TObject*, int32_t ARow, int32_t& V) { V = 1 - ARow; };
  // The handler fills the columns from the cube with Update before it reaches for item 0. Hiding a
  // column leaves it in the list and only lowers the visible count, here from 2 to 1.
  f.OnGetCubeColumns = [&](TObject*, TpvxCubeDataColumns* V) {
    V->Update(&cube);
    V->GetAbsItem(0)->Visible = false;
  };
  EXPECT_EQ(f.DoGetCubeRowCount(), 1);
  EXPECT_EQ(f.DoGetCubeRowIndex(0), 1);
  EXPECT_EQ(f.DoGetCubeCols()->GetVisibleCount(), 1);
}

TEST(ExportFilter, RowCallbacksShapeTheExportedRows) {
  TpvxCube cube;
  FillCube(cube, {{"A", pvdt_Integer, ""}, {"B", pvdt_String, ""}},
           {{Variant(1), Variant("x")}, {Variant(2), Variant("y")}});
  TpvxXMLExport xml(TpvxCustomExportFilter::TNoRegister{});
  xml.SetXMLFormat(xfDataPacket);
  xml.SetCube(&cube);
  xml.SetShowDialog(false);
  TMemoryStream ms;
  // The stream takes the place of a file, so no file name is needed. It lives on the stack, so the
  // filter may only borrow it.
  xml.SetStream(&ms);
  xml.OnGetCubeRowIndex = [](TObject*, int32_t ARow, int32_t& V) { V = 1 - ARow; };
  xml.OnGetCubeColumns = [&](TObject*, TpvxCubeDataColumns* V) {
    V->Update(&cube);
    V->GetAbsItem(0)->Visible = false;
  };
  ASSERT_TRUE(xml.PerformExport());
  const std::string s(reinterpret_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size()));
  // Export row 0 maps to record 1 and gives "y", row 1 maps to record 0 and gives "x". Column A is
  // hidden, so no A attribute appears in either row.
  EXPECT_NE(s.find("<ROWDATA><ROW B=\"y\"/><ROW B=\"x\"/></ROWDATA>"), std::string::npos) << s;

  // A mapping to a record the cube does not hold is an error, not a crash.
  xml.OnGetCubeRowIndex = [](TObject*, int32_t, int32_t& V) { V = 99; };
  TMemoryStream ms2;
  xml.SetStream(&ms2);
  EXPECT_THROW(xml.PerformExport(), EListError);
}

TEST(ExportFilter, TargetFileName) {
  TTempDir dir;
  struct TCase {
    std::string FileName, DefaultPath, Want;
  };
  // A bare name is joined to the default path. A name that already has a full path is used as it
  // is, which is why the unusable "/nowhere" does no harm.
  const TCase cases[] = {
      {"report.xml", dir.Path(), dir.Path() + "/report.xml"},
      {dir.File("a.xml"), "/nowhere", dir.File("a.xml")},
  };
  TpvxCube cube;
  FillCube(cube, {{"A", pvdt_Integer, ""}}, {{Variant(1)}});
  for (const TCase& c : cases) {
    TpvxXMLExport xml(TpvxCustomExportFilter::TNoRegister{});
    xml.SetXMLFormat(xfRowset);
    xml.SetCube(&cube);
    xml.SetShowDialog(false);
    xml.SetFileName(c.FileName);
    xml.SetDefaultPath(c.DefaultPath);
    ASSERT_TRUE(xml.PerformExport());
    // The export writes the resolved path back, so FileName afterwards tells where the file really
    // is.
    EXPECT_EQ(xml.FileName(), c.Want);
    EXPECT_FALSE(ReadAll(c.Want).empty());
  }
  TpvxXMLExport none(TpvxCustomExportFilter::TNoRegister{});
  none.SetXMLFormat(xfRowset);
  none.SetShowDialog(false);
  EXPECT_FALSE(none.PerformExport()) << "no file name and no stream";
}

TEST(ExportFilter, AFailedExportLeavesTheTargetUnchanged) {
  TTempDir dir;
  TpvxCube cube;
  FillCube(cube, {{"A", pvdt_Integer, ""}}, {{Variant(1)}, {Variant(2)}, {Variant(3)}});
  TpvxDBFExport dbf(TpvxCustomExportFilter::TNoRegister{});
  TpvxHTMLExport html(TpvxCustomExportFilter::TNoRegister{});
  TpvxXMLExport xml(TpvxCustomExportFilter::TNoRegister{});
  xml.SetXMLFormat(xfDataset);
  // The list's type is spelled out because the three pointers have different types, and a plain
  // braced list could not deduce a common one.
  for (TpvxCustomExportFilter* f : std::initializer_list<TpvxCustomExportFilter*>{&dbf, &html, &xml}) {
    const std::string target = dir.File("out");
    // The old content is written anew for each filter, since the successful export at the end of a
    // round replaces the file that all three share.
    WriteAll(target, "old content");
    f->SetCube(&cube);
    f->SetShowDialog(false);
    f->SetFileName(target);
    f->OnGetCubeRowIndex = [](TObject*, int32_t ARow, int32_t& V) {
      // The failure comes at the last of three rows, after rows 0 and 1 could be delivered, so the
      // export breaks off with work already done.
      if (ARow == 2) throw std::runtime_error("source gone");
      V = ARow;
    };
    EXPECT_THROW(f->PerformExport(), std::runtime_error);
    EXPECT_EQ(ReadAll(target), "old content");
    EXPECT_EQ(dir.List().size(), 1u) << "no temporary file is left";
    // Clearing the handler restores the direct row mapping. The same filter object then exports
    // again, so a failure must leave no state behind that blocks the next run.
    f->OnGetCubeRowIndex = nullptr;
    EXPECT_TRUE(f->PerformExport());
    EXPECT_NE(ReadAll(target), "old content");
    EXPECT_EQ(dir.List().size(), 1u);
  }
  // A folder that does not exist is reported, not swallowed.
  dbf.SetFileName(dir.File("missing/out.dbf"));
  EXPECT_THROW(dbf.PerformExport(), EFCreateError);
}

TEST(ExportFilter, SetStylesCopiesIntoASetOfTheGivenClass) {
  TRecordingFilter f;
  // A new filter has a style set that is empty, not a null pointer; -1 is the last index of a set
  // without styles.
  EXPECT_EQ(f.Styles()->GetLastStyleIndex(), -1);
  TpvxSliceGridStyles grid;
  grid.GetStyle(2)->SetFillColor(0x010203);
  f.SetStyles(&grid);
  // The filter makes its own set with the run-time class of the one passed in, though it receives
  // it through the base class.
  ASSERT_NE(dynamic_cast<TpvxSliceGridStyles*>(f.Styles()), nullptr);
  TpvxCustomThemeStyles* own = f.Styles();
  EXPECT_NE(own, &grid);
  EXPECT_EQ(own->GetStyle(2)->FillColor(), 0x010203);
  grid.GetStyle(2)->SetFillColor(0x040506);
  f.SetStyles(&grid);
  EXPECT_EQ(f.Styles(), own) << "same class: values copied only";
  EXPECT_EQ(own->GetStyle(2)->FillColor(), 0x040506);
  TpvxCustomGridStyles cubeGrid;
  // A set of another class cannot take the values in place, so the filter's set is replaced and
  // own must not be used from here on. The new one has eight styles, 0 to 7.
  f.SetStyles(&cubeGrid);
  EXPECT_EQ(f.Styles()->GetLastStyleIndex(), 7);
}

// A dialog provider that answers as told.
class TScriptedDialogs : public IpvxExportDialogs {
public:
  TModalResult ShowOptions(TpvxExportOptionsForm& AForm) override {
    // The form is copied before the answer is put in, so Seen shows what the filter offered and
    // not what was chosen.
    Seen = AForm;
    // The lookup gives nullptr on a form without this control, so the provider also works for
    // filters with other options.
    if (auto* c = AForm.Choice("cbXMLFormat")) c->ItemIndex = Choice;
    return OptionsResult;
  }
  bool ExecuteSave(TpvxSaveDialogSettings& ADialog) override {
    Save = ADialog;
    ADialog.FileName = FileName;
    return SaveOk;
  }
  TpvxExportOptionsForm Seen;
  TpvxSaveDialogSettings Save;
  TModalResult OptionsResult = mrOk;
  int Choice = 1;
  bool SaveOk = true;
  std::string FileName = "chosen.xml";
};

TEST(ExportFilter, OptionsAndSaveDialogsThroughTheProvider) {
  TScriptedDialogs d;
  TpvxXMLExport xml(TpvxCustomExportFilter::TNoRegister{});
  xml.SetDialogs(&d);
  xml.SetDefaultPath("/data");
  xml.SetOverwritePrompt(true);
  // ShowModal asks twice, first for the options and then for the file, and gives mrOk only if both
  // are accepted.
  EXPECT_EQ(xml.ShowModal(), mrOk);
  ASSERT_NE(d.Seen.Choice("cbXMLFormat"), nullptr);
  EXPECT_EQ(d.Seen.Choice("cbXMLFormat")->Items.size(), 3u) << "no analysis schema without a slice";
  EXPECT_EQ(d.Seen.Choice("cbXMLFormat")->ItemIndex, xfRowset);
  // The provider picked item 1, and the item index is taken over as the format: the offered
  // xfRowset became xfDataset.
  EXPECT_EQ(xml.XMLFormat(), xfDataset);
  EXPECT_EQ(d.Save.InitialDir, "/data");
  EXPECT_TRUE(d.Save.OverwritePrompt);
  EXPECT_EQ(d.Save.DefaultExt, ".xml");
  EXPECT_EQ(xml.FileName(), "chosen.xml");
  d.SaveOk = false;
  // The options are still accepted here; the declined save dialog alone is enough to cancel.
  EXPECT_EQ(xml.ShowModal(), mrCancel);
  TMemoryStream ms;
  xml.SetStream(&ms);
  d.OptionsResult = mrCancel;
  // Both dialogs are now set to refuse, so mrOk can only mean that neither answer was used.
  EXPECT_EQ(xml.ShowModal(), mrOk) << "a stream target needs no dialog";
  TpvxDBFExport dbf(TpvxCustomExportFilter::TNoRegister{});
  EXPECT_EQ(dbf.ShowModal(), mrCancel) << "no provider: the export is cancelled";
}

// ------------------------------------------------------------------ registry

TEST(ExportRegistry, OrderDuplicatesAndRemoval) {
  // Drops whatever registry is there, so the counts below start from zero.
  pvxFreeExportFilters();
  {
    TRecordingFilter a(nullptr);
    // This one is on the heap so that it can be freed between the other two while they are still
    // registered.
    auto* b = new TRecordingFilter(nullptr);
    TRecordingFilter c(nullptr);
    TRecordingFilter hidden;
    TpvxExportFilterCollection* r = pvxExportFilters();
    ASSERT_EQ(r->Count(), 3);
    // Neither a filter that is already listed nor nullptr adds an entry, and neither is an error.
    r->Register(&a);
    r->Register(nullptr);
    EXPECT_EQ(r->Count(), 3);
    delete b;
    ASSERT_EQ(r->Count(), 2);
    EXPECT_EQ(r->GetExportFilterItem(0)->Filter(), &a);
    // The destructor took b out of the registry and the rest closed up in order of creation, so c
    // moved from index 2 to 1.
    EXPECT_EQ(r->GetExportFilterItem(1)->Filter(), &c);
    EXPECT_THROW(r->GetExportFilterItem(2), EListError);
    // Unregistering a filter that was never entered does nothing.
    r->Unregister(&hidden);
    EXPECT_EQ(r->Count(), 2);
    // The registry goes first at the end of the process; filters freed
    // later find none.
    pvxFreeExportFilters();
  }
  // By now a and c were destroyed without a registry to leave. Asking for it again gives a
  // working, empty one, which the next line frees for the tests that follow.
  EXPECT_EQ(pvxExportFilters()->Count(), 0);
  pvxFreeExportFilters();
}

TEST(ExportRegistry, FiltersDescribeThemselves) {
  EXPECT_EQ(TpvxXMLExport(TpvxCustomExportFilter::TNoRegister{}).GetDescription(), "XML Export");
  EXPECT_EQ(TpvxHTMLExport(TpvxCustomExportFilter::TNoRegister{}).GetDescription(), "HTML file");
  EXPECT_EQ(TpvxDBFExport(TpvxCustomExportFilter::TNoRegister{}).GetDescription(), "dBase (DBF) export");
  // The extension includes its dot, as it does in the save dialog's DefaultExt.
  EXPECT_EQ(TpvxDBFExport(TpvxCustomExportFilter::TNoRegister{}).DefaultExt(), ".dbf");
}

}  // namespace
