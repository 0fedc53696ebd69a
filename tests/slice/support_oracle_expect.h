// The oracle's expected grid: SQL over the records that pass a view's
// filters and Top-N conditions gives every cell of every pair of levels,
// and from them the members of each axis, their order, the visible
// entries and the display texts.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support_oracle.h"

namespace oracle {

// A value SQL gives for a cell: none (no record), empty, a number (with
// the margin a sum in another order may differ by) or a text.
struct TValue {
  enum TType : int8_t { None, Empty, Number, Text } Type = None;
  double Num = 0;
  std::string Str;
  double Margin = 0;
  // A number within rounding of another (one of them not exact) cannot
  // be ordered against it, nor told equal: such orders are left out.
  bool Near(const TValue& A) const;
  std::string Show() const;
};
// Orders values as the slice's sorts and ranks do: no cell first, then an
// empty value, then numbers, then texts byte by byte.
int CompareValues(const TValue& A, const TValue& B);

// The cells of one pair of levels: by the members of both nodes.
struct TPairCells {
  std::map<std::pair<TPath, TPath>, std::vector<TValue>> Cells;
  const std::vector<TValue>* Find(const TPath& AX, const TPath& AY) const {
    auto it = Cells.find({AX, AY});
    return it == Cells.end() ? nullptr : &it->second;
  }
};

// An axis as SQL sees it: the nodes of every level in stored order.
struct TXNode {
  TPath Path;
  int32_t Parent = -1;
  std::vector<int32_t> Children;  // stored order, then display order
  int32_t Slice = -1;             // the node's index in the slice's level
};
struct TXAxis {
  std::vector<std::vector<TXNode>> Levels;  // index L + 1
  std::vector<int32_t> Columns;             // per level
  bool OrderAmbiguous = false;
  std::vector<TEntry> Entries;
};

class TExpected {
public:
  TExpected(sqlite3* ADb, const TData& AData, const TView& AView, TLeftOut& ALeftOut);
  // Raises TMismatch for what differs from the view; ALeftOut counts
  // what is not compared.
  void Check();

  // The cells of the level pair (AX, AY), levels -1 ...
  const TPairCells& Pair(int AX, int AY) const { return FPairs[static_cast<size_t>((AX + 1) * FYPairs + AY + 1)]; }
  const TXAxis& Axis(bool AX) const { return AX ? FX : FY; }

private:
  // support_oracle_sql.cpp: the passing records and the cells.
  std::string LevelKey(const TAxisView& AAxis, int32_t ALevel) const;
  std::string Where() const;
  void MakePassing();
  void ApplyTopN();
  void RankTopN(bool AX, int32_t ALevel, const TAxisFieldView& AField);
  void QueryPairs();
  void QueryPair(int AX, int AY, TPairCells& ACells);
  void QueryOrdered(int AX, int AY, int32_t AMeasure, TPairCells& ACells);
  std::string MeasureColumns(int32_t AMeasure, int& ACount) const;
  TValue MeasureValue(int32_t AMeasure, const std::vector<double>& ANums, const std::vector<std::string>& ATexts,
                      const std::vector<int>& ATypes, int AFirst) const;
  void Exec(const std::string& ASql);

  // support_oracle_expect.cpp: the axes and the grid.
  void BuildAxis(bool AX);
  void SortAxis(bool AX);
  void FillAxis(bool AX);
  bool FillNodeWOM(bool AX, int32_t ALevel, int32_t ANode, TpvxTotalPosition APos);
  bool FillNodeWM(bool AX, int32_t ALevel, int32_t ANode, int32_t ACol, int32_t AReal, int32_t AMeasure);
  void CheckAxis(bool AX);
  void CheckCells();
  void CheckDisplayTexts(int32_t ACol, int32_t ARow, int32_t AMeasure, const TEntry& AXE, const TEntry& AYE,
                         const TValue& AValue);
  int32_t RankOf(bool AAlongX, int32_t AMeasure, const TPath& AXPath, const TPath& AYPath);
  const TNodeView* SliceNode(bool AX, int32_t ALevel, int32_t ANode) const;
  bool VisibleMeasure(int32_t M) const;

  sqlite3* FDb;
  const TData& FData;
  const TView& FView;
  TLeftOut& FLeftOut;
  TXAxis FX, FY;
  int FYPairs = 0;
  std::vector<TPairCells> FPairs;
  bool FAnyRecord = false;
  // Per measure: the columns its aggregate reads in a pair's query.
  std::vector<int32_t> FMeasureFirstColumn;
  // The ranks of the rank display modes, per measure and direction.
  std::map<std::pair<int32_t, bool>, std::map<std::pair<TPath, TPath>, int32_t>> FRanks;
  std::map<std::pair<int32_t, bool>, std::set<std::pair<TPath, TPath>>> FRankAmbiguous;
};

}  // namespace oracle
