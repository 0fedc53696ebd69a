// Plain text of a grid rectangle (the clipboard text): the header texts of
// an axis range from the header traversal, the display texts of the data
// cells, and the slice's join of the three. The cells are read a block of
// rows at a time as the exports read them (TpvxSlice::ReadCellBlocks), so
// that no cell is looked for from scratch, and the text is written once.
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

// FieldText(AText) appended to AOut.
void AppendField(std::string& AOut, const std::string& AText) {
  const size_t from = AOut.size();
  AOut += AText;
  for (size_t i = from; i < AOut.size(); ++i)
    if (AOut[i] == '\t' || AOut[i] == '\n' || AOut[i] == '\r') AOut[i] = ' ';
}

}  // namespace

std::string TpvxAxisContainer::GetAsPlainText(int32_t AStartCell, int32_t AStopCell, bool ACloneHeaders) {
  return JoinLines(GetPlainTextLines(AStartCell, AStopCell, ACloneHeaders));
}

std::vector<std::string> TpvxAxisContainer::GetPlainTextLines(int32_t AStartCell, int32_t AStopCell,
                                                              bool ACloneHeaders) {
  std::vector<std::string> lines;
  const bool columns = FSlice->XAxisContainer() == this;
  const int32_t last = AStopCell - AStartCell;
  auto line = [&](int32_t t) -> std::string& {
    if (static_cast<size_t>(t) >= lines.size()) lines.resize(static_cast<size_t>(t) + 1);
    return lines[static_cast<size_t>(t)];
  };
  if (AStartCell < 0 || AStartCell >= GetVisibleNodeCount() || GetVisibleLevelCount() == 0 || last < 0) return lines;
  if (FAxisType == at_Tree) return TreePlainTextLines(AStartCell, AStopCell, ACloneHeaders);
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
  return lines;
}

std::vector<std::string> TpvxAxisContainer::TreePlainTextLines(int32_t AStartCell, int32_t AStopCell,
                                                               bool ACloneHeaders) {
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
  lines.reserve(cells.size());
  for (std::vector<std::string>& row : cells) {
    std::string l;
    for (const std::string& c : row) (l += c) += '\t';
    l.pop_back();
    lines.push_back(std::move(l));
    // The places of a line go once it is made: a tall copy holds them and
    // the lines only a line at a time.
    std::vector<std::string>().swap(row);
  }
  return lines;
}

std::string TpvxMeasuresContainer::GetAsPlainText(int32_t AStartRow, int32_t AStopRow, int32_t AStartCol,
                                                  int32_t AStopCol) const {
  std::string r;
  FSlice->AppendDataLines(r, AStartRow, AStopRow, AStartCol, AStopCol, nullptr);
  return r;
}

void TpvxSlice::AppendDataLines(std::string& AOut, int32_t AStartRow, int32_t AStopRow, int32_t AStartCol,
                                int32_t AStopCol,
                                const std::function<const std::string*(int32_t ARow)>& ARowHeads) const {
  const int32_t rows = AStopRow - AStartRow + 1, cols = std::max(AStopCol - AStartCol + 1, 0);
  if (rows <= 0) return;
  // Each block of rows writes its own piece of the text on the thread that
  // reads it: a line for each of its rows, to which the cells are added as
  // they come (column by column, where the matrix's rows are the grid's
  // columns), then the lines joined. The pieces are joined in order, each
  // let go once it is in. Blocks of some 64,000 cells and of 32 rows at
  // least, so that a column's cells in a block are many.
  TpvxCellBlockReader reader;
  reader.BlockRows = std::max<int32_t>(32, 65536 / std::max(cols, 1));
  // Each thread holds a block's lines and its own tables (some hundreds of
  // kilobytes) beside the text: a thread for every half million cells
  // keeps them well below the text's size.
  reader.CellsPerThread = 524288;
  std::vector<std::string> pieces(static_cast<size_t>((rows + reader.BlockRows - 1) / reader.BlockRows));
  struct TLines {
    int32_t First = 0;
    std::vector<std::string> Lines;
  };
  std::vector<TLines> workers;
  reader.Start = [&](int AWorkers) { workers.resize(static_cast<size_t>(AWorkers)); };
  reader.Begin = [&](int32_t, int32_t AFirst, int32_t ACount, int AWorker) {
    TLines& w = workers[static_cast<size_t>(AWorker)];
    w.First = AFirst;
    w.Lines.resize(static_cast<size_t>(ACount));
    for (int32_t r = 0; r < ACount; ++r) {
      std::string& l = w.Lines[static_cast<size_t>(r)];
      l.clear();
      if (const std::string* heads = ARowHeads ? ARowHeads(AFirst + r) : nullptr) (l += *heads) += '\t';
    }
  };
  reader.Cell = [&](int32_t ARow, int32_t, TpvxMeasureCell& ACell, int AWorker) {
    TLines& w = workers[static_cast<size_t>(AWorker)];
    std::string& l = w.Lines[static_cast<size_t>(ARow - w.First)];
    // The text of a cell without a value is empty, as
    // GetMeasureValueCaption reads it.
    if (!ACell.Value.IsEmptyOrNull()) AppendField(l, ACell.StrValue);
    l += '\t';
  };
  reader.End = [&](int32_t ABlock, int32_t, int32_t, int AWorker) {
    std::string& t = pieces[static_cast<size_t>(ABlock)];
    size_t size = 0;
    for (const std::string& l : workers[static_cast<size_t>(AWorker)].Lines) size += l.size() + 1;
    t.reserve(size);
    for (std::string& l : workers[static_cast<size_t>(AWorker)].Lines) {
      t += l;
      if (cols > 0) t.pop_back();
      t += '\n';
    }
  };
  ReadCellBlocks(AStartRow, rows, AStartCol, cols, reader);
  size_t total = AOut.size();
  for (const std::string& p : pieces) total += p.size();
  AOut.reserve(total);
  for (std::string& p : pieces) {
    AOut += p;
    std::string().swap(p);
  }
}

std::string TpvxSlice::GetAsPlainText(int32_t AStartRow, int32_t AStopRow, int32_t AStartCol, int32_t AStopCol,
                                      bool ACloneHeaders) {
  // The column headers' lines, as many as the bands even when a band wrote
  // nothing, each behind the row headers' corner; then a line per row of
  // the data cells. The row headers' lines go in front of the lines from
  // the one after the bands on.
  std::vector<std::string> head = FXAxisContainer->GetPlainTextLines(AStartCol, AStopCol, ACloneHeaders);
  const size_t c = static_cast<size_t>(FXAxisContainer->GetVisibleLevelCount());
  if (head.size() < c) head.resize(c);
  const std::vector<std::string> y = FYAxisContainer->GetPlainTextLines(AStartRow, AStopRow, ACloneHeaders);
  auto rowHeads = [&](size_t ALine) -> const std::string* {
    return ALine >= c && ALine - c < y.size() ? &y[ALine - c] : nullptr;
  };
  const std::string offset(static_cast<size_t>(FYAxisContainer->GetVisibleLevelCount()), '\t');
  std::string text;
  for (size_t i = 0; i < head.size(); ++i) {
    if (i < c) text += offset;
    if (const std::string* heads = rowHeads(i)) (text += *heads) += '\t';
    (text += head[i]) += '\n';
  }
  const size_t lines = head.size();
  std::vector<std::string>().swap(head);
  AppendDataLines(text, AStartRow, AStopRow, AStartCol, AStopCol,
                  [&](int32_t ARow) { return rowHeads(lines + static_cast<size_t>(ARow - AStartRow)); });
  return text;
}
