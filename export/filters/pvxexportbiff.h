// The Excel 97-2003 export: what a grid shows as one worksheet (a pivot
// table with merged headers, or the cube's rows) in a BIFF8 workbook with
// the grid's cell styles, number formats from the display formats, summary
// information and optional RC4 encryption under a password.
//
// The style cache turns (grid style, alignment, display format) into a cell
// format (XF) of the workbook, creating its font and number format on first
// use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/filters/pvxcustomexport.h"
#include "export/filters/pvxexportrowheaders.h"
#include "foundation/pvxformats.h"
#include "rtl/sysutils.h"

class TBiffWorkbook;
class TBiffSheet;
class TpvxCustomThemeStyle;

// ---- number formats

// An Excel number format: a built-in one by its id, or a format string to
// register in the workbook (Text not empty).
struct TpvxExcelNumberFormat {
  int32_t Builtin = 0;
  std::string Text;
};

// The Excel number format of a display format: an empty format string gives
// General (text, Boolean, custom), "0.00" (numbers) or "m/d/yy h:mm"
// (date-time); Boolean words "False,True" show -1 and 0 as those words;
// other kinds with a format string give General; a "%" specifier (%2.2n, %.3d, %.2f, %g, %2.2m) is converted
// with "." and "," as Excel's own separators; a date-time pattern has its
// minutes ("n") and am/pm markers put the Excel way; anything else is
// registered as it stands.
TpvxExcelNumberFormat pvxExcelNumberFormat(TpvxFormatKind AKind, const std::string& AFormatStr,
                                           const TFormatSettings& ASettings);

// ---- the style cache

class TpvxBiffStyleCache {
public:
  // Binds the cache to a workbook and forgets every cached format.
  void SetWorkbook(TBiffWorkbook* Value);
  TBiffWorkbook* Workbook() const { return FWorkbook; }
  // The XF of the style with the alignment and the display format (nil for
  // none); 15, the default cell format, for a nil style. Equal display
  // formats share one XF.
  int32_t GetStyleId(const TpvxCustomThemeStyle* AStyle, TAlignment AAlignment, const TpvxFormat* AFormat);
  // Builds one XF (shared with an equal one the workbook already has).
  int32_t CreateStyle(const TpvxCustomThemeStyle* AStyle, TAlignment AAlignment, const TpvxFormat* AFormat);
  // The number format id of a display format, registered when needed.
  int32_t GetFormat(const TpvxFormat* AFormat);
  // The font of a style, added to the workbook; its index.
  int32_t CreateFont(const TpvxCustomThemeStyle* AStyle);

private:
  struct TRec {
    int32_t ID;
    TAlignment Alignment;
    const TpvxFormat* Format;
  };
  std::vector<std::vector<TRec>> FStyles;  // by the style's index
  TBiffWorkbook* FWorkbook = nullptr;
};

// ---- the filter

class TpvxBIFFExport : public TpvxCustomExportFilter {
public:
  static constexpr size_t MaxPasswordLength = 255;

  explicit TpvxBIFFExport(TComponent* AOwner = nullptr);
  explicit TpvxBIFFExport(TNoRegister);
  ~TpvxBIFFExport() override;

  std::string GetDescription() const override;
  TModalResult ShowModal() override;
  bool Start() override;
  void Run() override;
  void Finish() override;

  // The password of the next export (UTF-8); empty: no encryption. It is
  // kept only in memory, never shown or streamed, and wiped when that
  // export has written its file (or failed). More than 255 characters
  // raise an exception and keep the old password.
  void SetPassword(const std::string& Value);
  bool HasPassword() const { return !FPassword.empty(); }
  void ClearPassword();

  bool RepeatValues() const { return FRepeatValues; }
  void SetRepeatValues(bool Value) { FRepeatValues = Value; }
  bool GridLines() const { return FGridLines; }
  void SetGridLines(bool Value) { FGridLines = Value; }

  // Summary information.
  std::string Author, Comment, Keywords, Revision, AppName, Subject, Category, Company, Title, Manager;

  TpvxBiffStyleCache* StyleCache() { return &FStyleCache; }

private:
  void Init();
  const TpvxCustomThemeStyle* Style(int32_t AIndex) const;
  int32_t DataXF(int32_t AStyle, TAlignment AAlignment, const TpvxFormat* AFormat);
  // The display format a date value is written with: its own date-time
  // pattern, else what the grid shows without one.
  const TpvxFormat* DateFormat(const TpvxFormat* AFormat, TDateTime AValue) const;
  // A value as a number, a date or a text cell; empty text gives a blank.
  void WriteValue(TBiffSheet* ASheet, int32_t ARow, int32_t ACol, const Variant& AValue, const std::string& AText,
                  int32_t AStyle, TAlignment AAlignment, const TpvxFormat* AFormat);
  void CreateCubeSheets();
  void CreateSliceSheet();
  void CreateCellRange(int32_t ACol, int32_t ARow, int32_t AColCount, int32_t ARowCount, int32_t ASST, int32_t AXF);
  // The header callbacks of the two axes' walks. The column headers are
  // written as they come; a row header is noted (its shared string and
  // format in ATag, its merged ranges) and its cells are made row by row
  // with the data by RowHeaderCells.
  bool XAxisDrawProc(const TpvxExportHeader& ARec);
  bool YAxisDrawProc(const TpvxExportHeader& ARec, int32_t ATag[2]);
  void RowHeaderCells(const TpvxExportRowHeaders::THeader& AHeader, int32_t ARow);
  std::string UniqueSheetName(const std::string& ABase, int32_t ANumber) const;

  bool FGridLines = true;
  bool FRepeatValues = false;
  std::unique_ptr<TBiffWorkbook> FWB;
  TBiffSheet* FCurrentSheet = nullptr;
  int32_t FStartCol = 0;
  int32_t FStartRow = 0;
  TpvxBiffStyleCache FStyleCache;
  std::u16string FPassword;
  // The number formats of date values without a date-time pattern of
  // their own, as the grid shows them: the short date, and the short date
  // with the long time for a value with a time of day (set by Start from
  // the format settings).
  TpvxFormat FDateFormat;
  TpvxFormat FDateTimeFormat;
  // The private folder "Auto create file" made for the target; empty when
  // the user named the file.
  std::string FAutoFolder;
};
