// Plain text of a grid rectangle (the clipboard text): the header texts of
// an axis range from the header traversal, the display texts of the data
// cells, and the slice's join of the three.
#include <algorithm>
#include <string>
#include <vector>

#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxtraversal.h"

namespace {

// Lines joined as a string list writes them: each ends with a line feed.
std::string JoinLines(const std::vector<std::string>& ALines) {
  std::string r;
  for (const std::string& l : ALines) r += l + "\n";
  return r;
}

// A text as one field of the tab-separated text: its own tabs and line
// breaks would split it into further columns or lines, so they become
// blanks.
std::string FieldText(const std::string& AText) {
  std::string r = AText;
  for (char& c : r)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return r;
}

std::vector<std::string> SplitLines(const std::string& AText) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < AText.size()) {
    size_t end = AText.find('\n', from);
    if (end == std::string::npos) end = AText.size();
    lines.push_back(AText.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

}  // namespace

std::string TpvxAxisContainer::GetAsPlainText(int32_t AStartCell, int32_t AStopCell, bool ACloneHeaders) {
  std::vector<std::string> lines;
  const bool columns = FSlice->XAxisContainer() == this;
  const int32_t last = AStopCell - AStartCell;
  auto line = [&](int32_t t) -> std::string& {
    if (static_cast<size_t>(t) >= lines.size()) lines.resize(static_cast<size_t>(t) + 1);
    return lines[static_cast<size_t>(t)];
  };
  if (AStartCell < 0 || AStartCell >= GetVisibleNodeCount() || GetVisibleLevelCount() == 0 || last < 0)
    return std::string();
  if (FAxisType == at_Tree) return TreeAsPlainText(AStartCell, AStopCell, ACloneHeaders);
  TraverseAxis(0, static_cast<int16_t>(GetVisibleLevelCount() - 1), AStartCell,
               [&](TpvxAxisContainer*, const TpvxSliceDrawHeader& ARec) {
                 const TpvxCellRect& r = ARec.TreeRect;
                 const bool stop = r.Cell + AStartCell >= AStopCell;
                 if (r.Cell > last) return stop;
                 if (columns) {
                   // Lines are bands; the header's extra columns are cut at
                   // the range's end.
                   const int32_t extra = std::min(r.Cell + r.SizeCell - 1, last) - r.Cell;
                   for (int32_t t = r.Level; t < r.Level + r.SizeLevel; ++t) {
                     std::string piece =
                         ACloneHeaders || t == r.Level ? FieldText(ARec.Text) + "\t" : std::string("\t");
                     piece.append(static_cast<size_t>(std::max(extra, 0)), '\t');
                     line(t) += piece;
                   }
                 } else {
                   // Lines are positions, inside the range; the header's
                   // extra bands are empty columns; outer bands come last,
                   // so each piece goes in front.
                   for (int32_t t = r.Cell; t < r.Cell + r.SizeCell && t <= last; ++t) {
                     std::string piece = ACloneHeaders || t == r.Cell ? FieldText(ARec.Text) + "\t" : std::string("\t");
                     piece.append(static_cast<size_t>(std::max(r.SizeLevel - 1, 0)), '\t');
                     line(t).insert(0, piece);
                   }
                 }
                 return stop;
               });
  for (std::string& l : lines)
    if (!l.empty()) l.pop_back();
  return JoinLines(lines);
}

std::string TpvxAxisContainer::TreeAsPlainText(int32_t AStartCell, int32_t AStopCell, bool ACloneHeaders) {
  // Indented lines leave places empty, so the text is laid out by place
  // (on a column axis a line per header row and a field per position, on a
  // row axis a line per position and a field per header column) rather
  // than piece after piece.
  const bool columns = FSlice->XAxisContainer() == this;
  const int32_t bands = GetVisibleLevelCount(), width = AStopCell - AStartCell + 1;
  std::vector<std::vector<std::string>> cells(static_cast<size_t>(columns ? bands : width),
                                              std::vector<std::string>(static_cast<size_t>(columns ? width : bands)));
  TraverseAxis(0, static_cast<int16_t>(bands - 1), AStartCell,
               [&](TpvxAxisContainer*, const TpvxSliceDrawHeader& ARec) {
                 const TpvxCellRect& r = ARec.TreeRect;
                 const bool stop = r.Cell + AStartCell >= AStopCell;
                 // The bands it covers; a caption with none has no place.
                 int32_t first = 0, count = 0;
                 if (columns)
                   pvxTreeColumnRows(ARec, bands, FMeasuresLevel, first, count);
                 else
                   pvxTreeRowColumns(ARec, bands, first, count);
                 if (count == 0 || r.Cell < 0 || r.Cell >= width) return stop;
                 // The text stands in its first field, on its first line or, cloned, on
                 // every line it covers inside the range.
                 const int32_t from = columns ? first : r.Cell,
                               to = columns ? first + count : std::min(r.Cell + r.SizeCell, width);
                 const size_t field = static_cast<size_t>(columns ? r.Cell : first);
                 for (int32_t t = from; t < to; ++t)
                   if (ACloneHeaders || t == from) cells[static_cast<size_t>(t)][field] = FieldText(ARec.Text);
                 return stop;
               });
  std::vector<std::string> lines;
  for (const std::vector<std::string>& row : cells) {
    std::string l;
    for (const std::string& c : row) l += c + "\t";
    l.pop_back();
    lines.push_back(std::move(l));
  }
  return JoinLines(lines);
}

std::string TpvxMeasuresContainer::GetAsPlainText(int32_t AStartRow, int32_t AStopRow, int32_t AStartCol,
                                                  int32_t AStopCol) const {
  std::vector<std::string> lines;
  for (int32_t row = AStartRow; row <= AStopRow; ++row) {
    std::string l;
    for (int32_t col = AStartCol; col <= AStopCol; ++col)
      l += FieldText(FSlice->GetMeasureValueCaption(col, row)) + "\t";
    if (!l.empty()) l.pop_back();
    lines.push_back(l);
  }
  return JoinLines(lines);
}

std::string TpvxSlice::GetAsPlainText(int32_t AStartRow, int32_t AStopRow, int32_t AStartCol, int32_t AStopCol,
                                      bool ACloneHeaders) {
  std::vector<std::string> l = SplitLines(FXAxisContainer->GetAsPlainText(AStartCol, AStopCol, ACloneHeaders));
  const size_t c = static_cast<size_t>(FXAxisContainer->GetVisibleLevelCount());
  // The column-header lines as many as the bands, even when a band wrote
  // nothing.
  if (l.size() < c) l.resize(c);
  for (const std::string& d : SplitLines(FMeasuresContainer->GetAsPlainText(AStartRow, AStopRow, AStartCol, AStopCol)))
    l.push_back(d);
  const std::string offset(static_cast<size_t>(FYAxisContainer->GetVisibleLevelCount()), '\t');
  for (size_t i = 0; i < c && i < l.size(); ++i) l[i] = offset + l[i];
  const std::vector<std::string> y = SplitLines(FYAxisContainer->GetAsPlainText(AStartRow, AStopRow, ACloneHeaders));
  for (size_t i = 0; i < y.size() && c + i < l.size(); ++i) l[c + i] = y[i] + "\t" + l[c + i];
  return JoinLines(l);
}
