// The field list: a small tool window with the fields of a slice's cube as
// a tree under the cube's caption. Fields are dragged from it onto the
// pivot grid or added to a region with its button, and the cube and its
// fields are renamed from it. The editor component keeps the window and
// follows its slice while the window is shown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pvcontrols.h"
#include "platform/pvforms.h"
#include "platform/pvmenus.h"
#include "platform/pvwidgets.h"

class TTreeNode;
class TpvxSlice;
class TpvxSliceField;
class TpvxFieldEditor;

enum TpvxNodeType : uint8_t { ntCube, ntField, ntSubField };

struct TpvxNodeData {
  TpvxNodeType NodeType = ntCube;
  TpvxSliceField* Field = nullptr;
};

// What is dragged out of the tree: one slice field.
class TpvxFieldDragItem : public TpvxCustomDragItem {
public:
  TpvxFieldDragItem() : TpvxCustomDragItem(nullptr) {}
  // Unless a drag runs already: keeps the field and marks the drag.
  void InitDrag(TpvxSliceField* AItem);
  TObject* GetItem() override;

private:
  TpvxSliceField* FItem = nullptr;
};

class TpvxFieldForm : public TForm {
public:
  explicit TpvxFieldForm(TpvxFieldEditor* AEditor);
  ~TpvxFieldForm() override;

  TpvxFieldEditor* Editor;

  // The node data of the selected node; nil when none is selected.
  TpvxNodeData* SelectedData() const;
  // Selects the node whose text is AText (first in tree order); False when
  // there is none.
  bool SelectByText(const std::string& AText);
  // The node texts in tree order, each indented by two spaces per level.
  std::vector<std::string> NodeTexts() const;

  void DoChange(TObject* Sender = nullptr);
  void AddBtnClick(TObject* Sender = nullptr);
  void ItemRenameClick(TObject* Sender = nullptr);
  // Rename is offered while a node is selected.
  void TreeMenuPopup(TObject* Sender = nullptr);
  // A left press on a selected field starts dragging it (past the drag
  // threshold); a right press selects the node under the mouse.
  void FieldTreeMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  // Drags the selected field from where the mouse went down in the tree;
  // False, silently, when no field is selected.
  bool FieldTreeStartDrag(bool AImmediately = false);

  TLabel* Panel2;
  TTreeView* FieldTree;
  TPopupMenu* TreeMenu;
  TMenuItem* ItemRename;
  TButton* AddBtn;
  TComboBox* AreaList;

private:
  friend class TpvxFieldEditor;
  void Rebuild(TpvxSlice* ASlice);
  void UpdateCaptions();
  void Relayout();
  void AreaListDrawItem(TObject* Control, int32_t Index, const TRect& R, uint32_t State, TCanvas* C);

  std::vector<std::unique_ptr<TpvxNodeData>> FNodeData;
  std::vector<std::pair<TTreeNode*, int32_t>> FNodes;  // node and level, in tree order
  std::unique_ptr<TpvxFieldDragItem> FDragObject;
};

class TpvxFieldEditor : public TComponent {
public:
  explicit TpvxFieldEditor(TComponent* AOwner = nullptr);
  ~TpvxFieldEditor() override;

  TpvxSlice* Slice() const { return FSlice; }
  void SetSlice(TpvxSlice* Value);
  void Show();
  void Hide();
  // Rebuilds the tree from the slice.
  void Update();
  TpvxFieldForm* Form() const { return FForm.get(); }

  bool ExecuteAction(TBasicAction* Action) override;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  std::unique_ptr<TpvxFieldForm> FForm;
  TpvxSlice* FSlice = nullptr;
};

// The field list of AOwner (a pivot grid): made on first use, owned by it
// and freed with it; nil without an owner.
TpvxFieldEditor* pvxFieldEditorOf(TComponent* AOwner);
