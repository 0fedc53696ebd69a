/*
 * Answers questions about the members of an axis: the caption or value of a member, and which
 * member lies a given offset away, or has a given value, on some level. The axis tree holds no
 * captions, so a lookup goes from the axis node to its source node, whose type and index choose
 * the text. The two offset methods climb from the member to the offset level, noting type and
 * value per level, pick another sibling there and walk down again by matching the notes. What
 * can't be found gives -1, an empty string or an unassigned value.
 */
#include <vector>

#include "foundation/pvxres.h"
#include "slice/pvxaxis.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxsourcetree.h"

namespace {

// The source node behind a node of the axis tree, as (level record, its
// position); nil when the level or index lies outside the tree.
const TpvxSourceTreeLevel* SourceOf(const TpvxAxisContainer& AAxis, int16_t ALevel, int32_t AIndexInLevel,
                                    int32_t& ANode) {
  const TpvxAxisTree& tree = AAxis.AxisTree();
  if (!tree.Built() || ALevel < 0 || ALevel >= tree.LevelCount()) return nullptr;
  const TpvxAxisTreeLevel& l = tree.Level(ALevel);
  if (AIndexInLevel < 0 || AIndexInLevel >= l.Count) return nullptr;
  ANode = l.Nodes[static_cast<size_t>(AIndexInLevel)].SSelfNode;
  const TpvxAxisSourceTree* source = AAxis.SourceTree();
  if (!source || ALevel >= source->LevelCount()) return nullptr;
  const TpvxSourceTreeLevel& s = source->Level(ALevel);
  // ANode is written before the source level is checked, so it may be set even though the result
  // is nil. Callers must test the result before they use ANode.
  return static_cast<size_t>(ANode) < s.Index.size() ? &s : nullptr;
}

// The way from a member up to level 0: per level its node type and value.
struct TWayStep {
  TpvxAxisTreeNodeType Type;
  int32_t Value;
  // The position in the axis tree's level, used to find the siblings. Value is the index held by
  // the source node, and only Type and Value are compared on the way down.
  int32_t Index;
};

std::vector<TWayStep> WayUp(const TpvxAxisContainer& AAxis, int16_t AStartLevel, int32_t AIndexInLevel,
                            int16_t AToLevel) {
  const TpvxAxisTree& tree = AAxis.AxisTree();
  // Indexed by level, so entries before AToLevel stay zero and mean nothing: from level 3 up to
  // level 1, way[1] to way[3] are filled.
  std::vector<TWayStep> way(static_cast<size_t>(AStartLevel) + 1);
  int32_t i = AIndexInLevel;
  for (int16_t l = AStartLevel; l >= AToLevel; --l) {
    int32_t node = 0;
    const TpvxSourceTreeLevel* s = SourceOf(AAxis, l, i, node);
    way[static_cast<size_t>(l)] = {s ? s->NodeType[static_cast<size_t>(node)] : pvATNT_EmptyValue,
                                   s ? s->Index[static_cast<size_t>(node)] : -1, i};
    i = tree.Level(l).Nodes[static_cast<size_t>(i)].IndParent;
  }
  return way;
}

// From node ANode of level AFromLevel down to AStartLevel along the way's
// types and values; -1 when a member is missing.
int32_t WalkDown(const TpvxAxisContainer& AAxis, int16_t AFromLevel, int32_t ANode, int16_t AStartLevel,
                 const std::vector<TWayStep>& AWay) {
  const TpvxAxisTree& tree = AAxis.AxisTree();
  for (int16_t l = static_cast<int16_t>(AFromLevel + 1); l <= AStartLevel; ++l) {
    const TpvxAxisTreeNode& parent = tree.Level(l - 1).Nodes[static_cast<size_t>(ANode)];
    int32_t found = -1;
    // A parent without children has IndFirst -1, which ends the loop at once.
    for (int32_t c = parent.IndFirst; c >= 0 && c <= parent.IndLast && found < 0; ++c) {
      int32_t node = 0;
      const TpvxSourceTreeLevel* s = SourceOf(AAxis, l, c, node);
      if (s && s->NodeType[static_cast<size_t>(node)] == AWay[static_cast<size_t>(l)].Type &&
          s->Index[static_cast<size_t>(node)] == AWay[static_cast<size_t>(l)].Value)
        found = c;
    }
    if (found < 0) return -1;
    ANode = found;
  }
  return ANode;
}

}  // namespace

std::string TpvxAxisContainer::GetDisplayValueLI(int16_t ALevel, int32_t AIndexInLevel) const {
  int32_t node = 0;
  const TpvxSourceTreeLevel* s = SourceOf(*this, ALevel, AIndexInLevel, node);
  if (!s) return std::string();
  const int32_t index = s->Index[static_cast<size_t>(node)];
  // The type decides which captions the index counts in, so the index alone does not identify a
  // member.
  switch (s->NodeType[static_cast<size_t>(node)]) {
    case pvATNT_EmptyValue: return std::string();
    case pvATNT_OtherValue: return pvxResources()->Get("sOther");
    case pvATNT_GroupValue: {
      TpvxAxisField* af = FieldOfLevel(ALevel);
      TpvxSliceField* f = af ? af->SliceField() : nullptr;
      return f ? f->GetGroupCaption(index) : std::string();
    }
    default: {
      TpvxAxisField* af = FieldOfLevel(ALevel);
      TpvxSliceField* f = af ? af->SliceField() : nullptr;
      return f ? f->GetUVCaption(index) : std::string();
    }
  }
}

Variant TpvxAxisContainer::GetValueLI(int16_t ALevel, int32_t AIndexInLevel) const {
  int32_t node = 0;
  const TpvxSourceTreeLevel* s = SourceOf(*this, ALevel, AIndexInLevel, node);
  if (!s || s->NodeType[static_cast<size_t>(node)] == pvATNT_EmptyValue) return Unassigned();
  // The value is the caption as text, so a search by value compares captions.
  return Variant(GetDisplayValueLI(ALevel, AIndexInLevel));
}

std::string TpvxAxisContainer::GetDisplayValue(int16_t ALevel, int32_t ACell) const {
  const TpvxAxisTree& tree = FAxisTree;
  if (ACell <= 0 || ACell >= tree.CellsCount()) return pvxResources()->Get("sGrandTotal");
  // A cell that ends above the asked level is a total there: a cell of level 1 asked for level 2.
  // A deeper cell answers with the caption of its own level.
  if (tree.LevelOf(ACell) < ALevel) return pvxResources()->Get("STotal");
  return GetDisplayValueLI(tree.LevelOf(ACell), tree.IndexInLevel(ACell));
}

int32_t TpvxAxisContainer::CellIndexWithOffset(int16_t AStartLevel, int16_t AOffsetLevel, int32_t AIndexInLevel,
                                               int32_t AOffset) const {
  if (AOffsetLevel < 0 || AOffsetLevel > AStartLevel || AStartLevel >= FAxisTree.LevelCount()) return -1;
  if (AIndexInLevel < 0 || AIndexInLevel >= FAxisTree.Level(AStartLevel).Count) return -1;
  if (AOffset == 0) return AIndexInLevel;
  const std::vector<TWayStep> way = WayUp(*this, AStartLevel, AIndexInLevel, AOffsetLevel);
  // Siblings in the tree's stored order.
  const int32_t at = way[static_cast<size_t>(AOffsetLevel)].Index;
  const int32_t parent = FAxisTree.Level(AOffsetLevel).Nodes[static_cast<size_t>(at)].IndParent;
  const TpvxAxisTreeNode& p = FAxisTree.Level(AOffsetLevel - 1).Nodes[static_cast<size_t>(parent)];
  // Added in 64 bits so that a large offset cannot overflow. With siblings 4 to 7 and the member
  // at 5, offset 2 gives 7, while offset 3 gives 8 and so -1: the search does not cross into
  // another parent.
  const int64_t target = static_cast<int64_t>(at) + AOffset;
  if (target < p.IndFirst || target > p.IndLast) return -1;
  return WalkDown(*this, AOffsetLevel, static_cast<int32_t>(target), AStartLevel, way);
}

int32_t TpvxAxisContainer::CellIndexWithOffsetOnValue(int16_t AStartLevel, int16_t AOffsetLevel, int32_t AIndexInLevel,
                                                      const Variant& AOffsetValue) const {
  if (AOffsetLevel < 0 || AOffsetLevel > AStartLevel || AStartLevel >= FAxisTree.LevelCount()) return -1;
  if (AIndexInLevel < 0 || AIndexInLevel >= FAxisTree.Level(AStartLevel).Count) return -1;
  if (AOffsetValue.IsEmpty()) return AIndexInLevel;
  const std::vector<TWayStep> way = WayUp(*this, AStartLevel, AIndexInLevel, AOffsetLevel);
  const int32_t at = way[static_cast<size_t>(AOffsetLevel)].Index;
  const int32_t parent = FAxisTree.Level(AOffsetLevel).Nodes[static_cast<size_t>(at)].IndParent;
  const TpvxAxisTreeNode& p = FAxisTree.Level(AOffsetLevel - 1).Nodes[static_cast<size_t>(parent)];
  for (int32_t c = p.IndFirst; c >= 0 && c <= p.IndLast; ++c) {
    const Variant v = GetValueLI(AOffsetLevel, c);
    bool equal = false;
    // A comparison that throws counts as not equal, and the search goes on with the next sibling.
    try {
      equal = !v.IsEmpty() && v == AOffsetValue;
    } catch (const std::exception&) {
    }
    // The first equal sibling decides: when the way down is missing under it, the result is -1 and
    // later siblings are not tried.
    if (equal) return WalkDown(*this, AOffsetLevel, c, AStartLevel, way);
  }
  return -1;
}
