// Maps from pointer-sized keys to pointer-sized values: a B-tree of a chosen
// order that lists its keys in ascending order, and a height-balanced (AVL)
// binary search tree. Keys and values are opaque machine words: the maps
// never dereference or free them; keys compare as unsigned integers of the
// full pointer width. Neither map removes keys.
//
//   TBTree t(16);
//   t.SetItem(reinterpret_cast<void*>(42), value);
//   std::vector<void*> keys, values;
//   t.GetKeysAndValues(&keys, &values);   // ascending keys
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rtl/classes.h"

class TMap : public TObject {
public:
  // B False (removal) raises ENotImplemented.
  virtual void SetItemExistence(void* Key, bool B) = 0;
  virtual bool ItemExists(void* Key) = 0;
  // nullptr for a missing key (ItemExists tells it from a stored nullptr).
  virtual void* GetItem(void* Key) = 0;
  virtual void SetItem(void* Key, void* Value) = 0;
};

class TOrderedMap : public TMap {
public:
  // Appends every key and value in ascending key order; either list may be
  // nullptr.
  virtual void GetKeysAndValues(std::vector<void*>* Keys, std::vector<void*>* Values) = 0;
};

class TBTreeNode : public TObject {
public:
  explicit TBTreeNode(int MaxLen);
  ~TBTreeNode() override;
  int Len() const { return FLen; }
  void SetLen(int Value) { FLen = Value; }
  void* GetKey(int I) const { return FKeys[static_cast<size_t>(I)]; }
  void SetKey(int I, void* K) { FKeys[static_cast<size_t>(I)] = K; }
  void* GetVal(int I) const { return FVals[static_cast<size_t>(I)]; }
  void SetVal(int I, void* V) { FVals[static_cast<size_t>(I)] = V; }
  TBTreeNode* GetRef(int I) const { return FRefs[static_cast<size_t>(I)]; }
  void SetRef(int I, TBTreeNode* N) { FRefs[static_cast<size_t>(I)] = N; }

private:
  int FLen = 0;
  std::vector<void*> FKeys;
  std::vector<TBTreeNode*> FRefs;  // owned
  std::vector<void*> FVals;
};

class TBTree : public TOrderedMap {
public:
  // Order: the most children of a node; even and at least 4, so that a full
  // node holds an odd number of keys and splits around its middle one.
  explicit TBTree(int Order);
  ~TBTree() override;

  void SetItemExistence(void* Key, bool B) override;
  bool ItemExists(void* Key) override;
  void* GetItem(void* Key) override;
  void SetItem(void* Key, void* Value) override;
  void GetKeysAndValues(std::vector<void*>* Keys, std::vector<void*>* Values) override;

  int Order() const { return FOrder; }
  TBTreeNode* Root() const { return FRoot; }
  int64_t GetKeysCount() const;
  int GetHeight() const;
  TBTreeNode* FindKey(void* Key, int& KeyIndex) const;
  // True when the key was new.
  bool Insert(void* Key, void* Value);

private:
  int FindIndex(const TBTreeNode* Node, void* Key) const;
  bool IsFull(const TBTreeNode* Node) const { return Node->Len() == FOrder - 1; }
  TBTreeNode* CreateNode(TBTreeNode* LNode) const;
  static void InsertKey(TBTreeNode* Node, int I, void* Key, void* Value, TBTreeNode* LNode, TBTreeNode* RNode);
  void SplitTree(TBTreeNode* Node, int I) const;

  int FOrder;
  TBTreeNode* FRoot = nullptr;
};

class TAVLTreeNode : public TObject {
public:
  TAVLTreeNode(void* AKey, void* AValue) : Key(AKey), Value(AValue) {}
  ~TAVLTreeNode() override;
  // Leaf True: the child with the smaller keys.
  TAVLTreeNode* GetChild(bool Leaf) const { return FLeafs[Leaf ? 1 : 0]; }
  void SetChild(bool Leaf, TAVLTreeNode* Node) { FLeafs[Leaf ? 1 : 0] = Node; }
  static int GetHeight(const TAVLTreeNode* Node) { return Node ? Node->FHeight : 0; }
  void UpdateHeight();

  void* Key;
  void* Value;

private:
  uint8_t FHeight = 1;
  TAVLTreeNode* FLeafs[2] = {nullptr, nullptr};  // owned; [0] larger, [1] smaller keys
};

class TAVLTree : public TMap {
public:
  ~TAVLTree() override { delete FRoot; }
  void SetItemExistence(void* Key, bool B) override;
  bool ItemExists(void* Key) override;
  void* GetItem(void* Key) override;
  void SetItem(void* Key, void* Value) override;

  TAVLTreeNode* Root() const { return FRoot; }
  bool FindKey(void* Key, TAVLTreeNode*& Node) const;

private:
  void Insert(TAVLTreeNode* Parent, TAVLTreeNode* Node, void* Key, void* Value);
  void LiftChild(TAVLTreeNode* R, TAVLTreeNode* N, bool Leaf);

  TAVLTreeNode* FRoot = nullptr;
};
