#include "slice/pvxtraversal.h"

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

private:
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

  // ---- with the band
  void DrawAxisCellWM(int16_t ANodeLevel, int32_t ANode, int16_t ADLevel, int16_t r, int16_t ADMeasureIndex,
                      bool AMakeMeasuresTotal);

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

void TTraversal::LevelLong(int16_t ABand, int16_t ALevel, int16_t ANodeLevel, int32_t ANodeIndex,
                           int16_t AMeasureIndex, int16_t ATotalIndex, TProps AProps) {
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
      AProps = (collapsed ? TProps{pca_Simple, pca_LastLevel, pca_Collapsed} : TProps{pca_Simple, pca_Expanded}) + other;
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

void TTraversal::DrawAxisCellWM(int16_t ANodeLevel, int32_t ANode, int16_t ADLevel, int16_t r,
                                int16_t ADMeasureIndex, bool AMakeMeasuresTotal) {
  const int16_t M = FMeasuresLevel, R = FRealLevelCount;
  if (AMakeMeasuresTotal) {
    // The measure cells under a collapsed node above the band: its
    // per-measure totals that the visible fill listed (a hidden one is
    // not drawn either).
    for (int16_t m : FVisibleMeasures) {
      if (GrandCollapsed(m) || !Shown(Prop(npk_TotalSelf, ANodeLevel, ANode, m))) continue;
      if (FStartMeasure != -1) {
        if (m != FStartMeasure) continue;
        FStartMeasure = -1;
      }
      ClearStartBelow(ADLevel);
      LevelLong(r, ADLevel, ANodeLevel, ANode, m, -1, {pca_Simple, pca_LastLevel});
      if (FTerminate) return;
    }
    return;
  }
  if (r == M) {
    // The measures band under a base-level node.
    const int16_t first = FStartMeasure == -1 ? int16_t(0) : FStartMeasure;
    FStartMeasure = -1;
    for (int16_t m : FVisibleMeasures) {
      if (m < first) continue;
      const uint8_t mb = Prop(npk_Measures, ANodeLevel, ANode, m);
      if (!Shown(mb) || Start(ADLevel) != -1) continue;
      TProps props;
      bool children = false;
      if (r == R - 1) {
        props = {pca_Simple, pca_LastLevel};
      } else if (mb & pvxNodeCollapsed) {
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
    return;
  }
  if (r < M) {
    // Above the band: the totals once per measure, the children once.
    for (int16_t m : FVisibleMeasures)
      if (TP(m, ADLevel) == pvtp_Before && Shown(Prop(npk_TotalSelf, ANodeLevel, ANode, m))) {
        TotalGroup(ANodeLevel, ANode, ADLevel, r, m, 0, false);
        if (FTerminate) return;
      }
    bool gate = ADLevel != 0;
    for (int16_t m : FVisibleMeasures) gate = gate || !GrandCollapsed(m);
    if (gate) {
      const bool A = M == r + 1 && M == R - 1;
      const bool B = M == r + 2 && M == R - 1;
      const bool S = ADLevel == R - 3;
      const bool nextSub = SubGroupLevel(static_cast<int16_t>(ADLevel + 1));
      const TpvxAxisTreeLevelType lt = FTree.Level(ADLevel).LevelType;
      ForChildren(ANodeLevel, ANode, 0, [&](int32_t C) {
        const uint8_t b = Prop(npk_Self, ADLevel, C, 0);
        const bool collapsed = (b & pvxNodeCollapsed) != 0;
        const TpvxAxisTreeNodeType type = TypeOf(ADLevel, C);
        const bool group = type == pvATNT_GroupValue;
        TProps other;
        if (type == pvATNT_OtherValue) other.Include(pca_Other);
        // What follows the child: 0 its children, 1 the band under it, 2
        // measure cells under it (on level measuresLevel).
        int kind = 0;
        int16_t measuresLevel = ADLevel;
        int16_t bands = 1;
        TProps props;
        const bool bandNext = M == r + 1;
        if (lt == pvATLT_HasGroup && nextSub) {
          const TpvxPropertyOfCellAxis gk = group ? pca_GCollapsed : pca_GSingle;
          if (group && (b & pvxNodeGroupExpanded)) {
            props = {pca_GExpanded};
          } else if (S) {
            props = {gk};
            kind = 2;
            measuresLevel = static_cast<int16_t>(ADLevel + 1);
          } else if (!collapsed) {
            props = B ? TProps{gk} : TProps{pca_Expanded, gk};
            bands = 2;
          } else {
            props = B ? TProps{gk} : TProps{pca_Collapsed, gk};
            kind = 2;
            measuresLevel = static_cast<int16_t>(ADLevel + 1);
          }
          if (!group) props += other;
        } else if (lt == pvATLT_HasGroup) {
          const TpvxPropertyOfCellAxis gk = group ? pca_GCollapsed : pca_GSingle;
          if (!collapsed) {
            props = A ? TProps{gk} : TProps{pca_Expanded, gk};
            kind = bandNext ? 1 : 0;
          } else {
            props = A ? TProps{gk} : TProps{pca_Collapsed, gk};
            kind = 2;
          }
          if (!group) props += other;
        } else if (lt == pvATLT_SubGroup && type == pvATNT_EmptyValue) {
          kind = bandNext ? 1 : 0;
          bands = 0;
        } else if (!collapsed) {
          props = (A ? TProps{pca_Simple} : TProps{pca_Simple, pca_Expanded}) + other;
          kind = bandNext ? 1 : 0;
        } else {
          props = (A ? TProps{pca_Simple} : TProps{pca_Simple, pca_Collapsed}) + other;
          kind = 2;
        }
        if (kind == 0)
          DrawAxisCellWM(ADLevel, C, static_cast<int16_t>(ADLevel + 1), static_cast<int16_t>(r + 1), ADMeasureIndex, false);
        else if (kind == 1)
          DrawAxisCellWM(ADLevel, C, ADLevel, static_cast<int16_t>(r + 1), ADMeasureIndex, false);
        else
          DrawAxisCellWM(ADLevel, C, measuresLevel, static_cast<int16_t>(r + 1), ADMeasureIndex, true);
        if (bands == 0)
          Pos(r) = Pos(static_cast<int16_t>(r + 1));
        else
          CellLong(r, bands, ADLevel, C, ADMeasureIndex, props, false);
        return FTerminate;
      });
      if (FTerminate) return;
    }
    for (int16_t m : FVisibleMeasures)
      if (TP(m, ADLevel) == pvtp_After && Shown(Prop(npk_TotalSelf, ANodeLevel, ANode, m))) {
        TotalGroup(ANodeLevel, ANode, ADLevel, r, m, 0, false);
        if (FTerminate) return;
      }
    return;
  }
  // Below the band: the subtree of measure m.
  const int16_t m = ADMeasureIndex;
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

// ------------------------------------------------------------- the entry

void TTraversal::Run(int32_t AStartCell) {
  const TpvxVisibleAxisNodes& list = *FAxis->VisibleAxisNodes();
  const int32_t c = list.GetIndex(AStartCell);
  if (c < 0 || c >= FTree.CellsCount()) return;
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
    Start(L) = FTree.Level(static_cast<int16_t>(L + 1)).Nodes[static_cast<size_t>(Start(static_cast<int16_t>(L + 1)))].IndParent;
  Start(-1) = -1;
  FStartAdditional = list.GetAdditionalTotalIndex(AStartCell);
  FStartMeasure = list.GetMeasureIndex(AStartCell);
  FTerminate = false;
  FPos.assign(static_cast<size_t>(FRealLevelCount) + 2, 0);

  TpvxMeasuresContainer* mc = FMeasuresLevel >= 0 ? FAxis->BandMeasures() : nullptr;
  if (!mc) {
    DrawAxisCell(-1, 0, FAxis->GrandTotalPosition());
    return;
  }
  // With the band: the measures and where each one's totals go.
  for (int16_t i = 0; i < mc->GetCount(); ++i) {
    FCaptions.push_back(mc->GetMeasure(i)->Caption());
    if (mc->GetMeasure(i)->Visible()) FVisibleMeasures.push_back(i);
  }
  pvxMeasureTotalPositions(FAxis, mc, FTP, FCols);
  DrawAxisCellWM(-1, 0, FMeasuresLevel == 0 ? int16_t(-1) : int16_t(0), 0, -1, false);
}

}  // namespace

TpvxSliceDrawHeaderResult TpvxAxisContainer::TraverseAxis(int16_t AStartLevel, int16_t AStopLevel, int32_t AStartCell,
                                                          const TpvxSliceAxisDrawCellProc& ADrawProc) {
  TpvxSliceDrawHeaderResult result;
  if (AStartLevel > AStopLevel || FAxisType != at_Standard || !ADrawProc) return result;
  if (AStartCell < 0 || AStartCell >= GetVisibleNodeCount()) return result;
  if (AStartLevel < 0 || AStartLevel > FRealLevelCount - 1 || AStopLevel < 0 || AStopLevel > FRealLevelCount - 1)
    return result;
  TTraversal(this, ADrawProc).Run(AStartCell);
  return result;
}
