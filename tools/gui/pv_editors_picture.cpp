// Renders the script editors into PNG files, offscreen, so a person can
// look at them: the code editor with a script in each language (with a
// selection, a bookmark and the active line), and the formula editor over
// a slice of the generated orders with its side panel.
//   pv_editors_picture [folder]
#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <memory>
#include <string>

#include "cube/pvxcube.h"
#include "editors/pvxqsformulaeditor.h"
#include "editors/qs_synmemo.h"
#include "platform/pvbitmap.h"
#include "scripting/bridge/pvxqsinterpreter.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "tools/gui/pv_picture.h"
#include "tools/samplegen.h"

namespace {

// Paints script editors into bitmaps and saves each as a PNG in one folder. main first turns every
// row of the sample table into its own memo and picture, then pictures a long scrolled line, and
// last a formula editor attached to a slice over the generated orders. Each save result is folded
// into one flag, and the exit code is 0 only if all saves returned true. Name becomes part of the
// file name, as in memo_pascal.png, so two rows with the same Name would write to the same file.
struct TSample {
  const char* Name;
  TSyntaxType Type;
  const char* Code;
};

// main applies the same selection, bookmark and active line to every sample, so a new one needs
// enough lines for them. The shortest here, sql, has six, and main passes 6 to SetActiveLine.
const TSample kSamples[] = {
    {"pascal", stPascal,
     "{ Share of the region's total,\n  in percent }\n"
     "procedure ShareOnGetValue(var Result: Variant);\n"
     "var\n  Total: Extended;\nbegin\n"
     "  Total := Measures['Amount'].TotalValueForDims['Region'];\n"
     "  if Total <> 0 then\n"
     "    Result := Measures['Amount'].Value * 100 / Total  // percent\n"
     "  else\n    Result := 'n/a'; (* no sales *)\nend;\n\nbegin\nend."},
    {"cpp", stCpp,
     "/* Share of the region's total,\n   in percent */\n"
     "void ShareOnGetValue(var Result)\n{\n"
     "  double total = Measures[\"Amount\"].TotalValueForDims[\"Region\"];\n"
     "  if (total != 0)\n"
     "    Result = Measures[\"Amount\"].Value * 100 / total; // percent\n"
     "  else\n    Result = \"n/a\";\n}\n\n{\n}"},
    {"basic", stVB,
     "// Share of the region's total, in percent\n"
     "Sub ShareOnGetValue(ByRef Result)\n"
     "  Dim Total\n"
     "  Total = Measures[\"Amount\"].TotalValueForDims[\"Region\"]\n"
     "  If Total <> 0 Then\n"
     "    Result = Measures[\"Amount\"].Value * 100 / Total\n"
     "  Else\n    Result = \"n/a\" /* no sales */\n  End If\nEnd Sub"},
    {"jscript", stJs,
     "/* Share of the region's total,\n   in percent */\n"
     "function ShareOnGetValue(Result)\n{\n"
     "  var total = Measures[\"Amount\"].TotalValueForDims[\"Region\"];\n"
     "  if (total != 0) Result = Measures[\"Amount\"].Value * 100 / total; // percent\n"
     "  else Result = \"n/a\";\n}"},
    {"sql", stSQL,
     "/* orders by region */\nselect Region, sum(Amount) as Total -- the sales\n"
     "from Orders\nwhere Category = \"Books\"\ngroup by Region\norder by Total desc"},
};

// The caller gets a non-null cube even when opening fails; the reason then goes to stderr.
std::unique_ptr<TpvxCube> Orders() {
  auto c = std::make_unique<TpvxCube>();
  if (!pvsample::OpenOrders(*c, 500, false))
    std::fprintf(stderr, "The generated orders do not open: %s\n", c->LastError().c_str());
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = pvxStartPicture(argc, argv);
  pvxInitScripting();
  bool ok = true;
  for (const TSample& s : kSamples) {
    // A new memo for each sample keeps the bookmark and selection of one from showing in the next.
    TqsSyntaxMemo memo(nullptr);
    memo.SetBounds(0, 0, 560, 300);
    memo.SetSyntaxType(s.Type);
    memo.SetText(s.Code);
    memo.SetSelection({3, 5}, {12, 6});
    memo.AddBookmark(2, 1);
    memo.SetActiveLine(6);
    memo.SetPos(12, 6);
    TBitmap b;
    memo.PaintTo(&b);
    // The save stands left of && so that it still runs after an earlier one has failed.
    ok = pvxSavePicture(b, folder + "/memo_" + s.Name + ".png") && ok;
  }
  // A long line scrolled to the right, with the footer message.
  {
    TqsSyntaxMemo memo(nullptr);
    memo.SetBounds(0, 0, 400, 160);
    std::string longLine = "  Result := ";
    // Ten terms of 23 characters and thirty of 24, after a prefix of 12, give 962 characters, so
    // position 200 below falls well inside the line.
    for (int i = 0; i < 40; ++i) longLine += "Measures['M" + std::to_string(i) + "'].Value + ";
    memo.SetText("begin\n" + longLine + "0;\nend.");
    memo.SetPos(200, 2);
    // The word does not occur in the script, so the search has no match.
    memo.Find("nothing");
    TBitmap b;
    memo.PaintTo(&b);
    ok = pvxSavePicture(b, folder + "/memo_long.png") && ok;
  }
  // The formula editor over a slice with a calculated measure.
  auto cube = Orders();
  // Declared after the cube and before the editor, so it is destroyed before the cube it points to
  // and after the editor that points to it.
  TpvxSlice slice;
  slice.SetName("Slice1");
  slice.SetCube(cube.get());
  slice.BeginUpdate();
  slice.XAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName("Region"));
  slice.YAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName("Category"));
  auto& measures = *slice.MeasuresContainer();
  measures.AddMeasure(slice.SliceFields()->GetItemByName("Amount"), "Amount", "Sum of amount", af_Sum);
  slice.EndUpdate();
  slice.GetScript()->SetText("begin\nend.");
  // The body reads Amount by name, so that measure is added first. An Amount of 25 in a region
  // totalling 200 gives 12.5.
  measures.AddCalcMeasure("Share", "Share", af_Formula, "ShareOnGetValue",
                          "  Result := Measures['Amount'].Value * 100 /\n"
                          "    Measures['Amount'].TotalValueForDims['Region']; // percent");
  TpvxqsFormulaEditor editor(nullptr);
  editor.SetScriptComponent(&slice);
  editor.Prepare(3);
  editor.Show();
  TBitmap b;
  editor.PaintTo(&b);
  ok = pvxSavePicture(b, folder + "/formula_editor.png") && ok;
  return ok ? 0 : 1;
}
