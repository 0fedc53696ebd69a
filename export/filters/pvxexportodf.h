// The OpenDocument exports: what a grid shows as one table of a spreadsheet
// (.ods) or a text document (.odt). The package (mimetype first and
// stored, the manifest, metadata, styles and content) is made first, the
// table deflated row by row into a temporary store as it is made, and
// zipped into the target at the end, so a failed export leaves no file. The style cache writes one automatic cell style (and number or
// date style, and in text documents a paragraph style) per combination of
// grid style, alignment and display format.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export/filters/pvxcustomexport.h"
#include "foundation/pvxformats.h"
#include "rtl/exceptions.h"

class TpvxCustomThemeStyle;
class TpvxZipArchive;

// A table too large for a package: content.xml is one zip entry, and the
// package carries no zip64 records, so it holds less than 4 GiB.
PV_DECLARE_EXCEPTION(EpvxODFError, Exception)

// ---- text and numbers as the content holds them

// A cell text as the content of a text:p: a final CR LF dropped, markup
// characters escaped, line feeds dropped, blanks encoded as text:s where
// the format collapses them, tabs as text:tab, other control characters
// removed.
std::string pvxODFCellText(std::string_view S);
// An attribute value: markup characters escaped, control characters gone.
std::string pvxODFAttr(std::string_view S);
// A number in the locale-free form that reads back as the same double.
std::string pvxODFNumber(double AValue);
// The date-time in the form of office:date-value (YYYY-MM-DDTHH:MM:SS).
std::string pvxODFDateTime(TDateTime AValue);
// The table name of a title: a sheet name with blanks as "_".
std::string pvxODFTableName(const std::string& ATitle);

// ---- the style cache

class TpvxODFStyleCache {
public:
  // Starts a new content document of the type ("spreadsheet" or "text"):
  // forgets every style and numbers from 1 again.
  void Reset(const std::string& AExportType);
  // The number of the cell style "ce"+N (and in a text document the
  // paragraph style "p"+N). A date value asks with ADate set: its style
  // shows a date whatever kind the format is; ATimeOfDay says the value has
  // one, which a format without a pattern then shows after the date.
  int32_t GetStyleId(const TpvxCustomThemeStyle* AStyle, TAlignment AAlignment, const TpvxFormat* AFormat,
                     bool ADate = false, bool ATimeOfDay = false);
  // The automatic styles written so far.
  const std::string& Xml() const { return FXml; }
  void AppendXml(std::string_view S) { FXml.append(S); }

private:
  int32_t CreateStyle(const TpvxCustomThemeStyle* AStyle, TAlignment AAlignment, const TpvxFormat* AFormat, bool ADate,
                      bool ATimeOfDay);
  struct TRec {
    int32_t Id;
    TAlignment Alignment;
    const TpvxFormat* Format;
    bool Date;
    bool TimeOfDay;
  };
  std::vector<std::vector<TRec>> FStyles;  // by the style's index + 1 (0: no style)
  int32_t FLastStyleIndex = 0;
  std::string FExportType;
  std::string FXml;
};

// ---- the filters

class TpvxODFExport : public TpvxCustomExportFilter {
public:
  explicit TpvxODFExport(TComponent* AOwner = nullptr);
  explicit TpvxODFExport(TNoRegister);

  std::string GetDescription() const override { return {}; }
  TModalResult ShowModal() override;
  bool Start() override;
  void Run() override;
  void Finish() override;

  // Puts the parts of the current source's package into the archive,
  // the mimetype first.
  void BuildPackage(TpvxZipArchive& AZip);

  const std::string& ExportType() const { return FExportType; }
  const std::string& ExportTitle() const { return FExportTitle; }
  bool ExportStyles() const { return FExportStyles; }
  void SetExportStyles(bool Value) { FExportStyles = Value; }
  bool EmptyLines() const { return FEmptyLines; }
  void SetEmptyLines(bool Value) { FEmptyLines = Value; }
  const std::string& Creator() const { return FCreator; }
  void SetCreator(const std::string& Value) { FCreator = Value; }
  // The document language: a language code with an optional region
  // ("en", "de-CH", "pt_BR").
  const std::string& Language() const { return FLanguage; }
  void SetLanguage(const std::string& Value) { FLanguage = Value; }
  bool RepeatValues() const { return FRepeatValues; }
  void SetRepeatValues(bool Value) { FRepeatValues = Value; }
  // The most bytes of table content a package takes: what one zip entry
  // holds (4 GiB less a byte). A table that cannot fit is refused before
  // it is made, one that outgrows it as soon as it does.
  int64_t MaxTableContent() const { return FMaxTableContent; }
  void SetMaxTableContent(int64_t Value) { FMaxTableContent = Value; }

  // The parts of the package.
  static std::string MimeType(const std::string& AExportType);
  static std::string ManifestXml(const std::string& AExportType);
  std::string MetaXml() const;
  std::string StylesXml() const;
  // The whole content document at once.
  std::string ContentXml();

protected:
  void BuildOptionsForm(TpvxExportOptionsForm& AForm) override;
  void ApplyOptionsForm(const TpvxExportOptionsForm& AForm) override;
  void SetKind(const std::string& AExportType, const std::string& ATitle);

private:
  void Init();
  bool IsText() const { return FExportType == "text"; }
  const TpvxCustomThemeStyle* Style(int32_t AIndex) const;
  // The style of a cell; a date value (AValue) gets a date style.
  int32_t StyleId(int32_t AStyle, TAlignment AAlignment, const TpvxFormat* AFormat, const Variant* AValue = nullptr);
  // One cell (table:table-cell) of a value, appended to AOut.
  // The cell shows ACaption when given, else the value's text.
  void DataCell(std::string& AOut, const Variant& AValue, int32_t AStyleId, int32_t ARowsSpanned, int32_t AColsSpanned,
                const std::string* ACaption = nullptr);
  void TextCell(std::string& AOut, std::string_view AText, int32_t AStyleId, int32_t ARowsSpanned = 1,
                int32_t AColsSpanned = 1);
  static void CoveredCells(std::string& AOut, int32_t AColumns);
  // The start of a cell of the style up to its spans, and the paragraph
  // start of its text; made once per style.
  void CellStart(std::string& AOut, int32_t AStyleId, int32_t ARowsSpanned, int32_t AColsSpanned);
  const std::string& CellHead(int32_t AStyleId);
  const std::string& ParagraphHead(int32_t AStyleId);
  void ExportSliceRows(std::string& ABody);
  // The ARowCount x ACols data rows, each after its header cells, which
  // AHeaders appends for a sheet row (True when it had any; RA: the sheet
  // row of the first data row).
  using THeaderCells = std::function<bool(std::string& AOut, int32_t ASheetRow)>;
  void ExportSliceData(std::string& ABody, const THeaderCells& AHeaders, int32_t RA, int32_t ARowCount, int32_t ACols);
  // The content document: the table goes to ASink in pieces as it is made;
  // AHead receives what stands before it (with the styles the table
  // used), ATail what follows it.
  void WriteContent(const std::function<void(std::string_view)>& ASink, std::string& AHead, std::string& ATail);
  // Hands the content made so far to the sink once it is large; refuses
  // when the table has outgrown a package (ARow: the row being made).
  void Spill(std::string& ABody, int64_t ARow);
  // Refuses a table whose smallest content (every data cell empty) would
  // not fit a package; ARows x ACols is the whole table as the reader
  // shows it, ADataRows x ADataCols its data cells.
  void CheckTableSize(bool APivot, int64_t ARows, int64_t ACols, int64_t ADataRows, int64_t ADataCols);
  [[noreturn]] void RefuseGrown(int64_t ARow) const;
  void ExportCubeRows(std::string& ABody);

  bool FExportStyles = true;
  bool FEmptyLines = true;
  std::string FCreator = "Tabulor";
  std::string FExportType;
  std::string FLanguage = "en";
  std::string FExportTitle;
  bool FRepeatValues = false;
  TpvxODFStyleCache FStyleCache;
  std::function<void(std::string_view)> FSink;
  int64_t FMaxTableContent = 0xFFFFFFFFLL;
  int64_t FContentSize = 0;                              // the table content handed to the sink
  std::vector<std::string> FCellHeads, FParagraphHeads;  // by style number
  // The shape of the table being made, for the messages.
  bool FPivotTable = false;
  int64_t FTableRows = 0, FTableCols = 0;
};

class TpvxODSExport : public TpvxODFExport {
public:
  explicit TpvxODSExport(TComponent* AOwner = nullptr);
  explicit TpvxODSExport(TNoRegister);
  std::string GetDescription() const override;

private:
  void Init();
};

class TpvxODTExport : public TpvxODFExport {
public:
  explicit TpvxODTExport(TComponent* AOwner = nullptr);
  explicit TpvxODTExport(TNoRegister);
  std::string GetDescription() const override;

private:
  void Init();
};
