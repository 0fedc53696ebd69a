// A layout of page fields saved from the demo's window and loaded back, as
// the pivot toolbar saves and opens it: the screen shows again what it
// showed at the save (every cell and header, and the values each page
// field lets pass), whether the page fields filter a set of values or one
// value at a time, loaded into the running example or into one freshly
// opened; for every example of the tree whose records the demo generates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cube/pvxfilters.h"
#include "demo/pvdemoform.h"
#include "platform/pvapplication.h"
#include "rtl/streams.h"
#include "slice/pvxaxis.h"
#include "slice/pvxregions.h"
#include "slice/pvxslicefields.h"
#include "tests/demo/support_demo.h"

namespace {

class PageLayouts : public DemoAppTest {
protected:
  void Open(TMainForm& AForm, const std::string& ACaption) {
    TTreeNode* n = AForm.FindNode(ACaption);
    ASSERT_NE(n, nullptr) << ACaption;
    AForm.SelectNode(n);
  }
  static std::vector<TpvxSliceField*> PageFields(TpvxSlice& S) {
    std::vector<TpvxSliceField*> r;
    TpvxAxisFields* page = S.PageContainer()->Fields();
    for (int16_t i = 0; i < page->Count(); ++i) r.push_back(page->GetItem(i)->SliceField());
    return r;
  }
  // The grid's headers and cells, and each page field with the values it
  // lets pass.
  static std::string Screen(TpvxSlice& S) {
    std::string r = std::to_string(S.GetRowCount()) + "x" + std::to_string(S.GetColCount()) + "\n";
    if (S.GetRowCount() > 0 && S.GetColCount() > 0)
      r += S.GetAsPlainText(0, S.GetRowCount() - 1, 0, S.GetColCount() - 1, true);
    for (TpvxSliceField* p : PageFields(S)) {
      r += "page " + p->FieldName() + ":";
      for (int32_t v = 0; v < p->GetUVCount(); ++v)
        if (p->GetUVFilterOf(v)) r += " " + p->GetUVCaption(v);
      r += "\n";
    }
    return r;
  }
  // In set mode every page field lets all values but its first two pass;
  // in single mode its last value (AOther: every value, or the first).
  static void Choose(TpvxSlice& S, bool ASingle, bool AOther) {
    S.FilterManager()->StartChangeExt();
    for (TpvxSliceField* p : PageFields(S)) {
      p->SetUVFilterType(ASingle ? uvft_Single : uvft_Set);
      if (ASingle) {
        p->SetUVSingleIndex(AOther ? 0 : p->GetUVCount() - 1);
      } else {
        p->SetAllFilter();
        for (int32_t v = 0; v < std::min(p->GetUVCount() - 1, 2) && !AOther; ++v) p->SetUVFilterOf(v, false);
      }
    }
    S.FilterManager()->StopChangeExt({chf_ActivedFilterChanged}, -1);
  }
};

TEST_F(PageLayouts, ALoadedLayoutShowsThePageValuesOfItsSave) {
  // The examples over generated records (the folder listings ask for a
  // folder, the damaged file opens nothing), and one over other records to
  // open in between, so that the example is opened afresh.
  const char* examples[] = {
      "Orders 2019-2024", "Several aggregates", "Highlight rules",   "Chart",          "Calculated measure",
      "Page fields",      "Custom painting",    "Orders in batches", "Orders by year", "Calendar"};
  TMainForm form(GeneratedDataPath());
  form.FormCreate();
  form.Show();
  TpvxSlice& s = form.MDSlice;
  for (const char* example : examples)
    for (bool single : {true, false}) {
      SCOPED_TRACE(std::string(example) + (single ? ", one value at a time" : ", a set of values"));
      Open(form, example);
      ASSERT_TRUE(form.MDCube.Active());
      // An example without page fields gets its first row (or column)
      // field there, as a user drags it.
      if (PageFields(s).empty()) {
        TpvxAxisContainer* from = s.YAxisContainer()->FieldCount() > 0 ? s.YAxisContainer() : s.XAxisContainer();
        ASSERT_GT(from->FieldCount(), 0);
        s.PageContainer()->InsertFieldInPosition(from->Fields()->GetItem(0)->SliceField(), 0, "", "");
      }
      ASSERT_FALSE(PageFields(s).empty());
      Choose(s, single, false);
      const std::string saved = Screen(s);
      TMemoryStream layout;
      s.SaveToStream(&layout, {pvxiss_Groups, pvxiss_Filters, pvxiss_Charts});
      Choose(s, single, true);
      ASSERT_NE(Screen(s), saved) << "the other values show the same screen";

      layout.SetPosition(0);
      ASSERT_TRUE(s.LoadFromStream(&layout));
      EXPECT_EQ(Screen(s), saved) << "loaded into the running example";
      for (TpvxSliceField* p : PageFields(s))
        EXPECT_EQ(p->GetUVFilterType(), single ? uvft_Single : uvft_Set) << p->FieldName();

      Open(form, std::string(example) == "Custom painting" ? "Page fields" : "Custom painting");
      Open(form, example);
      layout.SetPosition(0);
      ASSERT_TRUE(s.LoadFromStream(&layout));
      EXPECT_EQ(Screen(s), saved) << "loaded into the example opened afresh";
    }
  form.Close();
}

}  // namespace
