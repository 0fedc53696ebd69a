// The flat grid of a cube's records: one row per stored record, one column
// per visible cube field, each cell the display caption of the field's
// value in the record; a caption band, a header band whose left corner
// chooses the visible fields, a row indicator column, and a status band
// with the focused row. It follows its cube, copies the selection as
// tab-separated text and exports the table through any export filter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cube/pvxcubedatacolumns.h"
#include "views/pvxcustomgrid.h"
#include "views/pvxstatussections.h"

class TpvxCube;
class TpvxCubeGrid;
class TpvxCustomExportFilter;
class TpvxPopupWindow;

// The caption band: the cube's caption.
class TpvxCubeCaptionZone : public TpvxGridZone {
public:
  using TpvxGridZone::TpvxGridZone;
  void ClientPaint() override;
};

// Point types of the record cells besides those of the cell zone.
constexpr uint8_t cptHeaderIndicator = 100;
constexpr uint8_t cptHeaderCell = 101;
constexpr uint8_t cptRowIndicator = 102;

class TpvxCubeDataZone : public TpvxCustomDataZone {
public:
  explicit TpvxCubeDataZone(TZoneContainer* AOwner);
  ~TpvxCubeDataZone() override;
  TpvxCubeGrid* GetGrid() const;
  TpvxCubeDataColumns& Columns() { return FColumns; }
  TpvxPopupWindow* PopupWindow() const { return FPopupWindow; }

  // True when the grid has a cube.
  virtual bool ValidData();
  // The record a row shows.
  virtual int32_t GetRowIndex(int32_t ARow) { return ARow; }
  void FullUpdate();
  void SelectionChanged(TZone* Sender, const TpvxGridSelection& OldSelection);
  // Opens the chooser of visible fields under the header band.
  void DropDown();
  // Closes that chooser, as if cancelled, without reading its fields again:
  // the cube has freed or is replacing them.
  void CloseFieldsDropDown();
  TSize GetIndicatorSize();
  TRect GetHeaderCellRect(int32_t ACol);
  // A hook before the context menu shows (the cell under the mouse or the
  // focused cell).
  virtual void PreparePopupMenuFor(TDataPoint) {}

  TSize GetHeaderSize() override;
  void DrawHeader(const TRect& ARect) override;
  void ClientPaint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void ContextPopup(int32_t X, int32_t Y, bool& Handled) override;
  TPoint GetFirstCellOffset() override;
  void UpdatePointInfo(const TpvxCustomDataZonePointInfo& OldInfo, const TpvxCustomDataZonePointInfo& NewInfo) override;
  int32_t GetColCount() override { return FColumns.GetVisibleCount(); }
  int32_t GetRowCount() override;
  int32_t GetColWidth(int32_t AIndex) override;
  int32_t GetRowHeight(int32_t AIndex) override;
  void SetColWidth(int32_t AIndex, int32_t AWidth) override;
  void SetRowHeight(int32_t AIndex, int32_t AHeight) override;
  // ARowIndex is a record, not a row.
  std::string GetText(int32_t ACol, int32_t ARowIndex) override;
  std::string GetAsPlainText() override;
  TpvxCustomDataZonePointInfo GetPointInfo(TPoint APoint) override;

protected:
  std::unique_ptr<TPopupMenu> CreatePopupMenu() override;

private:
  TRect HeaderIndicatorRect();
  void InvalidateHeaderIndicator();
  void InvalidateHeaderCell(int32_t ACol);
  void InvalidatePart(const TpvxCustomDataZonePointInfo& AInfo);
  void DoAfterCloseUp(TObject* Sender, bool Cancel);
  TAlignment ColumnAlignment(int32_t ACol);

  TpvxCubeDataColumns FColumns;
  std::vector<int32_t> FRowHeights;
  TpvxPopupWindow* FPopupWindow = nullptr;
  TpvxCustomThemeStyle FDrawStyle;
};

enum TpvxCubeStatusZoneClientPart : uint8_t { szpcNone, szpPositionInfo };

// The status band: "focused row : row count" at its right end.
class TpvxCubeStatusZone : public TpvxStatusBand<TpvxGridZone, TpvxCubeStatusZoneClientPart> {
public:
  using TpvxStatusBand::TpvxStatusBand;
  int32_t GetSectionCount() const override { return 2; }
  int32_t GetSectionWidth(int32_t AIndex) const override { return AIndex == 1 ? 100 : -1; }
  TpvxCubeStatusZoneClientPart ClientHitTest(TPoint P) const override;
  void SelectionChanged(TZone* Sender);
  // The text of the position section.
  std::string PositionText();

protected:
  void DrawSection(int32_t AIndex, TRect ARect) override;
};

// Makes the data zone of a cube grid in the grid's zone list; the detail
// grid makes its own kind.
using TpvxCubeDataZoneMaker = TpvxCubeDataZone* (*)(TZoneList& AZones);

class TpvxCubeGrid : public TpvxCustomGrid {
public:
  explicit TpvxCubeGrid(TComponent* AOwner = nullptr);
  TpvxCubeGrid(TComponent* AOwner, TpvxCubeDataZoneMaker AMakeDataZone);
  ~TpvxCubeGrid() override;

  TpvxCube* Cube() const { return FCube; }
  void SetCube(TpvxCube* Value);
  TpvxCubeCaptionZone* CaptionZone() const { return FCaptionZone; }
  TpvxCubeDataZone* DataZone() const { return FDataZone; }
  TpvxCubeStatusZone* StatusZone() const { return FStatusZone; }

  bool ExecuteAction(TBasicAction* Action) override;
  void CubeChanged(TpvxCube* Sender, TpvxChangeAlert* AChangeAlert);
  void FullUpdate();
  void NotifyUpdate(TZone* Sender) override;
  void NotifySelectionChanged(TZone* Sender, const TpvxGridSelection& OldSelection) override;
  std::string GetClipboardText() override;
  bool Export(TpvxCustomExportFilter* AFilter);

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  void PlaceDataZone();
  TpvxCubeCaptionZone* FCaptionZone = nullptr;
  TpvxCubeDataZone* FDataZone = nullptr;
  TpvxCubeStatusZone* FStatusZone = nullptr;
  bool FInUpdate = false;
  TpvxCube* FCube = nullptr;
};
