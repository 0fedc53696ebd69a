// Renders the editors of range conditions and highlight rules into PNG
// files, offscreen, so a person can look at them: the one-condition
// dialog, the ranges dialog with conditions of every kind, the highlight
// rule dialog on each of its pages (the continuous rule also as icon sets
// of three and five icons), and the pivot grid with the rule.
//   pv_rules_picture [folder]
#include <cstdio>
#include <string>

#include "cube/pvxcube.h"
#include "editors/pvxcontinuoushighlightframe.h"
#include "editors/pvxhighlighteditorframe.h"
#include "editors/pvxhighlightruleeditor.h"
#include "editors/pvxrangeframe.h"
#include "editors/pvxrangehighlightframe.h"
#include "platform/pvbitmap.h"
#include "rtl/dateutils.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "tools/gui/pv_picture.h"
#include "tools/samplegen.h"
#include "views/pvxcontinuoushighlight.h"
#include "views/pvxhighlight.h"
#include "views/pvxslicegrid.h"

int main(int argc, char** argv) {
  const std::string folder = pvxStartPicture(argc, argv);
  bool ok = true;

  {
    TpvxRange range;
    range.SetLowRange(10);
    range.SetHighRange(20);
    TpvxRangeEditorFrame::Edit(&range, [&](TForm& F, TpvxRangeEditorFrame&) {
      ok = pvxSavePicture(F, folder + "/rules_range_condition.png") && ok;
      return false;
    });
  }
  {
    TpvxRanges ranges;
    TpvxRange* r = ranges.Add();
    r->SetLowRange(10);
    r->SetHighRange(20);
    ranges.SetOperator(0, rboOr);
    ranges.Add()->SetCompareObject(rcoNull);
    r = ranges.Add();
    r->SetCompareObject(rcoText);
    r->SetTextCondition(rtcStartsWith);
    r->SetText("North");
    r = ranges.Add();
    r->SetCompareObject(rcoDate);
    r->SetValueCondition(rvcBetween);
    r->SetLowRange(EncodeDate(2024, 1, 1));
    r->SetHighRange(EncodeDate(2024, 12, 31));
    r = ranges.Add();
    r->SetValueCondition(rvcGreaterOrEqual);
    r->SetLowRange(2.5);
    TpvxRangesEditor::Edit(&ranges, [&](TpvxRangesEditor& D) {
      ok = pvxSavePicture(D, folder + "/rules_ranges_dialog.png") && ok;
      return false;
    });
  }
  pvxInstallHighlightEditorFrames();
  TpvxRangeHighlight rule;
  rule.Range()->SetValueCondition(rvcGreater);
  rule.Range()->SetLowRange(20000);
  rule.Style()->SetFillColor(clSkyBlue);
  rule.Style()->SetTextColor(clNavy);
  TpvxFont bold = rule.Style()->Font();
  bold.SetStyle(fsBold);
  rule.Style()->SetFont(bold);
  rule.SetApplyTo(pvxApplyToBit(hatCells) | pvxApplyToBit(hatTotals));
  {
    TpvxHighlightRuleEditorDialog dialog;
    dialog.Execute(&rule, [&](TpvxHighlightRuleEditorDialog& D) {
      ok = pvxSavePicture(D, folder + "/rules_rule_dialog_range.png") && ok;
      for (size_t i = 0; i < D.Rules().size(); ++i) {
        if (D.Rules()[i].RuleClass == "TpvxRangeHighlight") continue;
        D.SelectRuleClick(static_cast<int32_t>(i));
        ok = pvxSavePicture(D, folder + "/rules_rule_dialog_" + D.Rules()[i].RuleClass + ".png") && ok;
      }
      return false;
    });
  }
  {
    // The icon-set kind chosen while the dialog is on screen, as the user
    // does: every row with its icon chooser.
    TpvxContinuousHighlight scale;
    TpvxHighlightRuleEditorDialog dialog;
    dialog.Execute(&scale, [&](TpvxHighlightRuleEditorDialog& D) {
      D.Show();
      auto* frame =
          static_cast<TpvxContinuousHighlightEditorFrame*>(D.Rules()[static_cast<size_t>(D.ActiveRule())].Frame);
      frame->cbHighlightKind->SetItemIndex(chkIconSet);
      ok = pvxSavePicture(D, folder + "/rules_rule_dialog_icon_set.png") && ok;
      // A set of five icons, the lowest row showing a red flag.
      frame->cbIconSet->SetItemIndex(15);
      frame->Rule()->SetImageIndex(0, 36);
      ok = pvxSavePicture(D, folder + "/rules_rule_dialog_icon_set_five.png") && ok;
      D.Hide();
      return false;
    });
  }
  {
    TpvxCube cube;
    if (!pvxOpenOrdersPicture(cube)) return 1;
    TpvxSlice slice;
    pvxLayOutOrdersPicture(slice, cube);
    auto* m = slice.MeasuresContainer();
    m->GetMeasure(0)->Highlights()->Add("TpvxRangeHighlight")->Assign(&rule);
    TForm host;
    host.SetClientSize(760, 260);
    TpvxSliceGrid grid(&host);
    grid.SetParentWidget(host.Widget());
    grid.SetBounds(0, 0, 760, 260);
    grid.SetSlice(&slice);
    TBitmap b;
    grid.PaintTo(&b);
    ok = b.SaveToFile(folder + "/rules_grid_range_rule.png") && ok;
    std::printf("wrote %s/rules_grid_range_rule.png\n", folder.c_str());
  }
  return ok ? 0 : 1;
}
