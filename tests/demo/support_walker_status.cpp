// The status band's figures for the selection (support_walker_checks.h).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "slice/pvxslice.h"
#include "tests/demo/support_walker_checks.h"
#include "views/pvxslicegrid.h"
#include "views/pvxslicestatus.h"

namespace walk {

// Recomputes the figures for the selected rectangle and compares each with the text the band shows
// for it. The figures come from the oracle's SQL when it can answer every cell, otherwise from the
// slice's own cells. Only functions in ArgFuncs are compared.
void TWalkSqlCheck::CheckStatusBand() {
  TpvxSliceGrid* g = W.Form->MDGrid.get();
  TpvxSliceStatusZone* s = g->StatusZone();
  const TpvxSetSelAgrFunc shown = s->ArgFuncs();
  if (shown.Empty()) return;
  const TDataRect r = g->GetSelection().Rect;
  double sum = 0, lo = 0, hi = 0;
  int32_t count = 0, numbers = 0;
  bool other = false;
  // The first number sets both lo and hi, so a selection holding only -5 and -3 gets -3 as its
  // maximum and not the initial 0.
  const auto add = [&](double V) {
    lo = numbers == 0 ? V : std::min(lo, V);
    hi = numbers == 0 ? V : std::max(hi, V);
    sum += V;
    ++numbers;
  };
  std::string why;
  bool outside = false;
  if (r.Left >= 0 && r.Top >= 0) {
    // Both bounds are inclusive: columns 2 to 4 and rows 0 to 9 make 3 * 10 = 30 cells. The cast
    // comes before the product, which could overflow 32 bits.
    const int64_t area = static_cast<int64_t>(r.Right - r.Left + 1) * (r.Bottom - r.Top + 1);
    if (area > 200000) return LeftOut("status band: a selection of more than 200,000 cells");
    outside = area <= 5000 && FOracle.Prepare(W.Form->MDSlice, why);
    if (area > 5000) why = "a selection of more than 5,000 cells";
    for (int32_t c = r.Left; c <= r.Right && outside; ++c)
      for (int32_t row = r.Top; row <= r.Bottom && outside; ++row) {
        const TWalkAnswer a = FOracle.Answer(W.Form->MDSlice, c, row);
        if (!a.Fault.empty()) Fail("the walker's own SQL fails: " + a.Fault);
        // One cell the oracle cannot answer ends both loops, and its reason goes into the message
        // below.
        outside = a.Known;
        why = a.Why;
        if (a.Count == 0) continue;
        ++count;
        add(a.Value);
      }
    if (!outside) {
      LeftOut("status band against SQL: " + why);
      // Cells added before the oracle gave up must not count twice, so the second pass starts from
      // zero.
      sum = lo = hi = 0;
      count = numbers = 0;
      for (int32_t c = r.Left; c <= r.Right; ++c)
        for (int32_t row = r.Top; row <= r.Bottom; ++row) {
          TpvxMeasureCell cell;
          W.Form->MDSlice.GetMeasureCell(c, row, cell);
          if (cell.Value.IsEmptyOrNull()) continue;
          ++count;
          if (VarIsNumeric(cell.Value))
            add(cell.Value.AsDouble());
          else
            other = true;
        }
    }
  }
  // Texts add up as texts.
  if (other) return LeftOut("status band: a selection holding texts");
  const char* against = outside ? "SQL over the orders gives " : "the selected cells give ";
  auto expect = [&](TpvxSelAgrFunc F, bool AHas, double AValue) {
    if (!shown.Contains(F)) return;
    const std::string text = s->AggregateText(F);
    const size_t colon = text.find(": ");
    const std::string num = colon == std::string::npos ? "" : text.substr(colon + 2);
    // Without a value a blank figure passes; the count may also show zero.
    if (!AHas) {
      if (!num.empty() && F != af_Count) Fail("status band shows \"" + text + "\" for a selection without numbers");
      if (F == af_Count && !num.empty() && std::strtod(num.c_str(), nullptr) != 0)
        Fail("status band shows \"" + text + "\" for an empty selection");
      return;
    }
    if (num.empty()) Fail("status band shows \"" + text + "\", expected " + std::to_string(AValue));
    const double v = std::strtod(num.c_str(), nullptr);
    // The absolute part covers a figure rounded to two decimals: 12.345 shown as 12.35 is 0.005
    // off. The relative part matters for large sums; at 1,000,000,000 it allows 1 more.
    if (std::fabs(v - AValue) > 0.006 + 1e-9 * std::fabs(AValue))
      Fail("status band shows \"" + text + "\", " + against + std::to_string(AValue));
    if (outside) Checked("status band figures against SQL");
  };
  expect(af_Sum, numbers > 0, sum);
  expect(af_Count, count > 0, count);
  expect(af_Avg, numbers > 0, numbers > 0 ? sum / numbers : 0);
  expect(af_Min, numbers > 0, lo);
  expect(af_Max, numbers > 0, hi);
}
}  // namespace walk
