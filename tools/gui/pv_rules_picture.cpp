// Renders the editors of range conditions and highlight rules into PNG
// files, offscreen, so a person can look at them: the one-condition
// dialog, the ranges dialog with conditions of every kind.
//   pv_rules_picture [folder]
#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <string>

#include "editors/pvxrangeframe.h"
#include "platform/pvapplication.h"
#include "platform/pvbitmap.h"
#include "rtl/dateutils.h"

namespace {

bool Save(TForm& AForm, const std::string& APath) {
  TBitmap b;
  AForm.PaintTo(&b);
  if (!b.SaveToFile(APath)) {
    std::fprintf(stderr, "cannot write %s\n", APath.c_str());
    return false;
  }
  std::printf("wrote %s\n", APath.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  pvxStartPlatform(argc, argv);
  const std::string folder = argc > 1 ? argv[1] : ".";
  bool ok = true;

  {
    TpvxRange range;
    range.SetLowRange(10);
    range.SetHighRange(20);
    TpvxRangeEditorFrame::Edit(&range, [&](TForm& F, TpvxRangeEditorFrame&) {
      ok = Save(F, folder + "/rules_range_condition.png") && ok;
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
      ok = Save(D, folder + "/rules_ranges_dialog.png") && ok;
      return false;
    });
  }
  return ok ? 0 : 1;
}
