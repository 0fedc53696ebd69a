#include "slice/pvxtraversal.h"

#include <algorithm>
#include <vector>

#include "foundation/pvxres.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxsorttree.h"
#include "slice/pvxsourcetree.h"
#include "slice/pvxvisiblenodes.h"

namespace {

using TProps = TpvxPropertiesOfCellAxis;

// One traversal of the nested layout: the working state lives here for
// the call, one record is reused for every cell.
class TTraversal {
public:
  TTraversal(TpvxAxisContainer* AAxis, const TpvxSliceAxisDrawCellProc& AProc)
      : FAxis(AAxis),
        FProc(AProc),
        FTree(AAxis->AxisTree()),
        FSort(*AAxis->AxisSortTree()),
        FSource(*AAxis->SourceTree()),
        FLevelCount(AAxis->AxisTree().LevelCount()),
        FRealLevelCount(AAxis->RealLevelCount()) {}

  void Run(int32_t AStartCell);
  void RunTree(int32_t AStartCell);

private:
  // The start positioning both layouts share; False for an entry outside
  // the visible list.
  bool Position(int32_t AStartCell);

  // ---- the axis
  int16_t ADLevelOf(int32_t ACell) const { return FTree.LevelOf(ACell); }
  uint8_t Prop(TpvxNodePropKind K, int16_t L, int32_t N, int32_t ASlot) const {
    return FAxis->NodeProp(K, L, N, ASlot);
  }
  bool Shown(uint8_t B) const { return (B & pvxNodeVisibleContent) != 0; }
  int32_t CellOf(int16_t L, int32_t N) const { return FTree.Level(L).IndexInLastLevel[static_cast<size_t>(N)]; }
  int32_t SourceOf(int16_t L, int32_t N) const { return FTree.Level(L).Nodes[static_cast<size_t>(N)].SSelfNode; }
  TpvxAxisTreeNodeType TypeOf(int16_t L, int32_t N) const {
    return L < 0 ? pvATNT_SimpleValue : FSource.Level(L).NodeType[static_cast<size_t>(SourceOf(L, N))];
  }
  bool SubGroupLevel(int16_t L) const {
    return L >= 0 && L < FLevelCount && FTree.Level(L).LevelType == pvATLT_SubGroup;
  }
  bool GrandCollapsed(int16_t m) const { return (Prop(npk_TotalSelf, -1, 0, m) & pvxNodeCollapsed) != 0; }
  TpvxTotalPosition TP(int16_t m, int32_t ACol) const {
    const size_t i = static_cast<size_t>(m) * static_cast<size_t>(FCols) + static_cast<size_t>(ACol);
    return ACol >= 0 && ACol < FCols && i < FTP.size() ? FTP[i] : pvtp_Before;
  }
  // A child above the measures band as its properties read it: its own
  // byte (slot 0), collapsed, its node type, whether it is a group, and
  // pca_Other for the others member.
  struct TChildState {
    uint8_t Byte;
    bool Collapsed;
    TpvxAxisTreeNodeType Type;
    bool Group;
    TProps Other;
  };
  TChildState StateOf(int16_t L, int32_t C) const {
    const uint8_t b = Prop(npk_Self, L, C, 0);
    const TpvxAxisTreeNodeType type = TypeOf(L, C);
    TProps other;
    if (type == pvATNT_OtherValue) other.Include(pca_Other);
    return {b, (b & pvxNodeCollapsed) != 0, type, type == pvATNT_GroupValue, other};
  }
  void ClearStartBelow(int16_t L) {
    for (int16_t l = static_cast<int16_t>(L + 1); l < FLevelCount; ++l) Start(l) = -1;
  }
  int32_t& Start(int16_t L) { return FStart[static_cast<size_t>(L + 1)]; }
  int32_t& Pos(int16_t ABand) { return FPos[static_cast<size_t>(ABand)]; }

  // Calls AProc(child) for the shown children of node N of level L in
  // drawing order, skipping to the start entry's ancestor while the start
  // is still ahead; stops when AProc answers True (the stop flag).
  template <class F>
  void ForChildren(int16_t L, int32_t N, int32_t ASlot, F&& AProc);

  // ---- texts
  void SetText(int16_t ALevel, int32_t ACell, int16_t ATotalIndex, int16_t ANodeLevel);
  void AppendFunctionCaption(int16_t ANodeLevel, int16_t ATotalIndex);
  void SetValueIndex(int16_t ANodeLevel, int32_t ANodeIndex);
  TAlignment AlignmentOf(int16_t ALevel) const {
    const TpvxAxisField* f = FAxis->FieldOfLevel(ALevel);
    return ALevel >= 0 && f ? f->Alignment() : taLeftJustify;
  }
  const std::string& MeasureCaption(int16_t m) const { return FCaptions[static_cast<size_t>(m)]; }

  // ---- emitting
  bool Emit();
  // The record's node, measure and additional total.
  void Identify(int16_t ALevel, int16_t ANodeLevel, int32_t ANodeIndex, int16_t AMeasureIndex, int16_t ATotalIndex);
  // Text, alignment and value index: a measure cell shows its measure's
  // caption, any other cell its node's text.
  void SetContent(bool AMeasureCell);
  // A cell one position wide down to the last band.
  void LevelLong(int16_t ABand, int16_t ALevel, int16_t ANodeLevel, int32_t ANodeIndex, int16_t AMeasureIndex,
                 int16_t ATotalIndex, TProps AProps);
  // The cell of an expanded node after what it spans.
  void CellLong(int16_t ABand, int16_t ASizeByLevels, int16_t ALevel, int32_t ANodeIndex, int16_t AMeasureIndex,
                TProps AProps, bool AMeasureCell);
  void SortMark(TProps& AProps);

  // ---- the nested layout without the band
  void DrawAxisCell(int16_t ANodeLevel, int32_t ANode, TpvxTotalPosition ATotalPosition);
  // The total group of node N (ordinary total, then its additional
  // totals) in band ABand, whose cells are drawn at tree level L: first the
  // start handling (the start entry may be this total), then the group
  // once the start is reached; AGroupSlot is the slot of N's own byte that
  // holds its group-expanded bit.
  void TotalGroup(int16_t ANodeLevel, int32_t ANode, int16_t L, int16_t ABand, int16_t AMeasureIndex,
                  int16_t AGroupSlot, bool ABelowBand);
  // The properties of a child on level L from its state byte, with the last
  // and next-to-last bands counted from band ABand; answers whether its
  // children are visited and over how many bands its cell spans.
  void ChildProps(int16_t L, int16_t ABand, int16_t AType, uint8_t B, TProps& AProps, bool& AExpanded,
                  int16_t& ASize) const;

  // ---- the tree layout: one line per node, FLine counts the lines
  void TreeStart();
  // The lines below node ANode in band r on, for measure m (-1 without
  // the measures): as many as the list has entries there.
  void TreeChildren(int16_t ANodeLevel, int32_t ANode, int16_t r, int16_t m);
  // One line at indentation AIndent; the line counter moves first.
  void TreeLine(int16_t AIndent, int16_t ALevel, int16_t ANodeLevel, int32_t ANodeIndex, int16_t AMeasureIndex,
                int16_t ATotalIndex, TProps AProps);
  // The lines of a node: its own, then its additional totals (only while
  // its children are shown: a folded node is one entry of the list).
  void TreeNodeLines(int16_t AIndent, int16_t ALevel, int32_t ANode, int16_t AMeasureIndex, TProps AProps,
                     bool AChildren);
  // Whether the line of a node of level L may be drawn: the start entry
  // is the node or lies before it.
  bool TreeLineAllowed(int16_t L) { return L >= FLevelCount - 1 || Start(static_cast<int16_t>(L + 1)) < 0; }
  // With the band: the measure lines of a node and its caption cell.
  void TreeStartWM();
  void TreeWM(int16_t ANodeLevel, int32_t ANode, int16_t ADLevel, int16_t r, int16_t ADMeasureIndex);
  // Measure lines of node (ANodeLevel, ANode) for measure m, properties
  // AProps (+ the measure-line mark); only the first line when AOnlyFirst.
  // Answers how many were emitted.
  int32_t TreeMeasureLines(int16_t ADLevel, int16_t r, int16_t ANodeLevel, int32_t ANode, int16_t m, TProps AProps,
                           bool AOnlyFirst);
  // The caption cell beside the ASize lines just emitted.
  void TreeCaption(int16_t ADLevel, int16_t r, int16_t ANodeLevel, int32_t ANode, int16_t m, TProps AProps,
                   int32_t ASize);

  // ---- with the band
  void DrawAxisCellWM(int16_t ANodeLevel, int32_t ANode, int16_t ADLevel, int16_t r, int16_t ADMeasureIndex,
                      bool AMakeMeasuresTotal);
  // The measure cells under a collapsed node above the band.
  void DrawCollapsedMeasuresWM(int16_t ANodeLevel, int32_t ANode, int16_t ADLevel, int16_t r);
  // The measures band (r is the band) under a base-level node.
  void DrawMeasuresBandWM(int16_t ANodeLevel, int32_t ANode, int16_t ADLevel, int16_t r);
  // Above the band: the node's totals once per measure, its children once.
  void DrawAboveBandWM(int16_t ANodeLevel, int32_t ANode, int16_t ADLevel, int16_t r, int16_t ADMeasureIndex);
  // Below the band: the subtree of measure m.
  void DrawBelowBandWM(int16_t ANodeLevel, int32_t ANode, int16_t ADLevel, int16_t r, int16_t m);
  // What follows child C of level ADLevel above the band (r its band):
  // 0 its children, 1 the band under it, 2 measure cells under it (drawn
  // on level MeasuresLevel); and the bands its cell spans with its
  // properties.
  struct TAboveBandChild {
    int Kind = 0;
    int16_t MeasuresLevel;
    int16_t Bands = 1;
    TProps Props;
  };
  TAboveBandChild AboveBandChild(int16_t ADLevel, int16_t r, int32_t C) const;

  TpvxAxisContainer* FAxis;
  const TpvxSliceAxisDrawCellProc& FProc;
  const TpvxAxisTree& FTree;
  const TpvxAxisSortTree& FSort;
  const TpvxAxisSourceTree& FSource;
  int16_t FLevelCount;
  int16_t FRealLevelCount;
  int16_t FVisibleLevelCount = 0;
  int16_t FMeasuresLevel = -1;
  TpvxTypeSortAxis FTypeSort = md_tsa_ByAxisValue;

  std::vector<int32_t> FPos;    // running position per band
  int32_t FLine = 0;            // the tree layout's running line
  std::vector<int32_t> FStart;  // per tree level -1 .. LevelCount-1
  int32_t FStartAdditional = -1;
  int16_t FStartMeasure = -1;
  bool FTerminate = false;

  std::vector<int16_t> FVisibleMeasures;
  std::vector<std::string> FCaptions;
  std::vector<TpvxTotalPosition> FTP;  // [measure][column]
  int32_t FCols = 0;

  std::string FTextTotal, FTextGrandTotal;
  TpvxSliceDrawHeader FRec;
};

// ------------------------------------------------------------------ texts

void TTraversal::AppendFunctionCaption(int16_t ANodeLevel, int16_t ATotalIndex) {
  const TpvxAgrFunc f = FAxis->GetAdditionalTotalFunctionInLevel(ANodeLevel, ATotalIndex);
  FRec.Text += ' ';
  if (f != af_None) FRec.Text += pvxResources()->Get(sFuncCaptions[f]);
}

void TTraversal::SetText(int16_t ALevel, int32_t ACell, int16_t ATotalIndex, int16_t ANodeLevel) {
  // The axis' GetDisplayValue, with the two total texts looked up once
  // per traversal instead of once per cell.
  if (ACell == 0)
    FRec.Text = FTextGrandTotal;
  else if (FTree.LevelOf(ACell) < ALevel)
    FRec.Text = FTextTotal;
  else
    FRec.Text = FAxis->GetDisplayValueLI(ALevel, FTree.IndexInLevel(ACell));
  if (ATotalIndex >= 0) AppendFunctionCaption(ANodeLevel, ATotalIndex);
}

void TTraversal::SetValueIndex(int16_t ANodeLevel, int32_t ANodeIndex) {
  if (FRec.CellProperties.Contains(pca_GrandTotal) || FRec.CellProperties.Contains(pca_StartTotal))
    FRec.ValueIndex = -2;
  else
    FRec.ValueIndex = FSource.Level(ANodeLevel).Index[static_cast<size_t>(SourceOf(ANodeLevel, ANodeIndex))];
}

// --------------------------------------------------------------- emitting

bool TTraversal::Emit() {
  const bool stop = FProc(FAxis, FRec);
  FTerminate = FTerminate || stop;
  return FTerminate;
}

void TTraversal::SortMark(TProps& AProps) {
  if (!AProps.Contains(pca_LastLevel)) return;
  bool mark = false;
  if (FTypeSort == md_tsa_ByTotalValue) {
    if (FMeasuresLevel < 0)
      mark = AProps.Contains(pca_GrandTotal);
    else if (FMeasuresLevel == 0)
      mark = FRec.NodeLevel == -1 && FRec.MeasureIndex == FAxis->SelectedMeasureIndex();
    else
      mark = AProps.Contains(pca_GrandTotal) && FRec.MeasureIndex == FAxis->SelectedMeasureIndex();
  } else if (FTypeSort == md_tsa_BySelected) {
    mark = FRec.NodeLevel == FAxis->SelectedLevelIndex() && FRec.NodeIndex == FAxis->SelectedIndexInLevel() &&
           FRec.TotalIndex == FAxis->SelectedAdditionalTotalIndex() &&
           (FMeasuresLevel < 0 || FRec.MeasureIndex == FAxis->SelectedMeasureIndex());
  }
  if (mark) AProps.Include(pca_Sort);
}

void TTraversal::Identify(int16_t ALevel, int16_t ANodeLevel, int32_t ANodeIndex, int16_t AMeasureIndex,
                          int16_t ATotalIndex) {
  FRec.Cell = CellOf(ANodeLevel, ANodeIndex);
  FRec.Level = ALevel;
  FRec.MeasureIndex = AMeasureIndex;
  FRec.TotalIndex = ATotalIndex;
  FRec.NodeLevel = ANodeLevel;
  FRec.NodeIndex = ANodeIndex;
}

void TTraversal::SetContent(bool AMeasureCell) {
  if (AMeasureCell) {
    FRec.Alignment = taLeftJustify;
    FRec.ValueIndex = -2;
    FRec.Text = MeasureCaption(FRec.MeasureIndex);
    if (FRec.TotalIndex >= 0) AppendFunctionCaption(FRec.NodeLevel, FRec.TotalIndex);
  } else {
    FRec.Alignment = AlignmentOf(FRec.NodeLevel);
    SetValueIndex(FRec.NodeLevel, FRec.NodeIndex);
    SetText(FRec.Level, FRec.Cell, FRec.TotalIndex, FRec.NodeLevel);
  }
}

void TTraversal::LevelLong(int16_t ABand, int16_t ALevel, int16_t ANodeLevel, int32_t ANodeIndex, int16_t AMeasureIndex,
                           int16_t ATotalIndex, TProps AProps) {
  Identify(ALevel, ANodeLevel, ANodeIndex, AMeasureIndex, ATotalIndex);
  FRec.TreeRect = {ABand, static_cast<int16_t>(FVisibleLevelCount - ABand), Pos(ABand), 1};
  SortMark(AProps);
  FRec.CellProperties = AProps;
  SetContent(AMeasureIndex >= 0 && ABand <= FMeasuresLevel);
  const int32_t next = ++Pos(ABand);
  Emit();
  for (int16_t b = static_cast<int16_t>(ABand + 1); b < FRealLevelCount; ++b) Pos(b) = next;
}

void TTraversal::CellLong(int16_t ABand, int16_t ASizeByLevels, int16_t ALevel, int32_t ANodeIndex,
                          int16_t AMeasureIndex, TProps AProps, bool AMeasureCell) {
  Identify(ALevel, ALevel, ANodeIndex, AMeasureIndex, -1);
  const int32_t from = Pos(ABand);
  FRec.TreeRect = {ABand, ASizeByLevels, from, Pos(static_cast<int16_t>(ABand + ASizeByLevels)) - from};
  FRec.CellProperties = AProps;
  SetContent(AMeasureCell);
  Pos(ABand) = from + FRec.TreeRect.SizeCell;
  Emit();
}

// ------------------------------------------------------------ the walk

template <class F>
void TTraversal::ForChildren(int16_t L, int32_t N, int32_t ASlot, F&& AProc) {
  const TpvxAxisTreeNode& node = FTree.Level(L).Nodes[static_cast<size_t>(N)];
  const int16_t C = static_cast<int16_t>(L + 1);
  if (node.IndFirst < 0 || C >= FLevelCount) return;
  const TpvxAxisField* f = FAxis->FieldOfLevel(C);
  const bool desc = f && f->SortDirection() == pvsd_Desc;
  int32_t p = desc ? node.IndLast : node.IndFirst;
  const int32_t step = desc ? -1 : 1;
  const int32_t end = desc ? node.IndFirst - 1 : node.IndLast + 1;
  // While the start entry lies ahead, everything before its ancestor on
  // this level is skipped: go there at once.
  if (Start(C) == -2) return;
  if (Start(C) >= 0) {
    if (Start(C) >= FTree.Level(C).Count) return;
    const int32_t at = FSort.PositionOf(C, Start(C));
    if (at < node.IndFirst || at > node.IndLast) return;
    p = at;
  }
  for (; p != end; p += step) {
    const int32_t child = FSort.NodeAt(C, p);
    if (!Shown(Prop(npk_Self, C, child, ASlot))) continue;
    if (Start(C) != -1) {
      if (child != Start(C)) continue;
      Start(C) = -1;
    }
    if (AProc(child)) return;
  }
}

void TTraversal::ChildProps(int16_t L, int16_t ABand, int16_t AType, uint8_t B, TProps& AProps, bool& AExpanded,
                            int16_t& ASize) const {
  const auto type = static_cast<TpvxAxisTreeNodeType>(AType);
  const TpvxAxisTreeLevelType lt = FTree.Level(L).LevelType;
  const bool collapsed = (B & pvxNodeCollapsed) != 0;
  const bool groupExpanded = (B & pvxNodeGroupExpanded) != 0;
  const bool group = type == pvATNT_GroupValue;
  TProps other;
  if (type == pvATNT_OtherValue) other.Include(pca_Other);
  AProps = TProps();
  AExpanded = false;
  ASize = 1;
  if (ABand >= FRealLevelCount - 1) {
    if (lt == pvATLT_HasGroup)
      AProps = group ? TProps{pca_LastLevel, pca_GCollapsed} : TProps{pca_LastLevel, pca_GSingle} + other;
    else
      AProps = TProps{pca_Simple, pca_LastLevel} + other;
    return;
  }
  const bool nextToLast = ABand == FRealLevelCount - 2;
  if (lt == pvATLT_HasGroup && SubGroupLevel(static_cast<int16_t>(L + 1))) {
    const TpvxPropertyOfCellAxis kind = group ? pca_GCollapsed : pca_GSingle;
    if (group && groupExpanded) {
      AProps = {pca_GExpanded};
      AExpanded = true;
    } else if (nextToLast) {
      AProps = TProps{pca_LastLevel, kind};
    } else if (!collapsed) {
      AProps = TProps{pca_Expanded, kind};
      AExpanded = true;
      ASize = 2;
    } else {
      AProps = TProps{pca_LastLevel, pca_Collapsed, kind};
    }
    if (!group) AProps += other;
  } else if (lt == pvATLT_HasGroup) {
    const TpvxPropertyOfCellAxis kind = group ? pca_GCollapsed : pca_GSingle;
    AExpanded = !collapsed;
    AProps = collapsed ? TProps{pca_LastLevel, pca_Collapsed, kind} : TProps{pca_Expanded, kind};
    if (!group) AProps += other;
  } else if (lt == pvATLT_SubGroup) {
    if (type == pvATNT_EmptyValue) {
      AExpanded = true;
      ASize = 0;
    } else {
      AExpanded = !collapsed;
      AProps =
          (collapsed ? TProps{pca_Simple, pca_LastLevel, pca_Collapsed} : TProps{pca_Simple, pca_Expanded}) + other;
    }
  } else {
    AExpanded = !collapsed;
    AProps = collapsed ? TProps{pca_LastLevel, pca_Collapsed} : TProps{pca_Expanded};
  }
}

void TTraversal::TotalGroup(int16_t ANodeLevel, int32_t ANode, int16_t L, int16_t ABand, int16_t AMeasureIndex,
                            int16_t AGroupSlot, bool ABelowBand) {
  if (Start(L) == -2 && (AMeasureIndex < 0 || FStartMeasure == -1 || FStartMeasure == AMeasureIndex)) {
    if (AMeasureIndex >= 0) FStartMeasure = -1;
    for (int16_t l = L; l < FLevelCount; ++l) Start(l) = -1;
  }
  if (Start(L) != -1) return;
  if (SubGroupLevel(L) && !(Prop(npk_Self, ANodeLevel, ANode, AGroupSlot) & pvxNodeGroupExpanded)) return;
  TProps props;
  if (ANodeLevel == -1 && !ABelowBand) {
    const bool collapsed = (Prop(npk_TotalSelf, -1, 0, AMeasureIndex < 0 ? 0 : AMeasureIndex) & pvxNodeCollapsed) != 0;
    props = {pca_GrandTotal, pca_LastLevel, collapsed ? pca_Collapsed : pca_Expanded};
  } else {
    props = {pca_LastLevel, pca_StartTotal};
  }
  const int16_t k = FAxis->GetCountAdditionalTotalFunctionsInLevel(ANodeLevel);
  for (int16_t I = -1; I < k && !FTerminate; ++I)
    if (I >= FStartAdditional) LevelLong(ABand, L, ANodeLevel, ANode, AMeasureIndex, I, props);
  FStartAdditional = -2;
}

void TTraversal::DrawAxisCell(int16_t ANodeLevel, int32_t ANode, TpvxTotalPosition ATotalPosition) {
  const int16_t L = static_cast<int16_t>(ANodeLevel + 1);
  const bool totalShown = Shown(Prop(npk_TotalSelf, ANodeLevel, ANode, 0));
  if (ATotalPosition == pvtp_Before && totalShown) {
    TotalGroup(ANodeLevel, ANode, L, L, -1, 0, false);
    if (FTerminate) return;
  }
  if (!(ANodeLevel == -1 && (Prop(npk_TotalSelf, -1, 0, 0) & pvxNodeCollapsed))) {
    const TpvxAxisField* f = FAxis->FieldOfLevel(L);
    const TpvxTotalPosition childPosition = f ? f->TotalPosition() : pvtp_Before;
    ForChildren(ANodeLevel, ANode, 0, [&](int32_t C) {
      const uint8_t b = Prop(npk_Self, L, C, 0);
      TProps props;
      bool expanded = false;
      int16_t size = 1;
      ChildProps(L, L, TypeOf(L, C), b, props, expanded, size);
      if (expanded)
        DrawAxisCell(L, C, childPosition);
      else
        ClearStartBelow(L);
      if (size == 0)
        Pos(L) = Pos(static_cast<int16_t>(L + 1));
      else if (expanded)
        CellLong(L, size, L, C, -1, props, false);
      else
        LevelLong(L, L, L, C, -1, -1, props);
      return FTerminate;
    });
    if (FTerminate) return;
  }
  if (ATotalPosition == pvtp_After && totalShown) TotalGroup(ANodeLevel, ANode, L, L, -1, 0, false);
}

void TTraversal::DrawAxisCellWM(int16_t ANodeLevel, int32_t ANode, int16_t ADLevel, int16_t r, int16_t ADMeasureIndex,
                                bool AMakeMeasuresTotal) {
  if (AMakeMeasuresTotal)
    DrawCollapsedMeasuresWM(ANodeLevel, ANode, ADLevel, r);
  else if (r == FMeasuresLevel)
    DrawMeasuresBandWM(ANodeLevel, ANode, ADLevel, r);
  else if (r < FMeasuresLevel)
    DrawAboveBandWM(ANodeLevel, ANode, ADLevel, r, ADMeasureIndex);
  else
    DrawBelowBandWM(ANodeLevel, ANode, ADLevel, r, ADMeasureIndex);
}

void TTraversal::DrawCollapsedMeasuresWM(int16_t ANodeLevel, int32_t ANode, int16_t ADLevel, int16_t r) {
  // One measure cell per entry the visible fill listed for the node. A
  // node of the base level lists its measure entries and marks their
  // bytes; its total bytes keep whatever an earlier fill of the expanded
  // node left there. A node above the base level lists its per-measure
  // totals.
  const TpvxNodePropKind listed = ANodeLevel == FMeasuresLevel - 1 ? npk_Measures : npk_TotalSelf;
  for (int16_t m : FVisibleMeasures) {
    if (GrandCollapsed(m) || !Shown(Prop(listed, ANodeLevel, ANode, m))) continue;
    if (FStartMeasure != -1) {
      if (m != FStartMeasure) continue;
      FStartMeasure = -1;
    }
    ClearStartBelow(ADLevel);
    LevelLong(r, ADLevel, ANodeLevel, ANode, m, -1, {pca_Simple, pca_LastLevel});
    if (FTerminate) return;
  }
}

void TTraversal::DrawMeasuresBandWM(int16_t ANodeLevel, int32_t ANode, int16_t ADLevel, int16_t r) {
  const int16_t first = FStartMeasure == -1 ? int16_t(0) : FStartMeasure;
  FStartMeasure = -1;
  for (int16_t m : FVisibleMeasures) {
    if (m < first) continue;
    const uint8_t mb = Prop(npk_Measures, ANodeLevel, ANode, m);
    if (!Shown(mb) || Start(ADLevel) != -1) continue;
    // Folded as the fill folds it: the measure entry collapsed, or the
    // node itself (the root's own byte, as the grand total's menu sets it).
    const bool folded = (mb & pvxNodeCollapsed) || (TypeOf(ANodeLevel, ANode) != pvATNT_EmptyValue &&
                                                    (Prop(npk_Self, ANodeLevel, ANode, 0) & pvxNodeCollapsed));
    TProps props;
    bool children = false;
    if (r == FRealLevelCount - 1) {
      props = {pca_Simple, pca_LastLevel};
    } else if (folded) {
      props = {pca_LastLevel, pca_Collapsed};
      ClearStartBelow(ADLevel);
    } else {
      props = {pca_Expanded};
      children = true;
      DrawAxisCellWM(ANodeLevel, ANode, static_cast<int16_t>(ADLevel + 1), static_cast<int16_t>(r + 1), m, false);
    }
    if (children)
      CellLong(r, 1, ADLevel, ANode, m, props, true);
    else
      LevelLong(r, ADLevel, ANodeLevel, ANode, m, -1, props);
    if (FTerminate) return;
  }
}

TTraversal::TAboveBandChild TTraversal::AboveBandChild(int16_t ADLevel, int16_t r, int32_t C) const {
  const int16_t M = FMeasuresLevel, R = FRealLevelCount;
  // The band follows this one and is the last; the band follows the next
  // one and is the last; the child's level is the third from the last.
  const bool bandNextIsLast = M == r + 1 && M == R - 1;
  const bool bandAfterNextIsLast = M == r + 2 && M == R - 1;
  const bool thirdLastLevel = ADLevel == R - 3;
  const bool bandNext = M == r + 1;
  const TpvxAxisTreeLevelType lt = FTree.Level(ADLevel).LevelType;
  const auto [b, collapsed, type, group, other] = StateOf(ADLevel, C);
  TAboveBandChild c;
  c.MeasuresLevel = ADLevel;
  if (lt == pvATLT_HasGroup && SubGroupLevel(static_cast<int16_t>(ADLevel + 1))) {
    const TpvxPropertyOfCellAxis gk = group ? pca_GCollapsed : pca_GSingle;
    if (group && (b & pvxNodeGroupExpanded)) {
      c.Props = {pca_GExpanded};
    } else if (thirdLastLevel) {
      c.Props = {gk};
      c.Kind = 2;
      c.MeasuresLevel = static_cast<int16_t>(ADLevel + 1);
    } else if (!collapsed) {
      c.Props = bandAfterNextIsLast ? TProps{gk} : TProps{pca_Expanded, gk};
      c.Bands = 2;
    } else {
      c.Props = bandAfterNextIsLast ? TProps{gk} : TProps{pca_Collapsed, gk};
      c.Kind = 2;
      c.MeasuresLevel = static_cast<int16_t>(ADLevel + 1);
    }
    if (!group) c.Props += other;
  } else if (lt == pvATLT_HasGroup) {
    const TpvxPropertyOfCellAxis gk = group ? pca_GCollapsed : pca_GSingle;
    if (!collapsed) {
      c.Props = bandNextIsLast ? TProps{gk} : TProps{pca_Expanded, gk};
      c.Kind = bandNext ? 1 : 0;
    } else {
      c.Props = bandNextIsLast ? TProps{gk} : TProps{pca_Collapsed, gk};
      c.Kind = 2;
    }
    if (!group) c.Props += other;
  } else if (lt == pvATLT_SubGroup && type == pvATNT_EmptyValue) {
    c.Kind = bandNext ? 1 : 0;
    c.Bands = 0;
  } else if (!collapsed) {
    c.Props = (bandNextIsLast ? TProps{pca_Simple} : TProps{pca_Simple, pca_Expanded}) + other;
    c.Kind = bandNext ? 1 : 0;
  } else {
    c.Props = (bandNextIsLast ? TProps{pca_Simple} : TProps{pca_Simple, pca_Collapsed}) + other;
    c.Kind = 2;
  }
  return c;
}

void TTraversal::DrawAboveBandWM(int16_t ANodeLevel, int32_t ANode, int16_t ADLevel, int16_t r,
                                 int16_t ADMeasureIndex) {
  for (int16_t m : FVisibleMeasures)
    if (TP(m, ADLevel) == pvtp_Before && Shown(Prop(npk_TotalSelf, ANodeLevel, ANode, m))) {
      TotalGroup(ANodeLevel, ANode, ADLevel, r, m, 0, false);
      if (FTerminate) return;
    }
  bool gate = ADLevel != 0;
  for (int16_t m : FVisibleMeasures) gate = gate || !GrandCollapsed(m);
  if (gate) {
    const int16_t next = static_cast<int16_t>(r + 1);
    ForChildren(ANodeLevel, ANode, 0, [&](int32_t C) {
      const TAboveBandChild c = AboveBandChild(ADLevel, r, C);
      if (c.Kind == 0)
        DrawAxisCellWM(ADLevel, C, static_cast<int16_t>(ADLevel + 1), next, ADMeasureIndex, false);
      else if (c.Kind == 1)
        DrawAxisCellWM(ADLevel, C, ADLevel, next, ADMeasureIndex, false);
      else
        DrawAxisCellWM(ADLevel, C, c.MeasuresLevel, next, ADMeasureIndex, true);
      if (c.Bands == 0)
        Pos(r) = Pos(next);
      else
        CellLong(r, c.Bands, ADLevel, C, ADMeasureIndex, c.Props, false);
      return FTerminate;
    });
    if (FTerminate) return;
  }
  for (int16_t m : FVisibleMeasures)
    if (TP(m, ADLevel) == pvtp_After && Shown(Prop(npk_TotalSelf, ANodeLevel, ANode, m))) {
      TotalGroup(ANodeLevel, ANode, ADLevel, r, m, 0, false);
      if (FTerminate) return;
    }
}

void TTraversal::DrawBelowBandWM(int16_t ANodeLevel, int32_t ANode, int16_t ADLevel, int16_t r, int16_t m) {
  const bool totalShown = Shown(Prop(npk_TotalSelf, ANodeLevel, ANode, m));
  if (TP(m, ADLevel) == pvtp_Before && totalShown) {
    TotalGroup(ANodeLevel, ANode, ADLevel, r, m, m, true);
    if (FTerminate) return;
  }
  ForChildren(ANodeLevel, ANode, m, [&](int32_t C) {
    const uint8_t b = Prop(npk_Self, ADLevel, C, m);
    TProps props;
    bool expanded = false;
    int16_t size = 1;
    ChildProps(ADLevel, r, TypeOf(ADLevel, C), b, props, expanded, size);
    if (expanded)
      DrawAxisCellWM(ADLevel, C, static_cast<int16_t>(ADLevel + 1), static_cast<int16_t>(r + 1), m, false);
    else
      ClearStartBelow(ADLevel);
    if (size == 0)
      Pos(r) = Pos(static_cast<int16_t>(r + 1));
    else if (expanded)
      CellLong(r, size, ADLevel, C, m, props, false);
    else
      LevelLong(r, ADLevel, ADLevel, C, m, -1, props);
    return FTerminate;
  });
  if (FTerminate) return;
  if (TP(m, ADLevel) == pvtp_After && totalShown) TotalGroup(ANodeLevel, ANode, ADLevel, r, m, m, true);
}

// -------------------------------------------------------- the tree layout

void TTraversal::TreeLine(int16_t AIndent, int16_t ALevel, int16_t ANodeLevel, int32_t ANodeIndex,
                          int16_t AMeasureIndex, int16_t ATotalIndex, TProps AProps) {
  Identify(ALevel, ANodeLevel, ANodeIndex, AMeasureIndex, ATotalIndex);
  FRec.TreeRect = {AIndent, FVisibleLevelCount, FLine, 1};
  SortMark(AProps);
  FRec.CellProperties = AProps;
  SetContent(false);
  ++FLine;
  Emit();
}

void TTraversal::TreeNodeLines(int16_t AIndent, int16_t ALevel, int32_t ANode, int16_t AMeasureIndex, TProps AProps,
                               bool AChildren) {
  // A folded node (or one of the last level) is one entry of the visible
  // list: its additional totals come with its children only.
  const bool single =
      !AChildren || ALevel >= FLevelCount - 1 || AProps.Contains(pca_Collapsed) || AProps.Contains(pca_GCollapsed);
  const int16_t k = single ? int16_t(0) : FAxis->GetCountAdditionalTotalFunctionsInLevel(ALevel);
  for (int16_t I = -1; I < k && !FTerminate; ++I)
    if (I >= FStartAdditional) TreeLine(AIndent, ALevel, ALevel, ANode, AMeasureIndex, I, AProps);
  FStartAdditional = -2;
}

void TTraversal::TreeStart() {
  if (FLevelCount > 0 && Start(0) == -2) ClearStartBelow(-1);
  const uint8_t total = Prop(npk_TotalSelf, -1, 0, 0);
  const bool collapsed = (total & pvxNodeCollapsed) != 0;
  // The grand total is the first line whatever its position in the
  // nested layout; an axis without levels shows it alone.
  if ((FLevelCount == 0 || Shown(total)) && (FLevelCount == 0 || Start(0) < 0)) {
    const TProps props{pca_GrandTotal, pca_LastLevel, collapsed ? pca_Collapsed : pca_Expanded};
    const int16_t k = FLevelCount == 0 ? int16_t(0) : FAxis->GetCountAdditionalTotalFunctionsInLevel(-1);
    for (int16_t I = -1; I < k && !FTerminate; ++I)
      if (I >= FStartAdditional) TreeLine(0, 0, -1, 0, -1, I, props);
    FStartAdditional = -2;
  }
  if (!FTerminate && !collapsed) TreeChildren(-1, 0, 0, -1);
}

void TTraversal::TreeChildren(int16_t ANodeLevel, int32_t ANode, int16_t r, int16_t m) {
  const int16_t L = static_cast<int16_t>(ANodeLevel + 1);
  ForChildren(ANodeLevel, ANode, m < 0 ? 0 : m, [&](int32_t C) {
    // The start node reached: its line and everything after it are drawn.
    if (L + 1 < FLevelCount && Start(static_cast<int16_t>(L + 1)) == -2) ClearStartBelow(L);
    TProps props;
    bool expanded = false;
    int16_t size = 1;
    ChildProps(L, r, TypeOf(L, C), Prop(npk_Self, L, C, m < 0 ? 0 : m), props, expanded, size);
    if (size == 2 && L + 2 < FLevelCount && Start(static_cast<int16_t>(L + 2)) == -2) ClearStartBelow(L);
    if (!expanded) ClearStartBelow(L);
    if (size != 0 && TreeLineAllowed(L)) TreeNodeLines(r, L, C, m, props + TProps{pca_LastLevel}, expanded);
    if (!FTerminate && expanded) TreeChildren(L, C, static_cast<int16_t>(r + 1), m);
    return FTerminate;
  });
}

int32_t TTraversal::TreeMeasureLines(int16_t ADLevel, int16_t r, int16_t ANodeLevel, int32_t ANode, int16_t m,
                                     TProps AProps, bool AOnlyFirst) {
  int32_t n = 0;
  const int16_t k = AOnlyFirst ? int16_t(0) : FAxis->GetCountAdditionalTotalFunctionsInLevel(ANodeLevel);
  AProps.Include(pca_TreeMeasureCell);
  for (int16_t I = -1; I < k && !FTerminate; ++I) {
    if (I < FStartAdditional) continue;
    Identify(ADLevel, ANodeLevel, ANode, m, I);
    FRec.TreeRect = {r, 1, FLine, 1};
    TProps props = AProps;
    SortMark(props);
    FRec.CellProperties = props;
    SetContent(true);
    ++FLine;
    ++n;
    Emit();
  }
  FStartAdditional = -2;
  return n;
}

void TTraversal::TreeCaption(int16_t ADLevel, int16_t r, int16_t ANodeLevel, int32_t ANode, int16_t m, TProps AProps,
                             int32_t ASize) {
  Identify(ADLevel, ANodeLevel, ANode, m, -1);
  FRec.TreeRect = {r, static_cast<int16_t>(FVisibleLevelCount - 1), FLine - ASize, ASize};
  if (!AProps.Contains(pca_LastLevel)) AProps.Include(pca_TreeCellWithMeasure);
  FRec.CellProperties = AProps;
  SetContent(false);
  Emit();
}

void TTraversal::TreeStartWM() {
  const int16_t M = FMeasuresLevel;
  const bool startAtGrand = FLevelCount > 0 && Start(0) == -2;
  if (startAtGrand) ClearStartBelow(-1);
  if (M == 0) {
    // Measures first: per measure its grand-total lines, their caption,
    // then the members for that measure.
    const int16_t first = FStartMeasure < 0 ? int16_t(0) : FStartMeasure;
    FStartMeasure = -1;
    for (int16_t m : FVisibleMeasures) {
      if (m < first) continue;
      // A measure entry the fill left out (hidden) has no lines: the bytes
      // of its block keep what an earlier fill left in them.
      if (!Shown(Prop(npk_Measures, -1, 0, m))) continue;
      if (FLevelCount == 0) {
        TreeMeasureLines(0, 0, -1, 0, m, {pca_GrandTotal, pca_LastLevel}, true);
      } else {
        // Folded as the fill folds it: the measure entry collapsed, or the
        // root itself (its own byte, as the grand total's menu sets it).
        const bool collapsed = ((Prop(npk_Measures, -1, 0, m) | Prop(npk_Self, -1, 0, 0)) & pvxNodeCollapsed) != 0;
        // The fill lists a collapsed measure as its own entry and marks
        // only that byte: the total byte keeps what an earlier fill left,
        // nothing after a refill.
        if (Shown(Prop(collapsed ? npk_Measures : npk_TotalSelf, -1, 0, m)) && Start(0) < 0) {
          const TpvxPropertyOfCellAxis state = collapsed ? pca_Collapsed : pca_Expanded;
          const int32_t n = TreeMeasureLines(0, 0, -1, 0, m, {pca_LastLevel, state}, collapsed);
          TreeCaption(0, 0, -1, 0, m, {pca_GrandTotal, state}, n);
        }
        // The members below are the measure's block, also when the grand
        // total's own line is hidden.
        if (!FTerminate && !collapsed) TreeWM(-1, 0, 0, 1, m);
      }
      if (FTerminate) return;
    }
    return;
  }
  if (startAtGrand) {
    const int16_t first = FStartMeasure < 0 ? int16_t(0) : FStartMeasure;
    FStartMeasure = -1;
    int32_t n = 0;
    for (int16_t m : FVisibleMeasures) {
      const uint8_t total = Prop(npk_TotalSelf, -1, 0, m);
      if (m < first || !Shown(total)) continue;
      // The visible list holds every line of a collapsed grand total.
      const TProps props{pca_GrandTotal, pca_LastLevel, (total & pvxNodeCollapsed) ? pca_Collapsed : pca_Expanded};
      n += TreeMeasureLines(0, 0, -1, 0, m, props, false);
      if (FTerminate) break;
    }
    if (n > 0) TreeCaption(0, 0, -1, 0, -1, {pca_GrandTotal}, n);
    if (FTerminate) return;
  }
  TreeWM(-1, 0, 0, 0, -1);
}

void TTraversal::TreeWM(int16_t ANodeLevel, int32_t ANode, int16_t ADLevel, int16_t r, int16_t ADMeasureIndex) {
  const int16_t M = FMeasuresLevel;
  if (r == M) {
    // The measures are no line of their own: below them the members for
    // the measure of this copy.
    if (M != FLevelCount) TreeWM(ANodeLevel, ANode, ADLevel, static_cast<int16_t>(r + 1), ADMeasureIndex);
    return;
  }
  const int16_t L = ADLevel;
  if (r > M) {
    TreeChildren(ANodeLevel, ANode, r, ADMeasureIndex);
    return;
  }

  // Above the measures: every node gets a line per measure and a caption
  // beside them; a node right above the measures is repeated per measure.
  if (ANodeLevel == -1) {
    bool open = false;
    for (int16_t m : FVisibleMeasures) open = open || !GrandCollapsed(m);
    if (!open) return;
  }
  const bool nextSub = SubGroupLevel(static_cast<int16_t>(L + 1));
  const bool lastTree = L == FLevelCount - 1;
  const TpvxAxisTreeLevelType lt = FTree.Level(L).LevelType;
  ForChildren(ANodeLevel, ANode, 0, [&](int32_t C) {
    if (L + 1 < FLevelCount && Start(static_cast<int16_t>(L + 1)) == -2) ClearStartBelow(L);
    const auto [b, collapsed, type, group, other] = StateOf(L, C);
    TProps props;
    bool children = false, perMeasure = false, twoDown = false, noLine = false;
    if (lt == pvATLT_HasGroup) {
      const TpvxPropertyOfCellAxis gk = group ? pca_GCollapsed : pca_GSingle;
      if (nextSub && group && (b & pvxNodeGroupExpanded)) {
        props = {pca_LastLevel, pca_GExpanded};
        children = true;
      } else if (nextSub ? L + 1 == FLevelCount - 1 : lastTree) {
        props = {pca_LastLevel, gk};
      } else if (!collapsed) {
        props = {pca_LastLevel, pca_Expanded, gk};
        children = perMeasure = true;
        twoDown = nextSub;
      } else {
        props = {pca_LastLevel, pca_Collapsed, gk};
      }
      if (!group) props += other;
    } else if (lt == pvATLT_SubGroup && type == pvATNT_EmptyValue) {
      noLine = children = true;
    } else if (lt == pvATLT_SubGroup && lastTree) {
      props = TProps{pca_Simple, pca_LastLevel} + other;
    } else {
      // A plain level, or a member of a sub-group level.
      const bool simple = lt != pvATLT_SubGroup;
      if (!collapsed) {
        props = lastTree ? TProps{pca_Simple, pca_LastLevel} : TProps{pca_Simple, pca_LastLevel, pca_Expanded};
        children = perMeasure = true;
      } else {
        props =
            lastTree && simple ? TProps{pca_Simple, pca_LastLevel} : TProps{pca_Simple, pca_LastLevel, pca_Collapsed};
      }
      props += other;
    }
    if (twoDown && L + 2 < FLevelCount && Start(static_cast<int16_t>(L + 2)) == -2) ClearStartBelow(L);
    if (!children) ClearStartBelow(L);
    const int16_t nextL = static_cast<int16_t>(L + 1), nextR = static_cast<int16_t>(r + 1);
    if (noLine) {
      // Inside one measure's copy of its parent it stays in that copy.
      TreeWM(L, C, nextL, nextR, ADMeasureIndex);
      return FTerminate;
    }
    const bool single = !children || lastTree || props.Contains(pca_Collapsed) || props.Contains(pca_GCollapsed);
    TProps caption = props;
    caption.Exclude(pca_LastLevel);
    // The measure lines of C for the measures from the start on.
    auto lines = [&](int16_t m, bool ASingle, TProps AProps) {
      if (FStartMeasure != -1) {
        if (m < FStartMeasure) return -1;
        FStartMeasure = -1;
      }
      return TreeMeasureLines(L, r, L, C, m, AProps, ASingle);
    };
    // The entries the visible list leaves out have no line either: a
    // hidden measure entry of a node of the band's base level, a hidden
    // total of a node above it.
    const bool base = L == M - 1;
    auto hidden = [&](TpvxNodePropKind K, int16_t m) {
      return (Prop(K, L, C, m) & (pvxNodeZeroHidden | pvxNodeUserHidden)) != 0;
    };
    if (!(perMeasure && L + (twoDown ? 2 : 1) == M && M != FLevelCount)) {
      if (TreeLineAllowed(L)) {
        int32_t n = 0;
        for (int16_t m : FVisibleMeasures) {
          if (GrandCollapsed(m) || hidden(base ? npk_Measures : npk_TotalSelf, m)) continue;
          n += std::max(lines(m, single, {pca_Simple, pca_LastLevel}), 0);
          if (FTerminate) break;
        }
        if (n > 0) TreeCaption(L, r, L, C, -1, caption, n);
      }
      if (!FTerminate && children) TreeWM(L, C, nextL, nextR, -1);
      return FTerminate;
    }
    bool allowed = TreeLineAllowed(L);
    for (int16_t m : FVisibleMeasures) {
      // With a sub-group level between, the measure entries are its nodes'.
      if (GrandCollapsed(m) || (!twoDown && hidden(npk_Measures, m))) continue;
      if (FStartMeasure != -1 && m < FStartMeasure) continue;
      // A collapsed measure entry (the levels below the band folded for this
      // node and measure) is one line without the members below.
      const bool closed = !twoDown && (Prop(npk_Measures, L, C, m) & pvxNodeCollapsed) != 0;
      if (allowed) {
        const TProps kind =
            closed ? TProps{pca_Simple, pca_LastLevel, pca_Collapsed} : TProps{pca_Simple, pca_LastLevel};
        const int32_t n = closed || !hidden(npk_TotalSelf, m) ? std::max(lines(m, closed || single, kind), 0) : 0;
        if (n > 0) TreeCaption(L, r, L, C, m, caption, n);
      }
      FStartMeasure = -1;
      if (!FTerminate && !closed) TreeWM(L, C, nextL, nextR, m);
      allowed = !lastTree && Start(nextL) < 0;
      if (FTerminate) break;
    }
    return FTerminate;
  });
}

// ------------------------------------------------------------- the entry

bool TTraversal::Position(int32_t AStartCell) {
  const TpvxVisibleAxisNodes& list = *FAxis->VisibleAxisNodes();
  const int32_t c = list.GetIndex(AStartCell);
  if (c < 0 || c >= FTree.CellsCount()) return false;
  FMeasuresLevel = FSource.MeasuresLevel();
  FVisibleLevelCount = FAxis->GetVisibleLevelCount();
  TpvxAxisContainer* other =
      FAxis == FAxis->Slice()->XAxisContainer() ? FAxis->Slice()->YAxisContainer() : FAxis->Slice()->XAxisContainer();
  FTypeSort = other->DefaultTypeSort();
  FTextTotal = pvxResources()->Get("sTotal");
  FTextGrandTotal = pvxResources()->Get("sGrandTotal");

  // The path to the start entry: its node's ancestors on every level
  // above, -2 on the levels below it (not reached yet).
  const int16_t k = FTree.LevelOf(c);
  FStart.assign(static_cast<size_t>(FLevelCount) + 1, -2);
  Start(k) = FTree.IndexInLevel(c);
  for (int16_t L = static_cast<int16_t>(k - 1); L >= -1; --L)
    Start(L) = FTree.Level(static_cast<int16_t>(L + 1))
                   .Nodes[static_cast<size_t>(Start(static_cast<int16_t>(L + 1)))]
                   .IndParent;
  Start(-1) = -1;
  FStartAdditional = list.GetAdditionalTotalIndex(AStartCell);
  FStartMeasure = list.GetMeasureIndex(AStartCell);
  FTerminate = false;

  // With the band: the measures and where each one's totals go.
  if (TpvxMeasuresContainer* mc = FMeasuresLevel >= 0 ? FAxis->BandMeasures() : nullptr) {
    for (int16_t i = 0; i < mc->GetCount(); ++i) {
      FCaptions.push_back(mc->GetMeasure(i)->Caption());
      if (mc->GetMeasure(i)->Visible()) FVisibleMeasures.push_back(i);
    }
    pvxMeasureTotalPositions(FAxis, mc, FTP, FCols);
  } else {
    FMeasuresLevel = -1;
  }
  return true;
}

void TTraversal::Run(int32_t AStartCell) {
  if (!Position(AStartCell)) return;
  FPos.assign(static_cast<size_t>(FRealLevelCount) + 2, 0);
  if (FMeasuresLevel < 0)
    DrawAxisCell(-1, 0, FAxis->GrandTotalPosition());
  else
    DrawAxisCellWM(-1, 0, FMeasuresLevel == 0 ? int16_t(-1) : int16_t(0), 0, -1, false);
}

void TTraversal::RunTree(int32_t AStartCell) {
  if (!Position(AStartCell)) return;
  FLine = 0;
  if (FMeasuresLevel < 0)
    TreeStart();
  else
    TreeStartWM();
}

}  // namespace

TpvxSliceDrawHeaderResult TpvxAxisContainer::TraverseAxis(int16_t AStartLevel, int16_t AStopLevel, int32_t AStartCell,
                                                          const TpvxSliceAxisDrawCellProc& ADrawProc) {
  TpvxSliceDrawHeaderResult result;
  if (AStartLevel > AStopLevel || !ADrawProc) return result;
  if (FAxisType == at_Tree) {
    // The tree layout has no bands to range-test.
    if (AStartCell >= 0 && AStartCell < GetVisibleNodeCount()) TTraversal(this, ADrawProc).RunTree(AStartCell);
    return result;
  }
  if (FAxisType != at_Standard) return result;
  if (AStartCell < 0 || AStartCell >= GetVisibleNodeCount()) return result;
  if (AStartLevel < 0 || AStartLevel > FRealLevelCount - 1 || AStopLevel < 0 || AStopLevel > FRealLevelCount - 1)
    return result;
  TTraversal(this, ADrawProc).Run(AStartCell);
  return result;
}

void pvxTreeColumnRows(const TpvxSliceDrawHeader& ARec, int32_t ARows, int16_t AMeasuresLevel, int32_t& AFirst,
                       int32_t& ACount) {
  const int32_t last = std::max(ARows - 1, 0);
  int32_t first = last, end = last;
  if (!ARec.CellProperties.Contains(pca_TreeMeasureCell)) {
    const int32_t level = ARec.TreeRect.Level;
    first = std::clamp(level - (AMeasuresLevel >= 0 && AMeasuresLevel < level ? 1 : 0), 0, last);
    end = ARec.CellProperties.Contains(pca_TreeCellWithMeasure) ? last - 1 : last;
  }
  AFirst = first;
  // A caption over measure lines with no row above them (the levels below
  // the band folded) has no place of its own.
  ACount = std::max(end - first + 1, 0);
}

void pvxTreeRowColumns(const TpvxSliceDrawHeader& ARec, int32_t AColumns, int32_t& AFirst, int32_t& ACount) {
  const int32_t last = std::max(AColumns - 1, 0);
  if (ARec.CellProperties.Contains(pca_TreeMeasureCell)) {
    AFirst = last;
    ACount = 1;
    return;
  }
  AFirst = 0;
  ACount = ARec.CellProperties.Contains(pca_TreeCellWithMeasure) ? last : last + 1;
}
