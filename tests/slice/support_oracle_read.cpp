// What a slice shows, read through its public operations: the settings a
// user made, each axis' tree by members, the visible entries, the header
// traversal, the cells and the clipboard copy.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxregions.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxsourcetree.h"
#include "slice/pvxtopn.h"
#include "slice/pvxvisiblenodes.h"
#include "support_oracle.h"

namespace oracle {

// Empty and null are told apart before the type is looked at. Doubles use 17 significant digits,
// enough for two different doubles to print differently, so 0.1 shows as 0.10000000000000001 and a
// mismatch in the last bit stays visible in a message.
std::string ValueText(const Variant& AValue) {
  if (AValue.IsEmpty()) return "(empty)";
  if (AValue.IsNull()) return "(null)";
  char b[64];
  switch (AValue.VType()) {
    case varString: return "'" + AValue.AsString() + "'";
    case varDate: std::snprintf(b, sizeof b, "day %.17g", AValue.AsDouble()); return b;
    case varDouble:
    case varSingle:
    case varCurrency: std::snprintf(b, sizeof b, "%.17g", AValue.AsDouble()); return b;
    default: break;
  }
  // The remaining types are tried as a 64-bit integer first. A value whose conversion throws is
  // shown as quoted text, so a message about a mismatch does not itself fail here.
  try {
    std::snprintf(b, sizeof b, "%" PRId64, AValue.AsInt64());
    return b;
  } catch (const std::exception&) {
    return "'" + AValue.AsString() + "'";
  }
}

// An exact text for comparing values: the variant type, then for a double or a date the 64 bits in
// hex, so 1.0 ends in 3ff0000000000000, and 0.0 and -0.0 differ. Because the type leads, an
// integer 1 and a double 1 differ too.
std::string Bits(const Variant& AValue) {
  char b[80];
  if (AValue.VType() == varDouble || AValue.VType() == varDate) {
    uint64_t u = 0;
    const double d = AValue.AsDouble();
    std::memcpy(&u, &d, sizeof u);
    std::snprintf(b, sizeof b, "t%d:%016" PRIx64, static_cast<int>(AValue.VType()), u);
    return b;
  }
  std::snprintf(b, sizeof b, "t%d:", static_cast<int>(AValue.VType()));
  return b + (AValue.IsEmptyOrNull() ? std::string("-") : AValue.AsString());
}

namespace {

// The canonical text of a value of a column, to find its index.
std::string Canonical(TKind AKind, const Variant& AValue) {
  // The prefixes keep the kinds apart: this key starts with neither "s" nor "n", so no text and no
  // number can match it. Empty and null share the one key.
  if (AValue.IsEmptyOrNull()) return "\x01";
  // The column's kind decides, not the variant's own type, so an integer 3 and a double 3 both
  // become "n3" and find each other.
  if (AKind == TKind::Text) return "s" + AValue.AsString();
  char b[40];
  std::snprintf(b, sizeof b, "n%.17g", AValue.AsDouble());
  return b;
}

// Dictionary index of a slice field -> the value's index in TData, made
// once per column for the run.
class TValueIds {
public:
  // The tables live in AData, not in this object, and are changed through a const reference. A
  // later TValueIds over the same data finds them filled, since a resize to the same size keeps
  // the contents. That also ties them to the dictionary order of the first field asked, so each
  // slice read against this data has to number its values alike.
  explicit TValueIds(const TData& AData) : FData(AData) {
    FData.DictionaryIds.resize(AData.Columns.size());
    FData.Captions.resize(AData.Columns.size());
  }
  // Gives -1 for a column or field that is missing, an index outside the dictionary, or a
  // dictionary value that the column does not hold. The table of a column is made on the first
  // request for it.
  int32_t IdOf(int32_t AColumn, const TpvxSliceField* AField, int32_t AUV) {
    if (AColumn < 0 || AField == nullptr) return -1;
    std::vector<int32_t>& ids = FData.DictionaryIds[static_cast<size_t>(AColumn)];
    if (ids.empty()) Make(AColumn, AField);
    return AUV >= 0 && AUV < static_cast<int32_t>(ids.size()) ? ids[static_cast<size_t>(AUV)] : -1;
  }
  // Captions by the value's index in the column, not by dictionary index. A value that is in no
  // dictionary entry keeps an empty caption. Unlike IdOf this does not check its arguments: the
  // column must be valid and the field not null.
  const std::vector<std::string>& Captions(int32_t AColumn, const TpvxSliceField* AField) {
    std::vector<std::string>& c = FData.Captions[static_cast<size_t>(AColumn)];
    if (c.empty()) {
      c.assign(FData.Columns[static_cast<size_t>(AColumn)].Values.size(), std::string());
      for (int32_t uv = 0; uv < AField->GetUVCount(); ++uv) {
        const int32_t id = IdOf(AColumn, AField, uv);
        if (id >= 0) c[static_cast<size_t>(id)] = AField->GetUVCaption(uv);
      }
    }
    return c;
  }

private:
  // Matches both sides by their canonical text. With column values 10, 20, 30 and a dictionary of
  // empty, 30, 10 the table becomes -1, 2, 0.
  void Make(int32_t AColumn, const TpvxSliceField* AField) {
    const TColumn& col = FData.Columns[static_cast<size_t>(AColumn)];
    std::unordered_map<std::string, int32_t> byValue;
    // If two values of a column have the same canonical text, the later index wins.
    for (size_t i = 0; i < col.Values.size(); ++i)
      byValue[Canonical(col.Kind, col.Values[i])] = static_cast<int32_t>(i);
    std::vector<int32_t>& ids = FData.DictionaryIds[static_cast<size_t>(AColumn)];
    for (int32_t uv = 0; uv < AField->GetUVCount(); ++uv) {
      auto it = byValue.find(Canonical(col.Kind, AField->GetUVValue(uv)));
      // An unknown value still takes a place, as the position in ids is the dictionary index.
      ids.push_back(it == byValue.end() ? -1 : it->second);
    }
  }
  const TData& FData;
};

// The slice field a level shows (a group's members show the field).
const TpvxSliceField* SliceFieldOfAxisField(const TpvxAxisField* AField) {
  if (AField == nullptr) return nullptr;
  if (AField->SliceField() != nullptr) return AField->SliceField();
  // A group member field has no slice field of its own here, so the search goes on at its parent,
  // through as many nested member fields as there are. A field of another kind without a slice
  // field ends it with null.
  if (auto* m = dynamic_cast<const TpvxAxisGroupMemberField*>(AField))
    return SliceFieldOfAxisField(m->ParentAxisField());
  return nullptr;
}

// Fields are matched to columns by name. A null field gives -1, which IdOf accepts and answers
// with -1.
int32_t ColumnOfField(const TData& AData, const TpvxSliceField* AField) {
  return AField == nullptr ? -1 : AData.ColumnOf(AField->GetFieldName());
}

// Climbs from the node to level 0 by IndParent and writes each key at its own level, so the path
// reads from the outermost member inwards. Level -1 gives an empty path, the grand total. Paths
// name members rather than node positions, which lets figures from differently filtered slices be
// matched.
TPath ReadPath(const TpvxAxisContainer* AAxis, const TData& AData, TValueIds& AIds, int16_t ALevel, int32_t AIndex) {
  TPath path(static_cast<size_t>(std::max<int>(ALevel + 1, 0)));
  const TpvxAxisTree& tree = AAxis->AxisTree();
  const TpvxAxisSourceTree* source = AAxis->SourceTree();
  for (int16_t l = ALevel; l >= 0; --l) {
    const TpvxAxisTreeNode& node = tree.Level(l).Nodes[static_cast<size_t>(AIndex)];
    const TpvxSourceTreeLevel& s = source->Level(l);
    const auto type = s.NodeType[static_cast<size_t>(node.SSelfNode)];
    // What this index counts depends on the node type: groups for a group node, dictionary entries
    // for a plain value. Only the latter goes through IdOf; the others and empty nodes drop it for
    // a fixed 0, so they compare equal wherever they stand.
    const int32_t index = s.Index[static_cast<size_t>(node.SSelfNode)];
    TKey& k = path[static_cast<size_t>(l)];
    switch (type) {
      case pvATNT_GroupValue: k = {TKey::Group, index}; break;
      case pvATNT_OtherValue: k = {TKey::Other, 0}; break;
      case pvATNT_EmptyValue: k = {TKey::Empty, 0}; break;
      default: {
        const TpvxSliceField* f = SliceFieldOfAxisField(AAxis->FieldOfLevel(l));
        k = {TKey::Value, AIds.IdOf(ColumnOfField(AData, f), f, index)};
      }
    }
    AIndex = node.IndParent;
  }
  return path;
}

// Copies the property bytes of one node, one per slot. ASlots has to be the slot count of that
// kind on the node's own source level, as ReadTree passes it.
std::vector<uint8_t> Bytes(const TpvxAxisContainer* AAxis, TpvxNodePropKind AKind, int16_t ALevel, int32_t AIndex,
                           int32_t ASlots) {
  std::vector<uint8_t> r;
  for (int32_t s = 0; s < ASlots; ++s) r.push_back(AAxis->NodeProp(AKind, ALevel, AIndex, s));
  return r;
}

// Fields are kept in axis order, and TopNLevel takes a position in this list as a tree level.
void ReadFields(const TpvxAxisContainer* AAxis, const TData& AData, TAxisView& V) {
  for (int32_t i = 0; i < AAxis->FieldCount(); ++i) {
    const TpvxAxisField* f = AAxis->Fields()->GetItem(i);
    TAxisFieldView fv;
    const TpvxSliceField* sf = SliceFieldOfAxisField(f);
    fv.Column = ColumnOfField(AData, sf);
    fv.Name = sf != nullptr ? sf->GetFieldName() : std::string();
    fv.Direction = f->SortDirection();
    fv.TotalPosition = f->TotalPosition();
    fv.UseMeasurePosition = f->UseTotalPositionFromMeasure();
    fv.Additional = f->CountAdditionalTotalFunctions();
    fv.GroupMembers = f->GroupMemberField();
    // The settings of an inactive Top-N are not read: the view then looks the same as for a field
    // without one.
    if (const TpvxTopNProcessor* p = f->TopNProcessor(); p != nullptr && p->Active()) {
      fv.TopN = true;
      fv.TopNOthers = p->CreateOthers();
      fv.TopNType = p->TopType();
      fv.TopNCount = p->TopCount();
      fv.TopNMeasure = p->Measure() != nullptr ? p->Measure()->GetIndex() : -1;
    }
    V.Fields.push_back(fv);
  }
}

void ReadTree(const TpvxAxisContainer* AAxis, const TData& AData, TValueIds& AIds, TAxisView& V) {
  const TpvxAxisTree& tree = AAxis->AxisTree();
  const TpvxAxisSourceTree* source = AAxis->SourceTree();
  // Leaves V.Levels empty, which ReadAxis takes as the sign to stop before the entries and
  // headers.
  if (!tree.Built() || source == nullptr) return;
  V.LevelCount = tree.LevelCount();
  // Starts at -1, the grand total's level, so tree level l is found at V.Levels[l + 1].
  for (int16_t l = -1; l < tree.LevelCount(); ++l) {
    std::vector<TNodeView> nodes;
    const TpvxSourceTreeLevel& s = source->Level(l);
    // Remembered for the partition and others checks, which leave out an axis with such levels.
    if (l >= 0 && s.LevelType == pvATLT_SubGroup) V.SubGroupLevels = true;
    for (int32_t i = 0; i < tree.Level(l).Count; ++i) {
      TNodeView n;
      n.Path = ReadPath(AAxis, AData, AIds, l, i);
      n.Parent = tree.Level(l).Nodes[static_cast<size_t>(i)].IndParent;
      n.Own = Bytes(AAxis, npk_Self, l, i, s.PropSelfCount);
      n.Total = Bytes(AAxis, npk_TotalSelf, l, i, s.PropTotalSelfCount);
      n.Measures = Bytes(AAxis, npk_Measures, l, i, s.PropMeasuresCount);
      nodes.push_back(std::move(n));
    }
    V.Levels.push_back(std::move(nodes));
  }
}

// Needs the levels from ReadTree, since paths are looked up there and not climbed again. One node
// can give several entries, told apart by measure and additional total. EntryCells runs parallel
// to Entries and keeps the tree's own cell number.
void ReadEntries(TpvxAxisContainer* AAxis, TAxisView& V) {
  const TpvxVisibleAxisNodes& v = *AAxis->VisibleAxisNodes();
  const TpvxAxisTree& tree = AAxis->AxisTree();
  for (int32_t i = 0; i < v.Count(); ++i) {
    const int32_t cell = v.GetIndex(i);
    TEntry e;
    const int16_t l = tree.LevelOf(cell);
    // The + 1 steps over the grand total's level: a cell on tree level 0 is in V.Levels[1].
    e.Path = V.Levels[static_cast<size_t>(l + 1)][static_cast<size_t>(tree.IndexInLevel(cell))].Path;
    e.Measure = v.GetMeasureIndex(i);
    e.Add = v.GetAdditionalTotalIndex(i);
    V.Entries.push_back(std::move(e));
    V.EntryCells.push_back(cell);
  }
}

void ReadHeaders(TpvxAxisContainer* AAxis, TAxisView& V) {
  const int16_t last = static_cast<int16_t>(V.VisibleLevels - 1);
  // With no visible level or node there is nothing to traverse, and Headers stays empty.
  // VisibleLevels must have been set before this call.
  if (last < 0 || AAxis->GetVisibleNodeCount() == 0) return;
  AAxis->TraverseAxis(0, last, 0, [&](TpvxAxisContainer*, const TpvxSliceDrawHeader& R) {
    THeader h;
    h.Band = R.TreeRect.Level;
    h.Bands = R.TreeRect.SizeLevel;
    h.Pos = R.TreeRect.Cell;
    h.Positions = R.TreeRect.SizeCell;
    h.Text = R.Text;
    h.Cell = R.Cell;
    h.Measure = R.MeasureIndex;
    h.Total = R.TotalIndex;
    h.NodeLevel = R.NodeLevel;
    h.NodeIndex = R.NodeIndex;
    h.LastLevel = R.CellProperties.Contains(pca_LastLevel);
    h.GrandTotal = R.CellProperties.Contains(pca_GrandTotal);
    h.TreeMeasure = R.CellProperties.Contains(pca_TreeMeasureCell);
    h.TreeWithMeasure = R.CellProperties.Contains(pca_TreeCellWithMeasure);
    V.Headers.push_back(h);
    return false;
  });
}

// The order matters: ReadHeaders uses VisibleLevels, and ReadEntries uses the levels made by
// ReadTree. Without AWithCells the headers and the text copy are skipped, while the tree and the
// entries are still read.
TAxisView ReadAxis(TpvxSlice& ASlice, TpvxAxisContainer* AAxis, const TData& AData, TValueIds& AIds, bool AWithCells) {
  TAxisView v;
  v.IsX = AAxis == ASlice.XAxisContainer();
  ReadFields(AAxis, AData, v);
  v.MeasuresLevel = AAxis->GetMeasuresLevel();
  v.VisibleLevels = AAxis->GetVisibleLevelCount();
  v.Tree = AAxis->AxisType() == at_Tree;
  v.GrandTotalPosition = AAxis->GrandTotalPosition();
  v.UseGrandMeasurePosition = AAxis->UseGrandTotalPositionFromMeasure();
  v.GrandAdditional = AAxis->CountAdditionalGrandTotalFunctions();
  v.Sort = AAxis->DefaultTypeSort();
  v.SelLevel = AAxis->SelectedLevelIndex();
  v.SelIndex = AAxis->SelectedIndexInLevel();
  v.SelMeasure = AAxis->SelectedMeasureIndex();
  v.SelAdd = AAxis->SelectedAdditionalTotalIndex();
  ReadTree(AAxis, AData, AIds, v);
  if (v.Levels.empty()) return v;
  ReadEntries(AAxis, v);
  if (AWithCells) {
    ReadHeaders(AAxis, v);
    if (AAxis->GetVisibleNodeCount() > 0)
      v.PlainText = AAxis->GetAsPlainText(0, AAxis->GetVisibleNodeCount() - 1, true);
  }
  return v;
}

// Turns filters and groups from dictionary indexes into value indexes, one slot per column. A
// column whose field the slice lacks keeps the defaults: nothing excluded, not single, no groups.
void ReadFilters(TpvxSlice& ASlice, const TData& AData, TValueIds& AIds, TView& V) {
  V.Excluded.assign(AData.Columns.size(), {});
  V.Single.assign(AData.Columns.size(), false);
  V.Groups.assign(AData.Columns.size(), {});
  // A pointer into AData, so the data must outlive the view.
  V.Captions = &AData.Captions;
  for (size_t c = 0; c < AData.Columns.size(); ++c) {
    const TpvxSliceField* f = ASlice.GetSliceFieldByName(AData.Columns[c].Name);
    if (f == nullptr) continue;
    const int32_t col = static_cast<int32_t>(c);
    // Called for its effect only: it fills the captions that V.Captions points to.
    AIds.Captions(col, f);
    for (int32_t uv = 0; uv < f->GetUVCount(); ++uv)
      if (!f->GetUVFilterOf(uv)) V.Excluded[c].push_back(AIds.IdOf(col, f, uv));
    // The loop above runs in dictionary order, so the value indexes can come as 2, 0. Sorting
    // makes the list independent of that order.
    std::sort(V.Excluded[c].begin(), V.Excluded[c].end());
    V.Single[c] = f->GetUVFilterType() == uvft_Single;
    if (!f->GetHasGroups()) continue;
    for (int32_t g = 0; g < f->GetGroupCount(); ++g) {
      std::vector<int32_t> ids;
      for (int32_t o = 0; o < f->GetGroupUVCount(g); ++o)
        ids.push_back(AIds.IdOf(col, f, f->GetGroupUVIndexByOrder(g, o)));
      V.Groups[c].emplace_back(f->GetGroupCaption(g), ids);
    }
  }
}

// Hidden and calculated measures are listed too, because the position in V.Measures is the measure
// index that the checks pass to GetMeasureValueXY. Leaving one out would shift those after it.
void ReadMeasures(TpvxSlice& ASlice, const TData& AData, TView& V) {
  const TpvxMeasuresContainer* mc = ASlice.MeasuresContainer();
  for (int32_t i = 0; i < mc->GetCount(); ++i) {
    const TpvxMeasureField* m = mc->GetMeasure(i);
    TMeasureView mv;
    // Stays -1 for a measure without a slice field, which AdditiveMeasures treats as a count of
    // records.
    mv.Column = ColumnOfField(AData, m->SliceField());
    mv.Func = m->AgrFunc();
    mv.Display = m->DisplayAs();
    mv.Visible = m->Visible();
    mv.Caption = m->Caption();
    mv.Calculated = m->GetCalculated();
    V.Measures.push_back(mv);
  }
  const TpvxFieldsContainer* band = mc->Container();
  // The area that holds the measures: 0 for none, '?' for a container that is neither an axis nor
  // the page area.
  V.Band = band == nullptr                   ? 0
           : band == ASlice.XAxisContainer() ? 'X'
           : band == ASlice.YAxisContainer() ? 'Y'
           : band == ASlice.PageContainer()  ? 'P'
                                             : '?';
  V.BandPosition = mc->Position();
}

}  // namespace

// For callers without a TValueIds at hand. Making one for each call costs little, as the tables it
// uses stay in AData.
TPath PathOf(const TpvxAxisContainer* AAxis, const TData& AData, int16_t ALevel, int32_t AIndex) {
  TValueIds ids(AData);
  return ReadPath(AAxis, AData, ids, ALevel, AIndex);
}

// AColumns gives the column of each level. A level beyond its end, or an id outside the column's
// values, is shown by number, so with no columns a path of value 3 and the others entry reads
// "value #3 / Other".
std::string PathText(const TData& AData, const std::vector<int32_t>& AColumns, const TPath& APath) {
  if (APath.empty()) return "(grand total)";
  std::string s;
  for (size_t l = 0; l < APath.size(); ++l) {
    const TKey& k = APath[l];
    s += s.empty() ? "" : " / ";
    const int32_t c = l < AColumns.size() ? AColumns[l] : -1;
    switch (k.Type) {
      case TKey::Group: s += "group " + std::to_string(k.Id); break;
      case TKey::Other: s += "Other"; break;
      case TKey::Empty: s += "(sub-group empty)"; break;
      default:
        if (c >= 0 && k.Id >= 0 && k.Id < static_cast<int32_t>(AData.Columns[static_cast<size_t>(c)].Values.size()))
          s += ValueText(AData.Columns[static_cast<size_t>(c)].Values[static_cast<size_t>(k.Id)]);
        else
          s += "value #" + std::to_string(k.Id);
    }
  }
  return s;
}

// One TValueIds serves both axes and the filters. Without AWithCells the view has settings, trees,
// entries, filters and counts, but no headers, cells or plain text.
TView ReadView(TpvxSlice& ASlice, const TData& AData, bool AWithCells) {
  TView v;
  TValueIds ids(AData);
  ReadMeasures(ASlice, AData, v);
  v.HideTotalForSingle = ASlice.HideTotalForSingleValue();
  v.X = ReadAxis(ASlice, ASlice.XAxisContainer(), AData, ids, AWithCells);
  v.Y = ReadAxis(ASlice, ASlice.YAxisContainer(), AData, ids, AWithCells);
  for (int32_t i = 0; i < ASlice.PageContainer()->FieldCount(); ++i)
    v.Page.push_back(ColumnOfField(AData, ASlice.PageContainer()->Fields()->GetItem(i)->SliceField()));
  ReadFilters(ASlice, AData, ids, v);
  v.SelectedMeasure = ASlice.SelectedMeasure();
  v.SelectedCol = ASlice.SelectedCol();
  v.SelectedRow = ASlice.SelectedRow();
  v.Cols = ASlice.GetColCount();
  v.Rows = ASlice.GetRowCount();
  if (!AWithCells) return v;
  // An empty grid is skipped, as the last indexes passed below would be -1.
  if (v.Rows > 0 && v.Cols > 0) {
    std::vector<TpvxMeasureCell> cells;
    // The second argument is the number of rows, whereas the text copy below is given the last row
    // and column.
    ASlice.GetMeasureCells(0, v.Rows, cells);
    v.Cells.reserve(cells.size());
    for (TpvxMeasureCell& c : cells) {
      TCellView cv;
      // Value and text are moved out, as the cell list is local and not read again.
      cv.Value = std::move(c.Value);
      cv.Text = std::move(c.StrValue);
      cv.Measure = c.MeasureIndex;
      cv.IsTotal = c.IsTotal;
      cv.IsGrandTotal = c.IsGrandTotal;
      v.Cells.push_back(std::move(cv));
    }
    v.PlainText = ASlice.GetAsPlainText(0, v.Rows - 1, 0, v.Cols - 1, true);
  }
  return v;
}

// Gives, for example, "3x reason one; 1x reason two", in the order of the container, or "nothing"
// when no reason was noted.
std::string TLeftOut::Text() const {
  std::string s;
  for (const auto& [why, n] : Counts) s += (s.empty() ? "" : "; ") + std::to_string(n) + "x " + why;
  return s.empty() ? "nothing" : s;
}

// The same form for the work done, where the numbers come from Did, such as how many figures of
// the whole a partition compared.
std::string TLeftOut::DoneText() const {
  std::string s;
  for (const auto& [what, n] : Done) s += (s.empty() ? "" : "; ") + std::to_string(n) + "x " + what;
  return s.empty() ? "nothing" : s;
}

}  // namespace oracle
