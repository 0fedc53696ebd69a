/*
 * Checks an exported file against what a slice shows. WalkPivotOf samples the slice's first rows
 * and columns into a TWalkPivot, taking headers and members from walks of both axes. For an .xls
 * file, WalkXlsSheet turns its records into a grid of cells, and WalkPivotInSheet tries the sample
 * at several places of that grid. For XMLA, WalkPivotInXmla compares axis tuples and cells
 * addressed by ordinal. Both comparisons return an empty text on agreement or one mismatch as a
 * message, and add to AChecked on full agreement. A sheet has to be finished before it is
 * compared, so that merged ranges carry their caption in the cells they cover.
 */
#include "tests/demo/support_walker_pivot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "export/filters/pvxexportrows.h"
#include "foundation/pvxres.h"
#include "rtl/variant.h"
#include "slice/pvxaxis.h"
#include "slice/pvxslice.h"
#include "slice/pvxtraversal.h"

namespace {

// Blanks as a reader compares texts: runs of spaces, line breaks, tabs
// and no-break spaces as one space, none at the ends.
std::string Normal(std::string_view S) {
  std::string r;
  // A run of blanks is just remembered here and written as one space before the next visible
  // character, so blanks at either end are never written: "  a \n b " becomes "a b".
  bool blank = false;
  for (size_t i = 0; i < S.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(S[i]);
    // The no-break space is the two bytes C2 A0 in UTF-8. C2 starts other characters too, so the
    // second byte has to be looked at.
    const bool nbsp = c == 0xC2 && i + 1 < S.size() && static_cast<unsigned char>(S[i + 1]) == 0xA0;
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || nbsp) {
      blank = true;
      // Adds 1 for a no-break space, to pass its second byte; the loop steps over the first.
      i += nbsp;
      continue;
    }
    if (blank && !r.empty()) r += ' ';
    blank = false;
    r += static_cast<char>(c);
  }
  return r;
}

// Picks one to four bytes by the size of the code, six bits in each byte after the first. U+00E9
// takes the two-byte branch: 0xE9 >> 6 is 3, giving C3, and the low six bits 0x29 give A9.
std::string Utf8(uint32_t ACode) {
  std::string r;
  if (ACode < 0x80) {
    r += static_cast<char>(ACode);
  } else if (ACode < 0x800) {
    r += static_cast<char>(0xC0 | (ACode >> 6));
    r += static_cast<char>(0x80 | (ACode & 0x3F));
  } else if (ACode < 0x10000) {
    r += static_cast<char>(0xE0 | (ACode >> 12));
    r += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (ACode & 0x3F));
  } else {
    r += static_cast<char>(0xF0 | (ACode >> 18));
    r += static_cast<char>(0x80 | ((ACode >> 12) & 0x3F));
    r += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (ACode & 0x3F));
  }
  return r;
}

std::string Utf8(const std::u16string& S) {
  std::string r;
  for (size_t i = 0; i < S.size(); ++i) {
    uint32_t c = S[i];
    // A high and a low surrogate make one code past 0xFFFF, and ++i consumes the low one: D83D
    // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner is
    // encoded as it stands.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < S.size() && S[i + 1] >= 0xDC00 && S[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (S[++i] - 0xDC00);
    r += Utf8(c);
  }
  return r;
}

// The cut counts bytes and serves messages; comparisons work on the full texts.
std::string Quote(const std::string& S) { return "\"" + (S.size() > 80 ? S.substr(0, 80) + "..." : S) + "\""; }

// A number's text as a whole, "" and trailing characters refused.
bool WholeNumber(const std::string& S, double& AValue) {
  if (S.empty()) return false;
  char* end = nullptr;
  AValue = std::strtod(S.c_str(), &end);
  // strtod stops at the first character it cannot use, so "12abc" leaves end short of the text's
  // end. It also reads "inf" and "nan", which isfinite refuses.
  return end == S.c_str() + S.size() && std::isfinite(AValue);
}

// The first 32,767 characters (UTF-16 units) of a text: what an .xls cell
// holds of a longer one.
std::string XlsCut(const std::string& S) {
  // Walks UTF-8 but counts UTF-16 units. The first byte of a character tells its length, and a
  // four-byte character costs two units, so one that would straddle the limit is left out whole.
  size_t units = 0, i = 0;
  while (i < S.size()) {
    const auto c = static_cast<unsigned char>(S[i]);
    const size_t bytes = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const size_t used = bytes == 4 ? 2 : 1;
    if (units + used > 32767) break;
    units += used;
    i += bytes;
  }
  return S.substr(0, i);
}

// An empty slice cell agrees with a missing cell, or with one that has no number and is blank or
// repeats the text the slice shows. Other cells compare by number when both sides have one, and by
// text otherwise.
bool Agree(const TWalkPivotCell& E, const TWalkSheetCell* F) {
  const std::string text = F != nullptr ? Normal(F->Text) : std::string();
  if (E.Empty) return F == nullptr || (!F->HasNumber && (text.empty() || text == Normal(E.Text)));
  if (F == nullptr) return false;
  // With a number on both sides the margin alone decides; a differently formatted text does not
  // matter.
  if (E.Numeric && F->HasNumber) return std::fabs(F->Number - E.Number) <= E.Margin;
  const std::string want = Normal(E.Text);
  // The file may hold the text as displayed, the bare value's text, or the displayed text cut to
  // the .xls limit. The length test comes first so that the cut is made just for a file text that
  // is shorter.
  return text == want || text == Normal(E.ValueText) || (text.size() < want.size() && text == XlsCut(want));
}

std::string Shown(const TWalkSheetCell* F) {
  if (F == nullptr) return "nothing";
  if (F->HasNumber) {
    char b[64];
    // Fifteen significant digits hide binary rounding in the message: 0.1 prints as 0.1.
    std::snprintf(b, sizeof b, "%.15g", F->Number);
    return b;
  }
  return Quote(F->Text);
}

std::string Joined(const std::vector<std::string>& ATexts) {
  std::string r;
  for (const std::string& t : ATexts) r += (r.empty() ? "" : " / ") + t;
  return "\"" + r + "\"";
}

// The pivot's sample with its data starting at (ARow, ACol) of the sheet:
// the checks that hold, and the first that does not.
struct TPlacement {
  int64_t Good = 0;
  // Empty when every check held, which is how WalkPivotInSheet recognises the right place.
  std::string First;
};
// ARow and ACol locate the first data cell; the header positions are counted back from it, upwards
// for columns and to the left for rows.
TPlacement Place(const TWalkPivot& P, const TWalkSheet& S, int32_t ARow, int32_t ACol) {
  TPlacement r;
  auto bad = [&](std::string AWhat) {
    // Later mismatches are not recorded, but checking goes on, because Good must be a full score
    // for placements to be ranked by it.
    if (r.First.empty()) r.First = std::move(AWhat);
  };
  for (int32_t row = 0; row < P.Rows; ++row)
    for (int32_t c = 0; c < P.Cols; ++c) {
      const TWalkSheetCell* f = S.At(ARow + row, ACol + c);
      if (Agree(P.Cell(row, c), f))
        ++r.Good;
      else
        bad("data cell (" + std::to_string(c) + "," + std::to_string(row) + ") shows " + Quote(P.Cell(row, c).Text) +
            ", the file holds " + Shown(f) + " at its place");
    }
  for (int32_t c = 0; c < P.Cols; ++c)
    for (int32_t l = 0; l < P.ColLevels; ++l) {
      const auto& want = P.ColHeads[static_cast<size_t>(c)][static_cast<size_t>(l)];
      // No caption is known for this level, so nothing is demanded of the file and the score stays
      // as it is.
      if (!want) continue;
      // The header rows end directly above the data: with ARow 3 and two levels, level 0 is looked
      // for in row 1 and level 1 in row 2.
      const TWalkSheetCell* f = S.At(ARow - P.ColLevels + l, ACol + c);
      if (f != nullptr && Normal(f->Text) == Normal(*want))
        ++r.Good;
      else
        bad("the header of column " + std::to_string(c) + " at level " + std::to_string(l) + " is " + Quote(*want) +
            ", the file holds " + Shown(f) + " there");
    }
  for (int32_t row = 0; row < P.Rows; ++row)
    for (int32_t l = 0; l < P.RowLevels; ++l) {
      const auto& want = P.RowHeads[static_cast<size_t>(row)][static_cast<size_t>(l)];
      if (!want) continue;
      // Row headers end directly left of the data, the innermost level in column ACol - 1.
      const TWalkSheetCell* f = S.At(ARow + row, ACol - P.RowLevels + l);
      if (f != nullptr && Normal(f->Text) == Normal(*want))
        ++r.Good;
      else
        bad("the header of row " + std::to_string(row) + " at level " + std::to_string(l) + " is " + Quote(*want) +
            ", the file holds " + Shown(f) + " there");
    }
  return r;
}

// Unpacks a BIFF RK number. Bit 1 says the upper 30 bits are a signed integer, otherwise they are
// the top bits of a double; bit 0 says the result is to be divided by 100. For example 4939 has
// both bits set, 4939 >> 2 is 1234, and the value is 12.34.
double Rk(uint32_t ARk) {
  double v;
  if (ARk & 2) {
    // The cast to a signed type comes before the shift so that negative integers keep their sign.
    v = static_cast<double>(static_cast<int32_t>(ARk) >> 2);
  } else {
    // The two flag bits are cleared before the rest becomes the upper half of a double; the lower
    // half is zero. 0x3FF00000 gives 1.0.
    const uint64_t bits = static_cast<uint64_t>(ARk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, 8);
  }
  return (ARk & 1) ? v / 100 : v;
}

}  // namespace

// Collects the captions of an axis as rectangles of positions and bands, clipped to ACount
// positions. Tree axes need their bands worked out anew, since a sheet lays them out unlike the
// header's own rectangle; a tree-like row axis needs a second pass for it.
std::vector<TWalkHead> WalkHeadsOf(TpvxAxisContainer* AAxis, int32_t AStart, int32_t ACount) {
  std::vector<TWalkHead> r;
  const int32_t bands = AAxis->GetVisibleLevelCount();
  if (bands <= 0 || ACount <= 0) return r;
  const bool tree = AAxis->AxisType() == at_Tree, columns = AAxis->IsX();
  // The grid's tree form on a column axis: a node's caption at its
  // level's indentation from the top (the measures' band above it not
  // counted), the measures' captions on the far edge. A sheet has the
  // visible levels' lines; the levels a collapse hides are the innermost,
  // so the lines count from the top and the measures' line is the last.
  const int32_t ML = AAxis->GetMeasuresLevel();
  // A tree-like row axis: the positions a measure's caption stands beside.
  std::vector<bool> measured(static_cast<size_t>(ACount));
  AAxis->TraverseAxis(0, static_cast<int16_t>(bands - 1), AStart,
                      [&](TpvxAxisContainer*, const TpvxSliceDrawHeader& H) {
                        const TpvxCellRect& t = H.TreeRect;
                        const TpvxPropertiesOfCellAxis& p = H.CellProperties;
                        TWalkHead h;
                        h.Text = H.Text;
                        // Clips a header that begins before the sample or runs past it: cell -2
                        // with size 5 becomes position 0 with 3 positions.
                        h.Pos = std::max(t.Cell, 0);
                        h.Positions = std::min(t.Cell + t.SizeCell, ACount) - h.Pos;
                        h.Band = t.Level;
                        h.Bands = t.SizeLevel;
                        if (tree && columns) {
                          // The starting range is the last line alone, which is right for a
                          // measure's caption; other captions replace it below.
                          int32_t from = bands - 1, to = bands;
                          if (!p.Contains(pca_TreeMeasureCell)) {
                            from = ML >= 0 && ML < t.Level ? t.Level - 1 : t.Level;
                            if (p.Contains(pca_TreeCellWithMeasure)) to = bands - 1;
                          }
                          h.Band = from;
                          h.Bands = to - from;
                          // A caption over the measures' line alone (the
                          // levels below the band folded) has no place.
                          if (h.Bands <= 0) h.Positions = 0;
                        } else if (tree) {
                          // The bands are settled once every measure's caption is known.
                          h.Band = p.Contains(pca_TreeMeasureCell) ? bands - 1 : 0;
                          // -1 marks a caption whose width in bands is still open; the loop after
                          // the traversal settles it.
                          h.Bands = p.Contains(pca_TreeMeasureCell) ? 1 : -1;
                          if (h.Bands == 1)
                            for (int32_t c = h.Pos; c < h.Pos + h.Positions; ++c)
                              measured[static_cast<size_t>(c)] = true;
                        }
                        // Drops headers clipped to nothing and those given no place above.
                        if (h.Positions > 0) r.push_back(std::move(h));
                        // Past the sample: the headers still open come after.
                        return t.Cell >= ACount;
                      });
  // Has to wait for the whole traversal, as a measure's caption may come after the caption it
  // stands beside.
  for (TWalkHead& h : r) {
    if (h.Bands >= 0) continue;
    bool beside = false;
    for (int32_t c = h.Pos; c < h.Pos + h.Positions; ++c) beside |= measured[static_cast<size_t>(c)];
    // One measure line beside the caption is enough to cost it the last band: of 3 bands it keeps
    // 2, and of a single band none, which the erasure below then removes.
    h.Bands = beside ? bands - 1 : bands;
  }
  // A caption beside measure lines whose column is the only one (the
  // levels below the band folded) shares it with the measures' captions:
  // a sheet or a copy has one field there, and the measure's caption is
  // what names the figures, so the caption has no place, as on a column
  // axis.
  std::erase_if(r, [](const TWalkHead& h) { return h.Bands <= 0; });
  return r;
}

// Gives each position one member text per visible band, with total captions filled in where a
// header spans bands below its own level. An empty result for a wanted axis means the members are
// not known, and WalkPivotInXmla then skips that axis.
std::vector<std::vector<std::optional<std::string>>> WalkTuplesOf(TpvxAxisContainer* AAxis, int32_t ACount) {
  const int32_t bands = std::max<int32_t>(AAxis->GetVisibleLevelCount(), 0);
  std::vector<std::vector<std::optional<std::string>>> r(static_cast<size_t>(std::max(ACount, 0)),
                                                         std::vector<std::optional<std::string>>(bands));
  if (bands == 0 || ACount <= 0) return r;
  // The level each band shows, or the measures.
  constexpr int16_t kMeasures = -2;
  // Holds one entry per visible band, so that a band number from a header's rectangle leads to the
  // tree level it shows.
  std::vector<int16_t> levels;
  for (int16_t l = 0; l < AAxis->RealLevelCount(); ++l) {
    const TpvxAxisLevelInfo li = AAxis->GetLevelInfo(l);
    if (li.IsVisible) levels.push_back(li.IsMeasure ? kMeasures : AAxis->TreeLevelOfVisible(l));
  }
  // Levels the walker cannot tell apart: no members known.
  if (static_cast<int32_t>(levels.size()) != bands) return {};
  // Marked during the walk and applied after it, because another header may still write a member
  // into the same position.
  std::vector<bool> unknown(static_cast<size_t>(ACount));
  const std::string grand = pvxResources()->Get("sGrandTotal"), total = pvxResources()->Get("STotal");
  AAxis->TraverseAxis(0, static_cast<int16_t>(bands - 1), 0, [&](TpvxAxisContainer*, const TpvxSliceDrawHeader& H) {
    const TpvxCellRect& t = H.TreeRect;
    for (int32_t c = std::max(t.Cell, 0); c < t.Cell + t.SizeCell && c < ACount; ++c)
      for (int32_t b = std::max<int32_t>(t.Level, 0); b < t.Level + t.SizeLevel && b < bands; ++b) {
        const int16_t level = levels[static_cast<size_t>(b)];
        auto& member = r[static_cast<size_t>(c)][static_cast<size_t>(b)];
        // A band at or above the header's own level takes its caption. A deeper band lies under a
        // total: a header of level 0 spanning levels 0 and 1 gives its text to the first and the
        // total's caption to the second, and a header without a node gives the grand total's.
        if (level == kMeasures || H.NodeLevel >= level)
          member = H.Text;
        else if (H.TotalIndex >= 0)
          unknown[static_cast<size_t>(c)] = true;
        else
          member = H.NodeLevel < 0 ? grand : total;
      }
    return t.Cell >= ACount;
  });
  // One additional total makes the whole position unknown, including the members already found for
  // its outer bands.
  for (int32_t c = 0; c < ACount; ++c)
    if (unknown[static_cast<size_t>(c)])
      for (auto& member : r[static_cast<size_t>(c)]) member.reset();
  return r;
}

// Spreads each head's text over every position and band it covers, as Finish does with merged
// ranges on the sheet's side, so the two compare cell by cell. Where heads overlap the later one
// wins; slots no head covers stay without a value and are not checked.
std::vector<std::vector<std::optional<std::string>>> WalkCovering(const std::vector<TWalkHead>& AHeads, int32_t ACount,
                                                                  int32_t ABands) {
  std::vector<std::vector<std::optional<std::string>>> r(static_cast<size_t>(std::max(ACount, 0)),
                                                         std::vector<std::optional<std::string>>(ABands));
  for (const TWalkHead& h : AHeads)
    for (int32_t c = std::max(h.Pos, 0); c < h.Pos + h.Positions && c < ACount; ++c)
      for (int32_t l = std::max(h.Band, 0); l < h.Band + h.Bands && l < ABands; ++l)
        r[static_cast<size_t>(c)][static_cast<size_t>(l)] = h.Text;
  return r;
}

TWalkPivot WalkPivotOf(TpvxSlice& ASlice, int32_t AMaxRows, int32_t AMaxCols) {
  TWalkPivot p;
  // The full size is kept beside the sampled one: XMLA ordinals count across all the slice's
  // columns, not just the sampled ones.
  p.AllRows = std::max(ASlice.GetRowCount(), 0);
  p.AllCols = std::max(ASlice.GetColCount(), 0);
  p.Rows = std::min(p.AllRows, AMaxRows);
  p.Cols = std::min(p.AllCols, AMaxCols);
  TpvxAxisContainer* x = ASlice.XAxisContainer();
  TpvxAxisContainer* y = ASlice.YAxisContainer();
  p.ColLevels = std::max<int32_t>(x->GetVisibleLevelCount(), 0);
  p.RowLevels = std::max<int32_t>(y->GetVisibleLevelCount(), 0);
  p.RowTree = y->AxisType() == at_Tree;
  p.ColTree = x->AxisType() == at_Tree;
  p.ColHeads = WalkCovering(WalkHeadsOf(x, 0, p.Cols), p.Cols, p.ColLevels);
  p.RowHeads = WalkCovering(WalkHeadsOf(y, 0, p.Rows), p.Rows, p.RowLevels);
  // Tree axes get no tuples, which makes WalkPivotInXmla pass over their members and still check
  // the cells.
  if (!p.ColTree) p.ColTuples = WalkTuplesOf(x, p.Cols);
  if (!p.RowTree) p.RowTuples = WalkTuplesOf(y, p.Rows);
  for (int32_t r = 0; r < p.Rows; ++r)
    for (int32_t c = 0; c < p.Cols; ++c) {
      TpvxMeasureCell cell;
      ASlice.GetMeasureCell(c, r, cell);
      TWalkPivotCell e;
      const TVarType t = cell.Value.VType();
      e.Empty = cell.Value.IsEmptyOrNull();
      // Dates count as numbers, so they are compared by their serial value and not by a date
      // format.
      e.Numeric = !e.Empty && (pvxIsNumericVarType(t) || t == varDate);
      if (e.Numeric) {
        e.Number = t == varDate ? cell.Value.AsDateTime() : cell.Value.AsDouble();
        // A single's text keeps the digits it holds, not its double's.
        e.Margin = (t == varSingle ? 1e-6 : 1e-9) * std::max(1.0, std::fabs(e.Number));
      }
      // Taken for empty cells too, since Agree lets the file repeat what the slice displays for
      // them.
      e.Text = cell.StrValue;
      if (!e.Empty) e.ValueText = VarToStr(cell.Value);
      // Cells are appended row by row, Cols of them to a row; this order must match how
      // TWalkPivot::Cell finds them.
      p.Cells.push_back(std::move(e));
    }
  return p;
}

void TWalkSheet::Set(int32_t ARow, int32_t ACol, TWalkSheetCell ACell) {
  // A cell outside the bounds of the sheet is dropped without notice, and a second write to a
  // place replaces the first.
  if (Holds(ARow, ACol)) FCells[{ARow, ACol}] = std::move(ACell);
}

void TWalkSheet::Span(int32_t ARow, int32_t ACol, int32_t ARows, int32_t ACols) {
  // Ranges of a single cell need no spreading. The others are kept until Finish, because the text
  // of their first cell may be set later.
  if (Holds(ARow, ACol) && (ARows > 1 || ACols > 1)) FSpans.push_back({ARow, ACol, ARows, ACols});
}

// Copies the text of each merged range's first cell over the rest of the range, replacing what was
// there, so a header can be found at any position it spans. Call it once all cells and ranges are
// in.
void TWalkSheet::Finish() {
  for (const TSpan& s : FSpans) {
    const TWalkSheetCell* origin = At(s.Row, s.Col);
    TWalkSheetCell copy;
    // Just the text is copied, so a merged number does not appear as a numeric value in the
    // covered cells.
    if (origin != nullptr) copy.Text = origin->Text;
    for (int32_t r = s.Row; r < s.Row + s.Rows && r < FMaxRow; ++r)
      for (int32_t c = s.Col; c < s.Col + s.Cols && c < FMaxCol; ++c)
        if (r != s.Row || c != s.Col) FCells[{r, c}] = copy;
  }
  // With the ranges gone, a further call changes nothing.
  FSpans.clear();
}

// Null means no cell was written there, which differs from a blank cell that was written with an
// empty text.
const TWalkSheetCell* TWalkSheet::At(int32_t ARow, int32_t ACol) const {
  const auto it = FCells.find({ARow, ACol});
  return it == FCells.end() ? nullptr : &it->second;
}

// Tries a small window of places for the first data cell and accepts the first where everything
// agrees. With two column levels and one row level these are rows 2 to 5 and columns 0 to 2,
// twelve places. If none fits, the message comes from the place with the most agreements, the
// likeliest one.
std::string WalkPivotInSheet(const TWalkPivot& APivot, const TWalkSheet& ASheet, int64_t& AChecked) {
  if (APivot.Rows == 0 || APivot.Cols == 0) return {};
  // Where the data starts: below the column headers (and a row of the
  // levels' captions, a title or the like), right of the row headers.
  TPlacement best;
  // Below any real score, so the first placement is taken even when nothing in it agrees and a
  // message is sure to be returned.
  best.Good = -1;
  for (int32_t row = APivot.ColLevels; row <= APivot.ColLevels + 3; ++row)
    for (int32_t col = 0; col <= APivot.RowLevels + 1; ++col) {
      TPlacement p = Place(APivot, ASheet, row, col);
      if (p.First.empty()) {
        AChecked += static_cast<int64_t>(APivot.Rows) * APivot.Cols;
        return {};
      }
      // On equal scores the earlier place is kept.
      if (p.Good > best.Good) best = std::move(p);
    }
  return best.First;
}

// Compares the sampled positions with the tuples of the same index, then the cells by ordinal, and
// stops at the first difference.
std::string WalkPivotInXmla(const TWalkPivot& APivot, const TWalkXmla& AXmla, int64_t& AChecked) {
  if (APivot.Rows == 0 || APivot.Cols == 0) return {};
  const std::pair<const char*, std::pair<int32_t, const std::vector<std::vector<std::string>>*>> axes[] = {
      {"column", {APivot.Cols, &AXmla.Columns}}, {"row", {APivot.Rows, &AXmla.Rows}}};
  for (const auto& [name, axis] : axes) {
    const auto& [count, tuples] = axis;
    const auto& heads = name[0] == 'c' ? APivot.ColTuples : APivot.RowTuples;
    // A tree-like axis' members not known (counted by the caller): its
    // cells are still checked.
    if (static_cast<int32_t>(heads.size()) < count) continue;
    for (int32_t i = 0; i < count; ++i) {
      // An additional total's members are not known.
      const auto& members = heads[static_cast<size_t>(i)];
      // The test for an empty list matters: none_of is also true for an axis without bands, whose
      // tuple should still be compared, as an empty one.
      if (!members.empty() && std::none_of(members.begin(), members.end(), [](const auto& M) { return M.has_value(); }))
        continue;
      std::vector<std::string> want, found;
      for (const auto& h : heads[static_cast<size_t>(i)]) want.push_back(h ? Normal(*h) : std::string());
      // A tuple the file lacks leaves found empty, which differs from any position that has
      // members.
      if (static_cast<size_t>(i) < tuples->size())
        for (const std::string& t : (*tuples)[static_cast<size_t>(i)]) found.push_back(Normal(t));
      if (want != found)
        return std::string("the ") + name + " tuple " + std::to_string(i) + " holds " + Joined(found) +
               ", the position's members are " + Joined(want);
    }
  }
  for (int32_t row = 0; row < APivot.Rows; ++row)
    for (int32_t c = 0; c < APivot.Cols; ++c) {
      const TWalkPivotCell& e = APivot.Cell(row, c);
      // Columns run fastest, over the whole width of the slice: with 50 columns, column 3 of row 2
      // has ordinal 103.
      const int64_t ordinal = c + static_cast<int64_t>(row) * APivot.AllCols;
      const auto it = AXmla.Cells.find(ordinal);
      bool agree = false;
      std::string shown = "nothing";
      if (it == AXmla.Cells.end()) {
        // A cell the file leaves out stands for an empty one; a value of the slice must be
        // present.
        agree = e.Empty;
      } else {
        const TWalkXmla::TCell& f = it->second;
        shown = Quote(f.Value) + " (" + Quote(f.Formatted) + ")";
        double v = 0;
        // A type naming a string keeps digits stored as text from being compared as a number.
        const bool number = f.Type.find("string") == std::string::npos && WholeNumber(Normal(f.Value), v);
        if (e.Numeric && number)
          agree = std::fabs(v - e.Number) <= e.Margin;
        else
          agree = !e.Empty && (Normal(f.Formatted) == Normal(e.Text) || Normal(f.Value) == Normal(e.ValueText));
      }
      if (!agree)
        return "data cell (" + std::to_string(c) + "," + std::to_string(row) + ") shows " + Quote(e.Text) +
               ", cell ordinal " + std::to_string(ordinal) + " holds " + shown;
    }
  AChecked += static_cast<int64_t>(APivot.Rows) * APivot.Cols;
  return {};
}

// Reads the cells and merged ranges of the first worksheet into ASheet. Shared strings are
// gathered before that sheet begins, since its text cells refer to them by index.
void WalkXlsSheet(const std::vector<biffread::Rec>& ARecs, TWalkSheet& ASheet) {
  std::vector<std::u16string> sst;
  bool inSheet = false;
  auto number = [&](int32_t ARow, int32_t ACol, double AValue) {
    TWalkSheetCell c;
    c.HasNumber = true;
    c.Number = AValue;
    // Numbers get a text as well, because headers are compared by text even when the file stores
    // them as numbers.
    char b[64];
    std::snprintf(b, sizeof b, "%.15g", AValue);
    c.Text = b;
    ASheet.Set(ARow, ACol, std::move(c));
  };
  auto text = [&](int32_t ARow, int32_t ACol, std::string AText) {
    TWalkSheetCell c;
    c.Text = std::move(AText);
    ASheet.Set(ARow, ACol, std::move(c));
  };
  for (size_t i = 0; i < ARecs.size(); ++i) {
    const biffread::Rec& r = ARecs[i];
    const uint8_t* p = r.body.data();
    const size_t n = r.body.size();
    if (r.id == 0x0809 && n >= 4) {
      // Only the first worksheet: the pivot's.
      if (biffread::U16(p + 2) == 0x0010) {
        // The start of a second worksheet ends the reading, so its cells cannot overwrite the
        // first one's.
        if (inSheet) break;
        inSheet = true;
      }
      continue;
    }
    if (r.id == 0x00FC && !inSheet) {
      biffread::Cursor c(ARecs, i);
      // The first count is of all uses of the strings and is skipped; the second, of distinct
      // strings, says how many follow.
      c.DWord();
      const uint32_t unique = c.DWord();
      for (uint32_t k = 0; k < unique; ++k) sst.push_back(c.String(true));
      continue;
    }
    // Cell records begin with a two-byte row and a two-byte column, so shorter ones are passed
    // over. MERGEDCELLS begins with a count instead and reads its own fields.
    if (!inSheet || n < 4) continue;
    const int32_t row = biffread::U16(p), col = biffread::U16(p + 2);
    switch (r.id) {
      case 0x0203:  // NUMBER
        if (n >= 14) {
          double v;
          // The value follows row, column and format index, six bytes in; it is copied because the
          // body gives no alignment for a double.
          std::memcpy(&v, p + 6, 8);
          number(row, col, v);
        }
        break;
      case 0x027E:  // RK
        if (n >= 10) number(row, col, Rk(biffread::U32(p + 6)));
        break;
      case 0x00BD:  // MULRK
        // Six-byte entries, a format index and an RK number, lie between the first column and a
        // closing two-byte last column, hence n - 2. A body of 18 bytes holds two, at 4 and 10.
        for (size_t at = 4, k = 0; at + 6 <= n - 2; at += 6, ++k)
          number(row, col + static_cast<int32_t>(k), Rk(biffread::U32(p + at + 2)));
        break;
      case 0x0006:  // FORMULA: a number result only
        // FF FF in the last two bytes of the result marks one that is not a number.
        if (n >= 14 && !(p[12] == 0xFF && p[13] == 0xFF)) {
          double v;
          std::memcpy(&v, p + 6, 8);
          number(row, col, v);
        }
        break;
      case 0x00FD:  // LABELSST
        if (n >= 10) {
          const uint32_t s = biffread::U32(p + 6);
          // An index past the table becomes a text saying so, which then shows up in the mismatch
          // message.
          text(row, col, s < sst.size() ? Utf8(sst[s]) : std::string("(no shared string " + std::to_string(s) + ")"));
        }
        break;
      case 0x0204: {  // LABEL
        biffread::Cursor c(ARecs, i);
        // Skips row, column and format index to reach the string.
        for (int k = 0; k < 6; ++k) c.Byte();
        text(row, col, Utf8(c.String(true)));
        break;
      }
      case 0x0201:  // BLANK
        text(row, col, std::string());
        break;
      case 0x00BE:  // MULBLANK
        // Like MULRK, but with two-byte entries holding a format index alone.
        for (size_t at = 4, k = 0; at + 2 <= n - 2; at += 2, ++k) text(row, col + static_cast<int32_t>(k), {});
        break;
      case 0x00E5:  // MERGEDCELLS
        // The stated count is limited to the eight-byte ranges the body really holds.
        for (uint16_t k = 0, count = biffread::U16(p); k < count && 2 + 8 * (static_cast<size_t>(k) + 1) <= n; ++k) {
          const uint8_t* q = p + 2 + 8 * k;
          const int32_t r0 = biffread::U16(q), r1 = biffread::U16(q + 2), c0 = biffread::U16(q + 4),
                        c1 = biffread::U16(q + 6);
          // First and last are both inside the range, hence the + 1: rows 4 to 6 are three rows.
          ASheet.Span(r0, c0, r1 - r0 + 1, c1 - c0 + 1);
        }
        break;
      default: break;
    }
  }
  ASheet.Finish();
}

// Decodes in one pass and does not look at its own output again, so "&amp;lt;" becomes "&lt;" and
// not "<". An unknown name is kept as it is written.
std::string WalkDecodeEntities(std::string_view S) {
  std::string r;
  r.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    const size_t semi = S[i] == '&' ? S.find(';', i) : std::string_view::npos;
    // An ampersand with no semicolon within ten characters is taken as plain text.
    if (semi == std::string_view::npos || semi - i > 10) {
      r += S[i];
      continue;
    }
    const std::string_view name = S.substr(i + 1, semi - i - 1);
    if (name == "amp")
      r += '&';
    else if (name == "lt")
      r += '<';
    else if (name == "gt")
      r += '>';
    else if (name == "quot")
      r += '"';
    else if (name == "apos")
      r += '\'';
    else if (name == "nbsp")
      r += "\xC2\xA0";
    else if (name.size() > 1 && name[0] == '#')
      r += Utf8(static_cast<uint32_t>(name[1] == 'x' || name[1] == 'X'
                                          ? std::strtoul(std::string(name.substr(2)).c_str(), nullptr, 16)
                                          : std::strtoul(std::string(name.substr(1)).c_str(), nullptr, 10)));
    else {
      r += S[i];
      continue;
    }
    // Moves to the semicolon, which the loop's own step then passes.
    i = semi;
  }
  return r;
}
