// A general tree of plain nodes under a hidden root, and a few free helper
// routines shared by the lists, sorts and formats.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/pvxtypes.h"
#include "rtl/classes.h"

struct TpvxTreeNode;
using PpvxTreeNode = TpvxTreeNode*;

struct TpvxTreeNode {
  PpvxTreeNode Parent = nullptr;
  PpvxTreeNode FirstChild = nullptr;
  PpvxTreeNode LastChild = nullptr;
  PpvxTreeNode NextSibling = nullptr;
  PpvxTreeNode PrevSibling = nullptr;
  void* Data = nullptr;  // the caller's payload; never followed or freed
  int32_t Tag = 0;
};

// The tree owns every node (and the hidden root); it owns nothing the nodes
// point to through Data.
class TpvxTree : public TObject {
public:
  TpvxTree();
  ~TpvxTree() override;

  PpvxTreeNode Root() const { return FRoot; }

  // Frees every node but the hidden root.
  void Clear();
  // Appends a new last child of AParent (of the hidden root for nil).
  PpvxTreeNode AddChild(PpvxTreeNode AParent);
  // A new sibling directly before or after ANode; with nil a new last
  // top-level node.
  PpvxTreeNode InsertNode(PpvxTreeNode ANode, bool ABefore);
  PpvxTreeNode GetFirst() const { return FRoot->FirstChild; }
  // First node in pre-order whose Data is AData; the root is not examined.
  PpvxTreeNode FindByData(const void* AData) const;

private:
  PpvxTreeNode FRoot;
};

// 0 when equal, -1 when AIndex1 < AIndex2, 1 when it is larger.
inline int32_t pvxIntCompare(int32_t AIndex1, int32_t AIndex2) {
  if (AIndex1 == AIndex2) return 0;
  return pvxCompareHelper[AIndex1 > AIndex2 ? 1 : 0];
}

class Variant;
// The text of a variant by the run-time library's conversion (Null and
// Empty give the empty text).
std::string pvxVarToStr(const Variant& V);

// A cast between two 8-bit character pointer types; kept for callers that
// hand C strings across.
inline const char* PAnsiCharToPChar(const char* P) { return P; }
inline char* PAnsiCharToPChar(char* P) { return P; }

// True when the object's class or one of its ancestors is named
// "TADDATASET" (any letter case): datasets of that outside data-access
// library need special handling by the data source.
bool CheckFireDACDataset(const TObject* ADataSet);
