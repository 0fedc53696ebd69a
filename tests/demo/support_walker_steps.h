// The walker's steps: what a user does in the main window, drawn at random
// (support_walker_steps.cpp), and the menus it opens, with the choice of
// their entries (support_walker_menus.cpp).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/demo/support_walker_exports.h"
#include "tests/demo/support_walker_state.h"

class TMenuItem;
class TPopupMenu;
class TTreeNode;
class TpvxPopupWindow;
class TpvxSliceCustomAxisZone;
class TpvxSliceCustomItemsZone;
class TpvxSliceItemsZone;

class TpvxSliceField;
class TpvxAxisContainer;

namespace walk {

// The largest count of members one parent holds on level ALevel of the
// axis, counting only values (0 on a level of groups).
int32_t WalkMostMembersUnderOneParent(const TpvxAxisContainer* AAxis, int16_t ALevel);

// A field's filter drop-down judged by the walker's own clicks, not by
// the field's filter while it is open: the values that pass after it
// closes are those that passed when it opened, changed as the walker's
// clicks on the values' captions and the footer's select all, clear all
// and inverse change them, or as they were for a cancel that rolls back.
// What it cannot model (groups, a caption of two values, a default
// action) is left out, counted.
class TWalkFilterDropDown {
public:
  TWalkFilterDropDown(TWalkState& AState, TpvxSliceField* AField);
  void Toggle(const std::string& AText, bool AOn);
  void Choose(const std::string& AText);
  void Footer(const std::string& AHint);
  // A click the model does not follow.
  void Off(const std::string& AWhy);
  // The drop-down closed: by the walker (AOpen: it was still open, and
  // ACancel), by its footer, or by the program. The field's filter
  // against the clicks.
  void Closed(bool ACancel, bool AOpen);

private:
  int32_t ValueOf(const std::string& AText);
  TWalkState& W;
  TpvxSliceField* FField;
  bool FAuto = true, FSingle = false, FClosed = false, FCancelled = false;
  std::vector<std::string> FCaptions;
  std::map<std::string, int32_t> FByCaption;
  std::vector<bool> FBefore, FPass;
  std::string FWhy;
};

class TWalkSteps : public TWalkPart {
public:
  TWalkSteps(TWalkState& AState, TWalkExports& AExports) : TWalkPart(AState), FExports(AExports) {}

  // One step, of a kind drawn by its weight.
  void DoStep();
  // The menu chooser: a random enabled leaf, or nothing now and then.
  TMenuItem* ChooseFromMenu(TPopupMenu* M);
  // Closes every drop-down of the grids, as if cancelled.
  void CloseDropDowns();

private:
  // ---- support_walker_steps.cpp
  void CollectNodes(TTreeNode* ANode, std::vector<TTreeNode*>& AOut);
  void StepExample();
  void StepAppend();
  // A point of the grid in a random cell of a zone's cells; none when the
  // point is not on the screen (the row headers wider than the grid leave
  // the column headers' zone no room, yet it lays out its first cells).
  bool HeaderPoint(TpvxSliceCustomAxisZone* Z, TPoint& P, std::string& AText);
  bool DataPoint_(TPoint& P, int32_t& ACol, int32_t& ARow);
  std::vector<TpvxSliceItemsZone*> ItemZones();
  TPoint ItemPoint(TpvxSliceCustomItemsZone* AZone, int32_t AIndex);
  void StepSelect();
  // A point of the grid to drop on: a field button, a header cell, an
  // empty area, or off the grid.
  TPoint DropPoint(std::string& AWhere);
  void DropAt(TPoint P, const std::string& AWhere);
  void StepDrag();
  void StepFieldList();
  // Changes random checks of a drop-down's list, presses random footer
  // buttons, and closes it with OK or Cancel.
  void PlayWithPopup(TpvxPopupWindow* APopup, const std::string& AName);
  void StepPopup();
  void StepZoom();
  void StepPage();
  // A double click on a data cell, which opens the drill-through window
  // (answered by TWalkDetails).
  void StepDetails();
  // The records of the cell the drill-through window showed: the cell the
  // double click focused.
  void DetailsShown();

  // ---- support_walker_menus.cpp
  void StepContext();
  // An entry of a menu as the coverage counts it.
  static std::string EntryKey(const std::string& AMenu, const std::string& APath);
  // The field button a field menu opens on: the one picked, or now and
  // then one of a date or time field while an entry of the Splits submenu
  // was never chosen; the field's name when steered, else "".
  std::string SteerFieldButton(const std::vector<std::pair<TpvxSliceItemsZone*, int32_t>>& AItems,
                               TpvxSliceItemsZone*& AZone, int32_t& AIndex);
  bool SplitsLeft() const;
  // The field button a drag starts at, now and then one with an "others"
  // Top-N moved to the filter area or back to the rows, and then where it
  // is dropped (support_walker_steps.cpp).
  std::optional<std::pair<TPoint, std::string>> SteerOthersTopN(TpvxSliceItemsZone*& AZone, int32_t& AIndex);
  // Now and then, while no axis shows one, a step that sets a Top-N with
  // its others member through its form (support_walker_steps.cpp): True
  // when the step was that.
  bool SteerToOthersTopN();
  // ---- support_walker_sorts.cpp
  // Whether this step is the steered step AKind: now and then, drawn from
  // a stream of its own (ASalt), or in a replay when the walk it replays
  // took it.
  bool SteerNow(const std::string& AKind, uint64_t ASalt);
  // Logs the steered step AKind (for its replay) and shows the grid.
  void SteerStart(const std::string& AKind);
  // Opens the grid's menu AMenu at AAt and chooses its entry APath.
  void ChooseAt(const std::string& AMenu, const std::string& APath, TPoint AAt);
  // Now and then a step that sets a layout whose focused axis shows
  // members and several measures together (ARows: rows sorted, columns
  // focused) and sorts by a focused data cell; True when the step was
  // that.
  bool SteerToFocusedSort();
  // The layout of that step: false when the slice has none such.
  bool SortLayout(bool ARows);
  // Now and then a step that chooses "Descending" for a field of an axis
  // whose member order the walker judges; True when the step was that.
  bool SteerToDescending();
  // Whether a step that did not pick the menu AName opens it all the
  // same: now and then while it offered entries never chosen, and in a
  // replay when the walk it replays did.
  bool SteerToMenu(const std::string& AName);
  // The leaf a menu's choice takes: the one picked, or now and then one
  // the walk has not chosen yet (TWalkOptions::Steer).
  size_t Steer(const std::string& AMenu, const std::vector<std::pair<std::string, TMenuItem*>>& ALeaves,
               ptrdiff_t APicked, bool& ASteered);
  // The name of a menu of the grids' zones, "" for another.
  std::string MenuNameOf(TPopupMenu* M);
  // Whether the item or a menu above it is the entry of a text name.
  static bool UnderEntry(const TMenuItem* AItem, const std::vector<std::string>& ATexts);
  // The entries of an export drop-down: one per export filter.
  static bool IsExportEntry(const TMenuItem* AItem);
  // Opens an editor from a menu: measures added, edited and deleted,
  // fields' properties, groups, Top-N, captions, highlight rules.
  void StepEdit();
  void StepToolbar(bool AExport);
  void StepMainMenu();

  // ---- support_walker_final.cpp
  // The final phase's step: the entry AKey ("menu / path") chosen where a
  // user finds it, in the example shown or else in the first that offers
  // it; false when none did.
  bool StepFinal(const std::string& AKey);
  // Opens the menu AMenu at each place of the screen it opens at, until
  // the chooser took FTarget; an entry not offered gets what it needs
  // first (a group, a group collapsed).
  bool FinalTry(const std::string& AMenu, const std::string& APath, int32_t ADepth);
  void FinalOpen(const std::string& AMenu);
  void FinalOpenHeaders(TpvxSliceCustomAxisZone* AZone, const std::string& AName);
  void FinalOpenMeasures();
  void FinalOpenToolbar(const std::string& AMenu, bool APress);
  bool FinalMainMenu(const std::string& APath);
  // A field the entry needs added from the field list, then the entry
  // tried again.
  bool FinalAddField(const std::string& AMenu, const std::string& APath);

  TWalkExports& FExports;
  // Where the menu opened, for the entries' names, and what an export
  // chosen from it writes.
  std::string FMenuSource;
  TExportSource FMenuExportSource = exNone;
  bool FDragIsField = false;
  // The point DropPoint chose lies on a header cell.
  bool FDropOnHeaders = false;
  // The entries a step after the editors prefers (their texts).
  std::vector<std::string> FPrefer;
  // The entry the chooser takes when its menu offers it (the final
  // phase), and whether it did.
  std::string FTarget;
  bool FTargetHit = false;
};

}  // namespace walk
